/*
 * Tracks corners from frame to frame by optical flow and turns them into camera poses and a sparse
 * map. Until the start, the corners' motion since the first keyframe is tested for a two-view
 * solution, by a homography for flat scenes or an essential matrix otherwise. After that a frame's
 * pose is solved from the landmarks still tracked, and a keyframe is added when too few remain or
 * the camera has moved far enough. A keyframe triangulates new landmarks, trims the window,
 * adjusts it and publishes it. Tracks and keyframes share landmark objects, so an outlier mark
 * reaches both.
 */
#include "plugins/bitmaptoolkit/ar/slam_tracker.h"

#include "plugins/bitmaptoolkit/ar/ar_log.h"
#include "plugins/bitmaptoolkit/ar/window_adjustment.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr int kMinStartTracks = 50;
// On a 640 by 480 image this is 25.6 pixels of median corner motion.
constexpr double kStartDisplacement = 0.04;  // of the longer side
constexpr double kDominantPlane = 0.7;       // homography inliers over essential ones
constexpr double kSettleDisplacement = 1.5;  // the later frame's over the earlier one's
constexpr double kNormalAgreement = 3.0;     // degrees
constexpr int kMinTriangulated = 50;
constexpr double kMaxReprojection = 2.0;     // pixels
constexpr double kMinParallax = 1.0;         // degrees
constexpr int kMinInliers = 15;
constexpr int kEarlyFrames = 5;
// Share of the landmarks tracked at the last keyframe: with 100 then, fewer than 60 inliers ask
// for a new one.
constexpr double kKeyframeInliers = 0.6;
// In map units, where 1 is the median depth of the first map as the start scales it; the distance
// is from the newest keyframe.
constexpr double kKeyframeMotion = 0.08;
constexpr double kFlowBackError = 1.0;       // pixels
constexpr double kPnpError = 2.0;            // pixels
constexpr double kMaxTurn = 30.0;            // degrees between two frames
constexpr int kAdjustIterations = 10;
constexpr double kAdjustHuber = 1.0;         // pixels

constexpr double kDegree = CV_PI / 180;

cv::Matx33d rotationOf(const RigidPose& p) { return p.rotation.toRotMat3x3(); }

RigidPose poseOf(const cv::Matx33d& R, const cv::Vec3d& t) {
  return RigidPose(cv::Quatd::createFromRotMat(R).normalize(), t);
}

cv::Matx34d projection(const cv::Matx33d& K, const RigidPose& view) {
  cv::Matx33d R = rotationOf(view);
  cv::Matx34d Rt;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) Rt(r, c) = R(r, c);
    Rt(r, 3) = view.translation[r];
  }
  return K * Rt;
}

double angleBetween(const cv::Vec3d& a, const cv::Vec3d& b) {
  // The absolute value folds opposite directions together, since a plane normal's sign is
  // arbitrary, so the result is 0 to 90 degrees. The bound keeps rounding above 1 out of acos; a
  // zero vector gives NaN, which std::min drops in favour of 1, hence an angle of 0.
  double c = std::abs(a.dot(b)) / (cv::norm(a) * cv::norm(b));
  return std::acos(std::min(1.0, c));
}

// The angle (radians) by which the rotation vector r turns away from the view's rotation.
double turnFrom(const RigidPose& view, const cv::Mat& r) {
  cv::Matx33d R;
  cv::Rodrigues(r, R);
  cv::Vec3d d;
  cv::Rodrigues(cv::Mat(rotationOf(view).t() * R), d);
  return cv::norm(d);
}

cv::Point2f reproject(const cv::Matx33d& K, const cv::Vec3d& c) {
  // c is in camera space. Its depth is the divisor, so callers test that it is positive first.
  cv::Vec3d p = K * c;
  return {static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2])};
}

