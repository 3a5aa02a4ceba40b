// The maths package's natives and its table of 48 rows in their fixed
// order. Every native reads its first argument in place, pops the others
// and leaves one result where the first lay. A nil argument, a nil tuple or
// a nil component gives nil (the axes of QV7MathsQuatFromAxes alone read a
// nil component as 0.0); a NaN reads 0.0; a float result that is NaN is nil
// (in a tuple, only that component). A result tuple that cannot be
// allocated leaves nil and the native returns -1. Flags count as set only
// when they are the integer 1.
#include <OgreMath.h>
#include <OgreMatrix3.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <algorithm>
#include <cmath>

#include "kernel/native.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_maths_natives.h"

namespace {

using Ogre::Matrix3;
using Ogre::Quaternion;
using Ogre::Radian;
using Ogre::Vector3;
using QV7args::arg;

// The only conversion factors between degrees and radians.
constexpr float kToRadians = 0.017453292f;
constexpr float kToDegrees = 57.29578f;

// ---- arguments -----------------------------------------------------------

// A float argument; false for nil.
bool scalarOf(int32_t w, float& f)
{
  if (w == NIL) return false;
  f = QV7args::floatOf(w);
  return true;
}
// The n floats of a tuple; false for a nil tuple and, unless nilReadsZero,
// for a nil component.
bool floatsOf(Mmachine* m, int32_t w, int n, float* out, bool nilReadsZero = false)
{
  if (w == NIL) return false;
  for (int i = 0; i < n; i++) {
    const int32_t c = QV7args::field(m, w, i);
    if (c == NIL && !nilReadsZero) return false;
    out[i] = QV7args::floatOf(c);
  }
  return true;
}
bool vectorOf(Mmachine* m, int32_t w, Vector3& v) { return floatsOf(m, w, 3, v.ptr()); }
// A script quaternion keeps w last, the renderer's first.
bool quaternionOf(Mmachine* m, int32_t w, Quaternion& q)
{
  float f[4];
  if (!floatsOf(m, w, 4, f)) return false;
  q = Quaternion(f[3], f[0], f[1], f[2]);
  return true;
}
// Never tested for nil: nil and every integer but 1 are off.
bool flagOf(int32_t w) { return w == ITOO(1); }

// ---- results -------------------------------------------------------------

using QV7args::floatWord;
int give(Mmachine* m, int argc, int32_t w) { return QV7args::answer(m, argc, w); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
int giveFloat(Mmachine* m, int argc, float f) { return give(m, argc, floatWord(f)); }

// Pushes the floats as one tuple; false when the heap is full.
bool pushFloats(Mmachine* m, const float* f, int n)
{
  for (int i = 0; i < n; i++)
    if (QV7ww.MMpush(m, floatWord(f[i])) < 0) return false;
  return QV7args::makeTuple(m, n);
}
using QV7args::giveBuilt;
int giveQuaternion(Mmachine* m, int argc, const Quaternion& q)
{
  const float f[4] = {q.x, q.y, q.z, q.w};
  return giveBuilt(m, argc, [&] { return pushFloats(m, f, 4); });
}
int giveVector(Mmachine* m, int argc, const Vector3& v)
{
  return giveBuilt(m, argc, [&] { return pushFloats(m, v.ptr(), 3); });
}

// ---- rotations -----------------------------------------------------------

// Each component times 1 / length; a zero quaternion becomes NaNs.
Quaternion normalised(Quaternion q)
{
  q.normalise();
  return q;
}
Quaternion about(float angle, const Vector3& axis)
{
  Quaternion q;
  q.FromAngleAxis(Radian(angle), axis);
  return q;
}

// The yaw about Y, the pitch about X and the roll about Z of a quaternion
// taken as it is, unit or not.
struct Pyr {
  Radian yaw, pitch, roll;
};
Pyr pyrOf(const Quaternion& q)
{
  Matrix3 r;
  q.ToRotationMatrix(r);
  Pyr a;
  r.ToEulerAnglesYXZ(a.yaw, a.pitch, a.roll);
  return a;
}
Quaternion fromPyr(float yaw, float pitch, float roll)
{
  return about(yaw, Vector3::UNIT_Y) * about(pitch, Vector3::UNIT_X) * about(roll, Vector3::UNIT_Z);
}

Vector3 unit(const Vector3& v)
{
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0.0f ? Vector3(v.x / length, v.y / length, v.z / length) : v;
}

// The rotation whose columns are X = Y x Z, Y and Z: Z is dir made unit, Y
// is up made orthogonal to Z and unit (a zero length is left undivided).
// While one plus the trace is positive, the trace gives w and w > 0. At a
// half turn it is 0 and that formula divides by it, so there the largest
// diagonal element gives its own component instead, which is then at
// least 1/2; the other three follow from the off-diagonal sums and
// differences.
Quaternion rotationToAxis(const Vector3& dir, const Vector3& up)
{
  const Vector3 z = unit(dir);
  const float along = z.x * up.x + z.y * up.y + z.z * up.z;
  const Vector3 y = unit(Vector3(up.x - along * z.x, up.y - along * z.y, up.z - along * z.z));
  const Vector3 x(y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x);
  const float t = 1.0f + x.x + y.y + z.z;
  if (t > 0.0f) {
    const float root = std::sqrt(t), k = 0.5f / root;
    return Quaternion(root / 2.0f, (y.z - z.y) * k, (z.x - x.z) * k, (x.y - y.x) * k);
  }
  if (x.x >= y.y && x.x >= z.z) {
    const float root = std::sqrt(1.0f + x.x - y.y - z.z), k = 0.5f / root;
    return Quaternion((y.z - z.y) * k, root / 2.0f, (y.x + x.y) * k, (z.x + x.z) * k);
  }
  if (y.y >= z.z) {
    const float root = std::sqrt(1.0f + y.y - x.x - z.z), k = 0.5f / root;
    return Quaternion((z.x - x.z) * k, (y.x + x.y) * k, root / 2.0f, (z.y + y.z) * k);
  }
  const float root = std::sqrt(1.0f + z.z - x.x - y.y), k = 0.5f / root;
  return Quaternion((x.y - y.x) * k, (z.x + x.z) * k, (z.y + y.z) * k, root / 2.0f);
}

// ---- natives -------------------------------------------------------------

using FromEuler = void (Matrix3::*)(const Radian&, const Radian&, const Radian&);
using ToEuler = bool (Matrix3::*)(Radian&, Radian&, Radian&) const;

// [t0 t1 t2] gives the order's matrix of the angles (t1, t0, t2): the
// tuple holds the order's second angle first.
template <FromEuler From>
int eulerToQuat(Mmachine* m)
{
  float t[3];
  if (!floatsOf(m, arg(m, 1, 0), 3, t)) return giveNil(m, 1);
  Matrix3 r;
  (r.*From)(Radian(t[1]), Radian(t[0]), Radian(t[2]));
  Quaternion q;
  q.FromRotationMatrix(r);
  return giveQuaternion(m, 1, normalised(q));
}

// The order's angles (first, second, third) of the normalised quaternion,
// given as [second first third]; whether the matrix was at a pole is not
// told.
template <ToEuler To, bool Degrees>
int quatToEuler(Mmachine* m)
{
  Quaternion q;
  if (!quaternionOf(m, arg(m, 1, 0), q)) return giveNil(m, 1);
  Matrix3 r;
  normalised(q).ToRotationMatrix(r);
  Radian first, second, third;
  (r.*To)(first, second, third);
  float f[3] = {second.valueRadians(), first.valueRadians(), third.valueRadians()};
  if (Degrees)
    for (float& a : f) a *= kToDegrees;
  return giveBuilt(m, 1, [&] { return pushFloats(m, f, 3); });
}

// Two quaternions to one.
template <Quaternion (*Combine)(const Quaternion&, const Quaternion&)>
int combined(Mmachine* m)
{
  Quaternion a, b;
  if (!quaternionOf(m, arg(m, 2, 0), a) || !quaternionOf(m, arg(m, 2, 1), b)) return giveNil(m, 2);
  return giveQuaternion(m, 2, Combine(a, b));
}
// The inverse is the conjugate over the squared norm, zero for zero.
Quaternion diff(const Quaternion& a, const Quaternion& b) { return normalised(a * b.Inverse()); }
Quaternion substract(const Quaternion& a, const Quaternion& b) { return normalised(a.Inverse() * b); }
Quaternion add(const Quaternion& a, const Quaternion& b) { return normalised(normalised(a) * normalised(b)); }

template <bool ToRadians>
int convertAngle(Mmachine* m)
{
  float a;
  if (!scalarOf(arg(m, 1, 0), a)) return giveNil(m, 1);
  return giveFloat(m, 1, a * (ToRadians ? kToRadians : kToDegrees));
}

using SingleAngle = Radian (Quaternion::*)(bool) const;

// An angle of the normalised quaternion; flag 1 asks for the reprojected
// one.
template <SingleAngle Of, bool Degrees>
int singleAngle(Mmachine* m)
{
  Quaternion q;
  if (!quaternionOf(m, arg(m, 2, 0), q)) return giveNil(m, 2);
  const float a = (normalised(q).*Of)(flagOf(arg(m, 2, 1))).valueRadians();
  return giveFloat(m, 2, Degrees ? a * kToDegrees : a);
}

// [[x axis] [y axis] [z axis]] of the normalised quaternion; the inner
// tuples are made first.
int QV7MathsQuatToAxes(Mmachine* m)
{
  Quaternion q;
  if (!quaternionOf(m, arg(m, 1, 0), q)) return giveNil(m, 1);
  Vector3 axes[3];
  normalised(q).ToAxes(axes[0], axes[1], axes[2]);
  return giveBuilt(m, 1, [&] {
    return pushFloats(m, axes[0].ptr(), 3) && pushFloats(m, axes[1].ptr(), 3) && pushFloats(m, axes[2].ptr(), 3) &&
           QV7args::makeTuple(m, 3);
  });
}

// The axes are the columns of the rotation, taken as they are.
int QV7MathsQuatFromAxes(Mmachine* m)
{
  Vector3 axes[3];
  for (int i = 0; i < 3; i++)
    if (!floatsOf(m, arg(m, 3, i), 3, axes[i].ptr(), true)) return giveNil(m, 3);
  Quaternion q;
  q.FromAxes(axes[0], axes[1], axes[2]);
  return giveQuaternion(m, 3, normalised(q));
}

using AxisOf = Vector3 (Quaternion::*)() const;

template <AxisOf Of>
int axisOf(Mmachine* m)
{
  Quaternion q;
  if (!quaternionOf(m, arg(m, 1, 0), q)) return giveNil(m, 1);
  return giveVector(m, 1, (normalised(q).*Of)());
}

// Spherical between the normalised a and b; flag 1 takes the shorter way.
int QV7MathsQuatInterpolate(Mmachine* m)
{
  Quaternion a, b;
  float t;
  if (!quaternionOf(m, arg(m, 4, 0), a) || !quaternionOf(m, arg(m, 4, 1), b) || !scalarOf(arg(m, 4, 2), t))
    return giveNil(m, 4);
  const bool shortest = flagOf(arg(m, 4, 3));
  return giveQuaternion(m, 4, normalised(Quaternion::Slerp(t, normalised(a), normalised(b), shortest)));
}

// The vector turned by the normalised quaternion; its length stays.
int QV7MathsQuatGetDirection(Mmachine* m)
{
  Quaternion q;
  Vector3 v;
  if (!quaternionOf(m, arg(m, 2, 0), q) || !vectorOf(m, arg(m, 2, 1), v)) return giveNil(m, 2);
  return giveVector(m, 2, normalised(q) * v);
}

// [ax ay az] turns about X, then Y, then Z of the turned frame.
template <bool Degrees>
int fromAngles(Mmachine* m)
{
  float a[3];
  if (!floatsOf(m, arg(m, 1, 0), 3, a)) return giveNil(m, 1);
  if (Degrees)
    for (float& x : a) x *= kToRadians;
  const Quaternion q = about(a[0], Vector3::UNIT_X) * about(a[1], Vector3::UNIT_Y) * about(a[2], Vector3::UNIT_Z);
  return giveQuaternion(m, 1, normalised(q));
}

// The axis is taken as it is; the result is normalised instead.
int QV7MathsQuatFromAngleAxis(Mmachine* m)
{
  float angle;
  Vector3 axis;
  if (!scalarOf(arg(m, 2, 0), angle) || !vectorOf(m, arg(m, 2, 1), axis)) return giveNil(m, 2);
  return giveQuaternion(m, 2, normalised(about(angle, axis)));
}

// Opposite vectors give a half turn about an axis normal to the first.
int QV7MathsGetRotationTo(Mmachine* m)
{
  Vector3 from, to;
  if (!vectorOf(m, arg(m, 2, 0), from) || !vectorOf(m, arg(m, 2, 1), to)) return giveNil(m, 2);
  return giveQuaternion(m, 2, normalised(from.getRotationTo(to, Vector3::ZERO)));
}

int QV7MathsGetRotationToAxis(Mmachine* m)
{
  Vector3 dir, up;
  if (!vectorOf(m, arg(m, 2, 0), dir) || !vectorOf(m, arg(m, 2, 1), up)) return giveNil(m, 2);
  return giveQuaternion(m, 2, rotationToAxis(dir, up));
}

// (value, low, high); low wins when it is above high.
int QV7MathsClampValue(Mmachine* m)
{
  float value, low, high;
  if (!scalarOf(arg(m, 3, 0), value) || !scalarOf(arg(m, 3, 1), low) || !scalarOf(arg(m, 3, 2), high))
    return giveNil(m, 3);
  return giveFloat(m, 3, std::max(low, std::min(value, high)));
}

int QV7MathsVectorDotProduct(Mmachine* m)
{
  Vector3 u, v;
  if (!vectorOf(m, arg(m, 2, 0), u) || !vectorOf(m, arg(m, 2, 1), v)) return giveNil(m, 2);
  return giveFloat(m, 2, u.x * v.x + u.y * v.y + u.z * v.z);
}

// (q, [a b c]): a goes to the yaw, b to the pitch, c to the roll of q as it
// is; the sum is not normalised.
int QV7MathsQuatRotate(Mmachine* m)
{
  Quaternion q;
  Vector3 d;
  if (!quaternionOf(m, arg(m, 2, 0), q) || !vectorOf(m, arg(m, 2, 1), d)) return giveNil(m, 2);
  const Pyr a = pyrOf(q);
  return giveQuaternion(m, 2,
                        fromPyr(a.yaw.valueRadians() + d.x, a.pitch.valueRadians() + d.y, a.roll.valueRadians() + d.z));
}

// [pitch yaw roll] of the quaternion as it is (not normalised).
template <bool Degrees>
int quatToPyr(Mmachine* m)
{
  Quaternion q;
  if (!quaternionOf(m, arg(m, 1, 0), q)) return giveNil(m, 1);
  const Pyr a = pyrOf(q);
  float f[3] = {a.pitch.valueRadians(), a.yaw.valueRadians(), a.roll.valueRadians()};
  if (Degrees)
    for (float& x : f) x *= kToDegrees;
  return giveBuilt(m, 1, [&] { return pushFloats(m, f, 3); });
}

// [pitch yaw roll] to yaw · pitch · roll, not normalised.
int QV7MathsEulerPYRToQuat(Mmachine* m)
{
  float a[3];
  if (!floatsOf(m, arg(m, 1, 0), 3, a)) return giveNil(m, 1);
  return giveQuaternion(m, 1, fromPyr(a[1], a[0], a[2]));
}

// 1 when the four components are the same floats, else 0; no tolerance.
int QV7MathsQuatIsEqual(Mmachine* m)
{
  float a[4], b[4];
  if (!floatsOf(m, arg(m, 2, 0), 4, a) || !floatsOf(m, arg(m, 2, 1), 4, b)) return giveNil(m, 2);
  const bool same = a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
  return give(m, 2, ITOO(same ? 1 : 0));
}

#define QUAT "[F F F F]"
#define VEC "[F F F]"
const NativeDefinition kRows[QV7_MATHS_ROWS] = {
    {"QV7MathsQuatToEulerXYZ", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesXYZ, false>},
    {"QV7MathsQuatToEulerXZY", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesXZY, false>},
    {"QV7MathsQuatToEulerYXZ", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesYXZ, false>},
    {"QV7MathsQuatToEulerYZX", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesYZX, false>},
    {"QV7MathsQuatToEulerZXY", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesZXY, false>},
    {"QV7MathsQuatToEulerZYX", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesZYX, false>},
    {"QV7MathsQuatToEulerDegreeXYZ", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesXYZ, true>},
    {"QV7MathsQuatToEulerDegreeXZY", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesXZY, true>},
    {"QV7MathsQuatToEulerDegreeYXZ", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesYXZ, true>},
    {"QV7MathsQuatToEulerDegreeYZX", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesYZX, true>},
    {"QV7MathsQuatToEulerDegreeZXY", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesZXY, true>},
    {"QV7MathsQuatToEulerDegreeZYX", 1, "fun [" QUAT "] " VEC, quatToEuler<&Matrix3::ToEulerAnglesZYX, true>},
    {"QV7MathsEulerXYZToQuat", 1, "fun [" VEC "] " QUAT, eulerToQuat<&Matrix3::FromEulerAnglesXYZ>},
    {"QV7MathsEulerXZYToQuat", 1, "fun [" VEC "] " QUAT, eulerToQuat<&Matrix3::FromEulerAnglesXZY>},
    {"QV7MathsEulerYXZToQuat", 1, "fun [" VEC "] " QUAT, eulerToQuat<&Matrix3::FromEulerAnglesYXZ>},
    {"QV7MathsEulerYZXToQuat", 1, "fun [" VEC "] " QUAT, eulerToQuat<&Matrix3::FromEulerAnglesYZX>},
    {"QV7MathsEulerZYXToQuat", 1, "fun [" VEC "] " QUAT, eulerToQuat<&Matrix3::FromEulerAnglesZYX>},
    {"QV7MathsEulerZXYToQuat", 1, "fun [" VEC "] " QUAT, eulerToQuat<&Matrix3::FromEulerAnglesZXY>},
    {"QV7MathsQuatDiff", 2, "fun [" QUAT " " QUAT "] " QUAT, combined<diff>},
    {"QV7MathsQuatSubstract", 2, "fun [" QUAT " " QUAT "] " QUAT, combined<substract>},
    {"QV7MathsQuatAdd", 2, "fun [" QUAT " " QUAT "] " QUAT, combined<add>},
    {"QV7MathsDegreeToRadian", 1, "fun [F] F", convertAngle<true>},
    {"QV7MathsRadianToDegree", 1, "fun [F] F", convertAngle<false>},
    {"QV7MathsQuatGetRoll", 2, "fun [" QUAT " I] F", singleAngle<&Quaternion::getRoll, false>},
    {"QV7MathsQuatGetYaw", 2, "fun [" QUAT " I] F", singleAngle<&Quaternion::getYaw, false>},
    {"QV7MathsQuatGetPitch", 2, "fun [" QUAT " I] F", singleAngle<&Quaternion::getPitch, false>},
    {"QV7MathsQuatGetDegreeRoll", 2, "fun [" QUAT " I] F", singleAngle<&Quaternion::getRoll, true>},
    {"QV7MathsQuatGetDegreeYaw", 2, "fun [" QUAT " I] F", singleAngle<&Quaternion::getYaw, true>},
    {"QV7MathsQuatGetDegreePitch", 2, "fun [" QUAT " I] F", singleAngle<&Quaternion::getPitch, true>},
    {"QV7MathsQuatToAxes", 1, "fun [" QUAT "] [" VEC " " VEC " " VEC "]", QV7MathsQuatToAxes},
    {"QV7MathsQuatFromAxes", 3, "fun [" VEC " " VEC " " VEC "] " QUAT, QV7MathsQuatFromAxes},
    {"QV7MathsQuatGetXaxis", 1, "fun [" QUAT "] " VEC, axisOf<&Quaternion::xAxis>},
    {"QV7MathsQuatGetYaxis", 1, "fun [" QUAT "] " VEC, axisOf<&Quaternion::yAxis>},
    {"QV7MathsQuatGetZaxis", 1, "fun [" QUAT "] " VEC, axisOf<&Quaternion::zAxis>},
    {"QV7MathsQuatInterpolate", 4, "fun [" QUAT " " QUAT " F I] " QUAT, QV7MathsQuatInterpolate},
    {"QV7MathsQuatGetDirection", 2, "fun [" QUAT " " VEC "] " VEC, QV7MathsQuatGetDirection},
    {"QV7MathsQuatFromAngle", 1, "fun [" VEC "] " QUAT, fromAngles<false>},
    {"QV7MathsQuatFromDegreeAngle", 1, "fun [" VEC "] " QUAT, fromAngles<true>},
    {"QV7MathsQuatFromAngleAxis", 2, "fun [F " VEC "] " QUAT, QV7MathsQuatFromAngleAxis},
    {"QV7MathsGetRotationTo", 2, "fun [" VEC " " VEC "] " QUAT, QV7MathsGetRotationTo},
    {"QV7MathsGetRotationToAxis", 2, "fun [" VEC " " VEC "] " QUAT, QV7MathsGetRotationToAxis},
    {"QV7MathsClampValue", 3, "fun [F F F] F", QV7MathsClampValue},
    {"QV7MathsVectorDotProduct", 2, "fun [" VEC " " VEC "] F", QV7MathsVectorDotProduct},
    {"QV7MathsQuatRotate", 2, "fun [" QUAT " " VEC "] " QUAT, QV7MathsQuatRotate},
    {"QV7MathsQuatToEulerDegreePYR", 1, "fun [" QUAT "] " VEC, quatToPyr<true>},
    {"QV7MathsQuatToEulerPYR", 1, "fun [" QUAT "] " VEC, quatToPyr<false>},
    {"QV7MathsEulerPYRToQuat", 1, "fun [" VEC "] " QUAT, QV7MathsEulerPYRToQuat},
    {"QV7MathsQuatIsEqual", 2, "fun [" QUAT " " QUAT "] I", QV7MathsQuatIsEqual},
};
#undef QUAT
#undef VEC

}  // namespace

int KIVOloadMaths(Mmachine* m, CBmachine*) { return QV7ww.PKhardpak2(m, "QV7Maths.pkg", QV7_MATHS_ROWS, kRows); }
