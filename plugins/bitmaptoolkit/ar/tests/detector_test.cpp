// The fiducial detector end to end: rendered frames of markers at known
// poses go through the manager's hand-over, the detector's thread and
// OpenCV's aruco into the markers. Then its size and border limits, its
// pause, the frames it skips and the failures it survives.
#include "plugins/bitmaptoolkit/ar/detector.h"

#include <future>

#include "plugins/bitmaptoolkit/ar/tests/held_copies.h"
#include "plugins/bitmaptoolkit/ar/tests/tracking_fixture.h"

namespace {

using namespace std::chrono_literals;

// Checks the detector by handing frames over with track and then reading the markers' visibility
// and pose. Markers are registered with the manager before their frame, and they outlive it, so a
// later frame can show that an earlier result was hidden, replaced or kept. The pose a marker is
// rendered at is the expected answer once z is negated. The failure and pause tests replace the
// copy or detect seam, and the gathered log lines tell a silent skip from a reported failure.
class DetectorTest : public ArTrackingTest {};

cv::Mat emptyScene(cv::Size size = {640, 480}) { return renderFrame(size, vgaK(), {}); }

// All eight markers are registered before the first frame and each frame shows one of them, so a
// round also proves that the marker of the round before is hidden again.
TEST_F(DetectorTest, RenderedMarkersGiveTheirPosesBack) {
  struct Case {
    const char* name;
    int id;
    Pose p;
  } cases[] = {
      {"frontal at 0.5", 10, pose({0, 0, 0.5})},
      {"off-centre", 11, pose({0.1, -0.05, 0.6})},
      {"tilted 30 about x", 12, pose({0, 0, 0.5}, {1, 0, 0}, 30)},
      {"tilted 60 about x", 13, pose({0, 0, 0.5}, {1, 0, 0}, 60)},
      {"tilted 45 about y", 14, pose({0, 0, 0.5}, {0, 1, 0}, 45)},
      {"turned 90", 15, pose({0, 0, 0.5}, {1, 0, 0}, 0, 90)},
      {"turned 37 and tilted 25", 16, pose({0.02, 0.03, 0.5}, {1, 0, 0}, 25, 37)},
      {"1.2 away at 20", 17, pose({0, 0, 1.2}, {1, 0, 0}, -20)},
  };
  ArCameraParam cam = camera();
  std::vector<ArMarker*> markers;
  for (const Case& c : cases) markers.push_back(manager().AddMarker(c.id, kSide));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    track(renderFrame({640, 480}, vgaK(), {{c.id, c.p}}), cam);
    for (size_t j = 0; j < markers.size(); j++) EXPECT_EQ(markers[j]->IsVisible(), i == j) << "marker " << j;
    // The tolerance is 3 % of the distance: 0.015 at 0.5 and 0.036 at 1.2.
    const double distance = cv::norm(c.p.t);
    expectNear(markers[i]->GetPosition(), {c.p.t[0], c.p.t[1], -c.p.t[2]}, 0.03 * distance);
    EXPECT_LT(degreesBetween(of(markers[i]->GetOrientation()), expectedOrientation(c.p.R, false)), 1.5);
  }
}

// The limit is on the perimeter: a fifth of 640 is 128 pixels, or 32 a side. 34 gives 136 and is
// found, 31 gives 124 and is not; the last case shows that the marker comes back after a miss.
TEST_F(DetectorTest, MarkersBelowAFifthOfTheFramesSideInPerimeterAreNotFound) {
  ArCameraParam cam = camera();
  ArMarker* m = manager().AddMarker(20, kSide);
  // 500 x 0.1 / z pixels a side.
  struct Case {
    double side;
    bool found;
  } cases[] = {{34, true}, {31, false}, {60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    track(renderFrame({640, 480}, vgaK(), {{20, pose({0, 0, 50 / c.side})}}), cam);
    EXPECT_EQ(m->IsVisible(), c.found);
  }
}

TEST_F(DetectorTest, MarkersTooNearAnEdgeAreDropped) {
  ArCameraParam cam = camera();
  ArMarker* m = manager().AddMarker(21, kSide);
  // A 100-pixel marker whose left corners are gap pixels from the left edge.
  struct Case {
    double gap;
    bool found;
  } cases[] = {{5, false}, {20, true}};
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    // Back-projects the centre, gap + 50, through the principal point 320 and the focal length 500
    // at z 0.5: a gap of 5 gives tx -0.265, a gap of 20 gives -0.25.
    const double tx = (c.gap + 50 - 320) * 0.5 / 500;
    const cv::Mat frame = renderFrame({640, 480}, vgaK(), {{21, pose({tx, 0, 0.5})}});
    track(frame, cam);
    EXPECT_EQ(m->IsVisible(), c.found);
    // OpenCV alone finds it either way.
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    // Run with OpenCV's default parameters as a control, so a marker missed at gap 5 was turned
    // down by the detector's border limit and not lost in the rendering.
    cv::aruco::detectMarkers(grey, dictionary, corners, ids);
    EXPECT_EQ(ids, std::vector<int>{21});
  }
}

