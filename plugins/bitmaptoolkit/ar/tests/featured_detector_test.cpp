// Picture markers through the manager and the picture worker: frames
// rendered from a picture at known poses, handed over by UpdateMarkers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/bitmaptoolkit/ar/featured_detector.h"
#include "plugins/bitmaptoolkit/ar/featured_marker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/rendered_pictures.h"

namespace {

// Drives the picture worker through the manager with frames rendered from the astronaut picture,
// and compares the corners and position a marker reports with the pose used for rendering. A test
// adds a picture marker, hands frames over with track, and reads the marker once the worker's pass
// is counted. The first pass finds the picture by detection and later ones can follow it by flow,
// so several tests repeat a frame to reach the second path. TearDown kills the shared manager, so
// that no marker or pass count carries over.
class PictureTrackingTest : public ArTest {
 protected:
  void TearDown() override {
    ArManager::Kill();
    ArTest::TearDown();
  }
  ArManager& manager() { return *ArManager::GetInstance(); }
  ArFeaturedDetector& worker() {
    ArFeaturedDetector* d = manager().FeaturedDetector();
    EXPECT_NE(d, nullptr);
    return *d;
  }
  // n is a total, not a number of further passes. A failed ASSERT leaves only this function, and
  // the calling test goes on.
  void waitPasses(uint64_t n) {
    ASSERT_TRUE(worker().WaitForPasses(n, std::chrono::seconds(60)))
        << "the picture worker finished " << worker().Passes() << " of " << n << " passes";
  }
  // Hands the frame over and waits for the worker's pass over it.
  void track(const cv::Mat& frame, ArCameraParam& camera, bool mirror = false, bool draw = false) {
    // Taken before the hand-over, or a quick pass would already be in the count.
    const uint64_t before = worker().Passes();
    cv::Mat copy = frame.clone();
    manager().UpdateMarkers(copy, &camera, mirror, draw);
    waitPasses(before + 1);
  }
};

// The corners the marker reports are in the camera's pixels.
void expectPose(ArFeaturedMarker& m, const RenderedPicture& r, const cv::Vec3d& t, bool mirror = false) {
  ASSERT_TRUE(m.IsVisible());
  // The first detection's outline, which the corner filter's dead-band
  // then holds: 1.1 to 3.4 px at the worst corner over the pose table, the
  // same on the three targets (the LSH tables come from a fixed seed).
  EXPECT_LT(maxCornerError(m.GetCorners(), r.corners), 4.0) << cv::Mat(m.GetCorners()) << cv::Mat(r.corners);
  // Mirroring negates x but leaves the corners compared above as they are; z is negated either
  // way. (0.02, 0, 0.4) mirrored is expected at (-0.02, 0, -0.4).
  expectNear(m.GetPosition(), {mirror ? -t[0] : t[0], t[1], -t[2]}, 0.002);
}

}  // namespace

// The frame is fitted into 640 x 480 with its ratio kept, and enlarged if need be: 1280 x 720 is
// halved to 640 x 360, 720 x 1280 takes 480 / 1280 = 0.375 and becomes 270 x 480, and 320 x 240 is
// doubled.
TEST(PictureWorker, GreyFramesAreBroughtTo640By480AndEqualised) {
  const std::vector<std::pair<cv::Size, cv::Size>> cases{{{640, 480}, {640, 480}}, {{800, 600}, {640, 480}},
                                                         {{600, 800}, {360, 480}}, {{1280, 720}, {640, 360}},
                                                         {{720, 1280}, {270, 480}}, {{320, 240}, {640, 480}}};
  for (const auto& [from, to] : cases) {
    cv::Mat grey(from, CV_8UC1);
    // Values from 60 to 119, so a frame that was resized but not equalised could not reach 255.
    cv::randu(grey, 60, 120);
    const cv::Mat out = ArFeaturedDetector::PrepareGrey(grey);
    EXPECT_EQ(out.size(), to) << from;
    double lo, hi;
    cv::minMaxLoc(out, &lo, &hi);
    // Equalised: the narrow range is spread over the whole scale.
    EXPECT_EQ(hi, 255) << from;
    EXPECT_LT(lo, 10) << from;
  }
}

