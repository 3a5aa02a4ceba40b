// The picture-marker worker: on its own thread it takes the newest frame
// of its manager's hand-over, brings the grey copy to at most 640 x 480,
// equalises it, and updates the picture markers; while one is visible,
// only the last visible one in set order is searched. It polls as the
// fiducial worker does.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "plugins/bitmaptoolkit/ar/ar_thread.h"
#include "plugins/bitmaptoolkit/ar/ar_worker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"

// The size a worker brings a grey frame of size to: 640 wide when it is
// wider than high, else 480 high.
cv::Size ARworkingFrameSize(cv::Size size);

class ArFeaturedDetector {
 public:
  explicit ArFeaturedDetector(ArManager& manager);
  ~ArFeaturedDetector();
  ArFeaturedDetector(const ArFeaturedDetector&) = delete;
  ArFeaturedDetector& operator=(const ArFeaturedDetector&) = delete;

  void Pause() { loop_.Pause(); }
  void Resume() { loop_.Resume(); }
  void NotifyNewFrame() { loop_.NotifyNewFrame(); }

  // Passes that took an announced frame and finished, and the grey frame
  // the last one worked on (for tests).
  uint64_t Passes() { return loop_.Passes(); }
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) { return loop_.WaitForPasses(n, deadline); }
  cv::Mat LastGrey();

  // The worker's grey frame of a hand-over: resized (bicubic) and equalised.
  static cv::Mat PrepareGrey(const cv::Mat& grey);

 private:
  void pass();

  ArManager& manager_;
  LASTDATA data_;
  std::mutex greyLock_;
  cv::Mat lastGrey_;
  ArWorkerLoop loop_;
  // Last: the thread starts once everything above exists.
  btopenutils::Thread thread_;
};
