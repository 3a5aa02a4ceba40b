// AR maths: the value types and the pose conversions, against closed forms
// in double precision and OpenCV's own rotations and projection.
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <type_traits>

#include "plugins/bitmaptoolkit/ar/pose_utils.h"

namespace {

const double kPi = 3.14159265358979323846;

struct Q {
  double x, y, z, w;
};

// Widens the four floats to double, so the checks below add almost no rounding of their own to the
// result under test.
Q of(const BtQuaternion& q) { return {q.x, q.y, q.z, q.w}; }

// (axis sin(angle/2), cos(angle/2)) for the unit direction of axis.
Q turn(cv::Vec3d axis, double angle) {
  // The axis may have any length except zero, which would turn the direction into NaN.
  cv::Vec3d a = axis / cv::norm(axis);
  double s = std::sin(angle / 2);
  return {a[0] * s, a[1] * s, a[2] * s, std::cos(angle / 2)};
}

// For unit quaternions this is the cosine of half the angle between the two rotations, negative
// when they sit on opposite sides of the sphere.
double dot(const Q& a, const Q& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Hamilton product in (x, y, z, w).
Q mul(const Q& p, const Q& q) {
  // The order matters: mul(p, q) turns a vector by q first and then by p.
  return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
          p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// The rotation angle between two unit quaternions, well conditioned.
double angleBetween(const Q& a, const Q& b) {
  // Conjugating a gives the turn that leads from a to b. Equal inputs give d = (0, 0, 0, 1) and so
  // an angle of 0.
  Q d = mul({-a.x, -a.y, -a.z, a.w}, b);
  // atan2 keeps its digits for tiny angles, where an arc cosine of a value close to 1 loses them.
  // The absolute w makes q and -q count as the same rotation.
  return 2 * std::atan2(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), std::fabs(d.w));
}

cv::Matx33d rodrigues(cv::Vec3d axis, double angle) {
  // OpenCV's rotation vector carries the angle, in radians, as its length, so the axis is brought
  // to unit length before it is scaled.
  cv::Vec3d v = axis / cv::norm(axis) * angle;
  cv::Matx33d R;
  cv::Rodrigues(v, R);
  return R;
}

std::array<double, 16> columnMajor(const cv::Matx33d& R) {
  // Element (r, c) goes to index 4c + r, so R(1, 0) lands at 1 and R(0, 1) at 4. The braces zero
  // the rest, and only the last corner is then set to 1.
  std::array<double, 16> m{};
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) m[4 * c + r] = R(r, c);
  m[15] = 1;
  return m;
}

void expectSameUpToSign(const Q& got, const Q& want, double tol) {
  // q and -q are the same rotation, so want is first moved to the side of got. Use expectNear
  // instead where the sign itself is part of the result.
  double sign = dot(got, want) < 0 ? -1 : 1;
  EXPECT_NEAR(got.x, sign * want.x, tol);
  EXPECT_NEAR(got.y, sign * want.y, tol);
  EXPECT_NEAR(got.z, sign * want.z, tol);
  EXPECT_NEAR(got.w, sign * want.w, tol);
}

// Same size, type and values, element by element (a NaN is never the same).
::testing::AssertionResult same(const cv::Mat& a, const cv::Mat& b) {
  // This has to come before cv::compare, which does not accept two matrices of different shape or
  // type.
  if (a.size() != b.size() || a.type() != b.type()) return ::testing::AssertionFailure() << "shapes differ";
  cv::Mat eq;
  cv::compare(a, b, eq, cv::CMP_EQ);
  // compare writes 255 where elements are equal and 0 elsewhere, so what is left after counting
  // the nonzero ones is the number of mismatches.
  int differ = static_cast<int>(a.total()) - cv::countNonZero(eq);
  if (differ != 0) return ::testing::AssertionFailure() << differ << " elements differ:\n" << a << "\n" << b;
  return ::testing::AssertionSuccess();
}

double length(const Q& q) { return std::sqrt(dot(q, q)); }

// Builds the 4x4 single precision matrix that cvMatToQuatAndPos is given: rotation in the upper
// left block, translation in column 3, bottom row 0, 0, 0, 1 from eye.
cv::Mat pose(const cv::Matx33d& R, cv::Vec3d t) {
  cv::Mat T = cv::Mat::eye(4, 4, CV_32F);
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) T.at<float>(r, c) = static_cast<float>(R(r, c));
    T.at<float>(r, 3) = static_cast<float>(t[r]);
  }
  return T;
}

}  // namespace

