// Joints and vehicles: the binding's frames and rows, the engine joints'
// rebuilds, and the motion they give against closed forms.
#include <gtest/gtest.h>

#include <OgreSceneManager.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_contraint.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/tests/qv7_physics_fixture.h"

using namespace QV7;

namespace {
// The same rotation, either sign.
bool sameTurn(const Ogre::Quaternion& a, const Ogre::Quaternion& b, float tolerance = 1e-5f)
{
  // q and -q are the same rotation, hence the absolute value of the dot product. The tolerance is
  // on the cosine of half the angle between the two: 1e-5 still accepts a difference of about half
  // a degree.
  return std::fabs(std::fabs(a.Dot(b)) - 1) < tolerance;
}
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
}  // namespace

// The helpers step the binding world directly, so these tests need not enable the engine's world,
// and the number of steps follows from the seconds asked for without the lag of UpdatePhysic.
class Qv7PhysicsJointsTest : public Qv7PhysicsFixture {
 protected:
  OgreNewt::World* binding() { return world()->GetPhysicWorld(); }
  // Slow swings would fall asleep: dynamic boxes stay awake.
  SBody* box(const std::string& name, const Ogre::Vector3& at, float mass = 1, bool gravity = false,
             const Ogre::Vector3& size = Ogre::Vector3(1, 1, 1))
  {
    // This hides the base helper of the same name without overriding it. Boxes of mass 0 keep
    // their sleep setting, since they are static anyway.
    SBody* b = Qv7PhysicsFixture::box(name, at, mass, gravity, size);
    if (mass > 0) b->SetAutoSleep(false);
    return b;
  }
  // A static floor whose top is y = 0.
  SBody* floor() { return box("floor", {0, -0.5f, 0}, 0, false, {200, 1, 200}); }
  // Fixed steps of the binding world (each update one step).
  void run(float seconds)
  {
    // Rounding matters: a quotient of 59.9999 would lose a step if truncated, and run(dt()) must
    // come out as exactly one.
    const int steps = static_cast<int>(std::lround(seconds / dt()));
    for (int i = 0; i < steps; i++) binding()->update(dt());
  }
  template <class Until>
  bool runUntil(float limit, Until until)
  {
    const int steps = static_cast<int>(std::lround(limit / dt()));
    for (int i = 0; i < steps; i++) {
      binding()->update(dt());
      if (until()) return true;
    }
    return false;
  }
  // The mean period of x's upward zero crossings over three of them at
  // most `limit` seconds away; 0 when fewer came.
  template <class X>
  double period(X x, float limit)
  {
    std::vector<double> crossings;
    double t = 0;
    // A start at exactly 0 is no crossing, since the value before has to be negative. A swing that
    // starts at 0 and moves up is first counted one full period later, so four crossings take
    // about four periods.
    float last = x();
    while (t < limit && crossings.size() < 4) {
      run(dt());
      t += dt();
      const float now = x();
      // The crossing lies between two steps and is found by a straight line: from -0.01 to 0.03 it
      // is three quarters of a step before t. Without this the result would be as coarse as the
      // step.
      if (last < 0 && now >= 0) crossings.push_back(t - dt() * now / (now - last));
      last = now;
    }
    // Only the first and the last crossing enter the mean. Three crossings, that is two periods,
    // are enough for a result.
    return crossings.size() < 3 ? 0 : (crossings.back() - crossings.front()) / (crossings.size() - 1);
  }
  static OgreNewt::Body* nb(const SBody* b) { return b->getOgreNewtBodyPointer(); }
  // Owned by the world, as the natives leave them.
  template <class J>
  J* add(J* joint)
  {
    world()->AddPhysicContraint(joint);
    return joint;
  }
};

// ---- the binding's frames -----------------------------------------------------------------------

TEST_F(Qv7PhysicsJointsTest, GrammSchmidtFramesAndConversions)
{
  // Each frame turns X onto the direction: a quarter turn about Z for Y, one about -Y for Z. The
  // direction of length 2 must give the frame of length 1.
  struct Case {
    Ogre::Vector3 dir;
    Ogre::Quaternion frame;
  } cases[] = {
      {{1, 0, 0}, Ogre::Quaternion::IDENTITY},
      {{0, 1, 0}, Ogre::Quaternion(0.70710678f, 0, 0, 0.70710678f)},
      {{0, 0, 1}, Ogre::Quaternion(0.70710678f, 0, -0.70710678f, 0)},
      {{0, 0, 2}, Ogre::Quaternion(0.70710678f, 0, -0.70710678f, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text3(c.dir));
    const Ogre::Quaternion q = OgreNewt::OgCustomJoint::grammSchmidt(c.dir);
    EXPECT_TRUE(sameTurn(q, c.frame)) << q;
    EXPECT_TRUE((q * Ogre::Vector3::UNIT_X).positionEquals(c.dir.normalisedCopy(), 1e-5f)) << "X is the direction";
  }

  SBody* child = box("child", {1, 2, 3});
  SBody* parent = box("parent", {-2, 0, 1});
  // The parent is turned as well as moved, so that a conversion which ignored its orientation
  // would fail the round trip below.
  parent->SetPositionOrientation({-2, 0, 1}, Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Y));
  OgreNewt::Hinge alone(nb(child), nullptr, {1, 2, 3}, {0, 0, 1});
  OgreNewt::Hinge pair(nb(child), nb(parent), {1, 2, 3}, {0, 0, 1});
  const Ogre::Quaternion local(Ogre::Degree(40), Ogre::Vector3(1, 1, 0).normalisedCopy());
  const Ogre::Vector3 at(0.5f, -1, 2);
  Ogre::Quaternion go;
  Ogre::Vector3 gp;
  alone.localToGlobal(local, at, go, gp, 1);
  EXPECT_TRUE(sameTurn(go, local));
  EXPECT_EQ(gp, at) << "no parent: the local frame unchanged";
  // Selector 0 takes the child's frame and 1 the parent's. Going to local and back must return the
  // same pose for both.
  for (int selector : {0, 1}) {
    SCOPED_TRACE(selector);
    Ogre::Quaternion lo, back;
    Ogre::Vector3 lp, backPos;
    pair.globalToLocal(local, at, lo, lp, selector);
    pair.localToGlobal(lo, lp, back, backPos, selector);
    EXPECT_TRUE(sameTurn(back, local));
    EXPECT_TRUE(backPos.positionEquals(at, 1e-5f));
  }
  Ogre::Quaternion o0, o1;
  Ogre::Vector3 p0, p1;
  // Without a parent the second frame is the world's, so p1 is the point itself. The first is
  // relative to the unturned child at (1, 2, 3): (4, 5, 6) - (1, 2, 3) = (3, 3, 3).
  alone.pinAndDirToLocal({4, 5, 6}, {0, 1, 0}, o0, p0, o1, p1);
  EXPECT_EQ(p1, Ogre::Vector3(4, 5, 6));
  EXPECT_TRUE(sameTurn(o1, OgreNewt::OgCustomJoint::grammSchmidt({0, 1, 0})));
  EXPECT_TRUE(p0.positionEquals(Ogre::Vector3(3, 3, 3), 1e-5f));
}

