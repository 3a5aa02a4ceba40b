// Skeleton nodes of entities and the objects of their bones and skeletal
// animations.
#include "plugins/qv7engine/natives/qv7_skeleton_objects.h"

#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_state.h"

using QV7::SEntity;
using QV7::SNode;
using QV7::SSkeleton;

namespace {

// The address itself is the key of the object tables, so lookup and deletion need the same pointer
// value that was used when the object was made.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

bool hasObject(Mmachine* m, QV7type type, const void* p)
{
  return QV7ww.OBJfindTH(m, QV7plugin.types[type], handleOf(p)) >= 0;
}
void deleteObject(Mmachine* m, QV7type type, const void* p) { QV7ww.OBJdelTH(m, QV7plugin.types[type], handleOf(p)); }

// Cuts the directory first, so a dot in a directory name does not count: "a.b/orc.v2.skeleton"
// gives "orc.v2", and "a.b/orc" gives "orc". A name such as ".skeleton" gives an empty stem. Only
// '/' separates directories here.
std::string stem(const std::string& name)
{
  const size_t slash = name.find_last_of('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// A bone name another node holds stops the skeleton's making half way:
// what it made goes again before the exception goes on.
SSkeleton* makeNode(QV7::SScene* scene, const std::string& name, SEntity* entity, bool shared)
{
  // Read before the creation, because afterwards a node of that name could be either the half-made
  // one or one that was there before. Only the former may be deleted.
  const bool taken = scene->NodeExist(name);
  try {
    return scene->CreateSkeleton(name, entity, shared);
  } catch (...) {
    SNode* made = taken ? nullptr : scene->GetNode(name);
    if (made && made->GetNodeType() == SNode::SO_SKELETON) {
      auto* skeleton = static_cast<SSkeleton*>(made);
      // The bones go first, since the list of them is read from the skeleton.
      for (const auto& [bone, node] : skeleton->GetBones()) scene->DeleteBone(node);
      scene->DeleteSkeleton(skeleton);
    }
    throw;
  }
}

// Each creation leaves the stack as it found it, whatever it pushed.
void makeObjects(Mmachine* m, SEntity* entity, SSkeleton* skeleton, int32_t channel)
{
  QV7::SScene* scene = entity->GetParentScene();
  for (const auto& [name, bone] : skeleton->GetBones()) {
    // A bone that already has an object keeps it and gets no second one.
    if (hasObject(m, QV7T_OBJECT, bone)) continue;
    const int32_t entry = QV7ww.MMgetPP(m);
    createBone(m, channel, bone, scene, entity);
    QV7ww.MMsetPP(m, entry);
  }
  const std::map<std::string, QV7::SAnim*> animations = skeleton->GetAnimations();
  for (const auto& [name, animation] : animations) {
    // An index other than -1 marks an animation as already bound; bones are checked in the object
    // table instead.
    if (animation->GetKivoIndex() != -1) continue;
    const int32_t entry = QV7ww.MMgetPP(m);
    createAnim(m, channel, animation, entity);
    QV7ww.MMsetPP(m, entry);
  }
}

}  // namespace

// Entity "Orc1" under node "Squad" with "models/orc.skeleton" gets "Orc1.orc", or "Squad.orc" when
// shared. Entities under one parent thus arrive at the same name, which is how a later one finds
// the node to share.
std::string QV7skeletonNodeName(const SEntity* entity, const std::string& skeleton, bool shared)
{
  std::string word = entity->GetName();
  if (shared) {
    const SNode* parent = entity->GetParentSceneNode();
    word = parent ? parent->GetName() : "scene";
  }
  return word + "." + stem(skeleton);
}

int createSkeletonAnimations(Mmachine* m, SEntity* entity, bool shared, int32_t channel)
{
  if (!entity) return 1;
  const Ogre::Entity* ogre = entity->getOgreEntityPointer();
  // Without a renderer skeleton nothing is touched, not even a skeleton node the entity still has.
  if (!ogre || !ogre->hasSkeleton()) return 0;
  QV7::SScene* scene = entity->GetParentScene();
  const std::string name = QV7skeletonNodeName(entity, ogre->getSkeleton()->getName(), shared);
  if (entity->GetSkeleton()) {
    if (scene->GetNode(name) == entity->GetSkeleton()) return 0;
    QV7dropSkeleton(m, entity);
  }
  // Looked up after the drop, so the pointer cannot be to a node the drop has just deleted, such
  // as one of the old bones.
  SNode* existing = scene->GetNode(name);
  if (shared && existing && existing->GetNodeType() == SNode::SO_SKELETON) {
    static_cast<SSkeleton*>(existing)->ShareSkeleton(entity);
    return 0;
  }
  // A name another node holds makes the scene throw.
  SSkeleton* skeleton = makeNode(scene, name, entity, shared && !existing);
  // Reached only for a newly made node. An entity that joins an existing one has returned above,
  // so the objects stay children of the entity that made the node.
  makeObjects(m, entity, skeleton, channel);
  return 0;
}

void QV7claimSkeletonName(SEntity* entity, const std::string& skeleton, bool shared)
{
  QV7::SScene* scene = entity->GetParentScene();
  const std::string name = QV7skeletonNodeName(entity, skeleton, shared);
  SNode* holder = scene->GetNode(name);
  // A free name, or one held by the entity's own node, is no conflict.
  if (!holder || holder == entity->GetSkeleton()) return;
  if (!shared || holder->GetNodeType() != SNode::SO_SKELETON) {
    scene->CreateSkeleton(name, entity, false);  // throws: the name is taken
    return;
  }
  const Ogre::SkeletonInstance* shown = static_cast<SSkeleton*>(holder)->GetOgreSkeletonPointer();
  // Full resource names are compared because node names keep only the stem: "a/orc.skeleton" and
  // "b/orc.skeleton" under one parent lead to the same node.
  if (shown && shown->getName() != skeleton)
    QV7_THROW(SExceptionInvalidParameters,
              "Can not share skeleton node \"" + name + "\": it shows skeleton \"" + shown->getName() + "\", not \"" +
                  skeleton + "\"!",
              "QV7claimSkeletonName");
}

void QV7dropSkeleton(Mmachine* m, SEntity* entity)
{
  SSkeleton* skeleton = entity->GetSkeleton();
  if (!skeleton) return;
  // A sharer only cuts the link on both sides; the bones, animations and objects remain for the
  // owner.
  if (skeleton->GetParentEntity() != entity) {
    skeleton->_ForgetSharer(entity);
    entity->_SetSkeleton(nullptr);
    return;
  }
  QV7::SScene* scene = entity->GetParentScene();
  for (const auto& [name, bone] : skeleton->GetBones()) {
    // Each bone goes by one route: through its object if it has one, otherwise directly through
    // the scene.
    if (hasObject(m, QV7T_OBJECT, bone))
      deleteObject(m, QV7T_OBJECT, bone);
    else
      scene->DeleteBone(bone);
  }
  const std::map<std::string, QV7::SAnim*> animations = skeleton->GetAnimations();
  for (const auto& [name, animation] : animations)
    if (hasObject(m, QV7T_ANIM, animation)) deleteObject(m, QV7T_ANIM, animation);
  // The skeleton goes last, as the bones and animations above are read from it.
  if (hasObject(m, QV7T_OBJECT, skeleton))
    deleteObject(m, QV7T_OBJECT, skeleton);
  else
    scene->DeleteSkeleton(skeleton);
}