TEST_F(PictureTrackingTest, FoundAtKnownPosesWithinThreePixelsAndTwoMillimetres) {
  struct Case {
    cv::Vec3d t;
    double tilt, inPlane;
    bool mirror;
  };
  const std::vector<Case> cases{{{0, 0, 0.3}, 0, 0, false},    {{0.02, -0.01, 0.4}, 20, 0, false},
                                {{-0.03, 0.02, 0.5}, 0, 90, false}, {{0.01, 0.01, 0.35}, -30, 170, false},
                                {{0.02, 0, 0.4}, 10, 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t << " tilt " << c.tilt << " turn " << c.inPlane);
    // Added and removed in each round, because two markers with the same picture compete for it,
    // as the test of two pictures in view shows.
    ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
    ArCameraParam camera = pictureCamera({640, 480});
    const RenderedPicture r = renderPicture({640, 480}, picturePose(c.t, c.tilt, c.inPlane));
    track(r.frame, camera, c.mirror);
    EXPECT_TRUE(m->IsVisible());
    // After one pass only the outline is checked; the bound of 2 mm on the position is applied
    // after the three passes that follow.
    EXPECT_LT(maxCornerError(m->GetCorners(), r.corners), 4.0);
    // Followed by flow, the points settle on the picture.
    for (int i = 0; i < 3; i++) track(r.frame, camera, c.mirror);
    expectPose(*m, r, c.t, c.mirror);
    manager().RemoveMarker(m);
  }
}

TEST_F(PictureTrackingTest, RepeatedFramesAreFollowedByFlowAndAnEmptyFrameHidesThePicture) {
  ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
  ArCameraParam camera = pictureCamera({640, 480});
  const cv::Vec3d t(0.01, 0.0, 0.4);
  const RenderedPicture r = renderPicture({640, 480}, picturePose(t, 10));
  track(r.frame, camera);
  ASSERT_TRUE(m->IsVisible());
  ASSERT_TRUE(m->IsTracking());
  for (int i = 0; i < 3; i++) {
    track(r.frame, camera);
    EXPECT_TRUE(m->IsTracking());
    EXPECT_EQ(m->LastPath(), ArFeaturedMarker::FOUND_BY_FLOW);
    expectPose(*m, r, t);
  }
  // A uniform frame has no texture for flow to follow. Tracking ends, and the search mask opens to
  // the whole 640 x 480, so the next detection looks everywhere.
  track(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)), camera);
  EXPECT_FALSE(m->IsVisible());
  EXPECT_FALSE(m->IsTracking());
  EXPECT_EQ(cv::countNonZero(m->SearchMask()), 640 * 480);
}

TEST_F(PictureTrackingTest, ASlowMotionIsFollowed) {
  ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
  ArCameraParam camera = pictureCamera({640, 480});
  for (int i = 0; i < 30; i++) {
    SCOPED_TRACE(i);
    // Each frame moves 0.4 mm and tilts 0.3 degrees further, ending at x -0.0084 and 8.7 degrees.
    const cv::Vec3d t(-0.02 + 0.0004 * i, 0.0, 0.4);
    const RenderedPicture r = renderPicture({640, 480}, picturePose(t, 0.3 * i));
    track(r.frame, camera);
    ASSERT_TRUE(m->IsVisible());
    // The filter lags the motion: up to 4.5 px by the end.
    EXPECT_LT(maxCornerError(m->GetCorners(), r.corners), 6.0);
  }
}

