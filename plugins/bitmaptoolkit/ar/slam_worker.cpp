/*
 * Turns each announced camera frame into a published camera pose, with one background loop calling
 * pass for the work. A frame goes from processFrame, which checks it and rebuilds the tracker if
 * needed, through Detect to the tracker; new landmarks come back through publishKeyframes while
 * the tracker is still running, and the pose then goes to publishCamPose. A generation number ties
 * these steps to Reset: it is read once per frame and compared again under the lock before
 * anything is stored. The getters and DrawLandmarks read only what was stored under the two locks,
 * never the tracker itself.
 */
#include "plugins/bitmaptoolkit/ar/slam_worker.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

namespace {

constexpr int kBudget = 320;            // pixels of the longer side, before the power of two
constexpr int kPyramidArea = 5000;      // a level is halved while its area is above this
constexpr int kMinLevels = 3;           // fewer and the tracker is not fed
constexpr uint32_t kRebuildAfter = 50;  // frames a lost or unstarted tracker is given
constexpr int kPlaneIterations = 50;
constexpr float kAxis = 0.3f;           // length of the drawn plane axes

// The prior's frame: a quarter turn about Y on the left, a half turn
// about X on the right of the camera's orientation.
const BtQuaternion kQuarterTurnY(0, 0.70710677f, 0, 0.70710677f);
const BtQuaternion kHalfTurnX(1, 0, 0, 0);

// Exact comparison, no tolerance: it only has to recognise an orientation left at the identity.
// The negated identity, though the same rotation, counts as different.
bool sameQuaternion(const BtQuaternion& a, const BtQuaternion& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The camera-space point of a 4x4 pose times (x, y, z, 1), as a 4x1 float.
cv::Mat transformed(const cv::Mat& pose, float x, float y, float z) {
  cv::Mat p = (cv::Mat_<float>(4, 1) << x, y, z, 1);
  return pose * p;
}

// The nearest pixel of a camera-space point in front of the camera; false
// for one at or behind it, or one projected far out of any image.
bool pixelOf(const cv::Mat& c, const cv::Mat& K, cv::Point& out) {
  // Written as a negated test so that a NaN depth is refused too. The bound on the pixel does the
  // same for NaN and infinity, and keeps cvRound within the range of int.
  if (!(c.at<float>(2, 0) > 0)) return false;
  cv::Point2f p = Camera2Pixel(c, K);
  if (!(std::fabs(p.x) < 1e6f && std::fabs(p.y) < 1e6f)) return false;
  out = cv::Point(cvRound(p.x), cvRound(p.y));
  return true;
}

}  // namespace

// Sets four of the five values; minPointsRemaining keeps its own. One lock covers all four, so a
// build never reads a mix of two calls.
void SlamDetectorSettings::Set(int pointDensity, int immatureDensity, int minFrames, int maxFrames) {
  std::lock_guard<std::mutex> hold(lock_);
  values_.pointDensity = pointDensity;
  values_.immatureDensity = immatureDensity;
  values_.minFrames = minFrames;
  values_.maxFrames = maxFrames;
}

SlamSettings SlamDetectorSettings::Get() {
  std::lock_guard<std::mutex> hold(lock_);
  return values_;
}

void SlamDetectorSettings::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  values_ = SlamSettings();
}

SlamDetectorSettings& ARslamSettings() {
  static SlamDetectorSettings settings;
  return settings;
}

// The members are read without a lock, on the worker thread as well as by the getters, so they
// have to be set while no Sslam is running.
ArSlamSeams& ARslamSeams() {
  static ArSlamSeams seams;
  return seams;
}

// lastUpdate is set before the thread starts, since from then on it is shared and needs poseLock_.
Sslam::Sslam(ArManager& manager) : manager_(manager) {
  pose_.lastUpdate = now();
  thread_.StartThreading([this] { loop_.Run(thread_, "Sslam", [this] { pass(); }); });
}

// The thread has to end first: a pass may be inside addFrame, and the tracker's callback points
// back to this object.
Sslam::~Sslam() {
  thread_.StopThreading();
  tracker_.reset();
}

std::chrono::steady_clock::time_point Sslam::now() const {
  if (ARslamSeams().clock) return ARslamSeams().clock();
  return std::chrono::steady_clock::now();
}

