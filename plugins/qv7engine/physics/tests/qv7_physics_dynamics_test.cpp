// Bodies pushed, spun, steered and weighed, fluids, outlines, radial
// impulses and ray casts, on a renderer root, against closed forms.
#include <gtest/gtest.h>

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <boost/asio/io_context.hpp>

#include <cmath>
#include <vector>

#include "kernel/event.h"
#include "plugins/qv7engine/core/qv7_bone.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/physics/tests/qv7_physics_fixture.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/qv7_shape.h"

using namespace QV7;

namespace {
std::vector<int64_t> sHits;
int recordHit(Mmachine*, int64_t body, int64_t) { return sHits.push_back(body), 0; }
}  // namespace

class Qv7PhysicsDynamicsTest : public Qv7PhysicsFixture {
 protected:
  // The accumulator emptied: the next frame of 1/60 s takes one step, the
  // ones after it two.
  void restartClock()
  {
    world()->SetPhysicWorldEnable(true);
    world()->SetPhysicFPS(120);
  }
  int frame(float seconds = 1.0f / 60)
  {
    world()->UpdatePhysic(seconds);
    return world()->GetLastSteps();
  }
};

TEST_F(Qv7PhysicsDynamicsTest, ForcesImpulsesDampingAndMassInClosedForm)
{
  SBody* b = box("b", {50, 50, 50});
  restartClock();
  // One-step force: 10 N on 1 kg for one step; consumed.
  b->SetForce({0, 10, 0});
  ASSERT_EQ(frame(), 1);
  EXPECT_NEAR(b->GetVelocity().y, 10 / 120.0, 1e-6);
  EXPECT_EQ(b->GetForce(), Ogre::Vector3::ZERO);
  ASSERT_EQ(frame(), 2);
  EXPECT_NEAR(b->GetVelocity().y, 10 / 120.0, 1e-6) << "acts in one step only";

  // A constant 2 N for 1 s: dv = 2.
  b->SetVelocity(Ogre::Vector3::ZERO);
  b->SetConstantForce({2, 0, 0});
  int steps = 0;
  while (steps < 120) steps += frame();
  ASSERT_EQ(steps, 120);
  EXPECT_NEAR(b->GetVelocity().x, 2.0, 1e-4);
  EXPECT_EQ(b->GetConstantForce(), Ogre::Vector3(2, 0, 0));
  b->SetConstantForce(Ogre::Vector3::ZERO);

  // Impulses: the velocity of the point (v + w x r) changes by the vector.
  struct Kick {
    Ogre::Vector3 dv, at;
  } kicks[] = {{{1, 0, 0}, {0, 0, 0}}, {{0, 2, 0}, {0.5f, 0, 0}}, {{0, 0, -3}, {0.5f, 0.5f, 0}},
               {{1, 1, 1}, {-0.2f, 0.3f, 0.5f}}};
  for (const Kick& k : kicks) {
    SCOPED_TRACE(text3(k.at));
    b->SetVelocity(Ogre::Vector3::ZERO);
    b->SetOmega(Ogre::Vector3::ZERO);
    const Ogre::Vector3 centre = pose(b) + turn(b) * b->GetCenterOfMass();
    b->AddImpulse(k.dv, pose(b) + k.at);
    const Ogre::Vector3 r = pose(b) + k.at - centre;
    const Ogre::Vector3 v = b->GetVelocity() + b->GetOmega().crossProduct(r);
    EXPECT_TRUE(v.positionEquals(k.dv, 1e-5f)) << text3(v);
    if (k.at == Ogre::Vector3::ZERO) {
      EXPECT_TRUE(b->GetVelocity().positionEquals(k.dv, 1e-6f));
      EXPECT_EQ(b->GetOmega(), Ogre::Vector3::ZERO);
    }
  }

  // A global force at the world origin on a body at (2, 0, 0) turns it by
  // (-2, 0, 0) x F.
  SBody* far = box("far", {2, 0, 0});
  restartClock();
  far->SetGlobalForce({0, 3, 0});
  ASSERT_EQ(frame(), 1);
  float m;
  Ogre::Vector3 inertia;
  far->GetMassMatrix(m, inertia);
  const Ogre::Vector3 torque = Ogre::Vector3(-2, 0, 0).crossProduct(Ogre::Vector3(0, 3, 0));
  for (int i = 0; i < 3; i++) EXPECT_NEAR(far->GetOmega()[i], torque[i] / inertia[i] * dt(), 1e-5) << i;
  EXPECT_NEAR(far->GetVelocity().y, 3 * dt(), 1e-6);
  EXPECT_EQ(far->GetGlobalForce(), Ogre::Vector3::ZERO);

  // Damping d: v0 (1 - d)^t, linear and about each body axis (turning
  // about that axis only, the body keeps it in place).
  for (float d : {0.5f, 0.2f})
    for (int axis = 0; axis < 3; axis++) {
      SCOPED_TRACE(testing::Message() << d << " about " << axis);
      Ogre::Vector3 spin = Ogre::Vector3::ZERO, damping(0.3f);
      spin[axis] = 1;
      damping[axis] = d;
      b->SetLinearDamping(d);
      b->SetAngularDamping(damping);
      b->SetPositionOrientation(pose(b), Ogre::Quaternion::IDENTITY);
      b->SetVelocity({10, 0, 0});
      b->SetOmega(spin);
      steps = 0;
      while (steps < 120) steps += frame();
      const double t = steps * dt();
      EXPECT_NEAR(b->GetVelocity().x, 10 * std::pow(1 - d, t), 1e-3);
      EXPECT_TRUE(b->GetOmega().positionEquals(spin * std::pow(1 - d, t), 1e-4f)) << text3(b->GetOmega());
    }
  b->SetAngularDamping({0.2f, 0, 0.2f});
  EXPECT_FLOAT_EQ(b->GetLinearDamping(), 0.2f);
  EXPECT_EQ(b->GetAngularDamping(), Ogre::Vector3(0.2f, 0, 0.2f));

  // Inertia per unit mass, multiplied by the mass once.
  b->SetMassMatrix(2, {1, 1, 1});
  b->GetMassMatrix(m, inertia);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(inertia, Ogre::Vector3(2, 2, 2));
  b->GetInvMass(m, inertia);
  EXPECT_EQ(m, 0.5f);
  EXPECT_EQ(inertia, Ogre::Vector3(0.5f, 0.5f, 0.5f));
}

