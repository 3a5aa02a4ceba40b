// Joints on the 3-D engine's physics: a chain of 100 boxes on ball joints
// (the first held by the world) swinging from the horizontal, and 50
// four-tire vehicles driving on a floor, stepped in frames of 1/60 s by
// the scene's world (fixed steps of 1/120 s, the tire nodes placed after
// each frame), beside the same Bullet world stepped directly (the same
// bodies, point constraints and ray-cast vehicles, forces applied in a
// loop and the transforms read after the frame). Rounds alternate; each
// builds its world afresh; medians of the milliseconds a frame takes. The
// engine should stay within 20 % of the direct world: exit 2 when over.
// On a renderer root without a display, e.g.
//   build/rel/bench/kivo_qv7physics_joints_bench 600 3
#include <btBulletDynamicsCommon.h>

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
#include "plugins/qv7engine/physics/qv7_contraint.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace {

constexpr int kLinks = 100, kCars = 50;
// kStep is exactly half of kFrame even as floats, so a frame holds two steps with nothing left
// over.
constexpr float kFrame = 1.0f / 60.0f, kStep = 1.0f / 120.0f;
constexpr float kMass = 100, kRadius = 0.3f, kRest = 0.5f, kStiffness = 20, kTorque = 30;
// Offsets from the chassis centre. The order matters: both worlds pass t < 2 for the two corners
// at z -1.5.
const Ogre::Vector3 kCorners[4] = {
    {-0.8f, -0.26f, -1.5f}, {0.8f, -0.26f, -1.5f}, {-0.8f, -0.26f, 1.5f}, {0.8f, -0.26f, 1.5f}};

Ogre::Vector3 linkAt(int i) { return Ogre::Vector3(static_cast<float>(i), 60, 150); }
// Ten cars to a row, 6 apart in x, with rows 10 apart in z: car 23 stands at x = 3 * 6 - 27 = -9,
// z = 20. The rows end at z 40, clear of the chain at z 150.
Ogre::Vector3 carAt(int i) { return Ogre::Vector3(static_cast<float>(i % 10) * 6 - 27, 1, (i / 10) * 10.0f); }

// The direct world's reads land here, so none is left out.
volatile float gSink = 0;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Outcome {
  float chainEndY = 0;
  float meanSpeed = 0;
};

// Only the UpdatePhysic loop is timed; building and deleting the scene stay outside the clock. The
// results in out are overwritten each round, so the caller is left with the last round's.
double engineRound(int frames, int round, Outcome& out)
{
  auto* scene = new QV7::SScene(nullptr, "bench" + std::to_string(round));
  QV7::SPhysicWorld* world = scene->GetPhysicsWorld();
  QV7::SNode* floor = scene->CreateNode("floor");
  floor->SetPosition(Ogre::Vector3(0, -0.5f, 0));
  floor->CreateBoxBody(Ogre::Vector3(400, 1, 2000));
  QV7::SBody* previous = nullptr;
  QV7::SBody* last = nullptr;
  for (int i = 0; i < kLinks; i++) {
    QV7::SNode* node = scene->CreateNode("link" + std::to_string(i));
    node->SetPosition(linkAt(i));
    QV7::SBody* body = node->CreateBoxBody(Ogre::Vector3(0.5f, 0.5f, 0.5f));
    body->SetMass(1);
    body->EnableSimulation(true);
    // The joint sits midway between neighbours: link 3 at x 3 is joined at 2.5, half a unit past
    // link 2. The first link has no previous body and passes null.
    world->AddPhysicContraint(
        new QV7::SBallAndSocketContraint(scene, body, previous, linkAt(i) - Ogre::Vector3(0.5f, 0, 0), false));
    previous = last = body;
  }
  std::vector<QV7::SVehicleContraint*> cars;
  for (int c = 0; c < kCars; c++) {
    QV7::SNode* node = scene->CreateNode("car" + std::to_string(c));
    node->SetPosition(carAt(c));
    QV7::SBody* chassis = node->CreateBoxBody(Ogre::Vector3(2, 0.5f, 4));
    chassis->SetMass(kMass);
    chassis->EnableSimulation(true);
    chassis->SetAutoSleep(false);
    auto* car = new QV7::SVehicleContraint(scene, chassis);
    world->AddPhysicContraint(car);
    for (int t = 0; t < 4; t++) {
      QV7::SNode* tire = scene->CreateNode("car" + std::to_string(c) + "tire" + std::to_string(t));
      tire->AttachToParent(node);
      tire->SetPosition(kCorners[t]);
      // Stiffness goes in multiplied by the mass, 20 * 100 = 2000, where the direct world sets the
      // bare 20.
      car->AddTire(tire, 10, kRadius, 0.2f, 10, kRest, kStiffness * kMass, 894, t < 2, true);
    }
    car->SetDrivingTorque(Ogre::Radian(kTorque));
    cars.push_back(car);
  }
  world->SetPhysicWorldEnable(true);
  const Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) world->UpdatePhysic(kFrame);
  const double ms = msSince(t0) / frames;
  // Has to be read before the scene is deleted below.
  out.chainEndY = last->GetParentNode()->GetGlobalPosition().y;
  out.meanSpeed = 0;
  for (QV7::SVehicleContraint* car : cars) out.meanSpeed += car->GetSpeed() / kCars;
  delete scene;
  return ms;
}

