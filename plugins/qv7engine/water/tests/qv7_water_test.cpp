// The water on a renderer root under Xvfb: a new water's settings and what
// creation puts on the module, the water viewport through registrations and
// camera changes, the colour from the sun's height, pause and wind, the
// component mask and its dependencies, and the settings that wait for the
// next instance.
#include <OgreBillboardSet.h>
#include <OgreException.h>
#include <OgreManualObject.h>
#include <OgreRenderTarget.h>
#include <OgreViewport.h>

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
#include "plugins/qv7engine/water/qv7_water.h"

using namespace QV7;

namespace {

// The description and source of a renderer's invalid-parameters failure
// (its error code 2); any other outcome fails the comparison.
std::string invalidParameters(const std::function<void()>& f)
{
  // Joining description and source lets one comparison check both. An exception of another type is
  // not caught here and fails the test by itself.
  try {
    f();
  } catch (const Ogre::InvalidParametersException& e) {
    return e.getDescription() + " | " + e.getSource();
  }
  return "no invalid-parameters failure";
}

}  // namespace

// The tests change settings through the environment and the water, step the water with Update()
// rather than whole frames where they can, and read the result back from the Hydrax instance. That
// instance comes and goes with the viewport, the camera and the enable switches, so a pointer to
// it is good only until one of these changes.
class Qv7WaterTest : public Qv7BufferSceneTest {
 protected:
  Qv7WaterTest() : Qv7BufferSceneTest("water") {}
  SEnvironment* env() const { return s_->GetEnvironment(); }
  SWater* water() const { return env()->GetWater(); }
  Hydrax::Hydrax* hydrax() const { return water()->GetHydrax(); }
  // Switches both levels on but registers no viewport, and until there is one no instance is made.
  void enableWater()
  {
    env()->SetEnable(true);
    env()->SetWaterEnable(true);
  }
  // The water on, with the whole window's viewport.
  SViewPort* waterOn()
  {
    SViewPort* v = wholeViewport();
    env()->RegisterViewport(v);
    enableWater();
    // A non-fatal check, because the fatal form can't be used in a function that returns a value.
    // Tests that rely on the instance assert it again where it matters.
    EXPECT_NE(hydrax(), nullptr);
    return v;
  }
};

