/*
 * Passes camera frames from the VM thread to the detector threads and owns the markers that those
 * threads update. UpdateMarkers copies a frame and its grey version into lastData_, draws if
 * asked, then notifies the workers, which fetch copies of their own through GetLastData. Adding
 * the first marker of a kind creates the worker for that kind, and removing the last marker of the
 * set ends the marker workers, while SLAM and the blob detectors are switched separately. Adding
 * and removing markers needs markersLock_ exclusively; frameLock_ covers just the frame record.
 */
#include "plugins/bitmaptoolkit/ar/manager.h"

#include <atomic>
#include <boost/thread/locks.hpp>
#include <chrono>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/blob_detector.h"
#include "plugins/bitmaptoolkit/ar/detector.h"
#include "plugins/bitmaptoolkit/ar/face_detector.h"
#include "plugins/bitmaptoolkit/ar/face_marker.h"
#include "plugins/bitmaptoolkit/ar/featured_detector.h"
#include "plugins/bitmaptoolkit/ar/featured_marker.h"
#include "plugins/bitmaptoolkit/ar/nft_detector.h"
#include "plugins/bitmaptoolkit/ar/nft_marker.h"
#include "plugins/bitmaptoolkit/ar/slam_worker.h"

LASTDATA::LASTDATA(const cv::Mat& image, const ArCameraParam& camera, bool mirrored, double time, double delta)
    : mirror(mirrored), timeStamp(time), deltaTime(delta), camParam(camera) {
  try {
    image.copyTo(frame);
    if (image.channels() > 1)
      cv::cvtColor(image, grayFrame, cv::COLOR_BGR2GRAY);
    else
      image.copyTo(grayFrame);
  } catch (const std::exception&) {
  }
}

// Copying a cv::Mat by value would only share its pixels, so both images are duplicated with
// copyTo and the new record does not depend on what later happens to o.
LASTDATA::LASTDATA(const LASTDATA& o)
    : mirror(o.mirror), timeStamp(o.timeStamp), deltaTime(o.deltaTime), camParam(o.camParam) {
  o.frame.copyTo(frame);
  o.grayFrame.copyTo(grayFrame);
}

LASTDATA& LASTDATA::operator=(const LASTDATA& o) {
  if (this == &o) return *this;
  mirror = o.mirror;
  timeStamp = o.timeStamp;
  deltaTime = o.deltaTime;
  camParam = o.camParam;
  // Fresh matrices: a copy never writes into pixels that a caller shares.
  cv::Mat f, g;
  o.frame.copyTo(f);
  o.grayFrame.copyTo(g);
  frame = f;
  grayFrame = g;
  return *this;
}

namespace {

// Read by the worker threads; written on the VM thread only.
std::atomic<ArManager*> instance{nullptr};

double wallSeconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() * 1e-9;
}

}  // namespace

// The test and the creation are separate steps, so the first call must be over before another
// thread makes one. The release store pairs with the acquire loads: a thread that sees the pointer
// also sees the finished manager.
ArManager* ArManager::GetInstance() {
  ArManager* m = instance.load(std::memory_order_acquire);
  if (!m) {
    m = new ArManager();
    instance.store(m, std::memory_order_release);
  }
  return m;
}

ArManager* ArManager::Existing() { return instance.load(std::memory_order_acquire); }

void ArManager::Kill() {
  // Deleted before the pointer is cleared: the detector ends first, and
  // a marker's IsVisible still finds the lock it takes.
  delete instance.load(std::memory_order_acquire);
  instance.store(nullptr, std::memory_order_release);
}

ArManager::ArManager() = default;

// Workers end before the markers are deleted, because their threads reach into markers_. No lock
// is held meanwhile, so a worker that needs a shared hold to finish its last pass can still get
// it.
ArManager::~ArManager() {
  detector_.reset();
  featuredDetector_.reset();
  faceDetector_.reset();
  nftDetector_.reset();
  slam_.reset();
  for (std::unique_ptr<ArBlobDetector>& b : blobDetectors_) b.reset();
  blobDetectors_.clear();
  for (ArMarker* m : markers_) delete m;
  markers_.clear();
}

size_t ArManager::MarkerCount() {
  boost::shared_lock<boost::upgrade_mutex> hold(markersLock_);
  return markers_.size();
}

ArMarker* ArManager::AddMarker(int id, float size) {
  // Upgrade mode admits one holder at a time but lets readers carry on; the exclusive step below
  // then waits until those readers have left.
  boost::upgrade_lock<boost::upgrade_mutex> upgrade(markersLock_);
  boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgrade);
  if (!detector_) detector_ = std::make_unique<ArDetector>(*this);
  ArMarker* marker = new ArMarker(static_cast<unsigned>(id), size, ArMarker::MARKER_TYPE_FIDUCIAL);
  markers_.insert(marker);
  return marker;
}