TEST(ArValues, PlainFloatsInFieldOrderWithWLast) {
  // These are settled at compile time, so a virtual method or a hand-written copy constructor
  // added to one of the types breaks the build. The sizes and offsets below also rule out padding
  // and reordered fields.
  static_assert(std::is_standard_layout<Vector2>::value && std::is_trivially_copyable<Vector2>::value, "");
  static_assert(std::is_standard_layout<Vector3>::value && std::is_trivially_copyable<Vector3>::value, "");
  static_assert(std::is_standard_layout<BtQuaternion>::value && std::is_trivially_copyable<BtQuaternion>::value, "");
  EXPECT_EQ(sizeof(Vector2), 8u);
  EXPECT_EQ(sizeof(Vector3), 12u);
  EXPECT_EQ(sizeof(BtQuaternion), 16u);
  EXPECT_EQ(offsetof(Vector2, y), 4u);
  EXPECT_EQ(offsetof(Vector3, y), 4u);
  EXPECT_EQ(offsetof(Vector3, z), 8u);
  EXPECT_EQ(offsetof(BtQuaternion, x), 0u);
  EXPECT_EQ(offsetof(BtQuaternion, y), 4u);
  EXPECT_EQ(offsetof(BtQuaternion, z), 8u);
  EXPECT_EQ(offsetof(BtQuaternion, w), 12u);
  const BtQuaternion& id = BtQuaternion::IDENTITY;
  EXPECT_EQ(id.x, 0.0f);
  EXPECT_EQ(id.y, 0.0f);
  EXPECT_EQ(id.z, 0.0f);
  EXPECT_EQ(id.w, 1.0f);
}

TEST(ArValues, VectorArithmeticIsComponentWise) {
  Vector3 a(1, 2, 3), b(0.5f, -1, 4);
  // The inputs are sums of small powers of two, so each result is exact in float and can be
  // compared with EXPECT_EQ.
  Vector3 s = a + b, d = a - b, k = a * 2;
  EXPECT_EQ(s.x, 1.5f);
  EXPECT_EQ(s.y, 1.0f);
  EXPECT_EQ(s.z, 7.0f);
  EXPECT_EQ(d.x, 0.5f);
  EXPECT_EQ(d.y, 3.0f);
  EXPECT_EQ(d.z, -1.0f);
  EXPECT_EQ(k.z, 6.0f);
  Vector2 u(1, 2), v(3, 5);
  EXPECT_EQ((u + v).y, 7.0f);
  EXPECT_EQ((v - u).x, 2.0f);
  EXPECT_EQ((u * 0.5f).y, 1.0f);
}

// Each row is made to land in one branch: trace above 0, or the largest
// diagonal element 0, 1 or 2.
struct RotationCase {
  const char* name;
  cv::Vec3d axis;
  // In radians. The trace of a rotation is 1 + 2 cos(angle), so it is positive up to about 2.094:
  // an angle of 2.0 gives 0.168, and 2.5 gives -0.602.
  double angle;
  int branch;  // -1: trace > 0, else the largest diagonal element
};

// Past that angle the largest diagonal element belongs to the largest axis component, so the axis
// selects the branch. The half turns sit at the far end, where w is 0 and cannot serve as a
// divisor.
const RotationCase kRotations[] = {
    {"small turn", {1, 2, 3}, 0.7, -1},
    {"quarter turn about Z", {0, 0, 1}, kPi / 2, -1},
    {"tilted, just under two thirds of a turn", {-2, 1, 0.5}, 2.0, -1},
    {"half turn about X", {1, 0, 0}, kPi, 0},
    {"near half turn about X", {1, 0, 0}, kPi - 0.05, 0},
    {"tilted, mostly X", {1, 0.3, -0.2}, 2.5, 0},
    {"half turn about Y", {0, 1, 0}, kPi, 1},
    {"near half turn about Y", {0, -1, 0}, kPi - 0.02, 1},
    {"tilted, mostly Y", {0.4, -1, 0.3}, 2.9, 1},
    {"half turn about Z", {0, 0, 1}, kPi, 2},
    {"near half turn about Z", {0, 0, 1}, kPi - 0.1, 2},
    {"tilted, mostly Z", {-0.3, 0.5, 1}, 3.0, 2},
};

TEST(ArFromRotationMatrix, GivesTheHalfAngleQuaternionInEveryBranch) {
  for (const RotationCase& c : kRotations) {
    SCOPED_TRACE(c.name);
    cv::Matx33d R = rodrigues(c.axis, c.angle);
    double trace = R(0, 0) + R(1, 1) + R(2, 2);
    // Ties go to the lower index.
    int largest = R(0, 0) >= R(1, 1) && R(0, 0) >= R(2, 2) ? 0 : (R(1, 1) >= R(2, 2) ? 1 : 2);
    // Guards the table itself: an edited row that drifts into another branch stops the test here
    // instead of silently leaving its own branch untested.
    ASSERT_EQ(trace > 0 ? -1 : largest, c.branch) << "the case misses its branch";
    std::array<double, 16> m = columnMajor(R);
    Q q = of(BtQuaternion::FromRotationMatrix(m.data(), false, false));
    expectSameUpToSign(q, turn(c.axis, c.angle), 1e-6);
    EXPECT_NEAR(length(q), 1, 1e-6);
  }
}

