// The joint base: its Bullet constraints bound to the bodies and the
// world, the row constraint that turns a joint's rows into Bullet rows,
// the frame conversions, the ball joints and the up vector.
#include "plugins/qv7engine/physics/qv7_newt_joint.h"

#include <OgreMatrix3.h>

#include <algorithm>
#include <cmath>

#include "plugins/qv7engine/physics/qv7_newt_bullet.h"

namespace OgreNewt {

using namespace BulletLink;

// ---- the row constraint -------------------------------------------------------------------------

// Runs its joint's submitConstraint once per step and hands Bullet the
// rows: a row's position error becomes a velocity target, its
// acceleration a velocity change over the step, its friction bounds
// impulse bounds over the step and its stiffness a CFM (1: rigid).
class RowConstraint : public btTypedConstraint {
 public:
  RowConstraint(Joint* owner, btRigidBody& a, btRigidBody& b)
      : btTypedConstraint(D6_CONSTRAINT_TYPE, a, b), owner_(owner)
  {
  }
  // Bullet calls this first, to size the solver's row block, and getInfo2 later, to fill it. The
  // rows must therefore be built and counted here and stay unchanged until getInfo2 has read them.
  void getInfo1(btConstraintInfo1* info) override
  {
    owner_->rows_.clear();
    World* world = owner_->getWorld();
    owner_->submitConstraint(world ? world->getTimeStep() : 0, 0);
    // Rows past the declared limit are dropped from the end, so the ones a joint adds first
    // survive. A braking hinge with an angle outside its limits adds two, the brake and the limit,
    // which is just what its limit of 2 allows.
    if (owner_->rows_.size() > owner_->maxRows_) owner_->rows_.resize(owner_->maxRows_);
    info->m_numConstraintRows = static_cast<int>(owner_->rows_.size());
    info->nub = 0;
  }
  // Target speeds are absolute, not changes: the solver subtracts the bodies' current speed along
  // the row itself. A target equal to speed therefore asks for no impulse, which is why the spring
  // and acceleration cases start from it.
  void getInfo2(btConstraintInfo2* info) override
  {
    const btScalar dt = info->fps > 0 ? 1 / info->fps : 0;
    const btRigidBody& a = getRigidBodyA();
    const btRigidBody& b = getRigidBodyB();
    // The velocities the solver starts from: this step's forces applied.
    const btVector3 va = a.getLinearVelocity() + a.getTotalForce() * a.getInvMass() * dt;
    const btVector3 wa = a.getAngularVelocity() + a.getInvInertiaTensorWorld() * a.getTotalTorque() * dt;
    const btVector3 vb = b.getLinearVelocity() + b.getTotalForce() * b.getInvMass() * dt;
    const btVector3 wb = b.getAngularVelocity() + b.getInvInertiaTensorWorld() * b.getTotalTorque() * dt;
    const std::vector<Joint::Row>& rows = owner_->rows_;
    for (size_t i = 0; i < rows.size(); i++) {
      const Joint::Row& row = rows[i];
      // Bullet's row arrays share one stride, so row i begins at i times rowskip in each of them,
      // the error, cfm and limit arrays included.
      const int s = static_cast<int>(i) * info->rowskip;
      const btVector3 l0 = bt(row.linear0), a0 = bt(row.angular0), l1 = bt(row.linear1), a1 = bt(row.angular1);
      for (int k = 0; k < 3; k++) {
        info->m_J1linearAxis[s + k] = l0[k];
        info->m_J1angularAxis[s + k] = a0[k];
        info->m_J2linearAxis[s + k] = l1[k];
        info->m_J2angularAxis[s + k] = a1[k];
      }
      // The rate at which the row's coordinate changes, counted positive when the child moves or
      // turns along the row's axis relative to the parent.
      const btScalar speed = l0.dot(va) + a0.dot(wa) + l1.dot(vb) + a1.dot(wb);
      // How much speed along the row one unit of impulse gives. An immovable body adds 0. For
      // bodies of mass 1 and 2 and a unit direction through both centres it is 1 + 0.5 = 1.5.
      const btScalar inverseMass = a.getInvMass() * l0.length2() + a0.dot(a.getInvInertiaTensorWorld() * a0) +
                                   b.getInvMass() * l1.length2() + a1.dot(b.getInvInertiaTensorWorld() * a1);
      btScalar target;
      btScalar cfm = 0;
      // A spring row takes neither its acceleration nor its stiffness into account. The constants
      // are multiplied by the inverse mass because the helper works in accelerations, not forces.
      if (row.spring) {
        // The implicit spring of force k x on the row's effective mass.
        const float accel = Springs::calculateSpringDamperAcceleration(dt, row.springK * inverseMass, row.error,
                                                                       row.damperK * inverseMass, speed);
        target = speed + accel * dt;
      } else {
        // An acceleration replaces the error altogether. A hinge motor at speed 2 wanting 6 with
        // gain 0.5 and a step of 0.01 submits 200, so the target is 2 + 200 * 0.01 = 4, half the
        // gap. Otherwise an error of 0.1 at 60 steps per second and an erp of 0.2 gives -1.2,
        // which closes a fifth of it in the step. With neither, the target is 0 and the row holds
        // the two bodies' relative speed at rest, as brakes and friction need.
        target = row.hasAcceleration ? speed + row.acceleration * dt : -row.error * info->fps * info->erp;
        // Stiffness 1 leaves cfm at 0, and 0.5 gives one inverse mass. The floor of 0.001 avoids a
        // division by zero and caps cfm at 999 inverse masses.
        if (row.stiffness < 1) cfm = inverseMass * (1 / std::max(row.stiffness, 0.001f) - 1);
      }
      info->m_constraintError[s] = target;
      info->cfm[s] = cfm;
      // A bound of 90 over a step of 1/60 becomes an impulse of 1.5. Infinite bounds are mapped on
      // their own because infinity times a dt of 0 would be NaN.
      info->m_lowerLimit[s] = std::isinf(row.minFriction) ? -SIMD_INFINITY : row.minFriction * dt;
      info->m_upperLimit[s] = std::isinf(row.maxFriction) ? SIMD_INFINITY : row.maxFriction * dt;
    }
  }
  // Both are pure virtual in Bullet's base and must exist. The rows carry their own settings, so
  // parameters set from outside are ignored.
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0; }

