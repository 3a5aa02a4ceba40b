// Frames of the sky read back against a scattering integral the test
// evaluates itself with the sky's options and 4 samples along the ray of
// each pixel it reads (from the camera's own matrices): noon, sunset and
// night; the sun's disc and the moon where their directions project; a
// cloud layer and its drift; the volumetric clouds' cover and drift and a
// lightning bolt; two viewports of one window. Images compare on x86_64
// and arm64; armhf's renderer rounds differently.
#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/sky/qv7_sky.h"

#if !defined(__arm__)

using namespace QV7;

namespace {

constexpr int kSide = 64;

// The atmosphere's single scattering towards the camera along a ray, with
// the sky's default options; low dynamic range.
Ogre::Vector3 scattering(Ogre::Vector3 ray, Ogre::Vector3 sun)
{
  const double inner = 5.92, outer = 6.3311, heightPosition = 0.01, kr = 0.003075, km = 0.00125, eSun = 15;
  const double g = -0.991, exposure = 2, samples = 4, scaleDepth = 0.25, pi = 3.14159265358979;
  const double wave[3] = {0.57, 0.54, 0.44};
  ray.y = std::max(ray.y, 0.0f);
  ray.normalise();
  sun.normalise();
  const auto scale = [&](double c) {
    const double x = 1 - c;
    return scaleDepth * std::exp(-0.00287 + x * (0.459 + x * (3.83 + x * (-6.80 + x * 5.25))));
  };
  const double s = 1 / (outer - inner), sOverDepth = s / scaleDepth;
  const double h0 = inner + (outer - inner) * heightPosition;
  const double b = h0 * ray.y;
  const double far = -b + std::sqrt(b * b - (h0 * h0 - outer * outer));
  const double startOffset = std::exp(sOverDepth * (inner - h0)) * scale(ray.y);
  const double step = far / samples;
  double front[3] = {0, 0, 0};
  for (int i = 0; i < samples; i++) {
    const double t = step * (i + 0.5);
    const double px = ray.x * t, py = h0 + ray.y * t, pz = ray.z * t;
    const double height = std::sqrt(px * px + py * py + pz * pz);
    const double depth = std::exp(sOverDepth * (inner - height));
    const double lightAngle = (sun.x * px + sun.y * py + sun.z * pz) / height;
    const double cameraAngle = (ray.x * px + ray.y * py + ray.z * pz) / height;
    const double scatter = startOffset + depth * (scale(lightAngle) - scale(cameraAngle));
    for (int c = 0; c < 3; c++)
      front[c] += std::exp(-scatter * (kr * 4 * pi / std::pow(wave[c], 4) + km * 4 * pi)) * depth * step * s;
  }
  const double cosine = -(sun.x * ray.x + sun.y * ray.y + sun.z * ray.z);
  const double rayleighPhase = 0.75 * (1 + cosine * cosine);
  const double miePhase =
      1.5 * ((1 - g * g) / (2 + g * g)) * (1 + cosine * cosine) / std::pow(1 + g * g - 2 * g * cosine, 1.5);
  Ogre::Vector3 out;
  for (int c = 0; c < 3; c++) {
    const double colour = front[c] * kr * eSun / std::pow(wave[c], 4) * rayleighPhase + front[c] * km * eSun * miePhase;
    out[c] = static_cast<float>(1 - std::exp(-exposure * colour));
  }
  return out;
}

// Where pixel (x, y) of a kSide by kSide RGBA frame starts.
size_t pixelIndex(int x, int y) { return (static_cast<size_t>(y) * kSide + x) * 4; }

// The shift (dx, dy) within reach that best lays frame a on frame b (a's
// pixel (x, y) on b's (x + dx, y + dy)), by the summed difference over the
// middle of the frame.
Ogre::Vector2 bestShift(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int reach)
{
  const auto grey = [](const std::vector<unsigned char>& p, int x, int y) {
    const size_t i = pixelIndex(x, y);
    return p[i] + p[i + 1] + p[i + 2];
  };
  const int lo = reach, hi = kSide - reach;
  double best = 1e30;
  Ogre::Vector2 shift(0, 0);
  for (int dy = -reach; dy <= reach; dy++)
    for (int dx = -reach; dx <= reach; dx++) {
      double diff = 0;
      for (int y = lo; y < hi; y++)
        for (int x = lo; x < hi; x++) diff += std::abs(grey(a, x, y) - grey(b, x + dx, y + dy));
      if (diff < best) {
        best = diff;
        shift = Ogre::Vector2(static_cast<float>(dx), static_cast<float>(dy));
      }
    }
  return shift;
}

// The fraction of pixels whose red and blue moved from a reference frame
// by more than 20/255 together.
double changedFraction(const std::vector<unsigned char>& from, const std::vector<unsigned char>& to)
{
  size_t changed = 0;
  for (size_t i = 0; i < from.size(); i += 4)
    if (std::abs(to[i] - from[i]) + std::abs(to[i + 2] - from[i + 2]) > 20) changed++;
  return static_cast<double>(changed) / (from.size() / 4);
}

}  // namespace

