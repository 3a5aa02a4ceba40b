// Bones moved by hand through the renderer bone of their index, their world
// transform through the entity's scene node, and objects hung on them.
#include "plugins/qv7engine/core/qv7_bone.h"

#include <OgreSkeletonInstance.h>
#include <OgreTagPoint.h>

#include "plugins/qv7engine/core/qv7_skeleton.h"

namespace QV7 {

namespace {
// The engine's spaces are numbered as the renderer's.
Ogre::Node::TransformSpace ogreSpace(SNode::NodeTransformSpace space)
{
  // A plain cast with no lookup, so the two enums have to keep the same order: an enumerator moved
  // on one side only would make Translate and Rotate work in another space.
  return static_cast<Ogre::Node::TransformSpace>(space);
}

// A zero axis of a scale would give the renderer bone infinities.
Ogre::Vector3 divisor(Ogre::Vector3 scale)
{
  // Exact zeros alone are replaced, axis by axis: (2, 0, 1) becomes (2, 0.000001, 1). The vector
  // is passed by value, so the caller's scale stays as it is.
  for (int i = 0; i < 3; i++)
    if (scale[i] == 0) scale[i] = 0.000001f;
  return scale;
}

// Takes the object off whatever carries it: a bone of any entity, or a node.
void takeOff(Ogre::MovableObject* object)
{
  if (!object->isAttached()) return;
  if (object->isParentTagPoint()) {
    // The tag point is the renderer's link between a bone and an object. It is asked for its
    // entity because the object may hang on another entity than this bone's, and that one has to
    // let it go.
    Ogre::TagPoint* tag = static_cast<Ogre::TagPoint*>(object->getParentNode());
    tag->getParentEntity()->detachObjectFromBone(object);
  } else {
    object->detachFromParent();
  }
}
}  // namespace

// The skeleton is dereferenced here, so it must not be null. Its entity is read once and kept
// until UnsetSkeleton or the destructor clears both pointers together.
SBone::SBone(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index)
    : SNode(scene, name, SO_BONE), skeleton_(skeleton), entity_(skeleton->GetOgreEntity()), index_(index)
{
}

SBone::~SBone()
{
  // Skipped after UnsetSkeleton, so a skeleton that has already let go of the bone is not called
  // back.
  if (skeleton_) skeleton_->_OnBoneDeletion(this);
  skeleton_ = nullptr;
  entity_ = nullptr;
}

Ogre::Bone* SBone::GetOgreBonePointer() const
{
  // The renderer bone is looked up again on each call and never stored. The result is null when
  // unbound, when the entity has no skeleton, or when the index is too high: index 12 in a
  // skeleton of 12 bones gives null.
  if (!bound()) return nullptr;
  Ogre::SkeletonInstance* skeleton = entity_->getSkeleton();
  return skeleton && index_ < skeleton->getNumBones() ? skeleton->getBone(index_) : nullptr;
}

// Also null while the entity hangs on no scene node; the world getters then answer their defaults
// and the world setters do nothing, even though the renderer bone exists.
Ogre::SceneNode* SBone::entityNode() const { return entity_ ? entity_->getParentSceneNode() : nullptr; }

// The local setters share this path. Without a renderer bone the change is not run and the body is
// not updated.
template <class Change>
void SBone::byHand(Change change)
{
  Ogre::Bone* bone = GetOgreBonePointer();
  if (!bone) return;
  bone->setManuallyControlled(true);
  change(bone);
  // Must come after the change, since it records the pose the bone has at this moment; animations
  // are applied relative to it.
  bone->setInitialState();
  // Control is handed back, otherwise animations would leave this bone alone from now on.
  bone->setManuallyControlled(false);
  UpdateNodeBody(false);
}

// ---- local transform ------------------------------------------------------------------

Ogre::Vector3 SBone::GetPosition()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  return bone ? bone->getPosition() : Ogre::Vector3::ZERO;
}
Ogre::Quaternion SBone::GetOrientation()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  return bone ? bone->getOrientation() : Ogre::Quaternion::IDENTITY;
}
Ogre::Vector3 SBone::GetScale()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  return bone ? bone->getScale() : Ogre::Vector3::UNIT_SCALE;
}
Ogre::Vector3 SBone::GetInitialPosition()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  return bone ? bone->getInitialPosition() : Ogre::Vector3::ZERO;
}
Ogre::Quaternion SBone::GetInitialOrientation()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  return bone ? bone->getInitialOrientation() : Ogre::Quaternion::IDENTITY;
}
Ogre::Vector3 SBone::GetInitialScale()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  return bone ? bone->getInitialScale() : Ogre::Vector3::ZERO;
}
bool SBone::GetInheritOrientation()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  return bone ? bone->getInheritOrientation() : false;
}
uint16_t SBone::GetNumChildren()
{
  const Ogre::Bone* bone = GetOgreBonePointer();
  // The renderer makes the tag points of attached objects children of the bone, so they count here
  // too.
  return bone ? bone->numChildren() : 0;
}
Ogre::Matrix4 SBone::GetTransformationMatrix()
{
  Ogre::Bone* bone = GetOgreBonePointer();
  // Includes the parent bones, so this is the transform in the skeleton's space, not relative to
  // the parent as GetPosition is.
  return bone ? Ogre::Matrix4(bone->_getFullTransform()) : Ogre::Matrix4::IDENTITY;
}

