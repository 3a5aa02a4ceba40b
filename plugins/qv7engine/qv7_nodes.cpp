// Plain nodes, entities, cameras and bones over their renderer objects.
#include "plugins/qv7engine/qv7_nodes.h"

#include <OgreCamera.h>
#include <OgreMeshManager.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <vector>

#include "plugins/qv7engine/qv7_meshes.h"
#include "plugins/qv7engine/qv7_scene.h"
#include "plugins/qv7engine/qv7_scene_parts.h"
#include "plugins/qv7engine/qv7_skeleton.h"

namespace QV7 {

SNode::SNode(SScene* scene, const std::string& name, bool wrapRoot)
    : SData(name), scene_(scene), type_(SO_NODE), wrapsRoot_(wrapRoot)
{
  if (wrapRoot) {
    ogreNode_ = scene->GetOgreScenePointer()->getRootSceneNode();
    ogreNode_->getUserObjectBindings().setUserAny("SNode", Ogre::Any(this));
  } else {
    build();
  }
}

SNode::SNode(SScene* scene, const std::string& name, NodeType type) : SData(name), scene_(scene), type_(type)
{
  build();
}

void SNode::build()
{
  if (type_ == SO_SKELETON) return;  // a skeleton has no scene node and no parent
  ogreNode_ = scene_->GetOgreScenePointer()->createSceneNode(GetName());
  ogreNode_->getUserObjectBindings().setUserAny("SNode", Ogre::Any(this));
  if (SNode* root = scene_->GetRootNode()) AttachToParent(root);
}

SNode::~SNode()
{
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
  Ogre::SceneNode* top = scene_->GetOgreScenePointer()->getRootSceneNode();
  for (SNode* child : children_) {
    child->parent_ = nullptr;
    if (Ogre::SceneNode* n = child->ogreNode_) {
      if (n->getParent()) n->getParent()->removeChild(n);
      if (!wrapsRoot_) top->addChild(n);
    }
  }
  children_.clear();
  if (parent_) parent_->children_.erase(this);
  parent_ = nullptr;
  if (ogreNode_ && !wrapsRoot_) {
    ogreNode_->getUserObjectBindings().clear();
    scene_->GetOgreScenePointer()->destroySceneNode(ogreNode_);
  } else if (ogreNode_) {
    ogreNode_->getUserObjectBindings().eraseUserAny("SNode");
  }
}

void SNode::AttachToParent(SNode* parent)
{
  if (!parent || parent == this) return;
  if (parent_) parent_->children_.erase(this);
  if (ogreNode_ && ogreNode_->getParent()) ogreNode_->getParent()->removeChild(ogreNode_);
  parent_ = parent;
  parent->children_.insert(this);
  if (ogreNode_) {
    // The nearest ancestor with a scene node carries ours (a skeleton has none).
    SNode* carrier = parent;
    while (carrier && !carrier->ogreNode_) carrier = carrier->parent_;
    Ogre::SceneNode* target =
        carrier ? carrier->ogreNode_ : scene_->GetOgreScenePointer()->getRootSceneNode();
    target->addChild(ogreNode_);
  }
}

// The renderer derives a dirty node from its parent before answering.
Ogre::Vector3 SNode::GetGlobalPosition()
{
  return ogreNode_->_getDerivedPosition();
}
Ogre::Quaternion SNode::GetGlobalOrientation()
{
  return ogreNode_->_getDerivedOrientation();
}
Ogre::Vector3 SNode::GetGlobalScale()
{
  return ogreNode_->_getDerivedScale();
}
void SNode::SetGlobalPosition(const Ogre::Vector3& position) { ogreNode_->_setDerivedPosition(position); }
void SNode::SetGlobalOrientation(const Ogre::Quaternion& orientation)
{
  ogreNode_->_setDerivedOrientation(orientation);
}

Ogre::Vector3 SNode::GetScale() const { return ogreNode_ ? ogreNode_->getScale() : Ogre::Vector3::UNIT_SCALE; }
void SNode::SetScale(const Ogre::Vector3& scale)
{
  if (ogreNode_) ogreNode_->setScale(scale);
}
Ogre::Vector3 SNode::GetPosition() const { return ogreNode_ ? ogreNode_->getPosition() : Ogre::Vector3::ZERO; }
void SNode::SetPosition(const Ogre::Vector3& position)
{
  if (ogreNode_) ogreNode_->setPosition(position);
}
Ogre::Quaternion SNode::GetOrientation() const
{
  return ogreNode_ ? ogreNode_->getOrientation() : Ogre::Quaternion::IDENTITY;
}
void SNode::SetOrientation(const Ogre::Quaternion& orientation)
{
  if (ogreNode_) ogreNode_->setOrientation(orientation);
}

void SNode::SetVisible(bool visible, bool cascade)
{
  visible_ = visible;
  if (ogreNode_) ogreNode_->setVisible(visible, cascade);
  if (cascade)
    for (SNode* child : children_) child->SetVisible(visible, true);
}

void SNode::AddAnimation(SAnim* animation)
{
  scene_->AddAnimation(animation);
  animations_[animation->GetName()] = animation;
}

void SNode::DeleteAnimation(SAnim* animation)
{
  scene_->RemoveAnimation(animation);
  animations_.erase(animation->GetName());
  delete animation;
}

void SNode::UpdateNodeBody(bool) { bodyUpdates_++; }

namespace {
std::string primitiveMeshName(SScene* scene, const std::string& name)
{
  return "QV7/Primitive/" + scene->GetName() + "/" + name;
}
}  // namespace

SEntity::SEntity(SScene* scene, const std::string& group, const std::string& name, const std::string& meshFile,
                 bool)
    : SNode(scene, name, SO_ENTITY)
{
  entity_ = scene->GetOgreScenePointer()->createEntity(name, meshFile, group);
  attach();
}

SEntity::SEntity(SScene* scene, const std::string& name, EntityPrefabType prefab) : SNode(scene, name, SO_ENTITY)
{
  const Ogre::SceneManager::PrefabType kinds[] = {Ogre::SceneManager::PT_PLANE, Ogre::SceneManager::PT_CUBE,
                                                  Ogre::SceneManager::PT_SPHERE};
  entity_ = scene->GetOgreScenePointer()->createEntity(name, kinds[std::clamp(static_cast<int>(prefab), 0, 2)]);
  attach();
}

SEntity::SEntity(SScene* scene, const std::string& name, const std::string&, const Ogre::MeshPtr& mesh)
    : SNode(scene, name, SO_ENTITY)
{
  entity_ = scene->GetOgreScenePointer()->createEntity(name, mesh);
  attach();
}

SEntity::SEntity(SScene* scene, const std::string& group, const std::string& name, const Shape& shape)
    : SNode(scene, name, SO_ENTITY)
{
  const std::string mesh = primitiveMeshName(scene, name);
  switch (shape.kind) {
    case PR_PLANE:
      Ogre::MeshManager::getSingleton().createPlane(mesh, group, Ogre::Plane(Ogre::Vector3::UNIT_Y, 0), shape.a,
                                                    shape.b, shape.x, shape.y, true, 1, shape.u, shape.v,
                                                    Ogre::Vector3::UNIT_Z);
      break;
    case PR_SPHERE:
      SBaseMeshsTools::CreateSphere(mesh, shape.a, shape.x, shape.y, true, true, group);
      break;
    case PR_CONE:
      SBaseMeshsTools::CreateCone(mesh, shape.a, shape.b, shape.x, group);
      break;
    case PR_OCTAHEDRON:
      SBaseMeshsTools::CreateOctahedron(mesh, shape.a, shape.b, shape.c, group);
      break;
  }
  ownMesh_ = mesh;
  ownGroup_ = group;
  try {
    entity_ = scene->GetOgreScenePointer()->createEntity(name, mesh, group);
  } catch (...) {
    Ogre::MeshManager::getSingleton().remove(mesh, group);
    throw;
  }
  attach();
}

void SEntity::attach()
{
  try {
    bind();
  } catch (...) {
    // The constructor fails whole: no renderer entity stays behind.
    if (entity_->isAttached()) entity_->detachFromParent();
    GetParentScene()->GetOgreScenePointer()->destroyEntity(entity_);
    entity_ = nullptr;
    if (!ownMesh_.empty()) Ogre::MeshManager::getSingleton().remove(ownMesh_, ownGroup_);
    throw;
  }
}

void SEntity::bind()
{
  GetOgreSceneNodePointer()->attachObject(entity_);
  for (unsigned i = 0; i < entity_->getNumSubEntities(); i++)
    entity_->getSubEntity(i)->getUserObjectBindings().setUserAny("SEntity", Ogre::Any(this));
  const std::string group = GetGroupName();
  for (unsigned i = 0; i < entity_->getNumSubEntities(); i++) {
    const Ogre::MaterialPtr& material = entity_->getSubEntity(i)->getMaterial();
    if (material && !GetParentScene()->GetMaterial(group, material->getName(), true))
      GetParentScene()->CreateMaterial(group, material->getName(), false);
  }
}

std::string SEntity::GetGroupName() const { return entity_->getMesh()->getGroup(); }

SEntity::~SEntity()
{
  if (skeleton_) {
    if (skeleton_->GetParentEntity() == this)
      GetParentScene()->DeleteSkeleton(skeleton_);
    else
      skeleton_->_ForgetSharer(this);
    skeleton_ = nullptr;
  }
  for (SSkeleton* node : skeletonNodes_) node->_OnParentEntityDeletion();
  skeletonNodes_.clear();
  if (entity_) {
    if (entity_->isAttached()) entity_->detachFromParent();
    GetParentScene()->GetOgreScenePointer()->destroyEntity(entity_);
  }
  if (!ownMesh_.empty() && Ogre::MeshManager::getSingleton().resourceExists(ownMesh_, ownGroup_))
    Ogre::MeshManager::getSingleton().remove(ownMesh_, ownGroup_);
}

SCamera::SCamera(SScene* scene, const std::string& name) : SNode(scene, name, SO_CAMERA)
{
  camera_ = scene->GetOgreScenePointer()->createCamera(name);
  GetOgreSceneNodePointer()->attachObject(camera_);
}

SCamera::~SCamera()
{
  if (camera_->isAttached()) camera_->detachFromParent();
  GetParentScene()->GetOgreScenePointer()->destroyCamera(camera_);
}

SBone::SBone(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index)
    : SNode(scene, name, SO_BONE), skeleton_(skeleton), entity_(skeleton->GetOgreEntity()), index_(index)
{
}

SBone::~SBone()
{
  if (skeleton_) skeleton_->_OnBoneDeletion(this);
}

}  // namespace QV7
