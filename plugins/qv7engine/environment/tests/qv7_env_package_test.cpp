// "QV7Env.pkg" and the scene's ambient, fog and sky natives in process,
// reached from scripts on the engine loaded on Xvfb: the environment's
// rows, checks and refusals, and the renderer's skies with their copies
// of the script's material.
#include <OgreCamera.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/natives/qv7_env_natives.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/water/qv7_water.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

namespace {

// Runs one-line scripts against the natives and compares the answer's text, then often looks at
// the same state from C++. SetUp makes the main scene s, a camera and the viewport v, and names s
// as the subject, the object that o stands for in the sources unless a second argument names
// another global. The on helper yields the plain text and floats the text with float values. Calls
// in one test share one scene, so the rows of a table depend on their order. The log is emptied
// with seen before a step whose messages are counted.
class Qv7EnvPackageTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    // v, cam and got are script globals: the tests name v in their sources and the render
    // callbacks write to got. mkview answers 1 when the viewport exists.
    ASSERT_EQ(load("typeof v = QV7_VIEWPORT;; typeof cam = QV7_OBJECT;; typeof got = I;;\n"
                   "fun mkview() = set cam = QV7CameraCreate s \"cam\";\n"
                   "  set v = QV7ViewportCreate _channel _buf cam 0.0 0.0 1.0 1.0 5; v != nil;;",
                   "envview"),
              0);
    // Qualified, since the plain call used further down takes a native's name and its arguments.
    ScriptTest::call("mkview");
    ASSERT_EQ(result, "1");
    subject_ = "s";
    seen();
  }
  QV7::SEnvironment* env() { return s_->GetEnvironment(); }
  std::string floats(const std::string& source, const char* global = nullptr)
  {
    // Floats come out with six decimals, so the expected strings spell them in full. An answer
    // that mixes integers and floats is split by a let pattern, so each helper sees one kind.
    return qv7Describe(eval(source, global));
  }
  QV7::SScene* s_ = nullptr;
};

}  // namespace

TEST_F(Qv7EnvPackageTest, TheRowsComeInTheirOrderWithTheTenConstants)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // Other packages may have rows before this one, so positions are counted from the package's
  // first row.
  auto first = std::find_if(rows.begin(), rows.end(),
                            [](const RegisteredRow& r) { return r.name == "QV7EnvironmentRegisterViewport"; });
  ASSERT_NE(first, rows.end());
  ASSERT_GE(rows.end() - first, QV7_ENV_ROWS);
  const std::vector<std::pair<int, const char*>> marks = {
      {0, "QV7EnvironmentRegisterViewport"}, {20, "QV7EnvironmentSetLatitude"}, {21, "QV7WaterGetEnable"},
      {30, "QV7MoonSetTexturePath"},         {45, "QV7WaterGetPosition"},       {70, "QV7WaterGetGeometryComplexity"},
      {71, "QV7SkyGetAnimationSpeed"},       {86, "QV7SkyAddLightning"}};
  for (const auto& [i, name] : marks) EXPECT_EQ(first[i].name, name) << i;
  // Row, name and value: eight water components and two sky ones. A constant is a row whose
  // signature is I.
  const std::vector<std::pair<int, std::pair<const char*, int>>> constants = {
      {33, {"QV7_WATER_COMPONENT_SUN", 1}},     {34, {"QV7_WATER_COMPONENT_FOAM", 2}},
      {35, {"QV7_WATER_COMPONENT_DEPTH", 3}},   {36, {"QV7_WATER_COMPONENT_SMOOTH", 4}},
      {37, {"QV7_WATER_COMPONENT_CAUSTICS", 5}}, {38, {"QV7_WATER_COMPONENT_UNDERWATER", 6}},
      {39, {"QV7_WATER_COMPONENT_UNDERWATER_REFLECTIONS", 7}}, {40, {"QV7_WATER_COMPONENT_GODRAYS", 8}},
      {43, {"QV7_SKY_COMPONENT_LAYERER_CLOUD", 1}}, {44, {"QV7_SKY_COMPONENT_VOLUMETRIC_CLOUD", 2}}};
  // Counts over the whole package, so an eleventh constant outside the list above fails too.
  int seenConstants = 0;
  for (int i = 0; i < QV7_ENV_ROWS; i++)
    if (first[i].signature == "I") seenConstants++;
  EXPECT_EQ(seenConstants, 10);
  for (const auto& [i, c] : constants) {
    EXPECT_EQ(first[i].name, c.first) << i;
    EXPECT_EQ(first[i].signature, "I") << i;
    EXPECT_EQ(on(c.first), std::to_string(c.second)) << c.first;
  }
}

// The list is nil both before the first registration and after the last removal; a repeated
// registration, a repeated removal and a nil viewport are answered with nil.
TEST_F(Qv7EnvPackageTest, ViewportsRegisterOnceAndLeaveOnce)
{
  EXPECT_EQ(on("QV7EnvironmentGetRegisteredViewports o"), "nil");
  EXPECT_EQ(on("QV7EnvironmentRegisterViewport o v"), "1");
  EXPECT_EQ(on("QV7EnvironmentRegisterViewport o v"), "nil");
  EXPECT_EQ(on("let QV7EnvironmentGetRegisteredViewports o -> [x nil] in x == v"), "1");
  EXPECT_EQ(on("QV7EnvironmentUnregisterViewport o v"), "1");
  EXPECT_EQ(on("QV7EnvironmentUnregisterViewport o v"), "nil");
  EXPECT_EQ(on("QV7EnvironmentGetRegisteredViewports o"), "nil");
  EXPECT_EQ(on("QV7EnvironmentRegisterViewport o nil"), "nil");
  EXPECT_TRUE(seen().empty()) << "the refusals are silent";
}

