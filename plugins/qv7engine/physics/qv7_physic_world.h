// QV7::SPhysicWorld, the physics of one scene: its binding world, stepped
// once per rendered frame while enabled (created disabled), the settings
// scripts tune, and the reset that returns every body to its stored pose.
#pragma once
#include <OgreVector.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/physics/qv7_newt.h"

namespace QV7 {

class SScene;
class SBody;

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
  int GetBodyPairSize() const { return 0; }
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

  // Steps the last UpdatePhysic took.
  int GetLastSteps() const { return lastSteps_; }

 private:
  void initNewtonWorld();
  void takeDebuggerDown();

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
};

}  // namespace QV7
