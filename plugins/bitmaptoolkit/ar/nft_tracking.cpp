/*
 * Finds trained pictures in a grey frame, follows them from frame to frame and smooths the poses.
 * NftMatcher takes a merged reference set and compares the frame's ORB key points with each page
 * not skipped; a pose it finds can then start NftTracker, which compares small templates near the
 * places that the last pose predicts and refits the pose. Both work with points on the picture's
 * plane, z being 0, project them with the camera table's matrix and assume a frame free of lens
 * distortion. NftPoseFilter stands apart and blends successive poses.
 */
#include "plugins/bitmaptoolkit/ar/nft_tracking.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/nft_training.h"

// Points belong to a page by its number alone, so sets that use the same number must be renumbered
// before they are merged. The two arguments must be different sets, since a vector cannot insert a
// range of its own.
void kpmMergeRefDataSet(NftRefDataSet& to, const NftRefDataSet& from) {
  to.points.insert(to.points.end(), from.points.begin(), from.points.end());
  to.pages.insert(to.pages.end(), from.pages.begin(), from.pages.end());
}

// An oldPage of -1 renumbers everything. Points and pages change together, because SetRefDataSet
// drops points whose page is not listed.
void kpmChangePageNoOfRefDataSet(NftRefDataSet& set, int oldPage, int newPage) {
  for (NftRefPoint& p : set.points)
    if (oldPage == -1 || p.pageNo == oldPage) p.pageNo = newPage;
  for (NftPage& page : set.pages)
    if (oldPage == -1 || page.pageNo == oldPage) page.pageNo = newPage;
}

namespace {

// Least matches and RANSAC inliers that make a pose.
constexpr int kMinMatches = 10;
constexpr int kMinInliers = 8;
// A match counts if its distance is below this share of the second best: 30 against 40 passes
// (limit 32), 35 does not.
constexpr float kRatio = 0.8f;
// Both in frame pixels: the first bounds a single point against the homography, the second the
// mean error of the fitted pose.
constexpr double kMatchReprojection = 4.0;
constexpr double kMatchMaxError = 6.0;
// Least template matches a tracking step refits on.
constexpr int kMinTracked = 6;

// Reads tvec as doubles, which is what solvePnP and matrixToPose deliver.
void poseToMatrix(const cv::Mat& rvec, const cv::Mat& tvec, float pose[3][4]) {
  cv::Matx33d R;
  cv::Rodrigues(rvec, R);
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) pose[r][c] = static_cast<float>(R(r, c));
    pose[r][3] = static_cast<float>(tvec.at<double>(r));
  }
}

void matrixToPose(const float pose[3][4], cv::Mat& rvec, cv::Mat& tvec) {
  cv::Matx33d R;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) R(r, c) = pose[r][c];
  cv::Rodrigues(R, rvec);
  tvec = (cv::Mat_<double>(3, 1) << pose[0][3], pose[1][3], pose[2][3]);
}

// Mean distance between the points and the projections of the plane
// points under the pose.
double meanError(const std::vector<cv::Point3f>& plane, const std::vector<cv::Point2f>& image, const cv::Mat& rvec,
                 const cv::Mat& tvec, const cv::Matx33d& K) {
  // No points give an error far above every limit used here, so such a pose is refused.
  if (plane.empty()) return 1e9;
  std::vector<cv::Point2f> projected;
  cv::projectPoints(plane, rvec, tvec, K, cv::noArray(), projected);
  double sum = 0;
  for (size_t i = 0; i < image.size(); i++) sum += cv::norm(projected[i] - image[i]);
  return sum / static_cast<double>(image.size());
}

// Plane points and image points of the RANSAC homography's inliers.
bool planeInliers(const std::vector<cv::Point2f>& plane, const std::vector<cv::Point2f>& image, double threshold,
                  std::vector<cv::Point3f>& planeOut, std::vector<cv::Point2f>& imageOut) {
  if (plane.size() < 4) return false;
  std::vector<uchar> mask;
  cv::Mat H = cv::findHomography(plane, image, cv::RANSAC, threshold, mask, 2000, 0.995);
  if (H.empty()) return false;
  for (size_t i = 0; i < mask.size(); i++)
    if (mask[i]) {
      planeOut.emplace_back(plane[i].x, plane[i].y, 0.f);
      imageOut.push_back(image[i]);
    }
  return true;
}

}  // namespace

