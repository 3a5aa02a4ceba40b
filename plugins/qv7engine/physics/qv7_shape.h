// QV7::SShape, the collision shape a body is made from: one binding
// collision and its placement on the node (base rotation, offset, scale
// built into the collision). Ten kinds; immutable once made.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <memory>
#include <string>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/physics/qv7_newt.h"

namespace QV7 {

// Pairs a finished binding collision with the placement it was built with, so that a body can be
// made from both. The base class holds the collision and placement, and each subclass adds only
// the sizes or options it was made from, readable through const getters. Subclass constructors do
// all the work: they clamp, place and then fill collision_, which the base constructor leaves
// empty. The four round kinds share one intermediate class that picks the collision by type.
class SNode;
class SEntity;

class SShape : public SData {
 public:
  // The numbers are written out, so reordering the list changes no value; 0 is no kind.
  enum ShapeType {
    SHAPE_BOX = 1,
    SHAPE_CONE = 2,
    SHAPE_ELLIPSOID = 3,
    SHAPE_CAPSULE = 4,
    SHAPE_CYLINDER = 5,
    SHAPE_COMPOUND = 6,
    SHAPE_CHAMFER_CYLINDER = 7,
    SHAPE_PYRAMID = 8,
    SHAPE_CONVEX_HULL = 9,
    SHAPE_CONCAVE_HULL = 10,
    SHAPE_TREE = 11,
  };
  // 90 degrees about z: the library builds capsules and cylinders along x.
  static const Ogre::Quaternion QUARTER_TURN;
  // Lower bound for every primitive's size. It also keeps the ellipsoid's division by its smallest
  // radius away from zero.
  static constexpr float SMALLEST = 0.0001f;

  SShape(const std::string& name, const ShapeType& type);
  ~SShape() override;
  ShapeType GetType() const { return type_; }
  // The offset as the caller gave it; GetComputedOffset adds the centre of the node's entity.
  const Ogre::Vector3& GetBaseOffset() const { return baseOffset_; }
  const Ogre::Vector3& GetComputedOffset() const { return computedOffset_; }
  const Ogre::Quaternion& GetBaseRotation() const { return baseRotation_; }
  const Ogre::Vector3& GetBaseScale() const { return baseScale_; }
  // Shared ownership: a holder keeps the collision alive after the shape is gone, and several
  // bodies may use the same one.
  std::shared_ptr<OgreNewt::Collision> GetOgreNewtCollisionPtr() const { return collision_; }

 protected:
  // Centre of the node's entity, clamped sizes: the steps every primitive
  // takes before its collision is made.
  void place(SNode* node, const Ogre::Vector3& offset, const Ogre::Quaternion& orientation, bool standUp);
  static float clamp(float value) { return value < SMALLEST ? SMALLEST : value; }
  // Each component on its own: (0, 1, -2) becomes (0.0001, 1, 0.0001).
  static Ogre::Vector3 clamp(const Ogre::Vector3& v) { return Ogre::Vector3(clamp(v.x), clamp(v.y), clamp(v.z)); }
  static const OgreNewt::World* worldOf(SNode* node);

  ShapeType type_;
  // Null until the subclass constructor has made the collision.
  std::shared_ptr<OgreNewt::Collision> collision_;
  // Includes the quarter turn for capsules and cylinders, so it can differ from the orientation
  // the caller passed.
  Ogre::Quaternion baseRotation_ = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 baseOffset_ = Ogre::Vector3::ZERO;
  // Changed only by the ellipsoid: radii (2, 4, 6) give 2 as the smallest and a scale of (1, 2,
  // 3).
  Ogre::Vector3 baseScale_ = Ogre::Vector3::UNIT_SCALE;
  Ogre::Vector3 computedOffset_ = Ogre::Vector3::ZERO;
};

// The size is the full edge lengths, not half extents: a height of 2 reaches 1 above the centre.
class SShapeBox : public SShape {
 public:
  SShapeBox(const std::string& name, SNode* node, const Ogre::Vector3& size);
  SShapeBox(const std::string& name, SNode* node, const Ogre::Vector3& size, const Ogre::Vector3& offset,
            const Ogre::Quaternion& orientation);
  const Ogre::Vector3& GetSize() const { return size_; }

