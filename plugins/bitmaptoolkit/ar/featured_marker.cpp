/*
 * Finds a trained picture in a grey frame and turns its outline into a pose. Update runs
 * detectFeatured, which follows known points by optical flow and falls back to feature matching,
 * then calculateFeaturedExtrinsics and storePose. Between frames tracking_, the previous pyramid,
 * the search mask and the two point lists carry the state; markerPoints_ and framePoints_ are
 * paired by index. updateLock_ covers a whole update, while poseLock_, warpLock_ and zoneLock_ are
 * held for the results and requests exchanged with callers.
 */
#include "plugins/bitmaptoolkit/ar/featured_marker.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

// Keeps the aspect ratio and truncates the shorter side: 2000 x 1000 with longest 1024 gives 1024
// x 512. A square takes the second path. Neither side may be zero.
cv::Size ARscaledToLongerSide(cv::Size size, int longest) {
  const float l = static_cast<float>(longest);
  if (size.height < size.width) return cv::Size(longest, static_cast<int>(size.height * l / size.width));
  return cv::Size(static_cast<int>(size.width * l / size.height), longest);
}

namespace {

float cross(cv::Point2f u, cv::Point2f v) { return u.x * v.y - u.y * v.x; }

// The column-major model-view matrix [R t] of the pose, row 2 negated.
void modelView(const cv::Mat& rvec, const cv::Mat& tvec, double M[16]) {
  cv::Mat r, t;
  rvec.convertTo(r, CV_64F);
  tvec.convertTo(t, CV_64F);
  cv::Matx33d R;
  cv::Rodrigues(r, R);
  for (int i = 0; i < 16; i++) M[i] = 0;
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) M[4 * col + row] = R(row, col);
    M[12 + row] = t.at<double>(row);
  }
  M[15] = 1;
  // Flips the z axis: a picture 5 units in front of the camera ends up with M[14] = -5, which
  // storePose takes over as its z.
  for (int col = 0; col < 4; col++) M[4 * col + 2] = -M[4 * col + 2];
}

// cv::Exception derives from std::exception, so the handlers around the pose step catch this and
// the previous pose stays.
[[noreturn]] void invalid(const char* text) {
  throw cv::Exception(9004, text, "calculateExtrinsics", "plugins/bitmaptoolkit/ar/featured_marker.cpp", __LINE__);
}

}  // namespace

ArFeaturedMarker::ArFeaturedMarker(const cv::Mat& image, unsigned id, float size, unsigned level)
    : ArMarker(id, size, MARKER_TYPE_PICTURE), level_(level) {
  if (image.channels() == 1)
    image.copyTo(markerImage_);
  else if (!image.empty())
    cv::cvtColor(image, markerImage_, cv::COLOR_RGB2GRAY);
  CommonConstructor();
}

// Has no picture yet, so CommonConstructor returns before training and the matcher stays null
// until SetTrackedImage.
ArFeaturedMarker::ArFeaturedMarker(unsigned id, float size) : ArMarker(id, size, MARKER_TYPE_FACE), level_(400) {
  CommonConstructor();
}

ArFeaturedMarker::~ArFeaturedMarker() = default;

void ArFeaturedMarker::CommonConstructor() {
  frameDetector_.reset();
  descriptorMatcher_.reset();
  tracking_ = false;
  // The minimum holds for matched and for flow-followed points; a homography itself needs four
  // pairs.
  minMatches_ = 6;
  reprojectionThreshold_ = 8.0;
  featureMatcher_.reset();
  registrationPending_ = false;
  cornerFilter_.smoothing = 0.2f;
  cornerFilter_.correction = 0.2f;
  cornerFilter_.prediction = 0.2f;
  cornerFilter_.jitterRadius = 25;
  cornerFilter_.maxDeviationRadius = 35;
  cornerFilter_.Reset();
  if (markerImage_.empty()) return;
  cv::resize(markerImage_, markerImage_, ARscaledToLongerSide(markerImage_.size(), 1024), 0, 0, cv::INTER_CUBIC);
  initTrackingPicture();
}

