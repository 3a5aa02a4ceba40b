// QV7::SPhysicWorld, the physics of one scene: its binding world, stepped
// once per rendered frame while enabled (created disabled), the settings
// scripts tune, and the reset that returns every body to its stored pose.
#pragma once
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugins/qv7engine/physics/qv7_newt.h"

struct Mmachine;

namespace QV7 {

class SScene;
class SBody;
class SMaterialID;
class SMaterialPair;
class SPhysicContraint;
struct MCOLL;

// One ray-cast hit: world units from the ray's start, the surface normal.
struct MRAYINFO {
  SBody* body;
  float distance;
  Ogre::Vector3 normal;
};

class SPhysicWorld {
 public:
  explicit SPhysicWorld(SScene* scene);
  ~SPhysicWorld();

  OgreNewt::World* GetPhysicWorld() const { return world_; }
  SScene* GetScene() const { return scene_; }
  OgreNewt::Debugger* GetPhysicDebugger() const { return debugger_; }

  void SetPhysicWorldEnable(const bool& on);
  bool GetPhysicWorldEnable() const { return enabled_; }
  void SetPhysicDebugEnable(const bool& on);
  bool GetPhysicDebugEnable() const { return debugEnabled_; }
  void SetPhysicFPS(const int& rate);
  int GetPhysicFPS() const { return fps_; }
  void SetPhysicSolverModel(const int& model);
  int GetPhysicSolverModel() const { return solverModel_; }
  void SetPhysicGravity(const Ogre::Vector3& gravity) { gravity_ = gravity; }
  const Ogre::Vector3& GetPhysicGravity() const { return gravity_; }
  void SetPhysicPlatformArchitecture(const int&) {}
  int GetPhysicPlatformArchitecture() const { return world_ ? world_->getCurrentDevice() : 0; }
  void SetPhysicWorldSize(const Ogre::Vector3&, const Ogre::Vector3&) {}
  void GetPhysicWorldSize(Ogre::Vector3&, Ogre::Vector3&) const {}
  void SetResetPhysicWorld(const bool& on) { resetPending_ = on; }
  bool GetResetPhysicWorld() const { return resetPending_; }
  int GetMaxBodyPair() const { return maxBodyPairs_; }
  int GetBodyPairSize() const;
  void SetPhysicBodiesInitialState();

  // The frame step: dt seconds of fixed steps while enabled.
  void UpdatePhysic(const float& dt);
  void ResetPhysicWorld();
  // Pushes every body within the radius of the point away from it, the
  // velocity change falling to 0 at the radius; posts each body's hit.
  void ApplyImpulsePoint(Ogre::Vector3 point, float radius, float strength);
  // The nearest body along the ray (null: distance and normal unchanged),
  // or every body met, nearest first.
  SBody* PhysicsRayCast(const Ogre::Vector3& start, const Ogre::Vector3& direction, const float& length,
                        float& distance, Ogre::Vector3& normal);
  std::vector<MRAYINFO> PhysicsRayCast(const Ogre::Vector3& start, const Ogre::Vector3& direction,
                                       const float& length);
  static void LeaveWorldCallBack(OgreNewt::Body*, int) {}
  // The event impulse hits are posted with; -1 posts nothing.
  static int sImpulseHitEvent;

  // Materials by name and the pairs; both are deleted only through the
  // two Delete operations (the destroy callbacks of their objects).
  SMaterialID* CreatePhysicMaterialID(const std::string& name);
  void DeletePhysicMaterialID(SMaterialID* material);
  SMaterialPair* CreatePhysicMaterialPair(SMaterialID* a, SMaterialID* b);
  // Deletes every pair and material still here (those without objects).
  void ClearPhysicMaterials();
  void DeletePhysicMaterialPair(SMaterialPair* pair);
  // Copies taken under the contact lock.
  std::map<std::string, SMaterialID*> GetMaterials() const;
  std::vector<SMaterialPair*> GetMaterialPairs() const;
  SMaterialID* GetMaterial(const std::string& name) const;
  bool HasMaterialPair(SMaterialPair* pair) const;

