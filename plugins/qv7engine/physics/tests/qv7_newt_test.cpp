// The binding on its own: the fixed-step world, matrix conversions and the
// spring, the collisions' descriptions, rays down onto each primitive,
// mass properties against closed forms, and a falling box against Bullet
// driven directly.
#include <gtest/gtest.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "plugins/qv7engine/physics/qv7_newt.h"

using namespace OgreNewt;
using namespace OgreNewt::CollisionPrimitives;

namespace {
// Exercises the physics binding in small worlds built by hand and compares it with closed
// formulas, hand-worked tables or Bullet itself. Each test declares its World first and its bodies
// after it, so the bodies are destroyed before the world they are in. Shape checks mostly go
// through rayDown, which asks Bullet's own ray test where the surface is and so bypasses the
// binding's ray classes. Tables of cases run in loops with a trace, so that a failure names its
// row.
const Ogre::Quaternion kQuarter(0.70710677f, 0, 0, 0.70710677f);

// Where a ray from `from` straight down first meets a body, or NaN.
double rayDown(World& world, const Ogre::Vector3& from)
{
  // The ray ends at y = -100, so anything tested must lie above that.
  btCollisionWorld::ClosestRayResultCallback hit(btVector3(from.x, from.y, from.z), btVector3(from.x, -100, from.z));
  world.getBulletWorld()->rayTest(hit.m_rayFromWorld, hit.m_rayToWorld, hit);
  // NaN fails every EXPECT_NEAR, so a ray that misses cannot pass as a height.
  return hit.hasHit() ? hit.m_hitPointWorld.y() : std::nan("");
}
}  // namespace

TEST(Qv7NewtWorld, UpdateRatesAndStepCounts)
{
  World world;
  EXPECT_FLOAT_EQ(world.getUpdateFPS(), 120.0f) << "100 Hz is raised";
  EXPECT_EQ(world.getSolverIterations(), 10) << "model 4";
  // Each row gives the rate and maximum asked for, then the values expected back. 100 is raised to
  // 120 and 1000 lowered to 600, with a step of 1 / rate; a maximum of 0 becomes 1.
  struct Rate {
    float fps;
    int max;
    float rate, step;
    int steps;
  } rates[] = {{100, 6, 120, 0.008333334f, 6}, {1000, 6, 600, 0.0016666667f, 6}, {240, 0, 240, 1.0f / 240, 1}};
  for (const Rate& r : rates) {
    SCOPED_TRACE(r.fps);
    world.setUpdateFPS(r.fps, r.max);
    EXPECT_EQ(world.getUpdateFPS(), r.rate);
    EXPECT_EQ(world.getTimeStep(), r.step);
    EXPECT_EQ(world.getMaxUpdatesPerFrame(), r.steps);
    // Setting the rate also clears the accumulator, which the step counts below rely on.
    EXPECT_EQ(world.getTimeAccumulator(), 0.0f);
  }
  // The counts fit a loop that steps while the accumulator is at or above zero, with the frame's
  // time added afterwards. At 1/60 the first update steps once, from 0 to -1 step, and two steps
  // of time bring it to +1; the next update steps at 1 and at 0, so twice. At 1/240 half a step is
  // added each frame, so every other frame steps. A frame of 0.2 s is worth 24 steps and is cut to
  // 6.
  struct Frames {
    float frame;
    std::vector<int> steps;
  } frames[] = {{1.0f / 60, {1, 2, 2, 2, 2}},
                {1.0f / 30, {1, 4, 4, 4}},
                {0.2f, {1, 6, 6, 6}},
                {1.0f / 240, {1, 0, 1, 0, 1, 0}},
                {0.0f, {1, 0, 0}}};
  for (const Frames& f : frames) {
    SCOPED_TRACE(f.frame);
    // Starts every row with an empty accumulator, so no row depends on the one before.
    world.setUpdateFPS(120, 6);
    std::vector<int> got;
    for (size_t i = 0; i < f.steps.size(); i++) got.push_back(world.update(f.frame));
    EXPECT_EQ(got, f.steps);
  }
  // Zero after a reset of the accumulator leaves it one step below zero.
  world.setUpdateFPS(120, 6);
  // The counter is compared with its earlier value, because the rows above have already stepped
  // this world.
  const long before = world.getStepCount();
  EXPECT_EQ(world.update(0), 1);
  EXPECT_FLOAT_EQ(world.getTimeAccumulator(), -0.008333334f);
  EXPECT_EQ(world.getStepCount(), before + 1) << "a world without bodies steps";
  EXPECT_EQ(world.update(std::nanf("")), 0) << "NaN ends the loop";
}

