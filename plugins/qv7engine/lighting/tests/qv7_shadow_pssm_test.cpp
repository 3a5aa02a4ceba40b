// Parallel-split texture shadows on the engine root under Xvfb: the device
// check, what the technique sets the scene manager to and what its end
// gives back, the texture layout by quality, the receiver passes and their
// constants, and the slices the camera setup gives OGRE's LiSPSM setup.
#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreShadowCameraSetupLiSPSM.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/qv7_shadow_pssm.h"
#include "plugins/qv7engine/lighting/tests/qv7_lighting_fixture.h"
#include "plugins/qv7engine/materials/qv7_material.h"

using namespace QV7;

namespace {
// The scene manager's fades and custom caster pass, which it has no
// getters for.
struct ShadowRendererState : Ogre::SceneManager {
  // The member is protected in Ogre::SceneManager, so it is named through this derived struct. The
  // resulting pointer still belongs to the base class, so it works on a plain scene manager, and
  // no object of this struct is needed.
  static const Ogre::Pass* caster(const Ogre::SceneManager& sm)
  {
    return (sm.*&ShadowRendererState::mShadowRenderer).mShadowTextureCustomCasterPass;
  }
  static const Ogre::Pass* receiver(const Ogre::SceneManager& sm)
  {
    return (sm.*&ShadowRendererState::mShadowRenderer).mShadowTextureCustomReceiverPass;
  }
  // These are the raw values the shadow renderer works with. They can differ from the fades the
  // shadow manager reports.
  static std::pair<float, float> fades(const Ogre::SceneManager& sm)
  {
    const auto& r = sm.*&ShadowRendererState::mShadowRenderer;
    return {r.mShadowTextureFadeStart, r.mShadowTextureFadeEnd};
  }
};

// The practical split scheme from one unit to f, first point 0.01.
std::vector<double> splitPoints(int n, double f)
{
  // The result has n + 1 points for n splits, since both ends of the range are in it. Split i runs
  // from point i to point i + 1.
  std::vector<double> p{0.01};
  for (int i = 1; i < n; i++) {
    const double t = static_cast<double>(i) / n;
    // The logarithmic split weighs 0.99 and the even one 0.01. For n = 2 and f = 20, t is 0.5:
    // 0.99 * 4.4721 + 0.01 * (1 + 19 * 0.5) = 4.4274 + 0.105 = 4.5324.
    p.push_back(0.99 * std::pow(f, t) + 0.01 * (1 + (f - 1) * t));
  }
  p.push_back(f);
  return p;
}

// An unknown name gives an empty vector instead of a failure, so callers assert a size of 4 before
// they index the result.
std::vector<float> fragmentConstant(const Ogre::Pass* pass, const std::string& name)
{
  const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
  const Ogre::GpuConstantDefinition* d = params->_findNamedConstantDefinition(name);
  if (!d) return {};
  // The physical index is a place in the parameters' float buffer. Four floats are read from there
  // whatever the constant's declared size, so this suits four-component constants.
  const float* f = params->getFloatPointer(d->physicalIndex);
  return {f[0], f[1], f[2], f[3]};
}

::testing::AssertionResult sameMatrix(const Ogre::Matrix4& a, const Ogre::Matrix4& b)
{
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      // A NaN makes the comparison below false and would pass as equal, so values that are not
      // finite are turned away first.
      if (!std::isfinite(a[r][c]) || !std::isfinite(b[r][c]))
        return ::testing::AssertionFailure() << "not finite at " << r << "," << c << ": " << a << " / " << b;
      // The tolerance is absolute for elements up to 1 and relative to b above that: an element of
      // 200 in b may be off by 0.02. Callers pass the expected matrix as b.
      if (std::abs(a[r][c] - b[r][c]) > 1e-4 * std::max(1.0f, std::abs(b[r][c])))
        return ::testing::AssertionFailure() << a << "\n differs from\n" << b;
    }
  return ::testing::AssertionSuccess();
}

