// Cascaded shadow maps on the engine root under Xvfb: the device check,
// what the technique sets on the scene manager and gives back, its
// receivers by cascade count, the split points, the placement of the
// cascade cameras and the shared constants they feed.
#include <OgreCamera.h>
#include <OgreGpuProgramManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreLight.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lighting/qv7_csm_constants.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow_csm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/tests/qv7_lighting_fixture.h"
#include "plugins/qv7engine/materials/qv7_material.h"

using namespace QV7;

namespace {
// What the scene manager keeps of texture shadows without a getter.
struct ShadowState : Ogre::SceneManager {
  // The scene manager's shadow renderer is a protected member, so it is reached through a member
  // pointer named in this derived struct. Such a pointer has the base class's type and so works on
  // a plain Ogre::SceneManager; no ShadowState object is ever made or cast to.
  static const Ogre::Pass* casterPass(const Ogre::SceneManager& sm)
  {
    return (sm.*&ShadowState::mShadowRenderer).mShadowTextureCustomCasterPass;
  }
  static const Ogre::Pass* receiverPass(const Ogre::SceneManager& sm)
  {
    return (sm.*&ShadowState::mShadowRenderer).mShadowTextureCustomReceiverPass;
  }
  static std::pair<float, float> fades(const Ogre::SceneManager& sm)
  {
    const auto& r = sm.*&ShadowState::mShadowRenderer;
    return {r.mShadowTextureFadeStart, r.mShadowTextureFadeEnd};
  }
};

// The renderer's log lines while it lives.
struct LogLines : Ogre::LogListener {
  // The listener is added to the default log here and taken off in the destructor, so the log must
  // outlive the object. Lines written before construction are not seen, which is why the tests
  // make one just before they change the shadow type.
  LogLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~LogLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override
  {
    lines.push_back(message);
  }
  // Compares whole lines, not prefixes or parts, so a message with more text around it does not
  // count.
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::vector<std::string> lines;
};

// The test's own device answer, put back when it goes.
struct Forced {
  // The answer is a static shared by the techniques: 0 refuses, 1 accepts and -1 forces nothing.
  // Resetting it in the destructor also covers a test left early by a failed ASSERT, so the next
  // test does not inherit it.
  explicit Forced(int v) { STextureShadow::ForcedSupport() = v; }
  ~Forced() { STextureShadow::ForcedSupport() = -1; }
};

const Ogre::Light::LightTypes kLightTypes[] = {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL,
                                               Ogre::Light::LT_SPOTLIGHT};
}  // namespace

class Qv7ShadowCSMTest : public Qv7LightingSceneTest {
 protected:
  // A material of the scene with one plain, depth-writing pass.
  Ogre::Technique* sceneMaterial(const std::string& name)
  {
    // The OGRE material is made first and the scene's material is then made under the same name
    // and group. A new OGRE material starts with one technique of one pass, so a second pass seen
    // later is the one the shadow technique added. The returned pointer belongs to the material.
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, s_->GetGroupName());
    s_->CreateMaterial(s_->GetGroupName(), name, false);
    return m->getTechnique(0);
  }
  // Null both when there is no shadow technique and when the current one is of another kind.
  SShadowCSM* csm() const { return dynamic_cast<SShadowCSM*>(shadows_->GetShadow()); }
};

// Asks for type 3 twice, once with the device's real answer and once with a forced refusal. After
// the refusal the manager reports type 0, not the type that was asked for, and the scene manager
// has no shadow technique.
TEST_F(Qv7ShadowCSMTest, TheDeviceCheckDecidesWhetherTheTechniqueIsMade)
{
  {
    // The inner block ends this listener before the second part, so the lines of the two requests
    // are kept apart.
    LogLines log;
    shadows_->SetShadowType(3);
    EXPECT_TRUE(log.has("[SShadowCSM] is supported!"));
    EXPECT_NE(csm(), nullptr);
    EXPECT_EQ(shadows_->GetShadowType(), 3);
  }
  // Back to no technique first, so that the refused request below cannot be confused with the
  // technique made above.
  shadows_->SetShadowType(0);
  Forced unsupported(0);
  LogLines log;
  shadows_->SetShadowType(3);
  EXPECT_TRUE(log.has("[SShadowCSM] is not supported!"));
  EXPECT_EQ(shadows_->GetShadow(), nullptr);
  EXPECT_EQ(shadows_->GetShadowType(), 0);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
}

