// Light nodes on the engine root under Xvfb: the values of a new light, the
// attenuation, power and type rules, the shadow distances the scene pushes,
// the shaft the light keeps (read from the recording stand-in) and the
// shadows re-made when a light is shown, hidden or stops casting.
#include <OgreSceneManager.h>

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

using namespace QV7;

namespace {

// One recorded shaft call: "SetColor" and its numbers.
struct ShaftCall {
  std::string operation;
  std::vector<double> values;
};

// The shaft calls of one light since the last clear, in order.
std::vector<ShaftCall> shaftCalls(const std::string& light)
{
  std::vector<ShaftCall> calls;
  for (const std::string& line : QV7sceneCalls()) {
    if (line.rfind("LightShaft::", 0) != 0) continue;
    std::istringstream in(line.substr(12));
    ShaftCall call;
    std::string name;
    in >> call.operation >> name;
    if (name != light) continue;
    for (double v; in >> v;) call.values.push_back(v);
    calls.push_back(call);
  }
  QV7sceneCalls().clear();
  return calls;
}

::testing::AssertionResult sameCalls(const std::vector<ShaftCall>& got, const std::vector<ShaftCall>& want)
{
  bool same = got.size() == want.size();
  for (size_t i = 0; same && i < got.size(); i++) {
    same = got[i].operation == want[i].operation && got[i].values.size() == want[i].values.size();
    for (size_t j = 0; same && j < want[i].values.size(); j++)
      same = std::fabs(got[i].values[j] - want[i].values[j]) <= 1e-5 * std::max(1.0, std::fabs(want[i].values[j]));
  }
  if (same) return ::testing::AssertionSuccess();
  std::ostringstream text;
  for (const auto* list : {&got, &want}) {
    text << (list == &got ? "got:" : "\nwant:");
    for (const ShaftCall& c : *list) {
      text << " " << c.operation;
      for (double v : c.values) text << " " << v;
      text << ";";
    }
  }
  return ::testing::AssertionFailure() << text.str();
}

// The configuration a shaft gets from a light of diffuse colour c, power
// p, range r, field of view fov and far distance far.
std::vector<ShaftCall> configured(const Ogre::ColourValue& c, double p, double r, double fov, double far)
{
  return {{"SetColor", {c.r * p, c.g * p, c.b * p, c.a * p}},
          {"SetLightFov", {fov}},
          {"SetLightClipping", {far * 0.01, far}},
          {"SetAttenuation", {r, 0.1, 4.5 / r, 7.5 / (r * r)}}};
}
std::vector<ShaftCall> made(double far, double fov)
{
  return {{"SLightShaft", {0.0001, far * 0.01, far, fov}}};
}
std::vector<ShaftCall> operator+(std::vector<ShaftCall> a, const std::vector<ShaftCall>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<ShaftCall> kGone = {{"~SLightShaft", {}}};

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
  shaftCalls("beam");
  light->SetVolumetric(true);
  EXPECT_EQ(light->GetLightShaft(), nullptr) << "hidden";
  EXPECT_TRUE(shaftCalls("beam").empty());

  const Ogre::ColourValue white = Ogre::ColourValue::White;
  light->SetVisible(true);
  ASSERT_NE(light->GetLightShaft(), nullptr);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), made(1000, kPointFov) + configured(white, 1, 1000, kPointFov, 1000)));

  const Ogre::ColourValue red(1, 0, 0, 1);
  light->SetDiffuseColour(red);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), configured(red, 1, 1000, kPointFov, 1000)));
  light->SetPowerScale(2);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), configured(red, 2, 1000, kPointFov, 1000)));
  light->SetAttenuation(50);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), configured(red, 2, 50, kPointFov, 50)));
  // Four values change no shaft.
  light->SetAttenuation(80, 1, 0, 0);
  EXPECT_TRUE(shaftCalls("beam").empty());

  // A spot: a new shaft of its cone reaching ten ranges, after the
  // automatic attenuation has set the old one once more.
  light->SetType(SLight::SL_SPOT);
  const double cone = light->GetSpotlightOuterAngle();
  const std::vector<ShaftCall> spot = configured(red, 2, 80, cone, 800);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), spot + kGone + made(800, cone) + spot));
  light->SetSpotlightOuterAngle(0.5f);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), configured(red, 2, 80, 0.5, 800)));
  light->SetSourceSize(1, 2);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), configured(red, 2, 80, 0.5, 800)));
  light->SetType(SLight::SL_RECTANGLE);
  const std::vector<ShaftCall> rectangle = configured(red, 2, 80, 0.5, 800);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), rectangle + kGone + made(800, 0.5) + rectangle));
  light->SetType(SLight::SL_DIRECTIONAL);
  const std::vector<ShaftCall> sun = configured(red, 2, 80, kDirectionalFov, 100000);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), sun + kGone + made(100000, kDirectionalFov) + sun));

  // Hiding, clearing the flag and deleting the light end it.
  light->SetVisible(false);
  EXPECT_EQ(light->GetLightShaft(), nullptr);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), kGone));
  light->SetVisible(true);
  shaftCalls("beam");
  light->SetVolumetric(false);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), kGone));
  light->SetVolumetric(true);
  shaftCalls("beam");
  s_->DeleteNode(light);
  EXPECT_TRUE(sameCalls(shaftCalls("beam"), kGone));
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
