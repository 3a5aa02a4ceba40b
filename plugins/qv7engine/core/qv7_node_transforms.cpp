// Node transforms: local and global position, orientation and scale through
// the renderer node, the dirty mark that keeps derived values current, the
// stored initial state and queries relative to another node.
//
// A light's renderer node holds the script's orientation times a half turn
// about Y (its light looks along the node's +Z). Scales never reach zero:
// OGRE cannot invert a zero scale. The scene root never moves.
#include <OgreMatrix3.h>

#include <vector>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"

namespace QV7 {

namespace {
const Ogre::Quaternion kLightTurn(0, 0, 1, 0);

Ogre::Vector3 limitScale(const Ogre::Vector3& s)
{
  Ogre::Vector3 r = s;
  if (std::abs(r.x) < 1e-6f) r.x = 1e-6f;
  if (std::abs(r.y) < 1e-6f) r.y = 1e-5f;
  if (std::abs(r.z) < 1e-6f) r.z = 1e-6f;
  return r;
}
bool hasZero(const Ogre::Vector3& v) { return v.x == 0 || v.y == 0 || v.z == 0; }
Ogre::Node::TransformSpace space(SNode::NodeTransformSpace s) { return static_cast<Ogre::Node::TransformSpace>(s); }
Ogre::Matrix4 full(Ogre::SceneNode* n)
{
  const Ogre::Affine3& a = n->_getFullTransform();
  return Ogre::Matrix4(a);
}

// The renderer updates a moved node's derived values when asked, but not
// those of the nodes below it until it draws: the node's renderer ancestors
// are made current first, from the top (the root never moves), then the
// node.
void makeCurrent(Ogre::Node* node)
{
  std::vector<Ogre::Node*> chain{node};
  for (Ogre::Node* n = node->getParent(); n && n->getParent(); n = n->getParent()) chain.push_back(n);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->_update(false, true);
}
}  // namespace

void SNode::refreshDerived()
{
  if (!dirty_ || !ogreNode_) return;
  makeCurrent(ogreNode_);
  dirty_ = false;
}

// The renderer parent's derived values made current; false without one.
bool SNode::refreshParent(Ogre::Node*& rendererParent)
{
  rendererParent = ogreNode_ ? ogreNode_->getParent() : nullptr;
  if (!rendererParent) return false;
  if (parent_ && parent_->dirty_) {
    makeCurrent(rendererParent);
    parent_->dirty_ = false;
  }
  return true;
}

void SNode::SetDirty(bool dirty)
{
  dirty_ = dirty;
  if (!dirty) return;
  for (const auto& [name, child] : children_) child->SetDirty(true);
}

Ogre::Matrix4 SNode::GetTransformationMatrix()
{
  if (!ogreNode_) return Ogre::Matrix4::IDENTITY;
  refreshDerived();
  return full(ogreNode_);
}

Ogre::Vector3 SNode::GetPosition() { return ogreNode_ ? ogreNode_->getPosition() : Ogre::Vector3::ZERO; }
Ogre::Vector3 SNode::GetScale() { return ogreNode_ ? ogreNode_->getScale() : Ogre::Vector3::UNIT_SCALE; }
Ogre::Quaternion SNode::GetOrientation()
{
  if (!ogreNode_) return Ogre::Quaternion::IDENTITY;
  const Ogre::Quaternion q = ogreNode_->getOrientation();
  return type_ == SO_LIGHT ? q * kLightTurn : q;
}

void SNode::SetPosition(const Ogre::Vector3& position)
{
  if (isSceneRoot() || !ogreNode_) return;
  if (type_ == SO_CAMERA && position == Ogre::Vector3::ZERO) {
    // A camera exactly at its parent's origin would sit in the plane of
    // what it looks at.
    ogreNode_->setPosition(0, 0, 0.15f);
  } else if (parentIsBone()) {
    if (movable_) {
      SBone* bone = static_cast<SBone*>(parent_);
      bone->DetachFromBone(this);
      if (bone->GetOgreSceneNodePointer()) bone->GetOgreSceneNodePointer()->setPosition(position);
      bone->AttachToBone(this);
    }
  } else {
    ogreNode_->setPosition(position);
  }
  SetDirty(true);
  UpdateNodeBody(false);
  UpdateRecastObject(true, true);
}

void SNode::SetOrientation(const Ogre::Quaternion& orientation)
{
  if (isSceneRoot() || !ogreNode_) return;
  if (parentIsBone()) {
    if (movable_) {
      SBone* bone = static_cast<SBone*>(parent_);
      bone->DetachFromBone(this);
      if (bone->GetOgreSceneNodePointer()) bone->GetOgreSceneNodePointer()->setOrientation(orientation);
      bone->AttachToBone(this);
    }
  } else if (type_ == SO_LIGHT) {
    ogreNode_->setOrientation(orientation * kLightTurn);
  } else {
    ogreNode_->setOrientation(orientation);
  }
  SetDirty(true);
  UpdateNodeBody(false);
}

void SNode::AddOrientation(const Ogre::Quaternion& orientation)
{
  const Ogre::Real length = std::sqrt(orientation.Norm());
  if (length == 0) return;
  const Ogre::Quaternion unit(orientation.w / length, orientation.x / length, orientation.y / length,
                              orientation.z / length);
  SetOrientation(GetOrientation() * unit);
}

void SNode::SetScale(const Ogre::Vector3& scale)
{
  if (isSceneRoot() || !ogreNode_) return;
  ogreNode_->setScale(limitScale(scale));
  SetDirty(true);
  UpdateNodeBody(true);
  UpdateRecastObject(true, true);
}

Ogre::Vector3 SNode::GetGlobalPosition()
{
  if (!ogreNode_) return Ogre::Vector3::ZERO;
  refreshDerived();
  return ogreNode_->_getDerivedPosition();
}

Ogre::Quaternion SNode::GetGlobalOrientation()
{
  if (!ogreNode_) return Ogre::Quaternion::IDENTITY;
  refreshDerived();
  const Ogre::Quaternion q = ogreNode_->_getDerivedOrientation();
  return type_ == SO_LIGHT ? q * kLightTurn : q;
}

Ogre::Vector3 SNode::GetGlobalScale()
{
  if (!ogreNode_) return Ogre::Vector3::UNIT_SCALE;
  refreshDerived();
  return ogreNode_->_getDerivedScale();
}

void SNode::SetGlobalPosition(const Ogre::Vector3& position, bool updateBody, bool updateObstacle,
                              bool updateCharacter)
{
  if (isSceneRoot() || !ogreNode_) return;
  if (parentIsBone()) {
    // Carried by the bone: the offset the bone holds is the position in
    // the bone's own world frame (a zero axis of its scale taken as 1e-6).
    if (movable_) {
      SBone* bone = static_cast<SBone*>(parent_);
      Ogre::Vector3 scale = bone->GetGlobalScale();
      for (int i = 0; i < 3; i++)
        if (scale[i] == 0) scale[i] = 0.000001f;
      const Ogre::Vector3 local =
          bone->GetGlobalOrientation().Inverse() * ((position - bone->GetGlobalPosition()) / scale);
      bone->DetachFromBone(this);
      if (bone->GetOgreSceneNodePointer()) bone->GetOgreSceneNodePointer()->setPosition(local);
      bone->AttachToBone(this);
    }
  } else {
    Ogre::Node* up = nullptr;
    if (refreshParent(up)) {
      const Ogre::Vector3 s = up->_getDerivedScale();
      if (hasZero(s)) return;
      ogreNode_->setPosition((up->_getDerivedOrientation().Inverse() * (position - up->_getDerivedPosition())) / s);
    } else {
      ogreNode_->setPosition(position);
    }
  }
  SetDirty(true);
  if (updateBody) UpdateNodeBody(false);
  UpdateRecastObject(updateObstacle, updateCharacter);
}

void SNode::SetGlobalOrientation(const Ogre::Quaternion& orientation, bool updateBody, bool updateObstacle,
                                 bool updateCharacter)
{
  if (isSceneRoot() || !ogreNode_) return;
  if (parentIsBone() && movable_) {
    SBone* bone = static_cast<SBone*>(parent_);
    const Ogre::Quaternion local = bone->GetGlobalOrientation().Inverse() * orientation;
    bone->DetachFromBone(this);
    if (bone->GetOgreSceneNodePointer()) bone->GetOgreSceneNodePointer()->setOrientation(local);
    bone->AttachToBone(this);
  }
  Ogre::Node* up = nullptr;
  Ogre::Quaternion local = refreshParent(up) ? up->_getDerivedOrientation().Inverse() * orientation : orientation;
  if (type_ == SO_LIGHT) local = local * kLightTurn;
  ogreNode_->setOrientation(local);
  SetDirty(true);
  if (updateBody) UpdateNodeBody(false);
  UpdateRecastObject(updateObstacle, updateCharacter);
}

void SNode::SetGlobalScale(const Ogre::Vector3& scale, bool updateBody)
{
  if (isSceneRoot() || !ogreNode_) return;
  const Ogre::Vector3 s = limitScale(scale);
  Ogre::Node* up = nullptr;
  if (refreshParent(up)) {
    const Ogre::Vector3 parentScale = up->_getDerivedScale();
    if (hasZero(parentScale)) return;
    ogreNode_->setScale(s / parentScale);
  } else {
    ogreNode_->setScale(s);
  }
  SetDirty(true);
  if (updateBody) UpdateNodeBody(true);
  UpdateRecastObject(true, true);
}

void SNode::StoreInitialPRS()
{
  if (!ogreNode_) return;
  initialPosition_ = ogreNode_->getPosition();
  initialOrientation_ = ogreNode_->getOrientation();
  initialScale_ = ogreNode_->getScale();
}

void SNode::ResetToInitialPRS()
{
  if (!ogreNode_) return;
  ogreNode_->setPosition(initialPosition_);
  ogreNode_->setOrientation(initialOrientation_);
  ogreNode_->setScale(initialScale_);
  UpdateNodeBody(true);
  UpdateRecastObject(true, true);
}

// Both give the identity, not the stored orientation.
void SNode::ResetToInitialOrientation()
{
  if (!ogreNode_) return;
  ogreNode_->resetOrientation();
  SetDirty(true);
}
void SNode::ResetOrientation() { ResetToInitialOrientation(); }

void SNode::ResetToInitialPosition()
{
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED, "Not implemented in Ogre 1.6!", "SNode::ResetToInitialPosition");
}
void SNode::ResetToInitialScale()
{
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED, "Not implemented in Ogre 1.6!", "SNode::ResetToInitialScale");
}