// The library releases a joint with its body or its world; the joint
// stays valid, without bodies, and its deletion is harmless.
TEST_F(Qv7PhysicsJointsTest, BodyOrWorldGoingReleasesItsJoints)
{
  SBody* child = box("child", {0, 0, 0});
  SBody* parent = box("parent", {0, 2, 0});
  auto hinge = std::make_unique<OgreNewt::Hinge>(nb(child), nb(parent), Ogre::Vector3(0, 1, 0), Ogre::Vector3(0, 0, 1));
  auto ball = std::make_unique<OgreNewt::BallAndSocket>(nb(parent), nullptr, Ogre::Vector3(0, 3, 0));
  ASSERT_EQ(hinge->getBody0(), nb(child));
  ASSERT_EQ(hinge->getBody1(), nb(parent));
  ASSERT_EQ(hinge->getWorld(), binding());
  EXPECT_EQ(binding()->getBulletWorld()->getNumConstraints(), 3) << "the hinge and its rows, the ball";
  // The hinge loses both bodies although its parent lives on. It takes its two Bullet constraints
  // with it, which leaves the ball's one of the three.
  child->GetParentNode()->DeleteBody();
  EXPECT_EQ(hinge->getBody0(), nullptr);
  EXPECT_EQ(hinge->getBody1(), nullptr);
  EXPECT_EQ(hinge->getWorld(), nullptr);
  EXPECT_EQ(hinge->GetSupportJoint(), nullptr);
  EXPECT_EQ(ball->getBody0(), nb(parent)) << "another joint keeps its bodies";
  EXPECT_EQ(binding()->getBulletWorld()->getNumConstraints(), 1);
  // Stepping while the released hinge still exists shows that the world no longer depends on it;
  // only then is it deleted.
  run(0.1f);
  hinge.reset();

  // A world of its own going first.
  auto other = std::make_unique<OgreNewt::World>();
  auto box1 = std::make_shared<OgreNewt::CollisionPrimitives::Box>(other.get(), Ogre::Vector3(1, 1, 1), 0);
  auto lone = std::make_unique<OgreNewt::Body>(other.get(), box1);
  lone->setMassMatrix(1, Ogre::Vector3(1, 1, 1));
  auto held = std::make_unique<OgreNewt::Slider>(lone.get(), nullptr, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Y);
  // The world goes first here, while its body and its slider are still held. Both are deleted
  // afterwards, and until then the slider answers a distance of 0.
  other.reset();
  EXPECT_EQ(held->getBody0(), nullptr);
  EXPECT_EQ(held->getWorld(), nullptr);
  EXPECT_EQ(held->getDistance(), 0);
  held.reset();
  lone.reset();
}

// ---- the hinge's rows ---------------------------------------------------------------------------

TEST_F(Qv7PhysicsJointsTest, HingeModesAndTheirRows)
{
  SBody* child = box("child", {0, 0, 0});
  OgreNewt::Hinge hinge(nb(child), nullptr, {0, 0, 0}, {0, 1, 0});
  // This asks the hinge for its rows without solving them, so nothing moves. Each call opens a new
  // set with beginRows, which is why the size checks count the rows of one submission only.
  auto rows = [&](float step) {
    hinge.beginRows();
    hinge.submitConstraint(step, 0);
    return hinge.getRows();
  };
  EXPECT_TRUE(rows(dt()).empty()) << "mode 0: no row";

  // Equal limits: one one-sided row toward the angle in every step off it.
  hinge.enableLimits(true);
  hinge.setLimits(Ogre::Radian(0.3f), Ogre::Radian(0.3f));
  for (int step = 0; step < 3; step++) {
    SCOPED_TRACE(step);
    // The angle is read again in each pass because the step at the end of the loop turns the box.
    // At the start it is 0, so the first error is -0.3.
    const float a = hinge.getJointAngle().valueRadians();
    const auto r = rows(dt());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].error, a - 0.3f, 1e-6f);
    EXPECT_EQ(r[0].minFriction, 0) << "pushes the angle up only";
    EXPECT_EQ(r[0].maxFriction, kInf);
    EXPECT_TRUE(r[0].angular0.positionEquals(Ogre::Vector3::UNIT_Y, 1e-6f));
    run(dt());
  }
  hinge.enableLimits(false);
  // The limit row left the box spinning. That spin would enter the motor's acceleration, which is
  // expected below as the full 2 rad/s still to be gained.
  child->SetOmega(Ogre::Vector3::ZERO);

  // Mode 1 with gain 0: no acceleration, bounded by 90000; k = 1 at step 0.
  hinge.enableMotor(true);
  hinge.setDesiredOmega(Ogre::Radian(2), 0);
  EXPECT_EQ(hinge.getMode(), 1);
  auto r = rows(dt());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].hasAcceleration);
  EXPECT_EQ(r[0].acceleration, 0);
  EXPECT_EQ(r[0].minFriction, -90000);
  EXPECT_EQ(r[0].maxFriction, 90000);
  hinge.setDesiredOmega(Ogre::Radian(2), 1);
  EXPECT_NEAR(rows(0)[0].acceleration, 2.0f, 1e-5f) << "step 0: k = 1";
  // The missing speed is to be made up within one step: 2 rad/s over 1/120 s asks for 240. With a
  // step of 0 there is no time to divide by, hence the factor of 1 above.
  EXPECT_NEAR(rows(dt())[0].acceleration, 2.0f / dt(), 1e-2f);
  // Torque keeps the mode and zeroes the desired omega.
  hinge.setTorque(3);
  EXPECT_EQ(hinge.getMode(), 1);
  EXPECT_EQ(hinge.getDesiredOmega(), 0);
  EXPECT_EQ(hinge.getTorque(), 3);
  hinge.setTorque(0);

  // NaN arguments change nothing.
  hinge.setDesiredOmega(Ogre::Radian(kNaN), 1);
  hinge.setDesiredOmega(Ogre::Radian(1), kNaN);
  hinge.setTorque(kNaN);
  hinge.setBrake(kNaN);
  EXPECT_EQ(hinge.getMode(), 1);
  EXPECT_EQ(hinge.getDesiredOmega(), 0);
  EXPECT_EQ(hinge.getOmegaGain(), 1);
  EXPECT_EQ(hinge.getTorque(), 0);
  EXPECT_EQ(hinge.getBrake(), 0);

  // Brakes: -1 returns to the mode before at the next step; 0 an unbounded
  // lock.
  hinge.setBrake(0);
  EXPECT_EQ(hinge.getMode(), 3);
  EXPECT_EQ(hinge.getPreviousMode(), 1);
  r = rows(dt());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].error, 0);
  EXPECT_FALSE(r[0].hasAcceleration);
  EXPECT_EQ(r[0].minFriction, -kInf);
  EXPECT_EQ(r[0].maxFriction, kInf);
  // Changing the brake while braking must not overwrite the remembered mode, or the release below
  // would return to mode 3 instead of mode 1.
  hinge.setBrake(4);
  r = rows(dt());
  EXPECT_EQ(r[0].minFriction, -4);
  EXPECT_EQ(r[0].maxFriction, 4);
  hinge.setBrake(-1);
  // Called for its effect alone: submitting the rows is what carries out the release, not setBrake
  // itself.
  rows(dt());
  EXPECT_EQ(hinge.getMode(), 1);

  // A desired angle beyond a limit is stored clamped.
  hinge.enableLimits(true);
  // The limits have to be in place before the angle is set, since the clamping happens when it is
  // stored: 2 becomes 0.5 and -2 becomes -0.5.
  hinge.setLimits(Ogre::Radian(-0.5f), Ogre::Radian(0.5f));
  hinge.setDesiredAngle(Ogre::Radian(2), 0, 0);
  EXPECT_EQ(hinge.getDesiredAngle(), 0.5f);
  hinge.setDesiredAngle(Ogre::Radian(-2), 0, 0);
  EXPECT_EQ(hinge.getDesiredAngle(), -0.5f);
  EXPECT_EQ(hinge.getMode(), 2);
}