TEST_F(Qv7EnvPackageTest, SettersAnswerOneAndTheEnvironmentKeepsItsRules)
{
  // Rows run in order, each getter reading what the rows before left. A switch is on for 1 and off
  // for another integer such as 2 or 3, while nil is refused. A nil date field keeps its value:
  // from the clock's start, 2000-01-01 12:00:00, a lone 2024 gives [2024 1 1 12 0 0]. A nil speed
  // factor counts as 0.
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"QV7EnvironmentGetEnable o", "0"},
      {"QV7EnvironmentSetEnable o 1", "1"},
      {"QV7EnvironmentGetEnable o", "1"},
      {"QV7EnvironmentSetEnable o 2", "1"},
      {"QV7EnvironmentGetEnable o", "0"},
      {"QV7EnvironmentSetEnable o nil", "nil"},
      {"QV7EnvironmentSetDateTime o 2024 nil nil nil nil nil", "1"},
      {"QV7EnvironmentGetDateTime o", "[2024 1 1 12 0 0]"},
      {"QV7EnvironmentSetDateTime o nil 6 20 20 51 7", "1"},
      {"QV7EnvironmentGetDateTime o", "[2024 6 20 20 51 7]"},
      {"QV7EnvironmentSetPaused o 1", "1"},
      {"QV7EnvironmentGetPaused o", "1"},
      {"QV7EnvironmentSetPaused o 3", "1"},
      {"QV7EnvironmentGetPaused o", "0"},
      {"QV7EnvironmentSetTimeSpeedFactor o nil", "1"},
      {"QV7EnvironmentGetTimeSpeedFactor o", "0"},
      {"QV7EnvironmentSetWindDirection o 3.0 nil", "nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(on(c.source), c.want) << c.source;
  // Setter and getter share one source, and the last expression is the answer. Humidity is held
  // within 0..100, and a wind of (3, 4) has length 5 and reads back as the unit vector (0.6, 0.8).
  const struct {
    const char* source;
    const char* want;
  } floatCases[] = {
      {"QV7EnvironmentSetHumidity o 150.0; QV7EnvironmentGetHumidity o", "100.000000"},
      {"QV7EnvironmentSetHumidity o (itof (0 - 3)); QV7EnvironmentGetHumidity o", "0.000000"},
      {"QV7EnvironmentSetWindDirection o 3.0 4.0; QV7EnvironmentGetWindDirection o", "[0.600000 0.800000]"},
      {"QV7EnvironmentSetWindSpeed o 2.5; QV7EnvironmentGetWindSpeed o", "2.500000"},
      {"QV7EnvironmentSetLongitude o 2.25; QV7EnvironmentGetLongitude o", "2.250000"},
      {"QV7EnvironmentSetLatitude o 48.5; QV7EnvironmentGetLatitude o", "48.500000"},
  };
  for (const auto& c : floatCases) EXPECT_EQ(floats(c.source), c.want) << c.source;
  EXPECT_EQ(env()->GetHumidity(), 0);
  EXPECT_EQ(env()->GetLatitude().valueDegrees(), 48.5f);
}

// At a factor of 3600 the clock moves 3600 times the real time between the
// first and the last frame's starts. Those starts are only known to lie
// between the stamps taken around each frame, and a frame under emulation
// can take seconds, so the bounds come from the stamps.
TEST_F(Qv7EnvPackageTest, TheClockFollowsTheFramesAtItsFactor)
{
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  // The day is counted in, so a run that passes midnight still gives a positive difference; at
  // 3600 that takes 16 real seconds from 08:00. The month is left out, so the start on the 10th
  // leaves room before it changes.
  const auto secondOfDay = [](const Qv7Value& t) {
    return ((OTOI(t[2].word) * 24 + OTOI(t[3].word)) * 60 + OTOI(t[4].word)) * 60 + OTOI(t[5].word);
  };
  EXPECT_EQ(on("QV7EnvironmentSetDateTime o 2024 6 10 8 0 0"), "1");
  EXPECT_EQ(on("QV7EnvironmentSetTimeSpeedFactor o 3600.0"), "1");
  const auto beforeFirst = Clock::now();
  frame();
  const auto afterFirst = Clock::now();
  // Read after the first frame, so whatever that frame added to the date set above belongs to the
  // start.
  const Qv7Value start = eval("QV7EnvironmentGetDateTime o");
  while (Clock::now() - afterFirst < std::chrono::seconds(2)) frame();
  const auto beforeLast = Clock::now();
  frame();
  const auto afterLast = Clock::now();
  const Qv7Value now = eval("QV7EnvironmentGetDateTime o");
  ASSERT_TRUE(start.isTuple && now.isTuple);
  const int moved = secondOfDay(now) - secondOfDay(start);
  // The renderer stamps frames in whole milliseconds (3.6 s here) and the
  // date-time truncates each reading's seconds.
  const double slack = 3.6 + 2;
  // The shortest possible span runs from the end of the first frame to the start of the last; the
  // longest, below, from the start of the first to the end of the last.
  EXPECT_GE(moved, 3600 * seconds(beforeLast - afterFirst) - slack);
  EXPECT_LE(moved, 3600 * seconds(afterLast - beforeFirst) + slack);
}