double median(std::vector<double> v) {
  // v is a copy because nth_element reorders it, and it must not be empty. An even count gives the
  // upper middle value: 1, 2, 3, 4 gives 3.
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace

SlamTracker::SlamTracker(cv::Size size, const cv::Matx33d& K, const SlamSettings& settings)
    : size_(size), K_(K), settings_(settings) {
  int area = size.width * size.height;
  // Half the side of the square each corner would have if spread evenly: 640 by 480 pixels at a
  // density of 1200 gives 256 pixels per corner, a side of 16 and a spacing of 8. It never falls
  // below 3.
  int spacing = settings.immatureDensity > 0 ? static_cast<int>(std::sqrt(double(area) / settings.immatureDensity) / 2)
                                             : 0;
  minDistance_ = std::max(3, spacing);
}

std::optional<RigidPose> SlamTracker::addFrame(const cv::Mat& grey, int id, const std::optional<cv::Quatd>& prior) {
  if (grey.empty() || grey.type() != CV_8UC1 || grey.size() != size_) return std::nullopt;
  frames_++;
  if (initFailed_ || lost_) return std::nullopt;
  std::optional<RigidPose> pose;
  if (window_.empty()) {
    // The first keyframe: its camera-to-world rotation is the prior, if any.
    firstCamToWorld_ = RigidPose(prior ? prior->normalize() : cv::Quatd(1, 0, 0, 0), cv::Vec3d(0, 0, 0));
    SlamKeyframe first;
    first.id = id;
    first.camToWorld = firstCamToWorld_;
    window_.push_back(first);
    keyframesMade_ = 1;
    addCorners(grey, id, std::min(settings_.immatureDensity, settings_.pointDensity));
    window_.back().corners = lastNewCorners_;
  } else {
    flow(grey);
    if (!initialised_) {
      if (tryStart(grey, id)) pose = lastCamToWorld_;
    } else {
      pose = track(grey, id);
    }
  }
  // A deep copy, since a cv::Mat assignment would share pixels that the caller may overwrite for
  // the next frame.
  previous_ = grey.clone();
  return pose;
}

void SlamTracker::addCorners(const cv::Mat& grey, int keyframe, int most) {
  lastNewCorners_ = 0;
  if (most <= 0) return;
  // New corners keep the minimum distance from the live tracks too.
  cv::Mat mask(size_, CV_8UC1, cv::Scalar(255));
  for (const Track& t : tracks_) cv::circle(mask, t.pt, minDistance_, cv::Scalar(0), cv::FILLED);
  std::vector<cv::Point2f> corners;
  cv::goodFeaturesToTrack(grey, corners, most, 0.01, minDistance_, mask, 5);
  for (const cv::Point2f& c : corners) {
    Track t;
    t.pt = t.first = c;
    t.keyframe = keyframe;
    t.seen.emplace_back(keyframe, c);
    tracks_.push_back(t);
  }
  lastNewCorners_ = static_cast<int>(corners.size());
}

void SlamTracker::flow(const cv::Mat& grey) {
  if (tracks_.empty()) return;
  std::vector<cv::Point2f> from, to, back;
  from.reserve(tracks_.size());
  for (const Track& t : tracks_) from.push_back(t.pt);
  std::vector<uchar> forward, backward;
  std::vector<float> err;
  const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  const cv::Size window(15, 15);
  cv::calcOpticalFlowPyrLK(previous_, grey, from, to, forward, err, window, 3, stop);
  // Tracking the result back to the previous frame exposes drift: a corner that lands 1 pixel or
  // more from where it began is dropped.
  cv::calcOpticalFlowPyrLK(grey, previous_, to, back, backward, err, window, 3, stop);
  const float right = static_cast<float>(size_.width - 1), bottom = static_cast<float>(size_.height - 1);
  size_t kept = 0;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const cv::Point2f& p = to[i];
    bool inside = p.x >= 0 && p.y >= 0 && p.x <= right && p.y <= bottom;
    if (!forward[i] || !backward[i] || !inside || cv::norm(back[i] - from[i]) >= kFlowBackError) continue;
    tracks_[i].pt = p;
    // Survivors move down in their order; the index test avoids moving a track onto itself, which
    // could empty its vectors.
    if (kept != i) tracks_[kept] = std::move(tracks_[i]);
    kept++;
  }
  tracks_.resize(kept);
}