// A brake bounds the torque the hinge resists: a smaller load stays, a
// larger one turns it; 0 locks it whatever the load.
TEST_F(Qv7PhysicsJointsTest, BrakesHoldOrSlip)
{
  struct Case {
    float brake, torque;
    bool turns;
  } cases[] = {{5, 3, false}, {5, 8, true}, {0, 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.brake) + " " + std::to_string(c.torque));
    // The index of the case gives each box its own name and sets the boxes 10 apart, so they
    // cannot touch.
    SBody* child = box("c" + std::to_string(&c - cases), {10.0f * (&c - cases), 0, 0});
    OgreNewt::Hinge hinge(nb(child), nullptr, pose(child), {0, 1, 0});
    hinge.setBrake(c.brake);
    EXPECT_EQ(hinge.getMode(), 3);
    child->SetConstantTorque({0, c.torque, 0});
    run(0.5f);
    // In the slipping case a torque of 8 - 5 = 3 is left for an inertia of 1/6, about 9 rad/s
    // after half a second, far above the bound.
    const float w = hinge.getJointAngularVelocity().valueRadians();
    if (c.turns)
      EXPECT_GT(w, 0.5f);
    else
      EXPECT_NEAR(w, 0, 1e-3f);
    // The hinge ends with this pass but the box stays in the world, where later passes would go on
    // spinning it up.
    child->SetConstantTorque(Ogre::Vector3::ZERO);
  }
}

TEST_F(Qv7PhysicsJointsTest, UpVectorAndSliderSwitches)
{
  SBody* b = box("b", {0, 0, 0});
  // A zero pin is accepted and builds no support joint, while any other is normalised: (0, 2, 0)
  // reads back as (0, 1, 0). Setting zero later must give zero again and not a failed
  // normalisation.
  OgreNewt::UpVector none(nb(b), Ogre::Vector3::ZERO);
  EXPECT_EQ(none.getPin(), Ogre::Vector3::ZERO);
  EXPECT_EQ(none.GetSupportJoint(), nullptr);
  OgreNewt::UpVector up(nb(b), {0, 2, 0});
  EXPECT_EQ(up.getPin(), Ogre::Vector3::UNIT_Y);
  up.setPin(Ogre::Vector3::ZERO);
  EXPECT_EQ(up.getPin(), Ogre::Vector3::ZERO);

  // Spring values wait for the switch; then the row pulls back to 0.
  SBody* s = box("s", {5, 0, 0});
  OgreNewt::Slider slider(nb(s), nullptr, {5, 0, 0}, {1, 0, 0});
  slider.setSpring(50, 0);
  // The box is put 0.5 along the pin by hand. With gravity off and the spring not yet switched on
  // nothing pulls it back, so the distance has to survive the run.
  s->SetPositionOrientation({5.5f, 0, 0}, Ogre::Quaternion::IDENTITY);
  slider.beginRows();
  slider.submitConstraint(dt(), 0);
  EXPECT_TRUE(slider.getRows().empty());
  run(0.2f);
  EXPECT_NEAR(slider.getDistance(), 0.5f, 1e-4f) << "no spring yet";
  slider.enableSpring(true);
  slider.beginRows();
  slider.submitConstraint(dt(), 0);
  ASSERT_EQ(slider.getRows().size(), 1u);
  EXPECT_TRUE(slider.getRows()[0].spring);
  EXPECT_NEAR(slider.getRows()[0].error, 0.5f, 1e-4f);
  run(0.1f);
  // With k = 50 and mass 1 an undamped spring would bring 0.5 down to about 0.38 in 0.1 s, so the
  // bound asks only for a clear pull.
  EXPECT_LT(slider.getDistance(), 0.45f);
  slider.setMotorVelocity(kNaN, 1);
  slider.setMotorVelocity(1, kNaN);
  EXPECT_EQ(slider.getMotorVelocity(), 0);
  EXPECT_EQ(slider.getMotorFactor(), 1);
}

// ---- against closed forms -----------------------------------------------------------------------

// A box of edge s hung at L below a ball joint: T = 2 pi sqrt(I / (m g L))
// with I = m s^2 / 6 + m L^2.
TEST_F(Qv7PhysicsJointsTest, BallPendulumPeriod)
{
  const float s = 0.2f, L = 1.0f, m = 2.0f, g = 9.81f;
  SBody* bob = box("bob", {0, -L, 0}, m, true, {s, s, s});
  add(new SBallAndSocketContraint(scene(), bob, nullptr, {0, 0, 0}, false));
  // The push is given at the lowest point and is small: about 0.05 rad of swing, where the period
  // hardly depends on the amplitude and the closed form holds.
  bob->SetVelocity({0.15f, 0, 0});
  const double measured = period([&] { return pose(bob).x; }, 10);
  ASSERT_GT(measured, 0) << "three swings";
  const double I = m * s * s / 6 + m * L * L;
  // I = 2 * 0.04 / 6 + 2 = 2.013, which gives a period of about 2.01 s. The four crossings needed
  // fit into the 10 s allowed.
  const double expected = 2 * M_PI * std::sqrt(I / (m * g * L));
  EXPECT_NEAR(measured, expected, 0.02 * expected);
  EXPECT_NEAR(pose(bob).distance(Ogre::Vector3::ZERO), L, 0.01f) << "held at the pivot";
}

