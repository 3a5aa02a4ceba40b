// The scene's services from later subsystems, as far as the scene calls
// them: physics world and debugger, environment, lighting and shadow
// managers, crowd manager, animations, materials and textures.
// Each is a recording stand-in that grows with the part that owns it: the
// calls the scene makes are appended to one process-wide list, as
// "Class::Operation args" lines, so their order can be read back.
#pragma once
#include <OgreFrameListener.h>
#include <OgreMaterial.h>
#include <OgreTexture.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "plugins/qv7engine/qv7_data.h"
#include "plugins/qv7engine/qv7_terrain.h"

namespace Ogre {
class Image;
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

 private:
  SScene* scene_;
  std::string name_;
  std::set<SViewPort*> viewports_;
};

class SShadowManager {
 public:
  void SetShadowType(int32_t type) { type_ = type; }
  // Whether a pass is one of this manager's shadow passes; a test names
  // one until shadows are built.
  bool IsShadowPass(const Ogre::Pass* pass) const { return pass && pass == shadowPass_; }
  void SetShadowPass(const Ogre::Pass* pass) { shadowPass_ = pass; }
  int32_t GetShadowType() const { return type_; }

 private:
  int32_t type_ = 0;
  const Ogre::Pass* shadowPass_ = nullptr;
};

class SLightingManager {
 public:
  explicit SLightingManager(SScene* scene) : scene_(scene) {}
  void Reset();
  SShadowManager* GetShadowManager() { return &shadows_; }

 private:
  SScene* scene_;
  SShadowManager shadows_;
};

class SRecastCrowdManager {
 public:
  explicit SRecastCrowdManager(SScene* scene) : scene_(scene) {}
  void Update(const Ogre::FrameEvent& event);

 private:
  SScene* scene_;
};


// An animation of a node (or a sequence, without one). Enabling and
// disabling keep the scene's enabled map in step.
class SAnim : public SData {
 public:
  enum AnimType { SANIM_NODE = 1, SANIM_SKELETAL = 2, SANIM_VERTEX = 3, SANIM_POSE = 5, SANIM_SEQUENCE = 6 };
  SAnim(SScene* scene, const std::string& name, SNode* parent, AnimType type)
      : SData(name), scene_(scene), parent_(parent), type_(type)
  {
  }
  ~SAnim() override = default;
  AnimType GetType() const { return type_; }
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
  uint16_t GetIndex() const { return index_; }
  Ogre::AnimationState* GetOgreAnimationState() const;
  void Update(const Ogre::FrameEvent& event) override;

 private:
  SSkeleton* skeleton_;
  uint16_t index_;
};

// A scene material over a renderer material of its name and group, made
// when absent. Binding its techniques can wait (resource scripts).
class SMaterial : public SData {
 public:
  SMaterial(SScene* scene, const std::string& group, const std::string& name, bool deferBinding);
  ~SMaterial() override;
  SScene* GetParentScene() const { return scene_; }
  const std::string& GetGroupName() const { return group_; }
  const Ogre::MaterialPtr& GetOgreMaterial() const { return material_; }
  void _UpdateOgreMaterialPointer();
  void _BindTechniquesToOgre();
  // How often the techniques were bound, and to which renderer material.
  int GetBindCount() const { return binds_; }
  Ogre::Material* GetBoundMaterial() const { return bound_; }
  void SetPointSize(float size);
  // The widget drawing into this material, set and cleared by the widget.
  SWidget* GetAssociatedWidget() const { return widget_; }
  void SetAssociatedWidget(SWidget* widget) { widget_ = widget; }

 private:
  SScene* scene_;
  std::string group_;
  Ogre::MaterialPtr material_;
  SWidget* widget_ = nullptr;
  int binds_ = 0;
  Ogre::Material* bound_ = nullptr;
};

// A scene texture over a renderer texture: from an image, or a file of a
// given size (a blank texture of that size when the file is not there).
class STexture : public SData {
 public:
  STexture(SScene* scene, const std::string& group, const std::string& name, const Ogre::Image& image);
  STexture(SScene* scene, const std::string& group, const std::string& name, const std::string& file, int width,
           int height);
  SScene* GetParentScene() const { return scene_; }
  const std::string& GetGroupName() const { return group_; }
  const Ogre::TexturePtr& GetOgreTexture() const { return texture_; }

 private:
  SScene* scene_;
  std::string group_;
  Ogre::TexturePtr texture_;
};

}  // namespace QV7
