/*
 * Drives the SkyX module from a scene's environment: wind, humidity, time speed, pause, sun and
 * moon become the module's options and are handed over before the module's own update. SSky
 * creates the module on enabling and deletes it on disabling, while the layered and volumetric
 * cloud components hold on to their settings in between. Both components reach the module through
 * SSky, so it must exist before they are switched on and must still exist while they are switched
 * off. Layered clouds push their options anew in an update; volumetric clouds compare the
 * environment with the values they saw last.
 */
#include "plugins/qv7engine/sky/qv7_sky.h"

#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRenderTarget.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <cmath>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/environment/qv7_outside_stereo.h"
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"

namespace QV7 {

namespace {

const Ogre::Vector3 kLightningColour(1.0f, 0.976f, 0.92f);

// Walks from the root to the capabilities and yields false at the first null link, so it can be
// asked before Ogre has a root or a render system.
bool rendererHas3DTextures()
{
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  Ogre::RenderSystem* system = root ? root->getRenderSystem() : nullptr;
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  return caps && caps->hasCapability(Ogre::RSC_TEXTURE_3D);
}

Ogre::Vector3 rgb(const Ogre::ColourValue& c) { return {c.r, c.g, c.b}; }

}  // namespace

// Returns the stored function by reference, so assigning to the result replaces it. SSky asks
// once, in its constructor, so a replacement has to be in place before the sky is built.
std::function<bool()>& SSkyCapabilities::Query()
{
  static std::function<bool()> query = rendererHas3DTextures;
  return query;
}

void SSkyCapabilities::Reset() { Query() = rendererHas3DTextures; }

// SSky keeps ownership of this controller: it hands the same one to each module it creates and
// deletes it itself, whereas the module's destructor deletes a controller whose getDeleteBySkyX is
// true.
SSkyAstronomicalModel::SSkyAstronomicalModel(SSkyLight* sun, SSkyLight* moon)
    : SkyX::Controller(false), sun_(sun), moon_(moon)
{
}

Ogre::Vector3 SSkyAstronomicalModel::getSunDirection() { return sun_->GetLightDirection(); }

Ogre::Vector3 SSkyAstronomicalModel::getMoonDirection() { return moon_->GetLightDirection(); }

// The cast is unchecked, so the moon given to the constructor must really be an SMoon.
float SSkyAstronomicalModel::getMoonPhase() { return static_cast<SMoon*>(moon_)->GetPhase(); }

void SSky::SkyComponent::SetEnabled(const bool& on)
{
  // The flag changes after the work is done: if SetEnableImpl throws, GetEnabled still reports the
  // old state.
  SetEnableImpl(on);
  enabled_ = on;
}

SSky::SSky(SEnvironment* environment, const std::string& name)
    : SEnvironmentComponent(environment, name), scene_(environment->GetScene())
{
  // These values stay here for the sky's lifetime and are applied in SetEnableImpl, as no module
  // exists yet.
  options_.InnerRadius = 5.92f;
  options_.OuterRadius = 6.3311f;
  options_.HeightPosition = 0.01f;
  options_.RayleighMultiplier = 0.003075f;
  options_.MieMultiplier = 0.00125f;
  options_.SunIntensity = 15;
  options_.WaveLength = Ogre::Vector3(0.57f, 0.54f, 0.44f);
  options_.G = -0.991f;
  options_.Exposure = 2;
  options_.NumberOfSamples = 4;
  model_ = new SSkyAstronomicalModel(environment->GetSun(), environment->GetMoon());
  // Without 3-D textures volumetric_ stays null for good, which is why its uses in this class test
  // the pointer first.
  if (SSkyCapabilities::Query()()) volumetric_ = new CloudVolumetric(this);
  layered_ = new CloudLayered(this);
}

SSky::~SSky()
{
  Cleanup();
  // A module still alive after Cleanup is taken down here. The components go first because they
  // reach it through GetSkyX, and model_ is deleted last because the module's destructor still
  // reads its controller.
  if (skyx_) {
    if (volumetric_) volumetric_->SetEnableImpl(false);
    layered_->SetEnableImpl(false);
    skyx_->remove();
    delete skyx_;
    skyx_ = nullptr;
  }
  delete layered_;
  delete volumetric_;
  delete model_;
}

SSky::SkyComponent* SSky::GetComponent(const SkyComponentType& type)
{
  if (type == SKY_COMPONENT_LAYERED_CLOUD) return layered_;
  // Null when the renderer lacks 3-D textures; an unknown type throws instead.
  if (type == SKY_COMPONENT_VOLUMETRIC_CLOUD) return volumetric_;
  OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Invalid sky component type requested!", "SSky::GetComponent");
}

void SSky::SetCloudCeiling(const float& ceiling)
{
  // Every layer keeps its distance to the ceiling.
  std::vector<std::pair<unsigned, float>> distances;
  for (unsigned index : layered_->GetLayerIndexes())
    distances.emplace_back(index, layered_->GetHeightFromCloudCeiling(index));
  // The distances are read before this assignment because they are computed against cloudCeiling_.
  // With a ceiling of 100 and a layer at 120 the distance is 20; raising the ceiling to 150 then
  // puts the layer at 170.
  cloudCeiling_ = ceiling;
  for (const auto& [index, h] : distances) layered_->SetHeightFromCloudCeiling(index, h);
}

// The mode is stored even without a module, and SetEnableImpl passes it to the next one.
void SSky::SetHDREnable(const bool& on)
{
  lightingMode_ = on ? 1 : 0;
  if (skyx_) skyx_->setLightingMode(on ? SkyX::SkyX::LM_HDR : SkyX::SkyX::LM_LDR);
}

// Dereferences skyx_ unchecked, so callers must have made sure of the module.
void SSky::ConfigureLightning(const bool& on)
{
  SkyX::LightningManager* l = skyx_->getVCloudsManager()->getLightningManager();
  l->setEnabled(on);
  l->setAverageLightningApparitionTime(0.5f);
  l->setLightningColor(kLightningColour);
  l->setLightningTimeMultiplier(2);
}

void SSky::SetLightningEnable(const bool& on)
{
  // When the volumetric clouds are off the flag is just stored; their SetEnableImpl reads it back
  // when it builds them.
  if (skyx_ && volumetric_ && volumetric_->GetEnabled()) ConfigureLightning(on);
  lightning_ = on;
}

void SSky::AddLightning(Ogre::Vector3 position, Ogre::Vector3 direction, float length)
{
  // A bolt is dropped silently unless module, volumetric clouds and lightning are all on; nothing
  // is queued for later.
  if (!skyx_ || !volumetric_ || !volumetric_->GetEnabled() || !lightning_) return;
  skyx_->getVCloudsManager()->getLightningManager()->addLightning(position, direction, length,
                                                                  SkyX::LightningManager::randomSubdivisions());
}

void SSky::AddViewport(Ogre::Viewport* viewport)
{
  if (!skyx_) return;
  Ogre::RenderTarget* target = viewport->getTarget();
  // Removing first keeps the module registered once on a target that several viewports share.
  target->removeListener(skyx_);
  target->addListener(skyx_);
  GetEnvironment()->_NotifyEnvironmentComponentRegisterRenderTarget(viewport);
}

void SSky::RemoveViewport(Ogre::Viewport* viewport)
{
  if (!skyx_) return;
  if (volumetric_) volumetric_->UnregisterCamera(viewport->getCamera());
  viewport->getTarget()->removeListener(skyx_);
  GetEnvironment()->_NotifyEnvironmentComponentUnRegisterRenderTarget(viewport);
}

void SSky::RegisterViewportImpl(SViewPort* viewport) { AddViewport(viewport->GetOgreViewPortPointer()); }

void SSky::UnregisterViewportImpl(SViewPort* viewport) { RemoveViewport(viewport->GetOgreViewPortPointer()); }

void SSky::UnregisterCameraImpl(Ogre::Camera* camera)
{
  if (skyx_ && volumetric_) volumetric_->UnregisterCamera(camera);
}

void SSky::SetEnableImpl(const bool& on)
{
  SEnvironment* environment = GetEnvironment();
  if (on) {
    // Enabling twice must not build a second module over the first.
    if (skyx_) return;
    skyx_ = new SkyX::SkyX(scene_->GetOgreScenePointer(), model_);
    skyx_->setTimeMultiplier(environment->GetTimeSpeedFactor() * 0.0001f);
    skyx_->create();
    skyx_->getDome()->setVisibilityFlags(3);
    // Comes after create(), since the module ignores atmosphere options while it has no dome.
    skyx_->getAtmosphereManager()->_update(options_);
    SetHDREnable(lightingMode_ == 1);
    skyx_->setDomeRadiusMultiplier(0.8f);
    skyx_->setMoonSize(0.12f);
    // Viewports registered while the sky was off were skipped by AddViewport, so they are attached
    // now.
    for (SViewPort* viewport : GetRegisteredViewports())
      OutsideStereo(viewport, [&] { RegisterViewportImpl(viewport); });
    // Passes the stored flags on, so a component that was off before stays off in the new module.
    if (volumetric_) volumetric_->SetEnableImpl(volumetric_->GetEnabled());
    layered_->SetEnableImpl(layered_->GetEnabled());
  } else {
    if (!skyx_) return;
    // Viewports leave while skyx_ is still set: RemoveViewport does nothing without it, and the
    // render targets would keep a pointer to a deleted listener.
    for (SViewPort* viewport : GetRegisteredViewports())
      OutsideStereo(viewport, [&] { UnregisterViewportImpl(viewport); });
    if (volumetric_) volumetric_->SetEnableImpl(false);
    layered_->SetEnableImpl(false);
    skyx_->remove();
    delete skyx_;
    skyx_ = nullptr;
  }
}

void SSky::Update(const float& timeSinceLastFrame)
{
  if (!skyx_) return;
  // Components run before skyx_->update below, so the module draws this frame's wind and humidity
  // rather than the last frame's.
  if (layered_->GetEnabled()) layered_->Update(timeSinceLastFrame);
  if (volumetric_) volumetric_->Update(timeSinceLastFrame);
  const std::string moonTexture = static_cast<SMoon*>(GetEnvironment()->GetMoon())->GetTextureName();
  // The name is remembered after it was set successfully, so a missing material leads to another
  // attempt in the next frame.
  if (moonTexture != appliedMoonTexture_) {
    try {
      Ogre::MaterialPtr moon = Ogre::MaterialManager::getSingleton().getByName("SkyX_Moon", Ogre::RGN_AUTODETECT);
      if (moon) {
        moon->getTechnique(0)->getPass(0)->getTextureUnitState(0)->setTextureName(moonTexture);
        appliedMoonTexture_ = moonTexture;
      }
    } catch (const Ogre::Exception&) {
      // Tried again next frame.
    }
  }
  SEnvironment* environment = GetEnvironment();
  const float f = environment->GetTimeSpeedFactor();
  // A pause gives 0. Factors strictly between -1 and 1 count as 1, so the clouds still drift when
  // time nearly stands still: 0.5 gives 0.0001 and 10 gives 0.001.
  skyx_->setTimeMultiplier(environment->GetPaused() ? 0.0f : (f > -1 && f < 1) ? 0.0001f : f * 0.0001f);
  skyx_->update(timeSinceLastFrame);
}

SSky::CloudLayered::~CloudLayered()
{
  // The layer pointers are dropped, not deleted: they belong to the module's clouds manager.
  layers_.clear();
  options_.clear();
}

float SSky::CloudLayered::LayerTimeMultiplier() const
{
  SEnvironment* environment = sky_->GetEnvironment();
  const float s = environment->GetWindSpeed();
  const float f = environment->GetTimeSpeedFactor();
  // With the module's multiplier of Update this moves layers at 0.1 s
  // whatever the size of f.
  const float m = (f > -1 && f < 1) ? 1000 * s : 1000 / f * s;
  return f < 0 ? -m : m;
}

unsigned SSky::CloudLayered::AddLayer(const float& heightFromCeiling, const float& scale,
                                      const float& distanceAttenuation, const float& detailAttenuation,
                                      const float& heightVolume, const float& volumetricDisplacement)
{
  // Takes the lowest free index from 1 up, so indexes of removed layers come back: with 1 and 3 in
  // use the next is 2. The search uses options_ because layers_ is empty without a module.
  unsigned index = 1;
  while (options_.count(index)) ++index;
  const Ogre::Vector2 w = sky_->GetEnvironment()->GetWindDirection();
  SkyX::CloudLayer::Options o;
  o.Height = sky_->GetCloudCeiling() + heightFromCeiling;
  o.Scale = scale;
  o.WindDirection = Ogre::Vector2(w.x, -w.y);
  o.TimeMultiplier = LayerTimeMultiplier();
  o.DistanceAttenuation = distanceAttenuation;
  o.DetailAttenuation = detailAttenuation;
  o.HeightVolume = heightVolume;
  o.VolumetricDisplacement = volumetricDisplacement;
  options_[index] = o;
  ApplyLayerOptions(index);
  return index;
}

void SSky::CloudLayered::RemoveLayer(const unsigned& index)
{
  if (!options_.count(index))
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND,
                "Cannot remove cloud layer, there's no layer associated with this index!",
                "SSky::CloudLayered::RemoveLayer");
  const auto it = layers_.find(index);
  if (it != layers_.end()) {
    // The manager deletes the layer, so the pointer must leave layers_ straight after.
    if (sky_->GetSkyX()) sky_->GetSkyX()->getCloudsManager()->remove(it->second);
    layers_.erase(it);
  }
  options_.erase(index);
}

