// Lights and stencil shadows drawn by the engine in a render buffer under
// Xvfb and read back from the window: a 20 by 20 plane of 20 segments a
// side, seen from straight above through an orthographic camera whose
// pixel centres fall on the plane's vertices, lit by each kind of light;
// and a ball over the plane casting a stencil shadow. Expected values come
// from the lighting equation worked out here in double precision.
#include <OgreRenderWindow.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"

using namespace QV7;

namespace {
// 201 pixels over 20.1 units: pixel centre 10 i is vertex i of a row.
constexpr int kSide = 201;
constexpr double kPi = 3.14159265358979323846;
using Rgb = std::array<int, 3>;
}  // namespace

class Qv7LightFramesTest : public Qv7BufferSceneTest {
 protected:
  Qv7LightFramesTest() : Qv7BufferSceneTest("lit", kSide) {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    s_->SetAmbientLight(Ogre::ColourValue::Black);
    plane_ = s_->CreatePlane(s_->GetGroupName(), "ground", Ogre::Vector2(20, 20), Ogre::Vector2i(20, 20),
                             Ogre::Vector2(1, 1));
    ASSERT_NE(plane_, nullptr);
    v_ = wholeViewport();
    v_->SetOverlayEnable(false);
  }
  // Straight down from 10 units up: screen right is +X, screen down +Z.
  void fromAbove()
  {
    cam_->SetProjectionType(Ogre::PT_ORTHOGRAPHIC);
    cam_->SetOrthoWindow({20.1f, 20.1f});
    cam_->SetPosition(Ogre::Vector3(0, 10, 0));
    cam_->GetOgreSceneNodePointer()->setOrientation(Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_X));
  }
  // A light pointing along dir from at.
  SLight* light(const std::string& name, int type, const Ogre::Vector3& at, const Ogre::Vector3& dir)
  {
    SLight* l = s_->CreateLight(name);
    l->SetType(type);
    l->SetSpecularColour(Ogre::ColourValue::Black);
    l->GetOgreSceneNodePointer()->setPosition(at);
    l->GetOgreSceneNodePointer()->setDirection(dir, Ogre::Node::TS_WORLD);
    return l;
  }
  // Two frames, then the window's pixels.
  void draw()
  {
    for (int i = 0; i < 2; i++) frame();
    Ogre::RenderWindow* window = w_->GetOgreRenderWindowPointer();
    pixels_.assign(static_cast<size_t>(kSide) * kSide * 4, 0);
    Ogre::PixelBox box(kSide, kSide, 1, Ogre::PF_A8B8G8R8, pixels_.data());
    window->copyContentsToMemory(Ogre::Box(0, 0, kSide, kSide), box);
  }
  Rgb pixel(int column, int row) const
  {
    const size_t at = (static_cast<size_t>(row) * kSide + column) * 4;
    return {pixels_[at], pixels_[at + 1], pixels_[at + 2]};
  }
  // Vertex (i, j) of the plane, at x = -10 + i, z = -10 + j, as drawn.
  Rgb vertex(int i, int j) const { return pixel(10 * i, 10 * j); }
  static Ogre::Vector3 vertexAt(int i, int j) { return Ogre::Vector3(-10.0f + i, 0, -10.0f + j); }

  SEntity* plane_ = nullptr;
  SViewPort* v_ = nullptr;
  std::vector<unsigned char> pixels_;
};

