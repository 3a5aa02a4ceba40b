// Texture shadows drawn by the engine in a render buffer under Xvfb: a
// ball of radius 1 two units over a 20 by 20 plane of the scene's own
// lit material, a directional light straight down, the camera above and
// to the side; read back from the window.
#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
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
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/lighting/qv7_csm_constants.h"

using namespace QV7;

namespace {
constexpr int kWidth = 320, kHeight = 240;
using Rgb = std::array<int, 3>;

// The scene manager's shadow texture cameras, one a shadow texture.
struct ShadowCameras : Ogre::SceneManager {
  static const std::vector<Ogre::Camera*>& of(const Ogre::SceneManager& sm)
  {
    return (sm.*&ShadowCameras::mShadowRenderer).mShadowTextureCameras;
  }
};
}  // namespace

class Qv7TextureShadowFramesTest : public Qv7BufferSceneTest {
 protected:
  Qv7TextureShadowFramesTest() : Qv7BufferSceneTest("shadowed") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    s_->SetAmbientLight(Ogre::ColourValue::Black);
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("ground", s_->GetGroupName());
    m->setAmbient(0, 0, 0);
    m->setDiffuse(1, 1, 1, 1);
    m->setSpecular(0, 0, 0, 1);
    ground_ = s_->CreateMaterial(s_->GetGroupName(), "ground", false);
    plane_ = s_->CreatePlane(s_->GetGroupName(), "plane", Ogre::Vector2(20, 20), Ogre::Vector2i(20, 20),
                             Ogre::Vector2(1, 1));
    plane_->getOgreEntityPointer()->setMaterial(m);
    SEntity* ball = s_->CreateSphere(s_->GetGroupName(), "ball", 1, 16, 16);
    ball->SetPosition(Ogre::Vector3(0, 2, 0));
    SLight* sun = s_->CreateLight("sun");
    sun->SetType(SLight::SL_DIRECTIONAL);
    sun->SetSpecularColour(Ogre::ColourValue::Black);
    sun->GetOgreSceneNodePointer()->setDirection(Ogre::Vector3::NEGATIVE_UNIT_Y, Ogre::Node::TS_WORLD);
    cam_->SetPosition(Ogre::Vector3(0, 8, 8));
    cam_->LookAt(Ogre::Vector3::ZERO, SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
    v_ = wholeViewport();
    v_->SetOverlayEnable(false);
  }
  void draw()
  {
    for (int i = 0; i < 2; i++) frame();
    pixels_.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    Ogre::PixelBox box(kWidth, kHeight, 1, Ogre::PF_A8B8G8R8, pixels_.data());
    w_->GetOgreRenderWindowPointer()->copyContentsToMemory(Ogre::Box(0, 0, kWidth, kHeight), box);
  }
  Rgb at(const Ogre::Vector3& p)
  {
    Ogre::Vector2 pixel;
    EXPECT_TRUE(v_->GetScreenPosFromWorldPos(p, pixel)) << p;
    const size_t i = (static_cast<size_t>(pixel.y) * kWidth + static_cast<size_t>(pixel.x)) * 4;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }

  // Under the ball the plane is in shadow, 1.5 units off it is lit.
  void expectShadowUnderTheBall()
  {
    draw();
    const Rgb under = at(Ogre::Vector3(0, 0, 0)), beside = at(Ogre::Vector3(1.5f, 0, 0));
    EXPECT_LT(under[0], 100) << under[0];
    EXPECT_GT(beside[0], 240) << beside[0];
  }
  // The fragment program of the ground's receiver pass, "none" without one.
  std::string receiverProgram()
  {
    for (Ogre::Technique* t : ground_->getOgreMaterialPointer()->getTechniques())
      for (Ogre::Pass* p : t->getPasses())
        if (p->getName() == "PSSM/PASS") return p->getFragmentProgramName();
    return "none";
  }
  static std::string fragmentProgramOf(const std::string& material)
  {
    return Ogre::MaterialManager::getSingleton()
        .getByName(material, Ogre::RGN_AUTODETECT)
        ->getTechnique(0)
        ->getPass(0)
        ->getFragmentProgramName();
  }

  SMaterial* ground_ = nullptr;
  SEntity* plane_ = nullptr;
  SViewPort* v_ = nullptr;
  std::vector<unsigned char> pixels_;
};

