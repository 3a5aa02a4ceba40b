/*
 * Finds and follows natural-feature markers on two threads. The worker thread repeats pass(),
 * which takes the latest camera data, rebuilds the camera table, matcher and tracker when they are
 * out of date, and tracks the markers already found. While some marker is untracked, pass() also
 * starts NFTDetect on a second thread, whose matches put markers into tracking for later passes.
 * dataLock_ covers the markers, table and scale; matchingLock_ covers the matcher while it is in
 * use or being rebuilt.
 */
#include "plugins/bitmaptoolkit/ar/nft_detector.h"

#include <new>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

namespace {

// Frames are processed at most this large on their larger side.
constexpr int kLargestProcessedSide = 640;

}  // namespace

ArTkDetector::ArTkDetector(ArManager& manager) : manager_(manager) {
  thread_.StartThreading([this] {
    loop_.Run(thread_, "ArTkDetector", [this] { pass(); });
    joinMatching();
  });
}

ArTkDetector::~ArTkDetector() {
  // The worker is stopped first because pass() is what starts matchingThread_. Destroying a
  // std::thread that is still joinable would end the process.
  thread_.StopThreading();
  joinMatching();
}

void ArTkDetector::joinMatching() {
  if (matchingThread_.joinable()) matchingThread_.join();
}

void ArTkDetector::AddMarker(ArMarker* marker) {
  if (!marker || marker->GetType() != ArMarker::MARKER_TYPE_NFT) return;
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  markers_.insert(static_cast<ArTkMarker*>(marker));
}

void ArTkDetector::RemoveMarker(ArMarker* marker) {
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  markers_.erase(static_cast<ArTkMarker*>(marker));
}

float ArTkDetector::Scale() {
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  return scale_;
}

cv::Size ArTkDetector::CameraTableSize() {
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  return table_ ? cv::Size(table_->xsize, table_->ysize) : cv::Size();
}

void ArTkDetector::BuildCameraParam(const ArCameraParam& camera) {
  const ArIntrinsics intrinsics = camera.GetCameraParameter();
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  table_.reset();
  const int W = intrinsics.size.width, H = intrinsics.size.height;
  // A 1280x720 camera gets scale 640 / 1280 = 0.5 and a 640x360 table; frames of 640 or less on
  // the larger side keep scale 1.
  scale_ = std::max(W, H) > kLargestProcessedSide ? static_cast<float>(kLargestProcessedSide) / std::max(W, H) : 1.0f;
  cv::Matx33d m;
  // The Mat is a header over m's own storage, so the conversion writes straight into m.
  cv::Mat(intrinsics.cameraMatrix).convertTo(cv::Mat(m, false), CV_64F);
  auto table = std::make_unique<NftCameraTable>();
  table->xsize = static_cast<int>(W * scale_);
  table->ysize = static_cast<int>(H * scale_);
  table->K = m;
  // Only the focal lengths and the principal point are in pixels and shrink with the frame: a
  // focal length of 1000 becomes 500 at scale 0.5.
  for (auto [r, c] : {std::pair{0, 0}, {0, 2}, {1, 1}, {1, 2}}) table->K(r, c) = m(r, c) * scale_;
  table_ = std::move(table);
}

void ArTkDetector::InitDetector() {
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  matcher_.reset();
  tracker_.reset();
  if (!table_) return;
  matcher_ = std::make_unique<NftMatcher>(*table_);
  matcher_->SetDetectedFeatureMax(250);
  tracker_ = std::make_unique<NftTracker>(*table_);
  tracker_->SetTrackingThresh(5.0f);
  tracker_->SetSimThresh(0.5f);
  tracker_->SetSearchFeatureNum(64);
  tracker_->SetSearchSize(8);
  tracker_->SetTemplateSize1(4);
  tracker_->SetTemplateSize2(6);
  NftRefDataSet merged;
  int page = 0;
  // Markers skipped here use up no page number: of three with the second untrained, the others get
  // 0 and 1. NFTDetect finds a result's marker by this number.
  for (ArTkMarker* marker : markers_) {
    if (!marker->IsTrained()) continue;
    std::unique_ptr<NftRefDataSet> copy = marker->GetDataSet();
    if (!copy) continue;
    marker->SetPageNum(page);
    kpmChangePageNoOfRefDataSet(*copy, -1, page);
    kpmMergeRefDataSet(merged, *copy);
    page++;
  }
  if (!merged.points.empty()) matcher_->SetRefDataSet(merged);
  rebuilds_++;
}