bool ArFeaturedMarker::initTrackingPicture() {
  referenceCorners_.clear();
  featureMatcher_.reset();
  frameDetector_.reset();
  descriptorMatcher_.reset();
  searchMask_.setTo(255);
  const float w = static_cast<float>(markerImage_.cols), h = static_cast<float>(markerImage_.rows);
  // In pixels of the scaled picture, clockwise on screen from the top left. GetCorners and the
  // object points of the pose step rely on this order.
  referenceCorners_ = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  // An LSH index suits the binary MLDB descriptors that trainMatcher sets up.
  descriptorMatcher_ = cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::LshIndexParams>(6, 12, 1),
                                                          cv::makePtr<cv::flann::SearchParams>(50, 0, true));
  featureMatcher_ = std::make_unique<RobustMatcher>();
  featureMatcher_->setDescriptorMatcher(descriptorMatcher_);
  return trainMatcher();
}

bool ArFeaturedMarker::trainMatcher() {
  descriptorMatcher_->clear();
  trainingKeypoints_.clear();
  frameDetector_.reset();
  // A higher level lowers the threshold and so admits weaker keypoints: level 400 gives 0.00075. A
  // level of zero would divide by zero.
  const float threshold = 0.3f / static_cast<float>(level_);
  frameDetector_ =
      cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, threshold, 1, 1, cv::KAZE::DIFF_PM_G2);
  featureMatcher_->setFrameDetector(frameDetector_);
  // This detector spans 32 octaves of 4 sublevels, against a single octave and sublevel for the
  // cheaper frame detector.
  featureMatcher_->setFeatureDetector(
      cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, threshold, 32, 4, cv::KAZE::DIFF_PM_G2));
  featureMatcher_->addTrainData(markerImage_, trainingKeypoints_);
  // True from 50 keypoints on; the training data stays in place either way.
  return trainingKeypoints_.size() > 49;
}

void ArFeaturedMarker::SetTrackedImage(const cv::Mat& image) {
  image.copyTo(markerImage_);
  if (!markerImage_.empty())
    cv::resize(markerImage_, markerImage_, cv::Size(markerImage_.cols * 2, markerImage_.rows * 2), 0, 0,
               cv::INTER_CUBIC);
  initTrackingPicture();
}

// Just records the request, in camera pixels; detectFeatured carries it out on the worker's next
// frame. A second call before then replaces the zone.
void ArFeaturedMarker::RegisterNextFrame(cv::Point position, cv::Size size) {
  std::lock_guard<std::mutex> hold(zoneLock_);
  registrationZone_ = cv::Rect(position, size);
  registrationPending_ = true;
}

bool ArFeaturedMarker::IsRegistrationPending() {
  std::lock_guard<std::mutex> hold(zoneLock_);
  return registrationPending_;
}

bool ArFeaturedMarker::GetWarpedMarker(cv::Mat& out) {
  // Copied under the lock, since the worker rewrites this picture at each detection. The result is
  // false until a first one has succeeded.
  std::lock_guard<std::mutex> hold(warpLock_);
  warpedMarker_.copyTo(out);
  return !out.empty();
}

bool ArFeaturedMarker::GetPointsFromMatches(const std::vector<cv::KeyPoint>& frameKeypoints,
                                            const std::vector<cv::KeyPoint>& trainKeypoints,
                                            const std::vector<cv::DMatch>& matches,
                                            std::vector<cv::Point2f>& outMarker,
                                            std::vector<cv::Point2f>& outFrame) const {
  // With too few matches both output lists stay untouched; otherwise entry i of one belongs to
  // entry i of the other.
  if (static_cast<int>(matches.size()) < minMatches_) return false;
  for (const cv::DMatch& m : matches) {
    // at(): an index outside either list is a library fault, not a crash.
    outMarker.push_back(trainKeypoints.at(m.trainIdx).pt);
    outFrame.push_back(frameKeypoints.at(m.queryIdx).pt);
  }
  return true;
}

// Maps picture pixels to grey-frame pixels. H must come in empty, because a throw or a failed
// estimate is recognised by it still being empty; the next search then covers the whole frame.
bool ArFeaturedMarker::GetHomography(const std::vector<cv::Point2f>& markerPoints,
                                     const std::vector<cv::Point2f>& framePoints, cv::Mat& H) {
  try {
    H = cv::findHomography(markerPoints, framePoints, cv::RANSAC, reprojectionThreshold_, cv::noArray(), 2000, 0.995);
  } catch (const cv::Exception&) {
  }
  if (!H.empty()) return true;
  searchMask_.setTo(255);
  return false;
}

