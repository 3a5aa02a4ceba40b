// Fixed-size maths of the orientation tracker: 3-vectors, 3x3 and 4x4
// matrices, float quaternions and the rotation-group helpers. Everything is
// passed by value or filled in place; nothing allocates.
//
// Matrices are row-major: element (r, c) of a Matrix3x3d is at 3r + c, of a
// Matrix4 at 4r + c.
#pragma once

struct Vector3d {
  double x = 0, y = 0, z = 0;

  Vector3d() = default;
  Vector3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

  void set(double ax, double ay, double az) { x = ax, y = ay, z = az; }
  void set(const Vector3d& o) { *this = o; }
  void setComponent(int i, double v);
  double component(int i) const { return i == 0 ? x : i == 1 ? y : z; }
  void setZero() { x = y = z = 0; }
  void scale(double s) { x *= s, y *= s, z *= s; }
  double length() const;
  // A zero vector stays zero.
  void normalize();
  // The index of the largest absolute component; ties go to the later one.
  int largestAbsComponent() const;

  static double dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static void add(const Vector3d& a, const Vector3d& b, Vector3d& out);
  static void sub(const Vector3d& a, const Vector3d& b, Vector3d& out);
  static void cross(const Vector3d& a, const Vector3d& b, Vector3d& out);
  // A unit vector orthogonal to v (v non-zero).
  static void ortho(const Vector3d& v, Vector3d& out);
};

struct Matrix3x3d {
  double m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

  double get(int r, int c) const { return m[3 * r + c]; }
  void set(int r, int c, double v) { m[3 * r + c] = v; }
  void set(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
           double m22);
  void setZero();
  void setIdentity();
  // Writes the three diagonal elements only.
  void setDiagonal(double d);
  void getColumn(int c, Vector3d& out) const;
  void setColumn(int c, const Vector3d& v);
  void scale(double s);
  void plusEquals(const Matrix3x3d& o);
  void minusEquals(const Matrix3x3d& o);
  void transpose();
  void transpose(Matrix3x3d& out) const;
  double determinant() const;
  // False, out untouched, when the determinant is exactly 0.
  bool invert(Matrix3x3d& out) const;

  static void add(const Matrix3x3d& a, const Matrix3x3d& b, Matrix3x3d& out);
  static void mult(const Matrix3x3d& a, const Matrix3x3d& b, Matrix3x3d& out);
  static void mult(const Matrix3x3d& a, const Vector3d& v, Vector3d& out);
};

struct Matrix4 {
  double m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  static const Matrix4 IDENTITY;

  double get(int r, int c) const { return m[4 * r + c]; }
  void set(int r, int c, double v) { m[4 * r + c] = v; }
  // This times other.
  Matrix4 concatenate(const Matrix4& other) const;
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  static const Quaternion IDENTITY;

  // From the rotation part of a row-major 4x4 matrix.
  static Quaternion FromRotationMatrix(const double m[16]);
  // The Hamilton product a (x) b, vector part first, in float.
  static Quaternion multiply(const Quaternion& a, const Quaternion& b);
};

namespace SO3Util {
// The rotation taking direction a to direction b.
void sO3FromTwoVec(const Vector3d& a, const Vector3d& b, Matrix3x3d& out);
// A half turn about v.
void rotationPiAboutAxis(const Vector3d& v, Matrix3x3d& out);
// Rotation vector to matrix (the exponential map).
void sO3FromMu(const Vector3d& w, Matrix3x3d& out);
// Matrix to rotation vector (the logarithm).
void muFromSO3(const Matrix3x3d& r, Vector3d& out);
void rodriguesSo3Exp(const Vector3d& w, double kA, double kB, Matrix3x3d& out);
}  // namespace SO3Util
