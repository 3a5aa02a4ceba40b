// A scene's environment on a renderer root under Xvfb: its defaults and
// parts, its switches, its viewports and the component base, its frames
// (clock, pauses, light recomputation), the lights' gradients and ambient
// boost, and a frame lit by the sun read back against the Almanac's
// altitude worked out here.
#include <OgreException.h>
#include <OgreLight.h>
#include <OgreLog.h>
#include <OgreLogManager.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <array>
#include <cmath>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/water/qv7_water.h"

using namespace QV7;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSide = 64;

double rad(double d) { return d * kPi / 180; }

// The Almanac's low-precision solar altitude, degrees.
double almanacAltitude(double jd, double lon, double lat)
{
  // The day count n is 0 at noon on 1 January 2000, and the angles stay in degrees until rad
  // converts them. Traced at n = 0 for longitude 0 and latitude 45: lambda is about 280.38, the
  // declination about -23.03, the right ascension about 281.29 and the hour angle about -0.8,
  // which gives an altitude close to 22 degrees.
  const double n = jd - 2451545.0;
  const double g = rad(357.528 + 0.9856003 * n);
  const double lambda = rad(280.460 + 0.9856474 * n + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g));
  const double eps = rad(23.439 - 0.0000004 * n);
  // atan2 puts the right ascension in the same quadrant as lambda; an arctangent of the quotient
  // alone would be half a turn off for half of the year.
  const double ra = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda));
  const double dec = std::asin(std::sin(eps) * std::sin(lambda));
  // The hour angle is the sidereal time at the place less the right ascension. It may span many
  // turns, which does no harm because only its cosine is used.
  const double h = rad(280.46061837 + 360.98564736629 * n + lon) - ra;
  const double phi = rad(lat);
  return std::asin(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(h)) * 180 / kPi;
}

// The light gradient of a base colour, worked out from its frames.
double gradient(double base, double t)
{
  // Pairs of position and factor. The positions must rise from 0 to 1, so that a clamped t falls
  // into one of the segments. For t = 0.6 the segment from 0.55 to 0.75 gives f = 0.25 and the
  // factor 0.75 * 0.85 + 0.25 * 0.9 = 0.8625.
  const std::array<std::pair<double, double>, 6> frames{
      {{0, 0}, {0.1, 0.3}, {0.5, 0.75}, {0.55, 0.85}, {0.75, 0.9}, {1, 1}}};
  t = std::clamp(t, 0.0, 1.0);
  // Starts at 1 because each step looks back at the frame before it; t = 0 lands in the first
  // segment with f = 0.
  for (size_t i = 1; i < frames.size(); i++)
    if (t <= frames[i].first) {
      const double f = (t - frames[i - 1].first) / (frames[i].first - frames[i - 1].first);
      return base * ((1 - f) * frames[i - 1].second + f * frames[i].second);
    }
  return base;
}

// Turns the outcome of f into text, so that one expectation can check the kind of exception, its
// description and its source together. Exceptions that are not Ogre's pass through.
std::string renderError(const std::function<void()>& f)
{
  // ItemIdentityException derives from Ogre::Exception, so its handler has to come first; behind
  // the general one it would not be reached.
  try {
    f();
  } catch (const Ogre::ItemIdentityException& e) {
    return "identity " + e.getDescription() + " | " + e.getSource();
  } catch (const Ogre::Exception& e) {
    return "other " + e.getFullDescription();
  }
  return "no exception";
}

// The log keeps only a pointer to its listener, so a recorder has to be removed from the log
// before it goes out of scope.
struct LogRecorder : Ogre::LogListener {
  // The last argument lets a listener suppress the message; it is left alone, so the log still
  // writes what is recorded here.
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    lines.emplace_back(message, level);
  }
  std::vector<std::pair<std::string, Ogre::LogMessageLevel>> lines;
};

// A component that notes its operations; it may skip its Cleanup.
class NotingComponent : public SEnvironmentComponent {
 public:
  NotingComponent(SEnvironment* e, bool cleanup) : SEnvironmentComponent(e, "noting"), cleanup_(cleanup) {}
  ~NotingComponent() override
  {
    // Cleanup has to run in this destructor: it reaches UnregisterViewportImpl, and once this body
    // and the members are gone a virtual call no longer arrives in this class.
    if (cleanup_) Cleanup();
  }
  void Update(const float&) override {}
  std::vector<std::string> calls;

