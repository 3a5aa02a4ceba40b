// A marker defined by a picture: it learns the picture's AKAZE features,
// finds them in each grey frame, checks and smooths the outline that the
// RANSAC homography projects, follows the found points by pyramidal
// optical flow until they are lost, and solves the picture's pose. The
// worker thread runs Update under the update lock; the VM thread reads
// the pose through ArMarker's getters, registers zones and reads the
// warped marker, each under a lock of its own, so it never waits out a
// detection.
#pragma once
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/camera_param.h"
#include "plugins/bitmaptoolkit/ar/filter_double_exponential.h"
#include "plugins/bitmaptoolkit/ar/marker.h"
#include "plugins/bitmaptoolkit/ar/robust_matcher.h"

// The size that gives the longer side of size the length longest.
cv::Size ARscaledToLongerSide(cv::Size size, int longest);

class ArFeaturedMarker : public ArMarker {
 public:
  // A picture marker of a colour image, read as RGB (a grey image is taken
  // as it is); level sets the AKAZE threshold 0.3 / level.
  ArFeaturedMarker(const cv::Mat& image, unsigned id, float size, unsigned level);
  virtual ~ArFeaturedMarker();

  // Replaces the picture by image doubled in both directions, and retrains.
  void SetTrackedImage(const cv::Mat& image);
  // Asks that this zone of the next frame, in the camera parameters' image
  // pixels, be added as training data; it stays pending until accepted.
  void RegisterNextFrame(cv::Point position, cv::Size size);
  // One frame of detection and pose: grey is the worker's grey frame,
  // colour the frame it came from (its size may differ).
  void Update(const cv::Mat& grey, const cv::Mat& colour, const ArIntrinsics& camera, bool mirror);
  // The found region of the last detection, rectified to the picture's
  // size; false before the first one.
  bool GetWarpedMarker(cv::Mat& out);

  // The steps of Update, which the face marker shares.
  bool initTrackingPicture();
  // True when the training set holds 50 keypoints or more.
  bool trainMatcher();
  bool detectFeatured(const cv::Mat& grey, const cv::Mat& colour, cv::Size cameraSize);
  bool detectMotionFlow(const cv::Mat& grey, const std::vector<cv::Point2f>& markerPoints,
                        const std::vector<cv::Point2f>& framePoints, std::vector<cv::Point2f>& outMarker,
                        std::vector<cv::Point2f>& outFrame);
  bool GetPointsFromMatches(const std::vector<cv::KeyPoint>& frameKeypoints,
                            const std::vector<cv::KeyPoint>& trainKeypoints, const std::vector<cv::DMatch>& matches,
                            std::vector<cv::Point2f>& outMarker, std::vector<cv::Point2f>& outFrame) const;
  bool GetHomography(const std::vector<cv::Point2f>& markerPoints, const std::vector<cv::Point2f>& framePoints,
                     cv::Mat& H);
  // Checks the outline H projects; when plausible, stores the filtered
  // corners and narrows the search mask to them, else opens the mask.
  bool GetCorners(const cv::Mat& H);
  using ArMarker::GetCorners;
  // The pose of the corner list (rescaled to the camera's image pixels);
  // throws cv::Exception 9004 on invalid input.
  void calculateFeaturedExtrinsics(float markerSize, const ArIntrinsics& camera, bool perpendicularY);

  // For the worker's owner and tests.
  const cv::Mat& MarkerImage() const { return markerImage_; }
  const cv::Mat& SearchMask() const { return searchMask_; }
  void SetSearchMask(const cv::Mat& mask) { searchMask_ = mask; }
  const std::vector<cv::KeyPoint>& TrainingKeypoints() const { return trainingKeypoints_; }
  bool IsTracking() const { return tracking_; }
  enum Path { NOT_FOUND, FOUND_BY_FLOW, FOUND_BY_DETECTION };
  // How the last detectFeatured ended.
  Path LastPath() const { return lastPath_; }
  bool IsRegistrationPending();
  cv::Mat RotationVector() const { return rvec_; }
  cv::Mat TranslationVector() const { return tvec_; }
  FilterDoubleExponential& CornerFilter() { return cornerFilter_; }
  RobustMatcher* FeatureMatcher() { return featureMatcher_.get(); }
  std::vector<cv::Mat> FeatureMatcherDescriptors() const { return descriptorMatcher_->getTrainDescriptors(); }

 protected:
  // A face marker: no picture until SetTrackedImage.
  ArFeaturedMarker(unsigned id, float size);
  void CommonConstructor();
  // Drops what is being followed and opens the search mask.
  void resetTracking();
  // The corner list, replaced in one hold of the pose lock.
  void storeCorners(std::vector<cv::Point2f> corners);
  // Writes a solved pose under one hold.
  void storePose(bool mirror);

  cv::Mat markerImage_;
  cv::Mat searchMask_;
  bool tracking_ = false;
  std::vector<cv::Point2f> framePoints_;
  std::vector<cv::Mat> previousPyramid_;
  std::vector<cv::Mat> currentPyramid_;
  std::mutex warpLock_;
  unsigned level_;
  cv::Mat warpedMarker_;
  int minMatches_ = 6;
  double reprojectionThreshold_ = 8.0;
  std::vector<cv::Point2f> markerPoints_;
  std::vector<cv::Point2f> referenceCorners_;
  int lastFrameWidth_ = 0, lastFrameHeight_ = 0;
  cv::Ptr<cv::Feature2D> frameDetector_;
  cv::Ptr<cv::DescriptorMatcher> descriptorMatcher_;
  std::unique_ptr<RobustMatcher> featureMatcher_;
  std::vector<cv::KeyPoint> trainingKeypoints_;
  // The VM thread writes the zone; the worker only copies it out.
  std::mutex zoneLock_;
  bool registrationPending_ = false;
  cv::Rect registrationZone_;
  FilterDoubleExponential cornerFilter_;
  // The solved pose, single precision (3x1).
  cv::Mat rvec_, tvec_;
  Path lastPath_ = NOT_FOUND;
};
