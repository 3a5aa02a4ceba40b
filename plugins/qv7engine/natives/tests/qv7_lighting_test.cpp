// "QV7Lighting.pkg" in process: its 64 rows, the settings a new scene
// reads, each setter's answer with what the shadow manager and the scene
// manager hold after it, the camera setups read back from the scene
// manager, the shadow camera plane's life, and the caster and receiver
// materials the scene keeps, through scripts on the engine on Xvfb.
#include <OgreMaterialManager.h>
#include <OgreMovablePlane.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRoot.h>
#include <OgreShadowCameraSetupFocused.h>
#include <OgreShadowCameraSetupLiSPSM.h>
#include <OgreShadowCameraSetupPlaneOptimal.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/qv7_texture_shadow.h"
#include "plugins/qv7engine/natives/qv7_lighting_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/natives/tests/qv7_script_value.h"

using namespace QV7;

namespace {

// The rows are compared in this order, so a new constant belongs at the same place here as in the
// package. The combined shadow types are sums of the detail bits above them: 18 is 16 + 2
// (stencil, modulative) and 37 is 32 + 4 + 1 (texture, integrated, additive). A static_assert in
// the first test fixes the length, so adding a row means changing the number there too.
const Qv7ExpectedConstant kConstants[] = {
    {"QV7_SHADOWTYPE_NONE", 0},
    {"QV7_SHADOWDETAILTYPE_ADDITIVE", 1},
    {"QV7_SHADOWDETAILTYPE_MODULATIVE", 2},
    {"QV7_SHADOWDETAILTYPE_INTEGRATED", 4},
    {"QV7_SHADOWDETAILTYPE_STENCIL", 16},
    {"QV7_SHADOWDETAILTYPE_TEXTURE", 32},
    {"QV7_SHADOWTYPE_STENCIL_MODULATIVE", 18},
    {"QV7_SHADOWTYPE_STENCIL_ADDITIVE", 17},
    {"QV7_SHADOWTYPE_TEXTURE_MODULATIVE", 34},
    {"QV7_SHADOWTYPE_TEXTURE_ADDITIVE", 33},
    {"QV7_SHADOWTYPE_TEXTURE_ADDITIVE_INTEGRATED", 37},
    {"QV7_SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED", 38},
    {"QV7_DEFAULT_SHADOW_CAMERA", 0},
    {"QV7_FOCUSED_SHADOW_CAMERA", 1},
    {"QV7_PLANE_SHADOW_CAMERA", 2},
    {"QV7_LISPSM_SHADOW_CAMERA", 3},
    {"QV7_SHADOWS_PRESET_NONE", 0},
    {"QV7_SHADOWS_PRESET_STENCIL", 1},
    {"QV7_SHADOWS_PRESET_LISPSM", 2},
    {"QV7_SHADOWS_PRESET_CSM", 3},
    {"QV7_SHADOWS_PRESET_PSSM", 4},
    {"QV7_SHADOWS_PRESET_DEFERRED", 5},
    {"QV7_ADDITIVE_SHADOWS_PRESET_TECHNIQUE", 1},
    {"QV7_MODULATIVE_SHADOWS_PRESET_TECHNIQUE", 2},
    {"QV7_SHADOWS_QUALITY_VERYLOW", 256},
    {"QV7_SHADOWS_QUALITY_LOW", 512},
    {"QV7_SHADOWS_QUALITY_MEDIUM", 768},
    {"QV7_SHADOWS_QUALITY_HIGH", 1024},
    {"QV7_SHADOWS_QUALITY_VERYHIGH", 2048},
};
const Qv7ExpectedNative kNatives[] = {
    {"QV7SceneSetShadowColor", "fun [QV7_SCENE I] I"},
    {"QV7SceneGetShadowColor", "fun [QV7_SCENE] I"},
    {"QV7SceneSetSelfShadowTexture", "fun [QV7_SCENE I] I"},
    {"QV7SceneSetShadowTextureCount", "fun [QV7_SCENE I] I"},
    {"QV7SceneSetShadowTextureSize", "fun [QV7_SCENE I] I"},
    {"QV7SceneGetShadowTextureSize", "fun [QV7_SCENE] I"},
    {"QV7SceneSetDefaultShadowCamera", "fun [QV7_SCENE] I"},
    {"QV7SceneSetFocusedShadowCamera", "fun [QV7_SCENE] I"},
    {"QV7SceneSetLISPSMShadowCamera", "fun [QV7_SCENE] I"},
    {"QV7SceneSetPlaneShadowCamera", "fun [QV7_SCENE [F F F] F] I"},
    {"QV7SceneSetShadowDirectionalLightExtrusionDistance", "fun [QV7_SCENE F] I"},
    {"QV7SceneSetShadowFarDistance", "fun [QV7_SCENE F] I"},
    {"QV7SceneSetShadowTextureFadeStart", "fun [QV7_SCENE F] I"},
    {"QV7SceneGetShadowTextureFadeStart", "fun [QV7_SCENE] F"},
    {"QV7SceneGetShadowTechnique", "fun [QV7_SCENE] I"},
    {"QV7SceneSetShadowTextureFadeEnd", "fun [QV7_SCENE F] I"},
    {"QV7SceneGetShadowTextureFadeEnd", "fun [QV7_SCENE] F"},
    {"QV7SceneSetShadowDirLightTextureOffset", "fun [QV7_SCENE F] I"},
    {"QV7SceneGetSelfShadowTexture", "fun [QV7_SCENE] I"},
    {"QV7SceneGetShadowCameraSetup", "fun [QV7_SCENE] I"},
    {"QV7SceneGetShadowDirectionalLightExtrusionDistance", "fun [QV7_SCENE] F"},
    {"QV7SceneGetShadowFarDistance", "fun [QV7_SCENE] F"},
    {"QV7SceneGetShadowDirLightTextureOffset", "fun [QV7_SCENE] F"},
    {"QV7SceneGetShadowTextureCount", "fun [QV7_SCENE] I"},
    {"QV7SceneSetShadowTechnique", "fun [QV7_SCENE I] I"},
    {"QV7SceneSetShadowCaster", "fun [QV7_SCENE S] I"},
    {"QV7SceneSetShadowReceiver", "fun [QV7_SCENE S] I"},
    {"QV7SceneGetShadowCaster", "fun [QV7_SCENE] S"},
    {"QV7SceneGetShadowReceiver", "fun [QV7_SCENE] S"},
    {"QV7SceneGetShadowPreset", "fun [QV7_SCENE] I"},
    {"QV7SceneSetShadowPreset", "fun [QV7_SCENE I] I"},
    {"QV7SceneGetShadowLightingTechnique", "fun [QV7_SCENE] I"},
    {"QV7SceneSetShadowLightingTechnique", "fun [QV7_SCENE I] I"},
    {"QV7SceneGetShadowQuality", "fun [QV7_SCENE] I"},
    {"QV7SceneSetShadowQuality", "fun [QV7_SCENE I] I"},
};

// Records when a plane goes, and what the scene manager then holds.
struct PlaneWatch : Ogre::MovableObject::Listener {
  // A bare pointer that may outlive its target: when a scene is deleted its plane goes after the
  // scene manager. It may be followed only once the root has confirmed that the manager still
  // exists.
  const Ogre::SceneManager* manager = nullptr;
  // A copy of the name, taken while the manager lives, because by the time the plane goes the
  // manager may no longer be there to ask.
  std::string managerName;
  int destroyed = 0;
  // Stays null when the manager was gone first, so a null here must be read together with
  // managerAliveAtDestruction.
  const Ogre::ShadowCameraSetup* setupAtDestruction = nullptr;
  bool managerAliveAtDestruction = false;
  // Ogre calls this from the destructor of the watched object. The root is asked by name before
  // the manager pointer is used, since following it after the manager's end would read freed
  // memory. The calls are counted, not flagged, so that a test can demand exactly one.
  void objectDestroyed(Ogre::MovableObject*) override
  {
    destroyed++;
    managerAliveAtDestruction = Ogre::Root::getSingleton().hasSceneManager(managerName);
    if (managerAliveAtDestruction) setupAtDestruction = manager->getShadowCameraSetup().get();
  }
};

// The scene "main" (global s) of the fixture, and dead, a scene deleted
// again, whose object holds a cleared pointer.
class Qv7LightingTest : public Qv7SceneNativesTest {
 protected:
  // The forced answer about texture shadow support is reached without an object and so outlives
  // the fixture. It goes back to -1 here, whatever the test did, or later tests would run with the
  // forced value.
  void TearDown() override
  {
    QV7::STextureShadow::ForcedSupport() = -1;
    Qv7SceneNativesTest::TearDown();
  }
  // Leaves two scenes for the tests: a live one whose scene manager and shadow manager are cached
  // as bare pointers, valid until the scene is deleted, and the script global dead, which is a
  // real object and not nil although its scene is gone. That difference lets the tests tell a
  // missing object from a cleared one.
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    sm_ = s_->GetOgreScenePointer();
    shadows_ = s_->GetShadowManager();
    ASSERT_NE(shadows_, nullptr);
    ASSERT_EQ(load("typeof dead = QV7_SCENE;;\n"
                   "fun mkdead() = set dead = QV7SceneCreate _channel \"gone\"; QV7SceneDelete dead;;",
                   "lightingDead"),
              0);
    ScriptTest::call("mkdead");
    ASSERT_EQ(scene("gone"), nullptr);
    ASSERT_NE(valueOf("dead"), NIL);
    // Takes the lines logged while the scenes were made and deleted, so that a test which later
    // expects seen() to be empty judges its own calls alone.
    seen();
  }

