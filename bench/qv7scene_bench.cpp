// Scenes of the 3-D engine on a renderer root without a display: clearing
// and deleting scenes of N entities, each with its own skeleton of three
// bones (counter ns/node: the time of one clear or delete over the nodes it
// removed, which stays flat from 1,000 to 10,000 when no deletion rescans
// the map), the scene natives' clear of as many entities bound to script
// objects, one pre-update with 1,000 enabled skeletal animations, one with
// 1,000 enabled node animations beside a plain loop of the renderer's own
// over as many states (addTime capped as the engine caps it, then
// _applySceneAnimations), one of a sequence of 10 or 10,000 keys, and the
// Draw of a 100,000-point line, solid (arg 0) and dashed (arg 1), beside a
// plain loop that fills a vertex buffer of the same size and layout.
#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreArchiveManager.h>
#include <OgreHardwareBufferManager.h>
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreKeyFrame.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreTextureManager.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/plugin_bench_machine.h"
#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_archive.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_objects.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lines/qv7_lines.h"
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

constexpr int kAnimatedNodes = 1000;

// One track from (0, 0, 0) at 0 s to (10, 0, 0) at 10 s on each node.
void keyTrack(Ogre::NodeAnimationTrack* track)
{
  track->createNodeKeyFrame(0)->setTranslate(Ogre::Vector3::ZERO);
  track->createNodeKeyFrame(10)->setTranslate(Ogre::Vector3(10, 0, 0));
}

void NodeAnimationsPreUpdate(benchmark::State& state)
{
  renderer();
  auto* scene = new QV7::SScene(nullptr, "animated");
  for (int i = 0; i < kAnimatedNodes; i++) {
    QV7::SNode* node = scene->CreateNode("n" + std::to_string(i));
    QV7::SNodeAnimation* walk = node->CreateNodeAnimation("walk", 10);
    walk->CreateAnimationTrack("0");
    keyTrack(static_cast<Ogre::NodeAnimationTrack*>(walk->GetAnimationTrack(0)->GetOgreAnimationTrackPointer()));
    walk->SetEnable(true);
  }
  state.counters["animations"] = double(scene->GetEnabledAnimations().size());
  for (auto _ : state) {
    scene->PreUpdate();
    QV7::QV7sceneCalls().clear();
  }
  delete scene;
}

void NodeAnimationsPlain(benchmark::State& state)
{
  renderer();
  Ogre::SceneManager* manager = Ogre::Root::getSingleton().createSceneManager();
  std::vector<Ogre::AnimationState*> states;
  for (int i = 0; i < kAnimatedNodes; i++) {
    const std::string name = "n" + std::to_string(i) + "walk";
    Ogre::SceneNode* node = manager->getRootSceneNode()->createChildSceneNode();
    keyTrack(manager->createAnimation(name, 10)->createNodeTrack(0, node));
    states.push_back(manager->createAnimationState(name));
    states.back()->setEnabled(true);
  }
  auto last = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto now = std::chrono::steady_clock::now();
    const float seconds = std::chrono::duration<float>(now - last).count();
    last = now;
    for (Ogre::AnimationState* s : states) s->addTime(std::min(seconds, 0.05f));
    manager->_applySceneAnimations();
  }
  Ogre::Root::getSingleton().destroySceneManager(manager);
}

uint64_t sequenceNow = 0;

