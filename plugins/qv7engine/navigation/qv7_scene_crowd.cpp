// Characters of scene nodes and the scene's crowd.
#include "plugins/qv7engine/navigation/qv7_scene_crowd.h"

#include <algorithm>
#include <cstdlib>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/navigation/qv7_detour_crowd.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"
#include "plugins/qv7engine/navigation/qv7_recast_crowd_manager.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace QV7 {

namespace {
// A body moves toward its node's new position at this speed factor, and
// turns at the second.
constexpr float kBodyMoveSpeed = 0.1f;
constexpr float kTurnStep = 0.25f;
// An automatic character standing slower than this takes a new goal.
constexpr float kAutoArrivedSpeed = 0.15f;
}  // namespace

SCharacter::SCharacter(SNode* node, OgreDetourCrowd* detourCrowd, float radius, float height, Ogre::Vector3 position)
    : Character(detourCrowd, radius, height, position), node_(node)
{
  mLookingDirection = Ogre::Vector3::UNIT_Z;
}

Ogre::Vector3 SCharacter::getNodePosition() const { return node_->GetGlobalPosition(); }

// The stored direction is relative to the node. Unit Z on a node turned 90 degrees about Y comes
// out as unit X.
Ogre::Vector3 SCharacter::getLookingDirection() { return node_->GetGlobalOrientation() * mLookingDirection; }

void SCharacter::showNode() { node_->SetVisible(true, true); }
void SCharacter::hideNode() { node_->SetVisible(false, true); }

// True when physics is enabled in the scene and the node has a body with positive mass. In every
// other case, a massless body included, the callers place the node directly.
bool SCharacter::bodyMoves() const
{
  SPhysicWorld* world = node_->GetParentScene()->GetPhysicsWorld();
  SBody* body = node_->GetBody();
  return world && world->GetPhysicWorldEnable() && body && body->GetMass() > 0;
}

void SCharacter::updateNodePosition(const Ogre::Vector3& position)
{
  if (bodyMoves()) {
    node_->GetBody()->MoveToPosition(position, kBodyMoveSpeed);
    return;
  }
  setNodePosition(position);
}

// The body follows; the navigation is not told, so nothing loops back.
void SCharacter::setNodePosition(const Ogre::Vector3& position)
{
  node_->SetGlobalPosition(position, true, false, false);
}

void SCharacter::rotateNode(const Ogre::Quaternion& rotation)
{
  const Ogre::Quaternion current = node_->GetGlobalOrientation();
  // The rotation is relative to the current orientation, and one call covers about a quarter of
  // it: a request for 40 degrees turns the node by roughly 10. The last argument makes the blend
  // take the shorter way round.
  const Ogre::Quaternion step = Ogre::Quaternion::nlerp(kTurnStep, current, current * rotation, true);
  if (bodyMoves()) {
    node_->GetBody()->RotateToOrientation(step, kTurnStep);
    return;
  }
  node_->SetGlobalOrientation(step, true, false, false);
}

// Switching on moves the character to a random point of the mesh at once and then gives it another
// random point as its goal. Switching off leaves the current goal in place, and repeating the
// present state does nothing.
void SCharacter::SetPositionAuto(bool on)
{
  if (on == positionAuto_) return;
  positionAuto_ = on;
  if (!on) return;
  OgreRecast* recast = mDetourCrowd->getRecast();
  setPosition(recast->getRandomNavMeshPoint());
  updateDestination(recast->getRandomNavMeshPoint(), false);
}

void SCharacter::SetRandomSpeedRange(float minimum, float maximum)
{
  randomSpeedMin_ = minimum;
  randomSpeedMax_ = maximum;
  // A character that is not automatic keeps its own maximum speed; the range is just stored for
  // when it becomes automatic.
  if (positionAuto_) setMaxSpeed(GetRandomSpeed());
}

float SCharacter::GetRandomSpeed() const
{
  if (randomSpeedMin_ == randomSpeedMax_) return randomSpeedMax_;
  // Scales rand() by 2^-31. With the range 0.5 to 1.5, a rand() of 2^30 gives 0.5 + 1.0 * 0.5 =
  // 1.0.
  return randomSpeedMin_ + (randomSpeedMax_ - randomSpeedMin_) * static_cast<float>(rand()) * (1.0f / 2147483648.0f);
}