 protected:
  // The three hooks note only what the base passes on, so the list also shows which requests the
  // base dropped or refused.
  void SetEnableImpl(const bool& on) override { calls.push_back(on ? "on" : "off"); }
  void RegisterViewportImpl(SViewPort*) override { calls.push_back("register"); }
  void UnregisterViewportImpl(SViewPort*) override { calls.push_back("unregister"); }

 private:
  bool cleanup_;
};

}  // namespace

class Qv7EnvironmentTest : public Qv7BufferSceneTest {
 protected:
  explicit Qv7EnvironmentTest(int side = 0) : Qv7BufferSceneTest("env", side) {}
  // Asks the scene at each call instead of keeping a pointer, since clearing the scene replaces
  // the environment.
  SEnvironment* env() const { return s_->GetEnvironment(); }
  // Frames until the condition holds; false after ten seconds of frames.
  bool framesUntil(const std::function<bool()>& done)
  {
    // The limit is in time and not in frames, because how far the environment's clock moves
    // depends on how long the frames take. The condition is checked after a frame, so at least one
    // frame runs even if it already holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
    }
    return false;
  }
  // A place where the sun stands at the zenith at the environment's date.
  void sunOverhead()
  {
    // The place is right only for the date read here. The caller pauses the clock first, otherwise
    // the next frame would move the date on and the sun off the zenith.
    const double jd = env()->GetUniversalClock()->GetJulianDay();
    double rasc, decl;
    SAstronomy::GetEquatorialSunPosition(jd, rasc, decl);
    placeUnder(jd, rasc, decl);
  }
  void moonOverhead()
  {
    const double jd = env()->GetUniversalClock()->GetJulianDay();
    double lon, lat, rasc, decl;
    // The moon functions work in radians, while placeUnder takes degrees like those of the sun,
    // hence the conversion in the last call.
    SAstronomy::GetEclipticMoonPositionRad(jd, lon, lat);
    SAstronomy::ConvertEclipticToEquatorialRad(lon, lat, rasc, decl);
    placeUnder(jd, SAstronomy::RadToDeg(rasc), SAstronomy::RadToDeg(decl));
  }
  // The longitude whose hour angle of (rasc, decl) is 0, at latitude decl.
  void placeUnder(double jd, double rasc, double decl)
  {
    // Julian days begin at noon; the half in this epoch makes d begin at midnight, so its fraction
    // is the part of the day gone by.
    const double d = jd - 2451543.5;
    // The bracket is the sidereal time at longitude 0 in degrees. At noon on 1 January 2000 d is
    // 1.5 and the sum is 818.9874 + 1.4785 + 180 = 1000.466, or 280.466 after two full turns. With
    // the sun's right ascension near 281.3 the longitude comes out at about 0.8 degrees east.
    const double lon = SAstronomy::NormalizeDegrees(rasc - (818.9874 + 0.985647352 * d + 360.0 * std::fmod(d, 1.0)));
    env()->SetLongitude(Ogre::Degree(static_cast<float>(lon)));
    env()->SetLatitude(Ogre::Degree(static_cast<float>(decl)));
  }
};