  // Runs the source as `fun lN(s) = source` on the scene; its result read
  // back before anything can move it.
  Qv7Value eval(const std::string& source)
  {
    // Each call loads its source under a new name (light0, light1 and so on), so no function hides
    // an earlier one. The prefix differs from the one in on(), which counts separately: light0 and
    // lights0 cannot meet.
    static int serial = 0;
    const std::string pkg = "light" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + pkg + "(s) = " + source + ";;", pkg.c_str()), 0) << source;
    // The stack pointer is set to the same slot before the pushes and again after the read, so a
    // run that fails or leaves values behind cannot shift the next one. The scene goes on first
    // and the function on top of it, which is the order the interpreter expects for a call with
    // one argument.
    m.pp = envSlot_;
    MMpush(&m, objectOf(QV7T_SCENE, s_));
    MMpush(&m, valueOf(pkg.c_str()));
    const int rc = Minterpreter(&m);
    EXPECT_EQ(rc, 1) << source;
    // The stack is read only when the interpreter answered 1; after a failed run the top slot need
    // not hold a result, so an empty value is returned and the expectation above has already
    // reported the source.
    const Qv7Value v = rc == 1 ? qv7ReadValue(&m, MMget(&m, 0)) : Qv7Value{};
    m.pp = envSlot_;
    return v;
  }
  // The result as show() renders it (floats as their words).
  std::string on(const std::string& source)
  {
    static int serial = 0;
    const std::string pkg = "lights" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + pkg + "(s) = " + source + ";;", pkg.c_str()), 0) << source;
    return Qv7SceneNativesTest::onScene(pkg.c_str(), s_);
  }
  // A negative number comes out as a bare minus sign and digits, which a script would not take as
  // an argument. Callers that can pass one must add the parentheses themselves, as the texture
  // size test does.
  static std::string integer(int64_t n) { return std::to_string(n); }

  SScene* s_ = nullptr;
  Ogre::SceneManager* sm_ = nullptr;
  SShadowManager* shadows_ = nullptr;
};

