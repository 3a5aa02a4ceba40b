/*
 * Vector and matrix arithmetic, plus conversions between the forms a rotation takes: rotation
 * vector, 3x3 matrix and quaternion. sO3FromMu and rotationPiAboutAxis choose two coefficients and
 * leave the matrix to rodriguesSo3Exp, while muFromSO3 goes the other way. sO3FromTwoVec builds a
 * rotation from two orthonormal frames and falls back on ortho and a half turn when the directions
 * are opposite. Nothing here keeps state between calls, so what a caller must mind is whether an
 * output may also be an input.
 */
#include "plugins/sensor/orientation_maths.h"

#include <cmath>

// ---- Vector3d -------------------------------------------------------------

void Vector3d::setComponent(int i, double v)
{
  // An index other than 0 or 1 writes z.
  if (i == 0)
    x = v;
  else if (i == 1)
    y = v;
  else
    z = v;
}

double Vector3d::length() const { return std::sqrt(x * x + y * y + z * z); }

void Vector3d::normalize()
{
  const double d = length();
  if (d != 0) scale(1 / d);
}

int Vector3d::largestAbsComponent() const
{
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  if (ax > ay) return ax > az ? 0 : 2;
  return ay > az ? 1 : 2;
}

void Vector3d::add(const Vector3d& a, const Vector3d& b, Vector3d& out) { out.set(a.x + b.x, a.y + b.y, a.z + b.z); }

void Vector3d::sub(const Vector3d& a, const Vector3d& b, Vector3d& out) { out.set(a.x - b.x, a.y - b.y, a.z - b.z); }