TEST_F(Qv7ShadowCSMTest, TheTechniqueSetsTheSceneManagerUp)
{
  Forced supported(1);
  shadows_->SetShadowType(3);
  ASSERT_NE(csm(), nullptr);
  EXPECT_EQ(csm()->GetName(), "CSM");
  // 38 is 0x26, OGRE's flags for texture (0x20), integrated (0x04) and modulative (0x02) shadows.
  // With lighting technique 1 the last flag becomes additive (0x01), which gives 0x25, or 37.
  EXPECT_EQ(static_cast<int>(sm_->getShadowTechnique()), 38);
  shadows_->SetLightingTechnique(1);
  EXPECT_EQ(static_cast<int>(sm_->getShadowTechnique()), 37);
  EXPECT_FALSE(sm_->getShadowTextureSelfShadow());
  EXPECT_TRUE(sm_->getShadowCasterRenderBackFaces());
  EXPECT_FLOAT_EQ(sm_->getShadowDirLightTextureOffset(), 0.1f);
  EXPECT_FLOAT_EQ(ShadowState::fades(*sm_).first, 0.6f);
  EXPECT_FLOAT_EQ(ShadowState::fades(*sm_).second, 0.95f);
  const Ogre::MaterialPtr caster = Ogre::MaterialManager::getSingleton().getByName("QV7/CSM/ShadowCaster",
                                                                                   Ogre::RGN_AUTODETECT);
  ASSERT_TRUE(caster);
  EXPECT_EQ(ShadowState::casterPass(*sm_), caster->getTechnique(0)->getPass(0));
  // No custom receiver pass is set on the scene manager, because receiving is done by a pass added
  // to the materials' own techniques.
  EXPECT_EQ(ShadowState::receiverPass(*sm_), nullptr);
  const auto setup = std::dynamic_pointer_cast<StableCSMShadowCameraSetup>(csm()->GetCameraSetup());
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(sm_->getShadowCameraSetup(), csm()->GetCameraSetup());
  EXPECT_FLOAT_EQ(setup->getSplitPadding(), 0.5f);
  // Two cascades up to 2 (20 + 1) / 3 at the default quality.
  ASSERT_EQ(setup->getSplitPoints().size(), 3u);
  // The list holds one point more than there are cascades: 0, the border between the two cascades,
  // and the end of the last one.
  EXPECT_NEAR(setup->getSplitPoints()[1], 4.7334f, 1e-3);
  EXPECT_FLOAT_EQ(setup->getSplitPoints()[2], 14);
}

// Up to 768 there are two cascades of the full edge. Above that the first two keep the full edge
// and later ones shrink: at 1024 the third has 768, three quarters; at 2048 the third has 1536 and
// the fourth 1024, three quarters and a half.
TEST_F(Qv7ShadowCSMTest, TheQualityChoosesTheCascadesAndTheirTextures)
{
  Forced supported(1);
  struct Row {
    int quality;
    std::vector<unsigned> edges;
  };
  const Row rows[] = {{256, {256, 256}},
                      {512, {512, 512}},
                      {768, {768, 768}},
                      {1024, {1024, 1024, 768}},
                      {2048, {2048, 2048, 1536, 1024}}};
  shadows_->SetShadowType(3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quality);
    shadows_->SetShadowQuality(row.quality);
    // The technique is looked up again after the quality change instead of keeping a pointer
    // across it.
    ASSERT_NE(csm(), nullptr);
    const size_t n = row.edges.size();
    EXPECT_EQ(SShadowCSM::CascadeCount(row.quality), n);
    const Ogre::ShadowTextureConfigList& configs = sm_->getShadowTextureConfigList();
    ASSERT_EQ(configs.size(), n);
    for (size_t i = 0; i < n; i++) {
      EXPECT_EQ(configs[i].width, row.edges[i]) << i;
      EXPECT_EQ(configs[i].height, row.edges[i]) << i;
      EXPECT_EQ(configs[i].fsaa, 0u) << i;
      EXPECT_EQ(configs[i].depthBufferPoolId, 1u) << i;
      EXPECT_EQ(configs[i].format, configs[0].format) << i;
    }
    // The textures all go to directional lights, one per cascade; point and spot lights get none
    // and so cast no texture shadows here.
    EXPECT_EQ(sm_->getShadowTextureCountPerLightType(Ogre::Light::LT_POINT), 0u);
    EXPECT_EQ(sm_->getShadowTextureCountPerLightType(Ogre::Light::LT_DIRECTIONAL), n);
    EXPECT_EQ(sm_->getShadowTextureCountPerLightType(Ogre::Light::LT_SPOTLIGHT), 0u);
    const auto setup = std::dynamic_pointer_cast<StableCSMShadowCameraSetup>(csm()->GetCameraSetup());
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getSplitCount(), n);
  }
}