// Projects the picture's outline through H and accepts it only if it is a plausible view: convex,
// with no sharp corner, not mirrored, and moderate in scale and perspective. An accepted outline
// is smoothed, stored and turned into the search mask; a rejected one clears the stored corners
// and opens the mask to the whole frame.
bool ArFeaturedMarker::GetCorners(const cv::Mat& H) {
  std::vector<cv::Point2f> p;
  bool ok = false;
  try {
    cv::perspectiveTransform(referenceCorners_, p, H);
    ok = p.size() == 4;
    // An outline running off towards the horizon is no plausible picture,
    // and its coordinates would overflow the integer angle test.
    for (const cv::Point2f& q : p)
      if (!(std::abs(q.x) < 1e6f && std::abs(q.y) < 1e6f)) ok = false;
  } catch (const cv::Exception&) {
  }
  if (ok) {
    const cv::Point2f e[4] = {p[1] - p[0], p[2] - p[1], p[3] - p[2], p[0] - p[3]};
    // The turn at the first corner sets the expected direction; a corner turning the other way
    // means a dented or crossed outline.
    const float s = cross(e[3], e[0]) > 0 ? 1.f : -1.f;
    const bool turns = cross(e[0], e[1]) * s > 0 && cross(e[1], e[2]) * s > 0 && cross(e[2], e[3]) * s > 0;
    if (cv::isContourConvex(p)) {
      for (int j = 0; j < 4 && ok; j++) {
        const cv::Point2f n = p[(j + 1) % 4], q = p[(j + 3) % 4];
        const cv::Point A(cvRound(n.x - p[j].x), cvRound(n.y - p[j].y));
        const cv::Point B(cvRound(q.x - p[j].x), cvRound(q.y - p[j].y));
        // Coordinates reach 1e6, so a product of differences can reach 4e12, beyond 32 bits.
        const int64_t dot = int64_t(A.x) * B.x + int64_t(A.y) * B.y;
        const double angle =
            std::acos(double(dot) / (std::hypot(double(A.x), double(A.y)) * std::hypot(double(B.x), double(B.y))));
        // 0.9 radians is about 52 degrees. The negated comparison also rejects NaN, which a side
        // of zero length produces.
        if (!(angle >= 0.9)) ok = false;
      }
    }
    if (!turns) ok = false;
  }
  if (ok) {
    cv::Mat h;
    H.convertTo(h, CV_32F);
    const float h00 = h.at<float>(0, 0), h01 = h.at<float>(0, 1), h10 = h.at<float>(1, 0), h11 = h.at<float>(1, 1);
    const float h20 = h.at<float>(2, 0), h21 = h.at<float>(2, 1);
    const float sx = std::sqrt(h00 * h00 + h10 * h10), sy = std::sqrt(h01 * h01 + h11 * h11);
    // A negative determinant means the picture would be seen mirrored.
    if (h00 * h11 - h10 * h01 < 0) ok = false;
    // Scale along each picture axis: a 1024 pixel wide picture seen 512 wide gives sx = 0.5, while
    // 80 wide gives 0.078 and is rejected.
    if (!(sx >= 0.1f && sx <= 4.f) || !(sy >= 0.1f && sy <= 4.f)) ok = false;
    if (!(std::sqrt(h20 * h20 + h21 * h21) <= 0.002f)) ok = false;
  }
  if (!ok) {
    searchMask_.setTo(255);
    storeCorners({});
    return false;
  }
  // Reached by accepted outlines only, so a wild one cannot pull the filter away.
  cornerFilter_.Update(p);
  const std::vector<cv::Point2f> f(cornerFilter_.output.begin(), cornerFilter_.output.begin() + 4);
  storeCorners(f);

  cv::Mat mask = cv::Mat::zeros(searchMask_.size(), CV_8UC1);
  float minX = static_cast<float>(mask.cols), minY = static_cast<float>(mask.rows), maxX = 0, maxY = 0;
  for (const cv::Point2f& q : f) {
    minX = std::min(minX, q.x);
    minY = std::min(minY, q.y);
    maxX = std::max(maxX, q.x);
    maxY = std::max(maxY, q.y);
  }
  // Clipping keeps the row pointer and index inside the mask. For an outline wholly to the right
  // of a 640 wide mask minX stays 640 and maxX becomes 639, so no pixel is visited.
  if (maxX >= mask.cols) maxX = static_cast<float>(mask.cols - 1);
  if (maxY >= mask.rows) maxY = static_cast<float>(mask.rows - 1);
  if (minX < 0) minX = 0;
  if (minY < 0) minY = 0;
  for (int y = static_cast<int>(minY); y <= maxY; y++) {
    uchar* row = mask.ptr<uchar>(y);
    for (int x = static_cast<int>(minX); x <= maxX; x++) {
      const cv::Point2f q(static_cast<float>(x), static_cast<float>(y));
      const float e03 = cross(f[0] - f[3], q - f[3]), e12 = cross(f[1] - f[2], q - f[2]);
      const float e01 = cross(f[0] - f[1], q - f[1]), e32 = cross(f[3] - f[2], q - f[2]);
      // Inside means between both pairs of opposite sides, where the cross products differ in
      // sign. For the square (0, 0) to (10, 10), the point (5, 5) gives 50 and -50 for the left
      // and right sides, and (15, 5) gives 150 and 50, so it is left out.
      if (e03 * e12 <= 0 && e01 * e32 <= 0) row[x] = 255;
    }
  }
  searchMask_ = mask;
  return true;
}

