// The AR manager: the frame hand-over, how detections reach the markers,
// ids, removal and teardown, drawing, and its marker-set lock.
#include "plugins/bitmaptoolkit/ar/manager.h"

#include <future>
#include <thread>

#include "plugins/bitmaptoolkit/ar/tests/tracking_fixture.h"

namespace {

using namespace std::chrono_literals;

// The upper bound of randu is exclusive, so bytes run from 0 to 255, and successive calls go on
// with OpenCV's generator and give different noise. The seed is written into the blue byte of the
// first pixel, so frames made with seeds 7 and 8 are certain to differ in at least that byte.
cv::Mat colourFrame(cv::Size size = {640, 480}, int seed = 1) {
  cv::Mat frame(size, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
  frame.at<cv::Vec3b>(0, 0) = cv::Vec3b(uint8_t(seed), 0, 0);
  return frame;
}

// The largest absolute difference over all pixels and channels, so 0 means identical images.
// OpenCV's norm throws when sizes or types differ, so a result of 0 vouches for those as well.
double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

class ManagerTest : public ArTrackingTest {};

// The record starts zeroed and empty. With no earlier stamp to subtract, the first frame's delta
// must be 0 and not the whole time since the epoch.
TEST_F(ManagerTest, TheFirstFrameHandsOverNoDeltaAndTheNextTheStampsDifference) {
  ArCameraParam cam = camera();
  manager().AddMarker(1, kSide);
  LASTDATA before;
  manager().GetLastData(before);
  EXPECT_EQ(before.timeStamp, 0);
  EXPECT_TRUE(before.frame.empty());
  EXPECT_TRUE(before.grayFrame.empty());

  // The stamp is expected in seconds of the system clock. The tolerance of 60 allows for a slow
  // machine but still catches a wrong unit or another clock.
  const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  manager().UpdateMarkers(colourFrame(), &cam, true, false);
  LASTDATA first, second;
  manager().GetLastData(first);
  EXPECT_EQ(first.deltaTime, 0);
  EXPECT_NEAR(first.timeStamp, wall, 60);
  EXPECT_TRUE(first.mirror);
  manager().UpdateMarkers(colourFrame(), &cam, false, false);
  manager().GetLastData(second);
  EXPECT_GE(second.timeStamp, first.timeStamp);
  EXPECT_EQ(second.deltaTime, second.timeStamp - first.timeStamp);
  EXPECT_FALSE(second.mirror);
}

// One good frame is stored, then four calls are refused in turn: a frame whose size is not the
// camera's, an empty frame, a null camera, and a good frame while the marker set is empty. Each
// new frame has its own seed, so a wrongly stored one would show.
TEST_F(ManagerTest, FramesThatCannotBeUsedAreNotStored) {
  ArCameraParam cam = camera();
  ArCameraParam hd(1280, 720, 0.1f, 100, Vector2(1000, 1000), Vector2(640, 360));
  ArMarker* m = manager().AddMarker(1, kSide);
  const cv::Mat stored = colourFrame({640, 480}, 7);
  manager().UpdateMarkers(stored, &cam, false, false);
  LASTDATA kept;
  manager().GetLastData(kept);

  // Both cameras carry one sample, so that a refused call which still emptied the list would be
  // noticed.
  cam.AddCameraImu({1, 1, 1}, {2, 2, 2}, 1);
  hd.AddCameraImu({1, 1, 1}, {2, 2, 2}, 1);
  manager().UpdateMarkers(colourFrame({640, 480}, 8), &hd, false, false);
  manager().UpdateMarkers(cv::Mat(), &cam, false, false);
  manager().UpdateMarkers(colourFrame({640, 480}, 9), nullptr, false, false);
  manager().RemoveMarker(m);
  manager().UpdateMarkers(colourFrame({640, 480}, 10), &cam, false, false);

  LASTDATA now;
  manager().GetLastData(now);
  EXPECT_EQ(now.timeStamp, kept.timeStamp);
  EXPECT_EQ(maxDiff(now.frame, stored), 0);
  // Nothing was handed over: the samples wait for the next frame.
  EXPECT_EQ(cam.GetCameraImu().size(), 1u);
  EXPECT_EQ(hd.GetCameraImu().size(), 1u);
}

// The samples move with the frame: the record holds both in the order they were added, and the
// caller's list ends empty, so the next frame cannot hand the same samples over again.
TEST_F(ManagerTest, ImuSamplesReachTheRecordAndLeaveTheCallersList) {
  ArCameraParam cam = camera();
  manager().AddMarker(1, kSide);
  cam.AddCameraImu({1, 2, 3}, {4, 5, 6}, 0.5);
  cam.AddCameraImu({7, 8, 9}, {1, 2, 3}, 0.75);
  manager().UpdateMarkers(colourFrame(), &cam, false, false);
  EXPECT_TRUE(cam.GetCameraImu().empty());
  LASTDATA d;
  manager().GetLastData(d);
  const std::vector<ArImuData> s = d.camParam.GetCameraImu();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first.z, 3);
  EXPECT_EQ(s[1].first.x, 7);
  EXPECT_EQ(s[1].time, 0.75);
}

TEST_F(ManagerTest, TheRecordIsADeepCopy) {
  ArCameraParam cam = camera();
  manager().AddMarker(1, kSide);
  cv::Mat frame = colourFrame();
  const cv::Mat original = frame.clone();
  manager().UpdateMarkers(frame, &cam, false, false);
  // Copying a cv::Mat shares its pixels. If the manager kept such a copy, this overwrite of the
  // caller's buffer would show in the record.
  frame.setTo(cv::Scalar::all(3));
  LASTDATA a;
  manager().GetLastData(a);
  EXPECT_EQ(maxDiff(a.frame, original), 0);
  // The same check on the way out: spoiling the images of one returned record must not reach the
  // next one.
  a.frame.setTo(cv::Scalar::all(0));
  a.grayFrame.setTo(cv::Scalar::all(0));
  LASTDATA b;
  manager().GetLastData(b);
  EXPECT_EQ(maxDiff(b.frame, original), 0);
  cv::Mat grey;
  cv::cvtColor(original, grey, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(maxDiff(b.grayFrame, grey), 0);
  // Copies of records copy too, and an empty image stays empty.
  LASTDATA c(b), e;
  c.frame.setTo(cv::Scalar::all(1));
  EXPECT_EQ(maxDiff(b.frame, original), 0);
  LASTDATA f(e);
  EXPECT_TRUE(f.frame.empty());
  EXPECT_TRUE(f.grayFrame.empty());
  // Assigning an empty record over a filled one must clear the images, not leave the old pixels
  // behind.
  c = e;
  EXPECT_TRUE(c.frame.empty());
}

TEST_F(ManagerTest, EveryFrameGetsAnEightBitGreyCopyOrNone) {
  ArCameraParam cam = camera();
  ArMarker* m = manager().AddMarker(1, kSide);
  m->SetVisible(true);
  const cv::Mat bgr = colourFrame();
  cv::Mat bgra, grey, two;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  // One, three and four channels must all give the same grey pixels, while the stored frame keeps
  // its own channel count.
  for (const cv::Mat& frame : {grey, bgr, bgra}) {
    SCOPED_TRACE(frame.channels());
    track(frame, cam);
    LASTDATA d;
    manager().GetLastData(d);
    EXPECT_EQ(d.grayFrame.type(), CV_8UC1);
    EXPECT_EQ(maxDiff(d.grayFrame, grey), 0);
    EXPECT_EQ(maxDiff(d.frame, frame), 0);
  }
  // Two channels do not convert: the grey copy stays empty and the
  // detector skips the frame, so the marker keeps its state.
  m->SetVisible(true);
  // The marker was made visible again just before, because the earlier frames show no marker. If
  // it were hidden now, a detection pass would have run on this frame.
  cv::Mat planes[] = {grey, grey};
  cv::merge(planes, 2, two);
  track(two, cam);
  LASTDATA d;
  manager().GetLastData(d);
  EXPECT_TRUE(d.grayFrame.empty());
  EXPECT_EQ(maxDiff(d.frame, two), 0);
  EXPECT_TRUE(m->IsVisible());
}

// A marker of another kind, for the manager's set.
class StandIn : public ArMarker {
 public:
  // The picture type is what keeps this marker out of the fiducial update, whatever its id.
  StandIn(unsigned id) : ArMarker(id, kSide, MARKER_TYPE_PICTURE) {}
};

// Calls updateFiducialMarkers directly with made-up detections, so no detector pass or rendered
// image is involved. Two markers share id 5, and both must receive the detection.
TEST_F(ManagerTest, DetectionsReachTheFiducialMarkersOfTheirId) {
  const ArCameraParam cam = camera();
  const ArMarkerDetection p = detectionAt(pose({0.1, -0.05, 0.6}), kSide, 5);
  const ArMarkerDetection q = detectionAt(pose({-0.1, 0.05, 0.8}, {0, 1, 0}, 30), kSide, 5);
  // Takes the detection by value, so p and q themselves keep id 5.
  auto withId = [](ArMarkerDetection d, int id) {
    d.id = id;
    return d;
  };
  ArMarkerDetection three = q;
  three.corners.pop_back();
  struct Case {
    const char* name;
    std::vector<ArMarkerDetection> detected;
    // What the two markers of id 5 hold afterwards: hidden, or q's corners.
    bool found;
  } cases[] = {
      {"id -1", {withId(q, -1)}, false},
      {"three corners", {three}, false},
      {"detected twice: the later", {p, q}, true},
      {"ids of 1024 and above are dropped", {withId(p, 1024), q, withId(p, 5000), withId(p, -7)}, true},
      {"another id", {withId(q, 6)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new manager. Kill also removes the markers of the case before, so
    // the pointers are fetched again below.
    ArManager::Kill();
    ArMarker* a = manager().AddMarker(5, kSide);
    ArMarker* b = manager().AddMarker(5, kSide);
    ArMarker* far = manager().AddMarker(1500, kSide);
    // Marker 1500 is already in the set, so this id is 1501. The test never deletes the object:
    // the set owns it after Adopt.
    StandIn* other = new StandIn(manager().CalcNewID());
    manager().Adopt(other);
    // All four start visible at (9, 9, 9). A marker that was looked for and not found then differs
    // from one that was left alone: the first is hidden but keeps its position, the second stays
    // visible.
    for (ArMarker* m : {a, b, far, static_cast<ArMarker*>(other)}) {
      m->SetVisible(true);
      m->SetPosition({9, 9, 9});
    }
    std::vector<ArMarkerDetection> detected = c.detected;
    // Added to every case: a detection of id 1500 is dropped, so the marker of that id must end
    // hidden even though it was reported.
    detected.push_back(withId(p, 1500));
    LASTDATA data(cv::Mat(), cam, false, 1, 0);
    manager().updateFiducialMarkers(detected, data);
    for (ArMarker* m : {a, b}) {
      EXPECT_EQ(m->IsVisible(), c.found);
      // When id 5 is detected twice, p and then q, the corners must be q's, since the later entry
      // wins.
      if (c.found) { EXPECT_EQ(m->GetCorners(), q.corners); }
      if (!c.found) expectNear(m->GetPosition(), {9, 9, 9}, 0);
    }
    EXPECT_FALSE(far->IsVisible());
    EXPECT_TRUE(other->IsVisible());
    expectNear(other->GetPosition(), {9, 9, 9}, 0);
  }
}

// The new id is one more than the larger of 1024 and the highest id in the set. An empty set gives
// 1025, ids 3 and 1500 give 1501, and once 1500 is removed the answer is 1025 again. Ids of
// removed markers are therefore handed out again.
TEST_F(ManagerTest, NewIdsAreAboveEveryMarkersAndAbove1024) {
  EXPECT_EQ(manager().CalcNewID(), 1025u);
  manager().AddMarker(3, kSide);
  ArMarker* high = manager().AddMarker(1500, kSide);
  EXPECT_EQ(manager().CalcNewID(), 1501u);
  manager().RemoveMarker(high);
  EXPECT_EQ(manager().CalcNewID(), 1025u);
  StandIn* a = new StandIn(manager().CalcNewID());
  manager().Adopt(a);
  EXPECT_EQ(manager().CalcNewID(), 1026u);
  manager().RemoveMarker(a);
  EXPECT_EQ(manager().CalcNewID(), 1025u);
}

// The detector lives as long as the set has a marker: removing one of two keeps it, removing the
// last ends it, and the next AddMarker creates another.
TEST_F(ManagerTest, RemovingTheLastMarkerStopsTheDetectorAndANewOneStartsAFreshOne) {
  ArCameraParam cam = camera();
  ArMarker* a = manager().AddMarker(1, kSide);
  ArMarker* b = manager().AddMarker(2, kSide);
  ASSERT_NE(manager().FiducialDetector(), nullptr);
  track(colourFrame(), cam);
  // Not one of the set's: nothing is deleted (ASan would see it).
  ArMarker outsider(3, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  manager().RemoveMarker(&outsider);
  manager().RemoveMarker(nullptr);
  EXPECT_EQ(manager().MarkerCount(), 2u);
  manager().RemoveMarker(a);
  EXPECT_NE(manager().FiducialDetector(), nullptr);
  manager().RemoveMarker(b);
  EXPECT_EQ(manager().MarkerCount(), 0u);
  EXPECT_EQ(manager().FiducialDetector(), nullptr);
  manager().AddMarker(4, kSide);
  ASSERT_NE(manager().FiducialDetector(), nullptr);
  // The count starts at 0 again, which shows that the detector is a new one and not the old one
  // restarted.
  EXPECT_EQ(passes(), 0u);
  track(colourFrame(), cam);
}

TEST_F(ManagerTest, KillJoinsTheDetectorBeforeTheMarkersGo) {
  ArCameraParam cam = camera();
  // The frame really shows markers 1 and 2, so the detector is writing into those markers while
  // Kill runs.
  const cv::Mat frame = renderFrame({640, 480}, vgaK(), {{1, pose({0, 0, 0.5})}, {2, pose({0.1, 0.05, 0.6})}});
  manager().AddMarker(1, kSide);
  manager().AddMarker(2, kSide);
  track(frame, cam);
  // Frames announced and not waited for: Kill meets the detector at work.
  for (int i = 0; i < 5; i++) manager().UpdateMarkers(frame, &cam, false, false);
  // Kill has to join the detector thread first. If the markers were deleted before that, a pass
  // still running would write into freed memory.
  ArManager::Kill();
  // Existing only looks and gives null after Kill, whereas GetInstance creates a new, empty
  // manager.
  EXPECT_EQ(ArManager::Existing(), nullptr);
  ArManager* fresh = ArManager::GetInstance();
  EXPECT_EQ(fresh->MarkerCount(), 0u);
  EXPECT_EQ(fresh->FiducialDetector(), nullptr);
  LASTDATA d;
  fresh->GetLastData(d);
  EXPECT_TRUE(d.frame.empty());
  // The SLAM getters' neutral answers.
  expectNear(fresh->GetSlamCameraPostition(), {0, 0, 0}, 0);
  expectSameUpToSign(of(fresh->GetSlamCameraOrientation()), {0, 0, 0, 1}, 0);
  EXPECT_FALSE(fresh->IsSlamFound());
}

TEST_F(ManagerTest, DrawingShowsTheVisibleMarkersOnlyAndTheRecordStaysUndrawn) {
  ArCameraParam cam = camera();
  ArMarker* shown = manager().AddMarker(3, kSide);
  ArMarker* hidden = manager().AddMarker(4, kSide);
  shown->Update(cam, detectionAt(pose({0.05, 0, 0.5}, {1, 0, 0}, 20), kSide, 3), false);
  // SetCoords stores corners without making the marker visible. The hidden marker thus has
  // something to draw, and its absence from the frame is due to its visibility alone.
  hidden->SetCoords(detectionAt(pose({-0.1, 0, 0.6}), kSide, 4).corners);
  ASSERT_TRUE(shown->IsVisible());
  ASSERT_FALSE(hidden->IsVisible());
  const cv::Mat original(480, 640, CV_8UC3, cv::Scalar(90, 60, 30));
  cv::Mat want = original.clone();
  // The expected image comes from the marker's own Draw, so this test settles which markers are
  // drawn. How they are drawn is checked in the marker's tests.
  shown->Draw(want);
  cv::Mat frame = original.clone();
  // The drawing goes into the caller's frame, while the record must hold the pixels as they were
  // before it.
  manager().UpdateMarkers(frame, &cam, false, true);
  EXPECT_EQ(maxDiff(frame, want), 0);
  EXPECT_GT(maxDiff(frame, original), 0);
  LASTDATA d;
  manager().GetLastData(d);
  EXPECT_EQ(maxDiff(d.frame, original), 0);
  // Without draw the caller's pixels are left alone.
  cv::Mat plain = original.clone();
  manager().UpdateMarkers(plain, &cam, false, false);
  EXPECT_EQ(maxDiff(plain, original), 0);
}

// AddMarker takes the upgrade hold and then waits to become exclusive until the shared holders
// leave. A thread that already holds the lock shared must still be able to take it shared again.
// Were it refused, the reader would wait for the adder and the adder for the reader.
TEST_F(ManagerTest, AWaitingUpgradeStillAdmitsSharedHolders) {
  boost::upgrade_mutex& lock = manager().MarkerSetLock();
  std::promise<void> sharedHeld, secondHeld;
  std::future<void> reader = std::async(std::launch::async, [&] {
    lock.lock_shared();
    sharedHeld.set_value();
    // Once the upgrade is held, the adder waits for this shared hold.
    while (lock.try_lock_upgrade()) lock.unlock_upgrade();
    // Reached once the try above has failed, which means the adder has the upgrade hold. This
    // second hold is the one under test, and both must be given back before the adder can go on.
    lock.lock_shared();
    secondHeld.set_value();
    lock.unlock_shared();
    lock.unlock_shared();
  });
  // The adder starts only after the first shared hold is in place, so it cannot become exclusive
  // before the reader has tried for its second.
  ASSERT_EQ(sharedHeld.get_future().wait_for(20s), std::future_status::ready);
  std::future<ArMarker*> adder = std::async(std::launch::async, [&] { return manager().AddMarker(1, kSide); });
  ASSERT_EQ(secondHeld.get_future().wait_for(20s), std::future_status::ready) << "a second shared hold was refused";
  ASSERT_EQ(adder.wait_for(20s), std::future_status::ready) << "the adder never became exclusive";
  EXPECT_NE(adder.get(), nullptr);
  reader.get();
  EXPECT_EQ(manager().MarkerCount(), 1u);
}

}  // namespace
