#include "plugins/bitmaptoolkit/ar/blob_detector.h"

#include <thread>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

ArBlobDetectorSeams& ARblobDetectorSeams() {
  static ArBlobDetectorSeams seams;
  return seams;
}

ArBlobDetector::ArBlobDetector(const cv::SimpleBlobDetector::Params& params)
    : detector_(cv::SimpleBlobDetector::create(params)) {
  StartThreading([this] { GoThread(); });
}

// Joined before the members the loop uses go.
ArBlobDetector::~ArBlobDetector() { StopThreading(); }

void ArBlobDetector::Pause() {
  paused_.store(true, std::memory_order_release);
  newFrame_.store(false, std::memory_order_release);
}

void ArBlobDetector::Resume() { paused_.store(false, std::memory_order_release); }

std::vector<cv::Point3f> ArBlobDetector::GetLastDotList() {
  std::lock_guard<std::mutex> hold(lock_);
  return dots_;
}

cv::Size ArBlobDetector::GetLastBufferSize() {
  std::lock_guard<std::mutex> hold(lock_);
  return size_;
}

uint64_t ArBlobDetector::Passes() {
  std::lock_guard<std::mutex> hold(passLock_);
  return passes_;
}

bool ArBlobDetector::WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(passLock_);
  return passDone_.wait_for(hold, deadline, [&] { return passes_ >= n; });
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

void ArBlobDetector::GoThread() {
  while (IsRunning()) {
    if (paused_.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (!newFrame_.exchange(false, std::memory_order_acq_rel)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Anything else that fails (memory) drops the pass: an exception must
    // not leave the thread's function, which would end the process.
    try {
      pass();
    } catch (const std::exception& e) {
      ARlogf(16, "ArBlobDetector::GoThread() : %s", e.what());
    }
    {
      std::lock_guard<std::mutex> hold(passLock_);
      passes_++;
    }
    passDone_.notify_all();
  }
}