// Goes from the pass to its technique to its material. The pointer is into the material's own
// name, so use it while that material lives.
const char* passMaterial(const Ogre::Pass* pass) { return pass->getParent()->getParent()->getName().c_str(); }
}  // namespace

class Qv7ShadowPSSMTest : public Qv7LightingSceneTest {
 protected:
  // A material of the scene with one plain lit pass.
  SMaterial* sceneMaterial(const std::string& name)
  {
    Ogre::MaterialManager::getSingleton().create(name, s_->GetGroupName());
    return s_->CreateMaterial(s_->GetGroupName(), name, false);
  }
  // Counts over all techniques of the material: 0 means no receiver pass was added, and more than
  // one per technique would mean an update had added a second.
  int receiverPasses(const Ogre::MaterialPtr& m)
  {
    int n = 0;
    for (Ogre::Technique* t : m->getTechniques())
      for (Ogre::Pass* p : t->getPasses()) n += p->getName() == "PSSM/PASS";
    return n;
  }
  // Null when there is no current technique or its camera setup is of another class, so tests
  // assert it first. The pointer is borrowed from the technique: ask again after a change of type
  // or of a setting that re-makes the technique.
  StablePSSMShadowCameraSetup* setup()
  {
    SShadow* shadow = shadows_->GetShadow();
    return shadow ? dynamic_cast<StablePSSMShadowCameraSetup*>(shadow->GetCameraSetup().get()) : nullptr;
  }
};