void SBone::SetPosition(const Ogre::Vector3& position)
{
  byHand([&](Ogre::Bone* b) { b->setPosition(position); });
}
void SBone::SetScale(const Ogre::Vector3& scale)
{
  byHand([&](Ogre::Bone* b) { b->setScale(scale); });
}
void SBone::SetOrientation(const Ogre::Quaternion& orientation)
{
  Ogre::Quaternion q = orientation;
  // Normalised in a copy because the argument is const: (2, 0, 0, 0) becomes the identity (1, 0,
  // 0, 0).
  q.normalise();
  byHand([&](Ogre::Bone* b) { b->setOrientation(q); });
}
void SBone::Translate(const Ogre::Vector3& offset, NodeTransformSpace space)
{
  byHand([&](Ogre::Bone* b) { b->translate(offset, ogreSpace(space)); });
}
void SBone::Rotate(const Ogre::Vector3& axis, float angle, NodeTransformSpace space)
{
  // Angles are radians here and in Pitch, Yaw and Roll: a quarter turn is about 1.5708.
  byHand([&](Ogre::Bone* b) { b->rotate(axis, Ogre::Radian(angle), ogreSpace(space)); });
}
void SBone::Pitch(float angle, NodeTransformSpace space)
{
  byHand([&](Ogre::Bone* b) { b->pitch(Ogre::Radian(angle), ogreSpace(space)); });
}
void SBone::Yaw(float angle, NodeTransformSpace space)
{
  byHand([&](Ogre::Bone* b) { b->yaw(Ogre::Radian(angle), ogreSpace(space)); });
}
void SBone::Roll(float angle, NodeTransformSpace space)
{
  byHand([&](Ogre::Bone* b) { b->roll(Ogre::Radian(angle), ogreSpace(space)); });
}
void SBone::ResetToInitialOrientation()
{
  byHand([](Ogre::Bone* b) { b->setOrientation(Ogre::Quaternion::IDENTITY); });
}
void SBone::ResetOrientation()
{
  if (Ogre::Bone* bone = GetOgreBonePointer()) bone->resetOrientation();
}
void SBone::SetInheritOrientation(bool on)
{
  // Needs no byHand: the flag is not part of the initial state, which holds position, orientation
  // and scale.
  if (Ogre::Bone* bone = GetOgreBonePointer()) bone->setInheritOrientation(on);
}