TEST_F(Qv7WaterTest, ANewWaterHasItsDefaultsAndCreationSetsTheModule)
{
  // The settings live in the water itself, so they can be read, and changed, before any instance
  // exists.
  SWater* w = water();
  EXPECT_EQ(w->GetGeometryType(), SWater::WATER_GEOMETRY_INFINITE_PLANE);
  EXPECT_FLOAT_EQ(w->GetInfinitePlaneStrength(), 0.35f);
  EXPECT_FLOAT_EQ(w->GetInfinitePlaneElevation(), 1);
  EXPECT_FLOAT_EQ(w->GetInfinitePlaneComplexity(), 256);
  EXPECT_FLOAT_EQ(w->GetInfinitePlaneChoppyStrength(), 0.0375f);
  EXPECT_EQ(w->GetColor(), Ogre::ColourValue(0.025f, 0.2f, 0.35f, 1));
  EXPECT_FLOAT_EQ(w->GetAnimationSpeed(), 1);
  EXPECT_EQ(w->GetPosition(), Ogre::Vector3::ZERO);
  const Hydrax::Noise::Perlin::Options& p = w->GetPerlinOptions();
  // Packing the options into one vector makes a failure print the whole set. Exact comparison
  // works because the values are stored and not computed.
  EXPECT_EQ((std::vector<float>{static_cast<float>(p.Octave), p.Scale, p.Falloff, p.Animspeed, p.Timemulti,
                                p.GPU_Strength}),
            (std::vector<float>{8, 0.85f, 0.49f, 1.4f, 1.27f, 0.2f}));
  EXPECT_EQ(p.GPU_LODParameters, Ogre::Vector3(0.5f, 50, 150000));
  const Hydrax::Noise::FFT::Options& f = w->GetFFTOptions();
  EXPECT_EQ((std::vector<float>{static_cast<float>(f.Resolution), f.PhysicalResolution, f.Scale, f.AnimationSpeed,
                                f.KwPower, f.Amplitude, f.GPU_Strength}),
            (std::vector<float>{128, 32, 0.25f, 0.1f, 6, 1, 0.2f}));
  EXPECT_EQ(f.WindDirection, Ogre::Vector2(4, 5));

  // Set before there is an instance, so the position read from it further down shows that creation
  // hands over stored settings.
  w->SetPosition(Ogre::Vector3(3, -2, 7));
  SViewPort* v = waterOn();
  Hydrax::Hydrax* h = hydrax();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->isCreated());
  EXPECT_EQ(h->getViewport(), v->GetOgreViewPortPointer());
  EXPECT_FLOAT_EQ(h->getPlanesError(), 0.195f);
  // The planes error is half the strength plus 0.02, here 0.175 + 0.02 = 0.195. This line repeats
  // the sum in double and rounds once to float, so it pins the result to the last bit, where a sum
  // done in float could differ.
  EXPECT_EQ(h->getPlanesError(), static_cast<float>(0.35f * 0.5 + static_cast<double>(0.02f)));
  // The surface carries flag 1 and the render textures draw with mask 2. The two share no bit, so
  // the water is left out of its own reflection and depth textures.
  EXPECT_EQ(h->getRttManager()->getVisibilityMask(), 2u);
  EXPECT_EQ(h->getEntity()->getVisibilityFlags(), 1u);
  EXPECT_EQ(h->getUnderwaterCameraSwitchDelta(), 0);
  EXPECT_FLOAT_EQ(h->getGlobalTransparency(), 0.05f);
  EXPECT_FLOAT_EQ(h->getFullReflectionDistance(), 1e11f);
  EXPECT_EQ(h->getPosition(), Ogre::Vector3(3, -2, 7));
  ASSERT_NE(h->getModule(), nullptr);
  EXPECT_EQ(h->getModule()->getName(), "ProjectedGrid");
  EXPECT_EQ(h->getModule()->getNoise()->getName(), "Perlin");
  EXPECT_EQ(h->getModule()->getNormalMode(), Hydrax::MaterialManager::NM_VERTEX);
  EXPECT_EQ(h->getComponents(), Hydrax::HYDRAX_COMPONENTS_ALL);
  // Exactly one registration: a second would run the water's callbacks twice for each update of
  // the target.
  EXPECT_EQ(Qv7TargetListeners::count(v->GetOgreViewPortPointer()->getTarget(), w), 1u);
  // The water itself listens to the render textures, which is how it can hide parts of the sky
  // while they are drawn.
  const std::vector<Hydrax::RttManager::RttListener*> listeners{w};
  EXPECT_EQ(h->getRttManager()->getRttListeners(), listeners);

  // Every component enabled, its defaults read back from the module.
  for (int type = SWater::WATER_COMPONENT_SUN; type <= SWater::WATER_COMPONENT_GODRAYS; type++)
    EXPECT_TRUE(w->GetComponent(static_cast<SWater::WaterComponentType>(type))->GetEnabled()) << type;
  EXPECT_EQ(w->GetSun()->GetPosition(), Ogre::Vector3(0, 10000, 0));
  EXPECT_EQ(w->GetSun()->GetColor(), Ogre::ColourValue(1, 0.9f, 0.6f, 1));
  EXPECT_EQ(w->GetGodRays()->GetExposure(), Ogre::Vector3(0.76f, 12.46f, 12.29f));
  EXPECT_EQ(w->GetGodRays()->GetNumberOfRays(), 100);
  EXPECT_TRUE(w->GetGodRays()->GetRaysIntersectionEnable());
  // The names and getters here pair up by index with the expected numbers below, so an entry added
  // to one list needs its partner at the same place in the other.
  const std::vector<std::pair<const char*, std::function<float()>>> values = {
      {"sun strength", [&] { return w->GetSun()->GetStrength(); }},
      {"sun area", [&] { return w->GetSun()->GetArea(); }},
      {"foam max distance", [&] { return w->GetFoam()->GetMaxDistance(); }},
      {"foam scale", [&] { return w->GetFoam()->GetScale(); }},
      {"foam start", [&] { return w->GetFoam()->GetStart(); }},
      {"foam transparency", [&] { return w->GetFoam()->GetTransparency(); }},
      {"depth limit", [&] { return w->GetDepth()->GetDepthLimit(); }},
      {"distance limit", [&] { return w->GetDepth()->GetDistanceLimit(); }},
      {"smooth power", [&] { return w->GetSmooth()->GetPower(); }},
      {"caustics scale", [&] { return w->GetCaustics()->GetScale(); }},
      {"caustics power", [&] { return w->GetCaustics()->GetPower(); }},
      {"caustics end", [&] { return w->GetCaustics()->GetEnd(); }},
      {"god rays intensity", [&] { return w->GetGodRays()->GetIntensity(); }},
      {"god rays speed", [&] { return w->GetGodRays()->GetSpeed(); }},
      {"rays size", [&] { return w->GetGodRays()->GetRaysSize(); }},
  };
  const std::vector<float> expected = {1.75f, 1500, 75000000, 0.075f, 0, 1, 9, 9, 5, 2.35f, 5, 0.55f, 0.015f, 1, 0.0254f};
  for (size_t i = 0; i < values.size(); i++) EXPECT_FLOAT_EQ(values[i].second(), expected[i]) << values[i].first;
  // Values outside the component types are refused with an exception instead of giving back a
  // pointer the caller would have to check.
  EXPECT_EQ(invalidParameters([&] { w->GetComponent(static_cast<SWater::WaterComponentType>(9)); }),
            "Invalid water component type requested! | SWater::GetComponent");
  EXPECT_EQ(invalidParameters([&] { w->GetComponent(static_cast<SWater::WaterComponentType>(0)); }),
            "Invalid water component type requested! | SWater::GetComponent");
}