TEST_F(Qv7ShadowPSSMTest, TheDeviceCheckDecidesWhetherTheTechniqueIsMade)
{
  // Drops what was logged before, so the line found next comes from this creation. The later check
  // that "is supported!" is absent also needs the earlier lines to be gone once taken.
  takeLines();
  shadows_->SetShadowType(4);
  EXPECT_TRUE(logged(takeLines(), 2, "[SShadowPSSM] is supported!"));
  ASSERT_NE(shadows_->GetShadow(), nullptr);
  EXPECT_EQ(shadows_->GetShadowType(), 4);
  EXPECT_EQ(shadows_->GetShadow()->GetName(), "PSSM");
  shadows_->SetShadowType(0);

  // The call yields a reference, so this assignment overrides the device check's answer. The type
  // went back to 0 first, because setting type 4 again while it is current would make no new
  // technique and ask nothing.
  STextureShadow::ForcedSupport() = 0;
  shadows_->SetShadowType(4);
  const std::vector<LoggedLine> lines = takeLines();
  EXPECT_TRUE(logged(lines, 2, "[SShadowPSSM] is not supported!"));
  EXPECT_FALSE(logged(lines, 2, "[SShadowPSSM] is supported!"));
  EXPECT_EQ(shadows_->GetShadow(), nullptr);
  // A refused type does not stay as the current one: the manager falls back to 0, with the scene
  // manager's technique at none.
  EXPECT_EQ(shadows_->GetShadowType(), 0);
  EXPECT_EQ(sm_->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
}

TEST_F(Qv7ShadowPSSMTest, TheTechniqueSetsTheSceneManagerUpAndItsEndGivesItBack)
{
  // Made before the technique, so the one receiver pass counted below shows that switching the
  // type on also reaches materials that exist already.
  SMaterial* wall = sceneMaterial("wall");
  shadows_->SetShadowType(4);
  ASSERT_NE(shadows_->GetShadow(), nullptr);
  // OGRE builds the value from flags: 32 for texture, 4 for integrated and 2 for modulative give
  // 38. Lighting technique 1 swaps modulative for additive, which is 1, hence 37.
  EXPECT_EQ(sm_->getShadowTechnique(), 38);
  shadows_->SetLightingTechnique(1);
  EXPECT_EQ(sm_->getShadowTechnique(), 37);
  shadows_->SetLightingTechnique(2);
  EXPECT_EQ(sm_->getShadowTechnique(), 38);
  EXPECT_FALSE(sm_->getShadowTextureSelfShadow());
  EXPECT_TRUE(sm_->getShadowCasterRenderBackFaces());
  EXPECT_FLOAT_EQ(sm_->getShadowDirLightTextureOffset(), 0.6f);
  // The technique hands the scene manager fades of its own, while the shadow manager's getters go
  // on reporting the scene's 0.7 and 0.9.
  EXPECT_FLOAT_EQ(ShadowRendererState::fades(*sm_).first, 0.6f);
  EXPECT_FLOAT_EQ(ShadowRendererState::fades(*sm_).second, 0.95f);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeStart(), 0.7f);
  EXPECT_FLOAT_EQ(shadows_->GetShadowFadeEnd(), 0.9f);
  const Ogre::Pass* caster = ShadowRendererState::caster(*sm_);
  ASSERT_NE(caster, nullptr);
  EXPECT_STREQ(passMaterial(caster), "QV7/PSSM/ShadowCaster");
  // No custom receiver is set on the scene manager: receiving is done by the passes added to the
  // materials.
  EXPECT_EQ(ShadowRendererState::receiver(*sm_), nullptr);
  ASSERT_NE(setup(), nullptr);
  EXPECT_EQ(sm_->getShadowCameraSetup(), shadows_->GetShadow()->GetCameraSetup());
  EXPECT_FLOAT_EQ(setup()->getSplitPadding(), 0.2f);
  EXPECT_FLOAT_EQ(setup()->getCameraLightDirectionThreshold().valueDegrees(), 25);
  EXPECT_EQ(receiverPasses(wall->getOgreMaterialPointer()), 1);

  shadows_->SetShadowType(0);
  EXPECT_EQ(ShadowRendererState::caster(*sm_), nullptr);
  EXPECT_EQ(ShadowRendererState::receiver(*sm_), nullptr);
  EXPECT_EQ(sm_->getShadowTextureConfigList().size(), 1u);
  for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
    EXPECT_EQ(sm_->getShadowTextureCountPerLightType(type), 1u) << type;
  // 25 is PF_X8R8G8B8, the format of a scene manager without texture shadows.
  EXPECT_EQ(sm_->getShadowTextureConfigList()[0].format, 25);
  EXPECT_FALSE(sm_->getShadowCasterRenderBackFaces());
  // Self-shadowing ends up on here, though the technique ran with it off. The end of the stencil
  // technique leaves it off, so the two lists of expectations are not interchangeable.
  EXPECT_TRUE(sm_->getShadowTextureSelfShadow());
  EXPECT_EQ(sm_->getShadowTechnique(), 0);
  // Walks all groups of the registry, not just the wall, as a receiver pass left anywhere would
  // outlive its technique. Entries without an OGRE material are passed over.
  for (const auto& [group, materials] : s_->GetMaterialRegistry())
    for (const auto& [name, material] : *materials)
      if (material->getOgreMaterialPointer()) {
        EXPECT_EQ(receiverPasses(material->getOgreMaterialPointer()), 0) << name;
      }
}

