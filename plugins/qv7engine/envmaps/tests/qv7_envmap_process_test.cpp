// "QV7CubeMap.pkg" and "QV7RefMap.pkg" in a real kivo on Xvfb: a master
// with a 320 by 240 buffer, inside a box of six coloured walls, makes a
// cube map at a sphere whose unit is a cubic environment map, walks both
// packages' cases (sizes, flags, enabling before and after a target, the
// revert flag, a nil viewport, a taken name, maps of the other kind, nil
// arguments), writes the buffer and closes.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

// Builds a material file and a kivo script as strings, runs them in a process of their own and
// judges the run by its log and by a picture of the last scene. The kWalls table feeds the whole
// chain: materials() makes one wall_ material per row, master() hangs one plane per row in that
// material, and the test looks for each row's colour in the sphere. The script's printed lines
// have to match the list in the test in order, so the two change together. The picture is looked
// at only where the target is not 32-bit ARM.
std::string colour(const std::string& name, const std::string& rgb)
{
  return "material " + name + "\n{\n  technique\n  {\n    pass\n    {\n      ambient " + rgb +
         " 1\n      cull_hardware none\n      vertex_program_ref QV7/Internal/DefaultColor_vp\n      {\n      }\n"
         "      fragment_program_ref QV7/Internal/Default_fp\n      {\n      }\n    }\n  }\n}\n";
}

// rgb and hex state one colour twice, for the material script and for the image tool, and must
// agree. position and orientation are pasted into the kivo script as they stand.
struct Wall {
  const char* name;
  const char* rgb;
  const char* hex;
  const char* position;
  const char* orientation;  // the plane's +Y turned onto the wall's axis
};
// Planes 20 wide at distance 10 close a box from -10 to 10. 0.7071068 is the sine and cosine of 45
// degrees, so those rows make a quarter turn, about Z for the X walls and about X for the Z walls.
// Opposite walls share one orientation, so one of each pair turns its back to the inside and is
// seen from there only because colour() sets cull_hardware none.
const Wall kWalls[] = {
    {"px", "1 0 0", "#FF0000", "[10.0 0.0 0.0]", "[0.0 0.0 0.7071068 0.7071068]"},
    {"nx", "0 1 0", "#00FF00", "[(-.10.0) 0.0 0.0]", "[0.0 0.0 0.7071068 0.7071068]"},
    {"py", "0 0 1", "#0000FF", "[0.0 10.0 0.0]", "[0.0 0.0 0.0 1.0]"},
    {"ny", "1 1 0", "#FFFF00", "[0.0 (-.10.0) 0.0]", "[0.0 0.0 0.0 1.0]"},
    {"pz", "1 0 1", "#FF00FF", "[0.0 0.0 10.0]", "[0.7071068 0.0 0.0 0.7071068]"},
    {"nz", "0 1 1", "#00FFFF", "[0.0 0.0 (-.10.0)]", "[0.7071068 0.0 0.0 0.7071068]"},
};

std::string materials()
{
  // The unit of shiny names no texture, only the cubic reflection mapping; the script makes this
  // unit the cube map's target.
  std::string text = "material shiny\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n"
                     "      texture_unit\n      {\n        env_map cubic_reflection\n      }\n    }\n  }\n}\n";
  for (const Wall& w : kWalls) text += colour(std::string("wall_") + w.name, w.rgb);
  return text;
}

// White, as an engine colour.
constexpr int kWhite = static_cast<int>((0xFFu << 23) | (0xFFu << 15) | (0xFFu << 7) | 0x7Fu);

