// A virtual pointer and a window click on a widget shown on a plane, in a
// real kivo on Xvfb: a master with a 320 by 240 buffer puts a 4 by 2 card
// square to a camera 2 away (a field of view of a right angle), a 64 by 32
// bitmap widget on the card's material and a pointer 1 in front of the
// card, near its centre. Each drawn frame it updates the pointer until the
// pointer sees the widget (its picking buffer is drawn by then), which
// brings it over the widget, and clicks with it; on the next frame it
// clicks the window on the card through the window's picking buffer. The
// events reach the widget's callbacks in a later frame, the presses at the
// widget pixels of the texture points hit; the window's last pick names
// the card.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

// The scene, as the master makes it. The plane turned to the camera has
// its first texel at its bottom right corner: u grows to the left, v up.
constexpr double kWidth = 320, kHeight = 240;             // buffer pixels
constexpr double kCardWidth = 4, kCardHeight = 2;         // card at the origin, facing +z
constexpr double kCameraZ = 2, kFovY = 1.5707964;         // camera on the z axis, looking at the origin
constexpr double kPointerX = -0.015625, kPointerY = 0.015625;  // pointer at z 1, looking down -z
constexpr int kWidgetWidth = 64, kWidgetHeight = 32;
// The window pixel clicked: its texture point falls well inside a widget
// pixel, so single precision cannot move it to a neighbour.
constexpr int kClickX = 221, kClickY = 121;

struct WidgetPixel {
  int x, y;
  double fx, fy;  // fractions of the widget pixel
};

// The widget pixel of the card's point (x, y), as the texture maps it.
WidgetPixel widgetPixelAt(double x, double y)
{
  const double u = (kCardWidth / 2 - x) / kCardWidth, v = (y + kCardHeight / 2) / kCardHeight;
  const double px = u * kWidgetWidth, py = v * kWidgetHeight;
  return {static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)), px - std::floor(px),
          py - std::floor(py)};
}

// The card's point seen at window pixel (px, py): the camera's ray through
// the pixel's corner, met with the plane z = 0.
WidgetPixel widgetPixelUnderWindowPixel(int px, int py)
{
  const double halfHeight = kCameraZ * std::tan(kFovY / 2), halfWidth = halfHeight * kWidth / kHeight;
  return widgetPixelAt((2 * px / kWidth - 1) * halfWidth, (1 - 2 * py / kHeight) * halfHeight);
}

