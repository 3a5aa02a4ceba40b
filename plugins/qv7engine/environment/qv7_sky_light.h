// The sun and the moon: directional lights that point themselves from the
// environment's clock and place every frame and colour themselves from a
// gradient indexed by their height above the horizon; a light that casts
// shadows also brightens the renderer's ambient light.
#pragma once
#include <OgreColourValue.h>
#include <OgreMath.h>
#include <OgreVector.h>

#include <map>
#include <string>

#include "plugins/qv7engine/core/qv7_data.h"

namespace Ogre {
class Light;
class SceneManager;
class SceneNode;
}  // namespace Ogre

namespace QV7 {

class SEnvironment;

// Colour by position in 0..1; with the bounds flag the start colour stands
// at 0 and the end colour at 1 wherever the table has no frame.
class SColourGradient {
 public:
  using ColourFrame = std::pair<float, Ogre::ColourValue>;

  explicit SColourGradient(const bool& bounds);
  SColourGradient(const Ogre::ColourValue& start, const Ogre::ColourValue& end);

  void AddColourFrame(const float& position, const Ogre::ColourValue& colour);
  void Clear() { frames_.clear(); }
  static Ogre::ColourValue Interpolate(const ColourFrame& a, const ColourFrame& b, const float& t);
  Ogre::ColourValue GetColour(const float& t) const;

 private:
  bool bounds_;
  std::map<float, Ogre::ColourValue> frames_;
  Ogre::ColourValue start_{0, 0, 0, 1};
  Ogre::ColourValue end_{1, 1, 1, 1};
};

class SSkyLight : public SData {
 public:
  SSkyLight(SEnvironment* environment, const std::string& name, const Ogre::ColourValue& colour);
  ~SSkyLight() override;

  SEnvironment* GetEnvironment() const { return environment_; }
  Ogre::Light* GetOgreLight() const { return light_; }
  bool GetEnable() const;
  void SetEnable(const bool& on);
  // Unit vector from the scene toward the light.
  Ogre::Vector3 GetLightDirection() const;
  void SetLightDirection(const Ogre::Vector3& towardLight);
  // +X east, +Y up, +Z south.
  static Ogre::Vector3 MakeDirection(const Ogre::Degree& azimuth, const Ogre::Degree& altitude);
  Ogre::ColourValue GetLightColour(const float& t) const;
  void SetLightColour(const Ogre::ColourValue& colour);
  // The colour set last, before the gradient tints it.
  Ogre::ColourValue GetBaseColour() const { return baseColour_; }
  bool GetCastShadowEnable() const;
  void SetCastShadowEnable(const bool& on);
  void UpdateShadowFarDistance(const float& d);
  void UpdateShadowFarClipDistance(const float& d);
  void Update();

 protected:
  virtual Ogre::Vector3 ComputeDirectionImpl(const double& julianDay) = 0;

 private:
  SEnvironment* environment_;
  Ogre::SceneManager* sceneManager_;
  Ogre::Light* light_ = nullptr;
  Ogre::SceneNode* node_ = nullptr;
  double lastJulianDay_ = 0;
  float lastLatitude_ = -91;
  float lastLongitude_ = -181;
  Ogre::ColourValue baseColour_{1, 1, 1, 1};
  SColourGradient gradient_{true};
  bool colourChanged_ = false;
};

class SSun : public SSkyLight {
 public:
  SSun(SEnvironment* environment, const std::string& name);
  Ogre::Vector3 GetSunDirection(const double& julianDay) const;

 protected:
  Ogre::Vector3 ComputeDirectionImpl(const double& julianDay) override { return GetSunDirection(julianDay); }
};

class SMoon : public SSkyLight {
 public:
  SMoon(SEnvironment* environment, const std::string& name);
  Ogre::Vector3 GetMoonDirection(const double& julianDay) const;
  float GetPhase() const { return phase_; }
  std::string GetTextureName() const { return textureName_; }
  // Stored only: the sky applies it.
  void SetTextureName(const std::string& name) { textureName_ = name; }

 protected:
  Ogre::Vector3 ComputeDirectionImpl(const double& julianDay) override;

 private:
  float phase_ = 0;
  std::string textureName_ = "SkyX_Moon.png";
};

}  // namespace QV7