TEST_F(Qv7EnvironmentTest, ANewEnvironmentHasItsDefaultsAndItsFourParts)
{
  SEnvironment* e = env();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetName(), "env");
  EXPECT_EQ(e->GetScene(), s_);
  const SDateTime date = e->GetDateTime();
  // Compared as one array, so that a failure prints all six fields at once.
  EXPECT_EQ((std::array<int, 6>{date.year, date.month, date.day, date.hour, date.minute, date.second}),
            (std::array<int, 6>{2000, 1, 1, 12, 0, 0}));
  EXPECT_EQ(e->GetLatitude().valueDegrees(), 45);
  EXPECT_EQ(e->GetLongitude().valueDegrees(), 0);
  EXPECT_EQ(e->GetWindSpeed(), 1);
  EXPECT_EQ(e->GetWindDirection(), Ogre::Vector2(1, 0));
  EXPECT_EQ(e->GetHumidity(), 25);
  EXPECT_EQ(e->GetTimeSpeedFactor(), 1);
  EXPECT_FALSE(e->GetPaused());
  EXPECT_FALSE(e->GetEnable());
  EXPECT_FALSE(e->GetSkyEnable());
  EXPECT_FALSE(e->GetWaterEnable());
  EXPECT_TRUE(e->GetRegisteredViewports().empty());
  const std::string base = "QV7/Internal/Environment/env";
  EXPECT_EQ(e->GetSky()->GetName(), base + "/Sky");
  EXPECT_EQ(e->GetWater()->GetName(), base + "/Water");
  EXPECT_FALSE(e->GetSky()->GetEnable());
  EXPECT_FALSE(e->GetWater()->GetEnable());
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  const struct {
    SSkyLight* light;
    const char* suffix;
    bool shadows;
  } lights[] = {{e->GetSun(), "/Sun", true}, {e->GetMoon(), "/Moon", false}};
  for (const auto& l : lights) {
    SCOPED_TRACE(l.suffix);
    const std::string name = base + l.suffix;
    EXPECT_EQ(l.light->GetName(), name);
    // Asserted before the lookup, because getLight throws for a name the scene manager does not
    // know; the same holds for the node below.
    ASSERT_TRUE(sm->hasLight(name + "/Light"));
    Ogre::Light* ogre = sm->getLight(name + "/Light");
    EXPECT_EQ(l.light->GetOgreLight(), ogre);
    EXPECT_EQ(ogre->getType(), Ogre::Light::LT_DIRECTIONAL);
    EXPECT_FALSE(ogre->getVisible());
    EXPECT_FALSE(l.light->GetEnable());
    EXPECT_EQ(ogre->getCastShadows(), l.shadows);
    ASSERT_TRUE(sm->hasSceneNode(name + "/Node"));
    EXPECT_EQ(ogre->getParentSceneNode(), sm->getSceneNode(name + "/Node"));
    // The node hangs directly below the root node, so no other node's transform can turn the
    // light.
    EXPECT_EQ(ogre->getParentSceneNode()->getParentSceneNode(), sm->getRootSceneNode());
  }
  // The gradient ends with the factor 1, so the colour at 1 is the base colour itself.
  EXPECT_EQ(e->GetSun()->GetLightColour(1), Ogre::ColourValue(0.8f, 0.8f, 0.8f, 1));
  EXPECT_EQ(e->GetMoon()->GetLightColour(1), Ogre::ColourValue(0.155f, 0.155f, 0.155f, 1));
  EXPECT_EQ(static_cast<SMoon*>(e->GetMoon())->GetTextureName(), "SkyX_Moon.png");
}

TEST_F(Qv7EnvironmentTest, SettersNormaliseClampAndStore)
{
  SEnvironment* e = env();
  const struct {
    // One value above the range of 0 to 100, one below it and one inside, which has to come
    // through unchanged.
    float in, want;
  } humidity[] = {{150, 100}, {-3, 0}, {42.5f, 42.5f}};
  for (const auto& h : humidity) {
    e->SetHumidity(h.in);
    EXPECT_EQ(e->GetHumidity(), h.want) << h.in;
  }
  e->SetWindDirection(Ogre::Vector2(3, 4));
  EXPECT_FLOAT_EQ(e->GetWindDirection().x, 0.6f);
  EXPECT_FLOAT_EQ(e->GetWindDirection().y, 0.8f);
  // A zero vector has no direction to normalise to; it must stay zero and not turn into a division
  // by zero.
  e->SetWindDirection(Ogre::Vector2(0, 0));
  EXPECT_EQ(e->GetWindDirection(), Ogre::Vector2(0, 0));
  // Unlike the humidity, the wind speed is not clamped, not even below zero.
  e->SetWindSpeed(-2);
  EXPECT_EQ(e->GetWindSpeed(), -2);
  e->SetDateTime(SDateTime(2024, 6, 20, 20, 51, 7));
  const SDateTime date = e->GetDateTime();
  EXPECT_EQ((std::array<int, 6>{date.year, date.month, date.day, date.hour, date.minute, date.second}),
            (std::array<int, 6>{2024, 6, 20, 20, 51, 7}));
}

