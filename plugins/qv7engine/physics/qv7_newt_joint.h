// The binding's joints over Bullet constraints. A joint ties a child body
// (body 0) to a parent body (body 1) or, without one, to the world. Its
// support is the Bullet constraint that holds the bodies; joints that
// write rows of their own each step (hinge, slider) get a second
// constraint beside it whose rows their submitConstraint builds.
//
// Deleting a body or the world first releases the joints on it
// (destructorCallback): the joint object stays valid, without support,
// until its owner deletes it.
#pragma once
#include <OgreColourValue.h>
#include <OgreMath.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/physics/qv7_newt.h"

class btTypedConstraint;
struct btJointFeedback;
class btRaycastVehicle;
struct btVehicleRaycaster;

namespace Ogre {
class SceneNode;
}

namespace OgreNewt {

class DebugLines;

class Joint {
 public:
  // One constraint row as the row builders leave it.
  struct Row {
    Ogre::Vector3 linear0 = Ogre::Vector3::ZERO, angular0 = Ogre::Vector3::ZERO;
    Ogre::Vector3 linear1 = Ogre::Vector3::ZERO, angular1 = Ogre::Vector3::ZERO;
    float error = 0;  // position error; the row drives it to 0
    bool hasAcceleration = false;
    float acceleration = 0;
    float stiffness = 1;
    float minFriction = -std::numeric_limits<float>::infinity();
    float maxFriction = std::numeric_limits<float>::infinity();
    bool spring = false;
    float springK = 0, damperK = 0;
  };

  Joint() = default;
  Joint(const Joint&) = delete;
  Joint& operator=(const Joint&) = delete;
  virtual ~Joint();
  // Rows of this joint for one step; called by the row constraint.
  virtual void submitConstraint(float, int) {}
  virtual void showDebugData(Ogre::SceneNode*) {}
  // Before each step's solve and after it, on the stepping thread.
  virtual void preStep(float) {}
  virtual void postStep(float) {}

  btTypedConstraint* GetSupportJoint() const { return support_; }
  bool isLive() const { return child_ != nullptr; }
  // The library (a body or the world going) destroyed the constraints.
  static void destructorCallback(Joint* joint);
  Body* getBody0() const { return child_; }
  Body* getBody1() const { return parent_; }
  World* getWorld() const { return child_ ? child_->getWorld() : nullptr; }

  // Whether the two bodies collide with each other (new joints: 0).
  int getCollisionState() const { return collide_ ? 1 : 0; }
  void setCollisionState(int state);
  float getStiffness() const { return stiffness_; }
  void setStiffness(float stiffness) { stiffness_ = stiffness; }

  // Row builders, inside submitConstraint.
  void addLinearRow(const Ogre::Vector3& point0, const Ogre::Vector3& point1, const Ogre::Vector3& dir);
  void addAngularRow(Ogre::Radian angle, const Ogre::Vector3& axis);
  void addGeneralRow(const Ogre::Vector3& linear0, const Ogre::Vector3& angular0, const Ogre::Vector3& linear1,
                     const Ogre::Vector3& angular1);
  void setRowMinimumFriction(float friction);
  void setRowMaximumFriction(float friction);
  void setRowAcceleration(float acceleration);
  void setRowStiffness(float stiffness);
  void setRowSpringDamper(float spring, float damper);
  // The rows of the last submitConstraint (after a step or a direct call
  // between beginRows and the next step).
  const std::vector<Row>& getRows() const { return rows_; }
  void beginRows() { rows_.clear(); }
  // Rows a custom joint may add each step (0: no row constraint).
  unsigned getMaxRows() const { return maxRows_; }

 protected:
  // Binds the joint to its bodies and the world; `support` holds them.
  // With rows, a row constraint of the bodies runs submitConstraint.
  void SetSupportJoint(Body* child, Body* parent, btTypedConstraint* support, unsigned maxRows);
  // Wakes both bodies (zero impulse), as the setters do.
  void wakeBodies() const;
  // The Bullet transform of a body, the world's fixed frame for null.
  static void bulletPose(const Body* body, Ogre::Quaternion& orient, Ogre::Vector3& centre);
  // The support's force on the child in the last step.
  Ogre::Vector3 supportForce() const;
  // What a kind holds beside the constraints, let go on release.
  virtual void releaseExtra() {}
  // Drops the constraints and bindings; the joint stays, without support.
  void release();

