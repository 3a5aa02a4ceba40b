// Known marker poses and what the toolkit must report for them: the
// pose in OpenCV's camera axes, the image corners OpenCV projects from it
// through K = (500, 500, 320, 240), and the toolkit's orientation of it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/camera_param.h"
#include "plugins/bitmaptoolkit/ar/marker.h"
#include "plugins/bitmaptoolkit/ar/pose_utils.h"

inline const double kPi = 3.14159265358979323846;
inline const float kSide = 0.1f;

inline double rad(double degrees) { return degrees * kPi / 180; }

inline cv::Matx33d turn(cv::Vec3d axis, double degrees) {
  cv::Matx33d R;
  cv::Rodrigues(cv::Vec3d(axis / cv::norm(axis) * rad(degrees)), R);
  return R;
}

// A marker pose in OpenCV's camera axes: a marker facing the camera is
// turned half a turn about x (its y up, its z towards the camera), then
// turned in its own plane, then tilted about a camera axis.
struct Pose {
  cv::Matx33d R;
  cv::Vec3d t;
};
inline Pose pose(cv::Vec3d t, cv::Vec3d tiltAxis = {1, 0, 0}, double tilt = 0, double inPlane = 0) {
  return {turn(tiltAxis, tilt) * turn({1, 0, 0}, 180) * turn({0, 0, 1}, inPlane), t};
}

inline ArCameraParam camera() { return ArCameraParam(640, 480, 0.1f, 100, Vector2(500, 500), Vector2(320, 240)); }

// The image corners of a marker of the given side at the pose, in the
// detector's order (from the printed top-left, clockwise in the image).
inline ArMarkerDetection detectionAt(const Pose& p, double side = kSide, int id = 7) {
  const double h = side / 2;
  const std::vector<cv::Point3d> object{{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
  cv::Vec3d r;
  cv::Rodrigues(p.R, r);
  std::vector<cv::Point2d> image;
  cv::projectPoints(object, r, p.t, cv::Matx33d(500, 0, 320, 0, 500, 240, 0, 0, 1), cv::noArray(), image);
  ArMarkerDetection d;
  d.id = id;
  for (const cv::Point2d& q : image) d.corners.emplace_back(float(q.x), float(q.y));
  return d;
}

struct Q {
  double x, y, z, w;
};
inline Q of(const BtQuaternion& q) { return {q.x, q.y, q.z, q.w}; }

// The orientation the toolkit reports for R: the quarter turn about the
// marker's x, the model-view matrix (column-major, row 2 negated) and the
// quaternion of its flipped rotation.
inline Q expectedOrientation(const cv::Matx33d& R, bool mirror) {
  const double c = -4.371139e-08;
  const cv::Matx33d turned = R * cv::Matx33d(1, 0, 0, 0, c, -1, 0, 1, c);
  double M[16] = {0};
  for (int r = 0; r < 3; r++)
    for (int col = 0; col < 3; col++) M[4 * col + r] = (r == 2 ? -1 : 1) * turned(r, col);
  M[15] = 1;
  return of(BtQuaternion::FromRotationMatrix(M, mirror, true));
}

inline void expectNear(const Vector3& got, cv::Vec3d want, double tol) {
  EXPECT_NEAR(got.x, want[0], tol);
  EXPECT_NEAR(got.y, want[1], tol);
  EXPECT_NEAR(got.z, want[2], tol);
}

inline void expectSameUpToSign(const Q& got, const Q& want, double tol) {
  const double s = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w < 0 ? -1 : 1;
  EXPECT_NEAR(got.x, s * want.x, tol);
  EXPECT_NEAR(got.y, s * want.y, tol);
  EXPECT_NEAR(got.z, s * want.z, tol);
  EXPECT_NEAR(got.w, s * want.w, tol);
}

// The rotation angle, in degrees, between two unit quaternions.
inline double degreesBetween(const Q& a, const Q& b) {
  const double d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2 * std::acos(std::min(1.0, d)) * 180 / kPi;
}