TEST_F(Qv7EnvironmentTest, WishesApplyOnlyWhileTheEnvironmentIsOn)
{
  SEnvironment* e = env();
  e->SetSkyEnable(true);
  EXPECT_TRUE(e->GetSkyEnable());
  EXPECT_FALSE(e->GetSky()->GetEnable()) << "only stored while off";
  e->SetEnable(true);
  EXPECT_TRUE(e->GetSky()->GetEnable());
  EXPECT_FALSE(e->GetWater()->GetEnable());
  EXPECT_TRUE(e->GetSun()->GetEnable());
  EXPECT_TRUE(e->GetMoon()->GetEnable());
  e->SetEnable(false);
  EXPECT_FALSE(e->GetSky()->GetEnable());
  // Switching the environment off leaves the wish standing and only turns the part itself off.
  EXPECT_TRUE(e->GetSkyEnable());
  EXPECT_FALSE(e->GetSun()->GetEnable());
  EXPECT_FALSE(e->GetMoon()->GetEnable());
  // Withdrawn while the environment is off, so the next switch-on must leave the sky dark. The sun
  // and the moon come on all the same: they follow the environment's switch and not the sky's.
  e->SetSkyEnable(false);
  e->SetEnable(true);
  EXPECT_TRUE(e->GetSun()->GetEnable());
  EXPECT_TRUE(e->GetMoon()->GetEnable());
  EXPECT_FALSE(e->GetSky()->GetEnable());
  EXPECT_FALSE(e->GetWater()->GetEnable());
  e->SetWaterEnable(true);
  EXPECT_TRUE(e->GetWater()->GetEnable()) << "applied at once while on";
}

TEST_F(Qv7EnvironmentTest, ViewportsAreCountedPerRenderTarget)
{
  SEnvironment* e = env();
  SViewPort* a = wholeViewport();
  float left = 0, top = 0, width = 0.5f, height = 0.5f;
  // The second viewport covers a quarter of the same window, so both share one render target and
  // the count can reach 2.
  SViewPort* b = w_->CreateViewport(cam_, 1, left, top, width, height);
  Ogre::RenderTarget* target = a->GetOgreViewPortPointer()->getTarget();
  ASSERT_EQ(b->GetOgreViewPortPointer()->getTarget(), target);
  e->RegisterViewport(a);
  EXPECT_EQ(renderError([&] { e->RegisterViewport(a); }),
            "identity The viewport already exist in the list of associated viewports! | SEnvironment::RegisterViewport");
  // The refused second registration must leave no trace: still one viewport in the set and a count
  // of 1.
  EXPECT_EQ(e->GetRegisteredViewports(), std::set<SViewPort*>{a});
  EXPECT_EQ(e->GetRenderTargetCount(target), 1);
  e->RegisterViewport(b);
  EXPECT_EQ(e->GetRenderTargetCount(target), 2);
  EXPECT_TRUE(e->IsRegisteredViewport(b->GetOgreViewPortPointer()));
  // The environment passes its registrations on, so the sky and the water hold the same set.
  EXPECT_EQ(e->GetSky()->GetRegisteredViewports(), (std::set<SViewPort*>{a, b}));
  EXPECT_EQ(e->GetWater()->GetRegisteredViewports(), (std::set<SViewPort*>{a, b}));
  e->UnregisterViewport(a);
  EXPECT_EQ(e->GetRenderTargetCount(target), 1);
  e->UnregisterViewport(a);  // no longer registered: nothing
  EXPECT_EQ(e->GetRenderTargetCount(target), 1);
  e->UnregisterViewport(b);
  EXPECT_EQ(e->GetRenderTargetCount(target), 0);
  EXPECT_TRUE(e->GetRegisteredViewports().empty());
  EXPECT_TRUE(e->GetSky()->GetRegisteredViewports().empty());
  EXPECT_FALSE(e->IsRegisteredViewport(b->GetOgreViewPortPointer()));
  // Removing a registered viewport from its window leaves the environment.
  e->RegisterViewport(b);
  // The viewport is not touched again after this call; the checks that follow use only the
  // environment's set and the target.
  w_->DeleteViewport(b);
  EXPECT_TRUE(e->GetRegisteredViewports().empty());
  EXPECT_EQ(e->GetRenderTargetCount(target), 0);
}