// Three separate hinges, each with its own box and set apart along x: one driven by speed, one
// driven to an angle, and one moved by gravity alone between its limits.
TEST_F(Qv7PhysicsJointsTest, HingeMotorAngleAndLimitsInClosedForm)
{
  // Mode 1: 2 rad/s with gain 1 after 0.5 s.
  SBody* spin = box("spin", {0, 0, 0}, 1, false, {1, 0.2f, 0.2f});
  auto* motor = add(new SHingeContraint(scene(), spin, nullptr, {0, 0, 0}, {0, 1, 0}, false));
  motor->UseMotor(true);
  motor->SetMotorOmega(Ogre::Radian(2), 1);
  run(0.5f);
  EXPECT_NEAR(motor->GetAngularVelocity().valueRadians(), 2, 0.04);
  EXPECT_NEAR(spin->GetOmega().y, 2, 0.04);

  // Mode 2 reaches its angle.
  SBody* turnTo = box("turnTo", {5, 0, 0}, 1, false, {1, 0.2f, 0.2f});
  auto* angle = add(new SHingeContraint(scene(), turnTo, nullptr, {5, 0, 0}, {0, 1, 0}, false));
  angle->UseMotor(true);
  angle->SetMotorAngle(Ogre::Radian(0.8f), 0, 0);
  run(2);
  EXPECT_NEAR(angle->GetAngle().valueRadians(), 0.8f, 0.01f);

  // Limits of +-0.5 hold a box hanging off the pin under gravity.
  SBody* arm = box("arm", {11, 0, 0}, 1, true, {2, 0.2f, 0.2f});
  auto* limited = add(new SHingeContraint(scene(), arm, nullptr, {10, 0, 0}, {0, 0, 1}, true));
  limited->SetLimits(Ogre::Radian(-0.5f), Ogre::Radian(0.5f));
  float widest = 0;
  for (int i = 0; i < 240; i++) {
    run(dt());
    // The greatest angle over two seconds is kept, because a limit that was overshot and then
    // recovered would not show in the final angle.
    widest = std::max(widest, std::fabs(limited->GetAngle().valueRadians()));
  }
  EXPECT_GT(widest, 0.45f) << "gravity took it to the limit";
  EXPECT_LT(widest, 0.52f);
  EXPECT_NEAR(std::fabs(limited->GetAngle().valueRadians()), 0.5f, 0.02f);
}

// A spring k with damper 0 on mass m: T = 2 pi sqrt(m / k); limits stop it.
TEST_F(Qv7PhysicsJointsTest, SliderSpringPeriodAndLimits)
{
  const float m = 2, k = 50;
  SBody* s = box("s", {0, 0, 0}, m);
  auto* spring = add(new SSliderContraint(scene(), s, nullptr, {0, 0, 0}, {1, 0, 0}, false, true));
  spring->SetSpring(k, 0);
  // An angular frequency of sqrt(50 / 2) = 5 makes the amplitude 0.3 / 5 = 0.06 and the period
  // 1.26 s, so four crossings come well within 8 s.
  s->SetVelocity({0.3f, 0, 0});
  const double measured = period([&] { return spring->GetDistance(); }, 8);
  ASSERT_GT(measured, 0) << "three swings";
  const double expected = 2 * M_PI * std::sqrt(m / k);
  EXPECT_NEAR(measured, expected, 0.03 * expected);
  EXPECT_LT(std::fabs(pose(s).y) + std::fabs(pose(s).z), 1e-3f) << "only along the pin";

  // Thrown up along a vertical pin: stopped at the upper limit, then
  // resting on the lower one.
  SBody* stopped = box("stopped", {0, 5, 0}, 1, true);
  auto* limits = add(new SSliderContraint(scene(), stopped, nullptr, {0, 5, 0}, {0, 1, 0}, true, false));
  limits->SetLimits(-0.3f, 0.3f);
  // Without a limit a speed of 3 would carry the box 9 / 19.62 = 0.46 up, past the limit of 0.3.
  // The two seconds also leave time to fall back onto the lower one.
  stopped->SetVelocity({0, 3, 0});
  float highest = -1;
  for (int i = 0; i < 240; i++) {
    run(dt());
    highest = std::max(highest, limits->GetDistance());
  }
  EXPECT_GT(highest, 0.28f);
  EXPECT_LT(highest, 0.32f);
  EXPECT_NEAR(limits->GetDistance(), -0.3f, 0.02f);
}

// An up vector keeps a standing capsule upright under a push; without it
// the capsule falls over.
TEST_F(Qv7PhysicsJointsTest, UpVectorKeepsACapsuleUpright)
{
  floor();
  auto capsule = [&](const std::string& name, float x) {
    SNode* n = scene()->CreateNode(name);
    // The capsule is 2 tall including its caps, so at 1.01 it starts 0.01 above the floor. It is
    // built without box() and has to switch off its own sleeping.
    n->SetPosition({x, 1.01f, 0});
    SBody* b = n->CreateCapsuleBody(0.25f, 2);
    b->SetMass(1);
    b->SetGravityEnable(true);
    b->EnableSimulation(true);
    b->SetAutoSleep(false);
    return b;
  };
  SBody* held = capsule("held", 0);
  SBody* free = capsule("free", 5);
  held->SetUpJoint({0, 1, 0});
  auto tilt = [](SBody* b) {
    return Ogre::Math::ACos((turn(b) * Ogre::Vector3::UNIT_Y).dotProduct(Ogre::Vector3::UNIT_Y)).valueDegrees();
  };
  // Both capsules settle on the floor before the push, so the tilt measured later comes from the
  // impulse and not from the landing.
  run(0.2f);
  // The impulse acts 0.9 above the centre, close to the top, so it tips the capsule as well as
  // pushing it. Both get the same one.
  for (SBody* b : {held, free}) b->AddImpulse({3, 0, 0}, pose(b) + Ogre::Vector3(0, 0.9f, 0));
  float worst = 0;
  for (int i = 0; i < 480; i++) {
    run(dt());
    worst = std::max(worst, tilt(held));
  }
  EXPECT_LT(worst, 1.0f);
  EXPECT_GT(tilt(free), 45.0f) << "fell over";
}

// ---- vehicles -----------------------------------------------------------------------------------

