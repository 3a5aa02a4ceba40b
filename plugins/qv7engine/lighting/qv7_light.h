// QV7::SLight, a node of type 3 that owns one renderer light: colours as
// engine colour integers, an attenuation made from a range alone, a power
// scale of at least 0.01, shadow distances that follow the scene unless the
// light has its own, and the light shaft it keeps while volumetric and
// visible. OGRE 1.12 has no area light: a rectangle light (type 3) is kept
// here and drawn as a spot light of its cone. VM thread only.
#pragma once
#include <OgreColourValue.h>
#include <OgreLight.h>

#include <cstdint>
#include <string>
#include <utility>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SLightShaft;

class SLight : public SNode {
 public:
  enum LightType { SL_POINT = 0, SL_DIRECTIONAL = 1, SL_SPOT = 2, SL_RECTANGLE = 3 };

  // A point light of range 1000 with the scene's shadow distances; the
  // renderer refuses a light name it holds.
  SLight(SScene* scene, const std::string& name);
  ~SLight() override;

  Ogre::Light* GetOgreLightPointer() const { return light_; }

  // A type outside 0 to 3 throws the invalid-parameters exception and
  // changes nothing. The automatic attenuation of the kept range follows.
  void SetType(int type);
  int GetType() const;
  void SetDiffuseColour(const Ogre::ColourValue& colour);
  void SetDiffuseColour(int colour);
  int GetDiffuseColour() const;
  void SetSpecularColour(const Ogre::ColourValue& colour);
  void SetSpecularColour(int colour);
  int GetSpecularColour() const;
  void SetPowerScale(float factor);
  float GetPowerScale() const { return light_->getPowerScale(); }

  // From the range alone: (r, 1, 0.45 / r, 7.5 / r²), r at least 0.01.
  void SetAttenuation(float range);
  // The range is kept at least 0.01; a directional light takes only the
  // constant factor, with range 100000.
  void SetAttenuation(float range, float constant, float linear, float quadratic);
  // Range, constant, linear, quadratic.
  Ogre::Vector4 GetAttenuation() const;
  float GetRange() const { return range_; }

  // The light's own distance; 0 follows the scene again from its next push.
  void SetShadowFarDistance(float distance);
  // The scene's push, for lights without a distance of their own.
  void UpdateShadowFarDistance(float distance);
  void UpdateShadowFarClipDistance(float distance);
  float GetShadowFarDistance() const { return light_->getShadowFarDistance(); }

  void SetSpotlightInnerAngle(float radians);
  float GetSpotlightInnerAngle() const { return light_->getSpotlightInnerAngle().valueRadians(); }
  void SetSpotlightOuterAngle(float radians);
  float GetSpotlightOuterAngle() const { return light_->getSpotlightOuterAngle().valueRadians(); }
  void SetSpotlightFalloff(float falloff) { light_->setSpotlightFalloff(falloff); }
  float GetSpotlightFalloff() const { return light_->getSpotlightFalloff(); }
  void SetSourceSize(float width, float height);
  std::pair<float, float> GetSourceSize() const { return sourceSize_; }

  // Both re-make the scene's shadows (type 0, then the type it had).
  using SNode::SetVisible;
  void SetVisible(bool visible);
  bool GetVisible() const { return light_->getVisible(); }
  void SetCastShadows(bool on) override;
  bool GetCastShadows() const override { return light_->getCastShadows(); }
  void SetVolumetric(bool on);
  bool GetVolumetric() const { return volumetric_; }
  SLightShaft* GetLightShaft() const { return shaft_; }

  void SetRenderingDistance(float distance) override { light_->setRenderingDistance(distance); }
  float GetRenderingDistance() const override { return light_->getRenderingDistance(); }
  Ogre::Vector3 GetBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetBoundingBoxCenter(bool) override;
  Ogre::Vector3 GetWorldBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetWorldBoundingBoxCenter(bool) override;

  // The shaft made, re-made (rebuild) or set again from the light's
  // values; deleted while hidden or not volumetric.
  void UpdateVolumetric(bool rebuild);

 private:
  void remakeShadows();
  void makeShaft();
  void configureShaft();
  float shaftFieldOfView() const;
  float shaftFarDistance() const;

  Ogre::Light* light_ = nullptr;
  float ownShadowFarDistance_ = 0;
  SLightShaft* shaft_ = nullptr;
  bool volumetric_ = false;
  float range_ = 1000;
  // Whether the spot light stands for a rectangle light.
  bool rectangle_ = false;
  std::pair<float, float> sourceSize_{0, 0};
};

}  // namespace QV7