// A move request drives for the steps of one update: with two steps the
// body reaches the target and stops there, with one it keeps the velocity
// of its driven step; a rotate request turns it likewise.
TEST_F(Qv7PhysicsDynamicsTest, KinematicRequestsLastOneUpdate)
{
  SBody* b = box("b", {0, 0, 0});
  restartClock();
  ASSERT_EQ(frame(), 1);
  const Ogre::Vector3 target(1, 2, -3);
  b->MoveToPosition(target, 1);
  ASSERT_EQ(frame(), 2);
  EXPECT_TRUE(b->GetParentNode()->GetPosition().positionEquals(target, 1e-5f))
      << text3(b->GetParentNode()->GetPosition());
  EXPECT_LT(b->GetVelocity().length(), 1e-3f) << text3(b->GetVelocity()) << " of " << 3.7 / dt();

  // One step: the velocity of that step stays, undriven, in the next update.
  restartClock();
  const Ogre::Vector3 from = pose(b);
  b->MoveToPosition(from + Ogre::Vector3(0.5f, 0, 0), 1);
  ASSERT_EQ(frame(), 1);
  EXPECT_NEAR(b->GetVelocity().x, 0.5 / dt(), 1e-3);
  ASSERT_EQ(frame(), 2);
  EXPECT_NEAR(b->GetVelocity().x, 0.5 / dt(), 1e-3) << "no longer driven";
  EXPECT_NEAR(pose(b).x, from.x + 0.5 * 3, 1e-3);

  // SetPositionOrientation cancels a pending move.
  b->SetVelocity(Ogre::Vector3::ZERO);
  b->MoveToPosition({9, 9, 9}, 1);
  b->SetPositionOrientation({0, 0, 0}, Ogre::Quaternion::IDENTITY);
  frame();
  EXPECT_TRUE(pose(b).positionEquals(Ogre::Vector3::ZERO, 1e-6f)) << text3(pose(b));

  // An update that takes no step keeps the request for the next one: a
  // frame shorter than a step steps once and leaves the accumulator below
  // zero, so the next such frame steps nothing.
  restartClock();
  ASSERT_EQ(frame(0.001f), 1);
  ASSERT_LT(world()->GetPhysicWorld()->getTimeAccumulator(), 0);
  b->MoveToPosition({0, 1, 0}, 1);
  ASSERT_EQ(frame(0.001f), 0);
  int steps = 0;
  for (int k = 0; k < 5 && steps == 0; k++) steps = frame();
  ASSERT_GT(steps, 0);
  EXPECT_GT(pose(b).y, 0.5f) << "the move was driven: " << text3(pose(b));
  b->SetPositionOrientation({0, 0, 0}, Ogre::Quaternion::IDENTITY);
  b->SetVelocity(Ogre::Vector3::ZERO);
  frame();

  // 30 degrees about Y in a frame of two steps.
  const Ogre::Quaternion q(Ogre::Degree(30), Ogre::Vector3::UNIT_Y);
  b->RotateToOrientation(q, 1);
  ASSERT_EQ(frame(), 2);
  EXPECT_TRUE(turn(b).equals(q, Ogre::Radian(1e-3f)));
  EXPECT_LT(b->GetOmega().length(), 1e-3f);

  // A frozen body with a pending rotate is unfrozen by the next step.
  SNode* n = scene()->CreateNode("frozen");
  n->SetPosition({20, 0, 0});
  SBody* f = n->CreateBoxBody({1, 1, 1});
  f->SetMass(1);
  f->SetGravityEnable(false);
  ASSERT_TRUE(f->GetFreezeState());
  frame();
  EXPECT_TRUE(f->GetFreezeState()) << "nothing wakes it";
  f->RotateToOrientation(q, 1);
  frame();
  EXPECT_FALSE(f->GetFreezeState());
  EXPECT_GT(turn(f).getYaw().valueDegrees(), 1.0f);
}

