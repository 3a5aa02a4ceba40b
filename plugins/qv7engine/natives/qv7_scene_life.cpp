// A scene's life as a script object: creation with its root node's object
// and its partitions as locations, deletion through the kernel, clearing,
// and the four render-phase callbacks.
#include <OgreResourceGroupManager.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_events.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace {

int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Every partition a read-only, flat location of the scene's group, in the
// partitions' order, with slashes only.
void addPartitions(QV7::SScene* scene)
{
  const std::vector<std::string> paths = QV7partitionPaths();
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  for (const std::string& path : paths)
    QV7sceneArgs::guarded([&] { groups.addResourceLocation(path, "KivoFileSystem", scene->GetGroupName(), false, true); });
}

// The root node's object, a child of the scene's; 0, or -1 with nothing
// made when a block or a push failed.
int bindRootNode(Mmachine* m, int32_t channel, QV7::SScene* scene)
{
  if (QV7ww.MMpush(m, channel) < 0 || QV7ww.MMpushPointer(m, scene->GetRootNode()) < 0) return -1;
  return QV7ww.OBJcreate(m, QV7plugin.types[QV7T_OBJECT], handleOf(scene->GetRootNode()),
                         QV7plugin.types[QV7T_SCENE], handleOf(scene));
}

// Stack: channel, name (top).
int QV7SceneCreate(Mmachine* m)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  const int32_t channel = QV7ww.MMget(m, 0);
  if (nameWord == NIL || channel == NIL) return QV7sceneArgs::giveNil(m);
  if (!kivoRoot || !kivoRoot->IsRenderInitialised()) {
    QV7ww.MMechostr(2, "QV7SceneCreate Error: Create a window first to initialise ressources.");
    return QV7sceneArgs::giveNil(m);
  }
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::SScene* scene = nullptr;
  try {
    scene = kivoRoot->CreateScene(name);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\nCreate a buffer first\n", e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\nCreate a buffer first\n", e.GetDescription().c_str());
  }
  if (!scene) return QV7sceneArgs::giveNil(m);
  addPartitions(scene);

  // The channel's word is the result's place: on a failure the stack goes
  // back to it, and no scene stays behind without its object.
  const int32_t depth = QV7ww.MMgetPP(m);
  const int rc = createScene(m, channel, scene);
  if (rc < 0) {
    QV7ww.MMsetPP(m, depth);
    QV7ww.MMset(m, 0, NIL);
    kivoRoot->DeleteScene(scene);
    return -1;
  }
  // The collector may have moved the channel: it is read again.
  if (bindRootNode(m, QV7ww.MMget(m, 1), scene) < 0) {
    QV7ww.MMsetPP(m, depth);
    QV7ww.MMset(m, 0, NIL);
    // The scene's object takes the scene with it.
    QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_SCENE], handleOf(scene));
    return -1;
  }
  QV7ww.MMpull(m);  // the root node's object
  const int32_t sceneValue = QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, sceneValue);
  return rc;
}

// 1 whether or not the object was still there.
int QV7SceneDelete(Mmachine* m)
{
  const int32_t value = QV7ww.MMget(m, 0);
  if (value == NIL) return 0;
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_SCENE], value);
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

int QV7SceneClear(Mmachine* m)
{
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene) return QV7sceneArgs::giveNil(m);
  if (kivoRoot && kivoRoot->IsRendering()) {
    QV7ww.MMechostr(2, "QV7SceneClear: Can not be called in a render callback\n");
    return QV7sceneArgs::giveNil(m);
  }
  // Every window, whichever scene it shows: stereo off, no compositors.
  if (kivoRoot) {
    const auto windows = kivoRoot->GetRenderWindowList();
    for (const auto& [name, window] : windows) {
      window->SetStereoMode(0);
      const auto viewports = window->GetViewportList();
      for (const auto& [priority, viewport] : viewports) viewport->ClearCompositors();
    }
  }
  QV7clearSceneObjects(m, scene);
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

// Stack: scene, callback, user value (top); the scene is the result.
template <int Slot>
int setPhaseCallback(Mmachine* m)
{
  return QV7ww.OBJaddreflex(m, QV7plugin.types[QV7T_SCENE], Slot);
}