void SSky::CloudLayered::RemoveAllLayers()
{
  if (sky_->GetSkyX()) sky_->GetSkyX()->getCloudsManager()->removeAll();
  layers_.clear();
  options_.clear();
}

std::vector<unsigned> SSky::CloudLayered::GetLayerIndexes() const
{
  std::vector<unsigned> indexes;
  for (const auto& entry : options_) indexes.push_back(entry.first);
  return indexes;
}

SkyX::CloudLayer* SSky::CloudLayered::GetLibraryLayer(const unsigned& index) const
{
  const auto it = layers_.find(index);
  return it == layers_.end() ? nullptr : it->second;
}

// Throws for an unknown index, which protects the getters and setters that go through it. The
// reference points into the map and stays valid until that layer is removed.
SkyX::CloudLayer::Options& SSky::CloudLayered::GetLayerOptions(const unsigned& index)
{
  const auto it = options_.find(index);
  if (it == options_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND,
                "Cannot find cloud layer, there's no layer associated with this index!",
                "SSky::CloudLayered::GetLayerOptions");
  return it->second;
}

float SSky::CloudLayered::GetHeightFromCloudCeiling(const unsigned& index)
{
  return GetLayerOptions(index).Height - sky_->GetCloudCeiling();
}

void SSky::CloudLayered::SetHeightFromCloudCeiling(const unsigned& index, const float& h)
{
  GetLayerOptions(index).Height = sky_->GetCloudCeiling() + h;
  ApplyLayerOptions(index);
}