// The renderer node's own initial state, which nothing sets on a scene
// node (bones set theirs).
// The state StoreInitialPRS stored, the one ResetToInitialPRS restores
// (the renderer node's own initial state is never set on a scene node).
Ogre::Vector3 SNode::GetInitialPosition() { return initialPosition_; }
Ogre::Quaternion SNode::GetInitialOrientation() { return initialOrientation_; }
Ogre::Vector3 SNode::GetInitialScale() { return initialScale_; }

void SNode::Pitch(float angle, NodeTransformSpace s)
{
  if (!ogreNode_) return;
  ogreNode_->pitch(Ogre::Radian(angle), space(s));
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::Yaw(float angle, NodeTransformSpace s)
{
  if (!ogreNode_) return;
  ogreNode_->yaw(Ogre::Radian(angle), space(s));
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::Roll(float angle, NodeTransformSpace s)
{
  if (!ogreNode_) return;
  ogreNode_->roll(Ogre::Radian(angle), space(s));
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::Rotate(const Ogre::Vector3& axis, float angle, NodeTransformSpace s)
{
  if (!ogreNode_) return;
  ogreNode_->rotate(axis, Ogre::Radian(angle), space(s));
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::Rotate(Ogre::Quaternion q)
{
  if (!ogreNode_) return;
  ogreNode_->rotate(q, Ogre::Node::TS_LOCAL);
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::Translate(const Ogre::Vector3& v, NodeTransformSpace s)
{
  if (!ogreNode_) return;
  ogreNode_->translate(v, space(s));
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::SetDirection(const Ogre::Vector3& v, NodeTransformSpace s, const Ogre::Vector3& localDirection)
{
  if (!ogreNode_) return;
  ogreNode_->setDirection(v, space(s), localDirection);
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::LookAt(const Ogre::Vector3& target, NodeTransformSpace s, const Ogre::Vector3& localDirection)
{
  if (!ogreNode_) return;
  ogreNode_->lookAt(target, space(s), localDirection);
  SetDirty(true);
  UpdateNodeBody(false);
}
void SNode::SetInheritOrientation(bool inherit)
{
  if (ogreNode_) ogreNode_->setInheritOrientation(inherit);
}
bool SNode::GetInheritOrientation() { return ogreNode_ ? ogreNode_->getInheritOrientation() : true; }

Ogre::Vector3 SNode::GetDirection(bool world, const Ogre::Vector3& v) const
{
  if (!ogreNode_) return v;
  return (world ? ogreNode_->_getDerivedOrientation() : ogreNode_->getOrientation()) * v;
}

Ogre::Vector3 SNode::GetPositionFromNode(SNode* other)
{
  const Ogre::Matrix4 m = other->GetTransformationMatrix().inverse() * GetTransformationMatrix();
  return m.getTrans();
}

// The world orientations composed, not the relative matrix: that one
// carries both nodes' scales, and a rotation read from it would not be a
// unit quaternion.
Ogre::Quaternion SNode::GetOrientationFromNode(SNode* other)
{
  return other->GetGlobalOrientation().Inverse() * GetGlobalOrientation();
}

Ogre::Vector3 SNode::GetScaleFromNode(SNode* other)
{
  const Ogre::Vector3 g = other->GetGlobalScale();
  if (hasZero(g)) return Ogre::Vector3::UNIT_SCALE;
  return GetGlobalScale() / g;
}

}  // namespace QV7
