// Double-exponential (Holt) smoothing of tracked image corners, with a
// jitter dead-band that pulls small moves towards the history and a clamp
// on how far the prediction may run ahead of the measurement. Its owner
// writes the parameters and calls Reset before the first Update; every
// call comes from the owner's worker thread under the owner's lock.
#pragma once
#include <opencv2/core.hpp>
#include <vector>

struct FilterDoubleExponential {
  static constexpr int POINTS = 4;

  std::vector<cv::Point_<float>> output;          // what the owner reads
  std::vector<cv::Point_<float>> lastInput;       // the raw points of the last update
  std::vector<cv::Point_<float>> previousOutput;  // the filtered history
  std::vector<cv::Point_<float>> trend;           // per point, per update
  float smoothing = 0;
  float correction = 0;
  float prediction = 0;
  float jitterRadius = 0;
  float maxDeviationRadius = 0;
  unsigned updateCount = 0;  // 0 after Reset, 1 after the first update, then 2

  // Count 0 and four (0, 0) points in every list.
  void Reset();
  // Advances the filter with the first four points; fewer than four change
  // nothing. A jitter radius that is not positive turns the dead-band off.
  void Update(std::vector<cv::Point_<float>> points);
};

// The same parameter block over two 3-D points; only reset is used.
struct FilterDoubleExponential3f {
  static constexpr int POINTS = 2;

  std::vector<cv::Point3_<float>> output;
  std::vector<cv::Point3_<float>> lastInput;
  std::vector<cv::Point3_<float>> previousOutput;
  std::vector<cv::Point3_<float>> trend;
  float smoothing = 0;
  float correction = 0;
  float prediction = 0;
  float jitterRadius = 0;
  float maxDeviationRadius = 0;
  unsigned updateCount = 0;

  // Count 0 and two (0, 0, 0) points in every list.
  void Reset();
};