std::vector<std::shared_ptr<SlamLandmark>> SlamTracker::triangulate(const std::vector<int>& idx,
                                                                    const RigidPose& firstView,
                                                                    const RigidPose& view) const {
  // The result runs parallel to idx, with null where a point is refused. Every track in idx must
  // have started in the keyframe whose view is firstView, because its first position is paired
  // with that view.
  std::vector<std::shared_ptr<SlamLandmark>> out(idx.size());
  if (idx.empty()) return out;
  cv::Mat a(2, static_cast<int>(idx.size()), CV_64F), b(2, static_cast<int>(idx.size()), CV_64F);
  for (size_t i = 0; i < idx.size(); i++) {
    const Track& t = tracks_[idx[i]];
    a.at<double>(0, i) = t.first.x;
    a.at<double>(1, i) = t.first.y;
    b.at<double>(0, i) = t.pt.x;
    b.at<double>(1, i) = t.pt.y;
  }
  cv::Mat X;
  cv::triangulatePoints(projection(K_, firstView), projection(K_, view), a, b, X);
  const cv::Vec3d c1 = firstView.inverse().translation, c2 = view.inverse().translation;
  for (size_t i = 0; i < idx.size(); i++) {
    double w = X.at<double>(3, i);
    if (std::abs(w) < 1e-12) continue;
    cv::Vec3d p(X.at<double>(0, i) / w, X.at<double>(1, i) / w, X.at<double>(2, i) / w);
    cv::Vec3d in1 = firstView.apply(p), in2 = view.apply(p);
    // Written as a negated comparison so that NaN is refused along with points behind a camera.
    if (!(in1[2] > 0) || !(in2[2] > 0)) continue;
    const Track& t = tracks_[idx[i]];
    if (cv::norm(reproject(K_, in1) - t.first) > kMaxReprojection) continue;
    if (cv::norm(reproject(K_, in2) - t.pt) > kMaxReprojection) continue;
    // Nearly parallel rays leave the depth poorly determined, so the two must meet at 1 degree or
    // more.
    if (angleBetween(p - c1, p - c2) < kMinParallax * kDegree) continue;
    auto lm = std::make_shared<SlamLandmark>();
    lm->world = p;
    lm->u = t.first.x;
    lm->v = t.first.y;
    lm->inverseDepth = static_cast<float>(1 / in1[2]);
    // A huge depth can round to 0 as a float, so the inverse depth is tested again after the
    // conversion.
    if (!(lm->inverseDepth > 0)) continue;
    out[i] = std::move(lm);
  }
  return out;
}

std::vector<SlamTracker::PlaneCandidate> SlamTracker::planeSolutions(const std::vector<int>& idx, int* inliers) {
  std::vector<PlaneCandidate> kept;
  std::vector<cv::Point2f> a, b;
  for (int i : idx) {
    a.push_back(tracks_[i].first);
    b.push_back(tracks_[i].pt);
  }
  std::vector<uchar> mask;
  cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 2.0, mask);
  *inliers = H.empty() ? 0 : cv::countNonZero(mask);
  if (H.empty()) return kept;
  std::vector<int> in;
  for (size_t i = 0; i < idx.size(); i++)
    if (mask[i]) in.push_back(idx[i]);
  std::vector<cv::Mat> Rs, ts, ns;
  // The decomposition yields up to four motions, with translations known only up to scale. Only
  // those that triangulate more than half of the inliers survive: 80 inliers need at least 41 good
  // points.
  cv::decomposeHomographyMat(H, cv::Mat(K_), Rs, ts, ns);
  const RigidPose firstView = firstCamToWorld_.inverse();
  for (size_t s = 0; s < Rs.size(); s++) {
    PlaneCandidate c{cv::Matx33d(Rs[s]), cv::Vec3d(ts[s]), cv::Vec3d(ns[s])};
    auto points = triangulate(in, firstView, poseOf(c.R, c.t) * firstView);
    long good = std::count_if(points.begin(), points.end(), [](const auto& p) { return p != nullptr; });
    if (good * 2 > *inliers) kept.push_back(c);
  }
  return kept;
}

