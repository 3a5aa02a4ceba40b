// A Bullet world built as the 3-D engine's physics binding builds its own
// (no gravity: the callers apply m·g; the binding's solver iterations),
// with a static floor box whose top is y = 0, for the physics benches'
// direct rounds. The floor leaves the world with it.
#pragma once
#include <btBulletDynamicsCommon.h>

struct QV7BenchBulletWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape floorShape;
  btRigidBody floor{0, nullptr, &floorShape};

  QV7BenchBulletWorld(int iterations, const btVector3& floorHalfExtents) : floorShape(floorHalfExtents)
  {
    world.setGravity(btVector3(0, 0, 0));
    world.getSolverInfo().m_numIterations = iterations;
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -floorHalfExtents.y(), 0)));
    world.addRigidBody(&floor);
  }
  ~QV7BenchBulletWorld() { world.removeRigidBody(&floor); }
};