 private:
  // Not owned: the joint deletes this constraint in its release, so the pointer outlives its use
  // here.
  Joint* owner_;
};

// ---- the base -----------------------------------------------------------------------------------

Joint::~Joint() { release(); }

void Joint::destructorCallback(Joint* joint)
{
  if (joint) joint->release();
}

// Takes ownership of support, which may be null for a joint made of rows alone. The child must
// exist and be in a world, while a null parent stands for the world. Nothing bound earlier is
// freed here, so a joint that binds again must call release first, as UpVector::build does.
void Joint::SetSupportJoint(Body* child, Body* parent, btTypedConstraint* support, unsigned maxRows)
{
  child_ = child;
  parent_ = parent;
  support_ = support;
  maxRows_ = maxRows;
  if (support_) {
    // Bullet keeps only the pointer and writes the applied forces into it when it solves;
    // supportForce reads them from there.
    feedback_ = new btJointFeedback();
    support_->setJointFeedback(feedback_);
    support_->enableFeedback(true);
  }
  // With a limit of 0 there is no row constraint, and so nothing here calls submitConstraint.
  if (maxRows_ > 0) rowConstraint_ = new RowConstraint(this, rigid(child), rigid(parent));
  child_->joints_.push_back(this);
  if (parent_) parent_->joints_.push_back(this);
  child_->getWorld()->joints_.push_back(this);
  addToWorld();
}

