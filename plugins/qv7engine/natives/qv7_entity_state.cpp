// An entity's own state for scripts: its sub-entity count, skeleton and
// resource group names, visibility flags, generated levels of detail and
// minimum pixel size.
#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_entity_args.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7entityArgs;
using QV7::SEntity;

namespace {

constexpr int32_t kAllFlags = -1;  // the 32 bits of a mask

// Another node kind has no sub-entities: 0.
int QV7EntityNumOfSubEntities(Mmachine* m)
{
  QV7::SNode* node = QV7objArgs::nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  const SEntity* entity = asEntity(node);
  return give(m, 1, ITOO(entity ? static_cast<int32_t>(entity->GetNumSubEntities()) : 0));
}

// The renderer skeleton's resource name.
int QV7EntityGetSkeleton(Mmachine* m)
{
  const SEntity* entity = entityOf(m, arg(m, 1, 0));
  const Ogre::Entity* ogre = entity ? entity->getOgreEntityPointer() : nullptr;
  if (!ogre || !ogre->hasSkeleton()) return giveNil(m, 1);
  return giveText(m, 1, ogre->getSkeleton()->getName());
}

// The group's name after the scene's: a group of the scene is named by the
// scene's name and its own; any other group is named whole.
int QV7EntityGetResourceGroup(Mmachine* m)
{
  const SEntity* entity = entityOf(m, arg(m, 1, 0));
  if (!entity || !entity->getOgreEntityPointer()) return giveNil(m, 1);
  const std::string group = entity->GetGroupName();
  const std::string& scene = entity->GetParentScene()->GetName();
  const bool ofScene = group.compare(0, scene.size(), scene) == 0;
  return giveText(m, 1, ofScene ? group.substr(scene.size()) : group);
}

// (entity, flags): nil sets all 32 bits.
int QV7EntitySetVisibilityFlags(Mmachine* m)
{
  SEntity* entity = entityOf(m, arg(m, 2, 0), true);
  if (!entity) return giveNil(m, 2);
  const int32_t flags = QV7args::intOf(arg(m, 2, 1), kAllFlags);
  entity->SetVisibilityFlags(static_cast<uint32_t>(flags));
  return give(m, 2, ITOO(1));
}

int QV7EntityGetVisibilityFlags(Mmachine* m)
{
  const SEntity* entity = entityOf(m, arg(m, 1, 0));
  if (!entity) return giveNil(m, 1);
  return give(m, 1, ITOO(static_cast<int32_t>(entity->GetVisibilityFlags())));
}

// Runs an engine step that may throw: the line of the exception, and the
// integer -1 in place of the result.
template <class F>
int32_t orMinusOne(F&& f)
{
  int32_t result = ITOO(-1);
  QV7sceneArgs::guarded([&] { result = f(); });
  return result;
}

// (entity, index, enable): the bit is set only for an enable of 1.
int QV7EntitySetVisibilityFlagIndexEnable(Mmachine* m)
{
  SEntity* entity = entityOf(m, arg(m, 3, 0), true);
  const int32_t index = arg(m, 3, 1);
  if (!entity || index == NIL) return giveNil(m, 3);
  const bool on = arg(m, 3, 2) == ITOO(1);
  return give(m, 3, orMinusOne([&] {
                entity->SetVisibilityFlagIndexEnable(OTOI(index), on);
                return ITOO(1);
              }));
}

int QV7EntityGetVisibilityFlagIndexEnable(Mmachine* m)
{
  const SEntity* entity = entityOf(m, arg(m, 2, 0));
  const int32_t index = arg(m, 2, 1);
  if (!entity || index == NIL) return giveNil(m, 2);
  return give(m, 2, orMinusOne([&] { return ITOO(entity->GetVisibilityFlagIndexEnable(OTOI(index)) ? 1 : 0); }));
}

// (entity, levels): nil is none, a negative count its size; 0 removes the
// generated levels.
int QV7EntityGenerateLOD(Mmachine* m)
{
  SEntity* entity = entityOf(m, arg(m, 2, 0));
  if (!entity) return giveNil(m, 2);
  const int levels = std::abs(QV7args::intOf(arg(m, 2, 1), 0));
  return give(m, 2, orMinusOne([&] {
                entity->GenerateLOD(levels);
                return ITOO(1);
              }));
}

// Below that size on screen the entity is not drawn; nil is 0.0.
int QV7EntitySetMinPixelSize(Mmachine* m)
{
  SEntity* entity = entityOf(m, arg(m, 2, 0), true);
  if (!entity) return giveNil(m, 2);
  entity->SetMinPixelSize(QV7args::floatOf(arg(m, 2, 1)));
  return give(m, 2, ITOO(1));
}

int QV7EntityGetMinPixelSize(Mmachine* m)
{
  const SEntity* entity = entityOf(m, arg(m, 1, 0));
  if (!entity) return giveNil(m, 1);
  return give(m, 1, QV7args::floatWord(entity->GetMinPixelSize()));
}

}  // namespace

NativeFunction QV7entityStateNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7EntityNumOfSubEntities", QV7EntityNumOfSubEntities},
      {"QV7EntityGetSkeleton", QV7EntityGetSkeleton},
      {"QV7EntityGetResourceGroup", QV7EntityGetResourceGroup},
      {"QV7EntitySetVisibilityFlags", QV7EntitySetVisibilityFlags},
      {"QV7EntityGetVisibilityFlags", QV7EntityGetVisibilityFlags},
      {"QV7EntitySetVisibilityFlagIndexEnable", QV7EntitySetVisibilityFlagIndexEnable},
      {"QV7EntityGetVisibilityFlagIndexEnable", QV7EntityGetVisibilityFlagIndexEnable},
      {"QV7EntityGenerateLOD", QV7EntityGenerateLOD},
      {"QV7EntitySetMinPixelSize", QV7EntitySetMinPixelSize},
      {"QV7EntityGetMinPixelSize", QV7EntityGetMinPixelSize},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
