// The engine's joints: what scripts set, kept across rebuilds where the
// kind stores it, and the binding joint each rebuild makes.
#include "plugins/qv7engine/physics/qv7_contraint.h"

#include <algorithm>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace QV7 {

namespace {
// A null body gives a null binding body, which as a parent stands for the world. The pointer is
// fetched anew at each rebuild because SBody::SetFluidState replaces the binding body.
OgreNewt::Body* bindingOf(const SBody* body) { return body ? body->getOgreNewtBodyPointer() : nullptr; }
}  // namespace

// ---- the base -----------------------------------------------------------------------------------

SPhysicContraint::SPhysicContraint(SScene* scene, SBody* son, SBody* parent, PhysicContraintType type)
    : parent_(parent), son_(son), scene_(scene), type_(type)
{
}

SPhysicContraint::~SPhysicContraint()
{
  // The solver may be reading the joint during a world update, so the delete waits for its end.
  waitForUpdate();
  delete joint_;
}

void SPhysicContraint::waitForUpdate() const
{
  // Without a scene or a physics world there is no update to wait for, and the call returns at
  // once.
  if (scene_ && scene_->GetPhysicsWorld()) scene_->GetPhysicsWorld()->GetPhysicWorld()->waitForUpdateToFinish();
}

void SPhysicContraint::dropJoint()
{
  waitForUpdate();
  delete joint_;
  // Cleared because a rebuild without a son stops right after this call; the null then makes the
  // setters do nothing and the getters return their defaults.
  joint_ = nullptr;
}

void SPhysicContraint::SetCollisionState(bool on)
{
  // Not stored in this class: without a joint the call has no effect, and after a rebuild it has
  // to be made again.
  if (joint_) joint_->setCollisionState(on ? 1 : 0);
}

bool SPhysicContraint::GetCollisionState() const { return joint_ && joint_->getCollisionState() == 1; }

void SPhysicContraint::SetStiffness(float stiffness)
{
  // For example 1.4 becomes 1 and -0.2 becomes 0.
  if (joint_) joint_->setStiffness(std::clamp(stiffness, 0.0f, 1.0f));
}

float SPhysicContraint::GetStiffness() const { return joint_ ? joint_->getStiffness() : 0; }

// ---- ball and socket ----------------------------------------------------------------------------

SBallAndSocketContraint::SBallAndSocketContraint(SScene* scene, SBody* son, SBody* parent, const Ogre::Vector3& pivot,
                                                 bool limited)
    : SPhysicContraint(scene, son, parent, SBALLANDSOCKET), pivot_(pivot), limited_(limited)
{
  // Each kind builds its joint in its own constructor, not in the base's, where the override could
  // not be reached yet. By now the fields that UpdateJoint() reads are all set.
  UpdateJoint();
}

void SBallAndSocketContraint::UpdateJoint()
{
  dropJoint();
  if (!son_) return;
  OgreNewt::Body* child = bindingOf(son_);
  OgreNewt::Body* parent = bindingOf(parent_);
  // Control takes precedence over limits. limited_ and the stored angles stay as they are, so
  // switching control off brings the limited joint back.
  if (controlled_) {
    joint_ = new OgreNewt::ControlledBallAndSocket(child, parent, pivot_);
  } else if (limited_) {
    auto* limits = new OgreNewt::BallAndSocketLimits(child, parent, pivot_);
    // A new joint knows nothing of earlier limits, so the stored ones are given again; they are
    // all 0 until SetLimits() is called.
    limits->setLimits(cone_, minTwist_, maxTwist_);
    joint_ = limits;
  } else {
    joint_ = new OgreNewt::BallAndSocket(child, parent, pivot_);
  }
}

void SBallAndSocketContraint::SetParentBody(SBody* body)
{
  // Null ties the son to the world. The pivot passed to the new joint is still the one from the
  // constructor.
  parent_ = body;
  UpdateJoint();
}

void SBallAndSocketContraint::SetSonBody(SBody* body)
{
  // Null leaves the joint unbuilt until a son is set again.
  son_ = body;
  UpdateJoint();
}

void SBallAndSocketContraint::UseLimits(bool on)
{
  // An unchanged switch must not rebuild, since that would discard values held in the joint, such
  // as its stiffness.
  if (on == limited_) return;
  limited_ = on;
  UpdateJoint();
}