TEST(ArFromRotationMatrix, ReadsColumnMajor) {
  // The transposed block is the inverse turn.
  for (const RotationCase& c : kRotations) {
    SCOPED_TRACE(c.name);
    // Reading the block as row-major would give the turn by +angle here. The exact half turns
    // cannot show the difference, as they are their own inverses; the other rows do.
    std::array<double, 16> m = columnMajor(rodrigues(c.axis, c.angle).t());
    Q q = of(BtQuaternion::FromRotationMatrix(m.data(), false, false));
    expectSameUpToSign(q, turn(c.axis, -c.angle), 1e-6);
  }
}

TEST(ArFromRotationMatrix, FlipYIsRowOneNegatedAndMirrorNegatesXAndW) {
  for (const RotationCase& c : kRotations) {
    SCOPED_TRACE(c.name);
    std::array<double, 16> m = columnMajor(rodrigues(c.axis, c.angle));
    std::array<double, 16> flipped = m;
    // Row 1 of a column-major matrix sits at indices 1, 5 and 9.
    for (int col = 0; col < 3; col++) flipped[4 * col + 1] = -flipped[4 * col + 1];
    for (bool mirror : {false, true}) {
      Q viaFlag = of(BtQuaternion::FromRotationMatrix(m.data(), mirror, true));
      Q viaRow = of(BtQuaternion::FromRotationMatrix(flipped.data(), mirror, false));
      // Equality is exact because negating a float is exact: the flag and the negated row must
      // feed the same numbers into the same arithmetic.
      EXPECT_EQ(viaFlag.x, viaRow.x);
      EXPECT_EQ(viaFlag.y, viaRow.y);
      EXPECT_EQ(viaFlag.z, viaRow.z);
      EXPECT_EQ(viaFlag.w, viaRow.w);
      // A rotation with one row negated has determinant -1 and is no longer a rotation, so unit
      // length does not follow from the input and is checked separately.
      EXPECT_NEAR(length(viaFlag), 1, 1e-6);
    }
    for (bool flipY : {false, true}) {
      Q plain = of(BtQuaternion::FromRotationMatrix(m.data(), false, flipY));
      Q mirrored = of(BtQuaternion::FromRotationMatrix(m.data(), true, flipY));
      // The signs are compared as they are, not up to an overall sign, so a result with y and z
      // negated instead would fail even though it is the same rotation.
      EXPECT_FLOAT_EQ(mirrored.x, -plain.x);
      EXPECT_FLOAT_EQ(mirrored.y, plain.y);
      EXPECT_FLOAT_EQ(mirrored.z, plain.z);
      EXPECT_FLOAT_EQ(mirrored.w, -plain.w);
    }
  }
}

TEST(ArFromRotationMatrix, IdentityGivesIdentity) {
  std::array<double, 16> m = columnMajor(cv::Matx33d::eye());
  BtQuaternion q = BtQuaternion::FromRotationMatrix(m.data(), false, false);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
}

namespace {
// Narrowing to float costs up to about 6e-8 per component, which is why the tolerances on
// quaternions stay well above that.
BtQuaternion bt(const Q& q) {
  return BtQuaternion(static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                      static_cast<float>(q.w));
}
Q neg(const Q& q) { return {-q.x, -q.y, -q.z, -q.w}; }
// Strict about sign, unlike expectSameUpToSign: the Slerp tests need to know which of b and -b the
// path ends on.
void expectNear(const Q& got, const Q& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
  EXPECT_NEAR(got.w, want.w, tol);
}
}  // namespace

TEST(ArSlerp, EndsAreAAndBOrMinusBAfterTheFlip) {
  struct {
    Q a, b;
    // Passed on to Slerp: whether it may negate b to take the shorter arc.
    bool shortest;
    // Whether the path is expected to end on -b. This needs both a negative a.b and shortest; the
    // third row has the negative product but not the flag, so it ends on b itself.
    bool flips;
  } cases[] = {
      {turn({1, 0, 0}, 0.3), turn({0, 1, 1}, 1.2), true, false},
      {turn({1, 0, 0}, 0.3), neg(turn({0, 1, 1}, 1.2)), true, true},
      {turn({1, 0, 0}, 0.3), neg(turn({0, 1, 1}, 1.2)), false, false},
      {turn({1, 2, 3}, 2.0), turn({1, 2, 3}, 2.01), true, false},  // nearly parallel
      {turn({1, 2, 3}, 2.0), neg(turn({1, 2, 3}, 2.01)), true, true},
  };
  for (const auto& c : cases) {
    Q b = c.flips ? neg(c.b) : c.b;
    // The start is a in every row: a flip may change the sign of b but never that of a.
    expectNear(of(BtQuaternion::Slerp(0, bt(c.a), bt(c.b), c.shortest)), c.a, 1e-6);
    expectNear(of(BtQuaternion::Slerp(1, bt(c.a), bt(c.b), c.shortest)), b, 1e-6);
  }
}

