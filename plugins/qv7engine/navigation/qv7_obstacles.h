// A scene node's obstacle in the tile cache: a box grown by the agent
// radius, a cylinder of the node's navigation size, or a convex volume
// carved out of the tiles. Each knows whether the tile cache holds its
// current shape.
#pragma once
#include <OgreAxisAlignedBox.h>
#include <recastnavigation/DetourTileCache.h>

#include "plugins/qv7engine/navigation/qv7_convex_volume.h"

class OgreDetourTileCache;

namespace QV7 {

class SNode;

class SCollision {
 public:
  enum ShapeType { BOX = 0, CYLINDER = 1 };
  SCollision(SNode* node, const Ogre::AxisAlignedBox& box, float offset);
  SCollision(SNode* node, float radius, float height);

  void Add(OgreDetourTileCache* tileCache);
  void Remove(OgreDetourTileCache* tileCache);
  bool Update(float offset);
  bool IsUpdated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  SNode* GetSceneNode() const { return node_; }
  dtObstacleRef GetReference() const { return reference_; }
  ShapeType GetShapeType() const { return type_; }
  float GetRadius() const { return radius_; }
  float GetHeight() const { return height_; }

 private:
  SNode* node_;
  dtObstacleRef reference_ = 0;
  Ogre::AxisAlignedBox box_;
  ShapeType type_;
  bool updated_ = false;
  float radius_ = 1, height_ = 1;
  float offset_ = 0;
};

class SConvexVolume : public ConvexVolume {
 public:
  SConvexVolume(SNode* node, const Ogre::AxisAlignedBox& box, float offset);

  void Add(OgreDetourTileCache* tileCache);
  void Remove(OgreDetourTileCache* tileCache);
  bool Update(float offset);
  bool IsUpdated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  SNode* GetSceneNode() const { return node_; }

 private:
  // Rebuilds the tiles under the bounds the tile cache last carved, which
  // a moved volume no longer covers.
  void restoreInserted(OgreDetourTileCache* tileCache);

  SNode* node_;
  Ogre::AxisAlignedBox box_;
  Ogre::AxisAlignedBox inserted_;  // null while the tile cache holds none
  bool updated_ = false;
};

// The world bounding box of an entity node's renderer entity (null box
// for any other node).
Ogre::AxisAlignedBox QV7worldBoxOf(SNode* node);

}  // namespace QV7
