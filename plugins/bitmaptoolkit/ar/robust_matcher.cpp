/*
 * Finds feature matches between camera frames and a marker's training features. Training joins the
 * descriptors of each accepted image into one matrix and trains the matcher on it; a frame is then
 * detected, matched to its two nearest neighbours and thinned by the ratio test. The two-way path
 * also matches training to frame and keeps the pairs that agree in both directions. Detectors and
 * matcher must be set before these calls.
 */
#include "plugins/bitmaptoolkit/ar/robust_matcher.h"

#include <exception>

unsigned RobustMatcher::ratioTest(std::vector<std::vector<cv::DMatch>>& matches) const {
  unsigned removed = 0;
  for (std::vector<cv::DMatch>& m : matches) {
    // Two zero distances give NaN, which is not above the ratio: kept.
    if (m.size() < 2 || m[0].distance / m[1].distance > ratio_) {
      // The list is emptied, not erased, so that index i still stands for query i; later loops
      // skip it by its size.
      m.clear();
      removed++;
    }
  }
  return removed;
}

void RobustMatcher::fastRobustMatch(const cv::Mat& image, std::vector<cv::DMatch>& good,
                                    std::vector<cv::KeyPoint>& keypoints, const cv::Mat& mask) {
  good.clear();
  cv::Mat descriptors;
  frameDetector_->detectAndCompute(image, mask, keypoints, descriptors, false);
  std::vector<std::vector<cv::DMatch>> matches;
  matcher_->knnMatch(descriptors, matches, 2, cv::noArray(), false);
  ratioTest(matches);
  for (const std::vector<cv::DMatch>& m : matches)
    if (!m.empty()) good.push_back(m[0]);
}

bool RobustMatcher::addTrainData(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints) {
  try {
    std::vector<cv::KeyPoint> found;
    cv::Mat descriptors;
    trainDetector_->detectAndCompute(image, cv::noArray(), found, descriptors, false);
    if (found.size() <= 29) return false;
    // The matcher is emptied and refilled, because add() appends and the old rows would otherwise
    // be there twice. Rows and keypoints grow in step: with 100 keypoints held, the new image's
    // first descriptor becomes row 100.
    std::vector<cv::Mat> trained = matcher_->getTrainDescriptors();
    matcher_->clear();
    keypoints.insert(keypoints.end(), found.begin(), found.end());
    trained.push_back(descriptors);
    // One matrix, so that a train index addresses the keypoint list.
    if (trained.size() > 1) {
      cv::Mat all;
      cv::vconcat(trained, all);
      trained.assign(1, all);
    }
    matcher_->add(trained);
    // FLANN draws the LSH tables from the calling thread's generator, whose
    // state depends on what that thread did before; a fixed seed makes a
    // picture match the same way on every run.
    cv::RNG& rng = cv::theRNG();
    const uint64 kept = rng.state;
    rng.state = kLshSeed;
    // Training now, under the fixed seed, leaves no table building to the first match.
    matcher_->train();
    rng.state = kept;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void RobustMatcher::robustMatch(const cv::Mat& image, std::vector<cv::DMatch>& good,
                                std::vector<cv::KeyPoint>& keypoints, const cv::Mat& trainDescriptors,
                                const cv::Mat& mask) {
  cv::Mat descriptors;
  frameDetector_->detectAndCompute(image, mask, keypoints, descriptors, false);
  std::vector<std::vector<cv::DMatch>> forward, backward;
  matcher_->knnMatch(descriptors, trainDescriptors, forward, 2);
  // Here a query is a training row and a train index is a frame keypoint, the reverse of the first
  // call.
  matcher_->knnMatch(trainDescriptors, descriptors, backward, 2);
  ratioTest(forward);
  ratioTest(backward);
  symmetryTest(forward, backward, good);
}

void RobustMatcher::symmetryTest(const std::vector<std::vector<cv::DMatch>>& forward,
                                 const std::vector<std::vector<cv::DMatch>>& backward,
                                 std::vector<cv::DMatch>& out) const {
  // A slot per worker the library may run the body on, the caller's too.
  const int workers = std::max(1, cv::getNumThreads());
  std::vector<std::vector<cv::DMatch>> slots(workers + 1);
  cv::parallel_for_(cv::Range(0, static_cast<int>(forward.size())), symTestParallel(forward, backward, &slots));
  // parallel_for_ returns once all ranges are done, so the slots can be joined without a lock.
  for (const std::vector<cv::DMatch>& s : slots) out.insert(out.end(), s.begin(), s.end());
}

void symTestParallel::operator()(const cv::Range& range) const {
  const int slot = std::min<int>(cv::getThreadNum(), static_cast<int>(slots_->size()) - 1);
  std::vector<cv::DMatch>& out = (*slots_)[std::max(0, slot)];
  for (int i = range.start; i < range.end; i++) {
    const std::vector<cv::DMatch>& f = forward_[i];
    if (f.size() < 2) continue;
    for (const std::vector<cv::DMatch>& b : backward_) {
      if (b.size() < 2) continue;
      // Forward 7 to 42 needs backward 42 to 7; the break then limits each forward list to one
      // match.
      if (b[0].queryIdx == f[0].trainIdx && b[0].trainIdx == f[0].queryIdx) {
        out.push_back(cv::DMatch(f[0].queryIdx, f[0].trainIdx, -1, f[0].distance));
        break;
      }
    }
  }
}