void Joint::release()
{
  // Makes a second release harmless: the destructor runs this again after destructorCallback has
  // already let everything go.
  if (!child_) return;
  // When release runs from ~Joint, the derived part is already gone and this call reaches the
  // empty base version. A kind with extras has to let them go in its own destructor.
  releaseExtra();
  // The dynamics world holds plain pointers to the constraints, so they must leave it before they
  // are deleted. This also needs child_, which is cleared last.
  removeFromWorld();
  // Release shrinks the lists of the bodies and the world, so code that releases joints while
  // walking one of those lists must not rely on its iterators.
  auto forget = [this](std::vector<Joint*>& list) {
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  };
  forget(child_->getWorld()->joints_);
  forget(child_->joints_);
  if (parent_) forget(parent_->joints_);
  delete support_;
  delete rowConstraint_;
  // Freed after the support, which still points to it until then.
  delete feedback_;
  support_ = rowConstraint_ = nullptr;
  feedback_ = nullptr;
  child_ = parent_ = nullptr;
}

// Bullet keeps the bodies apart through the constraint's references:
// the flag is read when a constraint is added.
void Joint::addToWorld()
{
  btDiscreteDynamicsWorld* dynamics = child_->getWorld()->getBulletWorld();
  if (support_) dynamics->addConstraint(support_, !collide_);
  if (rowConstraint_) dynamics->addConstraint(rowConstraint_, !collide_);
}

void Joint::removeFromWorld()
{
  btDiscreteDynamicsWorld* dynamics = child_->getWorld()->getBulletWorld();
  if (support_) dynamics->removeConstraint(support_);
  if (rowConstraint_) dynamics->removeConstraint(rowConstraint_);
}

void Joint::setCollisionState(int state)
{
  // Any non-zero state counts as on, so going from 1 to 2 changes nothing and spares the
  // constraints a needless trip out of the world and back.
  if ((state != 0) == collide_) return;
  collide_ = state != 0;
  // Without bodies only the flag is kept; addToWorld applies it when the joint is bound.
  if (!child_) return;
  removeFromWorld();
  addToWorld();
  // Pairs kept apart while the flag was off come back only when looked at anew.
  child_->getWorld()->invalidateCache();
}

void Joint::wakeBodies() const
{
  // Bodies without mass and a missing parent are skipped. After release both pointers are null, so
  // setters may still call this on a joint that has lost its bodies.
  for (Body* body : {child_, parent_})
    if (body && body->getMass() > 0) {
      body->setFreezeState(false);
      body->getBulletBody()->activate(true);
    }
}

// Frames made from this pose must be read back with this pose. The conversions in OgCustomJoint
// use the body's own position and orientation instead, so their local values are not
// interchangeable with those of bulletFrames.
void Joint::bulletPose(const Body* body, Ogre::Quaternion& orient, Ogre::Vector3& centre)
{
  const btTransform& t = rigid(body).getWorldTransform();
  orient = og(t.getRotation());
  centre = og(t.getOrigin());
}

// This is the force on the constraint's first body. It is the child only where the support was
// built child first; the slider passes the parent first and negates the result.
Ogre::Vector3 Joint::supportForce() const
{
  return feedback_ ? finite(og(feedback_->m_appliedForceBodyA)) : Ogre::Vector3::ZERO;
}

// ---- rows ---------------------------------------------------------------------------------------

void Joint::addLinearRow(const Ogre::Vector3& point0, const Ogre::Vector3& point1, const Ogre::Vector3& dir)
{
  // Only the centres matter here, as the lever arms start there; q is a throwaway for both calls.
  Ogre::Quaternion q;
  Ogre::Vector3 c0, c1;
  bulletPose(child_, q, c0);
  bulletPose(parent_, q, c1);
  Row row;
  row.linear0 = dir;
  // The arm crossed with the direction turns spin into the point's speed along dir. With the point
  // 2 above the centre on Y and dir along X this is (0, 0, -2): a spin of 1 about Z moves the
  // point at -2 along X.
  row.angular0 = (point0 - c0).crossProduct(dir);
  row.linear1 = -dir;
  row.angular1 = -(point1 - c1).crossProduct(dir);
  // Positive when the child's point is ahead along dir, which getInfo2 answers with a negative
  // speed. Passing the same point twice, as the slider's friction does, leaves no error but keeps
  // both lever arms right.
  row.error = (point0 - point1).dotProduct(dir);
  rows_.push_back(row);
}

