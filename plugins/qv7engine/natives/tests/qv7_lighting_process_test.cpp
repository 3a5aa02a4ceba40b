// Lights and shadow settings in a real kivo on Xvfb: a master with a 201 by
// 201 buffer looks straight down through an orthographic camera on a 20 by
// 20 plane of 20 segments a side, whose vertices fall on the pixel centres
// 10 i, and lights it with a directional, a point, a spot and a rectangle
// light made and set by the light natives; it reads and sets the scene's
// shadow settings through the lighting natives. The test reads the
// pictures with ImageMagick against the lighting equation worked out here
// and the logged values against the settings' rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

using Rgb = Qv7Rgb;

// An engine colour as a script literal, a negative one in parentheses.
std::string colour(const Rgb& c) { return "(" + std::to_string(qv7EngineColour(c)) + ")"; }

// Builds the whole master script. Its main makes the scene and viewport, runs lightChecks and
// shadowChecks once, makes the sun and hands the rest to onPost, which works as a timetable.
// Callbacks 3, 5, 7, 9, 11 and 13 first take a picture and then change the lighting, so a picture
// shows what was set two callbacks before, with one frame drawn in between: power 0.5 is set at 3
// and photographed as "half" at 5. A shot moved after the change in its branch, or a new step on
// an even count, breaks that pairing. Callback 13 closes the machine, which ends the run.
std::string master()
{
  // The 201 pixels span 20.1 units, not 20, so a pixel is 0.1 unit wide and pixel 0 is centred on
  // -10, the plane's edge: vertex 12 lies at x = 2, which is pixel 120. The probe is destroyed
  // before the sun exists, so it adds no light to the pictures, and black specular colours on the
  // other lights leave only the diffuse term to work out. The order inside the checks matters too:
  // the type is set to 3 before 7 is tried, so that "after bad" can show it was kept, and the
  // light is hidden before the nil that shows it again.
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof plane = QV7_OBJECT;;\n"
         "typeof v = QV7_VIEWPORT;; typeof sun = QV7_OBJECT;; typeof lamp = QV7_OBJECT;; typeof spot = QV7_OBJECT;;\n"
         "var frames = 0;;\n"
         QV7_MASTER_HELPERS
         "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
         "fun n(label, x) = _fooS strcat label strcat \": \" f x;;\n"
         "fun row4(label, r) = if r == nil then _fooS strcat label \": nil\" else let r -> [a c d e] in\n"
         "  _fooS strcat label strcat \": \" strcat (f a) strcat \" \" strcat (f c) strcat \" \" strcat (f d)\n"
         "    strcat \" \" f e;;\n"
         "fun row2(label, r) = if r == nil then _fooS strcat label \": nil\" else let r -> [a c] in\n"
         "  _fooS strcat label strcat \": \" strcat (f a) strcat \" \" f c;;\n"
         // Straight down, in the light's own turn.
         "fun down(l) = QV7ObjectSetOrientation l [0.70710677 0.0 0.0 0.70710677];;\n"
         "fun lightChecks() =\n"
         "  let QV7LightCreate s \"probe\" -> p in (\n"
         "    i \"type\" QV7LightGetType p;\n"
         "    row4 \"attenuation\" QV7LightGetAttenuation p;\n"
         "    i \"visible\" QV7LightGetVisible p;\n"
         "    i \"volumetric\" QV7LightGetVolumetric p;\n"
         "    n \"shadow far\" QV7LightGetShadowFarDistance p;\n"
         "    i \"auto\" QV7LightSetAttenuationAuto p 10.0;\n"
         "    row4 \"auto 10\" QV7LightGetAttenuation p;\n"
         "    i \"four\" QV7LightSetAttenuation p [100.0 nil nil nil];\n"
         "    row4 \"four nil\" QV7LightGetAttenuation p;\n"
         "    i \"power\" QV7LightSetPowerScale p 0.0;\n"
         "    n \"power 0\" QV7LightGetPowerScale p;\n"
         "    i \"spot range one nil\" QV7LightSetSpotRange p [0.2 nil 1.0];\n"
         "    i \"spot range\" QV7LightSetSpotRange p [0.2 0.4 2.0];\n"
         "    n \"inner\" QV7LightGetSpotInnerAngle p;\n"
         "    n \"outer\" QV7LightGetSpotOuterAngle p;\n"
         "    n \"falloff\" QV7LightGetSpotFallOff p;\n"
         "    i \"size\" QV7LightSetSourceSize p [2.0 0.5];\n"
         "    row2 \"source size\" QV7LightGetSourceSize p;\n"
         "    i \"rect\" QV7LightSetType p QV7_RECT_LIGHT;\n"
         "    i \"rect type\" QV7LightGetType p;\n"
         "    i \"bad type\" QV7LightSetType p 7;\n"
         "    i \"after bad\" QV7LightGetType p;\n"
         "    i \"nil type\" QV7LightSetType p nil;\n"
         "    i \"nil light type\" QV7LightGetType nil;\n"
         "    i \"nil light visible\" QV7LightSetVisible nil 1;\n"
         "    i \"hide\" QV7LightSetVisible p 0;\n"
         "    i \"show nil\" QV7LightSetVisible p nil;\n"
         "    i \"shown\" QV7LightGetVisible p;\n"
         "    i \"volumetric on\" QV7LightSetVolumetric p nil;\n"
         "    i \"volumetric now\" QV7LightGetVolumetric p;\n"
         "    i \"own far\" QV7LightSetShadowFarDistance p 30.0;\n"
         "    n \"far\" QV7LightGetShadowFarDistance p;\n"
         "    i \"specular\" QV7LightSetSpecularColor p 0;\n"
         "    i \"diffuse\" QV7LightSetDiffuseColor p " + colour({255, 0, 0}) + ";\n"
         "    i \"diffuse back\" QV7LightGetDiffuseColor p;\n"
         "    i \"specular back\" QV7LightGetSpecularColor p;\n"
         "    i \"falloff set\" QV7LightSetSpotFallOff p 1.0;\n"
         "    i \"inner set\" QV7LightSetSpotInnerAngle p 0.1;\n"
         "    i \"outer set\" QV7LightSetSpotOuterAngle p 0.3;\n"
         "    yes (QV7LightCreate s \"probe\") == nil \"taken name refused\";\n"
         "    yes (QV7LightGetType cam) == nil \"a camera is no light\";\n"
         "    QV7ObjectDestroy p;\n"
         "    yes (QV7LightGetType p) == nil \"a destroyed light gives nil\";\n"
         "    0);;\n"
         "fun shadowChecks() = (\n"
         "  i \"preset\" QV7SceneGetShadowPreset s;\n"
         "  i \"lighting technique\" QV7SceneGetShadowLightingTechnique s;\n"
         "  i \"quality\" QV7SceneGetShadowQuality s;\n"
         "  i \"texture size\" QV7SceneGetShadowTextureSize s;\n"
         "  n \"fade start\" QV7SceneGetShadowTextureFadeStart s;\n"
         "  n \"fade end\" QV7SceneGetShadowTextureFadeEnd s;\n"
         "  n \"far distance\" QV7SceneGetShadowFarDistance s;\n"
         "  n \"extrusion\" QV7SceneGetShadowDirectionalLightExtrusionDistance s;\n"
         "  i \"stencil preset\" QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_STENCIL;\n"
         "  i \"after stencil\" QV7SceneGetShadowPreset s;\n"
         "  i \"lispsm preset\" QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_LISPSM;\n"
         "  i \"lispsm now\" QV7SceneGetShadowPreset s;\n"
         "  i \"deferred preset\" QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_DEFERRED;\n"
         "  i \"technique 18\" QV7SceneSetShadowTechnique s QV7_SHADOWTYPE_STENCIL_MODULATIVE;\n"
         "  i \"technique now\" QV7SceneGetShadowTechnique s;\n"
         "  i \"technique 4\" QV7SceneSetShadowTechnique s QV7_SHADOWDETAILTYPE_INTEGRATED;\n"
         "  i \"technique 4 read\" QV7SceneGetShadowTechnique s;\n"
         "  i \"technique 0\" QV7SceneSetShadowTechnique s QV7_SHADOWTYPE_NONE;\n"
         "  i \"self shadow 2\" QV7SceneSetSelfShadowTexture s 2;\n"
         "  i \"self shadow\" QV7SceneGetSelfShadowTexture s;\n"
         "  i \"extrusion nil\" QV7SceneSetShadowDirectionalLightExtrusionDistance s nil;\n"
         "  n \"extrusion now\" QV7SceneGetShadowDirectionalLightExtrusionDistance s;\n"
         "  i \"caster unknown\" QV7SceneSetShadowCaster s \"no such material\";\n"
         "  t \"caster\" QV7SceneGetShadowCaster s;\n"
         "  i \"receiver\" QV7SceneSetShadowReceiver s \"BaseWhite\";\n"
         "  t \"receiver name\" QV7SceneGetShadowReceiver s;\n"
         "  i \"focused\" QV7SceneSetFocusedShadowCamera s;\n"
         "  i \"camera setup\" QV7SceneGetShadowCameraSetup s;\n"
         "  i \"lispsm camera\" QV7SceneSetLISPSMShadowCamera s;\n"
         "  i \"plane camera\" QV7SceneSetPlaneShadowCamera s [0.0 1.0 0.0] 0.0;\n"
         "  i \"default camera\" QV7SceneSetDefaultShadowCamera s;\n"
         "  i \"count 0\" QV7SceneSetShadowTextureCount s 0;\n"
         "  i \"count 2\" QV7SceneSetShadowTextureCount s 2;\n"
         "  i \"count\" QV7SceneGetShadowTextureCount s;\n"
         "  i \"size 65536\" QV7SceneSetShadowTextureSize s 65536;\n"
         "  i \"size 512\" QV7SceneSetShadowTextureSize s 512;\n"
         "  i \"quality 0\" QV7SceneSetShadowQuality s 0;\n"
         "  i \"quality 1024\" QV7SceneSetShadowQuality s QV7_SHADOWS_QUALITY_HIGH;\n"
         "  i \"quality now\" QV7SceneGetShadowQuality s;\n"
         "  i \"far set\" QV7SceneSetShadowFarDistance s 40.0;\n"
         "  n \"far now\" QV7SceneGetShadowFarDistance s;\n"
         "  i \"fades\" QV7SceneSetShadowTextureFadeStart s 0.5;\n"
         "  i \"fade end set\" QV7SceneSetShadowTextureFadeEnd s 0.8;\n"
         "  i \"offset\" QV7SceneSetShadowDirLightTextureOffset s 0.75;\n"
         "  n \"offset now\" QV7SceneGetShadowDirLightTextureOffset s;\n"
         "  i \"colour\" QV7SceneSetShadowColor s " + colour({64, 64, 64}) + ";\n"
         "  i \"colour back\" QV7SceneGetShadowColor s;\n"
         "  i \"additive\" QV7SceneSetShadowLightingTechnique s QV7_ADDITIVE_SHADOWS_PRESET_TECHNIQUE;\n"
         "  i \"technique read\" QV7SceneGetShadowLightingTechnique s;\n"
         "  i \"nil scene\" QV7SceneGetShadowPreset nil;\n"
         "  0);;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (shot \"sun\"; QV7LightSetPowerScale sun 0.5; 0)\n"
         "  else if frames == 5 then (\n"
         "    shot \"half\"; QV7LightSetVisible sun 0; 0)\n"
         "  else if frames == 7 then (\n"
         "    shot \"ambient\";\n"
         "    set lamp = QV7LightCreate s \"lamp\";\n"
         "    QV7LightSetSpecularColor lamp " + colour({0, 0, 0}) + ";\n"
         "    QV7ObjectSetPosition lamp [0.0 2.0 0.0];\n"
         "    i \"lamp range\" QV7LightSetAttenuationAuto lamp 10.0; 0)\n"
         "  else if frames == 9 then (\n"
         "    shot \"lamp\"; QV7LightSetVisible lamp 0;\n"
         "    set spot = QV7LightCreate s \"spot\";\n"
         "    QV7LightSetSpecularColor spot " + colour({0, 0, 0}) + ";\n"
         "    i \"spot type\" QV7LightSetType spot QV7_SPOT_LIGHT;\n"
         "    down spot; QV7ObjectSetPosition spot [0.0 4.0 0.0];\n"
         "    QV7LightSetAttenuationAuto spot 100.0;\n"
         "    i \"cone\" QV7LightSetSpotRange spot [0.87266463 1.0471976 1.0]; 0)\n"
         "  else if frames == 11 then (shot \"spot\"; i \"rectangle\" QV7LightSetType spot QV7_RECT_LIGHT; 0)\n"
         "  else if frames == 13 then (shot \"rect\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 201 201 nil \"lights\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 201 201;\n"
         "    QV7BufferEnableAdvancedRayCast b 0;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    set plane = QV7PlaneCreate s nil \"ground\" [20.0 20.0] [20 20] [1.0 1.0];\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    QV7CameraSetProjectionType cam 4;\n"
         "    QV7CameraSetOrthoWindow cam 20.1 20.1;\n"
         "    QV7ObjectSetPosition cam [0.0 10.0 0.0];\n"
         "    QV7ObjectSetOrientation cam [(-.0.70710677) 0.0 0.0 0.70710677];\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    lightChecks; shadowChecks;\n"
         "    set sun = QV7LightCreate s \"sun\";\n"
         "    i \"sun type\" QV7LightSetType sun QV7_DIRECTIONAL_LIGHT;\n"
         "    QV7LightSetSpecularColor sun " + colour({0, 0, 0}) + ";\n"
         "    i \"sun colour\" QV7LightSetDiffuseColor sun " + colour({204, 102, 51}) + ";\n"
         "    down sun;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// Vertex (i, j) of the plane is pixel (10 i, 10 j).
[[maybe_unused]] Rgb vertex(const std::string& picture, int i, int j) { return qv7MeanColour(picture, 10 * i, 10 * j, 1); }

}  // namespace