TEST_F(Qv7EnvPackageTest, GuardedNativesRefuseInARenderCallbackAndDeadScenesSayWhy)
{
  // The callback leaves 0 in got for a refusal and 1 otherwise. hook first puts 5 there, so a
  // callback that never ran is not mistaken for a refused one.
  ASSERT_EQ(load("fun pre(b, u) = set got = if (QV7EnvironmentSetEnable s 1) == nil then 0 else 1; 0;;\n"
                 "fun hook() = set got = 5; QV7CbBufferPreRender _buf @pre 0; 1;;",
                 "envpre"),
            0);
  ScriptTest::call("hook");
  seen();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(on("got"), "0");
  EXPECT_EQ(count(seen(), {2, "QV7EnvironmentSetEnable: Can not be called in a render callback\n"}), 1);
  EXPECT_FALSE(env()->GetEnable());
  // Takes the callback off again, or later frames would run it too.
  ASSERT_EQ(run("fun main() = QV7CbBufferPreRender _buf nil 0; 1;;"), "1");

  // Keeps the global after its scene is deleted, so the natives are handed a value with no scene
  // behind it.
  ASSERT_EQ(load("typeof dead = QV7_SCENE;;\n"
                 "fun mkdead() = set dead = QV7SceneCreate _channel \"doomed\"; QV7SceneDelete dead; 1;;",
                 "envdead"),
            0);
  ScriptTest::call("mkdead");
  seen();
  for (const char* call : {"QV7EnvironmentGetEnable o", "QV7EnvironmentSetHumidity o 1.0", "QV7EnvironmentGetDateTime o",
                           "QV7EnvironmentGetRegisteredViewports o"}) {
    EXPECT_TRUE(gaveNil(call, "dead")) << call;
    // The message starts with the native's own name, cut from the source up to the first space.
    const std::string name = std::string(call).substr(0, std::string(call).find(' '));
    EXPECT_EQ(count(seen(), {16, name + ": Scene instance is NULL\n"}), 1) << call;
  }
}

TEST_F(Qv7EnvPackageTest, AmbientAndFogReadBackAsSet)
{
  // 32766 is 255 * 128 + 126: blue 255 above an alpha of seven bits, 126. 32767 has alpha 127 and
  // reads back as 32766, so the lowest alpha bit is lost. Fog mode 0 reads back zeros for the
  // density, start and end passed with it, and a call with a nil density is refused whole, which
  // leaves mode 3 in place.
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"QV7SceneSetAmbientLight o 32766; QV7SceneGetAmbientLight o", "32766"},
      {"QV7SceneSetAmbientLight o 32767; QV7SceneGetAmbientLight o", "32766"},
      {"QV7SceneSetAmbientLight o nil", "nil"},
      {"QV7SceneSetFog o 0 32766 0.5 1.0 2.0", "1"},
      {"QV7SceneGetFogMode o", "0"},
      {"QV7SceneGetFogDensity o", "0"},
      {"QV7SceneGetFogStart o", "0"},
      {"QV7SceneGetFogEnd o", "0"},
      {"QV7SceneSetFog o 3 32766 0.5 1.0 2.0", "1"},
      {"QV7SceneSetFog o 2 32766 nil 5.0 6.0", "nil"},
      {"QV7SceneGetFogMode o", "3"},
      {"QV7SceneGetFogColor o", "32766"},
  };
  for (const auto& c : cases) EXPECT_EQ(on(c.source), c.want) << c.source;
  EXPECT_EQ(floats("QV7SceneGetFogEnd o"), "2.000000") << "the refused call left the fog";
  // The light stored last came from 32767 and already holds 126/127, so the bit goes on the way in
  // and not on the way out.
  EXPECT_EQ(s_->GetOgreScenePointer()->getAmbientLight(), Ogre::ColourValue(0, 0, 1, 126.0f / 127));
}