// The angle is how far the child has turned too far about the axis. A hinge at -0.3 with a minimum
// of -0.1 passes -0.2, which gives a positive target speed and turns it forward. The axis should
// have unit length, since it scales the row's speed but not its error.
void Joint::addAngularRow(Ogre::Radian angle, const Ogre::Vector3& axis)
{
  Row row;
  row.angular0 = axis;
  row.angular1 = -axis;
  row.error = angle.valueRadians();
  rows_.push_back(row);
}

// The caller supplies both sides, opposite signs included. The error stays 0, so unless an
// acceleration or spring is set the row holds its combined speed at 0.
void Joint::addGeneralRow(const Ogre::Vector3& linear0, const Ogre::Vector3& angular0, const Ogre::Vector3& linear1,
                          const Ogre::Vector3& angular1)
{
  Row row;
  row.linear0 = linear0;
  row.angular0 = angular0;
  row.linear1 = linear1;
  row.angular1 = angular1;
  rows_.push_back(row);
}

// The row setters change the row added last, so they belong right after its builder and before the
// next one. Without rows they do nothing. Bounds are forces, or torques on an angular row, and a
// bound not set stays infinite.
void Joint::setRowMinimumFriction(float friction)
{
  if (!rows_.empty()) rows_.back().minFriction = friction;
}
void Joint::setRowMaximumFriction(float friction)
{
  if (!rows_.empty()) rows_.back().maxFriction = friction;
}
void Joint::setRowAcceleration(float acceleration)
{
  if (rows_.empty()) return;
  rows_.back().hasAcceleration = true;
  rows_.back().acceleration = acceleration;
}
void Joint::setRowStiffness(float stiffness)
{
  if (!rows_.empty()) rows_.back().stiffness = stiffness;
}
void Joint::setRowSpringDamper(float spring, float damper)
{
  if (rows_.empty()) return;
  rows_.back().spring = true;
  rows_.back().springK = spring;
  rows_.back().damperK = damper;
}

// ---- custom joints ------------------------------------------------------------------------------

OgCustomJoint::OgCustomJoint(unsigned maxRows, const Body* child, const Body* parent)
    : body0_(child), body1_(parent), rows_(maxRows)
{
}

// The rows_ passed here is this class's row limit, which hides the base's row list of the same
// name. Binding is separate from construction because derived constructors need the bodies' frames
// before they can build the support.
void OgCustomJoint::bind(btTypedConstraint* support)
{
  SetSupportJoint(const_cast<Body*>(body0_), const_cast<Body*>(body1_), support, rows_);
}

namespace {
// The pose of the reference body; the identity without one.
void referencePose(const Body* body, bool visual, Ogre::Quaternion& q, Ogre::Vector3& p)
{
  // Set before the null check, so that without a body local and global values are the same.
  q = Ogre::Quaternion::IDENTITY;
  p = Ogre::Vector3::ZERO;
  if (!body) return;
  if (visual)
    body->getVisualPositionOrientation(p, q);
  else
    body->getPositionOrientation(p, q);
}
}  // namespace

// Selector 0 means the child, anything else the parent. With the body at (1, 0, 0) turned 90
// degrees about Z, the local point (2, 0, 0) becomes (1, 2, 0).
void OgCustomJoint::localToGlobal(const Ogre::Quaternion& localOrient, const Ogre::Vector3& localPos,
                                  Ogre::Quaternion& globalOrient, Ogre::Vector3& globalPos, int bodySelector) const
{
  Ogre::Quaternion q;
  Ogre::Vector3 p;
  referencePose(reference(bodySelector), false, q, p);
  globalOrient = q * localOrient;
  globalPos = q * localPos + p;
}

