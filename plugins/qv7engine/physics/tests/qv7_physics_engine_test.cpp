// The engine's physics on a renderer root: a scene's world, its shapes and
// bodies, and nodes following them; positions against the closed form of
// Bullet's semi-implicit step.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/qv7_shape.h"

using namespace QV7;

// Poses are read from the body and not from its node, so a test can compare the two sides of the
// coupling.
class Qv7PhysicsTest : public Qv7NodeFixture {
 protected:
  static Ogre::Vector3 pose(SBody* body)
  {
    Ogre::Vector3 p;
    Ogre::Quaternion q;
    body->GetPositionOrientation(p, q);
    return p;
  }
};

TEST_F(Qv7PhysicsTest, ANewWorldAndItsSettings)
{
  SPhysicWorld* w = scene()->GetPhysicsWorld();
  EXPECT_FALSE(w->GetPhysicWorldEnable());
  EXPECT_EQ(w->GetPhysicFPS(), 120);
  EXPECT_EQ(w->GetPhysicGravity(), Ogre::Vector3(0, -9.81f, 0));
  EXPECT_EQ(w->GetPhysicSolverModel(), 0);
  EXPECT_EQ(w->GetMaxBodyPair(), 100);
  EXPECT_EQ(w->GetBodyPairSize(), 0);
  EXPECT_EQ(w->GetPhysicWorld()->getThreadCount(), 2);
  EXPECT_EQ(w->GetPhysicWorld()->getSolverIterations(), 10);
  // The rate given, the rate the engine reports and the rate the binding steps at are three
  // separate values. 60 is raised to 120 in both; 1000 is reported as 1000 while the world steps
  // at 600.
  struct Fps {
    int given, stored;
    float stepping;
  } rates[] = {{60, 120, 120}, {1000, 1000, 600}, {240, 240, 240}};
  for (const Fps& r : rates) {
    w->SetPhysicFPS(r.given);
    EXPECT_EQ(w->GetPhysicFPS(), r.stored);
    EXPECT_EQ(w->GetPhysicWorld()->getUpdateFPS(), r.stepping);
  }
  w->SetPhysicFPS(120);
  w->SetPhysicSolverModel(2);
  EXPECT_EQ(w->GetPhysicWorld()->getSolverIterations(), 12);

  // Disabled: nothing moves, yet a pending reset empties the contact cache.
  SNode* floor = scene()->CreateNode("floor");
  // The floor gets no mass and so stays static, its top at y = 0.5. The box below spans -0.1 to
  // 0.9 in y, so the two overlap by 0.6 and the first step must find a contact.
  floor->CreateBoxBody({10, 1, 10});
  SNode* n = scene()->CreateNode("box");
  n->SetPosition({0, 0.4f, 0});
  SBody* b = n->CreateBoxBody({1, 1, 1});
  b->SetMass(1);
  b->EnableSimulation(true);
  // At 120 steps a second, 0.1 s would be worth about twelve steps; a disabled world runs none of
  // them.
  w->UpdatePhysic(0.1f);
  EXPECT_EQ(w->GetLastSteps(), 0);
  EXPECT_EQ(n->GetPosition(), Ogre::Vector3(0, 0.4f, 0));
  w->SetPhysicWorldEnable(true);
  w->UpdatePhysic(1.0f / 60);
  btDispatcher* dispatcher = w->GetPhysicWorld()->getBulletWorld()->getDispatcher();
  EXPECT_GT(dispatcher->getNumManifolds(), 0) << "the box sits in the floor";
  w->SetPhysicWorldEnable(false);
  w->SetResetPhysicWorld(true);
  // The update consumes the reset flag although the world is disabled, and it does so without a
  // step that could make new contacts.
  w->UpdatePhysic(1.0f / 60);
  EXPECT_FALSE(w->GetResetPhysicWorld());
  EXPECT_EQ(dispatcher->getNumManifolds(), 0);
}