// Each side is scaled and reduced to a power of two on its own, so scaleX and scaleY can differ,
// and fx, cx and fy, cy each take their own factor. A 1280x720 camera gives 320 and 180 before the
// power-of-two step. An image whose longer side is within the budget skips the first scaling.
SlamCamera Sslam::BuildCameraParam(const ArIntrinsics& camera) {
  SlamCamera out;
  const int w = camera.size.width, h = camera.size.height;
  out.camera = camera.size;
  const int64_t longest = std::max(w, h);
  auto side = [&](int s) {
    const int64_t budgeted = longest > kBudget ? int64_t(s) * kBudget / longest : s;
    return static_cast<int>(firstPO2From(static_cast<uint32_t>(budgeted)));
  };
  out.size = cv::Size(side(w), side(h));
  out.scaleX = static_cast<float>(out.size.width) / w;
  out.scaleY = static_cast<float>(out.size.height) / h;
  cv::Mat K;
  camera.cameraMatrix.convertTo(K, CV_32F);
  out.fx = K.at<float>(0, 0) * out.scaleX;
  out.fy = K.at<float>(1, 1) * out.scaleY;
  out.cx = K.at<float>(0, 2) * out.scaleX;
  out.cy = K.at<float>(1, 2) * out.scaleY;
  return out;
}

// For example 256x128 (32768 pixels) halves to 128x64 (8192) and then to 64x32 (2048), which makes
// 3 levels, just enough to be fed. 128x128 stops at 64x64 with 2 levels and is not.
int Sslam::PyramidLevels(cv::Size size) {
  int levels = 1;
  while (size.width % 2 == 0 && size.height % 2 == 0 && size.area() > kPyramidArea) {
    size = cv::Size(size.width / 2, size.height / 2);
    levels++;
  }
  return levels;
}

void Sslam::pass() {
  // cv::Exception derives from std::exception, so a failing OpenCV call costs this one pass and
  // the loop goes on.
  try {
    processFrame();
  } catch (const std::exception& e) {
    // The tracker's state is unknown after a throw: a new one at the next frame.
    ARlogf(16, "Sslam error %s\n", e.what());
    dirty_.store(true, std::memory_order_release);
  }
}

// The type test matters later: equalizeHist takes only 8-bit single-channel images.
// BuildCameraParam indexes the matrix as 3x3.
bool Sslam::usable(const ArIntrinsics& camera) const {
  const cv::Mat& grey = data_.grayFrame;
  // A side below 1 is refused like -1: the scales divide by it.
  return !grey.empty() && grey.type() == CV_8UC1 && camera.cameraMatrix.rows == 3 && camera.cameraMatrix.cols == 3 &&
         camera.distortion.rows != 0 && camera.distortion.cols != 0 && camera.size.width >= 1 &&
         camera.size.height >= 1;
}

// The order counts. Without a tracker the function returns at once, before the calls on it and
// before the divisions by camera_.camera, which is 0x0 until the first build.
bool Sslam::mustRebuild() {
  if (!tracker_) return true;
  if (frameGeneration_ != builtGeneration_) return true;
  if (dirty_.load(std::memory_order_acquire)) return true;
  // The grey frame's size at the SLAM scale, in integers as the SLAM size is.
  const int64_t width = int64_t(data_.grayFrame.cols) * camera_.size.width / camera_.camera.width;
  const int64_t height = int64_t(data_.grayFrame.rows) * camera_.size.height / camera_.camera.height;
  if (width != camera_.size.width || height != camera_.size.height) return true;
  // frameCount_ counts from the build, not from the moment of loss: a tracker lost at frame 10 is
  // kept until the count reaches 51, one lost at frame 200 is replaced at the next frame. A failed
  // start reported before initialised() is true waits out the same 50 frames.
  const bool initialised = tracker_->initialised();
  if (initialised && tracker_->initFailed()) return true;
  if (initialised && frameCount_ > kRebuildAfter && tracker_->lost()) return true;
  if (!initialised && frameCount_ > kRebuildAfter) return true;
  return false;
}

