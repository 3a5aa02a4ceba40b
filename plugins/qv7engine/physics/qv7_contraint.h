// QV7::SPhysicContraint and its four kinds: a child (son) body held to a
// parent body or to the world. Each keeps what a script gave it and owns
// one binding joint, deleted and made anew whenever a body or a switch
// that needs another binding class changes; values given through the
// other setters live in the binding joint and go with it. The scene's
// physics world owns the joints.
#pragma once
#include <OgreMath.h>
#include <OgreVector.h>

namespace OgreNewt {
// The header needs these types just as pointers; the casts down from Joint are in the .cpp, which
// includes their full definitions.
class Joint;
class Hinge;
class Slider;
class Vehicle;
}  // namespace OgreNewt

namespace QV7 {

class SBody;
class SNode;
class SScene;

// Holds what the kinds share: the two bodies, the scene and the binding joint. The base leaves
// joint_ null; the kind's constructor builds it through its own UpdateJoint(). The bodies and the
// scene are plain pointers that this class doesn't delete, so they must stay valid while it refers
// to them.
class SPhysicContraint {
 public:
  enum PhysicContraintType { SBALLANDSOCKET = 1, SHINGE = 2, SSLIDER = 3, SVEHICLE = 4 };

  SPhysicContraint(SScene* scene, SBody* son, SBody* parent, PhysicContraintType type);
  // The destructor deletes joint_, so a copy would delete the same joint twice.
  SPhysicContraint(const SPhysicContraint&) = delete;
  SPhysicContraint& operator=(const SPhysicContraint&) = delete;
  // Virtual, so that an owner can delete any kind through a base pointer.
  virtual ~SPhysicContraint();
  // The joint kinds with a parent rebuild here; null means the world.
  virtual void SetParentBody(SBody* body) = 0;
  virtual void SetSonBody(SBody* body) = 0;
  // Rebuilds the binding joint from the stored values at the bodies'
  // present poses (unbuilt without son).
  virtual void UpdateJoint() = 0;

  SBody* GetParentBody() const { return parent_; }
  SBody* GetSonBody() const { return son_; }
  SScene* GetParentScene() const { return scene_; }
  PhysicContraintType GetType() const { return type_; }
  // Null while unbuilt. A rebuild deletes the joint, so don't keep this pointer across calls that
  // may change it.
  OgreNewt::Joint* GetOgreNewtJoint() const { return joint_; }

  void SetCollisionState(bool on);
  bool GetCollisionState() const;
  // Clamped to 0..1.
  void SetStiffness(float stiffness);
  float GetStiffness() const;

 protected:
  // Has to come before any delete of the binding joint.
  void waitForUpdate() const;
  // The binding joint deleted; the next one is built by the kind.
  void dropJoint();
  SBody* parent_;
  SBody* son_;
  SScene* scene_;
  // Owned. Its actual class depends on the kind and, for the ball joint, on the switches, and the
  // casts in the .cpp rely on that.
  OgreNewt::Joint* joint_ = nullptr;
  PhysicContraintType type_;
};

// One of three binding classes stands behind this kind: controlled, limited or plain, chosen in
// that order. Changing either switch therefore rebuilds the joint.
class SBallAndSocketContraint : public SPhysicContraint {
 public:
  SBallAndSocketContraint(SScene* scene, SBody* son, SBody* parent, const Ogre::Vector3& pivot, bool limited);
  void SetParentBody(SBody* body) override;
  void SetSonBody(SBody* body) override;
  void UpdateJoint() override;
  void UseLimits(bool on);
  bool GetLimitsState() const { return limited_; }
  void SetControlledState(bool on);
  bool GetControlledState() const { return controlled_; }
  void SetLimits(Ogre::Radian cone, Ogre::Radian minTwist, Ogre::Radian maxTwist);
  // The limit getters return the stored angles, even while no limited joint is built to apply
  // them.
  Ogre::Radian GetConeAngle() const { return cone_; }
  Ogre::Radian GetMinTwist() const { return minTwist_; }
  Ogre::Radian GetMaxTwist() const { return maxTwist_; }
  // The velocity and angle calls reach the joint just in the controlled state; otherwise the
  // setters do nothing and the getters return 0.
  void SetAngularVelocity(float v);
  void SetPitchAngle(float v);
  void SetYawAngle(float v);
  void SetRollAngle(float v);
  float GetAngularVelocity() const;
  float GetPitchAngle() const;
  float GetYawAngle() const;
  float GetRollAngle() const;
  Ogre::Vector3 GetAngle() const;
  Ogre::Vector3 GetOmega() const;
  Ogre::Vector3 GetForce() const;
  const Ogre::Vector3& GetPivot() const { return pivot_; }

