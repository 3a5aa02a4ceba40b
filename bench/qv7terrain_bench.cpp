// A 3-D engine terrain's height map on the engine root with OGRE's GLES2
// render system: STerrain::DefineHeightMap of a 513 by 513 map beside the
// Terrain component's prepare and load alone over the same image and
// layers (what the definition adds is loading the image, painting the
// blend maps by altitude and waiting for the normal and light maps the
// component computes on its work queue). Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7terrain_bench
#include <OgreImage.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreTerrain.h>
#include <OgreWorkQueue.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/plugin_registry.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_terrain.h"

namespace {

int quietLog(int, const char*, ...) { return 0; }
std::string userDir;
void* extra(const char* name)
{
  if (std::string(name) == "userFilesDir" || std::string(name) == "kivoExecDir") return userDir.data();
  return SCgetExtra(name);
}

constexpr uint32_t kSize = 513;
const char* const kMap = "bench_heights.pgm";

// A root with its hidden window, a scene, and a 513 map of four altitude
// bands in a directory of the scene's group.
struct Engine {
  CBmachine table;
  QV7::SScene* scene = nullptr;
  Engine()
  {
    char pattern[] = "/tmp/kivo-qv7-terrain-bench-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    userDir = pattern;
    std::filesystem::current_path(QV7_BENCH_DIR);  // where ogre_redist/ is
    SCinitCBm(&table);
    table.slot[31] = reinterpret_cast<void*>(&quietLog);
    table.slot[45] = reinterpret_cast<void*>(&extra);
    QV7ww.bind(&table);
    QV7plugin.reset();
    kivoRoot = new QV7::SRoot("");
    kivoRoot->InitRenderer(nullptr);
    if (!kivoRoot->IsRenderInitialised()) {
      fprintf(stderr, "kivo_qv7terrain_bench: the renderer did not start\n");
      exit(1);
    }
    scene = kivoRoot->CreateScene("bench");
    std::string pixels = "P5\n" + std::to_string(kSize) + " " + std::to_string(kSize) + "\n255\n";
    for (uint32_t y = 0; y < kSize; y++)
      for (uint32_t x = 0; x < kSize; x++) pixels += static_cast<char>(10 + 20 * (x * 4 / kSize));
    FILE* f = fopen((userDir + "/" + kMap).c_str(), "wb");
    fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(userDir, "KivoFileSystem", scene->GetGroupName());
  }
  ~Engine()
  {
    delete kivoRoot;
    kivoRoot = nullptr;
    std::filesystem::remove_all(userDir);
  }
};
Engine* theEngine = nullptr;
Engine& engine() { return *theEngine; }

void DefineHeightMap(benchmark::State& state)
{
  QV7::STerrain* terrain = engine().scene->CreateTerrain("land");
  for (auto _ : state) {
    if (!terrain->DefineHeightMap(kMap, 1000, 255, 33, 65)) state.SkipWithError("DefineHeightMap failed");
  }
  engine().scene->DeleteTerrain(terrain);
}

void settle(Ogre::Terrain* t)
{
  while (t->isDerivedDataUpdateInProgress()) {
    Ogre::Root::getSingleton().getWorkQueue()->processResponses();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The same import the definition makes, the image loaded once; arg 1 also
// waits for the work queue's normal and light maps, as the definition does.
void PrepareAndLoad(benchmark::State& state)
{
  QV7::STerrain* terrain = engine().scene->CreateTerrain("land");
  Ogre::Terrain* t = terrain->GetOgreTerrain();
  Ogre::Image image;
  image.load(kMap, engine().scene->GetGroupName());
  Ogre::Terrain::ImportData import;
  import.terrainAlign = Ogre::Terrain::ALIGN_X_Z;
  import.terrainSize = kSize;
  import.maxBatchSize = 65;
  import.minBatchSize = 33;
  import.worldSize = 1000;
  import.inputScale = 255;
  import.inputImage = &image;
  import.deleteInputData = false;
  import.layerList.resize(3);
  const char* names[3][2] = {
      {"terraindef/grass_green-01_diffusespecular.dds", "terraindef/grass_green-01_normalheight.dds"},
      {"terraindef/growth_weirdfungus-03_diffusespecular.dds", "terraindef/growth_weirdfungus-03_normalheight.dds"},
      {"terraindef/dirt_grayrocky_diffusespecular.dds", "terraindef/dirt_grayrocky_normalheight.dds"}};
  const float sizes[3] = {10, 20, 100};
  for (int i = 0; i < 3; i++) {
    import.layerList[i].worldSize = sizes[i];
    import.layerList[i].textureNames = {names[i][0], names[i][1]};
  }
  const bool wait = state.range(0) != 0;
  for (auto _ : state) {
    if (t->isLoaded()) t->unload();
    if (!t->prepare(import)) state.SkipWithError("prepare failed");
    t->load(0, true);
    if (wait) settle(t);
    state.PauseTiming();
    settle(t);
    state.ResumeTiming();
  }
  engine().scene->DeleteTerrain(terrain);
}

}  // namespace

BENCHMARK(DefineHeightMap)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareAndLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    fprintf(stderr, "kivo_qv7terrain_bench: needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  theEngine = new Engine();
  benchmark::RunSpecifiedBenchmarks();
  delete theEngine;
  benchmark::Shutdown();
  return 0;
}