TEST(ArSlerp, FromIdentityTurnsAFractionOfTheAngle) {
  // All angles are below half a turn, so w = cos(theta / 2) is positive, the product with the
  // identity is positive too, and no flip interferes with the expected sign.
  for (double theta : {0.3, 1.5, 2.5, 3.1}) {
    for (double t : {0.1, 0.25, 0.5, 0.9}) {
      SCOPED_TRACE(testing::Message() << "theta " << theta << " t " << t);
      cv::Vec3d n(0.6, -0.8, 0);
      Q got = of(BtQuaternion::Slerp(static_cast<float>(t), BtQuaternion::IDENTITY, bt(turn(n, theta)), true));
      // With theta 1.5 and t 0.5 the result must be a turn by 0.75 about the same axis.
      expectNear(got, turn(n, t * theta), 1e-6);
    }
  }
}

TEST(ArSlerp, AgreesWithOpenCvOnTheShortArc) {
  // The fixed seed makes each run see the same sequence, so a failing index can be reproduced.
  std::mt19937 gen(7);
  std::normal_distribution<double> g(0, 1);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 200; i++) {
    // Four normal draws, once normalised, give directions spread evenly over the sphere. cv::Quatd
    // takes w first, while Q holds it last.
    cv::Quatd qa(g(gen), g(gen), g(gen), g(gen)), qb(g(gen), g(gen), g(gen), g(gen));
    qa = qa.normalize();
    qb = qb.normalize();
    double t = u(gen);
    Q a{qa.x, qa.y, qa.z, qa.w}, b{qb.x, qb.y, qb.z, qb.w};
    // Pairs this close are blended linearly rather than along the arc, and have their own test
    // below.
    if (std::fabs(dot(a, b)) >= 0.999) continue;
    // OpenCV's own flip negates a, ours b: hand it b already on a's side.
    cv::Quatd want = cv::Quatd::slerp(qa, dot(a, b) < 0 ? -qb : qb, t, cv::QUAT_ASSUME_UNIT, true);
    Q got = of(BtQuaternion::Slerp(static_cast<float>(t), bt(a), bt(b), true));
    SCOPED_TRACE(i);
    expectNear(got, {want.x, want.y, want.z, want.w}, 2e-6);
  }
}

TEST(ArSlerp, NearlyParallelGivesTheNormalisedLinearBlend) {
  Q a = turn({1, 2, 3}, 1.0);
  for (double delta : {0.0, 0.02, 0.04}) {  // |a.b| = cos(delta / 2) >= 0.999
    for (bool flipped : {false, true}) {
      Q b = turn({1, 2, 3}, 1.0 + delta);
      if (flipped) b = neg(b);
      for (double t : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(testing::Message() << "delta " << delta << " flipped " << flipped << " t " << t);
        // Brings b back to the side of a, as the shortest path does, so both values of flipped
        // must give the same result.
        Q nb = flipped ? neg(b) : b;
        Q r{(1 - t) * a.x + t * nb.x, (1 - t) * a.y + t * nb.y, (1 - t) * a.z + t * nb.z,
            (1 - t) * a.w + t * nb.w};
        // The straight blend cuts inside the sphere: for delta 0.04 and t 0.5 its length is
        // cos(0.01), about 0.99995, so it has to be scaled back to 1.
        double len = length(r);
        Q want{r.x / len, r.y / len, r.z / len, r.w / len};
        expectNear(of(BtQuaternion::Slerp(static_cast<float>(t), bt(a), bt(b), true)), want, 1e-6);
      }
    }
  }
}

TEST(ArSlerp, WithoutShortestPathGoesTheLongWay) {
  Q a = turn({0, 0, 1}, 0.4);
  Q b = neg(turn({0, 0, 1}, 2.4));  // a.b = -cos(1) < 0
  // Here a.b is -0.540, so the arc is pi - 1, about 2.142.
  double arc = std::acos(dot(a, b));  // the long arc, above a quarter turn
  ASSERT_GT(arc, kPi / 2);
  Q half = of(BtQuaternion::Slerp(0.5f, bt(a), bt(b), false));
  EXPECT_NEAR(length(half), 1, 1e-6);
  // Half of the long arc, about 1.071.
  EXPECT_NEAR(std::acos(dot(a, half)), arc / 2, 1e-5);
  // The short way would be half of pi - arc.
  Q shortHalf = of(BtQuaternion::Slerp(0.5f, bt(a), bt(b), true));
  // With b negated the arc is 1.0, so the midpoint lies 0.5 from a. Measuring from a also shows
  // that a kept its sign.
  EXPECT_NEAR(std::acos(dot(a, shortHalf)), (kPi - arc) / 2, 1e-5);
}