void OgCustomJoint::localToGlobalVisual(const Ogre::Quaternion& localOrient, const Ogre::Vector3& localPos,
                                        Ogre::Quaternion& globalOrient, Ogre::Vector3& globalPos,
                                        int bodySelector) const
{
  Ogre::Quaternion q;
  Ogre::Vector3 p;
  referencePose(reference(bodySelector), true, q, p);
  globalOrient = q * localOrient;
  globalPos = q * localPos + p;
}

void OgCustomJoint::globalToLocal(const Ogre::Quaternion& globalOrient, const Ogre::Vector3& globalPos,
                                  Ogre::Quaternion& localOrient, Ogre::Vector3& localPos, int bodySelector) const
{
  Ogre::Quaternion q;
  Ogre::Vector3 p;
  referencePose(reference(bodySelector), false, q, p);
  const Ogre::Quaternion inv = q.Inverse();
  localOrient = inv * globalOrient;
  // The position is taken off before turning back, the exact reverse of localToGlobal.
  localPos = inv * (globalPos - p);
}

void OgCustomJoint::pinAndDirToLocal(const Ogre::Vector3& pinPoint, const Ogre::Vector3& pinDir,
                                     Ogre::Quaternion& localOrient0, Ogre::Vector3& localPos0,
                                     Ogre::Quaternion& localOrient1, Ogre::Vector3& localPos1) const
{
  const Ogre::Quaternion pin = grammSchmidt(pinDir);
  Ogre::Quaternion q0, q1;
  Ogre::Vector3 p0, p1;
  referencePose(body0_, false, q0, p0);
  referencePose(body1_, false, q1, p1);
  localPos0 = q0.Inverse() * (pinPoint - p0);
  localOrient0 = pin * q0.Inverse();
  localPos1 = q1.Inverse() * (pinPoint - p1);
  localOrient1 = pin * q1.Inverse();
}

void OgCustomJoint::bulletFrames(const Ogre::Quaternion& pinFrame, const Ogre::Vector3& pivot,
                                 Ogre::Quaternion& orient0, Ogre::Vector3& pos0, Ogre::Quaternion& orient1,
                                 Ogre::Vector3& pos1) const
{
  // Both frames describe the same world frame at the pivot, so a support built from them starts
  // without error and the bodies do not jump on the first step.
  Ogre::Quaternion q;
  Ogre::Vector3 c;
  bulletPose(body0_, q, c);
  orient0 = q.Inverse() * pinFrame;
  pos0 = q.Inverse() * (pivot - c);
  bulletPose(body1_, q, c);
  orient1 = q.Inverse() * pinFrame;
  pos1 = q.Inverse() * (pivot - c);
}

// ---- ball joints --------------------------------------------------------------------------------

namespace {
// The pivot in each body's Bullet frame, with the bodies' own axes.
void ballFrames(const Body* child, const Body* parent, const Ogre::Vector3& pivot, btTransform& a, btTransform& b)
{
  // The frame at the pivot has the world's axes at the time of creation, and a and b coincide
  // there. The cone joint's X axis is therefore the world's X at that moment, carried along by the
  // bodies from then on.
  a = rigid(child).getWorldTransform().inverse() * btTransform(btQuaternion::getIdentity(), bt(pivot));
  b = rigid(parent).getWorldTransform().inverse() * btTransform(btQuaternion::getIdentity(), bt(pivot));
}
}  // namespace

void BallJoint::bindBall(Body* child, Body* parent, btTypedConstraint* support)
{
  Ogre::Quaternion qc, qp;
  Ogre::Vector3 c;
  bulletPose(child, qc, c);
  bulletPose(parent, qp, c);
  // Taken from the poses at binding, so getJointAngle reads zero until the bodies turn relative to
  // each other.
  rest_ = qp.Inverse() * qc;
  SetSupportJoint(child, parent, support, 0);
}