::testing::AssertionResult isFloat(const Qv7Value& v, double want)
{
  // The engine stores single precision while the wanted value is a double: 0.7 comes back about
  // 1.2e-8 too small. The tolerance is 1e-6 up to a size of 1 and grows with the value above that,
  // so 50 may be off by 5e-5. Nil and tuples are turned away before f() is asked for a number.
  if (!v.nil() && !v.isTuple && std::fabs(v.f() - want) <= 1e-6 * std::max(1.0, std::fabs(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << qv7Describe(v) << " is not " << want;
}

}  // namespace

// Looks at the package from both ends: the record's rows against the two tables, then a script
// that uses four constants by name, which shows that the loaded values are the ones scripts really
// get.
TEST_F(Qv7LightingTest, TheTableHasItsRowsInOrderWithTheirValuesCountsAndSignatures)
{
  // Fails the build when a row is added on one side alone: 29 constants and 35 natives have to
  // give the 64 rows the package declares.
  static_assert(std::size(kConstants) == 29 && std::size(kNatives) == 35 && 29 + 35 == QV7_LIGHTING_ROWS);
  qv7ExpectPackageRows(pluginRecord().rows, kConstants, kNatives);
  EXPECT_EQ(on("[QV7_SHADOWTYPE_STENCIL_MODULATIVE QV7_LISPSM_SHADOW_CAMERA QV7_SHADOWS_PRESET_DEFERRED "
               "QV7_SHADOWS_QUALITY_VERYHIGH]"),
            "[18 3 5 2048]");
  EXPECT_EQ(KIVOfreeLighting(), 0);
  // Every native is built: none answers with the missing line.
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.text.find("not available"), std::string::npos) << l.text;
}

// Fixes the starting values that several later tests rely on without setting them, such as
// lighting technique 2, quality and texture size 768, far distance 20 and fades of 0.7 and 0.9. A
// changed default has to be carried into those tests as well.
TEST_F(Qv7LightingTest, ANewSceneReadsTheShadowManagersFirstSettings)
{
  EXPECT_EQ(on("[(QV7SceneGetShadowPreset s) (QV7SceneGetShadowLightingTechnique s) (QV7SceneGetShadowQuality s) "
               "(QV7SceneGetShadowTextureSize s) (QV7SceneGetShadowTechnique s) (QV7SceneGetShadowCameraSetup s) "
               "(QV7SceneGetSelfShadowTexture s) (QV7SceneGetShadowCaster s) (QV7SceneGetShadowReceiver s)]"),
            "[0 2 768 768 0 0 0 nil nil]");
  // Floats are read with eval and isFloat, because on() would render them as raw words and an
  // exact text match would depend on rounding.
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowTextureFadeStart s"), 0.7));
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowTextureFadeEnd s"), 0.9));
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowFarDistance s"), 20));
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowDirectionalLightExtrusionDistance s"), 50));
  // The scene manager's own: one texture configuration, its offset.
  EXPECT_EQ(on("QV7SceneGetShadowTextureCount s"), integer(sm_->getShadowTextureConfigList().size()));
  // Compared with what the scene manager holds and not with a number, since these starting values
  // belong to Ogre and not to the shadow manager.
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowDirLightTextureOffset s"), sm_->getShadowDirLightTextureOffset()));
  EXPECT_EQ(on("QV7SceneGetShadowColor s"), integer(ConversionTools::OgreToKivoColorRGBA(sm_->getShadowColour())));
  EXPECT_EQ(s_->GetShadowCameraPlane(), nullptr);
  EXPECT_TRUE(seen().empty());
}

// Every native on nil and on a scene that is gone: nil, no line, and the
// live scene untouched.
TEST_F(Qv7LightingTest, NilAndDeadScenesGiveNilWithoutALine)
{
  // The # marks where the scene goes. The other arguments are valid ones, and many differ from the
  // starting values (technique 33, quality 512, size 256, lighting technique 1), so a setter that
  // reached the live scene by mistake would show up in the checks after the loop.
  const char* const calls[] = {
      "QV7SceneSetShadowColor # 5", "QV7SceneGetShadowColor #", "QV7SceneSetSelfShadowTexture # 1",
      "QV7SceneSetShadowTextureCount # 2", "QV7SceneSetShadowTextureSize # 256", "QV7SceneGetShadowTextureSize #",
      "QV7SceneSetDefaultShadowCamera #", "QV7SceneSetFocusedShadowCamera #", "QV7SceneSetLISPSMShadowCamera #",
      "QV7SceneSetPlaneShadowCamera # [0.0 1.0 0.0] 1.0",
      "QV7SceneSetShadowDirectionalLightExtrusionDistance # 10.0", "QV7SceneSetShadowFarDistance # 10.0",
      "QV7SceneSetShadowTextureFadeStart # 0.1", "QV7SceneGetShadowTextureFadeStart #",
      "QV7SceneGetShadowTechnique #", "QV7SceneSetShadowTextureFadeEnd # 0.2", "QV7SceneGetShadowTextureFadeEnd #",
      "QV7SceneSetShadowDirLightTextureOffset # 0.3", "QV7SceneGetSelfShadowTexture #",
      "QV7SceneGetShadowCameraSetup #", "QV7SceneGetShadowDirectionalLightExtrusionDistance #",
      "QV7SceneGetShadowFarDistance #", "QV7SceneGetShadowDirLightTextureOffset #",
      "QV7SceneGetShadowTextureCount #", "QV7SceneSetShadowTechnique # 33",
      "QV7SceneSetShadowCaster # \"BaseWhite\"", "QV7SceneSetShadowReceiver # \"BaseWhite\"",
      "QV7SceneGetShadowCaster #", "QV7SceneGetShadowReceiver #", "QV7SceneGetShadowPreset #",
      "QV7SceneSetShadowPreset # 0", "QV7SceneGetShadowLightingTechnique #",
      "QV7SceneSetShadowLightingTechnique # 1", "QV7SceneGetShadowQuality #", "QV7SceneSetShadowQuality # 512",
  };
  static_assert(std::size(calls) == std::size(kNatives));
  // Remembered before the loop because the focused, LiSPSM and plane natives each install a new
  // setup object. The same address afterwards shows that none of them got that far.
  const Ogre::ShadowCameraSetup* setup = sm_->getShadowCameraSetup().get();
  for (const char* scene : {"nil", "dead"})
    for (std::string call : calls) {
      // The loop variable is a copy of the array's text, so the replacement leaves the # in place
      // for the second round with the other scene.
      call.replace(call.find('#'), 1, scene);
      EXPECT_EQ(on(call), "nil") << call;
    }
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(shadows_->GetLightingTechnique(), 2);
  EXPECT_EQ(shadows_->GetShadowQuality(), 768);
  EXPECT_EQ(shadows_->GetTextureSize(), 768);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  EXPECT_EQ(sm_->getShadowCameraSetup().get(), setup);
  EXPECT_EQ(s_->GetShadowCameraPlane(), nullptr);
}

// The value a setter needs given as nil, or as -1 where scripts mean nil by
// it: nil, and nothing changes on either side.
TEST_F(Qv7LightingTest, SettersRefuseANilValueAndMinusOneWhereItStandsForNil)
{
  // Taken before any call, as these three start from the scene manager's own values and have no
  // fixed number to compare with.
  const int colour = shadows_->GetColour();
  const size_t count = sm_->getShadowTextureConfigList().size();
  const float offset = sm_->getShadowDirLightTextureOffset();
  // Stencil shadows are switched on first so that a refused value can be told from one read as 0.
  // Preset 0 would switch them off, and the type and technique checked at the end would then
  // differ.
  s_->SetShadowType(SShadowManager::QV7_SHADOW_STENCIL);
  const Ogre::ShadowTechnique technique = sm_->getShadowTechnique();
  for (const char* value : {"nil", "(-1)"}) {
    for (const char* setter : {"QV7SceneSetShadowColor", "QV7SceneSetShadowTextureCount", "QV7SceneSetShadowTechnique",
                               "QV7SceneSetShadowPreset", "QV7SceneSetShadowLightingTechnique",
                               "QV7SceneSetShadowQuality"}) {
      const std::string call = std::string(setter) + " s " + value;
      EXPECT_EQ(on(call), "nil") << call;
    }
  }
  // These are tried with nil alone; for a plane's distance, for one, a negative number is an
  // ordinary value. The self shadow and extrusion setters are in neither list, because they take
  // nil as off and as 0 and answer 1.
  for (const char* call : {"QV7SceneSetShadowTextureSize s nil", "QV7SceneSetShadowFarDistance s nil",
                           "QV7SceneSetShadowTextureFadeStart s nil", "QV7SceneSetShadowTextureFadeEnd s nil",
                           "QV7SceneSetShadowDirLightTextureOffset s nil", "QV7SceneSetShadowCaster s nil",
                           "QV7SceneSetShadowReceiver s nil", "QV7SceneSetPlaneShadowCamera s [0.0 1.0 0.0] nil"})
    EXPECT_EQ(on(call), "nil") << call;
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(shadows_->GetColour(), colour);
  EXPECT_EQ(sm_->getShadowTextureConfigList().size(), count);
  EXPECT_EQ(sm_->getShadowTechnique(), technique);
  EXPECT_EQ(s_->GetShadowType(), SShadowManager::QV7_SHADOW_STENCIL);
  EXPECT_EQ(shadows_->GetLightingTechnique(), 2);
  EXPECT_EQ(shadows_->GetShadowQuality(), 768);
  EXPECT_EQ(shadows_->GetTextureSize(), 768);
  EXPECT_EQ(sm_->getShadowFarDistance(), 20.0f);
  EXPECT_EQ(shadows_->GetShadowFadeStart(), 0.7f);
  EXPECT_EQ(shadows_->GetShadowFadeEnd(), 0.9f);
  EXPECT_EQ(sm_->getShadowDirLightTextureOffset(), offset);
  EXPECT_FALSE(s_->GetShadowCasterMaterial());
  EXPECT_FALSE(s_->GetShadowReceiverMaterial());
  EXPECT_EQ(s_->GetShadowCameraPlane(), nullptr);
}

// Each preset from the stencil technique: stencil itself switches shadows
// off, a texture preset the scene cannot make answers nil with no
// technique left, 5 answers 1 with none.
TEST_F(Qv7LightingTest, PresetsAnswerByWhatTheSceneCouldMake)
{
  // The answer, the preset then in force and the renderer's code are separate columns because they
  // do not follow from one another: an answer of 1 can go with no shadows at all. The texture
  // presets all give 38, which is 32 + 4 + 2, the modulative bit agreeing with the lighting
  // technique 2 a new scene starts with.
  const struct {
    int preset;
    const char* answer;
    int32_t made;
    Ogre::ShadowTechnique code;
  } cases[] = {{0, "1", 0, Ogre::SHADOWTYPE_NONE},
               {1, "1", 0, Ogre::SHADOWTYPE_NONE},
               {2, "1", 2, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED},
               {3, "1", 3, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED},
               {4, "1", 4, Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED},
               {5, "1", 0, Ogre::SHADOWTYPE_NONE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    // Each row starts again from stencil, since the outcome depends on the technique in force.
    // Preset 1 ends with none only because stencil was already on.
    s_->SetShadowType(SShadowManager::QV7_SHADOW_STENCIL);
    ASSERT_EQ(s_->GetShadowType(), 1);
    EXPECT_EQ(on("QV7SceneSetShadowPreset s " + integer(c.preset)), c.answer);
    EXPECT_EQ(s_->GetShadowType(), c.made);
    // The shadow manager must hold a technique object exactly when a preset is in force, so one
    // that could not be made leaves no half-built object behind.
    EXPECT_EQ(shadows_->GetShadow() != nullptr, c.made != 0);
    EXPECT_EQ(sm_->getShadowTechnique(), c.code);
    EXPECT_EQ(on("QV7SceneGetShadowPreset s"), std::to_string(c.made));
  }
  // A device that cannot draw texture shadows: nil, none, and the check's
  // line in the log.
  STextureShadow::ForcedSupport() = 0;
  seen();
  // Tuple members run from left to right, so the getter sees the state after the refused setter.
  // The 0 shows that a failed preset is not recorded as the current one.
  EXPECT_EQ(on("[(QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_LISPSM) (QV7SceneGetShadowPreset s)]"), "[nil 0]");
  // Put back before anything else runs, as the steps below and later tests need the device's real
  // answer.
  STextureShadow::ForcedSupport() = -1;
  bool told = false;
  for (const LoggedLine& l : seen()) told = told || l.text.find("[SShadowLiSPSM] is not supported!") != std::string::npos;
  EXPECT_TRUE(told);
  // From none, none again.
  EXPECT_EQ(on("[(QV7SceneSetShadowPreset s QV7_SHADOWS_PRESET_NONE) (QV7SceneGetShadowPreset s)]"), "[1 0]");
  for (const LoggedLine& l : seen()) EXPECT_NE(l.mask, 16) << l.text;
}

// Codes set on the scene manager as given but the stencil ones; read back
// only where scripts have a name for them.
TEST_F(Qv7LightingTest, RendererTechniquesAreSetAsGivenAndReadBackWhereNamed)
{
  // The middle column is what the scene manager ends up with: 17 and 18 become 0, while 16 alone
  // is passed on. Codes 4, 5 and 36 are held but read back as nil, so nil from the getter does not
  // mean that shadows are off; that is 0.
  const struct {
    int code;
    int held;
    const char* read;
  } cases[] = {{1, 1, "1"},    {2, 2, "2"},    {4, 4, "nil"},  {16, 16, "16"}, {17, 0, "0"},
               {18, 0, "0"},   {32, 32, "32"}, {33, 33, "33"}, {34, 34, "34"}, {37, 37, "37"},
               {38, 38, "38"}, {5, 5, "nil"},  {36, 36, "nil"}, {0, 0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Starts each row from 33, so the 0 expected for the two stencil codes has to be written by
    // the call and cannot be left over from the row before.
    sm_->setShadowTechnique(Ogre::SHADOWTYPE_TEXTURE_ADDITIVE);
    EXPECT_EQ(on("QV7SceneSetShadowTechnique s " + integer(c.code)), "1");
    EXPECT_EQ(sm_->getShadowTechnique(), c.held);
    EXPECT_EQ(on("QV7SceneGetShadowTechnique s"), c.read);
  }
  // The shadow manager is passed by.
  EXPECT_EQ(s_->GetShadowType(), 0);
}

// On for the integer 1 alone.
TEST_F(Qv7LightingTest, SelfShadowingIsOnForOneAlone)
{
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"2", false}, {"0", false}, {"nil", false}, {"(-1)", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Set to the opposite of the expected state first, so that the setter has to write in both
    // directions. Nil and -1 are no refusal here: they answer 1 and switch self shadowing off.
    sm_->setShadowTextureSelfShadow(!c.on);
    EXPECT_EQ(on(std::string("QV7SceneSetSelfShadowTexture s ") + c.value), "1");
    EXPECT_EQ(sm_->getShadowTextureSelfShadow(), c.on);
    EXPECT_EQ(on("QV7SceneGetSelfShadowTexture s"), c.on ? "1" : "0");
  }
}

// The colour crosses as the engine colour integer, both ways.
TEST_F(Qv7LightingTest, TheShadowColourCrossesAsAColourInteger)
{
  // Zero is a colour like the others and is accepted, unlike -1, which the colour setter takes for
  // nil.
  for (int colour : {0x00336699, 0x3FFFFFFF, 0}) {
    SCOPED_TRACE(colour);
    EXPECT_EQ(on("QV7SceneSetShadowColor s " + integer(colour)), "1");
    const Ogre::ColourValue want = ConversionTools::KivoToOgreColorRGBA(colour);
    EXPECT_EQ(sm_->getShadowColour(), want);
    // The expected integer is the stored colour converted back, not the one sent in, so the test
    // does not depend on the two conversions being exact inverses.
    EXPECT_EQ(on("QV7SceneGetShadowColor s"), integer(ConversionTools::OgreToKivoColorRGBA(want)));
  }
}

// Distances and fades: nil counts as 0 for the extrusion alone, and 0
// there means the far distance + 50; the far distance ignores what is not
// positive.
TEST_F(Qv7LightingTest, DistancesAndFadesGoThroughTheShadowManager)
{
  EXPECT_EQ(on("QV7SceneSetShadowDirectionalLightExtrusionDistance s nil"), "1");
  // Nil counts as 0, and 0 asks for the far distance plus 50: with the starting far distance of 20
  // that gives 70.
  EXPECT_FLOAT_EQ(sm_->getShadowDirectionalLightExtrusionDistance(), 70.0f);
  EXPECT_EQ(on("QV7SceneSetShadowDirectionalLightExtrusionDistance s 33.5"), "1");
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowDirectionalLightExtrusionDistance s"), 33.5));

  // The rows build on each other. After 35 is set, 0 and -3 still answer 1 but leave 35 in place,
  // so the answer alone does not tell whether the distance was taken.
  const struct {
    const char* value;
    double far;
  } fars[] = {{"35.0", 35}, {"0.0", 35}, {"(-.3.0)", 35}, {"12.25", 12.25}};
  for (const auto& f : fars) {
    SCOPED_TRACE(f.value);
    EXPECT_EQ(on(std::string("QV7SceneSetShadowFarDistance s ") + f.value), "1");
    EXPECT_FLOAT_EQ(sm_->getShadowFarDistance(), static_cast<float>(f.far));
    EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowFarDistance s"), f.far));
  }
  EXPECT_EQ(on("QV7SceneSetShadowDirectionalLightExtrusionDistance s 0.0"), "1");
  // The sum uses the far distance in force at the call, here 12.25 from the last row: 12.25 + 50 =
  // 62.25. The 33.5 set earlier is gone.
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowDirectionalLightExtrusionDistance s"), 62.25));

  EXPECT_EQ(on("[(QV7SceneSetShadowTextureFadeStart s 0.25) (QV7SceneSetShadowTextureFadeEnd s 0.75)]"), "[1 1]");
  // An exact comparison works here because 0.25, 0.75 and the 0.125 below have exact binary forms,
  // so nothing is rounded on the way through the script.
  EXPECT_EQ(shadows_->GetShadowFadeStart(), 0.25f);
  EXPECT_EQ(shadows_->GetShadowFadeEnd(), 0.75f);
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowTextureFadeStart s"), 0.25));
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowTextureFadeEnd s"), 0.75));

  EXPECT_EQ(on("QV7SceneSetShadowDirLightTextureOffset s 0.125"), "1");
  EXPECT_EQ(sm_->getShadowDirLightTextureOffset(), 0.125f);
  EXPECT_TRUE(isFloat(eval("QV7SceneGetShadowDirLightTextureOffset s"), 0.125));
  // A zero result is the word 0.
  EXPECT_EQ(on("QV7SceneSetShadowDirLightTextureOffset s 0.0; QV7SceneGetShadowDirLightTextureOffset s"), "0");
}

// The texture count: 1 to 8; the size: any whose low 16 bits are not all
// 0, the scene manager taking those bits and the manager the whole; the
// quality: 1 to 16384. A refused value changes nothing.
TEST_F(Qv7LightingTest, CountsSizesAndQualitiesOutsideTheirRangesAreRefused)
{
  // The last column is the state after the row, so the order matters: the three refused values
  // must leave the 3 set by the first row. Both ends of the range, 1 and 8, are taken, and 0 and 9
  // just outside it are not.
  const struct {
    const char* value;
    const char* answer;
    size_t count;
  } counts[] = {{"3", "1", 3}, {"0", "nil", 3}, {"9", "nil", 3}, {"(-5)", "nil", 3}, {"8", "1", 8}, {"1", "1", 1}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(on(std::string("QV7SceneSetShadowTextureCount s ") + c.value), c.answer);
    EXPECT_EQ(sm_->getShadowTextureConfigList().size(), c.count);
    EXPECT_EQ(on("QV7SceneGetShadowTextureCount s"), integer(static_cast<int64_t>(c.count)));
  }

  // The shadow manager keeps the whole number while the texture is as wide as its low 16 bits.
  // 65537 is 65536 + 1, so it is kept as 65537 with a width of 1. 65536 and -65536 have low bits
  // of 0 and are refused, each leaving what the row before had set.
  const struct {
    int32_t value;
    const char* answer;
    int32_t kept;
    unsigned width;
  } sizes[] = {{1024, "1", 1024, 1024},   {65536, "nil", 1024, 1024},  {0, "nil", 1024, 1024},
               {65537, "1", 65537, 1},    {-65536, "nil", 65537, 1}, {512, "1", 512, 512}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(on("QV7SceneSetShadowTextureSize s " + (c.value < 0 ? "(" + integer(c.value) + ")" : integer(c.value))),
              c.answer);
    EXPECT_EQ(shadows_->GetTextureSize(), c.kept);
    EXPECT_EQ(sm_->getShadowTextureConfigList().at(0).width, c.width);
    // The getter answers from the shadow manager, so after 65537 a script reads 65537 and not the
    // width of 1 that the texture has.
    EXPECT_EQ(on("QV7SceneGetShadowTextureSize s"), integer(c.kept));
  }

  // The setter goes by the range and not by the named constants: 1 and 16384 have no
  // QV7_SHADOWS_QUALITY name and are still accepted. Refused rows repeat the value before them.
  const struct {
    const char* value;
    const char* answer;
    int32_t kept;
  } qualities[] = {{"1024", "1", 1024}, {"0", "nil", 1024},     {"16385", "nil", 1024}, {"(-7)", "nil", 1024},
                   {"16384", "1", 16384}, {"1", "1", 1},       {"256", "1", 256}};
  for (const auto& c : qualities) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(on(std::string("QV7SceneSetShadowQuality s ") + c.value), c.answer);
    EXPECT_EQ(shadows_->GetShadowQuality(), c.kept);
    EXPECT_EQ(on("QV7SceneGetShadowQuality s"), integer(c.kept));
  }
  EXPECT_TRUE(seen().empty());
}

// The lighting technique reaches the current technique: the stencil one
// takes its code from it.
TEST_F(Qv7LightingTest, TheLightingTechniqueIsStoredAndReachesTheCurrentTechnique)
{
  EXPECT_EQ(on("[(QV7SceneSetShadowLightingTechnique s QV7_ADDITIVE_SHADOWS_PRESET_TECHNIQUE) "
               "(QV7SceneGetShadowLightingTechnique s)]"),
            "[1 1]");
  EXPECT_EQ(shadows_->GetLightingTechnique(), 1);
  const Ogre::RenderSystemCapabilities* caps = Ogre::Root::getSingleton().getRenderSystem()->getCapabilities();
  // The storing part above needs no device and has run by now. What follows needs a real stencil
  // technique, so it is skipped where the render system has no hardware stencil.
  if (!caps || !caps->hasCapability(Ogre::RSC_HWSTENCIL)) GTEST_SKIP() << "no stencil buffer to draw with";
  s_->SetShadowType(SShadowManager::QV7_SHADOW_STENCIL);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_STENCIL_ADDITIVE);
  // Sent while the stencil technique is active and not set again afterwards: the change has to
  // reach the running technique by itself and turn 17 (16 + 1) into 18 (16 + 2).
  EXPECT_EQ(on("QV7SceneSetShadowLightingTechnique s 2"), "1");
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_STENCIL_MODULATIVE);
  EXPECT_EQ(on("QV7SceneGetShadowTechnique s"), "18");
}