class Qv7VehicleTest : public Qv7PhysicsJointsTest {
 protected:
  // Bullet multiplies a wheel's stiffness by the chassis mass, so kStiffness is per unit of mass.
  // AddTire is given the product instead, 20 * 100 = 2000, and the damping is scaled in the same
  // way.
  static constexpr float kMass = 100, kRadius = 0.3f, kRest = 0.5f, kStiffness = 20;
  struct Car {
    SBody* chassis;
    SVehicleContraint* joint;
    std::vector<SNode*> tires;
  };
  // A chassis of 2 x 0.5 x 4 with four tires under its corners, standing
  // at x; tires as children of the chassis node.
  Car car(const std::string& name, float x, float friction = 10)
  {
    Car c;
    c.chassis = box(name, {x, 1.0f, 0}, kMass, true, {2, 0.5f, 4});
    c.chassis->SetAutoSleep(false);
    c.joint = add(new SVehicleContraint(scene(), c.chassis));
    const Ogre::Vector3 corners[] = {
        {-0.8f, -0.26f, -1.5f}, {0.8f, -0.26f, -1.5f}, {-0.8f, -0.26f, 1.5f}, {0.8f, -0.26f, 1.5f}};
    for (int i = 0; i < 4; i++) {
      SNode* tire = scene()->CreateNode(name + "tire" + std::to_string(i));
      // Attaching comes before placing: the corners are offsets from the chassis node, which
      // itself stands at x and 1 above the floor.
      tire->AttachToParent(c.chassis->GetParentNode());
      tire->SetPosition(corners[i]);
      // The first two corners, at z = -1.5, are the steered front tires. All four are driven.
      c.joint->AddTire(tire, 10, kRadius, 0.2f, friction, kRest, kStiffness * kMass, 2 * std::sqrt(kStiffness) * kMass,
                       i < 2, true);
      c.tires.push_back(tire);
    }
    return c;
  }
  static btRaycastVehicle* bullet(const Car& c)
  {
    return c.joint->GetVehicle()->getRaycastVehicle()->getBulletVehicle();
  }
  static float heading(const SBody* b)
  {
    const Ogre::Vector3 f = turn(b) * Ogre::Vector3::NEGATIVE_UNIT_Z;
    // The heading is 0 when facing -Z and grows with a turn about +Y: turned by a, the forward
    // vector is (-sin a, 0, -cos a), and the two minus signs give back a.
    return std::atan2(-f.x, -f.z);
  }
};

// The car has to come to rest first: both the compression and the acceleration from standstill are
// only comparable with their formulas once the springs no longer move.
TEST_F(Qv7VehicleTest, SuspensionAtRestAndDrivingInClosedForm)
{
  floor();
  Car c = car("car", 0);
  run(3);
  btRaycastVehicle* v = bullet(c);
  ASSERT_EQ(v->getNumWheels(), 4);
  const float g = 9.81f;
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const btWheelInfo& w = v->getWheelInfo(i);
    ASSERT_TRUE(w.m_raycastInfo.m_isInContact);
    const float compression = kRest - w.m_raycastInfo.m_suspensionLength;
    // Each wheel carries a quarter of the weight, and the mass cancels out: 9.81 / (4 * 20) =
    // 0.123 of the 0.5 rest length.
    EXPECT_NEAR(compression, g / (4 * kStiffness), 0.02f * g / (4 * kStiffness));
    EXPECT_FALSE(c.joint->GetTireOnAir(c.tires[i]));
  }
  EXPECT_FALSE(c.joint->GetVehicleOnAir());
  EXPECT_NEAR(c.joint->GetSpeed(), 0, 1e-2f);

  // Torque T on four drive tires for 1 s: v = 4 (T / r) t / m toward -Z.
  const float T = 30;
  const Ogre::Vector3 start = pose(c.chassis);
  // The argument is typed as an angle but its number is a torque: 30 at a radius of 0.3 is a force
  // of 100 a tire. Four of them move a mass of 100 to 4 m/s in one second, and about 2 m along.
  c.joint->SetDrivingTorque(Ogre::Radian(T));
  run(1);
  const float expected = 4 * (T / kRadius) * 1 / kMass;
  EXPECT_NEAR(c.joint->GetSpeed(), expected, 0.03f * expected);
  EXPECT_NEAR(c.chassis->GetVelocity().z, -expected, 0.03f * expected);
  EXPECT_LT(pose(c.chassis).z, start.z - 1);
  for (SNode* tire : c.tires)
    EXPECT_NEAR(c.joint->GetTireAngularVelocity(tire), c.joint->GetSpeed() / kRadius, 0.03f * expected / kRadius);

  // Each tire node sits at its simulated wheel.
  for (int i = 0; i < 4; i++) {
    Ogre::Quaternion q;
    Ogre::Vector3 p;
    // The tire node hangs under the moving chassis node, so its global position is compared with
    // the simulated wheel's and not its local one.
    ASSERT_TRUE(c.joint->GetVehicle()->getRaycastVehicle()->CalculateTireMatrix(i, q, p));
    EXPECT_TRUE(c.tires[i]->GetGlobalPosition().positionEquals(p, 1e-4f)) << text3(c.tires[i]->GetGlobalPosition());
  }
}

// Steering a and -a turns the heading by the same amount either way.
TEST_F(Qv7VehicleTest, SteeringTurnsBothWaysAlike)
{
  floor();
  Car left = car("left", -20), right = car("right", 20);
  run(1);
  const float h0 = heading(left.chassis), h1 = heading(right.chassis);
  left.joint->SetSteerAngle(Ogre::Radian(0.2f));
  right.joint->SetSteerAngle(Ogre::Radian(-0.2f));
  for (Car* c : {&left, &right}) c->joint->SetDrivingTorque(Ogre::Radian(30));
  run(1.5f);
  // Headings are measured from the settled ones. The difference is not wrapped at half a turn, so
  // the run has to end before either car has come that far round.
  const float turnLeft = heading(left.chassis) - h0, turnRight = heading(right.chassis) - h1;
  EXPECT_GT(std::fabs(turnLeft), 0.1f) << "it turned";
  EXPECT_LT(turnLeft * turnRight, 0) << "opposite ways";
  EXPECT_NEAR(std::fabs(turnLeft), std::fabs(turnRight), 0.05f * std::fabs(turnLeft));
}

TEST_F(Qv7VehicleTest, SteerTorqueAndBrakeReachTheirTires)
{
  // No floor and no step here: the values are expected on Bullet's wheels as soon as the setters
  // return.
  Car c = car("car", 0);
  btRaycastVehicle* v = bullet(c);
  c.joint->SetSteerAngle(Ogre::Radian(0.3f));
  c.joint->SetDrivingTorque(Ogre::Radian(6));
  c.joint->SetBrake(2);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v->getWheelInfo(i).m_steering, i < 2 ? 0.3f : 0.0f);
    // A torque of 6 at a radius of 0.3 becomes a force of 20, with the sign turned.
    EXPECT_FLOAT_EQ(v->getWheelInfo(i).m_engineForce, -6 / kRadius) << "forward is Bullet's -Z";
    EXPECT_FLOAT_EQ(v->getWheelInfo(i).m_brake, 2);
  }
  // A node that is no tire: on air and still.
  SNode* other = scene()->CreateNode("other");
  EXPECT_TRUE(c.joint->GetTireOnAir(other));
  EXPECT_EQ(c.joint->GetTireAngularVelocity(other), 0);
  // Sixteen at most.
  for (int i = 4; i < 17; i++) c.joint->AddTire(c.tires[0], 1, 0.3f, 0.1f, 1, 0.5f, 10, 1, false, false);
  EXPECT_EQ(c.joint->GetVehicle()->GetTiresCount(), 16);
  EXPECT_EQ(v->getNumWheels(), 16);
  // Non-positive mass and friction raised.
  Car d = car("d", 10);
  // The fifth tire has index 4. Its mass of 0 is stored as 0.001 and its friction of -1 as 0.01.
  d.joint->AddTire(d.tires[0], 0, 0.3f, 0.1f, -1, 0.5f, 10, 1, false, false);
  const OgreNewt::RaycastVehicle* rv = d.joint->GetVehicle()->getRaycastVehicle();
  EXPECT_FLOAT_EQ(rv->getTire(4)->mass, 0.001f);
  EXPECT_FLOAT_EQ(bullet(d)->getWheelInfo(4).m_frictionSlip, 0.01f);
}