TEST_F(Qv7PhysicsTest, ShapesPlacement)
{
  SScene* s = scene();
  SEntity* cube = s->CreateEntity("cube", SEntity::PT_CUBE);
  // The computed offset is the centre of the entity's bounding box plus the offset given. The
  // centre is read from the mesh, so the expectations hold for a cube that is not centred on its
  // origin.
  const Ogre::Vector3 centre = cube->getOgreEntityPointer()->getBoundingBox().getCenter();
  SNode* plain = s->CreateNode("plain");
  const Ogre::Quaternion q(Ogre::Degree(90), Ogre::Vector3::UNIT_X);
  SShapeBox box("b", cube, {2, 1, 2});
  EXPECT_EQ(box.GetComputedOffset(), centre);
  SShapeBox moved("m", cube, {2, 1, 2}, {0, 1, 0}, Ogre::Quaternion::IDENTITY);
  EXPECT_EQ(moved.GetBaseOffset(), Ogre::Vector3(0, 1, 0));
  EXPECT_EQ(moved.GetComputedOffset(), centre + Ogre::Vector3(0, 1, 0));
  // A zero extent is raised to 0.0001, and a node without an entity adds no centre of its own.
  SShapeBox flat("f", plain, {0, 1, 1});
  EXPECT_EQ(flat.GetSize(), Ogre::Vector3(0.0001f, 1, 1));
  EXPECT_EQ(flat.GetComputedOffset(), Ogre::Vector3::ZERO);
  EXPECT_EQ(SShapeCapsule("c", plain, 1, 3).GetBaseRotation(), SShape::QUARTER_TURN);
  EXPECT_EQ(SShapeCone("k", plain, 1, 3).GetBaseRotation(), Ogre::Quaternion::IDENTITY);
  // A rotation given by the caller is multiplied on the right, so it acts on the shape before the
  // quarter turn does. Swapping the factors would give another orientation.
  EXPECT_EQ(SShapeCylinder("y", plain, 1, 3, Ogre::Vector3::ZERO, q).GetBaseRotation(), SShape::QUARTER_TURN * q);
  // Unequal radii are kept as a base scale; three equal ones leave the scale at one, so a scale of
  // one says nothing about the size.
  EXPECT_EQ(SShapeEllipsoid("e", plain, {1, 2, 4}).GetBaseScale(), Ogre::Vector3(1, 2, 4));
  EXPECT_EQ(SShapeEllipsoid("s", plain, {2, 2, 2}).GetBaseScale(), Ogre::Vector3(1, 1, 1));
  EXPECT_EQ(SShapeConvexHull("h", cube, -3).GetTolerance(), -3) << "unclamped";
  EXPECT_EQ(SShapeConvexHull("h", cube, 0.1f).GetOgreNewtCollisionPtr()->getKind(), OgreNewt::Collision::CONVEX_HULL);
  SShapeConcaveHull concave("cc", cube, 0.1f);
  const auto collision = concave.GetOgreNewtCollisionPtr();
  ASSERT_EQ(collision->getKind(), OgreNewt::Collision::COMPOUND);
  EXPECT_GE(collision->getChildren().size(), 1u);
  EXPECT_LE(collision->getChildren().size(), 10u);
  EXPECT_EQ(SShapeTree("t", cube, false).GetOgreNewtCollisionPtr()->getKind(), OgreNewt::Collision::TREE);
}

