/*
 * Smooths four corner points by keeping a filtered position and a trend for each, and places the
 * result ahead along that trend. The first two updates after Reset only prime the history: one
 * passes the points through, the next averages two. Later updates damp jitter, blend, predict and
 * clamp, in that order, each step working on the result of the one before.
 */
#include "plugins/bitmaptoolkit/ar/filter_double_exponential.h"

#include <cmath>

void FilterDoubleExponential::Reset() {
  updateCount = 0;
  for (auto* list : {&output, &lastInput, &previousOutput, &trend}) list->assign(POINTS, cv::Point_<float>(0, 0));
}

void FilterDoubleExponential::Update(std::vector<cv::Point_<float>> points) {
  if (points.size() < static_cast<size_t>(POINTS)) return;
  // A list the owner left short (no Reset) is filled up as Reset would.
  for (auto* list : {&output, &lastInput, &previousOutput, &trend})
    if (list->size() < static_cast<size_t>(POINTS)) list->resize(POINTS, cv::Point_<float>(0, 0));

  const float a = smoothing, c = correction, p = prediction, J = jitterRadius, D = maxDeviationRadius;
  std::vector<cv::Point_<float>> newTrend(POINTS);
  for (int i = 0; i < POINTS; i++) {
    const cv::Point_<float> m = points[i], s = previousOutput[i], r = lastInput[i], b = trend[i];
    if (updateCount == 0) {
      output[i] = m;
      newTrend[i] = cv::Point_<float>(0, 0);
    } else if (updateCount == 1) {
      output[i] = (m + r) * 0.5f;
      newTrend[i] = (output[i] - s) * c + b * (1 - c);
    } else {
      const float d = static_cast<float>(cv::norm(m - s));
      cv::Point_<float> x = m;
      // With J = 4 and d = 1, a quarter of x comes from the measurement and three quarters from
      // the history; at d = J x is the measurement itself, so the dead-band ends without a jump.
      if (J > 0 && d <= J) x = m * (d / J) + s * (1 - d / J);
      const cv::Point_<float> f = x * (1 - a) + (s + b) * a;
      newTrend[i] = (f - s) * c + b * (1 - c);
      cv::Point_<float> q = f + newTrend[i] * p;
      const float e = static_cast<float>(cv::norm(q - m));
      if (e > D) q = q * (D / e) + m * (1 - D / e);
      output[i] = q;
    }
  }
  // The history is the predicted and clamped output, not f, so the next distance and trend start
  // from what the owner was given.
  previousOutput = output;
  lastInput.assign(points.begin(), points.begin() + POINTS);
  trend = newTrend;
  if (updateCount < 2) updateCount++;
}

void FilterDoubleExponential3f::Reset() {
  updateCount = 0;
  for (auto* list : {&output, &lastInput, &previousOutput, &trend})
    list->assign(POINTS, cv::Point3_<float>(0, 0, 0));
}