TEST(Qv7NewtWorld, RandomFramesNeverExceedTheMaximum)
{
  World world(120, 6);
  // A fixed seed makes a failing frame number repeatable.
  std::mt19937 random(1234);
  // Six steps last 0.05 s, so most of these frames are longer than the limit and must be cut.
  std::uniform_real_distribution<float> frame(0.0f, 0.3f);
  for (int i = 0; i < 10000; i++) {
    const float dt = frame(random);
    const float clamped = std::min(6 * world.getTimeStep(), dt);
    const int steps = world.update(dt);
    ASSERT_LE(steps, 6) << "frame " << i << " of " << dt;
    // What is left over stays below the time just added, so long frames cannot build up a backlog.
    ASSERT_LT(world.getTimeAccumulator(), clamped) << "frame " << i;
  }
}

TEST(Qv7NewtTools, ConvertersAndSprings)
{
  float m[16], unit[16];
  Converters::QuatPosToMatrix(Ogre::Quaternion(0, 0, 0, 0), Ogre::Vector3(1, 2, 3), m);
  // The translation sits in elements 12 to 14, after three rows of axes.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], identity[i]) << "a zero quaternion is no turn, at " << i;
  const Ogre::Quaternion q(Ogre::Degree(30), Ogre::Vector3(1, 2, 3).normalisedCopy());
  // Doubling the quaternion must not change the matrix: the converter has to divide the length
  // out, or the axes would come out scaled.
  Converters::QuatPosToMatrix(q * 2.0f, Ogre::Vector3(4, 5, 6), m);
  Converters::QuatPosToMatrix(q, Ogre::Vector3(4, 5, 6), unit);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], unit[i], 1e-6) << i;
  // Rows are the turned axes.
  const Ogre::Vector3 x = q * Ogre::Vector3::UNIT_X;
  EXPECT_NEAR(m[0], x.x, 1e-6);
  EXPECT_NEAR(m[1], x.y, 1e-6);
  EXPECT_NEAR(m[2], x.z, 1e-6);
  Ogre::Quaternion back;
  Ogre::Vector3 pos;
  Converters::MatrixToQuatPos(m, back, pos);
  // q and -q are the same turn, so the sign of the dot product is ignored.
  EXPECT_NEAR(std::fabs(back.Dot(q)), 1.0, 1e-6);
  EXPECT_EQ(pos, Ogre::Vector3(4, 5, 6));
  Ogre::Matrix4 m4;
  float again[16];
  Converters::MatrixToMatrix4(m, m4);
  Converters::Matrix4ToMatrix(m4, again);
  // Compared exactly: going to Ogre's matrix and back only rearranges the elements and may not
  // round them.
  for (int i = 0; i < 16; i++) EXPECT_EQ(again[i], m[i]);
  // The result must turn x onto the given direction. The list holds x itself and a vector that is
  // not of unit length.
  for (const Ogre::Vector3& dir : {Ogre::Vector3(0, 0, 1), Ogre::Vector3(1, 0, 0), Ogre::Vector3(0.3f, -2, 0.5f)})
    EXPECT_TRUE((Converters::grammSchmidt(dir) * Ogre::Vector3::UNIT_X).positionEquals(dir.normalisedCopy(), 1e-5f));

  struct Spring {
    float dt, ks, x, kd, s;
  } springs[] = {{0, 10, 0.5f, 2, 3}, {0.01f, 100, -0.2f, 5, 1}, {1.0f / 120, 4000, 0.01f, 30, -0.5f}};
  for (const Spring& k : springs) {
    // The damped spring solved implicitly, worked out in double as the reference. The second row
    // gives -(-20 + 5 + 1) / (1 + 0.05 + 0.01) = 14 / 1.06, about 13.21.
    const double want = -(double(k.ks) * k.x + double(k.kd) * k.s + double(k.dt) * k.ks * k.s) /
                        (1 + double(k.dt) * k.kd + double(k.dt) * k.dt * k.ks);
    EXPECT_NEAR(Springs::calculateSpringDamperAcceleration(k.dt, k.ks, k.x, k.kd, k.s), want, 1e-4 * std::fabs(want));
  }
  // With no time step the divisor is 1 and the plain spring law is left: -(5 + 6) = -11.
  EXPECT_FLOAT_EQ(Springs::calculateSpringDamperAcceleration(0, 10, 0.5f, 2, 3), -(10 * 0.5f + 2 * 3));
}

