/*
 * Builds, drives and tears down a scene's environment: a simulated clock, the sun and moon lights,
 * the sky and the water. Each frame the clock moves first, then the lights are placed from its
 * time, then the water and the sky update. Viewports enter through SEnvironment, which passes them
 * on to the sky and the water and listens once to each render target, counted by the viewports on
 * it. The component base class keeps each part's own flag and viewport set and calls the part's
 * Impl methods only on a real change.
 */
#include "plugins/qv7engine/environment/qv7_environment.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreRenderTarget.h>
#include <OgreRoot.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/water/qv7_water.h"

namespace QV7 {

namespace {

// Leads the names of the four parts; the lights append "/Node" and "/Light" to theirs, so two
// environments in one scene need different names.
const char* const kPrefix = "QV7/Internal/Environment/";

// The stereo manager that holds a viewport, if any.
StereoManager* stereoHolding(SViewPort* viewport)
{
  // A viewport without a window, or a window without a stereo manager, counts as not held and
  // gives null.
  SWindow* window = viewport->GetParentWindow();
  StereoManager* stereo = window ? window->GetStereoManager() : nullptr;
  return stereo && stereo->IsViewportRegistered(viewport->GetOgreViewPortPointer()) ? stereo : nullptr;
}

}  // namespace

SEnvironmentComponent::SEnvironmentComponent(SEnvironment* environment, const std::string& name)
    : SData(name), environment_(environment)
{
}

// Viewports are only dropped from the set here, not unregistered: the derived part is already
// destroyed, so its UnregisterViewportImpl can no longer be called.
SEnvironmentComponent::~SEnvironmentComponent()
{
  if (!cleanedUp_) {
    // A throw from a destructor would end the process: report and forget.
    if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr())
      log->logMessage("SEnvironmentComponent::~SEnvironmentComponent: Did you call \"Cleanup\" function in the "
                      "SEnvironmentComponent inherited class destructor?",
                      Ogre::LML_CRITICAL);
    viewports_.clear();
    cleanedUp_ = true;
  }
  environment_ = nullptr;
}

// Setting the current value again does nothing, so SetEnableImpl sees only real changes and may
// rely on GetEnable returning the new value.
void SEnvironmentComponent::SetEnable(const bool& on)
{
  if (on == enable_) return;
  enable_ = on;
  SetEnableImpl(on);
}

void SEnvironmentComponent::RegisterViewport(SViewPort* viewport)
{
  if (viewports_.count(viewport))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "The viewport already exist in the list of associated viewports!",
                "SEnvironmentComponent::RegisterViewport");
  // The set is filled before the part is told, so the part already finds the viewport among its
  // registered ones.
  viewports_.insert(viewport);
  RegisterViewportImpl(viewport);
}

void SEnvironmentComponent::UnregisterViewport(SViewPort* viewport)
{
  if (!viewports_.count(viewport))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "Cannot find the viewport in the list of associated viewports!",
                "SEnvironmentComponent::UnregisterViewport");
  // Mirrors registration: the part lets go while the viewport is still in the set.
  UnregisterViewportImpl(viewport);
  viewports_.erase(viewport);
}

void SEnvironmentComponent::Cleanup()
{
  // UnregisterViewport erases from viewports_, which would invalidate a loop over the set itself.
  const std::set<SViewPort*> copy = viewports_;
  for (SViewPort* viewport : copy) UnregisterViewport(viewport);
  cleanedUp_ = true;
}

