// The feature matcher over features chosen by the test: a Feature2D that
// answers given keypoints and descriptors, with the library's matchers.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/flann.hpp>
#include <set>
#include <tuple>

#include "plugins/bitmaptoolkit/ar/robust_matcher.h"
#include "plugins/bitmaptoolkit/ar/tests/rendered_pictures.h"

namespace {

// Answers the next image's keypoints and descriptors, keeping only the
// keypoints whose pixel the mask allows.
class ChosenFeatures : public cv::Feature2D {
 public:
  // One entry per expected detectAndCompute call, used up in order through next. Row i of the
  // matrix describes keypoint i.
  std::vector<std::pair<std::vector<cv::KeyPoint>, cv::Mat>> answers;
  size_t next = 0;
  void detectAndCompute(cv::InputArray, cv::InputArray mask, std::vector<cv::KeyPoint>& keypoints,
                        cv::OutputArray descriptors, bool) override {
    // at() throws when the detector is asked more often than the test scripted, so an extra call
    // cannot pass unnoticed.
    const auto& [points, rows] = answers.at(next++);
    const cv::Mat m = mask.getMat();
    keypoints.clear();
    cv::Mat kept;
    for (size_t i = 0; i < points.size(); i++) {
      const cv::Point p(cvRound(points[i].pt.x), cvRound(points[i].pt.y));
      // An empty mask allows every keypoint, and a zero at the rounded pixel drops one. Keypoint
      // and row are skipped together, which keeps their indices aligned.
      if (!m.empty() && m.at<uchar>(p) == 0) continue;
      keypoints.push_back(points[i]);
      kept.push_back(rows.row(static_cast<int>(i)));
    }
    // When nothing was kept this hands back an empty descriptor matrix, as a detector that finds
    // nothing does.
    kept.copyTo(descriptors);
  }
};

// n keypoints on a grid and n random 61-byte descriptors.
std::pair<std::vector<cv::KeyPoint>, cv::Mat> features(int n, uint64_t seed) {
  std::vector<cv::KeyPoint> points;
  // Twenty to a row, 10 pixels apart: i = 25 lands at (60, 20). The largest set used here, 60,
  // stays well inside kImage, which the mask lookup relies on.
  for (int i = 0; i < n; i++) points.emplace_back(float(10 + (i % 20) * 10), float(10 + (i / 20) * 10), 5.f);
  cv::Mat rows(n, 61, CV_8UC1);
  // The upper bound is exclusive, so bytes run from 0 to 255. A generator of its own keeps the
  // rows the same whatever state cv::theRNG() is in.
  cv::RNG(seed).fill(rows, cv::RNG::UNIFORM, 0, 256);
  return {points, rows};
}

// Six hash tables with 12-bit keys, probing neighbouring buckets one bit away. The search is
// approximate and may return fewer than two neighbours for a query, so tests that need complete
// lists use BFMatcher instead.
cv::Ptr<cv::DescriptorMatcher> lshMatcher() {
  return cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::LshIndexParams>(6, 12, 1),
                                            cv::makePtr<cv::flann::SearchParams>(50, 0, true));
}

// Compares matches regardless of their order; a multiset rather than a set, so a match reported
// twice still shows as a difference.
std::multiset<std::tuple<int, int, float>> asSet(const std::vector<cv::DMatch>& m) {
  std::multiset<std::tuple<int, int, float>> s;
  for (const cv::DMatch& d : m) s.insert({d.queryIdx, d.trainIdx, d.distance});
  return s;
}

// Its content is never looked at by ChosenFeatures; only its size matters, for building masks that
// cover the grid.
const cv::Mat kImage(200, 220, CV_8UC1, cv::Scalar(0));

}  // namespace

