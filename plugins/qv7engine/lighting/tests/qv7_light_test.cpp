// Light nodes on the engine root under Xvfb: the values of a new light, the
// attenuation, power and type rules, the shadow distances the scene pushes,
// the shaft the light keeps (read from its camera and materials) and the
// shadows re-made when a light is shown, hidden or stops casting.
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/tests/qv7_lighting_fixture.h"
#include "plugins/qv7engine/lighting/tests/qv7_recording_shadow.h"
#include "plugins/qv7engine/posteffects/qv7_light_shaft.h"

using namespace QV7;

namespace {

// A named float constant of the first pass's fragment program.
std::vector<float> fragment(const Ogre::MaterialPtr& m, const char* name, size_t n)
{
  const Ogre::GpuProgramParametersSharedPtr p = m->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  const float* at = p->getFloatPointer(p->getConstantDefinition(name).physicalIndex);
  return std::vector<float>(at, at + n);
}

// Whether the light's shaft is configured from a diffuse colour c, power p,
// range r, field of view fov and far distance far (clipped as the shaft
// clips, near a hundredth of far), from the base material of its type.
::testing::AssertionResult configured(const SLight* light, const Ogre::ColourValue& c, double p, double r, double fov,
                                      double far)
{
  const SLightShaft* shaft = light->GetLightShaft();
  if (!shaft) return ::testing::AssertionFailure() << "no shaft";
  double n = std::max(far * 0.01, 0.1);
  const double f = std::clamp(far, 0.2, 1000.0);
  if (f <= n) n = f * 0.125;
  const Ogre::Camera* cam = shaft->GetLightCamera();
  const std::vector<double> got = {cam->getFOVy().valueRadians(), cam->getNearClipDistance(), cam->getFarClipDistance()};
  const std::vector<double> want = {fov, n, f};
  std::vector<float> colour = fragment(shaft->GetShaftMaterial(), "uLightColor", 4),
                     attenuation = fragment(shaft->GetShaftMaterial(), "uAttenuation", 4);
  std::vector<double> all = got, wanted = want;
  all.insert(all.end(), colour.begin(), colour.end());
  all.insert(all.end(), attenuation.begin(), attenuation.end());
  wanted.insert(wanted.end(), {c.r * p, c.g * p, c.b * p, c.a * p, r, 0.1, 4.5 / r, 7.5 / (r * r)});
  std::ostringstream text;
  bool same = true;
  for (size_t i = 0; i < all.size(); i++) {
    same = same && std::fabs(all[i] - wanted[i]) <= 1e-5 * std::max(1.0, std::fabs(wanted[i]));
    text << all[i] << "/" << wanted[i] << " ";
  }
  const bool rect = shaft->GetShaftMaterial()->getTechnique(0)->getPass(0)->getFragmentProgramName() ==
                    "QV7/FP/LIGHTSHAFT/RECT";
  if (rect != (light->GetType() == SLight::SL_RECTANGLE)) return ::testing::AssertionFailure() << "base material";
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text.str();
}

bool attenuationIs(const SLight* light, double range, double constant, double linear, double quadratic)
{
  const Ogre::Vector4 a = light->GetAttenuation();
  const double want[4] = {range, constant, linear, quadratic};
  for (int i = 0; i < 4; i++)
    if (std::fabs(a[i] - want[i]) > 1e-6 * std::max(1.0, std::fabs(want[i]))) return false;
  return true;
}

constexpr double kPointFov = 2.7925267, kDirectionalFov = 2.0943952;

}  // namespace

using Qv7LightNodeTest = Qv7LightingSceneTest;

