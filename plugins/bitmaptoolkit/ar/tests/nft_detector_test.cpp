// The NFT worker through the manager, over frames rendered from a picture
// at known poses: matching, tracking, visibility five frames behind a
// detection, the pose in the marker's unit, the processing scale, pages
// of several markers and the warped picture.
#include "plugins/bitmaptoolkit/ar/nft_detector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/nft_marker.h"
#include "plugins/bitmaptoolkit/ar/nft_training.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/nft_scenes.h"

namespace {

using namespace std::chrono_literals;
// The limit for one wait, not for a whole test. It turns a hang into a failure.
constexpr auto kDeadline = 120s;

class NftDetectorTest : public ArTest {
 protected:
  void SetUp() override {
    ArTest::SetUp();
    // Installed before the manager is fetched, so the handler is in place for the first training.
    // It takes the lock because a result may arrive on another thread while the test waits.
    NFTevents().trained = [this](uint64_t serial, int result) {
      std::lock_guard<std::mutex> hold(lock);
      results[serial] = result;
      arrived.notify_all();
    };
    manager = ArManager::GetInstance();
  }
  void TearDown() override {
    // The reverse of SetUp. The trained handler captures this fixture, so it has to be gone before
    // the mutex, the condition and the map are destroyed.
    ArManager::Kill();
    NFTevents().reset();
    ArTest::TearDown();
  }
  // PNG is lossless, so the marker is trained on exactly the pixels the scenes are rendered from.
  ArTkMarker* addTrained(const cv::Mat& picture, float size, const std::string& name) {
    EXPECT_TRUE(cv::imwrite(path(name), picture));
    ArTkMarker* marker = manager->AddMarker(path(name), size, 600);
    waitTrained(marker);
    return marker;
  }
  void waitTrained(ArTkMarker* marker) {
    std::unique_lock<std::mutex> hold(lock);
    const uint64_t serial = marker->TrainingSerial();
    // The predicate looks in the map before sleeping, so a result that came in before this call
    // still counts. The wait gives up the lock meanwhile, which lets the handler store its entry.
    ASSERT_TRUE(arrived.wait_for(hold, kDeadline, [&] { return results.count(serial) > 0; }));
    EXPECT_EQ(results[serial], 1);
  }
  ArTkDetector& detector() { return *manager->NftDetector(); }
  // One frame through the manager, waited for until its pass and any
  // matching run it started have ended.
  void feed(const cv::Mat& frame, ArCameraParam& camera, bool mirror = false) {
    // Read before the frame is handed over. Read afterwards, the count could already include this
    // frame's pass, and the wait would then ask for one that never comes.
    const uint64_t before = detector().Passes();
    manager->UpdateMarkers(frame, &camera, mirror, false);
    ASSERT_TRUE(detector().WaitForPasses(before + 1, std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline)));
    // A matching run can outlast the pass that started it. Waiting for its end as well gives the
    // next frame a settled state, so frame counts in the tests do not depend on timing.
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (detector().MatchingInProgress() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_FALSE(detector().MatchingInProgress()) << "a matching run did not end";
  }
  // Frames until every marker is tracked; false when that never happens.
  bool feedUntilTracked(const std::vector<ArTkMarker*>& markers, const cv::Mat& frame, ArCameraParam& camera,
                        int frames = 30, bool mirror = false) {
    // All markers must be tracked after the same frame; having been tracked once earlier is not
    // enough. It returns right after that frame, and the tests count their further frames from
    // there.
    for (int i = 0; i < frames; i++) {
      feed(frame, camera, mirror);
      bool all = true;
      for (ArTkMarker* m : markers) all = all && m->IsTracked();
      if (all) return true;
    }
    return false;
  }
  static void expectCornersNear(const std::vector<cv::Point2f>& got, const std::vector<cv::Point2f>& want,
                                double px) {
    // Checked first because the loop indexes four corners. Corners are compared index by index, so
    // the right outline in a rotated order fails too.
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_LT(cv::norm(got[i] - want[i]), px) << "corner " << i << " " << got[i] << " " << want[i];
  }