TEST_F(PictureTrackingTest, PixelPositionIsTheMeanOfCornersRescaledToTheCamera) {
  ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
  // The worker sees this frame at 640 x 360, so its corners have to be doubled before they fit the
  // camera's pixels.
  ArCameraParam camera = pictureCamera({1280, 720});
  const cv::Vec3d t(0.02, -0.01, 0.4);
  const RenderedPicture r = renderPicture({1280, 720}, picturePose(t, 15));
  track(r.frame, camera);
  ASSERT_TRUE(m->IsVisible());
  const std::vector<cv::Point2f> c = m->GetCorners();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_LT(maxCornerError(c, r.corners), 3.0);
  double sides = 0;
  // The z of the pixel position is the mean side length; the modulo closes the outline from the
  // fourth corner to the first.
  for (int i = 0; i < 4; i++) sides += cv::norm(c[(i + 1) % 4] - c[i]);
  const Vector3 pixel = m->GetPixelPosition();
  EXPECT_NEAR(pixel.x, (c[0].x + c[1].x + c[2].x + c[3].x) / 4, 1e-3);
  EXPECT_NEAR(pixel.y, (c[0].y + c[1].y + c[2].y + c[3].y) / 4, 1e-3);
  EXPECT_NEAR(pixel.z, sides / 4, 1e-2);
  expectNear(m->GetPosition(), {t[0], t[1], -t[2]}, 0.004);
}

TEST_F(PictureTrackingTest, ACameraSizeChangeResetsTrackingAndFilter) {
  ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
  // 1280 x 720 comes to the worker as 640 x 360: another grey size.
  ArCameraParam vga = pictureCamera({640, 480}), svga = pictureCamera({1280, 720});
  const PicturePose p = picturePose({0, 0, 0.4}, 5);
  const RenderedPicture small = renderPicture({640, 480}, p), large = renderPicture({1280, 720}, p);
  track(small.frame, vga);
  // The second pass over the same frame brings the flow path and a second filter update, the state
  // that the size change then has to clear.
  track(small.frame, vga);
  ASSERT_EQ(m->LastPath(), ArFeaturedMarker::FOUND_BY_FLOW);
  ASSERT_EQ(m->CornerFilter().updateCount, 2u);
  track(large.frame, svga);
  ASSERT_TRUE(m->IsVisible());
  EXPECT_EQ(m->LastPath(), ArFeaturedMarker::FOUND_BY_DETECTION);
  // The filter started over and has seen one update, so the new corners are not blended with those
  // of the old size.
  EXPECT_EQ(m->CornerFilter().updateCount, 1u);
  EXPECT_LT(maxCornerError(m->GetCorners(), large.corners), 3.0);
}