// Each setup is a new object the scene manager shares, set up as named;
// scripts are told the default one all along. The default camera only
// switches shadows off.
TEST_F(Qv7LightingTest, CameraSetupsAreInstalledOnTheSceneManagerWithTheirSettings)
{
  EXPECT_EQ(on("[(QV7SceneSetFocusedShadowCamera s) (QV7SceneGetShadowCameraSetup s)]"), "[1 0]");
  // Keeps the first setup alive past the second call. Were it freed, the new setup could be given
  // the same address and the comparison below would prove nothing.
  const Ogre::ShadowCameraSetupPtr focused = sm_->getShadowCameraSetup();
  // The exact type is compared because Ogre's LiSPSM setup derives from the focused one, so a
  // dynamic_cast would accept that as well. It also makes the static_cast on the next line valid.
  ASSERT_EQ(typeid(*focused), typeid(Ogre::FocusedShadowCameraSetup));
  EXPECT_TRUE(static_cast<const Ogre::FocusedShadowCameraSetup&>(*focused).getUseAggressiveFocusRegion());
  EXPECT_EQ(on("QV7SceneSetFocusedShadowCamera s"), "1");
  EXPECT_NE(sm_->getShadowCameraSetup(), focused);

  EXPECT_EQ(on("[(QV7SceneSetLISPSMShadowCamera s) (QV7SceneGetShadowCameraSetup s)]"), "[1 0]");
  const Ogre::ShadowCameraSetupPtr lispsm = sm_->getShadowCameraSetup();
  const auto* light = dynamic_cast<const Ogre::LiSPSMShadowCameraSetup*>(lispsm.get());
  ASSERT_NE(light, nullptr);
  EXPECT_NEAR(light->getOptimalAdjustFactor(), 0.1, 1e-7);
  EXPECT_TRUE(light->getUseSimpleOptimalAdjust());
  // One threshold seen in both units: 0.451 radians times 180 / pi is about 25.8404 degrees.
  // Checking both would catch a value passed in the wrong unit.
  EXPECT_NEAR(light->getCameraLightDirectionThreshold().valueDegrees(), 25.840395, 1e-4);
  EXPECT_NEAR(light->getCameraLightDirectionThreshold().valueRadians(), 0.451, 1e-6);

  // Shadows are switched on first so that the default camera call has something to switch off. The
  // LiSPSM setup is still installed afterwards, as that call puts no setup of its own in place.
  s_->SetShadowType(SShadowManager::QV7_SHADOW_STENCIL);
  EXPECT_EQ(on("[(QV7SceneSetDefaultShadowCamera s) (QV7SceneGetShadowPreset s) (QV7SceneGetShadowCameraSetup s)]"),
            "[1 0 0]");
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  EXPECT_EQ(sm_->getShadowCameraSetup(), lispsm);
  EXPECT_TRUE(seen().empty());
}