void Vector3d::cross(const Vector3d& a, const Vector3d& b, Vector3d& out)
{
  // All three values are computed before set stores them, so out may be a or b.
  out.set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

void Vector3d::ortho(const Vector3d& v, Vector3d& out)
{
  // Takes the axis cyclically before the largest component, which is never the dominant one, so
  // the cross product of a non-zero v cannot vanish. For v = (0, 0, 5), k = (2 + 2) % 3 = 1, the
  // cross product with (0, 1, 0) is (-5, 0, 0), and the result is (-1, 0, 0).
  const int k = (v.largestAbsComponent() + 2) % 3;
  Vector3d e;
  e.setComponent(k, 1);
  cross(v, e, out);
  out.normalize();
}

// ---- Matrix3x3d -----------------------------------------------------------

void Matrix3x3d::set(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                     double m21, double m22)
{
  m[0] = m00, m[1] = m01, m[2] = m02;
  m[3] = m10, m[4] = m11, m[5] = m12;
  m[6] = m20, m[7] = m21, m[8] = m22;
}

void Matrix3x3d::setZero()
{
  for (double& v : m) v = 0;
}

void Matrix3x3d::setIdentity()
{
  setZero();
  m[0] = m[4] = m[8] = 1;
}

void Matrix3x3d::setDiagonal(double d) { m[0] = m[4] = m[8] = d; }

void Matrix3x3d::getColumn(int c, Vector3d& out) const { out.set(m[c], m[3 + c], m[6 + c]); }

void Matrix3x3d::setColumn(int c, const Vector3d& v)
{
  m[c] = v.x;
  m[3 + c] = v.y;
  m[6 + c] = v.z;
}

void Matrix3x3d::scale(double s)
{
  for (double& v : m) v *= s;
}

void Matrix3x3d::plusEquals(const Matrix3x3d& o)
{
  for (int i = 0; i < 9; i++) m[i] += o.m[i];
}

void Matrix3x3d::minusEquals(const Matrix3x3d& o)
{
  for (int i = 0; i < 9; i++) m[i] -= o.m[i];
}

void Matrix3x3d::transpose()
{
  // Needs a temporary: the other overload writes elements before it has read them all.
  Matrix3x3d t;
  transpose(t);
  *this = t;
}

void Matrix3x3d::transpose(Matrix3x3d& out) const
{
  // out must be a different matrix, or elements still to be read are overwritten.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out.m[3 * c + r] = m[3 * r + c];
}

double Matrix3x3d::determinant() const
{
  return get(0, 0) * (get(1, 1) * get(2, 2) - get(2, 1) * get(1, 2)) -
         get(0, 1) * (get(1, 0) * get(2, 2) - get(1, 2) * get(2, 0)) +
         get(0, 2) * (get(1, 0) * get(2, 1) - get(1, 1) * get(2, 0));
}

bool Matrix3x3d::invert(Matrix3x3d& out) const
{
  const double d = determinant();
  if (d == 0) return false;
  const double i = 1 / d;
  Matrix3x3d r;
  // The transposed cofactors times 1 / d. For diag(2, 4, 5), d = 40 and the first element is 20 /
  // 40 = 0.5.
  r.set((get(1, 1) * get(2, 2) - get(2, 1) * get(1, 2)) * i, -(get(0, 1) * get(2, 2) - get(0, 2) * get(2, 1)) * i,
        (get(0, 1) * get(1, 2) - get(0, 2) * get(1, 1)) * i, -(get(1, 0) * get(2, 2) - get(1, 2) * get(2, 0)) * i,
        (get(0, 0) * get(2, 2) - get(0, 2) * get(2, 0)) * i, -(get(0, 0) * get(1, 2) - get(1, 0) * get(0, 2)) * i,
        (get(1, 0) * get(2, 1) - get(2, 0) * get(1, 1)) * i, -(get(0, 0) * get(2, 1) - get(2, 0) * get(0, 1)) * i,
        (get(0, 0) * get(1, 1) - get(1, 0) * get(0, 1)) * i);
  out = r;  // out may be this matrix
  return true;
}

void Matrix3x3d::add(const Matrix3x3d& a, const Matrix3x3d& b, Matrix3x3d& out)
{
  for (int i = 0; i < 9; i++) out.m[i] = a.m[i] + b.m[i];
}

void Matrix3x3d::mult(const Matrix3x3d& a, const Matrix3x3d& b, Matrix3x3d& out)
{
  Matrix3x3d r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      r.m[3 * i + j] = a.get(i, 0) * b.get(0, j) + a.get(i, 1) * b.get(1, j) + a.get(i, 2) * b.get(2, j);
  out = r;  // out may be a or b
}

void Matrix3x3d::mult(const Matrix3x3d& a, const Vector3d& v, Vector3d& out)
{
  // Held in locals until all three rows are done, so out may be v.
  const double x = a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z;
  const double y = a.m[3] * v.x + a.m[4] * v.y + a.m[5] * v.z;
  const double z = a.m[6] * v.x + a.m[7] * v.y + a.m[8] * v.z;
  out.set(x, y, z);
}

// ---- Matrix4 and Quaternion ----------------------------------------------

const Matrix4 Matrix4::IDENTITY = [] {
  Matrix4 i;
  i.m[0] = i.m[5] = i.m[10] = i.m[15] = 1;
  return i;
}();

Matrix4 Matrix4::concatenate(const Matrix4& o) const
{
  Matrix4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += get(i, k) * o.get(k, j);
      r.set(i, j, s);
    }
  return r;
}

const Quaternion Quaternion::IDENTITY = {0, 0, 0, 1};

