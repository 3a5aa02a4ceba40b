// A scene's water: the environment component that drives the water module
// for one viewport, the most recently registered, and keeps every setting
// on this side so that each rebuild of the module restores them. Eight
// components switch the module's effects and hold their parameters.
#pragma once
#include <OgreColourValue.h>
#include <OgreRenderTargetListener.h>
#include <OgreVector.h>

#include <array>
#include <string>

#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/environment/qv7_sky_light.h"
#include "plugins/qv7engine/water/qv7_hydrax.h"

namespace QV7 {

class SScene;

// Three roles meet here. The environment drives it through Update, UpdateCamera and the Impl
// hooks; Hydrax calls it around its own render textures; Ogre calls it as a render target
// listener. Settings sit in the component objects and in plain fields such as grid_, perlin_ and
// colour_, apart from hydrax_, which may be null, so a new setting needs a field here as well as a
// call into the module.
class SWater : public SEnvironmentComponent,
               public Hydrax::RttManager::RttListener,
               public Ogre::RenderTargetListener {
 public:
  // RebuildModule works from the stored type, so a change of shape means storing the type together
  // with the sizes it needs: grid_ for the infinite plane, a width and height for the finite one,
  // a radius for the radial one.
  enum WaterGeometryType { WATER_GEOMETRY_INFINITE_PLANE = 0, WATER_GEOMETRY_FINITE_PLANE = 1, WATER_GEOMETRY_RADIAL_PLANE = 2 };
  // These are this class's own constants, not Hydrax's bits; each component carries both. They
  // start at 1, so in the array from Components() a constant sits at its value minus one:
  // WATER_COMPONENT_DEPTH is 3 and has index 2. Keep the values without gaps, or that relation
  // breaks.
  enum WaterComponentType {
    WATER_COMPONENT_SUN = 1,
    WATER_COMPONENT_FOAM = 2,
    WATER_COMPONENT_DEPTH = 3,
    WATER_COMPONENT_SMOOTH = 4,
    WATER_COMPONENT_CAUSTICS = 5,
    WATER_COMPONENT_UNDERWATER = 6,
    WATER_COMPONENT_UNDERWATER_REFLECTIONS = 7,
    WATER_COMPONENT_GODRAYS = 8,
  };

  // Ties one effect's constant to its Hydrax bit and to an on/off flag. The parameters live in the
  // derived classes, which pass them on in ApplyParameters. No component keeps a pointer to the
  // instance; each asks the water for it through hydrax(), so a replaced instance can't leave a
  // stale pointer behind here.
  class WaterComponent {
   public:
    // Only stores its arguments and leaves the effect off. The water must not be null and must
    // outlive the component, because hydrax() follows the pointer without a check.
    WaterComponent(SWater* water, const Hydrax::HydraxComponent& bit, const WaterComponentType& type)
        : water_(water), bit_(bit), type_(type)
    {
    }
    // Virtual because components are handled through base pointers, as in the array that
    // Components() returns.
    virtual ~WaterComponent() {}
    // Does nothing by default; the sun is the one component here that overrides it.
    virtual void Update(const float&) {}
    // Empty by default, for an effect that is no more than its bit. An override has to allow for
    // hydrax() being null.
    virtual void ApplyParameters() {}
    WaterComponentType GetType() const { return type_; }
    Hydrax::HydraxComponent GetBit() const { return bit_; }
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(const bool& on);
    void ApplyEnable();

   protected:
    // The module instance, or null.
    Hydrax::Hydrax* hydrax() const { return water_->GetHydrax(); }
    // Not owned: the destructor leaves it alone.
    SWater* water_;

   private:
    Hydrax::HydraxComponent bit_;
    WaterComponentType type_;
    // Held here rather than read from the module, so GetEnabled answers even when there is no
    // instance.
    bool enabled_ = false;
  };

  // Besides its parameters this component has work on each Update, which the other seven inherit
  // as an empty call.
  class WaterComponentSun : public WaterComponent {
   public:
    explicit WaterComponentSun(SWater* water) : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_SUN, WATER_COMPONENT_SUN) {}
    void Update(const float&) override;
    void ApplyParameters() override;
    Ogre::Vector3 GetPosition();
    void SetPosition(const Ogre::Vector3& position);
    float GetStrength();
    void SetStrength(const float& strength);
    float GetArea();
    void SetArea(const float& area);
    Ogre::ColourValue GetColor();
    void SetColor(const Ogre::ColourValue& colour);
    void SetParameters(const Ogre::Vector3& position, const float& strength, const float& area,
                       const Ogre::ColourValue& colour);

   private:
    // By default straight above the origin, so the light has no sideways direction until a
    // position is set.
    Ogre::Vector3 position_{0, 10000, 0};
    float strength_ = 1.75f;
    float area_ = 1500;
    Ogre::ColourValue colour_{1, 0.9f, 0.6f, 1};
  };