 private:
  void addToWorld();
  void removeFromWorld();
  btTypedConstraint* support_ = nullptr;
  btTypedConstraint* rowConstraint_ = nullptr;
  btJointFeedback* feedback_ = nullptr;
  Body* child_ = nullptr;
  Body* parent_ = nullptr;
  unsigned maxRows_ = 0;
  bool collide_ = false;
  float stiffness_ = 1;
  std::vector<Row> rows_;
  friend class RowConstraint;
};

// A joint writing its own rows, with the frame conversions they need.
class OgCustomJoint : public Joint {
 public:
  OgCustomJoint(unsigned maxRows, const Body* child, const Body* parent);
  void localToGlobal(const Ogre::Quaternion& localOrient, const Ogre::Vector3& localPos, Ogre::Quaternion& globalOrient,
                     Ogre::Vector3& globalPos, int bodySelector) const;
  void localToGlobalVisual(const Ogre::Quaternion& localOrient, const Ogre::Vector3& localPos,
                           Ogre::Quaternion& globalOrient, Ogre::Vector3& globalPos, int bodySelector) const;
  void globalToLocal(const Ogre::Quaternion& globalOrient, const Ogre::Vector3& globalPos,
                     Ogre::Quaternion& localOrient, Ogre::Vector3& localPos, int bodySelector) const;
  static Ogre::Quaternion grammSchmidt(const Ogre::Vector3& dir) { return Converters::grammSchmidt(dir); }
  void pinAndDirToLocal(const Ogre::Vector3& pinPoint, const Ogre::Vector3& pinDir, Ogre::Quaternion& localOrient0,
                        Ogre::Vector3& localPos0, Ogre::Quaternion& localOrient1, Ogre::Vector3& localPos1) const;

 protected:
  // Binds the support with this joint's row constraint.
  void bind(btTypedConstraint* support);
  // The pin frame at the pivot in each body's Bullet frame.
  void bulletFrames(const Ogre::Quaternion& pinFrame, const Ogre::Vector3& pivot, Ogre::Quaternion& orient0,
                    Ogre::Vector3& pos0, Ogre::Quaternion& orient1, Ogre::Vector3& pos1) const;
  const Body* body0_;
  const Body* body1_;

 private:
  const Body* reference(int bodySelector) const { return bodySelector ? body1_ : body0_; }
  unsigned rows_;
};

// The three ball joints' readings: the child's angles relative to the
// parent's frame (yaw, pitch, roll), their relative angular velocity and
// the constraint force; NaN components 0.
class BallJoint : public Joint {
 public:
  Ogre::Vector3 getJointAngle() const;
  Ogre::Vector3 getJointOmega() const;
  Ogre::Vector3 getJointForce() const;

 protected:
  void bindBall(Body* child, Body* parent, btTypedConstraint* support);

 private:
  // The child relative to the parent at creation: angles count from it.
  Ogre::Quaternion rest_ = Ogre::Quaternion::IDENTITY;
};

class BallAndSocket : public BallJoint {
 public:
  BallAndSocket(const Body* child, const Body* parent, const Ogre::Vector3& pivot);
};

// A cone about the frame's X axis and a twist range about it.
class BallAndSocketLimits : public BallJoint {
 public:
  BallAndSocketLimits(const Body* child, const Body* parent, const Ogre::Vector3& pivot);
  void setLimits(Ogre::Radian coneAngle, Ogre::Radian minTwist, Ogre::Radian maxTwist);
  Ogre::Radian getConeAngle() const { return cone_; }
  Ogre::Radian getMinTwist() const { return minTwist_; }
  Ogre::Radian getMaxTwist() const { return maxTwist_; }

 private:
  Ogre::Quaternion parentFrame_;  // the pivot frame in the parent's Bullet frame, untwisted
  Ogre::Radian cone_{0}, minTwist_{0}, maxTwist_{0};
};

// Linear axes locked, the three angles driven by servos to pitch (X), yaw
// (Y) and roll (Z) at the angular velocity.
class ControlledBallAndSocket : public BallJoint {
 public:
  ControlledBallAndSocket(const Body* child, const Body* parent, const Ogre::Vector3& pivot);
  void SetAngularVelocity(float omega);
  void SetPitchAngle(float angle);
  void SetYawAngle(float angle);
  void SetRollAngle(float angle);
  float GetAngularVelocity() const { return omega_; }
  float GetPitchAngle() const { return pitch_; }
  float GetYawAngle() const { return yaw_; }
  float GetRollAngle() const { return roll_; }