void Sslam::processFrame() {
  if (ARslamSeams().copy)
    ARslamSeams().copy(manager_, data_);
  else
    manager_.GetLastData(data_);
  const ArIntrinsics camera = data_.camParam.GetCameraParameter();
  // An unusable frame leaves the found flag and the last pose as they were.
  if (!usable(camera)) return;
  {
    // A new matrix for each frame, so a reader still holding the previous one is not disturbed. It
    // stays at the camera's full resolution, because DrawLandmarks projects with it, not with the
    // tracker's scaled intrinsics.
    cv::Mat K;
    camera.cameraMatrix.convertTo(K, CV_32F);
    std::lock_guard<std::mutex> hold(poseLock_);
    pose_.cameraMatrix = K;
  }
  // Read once, before the rebuild test. A Reset before this point causes a build now; a later one
  // makes this frame's results be dropped and the next frame build.
  frameGeneration_ = generation_.load(std::memory_order_acquire);
  if (mustRebuild()) {
    // Cleared before the build, so that a SetDirty arriving during it survives and forces another
    // one.
    dirty_.store(false, std::memory_order_release);
    camera_ = BuildCameraParam(camera);
    InitDetector();
  }
  // Too small for the tracker's pyramid: never fed.
  if (data_.frame.empty() || !tracker_ || PyramidLevels(camera_.size) < kMinLevels) return;
  // Resized only after mustRebuild, which needs the frame's original size to compare with the
  // calibration.
  if (data_.grayFrame.size() != camera_.size)
    cv::resize(data_.grayFrame, data_.grayFrame, camera_.size, 0, 0, cv::INTER_AREA);
  Detect();
}

void Sslam::InitDetector() {
  settings_ = ARslamSettings().Get();
  hasTracker_.store(false, std::memory_order_release);
  tracker_.reset();
  const cv::Matx33d K(camera_.fx, 0, camera_.cx, 0, camera_.fy, camera_.cy, 0, 0, 1);
  if (ARslamSeams().tracker)
    tracker_ = ARslamSeams().tracker(camera_.size, K, settings_);
  else
    tracker_ = std::make_unique<SlamTracker>(camera_.size, K, settings_);
  builds_.fetch_add(1, std::memory_order_acq_rel);
  // Takes the generation this frame started with, not the current one, so a Reset during the build
  // still shows as a difference at the next frame.
  builtGeneration_ = frameGeneration_;
  frameCount_ = 0;
  planeTransform_ = cv::Mat();
  found_.store(false, std::memory_order_release);
  planeFound_.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(poseLock_);
    pose_.lastUpdate = now();
  }
  {
    std::lock_guard<std::mutex> hold(landmarkLock_);
    landmarks_.clear();
  }
  if (!tracker_) return;
  // The callback runs inside addFrame, so a new keyframe's landmarks are already in the list when
  // publishCamPose tries the plane fit for the same frame.
  tracker_->setKeyframeCallback([this](const std::vector<SlamKeyframe>& window) { publishKeyframes(window); });
  hasTracker_.store(true, std::memory_order_release);
}

void Sslam::Detect() {
  cv::equalizeHist(data_.grayFrame, data_.grayFrame);
  std::optional<cv::Quatd> prior;
  const BtQuaternion q = data_.camParam.GetCameraQuat();
  if (!sameQuaternion(q, BtQuaternion::IDENTITY)) {
    // Nothing sets this back to false: after one frame with an orientation, the prior's branch in
    // publishCamPose stays in use across resets and rebuilds.
    priorInUse_.store(true, std::memory_order_release);
    BtQuaternion r = kQuarterTurnY * q * kHalfTurnX;
    const float n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
    // A zero or NaN norm gives no prior instead of a division by zero. cv::Quatd takes w first,
    // while BtQuaternion is built with w last.
    if (n > 0) prior = cv::Quatd(r.w / n, r.x / n, r.y / n, r.z / n);
  }
  const std::optional<RigidPose> pose = tracker_->addFrame(data_.grayFrame, static_cast<int>(frameCount_), prior);
  publishCamPose(pose);
  frameCount_++;
  const bool tracking = tracker_->initialised() && !tracker_->initFailed() && !tracker_->lost();
  // Comes after publishCamPose so that the tracker's state has the last word: a pose just
  // published does not leave found set once tracking has failed.
  if (!(tracking && planeFound_.load(std::memory_order_acquire))) found_.store(false, std::memory_order_release);
}

