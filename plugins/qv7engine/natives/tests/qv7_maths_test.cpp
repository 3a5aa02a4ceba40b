// "QV7Maths.pkg" through scripts, in process: the rows as registered, and
// every native's values against closed forms computed here in double
// precision (rotation matrices about X, Y and Z, their products, and
// quaternion products), within 1e-5.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_maths_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/natives/tests/qv7_script_value.h"

namespace {

constexpr double kTol = 1e-5;
constexpr double kPi = 3.14159265358979323846;

// ---- closed forms --------------------------------------------------------

// A quaternion with w last, as scripts hold it.
struct Q {
  double x, y, z, w;
};
Q operator*(const Q& a, const Q& b)
{
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Q scaled(const Q& q, double k) { return {q.x * k, q.y * k, q.z * k, q.w * k}; }
Q conjugate(const Q& q) { return {-q.x, -q.y, -q.z, q.w}; }
double dot(const Q& a, const Q& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
Q unit(const Q& q) { return scaled(q, 1.0 / std::sqrt(dot(q, q))); }
// The turn by a about axis 0 (X), 1 (Y) or 2 (Z).
Q turn(int axis, double a)
{
  Q q{0, 0, 0, std::cos(a / 2)};
  (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(a / 2);
  return q;
}
std::vector<double> items(const Q& q) { return {q.x, q.y, q.z, q.w}; }

using M = std::array<std::array<double, 3>, 3>;  // [row][column]
M rot(int axis, double a)
{
  const double c = std::cos(a), s = std::sin(a);
  if (axis == 0) return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
  if (axis == 1) return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
  return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}
M operator*(const M& a, const M& b)
{
  M r{};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) r[i][j] += a[i][k] * b[k][j];
  return r;
}
// The quaternion of a rotation matrix: w > 0 while the trace is positive,
// else the component of the largest diagonal element is the positive one.
Q quatOf(const M& r)
{
  const double trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    return {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4};
  }
  int i = 0;
  if (r[1][1] > r[0][0]) i = 1;
  if (r[2][2] > r[i][i]) i = 2;
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  const double s = std::sqrt(r[i][i] - r[j][j] - r[k][k] + 1) * 2;
  double v[3];
  v[i] = s / 4;
  v[j] = (r[j][i] + r[i][j]) / s;
  v[k] = (r[k][i] + r[i][k]) / s;
  return {v[0], v[1], v[2], (r[k][j] - r[j][k]) / s};
}
// The rotation matrix of a quaternion taken as it is.
M matrixOf(const Q& q)
{
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}
// Spherical interpolation without any change of sign.
Q slerp(double t, const Q& a, const Q& b)
{
  const double angle = std::acos(dot(a, b));
  const double ka = std::sin((1 - t) * angle) / std::sin(angle), kb = std::sin(t * angle) / std::sin(angle);
  return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb};
}

// ---- script text ---------------------------------------------------------

// A float literal; a negative one in parentheses, so that it stays one
// element of a tuple.
std::string lit(double v)
{
  char text[48];
  std::snprintf(text, sizeof text, "%.9f", std::fabs(v));
  return v < 0 ? std::string("(-.") + text + ")" : std::string(text);
}
std::string tuple(const std::vector<double>& v)
{
  std::string s = "[";
  for (size_t i = 0; i < v.size(); i++) s += (i ? " " : "") + lit(v[i]);
  return s + "]";
}
std::string tuple(const Q& q) { return tuple(items(q)); }
// A NaN made by the script itself: infinity less infinity.
const std::string kNaN = "(1.0e30 *. 1.0e30 -. 1.0e30 *. 1.0e30)";

// ---- results read back ---------------------------------------------------

using Val = Qv7Value;
std::string describe(const Val& v) { return qv7Describe(v); }
// The floats of a flat tuple equal these within the tolerance.
::testing::AssertionResult near(const Val& v, const std::vector<double>& want, double tol = kTol)
{
  bool ok = v.isTuple && v.items.size() == want.size();
  for (size_t i = 0; ok && i < want.size(); i++)
    ok = !v.items[i].nil() && !v.items[i].isTuple && std::fabs(v.items[i].f() - want[i]) <= tol;
  if (ok) return ::testing::AssertionSuccess();
  std::string w;
  for (double d : want) w += " " + std::to_string(d);
  return ::testing::AssertionFailure() << describe(v) << " is not [" << w.substr(1) << "]";
}
::testing::AssertionResult nearQ(const Val& v, const Q& q) { return near(v, items(q)); }
::testing::AssertionResult near(const Val& v, double want)
{
  if (!v.nil() && !v.isTuple && std::fabs(v.f() - want) <= kTol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(v) << " is not " << want;
}
// A degree result is the radian result times the factor; both words have
// their lowest bit cleared, hence a tolerance of a few units in the last
// place.
::testing::AssertionResult degreesOf(const Val& degrees, const Val& radians)
{
  const double want = static_cast<double>(radians.f()) * 57.29578;
  if (!degrees.nil() && std::fabs(degrees.f() - want) <= 1e-6 * std::max(1.0, std::fabs(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(degrees) << " is not " << describe(radians) << " x 57.29578";
}
// The same words throughout.
bool same(const Val& a, const Val& b)
{
  if (a.isTuple != b.isTuple) return false;
  if (!a.isTuple) return a.word == b.word;
  if (a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); i++)
    if (!same(a.items[i], b.items[i])) return false;
  return true;
}
Q quatOf(const Val& v) { return {v[0].f(), v[1].f(), v[2].f(), v[3].f()}; }

class Qv7MathsTest : public Qv7SceneNativesTest {
 protected:
  Val read(int32_t w) { return qv7ReadValue(&m, w); }
  // The value of an expression, as main() of a new package gives it.
  Val eval(const std::string& expression)
  {
    freshEnvironment();
    const std::string source = "fun main() = " + expression + ";;";
    const int loaded = load(source);
    EXPECT_EQ(loaded, 0) << source;
    if (loaded) return Val{};
    m.pp = envSlot_;
    MMpush(&m, valueOf("main"));
    const int rc = Minterpreter(&m);
    EXPECT_EQ(rc, 1) << source;
    const Val v = rc == 1 ? read(MMget(&m, 0)) : Val{};
    m.pp = envSlot_;
    return v;
  }
};

// ---- the rows ------------------------------------------------------------

struct Row {
  const char* name;
  const char* signature;
};
#define QUAT "[F F F F]"
#define VEC "[F F F]"
const Row kRows[] = {
    {"QV7MathsQuatToEulerXYZ", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerXZY", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerYXZ", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerYZX", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerZXY", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerZYX", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerDegreeXYZ", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerDegreeXZY", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerDegreeYXZ", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerDegreeYZX", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerDegreeZXY", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerDegreeZYX", "fun [" QUAT "] " VEC},
    {"QV7MathsEulerXYZToQuat", "fun [" VEC "] " QUAT},
    {"QV7MathsEulerXZYToQuat", "fun [" VEC "] " QUAT},
    {"QV7MathsEulerYXZToQuat", "fun [" VEC "] " QUAT},
    {"QV7MathsEulerYZXToQuat", "fun [" VEC "] " QUAT},
    {"QV7MathsEulerZYXToQuat", "fun [" VEC "] " QUAT},
    {"QV7MathsEulerZXYToQuat", "fun [" VEC "] " QUAT},
    {"QV7MathsQuatDiff", "fun [" QUAT " " QUAT "] " QUAT},
    {"QV7MathsQuatSubstract", "fun [" QUAT " " QUAT "] " QUAT},
    {"QV7MathsQuatAdd", "fun [" QUAT " " QUAT "] " QUAT},
    {"QV7MathsDegreeToRadian", "fun [F] F"},
    {"QV7MathsRadianToDegree", "fun [F] F"},
    {"QV7MathsQuatGetRoll", "fun [" QUAT " I] F"},
    {"QV7MathsQuatGetYaw", "fun [" QUAT " I] F"},
    {"QV7MathsQuatGetPitch", "fun [" QUAT " I] F"},
    {"QV7MathsQuatGetDegreeRoll", "fun [" QUAT " I] F"},
    {"QV7MathsQuatGetDegreeYaw", "fun [" QUAT " I] F"},
    {"QV7MathsQuatGetDegreePitch", "fun [" QUAT " I] F"},
    {"QV7MathsQuatToAxes", "fun [" QUAT "] [" VEC " " VEC " " VEC "]"},
    {"QV7MathsQuatFromAxes", "fun [" VEC " " VEC " " VEC "] " QUAT},
    {"QV7MathsQuatGetXaxis", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatGetYaxis", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatGetZaxis", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatInterpolate", "fun [" QUAT " " QUAT " F I] " QUAT},
    {"QV7MathsQuatGetDirection", "fun [" QUAT " " VEC "] " VEC},
    {"QV7MathsQuatFromAngle", "fun [" VEC "] " QUAT},
    {"QV7MathsQuatFromDegreeAngle", "fun [" VEC "] " QUAT},
    {"QV7MathsQuatFromAngleAxis", "fun [F " VEC "] " QUAT},
    {"QV7MathsGetRotationTo", "fun [" VEC " " VEC "] " QUAT},
    {"QV7MathsGetRotationToAxis", "fun [" VEC " " VEC "] " QUAT},
    {"QV7MathsClampValue", "fun [F F F] F"},
    {"QV7MathsVectorDotProduct", "fun [" VEC " " VEC "] F"},
    {"QV7MathsQuatRotate", "fun [" QUAT " " VEC "] " QUAT},
    {"QV7MathsQuatToEulerDegreePYR", "fun [" QUAT "] " VEC},
    {"QV7MathsQuatToEulerPYR", "fun [" QUAT "] " VEC},
    {"QV7MathsEulerPYRToQuat", "fun [" VEC "] " QUAT},
    {"QV7MathsQuatIsEqual", "fun [" QUAT " " QUAT "] I"},
};
#undef QUAT
#undef VEC
static_assert(sizeof kRows / sizeof kRows[0] == QV7_MATHS_ROWS);

}  // namespace

// The first loader registers the package right after the core's rows; its
// rows are natives, in order, each count the arity of its signature.
TEST_F(Qv7MathsTest, TheTableHasItsRowsInOrderWithTheirCountsAndSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  size_t first = 0;
  while (first < rows.size() && rows[first].name != kRows[0].name) first++;
  ASSERT_LE(first + QV7_MATHS_ROWS, rows.size());
  ASSERT_GT(first, 0u);
  EXPECT_EQ(rows[first - 1].name, "QV7_OBJECT_MOUSE_FOREGROUND");
  for (size_t i = 0; i < QV7_MATHS_ROWS; i++) {
    const RegisteredRow& r = rows[first + i];
    EXPECT_EQ(r.name, kRows[i].name) << i;
    EXPECT_EQ(r.signature, kRows[i].signature) << r.name;
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
    EXPECT_EQ(r.value, 0) << r.name;
  }
  // Loaded again into a fresh environment: the package's name and the
  // registration's result.
  freshEnvironment();
  EXPECT_EQ(KIVOloadMaths(&m, nullptr), 0);
  EXPECT_EQ(pluginRecord().package, "QV7Maths.pkg");
  freshEnvironment();
}

// Each order turns [0.3 -0.5 1.1] into the quaternion of its product with
// the order's second angle taken from the tuple's first place; back to
// angles gives the tuple again, and the degrees are the radians times
// 57.29578.
TEST_F(Qv7MathsTest, EachAxisOrderBuildsItsProductAndComesBack)
{
  struct Order {
    const char* letters;  // the product's axes, left to right
    const char *toQuat, *toAngles, *toDegrees;
  };
  const Order orders[] = {
      {"XYZ", "QV7MathsEulerXYZToQuat", "QV7MathsQuatToEulerXYZ", "QV7MathsQuatToEulerDegreeXYZ"},
      {"XZY", "QV7MathsEulerXZYToQuat", "QV7MathsQuatToEulerXZY", "QV7MathsQuatToEulerDegreeXZY"},
      {"YXZ", "QV7MathsEulerYXZToQuat", "QV7MathsQuatToEulerYXZ", "QV7MathsQuatToEulerDegreeYXZ"},
      {"YZX", "QV7MathsEulerYZXToQuat", "QV7MathsQuatToEulerYZX", "QV7MathsQuatToEulerDegreeYZX"},
      {"ZXY", "QV7MathsEulerZXYToQuat", "QV7MathsQuatToEulerZXY", "QV7MathsQuatToEulerDegreeZXY"},
      {"ZYX", "QV7MathsEulerZYXToQuat", "QV7MathsQuatToEulerZYX", "QV7MathsQuatToEulerDegreeZYX"},
  };
  const std::vector<double> t = {0.3, -0.5, 1.1};
  for (const Order& o : orders) {
    SCOPED_TRACE(o.letters);
    const auto axis = [&](int i) { return o.letters[i] - 'X'; };
    const Q want = quatOf(rot(axis(0), t[1]) * rot(axis(1), t[0]) * rot(axis(2), t[2]));
    const Val r = eval(std::string("let ") + o.toQuat + " " + tuple(t) + " -> q in [q (" + o.toAngles + " q) (" +
                       o.toDegrees + " q)]");
    ASSERT_TRUE(r.isTuple);
    EXPECT_TRUE(nearQ(r[0], want));
    // The same rotation as the product of the three turns.
    EXPECT_NEAR(std::fabs(dot(quatOf(r[0]), turn(axis(0), t[1]) * turn(axis(1), t[0]) * turn(axis(2), t[2]))), 1.0,
                kTol);
    EXPECT_TRUE(near(r[1], t));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(degreesOf(r[2][i], r[1][i])) << i;
  }
  // The identity both ways; the first place turns about the order's second
  // axis.
  const Val r = eval("[(QV7MathsQuatToEulerXYZ [0.0 0.0 0.0 1.0]) (QV7MathsEulerXYZToQuat [0.0 0.0 0.0])\n"
                     " (QV7MathsEulerXYZToQuat [0.7 0.0 0.0]) (QV7MathsEulerYXZToQuat [0.7 0.0 0.0])]");
  ASSERT_TRUE(r.isTuple);
  EXPECT_TRUE(near(r[0], {0, 0, 0}));
  EXPECT_TRUE(near(r[1], {0, 0, 0, 1}));
  EXPECT_TRUE(nearQ(r[2], turn(1, 0.7))) << "XYZ [a 0 0] is about Y";
  EXPECT_TRUE(nearQ(r[3], turn(0, 0.7))) << "YXZ [a 0 0] is about X";
}

// [pitch yaw roll] is the YXZ decomposition of the quaternion as given; the
// YXZ member normalises first, so the two differ at a length of 2.
TEST_F(Qv7MathsTest, PitchYawRollTakeTheQuaternionAsItIs)
{
  const Q q = turn(1, 0.4) * turn(0, 0.2) * turn(2, 0.1);
  const Q twice = scaled(turn(0, 0.1), 2);
  const Val r = eval("[(QV7MathsQuatToEulerYXZ " + tuple(q) + ") (QV7MathsQuatToEulerPYR " + tuple(q) + ")" +
                     " (QV7MathsQuatToEulerDegreePYR " + tuple(q) + ")" + " (QV7MathsQuatToEulerYXZ " + tuple(twice) +
                     ") (QV7MathsQuatToEulerPYR " + tuple(twice) + ")" + " (QV7MathsEulerPYRToQuat [0.2 0.4 0.1])" +
                     " (QV7MathsQuatRotate " + tuple(q) + " [0.3 0.1 0.05])]");
  ASSERT_TRUE(r.isTuple);
  EXPECT_TRUE(near(r[0], {0.2, 0.4, 0.1}));
  EXPECT_TRUE(near(r[1], {0.2, 0.4, 0.1}));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(degreesOf(r[2][i], r[1][i])) << i;
  EXPECT_TRUE(near(r[3], {0.1, 0, 0}));
  // The matrix of 2q has -4 sin 0.1 where a rotation has -sin 0.1.
  EXPECT_TRUE(near(r[4], {std::asin(4 * std::sin(0.1)), 0, 0}));
  EXPECT_TRUE(nearQ(r[5], q)) << "yaw, then pitch, then roll";
  // a to the yaw, b to the pitch, c to the roll.
  EXPECT_TRUE(nearQ(r[6], turn(1, 0.4 + 0.3) * turn(0, 0.2 + 0.1) * turn(2, 0.1 + 0.05)));
}

// The single angles of the normalised quaternion: flag 1 projects the
// local axis on the plane of the turn; 0, 2 and nil alike do not.
TEST_F(Qv7MathsTest, SingleAnglesReprojectOnlyForTheFlagOne)
{
  const Q q = turn(1, 0.9) * turn(0, 0.6) * turn(2, 0.4);
  const M r = matrixOf(q);
  struct Angle {
    const char *name, *degrees;
    double reprojected;
    bool flagMatters;  // a unit quaternion's roll is the same either way
  };
  const Angle angles[] = {
      {"QV7MathsQuatGetRoll", "QV7MathsQuatGetDegreeRoll", std::atan2(r[1][0], r[0][0]), false},
      {"QV7MathsQuatGetYaw", "QV7MathsQuatGetDegreeYaw", std::atan2(r[0][2], r[2][2]), true},
      {"QV7MathsQuatGetPitch", "QV7MathsQuatGetDegreePitch", std::atan2(r[2][1], r[1][1]), true},
  };
  const std::string given = tuple(scaled(q, 3));  // normalised by the natives
  for (const Angle& a : angles) {
    SCOPED_TRACE(a.name);
    std::string e = "[";
    for (const char* flag : {"1", "0", "2", "nil"})
      e += std::string("(") + a.name + " " + given + " " + flag + ") (" + a.degrees + " " + given + " " + flag + ") ";
    const Val v = eval(e + "]");
    ASSERT_EQ(v.items.size(), 8u);
    EXPECT_TRUE(near(v[0], a.reprojected));
    for (int i = 0; i < 8; i += 2) EXPECT_TRUE(degreesOf(v[i + 1], v[i])) << i;
    EXPECT_EQ(v[4].word, v[2].word) << "2 is 0";
    EXPECT_EQ(v[6].word, v[2].word) << "nil is 0";
    if (a.flagMatters) {
      EXPECT_GT(std::fabs(v[2].f() - v[0].f()), 1e-3);
    }
  }
}

// Axes and directions of the normalised quaternion; from axes, the three
// vectors are the rotation's columns and a nil component is 0.0.
TEST_F(Qv7MathsTest, AxesAreTheColumnsOfTheRotation)
{
  const Q q = turn(0, 0.5) * turn(1, -1.2) * turn(2, 0.3);
  const M r = matrixOf(q);
  const std::string given = tuple(scaled(q, 0.5));
  const Val v = eval("[(QV7MathsQuatToAxes " + given + ") (QV7MathsQuatGetXaxis " + given +
                     ") (QV7MathsQuatGetYaxis " + given + ") (QV7MathsQuatGetZaxis " + given +
                     ") (QV7MathsQuatGetDirection " + given + " [1.0 2.0 (-.3.0)])" +
                     " (QV7MathsQuatFromAxes [1.0 0.0 0.0] [0.0 0.0 1.0] [0.0 (-.1.0) 0.0])" +
                     " (QV7MathsQuatFromAxes [1.0 nil 0.0] [nil 0.0 1.0] [0.0 (-.1.0) nil])]");
  ASSERT_TRUE(v.isTuple);
  for (int c = 0; c < 3; c++) {
    const std::vector<double> column = {r[0][c], r[1][c], r[2][c]};
    EXPECT_TRUE(near(v[0][c], column)) << c;
    EXPECT_TRUE(near(v[1 + c], column)) << c;
  }
  EXPECT_TRUE(near(v[4], {r[0][0] * 1 + r[0][1] * 2 - r[0][2] * 3, r[1][0] * 1 + r[1][1] * 2 - r[1][2] * 3,
                          r[2][0] * 1 + r[2][1] * 2 - r[2][2] * 3}))
      << "the length stays";
  EXPECT_TRUE(nearQ(v[5], turn(0, kPi / 2)));
  EXPECT_TRUE(nearQ(v[6], turn(0, kPi / 2))) << "nil components read 0.0";
}

// From one vector to another; opposite vectors give a half turn about an
// axis normal to the first.
TEST_F(Qv7MathsTest, GetRotationToTurnsTheFirstVectorOntoTheSecond)
{
  const Val v = eval("[(QV7MathsGetRotationTo [1.0 0.0 0.0] [(-.1.0) 0.0 0.0])"
                     " (QV7MathsGetRotationTo [1.0 0.0 0.0] [2.0 0.0 0.0])"
                     " (QV7MathsGetRotationTo [1.0 0.0 0.0] [0.0 3.0 0.0])"
                     " (QV7MathsGetRotationTo [0.0 0.0 1.0] [0.0 0.0 (-.1.0)])"
                     " (QV7MathsGetRotationTo [0.0 0.0 0.0] [0.0 1.0 0.0])]");
  ASSERT_TRUE(v.isTuple);
  EXPECT_TRUE(near(v[0], {0, 1, 0, 0}));
  EXPECT_TRUE(near(v[1], {0, 0, 0, 1}));
  EXPECT_TRUE(nearQ(v[2], turn(2, kPi / 2)));
  EXPECT_TRUE(near(v[3], {0, -1, 0, 0})) << "about (0, -z, y) when |x| <= |z|";
  EXPECT_TRUE(near(v[4], {0, 0, 0, 1})) << "a zero vector";
}

// The rotation whose z axis is dir and whose y axis is up made normal to
// it. The trace formula holds while one plus the trace is positive; a half
// turn, where it is 0, takes its largest diagonal element instead.
TEST_F(Qv7MathsTest, GetRotationToAxisTurnsZOntoTheDirectionAndYTowardsUp)
{
  const double h = std::sqrt(0.5);
  struct Case {
    std::vector<double> dir, up;
    std::optional<Q> want;  // none: the quaternion of the matrix below
  };
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 0}, Q{0, 0, 0, 1}},
      {{1, 0, 0}, {0, 1, 0}, turn(1, kPi / 2)},
      {{0, 0, -1}, {0, 1, 0}, Q{0, 1, 0, 0}},  // the half turns
      {{0, 0, -3}, {0, 2, 0}, Q{0, 1, 0, 0}},
      {{0, 0, -1}, {0, -1, 0}, Q{1, 0, 0, 0}},
      {{0, 0, 1}, {0, -1, 0}, Q{0, 0, 1, 0}},
      {{0, 0, -1}, {1, 0, 0}, Q{h, h, 0, 0}},
      {{1, 2, 2}, {0, 1, 0.5}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tuple(c.dir) + " " + tuple(c.up));
    const Val v = eval("QV7MathsGetRotationToAxis " + tuple(c.dir) + " " + tuple(c.up));
    // Its z column is dir made unit, its y column up made normal to dir.
    const double dl = std::sqrt(c.dir[0] * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
    const double z[3] = {c.dir[0] / dl, c.dir[1] / dl, c.dir[2] / dl};
    const double along = z[0] * c.up[0] + z[1] * c.up[1] + z[2] * c.up[2];
    double y[3] = {c.up[0] - along * z[0], c.up[1] - along * z[1], c.up[2] - along * z[2]};
    const double yl = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    for (double& e : y) e /= yl;
    const M wantMatrix = {{{y[1] * z[2] - y[2] * z[1], y[0], z[0]},
                           {y[2] * z[0] - y[0] * z[2], y[1], z[1]},
                           {y[0] * z[1] - y[1] * z[0], y[2], z[2]}}};
    ASSERT_TRUE(nearQ(v, c.want ? *c.want : quatOf(wantMatrix)));
    const M got = matrixOf(quatOf(v));
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) EXPECT_NEAR(got[i][j], wantMatrix[i][j], kTol) << i << " " << j;
  }
}

// Spherical interpolation between the normalised ends; only the flag 1
// turns the second end round when the two point apart.
TEST_F(Qv7MathsTest, InterpolateRunsFromTheFirstEndToTheSecond)
{
  const Q a = turn(1, 0.2) * turn(0, 0.5), b = turn(2, 1.0) * turn(0, -0.3);
  const Q quarter = turn(1, kPi / 2), back = scaled(quarter, -1);
  const std::string ends = tuple(scaled(a, 2)) + " " + tuple(b);
  const std::string fromIdentity = "[0.0 0.0 0.0 1.0] ";
  const Val v = eval("[(QV7MathsQuatInterpolate " + ends + " 0.0 0) (QV7MathsQuatInterpolate " + ends + " 1.0 0)" +
                     " (QV7MathsQuatInterpolate " + ends + " 0.0 1) (QV7MathsQuatInterpolate " + ends + " 1.0 1)" +
                     " (QV7MathsQuatInterpolate " + ends + " 0.25 0)" + " (QV7MathsQuatInterpolate " + fromIdentity +
                     tuple(quarter) + " 0.5 0)" + " (QV7MathsQuatInterpolate " + fromIdentity + tuple(back) +
                     " 0.5 1)" + " (QV7MathsQuatInterpolate " + fromIdentity + tuple(back) + " 0.5 0)" +
                     " (QV7MathsQuatInterpolate " + fromIdentity + tuple(back) + " 0.5 2)" +
                     " (QV7MathsQuatInterpolate " + fromIdentity + tuple(back) + " 0.5 nil)]");
  ASSERT_TRUE(v.isTuple);
  EXPECT_TRUE(nearQ(v[0], a));
  EXPECT_TRUE(nearQ(v[1], b));
  EXPECT_TRUE(nearQ(v[2], a));
  EXPECT_TRUE(nearQ(v[3], b));
  EXPECT_TRUE(nearQ(v[4], slerp(0.25, a, b)));
  EXPECT_TRUE(nearQ(v[5], turn(1, kPi / 4))) << "45 degrees about Y";
  EXPECT_TRUE(nearQ(v[6], turn(1, kPi / 4))) << "the short way";
  const Q longWay = slerp(0.5, {0, 0, 0, 1}, back);
  for (int i = 7; i < 10; i++) EXPECT_TRUE(nearQ(v[i], longWay)) << i;
}

// Composition, difference, the scalars and the exact test, each by its
// formula.
TEST_F(Qv7MathsTest, CompositionsAndScalarsFollowTheirFormulas)
{
  const Q a = turn(0, 0.7) * turn(2, 0.2), b = turn(1, -0.4) * turn(0, 1.1);
  const std::string pair = tuple(scaled(a, 2)) + " " + tuple(scaled(b, 0.5));
  const Val v = eval("[(QV7MathsQuatDiff " + pair + ") (QV7MathsQuatSubstract " + pair + ") (QV7MathsQuatAdd " + pair +
                     ") (QV7MathsQuatFromAngle [0.5 (-.0.3) 1.2]) (QV7MathsQuatFromDegreeAngle [30.0 45.0 (-.60.0)])" +
                     " (QV7MathsQuatFromAngleAxis 0.8 [0.0 3.0 0.0]) (QV7MathsQuatFromAngleAxis 0.8 [1.0 1.0 0.0])]");
  ASSERT_TRUE(v.isTuple);
  EXPECT_TRUE(nearQ(v[0], unit(a * conjugate(b))));
  EXPECT_TRUE(nearQ(v[1], unit(conjugate(a) * b)));
  EXPECT_TRUE(nearQ(v[2], a * b));
  EXPECT_TRUE(nearQ(v[3], turn(0, 0.5) * turn(1, -0.3) * turn(2, 1.2)));
  EXPECT_TRUE(nearQ(v[4], turn(0, kPi / 6) * turn(1, kPi / 4) * turn(2, -kPi / 3)));
  // The axis is used as it is and the result normalised.
  EXPECT_TRUE(nearQ(v[5], unit(Q{0, 3 * std::sin(0.4), 0, std::cos(0.4)})));
  EXPECT_TRUE(nearQ(v[6], unit(Q{std::sin(0.4), std::sin(0.4), 0, std::cos(0.4)})));

  const Val s = eval("[(QV7MathsDegreeToRadian 90.0) (QV7MathsRadianToDegree 1.5)"
                     " (QV7MathsVectorDotProduct [1.0 2.0 3.0] [4.0 (-.5.0) 6.0])"
                     " (QV7MathsClampValue 5.0 10.0 0.0) (QV7MathsClampValue 5.0 0.0 10.0)"
                     " (QV7MathsClampValue (-.1.0) 0.0 10.0) (QV7MathsClampValue 11.0 0.0 10.0)"
                     " (QV7MathsQuatIsEqual [0.0 0.0 0.0 1.0] [0.0 0.0 0.0 1.0001])"
                     " (QV7MathsQuatIsEqual [0.0 0.0 0.0 1.0] [0.0 0.0 0.0 1.0])"
                     " (QV7MathsQuatIsEqual [0.25 0.5 0.0 1.0] [0.25 0.5 (-.0.0) 1.0])"
                     " (QV7MathsRadianToDegree (-.0.0)) (QV7MathsClampValue (-.0.0) (-.1.0) 1.0)]");
  ASSERT_TRUE(s.isTuple);
  EXPECT_EQ(s[0].word, FTOO(90.0f * 0.017453292f));
  EXPECT_EQ(s[1].word, FTOO(1.5f * 57.29578f));
  EXPECT_TRUE(near(s[2], 12.0));
  EXPECT_TRUE(near(s[3], 10.0)) << "low above high gives low";
  EXPECT_TRUE(near(s[4], 5.0));
  EXPECT_EQ(s[5].word, 0);
  EXPECT_TRUE(near(s[6], 10.0));
  EXPECT_EQ(s[7].word, ITOO(0)) << "no tolerance";
  EXPECT_EQ(s[8].word, ITOO(1));
  EXPECT_EQ(s[9].word, ITOO(1)) << "the two zeros are the same float";
  // A zero of either sign is the word 0.
  EXPECT_EQ(s[10].word, 0);
  EXPECT_EQ(s[11].word, 0);
}

namespace {

// One native with arguments it answers; a tuple argument is written flat,
// its components split by spaces.
struct Sample {
  const char* name;
  std::vector<std::string> args;
};
const std::string kQ = "[0.1 0.2 0.3 0.9]", kQ2 = "[0.4 0.1 0.2 0.8]", kV = "[0.3 0.5 0.7]";
const Sample kSamples[] = {
    {"QV7MathsQuatToEulerXYZ", {kQ}},
    {"QV7MathsQuatToEulerXZY", {kQ}},
    {"QV7MathsQuatToEulerYXZ", {kQ}},
    {"QV7MathsQuatToEulerYZX", {kQ}},
    {"QV7MathsQuatToEulerZXY", {kQ}},
    {"QV7MathsQuatToEulerZYX", {kQ}},
    {"QV7MathsQuatToEulerDegreeXYZ", {kQ}},
    {"QV7MathsQuatToEulerDegreeXZY", {kQ}},
    {"QV7MathsQuatToEulerDegreeYXZ", {kQ}},
    {"QV7MathsQuatToEulerDegreeYZX", {kQ}},
    {"QV7MathsQuatToEulerDegreeZXY", {kQ}},
    {"QV7MathsQuatToEulerDegreeZYX", {kQ}},
    {"QV7MathsEulerXYZToQuat", {kV}},
    {"QV7MathsEulerXZYToQuat", {kV}},
    {"QV7MathsEulerYXZToQuat", {kV}},
    {"QV7MathsEulerYZXToQuat", {kV}},
    {"QV7MathsEulerZYXToQuat", {kV}},
    {"QV7MathsEulerZXYToQuat", {kV}},
    {"QV7MathsQuatDiff", {kQ, kQ2}},
    {"QV7MathsQuatSubstract", {kQ, kQ2}},
    {"QV7MathsQuatAdd", {kQ, kQ2}},
    {"QV7MathsDegreeToRadian", {"30.0"}},
    {"QV7MathsRadianToDegree", {"0.5"}},
    {"QV7MathsQuatGetRoll", {kQ, "1"}},
    {"QV7MathsQuatGetYaw", {kQ, "0"}},
    {"QV7MathsQuatGetPitch", {kQ, "1"}},
    {"QV7MathsQuatGetDegreeRoll", {kQ, "0"}},
    {"QV7MathsQuatGetDegreeYaw", {kQ, "1"}},
    {"QV7MathsQuatGetDegreePitch", {kQ, "0"}},
    {"QV7MathsQuatToAxes", {kQ}},
    {"QV7MathsQuatFromAxes", {"[0.0 1.0 0.0]", "[0.0 0.0 1.0]", "[1.0 0.0 0.0]"}},
    {"QV7MathsQuatGetXaxis", {kQ}},
    {"QV7MathsQuatGetYaxis", {kQ}},
    {"QV7MathsQuatGetZaxis", {kQ}},
    {"QV7MathsQuatInterpolate", {kQ, kQ2, "0.5", "1"}},
    {"QV7MathsQuatGetDirection", {kQ, kV}},
    {"QV7MathsQuatFromAngle", {kV}},
    {"QV7MathsQuatFromDegreeAngle", {"[30.0 40.0 50.0]"}},
    {"QV7MathsQuatFromAngleAxis", {"0.5", kV}},
    {"QV7MathsGetRotationTo", {kV, "[0.5 0.1 0.2]"}},
    {"QV7MathsGetRotationToAxis", {kV, "[0.0 1.0 0.0]"}},
    {"QV7MathsClampValue", {"0.5", "0.1", "0.9"}},
    {"QV7MathsVectorDotProduct", {kV, "[0.5 0.1 0.2]"}},
    {"QV7MathsQuatRotate", {kQ, kV}},
    {"QV7MathsQuatToEulerDegreePYR", {kQ}},
    {"QV7MathsQuatToEulerPYR", {kQ}},
    {"QV7MathsEulerPYRToQuat", {kV}},
    {"QV7MathsQuatIsEqual", {kQ, kQ2}},
};
static_assert(sizeof kSamples / sizeof kSamples[0] == QV7_MATHS_ROWS);

std::vector<std::string> components(const std::string& t)
{
  std::vector<std::string> out;
  size_t at = 1;
  while (at < t.size() - 1) {
    const size_t end = std::min(t.find(' ', at), t.size() - 1);
    out.push_back(t.substr(at, end - at));
    at = end + 1;
  }
  return out;
}
std::string joined(const std::vector<std::string>& parts, const char* open, const char* close)
{
  std::string s = open;
  for (size_t i = 0; i < parts.size(); i++) s += (i ? " " : "") + parts[i];
  return s + close;
}
std::string callOf(const char* name, const std::vector<std::string>& args)
{
  return "(" + std::string(name) + " " + joined(args, "", "") + ")";
}

}  // namespace

// Nil for a nil argument or a nil component in every native but one: the
// axes of QV7MathsQuatFromAxes read a nil component as 0.0. An integer
// flag is no argument of that kind. Each sample's plain call answers.
TEST_F(Qv7MathsTest, ANilArgumentOrComponentGivesNil)
{
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const bool nilIsZero = std::string(s.name) == "QV7MathsQuatFromAxes";
    std::vector<std::string> nils, zeros;  // the calls, and those with 0.0 for nil
    for (size_t i = 0; i < s.args.size(); i++) {
      const std::string& a = s.args[i];
      if (a[0] != '[' && a.find('.') == std::string::npos) continue;  // a flag
      std::vector<std::string> args = s.args;
      args[i] = "nil";
      nils.push_back(callOf(s.name, args));
      if (a[0] != '[') continue;
      std::vector<std::string> parts = components(a);
      for (size_t j = 0; j < parts.size(); j++) {
        std::vector<std::string> withNil = parts, withZero = parts;
        withNil[j] = "nil";
        withZero[j] = "0.0";
        args[i] = joined(withNil, "[", "]");
        std::vector<std::string> zeroArgs = s.args;
        zeroArgs[i] = joined(withZero, "[", "]");
        if (nilIsZero) {
          zeros.push_back(callOf(s.name, args));
          zeros.push_back(callOf(s.name, zeroArgs));
        } else {
          nils.push_back(callOf(s.name, args));
        }
      }
    }
    const Val v = eval("[" + callOf(s.name, s.args) + " " + joined(nils, "", "") + " " + joined(zeros, "", "") + "]");
    ASSERT_EQ(v.items.size(), 1 + nils.size() + zeros.size());
    EXPECT_FALSE(v[0].nil());
    for (size_t i = 0; i < nils.size(); i++) EXPECT_TRUE(v[1 + i].nil()) << nils[i];
    for (size_t i = 0; i < zeros.size(); i += 2) {
      const Val& withNil = v[1 + nils.size() + i];
      const Val& withZero = v[2 + nils.size() + i];
      ASSERT_TRUE(withNil.isTuple) << zeros[i];
      for (int k = 0; k < 4; k++) EXPECT_EQ(withNil[k].word, withZero[k].word) << zeros[i];
    }
    if (nilIsZero) {
      EXPECT_EQ(zeros.size(), 18u);
    }
  }
}

// A NaN argument or component reads 0.0; a result that comes out NaN is
// nil, in a tuple only in its place.
TEST_F(Qv7MathsTest, NaNReadsZeroAndANaNResultIsNil)
{
  const Val nan = eval(kNaN);
  ASSERT_FALSE(nan.nil());
  ASSERT_TRUE(std::isnan(nan.f())) << "the script's own NaN";
  struct Case {
    std::string expression, sameAs;  // sameAs empty: all nil
  };
  const std::string n = kNaN;
  const Case cases[] = {
      {"QV7MathsQuatToEulerXYZ [" + n + " 0.0 0.0 1.0]", "QV7MathsQuatToEulerXYZ [0.0 0.0 0.0 1.0]"},
      {"QV7MathsQuatGetDirection [0.0 0.5 0.0 " + n + "] [1.0 0.0 0.0]",
       "QV7MathsQuatGetDirection [0.0 0.5 0.0 0.0] [1.0 0.0 0.0]"},
      {"QV7MathsVectorDotProduct [" + n + " 1.0 2.0] [5.0 3.0 1.0]", "QV7MathsVectorDotProduct [0.0 1.0 2.0] [5.0 3.0 1.0]"},
      {"QV7MathsDegreeToRadian " + n, "QV7MathsDegreeToRadian 0.0"},
      {"QV7MathsClampValue " + n + " 1.0 2.0", "QV7MathsClampValue 0.0 1.0 2.0"},
      {"QV7MathsQuatInterpolate [0.0 0.0 0.0 1.0] [0.0 1.0 0.0 0.0] " + n + " 1",
       "QV7MathsQuatInterpolate [0.0 0.0 0.0 1.0] [0.0 1.0 0.0 0.0] 0.0 1"},
      {"QV7MathsQuatIsEqual [" + n + " 0.0 0.0 1.0] [0.0 0.0 0.0 1.0]", "1"},
      {"QV7MathsQuatFromAxes [1.0 0.0 " + n + "] [0.0 1.0 0.0] [0.0 0.0 1.0]", "[0.0 0.0 0.0 1.0]"},
      // NaN results: a zero quaternion normalised.
      {"QV7MathsQuatGetPitch [0.0 0.0 0.0 0.0] 0", ""},
      {"QV7MathsQuatGetPitch [0.0 0.0 0.0 0.0] 1", ""},
      {"QV7MathsQuatGetDegreeYaw [0.0 0.0 0.0 0.0] 1", ""},
      {"QV7MathsQuatGetZaxis [0.0 0.0 0.0 0.0]", ""},
      {"QV7MathsQuatToAxes [0.0 0.0 0.0 0.0]", ""},
      {"QV7MathsQuatDiff [0.0 0.0 0.0 1.0] [0.0 0.0 0.0 0.0]", ""},
      {"QV7MathsQuatInterpolate [0.0 0.0 0.0 0.0] [0.0 0.0 0.0 1.0] 0.5 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const Val v = eval(c.expression);
    if (c.sameAs.empty()) {
      // Every float in it is nil; the tuples stay.
      std::vector<const Val*> open = {&v};
      int floats = 0;
      while (!open.empty()) {
        const Val* x = open.back();
        open.pop_back();
        if (x->isTuple) {
          for (const Val& e : x->items) open.push_back(&e);
        } else {
          EXPECT_TRUE(x->nil());
          floats++;
        }
      }
      EXPECT_GT(floats, 0);
      continue;
    }
    const Val want = eval(c.sameAs);
    EXPECT_TRUE(same(v, want)) << describe(v) << " against " << describe(want);
    EXPECT_FALSE(v.nil());
  }
  // A half turn stays finite: the largest diagonal element leads there.
  const Val half = eval("QV7MathsGetRotationToAxis [0.0 0.0 (-.1.0)] [0.0 1.0 0.0]");
  EXPECT_TRUE(near(half, {0, 1, 0, 0}));
}

// With too little heap the result is nil and the native returns -1, also
// when the inner tuples of the axes were made and the outer one was not;
// with enough, the whole result comes back.
TEST_F(Qv7MathsTest, AResultThatCannotBeAllocatedIsNilAndMinusOne)
{
  struct NoGrowth {
    int32_t saved = MAX_TAPE_SIZE;
    explicit NoGrowth(int32_t size) { MAX_TAPE_SIZE = size; }
    ~NoGrowth() { MAX_TAPE_SIZE = saved; }
  } noGrowth(m.tapeSize);
  const Q q = turn(0, kPi / 2);
  const auto pushQuat = [this](const Q& v) {
    for (double c : items(v)) MMpush(&m, FTOO(static_cast<float>(c)));
    MMpush(&m, ITOO(4));
    MBdeftab(&m);
  };
  struct Case {
    const char* name;
    int argc;
    std::function<void()> push;
    std::vector<std::vector<double>> want;  // flat, or the axes
  };
  const Case cases[] = {
      {"QV7MathsQuatToAxes", 1, [&] { pushQuat(q); }, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"QV7MathsQuatInterpolate", 4,
       [&] {
         pushQuat({0, 0, 0, 1});
         pushQuat(q);
         MMpush(&m, FTOO(1.0f));
         MMpush(&m, ITOO(1));
       },
       {items(q)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int made = 0, refused = 0;
    for (int32_t left = 0; made < 3 && left < 400; left++) {
      SCOPED_TRACE(left);
      int32_t result = NIL;
      const int rc = callTight(c.name, c.argc, c.push, left, &result);
      ASSERT_NE(rc, -2);
      if (rc != 0) {
        refused++;
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(result, NIL);
        continue;
      }
      made++;
      const Val v = read(result);
      if (c.want.size() == 1) {
        EXPECT_TRUE(near(v, c.want[0]));
        continue;
      }
      ASSERT_EQ(v.items.size(), 3u);
      for (int i = 0; i < 3; i++) EXPECT_TRUE(near(v[i], c.want[i])) << i;
    }
    EXPECT_GT(made, 0);
    EXPECT_GT(refused, 0);
  }
}