TEST_F(Qv7PhysicsTest, ANewBodyAndItsForces)
{
  SPhysicWorld* w = scene()->GetPhysicsWorld();
  SNode* n = scene()->CreateNode("n");
  n->SetPosition({0, 50, 0});
  SBody* b = n->CreateBoxBody({1, 1, 1});
  EXPECT_EQ(b->GetMass(), 0);
  // Frozen and simulated are both true on a new body: the simulation state alone does not tell
  // whether it can move. EnableSimulation(true) further down is what lets it fall.
  EXPECT_TRUE(b->GetFreezeState());
  EXPECT_TRUE(b->GetAutoSleep());
  EXPECT_TRUE(b->GetGravityEnable());
  EXPECT_EQ(b->GetMaterial(), nullptr);
  EXPECT_EQ(b->GetMaterialName(), "default");
  EXPECT_TRUE(b->GetSimulationState());
  EXPECT_FLOAT_EQ(b->GetFluidWaterToVolumeRatio(), 0.9f);
  EXPECT_FLOAT_EQ(b->GetFluidViscosity(), 0.99f);
  EXPECT_EQ(pose(b), Ogre::Vector3(0, 50, 0));

  // Frozen with mass: it stays put; unfrozen it falls.
  b->SetMass(1);
  w->SetPhysicWorldEnable(true);
  // Ten frames are a sixth of a second, in which a free body would drop about 0.14, so the exact
  // comparison would notice any fall.
  for (int i = 0; i < 10; i++) w->UpdatePhysic(1.0f / 60);
  EXPECT_EQ(n->GetPosition(), Ogre::Vector3(0, 50, 0));
  b->EnableSimulation(true);
  w->UpdatePhysic(1.0f / 60);
  EXPECT_LT(n->GetPosition().y, 50.0f);

  // A one-shot force in the next update's first step only; a constant one
  // every step. Gravity off: the velocity is the forces' alone.
  b->SetGravityEnable(false);
  // The fall above left a downward velocity, which would otherwise be added to what the forces
  // give.
  b->SetVelocity(Ogre::Vector3::ZERO);
  const float dt = w->GetPhysicWorld()->getTimeStep();
  b->SetForce({0, 10, 0});
  w->UpdatePhysic(1.0f / 60);
  const int steps = w->GetLastSteps();
  ASSERT_GE(steps, 1);
  // With mass 1 and a step of 1/120 s, one step of force 10 gives 0.083. Had the force acted in
  // two steps of the same update, it would be 0.167.
  EXPECT_NEAR(b->GetVelocity().y, 10 * dt, 1e-5);
  EXPECT_EQ(b->GetForce(), Ogre::Vector3::ZERO);
  b->SetConstantForce({2, 0, 0});
  w->UpdatePhysic(1.0f / 60);
  EXPECT_NEAR(b->GetVelocity().x, 2 * dt * w->GetLastSteps(), 1e-5);
  w->UpdatePhysic(1.0f / 60);
  const int total = w->GetLastSteps();
  (void)total;
  EXPECT_GT(b->GetVelocity().x, 2 * dt * 2 - 1e-5);

  // Reset: back to the pose of creation, motion and forces gone.
  w->ResetPhysicWorld();
  EXPECT_TRUE(n->GetPosition().positionEquals(Ogre::Vector3(0, 50, 0), 1e-4f)) << text3(n->GetPosition());
  EXPECT_EQ(b->GetVelocity(), Ogre::Vector3::ZERO);
  EXPECT_EQ(b->GetConstantForce(), Ogre::Vector3::ZERO);
  EXPECT_TRUE(pose(b).positionEquals(Ogre::Vector3(0, 50, 0), 1e-4f));
  // A node moved by hand, then stored: the reset goes there.
  n->SetPosition({3, 20, 0});
  // Storing must come between the two moves: the reset then returns to (3, 20, 0), neither to the
  // pose of creation nor to (9, 9, 9).
  w->SetPhysicBodiesInitialState();
  n->SetPosition({9, 9, 9});
  w->ResetPhysicWorld();
  EXPECT_TRUE(n->GetPosition().positionEquals(Ogre::Vector3(3, 20, 0), 1e-4f));
  const int bodies = w->GetPhysicWorld()->getBodyCount();
  n->DeleteBody();
  EXPECT_EQ(w->GetPhysicWorld()->getBodyCount(), bodies - 1);
}

