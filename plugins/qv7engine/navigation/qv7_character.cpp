// A crowd member and its notifications.
#include "plugins/qv7engine/navigation/qv7_character.h"

#include <Terrain/OgreTerrainGroup.h>

#include "plugins/qv7engine/navigation/qv7_detour_crowd.h"
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"

namespace {
// Below this speed a character counts as standing; above the second one it
// faces where it goes.
constexpr float kMovingSpeed = 0.05f;
// Update() only turns the node above this higher limit, so at a speed of 0.07 a character counts
// as moving but keeps its facing.
constexpr float kTurningSpeed = 0.1f;
}  // namespace

Character::Character(OgreDetourCrowd* detourCrowd, float radius, float height, Ogre::Vector3 position)
    : mDetourCrowd(detourCrowd), mAgentRadius(radius), mAgentHeight(height)
{
  mDestination = detourCrowd->getLastDestination();
  // The start position is passed in because getNodePosition() is pure virtual here and a derived
  // class's version cannot run inside this constructor.
  load(position);
}

// The derived part is already gone, so this may only do what needs no virtual call. The crowd must
// still exist, since a held agent is removed from it.
Character::~Character() { unLoad(); }

void Character::load(Ogre::Vector3 position)
{
  // An agent already held is kept, so a repeated load neither adds a second one nor moves the
  // first.
  if (mAgent) return;
  Ogre::Vector3 snapped = position;
  // With no navmesh point found the position is used as given, whatever the failed search left in
  // snapped.
  if (!mDetourCrowd->getRecast()->findNearestPointOnNavmesh(position, snapped)) snapped = position;
  mAgentID = mDetourCrowd->addAgent(snapped, mAgentRadius, mAgentHeight, mMaxAcceleration, mMaxSpeed);
  mAgent = mAgentID >= 0 ? mDetourCrowd->getAgent(mAgentID) : nullptr;
}

void Character::load() { load(getNodePosition()); }

void Character::unLoad()
{
  if (mAgentID >= 0) mDetourCrowd->removeAgent(mAgentID);
  mAgent = nullptr;
  mAgentID = -1;
}

void Character::replaceAgent(const Ogre::Vector3& p)
{
  mDetourCrowd->removeAgent(mAgentID);
  mAgentID = mDetourCrowd->addAgent(p, mAgentRadius, mAgentHeight, mMaxAcceleration, mMaxSpeed);
  mAgent = mAgentID >= 0 ? mDetourCrowd->getAgent(mAgentID) : nullptr;
}

void Character::update(float dt)
{
  if (mStopped) return;
  updatePosition(dt);
  // Agent states are told on change only. A return to walking repeats characterMoving for a
  // character already in motion; for one at rest the speed test below reports the start.
  if (mAgent && mListener && mAgent->state != mLastState) {
    mLastState = mAgent->state;
    if (mLastState == DT_CROWDAGENT_STATE_OFFMESH) mListener->offMesh(this);
    if (mLastState == DT_CROWDAGENT_STATE_WALKING && mMoving) mListener->characterMoving(this);
  }
  const Ogre::Vector3 velocity = getVelocity();
  const float speed = velocity.length();
  if (speed > kMovingSpeed) {
    if (mListener && !mMoving) mListener->characterMoving(this);
    mMoving = true;
    if (speed > kTurningSpeed) {
      // Only the horizontal parts count, so going up a slope does not tilt the node. The rotation
      // handed on is the turn from the present facing, not an absolute orientation. A purely
      // vertical velocity gives d no length to normalise.
      Ogre::Vector3 d(velocity.x, 0, velocity.z);
      if (d.length() > 0) d.normalise();
      const Ogre::Vector3 looking = getLookingDirection();
      const Ogre::Vector3 l(looking.x, 0, looking.z);
      rotateNode(l.getRotationTo(d));
    }
  } else {
    // Only the change from moving to standing is told, characterStopped before targetReached. A
    // character that comes to rest short of its target gets just the first.
    if (mListener && mMoving) {
      mListener->characterStopped(this);
      if (destinationReached()) mListener->targetReached(this);
    }
    mMoving = false;
  }
}