// A unit box of mass 1 in a fluid of ratio 0.9 floats with a tenth of its
// height under the top; one of mass 500 sinks.
TEST_F(Qv7PhysicsDynamicsTest, FluidsFloatLighterBodies)
{
  SNode* pool = scene()->CreateNode("pool");
  pool->SetPosition({0, 0, 0});
  SBody* fluid = pool->CreateBoxBody({20, 4, 20});
  fluid->SetFluidState(true);
  ASSERT_TRUE(fluid->GetFluidState());
  SBody* light = box("light", {-4, 3, 0}, 1, true);
  light->SetAutoSleep(false);  // Bullet's sleep would stop it still bobbing
  SBody* heavy = box("heavy", {4, 3, 0}, 500, true);
  restartClock();
  int steps = 0;
  while (steps < 120 * 15) steps += frame();
  EXPECT_NEAR(light->GetParentNode()->GetPosition().y - 0.5, 2 - 0.1, 0.01);
  EXPECT_LT(light->GetVelocity().length(), 0.01f);
  EXPECT_LT(heavy->GetParentNode()->GetPosition().y, -5.0f) << "sinks through";

  // No buoyancy for a visitor without mass or gravity: its velocity is not
  // even damped; a dynamic one's is.
  SBody* still = box("still", {0, 0, 0}, 0);
  SBody* weightless = box("weightless", {0, 0, 3});
  SBody* plain = box("plain", {0, 0, -3}, 1, true);
  struct Visit {
    SBody* body;
    float after;
  } visits[] = {{still, 1}, {weightless, 1}, {plain, 0.99f}};
  for (const Visit& v : visits) {
    v.body->getOgreNewtBodyPointer()->setVelocity({1, 0, 0});
    fluid->BuoyancyForce(v.body->getOgreNewtBodyPointer());
    EXPECT_FLOAT_EQ(v.body->getOgreNewtBodyPointer()->getVelocity().x, v.after)
        << v.body->GetParentNode()->GetName();
  }
  // Gravity off in the world: nothing floats.
  world()->SetPhysicGravity(Ogre::Vector3::ZERO);
  const Ogre::Vector3 before = plain->GetVelocity();
  fluid->BuoyancyForce(plain->getOgreNewtBodyPointer());
  EXPECT_EQ(plain->GetVelocity(), before);
}

