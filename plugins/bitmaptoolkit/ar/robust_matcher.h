// Matches a camera frame's local features against the training features
// of a picture marker: a one-way match with Lowe's ratio test for every
// frame, and a two-way match with ratio and symmetry tests. The matcher
// holds the training descriptors as one matrix whose row r describes
// entry r of the owner's keypoint list. Not locked: its owner serialises
// every call.
#pragma once
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

class RobustMatcher {
 public:
  RobustMatcher() = default;
  virtual ~RobustMatcher() = default;
  RobustMatcher(const RobustMatcher&) = delete;
  RobustMatcher& operator=(const RobustMatcher&) = delete;

  void setFeatureDetector(const cv::Ptr<cv::Feature2D>& detector) { trainDetector_ = detector; }
  void setFrameDetector(const cv::Ptr<cv::Feature2D>& detector) { frameDetector_ = detector; }
  void setDescriptorMatcher(const cv::Ptr<cv::DescriptorMatcher>& matcher) { matcher_ = matcher; }

  // Empties each list with fewer than two neighbours or whose nearest
  // distance over the second is above the ratio; returns how many.
  unsigned ratioTest(std::vector<std::vector<cv::DMatch>>& matches) const;
  // Frame features within mask against the trained matrix; good receives
  // the nearest of each list that passed (query = frame keypoint, train =
  // row of the training descriptors). Library errors reach the caller.
  void fastRobustMatch(const cv::Mat& image, std::vector<cv::DMatch>& good, std::vector<cv::KeyPoint>& keypoints,
                       const cv::Mat& mask);
  // Detects and adds one training image; keypoints is the owner's list,
  // which grows by the image's keypoints. 29 or fewer are refused with
  // nothing changed; a library error answers false.
  bool addTrainData(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints);
  // Two-way match against explicit training descriptors; appends to good.
  void robustMatch(const cv::Mat& image, std::vector<cv::DMatch>& good, std::vector<cv::KeyPoint>& keypoints,
                   const cv::Mat& trainDescriptors, const cv::Mat& mask);
  // Appends the forward matches with a mirrored backward match, in an
  // order that depends on how the library split the work.
  void symmetryTest(const std::vector<std::vector<cv::DMatch>>& forward,
                    const std::vector<std::vector<cv::DMatch>>& backward, std::vector<cv::DMatch>& out) const;

  float ratio() const { return ratio_; }

 private:
  cv::Ptr<cv::Feature2D> trainDetector_;
  cv::Ptr<cv::Feature2D> frameDetector_;
  cv::Ptr<cv::DescriptorMatcher> matcher_;
  const float ratio_ = 0.6f;
  static constexpr uint64 kLshSeed = 0x4b69766f;
};

// The symmetry test's loop body: each worker appends to its own slot.
class symTestParallel : public cv::ParallelLoopBody {
 public:
  symTestParallel(const std::vector<std::vector<cv::DMatch>>& forward,
                  const std::vector<std::vector<cv::DMatch>>& backward, std::vector<std::vector<cv::DMatch>>* slots)
      : forward_(forward), backward_(backward), slots_(slots) {}
  virtual ~symTestParallel() = default;
  void operator()(const cv::Range& range) const override;

 private:
  std::vector<std::vector<cv::DMatch>> forward_;
  std::vector<std::vector<cv::DMatch>> backward_;
  std::vector<std::vector<cv::DMatch>>* slots_;
};
