// Skeleton files bound to entities by scripts. The skeleton is looked up
// by its resource name (backslashes read as slashes) in the entity's
// group; the entity's mesh takes it, the renderer entity is built again
// from the mesh and the skeleton node with its objects is made.
//
// A skeleton the renderer cannot load (it says so in its log) or one
// without bones leaves the mesh as it was; one the entity already shows
// through its node of that name leaves everything as it is; a skeleton
// node that cannot be made is refused before anything changes.
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/natives/qv7_entity_args.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_skeleton_objects.h"

using namespace QV7entityArgs;
using QV7::SEntity;

namespace {

std::string slashed(std::string path)
{
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The renderer entity is made again from its mesh, and the engine entity
// binds the new sub-entities.
void rebuild(SEntity* entity)
{
  entity->getOgreEntityPointer()->_initialise(true);
  entity->Reload();
}

bool shows(const SEntity* entity, const std::string& path, bool shared)
{
  const Ogre::Entity* ogre = entity->getOgreEntityPointer();
  const QV7::SSkeleton* skeleton = entity->GetSkeleton();
  return skeleton && ogre->hasSkeleton() && ogre->getSkeleton()->getName() == path &&
         skeleton->GetName() == QV7skeletonNodeName(entity, path, shared);
}

// Gives the mesh the skeleton of that name and the renderer entity its
// instance, the entity's old skeleton node gone first; false when nothing
// changed. A failed rebuild puts the mesh's skeleton back.
bool bindFile(Mmachine* m, SEntity* entity, const std::string& path)
{
  Ogre::MeshPtr mesh = entity->getOgreEntityPointer()->getMesh();
  const std::string before = mesh->getSkeletonName();
  Ogre::SkeletonPtr known = Ogre::SkeletonManager::getSingleton().getByName(path, entity->GetGroupName());
  if (known && known->isLoaded()) {
    if (known->getNumBones() == 0) return false;
    QV7dropSkeleton(m, entity);
    if (mesh->getSkeleton() != known) mesh->_notifySkeleton(known);
  } else {
    if (before == path) return false;
    mesh->setSkeletonName(path);  // loads it, or logs that it cannot
    const Ogre::SkeletonPtr& loaded = mesh->getSkeleton();
    if (!loaded || loaded->getNumBones() == 0) {
      mesh->setSkeletonName(before);
      rebuild(entity);  // the mesh's state moved: the entity follows it now
      return false;
    }
    QV7dropSkeleton(m, entity);
  }
  try {
    rebuild(entity);
  } catch (const Ogre::Exception&) {
    mesh->setSkeletonName(before);
    rebuild(entity);
    throw;
  }
  return true;
}

// (entity, path); the entity's object is the result.
template <bool Shared>
int attachSkeleton(Mmachine* m)
{
  SEntity* entity = entityOf(m, arg(m, 2, 0));
  const int32_t pathWord = arg(m, 2, 1);
  int32_t channel;
  if (!entity || pathWord == NIL || !entity->getOgreEntityPointer() ||
      !QV7sceneArgs::channelOf(m, entity->GetParentScene(), channel))
    return giveNil(m, 2);
  const std::string path = slashed(QV7args::textOf(m, pathWord));
  QV7ww.MMpull(m);
  const bool done = QV7sceneArgs::guarded([&] {
    if (shows(entity, path, Shared)) return;
    QV7claimSkeletonName(entity, path, Shared);
    if (bindFile(m, entity, path) || !entity->GetSkeleton()) createSkeletonAnimations(m, entity, Shared, channel);
  });
  if (!done) QV7ww.MMset(m, 0, NIL);
  return 0;
}

}  // namespace

NativeFunction QV7entitySkeletonNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7EntityAttachSkeleton", attachSkeleton<false>},
      {"QV7EntityAttachSharedSkeleton", attachSkeleton<true>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