// Deletes the objects of every engine object of a registry of group maps.
template <class Registry>
void deleteRegistryObjects(Mmachine* m, const Registry& registry, QV7type type)
{
  std::vector<int64_t> handles;
  for (const auto& [group, inner] : registry)
    for (const auto& [name, object] : *inner) handles.push_back(handleOf(object));
  for (int64_t h : handles) QV7ww.OBJdelTH(m, QV7plugin.types[type], h);
}

}  // namespace

void QV7clearSceneObjects(Mmachine* m, QV7::SScene* scene)
{
  // Widgets first: rectangles live on the scene's nodes, material widgets
  // in its materials.
  QV7deleteWidgetsOf(m, scene);
  // Handles are taken before anything dies: the destroy callbacks change
  // the registries being walked.
  deleteRegistryObjects(m, scene->GetMaterialRegistry(), QV7T_MATERIAL);
  deleteRegistryObjects(m, scene->GetTextureRegistry(), QV7T_TEXTURE);
  // Physics materials take their pairs' objects with them.
  QV7deletePhysicsMaterialsOf(m, scene);

  for (const auto& [key, animation] : scene->GetAnimations())
    if (animation->GetType() == QV7::SAnim::SANIM_SEQUENCE && scene->GetAnimation(key))
      QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_ANIM], handleOf(animation));

  // One snapshot of the bound nodes: a node's object takes its children's
  // with it, and a handle whose object went that way is found no more.
  // Skeletons and bones go with their entities; unbound nodes are left to
  // the scene's own emptying.
  std::vector<int64_t> bound;
  for (const auto& [name, node] : scene->GetNodes()) {
    const int kind = node->GetNodeType();
    if (kind == QV7::SNode::SO_SKELETON || kind == QV7::SNode::SO_BONE) continue;
    if (QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_OBJECT], handleOf(node)) >= 0) bound.push_back(handleOf(node));
  }
  for (int64_t h : bound) QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_OBJECT], h);

  const QV7::SScene::TerrainMap terrains = scene->GetTerrains();
  for (const auto& [name, terrain] : terrains) QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_TERRAIN], handleOf(terrain));

  // What had no object is deleted rather than forgotten: a pair left in
  // no table still answered for its groups' contacts.
  if (QV7::SPhysicWorld* world = scene->GetPhysicsWorld()) world->ClearPhysicMaterials();

  scene->clearOgreScene();
}

namespace QV7sceneArgs {

int giveNil(Mmachine* m)
{
  QV7ww.MMset(m, 0, NIL);
  return 0;
}

QV7::SScene* sceneOf(Mmachine* m, int32_t value)
{
  return value == NIL ? nullptr : static_cast<QV7::SScene*>(QV7ww.MMreadPointer(m, value));
}

bool channelOf(Mmachine* m, QV7::SScene* scene, int32_t& channel)
{
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_SCENE], handleOf(scene));
  if (record < 0) return false;
  channel = QV7ww.MMfetch(m, record, 1);
  return true;
}

int32_t objectOf(Mmachine* m, int type, const void* object)
{
  if (!object) return NIL;
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[type], handleOf(object));
  return record < 0 ? NIL : QV7ww.MMfetch(m, record, 0);
}

std::string groupOf(Mmachine* m, QV7::SScene* scene, int32_t word, bool internal)
{
  if (word == NIL) return scene->GetName() + Ogre::RGN_DEFAULT;
  const std::string given = QV7args::textOf(m, word);
  if (internal && given.compare(0, 4, "QV7/") == 0) return given;
  return scene->GetName() + given;
}

}  // namespace QV7sceneArgs

NativeFunction QV7sceneLifeNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneCreate", QV7SceneCreate},
      {"QV7SceneDelete", QV7SceneDelete},
      {"QV7SceneClear", QV7SceneClear},
      {"QV7CbScenePreRender", setPhaseCallback<QV7R_PRE_RENDER>},
      {"QV7CbScenePreRenderPhysic", setPhaseCallback<QV7R_PRE_RENDER_PHYSIC>},
      {"QV7CbScenePreRender2", setPhaseCallback<QV7R_PRE_RENDER2>},
      {"QV7CbScenePostRender", setPhaseCallback<QV7R_POST_RENDER>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
