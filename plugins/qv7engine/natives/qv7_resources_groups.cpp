// A scene's resource groups made, deleted, reloaded and listed by scripts.
// The root remembers the groups made here as its manual groups. Deleting a
// group first deletes the script objects of what the scene made from it
// (entities, materials, textures), whose destroy callbacks delete the
// engine objects, so no script value is left on freed memory.
#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreShaderGenerator.h>
#include <OgreTextureManager.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "support/config.h"

using QV7sceneArgs::giveNil;
using QV7sceneArgs::guarded;
using QV7sceneArgs::sceneOf;

namespace {

int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// The engine's archive, where the root opened it: beside the executable
// when ogre_redist/ is there, else from the working directory.
std::string redistArchive(const char* name)
{
  const std::string beside = GetApplicationResourcesDir("/ogre_redist");
  struct stat st;
  const bool there = stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return (there ? GetApplicationResourcesDir("/") : std::string()) + "ogre_redist/" + name;
}

// A scene group named by a script. Stack: scene, name (top); the name is
// popped. False for a nil name, a nil or gone scene.
bool popGroup(Mmachine* m, QV7::SScene*& scene, std::string& group)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene || nameWord == NIL) return false;
  group = scene->GetName() + QV7args::textOf(m, nameWord);
  return true;
}

// The checks of creation (exists false) and reload (exists true): a
// protected name is refused with its line, a group that is there for a
// creation or missing for a reload without one.
bool mayTouch(const std::string& group, bool exists)
{
  if (checkGroupProtected(group)) {
    QV7ww.MMechostr(16, "QV7Engine Exception : Group is Protected \n");
    return false;
  }
  return (checkGroupExists(group) != 0) == exists;
}

int QV7GroupCreate(Mmachine* m)
{
  QV7::SScene* scene;
  std::string group;
  if (!popGroup(m, scene, group) || !mayTouch(group, false)) return giveNil(m);
  // Each step runs whatever the one before gave.
  bool made = guarded([&] { kivoRoot->AddManualRessourceGroup(group); });
  const std::vector<std::string> partitions = QV7partitionPaths();
  made = guarded([&] {
           Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
           groups.addResourceLocation(redistArchive("ogrecore.zip"), "Zip", group, true, true);
           groups.addResourceLocation(redistArchive("rtshaderlib.zip"), "Zip", group, true, true);
           for (const std::string& path : partitions)
             groups.addResourceLocation(path, "KivoFileSystem", group, false, true);
         }) && made;
  QV7ww.MMset(m, 0, made ? ITOO(1) : NIL);
  return 0;
}

// The handles of the scene's objects of a group registry's entries, with
// their names.
template <class Map>
std::vector<std::pair<std::string, int64_t>> entriesOf(const Map* map)
{
  std::vector<std::pair<std::string, int64_t>> out;
  if (map)
    for (const auto& [name, object] : *map) out.emplace_back(object->GetName(), handleOf(object));
  return out;
}

int QV7GroupDelete(Mmachine* m)
{
  QV7::SScene* scene;
  std::string group;
  if (!popGroup(m, scene, group)) return giveNil(m);
  if (checkGroupProtected(group)) {
    QV7ww.MMechostr(2, "QV7GroupDelete : Group is Protected \n");
    return giveNil(m);
  }
  if (!checkGroupExists(group)) {
    QV7ww.MMechostr(2, "QV7GroupDelete : Group %s do not exist\n", group.c_str());
    return giveNil(m);
  }

  // Handles are taken before anything dies: an entity's object takes its
  // children's with it, and a handle already gone is found no more.
  std::vector<int64_t> entities;
  for (const auto& [name, node] : scene->GetNodes())
    if (node->GetNodeType() == QV7::SNode::SO_ENTITY && static_cast<QV7::SEntity*>(node)->GetGroupName() == group)
      entities.push_back(handleOf(node));
  for (int64_t h : entities) QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_OBJECT], h);

  guarded([&] {
    Ogre::RTShader::ShaderGenerator* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr();
    if (!generator) return;
    std::vector<std::string> names;
    auto materials = Ogre::MaterialManager::getSingleton().getResourceIterator();
    while (materials.hasMoreElements()) {
      const Ogre::ResourcePtr material = materials.getNext();
      if (material->getGroup() == group) names.push_back(material->getName());
    }
    for (const std::string& name : names) generator->removeAllShaderBasedTechniques(name, group);
  });

  for (const auto& [name, h] : entriesOf(scene->GetMaterials(group))) {
    QV7ww.MMechostr(16, ":>>> Delete SMaterial : %s\n", name.c_str());
    QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_MATERIAL], h);
  }
  scene->CleanGroupMaterials(group);
  for (const auto& [name, h] : entriesOf(scene->GetTextures(group)))
    QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_TEXTURE], h);
  scene->CleanGroupTextures(group);

  guarded([&] { Ogre::ParticleSystemManager::getSingleton().removeTemplatesByResourceGroup(group); });
  const bool removed = guarded([&] { kivoRoot->RemoveManualRessourceGroup(group); });
  QV7ww.MMset(m, 0, removed ? ITOO(1) : NIL);
  return 0;
}

int QV7GroupReload(Mmachine* m)
{
  QV7::SScene* scene;
  std::string group;
  if (!popGroup(m, scene, group) || !mayTouch(group, true)) return giveNil(m);
  const bool reloaded = guarded([&] {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.unloadResourceGroup(group, true);
    groups.initialiseResourceGroup(group);
    groups.loadResourceGroup(group);
    Ogre::GpuProgramManager::getSingleton().reloadAll();
    Ogre::TextureManager::getSingleton().reloadAll();
    Ogre::MaterialManager::getSingleton().reloadAll();
    Ogre::MeshManager::getSingleton().reloadAll();
    scene->ReloadEntities();
  });
  QV7ww.MMset(m, 0, reloaded ? ITOO(1) : NIL);
  return 0;
}

// The scene's groups by the names scripts gave them, in the renderer's
// listing order; the scene's own group is not one of them.
int QV7GroupList(Mmachine* m)
{
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene) return giveNil(m);
  const std::string prefix = scene->GetName();
  const Ogre::StringVector names = Ogre::ResourceGroupManager::getSingleton().getResourceGroups();
  const int32_t entry = QV7ww.MMgetPP(m);
  size_t n = 0;
  bool built = true;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.substr(prefix.size()) == Ogre::RGN_DEFAULT) continue;
    built = QV7ww.Mpushstrbloc(m, name.c_str() + prefix.size()) >= 0;
    if (!built) break;
    n++;
  }
  built = built && QV7ww.MMpush(m, NIL) >= 0;
  for (size_t i = 0; built && i < n; i++) built = QV7args::makeTuple(m, 2);
  return QV7args::giveBuiltAt(m, entry, built);
}

}  // namespace

NativeFunction QV7resourceGroupNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7GroupCreate", QV7GroupCreate},
      {"QV7GroupDelete", QV7GroupDelete},
      {"QV7GroupReload", QV7GroupReload},
      {"QV7GroupList", QV7GroupList},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
