// The sky on a renderer root under Xvfb: layer indexes, heights against
// the ceiling, the frame's overwrites and the wind's scroll, enabling and
// disabling, the listener on each target, failures, and the volumetric
// and lightning rules over the capability seam.
#include <OgreBillboardSet.h>
#include <OgreException.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreRenderTarget.h>
#include <OgreRenderWindow.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/sky/tests/qv7_target_listeners.h"

using namespace QV7;

namespace {

// Runs f and flattens what it throws to one string, so that a table can compare class, description
// and source in a single EXPECT_EQ. The leading digit tells the two expected classes apart. A call
// that throws nothing gives "no exception", which matches no expected text and so fails the
// comparison.
std::string renderError(const std::function<void()>& f)
{
  try {
    // The two specific handlers must stay above Ogre::Exception: it is their base class, and
    // placed first it would catch both and report them as "other".
    f();
  } catch (const Ogre::InvalidParametersException& e) {
    return "2 " + e.getDescription() + " | " + e.getSource();
  } catch (const Ogre::ItemIdentityException& e) {
    return "4 " + e.getDescription() + " | " + e.getSource();
  } catch (const Ogre::Exception& e) {
    return "other " + e.getFullDescription();
  }
  return "no exception";
}

// Answers a fixed uniform random number.
struct FixedRandom : Ogre::Math::RandomValueProvider {
  explicit FixedRandom(float v) : value(v) {}
  // Code that draws several numbers in a row gets the same one each time. Ogre keeps only the
  // pointer to a provider, so an instance has to be deregistered before it goes out of scope.
  Ogre::Real getRandomUnit() override { return value; }
  float value;
};

}  // namespace

// The scene of the buffer fixture plus short ways to its sky. The accessors walk from the scene to
// the environment and the sky on each call and cache nothing, so they stay right after
// remakeWith3DTextures() has replaced the environment.
class Qv7SkyTest : public Qv7BufferSceneTest {
 protected:
  Qv7SkyTest() : Qv7BufferSceneTest("sky") {}
  // The capability query and Ogre's random provider are process-wide, so they are put back here
  // for the next test, also when a fatal assertion ended this one early. The scene goes first,
  // while the query it was made under is still installed.
  void TearDown() override
  {
    Qv7BufferSceneTest::TearDown();
    SSkyCapabilities::Reset();
    Ogre::Math::SetRandomValueProvider(nullptr);
  }
  SEnvironment* env() const { return s_->GetEnvironment(); }
  SSky* sky() const { return env()->GetSky(); }
  SSky::CloudLayered* layers() const { return sky()->GetCloudLayered(); }
  // A fresh environment whose sky was made under the given capability.
  void remakeWith3DTextures(bool present)
  {
    // The query has to be replaced before the scene is cleared, as the new sky is made during the
    // clearing. The lambda holds a copy of present because it outlives this function. Pointers to
    // the environment or its sky taken before this call must be fetched again.
    SSkyCapabilities::Query() = [present] { return present; };
    s_->clearOgreScene();
  }
  void enableSky()
  {
    // The tests need both switches on for the module to exist; GetSkyX() is null while the sky is
    // off. A fatal failure here ends this helper, not the test that called it.
    env()->SetEnable(true);
    env()->SetSkyEnable(true);
    ASSERT_NE(sky()->GetSkyX(), nullptr);
  }
};

