// Model files in a real kivo on Xvfb: a master with a 320 by 240 buffer,
// a camera 5 in front of the origin and a green background loads a glTF
// quad into its scene and writes the buffer, whose content is the quad's
// rectangle; it loads again into groups and at scale 2, refuses a text
// file, and converts a COLLADA file into the first partition. A textured
// quad shows its texture; a skinned quad bends as its animation's key
// puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"
#include "tests/support/log_order.h"

// OGRE 1.12's STBI codec frees the images stb decoded with malloc with
// delete[]: the sanitizer would stop at each image file loaded.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

// Goes into each master script as decimal text, 8355966. The reference pictures are painted with
// rgb(0,255,0), so a change here needs the same change in both differingFrom functions.
constexpr int kBackground = (0xFF << 15) | 0x7E;  // green, as an engine colour

std::string master()
{
  // main builds the window, buffer, scene, camera and viewport, loads the quad under "holder" and
  // only then registers onPost. onPost counts rendered frames and does the remaining work at frame
  // 5: the shot comes first, so the later loads cannot appear in it. The group
  // "QV7CONVERTER/my_car" is made only after both good conversions, to force the clash that
  // follows. The size function walks the children until one has a bounding box. Frame 400 ends a
  // run that did not close itself at frame 5.
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof h = QV7_OBJECT;;\n"
             "var frames = 0;;\n" QV7_MASTER_HELPERS
             "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
             "fun line(label, t) = _fooS strcat label strcat \": \" t;;\n"
             "fun v3(label, p) = if p == nil then line label \"nil\" else\n"
             "  let p -> [x y z] in line label strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
             "fun objs(l) = if l == nil then 0 else let l -> [x r] in (if x == nil then 0 else 1) + objs r;;\n"
             "fun kids(label, o) =\n"
             "  i strcat label \" children\" QV7ObjectNbOfChild o;\n"
             "  i strcat label \" objects\" objs QV7ObjectGetChildren o;;\n"
             "fun size(label, l) = if l == nil then line label \"none\" else\n"
             "  let l -> [o r] in let QV7ObjectGetBoundingBoxInfo o 0 -> bx in\n"
             "  if bx == nil then size label r else let bx -> [sz c q] in v3 label sz;;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 5 then (\n"
             "    shot \"quad\";\n"
             "    let QV7SceneNodeCreate s \"holder2\" -> h2 in (\n"
             "      i \"group X\" QV7SceneLoadFile s \"X\" _checkpack \"models/quad.gltf\" h2 0;\n"
             "      i \"group X mesh\" QV7SceneLoadFile s \"X\" _checkpack \"models/quad.gltf\" h2 0);\n"
             "    let QV7SceneNodeCreate s \"holder3\" -> h3 in (\n"
             "      QV7ObjectSetPosition h3 [0.0 0.0 (-.100.0)];\n"
             "      i \"scaled\" QV7SceneLoadFileEx s nil _checkpack \"models/quad.gltf\" h3 0 2.0;\n"
             "      size \"scaled size\" QV7ObjectGetChildren h3);\n"

             "    i \"text\" QV7SceneLoadFile s nil _checkpack \"models/notes.txt\" h 0;\n"
             "    i \"text ex\" QV7SceneLoadFileEx s nil _checkpack \"models/notes.txt\" h 0 1.0;\n"
             "    t \"converted\" _PtoS QV7SceneConvertFile _checkpack \"models/my car.dae\" \"out\" 0;\n"
             "    t \"converted ex\" _PtoS QV7SceneConvertFileEx _checkpack \"models/my car.dae\" \"out\" 0 nil;\n"
             "    i \"clash group\" QV7AddResourceLocationDirectory \"QV7CONVERTER/my_car\" \"models\";\n"
             "    t \"clash\" _PtoS QV7SceneConvertFile _checkpack \"models/my car.dae\" \"out\" 0;\n"
             "    t \"climbing\" _PtoS QV7SceneConvertFile _checkpack \"models/my car.dae\" \"out/../..\" 0;\n"
             "    _fooS \"done\";\n"
             "    _closemachine; 0)\n"
             "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"import\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "    set s = QV7SceneCreate _channel \"main\";\n"
             "    QV7SceneSetAmbientLight s 16777215;\n"
             "    let QV7CameraCreate s \"cam\" -> cam in (\n"
             "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
             "      QV7CameraSetFOVy cam 0.7853982;\n"
             "      let QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5 -> v in\n"
             "      QV7ViewportSetBackgroundColor v ") +
         std::to_string(kBackground) +
         ");\n"
         "    set h = QV7SceneNodeCreate s \"holder\";\n"
         "    i \"load\" QV7SceneLoadFile s nil _checkpack \"models/quad.gltf\" h 0;\n"
         "    kids \"holder\" h;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// Pixels that differ by more than 2 % from green with a rectangle of the
