// QV7::SBone, a node (type 5) standing for one bone of an entity's
// skeleton. Its transform is the renderer bone's, found by index in the
// skeleton instance of the entity that owns the skeleton; its own renderer
// scene node only holds the offset at which objects hang on the bone.
//
// A bone is bound while its skeleton and renderer entity are set; unbound,
// it ignores every setter and answers the defaults. Every change by hand
// becomes the bone's initial state, so animations play from the new pose.
#pragma once
#include <OgreBone.h>

#include <cstdint>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SSkeleton;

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
  Ogre::Bone* GetOgreBonePointer() const;

  // Local transform, relative to the parent bone (or the skeleton).
  Ogre::Vector3 GetPosition() override;
  void SetPosition(const Ogre::Vector3& position) override;
  Ogre::Quaternion GetOrientation() override;
  void SetOrientation(const Ogre::Quaternion& orientation) override;
  Ogre::Vector3 GetScale() override;
  void SetScale(const Ogre::Vector3& scale) override;
  void AddOrientation(const Ogre::Quaternion& orientation) override;
  void Translate(const Ogre::Vector3& offset, NodeTransformSpace space) override;
  void Rotate(const Ogre::Vector3& axis, float angle, NodeTransformSpace space) override;
  using SNode::Rotate;
  void Pitch(float angle, NodeTransformSpace space) override;
  void Yaw(float angle, NodeTransformSpace space) override;
  void Roll(float angle, NodeTransformSpace space) override;
  void ResetToInitialOrientation() override;
  void ResetOrientation() override;
  void SetInheritOrientation(bool on) override;
  bool GetInheritOrientation() override;
  uint16_t GetNumChildren() override;
  Ogre::Matrix4 GetTransformationMatrix() override;
  Ogre::Vector3 GetInitialPosition() override;
  Ogre::Quaternion GetInitialOrientation() override;
  Ogre::Vector3 GetInitialScale() override;

  Ogre::Vector3 GetGlobalPosition() override;
  Ogre::Quaternion GetGlobalOrientation() override;
  Ogre::Vector3 GetGlobalScale() override;
  void SetGlobalPosition(const Ogre::Vector3& position, bool updateBody = true, bool updateObstacle = true,
                         bool updateCharacter = true) override;
  void SetGlobalOrientation(const Ogre::Quaternion& orientation, bool updateBody = true, bool updateObstacle = true,
                            bool updateCharacter = true) override;
  void SetGlobalScale(const Ogre::Vector3& scale, bool updateBody = true) override;

  void StoreInitialPRS() override;
  void ResetToInitialPRS() override;
  Ogre::Quaternion ConvertWorldToLocalOrientation(const Ogre::Quaternion& orientation) const;

  // Objects hung on the bone: a node's renderer object at the offset this
  // bone's own scene node holds, or a renderer object at no offset.
  void AttachToBone(SNode* node);
  void DetachFromBone(SNode* node);
  void AttachToBone(Ogre::MovableObject* object);
  void DetachFromBone(Ogre::MovableObject* object);

 private:
  bool bound() const { return skeleton_ && entity_; }
  Ogre::SceneNode* entityNode() const;
  // Runs a change under manual control, then makes the pose initial.
  template <class Change>
  void byHand(Change change);

  SSkeleton* skeleton_;
  Ogre::Entity* entity_;
  uint16_t index_;
  Ogre::Vector3 storedPosition_ = Ogre::Vector3::ZERO;
  Ogre::Quaternion storedOrientation_ = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 storedScale_ = Ogre::Vector3::UNIT_SCALE;
};

}  // namespace QV7