void SSky::CloudLayered::SetScale(const unsigned& index, const float& v)
{
  GetLayerOptions(index).Scale = v;
  ApplyLayerOptions(index);
}

void SSky::CloudLayered::SetAttenuationDistance(const unsigned& index, const float& v)
{
  GetLayerOptions(index).DistanceAttenuation = v;
  ApplyLayerOptions(index);
}

void SSky::CloudLayered::SetAttenuationDetail(const unsigned& index, const float& v)
{
  GetLayerOptions(index).DetailAttenuation = v;
  ApplyLayerOptions(index);
}

void SSky::CloudLayered::SetHeightVolume(const unsigned& index, const float& v)
{
  GetLayerOptions(index).HeightVolume = v;
  ApplyLayerOptions(index);
}

void SSky::CloudLayered::SetVolumetricDisplacement(const unsigned& index, const float& v)
{
  GetLayerOptions(index).VolumetricDisplacement = v;
  ApplyLayerOptions(index);
}

void SSky::CloudLayered::SetParameters(const unsigned& index, const float& heightFromCeiling, const float& scale,
                                       const float& distanceAttenuation, const float& detailAttenuation,
                                       const float& heightVolume, const float& volumetricDisplacement)
{
  // Writes all the values first and applies once, where the single setters would update the module
  // six times.
  SkyX::CloudLayer::Options& o = GetLayerOptions(index);
  o.Height = sky_->GetCloudCeiling() + heightFromCeiling;
  o.Scale = scale;
  o.DistanceAttenuation = distanceAttenuation;
  o.DetailAttenuation = detailAttenuation;
  o.HeightVolume = heightVolume;
  o.VolumetricDisplacement = volumetricDisplacement;
  ApplyLayerOptions(index);
}

