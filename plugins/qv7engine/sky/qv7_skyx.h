// The project's own sky module on OGRE: an atmosphere dome drawn with
// single scattering, the sun's disc and the stars in it, a phase-shaded
// moon billboard, cloud layers as scrolled noise sheets, volumetric clouds
// marched through a 3-D noise, and lightning bolts that light them. A
// controller supplies the sun and moon directions and the moon phase; the
// module never owns it.
#pragma once
#include <OgreColourValue.h>
#include <OgreRenderTargetListener.h>
#include <OgreVector.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Ogre {
class BillboardSet;
class Camera;
class ManualObject;
class SceneManager;
class SceneNode;
}  // namespace Ogre

namespace SkyX {

class SkyX;

class Controller {
 public:
  explicit Controller(const bool& deleteBySkyX) : deleteBySkyX_(deleteBySkyX) {}
  virtual ~Controller() {}
  virtual void update(const float& simDeltaTime) = 0;
  virtual Ogre::Vector3 getSunDirection() = 0;
  virtual Ogre::Vector3 getMoonDirection() = 0;
  virtual float getMoonPhase() = 0;
  bool getDeleteBySkyX() const { return deleteBySkyX_; }

 private:
  bool deleteBySkyX_;
};

// Colour frames keyed by a position in 0..1, linearly interpolated.
class ColorGradient {
 public:
  void addCFrame(const std::pair<Ogre::Vector3, float>& frame) { frames_.push_back(frame); }
  void clear() { frames_.clear(); }
  const std::vector<std::pair<Ogre::Vector3, float>>& getColorFrames() const { return frames_; }
  Ogre::Vector3 getColor(const float& p) const;

 private:
  std::vector<std::pair<Ogre::Vector3, float>> frames_;
};

class AtmosphereManager {
 public:
  struct Options {
    float InnerRadius = 9.77501f;
    float OuterRadius = 10.2963f;
    float HeightPosition = 0.01f;
    float RayleighMultiplier = 0.0022f;
    float MieMultiplier = 0.000675f;
    float SunIntensity = 30;
    Ogre::Vector3 WaveLength{0.57f, 0.54f, 0.44f};
    float G = -0.991f;
    float Exposure = 2;
    int NumberOfSamples = 4;
  };
  explicit AtmosphereManager(SkyX* skyx) : skyx_(skyx) {}
  void _update(const Options& options, const bool& forceToUpdateAll = false);
  const Options& getOptions() const { return options_; }

 private:
  SkyX* skyx_;
  Options options_;
};

class CloudLayer {
 public:
  struct Options {
    float Height = 100;
    float Scale = 0.001f;
    Ogre::Vector2 WindDirection{1, 1};
    float TimeMultiplier = 0.125f;
    float DistanceAttenuation = 0.05f;
    float DetailAttenuation = 1;
    float HeightVolume = 0.25f;
    float VolumetricDisplacement = 0.01f;
  };
  CloudLayer(SkyX* skyx, const Options& options, int number);
  ~CloudLayer();
  void setOptions(const Options& options) { options_ = options; }
  const Options& getOptions() const { return options_; }
  // Writes the options, the scroll offset and the sun into the layer's pass.
  void _updateInternalPassParameters();
  // Scrolls the noise by the wind: module time multiplier × layer time
  // multiplier × wind direction per second.
  void _advance(const float& timeSinceLastUpdate);
  Ogre::Vector2 getScrollOffset() const { return offset_; }
  const std::string& getMaterialName() const { return material_; }
  Ogre::ManualObject* getShell() const { return shell_; }

 private:
  SkyX* skyx_;
  Options options_;
  Ogre::Vector2 offset_{0, 0};
  std::string material_;
  Ogre::ManualObject* shell_ = nullptr;
};

class CloudsManager {
 public:
  explicit CloudsManager(SkyX* skyx) : skyx_(skyx) {}
  ~CloudsManager() { removeAll(); }
  CloudLayer* add(const CloudLayer::Options& options);
  void remove(CloudLayer* layer);
  void removeAll();
  const std::vector<CloudLayer*>& getCloudLayers() const { return layers_; }
  void _update(const float& timeSinceLastUpdate);

 private:
  SkyX* skyx_;
  std::vector<CloudLayer*> layers_;
  int made_ = 0;
};

class LightningManager {
 public:
  struct Bolt {
    Ogre::Vector3 position, direction;
    float length;
    int subdivisions;
    std::vector<Ogre::Vector3> points;
    float age = 0;
  };
  void setEnabled(const bool& on) { enabled_ = on; }
  bool isEnabled() const { return enabled_; }
  void setAverageLightningApparitionTime(const float& t) { apparitionTime_ = t; }
  float getAverageLightningApparitionTime() const { return apparitionTime_; }
  void setLightningColor(const Ogre::Vector3& c) { colour_ = c; }
  Ogre::Vector3 getLightningColor() const { return colour_; }
  void setLightningTimeMultiplier(const float& m) { timeMultiplier_ = m; }
  float getLightningTimeMultiplier() const { return timeMultiplier_; }
  // A jagged strip of subdivisions + 1 points from the position.
  const Bolt* addLightning(const Ogre::Vector3& position, const Ogre::Vector3& direction, const float& length,
                           const int& subdivisions);
  const std::vector<Bolt>& getBolts() const { return bolts_; }
  // A bolt's subdivisions from the renderer's random number r: r x 18 + 12.
  static int randomSubdivisions();
  // The strongest flash of the bolts alive, 1 as one appears, 0 without.
  float getFlash() const;
  void _update(const float& timeSinceLastUpdate);