TEST_F(Qv7ShadowPSSMTest, TheQualityDecidesTheSplitsAndTheirTextures)
{
  // The first texture is 1.5 times the quality and the second the quality itself. From 1024 on
  // there is a third of 0.75 times: 1024 gives 1536, 1024 and 768, whereas 768 gives just 1152 and
  // 768.
  struct Case {
    int quality;
    std::vector<unsigned> sizes;
  } cases[] = {{768, {1152, 768}}, {1024, {1536, 1024, 768}}, {2048, {3072, 2048, 1536}}, {256, {384, 256}}};
  Ogre::PixelFormat format = Ogre::PF_UNKNOWN;
  // The expected format is asked of the engine root instead of being written down, as it depends
  // on what the device can render to.
  ASSERT_TRUE(root().GetRttPixelFormat(format, false, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    // Set while no technique is current, so the technique is made once, with this quality already
    // in place.
    shadows_->SetShadowQuality(c.quality);
    shadows_->SetShadowType(4);
    ASSERT_NE(setup(), nullptr);
    const size_t n = c.sizes.size();
    EXPECT_EQ(setup()->getSplitCount(), n);
    const Ogre::ShadowTextureConfigList& configs = sm_->getShadowTextureConfigList();
    ASSERT_EQ(configs.size(), n);
    for (size_t i = 0; i < n; i++) {
      EXPECT_EQ(configs[i].width, c.sizes[i]) << i;
      EXPECT_EQ(configs[i].height, c.sizes[i]) << i;
      EXPECT_EQ(configs[i].fsaa, 0u) << i;
      EXPECT_EQ(configs[i].depthBufferPoolId, 1u) << i;
      EXPECT_EQ(configs[i].format, format) << i;
    }
    for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
      EXPECT_EQ(sm_->getShadowTextureCountPerLightType(type), n) << type;
    // 20 is the far distance a scene starts with; this test leaves it alone.
    const std::vector<double> expected = splitPoints(static_cast<int>(n), 20);
    ASSERT_EQ(setup()->getSplitPoints().size(), n + 1);
    for (size_t i = 0; i <= n; i++) EXPECT_NEAR(setup()->getSplitPoints()[i], expected[i], 1e-4) << i;
    // One factor per split, nearest first. With two splits just 10 and 1 are compared.
    const float factors[] = {10, 1, 0};
    for (size_t i = 0; i < n; i++) EXPECT_FLOAT_EQ(setup()->getOptimalAdjustFactor(i), factors[i]) << i;
    // The index of the base's per-split factors stays at the first.
    EXPECT_FLOAT_EQ(setup()->getOptimalAdjustFactor(), 10);
    shadows_->SetShadowType(0);
  }
}

// The receiver pass copies the receiver of the texture count, plain or
// alpha-tested, and takes the split distances and the fade distances.
TEST_F(Qv7ShadowPSSMTest, TheReceiverFollowsTheSplitCountAndTakesTheSplitPoints)
{
  Ogre::TexturePtr leaves = Ogre::TextureManager::getSingleton().createManual(
      "leaves", s_->GetGroupName(), Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_A8R8G8B8);
  Ogre::MaterialPtr plain = Ogre::MaterialManager::getSingleton().create("plain", s_->GetGroupName());
  Ogre::MaterialPtr cut = Ogre::MaterialManager::getSingleton().create("cut", s_->GetGroupName());
  // Alpha rejection is what makes this material alpha-tested and so picks the receiver with an
  // alpha unit. The named texture lets the test recognise the copy in the receiver pass.
  cut->getTechnique(0)->getPass(0)->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 128);
  cut->getTechnique(0)->getPass(0)->createTextureUnitState()->setTexture(leaves);

  // Points are the four components of the shader constant. Two splits have three points and leave
  // the last at 0; three splits fill all four. 7.431 is the point at t = 2/3: 0.99 * 7.3681 + 0.01
  // * 13.667.
  struct Case {
    int quality;
    float far;
    const char* receiver;
    std::vector<double> points;
  } cases[] = {
      {768, 20, "QV7/PSSM/ShadowReceiver2", {0.01, 4.5324, 20, 0}},
      {1024, 20, "QV7/PSSM/ShadowReceiver", {0.01, 2.7606, 7.431, 20}},
      {768, 35, "QV7/PSSM/ShadowReceiver2", {0.01, splitPoints(2, 35)[1], 35, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.far));
    shadows_->SetShadowQuality(c.quality);
    shadows_->SetShadowFarDistance(c.far);
    shadows_->SetShadowType(4);
    ASSERT_NE(shadows_->GetShadow(), nullptr);
    const unsigned short splits = static_cast<unsigned short>(c.quality < 1024 ? 2 : 3);
    for (const Ogre::MaterialPtr& m : {plain, cut}) {
      const bool alpha = m == cut;
      SCOPED_TRACE(m->getName());
      Ogre::Technique* t = m->getTechnique(0);
      shadows_->UpdateShadowMaterial(t);
      // The second call must find the pass of the first and not add another: one lit pass and one
      // receiver make the two passes expected.
      shadows_->UpdateShadowMaterial(t);
      ASSERT_EQ(t->getNumPasses(), 2u);
      const Ogre::Pass* receiver = t->getPass(1);
      EXPECT_EQ(receiver->getName(), "PSSM/PASS");
      EXPECT_TRUE(shadows_->IsShadowMaterialPass(receiver));
      // The bare name is the alpha-tested receiver; plain materials take the one with "/basic"
      // after it.
      const std::string name = std::string(c.receiver) + (alpha ? "" : "/basic");
      const Ogre::Pass* source = Ogre::MaterialManager::getSingleton()
                                     .getByName(name, Ogre::RGN_AUTODETECT)
                                     ->getTechnique(0)
                                     ->getPass(0);
      EXPECT_EQ(receiver->getVertexProgramName(), source->getVertexProgramName());
      EXPECT_EQ(receiver->getFragmentProgramName(), source->getFragmentProgramName());
      // OGRE's decal stage comes after the ambient and per-light stages, so the receiver is drawn
      // over the lit surface.
      EXPECT_EQ(receiver->getIlluminationStage(), Ogre::IS_DECAL);
      ASSERT_EQ(receiver->getNumTextureUnitStates(), splits + (alpha ? 1u : 0u));
      for (unsigned short i = 0; i < splits; i++)
        EXPECT_EQ(receiver->getTextureUnitState(i)->getContentType(), Ogre::TextureUnitState::CONTENT_SHADOW) << i;
      if (alpha) {
        // Shadow units fill 0 to splits - 1, so index splits is the first one after them: unit 3
        // at quality 1024.
        EXPECT_EQ(receiver->getTextureUnitState(splits)->getTextureName(), "leaves");
      }

      const std::vector<float> points = fragmentConstant(receiver, "pssmSplitPoints");
      ASSERT_EQ(points.size(), 4u);
      for (int i = 0; i < 4; i++) EXPECT_NEAR(points[i], c.points[i], 1e-3) << i;
      const std::vector<float> fog = fragmentConstant(receiver, "fogParams");
      ASSERT_EQ(fog.size(), 4u);
      // For a far distance of 20 the fade runs from 12 to 19, and the last component is 1 / 7 =
      // 0.1429, the factor that scales a distance to the fade without a division.
      const double start = 0.6 * c.far, end = 0.95 * c.far;
      const double expected[] = {0, start, end, 1 / (end - start)};
      for (int i = 0; i < 4; i++) EXPECT_NEAR(fog[i], expected[i], 1e-4) << i;
      // Takes the receiver away again and leaves the material's own pass, so the next case starts
      // from one pass.
      shadows_->CleanShadowMaterial(t);
      EXPECT_EQ(t->getNumPasses(), 1u);
    }
    shadows_->SetShadowType(0);
  }
}

