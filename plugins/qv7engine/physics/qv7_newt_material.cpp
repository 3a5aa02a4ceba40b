// Material groups on Bullet: the settings of each pair of groups, the
// world's near callback that applies them to every touching point and hands
// the contacts to the groups' callback before the solver, and the walk of
// a body's contact joints.
#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "plugins/qv7engine/physics/qv7_newt.h"

namespace OgreNewt {

namespace {
Ogre::Vector3 og(const btVector3& v) { return Ogre::Vector3(v.x(), v.y(), v.z()); }
Body* bodyOf(const btCollisionObject* object) { return static_cast<Body*>(object->getUserPointer()); }

// Softness 0 is rigid; Bullet's contact CFM grows with it, kept small so
// that the default softness barely yields.
constexpr float kCfmPerSoftness = 1e-5f;
// Below this tangential speed a point holds with the static friction.
constexpr float kStaticSpeed = 0.01f;

// Only a btRigidBody carries velocity; for other collision objects upcast gives null and the point
// counts as standing still. The offset from the centre of mass lets spin contribute to the result.
btVector3 pointVelocity(const btCollisionObject* object, const btVector3& point)
{
  const btRigidBody* body = btRigidBody::upcast(object);
  return body ? body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

// The closing speed of A toward B along B's normal (positive: approaching).
float closingSpeed(const btPersistentManifold* manifold, const btManifoldPoint& point)
{
  // Bullet's normal on B points from B to A, hence the sign change on return: with normal (0,1,0),
  // A falling at (0,-3,0) onto a resting B gives a dot product of -3 and a closing speed of 3.
  const btVector3 relative = pointVelocity(manifold->getBody0(), point.getPositionWorldOnA()) -
                             pointVelocity(manifold->getBody1(), point.getPositionWorldOnB());
  return -relative.dot(point.m_normalWorldOnB);
}

// The point's velocity as the previous solve left the body: a body held
// by friction is still there, whatever this step's forces added.
btVector3 solvedVelocity(const btCollisionObject* object, const btVector3& point)
{
  const Body* body = bodyOf(object);
  const btRigidBody* rigid = btRigidBody::upcast(object);
  if (!body || !rigid) return btVector3(0, 0, 0);
  const Ogre::Vector3 v = body->getSolvedVelocity(), w = body->getSolvedOmega();
  return btVector3(v.x, v.y, v.z) + btVector3(w.x, w.y, w.z).cross(point - rigid->getCenterOfMassPosition());
}

void applySettings(btPersistentManifold* manifold, const MaterialSettings& settings)
{
  for (int i = 0; i < manifold->getNumContacts(); i++) {
    btManifoldPoint& point = manifold->getContactPoint(i);
    const btVector3 relative = solvedVelocity(manifold->getBody0(), point.getPositionWorldOnA()) -
                               solvedVelocity(manifold->getBody1(), point.getPositionWorldOnB());
    // Removing the part along the normal leaves pure sliding: relative (3,-2,0) with normal
    // (0,1,0) gives (3,0,0), whose length 3 is over kStaticSpeed, so the kinetic friction applies.
    const btVector3 tangential = relative - point.m_normalWorldOnB * relative.dot(point.m_normalWorldOnB);
    // From here the pair's settings replace the values Bullet combined from the two bodies.
    point.m_combinedRestitution = settings.elasticity;
    point.m_combinedFriction = tangential.length() < kStaticSpeed ? settings.staticFriction : settings.kineticFriction;
    point.m_contactCFM = settings.softness * kCfmPerSoftness;
    // The solver reads m_contactCFM only when this flag is set and otherwise uses its global
    // value. The flag is or-ed in so that the point's other flags survive.
    point.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_CFM;
  }
}

// The body must be non-null and have a material group, since both are dereferenced; callers test
// the body first.
int groupOf(const Body* body) { return body->getMaterialGroupID()->getID(); }
}  // namespace

MaterialID::MaterialID(World* world) : world_(world), id_(world->createGroupID()) {}

void MaterialPair::setContactCallback(ContactCallback* callback)
{
  callback_ = callback;
  world_->waitForUpdateToFinish();
  // The pair registers itself rather than the callback, so the near callback reaches the callback
  // through the pair. A null callback erases the entry. The world keeps a bare pointer, so the
  // entry must be gone before the pair is destroyed.
  world_->setMaterialCollisionCallback(first_->getID(), second_->getID(), callback ? this : nullptr);
}

// Gives one key for both orders of the groups by putting the smaller id in the upper 32 bits:
// (5,2) and (2,5) both give 0x0000000200000005. The widening must come before the shift, because
// shifting a 32-bit value by 32 is undefined.
unsigned long long World::groupKey(int group0, int group1)
{
  const auto lo = static_cast<unsigned int>(std::min(group0, group1));
  const auto hi = static_cast<unsigned int>(std::max(group0, group1));
  return (static_cast<unsigned long long>(lo) << 32) | hi;
}

// A pair without an entry gets the shared defaults, and the lookup inserts nothing, so settings_
// holds just the pairs that materialSettings has touched.
const MaterialSettings& World::getMaterialSettings(int group0, int group1) const
{
  static const MaterialSettings defaults;
  const auto it = settings_.find(groupKey(group0, group1));
  return it == settings_.end() ? defaults : it->second;
}

// Meant for writing: the first access to a pair creates its entry with default values, which from
// then on is found instead of the shared defaults.
MaterialSettings& World::materialSettings(int group0, int group1) { return settings_[groupKey(group0, group1)]; }

void World::setMaterialCollisionCallback(int group0, int group1, MaterialPair* pair)
{
  if (pair)
    callbacks_[groupKey(group0, group1)] = pair;
  else
    callbacks_.erase(groupKey(group0, group1));
}

MaterialPair* World::getMaterialUserData(int group0, int group1) const
{
  const auto it = callbacks_.find(groupKey(group0, group1));
  return it == callbacks_.end() ? nullptr : it->second;
}

// Collidable 0 or a callback refusing the overlap skips the narrowphase and
// empties the pair's manifolds, so nothing of the pair reaches the solver.
void World::nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
  auto* objectA = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  auto* objectB = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  Body* a = bodyOf(objectA);
  Body* b = bodyOf(objectB);
  // Objects without a Body, and pairs Bullet itself filters out, take Bullet's default path, so
  // the groups' callback is not asked about them.
  if (!a || !b || !dispatcher.needsCollision(objectA, objectB)) {
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    return;
  }
  World* world = a->getWorld();
  const int groupA = groupOf(a), groupB = groupOf(b);
  const MaterialSettings& settings = world->getMaterialSettings(groupA, groupB);
  MaterialPair* materialPair = world->getMaterialUserData(groupA, groupB);
  ContactCallback* callback = materialPair ? materialPair->getContactCallback() : nullptr;
  btManifoldArray manifolds;
  // The order matters: a pair that is not collidable is refused without calling onAABBOverlap.
  if (!settings.collidable || (callback && callback->onAABBOverlap(a, b, 0) == 0)) {
    // The algorithm is created by the default near callback, so a pair refused since its first
    // overlap has none. If it collided earlier, its old points are still in the manifolds and
    // would be solved unless cleared.
    if (pair.m_algorithm) pair.m_algorithm->getAllContactManifolds(manifolds);
    for (int i = 0; i < manifolds.size(); i++) manifolds[i]->clearManifold();
    return;
  }
  // The narrowphase has to run first, since it refreshes the points that get the settings. The
  // callback comes last, so it sees the settings in place and its own changes are not overwritten.
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  if (!pair.m_algorithm) return;
  pair.m_algorithm->getAllContactManifolds(manifolds);
  std::vector<btPersistentManifold*> all;
  for (int i = 0; i < manifolds.size(); i++) {
    applySettings(manifolds[i], settings);
    all.push_back(manifolds[i]);
  }
  // The ContactJoint constructor reads the first manifold, so an empty list must not get that far.
  if (!callback || all.empty()) return;
  // The joint is local and a Contact keeps a pointer to it, so contacts taken from it must not be
  // kept after contactsProcess returns.
  ContactJoint joint(world, all, info.m_timeStep);
  if (joint.isActive()) callback->contactsProcess(joint, info.m_timeStep, 0);
}

// Builds one joint per manifold that involves the body, so two bodies sharing several manifolds
// yield several joints. Joints are not filtered by touching points; ask isActive for that. They
// refer to manifolds held by the dispatcher, so use them before the next step.
std::vector<ContactJoint> World::getContactJoints(const Body* body)
{
  std::vector<ContactJoint> joints;
  if (!body->getBulletBody()) return joints;
  for (int i = 0; i < dispatcher_->getNumManifolds(); i++) {
    btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
    if (manifold->getBody0() == body->getBulletBody() || manifold->getBody1() == body->getBulletBody())
      joints.emplace_back(this, std::vector<btPersistentManifold*>{manifold}, timestep_);
  }
  return joints;
}

// Lists a pair once for each of its manifolds with a touching point, so a pair may occur more than
// once. The order within a pair is the manifold's.
std::vector<std::pair<Body*, Body*>> World::getTouchingPairs()
{
  std::vector<std::pair<Body*, Body*>> pairs;
  for (int i = 0; i < dispatcher_->getNumManifolds(); i++) {
    btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
    Body* a = bodyOf(manifold->getBody0());
    Body* b = bodyOf(manifold->getBody1());
    if (!a || !b || manifold->getNumContacts() == 0) continue;
    // Manifolds also keep points that are still apart. Distance is negative in penetration, so
    // with thickness 0.01 a point at -0.02 touches and one at 0.02 does not.
    const float thickness = getMaterialSettings(groupOf(a), groupOf(b)).thickness;
    for (int p = 0; p < manifold->getNumContacts(); p++)
      if (manifold->getContactPoint(p).getDistance() <= thickness) {
        pairs.emplace_back(a, b);
        break;
      }
  }
  return pairs;
}

// ---- contact joints
// ----------------------------------------------------------------------

ContactJoint::ContactJoint(World* world, std::vector<btPersistentManifold*> manifolds, float timestep)
    : world_(world), manifolds_(std::move(manifolds)), timestep_(timestep)
{
  // The list must not be empty, and its manifolds must belong to the same two bodies, because
  // bodies and thickness are read from the first one alone.
  const Body* a = bodyOf(manifolds_.front()->getBody0());
  const Body* b = bodyOf(manifolds_.front()->getBody1());
  if (a && b) thickness_ = world_->getMaterialSettings(groupOf(a), groupOf(b)).thickness;
}

Body* ContactJoint::getBody0() const { return bodyOf(manifolds_.front()->getBody0()); }
Body* ContactJoint::getBody1() const { return bodyOf(manifolds_.front()->getBody1()); }

MaterialPair* ContactJoint::getMaterialPair() const
{
  const Body* a = getBody0();
  const Body* b = getBody1();
  return a && b ? world_->getMaterialUserData(groupOf(a), groupOf(b)) : nullptr;
}

// The manifold index is checked by at(), which throws when it is out of range; the point index
// must be below the manifold's contact count.
bool ContactJoint::touches(int manifold, int point) const
{
  return manifolds_.at(manifold)->getContactPoint(point).getDistance() <= thickness_;
}

bool ContactJoint::isActive() const { return !getFirstContact().isNull(); }

// Together with getNext this walks the touching points across the manifolds, skipping those beyond
// the thickness. A null Contact ends the walk, and isActive relies on that for a joint with
// nothing touching.
Contact ContactJoint::getFirstContact() const
{
  for (int m = 0; m < manifoldCount(); m++)
    for (int p = 0; p < manifolds_[m]->getNumContacts(); p++)
      if (touches(m, p)) return Contact(this, m, p);
  return Contact();
}

// ---- contacts
// ----------------------------------------------------------------------------

Contact::Contact(const ContactJoint* joint, int manifold, int point)
    : joint_(joint), handle_(&joint->manifold(manifold)->getContactPoint(point)), manifold_(manifold), point_(point)
{
}

Contact Contact::getNext() const
{
  if (!joint_) return Contact();
  // Resumes after the current point and starts at 0 in each later manifold: from point 2 of a
  // four-point manifold 0 it tries (0,3), then (1,0).
  for (int m = manifold_; m < joint_->manifoldCount(); m++)
    for (int p = m == manifold_ ? point_ + 1 : 0; p < joint_->manifold(m)->getNumContacts(); p++)
      if (joint_->touches(m, p)) return Contact(joint_, m, p);
  return Contact();
}

void Contact::getPositionAndNormal(Ogre::Vector3& position, Ogre::Vector3& normal) const
{
  // A null contact leaves both outputs as the caller set them.
  if (!joint_) return;
  const btManifoldPoint& point = joint_->manifold(manifold_)->getContactPoint(point_);
  position = og(point.getPositionWorldOnB());
  normal = og(point.m_normalWorldOnB);
}

float Contact::getNormalSpeed() const
{
  if (!joint_) return 0;
  const btPersistentManifold* manifold = joint_->manifold(manifold_);
  return closingSpeed(manifold, manifold->getContactPoint(point_));
}

Ogre::Vector3 Contact::getForce() const
{
  // The comparison also turns away a NaN timestep, not just zero or negative ones.
  if (!joint_ || !(joint_->getTimestep() > 0)) return Ogre::Vector3::ZERO;
  const btManifoldPoint& point = joint_->manifold(manifold_)->getContactPoint(point_);
  // Impulse over time gives force: 2 over a step of 0.02 gives 100. The solver fills in these
  // impulses, so inside contactsProcess, which runs before it, they stem from an earlier solve.
  const btVector3 impulse = point.m_normalWorldOnB * point.m_appliedImpulse +
                            point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                            point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2;
  return og(impulse) / joint_->getTimestep();
}

void Contact::remove()
{
  // Bullet moves the manifold's last point into the freed slot: removing 1 of points 0 to 3 puts
  // the former 3 at index 1. This Contact then becomes null, so getNext on it ends the walk.
  if (joint_) joint_->manifold(manifold_)->removeContactPoint(point_);
  joint_ = nullptr;
  handle_ = nullptr;
  manifold_ = point_ = 0;
}

}  // namespace OgreNewt