class Qv7SkyImageTest : public Qv7BufferSceneTest {
 protected:
  Qv7SkyImageTest() : Qv7BufferSceneTest("skyimage", kSide) {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    v_ = wholeViewport();
    v_->SetOverlayEnable(false);
    env()->RegisterViewport(v_);
    env()->SetPaused(true);
    env()->SetLatitude(Ogre::Degree(0));
    env()->SetLongitude(Ogre::Degree(0));
    env()->SetEnable(true);
    env()->SetSkyEnable(true);
    ASSERT_NE(env()->GetSky()->GetSkyX(), nullptr);
    pixels_.resize(static_cast<size_t>(kSide) * kSide * 4);
  }
  SEnvironment* env() const { return s_->GetEnvironment(); }
  Ogre::Camera* camera() const { return cam_->GetOgreCameraPointer(); }
  // The first hour (in steps of ten minutes) of a day when the sun's
  // height lies in [low, high]; the environment is set to it.
  bool sunBetween(float low, float high)
  {
    for (int minute = 0; minute < 24 * 60; minute += 10) {
      env()->SetDateTime(SDateTime(2000, 3, 20, minute / 60, minute % 60, 0));
      frame();
      const float y = env()->GetSun()->GetLightDirection().normalisedCopy().y;
      if (y >= low && y <= high) return true;
    }
    return false;
  }
  void look(const Ogre::Vector3& direction)
  {
    cam_->GetOgreSceneNodePointer()->setDirection(direction, Ogre::Node::TS_WORLD);
  }
  // Two frames: the sky centres its dome as a frame renders, on the
  // camera of the frame before.
  void grab()
  {
    frame();
    frame();
    pixels_ = readSquare();
  }
  Ogre::Vector3 at(int x, int y) const
  {
    const size_t i = pixelIndex(x, y);
    return Ogre::Vector3(pixels_[i], pixels_[i + 1], pixels_[i + 2]) / 255.0f;
  }
  Ogre::Vector3 rayOf(int x, int y) const
  {
    return camera()->getCameraToViewportRay((x + 0.5f) / kSide, (y + 0.5f) / kSide).getDirection();
  }
  // Where a direction from the camera lands, in pixels.
  Ogre::Vector2 project(const Ogre::Vector3& direction) const
  {
    const Ogre::Vector3 p = camera()->getProjectionMatrix() * (camera()->getViewMatrix() *
                                                               (camera()->getDerivedPosition() + direction * 10));
    return Ogre::Vector2((p.x + 1) * 0.5f * kSide, (1 - p.y) * 0.5f * kSide);
  }
  // The centre of the pixels a test picks.
  Ogre::Vector2 centreOf(const std::function<bool(const Ogre::Vector3&)>& pick, int* count) const
  {
    Ogre::Vector2 sum(0, 0);
    *count = 0;
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++)
        if (pick(at(x, y))) {
          sum += Ogre::Vector2(x + 0.5f, y + 0.5f);
          ++*count;
        }
    return *count ? sum / static_cast<float>(*count) : sum;
  }
  SViewPort* v_ = nullptr;
  std::vector<unsigned char> pixels_;
};