// A layer stores its offset from the ceiling, and the module's layer gets ceiling plus offset: -20
// under a ceiling of 100 lies at 80, and at 130 once the ceiling is 150, while the stored offset
// stays -20. The pass with the sky off shows that indexes and settings need no module.
TEST_F(Qv7SkyTest, LayersTakeTheLowestFreeIndexAndKeepTheirDistanceToTheCeiling)
{
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "sky on" : "sky off");
    if (enabled) enableSky();
    SSky::CloudLayered* l = layers();
    // Both passes share one scene, so the second would otherwise start with layers 1 and 2 and the
    // ceiling of 150 left by the first.
    l->RemoveAllLayers();
    sky()->SetCloudCeiling(100);
    EXPECT_EQ(l->AddLayer(-20, 0.001f, 0.05f, 1, 0.25f, 0.01f), 1u);
    EXPECT_EQ(l->AddLayer(0, 0.001f, 0.05f, 1, 0.25f, 0.01f), 2u);
    l->RemoveLayer(1);
    // Index 2 is still taken, so the freed 1 is handed out again rather than 3.
    EXPECT_EQ(l->AddLayer(-20, 0.001f, 0.05f, 1, 0.25f, 0.01f), 1u);
    EXPECT_EQ(l->GetLayerIndexes(), (std::vector<unsigned>{1, 2}));
    EXPECT_FLOAT_EQ(l->GetHeightFromCloudCeiling(1), -20);
    EXPECT_FLOAT_EQ(l->GetHeightFromCloudCeiling(2), 0);
    if (enabled) { EXPECT_FLOAT_EQ(l->GetLibraryLayer(1)->getOptions().Height, 80); }
    sky()->SetCloudCeiling(150);
    EXPECT_FLOAT_EQ(l->GetHeightFromCloudCeiling(1), -20);
    if (enabled) { EXPECT_FLOAT_EQ(l->GetLibraryLayer(1)->getOptions().Height, 130); }
    l->SetHeightFromCloudCeiling(2, 7);
    EXPECT_FLOAT_EQ(l->GetHeightFromCloudCeiling(2), 7);
    // Six different values, so that two parameters swapped on the way in or out would show. The
    // height of 3 also replaces the 7 set just above.
    l->SetParameters(2, 3, 0.5f, 0.2f, 0.3f, 0.4f, 0.6f);
    EXPECT_EQ((std::vector<float>{l->GetHeightFromCloudCeiling(2), l->GetScale(2), l->GetAttenuationDistance(2),
                                  l->GetAttenuationDetail(2), l->GetHeightVolume(2), l->GetVolumetricDisplacement(2)}),
              (std::vector<float>{3, 0.5f, 0.2f, 0.3f, 0.4f, 0.6f}));
    // With the sky off there is no module to ask, so the conditional skips the call through
    // GetSkyX() and compares 0 with 0.
    EXPECT_EQ(enabled ? sky()->GetSkyX()->getCloudsManager()->getCloudLayers().size() : 0u, enabled ? 2u : 0u);
  }
}