NftMatcher::NftMatcher(const NftCameraTable& camera) : camera_(camera) {}

// Sorts the points by page. A page number listed twice makes one entry, and points of unlisted
// pages are left out. byPage points into the given set and is used only during this call.
void NftMatcher::SetRefDataSet(const NftRefDataSet& set) {
  std::map<int, size_t> index;
  pages_.clear();
  for (const NftPage& page : set.pages)
    if (!index.count(page.pageNo)) {
      index[page.pageNo] = pages_.size();
      pages_.push_back({page.pageNo, cv::Mat(), {}});
    }
  std::vector<std::vector<const NftRefPoint*>> byPage(pages_.size());
  for (const NftRefPoint& p : set.points) {
    auto it = index.find(p.pageNo);
    if (it != index.end()) byPage[it->second].push_back(&p);
  }
  for (size_t i = 0; i < pages_.size(); i++) {
    pages_[i].descriptors.create(static_cast<int>(byPage[i].size()), kNftDescriptorBytes, CV_8U);
    // Row k of the descriptors and plane[k] are the same point; Matching relies on it when it
    // looks up trainIdx.
    for (size_t k = 0; k < byPage[i].size(); k++) {
      std::copy(byPage[i][k]->vector, byPage[i][k]->vector + kNftDescriptorBytes,
                pages_[i].descriptors.ptr<uint8_t>(static_cast<int>(k)));
      pages_[i].plane.emplace_back(byPage[i][k]->mx, byPage[i][k]->my);
    }
  }
}

// Leaves one result for each page, in page order, whether it was found, skipped or not found; only
// a found one has its pose, error and camPoseF filled in. An empty frame yields no descriptors and
// so finds nothing.
void NftMatcher::Matching(const cv::Mat& grey) {
  results_.clear();
  std::vector<cv::KeyPoint> keys;
  cv::Mat descriptors;
  if (!grey.empty()) {
    cv::Ptr<cv::ORB> orb = cv::ORB::create(detectedFeatureMax_);
    orb->detectAndCompute(grey, cv::noArray(), keys, descriptors);
  }
  cv::BFMatcher matcher(cv::NORM_HAMMING);
  for (const Page& page : pages_) {
    NftMatchResult result;
    result.pageNo = page.pageNo;
    results_.push_back(result);
    if (std::find(skipPages_.begin(), skipPages_.end(), page.pageNo) != skipPages_.end()) continue;
    // The ratio test needs two neighbours, so a page with fewer than two points cannot be matched.
    if (descriptors.rows < kMinMatches || page.descriptors.rows < 2) continue;
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(descriptors, page.descriptors, knn, 2);
    std::vector<cv::Point2f> plane, image;
    for (const std::vector<cv::DMatch>& m : knn)
      if (m.size() == 2 && m[0].distance < kRatio * m[1].distance) {
        plane.push_back(page.plane[static_cast<size_t>(m[0].trainIdx)]);
        image.push_back(keys[static_cast<size_t>(m[0].queryIdx)].pt);
      }
    if (static_cast<int>(plane.size()) < kMinMatches) continue;
    std::vector<cv::Point3f> planeIn;
    std::vector<cv::Point2f> imageIn;
    if (!planeInliers(plane, image, kMatchReprojection, planeIn, imageIn) ||
        static_cast<int>(planeIn.size()) < kMinInliers)
      continue;
    cv::Mat rvec, tvec;
    if (!cv::solvePnP(planeIn, imageIn, camera_.K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE)) continue;
    const double error = meanError(planeIn, imageIn, rvec, tvec, camera_.K);
    // A plane origin behind the camera fits the equations but cannot be seen, so it is refused
    // like a poor fit.
    if (tvec.at<double>(2) <= 0 || error > kMatchMaxError) continue;
    NftMatchResult& found = results_.back();
    poseToMatrix(rvec, tvec, found.camPose);
    found.camPoseF = 0;
    found.error = static_cast<float>(error);
  }
}

NftTracker::NftTracker(const NftCameraTable& camera) : camera_(camera) {}