TEST_F(Qv7SkyImageTest, NoonSunsetAndNightAgreeWithTheScatteringIntegral)
{
  cam_->SetFOVy(Ogre::Degree(60).valueRadians());
  ASSERT_TRUE(sunBetween(0.9f, 1.0f)) << "a noon";
  Ogre::Vector3 sun = env()->GetSun()->GetLightDirection().normalisedCopy();
  const Ogre::Vector3 away = Ogre::Vector3(-sun.x, 0, -sun.z).normalisedCopy();
  const struct {
    const char* what;
    Ogre::Vector3 look;
    int x, y;
  } noon[] = {{"zenith", Ogre::Vector3(0.001f, 1, 0), kSide / 2, kSide / 2},
              {"horizon away from the sun", away, kSide / 2, kSide / 2 - 4}};
  Ogre::Vector3 zenith;
  for (const auto& c : noon) {
    SCOPED_TRACE(c.what);
    look(c.look);
    grab();
    const Ogre::Vector3 want = scattering(rayOf(c.x, c.y), sun), got = at(c.x, c.y);
    for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(got[ch], want[ch], 8 / 255.0f) << ch;
    if (c.look.y > 0.5f) zenith = got;
  }
  EXPECT_GT(zenith.z, zenith.x) << "the zenith is bluer than red";

  ASSERT_TRUE(sunBetween(0.01f, 0.08f)) << "a sunset";
  sun = env()->GetSun()->GetLightDirection().normalisedCopy();
  look(Ogre::Vector3(sun.x, 0.05f, sun.z));
  grab();
  const Ogre::Vector3 toward = at(kSide / 2, kSide / 2 + 6);
  EXPECT_GT(toward.x, toward.z) << "the horizon toward the setting sun is redder than blue";

  ASSERT_TRUE(sunBetween(-0.52f, -0.48f)) << "the sun 30 degrees down";
  env()->GetMoon()->SetEnable(false);
  look(Ogre::Vector3(0.3f, 0.6f, 0.2f));
  grab();
  int bright = 0;
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      const Ogre::Vector3 p = at(x, y);
      if (std::max({p.x, p.y, p.z}) >= 20 / 255.0f) ++bright;
    }
  EXPECT_LT(bright, kSide * kSide / 50) << "only the stars are brighter than 20/255";
}

TEST_F(Qv7SkyImageTest, TheSunDiscSitsWhereItsDirectionProjects)
{
  cam_->SetFOVy(Ogre::Degree(20).valueRadians());
  ASSERT_TRUE(sunBetween(0.5f, 0.8f));
  const Ogre::Vector3 sun = env()->GetSun()->GetLightDirection().normalisedCopy();
  look(sun + Ogre::Vector3(0.05f, 0.03f, 0));
  grab();
  int count = 0;
  const Ogre::Vector2 centre =
      centreOf([](const Ogre::Vector3& p) { return p.x > 0.98f && p.y > 0.98f && p.z > 0.98f; }, &count);
  ASSERT_GT(count, 0) << "the disc is drawn";
  const Ogre::Vector2 want = project(sun);
  EXPECT_NEAR(centre.x, want.x, 2);
  EXPECT_NEAR(centre.y, want.y, 2);
}

