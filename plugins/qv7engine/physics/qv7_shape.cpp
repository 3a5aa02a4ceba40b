// Collision shapes: the binding collision of each kind, placed on the
// node's entity centre plus the caller's offset.
#include "plugins/qv7engine/physics/qv7_shape.h"

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace QV7 {

using namespace OgreNewt::CollisionPrimitives;

// Builds the binding collision of every shape kind inside its constructor, so a finished shape
// needs no further call. Primitives clamp their sizes, let place() work out the offset and
// rotation, and then make the collision from those members; that order matters, because the
// collision is given the computed values. Two macros write the paired constructors, the short one
// forwarding a zero offset and no rotation. Hulls and trees take their geometry from an entity or
// scene node instead, skip place() and keep the default placement.
const Ogre::Quaternion SShape::QUARTER_TURN(0.70710677f, 0, 0, 0.70710677f);

SShape::SShape(const std::string& name, const ShapeType& type) : SData(name), type_(type) {}
SShape::~SShape() = default;

// Follows node, scene and physics world without testing any link, so the node must already belong
// to a scene that has its physics world.
const OgreNewt::World* SShape::worldOf(SNode* node)
{
  return node->GetParentScene()->GetPhysicsWorld()->GetPhysicWorld();
}

// Keeps the caller's offset in baseOffset_ and the sum with the entity's centre in
// computedOffset_. An entity whose box runs from (0, 0, 0) to (2, 4, 2), with an offset of (0, 1,
// 0), has its centre at (1, 2, 1) and gets (1, 3, 1).
void SShape::place(SNode* node, const Ogre::Vector3& offset, const Ogre::Quaternion& orientation, bool standUp)
{
  Ogre::Vector3 centre = Ogre::Vector3::ZERO;
  // The node type is tested before the static_cast, which checks nothing itself. Other nodes, and
  // entities without an Ogre entity, use a centre of zero.
  if (node->GetNodeType() == SNode::SO_ENTITY)
    if (Ogre::Entity* entity = static_cast<SEntity*>(node)->getOgreEntityPointer())
      centre = entity->getBoundingBox().getCenter();
  baseOffset_ = offset;
  computedOffset_ = centre + offset;
  // The right-hand factor turns first: the caller's orientation acts in the library's frame, where
  // the axis is x, and the quarter turn then carries x to y. Swapping the factors gives another
  // result for most orientations.
  baseRotation_ = standUp ? QUARTER_TURN * orientation : orientation;
}

// Arg names the size parameter, Stand asks for the quarter turn, and Make holds the statements
// that build the collision. Make runs after place() because it reads baseRotation_ and
// computedOffset_. It may hold several statements, as the ellipsoid's does, but a comma outside
// parentheses would split it into two macro arguments. size_ is clamped in the initializer list,
// so Make never sees a zero or negative size.
#define QV7_PRIMITIVE(Class, Type, Arg, Stand, Make)                                                               \
  Class::Class(const std::string& name, SNode* node, const Ogre::Vector3& Arg)                                    \
      : Class(name, node, Arg, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY)                                   \
  {                                                                                                                \
  }                                                                                                                \
  Class::Class(const std::string& name, SNode* node, const Ogre::Vector3& Arg, const Ogre::Vector3& offset,       \
               const Ogre::Quaternion& orientation)                                                                \
      : SShape(name, Type), size_(clamp(Arg))                                                                      \
  {                                                                                                                \
    place(node, offset, orientation, Stand);                                                                       \
    Make;                                                                                                          \
  }

// Box and pyramid keep the default baseScale_ of 1; the ellipsoid sets its own before making its
// collision.
QV7_PRIMITIVE(SShapeBox, SHAPE_BOX, size, false,
              collision_ = std::make_shared<Box>(worldOf(node), size_, 0, baseRotation_, computedOffset_))
QV7_PRIMITIVE(SShapePyramid, SHAPE_PYRAMID, size, false,
              collision_ = std::make_shared<Pyramid>(worldOf(node), size_, 0, baseRotation_, computedOffset_, 0.001f))
// The binding makes an ellipsoid of a sphere of the smallest radius scaled
// by exactly this.
QV7_PRIMITIVE(SShapeEllipsoid, SHAPE_ELLIPSOID, radii, false,
              baseScale_ = size_ / std::min(size_.x, std::min(size_.y, size_.z));
              collision_ = std::make_shared<Ellipsoid>(worldOf(node), size_, 0, baseRotation_, computedOffset_))
#undef QV7_PRIMITIVE

SShapeRound::SShapeRound(const std::string& name, const ShapeType& type, SNode* node, float radius, float height,
                         const Ogre::Vector3& offset, const Ogre::Quaternion& orientation)
    : SShape(name, type), radius_(clamp(radius)), height_(clamp(height))
{
  // Capsules and cylinders are stood up along y; cones and chamfer cylinders keep the library's x
  // axis.
  place(node, offset, orientation, type == SHAPE_CAPSULE || type == SHAPE_CYLINDER);
  const OgreNewt::World* world = worldOf(node);
  switch (type) {
    case SHAPE_CONE:
      collision_ = std::make_shared<Cone>(world, radius_, height_, 0, baseRotation_, computedOffset_);
      break;
    case SHAPE_CAPSULE:
      collision_ = std::make_shared<Capsule>(world, radius_, height_, 0, baseRotation_, computedOffset_);
      break;
    case SHAPE_CYLINDER:
      collision_ = std::make_shared<Cylinder>(world, radius_, height_, 0, baseRotation_, computedOffset_);
      break;
    // The chamfer cylinder's case. A new round kind needs its own case above, or it would be built
    // as a chamfer cylinder.
    default:
      collision_ = std::make_shared<ChamferCylinder>(world, radius_, height_, 0, baseRotation_, computedOffset_);
      break;
  }
}

// These classes add nothing but their type constant, which SShapeRound uses to choose both the
// standing rotation and the collision class.
#define QV7_ROUND(Class, Type)                                                                                     \
  Class::Class(const std::string& name, SNode* node, const float& radius, const float& height)                   \
      : SShapeRound(name, Type, node, radius, height, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY)            \
  {                                                                                                                \
  }                                                                                                                \
  Class::Class(const std::string& name, SNode* node, const float& radius, const float& height,                   \
               const Ogre::Vector3& offset, const Ogre::Quaternion& orientation)                                  \
      : SShapeRound(name, Type, node, radius, height, offset, orientation)                                        \
  {                                                                                                                \
  }
QV7_ROUND(SShapeCone, SHAPE_CONE)
QV7_ROUND(SShapeCapsule, SHAPE_CAPSULE)
QV7_ROUND(SShapeCylinder, SHAPE_CYLINDER)
QV7_ROUND(SShapeChamferCylinder, SHAPE_CHAMFER_CYLINDER)
#undef QV7_ROUND

SShapeConvexHull::SShapeConvexHull(const std::string& name, SEntity* entity, const float& tolerance)
    : SShape(name, SHAPE_CONVEX_HULL), tolerance_(tolerance)
{
  // The rotation and offset passed here equal the defaults of baseRotation_ and computedOffset_,
  // so the getters agree with the collision although place() is not called. The tolerance goes
  // through unclamped.
  collision_ = std::make_shared<ConvexHull>(worldOf(entity), entity->getOgreEntityPointer(), 0,
                                            Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO, tolerance,
                                            Ogre::Vector3::UNIT_SCALE);
}

SShapeConcaveHull::SShapeConcaveHull(const std::string& name, SEntity* entity, const float& tolerance)
    : SShape(name, SHAPE_CONCAVE_HULL), tolerance_(tolerance)
{
  // This collision takes no rotation or offset at all, so the base members again keep their
  // defaults.
  collision_ = std::make_shared<ConcaveHull>(worldOf(entity), entity->getOgreEntityPointer(), 0, tolerance,
                                             Ogre::Vector3::UNIT_SCALE);
}

SShapeTree::SShapeTree(const std::string& name, SEntity* entity, const bool& optimize)
    : SShape(name, SHAPE_TREE), optimize_(optimize)
{
  // Built from this one entity; the other constructor hands over a whole scene node.
  collision_ = std::make_shared<TreeCollision>(worldOf(entity), entity->getOgreEntityPointer(), optimize, 0,
                                               TreeCollision::FW_DEFAULT, Ogre::Vector3::UNIT_SCALE);
}

SShapeTree::SShapeTree(const std::string& name, SNode* node, const bool& optimize)
    : SShape(name, SHAPE_TREE), optimize_(optimize)
{
  Ogre::SceneNode* renderer = node->GetOgreSceneNodePointer();
  // Brings the derived transforms of the node and its children up to date first. Ogre otherwise
  // refreshes them when it renders, so a node moved since then would be read at its old place.
  renderer->_update(true, true);
  collision_ = std::make_shared<TreeCollision>(worldOf(node), renderer, optimize, 0, TreeCollision::FW_DEFAULT,
                                               Ogre::Vector3::UNIT_SCALE);
}

}  // namespace QV7