// Returns 0 and writes the new pose, or a negative number and leaves pose untouched: -1 nothing to
// track with, -2 too few templates found, -3 too few agreeing on a plane, -4 no fit, -5 a fit too
// poor or behind the camera.
int NftTracker::Tracking(const NftSurfaceSet& surface, const cv::Mat& grey, float pose[3][4], float* error) {
  if (!surface.imageSet || !surface.featureSet || surface.imageSet->levels.empty() || grey.empty()) return -1;
  const std::vector<NftImageLevel>& levels = surface.imageSet->levels;
  // For points with z 0 the third rotation column drops out, so the camera matrix times the other
  // two and the translation is a homography from millimetres to frame pixels.
  cv::Matx33d Hplane;
  for (int r = 0; r < 3; r++) {
    Hplane(r, 0) = pose[r][0];
    Hplane(r, 1) = pose[r][1];
    Hplane(r, 2) = pose[r][3];
  }
  Hplane = camera_.K * Hplane;
  // Frame pixels per millimetre at the picture's centre, from the
  // projections of the centre and of points a millimetre beside it.
  const double mm0 = 25.4 / levels[0].dpi;
  const cv::Vec3d centre(levels[0].pixels.cols * mm0 / 2, levels[0].pixels.rows * mm0 / 2, 1);
  auto project = [&](cv::Vec3d p) {
    cv::Vec3d q = Hplane * p;
    return cv::Point2d(q[0] / q[2], q[1] / q[2]);
  };
  const cv::Point2d c = project(centre);
  const cv::Point2d dx = project(centre + cv::Vec3d(1, 0, 0)) - c, dy = project(centre + cv::Vec3d(0, 1, 0)) - c;
  // The root of the area that a square millimetre covers in the frame. Seen at a slant, with 4
  // pixels across and 1 down, it gives 2, or 50.8 dpi. The test below also turns back a value that
  // is not a number.
  const double pxPerMm = std::sqrt(std::abs(dx.x * dy.y - dx.y * dy.x));
  if (!(pxPerMm > 0)) return -1;
  const double wantDpi = pxPerMm * 25.4;
  size_t best = 0;
  for (size_t i = 1; i < levels.size(); i++)
    if (std::abs(std::log(levels[i].dpi / wantDpi)) < std::abs(std::log(levels[best].dpi / wantDpi))) best = i;
  const NftImageLevel& level = levels[best];
  const NftFeatureList* list = nullptr;
  for (const NftFeatureList& l : surface.featureSet->lists)
    if (l.level == static_cast<int>(best)) list = &l;
  if (!list || list->features.empty()) return -1;

  // Level pixels to frame pixels, through the plane.
  const double k = 25.4 / level.dpi;
  // Level rows count downwards, plane y upwards from the bottom edge. At 25.4 dpi and 100 rows,
  // pixel (10, 20) lies at (10, 80) mm.
  const cv::Matx33d A(k, 0, 0, 0, -k, level.pixels.rows * k, 0, 0, 1);
  const cv::Matx33d G = Hplane * A;
  cv::Mat rectified, valid;
  // Redraws the frame in the level's own pixel grid, so each feature should appear close to its
  // trained place and unturned, and a small upright search is enough.
  cv::warpPerspective(grey, rectified, cv::Mat(G), level.pixels.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, 0);
  // A white frame warped the same way marks the level pixels that the camera sees; in the
  // rectified image the black border could not be told from dark content.
  cv::warpPerspective(cv::Mat(grey.size(), CV_8U, cv::Scalar(255)), valid, cv::Mat(G), level.pixels.size(),
                      cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);

  // A template reaches ts pixels to each side and the search shifts it by up to searchSize_ more,
  // so features nearer to the edge than the sum would cut outside the level.
  const int ts = std::max(templateSize1_, templateSize2_), reach = ts + searchSize_;
  std::vector<const NftFeature*> usable;
  for (const NftFeature& f : list->features)
    if (f.x >= reach && f.y >= reach && f.x < level.pixels.cols - reach && f.y < level.pixels.rows - reach &&
        valid.at<uint8_t>(f.y, f.x))
      usable.push_back(&f);
  // An even spread over the usable features, at most the search number.
  std::vector<const NftFeature*> chosen;
  const size_t n = std::min(usable.size(), static_cast<size_t>(searchFeatureNum_));
  // With 10 usable features and 4 wanted, this takes indexes 0, 2, 5 and 7.
  for (size_t i = 0; i < n; i++) chosen.push_back(usable[i * usable.size() / n]);

  std::vector<cv::Point2f> plane, image;
  for (const NftFeature* f : chosen) {
    cv::Mat templ = level.pixels(cv::Rect(f->x - ts, f->y - ts, 2 * ts + 1, 2 * ts + 1));
    cv::Mat area = rectified(cv::Rect(f->x - reach, f->y - reach, 2 * reach + 1, 2 * reach + 1));
    cv::Mat score;
    cv::matchTemplate(area, templ, score, cv::TM_CCOEFF_NORMED);
    double top;
    cv::Point at;
    cv::minMaxLoc(score, nullptr, &top, nullptr, &at);
    // Written so that a score that is not a number is dropped too.
    if (!(top >= simThresh_)) continue;
    // A best place of (searchSize_, searchSize_) means no drift and gives the feature's own pixel.
    // G then takes the place found back to the frame, where the pose is fitted.
    const cv::Vec3d q = G * cv::Vec3d(f->x - searchSize_ + at.x, f->y - searchSize_ + at.y, 1);
    plane.emplace_back(f->mx, f->my);
    image.emplace_back(static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2]));
  }
  if (static_cast<int>(plane.size()) < kMinTracked) return -2;
  std::vector<cv::Point3f> planeIn;
  std::vector<cv::Point2f> imageIn;
  if (!planeInliers(plane, image, trackingThresh_, planeIn, imageIn) || static_cast<int>(planeIn.size()) < kMinTracked)
    return -3;
  cv::Mat rvec, tvec;
  matrixToPose(pose, rvec, tvec);
  // Starts from the last pose, unlike the matcher, which has none to start from.
  if (!cv::solvePnP(planeIn, imageIn, camera_.K, cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE)) return -4;
  const double err = meanError(planeIn, imageIn, rvec, tvec, camera_.K);
  if (err > trackingThresh_ || tvec.at<double>(2) <= 0) return -5;
  poseToMatrix(rvec, tvec, pose);
  if (error) *error = static_cast<float>(err);
  return 0;
}