TEST(RobustMatcher, RatioTestEmptiesAmbiguousListsAndCountsThem) {
  struct Case {
    const char* what;
    std::vector<cv::DMatch> list;
    bool kept;
  };
  // A list needs two neighbours to survive, and the first distance may be at most 0.6 of the
  // second. Two zero distances give 0/0, which is NaN, so that case fixes which way it falls. The
  // float 0.6f lies slightly above the double 0.6, so a limit compared in double would wrongly
  // drop the fourth case.
  const std::vector<Case> cases{
      {"one neighbour", {cv::DMatch(0, 1, 0.f)}, false},
      {"no neighbour", {}, false},
      {"two zero distances", {cv::DMatch(0, 1, 0.f), cv::DMatch(0, 2, 0.f)}, true},
      {"quotient 0.6", {cv::DMatch(0, 1, 0.6f), cv::DMatch(0, 2, 1.f)}, true},
      {"quotient 0.61", {cv::DMatch(0, 1, 0.61f), cv::DMatch(0, 2, 1.f)}, false},
      {"quotient 0.25", {cv::DMatch(0, 1, 10.f), cv::DMatch(0, 2, 40.f)}, true},
  };
  std::vector<std::vector<cv::DMatch>> lists;
  unsigned removed = 0;
  for (const Case& c : cases) {
    lists.push_back(c.list);
    // A list that was empty from the start counts as removed too, which makes three of the six.
    if (!c.kept) removed++;
  }
  RobustMatcher matcher;
  EXPECT_EQ(matcher.ratioTest(lists), removed);
  // Refused lists are emptied in place rather than erased, so list i still belongs to query i.
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_EQ(lists[i].size(), cases[i].kept ? cases[i].list.size() : 0u) << cases[i].what;
}

TEST(RobustMatcher, AddTrainDataRefuses29KeypointsAndConcatenatesImagesInOrder) {
  RobustMatcher matcher;
  cv::Ptr<ChosenFeatures> train = cv::makePtr<ChosenFeatures>();
  // 30 keypoints are just enough and 29 are one too few. The refused set sits between two accepted
  // ones to show that it leaves no trace in either the keypoints or the matcher.
  const auto first = features(30, 1), refused = features(29, 2), second = features(45, 3);
  train->answers = {first, refused, second};
  cv::Ptr<cv::DescriptorMatcher> lsh = lshMatcher();
  matcher.setFeatureDetector(train);
  matcher.setDescriptorMatcher(lsh);
  // One keypoint already present shows that addTrainData appends, which shifts the trained ones by
  // one in the checks below.
  std::vector<cv::KeyPoint> keypoints{cv::KeyPoint(1, 1, 1)};

  EXPECT_TRUE(matcher.addTrainData(kImage, keypoints));
  ASSERT_EQ(keypoints.size(), 31u);
  EXPECT_FALSE(matcher.addTrainData(kImage, keypoints));
  EXPECT_EQ(keypoints.size(), 31u);
  ASSERT_EQ(lsh->getTrainDescriptors().size(), 1u);
  EXPECT_EQ(cv::norm(lsh->getTrainDescriptors()[0], first.second, cv::NORM_INF), 0);

  EXPECT_TRUE(matcher.addTrainData(kImage, keypoints));
  const std::vector<cv::Mat> trained = lsh->getTrainDescriptors();
  // Both images end up in one matrix, not one per image, so a match's trainIdx counts through all
  // the images: row 30 is the second image's first.
  ASSERT_EQ(trained.size(), 1u);
  cv::Mat want;
  cv::vconcat(first.second, second.second, want);
  EXPECT_EQ(cv::norm(trained[0], want, cv::NORM_INF), 0);
  ASSERT_EQ(keypoints.size(), 1u + 30 + 45);
  for (int i = 0; i < 30; i++) EXPECT_EQ(keypoints[1 + i].pt, first.first[i].pt);
  for (int i = 0; i < 45; i++) EXPECT_EQ(keypoints[31 + i].pt, second.first[i].pt);
}