::testing::AssertionResult near(const Rgb& got, const std::array<double, 3>& want, int tolerance = 2)
{
  for (int c = 0; c < 3; c++)
    if (std::abs(got[c] - static_cast<int>(std::lround(want[c]))) > tolerance)
      return ::testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not ("
                                           << want[0] << ", " << want[1] << ", " << want[2] << ")";
  return ::testing::AssertionSuccess();
}

// Straight down, N.L is 1 everywhere: the light's colour times its power.
TEST_F(Qv7LightFramesTest, ADirectionalLightGivesItsColourTimesItsPowerAndNothingHidden)
{
  fromAbove();
  SLight* sun = light("sun", SLight::SL_DIRECTIONAL, Ogre::Vector3(0, 5, 0), Ogre::Vector3::NEGATIVE_UNIT_Y);
  sun->SetDiffuseColour(Ogre::ColourValue(0.8f, 0.4f, 0.2f));
  struct Step {
    const char* what;
    std::function<void()> act;
    std::array<double, 3> want;
  } steps[] = {
      {"lit", [] {}, {204, 102, 51}},
      {"half power", [&] { sun->SetPowerScale(0.5f); }, {102, 51, 25.5}},
      // The default material reflects half the ambient light.
      {"hidden", [&] {
         sun->SetVisible(false);
         s_->SetAmbientLight(Ogre::ColourValue(0.4f, 0.4f, 0.4f));
       },
       {51, 51, 51}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    draw();
    // The plane's own edges fall on pixel centres, which rasterizers may
    // leave out: the vertices within.
    for (int i = 2; i <= 18; i += 4)
      for (int j = 2; j <= 18; j += 4) EXPECT_TRUE(near(vertex(i, j), step.want)) << i << "," << j;
  }
}

// A material of the scene without programs is drawn by the shader
// system's per-pixel lighting, which the engine scales by the power too.
TEST_F(Qv7LightFramesTest, TheShaderSystemsLightingFollowsThePowerToo)
{
  fromAbove();
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("litGround", s_->GetGroupName());
  m->setAmbient(0, 0, 0);
  m->setDiffuse(0.5f, 1, 1, 1);
  m->setSpecular(0, 0, 0, 1);
  s_->CreateMaterial(s_->GetGroupName(), "litGround", false);
  plane_->getOgreEntityPointer()->setMaterial(m);
  SLight* sun = light("sun", SLight::SL_DIRECTIONAL, Ogre::Vector3(0, 5, 0), Ogre::Vector3::NEGATIVE_UNIT_Y);
  sun->SetDiffuseColour(Ogre::ColourValue(0.8f, 0.4f, 0.2f));
  for (const auto& [power, scale] : {std::pair{1.0f, 1.0}, {0.5f, 0.5}, {0.0f, 0.01}}) {
    SCOPED_TRACE(power);
    sun->SetPowerScale(power);
    draw();
    EXPECT_EQ(plane_->getOgreEntityPointer()->getSubEntity(0)->getTechnique()->getPass(0)->getFragmentProgram()
                  ->getName()
                  .find("QV7/Internal/"),
              std::string::npos);
    for (int i = 2; i <= 18; i += 8)
      for (int j = 2; j <= 18; j += 8)
        EXPECT_TRUE(near(vertex(i, j), {102 * scale, 102 * scale, 51 * scale})) << i << "," << j;
  }
}

// Under a point light of range 10 two units up: 1 / (1 + 0.045 d +
// 0.075 d²) times N.L, N.L = 2 / d.
TEST_F(Qv7LightFramesTest, APointLightFallsOffWithItsAutomaticAttenuation)
{
  fromAbove();
  SLight* lamp = light("lamp", SLight::SL_POINT, Ogre::Vector3(0, 2, 0), Ogre::Vector3::NEGATIVE_UNIT_Y);
  lamp->SetAttenuation(10);
  draw();
  EXPECT_TRUE(near(vertex(10, 10), {255 / 1.39, 255 / 1.39, 255 / 1.39}));
  for (const auto& [i, j] : {std::pair{11, 10}, {12, 12}, {10, 13}}) {
    const Ogre::Vector3 p = vertexAt(i, j);
    const double d = std::sqrt(p.x * p.x + p.z * p.z + 4.0);
    const double v = 255 * (2 / d) / (1 + 0.045 * d + 0.075 * d * d);
    EXPECT_TRUE(near(vertex(i, j), {v, v, v})) << i << "," << j;
  }
}

// A spot four units up, cone 60 degrees: lit inside the cone, dark out of
// it; a rectangle light draws as the spot of its cone.
TEST_F(Qv7LightFramesTest, SpotAndRectangleLightsLightTheirConeOnly)
{
  fromAbove();
  for (int type : {SLight::SL_SPOT, SLight::SL_RECTANGLE}) {
    SCOPED_TRACE(type);
    SLight* spot = light("spot" + std::to_string(type), type, Ogre::Vector3(0, 4, 0), Ogre::Vector3::NEGATIVE_UNIT_Y);
    spot->SetAttenuation(100);
    spot->SetSpotlightOuterAngle(static_cast<float>(kPi / 3));
    spot->SetSpotlightInnerAngle(static_cast<float>(kPi / 3.6));
    draw();
    int inside = 0, outside = 0;
    for (int i = 0; i <= 20; i++)
      for (int j = 0; j <= 20; j++) {
        const Ogre::Vector3 p = vertexAt(i, j);
        const double off = std::atan2(std::sqrt(p.x * p.x + p.z * p.z), 4.0) * 180 / kPi;
        if (std::fabs(off - 30) < 2) continue;  // too near the cone's edge to call
        const Rgb got = vertex(i, j);
        if (off < 30) {
          EXPECT_GT(got[0], 20) << i << "," << j;
          inside++;
        } else {
          EXPECT_LE(got[0], 2) << i << "," << j;
          outside++;
        }
      }
    EXPECT_GT(inside, 8);
    EXPECT_GT(outside, 300);
    s_->DeleteNode(spot);
  }
}

// A ball of radius 1, two units over the plane's centre, the light
// straight down: modulative stencil shadows darken the plane under it by
// the shadow colour (0.25); beside it, and without shadows, it is lit. The
// camera looks from the side, so that the ball hides none of these points.
TEST_F(Qv7LightFramesTest, AStencilShadowDarkensThePlaneUnderTheBallByTheShadowColour)
{
  cam_->SetPosition(Ogre::Vector3(0, 8, 8));
  cam_->LookAt(Ogre::Vector3::ZERO, SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
  SEntity* ball = s_->CreateSphere(s_->GetGroupName(), "ball", 1, 16, 16);
  ball->SetPosition(Ogre::Vector3(0, 2, 0));
  light("sun", SLight::SL_DIRECTIONAL, Ogre::Vector3(0, 5, 0), Ogre::Vector3::NEGATIVE_UNIT_Y);
  auto at = [&](const Ogre::Vector3& p) {
    Ogre::Vector2 pixel;
    EXPECT_TRUE(v_->GetScreenPosFromWorldPos(p, pixel)) << p;
    return this->pixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
  };
  const Ogre::Vector3 under(0, 0, 0), beside(1.5f, 0, 0), besideBack(-1.5f, 0, -0.5f);

  s_->SetShadowType(SShadowManager::QV7_SHADOW_STENCIL);
  ASSERT_EQ(s_->GetOgreScenePointer()->getShadowTechnique(), Ogre::SHADOWTYPE_STENCIL_MODULATIVE);
  draw();
  EXPECT_TRUE(near(at(under), {255 * 0.25, 255 * 0.25, 255 * 0.25}));
  EXPECT_TRUE(near(at(beside), {255, 255, 255}));
  EXPECT_TRUE(near(at(besideBack), {255, 255, 255}));

  s_->SetShadowType(0);
  draw();
  EXPECT_TRUE(near(at(under), {255, 255, 255}));
}
