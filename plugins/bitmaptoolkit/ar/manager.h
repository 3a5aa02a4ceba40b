// The hub of augmented reality: it owns the markers, the fiducial
// detector that tracks them, the blob detectors and the SLAM worker,
// keeps the newest camera frame in a hand-over record for the workers,
// and draws the visible markers and SLAM's landmarks into the caller's
// frame. The VM thread calls everything but GetLastData and
// updateFiducialMarkers, which the worker threads call.
//
// Locks: the frame lock guards lastData and is never held while another is
// taken. The marker-set lock is shared by readers (the detector's update,
// the draw pass, ArMarker::IsVisible) and taken in upgrade mode, then
// exclusive, by adding and removing; an upgrade holder admits new shared
// holders, so the draw pass may take it shared twice on one thread.
#pragma once
#include <atomic>
#include <boost/thread/shared_mutex.hpp>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/camera_param.h"
#include "plugins/bitmaptoolkit/ar/marker.h"

// One camera frame handed over to the workers: deep copies of the frame
// and of its 8-bit grey version, with the camera parameters it came with.
struct LASTDATA {
  bool mirror = false;
  // Wall-clock seconds of the hand-over, and since the one before (0 for
  // the first).
  double timeStamp = 0;
  double deltaTime = 0;
  ArCameraParam camParam;
  cv::Mat frame;
  cv::Mat grayFrame;

  LASTDATA() = default;
  // A conversion that throws (a frame of two channels, memory) leaves the
  // images it had not finished empty; the detector skips such a frame.
  LASTDATA(const cv::Mat& image, const ArCameraParam& camera, bool mirrored, double time, double delta);
  LASTDATA(const LASTDATA& o);
  LASTDATA& operator=(const LASTDATA& o);
  LASTDATA(LASTDATA&&) = default;
  LASTDATA& operator=(LASTDATA&&) = default;
};

class ArDetector;
class ArBlobDetector;
class ArFeaturedDetector;
class ArFeaturedMarker;
class ArFaceDetector;
class ArFaceMarker;
class Sslam;
class ArTkDetector;
class ArTkMarker;

class ArManager {
 public:
  // The manager, made on the first call (on the VM thread, at load).
  static ArManager* GetInstance();
  // Deletes the manager: the detector is joined before any marker goes.
  static void Kill();
  // The manager when one exists, without making one.
  static ArManager* Existing();

  // A fiducial marker tracking the printed id; the first one starts the
  // detector. Ids outside 0..1023 are never found.
  ArMarker* AddMarker(int id, float size);
  // A picture marker of an image (level: its detail level); the first one
  // starts the picture worker.
  ArFeaturedMarker* AddMarker(const cv::Mat& image, float size, unsigned level);
  // A face marker; the first one starts the face worker.
  ArFaceMarker* AddFaceMarker(float size);
  // A natural-feature marker of a picture file, or of saved data sets
  // (".fset", ".fset3"), with feature density n; the first one starts the
  // NFT worker, with which every one is registered.
  ArTkMarker* AddMarker(const std::string& file, float size, unsigned n);
  // The NFT markers' data changed: the NFT worker rebuilds its matcher.
  // Called from training threads as well as the VM thread, so it only
  // raises a flag of the manager's, which outlives every training, and
  // the worker takes it before each frame.
  void SetNFTdetectorDirty() { nftDirty_.store(true); }
  bool TakeNFTdetectorDirty() { return nftDirty_.exchange(false); }
  // Takes a marker of another kind into the set (the common last step of
  // their AddMarker forms); the manager owns it from then on.
  void Adopt(ArMarker* marker);
  // Deletes the marker if it is one of the set's; an empty set then stops
  // the detector.
  void RemoveMarker(ArMarker* marker);
  // One above the largest id of the set, and above 1024.
  unsigned CalcNewID();

  // Stores the frame (unless its size is not the parameters' bitmap size,
  // it is empty, or no worker exists), empties the parameters' IMU list,
  // draws the visible markers and SLAM's landmarks into frame when asked,
  // and announces the frame to the workers.
  void UpdateMarkers(cv::Mat frame, ArCameraParam* camera, bool mirror, bool draw);
  void GetLastData(LASTDATA& out);
  // One detection pass: each fiducial marker follows the detection of its
  // id, or hides. The record is the worker's own copy, read in place
  // rather than copied once more.
  void updateFiducialMarkers(std::vector<ArMarkerDetection> detected, const LASTDATA& data);

  void Pause();
  void Resume();

  // A blob detector on a thread of its own, kept until removed. Both run
  // on the VM thread, the list's only user, so neither takes a lock.
  ArBlobDetector* AddBlobDetector(cv::SimpleBlobDetector::Params params);
  // Stops and deletes the detector; one not in the list changes nothing.
  void RemoveBlobDetector(ArBlobDetector* detector);

  // Starts the SLAM worker (on) or stops and deletes it (off); either
  // when already so changes nothing.
  void EnableSlamDetector(bool on);
  // The tracker's point density, immature density and least and most
  // keyframes, for every SLAM run of the process; a running worker is
  // reset so that its next frame builds with them.
  void SetSlamDetectorParams(int pointDensity, int immatureDensity, int minFrames, int maxFrames);
  // Without SLAM: (0, 0, 0), (0, 0, 0, 1), false, and nothing to reset.
  Vector3 GetSlamCameraPostition();
  BtQuaternion GetSlamCameraOrientation();
  bool IsSlamFound() const;
  void ResetSlamDetector();
  // The SLAM worker, or null.
  Sslam* Slam() const { return slam_.get(); }

  boost::upgrade_mutex& MarkerSetLock() { return markersLock_; }
  // The fiducial detector, or null (for its owner's tests).
  ArDetector* FiducialDetector() const { return detector_.get(); }
  ArFeaturedDetector* FeaturedDetector() const { return featuredDetector_.get(); }
  ArFaceDetector* FaceDetector() const { return faceDetector_.get(); }
  // The blob detectors, oldest first.
  const std::vector<std::unique_ptr<ArBlobDetector>>& BlobDetectors() const { return blobDetectors_; }
  ArTkDetector* NftDetector() const { return nftDetector_.get(); }
  // The set, for a worker that holds the marker-set lock.
  const std::set<ArMarker*>& Markers() const { return markers_; }
  size_t MarkerCount();

 private:
  ArManager();
  ~ArManager();
  bool hasWorker() const;

  std::shared_mutex frameLock_;
  boost::upgrade_mutex markersLock_;
  std::set<ArMarker*> markers_;
  std::unique_ptr<ArDetector> detector_;
  std::unique_ptr<Sslam> slam_;
  std::vector<std::unique_ptr<ArBlobDetector>> blobDetectors_;
  std::unique_ptr<ArFeaturedDetector> featuredDetector_;
  std::unique_ptr<ArFaceDetector> faceDetector_;
  std::unique_ptr<ArTkDetector> nftDetector_;
  std::atomic<bool> nftDirty_{false};
  LASTDATA lastData_;
};
