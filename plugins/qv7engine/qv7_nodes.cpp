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

namespace {
// The scene's name is part of the mesh name because meshes are registered by name across scenes:
// entity "floor" in scene "main" gets "QV7/Primitive/main/floor", and a "floor" in another scene
// does not collide with it.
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
  // Indexed by the prefab value, so the order must match EntityPrefabType. Values outside are
  // clamped: -1 gives the plane and 7 the sphere.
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
      // The plane passes through the origin and faces up the Y axis, with Z as the up direction of
      // its texture. It has normals and one set of texture coordinates.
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
  // Recorded only once the mesh exists. From here on attach, on failure, and the destructor know
  // that there is a mesh to remove.
  ownMesh_ = mesh;
  ownGroup_ = group;
  try {
    entity_ = scene->GetOgreScenePointer()->createEntity(name, mesh, group);
  } catch (...) {
    // A constructor that throws never reaches its destructor, so the mesh just made has to be
    // removed here.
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
    // The renderer entity goes before its mesh, and the node's pointer to it is cleared so that
    // the base class destructor, which still runs, does not find a destroyed object.
    GetParentScene()->GetOgreScenePointer()->destroyEntity(entity_);
    entity_ = nullptr;
    SetMovableObject(nullptr);
    if (!ownMesh_.empty()) Ogre::MeshManager::getSingleton().remove(ownMesh_, ownGroup_);
    throw;
  }
}

void SEntity::bind()
{
  GetOgreSceneNodePointer()->attachObject(entity_);
  SetMovableObject(entity_);
  // Leaves a way back from each renderer sub-entity to this object, under the key "SEntity".
  for (unsigned i = 0; i < entity_->getNumSubEntities(); i++)
    entity_->getSubEntity(i)->getUserObjectBindings().setUserAny("SEntity", Ogre::Any(this));
  const std::string group = GetGroupName();
  for (unsigned i = 0; i < entity_->getNumSubEntities(); i++) {
    const Ogre::MaterialPtr& material = entity_->getSubEntity(i)->getMaterial();
    // Only materials the scene does not know yet are registered, so sub-entities sharing one
    // material register it once.
    if (material && !GetParentScene()->GetMaterial(group, material->getName(), true))
      GetParentScene()->CreateMaterial(group, material->getName(), false);
  }
}

std::string SEntity::GetGroupName() const { return entity_->getMesh()->getGroup(); }

SEntity::~SEntity()
{
  // An entity may own its skeleton or share another's. The owner deletes it; a sharer only signs
  // off, since the skeleton lives on with its owner.
  if (skeleton_) {
    if (skeleton_->GetParentEntity() == this)
      GetParentScene()->DeleteSkeleton(skeleton_);
    else
      skeleton_->_ForgetSharer(this);
    skeleton_ = nullptr;
  }
  // The set is walked while the nodes are told, so the callback must not erase from it through
  // _RemoveSkeletonNode.
  for (SSkeleton* node : skeletonNodes_) node->_OnParentEntityDeletion();
  skeletonNodes_.clear();
  if (entity_) {
    if (entity_->isAttached()) entity_->detachFromParent();
    GetParentScene()->GetOgreScenePointer()->destroyEntity(entity_);
    entity_ = nullptr;
    SetMovableObject(nullptr);
  }
  // Comes after the entity that used the mesh is destroyed. The check covers a mesh already
  // removed by other means.
  if (!ownMesh_.empty() && Ogre::MeshManager::getSingleton().resourceExists(ownMesh_, ownGroup_))
    Ogre::MeshManager::getSingleton().remove(ownMesh_, ownGroup_);
}

SBone::SBone(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index)
    : SNode(scene, name, SO_BONE), skeleton_(skeleton), entity_(skeleton->GetOgreEntity()), index_(index)
{
}

SBone::~SBone()
{
  // After UnsetSkeleton the pointer is null and there is no skeleton left to tell.
  if (skeleton_) skeleton_->_OnBoneDeletion(this);
}

}  // namespace QV7
