// AR maths: the plain values that carry positions and orientations through
// the AR toolkit (Vector2, Vector3, BtQuaternion), the rigid pose of the
// SLAM tracker (RigidPose), and pure conversions between them and OpenCV's
// matrices. Every function is pure: no state, no locks, no logging, safe on
// any thread.
//
// Quaternions are (x, y, z, w), w last; a turn of angle t about the unit
// axis a is (a sin(t/2), cos(t/2)). Pose matrices are 4x4 CV_32F
// [R t; 0 0 0 1] addressed (row, column).
#pragma once
#include <opencv2/core.hpp>
#include <opencv2/core/quaternion.hpp>

#include <cstdint>

struct Vector2 {
  float x = 0, y = 0;
  Vector2() = default;
  Vector2(float x_, float y_) : x(x_), y(y_) {}
  Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  Vector2 operator*(float k) const { return {x * k, y * k}; }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  Vector3() = default;
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator*(float k) const { return {x * k, y * k, z * k}; }
};

struct BtQuaternion {
  float x = 0, y = 0, z = 0, w = 1;
  BtQuaternion() = default;
  BtQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static const BtQuaternion IDENTITY;

  // The Hamilton product this (x) q.
  BtQuaternion operator*(const BtQuaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
            w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
  }

  // m: a 4x4 matrix of doubles in column-major order, (r, c) at 4c + r; only
  // its upper 3x3 block is read. flipY negates the block's row 1 first;
  // mirror negates x and w of the result. The result has unit length.
  static BtQuaternion FromRotationMatrix(const double* m, bool mirror, bool flipY);
  // From a (t = 0) to b (t = 1). With shortestPath, b is negated when a.b < 0.
  static BtQuaternion Slerp(float t, const BtQuaternion& a, const BtQuaternion& b, bool shortestPath);
};

// A rigid motion x -> R(rotation) x + translation. The rotation is meant to
// be unit; composition and inverse use the rotation of its direction, and
// renormalised() brings a drifted one back to unit length.
struct RigidPose {
  cv::Quatd rotation{1, 0, 0, 0};
  cv::Vec3d translation{0, 0, 0};
  RigidPose() = default;
  RigidPose(const cv::Quatd& q, const cv::Vec3d& t) : rotation(q), translation(t) {}

  // (this * o)(x) = this(o(x)).
  RigidPose operator*(const RigidPose& o) const;
  RigidPose inverse() const;
  RigidPose renormalised() const;
  // R x + t; a zero rotation gives t.
  cv::Vec3d apply(const cv::Vec3d& x) const;
};

// The largest power of two strictly below n; 0 for n of 0 or 1. Above 2^31
// the wrapping addition gives 0.
uint32_t firstPO2From(uint32_t n);

// The pose's 4x4 CV_32F matrix into out, from the quaternion formula without
// normalising; a quaternion shorter than 1e-10 leaves out untouched.
void Sophus2Cv(const RigidPose& pose, cv::Mat& out);

// Splits the 4x4 CV_32F pose T into the toolkit's orientation and position:
// the rotation (its first column negated when asked) converted with flipY,
// then turned by a half turn about Y on the left; mirror negates p.x.
void cvMatToQuatAndPos(cv::Mat T, BtQuaternion& q, Vector3& p, bool negateFirstColumn, bool mirror);

// Rotation matrix (3x3 CV_32F) of the rotation vector, in single precision.
cv::Mat ExpSO3(const float& x, const float& y, const float& z);
// v: three floats (3x1 or 1x3), read by linear index.
cv::Mat ExpSO3(const cv::Mat& v);

// Pixel of the camera-space point p (rows 0-2 of column 0, floats) under the
// 3x3 float camera matrix K. Z = 0 is the caller's to avoid.
cv::Point2f Camera2Pixel(cv::Mat p, cv::Mat K);