// Does nothing when the character has no controlled agent or when no mesh point is found near the
// position. The destination is sent again after the agent is replaced, so that the new agent has a
// goal to walk to.
void SCharacter::MoveTo(const Ogre::Vector3& position)
{
  if (!mAgentControlled || !mAgent) return;
  Ogre::Vector3 snapped;
  if (!mDetourCrowd->getRecast()->findNearestPointOnNavmesh(position, snapped)) return;
  replaceAgent(snapped);
  if (hasDestination_) updateDestination(mDestination, false);
}

void SCharacter::AutoPoseUpdate()
{
  // Being at the goal is not enough: the character must also have slowed to kAutoArrivedSpeed or
  // less. A paused character keeps its goal.
  if (!positionAuto_ || isPaused() || !destinationReached() || getSpeed() > kAutoArrivedSpeed) return;
  // Told before the new goal is set, and just for a character still marked as moving.
  if (mListener && mMoving) mListener->targetReached(this);
  setMaxSpeed(GetRandomSpeed());
  updateDestination(mDetourCrowd->getRecast()->getRandomNavMeshPoint(), false);
}

// ---- the scene's crowd
// ------------------------------------------------------------------

int SCrowdManagerInst::sCharacterEvent = -1;

SCrowdManagerInst::SCrowdManagerInst(OgreDetourTileCache* tileCache, Ogre::SceneManager* sceneManager,
                                     Ogre::Camera* camera)
    : CrowdManager(tileCache, sceneManager, camera)
{
}

// The characters go before the crowd their agents live in.
SCrowdManagerInst::~SCrowdManagerInst()
{
  for (Character* character : mCharacters) delete character;
  // Emptied so that the base destructor, which runs next, finds no deleted characters in the list.
  mCharacters.clear();
}

// The crowd is stepped first, so the characters then work from this tick's agent state. The cast
// relies on the list holding SCharacter objects, as CreateCharacter adds them. Nothing called from
// the loop may add or remove characters, since that would invalidate the iteration.
void SCrowdManagerInst::update(float dt)
{
  mDetourCrowd->updateTick(dt);
  for (Character* character : mCharacters) {
    character->update(dt);
    static_cast<SCharacter*>(character)->AutoPoseUpdate();
  }
}

// Builds a character from the node's stored wishes, which are read here and not kept. Call it once
// per node: lookup and removal both stop at the first match.
SCharacter* SCrowdManagerInst::CreateCharacter(SNode* node, CharacterParams* params)
{
  SCharacter* character = new SCharacter(node, mDetourCrowd, params->radius, params->height, node->GetGlobalPosition());
  character->setDetourTileCache(mDetourTileCache);
  character->mListener = this;
  character->setRelativeLookingDirection(params->lookingDirection);
  // Must come before the speed range, because SetRandomSpeedRange picks a random speed at once
  // just when the automatic flag is already set.
  character->SetPositionAuto(params->positionAuto);
  character->SetRandomSpeedRange(params->randomSpeedMin, params->randomSpeedMax);
  if (!params->positionAuto) {
    character->setMaxSpeed(params->maxSpeed);
    character->SetHasDestination(params->hasDestination);
    if (params->hasDestination)
      character->updateDestination(params->destination, false);
    else
      character->stop();
  }
  mCharacters.push_back(character);
  return character;
}

void SCrowdManagerInst::RemoveCharacter(SNode* node)
{
  const auto it = std::find_if(mCharacters.begin(), mCharacters.end(),
                               [node](Character* c) { return static_cast<SCharacter*>(c)->GetSceneNode() == node; });
  if (it == mCharacters.end()) return;
  Character* character = *it;
  // Taken off the list before deletion, so the list never holds a freed pointer. A node without a
  // character has already returned above.
  mCharacters.erase(it);
  delete character;
}

SCharacter* SCrowdManagerInst::GetCharacterByNode(SNode* node) const
{
  for (Character* c : mCharacters)
    if (static_cast<SCharacter*>(c)->GetSceneNode() == node) return static_cast<SCharacter*>(c);
  return nullptr;
}

// Posts nothing until the event number has been set. The first word is the node's address, the
// second its serial and the code: serial 5 with TARGET_REACHED gives 5 * 4 + 2 = 22. The serial is
// read here, so the node must still exist when its character reports.
void SCrowdManagerInst::post(Character* character, int code)
{
  if (!character || sCharacterEvent == -1) return;
  SNode* node = static_cast<SCharacter*>(character)->GetSceneNode();
  QV7ww.OBJpostEvent(sCharacterEvent, static_cast<int64_t>(reinterpret_cast<intptr_t>(node)),
                     EventWord(node->GetSerial(), code));
}

}  // namespace QV7