// Brings the module in line with the stored options of one layer. Setters, enabling and the frame
// update all end here.
void SSky::CloudLayered::ApplyLayerOptions(const unsigned& index)
{
  SkyX::SkyX* skyx = sky_->GetSkyX();
  if (!skyx) {
    // Without a module the old layer pointers are dead; the options remain for the next enabling.
    layers_.clear();
    return;
  }
  const SkyX::CloudLayer::Options& o = GetLayerOptions(index);
  const auto it = layers_.find(index);
  if (it != layers_.end()) {
    // An existing layer is changed in place, which keeps the offset it has drifted to; a new one
    // would start over.
    it->second->setOptions(o);
    it->second->_updateInternalPassParameters();
  } else {
    layers_[index] = skyx->getCloudsManager()->add(o);
  }
}

void SSky::CloudLayered::SetEnableImpl(const bool& on)
{
  SkyX::SkyX* skyx = sky_->GetSkyX();
  if (!skyx) return;
  if (on) {
    for (const auto& entry : options_) ApplyLayerOptions(entry.first);
  } else {
    skyx->getCloudsManager()->removeAll();
    // removeAll has deleted the layers, so these pointers must not survive it.
    layers_.clear();
  }
}

void SSky::CloudLayered::Update(const float&)
{
  SEnvironment* environment = sky_->GetEnvironment();
  const Ogre::Vector2 w = environment->GetWindDirection();
  // Humidity replaces the stored detail attenuation: 0 gives 2, 50 gives 1 and 100 gives 0.
  const float detail = 2 - 0.02f * environment->GetHumidity();
  const float m = environment->GetPaused() ? 0.0f : LayerTimeMultiplier();
  for (auto& [index, o] : options_) {
    o.WindDirection = Ogre::Vector2(w.x, -w.y);
    o.DetailAttenuation = detail;
    o.TimeMultiplier = m;
    ApplyLayerOptions(index);
  }
}

