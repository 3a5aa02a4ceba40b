// The natives on an entity's skeleton and a node's animation list. The
// skeleton natives take an entity with a skeleton node (whether it has one
// takes any entity); the list takes any node. Any other node gives nil.
#include <OgreSkeletonInstance.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SEntity;
using QV7::SNode;
using QV7::SSkeleton;
using QV7args::arg;
using QV7objArgs::give;
using QV7objArgs::giveNil;
using QV7objArgs::nodeOf;

namespace {

int32_t flagWord(bool on) { return ITOO(on ? 1 : 0); }

SEntity* entityOf(Mmachine* m, int32_t value)
{
  SNode* node = nodeOf(m, value);
  return node && node->GetNodeType() == SNode::SO_ENTITY ? static_cast<SEntity*>(node) : nullptr;
}
// The skeleton node of an entity that has one; null otherwise.
SSkeleton* skeletonOf(Mmachine* m, int32_t value)
{
  SEntity* entity = entityOf(m, value);
  return entity ? entity->GetSkeleton() : nullptr;
}

// (object): read(entity, skeleton) as the result, for an entity with a
// skeleton node.
template <class Read>
int skeletonReader(Mmachine* m, Read read)
{
  const int32_t value = arg(m, 1, 0);
  SSkeleton* skeleton = skeletonOf(m, value);
  if (!skeleton) return giveNil(m, 1);
  return give(m, 1, read(entityOf(m, value), skeleton));
}

int QV7ObjectHasSkeleton(Mmachine* m)
{
  SEntity* entity = entityOf(m, arg(m, 1, 0));
  if (!entity) return giveNil(m, 1);
  return give(m, 1, flagWord(entity->GetSkeleton() != nullptr));
}

// The flag is read and not applied: the entity keeps its display.
int QV7ObjectSetDisplaySkeleton(Mmachine* m)
{
  const int32_t value = arg(m, 2, 0);
  if (!skeletonOf(m, value)) return giveNil(m, 2);
  return give(m, 2, value);
}

int QV7ObjectGetDisplaySkeleton(Mmachine* m)
{
  return skeletonReader(m, [](SEntity* e, SSkeleton*) {
    const Ogre::Entity* ogre = e->getOgreEntityPointer();
    return flagWord(ogre && ogre->getDisplaySkeleton());
  });
}

int QV7ObjectIsHardwareSkinningEnabled(Mmachine* m)
{
  return skeletonReader(m, [](SEntity* e, SSkeleton*) {
    Ogre::Entity* ogre = e->getOgreEntityPointer();
    return flagWord(ogre && ogre->isHardwareAnimationEnabled());
  });
}

// Every bone, those scripts move by hand too, goes back to the pose it was
// bound in; the binding itself stays (the skeleton's SetBindingPose would
// bind the current pose instead).
int QV7ObjectSkeletonSetBindPose(Mmachine* m)
{
  return skeletonReader(m, [](SEntity*, SSkeleton* s) {
    if (Ogre::SkeletonInstance* ogre = s->GetOgreSkeletonPointer()) ogre->reset(true);
    return ITOO(1);
  });
}

int QV7ObjectSkeletonGetBlendMode(Mmachine* m)
{
  return skeletonReader(m, [](SEntity*, SSkeleton* s) { return ITOO(static_cast<int32_t>(s->GetBlendMode())); });
}

// (object, mode): nil refused; the integer as it is.
int QV7ObjectSkeletonSetBlendMode(Mmachine* m)
{
  const int32_t mode = arg(m, 2, 1);
  SSkeleton* skeleton = skeletonOf(m, arg(m, 2, 0));
  if (!skeleton || mode == NIL) return giveNil(m, 2);
  skeleton->SetBlendMode(static_cast<SSkeleton::SkeletonAnimationMode>(OTOI(mode)));
  return give(m, 2, ITOO(1));
}

int QV7ObjectSkeletonNumOfAnimations(Mmachine* m)
{
  return skeletonReader(m, [](SEntity*, SSkeleton* s) { return ITOO(static_cast<int32_t>(s->GetNumAnimations())); });
}

// The node's animations in its registry's order, then, for an entity with
// a skeleton node, the skeleton's; each as its object (nil without one).
// No animation at all is nil, not an empty list.
int QV7ObjectGetAnimations(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  std::vector<int32_t> values;
  for (const auto& [name, animation] : node->GetAnimations())
    values.push_back(QV7sceneArgs::objectOf(m, QV7T_ANIM, animation));
  if (node->GetNodeType() == SNode::SO_ENTITY)
    if (const SSkeleton* skeleton = static_cast<SEntity*>(node)->GetSkeleton())
      for (const auto& [name, animation] : skeleton->GetAnimations())
        values.push_back(QV7sceneArgs::objectOf(m, QV7T_ANIM, animation));
  if (values.empty()) return giveNil(m, 1);
  return QV7args::giveList(m, 1, values);
}

}  // namespace

NativeFunction QV7animSkeletonNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ObjectSkeletonNumOfAnimations", QV7ObjectSkeletonNumOfAnimations},
      {"QV7ObjectGetVertexAnimations", QV7ObjectGetAnimations},
      {"QV7ObjectGetAnimations", QV7ObjectGetAnimations},
      {"QV7ObjectGetDisplaySkeleton", QV7ObjectGetDisplaySkeleton},
      {"QV7ObjectHasSkeleton", QV7ObjectHasSkeleton},
      {"QV7ObjectIsHardwareSkinningEnabled", QV7ObjectIsHardwareSkinningEnabled},
      {"QV7ObjectSkeletonSetBindPose", QV7ObjectSkeletonSetBindPose},
      {"QV7ObjectSkeletonSetBlendMode", QV7ObjectSkeletonSetBlendMode},
      {"QV7ObjectSkeletonGetBlendMode", QV7ObjectSkeletonGetBlendMode},
      {"QV7ObjectSetDisplaySkeleton", QV7ObjectSetDisplaySkeleton},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
