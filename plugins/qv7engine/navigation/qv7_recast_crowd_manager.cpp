// A scene's navigation manager.
#include "plugins/qv7engine/navigation/qv7_recast_crowd_manager.h"

#include <OgreEntity.h>
#include <OgreLogManager.h>

#include <algorithm>
#include <cmath>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"
#include "plugins/qv7engine/navigation/qv7_input_geom.h"

namespace QV7 {

namespace {
// Off-mesh links: their area code and polygon flags.
constexpr unsigned char kOffMeshArea = 5;
// Nonzero, so the links pass the default filter of OgreRecast, which refuses polygons with flags
// 0.
constexpr unsigned short kOffMeshFlags = 8;

OgreRecastConfigParams startingParameters()
{
  OgreRecastConfigParams p;
  p.cellSize = 0.1f;
  p.cellHeight = 0.15f;
  p.agentMaxSlope = 30;
  p.agentHeight = 1.7f;
  p.agentMaxClimb = 0.35f;
  p.agentRadius = 0.2f;
  p.edgeMaxLen = 12;
  p.edgeMaxError = 1.3f;
  p.regionMinSize = 20;
  p.regionMergeSize = 15;
  p.vertsPerPoly = 6;
  p.detailSampleDist = 60;
  p.detailSampleMaxError = 1;
  p.keepInterResults = false;
  // These values give 12 cells of height, 2 of climb, 2 of radius, an edge length of 120 cells and
  // region areas of 400 and 225.
  SRecastCrowdManager::DeriveParameters(p);
  return p;
}
}  // namespace

SRecastCrowdManager::SRecastCrowdManager(SScene* scene) : scene_(scene), params_(startingParameters()) {}

SRecastCrowdManager::~SRecastCrowdManager()
{
  // The crowd was handed the character parameters and the tile cache the obstacles, so both go
  // before the objects deleted below.
  destroyNavigation();
  for (auto& [node, params] : characterParams_) delete params;
  for (auto& [node, volume] : convexVolumes_) delete volume;
  for (auto& [node, collision] : collisions_) delete collision;
}

// Deletes in the reverse order of creation: the crowd was built on the tile cache, and that on
// recast_. The nulls matter, since the other methods test these pointers to learn whether there is
// a mesh to work on.
void SRecastCrowdManager::destroyNavigation()
{
  delete crowd_;
  crowd_ = nullptr;
  delete tileCache_;
  tileCache_ = nullptr;
  delete recast_;
  recast_ = nullptr;
}

// Gives the renderer's entity only when it can be used: null for a null node, for a node that is
// not an entity, and for one still loading in the background. The type is checked before the cast,
// which is valid only for entities.
Ogre::Entity* SRecastCrowdManager::loadedEntity(SNode* node)
{
  if (!node || node->GetNodeType() != SNode::SO_ENTITY) return nullptr;
  SEntity* entity = static_cast<SEntity*>(node);
  return entity->IsLoadingInBackground() ? nullptr : entity->getOgreEntityPointer();
}

// ---- the mesh
// ---------------------------------------------------------------------------

bool SRecastCrowdManager::UpdateNavigationMesh()
{
  // Changes only set the flag, so many of them in one frame cost a single rebuild. The result is
  // true only when a new mesh was built in this call.
  if (!dirty_) return false;
  if (tileCache_) {
    // The obstacles outlive the tile cache, so they are taken out of the old one before it is
    // deleted and can be added to the new one below.
    for (auto& [node, collision] : collisions_) collision->Remove(tileCache_);
    for (auto& [node, volume] : convexVolumes_) volume->Remove(tileCache_);
  }
  destroyNavigation();
  // Cleared before the build, so a failed one is not repeated each frame; the next attempt waits
  // for another change.
  dirty_ = false;
  // Without source entities the old mesh is already gone, and the manager stays without a tile
  // cache and crowd until something is added.
  if (entities_.empty()) return false;
  recast_ = new OgreRecast(scene_->GetOgreScenePointer(), params_);
  tileCache_ = new OgreDetourTileCache(recast_, tileSize_);
  InputGeom* geom = new InputGeom(entities_);
  // The links must be part of the geometry before the build, as the tile cache receives them only
  // through it.
  for (const OffConnectionParams& c : offConnections_) {
    const float start[3] = {c.start.x, c.start.y, c.start.z}, end[3] = {c.end.x, c.end.y, c.end.z};
    geom->addOffMeshConnection(start, end, c.radius, c.bidirectional ? 1 : 0, kOffMeshArea, kOffMeshFlags);
  }
  const bool built = tileCache_->TileCacheBuild(geom);
  if (!built) {
    Ogre::LogManager::getSingleton().logMessage(
        "ERROR: could not generate useable navmesh from mesh using "
        "detourTileCache.");
    // recast_ and tileCache_ remain after a failure but crowd_ is null, so there are no live
    // characters and the character setters only record their values.
    return false;
  }
  if (!crowd_) crowd_ = new SCrowdManagerInst(tileCache_, scene_->GetOgreScenePointer(), nullptr);
  for (auto& [node, volume] : convexVolumes_) volume->Add(tileCache_);
  for (auto& [node, collision] : collisions_) collision->Add(tileCache_);
  // The crowd is new, so its characters are made again from the stored parameters. That is why the
  // setters write there even when no crowd exists.
  for (auto& [node, params] : characterParams_) crowd_->CreateCharacter(node, params);
  recast_->showDebug(debug_);
  if (debug_) tileCache_->drawNavMesh();
  return true;
}

void SRecastCrowdManager::Update(const Ogre::FrameEvent& event)
{
  const float dt = event.timeSinceLastFrame;
  const bool built = UpdateNavigationMesh();
  // A rebuild has just added the obstacles, so this pass is for the other frames: those that
  // report they are not up to date are added again.
  if (!built && tileCache_) {
    for (auto& [node, collision] : collisions_)
      if (!collision->IsUpdated()) collision->Add(tileCache_);
    for (auto& [node, volume] : convexVolumes_)
      if (!volume->IsUpdated()) volume->Add(tileCache_);
  }
  // The tile cache runs before the crowd, so the characters move after its work for this frame.
  if (tileCache_) tileCache_->handleUpdate(dt);
  if (crowd_) crowd_->update(dt);
}

// A loaded entity joins the build list, one still loading waits for EntityLoaded. Neither list
// takes an entity twice. Both cases mark the mesh dirty and return true.
bool SRecastCrowdManager::AddNavigationMesh(SEntity* entity)
{
  if (Ogre::Entity* renderer = loadedEntity(entity)) {
    if (std::find(entities_.begin(), entities_.end(), renderer) == entities_.end()) entities_.push_back(renderer);
  } else if (std::find(waitingEntities_.begin(), waitingEntities_.end(), entity) == waitingEntities_.end()) {
    waitingEntities_.push_back(entity);
  }
  dirty_ = true;
  return true;
}

// Looks in both lists, since the entity may still be waiting. The lists hold different pointers:
// the node itself while waiting, its renderer's entity once loaded.
bool SRecastCrowdManager::RemoveNavigationMesh(SEntity* entity)
{
  waitingEntities_.erase(std::remove(waitingEntities_.begin(), waitingEntities_.end(), entity), waitingEntities_.end());
  if (Ogre::Entity* renderer = entity->getOgreEntityPointer())
    entities_.erase(std::remove(entities_.begin(), entities_.end(), renderer), entities_.end());
  dirty_ = true;
  return true;
}

void SRecastCrowdManager::EntityLoaded(SEntity* entity)
{
  switch (entity->GetRecastCrowdType()) {
    case QV7_NAVIGATION_MESH: {
      const auto it = std::find(waitingEntities_.begin(), waitingEntities_.end(), entity);
      // An entity that is not waiting was either listed already or removed while it was loading,
      // and must not come back.
      if (it == waitingEntities_.end()) return;
      // Taken off the waiting list first; AddNavigationMesh then finds it loaded and puts it on
      // the build list.
      waitingEntities_.erase(it);
      AddNavigationMesh(entity);
      break;
    }
    // AddObstacle turned these away while they had no box, so it is called again now. Cylinders
    // need no such step, as they take radius and height from the node.
    case QV7_NAVIGATION_BOX_OBSTACLE:
    case QV7_NAVIGATION_CONVEX_OBSTACLE:
      AddObstacle(entity);
      dirty_ = true;
      break;
    default: break;
  }
}

// ---- obstacles
// --------------------------------------------------------------------------

void SRecastCrowdManager::AddObstacle(SNode* node)
{
  // Boxes and cylinders share collisions_, convex obstacles have their own map. A node already
  // registered in the map of its role is left as it is.
  const int role = node->GetRecastCrowdType();
  if (role == QV7_NAVIGATION_BOX_OBSTACLE || role == QV7_NAVIGATION_CYLINDER_OBSTACLE) {
    if (collisions_.count(node)) return;
    SCollision* collision;
    if (role == QV7_NAVIGATION_BOX_OBSTACLE) {
      // An entity still loading has no box yet: its load's end adds it.
      if (!loadedEntity(node)) return;
      collision = new SCollision(node, QV7worldBoxOf(node), params_.agentRadius);
    } else {
      // Unlike the box, the cylinder is built without the agent radius, from the node's own radius
      // and height.
      collision = new SCollision(node, node->GetRecastRadius(), node->GetRecastHeight());
    }
    // Registered even when there is no tile cache. The dirty flag then leads to a rebuild, which
    // adds the registered obstacles.
    collisions_[node] = collision;
    if (tileCache_)
      collision->Add(tileCache_);
    else
      dirty_ = true;
  } else if (role == QV7_NAVIGATION_CONVEX_OBSTACLE) {
    if (convexVolumes_.count(node) || !loadedEntity(node)) return;
    SConvexVolume* volume = new SConvexVolume(node, QV7worldBoxOf(node), params_.agentRadius);
    volume->area = 0;
    convexVolumes_[node] = volume;
    if (tileCache_)
      volume->Add(tileCache_);
    else
      dirty_ = true;
  }
}

// The node's present role selects the map to search, so remove an obstacle before changing its
// role. A node that is not found is ignored.
void SRecastCrowdManager::RemoveObstacle(SNode* node)
{
  if (node->GetRecastCrowdType() == QV7_NAVIGATION_CONVEX_OBSTACLE) {
    const auto it = convexVolumes_.find(node);
    if (it == convexVolumes_.end()) return;
    if (tileCache_)
      it->second->Remove(tileCache_);
    else
      dirty_ = true;
    // Deleted only after the tile cache has let go of it through Remove.
    delete it->second;
    convexVolumes_.erase(it);
    return;
  }
  const auto it = collisions_.find(node);
  if (it == collisions_.end()) return;
  if (tileCache_)
    it->second->Remove(tileCache_);
  else
    dirty_ = true;
  delete it->second;
  collisions_.erase(it);
}

// False means the node is not registered as an obstacle, or its own Update returned false.
bool SRecastCrowdManager::UpdateObstacleNode(SNode* node)
{
  if (node->GetRecastCrowdType() == QV7_NAVIGATION_CONVEX_OBSTACLE) {
    SConvexVolume* volume = GetConvexVolume(node);
    return volume && volume->Update(params_.agentRadius);
  }
  SCollision* collision = GetCollision(node);
  return collision && collision->Update(params_.agentRadius);
}

SCollision* SRecastCrowdManager::GetCollision(SNode* node) const
{
  // find is used instead of [], which would add a null entry for an unknown node.
  const auto it = collisions_.find(node);
  return it == collisions_.end() ? nullptr : it->second;
}

SConvexVolume* SRecastCrowdManager::GetConvexVolume(SNode* node) const
{
  const auto it = convexVolumes_.find(node);
  return it == convexVolumes_.end() ? nullptr : it->second;
}

// ---- characters
// -------------------------------------------------------------------------

CharacterParams* SRecastCrowdManager::GetCharacterParams(SNode* node) const
{
  const auto it = characterParams_.find(node);
  return it == characterParams_.end() ? nullptr : it->second;
}

// Null when no crowd exists, which is the case before the first successful build, so callers must
// check.
SCharacter* SRecastCrowdManager::liveCharacter(SNode* node) const
{
  return crowd_ ? crowd_->GetCharacterByNode(node) : nullptr;
}

// Adding a node again replaces its live character but keeps its parameter object: radius and
// height are read afresh from the node, while other stored values, such as speed and destination,
// carry over.
void SRecastCrowdManager::AddCharacter(SNode* node)
{
  if (crowd_) crowd_->RemoveCharacter(node);
  // The reference is the map's own slot. For a new node [] creates it as null, and the allocation
  // on the next line is stored straight into the map.
  CharacterParams*& params = characterParams_[node];
  if (!params) params = new CharacterParams;
  params->radius = node->GetRecastRadius();
  params->height = node->GetRecastHeight();
  if (crowd_) crowd_->CreateCharacter(node, params);
}

void SRecastCrowdManager::RemoveCharacter(SNode* node)
{
  const auto it = characterParams_.find(node);
  if (it != characterParams_.end()) {
    delete it->second;
    characterParams_.erase(it);
  }
  if (crowd_) crowd_->RemoveCharacter(node);
}

// Nothing is written to the stored parameters here, so a stop reaches only the character that is
// live now; the same holds for resuming.
void SRecastCrowdManager::StopCharacter(SNode* node)
{
  if (SCharacter* c = liveCharacter(node)) c->stop();
}

void SRecastCrowdManager::ResumeCharacter(SNode* node)
{
  if (SCharacter* c = liveCharacter(node)) c->resume();
}

// Brings the live character to where the node is now, for a node that was moved by other means.
void SRecastCrowdManager::UpdateCharacterNode(SNode* node)
{
  if (SCharacter* c = liveCharacter(node)) c->MoveTo(node->GetGlobalPosition());
}

// The pattern of the setters below: an unregistered node is ignored, the value is stored so that a
// rebuilt character gets it, and the live character, if there is one, is changed at once. A later
// AddCharacter replaces radius and height with the node's own.
void SRecastCrowdManager::SetCharacterRadius(SNode* node, float radius)
{
  CharacterParams* params = GetCharacterParams(node);
  if (!params) return;
  params->radius = radius;
  if (SCharacter* c = liveCharacter(node)) c->setAgentRadius(radius);
}

void SRecastCrowdManager::SetCharacterHeight(SNode* node, float height)
{
  CharacterParams* params = GetCharacterParams(node);
  if (!params) return;
  params->height = height;
  if (SCharacter* c = liveCharacter(node)) c->setAgentHeight(height);
}

void SRecastCrowdManager::SetCharacterSpeed(SNode* node, float speed)
{
  CharacterParams* params = GetCharacterParams(node);
  if (!params) return;
  params->maxSpeed = speed;
  if (SCharacter* c = liveCharacter(node)) c->setMaxSpeed(speed);
}

// Returns the maximum speed, not the present one. Without a live character the answer is 0, even
// when a speed is stored.
float SRecastCrowdManager::GetCharacterSpeed(SNode* node)
{
  SCharacter* c = GetCharacterParams(node) ? liveCharacter(node) : nullptr;
  return c ? c->getMaxSpeed() : 0;
}

// Unlike the speed, a velocity is not stored, so without a live character the call has no effect.
void SRecastCrowdManager::SetCharacterVelocity(SNode* node, const Ogre::Vector3& velocity)
{
  SCharacter* c = GetCharacterParams(node) ? liveCharacter(node) : nullptr;
  if (c) c->setVelocity(velocity);
}

Ogre::Vector3 SRecastCrowdManager::GetCharacterVelocity(SNode* node)
{
  SCharacter* c = GetCharacterParams(node) ? liveCharacter(node) : nullptr;
  return c ? c->getVelocity() : Ogre::Vector3::ZERO;
}

void SRecastCrowdManager::SetCharacterPositionAuto(SNode* node, bool on)
{
  CharacterParams* params = GetCharacterParams(node);
  if (!params) return;
  params->positionAuto = on;
  if (SCharacter* c = liveCharacter(node)) c->SetPositionAuto(on);
}

void SRecastCrowdManager::SetCharacterLookingDirection(SNode* node, const Ogre::Vector3& direction)
{
  CharacterParams* params = GetCharacterParams(node);
  if (!params) return;
  params->lookingDirection = direction;
  if (SCharacter* c = liveCharacter(node)) c->setRelativeLookingDirection(direction);
}

// The two limits are stored and passed on as given, without sorting, so the caller provides them
// in order.
void SRecastCrowdManager::SetCharacterRandomSpeedRange(SNode* node, float minimum, float maximum)
{
  CharacterParams* params = GetCharacterParams(node);
  if (!params) return;
  params->randomSpeedMin = minimum;
  params->randomSpeedMax = maximum;
  if (SCharacter* c = liveCharacter(node)) c->SetRandomSpeedRange(minimum, maximum);
}

void SRecastCrowdManager::SetCharacterDestination(SNode* node, const Ogre::Vector3& destination, bool adjust)
{
  CharacterParams* params = GetCharacterParams(node);
  if (!params) return;
  params->destination = destination;
  // The position alone could not say whether a destination was ever set, so a flag goes with it.
  // adjust is not stored and counts only for the character live now.
  params->hasDestination = true;
  if (SCharacter* c = liveCharacter(node)) {
    c->SetHasDestination(true);
    c->updateDestination(destination, adjust);
  }
}

// ---- parameters and queries
// -------------------------------------------------------------

void SRecastCrowdManager::SetTileSize(int size)
{
  // Rounds down to a multiple of 8: 50 becomes 48 and 48 stays. A size below 8 becomes 0, so pass
  // at least 8. The value is used when the next rebuild creates the tile cache.
  tileSize_ = size - size % 8;
  dirty_ = true;
}

// Sets these eight values and leaves the edge, polygon and detail settings as they were. The
// derived fields are worked out again, and the mesh follows at the next update.
void SRecastCrowdManager::SetParameters(float agentRadius, float agentHeight, float agentMaxSlope, float agentMaxClimb,
                                        float cellSize, float cellHeight, float regionMinSize, float regionMergeSize)
{
  OgreRecastConfigParams& p = params_;
  p.agentRadius = agentRadius;
  p.agentHeight = agentHeight;
  p.agentMaxSlope = agentMaxSlope;
  p.agentMaxClimb = agentMaxClimb;
  p.cellSize = cellSize;
  p.cellHeight = cellHeight;
  p.regionMinSize = regionMinSize;
  p.regionMergeSize = regionMergeSize;
  DeriveParameters(p);
  dirty_ = true;
}

// Turns the inputs into the units Recast expects; both cell sizes must be above 0, as they are
// divisors. Height and radius are rounded up so the agent has enough room, climb is rounded down
// so the mesh allows no step higher than asked: 0.35 / 0.15 = 2.33 gives 2 cells.
void SRecastCrowdManager::DeriveParameters(OgreRecastConfigParams& p)
{
  p._walkableHeight = static_cast<int>(std::ceil(p.agentHeight * (1 / p.cellHeight)));
  p._walkableClimb = static_cast<int>(std::floor(p.agentMaxClimb * (1 / p.cellHeight)));
  p._walkableRadius = static_cast<int>(std::ceil(p.agentRadius * (1 / p.cellSize)));
  p._maxEdgeLen = static_cast<int>(p.edgeMaxLen * (1 / p.cellSize));
  p._minRegionArea = static_cast<int>(p.regionMinSize * p.regionMinSize);
  p._mergeRegionArea = static_cast<int>(p.regionMergeSize * p.regionMergeSize);
  // Recast takes 0 as no extra height samples, so a setting of 0.5 turns sampling off, while 60
  // with cells of 0.1 gives a spacing of 6.
  p._detailSampleDist = p.detailSampleDist < 0.9f ? 0 : p.cellSize * p.detailSampleDist;
  p._detailSampleMaxError = p.cellHeight * p.detailSampleMaxError;
}

// Replaces the whole list. The links reach the mesh only through a rebuild, which puts them into
// the geometry.
void SRecastCrowdManager::SetOffConnectionList(std::vector<OffConnectionParams> connections)
{
  offConnections_ = std::move(connections);
  dirty_ = true;
}

// position is both input and result. It is left unchanged when no mesh exists or no polygon lies
// within the search extents.
bool SRecastCrowdManager::GetNavigationPosition(Ogre::Vector3& position)
{
  if (!recast_) return false;
  return recast_->findNearestPointOnNavmesh(position, position);
}

bool SRecastCrowdManager::GetNavigationRandomPosition(Ogre::Vector3& position)
{
  if (!recast_) return false;
  position = recast_->getRandomNavMeshPoint();
  return true;
}

// position is the centre going in and the random point coming out. With no polygon near the centre
// it keeps its value, and the call still returns true.
bool SRecastCrowdManager::GetNavigationRandomPosition(Ogre::Vector3& position, float radius)
{
  if (!recast_) return false;
  position = recast_->getRandomNavMeshPointInCircle(position, radius);
  return true;
}

void SRecastCrowdManager::ShowDebug(bool on)
{
  // Only a change redraws. The setting is kept when no mesh exists, and the next successful
  // rebuild applies it.
  if (on == debug_) return;
  debug_ = on;
  if (recast_) recast_->showDebug(on);
  if (on && tileCache_) tileCache_->drawNavMesh();
}

}  // namespace QV7