TEST_F(Qv7EnvironmentTest, TheComponentBaseRefusesAndCleansUp)
{
  SViewPort* a = wholeViewport();
  {
    NotingComponent c(env(), true);
    c.SetEnable(true);
    // The repeated switch must not reach the hook: the list checked below holds a single "on".
    c.SetEnable(true);
    c.RegisterViewport(a);
    EXPECT_EQ(renderError([&] { c.RegisterViewport(a); }),
              "identity The viewport already exist in the list of associated viewports! | "
              "SEnvironmentComponent::RegisterViewport");
    c.UnregisterViewport(a);
    // The component throws for a viewport it does not hold, where the environment's own
    // UnregisterViewport does nothing.
    EXPECT_EQ(renderError([&] { c.UnregisterViewport(a); }),
              "identity Cannot find the viewport in the list of associated viewports! | "
              "SEnvironmentComponent::UnregisterViewport");
    c.RegisterViewport(a);
    // Unregisters what is still held, which gives the last "unregister" in the list. The two
    // refused calls and the repeated switch add nothing, so five entries remain. The destructor
    // calls Cleanup again, then with nothing left to unregister.
    c.Cleanup();
    EXPECT_TRUE(c.GetRegisteredViewports().empty());
    EXPECT_EQ(c.calls, (std::vector<std::string>{"on", "register", "unregister", "register", "unregister"}));
  }
  // Without Cleanup: told to the log at critical level, never thrown.
  LogRecorder log;
  // Added before the inner scope opens, since the message is expected while the component is
  // destroyed at the end of that scope.
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  {
    NotingComponent c(env(), false);
    c.RegisterViewport(a);
  }
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  // Stays false if no line carries the text, so the final check covers both the message and its
  // level.
  bool told = false;
  for (const auto& [text, level] : log.lines)
    if (text.find("Did you call \"Cleanup\" function in the SEnvironmentComponent inherited class destructor?") !=
        std::string::npos)
      told = level == Ogre::LML_CRITICAL;
  EXPECT_TRUE(told);
}