TEST(RobustMatcher, OneWayMatchFindsTrainedRowsAndNothingUnderAZeroMask) {
  RobustMatcher matcher;
  cv::Ptr<ChosenFeatures> train = cv::makePtr<ChosenFeatures>(), frame = cv::makePtr<ChosenFeatures>();
  const auto trained = features(60, 4);
  train->answers = {trained};
  // The frame shows rows 10..39 of the training set.
  std::pair<std::vector<cv::KeyPoint>, cv::Mat> shown{
      std::vector<cv::KeyPoint>(trained.first.begin() + 10, trained.first.begin() + 40),
      trained.second.rowRange(10, 40).clone()};
  // Two copies because fastRobustMatch is called twice below, and each call takes one answer.
  frame->answers = {shown, shown};
  matcher.setFeatureDetector(train);
  matcher.setFrameDetector(frame);
  // Exhaustive, so that every list has its two neighbours.
  matcher.setDescriptorMatcher(cv::BFMatcher::create(cv::NORM_HAMMING));
  std::vector<cv::KeyPoint> keypoints;
  ASSERT_TRUE(matcher.addTrainData(kImage, keypoints));

  // A leftover match, which must be gone after the call: fastRobustMatch replaces the list,
  // whereas robustMatch appends to it.
  std::vector<cv::DMatch> good{cv::DMatch(9, 9, 9.f)};
  std::vector<cv::KeyPoint> found;
  matcher.fastRobustMatch(kImage, good, found, cv::Mat(kImage.size(), CV_8UC1, cv::Scalar(255)));
  ASSERT_EQ(found.size(), 30u);
  ASSERT_EQ(good.size(), 30u);
  // Each shown row is an exact copy of a trained one, so its best distance is 0 and it passes the
  // ratio test easily; query 0 finds row 10.
  for (int i = 0; i < 30; i++) {
    EXPECT_EQ(good[i].queryIdx, i);
    EXPECT_EQ(good[i].trainIdx, i + 10);
  }
  // Both outputs still hold the 30 results of the call before, so this also checks that they are
  // cleared when no keypoint is left.
  matcher.fastRobustMatch(kImage, good, found, cv::Mat::zeros(kImage.size(), CV_8UC1));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(good.empty());
}

TEST(RobustMatcher, AZeroMaskOverARealFrameGivesNoKeypoints) {
  RobustMatcher matcher;
  matcher.setFeatureDetector(cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.3f / 400, 32, 4));
  matcher.setFrameDetector(cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.3f / 400, 1, 1));
  matcher.setDescriptorMatcher(lshMatcher());
  cv::Mat grey;
  cv::cvtColor(astronaut(), grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::KeyPoint> keypoints;
  ASSERT_TRUE(matcher.addTrainData(grey, keypoints));
  std::vector<cv::DMatch> good;
  std::vector<cv::KeyPoint> found;
  // The frame is the very picture that was trained, so only the mask can account for an empty
  // result. Here AKAZE itself has to honour the mask, and the matcher has to cope with having no
  // descriptors.
  matcher.fastRobustMatch(grey, good, found, cv::Mat::zeros(grey.size(), CV_8UC1));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(good.empty());
}

TEST(RobustMatcher, TwoWayMatchAppendsSymmetricMatches) {
  RobustMatcher matcher;
  cv::Ptr<ChosenFeatures> frame = cv::makePtr<ChosenFeatures>();
  const auto shown = features(40, 5);
  frame->answers = {shown};
  // No training detector is set, as the descriptors to match against are handed to robustMatch
  // directly.
  matcher.setFrameDetector(frame);
  matcher.setDescriptorMatcher(cv::BFMatcher::create(cv::NORM_HAMMING));
  const cv::DMatch earlier(99, 98, 1.f);
  std::vector<cv::DMatch> good{earlier};
  std::vector<cv::KeyPoint> found;
  // The frame's own descriptors serve as the training side, so each row is its own nearest
  // neighbour at distance 0 in both directions and all 40 matches are symmetric.
  matcher.robustMatch(kImage, good, found, shown.second, cv::Mat());
  ASSERT_EQ(good.size(), 41u);
  EXPECT_EQ(good[0].queryIdx, earlier.queryIdx);
  std::multiset<std::tuple<int, int, float>> want{{99, 98, 1.f}};
  for (int i = 0; i < 40; i++) want.insert({i, i, 0.f});
  EXPECT_EQ(asSet(good), want);
}

