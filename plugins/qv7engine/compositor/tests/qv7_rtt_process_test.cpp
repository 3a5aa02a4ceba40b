// "QV7Rtt.pkg" in a real kivo on Xvfb: a master with a 320 by 240 buffer
// makes a render-to-texture of a second camera, walks the package's cases
// (sizes, enabling before and after a target, a pass out of range, flags,
// an entity for the camera, compositors it never added, a taken name, nil
// arguments), shows the texture on a plane, writes the buffer, destroys
// the camera's object, which takes the node's, and closes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

// The "screen" material has one technique, one pass and one empty texture unit: the script points
// the render target at it with the indices 0 0 0. Lighting is off so the texture's colours reach
// the picture unshaded, which the exact colour comparison needs. "green" takes its colour from its
// ambient term alone, 0 1 0, so the scene's ambient light has to be white for it to come out as
// pure green.
const char* const kScreen =
    "material screen\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n      texture_unit\n      {\n"
    "      }\n    }\n  }\n}\n"
    // Drawn by the engine's unlit ambient-colour programs.
    "material green\n{\n  technique\n  {\n    pass\n    {\n      ambient 0 1 0 1\n"
    "      vertex_program_ref QV7/Internal/DefaultColor_vp\n      {\n      }\n"
    "      fragment_program_ref QV7/Internal/Default_fp\n      {\n      }\n    }\n  }\n}\n";

// White, as an engine colour; a plane turned to face +Z.
constexpr int kWhite = static_cast<int>((0xFFu << 23) | (0xFFu << 15) | (0xFFu << 7) | 0x7Fu);
// A quaternion in x y z w order: a quarter turn about X, since sin 45 and cos 45 degrees are both
// 0.7071068. It carries +Y onto +Z.
const std::string kFacing = "[0.7071068 0.0 0.0 0.7071068]";

// Builds the script the test runs. main does the setup and the calls under test, and binds onPost
// last, so no frame is counted before the cases are through. The "eye" camera stands at z -57 and
// looks at a 4 by 4 green wall 3 units off. The "cam" camera stands at z 5 and looks at the 4 by 3
// plane at the origin. That plane hides the distant wall from "cam", so green in the picture can
// only have come through the texture.
std::string master()
{
  // The fifth frame takes the screenshot first and only then destroys the eye, because the node
  // and its texture go with the camera. Frame 400 is reached only if the close asked for at frame
  // 5 did not end the run.
  return std::string("typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof r = QV7_OBJECT;; typeof eye = QV7_OBJECT;;\n"
         "var frames = 0;;\n" QV7_MASTER_HELPERS)+
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 5 then (\n"
         "    shot \"screen\";\n"
         "    i \"camera destroyed\" QV7ObjectDestroy eye;\n"
         "    yes (QV7RenderToTextureGetEnable r) == nil \"node gone\";\n"
         "    _fooS \"done\";\n"
         "    _closemachine; 0)\n"
         "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"rtt\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    i \"material\" QV7SceneLoadResource s nil _checkpack \"screen.material\" QV7_RESOURCE_MATERIAL;\n"
         "    let QV7CameraCreate s \"cam\" -> cam in (\n"
         "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "      QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5);\n"
         "    QV7SceneSetAmbientLight s " + std::to_string(kWhite) + ";\n"
         "    set eye = QV7CameraCreate s \"eye\";\n"
         "    QV7ObjectSetPosition eye [0.0 0.0 (-.57.0)];\n"
         "    let QV7PlaneCreate s nil \"wall\" [4.0 4.0] [1 1] [1.0 1.0] -> wall in (\n"
         "      QV7ObjectSetPosition wall [0.0 0.0 (-.60.0)];\n"
         "      QV7ObjectSetOrientation wall " + kFacing + ";\n"
         "      QV7EntitySetMaterial wall (QV7SceneGetMaterial s nil \"green\") 0);\n"
         "    let QV7PlaneCreate s nil \"plane\" [4.0 3.0] [1 1] [1.0 1.0] -> plane in\n"
         "    let QV7SceneGetMaterial s nil \"screen\" -> mat in (\n"
         "      i \"plane material\" QV7EntitySetMaterial plane mat 0;\n"
         "      QV7ObjectSetOrientation plane " + kFacing + ";\n"
         "      set r = QV7RenderToTextureCreate s \"r\" eye;\n"
         "      yes r != nil \"made\";\n"
         "      i \"size\" QV7RenderToTextureGetTextureSize r;\n"
         "      i \"set 512\" QV7RenderToTextureSetTextureSize r 512;\n"
         "      i \"size\" QV7RenderToTextureGetTextureSize r;\n"
         "      i \"set 300\" QV7RenderToTextureSetTextureSize r 300;\n"
         "      i \"enable\" QV7RenderToTextureSetEnable r 1;\n"
         "      i \"enabled\" QV7RenderToTextureGetEnable r;\n"
         "      yes (QV7RenderToTextureSetTargetMaterial r mat 0 0 0) != nil \"target\";\n"
         "      yes (QV7RenderToTextureSetTargetMaterial r mat 0 5 0) == nil \"pass refused\";\n"
         "      i \"disable\" QV7RenderToTextureSetEnable r (-1);\n"
         "      i \"disabled\" QV7RenderToTextureGetEnable r;\n"
         "      i \"nil flag\" QV7RenderToTextureSetEnable r nil;\n"
         "      i \"enable again\" QV7RenderToTextureSetEnable r 1;\n"
         "      i \"auto\" QV7RenderToTextureSetAutoUpdate r 1;\n"
         "      i \"auto read\" QV7RenderToTextureGetAutoUpdate r;\n"
         "      i \"update\" QV7RenderToTextureUpdate r;\n"
         "      i \"scheme\" QV7RenderToTextureSetMaterialScheme r nil;\n"
         "      yes (QV7RenderToTextureCreate s \"e\" plane) == nil \"entity refused\";\n"
         "      i \"unknown state\" QV7RenderToTextureCompositorGetEnable r \"Nope\";\n"
         "      i \"unknown removal\" QV7RenderToTextureRemoveCompositor r \"Nope\";\n"
         "      i \"unknown switch\" QV7RenderToTextureCompositorSetEnable r \"Nope\" 1;\n"
         "      i \"add\" QV7RenderToTextureAddCompositor r \"Nope\" nil;\n"
         "      i \"added state\" QV7RenderToTextureCompositorGetEnable r \"Nope\";\n"
         "      i \"removed\" QV7RenderToTextureRemoveCompositor r \"Nope\";\n"
         "      yes (QV7RenderToTextureCreate s \"r\" eye) == nil \"taken refused\";\n"
         "      i \"nil size\" QV7RenderToTextureSetTextureSize r nil;\n"
         "      i \"nil node\" QV7RenderToTextureGetEnable nil;\n"
         "      i \"nil name\" QV7RenderToTextureCompositorGetEnable r nil;\n"
         "      QV7CbBufferPostRender b @onPost 0));\n"
         "  0;;\n";
}

}  // namespace