// The debug display's joint pass: each tire's outline in blue under the
// display's node, following the wheel, gone with the vehicle.
TEST_F(Qv7VehicleTest, TheDisplayDrawsEachTireUntilTheVehicleGoes)
{
  floor();
  Car c = car("car", 0);
  OgreNewt::Debugger* debugger = world()->GetPhysicDebugger();
  debugger->init(scene()->GetOgreScenePointer());
  OgreNewt::RaycastVehicle* rv = c.joint->GetVehicle()->getRaycastVehicle();
  // A tire's outline is found by the name the vehicle gives it, which is also what makes the cast
  // to DebugLines valid. Null means that there is no display node or that nothing of that name
  // hangs on it.
  auto drawn = [&](unsigned tire) -> OgreNewt::DebugLines* {
    Ogre::SceneNode* node = debugger->getDebugNode();
    for (unsigned i = 0; node && i < node->numAttachedObjects(); i++)
      if (node->getAttachedObject(i)->getName() == rv->tireDebugName(tire))
        return static_cast<OgreNewt::DebugLines*>(node->getAttachedObject(i));
    return nullptr;
  };
  // The second pass finds the lines already there and the wheels moved on, so it checks that
  // existing outlines are refreshed. No step runs between drawing and recomputing, which allows
  // the exact comparison.
  for (float seconds : {0.1f, 0.4f}) {
    run(seconds);
    debugger->showDebugInformation();
    for (unsigned tire = 0; tire < 4; tire++) {
      OgreNewt::DebugLines* lines = drawn(tire);
      ASSERT_NE(lines, nullptr) << "tire " << tire;
      std::vector<std::pair<Ogre::Vector3, Ogre::Vector3>> outline;
      rv->appendTireOutline(tire, outline);
      std::vector<Ogre::Vector3> points;
      for (const auto& segment : outline) points.insert(points.end(), {segment.first, segment.second});
      EXPECT_EQ(lines->getPoints(), points) << "tire " << tire << " after " << seconds << " s";
      EXPECT_EQ(lines->getLineColour(), OgreNewt::RaycastVehicle::kTireDebugColour);
    }
  }
  // The display off and on: a new node takes the same outlines back.
  debugger->deInit();
  debugger->init(scene()->GetOgreScenePointer());
  debugger->showDebugInformation();
  EXPECT_NE(drawn(0), nullptr);
  // The raycast vehicle belongs to the joint removed here, so drawn(), which asks it for names,
  // must not be called any more. The attached objects are counted instead.
  world()->RemovePhysicContraint(c.joint);
  debugger->showDebugInformation();
  EXPECT_EQ(debugger->getDebugNode()->numAttachedObjects(), 0u) << "no tire left after the vehicle";
  debugger->deInit();
}

TEST_F(Qv7VehicleTest, TireNodesFollowTheirWheels)
{
  floor();
  // A tire under a parent scaled 2 sits at half the parent-local offset.
  Car c = car("car", 0);
  SNode* scaled = scene()->CreateNode("scaled");
  scaled->SetScale({2, 2, 2});
  SNode* tire = scene()->CreateNode("scaledTire");
  tire->AttachToParent(scaled);
  tire->SetGlobalPosition({0, 0.74f, 0}, false, false, false);
  c.joint->AddTire(tire, 10, kRadius, 0.2f, 10, kRest, kStiffness * kMass, 100, false, false);
  // A tire node outside the scene graph is placed in world coordinates.
  Ogre::SceneNode* loose = scene()->GetOgreScenePointer()->createSceneNode("loose");
  loose->setPosition(0, 0.74f, 1);
  // The engine's AddTire takes one of its own nodes, so the plain Ogre node goes straight to the
  // binding vehicle. It becomes index 5, after the four of the car and the scaled one.
  c.joint->GetVehicle()->AddSingleSuspensionTire(loose, 10, kRadius, 0.2f, 10, kRest, kStiffness * kMass, 100, false,
                                                 false);
  run(0.5f);
  OgreNewt::RaycastVehicle* rv = c.joint->GetVehicle()->getRaycastVehicle();
  Ogre::Quaternion q;
  Ogre::Vector3 p;
  ASSERT_TRUE(rv->CalculateTireMatrix(4, q, p));
  EXPECT_TRUE(tire->GetGlobalPosition().positionEquals(p, 1e-4f))
      << text3(tire->GetGlobalPosition()) << " " << text3(p);
  // The parent sits unturned at the origin with scale 2, so a wheel at p needs a local position of
  // p / 2.
  EXPECT_TRUE(tire->GetPosition().positionEquals(p / 2, 1e-4f)) << "half the offset";
  ASSERT_TRUE(rv->CalculateTireMatrix(5, q, p));
  EXPECT_TRUE(loose->getPosition().positionEquals(p, 1e-4f));
  EXPECT_TRUE(sameTurn(loose->getOrientation(), q, 1e-4f));

  // The outline: a circle of the radius about the axle, and the axle.
  std::vector<std::pair<Ogre::Vector3, Ogre::Vector3>> lines;
  rv->appendTireOutline(0, lines, 12);
  rv->appendTireOutline(99, lines, 12);
  // Twelve segments of the circle and one for the axle. Tire 99 does not exist and adds nothing.
  ASSERT_EQ(lines.size(), 13u);
  ASSERT_TRUE(rv->CalculateTireMatrix(0, q, p));
  const Ogre::Vector3 axle = q * Ogre::Vector3::UNIT_X;
  for (int i = 0; i < 12; i++) {
    EXPECT_NEAR(lines[i].first.distance(p), kRadius, 1e-4f);
    EXPECT_NEAR((lines[i].first - p).dotProduct(axle), 0, 1e-4f);
    // The remainder joins the ends: segment 11 has to finish where segment 0 starts.
    EXPECT_TRUE(lines[i].second.positionEquals(lines[(i + 1) % 12].first, 1e-4f)) << "closed";
  }
  EXPECT_NEAR(lines[12].first.distance(lines[12].second), 0.2f, 1e-4f) << "the axle, the tire's width";
  const std::string name = rv->tireDebugName(0);
  EXPECT_EQ(name.rfind("__OgreNewt__Debugger__Lines__0x", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 2), "__");
  EXPECT_NE(name, rv->tireDebugName(1));
  EXPECT_EQ(OgreNewt::RaycastVehicle::kTireDebugColour, Ogre::ColourValue(0, 0, 1, 1));

  // After the vehicle goes the chassis no longer moves the tire nodes.
  const Ogre::Vector3 before = c.tires[0]->GetPosition();
  world()->RemovePhysicContraint(c.joint);
  c.chassis->SetPositionOrientation({3, 2, 0}, Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Y));
  run(0.2f);
  EXPECT_EQ(c.tires[0]->GetPosition(), before);
  // The scene manager's node was made by this test and is destroyed by it, after the vehicle that
  // was placing it has gone.
  scene()->GetOgreScenePointer()->destroySceneNode(loose);
}

