// The scene package's resource files: one file of a kind loaded (or loaded
// again) into a group of the scene, one material script parsed from its
// own directory, and the three rows kept for scripts that still name them
// (an unload that only checks, two clones that make nothing).
#include <OgreResourceGroupManager.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7sceneArgs;

namespace {

using Kind = QV7::SResource::ResourceType;

// Kinds the scene knows how to load; any other would open the file and
// load nothing.
bool knownKind(int32_t kind)
{
  return kind >= Kind::QV7_RESOURCE_MESH && kind <= Kind::QV7_RESOURCE_PARTICLE_SYSTEM;
}

// Stack: scene, group, file, kind (top). A nil kind reads as -1.
int QV7SceneLoadResource(Mmachine* m)
{
  const int32_t kindWord = QV7ww.MMpull(m);
  const int32_t fileWord = QV7ww.MMpull(m);
  const int32_t groupWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene || fileWord == NIL) return giveNil(m);
  std::string file = QV7args::textOf(m, fileWord);
  for (char& c : file)
    if (c == '\\') c = '/';
  const std::string group = groupOf(m, scene, groupWord, false);
  const int32_t kind = QV7args::intOf(kindWord, -1);
  bool loaded = false;
  if (knownKind(kind)) guarded([&] { loaded = scene->ParseResourceScript(group, file, kind); });
  if (!loaded) {
    QV7ww.MMechostr(16, "Error when loading %s in group %s\n", file.c_str(), group.c_str());
    return giveNil(m);
  }
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

// Stack: scene, group, path (top). The path's directory becomes a location
// of the group (and stays one whatever follows); the script's materials
// become the scene's. The parse's own complaints go to the renderer's log:
// a script that opens gives 1.
int QV7SceneLoadResourceMaterial(Mmachine* m)
{
  const int32_t pathWord = QV7ww.MMpull(m);
  const int32_t groupWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene || pathWord == NIL) return giveNil(m);
  const std::string path = QV7args::textOf(m, pathWord);
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string group = groupOf(m, scene, groupWord, false);
  const bool parsed = guarded([&] {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(directory, "KivoFileSystem", group, false, true);
    Ogre::DataStreamPtr stream = groups.openResource(path, group, nullptr, true);
    if (!stream) stream = groups.openResource(path, Ogre::RGN_AUTODETECT, nullptr, true);
    scene->ParseResourceScript(stream, group);
  });
  if (!parsed) return giveNil(m);
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

// Stack: scene, name, kind (top). Nothing is unloaded.
int QV7SceneUnloadResource(Mmachine* m)
{
  QV7ww.MMpull(m);
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  QV7ww.MMset(m, 0, scene && nameWord != NIL ? ITOO(1) : NIL);
  return 0;
}

// Stack: scene, animation, name (top). Nothing is cloned.
int QV7SceneCloneAnimation(Mmachine* m) { return QV7args::answer(m, 3, NIL); }

// Stack: scene, node, animation, track (top). Nothing is cloned.
int QV7SceneCloneAnimTrack(Mmachine* m)
{
  QV7ww.MMechostr(2, "DEPRECATED FUNCTION Call: QV7SceneCloneAnimTrack\n");
  return QV7args::answer(m, 4, NIL);
}

}  // namespace

NativeFunction QV7sceneResourceNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneUnloadResource", QV7SceneUnloadResource},
      {"QV7SceneLoadResource", QV7SceneLoadResource},
      {"QV7SceneCloneAnimation", QV7SceneCloneAnimation},
      {"QV7SceneCloneAnimTrack", QV7SceneCloneAnimTrack},
      {"QV7SceneLoadResourceMaterial", QV7SceneLoadResourceMaterial},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
