// Texture shadows in a real kivo on Xvfb: a master with a 320 by 240
// buffer shows a ball of radius 1 two units over a 20 by 20 plane of a
// lit material it makes, a directional light straight down, from a camera
// above and to the side; it switches the LiSPSM, cascaded and
// parallel-split presets on through "QV7Lighting.pkg" and writes a frame of
// each and one without shadows. The test reads the pictures with
// ImageMagick where the viewport puts the plane under the ball and beside
// it.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

std::string colour(const Qv7Rgb& c) { return "(" + std::to_string(qv7EngineColour(c)) + ")"; }

std::string master()
{
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof plane = QV7_OBJECT;;\n"
         "typeof v = QV7_VIEWPORT;; typeof sun = QV7_OBJECT;; typeof ball = QV7_OBJECT;; typeof mat = QV7_MATERIAL;;\n"
         "var frames = 0;;\n"
         QV7_MASTER_HELPERS
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (i \"lispsm\" QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_LISPSM; 0)\n"
         "  else if frames == 5 then (shot \"lispsm\"; i \"csm\" QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_CSM; 0)\n"
         "  else if frames == 7 then (shot \"csm\"; i \"pssm\" QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_PSSM; 0)\n"
         "  else if frames == 9 then (\n"
         "    shot \"pssm\"; i \"pssm read\" QV7SceneGetShadowPreset s;\n"
         "    i \"none\" QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_NONE; 0)\n"
         "  else if frames == 11 then (shot \"none\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"shadows\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    QV7BufferEnableAdvancedRayCast b 0;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    set plane = QV7PlaneCreate s nil \"ground\" [20.0 20.0] [20 20] [1.0 1.0];\n"
         "    set mat = QV7MaterialCreate s \"ground\" nil;\n"
         "    QV7MaterialSetAmbient mat " + colour({0, 0, 0}) + ";\n"
         "    QV7MaterialSetDiffuse mat " + colour({255, 255, 255}) + ";\n"
         "    QV7MaterialSetSpecular mat " + colour({0, 0, 0}) + ";\n"
         "    i \"material\" QV7EntitySetMaterial plane mat nil;\n"
         "    set ball = QV7SphereCreate s nil \"ball\" 1.0 16 16;\n"
         "    QV7ObjectSetPosition ball [0.0 2.0 0.0];\n"
         "    set sun = QV7LightCreate s \"sun\";\n"
         "    QV7LightSetType sun QV7_DIRECTIONAL_LIGHT;\n"
         "    QV7LightSetSpecularColor sun " + colour({0, 0, 0}) + ";\n"
         "    QV7ObjectSetOrientation sun [0.70710677 0.0 0.0 0.70710677];\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    QV7ObjectSetPosition cam [0.0 8.0 8.0];\n"
         "    QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    pix \"under\" QV7ViewportGetPixelPositionFromWorldPos v [0.0 0.0 0.0];\n"
         "    pix \"beside\" QV7ViewportGetPixelPositionFromWorldPos v [1.5 0.0 0.0];\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

}  // namespace

TEST(Qv7TextureShadowProcess, EachTexturePresetShadowsThePlaneUnderTheBall)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  const std::string documents = fx.root() + "/home/Documents";
  std::filesystem::create_directories(documents);
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_TRUE(inOrder(log, {"material = 1\n", "lispsm = 1\n", "lispsm written\n", "csm = 1\n", "csm written\n",
                            "pssm = 1\n", "pssm written\n", "pssm read = 4\n", "none = 1\n", "none written\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  const std::vector<double> under = qv7LoggedNumbers(log, "under"), beside = qv7LoggedNumbers(log, "beside");
  ASSERT_EQ(under.size(), 2u) << log;
  ASSERT_EQ(beside.size(), 2u) << log;

#if !defined(__arm__)
  // Two pixels a side around each point.
  const auto red = [&](const std::string& picture, const std::vector<double>& at) {
    return qv7MeanColour(picture, static_cast<int>(at[0]) - 2, static_cast<int>(at[1]) - 2, 4)[0];
  };
  for (const char* name : {"lispsm.png", "csm.png", "pssm.png"}) {
    SCOPED_TRACE(name);
    const std::string picture = qv7FoundFile(documents, name);
    ASSERT_NE(picture, "");
    EXPECT_LT(red(picture, under), 100);
    EXPECT_GT(red(picture, beside), 240);
  }
  const std::string none = qv7FoundFile(documents, "none.png");
  ASSERT_NE(none, "");
  EXPECT_GT(red(none, under), 240);
#endif
}
