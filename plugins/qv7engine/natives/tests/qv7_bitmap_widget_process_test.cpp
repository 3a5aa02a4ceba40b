// Bitmap widgets in a real kivo on Xvfb: a master with a 320 by 240
// buffer loads a 64 by 32 BMP that ImageMagick made and shows it in an
// overlay widget, half transparent (an alpha layer of 128) in a second
// one, on a card square to the camera through a material widget, all over
// a green background widget that the card hides, and in a third overlay
// through the imaging toolkit's buffer over the bitmap's pixels (a height
// one too large refused first); it writes one frame. The test reads the
// frame with ImageMagick against the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

// Blue with a yellow band down the left and a green one across the top:
// its halves and rows tell any flip.
const char* const kPicture =
    "convert -size 64x32 xc:'#2060c0' -fill '#f0d020' -draw 'rectangle 0,0 15,31' -fill '#30e070' "
    "-draw 'rectangle 16,0 63,7' BMP3:";

std::string master()
{
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof card = QV7_OBJECT;;\n"
         "typeof v = QV7_VIEWPORT;; typeof mat = QV7_MATERIAL;; typeof pic = ObjBitmap;;\n"
         "var frames = 0;;\n"
         QV7_MASTER_HELPERS
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (shot \"widgets\"; _closemachine; 0) else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"widgets\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "    QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    set pic = _LDbitmap _channel _checkpack \"pic.bmp\";\n"
         "    yes pic != nil \"picture\";\n"
         "    let QV7BitmapWidgetCreateBackground s v \"back\" 0 0 320 240 -> back in\n"
         "      i \"back\" QV7BitmapWidgetBlit back _FILLbitmap _CRbitmap _channel 16 16 0x20A040;\n"
         "    let QV7BitmapWidgetCreate s v \"over\" 40 30 64 32 1 -> over in\n"
         "      i \"over\" QV7BitmapWidgetBlit over pic;\n"
         "    let QV7BitmapWidgetCreate s v \"half\" 200 30 64 32 1 -> half in\n"
         "      i \"half\" QV7BitmapWidgetBlitAlpha half\n"
         "        _CRalphaBitmap _channel pic (_FILLbitmap8 _CRbitmap8 _channel 64 32 128) nil nil;\n"
         "    let QV7BitmapWidgetCreate s v \"raw\" 40 150 64 32 1 -> raw in\n"
         "    let _BTGETbitmapBuffer pic -> buf in (\n"
         "      i \"raw too high\" QV7BitmapWidgetBlitBuffer raw buf 64 33 3;\n"
         "      i \"raw\" QV7BitmapWidgetBlitBuffer raw buf 64 32 3);\n"
         "    set card = QV7PlaneCreate s nil \"card\" [2.0 1.0] [1 1] [1.0 1.0];\n"
         "    QV7ObjectSetOrientation card [0.70710677 0.0 0.0 0.70710677];\n"
         "    QV7ObjectSetPosition card [0.0 (-.1.0) 0.0];\n"
         "    set mat = QV7MaterialCreate s \"card\" nil;\n"
         "    QV7MaterialSetTexture mat (QV7TextureCreate s \"cardTexture\" nil nil 8 8) 0 0 0;\n"
         "    QV7MaterialSetPassLighting mat 0 0 0;\n"
         "    i \"card material\" QV7EntitySetMaterial card mat nil;\n"
         "    let QV7BitmapWidgetCreateOnMaterial s mat \"onCard\" 64 32 0 0 0 -> onCard in\n"
         "      i \"onCard\" QV7BitmapWidgetBlit onCard pic;\n"
         "    pix \"top left\" QV7ViewportGetPixelPositionFromWorldPos v [(-.1.0) (-.0.5) 0.0];\n"
         "    pix \"bottom right\" QV7ViewportGetPixelPositionFromWorldPos v [1.0 (-.1.5) 0.0];\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

}  // namespace

TEST(Qv7BitmapWidgetProcess, PicturesShowOverBehindAndOnTheScene)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  const std::string documents = fx.root() + "/home/Documents";
  std::filesystem::create_directories(documents);
  const std::string file = fx.appDir() + "/pic.bmp";
  std::filesystem::create_directories(fx.appDir());
  ASSERT_EQ(qv7Tool(std::string(kPicture) + "'" + file + "'"), "");
  // OGRE 1.12's STBI codec frees what stb decoded with malloc with
  // delete[]: the widgets' black pixel is such an image.
  fx.setEnvironment("ASAN_OPTIONS", "alloc_dealloc_mismatch=0");
  // The imaging toolkit gives the pixel buffer.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master(), kQv7EngineIni + "plugin bitmaptoolkit\n"));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"picture\n", "back = 1\n", "over = 1\n", "half = 1\n",
                            "QV7BitmapWidgetBlitBuffer error: pixel buffer smaller than its description\n",
                            "raw too high = nil\n", "raw = 1\n", "card material = 1\n",
                            "onCard = 1\n", "widgets written\n", "QV7Root cleanup : Done\n"}))
      << log;
  const std::vector<double> topLeft = qv7LoggedNumbers(log, "top left"),
                            bottomRight = qv7LoggedNumbers(log, "bottom right");
  ASSERT_EQ(topLeft.size(), 2u) << log;
  ASSERT_EQ(bottomRight.size(), 2u) << log;
  const std::string frame = qv7FoundFile(documents, "widgets.png");
  ASSERT_NE(frame, "") << log;
  const std::string crops = fx.root() + "/crops";
  std::filesystem::create_directories(crops);

  // The pixels of the frame's 64 by 32 at (x, y) that differ from the file.
  const auto differing = [&](int x, int y, const std::string& name) {
    const std::string crop = crops + "/" + name + ".png";
    return qv7Tool("convert '" + frame + "' -crop 64x32+" + std::to_string(x) + "+" + std::to_string(y) +
                   " +repage '" + crop + "' && compare -metric AE -fuzz 2% '" + crop + "' '" + file + "' null:");
  };
  // The overlay widget at (40, 30) is the picture, pixel for pixel, and so
  // is the one filled from the toolkit's buffer over the same pixels.
  EXPECT_EQ(differing(40, 30, "over"), "0");
  EXPECT_EQ(differing(40, 150, "raw"), "0");
  // Half of the picture over half of the green it covers: blue (32, 96,
  // 192) on (64, 160, 32), and yellow (240, 208, 32) in its band.
  qv7ExpectNear(qv7MeanColour(frame, 200 + 40, 30 + 16, 8), {48, 128, 112}, 3, "blue over green");
  qv7ExpectNear(qv7MeanColour(frame, 200 + 4, 30 + 16, 8), {152, 184, 32}, 3, "yellow over green");
  // The background widget is behind the scene: green in a corner, the card
  // in front of it in the middle.
  qv7ExpectNear(qv7MeanColour(frame, 4, 200, 8), {64, 160, 32}, 3, "the background");
  // The card shows the picture, scaled to its pixels; the plane turned to
  // the camera has its first texel at its bottom right corner.
  const int left = static_cast<int>(topLeft[0]), top = static_cast<int>(topLeft[1]);
  const int width = static_cast<int>(bottomRight[0]) - left, height = static_cast<int>(bottomRight[1]) - top;
  ASSERT_GT(width, 40) << log;
  ASSERT_GT(height, 20) << log;
  const std::string size = std::to_string(width - 4) + "x" + std::to_string(height - 4);
  qv7Tool("convert '" + frame + "' -crop " + size + "+" + std::to_string(left + 2) + "+" + std::to_string(top + 2) +
          " +repage '" + crops + "/card.png'");
  qv7Tool("convert '" + file + "' -rotate 180 -resize " + std::to_string(width) + "x" + std::to_string(height) +
          "! -crop " + size + "+2+2 +repage '" + crops + "/scaled.png'");
  const std::string rmse =
      qv7Tool("compare -metric RMSE '" + crops + "/card.png' '" + crops + "/scaled.png' null:");
  const size_t open = rmse.find('(');
  ASSERT_NE(open, std::string::npos) << rmse;
  EXPECT_LT(std::atof(rmse.c_str() + open + 1), 0.08) << rmse;
}