TEST(RobustMatcher, SymmetryTestKeepsMirroredPairsAsASet) {
  const auto pair = [](int q, int t, float d1) {
    return std::vector<cv::DMatch>{cv::DMatch(q, t, d1), cv::DMatch(q, t + 100, d1 + 5)};
  };
  std::vector<std::vector<cv::DMatch>> forward, backward;
  // 7 and 200 share no factor, so i * 7 % 200 hits each train index exactly once and no two
  // forward matches compete for one.
  for (int i = 0; i < 200; i++) forward.push_back(pair(i, (i * 7) % 200, float(i)));
  for (int j = 0; j < 200; j++) {
    // Mirrored for every third forward match; the rest point elsewhere.
    const int q = (j * 7) % 200;
    // A mirror has query and train swapped: for j = 3 the backward (21, 3) answers the forward (3,
    // 21). For j = 4 it is (28, 5), while forward 5 points at 35, so nothing pairs up.
    backward.push_back(j % 3 == 0 ? pair(q, j, 1.f) : pair(q, (j + 1) % 200, 1.f));
  }
  forward[3].resize(1);   // a single neighbour takes no part
  backward[6].resize(1);  // nor on the backward side
  std::vector<cv::DMatch> out{cv::DMatch(-5, -5, 0.f)};
  RobustMatcher().symmetryTest(forward, backward, out);
  // Kept matches carry the forward distance i, not the backward 1. Of the 67 multiples of three
  // below 200, 3 and 6 fall out for their single neighbour, leaving 65 besides the entry already
  // there.
  std::multiset<std::tuple<int, int, float>> want{{-5, -5, 0.f}};
  for (int i = 0; i < 200; i++)
    if (i % 3 == 0 && i != 3 && i != 6) want.insert({i, (i * 7) % 200, float(i)});
  EXPECT_EQ(asSet(out), want);
  for (const cv::DMatch& d : out)
    if (d.queryIdx >= 0) { EXPECT_EQ(d.imgIdx, -1); }
}

// The LSH tables come from the training thread's generator; whatever that
// generator went through before, a picture gives the same matches, and the
// generator is left where the caller had it.
TEST(RobustMatcher, LshTrainingGivesTheSameMatchesWhateverTheGeneratorsState) {
  cv::Mat grey, frame;
  cv::cvtColor(astronaut(), grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(renderPicture({640, 480}, picturePose({0.01, 0, 0.4}, 15, 30)).frame, frame, cv::COLOR_BGR2GRAY);
  std::vector<std::vector<cv::DMatch>> results;
  for (const uint64 state : {uint64(1), uint64(0x123456789abcdef), ~uint64(0)}) {
    RobustMatcher matcher;
    matcher.setFeatureDetector(cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.3f / 400, 32, 4));
    matcher.setFrameDetector(cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.3f / 400, 1, 1));
    matcher.setDescriptorMatcher(lshMatcher());
    // Set just before training, after the detectors and the matcher are built, so the check below
    // sees only what addTrainData does to the generator.
    cv::theRNG().state = state;
    std::vector<cv::KeyPoint> keypoints;
    ASSERT_TRUE(matcher.addTrainData(grey, keypoints));
    EXPECT_EQ(cv::theRNG().state, state);
    std::vector<cv::DMatch> good;
    std::vector<cv::KeyPoint> found;
    matcher.fastRobustMatch(frame, good, found, cv::Mat(frame.size(), CV_8UC1, cv::Scalar(255)));
    // Guards against a comparison of empty or nearly empty results, which would agree whatever the
    // tables were.
    ASSERT_GT(good.size(), 20u);
    results.push_back(good);
  }
  for (size_t r = 1; r < results.size(); r++) {
    ASSERT_EQ(results[r].size(), results[0].size()) << r;
    // Compared position by position, so the order of the matches has to repeat as well as their
    // content.
    for (size_t i = 0; i < results[0].size(); i++) {
      EXPECT_EQ(results[r][i].queryIdx, results[0][i].queryIdx) << r << " " << i;
      EXPECT_EQ(results[r][i].trainIdx, results[0][i].trainIdx) << r << " " << i;
    }
  }
}
