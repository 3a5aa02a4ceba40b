// A scene's navigation: the entities scripts mark as walkable built into a
// tiled mesh on demand, box, cylinder and convex obstacles kept in the tile
// cache in step with their nodes, and a crowd whose characters move their
// nodes and report their state changes to scripts as VM events.
#pragma once
#include <OgreFrameListener.h>
#include <OgreVector.h>

#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_obstacles.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"
#include "plugins/qv7engine/navigation/qv7_scene_crowd.h"

namespace Ogre {
class Entity;
}
class OgreDetourTileCache;

namespace QV7 {

class SScene;
class SNode;
class SEntity;

// A character node's wishes; they outlive mesh rebuilds.
struct CharacterParams {
  float radius = 0.25f;
  float height = 2.0f;
  bool positionAuto = false;
  Ogre::Vector3 destination = Ogre::Vector3::ZERO;
  // The origin is a destination too: this says whether one was given.
  bool hasDestination = false;
  Ogre::Vector3 lookingDirection = Ogre::Vector3::UNIT_X;
  float maxSpeed = 1.0f;
  float randomSpeedMin = 0.5f;
  float randomSpeedMax = 1.5f;
};

struct OffConnectionParams {
  float radius = 0;
  int bidirectional = 0;
  Ogre::Vector3 start = Ogre::Vector3::ZERO;
  Ogre::Vector3 end = Ogre::Vector3::ZERO;
};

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

  explicit SRecastCrowdManager(SScene* scene);
  ~SRecastCrowdManager();
  SRecastCrowdManager(const SRecastCrowdManager&) = delete;
  SRecastCrowdManager& operator=(const SRecastCrowdManager&) = delete;

  void Update(const Ogre::FrameEvent& event);
  bool UpdateNavigationMesh();

  bool AddNavigationMesh(SEntity* entity);
  bool RemoveNavigationMesh(SEntity* entity);
  // An entity whose background load ended: it can join the mesh or become
  // its obstacle now.
  void EntityLoaded(SEntity* entity);
  void AddObstacle(SNode* node);
  void RemoveObstacle(SNode* node);
  bool UpdateObstacleNode(SNode* node);

  void AddCharacter(SNode* node);
  void RemoveCharacter(SNode* node);
  void StopCharacter(SNode* node);
  void ResumeCharacter(SNode* node);
  void UpdateCharacterNode(SNode* node);
  void SetCharacterRadius(SNode* node, float radius);
  void SetCharacterHeight(SNode* node, float height);
  void SetCharacterSpeed(SNode* node, float speed);
  float GetCharacterSpeed(SNode* node);
  void SetCharacterVelocity(SNode* node, const Ogre::Vector3& velocity);
  Ogre::Vector3 GetCharacterVelocity(SNode* node);
  void SetCharacterPositionAuto(SNode* node, bool on);
  void SetCharacterLookingDirection(SNode* node, const Ogre::Vector3& direction);
  void SetCharacterRandomSpeedRange(SNode* node, float minimum, float maximum);
  void SetCharacterDestination(SNode* node, const Ogre::Vector3& destination, bool adjust);
  std::unordered_map<SNode*, CharacterParams*> GetCharacterNodeList() const { return characterParams_; }

  void SetTileSize(int size);
  int GetTileSize() const { return tileSize_; }
  void SetParameters(float agentRadius, float agentHeight, float agentMaxSlope, float agentMaxClimb, float cellSize,
                     float cellHeight, float regionMinSize, float regionMergeSize);
  OgreRecastConfigParams GetParameters() const { return params_; }
  // The cell counts and world values derived from a record's settings.
  static void DeriveParameters(OgreRecastConfigParams& params);
  void SetOffConnectionList(std::vector<OffConnectionParams> connections);
  const std::vector<OffConnectionParams>& GetOffConnectionList() const { return offConnections_; }

  bool GetNavigationPosition(Ogre::Vector3& position);
  bool GetNavigationRandomPosition(Ogre::Vector3& position);
  bool GetNavigationRandomPosition(Ogre::Vector3& position, float radius);

  void ShowDebug(bool on);
  bool GetDebug() const { return debug_; }

  // What the manager holds, for those who look at it (tests, the bench).
  SCrowdManagerInst* GetCrowd() const { return crowd_; }
  OgreRecast* GetRecast() const { return recast_; }
  OgreDetourTileCache* GetTileCache() const { return tileCache_; }
  bool IsDirty() const { return dirty_; }
  const std::vector<Ogre::Entity*>& GetNavigationEntities() const { return entities_; }
  SCollision* GetCollision(SNode* node) const;
  SConvexVolume* GetConvexVolume(SNode* node) const;
  CharacterParams* GetCharacterParams(SNode* node) const;

 private:
  SCharacter* liveCharacter(SNode* node) const;
  // The entity's renderer entity once its load has ended, else null.
  static Ogre::Entity* loadedEntity(SNode* node);
  void destroyNavigation();

  SScene* scene_;
  SCrowdManagerInst* crowd_ = nullptr;
  OgreRecast* recast_ = nullptr;
  OgreDetourTileCache* tileCache_ = nullptr;
  bool dirty_ = false;
  OgreRecastConfigParams params_;
  int tileSize_ = 32;
  bool debug_ = false;
  std::vector<Ogre::Entity*> entities_;
  // Mesh entities still loading: they join the list when the load ends.
  std::vector<SEntity*> waitingEntities_;
  std::unordered_map<SNode*, SCollision*> collisions_;
  std::unordered_map<SNode*, SConvexVolume*> convexVolumes_;
  std::unordered_map<SNode*, CharacterParams*> characterParams_;
  std::vector<OffConnectionParams> offConnections_;
};

}  // namespace QV7