// Under the ball the plane is darker than lit, beside it lit; seen from
// beyond 0.95 times the shadow far distance the shadow has faded out;
// without shadows again no receiver pass is left.
TEST_F(Qv7TextureShadowFramesTest, TheShadowFallsUnderTheBallAndFadesWithDistance)
{
  for (int preset : {2, 3, 4}) {
    SCOPED_TRACE(preset);
    cam_->SetPosition(Ogre::Vector3(0, 8, 8));
    cam_->LookAt(Ogre::Vector3::ZERO, SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
    s_->SetShadowType(preset);
    ASSERT_EQ(s_->GetShadowType(), preset);
    expectShadowUnderTheBall();
    // With a far distance of 25 the shadow fades from 15 to 23.75: seen
    // from 24 units away it has faded out, from 20 it is half drawn,
    // though the shadow textures reach 25 units.
    s_->GetShadowManager()->SetShadowFarDistance(25);
    const struct {
      float away;
      int low, high;
    } views[] = {{11.3137f, 0, 100}, {20, 100, 240}, {24.04f, 240, 256}};
    for (const auto& view : views) {
      SCOPED_TRACE(view.away);
      const float side = view.away / std::sqrt(2.0f);
      cam_->SetPosition(Ogre::Vector3(0, side, side));
      cam_->LookAt(Ogre::Vector3::ZERO, SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
      draw();
      const int red = at(Ogre::Vector3(0, 0, 0))[0];
      EXPECT_GE(red, view.low);
      EXPECT_LT(red, view.high);
    }
    s_->GetShadowManager()->SetShadowFarDistance(20);
    s_->SetShadowType(0);
    cam_->SetPosition(Ogre::Vector3(0, 8, 8));
    cam_->LookAt(Ogre::Vector3::ZERO, SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
    draw();
    EXPECT_GT(at(Ogre::Vector3(0, 0, 0))[0], 240);
    for (Ogre::Technique* t : ground_->getOgreMaterialPointer()->getTechniques())
      for (Ogre::Pass* p : t->getPasses()) EXPECT_EQ(p->getName().find("/PASS"), std::string::npos) << p->getName();
  }
}

TEST_F(Qv7TextureShadowFramesTest, CascadesAfterTheFirstAreReachedFromIt)
{
  s_->SetShadowQuality(1024);
  s_->SetShadowType(3);
  ASSERT_EQ(s_->GetShadowType(), 3);
  draw();
  const std::vector<Ogre::Camera*>& cams = ShadowCameras::of(*s_->GetOgreScenePointer());
  ASSERT_EQ(cams.size(), 3u);
  const Ogre::GpuSharedParametersPtr set =
      Ogre::GpuProgramManager::getSingleton().getSharedParameters("params_shadowMatrixScaleBias");
  ASSERT_TRUE(set);
  const Ogre::Affine3 v0 = cams[0]->getViewMatrix();
  const double w0 = cams[0]->getOrthoWindowWidth();
  const double d0 = static_cast<double>(cams[0]->getFarClipDistance()) - cams[0]->getNearClipDistance();
  for (size_t i = 1; i < cams.size(); i++) {
    SCOPED_TRACE(i);
    const Ogre::Affine3 v = cams[i]->getViewMatrix();
    const double w = cams[i]->getOrthoWindowWidth();
    const double a = 0.5 * w / w0 - 0.5;
    // GL takes depths from -1 to 1.
    const double expected[4] = {a + (v[0][3] - static_cast<double>(v0[0][3])) / w0,
                                a + (v0[1][3] - static_cast<double>(v[1][3])) / w0,
                                2 * (v0[2][3] - static_cast<double>(v[2][3])) / d0, w0 / w};
    const std::vector<float> got = sharedValue(set, "texMatrixScaleBias" + std::to_string(i));
    for (int k = 0; k < 4; k++) EXPECT_NEAR(got[k], expected[k], 1e-4 * (1 + std::fabs(expected[k]))) << k;
    EXPECT_GT(w, w0);
  }
}

// A quality across 1024 re-makes the parallel-split technique with three
// splits and the receiver of three textures; no technique leaves no
// receiver pass.
TEST_F(Qv7TextureShadowFramesTest, ParallelSplitsFollowTheQualityAcross1024)
{
  s_->SetShadowType(4);
  ASSERT_EQ(s_->GetShadowType(), 4);
  EXPECT_EQ(receiverProgram(), fragmentProgramOf("QV7/PSSM/ShadowReceiver2/basic"));
  expectShadowUnderTheBall();
  s_->SetShadowQuality(1024);
  ASSERT_EQ(s_->GetShadowType(), 4);
  EXPECT_EQ(s_->GetOgreScenePointer()->getShadowTextureConfigList().size(), 3u);
  EXPECT_EQ(receiverProgram(), fragmentProgramOf("QV7/PSSM/ShadowReceiver/basic"));
  expectShadowUnderTheBall();
  s_->SetShadowType(0);
  EXPECT_EQ(receiverProgram(), "none");
  draw();
  EXPECT_GT(at(Ogre::Vector3(0, 0, 0))[0], 240);
}
