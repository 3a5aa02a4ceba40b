// The binding body: one Bullet rigid body with a shape of its own, its pose
// at the origin while Bullet's transform sits at the centre of mass.
#include <OgreLogManager.h>
#include <OgreStringConverter.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "plugins/qv7engine/physics/qv7_newt.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"

namespace OgreNewt {

namespace {
btVector3 bt(const Ogre::Vector3& v) { return btVector3(v.x, v.y, v.z); }
Ogre::Vector3 og(const btVector3& v) { return Ogre::Vector3(v.x(), v.y(), v.z()); }
// Bullet's quaternion constructor takes x, y, z, w and Ogre's takes w, x, y, z, so the reorder
// here and in the reverse conversion is deliberate.
btQuaternion bt(const Ogre::Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
Ogre::Quaternion og(const btQuaternion& q) { return Ogre::Quaternion(q.w(), q.x(), q.y(), q.z()); }
// A quaternion of zero, infinite or NaN length becomes the identity, which keeps the division from
// putting NaN into a Bullet transform.
Ogre::Quaternion unit(const Ogre::Quaternion& q)
{
  const float n = q.Norm();
  return n > 0 && std::isfinite(n) ? q * (1.0f / n) : Ogre::Quaternion::IDENTITY;
}
}  // namespace

// The offset is copied from the collision, so setScale can later change it for this body without
// touching a collision others share. Mass 0 in the construction info makes the body static until a
// mass is set. The user pointer and trigger flag are in place before the body enters the Bullet
// world.
Body::Body(World* world, const CollisionPtr& collision, int type, bool trigger)
    : world_(world),
      collision_(collision),
      offsetOrient_(collision->getOffsetOrientation()),
      offsetPos_(collision->getOffsetPosition()),
      type_(type)
{
  // body_ is still null here, so this just fills shape_ for the construction info below.
  rebuildShape();
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape_, btVector3(0, 0, 0));
  info.m_friction = 0.5f;
  body_ = new btRigidBody(info);
  body_->setUserPointer(this);
  trigger_ = trigger;
  if (trigger_) body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  world_->link(this);
  reinsert(true);
}

Body::~Body()
{
  // The joints on it lose their constraints first, as when the library
  // destroys them with their body.
  while (!joints_.empty()) Joint::destructorCallback(joints_.back());
  if (!body_) return;
  forceCallback_ = nullptr;
  nodeNotify_ = jointNotify_ = insideNotify_ = nullptr;
  // Bullet's world holds a plain pointer to the body and the body one to its shape, so the order
  // is world, body, shape.
  reinsert(false);
  world_->unlink(this);
  delete body_;
  body_ = nullptr;
  Collision::destroyBulletShape(shape_);
}

// Safe to repeat: inWorld_ turns a second add or remove into a no-op. Callers that change shape or
// mass remember inWorld_, take the body out, and put it back only if it was in.
void Body::reinsert(bool add)
{
  btDiscreteDynamicsWorld* dynamics = world_->getBulletWorld();
  if (add && !inWorld_) {
    dynamics->addRigidBody(body_);
    // Weight comes from the force callback, so Bullet must not add any of its own.
    body_->setGravity(btVector3(0, 0, 0));
    inWorld_ = true;
    // Adding decides the activation of a static body: put back ours.
    if (mass_ > 0) {
      if (frozen_)
        body_->forceActivationState(ISLAND_SLEEPING);
      else
        body_->forceActivationState(autoSleep_ ? ACTIVE_TAG : DISABLE_DEACTIVATION);
    }
  } else if (!add && inWorld_) {
    dynamics->removeRigidBody(body_);
    inWorld_ = false;
  }
}

// Does not move the Bullet transform. A caller that changes com_ has to read the pose before and
// write it back after, as setCenterOfMass does.
void Body::rebuildShape()
{
  btCollisionShape* inner = collision_->createBulletShape(scale_);
  btCollisionShape* shape = inner;
  float m[16];
  Converters::QuatPosToMatrix(offsetOrient_, offsetPos_, m);
  const bool plain = offsetOrient_ == Ogre::Quaternion::IDENTITY && offsetPos_ == Ogre::Vector3::ZERO &&
                     com_ == Ogre::Vector3::ZERO;
  if (!plain) {
    // Bullet's origin is the centre of mass: the offset shape hangs below it.
    auto* compound = new btCompoundShape(false, 1);
    // The child is placed relative to the centre of mass: an offset of (0, 2, 0) with a centre at
    // (0, 1.5, 0) puts it at (0, 0.5, 0).
    btTransform child(bt(unit(offsetOrient_)), bt(offsetPos_ - com_));
    compound->addChildShape(child, inner);
    shape = compound;
  }
  btCollisionShape* old = shape_;
  shape_ = shape;
  inner_ = inner;
  if (body_) {
    // Leaving the world drops the broadphase proxy and the overlapping pairs made with the old
    // shape; coming back creates a proxy with the new bounds.
    const bool was = inWorld_;
    reinsert(false);
    body_->setCollisionShape(shape_);
    if (was) reinsert(true);
  }
  // Freed last, because the body points at the old shape until setCollisionShape has replaced it.
  Collision::destroyBulletShape(old);
}

// The inverse of readBulletPose. With a centre of mass at (1, 0, 0) and a quarter turn about y, a
// body at the origin gets the Bullet origin (0, 0, -1). Velocities are left as they are.
void Body::writeBulletTransform(const Ogre::Vector3& pos, const Ogre::Quaternion& orient)
{
  const Ogre::Quaternion q = unit(orient);
  const btTransform t(bt(q), bt(pos + q * com_));
  body_->setWorldTransform(t);
  body_->setInterpolationWorldTransform(t);
  // Refreshes the broadphase box at once, so queries made before the next step find the body at
  // its new place.
  if (inWorld_) world_->getBulletWorld()->updateSingleAabb(body_);
}

// Correct only while com_ is the value the transform was written with. The quaternion is recovered
// from a rotation matrix, so it may come back with the opposite sign, which is the same rotation.
void Body::readBulletPose(Ogre::Vector3& pos, Ogre::Quaternion& orient) const
{
  const btTransform& t = body_->getWorldTransform();
  orient = og(t.getRotation());
  pos = og(t.getOrigin()) - orient * com_;
}

const MaterialID* Body::getMaterialGroupID() const { return material_ ? material_ : world_->getDefaultMaterialID(); }

void Body::setStandardForceCallback() { setCustomForceAndTorqueCallback(standardForceCallback); }

void Body::standardForceCallback(Body* body, float, int)
{
  if (!body) return;
  // A mass of 2 gets -19.6 along y; a static body has mass_ 0 and gets no force.
  if (body->gravity_) body->addForce(Ogre::Vector3(0, body->mass_ * -9.8f, 0));
  int number = 1;
  for (const auto& [force, point] : body->accumulated_) {
    const std::string node = body->node_ ? body->node_->getName() : std::string("(no node)");
    Ogre::LogManager::getSingleton().logMessage("# [" + std::to_string(number++) + "] force " +
                                                Ogre::StringConverter::toString(force) + " at " +
                                                Ogre::StringConverter::toString(point) + " to " + node);
    body->addGlobalForce(force, point);
  }
  // Queued forces count for one call, so a lasting force has to be queued again for each step.
  body->accumulated_.clear();
}

// ---- pose ---------------------------------------------------------------------------------

void Body::attachNode(Ogre::Node* node)
{
  node_ = node;
  // Brings the node's derived transform up to date, without its children, before the notifications
  // can read it.
  if (node_) node_->_update(false, true);
  updateNode(1.0f);
}

// Blends the last two poses: 0 gives the previous, 1 the current, and 0.25 between x = 0 and x =
// 10 gives 2.5. The node itself is not moved here; the notifications are told and can read the
// visual pose. Slerp is not asked for the shortest path, as newtonTransform has already aligned
// the signs.
void Body::updateNode(float t)
{
  visualPosit_ = prevPosit_ + (curPosit_ - prevPosit_) * t;
  visualRotation_ = Ogre::Quaternion::Slerp(t, prevRotation_, curRotation_, false);
  if (node_) {
    if (nodeNotify_) nodeNotify_(this);
    if (jointNotify_) jointNotify_(this);
  }
}

void Body::setPositionOrientation(const Ogre::Vector3& pos, const Ogre::Quaternion& orient, int threadIndex)
{
  if (!body_) return;
  updatePositionOrientation(pos, orient, threadIndex);
  updateNode(1.0f);
}

void Body::updatePositionOrientation(const Ogre::Vector3& pos, const Ogre::Quaternion& orient, int)
{
  if (!body_) return;
  // Both poses are set alike, so a teleport is not drawn as a glide from the old place. The visual
  // pose keeps its old value until the next updateNode.
  curPosit_ = prevPosit_ = pos;
  curRotation_ = prevRotation_ = orient;
  writeBulletTransform(pos, orient);
}

void Body::setPositionOrientationFromNode(int threadIndex)
{
  if (!body_ || !node_) return;
  updatePositionOrientation(node_->_getDerivedPosition(), node_->_getDerivedOrientation(), threadIndex);
}

// As the cached pose stays behind, the next newtonTransform sees a move and the display blends
// toward it, unlike after updatePositionOrientation.
void Body::setMatrix(const Ogre::Vector3& pos, const Ogre::Quaternion& orient)
{
  if (body_) writeBulletTransform(pos, orient);
}

// Bullet computes this from the shape at the current transform rather than from the broadphase, so
// it also holds for a body outside the world.
Ogre::AxisAlignedBox Body::getAABB() const
{
  btVector3 lo, hi;
  body_->getAabb(lo, hi);
  return Ogre::AxisAlignedBox(og(lo), og(hi));
}

// The collision's own offset gives way to the body's, as in rebuildShape.
void Body::forEachPolygon(const float* matrix, const std::function<void(int, const float*, int)>& callback) const
{
  Ogre::Matrix4 outer, own, placed;
  Converters::MatrixToMatrix4(matrix, outer);
  float m[16];
  Converters::QuatPosToMatrix(collision_->getOffsetOrientation(), collision_->getOffsetPosition(), m);
  Converters::MatrixToMatrix4(m, own);
  const Ogre::Vector3 scale(std::abs(scale_.x), std::abs(scale_.y), std::abs(scale_.z));
  placed.makeTransform(offsetPos_, scale, unit(offsetOrient_));
  // The collision applies its own offset to its vertices, so the inverse cancels that first; then
  // the body's scale, rotation and position apply, in that order. With an own offset of x = 1 and
  // a body offset of x = 3, the shape's centre ends at 3, not 4.
  Ogre::Matrix4 local = placed * own.inverse();
  // A tree takes the scale alone, with no offset.
  if (collision_->getKind() == Collision::TREE) {
    local = Ogre::Matrix4::IDENTITY;
    local.setScale(scale);
  }
  float combined[16];
  Converters::Matrix4ToMatrix(outer * local, combined);
  collision_->forEachPolygon(combined, callback);
}

// A report from Bullet's step: the pose moved.
void Body::newtonTransform()
{
  if (!body_) return;
  Ogre::Vector3 pos;
  Ogre::Quaternion orient;
  readBulletPose(pos, orient);
  if (pos == curPosit_ && orient == curRotation_) return;
  prevPosit_ = curPosit_;
  prevRotation_ = curRotation_;
  curPosit_ = pos;
  curRotation_ = orient;
  // q and -q are the same rotation, but a blend between opposite signs goes the long way: a 10
  // degree turn would be drawn as 350. The previous one is flipped, so that curRotation_ still
  // equals what Bullet returns and the comparison above keeps working.
  if (curRotation_.Dot(prevRotation_) < 0) prevRotation_ = -prevRotation_;
  // A sleep Bullet ended is no freeze any more.
  if (frozen_ && body_->getActivationState() != ISLAND_SLEEPING) frozen_ = false;
}

// ---- mass ---------------------------------------------------------------------------------

void Body::applyMass()
{
  Ogre::Vector3 pos;
  Ogre::Quaternion orient;
  readBulletPose(pos, orient);
  const bool was = inWorld_;
  // Bullet sorts a body as static or dynamic, with the matching collision filter, when it is
  // added. A change from mass 0 to 5 therefore needs the body out and in again.
  reinsert(false);
  body_->setMassProps(mass_, bt(inertia_));
  // setMassProps stores the inertia in body axes; this derives the world-space inverse for the
  // current rotation.
  body_->updateInertiaTensor();
  if (was) reinsert(true);
}

void Body::setMass(float mass)
{
  if (!body_) return;
  float volume;
  Ogre::Vector3 origin, inertia;
  collision_->calculateInertialMatrix(scale_, offsetOrient_, offsetPos_, volume, origin, inertia);
  mass_ = mass;
  // The inertia comes per unit mass: 0.5 on an axis with mass 4 gives 2.
  inertia_ = inertia * mass;
  setCenterOfMass(origin);
  applyMass();
}

void Body::setMassMatrix(float mass, const Ogre::Vector3& inertia)
{
  if (!body_) return;
  mass_ = mass;
  inertia_ = inertia;
  applyMass();
}

void Body::getMassMatrix(float& mass, Ogre::Vector3& inertia) const
{
  mass = mass_;
  inertia = inertia_;
}

void Body::getInvMass(float& mass, Ogre::Vector3& inertia) const
{
  // An inverse of 0 stands for infinite mass or inertia, and avoids dividing by zero for static
  // bodies.
  mass = mass_ > 0 ? 1.0f / mass_ : 0.0f;
  for (int i = 0; i < 3; i++) inertia[i] = mass_ > 0 && inertia_[i] > 0 ? 1.0f / inertia_[i] : 0.0f;
}

void Body::setCenterOfMass(const Ogre::Vector3& com)
{
  if (!body_ || com == com_) return;
  Ogre::Vector3 pos;
  Ogre::Quaternion orient;
  // Read with the old centre and written back with the new, so the body's origin stays put while
  // Bullet's moves. At (5, 0, 0) unrotated, a new centre of (0, 1, 0) moves Bullet's origin to (5,
  // 1, 0).
  readBulletPose(pos, orient);
  com_ = com;
  rebuildShape();
  writeBulletTransform(pos, orient);
}

// The centre the geometry gives for the present scale and offset, which can differ from a com_ set
// by hand.
Ogre::Vector3 Body::calculateOffset() const
{
  if (!body_) return Ogre::Vector3::ZERO;
  float volume;
  Ogre::Vector3 origin, inertia;
  collision_->calculateInertialMatrix(scale_, offsetOrient_, offsetPos_, volume, origin, inertia);
  return origin;
}

// Per unit mass, unlike getInertia, which has the mass multiplied in.
Ogre::Vector3 Body::calculateInertialMatrix() const
{
  if (!body_) return Ogre::Vector3::ZERO;
  float volume;
  Ogre::Vector3 origin, inertia;
  collision_->calculateInertialMatrix(scale_, offsetOrient_, offsetPos_, volume, origin, inertia);
  return inertia;
}

void Body::setScale(const Ogre::Vector3& scale, const Ogre::Quaternion& offsetOrient, const Ogre::Vector3& offsetPos)
{
  if (!body_ || scale == scale_) return;
  Ogre::Vector3 pos;
  Ogre::Quaternion orient;
  readBulletPose(pos, orient);
  scale_ = scale;
  offsetOrient_ = offsetOrient;
  offsetPos_ = offsetPos;
  rebuildShape();
  writeBulletTransform(pos, orient);
  // The scaled shape weighs what it now holds.
  if (mass_ > 0) {
    float volume;
    Ogre::Vector3 origin, inertia;
    collision_->calculateInertialMatrix(scale_, offsetOrient_, offsetPos_, volume, origin, inertia);
    // The mass stays the same and its spread changes: doubling a scale of 1 on all axes makes the
    // inertia four times as large.
    inertia_ = inertia * mass_;
    applyMass();
  }
}

void Body::setCollidable(bool on)
{
  // Bullet still finds contacts for a body with this flag but does not resolve them. The
  // constructor sets the same flag for triggers.
  int flags = body_->getCollisionFlags();
  body_->setCollisionFlags(on ? flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE
                              : flags | btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

// ---- motion -------------------------------------------------------------------------------

void Body::setVelocity(const Ogre::Vector3& v) { body_->setLinearVelocity(bt(v)); }
Ogre::Vector3 Body::getVelocity() const { return og(body_->getLinearVelocity()); }
void Body::setOmega(const Ogre::Vector3& w) { body_->setAngularVelocity(bt(w)); }
Ogre::Vector3 Body::getOmega() const { return og(body_->getAngularVelocity()); }
Ogre::Vector3 Body::getForce() const { return og(body_->getTotalForce()); }
Ogre::Vector3 Body::getTorque() const { return og(body_->getTotalTorque()); }
// Forces and torques add up until Bullet clears them after stepping. Applying one does not wake a
// sleeping body, so callers that need that activate it themselves.
void Body::addForce(const Ogre::Vector3& force) { body_->applyCentralForce(bt(force)); }
void Body::addTorque(const Ogre::Vector3& torque) { body_->applyTorque(bt(torque)); }

// The point's velocity changes by exactly the vector: the impulse is
// K^-1 dv with K = (1/m) 1 - [r]x I^-1 [r]x, r from the centre of mass.
void Body::addImpulse(const Ogre::Vector3& velocityChange, const Ogre::Vector3& point)
{
  if (!body_ || mass_ <= 0) return;
  const btVector3 r = bt(point) - body_->getWorldTransform().getOrigin();
  const btMatrix3x3 skew(0, -r.z(), r.y(), r.z(), 0, -r.x(), -r.y(), r.x(), 0);
  // This product is zero or negative on its diagonal, so subtracting it below adds the share of
  // the motion that comes from turning. With mass 1, unit inertia and r = (1, 0, 0), K along y is
  // 2: a change of 1 takes an impulse of 0.5, half of it felt as translation and half as rotation.
  btMatrix3x3 k = skew * body_->getInvInertiaTensorWorld() * skew;
  k = btMatrix3x3(1.0f / mass_, 0, 0, 0, 1.0f / mass_, 0, 0, 0, 1.0f / mass_) - k;
  const btScalar det = k.determinant();
  const btVector3 impulse =
      std::fabs(det) > 0 && std::isfinite(det) ? k.inverse() * bt(velocityChange) : bt(velocityChange * mass_);
  // Ends a freeze put on by hand, which would otherwise hold the new velocity back.
  setFreezeState(false);
  body_->applyImpulse(impulse, r);
  body_->activate(true);
}

void Body::addGlobalForce(const Ogre::Vector3& force, const Ogre::Vector3& point)
{
  // The lever arm uses the cached pose, not Bullet's transform. A force of (0, 10, 0) applied 2
  // along +x from the centre gives a torque of (0, 0, 20).
  const Ogre::Vector3 centre = curPosit_ + curRotation_ * getCenterOfMass();
  addForce(force);
  addTorque((point - centre).crossProduct(force));
}

// Force and point are both in the body's axes, the point measured from the body's origin and not
// from its centre of mass.
void Body::addLocalForce(const Ogre::Vector3& force, const Ogre::Vector3& point)
{
  addGlobalForce(curRotation_ * force, curPosit_ + curRotation_ * point);
}

void Body::MoveToPosition(const Ogre::Vector3& target, const float& speed, float timestep)
{
  if (!body_) return;
  const float k = timestep > 0 ? 1.0f / timestep : 1.0f;
  Ogre::Vector3 pos;
  Ogre::Quaternion orient;
  readBulletPose(pos, orient);
  // The force that, in one step and without other influences, turns the present velocity into
  // speed * distance / timestep. With distance 2, speed 0.5 and a step of 0.01 the wanted velocity
  // is 100, which covers 1 unit, half the way.
  const Ogre::Vector3 force = mass_ * k * (speed * k * (target - pos) - getVelocity());
  addForce(force);
  body_->activate();
}

void Body::RotateToOrientation(const Ogre::Quaternion& target, const float& speed, float timestep)
{
  if (!body_) return;
  const float k = timestep > 0 ? 1.0f / timestep : 1.0f;
  Ogre::Vector3 pos;
  Ogre::Quaternion q;
  readBulletPose(pos, q);
  const Ogre::Vector3 w = getOmega();
  // The rotation still to go, in world axes. Its Euler angles then serve as a rotation vector,
  // which is close for small turns and rougher for large ones.
  const Ogre::Quaternion d = target * q.Inverse();
  Ogre::Matrix3 m;
  d.ToRotationMatrix(m);
  Ogre::Radian yaw, pitch, roll;
  m.ToEulerAnglesYXZ(yaw, pitch, roll);
  const Ogre::Vector3 e(k * pitch.valueRadians() - w.x, k * yaw.valueRadians() - w.y, k * roll.valueRadians() - w.z);
  // inertia_ is about the body's own axes, so the error goes into that frame for the
  // multiplication and back for the torque.
  Ogre::Vector3 local = q.Inverse() * e;
  local = Ogre::Vector3(local.x * inertia_.x, local.y * inertia_.y, local.z * inertia_.z);
  // Here speed scales the whole correction, the present spin included. From rest, 0.2 radians with
  // a step of 0.01, inertia 1 and speed 1 asks for 20 radians per second, hence a torque of 2000.
  addTorque((q * local) * (k * speed));
  body_->activate();
}

// ---- sleep --------------------------------------------------------------------------------

void Body::setFreezeState(bool frozen)
{
  if (!body_) return;
  frozen_ = frozen;
  if (frozen)
    body_->forceActivationState(ISLAND_SLEEPING);
  else {
    body_->forceActivationState(autoSleep_ ? ACTIVE_TAG : DISABLE_DEACTIVATION);
    // Restarts Bullet's idle clock, so time spent at rest before does not count toward the next
    // sleep.
    body_->setDeactivationTime(0);
  }
}

// frozen_ alone is not enough: newtonTransform returns before clearing it when a woken body has
// not moved.
bool Body::getFreezeState() const { return frozen_ && body_ && body_->getActivationState() == ISLAND_SLEEPING; }

void Body::setAutoSleep(bool on)
{
  autoSleep_ = on;
  const int state = body_->getActivationState();
  if (on && state == DISABLE_DEACTIVATION) body_->forceActivationState(ACTIVE_TAG);
  // A sleeping body is left asleep; setFreezeState(false) or a reinsertion applies the new
  // setting.
  if (!on && state != ISLAND_SLEEPING) body_->forceActivationState(DISABLE_DEACTIVATION);
}

bool Body::getSleepState() const { return body_->getActivationState() == ISLAND_SLEEPING; }

// Bullet damps the velocity by (1 - d)^dt each step; the angular values
// are the binding's, about the body's own axes (see dampRotation).
void Body::setLinearDamping(float damping)
{
  linearDamping_ = damping;
  // The angular part is 0 so that Bullet does not damp the spin on top of dampRotation.
  body_->setDamping(damping, 0);
}

void Body::setAngularDamping(const Ogre::Vector3& damping) { angularDamping_ = damping; }

void Body::dampRotation(float timestep)
{
  if (mass_ <= 0 || angularDamping_ == Ogre::Vector3::ZERO) return;
  const Ogre::Quaternion q = og(body_->getWorldTransform().getRotation());
  Ogre::Vector3 local = q.Inverse() * getOmega();
  for (int i = 0; i < 3; i++) {
    const float d = std::min(std::max(angularDamping_[i], 0.0f), 1.0f);
    // The power makes the loss depend on elapsed time and not on the step size: damping 0.5 leaves
    // half the spin after one second, whether in 50 steps or 100. A damping of 1 stops that axis
    // in one step.
    local[i] *= std::pow(1.0f - d, timestep);
  }
  setOmega(q * local);
}

void Body::setContinuousCollisionMode(bool on)
{
  continuous_ = on;
  // A swept sphere inside the shape keeps fast bodies from tunnelling.
  const Ogre::AxisAlignedBox box = collision_->getAABB();
  const Ogre::Vector3 size = box.isFinite() ? box.getSize() : Ogre::Vector3::ZERO;
  // A quarter of the smallest edge, so a 4 x 2 x 1 box gets 0.25. An empty or infinite box gives
  // 0.
  const float radius = on ? 0.25f * std::min(size.x, std::min(size.y, size.z)) : 0.0f;
  // Bullet takes a threshold of 0 as continuous collision being off.
  body_->setCcdMotionThreshold(on ? radius : 0.0f);
  body_->setCcdSweptSphereRadius(radius);
}

}  // namespace OgreNewt
