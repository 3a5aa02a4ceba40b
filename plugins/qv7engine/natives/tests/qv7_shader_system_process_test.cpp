// The shader system's techniques in a real kivo on Xvfb: a master with a
// 64 by 64 buffer shows a plane, turned to face the camera, on a viewport
// left on the default scheme, so that the shader system draws every
// material; there is no light and the scene's ambient is black. One master
// loads a material script whose unlit pass rejects the clear texels of
// its "opacity" unit; the other cuts a self-illuminated material with the
// slice plane and moves the plane between two frames. The test reads the
// pictures with ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

const Qv7Rgb kBackground = {51, 102, 153};
const Qv7Rgb kRed = {255, 0, 0};
const Qv7Rgb kGreen = {0, 255, 0};

// The scene, the plane, the camera and the viewport; `shown` gives the
// plane its material.
std::string scene(const std::string& shown)
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof plane = QV7_OBJECT;;\n"
             "typeof v = QV7_VIEWPORT;; typeof mat = QV7_MATERIAL;;\n"
             "var frames = 0;;\n"
             QV7_MASTER_HELPERS
             "fun show(x) =\n"
             "  let _CRwindow _channel nil 0 0 64 64 nil \"shader system\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 64 64;\n"
             "    QV7BufferEnableAdvancedRayCast b 0;\n"
             "    set s = QV7SceneCreate _channel \"s\";\n"
             "    set plane = QV7PlaneCreate s nil \"plane\" [20.0 20.0] nil nil;\n"
             "    QV7ObjectSetOrientation plane [0.70710677 0.0 0.0 0.70710677];\n") +
         shown +
         "    i \"shown\" QV7EntitySetMaterial plane mat nil;\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "    QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    t \"scheme\" QV7ViewportGetMaterialScheme v;\n"
         "    QV7ViewportSetBackgroundColor v (" +
         std::to_string(qv7EngineColour(kBackground)) +
         "));\n"
         "  0;;\n";
}

