// The terrain package: a scene's terrain made, deleted and defined from a
// height-map image. The renderer keeps one terrain in the whole engine: a
// second creation, in any scene, is the renderer's refusal.
#include <algorithm>
#include <cstdint>
#include <string>

#include "kernel/native.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_terrain_natives.h"

using namespace QV7sceneArgs;

namespace {

// What a definition is built with once the defaults are applied.
struct HeightMapSizes {
  float worldSize, heightScale;
  uint16_t minBatch, maxBatch;
};

// Nil, zero, negative and NaN floats take their defaults; a minimum below
// 1 becomes 33, and a maximum not above the minimum 2 x minimum - 1, which
// is of the form 2^n + 1 whenever the minimum is. Sizes beyond 16 bits are
// none the terrain takes: they stay refused as 65535.
HeightMapSizes sizesOf(int32_t worldWord, int32_t scaleWord, int32_t minWord, int32_t maxWord)
{
  const auto positive = [](int32_t w, float ifNot) {
    const float f = QV7args::floatOf(w);
    return f > 0.0f ? f : ifNot;
  };
  const int32_t given = QV7args::intOf(minWord, 0);
  const int64_t minimum = given < 1 ? 33 : given;
  const int32_t asked = QV7args::intOf(maxWord, 0);
  const int64_t maximum = asked <= minimum ? 2 * minimum - 1 : asked;
  const auto narrow = [](int64_t v) { return static_cast<uint16_t>(std::min<int64_t>(v, 65535)); };
  return {positive(worldWord, 100.0f), positive(scaleWord, 1.0f), narrow(minimum), narrow(maximum)};
}

// Stack: scene, name (top).
int QV7TerrainCreate(Mmachine* m)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  int32_t channel;
  if (!scene || nameWord == NIL || !channelOf(m, scene, channel)) return giveNil(m);
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::STerrain* terrain = nullptr;
  if (!guarded([&] { terrain = scene->CreateTerrain(name); })) return giveNil(m);
  // The scene's word is the result's place: a failed binding (which takes
  // the terrain away again) leaves the stack back at it.
  const int32_t depth = QV7ww.MMgetPP(m);
  const int rc = createTerrain(m, channel, terrain, scene);
  return QV7args::giveBuiltAt(m, depth, rc >= 0) < 0 ? -1 : rc;
}

// 1 whether or not the object was still there; its destroy callback
// deletes the terrain.
int QV7TerrainDelete(Mmachine* m)
{
  const int32_t value = QV7ww.MMget(m, 0);
  if (value == NIL) return 0;
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_TERRAIN], value);
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

// Stack: terrain, path, world size, height scale, minimum and maximum
// batch sizes (top).
int QV7TerrainSetHeightMap(Mmachine* m)
{
  constexpr int argc = 6;
  auto* terrain = static_cast<QV7::STerrain*>(QV7ww.MMreadPointer(m, QV7args::arg(m, argc, 0)));
  const int32_t pathWord = QV7args::arg(m, argc, 1);
  if (!terrain || pathWord == NIL) return QV7args::answer(m, argc, NIL);
  std::string path = QV7args::textOf(m, pathWord);
  std::replace(path.begin(), path.end(), '\\', '/');
  const HeightMapSizes s = sizesOf(QV7args::arg(m, argc, 2), QV7args::arg(m, argc, 3), QV7args::arg(m, argc, 4),
                                   QV7args::arg(m, argc, 5));
  bool defined = false;
  guarded([&] { defined = terrain->DefineHeightMap(path, s.worldSize, s.heightScale, s.minBatch, s.maxBatch); });
  return QV7args::answer(m, argc, defined ? ITOO(1) : NIL);
}

const NativeDefinition kRows[QV7_TERRAIN_ROWS] = {
    {"QV7TerrainCreate", 2, "fun [QV7_SCENE S] QV7_TERRAIN", QV7TerrainCreate},
    {"QV7TerrainDelete", 1, "fun [QV7_TERRAIN] I", QV7TerrainDelete},
    {"QV7TerrainSetHeightMap", 6, "fun [QV7_TERRAIN P F F I I] I", QV7TerrainSetHeightMap},
};

}  // namespace

int KIVOloadTerrain(Mmachine* m, CBmachine*) { return QV7ww.PKhardpak2(m, "QV7Terrain.pkg", QV7_TERRAIN_ROWS, kRows); }

int KIVOfreeTerrain() { return 0; }
