// Exact ray casts of the 3-D engine on a renderer root without a display
// (buffers in system memory): the camera cast onto a 20,000-triangle grid
// of 16- and 32-bit indices beside a plain loop of Ogre::Math::intersects
// over the same world-space triangles held in an array (what the cast adds
// is reading the buffers and moving each vertex into world space), the same
// grid skinned in mid-animation, and the scene cast along a row of 100 grid
// entities (200 triangles each).
#include <OgreArchiveManager.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreBone.h>
#include <OgreAnimation.h>
#include <OgreKeyFrame.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_raycast.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace {

struct Renderer : QV7BenchRoot {
  QV7::SScene* scene;
  Renderer() : QV7BenchRoot("QV7RaycastBench") { scene = new QV7::SScene(nullptr, "bench"); }
};
Renderer& renderer()
{
  static Renderer r;
  return r;
}

// A flat grid of n by n quads (2 n² triangles) facing +z, 2 wide.
Ogre::MeshPtr grid(const std::string& name, int n, bool wide)
{
  // Benchmarks run more than once: the mesh is made the first time.
  Ogre::MeshPtr made = Ogre::MeshManager::getSingleton().getByName(name, renderer().scene->GetGroupName());
  if (made) return made;
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, renderer().scene->GetGroupName());
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  const size_t vertices = size_t(n + 1) * (n + 1);
  sub->vertexData->vertexCount = vertices;
  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  decl->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  Ogre::HardwareVertexBufferSharedPtr vb = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      20, vertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  std::vector<float> v;
  for (int y = 0; y <= n; y++)
    for (int x = 0; x <= n; x++) {
      const float u = float(x) / n, w = float(y) / n;
      v.insert(v.end(), {u * 2 - 1, w * 2 - 1, 0, u, 1 - w});
    }
  vb->writeData(0, v.size() * 4, v.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, vb);
  std::vector<uint32_t> idx;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) {
      const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
      idx.insert(idx.end(), {a, b, c, a, c, d});
    }
  Ogre::HardwareIndexBufferSharedPtr ib = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, idx.size(),
      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  if (wide) {
    ib->writeData(0, idx.size() * 4, idx.data(), true);
  } else {
    std::vector<uint16_t> narrow(idx.begin(), idx.end());
    ib->writeData(0, narrow.size() * 2, narrow.data(), true);
  }
  sub->indexData->indexBuffer = ib;
  sub->indexData->indexCount = idx.size();
  mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -0.01f, 1, 1, 0.01f));
  mesh->load();
  return mesh;
}

Ogre::Camera* eye()
{
  static Ogre::Camera* camera = [] {
    Ogre::SceneManager* sm = renderer().scene->GetOgreScenePointer();
    Ogre::Camera* c = sm->createCamera("eye");
    c->setAspectRatio(1);
    c->setNearClipDistance(0.1f);
    Ogre::SceneNode* node = sm->getRootSceneNode()->createChildSceneNode("eyeNode", {0.1f, 0.2f, 5});
    node->attachObject(c);
    return c;
  }();
  return camera;
}

