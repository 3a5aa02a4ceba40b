// Scene nodes: construction and teardown, the engine tree beside the
// renderer's, visibility and static geometry, bounding boxes, tracking.
#include "plugins/qv7engine/core/qv7_node.h"

#include <stdexcept>
#include <vector>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/physics/qv7_body.h"

namespace QV7 {

namespace {
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
// Throws a standard logic_error, not an OGRE exception, so a caller that catches only
// Ogre::Exception misses it.
[[noreturn]] void noBoundingBox(const char* operation)
{
  throw std::logic_error(std::string("SNode::") + operation + " : This SNode object do not manage any bounding box!");
}
}  // namespace

uint64_t SNode::nextSerial()
{
  // The first serial is 1, so 0 never names a node. The counter is not synchronised, which relies
  // on nodes being made on one thread.
  static uint64_t last = 0;
  return ++last;
}

SNode::SNode(SScene* scene, const std::string& name, const bool& isRoot)
    : SData(name), scene_(scene), type_(SO_NODE)
{
  // build() reads type_ and scene_, so it runs in the body, after the initialisers have set them.
  build(isRoot);
}

SNode::SNode(SScene* scene, const std::string& name, const NodeType& type) : SData(name), scene_(scene), type_(type)
{
  build(false);
}

void SNode::build(bool isRoot)
{
  if (isRoot) {
    // Recorded here because the scene need not name this node as its root yet while the
    // constructor runs.
    wrapsRoot_ = true;
    ogreNode_ = scene_->GetOgreScenePointer()->getRootSceneNode();
    // The Any holds exactly an SNode*, so it has to be read back as that type and not as a derived
    // kind.
    ogreNode_->getUserObjectBindings().setUserAny("SNode", Ogre::Any(this));
    return;
  }
  if (type_ == SO_SKELETON) return;  // no renderer node, no parent: its creator attaches it
  ogreNode_ = scene_->GetOgreScenePointer()->createSceneNode(GetName());
  try {
    ogreNode_->getUserObjectBindings().setUserAny("SNode", Ogre::Any(this));
    // Without a root in the scene the node stays unattached. AttachToParent ends in the virtual
    // UpdateNodeBody, which at this point runs SNode's own version because the derived part is not
    // built yet.
    if (SNode* root = scene_->GetRootNode()) AttachToParent(root);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the renderer node has
    // to be given back here.
    scene_->GetOgreScenePointer()->destroySceneNode(ogreNode_);
    throw;
  }
}

bool SNode::isSceneRoot() const { return wrapsRoot_ || scene_->GetRootNode() == this; }

SNode::~SNode()
{
  // A body dies with its node: its callbacks name the node.
  DeleteBody();
  // A character or cylinder obstacle leaves the crowd with its node.
  if (recastRole_ == SRecastCrowdManager::QV7_NAVIGATION_CYLINDER_OBSTACLE ||
      recastRole_ == SRecastCrowdManager::QV7_NAVIGATION_STEER_CHARACTER ||
      recastRole_ == SRecastCrowdManager::QV7_NAVIGATION_CHARACTER)
    leaveRecastRole();
  // Has to precede the detaching: dissolving the geometry puts the renderer node back under its
  // parent's, which it finds through parent_.
  SetAsStaticGeometry(false);
  DetachFromParent();
  // The kind's own part is gone by now (a bone has given back what it
  // carried): the children leave this node as a plain one.
  const ChildMap children = children_;
  // Works on a copy because RemoveChildNode erases from children_. The children are released, not
  // deleted.
  for (const auto& [name, child] : children) {
    RemoveChildNode(child);
    child->parent_ = nullptr;
  }
  // The copy keeps the loop valid whatever the removal does to the map. Comparing the pointer
  // found under the key with the animation at hand spares a different animation registered under
  // the same key.
  const auto animations = animations_;
  for (const auto& [name, anim] : animations) {
    // A scene that already let go of its animations (DeleteAllAnimations
    // passes over a node's) has nothing to remove.
    if (scene_->GetAnimation(SScene::AnimationKey(anim)) == anim)
      scene_->RemoveAnimation(anim);
    else
      scene_->EnableAnimation(anim, false);
    delete anim;
  }
  animations_.clear();
  animationsByIndex_.clear();
  // No node keeps tracking this one once it is gone.
  DisableAutoTarget();
  // The other direction: takes this node out of its own target's trackers_, which would otherwise
  // keep a dangling pointer. It uses the renderer node and so comes before that is destroyed.
  SetAutoTracking(false, nullptr, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO);
  if (ogreNode_) {
    if (!isSceneRoot()) {
      ogreNode_->getUserObjectBindings().clear();
      scene_->GetOgreScenePointer()->destroySceneNode(ogreNode_);
    } else {
      // The renderer's root stays in place, so only this node's own binding is taken off it.
      ogreNode_->getUserObjectBindings().eraseUserAny("SNode");
    }
  }
  ogreNode_ = nullptr;
  autoTarget_ = nullptr;
  children_.clear();
}

// Counts the renderer's children, not children_. The two differ when a child has no renderer node
// or has left the renderer tree as static geometry.
uint16_t SNode::GetNumChildren() { return ogreNode_ ? static_cast<uint16_t>(ogreNode_->numChildren()) : 0; }

// Attaching under a descendant would make the tree a cycle: that
// descendant is lifted out of its own parent first, as a direct child is.
void SNode::AttachToParent(SNode* parent)
{
  if (!parent || parent == this) return;
  // In a chain of grandparent, parent and child, attaching the grandparent to the child first
  // lifts the child out; the result is child, grandparent, parent.
  for (SNode* up = parent->parent_; up; up = up->parent_)
    if (up == this) {
      parent->DetachFromParent();
      break;
    }
  DetachFromParent();
  if (parent->type_ == SO_BONE) static_cast<SBone*>(parent)->AttachToBone(this);
  parent->AddChildNode(this);
  // Set only after AddChildNode, which throws on a duplicate name, so parent_ never names a node
  // that refused this one.
  parent_ = parent;
  SetDirty(true);
  // The world transform may change with the new parent, so the physics body is brought along,
  // scale included.
  UpdateNodeBody(true);
}

void SNode::DetachFromParent()
{
  if (!parent_) return;
  SNode* parent = parent_;
  // The bone is told while parent_ and the child entry still stand, in the same order as when
  // attaching.
  if (parent->type_ == SO_BONE) static_cast<SBone*>(parent)->DetachFromBone(this);
  parent->RemoveChildNode(this);
  parent_ = nullptr;
}

void SNode::DetachAllChildren()
{
  // A copy, since each DetachFromParent erases its entry from children_.
  const ChildMap children = children_;
  for (const auto& [name, child] : children) child->DetachFromParent();
}

void SNode::AddChildNode(SNode* child)
{
  const std::string& name = child->GetName();
  if (children_.count(name))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not add node named " + quoted(name) + ", an element with the same name already exist!",
                "SNode::AddChildNode");
  // OGRE refuses a child that already has a parent, so the renderer node leaves its old one first.
  // A node already in the right place is left alone, and a pair in which either has no renderer
  // node is linked in the engine tree only.
  if (ogreNode_ && child->ogreNode_ && child->ogreNode_->getParent() != ogreNode_) {
    if (child->ogreNode_->getParent()) child->ogreNode_->getParent()->removeChild(child->ogreNode_);
    ogreNode_->addChild(child->ogreNode_);
  }
  children_[name] = child;
}