// scene_ has to be set before the body runs, because the light constructors fetch the scene
// manager through GetScene.
SEnvironment::SEnvironment(SScene* scene, const std::string& name) : SData(name), scene_(scene)
{
  try {
    clock_ = new SUniversalClock();
    clock_->SetGregorianDateTime(2000, 1, 1, 12, 0, 0.0);
    const std::string base = kPrefix + name;
    sun_ = new SSun(this, base + "/Sun");
    moon_ = new SMoon(this, base + "/Moon");
    Ogre::SceneManager* manager = scene->GetOgreScenePointer();
    for (SSkyLight* light : {sun_, moon_}) {
      light->UpdateShadowFarDistance(manager->getShadowFarDistance());
      light->UpdateShadowFarClipDistance(manager->getShadowDirectionalLightExtrusionDistance());
    }
    // The sky's model reads both lights: they exist by now.
    sky_ = new SSky(this, base + "/Sky");
    water_ = new SWater(this, base + "/Water");
  } catch (...) {
    // A constructor that throws never reaches its destructor, so what was built is released here.
    // The pointers start as null, which makes deleting the parts not yet created harmless.
    delete water_;
    delete sky_;
    delete moon_;
    delete sun_;
    delete clock_;
    throw;
  }
  // Comes last, so that no frame reaches a half-built environment: frameStarted uses all four
  // parts without checking them.
  Ogre::Root::getSingleton().addFrameListener(this);
  SetTimeSpeedFactor(1);
}

SEnvironment::~SEnvironment()
{
  // Root may already be gone at shutdown, hence the pointer form of the singleton.
  if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) root->removeFrameListener(this);
  // Has to precede the deletes, since unregistering a viewport calls into the water and the sky.
  UnregisterAllViewports();
  delete water_;
  delete sky_;
  delete moon_;
  delete sun_;
  delete clock_;
}

// The sky and the water follow their stored wishes, while the sun and the moon have none and
// simply follow the environment.
void SEnvironment::SetEnable(const bool& on)
{
  enable_ = on;
  if (on) {
    water_->SetEnable(waterEnable_);
    sky_->SetEnable(skyEnable_);
    sun_->SetEnable(true);
    moon_->SetEnable(true);
  } else {
    // The wishes stay, so that the next enabling restores them.
    water_->SetEnable(false);
    sky_->SetEnable(false);
    sun_->SetEnable(false);
    moon_->SetEnable(false);
  }
}

void SEnvironment::SetWaterEnable(const bool& on)
{
  // Recorded even while the environment is off, and applied by the next SetEnable(true).
  waterEnable_ = on;
  if (enable_) water_->SetEnable(on);
}

void SEnvironment::SetSkyEnable(const bool& on)
{
  skyEnable_ = on;
  if (enable_) sky_->SetEnable(on);
}

void SEnvironment::SetWindDirection(const Ogre::Vector2& direction)
{
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  // A zero vector has no direction and would divide by zero, so it is stored as it is. Otherwise
  // the length becomes 1: (3, 4) turns into (0.6, 0.8).
  if (length > 0)
    windDirection_ = Ogre::Vector2(direction.x * (1.0f / length), direction.y * (1.0f / length));
  else
    windDirection_ = direction;
}

void SEnvironment::SetHumidity(const float& humidity)
{
  // Keeps the value within 0 to 100: -5 becomes 0 and 130 becomes 100.
  humidity_ = std::max(humidity, 0.0f);
  if (humidity > 100) humidity_ = 100;
}

void SEnvironment::SetTimeSpeedFactor(const float& factor)
{
  if (clock_) clock_->SetTimeScale(factor);
}

SDateTime SEnvironment::GetDateTime() const
{
  SDateTime date;
  if (!clock_) return date;
  double second = 0;
  clock_->GetGregorianDateTime(date.year, date.month, date.day, date.hour, date.minute, second);
  // Drops the fraction instead of rounding, so 59.9 gives 59 and never a second of 60.
  date.second = static_cast<int>(std::trunc(second));
  return date;
}

void SEnvironment::SetDateTime(const SDateTime& date)
{
  if (clock_)
    clock_->SetGregorianDateTime(date.year, date.month, date.day, date.hour, date.minute,
                                 static_cast<double>(date.second));
}

void SEnvironment::RegisterViewport(SViewPort* viewport)
{
  if (viewports_.count(viewport))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "The viewport already exist in the list of associated viewports!",
                "SEnvironment::RegisterViewport");
  viewports_.insert(viewport);
  sky_->RegisterViewport(viewport);
  water_->RegisterViewport(viewport);
  Ogre::RenderTarget* target = viewport->GetOgreViewPortPointer()->getTarget();
  const auto it = targets_.find(target);
  if (it != targets_.end()) {
    // A further viewport on a known target only raises the count; the listener is already there.
    ++it->second;
  } else {
    target->addListener(this);
    targets_[target] = 1;
  }
}