bool SlamTracker::tryStart(const cv::Mat& grey, int id) {
  const int first = window_.front().id;
  std::vector<int> idx;
  std::vector<double> moved;
  std::vector<cv::Point2f> a, b;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& t = tracks_[i];
    if (t.keyframe != first) continue;
    idx.push_back(static_cast<int>(i));
    moved.push_back(cv::norm(t.pt - t.first));
    a.push_back(t.first);
    b.push_back(t.pt);
  }
  if (static_cast<int>(idx.size()) < kMinStartTracks) return false;
  const double displacement = median(moved);
  if (displacement < kStartDisplacement * std::max(size_.width, size_.height)) return false;

  std::vector<uchar> essentialMask;
  cv::Mat E = cv::findEssentialMat(a, b, cv::Mat(K_), cv::RANSAC, 0.999, 1.0, essentialMask);
  const int essentialInliers = E.empty() ? 0 : cv::countNonZero(essentialMask);
  int planeInliers = 0;
  std::vector<PlaneCandidate> planes = planeSolutions(idx, &planeInliers);

  // A plane that explains nearly as much as the general model makes the essential matrix
  // unreliable. With 100 essential inliers, 70 on the homography take this path, which ends in a
  // start or a wait and never falls through.
  if (planeInliers > 0 && planeInliers >= kDominantPlane * essentialInliers) {
    // Two solutions of a plane's homography both explain the views; the true
    // one keeps its normal as the camera moves on, so a later frame decides.
    if (earlierPlanes_.empty() || displacement < kSettleDisplacement * earlierDisplacement_) {
      // The first candidates are only stored. Taken at a displacement of 30 pixels, they are
      // compared once it reaches 45; flat-looking frames in between leave them as they are.
      if (earlierPlanes_.empty() && !planes.empty()) {
        earlierPlanes_ = planes;
        earlierDisplacement_ = displacement;
      }
      return false;
    }
    std::vector<double> agreement;
    for (const PlaneCandidate& p : planes) {
      double best = CV_PI;
      for (const PlaneCandidate& e : earlierPlanes_) best = std::min(best, angleBetween(p.normal, e.normal));
      agreement.push_back(best / kDegree);
    }
    int chosen = -1;
    if (!agreement.empty()) {
      int i = static_cast<int>(std::min_element(agreement.begin(), agreement.end()) - agreement.begin());
      // The winner must be within 3 degrees and well ahead of the rest: at 1 degree, every other
      // candidate has to exceed 4. Two close scores mean the ambiguity still stands.
      bool clear = agreement[i] <= kNormalAgreement;
      for (size_t j = 0; j < agreement.size(); j++)
        if (static_cast<int>(j) != i && agreement[j] <= 2 * agreement[i] + 2) clear = false;
      if (clear) chosen = i;
    }
    if (chosen < 0) {
      // Undecided, so this frame becomes the new reference and the next try needs 1.5 times its
      // displacement.
      earlierPlanes_ = planes;
      earlierDisplacement_ = displacement;
      return false;
    }
    return finishStart(grey, id, planes[chosen].R, planes[chosen].t, idx, SlamStart::Homography);
  }

  earlierPlanes_.clear();
  if (E.empty()) return false;
  cv::Mat R, t;
  // findEssentialMat may stack several solutions; the first is its best.
  int front = cv::recoverPose(E.rowRange(0, 3), a, b, cv::Mat(K_), R, t, essentialMask);
  if (front < kMinStartTracks) return false;
  return finishStart(grey, id, cv::Matx33d(R), cv::Vec3d(t), idx, SlamStart::Essential);
}