void Character::removeTempObstacle()
{
  if (!mTempObstacle) return;
  if (mDetourTileCache) mDetourTileCache->removeTempObstacle(mTempObstacle);
  mTempObstacle = 0;
}

void Character::addTempObstacle()
{
  // This overwrites the stored reference, so callers take the old obstacle away first.
  if (mDetourTileCache)
    mTempObstacle = mDetourTileCache->addTempObstacle(getNodePosition(), mAgentRadius, mAgentHeight);
}

// An agent-controlled character follows its agent; a manual one moves by
// its own velocity and stands in the tile cache as an obstacle.
void Character::updatePosition(float dt)
{
  if (mAgentControlled) {
    if (!mAgent) return;
    removeTempObstacle();
    if (mAgent->active) updateNodePosition(Ogre::Vector3(mAgent->npos[0], mAgent->npos[1], mAgent->npos[2]));
  } else {
    // A speed under 0.000001 counts as none. Returning here leaves the obstacle in place instead
    // of rebuilding it on each update.
    if (mManualVelocity.squaredLength() < 1e-12f) return;
    // The old obstacle has to go before its reference is replaced. With velocity (2, 0, 0) and dt
    // 0.5 a node at x = 10 is sent to x = 11, and the new obstacle is added where the node then
    // is.
    removeTempObstacle();
    updateNodePosition(getNodePosition() + dt * mManualVelocity);
    addTempObstacle();
  }
  if (mClipTo) clipToTerrainHeight();
}

void Character::clipToTerrainHeight()
{
  if (!mClipTo) return;
  Ogre::Vector3 p = getNodePosition();
  // The ray down is tried first, then the one up, which lifts a node that has sunk below the
  // surface. With no hit either way the height stays.
  Ogre::TerrainGroup::RayResult hit = mClipTo->rayIntersects(Ogre::Ray(p, Ogre::Vector3::NEGATIVE_UNIT_Y));
  if (!hit.hit) hit = mClipTo->rayIntersects(Ogre::Ray(p, Ogre::Vector3::UNIT_Y));
  if (!hit.hit) return;
  p.y = hit.position.y;
  setNodePosition(p);
}

void Character::updateDestination(Ogre::Vector3 destination, bool updatePreviousPath)
{
  if (!mAgentControlled || !mAgent) return;
  Ogre::Vector3 snapped;
  // A destination that cannot be snapped changes nothing: the old target, flags and velocity
  // remain. Otherwise the snapped point is kept, and getDestination() returns that one.
  if (!mDetourCrowd->getRecast()->findNearestPointOnNavmesh(destination, snapped)) return;
  mDetourCrowd->setMoveTarget(mAgentID, snapped, updatePreviousPath);
  mStopped = false;
  mPaused = false;
  mDestination = snapped;
  mManualVelocity = Ogre::Vector3::ZERO;
}

// Records the point without snapping it or asking the crowd for a path, as updateDestination()
// does. A later resume() sends it to the crowd.
void Character::setDestination(Ogre::Vector3 destination)
{
  if (!mAgentControlled || !mAgent) return;
  mStopped = false;
  mDestination = destination;
  mManualVelocity = Ogre::Vector3::ZERO;
}

Ogre::Vector3 Character::getDestination() const { return mAgentControlled ? mDestination : Ogre::Vector3::ZERO; }

void Character::setPosition(Ogre::Vector3 position)
{
  if (!mAgentControlled || !mAgent) {
    setNodePosition(position);
    return;
  }
  Ogre::Vector3 snapped;
  if (!mDetourCrowd->getRecast()->findNearestPointOnNavmesh(position, snapped)) return;
  // The agent is removed and added anew at the snapped point, so its id may change; ids read
  // earlier through getAgentID() must not be reused.
  replaceAgent(snapped);
  setNodePosition(snapped);
}

void Character::setVelocity(Ogre::Vector3 velocity)
{
  mManualVelocity = velocity;
  mStopped = false;
  mPaused = false;
  if (mAgentControlled && mAgent) mDetourCrowd->requestVelocity(mAgentID, velocity);
}

