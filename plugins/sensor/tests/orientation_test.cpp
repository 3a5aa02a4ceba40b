// The orientation tracker's maths: the rotation-group maps and their
// branches, the matrix helpers, the low-pass and bias filters, the Kalman
// filter's edge cases and the tracker's quaternion. This binary counts
// every heap allocation, so a sample fed without one is seen to be so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "plugins/sensor/orientation_tracker.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t n)
{
  allocations++;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double kPi = 3.141592653589793;

Vector3d unit(double x, double y, double z)
{
  Vector3d v(x, y, z);
  v.normalize();
  return v;
}

Vector3d times(const Matrix3x3d& r, const Vector3d& v)
{
  Vector3d out;
  Matrix3x3d::mult(r, v, out);
  return out;
}

void expectNear(const Vector3d& a, const Vector3d& b, double tolerance, const char* what = "")
{
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

void expectRotation(const Matrix3x3d& r, double tolerance)
{
  Matrix3x3d t, p;
  r.transpose(t);
  Matrix3x3d::mult(r, t, p);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(p.get(i, j), i == j ? 1.0 : 0.0, tolerance);
  EXPECT_NEAR(r.determinant(), 1.0, tolerance);
}

// ---- SO(3) maps ----------------------------------------------------------------------

TEST(SO3, ExpAndLogAreInversesInEveryBranch)
{
  struct Case {
    const char* branch;
    Vector3d axis;
    double angle;
  } cases[] = {
      {"exp: t2 below 1e-8, log: trace above 2.414", unit(1, 2, 3), 5e-5},
      {"exp: t2 below 1e-6", unit(-3, 1, 0.5), 5e-4},
      {"exp: closed form, log: trace above 2.414", unit(0, 0, 1), 0.5},
      {"log: trace between", unit(1, -1, 2), 1.5},
      {"log: trace between, near its end", unit(2, 1, -1), 2.3},
      {"log: half turn, x leads", unit(1, 0.2, 0.1), 2.9},
      {"log: half turn, y leads", unit(0.1, -1, 0.3), 3.0},
      {"log: half turn, z leads", unit(0.2, 0.3, -1), 3.1},
      {"log: half turn, equal weights", unit(1, 1, 1), 3.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    Vector3d w = c.axis;
    w.scale(c.angle);
    Matrix3x3d r;
    SO3Util::sO3FromMu(w, r);
    expectRotation(r, 1e-12);
    // The axis stays put and a perpendicular vector turns by the angle.
    expectNear(times(r, c.axis), c.axis, 1e-12, "axis");
    Vector3d p, q;
    Vector3d::ortho(c.axis, p);
    const Vector3d rp = times(r, p);
    EXPECT_NEAR(Vector3d::dot(rp, p), std::cos(c.angle), 1e-12);
    Vector3d::cross(p, rp, q);
    EXPECT_NEAR(Vector3d::dot(q, c.axis), std::sin(c.angle), 1e-12);
    Vector3d back;
    SO3Util::muFromSO3(r, back);
    expectNear(back, w, 1e-9, "log of exp");
  }
  // The identity's log is zero.
  Matrix3x3d i;
  i.setIdentity();
  Vector3d zero(1, 1, 1);
  SO3Util::muFromSO3(i, zero);
  expectNear(zero, Vector3d(0, 0, 0), 0);
}

TEST(SO3, TwoVectorsRotationTakesOneToTheOther)
{
  struct Case {
    Vector3d a, b;
  } cases[] = {
      {{0, 0, 9.81}, {1, 2, 9}},
      {{1, 0, 0}, {0, 1, 0}},
      {{3, -1, 2}, {-2, 5, 0.5}},
      {{0, 0, 1}, {0.001, 0, -1}},
  };
  for (const Case& c : cases) {
    Matrix3x3d r;
    SO3Util::sO3FromTwoVec(c.a, c.b, r);
    expectRotation(r, 1e-12);
    Vector3d an = c.a, bn = c.b;
    an.normalize();
    bn.normalize();
    expectNear(times(r, an), bn, 1e-12);
  }
  // Equal directions: exactly the identity.
  Matrix3x3d r;
  SO3Util::sO3FromTwoVec(Vector3d(1, 2, 3), Vector3d(2, 4, 6), r);
  Matrix3x3d i;
  i.setIdentity();
  for (int k = 0; k < 9; k++) EXPECT_EQ(r.m[k], i.m[k]);
  // Opposite directions: a half turn about the vector ortho gives.
  for (const Vector3d& a : {Vector3d(0, 0, 9.8100004196167), Vector3d(1, -2, 0.5), Vector3d(-4, 0, 0)}) {
    Vector3d b = a;
    b.scale(-3);
    SO3Util::sO3FromTwoVec(a, b, r);
    Vector3d axis, other;
    Vector3d::ortho(a, axis);
    EXPECT_NEAR(Vector3d::dot(axis, a), 0, 1e-12);
    EXPECT_NEAR(axis.length(), 1, 1e-15);
    Matrix3x3d half;
    SO3Util::rotationPiAboutAxis(axis, half);
    for (int k = 0; k < 9; k++) EXPECT_EQ(r.m[k], half.m[k]);
    expectRotation(r, 1e-12);
    expectNear(times(r, axis), axis, 1e-12, "axis kept");
    Vector3d an = a, bn = b;
    an.normalize();
    bn.normalize();
    expectNear(times(r, an), bn, 1e-12, "a to b");
  }
}

TEST(SO3, OrthoCrossesWithTheAxisTwoPlacesOnFromTheLargest)
{
  struct Case {
    Vector3d v, want;
  } cases[] = {
      {{3, 1, 1}, unit(1, -3, 0)},   // x leads: crossed with e_z
      {{1, 3, 1}, unit(0, 1, -3)},   // y leads: crossed with e_x
      {{1, 1, 3}, unit(-3, 0, 1)},   // z leads: crossed with e_y
      {{2, 2, 1}, unit(0, 1, -2)},   // a tie goes to the later component (y)
  };
  for (const Case& c : cases) {
    Vector3d o;
    Vector3d::ortho(c.v, o);
    expectNear(o, c.want, 1e-15);
  }
}

// ---- matrices and quaternions ------------------------------------------------------------

TEST(Matrices, InvertRefusesASingularMatrixAndLeavesTheOutputAlone)
{
  Matrix3x3d singular, out;
  singular.set(1, 2, 3, 2, 4, 6, 0, 1, 5);
  for (double& v : out.m) v = 7;
  EXPECT_EQ(singular.determinant(), 0.0);
  EXPECT_FALSE(singular.invert(out));
  for (double v : out.m) EXPECT_EQ(v, 7);

  Matrix3x3d a, inv, p;
  a.set(2, -1, 0, 1, 3, 2, 0, 1, 4);
  ASSERT_TRUE(a.invert(inv));
  Matrix3x3d::mult(a, inv, p);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(p.get(i, j), i == j ? 1 : 0, 1e-15);
  // In place.
  ASSERT_TRUE(a.invert(a));
  for (int k = 0; k < 9; k++) EXPECT_EQ(a.m[k], inv.m[k]);

  Matrix3x3d d;
  d.set(9, 9, 9, 9, 9, 9, 9, 9, 9);
  d.setDiagonal(2);
  EXPECT_EQ(d.get(0, 1), 9);
  EXPECT_EQ(d.get(2, 2), 2);
}

TEST(Matrices, QuaternionFromRotationMatrixInItsFourBranches)
{
  struct Case {
    const char* branch;
    Vector3d axis;
    double angle;
  } cases[] = {
      {"trace at least 0", unit(1, 2, -1), 0.7},
      {"m00 leads", unit(1, 0.3, -0.2), 2.8},
      {"m11 leads", unit(0.2, -1, 0.3), 2.9},
      {"m22 leads", unit(-0.1, 0.2, 1), 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    Vector3d w = c.axis;
    w.scale(c.angle);
    Matrix3x3d r;
    SO3Util::sO3FromMu(w, r);
    Matrix4 m = Matrix4::IDENTITY;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m.set(i, j, r.get(i, j));
    const Quaternion q = Quaternion::FromRotationMatrix(m.m);
    const double s = std::sin(c.angle / 2);
    // q and -q are one rotation: compare with the sign of w.
    const double sign = q.w >= 0 ? 1 : -1;
    EXPECT_NEAR(sign * q.x, c.axis.x * s, 2e-7);
    EXPECT_NEAR(sign * q.y, c.axis.y * s, 2e-7);
    EXPECT_NEAR(sign * q.z, c.axis.z * s, 2e-7);
    EXPECT_NEAR(sign * q.w, std::cos(c.angle / 2), 2e-7);
  }
  // The identity, and Matrix4's product.
  const Quaternion i = Quaternion::FromRotationMatrix(Matrix4::IDENTITY.m);
  EXPECT_EQ(i.x, 0);
  EXPECT_EQ(i.w, 1);
  Matrix4 t = Matrix4::IDENTITY;
  t.set(0, 3, 5);
  const Matrix4 tt = t.concatenate(t);
  EXPECT_EQ(tt.get(0, 3), 10);
  EXPECT_EQ(tt.get(1, 1), 1);
}

// ---- filters ------------------------------------------------------------------------------

TEST(Filters, LowPassTakesItsFirstSampleAndThenWeighsByTheStep)
{
  LowPassFilter f(1.0);  // time constant 1 / (2 pi)
  const double tc = 0.15915494309189535;
  f.addSample(Vector3d(1, 2, 3), 1000000000);
  EXPECT_EQ(f.getNumSamples(), 1);
  expectNear(f.getFilteredData(), Vector3d(1, 2, 3), 0);
  f.addSample(Vector3d(3, 2, 1), 1100000000);  // 0.1 s later
  const double a = 0.1 / (0.1 + tc);
  expectNear(f.getFilteredData(), Vector3d(1 + 2 * a, 2, 3 - 2 * a), 1e-15);
  // A weight shortens the step; a weight of 0 changes nothing but the count.
  const Vector3d before = f.getFilteredData();
  f.addWeightedSample(Vector3d(100, 100, 100), 2100000000, 0);
  expectNear(f.getFilteredData(), before, 0);
  EXPECT_EQ(f.getNumSamples(), 3);
  f.addWeightedSample(Vector3d(before.x + 1, before.y, before.z), 3100000000, 0.25);
  const double b = 0.25 / (0.25 + tc);
  EXPECT_NEAR(f.getFilteredData().x, before.x + b, 1e-15);
  for (int i = 0; i < 2000; i++) f.addSample(Vector3d(), 4000000000LL + i);
  EXPECT_EQ(f.getNumSamples(), 1000);
}

// Feeds n gyroscope samples of g to a still estimator, 10 ms apart.
Vector3d biasAfter(const Vector3d& g, int n)
{
  GyroscopeBiasEstimator e;
  int64_t t = 1000000000;
  for (int i = 0; i < 3; i++) e.processAccelerometer(Vector3d(0, 0, 9.81), t += 10000000);
  for (int i = 0; i < n; i++) e.processGyroscope(g, t += 10000000);
  Vector3d bias;
  e.getGyroBias(bias);
  return bias;
}

TEST(Filters, GyroBiasGrowsInFromThirtySamplesAndIsWholeFromOneHundredAndThirty)
{
  // The bias filter takes its first sample at the third still gyroscope
  // sample, so n gyroscope samples give it n - 2.
  const Vector3d g(0.01, -0.005, 0.002);
  struct Case {
    int biasSamples;
    double scale;
  } cases[] = {{1, 0}, {29, 0}, {30, 0}, {31, 0.01}, {80, 0.5}, {129, 0.99}, {130, 1}, {400, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.biasSamples);
    Vector3d want = g;
    want.scale(c.scale);
    expectNear(biasAfter(g, c.biasSamples + 2), want, 1e-15);
  }
}

TEST(Filters, GyroBiasWeightsAndLimits)
{
  // Identical samples: the bias filter's first sample sets it whatever its
  // weight, and weight-0 samples (|g| of 0.04 or more) still count.
  for (double len : {0.0, 0.02, 0.039, 0.04, 0.1, 0.249}) {
    SCOPED_TRACE(len);
    const Vector3d g(len, 0, 0);
    expectNear(biasAfter(g, 132), g, 1e-15);
  }
  // From 0.25 on nothing reaches the bias filter.
  expectNear(biasAfter(Vector3d(0.25, 0, 0), 200), Vector3d(), 0);
  expectNear(biasAfter(Vector3d(0, 0.3, 0), 200), Vector3d(), 0);

  // A moving device counts nothing: without still accelerometer samples, or
  // with a gyroscope that keeps changing.
  GyroscopeBiasEstimator moving;
  int64_t t = 1000000000;
  for (int i = 0; i < 200; i++) {
    moving.processAccelerometer(Vector3d(0, 0, i % 2 ? 9.81 : 14), t += 10000000);
    moving.processGyroscope(Vector3d(0.01, 0, 0), t += 10000000);
  }
  Vector3d bias;
  moving.getGyroBias(bias);
  expectNear(bias, Vector3d(), 0);

  // With a changing gyroscope the weight follows |g|: a sample of 0.02 has
  // (1 - 25 * 0.02)^2 = 0.25, which shortens its step to a quarter. Two
  // estimators see the same rates; their bias filters see different steps.
  auto run = [](double second) {
    GyroscopeBiasEstimator e;
    int64_t at = 1000000000;
    for (int i = 0; i < 3; i++) e.processAccelerometer(Vector3d(0, 0, 9.81), at += 10000000);
    for (int i = 0; i < 200; i++) e.processGyroscope(Vector3d(i < 100 ? 0 : second, 0, 0), at += 100000000);
    Vector3d b;
    e.getGyroBias(b);
    return b.x;
  };
  // Rates of 0 then 0.001 (weight 0.95) move the bias most of the way;
  // rates of 0.039 (weight 0.0006) hardly move it at all.
  EXPECT_GT(run(0.001), 0.0009);
  EXPECT_LT(run(0.039), 0.039 * 0.05);
}

// ---- the Kalman filter ----------------------------------------------------------------------

TEST(Filter, TheFirstGyroscopeSampleIsOnlyRecorded)
{
  OrientationEKF f;
  f.processGyro(Vector3d(1, 2, 3), 5000000000);
  Matrix3x3d i;
  i.setIdentity();
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(f.state().m[k], i.m[k]);
    EXPECT_EQ(f.covariance().m[k], 25 * i.m[k]);
  }
  EXPECT_FALSE(f.isReady());
}

TEST(Filter, AGyroscopeGapUsesTheFilteredStepOnlyOnceItIsValid)
{
  const Vector3d g(0, 0, 1);
  // Before ten steps: 0.01 s, and Q added with 1e-4.
  {
    OrientationEKF f;
    f.processGyro(g, 1000000000);
    f.processGyro(g, 2000000000);  // a second later
    Vector3d mu;
    SO3Util::muFromSO3(f.state(), mu);
    expectNear(mu, Vector3d(0, 0, -0.01), 1e-15);
    EXPECT_NEAR(f.covariance().get(0, 0), 25.0001, 1e-12);
    EXPECT_NEAR(f.covariance().get(2, 2), 25.0001, 1e-12);
    EXPECT_FALSE(f.gyroStepValid());
  }
  // Eleven steps of 20 ms make it valid; a gap then turns by 20 ms.
  {
    OrientationEKF f;
    int64_t t = 1000000000;
    f.processGyro(g, t);
    for (int i = 0; i < 10; i++) f.processGyro(g, t += 20000000);
    EXPECT_FALSE(f.gyroStepValid());
    f.processGyro(g, t += 20000000);
    EXPECT_TRUE(f.gyroStepValid());
    EXPECT_NEAR(f.filteredGyroStep(), 0.02, 1e-9);
    Vector3d before;
    SO3Util::muFromSO3(f.state(), before);
    f.processGyro(g, t += 500000000);
    Vector3d after;
    SO3Util::muFromSO3(f.state(), after);
    EXPECT_NEAR(after.z - before.z, -f.filteredGyroStep(), 1e-12);
    // A step of exactly 40 ms is no gap.
    f.processGyro(g, t += 40000000);
    Vector3d last;
    SO3Util::muFromSO3(f.state(), last);
    EXPECT_NEAR(last.z - after.z, -0.04, 1e-12);
  }
}

TEST(Filter, AConstantRateAboutZIntegrates)
{
  OrientationEKF f;
  const double w = 0.8;
  int64_t t = 1000000000;
  for (int i = 0; i <= 100; i++) f.processGyro(Vector3d(0, 0, w), t + i * 10000000LL);
  Vector3d mu;
  SO3Util::muFromSO3(f.state(), mu);
  expectNear(mu, Vector3d(0, 0, -w * 1.0), 1e-12);  // sensor from world turns against the device
}

TEST(Filter, AccelerometerNoiseFollowsTheChangeOfTheNorm)
{
  OrientationEKF f;
  EXPECT_EQ(f.accelerometerNoise().get(0, 0), 0.5625);
  int64_t t = 1000000000;
  f.processAcc(Vector3d(0, 0, 9.81), t);
  EXPECT_TRUE(f.isReady());
  EXPECT_EQ(f.accelerometerNoise().get(0, 0), 49);  // the whole norm counts as change
  EXPECT_EQ(f.accelerometerNoise().get(0, 1), 0);
  // A constant norm halves the moving average each sample.
  double average = 9.81 / 2;
  for (int i = 0; i < 40; i++) {
    f.processAcc(Vector3d(0, 0, 9.81), t += 10000000);
    average /= 2;
    const double sigma = average < 0.15 ? 0.75 + 41.66666666666667 * average : 7;
    EXPECT_NEAR(f.accelerometerNoise().get(1, 1), sigma * sigma, 1e-9) << i;
  }
  EXPECT_NEAR(f.accelerometerNoise().get(2, 2), 0.5625, 1e-9);
  // A shaking norm: 49 again.
  for (int i = 0; i < 4; i++) f.processAcc(Vector3d(0, 0, i % 2 ? 9.81 : 10.5), t += 10000000);
  EXPECT_EQ(f.accelerometerNoise().get(0, 0), 49);
}

TEST(Filter, TheFirstAccelerometerSampleAlignsAndLaterOnesCorrect)
{
  // Gravity straight up the sensor's z: the identity.
  {
    OrientationEKF f;
    f.processAcc(Vector3d(0, 0, static_cast<float>(9.81)), 1);
    Matrix3x3d i;
    i.setIdentity();
    for (int k = 0; k < 9; k++) EXPECT_EQ(f.state().m[k], i.m[k]);
  }
  // Opposite to down: a half turn about an axis orthogonal to down.
  {
    OrientationEKF f;
    f.processAcc(Vector3d(0, 0, -9.81), 1);
    Vector3d axis;
    Vector3d::ortho(Vector3d(0, 0, 9.8100004196167), axis);
    expectNear(times(f.state(), axis), axis, 1e-12);
    expectNear(times(f.state(), Vector3d(0, 0, 1)), Vector3d(0, 0, -1), 1e-12);
  }
  // A tilted gravity: the state maps down onto it, and further samples of
  // another tilt pull the state towards it.
  {
    OrientationEKF f;
    const Vector3d a(0, 3, 9);
    f.processAcc(a, 1);
    Vector3d d = times(f.state(), Vector3d(0, 0, 1));
    expectNear(d, unit(0, 3, 9), 1e-12);
    const Vector3d b(3, 0, 9);
    for (int i = 0; i < 200; i++) f.processAcc(b, 2 + i);
    // With no process noise the state is the weighted mean of its prior and
    // the measurements: close to b, never exactly on it.
    d = times(f.state(), Vector3d(0, 0, 1));
    const double before = std::acos(Vector3d::dot(unit(0, 3, 9), unit(3, 0, 9)));
    const double after = std::acos(std::min(1.0, Vector3d::dot(d, unit(3, 0, 9))));
    EXPECT_LT(after, before * 1e-3);
    expectRotation(f.state(), 1e-9);
  }
}

// ---- the tracker --------------------------------------------------------------------------

int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved_ = SensorClockNs;
    SensorClockNs = fakeClock;
    fakeNow = 7000000000;
  }
  void TearDown() override { SensorClockNs = saved_; }
  int64_t (*saved_)() = nullptr;
};

TEST_F(TrackerTest, TheHeadViewIsTheIdentityUntilBothKindsWereFed)
{
  const Quaternion id = Quaternion::IDENTITY;
  auto same = [](const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  };
  {
    OrientationTracker t;
    EXPECT_TRUE(same(t.lastHeadView(0), id));
    t.processAcceleration(Vector3d(0, 0, 9.81), fakeNow);
    EXPECT_TRUE(same(t.lastHeadView(0), id));  // no gyroscope sample
  }
  {
    OrientationTracker t;
    t.processGyro(Vector3d(), fakeNow);
    EXPECT_TRUE(same(t.lastHeadView(0), id));  // not aligned to gravity
  }
  {
    OrientationTracker t;
    t.processAcceleration(Vector3d(0, 0, static_cast<float>(9.81)), fakeNow);
    t.processGyro(Vector3d(), fakeNow);
    fakeNow += 5000000;
    const Quaternion q = t.lastHeadView(123);
    EXPECT_EQ(q.x, -0.70710677f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 0.70710677f);
  }
}

TEST_F(TrackerTest, TheHeadViewPredictsWithTheLastRate)
{
  OrientationTracker t;
  t.processAcceleration(Vector3d(0, 0, static_cast<float>(9.81)), fakeNow);
  t.processGyro(Vector3d(0, 0, 1), fakeNow);
  fakeNow += 84000000;  // 84 ms later: 0.1 s of prediction with the fixed 16 ms
  const Quaternion q = t.lastHeadView(0);
  // q_axis (x) q, where q turns 0.1 rad about z.
  Quaternion turn{0, 0, static_cast<float>(std::sin(0.05)), static_cast<float>(std::cos(0.05))};
  const Quaternion want = Quaternion::multiply(OrientationTracker::kAxis, turn);
  EXPECT_NEAR(q.x, want.x, 1e-6);
  EXPECT_NEAR(q.y, want.y, 1e-6);
  EXPECT_NEAR(q.z, want.z, 1e-6);
  EXPECT_NEAR(q.w, want.w, 1e-6);
}

TEST_F(TrackerTest, FeedingSamplesAllocatesNothing)
{
  OrientationTracker t;
  const long before = allocations.load();
  int64_t at = 1000000000;
  for (int i = 0; i < 2000; i++) {
    t.processAcceleration(Vector3d(0.1 * (i % 7), 0.2, 9.81), at += 5000000);
    t.processGyro(Vector3d(0.01, -0.02 * (i % 3), 0.005), at += 5000000);
    if (i % 10 == 0) (void)t.lastHeadView(0);
  }
  EXPECT_EQ(allocations.load(), before);
}

}  // namespace
