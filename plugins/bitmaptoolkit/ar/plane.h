// Plane detection for markerless AR: the dominant plane in a cloud of SLAM
// landmarks, found by a RANSAC search over three-point hypotheses, refitted
// to its inliers by least squares, its normal turned toward the camera, and
// the plane's frame built on it (origin at the inliers' centroid, Y along
// the normal, X and Z in the plane by the shortest turn of Y onto the
// normal).
#pragma once
#include <opencv2/core.hpp>

#include <vector>

// The SLAM tracker's own point; here only whether there is one matters.
class SlamLandmark;

// One landmark. Copies share the position's data, as cv::Mat copies do.
struct slamPoint {
  const SlamLandmark* source = nullptr;  // null: no point, ignored by the fit
  float u = 0, v = 0;                    // pixel in the SLAM image, truncated
  cv::Mat position;                      // 3x1 CV_32F, world coordinates
  cv::Scalar colour{0, 0, 255, 0};
  float inverseDepth = 0;
};

class Plane {
 public:
  cv::Mat normal;        // 3x1 CV_32F, unit, on the camera's side
  cv::Mat origin;        // 3x1 CV_32F, centroid of the inliers
  cv::Mat transform;     // 4x4 CV_32F plane-to-world [R o; 0 0 0 1]; empty until found
  std::vector<slamPoint> points;  // the inliers, in landmark order
  cv::Mat cameraPose;    // 4x4 CV_32F world-to-camera view at detection
  cv::Mat cameraOffset;  // 3x1 CV_32F camera centre - origin, set by the first refit

  // Searches the first 800 landmarks (those with a source) with the given
  // number of hypotheses; the transform, empty when no plane was found
  // (fewer than 50 candidates).
  cv::Mat DetectPlane(cv::Mat view, std::vector<slamPoint>& landmarks, int iterations);
  // Refits the plane to its points with a source; nothing changes when none.
  void Recompute();

  // The rank of the residual that scores a hypothesis among n candidates.
  static int ResidualRank(int n);
  // 3x3 CV_32F: the shortest rotation taking (0, 1, 0) onto the unit normal;
  // the identity for (0, 1, 0), a half turn about X for (0, -1, 0).
  static cv::Mat FrameRotation(const cv::Mat& normal);
};