 private:
  void applyServos();
  // A servo value set, the servos told, the bodies woken.
  void setTarget(float& field, float value);
  float omega_ = 0, pitch_ = 0, yaw_ = 0, roll_ = 0;
};

class Hinge : public OgCustomJoint {
 public:
  Hinge(const Body* child, const Body* parent, const Ogre::Vector3& pivot, const Ogre::Vector3& pin);
  void enableLimits(bool on) { limitsOn_ = on; }
  bool getLimitsOn() const { return limitsOn_; }
  void setLimits(Ogre::Radian minAngle, Ogre::Radian maxAngle);
  void enableMotor(bool on);
  bool getMotorOn() const { return motorOn_; }
  void setDesiredOmega(Ogre::Radian omega, float gain);
  void setDesiredAngle(Ogre::Radian angle, float minFriction, float maxFriction);
  void setTorque(float torque);
  void setBrake(float brake);
  Ogre::Radian getJointAngle() const;
  Ogre::Radian getJointAngularVelocity() const;
  Ogre::Vector3 getJointPin() const;
  Ogre::Vector3 getJointForce() const;
  void submitConstraint(float timestep, int threadIndex) override;
  void preStep(float timestep) override;

  int getMode() const { return mode_; }
  int getPreviousMode() const { return previousMode_; }
  float getDesiredOmega() const { return desiredOmega_; }
  float getDesiredAngle() const { return desiredAngle_; }
  float getOmegaGain() const { return omegaGain_; }
  float getTorque() const { return torque_; }
  float getBrake() const { return brake_; }
  float getMinAngle() const { return minAngle_; }
  float getMaxAngle() const { return maxAngle_; }

 private:
  bool limitCorrection(float a);
  int mode_ = 0, previousMode_ = 0;
  float desiredOmega_ = 0, desiredAngle_ = 0;
  bool limitsOn_ = false, motorOn_ = false;
  float minAngle_ = 0, maxAngle_ = 0;
  float omegaGain_ = 0.5f, torque_ = 0;
  float angleMinFriction_ = 0, angleMaxFriction_ = 0;
  float brake_ = 0;
  Ogre::Vector3 localPin_;  // in the child's Bullet frame
};

// Slides along the pin (its frames' X); rotation locked.
class Slider : public OgCustomJoint {
 public:
  Slider(const Body* child, const Body* parent, const Ogre::Vector3& pivot, const Ogre::Vector3& pin);
  void enableLimits(bool on);
  void setLimits(float minDistance, float maxDistance);
  void enableMotor(bool on);
  void setMotorVelocity(float velocity, float factor);
  void enableSpring(bool on) { springOn_ = on; }
  void setSpring(float spring, float damper)
  {
    spring_ = spring;
    damper_ = damper;
  }
  void setFriction(float friction) { friction_ = friction; }
  float getDistance() const;
  float getJointVelocity() const;
  Ogre::Vector3 getJointForce() const;
  void submitConstraint(float timestep, int threadIndex) override;
  void preStep(float timestep) override;

  bool getLimitsOn() const { return limitsOn_; }
  bool getSpringOn() const { return springOn_; }
  bool getMotorOn() const { return motorOn_; }
  float getMinDistance() const { return minDistance_; }
  float getMaxDistance() const { return maxDistance_; }
  float getSpring() const { return spring_; }
  float getDamper() const { return damper_; }
  float getFriction() const { return friction_; }
  float getMotorVelocity() const { return motorVelocity_; }
  float getMotorFactor() const { return motorFactor_; }

