// Node kinds as far as the scene's registry, its pick and the skeleton
// call them: the entity and the bone (the plain node and the camera have
// headers of their own). Each kind grows with the part that owns it.
#pragma once
#include <OgreEntity.h>
#include <OgreSceneNode.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "plugins/qv7engine/qv7_camera.h"
#include "plugins/qv7engine/qv7_data.h"
#include "plugins/qv7engine/qv7_node.h"

namespace QV7 {

class SScene;
class SAnim;
class SSkeleton;
class SViewPort;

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

class SBone : public SNode {
 public:
  SBone(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index);
  ~SBone() override;
  uint16_t GetIndex() const { return index_; }
  // Carrying a child's renderer object on the bone comes with the bones;
  // until then a child of a bone keeps its object where it is.
  void AttachToBone(SNode*) {}
  void DetachFromBone(SNode*) {}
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