float SSky::CloudVolumetric::SignedWindSpeed() const
{
  SEnvironment* environment = sky_->GetEnvironment();
  const float s = environment->GetWindSpeed();
  return environment->GetTimeSpeedFactor() < 0 ? -s : s;
}

void SSky::CloudVolumetric::ApplyWind(const float& speed, const float& ceiling, const Ogre::Vector2& w,
                                      const bool& direction)
{
  SkyX::VCloudsManager* v = sky_->GetSkyX()->getVCloudsManager();
  // No direction means no movement, whatever the speed. Otherwise the speed grows with the
  // ceiling: at 100 it is multiplied by about 6.67.
  v->setWindSpeed(w == Ogre::Vector2::ZERO ? 0.0f : speed * sky_->GetAnimationSpeed() * (ceiling * 0.06666667f));
  // The module turns the angle back into (sin, cos), which is the direction of (w.x, -w.y), the
  // same flip the layers use.
  if (direction) v->setWindDirection(Ogre::Radian(std::atan2(w.x, -w.y)));
}

void SSky::CloudVolumetric::SetEnableImpl(const bool& on)
{
  SkyX::SkyX* skyx = sky_->GetSkyX();
  if (!skyx) return;
  SkyX::VCloudsManager* v = skyx->getVCloudsManager();
  if (!on) {
    if (v->isCreated()) v->remove();
    return;
  }
  v->setAutoupdate(false);
  if (v->isCreated()) return;
  SEnvironment* environment = sky_->GetEnvironment();
  humidity_ = environment->GetHumidity();
  ceiling_ = sky_->GetCloudCeiling();
  // Forced, because a new module has no gradient even when the colours have not changed since the
  // last one.
  CheckSunColourGradient(true);
  windDirection_ = environment->GetWindDirection();
  windSpeed_ = SignedWindSpeed();
  ApplyWind(windSpeed_, ceiling_, windDirection_, true);
  // The radius follows the ceiling: 100 gives about 1333.
  v->create(ceiling_ * 13.333334f);
  // Humidity 60 gives 0.6 and a cloud size of 0.8; from 75 up the size stays at 1. The final false
  // makes the values show at once instead of gliding in.
  v->setWheater(humidity_ * 0.01f, humidity_ < 75 ? humidity_ * 0.013333334f : 1.0f, false);
  SkyX::LightningManager* l = v->getLightningManager();
  l->setEnabled(sky_->GetLightningEnable());
  l->setAverageLightningApparitionTime(0.5f);
  l->setLightningColor(kLightningColour);
  l->setLightningTimeMultiplier(2);
  v->setDataUpdateTime(5);
}