// ---- engine joints ------------------------------------------------------------------------------

TEST_F(Qv7PhysicsJointsTest, BallJointSwitchesAndStoredLimits)
{
  SBody* child = box("child", {0, 0, 0});
  SBody* parent = box("parent", {0, 2, 0});
  auto* ball = add(new SBallAndSocketContraint(scene(), child, parent, {0, 1, 0}, false));
  ball->SetLimits(Ogre::Radian(0.5f), Ogre::Radian(-0.2f), Ogre::Radian(0.2f));
  EXPECT_NE(dynamic_cast<OgreNewt::BallAndSocket*>(ball->GetOgreNewtJoint()), nullptr) << "stored, not applied";
  // Switching the limits on replaces the binding joint by one of another class, which takes over
  // the stored angles. A pointer fetched before the switch must not be kept.
  ball->UseLimits(true);
  auto* limits = dynamic_cast<OgreNewt::BallAndSocketLimits*>(ball->GetOgreNewtJoint());
  ASSERT_NE(limits, nullptr);
  EXPECT_EQ(limits->getConeAngle(), Ogre::Radian(0.5f));
  EXPECT_EQ(limits->getMinTwist(), Ogre::Radian(-0.2f));
  EXPECT_EQ(limits->getMaxTwist(), Ogre::Radian(0.2f));
  ball->UseLimits(true);
  EXPECT_EQ(ball->GetOgreNewtJoint(), limits) << "no rebuild for an unchanged switch";

  // Controlled state takes precedence over the limits that are still switched on. Switching it off
  // brings the limited joint back, so that switch is remembered meanwhile.
  ball->SetControlledState(true);
  ASSERT_NE(dynamic_cast<OgreNewt::ControlledBallAndSocket*>(ball->GetOgreNewtJoint()), nullptr);
  ball->SetPitchAngle(1);
  ball->SetYawAngle(0.5f);
  ball->SetRollAngle(-0.25f);
  ball->SetAngularVelocity(2);
  EXPECT_EQ(ball->GetPitchAngle(), 1);
  EXPECT_EQ(ball->GetYawAngle(), 0.5f);
  EXPECT_EQ(ball->GetRollAngle(), -0.25f);
  EXPECT_EQ(ball->GetAngularVelocity(), 2);
  ball->SetControlledState(false);
  // Without the controlled joint the setter has nothing to act on, and the getter answers 0
  // instead of the angle set earlier.
  ball->SetPitchAngle(1);
  EXPECT_EQ(ball->GetPitchAngle(), 0);
  EXPECT_NE(dynamic_cast<OgreNewt::BallAndSocketLimits*>(ball->GetOgreNewtJoint()), nullptr);

  // Stiffness clamped; collision off at first.
  struct Stiff {
    float given, kept;
  } stiff[] = {{1.5f, 1}, {-3, 0}, {0.25f, 0.25f}};
  for (const Stiff& s : stiff) {
    ball->SetStiffness(s.given);
    EXPECT_EQ(ball->GetStiffness(), s.kept) << s.given;
  }
  EXPECT_FALSE(ball->GetCollisionState());
  ball->SetCollisionState(true);
  EXPECT_TRUE(ball->GetCollisionState());

  // Getters never NaN; unbuilt answers neutral.
  for (float v : {ball->GetAngle().x, ball->GetOmega().y, ball->GetForce().z}) EXPECT_FALSE(std::isnan(v));
  // Taking the son body away unbuilds the joint but keeps the engine object. The stiffness of 0.25
  // and the collision state set above then read as 0 and false.
  ball->SetSonBody(nullptr);
  EXPECT_EQ(ball->GetOgreNewtJoint(), nullptr);
  EXPECT_EQ(ball->GetStiffness(), 0);
  EXPECT_FALSE(ball->GetCollisionState());
  EXPECT_EQ(ball->GetAngle(), Ogre::Vector3::ZERO);
}

TEST_F(Qv7PhysicsJointsTest, HingeAndSliderRebuildsAndClamps)
{
  SBody* child = box("child", {0, 0, 0});
  SBody* parent = box("parent", {0, 3, 0});
  SBody* other = box("other", {4, 3, 0});
  auto* hinge = add(new SHingeContraint(scene(), child, parent, {0, 1, 0}, {0, 0, 1}, true));
  // Limits in the wrong order are not swapped: the lower one is brought down to the upper, so 1
  // and -1 become -1 and -1. The slider does the same with 2 and 1.
  hinge->SetLimits(Ogre::Radian(1), Ogre::Radian(-1));
  EXPECT_EQ(hinge->GetHinge()->getMinAngle(), -1);
  EXPECT_EQ(hinge->GetHinge()->getMaxAngle(), -1);
  hinge->SetParentBody(other);
  EXPECT_EQ(hinge->GetHinge()->getMinAngle(), 0) << "limits went with the old binding hinge";
  EXPECT_EQ(hinge->GetHinge()->getMaxAngle(), 0);
  EXPECT_TRUE(hinge->GetHinge()->getLimitsOn()) << "the switch stays";
  EXPECT_EQ(hinge->GetHinge()->getBody1(), nb(other));
  EXPECT_TRUE(hinge->GetPin().positionEquals(Ogre::Vector3::UNIT_Z, 1e-6f));

  SBody* sliding = box("sliding", {8, 0, 0});
  auto* slider = add(new SSliderContraint(scene(), sliding, parent, {8, 0, 0}, {1, 0, 0}, true, false));
  slider->SetLimits(2, 1);
  EXPECT_EQ(slider->GetSlider()->getMinDistance(), 1);
  EXPECT_EQ(slider->GetSlider()->getMaxDistance(), 1);

  // A deleted parent leaves the hinge on the world at the child's pose.
  hinge->UseLimits(false);
  child->SetPositionOrientation({0.5f, 0.2f, 0}, Ogre::Quaternion(Ogre::Degree(10), Ogre::Vector3::UNIT_Z));
  const Ogre::Vector3 at = pose(child);
  other->GetParentNode()->DeleteBody();
  EXPECT_EQ(hinge->GetParentBody(), nullptr);
  ASSERT_NE(hinge->GetHinge(), nullptr);
  EXPECT_EQ(hinge->GetHinge()->getBody1(), nullptr);
  EXPECT_EQ(hinge->GetHinge()->getBody0(), nb(child));
  EXPECT_NEAR(hinge->GetAngle().valueRadians(), 0, 1e-5f) << "anchored where the child is";
  // The pivot is still the point (0, 1, 0) given at construction. The child's centre is sqrt(0.25
  // + 0.64) = 0.94 away from it and has to keep that distance while swinging.
  const float arm = at.distance({0, 1, 0});
  child->SetGravityEnable(true);
  run(0.5f);
  EXPECT_GT(pose(child).distance(at), 0.05f) << "it swings";
  EXPECT_NEAR(pose(child).distance({0, 1, 0}), arm, 0.01f) << "about the pivot held by the world";
  // A deleted child leaves the joint registered and unbuilt.
  child->GetParentNode()->DeleteBody();
  sliding->GetParentNode()->DeleteBody();
  EXPECT_EQ(hinge->GetOgreNewtJoint(), nullptr);
  EXPECT_EQ(slider->GetOgreNewtJoint(), nullptr);
  // Losing the child does not unregister a joint: both stay in the world's list and answer 0 for
  // their angle and distance.
  EXPECT_EQ(world()->GetPhysicContraintList().size(), 2u);
  EXPECT_EQ(hinge->GetAngle().valueRadians(), 0);
  EXPECT_EQ(slider->GetDistance(), 0);
}