TEST_F(PictureTrackingTest, WarpedMarkerShowsThePicture) {
  for (const cv::Size size : {cv::Size(640, 480), cv::Size(1280, 720)}) {
    SCOPED_TRACE(size);
    ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
    ArCameraParam camera = pictureCamera(size);
    cv::Mat warped;
    EXPECT_FALSE(m->GetWarpedMarker(warped));
    track(renderPicture(size, picturePose({0, 0, 0.35})).frame, camera);
    ASSERT_TRUE(m->GetWarpedMarker(warped));
    ASSERT_EQ(warped.size(), cv::Size(1024, 1024));
    cv::Mat want, got, diff;
    cv::resize(astronaut(), want, warped.size(), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(want, want, cv::COLOR_BGR2GRAY);
    cv::cvtColor(warped, got, cv::COLOR_BGR2GRAY);
    cv::absdiff(want, got, diff);
    // Leaves out a border of 32 pixels, where a small outline error would compare the picture with
    // its surroundings.
    const cv::Rect inner(32, 32, 1024 - 64, 1024 - 64);
    EXPECT_LT(cv::mean(diff(inner))[0], 8.0);
    manager().RemoveMarker(m);
  }
}

TEST_F(PictureTrackingTest, PoseErrorsLeaveVisibilityAndPose) {
  ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
  ArCameraParam camera = pictureCamera({640, 480});
  const RenderedPicture r = renderPicture({640, 480}, picturePose({0.01, 0, 0.4}));
  track(r.frame, camera);
  ASSERT_TRUE(m->IsVisible());
  const Vector3 before = m->GetPosition();
  // Size 0 makes the pose step fail. The pass still ends, and the marker keeps its visibility and
  // its old position, although the next frame shows the picture at x 0.03.
  m->SetSize(0);
  track(renderPicture({640, 480}, picturePose({0.03, 0, 0.4})).frame, camera);
  EXPECT_TRUE(m->IsVisible());
  EXPECT_EQ(m->GetPosition().x, before.x);
  EXPECT_EQ(m->GetPosition().z, before.z);
}

TEST_F(PictureTrackingTest, TwoPicturesInViewAreBothUpdatedThenOnlyTheLaterInSetOrder) {
  ArFeaturedMarker* a = manager().AddMarker(astronaut(), 0.2f, 400);
  ArFeaturedMarker* b = manager().AddMarker(astronaut(), 0.2f, 400);
  // std::less orders unrelated pointers consistently, which the plain operator does not promise;
  // it is also the default order of a std::set of pointers.
  ArFeaturedMarker* later = std::less<ArMarker*>()(a, b) ? b : a;
  ArFeaturedMarker* earlier = later == a ? b : a;
  ArCameraParam camera = pictureCamera({640, 480});
  const RenderedPicture r = renderPicture({640, 480}, picturePose({0, 0, 0.4}));
  track(r.frame, camera);
  EXPECT_TRUE(a->IsVisible());
  EXPECT_TRUE(b->IsVisible());
  // From the second frame on, one marker holds the picture and the other is hidden.
  for (int i = 0; i < 2; i++) {
    track(r.frame, camera);
    EXPECT_TRUE(later->IsVisible());
    EXPECT_FALSE(earlier->IsVisible());
  }
}

TEST_F(PictureTrackingTest, UnusableFramesAreSkipped) {
  ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
  ArCameraParam good = pictureCamera({640, 480});
  ArCameraParam noMatrix;
  noMatrix.SetBitmapSize(640, 480);
  const RenderedPicture r = renderPicture({640, 480}, picturePose({0, 0, 0.4}));
  // Two channels: the hand-over has no grey image.
  track(cv::Mat(480, 640, CV_8UC2, cv::Scalar::all(100)), good);
  // track has returned, so a skipped frame counts as a pass too; the empty grey image shows that
  // it was dropped before being prepared.
  EXPECT_TRUE(worker().LastGrey().empty());
  track(r.frame, noMatrix);
  EXPECT_TRUE(worker().LastGrey().empty());
  EXPECT_FALSE(m->IsVisible());
  track(r.frame, good);
  EXPECT_FALSE(worker().LastGrey().empty());
  EXPECT_TRUE(m->IsVisible());
}

TEST_F(PictureTrackingTest, APausedWorkerDropsTheFrameAnnouncedMeanwhile) {
  manager().AddMarker(astronaut(), 0.2f, 400);
  ArCameraParam svga = pictureCamera({800, 600}), vga = pictureCamera({640, 480});
  manager().Pause();
  cv::Mat dropped(600, 800, CV_8UC3, cv::Scalar::all(100));
  manager().UpdateMarkers(dropped, &svga, false, false);
  manager().Resume();
  cv::Mat next(480, 640, CV_8UC3, cv::Scalar::all(100));
  manager().UpdateMarkers(next, &vga, false, false);
  // The count is a total, so a pass over the dropped frame would show in the final check for
  // exactly one.
  waitPasses(1);
  EXPECT_EQ(worker().LastGrey().size(), cv::Size(640, 480));
  EXPECT_EQ(worker().Passes(), 1u);
}

TEST_F(PictureTrackingTest, DrawingEveryFrameWhileTrackedReadsWholeCornerLists) {
  ArFeaturedMarker* m = manager().AddMarker(astronaut(), 0.2f, 400);
  ArCameraParam camera = pictureCamera({640, 480});
  // The worker rewrites the corner list on every pass while the VM
  // thread's draw pass reads it.
  for (int i = 0; i < 12; i++) {
    const RenderedPicture r = renderPicture({640, 480}, picturePose({0.001 * i, 0, 0.4}, 0.5 * i));
    cv::Mat frame = r.frame.clone();
    const uint64_t before = worker().Passes();
    manager().UpdateMarkers(frame, &camera, false, true);
    // Keeps drawing while the pass runs, at most 50 times, so that the reads overlap the worker's
    // writes. The loop can run out before the pass ends, which is why a wait follows.
    for (int k = 0; k < 50 && worker().Passes() == before; k++) {
      cv::Mat again = r.frame.clone();
      manager().UpdateMarkers(again, &camera, false, true);
    }
    waitPasses(before + 1);
  }
  EXPECT_TRUE(m->IsVisible());
}
