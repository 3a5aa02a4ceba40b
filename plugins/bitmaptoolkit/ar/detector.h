// The fiducial-marker worker: on its own thread it takes the newest frame
// of its manager's hand-over, finds the printed markers in its grey copy
// with OpenCV's aruco and moves every fiducial marker. It polls: 1 ms
// while no frame is announced, 50 ms while paused.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <opencv2/aruco.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/worker_loop.h"
#include "plugins/bitmaptoolkit/ar/manager.h"

// What a pass calls, replaceable by tests: the copy of the hand-over and
// the detection on the grey frame. Empty members mean the real calls.
struct ArDetectorSeams {
  std::function<void(ArManager& manager, LASTDATA& out)> copy;
  std::function<void(const cv::Mat& grey, std::vector<std::vector<cv::Point2f>>& corners, std::vector<int>& ids)>
      detect;
  void reset() { *this = ArDetectorSeams(); }
};
ArDetectorSeams& ARdetectorSeams();

// The detector's aruco settings: sides of at least 5 % of the larger frame
// side, threshold constant 7, 5 pixels a cell when reading the code,
// corners refined on the contour, error correction 0.2.
cv::Ptr<cv::aruco::DetectorParameters> ARfiducialParameters();

class ArDetector {
 public:
  explicit ArDetector(ArManager& manager);
  // Stops and joins the worker.
  ~ArDetector();
  ArDetector(const ArDetector&) = delete;
  ArDetector& operator=(const ArDetector&) = delete;

  // A frame announced before the pause is dropped.
  void Pause() { loop_.Pause(); }
  void Resume() { loop_.Resume(); }
  bool IsPaused() const { return loop_.IsPaused(); }
  // The manager's announcement of a new frame.
  void NotifyNewFrame() { loop_.NotifyNewFrame(); }

  // Passes that took an announced frame and finished (skipped or not).
  uint64_t Passes() { return loop_.Passes(); }
  // Waits until at least n passes have finished; false at the deadline.
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) { return loop_.WaitForPasses(n, deadline); }

  // The detections of one grey frame, with the markers too near an edge
  // dropped (within 1.5 % of the side), as the marker list of a pass.
  std::vector<ArMarkerDetection> Detect(const cv::Mat& grey);

 private:
  void pass();

  ArManager& manager_;
  cv::Ptr<cv::aruco::DetectorParameters> parameters_;
  cv::Ptr<cv::aruco::Dictionary> dictionary_;
  LASTDATA data_;
  // Last: the thread starts once everything above exists.
  ArWorkerLoop loop_;
};