// The messages and sources are compared whole, so rewording one in the sky means changing it here.
// Index 9 belongs to no layer. Reading and writing a setting report the same source,
// GetLayerOptions, while removal has a message of its own.
TEST_F(Qv7SkyTest, FailuresNameTheirCauseAndSource)
{
  const struct {
    std::function<void()> call;
    const char* expected;
  } cases[] = {
      {[&] { sky()->GetComponent(static_cast<SSky::SkyComponentType>(3)); },
       "2 Invalid sky component type requested! | SSky::GetComponent"},
      {[&] { layers()->RemoveLayer(9); },
       "4 Cannot remove cloud layer, there's no layer associated with this index! | SSky::CloudLayered::RemoveLayer"},
      {[&] { layers()->GetScale(9); },
       "4 Cannot find cloud layer, there's no layer associated with this index! | SSky::CloudLayered::GetLayerOptions"},
      {[&] { layers()->SetScale(9, 1); },
       "4 Cannot find cloud layer, there's no layer associated with this index! | SSky::CloudLayered::GetLayerOptions"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderError(c.call), c.expected);
  EXPECT_EQ(sky()->GetComponent(SSky::SKY_COMPONENT_LAYERED_CLOUD), layers());
}

// The time factor, HDR and the viewport are all set while no module exists, so finding them on it
// afterwards shows that enabling applies what was stored.
TEST_F(Qv7SkyTest, EnablingBuildsTheModuleFromTheStoredSettings)
{
  env()->SetTimeSpeedFactor(10);
  sky()->SetHDREnable(true);
  SViewPort* v = wholeViewport();
  env()->RegisterViewport(v);
  enableSky();
  SkyX::SkyX* x = sky()->GetSkyX();
  // The module's multiplier is the environment's factor scaled by 0.0001: 10 becomes 0.001.
  EXPECT_FLOAT_EQ(x->getTimeMultiplier(), 10 * 0.0001f);
  EXPECT_EQ(x->getDome()->getVisibilityFlags(), 3u);
  EXPECT_FLOAT_EQ(x->getDomeRadiusMultiplier(), 0.8f);
  EXPECT_FLOAT_EQ(x->getMoonSize(), 0.12f);
  EXPECT_EQ(x->getLightingMode(), SkyX::SkyX::LM_HDR);
  const SkyX::AtmosphereManager::Options& o = x->getAtmosphereManager()->getOptions();
  // The sample count is cast to float to fit the same vector as the other options. The scattering
  // integral in qv7_sky_image_test.cpp holds these twelve values as its own constants, so a change
  // of a default has to be made in both places.
  EXPECT_EQ((std::vector<float>{o.InnerRadius, o.OuterRadius, o.HeightPosition, o.RayleighMultiplier, o.MieMultiplier,
                                o.SunIntensity, o.WaveLength.x, o.WaveLength.y, o.WaveLength.z, o.G, o.Exposure,
                                static_cast<float>(o.NumberOfSamples)}),
            (std::vector<float>{5.92f, 6.3311f, 0.01f, 0.003075f, 0.00125f, 15, 0.57f, 0.54f, 0.44f, -0.991f, 2, 4}));
  // Kept in a local so that the listener count can be read on the same target before and after the
  // sky is turned off.
  Ogre::RenderTarget* target = v->GetOgreViewPortPointer()->getTarget();
  EXPECT_EQ(Qv7TargetListeners::count(target, x), 1u);
  sky()->AddViewport(v->GetOgreViewPortPointer());
  EXPECT_EQ(Qv7TargetListeners::count(target, x), 1u) << "registered again, still once";
  // Frames centre the dome on the camera before the viewport renders.
  cam_->SetPosition(Ogre::Vector3(30, 40, 50));
  frame();
  EXPECT_EQ(x->getSceneNode()->_getDerivedPosition(), Ogre::Vector3(30, 40, 50));
  sky()->SetEnable(false);
  EXPECT_EQ(sky()->GetSkyX(), nullptr);
  EXPECT_EQ(Qv7TargetListeners::count(target, x), 0u);
}

TEST_F(Qv7SkyTest, DisablingAndEnablingRestoresLayersLightingAndLightning)
{
  // Without 3-D textures the sky has no volumetric component, and the SetEnabled() call on it
  // below would go through a null pointer.
  remakeWith3DTextures(true);
  enableSky();
  layers()->SetEnabled(true);
  sky()->GetCloudVolumetric()->SetEnabled(true);
  layers()->AddLayer(-20, 0.002f, 0.05f, 1, 0.25f, 0.01f);
  layers()->AddLayer(10, 0.001f, 0.05f, 1, 0.25f, 0.01f);
  sky()->SetHDREnable(true);
  sky()->SetLightningEnable(true);
  // Turning the sky off destroys the module, so all that is checked below has to come from the
  // settings kept outside it. The module pointer is fetched only after the sky is back on.
  sky()->SetEnable(false);
  sky()->SetEnable(true);
  SkyX::SkyX* x = sky()->GetSkyX();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->getCloudsManager()->getCloudLayers().size(), 2u);
  // No ceiling is set in this test, so 80 rests on the sky's initial ceiling of 100, less 20. The
  // two layers differ in scale, which shows that index 1 got its own options back and not those of
  // layer 2.
  EXPECT_FLOAT_EQ(layers()->GetLibraryLayer(1)->getOptions().Height, 80);
  EXPECT_FLOAT_EQ(layers()->GetLibraryLayer(1)->getOptions().Scale, 0.002f);
  EXPECT_EQ(x->getLightingMode(), SkyX::SkyX::LM_HDR);
  SkyX::LightningManager* l = x->getVCloudsManager()->getLightningManager();
  EXPECT_TRUE(l->isEnabled());
  EXPECT_FLOAT_EQ(l->getAverageLightningApparitionTime(), 0.5f);
  EXPECT_EQ(l->getLightningColor(), Ogre::Vector3(1.0f, 0.976f, 0.92f));
  EXPECT_FLOAT_EQ(l->getLightningTimeMultiplier(), 2);
}

