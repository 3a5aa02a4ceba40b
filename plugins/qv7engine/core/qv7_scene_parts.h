// The scene's services from later subsystems, as far as the scene calls
// them: physics world and debugger, environment, crowd manager and
// animations; the lighting and shadow managers are the lighting layer's
// (SLightingManager, SShadowManager); scene materials and textures
// are the material layer's own (SMaterial, STexture).
// Each is a recording stand-in that grows with the part that owns it: the
// calls the scene makes are appended to one process-wide list, as
// "Class::Operation args" lines, so their order can be read back.
#pragma once
#include <OgreFrameListener.h>
#include <OgreMaterial.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_texture.h"

namespace Ogre {
class AnimationState;
class Camera;
}

namespace QV7 {

class SScene;
class SNode;
class SSkeleton;
class SWidget;
class SViewPort;

std::vector<std::string>& QV7sceneCalls();
void QV7noteCall(const std::string& line);

class SPhysicDebugger {
 public:
  void clearRaycastsRecorded() { QV7noteCall("Debugger::clearRaycastsRecorded"); }
};

class SPhysicWorld {
 public:
  explicit SPhysicWorld(SScene* scene) : scene_(scene) {}
  ~SPhysicWorld() { delete debugger_; }
  bool GetPhysicWorldEnable() const { return enabled_; }
  void SetPhysicWorldEnable(bool on);
  void ResetPhysicWorld() { QV7noteCall("PhysicWorld::ResetPhysicWorld"); }
  SPhysicDebugger* GetPhysicDebugger() const { return debugger_; }
  void SetPhysicDebugger(SPhysicDebugger* debugger)
  {
    delete debugger_;
    debugger_ = debugger;
  }
  void UpdatePhysic(float seconds);

 private:
  SScene* scene_;
  bool enabled_ = true;
  SPhysicDebugger* debugger_ = nullptr;
};

class SEnvironment {
 public:
  SEnvironment(SScene* scene, const std::string& name) : scene_(scene), name_(name) {}
  const std::string& GetName() const { return name_; }
  void RegisterViewport(SViewPort* viewport)
  {
    QV7noteCall("Environment::RegisterViewport");
    viewports_.insert(viewport);
  }
  void UnregisterViewport(SViewPort* viewport)
  {
    QV7noteCall("Environment::UnregisterViewport");
    viewports_.erase(viewport);
  }
  bool IsRegisteredViewport(SViewPort* viewport) const { return viewports_.count(viewport) != 0; }
  void UpdateCamera(SViewPort*) { QV7noteCall("Environment::UpdateCamera"); }
  void UnregisterCamera(Ogre::Camera*) { QV7noteCall("Environment::UnregisterCamera"); }
  // The sun's and the moon's shadow distances (each when present).
  void SetShadowDistances(float far, float farClip);

 private:
  SScene* scene_;
  std::string name_;
  std::set<SViewPort*> viewports_;
};

// Navigation: each registration is recorded as
// "RecastCrowdManager::Operation node-name".
class SRecastCrowdManager {
 public:
  enum RecastCrowdType {
    QV7_NAVIGATION_NONE = 0,
    QV7_NAVIGATION_MESH = 1,
    QV7_NAVIGATION_BOX_OBSTACLE = 2,
    QV7_NAVIGATION_CYLINDER_OBSTACLE = 3,
    QV7_NAVIGATION_CONVEX_OBSTACLE = 4,
    QV7_NAVIGATION_STEER_CHARACTER = 5,
    QV7_NAVIGATION_CHARACTER = 6,
  };
  explicit SRecastCrowdManager(SScene* scene) : scene_(scene) {}
  void Update(const Ogre::FrameEvent& event);
  void AddNavigationMesh(SNode* entity) { note("AddNavigationMesh", entity); }
  void RemoveNavigationMesh(SNode* entity) { note("RemoveNavigationMesh", entity); }
  void AddObstacle(SNode* node) { note("AddObstacle", node); }
  void RemoveObstacle(SNode* node) { note("RemoveObstacle", node); }
  void AddCharacter(SNode* node) { note("AddCharacter", node); }
  void RemoveCharacter(SNode* node) { note("RemoveCharacter", node); }
  void SetCharacterRadius(SNode* node, float) { note("SetCharacterRadius", node); }
  void SetCharacterHeight(SNode* node, float) { note("SetCharacterHeight", node); }
  void SetCharacterDestination(SNode* node, const Ogre::Vector3&, bool) { note("SetCharacterDestination", node); }
  void UpdateCharacterNode(SNode* node) { note("UpdateCharacterNode", node); }
  void UpdateObstacleNode(SNode* node) { note("UpdateObstacleNode", node); }