TEST_F(Qv7WaterTest, TheNewestRegisteredViewportHoldsTheWater)
{
  // Here the water is switched on before a viewport is registered, the reverse of waterOn(). The
  // instance then appears with the registration.
  enableWater();
  EXPECT_EQ(hydrax(), nullptr) << "no viewport yet";
  SViewPort* first = wholeViewport();
  env()->RegisterViewport(first);
  ASSERT_NE(hydrax(), nullptr);
  EXPECT_EQ(hydrax()->getViewport(), first->GetOgreViewPortPointer());

  SCamera* other = s_->CreateCamera("other");
  float left = 0, top = 0, width = 0.5f, height = 0.5f;
  SViewPort* second = w_->CreateViewport(other, 1, left, top, width, height);
  // Registering a viewport while another holds the water moves the instance over, along with the
  // new viewport's camera.
  env()->RegisterViewport(second);
  ASSERT_NE(hydrax(), nullptr);
  EXPECT_EQ(hydrax()->getViewport(), second->GetOgreViewPortPointer());
  EXPECT_EQ(hydrax()->getCamera(), other->GetOgreCameraPointer());

  SCamera* third = s_->CreateCamera("third");
  SViewPort* newest = w_->CreateViewport(third, 2, left, top, width, height);
  env()->RegisterViewport(newest);
  ASSERT_NE(hydrax(), nullptr);
  EXPECT_EQ(hydrax()->getViewport(), newest->GetOgreViewPortPointer());
  Hydrax::Hydrax* before = hydrax();
  env()->UnregisterViewport(second);
  // The same pointer means the instance was left in place and not rebuilt. It is compared before
  // the newest viewport goes, as it is of no use after that.
  EXPECT_EQ(hydrax(), before) << "another viewport leaves the instance";

  env()->UnregisterViewport(newest);
  // The water remembers one viewport and keeps no list to fall back on. Once that one is gone, it
  // takes a new registration to get an instance again.
  EXPECT_EQ(hydrax(), nullptr) << "the first viewport, still registered, does not take it back";
  EXPECT_EQ(water()->GetWaterViewport(), nullptr);
  EXPECT_TRUE(env()->IsRegisteredViewport(first));
  // The second viewport was unregistered above, so this counts as a new registration and brings
  // the water back.
  env()->RegisterViewport(second);
  ASSERT_NE(hydrax(), nullptr);
  EXPECT_EQ(hydrax()->getViewport(), second->GetOgreViewPortPointer());
}