ArFeaturedMarker* ArManager::AddMarker(const cv::Mat& image, float size, unsigned level) {
  boost::upgrade_lock<boost::upgrade_mutex> upgrade(markersLock_);
  boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgrade);
  if (!featuredDetector_) featuredDetector_ = std::make_unique<ArFeaturedDetector>(*this);
  // Starting at 1024 keeps the new id above the 0 to 1023 range of the fiducial table: an empty
  // set gives 1025, and a set holding 7 and 1030 gives 1031.
  unsigned id = 1024;
  for (ArMarker* m : markers_) id = std::max(id, m->GetID());
  ArFeaturedMarker* marker = new ArFeaturedMarker(image, id + 1, size, level);
  markers_.insert(marker);
  return marker;
}

ArFaceMarker* ArManager::AddFaceMarker(float size) {
  boost::upgrade_lock<boost::upgrade_mutex> upgrade(markersLock_);
  boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgrade);
  if (!faceDetector_) faceDetector_ = std::make_unique<ArFaceDetector>(*this);
  unsigned id = 1024;
  for (ArMarker* m : markers_) id = std::max(id, m->GetID());
  ArFaceMarker* marker = new ArFaceMarker(id + 1, size);
  markers_.insert(marker);
  return marker;
}

ArTkMarker* ArManager::AddMarker(const std::string& file, float size, unsigned n) {
  boost::upgrade_lock<boost::upgrade_mutex> upgrade(markersLock_);
  boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgrade);
  if (!nftDetector_) nftDetector_ = std::make_unique<ArTkDetector>(*this);
  unsigned id = 1024;
  for (ArMarker* m : markers_) id = std::max(id, m->GetID());
  ArTkMarker* marker = new ArTkMarker(file, id + 1, size, n);
  markers_.insert(marker);
  // Done while the exclusive hold lasts, so whoever reads under markersLock_ finds the marker both
  // in the set and registered, or in neither.
  nftDetector_->AddMarker(marker);
  return marker;
}

void ArManager::Adopt(ArMarker* marker) {
  boost::upgrade_lock<boost::upgrade_mutex> upgrade(markersLock_);
  boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgrade);
  markers_.insert(marker);
}

void ArManager::RemoveMarker(ArMarker* marker) {
  boost::upgrade_lock<boost::upgrade_mutex> upgrade(markersLock_);
  // The lookup compares addresses only, so marker is dereferenced just when it is known to belong
  // to the set.
  auto it = markers_.find(marker);
  if (it != markers_.end()) {
    // This hold ends with the block and falls back to the upgrade hold, which the joins below rely
    // on. The NFT worker has to drop the marker before it is deleted.
    boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgrade);
    if (nftDetector_ && marker->GetType() == ArMarker::MARKER_TYPE_NFT) nftDetector_->RemoveMarker(marker);
    markers_.erase(it);
    delete marker;
  }
  // Joined under the upgrade hold only: a pass waiting for a shared hold
  // can still finish.
  if (markers_.empty()) {
    detector_.reset();
    featuredDetector_.reset();
    faceDetector_.reset();
    nftDetector_.reset();
  }
}

unsigned ArManager::CalcNewID() {
  boost::shared_lock<boost::upgrade_mutex> hold(markersLock_);
  unsigned id = 1024;
  for (ArMarker* m : markers_) id = std::max(id, m->GetID());
  return id + 1;
}

// SLAM or a blob detector alone is enough, so frames are also stored while the marker set is
// empty.
bool ArManager::hasWorker() const {
  return detector_ != nullptr || featuredDetector_ != nullptr || faceDetector_ != nullptr || nftDetector_ != nullptr ||
         slam_ != nullptr ||
         !blobDetectors_.empty();
}

void ArManager::UpdateMarkers(cv::Mat frame, ArCameraParam* camera, bool mirror, bool draw) {
  if (!camera || frame.empty()) return;
  int width = 0, height = 0;
  camera->GetBitmapSize(width, height);
  if (frame.cols != width || frame.rows != height) return;
  if (!hasWorker()) return;

  // The VM thread is lastData's only writer: it reads the stamp without
  // the lock, and copies the frame before taking it.
  const double now = wallSeconds();
  // A stamp of 0 means that no frame came before, so the first delta is 0; stamps of 100.00 and
  // 100.04 give 0.04. The constructor copies the camera parameters, which must happen before
  // ResetCameraImu empties their IMU list.
  LASTDATA fresh(frame, *camera, mirror, now, lastData_.timeStamp == 0 ? 0 : now - lastData_.timeStamp);
  {
    // The move hands over the matrix headers without copying pixels, so readers are kept waiting
    // only briefly.
    std::unique_lock<std::shared_mutex> write(frameLock_);
    lastData_ = std::move(fresh);
  }
  camera->ResetCameraImu();

  // The frame shares its pixels with the caller's image, so the drawing appears there. lastData_
  // already holds a copy of its own, so the workers detect on a picture without this overlay.
  if (draw) {
    boost::shared_lock<boost::upgrade_mutex> hold(markersLock_);
    for (ArMarker* m : markers_)
      if (m->IsVisible()) m->Draw(frame);
  }
  if (slam_) {
    slam_->NotifyNewFrame();
    if (draw) slam_->DrawLandmarks(frame);
  }
  if (nftDetector_) nftDetector_->NotifyNewFrame();
  if (featuredDetector_) featuredDetector_->NotifyNewFrame();
  if (faceDetector_) faceDetector_->NotifyNewFrame();
  for (std::unique_ptr<ArBlobDetector>& b : blobDetectors_) b->NotifyNewFrame();
  if (detector_) detector_->NotifyNewFrame();
}