void SNode::RemoveChildNode(SNode* child)
{
  const std::string& name = child->GetName();
  // Looked up by the child's present name, which must still be the one it was attached under.
  const auto it = children_.find(name);
  if (it == children_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not remove Node named " + quoted(name) + ", element not found!", "SNode::RemoveChildNode");
  if (ogreNode_ && child->ogreNode_) {
    // Not a renderer child while baked into static geometry.
    try {
      ogreNode_->removeChild(child->ogreNode_);
    } catch (const Ogre::Exception&) {
    }
  }
  children_.erase(it);
}

void SNode::SetVisible(const bool& visible, const bool& recursive)
{
  visible_ = visible;
  Ogre::StaticGeometry* geometry = nullptr;
  // Takes the nearest geometry from this node upwards. A baked node cannot be hidden apart from
  // the rest, so the call then shows or hides the whole geometry.
  for (SNode* n = this; n && !geometry; n = n->parent_) geometry = n->staticGeometry_;
  if (geometry)
    geometry->setVisible(visible);
  else if (ogreNode_)
    ogreNode_->setVisible(visible, false);
  if (type_ == SO_LIGHT) static_cast<SLight*>(this)->SetVisible(visible);
  if (recursive) {
    const ChildMap children = children_;
    for (const auto& [name, child] : children) child->SetVisible(visible, true);
  }
}

void SNode::SetAsStaticGeometry(const bool& enable)
{
  Ogre::SceneManager* sm = scene_->GetOgreScenePointer();
  // Existing geometry is dissolved whichever value is asked for, so enabling a node again rebuilds
  // its geometry from the present state.
  if (staticGeometry_) {
    sm->destroyStaticGeometry(GetName());
    staticGeometry_ = nullptr;
    RestoreStaticGraph();
    if (ogreNode_) ogreNode_->setVisible(visible_, true);
  }
  if (!enable || !ogreNode_) return;
  // An ancestor's geometry already contains this subtree; baking it again would draw it twice.
  for (SNode* up = parent_; up; up = up->parent_)
    if (up->staticGeometry_) return;
  const ChildMap children = children_;
  // Dissolving a child's own geometry returns its renderer node to this one, so that it is
  // included in the new build.
  for (const auto& [name, child] : children) child->SetAsStaticGeometry(false);
  Ogre::StaticGeometry* geometry = sm->createStaticGeometry(GetName());
  try {
    geometry->destroy();
    geometry->addSceneNode(ogreNode_);
    // Only an entity is asked, because SNode's own GetCastShadows throws.
    geometry->setCastShadows(type_ == SO_ENTITY ? GetCastShadows() : true);
    geometry->build();
    geometry->setVisible(visible_);
  } catch (...) {
    // staticGeometry_ is still null here, so a failed build leaves the node unbaked and the
    // geometry's name free.
    sm->destroyStaticGeometry(geometry);
    throw;
  }
  staticGeometry_ = geometry;
  // The built copy is drawn instead of the subtree, which leaves the
  // renderer tree; the engine tree keeps it.
  ogreNode_->setVisible(false, true);
  if (parent_ && parent_->ogreNode_ && ogreNode_->getParent() == parent_->ogreNode_)
    parent_->ogreNode_->removeChild(ogreNode_);
}

void SNode::RestoreStaticGraph()
{
  if (parent_ && parent_->ogreNode_ && ogreNode_) {
    // addChild throws for a node that already has a parent. That is the normal case for nodes
    // still in place, so the exception is dropped and the walk goes on.
    try {
      parent_->ogreNode_->addChild(ogreNode_);
    } catch (const Ogre::Exception&) {
    }
  }
  const ChildMap children = children_;
  for (const auto& [name, child] : children) child->RestoreStaticGraph();
}

void SNode::SetCastShadows(bool)
{
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED, "This SNode object do not manage Shadow Casting!",
              "SNode::SetCastShadows");
}
bool SNode::GetCastShadows() const
{
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED, "This SNode object do not manage Shadow Casting!",
              "SNode::GetCastShadows");
}
void SNode::SetRenderingDistance(float)
{
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED, "This SNode object do not manage Rendering distance!",
              "SNode::SetRenderingDistance");
}
float SNode::GetRenderingDistance() const
{
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED, "This SNode object do not manage Rendering distance!",
              "SNode::GetRenderingDistance");
}

