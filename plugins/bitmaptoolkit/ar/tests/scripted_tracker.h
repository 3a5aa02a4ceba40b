// A tracker behind the SLAM worker's tracker interface whose answers a
// test scripts: the worker's builds and every frame it feeds are
// recorded, then the script's step runs on the worker's thread and may
// set the tracker's flags, publish a keyframe window, give a pose or
// throw.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "plugins/bitmaptoolkit/ar/slam_worker.h"

struct TrackerBuild {
  cv::Size size;
  cv::Matx33d K;
  SlamSettings settings;
};

struct FedFrame {
  int build;  // index of the tracker among the script's builds
  int id;
  cv::Size size;
  std::optional<cv::Quatd> prior;
  bool operator==(const FedFrame& o) const { return build == o.build && id == o.id; }
};
inline std::ostream& operator<<(std::ostream& os, const FedFrame& f) {
  return os << "(build " << f.build << ", id " << f.id << ")";
}

class ScriptedTracker;

class TrackerScript {
 public:
  // Runs on the worker's thread for every frame fed; none gives no pose.
  // Set while no frame is under way.
  std::function<std::optional<RigidPose>(ScriptedTracker& tracker, int id)> step;

  SlamTrackerFactory factory();
  std::vector<TrackerBuild> builds() {
    std::lock_guard<std::mutex> hold(lock_);
    return builds_;
  }
  std::vector<FedFrame> fed() {
    std::lock_guard<std::mutex> hold(lock_);
    return fed_;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock_);
    builds_.clear();
    fed_.clear();
  }

 private:
  friend class ScriptedTracker;
  std::mutex lock_;
  std::vector<TrackerBuild> builds_;
  std::vector<FedFrame> fed_;
};

class ScriptedTracker : public SlamTrackerInterface {
 public:
  ScriptedTracker(TrackerScript& script, int build) : build(build), script_(script) {}

  std::optional<RigidPose> addFrame(const cv::Mat& grey, int id, const std::optional<cv::Quatd>& prior) override {
    {
      std::lock_guard<std::mutex> hold(script_.lock_);
      script_.fed_.push_back({build, id, grey.size(), prior});
    }
    return script_.step ? script_.step(*this, id) : std::nullopt;
  }
  bool initialised() const override { return isInitialised; }
  bool initFailed() const override { return hasFailed; }
  bool lost() const override { return isLost; }
  void setKeyframeCallback(KeyframeCallback cb) override { callback_ = std::move(cb); }
  void publish(const std::vector<SlamKeyframe>& window) {
    if (callback_) callback_(window);
  }

  const int build;
  bool isInitialised = false, hasFailed = false, isLost = false;

 private:
  TrackerScript& script_;
  KeyframeCallback callback_;
};

inline SlamTrackerFactory TrackerScript::factory() {
  return [this](cv::Size size, const cv::Matx33d& K, const SlamSettings& settings) {
    std::lock_guard<std::mutex> hold(lock_);
    builds_.push_back({size, K, settings});
    return std::make_unique<ScriptedTracker>(*this, static_cast<int>(builds_.size()) - 1);
  };
}

// A keyframe at camToWorld with n landmarks at one depth over a grid of
// the SLAM image's pixels: in the keyframe's camera they lie on one plane
// facing it. The landmarks are kept alive by the window.
inline SlamKeyframe flatKeyframe(const RigidPose& camToWorld, int n, float depth, cv::Size image = {256, 128}) {
  SlamKeyframe k;
  k.camToWorld = camToWorld;
  const int across = std::max(1, static_cast<int>(std::sqrt(double(n) * image.width / image.height)));
  for (int i = 0; i < n; i++) {
    auto l = std::make_shared<SlamLandmark>();
    l->u = 2.5f + (i % across) * float(image.width - 5) / across;
    l->v = 2.5f + (i / across) * float(image.height - 5) * across / n;
    l->inverseDepth = 1 / depth;
    k.landmarks.push_back(l);
  }
  return k;
}
