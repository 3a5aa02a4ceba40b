// The project's own water module on OGRE: a surface displaced by a Perlin
// noise and laid out by a geometry module (a grid projected from the
// camera over a plane, a finite square grid or a radial grid), shaded with
// a water colour, a sun reflection and the optional effects a component
// mask switches on. The instance renders for one camera's viewport and
// any more viewports it is given (stereo eyes).
#pragma once
#include <OgreColourValue.h>
#include <OgrePlane.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class ManualObject;
class SceneManager;
class SceneNode;
class Viewport;
}  // namespace Ogre

namespace Hydrax {

class Hydrax;

// The optional effects; the module ignores smoothing, caustics and god rays
// without depth, and underwater reflections and god rays without underwater.
enum HydraxComponent {
  HYDRAX_COMPONENT_SUN = 1 << 0,
  HYDRAX_COMPONENT_FOAM = 1 << 1,
  HYDRAX_COMPONENT_DEPTH = 1 << 2,
  HYDRAX_COMPONENT_SMOOTH = 1 << 3,
  HYDRAX_COMPONENT_CAUSTICS = 1 << 4,
  HYDRAX_COMPONENT_UNDERWATER = 1 << 5,
  HYDRAX_COMPONENT_UNDERWATER_REFLECTIONS = 1 << 6,
  HYDRAX_COMPONENT_UNDERWATER_GODRAYS = 1 << 7,
  HYDRAX_COMPONENTS_NONE = 0,
  HYDRAX_COMPONENTS_ALL = 255,
};

// How the geometry hands normals to the shading.
struct MaterialManager {
  enum NormalMode { NM_TEXTURE = 0, NM_VERTEX = 1, NM_RTT = 2 };
};

// The render textures: the scene mirrored about the water plane and
// clipped at it, the scene under it, and the depth under the water seen
// directly and mirrored. Each is drawn with the visibility mask, from a
// camera that copies the instance's, with the listeners told before and
// after.
class RttManager {
 public:
  enum RttType { RTT_REFLECTION = 0, RTT_REFRACTION = 1, RTT_DEPTH = 2, RTT_DEPTH_REFLECTION = 3 };
  class RttListener {
   public:
    virtual ~RttListener() {}
    virtual void preRenderTargetUpdate(const RttType&) {}
    virtual void postRenderTargetUpdate(const RttType&) {}
  };
  explicit RttManager(Hydrax* hydrax) : hydrax_(hydrax) {}
  ~RttManager() { remove(); }
  void addRttListener(RttListener* listener);
  void removeRttListener(RttListener* listener);
  const std::vector<RttListener*>& getRttListeners() const { return listeners_; }
  // Objects drawn into the textures: the surface itself carries flag 1.
  void setVisibilityMask(const std::uint32_t& mask);
  std::uint32_t getVisibilityMask() const { return mask_; }
  void create();
  void remove();
  // Draws the textures the active effects need.
  void update();
  // The texture's name, empty before creation.
  std::string getTextureName(const RttType& type) const;

 private:
  struct Target;
  void draw(const RttType& type);
  Hydrax* hydrax_;
  std::vector<RttListener*> listeners_;
  std::uint32_t mask_ = 0xFFFFFFFF;
  std::vector<Target*> targets_;
  class DepthScheme;
  DepthScheme* depthScheme_ = nullptr;
};

class GodRaysManager {
 public:
  void setSimulationSpeed(const float& speed) { speed_ = speed; }
  float getSimulationSpeed() const { return speed_; }
  void setNumberOfRays(const int& n) { rays_ = n; }
  int getNumberOfRays() const { return rays_; }
  void setRaysSize(const float& size) { size_ = size; }
  float getRaysSize() const { return size_; }
  void setObjectIntersectionsEnabled(const bool& on) { intersections_ = on; }
  bool isObjectIntersectionsEnabled() const { return intersections_; }

 private:
  float speed_ = 5;
  int rays_ = 100;
  float size_ = 0.03f;
  bool intersections_ = false;
};

namespace Noise {

class Noise {
 public:
  explicit Noise(const std::string& name) : name_(name) {}
  virtual ~Noise() {}
  const std::string& getName() const { return name_; }
  virtual void update(const float& timeSinceLastFrame) = 0;
  // Height in about -1..1 at a point of the plane.
  virtual float getValue(const float& x, const float& y) const = 0;

