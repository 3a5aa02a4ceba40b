// Captures in a real kivo on Xvfb: a master with a 320 by 240 buffer, a
// scene with a sphere of radius 1 at the origin and a camera 5 away with a
// vertical field of 45 degrees, shown by a viewport over the buffer. After
// a few frames it writes the buffer and captures of the viewport at its
// size, twice as wide, with alpha, with stereo output on and to a path of
// no known kind, then closes. The captures are measured against the
// buffer's picture and against the sphere's disc that ImageMagick draws:
// the window's multisampling is not the captures' 4 on Xvfb, so edges may
// differ, nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

// The viewports' background, rgb(51, 102, 153), as an engine colour.
constexpr int kBackground = (51 << 23) | (102 << 15) | (153 << 7) | 0x7E;
const char* const kBackgroundRgb = "rgb(51,102,153)";

std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof v = QV7_VIEWPORT;;\n"
             "var frames = 0;;\n"
             "fun i(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else itoa x;;\n"
             "fun written(label, r) = _fooS strcat label if r == nil then \" not written\" else \" written\";;\n"
             "fun save(name, w, h, alpha) = QV7ViewportWriteContent v _getmodifypack name w h 0 alpha;;\n"
             "fun shoot(z) =\n"
             "  written \"buffer\" QV7BufferWriteContent b _getmodifypack \"buffer.png\";\n"
             "  written \"own\" save \"own.png\" 320 240 0;\n"
             "  written \"twice\" save \"twice.png\" 640 240 0;\n"
             "  written \"alpha\" save \"alpha.png\" 320 240 1;\n"
             "  i \"stereo on\" QV7BufferSetStereoMode b 1;\n"
             "  written \"stereo\" save \"stereo.png\" 320 240 0;\n"
             "  i \"stereo after\" QV7BufferGetStereoMode b;\n"
             "  i \"stereo off\" QV7BufferSetStereoMode b 0;\n"
             "  written \"unknown\" save \"own.xyz\" 320 240 0;\n"
             "  _fooS \"done\";\n"
             "  _closemachine;;\n"
             "fun shootLater(t, u) = _deltimer t; shoot 0; 0;;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  /* out of the render callback: stereo cannot change within one */\n"
             "  if frames == 4 then (_rfltimer _starttimer _channel 10 @shootLater 0; 0)\n"
             "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"captures\" -> w in\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "  /* the scene after the buffer, which starts the renderer */\n"
             "  let QV7SceneCreate _channel \"main\" -> s in (\n"
             "    QV7SphereCreate s nil \"ball\" 1.0 64 64;\n"
             "    let QV7CameraCreate s \"cam\" -> cam in (\n"
             "      i \"place\" QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
             "      i \"fov\" QV7CameraSetFOVy cam 0.7853982;\n"
             "      set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 0);\n"
             "    i \"background\" QV7ViewportSetBackgroundColor v ") +
         std::to_string(kBackground) +
         ";\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// The sphere's radius in pixels: 1 seen from 5 away under half an angle of
// pi / 8, over half a height of 120 pixels; its silhouette's length.
const double kRadius = 120 * std::tan(std::asin(0.2)) / std::tan(M_PI / 8);
const double kEdge = 2 * M_PI * kRadius;

int number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

// The pixels of a capture that differ from ImageMagick's disc of the
// sphere (centred in a picture of that size; pixel centres on integers)
// farther than 1.5 pixels from the disc's edge.
int offTheDisc(const std::string& picture, int w, int h, const std::string& dir)
{
  const double cx = w / 2.0 - 0.5, cy = h / 2.0 - 0.5;
  const auto circle = [&](double r) {
    return "'circle " + std::to_string(cx) + "," + std::to_string(cy) + " " + std::to_string(cx + r) + "," +
           std::to_string(cy) + "'";
  };
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string mask = dir + "/mask.png", disc = dir + "/disc.png", far = dir + "/far.png";
  qv7Tool("convert '" + picture + "' -fuzz 2% -transparent '" + kBackgroundRgb + "' -alpha extract '" + mask + "'");
  qv7Tool("convert -size " + size + " xc:black +antialias -fill white -draw " + circle(kRadius) + " '" + disc + "'");
  // White away from the edge, black within 1.5 pixels of it.
  qv7Tool("convert -size " + size + " xc:white +antialias -fill black -draw " + circle(kRadius + 1.5) +
          " -fill white -draw " + circle(kRadius - 1.5) + " '" + far + "'");
  return number(qv7Tool("convert '" + mask + "' '" + disc + "' -compose difference -composite '" + far +
                        "' -compose multiply -composite -format '%[fx:round(mean*w*h)]' info:"));
}

TEST(Qv7ScreenshotProcess, AScriptCapturesItsViewportAtAnySize)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"place = 1\n", "fov = 1\n", "background = 1\n", "buffer written\n", "own written\n",
                            "twice written\n", "alpha written\n", "stereo on = 1\n", "stereo written\n",
                            "stereo after = 1\n", "stereo off = 1\n", "QV7ViewportWriteContent failed :",
                            "unknown not written\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
  EXPECT_EQ(log.find(" not written\n"), log.find("unknown not written\n") + 7) << log;

  const std::string documents = fx.root() + "/home/Documents";
  const auto file = [&](const char* name) { return qv7FoundFile(documents, name); };
  for (const char* name : {"buffer.png", "own.png", "twice.png", "alpha.png", "stereo.png"})
    ASSERT_NE(file(name), "") << name;
  EXPECT_EQ(qv7FoundFile(fx.root(), "own.xyz"), "");
  const auto ae = [](const std::string& a, const std::string& b) {
    return number(qv7Tool("compare -metric AE -fuzz 2% '" + a + "' '" + b + "' null:"));
  };
  EXPECT_EQ(qv7Tool("identify -format '%w %h %A' '" + file("own.png") + "'"), "320 240 False");
  EXPECT_EQ(qv7Tool("identify -format '%w %h' '" + file("twice.png") + "'"), "640 240");
  EXPECT_LT(ae(file("own.png"), file("buffer.png")), kEdge);
  EXPECT_EQ(offTheDisc(file("own.png"), 320, 240, fx.root()), 0);
  EXPECT_EQ(offTheDisc(file("twice.png"), 640, 240, fx.root()), 0);
  EXPECT_GT(ae(file("twice.png"), file("buffer.png")), 0) << "the sizes differ";
  EXPECT_EQ(ae(file("stereo.png"), file("own.png")), 0);
  // With alpha: the background transparent, the sphere's centre opaque, and
  // over the background colour the picture again but for the sphere's edge
  // (whose colour the transparent white blends into).
  const std::string alpha = file("alpha.png");
  const std::string channel = qv7Tool("identify -format '%A' '" + alpha + "'");
  EXPECT_TRUE(channel == "True" || channel == "Blend") << channel;
  EXPECT_EQ(qv7Tool("convert '" + alpha + "' -format '%[fx:p{5,5}.a] %[fx:p{160,120}.a]' info:"), "0 1");
  const std::string flat = fx.root() + "/flat.png";
  qv7Tool("convert '" + alpha + "' -background '" + kBackgroundRgb + "' -flatten '" + flat + "'");
  EXPECT_LT(ae(flat, file("own.png")), kEdge);
  EXPECT_EQ(offTheDisc(flat, 320, 240, fx.root()), 0);
}