// Bullet alone, built as the binding builds its world.
double directRound(int frames, int iterations, Outcome& out)
{
  // Declared first, so it is destroyed after the shapes and the raycaster that follow.
  QV7BenchBulletWorld direct(iterations, btVector3(200, 0.5f, 1000));
  btDiscreteDynamicsWorld& world = direct.world;
  // Bullet takes half extents: 0.25 here is the engine's box of 0.5. Bodies share these two shapes
  // by pointer, so the shapes must outlive them.
  btBoxShape linkShape(btVector3(0.25f, 0.25f, 0.25f));
  btBoxShape chassisShape(btVector3(1, 0.25f, 2));
  std::vector<btRigidBody*> bodies;
  std::vector<btTypedConstraint*> constraints;
  auto add = [&](btCollisionShape* shape, float mass, const Ogre::Vector3& at) {
    btVector3 inertia;
    // With the inertia left at zero Bullet would treat the body as unable to rotate.
    shape->calculateLocalInertia(mass, inertia);
    auto* body = new btRigidBody(mass, nullptr, shape, inertia);
    body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
    // Keeps resting bodies from falling asleep, which would make later frames cheaper.
    body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body);
    bodies.push_back(body);
    return body;
  };
  btRigidBody* previous = nullptr;
  for (int i = 0; i < kLinks; i++) {
    btRigidBody* body = add(&linkShape, 1, linkAt(i));
    const btVector3 pivot(-0.5f, 0, 0);
    // The one-body form fixes the pivot to the world point it has at this moment, so the body must
    // already be placed, as add() does. Later links use the same midpoint as the engine's joints,
    // given in each body's own space.
    btTypedConstraint* c = previous ? new btPoint2PointConstraint(*body, *previous, pivot, btVector3(0.5f, 0, 0))
                                    : new btPoint2PointConstraint(*body, pivot);
    world.addConstraint(c, true);
    constraints.push_back(c);
    previous = body;
  }
  // Taken before the chassis join the same vector, so bodies[links - 1] stays the chain's last
  // link.
  const size_t links = bodies.size();
  btDefaultVehicleRaycaster raycaster(&world);
  std::vector<btRaycastVehicle*> cars;
  for (int c = 0; c < kCars; c++) {
    btRigidBody* chassis = add(&chassisShape, kMass, carAt(c));
    btRaycastVehicle::btVehicleTuning tuning;
    // Bullet multiplies the suspension force by the chassis mass, so these values are per unit of
    // mass: damping is 894 / 100 = 8.94.
    tuning.m_suspensionStiffness = kStiffness;
    tuning.m_suspensionCompression = tuning.m_suspensionDamping = 894 / kMass;
    tuning.m_frictionSlip = 10;
    // In centimetres: 0.5 becomes 50.
    tuning.m_maxSuspensionTravelCm = kRest * 100;
    tuning.m_maxSuspensionForce = 1e9f;
    auto* car = new btRaycastVehicle(tuning, chassis, &raycaster);
    car->setCoordinateSystem(0, 1, 2);
    // As an action of the world, the vehicle is updated within each stepSimulation.
    world.addAction(car);
    for (int t = 0; t < 4; t++) {
      const Ogre::Vector3& p = kCorners[t];
      car->addWheel(btVector3(p.x, p.y, p.z), btVector3(0, -1, 0), btVector3(-1, 0, 0), kRest, kRadius, tuning, t < 2);
      // Torque over radius gives the force at the ground, 30 / 0.3 = 100 a wheel. The wheel must
      // have been added first, since t indexes it. The minus sign drives toward -z.
      car->applyEngineForce(-kTorque / kRadius, t);
    }
    cars.push_back(car);
  }
  float accumulated = 0;
  float sink = 0;
  const Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) {
    accumulated += kFrame;
    while (accumulated >= kStep) {
      // Bullet clears the applied forces when stepSimulation ends, so the weight is applied again
      // before each step: 9.81 for a link, 981 for a chassis.
      for (size_t i = 0; i < bodies.size(); i++)
        bodies[i]->applyCentralForce(btVector3(0, -9.81f / bodies[i]->getInvMass(), 0));
      // With 0 substeps Bullet advances once by exactly kStep and skips its own time accumulator;
      // the loop around it does the splitting.
      world.stepSimulation(kStep, 0);
      accumulated -= kStep;
    }
    for (btRigidBody* body : bodies) sink += body->getWorldTransform().getOrigin().y();
    for (btRaycastVehicle* car : cars)
      for (int t = 0; t < 4; t++) {
        // Wheel transforms must be refreshed from the chassis before they are read; false takes
        // the chassis transform as it stands, not an interpolated one.
        car->updateWheelTransform(t, false);
        sink += car->getWheelTransformWS(t).getOrigin().y();
      }
  }
  const double ms = msSince(t0) / frames;
  gSink = sink;
  out.chainEndY = bodies[links - 1]->getWorldTransform().getOrigin().y();
  out.meanSpeed = 0;
  // Speed is in km/h and negative when moving toward -z, so it is subtracted: -36 km/h adds 10 m/s
  // / 50 cars = 0.2 to the mean.
  for (btRaycastVehicle* car : cars) out.meanSpeed -= car->getCurrentSpeedKmHour() / 3.6f / kCars;
  // Vehicles and constraints refer to the bodies, so they are removed and deleted first.
  for (btRaycastVehicle* car : cars) {
    world.removeAction(car);
    delete car;
  }
  for (btTypedConstraint* c : constraints) {
    world.removeConstraint(c);
    delete c;
  }
  for (btRigidBody* body : bodies) {
    world.removeRigidBody(body);
    delete body;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv)
{
  // Frames divides the measured time and the medians need a sample, so both arguments must be at
  // least 1.
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  QV7BenchRoot root("QV7PhysicsJointsBench");
  std::vector<double> engine, direct;
  Outcome engineOut, directOut;
  int iterations = 0;
  for (int r = 0; r < rounds; r++) {
    engine.push_back(engineRound(frames, r, engineOut));
    {
      // A throwaway scene tells how many solver iterations the engine's world uses, so that the
      // direct world solves with the same number.
      auto* probe = new QV7::SScene(nullptr, "probe" + std::to_string(r));
      iterations = probe->GetPhysicsWorld()->GetPhysicWorld()->getSolverIterations();
      delete probe;
    }
    direct.push_back(directRound(frames, iterations, directOut));
  }
  const double e = qv7BenchMedian(engine), d = qv7BenchMedian(direct);
  std::printf("chain of %d on ball joints, %d vehicles, frames %d of 1/60 s, rounds %d, solver iterations %d\n", kLinks,
              kCars, frames, rounds, iterations);
  // Shows whether both worlds simulated a similar motion, without which the timings would not
  // compare; the figures are the last round's.
  std::printf("chain end height: engine %.2f, direct %.2f; mean vehicle speed: engine %.2f, direct %.2f\n",
              engineOut.chainEndY, directOut.chainEndY, engineOut.meanSpeed, directOut.meanSpeed);
  std::printf("engine UpdatePhysic %.3f ms/frame, Bullet directly %.3f ms/frame, ratio %.3f\n", e, d, e / d);
  // With the direct world at 1.0 ms, an engine median of 1.25 exits 2 and 1.15 exits 0.
  return e > 1.2 * d ? 2 : 0;
}