TEST_F(DetectorTest, EightMarkersInOneFrameAreAllFoundAndAnEmptyFrameHidesThem) {
  ArCameraParam cam(1280, 720, 0.1f, 100, Vector2(500, 500), Vector2(640, 360));
  const cv::Matx33d K(500, 0, 640, 0, 500, 360, 0, 0, 1);
  // Solves 500 x 0.1 / z = 110, so the markers are 110 pixels wide. Their centres at x 190, 490,
  // 790 and 1090 and y 190 and 530 keep them apart from each other and from the edges.
  const double z = 50.0 / 110;
  std::vector<PlacedMarker> placed;
  std::vector<ArMarker*> markers;
  for (int row = 0; row < 2; row++) {
    for (int col = 0; col < 4; col++) {
      const int id = 100 + 4 * row + col;
      const double px = 640 + (col - 1.5) * 300, py = 360 + (row - 0.5) * 340;
      placed.push_back({id, pose({(px - 640) * z / 500, (py - 360) * z / 500, z})});
      markers.push_back(manager().AddMarker(id, kSide));
    }
  }
  track(renderFrame({1280, 720}, K, placed), cam);
  for (size_t i = 0; i < markers.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(markers[i]->IsVisible());
    const cv::Vec3d t = placed[i].pose.t;
    expectNear(markers[i]->GetPosition(), {t[0], t[1], -t[2]}, 0.03 * cv::norm(t));
  }
  track(renderFrame({1280, 720}, K, {}), cam);
  for (ArMarker* m : markers) EXPECT_FALSE(m->IsVisible());
}

TEST_F(DetectorTest, PausingDropsTheAnnouncedFrameAndResumingTakesTheNewest) {
  HeldCopies copies;
  // In place before the first frame is handed over, so the detector's copy of it can be held. The
  // callbacks below capture by reference; frame and cam have to live until runPauseSteps returns.
  copies.install(ARdetectorSeams().copy);
  ArCameraParam cam = camera();
  manager().AddMarker(1, kSide);
  const cv::Mat frame = emptyScene();
  PauseSteps steps;
  steps.hand = [&](int step) {
    // Two frames while paused: the newer is taken.
    for (int i = 0; i < (step == 2 ? 2 : 1); i++) manager().UpdateMarkers(frame, &cam, false, false);
  };
  steps.passes = [&] { return passes(); };
  steps.waitPasses = [&](uint64_t n) { waitPasses(n); };
  runPauseSteps(manager(), copies, steps);
}

TEST_F(DetectorTest, InvalidIntrinsicsSkipTheFrameAndTheMarkersKeepTheirState) {
  ArCameraParam invalid(-1, -1, 0.1f, 100, Vector2(500, 500), Vector2(320, 240));
  invalid.SetBitmapSize(640, 480);
  ArCameraParam cam = camera();
  ArMarker* m = manager().AddMarker(10, kSide);
  const cv::Mat seen = renderFrame({640, 480}, vgaK(), {{10, pose({0.05, 0, 0.5})}});
  track(seen, cam);
  ASSERT_TRUE(m->IsVisible());
  const Vector3 before = m->GetPosition();
  // A processed empty scene would hide the marker. That it stays visible at exactly the same
  // position, with nothing logged, shows that the frame was skipped before the markers were
  // touched.
  track(emptyScene(), invalid);
  EXPECT_TRUE(m->IsVisible());
  expectNear(m->GetPosition(), {before.x, before.y, before.z}, 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(DetectorTest, AFailedDetectionIsLoggedAndHidesEveryMarker) {
  const cv::Exception failure(cv::Error::StsError, "the detector failed", "detect", "seam", 1);
  ARdetectorSeams().detect = [&](const cv::Mat&, std::vector<std::vector<cv::Point2f>>&, std::vector<int>&) {
    throw failure;
  };
  ArCameraParam cam = camera();
  ArMarker* a = manager().AddMarker(1, kSide);
  ArMarker* b = manager().AddMarker(2, kSide);
  // Set by hand, because no frame has shown these markers; otherwise the checks below would hold
  // without anything being hidden.
  a->SetVisible(true);
  b->SetVisible(true);
  track(emptyScene(), cam);
  EXPECT_FALSE(a->IsVisible());
  EXPECT_FALSE(b->IsVisible());
  EXPECT_EQ(lines, (std::vector<ArLine>{{16, std::string("ArDetector::GoThread() : detect > ") + failure.what()}}));
}

TEST_F(DetectorTest, AFailureOutsideTheDetectionDropsThePassAndTheThreadGoesOn) {
  std::atomic<int> calls{0};
  ARdetectorSeams().copy = [&](ArManager& m, LASTDATA& out) {
    if (calls++ == 0) throw std::bad_alloc();
    m.GetLastData(out);
  };
  ArCameraParam cam = camera();
  ArMarker* m = manager().AddMarker(10, kSide);
  m->SetVisible(true);
  const cv::Mat seen = renderFrame({640, 480}, vgaK(), {{10, pose({0.05, 0, 0.5})}});
  track(emptyScene(), cam);
  // Unlike a failed detection, a failed copy leaves the markers alone; had the pass gone through,
  // the empty scene would have hidden this one.
  EXPECT_TRUE(m->IsVisible());
  EXPECT_EQ(lines, (std::vector<ArLine>{{16, "ArDetector::GoThread() : std::bad_alloc"}}));
  track(seen, cam);
  EXPECT_TRUE(m->IsVisible());
  expectNear(m->GetPosition(), {0.05, 0, -0.5}, 0.03 * 0.5);
}

TEST_F(DetectorTest, DeletingAPausedOrIdleDetectorJoinsIt) {
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused);
    // A detector of the test's own that is handed no frame, so its destructor has to end a thread
    // that is paused or has nothing to do.
    auto detector = std::make_unique<ArDetector>(manager());
    if (paused) detector->Pause();
    std::future<void> gone = std::async(std::launch::async, [&] { detector.reset(); });
    EXPECT_EQ(gone.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(detector, nullptr);
  }
}

}  // namespace