bool ArFeaturedMarker::detectMotionFlow(const cv::Mat& grey, const std::vector<cv::Point2f>& markerPoints,
                                        const std::vector<cv::Point2f>& framePoints,
                                        std::vector<cv::Point2f>& outMarker, std::vector<cv::Point2f>& outFrame) {
  const cv::Size window(41, 41);
  cv::buildOpticalFlowPyramid(grey, currentPyramid_, window, 8, true, cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT,
                              true);
  // Without earlier points or an earlier pyramid there is nothing to compare, so this call just
  // keeps the frame as the start of the next one. detectFeatured uses this after a fresh
  // detection.
  if (framePoints.empty() || previousPyramid_.empty()) {
    std::swap(previousPyramid_, currentPyramid_);
    return false;
  }
  try {
    std::vector<cv::Point2f> next;
    std::vector<uchar> status;
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(previousPyramid_, currentPyramid_, framePoints, next, status, error, window, 8,
                             cv::TermCriteria(3, 200, 0.02f), cv::OPTFLOW_LK_GET_MIN_EIGENVALS, 0.001f);
    // Swapped even if too few points survive, so the next call compares against this frame.
    std::swap(previousPyramid_, currentPyramid_);
    for (size_t j = 0; j < next.size() && j < markerPoints.size(); j++) {
      if (status[j] == 1 && error[j] < 150) {
        outMarker.push_back(markerPoints[j]);
        outFrame.push_back(next[j]);
      }
    }
    return static_cast<int>(outFrame.size()) >= minMatches_;
  } catch (const std::exception&) {
    return false;
  }
}

// Forgets where the picture was but not what it looks like: the training data stays. Without the
// filter reset, the next outline would be smoothed from the old place.
void ArFeaturedMarker::resetTracking() {
  previousPyramid_.clear();
  framePoints_.clear();
  markerPoints_.clear();
  searchMask_.setTo(255);
  cornerFilter_.Reset();
}