TEST_F(Qv7SkyTest, AFrameSetsTheDetailFromTheHumidity)
{
  enableSky();
  layers()->SetEnabled(true);
  env()->SetHumidity(25);
  const unsigned i = layers()->AddLayer(0, 0.001f, 0.05f, 1, 0.25f, 0.01f);
  layers()->SetAttenuationDetail(i, 0.3f);
  // Checked before the frame, so that the 1.5 afterwards is known to come from the frame. A detail
  // set by hand lasts until then; the frame replaces it, in the stored options and the module's
  // layer alike, by the value for the humidity, here 1.5 for 25.
  EXPECT_FLOAT_EQ(layers()->GetAttenuationDetail(i), 0.3f);
  frame();
  EXPECT_FLOAT_EQ(layers()->GetAttenuationDetail(i), 1.5f);
  EXPECT_FLOAT_EQ(layers()->GetLibraryLayer(i)->getOptions().DetailAttenuation, 1.5f);
}

TEST_F(Qv7SkyTest, LayersScrollAtOneSpeedWhateverTheTimeFactor)
{
  enableSky();
  layers()->SetEnabled(true);
  env()->SetWindSpeed(2);
  env()->SetWindDirection(Ogre::Vector2(1, 0));
  const unsigned i = layers()->AddLayer(0, 0.001f, 0.05f, 1, 0.25f, 0.01f);
  // One second of the sky's frames, read from the module's layer.
  const auto scroll = [&] {
    // The offset carries over from one case to the next, so the distance is taken as a difference
    // and not read as an absolute value.
    const Ogre::Vector2 before = layers()->GetLibraryLayer(i)->getScrollOffset();
    for (int k = 0; k < 4; k++) sky()->Update(0.25f);
    return (layers()->GetLibraryLayer(i)->getScrollOffset() - before).x;
  };
  // From 0.5 to 100 the size of the factor makes no difference to the 0.2 a second; its sign does,
  // as a negative factor scrolls the layer backwards. A pause stops it.
  const struct {
    float factor;
    bool paused;
    float expected;
  } cases[] = {{0.5f, false, 0.2f}, {1, false, 0.2f},    {10, false, 0.2f}, {100, false, 0.2f},
               {-0.5f, false, -0.2f}, {-10, false, -0.2f}, {1, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.factor) + (c.paused ? " paused" : ""));
    env()->SetTimeSpeedFactor(c.factor);
    env()->SetPaused(c.paused);
    EXPECT_NEAR(scroll(), c.expected, 1e-4);
  }
}

TEST_F(Qv7SkyTest, ANewMoonTextureIsOnTheMoonMaterialInTheNextFrame)
{
  enableSky();
  // The material is looked up by name on each call, so the result is what the renderer's material
  // holds at that moment and not the name stored in the moon.
  const auto texture = [] {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName("SkyX_Moon", Ogre::RGN_AUTODETECT);
    return m->getTechnique(0)->getPass(0)->getTextureUnitState(0)->getTextureName();
  };
  EXPECT_EQ(texture(), "SkyX_Moon.png");
  // GetMoon() returns the common light type, and the texture name belongs to SMoon, hence the
  // cast. The setter alone is not expected to touch the material; the frame after it does.
  static_cast<SMoon*>(env()->GetMoon())->SetTextureName("RedMoon.png");
  frame();
  EXPECT_EQ(texture(), "RedMoon.png");
  static_cast<SMoon*>(env()->GetMoon())->SetTextureName("SkyX_Moon.png");
  frame();
  EXPECT_EQ(texture(), "SkyX_Moon.png");
}