std::string master()
{
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof v = QV7_VIEWPORT;;\n"
         "typeof card = QV7_OBJECT;; typeof mat = QV7_MATERIAL;; typeof w = QV7_WIDGET;;\n"
         "typeof o = QV7_OBJECT;;\n"
         "var frames = 0;; var step = 0;;\n" QV7_MASTER_HELPERS
         "fun join(l) = if l == nil then \"\" else let l -> [h r] in strcat \" \" strcat (itoa h) (join r);;\n"
         "fun p(u, l) = _fooS strcat \"cb \" strcat u (join l); 0;;\n"
         "fun stop(why) = _fooS why; _closemachine; 0;;\n"
         "fun c1(x, u, a1) = p u (a1 :: nil);;\n"
         "fun c3(x, u, a1, a2, a3) = p u (a1 :: a2 :: a3 :: nil);;\n"
         // The window's press (id 0) comes last.
         "fun c4(x, u, a1, a2, a3, a4) = p u (a1 :: a2 :: a3 :: a4 :: nil);\n"
         "  if a1 == 0 then stop \"done\" else 0;;\n"
         "fun aimed(z) =\n"
         "  QV7VirtualPointerUpdate o;\n"
         "  if (QV7VirtualPointerHasWidgetUnder o) != 1 then 0 else (\n"
         "    i \"under\" QV7VirtualPointerHasWidgetUnder o;\n"
         "    i \"id\" QV7VirtualPointerGetId o;\n"
         "    t \"pointed\" QV7VirtualPointerGetSelectedEntityName o;\n"
         "    i \"pointer click\" QV7VirtualPointerSendClick o 1;\n"
         "    1);;\n"
         "fun clicked(z) =\n"
         "  yes (QV7BufferInjectMouseClick b " +
         std::to_string(kClickX) + " " + std::to_string(kClickY) +
         " 1) == b \"window click\";\n"
         "  let QV7BufferGetLastMouseInfos b -> [sc vp e m k tri pos uv d] in (\n"
         "    yes e == card \"window pick is the card\";\n"
         "    t \"window pick\" QV7ObjectGetName e;\n"
         "    yes vp == v \"window pick is the viewport\");\n"
         "  1;;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if step == 0 then (if aimed 0 then set step = 1 else 0)\n"
         "  else if step == 1 then (clicked 0; set step = 2) else 0;\n"
         "  if frames == 400 then stop \"deadline\" else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"pointer\" -> win in (\n"
         "    set b = QV7BufferCreate _channel win 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    QV7ObjectSetPosition cam [0.0 0.0 2.0];\n"
         "    QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    QV7CameraSetFOVy cam 1.5707964;\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    set card = QV7PlaneCreate s nil \"card\" [4.0 2.0] [1 1] [1.0 1.0];\n"
         "    QV7ObjectSetOrientation card [0.70710677 0.0 0.0 0.70710677];\n"
         "    set mat = QV7MaterialCreate s \"card\" nil;\n"
         "    QV7MaterialSetTexture mat (QV7TextureCreate s \"cardTexture\" nil nil 8 8) 0 0 0;\n"
         "    QV7MaterialSetPassLighting mat 0 0 0;\n"
         "    i \"card material\" QV7EntitySetMaterial card mat nil;\n"
         "    set w = QV7BitmapWidgetCreateOnMaterial s mat \"onCard\" 64 32 0 0 0;\n"
         "    yes w != nil \"widget\";\n"
         "    QV7WidgetEnterEventExCb w @c1 \"enter id\";\n"
         "    QV7WidgetMouseDownEventCb w @c3 \"down\";\n"
         "    QV7WidgetInputDownEventCb w @c4 \"input down\";\n"
         "    set o = QV7VirtualPointerCreate s \"hand\";\n"
         "    QV7ObjectSetPosition o [(-.0.015625) 0.015625 1.0];\n"
         "    i \"enabled\" QV7VirtualPointerSetEnable o 1;\n"
         "    yes (QV7BufferEnableAdvancedRayCast b 1) == b \"advanced\";\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}


// The integer of the log's line "label = n"; -1 when there is none.
int loggedInteger(const std::string& log, const std::string& label)
{
  const std::vector<std::string> lines = qv7LinesFrom(log, label + " = ");
  return lines.empty() ? -1 : std::atoi(lines[0].c_str() + label.size() + 3);
}

std::string at(const WidgetPixel& p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

}  // namespace

TEST(Qv7VirtualPointerProcess, PointerAndWindowClicksReachTheWidgetOnThePlane)
{
  // The expected pixels lie well inside their widget pixels, and the
  // pointer's at the middle one.
  const WidgetPixel pointed = widgetPixelAt(kPointerX, kPointerY);
  const WidgetPixel clicked = widgetPixelUnderWindowPixel(kClickX, kClickY);
  ASSERT_EQ(pointed.x, kWidgetWidth / 2);
  ASSERT_EQ(pointed.y, kWidgetHeight / 2);
  for (double f : {pointed.fx, pointed.fy, clicked.fx, clicked.fy}) {
    ASSERT_GT(f, 0.2);
    ASSERT_LT(f, 0.8);
  }

  Qv7Process p;
  KivoFixture& fx = p.fx;
  std::filesystem::create_directories(fx.root() + "/home/Documents");
  // OGRE 1.12's STBI codec frees what stb decoded with malloc with
  // delete[]: the widget's black pixel is such an image.
  fx.setEnvironment("ASAN_OPTIONS", "alloc_dealloc_mismatch=0");
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"card material = 1\n", "widget\n", "enabled = 1\n", "advanced\n", "under = 1\n",
                            "pointed = card\n", "pointer click = 1\n", "window click\n",
                            "window pick is the card\n", "window pick = card\n", "window pick is the viewport\n",
                            "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  const int id = loggedInteger(log, "id");
  EXPECT_GT(id, 0) << log;
  // The pointer's update and the window's press each bring their input
  // over the widget; each press once, mouse-down then input-down, in the
  // order made.
  EXPECT_EQ(qv7LinesFrom(log, "cb "), (std::vector<std::string>{
                                       "cb enter id " + std::to_string(id),
                                       "cb down " + at(pointed) + " 1",
                                       "cb input down " + std::to_string(id) + " " + at(pointed) + " 1",
                                       "cb enter id 0",
                                       "cb down " + at(clicked) + " 1",
                                       "cb input down 0 " + at(clicked) + " 1",
                                   }))
      << log;
}
