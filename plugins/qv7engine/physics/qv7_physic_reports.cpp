// A scene's physics materials and pairs, the pairs of touching bodies, the
// report queues the pairs fill while the world steps, overlap-end
// detection and the delivery of every report to the script layer.
#include <algorithm>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace QV7 {

// Keeps a scene's materials and material pairs and turns the touching of bodies into start,
// contact and end reports. StartBodyPair remembers two bodies and queues their start,
// SetContactActivated holds their latest contact values, and collectOverlapEnds drops remembered
// pairs that no longer touch and makes their end records. deliver then hands records to the
// handler of their kind, one slot each, skipped while null. contactLock_ guards the material maps,
// the body pairs and the queues. It is not recursive, so code that holds it must not call the
// methods that lock it, and script callbacks have to run without it.
SPhysicWorld::ReportHandler SPhysicWorld::sReportHandlers[SPhysicWorld::REPORTS] = {nullptr, nullptr, nullptr};

namespace {
int groupOf(const SBody* body) { return body->getOgreNewtBodyPointer()->getMaterialGroupID()->getID(); }
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
// The hash depends on the order of the two pointers, so users of the set must put the smaller one
// first both when inserting and when looking up.
struct TouchHash {
  size_t operator()(const std::pair<const OgreNewt::Body*, const OgreNewt::Body*>& b) const
  {
    return std::hash<const void*>()(b.first) * 31 + std::hash<const void*>()(b.second);
  }
};
}  // namespace

// ---- materials and pairs
// -----------------------------------------------------------------

SMaterialID* SPhysicWorld::CreatePhysicMaterialID(const std::string& name)
{
  auto* material = new SMaterialID(scene_, name);
  std::lock_guard<std::mutex> lock(contactLock_);
  materials_.emplace(name, material);
  return material;
}

SMaterialPair* SPhysicWorld::CreatePhysicMaterialPair(SMaterialID* a, SMaterialID* b)
{
  auto* pair = new SMaterialPair(scene_, a, b);
  std::lock_guard<std::mutex> lock(contactLock_);
  pairs_.insert(pair);
  return pair;
}

void SPhysicWorld::DeletePhysicMaterialPair(SMaterialPair* pair)
{
  if (!pair) return;
  {
    std::lock_guard<std::mutex> lock(contactLock_);
    // The erase doubles as an ownership test: a pointer that is not in the set, such as one
    // already removed, is left alone. The delete itself waits until the lock is released.
    if (!pairs_.erase(pair)) return;
  }
  delete pair;
}

// Resets both sides that remember a material: the binding body's group and the scene body's own
// material pointer. It must run while the material still exists, since it reads its ID.
void SPhysicWorld::moveBodiesToDefault(SMaterialID* material)
{
  for (OgreNewt::Body* body = world_->getFirstBody(); body; body = body->getNext()) {
    if (body->getMaterialGroupID()->getID() != material->getID()) continue;
    body->setMaterialGroupID(world_->getDefaultMaterialID());
    // The pointer form of any_cast gives null when the user data holds something other than a
    // node, so such bodies only have their group changed.
    SNode* const* node = std::any_cast<SNode*>(&body->getUserData());
    if (node && *node && (*node)->GetBody() && (*node)->GetBody()->GetMaterial() == material)
      (*node)->GetBody()->SetMaterialID(nullptr);
  }
}

// The pairs of the material go through their objects; those without one
// (a failed binding) are deleted here, so none is left pointing at the
// deleted material.
// Through its script object when it has one (whose destroy callback
// deletes it), so that no object is left holding a deleted engine object.
bool SPhysicWorld::deleteThroughObject(int type, const void* object)
{
  Mmachine* m = QV7plugin.machine;
  // False means that nothing was deleted, because there is no machine, no binding or no script
  // object for this handle; the engine object is then still the caller's to delete.
  if (!m || !QV7ww.bound() || QV7ww.OBJfindTH(m, QV7plugin.types[type], handleOf(object)) < 0) return false;
  QV7ww.OBJdelTH(m, QV7plugin.types[type], handleOf(object));
  return true;
}

// The order matters: pairs go first because they point at the material, then bodies are moved off
// it, then it leaves the map, and only then is it deleted.
void SPhysicWorld::DeletePhysicMaterialID(SMaterialID* material)
{
  if (!material) return;
  // GetMaterials returns a copy, so a destroy callback may change the map or the pair set and take
  // the lock during the walk. The result is ignored here: pairs without a script object are left
  // to the next loop.
  for (const auto& [name, other] : GetMaterials())
    if (SMaterialPair* pair = getMaterialPairByWorld(this, material->getID(), other->getID()))
      deleteThroughObject(QV7T_PHYSICMATERIALPAIR, pair);
  // A second pair of the same two materials is not found by their groups.
  for (SMaterialPair* pair : GetMaterialPairs())
    if ((pair->GetFirstMaterial() == material || pair->GetSecondMaterial() == material) &&
        !deleteThroughObject(QV7T_PHYSICMATERIALPAIR, pair))
      DeletePhysicMaterialPair(pair);
  moveBodiesToDefault(material);
  {
    std::lock_guard<std::mutex> lock(contactLock_);
    materials_.erase(material->GetName());
  }
  delete material;
}

