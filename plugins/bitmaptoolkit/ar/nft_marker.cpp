/*
 * Turns a picture, or saved data files, into the data sets that matching and tracking work on, and
 * the poses those find into what the renderer shows. SetTrackedImage stops a running training,
 * stores the picture and starts initTrackingPicture on a new thread, which fills both data sets
 * and sets the trained flag last. A matched pose enters through StartTracking; TrackFrame then
 * refines it frame by frame, and both hand it to ComputeMatrix. The flag lock is held only for
 * short reads and writes, and no method here takes the data lock while holding it.
 */
#include "plugins/bitmaptoolkit/ar/nft_marker.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/ar_log.h"
#include "plugins/bitmaptoolkit/ar/featured_marker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/nft_training.h"

NftEvents& NFTevents() {
  static NftEvents events;
  return events;
}

namespace {

// Serials of training runs, process-wide and never handed out twice, so
// they outlive every marker and every reset.
uint64_t nextTrainingSerial() {
  // Counting starts at 1, so 0 can stand for a marker that has not trained yet.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

// Tells an existing manager that the matcher must be rebuilt; without a manager nothing happens,
// so markers can also live and die without one.
void dataChanged() {
  if (ArManager* manager = ArManager::Existing()) manager->SetNFTdetectorDirty();
}

// Runs the handler on the calling thread. A training run calls this while it holds its marker's
// data lock, so a handler must not wait for another thread that needs that lock.
void postTrained(uint64_t serial, int result) {
  if (NFTevents().trained) NFTevents().trained(serial, result);
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The length test comes first because the unsigned subtraction would wrap round for a path
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A picture this small is enlarged first so that its larger side is 240.
constexpr int kSmallestPictureSide = 240;

// The training's values: template sizes, search sizes, similarity and
// deviation bounds of the feature map and of the selection.
constexpr int kTemplateSize = 22;
constexpr int kMapSearchSize1 = 10, kMapSearchSize2 = 2;
constexpr float kMapMaxSim = 0.95f, kMapSdThresh = 5.0f;
constexpr int kSelectSearchSize = 2, kOccupancySize = 16;
constexpr float kSelectMaxSim = 0.98f, kSelectMinSim = 0.45f, kSelectSdThresh = 6.0f;

}  // namespace

ArTkMarker::ArTkMarker(const std::string& path, unsigned id, float size, unsigned featureDensity)
    : ArMarker(id, size, MARKER_TYPE_NFT), featureDensity_(featureDensity), path_(path) {
  bool loaded = false;
  cv::Mat picture;
  if (endsWith(path, ".fset") || endsWith(path, ".fset3")) {
    std::unique_ptr<NftRefDataSet> ref;
    std::unique_ptr<NftSurfaceSet> surface;
    // The marker takes its size from the first image of the first page, so a set without one
    // counts as not loaded. The picture then stays empty, SetTrackedImage ignores it and the
    // marker remains untrained.
    if (NFTDataLoader::LoadData(path, &ref, &surface) && ref && surface && !ref->pages.empty() &&
        !ref->pages[0].images.empty()) {
      refDataSet_ = std::move(ref);
      surfaceSet_ = std::move(surface);
      setPictureSize(refDataSet_->pages[0].images[0].width, refDataSet_->pages[0].images[0].height);
      trainedFlag_ = true;
      loaded = true;
    }
  } else {
    picture = cv::imread(path, cv::IMREAD_GRAYSCALE);
  }
  if (loaded) {
    dataChanged();
    return;
  }
  SetTrackedImage(picture);
}

// The thread works on this object's members, so it must have ended before they go; destroying a
// thread that is still joinable would also terminate the process. The stop flag comes first, so
// the join waits only until the run's next check of it.
ArTkMarker::~ArTkMarker() {
  stop_ = true;
  joinTraining();
  dataChanged();
}

void ArTkMarker::joinTraining() {
  // A thread that joins itself raises an error, hence the comparison of ids.
  if (trainingThread_.joinable() && trainingThread_.get_id() != std::this_thread::get_id()) trainingThread_.join();
}

void ArTkMarker::setPictureSize(int width, int height) {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  pictureWidth_ = width;
  pictureHeight_ = height;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Top left, top right, bottom right, bottom left. ComputeMatrix projects its outline in the same
  // order, because WarpMarkerImage pairs the two lists by index.
  pictureCorners_ = {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

void ArTkMarker::SetTrackedImage(const cv::Mat& picture) {
  if (picture.empty()) return;
  {
    // Both flags fall before the old run is stopped, so no new SaveData, GetDataSet or TrackFrame
    // call starts on data that is about to go.
    std::lock_guard<std::recursive_mutex> hold(flagLock_);
    trainedFlag_ = false;
    trackedFlag_ = false;
  }
  // The running training reads picture_ without a lock, so it has to end before the picture is
  // replaced. The stop flag is lowered only after the join; earlier, the old run could miss it and
  // train to its end.
  stop_ = true;
  joinTraining();
  picture.copyTo(picture_);
  stop_ = false;
  // A picture of 120 x 90 becomes 240 x 180 here; one of 300 x 100 keeps its size.
  if (std::max(picture_.cols, picture_.rows) < kSmallestPictureSide)
    cv::resize(picture_, picture_, ARscaledToLongerSide(picture_.size(), kSmallestPictureSide), 0, 0,
               cv::INTER_CUBIC);
  setPictureSize(picture_.cols, picture_.rows);
  // The serial is stored before the thread starts, because the run reads it as its first step and
  // posts it at its end.
  trainingSerial_ = nextTrainingSerial();
  trainingThread_ = std::thread([this] { initTrackingPicture(); });
}

// The lock is recursive, so taking it again inside a run that already holds it is fine. Both sets
// are freed even if only one was finished, so a failed run leaves no half of a pair behind.
bool ArTkMarker::failTraining(uint64_t serial) {
  {
    std::lock_guard<std::recursive_mutex> hold(dataLock_);
    refDataSet_.reset();
    surfaceSet_.reset();
  }
  postTrained(serial, 0);
  return false;
}

// Used when the run was told to stop: a newer picture or the destructor is waiting in
// joinTraining, and a result for this serial would no longer interest anyone.
bool ArTkMarker::cancelTraining() {
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  refDataSet_.reset();
  surfaceSet_.reset();
  return false;
}

// Holds the data lock from start to end, which can take long. Callers therefore ask IsTrained or
// IsTracked first, which need only the flag lock, and turn back without waiting while the marker
// is untrained. Between the costly steps the run looks at stop_, so that a cancel takes effect
// before the next level.
bool ArTkMarker::initTrackingPicture() {
  const uint64_t serial = trainingSerial_.load();
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  refDataSet_.reset();
  surfaceSet_.reset();
  try {
    const std::vector<float> dpis = NFTresolutionList(picture_.cols, picture_.rows);
    if (stop_ || dpis.empty()) return cancelTraining();
    auto images = std::make_unique<NftImageSet>(ar2GenImageSet(picture_, dpis));
    auto features = std::make_unique<NftFeatureSet>();
    features->lists.reserve(images->levels.size());
    for (size_t i = 0; i < images->levels.size(); i++) {
      if (stop_) return cancelTraining();
      const NftImageLevel& level = images->levels[i];
      NftFeatureMap map;
      if (!ar2GenFeatureMap(level, kTemplateSize, kTemplateSize, kMapSearchSize1, kMapSearchSize2, kMapMaxSim,
                            kMapSdThresh, map))
        return failTraining(serial);
      NftFeatureList list;
      list.level = static_cast<int>(i);
      list.features = ar2SelectFeature2(level, map, kTemplateSize, kTemplateSize, kSelectSearchSize, kOccupancySize,
                                        kSelectMaxSim, kSelectMinSim, kSelectSdThresh);
      // The range of scales this level tracks: down to the next finer
      // resolution below its own, up to near the next one above.
      float below = 0, above = 0;
      for (float d : dpis) {
        if (d < level.dpi && d > below) below = d;
        if (d > level.dpi && (above == 0 || d < above)) above = d;
      }
      // With resolutions 100, 80 and 60, the level at 80 gets 60 to 84 (80 * 0.8 + 100 * 0.2). The
      // finest, 100, has none above it and gets 80 to 200; the coarsest, 60, has none below it and
      // gets 30 to 64. Neighbouring ranges thus overlap a little and leave no gap.
      list.minDpi = below > 0 ? below : level.dpi * 0.5f;
      list.maxDpi = above > 0 ? level.dpi * 0.8f + above * 0.2f : level.dpi * 2.0f;
      features->lists.push_back(std::move(list));
    }
    if (stop_) return cancelTraining();
    auto surface = std::make_unique<NftSurfaceSet>();
    surface->imageSet = std::move(images);
    surface->featureSet = std::move(features);
    // Stored before the reference set is made, since the loop below reads its levels; should that
    // loop fail or be cancelled, the surface set is freed again with the rest.
    surfaceSet_ = std::move(surface);
    auto ref = std::make_unique<NftRefDataSet>();
    for (size_t i = 0; i < surfaceSet_->imageSet->levels.size(); i++) {
      if (stop_) return cancelTraining();
      const NftImageLevel& level = surfaceSet_->imageSet->levels[i];
      // The level's share of key points grows with its area and the feature density. The cast
      // comes first so that the product is formed in 64 bits. A density of 0, or a level so small
      // that the division gives 0, fails the whole run; the cap below keeps the value within an
      // int.
      const uint64_t budget =
          static_cast<uint64_t>(featureDensity_) * level.pixels.cols * level.pixels.rows / kNftBudgetPixels;
      if (budget == 0) return failTraining(serial);
      int maxFeatures = static_cast<int>(std::min<uint64_t>(budget, 1u << 30));
      if (kpmAddRefDataSet(level.pixels, level.dpi, maxFeatures, 1, static_cast<int>(i), *ref) < 0)
        return failTraining(serial);
    }
    refDataSet_ = std::move(ref);
  } catch (const std::bad_alloc&) {
    ARlogf(2, "Out of memory!!\n");
    return failTraining(serial);
  } catch (const cv::Exception& e) {
    if (e.code == cv::Error::StsNoMem) ARlogf(2, "Out of memory!!\n");
    return failTraining(serial);
  }
  dataChanged();
  // The flag opens the data to SaveData and GetDataSet, so it is raised only when both sets are in
  // place, and the result is posted after it, so that a handler finds the marker trained.
  SetTrainned(true);
  postTrained(serial, 1);
  return true;
}

bool ArTkMarker::SaveData(const std::string& path) {
  if (!IsTrained()) return false;
  std::lock_guard<std::recursive_mutex> hold(dataLock_);
  if (!surfaceSet_ || !surfaceSet_->imageSet || !surfaceSet_->featureSet || !refDataSet_) return false;
  const std::string base = NFTbasePath(path);
  const std::string targets[3] = {base + ".iset", base + ".fset", base + ".fset3"};
  std::string temporaries[3];
  for (int i = 0; i < 3; i++) temporaries[i] = targets[i] + ".saving";
  // All three are written beside their targets before any replaces one,
  // so a failed writer leaves the old set whole.
  int written = 0;
  // Each writer runs only if the one before succeeded, so written is also the index of the file
  // that failed.
  if (ar2WriteImageSet(*surfaceSet_->imageSet, temporaries[0])) written++;
  if (written == 1 && ar2SaveFeatureSet(*surfaceSet_->featureSet, temporaries[1])) written++;
  if (written == 2 && kpmSaveRefDataSet(*refDataSet_, temporaries[2])) written++;
  int renamed = 0;
  while (written == 3 && renamed < 3 && std::rename(temporaries[renamed].c_str(), targets[renamed].c_str()) == 0)
    renamed++;
  // What a failed writer left half-written goes; nothing else is touched.
  std::error_code ignored;
  // If the second writer fails, written is 1 and renamed 0: indexes 0 and 1 are removed, the
  // finished first file and the broken second, while the third was never begun. After three
  // renames the loop has nothing to do. The error code overloads keep the clean-up from throwing.
  for (int i = renamed; i < std::min(written + 1, 3); i++)
    if (!std::filesystem::is_directory(temporaries[i], ignored)) std::filesystem::remove(temporaries[i], ignored);
  return renamed == 3;
}

// Copies under the data lock, so a new training cannot free the set halfway. All points are copied
// but only the first page; the matcher later drops points whose page is not listed.
std::unique_ptr<NftRefDataSet> ArTkMarker::GetDataSet() {
  if (!IsTrained()) return nullptr;
  std::unique_ptr<NftRefDataSet> copy;
  {
    std::lock_guard<std::recursive_mutex> hold(dataLock_);
    if (!refDataSet_) return nullptr;
    try {
      copy = std::make_unique<NftRefDataSet>();
      copy->points = refDataSet_->points;
      if (!refDataSet_->pages.empty()) copy->pages.push_back(refDataSet_->pages[0]);
    } catch (const std::bad_alloc&) {
      ARlogf(2, "Out of memory!!\n");
      return nullptr;
    }
  }
  // Done after the data lock is released. The marker has to be found again by a match, since
  // StartTracking is what raises the tracked flag again.
  SetVisible(false);
  SetTracked(false);
  return copy;
}

bool ArTkMarker::IsStopRequested() const { return stop_.load(); }

bool ArTkMarker::IsTracked() {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  return trackedFlag_;
}

void ArTkMarker::SetTracked(bool tracked) {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  trackedFlag_ = tracked;
}

bool ArTkMarker::IsTrained() {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  return trainedFlag_;
}

void ArTkMarker::SetTrainned(bool trained) {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  trainedFlag_ = trained;
}

int ArTkMarker::GetPageNum() {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  return pageNum_;
}

void ArTkMarker::SetPageNum(int page) {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  pageNum_ = page;
}

cv::Size ArTkMarker::PictureSize() {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  return {pictureWidth_, pictureHeight_};
}

std::vector<cv::Point2f> ArTkMarker::PictureCorners() {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  return pictureCorners_;
}

// A second request made before the first is carried out replaces it.
void ArTkMarker::RegisterNextFrame(cv::Point topLeft, cv::Size size) {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  zone_ = cv::Rect(topLeft, size);
  zonePending_ = true;
}

bool ArTkMarker::IsZonePending() {
  std::lock_guard<std::recursive_mutex> hold(flagLock_);
  return zonePending_;
}

bool ArTkMarker::RegisterCurrentFrame(const cv::Mat& grey, cv::Size frameSize, float scale) {
  cv::Rect zone;
  {
    std::lock_guard<std::recursive_mutex> hold(flagLock_);
    // These cases return before the request is taken, so it stays pending for a later frame or
    // until another zone replaces it.
    if (!zonePending_ || frameSize.width == 0 || frameSize.height == 0 || zone_.width <= 1 || zone_.height <= 1)
      return false;
    zonePending_ = false;
    zone = zone_;
  }
  // If grey has the size given as frameSize, the quotient is 1 and scale alone counts: at 0.5 a
  // zone at x 200, 400 wide, becomes x 100, 200 wide. The casts cut off fractions.
  const float sx = scale * (static_cast<float>(grey.cols) / frameSize.width);
  const float sy = scale * (static_cast<float>(grey.rows) / frameSize.height);
  cv::Rect region(static_cast<int>(zone.x * sx), static_cast<int>(zone.y * sy), static_cast<int>(zone.width * sx),
                  static_cast<int>(zone.height * sy));
  cv::Mat picture;
  try {
    // A zone reaching outside the frame makes this throw. The request is already used up by then,
    // so it is not tried again on the next frame.
    cv::Mat cut = grey(region);
    cv::resize(cut, picture, ARscaledToLongerSide(cut.size(), kSmallestPictureSide), 0, 0, cv::INTER_CUBIC);
  } catch (const cv::Exception&) {
    ARlogf(16, "detectNFT : failed to set the current frame as marker.\n");
    return false;
  }
  // May wait for a running training to notice its stop flag, so the calling thread can pause here.
  SetTrackedImage(picture);
  SetVisible(false);
  return true;
}

bool ArTkMarker::GetWarpedMarker(cv::Mat& out) {
  std::lock_guard<std::recursive_mutex> hold(imageLock_);
  // Copying an empty picture empties out as well, so the result is false until a first warp has
  // been made.
  warpedPicture_.copyTo(out);
  return !out.empty();
}

void ArTkMarker::StartTracking(const cv::Mat& frame, const float pose[3][4], const ArCameraParam& camera,
                               bool mirror) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) {
      poseF_[r][c] = pose[r][c];
      poseD_[r][c] = pose[r][c];
    }
  trackedFrames_ = 0;
  // The reset makes the filter start from this pose instead of blending it with the last track.
  // ComputeMatrix filters once more, but blending a pose with itself leaves it as it is.
  filter_.Filter(poseD_, true);
  ComputeMatrix(camera, mirror);
  // Needs the corners that ComputeMatrix has just set. The tracked flag follows last, so that
  // TrackFrame finds pose, filter and frame count ready.
  WarpMarkerImage(frame);
  if (IsTrained()) joinTraining();
  SetTracked(true);
}

bool ArTkMarker::TrackFrame(NftTracker& tracker, const cv::Mat&, const cv::Mat& grey, const ArCameraParam& camera,
                            bool mirror) {
  if (!IsTracked()) return false;
  int result;
  {
    std::lock_guard<std::recursive_mutex> hold(dataLock_);
    float error = 0;
    // poseF_ is both the starting guess and the result. The lock keeps a training from freeing the
    // surface set during the step; a missing set counts as lost.
    result = surfaceSet_ ? tracker.Tracking(*surfaceSet_, grey, poseF_, &error) : -1;
  }
  if (result < 0) {
    SetTracked(false);
    SetVisible(false);
    return false;
  }
  // Only the copy in poseD_ is smoothed. The tracker goes on from its own unfiltered pose, so the
  // filter's lag does not build up in the search.
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) poseD_[r][c] = poseF_[r][c];
  ComputeMatrix(camera, mirror);
  // The count goes from 0 to 4 over the first four frames, and the fifth is the first to reach the
  // other branch, so a match that is lost at once never flashes up.
  if (trackedFrames_ <= 3)
    trackedFrames_++;
  else
    SetVisible(true);
  return true;
}

// Smooths poseD_, moves its origin to the picture's centre, scales it to the marker's size and
// derives corners, pixel position, position and orientation from it.
void ArTkMarker::ComputeMatrix(const ArCameraParam& camera, bool mirror) {
  const float s = GetSize();
  const cv::Size picture = PictureSize();
  const double w = picture.width, h = picture.height;
  double hx, hy;
  // Half extents with the longer side equal to the size: a 400 x 200 picture of size 100 gives hx
  // 50 and hy 25.
  if (h < w) {
    hx = s / 2.0;
    hy = h * (s / 2.0) / w;
  } else {
    hy = s / 2.0;
    hx = w * (s / 2.0) / h;
  }
  filter_.Filter(poseD_, false);
  cv::Matx33d RA;
  cv::Vec3d tA;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) RA(r, c) = poseD_[r][c];
    tA[r] = poseD_[r][3];
  }
  // The picture's axes turned a quarter about x, so that its y leaves the
  // plane, then the third row negated: the renderer's view.
  const float c90 = -4.371139e-08f;
  // c90 is practically zero, so Rx takes (x, y, z) to (x, -z, y).
  const cv::Matx33d Rx(1, 0, 0, 0, c90, -1, 0, 1, c90);
  const cv::Matx33d flip(1, 0, 0, 0, 1, 0, 0, 0, -1);
  const cv::Matx33d RT = flip * RA * Rx;
  cv::Vec3d tT = flip * tA;
  cv::Mat rvec, tvec;
  {
    // With a size of 0 the block below is skipped and the last vectors stay in use. They are
    // cloned because a plain Mat copy shares its data.
    std::lock_guard<std::mutex> hold(poseLock_);
    rvec = rvec_.clone();
    tvec = tvec_.clone();
  }
  if (s != 0) {
    // The tracked pose has its origin at the picture's bottom left corner. Rx turns (hx, 0, -hy)
    // into (hx, hy, 0), the step from there to the centre. A size of 100 keeps the tracked
    // translation, 50 halves it.
    tT = (s / 100.0) * tT + RT * cv::Vec3d(hx, 0, -hy);
    cv::Rodrigues(RA, rvec);
    // The third value is negated back, because projectPoints expects camera axes with z pointing
    // forward, as RA has them, and not the renderer's.
    tvec = (cv::Mat_<double>(3, 1) << tT[0], tT[1], -tT[2]);
  }
  std::vector<cv::Point2f> corners;
  const ArIntrinsics intrinsics = camera.GetCameraParameter();
  // Without valid intrinsics the corners stay empty: SetCoords gets an empty list, no picture is
  // warped and the pixel position is not updated.
  if (!rvec.empty() && !tvec.empty() && intrinsics.isValid()) {
    const std::vector<cv::Point3f> outline = {{float(-hx), float(hy), 0},
                                              {float(hx), float(hy), 0},
                                              {float(hx), float(-hy), 0},
                                              {float(-hx), float(-hy), 0}};
    cv::projectPoints(outline, rvec, tvec, intrinsics.cameraMatrix, intrinsics.distortion, corners);
  }
  Vector3 pixel;
  if (corners.size() == 4) {
    float side = 0;
    for (int i = 0; i < 4; i++) side += static_cast<float>(cv::norm(corners[(i + 1) % 4] - corners[i]));
    // The mean of the corners and, as third value, the mean side length: a square from (100, 100)
    // to (200, 200) gives (150, 150, 100).
    pixel = Vector3((corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4,
                    (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4, side / 4);
  }
  const Vector3 offset = camera.GetCameraOffset();
  const Vector3 position(static_cast<float>(mirror ? -tT[0] : tT[0]) + offset.x,
                         static_cast<float>(tT[1]) + offset.y, static_cast<float>(tT[2]) + offset.z);
  double T[16] = {};
  for (int r = 0; r < 3; r++) {
    // Stored column by column, with the translation in elements 12 to 14.
    for (int c = 0; c < 3; c++) T[4 * c + r] = RT(r, c);
    T[12 + r] = tT[r];
  }
  T[15] = 1;
  const BtQuaternion orientation = BtQuaternion::FromRotationMatrix(T, mirror, true);
  {
    std::lock_guard<std::mutex> hold(poseLock_);
    rvec_ = rvec;
    tvec_ = tvec;
  }
  SetCoords(corners);
  if (corners.size() == 4) SetPixelPosition(pixel);
  SetPosition(position);
  SetOrientation(orientation);
}

cv::Mat ArTkMarker::RotationVector() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return rvec_.clone();
}

cv::Mat ArTkMarker::TranslationVector() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return tvec_.clone();
}

void ArTkMarker::WarpMarkerImage(const cv::Mat& frame) {
  const std::vector<cv::Point2f> from = PictureCorners(), to = GetCorners();
  if (from.size() != 4 || to.size() != 4 || frame.empty()) return;
  // Method 0 uses all four pairs, so the RANSAC values after it have no effect. H leads from the
  // picture to the frame, which is the direction WARP_INVERSE_MAP expects when filling the
  // picture's pixels.
  cv::Mat H = cv::findHomography(from, to, 0, 3, cv::noArray(), 2000, 0.995);
  if (H.empty()) return;
  const cv::Size picture = PictureSize();
  std::lock_guard<std::recursive_mutex> hold(imageLock_);
  cv::warpPerspective(frame, warpedPicture_, H, picture, cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, 0);
}
