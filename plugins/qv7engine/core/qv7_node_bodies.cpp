// A node's physics body: built for one collision shape, kept in step with
// the node's transform through the subtree, reset; and the node's
// navigation role with the crowd manager.
#include <OgreSubMesh.h>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/qv7_shape.h"

namespace QV7 {

namespace {
// Exact comparison with zero: (2, 0, 1) is caught, while (2, 0.001, 1) or a negative size goes
// through.
bool anyZero(const Ogre::Vector3& v) { return v.x == 0 || v.y == 0 || v.z == 0; }

using Crowd = SRecastCrowdManager;
// Only these two roles put the node in the crowd as a character, so radius, height, destination
// and character updates are forwarded to the crowd manager for them alone.
bool isCharacter(int role)
{
  return role == Crowd::QV7_NAVIGATION_STEER_CHARACTER || role == Crowd::QV7_NAVIGATION_CHARACTER;
}
}  // namespace

// ---- bodies -------------------------------------------------------------------------------

template <class Make>
SBody* SNode::createBody(const char* suffix, bool possible, Make make)
{
  // Nothing has been changed yet when null is returned, so a body the node already had stays in
  // place. The shape is made only past this point, which lets the makers rely on whatever the
  // caller tested in `possible`.
  if (!possible || !scene_->GetPhysicsWorld()) return nullptr;
  // The suffix is appended without a separator: a node named "crate" gets a shape named
  // "cratebody_box".
  SShape* shape = make(GetName() + suffix);
  SBody* body;
  try {
    body = new SBody(this, shape);
  } catch (...) {
    // No body took the shape, so it is freed here before the exception goes on.
    delete shape;
    throw;
  }
  body_ = body;  // a body the node had is the caller's to delete
  // Creating a body also overwrites the stored initial state, so ResetToInitialPRS afterwards
  // returns the node to its transform at this moment.
  StoreInitialPRS();
  // The body gets the world scale, parents included, whereas the line above stored the scale
  // relative to the parent.
  body_->SetScale(GetGlobalScale());
  return body_;
}

SBody* SNode::CreateBoxBody(const Ogre::Vector3& size)
{
  return createBody("body_box", !anyZero(size), [&](const std::string& n) { return new SShapeBox(n, this, size); });
}
SBody* SNode::CreateBoxBody(const Ogre::Vector3& size, const Ogre::Vector3& offset, const Ogre::Quaternion& orientation)
{
  return createBody("body_box", !anyZero(size),
                    [&](const std::string& n) { return new SShapeBox(n, this, size, offset, orientation); });
}
SBody* SNode::CreateEllipsoidBody(const Ogre::Vector3& radii)
{
  return createBody("body_ellipsoid", !anyZero(radii),
                    [&](const std::string& n) { return new SShapeEllipsoid(n, this, radii); });
}
SBody* SNode::CreateEllipsoidBody(const Ogre::Vector3& radii, const Ogre::Vector3& offset,
                                  const Ogre::Quaternion& orientation)
{
  return createBody("body_ellipsoid", !anyZero(radii),
                    [&](const std::string& n) { return new SShapeEllipsoid(n, this, radii, offset, orientation); });
}
SBody* SNode::CreatePyramidBody(const Ogre::Vector3& size)
{
  return createBody("body_pyramid", !anyZero(size),
                    [&](const std::string& n) { return new SShapePyramid(n, this, size); });
}
SBody* SNode::CreatePyramidBody(const Ogre::Vector3& size, const Ogre::Vector3& offset,
                                const Ogre::Quaternion& orientation)
{
  return createBody("body_pyramid", !anyZero(size),
                    [&](const std::string& n) { return new SShapePyramid(n, this, size, offset, orientation); });
}

// Defines both overloads of a body built from radius and height, one plain and one with an offset
// and orientation. A zero in either measure gives null, as a zero axis does for the box. The
// lambda captures by reference, which holds because createBody calls it before returning.
#define QV7_ROUND_BODY(Method, Class, suffix)                                                                    \
  SBody* SNode::Method(const float& radius, const float& height)                                               \
  {                                                                                                              \
    return createBody(suffix, radius != 0 && height != 0,                                                       \
                      [&](const std::string& n) { return new Class(n, this, radius, height); });                \
  }                                                                                                              \
  SBody* SNode::Method(const float& radius, const float& height, const Ogre::Vector3& offset,                  \
                       const Ogre::Quaternion& orientation)                                                     \
  {                                                                                                              \
    return createBody(suffix, radius != 0 && height != 0, [&](const std::string& n) {                           \
      return new Class(n, this, radius, height, offset, orientation);                                            \
    });                                                                                                          \
  }
QV7_ROUND_BODY(CreateConeBody, SShapeCone, "body_cone")
QV7_ROUND_BODY(CreateCapsuleBody, SShapeCapsule, "body_capsule")
QV7_ROUND_BODY(CreateCylinderBody, SShapeCylinder, "body_cylinder")
QV7_ROUND_BODY(CreateChamferCylinderBody, SShapeChamferCylinder, "body_chamfercylinder")
#undef QV7_ROUND_BODY

// An entity with its renderer entity and a triangle-list sub-mesh.
bool SNode::hasTriangleMesh() const
{
  // Tested before the cast below, which is valid only for an entity. The hull and tree methods
  // cast to SEntity on the strength of this same test.
  if (type_ != SO_ENTITY) return false;
  const Ogre::Entity* entity = static_cast<const SEntity*>(this)->getOgreEntityPointer();
  if (!entity) return false;
  const Ogre::MeshPtr& mesh = entity->getMesh();
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); i++)
    if (mesh->getSubMesh(i)->operationType == Ogre::RenderOperation::OT_TRIANGLE_LIST) return true;
  return false;
}

