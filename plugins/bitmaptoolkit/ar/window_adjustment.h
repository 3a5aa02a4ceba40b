// A small bundle adjustment over a window of views and the points they see:
// Levenberg-Marquardt on the reprojection errors with Huber weights, the
// points eliminated by the Schur complement so the reduced system is only
// six unknowns per free view wide.
#pragma once
#include <opencv2/core.hpp>

#include <vector>

struct AdjustView {
  cv::Matx33d R;  // world to camera
  cv::Vec3d t;
  bool fixed = false;
};

struct AdjustPoint {
  cv::Vec3d world;
  bool fixed = false;  // seen by one view only: it holds that view, it is not moved
};

struct AdjustObservation {
  int view = 0, point = 0;
  cv::Point2d pixel;
};

// Moves the free views and points to lower the robust reprojection cost;
// returns false when no step lowered it (nothing is changed then).
bool adjustWindow(const cv::Matx33d& K, std::vector<AdjustView>& views, std::vector<AdjustPoint>& points,
                  const std::vector<AdjustObservation>& observations, int iterations, double huber);
