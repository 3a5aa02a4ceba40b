// Frames of the water read back against the test's own geometry from the
// camera's matrices: a red box mirrored in calm water, the rows below the
// horizon, waves that move unless paused, the colour's gradient by the
// sun's height, and the view from under the surface with god rays.
// Images compare on x86_64 and arm64; armhf's renderer rounds differently.
#include <OgreCamera.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cmath>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/water/qv7_water.h"

#if !defined(__arm__)

using namespace QV7;

namespace {

constexpr int kSide = 64;

}  // namespace

class Qv7WaterImageTest : public Qv7BufferSceneTest {
 protected:
  Qv7WaterImageTest() : Qv7BufferSceneTest("waterimage", kSide) {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    v_ = wholeViewport();
    v_->SetOverlayEnable(false);
    env()->RegisterViewport(v_);
    env()->SetPaused(true);
    env()->SetEnable(true);
    env()->SetWaterEnable(true);
    ASSERT_NE(water()->GetHydrax(), nullptr);
    frame();
    pixels_.resize(static_cast<size_t>(kSide) * kSide * 4);
  }
  SEnvironment* env() const { return s_->GetEnvironment(); }
  SWater* water() const { return env()->GetWater(); }
  Ogre::Camera* camera() const { return cam_->GetOgreCameraPointer(); }
  void place(const Ogre::Vector3& eye, const Ogre::Vector3& target)
  {
    cam_->SetPosition(eye);
    cam_->GetOgreSceneNodePointer()->lookAt(target, Ogre::Node::TS_WORLD);
  }
  void sun(const Ogre::Vector3& towardSun) { env()->GetSun()->SetLightDirection(towardSun.normalisedCopy()); }
  // Two frames: the water lays its grid out as a frame starts, on the
  // camera of the frame before.
  void grab()
  {
    frame();
    frame();
    pixels_ = readSquare();
  }
  Ogre::Vector3 at(int x, int y) const
  {
    const size_t i = (static_cast<size_t>(y) * kSide + x) * 4;
    return Ogre::Vector3(pixels_[i], pixels_[i + 1], pixels_[i + 2]) / 255.0f;
  }
  // Where a world point lands, in pixels.
  Ogre::Vector2 project(const Ogre::Vector3& world) const
  {
    const Ogre::Vector3 p = camera()->getProjectionMatrix() * (camera()->getViewMatrix() * world);
    return Ogre::Vector2((p.x + 1) * 0.5f * kSide, (1 - p.y) * 0.5f * kSide);
  }
  Ogre::Vector3 rayOf(int x, int y) const
  {
    return camera()->getCameraToViewportRay((x + 0.5f) / kSide, (y + 0.5f) / kSide).getDirection();
  }
  // A box of unlit red around a point.
  void redBox(const Ogre::Vector3& centre, float half)
  {
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    const std::string group = s_->GetGroupName();
    auto vp = programs.createProgram("WaterTestRed_vp", group, "glsles", Ogre::GPT_VERTEX_PROGRAM);
    vp->setSource("#version 300 es\nprecision highp float;\nin vec4 vertex;\nuniform mat4 worldViewProj;\n"
                  "void main() { gl_Position = worldViewProj * vertex; }\n");
    auto fp = programs.createProgram("WaterTestRed_fp", group, "glsles", Ogre::GPT_FRAGMENT_PROGRAM);
    fp->setSource("#version 300 es\nprecision highp float;\nout vec4 fragColour;\n"
                  "void main() { fragColour = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("WaterTestRed", group);
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    pass->setLightingEnabled(false);
    pass->setCullingMode(Ogre::CULL_NONE);
    pass->setVertexProgram("WaterTestRed_vp");
    pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                             Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
    pass->setFragmentProgram("WaterTestRed_fp");
    Ogre::ManualObject* box = s_->GetOgreScenePointer()->createManualObject("WaterTestBox");
    box->begin("WaterTestRed", Ogre::RenderOperation::OT_TRIANGLE_LIST, group);
    for (int i = 0; i < 8; i++)
      box->position(centre + Ogre::Vector3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) box->quad(f[0], f[1], f[2], f[3]);
    box->end();
    s_->GetOgreScenePointer()->getRootSceneNode()->attachObject(box);
  }
  SViewPort* v_ = nullptr;
  std::vector<unsigned char> pixels_;
};

TEST_F(Qv7WaterImageTest, CalmWaterMirrorsABoxWhereItsMirroredCentreProjects)
{
  water()->SetInfinitePlaneStrength(0);
  water()->GetSun()->SetEnabled(false);
  const Ogre::Vector3 centre(0, 2, 0);
  redBox(centre, 0.75f);
  place(Ogre::Vector3(0, 3, 12), Ogre::Vector3(0, 0, 0));
  grab();
  const Ogre::Vector2 box = project(centre);
  const Ogre::Vector2 mirrored = project(Ogre::Vector3(centre.x, -centre.y, centre.z));
  ASSERT_GT(mirrored.y, box.y + 6) << "the mirror image lies below the box";
  const Ogre::Vector3 real = at(static_cast<int>(box.x), static_cast<int>(box.y));
  EXPECT_GT(real.x, 0.9f) << "the box itself";
  const Ogre::Vector3 image = at(static_cast<int>(mirrored.x), static_cast<int>(mirrored.y));
  EXPECT_GT(image.x, image.y) << image;
  EXPECT_GT(image.x, image.z) << image;
  for (int dx : {-14, 14}) {
    const Ogre::Vector3 beside = at(static_cast<int>(mirrored.x) + dx, static_cast<int>(mirrored.y));
    EXPECT_LT(beside.x, beside.z) << "water beside the image " << dx << " " << beside;
  }
}

TEST_F(Qv7WaterImageTest, EveryRowBelowTheHorizonIsWaterAndNoneAbove)
{
  water()->GetSun()->SetEnabled(false);
  // Grazing water mirrors the render textures' black: the window's own
  // background tells the sky apart.
  const Ogre::Vector3 background(0.6f, 0, 0.6f);
  v_->GetOgreViewPortPointer()->setBackgroundColour(Ogre::ColourValue(background.x, background.y, background.z));
  const struct {
    Ogre::Vector3 eye, target;
  } cases[] = {{{0, 4, 0}, {0, 3.6f, -10}}, {{5, 20, 5}, {5, 17, -10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eye);
    place(c.eye, c.target);
    grab();
    const float far = camera()->getFarClipDistance();
    int water = 0, sky = 0;
    for (int y = 0; y < kSide; y++) {
      const Ogre::Vector3 ray = rayOf(kSide / 2, y);
      // The water reaches as far as the camera sees.
      const bool below = ray.y < 0 && c.eye.y / -ray.y < far * 0.99f;
      const bool above = ray.y >= 0;
      if (!below && !above) continue;
      for (int x = 0; x < kSide; x += 7) {
        const Ogre::Vector3 p = at(x, y);
        const float off = (p - background).length();
        if (below) EXPECT_GT(off, 0.3f) << "row " << y << " column " << x << " " << p;
        if (above) EXPECT_LT(off, 0.02f) << "row " << y << " column " << x << " " << p;
      }
      (below ? water : sky)++;
    }
    EXPECT_GT(water, 4);
    EXPECT_GT(sky, 4);
  }
}

TEST_F(Qv7WaterImageTest, WavesMoveBetweenFramesUnlessTheEnvironmentIsPaused)
{
  place(Ogre::Vector3(0, 3, 0), Ogre::Vector3(0, 0, -10));
  sun(Ogre::Vector3(0.3f, 0.8f, -0.5f));
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused);
    env()->SetPaused(paused);
    grab();
    const std::vector<unsigned char> first = pixels_;
    water()->Update(0.5f);
    grab();
    size_t changed = 0;
    for (size_t i = 0; i < first.size(); i++)
      if (first[i] != pixels_[i]) changed++;
    if (paused) EXPECT_EQ(changed, 0u);
    else EXPECT_GT(changed, first.size() / 20);
  }
}