TEST_F(Qv7EnvironmentTest, PausedOrStillTheDateStandsWhileThePartsUpdate)
{
  SEnvironment* e = env();
  // The sky's and the water's frames set their modules' time multipliers
  // from the pause and the scale: a value no frame writes shows whether
  // one ran.
  e->GetSky()->SetEnable(true);
  e->RegisterViewport(wholeViewport());
  e->GetWater()->SetEnable(true);
  // Asserted because the water lambda below hands out this pointer and the loop dereferences it.
  ASSERT_NE(e->GetWater()->GetHydrax(), nullptr);
  const auto skyMultiplier = [&] { return e->GetSky()->GetSkyX()->getTimeMultiplier(); };
  const auto water = [&] { return e->GetWater()->GetHydrax(); };
  EXPECT_TRUE(framesUntil([&] { return e->GetUniversalClock()->GetJulianDay() > SAstronomy::J2000; }))
      << "the clock runs from the first frame";
  // A scale of 0 is not the same as a pause. Both hold the date, but a pause sets both multipliers
  // to 0, while scale 0 leaves the sky a tiny one and the water the full 1.
  const struct {
    const char* what;
    std::function<void()> set;
    float skyMultiplier, waterMultiplier;
  } stills[] = {{"paused", [&] { e->SetPaused(true); }, 0.0f, 0.0f},
                {"scale 0", [&] { e->SetTimeSpeedFactor(0); }, 0.0001f, 1.0f}};
  for (const auto& still : stills) {
    SCOPED_TRACE(still.what);
    // Back to a running clock first, so that a case does not inherit the stillness of the one
    // before it.
    e->SetPaused(false);
    e->SetTimeSpeedFactor(1);
    still.set();
    const double jd = e->GetUniversalClock()->GetJulianDay();
    // Planted after the still state is set and before the frames, so any other value read later
    // was written by one of them.
    e->GetSky()->GetSkyX()->setTimeMultiplier(-1);
    water()->setTimeMultiplier(-1);
    for (int i = 0; i < 3; i++) frame();
    // Exact equality is meant: a standing clock must not add even a tiny step.
    EXPECT_EQ(e->GetUniversalClock()->GetJulianDay(), jd);
    EXPECT_FLOAT_EQ(skyMultiplier(), still.skyMultiplier);
    EXPECT_FLOAT_EQ(water()->getTimeMultiplier(), still.waterMultiplier);
  }
  // A standing clock's lights still follow the place.
  e->SetLatitude(Ogre::Degree(-45));
  frame();
  double az, alt;
  SAstronomy::GetHorizontalSunPosition(e->GetUniversalClock()->GetJulianDay(), 0.0, -45.0, az, alt);
  // The light direction points towards the sun, so its y is the sine of the altitude. Near noon on
  // 1 January at latitude -45 the sun stands about 68 degrees high, which gives roughly 0.93.
  EXPECT_NEAR(e->GetSun()->GetLightDirection().y, std::sin(rad(alt)), 1e-4);
  // A negative scale runs back.
  e->SetTimeSpeedFactor(-1000);
  const double before = e->GetUniversalClock()->GetJulianDay();
  // Waits for a frame whose own step is negative before the dates are compared.
  EXPECT_TRUE(framesUntil([&] { return e->GetUniversalClock()->GetJulianSecondDifference() < 0; }));
  EXPECT_LT(e->GetUniversalClock()->GetJulianDay(), before);
}