// Quality 2048 is used so that the way back is visible: four textures for directional lights and
// none for the others must become one for each light type, and the material must lose its added
// pass.
TEST_F(Qv7ShadowCSMTest, ItsEndGivesTheSceneManagerBack)
{
  Forced supported(1);
  Ogre::Technique* t = sceneMaterial("plain");
  shadows_->SetShadowQuality(2048);
  shadows_->SetShadowType(3);
  ASSERT_NE(csm(), nullptr);
  ASSERT_EQ(t->getNumPasses(), 2);
  shadows_->SetShadowType(0);
  EXPECT_EQ(ShadowState::casterPass(*sm_), nullptr);
  EXPECT_EQ(ShadowState::receiverPass(*sm_), nullptr);
  EXPECT_EQ(sm_->getShadowTextureConfigList().size(), 1u);
  for (Ogre::Light::LightTypes type : kLightTypes) EXPECT_EQ(sm_->getShadowTextureCountPerLightType(type), 1u);
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].format, Ogre::PF_X8R8G8B8);
  // Pins the number behind the format's name, so a renumbered OGRE enumeration would show here.
  EXPECT_EQ(static_cast<int>(Ogre::PF_X8R8G8B8), 25);
  EXPECT_FALSE(sm_->getShadowCasterRenderBackFaces());
  EXPECT_TRUE(sm_->getShadowTextureSelfShadow());
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  for (Ogre::Pass* p : t->getPasses()) EXPECT_NE(p->getName(), "CSM/PASS");
  // The name check alone would also pass if the material's own pass had been removed; the count
  // shows that it is still there.
  EXPECT_EQ(t->getNumPasses(), 1);
}