 private:
  Ogre::Vector3 pivot_;
  // Kept here so that limits set early, or while control is on, reach the next limited joint.
  Ogre::Radian cone_{0}, minTwist_{0}, maxTwist_{0};
  bool controlled_ = false;
  bool limited_;
};

// One binding class serves all its modes, so limits and motor are switched on the live joint, and
// just a change of body or an explicit UpdateJoint() rebuilds it.
class SHingeContraint : public SPhysicContraint {
 public:
  SHingeContraint(SScene* scene, SBody* son, SBody* parent, const Ogre::Vector3& pivot, const Ogre::Vector3& pin,
                  bool limits);
  void SetParentBody(SBody* body) override;
  void SetSonBody(SBody* body) override;
  void UpdateJoint() override;
  void UseLimits(bool on);
  bool GetLimitsState() const { return limits_; }
  void UseMotor(bool on);
  bool GetMotorState() const { return motor_; }
  // Goes to the live joint and is not stored: call it after the joint is built, and again after a
  // rebuild.
  void SetLimits(Ogre::Radian minAngle, Ogre::Radian maxAngle);
  void SetMotorOmega(Ogre::Radian omega, float gain);
  void SetMotorAngle(Ogre::Radian angle, float minFriction, float maxFriction);
  void SetTorque(float torque);
  void SetBrake(float brake);
  Ogre::Radian GetAngle() const;
  Ogre::Radian GetAngularVelocity() const;
  Ogre::Vector3 GetForce() const;
  Ogre::Vector3 GetPin() const;
  OgreNewt::Hinge* GetHinge() const;

 private:
  Ogre::Vector3 pivot_, pin_;
  bool limits_;
  bool motor_ = false;
};

// Works like the hinge, with a spring as a third switch and limits given as distances.
class SSliderContraint : public SPhysicContraint {
 public:
  SSliderContraint(SScene* scene, SBody* son, SBody* parent, const Ogre::Vector3& pivot, const Ogre::Vector3& pin,
                   bool limits, bool spring);
  void SetParentBody(SBody* body) override;
  void SetSonBody(SBody* body) override;
  void UpdateJoint() override;
  void UseLimits(bool on);
  void UseMotor(bool on);
  void UseSpring(bool on);
  bool GetLimitsState() const { return limits_; }
  bool GetMotorState() const { return motor_; }
  bool GetSpringState() const { return spring_; }
  void SetLimits(float minDistance, float maxDistance);
  void SetSpring(float spring, float damper);
  void SetMotorVelocity(float velocity, float factor);
  void SetFriction(float friction);
  float GetVelocity() const;
  float GetDistance() const;
  Ogre::Vector3 GetForce() const;
  // Null while there is no son.
  OgreNewt::Slider* GetSlider() const;

 private:
  Ogre::Vector3 pivot_, pin_;
  bool limits_;
  bool motor_ = false;
  bool spring_;
};

// The son is the chassis, and tires are added to the built vehicle one by one. The class has no
// fields of its own, so a change of chassis starts again with a bare vehicle.
class SVehicleContraint : public SPhysicContraint {
 public:
  SVehicleContraint(SScene* scene, SBody* chassis);
  // A vehicle has no parent body, so the call is ignored.
  void SetParentBody(SBody*) override {}
  void SetSonBody(SBody* body) override;
  void UpdateJoint() override;
  void AddTire(SNode* node, float mass, float radius, float width, float friction, float suspensionLength,
               float springConst, float springDamper, bool steer, bool drive);
  void SetSteerAngle(Ogre::Radian angle);
  void SetDrivingTorque(Ogre::Radian torque);
  void SetBrake(float brake);
  float GetSpeed() const;
  bool GetVehicleOnAir() const;
  bool GetTireOnAir(SNode* node) const;
  float GetTireAngularVelocity(SNode* node) const;
  OgreNewt::Vehicle* GetVehicle() const;
};

}  // namespace QV7