// One enabled sequence of N keys of 0.125 s, each playing one of ten node
// animations, stepped by frames of 0.125 s: every frame hands back one key
// and takes the next, whatever N. The sequence is rewound, untimed, before
// it reaches its end.
void SequencePreUpdate(benchmark::State& state)
{
  renderer();
  const int keys = int(state.range(0));
  const QV7::SScene::Clock savedClock = QV7::SScene::sClock;
  QV7::SScene::sClock = [] { return sequenceNow; };
  auto* scene = new QV7::SScene(nullptr, "sequenced");
  std::vector<QV7::SAnim*> walks;
  for (int i = 0; i < 10; i++) {
    QV7::SNodeAnimation* walk = scene->CreateNode("n" + std::to_string(i))->CreateNodeAnimation("walk", 10);
    walk->CreateAnimationTrack("0");
    keyTrack(static_cast<Ogre::NodeAnimationTrack*>(walk->GetAnimationTrack(0)->GetOgreAnimationTrackPointer()));
    walk->SetInitialWeight(1);
    walks.push_back(walk);
  }
  QV7::SSequenceAnimation* sequence = scene->CreateAnimationSequence("sequence");
  auto* track = static_cast<QV7::SSequenceAnimationTrack*>(sequence->CreateAnimationTrack("0"));
  for (int i = 0; i < keys; i++) track->AddKey(walks[size_t(i) % walks.size()], 0.125f, 0, 0);
  sequence->SetEnable(true);
  constexpr uint64_t kStep = 125000;  // microseconds
  scene->PreUpdate();
  const int framesPerPass = keys - 2;
  int frame = 0;
  for (auto _ : state) {
    if (frame++ == framesPerPass) {
      state.PauseTiming();
      sequence->SetEnable(false);
      sequence->SetTimePosition(0);
      sequence->SetEnable(true);
      frame = 1;
      state.ResumeTiming();
    }
    sequenceNow += kStep;
    scene->PreUpdate();
    QV7::QV7sceneCalls().clear();
  }
  state.counters["keys"] = double(track->GetNumKeyFrames());
  delete scene;
  QV7::SScene::sClock = savedClock;
}

}  // namespace

BENCHMARK(ClearScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DeleteScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ClearBoundScene)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PreUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(NodeAnimationsPreUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(NodeAnimationsPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(SequencePreUpdate)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
namespace {
constexpr int kLinePoints = 100000;

// The line programs' names, declared (not compiled): the bench root has
// no render system, whose program manager the materials would ask.
std::unique_ptr<QV7::SLines> benchLine(bool dashed)
{
  renderer();
  static Ogre::GpuProgramManager* manager =
      Ogre::GpuProgramManager::getSingletonPtr() ? nullptr : new Ogre::GpuProgramManager();
  (void)manager;
  Ogre::HighLevelGpuProgramManager& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
  const std::string group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
  if (!programs.getByName("QV7/VS/LINECUSTOMCOLOR", group))
    programs.createProgram("QV7/VS/LINECUSTOMCOLOR", group, "glsles", Ogre::GPT_VERTEX_PROGRAM);
  if (!programs.getByName("QV7/FP/LINECUSTOMCOLOR", group))
    programs.createProgram("QV7/FP/LINECUSTOMCOLOR", group, "glsles", Ogre::GPT_FRAGMENT_PROGRAM);
  auto line = std::make_unique<QV7::SLines>(Ogre::ColourValue::White, dashed, false);
  for (int i = 0; i < kLinePoints; i++) line->AddPoint(static_cast<float>(i), static_cast<float>(i % 7), 0.5f);
  return line;
}
}  // namespace

void LineDraw(benchmark::State& state)
{
  std::unique_ptr<QV7::SLines> line = benchLine(state.range(0) != 0);
  for (auto _ : state) {
    line->ClearDraw();
    line->Draw();
  }
}

// What Draw does at the least: one buffer of the same vertices, filled in
// one loop over the points.
void LineDrawPlain(benchmark::State& state)
{
  std::unique_ptr<QV7::SLines> line = benchLine(false);
  const bool dashed = state.range(0) != 0;
  const std::vector<Ogre::Vector3>& points = line->GetPoints();
  const size_t floats = dashed ? 3 : 5;
  const size_t count = dashed ? points.size() : 2 * points.size() - 2;
  for (auto _ : state) {
    Ogre::HardwareVertexBufferSharedPtr b = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        floats * sizeof(float), count, Ogre::HardwareBuffer::HBU_DYNAMIC, false);
    auto* out = static_cast<float*>(b->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (size_t v = 0; v < count; v++) {
      const Ogre::Vector3& p = points[dashed ? v : (v + 1) / 2];
      out[0] = p.x;
      out[1] = p.y;
      out[2] = p.z;
      if (!dashed) out[3] = out[4] = 0;
      out += floats;
    }
    b->unlock();
    benchmark::DoNotOptimize(b.get());
  }
}

BENCHMARK(LineDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(LineDrawPlain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
