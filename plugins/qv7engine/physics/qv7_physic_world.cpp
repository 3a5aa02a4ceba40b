// A scene's physics world: settings, the frame step and the reset.
#include "plugins/qv7engine/physics/qv7_physic_world.h"

#include <cmath>
#include <exception>

#include "kernel/event.h"

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_contraint.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"

namespace QV7 {

// Steps one scene's physics and hands its contact reports to the script layer. While
// world_->update runs, records gather in the contact queues; UpdatePhysic then moves them out
// under contactLock_ and delivers starts, contacts and ends once the lock is released.
// ResetPhysicWorld empties those queues, leaves resetPending_ for UpdatePhysic to act on, and
// resets the bodies last. Joints are owned through joints_, and loops over it walk a copy. The
// debugger view follows two flags: debugEnabled_ is the wish, debuggerShown_ the present state.
int SPhysicWorld::sImpulseHitEvent = -1;
void (*SPhysicWorld::sContraintGone)(const SPhysicContraint*) = nullptr;

SPhysicWorld::SPhysicWorld(SScene* scene) : scene_(scene) { initNewtonWorld(); }

void SPhysicWorld::initNewtonWorld()
{
  debugEnabled_ = enabled_ = debuggerShown_ = false;
  gravity_ = Ogre::Vector3(0, -9.81f, 0);
  solverModel_ = 0;
  resetPending_ = false;
  world_ = new OgreNewt::World(100.0f, 5, "main");
  world_->setThreadCount(2);
  // Must follow the creation of world_: with a null world_ the rate would only be stored in fps_.
  SetPhysicFPS(120);
  debugger_ = world_->getDebugger();
}

// Pairs and materials still here had no script object left to delete
// them (or none at all): they go with the world rather than leak.
SPhysicWorld::~SPhysicWorld()
{
  // The debugger was obtained from the world, so its view is closed while world_ still exists; the
  // world itself is deleted last.
  if (debuggerShown_) takeDebuggerDown();
  debugger_ = nullptr;
  ClearContactOverlapStart();
  ClearContactActivated();
  ClearBodyPairs();
  ClearPhysicContraint();
  ClearPhysicMaterials();
  delete world_;
}

void SPhysicWorld::AddPhysicContraint(SPhysicContraint* joint)
{
  if (joint) joints_.insert(joint);
}

void SPhysicWorld::RemovePhysicContraint(SPhysicContraint* joint)
{
  joints_.erase(joint);
  delete joint;
}

void SPhysicWorld::ClearPhysicContraint()
{
  // The set is emptied before the first callback or delete, so code run by either finds no dying
  // joint in joints_. The callback comes before the delete, while the pointer is still valid.
  const std::set<SPhysicContraint*> joints = std::move(joints_);
  joints_.clear();
  for (SPhysicContraint* joint : joints) {
    if (sContraintGone) sContraintGone(joint);
    delete joint;
  }
}

void SPhysicWorld::RemoveBodyContraint(SBody* body)
{
  // A copy, so a setter that changes joints_ cannot invalidate the loop's iterator.
  const std::set<SPhysicContraint*> joints = joints_;
  for (SPhysicContraint* joint : joints) {
    if (joint->GetParentBody() == body)
      joint->SetParentBody(nullptr);
    else if (joint->GetSonBody() == body)
      joint->SetSonBody(nullptr);
  }
}

void SPhysicWorld::UpdateBodyContraint(SBody* body)
{
  const std::set<SPhysicContraint*> joints = joints_;
  for (SPhysicContraint* joint : joints)
    if (joint->GetParentBody() == body || joint->GetSonBody() == body) joint->UpdateJoint();
}

// Callers check debuggerShown_ first; clearing it here keeps every init matched by one deInit.
void SPhysicWorld::takeDebuggerDown()
{
  debugger_->hideDebugInformation();
  debugger_->stopRaycastRecording();
  debugger_->deInit();
  debuggerShown_ = false;
}

// Disabling hides the view but leaves debugEnabled_ set, so enabling again brings the view back
// through SetPhysicDebugEnable.
void SPhysicWorld::SetPhysicWorldEnable(const bool& on)
{
  enabled_ = on;
  if (!world_ || !debugger_) return;
  if (on && debugEnabled_) SetPhysicDebugEnable(true);
  if (!on && debugEnabled_ && debuggerShown_) takeDebuggerDown();
}

void SPhysicWorld::SetPhysicDebugEnable(const bool& on)
{
  if (!debugger_) return;
  if (debuggerShown_) takeDebuggerDown();
  debugEnabled_ = on;
  if (on) {
    debugger_->init(scene_->GetOgreScenePointer());
    debugger_->startRaycastRecording(false);
    debuggerShown_ = true;
  }
}

void SPhysicWorld::SetPhysicFPS(const int& rate)
{
  // Rates below 120 are raised: 60 becomes 120, while 240 stays.
  fps_ = rate < 120 ? 120 : rate;
  if (world_) world_->setUpdateFPS(static_cast<float>(fps_), 6);
}

void SPhysicWorld::SetPhysicSolverModel(const int& model)
{
  if (world_) world_->setSolverModel(model);
  solverModel_ = model;
}

void SPhysicWorld::SetPhysicBodiesInitialState()
{
  for (const auto& [name, node] : scene_->GetNodes())
    if (node->GetBody()) node->StoreInitialPRS();
}

void SPhysicWorld::UpdatePhysic(const float& dt)
{
  lastSteps_ = 0;
  if (!world_) return;
  // Handled before the enabled test, so a reset requested on a disabled world still clears the
  // cache at the next call.
  if (resetPending_) {
    world_->invalidateCache();
    resetPending_ = false;
  }
  if (!enabled_) return;
  try {
    // If this throws, lastSteps_ stays 0 and records queued so far wait for the next successful
    // frame.
    lastSteps_ = world_->update(dt);
  } catch (const std::exception&) {
    // The frame is lost; the next one steps again.
    return;
  }
  if (debugEnabled_ && debugger_) debugger_->showDebugInformation();
  std::vector<std::unique_ptr<MCOLL>> starts, contacts, ends;
  {
    // Records are only moved out here. Handlers run after the lock is released, because one that
    // asked for the contact lock again would deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(contactLock_);
    for (auto& [key, record] : overlapStarts_) starts.push_back(std::move(record));
    overlapStarts_.clear();
    for (auto& [key, record] : contacts_) contacts.push_back(std::move(record));
    contacts_.clear();
    ends = collectOverlapEnds();
  }
  // If the world was disabled during the step, the records already taken from the queues are
  // dropped.
  if (!enabled_) return;
  deliver(starts, REPORT_STARTED);
  deliver(contacts, REPORT_CONTACT);
  deliver(ends, REPORT_ENDED);
}

void SPhysicWorld::ResetPhysicWorld()
{
  if (enabled_) {
    SetPhysicWorldEnable(false);
    // No step may still be running when the pairs and queues are emptied below.
    world_->waitForUpdateToFinish();
    ClearBodyPairs();
    ClearContactOverlapStart();
    ClearContactActivated();
    resetPending_ = true;
    SetPhysicWorldEnable(true);
    // Consumes resetPending_ at once; in the disabled branch it stays set until the next
    // UpdatePhysic.
    UpdatePhysic(0);
  } else {
    ClearBodyPairs();
    ClearContactOverlapStart();
    ClearContactActivated();
    resetPending_ = true;
  }
  // A body's reset may reach other nodes: walk a copy.
  const SScene::NodeMap nodes = scene_->GetNodes();
  for (const auto& [name, node] : nodes)
    if (SBody* body = node->GetBody()) body->Reset();
}

// A radius of 0 or less reaches nothing: r squared would divide 0 by 0 for
// a touching body.
void SPhysicWorld::ApplyImpulsePoint(Ogre::Vector3 p, float r, float s)
{
  // Written as a negation so that a NaN radius is turned away too.
  if (!world_ || !(r > 0)) return;
  const float r2 = r * r;
  const Ogre::AxisAlignedBox box(p - Ogre::Vector3(r), p + Ogre::Vector3(r));
  world_->forEachBodyInAABB(box, [&](OgreNewt::Body* body) {
    SNode* const* node = std::any_cast<SNode*>(&body->getUserData());
    float m;
    Ogre::Vector3 inertia;
    body->getMassMatrix(m, inertia);
    // Keeps the divisor below away from 0 and limits the push on light bodies: a mass of 0.1
    // counts as 0.9.
    m = std::max(m, 0.9f);
    Ogre::Vector3 c, n;
    if (body->pointDistance(p, c, n) == 0) return true;
    const float d2 = p.squaredDistance(c);
    // The box query also finds bodies near its corners; this test narrows it to the sphere.
    if (d2 > r2) return true;
    // The normal points from the body to p, so the negative factor pushes away. With r 10, s 5, m
    // 1 and a distance of 5: (25 / 100 - 1) * 5 / 1 = -3.75.
    body->addImpulse(n * ((d2 / r2 - 1) * s / m), c);
    if (node && *node && (*node)->GetBody() && sImpulseHitEvent != -1)
      OBJpostEvent(sImpulseHitEvent, static_cast<int64_t>(reinterpret_cast<intptr_t>((*node)->GetBody())), 0);
    return true;
  });
}

namespace {
SBody* bodyOfHit(OgreNewt::Body* body)
{
  if (!body) return nullptr;
  // The pointer form of any_cast gives null instead of throwing when the user data holds another
  // type.
  SNode* const* node = std::any_cast<SNode*>(&body->getUserData());
  return node && *node ? (*node)->GetBody() : nullptr;
}
}  // namespace

SBody* SPhysicWorld::PhysicsRayCast(const Ogre::Vector3& start, const Ogre::Vector3& direction, const float& length,
                                    float& distance, Ogre::Vector3& normal)
{
  if (!world_) return nullptr;
  const Ogre::Vector3 dir = direction.length() > 0 ? direction.normalisedCopy() : direction;
  const OgreNewt::BasicRaycast cast(world_, start, start + dir * length, true);
  const OgreNewt::BasicRaycast::BasicRaycastInfo hit = cast.getFirstHit();
  if (!hit.mBody) return nullptr;
  // The hit distance is a fraction of the ray: 0.2 on a length of 50 gives 10.
  distance = length * hit.mDistance;
  normal = hit.mNormal;
  return bodyOfHit(hit.mBody);
}

std::vector<MRAYINFO> SPhysicWorld::PhysicsRayCast(const Ogre::Vector3& start, const Ogre::Vector3& direction,
                                                   const float& length)
{
  std::vector<MRAYINFO> hits;
  if (!world_) return hits;
  const Ogre::Vector3 dir = direction.length() > 0 ? direction.normalisedCopy() : direction;
  const OgreNewt::BasicRaycast cast(world_, start, start + dir * length, true);
  for (int i = 0; i < cast.getHitCount(); i++) {
    const OgreNewt::BasicRaycast::BasicRaycastInfo hit = cast.getInfoAt(i);
    // A hit on a body without a scene node is still listed, with a null body.
    if (hit.mBody) hits.push_back({bodyOfHit(hit.mBody), length * hit.mDistance, hit.mNormal});
  }
  return hits;
}

}  // namespace QV7
