// A picture marker whose picture is the middle of a face that the face
// worker found: SetImage cuts the face box out of the frame and trains on
// it; from then on the picture-marker pipeline follows it, and losing it
// frees the marker for the next unclaimed face. Everything but the pose
// getters runs on the face worker's thread.
#pragma once
#include <opencv2/core.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/featured_marker.h"
#include "plugins/bitmaptoolkit/ar/filter_double_exponential.h"

// The middle two thirds of a face's width and eight tenths of its height.
cv::Rect ARfaceBox(const cv::Rect& face);

class ArFaceMarker : public ArFeaturedMarker {
 public:
  ArFaceMarker(unsigned id, float size);
  virtual ~ArFaceMarker() = default;

  bool IsInitialized() const { return initialized_; }
  // The first rectangle is the face; the others, relative to its top-left
  // corner, are where the corner search looks.
  void SetImage(const cv::Mat& grey, const std::vector<cv::Rect>& rectangles);
  void Update(const cv::Mat& grey, const cv::Mat& colour, const ArIntrinsics& camera, bool mirror);

  const cv::Rect& FaceBox() const { return faceBox_; }

 private:
  int maxCorners_ = 100;
  bool initialized_ = false;
  cv::Rect faceBox_;
  std::vector<cv::Point2f> faceCorners_;
  std::vector<cv::Point2f> cornerPoints_;
  FilterDoubleExponential3f poseFilter_;
};