 private:
  std::string name_;
};

// Octaves of gradient noise over the plane and time; each octave doubles
// the frequency, weighs falloff times the previous one and runs its time
// the time multiplier faster.
class Perlin : public Noise {
 public:
  struct Options {
    int Octave = 8;
    float Scale = 0.085f;
    float Falloff = 0.49f;
    float Animspeed = 1.4f;
    float Timemulti = 1.27f;
    float GPU_Strength = 2.0f;
    Ogre::Vector3 GPU_LODParameters{0.5f, 50, 150000};
  };
  explicit Perlin(const Options& options);
  void setOptions(const Options& options);
  const Options& getOptions() const { return options_; }
  void update(const float& timeSinceLastFrame) override;
  float getValue(const float& x, const float& y) const override;
  double getTime() const { return time_; }

 private:
  // Each octave's time, the same for every point of a frame.
  void retime();
  float gradientNoise(float x, float y, float z) const;
  Options options_;
  double time_ = 0;
  std::vector<float> octaveTimes_;
  unsigned char permutation_[512];
};

// A record only: nothing here builds this noise.
namespace FFT {
struct Options {
  int Resolution = 128;
  float PhysicalResolution = 32;
  float Scale = 0.25f;
  Ogre::Vector2 WindDirection{4, 5};
  float AnimationSpeed = 0.1f;
  float KwPower = 6;
  float Amplitude = 1;
  float GPU_Strength = 0.2f;
  Ogre::Vector3 GPU_LODParameters{0.5f, 50, 150000};
};
}  // namespace FFT

}  // namespace Noise

namespace Module {

// Lays out the surface's vertices, displaced by the noise it owns, with a
// normal per vertex. Positions are relative to the instance's position.
class Module {
 public:
  struct Vertex {
    Ogre::Vector3 position;
    Ogre::Vector3 normal;
  };
  Module(const std::string& name, Hydrax* hydrax, Noise::Noise* noise, const MaterialManager::NormalMode& mode);
  virtual ~Module();
  const std::string& getName() const { return name_; }
  Noise::Noise* getNoise() const { return noise_; }
  MaterialManager::NormalMode getNormalMode() const { return normalMode_; }
  // Recomputes the vertices for the current camera and noise time.
  virtual void update(const float& timeSinceLastFrame);
  const std::vector<Vertex>& getVertices() const { return vertices_; }
  const std::vector<std::uint32_t>& getIndices() const { return indices_; }
  // The displaced height at a point, relative to the instance.
  virtual float getHeigth(const Ogre::Vector2& position) const;

 protected:
  // The undisplaced layout.
  virtual void layOut(std::vector<Ogre::Vector3>& points) = 0;
  // The waves' height, and how far they lean along their normals.
  void setWaves(const float& strength, const bool& choppy, const float& choppyStrength)
  {
    strength_ = strength;
    choppyStrength_ = choppy ? choppyStrength : 0;
  }
  // A (columns + 1) by (rows + 1) lattice's triangles.
  void gridIndices(const int& columns, const int& rows);
  Hydrax* hydrax_;

 private:
  void computeNormals();
  std::string name_;
  Noise::Noise* noise_;
  MaterialManager::NormalMode normalMode_;
  std::vector<Vertex> vertices_;
  std::vector<std::uint32_t> indices_;
  std::vector<Ogre::Vector3> points_;
  float strength_ = 0;
  float choppyStrength_ = 0;
};

// A lattice spread over the screen and cast from the camera onto the plane;
// rows that miss it stop just under the horizon, far away.
class ProjectedGrid : public Module {
 public:
  struct Options {
    int Complexity = 256;
    float Strength = 35;
    float Elevation = 50;
    bool Smooth = false;
    bool ForceRecalculateGeometry = false;
    bool ChoppyWaves = true;
    float ChoppyStrength = 3.75f;
  };
  ProjectedGrid(Hydrax* hydrax, Noise::Noise* noise, const Ogre::Plane& plane, const MaterialManager::NormalMode& mode,
                const Options& options);
  void setOptions(const Options& options);
  const Options& getOptions() const { return options_; }
  const Ogre::Plane& getPlane() const { return plane_; }

