// The natural-feature marker: a picture trained on a thread of its own
// into a pyramid, template features and ORB key points, saved as three
// data files and made again from them without training.
//
// Threads: the VM thread builds, deletes, saves and reads it; the training
// thread runs initTrackingPicture under the data lock; the NFT worker
// carries out zone requests and copies the data set. The flag lock guards
// the tracked and trained flags, the page number and the zone request;
// the image lock the warped picture. A training run ends by posting its
// serial number, never the marker's address: serials are never reused,
// so a queued result cannot reach a marker made after this one went.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "plugins/bitmaptoolkit/ar/marker.h"
#include "plugins/bitmaptoolkit/ar/nft_data_set.h"
#include "plugins/bitmaptoolkit/ar/nft_tracking.h"

// Where NFT markers report the end of their trainings: set by the
// natives before the first marker, read from the training threads. (Data
// changes go to ArManager::SetNFTdetectorDirty.)
struct NftEvents {
  // A training run ended; posted from the training thread.
  std::function<void(uint64_t serial, int result)> trained;
  void reset() { *this = NftEvents(); }
};
NftEvents& NFTevents();

class ArTkMarker : public ArMarker {
 public:
  // From a ".fset" or ".fset3" path the data sets are loaded and the
  // marker is trained at once; any other path is a picture read in grey
  // and trained on a new thread (an unreadable one never trains).
  ArTkMarker(const std::string& path, unsigned id, float size, unsigned featureDensity);
  ~ArTkMarker() override;

  // Cancels a running training and trains picture instead; an empty one
  // changes nothing.
  void SetTrackedImage(const cv::Mat& picture);
  // The training run; on the training thread.
  bool initTrackingPicture();
  // Writes the three files at path's base; false when untrained or when a
  // file could not be written, and then the old files stay as they were.
  bool SaveData(const std::string& path);
  // A copy of the reference set with its first page alone, for the
  // detector; hides and untracks the marker. Null unless trained.
  std::unique_ptr<NftRefDataSet> GetDataSet();

  bool IsTracked();
  void SetTracked(bool tracked);
  bool IsTrained();
  void SetTrainned(bool trained);
  int GetPageNum();
  void SetPageNum(int page);

  // Takes the picture from this zone (frame pixels) of the next frame.
  void RegisterNextFrame(cv::Point topLeft, cv::Size size);
  // Carries out a pending zone request on a processed grey frame of
  // frameSize, reduced by scale from the camera's pixels.
  bool RegisterCurrentFrame(const cv::Mat& grey, cv::Size frameSize, float scale);
  // The camera frame's view of the marker at its last detection.
  bool GetWarpedMarker(cv::Mat& out);

  // A detection in frame (colour, the camera's pixels) at pose: tracking
  // starts from it; the marker shows from the fifth tracked frame on.
  void StartTracking(const cv::Mat& frame, const float pose[3][4], const ArCameraParam& camera, bool mirror);
  // One tracking step on the processed grey frame; false (and hidden,
  // untracked) when the marker was lost or was not tracked.
  bool TrackFrame(NftTracker& tracker, const cv::Mat& frame, const cv::Mat& grey, const ArCameraParam& camera,
                  bool mirror);
  // The filtered pose turned into the base's pose, corners and pixel
  // position, in the unit of the marker's size.
  void ComputeMatrix(const ArCameraParam& camera, bool mirror);
  // The frame rectified onto the picture through the corners.
  void WarpMarkerImage(const cv::Mat& frame);
  // The picture centre's pose in camera axes, in the unit of the size.
  cv::Mat RotationVector();
  cv::Mat TranslationVector();

  // The serial that the current training run posts; 0 before the first.
  uint64_t TrainingSerial() const { return trainingSerial_.load(); }
  // For the detector and tests.
  const cv::Mat& Picture() const { return picture_; }
  cv::Size PictureSize();
  std::vector<cv::Point2f> PictureCorners();
  const std::string& SourcePath() const { return path_; }
  // The data sets, for a caller holding the data lock.
  std::recursive_mutex& DataLock() { return dataLock_; }
  const NftRefDataSet* RefDataSet() const { return refDataSet_.get(); }
  const NftSurfaceSet* SurfaceSet() const { return surfaceSet_.get(); }
  bool IsZonePending();
  // Whether a running training has been told to give up.
  bool IsStopRequested() const;

 private:
  void setPictureSize(int width, int height);
  // Frees the data sets and posts 0 for the run serial.
  bool failTraining(uint64_t serial);
  // Frees the data sets of a cancelled run, which posts nothing.
  bool cancelTraining();
  void joinTraining();

  cv::Mat picture_;
  bool trackedFlag_ = false, trainedFlag_ = false;
  std::recursive_mutex imageLock_, flagLock_, dataLock_;
  std::thread trainingThread_;
  int pageNum_ = 0;
  unsigned featureDensity_;
  std::string path_;
  cv::Mat warpedPicture_;
  std::unique_ptr<NftRefDataSet> refDataSet_;
  std::unique_ptr<NftSurfaceSet> surfaceSet_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> trainingSerial_{0};
  std::vector<cv::Point2f> pictureCorners_;
  // The tracker's pose in both precisions; the worker and the matching
  // thread write them, one after the other (the matching thread only
  // while the marker is untracked).
  float poseF_[3][4] = {};
  double poseD_[3][4] = {};
  int trackedFrames_ = 0;
  NftPoseFilter filter_{30.0, 20.0};
  cv::Mat rvec_, tvec_;
  bool zonePending_ = false;
  cv::Rect zone_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
};