TEST_F(Qv7WaterImageTest, TheSurfaceDarkensWithTheSunByTheColourGradient)
{
  water()->SetInfinitePlaneStrength(0);
  place(Ogre::Vector3(0, 6, 0), Ogre::Vector3(0, 0, -10));
  const auto patch = [&] {
    grab();
    Ogre::Vector3 sum = Ogre::Vector3::ZERO;
    for (int y = 44; y < 52; y++)
      for (int x = 28; x < 36; x++) sum += at(x, y);
    return (sum.x + sum.y + sum.z) / 64;
  };
  sun(Ogre::Vector3(0, 1, 0));
  const float noon = patch();
  sun(Ogre::Vector3(1, -0.3f, 0));
  const float night = patch();
  const float expected = water()->GetGradientColour(1).b / water()->GetGradientColour(-0.3f).b;
  EXPECT_NEAR(expected, 2.5f, 1e-4f);
  ASSERT_GT(night, 0);
  EXPECT_NEAR(noon / night / expected, 1, 0.15f) << noon << " " << night;
}

TEST_F(Qv7WaterImageTest, FromUnderTheSurfaceTheWaterColourFillsTheViewAndGodRaysBrightenTowardTheSun)
{
  const Ogre::Vector3 toward = Ogre::Vector3(0, 1, -1).normalisedCopy();
  sun(toward);
  place(Ogre::Vector3(0, -4, 0), Ogre::Vector3(0, 0, -3));
  water()->GetGodRays()->SetEnabled(false);
  grab();
  ASSERT_TRUE(water()->GetHydrax()->isCurrentFrameUnderwater());
  const Ogre::Vector3 plain = at(kSide / 2, kSide / 4);
  EXPECT_GT(plain.z, plain.x);
  EXPECT_GT(plain.y, plain.x);
  water()->GetGodRays()->SetEnabled(true);
  grab();
  // Down the column from the top of the view to the sun's direction the
  // brightness rises.
  const Ogre::Vector2 sunAt = project(camera()->getDerivedPosition() + toward * 100);
  ASSERT_GT(sunAt.y, 12);
  ASSERT_LT(sunAt.y, kSide);
  std::vector<float> grey;
  for (int y : {2, (2 + static_cast<int>(sunAt.y)) / 2, static_cast<int>(sunAt.y)}) {
    const Ogre::Vector3 p = at(kSide / 2, y);
    grey.push_back(p.x + p.y + p.z);
  }
  EXPECT_LT(grey[0], grey[1]);
  EXPECT_LT(grey[1], grey[2]);
  EXPECT_GT(grey[2], plain.x + plain.y + plain.z);
}

#endif
