// The blob detector end to end: frames of drawn discs go through the
// manager's hand-over and the detector's thread into OpenCV's blob
// detector, and the dots come back. Then the frames it skips, its pause,
// several detectors side by side, and whole answers under concurrent reads.
#include "plugins/bitmaptoolkit/ar/blob_detector.h"

#include <algorithm>
#include <future>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "plugins/bitmaptoolkit/ar/tests/blob_frames.h"
#include "plugins/bitmaptoolkit/ar/tests/held_copies.h"
#include "plugins/bitmaptoolkit/ar/tests/tracking_fixture.h"

namespace {

using namespace std::chrono_literals;

std::vector<Disc> fourDiscs(int level) {
  return {{{120, 110}, 8, level}, {{420.5f, 130}, 12, level}, {{180, 330.5f}, 20, level}, {{470, 340}, 30, level}};
}

cv::Mat grey(const cv::Mat& frame) {
  cv::Mat g;
  cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
  return g;
}

// What OpenCV alone answers for the frame's grey copy.
std::vector<cv::Point3f> oracle(const cv::SimpleBlobDetector::Params& p, const cv::Mat& frame) {
  std::vector<cv::KeyPoint> points;
  cv::SimpleBlobDetector::create(p)->detect(grey(frame), points);
  std::vector<cv::Point3f> dots;
  for (const cv::KeyPoint& k : points) dots.emplace_back(k.pt.x, k.pt.y, k.size);
  return dots;
}

std::string describe(const std::vector<cv::Point3f>& dots) {
  std::ostringstream os;
  for (const cv::Point3f& d : dots) os << " (" << d.x << ", " << d.y << ", " << d.z << ")";
  return os.str();
}

// Each disc has one dot within half a pixel of its centre whose size is a
// diameter of the disc, and no dot is left over.
void expectDiscs(const std::vector<cv::Point3f>& dots, const std::vector<Disc>& discs) {
  SCOPED_TRACE("dots:" + describe(dots));
  ASSERT_EQ(dots.size(), discs.size());
  for (const Disc& d : discs) {
    int near = 0;
    for (const cv::Point3f& dot : dots) {
      if (std::hypot(dot.x - d.centre.x, dot.y - d.centre.y) > 0.5) continue;
      near++;
      EXPECT_GE(dot.z, 2 * d.radius) << "radius " << d.radius;
      EXPECT_LE(dot.z, 2 * d.radius + 3) << "radius " << d.radius;
    }
    EXPECT_EQ(near, 1) << "disc at " << d.centre << " of radius " << d.radius;
  }
}

bool sameDots(const std::vector<cv::Point3f>& a, const std::vector<cv::Point3f>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return false;
  return true;
}

class BlobDetectorTest : public ArTrackingTest {
 protected:
  void TearDown() override {
    // The detectors are joined before the seam they may call goes.
    ArManager::Kill();
    ARblobDetectorSeams().reset();
    ArTrackingTest::TearDown();
  }
  void waitPasses(ArBlobDetector& d, uint64_t n) {
    ASSERT_TRUE(d.WaitForPasses(n, 20s)) << "the blob detector finished " << d.Passes() << " of " << n << " passes";
  }
  // Hands the frame over and waits for every given detector's pass over it.
  void detect(const cv::Mat& frame, ArCameraParam& camera, std::vector<ArBlobDetector*> detectors) {
    std::vector<uint64_t> before;
    for (ArBlobDetector* d : detectors) before.push_back(d->Passes());
    manager().UpdateMarkers(frame, &camera, false, false);
    for (size_t i = 0; i < detectors.size(); i++) waitPasses(*detectors[i], before[i] + 1);
  }
};

TEST_F(BlobDetectorTest, DiscsComeBackWithTheirCentresAndDiameters) {
  struct Case {
    const char* name;
    int ground, level;
  } cases[] = {{"dark on light", 235, 20}, {"light on dark", 20, 235}};
  ArCameraParam cam = camera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArBlobDetector* d = manager().AddBlobDetector(blobsOfColour(c.level < c.ground ? 0 : 255));
    const std::vector<Disc> discs = fourDiscs(c.level);
    detect(discFrame(discs, c.ground), cam, {d});
    expectDiscs(d->GetLastDotList(), discs);
    manager().RemoveBlobDetector(d);
  }
}

