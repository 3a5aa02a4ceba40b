/*
 * Places and colours the two directional lights of the sky. Update reads the environment's clock
 * and place, asks the derived light for the vector toward its body, turns the scene node to match
 * and picks a colour from a gradient by the body's height. SSun and SMoon differ in their
 * astronomy call, their base colour and whether they cast shadows at first. The lights also share
 * the scene manager's ambient light, which is put back to the scene's own value when a light is
 * disabled or destroyed.
 */
#include "plugins/qv7engine/environment/qv7_sky_light.h"

#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/environment/qv7_astronomy.h"
#include "plugins/qv7engine/environment/qv7_environment.h"

namespace QV7 {

// With bounds, the start and end colours act as frames at 0 and 1; without them, the outermost
// frames extend to the ends.
SColourGradient::SColourGradient(const bool& bounds) : bounds_(bounds) {}

SColourGradient::SColourGradient(const Ogre::ColourValue& start, const Ogre::ColourValue& end)
    : bounds_(true), start_(start), end_(end)
{
}

void SColourGradient::AddColourFrame(const float& position, const Ogre::ColourValue& colour)
{
  // A second colour at the same position replaces the first.
  frames_[position] = colour;
}

Ogre::ColourValue SColourGradient::Interpolate(const ColourFrame& a, const ColourFrame& b, const float& t)
{
  // Needs a to lie strictly before b, or this divides by zero; GetColour picks its pairs that way.
  // Halfway between frames at 0.1 and 0.5, t is 0.3 and f is 0.5.
  const float f = (t - a.first) / (b.first - a.first);
  const Ogre::ColourValue& x = a.second;
  const Ogre::ColourValue& y = b.second;
  return Ogre::ColourValue((1 - f) * x.r + f * y.r, (1 - f) * x.g + f * y.g, (1 - f) * x.b + f * y.b,
                           (1 - f) * x.a + f * y.a);
}

Ogre::ColourValue SColourGradient::GetColour(const float& position) const
{
  // Positions outside 0 to 1 take the colour at the nearer end.
  const float t = std::clamp(position, 0.0f, 1.0f);
  const ColourFrame first{0.0f, start_}, last{1.0f, end_};
  if (frames_.empty()) return bounds_ ? Interpolate(first, last, t) : Ogre::ColourValue(0, 0, 0, 1);
  const auto exact = frames_.find(t);
  // An exact hit returns here, so from now on t lies strictly between its neighbours.
  if (exact != frames_.end()) return exact->second;
  const auto upper = frames_.upper_bound(t);
  // Before the first frame. With a single frame at 0.5 and t at 0.25, bounds give the midpoint of
  // the start colour and that frame, while no bounds give the frame's colour itself.
  if (upper == frames_.begin()) return bounds_ ? Interpolate(first, *upper, t) : upper->second;
  const auto lower = std::prev(upper);
  if (upper == frames_.end()) return bounds_ ? Interpolate(*lower, last, t) : lower->second;
  return Interpolate(*lower, *upper, t);
}

SSkyLight::SSkyLight(SEnvironment* environment, const std::string& name, const Ogre::ColourValue& colour)
    : SData(name), environment_(environment),
      sceneManager_(environment->GetScene()->GetOgreScenePointer())
{
  node_ = sceneManager_->getRootSceneNode()->createChildSceneNode(name + "/Node", Ogre::Vector3::ZERO,
                                                                  Ogre::Quaternion::IDENTITY);
  light_ = sceneManager_->createLight(name + "/Light");
  light_->setType(Ogre::Light::LT_DIRECTIONAL);
  // Constant 1 with linear and quadratic 0 means no falloff with distance.
  light_->setAttenuation(100000, 1, 0, 0);
  UpdateShadowFarDistance(sceneManager_->getShadowFarDistance());
  UpdateShadowFarClipDistance(sceneManager_->getShadowDirectionalLightExtrusionDistance());
  node_->attachObject(light_);
  // Hidden until SetEnable(true); visibility is also the enabled state that GetEnable reports.
  light_->setVisible(false);
  SetLightColour(colour);
}

SSkyLight::~SSkyLight()
{
  // The light is detached first, so that the node and the light can be destroyed separately.
  node_->detachObject(light_);
  sceneManager_->getRootSceneNode()->removeAndDestroyChild(node_);
  sceneManager_->destroyLight(light_);
  sceneManager_->setAmbientLight(environment_->GetScene()->GetAmbientLight());
}

bool SSkyLight::GetEnable() const { return light_ && light_->getVisible(); }

void SSkyLight::SetEnable(const bool& on)
{
  if (!light_) return;
  light_->setVisible(on);
  // Update may have replaced the ambient light, so switching off restores the scene's own.
  if (!on) sceneManager_->setAmbientLight(environment_->GetScene()->GetAmbientLight());
}

Ogre::Vector3 SSkyLight::GetLightDirection() const
{
  if (!light_) return Ogre::Vector3::ZERO;
  // The node faces the way the light travels; the minus turns that into the direction toward the
  // light, the same sense SetLightDirection takes.
  return -(node_->_getDerivedOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z);
}

void SSkyLight::SetLightDirection(const Ogre::Vector3& towardLight)
{
  if (!light_) return;
  node_->setDirection(-towardLight, Ogre::Node::TS_PARENT, Ogre::Vector3::NEGATIVE_UNIT_Z);
}

Ogre::Vector3 SSkyLight::MakeDirection(const Ogre::Degree& azimuth, const Ogre::Degree& altitude)
{
  // North is -Z, east +X and up +Y. Azimuth 90 at altitude 0 gives about (1, 0, 0), and altitude
  // 90 gives about (0, 1, 0). The result has unit length, so its y is the sine of the altitude.
  const float az = azimuth.valueDegrees() * 0.017453292f;
  const float alt = altitude.valueDegrees() * 0.017453292f;
  return Ogre::Vector3(std::sin(az) * std::cos(alt), std::sin(alt), -std::cos(az) * std::cos(alt));
}

Ogre::ColourValue SSkyLight::GetLightColour(const float& t) const
{
  return t == 1.0f ? baseColour_ : gradient_.GetColour(t);
}

void SSkyLight::SetLightColour(const Ogre::ColourValue& colour)
{
  baseColour_ = colour;
  // The old frames have to go, or the previous colour would linger at any position not set again.
  gradient_.Clear();
  // Positions are sines of the altitude, so 0.5 stands for 30 degrees. A base grey of 0.8 gives
  // 0.6 there, 0.24 at 0.1 and black at the horizon.
  gradient_.AddColourFrame(1.0f, colour);
  gradient_.AddColourFrame(0.75f, colour * 0.9f);
  gradient_.AddColourFrame(0.55f, colour * 0.85f);
  gradient_.AddColourFrame(0.5f, colour * 0.75f);
  gradient_.AddColourFrame(0.1f, colour * 0.3f);
  gradient_.AddColourFrame(0.0f, Ogre::ColourValue(0, 0, 0, 1));
  // Makes the next Update run in full even if neither the time nor the place has changed.
  colourChanged_ = true;
}

bool SSkyLight::GetCastShadowEnable() const { return light_ && light_->getCastShadows(); }

void SSkyLight::SetCastShadowEnable(const bool& on)
{
  if (light_) light_->setCastShadows(on);
}

void SSkyLight::UpdateShadowFarDistance(const float& d)
{
  if (light_) light_->setShadowFarDistance(d);
}

void SSkyLight::UpdateShadowFarClipDistance(const float& d)
{
  if (!light_) return;
  // The near distance is fixed, so only the far one follows the caller.
  light_->setShadowNearClipDistance(0.1f);
  light_->setShadowFarClipDistance(d);
}

void SSkyLight::Update()
{
  const int token = SAstronomy::EnterHighPrecissionFloatingPointMode();
  SUniversalClock* clock = environment_->GetUniversalClock();
  // Without a clock the light stands as at noon on 2000-01-01.
  const double jday = clock ? clock->GetJulianDay() : SAstronomy::J2000;
  const float latitude = environment_->GetLatitude().valueDegrees();
  const float longitude = environment_->GetLongitude().valueDegrees();
  // Paused: nothing to recompute until the date, the place or a colour moves.
  if (!colourChanged_ && lastJulianDay_ != 0 && lastJulianDay_ == jday && lastLatitude_ != -91 &&
      lastLatitude_ == latitude && lastLongitude_ != -181 && lastLongitude_ == longitude) {
    // Each way out has to hand the token back.
    SAstronomy::RestoreFloatingPointMode(token);
    return;
  }
  // Virtual, so the derived light supplies the vector; for the moon it also refreshes the phase.
  const Ogre::Vector3 direction = ComputeDirectionImpl(jday);
  SetLightDirection(direction);
  colourChanged_ = false;
  lastLatitude_ = latitude;
  lastLongitude_ = longitude;
  lastJulianDay_ = jday;
  SAstronomy::RestoreFloatingPointMode(token);
  // Below the horizon y is negative and becomes 0, which yields black, so a light that has set
  // stays visible but adds nothing.
  const float t = std::max(direction.y, 0.0f);
  if (!light_) return;
  const Ogre::ColourValue colour = gradient_.GetColour(t);
  light_->setDiffuseColour(colour);
  light_->setSpecularColour(colour);
  // A light that casts no shadows leaves the ambient light alone; the moon starts out that way.
  if (!light_->getCastShadows()) return;
  // From the scene's own ambient each time, so that nothing builds up.
  const Ogre::ColourValue ambient = environment_->GetScene()->GetAmbientLight();
  const Ogre::ColourValue candidate = colour * ambient;
  if ((candidate.r + candidate.g + candidate.b) * 0.33333334f >= (ambient.r + ambient.g + ambient.b) * 0.33333334f)
    sceneManager_->setAmbientLight(candidate);
}

SSun::SSun(SEnvironment* environment, const std::string& name)
    : SSkyLight(environment, name, Ogre::ColourValue(0.8f, 0.8f, 0.8f, 1))
{
  SetCastShadowEnable(true);
}

Ogre::Vector3 SSun::GetSunDirection(const double& julianDay) const
{
  Ogre::Degree azimuth, altitude;
  SAstronomy::GetHorizontalSunPosition(julianDay, GetEnvironment()->GetLongitude(), GetEnvironment()->GetLatitude(),
                                       azimuth, altitude);
  // The result is the vector toward the sun, not the way its light travels.
  return MakeDirection(azimuth, altitude);
}

SMoon::SMoon(SEnvironment* environment, const std::string& name)
    : SSkyLight(environment, name, Ogre::ColourValue(0.155f, 0.155f, 0.155f, 1))
{
  SetCastShadowEnable(false);
}

Ogre::Vector3 SMoon::GetMoonDirection(const double& julianDay) const
{
  Ogre::Degree azimuth, altitude;
  SAstronomy::GetHorizontalMoonPosition(julianDay, GetEnvironment()->GetLongitude(),
                                        GetEnvironment()->GetLatitude(), azimuth, altitude);
  return MakeDirection(azimuth, altitude);
}

Ogre::Vector3 SMoon::ComputeDirectionImpl(const double& julianDay)
{
  // The phase is refreshed only here, so it keeps its last value whenever Update returns early.
  SAstronomy::GetMoonPhase(julianDay, phase_);
  return GetMoonDirection(julianDay);
}

}  // namespace QV7