// Changes the quality while the technique is on and checks that the material's receiver pass is
// replaced by the one for the new cascade count. The receiver for four cascades has no digit in
// its name.
TEST_F(Qv7ShadowCSMTest, TheReceiverFollowsTheCascadeCount)
{
  Forced supported(1);
  Ogre::Technique* t = sceneMaterial("plain");
  struct Row {
    int quality;
    const char* receiver;
    unsigned short cascades;
  };
  const Row rows[] = {{768, "QV7/CSM/ShadowReceiver2/basic", 2},
                      {1024, "QV7/CSM/ShadowReceiver3/basic", 3},
                      {2048, "QV7/CSM/ShadowReceiver/basic", 4}};
  shadows_->SetShadowType(3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quality);
    shadows_->SetShadowQuality(row.quality);
    // Two passes after every change: the earlier receiver pass has to go before the next is added,
    // or the count would grow to three on the second row.
    ASSERT_EQ(t->getNumPasses(), 2);
    const Ogre::Pass* pass = t->getPass(1);
    EXPECT_TRUE(csm()->IsShadowMaterialPass(pass));
    EXPECT_EQ(pass->getName(), "CSM/PASS");
    const Ogre::MaterialPtr receiver =
        Ogre::MaterialManager::getSingleton().getByName(row.receiver, Ogre::RGN_AUTODETECT);
    ASSERT_TRUE(receiver);
    Ogre::Pass* source = receiver->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getFragmentProgramName(), source->getFragmentProgramName());
    // The shadow units, then the receiver's own texture, loaded before the
    // copy so that the copy holds it.
    ASSERT_EQ(source->getNumTextureUnitStates(), row.cascades + 1);
    // The shadow units must come first and without gaps, since OGRE hands its shadow textures to
    // such units in order. With three cascades they are units 0 to 2 and the receiver's own
    // texture is unit 3.
    for (unsigned short i = 0; i < row.cascades; i++)
      EXPECT_EQ(pass->getTextureUnitState(i)->getContentType(), Ogre::TextureUnitState::CONTENT_SHADOW) << i;
    const Ogre::TexturePtr own = source->getTextureUnitState(row.cascades)->_getTexturePtr();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isLoaded());
    EXPECT_FALSE(Ogre::PixelUtil::hasAlpha(own->getSrcFormat()));
    EXPECT_TRUE(pass->getTextureUnitState(row.cascades)->_getTexturePtr());
    // Cutting the six characters of "/basic" gives the name of the sibling receiver, for example
    // "QV7/CSM/ShadowReceiver2". It has one unit more than the basic one: four instead of three
    // for two cascades.
    const Ogre::MaterialPtr alpha = Ogre::MaterialManager::getSingleton().getByName(
        std::string(row.receiver).substr(0, std::string(row.receiver).size() - 6), Ogre::RGN_AUTODETECT);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->getTechnique(0)->getPass(0)->getNumTextureUnitStates(), row.cascades + 2);
  }
}

// The last point is twice the far argument over the cascade count plus one: for 21 that is 42 / 3
// = 14, 42 / 4 = 10.5 and 42 / 5 = 8.4. The points between are compared with fixed numbers.
TEST_F(Qv7ShadowCSMTest, SplitPointsGrowFromTheFirstDistanceAndRefuseTooFew)
{
  StableCSMShadowCameraSetup setup(sm_, nullptr);
  struct Row {
    size_t cascades;
    std::vector<double> points;
  };
  const Row rows[] = {{2, {0, 4.7334, 14}}, {3, {0, 3.1926, 5.7735, 10.5}}, {4, {0, 2.7082, 3.894, 5.9075, 8.4}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cascades);
    setup.calculateSplitPoints(row.cascades, 1.01f, 21, 0.9999f);
    EXPECT_EQ(setup.getSplitCount(), row.cascades);
    ASSERT_EQ(setup.getSplitPoints().size(), row.points.size());
    for (size_t i = 0; i < row.points.size(); i++) EXPECT_NEAR(setup.getSplitPoints()[i], row.points[i], 1e-3) << i;
  }
  // Caught by hand instead of with EXPECT_THROW, so that the exception's description and source
  // can be compared too. ADD_FAILURE is reached when nothing is thrown.
  try {
    setup.calculateSplitPoints(1, 1.01f, 21, 0.9999f);
    ADD_FAILURE() << "one cascade taken";
  } catch (const Ogre::InvalidParametersException& e) {
    EXPECT_EQ(e.getDescription(), "Cannot specify less than 2 cascades");
    EXPECT_EQ(e.getSource(), "StableCSMShadowCameraSetup::calculateSplitPoints");
  }
  try {
    setup.setSplitPoints({3});
    ADD_FAILURE() << "one split point taken";
  } catch (const Ogre::InvalidParametersException& e) {
    EXPECT_EQ(e.getDescription(), "Cannot specify less than 2 splits");
    EXPECT_EQ(e.getSource(), "StableCSMShadowCameraSetup::setSplitPoints");
  }
  // The two refused calls must leave the setup as it was, with the four cascades of the last row.
  EXPECT_EQ(setup.getSplitCount(), 4u);
  // Points set by hand decide the cascade count themselves: three points bound two cascades.
  setup.setSplitPoints({0, 2, 7});
  EXPECT_EQ(setup.getSplitCount(), 2u);
}