// One plane per scene: made with the given normal and distance for a new
// plane-optimal setup, replaced by the next (the old one deleted only
// once the new setup is in), deleted with the scene after its scene
// manager.
TEST_F(Qv7LightingTest, TheShadowCameraPlaneIsKeptReplacedAndDeletedWithTheScene)
{
  EXPECT_EQ(on("QV7SceneSetPlaneShadowCamera s [0.0 1.0 0.0] 2.5"), "1");
  Ogre::MovablePlane* first = s_->GetShadowCameraPlane();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getName(), "PlaneShadowCamera");
  EXPECT_EQ(first->normal, Ogre::Vector3::UNIT_Y);
  EXPECT_EQ(first->d, 2.5f);
  // Held so that its address cannot be used again for the next setup, which the listener checks
  // depend on. Once the first plane is deleted this object still refers to it, so it may be
  // compared by address but no longer used.
  const Ogre::ShadowCameraSetupPtr firstSetup = sm_->getShadowCameraSetup();
  EXPECT_NE(dynamic_cast<const Ogre::PlaneOptimalShadowCameraSetup*>(firstSetup.get()), nullptr);
  PlaneWatch firstWatch;
  firstWatch.manager = sm_;
  firstWatch.managerName = sm_->getName();
  // The plane keeps a bare pointer to the listener, so the watch has to live until the plane is
  // deleted, which the next plane call does. After that call first points to freed memory and is
  // not touched again.
  first->setListener(&firstWatch);

  // A nil normal is no normal: the zero vector; a nil component is 0.
  EXPECT_EQ(on("QV7SceneSetPlaneShadowCamera s nil (-.4.0)"), "1");
  Ogre::MovablePlane* second = s_->GetShadowCameraPlane();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(firstWatch.destroyed, 1);
  EXPECT_TRUE(firstWatch.managerAliveAtDestruction);
  // The scene manager must already share the new setup when the old plane goes. In the other order
  // its current setup would for a moment refer to a deleted plane.
  EXPECT_NE(firstWatch.setupAtDestruction, firstSetup.get());
  EXPECT_EQ(firstWatch.setupAtDestruction, sm_->getShadowCameraSetup().get());
  EXPECT_EQ(second->normal, Ogre::Vector3::ZERO);
  EXPECT_EQ(second->d, -4.0f);
  EXPECT_NE(dynamic_cast<const Ogre::PlaneOptimalShadowCameraSetup*>(sm_->getShadowCameraSetup().get()), nullptr);
  EXPECT_EQ(on("QV7SceneSetPlaneShadowCamera s [1.0 nil 0.0] 1.0"), "1");
  EXPECT_EQ(s_->GetShadowCameraPlane()->normal, Ogre::Vector3::UNIT_X);
  // A refused call keeps the plane.
  Ogre::MovablePlane* kept = s_->GetShadowCameraPlane();
  // The missing distance is noticed before a new plane is made, so the plane in place remains the
  // same object and not an equal copy.
  EXPECT_EQ(on("QV7SceneSetPlaneShadowCamera s [1.0 0.0 0.0] nil"), "nil");
  EXPECT_EQ(s_->GetShadowCameraPlane(), kept);

  PlaneWatch lastWatch;
  lastWatch.manager = sm_;
  lastWatch.managerName = sm_->getName();
  kept->setListener(&lastWatch);
  EXPECT_EQ(on("QV7SceneDelete s"), "1");
  EXPECT_EQ(scene("main"), nullptr);
  EXPECT_EQ(lastWatch.destroyed, 1);
  // On deletion the order is the other way round from a replacement: no new setup takes over, so
  // the scene manager, whose setup refers to the plane, has to go first and the plane after it.
  EXPECT_FALSE(lastWatch.managerAliveAtDestruction);
  // The scene, its scene manager and its shadow manager are gone from here on, so sm_ and shadows_
  // must not be used below this point either.
  s_ = nullptr;
}