// main loads the materials before the walls and the sphere look them up, and registers onPost
// last, so frames are counted once the whole scene stands. At frame 5 onPost takes the picture
// first, then destroys the map, checks that it reads nil and closes; frame 400 is a stop that
// leaves the word deadline in the log.
std::string master()
{
  std::string walls;
  // Each block ends in a semicolon, so all six can be pasted between two statements of main.
  for (const Wall& w : kWalls)
    walls += std::string("    let QV7PlaneCreate s nil \"") + w.name + "\" [20.0 20.0] [1 1] [1.0 1.0] -> p in (\n"
             "      QV7ObjectSetPosition p " + w.position + ";\n      QV7ObjectSetOrientation p " + w.orientation +
             ";\n      QV7EntitySetMaterial p (QV7SceneGetMaterial s nil \"wall_" + w.name + "\") 0);\n";
  // The walk leaves the cube map on and at size 128: 100 is refused without touching the 128 set
  // before, -2 switches the map off, and "enable again" turns it back on for the picture. The
  // reflection map r gets no target, since its only SetTargetMaterial passes nil, so it still
  // reads 0 after "ref early".
  return std::string("typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof m = QV7_OBJECT;; typeof r = QV7_OBJECT;;\n"
                     "typeof vp = QV7_VIEWPORT;;\nvar frames = 0;;\n" QV7_MASTER_HELPERS) +
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 5 then (\n"
         "    shot \"sphere\";\n"
         "    i \"map destroyed\" QV7ObjectDestroy m;\n"
         "    yes (QV7DynamicCubeMapGetEnable m) == nil \"map gone\";\n"
         "    _fooS \"done\";\n"
         "    _closemachine; 0)\n"
         "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"envmaps\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    i \"materials\" QV7SceneLoadResource s nil _checkpack \"envmaps.material\" QV7_RESOURCE_MATERIAL;\n"
         "    let QV7CameraCreate s \"cam\" -> cam in (\n"
         "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "      set vp = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5);\n"
         "    QV7SceneSetAmbientLight s " + std::to_string(kWhite) + ";\n" + walls +
         "    let QV7SphereCreate s nil \"ball\" 1.0 16 16 -> ball in\n"
         "    let QV7SceneGetMaterial s nil \"shiny\" -> mat in (\n"
         "      i \"ball material\" QV7EntitySetMaterial ball mat 0;\n"
         "      set m = QV7DynamicCubeMapCreate s \"m\";\n"
         "      yes m != nil \"cube made\";\n"
         "      i \"size\" QV7DynamicCubeMapGetTextureSize m;\n"
         "      i \"set 128\" QV7DynamicCubeMapSetTextureSize m 128;\n"
         "      i \"set 100\" QV7DynamicCubeMapSetTextureSize m 100;\n"
         "      i \"size\" QV7DynamicCubeMapGetTextureSize m;\n"
         "      i \"early enable\" QV7DynamicCubeMapSetEnable m 1;\n"
         "      i \"early read\" QV7DynamicCubeMapGetEnable m;\n"
         "      yes (QV7DynamicCubeMapSetTargetMaterial m mat 0 0 0) != nil \"target\";\n"
         "      i \"enable\" QV7DynamicCubeMapSetEnable m 1;\n"
         "      i \"read\" QV7DynamicCubeMapGetEnable m;\n"
         "      i \"minus one\" QV7DynamicCubeMapSetEnable m (-1);\n"
         "      i \"minus two\" QV7DynamicCubeMapSetEnable m (-2);\n"
         "      i \"read off\" QV7DynamicCubeMapGetEnable m;\n"
         "      i \"nil flag\" QV7DynamicCubeMapSetEnable m nil;\n"
         "      i \"enable again\" QV7DynamicCubeMapSetEnable m 1;\n"
         "      i \"auto\" QV7DynamicCubeMapSetAutoUpdate m 1;\n"
         "      i \"auto read\" QV7DynamicCubeMapGetAutoUpdate m;\n"
         "      i \"auto nil\" QV7DynamicCubeMapSetAutoUpdate m nil;\n"
         "      i \"update\" QV7DynamicCubeMapUpdate m;\n"
         "      yes (QV7DynamicReflectionMapCreate s nil \"n\") == nil \"nil viewport refused\";\n"
         "      set r = QV7DynamicReflectionMapCreate s vp \"r\";\n"
         "      yes r != nil \"reflection made\";\n"
         "      i \"ref size\" QV7DynamicReflectionMapGetTextureSize r;\n"
         "      i \"ref 300\" QV7DynamicReflectionMapSetTextureSize r 300;\n"
         "      i \"ref 512\" QV7DynamicReflectionMapSetTextureSize r 512;\n"
         "      i \"revert 2\" QV7DynamicReflectionMapSetRevertClipPlane r 2;\n"
         "      i \"reverted\" QV7DynamicReflectionMapGetRevertClipPlane r;\n"
         "      i \"revert nil\" QV7DynamicReflectionMapSetRevertClipPlane r nil;\n"
         "      i \"turned back\" QV7DynamicReflectionMapGetRevertClipPlane r;\n"
         "      i \"ref early\" QV7DynamicReflectionMapSetEnable r 1;\n"
         "      i \"ref early read\" QV7DynamicReflectionMapGetEnable r;\n"
         "      yes (QV7DynamicReflectionMapCreate s vp \"m\") == nil \"taken refused\";\n"
         "      i \"other kind\" QV7DynamicReflectionMapGetEnable m;\n"
         "      i \"other kind too\" QV7DynamicCubeMapGetTextureSize r;\n"
         "      i \"nil map\" QV7DynamicCubeMapGetEnable nil;\n"
         "      i \"nil size\" QV7DynamicCubeMapSetTextureSize m nil;\n"
         "      yes (QV7DynamicReflectionMapSetTargetMaterial r nil 0 0 0) == nil \"nil material\";\n"
         "      yes (QV7DynamicCubeMapSetTargetMaterial m mat 0 0 nil) == nil \"nil unit\";\n"
         "      QV7CbBufferPostRender b @onPost 0));\n"
         "  0;;\n";
}

}  // namespace