TEST_F(Qv7ShadowCSMTest, ShortFarDistancesCutTheCascadesEvenly)
{
  // With far distance 5 the curve passes the last point (2 x 6 / 5).
  StableCSMShadowCameraSetup setup(sm_, nullptr);
  // The last point is 2.4, so the span from 1.01 is cut into four steps of 0.3475, giving 1.3575,
  // 1.705 and 2.0525 for the inner points.
  setup.calculateSplitPoints(4, 1.01f, 6, 0.9999f);
  const auto& p = setup.getSplitPoints();
  ASSERT_EQ(p.size(), 5u);
  EXPECT_FLOAT_EQ(p[0], 0);
  EXPECT_FLOAT_EQ(p[4], 2.4f);
  // Starts at 1 because the first point is 0 and not 1.01, so the even spacing does not hold for
  // it.
  for (size_t i = 1; i < 4; i++) {
    EXPECT_GT(p[i], p[i - 1]) << i;
    EXPECT_NEAR(p[i], 1.01 + i / 4.0 * (2.4 - 1.01), 1e-5) << i;
  }
  EXPECT_LT(p[3], p[4]);
}

// Sets up by hand what a shadow render would hand to a camera setup: a viewer, a directional
// light, and a texture camera on its own node with a 512 x 512 target. The tests can then call
// getShadowCamera directly, without rendering a frame.
class Qv7CSMCameraTest : public Qv7ShadowCSMTest {
 protected:
  void SetUp() override
  {
    Qv7ShadowCSMTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the lines below could run without a scene.
    if (HasFatalFailure()) return;
    viewer_ = s_->CreateCamera("viewer")->GetOgreCameraPointer();
    viewer_->setAspectRatio(4.0f / 3);
    sun_ = s_->CreateLight("sun");
    sun_->SetType(SLight::SL_DIRECTIONAL);
    light_ = sun_->GetOgreLightPointer();
    texCam_ = sm_->createCamera("cascade");
    // The setup's placement is read from this parent node, not from the camera, so the camera
    // needs a node of its own.
    sm_->getRootSceneNode()->createChildSceneNode()->attachObject(texCam_);
    target_ = Ogre::TextureManager::getSingleton().createManual("cascadeTarget", s_->GetGroupName(),
                                                                Ogre::TEX_TYPE_2D, 512, 512, 0, Ogre::PF_R8G8B8A8,
                                                                Ogre::TU_RENDERTARGET);
    // The viewport ties the camera to the 512 pixel target; the tests take a texel to be the
    // window width over 512.
    target_->getBuffer()->getRenderTarget()->addViewport(texCam_);
  }
  void TearDown() override
  {
    // Runs before the base class takes down the scene manager and texture manager that these
    // objects came from.
    release();
    Qv7ShadowCSMTest::TearDown();
  }
  // Can be called twice: what has been released is set to null and skipped. The constants test
  // calls it before it ends the root, and TearDown calls it again.
  void release()
  {
    if (target_) {
      // The viewport refers to the texture camera, so it goes before the camera is destroyed.
      target_->getBuffer()->getRenderTarget()->removeAllViewports();
      Ogre::TextureManager::getSingleton().remove(target_);
      target_.reset();
    }
    if (texCam_) {
      // The node is fetched first, as the camera cannot be asked for it once destroyed.
      Ogre::SceneNode* node = texCam_->getParentSceneNode();
      sm_->destroyCamera(texCam_);
      sm_->destroySceneNode(node);
      texCam_ = nullptr;
    }
  }
  // Takes a direction of any length except zero. It is set in world space, so the light's parent
  // node does not matter.
  void lightAlong(const Ogre::Vector3& direction)
  {
    sun_->GetOgreSceneNodePointer()->setDirection(direction.normalisedCopy(), Ogre::Node::TS_WORLD);
  }
  Ogre::Camera* viewer_ = nullptr;
  SLight* sun_ = nullptr;
  Ogre::Light* light_ = nullptr;
  Ogre::Camera* texCam_ = nullptr;
  Ogre::TexturePtr target_;
};