TEST(Qv7NewtCollision, DescriptionsOfTheKinds)
{
  World world;
  // Stored as a sphere of the smallest radius, 1, and a scale of (1, 2, 4). Equal radii of 2 give
  // a sphere of 2 with no scale.
  Ellipsoid e(&world, {1, 2, 4}, 0);
  EXPECT_EQ(e.getDimensions().x, 1);
  EXPECT_EQ(e.getShapeScale(), Ogre::Vector3(1, 2, 4));
  Ellipsoid sphere(&world, {2, 2, 2}, 0);
  EXPECT_EQ(sphere.getDimensions().x, 2);
  EXPECT_EQ(sphere.getShapeScale(), Ogre::Vector3::UNIT_SCALE);
  // The straight part is the total less two radii, never below 0: 3 - 1 = 2, while 1.5 - 2 and 2 -
  // 2 both give 0.
  struct Caps {
    float r, total, part;
  } caps[] = {{0.5f, 3, 2}, {1, 1.5f, 0}, {1, 2, 0}};
  for (const Caps& c : caps) EXPECT_EQ(Capsule(&world, c.r, c.total, 0).getDimensions().y, c.part) << c.total;
  // Height 3 puts the apex two thirds up, at 2, and the four base corners at -1.
  Pyramid p(&world, {2, 3, 2}, 0, Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO, 0.001f);
  ASSERT_EQ(p.getPoints().size(), 5u);
  int base = 0;
  for (const Ogre::Vector3& v : p.getPoints()) {
    if (v.y == 2) EXPECT_EQ(v, Ogre::Vector3(0, 2, 0));
    else {
      EXPECT_FLOAT_EQ(v.y, -1);
      base++;
    }
  }
  EXPECT_EQ(base, 4);

  const float v[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
  // Two triangles, (0, 1, 2) and (1, 3, 2), and one index too many to show that an incomplete
  // triangle is ignored.
  const int i[] = {0, 1, 2, 1, 3, 2, 0};
  TreeCollision tree(&world, 4, 7, v, i, false, 0, TreeCollision::FW_DEFAULT);
  EXPECT_EQ(tree.getKind(), Collision::TREE);
  EXPECT_EQ(tree.getTriangleCount(), 2) << "the seventh index is left";
  TreeCollision reversed(&world, 4, 3, v, i, false, 0, TreeCollision::FW_REVERSE);
  std::vector<std::vector<float>> faces;
  // The array is an identity matrix, so the face comes back in the collision's own coordinates.
  reversed.forEachPolygon(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data(),
                          [&](int n, const float* p, int) { faces.emplace_back(p, p + 3 * n); });
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0], (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0})) << "(a, c, b)";
  // A triangle with legs of 0.0005 is too small to keep, so the tree ends up empty and reports
  // itself as a null shape, as the mesh without vertices does.
  const float tiny[] = {0, 0, 0, 0.0005f, 0, 0, 0, 0, 0.0005f};
  EXPECT_EQ(TreeCollision(&world, 3, 3, tiny, i, false, 0, TreeCollision::FW_DEFAULT).getKind(), Collision::NULL_SHAPE);
  EXPECT_EQ(TreeCollision(&world, 0, 0, v, i, false, 0, TreeCollision::FW_DEFAULT).getKind(), Collision::NULL_SHAPE)
      << "Bullet builds no empty index";
  // A collision without a shape still answers with a box of edge 1 about the origin.
  const Ogre::AxisAlignedBox none = Collision(&world).getAABB();
  EXPECT_EQ(none.getMinimum(), Ogre::Vector3(-0.5f));
  EXPECT_EQ(none.getMaximum(), Ogre::Vector3(0.5f));
  const Ogre::AxisAlignedBox unit =
      CollisionTools::CollisionCalculateFittingAABB(std::make_shared<Ellipsoid>(&world, Ogre::Vector3(1), 0),
                                                    Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO);
  EXPECT_TRUE(unit.getMinimum().positionEquals(Ogre::Vector3(-1), 1e-4f));
  EXPECT_TRUE(unit.getMaximum().positionEquals(Ogre::Vector3(1), 1e-4f));
  // A copy stands alone.
  auto copy = std::make_unique<TreeCollision>(tree);
  // Destroying one copy must leave the original's mesh usable; the body made next from another
  // copy shows that with a ray hitting the triangle at y = 0.
  copy.reset();
  Body body(&world, std::make_shared<TreeCollision>(tree));
  EXPECT_NEAR(rayDown(world, {0.25f, 5, 0.25f}), 0, 1e-5);
}