// Every receiver has its shadow units first; an alpha-tested one has its
// alpha unit just after them, where the receiver pass puts the copy.
TEST_F(Qv7ShadowPSSMTest, ReceiversKeepTheirAlphaUnitAfterTheShadowUnits)
{
  const struct {
    const char* material;
    unsigned shadows;
    bool alpha;
  } cases[] = {
      {"QV7/PSSM/ShadowReceiver2/basic", 2, false}, {"QV7/PSSM/ShadowReceiver2", 2, true},
      {"QV7/PSSM/ShadowReceiver/basic", 3, false},  {"QV7/PSSM/ShadowReceiver", 3, true},
      {"QV7/LISPSM/ShadowReceiver/basic", 4, false}, {"QV7/LISPSM/ShadowReceiver", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.material);
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(c.material, Ogre::RGN_AUTODETECT);
    ASSERT_TRUE(m);
    const Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    ASSERT_EQ(pass->getNumTextureUnitStates(), c.shadows + (c.alpha ? 1 : 0));
    // Checks both directions: units below the shadow count must be shadow units and the one after
    // them must not. With three shadow units and alpha, 0 to 2 are and 3 is not.
    for (unsigned short i = 0; i < pass->getNumTextureUnitStates(); i++)
      EXPECT_EQ(pass->getTextureUnitState(i)->getContentType() == Ogre::TextureUnitState::CONTENT_SHADOW,
                i < c.shadows)
          << i;
  }
}