// Unless a cascade camera moves by whole texels, shadow edges shimmer as the viewer moves. The
// test moves the viewer by small uneven amounts and checks that the camera's position along its
// own right and up axes stays a whole number of texels.
TEST_F(Qv7CSMCameraTest, CascadeCamerasMoveInWholeTexels)
{
  StableCSMShadowCameraSetup setup(sm_, nullptr);
  setup.calculateSplitPoints(3, 1.01f, 21, 0.9999f);
  setup.setSplitPadding(0.5f);
  lightAlong(Ogre::Vector3(-1, -2, -0.5f));
  Ogre::SceneNode* node = texCam_->getParentSceneNode();
  for (size_t cascade = 0; cascade < 3; cascade++)
    for (int step = 0; step < 12; step++) {
      SCOPED_TRACE(testing::Message() << "cascade " << cascade << " step " << step);
      viewer_->getParentSceneNode()->setPosition(Ogre::Vector3(0.013f * step, 1.5f, 0.007f * step));
      // The turn adds up and is not reset between cascades, so the viewer has turned 54 degrees
      // after all 36 steps, while its position starts again with each cascade.
      viewer_->getParentSceneNode()->yaw(Ogre::Degree(1.5f));
      setup.getShadowCamera(sm_, viewer_, nullptr, light_, texCam_, cascade);
      EXPECT_EQ(setup.getCurrentIteration(), cascade);
      EXPECT_FLOAT_EQ(texCam_->getLodBias(), 0.25f);
      EXPECT_EQ(texCam_->getProjectionType(), Ogre::PT_ORTHOGRAPHIC);
      const Ogre::Quaternion q = node->getOrientation();
      // The camera looks along the light.
      EXPECT_LT((q * Ogre::Vector3::NEGATIVE_UNIT_Z - light_->getDerivedDirection()).length(), 1e-4);
      const double texel = texCam_->getOrthoWindowWidth() / 512.0;
      const Ogre::Vector3 p = node->getPosition();
      for (const Ogre::Vector3& axis : {q.xAxis(), q.yAxis()}) {
        // A position counted in texels is whole when snapped; the tolerance is two thousandths of
        // a texel. The axis along the light is left out, as moving along it does not shift the
        // texel grid.
        const double along = static_cast<double>(p.dotProduct(axis)) / texel;
        EXPECT_NEAR(along, std::round(along), 2e-3) << along;
      }
    }
}

TEST_F(Qv7CSMCameraTest, TheSphereAndClipDistancesPlaceTheCascade)
{
  StableCSMShadowCameraSetup setup(sm_, nullptr);
  // Cascade 1 starts at the split point 4 less the padding of 0.5, hence the 3.5 used below.
  setup.setSplitPoints({0, 4, 10});
  setup.setSplitPadding(0.5f);
  lightAlong(Ogre::Vector3::NEGATIVE_UNIT_Y);
  viewer_->setNearClipDistance(0.25f);
  viewer_->setFarClipDistance(400);
  struct Row {
    float lightNear, lightFar, camNear, camFar;
  };
  // A negative distance on the light means that the viewer's own clip distance is used. Near and
  // far are decided separately: the last row takes its near of 0.25 from the viewer and its far of
  // 120 from the light.
  const Row rows[] = {{-1, -1, 0.25f, 400}, {2, 300, 2, 300}, {-1, 120, 0.25f, 120}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lightNear);
    light_->setShadowNearClipDistance(row.lightNear);
    light_->setShadowFarClipDistance(row.lightFar);
    setup.getShadowCamera(sm_, viewer_, nullptr, light_, texCam_, 1);
    EXPECT_FLOAT_EQ(texCam_->getNearClipDistance(), row.camNear);
    EXPECT_FLOAT_EQ(texCam_->getFarClipDistance(), row.camFar);
    // Straight down the up axis turns to Z.
    const Ogre::Quaternion q = texCam_->getParentSceneNode()->getOrientation();
    EXPECT_LT((q.yAxis() - Ogre::Vector3::UNIT_Z).length(), 1e-5);
    EXPECT_LT((q.zAxis() - Ogre::Vector3::UNIT_Y).length(), 1e-5);
    // Cascade 1 spans 3.5 to 10 of the viewer's depth.
    const double n = 3.5, f = 10, t = std::tan(viewer_->getFOVy().valueRadians() / 2), tx = t * 4 / 3;
    // The centre on the view axis that is equally far from the near and far corners of the slice,
    // which simplifies to 6.75 (1 + t² + tx²). For wide views that lies beyond the far plane, so
    // it is capped at 10, and the radius is then the far corner's distance from the axis.
    const double z = std::min(f, ((f * f - n * n) + (f * t) * (f * t) - (n * t) * (n * t) + (f * tx) * (f * tx) -
                                  (n * tx) * (n * tx)) / (2 * (f - n)));
    const double r = std::sqrt((f - z) * (f - z) + (f * tx) * (f * tx) + (f * t) * (f * t));
    // The window is the sphere's diameter plus one percent: 2 x 1.01 x r. It depends on the
    // slice's shape and not on where the viewer looks, so the texel size stays the same as the
    // viewer turns.
    EXPECT_NEAR(texCam_->getOrthoWindowWidth(), 2.02 * r, 1e-3);
    // The viewer at the origin looking down -Z: the centre at (0, 0, -z),
    // drawn back up the light by half the clip range; snapped in x and y.
    const Ogre::Vector3 p = texCam_->getParentSceneNode()->getPosition();
    const double texel = texCam_->getOrthoWindowWidth() / 512.0;
    // Half the clip range is 199.875, 149 and 59.875 for the three rows. Y is the light's axis
    // here and is not snapped, so it is held to a tight tolerance, while x and z may be off by up
    // to a texel.
    EXPECT_NEAR(p.y, (row.camFar - row.camNear) / 2, 1e-3);
    EXPECT_NEAR(p.z, -z, texel + 1e-4);
    EXPECT_NEAR(p.x, 0, texel + 1e-4);
  }
}