Ogre::Vector3 BallJoint::getJointAngle() const
{
  if (!isLive()) return Ogre::Vector3::ZERO;
  Ogre::Quaternion qc, qp;
  Ogre::Vector3 c;
  bulletPose(getBody0(), qc, c);
  bulletPose(getBody1(), qp, c);
  Ogre::Matrix3 m;
  (rest_.Inverse() * qp.Inverse() * qc).ToRotationMatrix(m);
  Ogre::Radian yaw, pitch, roll;
  // The result's x is yaw, the turn about Y, and its y is pitch, the turn about X. getJointOmega
  // differs: its components are plain world axes.
  m.ToEulerAnglesYXZ(yaw, pitch, roll);
  return finite(Ogre::Vector3(yaw.valueRadians(), pitch.valueRadians(), roll.valueRadians()));
}

Ogre::Vector3 BallJoint::getJointOmega() const
{
  if (!isLive()) return Ogre::Vector3::ZERO;
  return finite(og(rigid(getBody0()).getAngularVelocity() - rigid(getBody1()).getAngularVelocity()));
}

Ogre::Vector3 BallJoint::getJointForce() const { return supportForce(); }

BallAndSocket::BallAndSocket(const Body* child, const Body* parent, const Ogre::Vector3& pivot)
{
  btTransform a, b;
  ballFrames(child, parent, pivot, a, b);
  bindBall(const_cast<Body*>(child), const_cast<Body*>(parent),
           new btPoint2PointConstraint(rigid(child), rigid(parent), a.getOrigin(), b.getOrigin()));
}

BallAndSocketLimits::BallAndSocketLimits(const Body* child, const Body* parent, const Ogre::Vector3& pivot)
{
  btTransform a, b;
  ballFrames(child, parent, pivot, a, b);
  // Kept untwisted as the base for each later setLimits call.
  parentFrame_ = og(b.getRotation());
  auto* cone = new btConeTwistConstraint(rigid(child), rigid(parent), a, b);
  // Matches the initial cone and twist values of 0, so the joint allows no swing or twist until
  // setLimits is called.
  cone->setLimit(0, 0, 0);
  bindBall(const_cast<Body*>(child), const_cast<Body*>(parent), cone);
}

// The cone's axis is the frames' X; the twist range is centred by turning
// the parent's frame about it.
void BallAndSocketLimits::setLimits(Ogre::Radian coneAngle, Ogre::Radian minTwist, Ogre::Radian maxTwist)
{
  cone_ = coneAngle;
  minTwist_ = minTwist;
  maxTwist_ = maxTwist;
  auto* cone = static_cast<btConeTwistConstraint*>(GetSupportJoint());
  if (!cone) return;
  btTransform a = cone->getAFrame();
  btTransform b = cone->getBFrame();
  // Bullet's twist limit is symmetric about the frame, so an uneven range needs its middle moved.
  // From -0.2 to 0.6 the middle is 0.2 and the limit passed below is 0.4 to either side.
  const btScalar middle = (maxTwist.valueRadians() + minTwist.valueRadians()) / 2;
  // Turned from the frame made with the joint, so limits set again never
  // add up.
  b.setRotation(bt(parentFrame_) * btQuaternion(btVector3(1, 0, 0), middle));
  cone->setFrames(a, b);
  const btScalar swing = std::fabs(coneAngle.valueRadians());
  cone->setLimit(swing, swing, std::fabs(maxTwist.valueRadians() - minTwist.valueRadians()) / 2);
}