Quaternion Quaternion::FromRotationMatrix(const double m[16])
{
  const double m00 = m[0], m01 = m[1], m02 = m[2];
  const double m10 = m[4], m11 = m[5], m12 = m[6];
  const double m20 = m[8], m21 = m[9], m22 = m[10];
  const float trace = static_cast<float>(m00 + m11 + m22);
  Quaternion q;
  // For a rotation, trace + 1 is 4w², so this branch has s >= 1 and divides by nothing small. A
  // quarter turn about z has trace 1: s = 1.414, w = 0.707 and z = (1 + 1) * 0.5 / 1.414 = 0.707.
  if (trace >= 0) {
    const float s = std::sqrt(trace + 1.0f);
    q.w = s / 2;
    q.x = static_cast<float>((m21 - m12) * 0.5 / s);
    q.y = static_cast<float>((m02 - m20) * 0.5 / s);
    q.z = static_cast<float>((m10 - m01) * 0.5 / s);
  } else if (m00 > m11 && m00 > m22) {
    // With a negative trace w may be near 0, so the largest diagonal element picks the component
    // to divide by instead; r is twice that component. A half turn about x, diag(1, -1, -1), gives
    // r = 2, x = 1, w = 0. The chosen component comes out positive, so w can be negative here.
    const double r = std::sqrt(1 + m00 - m11 - m22);
    q.x = static_cast<float>(r / 2);
    q.y = static_cast<float>((m01 + m10) / (2 * r));
    q.z = static_cast<float>((m02 + m20) / (2 * r));
    q.w = static_cast<float>((m21 - m12) / (2 * r));
  } else if (m11 > m22) {
    const double r = std::sqrt(1 + m11 - m00 - m22);
    q.x = static_cast<float>((m01 + m10) / (2 * r));
    q.y = static_cast<float>(r / 2);
    q.z = static_cast<float>((m12 + m21) / (2 * r));
    q.w = static_cast<float>((m02 - m20) / (2 * r));
  } else {
    const double r = std::sqrt(1 + m22 - m00 - m11);
    q.x = static_cast<float>((m02 + m20) / (2 * r));
    q.y = static_cast<float>((m12 + m21) / (2 * r));
    q.z = static_cast<float>(r / 2);
    q.w = static_cast<float>((m10 - m01) / (2 * r));
  }
  return q;
}

Quaternion Quaternion::multiply(const Quaternion& a, const Quaternion& b)
{
  Quaternion r;
  // As rotations, the product applies b first and then a. The result is not renormalised.
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
  r.z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  return r;
}

// ---- SO(3) ------------------------------------------------------------------