  class WaterComponentFoam : public WaterComponent {
   public:
    explicit WaterComponentFoam(SWater* water) : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_FOAM, WATER_COMPONENT_FOAM) {}
    void ApplyParameters() override;
    float GetMaxDistance();
    void SetMaxDistance(const float& d);
    float GetScale();
    void SetScale(const float& s);
    float GetStart();
    void SetStart(const float& s);
    float GetTransparency();
    void SetTransparency(const float& t);
    void SetParameters(const float& maxDistance, const float& scale, const float& start, const float& transparency);

   private:
    float maxDistance_ = 75000000;
    float scale_ = 0.075f;
    float start_ = 0;
    float transparency_ = 1;
  };

  class WaterComponentDepth : public WaterComponent {
   public:
    explicit WaterComponentDepth(SWater* water) : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_DEPTH, WATER_COMPONENT_DEPTH) {}
    void ApplyParameters() override;
    float GetDepthLimit();
    void SetDepthLimit(const float& l);
    float GetDistanceLimit();
    void SetDistanceLimit(const float& l);
    void SetParameters(const float& depthLimit, const float& distanceLimit);

   private:
    float depthLimit_ = 9;
    float distanceLimit_ = 9;
  };

  class WaterComponentSmooth : public WaterComponent {
   public:
    explicit WaterComponentSmooth(SWater* water)
        : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_SMOOTH, WATER_COMPONENT_SMOOTH)
    {
    }
    void ApplyParameters() override;
    float GetPower();
    void SetPower(const float& p);
    // With a single parameter this is just SetPower, so both ways in behave alike.
    void SetParameters(const float& power) { SetPower(power); }

   private:
    float power_ = 5;
  };

  class WaterComponentCaustics : public WaterComponent {
   public:
    explicit WaterComponentCaustics(SWater* water)
        : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_CAUSTICS, WATER_COMPONENT_CAUSTICS)
    {
    }
    void ApplyParameters() override;
    float GetScale();
    void SetScale(const float& s);
    float GetPower();
    void SetPower(const float& p);
    float GetEnd();
    void SetEnd(const float& e);
    void SetParameters(const float& scale, const float& power, const float& end);

   private:
    float scale_ = 2.35f;
    float power_ = 5;
    float end_ = 0.55f;
  };

  // Has no fields of its own but still overrides ApplyParameters, unlike the underwater
  // reflections below.
  class WaterComponentUnderwater : public WaterComponent {
   public:
    explicit WaterComponentUnderwater(SWater* water)
        : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_UNDERWATER, WATER_COMPONENT_UNDERWATER)
    {
    }
    void ApplyParameters() override;
  };

  // Has no parameters, so it inherits the empty ApplyParameters and acts through its bit alone.
  class WaterComponentUnderwaterReflections : public WaterComponent {
   public:
    explicit WaterComponentUnderwaterReflections(SWater* water)
        : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_UNDERWATER_REFLECTIONS, WATER_COMPONENT_UNDERWATER_REFLECTIONS)
    {
    }
  };

  class WaterComponentGodRays : public WaterComponent {
   public:
    explicit WaterComponentGodRays(SWater* water)
        : WaterComponent(water, Hydrax::HYDRAX_COMPONENT_UNDERWATER_GODRAYS, WATER_COMPONENT_GODRAYS)
    {
    }
    void ApplyParameters() override;
    Ogre::Vector3 GetExposure();
    void SetExposure(const Ogre::Vector3& e);
    float GetIntensity();
    void SetIntensity(const float& i);
    float GetSpeed();
    void SetSpeed(const float& s);
    int GetNumberOfRays();
    void SetNumberOfRays(const int& n);
    float GetRaysSize();
    void SetRaysSize(const float& s);
    bool GetRaysIntersectionEnable();
    void SetRaysIntersectionEnable(const bool& on);
    // Takes the parameters in the order of the fields below. Intensity, speed and size are all
    // floats, so the compiler won't notice if two of them are swapped.
    void SetParameters(const Ogre::Vector3& exposure, const float& intensity, const float& speed, const int& rays,
                       const float& size, const bool& intersections);

   private:
    Ogre::Vector3 exposure_{0.76f, 12.46f, 12.29f};
    float intensity_ = 0.015f;
    float speed_ = 1;
    int rays_ = 100;
    float size_ = 0.0254f;
    bool intersections_ = true;
  };

  SWater(SEnvironment* environment, const std::string& name);
  SWater(SEnvironment* environment, const std::string& name, const int& width, const int& height);
  // One number after the name selects this overload even when it is an int: 50 is converted to a
  // radius of 50.0f. Two numbers select the width and height above.
  SWater(SEnvironment* environment, const std::string& name, const float& radius);
  ~SWater() override;

  // Null while there is no instance, so callers have to check before they use it.
  Hydrax::Hydrax* GetHydrax() const { return hydrax_; }
  // Takes the constant from 1 to 8, not a Hydrax bit, and returns the base type. The typed getters
  // below save the caller a cast.
  WaterComponent* GetComponent(const WaterComponentType& type);
  WaterComponentSun* GetSun() const { return sun_; }
  WaterComponentFoam* GetFoam() const { return foam_; }
  WaterComponentDepth* GetDepth() const { return depth_; }
  WaterComponentSmooth* GetSmooth() const { return smooth_; }
  WaterComponentCaustics* GetCaustics() const { return caustics_; }
  WaterComponentUnderwater* GetUnderwater() const { return underwater_; }
  WaterComponentUnderwaterReflections* GetUnderwaterReflections() const { return underwaterReflections_; }
  WaterComponentGodRays* GetGodRays() const { return godRays_; }

  Ogre::Vector3 GetPosition();
  void SetPosition(const Ogre::Vector3& position);
  Ogre::ColourValue GetColor() const { return colour_; }
  void SetColor(const Ogre::ColourValue& colour);
  float GetAnimationSpeed();
  void SetAnimationSpeed(const float& speed);
  // Refers to the stored options themselves. To change one value, copy them, edit the copy and
  // hand it to SetPerlinOptions; the same goes for the FFT options.
  const Hydrax::Noise::Perlin::Options& GetPerlinOptions() const { return perlin_; }
  void SetPerlinOptions(const Hydrax::Noise::Perlin::Options& options);
  const Hydrax::Noise::FFT::Options& GetFFTOptions() const { return fft_; }
  void SetFFTOptions(const Hydrax::Noise::FFT::Options& options);
  WaterGeometryType GetGeometryType() const { return geometryType_; }
  // This and the other infinite plane getters read grid_ whatever the geometry type is, so they
  // still answer while a finite or radial plane is in use.
  float GetInfinitePlaneStrength() const { return grid_.Strength; }
  void SetInfinitePlaneStrength(const float& strength);
  float GetInfinitePlaneElevation() const { return grid_.Elevation; }
  void SetInfinitePlaneElevation(const float& elevation);
  // Counts the cells along a side of the projected grid, so the cost grows with its square: 32
  // gives 33 x 33 = 1089 vertices and 32 x 32 x 6 = 6144 indices. The cast only turns the stored
  // number into the float this interface uses.
  float GetInfinitePlaneComplexity() const { return static_cast<float>(grid_.Complexity); }
  void SetInfinitePlaneComplexity(const float& complexity);
  float GetInfinitePlaneChoppyStrength() const { return grid_.ChoppyStrength; }
  void SetInfinitePlaneChoppyStrength(const float& strength);
  const Hydrax::Module::ProjectedGrid::Options& GetInfinitePlaneOptions() const { return grid_; }
  void SetGeometryTypeInfinitePlane();
  void SetGeometryTypeFinitePlane(const int& width, const int& height);
  void SetGeometryTypeRadialPlane(const float& radius);
  // Bare renderer viewports (stereo eyes), handed to the instance.
  void AddViewport(Ogre::Viewport* viewport);
  // Takes a bare Ogre viewport like AddViewport; the engine's own SViewPort comes in through
  // RegisterViewportImpl instead.
  void RemoveViewport(Ogre::Viewport* viewport);
  SViewPort* GetWaterViewport() const { return waterViewport_; }
  // The colour the module gets for the sun's height D.y.
  Ogre::ColourValue GetGradientColour(const float& sunHeight) const;

  void Update(const float& timeSinceLastFrame) override;
  void UpdateCamera(SViewPort* viewport) override;

  // The parameter type makes this Hydrax's callback; Ogre's listener has one of the same name that
  // takes a RenderTargetEvent and isn't overridden here. Together with postRenderTargetUpdate it
  // brackets the drawing of one texture, so a change made for that pass must be undone there for
  // the same type.
  void preRenderTargetUpdate(const Hydrax::RttManager::RttType& type) override;
  void postRenderTargetUpdate(const Hydrax::RttManager::RttType& type) override;
  void preViewportUpdate(const Ogre::RenderTargetViewportEvent&) override {}

  // The bits of the enabled components, set on the instance.
  void ApplyComponentMask();

 protected:
  void SetEnableImpl(const bool& on) override;
  void RegisterViewportImpl(SViewPort* viewport) override;
  void UnregisterViewportImpl(SViewPort* viewport) override;

 private:
  void Construct();
  bool Initialize();
  // The noise comes first, since a module takes it in its constructor.
  Hydrax::Module::Module* MakeModule(Hydrax::Noise::Noise* noise);
  // Replaces the instance's geometry by one of the stored type.
  void RebuildModule();
  void ApplyInfinitePlaneOptions(const bool& planesError);
  // The eight components, in their constant's order.
  std::array<WaterComponent*, 8> Components() const;
  // Keeps the sky's parts out of a render texture while it draws.
  void HideSkyFrom(const Hydrax::RttManager::RttType& type, const bool& hidden);

  // The one pointer member without a default value, so every constructor has to set it.
  SScene* scene_;
  // The component pointers are null until the objects are made, and the getters return them
  // unchecked.
  WaterComponentSun* sun_ = nullptr;
  WaterComponentFoam* foam_ = nullptr;
  WaterComponentDepth* depth_ = nullptr;
  WaterComponentSmooth* smooth_ = nullptr;
  WaterComponentCaustics* caustics_ = nullptr;
  WaterComponentUnderwater* underwater_ = nullptr;
  WaterComponentUnderwaterReflections* underwaterReflections_ = nullptr;
  WaterComponentGodRays* godRays_ = nullptr;
  WaterGeometryType geometryType_ = WATER_GEOMETRY_INFINITE_PLANE;
  Hydrax::Hydrax* hydrax_ = nullptr;
  Hydrax::Module::Module* module_ = nullptr;
  // Kept when another geometry is chosen, so going back to the infinite plane finds the earlier
  // values.
  Hydrax::Module::ProjectedGrid::Options grid_;
  Hydrax::Noise::Noise* noise_ = nullptr;
  Hydrax::Noise::Perlin::Options perlin_;
  Hydrax::Noise::FFT::Options fft_;
  SViewPort* waterViewport_ = nullptr;
  Ogre::ColourValue colour_{0.025f, 0.2f, 0.35f, 1};
  SColourGradient gradient_{true};
  // Zero suits the default infinite plane, which has no size; the finite type needs both this and
  // the height set before a module is built from them.
  int finiteWidth_ = 0;
  int finiteHeight_ = 0;
  float radialRadius_ = 0;
  Ogre::Vector3 position_{0, 0, 0};
  float animationSpeed_ = 1;
  Ogre::Vector2 lastWind_{0, 0};
};

}  // namespace QV7
