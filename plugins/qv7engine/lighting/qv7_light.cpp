// Light nodes: the renderer light, its conventions and the shaft upkeep.
#include "plugins/qv7engine/lighting/qv7_light.h"

#include <OgreSceneManager.h>

#include <cmath>
#include <limits>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/posteffects/qv7_light_shaft.h"

namespace QV7 {

namespace {
// Lower bound of range and power scale. The tests are written as "greater than, else this", so a
// NaN also ends up as 0.01.
constexpr float kLeast = 0.01f;
// Field of view of the shafts of point and directional lights.
constexpr float kPointShaftFov = 2.7925267f;        // 160 degrees
constexpr float kDirectionalShaftFov = 2.0943952f;  // 120 degrees

Ogre::Vector3 boxSize(const Ogre::AxisAlignedBox& box)
{
  // Null and infinite boxes are marked by a state, not by their corners, so both are answered
  // before the corners are subtracted.
  if (box.isNull()) return Ogre::Vector3::ZERO;
  if (box.isInfinite()) return Ogre::Vector3(std::numeric_limits<float>::infinity());
  return box.getMaximum() - box.getMinimum();
}
Ogre::Vector3 boxCentre(const Ogre::AxisAlignedBox& box) { return (box.getMinimum() + box.getMaximum()) * 0.5f; }
}  // namespace

SLight::SLight(SScene* scene, const std::string& name) : SNode(scene, name, SO_LIGHT)
{
  Ogre::SceneManager* sm = scene->GetOgreScenePointer();
  light_ = sm->createLight(name);
  SetMovableObject(light_);
  // No distance of its own is set yet, so the scene's value is taken here.
  UpdateShadowFarDistance(sm->getShadowFarDistance());
  UpdateShadowFarClipDistance(sm->getShadowDirectionalLightExtrusionDistance());
  GetOgreSceneNodePointer()->attachObject(light_);
  // Gives the factors 1, 0.00045 and 0.0000075. The light is not volumetric yet, so no shaft is
  // made.
  SetAttenuation(1000);
}

SLight::~SLight()
{
  delete shaft_;
  shaft_ = nullptr;
  // The light leaves its scene node before the scene manager destroys it, so the node keeps no
  // pointer to a dead object.
  if (light_->isAttached()) light_->detachFromParent();
  GetParentScene()->GetOgreScenePointer()->destroyLight(light_);
  light_ = nullptr;
  // The base destructor runs after this one and must not find the destroyed light.
  SetMovableObject(nullptr);
}

int SLight::GetType() const
{
  // The flag counts only while the renderer light is a spot light; a type changed directly on the
  // renderer light is reported as it is. The other values pass through because the first three
  // LightType values equal the renderer's.
  if (rectangle_ && light_->getType() == Ogre::Light::LT_SPOTLIGHT) return SL_RECTANGLE;
  return light_->getType();
}

void SLight::SetType(int type)
{
  if (type < SL_POINT || type > SL_RECTANGLE)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "light type " + std::to_string(type) + " is not 0 to 3",
                "SLight::SetType");
  rectangle_ = type == SL_RECTANGLE;
  light_->setType(rectangle_ ? Ogre::Light::LT_SPOTLIGHT : static_cast<Ogre::Light::LightTypes>(type));
  // Must follow setType, since the factors depend on whether the light is directional. Factors set
  // by hand are replaced: with a kept range of 50 they become 1, 0.009 and 0.003.
  SetAttenuation(range_);
  UpdateVolumetric(true);
}

void SLight::SetDiffuseColour(const Ogre::ColourValue& colour)
{
  light_->setDiffuseColour(colour);
  UpdateVolumetric(false);
}
void SLight::SetDiffuseColour(int colour) { SetDiffuseColour(ConversionTools::KivoToOgreColorRGBA(colour)); }
int SLight::GetDiffuseColour() const { return ConversionTools::OgreToKivoColorRGBA(light_->getDiffuseColour()); }

void SLight::SetSpecularColour(const Ogre::ColourValue& colour) { light_->setSpecularColour(colour); }
void SLight::SetSpecularColour(int colour) { SetSpecularColour(ConversionTools::KivoToOgreColorRGBA(colour)); }
int SLight::GetSpecularColour() const { return ConversionTools::OgreToKivoColorRGBA(light_->getSpecularColour()); }

void SLight::SetPowerScale(float factor)
{
  // A factor of 0 or below becomes 0.01, so the light dims but is not switched off or inverted.
  light_->setPowerScale(factor > kLeast ? factor : kLeast);
  UpdateVolumetric(false);
}

// The range is bounded before the factors are made from it: a range of 0
// would give the renderer infinite factors, a negative one negative.
void SLight::SetAttenuation(float range)
{
  const float r = range > kLeast ? range : kLeast;
  SetAttenuation(r, 1, 0.45f / r, 7.5f / (r * r));
  UpdateVolumetric(false);
}

void SLight::SetAttenuation(float range, float constant, float linear, float quadratic)
{
  // The asked range is kept even for a directional light, which is drawn with 100000, so a later
  // SetType to point or spot works from the asked range again.
  range_ = range > kLeast ? range : kLeast;
  if (light_->getType() == Ogre::Light::LT_DIRECTIONAL)
    light_->setAttenuation(100000, constant, 0, 0);
  else
    light_->setAttenuation(range, constant, linear, quadratic);
}