// Serves a pending registration first, then tries flow, then matching, all on the same frame. True
// means that four corners in grey-frame pixels are stored.
bool ArFeaturedMarker::detectFeatured(const cv::Mat& grey, const cv::Mat& colour, cv::Size cameraSize) {
  bool pending;
  cv::Rect zone;
  {
    std::lock_guard<std::mutex> hold(zoneLock_);
    pending = registrationPending_;
    zone = registrationZone_;
  }
  // The old points and pyramid belong to another frame size or picture and cannot be continued.
  if (grey.cols != lastFrameWidth_ || grey.rows != lastFrameHeight_ || pending) {
    resetTracking();
    tracking_ = false;
  }
  lastFrameWidth_ = grey.cols;
  lastFrameHeight_ = grey.rows;

  // With a 1280 x 720 camera and a 640 x 360 grey frame, the zone (200, 100, 400, 300) is cut out
  // at (100, 50, 200, 150).
  if (pending && cameraSize.width != 0 && cameraSize.height != 0 && zone.width > 1 && zone.height > 1) {
    // The zone stays in camera pixels: each try converts a copy.
    const cv::Rect z(static_cast<int>(zone.x * (float(grey.cols) / cameraSize.width)),
                     static_cast<int>(zone.y * (float(grey.rows) / cameraSize.height)),
                     static_cast<int>(zone.width * (float(grey.cols) / cameraSize.width)),
                     static_cast<int>(zone.height * (float(grey.rows) / cameraSize.height)));
    try {
      // Throws when the zone reaches outside the frame; the request then stays pending and is
      // tried again on the next one.
      const cv::Mat region = grey(z);
      cv::Mat picture;
      cv::resize(region, picture, ARscaledToLongerSide(region.size(), 1024), 0, 0, cv::INTER_CUBIC);
      const bool added = featureMatcher_ && featureMatcher_->addTrainData(picture, trainingKeypoints_);
      std::lock_guard<std::mutex> hold(zoneLock_);
      // A zone registered meanwhile is the next one to try.
      if (added && registrationZone_ == zone) registrationPending_ = false;
    } catch (const std::exception&) {
      ARlogf(16, "detectFeatured : failed to set the current frame as marker.\n");
    }
  }

  lastPath_ = NOT_FOUND;
  if (grey.empty() || markerImage_.empty()) return false;

  if (tracking_) {
    std::vector<cv::Point2f> outMarker, outFrame;
    if (detectMotionFlow(grey, markerPoints_, framePoints_, outMarker, outFrame) && !outMarker.empty() &&
        !outFrame.empty()) {
      cv::Mat H;
      tracking_ = GetHomography(outMarker, outFrame, H);
      if (tracking_) {
        tracking_ = GetCorners(H);
        // Every followed point, lost or not, is re-anchored on H.
        try {
          // Keeps both lists at full length: if 25 of 40 points were followed, all 40 are tried
          // again on the next frame.
          cv::perspectiveTransform(markerPoints_, framePoints_, H);
        } catch (const cv::Exception&) {
          tracking_ = false;
        }
      }
    } else {
      tracking_ = false;
    }
    // A loss does not end the call; matching below gets its chance on the same frame.
    if (tracking_) {
      lastPath_ = FOUND_BY_FLOW;
      return true;
    }
  }

  bool found = false;
  try {
    if (searchMask_.empty() || searchMask_.size() != grey.size())
      searchMask_ = cv::Mat(grey.size(), CV_8UC1, cv::Scalar(255));
    std::vector<cv::DMatch> matches;
    std::vector<cv::KeyPoint> keypoints;
    // After a flow loss with too few points the mask still covers the last outline, so the search
    // starts there. If that fails, resetTracking opens it for the next frame.
    featureMatcher_->fastRobustMatch(grey, matches, keypoints, searchMask_);
    std::vector<cv::Point2f> outMarker, outFrame;
    found = GetPointsFromMatches(keypoints, trainingKeypoints_, matches, outMarker, outFrame);
    if (found) {
      markerPoints_ = outMarker;
      framePoints_ = outFrame;
      cv::Mat H;
      found = GetHomography(markerPoints_, framePoints_, H) && GetCorners(H);
      if (found) {
        // An empty previous pyramid makes the call below store this frame's pyramid and return,
        // ready for flow on the next frame.
        previousPyramid_.clear();
        std::vector<cv::Point2f> unusedMarker, unusedFrame;
        detectMotionFlow(grey, markerPoints_, framePoints_, unusedMarker, unusedFrame);
        // H maps the picture into the grey frame; the colour frame may be
        // larger, so H is scaled to its grid.
        cv::Mat Hd;
        H.convertTo(Hd, CV_64F);
        // A 1280 x 720 colour frame over a 640 x 360 grey one doubles both axes.
        const cv::Matx33d S(double(colour.cols) / grey.cols, 0, 0, 0, double(colour.rows) / grey.rows, 0, 0, 0, 1);
        const cv::Mat scaled = cv::Mat(S) * Hd;
        std::lock_guard<std::mutex> hold(warpLock_);
        // The matrix already leads from the picture to the frame, that is from destination to
        // source, so WARP_INVERSE_MAP lets it be used without inversion.
        cv::warpPerspective(colour, warpedMarker_, scaled, markerImage_.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                            cv::BORDER_CONSTANT, 0);
      }
    }
  } catch (const std::exception&) {
    found = false;
  }
  tracking_ = found;
  if (found) lastPath_ = FOUND_BY_DETECTION;
  if (!found) resetTracking();
  return found;
}