TEST_F(Qv7WaterTest, ACameraChangeRebuildsTheInstanceWithEverySettingKept)
{
  SViewPort* v = waterOn();
  SWater* w = water();
  // These values differ from the defaults, so a rebuild that fell back to defaults would show.
  w->SetPosition(Ogre::Vector3(1, 2, 3));
  w->SetAnimationSpeed(2.5f);
  w->SetInfinitePlaneStrength(0.8f);
  w->GetFoam()->SetScale(0.4f);
  w->GetCaustics()->SetEnabled(false);
  SCamera* other = s_->CreateCamera("other");
  v->SetCamera(other);
  // Fetched after the camera change, since the change replaces the instance.
  Hydrax::Hydrax* h = hydrax();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->getCamera(), other->GetOgreCameraPointer());
  EXPECT_EQ(h->getPosition(), Ogre::Vector3(1, 2, 3));
  EXPECT_FLOAT_EQ(h->getTimeMultiplier(), 2.5f);
  // Strength 0.8 gives 0.8 * 0.5 + 0.02 = 0.42, so the derived value is worked out again for the
  // new instance.
  EXPECT_FLOAT_EQ(h->getPlanesError(), 0.42f);
  EXPECT_FLOAT_EQ(static_cast<Hydrax::Module::ProjectedGrid*>(h->getModule())->getOptions().Strength, 0.8f);
  EXPECT_FLOAT_EQ(h->getFoamScale(), 0.4f);
  // A component switched off before the rebuild stays off in the new instance's mask while the
  // rest remain on.
  EXPECT_EQ(h->getComponents(), Hydrax::HYDRAX_COMPONENTS_ALL & ~Hydrax::HYDRAX_COMPONENT_CAUSTICS);
  EXPECT_FALSE(w->GetCaustics()->GetEnabled());
}