bool SlamTracker::finishStart(const cv::Mat& grey, int id, const cv::Matx33d& R, const cv::Vec3d& t,
                              const std::vector<int>& idx, SlamStart by) {
  const RigidPose firstView = firstCamToWorld_.inverse();
  // This first pass only measures depth, as the two-view translation has an arbitrary length. A
  // median depth of 4 divides t by 4, and the second pass yields points with a median near 1.
  auto points = triangulate(idx, firstView, poseOf(R, t) * firstView);
  std::vector<double> depths;
  for (const auto& p : points)
    if (p) depths.push_back(1 / p->inverseDepth);
  if (static_cast<int>(depths.size()) < kMinTriangulated) return false;
  // The first map's median depth in the first keyframe is the unit.
  const RigidPose view = poseOf(R, t / median(depths)) * firstView;
  points = triangulate(idx, firstView, view);
  SlamKeyframe& first = window_.front();
  for (size_t i = 0; i < idx.size(); i++) {
    if (!points[i]) continue;
    // Track and keyframe share the landmark. Only the first sighting is noted here; makeKeyframe
    // adds the one in this frame.
    tracks_[idx[i]].landmark = points[i];
    points[i]->seen.emplace_back(first.id, tracks_[idx[i]].first);
    first.landmarks.push_back(points[i]);
  }
  if (static_cast<int>(first.landmarks.size()) < kMinTriangulated) {
    // Undone completely, so that the next frame can try the start again from unlinked tracks.
    for (int i : idx) tracks_[i].landmark.reset();
    first.landmarks.clear();
    return false;
  }
  initialised_ = true;
  startedBy_ = by;
  ARlogf(16, "SlamTracker: started at frame %d by the %s with %d landmarks", id,
         by == SlamStart::Homography ? "homography" : "essential matrix", static_cast<int>(first.landmarks.size()));
  startFrame_ = frames_;
  lastCamToWorld_ = view.inverse();
  // The adjustment in here may move lastCamToWorld_, which addFrame then returns.
  makeKeyframe(grey, id, lastCamToWorld_);
  return true;
}