TEST_F(Qv7CSMCameraTest, TheConstantsPlaceEachCascadeAgainstTheFirst)
{
  CSMGpuConstants* constants = CSMGpuConstants::getSingletonPtr();
  ASSERT_NE(constants, nullptr);
  EXPECT_EQ(&CSMGpuConstants::getSingleton(), constants);
  EXPECT_THROW(new CSMGpuConstants(), Ogre::Exception);
  // The refused second object must neither replace nor clear the singleton pointer.
  EXPECT_EQ(CSMGpuConstants::getSingletonPtr(), constants);
  const Ogre::GpuSharedParametersPtr set =
      Ogre::GpuProgramManager::getSingleton().getSharedParameters("params_shadowMatrixScaleBias");
  ASSERT_TRUE(set);
  for (const char* name : {"texMatrixScaleBias1", "texMatrixScaleBias2", "texMatrixScaleBias3"}) {
    const Ogre::GpuConstantDefinition& d = set->getConstantDefinition(name);
    EXPECT_EQ(d.constType, Ogre::GCT_FLOAT4) << name;
    EXPECT_EQ(d.arraySize, 1u) << name;
  }
  // Three entries serve four cascades, as the first cascade is the reference the others are
  // measured against.
  EXPECT_EQ(set->getConstantDefinitions().map.size(), 3u);

  // The same camera as cascade 0 and as cascade 1.
  texCam_->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
  texCam_->setOrthoWindowWidth(12);
  texCam_->getParentSceneNode()->setPosition(3, 40, -2);
  // Cascade 0 is given first, since the value for cascade 1 is relative to it.
  constants->updateCascade(*texCam_, 0);
  constants->updateCascade(*texCam_, 1);
  const std::vector<float> same = sharedValue(set, "texMatrixScaleBias1");
  // Equal cameras must give the mapping that changes nothing: zero in the first three components,
  // the offsets, and one in the last, the scale.
  EXPECT_NEAR(same[0], 0, 1e-6);
  EXPECT_NEAR(same[1], 0, 1e-6);
  EXPECT_NEAR(same[2], 0, 1e-6);
  EXPECT_NEAR(same[3], 1, 1e-6);

  // The root's end takes the definitions with it.
  release();
  root_.reset();
  EXPECT_TRUE(set->getConstantDefinitions().map.empty());
}