void SBallAndSocketContraint::SetControlledState(bool on)
{
  if (on == controlled_) return;
  // The flag and the joint's class have to change together: controlledOf() relies on the flag to
  // choose its cast.
  controlled_ = on;
  UpdateJoint();
}

void SBallAndSocketContraint::SetLimits(Ogre::Radian cone, Ogre::Radian minTwist, Ogre::Radian maxTwist)
{
  cone_ = cone;
  minTwist_ = minTwist;
  maxTwist_ = maxTwist;
  // The angles are stored in any case, but the cast holds just for the class that UpdateJoint()
  // builds when limited and not controlled. In the other modes they wait for the next limited
  // joint.
  if (joint_ && limited_ && !controlled_)
    static_cast<OgreNewt::BallAndSocketLimits*>(joint_)->setLimits(cone, minTwist, maxTwist);
}

namespace {
// Gives the joint as its controlled class, or null when there is no joint or control is off. The
// cast is valid because UpdateJoint() builds this class whenever controlled_ is set. With null,
// the setters below ignore their value and the getters return 0.
OgreNewt::ControlledBallAndSocket* controlledOf(OgreNewt::Joint* joint, bool controlled)
{
  return joint && controlled ? static_cast<OgreNewt::ControlledBallAndSocket*>(joint) : nullptr;
}
}  // namespace

// This and the three angle setters write straight to the joint and store nothing here, so control
// has to be switched on first and the values given again after a rebuild.
void SBallAndSocketContraint::SetAngularVelocity(float v)
{
  if (auto* c = controlledOf(joint_, controlled_)) c->SetAngularVelocity(v);
}
void SBallAndSocketContraint::SetPitchAngle(float v)
{
  if (auto* c = controlledOf(joint_, controlled_)) c->SetPitchAngle(v);
}
void SBallAndSocketContraint::SetYawAngle(float v)
{
  if (auto* c = controlledOf(joint_, controlled_)) c->SetYawAngle(v);
}
void SBallAndSocketContraint::SetRollAngle(float v)
{
  if (auto* c = controlledOf(joint_, controlled_)) c->SetRollAngle(v);
}
float SBallAndSocketContraint::GetAngularVelocity() const
{
  const auto* c = controlledOf(joint_, controlled_);
  return c ? c->GetAngularVelocity() : 0;
}
float SBallAndSocketContraint::GetPitchAngle() const
{
  const auto* c = controlledOf(joint_, controlled_);
  return c ? c->GetPitchAngle() : 0;
}
float SBallAndSocketContraint::GetYawAngle() const
{
  const auto* c = controlledOf(joint_, controlled_);
  return c ? c->GetYawAngle() : 0;
}
float SBallAndSocketContraint::GetRollAngle() const
{
  const auto* c = controlledOf(joint_, controlled_);
  return c ? c->GetRollAngle() : 0;
}

Ogre::Vector3 SBallAndSocketContraint::GetAngle() const
{
  // BallJoint is the common type through which the joint is read, whichever of the three classes
  // UpdateJoint() built.
  return joint_ ? static_cast<OgreNewt::BallJoint*>(joint_)->getJointAngle() : Ogre::Vector3::ZERO;
}
Ogre::Vector3 SBallAndSocketContraint::GetOmega() const
{
  return joint_ ? static_cast<OgreNewt::BallJoint*>(joint_)->getJointOmega() : Ogre::Vector3::ZERO;
}
Ogre::Vector3 SBallAndSocketContraint::GetForce() const
{
  return joint_ ? static_cast<OgreNewt::BallJoint*>(joint_)->getJointForce() : Ogre::Vector3::ZERO;
}

// ---- hinge --------------------------------------------------------------------------------------

SHingeContraint::SHingeContraint(SScene* scene, SBody* son, SBody* parent, const Ogre::Vector3& pivot,
                                 const Ogre::Vector3& pin, bool limits)
    : SPhysicContraint(scene, son, parent, SHINGE), pivot_(pivot), pin_(pin), limits_(limits)
{
  UpdateJoint();
}

// UpdateJoint() puts nothing but a Hinge in joint_, so the cast holds; a null joint stays null,
// which the callers check first.
OgreNewt::Hinge* SHingeContraint::GetHinge() const { return static_cast<OgreNewt::Hinge*>(joint_); }

