// QV7::SLightShaft, the volumetric beam of a light. A recording stand-in
// until post effects are built: its making, each setting and its end are
// appended to the scene calls as "LightShaft::Operation values" lines.
#pragma once
#include <OgreColourValue.h>

#include <string>

namespace QV7 {

class SLight;

class SLightShaft {
 public:
  SLightShaft(SLight* light, float minimumStep, float nearDistance, float farDistance, float fieldOfView);
  ~SLightShaft();
  SLightShaft(const SLightShaft&) = delete;
  SLightShaft& operator=(const SLightShaft&) = delete;

  void SetColor(const Ogre::ColourValue& colour);
  void SetLightFov(float radians);
  void SetLightClipping(float nearDistance, float farDistance);
  void SetAttenuation(float range, float constant, float linear, float quadratic);

 private:
  std::string name_;
};

}  // namespace QV7