// The assignment deep-copies both images under a shared hold: several workers can copy at once,
// and the writer waits for them.
void ArManager::GetLastData(LASTDATA& out) {
  std::shared_lock<std::shared_mutex> read(frameLock_);
  out = lastData_;
}

void ArManager::updateFiducialMarkers(std::vector<ArMarkerDetection> detected, const LASTDATA& data) {
  boost::shared_lock<boost::upgrade_mutex> hold(markersLock_);
  // Indexed by id; only ids of the 1024-entry table are kept.
  std::vector<const ArMarkerDetection*> table(1024, nullptr);
  // The entries point into detected, which is this function's own copy and lives until it returns.
  // If an id was detected twice, the later detection replaces the earlier one.
  for (const ArMarkerDetection& d : detected)
    if (d.id >= 0 && d.id < 1024 && d.corners.size() == 4) table[d.id] = &d;
  for (ArMarker* m : markers_) {
    if (m->GetType() != ArMarker::MARKER_TYPE_FIDUCIAL) continue;
    // A marker id of 1024 or more has no entry and is hidden like one that was not found; two
    // markers with the same id both follow the one detection.
    const ArMarkerDetection* d = m->GetID() < 1024 ? table[m->GetID()] : nullptr;
    if (d)
      m->Update(data.camParam, *d, data.mirror);
    else
      m->SetVisible(false);
  }
}

void ArManager::Pause() {
  if (slam_) slam_->Pause();
  if (nftDetector_) nftDetector_->Pause();
  if (featuredDetector_) featuredDetector_->Pause();
  if (faceDetector_) faceDetector_->Pause();
  for (std::unique_ptr<ArBlobDetector>& b : blobDetectors_) b->Pause();
  if (detector_) detector_->Pause();
}

void ArManager::Resume() {
  if (slam_) slam_->Resume();
  if (nftDetector_) nftDetector_->Resume();
  if (featuredDetector_) featuredDetector_->Resume();
  if (faceDetector_) faceDetector_->Resume();
  for (std::unique_ptr<ArBlobDetector>& b : blobDetectors_) b->Resume();
  if (detector_) detector_->Resume();
}

// The list may move its unique_ptrs when it grows, but the detector stays where it was allocated,
// so the returned pointer remains valid until RemoveBlobDetector or the manager's end.
ArBlobDetector* ArManager::AddBlobDetector(cv::SimpleBlobDetector::Params params) {
  blobDetectors_.push_back(std::make_unique<ArBlobDetector>(params));
  return blobDetectors_.back().get();
}

void ArManager::RemoveBlobDetector(ArBlobDetector* detector) {
  for (auto it = blobDetectors_.begin(); it != blobDetectors_.end(); ++it) {
    if (it->get() != detector) continue;
    // Erasing invalidates the iterator, so the loop has to be left at once.
    blobDetectors_.erase(it);
    return;
  }
}

void ArManager::EnableSlamDetector(bool on) {
  if (on && !slam_)
    slam_ = std::make_unique<Sslam>(*this);
  else if (!on)
    slam_.reset();
}

// The settings do not belong to the worker, so they can be chosen before SLAM is enabled.
void ArManager::SetSlamDetectorParams(int pointDensity, int immatureDensity, int minFrames, int maxFrames) {
  ARslamSettings().Set(pointDensity, immatureDensity, minFrames, maxFrames);
  if (slam_) slam_->Reset();
}

Vector3 ArManager::GetSlamCameraPostition() { return slam_ ? slam_->GetCameraPosition() : Vector3(0, 0, 0); }

BtQuaternion ArManager::GetSlamCameraOrientation() {
  return slam_ ? slam_->GetCameraOrientation() : BtQuaternion(0, 0, 0, 1);
}

bool ArManager::IsSlamFound() const { return slam_ && slam_->IsFound(); }

void ArManager::ResetSlamDetector() {
  if (slam_) slam_->Reset();
}