TEST_F(BlobDetectorTest, WithEveryFilterOffTheDotsAreOpenCVsAnswer) {
  ArCameraParam cam = camera();
  ArBlobDetector* d = manager().AddBlobDetector(blobDefaults());
  for (int ground : {235, 20}) {
    SCOPED_TRACE(ground);
    const cv::Mat frame = discFrame(fourDiscs(255 - ground), ground);
    detect(frame, cam, {d});
    const std::vector<cv::Point3f> want = oracle(blobDefaults(), frame);
    EXPECT_TRUE(sameDots(d->GetLastDotList(), want)) << "got" << describe(d->GetLastDotList()) << "\nwant"
                                                     << describe(want);
    // Without the colour filter the light ground around dark discs is a
    // blob too, centred in the frame: kept, as OpenCV answers.
    if (ground > 128) {
      const std::vector<cv::Point3f> dots = d->GetLastDotList();
      EXPECT_TRUE(std::any_of(dots.begin(), dots.end(), [](const cv::Point3f& p) {
        return std::hypot(p.x - 319.5, p.y - 239.5) < 1 && p.z > 600;
      })) << describe(dots);
    }
  }
}

TEST_F(BlobDetectorTest, OnlyTheGreyCopyIsRead) {
  ArCameraParam cam = camera();
  ArBlobDetector* d = manager().AddBlobDetector(blobsOfColour(0));
  const std::vector<Disc> discs = fourDiscs(20);
  const cv::Mat colour = discFrame(discs, 235);
  // The ground tinted: only its grey level counts.
  cv::Mat tinted = colour.clone();
  tinted.setTo(cv::Scalar(235, 200, 255), grey(colour) > 230);
  detect(tinted, cam, {d});
  const std::vector<cv::Point3f> fromColour = d->GetLastDotList();
  expectDiscs(fromColour, discs);
  detect(grey(tinted), cam, {d});
  EXPECT_TRUE(sameDots(d->GetLastDotList(), fromColour)) << describe(d->GetLastDotList());

  // No usable grey copy: the frame is taken and skipped, the dots stay.
  struct Skipped {
    const char* name;
    int type;
  } skipped[] = {{"two channels give no grey copy", CV_8UC2}, {"16-bit grey", CV_16UC1}};
  for (const Skipped& s : skipped) {
    SCOPED_TRACE(s.name);
    detect(cv::Mat(480, 640, s.type, cv::Scalar::all(0)), cam, {d});
    EXPECT_TRUE(sameDots(d->GetLastDotList(), fromColour)) << describe(d->GetLastDotList());
  }
  EXPECT_TRUE(lines.empty());
}

TEST_F(BlobDetectorTest, NoDotsAndNoSizeBeforeTheCameraParametersAreValid) {
  ArCameraParam invalid(-1, -1, 0.1f, 100, Vector2(500, 500), Vector2(320, 240));
  invalid.SetBitmapSize(640, 480);
  ASSERT_FALSE(invalid.GetCameraParameter().isValid());
  ArCameraParam cam = camera();
  ArBlobDetector* d = manager().AddBlobDetector(blobsOfColour(0));
  const std::vector<Disc> discs = fourDiscs(20);
  const cv::Mat frame = discFrame(discs, 235);
  for (int i = 0; i < 5; i++) {
    detect(frame, invalid, {d});
    EXPECT_TRUE(d->GetLastDotList().empty());
    EXPECT_EQ(d->GetLastBufferSize(), cv::Size(0, 0));
  }
  detect(frame, cam, {d});
  expectDiscs(d->GetLastDotList(), discs);
  EXPECT_EQ(d->GetLastBufferSize(), cv::Size(640, 480));
  // Valid once, then not: the last answer stays.
  detect(discFrame({}, 235), invalid, {d});
  expectDiscs(d->GetLastDotList(), discs);

  ArCameraParam hd(1280, 720, 0.1f, 100, Vector2(1000, 1000), Vector2(640, 360));
  detect(discFrame(discs, 235, {1280, 720}), hd, {d});
  EXPECT_EQ(d->GetLastBufferSize(), cv::Size(1280, 720));
}

TEST_F(BlobDetectorTest, AnEmptyOrAFailedDetectionReplacesTheDotsWithNone) {
  ArCameraParam cam = camera();
  ArBlobDetector* d = manager().AddBlobDetector(blobsOfColour(0));
  const cv::Mat discs = discFrame(fourDiscs(20), 235);
  detect(discs, cam, {d});
  ASSERT_EQ(d->GetLastDotList().size(), 4u);
  detect(discFrame({}, 235), cam, {d});
  EXPECT_TRUE(d->GetLastDotList().empty());

  // A step of 0 is refused by OpenCV on every frame.
  cv::SimpleBlobDetector::Params zeroStep = blobsOfColour(0);
  zeroStep.thresholdStep = 0;
  std::vector<cv::KeyPoint> points;
  EXPECT_THROW(cv::SimpleBlobDetector::create(zeroStep)->detect(grey(discs), points), cv::Exception);
  ArBlobDetector* refused = manager().AddBlobDetector(zeroStep);
  detect(discs, cam, {refused});
  EXPECT_TRUE(refused->GetLastDotList().empty());
  EXPECT_TRUE(refused->DetectBlobs(grey(discs), cam.GetCameraParameter(), false).empty());
  EXPECT_EQ(refused->GetLastBufferSize(), cv::Size(640, 480));
  EXPECT_TRUE(lines.empty());
}