TEST_F(Qv7PhysicsDynamicsTest, FluidSwitchKeepsTheBody)
{
  SNode* n = scene()->CreateNode("n");
  n->SetPosition({1, 2, 3});
  n->SetOrientation(Ogre::Quaternion(Ogre::Degree(20), Ogre::Vector3::UNIT_Z));
  n->SetScale({2, 2, 2});
  SBody* b = n->CreateBoxBody({1, 1, 1});
  b->SetScale(n->GetGlobalScale());
  b->SetMass(3);
  b->SetAutoSleep(false);
  b->SetCenterOfMass({0.1f, 0, 0});
  b->SetUpJoint({0, 1, 0});
  for (bool on : {true, true, false, false}) {
    SCOPED_TRACE(on);
    OgreNewt::Body* before = b->getOgreNewtBodyPointer();
    const bool changes = b->GetFluidState() != on;
    b->SetFluidState(on);
    // A switch makes the body anew, which may reuse the freed one's
    // address: only the second switch's sameness can be read from it.
    if (!changes) { EXPECT_EQ(b->getOgreNewtBodyPointer(), before) << "a second switch does nothing"; }
    EXPECT_EQ(b->GetFluidState(), on);
    EXPECT_EQ(b->getOgreNewtBodyPointer()->isTrigger(), on);
    EXPECT_EQ(b->GetMass(), 3);
    EXPECT_FALSE(b->GetAutoSleep());
    EXPECT_EQ(b->GetCenterOfMass(), Ogre::Vector3(0.1f, 0, 0));
    EXPECT_TRUE(b->GetScale().positionEquals(Ogre::Vector3(2, 2, 2), 1e-6f));
    EXPECT_EQ(b->GetMaterialName(), "default");
    EXPECT_TRUE(pose(b).positionEquals(Ogre::Vector3(1, 2, 3), 1e-5f));
    EXPECT_TRUE(turn(b).equals(n->GetGlobalOrientation(), Ogre::Radian(1e-5f)));
    EXPECT_FALSE(b->HasUpJoint());
  }
}