 private:
  Ogre::Vector3 size_;
};

// GetSize returns the clamped radii here, not diameters.
class SShapeEllipsoid : public SShape {
 public:
  SShapeEllipsoid(const std::string& name, SNode* node, const Ogre::Vector3& radii);
  SShapeEllipsoid(const std::string& name, SNode* node, const Ogre::Vector3& radii, const Ogre::Vector3& offset,
                  const Ogre::Quaternion& orientation);
  const Ogre::Vector3& GetSize() const { return size_; }

 private:
  Ogre::Vector3 size_;
};

// The origin lies a third of the height above the base: with a height of 3 the base is at -1 and
// the apex at 2.
class SShapePyramid : public SShape {
 public:
  SShapePyramid(const std::string& name, SNode* node, const Ogre::Vector3& size);
  SShapePyramid(const std::string& name, SNode* node, const Ogre::Vector3& size, const Ogre::Vector3& offset,
                const Ogre::Quaternion& orientation);
  const Ogre::Vector3& GetSize() const { return size_; }

 private:
  Ogre::Vector3 size_;
};

// Radius and height: cone, capsule, cylinder, chamfer cylinder.
class SShapeRound : public SShape {
 public:
  float GetRadius() const { return radius_; }
  float GetHeight() const { return height_; }

 protected:
  SShapeRound(const std::string& name, const ShapeType& type, SNode* node, float radius, float height,
              const Ogre::Vector3& offset, const Ogre::Quaternion& orientation);
  // Stored after clamping. A capsule's height is its total with both caps: radius 0.5 and height 3
  // leave a straight part of 2.
  float radius_, height_;
};

// Lies along x with its tip on the positive side, unless the caller's orientation turns it.
class SShapeCone : public SShapeRound {
 public:
  SShapeCone(const std::string& name, SNode* node, const float& radius, const float& height);
  SShapeCone(const std::string& name, SNode* node, const float& radius, const float& height,
             const Ogre::Vector3& offset, const Ogre::Quaternion& orientation);
};
class SShapeCapsule : public SShapeRound {
 public:
  SShapeCapsule(const std::string& name, SNode* node, const float& radius, const float& height);
  SShapeCapsule(const std::string& name, SNode* node, const float& radius, const float& height,
                const Ogre::Vector3& offset, const Ogre::Quaternion& orientation);
};
class SShapeCylinder : public SShapeRound {
 public:
  SShapeCylinder(const std::string& name, SNode* node, const float& radius, const float& height);
  SShapeCylinder(const std::string& name, SNode* node, const float& radius, const float& height,
                 const Ogre::Vector3& offset, const Ogre::Quaternion& orientation);
};
// Its axis stays along x. The rounded rim reaches radius plus half the height from the axis:
// radius 1 and height 0.5 give 1.25.
class SShapeChamferCylinder : public SShapeRound {
 public:
  SShapeChamferCylinder(const std::string& name, SNode* node, const float& radius, const float& height);
  SShapeChamferCylinder(const std::string& name, SNode* node, const float& radius, const float& height,
                        const Ogre::Vector3& offset, const Ogre::Quaternion& orientation);
};

// Takes an entity, not just any node, since the hull is built from the entity's mesh.
class SShapeConvexHull : public SShape {
 public:
  SShapeConvexHull(const std::string& name, SEntity* entity, const float& tolerance);
  float GetTolerance() const { return tolerance_; }

 private:
  float tolerance_;
};
class SShapeConcaveHull : public SShape {
 public:
  SShapeConcaveHull(const std::string& name, SEntity* entity, const float& tolerance);
  float GetTolerance() const { return tolerance_; }

 private:
  float tolerance_;
};
// Either one entity or a node with everything under it; the node form refreshes the transforms
// before reading them.
class SShapeTree : public SShape {
 public:
  SShapeTree(const std::string& name, SEntity* entity, const bool& optimize);
  SShapeTree(const std::string& name, SNode* node, const bool& optimize);
  bool GetOptimize() const { return optimize_; }

 private:
  bool optimize_;
};

}  // namespace QV7