// Runs the script to its end once and then judges what it left behind: first the log, with ordered
// line lists for integers and text and separate tolerant comparisons for floats, then the pictures
// against shades computed here. The labels and picture names are shared with the script by
// spelling alone, so renaming one there means renaming it here. Most checks are EXPECTs that print
// the log, so one run reports several mismatches.
TEST(Qv7LightingProcess, ScriptsLightThePlaneAndSetTheScenesShadows)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  const std::string documents = fx.root() + "/home/Documents";
  // The pictures are looked up under this directory after the run, so it is made before the
  // process starts. A directory that already exists is left as it is.
  std::filesystem::create_directories(documents);
  // A fatal assertion inside a helper returns only from that helper. The wrapper ends this test as
  // well, so the checks below do not report a run that never finished.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;
  // The newline in the pattern ties it to the start of a line. The refusal the script provokes on
  // purpose, "light type 7 is not 0 to 3", has its "not" in mid-line and so does not match.
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;

  // The light natives.
  EXPECT_TRUE(inOrder(log, {"type = 0\n", "visible = 1\n", "volumetric = 0\n", "auto = 1\n", "four = 1\n",
                            "power = 1\n", "spot range one nil = nil\n", "spot range = 1\n", "size = 1\n",
                            "rect = 1\n", "rect type = 3\n", "QV7LightSetType: light type 7 is not 0 to 3\n",
                            "bad type = nil\n", "after bad = 3\n", "l==NIL\n", "nil type = nil\n", "l==NIL\n",
                            "nil light type = nil\n", "nil light visible = 0\n", "hide = 1\n", "show nil = 1\n",
                            "shown = 1\n", "volumetric on = 1\n", "volumetric now = 1\n", "own far = 1\n",
                            "An exception has occurred : ", "taken name refused\n", "a camera is no light\n",
                            "a destroyed light gives nil\n"}))
      << log;
  // Floats are logged to six digits.
  qv7ExpectLoggedNear(log, "attenuation", {1000, 1, 0.00045, 0.0000075}, 1e-6);
  // Read before the probe is given a distance of its own. It is the same 20 that the scene reports
  // as "far distance" further down.
  qv7ExpectLoggedNear(log, "shadow far", {20});
  // The automatic rule for range r is (r, 1, 0.45 / r, 7.5 / r²), so r = 10 gives 0.45 / 10 =
  // 0.045 and 7.5 / 100 = 0.075.
  qv7ExpectLoggedNear(log, "auto 10", {10, 1, 0.045, 0.075});
  // Nil elements are taken as 0 here and replace the automatic factors set just before. The spot
  // range behaves differently: one nil element there refuses the whole tuple.
  qv7ExpectLoggedNear(log, "four nil", {100, 0, 0, 0});
  // The setter accepts 0 but the light holds at least 0.01.
  qv7ExpectLoggedNear(log, "power 0", {0.01});
  // These three come from the complete tuple [0.2 0.4 2.0]. They are logged before the script sets
  // the falloff, inner and outer angles one by one to 1.0, 0.1 and 0.3, so those later values must
  // not appear here.
  qv7ExpectLoggedNear(log, "inner", {0.2});
  qv7ExpectLoggedNear(log, "outer", {0.4});
  qv7ExpectLoggedNear(log, "falloff", {2});
  qv7ExpectLoggedNear(log, "source size", {2, 0.5});
  qv7ExpectLoggedNear(log, "far", {30});
  // The integer is compared whole, so a single bit changed between setter and getter fails, not
  // only a visible change of colour.
  EXPECT_NE(log.find("diffuse back = " + std::to_string(qv7EngineColour({255, 0, 0})) + "\n"), std::string::npos);

  // The lighting natives.
  EXPECT_TRUE(inOrder(log, {"preset = 0\n", "lighting technique = 2\n", "quality = 768\n", "texture size = 768\n",
                            "stencil preset = 1\n", "after stencil = 0\n", "lispsm preset = 1\n", "lispsm now = 2\n",
                            "deferred preset = 1\n", "technique 18 = 1\n", "technique now = 0\n",
                            "technique 4 = 1\n", "technique 4 read = nil\n", "technique 0 = 1\n",
                            "self shadow 2 = 1\n", "self shadow = 0\n", "extrusion nil = 1\n",
                            "caster unknown = nil\n", "caster = nil\n", "receiver = 1\n",
                            "receiver name = BaseWhite\n", "focused = 1\n", "camera setup = 0\n",
                            "lispsm camera = 1\n", "plane camera = 1\n", "default camera = 1\n", "count 0 = nil\n",
                            "count 2 = 1\n", "count = 2\n", "size 65536 = nil\n", "size 512 = 1\n",
                            "quality 0 = nil\n", "quality 1024 = 1\n", "quality now = 1024\n", "far set = 1\n",
                            "additive = 1\n", "technique read = 1\n", "nil scene = nil\n"}))
      << log;
  // The fades, the far distance and the first extrusion are read before any shadow setter has run,
  // so they are the values a new scene starts with.
  qv7ExpectLoggedNear(log, "fade start", {0.7});
  qv7ExpectLoggedNear(log, "fade end", {0.9});
  qv7ExpectLoggedNear(log, "far distance", {20});
  qv7ExpectLoggedNear(log, "extrusion", {50});
  // A nil extrusion is accepted, and the reading after it is 70, not the 50 the scene started
  // with.
  qv7ExpectLoggedNear(log, "extrusion now", {70});
  qv7ExpectLoggedNear(log, "far now", {40});
  qv7ExpectLoggedNear(log, "offset now", {0.75});
  EXPECT_NE(log.find("colour back = " + std::to_string(qv7EngineColour({64, 64, 64})) + "\n"), std::string::npos);

  // The order proves the timetable of onPost: each picture is written before the next light is set
  // up, for instance "ambient written" before "lamp range". The cleanup line comes last and shows
  // that the engine was shut down after the final picture, not cut off.
  EXPECT_TRUE(inOrder(log, {"sun type = 1\n", "sun colour = 1\n", "sun written\n", "half written\n",
                            "ambient written\n", "lamp range = 1\n", "lamp written\n", "spot type = 1\n", "cone = 1\n",
                            "spot written\n", "rectangle = 1\n", "rect written\n", "QV7Root cleanup : Done\n"}))
      << log;