// Each slice is what OGRE's LiSPSM setup makes of a viewer camera clipped
// to it: the first from 0.01 without near padding, the last without far
// padding, inner bounds padded by 0.2; the far bound of a light that is
// not directional at most its squared range.
class Qv7PSSMCameraTest : public Qv7ShadowPSSMTest {
 protected:
  void SetUp() override
  {
    Qv7ShadowPSSMTest::SetUp();
    // A failed ASSERT in the base set-up returns from that function alone. Without this check the
    // lines below would run on a scene that may not be there.
    if (HasFatalFailure()) return;
    ball_ = s_->CreateSphere(s_->GetGroupName(), "ball", 1, 16, 16);
    ball_->SetPosition(Ogre::Vector3(0, 1, -6));
    viewerNode_ = sm_->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 4, 6));
    viewerNode_->lookAt(Ogre::Vector3(0, 0, -5), Ogre::Node::TS_WORLD);
    viewer_ = placed("viewer");
    lightNode_ = sm_->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(1, 6, -4));
    light_ = sm_->createLight("sun");
    lightNode_->attachObject(light_);
    lightNode_->setDirection(Ogre::Vector3(-0.3f, -1, -0.4f).normalisedCopy(), Ogre::Node::TS_WORLD);
  }
  // Cameras made here share the viewer's node and lens, so a copy differs from the viewer just in
  // what the caller changes afterwards.
  Ogre::Camera* placed(const std::string& name)
  {
    Ogre::Camera* c = sm_->createCamera(name);
    viewerNode_->attachObject(c);
    c->setNearClipDistance(0.5f);
    c->setFarClipDistance(100);
    c->setFOVy(Ogre::Degree(50));
    c->setAspectRatio(4.0f / 3);
    return c;
  }
  // OGRE's LiSPSM placement of a fresh texture camera on a copy of the
  // viewer clipped to [nearDist, farDist].
  std::pair<Ogre::Matrix4, Ogre::Matrix4> reference(float nearDist, float farDist, size_t i)
  {
    // The copy and the texture camera below share one serial number, which advances at the second
    // use. OGRE refuses a second camera of the same name, and these stay in the scene until the
    // test ends.
    Ogre::Camera* copy = placed("copy" + std::to_string(serial_));
    copy->setNearClipDistance(nearDist);
    copy->setFarClipDistance(farDist);
    Ogre::LiSPSMShadowCameraSetup lispsm;
    // 10 for all slices, though the setup lists 10, 1 and 0: the index of the base's factors stays
    // at the first. The 25 degrees likewise match the technique's threshold.
    lispsm.setOptimalAdjustFactor(10);
    lispsm.setCameraLightDirectionThreshold(Ogre::Degree(25));
    Ogre::Camera* tex = sm_->createCamera("expected" + std::to_string(serial_++));
    lispsm.getShadowCamera(sm_, copy, nullptr, light_, tex, i);
    return {tex->getViewMatrix(), tex->getProjectionMatrix()};
  }
  std::pair<Ogre::Matrix4, Ogre::Matrix4> placedBySetup(size_t i)
  {
    Ogre::Camera* tex = sm_->createCamera("placed" + std::to_string(serial_++));
    // Gets the viewer with its full range of 0.5 to 100; clipping to slice i is left to the setup.
    // A PSSM technique must be current, or setup() is null.
    setup()->getShadowCamera(sm_, viewer_, nullptr, light_, tex, i);
    return {tex->getViewMatrix(), tex->getProjectionMatrix()};
  }

  SEntity* ball_ = nullptr;
  Ogre::SceneNode* viewerNode_ = nullptr;
  Ogre::SceneNode* lightNode_ = nullptr;
  Ogre::Camera* viewer_ = nullptr;
  Ogre::Light* light_ = nullptr;
  int serial_ = 0;
};