void ArTkDetector::pass() {
  manager_.GetLastData(data_);
  const ArIntrinsics intrinsics = data_.camParam.GetCameraParameter();
  if (data_.grayFrame.empty() || data_.grayFrame.type() != CV_8UC1 || !intrinsics.isValid()) return;
  const cv::Size camera = intrinsics.size;
  if (manager_.TakeNFTdetectorDirty()) dirty_.store(true);
  {
    std::lock_guard<std::recursive_mutex> hold(dataLock_);
    // Uses the same truncation as BuildCameraParam, so the sizes differ only when the camera's has
    // changed: after 1280x720 at scale 0.5, a 640x480 frame gives 320, not 640.
    if (!table_ || table_->xsize != static_cast<int>(camera.width * scale_) ||
        table_->ysize != static_cast<int>(camera.height * scale_))
      dirty_.store(true);
  }
  bool rebuild;
  {
    std::lock_guard<std::recursive_mutex> hold(dataLock_);
    rebuild = dirty_.load() && !markers_.empty();
  }
  if (rebuild) {
    // Joined before matchingLock_ is taken, because NFTDetect needs that lock and dataLock_ to
    // finish. Afterwards no thread is using the matcher that InitDetector replaces.
    joinMatching();
    std::lock_guard<std::mutex> matching(matchingLock_);
    dirty_.store(false);
    try {
      BuildCameraParam(data_.camParam);
      InitDetector();
    } catch (const std::bad_alloc&) {
      // The rebuild is skipped and tried again with the next frame.
      ARlogf(2, "Out of memory!!\n");
      dirty_.store(true);
      return;
    }
  }
  float scale = Scale();
  cv::Mat grey = data_.grayFrame;
  const cv::Size processed(static_cast<int>(grey.cols * scale), static_cast<int>(grey.rows * scale));
  if (scale != 1.0f) cv::resize(grey, grey, processed, 0, 0, cv::INTER_LINEAR);
  cv::equalizeHist(grey, grey);

  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  if (markers_.empty() || !tracker_) return;
  // Judged before tracking runs, so a marker lost in this pass starts a match in the next one at
  // the earliest.
  bool someUntracked = false;
  for (ArTkMarker* marker : markers_)
    if (!marker->IsTracked()) someUntracked = true;
  for (ArTkMarker* marker : markers_)
    if (marker->IsTracked()) marker->TrackFrame(*tracker_, data_.frame, grey, data_.camParam, data_.mirror);
  for (ArTkMarker* marker : markers_) marker->RegisterCurrentFrame(grey, processed, scale);

  if (!someUntracked || matchingInProgress_.load() || data_.frame.empty()) return;
  std::lock_guard<std::mutex> matching(matchingLock_);
  // A finished thread must still be joined before matchingThread_ is assigned again. This does not
  // wait on dataLock_, held here: NFTDetect clears matchingInProgress_ under that lock, so it has
  // already let go of it.
  joinMatching();
  matchingInProgress_.store(true);
  grey.copyTo(matchingFrame_);
  skipPages_.clear();
  for (ArTkMarker* marker : markers_) {
    if (!marker->IsTracked()) continue;
    std::vector<cv::Point> outline;
    for (const cv::Point2f& c : marker->GetCorners())
      outline.emplace_back(static_cast<int>(c.x * scale), static_cast<int>(c.y * scale));
    // Blacks out markers being tracked so that matching spends no key points on them. Corners are
    // in camera pixels, hence the scaling: x = 400 becomes 200 at scale 0.5.
    if (outline.size() == 4) cv::fillConvexPoly(matchingFrame_, outline, cv::Scalar(0), cv::LINE_8, 0);
    skipPages_.push_back(marker->GetPageNum());
  }
  matchingCamera_ = data_.camParam;
  matchingMirror_ = data_.mirror;
  data_.frame.copyTo(matchingColour_);
  matchingRuns_++;
  matchingThread_ = std::thread([this] { NFTDetect(); });
}

void ArTkDetector::NFTDetect() {
  std::vector<NftMatchResult> results;
  {
    std::lock_guard<std::mutex> matching(matchingLock_);
    if (matcher_ && !matchingFrame_.empty()) {
      matcher_->SetMatchingSkipPage(skipPages_);
      matcher_->Matching(matchingFrame_);
      results = matcher_->GetResult();
    }
  }
  // Taken only after matchingLock_ is released. The copied frame and camera stay unchanged
  // meanwhile, since pass() rewrites them only once matchingInProgress_ is false, and markers are
  // tested again because they may have changed during the match.
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  for (const NftMatchResult& result : results) {
    if (result.camPoseF != 0) continue;
    for (ArTkMarker* marker : markers_)
      if (!marker->IsTracked() && marker->IsTrained() && marker->GetPageNum() == result.pageNo)
        marker->StartTracking(matchingColour_, result.camPose, matchingCamera_, matchingMirror_);
  }
  matchingInProgress_.store(false);
}