TEST_F(Qv7EnvironmentTest, APausedLightRecomputesOnlyWhenSomethingChanged)
{
  SEnvironment* e = env();
  e->SetPaused(true);
  // The first frame works the light out once, so the step named "nothing" begins with no change
  // pending.
  frame();
  SSkyLight* sun = e->GetSun();
  const Ogre::Vector3 computed = sun->GetLightDirection();
  // Straight up is a direction the January sun cannot have at latitude 45 or 40, so a recomputed
  // direction is sure to differ from it.
  const Ogre::Vector3 planted(0, 1, 0);
  const struct {
    const char* what;
    std::function<void()> change;
    bool recomputes;
  } steps[] = {
      {"nothing", [] {}, false},
      {"the date", [&] { e->SetDateTime(SDateTime(2000, 1, 1, 12, 0, 0)); }, false},
      {"another date", [&] { e->SetDateTime(SDateTime(2000, 1, 1, 13, 0, 0)); }, true},
      {"the latitude", [&] { e->SetLatitude(Ogre::Degree(40)); }, true},
      {"the longitude", [&] { e->SetLongitude(Ogre::Degree(10)); }, true},
      {"the same colour", [&] { sun->SetLightColour(sun->GetLightColour(1)); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Planted after the change, so only the frame that follows can replace it. The changes add up
    // from step to step: the later rows keep the date of 13:00.
    sun->SetLightDirection(planted);
    frame();
    if (step.recomputes)
      EXPECT_GT((sun->GetLightDirection() - planted).length(), 1e-3f);
    else
      EXPECT_LT((sun->GetLightDirection() - planted).length(), 1e-5f);
  }
  (void)computed;
}

TEST_F(Qv7EnvironmentTest, LightColoursFollowTheGradientOfTheirBase)
{
  SSkyLight* sun = env()->GetSun();
  sun->SetLightColour(Ogre::ColourValue(1, 1, 1, 1));
  const Ogre::ColourValue at06 = sun->GetLightColour(0.6f);
  // 0.6 lies a quarter of the way from 0.55 to 0.75, between the factors 0.85 and 0.9. The alpha
  // is scaled like the colours here, whereas at 0 the colour is black with full alpha.
  for (float c : {at06.r, at06.g, at06.b, at06.a}) EXPECT_FLOAT_EQ(c, 0.8625f);
  EXPECT_EQ(sun->GetLightColour(0), Ogre::ColourValue(0, 0, 0, 1));
  // The second base lies above 1 and must come back unclamped; the ambient test relies on such
  // colours.
  for (const Ogre::ColourValue base : {Ogre::ColourValue(0.3f, 0.6f, 0.9f, 1), Ogre::ColourValue(2, 3, 4, 1)}) {
    sun->SetLightColour(base);
    EXPECT_EQ(sun->GetLightColour(1), base);
  }
}

TEST_F(Qv7EnvironmentTest, ASunThatCastsShadowsRaisesTheRenderersAmbientOnly)
{
  SEnvironment* e = env();
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  const Ogre::ColourValue ambient(0.2f, 0.3f, 0.4f, 1);
  s_->SetAmbientLight(ambient);
  e->SetPaused(true);
  // Overhead the sun has its full base colour of 2, so the ambient (0.2, 0.3, 0.4) should be
  // raised to (0.4, 0.6, 0.8).
  e->GetSun()->SetLightColour(Ogre::ColourValue(2, 2, 2, 1));
  sunOverhead();
  frame();
  ASSERT_GT(e->GetSun()->GetLightDirection().y, 0.9999f);
  const Ogre::ColourValue raised = sm->getAmbientLight();
  EXPECT_NEAR(raised.r, 0.4f, 1e-3f);
  EXPECT_NEAR(raised.g, 0.6f, 1e-3f);
  EXPECT_NEAR(raised.b, 0.8f, 1e-3f);
  EXPECT_EQ(s_->GetAmbientLight(), ambient);
  frame();
  // Raising the already raised value would give 0.8 for red in place of 0.4.
  EXPECT_EQ(sm->getAmbientLight(), raised) << "built from the scene's own each frame";
  // Night: no brighter candidate, the raised value stays.
  e->SetDateTime(SDateTime(2000, 1, 1, 12 + 12, 0, 0));
  frame();
  ASSERT_LT(e->GetSun()->GetLightDirection().y, 0);
  EXPECT_EQ(sm->getAmbientLight(), raised);
  e->GetSun()->SetEnable(false);
  // The scene's own ambient is back at once, with no frame in between.
  EXPECT_EQ(sm->getAmbientLight(), ambient);

  // The moon changes nothing until its shadows are on.
  e->GetSun()->SetCastShadowEnable(false);
  e->GetMoon()->SetLightColour(Ogre::ColourValue(2, 2, 2, 1));
  moonOverhead();
  frame();
  ASSERT_GT(e->GetMoon()->GetLightDirection().y, 0.999f);
  EXPECT_EQ(sm->getAmbientLight(), ambient);
  e->GetMoon()->SetCastShadowEnable(true);
  // Setting the same colour again makes a paused light recompute; the date and the place have not
  // changed since the last frame.
  e->GetMoon()->SetLightColour(Ogre::ColourValue(2, 2, 2, 1));
  frame();
  EXPECT_NEAR(sm->getAmbientLight().b, 0.8f, 2e-3f);
}

TEST_F(Qv7EnvironmentTest, ClearingTheSceneGivesAFreshEnvironment)
{
  // The values set below differ from the defaults, so anything carried over into the new
  // environment would show. The pointer is not used after the scene is cleared.
  SEnvironment* e = env();
  e->SetEnable(true);
  e->SetSkyEnable(true);
  e->SetHumidity(80);
  e->SetLatitude(Ogre::Degree(10));
  e->SetTimeSpeedFactor(7);
  e->SetDateTime(SDateTime(1999, 3, 4, 5, 6, 7));
  e->RegisterViewport(wholeViewport());
  s_->clearOgreScene();
  SEnvironment* fresh = env();
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->GetEnable());
  EXPECT_FALSE(fresh->GetSkyEnable());
  EXPECT_EQ(fresh->GetHumidity(), 25);
  EXPECT_EQ(fresh->GetLatitude().valueDegrees(), 45);
  EXPECT_EQ(fresh->GetTimeSpeedFactor(), 1);
  EXPECT_EQ(fresh->GetDateTime().year, 2000);
  EXPECT_TRUE(fresh->GetRegisteredViewports().empty());
  EXPECT_FALSE(fresh->GetSun()->GetEnable());
  // A last frame shows that the renderer still runs with the new environment in place.
  frame();
}

// A white plane seen from above, lit by the sun alone: its grey is the
// gradient at sin h times sin h, h the Almanac's altitude.
// The fixture's window is large to read back: a small one.
class Qv7SunFrameTest : public Qv7EnvironmentTest {
 protected:
  Qv7SunFrameTest() : Qv7EnvironmentTest(kSide) {}
};

TEST_F(Qv7SunFrameTest, TheSunLightsAPlaneAsItsAltitudeSays)
{
  // With no ambient and the moon off, the sun is the only light that reaches the plane.
  s_->SetAmbientLight(Ogre::ColourValue::Black);
  ASSERT_NE(s_->CreatePlane(s_->GetGroupName(), "ground", Ogre::Vector2(20, 20), Ogre::Vector2i(4, 4),
                            Ogre::Vector2(1, 1)),
            nullptr);
  cam_->SetProjectionType(Ogre::PT_ORTHOGRAPHIC);
  // The view is 10 units wide over a plane of 20, so the plane fills the whole picture up to the
  // corners.
  cam_->SetOrthoWindow({10, 10});
  cam_->SetPosition(Ogre::Vector3(0, 10, 0));
  // A camera looks along its negative z axis; the quarter turn about x points it straight down.
  cam_->GetOgreSceneNodePointer()->setOrientation(Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_X));
  SViewPort* v = wholeViewport();
  v->SetOverlayEnable(false);
  SEnvironment* e = env();
  e->SetPaused(true);
  e->SetEnable(true);
  // Comes after the environment's switch, which turns both lights on.
  e->GetMoon()->SetEnable(false);
  e->GetSun()->SetLightColour(Ogre::ColourValue(1, 1, 1, 1));
  const struct {
    const char* what;
    SDateTime date;
    float lon, lat;
  } cases[] = {
      {"noon at 45N", SDateTime(2000, 1, 1, 12, 0, 0), 0, 45},
      {"Paris, solstice noon", SDateTime(2024, 6, 20, 12, 0, 0), 2.3522f, 48.8566f},
      {"dusk in Paris", SDateTime(2024, 6, 20, 19, 0, 0), 2.3522f, 48.8566f},
      {"night", SDateTime(2000, 1, 1, 0, 0, 0), 0, 45},
  };
  std::vector<unsigned char> pixels(static_cast<size_t>(kSide) * kSide * 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e->SetDateTime(c.date);
    e->SetLongitude(Ogre::Degree(c.lon));
    e->SetLatitude(Ogre::Degree(c.lat));
    for (int i = 0; i < 2; i++) frame();
    // In this format on a little-endian machine the bytes lie as red, green, blue, alpha, so the
    // first three of each pixel are the colours.
    Ogre::PixelBox box(kSide, kSide, 1, Ogre::PF_A8B8G8R8, pixels.data());
    w_->GetOgreRenderWindowPointer()->copyContentsToMemory(Ogre::Box(0, 0, kSide, kSide), box);
    const double h = almanacAltitude(c.date.ToJulianDateTime(), c.lon, c.lat);
    const double s = std::max(0.0, std::sin(rad(h)));
    // The sine enters twice: once as the position in the gradient and once as the share of light a
    // level plane receives. Noon at 45N has s near 0.374 and a factor near 0.608, which makes
    // about 58 of 255; the Paris noon gives about 221 and the night 0.
    const double want = 255 * gradient(1, s) * s;
    // The centre and two opposite corners, each 8 pixels in from the edges, must agree, since a
    // directional light falls evenly on the plane.
    for (const auto& [x, y] : {std::pair{kSide / 2, kSide / 2}, {8, 8}, {kSide - 9, kSide - 9}}) {
      const size_t at = (static_cast<size_t>(y) * kSide + x) * 4;
      for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(pixels[at + ch], want, 3) << "altitude " << h << " at " << x;
    }
  }
}
