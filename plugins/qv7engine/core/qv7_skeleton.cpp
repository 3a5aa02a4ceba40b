// Skeletons: bones and animations of an entity's renderer skeleton as
// engine nodes and animations.
#include "plugins/qv7engine/core/qv7_skeleton.h"

#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreMesh.h>

#include <algorithm>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"

namespace QV7 {

namespace {
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
}  // namespace

// The constructor only records the entity and registers the node with it; bones and animations
// appear in Initialise. parent is dereferenced at once, so it must not be null.
SSkeleton::SSkeleton(SScene* scene, const std::string& name, SEntity* parent, bool shared)
    : SNode(scene, name, SO_SKELETON), parentEntity_(parent), entity_(parent->getOgreEntityPointer()), shared_(shared)
{
  parent->_AddSkeletonNode(this);
}

SSkeleton::~SSkeleton()
{
  // Loops over a copy, because RemoveBone erases from bones_ and would invalidate the iterator.
  // The bones are detached here, not deleted.
  const BoneMap bones = bones_;
  for (const auto& [name, bone] : bones) RemoveBone(name);
  // Entities that used this skeleton forget it, so none keeps a dangling one.
  for (SEntity* entity : sharers_)
    if (entity->GetSkeleton() == this) entity->_SetSkeleton(nullptr);
  sharers_.clear();
  // Null once _OnParentEntityDeletion has run; the entity must not be touched then.
  if (parentEntity_) {
    if (parentEntity_->GetSkeleton() == this) parentEntity_->_SetSkeleton(nullptr);
    parentEntity_->_RemoveSkeletonNode(this);
  }
  parentEntity_ = nullptr;
  entity_ = nullptr;
}

// Null when the entity is gone or has no skeleton, so callers test the result before use.
Ogre::SkeletonInstance* SSkeleton::GetOgreSkeletonPointer() const { return entity_ ? entity_->getSkeleton() : nullptr; }

// Works in two passes over the renderer's bones: the first creates and registers an engine bone
// for each, the second attaches them. Without a renderer skeleton nothing is made and the entity
// is not told of this node.
void SSkeleton::Initialise()
{
  Ogre::SkeletonInstance* skeleton = GetOgreSkeletonPointer();
  if (!skeleton) return;
  SScene* scene = GetParentScene();
  const uint16_t count = skeleton->getNumBones();
  for (uint16_t i = 0; i < count; i++) {
    // Bone names carry a prefix: bone "Hip" of an unshared skeleton on entity "Bob" becomes
    // "Bob.Hip". A shared one takes the cleaned name of the scene node holding the entity, or of
    // "scene" when there is none.
    std::string prefix;
    if (shared_) {
      SNode* holder = parentEntity_->GetParentSceneNode();
      prefix = ALStringCleaner::cleanString(holder ? holder->GetName() : "scene", true, true, true, true);
    } else {
      prefix = parentEntity_->GetName();
    }
    SBone* bone = scene->CreateBone(prefix + "." + skeleton->getBone(i)->getName(), this, i);
    AddBone(bone);
  }
  // Every bone exists before any is attached: a parent is always there.
  rootBones_.clear();
  for (uint16_t i = 0; i < count; i++) {
    SBone* bone = GetBone(i);
    if (!bone) continue;
    Ogre::Node* parent = skeleton->getBone(i)->getParent();
    if (parent) {
      if (SBone* up = GetBone(static_cast<Ogre::Bone*>(parent)->getHandle())) bone->AttachToParent(up);
    } else {
      // A bone without a parent hangs from the skeleton node itself and is listed as a root.
      bone->AttachToParent(this);
      rootBones_[bone->GetName()] = bone;
    }
  }
  for (uint16_t j = 0; j < skeleton->getNumAnimations(); j++)
    AddAnimation(new SSkeletonAnimation(scene, skeleton->getAnimation(j)->getName(), this, j));
  // With a single bone the flag is false; it takes two or more to derive the box from the
  // skeleton.
  entity_->setUpdateBoundingBoxFromSkeleton(count > 1);
  const Ogre::MeshPtr& mesh = entity_->getMesh();
  // Raises the radius to at least 0.1: 0 becomes 0.1, 0.5 stays. The mesh is shared, so its other
  // entities see the change too.
  mesh->_setBoneBoundingRadius(std::max(mesh->getBoneBoundingRadius(), 0.1f));
  // Done last, so the entity gets a skeleton whose bones are already attached.
  parentEntity_->_SetSkeleton(this);
}

// Makes entity use this skeleton's renderer instance while keeping its own animation states, then
// records it as a sharer.
void SSkeleton::ShareSkeleton(SEntity* entity)
{
  if (!entity_) return;  // its entity is gone: nothing to share
  Ogre::Entity* other = entity->getOgreEntityPointer();
  const Ogre::AnimationStateSet* before = other->getAllAnimationStates();
  // Copied by value, since sharing destroys the entity's own state set and before would dangle.
  const Ogre::AnimationStateSet old = before ? Ogre::AnimationStateSet(*before) : Ogre::AnimationStateSet();
  other->shareSkeletonInstanceWith(entity_);
  if (Ogre::AnimationStateSet* now = other->getAllAnimationStates()) {
    // now is the set both entities use from here on, so a state of the same name takes the values
    // entity had, for both of them.
    for (const auto& [name, state] : old.getAnimationStates()) {
      if (!now->hasAnimationState(name))
        now->createAnimationState(name, state->getTimePosition(), state->getLength(), state->getWeight(),
                                  state->getEnabled());
      now->getAnimationState(name)->copyStateFrom(*state);
    }
    now->_notifyDirty();
  }
  other->setUpdateBoundingBoxFromSkeleton(GetNumBones() > 1);
  other->getMesh()->_setBoneBoundingRadius(std::max(entity_->getMesh()->getBoneBoundingRadius(), 0.1f));
  shared_ = true;
  // The parent is left out because the destructor clears it through parentEntity_.
  if (entity != parentEntity_) sharers_.insert(entity);
  entity->_SetSkeleton(this);
}

void SSkeleton::SetBindingPose()
{
  if (Ogre::SkeletonInstance* s = GetOgreSkeletonPointer()) s->setBindingPose();
}

SSkeleton::SkeletonAnimationMode SSkeleton::GetBlendMode() const
{
  Ogre::SkeletonInstance* s = GetOgreSkeletonPointer();
  return s ? static_cast<SkeletonAnimationMode>(s->getBlendMode()) : QV7_ANIMBLEND_AVERAGE;
}

void SSkeleton::SetBlendMode(SkeletonAnimationMode mode)
{
  if (Ogre::SkeletonInstance* s = GetOgreSkeletonPointer())
    s->setBlendMode(static_cast<Ogre::SkeletonAnimationBlendMode>(mode));
}

SBone* SSkeleton::GetBone(uint16_t index) const
{
  const auto it = bonesByIndex_.find(index);
  return it == bonesByIndex_.end() ? nullptr : it->second;
}

SBone* SSkeleton::GetBone(const std::string& name) const
{
  const auto it = bones_.find(name);
  return it == bones_.end() ? nullptr : it->second;
}

void SSkeleton::AddBone(SBone* bone)
{
  const std::string name = bone->GetName();
  if (bones_.count(name))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not add bone named " + quoted(name) + ", an element with the same name already exist!",
                "SSkeleton::AddBone");
  bones_[name] = bone;
  // rootBones_ is not filled here; Initialise does that once the parents are known.
  bonesByIndex_.emplace(bone->GetIndex(), bone);  // an index already there keeps its first bone
}

void SSkeleton::RemoveBone(const std::string& name)
{
  const auto it = bones_.find(name);
  if (it == bones_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not remove Bone named " + quoted(name) + ", element not found!", "SSkeleton::RemoveBone");
  SBone* bone = it->second;
  bones_.erase(it);
  const auto byIndex = bonesByIndex_.find(bone->GetIndex());
  // Compares the pointer too, as the index may belong to another bone that was added first.
  if (byIndex != bonesByIndex_.end() && byIndex->second == bone) bonesByIndex_.erase(byIndex);
  bone->UnsetSkeleton();
  rootBones_.erase(name);
}

void SSkeleton::RemoveBone(SBone* bone) { RemoveBone(bone->GetName()); }

// Does nothing when the bone has already left the map or its name now belongs to another bone;
// RemoveBone by name would throw in the first case and detach the wrong bone in the second.
void SSkeleton::_OnBoneDeletion(SBone* bone)
{
  const auto it = bones_.find(bone->GetName());
  if (it != bones_.end() && it->second == bone) RemoveBone(bone->GetName());
}

}  // namespace QV7