std::optional<RigidPose> SlamTracker::track(const cv::Mat& grey, int id) {
  std::vector<cv::Point3d> world;
  std::vector<cv::Point2d> image;
  std::vector<int> withLandmark;
  for (size_t i = 0; i < tracks_.size(); i++) {
    const Track& t = tracks_[i];
    if (!t.landmark) continue;
    world.emplace_back(t.landmark->world[0], t.landmark->world[1], t.landmark->world[2]);
    image.emplace_back(t.pt.x, t.pt.y);
    withLandmark.push_back(static_cast<int>(i));
  }
  if (static_cast<int>(world.size()) < kMinInliers) {
    fail(id, static_cast<int>(world.size()));
    return std::nullopt;
  }
  const RigidPose previousView = lastCamToWorld_.inverse();
  cv::Mat rvec, tvec = (cv::Mat_<double>(3, 1) << previousView.translation[0], previousView.translation[1],
                        previousView.translation[2]);
  cv::Rodrigues(cv::Mat(rotationOf(previousView)), rvec);
  std::vector<int> inliers;
  // The previous pose is the initial guess. No distortion is passed, so K alone has to describe
  // the image. Points within 2 pixels count as inliers, and 15 are needed.
  bool ok = cv::solvePnPRansac(world, image, cv::Mat(K_), cv::noArray(), rvec, tvec, true, 100, kPnpError, 0.99, inliers,
                               cv::SOLVEPNP_ITERATIVE);
  if (!ok || static_cast<int>(inliers.size()) < kMinInliers) {
    fail(id, ok ? static_cast<int>(inliers.size()) : 0);
    return std::nullopt;
  }
  std::vector<cv::Point3d> worldIn;
  std::vector<cv::Point2d> imageIn;
  // inlier is indexed by position in withLandmark and drop, further down, by track; withLandmark
  // translates between them.
  std::vector<bool> inlier(withLandmark.size(), false);
  for (int i : inliers) {
    inlier[i] = true;
    worldIn.push_back(world[i]);
    imageIn.push_back(image[i]);
  }
  cv::solvePnPRefineLM(worldIn, imageIn, cv::Mat(K_), cv::noArray(), rvec, tvec);
  if (turnFrom(previousView, rvec) > kMaxTurn * kDegree) {
    // A sample on a nearly flat map can flip the camera; a frame moves
    // little, so the fit starts again from the previous pose.
    cv::Rodrigues(cv::Mat(rotationOf(previousView)), rvec);
    tvec = (cv::Mat_<double>(3, 1) << previousView.translation[0], previousView.translation[1],
            previousView.translation[2]);
    // All points are used again, because the inliers found belong to the rejected pose; they are
    // then chosen afresh at the same 2 pixels.
    cv::solvePnPRefineLM(world, image, cv::Mat(K_), cv::noArray(), rvec, tvec);
    std::vector<cv::Point2d> seen;
    cv::projectPoints(world, rvec, tvec, cv::Mat(K_), cv::noArray(), seen);
    inliers.clear();
    for (size_t i = 0; i < world.size(); i++)
      if (cv::norm(seen[i] - image[i]) < kPnpError) inliers.push_back(static_cast<int>(i));
    if (static_cast<int>(inliers.size()) < kMinInliers) {
      fail(id, static_cast<int>(inliers.size()));
      return std::nullopt;
    }
    worldIn.clear();
    imageIn.clear();
    std::fill(inlier.begin(), inlier.end(), false);
    for (int i : inliers) {
      inlier[i] = true;
      worldIn.push_back(world[i]);
      imageIn.push_back(image[i]);
    }
    cv::solvePnPRefineLM(worldIn, imageIn, cv::Mat(K_), cv::noArray(), rvec, tvec);
  }
  // Outliers end their tracks, and their landmarks are never published.
  std::vector<bool> drop(tracks_.size(), false);
  for (size_t j = 0; j < withLandmark.size(); j++) {
    if (inlier[j]) continue;
    // The mark sits on the shared landmark, so the keyframes that hold it leave it out when
    // adjusted and published.
    tracks_[withLandmark[j]].landmark->outlier = true;
    drop[withLandmark[j]] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (drop[i]) continue;
    if (kept != i) tracks_[kept] = std::move(tracks_[i]);
    kept++;
  }
  tracks_.resize(kept);

  cv::Matx33d R;
  cv::Rodrigues(rvec, R);
  const RigidPose view = poseOf(R, cv::Vec3d(tvec));
  lastCamToWorld_ = view.inverse();
  const double motion = cv::norm(lastCamToWorld_.translation - window_.back().camToWorld.translation);
  if (static_cast<int>(inliers.size()) < kKeyframeInliers * trackedAtKeyframe_ || motion > kKeyframeMotion)
    makeKeyframe(grey, id, lastCamToWorld_);
  // Read after makeKeyframe, whose adjustment may have moved this pose.
  return lastCamToWorld_;
}

SlamKeyframe* SlamTracker::keyframe(int id) {
  for (SlamKeyframe& k : window_)
    if (k.id == id) return &k;
  return nullptr;
}