TEST_F(Qv7SkyImageTest, TheMoonSitsWhereItsDirectionProjects)
{
  cam_->SetFOVy(Ogre::Degree(40).valueRadians());
  env()->GetSky()->GetSkyX()->setStarfieldEnabled(false);
  // A night with the moon up.
  bool found = false;
  for (int day = 1; day <= 28 && !found; day += 3)
    for (int hour = 0; hour < 24 && !found; hour++) {
      env()->SetDateTime(SDateTime(2000, 3, day, hour, 0, 0));
      frame();
      found = env()->GetSun()->GetLightDirection().normalisedCopy().y < -0.3f &&
              env()->GetMoon()->GetLightDirection().normalisedCopy().y > 0.3f &&
              std::fabs(static_cast<SMoon*>(env()->GetMoon())->GetPhase()) < 0.2f;
    }
  ASSERT_TRUE(found);
  const Ogre::Vector3 moon = env()->GetMoon()->GetLightDirection().normalisedCopy();
  look(moon);
  grab();
  int count = 0;
  // The night sky is blue or black; the moon is the module's grey disc.
  const Ogre::Vector2 centre = centreOf([](const Ogre::Vector3& p) { return p.x > 0.1f; }, &count);
  ASSERT_GT(count, 4) << "the moon is drawn";
  // Grey, and at its brightest the texture's lit grey (0.85): not the
  // renderer's yellow warning pattern of a texture that failed to load.
  float brightest = 0;
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      const Ogre::Vector3 p = at(x, y);
      if (p.x <= 0.1f) continue;
      EXPECT_NEAR(p.x, p.z, 2 / 255.0f) << x << "," << y;
      brightest = std::max(brightest, p.x);
    }
  EXPECT_NEAR(brightest, 0.85f, 3 / 255.0f);
  const Ogre::Vector2 want = project(moon);
  EXPECT_NEAR(centre.x, want.x, 2);
  EXPECT_NEAR(centre.y, want.y, 2);
}

TEST_F(Qv7SkyImageTest, ACloudLayerBrightensTheSkyAndDriftsWithTheWind)
{
  ASSERT_TRUE(sunBetween(0.6f, 0.9f));
  look(Ogre::Vector3(0.001f, 1, 0));
  grab();
  const auto mean = [&] {
    double sum = 0;
    for (size_t i = 0; i < pixels_.size(); i += 4) sum += pixels_[i] + pixels_[i + 1] + pixels_[i + 2];
    return sum / (pixels_.size() / 4 * 3);
  };
  const double clear = mean();
  SSky* sky = env()->GetSky();
  sky->GetCloudLayered()->SetEnabled(true);
  // Wind towards east and north: world +x and -z.
  env()->SetWindDirection(Ogre::Vector2(1, 1));
  const unsigned layer = sky->GetCloudLayered()->AddLayer(0, 0.001f, 0.05f, 1, 0.25f, 0.01f);
  grab();
  const std::vector<unsigned char> first = pixels_;
  EXPECT_GT(mean(), clear + 5) << "clouds are brighter than the sky above them";
  // A second later the sheet has moved along the wind, as the camera sees it.
  SkyX::CloudLayer* library = sky->GetCloudLayered()->GetLibraryLayer(layer);
  const Ogre::Vector2 before = library->getScrollOffset();
  env()->SetPaused(false);
  env()->SetWindSpeed(4);
  sky->Update(1.0f);
  env()->SetPaused(true);
  const Ogre::Vector2 moved = library->getScrollOffset() - before;
  grab();
  const float radius = sky->GetSkyX()->getDomeRadius();
  const float height = library->getOptions().Height / radius, scale = library->getOptions().Scale * radius * 40;
  const Ogre::Vector2 want =
      project(Ogre::Vector3(moved.x / scale, height, moved.y / scale)) - project(Ogre::Vector3(0, height, 0));
  const Ogre::Vector2 got = bestShift(first, pixels_, 10);
  // Downwind on the screen, whatever the module's own offsets say...
  const Ogre::Vector2 downwind =
      project(Ogre::Vector3(0.01f, height, -0.01f)) - project(Ogre::Vector3(0, height, 0));
  ASSERT_GT(got.length(), 2) << "the sheet moved";
  EXPECT_GT(got.normalisedCopy().dotProduct(downwind.normalisedCopy()), 0.97f) << got << " " << downwind;
  // ... and by as much as the layer's offset moved its noise.
  EXPECT_NEAR(got.x, want.x, 1.0f);
  EXPECT_NEAR(got.y, want.y, 1.0f);
}