void ArFeaturedMarker::storeCorners(std::vector<cv::Point2f> corners) {
  std::lock_guard<std::mutex> hold(poseLock_);
  corners_.swap(corners);
}

// Needs the corners that detectFeatured has just stored in grey-frame pixels. They are rescaled
// and stored again, so a second call without a new detection would scale them twice.
void ArFeaturedMarker::calculateFeaturedExtrinsics(float markerSize, const ArIntrinsics& camera, bool perpendicularY) {
  if (!camera.isValid()) invalid("!isValid(): invalid camera parameters. It is not possible to calculate extrinsics");
  std::vector<cv::Point2f> corners = GetCorners();
  if (static_cast<int>(id_) == -1 || corners.size() != 4)
    invalid("!isValid(): invalid marker. It is not possible to calculate extrinsics");
  if (!(markerSize > 0)) invalid("markerSize<=0: invalid markerSize");
  const float h = markerSize / 2;
  const float w = static_cast<float>(markerImage_.cols), ht = static_cast<float>(markerImage_.rows);
  float r, c;
  // The longer side gets the full marker size: for a 1024 x 512 picture of size 2, c is 1 and r is
  // 0.5.
  if (ht < w) {
    r = h * ht / w;
    c = h;
  } else {
    r = h;
    c = h * w / ht;
  }
  // Same order as the corners: x runs down the picture and y to the right, with the origin in its
  // centre.
  const cv::Mat object = (cv::Mat_<float>(4, 3) << -r, -c, 0, -r, c, 0, r, c, 0, r, -c, 0);
  for (cv::Point2f& p : corners) {
    p.x *= static_cast<float>(camera.size.width) / lastFrameWidth_;
    p.y *= static_cast<float>(camera.size.height) / lastFrameHeight_;
  }
  // From here on the stored corners are in camera pixels, the grid of the camera matrix; readers
  // working on the grey frame must scale them back.
  storeCorners(corners);
  cv::Mat rvec, tvec;
  cv::solvePnP(object, corners, camera.cameraMatrix, camera.distortion, rvec, tvec, false, cv::SOLVEPNP_ITERATIVE);
  rvec.convertTo(rvec_, CV_32F);
  tvec.convertTo(tvec_, CV_32F);
  if (perpendicularY) rotateXAxis(rvec_);
}

// Indexes four corners without a check, so it must follow calculateFeaturedExtrinsics, which
// throws on another count. Everything is written in one hold, so a reader taking the lock does not
// see a new position with an old orientation.
void ArFeaturedMarker::storePose(bool mirror) {
  double M[16];
  modelView(rvec_, tvec_, M);
  std::lock_guard<std::mutex> hold(poseLock_);
  const std::vector<cv::Point2f>& c = corners_;
  double sides = 0;
  for (int i = 0; i < 4; i++) {
    const double dx = double(c[(i + 1) % 4].x) - c[i].x, dy = double(c[(i + 1) % 4].y) - c[i].y;
    sides += std::sqrt(dx * dx + dy * dy);
  }
  // The centre of the outline, with its mean side length as z: sides of 100, 50, 100 and 50 pixels
  // give 75.
  pixelPosition_ = Vector3((c[0].x + c[1].x + c[2].x + c[3].x) * 0.25f, (c[0].y + c[1].y + c[2].y + c[3].y) * 0.25f,
                           static_cast<float>(sides) * 0.25f);
  position_ = Vector3(static_cast<float>(mirror ? -M[12] : M[12]), static_cast<float>(M[13]), static_cast<float>(M[14]));
  orientation_ = BtQuaternion::FromRotationMatrix(M, mirror, true);
  visible_ = true;
}

void ArFeaturedMarker::Update(const cv::Mat& grey, const cv::Mat& colour, const ArIntrinsics& camera, bool mirror) {
  std::lock_guard<std::mutex> hold(updateLock_);
  if (!detectFeatured(grey, colour, camera.size)) {
    SetVisible(false);
    return;
  }
  // A failed pose step keeps the previous pose and visibility, whereas a failed search hides the
  // marker.
  try {
    calculateFeaturedExtrinsics(GetSize(), camera, true);
    storePose(mirror);
  } catch (const std::exception&) {
  }
}