TEST_F(Qv7EnvPackageTest, SkiesUseOneCopyOfTheMaterialAndReportTheirParameters)
{
  ASSERT_EQ(load("typeof mat = QV7_MATERIAL;;\n"
                 "fun mkmat() = set mat = QV7MaterialCreate s \"sky\" nil; mat != nil;;",
                 "envmat"),
            0);
  ScriptTest::call("mkmat");
  ASSERT_EQ(result, "1");
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  const std::string copy = "main" + std::string("mSkyBoxMaterial_");
  EXPECT_EQ(on("QV7SceneGetSkyBoxParameters o"), "nil");
  // Set twice: the second call must not leave the first copy behind, which the count of one shows.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(on("QV7SceneSetSkyBox o mat 50.0 nil \"g\" 1 1"), "1") << i << ::testing::PrintToString(seen());
  int copies = 0;
  std::string copyName;
  for (const auto& [handle, resource] : materials.getResourceIterator())
    if (resource->getName().rfind(copy, 0) == 0) {
      copies++;
      copyName = resource->getName();
    }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(copyName.rfind("mainmSkyBoxMaterial_", 0), 0u);
  // Distance and orientation are floats and the two flags integers, so they are read apart. A nil
  // orientation reads back as the identity, written x, y, z, w.
  EXPECT_EQ(floats("let QV7SceneGetSkyBoxParameters o -> [_ d q e f] in [d q]"),
            "[50.000000 [0.000000 0.000000 0.000000 1.000000]]");
  EXPECT_EQ(on("let QV7SceneGetSkyBoxParameters o -> [_ _ _ e f] in [e f]"), "[1 1]");
  EXPECT_EQ(on("QV7SceneSetSkyBoxEnable o 0"), "1");
  EXPECT_EQ(on("let QV7SceneGetSkyBoxParameters o -> [_ _ _ e f] in e"), "1") << "the renderer's flag stays";
  // The orientation tuple [0 0 0 1] is the identity, as nil is.
  EXPECT_EQ(on("QV7SceneSetSkyBox o mat 50.0 [0.0 0.0 0.0 1.0] \"g\" 1 0"), "1") << ::testing::PrintToString(seen());
  EXPECT_EQ(s_->GetOgreScenePointer()->getSkyBoxNode()->getOrientation(), Ogre::Quaternion::IDENTITY);

  // Set with enable 0: the dome's switch answers 1, the box's nil.
  EXPECT_EQ(on("QV7SceneSetSkyDome o mat 40.0 nil 10.0 8.0 16 16 (0 - 1) \"g\" 0 1"), "1");
  EXPECT_EQ(on("QV7SceneSetSkyDomeEnable o 1"), "1");
  // The answer has its own order: the distance, given first as 40.0, comes after the 10.0 and the
  // 8.0.
  EXPECT_EQ(floats("let QV7SceneGetSkyDomeParameters o -> [_ c t d x y k q e f] in [c t d q]"),
            "[10.000000 8.000000 40.000000 [0.000000 0.000000 0.000000 1.000000]]");
  EXPECT_EQ(on("let QV7SceneGetSkyDomeParameters o -> [_ c t d x y k q e f] in [x y k e f]"), "[16 16 -1 0 1]");

  // A nil normal is the zero normal, with the given d.
  EXPECT_EQ(on("QV7SceneGetSkyPlaneParameters o"), "nil");
  EXPECT_EQ(on("QV7SceneSetSkyPlane o mat 7.0 nil 100.0 2.0 0.0 1 1 \"g\" 0 0"), "1");
  EXPECT_EQ(floats("let QV7SceneGetSkyPlaneParameters o -> [_ b sc t x y d n e f] in [d n]"),
            "[7.000000 [0.000000 0.000000 0.000000]]");

  // A box set but never shown: its switch answers nil, its orientation is
  // the one given.
  ASSERT_EQ(load("typeof other = QV7_SCENE;;\n"
                 "fun mkother() = set other = QV7SceneCreate _channel \"other\";\n"
                 "  QV7SceneSetSkyBox other mat 30.0 [0.0 1.0 0.0 0.0] \"g\" 0 0;;",
                 "envother"),
            0);
  ScriptTest::call("mkother");
  EXPECT_EQ(result, "1");
  EXPECT_EQ(on("QV7SceneSetSkyBoxEnable o 1", "other"), "nil");
  // (0, 1, 0, 0) is a half turn about Y, plainly not the identity, so a default orientation would
  // be noticed.
  EXPECT_EQ(floats("let QV7SceneGetSkyBoxParameters o -> [_ d q e f] in q", "other"),
            "[0.000000 1.000000 0.000000 0.000000]");
}

TEST_F(Qv7EnvPackageTest, TheDefaultIblTakesSlashesAndThePointSizeAnswersTheScene)
{
  // Answers the scene it was given, not 1, so the comparison is made in the script.
  EXPECT_EQ(on("(QV7SceneSetMaterialsPointSize o 3.0) == o"), "1");
  EXPECT_EQ(on("QV7SceneSetMaterialsPointSize nil 3.0"), "nil");
  // A nil path is accepted and leaves the scene without a default; a nil scene is refused.
  EXPECT_EQ(on("QV7SceneSetDefaultIBL o nil"), "1");
  EXPECT_FALSE(s_->GetDefaultIBL());
  EXPECT_EQ(on("QV7SceneSetDefaultIBL nil nil"), "nil");
  // A missing file: the scene logs the path it tried, with slashes.
  seen();
  // Called straight with values, so the single backslash reaches the native without passing
  // through a script string. The answer is 1 even though the file is missing.
  EXPECT_EQ(call("QV7SceneSetDefaultIBL", {objectOf(QV7T_SCENE, s_), text("ibl\\none.png")}), ITOO(1));
  bool slashed = false;
  for (const LoggedLine& l : seen())
    if (l.text.find("ibl/none.png") != std::string::npos) slashed = true;
  EXPECT_TRUE(slashed);
}