TEST_F(Qv7WaterTest, TheWaterColourFollowsTheSunsHeight)
{
  waterOn();
  SWater* w = water();
  const Ogre::Vector3 base(0.025f, 0.2f, 0.35f);
  const struct {
    float sunY;
    float factor;
  } cases[] = {{0.7f, 0.6875f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {0.0f, 0.4f}, {-0.3f, 0.4f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sunY);
    // The horizontal part that makes the direction a unit vector, so that its y is exactly the
    // height under test. The lower bound keeps rounding from putting a negative number under the
    // root.
    const float xz = std::sqrt(std::max(0.0f, 1 - c.sunY * c.sunY));
    env()->GetSun()->SetLightDirection(Ogre::Vector3(xz, c.sunY, 0));
    w->Update(0.01f);
    const Ogre::Vector3 sent = hydrax()->getWaterColor();
    for (int i = 0; i < 3; i++) EXPECT_NEAR(sent[i], base[i] * c.factor, 1e-6f) << i;
  }
}

TEST_F(Qv7WaterTest, TheSunsReflectionFollowsTheSunAndTurnsBlackBelowTheHorizon)
{
  waterOn();
  env()->GetSun()->SetLightColour(Ogre::ColourValue(0.9f, 0.8f, 0.7f, 1));
  const Ogre::Vector3 baseColour(0.9f, 0.8f, 0.7f);
  const struct {
    float sunY;
    bool lit;
  } cases[] = {{-0.1f, false}, {-0.05f, true}, {0.6f, true}, {-0.07f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sunY);
    const Ogre::Vector3 d(std::sqrt(1 - c.sunY * c.sunY), c.sunY, 0);
    env()->GetSun()->SetLightDirection(d);
    // Read back from the sun so that the expected position starts from the same rounded vector the
    // water works with.
    const Ogre::Vector3 toward = env()->GetSun()->GetLightDirection();
    water()->Update(0.01f);
    EXPECT_EQ(hydrax()->getSunColor(), c.lit ? baseColour : Ogre::Vector3::ZERO);
    // The module's sun is placed 10000 units along the direction. That factor also enlarges the
    // float rounding, hence the tolerance of 0.01.
    EXPECT_TRUE(hydrax()->getSunPosition().positionEquals(toward * 10000, 1e-2f));
  }
  // With the sun effect off the module's sun stays where it was.
  const Ogre::Vector3 before = hydrax()->getSunPosition();
  water()->GetSun()->SetEnabled(false);
  env()->GetSun()->SetLightDirection(Ogre::Vector3(0, 1, 0));
  water()->Update(0.01f);
  // Exact equality holds because with the effect off nothing is sent to the module.
  EXPECT_EQ(hydrax()->getSunPosition(), before);
}

TEST_F(Qv7WaterTest, APausedEnvironmentFreezesTheWavesButKeepsUpdatingAndColouring)
{
  waterOn();
  SWater* w = water();
  w->SetAnimationSpeed(1.5f);
  // Kept for the whole test, which is fine as long as neither the geometry nor the instance is
  // replaced. Pausing and resuming do not do that.
  auto* noise = static_cast<Hydrax::Noise::Perlin*>(hydrax()->getModule()->getNoise());
  env()->SetPaused(true);
  env()->GetSun()->SetLightDirection(Ogre::Vector3(0, 1, 0));
  // The first update after the pause brings the time multiplier to 0. The noise time is read after
  // it, so the comparison covers a step that is paused from start to end.
  w->Update(0.1f);
  EXPECT_EQ(hydrax()->getTimeMultiplier(), 0);
  const double frozen = noise->getTime();
  w->Update(0.1f);
  EXPECT_EQ(noise->getTime(), frozen);
  // With the sun overhead the green is the full 0.2. At the horizon, checked below, the factor 0.4
  // makes it 0.08.
  EXPECT_NEAR(hydrax()->getWaterColor().y, 0.2f, 1e-6f) << "still coloured";
  env()->GetSun()->SetLightDirection(Ogre::Vector3(1, 0, 0));
  w->Update(0.1f);
  EXPECT_NEAR(hydrax()->getWaterColor().y, 0.08f, 1e-6f) << "colour keeps following the sun";
  env()->SetPaused(false);
  w->Update(0.1f);
  // The speed set before the pause returns by itself: pausing changes the multiplier of the
  // instance and not the stored animation speed.
  EXPECT_FLOAT_EQ(hydrax()->getTimeMultiplier(), 1.5f);
  // One more step with the multiplier already restored, so the noise has certainly had running
  // time.
  w->Update(0.1f);
  EXPECT_GT(noise->getTime(), frozen);
}

TEST_F(Qv7WaterTest, TheComponentMaskAndItsDependencies)
{
  waterOn();
  SWater* w = water();
  Hydrax::Hydrax* h = hydrax();
  using H = Hydrax::HydraxComponent;
  w->GetDepth()->SetEnabled(false);
  // Only the depth bit leaves the mask. The effects that need depth keep their bits, and
  // isComponent() reports them as off for as long as depth is missing.
  EXPECT_EQ(h->getComponents(), Hydrax::HYDRAX_COMPONENTS_ALL & ~Hydrax::HYDRAX_COMPONENT_DEPTH);
  for (H c : {Hydrax::HYDRAX_COMPONENT_SMOOTH, Hydrax::HYDRAX_COMPONENT_CAUSTICS,
              Hydrax::HYDRAX_COMPONENT_UNDERWATER_GODRAYS})
    EXPECT_FALSE(h->isComponent(c)) << c;
  // The water's own switches are untouched by the missing dependency. That is why switching depth
  // back on is enough to bring all three effects back.
  for (auto* c : std::initializer_list<SWater::WaterComponent*>{w->GetSmooth(), w->GetCaustics(), w->GetGodRays()})
    EXPECT_TRUE(c->GetEnabled()) << c->GetType();
  // Underwater reflections depend on the underwater component and not on depth, so they go when
  // that one is switched off below.
  EXPECT_TRUE(h->isComponent(Hydrax::HYDRAX_COMPONENT_UNDERWATER_REFLECTIONS));
  w->GetUnderwater()->SetEnabled(false);
  EXPECT_FALSE(h->isComponent(Hydrax::HYDRAX_COMPONENT_UNDERWATER_REFLECTIONS));
  EXPECT_TRUE(w->GetUnderwaterReflections()->GetEnabled());
  w->GetDepth()->SetEnabled(true);
  w->GetUnderwater()->SetEnabled(true);
  EXPECT_EQ(h->getComponents(), Hydrax::HYDRAX_COMPONENTS_ALL);
  for (H c : {Hydrax::HYDRAX_COMPONENT_SMOOTH, Hydrax::HYDRAX_COMPONENT_UNDERWATER_GODRAYS})
    EXPECT_TRUE(h->isComponent(c)) << c;

  // A setter reaches the instance, the component on or off.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    w->GetFoam()->SetEnabled(on);
    // The two passes use different numbers, so the pass with the component off can't succeed on
    // what the first pass left behind.
    const float scale = on ? 0.3f : 0.6f;
    w->GetFoam()->SetScale(scale);
    EXPECT_FLOAT_EQ(h->getFoamScale(), scale);
    w->GetGodRays()->SetEnabled(on);
    w->GetGodRays()->SetNumberOfRays(on ? 7 : 9);
    EXPECT_EQ(h->getGodRaysManager()->getNumberOfRays(), on ? 7 : 9);
  }
  // Re-enabling applies the stored values again.
  h->setFoamScale(42);
  w->GetFoam()->SetEnabled(true);
  EXPECT_FLOAT_EQ(h->getFoamScale(), 0.6f);
}

