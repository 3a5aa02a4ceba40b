// Scenes of the 3-D engine on a renderer root without a display: clearing
// and deleting scenes of N entities, each with its own skeleton of three
// bones (counter ns/node: the time of one clear or delete over the nodes it
// removed, which stays flat from 1,000 to 10,000 when no deletion rescans
// the map), the scene natives' clear of as many entities bound to script
// objects, and one pre-update with 1,000 enabled skeletal animations.
#include <OgreArchiveManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreTextureManager.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/plugin_bench_machine.h"
#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/core/qv7_archive.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_objects.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

namespace {

struct Renderer : QV7BenchRoot {
  QV7::QV7KivoFileSystemArchiveFactory archives;
  Renderer() : QV7BenchRoot("QV7SceneBench") { Ogre::ArchiveManager::getSingleton().addArchiveFactory(&archives); }
};
Renderer& renderer()
{
  static Renderer r;
  return r;
}

QV7::SScene* filledScene(int entities)
{
  renderer();
  static int serial = 0;
  auto* scene = new QV7::SScene(nullptr, "bench" + std::to_string(serial++));
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_BENCH_SCENE_MEDIA, "KivoFileSystem",
                                                                 scene->GetGroupName(), false, true);
  for (int i = 0; i < entities; i++) {
    const std::string name = "e" + std::to_string(i);
    QV7::SEntity* e = scene->CreateEntity(scene->GetGroupName(), name, "robot.mesh", false);
    scene->CreateSkeleton(name + ".robot", e, false);
  }
  return scene;
}

// Summed over the iterations, reported as their mean.
void perNode(benchmark::State& state, double seconds, size_t nodes)
{
  benchmark::Counter& c = state.counters["ns/node"];
  c = benchmark::Counter(c.value + seconds * 1e9 / double(nodes), benchmark::Counter::kAvgIterations);
}

void ClearScene(benchmark::State& state)
{
  for (auto _ : state) {
    state.PauseTiming();
    QV7::SScene* scene = filledScene(int(state.range(0)));
    const size_t nodes = scene->GetNodes().size();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    scene->clearOgreScene();
    perNode(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), nodes);
    state.PauseTiming();
    delete scene;
    state.ResumeTiming();
  }
}

void DeleteScene(benchmark::State& state)
{
  for (auto _ : state) {
    state.PauseTiming();
    QV7::SScene* scene = filledScene(int(state.range(0)));
    const size_t nodes = scene->GetNodes().size();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    delete scene;
    perNode(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), nodes);
  }
}

// The scene natives' clear over N entities bound to script objects (each
// with its unbound skeleton): the objects are deleted from one snapshot of
// the bound nodes, then the scene is emptied.
void ClearBoundScene(benchmark::State& state)
{
  renderer();
  static PluginBenchMachine machine({});
  QV7ww.bind(&machine.table);
  if (!QV7plugin.types[QV7T_OBJECT]) QV7registerObjectTypes();
  for (auto _ : state) {
    state.PauseTiming();
    QV7::SScene* scene = filledScene(int(state.range(0)));
    createScene(&machine.m, kBenchChannel, scene);
    MMpull(&machine.m);
    std::vector<QV7::SNode*> entities;
    for (const auto& [name, node] : scene->GetNodes())
      if (node->GetNodeType() == QV7::SNode::SO_ENTITY) entities.push_back(node);
    for (QV7::SNode* node : entities) {
      createObject(&machine.m, kBenchChannel, node, scene);
      MMpull(&machine.m);
    }
    const size_t nodes = scene->GetNodes().size();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    QV7clearSceneObjects(&machine.m, scene);
    perNode(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), nodes);
    state.PauseTiming();
    OBJdelTH(&machine.m, QV7plugin.types[QV7T_SCENE], reinterpret_cast<intptr_t>(scene));
    state.ResumeTiming();
  }
}

void PreUpdate(benchmark::State& state)
{
  QV7::SScene* scene = filledScene(1000);
  for (const auto& [key, anim] : scene->GetAnimations())
    if (anim->GetName() == "walk") anim->SetEnable(true);
  state.counters["animations"] = double(scene->GetEnabledAnimations().size());
  for (auto _ : state) {
    scene->PreUpdate();
    QV7::QV7sceneCalls().clear();
  }
  delete scene;
}

}  // namespace

BENCHMARK(ClearScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DeleteScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ClearBoundScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PreUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