// A cube map of six flat colours made here, the script's material drawing
// it and the box set from the script: looking along each axis, every
// pixel of the frame shows one face. A cube map is addressed in a
// left-handed frame, so the world's +Z looks at its -Z face and the
// world's -Z at its +Z face; X and Y look at their own.
TEST_F(Qv7EnvPackageTest, ASkyBoxShowsTheFaceOfEachAxis)
{
  // The cube map's faces in their order +X, -X, +Y, -Y, +Z, -Z.
  const std::array<std::array<unsigned char, 3>, 6> faces{
      {{255, 0, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {0, 0, 255}, {255, 255, 0}}};
  // Each face is 4 by 4 texels of one colour, stored one face after the other: 6 * 16 * 4 = 384
  // bytes.
  constexpr uint32_t kFace = 4;
  std::vector<unsigned char> texels;
  for (const auto& c : faces)
    for (uint32_t i = 0; i < kFace * kFace; i++) texels.insert(texels.end(), {c[0], c[1], c[2], 255});
  Ogre::Image image;
  // The false leaves the buffer with texels, which therefore has to outlive the image; 6 is the
  // number of faces and 0 the number of mipmaps besides the base.
  image.loadDynamicImage(texels.data(), kFace, kFace, 1, Ogre::PF_BYTE_RGBA, false, 6, 0);
  const Ogre::TexturePtr cube = Ogre::TextureManager::getSingleton().loadImage(
      "sixColours", s_->GetGroupName(), image, Ogre::TEX_TYPE_CUBE_MAP, 0);

  ASSERT_EQ(load("typeof mat = QV7_MATERIAL;;\n"
                 "fun mkmat() = set mat = QV7MaterialCreate s \"sixsky\" nil; mat != nil;;",
                 "envsixsky"),
            0);
  ScriptTest::call("mkmat");
  ASSERT_EQ(result, "1");
  auto* material = held<QV7::SMaterial>(valueOf("mat"));
  ASSERT_NE(material, nullptr);
  Ogre::Pass* pass = material->getOgreMaterialPointer()->getTechnique(0)->getPass(0);
  Ogre::TextureUnitState* unit = pass->createTextureUnitState();
  unit->setTexture(cube);
  // Clamping keeps a face's edge from sampling its opposite edge, and no filtering keeps
  // neighbouring colours from mixing, so flat colours can be compared.
  unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_CLAMP);
  unit->setTextureFiltering(Ogre::TFO_NONE);
  // Comes after the texture unit is in place and before the sky box takes its copy of the
  // material.
  material->UpdateGeneratedMaterial(true);
  // The script's material is lit and the scene has no light: only the
  // copy's own unlit programs show the faces.
  s_->SetAmbientLight(Ogre::ColourValue::Black);
  EXPECT_EQ(on("QV7SceneSetSkyBox o mat 10.0 nil \"g\" 1 1"), "1") << ::testing::PrintToString(seen());
  EXPECT_TRUE(pass->getLightingEnabled()) << "the script's material stays as it was";

  auto* view = held<QV7::SViewPort>(valueOf("v"));
  ASSERT_NE(view, nullptr);
  // An overlay would cover some pixels, and the loop below compares the whole frame.
  view->SetOverlayEnable(false);
  // None of the six face colours, so a pixel the box does not cover counts as wrong. The integer
  // is 0x336699 * 128 + 126.
  EXPECT_EQ(on("QV7ViewportSetBackgroundColor o 431181054", "v"), "1");  // rgb(51, 102, 153)
  Ogre::Camera* camera = view->GetCamera()->GetOgreCameraPointer();
  camera->setNearClipDistance(0.5f);
  camera->setFarClipDistance(1000);
  Ogre::SceneNode* eye = view->GetCamera()->GetOgreSceneNodePointer();
  Ogre::RenderTarget* target = view->GetOgreViewPortPointer()->getTarget();
  const uint32_t w = target->getWidth(), h = target->getHeight();
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
  // Direction and index into faces. The Z rows are crossed, 5 for +Z and 4 for -Z. One face fills
  // the frame as long as the camera sees less than 45 degrees to either side of its axis.
  const struct {
    Ogre::Vector3 along;
    size_t face;
  } looks[] = {{Ogre::Vector3::UNIT_X, 0}, {Ogre::Vector3::NEGATIVE_UNIT_X, 1}, {Ogre::Vector3::UNIT_Y, 2},
               {Ogre::Vector3::NEGATIVE_UNIT_Y, 3}, {Ogre::Vector3::UNIT_Z, 5}, {Ogre::Vector3::NEGATIVE_UNIT_Z, 4}};
  for (const auto& look : looks) {
    SCOPED_TRACE("looking along " + Ogre::StringConverter::toString(look.along));
    // An unturned Ogre camera looks along -Z. Looking along +Z is the exact opposite, where the
    // shortest rotation has no single axis, so UNIT_X is given as the fallback; upside down or
    // not, a flat face looks the same.
    eye->setOrientation(Ogre::Vector3::NEGATIVE_UNIT_Z.getRotationTo(look.along, Ogre::Vector3::UNIT_X));
    for (int i = 0; i < 2; i++) frame();
    Ogre::PixelBox box(w, h, 1, Ogre::PF_BYTE_RGBA, pixels.data());
    target->copyContentsToMemory(Ogre::Box(0, 0, w, h), box);
    const auto& want = faces[look.face];
    int off = 0;
    size_t firstOff = 0;
    // A pixel counts once however many channels are off, as the break leaves the channel loop; a
    // difference of up to 2 is let through.
    for (size_t p = 0; p < static_cast<size_t>(w) * h; p++)
      for (int ch = 0; ch < 3; ch++)
        if (std::abs(pixels[p * 4 + ch] - want[ch]) > 2) {
          if (off++ == 0) firstOff = p;
          break;
        }
    EXPECT_EQ(off, 0) << "first at pixel " << firstOff << ": " << int(pixels[firstOff * 4]) << " "
                      << int(pixels[firstOff * 4 + 1]) << " " << int(pixels[firstOff * 4 + 2]);
  }
}

