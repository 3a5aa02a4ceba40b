// The NFT worker: on its thread it reduces each frame to at most 640 px on
// its larger side, equalises it, tracks every found marker and carries out
// zone requests; while some marker is not found it hands the frame, with
// the found markers blacked out and their pages skipped, to a matching
// thread, at most one at a time, so the costly search never holds up
// tracking.
//
// Locks: the data lock guards the marker set, the matcher, the tracker
// and the camera table; the matching lock the matching inputs and the
// start of a run. Only the worker nests them (data, then matching, or a
// rebuild's matching, then data); the matching thread releases the
// matching lock before it takes the data lock.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "plugins/bitmaptoolkit/ar/ar_thread.h"
#include "plugins/bitmaptoolkit/ar/ar_worker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/nft_marker.h"
#include "plugins/bitmaptoolkit/ar/nft_tracking.h"

class ArTkDetector {
 public:
  explicit ArTkDetector(ArManager& manager);
  ~ArTkDetector();
  ArTkDetector(const ArTkDetector&) = delete;
  ArTkDetector& operator=(const ArTkDetector&) = delete;

  // A marker present, or absent, changes nothing; neither marks the
  // detector dirty (the markers do when their data changes).
  void AddMarker(ArMarker* marker);
  void RemoveMarker(ArMarker* marker);
  // The matcher is rebuilt before the next frame.
  void SetDirty() { dirty_.store(true); }
  void Pause() { loop_.Pause(); }
  void Resume() { loop_.Resume(); }
  void NotifyNewFrame() { loop_.NotifyNewFrame(); }

  // For tests: passes finished, matching runs started, rebuilds done, the
  // processing scale and the camera table's size (0 x 0 before one).
  uint64_t Passes() { return loop_.Passes(); }
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) { return loop_.WaitForPasses(n, deadline); }
  uint64_t MatchingRuns() const { return matchingRuns_.load(); }
  uint64_t Rebuilds() const { return rebuilds_.load(); }
  bool MatchingInProgress() const { return matchingInProgress_.load(); }
  float Scale();
  cv::Size CameraTableSize();

  // The steps of a pass.
  void BuildCameraParam(const ArCameraParam& camera);
  void InitDetector();
  void NFTDetect();

 private:
  void pass();
  void joinMatching();

  ArManager& manager_;
  LASTDATA data_;
  std::recursive_mutex dataLock_;
  std::mutex matchingLock_;
  std::set<ArTkMarker*> markers_;
  std::unique_ptr<NftMatcher> matcher_;
  std::unique_ptr<NftTracker> tracker_;
  std::unique_ptr<NftCameraTable> table_;
  // The pages of the tracked markers, which a run skips; it grows with
  // them.
  std::vector<int> skipPages_;
  cv::Mat matchingFrame_, matchingColour_;
  float scale_ = 1.0f;
  ArCameraParam matchingCamera_;
  bool matchingMirror_ = false;
  std::atomic<bool> dirty_{false};
  std::atomic<bool> matchingInProgress_{false};
  std::atomic<uint64_t> matchingRuns_{0}, rebuilds_{0};
  std::thread matchingThread_;
  ArWorkerLoop loop_;
  // Last: the thread starts once everything above exists.
  btopenutils::Thread thread_;
};