Ogre::Vector3 SNode::GetBoundingBoxSize(bool includeChildren)
{
  // With children included any node can answer; without them a kind that does not override this
  // has no box to report.
  if (includeChildren) return GetSonsBoundingBox();
  noBoundingBox("GetBoundingBoxSize");
}
Ogre::Vector3 SNode::GetBoundingBoxCenter(bool) { noBoundingBox("GetBoundingBoxCenter"); }
Ogre::Vector3 SNode::GetWorldBoundingBoxSize(bool includeChildren)
{
  if (includeChildren) return GetSonsWorldBoundingBox();
  noBoundingBox("GetWorldBoundingBoxSize");
}
Ogre::Vector3 SNode::GetWorldBoundingBoxCenter(bool) { noBoundingBox("GetWorldBoundingBoxCenter"); }

Ogre::Vector3 SNode::GetSonsBoundingBox()
{
  Ogre::Vector3 own(0, 0, 0);
  bool hasOwn = HasOwnBoundingBox();
  if (hasOwn) {
    try {
      // Must pass false: with true, SNode's version would call back into this method without end.
      // A kind that has a box but fails to give it counts as having none.
      own = GetBoundingBoxSize(false);
    } catch (const std::exception&) {
      hasOwn = false;
    }
  }
  Ogre::Vector3 size = hasOwn ? own : Ogre::Vector3(0, 0, 0);
  const ChildMap children = children_;
  // Takes the larger value on each axis and ignores positions, so it is not the size of a box
  // around all: (2, 1, 1) and (1, 3, 1) give (2, 3, 1). A subtree without boxes gives zero.
  for (const auto& [name, child] : children) size.makeCeil(child->GetSonsBoundingBox());
  return size;
}