// The steps depend on their order: sightings first, so that new landmarks carry them; then the
// window is trimmed, so that tracks of departed keyframes free their room; then new corners, the
// adjustment and last the published result.
void SlamTracker::makeKeyframe(const cv::Mat& grey, int id, const RigidPose& camToWorld) {
  const RigidPose view = camToWorld.inverse();
  // Waiting tracks are triangulated against the keyframe they started in.
  std::map<int, std::vector<int>> waiting;
  for (size_t i = 0; i < tracks_.size(); i++) {
    Track& t = tracks_[i];
    (t.landmark ? t.landmark->seen : t.seen).emplace_back(id, t.pt);
    if (!t.landmark) waiting[t.keyframe].push_back(static_cast<int>(i));
  }
  for (auto& [from, idx] : waiting) {
    SlamKeyframe* origin = keyframe(from);
    if (origin == nullptr) continue;
    auto points = triangulate(idx, origin->camToWorld.inverse(), view);
    for (size_t i = 0; i < idx.size(); i++) {
      if (!points[i]) continue;
      tracks_[idx[i]].landmark = points[i];
      // The landmark takes over the track's whole history; later sightings go to it directly.
      points[i]->seen = std::move(tracks_[idx[i]].seen);
      // It belongs to the keyframe the track started in, as its inverse depth is measured there.
      origin->landmarks.push_back(points[i]);
    }
  }

  SlamKeyframe k;
  k.id = id;
  k.camToWorld = camToWorld;
  window_.push_back(k);
  keyframesMade_++;

  const int maxFrames = std::max(1, settings_.maxFrames);
  while (static_cast<int>(window_.size()) > maxFrames) window_.erase(window_.begin());
  // An older keyframe goes once too few of its points are still tracked.
  for (size_t i = 0; i + 1 < window_.size() && static_cast<int>(window_.size()) > settings_.minFrames;) {
    // The loop stops short of the newest keyframe, whose corners are not counted yet, and i stays
    // put after an erase because the next keyframe has moved into its place. With 200 corners and
    // a setting of 0.1, a keyframe goes below 20 live tracks.
    int alive = 0;
    for (const Track& t : tracks_)
      if (t.keyframe == window_[i].id) alive++;
    if (window_[i].corners > 0 && alive < settings_.minPointsRemaining * window_[i].corners)
      window_.erase(window_.begin() + i);
    else
      i++;
  }
  // A keyframe's points leave the map with it: waiting tracks have nothing
  // left to triangulate against, and tracked landmarks no window keyframe
  // holds would fill the point density with points never published nor
  // adjusted. Their room goes to the new keyframe's corners.
  size_t kept = 0;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (keyframe(tracks_[i].keyframe) == nullptr) continue;
    if (kept != i) tracks_[kept] = std::move(tracks_[i]);
    kept++;
  }
  tracks_.resize(kept);
  addCorners(grey, id, std::min(settings_.immatureDensity, settings_.pointDensity - liveTracks()));
  window_.back().corners = lastNewCorners_;
  refineWindow();

  // Counted after the adjustment, which can drop tracks; track() measures its inliers against this
  // number.
  trackedAtKeyframe_ = 0;
  for (const Track& t : tracks_)
    if (t.landmark) trackedAtKeyframe_++;
  publish();
}