TEST(ArSlerp, LongWayThroughOppositeQuaternionsStaysDefined) {
  // b = -a with no flip: the linear blend vanishes at t = 0.5.
  Q a = turn({1, -1, 2}, 0.8);
  for (double t : {0.0, 0.5, 1.0}) {
    Q got = of(BtQuaternion::Slerp(static_cast<float>(t), bt(a), bt(neg(a)), false));
    SCOPED_TRACE(t);
    // Normalising the vanished blend would divide zero by zero, and this is where the NaN would
    // show.
    EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z) && std::isfinite(got.w));
    EXPECT_NEAR(length(got), 1, 1e-6);
  }
  // Pins which value is chosen at the point where the blend vanishes: a itself.
  expectNear(of(BtQuaternion::Slerp(0.5f, bt(a), bt(neg(a)), false)), a, 1e-7);
}

TEST(ArFirstPO2From, LargestPowerOfTwoBelow) {
  struct {
    // The power is strictly below n, so 256 gives 128 and not 256. With n at 0 or 1 there is none
    // and the result is 0, and inputs above 2^31 are expected to give 0 as well.
    uint32_t n, want;
  } cases[] = {{320, 256}, {256, 128}, {240, 128}, {3, 2},           {2, 1},
               {1, 0},     {0, 0},     {1u << 31, 1u << 30},        {(1u << 31) + 1, 0},
               {0xffffffffu, 0}};
  for (const auto& c : cases) EXPECT_EQ(firstPO2From(c.n), c.want) << c.n;
}

TEST(ArFirstPO2From, EqualsAPlainLoopUpToTwoToTheTwenty) {
  for (uint32_t n = 0; n <= (1u << 20); n++) {
    uint32_t p = 0;
    // Keeps the last power that was still below n: for n = 5, k runs through 1, 2 and 4, and p
    // ends at 4. The bound on n keeps k far from overflow.
    for (uint32_t k = 1; k < n; k *= 2) p = k;
    ASSERT_EQ(firstPO2From(n), p) << n;
  }
}

namespace {
struct PoseCase {
  cv::Vec3d axis;
  double angle;
  cv::Vec3d t;
};
// Covers no turn at all, general turns and an exact half turn, with translations that include
// zeros and negative values.
const PoseCase kPoses[] = {
    {{0, 0, 1}, 0.0, {0, 0, 0}},
    {{1, 0, 0}, 0.5, {1, -2, 3}},
    {{1, 2, 3}, 2.0, {-0.25, 0.5, 10}},
    {{-1, 1, 0.2}, kPi, {4, 0, -1}},
    {{0.3, -0.7, 0.1}, 3.0, {0, 0.01, 0}},
};
// The result has unit length, which QUAT_ASSUME_UNIT in the tests below relies on.
cv::Quatd quatd(cv::Vec3d axis, double angle) { return cv::Quatd::createFromAngleAxis(angle, axis / cv::norm(axis)); }
}  // namespace

TEST(ArSophus2Cv, UnitQuaternionGivesOpenCvsRotationAndTheTranslation) {
  for (const PoseCase& c : kPoses) {
    cv::Quatd q = quatd(c.axis, c.angle);
    cv::Matx33d R = q.toRotMat3x3(cv::QUAT_ASSUME_UNIT);
    // The output may arrive empty, with the wrong type, with the right shape but old content, or
    // with the wrong shape. The matrix filled with 7 shows that every element is written, the
    // bottom row included.
    cv::Mat before[] = {cv::Mat(), cv::Mat(3, 3, CV_64F, cv::Scalar(9)), cv::Mat(4, 4, CV_32F, cv::Scalar(7)),
                        cv::Mat(2, 8, CV_8U, cv::Scalar(1))};
    for (cv::Mat& out : before) {
      Sophus2Cv(RigidPose(q, c.t), out);
      ASSERT_EQ(out.rows, 4);
      ASSERT_EQ(out.cols, 4);
      ASSERT_EQ(out.type(), CV_32F);
      for (int r = 0; r < 3; r++) {
        for (int col = 0; col < 3; col++) EXPECT_NEAR(out.at<float>(r, col), R(r, col), 1e-6);
        // The translation is only narrowed to float, so it must match exactly, while the rotation
        // is computed and gets a tolerance.
        EXPECT_EQ(out.at<float>(r, 3), static_cast<float>(c.t[r]));
      }
      EXPECT_EQ(out.at<float>(3, 0), 0.0f);
      EXPECT_EQ(out.at<float>(3, 1), 0.0f);
      EXPECT_EQ(out.at<float>(3, 2), 0.0f);
      EXPECT_EQ(out.at<float>(3, 3), 1.0f);
    }
  }
}

