// A volumetric spot light's shaft over a render buffer: its names, its
// clipping and slices against values the test computes, the parameters it
// hands its materials each frame, the depth render's listener and scheme,
// the beam in the picture, lit in the cone and dark behind an occluder, and
// a shaft without its base or its depth material.
#include <OgreBillboard.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/posteffects/qv7_light_shaft.h"

using QV7::SLight;
using QV7::SLightShaft;

namespace {

std::vector<float> fragment(const Ogre::MaterialPtr& m, const char* name, size_t n, bool vertex = false)
{
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  const Ogre::GpuProgramParametersSharedPtr p =
      vertex ? pass->getVertexProgramParameters() : pass->getFragmentProgramParameters();
  const float* at = p->getFloatPointer(p->getConstantDefinition(name).physicalIndex);
  return std::vector<float>(at, at + n);
}

// Each slice's distance and width, in order.
std::vector<float> slices(const Ogre::BillboardSet* set)
{
  std::vector<float> out;
  for (int i = 0; i < set->getNumBillboards(); i++) {
    out.push_back(set->getBillboard(i)->getPosition().z);
    out.push_back(set->getBillboard(i)->getOwnWidth());
  }
  return out;
}

// Sees whether the slices show while the depth map renders.
class DepthRenders : public Ogre::RenderTargetListener {
 public:
  explicit DepthRenders(Ogre::BillboardSet* set) : set_(set) {}
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override
  {
    renders++;
    shownDuring = shownDuring || set_->isVisible();
  }
  int renders = 0;
  bool shownDuring = false;

 private:
  Ogre::BillboardSet* set_;
};

}  // namespace

class Qv7LightShaftTest : public Qv7BufferSceneTest {
 protected:
  Qv7LightShaftTest() : Qv7BufferSceneTest("shaft") {}
  SLight* spot(const std::string& name)
  {
    SLight* light = s_->CreateLight(name);
    light->SetType(SLight::SL_SPOT);
    light->SetVolumetric(true);
    return light;
  }
};

TEST_F(Qv7LightShaftTest, ItsObjectsHaveTheLightsNamesAndSettings)
{
  SLight* light = spot("N");
  SLightShaft* shaft = light->GetLightShaft();
  ASSERT_NE(shaft, nullptr);
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  ASSERT_TRUE(sm->hasCamera("N_LightCamera"));
  EXPECT_EQ(shaft->GetLightCamera(), sm->getCamera("N_LightCamera"));
  ASSERT_TRUE(sm->hasBillboardSet("N_LightBillboardSet"));
  Ogre::BillboardSet* set = shaft->GetBillboardSet();
  EXPECT_EQ(set, sm->getBillboardSet("N_LightBillboardSet"));
  EXPECT_EQ(set->getPoolSize(), 60u);
  EXPECT_EQ(set->getBillboardRotationType(), Ogre::BBR_VERTEX);
  EXPECT_EQ(set->getDefaultWidth(), 1.0f);
  EXPECT_EQ(set->getDefaultHeight(), 1.0f);
  EXPECT_EQ(set->getBillboardType(), Ogre::BBT_POINT);
  EXPECT_FALSE(set->getSortingEnabled());
  EXPECT_FALSE(set->getCastShadows());
  const Ogre::MaterialPtr& m = shaft->GetShaftMaterial();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->getName(), "N/QV7/LightShafts");
  EXPECT_EQ(m->getGroup(), "QV7/Internal");
  EXPECT_EQ(m->getTechnique(0)->getSchemeName(), "QV7/LIGHTSHAFT");
  EXPECT_FALSE(m->getReceiveShadows());
  EXPECT_EQ(set->getMaterial(), m);
  EXPECT_EQ(m->getTechnique(0)->getPass(0)->getFragmentProgramName(), "QV7/FP/LIGHTSHAFT");
  ASSERT_TRUE(shaft->GetDepthMaterial());
  EXPECT_EQ(shaft->GetDepthMaterial()->getName(), "N/QV7/LightShaftsDepth");
  const Ogre::TexturePtr& t = shaft->GetDepthTexture();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getName(), "N_LightDepthMap");
  EXPECT_EQ(t->getGroup(), "QV7/Internal");
  EXPECT_EQ(t->getWidth(), 128u);
  EXPECT_EQ(t->getHeight(), 128u);
  EXPECT_EQ(t->getFormat(), Ogre::PF_FLOAT32_RGBA);
  EXPECT_EQ(m->getTechnique(0)->getPass(0)->getTextureUnitState(0)->_getTexturePtr(), t);
  Ogre::RenderTarget* target = t->getBuffer()->getRenderTarget();
  ASSERT_EQ(target->getNumViewports(), 1u);
  Ogre::Viewport* vp = target->getViewport(0);
  EXPECT_EQ(vp->getCamera(), shaft->GetLightCamera());
  EXPECT_EQ(vp->getMaterialScheme(), "QV7/N/LightShafts");
  EXPECT_EQ(vp->getBackgroundColour(), Ogre::ColourValue::White);
  EXPECT_TRUE(vp->getClearEveryFrame());
  EXPECT_EQ(vp->getClearBuffers(), static_cast<unsigned>(Ogre::FBT_COLOUR | Ogre::FBT_DEPTH));
  EXPECT_FALSE(vp->getOverlaysEnabled());
  EXPECT_FALSE(vp->getSkiesEnabled());
  EXPECT_FALSE(vp->getShadowsEnabled());
  // The depth scheme gives every material the depth technique.
  Ogre::MaterialPtr any = Ogre::MaterialManager::getSingleton().create("test/any", "General");
  EXPECT_EQ(shaft->handleSchemeNotFound(0, "QV7/N/LightShafts", any.get(), 0, nullptr),
            shaft->GetDepthMaterial()->getTechnique(0));
  // A rectangle light's from its own base material.
  light->SetType(SLight::SL_RECTANGLE);
  EXPECT_EQ(light->GetLightShaft()->GetShaftMaterial()->getTechnique(0)->getPass(0)->getFragmentProgramName(),
            "QV7/FP/LIGHTSHAFT/RECT");
  // Gone with the light: none of the names stay.
  s_->DeleteNode(light);
  EXPECT_FALSE(sm->hasCamera("N_LightCamera"));
  EXPECT_FALSE(sm->hasBillboardSet("N_LightBillboardSet"));
  EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("N/QV7/LightShafts", "QV7/Internal"));
  EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("N/QV7/LightShaftsDepth", "QV7/Internal"));
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("N_LightDepthMap", "QV7/Internal"));
  Ogre::MaterialManager::getSingleton().remove(any);
}

