/*
 * Turns a face rectangle into a trained picture and follows it with the inherited tracking.
 * SetImage must succeed before Update does anything; initialized_ carries that state, and a lost
 * picture clears it so that the marker can be given another face.
 */
#include "plugins/bitmaptoolkit/ar/face_marker.h"

#include <exception>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

// Truncates at each step: a 100 x 100 face at (0, 0) has a third of 33.3, so the width is 2 * 33 =
// 66 and the left offset 33 / 2 = 16; with the height this gives the box (16, 10, 66, 80). A face
// less than 10 pixels high gives an empty box.
cv::Rect ARfaceBox(const cv::Rect& face) {
  const float third = face.width * (1.f / 3);
  const float tenth = face.height * 0.1f;
  const int width = 2 * static_cast<int>(third), height = 8 * static_cast<int>(tenth);
  return cv::Rect(face.x + static_cast<int>(face.width - 2 * third) / 2,
                  face.y + static_cast<int>(face.height - 8 * tenth) / 2, width, height);
}

namespace {

void setFilter(FilterDoubleExponential3f& f, float s, float c, float p, float jitter, float deviation) {
  f.smoothing = s;
  f.correction = c;
  f.prediction = p;
  f.jitterRadius = jitter;
  f.maxDeviationRadius = deviation;
  f.Reset();
}

}  // namespace

ArFaceMarker::ArFaceMarker(unsigned id, float size) : ArFeaturedMarker(id, size) {
  setFilter(poseFilter_, 0.25f, 0.25f, 0.25f, 0.03f, 0.05f);
  setFilter(poseFilter_, 0.25f, 0.25f, 0.25f, 0.1f, 0.2f);
  initialized_ = false;
  maxCorners_ = 100;
}

void ArFaceMarker::SetImage(const cv::Mat& grey, const std::vector<cv::Rect>& rectangles) {
  // Cleared first, so that an early return leaves the marker free.
  initialized_ = false;
  if (rectangles.empty()) return;
  faceBox_ = ARfaceBox(rectangles[0]);
  // A box reaching out of the frame keeps its part inside.
  const cv::Rect inside = faceBox_ & cv::Rect(0, 0, grey.cols, grey.rows);
  cv::Mat region;
  if (!inside.empty()) region = grey(inside).clone();
  SetTrackedImage(region);
  if (!markerImage_.empty()) {
    const cv::Rect& b = faceBox_;
    faceCorners_ = {cv::Point2f(float(b.x), float(b.y)), cv::Point2f(float(b.x + b.width), float(b.y)),
                    cv::Point2f(float(b.x + b.width), float(b.y + b.height)),
                    cv::Point2f(float(b.x), float(b.y + b.height))};
    {
      // Appended in one hold: the draw pass may be reading the list.
      std::lock_guard<std::mutex> hold(poseLock_);
      std::vector<cv::Point2f> grown = corners_;
      grown.insert(grown.end(), faceCorners_.begin(), faceCorners_.end());
      corners_.swap(grown);
    }
    try {
      cv::Mat mask = cv::Mat::zeros(grey.size(), CV_8UC1);
      // The further rectangles are shifted into the frame: (5, 5) with the face at (100, 50) is
      // drawn at (105, 55).
      for (size_t i = 1; i < rectangles.size(); i++)
        cv::rectangle(mask, rectangles[i] + rectangles[0].tl(), cv::Scalar(255), -1, cv::LINE_8);
      cornerPoints_.clear();
      cv::goodFeaturesToTrack(grey, cornerPoints_, maxCorners_, 0.01, 2, mask, 3, false, 0.03f);
      framePoints_ = cornerPoints_;
      // The next Update tries optical flow first and falls back to feature matching when that
      // fails.
      tracking_ = true;
    } catch (const std::exception& e) {
      ARlogf(2, "AR marker could not detect enough features points : %s", e.what());
      return;
    }
  }
  initialized_ = true;
}

void ArFaceMarker::Update(const cv::Mat& grey, const cv::Mat& colour, const ArIntrinsics& camera, bool mirror) {
  std::lock_guard<std::mutex> hold(updateLock_);
  if (!initialized_) return;
  // The result becomes the new state: a failed search frees the marker for the face worker, and
  // later calls return at once until SetImage runs again.
  initialized_ = detectFeatured(grey, colour, camera.size);
  if (!initialized_) {
    SetVisible(false);
    return;
  }
  try {
    calculateFeaturedExtrinsics(GetSize(), camera, false);
    // A quarter turn about the rotation's own z axis.
    const float c = -4.371139e-08f;
    cv::Mat R;
    cv::Rodrigues(rvec_, R);
    R.convertTo(R, CV_32F);
    // Multiplying on the right turns about the marker's own axis and not the camera's. Both
    // factors need the same element type, hence the conversion of R to CV_32F.
    const cv::Mat Z = (cv::Mat_<float>(3, 3) << c, -1, 0, 1, c, 0, 0, 0, 1);
    cv::Mat turned = R * Z;
    cv::Rodrigues(turned, rvec_);
    storePose(mirror);
  } catch (const std::exception&) {
  }
}