TEST_F(Qv7WaterTest, ProjectedGridSettersPositionAndWind)
{
  SWater* w = water();
  // The complexity is a whole number of grid steps and the fraction is cut, not rounded: 300.7
  // becomes 300, and 64.9 below becomes 64. The first value is set without an instance and has to
  // reach the grid when it is created.
  w->SetInfinitePlaneComplexity(300.7f);
  EXPECT_FLOAT_EQ(w->GetInfinitePlaneComplexity(), 300);
  waterOn();
  auto* grid = static_cast<Hydrax::Module::ProjectedGrid*>(hydrax()->getModule());
  EXPECT_EQ(grid->getOptions().Complexity, 300);
  w->SetInfinitePlaneComplexity(64.9f);
  w->SetInfinitePlaneElevation(3);
  w->SetInfinitePlaneChoppyStrength(0.5f);
  const Hydrax::Module::ProjectedGrid::Options& o = grid->getOptions();
  EXPECT_EQ((std::vector<float>{static_cast<float>(o.Complexity), o.Elevation, o.ChoppyStrength}),
            (std::vector<float>{64, 3, 0.5f}));
  // The strength is still 0.35 here, so the error stays 0.35 * 0.5 + 0.02 = 0.195. Strength 1 then
  // gives 0.52.
  EXPECT_FLOAT_EQ(hydrax()->getPlanesError(), 0.195f) << "only the strength moves the planes error";
  w->SetInfinitePlaneStrength(1);
  EXPECT_FLOAT_EQ(hydrax()->getPlanesError(), 0.52f);

  w->SetPosition(Ogre::Vector3(0, 4, 0));
  EXPECT_EQ(hydrax()->getPosition(), Ogre::Vector3(0, 4, 0));
  // Moves the instance without the water's knowledge. If SetPosition() passed on an unchanged
  // position, the 9, 9, 9 would be overwritten.
  hydrax()->setPosition(Ogre::Vector3(9, 9, 9));
  w->SetPosition(Ogre::Vector3(0, 4, 0));
  EXPECT_EQ(hydrax()->getPosition(), Ogre::Vector3(9, 9, 9)) << "the same position leaves the instance alone";
  EXPECT_EQ(w->GetPosition(), Ogre::Vector3(9, 9, 9)) << "read back from the instance";

  // A copy, so that the later comparison is with the values from before the wind changed.
  const Hydrax::Noise::Perlin::Options before = w->GetPerlinOptions();
  env()->SetWindDirection(Ogre::Vector2(0, 1));
  env()->SetWindSpeed(3);
  w->Update(0.01f);
  // Direction times speed: (0, 1) * 3 = (0, 3). The wind goes into the FFT options even while
  // Perlin is the noise in use, and leaves the Perlin options and the other FFT settings as they
  // were.
  EXPECT_EQ(w->GetFFTOptions().WindDirection, Ogre::Vector2(0, 3));
  EXPECT_EQ(hydrax()->getModule()->getNoise()->getName(), "Perlin");
  const Hydrax::Noise::Perlin::Options& now =
      static_cast<Hydrax::Noise::Perlin*>(hydrax()->getModule()->getNoise())->getOptions();
  EXPECT_EQ((std::vector<float>{now.Scale, now.Falloff, now.Animspeed, now.Timemulti}),
            (std::vector<float>{before.Scale, before.Falloff, before.Animspeed, before.Timemulti}));
  EXPECT_FLOAT_EQ(w->GetFFTOptions().Scale, 0.25f);
}