TEST_F(Qv7SkyImageTest, VolumetricCloudsCoverMoreOfTheSkyTheMoreHumidItIs)
{
  SSky* sky = env()->GetSky();
  if (!sky->GetCloudVolumetric()) GTEST_SKIP() << "the renderer has no 3-D textures";
  ASSERT_TRUE(sunBetween(0.6f, 0.9f));
  cam_->SetFOVy(Ogre::Degree(90).valueRadians());
  look(Ogre::Vector3(0.001f, 1, 0));
  grab();
  const std::vector<unsigned char> clear = pixels_;
  const Ogre::Vector3 zenith = at(kSide / 2, kSide / 2);
  double last = -1;
  for (const float humidity : {30.0f, 45.0f, 60.0f, 90.0f}) {
    SCOPED_TRACE(humidity);
    sky->GetCloudVolumetric()->SetEnabled(false);
    env()->SetHumidity(humidity);
    sky->GetCloudVolumetric()->SetEnabled(true);
    grab();
    const double covered = changedFraction(clear, pixels_);
    EXPECT_GE(covered, last);
    last = covered;
    if (humidity == 30) { EXPECT_LT(covered, 0.05); }
    if (humidity == 60) {
      // Clouds and gaps: the density varies along and across the rays.
      EXPECT_GT(covered, 0.2);
      EXPECT_LT(covered, 0.995);
    }
  }
  // Overcast: the whole view, grey where the clear zenith was blue.
  EXPECT_GT(last, 0.995);
  const Ogre::Vector3 overcast = at(kSide / 2, kSide / 2);
  EXPECT_GT(zenith.z - zenith.x, 0.1f);
  EXPECT_LT(std::fabs(overcast.z - overcast.x), 0.05f);
}

TEST_F(Qv7SkyImageTest, VolumetricCloudsDriftDownwind)
{
  SSky* sky = env()->GetSky();
  if (!sky->GetCloudVolumetric()) GTEST_SKIP() << "the renderer has no 3-D textures";
  ASSERT_TRUE(sunBetween(0.6f, 0.9f));
  cam_->SetFOVy(Ogre::Degree(90).valueRadians());
  look(Ogre::Vector3(0.001f, 1, 0));
  env()->SetHumidity(60);
  // Towards east and north: world +x and -z.
  env()->SetWindDirection(Ogre::Vector2(1, 1));
  sky->GetCloudVolumetric()->SetEnabled(true);
  grab();
  const std::vector<unsigned char> first = pixels_;
  env()->SetPaused(false);
  sky->Update(1.0f);
  env()->SetPaused(true);
  grab();
  // Every height of the slab moves by the same distance, so the screen
  // shifts differ with the depth but share the wind's direction.
  const Ogre::Vector2 got = bestShift(first, pixels_, 12);
  const Ogre::Vector2 downwind = project(Ogre::Vector3(0.01f, 1, -0.01f)) - project(Ogre::Vector3(0, 1, 0));
  ASSERT_GT(got.length(), 1.5f) << "the clouds moved";
  EXPECT_GT(got.normalisedCopy().dotProduct(downwind.normalisedCopy()), 0.9f) << got << " " << downwind;
}

