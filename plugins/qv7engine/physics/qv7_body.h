// QV7::SBody, the rigid body of one scene node: one binding body made from
// the node's shape, the forces scripts set between steps (applied by its
// force callback at every step), and the node following the body after
// each world update. Created static (mass 0), frozen and auto-sleeping.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>

#include "plugins/qv7engine/physics/qv7_newt.h"

namespace Ogre {
class ManualObject;
}

namespace QV7 {

class SNode;
class SScene;
class SShape;
class SMaterialID;

class SBody {
 public:
  SBody(SNode* node, SShape* shape);
  ~SBody();

  SShape* GetShape() const { return shape_; }
  SNode* GetParentNode() const { return node_; }
  OgreNewt::Body* getOgreNewtBodyPointer() const { return body_; }

  // Kinematic requests, lasting the steps of one world update.
  void MoveToPosition(const Ogre::Vector3& target, const float& speed);
  void RotateToOrientation(const Ogre::Quaternion& target, const float& speed);
  void SetPositionOrientation(const Ogre::Vector3& position, const Ogre::Quaternion& orientation);
  void UpdatePositionOrientation();
  void UpdatePositionOrientation(const Ogre::Vector3& position, const Ogre::Quaternion& orientation);
  void SetMatrix(const Ogre::Vector3& position, const Ogre::Quaternion& orientation);
  void UpdateMatrix();
  void GetPositionOrientation(Ogre::Vector3& position, Ogre::Quaternion& orientation) const;
  void SetScale(const Ogre::Vector3& scale);
  // The scale last given to the binding.
  Ogre::Vector3 GetScale() const { return body_->getScale(); }

  void SetForce(const Ogre::Vector3& v) { force_ = v; }
  const Ogre::Vector3& GetForce() const { return force_; }
  void SetTorque(const Ogre::Vector3& v) { torque_ = v; }
  const Ogre::Vector3& GetTorque() const { return torque_; }
  void SetConstantForce(const Ogre::Vector3& v) { constantForce_ = v; }
  const Ogre::Vector3& GetConstantForce() const { return constantForce_; }
  void AddConstantForce(const Ogre::Vector3& v) { constantForce_ += v; }
  void SetConstantTorque(const Ogre::Vector3& v) { constantTorque_ = v; }
  const Ogre::Vector3& GetConstantTorque() const { return constantTorque_; }
  void AddConstantTorque(const Ogre::Vector3& v) { constantTorque_ += v; }
  void SetLocalForce(const Ogre::Vector3& v) { localForce_ = v; }
  const Ogre::Vector3& GetLocalForce() const { return localForce_; }
  void SetLocalLocationForce(const Ogre::Vector3& v) { localForcePoint_ = v; }
  const Ogre::Vector3& GetLocalLocationForce() const { return localForcePoint_; }
  void SetGlobalForce(const Ogre::Vector3& v) { globalForce_ = v; }
  const Ogre::Vector3& GetGlobalForce() const { return globalForce_; }
  void SetGlobalLocationForce(const Ogre::Vector3& v) { globalForcePoint_ = v; }
  const Ogre::Vector3& GetGlobalLocationForce() const { return globalForcePoint_; }
  void AddImpulse(const Ogre::Vector3& velocityChange, const Ogre::Vector3& point)
  {
    body_->addImpulse(velocityChange, point);
  }
  void SetVelocity(const Ogre::Vector3& v) { body_->setVelocity(v); }
  Ogre::Vector3 GetVelocity() const { return body_->getVelocity(); }
  void SetOmega(const Ogre::Vector3& v) { body_->setOmega(v); }
  Ogre::Vector3 GetOmega() const { return body_->getOmega(); }
  void AddForce(const Ogre::Vector3& v) { force_ += v; }
  void AddTorque(const Ogre::Vector3& v) { torque_ += v; }
  void SetGravityEnable(bool on) { body_->setGravityEnable(on); }
  bool GetGravityEnable() const { return body_->getGravityEnable(); }

