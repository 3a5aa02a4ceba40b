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

  void Pause();
  void Resume();
  void NotifyNewFrame() { newFrame_.store(true, std::memory_order_release); }

  // Passes that took an announced frame and finished, and the grey frame
  // the last one worked on (for tests).
  uint64_t Passes();
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline);
  cv::Mat LastGrey();

  // The worker's grey frame of a hand-over: resized (bicubic) and equalised.
  static cv::Mat PrepareGrey(const cv::Mat& grey);

 private:
  void GoThread();
  void pass();

  ArManager& manager_;
  LASTDATA data_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> newFrame_{false};
  std::mutex passLock_;
  std::condition_variable passDone_;
  uint64_t passes_ = 0;
  cv::Mat lastGrey_;
  btopenutils::Thread thread_;
};