TEST(ArSophus2Cv, LongerQuaternionIsNotNormalised) {
  // With q doubled the formula's block is 4 R - 3 I.
  for (const PoseCase& c : kPoses) {
    cv::Quatd q = quatd(c.axis, c.angle);
    cv::Matx33d R = q.toRotMat3x3(cv::QUAT_ASSUME_UNIT);
    cv::Mat out;
    Sophus2Cv(RigidPose(q * 2.0, c.t), out);
    for (int r = 0; r < 3; r++)
      for (int col = 0; col < 3; col++) EXPECT_NEAR(out.at<float>(r, col), 4 * R(r, col) - (r == col ? 3 : 0), 4e-6);
  }
}

TEST(ArSophus2Cv, ZeroQuaternionLeavesOutAsItWas) {
  cv::Mat out = (cv::Mat_<float>(4, 4) << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  cv::Mat copy = out.clone();
  const uchar* data = out.data;
  // The second quaternion is tiny but not zero, so the check has to be a bound on its size rather
  // than a comparison with 0.
  for (cv::Quatd q : {cv::Quatd(0, 0, 0, 0), cv::Quatd(0, 5e-11, 0, 0)}) {
    Sophus2Cv(RigidPose(q, {1, 2, 3}), out);
    // The same data pointer means the buffer was not reallocated either, so other headers sharing
    // it still see the old pose.
    EXPECT_EQ(out.data, data);
    EXPECT_TRUE(same(out, copy));
  }
  cv::Mat empty;
  // Nothing is allocated in this case: a caller passing a fresh matrix gets it back empty and must
  // check before reading it.
  Sophus2Cv(RigidPose(cv::Quatd(0, 0, 0, 0), {1, 2, 3}), empty);
  EXPECT_TRUE(empty.empty());
}

namespace {
// Goes through Sophus2Cv and therefore through float, which sets the tolerances of the comparisons
// below. The quaternion must not be near zero, or m would stay empty.
cv::Matx44d matrixOf(const RigidPose& p) {
  cv::Mat m;
  Sophus2Cv(p, m);
  cv::Mat d;
  m.convertTo(d, CV_64F);
  cv::Matx44d r = d;
  return r;
}
void expectMatNear(const cv::Matx44d& a, const cv::Matx44d& b, double tol) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_NEAR(a(r, c), b(r, c), tol) << r << "," << c;
}
}  // namespace

TEST(ArRigidPose, ComposesInvertsAndRenormalisesLikeItsMatrices) {
  for (const PoseCase& a : kPoses) {
    RigidPose pa(quatd(a.axis, a.angle), a.t);
    expectMatNear(matrixOf(pa.inverse()), matrixOf(pa).inv(), 1e-5);
    expectMatNear(matrixOf(pa * pa.inverse()), cv::Matx44d::eye(), 1e-5);
    // A positive factor changes the length of the quaternion but not its direction, so
    // renormalising must bring back the same rotation and leave the translation alone.
    RigidPose drifted(pa.rotation * 3.0, a.t);
    RigidPose unit = drifted.renormalised();
    EXPECT_NEAR(unit.rotation.norm(), 1, 1e-12);
    expectMatNear(matrixOf(unit), matrixOf(pa), 1e-6);
    for (const PoseCase& b : kPoses) {
      RigidPose pb(quatd(b.axis, b.angle), b.t);
      // Composition follows the matrix order: pa * pb applies pb first.
      expectMatNear(matrixOf(pa * pb), matrixOf(pa) * matrixOf(pb), 1e-5);
      cv::Vec3d x(0.5, -1, 2);
      // The trailing 1 makes the matrix product add the translation, as apply does.
      cv::Vec4d h = matrixOf(pa) * cv::Vec4d(x[0], x[1], x[2], 1);
      cv::Vec3d y = pa.apply(x);
      for (int i = 0; i < 3; i++) EXPECT_NEAR(y[i], h[i], 1e-5);
    }
  }
}

TEST(ArCvMatToQuatAndPos, IdentityWithNegatedColumnIsAHalfTurnAboutX) {
  for (bool mirror : {false, true}) {
    BtQuaternion q;
    // Starts away from zero, so the zeros expected below prove that the position was written.
    Vector3 p(9, 9, 9);
    cvMatToQuatAndPos(cv::Mat::eye(4, 4, CV_32F), q, p, true, mirror);
    SCOPED_TRACE(mirror);
    // The sign is fixed here: x must be +1, not -1, with mirror on or off.
    EXPECT_NEAR(q.x, 1, 1e-7);
    EXPECT_NEAR(q.y, 0, 1e-7);
    EXPECT_NEAR(q.z, 0, 1e-7);
    EXPECT_NEAR(q.w, 0, 1e-7);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
  }
}