// The lightning switch still keeps its value without volumetric clouds, but AddLightning() then
// does nothing instead of failing. The module's cloud and lightning managers exist all the same,
// which is why the bolts can be read through them.
TEST_F(Qv7SkyTest, WithoutThreeDTexturesThereAreNoVolumetricCloudsNorBolts)
{
  remakeWith3DTextures(false);
  EXPECT_EQ(sky()->GetComponent(SSky::SKY_COMPONENT_VOLUMETRIC_CLOUD), nullptr);
  enableSky();
  sky()->SetLightningEnable(true);
  EXPECT_TRUE(sky()->GetLightningEnable());
  sky()->AddLightning(Ogre::Vector3::ZERO, Ogre::Vector3::NEGATIVE_UNIT_Y, 100);
  EXPECT_TRUE(sky()->GetSkyX()->getVCloudsManager()->getLightningManager()->getBolts().empty());
}

TEST_F(Qv7SkyTest, TheRenderersOwnCapabilityDecidesTheVolumetricClouds)
{
  // The first pair of brackets returns the installed query, the second runs it. No query is
  // installed by this test, so the answer is the renderer's. Either answer can pass, and the line
  // printed below tells which one was tested.
  const bool present = SSkyCapabilities::Query()();
  std::printf("3-D textures reported by this renderer: %s\n", present ? "yes" : "no");
  EXPECT_EQ(sky()->GetComponent(SSky::SKY_COMPONENT_VOLUMETRIC_CLOUD) != nullptr, present);
}

TEST_F(Qv7SkyTest, VolumetricCloudsFollowTheWindCeilingAndHumidity)
{
  remakeWith3DTextures(true);
  enableSky();
  env()->SetPaused(true);
  // The expected size is the humidity times 0.013333334, held at 1: 30 gives 0.4, 50 gives about
  // 0.667, and 90, which would come to 1.2, gives 1. The third case has no wind.
  const struct {
    float humidity, size;
    Ogre::Vector2 wind;
    float speed, ceiling;
  } cases[] = {{90, 1, {1, 0}, 2, 100}, {30, 0.4f, {0, 1}, 3, 200}, {50, 50 * 0.013333334f, {0, 0}, 2, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.humidity);
    // The component is off while the settings change, so switching it on builds the clouds from
    // all of them at once, with no frame needed.
    sky()->GetCloudVolumetric()->SetEnabled(false);
    env()->SetHumidity(c.humidity);
    env()->SetWindDirection(c.wind);
    env()->SetWindSpeed(c.speed);
    sky()->SetCloudCeiling(c.ceiling);
    sky()->SetAnimationSpeed(1.5f);
    sky()->GetCloudVolumetric()->SetEnabled(true);
    SkyX::VCloudsManager* v = sky()->GetSkyX()->getVCloudsManager();
    EXPECT_FALSE(v->getAutoupdate());
    EXPECT_FLOAT_EQ(v->getAverageCloudsSize(), c.size);
    EXPECT_FLOAT_EQ(v->getHumidity(), c.humidity * 0.01f);
    // The direction is read back from the environment, so the test does not depend on the form in
    // which it is stored. No wind means speed 0 whatever wind speed is set, and its direction is
    // left unchecked. The first case gives 2 x 100 x 1.5 x 0.06666667 = 20, the second 60.
    const Ogre::Vector2 w = env()->GetWindDirection();
    EXPECT_FLOAT_EQ(v->getWindSpeed(), w == Ogre::Vector2::ZERO ? 0 : c.speed * c.ceiling * 1.5f * 0.06666667f);
    if (w != Ogre::Vector2::ZERO) {
      EXPECT_FLOAT_EQ(v->getWindDirection().valueRadians(), std::atan2(w.x, -w.y));
    }
    // The slab grows with the ceiling: at 100 the radius is about 1333 and the clouds lie between
    // about 33 and 133; at 200 all three double.
    EXPECT_FLOAT_EQ(v->getRadius(), c.ceiling * 13.333334f);
    EXPECT_FLOAT_EQ(v->getHeight().x, v->getRadius() * 0.025f);
    EXPECT_FLOAT_EQ(v->getHeight().y, v->getRadius() * 0.1f);
    EXPECT_FLOAT_EQ(v->getDataUpdateTime(), 5);
  }
  // A new ceiling recreates the clouds in the next frame.
  sky()->SetCloudCeiling(300);
  // Unlike in the loop, the component stays on here, so the frame itself has to notice the change,
  // even though the environment is paused. The radius becomes 4000.
  frame();
  EXPECT_FLOAT_EQ(sky()->GetSkyX()->getVCloudsManager()->getRadius(), 300 * 13.333334f);
}