// A body rebuilt for fluid mode takes its joints along: they are made
// again on the new binding body, a vehicle without tires.
TEST_F(Qv7PhysicsJointsTest, FluidSwitchRebuildsTheJointsOnTheNewBody)
{
  SBody* child = box("child", {0, 0, 0});
  SBody* chassis = box("chassis", {5, 0, 0});
  auto* hinge = add(new SHingeContraint(scene(), child, nullptr, {0, 0, 0}, {0, 1, 0}, false));
  auto* vehicle = add(new SVehicleContraint(scene(), chassis));
  SNode* tire = scene()->CreateNode("tire");
  vehicle->AddTire(tire, 1, 0.3f, 0.1f, 1, 0.5f, 10, 1, true, true);
  ASSERT_EQ(vehicle->GetVehicle()->GetTiresCount(), 1);
  child->SetFluidState(true);
  chassis->SetFluidState(true);
  ASSERT_NE(hinge->GetHinge(), nullptr);
  // The binding body is fetched again here because the switch replaced it; a pointer taken before
  // would no longer be the child's.
  EXPECT_EQ(hinge->GetHinge()->getBody0(), nb(child));
  EXPECT_EQ(vehicle->GetVehicle()->getVehicleBody(), nb(chassis));
  // The tires are not carried over, so a caller has to add them again after the switch.
  EXPECT_EQ(vehicle->GetVehicle()->GetTiresCount(), 0);
  run(0.1f);

  // Without its chassis a vehicle is on air, still.
  chassis->GetParentNode()->DeleteBody();
  EXPECT_TRUE(vehicle->GetVehicleOnAir());
  EXPECT_TRUE(vehicle->GetTireOnAir(tire));
  EXPECT_EQ(vehicle->GetSpeed(), 0);
  EXPECT_EQ(vehicle->GetTireAngularVelocity(tire), 0);
}

// With its collision state on, a hinged box swinging down hits the static
// body it hangs from; off, it swings through.
TEST_F(Qv7PhysicsJointsTest, CollisionStateLetsJoinedBodiesMeet)
{
  for (bool collide : {true, false}) {
    SCOPED_TRACE(collide);
    // The two passes stand 10 apart, since the bodies and the joint of the first stay in the world
    // during the second.
    const float x = collide ? 0 : 10;
    SBody* stand = box(collide ? "stand1" : "stand0", {x, 1.5f, 0}, 0);
    SBody* arm = box(collide ? "arm1" : "arm0", {x + 1.5f, 3, 0}, 1, true, {0.5f, 0.5f, 0.5f});
    auto* hinge = add(new SHingeContraint(scene(), arm, stand, {x, 3, 0}, {0, 0, 1}, false));
    EXPECT_FALSE(hinge->GetCollisionState());
    hinge->SetCollisionState(collide);
    EXPECT_EQ(hinge->GetCollisionState(), collide);
    float lowest = 100;
    for (int i = 0; i < 180; i++) {
      run(dt());
      // Despite the name this is the smallest x relative to the stand, not a height. The arm
      // starts at 1.5 and its path passes through the stand, which reaches from -0.5 to 0.5.
      // Blocked, its centre stays near 0.75; let through, it comes out on the negative side.
      lowest = std::min(lowest, pose(arm).x - x);
    }
    if (collide)
      EXPECT_GT(lowest, 0.5f);
    else
      EXPECT_LT(lowest, -0.5f);
  }
}

// A limited ball holds its child's turn relative to the world: about the
// frame's X (a push along z) to the twist range, about another axis (a push
// along x) to the cone; a free one lets it swing wide.
TEST_F(Qv7PhysicsJointsTest, BallLimitsHoldTheTurn)
{
  struct Case {
    bool limited;
    Ogre::Vector3 push;
    float widest;  // at most when limited, at least when free
  } cases[] = {{true, {0, 0, 1.5f}, 0.2f}, {true, {1.5f, 0, 0}, 0.3f}, {false, {0, 0, 1.5f}, 0.4f}, {false, {1.5f, 0, 0}, 0.4f}};
  float x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limited) + " " + text3(c.push));
    x += 10;
    SBody* bob = box("bob" + std::to_string(static_cast<int>(x)), {x, -1, 0}, 1, true, {0.2f, 0.2f, 0.2f});
    auto* ball = add(new SBallAndSocketContraint(scene(), bob, nullptr, {x, 0, 0}, c.limited));
    // The limits are given to the free joints too, where they are only stored because the switch
    // is off.
    ball->SetLimits(Ogre::Radian(0.3f), Ogre::Radian(-0.2f), Ogre::Radian(0.2f));
    // With an arm of 1, a speed of 1.5 lifts a free bob to acos(1 - 2.25 / 19.62) = 0.48 rad. That
    // is beyond both limits and above the 0.4 asked of the free cases.
    bob->SetVelocity(c.push);
    float widest = 0;
    for (int i = 0; i < 120; i++) {
      run(dt());
      const Ogre::Vector3 arm = pose(bob) - Ogre::Vector3(x, 0, 0);
      // The angle is measured from straight down. Dividing by the arm's length keeps a slight
      // stretch of the joint out of the result.
      widest = std::max(widest, Ogre::Math::ACos(-arm.y / arm.length()).valueRadians());
    }
    if (c.limited)
      EXPECT_LT(widest, c.widest + 0.08f) << "Bullet's limits give a little";
    else
      EXPECT_GT(widest, c.widest);
  }
}