Ogre::Vector4 SLight::GetAttenuation() const
{
  return Ogre::Vector4(light_->getAttenuationRange(), light_->getAttenuationConstant(),
                       light_->getAttenuationLinear(), light_->getAttenuationQuadric());
}

void SLight::SetShadowFarDistance(float distance)
{
  light_->setShadowFarDistance(distance);
  ownShadowFarDistance_ = distance;
}

void SLight::UpdateShadowFarDistance(float distance)
{
  // An own distance of 0 is the mark for following the scene; any other value makes the light
  // ignore the push.
  if (ownShadowFarDistance_ == 0) light_->setShadowFarDistance(distance);
}

void SLight::UpdateShadowFarClipDistance(float distance)
{
  light_->setShadowNearClipDistance(0.1f);
  light_->setShadowFarClipDistance(distance);
}

void SLight::SetSpotlightInnerAngle(float radians) { light_->setSpotlightInnerAngle(Ogre::Radian(radians)); }

void SLight::SetSpotlightOuterAngle(float radians)
{
  light_->setSpotlightOuterAngle(Ogre::Radian(radians));
  UpdateVolumetric(false);
}

void SLight::SetSourceSize(float width, float height)
{
  sourceSize_ = {width, height};
  UpdateVolumetric(false);
}

void SLight::remakeShadows()
{
  SScene* scene = GetParentScene();
  // The type has to be read before it is set to 0, or there would be nothing to go back to.
  const int32_t type = scene->GetShadowType();
  scene->SetShadowType(0);
  scene->SetShadowType(type);
}

void SLight::SetVisible(bool visible)
{
  light_->setVisible(visible);
  if (volumetric_) {
    if (visible) {
      // UpdateVolumetric reads the visibility from the renderer light, so setVisible has to come
      // before it.
      UpdateVolumetric(false);
    } else {
      delete shaft_;
      shaft_ = nullptr;
    }
  }
  remakeShadows();
}

void SLight::SetCastShadows(bool on)
{
  light_->setCastShadows(on);
  remakeShadows();
}

void SLight::SetVolumetric(bool on)
{
  volumetric_ = on;
  UpdateVolumetric(false);
}

Ogre::Vector3 SLight::GetBoundingBoxSize(bool includeChildren)
{
  if (includeChildren) return GetSonsBoundingBox();
  return boxSize(light_->getBoundingBox());
}
Ogre::Vector3 SLight::GetBoundingBoxCenter(bool) { return boxCentre(light_->getBoundingBox()); }
Ogre::Vector3 SLight::GetWorldBoundingBoxSize(bool includeChildren)
{
  if (includeChildren) return GetSonsWorldBoundingBox();
  return boxSize(light_->getWorldBoundingBox(true));
}
Ogre::Vector3 SLight::GetWorldBoundingBoxCenter(bool) { return boxCentre(light_->getWorldBoundingBox(true)); }

// ---- light shaft --------------------------------------------------------------------------

float SLight::shaftFieldOfView() const
{
  switch (GetType()) {
    case SL_POINT: return kPointShaftFov;
    case SL_SPOT:
    case SL_RECTANGLE: return GetSpotlightOuterAngle();
    default: return kDirectionalShaftFov;
  }
}

float SLight::shaftFarDistance() const
{
  // The far distance also gives the near one, a hundredth of it: a spot light of range 50 reaches
  // from 5 to 500, a point light of the same range from 0.5 to 50.
  switch (GetType()) {
    case SL_DIRECTIONAL: return 100000;
    case SL_SPOT:
    case SL_RECTANGLE: return range_ * 10;
    default: return range_;
  }
}

void SLight::makeShaft()
{
  const float far = shaftFarDistance();
  shaft_ = new SLightShaft(this, 0.0001f, far * 0.01f, far, shaftFieldOfView());
}

void SLight::configureShaft()
{
  const float far = shaftFarDistance();
  const float r = range_;
  // The power scale multiplies all four channels, alpha included: a red of 0.5 at power 2 is
  // passed as 1.
  shaft_->SetColor(light_->getDiffuseColour() * light_->getPowerScale());
  shaft_->SetLightFov(shaftFieldOfView());
  shaft_->SetLightClipping(far * 0.01f, far);
  // The shaft has its own falloff, with a constant of 0.1 and ten times the light's automatic
  // linear factor. range_ is at least 0.01, so the divisions stay finite.
  shaft_->SetAttenuation(r, 0.1f, 4.5f / r, 7.5f / (r * r));
}

void SLight::UpdateVolumetric(bool rebuild)
{
  // The one rule for the shaft's existence: both conditions must hold. Setters call this after
  // changing the light, and it makes, updates or deletes the shaft as needed; deleting a null
  // shaft does nothing.
  const bool wanted = volumetric_ && light_->getVisible();
  if (!wanted) {
    delete shaft_;
    shaft_ = nullptr;
    return;
  }
  if (rebuild || !shaft_) {
    // The old shaft ends before the new one starts, so a light has one shaft at most.
    // configureShaft then runs for new and kept shafts alike.
    delete shaft_;
    makeShaft();
  }
  configureShaft();
}

}  // namespace QV7