 private:
  void note(const char* operation, SNode* node);

 public:

 private:
  SScene* scene_;
};


// An animation of a node (or a sequence, without one). Enabling and
// disabling keep the scene's enabled map in step.
class SAnim : public SData {
 public:
  enum AnimType { SANIM_NODE = 1, SANIM_SKELETAL = 2, SANIM_VERTEX = 3, SANIM_POSE = 5, SANIM_SEQUENCE = 6 };
  SAnim(SScene* scene, const std::string& name, SNode* parent, AnimType type, uint16_t index = 0)
      : SData(name), scene_(scene), parent_(parent), type_(type), index_(index)
  {
  }
  ~SAnim() override = default;
  AnimType GetType() const { return type_; }
  uint16_t GetIndex() const { return index_; }
  // -1 while no script object stands for the animation.
  int32_t GetKivoIndex() const { return kivoIndex_; }
  void SetKivoIndex(int32_t index) { kivoIndex_ = index; }
  virtual bool GetEnable() const { return enabled_; }
  virtual void SetEnable(bool on);
  bool GetPaused() const { return paused_; }
  void SetPaused(bool on) { paused_ = on; }
  SNode* GetParentNode() const { return parent_; }
  SScene* GetParentScene() const { return scene_; }
  float GetSpeed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }
  // One frame step: the frame time times the speed, at most 0.05 s.
  virtual void Update(const Ogre::FrameEvent& event);

 protected:
  float step(const Ogre::FrameEvent& event) const;

 private:
  SScene* scene_;
  SNode* parent_;
  AnimType type_;
  uint16_t index_;
  int32_t kivoIndex_ = -1;
  bool enabled_ = false;
  bool paused_ = false;
  float speed_ = 1;
};

// Plays other animations one after another over a renderer animation of
// length 0 in the scene manager; a taken name throws the engine exception.
class SSequenceAnimation : public SAnim {
 public:
  SSequenceAnimation(SScene* scene, const std::string& name, int32_t index);
  ~SSequenceAnimation() override;
  int32_t GetIndex() const { return index_; }

 private:
  int32_t index_;
};

// One animation of a skeleton's renderer animation states.
class SSkeletonAnimation : public SAnim {
 public:
  SSkeletonAnimation(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index);
  Ogre::AnimationState* GetOgreAnimationState() const;
  void Update(const Ogre::FrameEvent& event) override;

 private:
  SSkeleton* skeleton_;
};

// A node animation of a given length; its tracks and playback come with the
// animation classes.
class SNodeAnimation : public SAnim {
 public:
  SNodeAnimation(SScene* scene, const std::string& name, SNode* node, uint16_t index, float length)
      : SAnim(scene, name, node, SANIM_NODE, index), length_(length)
  {
  }
  float GetLength() const { return length_; }

 private:
  float length_;
};

// The vertex and pose animations of an entity's mesh.
class SVertexAnimation : public SAnim {
 public:
  SVertexAnimation(SScene* scene, const std::string& name, SNode* entity, uint16_t index)
      : SAnim(scene, name, entity, SANIM_VERTEX, index)
  {
  }
};

class SPoseAnimation : public SAnim {
 public:
  SPoseAnimation(SScene* scene, const std::string& name, SNode* entity, uint16_t index, uint16_t pose)
      : SAnim(scene, name, entity, SANIM_POSE, index), pose_(pose)
  {
  }
  uint16_t GetPoseIndex() const { return pose_; }

 private:
  uint16_t pose_;
};

}  // namespace QV7