  void SetMass(const float& mass);
  void SetMassMatrix(const float& mass, const Ogre::Vector3& inertia);
  float GetMass() const { return mass_; }
  void GetMassMatrix(float& mass, Ogre::Vector3& inertia) const { body_->getMassMatrix(mass, inertia); }
  void GetInvMass(float& mass, Ogre::Vector3& inertia) const { body_->getInvMass(mass, inertia); }
  void SetCenterOfMass(const Ogre::Vector3& com) { body_->setCenterOfMass(com); }
  Ogre::Vector3 GetCenterOfMass() const { return body_->getCenterOfMass(); }
  Ogre::Vector3 CalculateBodyOffset() const { return body_->calculateOffset(); }
  void SetLinearDamping(const float& d) { body_->setLinearDamping(d); }
  float GetLinearDamping() const { return body_->getLinearDamping(); }
  void SetAngularDamping(const Ogre::Vector3& d) { body_->setAngularDamping(d); }
  Ogre::Vector3 GetAngularDamping() const { return body_->getAngularDamping(); }
  void SetAutoSleep(const bool& on);
  bool GetAutoSleep() const { return body_->getAutoSleep(); }
  bool GetSleepState() const { return body_->getSleepState(); }
  void SetFreezeState(const bool& on) { body_->setFreezeState(on); }
  bool GetFreezeState() const { return body_->getFreezeState(); }
  void SetContinuousCollisionMode(const bool& on);
  bool GetContinuousCollisionMode() const { return body_->getContinuousCollisionMode(); }
  void EnableSimulation(const bool& on);
  bool GetSimulationState() const { return simulation_; }
  void SetType(const int& type);
  int GetType() const { return body_->getType(); }
  void SetIgnoreCollision(const bool& on);
  bool GetIgnoreCollision() const { return ignoreCollision_; }
  // The body joins the material's group; null is the world's default.
  void SetMaterialID(SMaterialID* material);
  SMaterialID* GetMaterial() const { return material_; }
  std::string GetMaterialName() const;

  // The up joint: a new pin replaces the old joint.
  void SetUpJoint(const Ogre::Vector3& pin);
  void RemoveUpJoint();
  bool HasUpJoint() const { return upJoint_ != nullptr; }
  OgreNewt::UpVector* GetUpJoint() const { return upJoint_; }

  // Fluid mode rebuilds the binding body as a trigger whose visitors
  // float; switching back makes a solid one. Same state: nothing.
  void SetFluidState(bool on);
  bool GetFluidState() const { return fluid_; }
  void SetFluidVolumeRatio(float ratio) { fluidVolumeRatio_ = ratio; }
  float GetFluidWaterToVolumeRatio() const { return fluidVolumeRatio_; }
  void SetFluidViscosity(float viscosity) { fluidViscosity_ = viscosity; }
  float GetFluidViscosity() const { return fluidViscosity_; }
  // The trigger-inside notification of a fluid body.
  void BuoyancyForce(OgreNewt::Body* visitor);

  // The collision's outline in white lines on the node, unscaled by it.
  void ShowDebug(bool on);
  Ogre::ManualObject* GetDebugLines() const { return debugLines_; }

  // Back to the node's stored pose; motion and the forces zeroed.
  void Reset();
  // Run by the binding: at every step, and after every world update.
  void BodyAddForceCallback(OgreNewt::Body* body, float timestep, int threadIndex);
  void BodyUpdateCallback(OgreNewt::Body* body);

 private:
  void waitForUpdate() const;
  void installCallbacks();
  static void newtonPerPoly(void* userData, int vertexCount, const float* vertices, int faceId);

  OgreNewt::Body* body_ = nullptr;
  SShape* shape_;
  SNode* node_;
  SScene* scene_;
  Ogre::ManualObject* debugLines_ = nullptr;
  bool ignoreCollision_ = false;
  bool buoyancyActive_ = false;
  float mass_ = 0;
  Ogre::Vector3 force_ = Ogre::Vector3::ZERO, torque_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 constantForce_ = Ogre::Vector3::ZERO, constantTorque_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 localForce_ = Ogre::Vector3::ZERO, globalForce_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 globalForcePoint_ = Ogre::Vector3::ZERO, localForcePoint_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 moveTarget_ = Ogre::Vector3::ZERO;
  Ogre::Quaternion rotateTarget_ = Ogre::Quaternion::IDENTITY;
  float moveSpeed_ = 0.3f, rotateSpeed_ = 0.3f;
  float fluidVolumeRatio_ = 0.9f, fluidViscosity_ = 0.99f;
  bool fluid_ = false;
  bool movePending_ = false, rotatePending_ = false;
  // A request is cleared by the node update that follows a step that
  // applied it; an update that took no step keeps it for the next.
  bool requestApplied_ = false;
  bool simulation_ = true;
  OgreNewt::UpVector* upJoint_ = nullptr;
  SMaterialID* material_ = nullptr;
};

}  // namespace QV7