TEST_F(Qv7WaterTest, SettingsWithoutAnInstanceWaitForTheNextOne)
{
  const struct {
    std::function<void(SWater*)> set;
    const char* module;
    SWater::WaterGeometryType type;
  } cases[] = {
      {[](SWater* w) { w->SetGeometryTypeFinitePlane(40, 20); }, "SimpleGrid", SWater::WATER_GEOMETRY_FINITE_PLANE},
      {[](SWater* w) { w->SetGeometryTypeRadialPlane(25); }, "RadialGrid", SWater::WATER_GEOMETRY_RADIAL_PLANE},
      {[](SWater* w) { w->SetGeometryTypeInfinitePlane(); }, "ProjectedGrid", SWater::WATER_GEOMETRY_INFINITE_PLANE},
  };
  SViewPort* v = wholeViewport();
  env()->SetEnable(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    env()->SetWaterEnable(false);
    // With the water off there is no instance to change, so the setter can only store the shape.
    // The module is checked once the instance has been created below.
    c.set(water());
    EXPECT_EQ(water()->GetGeometryType(), c.type);
    env()->RegisterViewport(v);
    env()->SetWaterEnable(true);
    ASSERT_NE(hydrax(), nullptr);
    EXPECT_EQ(hydrax()->getModule()->getName(), c.module);
    if (c.type == SWater::WATER_GEOMETRY_FINITE_PLANE) {
      const auto& o = static_cast<Hydrax::Module::SimpleGrid*>(hydrax()->getModule())->getOptions();
      EXPECT_EQ(o.MeshSize.Width, 40);
      EXPECT_EQ(o.MeshSize.Height, 20);
    }
    if (c.type == SWater::WATER_GEOMETRY_RADIAL_PLANE) {
      EXPECT_FLOAT_EQ(static_cast<Hydrax::Module::RadialGrid*>(hydrax()->getModule())->getOptions().Radius, 25);
    }
    // Takes the viewport away so that the next pass has to register it again and build a new
    // instance.
    env()->UnregisterViewport(v);
  }
  // With an instance the geometry is replaced at once.
  env()->RegisterViewport(v);
  water()->SetGeometryTypeRadialPlane(12);
  EXPECT_EQ(hydrax()->getModule()->getName(), "RadialGrid");
  // Replacing the geometry keeps the kind of noise.
  EXPECT_EQ(hydrax()->getModule()->getNoise()->getName(), "Perlin");
  // The new module must also survive a rendered frame and have vertices to show for it.
  frame();
  EXPECT_FALSE(hydrax()->getModule()->getVertices().empty());
}

TEST_F(Qv7WaterTest, UnregisteringTheWaterViewportWhileOffForgetsIt)
{
  SViewPort* v = wholeViewport();
  env()->SetEnable(true);
  env()->RegisterViewport(v);
  // The viewport is noted at registration even while the water is off. It has to be forgotten here
  // too, or switching the water on later would build an instance on a viewport that has left the
  // environment.
  env()->UnregisterViewport(v);
  EXPECT_EQ(water()->GetWaterViewport(), nullptr);
  env()->SetWaterEnable(true);
  EXPECT_EQ(hydrax(), nullptr) << "no instance on a forgotten viewport";
  env()->RegisterViewport(v);
  EXPECT_NE(hydrax(), nullptr);
}

TEST_F(Qv7WaterTest, EyeViewportsReachTheInstanceOnly)
{
  SViewPort* v = wholeViewport();
  Ogre::Viewport* eye = v->GetOgreViewPortPointer();
  // There is no instance yet, so this call has nothing to act on and is not remembered. The same
  // call has an effect once the instance exists.
  water()->AddViewport(eye);
  env()->RegisterViewport(v);
  enableWater();
  EXPECT_TRUE(hydrax()->getViewports().empty()) << "without an instance nothing was kept";
  water()->AddViewport(eye);
  EXPECT_EQ(hydrax()->getViewports(), std::vector<Ogre::Viewport*>{eye});
  water()->RemoveViewport(eye);
  EXPECT_TRUE(hydrax()->getViewports().empty());
}

TEST_F(Qv7WaterTest, DisablingRemovesTheListenersAndTheSurface)
{
  SViewPort* v = waterOn();
  // Target and surface name are fetched while the instance is there, because hydrax() is null
  // after disabling. The name is copied, as the entity it comes from is destroyed.
  Ogre::RenderTarget* target = v->GetOgreViewPortPointer()->getTarget();
  const std::string surface = hydrax()->getEntity()->getName();
  EXPECT_TRUE(s_->GetOgreScenePointer()->hasManualObject(surface));
  frame();
  env()->SetWaterEnable(false);
  EXPECT_EQ(hydrax(), nullptr);
  EXPECT_EQ(Qv7TargetListeners::count(target, water()), 0u);
  EXPECT_FALSE(s_->GetOgreScenePointer()->hasManualObject(surface));
  // Switching off differs from unregistering: the viewport is kept, so switching on again needs no
  // new registration and adds a single listener.
  EXPECT_EQ(water()->GetWaterViewport(), v) << "the viewport stays the water's";
  env()->SetWaterEnable(true);
  EXPECT_EQ(Qv7TargetListeners::count(target, water()), 1u);
}