// colour found at the picture's centre.
int differingFrom(const std::string& file, int x0, int y0, int x1, int y1)
{
  // The fill colour is taken from the shot itself, at its middle pixel, so the lit shade of the
  // quad need not be known. The comparison is then about the quad's shape and place.
  const std::string centre = qv7Tool("convert '" + file + "' -format '%[pixel:p{160,120}]' info:");
  const std::string ref = file + ".ref.png";
  // The corners are pixel indices and both belong to the rectangle, so x0 to x1 paints x1 - x0 + 1
  // columns.
  qv7Tool("convert -size 320x240 xc:'rgb(0,255,0)' -fill '" + centre + "' -draw 'rectangle " + std::to_string(x0) +
          "," + std::to_string(y0) + " " + std::to_string(x1) + "," + std::to_string(y1) + "' '" + ref + "'");
  // The AE metric is a count of differing pixels, and the 2 % fuzz lets small differences of shade
  // pass. The null: output drops the difference picture, as only the number is wanted.
  return std::atoi(qv7Tool("compare -metric AE -fuzz 2% '" + file + "' '" + ref + "' null:").c_str());
}

}  // namespace

// Writes the three model files, runs the master to its end, then checks the log, the written files
// and the picture in that order.
TEST(Qv7ImportProcess, AScriptLoadsAQuadItSeesAndConvertsAModelIntoItsPartition)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  // Gives the quad's node a child by putting "children":[1] after its mesh, where 1 is the added
  // node "Child". The replaced text, "mesh":0} with its quotes, is 9 characters long. Its position
  // is looked up in the plain model, so the extra node must come after that point in the text, or
  // the offset would be wrong.
  fx.writeAppFile("models/quad.gltf", quadGltf("Quad", R"(,{"name":"Child"})", "").replace(
                                            quadGltf("Quad").find(R"("mesh":0})"), 9, R"("mesh":0,"children":[1]})"));
  // A file that exists but holds no model, so that the loads reach the "File not valid" answer.
  fx.writeAppFile("models/notes.txt", "no model here\n");
  // A single triangle is enough for a conversion. The space in the file's name is what tells the
  // two forms apart: the plain one writes my_car, the Ex one my car.
  fx.writeAppFile("models/my car.dae", std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries><geometry id="g" name="g"><mesh>
    <source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="S" name="S"><node id="Body" name="Body"><instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#S"/></scene>
</COLLADA>
)"));
  // A fatal failure inside the helper returns from the helper alone; this macro ends the test too,
  // before an incomplete run is read.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // The order proves that each answer belongs to its own call. A converted path is split in two
  // pieces because what stands before "out/" depends on where the partition lies. "scaled size:
  // 4.0" is the quad's side of 2 at scale 2, with later digits left open. The final cleanup line
  // shows that the engine was shut down and not cut off.
  EXPECT_TRUE(inOrder(log, {"load = 1\n", "holder children = 2\n", "holder objects = 2\n", "quad written\n",
                            "group X = 1\n", "group X mesh = 1\n", "scaled = 1\n", "scaled size: 4.0",
                            "QV7SceneLoadFile : File not valid: ", "text = nil\n",
                            "QV7SceneLoadFileEx : File not valid: ", "text ex = nil\n",
                            "converted = ", "out/my_car/my_car.scene\n", "converted ex = ", "out/my car/my car.scene\n",
                            "Resource group already exist?: ", "clash = nil\n",
                            "QV7SceneConvertFile : An exception has occurred: ", "climbing = nil\n", "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  // The script logs this word only at frame 400, when the work of frame 5 did not end the run.
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
  EXPECT_FALSE(qv7FoundFile(fx.root(), "my_car.scene").empty()) << log;
  EXPECT_FALSE(qv7FoundFile(fx.root(), "my car.scene").empty()) << log;

  // The camera 5 away with a vertical field of 45 degrees: the quad's half
  // side of 1 is 1 / (5 tan 22.5°) of the half height.
  const double half = 1.0 / (5 * std::tan(M_PI / 8)) * 120;
  // Pixel i has its centre at i + 0.5, and these bounds keep the pixels whose centre lies inside
  // the quad. With half about 57.94, x runs from ceil(101.56) = 102 to floor(217.44) = 217.
  const int x0 = static_cast<int>(std::ceil(160 - half - 0.5)), x1 = static_cast<int>(std::floor(160 + half - 0.5));
  // In the same way y runs from 62 to 177, so the rectangle is 116 pixels on each side.
  const int y0 = static_cast<int>(std::ceil(120 - half - 0.5)), y1 = static_cast<int>(std::floor(120 + half - 0.5));
  const std::string quad = qv7FoundFile(fx.root(), "quad.png");
  ASSERT_FALSE(quad.empty()) << log;
  // Allows about one pixel of error along the outline, here 4 * 116 = 464 pixels. A quad of the
  // wrong size or place by several pixels exceeds that.
  EXPECT_LE(differingFrom(quad, x0, y0, x1, y1), 2 * (x1 - x0 + 1) + 2 * (y1 - y0 + 1));
}

namespace {

// A quad facing the camera and a light shining along -Z, its left half
// red and its right half blue through a 2 by 1 texture.
std::string texturedMaster()
{
  // Follows the same course as master(), with a light added and a textured model. The specular
  // colour is 0 so that no highlight shifts the red and blue that are measured. The conversion
  // runs after the shot, in the same frame callback.
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof h = QV7_OBJECT;;\n"
             "var frames = 0;;\n" QV7_MASTER_HELPERS
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 5 then (\n"
             "    shot \"textured\";\n"
             "    t \"converted\" _PtoS QV7SceneConvertFile _checkpack \"models/quad.obj\" \"out\" 0;\n"
             "    _fooS \"done\";\n"
             "    _closemachine; 0)\n"
             "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"import\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "    set s = QV7SceneCreate _channel \"main\";\n"
             "    QV7SceneSetAmbientLight s 16777215;\n"
             "    let QV7CameraCreate s \"cam\" -> cam in (\n"
             "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
             "      QV7CameraSetFOVy cam 0.7853982;\n"
             "      let QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5 -> v in\n"
             "      QV7ViewportSetBackgroundColor v ") +
         std::to_string(kBackground) +
         ");\n"
         "    let QV7LightCreate s \"sun\" -> sun in (\n"
         "      QV7LightSetType sun 1;\n"
         "      QV7LightSetSpecularColor sun 0);\n"
         "    set h = QV7SceneNodeCreate s \"holder\";\n"
         "    i \"load\" QV7SceneLoadFile s nil _checkpack \"models/quad.obj\" h 0;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

}  // namespace

// Checks the texture twice: as colours on the screen, and as the file and script that the
// conversion writes.
TEST(Qv7ImportProcess, ATexturedModelShowsItsColoursAndConvertsWithItsTextures)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  // Made under the fixture's root, outside the models directory, so the original stays at hand for
  // the byte comparison at the end.
  const std::string made = fx.root() + "/rb.png";
  // The word is echoed only if convert succeeded. PNG24 asks for plain RGB pixels, which a
  // two-colour picture might otherwise store as a palette.
  ASSERT_FALSE(qv7Tool("convert -size 1x1 xc:red -size 1x1 xc:blue +append PNG24:'" + made + "' && echo made")
                   .find("made") == std::string::npos);
  // The capitals and the space in this name are there for the conversion to clean; the material
  // file below refers to it by the same spelling.
  fx.writeAppFile("models/Red Blue.png", readText(made));
  fx.writeAppFile("models/quad.mtl", "newmtl Paint\nKd 1 1 1\nKa 1 1 1\nmap_Kd Red Blue.png\n");
  // The texture coordinate u is 0 at x = -1 and 1 at x = 1, so the red texel falls on the left
  // half and the blue one on the right.
  fx.writeAppFile("models/quad.obj",
                  "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                  "usemtl Paint\nf 1/1 2/2 3/3 4/4\n");
  // OGRE's image codec frees with the other form of delete.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended to the inherited options, which keeps whatever else the caller has set for the
  // sanitizer.
  fx.setEnvironment("ASAN_OPTIONS", std::string(asan ? asan : "") + ":alloc_dealloc_mismatch=0");
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(texturedMaster()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"load = 1\n", "textured written\n", "converted = ", "out/quad/quad.scene\n", "done\n"}))
      << log;
  // Texel centres lie a quarter of the quad's side from its middle.
  const double half = 1.0 / (5 * std::tan(M_PI / 8)) * 120;
  // With half about 57.94, the texel centres come to x = 131 and x = 189. There the filtering
  // takes its colour almost wholly from one texel, while near the middle red and blue blend.
  const int left = static_cast<int>(std::lround(160 - half / 2)), right = static_cast<int>(std::lround(160 + half / 2));
  const std::string shot = qv7FoundFile(fx.root(), "textured.png");
  ASSERT_FALSE(shot.empty()) << log;
  // The sample starts two pixels before the texel centre, at x = 129, so a width of 5 is centred
  // on it; y = 118 does the same around 120. The tolerance of 12 leaves room for filtering and
  // lighting.
  qv7ExpectNear(qv7MeanColour(shot, left - 2, 118, 5), {255, 0, 0}, 12, "left half");
  qv7ExpectNear(qv7MeanColour(shot, right - 2, 118, 5), {0, 0, 255}, 12, "right half");
  // The conversion's script names the cleaned texture it placed.
  const std::string script = qv7FoundFile(fx.root(), "quad.material");
  ASSERT_FALSE(script.empty()) << log;
  const std::string text = readText(script);
  // The material's name joins the model's stem, the cleaned name "paint" from "Paint", and a 0.
  EXPECT_EQ(text.rfind("material \"quad_paint0\"\n{\n", 0), 0u) << text;
  EXPECT_NE(text.find("\t\t\t\ttexture out/quad/textures/red_blue.png\n"), std::string::npos) << text;
  const std::string placed = qv7FoundFile(fx.root(), "red_blue.png");
  ASSERT_FALSE(placed.empty()) << log;
  // The texture is copied byte for byte under its cleaned name, not encoded again.
  EXPECT_EQ(readText(placed), readText(made));
}

namespace {

// Two frames at 0.5 s of the skinned quad's joints: the base moves 2
// along x, the tip turns.
const char* const kJointsBvh =
    "HIERARCHY\nROOT Base\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT Tip\n  {\n    OFFSET 0 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    End Site\n    {\n      OFFSET 0 1 0\n    }\n  }\n}\n"
    "MOTION\nFrames: 2\nFrame Time: 0.5\n0 0 0 0 0 0 0 0 0\n2 0 0 0 0 0 90 0 0\n";

// The skinned quad loaded under a holder: its entity's objects, its
// animation played through the natives to the key at 1 s and held there
// for the shot; then a conversion merging the directory's BVH file.
std::string skinnedMaster()
{
  // main logs the entity, its skeleton, two bones and each animation before it registers onPost.
  // entity picks the first child whose type is 1, and anims leaves the last animation it visits in
  // the global a, which onPost then drives. Frame 1 pauses the animation and sets it to 1 s; the
  // shot waits until frame 5, so frames have been drawn with the new pose. The time is logged just
  // before the shot to show that the pause held.
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof h = QV7_OBJECT;;\n"
             "typeof e = QV7_OBJECT;; typeof a = QV7_ANIM;;\n"
             "var frames = 0;;\n" QV7_MASTER_HELPERS
             "fun f(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else ftoa x;;\n"
             "fun named(label, o) = t label if o == nil then nil else QV7ObjectGetName o;;\n"
             "fun entity(l) = if l == nil then nil else let l -> [x r] in\n"
             "  if x != nil && (QV7ObjectGetType x) == 1 then x else entity r;;\n"
             "fun anims(l) = if l == nil then 0 else let l -> [x r] in (\n"
             "  t \"animation\" QV7AnimationGetName x;\n"
             "  i \"type\" QV7AnimationGetType x;\n"
             "  i \"loop\" QV7AnimationGetLoop x;\n"
             "  i \"enable\" QV7AnimationGetEnable x;\n"
             "  i \"tracks\" QV7AnimationNumOfAnimationTrack x;\n"
             "  f \"length\" QV7AnimationGetLength x;\n"
             "  set a = x;\n"
             "  anims r);;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 1 then (\n"
             "    i \"paused\" QV7AnimationSetPause a 1;\n"
             "    i \"at key\" QV7AnimationSetTimePosition a 1.0;\n"
             "    0)\n"
             "  else if frames == 5 then (\n"
             "    f \"time\" QV7AnimationGetTimePosition a;\n"
             "    shot \"bent\";\n"
             "    t \"converted\" _PtoS QV7SceneConvertFile _checkpack \"models/skinned.gltf\" \"out\" 4096;\n"
             "    _fooS \"done\";\n"
             "    _closemachine; 0)\n"
             "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"import\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "    set s = QV7SceneCreate _channel \"main\";\n"
             "    QV7SceneSetAmbientLight s 16777215;\n"
             "    let QV7CameraCreate s \"cam\" -> cam in (\n"
             "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
             "      QV7CameraSetFOVy cam 0.7853982;\n"
             "      let QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5 -> v in\n"
             "      QV7ViewportSetBackgroundColor v ") +
         std::to_string(kBackground) +
         ");\n"
         "    set h = QV7SceneNodeCreate s \"holder\";\n"
         "    i \"load\" QV7SceneLoadFile s nil _checkpack \"models/skinned.gltf\" h 0;\n"
         "    set e = entity QV7ObjectGetChildren h;\n"
         "    named \"entity\" e;\n"
         "    t \"skeleton\" _PtoS QV7EntityGetSkeleton e;\n"
         "    i \"has skeleton\" QV7ObjectHasSkeleton e;\n"
         "    let QV7ObjectGetName e -> en in if en == nil then 0 else (\n"
         "      named \"base\" QV7SceneGetNode s strcat en \".base\";\n"
         "      named \"tip\" QV7SceneGetNode s strcat en \".tip\";\n"
         "      0);\n"
         "    anims QV7ObjectGetAnimations e;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// Pixels that differ by more than 2 % from green with a polygon of the
// colour found at the picture's centre; corners in pixel coordinates.
int differingFromPolygon(const std::string& file, const std::vector<std::pair<double, double>>& corners)
{
  // Pixel (160, 120) must lie inside the polygon for this colour to be the quad's. The bent quad
  // spans x from -0.5 to 1.5 at the height of the middle, so it does.
  const std::string centre = qv7Tool("convert '" + file + "' -format '%[pixel:p{160,120}]' info:");
  std::string points;
  // The corners are measured from the picture's edge, where the first pixel's centre is at 0.5,
  // while the drawing counts that centre as 0. Hence the picture's middle, 160, is drawn at 159.5.
  for (const auto& [x, y] : corners) points += " " + std::to_string(x - 0.5) + "," + std::to_string(y - 0.5);
  const std::string ref = file + ".poly.png";
  qv7Tool("convert -size 320x240 xc:'rgb(0,255,0)' -fill '" + centre + "' -draw 'polygon" + points + "' '" + ref +
          "'");
  return std::atoi(qv7Tool("compare -metric AE -fuzz 2% '" + file + "' '" + ref + "' null:").c_str());
}

}  // namespace

// Follows one skinned model through loading, playing and conversion. The log tells which objects
// the natives give, the shot shows the pose, and the written skeleton shows which animations were
// merged.
TEST(Qv7ImportProcess, ASkinnedModelLoadsWithItsSkeletonPlaysToAKeyAndConvertsWithTheDirectorysAnimation)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  fx.writeAppFile("models/skinned.gltf", skinnedQuadGltf());
  // Lies beside the model because the conversion takes the animations of the model's directory.
  fx.writeAppFile("models/walk.bvh", kJointsBvh);
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(skinnedMaster()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  const std::vector<std::string> entity = qv7LinesFrom(log, "entity = ");
  ASSERT_EQ(entity.size(), 1u) << log;
  // "entity = " is 9 characters long, so this leaves the bare name, from which the bones' names
  // are built below.
  const std::string name = entity[0].substr(9);
  const std::vector<std::string> skeleton = qv7LinesFrom(log, "skeleton = ");
  ASSERT_EQ(skeleton.size(), 1u) << log;
  EXPECT_NE(skeleton[0], "skeleton = nil") << log;
  // One skeletal animation of 2 s with a track for the tip, looping and
  // enabled; set to its key at 1 s and paused there.
  EXPECT_TRUE(inOrder(log, {"load = 1\n", "has skeleton = 1\n", "base = " + name + ".base\n",
                            "tip = " + name + ".tip\n", "animation = bend", "type = 2\n", "loop = 1\n",
                            "enable = 1\n", "tracks = 1\n", "length = 2.0", "paused = 1\n", "at key = 1\n",
                            "time = 1.0", "bent written\n", "converted = ", "out/skinned/skinned.scene\n", "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  // With a second animation, the global a in the script would hold the last one visited, and the
  // pose checked below might belong to another.
  EXPECT_EQ(qv7LinesFrom(log, "animation = ").size(), 1u) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  // At 1 s the tip stands at (1, 1, 0): the quad's corners (-1, -1),
  // (1, -1), (2, 1), (0, 1), seen by the camera 5 away with a vertical
  // field of 45 degrees. The quad unbent differs by the shear's area.
  const double k = 120 / (5 * std::tan(M_PI / 8));
  // Maps a point of the quad's plane to the picture, with y turned over because rows count
  // downwards. With k about 57.94, (2, 1) lands near (275.9, 62.1).
  auto at = [k](double x, double y) { return std::pair<double, double>{160 + k * x, 120 - k * y}; };
  const std::string shot = qv7FoundFile(fx.root(), "bent.png");
  ASSERT_FALSE(shot.empty()) << log;
  // The bent outline has two sides of length 2 and two slanted ones of sqrt(1 + 4), about 8.47
  // units or 491 pixels in all. This allows one wrong pixel for each pixel of outline.
  const double perimeter = k * (2 + 2 + 2 * std::sqrt(5.0));
  // The matching check: the shot must be the bent quad, within the error along its outline.
  EXPECT_LE(differingFromPolygon(shot, {at(-1, -1), at(1, -1), at(2, 1), at(0, 1)}), perimeter);
  // The opposite check: the shot must not fit the unbent quad. The shear adds a triangle of area 1
  // on the right and removes one of area 1 on the left, so about 2 * k * k pixels should differ.
  // Asking for half of that, about 3357, leaves room for edges.
  EXPECT_GE(differingFromPolygon(shot, {at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)}), k * k);

  // The written skeleton holds the model's animation and the BVH file's.
  std::string written;
  // The search goes by extension, so the skeleton's name and directory are left open.
  for (const auto& e : std::filesystem::recursive_directory_iterator(fx.root()))
    if (e.path().extension() == ".skeleton") written = e.path().string();
  ASSERT_FALSE(written.empty()) << log;
  // The binary skeleton is turned into XML so that its animations can be read by name. The echoed
  // word appears only if the converter succeeded.
  ASSERT_NE(qv7Tool("OgreXMLConverter -q '" + written + "' '" + written + ".xml' && echo converted").find("converted"),
            std::string::npos);
  tinyxml2::XMLDocument xml;
  ASSERT_EQ(xml.LoadFile((written + ".xml").c_str()), tinyxml2::XML_SUCCESS);
  std::vector<std::string> names;
  std::vector<float> lengths;
  // Walks the animation elements in file order; names and lengths are filled together, so one
  // index serves both.
  for (const tinyxml2::XMLElement* a =
           xml.FirstChildElement("skeleton")->FirstChildElement("animations")->FirstChildElement("animation");
       a; a = a->NextSiblingElement("animation")) {
    names.push_back(a->Attribute("name"));
    lengths.push_back(a->FloatAttribute("length"));
  }
  // Must be fatal, because the checks below read index 0 and 1 of both vectors.
  ASSERT_EQ(names.size(), 2u) << log;
  EXPECT_EQ(names[0].rfind("bend", 0), 0u) << names[0];
  EXPECT_FLOAT_EQ(lengths[0], 2.0f);
  // The merged animation comes after the model's own and takes its name from the stem of walk.bvh.
  EXPECT_EQ(names[1].rfind("walk-", 0), 0u) << names[1];
  // Two frames 0.5 s apart span one interval, (2 - 1) * 0.5, so the length is 0.5 and not 1.
  EXPECT_FLOAT_EQ(lengths[1], 0.5f);
}
