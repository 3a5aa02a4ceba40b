// The ray-cast vehicle: Bullet's vehicle on the chassis body, forward
// along Bullet's +Z while the chassis frame drives toward -Z, so torque,
// speed and the tires' turning change sign on the way; the tire nodes
// follow the wheels after each chassis update.
#include <OgreNode.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <sstream>

#include "plugins/qv7engine/physics/qv7_newt_bullet.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"

namespace OgreNewt {

using namespace BulletLink;

// Drives a Bullet ray-cast vehicle from a chassis body and copies its wheel poses to the tire
// nodes. The joint forwards steering, torque and brake to the wrapper, which is registered with
// the Bullet world as an action and so advances inside the world's step. Before that step the
// joint wakes the chassis; after it, the wheels' turning speeds are taken from their change in
// rotation. Node poses follow separately, through the callback on the chassis node's update. A
// tire's index is also its Bullet wheel index, and the calls by node rely on this.
const Ogre::ColourValue RaycastVehicle::kTireDebugColour(0, 0, 1, 1);

// ---- the binding joint --------------------------------------------------------------------------

Vehicle::Vehicle(Body* chassis) : chassis_(chassis)
{
  World* world = chassis->getWorld();
  raycaster_ = new btDefaultVehicleRaycaster(world->getBulletWorld());
  vehicle_ = new RaycastVehicle(world, chassis, raycaster_);
  SetSupportJoint(chassis, nullptr, nullptr, 0);
}

Vehicle::~Vehicle() { release(); }

// The wrapper goes before the raycaster, because Bullet's vehicle keeps a pointer to it and stays
// in the world's action list until the wrapper's destructor removes it. The pointers are cleared
// so that a second call does nothing and the methods that test vehicle_ fall back to their
// defaults.
void Vehicle::releaseExtra()
{
  for (DebugLines* lines : tireLines_) delete lines;  // detaches each from its node
  tireLines_.clear();
  delete vehicle_;
  vehicle_ = nullptr;
  delete raycaster_;
  raycaster_ = nullptr;
}

void Vehicle::AddSingleSuspensionTire(Ogre::Node* node, float mass, float radius, float width, float friction,
                                      float suspensionLength, float springConst, float springDamper, bool steer,
                                      bool drive)
{
  if (vehicle_)
    vehicle_->addTire(node, mass, radius, width, friction, suspensionLength, springConst, springDamper, steer, drive);
}

int Vehicle::GetTiresCount() const { return vehicle_ ? vehicle_->getTireCount() : 0; }

// Signed speed along the chassis's own -Z: an unrotated chassis moving at (0, 0, -5) gives 5, and
// one rolling backward gives a negative value.
float Vehicle::getSpeed() const
{
  if (!vehicle_ || !chassis_ || !isLive()) return 0;
  const btTransform& t = chassis_->getBulletBody()->getWorldTransform();
  const btVector3 forward = t.getBasis() * btVector3(0, 0, -1);
  return chassis_->getBulletBody()->getLinearVelocity().dot(forward);
}

void Vehicle::setSteerAngle(Ogre::Radian angle)
{
  if (vehicle_) vehicle_->ApplySteering(angle.valueRadians());
}
// Ogre::Radian is only the carrier here: its raw number is used as the torque, with no angle
// conversion.
void Vehicle::setDrivingTorque(Ogre::Radian torque)
{
  if (vehicle_) vehicle_->ApplyTorque(torque.valueRadians());
}
void Vehicle::setBrake(float brake)
{
  if (vehicle_) vehicle_->ApplyBrake(brake);
}

// One tire in contact is enough for false; a vehicle without tires counts as on air.
bool Vehicle::getVehicleOnAir() const
{
  if (!vehicle_) return true;
  for (int i = 0; i < vehicle_->getTireCount(); i++)
    if (!vehicle_->getTireOnAir(i)) return false;
  return true;
}

// A node that is not one of the tires counts as on air.
bool Vehicle::getTireOnAir(Ogre::Node* node) const
{
  const int index = vehicle_ ? vehicle_->getTireIndexByNode(node) : -1;
  return index < 0 ? true : vehicle_->getTireOnAir(index);
}

float Vehicle::getTireAngularVelocity(Ogre::Node* node) const
{
  const int index = vehicle_ ? vehicle_->getTireIndexByNode(node) : -1;
  return index < 0 ? 0 : vehicle_->getTireAngularVelocity(index);
}

// A chassis left to sleep would stop its wheels: it stays awake unless
// frozen by hand.
void Vehicle::preStep(float)
{
  if (vehicle_ && chassis_ && !chassis_->getFreezeState()) chassis_->getBulletBody()->activate(true);
}

// World::step calls this after stepSimulation, when Bullet has already advanced the wheel
// rotations that afterStep compares.
void Vehicle::postStep(float timestep)
{
  if (vehicle_) vehicle_->afterStep(timestep);
}

// The outlines are in world coordinates, so they hang from the display's
// root node itself; a root made again after the display went off and on
// takes them back.
void Vehicle::showDebugData(Ogre::SceneNode* debugRootNode)
{
  if (!vehicle_ || !debugRootNode) return;
  std::vector<std::pair<Ogre::Vector3, Ogre::Vector3>> segments;
  for (int i = 0; i < vehicle_->getTireCount(); i++) {
    // Each tire gets one DebugLines object, made the first time it is drawn and refilled on later
    // calls.
    if (static_cast<int>(tireLines_.size()) <= i) tireLines_.push_back(new DebugLines(vehicle_->tireDebugName(i)));
    DebugLines* lines = tireLines_[i];
    if (lines->getParentSceneNode() != debugRootNode) {
      // An Ogre object can hang from only one node, so it must leave the old root before it is
      // attached to the new one.
      if (lines->isAttached()) lines->detachFromParent();
      debugRootNode->attachObject(lines);
    }
    segments.clear();
    vehicle_->appendTireOutline(i, segments);
    // Cleared before the empty test, so a tire without an outline shows nothing rather than its
    // previous lines.
    lines->clear();
    if (segments.empty()) continue;
    lines->beginLines(RaycastVehicle::kTireDebugColour);
    for (const auto& segment : segments) {
      lines->point(segment.first);
      lines->point(segment.second);
    }
    lines->setCastShadows(false);
    lines->end();
  }
}

// ---- the vehicle --------------------------------------------------------------------------------

RaycastVehicle::RaycastVehicle(World* world, Body* carBody, btVehicleRaycaster* raycaster)
    : world_(world), carBody_(carBody)
{
  btRaycastVehicle::btVehicleTuning tuning;
  vehicle_ = new btRaycastVehicle(tuning, carBody->getBulletBody(), raycaster);
  // Axis indices for right, up and forward: X, Y and Z.
  vehicle_->setCoordinateSystem(0, 1, 2);
  world_->getBulletWorld()->addAction(vehicle_);
  // The callback captures this, so the destructor has to clear it before the object goes.
  carBody_->setNodeUpdateJointNotify([this](Body* body) { setTireTransformCallback(body); });
}

RaycastVehicle::~RaycastVehicle()
{
  carBody_->setNodeUpdateJointNotify(nullptr);
  // Removed from the world before the delete, or the next step would run an action that no longer
  // exists.
  world_->getBulletWorld()->removeAction(vehicle_);
  delete vehicle_;
}

// Bullet's suspension stiffness and damping are per unit of chassis mass.
void RaycastVehicle::addTire(Ogre::Node* node, float mass, float radius, float width, float friction,
                             float suspensionLength, float springConst, float springDamper, bool steer, bool drive)
{
  // A null node or a tire beyond kMaxTires is ignored without notice to the caller.
  if (tires_.size() >= static_cast<size_t>(Vehicle::kMaxTires) || !node) return;
  // A massless chassis counts as mass 1 to keep the divisions below defined. A spring constant of
  // 20000 on a chassis of mass 1000 becomes a stiffness of 20.
  const float chassisMass = carBody_->getMass() > 0 ? carBody_->getMass() : 1;
  btRaycastVehicle::btVehicleTuning tuning;
  tuning.m_suspensionStiffness = springConst / chassisMass;
  tuning.m_suspensionCompression = springDamper / chassisMass;
  tuning.m_suspensionDamping = springDamper / chassisMass;
  tuning.m_frictionSlip = friction;
  // Bullet takes the travel in centimetres: a length of 0.3 becomes 30.
  tuning.m_maxSuspensionTravelCm = suspensionLength * 100;
  // Set far above Bullet's default limit, which would cap the suspension force of a heavy chassis.
  tuning.m_maxSuspensionForce = 1e9f;
  // The node's world position at this moment, in chassis space, becomes the top of the suspension.
  // The wheel hangs below it along -Y, so at rest its centre is suspensionLength lower.
  const btVector3 connection =
      carBody_->getBulletBody()->getWorldTransform().inverse() * bt(node->_getDerivedPosition());
  vehicle_->addWheel(connection, btVector3(0, -1, 0), btVector3(-1, 0, 0), suspensionLength, radius, tuning, steer);
  // The index is the tire count before the insertion, which matches the wheel just added to
  // Bullet. Tires, wheels and lastRotation_ must grow together.
  tires_.push_back(Tire{node, steer, drive, static_cast<int>(tires_.size()), mass, width});
  lastRotation_.push_back(0);
  Ogre::Quaternion q;
  Ogre::Vector3 p;
  CalculateTireMatrix(static_cast<unsigned>(tires_.size() - 1), q, p);
}

int RaycastVehicle::getTireIndexByNode(const Ogre::Node* node) const
{
  for (const Tire& tire : tires_)
    if (tire.node == node) return tire.index;
  return -1;
}

void RaycastVehicle::ApplySteering(float angle)
{
  for (const Tire& tire : tires_)
    if (tire.steer) vehicle_->setSteeringValue(angle, tire.index);
}

// Bullet wants a force at the rim, hence the division by the radius; the minus turns the drive
// toward the chassis's -Z. A torque of 100 on a radius of 0.5 gives -200 on each driven tire.
void RaycastVehicle::ApplyTorque(float torque)
{
  for (const Tire& tire : tires_)
    if (tire.drive) vehicle_->applyEngineForce(-torque / vehicle_->getWheelInfo(tire.index).m_wheelsRadius, tire.index);
}

void RaycastVehicle::ApplyBrake(float brake)
{
  for (const Tire& tire : tires_) vehicle_->setBrake(brake, tire.index);
}

bool RaycastVehicle::getTireOnAir(unsigned index) const
{
  if (index >= tires_.size()) return true;
  return !vehicle_->getWheelInfo(static_cast<int>(index)).m_raycastInfo.m_isInContact;
}

float RaycastVehicle::getTireAngularVelocity(unsigned index) const
{
  return index < tires_.size() ? tires_[index].angularVelocity : 0;
}

// Recomputes the wheel's world pose from the chassis's current transform. An index out of range
// returns false and leaves both outputs untouched.
bool RaycastVehicle::CalculateTireMatrix(unsigned index, Ogre::Quaternion& orient, Ogre::Vector3& pos) const
{
  if (index >= tires_.size()) return false;
  // Bullet's transform update forgets the wheel's contact: keep it.
  btWheelInfo::RaycastInfo& cast = vehicle_->getWheelInfo(static_cast<int>(index)).m_raycastInfo;
  // Without saving and restoring these, moving the nodes or drawing the outlines would make
  // getTireOnAir report a grounded tire as on air.
  const bool inContact = cast.m_isInContact;
  void* ground = cast.m_groundObject;
  vehicle_->updateWheelTransform(static_cast<int>(index), false);
  cast.m_isInContact = inContact;
  cast.m_groundObject = ground;
  const btTransform& t = vehicle_->getWheelTransformWS(static_cast<int>(index));
  orient = og(t.getRotation());
  pos = og(t.getOrigin());
  return true;
}

void RaycastVehicle::setTireTransformCallback(Body*)
{
  for (unsigned i = 0; i < tires_.size(); i++) {
    Ogre::Quaternion q;
    Ogre::Vector3 p;
    CalculateTireMatrix(i, q, p);
    Ogre::Node* node = tires_[i].node;
    Ogre::Node* parent = node->getParent();
    if (!parent) {
      node->setPosition(p);
      node->setOrientation(q);
      continue;
    }
    // The parent's derived pose may be stale at this point, so it is brought up to date before the
    // world pose is converted with it.
    parent->_update(true, true);
    const Ogre::Vector3 s = parent->_getDerivedScale();
    // A zero scale cannot be divided out; the node keeps its last pose.
    if (s.x == 0 || s.y == 0 || s.z == 0) continue;
    const Ogre::Quaternion inv = parent->_getDerivedOrientation().Inverse();
    // Undoes the parent's position, rotation and scale in that order. With an unrotated parent at
    // (10, 0, 0) of scale 2, a wheel at (14, 0, 0) gets the local position (2, 0, 0).
    node->setPosition((inv * (p - parent->_getDerivedPosition())) / s);
    node->setOrientation(inv * q);
  }
}

// The rotation of each wheel over the step; Bullet turns them forward
// along +Z.
void RaycastVehicle::afterStep(float timestep)
{
  for (unsigned i = 0; i < tires_.size(); i++) {
    const float rotation = vehicle_->getWheelInfo(static_cast<int>(i)).m_rotation;
    // Bullet's rotation accumulates, so the difference is this step's turn: from 1.0 to 1.1 in
    // 0.01 s gives about -10.
    tires_[i].angularVelocity = timestep > 0 ? -(rotation - lastRotation_[i]) / timestep : 0;
    lastRotation_[i] = rotation;
  }
}

// Appends to lines without clearing it, so the caller empties it between tires. Fewer than three
// segments cannot enclose an area and add nothing.
void RaycastVehicle::appendTireOutline(unsigned index, std::vector<std::pair<Ogre::Vector3, Ogre::Vector3>>& lines,
                                       int segments) const
{
  Ogre::Quaternion q;
  Ogre::Vector3 centre;
  if (!CalculateTireMatrix(index, q, centre) || segments < 3) return;
  const btWheelInfo& wheel = vehicle_->getWheelInfo(static_cast<int>(index));
  const float r = wheel.m_wheelsRadius;
  const Ogre::Vector3 axle = q * Ogre::Vector3::UNIT_X, up = q * Ogre::Vector3::UNIT_Y,
                      front = q * Ogre::Vector3::UNIT_Z;
  auto rim = [&](int k) {
    const float t = Ogre::Math::TWO_PI * static_cast<float>(k) / static_cast<float>(segments);
    return centre + (up * std::cos(t) + front * std::sin(t)) * r;
  };
  // The last edge ends at k equal to segments, a full turn, which closes the circle.
  for (int k = 0; k < segments; k++) lines.emplace_back(rim(k), rim(k + 1));
  const Ogre::Vector3 half = axle * (tires_[index].width / 2);
  lines.emplace_back(centre - half, centre + half);
}

std::string RaycastVehicle::tireDebugName(unsigned index) const
{
  std::ostringstream name;
  // The name carries the address of the wheel's record rather than the index, since two vehicles
  // would both have a tire 0.
  name << "__OgreNewt__Debugger__Lines__";
  if (index < tires_.size()) name << static_cast<const void*>(&vehicle_->getWheelInfo(static_cast<int>(index)));
  name << "__";
  return name.str();
}

}  // namespace OgreNewt
