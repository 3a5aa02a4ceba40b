// What finding and following natural-feature markers computes: the camera
// table, the key-point matcher over the merged reference set (ORB key
// points of the frame against every page's, a ratio test, a RANSAC
// homography and solvePnP per page), the template tracker (the frame
// rectified onto the level nearest the current scale, templates found by
// normalised cross-correlation, the pose refitted on RANSAC inliers) and
// the pose filter. Poses are camera-from-marker 3 x 4 matrices in
// millimetres of the picture's plane, camera axes x right, y down, z
// forward; a frontal picture has the rotation diag(1, -1, -1).
#pragma once
#include <opencv2/core.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/nft_data_set.h"

// A camera of xsize x ysize pixels without distortion.
struct NftCameraTable {
  int xsize = 0, ysize = 0;
  cv::Matx33d K;
};

// Merges from into to.
void kpmMergeRefDataSet(NftRefDataSet& to, const NftRefDataSet& from);
// Renumbers the points and page entries of page oldPage, or of every
// page when oldPage is -1, to newPage.
void kpmChangePageNoOfRefDataSet(NftRefDataSet& set, int oldPage, int newPage);

struct NftMatchResult {
  int pageNo = 0;
  float camPose[3][4] = {};
  // 0 when a pose was found, -1 otherwise.
  int camPoseF = -1;
  float error = 0;
};

class NftMatcher {
 public:
  explicit NftMatcher(const NftCameraTable& camera);
  void SetDetectedFeatureMax(int n) { detectedFeatureMax_ = n; }
  void SetRefDataSet(const NftRefDataSet& set);
  void SetMatchingSkipPage(const std::vector<int>& pages) { skipPages_ = pages; }
  // Matches one grey frame of the camera table's size; one result per
  // page of the reference set.
  void Matching(const cv::Mat& grey);
  const std::vector<NftMatchResult>& GetResult() const { return results_; }

 private:
  struct Page {
    int pageNo;
    cv::Mat descriptors;
    std::vector<cv::Point2f> plane;
  };
  NftCameraTable camera_;
  int detectedFeatureMax_ = 250;
  std::vector<Page> pages_;
  std::vector<int> skipPages_;
  std::vector<NftMatchResult> results_;
};

class NftTracker {
 public:
  explicit NftTracker(const NftCameraTable& camera);
  void SetTrackingThresh(float px) { trackingThresh_ = px; }
  void SetSimThresh(float sim) { simThresh_ = sim; }
  void SetSearchFeatureNum(int n) { searchFeatureNum_ = n; }
  void SetSearchSize(int px) { searchSize_ = px; }
  void SetTemplateSize1(int px) { templateSize1_ = px; }
  void SetTemplateSize2(int px) { templateSize2_ = px; }
  // One step on a grey frame of the table's size: pose (in and out) is
  // the last pose and becomes the new one; 0 on success, negative when the
  // marker was lost (pose then unchanged).
  int Tracking(const NftSurfaceSet& surface, const cv::Mat& grey, float pose[3][4], float* error);
  const NftCameraTable& Camera() const { return camera_; }

 private:
  NftCameraTable camera_;
  float trackingThresh_ = 5.0f, simThresh_ = 0.5f;
  int searchFeatureNum_ = 64, searchSize_ = 8, templateSize1_ = 4, templateSize2_ = 6;
};

// A first-order low-pass of position and rotation (as a quaternion), for
// poses at sampleRate a second with cut-off frequency cutoff.
class NftPoseFilter {
 public:
  NftPoseFilter(double sampleRate, double cutoff);
  // The weight of a new sample: 1 / (1 + rate / (2 pi cut-off)).
  double Alpha() const { return alpha_; }
  // Filters pose in place; a reset takes it as it is.
  void Filter(double pose[3][4], bool reset);

 private:
  double alpha_;
  bool primed_ = false;
  cv::Vec4d q_;
  cv::Vec3d t_;
};
