// A blob detector: on a thread of its own it takes the newest frame of the
// AR manager's hand-over, finds bright or dark spots in its grey copy with
// OpenCV's SimpleBlobDetector, and keeps the last frame's dots for the VM
// thread. It polls like every AR worker: 1 ms while no frame is announced,
// 50 ms while paused.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <opencv2/features2d.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/ar_thread.h"
#include "plugins/bitmaptoolkit/ar/ar_worker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"

// The copy of the hand-over a pass makes, replaceable by tests; empty
// means ArManager::GetLastData.
struct ArBlobDetectorSeams {
  std::function<void(ArManager& manager, LASTDATA& out)> copy;
  void reset() { *this = ArBlobDetectorSeams(); }
};
ArBlobDetectorSeams& ARblobDetectorSeams();

class ArBlobDetector : public btopenutils::Thread {
 public:
  // Starts the worker; the parameters reach OpenCV unchanged.
  explicit ArBlobDetector(const cv::SimpleBlobDetector::Params& params);
  // Stops and joins the worker.
  ~ArBlobDetector();

  // A frame announced before the pause is dropped.
  void Pause() { loop_.Pause(); }
  void Resume() { loop_.Resume(); }
  // The manager's announcement of a new frame.
  void NotifyNewFrame() { loop_.NotifyNewFrame(); }

  // One point per blob of the last detected frame: x and y its centre in
  // pixels, z its diameter in pixels.
  std::vector<cv::Point3f> GetLastDotList();
  // The grey frame's size of the last frame taken; (0, 0) before any.
  cv::Size GetLastBufferSize();

  // The blobs of one image, in OpenCV's order; none when OpenCV throws.
  // The camera parameters and the mirror flag do not change the answer.
  std::vector<cv::Point3f> DetectBlobs(const cv::Mat& image, ArIntrinsics camera, bool mirror);

  // The parameters it was made with.
  const cv::SimpleBlobDetector::Params& Parameters() const { return params_; }

  // Passes that took an announced frame and finished (skipped or not).
  uint64_t Passes() { return loop_.Passes(); }
  // Waits until at least n passes have finished; false at the deadline.
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) { return loop_.WaitForPasses(n, deadline); }

 private:
  void pass();

  cv::SimpleBlobDetector::Params params_;
  cv::Ptr<cv::SimpleBlobDetector> detector_;
  LASTDATA data_;
  std::vector<cv::Point3f> dots_;
  cv::Size size_{0, 0};
  // Guards dots_ and size_.
  std::mutex lock_;
  ArWorkerLoop loop_;
};
