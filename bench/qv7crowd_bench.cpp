// Crowds of the 3-D engine beside the library's crowd called directly.
// 100 characters cross a 50 by 50 floor with 20 box obstacles, from the
// west edge to the east one: the scene navigation manager's Update (the
// tile cache, the crowd's step, each character's update, which moves its
// node) beside dtCrowd::update on a crowd of the same agents, parameters
// and targets over the same mesh. Then one more obstacle entity: the tile
// cache's steps until it is built in, and a whole rebuild of the scene's
// mesh with it. Rounds alternate; medians of the
// milliseconds a frame or a rebuild takes. Exit 2 when the manager's
// Update is more than 20 % slower than dtCrowd::update.
// On a renderer root without a display, e.g.
//   build/rel/bench/kivo_qv7crowd_bench 300 5
#include <OgreFrameListener.h>
#include <recastnavigation/DetourCrowd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/navigation/qv7_detour_crowd.h"
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"

namespace {

constexpr int kCharacters = 100;
constexpr int kObstacles = 20;
constexpr float kFrame = 1.0f / 30;
constexpr float kHalf = 25;  // the floor's half side

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

Ogre::FrameEvent frameOf(float dt)
{
  Ogre::FrameEvent e;
  e.timeSinceLastEvent = e.timeSinceLastFrame = dt;
  return e;
}

Ogre::Vector3 startOf(int i) { return Ogre::Vector3(-kHalf + 2, 0, -kHalf + 2 + i * (2 * kHalf - 4) / kCharacters); }
Ogre::Vector3 goalOf(int i) { return Ogre::Vector3(kHalf - 2, 0, kHalf - 2 - i * (2 * kHalf - 4) / kCharacters); }

QV7::SEntity* obstacle(QV7::SScene* scene, const std::string& name, const Ogre::Vector3& at)
{
  QV7::SEntity* e = scene->CreateSphere(scene->GetGroupName(), name, 1, 8, 8);
  e->SetPosition(at);
  e->SetRecastCrowdType(QV7::SRecastCrowdManager::QV7_NAVIGATION_BOX_OBSTACLE);
  return e;
}

// Steps the tile cache until every obstacle request is built in.
void settle(QV7::SRecastCrowdManager* crowd)
{
  OgreDetourTileCache* tc = crowd->GetTileCache();
  for (bool upToDate = false; !upToDate;) tc->getTileCache()->update(kFrame, crowd->GetRecast()->m_navMesh, &upToDate);
}

struct Scene {
  QV7::SScene* scene;
  QV7::SRecastCrowdManager* crowd;
};

// The floor, the obstacles in a 5 by 4 grid, the characters sent east; the
// tile cache brought up to date before anyone walks.
Scene makeScene(int round)
{
  auto* scene = new QV7::SScene(nullptr, "crowd" + std::to_string(round));
  QV7::SEntity* floor = scene->CreatePlane(scene->GetGroupName(), "floor", Ogre::Vector2(2 * kHalf, 2 * kHalf),
                                           Ogre::Vector2i(1, 1), Ogre::Vector2(1, 1));
  floor->SetRecastCrowdType(QV7::SRecastCrowdManager::QV7_NAVIGATION_MESH);
  for (int i = 0; i < kObstacles; i++)
    obstacle(scene, "rock" + std::to_string(i), Ogre::Vector3(-15 + (i % 5) * 7.5f, 0, -12 + (i / 5) * 8.0f));
  QV7::SRecastCrowdManager* crowd = scene->GetRecastCrowdManager();
  crowd->UpdateNavigationMesh();
  settle(crowd);
  for (int i = 0; i < kCharacters; i++) {
    QV7::SNode* n = scene->CreateNode("walker" + std::to_string(i));
    n->SetPosition(startOf(i));
    n->SetRecastRadius(0.3f);
    n->SetRecastHeight(1.7f);
    n->SetRecastCrowdType(QV7::SRecastCrowdManager::QV7_NAVIGATION_CHARACTER);
    crowd->SetCharacterSpeed(n, 1.5f);
    n->SetRecastCharacterDestination(goalOf(i), false);
  }
  return {scene, crowd};
}

// Milliseconds a frame of the manager's Update, over the frames.
double engineRound(int frames, int round, int& active)
{
  Scene s = makeScene(round);
  std::vector<double> times;
  for (int f = 0; f < frames; f++) {
    const auto t0 = Clock::now();
    s.crowd->Update(frameOf(kFrame));
    times.push_back(msSince(t0));
  }
  active = static_cast<int>(s.crowd->GetCrowd()->getDetourCrowd()->getActiveAgents().size());
  delete s.scene;
  return qv7BenchMedian(times);
}

// The same agents straight on a library crowd of the manager's mesh.
double directRound(int frames, int round)
{
  Scene s = makeScene(1000 + round);
  OgreRecast* recast = s.crowd->GetRecast();
  OgreDetourCrowd reference(recast);  // its parameters and presets are the ones to copy
  dtCrowd* crowd = dtAllocCrowd();
  crowd->init(OgreDetourCrowd::MAX_AGENTS, recast->getAgentRadius(), recast->m_navMesh);
  crowd->getEditableFilter(0)->setExcludeFlags(16);
  for (int i = 0; i < 4; i++) crowd->setObstacleAvoidanceParams(i, reference.getCrowd()->getObstacleAvoidanceParams(i));
  for (int i = 0; i < kCharacters; i++) {
    const dtCrowdAgentParams ap = reference.agentParams(0.3f, 1.7f, 8.0f, 1.5f);
    float p[3], t[3], np[3], nt[3];
    OgreRecast::OgreVect3ToFloatA(startOf(i), p);
    OgreRecast::OgreVect3ToFloatA(goalOf(i), t);
    dtPolyRef sr = 0, tr = 0;
    crowd->getNavMeshQuery()->findNearestPoly(p, crowd->getQueryExtents(), crowd->getFilter(0), &sr, np);
    crowd->getNavMeshQuery()->findNearestPoly(t, crowd->getQueryExtents(), crowd->getFilter(0), &tr, nt);
    const int id = crowd->addAgent(np, &ap);
    crowd->requestMoveTarget(id, tr, nt);
  }
  // The engine's tile cache steps with its crowd: the direct round keeps it.
  OgreDetourTileCache* tc = s.crowd->GetTileCache();
  std::vector<double> times;
  for (int f = 0; f < frames; f++) {
    const auto t0 = Clock::now();
    tc->handleUpdate(kFrame);
    crowd->update(kFrame, nullptr);
    times.push_back(msSince(t0));
  }
  dtFreeCrowd(crowd);
  delete s.scene;
  return qv7BenchMedian(times);
}

// One more obstacle entity: milliseconds until the tile cache has built it
// in, and of a whole rebuild of the mesh with it.
void rebuildRound(int round, double& obstacleMs, double& rebuildMs)
{
  Scene s = makeScene(2000 + round);
  for (int f = 0; f < 30; f++) s.crowd->Update(frameOf(kFrame));
  const auto t0 = Clock::now();
  obstacle(s.scene, "late", Ogre::Vector3(5, 0, 18));
  settle(s.crowd);
  obstacleMs = msSince(t0);
  s.crowd->SetTileSize(s.crowd->GetTileSize());
  const auto t1 = Clock::now();
  s.crowd->UpdateNavigationMesh();
  rebuildMs = msSince(t1);
  delete s.scene;
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  QV7BenchRoot root("QV7CrowdBench");
  std::vector<double> engine, direct, obstacleMs, rebuildMs;
  int active = 0;
  for (int r = 0; r < rounds; r++) {
    engine.push_back(engineRound(frames, r, active));
    direct.push_back(directRound(frames, r));
    double o = 0, b = 0;
    rebuildRound(r, o, b);
    obstacleMs.push_back(o);
    rebuildMs.push_back(b);
  }
  if (active != kCharacters) {
    std::fprintf(stderr, "%d of %d characters in the crowd\n", active, kCharacters);
    return 1;
  }
  const double e = qv7BenchMedian(engine), d = qv7BenchMedian(direct);
  std::printf("%d characters, %d obstacles, 50 x 50 floor, %d frames of 1/30 s, rounds %d\n", kCharacters, kObstacles,
              frames, rounds);
  std::printf("manager Update %.3f ms/frame, dtCrowd::update %.3f ms/frame, ratio %.3f\n", e, d, e / d);
  std::printf("one more obstacle entity: %.2f ms until the tile cache is up to date, rebuild %.1f ms\n",
              qv7BenchMedian(obstacleMs), qv7BenchMedian(rebuildMs));
  return e > 1.2 * d ? 2 : 0;
}
