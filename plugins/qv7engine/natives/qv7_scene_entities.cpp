// Single entities put into a scene: loaded from a mesh file at once or in
// the background, or cloned; the scene's animations listed. Every object
// is made on the channel of the scene's object, as its child; the objects
// of an entity's own vertex and pose animations come with it.
#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_skeleton_objects.h"

using namespace QV7sceneArgs;

namespace {

int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

int pushNil(Mmachine* m) { return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0; }

std::string slashed(std::string path)
{
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The four words scene, group, name, mesh, the mesh `depth` words below
// the top; nothing popped.
struct Load {
  QV7::SScene* scene = nullptr;
  int32_t channel = NIL;
  std::string group, name, mesh;
};
bool readLoad(Mmachine* m, Load& l, int depth)
{
  const int32_t meshWord = QV7ww.MMget(m, depth);
  const int32_t nameWord = QV7ww.MMget(m, depth + 1);
  const int32_t groupWord = QV7ww.MMget(m, depth + 2);
  l.scene = sceneOf(m, QV7ww.MMget(m, depth + 3));
  if (!l.scene || meshWord == NIL || nameWord == NIL || !channelOf(m, l.scene, l.channel)) return false;
  l.group = groupOf(m, l.scene, groupWord, false);
  l.name = QV7args::textOf(m, nameWord);
  l.mesh = slashed(QV7args::textOf(m, meshWord));
  return true;
}
// Stack: scene, group, name, mesh (top); all four popped.
bool popLoad(Mmachine* m, Load& l)
{
  const bool ok = readLoad(m, l, 0);
  for (int i = 0; i < 4; i++) QV7ww.MMpull(m);
  return ok;
}

int QV7SceneLoadEntity(Mmachine* m)
{
  Load l;
  if (!popLoad(m, l)) return pushNil(m);
  QV7::SEntity* entity = nullptr;
  if (!guarded([&] { entity = l.scene->CreateEntity(l.group, l.name, l.mesh, false); })) return pushNil(m);
  const int rc = createObject(m, l.channel, entity, l.scene);
  if (rc >= 0) createEntinyAnimationsKivo(m, l.channel, entity);
  return rc;
}

// Stack: scene, group, name, mesh, callback, user value (top). The
// callback and the user value stay on the stack until the reflex holds
// them: making the object may move their blocks.
int QV7SceneLoadEntityInBackground(Mmachine* m)
{
  constexpr int kArgs = 6;
  Load l;
  QV7::SEntity* entity = nullptr;
  if (!readLoad(m, l, 2) || !guarded([&] { entity = l.scene->CreateEntity(l.group, l.name, l.mesh, true); })) {
    for (int i = 1; i < kArgs; i++) QV7ww.MMpull(m);
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  // The object goes on top of the arguments, then takes the first's place.
  auto settle = [m] {
    QV7ww.MMset(m, kArgs, QV7ww.MMget(m, 0));
    for (int i = 0; i < kArgs; i++) QV7ww.MMpull(m);
  };
  if (createObject(m, l.channel, entity, l.scene) < 0) {
    QV7ww.MMset(m, 0, NIL);
    settle();
    return 0;
  }
  // Object, user value, callback from the top: the pair is pushed again
  // above the object.
  if (QV7ww.MMpush(m, QV7ww.MMget(m, 2)) < 0 || QV7ww.MMpush(m, QV7ww.MMget(m, 2)) < 0) return -1;
  const int rc = QV7ww.OBJaddreflex(m, QV7plugin.types[QV7T_OBJECT], 0);
  settle();
  // The mesh may be loaded already: the entity completes here and its
  // event comes in a later frame all the same.
  if (!guarded([&] { entity->LoadAsync(); })) {
    QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_OBJECT], handleOf(entity));
    QV7ww.MMset(m, 0, NIL);
  }
  return rc;
}

// Stack: scene, name, source (top).
int QV7SceneCloneEntity(Mmachine* m)
{
  const int32_t sourceWord = QV7ww.MMpull(m);
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMpull(m));
  int32_t channel;
  if (!scene || nameWord == NIL || sourceWord == NIL || !channelOf(m, scene, channel)) return pushNil(m);
  QV7::SNode* node = QV7objArgs::nodeOf(m, sourceWord);
  if (!node || node->GetNodeType() != QV7::SNode::SO_ENTITY) return pushNil(m);
  auto* source = static_cast<QV7::SEntity*>(node);
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::SEntity* clone = nullptr;
  if (!guarded([&] { clone = scene->CloneEntity(name, source); })) return pushNil(m);
  const int rc = createObject(m, channel, clone, scene);
  if (rc < 0) return rc;
  createEntinyAnimationsKivo(m, channel, clone);
  const bool shared = source->GetSkeleton() && source->GetSkeleton()->IsShared();
  const int32_t entry = QV7ww.MMgetPP(m);
  if (!guarded([&] { createSkeletonAnimations(m, clone, shared, channel); })) QV7ww.MMsetPP(m, entry);
  return rc;
}