TEST_F(Qv7SkyImageTest, ALightningBoltFlashesAlongItsStripAndLightsTheClouds)
{
  SSky* sky = env()->GetSky();
  if (!sky->GetCloudVolumetric()) GTEST_SKIP() << "the renderer has no 3-D textures";
  ASSERT_TRUE(sunBetween(0.6f, 0.9f));
  cam_->SetFOVy(Ogre::Degree(60).valueRadians());
  look(Ogre::Vector3(0, 0.6f, -1));
  env()->SetWindSpeed(0);
  SkyX::LightningManager* lightning = sky->GetSkyX()->getVCloudsManager()->getLightningManager();
  // The bolt is placed around the camera, as the clouds are.
  const Ogre::Vector3 top(0, 130, -160), bottom(0, 70, -160);
  const auto flash = [&](float humidity, std::vector<unsigned char>* before) {
    sky->GetCloudVolumetric()->SetEnabled(false);
    env()->SetHumidity(humidity);
    sky->GetCloudVolumetric()->SetEnabled(true);
    sky->SetLightningEnable(true);
    grab();
    *before = pixels_;
    sky->AddLightning(top, Ogre::Vector3::NEGATIVE_UNIT_Y, 60);
    ASSERT_EQ(lightning->getBolts().size(), 1u);
    grab();
  };
  // A clear sky: the strip is drawn in the bolt's white, the sky beside it
  // keeps its blue.
  std::vector<unsigned char> before;
  ASSERT_NO_FATAL_FAILURE(flash(30, &before));
  const Ogre::Vector2 from = project(top / 10), to = project(bottom / 10);
  ASSERT_GT(from.distance(to), 10) << "the bolt spans the frame";
  int lit = 0, samples = 0;
  for (float t = 0.1f; t <= 0.91f; t += 0.1f, samples++) {
    const Ogre::Vector2 q = from + (to - from) * t;
    const int x0 = static_cast<int>(q.x), y0 = static_cast<int>(q.y);
    // Within the jag, the strip's white.
    float brightest = 0;
    for (int dy = -2; dy <= 2; dy++)
      for (int dx = -2; dx <= 2; dx++)
        brightest = std::max(brightest, at(std::clamp(x0 + dx, 0, kSide - 1), std::clamp(y0 + dy, 0, kSide - 1)).z);
    if (brightest > 0.9f) lit++;
    for (const int side : {-7, 7}) {
      const size_t i = pixelIndex(std::clamp(x0 + side, 0, kSide - 1), std::clamp(y0, 0, kSide - 1));
      EXPECT_NEAR(pixels_[i + 2], before[i + 2], 3) << "beside the strip at " << q;
    }
  }
  EXPECT_GE(lit, samples - 1) << lit << " of " << samples;
  // Its life ends with the lightning's own time, and the sky is as before
  // (the lightning off, so that it strikes nothing of its own meanwhile).
  sky->SetLightningEnable(false);
  env()->SetPaused(false);
  sky->Update(0.2f);
  env()->SetPaused(true);
  EXPECT_TRUE(lightning->getBolts().empty());
  grab();
  EXPECT_LT(changedFraction(before, pixels_), 0.01);
  // Overcast: the flash lights the clouds far from the strip too.
  ASSERT_NO_FATAL_FAILURE(flash(90, &before));
  double rise = 0;
  int far = 0;
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++) {
      if (std::fabs(x + 0.5f - from.x) < 8) continue;
      const size_t i = pixelIndex(x, y);
      rise += (pixels_[i] - before[i]) / 255.0;
      far++;
    }
  EXPECT_GT(rise / far, 0.2) << "the clouds brighten with the flash";
}

TEST_F(Qv7SkyImageTest, TwoViewportsEachShowTheDomeAroundTheirOwnCamera)
{
  ASSERT_TRUE(sunBetween(0.6f, 0.9f));
  env()->UnregisterViewport(v_);
  w_->DeleteViewport(v_);
  SCamera* other = s_->CreateCamera("other");
  float left = 0, top = 0, half = 0.5f, whole = 1;
  SViewPort* a = w_->CreateViewport(cam_, 0, left, top, half, whole);
  float right = 0.5f;
  SViewPort* b = w_->CreateViewport(other, 1, right, top, half, whole);
  for (SViewPort* v : {a, b}) {
    v->SetOverlayEnable(false);
    env()->RegisterViewport(v);
  }
  cam_->SetPosition(Ogre::Vector3(0, 0, 0));
  other->SetPosition(Ogre::Vector3(1000, 0, 0));
  const Ogre::Vector3 up(0.001f, 1, 0);
  cam_->GetOgreSceneNodePointer()->setDirection(up, Ogre::Node::TS_WORLD);
  other->GetOgreSceneNodePointer()->setDirection(up, Ogre::Node::TS_WORLD);
  grab();
  const Ogre::Vector3 sun = env()->GetSun()->GetLightDirection().normalisedCopy();
  for (int x : {kSide / 4, 3 * kSide / 4}) {
    SCOPED_TRACE(x);
    const Ogre::Vector3 want = scattering(Ogre::Vector3(0, 1, 0), sun), got = at(x, kSide / 2);
    for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(got[ch], want[ch], 12 / 255.0f) << ch;
  }
}

#endif