void Sslam::publishCamPose(const std::optional<RigidPose>& camToWorld) {
  if (!camToWorld) {
    found_.store(false, std::memory_order_release);
    return;
  }
  if (generation_.load(std::memory_order_acquire) != frameGeneration_) return;
  cv::Mat M(4, 4, CV_32F);
  Sophus2Cv(camToWorld->inverse().renormalised(), M);

  // The plane, once: fitted to the landmarks while the tracker tracks.
  cv::Mat fitted, origin;
  // The fit waits for more landmarks than pointDensity, 651 with the default of 650, and is tried
  // again on later tracked frames until it succeeds. This block releases landmarkLock_ before
  // poseLock_ is taken below.
  const bool tracking = tracker_->initialised() && !tracker_->initFailed() && !tracker_->lost();
  if (tracking && !planeFound_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(landmarkLock_);
    if (landmarks_.size() > static_cast<size_t>(std::max(0, settings_.pointDensity))) {
      Plane plane;
      fitted = plane.DetectPlane(M.clone(), landmarks_, kPlaneIterations);
      if (!fitted.empty()) origin = plane.origin.clone();
    }
  }

  std::lock_guard<std::mutex> hold(poseLock_);
  // A Reset since the frame began: this frame publishes nothing.
  if (generation_.load(std::memory_order_acquire) != frameGeneration_) return;
  // Stored even without a plane, so the landmarks can be drawn before one is found.
  pose_.view = M;
  if (!fitted.empty()) {
    planeTransform_ = fitted;
    pose_.planeOrigin = origin;
    planeFound_.store(true, std::memory_order_release);
  }
  if (!planeFound_.load(std::memory_order_acquire) || planeTransform_.empty()) {
    found_.store(false, std::memory_order_release);
    return;
  }
  // M takes world to camera and planeTransform_ plane to world, so P takes plane to camera; its
  // inverse is the camera's pose in the plane's frame.
  cv::Mat P = M * planeTransform_;
  pose_.previousPosition = pose_.position;
  pose_.previousOrientation = pose_.orientation;
  cv::Mat inverse;
  if (priorInUse_.load(std::memory_order_acquire)) {
    // The world's rotation (the prior's) with the plane's position.
    cv::Mat turned = M.clone();
    // Rect(3, 0, 1, 3) is column 3, rows 0 to 2: the translation alone.
    P(cv::Rect(3, 0, 1, 3)).copyTo(turned(cv::Rect(3, 0, 1, 3)));
    inverse = turned.inv(cv::DECOMP_LU);
  } else {
    inverse = P.inv(cv::DECOMP_LU);
  }
  cvMatToQuatAndPos(inverse, pose_.orientation, pose_.position, true, data_.mirror);
  const auto t = now();
  pose_.interval = std::chrono::duration<double, std::milli>(t - pose_.lastUpdate).count();
  pose_.lastUpdate = t;
  pose_.planePose = P;
  // Set last, so whoever sees the flag raised finds this pose or a newer one under the lock.
  found_.store(true, std::memory_order_release);
}

void Sslam::publishKeyframes(const std::vector<SlamKeyframe>& window) {
  if (generation_.load(std::memory_order_acquire) != frameGeneration_) return;
  const float fx = camera_.fx, fy = camera_.fy, cx = camera_.cx, cy = camera_.cy;
  std::vector<slamPoint> fresh;
  // The points are computed into a local list first, so landmarkLock_ is held only for the final
  // append.
  for (const SlamKeyframe& k : window) {
    for (const std::shared_ptr<SlamLandmark>& l : k.landmarks) {
      // An inverse depth of 0 would put the point at infinity.
      if (!l || !(l->inverseDepth > 0)) continue;
      // The point at its depth along its pixel's ray, as the tracker
      // placed it: no stretch along the ray.
      const float d = 1 / l->inverseDepth;
      // Undoes the pinhole projection: with u - cx = 100, fx = 200 and an inverse depth of 0.5, d
      // is 2 and x is 100 / 200 * 2 = 1.
      const cv::Vec3d c((l->u - cx) / fx * d, (l->v - cy) / fy * d, d);
      const cv::Vec3d w = k.camToWorld.apply(c);
      slamPoint p;
      p.source = l.get();
      // Only the stored pixel is cut to whole numbers (10.7 becomes 10); the position above uses
      // the exact one.
      p.u = static_cast<float>(static_cast<int>(l->u));
      p.v = static_cast<float>(static_cast<int>(l->v));
      p.position = (cv::Mat_<float>(3, 1) << static_cast<float>(w[0]), static_cast<float>(w[1]),
                    static_cast<float>(w[2]));
      p.inverseDepth = l->inverseDepth;
      fresh.push_back(p);
    }
  }
  const size_t most = 3 * static_cast<size_t>(std::max(0, settings_.pointDensity));
  std::lock_guard<std::mutex> hold(landmarkLock_);
  if (generation_.load(std::memory_order_acquire) != frameGeneration_) return;
  for (slamPoint& p : fresh) {
    // Drops the oldest entry for each new one when the list is over the limit. With a density of
    // 650 the limit is 1950 and the list levels off at 1951 entries.
    if (!landmarks_.empty() && landmarks_.size() > most) landmarks_.erase(landmarks_.begin());
    landmarks_.push_back(std::move(p));
  }
}