namespace SO3Util {

void rodriguesSo3Exp(const Vector3d& w, double kA, double kB, Matrix3x3d& out)
{
  // Fills I + kA W + kB W², where W is the cross-product matrix of w. In each off-diagonal pair
  // below, b is the symmetric share and a the antisymmetric one, hence b - a on one side and b + a
  // on the other. w need not be a unit vector: its length is accounted for in kA and kB.
  const double wx2 = w.x * w.x, wy2 = w.y * w.y, wz2 = w.z * w.z;
  out.set(0, 0, 1 - kB * (wy2 + wz2));
  out.set(1, 1, 1 - kB * (wx2 + wz2));
  out.set(2, 2, 1 - kB * (wx2 + wy2));
  double a = kA * w.z, b = kB * (w.x * w.y);
  out.set(0, 1, b - a);
  out.set(1, 0, b + a);
  a = kA * w.y, b = kB * (w.x * w.z);
  out.set(0, 2, b + a);
  out.set(2, 0, b - a);
  a = kA * w.x, b = kB * (w.y * w.z);
  out.set(1, 2, b - a);
  out.set(2, 1, b + a);
}

void sO3FromMu(const Vector3d& w, Matrix3x3d& out)
{
  const double t2 = Vector3d::dot(w, w);
  const double t = std::sqrt(t2);
  double kA, kB;
  // The limits apply to the squared angle, so they stand for 1e-4 and 1e-3 radians. Below them
  // series replace sin(t) / t and (1 - cos(t)) / t², which would be 0 / 0 at zero and lose digits
  // close to it. A zero vector gives exactly the identity.
  if (t2 < 1e-8) {
    kA = 1 - 0.16666667163372 * t2;
    kB = 0.5;
  } else if (t2 < 1e-6) {
    kB = 0.5 - 0.0416666679084301 * t2;
    kA = 1 - 0.16666667163372 * t2 * (1 - 0.16666667163372 * t2);
  } else {
    kA = std::sin(t) / t;
    kB = (1 - std::cos(t)) / t2;
  }
  rodriguesSo3Exp(w, kA, kB, out);
}

void muFromSO3(const Matrix3x3d& r, Vector3d& out)
{
  const double tr = r.get(0, 0) + r.get(1, 1) + r.get(2, 2);
  // v is the rotation axis times the sine of the angle, and tr is 1 + 2 cos(angle). The two limits
  // on tr below are 1 + √2 and 1 - √2, that is 45 and 135 degrees.
  Vector3d v((r.get(2, 1) - r.get(1, 2)) / 2, (r.get(0, 2) - r.get(2, 0)) / 2, (r.get(1, 0) - r.get(0, 1)) / 2);
  const double s = v.length();
  if (tr > 2.414213562373095) {
    // asin is precise at small angles, where acos is not. The test on s keeps the identity from
    // dividing by zero; its result is the zero vector.
    if (s > 0) v.scale(std::asin(s) / s);
    out = v;
    return;
  }
  if (tr > -0.41421356237309515) {
    // Between 45 and 135 degrees the sine is at least 0.7, so s is a sound divisor. A quarter turn
    // about z has tr = 1 and v = (0, 0, 1), giving (0, 0, 1.5708).
    v.scale(std::acos((tr - 1) / 2) / s);
    out = v;
    return;
  }
  // Near a half turn the antisymmetric part is small: the axis comes from
  // the symmetric part, its sign from v.
  const double angle = 3.141592653589793 - std::asin(s);
  const double c = (tr - 1) / 2;
  // With c the cosine, the symmetric part less c on its diagonal is (1 - c) times the axis's outer
  // product with itself, so each row is a multiple of the axis. The row with the largest diagonal
  // is the best conditioned. For diag(1, -1, -1), c = -1, d0 = 2 and the others are 0, so the axis
  // is x and the result (π, 0, 0).
  const double d0 = r.get(0, 0) - c, d1 = r.get(1, 1) - c, d2 = r.get(2, 2) - c;
  Vector3d axis;
  if (d0 * d0 > d1 * d1 && d0 * d0 > d2 * d2)
    axis.set(d0, (r.get(1, 0) + r.get(0, 1)) / 2, (r.get(0, 2) + r.get(2, 0)) / 2);
  else if (d1 * d1 > d2 * d2)
    axis.set((r.get(1, 0) + r.get(0, 1)) / 2, d1, (r.get(2, 1) + r.get(1, 2)) / 2);
  else
    axis.set((r.get(0, 2) + r.get(2, 0)) / 2, (r.get(2, 1) + r.get(1, 2)) / 2, d2);
  // At an exact half turn v is zero and the sign stays as it is; both signs then mean the same
  // rotation.
  if (Vector3d::dot(axis, v) < 0) axis.scale(-1);
  axis.normalize();
  axis.scale(angle);
  out = axis;
}

void rotationPiAboutAxis(const Vector3d& v, Matrix3x3d& out)
{
  Vector3d w = v;
  // v must be non-zero but may have any length. At angle π the sine term is 0 and the other
  // coefficient is 2 / π² = 0.20264.
  w.scale(3.141592653589793 / w.length());
  rodriguesSo3Exp(w, 0, 0.2026423672846756, out);
}

void sO3FromTwoVec(const Vector3d& a, const Vector3d& b, Matrix3x3d& out)
{
  Vector3d n;
  Vector3d::cross(a, b, n);
  // No cross product means parallel, opposite or zero vectors. A zero vector has dot product 0 and
  // so gives the identity; for opposite vectors any perpendicular axis will do.
  if (n.length() == 0) {
    if (Vector3d::dot(a, b) >= 0) {
      out.setIdentity();
    } else {
      Vector3d axis;
      Vector3d::ortho(a, axis);
      rotationPiAboutAxis(axis, out);
    }
    return;
  }
  // Each frame has a direction, the shared normal n and their cross product as columns. B times
  // the transpose of A carries one frame onto the other, so a goes to b and n stays fixed. The
  // transpose serves as the inverse because the columns are orthonormal.
  Vector3d an = a, bn = b;
  an.normalize();
  bn.normalize();
  n.normalize();
  Vector3d t;
  Matrix3x3d A, B;
  A.setColumn(0, an);
  A.setColumn(1, n);
  Vector3d::cross(n, an, t);
  A.setColumn(2, t);
  B.setColumn(0, bn);
  B.setColumn(1, n);
  Vector3d::cross(n, bn, t);
  B.setColumn(2, t);
  A.transpose();
  Matrix3x3d::mult(B, A, out);
}

}  // namespace SO3Util
