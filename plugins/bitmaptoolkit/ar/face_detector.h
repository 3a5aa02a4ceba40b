// The face worker: on its own thread it takes the newest frame of its
// manager's hand-over, brings the grey copy to at most 640 x 480, finds
// faces with the LBP frontal-face cascade while some face marker is free,
// gives each face that no marker follows to the first free one, and
// updates every face marker. It polls as the fiducial worker does.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <opencv2/objdetect.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/ar_thread.h"
#include "plugins/bitmaptoolkit/ar/ar_worker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"

class ArFaceDetector {
 public:
  // The cascade, relative to the process's working directory.
  static constexpr const char* CASCADE = "plugins/btdata/lbpcascade_frontalface.xml";

  explicit ArFaceDetector(ArManager& manager);
  ~ArFaceDetector();
  ArFaceDetector(const ArFaceDetector&) = delete;
  ArFaceDetector& operator=(const ArFaceDetector&) = delete;

  void Pause() { loop_.Pause(); }
  void Resume() { loop_.Resume(); }
  void NotifyNewFrame() { loop_.NotifyNewFrame(); }
  uint64_t Passes() { return loop_.Passes(); }
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) { return loop_.WaitForPasses(n, deadline); }
  bool HasCascade() const { return !classifier_.empty(); }

  // Finds the faces of grey and gives each unclaimed one to the first free
  // face marker of markers; camera's image size is the grid of the
  // markers' corners, which are compared in grey-frame pixels.
  std::vector<cv::Rect> DetectFaces(const cv::Mat& grey, const std::vector<ArMarker*>& markers,
                                    const ArIntrinsics& camera, bool mirror);

 private:
  void pass();

  ArManager& manager_;
  cv::CascadeClassifier classifier_;
  LASTDATA data_;
  ArWorkerLoop loop_;
  // Last: the thread starts once everything above exists.
  btopenutils::Thread thread_;
};