// Casts through the middle of the view at the grid's 20,000 triangles.
void timeCasts(benchmark::State& state, Ogre::SubEntity* sub)
{
  float hits = 0;
  for (auto _ : state) {
    float x = 0.5f, y = 0.5f;
    hits += QV7::SRaycast::Cast(eye(), x, y, sub, true).distance > 0;
  }
  state.counters["triangles"] = 20000;
  state.counters["casts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (hits != state.iterations()) state.SkipWithError("the cast missed the grid");
}

void CameraCast(benchmark::State& state)
{
  const bool wide = state.range(0) == 32;
  QV7::SScene* scene = renderer().scene;
  const std::string name = wide ? "grid32" : "grid16";
  QV7::SEntity* e = scene->CreateEntity(name, scene->GetGroupName(), grid(name + ".mesh", 100, wide));
  scene->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  Ogre::SubEntity* sub = e->getOgreEntityPointer()->getSubEntity(0);
  timeCasts(state, sub);
  scene->DeleteEntity(e);
}

// The grid with a one-bone skeleton in mid-animation: the cast reads the
// software-skinned copy.
void SkinnedCast(benchmark::State& state)
{
  QV7::SScene* scene = renderer().scene;
  const std::string group = scene->GetGroupName();
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName("skinned.mesh", group);
  if (!mesh) {
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create("grid.skeleton", group);
    skeleton->createBone("root", 0);
    Ogre::Animation* lift = skeleton->createAnimation("lift", 1);
    Ogre::NodeAnimationTrack* track = lift->createNodeTrack(0, skeleton->getBone(0));
    track->createNodeKeyFrame(0)->setTranslate(Ogre::Vector3::ZERO);
    track->createNodeKeyFrame(1)->setTranslate(Ogre::Vector3(0, 0, 1));
    mesh = grid("skinned.mesh", 100, false);
    mesh->_notifySkeleton(skeleton);
    Ogre::SubMesh* sub = mesh->getSubMesh(0);
    for (size_t v = 0; v < sub->vertexData->vertexCount; v++) {
      Ogre::VertexBoneAssignment a;
      a.vertexIndex = static_cast<unsigned>(v);
      a.boneIndex = 0;
      a.weight = 1;
      sub->addBoneAssignment(a);
    }
    sub->_compileBoneAssignments();
  }
  QV7::SEntity* e = scene->CreateEntity("skinned", group, mesh);
  Ogre::Entity* entity = e->getOgreEntityPointer();
  Ogre::AnimationState* at = entity->getAnimationState("lift");
  at->setEnabled(true);
  at->setTimePosition(0.5f);
  scene->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  entity->_updateAnimation();
  Ogre::SubEntity* subEntity = entity->getSubEntity(0);
  timeCasts(state, subEntity);
  // Drawn half a unit nearer than at rest.
  float x = 0.5f, y = 0.5f;
  state.counters["distance"] = QV7::SRaycast::Cast(eye(), x, y, subEntity, false).distance;
  scene->DeleteEntity(e);
}

// The same triangles already in world space, tested in a plain loop.
void PlainIntersects(benchmark::State& state)
{
  QV7::SScene* scene = renderer().scene;
  QV7::SEntity* e = scene->CreateEntity("plain", scene->GetGroupName(), grid("plain.mesh", 100, false));
  scene->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  size_t vertexCount = 0, indexCount = 0;
  Ogre::Vector3* vertices = nullptr;
  uint32_t* indices = nullptr;
  QV7::SRaycast::GetSubEntityInformation(e->getOgreEntityPointer()->getSubEntity(0), vertexCount, vertices,
                                         indexCount, indices);
  const Ogre::Ray ray = eye()->getCameraToViewportRay(0.5f, 0.5f);
  for (auto _ : state) {
    float best = -1;
    for (size_t i = 0; i + 2 < indexCount; i += 3) {
      const auto hit =
          Ogre::Math::intersects(ray, vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]], true, false);
      if (hit.first && (best < 0 || hit.second < best)) best = hit.second;
    }
    benchmark::DoNotOptimize(best);
  }
  state.counters["casts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  delete[] vertices;
  delete[] indices;
  scene->DeleteEntity(e);
}

// 100 grids one behind the other along the ray; the nearest is hit first
// and the walk stops at the next box.
void SceneCast(benchmark::State& state)
{
  QV7::SScene* scene = renderer().scene;
  Ogre::MeshPtr mesh = grid("small.mesh", 10, false);
  std::vector<QV7::SEntity*> row;
  for (int i = 0; i < 100; i++) {
    QV7::SEntity* e = scene->CreateEntity("row" + std::to_string(i), scene->GetGroupName(), mesh);
    e->getOgreEntityPointer()->setQueryFlags(0x40000000);
    e->SetPosition({0, 0, -2.0f * i});
    row.push_back(e);
  }
  scene->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  for (auto _ : state) {
    const QV7::SRaycastResult r =
        QV7::SRaycast::Cast(scene, {0.1f, 0.2f, 5}, Ogre::Vector3::NEGATIVE_UNIT_Z, 1000, false);
    benchmark::DoNotOptimize(r.distance);
  }
  state.counters["entities"] = 100;
  state.counters["casts/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  for (QV7::SEntity* e : row) scene->DeleteEntity(e);
}

}  // namespace

BENCHMARK(CameraCast)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(SkinnedCast)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainIntersects)->Unit(benchmark::kMicrosecond);
BENCHMARK(SceneCast)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
