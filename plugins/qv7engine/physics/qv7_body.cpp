// Rigid bodies: construction on the node's pose, the force callback that
// applies gravity and the stored forces at every step, the node following
// the body, rescaling and reset.
#include "plugins/qv7engine/physics/qv7_body.h"

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/qv7_shape.h"

namespace QV7 {

// The body takes over the shape, which the destructor deletes, but not the node. The node's scene
// must already have its physics world.
SBody::SBody(SNode* node, SShape* shape) : shape_(shape), node_(node), scene_(node->GetParentScene())
{
  waitForUpdate();
  OgreNewt::World* world = scene_->GetPhysicsWorld()->GetPhysicWorld();
  body_ = new OgreNewt::Body(world, shape_->GetOgreNewtCollisionPtr(), 0, false);
  body_->setFreezeState(true);
  body_->setAutoSleep(true);
  body_->setUserData(node_);
  // The node's pose goes to the body before the renderer node is attached, so the body starts
  // where the node stands.
  SetPositionOrientation(node_->GetGlobalPosition(), node_->GetGlobalOrientation());
  body_->setCenterOfMass(body_->calculateOffset());
  if (Ogre::SceneNode* renderer = node_->GetOgreSceneNodePointer()) body_->attachNode(renderer);
  body_->setMaterialGroupID(world->getDefaultMaterialID());
  // Installed last, so that none of the set-up above can reach BodyUpdateCallback and write a pose
  // back to the node.
  installCallbacks();
}

void SBody::installCallbacks()
{
  // Both lambdas hold a bare this. That is sound because the destructor deletes body_, and the
  // callbacks with it, while this object still exists.
  body_->setCustomForceAndTorqueCallback(
      [this](OgreNewt::Body* b, float timestep, int thread) { BodyAddForceCallback(b, timestep, thread); });
  body_->setNodeUpdateNotify([this](OgreNewt::Body* b) { BodyUpdateCallback(b); });
}

// The order matters: a running step is waited for, the joint goes while the body it holds still
// exists, the world forgets its pairs and constraints, and only then is the body deleted, with the
// shape it was built from last.
SBody::~SBody()
{
  ShowDebug(false);
  waitForUpdate();
  // Its pairs go without an end: the body is gone.
  RemoveUpJoint();
  if (scene_ && scene_->GetPhysicsWorld()) {
    scene_->GetPhysicsWorld()->RemoveBodyPair(this);
    scene_->GetPhysicsWorld()->RemoveBodyContraint(this);
  }
  delete body_;
  delete shape_;
}

// Called before touching what a running step may read or write. Without a scene or physics world
// it does nothing, so it can also be called during teardown.
void SBody::waitForUpdate() const
{
  if (scene_ && scene_->GetPhysicsWorld()) scene_->GetPhysicsWorld()->GetPhysicWorld()->waitForUpdateToFinish();
}

// Only records the request: BodyAddForceCallback applies it in the next step, where the timestep
// is known, and BodyUpdateCallback then clears it. A second call before that step replaces the
// first.
void SBody::MoveToPosition(const Ogre::Vector3& target, const float& speed)
{
  waitForUpdate();
  moveTarget_ = target;
  moveSpeed_ = speed;
  movePending_ = true;
}

// Kept apart from the move request, so one step can carry out both.
void SBody::RotateToOrientation(const Ogre::Quaternion& target, const float& speed)
{
  waitForUpdate();
  rotateTarget_ = target;
  rotateSpeed_ = speed;
  rotatePending_ = true;
}

void SBody::SetPositionOrientation(const Ogre::Vector3& position, const Ogre::Quaternion& orientation)
{
  // A move still pending would pull the body away from the place set here at the next step.
  movePending_ = false;
  body_->setPositionOrientation(position, orientation, -1);
}

// Takes the pose from node to body, the opposite way to BodyUpdateCallback.
void SBody::UpdatePositionOrientation()
{
  movePending_ = false;
  body_->updatePositionOrientation(node_->GetGlobalPosition(), node_->GetGlobalOrientation(), -1);
}

void SBody::UpdatePositionOrientation(const Ogre::Vector3& position, const Ogre::Quaternion& orientation)
{
  movePending_ = false;
  body_->updatePositionOrientation(position, orientation, -1);
}

void SBody::SetMatrix(const Ogre::Vector3& position, const Ogre::Quaternion& orientation)
{
  body_->setMatrix(position, orientation);
}

void SBody::UpdateMatrix() { SetMatrix(node_->GetGlobalPosition(), node_->GetGlobalOrientation()); }

void SBody::GetPositionOrientation(Ogre::Vector3& position, Ogre::Quaternion& orientation) const
{
  // Waiting makes position and orientation come from the same finished step.
  waitForUpdate();
  body_->getPositionOrientation(position, orientation);
}

// The collision is built in the shape's own frame: the node's scale reaches
// it turned by the base rotation, the offset scaled with the node.
void SBody::SetScale(const Ogre::Vector3& scale)
{
  if (!shape_) return;
  // With no base rotation, a node scale of 2 and a base scale of 0.5 give the collision a scale of
  // 1, while an offset of (0, 3, 0) becomes (0, 6, 0): the base scale does not enter the offset
  // here.
  const Ogre::Vector3 s = scale * shape_->GetBaseScale();
  const Ogre::Vector3 o = shape_->GetComputedOffset() * scale;
  body_->setScale(shape_->GetBaseRotation() * s, shape_->GetBaseRotation(), o);
}

void SBody::SetMass(const float& mass)
{
  waitForUpdate();
  // Kept beside the body's own mass because BodyUpdateCallback tests it: at 0 the body no longer
  // moves its node.
  mass_ = mass;
  body_->setMass(mass);
}

// The inertia is given per unit of mass: multiplied by it once, here.
void SBody::SetMassMatrix(const float& mass, const Ogre::Vector3& inertia)
{
  waitForUpdate();
  mass_ = mass;
  // A mass of 2 with an inertia of (1, 1, 3) passes (2, 2, 6).
  body_->setMassMatrix(mass, mass * inertia);
}

void SBody::EnableSimulation(const bool& on)
{
  waitForUpdate();
  simulation_ = on;
  body_->enableSimulation(on);
}

void SBody::SetAutoSleep(const bool& on)
{
  waitForUpdate();
  body_->setAutoSleep(on);
}

void SBody::SetContinuousCollisionMode(const bool& on)
{
  waitForUpdate();
  body_->setContinuousCollisionMode(on);
}

void SBody::SetType(const int& type)
{
  waitForUpdate();
  body_->setType(type);
}

// Null puts the body back on the world's default material, which GetMaterialName reports as
// "default". The material is not owned: the destructor leaves it alone.
void SBody::SetMaterialID(SMaterialID* material)
{
  waitForUpdate();
  material_ = material;
  OgreNewt::World* world = body_->getWorld();
  body_->setMaterialGroupID(material ? material->getOgreNewtMaterialID() : world->getDefaultMaterialID());
}

std::string SBody::GetMaterialName() const { return material_ ? material_->GetName() : "default"; }

void SBody::SetIgnoreCollision(const bool& on)
{
  waitForUpdate();
  ignoreCollision_ = on;
}

void SBody::SetUpJoint(const Ogre::Vector3& pin)
{
  // The old joint goes first, so the body is not held by two pins at once.
  RemoveUpJoint();
  upJoint_ = new OgreNewt::UpVector(body_, pin);
}

void SBody::RemoveUpJoint()
{
  // Deleting null does nothing, so this can be called with no joint set, as SetUpJoint and the
  // destructor may do.
  delete upJoint_;
  upJoint_ = nullptr;
}

void SBody::BodyAddForceCallback(OgreNewt::Body* body, float timestep, int)
{
  float m;
  Ogre::Vector3 inertia;
  body->getMassMatrix(m, inertia);
  // Gravity is an acceleration, so it is multiplied by the mass: 2 times (0, -10, 0) adds a force
  // of (0, -20, 0). A mass of 0 or active buoyancy skips it.
  if (!buoyancyActive_ && body->getGravityEnable() && node_ && node_->GetParentScene() && m != 0)
    body->addForce(m * scene_->GetPhysicsWorld()->GetPhysicGravity());
  body->addForce(force_);
  // force_, torque_ and the local and global forces last for one step and are zeroed once added;
  // constantForce_ and constantTorque_ stay and are added again each step.
  force_ = Ogre::Vector3::ZERO;
  body->addTorque(constantTorque_);
  body->addTorque(torque_);
  torque_ = Ogre::Vector3::ZERO;
  if (localForce_ != Ogre::Vector3::ZERO) body->addLocalForce(localForce_, localForcePoint_);
  localForce_ = localForcePoint_ = Ogre::Vector3::ZERO;
  body->addForce(constantForce_);
  if (globalForce_ != Ogre::Vector3::ZERO) body->addGlobalForce(globalForce_, globalForcePoint_);
  globalForce_ = globalForcePoint_ = Ogre::Vector3::ZERO;
  if (body->getFreezeState()) {
    const bool moving = body->getVelocity().length() > 0 && body->getOmega().length() > 0 &&
                        body->getForce().length() > 0 && body->getForceAcceleration().length() > 0;
    // A pending request alone is enough to thaw the body, and this comes before the request is
    // applied below.
    if (movePending_ || rotatePending_ || moving) body->setFreezeState(false);
  }
  if (movePending_) body->MoveToPosition(moveTarget_, moveSpeed_, timestep);
  if (rotatePending_) body->RotateToOrientation(rotateTarget_, rotateSpeed_, timestep);
  // Marks the request as used by a step. Without it, a node update arriving before any step had
  // seen the request would clear it unapplied.
  if (movePending_ || rotatePending_) requestApplied_ = true;
}

void SBody::BodyUpdateCallback(OgreNewt::Body* body)
{
  if (node_) {
    // A body of mass 0 does not drive its node, so the node's pose is left alone; bones and
    // children below are still updated.
    if (mass_ != 0) {
      Ogre::Vector3 position;
      Ogre::Quaternion orientation;
      body->getVisualPositionOrientation(position, orientation);
      node_->SetGlobalPosition(position, false, false, false);
      node_->SetGlobalOrientation(orientation, false, true, false);
    }
    // The type test is what makes the static_cast valid. Root bones are reached through the
    // skeleton, apart from the child nodes.
    if (node_->GetNodeType() == SNode::SO_ENTITY)
      if (SSkeleton* skeleton = static_cast<SEntity*>(node_)->GetSkeleton())
        for (const auto& [name, bone] : skeleton->GetRootBones()) bone->UpdateNodeFromBody();
    for (const auto& [name, child] : node_->GetChildrenNodes()) child->UpdateNodeFromBody();
  }
  if (requestApplied_) movePending_ = rotatePending_ = requestApplied_ = false;
}

void SBody::Reset()
{
  // A request made before the reset would otherwise move the body off its initial pose at the next
  // step. This happens even without a node, when nothing else is reset.
  movePending_ = rotatePending_ = requestApplied_ = false;
  if (!node_) return;
  node_->ResetToInitialPRS();
  body_->setVelocity(Ogre::Vector3::ZERO);
  body_->setOmega(Ogre::Vector3::ZERO);
  // The constant force and torque must go too, or the next step would push the body again.
  torque_ = force_ = constantForce_ = constantTorque_ = globalForce_ = Ogre::Vector3::ZERO;
  if (node_->GetNodeType() == SNode::SO_ENTITY)
    if (SSkeleton* skeleton = static_cast<SEntity*>(node_)->GetSkeleton())
      for (const auto& [name, bone] : skeleton->GetRootBones()) bone->ResetNode();
  // A copy of the map, so that a child's reset that changes the node's children cannot invalidate
  // the loop.
  const SNode::ChildMap children = node_->GetChildrenNodes();
  for (const auto& [name, child] : children) child->ResetNode();
}

}  // namespace QV7