TEST_F(Qv7EnvPackageTest, CloudLayersTakeTheLowestFreeIndexAndReadBackTheirParameters)
{
  EXPECT_EQ(on("QV7SkyGetLayeredCloudIndexes o"), "nil");
  EXPECT_EQ(on("QV7SkyAddLayeredCloud o"), "1");
  EXPECT_EQ(on("QV7SkyAddLayeredCloud o"), "2");
  EXPECT_EQ(on("QV7SkyRemoveLayeredCloud o 1"), "1");
  // Index 1 is free again, so it is taken before 3.
  EXPECT_EQ(on("QV7SkyAddLayeredCloud o"), "1");
  EXPECT_EQ(floats("QV7SkyGetLayeredCloudParameters o 1"), floats("[0.0 0.001 0.05 1.0 0.25 0.01]"));
  // One nil for each value to keep: the last of the six changes.
  EXPECT_EQ(on("QV7SkySetLayeredCloudParameters o 1 nil nil nil nil nil 0.5"), "1");
  EXPECT_EQ(floats("QV7SkyGetLayeredCloudParameters o 1"), floats("[0.0 0.001 0.05 1.0 0.25 0.5]"));
  EXPECT_EQ(on("QV7SkyAddLayeredCloud o"), "3");
  EXPECT_EQ(on("QV7SkyRemoveLayeredCloud o 2"), "1");
  // Removal does not renumber: 3 keeps its index when 2 goes.
  EXPECT_EQ(floats("QV7SkyGetLayeredCloudIndexes o"), floats("1::3::nil"));
  // The height reads as set and keeps its distance when the ceiling moves.
  EXPECT_EQ(on("QV7SkySetLayeredCloudParameters o 3 (0.0 -. 20.0) nil nil nil nil nil"), "1");
  EXPECT_EQ(on("QV7SkySetCloudCeiling o 150.0"), "1");
  EXPECT_EQ(floats("QV7SkyGetCloudCeiling o"), floats("150.0"));
  EXPECT_EQ(floats("let QV7SkyGetLayeredCloudParameters o 3 -> [h _ _ _ _ _] in h"), floats("(0.0 -. 20.0)"));
  // The ceiling is at 150 and the height still -20: it is a distance from the ceiling, not an
  // absolute height.
  EXPECT_FLOAT_EQ(env()->GetSky()->GetCloudLayered()->GetHeightFromCloudCeiling(3), -20);
  seen();
  EXPECT_EQ(on("QV7SkyGetLayeredCloudParameters o 9"), "nil");
  EXPECT_EQ(on("QV7SkySetLayeredCloudParameters o 9 1.0 nil nil nil nil nil"), "nil");
  EXPECT_EQ(on("QV7SkyRemoveLayeredCloud o 9"), "nil");
  const auto logged = seen();
  for (const char* native : {"QV7SkyGetLayeredCloudParameters: ", "QV7SkySetLayeredCloudParameters: "}) {
    bool found = false;
    for (const LoggedLine& line : logged)
      found |= line.mask == 16 && line.text.rfind(native, 0) == 0 &&
               line.text.find("Cannot find cloud layer, there's no layer associated with this index!") != std::string::npos;
    EXPECT_TRUE(found) << native << ::testing::PrintToString(logged);
  }
  EXPECT_EQ(logged.size(), 2u) << "removing an unknown layer is silent";
}

TEST_F(Qv7EnvPackageTest, SkyComponentsSwitchesAndLightsAnswerAsTheSkyDoes)
{
  seen();
  // Component types are 1 and 2, so 3 names none and is logged as well as refused.
  EXPECT_EQ(on("QV7SkyComponentGetEnabled o 3"), "nil");
  const auto logged = seen();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].mask, 16);
  EXPECT_EQ(logged[0].text.rfind("QV7SkyComponentGetEnabled: ", 0), 0u);
  EXPECT_NE(logged[0].text.find("Invalid sky component type requested!"), std::string::npos);
  EXPECT_EQ(on("QV7SkyComponentGetEnabled o QV7_SKY_COMPONENT_LAYERER_CLOUD"), "0");
  // A nil switch is refused here and changes nothing, unlike QV7SkySetEnable below, where nil
  // means off.
  EXPECT_EQ(on("QV7SkyComponentSetEnabled o QV7_SKY_COMPONENT_LAYERER_CLOUD nil"), "nil");
  EXPECT_EQ(on("QV7SkyComponentGetEnabled o QV7_SKY_COMPONENT_LAYERER_CLOUD"), "0");
  EXPECT_EQ(on("QV7SkyComponentSetEnabled o QV7_SKY_COMPONENT_LAYERER_CLOUD 1"), "1");
  EXPECT_EQ(on("QV7SkyComponentGetEnabled o QV7_SKY_COMPONENT_LAYERER_CLOUD"), "1");
  // The environment is switched on before the sky, and the sky object follows the sky's switch: it
  // is there after the 1 and gone after the nil.
  EXPECT_EQ(on("QV7EnvironmentSetEnable o 1"), "1");
  EXPECT_EQ(on("QV7SkySetEnable o 1"), "1");
  EXPECT_EQ(on("QV7SkyGetEnable o"), "1");
  EXPECT_NE(env()->GetSky()->GetSkyX(), nullptr);
  EXPECT_EQ(on("QV7SkySetEnable o nil"), "1");
  EXPECT_EQ(on("QV7SkyGetEnable o"), "0");
  EXPECT_EQ(env()->GetSky()->GetSkyX(), nullptr);
  const struct {
    const char* set;
    const char* get;
    const char* expected;
  } switches[] = {{"QV7SkySetHdrEnable o 1", "QV7SkyGetHdrEnable o", "1"},
                  {"QV7SkySetHdrEnable o nil", "QV7SkyGetHdrEnable o", "0"},
                  {"QV7SkySetLightningEnable o 1", "QV7SkyGetLightningEnable o", "1"},
                  {"QV7SkySetLightningEnable o 0", "QV7SkyGetLightningEnable o", "0"}};
  for (const auto& c : switches) {
    EXPECT_EQ(on(c.set), "1") << c.set;
    EXPECT_EQ(on(c.get), c.expected) << c.get;
  }
  // Colours are the lights' base colours, as engine colour integers.
  const struct {
    const char* set;
    const char* get;
    int colour;
    QV7::SSkyLight* light;
  } colours[] = {{"QV7SunSetLightColor o ", "QV7SunGetLightColor o", 0x20304050, env()->GetSun()},
                 {"QV7MoonSetLightColor o ", "QV7MoonGetLightColor o", 0x10203040, env()->GetMoon()}};
  for (const auto& c : colours) {
    EXPECT_EQ(on(c.set + std::to_string(c.colour)), "1") << c.set;
    // The gradient's tint depends on the position given; at 1 the base colour is expected back
    // unchanged.
    const Ogre::ColourValue stored = c.light->GetLightColour(1);
    EXPECT_EQ(stored, QV7::ConversionTools::KivoToOgreColorRGBA(c.colour)) << c.set;
    // The expected integer is converted back from the stored colour, so a bit lost on the way in,
    // as with 32767 as ambient light, would not fail the check.
    EXPECT_EQ(on(c.get), std::to_string(QV7::ConversionTools::OgreToKivoColorRGBA(stored))) << c.get;
    EXPECT_EQ(on(c.set + std::string("nil")), "nil") << c.set;
  }
  EXPECT_EQ(on("QV7SkySetAnimationSpeed o 2.5"), "1");
  EXPECT_EQ(floats("QV7SkyGetAnimationSpeed o"), floats("2.5"));
  EXPECT_EQ(on("QV7SkySetAnimationSpeed o nil"), "nil");
  EXPECT_TRUE(gaveNil("QV7SkyGetVolumetricCloudParameters o"));
  EXPECT_EQ(on("QV7SkySetVolumetricCloudParameters o 1.0 2.0"), "nil");
  // The sky is off by now, yet a lightning is accepted; a nil first vector is refused.
  EXPECT_EQ(on("QV7SkyAddLightning o [0.0 100.0 0.0] [0.0 (0.0 -. 1.0) 0.0] 50.0"), "1");
  EXPECT_EQ(on("QV7SkyAddLightning o nil [0.0 1.0 0.0] 50.0"), "nil");
}

