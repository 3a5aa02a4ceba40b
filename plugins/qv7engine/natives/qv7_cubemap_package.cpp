// The cube-map package: its 9 rows in their fixed order and the natives
// behind them. Each reads its map and arguments, calls one operation of
// the map and gives 1 (or what it reads), or nil when an argument is
// missing or the engine refused.
#include <array>
#include <string>
#include <unordered_map>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/envmaps/qv7_dynamic_cube_map.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_cubemap_natives.h"
#include "plugins/qv7engine/natives/qv7_target_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SDynamicCubeMap;
using QV7args::arg;
using namespace QV7targetArgs;

namespace {

// Registers the cube-map natives and holds the one that creates a map. The other rows are served
// by templates shared through QV7targetArgs, which mapOf adapts to this kind of node. Loading goes
// from kRows through cubeMapNative, which turns a name into a function, to a static table given to
// the registration. Creation checks its arguments, lets the scene make the node, then wraps the
// node in a script object.
constexpr std::array<QV7packageRow, QV7_CUBEMAP_ROWS> kRows = {{
    {"QV7DynamicCubeMapCreate", 2, "fun [QV7_SCENE S] QV7_OBJECT", 0},
    {"QV7DynamicCubeMapSetTargetMaterial", 5, "fun [QV7_OBJECT QV7_MATERIAL I I I] QV7_OBJECT", 0},
    {"QV7DynamicCubeMapGetEnable", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7DynamicCubeMapSetEnable", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7DynamicCubeMapGetTextureSize", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7DynamicCubeMapSetTextureSize", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7DynamicCubeMapGetAutoUpdate", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7DynamicCubeMapSetAutoUpdate", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7DynamicCubeMapUpdate", 1, "fun [QV7_OBJECT] I", 0},
}};

// Passed as a template argument to the shared natives, so the check of the node's kind is made
// here for all of them.
SDynamicCubeMap* mapOf(Mmachine* m, int32_t value)
{
  return nodeOf<SDynamicCubeMap>(m, value, QV7::SNode::SO_CUBE_MAP);
}

int QV7DynamicCubeMapCreate(Mmachine* m)
{
  // The name lies on top and is pulled first, which leaves the scene at depth 0. From here on one
  // argument remains, hence the 1 in the give calls below.
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMget(m, 0));
  int32_t channel;
  // The channel is needed only by createObject, but it is checked before the scene is asked for a
  // node, so a scene without one gets no node that no script object could hold.
  if (!scene || nameWord == NIL || !QV7sceneArgs::channelOf(m, scene, channel)) return give(m, 1, NIL);
  const std::string name = QV7args::textOf(m, nameWord);
  SDynamicCubeMap* node = nullptr;
  if (!guarded(16, [&] { node = scene->CreateDynamicCubeMap(name); })) return give(m, 1, NIL);
  // The scene's word goes just before createObject leaves the new object as the single result.
  QV7ww.MMpull(m);
  return createObject(m, channel, node, scene);
}

NativeFunction cubeMapNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7DynamicCubeMapCreate", QV7DynamicCubeMapCreate},
      {"QV7DynamicCubeMapSetTargetMaterial", setTargetMaterial<mapOf>},
      {"QV7DynamicCubeMapGetEnable", getFlag<mapOf, &SDynamicCubeMap::GetEnable>},
      {"QV7DynamicCubeMapSetEnable", setFlag<mapOf, &SDynamicCubeMap::SetEnable, 2, flagGiven>},
      {"QV7DynamicCubeMapGetTextureSize", getSize<mapOf>},
      {"QV7DynamicCubeMapSetTextureSize", setSize<mapOf>},
      {"QV7DynamicCubeMapGetAutoUpdate", getFlag<mapOf, &SDynamicCubeMap::GetAutoUpdate>},
      {"QV7DynamicCubeMapSetAutoUpdate", setFlag<mapOf, &SDynamicCubeMap::SetAutoUpdate, 2, flagGiven>},
      {"QV7DynamicCubeMapUpdate", update<mapOf>},
  };
  // The order of the map does not matter, as the package order comes from kRows; a name it lacks
  // gives null.
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

const std::array<NativeDefinition, QV7_CUBEMAP_ROWS>& cubeMapRows()
{
  // Built on the first call and reused by later ones.
  static const std::array<NativeDefinition, QV7_CUBEMAP_ROWS> rows = QV7packageTable<kRows>(cubeMapNative);
  return rows;
}

}  // namespace

int KIVOloadDynamicCubeMap(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_CUBEMAP_ROWS>& rows = cubeMapRows();
  return QV7ww.PKhardpak2(m, "QV7CubeMap.pkg", QV7_CUBEMAP_ROWS, rows.data());
}

int KIVOfreeDynamicCubeMap() { return 0; }
