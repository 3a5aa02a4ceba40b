// A body as a fluid volume (a trigger whose visitors float) and the debug
// outline of its collision.
#include <OgreManualObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_bone.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/qv7_shape.h"

namespace QV7 {

// The joints on the old binding body are rebuilt on the new one (the
// solver would read a freed body otherwise); it starts with the binding's
// freeze state.
void SBody::SetFluidState(bool on)
{
  if (on == fluid_) return;
  fluid_ = on;
  // A running world update could still be using the old body, so it has to end before the delete.
  waitForUpdate();
  RemoveUpJoint();
  // These three values live in the old binding body, so they are read before the delete and handed
  // to the new one below.
  const bool autoSleep = body_->getAutoSleep();
  const Ogre::Vector3 com = body_->getCenterOfMass();
  const bool gravity = body_->getGravityEnable();
  delete body_;
  OgreNewt::World* world = scene_->GetPhysicsWorld()->GetPhysicWorld();
  body_ = new OgreNewt::Body(world, shape_->GetOgreNewtCollisionPtr(), 0, on);
  body_->setUserData(node_);
  body_->setGravityEnable(gravity);
  SetPositionOrientation(node_->GetGlobalPosition(), node_->GetGlobalOrientation());
  // This offset holds just until the saved centre is set again, after the mass.
  body_->setCenterOfMass(body_->calculateOffset());
  if (Ogre::SceneNode* renderer = node_->GetOgreSceneNodePointer()) body_->attachNode(renderer);
  SetMaterialID(material_);
  installCallbacks();
  body_->setMass(mass_);
  body_->setAutoSleep(autoSleep);
  body_->setCenterOfMass(com);
  SetScale(node_->GetGlobalScale());
  if (on) body_->setTriggerInsideNotify([this](OgreNewt::Body* visitor) { BuoyancyForce(visitor); });
  // Joints fetch the binding pointer through GetOgreNewtBodyPointer(), so this comes last, when
  // the new body is complete.
  scene_->GetPhysicsWorld()->UpdateBodyContraint(this);
}

// The fluid's top is the highest corner of its box, its plane normal the
// node's up axis.
void SBody::BuoyancyForce(OgreNewt::Body* visitor)
{
  float m;
  Ogre::Vector3 inertia;
  visitor->getMassMatrix(m, inertia);
  // Visitors with gravity off or without mass, such as static bodies, get no buoyancy and no drag.
  if (!visitor->getGravityEnable() || m <= 0) return;
  Ogre::Vector3 g = Ogre::Vector3::ZERO;
  if (body_->getGravityEnable() && node_ && node_->GetParentScene()) g = scene_->GetPhysicsWorld()->GetPhysicGravity();
  const Ogre::Vector3 up = node_->GetGlobalOrientation() * Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 top = body_->getAABB().getMaximum();
  // For an upright node with its box top at y = 5 the plane is (0, 1, 0, -5): zero at the surface,
  // negative below it.
  const Ogre::Vector4 plane(up.x, up.y, up.z,
                            -(up.x * up.x * top.x + up.y * up.y * top.y + up.z * up.z * top.z));
  const OgreNewt::CollisionPtr& collision = visitor->getCollision();
  const float volume = OgreNewt::CollisionTools::CalculateVolume(collision, visitor->getScale());
  // The density divides by this volume.
  if (volume <= 0) return;
  const float r = fluidVolumeRatio_;
  // The volume cancels out of the last term, leaving 100 / r as a cap on the middle one. With m =
  // 10, volume = 2 and r = 0.9 the terms are 4.5, 50 and 111.1, so the density is 50, ten times
  // the visitor's own 5; with m = 100 they are 45, 500 and 111.1, and the cap wins.
  const float density = std::max(m * r / volume, std::min(m / ((1 - r) * volume), m / (r * volume * (m * 0.01f) / volume)));
  Ogre::Vector3 position;
  Ogre::Quaternion orientation;
  visitor->getPositionOrientation(position, orientation);
  Ogre::Vector3 linear, angular;
  OgreNewt::CollisionTools::CalculateBuoyancyAcceleration(
      collision, orientation, position, visitor->getScale(), position + orientation * visitor->getCenterOfMass(), g,
      plane, density, fluidViscosity_, linear, angular);
  if (linear == Ogre::Vector3::ZERO && angular == Ogre::Vector3::ZERO) {
    buoyancyActive_ = false;
    return;
  }
  // The viscosity doubles as the share of motion kept per notification: at 0.99 a speed of 10
  // becomes 9.9, and a lower value slows the visitor more.
  visitor->setOmega(visitor->getOmega() * fluidViscosity_);
  visitor->setVelocity(visitor->getVelocity() * fluidViscosity_);
  visitor->addForce(linear);
  visitor->addTorque(angular);
  buoyancyActive_ = true;
}

namespace {
// Handed to newtonPerPoly through its void pointer. It lives on ShowDebug's stack, for the length
// of the polygon walk.
struct OutlineTarget {
  Ogre::ManualObject* lines;
  Ogre::Vector3 unscale;
};
}  // namespace

void SBody::ShowDebug(bool on)
{
  if (on && !debugLines_) {
    Ogre::SceneManager* manager = scene_->GetOgreScenePointer();
    if (!manager || !node_) return;
    debugLines_ = manager->createManualObject("QV7BODY_" + node_->GetName());
    if (node_->GetNodeType() == SNode::SO_BONE)
      static_cast<SBone*>(node_)->AttachToBone(debugLines_);
    else if (Ogre::SceneNode* renderer = node_->GetOgreSceneNodePointer())
      renderer->attachObject(debugLines_);
    Ogre::Vector3 scale = Ogre::Vector3::UNIT_SCALE;
    if (Ogre::Node* parent = debugLines_->getParentNode()) {
      // Brings the derived transform up to date before its scale is read.
      parent->_update(true, true);
      scale = parent->_getDerivedScale();
    }
    // The node scales the lines again when drawing: under a scale of 2, a vertex at 3 is stored as
    // 1.5 and shows at 3.
    OutlineTarget target{debugLines_, Ogre::Vector3::UNIT_SCALE / scale};
    debugLines_->begin("newtondebug", Ogre::RenderOperation::OT_LINE_LIST,
                       Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    debugLines_->colour(Ogre::ColourValue::White);
    // The identity pose keeps the polygons in the collision's own frame; the parent node supplies
    // position and orientation.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    body_->getCollision()->forEachPolygon(identity, [&target](int n, const float* v, int face) {
      newtonPerPoly(&target, n, v, face);
    });
    debugLines_->end();
    debugLines_->setCastShadows(false);
  } else if (!on && debugLines_) {
    if (debugLines_->isParentTagPoint() && node_->GetNodeType() == SNode::SO_BONE)
      static_cast<SBone*>(node_)->DetachFromBone(debugLines_);
    else if (debugLines_->isAttached())
      debugLines_->detachFromParent();
    if (Ogre::SceneManager* manager = scene_->GetOgreScenePointer()) manager->destroyManualObject(debugLines_);
    // Null again, so the next ShowDebug(true) builds a fresh outline.
    debugLines_ = nullptr;
  }
}

// The polygon's closed outline, one line per edge, in the unscaled frame.
void SBody::newtonPerPoly(void* userData, int n, const float* v, int)
{
  if (n < 2) return;
  auto* target = static_cast<OutlineTarget*>(userData);
  // Starting from the last vertex closes the loop: a triangle gives the edges 2-0, 0-1 and 1-2,
  // six positions in the line list.
  Ogre::Vector3 previous = Ogre::Vector3(v[3 * (n - 1)], v[3 * (n - 1) + 1], v[3 * (n - 1) + 2]) * target->unscale;
  for (int i = 0; i < n; i++) {
    const Ogre::Vector3 p = Ogre::Vector3(v[3 * i], v[3 * i + 1], v[3 * i + 2]) * target->unscale;
    target->lines->position(previous);
    target->lines->position(p);
    previous = p;
  }
}

}  // namespace QV7