TEST_F(Qv7EnvPackageTest, TheMoonTexturePathIsRequiredAndReadsBack)
{
  // A script string prints with its quotes, hence the escaped ones. This is the default from
  // SMoon.
  EXPECT_EQ(on("QV7MoonGetTexturePath o"), "\"SkyX_Moon.png\"");
  seen();
  EXPECT_EQ(on("QV7MoonSetTexturePath o nil"), "nil");
  EXPECT_EQ(count(seen(), {16, "QV7MoonSetTexturePath: texture path not provided!\n"}), 1);
  EXPECT_EQ(on("QV7MoonSetTexturePath o \"Red.png\""), "1");
  EXPECT_EQ(on("QV7MoonGetTexturePath o"), "\"Red.png\"");
  // The cast reaches the texture name, which SMoon adds to SSkyLight.
  EXPECT_EQ(static_cast<QV7::SMoon*>(env()->GetMoon())->GetTextureName(), "Red.png");
}

TEST_F(Qv7EnvPackageTest, TheSkySwitchRefusesInARenderCallback)
{
  // got and the 5 in it work as in the environment's callback test: 0 is a refusal, 5 a callback
  // that never ran.
  ASSERT_EQ(load("fun pre(b, u) = set got = if (QV7SkySetEnable s 1) == nil then 0 else 1; 0;;\n"
                 "fun hook() = set got = 5; QV7CbBufferPreRender _buf @pre 0; 1;;",
                 "skypre"),
            0);
  ScriptTest::call("hook");
  seen();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(on("got"), "0");
  EXPECT_EQ(count(seen(), {2, "QV7SkySetEnable: Can not be called in a render callback\n"}), 1);
  EXPECT_FALSE(env()->GetSkyEnable());
  ASSERT_EQ(run("fun main() = QV7CbBufferPreRender _buf nil 0; 1;;"), "1");
}