// Each primitive as the engine places it (capsules and cylinders stood up
// by the quarter turn): a ray straight down meets its top.
TEST(Qv7NewtCollision, RaysDownMeetEachPrimitivesTop)
{
  World world;
  const Ogre::Quaternion I = Ogre::Quaternion::IDENTITY;
  const Ogre::Vector3 O = Ogre::Vector3::ZERO;
  const Ogre::Vector3 cube[] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f}};
  // The tops follow from the sizes: half the height for box, cylinder and capsule, the y radius
  // for the ellipsoid. The cone lies along x, so above its middle it is half its radius, 0.5. The
  // chamfer cylinder reaches 1 + 0.25, and the offset box 3 + 0.5.
  struct Case {
    const char* kind;
    CollisionPtr collision;
    Ogre::Vector3 ray;  // x and z of the ray
    double top;
  } cases[] = {
      {"box", std::make_shared<Box>(&world, Ogre::Vector3(1, 2, 3), 0), {0.3f, 0, 0.2f}, 1},
      {"ellipsoid", std::make_shared<Ellipsoid>(&world, Ogre::Vector3(1, 2, 4), 0), {0, 0, 0}, 2},
      {"cylinder", std::make_shared<Cylinder>(&world, 0.5f, 2, 0, kQuarter, O), {0.1f, 0, 0.1f}, 1},
      {"capsule", std::make_shared<Capsule>(&world, 0.5f, 3, 0, kQuarter, O), {0, 0, 0}, 1.5},
      {"cone", std::make_shared<Cone>(&world, 1, 2, 0, I, O), {0, 0, 0}, 0.5},
      {"chamfer cylinder", std::make_shared<ChamferCylinder>(&world, 1, 0.5f, 0, I, O), {0, 0, 0}, 1.25},
      {"pyramid", std::make_shared<Pyramid>(&world, Ogre::Vector3(2, 3, 2), 0, I, O, 0.001f), {0, 0, 0}, 2},
      {"hull", std::make_shared<ConvexHull>(&world, cube, 8, 0, I, O, 0.001f), {0.2f, 0, 0.1f}, 0.5},
      {"offset box", std::make_shared<Box>(&world, Ogre::Vector3(1), 0, I, Ogre::Vector3(0, 3, 0)), {0, 0, 0}, 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Lives for one pass only, so the next ray cannot meet this case's body.
    Body body(&world, c.collision);
    body.setPositionOrientation(Ogre::Vector3(0, 0, 0), I);
    // The tolerance leaves room for Bullet's collision margins and the hull tolerance of 0.001.
    EXPECT_NEAR(rayDown(world, {c.ray.x, 10, c.ray.z}), c.top, 0.002);
  }
}