// Falling from rest, Bullet's step gives y0 - g dt^2 n (n + 1) / 2 after n
// steps and a velocity of -g n dt.
TEST_F(Qv7PhysicsTest, FreeFallFollowsTheDiscreteSum)
{
  SPhysicWorld* w = scene()->GetPhysicsWorld();
  SNode* n = scene()->CreateNode("falling");
  n->SetPosition({0, 100, 0});
  SBody* b = n->CreateBoxBody({1, 1, 1});
  b->SetMass(1);
  b->EnableSimulation(true);
  w->SetPhysicWorldEnable(true);
  const double g = 9.81f, dt = w->GetPhysicWorld()->getTimeStep();
  long steps = 0;
  for (int frame = 0; frame < 60; frame++) {
    w->UpdatePhysic(1.0f / 60);
    steps += w->GetLastSteps();
    // After two steps of 1/120 s the sum gives a drop of 9.81 / 14400 * 3 = 0.0020, where the
    // continuous g t^2 / 2 would give 0.0014. The steps are counted from the world, not assumed to
    // be two a frame.
    const double y = 100 - g * dt * dt * steps * (steps + 1) / 2;
    ASSERT_NEAR(n->GetPosition().y, y, 1e-4) << "frame " << frame << ", " << steps << " steps";
    ASSERT_NEAR(b->GetVelocity().y, -g * steps * dt, 1e-4) << "frame " << frame;
  }
  EXPECT_EQ(steps, 119) << "one frame behind the clock";
}

TEST_F(Qv7PhysicsTest, ScaleAndNodesThatFollow)
{
  SPhysicWorld* w = scene()->GetPhysicsWorld();
  SNode* n = scene()->CreateNode("capsule");
  SBody* capsule = n->CreateCapsuleBody(0.5f, 3);
  capsule->SetScale({2, 2, 2});
  // The scale reads back turned by the shape's base rotation, so it need not equal the vector that
  // was set.
  EXPECT_TRUE(capsule->GetScale().positionEquals(SShape::QUARTER_TURN * Ogre::Vector3(2, 2, 2), 1e-5f))
      << text3(capsule->GetScale());
  // A stood-up capsule scaled by (1, 2, 1) along the node's y: Bullet
  // stretches its cylinder part and keeps the caps round, its top at 2.5.
  capsule->SetScale({1, 2, 1});
  btCollisionWorld::ClosestRayResultCallback hit(btVector3(0, 10, 0), btVector3(0, -10, 0));
  w->GetPhysicWorld()->getBulletWorld()->rayTest(hit.m_rayFromWorld, hit.m_rayToWorld, hit);
  ASSERT_TRUE(hit.hasHit());
  // Radius 0.5 and height 3 leave a cylinder of half length 1; doubled and with its cap that is 2
  // + 0.5. Stretching the caps too would give 3. The ray is cast without an update in between, so
  // a new scale must reach Bullet at once, and it replaces the earlier scale of 2.
  EXPECT_NEAR(hit.m_hitPointWorld.y(), 2.5, 0.002);

  // With mass the node follows its body; without, the body its node.
  SNode* heavy = scene()->CreateNode("heavy");
  heavy->SetPosition({10, 10, 0});
  SBody* hb = heavy->CreateBoxBody({1, 1, 1});
  hb->SetMass(1);
  hb->EnableSimulation(true);
  SNode* still = scene()->CreateNode("still");
  still->SetPosition({20, 10, 0});
  SBody* sb = still->CreateBoxBody({1, 1, 1});
  w->SetPhysicWorldEnable(true);
  for (int i = 0; i < 5; i++) w->UpdatePhysic(1.0f / 60);
  EXPECT_LT(heavy->GetPosition().y, 10.0f);
  EXPECT_TRUE(heavy->GetPosition().positionEquals(pose(hb), 1e-5f));
  still->SetPosition({20, 12, 0});
  // The massless body has taken its node's new position before any update runs; the update that
  // follows must leave the node where it was put.
  EXPECT_TRUE(pose(sb).positionEquals(Ogre::Vector3(20, 12, 0), 1e-5f));
  w->UpdatePhysic(1.0f / 60);
  EXPECT_EQ(still->GetPosition(), Ogre::Vector3(20, 12, 0));
}