TEST(ArCvMatToQuatAndPos, PositionIsColumnThreeWithMirrorNegatingXOnly) {
  for (const PoseCase& c : kPoses) {
    cv::Mat T = pose(rodrigues(c.axis, c.angle), c.t);
    for (bool negate : {false, true}) {
      Vector3 plain, mirrored;
      BtQuaternion q;
      cvMatToQuatAndPos(T, q, plain, negate, false);
      cvMatToQuatAndPos(T, q, mirrored, negate, true);
      // The position is copied without arithmetic, so equality is exact, and negate must not
      // affect it. A mirrored x of 0 becomes -0, which still compares equal.
      EXPECT_EQ(plain.x, T.at<float>(0, 3));
      EXPECT_EQ(plain.y, T.at<float>(1, 3));
      EXPECT_EQ(plain.z, T.at<float>(2, 3));
      EXPECT_EQ(mirrored.x, -T.at<float>(0, 3));
      EXPECT_EQ(mirrored.y, T.at<float>(1, 3));
      EXPECT_EQ(mirrored.z, T.at<float>(2, 3));
    }
  }
}

TEST(ArCvMatToQuatAndPos, KeepsTheAnglesBetweenPoses) {
  // The conventions change axes, not angles: the angle between two poses'
  // quaternions is the angle of R1^T R2.
  std::mt19937 gen(3);
  std::normal_distribution<double> g(0, 1);
  std::uniform_real_distribution<double> u(0.1, kPi);
  for (int i = 0; i < 100; i++) {
    cv::Matx33d R1 = rodrigues({g(gen), g(gen), g(gen)}, u(gen));
    cv::Matx33d R2 = rodrigues({g(gen), g(gen), g(gen)}, u(gen));
    cv::Vec3d rel;
    cv::Rodrigues(R1.t() * R2, rel);
    // The length of the relative rotation vector is the angle between the poses, from 0 to pi, the
    // same range that angleBetween returns.
    double want = cv::norm(rel);
    for (bool mirror : {false, true}) {
      BtQuaternion q1, q2;
      Vector3 p;
      // The two translations differ on purpose: they must not leak into the orientation.
      cvMatToQuatAndPos(pose(R1, {1, 2, 3}), q1, p, true, mirror);
      cvMatToQuatAndPos(pose(R2, {-1, 0, 4}), q2, p, true, mirror);
      SCOPED_TRACE(testing::Message() << "pair " << i << " mirror " << mirror);
      EXPECT_NEAR(angleBetween(of(q1), of(q2)) * 180 / kPi, want * 180 / kPi, 1e-3);
    }
  }
}

TEST(ArExpSO3, MatchesRodrigues) {
  const cv::Vec3d dirs[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {-0.5, 0.2, -1}};
  for (const cv::Vec3d& d : dirs) {
    for (double len : {1e-3, 1e-2, 0.3, 1.0, 2.0, 3.0, kPi}) {
      SCOPED_TRACE(testing::Message() << d << " length " << len);
      // Each direction is scaled to len, so len is the angle of the turn in radians.
      cv::Vec3d v = d / cv::norm(d) * len;
      cv::Matx33d want;
      cv::Rodrigues(v, want);
      cv::Mat got = ExpSO3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
      // Checked first, since at<float> below would misread any other element type.
      ASSERT_EQ(got.type(), CV_32F);
      ASSERT_EQ(got.size(), cv::Size(3, 3));
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(got.at<float>(r, c), want(r, c), 1e-6);
    }
  }
}

TEST(ArExpSO3, BelowTheSmallAngleBoundIsTheSecondOrderSeries) {
  const cv::Vec3d vs[] = {{5e-5, 0, 0}, {1e-5, -3e-5, 2e-5}, {0, 9e-5, -2e-5}, {1e-7, 1e-7, 1e-7}};
  for (const cv::Vec3d& v : vs) {
    // The expected series is built from the rounded floats that ExpSO3 receives, so the rounding
    // of the inputs does not count as error.
    float x = static_cast<float>(v[0]), y = static_cast<float>(v[1]), z = static_cast<float>(v[2]);
    // The cross product matrix of the vector: W u equals (x, y, z) x u. For x = 5e-5 it
    // contributes 5e-5, and the squared term about 1.25e-9.
    cv::Matx33d W(0, -z, y, z, 0, -x, -y, x, 0);
    cv::Matx33d want = cv::Matx33d::eye() + W + 0.5 * W * W;
    cv::Mat got = ExpSO3(x, y, z);
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) EXPECT_NEAR(got.at<float>(r, c), want(r, c), 1e-7);
  }
}