SBody* SNode::CreateConvexHullBody(const float& tolerance)
{
  // The box is measured only once the mesh test has passed. A flat mesh, say 10 by 0 by 10, has no
  // volume to build a hull from and gives null.
  const bool possible = hasTriangleMesh() && !anyZero(GetBoundingBoxSize(false));
  return createBody("body_convex", possible, [&](const std::string& n) {
    return new SShapeConvexHull(n, static_cast<SEntity*>(this), tolerance);
  });
}
SBody* SNode::CreateConcaveHullBody(const float& tolerance)
{
  const bool possible = hasTriangleMesh() && !anyZero(GetBoundingBoxSize(false));
  return createBody("body_convex", possible, [&](const std::string& n) {
    return new SShapeConcaveHull(n, static_cast<SEntity*>(this), tolerance);
  });
}
SBody* SNode::CreateTreeBody(const bool& optimise)
{
  // No bounding box test here, unlike the hulls: a flat 10 by 0 by 10 mesh still gets a tree body.
  return createBody("body_tree", hasTriangleMesh(), [&](const std::string& n) {
    return new SShapeTree(n, static_cast<SEntity*>(this), optimise);
  });
}

void SNode::DeleteBody()
{
  SBody* body = body_;
  if (!body) return;
  // Cleared before the unbinding and the delete, so code reached from either finds a node without
  // a body.
  body_ = nullptr;
  // An object that outlives the body must not reach it.
  QV7unbindBody(body);
  delete body;
}

// Pushes the node's transform into its body, then does the same for the subtree, since moving a
// node moves its children in the world too. The transform setters call SetDirty first, so the
// global values read here are derived afresh. They pass withScale only when the scale changed.
void SNode::UpdateNodeBody(bool withScale)
{
  // Counts calls, including those on a node that has no body.
  bodyUpdates_++;
  if (body_) {
    if (type_ == SO_BONE && ogreNode_) {
      body_->UpdatePositionOrientation(GetGlobalPosition(), GetGlobalOrientation());
      if (withScale) body_->SetScale(GetGlobalScale());
      // While an enabled animation of the skeleton drives the bone, the body is given no motion of
      // its own on top of the pose just set.
      if (IsAnimated()) {
        body_->SetVelocity(Ogre::Vector3::ZERO);
        body_->SetOmega(Ogre::Vector3::ZERO);
      }
    } else {
      body_->UpdatePositionOrientation();
      if (withScale) body_->SetScale(GetGlobalScale());
    }
  }
  for (const auto& [name, child] : children_) child->UpdateNodeBody(withScale);
}

// Chooses the direction by mass. A body with mass above zero goes through its own update callback,
// and the walk ends there without visiting bones or children. A body without mass follows the node
// instead, as in UpdateNodeBody but with the scale left alone, and the walk goes on.
void SNode::UpdateNodeFromBody()
{
  if (body_ && body_->GetMass() > 0) {
    body_->BodyUpdateCallback(body_->getOgreNewtBodyPointer());
    return;
  }
  if (body_) {
    if (type_ == SO_BONE && ogreNode_) {
      body_->UpdatePositionOrientation(GetGlobalPosition(), GetGlobalOrientation());
      if (IsAnimated()) {
        body_->SetVelocity(Ogre::Vector3::ZERO);
        body_->SetOmega(Ogre::Vector3::ZERO);
      }
    } else {
      body_->UpdatePositionOrientation();
    }
  }
  // The skeleton's root bones are visited separately from the children; each then carries on down
  // through its own children.
  if (type_ == SO_ENTITY)
    if (SSkeleton* skeleton = static_cast<SEntity*>(this)->GetSkeleton())
      for (const auto& [name, bone] : skeleton->GetRootBones()) bone->UpdateNodeFromBody();
  for (const auto& [name, child] : children_) child->UpdateNodeFromBody();
}