// A material of any group, kept by the scene (alive while kept); an
// unknown name answers nil and keeps the previous one.
TEST_F(Qv7LightingTest, CasterAndReceiverMaterialsAreFoundSetAndKept)
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // The two materials sit in different resource groups, the scene's own and Ogre's default one, so
  // a lookup limited to the scene's group would miss the receiver.
  Ogre::MaterialPtr caster = materials.create("lightingCaster", s_->GetGroupName());
  Ogre::MaterialPtr receiver = materials.create("lightingReceiver", Ogre::RGN_DEFAULT);
  struct Side {
    const char* set;
    const char* get;
    Ogre::MaterialPtr material;
    // A pointer to the accessor, so that one loop can compare what scripts read with what the
    // scene holds for both the caster and the receiver.
    const Ogre::MaterialPtr& (SScene::*kept)() const;
  };
  const Side sides[] = {
      {"QV7SceneSetShadowCaster", "QV7SceneGetShadowCaster", caster, &SScene::GetShadowCasterMaterial},
      {"QV7SceneSetShadowReceiver", "QV7SceneGetShadowReceiver", receiver, &SScene::GetShadowReceiverMaterial},
  };
  for (const Side& side : sides) {
    SCOPED_TRACE(side.set);
    const std::string set = std::string(side.set) + " s ";
    const std::string get = std::string(side.get) + " s";
    // The unknown name is tried before and after a good one. The first time the getter must stay
    // nil, the second time it must still give the good name, which shows that a failed lookup does
    // not clear the slot.
    EXPECT_EQ(on(set + "\"noSuchMaterial\""), "nil");
    EXPECT_EQ(on(get), "nil");
    EXPECT_FALSE((s_->*side.kept)());
    const std::string name = side.material->getName();
    EXPECT_EQ(on(set + "\"" + name + "\""), "1");
    EXPECT_EQ((s_->*side.kept)(), side.material);
    EXPECT_EQ(on(get), "\"" + name + "\"");
    EXPECT_EQ(on(set + "\"noSuchMaterial\""), "nil");
    EXPECT_EQ(on(get), "\"" + name + "\"");
  }
  // The scene's reference outlives the manager's.
  materials.remove(caster);
  const Ogre::Material* held = caster.get();
  caster.reset();
  EXPECT_EQ(s_->GetShadowCasterMaterial().get(), held);
  // The material manager no longer knows this name, so the getter has to answer from the material
  // the scene kept and not from a new lookup.
  EXPECT_EQ(on("QV7SceneGetShadowCaster s"), "\"lightingCaster\"");
  // Another found material replaces the kept one.
  EXPECT_EQ(on("QV7SceneSetShadowCaster s \"lightingReceiver\""), "1");
  // The same material may fill both roles: the receiver slot took it in the loop above and still
  // has it.
  EXPECT_EQ(s_->GetShadowCasterMaterial(), receiver);
  // Loading the materials writes the engine's own lines; none is a failure.
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.text.find("An exception"), std::string::npos) << l.text;
}

