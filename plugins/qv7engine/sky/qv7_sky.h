// A scene's sky: the environment component that drives the sky module
// while enabled and keeps every setting while it is not, so enabling
// rebuilds the dome, the cloud layers, the volumetric clouds and the
// lightning from what was stored.
#pragma once
#include <OgreRenderTargetListener.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/sky/qv7_skyx.h"

namespace QV7 {

class SScene;

// Hands the module the sun and moon of an environment.
class SSkyAstronomicalModel : public SkyX::Controller {
 public:
  SSkyAstronomicalModel(SSkyLight* sun, SSkyLight* moon);
  ~SSkyAstronomicalModel() override {}
  // Nothing to advance: the getters read the lights at the moment the module asks.
  void update(const float&) override {}
  Ogre::Vector3 getSunDirection() override;
  Ogre::Vector3 getMoonDirection() override;
  float getMoonPhase() override;

 private:
  // Both lights belong to the environment and must outlive this object.
  SSkyLight* sun_;
  SSkyLight* moon_;
};

// Whether the render system offers 3-D textures; tests replace the query.
struct SSkyCapabilities {
  // A modifiable reference; Reset puts the renderer's own check back.
  static std::function<bool()>& Query();
  static void Reset();
};

class SSky : public SEnvironmentComponent, public Ogre::RenderTargetListener {
 public:
  enum SkyComponentType { SKY_COMPONENT_LAYERED_CLOUD = 1, SKY_COMPONENT_VOLUMETRIC_CLOUD = 2 };

  // One kind of cloud. The enabled flag is the user's wish and outlives the module, while
  // SetEnableImpl does the actual building or removing; SSky calls the latter directly to tear
  // clouds down without losing the wish.
  class SkyComponent {
   public:
    SkyComponent(SSky* sky, const SkyComponentType& type) : sky_(sky), type_(type) {}
    virtual ~SkyComponent() {}
    SkyComponentType GetType() const { return type_; }
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(const bool& on);
    // Must cope with a sky that has no module, since SetEnabled calls it at any time.
    virtual void SetEnableImpl(const bool&) {}
    virtual void UnregisterCamera(Ogre::Camera*) {}
    virtual void Update(const float& timeSinceLastFrame) = 0;

   protected:
    SSky* sky_;

   private:
    bool enabled_ = false;
    SkyComponentType type_;
  };

  // Cloud sheets addressed by an index that stays the same while the module comes and goes.
  // Heights are given relative to the cloud ceiling but stored as absolute ones.
  class CloudLayered : public SkyComponent {
   public:
    explicit CloudLayered(SSky* sky) : SkyComponent(sky, SKY_COMPONENT_LAYERED_CLOUD) {}
    ~CloudLayered() override;
    // Returns the index that the other methods expect; the numbering starts at 1, so 0 never names
    // a layer.
    unsigned AddLayer(const float& heightFromCeiling, const float& scale, const float& distanceAttenuation,
                      const float& detailAttenuation, const float& heightVolume, const float& volumetricDisplacement);
    void RemoveLayer(const unsigned& index);
    void RemoveAllLayers();
    std::vector<unsigned> GetLayerIndexes() const;
    float GetHeightFromCloudCeiling(const unsigned& index);
    float GetScale(const unsigned& index) { return GetLayerOptions(index).Scale; }
    float GetAttenuationDistance(const unsigned& index) { return GetLayerOptions(index).DistanceAttenuation; }
    // While the sky and this component are on, Update overwrites this value from the humidity.
    float GetAttenuationDetail(const unsigned& index) { return GetLayerOptions(index).DetailAttenuation; }
    float GetHeightVolume(const unsigned& index) { return GetLayerOptions(index).HeightVolume; }
    float GetVolumetricDisplacement(const unsigned& index) { return GetLayerOptions(index).VolumetricDisplacement; }
    void SetHeightFromCloudCeiling(const unsigned& index, const float& h);
    void SetScale(const unsigned& index, const float& v);
    void SetAttenuationDistance(const unsigned& index, const float& v);
    void SetAttenuationDetail(const unsigned& index, const float& v);
    void SetHeightVolume(const unsigned& index, const float& v);
    void SetVolumetricDisplacement(const unsigned& index, const float& v);
    void SetParameters(const unsigned& index, const float& heightFromCeiling, const float& scale,
                       const float& distanceAttenuation, const float& detailAttenuation, const float& heightVolume,
                       const float& volumetricDisplacement);
    // The module's layer of an index, or null without one.
    SkyX::CloudLayer* GetLibraryLayer(const unsigned& index) const;

    void SetEnableImpl(const bool& on) override;
    void Update(const float& timeSinceLastFrame) override;