TEST_F(Qv7SkyTest, TheSunGradientIsBuiltFromTheLightsAndOnlyWhenTheyChange)
{
  remakeWith3DTextures(true);
  enableSky();
  SSkyLight* sun = env()->GetSun();
  SSkyLight* moon = env()->GetMoon();
  // The sun and the moon get different colours, so a gradient frame taken from the wrong light
  // would not compare equal.
  sun->SetLightColour(Ogre::ColourValue(1, 0.8f, 0.6f, 1));
  moon->SetLightColour(Ogre::ColourValue(0.4f, 0.5f, 0.9f, 1));
  SSky::CloudVolumetric* c = sky()->GetCloudVolumetric();
  c->SetEnabled(true);
  const auto rgb = [](const Ogre::ColourValue& v) { return Ogre::Vector3(v.r, v.g, v.b); };
  // Nine frames from position 1 down to 0: six from the sun, black at 0.4125, then two from the
  // moon. The colours are asked of the lights themselves, so this checks which samples are used
  // and where they go. Order counts, as the vectors are compared element by element.
  const std::vector<std::pair<Ogre::Vector3, float>> expected{
      {rgb(sun->GetLightColour(0.82978725f)), 1.0f},   {rgb(sun->GetLightColour(0.57446814f)), 0.75f},
      {rgb(sun->GetLightColour(0.25531918f)), 0.5625f}, {rgb(sun->GetLightColour(0.14893618f)), 0.5f},
      {rgb(sun->GetLightColour(0.10212767f)), 0.4725f}, {rgb(sun->GetLightColour(0.06382978f)), 0.45f},
      {Ogre::Vector3::ZERO, 0.4125f},                   {rgb(moon->GetLightColour(0.06382978f)), 0.25f},
      {rgb(moon->GetLightColour(0.57446814f)), 0.0f}};
  EXPECT_EQ(sky()->GetSkyX()->getVCloudsManager()->getSunGradient().getColorFrames(), expected);
  // Unchanged colours leave a gradient alone; a change or force rebuilds.
  SkyX::ColorGradient marker;
  // A gradient of one frame, put straight into the module behind the component's back: the count
  // stays 1 if the component leaves it alone and becomes 9 if it rebuilds.
  marker.addCFrame({Ogre::Vector3::UNIT_X, 0.5f});
  sky()->GetSkyX()->getVCloudsManager()->setSunGradient(marker);
  c->CheckSunColourGradient(false);
  EXPECT_EQ(sky()->GetSkyX()->getVCloudsManager()->getSunGradient().getColorFrames().size(), 1u);
  c->CheckSunColourGradient(true);
  EXPECT_EQ(sky()->GetSkyX()->getVCloudsManager()->getSunGradient().getColorFrames(), expected);
  sky()->GetSkyX()->getVCloudsManager()->setSunGradient(marker);
  sun->SetLightColour(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
  c->CheckSunColourGradient(false);
  // Only the count is compared, because expected still holds the sun's former colours.
  EXPECT_EQ(sky()->GetSkyX()->getVCloudsManager()->getSunGradient().getColorFrames().size(), 9u);
}

// Lightning that is on strikes by itself, on average once every apparition
// time (0.5 s) of its clock (time multiplier 2), from the clouds' floor
// down; a paused environment holds it.
TEST_F(Qv7SkyTest, LightningStrikesByItselfOnAverageOnceAnApparitionTime)
{
  remakeWith3DTextures(true);
  enableSky();
  env()->SetPaused(false);
  sky()->GetCloudVolumetric()->SetEnabled(true);
  SkyX::VCloudsManager* v = sky()->GetSkyX()->getVCloudsManager();
  SkyX::LightningManager* l = v->getLightningManager();
  FixedRandom random(0.5f);
  Ogre::Math::SetRandomValueProvider(&random);
  // The chance of a strike is dt x 2 / 0.5, and the fixed draw of 0.5 has to fall below it: 0.4
  // misses, 0.8 strikes. The last two cases repeat the striking step with the lightning off and
  // with a pause. The order matters: the unpaused third step ages the bolt of the second, which
  // would otherwise still have age 0 in the paused one and be counted as new.
  const struct {
    bool lightning, paused;
    float dt;
    size_t bolts;
  } cases[] = {{true, false, 0.1f, 0},  // a chance of 0.4
               {true, false, 0.2f, 1},  // 0.8
               {false, false, 0.2f, 0},
               {true, true, 0.2f, 0}};
  std::vector<SkyX::LightningManager::Bolt> struck;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lightning << c.paused << " " << c.dt);
    sky()->SetLightningEnable(c.lightning);
    env()->SetPaused(c.paused);
    sky()->Update(c.dt);
    // Bolts struck in this update have not aged yet; older ones may have
    // ended in it.
    size_t fresh = 0;
    for (const SkyX::LightningManager::Bolt& b : l->getBolts())
      if (b.age == 0) {
        fresh++;
        // Copied, since a later update may remove the bolt from the manager before it is examined
        // below.
        struck.push_back(b);
      }
    EXPECT_EQ(fresh, c.bolts);
  }
  // Done before the fatal assertion, which could leave the test while Ogre still points at the
  // local provider.
  Ogre::Math::SetRandomValueProvider(nullptr);
  ASSERT_EQ(struck.size(), 1u);
  const SkyX::LightningManager::Bolt& b = struck.front();
  const Ogre::Vector2 h = v->getHeight();
  // The strike starts three tenths of the way up the cloud slab and, seen from above, within half
  // the radius of the centre.
  EXPECT_FLOAT_EQ(b.position.y, h.x + (h.y - h.x) * 0.3f);
  EXPECT_LT(Ogre::Vector2(b.position.x, b.position.z).length(), v->getRadius() * 0.5f + 1e-3f);
  EXPECT_LT(b.direction.y, -0.9f);
  EXPECT_EQ(b.subdivisions, 21);  // 0.5 x 18 + 12
}

