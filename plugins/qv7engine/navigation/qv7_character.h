// A crowd member: an agent of the crowd or, when not agent-controlled, a
// moving temporary obstacle of the tile cache. It moves its scene object
// through the virtual operations and tells its listener when it starts and
// stops moving, reaches its target or goes off the mesh.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourTileCache.h>

namespace Ogre {
class TerrainGroup;
}
class OgreDetourCrowd;
class OgreDetourTileCache;

class Character {
 public:
  // The empty bodies let a listener override just the events it wants. The calls come from inside
  // update() and stop(), on the caller's stack.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void characterStopped(Character*) {}
    virtual void characterMoving(Character*) {}
    virtual void targetReached(Character*) {}
    virtual void offMesh(Character*) {}
  };

  Character(OgreDetourCrowd* detourCrowd, float radius, float height, Ogre::Vector3 position);
  // Owners delete characters through this base.
  virtual ~Character();
  Character(const Character&) = delete;
  Character& operator=(const Character&) = delete;

  // Moves the character, then derives the notifications and the facing from its velocity; to be
  // called with the time since the last call.
  virtual void update(float dt);
  virtual Ogre::Vector3 getNodePosition() const = 0;
  virtual void moveForward();
  virtual void stop();
  virtual void resume();
  virtual Ogre::Vector3 getLookingDirection() = 0;
  virtual void setDebugVisibility(bool visible) = 0;
  virtual void showNode() = 0;
  virtual void hideNode() = 0;
  virtual void randomizeAnimationPosition() {}
  virtual void updatePosition(float dt);
  // Receives the steps of ordinary movement from updatePosition(), while setNodePosition()
  // receives direct placements and the terrain height correction.
  virtual void updateNodePosition(const Ogre::Vector3& position) = 0;
  virtual void setNodePosition(const Ogre::Vector3& position) = 0;
  // The rotation is relative to the present facing, so an implementation has to add it to the
  // node's orientation.
  virtual void rotateNode(const Ogre::Quaternion& rotation) = 0;
  virtual void clipToTerrainHeight();

  // Uses the node's present position, so it needs a fully constructed object.
  void load();
  void load(Ogre::Vector3 position);
  void unLoad();
  int getAgentID() const { return mAgentID; }
  const dtCrowdAgent* getAgent() const { return mAgent; }
  void setPosition(Ogre::Vector3 position);
  void updateDestination(Ogre::Vector3 destination, bool updatePreviousPath = false);
  void setDestination(Ogre::Vector3 destination);
  Ogre::Vector3 getDestination() const;
  void setVelocity(Ogre::Vector3 velocity);
  Ogre::Vector3 getVelocity();
  float getSpeed();
  float getMaxSpeed();
  void setMaxSpeed(float maxSpeed);
  float getMaxAcceleration();
  void setMaxAcceleration(float maxAcceleration);
  float getAgentRadius() const { return mAgentRadius; }
  void setAgentRadius(float radius);
  float getAgentHeight() const { return mAgentHeight; }
  void setAgentHeight(float height);
  bool isMoving();
  bool isPaused() const { return mStopped || mPaused; }
  bool isStopped() const { return mStopped; }
  bool isMovingFlag() const { return mMoving; }
  bool destinationReached();
  void setAgentControlled(bool agentControlled);
  bool isAgentControlled() const { return mAgentControlled; }
  // The tile cache is borrowed. Without one, a manually moved character leaves no obstacle.
  void setDetourTileCache(OgreDetourTileCache* tileCache) { mDetourTileCache = tileCache; }
  // Null turns the height correction off.
  void clipToTerrain(Ogre::TerrainGroup* terrainGroup) { mClipTo = terrainGroup; }
  Ogre::Vector3 getRelativeLookingDirection() const { return mLookingDirection; }
  void setRelativeLookingDirection(Ogre::Vector3 direction) { mLookingDirection = direction; }
  dtObstacleRef getTempObstacle() const { return mTempObstacle; }

  // May be null; it is not deleted here, so it has to outlive its use or be reset.
  Listener* mListener = nullptr;

 protected:
  // Takes the agent out and puts it back at p with the character's values.
  void replaceAgent(const Ogre::Vector3& p);
  void removeTempObstacle();
  void addTempObstacle();
  void updateAgentParams();

  OgreDetourCrowd* mDetourCrowd;
  // Points at the crowd's own agent, and is null exactly when there is none to follow. It has to
  // be fetched again whenever the agent is removed and added.
  const dtCrowdAgent* mAgent = nullptr;
  // Negative while no agent is held.
  int mAgentID = -1;
  Ogre::Vector3 mDestination = Ogre::Vector3::ZERO;
  // Drives the node only when the character is not agent-controlled.
  Ogre::Vector3 mManualVelocity = Ogre::Vector3::ZERO;
  // Switches update() off altogether, whereas mPaused alone only shows in isPaused() and
  // isMoving().
  bool mStopped = false;
  bool mPaused = false;
  // The result of the last speed test, kept so that starting and stopping are each told once.
  bool mMoving = false;
  bool mAgentControlled = true;
  OgreDetourTileCache* mDetourTileCache = nullptr;
  // Zero stands for no obstacle.
  dtObstacleRef mTempObstacle = 0;
  Ogre::TerrainGroup* mClipTo = nullptr;
  Ogre::Vector3 mLookingDirection = Ogre::Vector3::UNIT_X;
  float mAgentRadius;
  float mAgentHeight;
  // These two limits are kept here as well as in the agent, so that an agent added later starts
  // with them.
  float mMaxAcceleration = 8.0f;
  float mMaxSpeed = 1.5f;
  // The agent state last told to the listener; it advances only while a listener is set.
  int mLastState = 0;
};