// Stack: scene (top). The list holds the animations in the map's order.
int QV7SceneGetAnimations(Mmachine* m)
{
  QV7::SScene* scene = sceneOf(m, QV7ww.MMpull(m));
  if (!scene) return pushNil(m);
  const QV7::SScene::AnimationMap animations = scene->GetAnimations();
  const int32_t entry = QV7ww.MMgetPP(m);
  // Each value is pushed as soon as it is read: a collection may move
  // blocks during any push.
  for (const auto& [key, animation] : animations)
    if (QV7ww.MMpush(m, objectOf(m, QV7T_ANIM, animation)) < 0) {
      QV7ww.MMsetPP(m, entry);
      return -1;
    }
  if (QV7ww.MMpush(m, NIL) < 0) {
    QV7ww.MMsetPP(m, entry);
    return -1;
  }
  for (size_t i = 0; i < animations.size(); i++)
    if (QV7ww.MMpush(m, ITOO(2)) < 0 || QV7ww.MBdeftab(m) < 0) {
      QV7ww.MMsetPP(m, entry);
      return -1;
    }
  return 0;
}

}  // namespace

void createEntinyAnimationsKivo(Mmachine* m, int32_t channel, QV7::SEntity* entity)
{
  if (!entity) return;
  // A copy: binding leaves the entity's map as it is, yet the loop must
  // not depend on that.
  const std::map<std::string, QV7::SAnim*> animations = entity->GetAnimations();
  for (const auto& [name, animation] : animations) {
    const QV7::SAnim::AnimType kind = animation->GetType();
    if (kind == QV7::SAnim::SANIM_NODE || kind == QV7::SAnim::SANIM_SKELETAL || kind == QV7::SAnim::SANIM_SEQUENCE ||
        animation->GetKivoIndex() != -1)
      continue;
    int32_t entry = QV7ww.MMgetPP(m);
    const int rc = createAnim(m, channel, animation, entity);
    QV7ww.MMsetPP(m, entry);
    if (rc < 0) continue;
    for (QV7::SAnimTrack* track : animation->GetAnimationsTracks()) {
      if (track->GetKivoIndex() != -1) continue;
      entry = QV7ww.MMgetPP(m);
      createAnimTrack(m, channel, track, animation);
      QV7ww.MMsetPP(m, entry);
    }
  }
}

int getObjectLoadedEvent(Mmachine* m, int64_t handle, int64_t)
{
  // The posted word is an address: the entity may be gone, or another
  // node made in its place. Only the entity of a live object that is
  // complete and still waits for its event is touched. SNode is the
  // entity's first base: both share the address.
  auto* node = reinterpret_cast<QV7::SNode*>(static_cast<intptr_t>(handle));
  if (!node || QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_OBJECT], handle) < 0) return 0;
  if (node->GetNodeType() != QV7::SNode::SO_ENTITY) return 0;
  auto* entity = static_cast<QV7::SEntity*>(node);
  if (!entity->TakeLoadedEvent()) return 0;
  QV7::SScene* scene = entity->GetParentScene();
  int32_t channel;
  if (!scene || !channelOf(m, scene, channel)) return 0;
  createEntinyAnimationsKivo(m, channel, entity);
  const int rc = QV7ww.OBJbeginreflex(m, QV7plugin.types[QV7T_OBJECT], handle, 0);
  if (rc != 0) return rc;
  return QV7ww.OBJcallreflex(m, 0);
}

NativeFunction QV7sceneEntityNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneLoadEntity", QV7SceneLoadEntity},
      {"QV7SceneLoadEntityByResourceName", QV7SceneLoadEntity},
      {"QV7SceneLoadEntityInBackground", QV7SceneLoadEntityInBackground},
      {"QV7SceneCloneEntity", QV7SceneCloneEntity},
      {"QV7SceneGetAnimations", QV7SceneGetAnimations},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