TEST_F(Qv7LightShaftTest, ClippingAndSlices)
{
  SLightShaft* shaft = spot("N")->GetLightShaft();
  ASSERT_NE(shaft, nullptr);
  const struct {
    float near, far, wantNear, wantFar;
  } clips[] = {{0.01f, 0.1f, 0.1f, 0.2f}, {5, 2000, 5, 1000}, {1000, 100000, 125, 1000}};
  for (const auto& c : clips) {
    shaft->Update();
    EXPECT_FALSE(shaft->GetRebuild());
    shaft->SetLightClipping(c.near, c.far);
    EXPECT_TRUE(shaft->GetRebuild());
    EXPECT_FLOAT_EQ(shaft->GetLightCamera()->getNearClipDistance(), c.wantNear) << c.near;
    EXPECT_FLOAT_EQ(shaft->GetLightCamera()->getFarClipDistance(), c.wantFar) << c.near;
    EXPECT_FLOAT_EQ(shaft->GetLightCamera()->getAspectRatio(), 1.0f);
    for (const Ogre::MaterialPtr* m : {&shaft->GetShaftMaterial(), &shaft->GetDepthMaterial()})
      EXPECT_FLOAT_EQ(fragment(*m, "uLightFarClipDistance", 1)[0], c.wantNear + c.wantFar);
  }
  // Far width 2000 above the near width at 0.1 and 1000: slice i at
  // 0.1 i², 40 of them, sized by the growth 2000 / 999.9.
  shaft->SetLightClipping(0.1f, 1000);
  shaft->SetLightFov(static_cast<float>(2 * std::atan(1000 / 999.9)));
  shaft->SetMinStep(0.0001f);
  shaft->Update();
  Ogre::BillboardSet* set = shaft->GetBillboardSet();
  ASSERT_EQ(set->getNumBillboards(), 40);
  const double growth = 2000 / 999.9;
  for (int i = 0; i < 40; i++) {
    const Ogre::Billboard* b = set->getBillboard(i);
    const double d = 0.1 * i * i;
    EXPECT_NEAR(b->getPosition().z, -d, 1e-2 * std::max(1.0, d)) << i;
    EXPECT_NEAR(b->getOwnWidth(), growth * d, 1e-2 * std::max(1.0, d)) << i;
  }
  EXPECT_NEAR(set->getBillboard(39)->getPosition().z, -152.1, 0.2);
  // Each of the three changes alone asks for a rebuild that the next
  // update makes; the light's other values ask for none.
  const struct {
    const char* change;
    std::function<void()> make;
    bool rebuilds;
  } changes[] = {
      {"field of view", [&] { shaft->SetLightFov(static_cast<float>(2 * std::atan(500 / 999.9))); }, true},
      {"attenuation", [&] { shaft->SetAttenuation(100, 0.1f, 0.045f, 0.00075f); }, false},
      {"colour", [&] { shaft->SetColor(Ogre::ColourValue(1, 0.5f, 0.25f, 1)); }, false},
      {"step", [&] { shaft->SetMinStep(1); }, true},
      {"clipping", [&] { shaft->SetLightClipping(0.1f, 1000); }, true},
  };
  for (const auto& c : changes) {
    shaft->Update();
    ASSERT_FALSE(shaft->GetRebuild()) << c.change;
    const std::vector<float> before = slices(set);
    c.make();
    EXPECT_EQ(shaft->GetRebuild(), c.rebuilds) << c.change;
    shaft->Update();
    EXPECT_FALSE(shaft->GetRebuild()) << c.change;
    // A narrower cone and a longer step make other slices.
    if (std::string(c.change) == "field of view" || std::string(c.change) == "step") {
      EXPECT_NE(slices(set), before) << c.change;
    }
  }
  // A rectangle light's are larger by its source size.
  SLight* rect = s_->CreateLight("R");
  rect->SetType(SLight::SL_RECTANGLE);
  rect->SetSourceSize(3, 5);
  rect->SetVolumetric(true);
  SLightShaft* r = rect->GetLightShaft();
  r->SetLightClipping(0.1f, 1000);
  r->SetLightFov(static_cast<float>(2 * std::atan(1000 / 999.9)));
  r->Update();
  ASSERT_EQ(r->GetBillboardSet()->getNumBillboards(), 40);
  for (int i : {0, 7, 39}) {
    const double s = growth * 0.1 * i * i;
    EXPECT_NEAR(r->GetBillboardSet()->getBillboard(i)->getOwnWidth(), 3 + s, 1e-2 * std::max(1.0, s)) << i;
    EXPECT_NEAR(r->GetBillboardSet()->getBillboard(i)->getOwnHeight(), 5 + s, 1e-2 * std::max(1.0, s)) << i;
  }
}