// The count is the draw x 18 + 12 with the fraction dropped: 0 gives 12, and 0.999 gives 29.98,
// hence 29. A bolt of n subdivisions has n + 1 points, the first of them at the position passed
// in.
TEST_F(Qv7SkyTest, LightningBoltsTakeTheirSubdivisionsFromTheRandomNumber)
{
  remakeWith3DTextures(true);
  enableSky();
  sky()->GetCloudVolumetric()->SetEnabled(true);
  sky()->SetLightningEnable(true);
  const struct {
    float r;
    int subdivisions;
  } cases[] = {{0, 12}, {0.999f, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r);
    FixedRandom random(c.r);
    Ogre::Math::SetRandomValueProvider(&random);
    SkyX::LightningManager* l = sky()->GetSkyX()->getVCloudsManager()->getLightningManager();
    // A bolt of the previous case may still be alive, so the new one is found as one more than
    // before, at the back of the list.
    const size_t before = l->getBolts().size();
    sky()->AddLightning(Ogre::Vector3(0, 100, 0), Ogre::Vector3::NEGATIVE_UNIT_Y, 50);
    Ogre::Math::SetRandomValueProvider(nullptr);
    ASSERT_EQ(l->getBolts().size(), before + 1);
    EXPECT_EQ(l->getBolts().back().subdivisions, c.subdivisions);
    EXPECT_EQ(l->getBolts().back().points.size(), static_cast<size_t>(c.subdivisions + 1));
    EXPECT_EQ(l->getBolts().back().points.front(), Ogre::Vector3(0, 100, 0));
  }
  sky()->SetLightningEnable(false);
  // Counted after the switch is off, so the check does not depend on whether switching off clears
  // the bolts already there.
  const size_t before = sky()->GetSkyX()->getVCloudsManager()->getLightningManager()->getBolts().size();
  sky()->AddLightning(Ogre::Vector3::ZERO, Ogre::Vector3::NEGATIVE_UNIT_Y, 10);
  EXPECT_EQ(sky()->GetSkyX()->getVCloudsManager()->getLightningManager()->getBolts().size(), before);
}