// A nil argument keeps its value, but a nil inside a vector counts as 0: [1.0 nil 2.0] turns (0.5,
// 50, 150000) into (1, 0, 2). The last god rays argument is a flag, on for 1 and off for 2.
// Complexity 0 and the nil that follows it both read back as 2, and 300 is taken as given. The
// smooth power and the position refuse nil.
TEST_F(Qv7EnvPackageTest, WaterGroupSettersChangeOnlyTheirPresentValues)
{
  // Integer answers read as integers, float ones as floats.
  const struct {
    const char* source;
    bool floatAnswer;
    const char* want;
  } cases[] = {
      {"QV7WaterSetFoamParameters o nil 2.0 nil nil", false, "1"},
      {"QV7WaterGetFoamParameters o", true, "[75000000.000000 2.000000 0.000000 1.000000]"},
      {"QV7WaterSetSunParameters o [1.0 nil 3.0] nil nil nil", false, "1"},
      {"let QV7WaterGetSunParameters o -> [p s a _] in [p s a]", true,
       "[[1.000000 0.000000 3.000000] 1.750000 1500.000000]"},
      {"QV7WaterSetGodRaysParameters o nil nil nil 7 nil 2", false, "1"},
      {"let QV7WaterGetGodRaysParameters o -> [_ _ _ n _ b] in [n b]", false, "[7 0]"},
      {"QV7WaterSetGodRaysParameters o nil nil nil nil nil 1", false, "1"},
      {"let QV7WaterGetGodRaysParameters o -> [_ _ _ _ _ b] in b", false, "1"},
      {"QV7WaterSetPerlinNoiseParameters o nil nil nil nil nil nil nil", false, "1"},
      {"let QV7WaterGetPerlinNoiseParameters o -> [s _ f a t l g] in [s f a t l g]", true,
       "[0.850000 0.490000 1.400000 1.270000 [0.500000 50.000000 150000.000000] 0.200000]"},
      {"let QV7WaterGetPerlinNoiseParameters o -> [_ n _ _ _ _ _] in n", false, "8"},
      {"QV7WaterSetPerlinNoiseParameters o nil 3 nil nil nil [1.0 nil 2.0] nil", false, "1"},
      {"let QV7WaterGetPerlinNoiseParameters o -> [_ n _ _ _ _ _] in n", false, "3"},
      {"let QV7WaterGetPerlinNoiseParameters o -> [_ _ _ _ _ l _] in l", true, "[1.000000 0.000000 2.000000]"},
      {"let QV7WaterGetFftNoiseParameters o -> [_ _ _ _ r _ _ _] in r", false, "128"},
      {"QV7WaterSetFftNoiseParameters o 0.5 nil nil nil 64 nil nil nil", false, "1"},
      {"let QV7WaterGetFftNoiseParameters o -> [s _ _ _ _ p _ _] in [s p]", true, "[0.500000 32.000000]"},
      {"let QV7WaterGetFftNoiseParameters o -> [_ _ _ _ r _ _ _] in r", false, "64"},
      {"QV7WaterSetGeometryComplexity o 0", false, "1"},
      {"QV7WaterGetGeometryComplexity o", false, "2"},
      {"QV7WaterSetGeometryComplexity o nil", false, "1"},
      {"QV7WaterGetGeometryComplexity o", false, "2"},
      {"QV7WaterSetGeometryComplexity o 300", false, "1"},
      {"QV7WaterGetGeometryComplexity o", false, "300"},
      {"QV7WaterSetWaveParameters o 0.5 nil 0.1", false, "1"},
      {"QV7WaterGetWaveParameters o", true, "[0.500000 1.000000 0.100000]"},
      {"QV7WaterSetDepthParameters o nil 4.0", false, "1"},
      {"QV7WaterGetDepthParameters o", true, "[9.000000 4.000000]"},
      {"QV7WaterSetCausticsParameters o 1.0 nil nil", false, "1"},
      {"QV7WaterGetCausticsParameters o", true, "[1.000000 5.000000 0.550000]"},
      {"QV7WaterSetSmoothPower o nil", false, "nil"},
      {"QV7WaterSetSmoothPower o 3.0; QV7WaterGetSmoothPower o", true, "3.000000"},
      {"QV7WaterSetPosition o [1.0 nil 2.0]; QV7WaterGetPosition o", true, "[1.000000 0.000000 2.000000]"},
      {"QV7WaterSetPosition o nil", false, "nil"},
      {"QV7WaterSetAnimationSpeed o 2.0; QV7WaterGetAnimationSpeed o", true, "2.000000"},
  };
  // Each row builds on those before it: the FFT resolution reads 128 first and 64 after its
  // setter.
  for (const auto& c : cases) EXPECT_EQ(c.floatAnswer ? floats(c.source) : on(c.source), c.want) << c.source;
  // Two values are read from the water's own objects, to show that the setters reached them and
  // not just a copy kept for the getters.
  EXPECT_FLOAT_EQ(env()->GetWater()->GetFoam()->GetScale(), 2);
  EXPECT_EQ(env()->GetWater()->GetPerlinOptions().Octave, 3);
}

TEST_F(Qv7EnvPackageTest, WaterSwitchesAndComponentsAnswerAsTheWaterDoes)
{
  seen();
  // Water components are numbered from 1 to 8, so 9 is refused, and 0 further down as well.
  EXPECT_EQ(on("QV7WaterComponentGetEnabled o 9"), "nil");
  const auto logged = seen();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].mask, 16);
  EXPECT_EQ(logged[0].text.rfind("QV7WaterComponentGetEnabled: ", 0), 0u);
  EXPECT_NE(logged[0].text.find("Invalid water component type requested!"), std::string::npos);
  // A nil component is refused, while nil as the switch means off, unlike the sky's component
  // switch, which refuses it.
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"QV7WaterComponentGetEnabled o QV7_WATER_COMPONENT_DEPTH", "1"},
      {"QV7WaterComponentSetEnabled o nil 1", "nil"},
      {"QV7WaterComponentSetEnabled o QV7_WATER_COMPONENT_DEPTH nil", "1"},
      {"QV7WaterComponentGetEnabled o QV7_WATER_COMPONENT_DEPTH", "0"},
      {"QV7WaterComponentSetEnabled o QV7_WATER_COMPONENT_DEPTH 1", "1"},
      {"QV7WaterComponentGetEnabled o QV7_WATER_COMPONENT_DEPTH", "1"},
      {"QV7WaterSetEnable o 1", "1"},
      {"QV7WaterGetEnable o", "1"},
      {"QV7WaterSetEnable o nil", "1"},
      {"QV7WaterGetEnable o", "0"},
      {"QV7WaterSetColor o 32766; QV7WaterGetColor o", "32766"},
  };
  for (const auto& c : cases) EXPECT_EQ(on(c.source), c.want) << c.source;
  seen();
  EXPECT_EQ(on("QV7WaterComponentSetEnabled o 0 1"), "nil");
  const auto refused = seen();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].mask, 16);
  EXPECT_EQ(refused[0].text.rfind("QV7WaterComponentSetEnabled: ", 0), 0u);
  EXPECT_NE(refused[0].text.find("Invalid water component type requested!"), std::string::npos);
}

TEST_F(Qv7EnvPackageTest, TheWaterSwitchRefusesInARenderCallback)
{
  // prew stores 1 if the switch is accepted, so a missing refusal shows in got as well as in the
  // log.
  ASSERT_EQ(load("fun prew(b, u) = set got = if (QV7WaterSetEnable s 1) == nil then 0 else 1; 0;;\n"
                 "fun hookw() = set got = 5; QV7CbBufferPreRender _buf @prew 0; 1;;",
                 "envprew"),
            0);
  ScriptTest::call("hookw");
  seen();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(on("got"), "0");
  EXPECT_EQ(count(seen(), {2, "QV7WaterSetEnable: Can not be called in a render callback\n"}), 1);
  EXPECT_FALSE(env()->GetWaterEnable());
  ASSERT_EQ(run("fun main() = QV7CbBufferPreRender _buf nil 0; 1;;"), "1");
}