 protected:
  void layOut(std::vector<Ogre::Vector3>& points) override;

 private:
  Ogre::Plane plane_;
  Options options_;
};

// A square lattice of a finite plane centred on the instance.
class SimpleGrid : public Module {
 public:
  struct Size {
    int Width;
    int Height;
  };
  struct Options {
    int Complexity = 256;
    Size MeshSize{100, 100};
    float Strength = 32.5f;
    bool Smooth = false;
    bool ChoppyWaves = true;
    float ChoppyStrength = 0.065f;
  };
  SimpleGrid(Hydrax* hydrax, Noise::Noise* noise, const MaterialManager::NormalMode& mode, const Options& options);
  const Options& getOptions() const { return options_; }

 protected:
  void layOut(std::vector<Ogre::Vector3>& points) override;

 private:
  Options options_;
};

// Circles around the instance, their radii growing with the step by the
// cube, fifth-power and linear step sizes up to the radius.
class RadialGrid : public Module {
 public:
  struct Options {
    int Steps = 250;
    int Circles = 250;
    float Radius = 100;
    bool Smooth = false;
    bool ChoppyWaves = true;
    float ChoppyStrength = 3.5f;
    float StepSizeCube = 0.00001f;
    float StepSizeFive = 0;
    float StepSizeLin = 0.1f;
    float Strength = 32.5f;
  };
  RadialGrid(Hydrax* hydrax, Noise::Noise* noise, const MaterialManager::NormalMode& mode, const Options& options);
  const Options& getOptions() const { return options_; }

 protected:
  void layOut(std::vector<Ogre::Vector3>& points) override;

 private:
  Options options_;
};

}  // namespace Module

class Hydrax {
 public:
  Hydrax(Ogre::SceneManager* sceneManager, Ogre::Camera* camera, Ogre::Viewport* viewport);
  ~Hydrax();

  void create();
  void remove();
  bool isCreated() const { return created_; }
  void update(const float& timeSinceLastFrame);

  Ogre::SceneManager* getSceneManager() const { return sceneManager_; }
  // The viewport's current camera: a stereo manager holding the viewport
  // swaps in a camera of its own and destroys it on release.
  Ogre::Camera* getCamera() const;
  Ogre::Viewport* getViewport() const { return viewport_; }
  void addViewport(Ogre::Viewport* viewport);
  void removeViewport(Ogre::Viewport* viewport);
  const std::vector<Ogre::Viewport*>& getViewports() const { return viewports_; }

  // The instance owns the module (and through it the noise) once given it.
  void setModule(Module::Module* module);
  Module::Module* getModule() const { return module_; }
  RttManager* getRttManager() { return &rtt_; }
  GodRaysManager* getGodRaysManager() { return &godRays_; }
  Ogre::ManualObject* getEntity() const { return entity_; }
  Ogre::SceneNode* getSceneNode() const { return node_; }

  void setComponents(const HydraxComponent& components);
  HydraxComponent getComponents() const { return components_; }
  // Whether an effect is switched on and has what it needs.
  bool isComponent(const HydraxComponent& component) const;

  void setPosition(const Ogre::Vector3& position);
  const Ogre::Vector3& getPosition() const { return position_; }
  void setPlanesError(const float& error) { planesError_ = error; }
  float getPlanesError() const { return planesError_; }
  void setWaterColor(const Ogre::Vector3& colour) { waterColour_ = colour; }
  const Ogre::Vector3& getWaterColor() const { return waterColour_; }
  void setUnderwaterCameraSwitchDelta(const float& delta) { switchDelta_ = delta; }
  float getUnderwaterCameraSwitchDelta() const { return switchDelta_; }
  void setGlobalTransparency(const float& t) { globalTransparency_ = t; }
  float getGlobalTransparency() const { return globalTransparency_; }
  void setFullReflectionDistance(const float& d) { fullReflectionDistance_ = d; }
  float getFullReflectionDistance() const { return fullReflectionDistance_; }
  void setNormalDistortion(const float& d) { normalDistortion_ = d; }
  float getNormalDistortion() const { return normalDistortion_; }
  bool isCurrentFrameUnderwater() const { return underwater_; }
  // Scales the noise's time; 0 freezes the waves.
  void setTimeMultiplier(const float& m) { timeMultiplier_ = m; }
  float getTimeMultiplier() const { return timeMultiplier_; }

