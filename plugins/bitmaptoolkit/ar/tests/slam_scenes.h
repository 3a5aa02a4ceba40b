// Camera sequences with known trajectories for the SLAM tracker: a
// textured floor (z = 0, z up), optionally a room's wall at y = 0.8 facing
// the camera, rendered at 640x480 with K = (500, 500, 320, 240) by the
// planes' homographies, reduced to 256x128 with INTER_AREA and equalised as
// the SLAM worker does. Poses are camera-to-world in OpenCV's camera axes
// (x right, y down, z forward).
#pragma once
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/bitmaptoolkit/ar/pose_utils.h"

namespace slamscene {

inline const cv::Size kCamera(640, 480), kSlam(256, 128);
inline const int kFrames = 120;

inline cv::Matx33d cameraK() { return cv::Matx33d(500, 0, 320, 0, 500, 240, 0, 0, 1); }
// The SLAM image's intrinsics: the camera's scaled per axis about the
// pixels' centres, as INTER_AREA reduces them.
inline cv::Matx33d slamK() {
  const double sx = double(kSlam.width) / kCamera.width, sy = double(kSlam.height) / kCamera.height;
  return cv::Matx33d(500 * sx, 0, (320 + 0.5) * sx - 0.5, 0, 500 * sy, (240 + 0.5) * sy - 0.5, 0, 0, 1);
}

// Blurred noise with discs, rectangles and lines, from a fixed seed.
inline cv::Mat texture(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat noise(size / 4, CV_8UC1), t;
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::resize(noise, t, size, 0, 0, cv::INTER_CUBIC);
  cv::GaussianBlur(t, t, cv::Size(0, 0), 1.5);
  cv::normalize(t, t, 0, 255, cv::NORM_MINMAX);
  const int shapes = size.area() / 20000;
  for (int i = 0; i < shapes; i++) {
    cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::Point b = a + cv::Point(rng.uniform(-60, 60), rng.uniform(-60, 60));
    cv::Scalar grey(rng.uniform(0, 256));
    switch (i % 3) {
      case 0: cv::circle(t, a, rng.uniform(6, 30), grey, cv::FILLED, cv::LINE_AA); break;
      case 1: cv::rectangle(t, a, b, grey, cv::FILLED, cv::LINE_AA); break;
      default: cv::line(t, a, b, grey, rng.uniform(2, 6), cv::LINE_AA); break;
    }
  }
  return t;
}

// Camera-to-world pose of a camera at c looking at target, world z up.
inline RigidPose lookAt(const cv::Vec3d& c, const cv::Vec3d& target) {
  cv::Vec3d z = cv::normalize(target - c);
  cv::Vec3d x = cv::normalize(z.cross(cv::Vec3d(0, 0, 1)));
  cv::Vec3d y = z.cross(x);
  cv::Matx33d R(x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]);
  return RigidPose(cv::Quatd::createFromRotMat(R), c);
}

enum class Path { Sweep, Orbit };

// Sweep: 1.2 sideways at 1.1 to 1.3 above the floor, about 35 degrees down
// toward a point moving along the floor. Orbit: 1 rad about the origin,
// radius 1.8, height 1.3, looking at the origin.
inline std::vector<RigidPose> trajectory(Path path) {
  std::vector<RigidPose> poses;
  for (int i = 0; i < kFrames; i++) {
    const double s = double(i) / (kFrames - 1);
    if (path == Path::Sweep) {
      cv::Vec3d c(-0.6 + 1.2 * s, -1.71, 1.2 + 0.1 * std::sin(2 * CV_PI * s));
      poses.push_back(lookAt(c, cv::Vec3d(-0.45 + 0.9 * s, 0, 0)));
    } else {
      const double a = -0.5 + s;
      poses.push_back(lookAt(cv::Vec3d(1.8 * std::sin(a), -1.8 * std::cos(a), 1.3), cv::Vec3d(0, 0, 0)));
    }
  }
  return poses;
}

// The similarity that best takes estimated camera centres onto the true
// ones (cv::estimateAffine3D with its scale): the scale, and how far the
// farthest moved centre stays from its true one. Scale 0: no fit.
struct CentreFit {
  double scale = 0, worst = 0;
};
inline CentreFit fitCentres(const std::vector<cv::Point3d>& estimated, const std::vector<cv::Point3d>& actual) {
  CentreFit out;
  double scale = 0;
  const cv::Mat fit = cv::estimateAffine3D(estimated, actual, &scale, true);
  if (fit.empty()) return out;
  const cv::Matx34d T(fit);
  const cv::Matx33d R = T.get_minor<3, 3>(0, 0);
  const cv::Vec3d t(T(0, 3), T(1, 3), T(2, 3));
  out.scale = scale;
  for (size_t i = 0; i < estimated.size(); i++) {
    const cv::Vec3d moved = scale * (R * cv::Vec3d(estimated[i])) + t;
    out.worst = std::max(out.worst, cv::norm(moved - cv::Vec3d(actual[i])));
  }
  return out;
}

struct Scene {
  bool wall;
  cv::Mat floor = texture(cv::Size(2048, 2048), 7), wallTexture;
  // Metres per texture pixel; the floor spans x -6..6, y -4..8, the wall
  // x -6..6 at heights 0..3.
  double floorM = 12.0 / 2048, wallM = 12.0 / 2048;
  explicit Scene(bool withWall) : wall(withWall) {
    if (wall) wallTexture = texture(cv::Size(2048, 512), 11);
  }

  // The 640x480 grey camera frame seen from camToWorld.
  cv::Mat renderCamera(const RigidPose& camToWorld) const {
    const RigidPose view = camToWorld.inverse();
    const cv::Matx33d R = view.rotation.toRotMat3x3();
    const cv::Vec3d t = view.translation;
    const cv::Matx33d K = cameraK();
    // Floor texture pixel (i, j) -> world (x, y, 0).
    const cv::Matx33d A(floorM, 0, -6, 0, -floorM, 8, 0, 0, 1);
    const cv::Matx33d floorH = K * cv::Matx33d(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]) * A;
    cv::Mat big;
    cv::warpPerspective(floor, big, cv::Mat(floorH), kCamera, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    if (wall) {
      // Wall texture pixel (i, j) -> world (x, 0.8, z); the wall hides the
      // floor behind it.
      const cv::Matx33d B(wallM, 0, -6, 0, -wallM, 3, 0, 0, 1);
      const cv::Vec3d o = t + cv::Vec3d(R(0, 1), R(1, 1), R(2, 1)) * 0.8;
      const cv::Matx33d wallH = K * cv::Matx33d(R(0, 0), R(0, 2), o[0], R(1, 0), R(1, 2), o[1], R(2, 0), R(2, 2), o[2]) * B;
      cv::Mat seen, mask;
      cv::warpPerspective(wallTexture, seen, cv::Mat(wallH), kCamera, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
      cv::warpPerspective(cv::Mat(wallTexture.size(), CV_8UC1, cv::Scalar(255)), mask, cv::Mat(wallH), kCamera,
                          cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
      seen.copyTo(big, mask);
    }
    return big;
  }

  // The 256x128 equalised grey frame seen from camToWorld.
  cv::Mat render(const RigidPose& camToWorld) const {
    cv::Mat small;
    cv::resize(renderCamera(camToWorld), small, kSlam, 0, 0, cv::INTER_AREA);
    cv::equalizeHist(small, small);
    return small;
  }
};

}  // namespace slamscene