#if !defined(__arm__)
  const std::string sun = qv7FoundFile(documents, "sun.png"), half = qv7FoundFile(documents, "half.png"),
                    ambient = qv7FoundFile(documents, "ambient.png"), lamp = qv7FoundFile(documents, "lamp.png");
  // An empty string means the file was not found; stopping here keeps the colour reader from being
  // given no picture.
  ASSERT_NE(sun, "");
  ASSERT_NE(lamp, "");
  // Takes vertices 2, 10 and 18 each way, pixels 20, 100 and 180: the centre and points well
  // inside the edges. A directional light has no position, so all nine must show the same colour.
  for (int i = 2; i <= 18; i += 8)
    for (int j = 2; j <= 18; j += 8) {
      const std::string at = std::to_string(i) + "," + std::to_string(j);
      // The light falls straight down on a level plane, so N.L is 1 and the diffuse colour arrives
      // unchanged.
      qv7ExpectNear(vertex(sun, i, j), {204, 102, 51}, 2, "sun " + at);
      // Half power halves each channel: 204 to 102, 102 to 51, and 51 to 25.5, rounded to 26.
      qv7ExpectNear(vertex(half, i, j), {102, 51, 26}, 2, "half " + at);
      // A scene has no ambient light at first: the light hidden, nothing.
      qv7ExpectNear(vertex(ambient, i, j), {0, 0, 0}, 2, "ambient " + at);
    }
  // Two units under a point light of range 10: 1 / (1 + 0.045 d + 0.075 d²)
  // times N.L = 2 / d.
  for (const auto& [i, j] : {std::pair{10, 10}, {11, 10}, {12, 12}}) {
    // The plane is centred on the origin, so vertex i lies at x = i - 10, and the 4 is the square
    // of the lamp's height of 2. At (10, 10) d is 2 and N.L is 1, giving 255 / 1.39, or 183. At
    // (12, 12) d is 3.46 and N.L 0.577, giving 72.
    const double x = i - 10.0, z = j - 10.0, d = std::sqrt(x * x + z * z + 4);
    const int v = static_cast<int>(std::lround(255 * (2 / d) / (1 + 0.045 * d + 0.075 * d * d)));
    // The script never sets the lamp's diffuse colour, and the three equal channels expect it to
    // be white.
    qv7ExpectNear(vertex(lamp, i, j), {v, v, v}, 2, "lamp " + std::to_string(i) + "," + std::to_string(j));
  }
  // The spot's cone of 60 degrees from four units up reaches 2.31 units:
  // lit inside, dark outside; the rectangle light is drawn the same.
  for (const char* name : {"spot.png", "rect.png"}) {
    // Both pictures come from one light whose type alone changes between them, so position, turn
    // and cone carry over and one table of points serves both.
    const std::string picture = qv7FoundFile(documents, name);
    ASSERT_NE(picture, "") << name;
    // The outer angle is the full cone, so its half, 30 degrees, gives a radius of 4 tan 30° =
    // 2.31. The inner 50 degrees reach 4 tan 25° = 1.87. Vertex (11, 11) is 1.41 from the centre
    // and fully lit; (12, 10), at 2, is in the fading band, hence a loose lower bound of 20 and no
    // exact shade. (12, 12), at 2.83, and (13, 10), at 3, are just outside.
    for (const auto& [i, j, lit] : {std::tuple{10, 10, true}, {11, 11, true}, {12, 10, true}, {13, 10, false},
                                    {12, 12, false}, {2, 2, false}})
      if (lit)
        EXPECT_GT(vertex(picture, i, j)[0], 20) << name << " " << i << "," << j;
      else
        EXPECT_LE(vertex(picture, i, j)[0], 2) << name << " " << i << "," << j;
  }
#endif
}
