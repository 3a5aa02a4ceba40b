// The engine's own programs in a real kivo on Xvfb: a master with a 64 by
// 64 buffer shows a plane, turned to face the camera, with a
// self-illuminated red material on a viewport that draws the engine's
// techniques ("QV7_LEGACY"). It lists the pass's fragment constants, cuts
// the plane with the slice plane through its middle, then lets the
// material ignore the plane; the test reads the pictures with ImageMagick.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

using Rgb = std::array<int, 3>;
// The three channels differ, so a mix-up of their order would show in the pictures.
const Rgb kBackground = {51, 102, 153};
const Rgb kRed = {255, 0, 0};

// Engine colours of full alpha as script integers (31 bits kept).
int64_t engineColour(const Rgb& c)
{
  // Red takes bits 23 to 30, green 15 to 22 and blue 7 to 14.
  const int64_t v = (int64_t{c[0]} << 23) | (c[1] << 15) | (c[2] << 7) | 0x7E;
  // Bit 30 is the sign of a 31-bit integer, so a red of 128 or more gives a negative number. kRed
  // packs to 2139095166 and becomes -8388482; kBackground stays at 431181054.
  return v & 0x40000000 ? v - 0x80000000LL : v;
}

// Builds the script around the two colour numbers, which stand in parentheses because they can be
// negative. The helpers macro has to be a string literal, as it is joined to its neighbours. Each
// change is made after a picture is taken and the next picture comes two frames later: "whole" at
// frame 3, "half" at 5, "again" at 7, after which the machine closes.
std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof plane = QV7_OBJECT;;\n"
             "typeof v = QV7_VIEWPORT;; typeof mat = QV7_MATERIAL;;\n"
             "var frames = 0;;\n"
             QV7_MASTER_HELPERS
             "fun constants(l) = if l == nil then 0 else let l -> [[name code] rest] in (\n"
             "  _fooS strcat \"constant \" strcat name strcat \" \" itoa code; constants rest);;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 3 then (\n"
             "    shot \"whole\";\n"
             "    constants QV7MaterialGetPassFragmentProgramParameters mat 0 0;\n"
             "    _fooS if (QV7MaterialGetPassFragmentProgramParameters mat 0 1) == nil then \"none\" else \"some\";\n"
             "    i \"enabled\" QV7EnableSlicePlane 1;\n"
             "    i \"cut\" QV7SetSlicePlane [1.0 0.0 0.0] 0.0; 0)\n"
             "  else if frames == 5 then (\n"
             "    shot \"half\";\n"
             "    i \"ignored\" QV7MaterialSetIgnoreSlicePlane mat 1; 0)\n"
             "  else if frames == 7 then (\n"
             "    shot \"again\";\n"
             "    _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 64 64 nil \"programs\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 64 64;\n"
             "    QV7BufferEnableAdvancedRayCast b 0;\n"
             "    set s = QV7SceneCreate _channel \"s\";\n"
             "    set plane = QV7PlaneCreate s nil \"plane\" [20.0 20.0] nil nil;\n"
             "    i \"turned\" QV7ObjectSetOrientation plane [0.70710677 0.0 0.0 0.70710677];\n"
             "    set mat = QV7MaterialCreate s \"m\" nil;\n"
             "    i \"red\" QV7MaterialSetSelfIllumination mat (") +
         std::to_string(engineColour(kRed)) +
         ");\n"
         "    i \"shown\" QV7EntitySetMaterial plane mat nil;\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    i \"place\" QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "    i \"aim\" QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    i \"scheme\" QV7ViewportSetMaterialScheme v \"QV7_LEGACY\";\n"
         "    i \"background\" QV7ViewportSetBackgroundColor v (" +
         std::to_string(engineColour(kBackground)) +
         ");\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// Gives the mean colour of a w by h rectangle whose top left corner is x, y, each channel from 0