void expectRan(const KivoRun& run)
{
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
  EXPECT_EQ(run.signal, 0) << run.log;
  EXPECT_EQ(run.log.find("\nnot "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("[ERROR]"), std::string::npos) << run.log;
}

// The left and right halves of a picture, away from the middle and the
// plane's edges.
[[maybe_unused]] void expectHalves(const std::string& documents, const std::string& name, const Qv7Rgb& left, const Qv7Rgb& right)
{
  SCOPED_TRACE(name);
  const std::string file = qv7FoundFile(documents, name + ".png");
  ASSERT_NE(file, "");
  qv7ExpectNear(qv7MeanColour(file, 6, 8, 20), left, 3, "left half");
  qv7ExpectNear(qv7MeanColour(file, 38, 8, 20), right, 3, "right half");
  qv7ExpectNear(qv7MeanColour(file, 6, 36, 20), left, 3, "left half, lower");
  qv7ExpectNear(qv7MeanColour(file, 38, 36, 20), right, 3, "right half, lower");
}

// The material's technique made by the root's resolver for the viewport's
// scheme.
const char* const kResolved = ">>>> Material m technique scheme name : ShaderGeneratorDefaultScheme";

TEST(Qv7ShaderSystemProcess, AnOpacityUnitWithAlphaRejectionDrawsOnlyItsOpaqueHalf)
{
  KivoFixture fx;
  // 8 by 8 texels: the left four columns red of alpha 0.25, the right four
  // opaque green; unfiltered, so no texel of one half reaches the other.
  // "plain" is "m" without the rejection: it shows where each half goes.
  const auto material = [](const std::string& name, const std::string& rejection) {
    return "material " + name + "\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n" + rejection +
           "      texture_unit opacity\n      {\n        texture halves.png\n        filtering none\n      }\n"
           "    }\n  }\n}\n";
  };
  fx.writeAppFile("mats/opacity.material",
                  material("m", "      alpha_rejection greater 128\n") + material("plain", ""));
  const std::string made = qv7Tool("convert -size 4x8 xc:'rgba(255,0,0,0.25)' -size 4x8 xc:'rgba(0,255,0,1)' "
                                   "+append PNG32:'" + fx.appDir() + "/mats/halves.png'");
  ASSERT_TRUE(std::filesystem::exists(fx.appDir() + "/mats/halves.png")) << made;
  // OGRE 1.12's image codec frees what stb decoded with malloc with
  // delete[]: the sanitizer would stop at the texture's load.
  const char* asan = std::getenv("ASAN_OPTIONS");
  fx.setEnvironment("ASAN_OPTIONS", std::string(asan ? asan : "") + ":alloc_dealloc_mismatch=0");
  const std::string master =
      scene("    i \"loaded\" QV7SceneLoadResourceMaterial s nil _PtoS _checkpack \"mats/opacity.material\";\n"
            "    set mat = QV7SceneGetMaterial s nil \"m\";\n"
            "    yes mat != nil && (QV7SceneGetMaterial s nil \"plain\") != nil \"found\";\n") +
      "fun onPost(buf, u) =\n"
      "  set frames = frames + 1;\n"
      "  if frames == 3 then (\n"
      "    shot \"opacity\";\n"
      "    i \"plain\" QV7EntitySetMaterial plane (QV7SceneGetMaterial s nil \"plain\") nil; 0)\n"
      "  else if frames == 5 then (\n"
      "    shot \"plain\";\n"
      "    _closemachine; 0)\n"
      "  else 0;;\n"
      "fun main(port) =\n"
      "  show 0;\n"
      "  QV7CbBufferPostRender b @onPost 0;\n"
      "  0;;\n";
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  const KivoRun run = qv7RunMaster(fx, x, bus, kQv7EngineIni, master);
  expectRan(run);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(inOrder(run.log, {"loaded = 1\n", "found\n", "shown = 1\n", "scheme = DefaultScheme\n", kResolved,
                                "opacity written\n", "plain = 1\n", "plain written\n", "QV7Root cleanup : Done\n"}))
      << run.log;
#if !defined(__arm__)
  // Unlit, each texel's colour as it is. The plane's u runs against the
  // screen's x, so the image's opaque right half is on the screen's left;
  // with the rejection the clear half shows the background.
  const std::string documents = fx.root() + "/home/Documents";
  expectHalves(documents, "plain", kGreen, kRed);
  expectHalves(documents, "opacity", kGreen, kBackground);
#endif
}

TEST(Qv7ShaderSystemProcess, TheSlicePlaneCutsAndAMovedPlaneCutsTheNextFrameWithTheSameTechnique)
{
  KivoFixture fx;
  const std::string master =
      scene("    set mat = QV7MaterialCreate s \"m\" nil;\n"
            "    i \"red\" QV7MaterialSetSelfIllumination mat (" +
            std::to_string(qv7EngineColour(kRed)) + ");\n") +
      "fun onPost(buf, u) =\n"
      "  set frames = frames + 1;\n"
      "  if frames == 3 then (\n"
      "    shot \"whole\";\n"
      "    i \"enabled\" QV7EnableSlicePlane 1;\n"
      "    i \"cut\" QV7SetSlicePlane [1.0 0.0 0.0] 0.0; 0)\n"
      "  else if frames == 4 then (\n"
      "    shot \"rightcut\";\n"
      "    i \"moved\" QV7SetSlicePlane [(-.1.0) 0.0 0.0] 0.0; 0)\n"
      "  else if frames == 5 then (\n"
      "    shot \"leftcut\";\n"
      "    i \"disabled\" QV7EnableSlicePlane 0; 0)\n"
      "  else if frames == 6 then (\n"
      "    shot \"again\";\n"
      "    _closemachine; 0)\n"
      "  else 0;;\n"
      "fun main(port) =\n"
      "  show 0;\n"
      "  QV7CbBufferPostRender b @onPost 0;\n"
      "  0;;\n";
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  const KivoRun run = qv7RunMaster(fx, x, bus, kQv7EngineIni, master);
  expectRan(run);
  if (HasFatalFailure()) return;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"red = 1\n", "shown = 1\n", "scheme = DefaultScheme\n", kResolved, "whole written\n",
                            "enabled = 1\n", "cut = 1\n", "rightcut written\n", "moved = 1\n",
                            "leftcut written\n", "disabled = 1\n", "again written\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  // Moving the plane resolves no new technique: its programs stay.
  const size_t moved = log.find("moved = 1\n");
  const size_t shown = log.find("leftcut written\n");
  ASSERT_NE(moved, std::string::npos);
  ASSERT_NE(shown, std::string::npos);
  EXPECT_EQ(log.substr(moved, shown - moved).find(">>>> Material m "), std::string::npos) << log;
#if !defined(__arm__)
  // The plane x > 0 takes the right half, the plane -x > 0 the left one,
  // each in the frame after it was set.
  const std::string documents = fx.root() + "/home/Documents";
  expectHalves(documents, "whole", kRed, kRed);
  expectHalves(documents, "rightcut", kRed, kBackground);
  expectHalves(documents, "leftcut", kBackground, kRed);
  expectHalves(documents, "again", kRed, kRed);
#endif
}

}  // namespace