// With updates 40 ms apart, a read 10 ms after the latest gives 0.25, and from 40 ms on it stays
// at 1. The shown pose therefore trails the newest by up to one interval and never runs past it.
float Sslam::blend() const {
  if (pose_.interval == 0) return -1;
  const double elapsed = std::chrono::duration<double, std::milli>(now() - pose_.lastUpdate).count();
  return static_cast<float>(std::min(1.0, elapsed / pose_.interval));
}

Vector3 Sslam::GetCameraPosition() {
  std::lock_guard<std::mutex> hold(poseLock_);
  const float t = blend();
  if (t < 0) return pose_.position;
  return pose_.previousPosition + (pose_.position - pose_.previousPosition) * t;
}

BtQuaternion Sslam::GetCameraOrientation() {
  std::lock_guard<std::mutex> hold(poseLock_);
  const float t = blend();
  if (t < 0) return pose_.orientation;
  return BtQuaternion::Slerp(t, pose_.previousOrientation, pose_.orientation, true);
}

void Sslam::Reset() {
  {
    std::lock_guard<std::mutex> hold(poseLock_);
    // Raised under poseLock_, where publishCamPose checks it again, so a pose is either stored
    // before the flags are cleared here or not at all. The tracker is left alone, as it belongs to
    // the worker.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    found_.store(false, std::memory_order_release);
    planeFound_.store(false, std::memory_order_release);
    pose_.lastUpdate = now();
  }
  std::lock_guard<std::mutex> hold(landmarkLock_);
  // The generation is already raised here: a publishKeyframes that gets the lock later sees it and
  // stops, and one that got it earlier has its points cleared.
  landmarks_.clear();
}

std::vector<slamPoint> Sslam::Landmarks() {
  std::lock_guard<std::mutex> hold(landmarkLock_);
  return landmarks_;
}

cv::Mat Sslam::PlanePose() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return pose_.planePose.clone();
}

void Sslam::DrawLandmarks(cv::Mat image) {
  if (!hasTracker_.load(std::memory_order_acquire) || image.empty()) return;
  cv::Mat view, planePose, origin, K;
  bool planeFound;
  {
    std::lock_guard<std::mutex> hold(poseLock_);
    // These copies share pixels with the snapshot; that holds because the worker swaps in new
    // matrices and does not write into old ones.
    view = pose_.view;
    planePose = pose_.planePose;
    origin = pose_.planeOrigin;
    K = pose_.cameraMatrix;
    planeFound = planeFound_.load(std::memory_order_acquire);
  }
  if (K.empty()) return;
  const cv::Scalar blue(250, 0, 0), green(0, 250, 0), red(0, 0, 250);
  if (!view.empty()) {
    std::lock_guard<std::mutex> hold(landmarkLock_);
    for (const slamPoint& l : landmarks_) {
      if (l.position.empty()) continue;
      cv::Point at;
      const cv::Mat c =
          transformed(view, l.position.at<float>(0), l.position.at<float>(1), l.position.at<float>(2));
      if (pixelOf(c, K, at)) cv::circle(image, at, 2, blue, 1, cv::LINE_8);
    }
  }
  if (origin.empty() || !planeFound || planePose.empty()) return;
  cv::Point o, x, y, z;
  // Without a visible origin no axis is drawn; after that, each axis is left out on its own if its
  // tip cannot be projected.
  if (!pixelOf(transformed(planePose, 0, 0, 0), K, o)) return;
  if (pixelOf(transformed(planePose, kAxis, 0, 0), K, x)) cv::line(image, o, x, blue, 5, cv::LINE_8);
  if (pixelOf(transformed(planePose, 0, kAxis, 0), K, y)) cv::line(image, o, y, green, 5, cv::LINE_8);
  if (pixelOf(transformed(planePose, 0, 0, kAxis), K, z)) cv::line(image, o, z, red, 5, cv::LINE_8);
}