TEST_F(Qv7PSSMCameraTest, EachSliceIsTheLiSPSMPlacementOfTheViewerClippedToIt)
{
  struct Case {
    const char* what;
    int quality;
    Ogre::Light::LightTypes type;
    std::vector<std::pair<double, double>> clips;
  };
  // With the padding of 0.2, two splits give 0.01 to 4.7324 and 4.3324 to 20, so neighbouring
  // slices overlap by 0.4 around their common point.
  const std::vector<double> two = splitPoints(2, 20), three = splitPoints(3, 20);
  const Case cases[] = {
      {"two, directional", 768, Ogre::Light::LT_DIRECTIONAL, {{0.01, two[1] + 0.2}, {two[1] - 0.2, 20}}},
      {"three, directional",
       1024,
       Ogre::Light::LT_DIRECTIONAL,
       {{0.01, three[1] + 0.2}, {three[1] - 0.2, three[2] + 0.2}, {three[2] - 0.2, 20}}},
      {"three, spot of range 2",
       1024,
       Ogre::Light::LT_SPOTLIGHT,
       {{0.01, three[1] + 0.2}, {three[1] - 0.2, 4.2}, {three[2] - 0.2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    light_->setType(c.type);
    // A range of 2 limits the spot's far bound to 4, before padding: the second slice ends at
    // min(7.431, 4) + 0.2 = 4.2, and the first keeps 2.9606. The directional cases have the same
    // range set and still reach 20.
    light_->setAttenuation(2, 1, 0, 0);
    shadows_->SetShadowQuality(c.quality);
    shadows_->SetShadowType(4);
    ASSERT_NE(setup(), nullptr);
    ASSERT_EQ(setup()->getSplitCount(), c.clips.size());
    for (size_t i = 0; i < c.clips.size(); i++) {
      SCOPED_TRACE(i);
      const auto placed = placedBySetup(i);
      const auto expected = reference(static_cast<float>(c.clips[i].first), static_cast<float>(c.clips[i].second), i);
      EXPECT_TRUE(sameMatrix(placed.first, expected.first));
      EXPECT_TRUE(sameMatrix(placed.second, expected.second));
      // The clip range tells here: the unpadded slice places it elsewhere.
      const auto unpadded = reference(static_cast<float>(c.clips[i].first) + 0.1f,
                                      static_cast<float>(c.clips[i].second) + 0.3f, i);
      // Shows that the comparison can tell ranges apart. The control is moved by 0.1 and 0.3, so
      // 0.01 to 4.7324 becomes 0.11 to 5.0324; a difference in either matrix is enough.
      EXPECT_FALSE(sameMatrix(placed.second, unpadded.second) && sameMatrix(placed.first, unpadded.first));
    }
    shadows_->SetShadowType(0);
  }
}

TEST_F(Qv7PSSMCameraTest, TheViewerKeepsItsClipFieldOfViewAndCustomProjection)
{
  shadows_->SetShadowType(4);
  ASSERT_NE(setup(), nullptr);
  // Taken from a lens unlike the viewer's, so a projection rebuilt from the viewer's own field of
  // view and clip distances would not match it.
  const Ogre::Matrix4 custom = [&] {
    Ogre::Camera* other = placed("other");
    other->setFOVy(Ogre::Degree(35));
    other->setNearClipDistance(0.3f);
    other->setFarClipDistance(60);
    return other->getProjectionMatrix();
  }();
  for (bool withCustom : {false, true}) {
    SCOPED_TRACE(withCustom);
    viewer_->setCustomProjectionMatrix(withCustom, custom);
    // Read before the placements, which have to change the clip range for each slice and put it
    // back.
    const Ogre::Matrix4 projection = viewer_->getProjectionMatrix();
    // The default quality of 768 makes two splits, so this places them all.
    for (size_t i = 0; i < 2; i++) placedBySetup(i);
    EXPECT_FLOAT_EQ(viewer_->getNearClipDistance(), 0.5f);
    EXPECT_FLOAT_EQ(viewer_->getFarClipDistance(), 100);
    EXPECT_FLOAT_EQ(viewer_->getFOVy().valueDegrees(), 50);
    EXPECT_EQ(viewer_->isCustomProjectionMatrixEnabled(), withCustom);
    EXPECT_TRUE(sameMatrix(viewer_->getProjectionMatrix(), projection));
  }
}