// Checks one run in two ways: the log must hold the answers of the calls in script order, then the
// screenshot must show the eye's view on the plane.
TEST(Qv7RttProcess, AScriptWalksThePackageAndTheCameraTakesTheNode)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  // Written before the run starts, since main loads it by name while it sets up the scene.
  fx.writeAppFile("screen.material", kScreen);
  // A fatal assertion inside the helper returns only from the helper. The macro stops this test as
  // well, so no half-finished run is read below.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // The order matters because labels repeat: "size" must read 256 first and 512 after the change.
  // 300 is no power of two, so it gives the exception and nil. Pass 5 is out of range in a
  // material with one pass, and the expected text is the libstdc++ message for a checked vector
  // access. A flag of -1 counts as off, so "disabled" reads 0, while a nil flag is refused.
  EXPECT_TRUE(inOrder(log, {"material = 1\n", "plane material = 1\n", "made\n", "size = 256\n", "set 512 = 1\n",
                            "size = 512\n",
                            "An exception has occurred: Render to texture size must be a power of 2 number!\n",
                            "set 300 = nil\n", "enable = 1\n", "enabled = 1\n", "target\n",
                            "An exception has occurred: vector::_M_range_check", "pass refused\n", "disable = 1\n",
                            "disabled = 0\n", "nil flag = nil\n", "enable again = 1\n", "auto = 1\n",
                            "auto read = 1\n", "update = 1\n", "scheme = 1\n", "entity refused\n",
                            "unknown state = 0\n", "unknown removal = 1\n", "unknown switch = nil\n", "add = 1\n",
                            "added state = 0\n", "removed = 1\n",
                            "An exception has occurred: Can not add node named \"r\", an element with the same "
                            "name already exist!\n",
                            "taken refused\n", "nil size = nil\n", "nil node = nil\n", "nil name = nil\n",
                            "screen written\n", "camera destroyed = 1\n", "node gone\n", "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  // The leading newline ties the match to the start of a line. Without it the expected message
  // "Can not add node" would match too.
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

#if !defined(__arm__)
  // The plane (4 by 3 at 5 from the camera) shows the eye's green wall;
  // around it the black background.
  const std::string picture = qv7FoundFile(fx.root(), "screen.png");
  // Fatal, because the path goes into each of the commands below.
  ASSERT_FALSE(picture.empty()) << log;
  const std::string crop = picture + ".crop.png", ref = picture + ".ref.png";
  // The crop covers x 60 to 260 and y 50 to 190, centred on the middle of the picture (160, 120).
  // At a vertical view of 45 degrees the plane would cover about 232 by 174 pixels, so the crop
  // keeps clear of its edges. The +repage drops the crop's offset, which PNG would otherwise keep.
  qv7Tool("convert '" + picture + "' -crop 200x140+60+50 +repage '" + crop + "'");
  qv7Tool("convert -size 200x140 xc:'#00FF00' '" + ref + "'");
  // AE counts the pixels that differ, here by more than 2 percent, so "0" means all 28000 agree.
  EXPECT_EQ(qv7Tool("compare -metric AE -fuzz 2% '" + crop + "' '" + ref + "' null:"), "0") << picture;
  // The top 20 rows lie above the plane, whose upper edge would be near row 33 at the same view.
  // Both helper files are written over, so the first comparison has to be finished by now.
  qv7Tool("convert '" + picture + "' -crop 320x20+0+0 +repage '" + crop + "'");
  qv7Tool("convert -size 320x20 xc:'#000000' '" + ref + "'");
  EXPECT_EQ(qv7Tool("compare -metric AE -fuzz 2% '" + crop + "' '" + ref + "' null:"), "0") << picture;
#endif
}