TEST_F(Qv7PhysicsDynamicsTest, SleepFreezeAndContinuousCollision)
{
  SNode* floor = scene()->CreateNode("floor");
  floor->CreateBoxBody({20, 1, 20});
  SBody* sleeper = box("sleeper", {-3, 1, 0}, 1, true);
  SBody* awake = box("awake", {3, 1, 0}, 1, true);
  awake->SetAutoSleep(false);
  restartClock();
  int steps = 0;
  while (steps < 300 && !sleeper->GetSleepState()) steps += frame();
  EXPECT_TRUE(sleeper->GetSleepState()) << "asleep within 2.5 s";
  EXPECT_FALSE(awake->GetSleepState());

  // Frozen in the air, gravity on: it stays.
  awake->SetPositionOrientation({3, 5, 0}, Ogre::Quaternion::IDENTITY);
  awake->SetVelocity(Ogre::Vector3::ZERO);
  awake->SetOmega(Ogre::Vector3::ZERO);
  awake->EnableSimulation(false);
  EXPECT_TRUE(awake->GetFreezeState());
  EXPECT_FALSE(awake->GetSimulationState());
  for (int i = 0; i < 5; i++) frame();
  EXPECT_EQ(pose(awake), Ogre::Vector3(3, 5, 0));
  awake->EnableSimulation(true);
  frame();
  EXPECT_LT(pose(awake).y, 5.0f);

  // A 0.05 sphere at 200 units/s and a wall 0.05 thick: one step crosses it.
  struct Case {
    bool continuous;
    bool stopped;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.continuous);
    SNode* wall = scene()->CreateNode(c.continuous ? "wall on" : "wall off");
    wall->SetPosition({c.continuous ? 50.0f : -50.0f, 20, 0});
    wall->CreateBoxBody({0.05f, 10, 10});
    SNode* n = scene()->CreateNode(c.continuous ? "bullet on" : "bullet off");
    n->SetPosition({(c.continuous ? 50.0f : -50.0f) - 0.6f, 20, 0});
    SBody* s = n->CreateEllipsoidBody({0.05f, 0.05f, 0.05f});
    s->SetMass(1);
    s->SetGravityEnable(false);
    s->EnableSimulation(true);
    s->SetContinuousCollisionMode(c.continuous);
    EXPECT_EQ(s->GetContinuousCollisionMode(), c.continuous);
    s->SetVelocity({200, 0, 0});
    restartClock();
    for (int i = 0; i < 3; i++) frame();
    const float x = pose(s).x - wall->GetPosition().x;
    EXPECT_EQ(x < 0, c.stopped) << x;
  }
}

TEST_F(Qv7PhysicsDynamicsTest, DebugOutlineOnNodesAndBones)
{
  Ogre::SceneManager* manager = scene()->GetOgreScenePointer();
  SNode* n = scene()->CreateNode("n");
  n->SetScale({2, 2, 2});
  SBody* b = n->CreateBoxBody({1, 1, 1});
  b->ShowDebug(true);
  Ogre::ManualObject* lines = b->GetDebugLines();
  b->ShowDebug(true);
  ASSERT_EQ(b->GetDebugLines(), lines) << "one outline";
  ASSERT_TRUE(manager->hasManualObject("QV7BODY_n"));
  EXPECT_EQ(lines->getParentSceneNode(), n->GetOgreSceneNodePointer());
  ASSERT_EQ(lines->getSections().size(), 1u);
  EXPECT_EQ(lines->getSections()[0]->getRenderOperation()->vertexData->vertexCount, 48u) << "24 segments";
  EXPECT_EQ(lines->getSections()[0]->getMaterialName(), "newtondebug");
  EXPECT_FALSE(lines->getCastShadows());
  // Unit size in the world on a node scaled 2.
  const Ogre::AxisAlignedBox box = lines->getBoundingBox();
  EXPECT_TRUE(box.getMaximum().positionEquals(Ogre::Vector3(0.25f), 1e-5f)) << text3(box.getMaximum());
  b->ShowDebug(false);
  EXPECT_FALSE(manager->hasManualObject("QV7BODY_n"));
  EXPECT_EQ(b->GetDebugLines(), nullptr);
  b->ShowDebug(false);

  // On a bone: through the bone's attachment.
  SEntity* robot = fileEntity("robot");
  ASSERT_NE(robot, nullptr);
  ASSERT_NE(scene()->CreateSkeleton("robot.robot", robot, false), nullptr);
  ASSERT_NE(robot->GetSkeleton(), nullptr);
  SBone* bone = robot->GetSkeleton()->GetBone("robot.Arm");
  ASSERT_NE(bone, nullptr);
  SBody* bb = bone->CreateBoxBody({1, 1, 1});
  ASSERT_NE(bb, nullptr);
  bb->ShowDebug(true);
  ASSERT_NE(bb->GetDebugLines(), nullptr);
  EXPECT_TRUE(bb->GetDebugLines()->isParentTagPoint());
  EXPECT_TRUE(manager->hasManualObject("QV7BODY_" + bone->GetName()));
  bb->ShowDebug(false);
  EXPECT_FALSE(manager->hasManualObject("QV7BODY_" + bone->GetName()));
}