TEST_F(Qv7LightNodeTest, ANewLightIsAVisiblePointLightOfRangeThousandWithTheScenesShadowDistances)
{
  SLight* light = s_->CreateLight("lamp");
  ASSERT_NE(light, nullptr);
  Ogre::Light* drawn = light->GetOgreLightPointer();
  EXPECT_EQ(light->GetNodeType(), SNode::SO_LIGHT);
  EXPECT_EQ(s_->GetNode("lamp"), light);
  EXPECT_EQ(light->GetMovableObjectPointer(), drawn);
  EXPECT_EQ(drawn->getParentSceneNode(), light->GetOgreSceneNodePointer());
  EXPECT_EQ(light->GetType(), SLight::SL_POINT);
  EXPECT_EQ(drawn->getType(), Ogre::Light::LT_POINT);
  EXPECT_TRUE(light->GetVisible());
  EXPECT_FALSE(light->GetVolumetric());
  EXPECT_EQ(light->GetLightShaft(), nullptr);
  EXPECT_TRUE(attenuationIs(light, 1000, 1, 0.00045, 0.0000075));
  EXPECT_FLOAT_EQ(light->GetRange(), 1000);
  EXPECT_FLOAT_EQ(light->GetShadowFarDistance(), 20);
  EXPECT_FLOAT_EQ(drawn->getShadowNearClipDistance(), 0.1f);
  EXPECT_FLOAT_EQ(drawn->getShadowFarClipDistance(), 50);

  // A taken name: the item-identity exception, the first node kept.
  std::string refused;
  try {
    s_->CreateLight("lamp");
  } catch (const SExceptionItemIdentity& e) {
    refused = e.GetDescription();
  }
  EXPECT_EQ(refused, "Can not add node named \"lamp\", an element with the same name already exist!");
  EXPECT_EQ(s_->GetNode("lamp"), light);
  EXPECT_EQ(light->GetOgreLightPointer(), drawn);

  // Deleting the node destroys the renderer light.
  s_->DeleteNode(light);
  EXPECT_FALSE(sm_->hasLight("lamp"));
}

// The attenuation's rules, each case on a fresh light of its type.
TEST_F(Qv7LightNodeTest, AttenuationPowerAndTypeFollowTheirRules)
{
  struct Case {
    const char* what;
    int type;
    std::function<void(SLight*)> act;
    double range, constant, linear, quadratic, kept;
  } cases[] = {
      {"four values on a point light, the range bounded only where kept", SLight::SL_POINT,
       [](SLight* l) { l->SetAttenuation(0.001f, 1, 0, 0); }, 0.001, 1, 0, 0, 0.01},
      {"then a type change: the automatic attenuation of the kept range", SLight::SL_POINT,
       [](SLight* l) {
         l->SetAttenuation(0.001f, 1, 0, 0);
         l->SetType(SLight::SL_POINT);
       },
       0.01, 1, 45, 75000, 0.01},
      {"four values on a directional light: its constant alone", SLight::SL_DIRECTIONAL,
       [](SLight* l) { l->SetAttenuation(50, 2, 3, 4); }, 100000, 2, 0, 0, 50},
      {"automatic from a range", SLight::SL_SPOT, [](SLight* l) { l->SetAttenuation(10); }, 10, 1, 0.045, 0.075, 10},
      // A range of 0 or below would give infinite or negative factors.
      {"automatic from 0: the bounded range", SLight::SL_POINT, [](SLight* l) { l->SetAttenuation(0); }, 0.01, 1, 45,
       75000, 0.01},
      {"automatic from a negative range", SLight::SL_POINT, [](SLight* l) { l->SetAttenuation(-5); }, 0.01, 1, 45,
       75000, 0.01},
      {"a type change after four values", SLight::SL_SPOT,
       [](SLight* l) {
         l->SetAttenuation(40, 3, 2, 1);
         l->SetType(SLight::SL_POINT);
       },
       40, 1, 0.45 / 40, 7.5 / 1600, 40},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SLight* light = s_->CreateLight("l" + std::to_string(n++));
    light->SetType(c.type);
    c.act(light);
    EXPECT_TRUE(attenuationIs(light, c.range, c.constant, c.linear, c.quadratic)) << light->GetAttenuation();
    EXPECT_FLOAT_EQ(light->GetRange(), static_cast<float>(c.kept));
  }

  SLight* light = s_->CreateLight("power");
  for (const auto& [given, kept] : {std::pair{0.0f, 0.01f}, {-3.0f, 0.01f}, {0.005f, 0.01f}, {2.5f, 2.5f}}) {
    light->SetPowerScale(given);
    EXPECT_FLOAT_EQ(light->GetPowerScale(), kept) << given;
  }

  // Types: the renderer's three, and the rectangle drawn as a spot of its
  // cone with its size kept; others refused with nothing changed.
  const Ogre::Light::LightTypes drawnAs[] = {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL,
                                             Ogre::Light::LT_SPOTLIGHT, Ogre::Light::LT_SPOTLIGHT};
  for (int type = 0; type < 4; type++) {
    light->SetType(type);
    EXPECT_EQ(light->GetType(), type);
    EXPECT_EQ(light->GetOgreLightPointer()->getType(), drawnAs[type]);
  }
  light->SetSourceSize(2, 0.5f);
  EXPECT_EQ(light->GetSourceSize(), std::make_pair(2.0f, 0.5f));
  light->SetSpotlightOuterAngle(0.6f);
  light->SetSpotlightInnerAngle(0.4f);
  light->SetSpotlightFalloff(2);
  EXPECT_FLOAT_EQ(light->GetSpotlightOuterAngle(), 0.6f);
  EXPECT_FLOAT_EQ(light->GetSpotlightInnerAngle(), 0.4f);
  EXPECT_FLOAT_EQ(light->GetSpotlightFalloff(), 2);
  for (int bad : {-1, 4, 99}) {
    EXPECT_EQ(thrownText([&] { light->SetType(bad); }),
              "InvalidParameters light type " + std::to_string(bad) + " is not 0 to 3 | SLight::SetType");
    EXPECT_EQ(light->GetType(), SLight::SL_RECTANGLE);
  }

  // Colours as engine integers.
  // The engine integer keeps alpha in 7 bits.
  const auto rgb = [](const Ogre::ColourValue& c) { return Ogre::Vector3(c.r, c.g, c.b); };
  light->SetDiffuseColour(ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue(1, 0, 0, 1)));
  EXPECT_EQ(rgb(light->GetOgreLightPointer()->getDiffuseColour()), Ogre::Vector3(1, 0, 0));
  EXPECT_EQ(light->GetDiffuseColour(), ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue(1, 0, 0, 1)));
  light->SetSpecularColour(ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue(0, 0, 1, 1)));
  EXPECT_EQ(rgb(light->GetOgreLightPointer()->getSpecularColour()), Ogre::Vector3(0, 0, 1));
}

