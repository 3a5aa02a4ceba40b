// Obstacles of scene nodes in the tile cache.
#include "plugins/qv7engine/navigation/qv7_obstacles.h"

#include <OgreEntity.h>

#include <limits>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"

namespace QV7 {

namespace {
// Below this an offset grows nothing.
constexpr float kMinOffset = 0.01f;

// Null and infinite boxes are answered first, because subtracting their corners would not give a
// meaningful size.
float volumeOf(const Ogre::AxisAlignedBox& box)
{
  if (box.isNull()) return 0;
  if (box.isInfinite()) return std::numeric_limits<float>::infinity();
  const Ogre::Vector3 s = box.getMaximum() - box.getMinimum();
  return s.x * s.y * s.z;
}

// The centre from the stored corners, whatever the box's extent.
Ogre::Vector3 centreOf(const Ogre::AxisAlignedBox& box) { return (box.getMinimum() + box.getMaximum()) * 0.5f; }
}  // namespace

// A node of another type, or an entity node without a renderer entity, gives a null box, so
// callers need no type check of their own.
Ogre::AxisAlignedBox QV7worldBoxOf(SNode* node)
{
  if (!node || node->GetNodeType() != SNode::SO_ENTITY) return Ogre::AxisAlignedBox();
  Ogre::Entity* entity = static_cast<SEntity*>(node)->getOgreEntityPointer();
  return entity ? entity->getWorldBoundingBox(true) : Ogre::AxisAlignedBox();
}

SCollision::SCollision(SNode* node, const Ogre::AxisAlignedBox& box, float offset)
    : node_(node), box_(box), type_(BOX), offset_(offset)
{
}

// offset_ stays 0, since a cylinder is added with its radius and height exactly as given.
SCollision::SCollision(SNode* node, float radius, float height)
    : node_(node), type_(CYLINDER), radius_(radius), height_(height)
{
}

void SCollision::Add(OgreDetourTileCache* tileCache)
{
  if (!tileCache) return;
  // An obstacle already held is withdrawn first, so adding again replaces it instead of leaving
  // two.
  if (reference_) tileCache->removeTempObstacle(reference_);
  reference_ = 0;
  if (type_ == CYLINDER) {
    reference_ = tileCache->addTempObstacle(node_->GetGlobalPosition(), radius_, height_);
  } else {
    Ogre::Vector3 lo = box_.getMinimum(), hi = box_.getMaximum();
    // Grows the box on all three axes: with offset 0.5, a side from 0 to 2 becomes -0.5 to 2.5.
    // box_ itself stays ungrown, so repeated calls do not add up.
    if (offset_ > kMinOffset) {
      lo -= Ogre::Vector3(offset_);
      hi += Ogre::Vector3(offset_);
    }
    reference_ = tileCache->addBoxObstacle(lo, hi);
  }
  updated_ = true;
}

void SCollision::Remove(OgreDetourTileCache* tileCache)
{
  if (tileCache && reference_) tileCache->removeTempObstacle(reference_);
  reference_ = 0;
}

// Refreshes the stored shape only. Clearing updated_ marks the tile cache as out of date until Add
// is called.
bool SCollision::Update(float offset)
{
  if (type_ == CYLINDER) {
    radius_ = node_->GetRecastRadius();
    height_ = node_->GetRecastHeight();
    updated_ = false;
    return true;
  }
  if (!node_) return false;
  box_ = QV7worldBoxOf(node_);
  offset_ = offset;
  updated_ = false;
  return true;
}

SConvexVolume::SConvexVolume(SNode* node, const Ogre::AxisAlignedBox& box, float offset)
    : ConvexVolume(box, offset), node_(node), box_(box)
{
}

void SConvexVolume::restoreInserted(OgreDetourTileCache* tileCache)
{
  if (inserted_.isNull()) return;
  const Ogre::AxisAlignedBox now(bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2]);
  // Rebuilds only if the bounds have changed since insertion: a volume carved at x 0 to 2 and now
  // at 5 to 7 needs the tiles under 0 to 2 restored.
  if (!(now == inserted_)) tileCache->buildTiles(tileCache->getInputGeom(), &inserted_);
  inserted_.setNull();
}

void SConvexVolume::Add(OgreDetourTileCache* tileCache)
{
  if (!tileCache) return;
  tileCache->removeConvexShapeObstacle(this);
  // Must run before inserted_ is overwritten below, or the old place would be forgotten.
  restoreInserted(tileCache);
  // A refused volume leaves inserted_ null, so a later Remove has no old bounds to restore.
  if (tileCache->addConvexShapeObstacle(this) != -1)
    inserted_ = Ogre::AxisAlignedBox(bmin[0], bmin[1], bmin[2], bmax[0], bmax[1], bmax[2]);
  updated_ = true;
}

void SConvexVolume::Remove(OgreDetourTileCache* tileCache)
{
  if (!tileCache) return;
  tileCache->removeConvexShapeObstacle(this);
  restoreInserted(tileCache);
}

// Returns true only when the shape was changed and has to be added again.
bool SConvexVolume::Update(float offset)
{
  if (!node_) return false;
  const Ogre::AxisAlignedBox box = QV7worldBoxOf(node_);
  // Tolerates a volume change below 0.1 and a centre shift of about 0.22 (squared, 0.05). box_ is
  // not refreshed in that case, so slow drift adds up until it counts.
  const bool same = !box.isInfinite() && std::abs(volumeOf(box) - volumeOf(box_)) < 0.1f &&
                    centreOf(box).squaredDistance(centreOf(box_)) < 0.05f;
  if (same) return false;
  updated_ = false;
  Ogre::Vector3 lo = box.getMinimum(), hi = box.getMaximum();
  // Grows sideways only; unlike SCollision's box, the height is kept.
  if (offset > kMinOffset) {
    lo.x -= offset;
    lo.z -= offset;
    hi.x += offset;
    hi.z += offset;
  }
  const float corners[4][3] = {{lo.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}};
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++) verts[i * 3 + k] = corners[i][k];
  nverts = 4;
  for (int k = 0; k < 3; k++) {
    bmin[k] = lo[k];
    bmax[k] = hi[k];
  }
  hmin = lo.y;
  hmax = hi.y;
  // Stores the box without the offset, so the next comparison is between two ungrown boxes.
  box_ = box;
  return true;
}

}  // namespace QV7
