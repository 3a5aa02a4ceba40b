// The material package in a real kivo on Xvfb: a master with a 64 by 64
// buffer shows a plane, turned to face the camera, that fills it over a
// known background. There is no light, and a new scene's ambient light is
// black. The master gives the plane a material it makes, changes the
// material's colour, lighting, blending, colour write and polygon mode,
// and writes the buffer after each step; the test reads the pictures'
// pixels with ImageMagick and computes the colours they must have from
// the values the master set.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;

namespace {

using Rgb = Qv7Rgb;

const Rgb kBackground = {51, 102, 153};
const Rgb kRed = {255, 0, 0};
const Rgb kWhite = {255, 255, 255};

// "name = x" lines carry integers or "nil".
std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof plane = QV7_OBJECT;;\n"
             "typeof v = QV7_VIEWPORT;; typeof mat = QV7_MATERIAL;;\n"
             "var frames = 0;;\n"
             QV7_MASTER_HELPERS
             "fun gone(m) =\n"
             "  yes (QV7MaterialGetName m) == nil \"no name\";\n"
             "  yes (QV7MaterialSetDiffuse m 0) == nil \"no diffuse\";\n"
             "  yes (QV7MaterialSetAmbient m 0) == nil \"no ambient\";\n"
             "  yes (QV7MaterialIsLighting m 1) == nil \"no lighting\";\n"
             "  yes (QV7MaterialNumberOfTechniques m) == nil \"no techniques\";\n"
             "  yes (QV7MaterialNumberOfPassesByTechnique m 0) == nil \"no passes\";\n"
             "  yes (QV7MaterialGetDiffuseByTechAndPass m 0 0) == nil \"no pass diffuse\";\n"
             "  yes (QV7MaterialSetPassColourWriteEnabled m 0 0 1) == nil \"no colour write\";\n"
             "  yes (QV7MaterialGetPassPolygonMode m 0 0) == nil \"no polygon mode\";\n"
             "  yes (QV7MaterialAddTechnique m) == nil \"no new technique\";\n"
             "  yes (QV7MaterialSetIgnoreSlicePlane m 1) == nil \"no slice plane\";;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 3 then (\n"
             "    shot \"red\";\n"
             "    i \"unlit\" QV7MaterialIsLighting mat 2; 0)\n"
             "  else if frames == 5 then (\n"
             "    shot \"white\";\n"
             "    i \"lit\" QV7MaterialIsLighting mat 1;\n"
             "    i \"added\" QV7MaterialSetPassSceneBlending mat 0 0 QV7_SCENE_BLEND_FACTOR_ONE\n"
             "      QV7_SCENE_BLEND_FACTOR_ONE nil nil; 0)\n"
             "  else if frames == 7 then (\n"
             "    shot \"added\";\n"
             "    i \"replaced\" QV7MaterialSetPassSceneBlending mat 0 0 QV7_SCENE_BLEND_FACTOR_ONE\n"
             "      QV7_SCENE_BLEND_FACTOR_ZERO nil nil;\n"
             "    i \"nocolour\" QV7MaterialSetPassColourWriteEnabled mat 0 0 0; 0)\n"
             "  else if frames == 9 then (\n"
             "    shot \"nocolour\";\n"
             "    i \"colour\" QV7MaterialSetPassColourWriteEnabled mat 0 0 1;\n"
             "    i \"wire\" QV7MaterialSetPassPolygonMode mat 0 0 QV7_POLYGONMODE_WIREFRAME; 0)\n"
             "  else if frames == 11 then (\n"
             "    shot \"wire\";\n"
             "    i \"destroyed\" QV7MaterialDestroy mat;\n"
             "    gone mat;\n"
             "    _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  i \"roughness\" QV7_MAP_ROUGHNESS;\n"
             "  i \"oneminus\" QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA;\n"
             "  let _CRwindow _channel nil 0 0 64 64 nil \"materials\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 64 64;\n"
             "    QV7BufferEnableAdvancedRayCast b 0;\n"
             "    set s = QV7SceneCreate _channel \"s\";\n"
             "    set plane = QV7PlaneCreate s nil \"plane\" [20.0 20.0] nil nil;\n"
             "    i \"turned\" QV7ObjectSetOrientation plane [0.70710677 0.0 0.0 0.70710677];\n"
             "    set mat = QV7MaterialCreate s \"m\" nil;\n"
             "    yes mat != nil \"made\";\n"
             "    yes mat == QV7SceneGetMaterial s nil \"m\" \"found in the scene's group\";\n"
             "    t \"name\" QV7MaterialGetName mat;\n"
             "    yes (QV7MaterialCreate s \"m\" nil) == nil \"taken\";\n"
             "    yes (QV7MaterialCreate s \"inner\" \"QV7/Internal\") != nil \"made in the internal group\";\n"
             "    yes (QV7MaterialCreate s \"inner\" \"QV7/Internal\") == nil \"taken in the internal group\";\n"
             "    i \"red\" QV7MaterialSetSelfIllumination mat (") +
         std::to_string(qv7EngineColour(kRed)) +
         ");\n"
         "    i \"shown\" QV7EntitySetMaterial plane mat nil;\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    i \"place\" QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "    i \"aim\" QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    i \"background\" QV7ViewportSetBackgroundColor v (" +
         std::to_string(qv7EngineColour(kBackground)) +
         ");\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

