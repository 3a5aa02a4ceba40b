// Scene nodes as far as the scene's registry, its pick and the skeleton
// call them: the plain node over a renderer scene node, the entity, the
// camera and the bone. Each node kind grows with the part that owns it.
//
// Every node but a skeleton (type 4) owns a renderer scene node of its own
// name under the scene's root, bound to the node under "SNode". A node
// keeps its engine parent and children; deleting a node orphans its
// children and takes it out of its parent, so no node points at a deleted
// one.
#pragma once
#include <OgreEntity.h>
#include <OgreSceneNode.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "plugins/qv7engine/qv7_data.h"

namespace QV7 {

class SScene;
class SAnim;
class SSkeleton;
class SViewPort;

class SNode : public SData {
 public:
  enum NodeType {
    SO_NODE = 0,
    SO_ENTITY = 1,
    SO_CAMERA = 2,
    SO_LIGHT = 3,
    SO_SKELETON = 4,
    SO_BONE = 5,
    SO_PARTICLE = 6,
    SO_LINE_ENTITY = 10,
    SO_VIRTUAL_POINTER = 11,
  };

  // A plain node; with wrapRoot it is the scene's root node, over the
  // renderer's root scene node, which it never destroys.
  SNode(SScene* scene, const std::string& name, bool wrapRoot);
  ~SNode() override;

  NodeType GetNodeType() const { return type_; }
  SScene* GetParentScene() const { return scene_; }
  SNode* GetParentSceneNode() const { return parent_; }
  Ogre::SceneNode* GetOgreSceneNodePointer() const { return ogreNode_; }
  const std::set<SNode*>& GetChildren() const { return children_; }
  void AttachToParent(SNode* parent);

  virtual Ogre::Vector3 GetGlobalPosition();
  virtual Ogre::Quaternion GetGlobalOrientation();
  virtual Ogre::Vector3 GetGlobalScale();
  virtual void SetGlobalPosition(const Ogre::Vector3& position);
  virtual void SetGlobalOrientation(const Ogre::Quaternion& orientation);

  Ogre::Vector3 GetScale() const;
  void SetScale(const Ogre::Vector3& scale);
  Ogre::Vector3 GetPosition() const;
  void SetPosition(const Ogre::Vector3& position);
  Ogre::Quaternion GetOrientation() const;
  void SetOrientation(const Ogre::Quaternion& orientation);
  virtual bool GetCastShadows() const { return castShadows_; }
  virtual void SetCastShadows(bool on) { castShadows_ = on; }
  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  virtual float GetRenderingDistance() const { return renderingDistance_; }
  virtual void SetRenderingDistance(float distance) { renderingDistance_ = distance; }
  bool GetSceneNodeIsMouseClick() const { return mouseClick_; }
  void SetSceneNodeIsMouseClick(bool on) { mouseClick_ = on; }
  bool GetSceneNodeIsMouseForeground() const { return mouseForeground_; }
  void SetSceneNodeIsMouseForeground(bool on) { mouseForeground_ = on; }
  uint32_t GetSceneNodeMouseFlags() const { return mouseFlags_; }
  void SetSceneNodeMouseFlags(uint32_t flags) { mouseFlags_ = flags; }
  bool GetVisible() const { return visible_; }
  void SetVisible(bool visible, bool cascade);

  // The node's own animations, by animation name; registered in the scene
  // under the node's key. The node destroys them.
  void AddAnimation(SAnim* animation);
  void DeleteAnimation(SAnim* animation);
  const std::map<std::string, SAnim*>& GetAnimations() const { return animations_; }
  // Moves a physics body to the animated transform; counted until bodies
  // exist.
  virtual void UpdateNodeBody(bool withScale);
  int GetBodyUpdates() const { return bodyUpdates_; }

 protected:
  SNode(SScene* scene, const std::string& name, NodeType type);

 private:
  void build();