// to 255. The offsets are written behind a fixed plus sign, so they must not be negative. Like
// expectNear, it has no caller on 32-bit ARM, where the picture checks are compiled out.
[[maybe_unused]] Rgb meanOf(const std::string& picture, int x, int y, int w, int h)
{
  const std::string out = qv7Tool("convert '" + picture + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                               "+" + std::to_string(x) + "+" + std::to_string(y) +
                               " -format '%[fx:255*mean.r] %[fx:255*mean.g] %[fx:255*mean.b]' info:");
  Rgb c{-1, -1, -1};
  char* at = const_cast<char*>(out.c_str());
  // Each call reads one number and moves the pointer behind it, so "255 0 0" fills the channels in
  // turn. Output that holds no number gives 0 for all three, which is neither of the expected
  // colours.
  for (int& channel : c) channel = static_cast<int>(std::lround(std::strtod(at, &at)));
  return c;
}

[[maybe_unused]] void expectNear(const Rgb& got, const Rgb& want, const std::string& what) { qv7ExpectNear(got, want, 3, what); }

// The log is checked on every platform, for the programs chosen and the constants listed; the
// pictures then show that the programs really draw and cut.
TEST(Qv7ShaderProcess, TheEnginesProgramsDrawListTheirConstantsAndFollowTheSlicePlane)
{
  Qv7Process p;
  [[maybe_unused]] KivoFixture& fx = p.fx;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;

  // The material's programs are named before "red = 1", so they are chosen by the time that native
  // returns. With no slice plane enabled yet, the fragment program is the NOSLP one.
  std::vector<std::string> order = {">> Vertex Shader for material m : QV7vsLightGEN\n",
                                    ">> Fragment Shader for material m : QV7fpLightGENNOSLPL6\n", "red = 1\n",
                                    "shown = 1\n", "scheme = 1\n", "whole written\n"};
  // The script logs the list from its head, so the names must arrive in this alphabetical order.
  for (const char* constant : {"ambient 3", "camPos 3", "fogColor 4", "fogParams 4", "lightAtt 4", "lightDif 4",
                               "lightPos 4", "matAmb 4", "matDif 4", "matEmissive 4", "matShininess 1",
                               "matSpec 4", "spotlightDir 4", "spotlightParams 4"})
    order.push_back(std::string("constant ") + constant + "\n");
  // Pass 1 does not exist, hence "none". Enabling the slice plane switches the material to the
  // program without NOSLP before the native answers, and ignoring the plane switches it back in
  // the same way.
  for (const char* line : {"none\n", ">> Fragment Shader for material m : QV7fpLightGENL6\n", "enabled = 1\n",
                           "cut = 1\n", "half written\n", ">> Fragment Shader for material m : QV7fpLightGENNOSLPL6\n",
                           "ignored = 1\n", "again written\n", "QV7Root cleanup : Done\n"})
    order.push_back(line);
  EXPECT_TRUE(inOrder(log, order)) << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;

#if !defined(__arm__)
  // Red through the engine's programs; the plane x > 0 leaves the right
  // half background; ignored, the plane is whole again.
  const std::string documents = fx.root() + "/home/Documents";
  // The camera looks from z = 5 at the origin, so positive x lies on the right of the picture and
  // the cut shows there only.
  struct Shot {
    const char* name;
    Rgb left, right;
  } shots[] = {{"whole", kRed, kRed}, {"half", kRed, kBackground}, {"again", kRed, kRed}};
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const std::string file = qv7FoundFile(documents, std::string(shot.name) + ".png");
    // An empty name means that the picture was not found, and there would be nothing to measure.
    ASSERT_NE(file, "");
    // The picture is 64 pixels wide. The left rectangle covers columns 4 to 27 and the right one
    // 36 to 59, which keeps both four pixels away from the cut at 32 and from the picture's sides.
    expectNear(meanOf(file, 4, 8, 24, 48), shot.left, "left half");
    expectNear(meanOf(file, 36, 8, 24, 48), shot.right, "right half");
  }
#endif
}

}  // namespace