[[maybe_unused]] void expectNear(const Rgb& got, const Rgb& want, const std::string& what) { qv7ExpectNear(got, want, 3, what); }

[[maybe_unused]] Rgb added(const Rgb& a, const Rgb& b) { return {std::min(255, a[0] + b[0]), std::min(255, a[1] + b[1]), std::min(255, a[2] + b[2])}; }

TEST(Qv7MaterialProcess, AScriptMakesAMaterialAndSeesItsColourLightingBlendingAndModes)
{
  Qv7Process p;
  [[maybe_unused]] KivoFixture& fx = p.fx;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;

  // A second material of a name in a group is refused, in the renderer's
  // log; a group beginning "QV7/" is taken as it is.
  EXPECT_TRUE(inOrder(log, {"roughness = 4096\n", "oneminus = 9\n", "turned = 1\n", "made\n",
                            "found in the scene's group\n", "name = m\n", "Can't Create Material! \n", "taken\n",
                            "made in the internal group\n", "Can't Create Material! \n",
                            "taken in the internal group\n", "red = 1\n", "shown = 1\n", "red written\n",
                            "unlit = 1\n", "white written\n", "lit = 1\n", "added = 1\n", "added written\n",
                            "replaced = 1\n", "nocolour = 1\n", "nocolour written\n", "colour = 1\n",
                            "wire = 1\n", "wire written\n", "destroyed = 1\n", "no name\n", "no diffuse\n",
                            "no ambient\n", "no lighting\n", "no techniques\n", "no passes\n", "no pass diffuse\n",
                            "no colour write\n", "no polygon mode\n", "no new technique\n", "no slice plane\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;

#if !defined(__arm__)
  // Without light and with a black ambient the plane shows its
  // self-illumination; unlit, the white of a pass without lighting; added
  // to the background, the sum clamped at 255; without colour writes the
  // background. In wireframe only the edges of the plane's two triangles
  // are drawn: their one edge in view is a diagonal, and a square away
  // from both diagonals is background.
  const std::string documents = fx.root() + "/home/Documents";
  struct Shot {
    const char* name;
    Rgb colour;
    int x, y, side;
  } shots[] = {
      {"red", kRed, 8, 8, 48},
      {"white", kWhite, 8, 8, 48},
      {"added", added(kRed, kBackground), 8, 8, 48},
      {"nocolour", kBackground, 8, 8, 48},
      {"wire", kBackground, 36, 4, 8},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const std::string file = qv7FoundFile(documents, std::string(shot.name) + ".png");
    ASSERT_NE(file, "");
    expectNear(qv7MeanColour(file, shot.x, shot.y, shot.side), shot.colour, shot.name);
  }
  // The wire's diagonal is drawn in the material's colour: some pixel of
  // the picture is not background.
  const std::string wire = qv7FoundFile(documents, "wire.png");
  const std::string differ = qv7Tool("convert -size 64x64 xc:'rgb(51,102,153)' png:- | compare -metric AE -fuzz 2% '" +
                                  wire + "' - null:");
  EXPECT_GT(std::atoi(differ.c_str()), 0) << differ;
#endif
}

}  // namespace
