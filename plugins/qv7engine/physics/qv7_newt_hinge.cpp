// The hinge and the slider: a Bullet hinge or slider holding the bodies,
// and beside it the rows of the hinge's modes and limits and of the
// slider's spring and friction.

#include <cmath>

#include "plugins/qv7engine/physics/qv7_newt_bullet.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"

namespace OgreNewt {

using namespace BulletLink;

namespace {
Ogre::Vector3 unitOrZero(Ogre::Vector3 v)
{
  if (v.squaredLength() > 0) v.normalise();
  return v;
}
// Motor bounds of the angular-velocity mode.
constexpr float kMotorFriction = 90000.0f;
}  // namespace

// ---- hinge --------------------------------------------------------------------------------------

// Bullet's hinge turns about its frames' Z: the pin frame's X turned onto it.
Hinge::Hinge(const Body* child, const Body* parent, const Ogre::Vector3& pivot, const Ogre::Vector3& pin)
    : OgCustomJoint(2, child, parent)
{
  const Ogre::Quaternion zOnPin = pinFrame(pin) * Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
  Ogre::Quaternion o0, o1;
  Ogre::Vector3 p0, p1;
  bulletFrames(zOnPin, pivot, o0, p0, o1, p1);
  Ogre::Quaternion q;
  Ogre::Vector3 c;
  bulletPose(child, q, c);
  localPin_ = q.Inverse() * unitOrZero(pin);
  auto* hinge = new btHingeConstraint(rigid(child), rigid(parent), frame(o0, p0), frame(o1, p1), false);
  bind(hinge);
}

void Hinge::setLimits(Ogre::Radian minAngle, Ogre::Radian maxAngle)
{
  minAngle_ = minAngle.valueRadians();
  maxAngle_ = maxAngle.valueRadians();
  wakeBodies();
}

void Hinge::enableMotor(bool on)
{
  motorOn_ = on;
  if (Body* child = getBody0()) child->setAutoSleep(!on);
  wakeBodies();
}

void Hinge::setDesiredOmega(Ogre::Radian omega, float gain)
{
  if (std::isnan(omega.valueRadians()) || std::isnan(gain)) return;
  desiredOmega_ = omega.valueRadians();
  omegaGain_ = gain;
  if (mode_ != 1) {
    previousMode_ = mode_;
    mode_ = 1;
  }
  wakeBodies();
}

void Hinge::setDesiredAngle(Ogre::Radian angle, float minFriction, float maxFriction)
{
  float a = angle.valueRadians();
  if (limitsOn_) {
    if (a < minAngle_)
      a = minAngle_;
    else if (a > maxAngle_)
      a = maxAngle_;
  }
  desiredAngle_ = a;
  angleMinFriction_ = minFriction;
  angleMaxFriction_ = maxFriction;
  if (mode_ != 2) {
    previousMode_ = mode_;
    mode_ = 2;
  }
  wakeBodies();
}

void Hinge::setTorque(float torque)
{
  if (std::isnan(torque)) return;
  desiredOmega_ = 0;
  torque_ = torque;
  wakeBodies();
}

void Hinge::setBrake(float brake)
{
  if (std::isnan(brake)) return;
  brake_ = brake;
  if (mode_ != 3) {
    previousMode_ = mode_;
    mode_ = 3;
  }
}

Ogre::Radian Hinge::getJointAngle() const
{
  auto* hinge = static_cast<btHingeConstraint*>(GetSupportJoint());
  if (!hinge) return Ogre::Radian(0);
  const float a = hinge->getHingeAngle();
  return Ogre::Radian(std::isnan(a) ? 0 : a);
}

Ogre::Radian Hinge::getJointAngularVelocity() const
{
  if (!isLive()) return Ogre::Radian(0);
  const Ogre::Vector3 w = og(rigid(getBody0()).getAngularVelocity() - rigid(getBody1()).getAngularVelocity());
  const float omega = w.dotProduct(getJointPin());
  return Ogre::Radian(std::isnan(omega) ? 0 : omega);
}

Ogre::Vector3 Hinge::getJointPin() const
{
  if (!isLive()) return Ogre::Vector3::ZERO;
  Ogre::Quaternion q;
  Ogre::Vector3 c;
  bulletPose(getBody0(), q, c);
  return q * localPin_;
}

Ogre::Vector3 Hinge::getJointForce() const { return supportForce(); }

// Limits hold a row that may only push the angle back inside: below the
// minimum the row may only turn the child forward about the pin (its
// force at least 0), above the maximum only backward.
bool Hinge::limitCorrection(float a)
{
  const Ogre::Vector3 pin = getJointPin();
  if (a < minAngle_) {
    addAngularRow(Ogre::Radian(a - minAngle_), pin);
    setRowStiffness(1);
    setRowMinimumFriction(0);
    return true;
  }
  if (a > maxAngle_) {
    addAngularRow(Ogre::Radian(a - maxAngle_), pin);
    setRowStiffness(1);
    setRowMaximumFriction(0);
    return true;
  }
  return false;
}

void Hinge::submitConstraint(float timestep, int)
{
  if (!isLive()) return;
  const float k = timestep > 0 ? 1 / timestep : 1;
  const float a = getJointAngle().valueRadians();
  const Ogre::Vector3 pin = getJointPin();
  if (mode_ == 3 && brake_ == -1.0f) mode_ = previousMode_;
  bool motorHandled = false;
  if (mode_ == 3) {
    addAngularRow(Ogre::Radian(0), pin);
    // No error: the row holds the hinge's speed at 0.
    setRowStiffness(1);
    if (brake_ > 0) {
      setRowMinimumFriction(-brake_);
      setRowMaximumFriction(brake_);
    }
  } else if (mode_ == 1 && motorOn_) {
    motorHandled = true;
    const float w = getJointAngularVelocity().valueRadians();
    const float e = (desiredOmega_ - w) * omegaGain_;
    const bool outside = limitsOn_ && ((minAngle_ > a - e && a < minAngle_) || (a - e > maxAngle_ && a > maxAngle_));
    if (outside) {
      if (limitCorrection(a) && getBody0()) getBody0()->setAutoSleep(true);
    } else {
      addAngularRow(Ogre::Radian(0), pin);
      setRowAcceleration(e * k);
      setRowMinimumFriction(-kMotorFriction);
      setRowMaximumFriction(kMotorFriction);
    }
  } else if (mode_ == 2 && motorOn_) {
    motorHandled = true;
    const float d = a - desiredAngle_;
    const bool outside = limitsOn_ && ((d >= 0 && a < minAngle_) || (d <= 0 && a > maxAngle_));
    if (outside) {
      if (limitCorrection(a) && getBody0()) getBody0()->setAutoSleep(true);
    } else {
      addAngularRow(Ogre::Radian(d), pin);
      setRowStiffness(1);
      if (angleMinFriction_ < 0) setRowMinimumFriction(angleMinFriction_);
      if (angleMaxFriction_ > 0) setRowMaximumFriction(angleMaxFriction_);
    }
  }
  if (limitsOn_ && !motorHandled) limitCorrection(a);
}

// Torque acts as a force of the step, applied before the solve.
void Hinge::preStep(float)
{
  if (torque_ == 0 || mode_ == 3 || !isLive()) return;
  const Ogre::Vector3 pin = getJointPin();
  getBody0()->getBulletBody()->applyTorque(bt(pin * torque_));
  if (Body* parent = getBody1()) parent->getBulletBody()->applyTorque(bt(pin * -torque_));
}

// ---- slider -------------------------------------------------------------------------------------

// Bullet slides the second body along the first's frame X: the parent
// (or the world) first, so positions and speeds are the child's.
Slider::Slider(const Body* child, const Body* parent, const Ogre::Vector3& pivot, const Ogre::Vector3& pin)
    : OgCustomJoint(2, child, parent)
{
  Ogre::Quaternion o0, o1;
  bulletFrames(pinFrame(pin), pivot, o0, pivot0_, o1, pivot1_);
  Ogre::Quaternion q;
  Ogre::Vector3 c;
  bulletPose(parent, q, c);
  localPin_ = q.Inverse() * unitOrZero(pin);
  auto* slider = new btSliderConstraint(rigid(parent), rigid(child), frame(o1, pivot1_), frame(o0, pivot0_), true);
  slider->setLowerAngLimit(0);
  slider->setUpperAngLimit(0);
  slider->setMaxLinMotorForce(1e9f);
  // Limits stop the body rather than throw it back.
  slider->setRestitutionLimLin(0);
  bind(slider);
  applyLimits();
}

void Slider::applyLimits()
{
  auto* slider = static_cast<btSliderConstraint*>(GetSupportJoint());
  if (!slider) return;
  // Bullet leaves the axis free while its lower limit is above the upper.
  slider->setLowerLinLimit(limitsOn_ ? minDistance_ : 1);
  slider->setUpperLinLimit(limitsOn_ ? maxDistance_ : -1);
}

void Slider::enableLimits(bool on)
{
  limitsOn_ = on;
  applyLimits();
  wakeBodies();
}

void Slider::setLimits(float minDistance, float maxDistance)
{
  minDistance_ = minDistance;
  maxDistance_ = maxDistance;
  applyLimits();
  wakeBodies();
}

void Slider::enableMotor(bool on)
{
  motorOn_ = on;
  if (auto* slider = static_cast<btSliderConstraint*>(GetSupportJoint())) slider->setPoweredLinMotor(on);
  wakeBodies();
}

void Slider::setMotorVelocity(float velocity, float factor)
{
  if (std::isnan(velocity) || std::isnan(factor)) return;
  motorVelocity_ = velocity;
  motorFactor_ = factor;
  wakeBodies();
}

float Slider::getDistance() const
{
  if (!isLive()) return 0;
  Ogre::Quaternion q0, q1;
  Ogre::Vector3 c0, c1;
  bulletPose(getBody0(), q0, c0);
  bulletPose(getBody1(), q1, c1);
  const float d = ((q0 * pivot0_ + c0) - (q1 * pivot1_ + c1)).dotProduct(q1 * localPin_);
  return std::isnan(d) ? 0 : d;
}

float Slider::getJointVelocity() const
{
  if (!isLive()) return 0;
  Ogre::Quaternion q;
  Ogre::Vector3 c;
  bulletPose(getBody1(), q, c);
  const float v =
      og(rigid(getBody0()).getLinearVelocity() - rigid(getBody1()).getLinearVelocity()).dotProduct(q * localPin_);
  return std::isnan(v) ? 0 : v;
}

// Bullet's slider reports its force on its first body, the parent.
Ogre::Vector3 Slider::getJointForce() const { return -supportForce(); }

void Slider::submitConstraint(float, int)
{
  if (!isLive()) return;
  Ogre::Quaternion q0, q1;
  Ogre::Vector3 c0, c1;
  bulletPose(getBody0(), q0, c0);
  bulletPose(getBody1(), q1, c1);
  const Ogre::Vector3 point0 = q0 * pivot0_ + c0, point1 = q1 * pivot1_ + c1;
  const Ogre::Vector3 pin = q1 * localPin_;
  if (friction_ > 0) {
    // At the child's pivot on both bodies: no error, the sliding speed held at
    // 0.
    addLinearRow(point0, point0, pin);
    setRowMinimumFriction(-friction_);
    setRowMaximumFriction(friction_);
  }
  if (springOn_) {
    addLinearRow(point0, point1, pin);
    setRowStiffness(0.8f);
    setRowSpringDamper(spring_, damper_);
  }
}

// The motor's factor closes that share of the speed's gap each step.
void Slider::preStep(float)
{
  auto* slider = static_cast<btSliderConstraint*>(GetSupportJoint());
  if (!slider || !motorOn_) return;
  const float v = getJointVelocity();
  slider->setTargetLinMotorVelocity(v + (motorVelocity_ - v) * motorFactor_);
}

}  // namespace OgreNewt