// The scene's pushes reach lights without a distance of their own;
// directional lights take the extrusion distance as their far clip.
TEST_F(Qv7LightNodeTest, ALightsOwnShadowDistanceHoldsThroughTheScenesPushes)
{
  SLight* own = s_->CreateLight("own");
  SLight* sun = s_->CreateLight("sun");
  sun->SetType(SLight::SL_DIRECTIONAL);
  SLight* spot = s_->CreateLight("spot");
  spot->SetType(SLight::SL_SPOT);
  own->SetShadowFarDistance(30);
  EXPECT_FLOAT_EQ(own->GetShadowFarDistance(), 30);

  SShadowManager* shadows = s_->GetShadowManager();
  shadows->SetShadowFarDistance(60);
  EXPECT_FLOAT_EQ(own->GetShadowFarDistance(), 30);
  EXPECT_FLOAT_EQ(sun->GetShadowFarDistance(), 60);
  EXPECT_FLOAT_EQ(spot->GetShadowFarDistance(), 60);
  shadows->SetShadowDirectionalLightExtrusionDistance(400);
  EXPECT_FLOAT_EQ(sun->GetOgreLightPointer()->getShadowFarClipDistance(), 400);
  EXPECT_FLOAT_EQ(spot->GetOgreLightPointer()->getShadowFarClipDistance(), 60);
  EXPECT_FLOAT_EQ(own->GetOgreLightPointer()->getShadowFarClipDistance(), 60);
  for (SLight* l : {own, sun, spot}) EXPECT_FLOAT_EQ(l->GetOgreLightPointer()->getShadowNearClipDistance(), 0.1f);

  // 0: the scene's distance again, from its next push on.
  own->SetShadowFarDistance(0);
  shadows->SetShadowType(0);
  EXPECT_FLOAT_EQ(own->GetShadowFarDistance(), 60);
}

