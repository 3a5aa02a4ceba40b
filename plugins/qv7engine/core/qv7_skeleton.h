// QV7::SSkeleton, the engine's view of one entity's renderer skeleton
// instance: a node of type 4 without a scene node whose bones are engine
// bone nodes (made and deleted through the scene's registry, never owned
// here) and whose animations are engine skeletal animations.
//
// The maps never hold a deleted bone: a bone leaves them when it is
// destroyed. Entities that share the skeleton are remembered, so that
// none keeps pointing at a deleted skeleton.
#pragma once
#include <OgreSkeletonInstance.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

class SSkeleton : public SNode {
 public:
  enum SkeletonAnimationMode { QV7_ANIMBLEND_AVERAGE = 0, QV7_ANIMBLEND_CUMULATIVE = 1 };
  using BoneMap = std::unordered_map<std::string, SBone*>;
  using BoneIndexMap = std::unordered_map<uint16_t, SBone*>;

  SSkeleton(SScene* scene, const std::string& name, SEntity* parent, bool shared);
  ~SSkeleton() override;

  void Initialise();
  void ShareSkeleton(SEntity* entity);
  bool IsShared() const { return shared_; }
  void SetBindingPose();
  SkeletonAnimationMode GetBlendMode() const;
  void SetBlendMode(SkeletonAnimationMode mode);
  uint16_t GetNumBones() const { return static_cast<uint16_t>(bones_.size()); }
  Ogre::SkeletonInstance* GetOgreSkeletonPointer() const;
  SEntity* GetParentEntity() const { return parentEntity_; }
  Ogre::Entity* GetOgreEntity() const { return entity_; }
  BoneMap GetBones() const { return bones_; }
  BoneMap GetRootBones() const { return rootBones_; }
  SBone* GetBone(uint16_t index) const;
  SBone* GetBone(const std::string& name) const;
  void AddBone(SBone* bone);
  void RemoveBone(const std::string& name);
  void RemoveBone(SBone* bone);
  void _OnBoneDeletion(SBone* bone);
  // An entity that shares this skeleton and is going away.
  void _ForgetSharer(SEntity* entity) { sharers_.erase(entity); }
  // The parent entity is going away while this node stays.
  void _OnParentEntityDeletion()
  {
    parentEntity_ = nullptr;
    entity_ = nullptr;
  }

  Ogre::Vector3 GetGlobalPosition() override { return Ogre::Vector3::ZERO; }
  Ogre::Quaternion GetGlobalOrientation() override { return Ogre::Quaternion::IDENTITY; }
  Ogre::Vector3 GetGlobalScale() override { return Ogre::Vector3::UNIT_SCALE; }
  void SetGlobalPosition(const Ogre::Vector3&, bool, bool, bool) override {}
  void SetGlobalOrientation(const Ogre::Quaternion&, bool, bool, bool) override {}

 private:
  SEntity* parentEntity_;
  Ogre::Entity* entity_;
  BoneMap bones_;
  BoneMap rootBones_;
  BoneIndexMap bonesByIndex_;
  bool shared_;
  std::set<SEntity*> sharers_;
};

}  // namespace QV7
