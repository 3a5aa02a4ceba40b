// QV7::SNode, the base of everything placed in a scene: one renderer scene
// node (none for a skeleton) bound back to the node under "SNode", the
// engine's own tree keyed by child name, the node kind, visibility with the
// static geometry it drives, picking and user flags, auto tracking, the
// stored initial state and the transforms (qv7_node_transforms.cpp).
//
// Invariants: the engine tree is a tree (attaching under a descendant lifts
// that descendant out first), a node never names a deleted parent, child or
// tracking target, and the scene root's renderer node is never destroyed.
// The scene owns every node; a node owns only its animations. VM thread
// only.
#pragma once
#include <OgreEntity.h>
#include <OgreSceneNode.h>
#include <OgreStaticGeometry.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_data.h"

namespace QV7 {

class SScene;
class SAnim;
class SNodeAnimation;
class SBody;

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
    SO_CUBE_MAP = 7,
    SO_REFLECTION_MAP = 8,
    SO_RENDER_TO_TEXTURE = 9,
    SO_LINE_ENTITY = 10,
    SO_VIRTUAL_POINTER = 11,
  };
  enum NodeTransformSpace { QV7_LOCAL_TS = 0, QV7_PARENT_TS = 1, QV7_WORLD_TS = 2 };
  using ChildMap = std::unordered_map<std::string, SNode*>;

  // A plain node, or with isRoot the scene's root node over the renderer's
  // root scene node.
  SNode(SScene* scene, const std::string& name, const bool& isRoot);
  SNode(SScene* scene, const std::string& name, const NodeType& type);
  ~SNode() override;

  NodeType GetNodeType() const { return type_; }
  SScene* GetParentScene() const { return scene_; }
  SNode* GetParentSceneNode() const { return parent_; }
  Ogre::SceneNode* GetOgreSceneNodePointer() const { return ogreNode_; }
  Ogre::MovableObject* GetMovableObjectPointer() const { return movable_; }
  ChildMap GetChildrenNodes() const { return children_; }

  // Virtual operations, in the order the kinds override them.
  virtual uint16_t GetNumChildren();
  virtual void SetCastShadows(bool on);
  virtual bool GetCastShadows() const;
  virtual void SetRenderingDistance(float distance);
  virtual float GetRenderingDistance() const;
  virtual Ogre::Vector3 GetBoundingBoxSize(bool includeChildren);
  virtual Ogre::Vector3 GetBoundingBoxCenter(bool);
  virtual Ogre::Vector3 GetWorldBoundingBoxSize(bool includeChildren);
  virtual Ogre::Vector3 GetWorldBoundingBoxCenter(bool);
  virtual Ogre::Matrix4 GetTransformationMatrix();
  virtual Ogre::Vector3 GetPosition();
  virtual void SetPosition(const Ogre::Vector3& position);
  virtual Ogre::Quaternion GetOrientation();
  virtual void SetOrientation(const Ogre::Quaternion& orientation);
  virtual void AddOrientation(const Ogre::Quaternion& orientation);
  virtual Ogre::Vector3 GetScale();
  virtual void SetScale(const Ogre::Vector3& scale);
  virtual Ogre::Vector3 GetGlobalPosition();
  virtual void SetGlobalPosition(const Ogre::Vector3& position, bool updateBody = true, bool updateObstacle = true,
                                 bool updateCharacter = true);
  virtual Ogre::Quaternion GetGlobalOrientation();
  virtual void SetGlobalOrientation(const Ogre::Quaternion& orientation, bool updateBody = true,
                                    bool updateObstacle = true, bool updateCharacter = true);
  virtual Ogre::Vector3 GetGlobalScale();
  virtual void SetGlobalScale(const Ogre::Vector3& scale, bool updateBody = true);
  virtual void StoreInitialPRS();
  virtual void ResetToInitialPRS();
  virtual void ResetToInitialOrientation();
  virtual Ogre::Vector3 GetInitialPosition();
  virtual Ogre::Quaternion GetInitialOrientation();
  virtual Ogre::Vector3 GetInitialScale();
  virtual void Pitch(float angle, NodeTransformSpace space);
  virtual void Yaw(float angle, NodeTransformSpace space);
  virtual void Roll(float angle, NodeTransformSpace space);
  virtual void Rotate(const Ogre::Vector3& axis, float angle, NodeTransformSpace space);
  virtual void Rotate(Ogre::Quaternion q);
  virtual void Translate(const Ogre::Vector3& v, NodeTransformSpace space);
  virtual void SetInheritOrientation(bool inherit);
  virtual bool GetInheritOrientation();
  virtual void ResetOrientation();

  // Transforms that no kind overrides.
  void SetDirection(const Ogre::Vector3& v, NodeTransformSpace space, const Ogre::Vector3& localDirection);
  void LookAt(const Ogre::Vector3& target, NodeTransformSpace space, const Ogre::Vector3& localDirection);
  void ResetToInitialPosition();
  void ResetToInitialScale();
  void SetDirty(bool dirty);
  bool IsDirty() const { return dirty_; }
  Ogre::Vector3 GetPositionFromNode(SNode* other);
  Ogre::Quaternion GetOrientationFromNode(SNode* other);
  Ogre::Vector3 GetScaleFromNode(SNode* other);
  Ogre::Vector3 GetDirection(bool world, const Ogre::Vector3& v) const;
  // The values the stored initial state holds (StoreInitialPRS).
  Ogre::Vector3 GetStoredPosition() const { return initialPosition_; }
  Ogre::Quaternion GetStoredOrientation() const { return initialOrientation_; }
  Ogre::Vector3 GetStoredScale() const { return initialScale_; }

  // Tree.
  void AttachToParent(SNode* parent);
  void DetachFromParent();
  void DetachAllChildren();
  void AddChildNode(SNode* child);
  void RemoveChildNode(SNode* child);

  // Visibility and static geometry.
  void SetVisible(const bool& visible, const bool& recursive);
  bool GetVisible() const { return visible_; }
  void SetAsStaticGeometry(const bool& enable);
  bool GetAsStaticGeometry() const { return staticGeometry_ != nullptr; }
  Ogre::StaticGeometry* GetStaticGeometry() const { return staticGeometry_; }
  void RestoreStaticGraph();

  // Bounding boxes of the subtree: the per-axis largest size found.
  Ogre::Vector3 GetSonsBoundingBox();
  Ogre::Vector3 GetSonsWorldBoundingBox();
  void SetShowBoundingBox(const bool& show);
  bool GetShowBoundingBox() const;

  // Auto tracking always turns local -Z to the target's origin.
  void SetAutoTracking(const bool& enable, SNode* target, const Ogre::Vector3& localDirection,
                       const Ogre::Vector3& offset);
  SNode* GetAutoTrackingTarget() const { return autoTarget_; }
  void DisableAutoTarget();

  // Flags.
  void SetFlags(const int& flags) { flags_ = flags; }
  int GetFlags() const { return flags_; }
  void SetSceneNodeMouseFlags(const int& flags) { mouseFlags_ = flags; }
  int GetSceneNodeMouseFlags() const { return mouseFlags_; }
  void SetSceneNodeIsMouseForeground(const bool& on) { mouseForeground_ = on; }
  bool GetSceneNodeIsMouseForeground() const { return mouseForeground_; }
  void SetSceneNodeIsMouseClick(const bool& on) { mouseClick_ = on; }
  bool GetSceneNodeIsMouseClick() const { return mouseClick_; }

  // True when this node and every ancestor are visible.
  bool IsVisibleInTree() const;
  // Only kinds with a box of their own are asked for it in a subtree's sizes.
  virtual bool HasOwnBoundingBox() const { return false; }

  // The node's animations, by name and by index; each also registered with
  // the scene, which plays it. The node owns and deletes them; an index is
  // never given twice.
  void AddAnimation(SAnim* animation);
  SNodeAnimation* CreateNodeAnimation(const std::string& name, const float& length);
  SAnim* GetAnimation(const std::string& name) const;
  SAnim* GetAnimation(const unsigned short& index) const;
  const std::map<std::string, SAnim*>& GetAnimations() const { return animations_; }
  size_t GetNumAnimations() const { return animations_.size(); }
  void RemoveAnimation(const std::string& name);
  void RemoveAnimation(SAnim* animation);
  void DeleteAnimation(SAnim* animation);
  bool IsAnimated() const;
  uint16_t _TakeAnimationIndex() { return nextAnimationIndex_++; }

  // The physics body: none until a creation succeeds; the node refers to
  // it and DeleteBody frees it. A failing test makes and changes nothing.
  // The offset forms place the shape at offset and orientation from the
  // node.
  SBody* CreateBoxBody(const Ogre::Vector3& size);
  SBody* CreateBoxBody(const Ogre::Vector3& size, const Ogre::Vector3& offset, const Ogre::Quaternion& orientation);
  SBody* CreateConeBody(const float& radius, const float& height);
  SBody* CreateConeBody(const float& radius, const float& height, const Ogre::Vector3& offset,
                        const Ogre::Quaternion& orientation);
  SBody* CreateEllipsoidBody(const Ogre::Vector3& radii);
  SBody* CreateEllipsoidBody(const Ogre::Vector3& radii, const Ogre::Vector3& offset,
                             const Ogre::Quaternion& orientation);
  SBody* CreateCapsuleBody(const float& radius, const float& height);
  SBody* CreateCapsuleBody(const float& radius, const float& height, const Ogre::Vector3& offset,
                           const Ogre::Quaternion& orientation);
  SBody* CreateCylinderBody(const float& radius, const float& height);
  SBody* CreateCylinderBody(const float& radius, const float& height, const Ogre::Vector3& offset,
                            const Ogre::Quaternion& orientation);
  SBody* CreateChamferCylinderBody(const float& radius, const float& height);
  SBody* CreateChamferCylinderBody(const float& radius, const float& height, const Ogre::Vector3& offset,
                                   const Ogre::Quaternion& orientation);
  SBody* CreatePyramidBody(const Ogre::Vector3& size);
  SBody* CreatePyramidBody(const Ogre::Vector3& size, const Ogre::Vector3& offset, const Ogre::Quaternion& orientation);
  SBody* CreateConvexHullBody(const float& tolerance);
  SBody* CreateConcaveHullBody(const float& tolerance);
  SBody* CreateTreeBody(const bool& optimise);
  bool HasBody() const { return body_ != nullptr; }
  SBody* GetBody() const { return body_; }
  void DeleteBody();
  // The body follows the node, through the subtree.
  virtual void UpdateNodeBody(bool withScale);
  // The subtree follows the bodies after a physics step.
  void UpdateNodeFromBody();
  void ResetNode();
  int GetBodyUpdates() const { return bodyUpdates_; }

  // The navigation role; registered only while the scene has a crowd
  // manager.
  void SetRecastCrowdType(int role);
  int GetRecastCrowdType() const { return recastRole_; }
  void SetRecastRadius(float radius);
  float GetRecastRadius() const { return recastRadius_; }
  void SetRecastHeight(float height);
  float GetRecastHeight() const { return recastHeight_; }
  void SetRecastCharacterDestination(const Ogre::Vector3& position, bool flag);
  void UpdateRecastObject(bool updateObstacle, bool updateCharacter);
  // Unique to this node in the process: a node made later at the same
  // address has another, so an event posted for this one never reaches it.
  uint64_t GetSerial() const { return serial_; }

 protected:
  void SetMovableObject(Ogre::MovableObject* object) { movable_ = object; }
  // Takes the node out of the crowd; the role stays stored.
  void leaveRecastRole();

 private:
  void build(bool isRoot);
  bool isSceneRoot() const;
  bool parentIsBone() const { return parent_ && parent_->type_ == SO_BONE; }
  // Makes the renderer node's derived values current after a change above.
  void refreshDerived();
  bool refreshParent(Ogre::Node*& rendererParent);
  template <class Make>
  SBody* createBody(const char* suffix, bool possible, Make make);
  bool hasTriangleMesh() const;

  SScene* scene_;
  Ogre::SceneNode* ogreNode_ = nullptr;
  Ogre::MovableObject* movable_ = nullptr;
  uint16_t nextAnimationIndex_ = 0;
  Ogre::Vector3 initialPosition_ = Ogre::Vector3::ZERO;
  Ogre::Quaternion initialOrientation_ = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 initialScale_ = Ogre::Vector3::UNIT_SCALE;
  NodeType type_;
  SNode* parent_ = nullptr;
  SNode* autoTarget_ = nullptr;
  std::set<SNode*> trackers_;  // the nodes whose remembered target this is
  Ogre::StaticGeometry* staticGeometry_ = nullptr;
  std::map<std::string, SAnim*> animations_;
  std::unordered_map<uint16_t, SAnim*> animationsByIndex_;
  SBody* body_ = nullptr;
  static uint64_t nextSerial();
  const uint64_t serial_ = nextSerial();
  int recastRole_ = 0;
  float recastRadius_ = 0.25f;
  float recastHeight_ = 2.0f;
  int mouseFlags_ = 1;
  bool mouseForeground_ = false;
  bool mouseClick_ = true;
  ChildMap children_;
  bool dirty_ = true;
  int flags_ = 0;
  bool visible_ = true;
  bool wrapsRoot_ = false;
  int bodyUpdates_ = 0;
};

}  // namespace QV7