TEST(Qv7NewtCollision, MassPropertiesAgainstClosedForms)
{
  World world;
  const float m = 3;
  const double pi = 3.14159265358979;
  const Ogre::Quaternion I = Ogre::Quaternion::IDENTITY;
  const Ogre::Vector3 O = Ogre::Vector3::ZERO;
  const double r = 0.5, h = 2, a = 2;  // capsule: a the cylinder part of a total of 3
  // Volumes of the straight part and of the two caps together, then their shares of the mass:
  // 1.571 and 0.524 give 0.75 and 0.25. About its axis the capsule's unit inertia is then 0.75 *
  // 0.125 + 0.25 * 0.1 = 0.11875.
  const double vc = pi * r * r * a, vs = 4.0 / 3 * pi * r * r * r, fc = vc / (vc + vs), fs = vs / (vc + vs);
  const Ogre::Vector3 cube[] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  // The inertia is for a mass of 1 and about the centre of mass; the loop multiplies it by m. For
  // the box of 1 by 2 by 3 the x entry is (4 + 9) / 12.
  struct Case {
    const char* kind;
    CollisionPtr collision;
    Ogre::Vector3 inertia;  // per unit mass
    double tolerance;
  } cases[] = {
      {"box", std::make_shared<Box>(&world, Ogre::Vector3(1, 2, 3), 0),
       Ogre::Vector3((4 + 9) / 12.0, (1 + 9) / 12.0, (1 + 4) / 12.0), 1e-5},
      {"sphere", std::make_shared<Ellipsoid>(&world, Ogre::Vector3(2), 0), Ogre::Vector3(2 * 4 / 5.0), 1e-5},
      {"cylinder", std::make_shared<Cylinder>(&world, r, h, 0, I, O),
       Ogre::Vector3(r * r / 2, (3 * r * r + h * h) / 12, (3 * r * r + h * h) / 12), 1e-5},
      {"capsule", std::make_shared<Capsule>(&world, r, 3, 0, I, O),
       Ogre::Vector3(fc * r * r / 2 + fs * 2 * r * r / 5, fc * (r * r / 4 + a * a / 12) + fs * (2 * r * r / 5 + a * a / 4 + 3 * a * r / 8),
                     fc * (r * r / 4 + a * a / 12) + fs * (2 * r * r / 5 + a * a / 4 + 3 * a * r / 8)),
       1e-5},
      {"cone", std::make_shared<Cone>(&world, 1, 2, 0, I, O),
       Ogre::Vector3(3 / 10.0, 3 / 20.0 + 3 * 4 / 80.0, 3 / 20.0 + 3 * 4 / 80.0), 1e-5},
      // Face sums of a hull cube of edge 2 against the box's closed form.
      {"hull cube", std::make_shared<ConvexHull>(&world, cube, 8, 0, I, O, 0.001f), Ogre::Vector3(8 / 12.0), 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Body body(&world, c.collision);
    // Only the mass is given; the inertia read back below must have been derived from the
    // collision.
    body.setMass(m);
    float mass;
    Ogre::Vector3 inertia;
    body.getMassMatrix(mass, inertia);
    EXPECT_EQ(mass, m);
    // The tolerance grows with the expected value, so large and small components are held to a
    // similar relative error.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(inertia[k], m * c.inertia[k], m * c.tolerance * (1 + c.inertia[k])) << k;
  }
  // Centres of mass: a pyramid's at a quarter of its height above its base,
  // an offset box's at its offset, a cone's a quarter from its base.
  for (float y : {1.0f, 3.0f, 6.0f}) {
    Body pyramid(&world, std::make_shared<Pyramid>(&world, Ogre::Vector3(2, y, 2), 0, I, O, 0.001f));
    // The base is at -y / 3 and the centre of mass y / 4 above it, so -y / 12: for a height of 3,
    // -1 + 0.75 = -0.25.
    EXPECT_TRUE(pyramid.calculateOffset().positionEquals(Ogre::Vector3(0, -y / 12, 0), 1e-5f)) << y;
  }
  Body offset(&world, std::make_shared<Box>(&world, Ogre::Vector3(1), 0, I, Ogre::Vector3(1, -2, 3)));
  EXPECT_TRUE(offset.calculateOffset().positionEquals(Ogre::Vector3(1, -2, 3), 1e-6f));
  Body cone(&world, std::make_shared<Cone>(&world, 1, 2, 0, I, O));
  // The base is at x = -1; a quarter of the height of 2 further along is -0.5.
  EXPECT_TRUE(cone.calculateOffset().positionEquals(Ogre::Vector3(-0.5f, 0, 0), 1e-6f));
}

// A unit box of mass 1 dropped from 5 onto a static floor, through the
// binding and through a Bullet world the test drives itself with the same
// shapes, mass, step and forces.
TEST(Qv7NewtBody, FallingBoxMatchesBulletDrivenDirectly)
{
  World world(120, 6);
  // The default group met as Bullet's own defaults meet: no restitution,
  // 0.5 times 0.5 of friction, rigid.
  OgreNewt::MaterialSettings& defaults = world.materialSettings(0, 0);
  defaults.elasticity = defaults.softness = 0;
  defaults.staticFriction = defaults.kineticFriction = 0.25f;
  // No mass is set, so the floor stays put; its thickness of 1 centred at -0.5 puts the top at y =
  // 0.
  Body floor(&world, std::make_shared<Box>(&world, Ogre::Vector3(20, 1, 20), 0));
  floor.setPositionOrientation(Ogre::Vector3(0, -0.5f, 0), Ogre::Quaternion::IDENTITY);
  Body box(&world, std::make_shared<Box>(&world, Ogre::Vector3(1), 0));
  box.setPositionOrientation(Ogre::Vector3(0, 5, 0), Ogre::Quaternion::IDENTITY);
  box.setMass(1);
  // Gravity arrives as a force from the callback, once per step. The direct world applies the same
  // 9.81 by hand.
  box.setCustomForceAndTorqueCallback([](Body* b, float, int) { b->addForce(Ogre::Vector3(0, -9.81f * b->getMass(), 0)); });

  // The Bullet world keeps pointers to these objects, so they are declared before it and outlive
  // it.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld direct(&dispatcher, &broadphase, &solver, &config);
  direct.setGravity(btVector3(0, 0, 0));
  // Bullet takes half extents, so these are the same 20 by 1 by 20 floor and unit box.
  btBoxShape floorShape(btVector3(10, 0.5f, 10)), boxShape(btVector3(0.5f, 0.5f, 0.5f));
  // A mass of 0 makes a body static in Bullet.
  btRigidBody directFloor(0, nullptr, &floorShape);
  directFloor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
  btVector3 inertia;
  boxShape.calculateLocalInertia(1, inertia);
  btRigidBody directBox(1, nullptr, &boxShape, inertia);
  directBox.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 5, 0)));
  direct.addRigidBody(&directFloor);
  direct.addRigidBody(&directBox);
  direct.setGravity(btVector3(0, 0, 0));
  // Adding a body gives it the world's gravity; zeroing both again leaves the applied force as the
  // only pull.
  directBox.setGravity(btVector3(0, 0, 0));

  for (int frame = 0; frame < 240; frame++) {
    // The count differs between frames, 1 in the first and 2 later, so the direct world follows it
    // to stay on the same instant.
    const int steps = world.update(1.0f / 60);
    for (int s = 0; s < steps; s++) {
      // Bullet clears the forces after a step, so the weight is applied again before each one.
      directBox.applyCentralForce(btVector3(0, -9.81f, 0));
      // With 0 as the maximum of substeps, Bullet takes one step of exactly the length given,
      // without its own accumulator.
      direct.stepSimulation(world.getTimeStep(), 0);
    }
    // Checked every frame, so a difference shows where it begins: in free fall, at the impact or
    // at rest.
    ASSERT_NEAR(box.getPosition().y, directBox.getWorldTransform().getOrigin().y(), 1e-3) << "frame " << frame;
  }
  EXPECT_NEAR(box.getPosition().y, 0.5, 0.002) << "resting on the floor's top";
  EXPECT_TRUE(box.getSleepState()) << "asleep after 4 s";
  // The bodies were declared after the world and are destroyed before it, so they must leave it
  // first or it would clean up through dangling pointers.
  direct.removeRigidBody(&directBox);
  direct.removeRigidBody(&directFloor);
}