// The shaft exists while the light is volumetric and visible; the light's
// values reconfigure it in place, a type change makes a new one.
TEST_F(Qv7LightNodeTest, TheShaftFollowsTheLightsValuesVisibilityAndType)
{
  SLight* light = s_->CreateLight("beam");
  light->SetVisible(false);
  light->SetVolumetric(true);
  EXPECT_EQ(light->GetLightShaft(), nullptr) << "hidden";

  const Ogre::ColourValue white = Ogre::ColourValue::White;
  light->SetVisible(true);
  ASSERT_NE(light->GetLightShaft(), nullptr);
  EXPECT_FLOAT_EQ(light->GetLightShaft()->GetMinStep(), 0.0001f);
  EXPECT_TRUE(configured(light, white, 1, 1000, kPointFov, 1000));

  const Ogre::ColourValue red(1, 0, 0, 1);
  light->SetDiffuseColour(red);
  EXPECT_TRUE(configured(light, red, 1, 1000, kPointFov, 1000));
  light->SetPowerScale(2);
  EXPECT_TRUE(configured(light, red, 2, 1000, kPointFov, 1000));
  light->SetAttenuation(50);
  EXPECT_TRUE(configured(light, red, 2, 50, kPointFov, 50));
  // Four values change no shaft.
  light->SetAttenuation(80, 1, 0, 0);
  EXPECT_TRUE(configured(light, red, 2, 50, kPointFov, 50));

  // A spot: its cone reaching ten ranges (of the automatic attenuation).
  light->SetType(SLight::SL_SPOT);
  const double cone = light->GetSpotlightOuterAngle();
  EXPECT_TRUE(configured(light, red, 2, 80, cone, 800));
  light->SetSpotlightOuterAngle(0.5f);
  EXPECT_TRUE(configured(light, red, 2, 80, 0.5, 800));
  light->SetSourceSize(1, 2);
  EXPECT_TRUE(configured(light, red, 2, 80, 0.5, 800));
  light->SetType(SLight::SL_RECTANGLE);
  EXPECT_TRUE(configured(light, red, 2, 80, 0.5, 800));
  light->SetType(SLight::SL_DIRECTIONAL);
  EXPECT_TRUE(configured(light, red, 2, 80, kDirectionalFov, 100000));

  // Hiding, clearing the flag and deleting the light end it, and its names.
  const auto named = [&] { return s_->GetOgreScenePointer()->hasCamera("beam_LightCamera"); };
  EXPECT_TRUE(named());
  light->SetVisible(false);
  EXPECT_EQ(light->GetLightShaft(), nullptr);
  EXPECT_FALSE(named());
  light->SetVisible(true);
  light->SetVolumetric(false);
  EXPECT_EQ(light->GetLightShaft(), nullptr);
  EXPECT_FALSE(named());
  light->SetVolumetric(true);
  EXPECT_TRUE(named());
  s_->DeleteNode(light);
  EXPECT_FALSE(named());
  EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("beam/QV7/LightShafts", "QV7/Internal"));
}

// Showing, hiding or switching shadow casting re-makes the scene's
// technique: the old one goes, one of the same type is made; the node's
// own visibility ends in the light's.
TEST_F(Qv7LightNodeTest, VisibilityAndCastingReMakeTheScenesShadows)
{
  SLight* light = s_->CreateLight("lamp");
  SShadowManager* shadows = s_->GetShadowManager();
  struct Case {
    const char* what;
    std::function<void()> act;
    bool visible, casts;
  } cases[] = {
      {"hidden", [&] { light->SetVisible(false); }, false, true},
      {"shown", [&] { light->SetVisible(true); }, true, true},
      {"not casting", [&] { light->SetCastShadows(false); }, true, false},
      {"hidden as a node", [&] { light->SNode::SetVisible(false, false); }, false, false},
      {"shown as a node, with its parent", [&] { s_->GetRootNode()->SetVisible(true, true); }, true, false},
  };
  light->AttachToParent(s_->GetRootNode());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool gone = false;
    Qv7RecordingShadow* old = Qv7RecordingShadow::install(shadows, SShadowManager::QV7_SHADOW_STENCIL);
    old->onGone = [&] { gone = true; };
    c.act();
    EXPECT_TRUE(gone);
    EXPECT_EQ(shadows->GetShadowType(), SShadowManager::QV7_SHADOW_STENCIL);
    EXPECT_NE(dynamic_cast<SShadowStencil*>(shadows->GetShadow()), nullptr);
    EXPECT_EQ(light->GetVisible(), c.visible);
    EXPECT_EQ(light->GetCastShadows(), c.casts);
  }
  // Without shadows the re-making leaves none.
  shadows->SetShadowType(0);
  light->SetVisible(false);
  EXPECT_EQ(shadows->GetShadowType(), 0);
}

TEST_F(Qv7LightNodeTest, BoxesAndRenderingDistanceAreTheRenderersLights)
{
  SLight* light = s_->CreateLight("lamp");
  light->SetRenderingDistance(35);
  EXPECT_FLOAT_EQ(light->GetRenderingDistance(), 35);
  EXPECT_FLOAT_EQ(light->GetOgreLightPointer()->getRenderingDistance(), 35);
  const Ogre::AxisAlignedBox& box = light->GetOgreLightPointer()->getBoundingBox();
  const Ogre::Vector3 size = box.isNull() ? Ogre::Vector3::ZERO : box.getSize();
  EXPECT_EQ(light->GetBoundingBoxSize(false), size);
  // With children: the children's box.
  SEntity* child = s_->CreateSphere(s_->GetGroupName(), "ball", 1, 8, 8);
  child->AttachToParent(light);
  EXPECT_TRUE(near3(light->GetBoundingBoxSize(true), light->GetSonsBoundingBox()));
  EXPECT_TRUE(near3(light->GetWorldBoundingBoxSize(true), light->GetSonsWorldBoundingBox()));
}