  ArManager* manager = nullptr;
  // Guards results, which the trained handler writes and the tests read.
  std::mutex lock;
  std::condition_variable arrived;
  std::map<uint64_t, int> results;
};

TEST_F(NftDetectorTest, WithoutValidCameraParametersNothingIsBuilt) {
  ArTkMarker* marker = addTrained(astronautGrey({400, 300}), 1.0f, "p.png");
  NftScene scene = nftFrontal(astronautGrey({400, 300}), 213);
  ArCameraParam camera = scene.camera();
  // Default intrinsics replace the scene's valid ones, while the frames still show the trained
  // picture. What stops the detector is the camera alone.
  camera.SetCameraParameter(ArIntrinsics());
  for (int i = 0; i < 5; i++) feed(scene.frame(), camera);
  EXPECT_EQ(detector().Rebuilds(), 0u);
  EXPECT_EQ(detector().CameraTableSize(), cv::Size());
  EXPECT_EQ(detector().MatchingRuns(), 0u);
  EXPECT_FALSE(marker->IsTracked());
}

TEST_F(NftDetectorTest, AFoundMarkerShowsFromItsFifthTrackedFrame) {
  const cv::Mat picture = astronautGrey({400, 300});
  ArTkMarker* marker = addTrained(picture, 1.0f, "p.png");
  NftScene scene = nftFrontal(picture, 213);
  ArCameraParam camera = scene.camera();
  const cv::Mat frame = scene.frame();
  cv::Mat warped;
  EXPECT_FALSE(marker->GetWarpedMarker(warped));
  ASSERT_TRUE(feedUntilTracked({marker}, frame, camera)) << "never found";
  EXPECT_EQ(detector().Scale(), 1.0f);
  EXPECT_EQ(detector().CameraTableSize(), cv::Size(640, 480));
  // The frame that ended feedUntilTracked counts as zero. Four more tracked frames leave the
  // marker hidden and the fifth, fed after the loop, shows it.
  for (int i = 1; i <= 4; i++) {
    EXPECT_FALSE(marker->IsVisible()) << "visible after " << i - 1 << " tracked frames";
    feed(frame, camera);
    ASSERT_TRUE(marker->IsTracked()) << "lost at tracked frame " << i;
  }
  EXPECT_FALSE(marker->IsVisible());
  feed(frame, camera);
  EXPECT_TRUE(marker->IsVisible());

  expectCornersNear(marker->GetCorners(), scene.corners(), 3.0);
  // The scene makes the picture 100 units wide and the marker's size is 1.0, so dividing by 100
  // converts scene units to the marker's unit.
  const cv::Vec3d c = scene.centre() * (1.0 / 100);
  const Vector3 p = marker->GetPosition();
  const double distance = cv::norm(c);
  EXPECT_NEAR(p.x, c[0], 0.02 * distance);
  EXPECT_NEAR(p.y, c[1], 0.02 * distance);
  // The marker's z has the opposite sign to the depth in the scene, so a marker in front of the
  // camera has a negative z.
  EXPECT_NEAR(p.z, -c[2], 0.02 * distance);
  EXPECT_LT(p.z, 0);

  // The rectified view of the frame is the picture again.
  ASSERT_TRUE(marker->GetWarpedMarker(warped));
  ASSERT_EQ(warped.size(), picture.size());
  cv::Mat grey, small, want;
  cv::cvtColor(warped, grey, cv::COLOR_BGR2GRAY);
  // Averaging both pictures down to 64 x 64 evens out interpolation blur and shifts of a pixel or
  // so, leaving the mean grey difference to show a wrong or turned view.
  cv::resize(grey, small, {64, 64}, 0, 0, cv::INTER_AREA);
  cv::resize(picture, want, {64, 64}, 0, 0, cv::INTER_AREA);
  EXPECT_LT(cv::norm(small, want, cv::NORM_L1) / (64 * 64), 10.0);
}

TEST_F(NftDetectorTest, MirrorNegatesXAndTheSizeSpansThePicture) {
  // 300 x 200 at size 0.3: the corners span 0.3 by 0.2 around the centre.
  const cv::Mat picture = astronautGrey({300, 200});
  ArTkMarker* marker = addTrained(picture, 0.3f, "p.png");
  NftScene scene = nftFrontal(picture, 180);
  scene.t[0] += 12;  // off the axis, so that x is not 0
  ArCameraParam camera = scene.camera();
  const cv::Mat frame = scene.frame();
  ASSERT_TRUE(feedUntilTracked({marker}, frame, camera)) << "never found";
  for (int i = 0; i < 5; i++) feed(frame, camera);
  const Vector3 plain = marker->GetPosition();
  cv::Mat rvec = marker->RotationVector(), tvec = marker->TranslationVector();
  // Width 0.3 and height 0.3 x 200 / 300 = 0.2, halved around the centre. The points run in the
  // order of the scene's corners, y pointing up in the marker's plane.
  std::vector<cv::Point3f> outline = {{-0.15f, 0.1f, 0}, {0.15f, 0.1f, 0}, {0.15f, -0.1f, 0}, {-0.15f, -0.1f, 0}};
  std::vector<cv::Point2f> projected;
  cv::projectPoints(outline, rvec, tvec, scene.K(), cv::noArray(), projected);
  expectCornersNear(projected, scene.corners(), 3.0);
  // The picture is 100 scene units wide and 0.3 marker units wide, hence the factor 0.3 / 100.
  const double distance = cv::norm(scene.centre()) * 0.3 / 100;
  EXPECT_NEAR(cv::norm(tvec), distance, 0.02 * distance);

  // The same frame is fed with the mirror flag set, so a difference from the plain position comes
  // from the flag and not from the picture.
  for (int i = 0; i < 3; i++) feed(frame, camera, true);
  const Vector3 mirrored = marker->GetPosition();
  EXPECT_NEAR(mirrored.x, -plain.x, 0.005 * distance);
  EXPECT_NEAR(mirrored.y, plain.y, 0.005 * distance);
  EXPECT_NEAR(mirrored.z, plain.z, 0.005 * distance);
}

TEST_F(NftDetectorTest, ALargeCameraIsProcessedAtHalfScale) {
  const cv::Mat picture = astronautGrey({400, 300});
  ArTkMarker* marker = addTrained(picture, 1.0f, "p.png");
  NftScene scene = nftFrontal(picture, 213, {1280, 720}, 1280);
  ArCameraParam camera = scene.camera();
  const cv::Mat frame = scene.frame();
  ASSERT_TRUE(feedUntilTracked({marker}, frame, camera)) << "never found";
  EXPECT_EQ(detector().Scale(), 0.5f);
  // The camera table follows the processed size: 1280 x 720 at 0.5 is 640 x 360. The corners below
  // are still compared in full-size pixels, where the 3 pixel limit is 1.5 processed pixels.
  EXPECT_EQ(detector().CameraTableSize(), cv::Size(640, 360));
  for (int i = 0; i < 5; i++) feed(frame, camera);
  EXPECT_TRUE(marker->IsVisible());
  // Corners in the camera's own pixels.
  expectCornersNear(marker->GetCorners(), scene.corners(), 3.0);
}

TEST_F(NftDetectorTest, MarkersOfTwoPicturesAreBothFound) {
  cv::Mat left = astronautGrey({300, 200});
  cv::Mat right;
  // A negative flip code turns the picture by 180 degrees, giving a second picture of the same
  // size and detail.
  cv::flip(astronautGrey({300, 200}), right, -1);
  ArTkMarker* a = addTrained(left, 1.0f, "a.png");
  ArTkMarker* b = addTrained(right, 1.0f, "b.png");
  // Both in one frame, side by side, each 250 px wide.
  NftScene sa = nftFrontal(left, 256), sb = nftFrontal(right, 256);
  // Each picture is 100 units wide, so centres 104 units apart leave a gap of 4 units, about 10
  // pixels at 250 pixels per picture.
  sa.t[0] -= 52;
  sb.t[0] += 52;
  cv::Mat fa = sa.frame(), fb = sb.frame(), frame = fa.clone();
  cv::Mat maskB;
  // A white sheet warped like the second picture marks its outline, so the copy replaces those
  // pixels alone and the first picture stays intact.
  cv::warpPerspective(cv::Mat(right.size(), CV_8U, cv::Scalar(255)), maskB, cv::Mat(sb.H()), sb.frameSize);
  fb.copyTo(frame, maskB);
  ArCameraParam camera = sa.camera();
  ASSERT_TRUE(feedUntilTracked({a, b}, frame, camera)) << "not both found";
  EXPECT_NE(a->GetPageNum(), b->GetPageNum());
  for (int i = 0; i < 5; i++) feed(frame, camera);
  expectCornersNear(a->GetCorners(), sa.corners(), 3.0);
  expectCornersNear(b->GetCorners(), sb.corners(), 3.0);

  // Everything tracked: no matching run starts.
  const uint64_t runs = detector().MatchingRuns();
  for (int i = 0; i < 5; i++) feed(frame, camera);
  EXPECT_TRUE(a->IsTracked() && b->IsTracked());
  EXPECT_EQ(detector().MatchingRuns(), runs);
}

TEST_F(NftDetectorTest, TwoMarkersOfOnePictureHoldTwoPages) {
  const cv::Mat picture = astronautGrey({400, 300});
  ArTkMarker* a = addTrained(picture, 1.0f, "a.png");
  ArTkMarker* b = addTrained(picture, 1.0f, "b.png");
  NftScene scene = nftFrontal(picture, 213);
  ArCameraParam camera = scene.camera();
  const cv::Mat frame = scene.frame();
  feed(frame, camera);
  // A set drops duplicates, so equality with {0, 1} also shows that the two markers do not share a
  // page.
  std::set<int> pages = {a->GetPageNum(), b->GetPageNum()};
  EXPECT_EQ(pages, (std::set<int>{0, 1}));
  // Each page's result starts the marker holding it.
  ASSERT_TRUE(feedUntilTracked({a, b}, frame, camera)) << "not both found";
  // With a tracked, its page is skipped and its outline blacked out: a
  // lost b is not found again in the same place.
  b->SetTracked(false);
  // The count must grow below, which shows that b stays lost although matching was tried and not
  // because no run took place.
  const uint64_t runs = detector().MatchingRuns();
  for (int i = 0; i < 5; i++) feed(frame, camera);
  EXPECT_GT(detector().MatchingRuns(), runs);
  EXPECT_TRUE(a->IsTracked());
  EXPECT_FALSE(b->IsTracked());
}

TEST_F(NftDetectorTest, TrainingASecondMarkerRestartsTheFirst) {
  const cv::Mat picture = astronautGrey({400, 300});
  ArTkMarker* first = addTrained(picture, 1.0f, "a.png");
  NftScene scene = nftFrontal(picture, 213);
  ArCameraParam camera = scene.camera();
  const cv::Mat frame = scene.frame();
  ASSERT_TRUE(feedUntilTracked({first}, frame, camera));
  for (int i = 0; i < 5; i++) feed(frame, camera);
  ASSERT_TRUE(first->IsVisible());
  const uint64_t rebuilds = detector().Rebuilds();
  cv::Mat other;
  cv::flip(picture, other, 1);
  // The added marker matters only for the rebuild its training causes; it does not appear in the
  // frames.
  addTrained(other, 1.0f, "b.png");
  feed(frame, camera);
  EXPECT_GT(detector().Rebuilds(), rebuilds);
  // The picture has not moved, so it is the rebuild that hides the marker. It then has to be found
  // and tracked for five more frames, as after its first detection.
  EXPECT_FALSE(first->IsVisible());
  ASSERT_TRUE(feedUntilTracked({first}, frame, camera)) << "never found again";
  for (int i = 0; i < 5; i++) feed(frame, camera);
  EXPECT_TRUE(first->IsVisible());
}

TEST_F(NftDetectorTest, AZoneOfAFrameBecomesTheMarker) {
  const cv::Mat picture = astronautGrey({400, 300});
  ArTkMarker* marker = addTrained(picture, 1.0f, "p.png");
  NftScene scene = nftFrontal(picture, 213);
  ArCameraParam camera = scene.camera();
  const cv::Mat frame = scene.frame();
  // The picture's outline in the frame, taken as the new picture.
  const cv::Rect zone = cv::boundingRect(scene.corners()) & cv::Rect(0, 0, 640, 480);
  std::unique_lock<std::mutex> hold(lock);
  const size_t before = results.size();
  // The lock is released before the frame is fed because the trained handler and waitTrained both
  // take this mutex, which is not recursive.
  hold.unlock();
  // This only notes the zone. The next frame through the manager supplies the pixels, after which
  // the zone is no longer pending.
  marker->RegisterNextFrame(zone.tl(), zone.size());
  feed(frame, camera);
  EXPECT_FALSE(marker->IsZonePending());
  waitTrained(marker);
  hold.lock();
  // One more entry and no other: the zone led to a single new training under its own serial.
  EXPECT_EQ(results.size(), before + 1);
  hold.unlock();
  EXPECT_EQ(marker->PictureSize().width, 240);
  ASSERT_TRUE(feedUntilTracked({marker}, frame, camera)) << "the zone was never found";
}

}  // namespace