TEST(Qv7NewtBody, FreezeSleepAndScale)
{
  World world(120, 6);
  Body box(&world, std::make_shared<Box>(&world, Ogre::Vector3(1), 0));
  EXPECT_EQ(box.getPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(box.getScale(), Ogre::Vector3::UNIT_SCALE);
  EXPECT_TRUE(box.getGravityEnable());
  EXPECT_FALSE(box.hasForceCallback());
  box.setPositionOrientation(Ogre::Vector3(0, 10, 0), Ogre::Quaternion::IDENTITY);
  box.setMass(1);
  box.setStandardForceCallback();
  box.setFreezeState(true);
  for (int i = 0; i < 30; i++) world.update(1.0f / 60);
  // Half a second has passed, and the comparison is exact: a frozen body may not drift at all.
  EXPECT_EQ(box.getPosition(), Ogre::Vector3(0, 10, 0)) << "frozen";
  EXPECT_TRUE(box.getFreezeState());
  box.enableSimulation(true);
  world.update(1.0f / 60);
  EXPECT_LT(box.getPosition().y, 10.0f);
  EXPECT_FALSE(box.getFreezeState());

  // A frozen box struck by a moving one wakes.
  Body target(&world, std::make_shared<Box>(&world, Ogre::Vector3(1), 0));
  target.setPositionOrientation(Ogre::Vector3(5, 0, 0), Ogre::Quaternion::IDENTITY);
  target.setMass(1);
  target.setFreezeState(true);
  Body bullet(&world, std::make_shared<Box>(&world, Ogre::Vector3(1), 0));
  bullet.setPositionOrientation(Ogre::Vector3(2, 0, 0), Ogre::Quaternion::IDENTITY);
  bullet.setMass(1);
  bullet.setVelocity(Ogre::Vector3(10, 0, 0));
  // The facing sides are 2 apart and the striker moves at 10, so they meet after about 0.2 s, or
  // 12 of the 30 frames. The loop stops as soon as the target wakes.
  for (int i = 0; i < 30 && target.getFreezeState(); i++) world.update(1.0f / 60);
  EXPECT_FALSE(target.getFreezeState());
  // A few more frames, so that the struck body has moved by a measurable amount.
  for (int i = 0; i < 10; i++) world.update(1.0f / 60);
  EXPECT_GT(target.getPosition().x, 5.0f);

  // Scale: the body's own shape; a second body of the collision keeps its own.
  auto shared = std::make_shared<Box>(&world, Ogre::Vector3(1), 0);
  Body one(&world, shared), two(&world, shared);
  // Placed well away from the earlier bodies, so that rays at z = 10 meet only these two.
  one.setPositionOrientation(Ogre::Vector3(0, -20, 10), Ogre::Quaternion::IDENTITY);
  two.setPositionOrientation(Ogre::Vector3(3, -20, 10), Ogre::Quaternion::IDENTITY);
  one.setScale(Ogre::Vector3(1, 4, 1), Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO);
  // Scaling the height by 4 makes the half height 2 and the top -20 + 2 = -18. The other body
  // keeps its top at -19.5 although both use one collision.
  EXPECT_NEAR(rayDown(world, {0, 0, 10}), -18, 0.002);
  EXPECT_NEAR(rayDown(world, {3, 0, 10}), -19.5, 0.002);
  const int objects = world.getBulletWorld()->getNumCollisionObjects();
  { Body gone(&world, shared); }
  EXPECT_EQ(world.getBulletWorld()->getNumCollisionObjects(), objects) << "deletion takes the body out";
}

// Each component of the unit normal along a 45 degree diagonal, about 0.7071.
float h2() { return std::sqrt(0.5f); }

// The point nearest to a point on the real surface (Bullet's margin added
// back, a box's corners sharp), the outward normal there; 0 inside, for a
// tree, and the nearest child of a compound.
TEST(Qv7NewtTools, PointDistance)
{
  World world;
  const auto box = std::make_shared<Box>(&world, Ogre::Vector3(1, 1, 1), 0);
  const auto ball = std::make_shared<Ellipsoid>(&world, Ogre::Vector3(1, 1, 1), 0);
  const Ogre::Quaternion quarter(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
  // Two unit boxes centred at x = -3 and x = 3. From (5, 0, 0) the nearest surface is the right
  // box's outer face, at 3.5.
  const auto compound = std::make_shared<CompoundCollision>(
      &world,
      std::vector<CollisionPtr>{
          std::make_shared<Box>(&world, Ogre::Vector3(1, 1, 1), 0, Ogre::Quaternion::IDENTITY, Ogre::Vector3(-3, 0, 0)),
          std::make_shared<Box>(&world, Ogre::Vector3(1, 1, 1), 0, Ogre::Quaternion::IDENTITY, Ogre::Vector3(3, 0, 0))},
      0);
  const struct Case {
    const char* name;
    CollisionPtr collision;
    Ogre::Quaternion orient;
    Ogre::Vector3 pos, point;
    int result;
    Ogre::Vector3 nearest, normal;
  } cases[] = {
      {"box face", box, Ogre::Quaternion::IDENTITY, {0, 0, 0}, {2, 0, 0}, 1, {0.5f, 0, 0}, {1, 0, 0}},
      {"box corner", box, Ogre::Quaternion::IDENTITY, {0, 0, 0}, {2, 2, 0}, 1, {0.5f, 0.5f, 0}, {h2(), h2(), 0}},
      {"placed box", box, quarter, {5, 0, 0}, {5, 3, 0}, 1, {5, 0.5f, 0}, {0, 1, 0}},
      {"ball", ball, Ogre::Quaternion::IDENTITY, {0, 0, 0}, {0, 0, -3}, 1, {0, 0, -1}, {0, 0, -1}},
      {"cone tip", std::make_shared<Cone>(&world, 1, 2, 0), Ogre::Quaternion::IDENTITY, {0, 0, 0}, {3, 0, 0}, 1,
       {1.001f, 0, 0}, {1, 0, 0}},  // Bullet's cone ends a margin past its tip
      {"compound", compound, Ogre::Quaternion::IDENTITY, {0, 0, 0}, {5, 0, 0}, 1, {3.5f, 0, 0}, {1, 0, 0}},
      {"inside", box, Ogre::Quaternion::IDENTITY, {0, 0, 0}, {0.1f, 0.2f, 0}, 0, {}, {}},
      {"inside a child", compound, Ogre::Quaternion::IDENTITY, {0, 0, 0}, {3, 0.1f, 0}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with values no case expects, so an output that was never written cannot pass.
    Ogre::Vector3 nearest(9, 9, 9), normal(9, 9, 9);
    ASSERT_EQ(CollisionTools::CollisionPointDistance(&world, c.point, c.collision, c.orient, c.pos, nearest, normal, 0),
              c.result);
    // A result of 0 means there is no surface point to compare.
    if (c.result == 0) continue;
    EXPECT_TRUE(nearest.positionEquals(c.nearest, 1e-4f)) << nearest;
    EXPECT_TRUE(normal.positionEquals(c.normal, 1e-4f)) << normal;
  }
  const auto tree = std::make_shared<TreeCollision>(&world);
  tree->start(0);
  const Ogre::Vector3 tri[3] = {{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}};
  tree->addPoly(tri, 1);
  tree->finish(false);
  Ogre::Vector3 nearest, normal;
  // The point is 2 above the triangle, clearly outside, yet a tree still answers 0.
  EXPECT_EQ(CollisionTools::CollisionPointDistance(&world, {0, 2, 0}, tree,
                                                   Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO, nearest, normal, 0),
            0);

  // A body measures on its own scaled shape.
  Body body(&world, box);
  // Scale 2 gives half extents of 1, so the top of a body at y = 10 is at 11, not 10.5.
  body.setScale({2, 2, 2}, Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO);
  body.setPositionOrientation({0, 10, 0}, Ogre::Quaternion::IDENTITY);
  ASSERT_EQ(body.pointDistance({0, 13, 0}, nearest, normal), 1);
  EXPECT_TRUE(nearest.positionEquals(Ogre::Vector3(0, 11, 0), 1e-4f)) << nearest;
}

// The part of a unit box below y = c: volume 1/2 + c, centroid halfway
// between the bottom and the plane.
TEST(Qv7NewtTools, BuoyancyOfTheSubmergedPart)
{
  World world;
  const auto box = std::make_shared<Box>(&world, Ogre::Vector3(1, 1, 1), 0);
  const Ogre::Vector3 g(0, -10, 0), com(0.1f, 0, 0);
  const float density = 3;
  // The list covers planes below the box, at its bottom, inside, at its top and above it.
  for (float c : {-0.7f, -0.5f, -0.2f, 0.0f, 0.3f, 0.5f, 0.9f}) {
    SCOPED_TRACE(c);
    Ogre::Vector3 linear, angular;
    CollisionTools::CalculateBuoyancyAcceleration(box, Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO,
                                                  Ogre::Vector3::UNIT_SCALE, com, g, Ogre::Vector4(0, 1, 0, -c),
                                                  density, 0.99f, linear, angular);
    // The box reaches from -0.5 to 0.5, so the depth is held between 0 and 1. For c = -0.2 it is
    // 0.3 and the lift 10 * 3 * 0.3 = 9; for c = 0.9 the box is fully under and the lift is 30.
    const double depth = std::clamp(c + 0.5, 0.0, 1.0);
    const double lift = 10 * density * depth;
    EXPECT_NEAR(linear.x, 0, 1e-4);
    EXPECT_NEAR(linear.y, lift, 1e-4);
    EXPECT_NEAR(linear.z, 0, 1e-4);
    // (centroid - com) x linear: only z, -0.1 lift.
    EXPECT_NEAR(angular.x, 0, 1e-4);
    EXPECT_NEAR(angular.y, 0, 1e-4);
    EXPECT_NEAR(angular.z, -0.1 * lift, 1e-4);
  }
  // Turned 90 degrees and scaled 2 in x: half of a 2 by 1 by 1 box below.
  Ogre::Vector3 linear, angular;
  // The scale acts along the box's own x, which the turn makes vertical: the box is 2 tall around
  // y = 5. The plane at y = 5 leaves a volume of 1 below, so density 1 lifts with 10.
  CollisionTools::CalculateBuoyancyAcceleration(box, Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z),
                                                Ogre::Vector3(0, 5, 0), Ogre::Vector3(2, 1, 1),
                                                Ogre::Vector3(0, 5, 0), g, Ogre::Vector4(0, 1, 0, -5), 1, 0.99f,
                                                linear, angular);
  EXPECT_NEAR(linear.y, 10 * 1.0, 1e-4);
  EXPECT_NEAR(CollisionTools::CalculateVolume(box, {2, 1, 1}), 2, 1e-4);
}

// In a force callback: the force added so far in this step, and the total
// of the step before.
TEST(Qv7NewtBody, ForceSoFarAndForceOfThePreviousStep)
{
  World world;
  Body body(&world, std::make_shared<Box>(&world, Ogre::Vector3(1, 1, 1), 0));
  body.setMass(1);
  std::vector<Ogre::Vector3> soFar, previous;
  int step = 0;
  body.setCustomForceAndTorqueCallback([&](Body* b, float, int) {
    // The force differs in each step, 1, 2 and 3, so a value from the wrong step is recognised.
    b->addForce(Ogre::Vector3(0, 1.0f + step++, 0));
    // Read after addForce, so it already contains this step's own force.
    soFar.push_back(b->getForce());
    previous.push_back(b->getForceAcceleration());
  });
  world.setUpdateFPS(120, 6);
  // Each frame is as long as one step, so each update calls the callback once.
  for (int i = 0; i < 3; i++) world.update(1.0f / 120);
  ASSERT_EQ(soFar.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(soFar[i], Ogre::Vector3(0, 1.0f + i, 0)) << i;
    // The first step has no predecessor and reads 0. Step i reads the force of step i - 1, which
    // is 1 + (i - 1) = i; the mass of 1 makes force and acceleration equal.
    EXPECT_EQ(previous[i], Ogre::Vector3(0, i == 0 ? 0.0f : static_cast<float>(i), 0)) << i;
  }
}
