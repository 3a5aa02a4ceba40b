// A pile of boxes on the 3-D engine's physics: 1,000 unit boxes of mass 1,
// dropped from a 10 by 10 by 10 lattice onto a static floor, stepped in
// frames of 1/60 s by the scene's world (UpdatePhysic: fixed steps of
// 1/120 s, each body's force callback giving m·g, the nodes moved after
// the frame), beside the same Bullet world stepped directly (same shapes,
// masses, solver iterations and steps, the forces applied in a loop and
// every body's transform read after the frame). Rounds alternate; each
// builds its world afresh; medians of the milliseconds a frame takes. The
// engine should stay within 15 % of the direct world: exit 2 when over.
// On a renderer root without a display, e.g.
//   build/rel/bench/kivo_qv7physics_bench 600 3
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_bullet.h"
#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace {

constexpr int kSide = 10;  // boxes per lattice edge
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kSpacing = 1.25f;

Ogre::Vector3 latticePoint(int i)
{
  const int x = i % kSide, y = i / (kSide * kSide), z = (i / kSide) % kSide;
  return Ogre::Vector3((x - kSide / 2) * kSpacing, 2 + y * kSpacing, (z - kSide / 2) * kSpacing);
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The engine: a scene's nodes with box bodies; milliseconds a frame.
double engineRound(int frames, int round, int& iterations, float& heightSum)
{
  auto* scene = new QV7::SScene(nullptr, "bench" + std::to_string(round));
  QV7::SPhysicWorld* world = scene->GetPhysicsWorld();
  QV7::SNode* floor = scene->CreateNode("floor");
  floor->SetPosition(Ogre::Vector3(0, -0.5f, 0));
  floor->CreateBoxBody(Ogre::Vector3(100, 1, 100));
  std::vector<QV7::SNode*> boxes;
  for (int i = 0; i < kSide * kSide * kSide; i++) {
    QV7::SNode* node = scene->CreateNode("box" + std::to_string(i));
    node->SetPosition(latticePoint(i));
    QV7::SBody* body = node->CreateBoxBody(Ogre::Vector3(1, 1, 1));
    body->SetMass(1);
    body->EnableSimulation(true);
    boxes.push_back(node);
  }
  world->SetPhysicWorldEnable(true);
  iterations = world->GetPhysicWorld()->getSolverIterations();
  const Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) world->UpdatePhysic(kFrame);
  const double ms = msSince(t0) / frames;
  heightSum = 0;
  for (QV7::SNode* node : boxes) heightSum += node->GetGlobalPosition().y;
  delete scene;
  return ms;
}

// Bullet alone, built as the binding builds its world.
double directRound(int frames, int iterations, float& heightSum)
{
  QV7BenchBulletWorld direct(iterations, btVector3(50, 0.5f, 50));
  btDiscreteDynamicsWorld& world = direct.world;
  std::vector<btBoxShape*> shapes;
  std::vector<btRigidBody*> bodies;
  for (int i = 0; i < kSide * kSide * kSide; i++) {
    auto* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    shape->calculateLocalInertia(1, inertia);
    auto* body = new btRigidBody(1, nullptr, shape, inertia);
    const Ogre::Vector3 p = latticePoint(i);
    body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    world.addRigidBody(body);
    shapes.push_back(shape);
    bodies.push_back(body);
  }
  const float step = 1.0f / 120.0f;
  float accumulated = 0;
  const Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) {
    accumulated += kFrame;
    while (accumulated >= step) {
      for (btRigidBody* body : bodies) body->applyCentralForce(btVector3(0, -9.81f, 0));
      world.stepSimulation(step, 0);
      accumulated -= step;
    }
    float sink = 0;
    for (btRigidBody* body : bodies) sink += body->getWorldTransform().getOrigin().y();
    heightSum = sink;
  }
  const double ms = msSince(t0) / frames;
  for (btRigidBody* body : bodies) {
    world.removeRigidBody(body);
    delete body;
  }
  for (btBoxShape* shape : shapes) delete shape;
  return ms;
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  QV7BenchRoot root("QV7PhysicsBench");
  std::vector<double> engine, direct;
  int iterations = 0;
  float engineHeights = 0, directHeights = 0;
  for (int r = 0; r < rounds; r++) {
    engine.push_back(engineRound(frames, r, iterations, engineHeights));
    direct.push_back(directRound(frames, iterations, directHeights));
  }
  const double e = qv7BenchMedian(engine), d = qv7BenchMedian(direct);
  std::printf("boxes %d, frames %d of 1/60 s, rounds %d, solver iterations %d\n", kSide * kSide * kSide, frames,
              rounds, iterations);
  std::printf("mean height at the end: engine %.3f, direct %.3f\n", engineHeights / 1000, directHeights / 1000);
  std::printf("engine UpdatePhysic %.3f ms/frame, Bullet directly %.3f ms/frame, ratio %.3f\n", e, d, e / d);
  return e > 1.15 * d ? 2 : 0;
}