TEST(Qv7EnvmapProcess, AScriptWalksBothPackagesAndTheSphereShowsTheWalls)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  fx.writeAppFile("envmaps.material", materials());
  // A fatal failure inside runToTheEnd() returns only from there; the macro ends this test too,
  // before the run's log is read.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // The list follows the calls in master(), so a call added or moved there belongs here too. Order
  // is what tells the two size lines apart, 256 before the changes and 128 after. The text of an
  // exception stands before its own nil line because it is logged during the call, ahead of the
  // printed result.
  EXPECT_TRUE(inOrder(log, {"materials = 1\n", "ball material = 1\n", "cube made\n", "size = 256\n", "set 128 = 1\n",
                            "An exception has occurred: Cube map texture size must be a power of 2 number!\n",
                            "set 100 = nil\n", "size = 128\n", "early enable = 1\n", "early read = 0\n",
                            "target\n", "enable = 1\n", "read = 1\n", "minus one = nil\n", "minus two = 1\n",
                            "read off = 0\n", "nil flag = nil\n", "enable again = 1\n", "auto = 1\n",
                            "auto read = 1\n", "auto nil = nil\n", "update = 1\n", "nil viewport refused\n",
                            "reflection made\n", "ref size = 256\n",
                            "An exception has occurred: Reflection map texture size must be a power of 2 number!\n",
                            "ref 300 = nil\n", "ref 512 = 1\n", "revert 2 = 1\n", "reverted = 1\n",
                            "revert nil = 1\n", "turned back = 0\n", "ref early = 1\n", "ref early read = 0\n",
                            "An exception has occurred: Can not add node named \"m\", an element with the same "
                            "name already exist!\n",
                            "taken refused\n", "other kind = nil\n", "other kind too = nil\n", "nil map = nil\n",
                            "nil size = nil\n", "nil material\n", "nil unit\n", "sphere written\n",
                            "map destroyed = 1\n", "map gone\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

#if !defined(__arm__)
  // The sphere's middle (radius 1 at 5 from the camera) shows one of the
  // walls; the camera's own view behind it is the -Z wall.
  const std::string picture = qv7FoundFile(fx.root(), "sphere.png");
  ASSERT_FALSE(picture.empty()) << log;
  const std::string crop = picture + ".crop.png", ref = picture + ".ref.png";
  // The square covers x 155 to 164 and y 115 to 124, around the window's middle at (160, 120).
  // +repage drops the offset that the crop keeps, so the result compares with a plain 10 by 10
  // image.
  qv7Tool("convert '" + picture + "' -crop 10x10+155+115 +repage '" + crop + "'");
  int walls = 0;
  for (const Wall& w : kWalls) {
    qv7Tool("convert -size 10x10 xc:'" + std::string(w.hex) + "' '" + ref + "'");
    // AE counts the pixels that differ by more than the fuzz, so 0 means that all 100 match. Any
    // two of the six colours differ by at least one full channel, so a square can match only one
    // wall, and a blend of two matches none.
    if (qv7Tool("compare -metric AE -fuzz 10% '" + crop + "' '" + ref + "' null:") == "0") walls++;
  }
  EXPECT_EQ(walls, 1) << picture;
  // This corner square is clear of the sphere and shows the nz wall directly, as a flat unlit
  // colour, so it is held to a tighter 2%.
  qv7Tool("convert '" + picture + "' -crop 10x10+5+5 +repage '" + crop + "'");
  qv7Tool("convert -size 10x10 xc:'#00FFFF' '" + ref + "'");
  EXPECT_EQ(qv7Tool("compare -metric AE -fuzz 2% '" + crop + "' '" + ref + "' null:"), "0") << picture;
#endif
}