// Replaces the hinge and repeats the two switches. Limit angles, motor targets, torque and brake
// are not stored, so they have to be set again after a rebuild.
void SHingeContraint::UpdateJoint()
{
  dropJoint();
  if (!son_) return;
  auto* hinge = new OgreNewt::Hinge(bindingOf(son_), bindingOf(parent_), pivot_, pin_);
  hinge->enableLimits(limits_);
  hinge->enableMotor(motor_);
  joint_ = hinge;
}

void SHingeContraint::SetParentBody(SBody* body)
{
  parent_ = body;
  UpdateJoint();
}

void SHingeContraint::SetSonBody(SBody* body)
{
  son_ = body;
  UpdateJoint();
}

void SHingeContraint::UseLimits(bool on)
{
  // The live hinge can be switched in place, so its other values survive; the stored flag is for
  // the next rebuild.
  limits_ = on;
  if (joint_) GetHinge()->enableLimits(on);
}

void SHingeContraint::UseMotor(bool on)
{
  motor_ = on;
  if (joint_) GetHinge()->enableMotor(on);
}

void SHingeContraint::SetLimits(Ogre::Radian minAngle, Ogre::Radian maxAngle)
{
  // A minimum above the maximum is pulled down to it: (2, 1) becomes (1, 1), which leaves no
  // range.
  if (minAngle > maxAngle) minAngle = maxAngle;
  if (joint_) GetHinge()->setLimits(minAngle, maxAngle);
}

// Sets the target without touching the motor switch, which belongs to UseMotor().
void SHingeContraint::SetMotorOmega(Ogre::Radian omega, float gain)
{
  if (joint_) GetHinge()->setDesiredOmega(omega, gain);
}
void SHingeContraint::SetMotorAngle(Ogre::Radian angle, float minFriction, float maxFriction)
{
  if (joint_) GetHinge()->setDesiredAngle(angle, minFriction, maxFriction);
}
void SHingeContraint::SetTorque(float torque)
{
  if (joint_) GetHinge()->setTorque(torque);
}
void SHingeContraint::SetBrake(float brake)
{
  if (joint_) GetHinge()->setBrake(brake);
}
Ogre::Radian SHingeContraint::GetAngle() const { return joint_ ? GetHinge()->getJointAngle() : Ogre::Radian(0); }
Ogre::Radian SHingeContraint::GetAngularVelocity() const
{
  return joint_ ? GetHinge()->getJointAngularVelocity() : Ogre::Radian(0);
}
Ogre::Vector3 SHingeContraint::GetForce() const { return joint_ ? GetHinge()->getJointForce() : Ogre::Vector3::ZERO; }
// Asks the joint, not the stored pin_, and so gives zero while no joint is built.
Ogre::Vector3 SHingeContraint::GetPin() const { return joint_ ? GetHinge()->getJointPin() : Ogre::Vector3::ZERO; }

// ---- slider -------------------------------------------------------------------------------------

SSliderContraint::SSliderContraint(SScene* scene, SBody* son, SBody* parent, const Ogre::Vector3& pivot,
                                   const Ogre::Vector3& pin, bool limits, bool spring)
    : SPhysicContraint(scene, son, parent, SSLIDER), pivot_(pivot), pin_(pin), limits_(limits), spring_(spring)
{
  UpdateJoint();
}

OgreNewt::Slider* SSliderContraint::GetSlider() const { return static_cast<OgreNewt::Slider*>(joint_); }

// Repeats the three switches on the new slider; limits, spring, motor and friction values are not
// stored and have to be given again.
void SSliderContraint::UpdateJoint()
{
  dropJoint();
  if (!son_) return;
  auto* slider = new OgreNewt::Slider(bindingOf(son_), bindingOf(parent_), pivot_, pin_);
  slider->enableLimits(limits_);
  slider->enableSpring(spring_);
  slider->enableMotor(motor_);
  joint_ = slider;
}

void SSliderContraint::SetParentBody(SBody* body)
{
  parent_ = body;
  UpdateJoint();
}

void SSliderContraint::SetSonBody(SBody* body)
{
  son_ = body;
  UpdateJoint();
}