// A material whose best technique has no pass, which the scene manager
// cannot take, is refused like an unknown one; one without any technique
// is taken.
TEST_F(Qv7LightingTest, AMaterialWithoutAPassIsRefused)
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr passless = materials.create("lightingPassless", s_->GetGroupName());
  // A newly created Ogre material has one technique with one pass. Removing the pass leaves a
  // technique that can be found but has nothing to draw with, which is the case to refuse.
  passless->getTechnique(0)->removeAllPasses();
  Ogre::MaterialPtr bare = materials.create("lightingBare", s_->GetGroupName());
  // With no technique at all there is no best one to look for a pass in, so the check that refuses
  // the other material does not apply here.
  bare->removeAllTechniques();
  for (const char* set : {"QV7SceneSetShadowCaster", "QV7SceneSetShadowReceiver"}) {
    SCOPED_TRACE(set);
    EXPECT_EQ(on(std::string(set) + " s \"lightingPassless\""), "nil");
  }
  // Looked at on the scene as well as through the getters, as a refused material must not be kept
  // even though its name was found.
  EXPECT_FALSE(s_->GetShadowCasterMaterial());
  EXPECT_FALSE(s_->GetShadowReceiverMaterial());
  EXPECT_EQ(on("[(QV7SceneGetShadowCaster s) (QV7SceneGetShadowReceiver s)]"), "[nil nil]");
  EXPECT_EQ(on("[(QV7SceneSetShadowCaster s \"lightingBare\") (QV7SceneSetShadowReceiver s \"lightingBare\")]"),
            "[1 1]");
  EXPECT_EQ(s_->GetShadowCasterMaterial(), bare);
  EXPECT_EQ(s_->GetShadowReceiverMaterial(), bare);
}