   private:
    SkyX::CloudLayer::Options& GetLayerOptions(const unsigned& index);
    void ApplyLayerOptions(const unsigned& index);
    float LayerTimeMultiplier() const;
    // The lasting settings, and the authority on which indexes exist.
    std::map<unsigned, SkyX::CloudLayer::Options> options_;
    // Module layers by the same indexes, not owned. An entry is valid as long as the current
    // module holds that layer.
    std::map<unsigned, SkyX::CloudLayer*> layers_;
  };

  // Clouds with volume, plus the sun gradient that colours them. The members below remember the
  // last environment values, so Update passes on changes instead of resending everything.
  class CloudVolumetric : public SkyComponent {
   public:
    explicit CloudVolumetric(SSky* sky) : SkyComponent(sky, SKY_COMPONENT_VOLUMETRIC_CLOUD) {}
    // With force the gradient is rebuilt even if both light colours are unchanged. It works
    // without a module too, and then just stores the result.
    void CheckSunColourGradient(const bool& force);
    const SkyX::ColorGradient& GetSunGradient() const { return sunGradient_; }
    void SetEnableImpl(const bool& on) override;
    void UnregisterCamera(Ogre::Camera* camera) override;
    void Update(const float& timeSinceLastFrame) override;

   private:
    float SignedWindSpeed() const;
    // The last argument says whether the wind's angle is sent along with the speed.
    void ApplyWind(const float& speed, const float& ceiling, const Ogre::Vector2& w, const bool& direction);
    float humidity_ = 0;
    SkyX::ColorGradient sunGradient_;
    Ogre::ColourValue moonColour_ = Ogre::ColourValue::White;
    Ogre::ColourValue sunColour_ = Ogre::ColourValue::White;
    float ceiling_ = 0;
    // Carries the sign of the time speed: a wind of 3 is kept as -3 while time runs backwards.
    float windSpeed_ = 0;
    Ogre::Vector2 windDirection_{0, 0};
  };

  SSky(SEnvironment* environment, const std::string& name);
  ~SSky() override;

  // Null while the sky is disabled. A new module appears with each enabling, so the pointer must
  // not be kept.
  SkyX::SkyX* GetSkyX() const { return skyx_; }
  SkyComponent* GetComponent(const SkyComponentType& type);
  CloudLayered* GetCloudLayered() const { return layered_; }
  // Null when the renderer had no 3-D textures at construction.
  CloudVolumetric* GetCloudVolumetric() const { return volumetric_; }
  const SkyX::AtmosphereManager::Options& GetAtmosphereOptions() const { return options_; }
  float GetAnimationSpeed() const { return animationSpeed_; }
  void SetAnimationSpeed(const float& speed) { animationSpeed_ = speed; }
  float GetCloudCeiling() const { return cloudCeiling_; }
  // Moves the layers along, keeping their distances; the volumetric clouds notice the new ceiling
  // in their next Update.
  void SetCloudCeiling(const float& ceiling);
  bool GetHDREnable() const { return lightingMode_ == 1; }
  void SetHDREnable(const bool& on);
  bool GetLightningEnable() const { return lightning_; }
  void SetLightningEnable(const bool& on);
  void AddLightning(Ogre::Vector3 position, Ogre::Vector3 direction, float length);
  void AddViewport(Ogre::Viewport* viewport);
  void RemoveViewport(Ogre::Viewport* viewport);

  void Update(const float& timeSinceLastFrame) override;
  void UpdateCamera(SViewPort*) override {}

 protected:
  void SetEnableImpl(const bool& on) override;
  void RegisterViewportImpl(SViewPort* viewport) override;
  void UnregisterViewportImpl(SViewPort* viewport) override;
  void UnregisterCameraImpl(Ogre::Camera* camera) override;

 private:
  void ConfigureLightning(const bool& on);
  SScene* scene_;
  SkyX::SkyX* skyx_ = nullptr;
  SkyX::AtmosphereManager::Options options_;
  // Owned here and shared by successive modules, so it has to outlive skyx_.
  SSkyAstronomicalModel* model_ = nullptr;
  CloudVolumetric* volumetric_ = nullptr;
  CloudLayered* layered_ = nullptr;
  float animationSpeed_ = 1;
  float cloudCeiling_ = 100;
  // Starts as the texture name the module gives its own moon, so the material is touched just when
  // the environment names another one.
  std::string appliedMoonTexture_ = "SkyX_Moon.png";
  // 1 is HDR and 0 is LDR; kept as a setting for the next module.
  int lightingMode_ = 0;
  bool lightning_ = false;
};

}  // namespace QV7
