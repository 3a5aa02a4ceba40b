// Monocular visual odometry for the SLAM worker: corners tracked by
// pyramidal optical flow, a map started from two views (a homography when
// one plane fills the view, the essential matrix otherwise), each frame's
// pose found by PnP against the landmarks, and a small window of keyframes
// whose landmarks are published; a bundle adjustment over the window at each
// new keyframe holds poses and landmarks together. The scale is arbitrary:
// the median depth of the first map in the first keyframe is 1.
//
// The tracker runs on the caller's thread and keeps no global state; two
// trackers fed the same frames give the same poses.
#pragma once
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plugins/bitmaptoolkit/ar/pose_utils.h"

// The constructor's settings that have a meaning for this tracker.
struct SlamSettings {
  int pointDensity = 650;     // live tracks at most
  int immatureDensity = 500;  // corners of the first keyframe, new corners per keyframe at most
  int minFrames = 2;          // keyframes the window keeps at least, once it has them
  int maxFrames = 4;          // keyframes the window holds at most
  double minPointsRemaining = 0.05;  // share of a keyframe's points still tracked below which it goes
};

// A triangulated point, owned by the keyframe it was first seen in.
class SlamLandmark {
 public:
  cv::Vec3d world;          // world position
  float u = 0, v = 0;       // pixel in its first keyframe
  float inverseDepth = 0;   // 1 / depth in its first keyframe, always positive
  bool outlier = false;     // rejected by a pose fit; never published
  // Its pixel in each keyframe that saw it, its first keyframe first.
  std::vector<std::pair<int, cv::Point2f>> seen;
};

struct SlamKeyframe {
  int id = 0;               // the frame id it was made from
  RigidPose camToWorld;
  std::vector<std::shared_ptr<SlamLandmark>> landmarks;
  int corners = 0;          // points that started in it (its corners, or the first keyframe's)
};

enum class SlamStart { None, Homography, Essential };

// What the SLAM worker asks of a tracker: frames in, poses and keyframe
// windows out, and the three state flags its rebuild rules read.
class SlamTrackerInterface {
 public:
  using KeyframeCallback = std::function<void(const std::vector<SlamKeyframe>&)>;
  virtual ~SlamTrackerInterface() = default;
  virtual std::optional<RigidPose> addFrame(const cv::Mat& grey, int id,
                                            const std::optional<cv::Quatd>& prior = {}) = 0;
  virtual bool initialised() const = 0;
  virtual bool initFailed() const = 0;
  virtual bool lost() const = 0;
  // Called inside addFrame, on the caller's thread.
  virtual void setKeyframeCallback(KeyframeCallback cb) = 0;
};

class SlamTracker : public SlamTrackerInterface {
 public:
  SlamTracker(cv::Size size, const cv::Matx33d& K, const SlamSettings& settings);

  // One 8-bit grey frame of the tracker's size. The prior rotation is used
  // only with the first keyframe (the world turns so that its
  // camera-to-world rotation equals it). Returns the frame's camera-to-world
  // pose, or none before the start, after a failure or for a frame that
  // cannot be used.
  std::optional<RigidPose> addFrame(const cv::Mat& grey, int id, const std::optional<cv::Quatd>& prior = {}) override;

  bool initialised() const override { return initialised_; }
  bool initFailed() const override { return initFailed_; }
  bool lost() const override { return lost_; }
  SlamStart startedBy() const { return startedBy_; }
  // Frames fed since the tracker was built, counting the current one.
  int frames() const { return frames_; }

  const std::vector<SlamKeyframe>& keyframes() const { return window_; }
  // Called with the window after each new keyframe, the start's second included.
  void setKeyframeCallback(KeyframeCallback cb) override { keyframeCallback_ = std::move(cb); }

  int liveTracks() const { return static_cast<int>(tracks_.size()); }
  int newCornersAtLastKeyframe() const { return lastNewCorners_; }
  // Before the start: a floor's two homography solutions wait for a later frame.
  bool planeWaiting() const { return !earlierPlanes_.empty(); }

 private:
  struct Track {
    cv::Point2f pt;        // in the previous (now current) frame
    cv::Point2f first;     // in its first keyframe
    int keyframe = 0;      // id of its first keyframe
    std::shared_ptr<SlamLandmark> landmark;  // null while waiting for triangulation
    std::vector<std::pair<int, cv::Point2f>> seen;  // while waiting: its pixel in each keyframe
  };
  // A homography solution kept while its plane's two-fold ambiguity waits.
  struct PlaneCandidate {
    cv::Matx33d R;
    cv::Vec3d t;
    cv::Vec3d normal;
  };

  void addCorners(const cv::Mat& grey, int keyframe, int most);
  void flow(const cv::Mat& grey);
  bool tryStart(const cv::Mat& grey, int id);
  std::vector<PlaneCandidate> planeSolutions(const std::vector<int>& idx, int* inliers);
  bool finishStart(const cv::Mat& grey, int id, const cv::Matx33d& R, const cv::Vec3d& t,
                   const std::vector<int>& idx, SlamStart by);
  // Triangulates tracks[idx] between the first keyframe's view and view;
  // the landmarks that pass the tests, null for those that do not.
  std::vector<std::shared_ptr<SlamLandmark>> triangulate(const std::vector<int>& idx, const RigidPose& firstView,
                                                         const RigidPose& view) const;
  std::optional<RigidPose> track(const cv::Mat& grey, int id);
  void makeKeyframe(const cv::Mat& grey, int id, const RigidPose& camToWorld);
  void refineWindow();
  void fail(int id, int inliers);
  SlamKeyframe* keyframe(int id);
  void publish();

  cv::Size size_;
  cv::Matx33d K_;
  SlamSettings settings_;
  int minDistance_;
  KeyframeCallback keyframeCallback_;

  cv::Mat previous_;
  std::vector<Track> tracks_;
  std::vector<SlamKeyframe> window_;
  RigidPose firstCamToWorld_;
  RigidPose lastCamToWorld_;
  int frames_ = 0;
  int startFrame_ = 0;
  int keyframesMade_ = 0;
  int trackedAtKeyframe_ = 0;
  int lastNewCorners_ = 0;
  bool initialised_ = false, initFailed_ = false, lost_ = false;
  SlamStart startedBy_ = SlamStart::None;
  // The plane ambiguity: the earlier frame's surviving normals and displacement.
  std::vector<PlaneCandidate> earlierPlanes_;
  double earlierDisplacement_ = 0;
};