// Pairs go before the materials they refer to. Materials with a script object are deleted through
// it, and those still in the map afterwards are deleted by the last loop.
void SPhysicWorld::ClearPhysicMaterials()
{
  for (SMaterialPair* pair : GetMaterialPairs())
    if (!deleteThroughObject(QV7T_PHYSICMATERIALPAIR, pair)) DeletePhysicMaterialPair(pair);
  for (const auto& [name, material] : GetMaterials()) deleteThroughObject(QV7T_PHYSICMATERIAL, material);
  std::unordered_map<std::string, SMaterialID*> materials;
  {
    std::lock_guard<std::mutex> lock(contactLock_);
    // Swapping empties the shared map in one step under the lock, so bodies can be moved and
    // materials deleted after it is released.
    materials.swap(materials_);
  }
  for (const auto& [name, material] : materials) {
    moveBodiesToDefault(material);
    delete material;
  }
}

// Returns a copy sorted by name, while the stored map has no fixed order. The pointers are shared,
// not owned, and may go stale once a material is deleted.
std::map<std::string, SMaterialID*> SPhysicWorld::GetMaterials() const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  return std::map<std::string, SMaterialID*>(materials_.begin(), materials_.end());
}

std::vector<SMaterialPair*> SPhysicWorld::GetMaterialPairs() const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  return std::vector<SMaterialPair*>(pairs_.begin(), pairs_.end());
}

SMaterialID* SPhysicWorld::GetMaterial(const std::string& name) const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  const auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : it->second;
}

// Compares the address only and never reads through the pointer, so it can be asked about a pair
// that may already have been deleted.
bool SPhysicWorld::HasMaterialPair(SMaterialPair* pair) const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  return pairs_.count(pair) > 0;
}

// ---- body pairs and queues
// ---------------------------------------------------------------

std::string SPhysicWorld::pairKey(const SBody* a, const SBody* b)
{
  // The key depends on the order: "crate|floor" and "floor|crate" are different entries for the
  // same two nodes.
  return a->GetParentNode()->GetName() + "|" + b->GetParentNode()->GetName();
}

bool SPhysicWorld::pairKnown(const SBody* a, const SBody* b) const { return knownPairs_.count(bodiesOf(a, b)) > 0; }

// Expects the caller to hold the lock. An existing key keeps its old entry, and knownPairs_ is
// then left alone too, so that the two containers stay in step.
void SPhysicWorld::insertBodyPair(const std::string& key, SBody* first, SBody* second)
{
  if (bodyPairs_.emplace(key, BodyPair{first, second}).second) knownPairs_.insert(bodiesOf(first, second));
}

void SPhysicWorld::forgetBodyPair(const BodyPair& pair)
{
  // Erasing by iterator takes out at most one entry, to match the single insertion made for each
  // stored pair.
  const auto it = knownPairs_.find(bodiesOf(pair.first, pair.second));
  if (it != knownPairs_.end()) knownPairs_.erase(it);
}

int SPhysicWorld::GetBodyPairSize() const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  return static_cast<int>(bodyPairs_.size());
}

bool SPhysicWorld::GetBodyPairExist(SBody* a, SBody* b) const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  return pairKnown(a, b);
}

void SPhysicWorld::AddBodyPair(const std::string& key, SBody* first, SBody* second)
{
  std::lock_guard<std::mutex> lock(contactLock_);
  insertBodyPair(key, first, second);
}

// Drops the pairs that have the body on either side, without making an end report for them. It
// does nothing once the world is gone.
void SPhysicWorld::RemoveBodyPair(SBody* body)
{
  if (!world_) return;
  std::lock_guard<std::mutex> lock(contactLock_);
  for (auto it = bodyPairs_.begin(); it != bodyPairs_.end();) {
    if (it->second.first != body && it->second.second != body) {
      ++it;
      continue;
    }
    forgetBodyPair(it->second);
    it = bodyPairs_.erase(it);
  }
}

void SPhysicWorld::ClearBodyPairs()
{
  std::lock_guard<std::mutex> lock(contactLock_);
  bodyPairs_.clear();
  knownPairs_.clear();
}

void SPhysicWorld::AddContactOverlapStart(const std::string& key, std::unique_ptr<MCOLL> record)
{
  std::lock_guard<std::mutex> lock(contactLock_);
  overlapStarts_.emplace(key, std::move(record));
}

// The test, the insertion and the queued start share one lock, so two callers cannot both start
// the same pair. While the pair stays known, later calls discard their record, which gives one
// start per overlap.
void SPhysicWorld::StartBodyPair(SBody* first, SBody* second, std::unique_ptr<MCOLL> record)
{
  std::lock_guard<std::mutex> lock(contactLock_);
  if (pairKnown(first, second)) return;
  const std::string key = pairKey(first, second);
  insertBodyPair(key, first, second);
  overlapStarts_.emplace(key, std::move(record));
}