  void setSunPosition(const Ogre::Vector3& p) { sunPosition_ = p; }
  const Ogre::Vector3& getSunPosition() const { return sunPosition_; }
  void setSunStrength(const float& s) { sunStrength_ = s; }
  float getSunStrength() const { return sunStrength_; }
  void setSunArea(const float& a) { sunArea_ = a; }
  float getSunArea() const { return sunArea_; }
  void setSunColor(const Ogre::Vector3& c) { sunColour_ = c; }
  const Ogre::Vector3& getSunColor() const { return sunColour_; }
  void setFoamMaxDistance(const float& d) { foamMaxDistance_ = d; }
  float getFoamMaxDistance() const { return foamMaxDistance_; }
  void setFoamScale(const float& s) { foamScale_ = s; }
  float getFoamScale() const { return foamScale_; }
  void setFoamStart(const float& s) { foamStart_ = s; }
  float getFoamStart() const { return foamStart_; }
  void setFoamTransparency(const float& t) { foamTransparency_ = t; }
  float getFoamTransparency() const { return foamTransparency_; }
  void setDepthLimit(const float& l) { depthLimit_ = l; }
  float getDepthLimit() const { return depthLimit_; }
  void setDistLimit(const float& l) { distLimit_ = l; }
  float getDistLimit() const { return distLimit_; }
  void setSmoothPower(const float& p) { smoothPower_ = p; }
  float getSmoothPower() const { return smoothPower_; }
  void setCausticsScale(const float& s) { causticsScale_ = s; }
  float getCausticsScale() const { return causticsScale_; }
  void setCausticsPower(const float& p) { causticsPower_ = p; }
  float getCausticsPower() const { return causticsPower_; }
  void setCausticsEnd(const float& e) { causticsEnd_ = e; }
  float getCausticsEnd() const { return causticsEnd_; }
  void setGodRaysExposure(const Ogre::Vector3& e) { godRaysExposure_ = e; }
  const Ogre::Vector3& getGodRaysExposure() const { return godRaysExposure_; }
  void setGodRaysIntensity(const float& i) { godRaysIntensity_ = i; }
  float getGodRaysIntensity() const { return godRaysIntensity_; }

 private:
  void uploadSurface();
  void applyShading();
  Ogre::SceneManager* sceneManager_;
  Ogre::Camera* camera_;
  Ogre::Viewport* viewport_;
  std::vector<Ogre::Viewport*> viewports_;
  Module::Module* module_ = nullptr;
  RttManager rtt_{this};
  GodRaysManager godRays_;
  Ogre::ManualObject* entity_ = nullptr;
  Ogre::SceneNode* node_ = nullptr;
  std::string material_;
  bool created_ = false;
  bool underwater_ = false;
  HydraxComponent components_ = HYDRAX_COMPONENTS_NONE;
  Ogre::Vector3 position_{0, 0, 0};
  float planesError_ = 0;
  Ogre::Vector3 waterColour_{0, 0.1f, 0.172f};
  float switchDelta_ = 1.25f;
  float globalTransparency_ = 0.05f;
  float fullReflectionDistance_ = 99999997952.0f;
  float normalDistortion_ = 0.09f;
  float timeMultiplier_ = 1;
  Ogre::Vector3 sunPosition_{5000, 3000, 1};
  float sunStrength_ = 1.75f;
  float sunArea_ = 150;
  Ogre::Vector3 sunColour_{1, 0.75f, 0.25f};
  float foamMaxDistance_ = 75000000;
  float foamScale_ = 0.0075f;
  float foamStart_ = 0;
  float foamTransparency_ = 1;
  float depthLimit_ = 0;
  float distLimit_ = 50;
  float smoothPower_ = 30;
  float causticsScale_ = 20;
  float causticsPower_ = 15;
  float causticsEnd_ = 0.55f;
  Ogre::Vector3 godRaysExposure_{0.76f, 2.46f, 2.29f};
  float godRaysIntensity_ = 0.015f;
};

}  // namespace Hydrax
