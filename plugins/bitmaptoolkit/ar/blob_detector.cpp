#include "plugins/bitmaptoolkit/ar/blob_detector.h"

ArBlobDetectorSeams& ARblobDetectorSeams() {
  static ArBlobDetectorSeams seams;
  return seams;
}

ArBlobDetector::ArBlobDetector(const cv::SimpleBlobDetector::Params& params)
    : params_(params), detector_(cv::SimpleBlobDetector::create(params)) {
  StartThreading([this] { loop_.Run(*this, "ArBlobDetector", [this] { pass(); }); });
}

// Joined before the members the loop uses go.
ArBlobDetector::~ArBlobDetector() { StopThreading(); }

std::vector<cv::Point3f> ArBlobDetector::GetLastDotList() {
  std::lock_guard<std::mutex> hold(lock_);
  return dots_;
}

cv::Size ArBlobDetector::GetLastBufferSize() {
  std::lock_guard<std::mutex> hold(lock_);
  return size_;
}

std::vector<cv::Point3f> ArBlobDetector::DetectBlobs(const cv::Mat& image, ArIntrinsics, bool) {
  std::vector<cv::Point3f> dots;
  try {
    std::vector<cv::KeyPoint> points;
    detector_->detect(image, points);
    dots.reserve(points.size());
    for (const cv::KeyPoint& p : points) dots.emplace_back(p.pt.x, p.pt.y, p.size);
  } catch (const cv::Exception&) {
    // Parameters OpenCV refuses (a threshold step of 0) fail every frame:
    // the frame has no dots, and the log is not flooded.
    dots.clear();
  }
  return dots;
}

void ArBlobDetector::pass() {
  if (ARblobDetectorSeams().copy)
    ARblobDetectorSeams().copy(*ArManager::GetInstance(), data_);
  else
    ArManager::GetInstance()->GetLastData(data_);
  const cv::Mat& grey = data_.grayFrame;
  // The intrinsics are not used, but no blob is reported before they are
  // valid.
  if (grey.empty() || grey.type() != CV_8UC1 || !data_.camParam.GetCameraParameter().isValid()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    size_ = grey.size();
  }
  std::vector<cv::Point3f> dots = DetectBlobs(grey, data_.camParam.GetCameraParameter(), data_.mirror);
  std::lock_guard<std::mutex> hold(lock_);
  dots_.swap(dots);
}
