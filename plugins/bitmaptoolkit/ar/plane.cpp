// Plane detection: see plane.h.
#include "plugins/bitmaptoolkit/ar/plane.h"

#include <algorithm>
#include <cmath>

#include "plugins/bitmaptoolkit/ar/pose_utils.h"
#include "plugins/bitmaptoolkit/ar/random.h"

namespace {
const size_t kMaxCandidates = 800;
const int kMinCandidates = 50;

// Coordinates copied out of the matrices for the inner loops; entry leads back to the landmark,
// since skipped ones shift the numbering.
struct Candidate {
  float x, y, z;
  size_t entry;  // index in the landmark list
};

// Row 3 of Vt of A (modified, full U and Vt): the null direction of A.
cv::Vec4f nullRow(cv::Mat& A) {
  // FULL_UV is needed because a 3 x 4 matrix would otherwise yield only three rows of Vt. Singular
  // values descend, so row 3 is the exact null vector for three points and the least-squares plane
  // for more. A is overwritten.
  cv::Mat w, u, vt;
  cv::SVDecomp(A, w, u, vt, cv::SVD::MODIFY_A | cv::SVD::FULL_UV);
  return cv::Vec4f(vt.at<float>(3, 0), vt.at<float>(3, 1), vt.at<float>(3, 2), vt.at<float>(3, 3));
}
}  // namespace

int Plane::ResidualRank(int n) {
  // 50 candidates give 20 and 800 give 160; with at least kMinCandidates the rank stays inside the
  // sorted list.
  return std::max(static_cast<int>(0.2 * n), 20);
}

cv::Mat Plane::DetectPlane(cv::Mat view, std::vector<slamPoint>& landmarks, int iterations) {
  std::vector<Candidate> cand;
  size_t count = std::min(landmarks.size(), kMaxCandidates);
  for (size_t i = 0; i < count; i++) {
    const slamPoint& pt = landmarks[i];
    if (pt.source == nullptr) continue;
    cand.push_back({pt.position.at<float>(0), pt.position.at<float>(1), pt.position.at<float>(2), i});
  }
  int n = static_cast<int>(cand.size());
  if (n < kMinCandidates) return transform;

  float best = 1e10f;
  std::vector<float> bestResiduals;
  std::vector<float> residual(n), sorted(n);
  std::vector<int> available(n);
  int k = ResidualRank(n);
  for (int it = 0; it < iterations; it++) {
    for (int i = 0; i < n; i++) available[i] = i;
    size_t left = n;
    // The fourth column stays 1, so a row times (a, b, c, d) is the plane equation at that point.
    cv::Mat A(3, 4, CV_32F, cv::Scalar(1));
    // Three distinct candidates: each draw leaves the list.
    for (int row = 0; row < 3; row++) {
      int r = Random(0, static_cast<int>(left) - 1);
      const Candidate& c = cand[available[r]];
      A.at<float>(row, 0) = c.x;
      A.at<float>(row, 1) = c.y;
      A.at<float>(row, 2) = c.z;
      // The last live index fills the gap, which removes the drawn one in constant time.
      available[r] = available[left - 1];
      left--;
    }
    cv::Vec4f p = nullRow(A);
    // Taken over all four coefficients, so residuals are distances scaled by the normal's share of
    // that length, not plain world distances.
    float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
    for (int j = 0; j < n; j++)
      residual[j] = std::fabs(p[0] * cand[j].x + p[1] * cand[j].y + p[2] * cand[j].z + p[3]) / len;
    // Sorted in a copy, because residual must stay in candidate order to pick the inliers later.
    sorted = residual;
    std::sort(sorted.begin(), sorted.end());
    float m = sorted[k];
    if (m < best) {
      best = m;
      bestResiduals = residual;
    }
  }

  // At most, not below: on an exactly flat cloud the best residual is 0
  // and a strict test would keep no point at all.
  float threshold = 1.4f * best;
  for (size_t j = 0; j < bestResiduals.size(); j++)
    if (bestResiduals[j] <= threshold) points.push_back(landmarks[cand[j].entry]);

  // Must precede Recompute, which reads the pose to find the camera's side; the clone detaches it
  // from the caller's matrix.
  cameraPose = view.clone();
  Recompute();
  return transform;
}

void Plane::Recompute() {
  int n = static_cast<int>(points.size());
  if (n == 0) return;
  cv::Mat A(n, 4, CV_32F, cv::Scalar(1));
  cv::Mat sum = cv::Mat::zeros(3, 1, CV_32F);
  int j = 0;
  for (const slamPoint& pt : points) {
    if (pt.source == nullptr) continue;
    for (int c = 0; c < 3; c++) {
      float v = pt.position.at<float>(c);
      sum.at<float>(c) += v;
      A.at<float>(j, c) = v;
    }
    j++;
  }
  if (j == 0) return;
  // Rows from j on still hold ones and would act as false points at (1, 1, 1).
  cv::Mat rows = A.rowRange(0, j).clone();
  cv::Vec4f p = nullRow(rows);
  float a = p[0], b = p[1], c = p[2];
  origin = sum / static_cast<float>(j);

  if (cameraOffset.empty() && !cameraPose.empty()) {
    cv::Mat R = cameraPose(cv::Rect(0, 0, 3, 3));
    cv::Mat t = cameraPose(cv::Rect(3, 0, 1, 3));
    // The view maps world to camera, so the centre solves R x + t = 0. Later refits keep this
    // first offset.
    cv::Mat centre = -R.t() * t;
    cameraOffset = centre - origin;
  }
  if (!cameraOffset.empty()) {
    // The sign of a null vector is arbitrary; the dot product with the offset settles it.
    float side = cameraOffset.at<float>(0) * a + cameraOffset.at<float>(1) * b + cameraOffset.at<float>(2) * c;
    if (side < 0) {
      a = -a;
      b = -b;
      c = -c;
    }
  }
  float len = std::sqrt(a * a + b * b + c * c);
  normal = (cv::Mat_<float>(3, 1) << a / len, b / len, c / len);

  transform = cv::Mat::eye(4, 4, CV_32F);
  FrameRotation(normal).copyTo(transform(cv::Rect(0, 0, 3, 3)));
  origin.copyTo(transform(cv::Rect(3, 0, 1, 3)));
}

cv::Mat Plane::FrameRotation(const cv::Mat& normal) {
  float nx = normal.at<float>(0), ny = normal.at<float>(1), nz = normal.at<float>(2);
  // v = (0, 1, 0) x normal
  cv::Mat v = (cv::Mat_<float>(3, 1) << nz, 0, -nx);
  double s = cv::norm(v);
  if (s == 0) {
    // Parallel to Y, the axis v / s has no value: no turn, or a half turn
    // about X.
    if (ny > 0) return cv::Mat::eye(3, 3, CV_32F);
    return (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, -1, 0, 0, 0, -1);
  }
  // s is the sine and ny the cosine of the turn. For normal (1, 0, 0), v is (0, 0, -1) and the
  // angle pi / 2, which takes Y onto X.
  double angle = std::atan2(s, static_cast<double>(ny));
  return ExpSO3(cv::Mat(v * static_cast<float>(angle / s)));
}