TEST_F(BlobDetectorTest, PausingDropsTheAnnouncedFrameAndResumingTakesTheNext) {
  HeldCopies copies;
  copies.install(ARblobDetectorSeams().copy);
  ArCameraParam cam = camera();
  ArBlobDetector* d = manager().AddBlobDetector(blobsOfColour(0));
  const std::vector<Disc> discs = fourDiscs(20);
  const cv::Mat frame = discFrame(discs, 235), none = discFrame({}, 235);
  PauseSteps steps;
  // The frame taken after the pause has no discs.
  steps.hand = [&](int step) { manager().UpdateMarkers(step == 2 ? none : frame, &cam, false, false); };
  steps.passes = [&] { return d->Passes(); };
  steps.waitPasses = [&](uint64_t n) { waitPasses(*d, n); };
  steps.check = [&](uint64_t n) {
    if (n == 2)
      EXPECT_TRUE(d->GetLastDotList().empty());
    else
      expectDiscs(d->GetLastDotList(), discs);
  };
  runPauseSteps(manager(), copies, steps);
}

TEST_F(BlobDetectorTest, DetectorsKeepTheirOwnDotsAndRemovingOneLeavesTheOthers) {
  ArCameraParam cam = camera();
  const std::vector<Disc> discs = fourDiscs(20);
  // Areas of 800 pixels and more: the discs of radii 20 and 30.
  cv::SimpleBlobDetector::Params large = blobsOfColour(0);
  large.filterByArea = true;
  large.minArea = 800;
  ArBlobDetector* all = manager().AddBlobDetector(blobsOfColour(0));
  ArBlobDetector* largeOnly = manager().AddBlobDetector(large);
  detect(discFrame(discs, 235), cam, {all, largeOnly});
  expectDiscs(all->GetLastDotList(), discs);
  expectDiscs(largeOnly->GetLastDotList(), {discs[2], discs[3]});

  // Not one of the manager's: nothing happens.
  manager().RemoveBlobDetector(reinterpret_cast<ArBlobDetector*>(&cam));
  std::future<void> gone = std::async(std::launch::async, [&] { manager().RemoveBlobDetector(all); });
  ASSERT_EQ(gone.wait_for(20s), std::future_status::ready) << "removing a detector did not join it";
  gone.get();
  const std::vector<Disc> moved = {{{200, 380}, 10, 20}, {{420, 240}, 25, 20}};
  detect(discFrame(moved, 235), cam, {largeOnly});
  expectDiscs(largeOnly->GetLastDotList(), {moved[1]});
}

TEST_F(BlobDetectorTest, ABlobDetectorAloneMakesTheManagerStoreFrames) {
  ArCameraParam cam = camera();
  ArBlobDetector* d = manager().AddBlobDetector(blobsOfColour(0));
  const std::vector<Disc> discs = fourDiscs(20);
  detect(discFrame(discs, 235), cam, {d});
  expectDiscs(d->GetLastDotList(), discs);
  const double stored = stampOfLastData(manager());
  EXPECT_GT(stored, 0);
  // The last worker gone: frames are no longer stored.
  manager().RemoveBlobDetector(d);
  manager().UpdateMarkers(discFrame({}, 235), &cam, false, false);
  EXPECT_EQ(stampOfLastData(manager()), stored);
}

TEST_F(BlobDetectorTest, EveryReadIsOneFramesWholeAnswer) {
  ArCameraParam cam = camera();
  ArBlobDetector* d = manager().AddBlobDetector(blobsOfColour(0));
  const cv::Mat four = discFrame(fourDiscs(20), 235);
  const cv::Mat two = discFrame({{{250, 200}, 15, 20}, {{560, 400}, 9, 20}}, 235);
  const std::vector<cv::Point3f> answers[] = {oracle(blobsOfColour(0), four), oracle(blobsOfColour(0), two)};
  ASSERT_EQ(answers[0].size(), 4u);
  ASSERT_EQ(answers[1].size(), 2u);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  size_t reads = 0, frames = 0;
  bool sawBoth[2] = {false, false};
  // Until the detector has taken enough frames to have replaced its list
  // many times while it was read.
  while (d->Passes() < 60) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "only " << d->Passes() << " passes";
    manager().UpdateMarkers(frames++ % 2 ? two : four, &cam, false, false);
    for (int i = 0; i < 50; i++, reads++) {
      const std::vector<cv::Point3f> dots = d->GetLastDotList();
      if (dots.empty()) continue;
      const bool isFour = sameDots(dots, answers[0]), isTwo = sameDots(dots, answers[1]);
      ASSERT_TRUE(isFour || isTwo) << "read " << reads << ":" << describe(dots);
      sawBoth[isFour ? 0 : 1] = true;
    }
  }
  EXPECT_TRUE(sawBoth[0] && sawBoth[1]);
}

}  // namespace
