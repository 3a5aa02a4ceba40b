// A scene's environment: the universal clock, the observer's place, the
// wind and the humidity, the sun and the moon lights, and the sky and the
// water, which derive from SEnvironmentComponent. As a frame listener it
// advances the clock and updates the four parts once per rendered frame.
#pragma once
#include <OgreFrameListener.h>
#include <OgreMath.h>
#include <OgreRenderTargetListener.h>
#include <OgreVector.h>

#include <map>
#include <set>
#include <string>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/environment/qv7_astronomy.h"
#include "plugins/qv7engine/environment/qv7_sky_light.h"

namespace Ogre {
class Camera;
class RenderTarget;
class Viewport;
}  // namespace Ogre

namespace QV7 {

class SScene;
class SSky;
class SWater;
class SViewPort;
class SEnvironment;

// Keeps a part's enable flag and its own registered viewports, and turns
// them into the few operations a part implements. A concrete part's
// destructor calls Cleanup first.
class SEnvironmentComponent : public SData {
 public:
  // The environment is kept as a plain pointer and is not owned.
  SEnvironmentComponent(SEnvironment* environment, const std::string& name);
  ~SEnvironmentComponent() override;

  SEnvironment* GetEnvironment() const { return environment_; }
  bool GetEnable() const { return enable_; }
  void SetEnable(const bool& on);
  void RegisterViewport(SViewPort* viewport);
  void UnregisterViewport(SViewPort* viewport);
  // Returns a copy, so a caller may unregister viewports while looping over the result.
  std::set<SViewPort*> GetRegisteredViewports() const { return viewports_; }
  void UnregisterCamera(Ogre::Camera* camera) { UnregisterCameraImpl(camera); }
  // Unregisters every viewport through the part's own Impl, so it has to run while the derived
  // object is still whole.
  void Cleanup();

  virtual void Update(const float& timeSinceLastFrame) = 0;
  // Optional for a part: the default does nothing, as does UnregisterCameraImpl.
  virtual void UpdateCamera(SViewPort*) {}

 protected:
  // Called after the flag has changed, and only when it differs from before.
  virtual void SetEnableImpl(const bool& on) = 0;
  virtual void RegisterViewportImpl(SViewPort* viewport) = 0;
  virtual void UnregisterViewportImpl(SViewPort* viewport) = 0;
  virtual void UnregisterCameraImpl(Ogre::Camera*) {}

 private:
  SEnvironment* environment_;
  // Tells the base destructor that Cleanup has run; otherwise it logs a critical message.
  bool cleanedUp_ = false;
  bool enable_ = false;
  std::set<SViewPort*> viewports_;
};

// Owns the clock and the four parts and deletes them, but only refers to the scene, which has to
// outlive it because the lights' destructors still read the scene's ambient light.
class SEnvironment : public SData, public Ogre::FrameListener, public Ogre::RenderTargetListener {
 public:
  SEnvironment(SScene* scene, const std::string& name);
  ~SEnvironment() override;

  SScene* GetScene() const { return scene_; }
  SUniversalClock* GetUniversalClock() const { return clock_; }
  SWater* GetWater() const { return water_; }
  SSky* GetSky() const { return sky_; }
  SSkyLight* GetSun() const { return sun_; }
  SSkyLight* GetMoon() const { return moon_; }

  bool GetEnable() const { return enable_; }
  void SetEnable(const bool& on);
  bool GetWaterEnable() const { return waterEnable_; }
  void SetWaterEnable(const bool& on);
  bool GetSkyEnable() const { return skyEnable_; }
  void SetSkyEnable(const bool& on);
  float GetWindSpeed() const { return windSpeed_; }
  void SetWindSpeed(const float& speed) { windSpeed_ = speed; }
  Ogre::Vector2 GetWindDirection() const { return windDirection_; }
  void SetWindDirection(const Ogre::Vector2& direction);
  float GetHumidity() const { return humidity_; }
  void SetHumidity(const float& humidity);
  // Simulated seconds per real second: 1 is real time, 60 makes a minute pass each second, and 0
  // holds the clock still.
  float GetTimeSpeedFactor() const { return clock_ ? clock_->GetTimeScale() : 0.0f; }
  void SetTimeSpeedFactor(const float& factor);
  bool GetPaused() const { return paused_; }
  // Stops the clock without touching the time factor, so resuming goes on at the same speed.
  void SetPaused(const bool& paused) { paused_ = paused; }
  SDateTime GetDateTime() const;
  void SetDateTime(const SDateTime& date);
  Ogre::Degree GetLatitude() const { return Ogre::Degree(latitude_); }
  // Degrees, stored without a range check. The lights compare the place on each update and move
  // once it differs.
  void SetLatitude(const Ogre::Degree& latitude) { latitude_ = latitude.valueDegrees(); }
  Ogre::Degree GetLongitude() const { return Ogre::Degree(longitude_); }
  void SetLongitude(const Ogre::Degree& longitude) { longitude_ = longitude.valueDegrees(); }

  void RegisterViewport(SViewPort* viewport);
  void UnregisterViewport(SViewPort* viewport);
  void UnregisterAllViewports();
  std::set<SViewPort*> GetRegisteredViewports() const { return viewports_; }
  bool IsRegisteredViewport(SViewPort* viewport) const { return viewports_.count(viewport) != 0; }
  bool IsRegisteredViewport(const Ogre::Viewport* viewport) const;
  // How many registered viewports a render target shows (0: not listened to).
  int GetRenderTargetCount(Ogre::RenderTarget* target) const;
  void UpdateCamera(SViewPort* viewport);
  void UnregisterCamera(Ogre::Camera* camera);

  // Moves the environment's listener to the end of the target's list, so that it is called after
  // the one a part has just added.
  void _NotifyEnvironmentComponentRegisterRenderTarget(Ogre::Viewport* viewport);
  // Detaches the listener for a while; the target's entry and count remain.
  void _NotifyEnvironmentComponentUnRegisterRenderTarget(Ogre::Viewport* viewport);

  bool frameStarted(const Ogre::FrameEvent& event) override;

 private:
  std::set<SViewPort*> viewports_;
  // Registered viewports per render target. An entry exists only while its count is at least 1.
  std::map<Ogre::RenderTarget*, int> targets_;
  SScene* scene_;
  SWater* water_ = nullptr;
  SSky* sky_ = nullptr;
  SSkyLight* sun_ = nullptr;
  SSkyLight* moon_ = nullptr;
  bool paused_ = false;
  bool enable_ = false;
  // This and waterEnable_ hold what the caller asked for, which differs from the part's own flag
  // while the environment is disabled.
  bool skyEnable_ = false;
  bool waterEnable_ = false;
  // Created first and deleted last, as the lights read it on each update.
  SUniversalClock* clock_ = nullptr;
  // Degrees, like longitude_; the start values put the observer at 45 north on the prime meridian.
  float latitude_ = 45;
  float longitude_ = 0;
  float windSpeed_ = 1;
  // Unit length, unless a zero vector was set.
  Ogre::Vector2 windDirection_{1, 0};
  // Percent, held between 0 and 100 by SetHumidity.
  float humidity_ = 25;
};

}  // namespace QV7