// The weight of a new pose. A rate of 30 and a cutoff of 20 give 1 / (1 + 30 / 125.66), about
// 0.81; a lower cutoff smooths more and lags more.
NftPoseFilter::NftPoseFilter(double sampleRate, double cutoff)
    : alpha_(1.0 / (1.0 + sampleRate / (2.0 * CV_PI * cutoff))) {}

namespace {

cv::Vec4d toQuaternion(const cv::Matx33d& R) {
  cv::Vec3d r;
  cv::Rodrigues(R, r);
  const double angle = cv::norm(r);
  // Without a turn there is no axis to divide out, so the identity is returned, in the order x, y,
  // z, w.
  if (angle < 1e-12) return {0, 0, 0, 1};
  const cv::Vec3d axis = r / angle;
  const double s = std::sin(angle / 2);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}

// Holds for unit quaternions only, which is why Filter normalises before calling it.
cv::Matx33d fromQuaternion(const cv::Vec4d& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return cv::Matx33d(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 2 * (x * y + z * w),
                     1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 2 * (x * z - y * w), 2 * (y * z + x * w),
                     1 - 2 * (x * x + y * y));
}

}  // namespace

void NftPoseFilter::Filter(double pose[3][4], bool reset) {
  cv::Matx33d R;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) R(r, c) = pose[r][c];
  const cv::Vec4d q = toQuaternion(R);
  const cv::Vec3d t(pose[0][3], pose[1][3], pose[2][3]);
  // The first pose, or one given with reset, is taken over as it is and handed back unchanged.
  if (reset || !primed_) {
    q_ = q;
    t_ = t;
    primed_ = true;
    return;
  }
  // The same rotation has two quaternions: blend with the nearer one.
  const cv::Vec4d near = q.dot(q_) < 0 ? -q : q;
  q_ = alpha_ * near + (1 - alpha_) * q_;
  // A blend of two unit quaternions is shorter than 1. It cannot be 0 here, because the nearer
  // sign was chosen above.
  q_ /= cv::norm(q_);
  // At a weight of 0.81, an old value of 100 and a new one of 110 give 108.1. The blended pose
  // replaces the caller's.
  t_ = alpha_ * t + (1 - alpha_) * t_;
  const cv::Matx33d F = fromQuaternion(q_);
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) pose[r][c] = F(r, c);
    pose[r][3] = t_[r];
  }
}
