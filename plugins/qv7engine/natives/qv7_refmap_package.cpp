// The reflection-map package: its 8 rows in their fixed order and the natives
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
#include "plugins/qv7engine/envmaps/qv7_dynamic_reflection_map.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_refmap_natives.h"
#include "plugins/qv7engine/natives/qv7_target_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SDynamicReflectionMap;
using QV7args::arg;
using namespace QV7targetArgs;

namespace {

// Each count equals the number of arguments in its signature and what the native takes off the
// stack: SetTargetMaterial has 5, an object, a material and three integers. The array must stay
// constexpr because it is a template argument of QV7packageTable. A ninth row does not compile
// until QV7_REFMAP_ROWS grows, but a removed row leaves an empty entry at the end without an
// error.
constexpr std::array<QV7packageRow, QV7_REFMAP_ROWS> kRows = {{
    {"QV7DynamicReflectionMapCreate", 3, "fun [QV7_SCENE QV7_VIEWPORT S] QV7_OBJECT", 0},
    {"QV7DynamicReflectionMapSetTargetMaterial", 5, "fun [QV7_OBJECT QV7_MATERIAL I I I] QV7_OBJECT", 0},
    {"QV7DynamicReflectionMapGetEnable", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7DynamicReflectionMapSetEnable", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7DynamicReflectionMapGetTextureSize", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7DynamicReflectionMapSetTextureSize", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7DynamicReflectionMapGetRevertClipPlane", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7DynamicReflectionMapSetRevertClipPlane", 2, "fun [QV7_OBJECT I] I", 0},
}};

// The class and the kind constant must agree, since the constant decides which nodes pass as this
// class. The shared templates below take this function as a parameter, so they rely on its
// signature.
SDynamicReflectionMap* mapOf(Mmachine* m, int32_t value)
{
  return nodeOf<SDynamicReflectionMap>(m, value, QV7::SNode::SO_REFLECTION_MAP);
}

int QV7DynamicReflectionMapCreate(Mmachine* m)
{
  // The last argument is on top, so the name comes off first, then the viewport. The scene is read
  // in place and stays, which is why each refusal below gives nil over 1 word, not 3.
  const int32_t nameWord = QV7ww.MMpull(m);
  const int32_t viewportWord = QV7ww.MMpull(m);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene || nameWord == NIL || viewportWord == NIL) return give(m, 1, NIL);
  auto* viewport = static_cast<QV7::SViewPort*>(QV7ww.MMreadPointer(m, viewportWord));
  int32_t channel;
  // channel has no value until channelOf succeeds; a null viewport skips that call, and both cases
  // return before channel is read.
  if (!viewport || !QV7sceneArgs::channelOf(m, scene, channel)) return give(m, 1, NIL);
  const std::string name = QV7args::textOf(m, nameWord);
  SDynamicReflectionMap* node = nullptr;
  if (!guarded(16, [&] { node = scene->CreateDynamicReflectionMap(viewport, name); })) return give(m, 1, NIL);
  // Drops the scene word, the last of the three arguments, so that the new object is the one
  // result.
  QV7ww.MMpull(m);
  return createObject(m, channel, node, scene);
}

// The flag is not tested: nil turns the plane back.
int QV7DynamicReflectionMapSetRevertClipPlane(Mmachine* m)
{
  // Both arguments stay on the stack while they are read, map at index 0 and flag at 1, so every
  // exit passes 2 as the count to replace.
  SDynamicReflectionMap* node = mapOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const bool on = QV7args::flagOf(arg(m, 2, 1));
  if (!guarded(2, [&] { node->SetRevertClipPlane(on); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

NativeFunction refMapNative(const char* name)
{
  // Built once, on the first call. Keys must match the names in kRows letter for letter; a
  // mismatch still compiles and shows up only as a nullptr from the lookup.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7DynamicReflectionMapCreate", QV7DynamicReflectionMapCreate},
      {"QV7DynamicReflectionMapSetTargetMaterial", setTargetMaterial<mapOf>},
      {"QV7DynamicReflectionMapGetEnable", getFlag<mapOf, &SDynamicReflectionMap::GetEnable>},
      {"QV7DynamicReflectionMapSetEnable", setFlag<mapOf, &SDynamicReflectionMap::SetEnable, 2, flagGiven>},
      {"QV7DynamicReflectionMapGetTextureSize", getSize<mapOf>},
      {"QV7DynamicReflectionMapSetTextureSize", setSize<mapOf>},
      {"QV7DynamicReflectionMapGetRevertClipPlane", getFlag<mapOf, &SDynamicReflectionMap::GetRevertClipPlane>},
      {"QV7DynamicReflectionMapSetRevertClipPlane", QV7DynamicReflectionMapSetRevertClipPlane},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

const std::array<NativeDefinition, QV7_REFMAP_ROWS>& refMapRows()
{
  // A static, so the pointer handed over at registration stays valid after the loader returns, and
  // a second load reuses the same rows.
  static const std::array<NativeDefinition, QV7_REFMAP_ROWS> rows = QV7packageTable<kRows>(refMapNative);
  return rows;
}

}  // namespace

int KIVOloadDynamicReflectionMap(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_REFMAP_ROWS>& rows = refMapRows();
  return QV7ww.PKhardpak2(m, "QV7RefMap.pkg", QV7_REFMAP_ROWS, rows.data());
}

int KIVOfreeDynamicReflectionMap() { return 0; }