 private:
  void applyLimits();
  bool limitsOn_ = false;
  float minDistance_ = 0, maxDistance_ = 0;
  bool springOn_ = false;
  float spring_ = 0, damper_ = 0;
  float friction_ = 0;
  bool motorOn_ = false;
  float motorVelocity_ = 0, motorFactor_ = 1;
  Ogre::Vector3 localPin_;         // in the parent's Bullet frame (the world's without parent)
  Ogre::Vector3 pivot0_, pivot1_;  // the pivot in each body's Bullet frame
};

// Keeps the body's axis that lay along the pin along it; turning about the
// pin stays free. A zero pin holds nothing.
class UpVector : public Joint {
 public:
  UpVector(const Body* body, const Ogre::Vector3& pin);
  void setPin(const Ogre::Vector3& pin);
  const Ogre::Vector3& getPin() const { return pin_; }
  Body* getBody() const { return body_; }

 private:
  void build();
  Body* body_;
  Ogre::Vector3 pin_;
};

// A chassis whose tires are suspension rays: Bullet's ray-cast vehicle,
// its forward turned to the chassis's -Z, and the tire nodes following
// the simulated wheels after every chassis update.
class RaycastVehicle;
class Vehicle : public Joint {
 public:
  static constexpr int kMaxTires = 16;
  explicit Vehicle(Body* chassis);
  ~Vehicle() override;
  Body* getVehicleBody() const { return chassis_; }
  void AddSingleSuspensionTire(Ogre::Node* node, float mass, float radius, float width, float friction,
                               float suspensionLength, float springConst, float springDamper, bool steer, bool drive);
  int GetTiresCount() const;
  // Along the chassis's forward (-Z), in units per second.
  float getSpeed() const;
  void setSteerAngle(Ogre::Radian angle);
  void setDrivingTorque(Ogre::Radian torque);
  void setBrake(float brake);
  bool getVehicleOnAir() const;
  bool getTireOnAir(Ogre::Node* node) const;
  float getTireAngularVelocity(Ogre::Node* node) const;
  RaycastVehicle* getRaycastVehicle() const { return vehicle_; }
  void preStep(float timestep) override;
  void postStep(float timestep) override;
  // Each tire's outline, refilled every pass of the debug display.
  void showDebugData(Ogre::SceneNode* debugRootNode) override;

 private:
  void releaseExtra() override;
  Body* chassis_;
  RaycastVehicle* vehicle_ = nullptr;
  btVehicleRaycaster* raycaster_ = nullptr;
  std::vector<DebugLines*> tireLines_;  // the vehicle's own; a display going only detaches them
};

class RaycastVehicle {
 public:
  struct Tire {
    Ogre::Node* node;
    bool steer, drive;
    int index;
    float mass, width;
    float angularVelocity = 0;
  };
  RaycastVehicle(World* world, Body* carBody, btVehicleRaycaster* raycaster);
  ~RaycastVehicle();
  btRaycastVehicle* getBulletVehicle() const { return vehicle_; }
  Body* getCarBody() const { return carBody_; }
  void addTire(Ogre::Node* node, float mass, float radius, float width, float friction, float suspensionLength,
               float springConst, float springDamper, bool steer, bool drive);
  int getTireCount() const { return static_cast<int>(tires_.size()); }
  const Tire* getTire(unsigned index) const { return index < tires_.size() ? &tires_[index] : nullptr; }
  int getTireIndexByNode(const Ogre::Node* node) const;
  void ApplySteering(float angle);
  void ApplyTorque(float torque);
  void ApplyBrake(float brake);
  bool getTireOnAir(unsigned index) const;
  float getTireAngularVelocity(unsigned index) const;
  // The wheel's world transform; false (outputs unchanged) out of range.
  bool CalculateTireMatrix(unsigned index, Ogre::Quaternion& orient, Ogre::Vector3& pos) const;
  // Each tire node placed at its wheel, in its parent's frame.
  void setTireTransformCallback(Body* body);
  // The tire's outline for the debugger: a circle of `segments` lines of
  // the wheel's radius in its plane, and its axle, appended in world
  // coordinates. Drawn in kTireDebugColour under tireDebugName.
  void appendTireOutline(unsigned index, std::vector<std::pair<Ogre::Vector3, Ogre::Vector3>>& lines,
                         int segments = 16) const;
  std::string tireDebugName(unsigned index) const;
  static const Ogre::ColourValue kTireDebugColour;
  // Per-step tire turn measured after the vehicle's update.
  void afterStep(float timestep);

 private:
  World* world_;
  Body* carBody_;
  btRaycastVehicle* vehicle_;
  std::vector<Tire> tires_;
  std::vector<float> lastRotation_;
};

}  // namespace OgreNewt
