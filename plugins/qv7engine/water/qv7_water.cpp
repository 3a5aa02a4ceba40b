/*
 * Keeps the settings of an environment's water and drives a Hydrax instance that lives only while
 * the water is enabled on a viewport with a camera. Settings are stored here first and passed to
 * the instance if there is one, so they outlast it and are pushed again into the next. Enabling
 * builds the instance, its noise and its geometry module, applies each effect component, then
 * creates the surface and registers the listeners; disabling undoes this and clears the pointers.
 * Each frame the sun and wind of the environment feed the water colour, the sun reflection and the
 * wave time. While the render textures are drawn, parts of the sky are hidden.
 */
#include "plugins/qv7engine/water/qv7_water.h"

#include <OgreBillboardSet.h>
#include <OgreException.h>
#include <OgreManualObject.h>
#include <OgreRenderTarget.h>
#include <OgreViewport.h>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/environment/qv7_outside_stereo.h"
#include "plugins/qv7engine/sky/qv7_sky.h"

namespace QV7 {

namespace {

// The alpha is dropped, as the instance keeps its colours as plain vectors.
Ogre::Vector3 rgb(const Ogre::ColourValue& c) { return {c.r, c.g, c.b}; }

// The planes error of a strength: 0.02 is the single-precision constant.
float planesErrorOf(const float& strength)
{
  // A strength of 0.35 gives 0.35 * 0.5 + 0.02 = 0.195. The sum is done in double and rounded once
  // at the end.
  return static_cast<float>(static_cast<double>(strength) * 0.5 + static_cast<double>(0.02f));
}

}  // namespace

// Only a real change reaches ApplyEnable(); code that needs the values pushed again without a
// change calls ApplyEnable() itself.
void SWater::WaterComponent::SetEnabled(const bool& on)
{
  if (on == enabled_) return;
  enabled_ = on;
  ApplyEnable();
}

// Without an instance only the flag is kept, and Initialize() calls this again once there is one.
// The values are pushed just when the component is on, but the mask is rebuilt both ways, since
// switching off has to clear the bit.
void SWater::WaterComponent::ApplyEnable()
{
  if (!hydrax()) return;
  if (enabled_) ApplyParameters();
  water_->ApplyComponentMask();
}

// Each getter reads the instance back (and keeps what it read); each setter
// stores and passes the value on whether or not the component is enabled.
#define QV7_WATER_VALUE(Class, Type, Name, field, get, set) \
  Type SWater::Class::Get##Name()                           \
  {                                                         \
    if (Hydrax::Hydrax* h = hydrax()) field = h->get;       \
    return field;                                           \
  }                                                         \
  void SWater::Class::Set##Name(const Type& v)              \
  {                                                         \
    field = v;                                              \
    if (Hydrax::Hydrax* h = hydrax()) h->set(v);            \
  }

// The last two arguments are pasted behind h->, so they may be a chain of calls, as for the god
// rays manager. The getter brings its own parentheses; the setter is named without them because
// the macro adds (v).
QV7_WATER_VALUE(WaterComponentSun, Ogre::Vector3, Position, position_, getSunPosition(), setSunPosition)
QV7_WATER_VALUE(WaterComponentSun, float, Strength, strength_, getSunStrength(), setSunStrength)
QV7_WATER_VALUE(WaterComponentSun, float, Area, area_, getSunArea(), setSunArea)
QV7_WATER_VALUE(WaterComponentFoam, float, MaxDistance, maxDistance_, getFoamMaxDistance(), setFoamMaxDistance)
QV7_WATER_VALUE(WaterComponentFoam, float, Scale, scale_, getFoamScale(), setFoamScale)
QV7_WATER_VALUE(WaterComponentFoam, float, Start, start_, getFoamStart(), setFoamStart)
QV7_WATER_VALUE(WaterComponentFoam, float, Transparency, transparency_, getFoamTransparency(), setFoamTransparency)
QV7_WATER_VALUE(WaterComponentDepth, float, DepthLimit, depthLimit_, getDepthLimit(), setDepthLimit)
QV7_WATER_VALUE(WaterComponentDepth, float, DistanceLimit, distanceLimit_, getDistLimit(), setDistLimit)
QV7_WATER_VALUE(WaterComponentSmooth, float, Power, power_, getSmoothPower(), setSmoothPower)
QV7_WATER_VALUE(WaterComponentCaustics, float, Scale, scale_, getCausticsScale(), setCausticsScale)
QV7_WATER_VALUE(WaterComponentCaustics, float, Power, power_, getCausticsPower(), setCausticsPower)
QV7_WATER_VALUE(WaterComponentCaustics, float, End, end_, getCausticsEnd(), setCausticsEnd)
QV7_WATER_VALUE(WaterComponentGodRays, Ogre::Vector3, Exposure, exposure_, getGodRaysExposure(), setGodRaysExposure)
QV7_WATER_VALUE(WaterComponentGodRays, float, Intensity, intensity_, getGodRaysIntensity(), setGodRaysIntensity)
QV7_WATER_VALUE(WaterComponentGodRays, float, Speed, speed_, getGodRaysManager()->getSimulationSpeed(),
                getGodRaysManager()->setSimulationSpeed)
QV7_WATER_VALUE(WaterComponentGodRays, int, NumberOfRays, rays_, getGodRaysManager()->getNumberOfRays(),
                getGodRaysManager()->setNumberOfRays)
QV7_WATER_VALUE(WaterComponentGodRays, float, RaysSize, size_, getGodRaysManager()->getRaysSize(),
                getGodRaysManager()->setRaysSize)
QV7_WATER_VALUE(WaterComponentGodRays, bool, RaysIntersectionEnable, intersections_,
                getGodRaysManager()->isObjectIntersectionsEnabled(),
                getGodRaysManager()->setObjectIntersectionsEnabled)

#undef QV7_WATER_VALUE

Ogre::ColourValue SWater::WaterComponentSun::GetColor()
{
  if (Hydrax::Hydrax* h = hydrax()) {
    const Ogre::Vector3 c = h->getSunColor();
    // The instance holds no alpha, so a colour read back from it has alpha 1. Without an instance
    // the stored colour is returned with the alpha it was given.
    colour_ = Ogre::ColourValue(c.x, c.y, c.z, 1);
  }
  return colour_;
}

void SWater::WaterComponentSun::SetColor(const Ogre::ColourValue& colour)
{
  colour_ = colour;
  if (Hydrax::Hydrax* h = hydrax()) h->setSunColor(rgb(colour));
}

// Goes through the single setters, so the values are stored and also reach a live instance when
// the component is off.
void SWater::WaterComponentSun::SetParameters(const Ogre::Vector3& position, const float& strength, const float& area,
                                              const Ogre::ColourValue& colour)
{
  SetPosition(position);
  SetStrength(strength);
  SetArea(area);
  SetColor(colour);
}

// Uses the instance without a test: ApplyEnable() has already made sure there is one. The same
// holds for the other ApplyParameters() methods.
void SWater::WaterComponentSun::ApplyParameters()
{
  Hydrax::Hydrax* h = hydrax();
  h->setSunPosition(position_);
  h->setSunStrength(strength_);
  h->setSunArea(area_);
  h->setSunColor(rgb(colour_));
}

// Makes the reflection follow the environment's sun, replacing on the instance the position and
// colour set by hand.
void SWater::WaterComponentSun::Update(const float&)
{
  Hydrax::Hydrax* h = hydrax();
  if (!h || !h->isCreated()) return;
  SSkyLight* sun = water_->GetEnvironment()->GetSun();
  const Ogre::Vector3 d = sun->GetLightDirection();
  // The colour stays until the sun is a little below the horizon: a y of -0.05 still gives the
  // base colour, while -0.1 gives black and so no reflection colour.
  const Ogre::Vector3 colour = d.y > -0.07f ? rgb(sun->GetBaseColour()) : Ogre::Vector3::ZERO;
  if (h->isComponent(Hydrax::HYDRAX_COMPONENT_SUN)) {
    // The instance wants a position, so the direction is stretched to a far point: (0, 1, 0)
    // becomes (0, 10000, 0).
    h->setSunPosition(d * 10000);
    h->setSunColor(colour);
  }
}

void SWater::WaterComponentFoam::SetParameters(const float& maxDistance, const float& scale, const float& start,
                                               const float& transparency)
{
  SetMaxDistance(maxDistance);
  SetScale(scale);
  SetStart(start);
  SetTransparency(transparency);
}

void SWater::WaterComponentFoam::ApplyParameters()
{
  Hydrax::Hydrax* h = hydrax();
  h->setFoamMaxDistance(maxDistance_);
  h->setFoamScale(scale_);
  h->setFoamStart(start_);
  h->setFoamTransparency(transparency_);
}

void SWater::WaterComponentDepth::SetParameters(const float& depthLimit, const float& distanceLimit)
{
  SetDepthLimit(depthLimit);
  SetDistanceLimit(distanceLimit);
}

// Smoothing and caustics work only with depth, so their values are applied again after the depth
// limits. Neither calls back into depth, so the chain ends there. When Initialize() walks all
// components these two are applied twice, which only stores the same values again.
void SWater::WaterComponentDepth::ApplyParameters()
{
  hydrax()->setDepthLimit(depthLimit_);
  hydrax()->setDistLimit(distanceLimit_);
  water_->GetSmooth()->ApplyEnable();
  water_->GetCaustics()->ApplyEnable();
}

void SWater::WaterComponentSmooth::ApplyParameters() { hydrax()->setSmoothPower(power_); }

void SWater::WaterComponentCaustics::SetParameters(const float& scale, const float& power, const float& end)
{
  SetScale(scale);
  SetPower(power);
  SetEnd(end);
}

void SWater::WaterComponentCaustics::ApplyParameters()
{
  Hydrax::Hydrax* h = hydrax();
  h->setCausticsScale(scale_);
  h->setCausticsPower(power_);
  h->setCausticsEnd(end_);
}

// Has no values of its own; it applies again the two effects that depend on it.
void SWater::WaterComponentUnderwater::ApplyParameters()
{
  water_->GetUnderwaterReflections()->ApplyEnable();
  water_->GetGodRays()->ApplyEnable();
}

void SWater::WaterComponentGodRays::SetParameters(const Ogre::Vector3& exposure, const float& intensity,
                                                  const float& speed, const int& rays, const float& size,
                                                  const bool& intersections)
{
  SetExposure(exposure);
  SetIntensity(intensity);
  SetSpeed(speed);
  SetNumberOfRays(rays);
  SetRaysSize(size);
  SetRaysIntersectionEnable(intersections);
}

// Exposure and intensity belong to the instance itself, the other four values to its god rays
// manager.
void SWater::WaterComponentGodRays::ApplyParameters()
{
  Hydrax::Hydrax* h = hydrax();
  h->setGodRaysExposure(exposure_);
  h->setGodRaysIntensity(intensity_);
  Hydrax::GodRaysManager* m = h->getGodRaysManager();
  m->setSimulationSpeed(speed_);
  m->setNumberOfRays(rays_);
  m->setRaysSize(size_);
  m->setObjectIntersectionsEnabled(intersections_);
}

SWater::SWater(SEnvironment* environment, const std::string& name)
    : SEnvironmentComponent(environment, name), scene_(environment->GetScene())
{
  Construct();
}

// The geometry is only recorded here; the module is made from it when the water is first enabled
// on a viewport.
SWater::SWater(SEnvironment* environment, const std::string& name, const int& width, const int& height)
    : SEnvironmentComponent(environment, name), scene_(environment->GetScene()),
      geometryType_(WATER_GEOMETRY_FINITE_PLANE), finiteWidth_(width), finiteHeight_(height)
{
  Construct();
}

SWater::SWater(SEnvironment* environment, const std::string& name, const float& radius)
    : SEnvironmentComponent(environment, name), scene_(environment->GetScene()),
      geometryType_(WATER_GEOMETRY_RADIAL_PLANE), radialRadius_(radius)
{
  Construct();
}

// Fills in the settings and makes the components; no instance is built here.
void SWater::Construct()
{
  perlin_.Octave = 8;
  perlin_.Scale = 0.85f;
  perlin_.Falloff = 0.49f;
  perlin_.Animspeed = 1.4f;
  perlin_.Timemulti = 1.27f;
  perlin_.GPU_Strength = 0.2f;
  perlin_.GPU_LODParameters = Ogre::Vector3(0.5f, 50, 150000);
  // Passes the member to its own setter so that the gradient is filled from the initial colour.
  SetColor(colour_);
  godRays_ = new WaterComponentGodRays(this);
  underwaterReflections_ = new WaterComponentUnderwaterReflections(this);
  underwater_ = new WaterComponentUnderwater(this);
  caustics_ = new WaterComponentCaustics(this);
  smooth_ = new WaterComponentSmooth(this);
  depth_ = new WaterComponentDepth(this);
  foam_ = new WaterComponentFoam(this);
  sun_ = new WaterComponentSun(this);
  // All eight must exist before this loop, as Components() reads every pointer. With no instance
  // yet, enabling just sets the flags.
  for (WaterComponent* c : Components())
    c->SetEnabled(true);
  // These replace the defaults of the options struct, for example a Strength of 35 by 0.35, which
  // also sets the planes error to 0.195.
  grid_.Complexity = 256;
  grid_.Strength = 0.35f;
  grid_.Elevation = 1;
  grid_.Smooth = false;
  grid_.ForceRecalculateGeometry = false;
  grid_.ChoppyWaves = true;
  grid_.ChoppyStrength = 0.0375f;
}

// The instance goes before the components. Switching a component off would otherwise rebuild the
// mask over all eight, including those this loop has already deleted; without an instance
// ApplyEnable() returns at once.
SWater::~SWater()
{
  Cleanup();
  SetEnableImpl(false);
  for (WaterComponent* c : Components()) {
    c->SetEnabled(false);
    delete c;
  }
}

// The array is built anew at each call from the current pointers, and its order is the order in
// which Initialize() applies the components.
std::array<SWater::WaterComponent*, 8> SWater::Components() const
{
  return {sun_, foam_, depth_, smooth_, caustics_, underwater_, underwaterReflections_, godRays_};
}

SWater::WaterComponent* SWater::GetComponent(const WaterComponentType& type)
{
  switch (type) {
    case WATER_COMPONENT_SUN: return sun_;
    case WATER_COMPONENT_FOAM: return foam_;
    case WATER_COMPONENT_DEPTH: return depth_;
    case WATER_COMPONENT_SMOOTH: return smooth_;
    case WATER_COMPONENT_CAUSTICS: return caustics_;
    case WATER_COMPONENT_UNDERWATER: return underwater_;
    case WATER_COMPONENT_UNDERWATER_REFLECTIONS: return underwaterReflections_;
    case WATER_COMPONENT_GODRAYS: return godRays_;
  }
  // Reached only by a value outside the enum, as each named type returns above.
  OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Invalid water component type requested!", "SWater::GetComponent");
}

// Ors together the bits of the enabled components: sun (1) and depth (4) give 5. The mask tells
// only what is switched on; the instance's isComponent() decides whether an effect also has what
// it needs.
void SWater::ApplyComponentMask()
{
  if (!hydrax_) return;
  int mask = 0;
  for (WaterComponent* c : Components())
    if (c && c->GetEnabled()) mask |= c->GetBit();
  hydrax_->setComponents(static_cast<Hydrax::HydraxComponent>(mask));
}

Ogre::Vector3 SWater::GetPosition()
{
  if (hydrax_) position_ = hydrax_->getPosition();
  return position_;
}

void SWater::SetPosition(const Ogre::Vector3& position)
{
  if (position == position_) return;
  position_ = position;
  if (hydrax_) hydrax_->setPosition(position);
}

// Rebuilds the gradient over the sun's height and leaves the instance alone, since Update() sends
// it a colour from the gradient each frame. A channel of 0.4 becomes 0.4 at height 1, 0.3 at 0.8,
// 0.25 at 0.6, 0.2 at 0.5 and 0.16 at 0. The old frames are cleared first so that they do not mix
// with the new ones.
void SWater::SetColor(const Ogre::ColourValue& colour)
{
  colour_ = colour;
  gradient_.Clear();
  gradient_.AddColourFrame(1.0f, colour);
  gradient_.AddColourFrame(0.8f, colour * 0.75f);
  gradient_.AddColourFrame(0.6f, colour * 0.625f);
  gradient_.AddColourFrame(0.5f, colour * 0.5f);
  gradient_.AddColourFrame(0.0f, colour * 0.4f);
}

Ogre::ColourValue SWater::GetGradientColour(const float& sunHeight) const
{
  // A sun below the horizon counts as height 0, so the water keeps 0.4 of its colour at night:
  // -0.3 gives the same as 0.
  return gradient_.GetColour(std::max(sunHeight, 0.0f));
}

float SWater::GetAnimationSpeed()
{
  if (hydrax_) animationSpeed_ = hydrax_->getTimeMultiplier();
  return animationSpeed_;
}

void SWater::SetAnimationSpeed(const float& speed)
{
  animationSpeed_ = speed;
  if (hydrax_) hydrax_->setTimeMultiplier(speed);
}

// The options are kept for the next noise and also given to the live one. The name is tested
// before the cast because noise_ is held as the base type. If the noise throws an Ogre exception
// it is dropped here, and the stored options stay.
void SWater::SetPerlinOptions(const Hydrax::Noise::Perlin::Options& options)
{
  perlin_ = options;
  if (noise_ && noise_->getName() == "Perlin") {
    try {
      static_cast<Hydrax::Noise::Perlin*>(noise_)->setOptions(options);
    } catch (const Ogre::Exception&) {
    }
  }
}

// Only a record: no FFT noise is ever made.
void SWater::SetFFTOptions(const Hydrax::Noise::FFT::Options& options) { fft_ = options; }

// The cast holds because MakeModule() makes a ProjectedGrid for this geometry type, and each type
// change rebuilds a live module at once. A module exists only together with an instance, so
// testing module_ covers hydrax_ too. For other geometries grid_ just keeps the value.
void SWater::ApplyInfinitePlaneOptions(const bool& planesError)
{
  if (!module_ || geometryType_ != WATER_GEOMETRY_INFINITE_PLANE) return;
  try {
    if (planesError) hydrax_->setPlanesError(planesErrorOf(grid_.Strength));
    static_cast<Hydrax::Module::ProjectedGrid*>(module_)->setOptions(grid_);
  } catch (const Ogre::Exception&) {
  }
}

void SWater::SetInfinitePlaneStrength(const float& strength)
{
  grid_.Strength = strength;
  // Strength is the one option here that the planes error is derived from, so only this setter
  // asks for it to be renewed.
  ApplyInfinitePlaneOptions(true);
}

void SWater::SetInfinitePlaneElevation(const float& elevation)
{
  grid_.Elevation = elevation;
  ApplyInfinitePlaneOptions(false);
}

void SWater::SetInfinitePlaneComplexity(const float& complexity)
{
  // The fraction is cut off, not rounded: 128.9 becomes 128.
  grid_.Complexity = static_cast<int>(complexity);
  ApplyInfinitePlaneOptions(false);
}

void SWater::SetInfinitePlaneChoppyStrength(const float& strength)
{
  grid_.ChoppyStrength = strength;
  ApplyInfinitePlaneOptions(false);
}

// Needs a live instance, which each module is given. The caller hands the result to setModule(),
// which takes ownership of it and, through it, of the noise. For the finite and radial grids only
// the size comes from settings; the infinite plane uses all of grid_.
Hydrax::Module::Module* SWater::MakeModule(Hydrax::Noise::Noise* noise)
{
  const Hydrax::MaterialManager::NormalMode normals = Hydrax::MaterialManager::NM_VERTEX;
  switch (geometryType_) {
    case WATER_GEOMETRY_FINITE_PLANE: {
      Hydrax::Module::SimpleGrid::Options o;
      o.Complexity = 256;
      o.MeshSize = {finiteWidth_, finiteHeight_};
      o.Strength = 32.5f;
      o.Smooth = false;
      o.ChoppyWaves = true;
      o.ChoppyStrength = 0.065f;
      return new Hydrax::Module::SimpleGrid(hydrax_, noise, normals, o);
    }
    case WATER_GEOMETRY_RADIAL_PLANE: {
      Hydrax::Module::RadialGrid::Options o;
      o.Steps = 250;
      o.Circles = 250;
      o.Radius = radialRadius_;
      o.Smooth = false;
      o.ChoppyWaves = true;
      o.ChoppyStrength = 3.5f;
      o.StepSizeCube = 0.00001f;
      o.StepSizeFive = 0;
      o.StepSizeLin = 0.1f;
      o.Strength = 32.5f;
      return new Hydrax::Module::RadialGrid(hydrax_, noise, normals, o);
    }
    case WATER_GEOMETRY_INFINITE_PLANE: break;
  }
  // The plane passes through the origin because module positions are relative to the instance,
  // whose own position sets the water level.
  return new Hydrax::Module::ProjectedGrid(hydrax_, noise, Ogre::Plane(Ogre::Vector3::UNIT_Y, Ogre::Vector3::ZERO),
                                           normals, grid_);
}

// After setModule() the instance owns both objects; noise_ and module_ are kept only to reach them
// later and must not be deleted here.
void SWater::RebuildModule()
{
  if (!hydrax_) return;
  // The old module owns the noise: the new one gets a fresh noise.
  noise_ = new Hydrax::Noise::Perlin(perlin_);
  module_ = MakeModule(noise_);
  hydrax_->setModule(module_);
}

// Without an instance the type and size wait for the next creation.
void SWater::SetGeometryTypeInfinitePlane()
{
  geometryType_ = WATER_GEOMETRY_INFINITE_PLANE;
  RebuildModule();
}

void SWater::SetGeometryTypeFinitePlane(const int& width, const int& height)
{
  geometryType_ = WATER_GEOMETRY_FINITE_PLANE;
  finiteWidth_ = width;
  finiteHeight_ = height;
  RebuildModule();
}

void SWater::SetGeometryTypeRadialPlane(const float& radius)
{
  geometryType_ = WATER_GEOMETRY_RADIAL_PLANE;
  radialRadius_ = radius;
  RebuildModule();
}

// Extra viewports are known to the current instance only. This class does not record them, so a
// call without an instance has no effect and a rebuilt instance starts without them.
void SWater::AddViewport(Ogre::Viewport* viewport)
{
  if (hydrax_) hydrax_->addViewport(viewport);
}

void SWater::RemoveViewport(Ogre::Viewport* viewport)
{
  if (hydrax_) hydrax_->removeViewport(viewport);
}

// Builds the instance and gives it the stored settings, but does not create the surface;
// SetEnableImpl() does that next. On false nothing has been built, so a later enable can try
// again.
bool SWater::Initialize()
{
  // A viewport without a camera has nothing to draw the water for.
  Ogre::Viewport* viewport = waterViewport_ ? waterViewport_->GetOgreViewPortPointer() : nullptr;
  if (!viewport || !viewport->getCamera()) return false;
  hydrax_ = new Hydrax::Hydrax(scene_->GetOgreScenePointer(), viewport->getCamera(), viewport);
  // The surface gets visibility flag 1 in SetEnableImpl(), and 1 & 2 is 0, so the water is not
  // drawn into its own textures.
  hydrax_->getRttManager()->setVisibilityMask(2);
  noise_ = new Hydrax::Noise::Perlin(perlin_);
  if (!module_) {
    module_ = MakeModule(noise_);
    hydrax_->setModule(module_);
  }
  hydrax_->setPlanesError(planesErrorOf(grid_.Strength));
  hydrax_->setUnderwaterCameraSwitchDelta(0);
  hydrax_->setGlobalTransparency(0.05f);
  hydrax_->setFullReflectionDistance(1e11f);
  hydrax_->setPosition(position_);
  hydrax_->setTimeMultiplier(animationSpeed_);
  // A new instance starts with its own defaults and an empty mask, so every component pushes its
  // values and bit again.
  for (WaterComponent* c : Components())
    c->ApplyEnable();
  return true;
}

void SWater::SetEnableImpl(const bool& on)
{
  if (on) {
    // Enabling twice does nothing, and a failed Initialize() leaves the water without an instance.
    if (hydrax_ || !Initialize() || hydrax_->isCreated()) return;
    hydrax_->create();
    // Has to follow create(), which makes the surface object.
    hydrax_->getEntity()->setVisibilityFlags(1);
    hydrax_->getRttManager()->addRttListener(this);
    if (waterViewport_) {
      Ogre::Viewport* viewport = waterViewport_->GetOgreViewPortPointer();
      OutsideStereo(waterViewport_, [&] {
        // Removing before adding keeps this object registered once on the target, even if it was
        // there already.
        viewport->getTarget()->removeListener(this);
        viewport->getTarget()->addListener(this);
      });
      GetEnvironment()->_NotifyEnvironmentComponentRegisterRenderTarget(viewport);
    }
    return;
  }
  // Taking down starts with the listeners, while the target and the texture manager can still be
  // reached, and ends with the instance.
  if (!hydrax_) return;
  if (hydrax_->isCreated()) {
    if (waterViewport_) {
      Ogre::Viewport* viewport = waterViewport_->GetOgreViewPortPointer();
      OutsideStereo(waterViewport_, [&] { viewport->getTarget()->removeListener(this); });
    }
    hydrax_->getRttManager()->removeRttListener(this);
  }
  delete hydrax_;
  hydrax_ = nullptr;
  // Deleting the instance took the module and noise with it. The pointers have to be cleared: with
  // module_ still set, the next Initialize() would skip making a module.
  module_ = nullptr;
  noise_ = nullptr;
}

void SWater::RegisterViewportImpl(SViewPort* viewport)
{
  // The old viewport must still be in waterViewport_ here, because disabling removes the listener
  // from its target. Only then is the pointer changed and, if the water is enabled, a new instance
  // built.
  SetEnableImpl(false);
  waterViewport_ = viewport;
  SetEnableImpl(GetEnable());
}

// The viewport is forgotten with or without an instance: a water disabled
// now must not build its next instance on a viewport that may be gone.
void SWater::UnregisterViewportImpl(SViewPort* viewport)
{
  if (viewport != waterViewport_) return;
  SetEnableImpl(false);
  waterViewport_ = nullptr;
}

// The instance takes its camera when it is constructed, so a changed camera means building it
// again. Other viewports are ignored.
void SWater::UpdateCamera(SViewPort* viewport)
{
  if (viewport != waterViewport_) return;
  SetEnableImpl(false);
  SetEnableImpl(GetEnable());
}

void SWater::Update(const float& timeSinceLastFrame)
{
  if (!hydrax_ || !hydrax_->isCreated()) return;
  SEnvironment* environment = GetEnvironment();
  // Runs before the values below are set, so a new water colour, pause or sun position is picked
  // up by the instance's next update.
  hydrax_->update(timeSinceLastFrame);
  const Ogre::Vector3 d = environment->GetSun()->GetLightDirection();
  // The y of the light direction serves as the sun's height in the gradient.
  hydrax_->setWaterColor(rgb(GetGradientColour(d.y)));
  hydrax_->setTimeMultiplier(environment->GetPaused() ? 0.0f : animationSpeed_);
  // Direction times speed: (0.6, 0.8) at speed 10 gives (6, 8).
  const Ogre::Vector2 wind = environment->GetWindDirection() * environment->GetWindSpeed();
  if (wind != lastWind_) {
    // Only the Perlin noise is ever made: the FFT options keep the wind for
    // a later use, and nothing else changes.
    fft_.WindDirection = wind;
    lastWind_ = wind;
  }
  if (sun_->GetEnabled()) sun_->Update(timeSinceLastFrame);
}

// The mirror shows no stars; seen from above the water, the depth
// textures hold neither the dome nor the moon.
void SWater::HideSkyFrom(const Hydrax::RttManager::RttType& type, const bool& hidden)
{
  SSky* sky = GetEnvironment()->GetSky();
  SkyX::SkyX* skyx = sky ? sky->GetSkyX() : nullptr;
  // An environment may have no sky, or a sky without SkyX; then there is nothing to hide.
  if (!skyx || !hydrax_) return;
  if (type == Hydrax::RttManager::RTT_REFLECTION) skyx->setStarfieldEnabled(!hidden);
  if ((type == Hydrax::RttManager::RTT_DEPTH || type == Hydrax::RttManager::RTT_DEPTH_REFLECTION) &&
      !hydrax_->isCurrentFrameUnderwater() && skyx->getDome()) {
    skyx->getDome()->setVisible(!hidden);
    skyx->getMoon()->setVisible(!hidden);
  }
}

// RttManager::draw() calls this just before a texture is rendered and the one below just after, so
// the main view still shows the full sky.
void SWater::preRenderTargetUpdate(const Hydrax::RttManager::RttType& type) { HideSkyFrom(type, true); }

void SWater::postRenderTargetUpdate(const Hydrax::RttManager::RttType& type) { HideSkyFrom(type, false); }

}  // namespace QV7