TEST_F(Qv7PhysicsDynamicsTest, ResetOfAnEntityWithASkeletonResetsItsRootBones)
{
  SEntity* robot = fileEntity("robot");
  ASSERT_NE(robot, nullptr);
  ASSERT_NE(scene()->CreateSkeleton("robot.robot", robot, false), nullptr);
  ASSERT_NE(robot->GetSkeleton(), nullptr);
  SBody* b = robot->CreateBoxBody({1, 1, 1});
  const auto roots = robot->GetSkeleton()->GetRootBones();
  ASSERT_FALSE(roots.empty());
  SBone* root = roots.begin()->second;
  // A bone returns to its stored pose through its own body.
  SBody* rootBody = root->CreateBoxBody({0.1f, 0.1f, 0.1f});
  ASSERT_NE(rootBody, nullptr);
  rootBody->SetVelocity({1, 0, 0});
  const Ogre::Vector3 initial = root->GetPosition();
  root->SetPosition(initial + Ogre::Vector3(5, 0, 0));
  b->SetConstantForce({1, 0, 0});
  b->Reset();
  EXPECT_TRUE(root->GetPosition().positionEquals(initial, 1e-5f)) << text3(root->GetPosition());
  EXPECT_EQ(b->GetConstantForce(), Ogre::Vector3::ZERO);
  EXPECT_EQ(rootBody->GetVelocity(), Ogre::Vector3::ZERO);
}

// Bodies near the point are pushed away from it by (1 - d^2/r^2) s /
// max(m, 0.9) at their nearest point; each pushed body's hit is posted.
TEST_F(Qv7PhysicsDynamicsTest, RadialImpulse)
{
  boost::asio::io_context queue;
  OBJservice.scriptEvents = &queue;
  const int event = OBJgetUserEvent();
  OBJdefEvent(event, recordHit);
  SPhysicWorld::sImpulseHitEvent = event;
  sHits.clear();
  const float r = 2, s = 3;
  // Boxes with a face toward the point at d, on their own axes; the last
  // one's nearest point is an edge beyond r, though its box meets the
  // cube around the point.
  struct Case {
    const char* name;
    float d, mass;
    Ogre::Vector3 axis, centre;
    bool posted;
  } cases[] = {{"near", 0.5f, 1, {1, 0, 0}, {1, 0, 0}, true},
               {"light", 1.0f, 0.5f, {-1, 0, 0}, {-1.5f, 0, 0}, true},
               {"heavy", 1.5f, 4, {0, 0, 1}, {0, 0, 2}, true},
               {"rim", 2.0f, 1, {0, 0, -1}, {0, 0, -2.5f}, true},
               {"beyond", 2.12f, 1, {1, 1, 0}, {2, 2, 0}, false}};
  std::vector<SBody*> bodies;
  for (const Case& c : cases) bodies.push_back(box(c.name, c.centre, c.mass));
  SNode* wallNode = scene()->CreateNode("static");
  wallNode->SetPosition({0, -1.5f, 0});
  SBody* wall = wallNode->CreateBoxBody({1, 1, 1});
  SBody* around = box("around", {10, 0, 0}, 1, false, {3, 3, 3});
  world()->ApplyImpulsePoint(Ogre::Vector3::ZERO, r, s);
  world()->ApplyImpulsePoint({10, 0, 0}, r, s);  // inside "around": skipped
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const float dv = c.d <= r ? (1 - c.d * c.d / (r * r)) * s / std::max(c.mass, 0.9f) : 0;
    EXPECT_TRUE(bodies[i]->GetVelocity().positionEquals(c.axis * dv, 1e-4f)) << text3(bodies[i]->GetVelocity());
    EXPECT_LT(bodies[i]->GetOmega().length(), 1e-5f);
  }
  EXPECT_EQ(wall->GetVelocity(), Ogre::Vector3::ZERO);
  EXPECT_EQ(around->GetVelocity(), Ogre::Vector3::ZERO);
  EXPECT_TRUE(sHits.empty()) << "posted, not run yet";
  queue.poll();
  std::vector<int64_t> expected;
  for (size_t i = 0; i < std::size(cases); i++)
    if (cases[i].posted) expected.push_back(reinterpret_cast<intptr_t>(bodies[i]));
  expected.push_back(reinterpret_cast<intptr_t>(wall));
  std::sort(expected.begin(), expected.end());
  std::sort(sHits.begin(), sHits.end());
  EXPECT_EQ(sHits, expected);

  // A radius of 0 or less pushes nothing and posts nothing.
  sHits.clear();
  for (float radius : {0.0f, -1.0f}) world()->ApplyImpulsePoint({0, 0, 0.5f + 1.0f}, radius, s);
  queue.restart();
  queue.poll();
  EXPECT_TRUE(sHits.empty());
  for (SBody* b : bodies) EXPECT_TRUE(std::isfinite(b->GetVelocity().x));
  SPhysicWorld::sImpulseHitEvent = -1;
  OBJservice.scriptEvents = nullptr;
}