ControlledBallAndSocket::ControlledBallAndSocket(const Body* child, const Body* parent, const Ogre::Vector3& pivot)
{
  btTransform a, b;
  ballFrames(child, parent, pivot, a, b);
  auto* six = new btGeneric6DofSpring2Constraint(rigid(child), rigid(parent), a, b, RO_XYZ);
  six->setLinearLowerLimit(btVector3(0, 0, 0));
  six->setLinearUpperLimit(btVector3(0, 0, 0));
  // A lower limit above the upper one frees an axis in this constraint, while equal limits lock
  // it. The angles are thus left to the servos alone.
  six->setAngularLowerLimit(btVector3(1, 1, 1));
  six->setAngularUpperLimit(btVector3(-1, -1, -1));
  for (int i = 3; i < 6; i++) {
    six->enableMotor(i, true);
    six->setServo(i, true);
    six->setMaxMotorForce(i, 1e6f);
  }
  bindBall(const_cast<Body*>(child), const_cast<Body*>(parent), six);
  // Has to follow bindBall, since applyServos finds the constraint through GetSupportJoint and
  // returns early without one.
  applyServos();
}

void ControlledBallAndSocket::applyServos()
{
  auto* six = static_cast<btGeneric6DofSpring2Constraint*>(GetSupportJoint());
  if (!six) return;
  // Ordered as the constraint's angular axes X, Y, Z, which are its indices 3 to 5.
  const float targets[3] = {pitch_, yaw_, roll_};
  for (int i = 0; i < 3; i++) {
    six->setServoTarget(3 + i, targets[i]);
    // This is the speed at which a servo approaches its target. At the initial omega_ of 0 the
    // angles set are not pursued.
    six->setTargetVelocity(3 + i, omega_);
  }
}

void ControlledBallAndSocket::setTarget(float& field, float value)
{
  field = value;
  applyServos();
  wakeBodies();
}
void ControlledBallAndSocket::SetAngularVelocity(float omega) { setTarget(omega_, omega); }
void ControlledBallAndSocket::SetPitchAngle(float angle) { setTarget(pitch_, angle); }
void ControlledBallAndSocket::SetYawAngle(float angle) { setTarget(yaw_, angle); }
void ControlledBallAndSocket::SetRollAngle(float angle) { setTarget(roll_, angle); }

// ---- up vector ----------------------------------------------------------------------------------

UpVector::UpVector(const Body* body, const Ogre::Vector3& pin) : body_(const_cast<Body*>(body)), pin_(pin)
{
  if (pin_.squaredLength() > 0) pin_.normalise();
  build();
}

void UpVector::setPin(const Ogre::Vector3& pin)
{
  pin_ = pin;
  if (pin_.squaredLength() > 0) pin_.normalise();
  build();
}

// The body's axis along the pin is the frames' X: free about it, held on
// the other two, free to move.
void UpVector::build()
{
  // Runs before the checks, so setting a zero pin also removes the constraint that was there.
  release();
  if (!body_ || !body_->getBulletBody() || pin_.squaredLength() == 0) return;
  const Ogre::Quaternion frameOrient = pinFrame(pin_);
  const btTransform& t = body_->getBulletBody()->getWorldTransform();
  // The body's side is taken from its present pose, so whichever axis lies along the pin now is
  // the one held. Setting a pin on a tilted body keeps that tilt rather than righting it.
  const btTransform a(t.getBasis().inverse() * btMatrix3x3(bt(frameOrient)), btVector3(0, 0, 0));
  // The fixed body sits at the world's origin unturned, so its frame is written directly in world
  // coordinates.
  const btTransform b(bt(frameOrient), t.getOrigin());
  auto* six =
      new btGeneric6DofSpring2Constraint(*body_->getBulletBody(), btTypedConstraint::getFixedBody(), a, b, RO_XYZ);
  six->setLinearLowerLimit(btVector3(1, 1, 1));
  six->setLinearUpperLimit(btVector3(-1, -1, -1));
  six->setAngularLowerLimit(btVector3(1, 0, 0));
  six->setAngularUpperLimit(btVector3(-1, 0, 0));
  SetSupportJoint(body_, nullptr, six, 0);
}

}  // namespace OgreNewt
