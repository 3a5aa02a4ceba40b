// The scene's services from later subsystems, as far as the scene calls
// them: environment and crowd manager (the physics world is the physics
// layer's, SPhysicWorld). The
// animations are the animation layer's own (SAnim and its kinds), the
// lighting and shadow managers the lighting layer's (SLightingManager,
// SShadowManager), scene materials and textures the material layer's
// (SMaterial, STexture).
// Each is a recording stand-in that grows with the part that owns it: the
// calls the scene makes are appended to one process-wide list, as
// "Class::Operation args" lines, so their order can be read back.
#pragma once
#include <OgreFrameListener.h>
#include <OgreMaterial.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_texture.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace Ogre {
class Camera;
class Viewport;
}

namespace QV7 {

class SScene;
class SNode;
class SSkeleton;
class SWidget;
class SViewPort;

std::vector<std::string>& QV7sceneCalls();
void QV7noteCall(const std::string& line);

// The environment's water and sky as far as the stereo output calls them:
// each call is recorded with its viewport's address; a test installs them.
class SEnvironmentComponent {
 public:
  explicit SEnvironmentComponent(const char* kind) : kind_(kind) {}
  virtual ~SEnvironmentComponent() = default;
  bool GetEnable() const { return enabled_; }
  void SetEnable(bool on) { enabled_ = on; }
  void AddViewport(Ogre::Viewport* viewport) { note("AddViewport", viewport); }
  void RemoveViewport(Ogre::Viewport* viewport) { note("RemoveViewport", viewport); }

 private:
  void note(const char* operation, const Ogre::Viewport* viewport);
  const char* kind_;
  bool enabled_ = true;
};
class SWater : public SEnvironmentComponent {
 public:
  SWater() : SEnvironmentComponent("Water") {}
};
class SSky : public SEnvironmentComponent {
 public:
  SSky() : SEnvironmentComponent("Sky") {}
};

class SEnvironment {
 public:
  SEnvironment(SScene* scene, const std::string& name) : scene_(scene), name_(name) {}
  const std::string& GetName() const { return name_; }
  void RegisterViewport(SViewPort* viewport)
  {
    QV7noteCall("Environment::RegisterViewport");
    viewports_.insert(viewport);
  }
  void UnregisterViewport(SViewPort* viewport)
  {
    QV7noteCall("Environment::UnregisterViewport");
    viewports_.erase(viewport);
  }
  bool IsRegisteredViewport(SViewPort* viewport) const { return viewports_.count(viewport) != 0; }
  // Whether a registered viewport wraps that renderer viewport.
  bool IsRegisteredViewport(const Ogre::Viewport* viewport) const;
  SWater* GetWater() const { return water_.get(); }
  SSky* GetSky() const { return sky_.get(); }
  void SetWater(std::unique_ptr<SWater> water) { water_ = std::move(water); }
  void SetSky(std::unique_ptr<SSky> sky) { sky_ = std::move(sky); }
  void UpdateCamera(SViewPort*) { QV7noteCall("Environment::UpdateCamera"); }
  void UnregisterCamera(Ogre::Camera*) { QV7noteCall("Environment::UnregisterCamera"); }
  // The sun's and the moon's shadow distances (each when present).
  void SetShadowDistances(float far, float farClip);

 private:
  SScene* scene_;
  std::string name_;
  std::set<SViewPort*> viewports_;
  std::unique_ptr<SWater> water_;
  std::unique_ptr<SSky> sky_;
};

// Navigation: each registration is recorded as
// "RecastCrowdManager::Operation node-name".
class SRecastCrowdManager {
 public:
  enum RecastCrowdType {
    QV7_NAVIGATION_NONE = 0,
    QV7_NAVIGATION_MESH = 1,
    QV7_NAVIGATION_BOX_OBSTACLE = 2,
    QV7_NAVIGATION_CYLINDER_OBSTACLE = 3,
    QV7_NAVIGATION_CONVEX_OBSTACLE = 4,
    QV7_NAVIGATION_STEER_CHARACTER = 5,
    QV7_NAVIGATION_CHARACTER = 6,
  };
  explicit SRecastCrowdManager(SScene* scene) : scene_(scene) {}
  void Update(const Ogre::FrameEvent& event);
  void AddNavigationMesh(SNode* entity) { note("AddNavigationMesh", entity); }
  void RemoveNavigationMesh(SNode* entity) { note("RemoveNavigationMesh", entity); }
  void AddObstacle(SNode* node) { note("AddObstacle", node); }
  void RemoveObstacle(SNode* node) { note("RemoveObstacle", node); }
  void AddCharacter(SNode* node) { note("AddCharacter", node); }
  void RemoveCharacter(SNode* node) { note("RemoveCharacter", node); }
  void SetCharacterRadius(SNode* node, float) { note("SetCharacterRadius", node); }
  void SetCharacterHeight(SNode* node, float) { note("SetCharacterHeight", node); }
  void SetCharacterDestination(SNode* node, const Ogre::Vector3&, bool) { note("SetCharacterDestination", node); }
  void UpdateCharacterNode(SNode* node) { note("UpdateCharacterNode", node); }
  void UpdateObstacleNode(SNode* node) { note("UpdateObstacleNode", node); }

 private:
  void note(const char* operation, SNode* node);
  SScene* scene_;
};

}  // namespace QV7