void SEnvironment::UnregisterViewport(SViewPort* viewport)
{
  // An unknown viewport is ignored here, whereas the component's own UnregisterViewport throws.
  if (!viewports_.count(viewport)) return;
  Ogre::RenderTarget* target = viewport->GetOgreViewPortPointer()->getTarget();
  const auto it = targets_.find(target);
  // With two viewports on one target the count goes from 2 to 1 and the listener stays; the second
  // removal takes it to 0 and detaches it.
  if (it != targets_.end() && --it->second <= 0) {
    target->removeListener(this);
    targets_.erase(it);
  }
  water_->UnregisterViewport(viewport);
  sky_->UnregisterViewport(viewport);
  viewports_.erase(viewport);
}

void SEnvironment::UnregisterAllViewports()
{
  // A copy again, because each call shrinks viewports_.
  const std::set<SViewPort*> copy = viewports_;
  for (SViewPort* viewport : copy) UnregisterViewport(viewport);
}

bool SEnvironment::IsRegisteredViewport(const Ogre::Viewport* viewport) const
{
  return std::any_of(viewports_.begin(), viewports_.end(),
                     [viewport](SViewPort* v) { return v->GetOgreViewPortPointer() == viewport; });
}

int SEnvironment::GetRenderTargetCount(Ogre::RenderTarget* target) const
{
  const auto it = targets_.find(target);
  return it == targets_.end() ? 0 : it->second;
}

void SEnvironment::UpdateCamera(SViewPort* viewport)
{
  if (water_ && water_->GetEnable()) {
    if (StereoManager* stereo = stereoHolding(viewport)) {
      // The water's camera update must run without the stereo manager's hold on the viewport,
      // which is taken back right afterwards. The sky's update below needs no such release.
      stereo->UnregisterViewport(viewport);
      water_->UpdateCamera(viewport);
      stereo->RegisterViewport(viewport);
    } else {
      water_->UpdateCamera(viewport);
    }
  }
  if (sky_) sky_->UpdateCamera(viewport);
}

void SEnvironment::UnregisterCamera(Ogre::Camera* camera)
{
  water_->UnregisterCamera(camera);
  sky_->UnregisterCamera(camera);
}

void SEnvironment::_NotifyEnvironmentComponentRegisterRenderTarget(Ogre::Viewport* viewport)
{
  Ogre::RenderTarget* target = viewport->getTarget();
  // While RegisterViewport is still adding the first viewport of a target, the target has no entry
  // yet; that method attaches the listener itself once both parts are done.
  if (!targets_.count(target)) return;
  // Behind the listener the part just added.
  target->removeListener(this);
  target->addListener(this);
}

void SEnvironment::_NotifyEnvironmentComponentUnRegisterRenderTarget(Ogre::Viewport* viewport)
{
  Ogre::RenderTarget* target = viewport->getTarget();
  // The count stays in targets_, so a later register notification can attach the listener again.
  if (targets_.count(target)) target->removeListener(this);
}

bool SEnvironment::frameStarted(const Ogre::FrameEvent& event)
{
  // A scale of exactly 0 leaves the clock's bookkeeping untouched.
  if (!paused_ && clock_ && clock_->GetTimeScale() != 0) {
    const int token = SAstronomy::EnterHighPrecissionFloatingPointMode();
    clock_->Update(event.timeSinceLastFrame);
    SAstronomy::RestoreFloatingPointMode(token);
  }
  // Runs while paused too, so a changed date, place or light colour still shows. The lights go
  // before the sky, whose model reads them.
  sun_->Update();
  moon_->Update();
  water_->Update(event.timeSinceLastFrame);
  sky_->Update(event.timeSinceLastFrame);
  // False would end Ogre's rendering loop.
  return true;
}

}  // namespace QV7
