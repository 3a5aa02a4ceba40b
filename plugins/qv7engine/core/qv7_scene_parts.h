// The scene's services from later subsystems, as far as the scene calls
// them: the crowd manager (the environment is the environment layer's,
// SEnvironment; the physics world the physics layer's, SPhysicWorld). The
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
#include "plugins/qv7engine/environment/qv7_environment.h"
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