void SBone::AddOrientation(const Ogre::Quaternion& orientation)
{
  Ogre::Quaternion q = orientation;
  q.normalise();
  // Multiplied on the right, so the added turn is about the bone's own axes. SetOrientation
  // updates the body through byHand; the other branch has to do it itself.
  if (bound() && !(q == Ogre::Quaternion::ZERO)) SetOrientation(GetOrientation() * q);
  else UpdateNodeBody(false);
}

// ---- world transform ------------------------------------------------------------------

Ogre::Vector3 SBone::GetGlobalPosition()
{
  Ogre::Bone* bone = GetOgreBonePointer();
  Ogre::SceneNode* node = entityNode();
  if (!bone || !node) return Ogre::Vector3::ZERO;
  // Scale, then turn, then shift: a skeleton-space (1, 0, 0) under an unturned node at (10, 0, 0)
  // with scale 2 gives (12, 0, 0). SetGlobalPosition undoes the steps in reverse.
  return node->_getDerivedPosition() +
         node->_getDerivedOrientation() * (bone->_getDerivedPosition() * node->_getDerivedScale());
}

Ogre::Quaternion SBone::GetGlobalOrientation()
{
  Ogre::Bone* bone = GetOgreBonePointer();
  Ogre::SceneNode* node = entityNode();
  if (!bone || !node) return Ogre::Quaternion::IDENTITY;
  return node->_getDerivedOrientation() * bone->_getDerivedOrientation();
}

Ogre::Vector3 SBone::GetGlobalScale()
{
  Ogre::Bone* bone = GetOgreBonePointer();
  Ogre::SceneNode* node = entityNode();
  if (!bone || !node) return Ogre::Vector3::UNIT_SCALE;
  // The node's scale is taken as the lengths of its matrix columns, so it is never negative: a
  // mirrored axis of -2 reads as 2.
  const Ogre::Affine3& full = node->_getFullTransform();
  Ogre::Vector3 scale;
  for (int axis = 0; axis < 3; axis++)
    scale[axis] = Ogre::Vector3(full[0][axis], full[1][axis], full[2][axis]).length();
  return scale * bone->_getDerivedScale();
}

// The two unnamed flags have no effect on a bone; only the body is updated.
void SBone::SetGlobalPosition(const Ogre::Vector3& position, bool updateBody, bool, bool)
{
  Ogre::Bone* bone = GetOgreBonePointer();
  Ogre::SceneNode* node = entityNode();
  if (!bone || !node) return;
  // Turned back first, then unscaled: the world position is the node's
  // position plus its orientation times the scaled skeleton-space one.
  const Ogre::Vector3 local =
      (node->_getDerivedOrientation().Inverse() * (position - node->_getDerivedPosition())) /
      divisor(node->_getDerivedScale());
  bone->setManuallyControlled(true);
  // A derived position is converted through the parent bone, so it needs one. For a root bone the
  // skeleton-space position is already the local one.
  if (bone->getParent())
    bone->_setDerivedPosition(local);
  else
    bone->setPosition(local);
  bone->setInitialState();
  bone->setManuallyControlled(false);
  if (updateBody) UpdateNodeBody(false);
}

void SBone::SetGlobalOrientation(const Ogre::Quaternion& orientation, bool updateBody, bool, bool)
{
  Ogre::Bone* bone = GetOgreBonePointer();
  Ogre::SceneNode* node = entityNode();
  if (!bone || !node) return;
  // Inverse of the product in GetGlobalOrientation: the node's turn is taken off on the left,
  // leaving the skeleton-space orientation.
  const Ogre::Quaternion local = node->_getDerivedOrientation().Inverse() * orientation;
  bone->setManuallyControlled(true);
  if (bone->getParent())
    bone->_setDerivedOrientation(local);
  else
    bone->setOrientation(local);
  bone->setInitialState();
  bone->setManuallyControlled(false);
  if (updateBody) UpdateNodeBody(false);
}