// Two-view triangulation and frame-by-frame PnP let the rotation drift;
// a bundle adjustment over the window's keyframes and the landmarks they
// see holds them together. The oldest keyframe is fixed, and so is the
// scale: landmarks seen by one window keyframe only stay put, and with
// none the distance between the two oldest keyframes is kept.
void SlamTracker::refineWindow() {
  if (window_.size() < 2) return;
  std::map<int, int> viewOf;
  std::vector<AdjustView> views;
  for (const SlamKeyframe& k : window_) {
    const RigidPose v = k.camToWorld.inverse();
    viewOf[k.id] = static_cast<int>(views.size());
    // With three or more keyframes the two oldest are held, with two only the oldest.
    views.push_back(AdjustView{rotationOf(v), v.translation, views.size() < (window_.size() > 2 ? 2u : 1u)});
  }
  std::vector<std::shared_ptr<SlamLandmark>> landmarks;
  std::map<const SlamLandmark*, int> pointOf;
  auto consider = [&](const std::shared_ptr<SlamLandmark>& l) {
    if (!l || l->outlier || pointOf.count(l.get())) return;
    pointOf[l.get()] = static_cast<int>(landmarks.size());
    landmarks.push_back(l);
  };
  for (const SlamKeyframe& k : window_)
    for (const auto& l : k.landmarks) consider(l);
  for (const Track& t : tracks_) consider(t.landmark);

  std::vector<AdjustPoint> points;
  std::vector<AdjustObservation> observations;
  bool anyFixed = false;
  for (size_t p = 0; p < landmarks.size(); p++) {
    int seenInWindow = 0, lastView = 0;
    for (const auto& [kf, px] : landmarks[p]->seen) {
      auto v = viewOf.find(kf);
      // Sightings outlive their keyframes, and those outside the window have no view to refer to.
      if (v == viewOf.end()) continue;
      observations.push_back(AdjustObservation{v->second, static_cast<int>(p), cv::Point2d(px)});
      seenInWindow++;
      lastView = v->second;
    }
    // One sighting gives a ray but no depth, so such a point keeps its place.
    const bool fixed = seenInWindow < 2;
    if (fixed && seenInWindow == 1 && lastView > 0) anyFixed = true;
    points.push_back(AdjustPoint{landmarks[p]->world, fixed});
  }
  if (observations.empty()) return;
  const double baseline = cv::norm(window_[1].camToWorld.inverse().translation - window_[0].camToWorld.inverse().translation);
  // The solver works on copies, so a failed adjustment leaves window and map as they were.
  if (!adjustWindow(K_, views, points, observations, kAdjustIterations, kAdjustHuber)) return;

  std::vector<RigidPose> camToWorld;
  for (const AdjustView& v : views) camToWorld.push_back(poseOf(v.R, v.t).inverse());
  if (!anyFixed && window_.size() == 2) {
    // Nothing else holds the scale: the two oldest keyframes keep their distance.
    const cv::Vec3d origin = camToWorld[0].translation;
    const double now = cv::norm(camToWorld[1].translation - origin);
    const double s = now > 0 ? baseline / now : 1;
    for (RigidPose& c : camToWorld) c.translation = origin + s * (c.translation - origin);
    for (AdjustPoint& p : points) p.world = origin + s * (p.world - origin);
  }
  // Written before the landmarks are judged, since the test below projects through the window's
  // poses.
  for (size_t k = 0; k < window_.size(); k++) window_[k].camToWorld = camToWorld[k];

  // A landmark the adjustment cannot bring within the triangulation's
  // tolerance in a keyframe that saw it is an outlier; the others move,
  // keeping their depth in their first keyframe positive.
  for (size_t p = 0; p < landmarks.size(); p++) {
    SlamLandmark& l = *landmarks[p];
    bool good = true;
    for (const auto& [kf, px] : l.seen) {
      auto v = viewOf.find(kf);
      if (v == viewOf.end()) continue;
      const cv::Vec3d c = window_[v->second].camToWorld.inverse().apply(points[p].world);
      if (!(c[2] > 0) || cv::norm(reproject(K_, c) - px) > kMaxReprojection) good = false;
    }
    // The first sighting's keyframe is the one the inverse depth refers to; once it is gone from
    // the window, the old value stays.
    if (good && viewOf.count(l.seen.front().first)) {
      const cv::Vec3d c = window_[viewOf[l.seen.front().first]].camToWorld.inverse().apply(points[p].world);
      l.inverseDepth = static_cast<float>(1 / c[2]);
      if (!(l.inverseDepth > 0)) good = false;
    }
    if (!good) {
      l.outlier = true;
      continue;
    }
    l.world = points[p].world;
  }
  size_t kept = 0;
  for (size_t i = 0; i < tracks_.size(); i++) {
    if (tracks_[i].landmark && tracks_[i].landmark->outlier) continue;
    if (kept != i) tracks_[kept] = std::move(tracks_[i]);
    kept++;
  }
  tracks_.resize(kept);
  // The newest keyframe is the current frame, so its adjusted pose becomes the start of the next
  // solve.
  lastCamToWorld_ = window_.back().camToWorld;
}

void SlamTracker::publish() {
  if (!keyframeCallback_) return;
  std::vector<SlamKeyframe> out;
  out.reserve(window_.size());
  for (const SlamKeyframe& k : window_) {
    // Keyframes are copied but landmarks are shared, so the receiver holds the same objects that
    // later adjustments change.
    SlamKeyframe copy = k;
    copy.landmarks.clear();
    for (const auto& l : k.landmarks)
      if (!l->outlier) copy.landmarks.push_back(l);
    out.push_back(std::move(copy));
  }
  keyframeCallback_(out);
}

void SlamTracker::fail(int id, int inliers) {
  // With the start at frame count 40, failing up to 45 counts as a failed start, and so does
  // failing before a third keyframe, that is before the first one after the start.
  if (frames_ - startFrame_ <= kEarlyFrames || keyframesMade_ < 3)
    initFailed_ = true;
  else
    lost_ = true;
  tracks_.clear();
  ARlogf(16, "SlamTracker: %s at frame %d with %d of %d inliers needed; no pose until it is rebuilt",
         initFailed_ ? "start failed" : "lost", id, inliers, kMinInliers);
}