void SNode::ResetNode()
{
  if (body_) {
    // A node with a body hands the whole reset to it, and its bones and children are not visited
    // from here.
    body_->Reset();
    return;
  }
  if (type_ == SO_ENTITY)
    if (SSkeleton* skeleton = static_cast<SEntity*>(this)->GetSkeleton())
      for (const auto& [name, bone] : skeleton->GetRootBones()) bone->ResetNode();
  // Iterates over a copy, so a reset that adds or removes children of this node cannot invalidate
  // the loop.
  const ChildMap children = children_;
  for (const auto& [name, child] : children) child->ResetNode();
}

// ---- navigation role ----------------------------------------------------------------------

void SNode::leaveRecastRole()
{
  SRecastCrowdManager* crowd = scene_->GetRecastCrowdManager();
  if (!crowd) return;
  const bool entity = type_ == SO_ENTITY;
  // Mirrors the switch in SetRecastCrowdType, with the same entity tests, so only what that method
  // registered is removed. A new role needs a case in both.
  switch (recastRole_) {
    case Crowd::QV7_NAVIGATION_MESH:
      if (entity) crowd->RemoveNavigationMesh(static_cast<SEntity*>(this));
      break;
    case Crowd::QV7_NAVIGATION_BOX_OBSTACLE:
    case Crowd::QV7_NAVIGATION_CONVEX_OBSTACLE:
      if (entity) crowd->RemoveObstacle(this);
      break;
    case Crowd::QV7_NAVIGATION_CYLINDER_OBSTACLE: crowd->RemoveObstacle(this); break;
    case Crowd::QV7_NAVIGATION_STEER_CHARACTER:
    case Crowd::QV7_NAVIGATION_CHARACTER: crowd->RemoveCharacter(this); break;
    default: break;
  }
}

void SNode::SetRecastCrowdType(int role)
{
  if (role == recastRole_) return;
  SRecastCrowdManager* crowd = scene_->GetRecastCrowdManager();
  if (!crowd) {
    // With no crowd manager there is nothing to leave or join, and the role is only remembered.
    recastRole_ = role;
    return;
  }
  // Must run before the assignment below, because it reads the old role from recastRole_ to know
  // what to remove.
  leaveRecastRole();
  recastRole_ = role;
  const bool entity = type_ == SO_ENTITY;
  switch (role) {
    case Crowd::QV7_NAVIGATION_MESH:
      if (entity) crowd->AddNavigationMesh(static_cast<SEntity*>(this));
      break;
    case Crowd::QV7_NAVIGATION_BOX_OBSTACLE:
    case Crowd::QV7_NAVIGATION_CONVEX_OBSTACLE:
      if (entity) crowd->AddObstacle(this);
      break;
    // A cylinder obstacle is accepted for any node type, while the mesh, box and convex roles
    // register entities only.
    case Crowd::QV7_NAVIGATION_CYLINDER_OBSTACLE: crowd->AddObstacle(this); break;
    case Crowd::QV7_NAVIGATION_STEER_CHARACTER:
    case Crowd::QV7_NAVIGATION_CHARACTER: crowd->AddCharacter(this); break;
    default: break;
  }
}

void SNode::SetRecastRadius(float radius)
{
  // Held at 0.1 or more: 0.05 becomes 0.1 and 2 stays 2. The value is kept whatever the role, but
  // passed on only for a character.
  recastRadius_ = radius < 0.1f ? 0.1f : radius;
  SRecastCrowdManager* crowd = scene_->GetRecastCrowdManager();
  if (crowd && isCharacter(recastRole_)) crowd->SetCharacterRadius(this, recastRadius_);
}

void SNode::SetRecastHeight(float height)
{
  recastHeight_ = height < 0.1f ? 0.1f : height;
  SRecastCrowdManager* crowd = scene_->GetRecastCrowdManager();
  if (crowd && isCharacter(recastRole_)) crowd->SetCharacterHeight(this, recastHeight_);
}

void SNode::SetRecastCharacterDestination(const Ogre::Vector3& position, bool flag)
{
  SRecastCrowdManager* crowd = scene_->GetRecastCrowdManager();
  // The destination is not stored in the node: a call made while it is not a character has no
  // later effect.
  if (crowd && isCharacter(recastRole_)) crowd->SetCharacterDestination(this, position, flag);
}

void SNode::UpdateRecastObject(bool updateObstacle, bool updateCharacter)
{
  SRecastCrowdManager* crowd = scene_->GetRecastCrowdManager();
  if ((!updateObstacle && !updateCharacter) || !crowd) return;
  // A character is finished here, so a call with both flags set, as SetPosition makes, does one
  // kind of update at most.
  if (updateCharacter && isCharacter(recastRole_)) {
    crowd->UpdateCharacterNode(this);
    return;
  }
  // A range test on enumerator values, so it depends on the order in which the crowd manager
  // declares its roles.
  if (updateObstacle && recastRole_ >= Crowd::QV7_NAVIGATION_BOX_OBSTACLE &&
      recastRole_ <= Crowd::QV7_NAVIGATION_CONVEX_OBSTACLE)
    crowd->UpdateObstacleNode(this);
}

}  // namespace QV7