Ogre::Vector3 SNode::GetSonsWorldBoundingBox()
{
  Ogre::Vector3 own(0, 0, 0);
  bool hasOwn = HasOwnBoundingBox();
  if (hasOwn) {
    try {
      own = GetWorldBoundingBoxSize(false);
    } catch (const std::exception&) {
      hasOwn = false;
    }
  }
  Ogre::Vector3 size = hasOwn ? own : Ogre::Vector3(0, 0, 0);
  const ChildMap children = children_;
  // Combined per axis like the local sizes, but from each node's world size.
  for (const auto& [name, child] : children) size.makeCeil(child->GetSonsWorldBoundingBox());
  return size;
}

void SNode::SetShowBoundingBox(const bool& show)
{
  if (ogreNode_) ogreNode_->showBoundingBox(show);
}
bool SNode::GetShowBoundingBox() const { return ogreNode_ && ogreNode_->getShowBoundingBox(); }

void SNode::SetAutoTracking(const bool& enable, SNode* target, const Ogre::Vector3&, const Ogre::Vector3&)
{
  // Leaves the old target's set before joining the new one, so setting the same target again keeps
  // the registration.
  if (autoTarget_) autoTarget_->trackers_.erase(this);
  autoTarget_ = target;
  if (target) target->trackers_.insert(this);
  if (!ogreNode_) return;
  Ogre::SceneNode* to = target ? target->ogreNode_ : nullptr;
  // The target stays remembered even when enable is false; only the renderer's tracking is off. A
  // target without a renderer node cannot be followed and also turns it off.
  ogreNode_->setAutoTracking(enable && to, to, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO);
}

// Each node knows who remembers it, so that a deletion among many nodes
// costs only its own trackers.
void SNode::DisableAutoTarget()
{
  // A copy, because each SetAutoTracking call erases its node from trackers_.
  const std::set<SNode*> trackers = trackers_;
  for (SNode* node : trackers)
    node->SetAutoTracking(false, nullptr, Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO);
}

bool SNode::IsVisibleInTree() const
{
  // Reads the engine's own flags, so the answer also holds for nodes whose renderer node is hidden
  // because static geometry stands in for it.
  for (const SNode* n = this; n; n = n->parent_)
    if (!n->visible_) return false;
  return true;
}

}  // namespace QV7