TEST_F(Qv7LightShaftTest, EachFrameTheDepthRenderHidesTheSlicesAndTheMaterialsGetTheLight)
{
  SLight* light = spot("N");
  light->SetPosition(Ogre::Vector3(1, 4, -2));
  light->SetDiffuseColour(Ogre::ColourValue(0.5f, 0.25f, 1, 1));
  light->SetPowerScale(2);
  SLightShaft* shaft = light->GetLightShaft();
  ASSERT_NE(shaft, nullptr);
  wholeViewport();
  DepthRenders seen(shaft->GetBillboardSet());
  Ogre::RenderTarget* target = shaft->GetDepthTexture()->getBuffer()->getRenderTarget();
  target->addListener(&seen);
  for (int i = 0; i < 2; i++) frame();
  target->removeListener(&seen);
  EXPECT_GE(seen.renders, 2);
  EXPECT_FALSE(seen.shownDuring);
  EXPECT_TRUE(shaft->GetBillboardSet()->isVisible());

  const Ogre::MaterialPtr& m = shaft->GetShaftMaterial();
  for (const Ogre::MaterialPtr* mat : {&m, &shaft->GetDepthMaterial()})
    EXPECT_EQ(fragment(*mat, "uLightPosition", 3), (std::vector<float>{1, 4, -2}));
  const std::vector<float> colour = fragment(m, "uLightColor", 4);
  EXPECT_EQ(colour, (std::vector<float>{1, 0.5f, 2, 2}));
  const float r = light->GetRange();
  EXPECT_EQ(fragment(m, "uAttenuation", 4), (std::vector<float>{r, 0.1f, 4.5f / r, 7.5f / (r * r)}));
  // B × P × V of the light camera, by the test; GLSL keeps it by columns.
  Ogre::Camera* cam = shaft->GetLightCamera();
  const Ogre::Matrix4 b(0.5, 0, 0, 0.5, 0, -0.5, 0, 0.5, 0, 0, 1, 0, 0, 0, 0, 1);
  const Ogre::Matrix4 want = b * cam->getProjectionMatrixWithRSDepth() * cam->getViewMatrix();
  const std::vector<float> got = fragment(m, "uTexViewProj", 16, true);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i % 4][i / 4], 1e-4) << i;
}