  // Pairs of touching bodies whose start was reported, and the queued
  // reports; the pairs' contact callbacks fill them while the world steps.
  bool GetBodyPairExist(SBody* a, SBody* b) const;
  void AddBodyPair(const std::string& key, SBody* first, SBody* second);
  void RemoveBodyPair(SBody* body);
  void ClearBodyPairs();
  void AddContactOverlapStart(const std::string& key, std::unique_ptr<MCOLL> record);
  // The test for a known pair and the insertion of the pair and its start
  // record are one step.
  void StartBodyPair(SBody* first, SBody* second, std::unique_ptr<MCOLL> record);
  // Keeps the latest contact of two bodies, in either order.
  void SetContactActivated(SBody* a, SBody* b, std::unique_ptr<MCOLL> record);
  // The same, the values copied into the queued record when there is one.
  void SetContactActivated(SBody* a, SBody* b, const MCOLL& values);
  void ClearContactOverlapStart();
  void ClearContactActivated();
  int GetQueuedStarts() const;
  int GetQueuedContacts() const;

  // The script layer's handlers of the three reports (machine, pair,
  // record), set by the physics package's loader; null delivers nothing.
  using ReportHandler = int (*)(Mmachine*, int64_t, int64_t);
  enum Report { REPORT_STARTED, REPORT_CONTACT, REPORT_ENDED, REPORTS };
  static ReportHandler sReportHandlers[REPORTS];

  // The joints, owned; Remove deletes one (registered or not, null
  // nothing), Clear all of them.
  void AddPhysicContraint(SPhysicContraint* joint);
  void RemovePhysicContraint(SPhysicContraint* joint);
  std::set<SPhysicContraint*> GetPhysicContraintList() const { return joints_; }
  void ClearPhysicContraint();
  // Told of each joint the world deletes on its own (Clear, the world's
  // end), so no script object keeps it; set by the physics package.
  static void (*sContraintGone)(const SPhysicContraint*);
  // A body about to go: joints whose parent it is hold their child to the
  // world, those whose child it is lose their binding joint.
  void RemoveBodyContraint(SBody* body);
  // A body's binding body replaced: the joints using it are rebuilt on
  // the new one.
  void UpdateBodyContraint(SBody* body);

  // Steps the last UpdatePhysic took.
  int GetLastSteps() const { return lastSteps_; }

 private:
  struct BodyPair {
    SBody* first;
    SBody* second;
  };
  using Records = std::unordered_map<std::string, std::unique_ptr<MCOLL>>;
  // Two bodies in either order: the lower address first.
  using Bodies = std::pair<const SBody*, const SBody*>;
  struct BodiesHash {
    size_t operator()(const Bodies& b) const
    {
      return std::hash<const void*>()(b.first) * 31 + std::hash<const void*>()(b.second);
    }
  };
  static Bodies bodiesOf(const SBody* a, const SBody* b) { return a < b ? Bodies(a, b) : Bodies(b, a); }
  void insertBodyPair(const std::string& key, SBody* first, SBody* second);
  void forgetBodyPair(const BodyPair& pair);
  void initNewtonWorld();
  void takeDebuggerDown();
  static std::string pairKey(const SBody* a, const SBody* b);
  bool pairKnown(const SBody* a, const SBody* b) const;
  // The body pairs whose bodies no longer touch: forgotten, each with an
  // end record when a pair joins their materials.
  std::vector<std::unique_ptr<MCOLL>> collectOverlapEnds();
  void deliver(std::vector<std::unique_ptr<MCOLL>>& records, Report kind);
  void moveBodiesToDefault(SMaterialID* material);
  static bool deleteThroughObject(int type, const void* object);

  bool debugEnabled_ = false;
  OgreNewt::World* world_ = nullptr;
  SScene* scene_;
  bool enabled_ = false;
  int fps_ = 120;
  OgreNewt::Debugger* debugger_ = nullptr;
  bool debuggerShown_ = false;
  Ogre::Vector3 gravity_ = Ogre::Vector3(0, -9.81f, 0);
  int solverModel_ = 0;
  int maxBodyPairs_ = 100;
  bool resetPending_ = false;
  int lastSteps_ = 0;
  std::unordered_set<SMaterialPair*> pairs_;
  std::unordered_map<std::string, SMaterialID*> materials_;
  mutable std::mutex contactLock_;
  std::unordered_map<std::string, BodyPair> bodyPairs_;
  // The recorded pairs by their bodies, for the test at every contact.
  std::unordered_multiset<Bodies, BodiesHash> knownPairs_;
  std::unordered_map<Bodies, std::unique_ptr<MCOLL>, BodiesHash> contacts_;
  Records overlapStarts_;
  std::set<SPhysicContraint*> joints_;
};

}  // namespace QV7