TEST(ArExpSO3, BothOverloadsAgree) {
  // The last vector lies in the small angle range, so both ways of computing the matrix are
  // covered.
  const cv::Vec3f vs[] = {{0.1f, -0.2f, 0.3f}, {2, 1, -0.5f}, {1e-5f, 0, 0}};
  for (const cv::Vec3f& v : vs) {
    cv::Mat want = ExpSO3(v[0], v[1], v[2]);
    cv::Mat column = (cv::Mat_<float>(3, 1) << v[0], v[1], v[2]);
    cv::Mat row = (cv::Mat_<float>(1, 3) << v[0], v[1], v[2]);
    // same allows no tolerance, so the matrix overload has to give exactly the values of the three
    // float one, for a column and a row alike.
    EXPECT_TRUE(same(ExpSO3(column), want));
    EXPECT_TRUE(same(ExpSO3(row), want));
  }
}

TEST(ArExpSO3, ZeroIsIdentityAndAQuarterTurnAboutZTakesXToY) {
  cv::Mat I = ExpSO3(0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(same(I, cv::Mat::eye(3, 3, CV_32F)));
  cv::Mat R = ExpSO3(0.0f, 0.0f, static_cast<float>(kPi / 2));
  cv::Mat x = (cv::Mat_<float>(3, 1) << 1, 0, 0);
  cv::Mat y = R * x;
  EXPECT_NEAR(y.at<float>(0), 0, 1e-6);
  EXPECT_NEAR(y.at<float>(1), 1, 1e-6);
  EXPECT_NEAR(y.at<float>(2), 0, 1e-6);
}

TEST(ArCamera2Pixel, EqualsProjectPoints) {
  // The focal lengths and the centre differ between x and y, so a mix-up of the two axes would
  // show.
  cv::Mat K = (cv::Mat_<float>(3, 3) << 525, 0, 319.5f, 0, 530, 239.5f, 0, 0, 1);
  std::mt19937 gen(5);
  // The depth stays at 0.2 or more, which keeps the points in front of the camera and the division
  // well defined.
  std::uniform_real_distribution<float> xy(-3, 3), depth(0.2f, 20);
  std::vector<cv::Point3d> pts;
  for (int i = 0; i < 100; i++) pts.push_back(cv::Point3d(xy(gen), xy(gen), depth(gen)));
  std::vector<cv::Point2d> want;
  cv::Mat Kd;
  K.convertTo(Kd, CV_64F);
  // Zero rotation and translation leave the points in camera axes, which is what Camera2Pixel
  // expects.
  cv::projectPoints(pts, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), Kd, cv::noArray(), want);
  for (size_t i = 0; i < pts.size(); i++) {
    cv::Mat p = (cv::Mat_<float>(3, 1) << pts[i].x, pts[i].y, pts[i].z);
    cv::Point2f got = Camera2Pixel(p, K);
    SCOPED_TRACE(i);
    // Single precision over pixel values of a few thousand.
    EXPECT_NEAR(got.x, want[i].x, 1e-4 * std::max(1.0, std::fabs(want[i].x)));
    // The tolerance grows with the pixel value, as float error does, but not below 1e-4. A point
    // at 3 with depth 0.2 lands near 8200 pixels and is allowed about 0.8.
    EXPECT_NEAR(got.y, want[i].y, 1e-4 * std::max(1.0, std::fabs(want[i].y)));
  }
}

TEST(ArCamera2Pixel, ZeroDepthIsNotGuarded) {
  cv::Mat K = (cv::Mat_<float>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
  cv::Mat p = (cv::Mat_<float>(4, 1) << 1, -1, 0, 1);  // rows past 2 are not read
  cv::Point2f got = Camera2Pixel(p, K);
  // Dividing 1 by 0 gives infinity with the sign of the numerator, and scaling and shifting by K
  // keep it. Callers that can meet zero depth have to test for it themselves.
  EXPECT_TRUE(std::isinf(got.x) && got.x > 0);
  EXPECT_TRUE(std::isinf(got.y) && got.y < 0);
}

// The product composes turns: (p (x) q) turns a vector as p after q, as
// OpenCV's quaternions do.
TEST(ArQuaternionProduct, IsHamiltonsProduct) {
  // The turns do not commute, so swapped operands fail: quarter turns about z and then x multiply
  // to (0.5, 0.5, 0.5, 0.5), and in the other order y becomes -0.5.
  const Q cases[][2] = {
      {turn({0, 0, 1}, kPi / 2), turn({1, 0, 0}, kPi / 2)},
      {turn({1, 2, 3}, 0.7), turn({-2, 0.5, 1}, 2.1)},
      {{0, 0.70710677, 0, 0.70710677}, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const cv::Quatd p(c[0].w, c[0].x, c[0].y, c[0].z), q(c[1].w, c[1].x, c[1].y, c[1].z);
    const cv::Quatd pq = p * q;
    expectNear(of(bt(c[0]) * bt(c[1])), {pq.x, pq.y, pq.z, pq.w}, 1e-6);
  }
}