void SSky::CloudVolumetric::UnregisterCamera(Ogre::Camera* camera)
{
  if (sky_->GetSkyX()) sky_->GetSkyX()->getVCloudsManager()->unregisterCamera(camera);
}

void SSky::CloudVolumetric::Update(const float&)
{
  SkyX::SkyX* skyx = sky_->GetSkyX();
  if (!skyx || !skyx->getVCloudsManager()->isCreated()) return;
  SkyX::VCloudsManager* v = skyx->getVCloudsManager();
  SEnvironment* environment = sky_->GetEnvironment();
  const float c = sky_->GetCloudCeiling();
  const Ogre::Vector2 w = environment->GetWindDirection();
  const float s = SignedWindSpeed();
  // Must run before the members below take the new values, as they are what it compares against.
  // The angle is sent again just when the direction itself changed.
  if (s != windSpeed_ || c != ceiling_ || w != windDirection_) ApplyWind(s, c, w, w != windDirection_);
  const float h = environment->GetHumidity();
  if (h != humidity_) v->setWheater(h * 0.01f, h < 75 ? h * 0.013333334f : 1.0f, true);
  CheckSunColourGradient(false);
  if (c != ceiling_) {
    // The radius is fixed in create(), so a new ceiling needs a rebuild.
    v->remove();
    v->create(c * 13.333334f);
  }
  humidity_ = h;
  ceiling_ = c;
  windSpeed_ = s;
  windDirection_ = w;
}

void SSky::CloudVolumetric::CheckSunColourGradient(const bool& force)
{
  SEnvironment* environment = sky_->GetEnvironment();
  SSkyLight* sun = environment->GetSun();
  SSkyLight* moon = environment->GetMoon();
  const Ogre::ColourValue s = sun->GetLightColour(1), m = moon->GetLightColour(1);
  // Colours at argument 1 stand for the whole light here: while both are unchanged, the gradient
  // is not rebuilt unless forced.
  if (s == sunColour_ && m == moonColour_ && !force) return;
  sunGradient_.clear();
  // Positions are (sun.y + 1) / 2 as the module looks them up: 1 is the sun overhead, 0.5 the
  // horizon. Black at 0.4125, a sun.y of -0.175, separates the sun's colours from the moon's below
  // it.
  sunGradient_.addCFrame({rgb(sun->GetLightColour(0.82978725f)), 1.0f});
  sunGradient_.addCFrame({rgb(sun->GetLightColour(0.57446814f)), 0.75f});
  sunGradient_.addCFrame({rgb(sun->GetLightColour(0.25531918f)), 0.5625f});
  sunGradient_.addCFrame({rgb(sun->GetLightColour(0.14893618f)), 0.5f});
  sunGradient_.addCFrame({rgb(sun->GetLightColour(0.10212767f)), 0.4725f});
  sunGradient_.addCFrame({rgb(sun->GetLightColour(0.06382978f)), 0.45f});
  sunGradient_.addCFrame({Ogre::Vector3::ZERO, 0.4125f});
  sunGradient_.addCFrame({rgb(moon->GetLightColour(0.06382978f)), 0.25f});
  sunGradient_.addCFrame({rgb(moon->GetLightColour(0.57446814f)), 0.0f});
  if (sky_->GetSkyX()) sky_->GetSkyX()->getVCloudsManager()->setSunGradient(sunGradient_);
  sunColour_ = s;
  moonColour_ = m;
}

}  // namespace QV7