// Replaces whatever was queued for these two bodies, so the queue holds only their latest contact.
void SPhysicWorld::SetContactActivated(SBody* a, SBody* b, std::unique_ptr<MCOLL> record)
{
  std::lock_guard<std::mutex> lock(contactLock_);
  contacts_[bodiesOf(a, b)] = std::move(record);
}

// At every step of two touching bodies: their queued record is reused.
void SPhysicWorld::SetContactActivated(SBody* a, SBody* b, const MCOLL& values)
{
  std::lock_guard<std::mutex> lock(contactLock_);
  // The first contact creates an empty slot here, which the else branch fills.
  std::unique_ptr<MCOLL>& record = contacts_[bodiesOf(a, b)];
  if (record)
    *record = values;
  else
    record = std::make_unique<MCOLL>(values);
}

void SPhysicWorld::ClearContactOverlapStart()
{
  std::lock_guard<std::mutex> lock(contactLock_);
  overlapStarts_.clear();
}

void SPhysicWorld::ClearContactActivated()
{
  std::lock_guard<std::mutex> lock(contactLock_);
  contacts_.clear();
}

int SPhysicWorld::GetQueuedStarts() const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  return static_cast<int>(overlapStarts_.size());
}

int SPhysicWorld::GetQueuedContacts() const
{
  std::lock_guard<std::mutex> lock(contactLock_);
  return static_cast<int>(contacts_.size());
}

// ---- after the step
// ----------------------------------------------------------------------

// A pair still overlaps while one of the first body's contact joints with
// the second touches, whichever body the library lists first. Called under
// the contact lock.
std::vector<std::unique_ptr<MCOLL>> SPhysicWorld::collectOverlapEnds()
{
  std::vector<std::unique_ptr<MCOLL>> ends;
  if (bodyPairs_.empty()) return ends;
  std::unordered_set<std::pair<const OgreNewt::Body*, const OgreNewt::Body*>, TouchHash> touching;
  // The library may list the two bodies in either order; putting the lower address first lets one
  // lookup cover both.
  for (const auto& [a, b] : world_->getTouchingPairs())
    touching.emplace(std::min<const OgreNewt::Body*>(a, b), std::max<const OgreNewt::Body*>(a, b));
  for (auto it = bodyPairs_.begin(); it != bodyPairs_.end();) {
    const BodyPair pair = it->second;
    OgreNewt::Body* first = pair.first ? pair.first->getOgreNewtBodyPointer() : nullptr;
    OgreNewt::Body* second = pair.second ? pair.second->getOgreNewtBodyPointer() : nullptr;
    // The groups below are read through both bodies, so a pair lacking one is kept as it is and
    // looked at again on the next call.
    if (!first || !second) {
      ++it;
      continue;
    }
    if (touching.count(
            {std::min<const OgreNewt::Body*>(first, second), std::max<const OgreNewt::Body*>(first, second)})) {
      ++it;
      continue;
    }
    // The groups are read now, not when the overlap began, so a material changed in between
    // decides which pair gets the report.
    const int g1 = groupOf(pair.first), g2 = groupOf(pair.second);
    // Walks the set itself because the lock is already held; GetMaterialPairs would try to take it
    // again. The break leaves at most one end record, even when two pairs join the same groups.
    for (SMaterialPair* material : pairs_) {
      if (!((material->getID1() == g1 && material->getID2() == g2) ||
            (material->getID1() == g2 && material->getID2() == g1)))
        continue;
      auto record = std::make_unique<MCOLL>();
      record->scene = scene_;
      record->pair = material;
      record->firstNode = pair.first->GetParentNode()->GetName();
      record->secondNode = pair.second->GetParentNode()->GetName();
      ends.push_back(std::move(record));
      break;
    }
    // Reached also when no material pair matched: the bodies are forgotten without a report, and
    // their next touch counts as a new start.
    forgetBodyPair(pair);
    it = bodyPairs_.erase(it);
  }
  return ends;
}

// A callback may delete pairs, the world's bodies or reset the world: each
// record is checked against the pair set and its switch at its turn.
void SPhysicWorld::deliver(std::vector<std::unique_ptr<MCOLL>>& records, Report kind)
{
  for (std::unique_ptr<MCOLL>& record : records) {
    // Moving the record out ties its life to this turn: it is freed once the handler returns or
    // the record is skipped, so the handle passed to the script is valid only during the call.
    std::unique_ptr<MCOLL> owned = std::move(record);
    // Must come before any read through the pair, because an earlier handler in this loop may have
    // deleted it.
    if (!HasMaterialPair(owned->pair)) continue;
    const bool wanted = kind == REPORT_STARTED   ? owned->pair->GetOverlapStartedCallbackActivated()
                        : kind == REPORT_CONTACT ? owned->pair->GetContactCallbackActivated()
                                                 : owned->pair->GetOverlapEndedCallbackActivated();
    if (wanted && sReportHandlers[kind])
      sReportHandlers[kind](QV7plugin.machine, handleOf(owned->pair), handleOf(owned.get()));
  }
}

}  // namespace QV7