void SBone::SetGlobalScale(const Ogre::Vector3& scale, bool updateBody)
{
  Ogre::Bone* bone = GetOgreBonePointer();
  Ogre::SceneNode* node = entityNode();
  if (!bone || !node) return;
  Ogre::Vector3 local = scale / divisor(node->_getDerivedScale());
  // The parent's scale is divided out too, as the bone inherits it: world 6 under a node of 2 and
  // a parent of 1.5 gives 6 / 2 / 1.5 = 2.
  if (Ogre::Node* parent = bone->getParent()) local /= divisor(parent->_getDerivedScale());
  bone->setManuallyControlled(true);
  bone->setScale(local);
  bone->setInitialState();
  bone->setManuallyControlled(false);
  if (updateBody) UpdateNodeBody(false);
}

// ---- initial pose ----------------------------------------------------------------------

void SBone::StoreInitialPRS()
{
  Ogre::Bone* bone = GetOgreBonePointer();
  if (!bone) return;
  bone->setManuallyControlled(true);
  bone->setInitialState();
  bone->setManuallyControlled(false);
  // Position and orientation are kept in the skeleton's space but the scale in world space, so
  // ResetToInitialPRS has to restore the scale through SetGlobalScale.
  storedPosition_ = bone->_getDerivedPosition();
  storedOrientation_ = bone->_getDerivedOrientation();
  storedScale_ = GetGlobalScale();
}

// Without an earlier StoreInitialPRS this restores the member defaults: origin, identity and unit
// scale.
void SBone::ResetToInitialPRS()
{
  Ogre::Bone* bone = GetOgreBonePointer();
  if (!bone) return;
  bone->setManuallyControlled(true);
  if (bone->getParent()) {
    bone->_setDerivedPosition(storedPosition_);
    bone->_setDerivedOrientation(storedOrientation_);
  } else {
    bone->setPosition(storedPosition_);
    bone->setOrientation(storedOrientation_);
  }
  bone->setInitialState();
  bone->setManuallyControlled(false);
  // Comes last so that its body update sees the whole restored pose. If the entity's node was
  // scaled from 1 to 2 since storing, the local scale comes out halved.
  SetGlobalScale(storedScale_, true);
}

Ogre::Quaternion SBone::ConvertWorldToLocalOrientation(const Ogre::Quaternion& orientation) const
{
  Ogre::Bone* bone = GetOgreBonePointer();
  // The bone's hierarchy ends at the skeleton, so the turn of the entity's scene node is not taken
  // off here.
  return bone ? bone->convertWorldToLocalOrientation(orientation) : Ogre::Quaternion::IDENTITY;
}

// ---- objects on the bone ---------------------------------------------------------------

void SBone::AttachToBone(SNode* node)
{
  Ogre::Bone* bone = GetOgreBonePointer();
  Ogre::MovableObject* object = node ? node->GetMovableObjectPointer() : nullptr;
  if (!bone || !object) return;
  // The renderer refuses an object that is still attached. The checks come first, so a failed call
  // leaves the object where it was.
  takeOff(object);
  Ogre::SceneNode* offset = GetOgreSceneNodePointer();
  entity_->attachObjectToBone(bone->getName(), object, offset->getOrientation(), offset->getPosition());
}

void SBone::DetachFromBone(SNode* node)
{
  Ogre::MovableObject* object = node ? node->GetMovableObjectPointer() : nullptr;
  if (!bound() || !object || !object->isParentTagPoint()) return;
  takeOff(object);
  // Back under the node's own scene node, so the object follows its node again.
  node->GetOgreSceneNodePointer()->attachObject(object);
}

void SBone::AttachToBone(Ogre::MovableObject* object)
{
  Ogre::Bone* bone = GetOgreBonePointer();
  if (!bone || !object) return;
  takeOff(object);
  entity_->attachObjectToBone(bone->getName(), object);
}

void SBone::DetachFromBone(Ogre::MovableObject* object)
{
  if (!bound() || !object || !object->isParentTagPoint()) return;
  // Goes to this bone's own entity, so the object has to hang on that one; afterwards it is
  // attached to nothing.
  entity_->detachObjectFromBone(object);
}

}  // namespace QV7