namespace {
// Every hit, with a prefilter that refuses one body.
struct Refusing : OgreNewt::BasicRaycast {
  OgreNewt::Body* refused = nullptr;
  bool userPreFilterCallback(OgreNewt::Body* b) override { return b != refused; }
};
}  // namespace

TEST_F(Qv7PhysicsDynamicsTest, RayCasts)
{
  SPhysicWorld* w = world();
  OgreNewt::World* nw = w->GetPhysicWorld();
  SNode* low = scene()->CreateNode("low");
  low->SetPosition({0, 6.5f, 0});
  SBody* lowBody = low->CreateBoxBody({2, 1, 2});  // top at 7
  SNode* high = scene()->CreateNode("high");
  high->SetPosition({0, 9, 0});
  SBody* highBody = high->CreateBoxBody({1, 0.5f, 1});  // top at 9.25

  // No hit.
  OgreNewt::BasicRaycast none(nw, {5, 20, 5}, {5, -20, 5}, true);
  EXPECT_EQ(none.getHitCount(), 0);
  EXPECT_EQ(none.getFirstHit().mDistance, -1);
  EXPECT_EQ(none.getFirstHit().mBody, nullptr);
  float distance = 42;
  Ogre::Vector3 normal(4, 2, 0);
  EXPECT_EQ(w->PhysicsRayCast({5, 20, 5}, {0, -1, 0}, 40, distance, normal), nullptr);
  EXPECT_EQ(distance, 42);
  EXPECT_EQ(normal, Ogre::Vector3(4, 2, 0));
  EXPECT_TRUE(w->PhysicsRayCast(Ogre::Vector3(0, 20, 0), Ogre::Vector3::ZERO, 40).empty()) << "zero direction";

  // All hits, nearest first; the default record past the count.
  OgreNewt::BasicRaycast both(nw, {0, 20, 0}, {0, 0, 0}, true);
  ASSERT_EQ(both.getHitCount(), 2);
  EXPECT_EQ(both.getInfoAt(0).mBody, highBody->getOgreNewtBodyPointer());
  EXPECT_EQ(both.getInfoAt(0).mBody, both.getFirstHit().mBody);
  EXPECT_NEAR(both.getInfoAt(0).mDistance, (20 - 9.25) / 20, 1e-4);
  EXPECT_NEAR(both.getInfoAt(1).mDistance, (20 - 7.0) / 20, 1e-4);
  EXPECT_EQ(both.getInfoAt(2).mBody, nullptr);
  EXPECT_EQ(both.getInfoAt(2).mDistance, -1);
  EXPECT_EQ(both.getInfoAt(2).mNormal, Ogre::Vector3::ZERO);
  const std::vector<MRAYINFO> hits = w->PhysicsRayCast({0, 20, 0}, {0, -3, 0}, 20);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].body, highBody);
  EXPECT_EQ(hits[1].body, lowBody);
  EXPECT_NEAR(hits[1].distance, 13, 1e-3);
  EXPECT_TRUE(hits[1].normal.positionEquals(Ogre::Vector3::UNIT_Y, 1e-3f));

  // From (0, 10, 0) down 5 onto the top at 7, past the high box's side.
  high->SetPosition({5, 9, 0});
  highBody->UpdatePositionOrientation();
  EXPECT_EQ(w->PhysicsRayCast({0, 10, 0}, {0, -10, 0}, 5, distance, normal), lowBody);
  EXPECT_NEAR(distance, 3, 1e-4);
  EXPECT_TRUE(normal.positionEquals(Ogre::Vector3::UNIT_Y, 1e-2f));
  EXPECT_EQ(w->PhysicsRayCast({0, 10, 0}, {0, -10, 0}, 2, distance, normal), nullptr);
  // A hit at the ray's end reports the length.
  EXPECT_EQ(w->PhysicsRayCast({0, 10, 0}, {0, -1, 0}, 3, distance, normal), lowBody);
  EXPECT_NEAR(distance, 3, 1e-4);

  // A refused body: no record, and shown as discarded while hits are.
  high->SetPosition({0, 9, 0});
  highBody->UpdatePositionOrientation();
  OgreNewt::Debugger* debugger = nw->getDebugger();
  debugger->init(scene()->GetOgreScenePointer());
  debugger->startRaycastRecording(true);
  Refusing refusing;
  refusing.refused = highBody->getOgreNewtBodyPointer();
  refusing.go(nw, {0, 20, 0}, {0, 0, 0}, true);
  ASSERT_EQ(refusing.getHitCount(), 1);
  EXPECT_EQ(refusing.getInfoAt(0).mBody, lowBody->getOgreNewtBodyPointer());
  std::vector<std::string> recorded;
  for (const Ogre::ManualObject* lines : debugger->getRecordedLines()) recorded.push_back(lines->getName());
  const std::string head = "__OgreNewt__Raycast_Debugger__Lines__";
  EXPECT_EQ(recorded,
            (std::vector<std::string>{head + "Raycastline__0__", head + "DiscardedBody__0__", head + "HitBody__0__"}))
      << "the ray, the refused high box, the low box hit";
  debugger->stopRaycastRecording();
  debugger->deInit();

  // A tree with its ray-cast callback on: one record per face crossed.
  auto tree = std::make_shared<OgreNewt::CollisionPrimitives::TreeCollision>(nw);
  tree->start(0);
  for (int level = 0; level < 2; level++) {
    const float y = -10.0f - 2 * level;
    const Ogre::Vector3 tri[3] = {{-5, y, -5}, {5, y, -5}, {0, y, 5}};
    tree->addPoly(tri, 7 + level);
  }
  tree->finish(false);
  OgreNewt::Body floors(nw, tree);
  for (bool on : {false, true}) {
    tree->setRayCastCallbackactive(on);
    OgreNewt::BasicRaycast down(nw, {0, -5, 0}, {0, -20, 0}, true);
    ASSERT_EQ(down.getHitCount(), on ? 2 : 1) << on;
    EXPECT_NEAR(down.getInfoAt(0).mDistance, 5.0 / 15, 1e-4);
    if (on) {
      EXPECT_EQ(down.getInfoAt(0).mCollisionID, 7);
      EXPECT_EQ(down.getInfoAt(1).mCollisionID, 8);
      EXPECT_NEAR(down.getInfoAt(1).mDistance, 7.0 / 15, 1e-4);
    }
  }
}