void SSliderContraint::UseLimits(bool on)
{
  limits_ = on;
  if (joint_) GetSlider()->enableLimits(on);
}
void SSliderContraint::UseMotor(bool on)
{
  motor_ = on;
  if (joint_) GetSlider()->enableMotor(on);
}
void SSliderContraint::UseSpring(bool on)
{
  spring_ = on;
  if (joint_) GetSlider()->enableSpring(on);
}
void SSliderContraint::SetLimits(float minDistance, float maxDistance)
{
  // Reversed limits collapse onto the maximum: (5, 3) is passed on as (3, 3).
  if (joint_) GetSlider()->setLimits(maxDistance < minDistance ? maxDistance : minDistance, maxDistance);
}
void SSliderContraint::SetSpring(float spring, float damper)
{
  // Just the constants: whether the spring acts is the switch in UseSpring().
  if (joint_) GetSlider()->setSpring(spring, damper);
}
void SSliderContraint::SetMotorVelocity(float velocity, float factor)
{
  if (joint_) GetSlider()->setMotorVelocity(velocity, factor);
}
void SSliderContraint::SetFriction(float friction)
{
  if (joint_) GetSlider()->setFriction(friction);
}
float SSliderContraint::GetVelocity() const { return joint_ ? GetSlider()->getJointVelocity() : 0; }
float SSliderContraint::GetDistance() const { return joint_ ? GetSlider()->getDistance() : 0; }
Ogre::Vector3 SSliderContraint::GetForce() const { return joint_ ? GetSlider()->getJointForce() : Ogre::Vector3::ZERO; }

// ---- vehicle ------------------------------------------------------------------------------------

SVehicleContraint::SVehicleContraint(SScene* scene, SBody* chassis)
    : SPhysicContraint(scene, chassis, nullptr, SVEHICLE)
{
  UpdateJoint();
}

OgreNewt::Vehicle* SVehicleContraint::GetVehicle() const { return static_cast<OgreNewt::Vehicle*>(joint_); }

// The new vehicle is made from the chassis alone. Tires and driving values went with the old one,
// so AddTire() has to be called again for each tire.
void SVehicleContraint::UpdateJoint()
{
  dropJoint();
  if (son_) joint_ = new OgreNewt::Vehicle(bindingOf(son_));
}

void SVehicleContraint::SetSonBody(SBody* body)
{
  son_ = body;
  UpdateJoint();
}

void SVehicleContraint::AddTire(SNode* node, float mass, float radius, float width, float friction,
                                float suspensionLength, float springConst, float springDamper, bool steer, bool drive)
{
  if (!joint_ || !node) return;
  // A mass or friction of zero or less is replaced by a small positive value; radius, width and
  // the suspension values pass unchanged. The tire is known by its node's Ogre scene node, which
  // the per-tire getters below use to find it again.
  GetVehicle()->AddSingleSuspensionTire(node->GetOgreSceneNodePointer(), mass <= 0 ? 0.001f : mass, radius, width,
                                        friction <= 0 ? 0.01f : friction, suspensionLength, springConst, springDamper,
                                        steer, drive);
}

void SVehicleContraint::SetSteerAngle(Ogre::Radian angle)
{
  if (joint_) GetVehicle()->setSteerAngle(angle);
}
void SVehicleContraint::SetDrivingTorque(Ogre::Radian torque)
{
  if (joint_) GetVehicle()->setDrivingTorque(torque);
}
void SVehicleContraint::SetBrake(float brake)
{
  if (joint_) GetVehicle()->setBrake(brake);
}
float SVehicleContraint::GetSpeed() const { return joint_ ? GetVehicle()->getSpeed() : 0; }
// Without a joint the vehicle counts as off the ground.
bool SVehicleContraint::GetVehicleOnAir() const { return joint_ ? GetVehicle()->getVehicleOnAir() : true; }
bool SVehicleContraint::GetTireOnAir(SNode* node) const
{
  // Also true for a null node, so a caller can't tell a missing tire argument from one in the air.
  return joint_ && node ? GetVehicle()->getTireOnAir(node->GetOgreSceneNodePointer()) : true;
}
float SVehicleContraint::GetTireAngularVelocity(SNode* node) const
{
  return joint_ && node ? GetVehicle()->getTireAngularVelocity(node->GetOgreSceneNodePointer()) : 0;
}

}  // namespace QV7