// Without the base material the shaft shows nothing: no depth map and no
// slices, its camera and empty set still made and gone with it.
TEST_F(Qv7LightShaftTest, WithoutTheBaseMaterialThereIsNothingToDraw)
{
  Ogre::MaterialManager::getSingleton().remove("QV7/LightShafts", "QV7/Internal");
  SLight* light = spot("N");
  SLightShaft* shaft = light->GetLightShaft();
  ASSERT_NE(shaft, nullptr);
  EXPECT_FALSE(shaft->GetShaftMaterial());
  EXPECT_FALSE(shaft->GetDepthTexture());
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("N_LightDepthMap", "QV7/Internal"));
  shaft->Update();
  EXPECT_EQ(shaft->GetBillboardSet()->getNumBillboards(), 0);
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  EXPECT_TRUE(sm->hasCamera("N_LightCamera"));
  EXPECT_TRUE(sm->hasBillboardSet("N_LightBillboardSet"));
  light->SetVolumetric(false);
  EXPECT_FALSE(sm->hasCamera("N_LightCamera"));
  EXPECT_FALSE(sm->hasBillboardSet("N_LightBillboardSet"));
}
// Without the base depth material the depth scheme gives no technique:
// the renderer falls back on each material's own, and the shaft still draws.
TEST_F(Qv7LightShaftTest, WithoutTheDepthMaterialTheDepthSchemeGivesNoTechnique)
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  materials.remove("QV7/LightShaftsDepth", "QV7/Internal");
  SLight* light = spot("N");
  SLightShaft* shaft = light->GetLightShaft();
  ASSERT_NE(shaft, nullptr);
  EXPECT_FALSE(shaft->GetDepthMaterial());
  EXPECT_FALSE(materials.resourceExists("N/QV7/LightShaftsDepth", "QV7/Internal"));
  ASSERT_TRUE(shaft->GetShaftMaterial());
  ASSERT_TRUE(shaft->GetDepthTexture());
  Ogre::MaterialPtr any = materials.create("test/any", "General");
  EXPECT_EQ(shaft->handleSchemeNotFound(0, shaft->GetDepthScheme(), any.get(), 0, nullptr), nullptr);
  wholeViewport();
  frame();
  EXPECT_GT(shaft->GetBillboardSet()->getNumBillboards(), 0);
  materials.remove(any);
}

// A spot 1 below the origin shining up (the light's orientation turned by
// -90 degrees about x points it along +y), a cube in its cone right of the
// axis: the beam glows left of the axis, not above the cube nor outside.
TEST_F(Qv7LightShaftTest, TheBeamGlowsWhereTheConeIsLitNotBehindTheOccluder)
{
  QV7::SViewPort* v = wholeViewport();
  v->GetOgreViewPortPointer()->setBackgroundColour(Ogre::ColourValue::Black);
  SLight* light = s_->CreateLight("beam");
  light->SetType(SLight::SL_SPOT);
  light->SetPosition(Ogre::Vector3(0, -1, 0));
  light->SetOrientation(Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_X));
  light->SetSpotlightOuterAngle(0.8f);
  light->SetAttenuation(3);
  light->SetVolumetric(true);
  QV7::SEntity* cube = s_->CreateEntity("occluder", 1);
  cube->SetScale(Ogre::Vector3(0.004f));
  cube->SetPosition(Ogre::Vector3(0.35f, -0.3f, 0));
  for (int i = 0; i < 3; i++) frame();
  const std::string file = dir_ + "/beam.png";
  w_->WriteContentsToFile(file);
  const auto at = [&](float x, float y) {
    Ogre::Vector2 p;
    EXPECT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(x, y, 0), p));
    return brightness(file, p);
  };
  const double lit = at(-0.35f, 0.4f), shadowed = at(0.35f, 0.4f), outside = at(1.6f, 0.4f);
  EXPECT_GT(lit, shadowed + 0.05) << lit << " " << shadowed;
  EXPECT_GT(lit, outside + 0.05) << lit << " " << outside;
  EXPECT_LT(outside, 0.02);
  w_->DeleteViewport(v);
}

