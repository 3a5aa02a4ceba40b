// The SLAM worker: on its own thread it takes the AR manager's newest
// frame, brings its grey copy to the SLAM size, builds the tracker anew
// when the calibration or the tracker's state calls for it, gathers the
// landmarks of the tracker's keyframes, fits the dominant plane to them
// once, and from then on publishes the camera's pose in the plane's frame.
// The VM thread reads a pose interpolated over one update interval, the
// found flag, draws the landmarks and the plane's axes, and resets,
// pauses and resumes it; it never waits for a frame.
//
// The worker alone owns the tracker, the SLAM camera and the plane fit.
// Shared with the VM thread: the flags (atomics), the pose group with
// what drawing reads (one snapshot under poseLock_) and the landmark list
// (landmarkLock_). The two locks are never held together.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "plugins/bitmaptoolkit/ar/ar_thread.h"
#include "plugins/bitmaptoolkit/ar/ar_worker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/plane.h"
#include "plugins/bitmaptoolkit/ar/pose_utils.h"
#include "plugins/bitmaptoolkit/ar/slam_tracker.h"

// The tracker's four settings that scripts set: process-wide, at their
// defaults once per process, kept when SLAM stops and starts again, and
// read by the worker at each build.
class SlamDetectorSettings {
 public:
  void Set(int pointDensity, int immatureDensity, int minFrames, int maxFrames);
  SlamSettings Get();
  void reset();

 private:
  std::mutex lock_;
  SlamSettings values_;
};
SlamDetectorSettings& ARslamSettings();

using SlamTrackerFactory =
    std::function<std::unique_ptr<SlamTrackerInterface>(cv::Size size, const cv::Matx33d& K, const SlamSettings&)>;

// What the worker calls, replaceable by tests: the copy of the hand-over,
// the tracker it builds and the steady clock of the pose's timing. Empty
// members mean the real ones.
struct ArSlamSeams {
  std::function<void(ArManager& manager, LASTDATA& out)> copy;
  SlamTrackerFactory tracker;
  std::function<std::chrono::steady_clock::time_point()> clock;
  void reset() { *this = ArSlamSeams(); }
};
ArSlamSeams& ARslamSeams();

// The tracker's image of one camera and its intrinsics there.
struct SlamCamera {
  cv::Size camera{0, 0};  // the camera image it was made for
  cv::Size size{0, 0};    // the tracker's image
  float scaleX = 1, scaleY = 1;
  float fx = 0, fy = 0, cx = 0, cy = 0;
};

class Sslam {
 public:
  // Starts the worker; the tracker waits for the first usable frame.
  explicit Sslam(ArManager& manager);
  // Stops and joins the worker before anything goes.
  ~Sslam();
  Sslam(const Sslam&) = delete;
  Sslam& operator=(const Sslam&) = delete;

  // The camera in the plane's frame, interpolated from the previous to
  // the latest update over one update interval.
  Vector3 GetCameraPosition();
  BtQuaternion GetCameraOrientation();
  bool IsFound() const { return found_.load(std::memory_order_acquire); }
  // Found and the plane go at once, the landmarks with them; the worker
  // builds a new tracker before its next frame, and a frame under way
  // publishes nothing.
  void Reset();
  // A frame announced before the pause is dropped.
  void Pause() { loop_.Pause(); }
  void Resume() { loop_.Resume(); }
  // Forces a build at the next frame.
  void SetDirty() { dirty_.store(true, std::memory_order_release); }
  // The manager's announcement of a new frame.
  void NotifyNewFrame() { loop_.NotifyNewFrame(); }
  // Draws into image (its pixels shared with the caller's frame) the
  // landmarks and, once the plane is found, its axes; points at or
  // behind the camera are left out.
  void DrawLandmarks(cv::Mat image);

  // Passes that took an announced frame and finished (skipped or not).
  uint64_t Passes() { return loop_.Passes(); }
  // Waits until at least n passes have finished; false at the deadline.
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) { return loop_.WaitForPasses(n, deadline); }
  // Trackers built so far.
  uint64_t Builds() const { return builds_.load(std::memory_order_acquire); }
  // A copy of the landmark list, oldest first.
  std::vector<slamPoint> Landmarks();
  bool PlaneFound() const { return planeFound_.load(std::memory_order_acquire); }
  // The plane-aligned pose of the last update (plane to camera); empty
  // before the plane.
  cv::Mat PlanePose();
  // Set by the first frame whose camera orientation is not the identity.
  bool PriorInUse() const { return priorInUse_.load(std::memory_order_acquire); }

  // The tracker's image for a camera image of that size and matrix: the
  // sides within a 320-pixel budget, each then the largest power of two
  // below it, in integers; the intrinsics scaled by the same factors.
  static SlamCamera BuildCameraParam(const ArIntrinsics& camera);
  // Pyramid levels of an image: halved while both sides are even and the
  // area is above 5000 pixels.
  static int PyramidLevels(cv::Size size);

 private:
  // What the VM thread reads, written by the worker as one snapshot.
  struct Snapshot {
    Vector3 position, previousPosition;
    BtQuaternion orientation, previousOrientation;
    std::chrono::steady_clock::time_point lastUpdate;
    double interval = 0;  // milliseconds between the last two updates
    // Replaced, never written in place: readers may keep shallow copies.
    cv::Mat view, planePose, planeOrigin, cameraMatrix;
  };

  void pass();
  void processFrame();
  bool usable(const ArIntrinsics& camera) const;
  bool mustRebuild();
  void InitDetector();
  void Detect();
  void publishCamPose(const std::optional<RigidPose>& camToWorld);
  void publishKeyframes(const std::vector<SlamKeyframe>& window);
  std::chrono::steady_clock::time_point now() const;
  // Interpolation factor of the snapshot at now, in 0..1; -1 when there
  // is no interval yet. Under poseLock_.
  float blend() const;

  ArManager& manager_;
  LASTDATA data_;

  // The worker's alone.
  std::unique_ptr<SlamTrackerInterface> tracker_;
  SlamCamera camera_;
  SlamSettings settings_;
  uint32_t frameCount_ = 0;  // frames fed to this tracker
  cv::Mat planeTransform_;   // plane to world; empty until found
  uint64_t builtGeneration_ = 0, frameGeneration_ = 0;

  std::atomic<bool> hasTracker_{false}, dirty_{false}, found_{false}, planeFound_{false}, priorInUse_{false};
  // Raised by each Reset; a frame begun under another one publishes nothing.
  std::atomic<uint64_t> generation_{0};
  std::atomic<uint64_t> builds_{0};

  std::mutex poseLock_;
  Snapshot pose_;
  std::mutex landmarkLock_;
  std::vector<slamPoint> landmarks_;

  ArWorkerLoop loop_;
  // Last: the thread starts once everything above exists.
  btopenutils::Thread thread_;
};