namespace {

// What the sky shows while each render texture is drawn and after it:
// added after the water, it hears each texture's start after the water
// and its end after the water too.
struct SkySeen : Hydrax::RttManager::RttListener {
  explicit SkySeen(SkyX::SkyX* s) : skyx(s) {}
  std::string state() const
  {
    // One word for each of stars, dome and moon, with a dash for what is hidden: "- dome moon"
    // means that the stars alone are off.
    return std::string(skyx->isStarfieldEnabled() ? "stars" : "-") + (skyx->getDome()->getVisible() ? " dome" : " -") +
           (skyx->getMoon()->getVisible() ? " moon" : " -");
  }
  void preRenderTargetUpdate(const Hydrax::RttManager::RttType& type) override
  {
    seen.push_back(std::to_string(type) + " during " + state());
  }
  void postRenderTargetUpdate(const Hydrax::RttManager::RttType& type) override
  {
    seen.push_back(std::to_string(type) + " after " + state());
  }
  SkyX::SkyX* skyx;
  std::vector<std::string> seen;
};

}  // namespace

TEST_F(Qv7WaterTest, TheSkyHidesItsStarsFromTheMirrorAndItsDomeFromTheDepthAboveTheWater)
{
  env()->SetSkyEnable(true);
  waterOn();
  SkyX::SkyX* skyx = env()->GetSky()->GetSkyX();
  ASSERT_NE(skyx, nullptr);
  // Texture 0 is drawn without stars from either side of the surface. Textures 2 and 3 lose dome
  // and moon only when the camera is above the water. Each "after" entry has all three back, so
  // nothing hidden for one texture leaks into the next or into the window.
  const struct {
    float height;
    std::vector<std::string> seen;
  } cases[] = {
      {5,
       {"0 during - dome moon", "0 after stars dome moon", "1 during stars dome moon", "1 after stars dome moon",
        "2 during stars - -", "2 after stars dome moon", "3 during stars - -", "3 after stars dome moon"}},
      {-5,
       {"0 during - dome moon", "0 after stars dome moon", "1 during stars dome moon", "1 after stars dome moon",
        "2 during stars dome moon", "2 after stars dome moon", "3 during stars dome moon", "3 after stars dome moon"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    cam_->SetPosition(Ogre::Vector3(0, c.height, 5));
    SkySeen listener(skyx);
    hydrax()->getRttManager()->addRttListener(&listener);
    water()->Update(0.01f);
    // The listener lives on the stack, so it has to be taken out before the pass ends or the
    // manager would hold a dangling pointer.
    hydrax()->getRttManager()->removeRttListener(&listener);
    EXPECT_EQ(hydrax()->isCurrentFrameUnderwater(), c.height < 0);
    EXPECT_EQ(listener.seen, c.seen);
  }
  // Without the sky the water's listener does nothing.
  env()->SetSkyEnable(false);
  EXPECT_NO_FATAL_FAILURE(water()->Update(0.01f));
}

TEST_F(Qv7WaterTest, TheTexturesDrawnFollowTheComponents)
{
  waterOn();
  struct Types : Hydrax::RttManager::RttListener {
    void preRenderTargetUpdate(const Hydrax::RttManager::RttType& type) override { drawn.push_back(type); }
    std::vector<int> drawn;
  };
  const struct {
    std::function<void()> set;
    std::vector<int> drawn;
  } cases[] = {
      {[] {}, {0, 1, 2, 3}},
      {[&] { water()->GetUnderwaterReflections()->SetEnabled(false); }, {0, 1, 2}},
      // Foam forms in the shallows: it keeps the depth texture drawn.
      {[&] { water()->GetDepth()->SetEnabled(false); }, {0, 1, 2}},
      {[&] { water()->GetFoam()->SetEnabled(false); }, {0, 1}},
  };
  for (const auto& c : cases) {
    c.set();
    // A new listener for each case, so its list starts empty and holds the textures of a single
    // update in the order they were drawn.
    Types types;
    hydrax()->getRttManager()->addRttListener(&types);
    water()->Update(0.01f);
    hydrax()->getRttManager()->removeRttListener(&types);
    EXPECT_EQ(types.drawn, c.drawn);
  }
}