void Character::stop()
{
  mPaused = true;
  // When the crowd does not stop the agent, the character is left paused but not stopped, so
  // update() goes on following the agent.
  if (mAgentControlled && mAgent && !mDetourCrowd->stopAgent(mAgentID)) return;
  mManualVelocity = Ogre::Vector3::ZERO;
  if (!mStopped && mListener && mMoving) mListener->characterStopped(this);
  mMoving = false;
  mStopped = true;
}

void Character::resume()
{
  mStopped = false;
  mPaused = false;
  // The destination is snapped and requested again, as the crowd's earlier target is not relied
  // on.
  if (mAgentControlled && mAgent) updateDestination(mDestination, false);
}

void Character::moveForward()
{
  Ogre::Vector3 direction = getLookingDirection();
  if (direction.length() > 0) direction.normalise();
  setVelocity(direction * getMaxSpeed());
}

Ogre::Vector3 Character::getVelocity()
{
  if (!mAgentControlled) return mManualVelocity;
  if (!mAgent) return Ogre::Vector3::ZERO;
  // This is the velocity after the crowd's obstacle avoidance, so it can differ from the one
  // requested.
  return Ogre::Vector3(mAgent->nvel[0], mAgent->nvel[1], mAgent->nvel[2]);
}

float Character::getSpeed() { return getVelocity().length(); }

bool Character::isMoving()
{
  // Being neither stopped nor paused is enough, even at speed zero; isMovingFlag() gives the state
  // measured by update().
  if (!mStopped && !mPaused) return true;
  return getSpeed() != 0;
}

float Character::getMaxSpeed() { return mAgent ? mAgent->params.maxSpeed : 0; }
float Character::getMaxAcceleration() { return mAgent ? mAgent->params.maxAcceleration : 0; }

void Character::updateAgentParams()
{
  if (!mAgent) return;
  // Starting from the agent's present values keeps the fields not set here, such as its update
  // flags.
  dtCrowdAgentParams params = mAgent->params;
  params.maxSpeed = mMaxSpeed;
  params.maxAcceleration = mMaxAcceleration;
  params.radius = mAgentRadius;
  params.height = mAgentHeight;
  // Both ranges follow the character's size: radius 0.5 and top speed 1.5 give a query range of
  // 1.5 and an optimisation range of 2.5.
  params.collisionQueryRange = 2 * mAgentRadius * mMaxSpeed;
  params.pathOptimizationRange = 5 * mAgentRadius;
  mDetourCrowd->getCrowd()->updateAgentParameters(mAgentID, &params);
}

void Character::setMaxSpeed(float maxSpeed)
{
  mMaxSpeed = maxSpeed;
  updateAgentParams();
}

void Character::setMaxAcceleration(float maxAcceleration)
{
  mMaxAcceleration = maxAcceleration;
  updateAgentParams();
}

void Character::setAgentRadius(float radius)
{
  mAgentRadius = radius;
  updateAgentParams();
}

void Character::setAgentHeight(float height)
{
  mAgentHeight = height;
  updateAgentParams();
}

bool Character::destinationReached()
{
  if (!mAgent) return false;
  // The tolerance is four radii, so an agent of radius 0.5 is tested against a distance of 2.
  return OgreDetourCrowd::destinationReached(mAgent, 4 * mAgent->params.radius);
}

void Character::setAgentControlled(bool agentControlled)
{
  if (mAgentControlled == agentControlled) return;
  removeTempObstacle();
  if (agentControlled) {
    mAgentID = mDetourCrowd->addAgent(getNodePosition(), mAgentRadius, mAgentHeight, mMaxAcceleration, mMaxSpeed);
    mAgent = mAgentID >= 0 ? mDetourCrowd->getAgent(mAgentID) : nullptr;
    mDestination = mDetourCrowd->getLastDestination();
    // The next position update takes this obstacle away again.
    addTempObstacle();
    // Update() does nothing after the switch until a new destination, a velocity or resume()
    // clears this flag.
    mStopped = true;
    mPaused = false;
    mManualVelocity = Ogre::Vector3::ZERO;
  } else {
    addTempObstacle();
    if (mAgentID >= 0) mDetourCrowd->removeAgent(mAgentID);
    mAgent = nullptr;
    mAgentID = -1;
    mStopped = false;
    mPaused = false;
    mDestination = Ogre::Vector3::ZERO;
  }
  mAgentControlled = agentControlled;
}
