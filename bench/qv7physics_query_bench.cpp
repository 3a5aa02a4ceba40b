// Queries of the 3-D engine's physics: 10,000 rays through a 10 by 10 by
// 10 lattice of 1,000 unit boxes, the scene world's PhysicsRayCast (every
// hit, nearest first: the world operation of the ray-cast natives) beside
// Bullet's own rayTest with an all-hits callback on the same lattice built
// directly; and ApplyImpulsePoint over the 1,000 boxes made dynamic (a
// radius taking them all), against a frame at 60 Hz. Rounds alternate;
// medians. Exit 2 when the rays take over 20 % more than Bullet's or the
// impulse over 1/60 s.
// On a renderer root without a display, e.g.
//   build/rel/bench/kivo_qv7physics_query_bench 10000 3
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace {

constexpr int kSide = 10;
constexpr float kSpacing = 2.0f;

Ogre::Vector3 latticePoint(int i)
{
  const int x = i % kSide, y = i / (kSide * kSide), z = (i / kSide) % kSide;
  return Ogre::Vector3((x - kSide / 2) * kSpacing, (y - kSide / 2) * kSpacing, (z - kSide / 2) * kSpacing);
}

struct Ray {
  Ogre::Vector3 start, direction;
  float length;
};

// From a sphere of radius 40 round the lattice toward a point inside it.
std::vector<Ray> rays(int count)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::vector<Ray> out;
  while (static_cast<int>(out.size()) < count) {
    Ogre::Vector3 from(unit(random), unit(random), unit(random));
    if (from.squaredLength() < 1e-4f) continue;
    from = from.normalisedCopy() * 40;
    const Ogre::Vector3 to(unit(random) * 10, unit(random) * 10, unit(random) * 10);
    out.push_back({from, to - from, 80});
  }
  return out;
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

QV7::SScene* lattice(int round, bool dynamic)
{
  auto* scene = new QV7::SScene(nullptr, "query" + std::to_string(round) + (dynamic ? "d" : "s"));
  for (int i = 0; i < kSide * kSide * kSide; i++) {
    QV7::SNode* node = scene->CreateNode("box" + std::to_string(i));
    node->SetPosition(latticePoint(i));
    QV7::SBody* body = node->CreateBoxBody(Ogre::Vector3(1, 1, 1));
    if (dynamic) {
      body->SetMass(1);
      body->EnableSimulation(true);
    }
  }
  return scene;
}

double engineRays(int round, const std::vector<Ray>& all, long& hits)
{
  QV7::SScene* scene = lattice(round, false);
  QV7::SPhysicWorld* world = scene->GetPhysicsWorld();
  hits = 0;
  const Clock::time_point t0 = Clock::now();
  for (const Ray& r : all) hits += static_cast<long>(world->PhysicsRayCast(r.start, r.direction, r.length).size());
  const double ms = msSince(t0);
  delete scene;
  return ms;
}

double directRays(const std::vector<Ray>& all, long& hits)
{
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  btBoxShape shape(btVector3(0.5f, 0.5f, 0.5f));
  std::vector<btRigidBody*> bodies;
  for (int i = 0; i < kSide * kSide * kSide; i++) {
    auto* body = new btRigidBody(0, nullptr, &shape);
    const Ogre::Vector3 p = latticePoint(i);
    body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    world.addRigidBody(body);
    bodies.push_back(body);
  }
  world.updateAabbs();
  hits = 0;
  const Clock::time_point t0 = Clock::now();
  for (const Ray& r : all) {
    const Ogre::Vector3 end = r.start + r.direction.normalisedCopy() * r.length;
    btCollisionWorld::AllHitsRayResultCallback callback(btVector3(r.start.x, r.start.y, r.start.z),
                                                        btVector3(end.x, end.y, end.z));
    world.rayTest(callback.m_rayFromWorld, callback.m_rayToWorld, callback);
    hits += callback.m_collisionObjects.size();
  }
  const double ms = msSince(t0);
  for (btRigidBody* body : bodies) {
    world.removeRigidBody(body);
    delete body;
  }
  return ms;
}

double impulse(int round)
{
  QV7::SScene* scene = lattice(round, true);
  const Clock::time_point t0 = Clock::now();
  scene->GetPhysicsWorld()->ApplyImpulsePoint(Ogre::Vector3(0.3f, 0.2f, 0.1f), 30, 5);
  const double ms = msSince(t0);
  delete scene;
  return ms;
}

}  // namespace

int main(int argc, char** argv)
{
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  QV7BenchRoot root("QV7PhysicsQueryBench");
  const std::vector<Ray> all = rays(count);
  std::vector<double> engine, direct, push;
  long engineHits = 0, directHits = 0;
  for (int r = 0; r < rounds; r++) {
    engine.push_back(engineRays(r, all, engineHits));
    direct.push_back(directRays(all, directHits));
    push.push_back(impulse(r));
  }
  const double e = qv7BenchMedian(engine), d = qv7BenchMedian(direct), p = qv7BenchMedian(push);
  std::printf("bodies %d, rays %d, rounds %d; hits: engine %ld, Bullet %ld\n", kSide * kSide * kSide, count, rounds,
              engineHits, directHits);
  std::printf("rays: engine PhysicsRayCast %.2f ms, Bullet rayTest (all hits) %.2f ms, ratio %.3f\n", e, d, e / d);
  std::printf("ApplyImpulsePoint over %d bodies: %.3f ms (a frame at 60 Hz: 16.667 ms)\n", kSide * kSide * kSide, p);
  return e > 1.2 * d || p > 1000.0 / 60 ? 2 : 0;
}