  SScene* scene_;
  NodeType type_;
  bool wrapsRoot_ = false;
  Ogre::SceneNode* ogreNode_ = nullptr;
  SNode* parent_ = nullptr;
  std::set<SNode*> children_;
  std::map<std::string, SAnim*> animations_;
  bool castShadows_ = true;
  uint32_t flags_ = 0;
  float renderingDistance_ = 0;
  bool mouseClick_ = true;
  bool mouseForeground_ = false;
  uint32_t mouseFlags_ = 0;
  bool visible_ = true;
  int bodyUpdates_ = 0;
};

class SEntity : public SNode {
 public:
  enum EntityPrefabType { PT_PLANE = 0, PT_CUBE = 1, PT_SPHERE = 2 };
  enum Primitive { PR_PLANE, PR_SPHERE, PR_CONE, PR_OCTAHEDRON };
  struct Shape {
    Primitive kind;
    float a = 0, b = 0, c = 0;  // plane width, height; sphere/cone radius, height; octahedron sizes
    int x = 0, y = 0;           // plane segments; sphere rings, segments; cone segments
    float u = 1, v = 1;         // plane tiling
  };

  SEntity(SScene* scene, const std::string& group, const std::string& name, const std::string& meshFile,
          bool background);
  SEntity(SScene* scene, const std::string& name, EntityPrefabType prefab);
  SEntity(SScene* scene, const std::string& name, const std::string& group, const Ogre::MeshPtr& mesh);
  SEntity(SScene* scene, const std::string& group, const std::string& name, const Shape& shape);
  ~SEntity() override;

  Ogre::Entity* getOgreEntityPointer() const { return entity_; }
  std::string GetGroupName() const;
  uint32_t GetVisibilityFlags() const { return entity_->getVisibilityFlags(); }
  void SetVisibilityFlags(uint32_t flags) { entity_->setVisibilityFlags(flags); }
  bool GetCastShadows() const override { return entity_->getCastShadows(); }
  void SetCastShadows(bool on) override { entity_->setCastShadows(on); }
  float GetRenderingDistance() const override { return entity_->getRenderingDistance(); }
  void SetRenderingDistance(float distance) override { entity_->setRenderingDistance(distance); }
  SSkeleton* GetSkeleton() const { return skeleton_; }
  void _SetSkeleton(SSkeleton* skeleton) { skeleton_ = skeleton; }
  // Skeleton nodes made for this entity, told when it goes: one made for a
  // mesh without bones is not the entity's skeleton, yet names it.
  void _AddSkeletonNode(SSkeleton* skeleton) { skeletonNodes_.insert(skeleton); }
  void _RemoveSkeletonNode(SSkeleton* skeleton) { skeletonNodes_.erase(skeleton); }

 private:
  void attach();
  void bind();
  Ogre::Entity* entity_ = nullptr;
  std::string ownMesh_;  // the primitive's mesh, made for this entity alone
  std::string ownGroup_;
  SSkeleton* skeleton_ = nullptr;
  std::set<SSkeleton*> skeletonNodes_;
};

class SCamera : public SNode {
 public:
  SCamera(SScene* scene, const std::string& name);
  ~SCamera() override;
  Ogre::Camera* GetOgreCameraPointer() const { return camera_; }
  // The viewport the camera renders into, null when none (set by it).
  SViewPort* getCurrentViewPort() const { return viewport_; }
  void _SetCurrentViewPort(SViewPort* viewport) { viewport_ = viewport; }

 private:
  Ogre::Camera* camera_ = nullptr;
  SViewPort* viewport_ = nullptr;
};

class SBone : public SNode {
 public:
  SBone(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index);
  ~SBone() override;
  uint16_t GetIndex() const { return index_; }
  SSkeleton* GetSkeleton() const { return skeleton_; }
  Ogre::Entity* GetOgreEntity() const { return entity_; }
  void UnsetSkeleton()
  {
    skeleton_ = nullptr;
    entity_ = nullptr;
  }

 private:
  SSkeleton* skeleton_;
  Ogre::Entity* entity_;
  uint16_t index_;
};

}  // namespace QV7