 private:
  bool enabled_ = false;
  float apparitionTime_ = 1.5f;
  Ogre::Vector3 colour_{1, 1, 1};
  float timeMultiplier_ = 1;
  std::vector<Bolt> bolts_;
};

// The volumetric clouds, made only where 3-D textures exist: a shell on
// the dome whose program marches each view ray through the clouds' slab,
// and the lightning's bolts drawn as strips beside the camera.
class VCloudsManager {
 public:
  explicit VCloudsManager(SkyX* skyx) : skyx_(skyx) {}
  VCloudsManager(const VCloudsManager&) = delete;
  VCloudsManager& operator=(const VCloudsManager&) = delete;
  void setAutoupdate(const bool& on) { autoupdate_ = on; }
  bool getAutoupdate() const { return autoupdate_; }
  void create(const float& radius);
  void remove();
  bool isCreated() const { return created_; }
  float getRadius() const { return radius_; }
  Ogre::Vector2 getHeight() const { return {radius_ * 0.025f, radius_ * 0.1f}; }
  void setWindSpeed(const float& s) { windSpeed_ = s; }
  float getWindSpeed() const { return windSpeed_; }
  void setWindDirection(const Ogre::Radian& d) { windDirection_ = d; }
  Ogre::Radian getWindDirection() const { return windDirection_; }
  void setWheater(const float& humidity, const float& averageCloudsSize, const bool& delayedResponse);
  float getHumidity() const { return humidity_; }
  float getAverageCloudsSize() const { return averageSize_; }
  bool getDelayedResponse() const { return delayedResponse_; }
  void setSunGradient(const ColorGradient& g) { sunGradient_ = g; }
  const ColorGradient& getSunGradient() const { return sunGradient_; }
  void unregisterCamera(Ogre::Camera* camera) { cameraData_.erase(camera); }
  void setDataUpdateTime(const float& t) { updateTime_ = t; }
  float getDataUpdateTime() const { return updateTime_; }
  LightningManager* getLightningManager() { return &lightning_; }
  void _update(const float& timeSinceLastUpdate);

 private:
  float cellSize() const;
  void strikeOnItsOwn(const float& dt);
  void applyParameters();
  void drawBolts();
  SkyX* skyx_;
  Ogre::ManualObject* shell_ = nullptr;
  Ogre::ManualObject* strips_ = nullptr;
  Ogre::Vector2 offset_{0, 0};  // the wind's travel (world x, z), within one noise tile
  // The weather as drawn: a delayed response brings it to the set one
  // over the data update time.
  float shownHumidity_ = 0.9f, shownSize_ = 0.5f;
  bool autoupdate_ = true;
  bool created_ = false;
  float radius_ = 0;
  float windSpeed_ = 800;
  Ogre::Radian windDirection_{0};
  float humidity_ = 0.9f, averageSize_ = 0.5f;
  bool delayedResponse_ = true;
  float updateTime_ = 10;
  ColorGradient sunGradient_;
  std::map<Ogre::Camera*, float> cameraData_;
  LightningManager lightning_;
};

class SkyX : public Ogre::RenderTargetListener {
 public:
  enum LightingMode { LM_LDR = 0, LM_HDR = 1 };
  SkyX(Ogre::SceneManager* sceneManager, Controller* controller);
  ~SkyX() override;

  void create();
  void remove();
  bool isCreated() const { return created_; }
  void update(const float& timeSinceLastUpdate);

  void setTimeMultiplier(const float& m) { timeMultiplier_ = m; }
  float getTimeMultiplier() const { return timeMultiplier_; }
  void setLightingMode(const LightingMode& mode);
  LightingMode getLightingMode() const { return lightingMode_; }
  void setStarfieldEnabled(const bool& on);
  bool isStarfieldEnabled() const { return starfield_; }
  void setDomeRadiusMultiplier(const float& m) { radiusMultiplier_ = m; }
  float getDomeRadiusMultiplier() const { return radiusMultiplier_; }
  void setMoonSize(const float& size) { moonSize_ = size; }
  float getMoonSize() const { return moonSize_; }

  Ogre::SceneManager* getSceneManager() const { return sceneManager_; }
  Controller* getController() const { return controller_; }
  Ogre::ManualObject* getDome() const { return dome_; }
  Ogre::BillboardSet* getMoon() const { return moon_; }
  Ogre::SceneNode* getSceneNode() const { return node_; }
  AtmosphereManager* getAtmosphereManager() { return &atmosphere_; }
  CloudsManager* getCloudsManager() { return &clouds_; }
  VCloudsManager* getVCloudsManager() { return &vclouds_; }
  // The radius the dome and the layers are drawn at for the camera.
  float getDomeRadius() const { return domeRadius_; }

  // Before each viewport renders: the dome follows its camera.
  void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;

  // Writes the atmosphere's parameters into the dome's pass.
  void _applyAtmosphere(const AtmosphereManager::Options& options);

 private:
  void centre(Ogre::Camera* camera);
  Ogre::SceneManager* sceneManager_;
  Controller* controller_;
  bool created_ = false;
  float timeMultiplier_ = 0.1f;
  LightingMode lightingMode_ = LM_LDR;
  bool starfield_ = true;
  float radiusMultiplier_ = 0.95f;
  float moonSize_ = 0.225f;
  float domeRadius_ = 1;
  Ogre::SceneNode* node_ = nullptr;
  Ogre::ManualObject* dome_ = nullptr;
  Ogre::BillboardSet* moon_ = nullptr;
  AtmosphereManager atmosphere_;
  CloudsManager clouds_;
  VCloudsManager vclouds_;
};

}  // namespace SkyX
