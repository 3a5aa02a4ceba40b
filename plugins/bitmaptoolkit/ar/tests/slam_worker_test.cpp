// The SLAM worker through the AR manager with a scripted tracker: the
// SLAM image of each camera, the frames it skips, when it builds a new
// tracker, the prior, the landmark list, the interpolated pose, Reset,
// Pause and Resume, a throwing tracker, drawing and the settings.
#include "plugins/bitmaptoolkit/ar/slam_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/held_copies.h"
#include "plugins/bitmaptoolkit/ar/tests/scripted_tracker.h"
#include "plugins/bitmaptoolkit/ar/tests/slam_worker_fixture.h"

namespace {

using namespace std::chrono_literals;

// Focal length 500 in both axes and the principal point at the image centre, so the intrinsics a
// test expects follow from the size alone: 640x480 has its centre at (320, 240).
ArCameraParam cameraOf(int width, int height) {
  return ArCameraParam(width, height, 0.1f, 100, Vector2(500, 500), Vector2(width * 0.5f, height * 0.5f));
}

cv::Mat greyFrame(cv::Size size = {640, 480}) {
  cv::Mat frame(size, CV_8UC1);
  // randu excludes the upper bound, so 256 gives the full range of 0 to 255.
  cv::randu(frame, cv::Scalar(0), cv::Scalar(256));
  return frame;
}

// The builds and ids a tracker sees: runs[i] frames fed to build i.
std::vector<FedFrame> fedRuns(const std::vector<int>& runs) {
  // Ids start again at 0 with each build: {3, 2} becomes (0,0) (0,1) (0,2) (1,0) (1,1). The last
  // two members stay empty, so comparing with recorded frames, which do carry a size, has to rest
  // on build and id.
  std::vector<FedFrame> out;
  for (size_t b = 0; b < runs.size(); b++)
    for (int id = 0; id < runs[b]; id++) out.push_back({int(b), id, {}, {}});
  return out;
}

void expectNear(const Vector3& got, const Vector3& want, float tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Compared component by component: q and -q are the same rotation but fail here, so the expected
// sign matters too.
void expectNear(const BtQuaternion& got, const BtQuaternion& want, float tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
  EXPECT_NEAR(got.w, want.w, tol);
}

class SlamWorkerTest : public SlamWorkerFixture {
 protected:
  void SetUp() override {
    SlamWorkerFixture::SetUp();
    // After the base SetUp and before any worker exists: the fixture starts one only when a test
    // first asks for it.
    ARslamSeams().tracker = script.factory();
  }

  // A fresh worker and an empty record of builds and frames.
  void restart() {
    // The old worker is stopped before the record is cleared, so the next build counts as build 0
    // again. The scripted step stays in place; TheLandmarkListKeepsTheNewest relies on that after
    // its restart.
    manager().EnableSlamDetector(false);
    script.clear();
    manager().EnableSlamDetector(true);
  }
  using SlamWorkerFixture::feed;
  // This overload would hide the fixture's feed without the using-declaration above. Each inner
  // call waits for its own pass, so n frames are n passes and none replaces another that is still
  // pending.
  void feed(int frames, ArCameraParam& camera) {
    const cv::Mat frame = greyFrame();
    for (int i = 0; i < frames; i++) feed(frame, camera);
  }

  // Used from the worker's thread through the factory, so it must outlive the worker: TearDown
  // kills the manager before this member is destroyed.
  TrackerScript script;
};

}  // namespace

TEST_F(SlamWorkerTest, WithoutSlamTheManagerAnswersNeutrally) {
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "never started" : "stopped");
    // Slam() and not the fixture's slam(), which would start a worker and spoil the state under
    // test.
    EXPECT_EQ(manager().Slam(), nullptr);
    Vector3 p = manager().GetSlamCameraPostition();
    BtQuaternion q = manager().GetSlamCameraOrientation();
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 0);
    EXPECT_EQ(q.w, 1);
    EXPECT_FALSE(manager().IsSlamFound());
    manager().ResetSlamDetector();
    // Starting and stopping here sets up the second round, where a worker has existed and is gone.
    manager().EnableSlamDetector(true);
    manager().EnableSlamDetector(false);
  }
  // Before its first pose the worker answers the same.
  Sslam& s = slam();
  ArCameraParam cam = cameraOf(640, 480);
  feed(2, cam);
  expectNear(s.GetCameraPosition(), Vector3(0, 0, 0), 0);
  expectNear(s.GetCameraOrientation(), BtQuaternion(0, 0, 0, 1), 0);
  EXPECT_FALSE(s.IsFound());
}

TEST_F(SlamWorkerTest, EachCameraGetsItsSlamImage) {
  struct Case {
    int width, height;
    int slamWidth, slamHeight;
    bool fed;  // 128x64 has two pyramid levels: never fed
  } cases[] = {
      {640, 480, 256, 128, true},   {1280, 720, 256, 128, true}, {1920, 1080, 256, 128, true},
      {320, 240, 256, 128, true},   {160, 120, 128, 64, false},
      // (int)(321 x 256/321.f) would be 255: one pyramid level.
      {321, 180, 256, 128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    restart();
    ArCameraParam cam = cameraOf(c.width, c.height);
    const cv::Mat frame = greyFrame({c.width, c.height});
    // Four frames must share one build. This holds for 160x120 as well: its tracker is built once
    // and then gets no frame.
    for (int i = 0; i < 4; i++) {
      feed(frame, cam);
      EXPECT_FALSE(manager().IsSlamFound());
    }
    const std::vector<TrackerBuild> builds = script.builds();
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].size, cv::Size(c.slamWidth, c.slamHeight));
    // The axes scale independently, so the aspect ratio is not kept. For 640x480 the factors are
    // 0.4 and 0.2667, which gives focal lengths of 200 and 133.3 and a centre of (128, 64).
    const float sx = float(c.slamWidth) / c.width, sy = float(c.slamHeight) / c.height;
    EXPECT_FLOAT_EQ(builds[0].K(0, 0), 500 * sx);
    EXPECT_FLOAT_EQ(builds[0].K(1, 1), 500 * sy);
    EXPECT_FLOAT_EQ(builds[0].K(0, 2), c.width * 0.5f * sx);
    EXPECT_FLOAT_EQ(builds[0].K(1, 2), c.height * 0.5f * sy);
    const std::vector<FedFrame> fed = script.fed();
    EXPECT_EQ(fed, c.fed ? fedRuns({4}) : fedRuns({}));
    for (const FedFrame& f : fed) EXPECT_EQ(f.size, cv::Size(c.slamWidth, c.slamHeight));
  }
  // The scales of a 640x480 camera.
  const SlamCamera vga = Sslam::BuildCameraParam(cameraOf(640, 480).GetCameraParameter());
  EXPECT_FLOAT_EQ(vga.scaleX, 0.4f);
  EXPECT_FLOAT_EQ(vga.scaleY, 128 / 480.f);
  EXPECT_EQ(Sslam::PyramidLevels({256, 128}), 3);
  EXPECT_EQ(Sslam::PyramidLevels({128, 64}), 2);
}

TEST_F(SlamWorkerTest, FramesThatCannotBeUsedNeverReachTheTracker) {
  std::function<void(LASTDATA&)> spoil;
  // The real copy runs first and the spoiling is done on the worker's own data. Every feed waits
  // for its pass, so the test swaps spoil only between passes.
  ARslamSeams().copy = [&](ArManager& m, LASTDATA& out) {
    m.GetLastData(out);
    if (spoil) spoil(out);
  };
  const cv::Mat K = cameraOf(640, 480).GetCameraParameter().cameraMatrix;
  const cv::Mat dist = cv::Mat::zeros(5, 1, CV_32F);
  auto intrinsics = [&](const cv::Mat& k, const cv::Mat& d, cv::Size size) {
    // Captured by value: the copied Mat headers keep the matrices alive after the call that made
    // this function has returned.
    return [=](LASTDATA& out) { out.camParam.SetCameraParameter(ArIntrinsics(k, d, size)); };
  };
  struct Case {
    const char* name;
    std::function<void(LASTDATA&)> spoil;
  } cases[] = {
      {"16-bit grey", [](LASTDATA& out) { out.grayFrame.convertTo(out.grayFrame, CV_16U); }},
      {"three-channel grey", [](LASTDATA& out) { cv::cvtColor(out.grayFrame, out.grayFrame, cv::COLOR_GRAY2BGR); }},
      {"no grey", [](LASTDATA& out) { out.grayFrame = cv::Mat(); }},
      {"no distortion", intrinsics(K, cv::Mat(), {640, 480})},
      {"no camera matrix", intrinsics(cv::Mat(), dist, {640, 480})},
      {"width -1", intrinsics(K, dist, {-1, 480})},
      {"height -1", intrinsics(K, dist, {640, -1})},
      {"width 0", intrinsics(K, dist, {0, 480})},
      {"height 0", intrinsics(K, dist, {640, 0})},
  };
  ArCameraParam cam = cameraOf(640, 480);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spoil = c.spoil;
    // A skipped frame still has to count as a finished pass, or feed would run into its deadline.
    // The same worker goes through all the cases, so the count of 0 builds covers the earlier
    // cases too.
    feed(3, cam);
    EXPECT_EQ(slam().Builds(), 0u);
    EXPECT_TRUE(script.builds().empty());
  }
  // The worker goes on: the first usable frame builds.
  spoil = nullptr;
  feed(1, cam);
  EXPECT_EQ(slam().Builds(), 1u);
  // The frame that causes the build is also the first one fed to the new tracker; it is not used
  // up by building.
  EXPECT_EQ(script.fed(), fedRuns({1}));
}

TEST_F(SlamWorkerTest, IntrinsicsOfAnotherSizeRebuildAtEveryFrame) {
  // Made directly: the manager itself refuses a frame of another size.
  ARslamSeams().copy = [](ArManager& m, LASTDATA& out) {
    m.GetLastData(out);
    out.camParam = cameraOf(320, 240);
  };
  // The tracker reports itself initialised and returns poses, so neither a failed start nor the
  // frame limit of RebuildRules can account for the rebuilds; only the size is left.
  script.step = [](ScriptedTracker& t, int) {
    t.isInitialised = true;
    return std::optional<RigidPose>(RigidPose());
  };
  ArCameraParam cam = cameraOf(640, 480);
  feed(5, cam);
  EXPECT_EQ(script.fed(), fedRuns({1, 1, 1, 1, 1}));
  EXPECT_EQ(slam().Builds(), 5u);
  EXPECT_FALSE(manager().IsSlamFound());
}

TEST_F(SlamWorkerTest, RebuildRules) {
  struct Case {
    const char* name;
    std::function<void(ScriptedTracker&, int id)> act;
    int frames;
    std::vector<int> runs;  // frames fed to each build
  } cases[] = {
      {"tracking keeps its tracker", [](ScriptedTracker& t, int) { t.isInitialised = true; }, 53, {53}},
      {"a failed start rebuilds at the next frame",
       [](ScriptedTracker& t, int id) {
         // The flags are set during the fourth frame, which still belongs to the first build.
         // Frames 5 and 6 go to the second, where id 3 is not reached, hence {4, 2}.
         if (id == 3) t.isInitialised = t.hasFailed = true;
       },
       6, {4, 2}},
      // Fed 50 frames when lost: kept; 51: rebuilt.
      {"lost",
       [](ScriptedTracker& t, int id) {
         t.isInitialised = true;
         // Lost from the sixth frame on, yet kept until 51 are fed: the limit counts the frames of
         // the build, not those since the loss. The first case shows that a tracker in good order
         // passes 51 without a rebuild.
         if (id == 5) t.isLost = true;
       },
       53, {51, 2}},
      {"never initialised", [](ScriptedTracker&, int) {}, 53, {51, 2}},
  };
  ArCameraParam cam = cameraOf(640, 480);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // The action is copied into the step, so the step does not depend on the loop's array. No pose
    // is returned, which shows that a missing pose alone does not cause a rebuild.
    script.step = [act = c.act](ScriptedTracker& t, int id) {
      act(t, id);
      return std::optional<RigidPose>();
    };
    feed(c.frames, cam);
    EXPECT_EQ(script.fed(), fedRuns(c.runs));
    EXPECT_EQ(slam().Builds(), c.runs.size());
  }
}

TEST_F(SlamWorkerTest, SetDirtyRebuildsAtTheNextFrame) {
  ArCameraParam cam = cameraOf(640, 480);
  feed(3, cam);
  // The three frames are finished by now, so the mark can only take effect on the fourth, which
  // opens the second build.
  slam().SetDirty();
  feed(2, cam);
  EXPECT_EQ(script.fed(), fedRuns({3, 2}));
}

TEST_F(SlamWorkerTest, ARebuildForgetsTheLandmarksAndThePlane) {
  // A window of 700 landmarks on one plane: over the density of 650.
  script.step = [](ScriptedTracker& t, int id) {
    t.isInitialised = true;
    // Only the first build publishes. Anything left in the list after the rebuild would therefore
    // be a leftover of the old tracker.
    if (t.build == 0 && id == 0) t.publish({flatKeyframe(RigidPose(), 700, 2)});
    return std::optional<RigidPose>(RigidPose());
  };
  ArCameraParam cam = cameraOf(640, 480);
  feed(2, cam);
  EXPECT_EQ(slam().Landmarks().size(), 700u);
  EXPECT_TRUE(slam().PlaneFound());
  EXPECT_TRUE(manager().IsSlamFound());
  slam().SetDirty();
  // The second tracker is initialised and returns a pose at once, but has no plane: a pose alone
  // must not count as found.
  feed(1, cam);
  EXPECT_EQ(slam().Builds(), 2u);
  EXPECT_TRUE(slam().Landmarks().empty());
  EXPECT_FALSE(slam().PlaneFound());
  EXPECT_FALSE(manager().IsSlamFound());
}

TEST_F(SlamWorkerTest, AThrowIsLoggedAndTheNextFrameRebuilds) {
  const cv::Exception thrown(cv::Error::StsBadArg, "scripted failure", "addFrame", "scripted_tracker.h", 1);
  script.step = [&](ScriptedTracker& t, int id) -> std::optional<RigidPose> {
    // The throwing frame is recorded as fed, so build 0 has ids 0, 1 and 2 and the remaining two
    // frames go to build 1.
    if (t.build == 0 && id == 2) throw thrown;
    return std::nullopt;
  };
  ArCameraParam cam = cameraOf(640, 480);
  // The pass that throws must be counted as finished as well, otherwise the third feed would wait
  // until its deadline.
  feed(5, cam);
  EXPECT_EQ(script.fed(), fedRuns({3, 2}));
  // The whole log is compared: one line for the throw, and nothing for the rebuild after it. The
  // text comes from the exception itself because OpenCV formats what() from its arguments.
  EXPECT_EQ(lines, (std::vector<ArLine>{{16, "Sslam error " + std::string(thrown.what()) + "\n"}}));
}

namespace {

// Holds the scripted tracker inside one frame until the test lets it go.
struct Gate {
  // Guards both flags. They are set under the lock and never cleared, so neither side misses the
  // other, whichever comes first, and a gate once opened holds nobody again.
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, open = false;

  // On the worker's thread; bounded, so that a failing test still ends.
  void pass() {
    std::unique_lock<std::mutex> hold(lock);
    entered = true;
    changed.notify_all();
    // The wait gives up the lock, so waitEntered and release can take it while the worker is held
    // here.
    changed.wait_for(hold, 20s, [this] { return open; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> hold(lock);
    // False when the worker has not arrived within the time; the caller has to check it before
    // relying on the tracker being held.
    return changed.wait_for(hold, 20s, [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    open = true;
    changed.notify_all();
  }
};

// The angle is in radians.
RigidPose turnedAbout(const cv::Vec3d& axis, double angle, const cv::Vec3d& at) {
  return RigidPose(cv::Quatd::createFromAngleAxis(angle, axis), at);
}

}  // namespace

TEST_F(SlamWorkerTest, ThePoseGlidesOverOneUpdateInterval) {
  script.step = [](ScriptedTracker& t, int id) {
    t.isInitialised = true;
    // One publication gives the plane that a found pose needs. The second frame only moves the
    // camera, by 0.2 radians about y and to (0.1, 0.02, 0).
    if (id == 0) t.publish({flatKeyframe(RigidPose(), 700, 2)});
    return std::optional<RigidPose>(turnedAbout({0, 1, 0}, 0.2 * id, {0.1 * id, 0.02 * id, 0}));
  };
  Sslam& s = slam();
  ArCameraParam cam = cameraOf(640, 480);
  feed(1, cam);
  ASSERT_TRUE(s.IsFound());
  // The first update: no interval yet, the latest pose.
  const Vector3 first = s.GetCameraPosition();
  const BtQuaternion firstTurn = s.GetCameraOrientation();
  // Moved before the frame is fed, so that the two updates lie 100 ms apart on the worker's clock.
  // The later readings are then at 0, 50 and 100 ms of that interval, fractions 0, 0.5 and 1.
  advanceClock(100ms);
  feed(1, cam);
  // At the update the previous pose, half an interval on the midpoint,
  // from one interval on the latest.
  expectNear(s.GetCameraPosition(), first, 1e-6f);
  expectNear(s.GetCameraOrientation(), firstTurn, 1e-6f);
  advanceClock(50ms);
  const Vector3 half = s.GetCameraPosition();
  const BtQuaternion halfTurn = s.GetCameraOrientation();
  advanceClock(50ms);
  const Vector3 latest = s.GetCameraPosition();
  const BtQuaternion latestTurn = s.GetCameraOrientation();
  const Vector3 moved = latest - first;
  // Without a real movement the midpoint checks below would hold for any interpolation.
  EXPECT_GT(std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z), 0.05f);
  expectNear(half, (first + latest) * 0.5f, 1e-5f);
  expectNear(halfTurn, BtQuaternion::Slerp(0.5f, firstTurn, latestTurn, true), 1e-5f);
  // A whole second beyond the interval the pose must stay at the latest one and not be
  // extrapolated, hence the tolerance of 0.
  advanceClock(1s);
  expectNear(s.GetCameraPosition(), latest, 0);
  expectNear(s.GetCameraOrientation(), latestTurn, 0);
}

TEST_F(SlamWorkerTest, ACameraOrientationIsThePriorOfTheWholeRun) {
  // The squares of the four components below sum to 0.04 + 0.09 + 0.01 + 0.81 = 0.95, so dividing
  // by n makes a unit quaternion.
  const float n = std::sqrt(0.95f);
  const BtQuaternion q(0.2f / n, -0.3f / n, 0.1f / n, 0.9f / n);
  // The oracle: cv::Quatd's product is Hamilton's, (w, x, y, z).
  const cv::Quatd want =
      (cv::Quatd(0.70710677, 0, 0.70710677, 0) * cv::Quatd(q.w, q.x, q.y, q.z) * cv::Quatd(0, 1, 0, 0)).normalize();
  // A tracker that turns its world by the first prior, as the real one
  // does, on a run that only moves.
  std::optional<cv::Quatd> firstPrior;
  script.step = [&](ScriptedTracker& t, int id) {
    t.isInitialised = true;
    const std::vector<FedFrame> fed = script.fed();
    // The frame is already in the record when the step runs, so the last entry is the current one.
    // Only the first prior turns the world; the rotation then stays constant and the same
    // orientation is expected at every frame.
    if (id == 0) firstPrior = fed.back().prior;
    const RigidPose at(firstPrior.value_or(cv::Quatd(1, 0, 0, 0)), cv::Vec3d(0.05 * id, 0, 0.01 * id));
    if (id == 0) t.publish({flatKeyframe(at, 700, 2)});
    return std::optional<RigidPose>(at);
  };
  cv::Mat turned(4, 4, CV_32F);
  // The expected rotation is brought to the manager's convention by way of a matrix. Only the
  // rotation is compared, so the position is zero and its result is ignored.
  Sophus2Cv(RigidPose(want, cv::Vec3d(0, 0, 0)), turned);
  BtQuaternion expected;
  Vector3 ignored;
  cvMatToQuatAndPos(turned, expected, ignored, true, false);

  ArCameraParam cam = cameraOf(640, 480);
  cam.SetCameraQuat(q);
  const cv::Mat frame = greyFrame();
  for (int i = 0; i < 6; i++) {
    feed(frame, cam);
    ASSERT_TRUE(manager().IsSlamFound()) << "frame " << i;
    expectNear(manager().GetSlamCameraOrientation(), expected, 1e-5f);
  }
  EXPECT_TRUE(slam().PriorInUse());
  // Every frame must carry the prior, not only the one that started the tracker.
  for (const FedFrame& f : script.fed()) {
    ASSERT_TRUE(f.prior.has_value());
    EXPECT_LT(cv::norm(cv::Vec4d(f.prior->w, f.prior->x, f.prior->y, f.prior->z) -
                       cv::Vec4d(want.w, want.x, want.y, want.z)),
              1e-6);
  }

  // The identity: no prior, the flag clear.
  restart();
  firstPrior.reset();
  // An identity orientation is treated as none given, so the tracker must see an empty prior and
  // not an identity one.
  cam.SetCameraQuat(BtQuaternion::IDENTITY);
  feed(3, cam);
  EXPECT_FALSE(slam().PriorInUse());
  for (const FedFrame& f : script.fed()) EXPECT_FALSE(f.prior.has_value());
}

TEST_F(SlamWorkerTest, TheLandmarkListKeepsTheNewest) {
  std::vector<const SlamLandmark*> published;
  std::vector<std::shared_ptr<SlamLandmark>> kept;
  script.step = [&](ScriptedTracker& t, int id) {
    // The depth is 1, 2, 3 and 4 for the four frames, so landmarks of different windows can be
    // told apart by their inverse depth.
    SlamKeyframe k = flatKeyframe(RigidPose(), 700, 1.0f + id);
    if (id == 0) {
      // Truncated toward zero; none at or beyond infinity.
      k.landmarks[0]->u = -0.7f;
      k.landmarks[0]->v = 20.9f;
      // An inverse depth of 0 lies at infinity and a negative one beyond it. The first window thus
      // holds 702 landmarks, of which 700 may be listed.
      for (float inverse : {0.f, -0.5f}) {
        auto l = std::make_shared<SlamLandmark>();
        l->u = l->v = 10;
        l->inverseDepth = inverse;
        k.landmarks.push_back(l);
      }
    }
    for (const auto& l : k.landmarks)
      if (l->inverseDepth > 0) published.push_back(l.get());
    // Keeps every landmark alive for the whole test. The entries are matched by address, and the
    // address of a freed landmark could be reused by a later one.
    kept.insert(kept.end(), k.landmarks.begin(), k.landmarks.end());
    t.publish({k});
    return std::optional<RigidPose>();
  };
  ArCameraParam cam = cameraOf(640, 480);
  feed(1, cam);
  EXPECT_EQ(slam().Landmarks().size(), 700u);
  feed(3, cam);
  const std::vector<slamPoint> list = slam().Landmarks();
  // Four windows of 700 make 2800. The oldest 849 are gone: the whole first window and 149 of the
  // second.
  ASSERT_EQ(list.size(), 1951u);
  ASSERT_EQ(published.size(), 2800u);
  const TrackerBuild build = script.builds().at(0);
  const double fx = build.K(0, 0), fy = build.K(1, 1), cx = build.K(0, 2), cy = build.K(1, 2);
  for (size_t i = 0; i < list.size(); i++) {
    const slamPoint& p = list[i];
    // Both lists are aligned at their newest end, so entry 0 is published[849].
    const SlamLandmark* l = published[published.size() - list.size() + i];
    ASSERT_EQ(p.source, l) << "entry " << i;
    EXPECT_EQ(p.colour, cv::Scalar(0, 0, 255, 0));
    EXPECT_EQ(p.u, float(int(l->u)));
    EXPECT_EQ(p.v, float(int(l->v)));
    EXPECT_GT(p.inverseDepth, 0);
    EXPECT_EQ(p.inverseDepth, l->inverseDepth);
    const double d = 1 / l->inverseDepth;
    // The position comes from the fractional u and v, although the listed u and v are truncated.
    // The keyframes sit at the identity, so camera and world coordinates agree.
    const cv::Vec3d want((l->u - cx) / fx * d, (l->v - cy) / fy * d, d);
    ASSERT_EQ(p.position.type(), CV_32F);
    EXPECT_LT(cv::norm(cv::Vec3d(p.position.at<float>(0), p.position.at<float>(1), p.position.at<float>(2)) - want),
              1e-4 * d);
  }
  // The first window's odd one, before it left.
  restart();
  // Emptied along with the script's record, since the step appends to it again. The restart is
  // needed because the odd landmark was among the 849 dropped.
  published.clear();
  feed(1, cam);
  const std::vector<slamPoint> first = slam().Landmarks();
  ASSERT_EQ(first.size(), 700u);
  EXPECT_EQ(first[0].u, 0);
  EXPECT_EQ(first[0].v, 20);
}

TEST_F(SlamWorkerTest, ResetDropsFoundAtOnceAndTheFrameUnderWayPublishesNothing) {
  Gate gate;
  script.step = [&](ScriptedTracker& t, int id) {
    t.isInitialised = true;
    if (t.build == 0 && id == 0) t.publish({flatKeyframe(RigidPose(), 700, 2)});
    if (t.build == 0 && id == 3) {
      gate.pass();
      // Published after the reset, from the tracker of before it: a complete plane that the worker
      // must now discard.
      t.publish({flatKeyframe(RigidPose(), 700, 3)});
    }
    return std::optional<RigidPose>(RigidPose(cv::Quatd(1, 0, 0, 0), cv::Vec3d(0.01 * id, 0, 0)));
  };
  ArCameraParam cam = cameraOf(640, 480);
  feed(3, cam);
  ASSERT_TRUE(manager().IsSlamFound());
  const uint64_t before = slam().Passes();
  // Handed over directly, since feed would wait for a pass that cannot end before the gate opens.
  manager().UpdateMarkers(greyFrame(), &cam, false, false);
  ASSERT_TRUE(gate.waitEntered());
  // Called while the worker is held inside the tracker, so the three checks below see the effect
  // of the reset alone, not of a finished pass.
  manager().ResetSlamDetector();
  EXPECT_FALSE(manager().IsSlamFound());
  EXPECT_FALSE(slam().PlaneFound());
  EXPECT_TRUE(slam().Landmarks().empty());
  gate.release();
  waitPasses(before + 1);
  EXPECT_FALSE(manager().IsSlamFound());
  EXPECT_FALSE(slam().PlaneFound());
  EXPECT_TRUE(slam().Landmarks().empty());
  feed(1, cam);
  // The held frame still counts for the first tracker, its fourth; the next one goes to a new
  // tracker.
  EXPECT_EQ(script.fed(), fedRuns({4, 1}));
}

TEST_F(SlamWorkerTest, PauseDropsThePendingFrameAndResumeWaitsForTheNext) {
  HeldCopies copies;
  copies.install(ARslamSeams().copy);
  ArCameraParam cam = cameraOf(640, 480);
  const cv::Mat frame = greyFrame();
  PauseSteps steps;
  // Does not wait for a pass as feed does, so a frame can still be pending when the manager is
  // paused.
  steps.hand = [&](int) { manager().UpdateMarkers(frame, &cam, false, false); };
  steps.passes = [&] { return slam().Passes(); };
  steps.waitPasses = [&](uint64_t n) { waitPasses(n); };
  // The tracker is fed the frames taken, and only those.
  steps.check = [&](uint64_t n) { EXPECT_EQ(script.fed().size(), n); };
  // Starts the worker only now, with the copy seam already in place.
  slam();
  runPauseSteps(manager(), copies, steps);
}

TEST_F(SlamWorkerTest, DeletingAPausedOrIdleWorkerJoinsIt) {
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused);
    manager().EnableSlamDetector(true);
    if (paused) manager().Pause();
    // Deleted from another thread, so that a join that hangs shows up as a failed wait after 20 s.
    std::future<void> gone = std::async(std::launch::async, [&] { manager().EnableSlamDetector(false); });
    EXPECT_EQ(gone.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(manager().Slam(), nullptr);
  }
}

TEST_F(SlamWorkerTest, SettingsReachTheTrackerAndResetARunningWorker) {
  // Given before SLAM runs, and kept when it stops and starts again.
  manager().SetSlamDetectorParams(300, 120, 1, 5);
  script.step = [](ScriptedTracker& t, int id) {
    t.isInitialised = true;
    // Each new tracker publishes 400 landmarks with its first frame, so one frame after a change
    // tells which density is in force.
    if (id == 0) t.publish({flatKeyframe(RigidPose(), 400, 2)});
    return std::optional<RigidPose>(RigidPose());
  };
  ArCameraParam cam = cameraOf(640, 480);
  feed(1, cam);
  // 400 landmarks are over a density of 300: the plane is fitted.
  EXPECT_TRUE(manager().IsSlamFound());
  manager().SetSlamDetectorParams(650, 500, 2, 4);
  EXPECT_FALSE(manager().IsSlamFound());
  feed(1, cam);
  // 400 are not over 650.
  EXPECT_FALSE(manager().IsSlamFound());
  // Given to a running worker that is then stopped without seeing another frame: the third build
  // has to get them from what outlives the worker.
  manager().SetSlamDetectorParams(200, 100, 3, 6);
  manager().EnableSlamDetector(false);
  manager().EnableSlamDetector(true);
  feed(1, cam);
  const std::vector<TrackerBuild> builds = script.builds();
  // One build for each set of parameters. The script is not cleared in between, so its record
  // spans both workers.
  ASSERT_EQ(builds.size(), 3u);
  struct Want {
    int point, immature, least, most;
  } wants[] = {{300, 120, 1, 5}, {650, 500, 2, 4}, {200, 100, 3, 6}};
  for (size_t i = 0; i < builds.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(builds[i].settings.pointDensity, wants[i].point);
    EXPECT_EQ(builds[i].settings.immatureDensity, wants[i].immature);
    EXPECT_EQ(builds[i].settings.minFrames, wants[i].least);
    EXPECT_EQ(builds[i].settings.maxFrames, wants[i].most);
  }
}

namespace {

// Where projectPoints puts the camera-space points in a full-size image,
// those in front of the camera only.
std::vector<cv::Point> projected(const std::vector<cv::Point3f>& points, const cv::Mat& pose, const cv::Matx33d& K) {
  cv::Mat pose64;
  // Converted to double because the matrix product below needs operands of one type.
  pose.convertTo(pose64, CV_64F);
  cv::Mat R = pose64(cv::Rect(0, 0, 3, 3)).clone(), t = pose64(cv::Rect(3, 0, 1, 3)).clone(), r;
  cv::Rodrigues(R, r);
  std::vector<cv::Point> out;
  for (const cv::Point3f& p : points) {
    const cv::Mat world = (cv::Mat_<double>(3, 1) << p.x, p.y, p.z);
    const cv::Mat c = R * world + t;
    // projectPoints does not reject points behind the camera: dividing by a negative depth would
    // give them a mirrored pixel.
    if (c.at<double>(2) <= 0) continue;
    std::vector<cv::Point2d> pixel;
    cv::projectPoints(std::vector<cv::Point3d>{cv::Point3d(p)}, r, t, cv::Mat(K), cv::noArray(), pixel);
    out.push_back(cv::Point(cvRound(pixel[0].x), cvRound(pixel[0].y)));
  }
  return out;
}

// Every drawn pixel lies within a pixel of a wanted one of its channel,
// and the other way round: a landmark off by its rounding passes, one
// drawn elsewhere (mirrored from behind the camera, say) does not.
void expectDrawnAsWanted(const cv::Mat& drawn, const cv::Mat& wanted) {
  std::vector<cv::Mat> a, b;
  cv::split(drawn, a);
  cv::split(wanted, b);
  // Dilating with a 3x3 kernel grows each pixel by one in every direction, diagonals included;
  // this is the tolerance.
  const cv::Mat kernel = cv::Mat::ones(3, 3, CV_8U);
  for (int c = 0; c < 3; c++) {
    SCOPED_TRACE("channel " + std::to_string(c));
    cv::Mat grownA, grownB, outside;
    cv::dilate(a[c], grownA, kernel);
    cv::dilate(b[c], grownB, kernel);
    // Works on values, not on masks: channels hold 0 or 250, and 250 & ~250 is 0, while 250 & ~0
    // stays 250 and is counted.
    outside = a[c] & ~grownB;
    EXPECT_EQ(cv::countNonZero(outside), 0) << "drawn where nothing was wanted";
    outside = b[c] & ~grownA;
    EXPECT_EQ(cv::countNonZero(outside), 0) << "wanted where nothing was drawn";
  }
}

}  // namespace

TEST_F(SlamWorkerTest, DrawingShowsTheLandmarksInFrontAndThenThePlaneAxes) {
  // In front: the left half of the view at depth 2. Behind: seen from a
  // keyframe turned to look back, on its right half, so that a point
  // projected through a negative depth would land on the right half.
  // Frames 1 and 3 pass while drawing and publish no landmark.
  const RigidPose back = turnedAbout({0, 1, 0}, CV_PI, {0, 0, 0});
  script.step = [&](ScriptedTracker& t, int id) {
    t.isInitialised = true;
    SlamKeyframe front = flatKeyframe(RigidPose(), id == 0 ? 200 : 700, 2, {128, 128});
    if (id == 0) {
      SlamKeyframe behind = flatKeyframe(back, 60, 1, {128, 128});
      // Moves the landmarks from the left 128 columns to the right half of the 256 wide SLAM
      // image.
      for (auto& l : behind.landmarks) l->u += 128;
      t.publish({front, behind});
    } else if (id == 2) {
      t.publish({front});
    }
    return std::optional<RigidPose>(RigidPose());
  };
  // The intrinsics of the full 640x480 camera, not those scaled for the SLAM image, because
  // drawing is done on the full-size canvas.
  const cv::Matx33d K(500, 0, 320, 0, 500, 240, 0, 0, 1);
  const cv::Mat view = cv::Mat::eye(4, 4, CV_32F);
  ArCameraParam cam = cameraOf(640, 480);
  auto landmarkPoints = [&] {
    std::vector<cv::Point3f> points;
    for (const slamPoint& l : slam().Landmarks())
      points.emplace_back(l.position.at<float>(0), l.position.at<float>(1), l.position.at<float>(2));
    return points;
  };
  // Cannot use feed, which never asks for drawing. The pass is awaited all the same, which keeps
  // the ids in step: 0 and 2 are fed, 1 and 3 are drawn.
  auto drawOnce = [&] {
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar::all(0));
    const uint64_t before = slam().Passes();
    manager().UpdateMarkers(canvas, &cam, false, true);
    waitPasses(before + 1);
    return canvas;
  };

  // 260 landmarks, under the density: no plane, the front ones drawn.
  feed(1, cam);
  ASSERT_FALSE(slam().PlaneFound());
  std::vector<cv::Point3f> points = landmarkPoints();
  ASSERT_EQ(points.size(), 260u);
  cv::Mat wanted(480, 640, CV_8UC3, cv::Scalar::all(0));
  const std::vector<cv::Point> circles = projected(points, view, K);
  // The 60 landmarks behind the camera are in the list but must leave no circle.
  EXPECT_EQ(circles.size(), 200u);
  for (const cv::Point& c : circles) cv::circle(wanted, c, 2, cv::Scalar(250, 0, 0), 1, cv::LINE_8);
  expectDrawnAsWanted(drawOnce(), wanted);

  // 700 more: the plane, and its axes over the landmarks.
  feed(1, cam);
  ASSERT_TRUE(slam().PlaneFound());
  const cv::Mat plane = slam().PlanePose();
  ASSERT_FALSE(plane.empty());
  // Read again: the list now holds 960 landmarks, the 260 of before and the new 700.
  points = landmarkPoints();
  wanted.setTo(cv::Scalar::all(0));
  for (const cv::Point& c : projected(points, view, K)) cv::circle(wanted, c, 2, cv::Scalar(250, 0, 0), 1, cv::LINE_8);
  const std::vector<cv::Point> axes = projected({{0, 0, 0}, {0.3f, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.3f}}, plane, K);
  // projected leaves out points behind the camera, which would shift the indices used below, so
  // all four must be there.
  ASSERT_EQ(axes.size(), 4u);
  // The order matters where the lines overlap: the axes overwrite the circles, and near the origin
  // the last line drawn wins.
  cv::line(wanted, axes[0], axes[1], cv::Scalar(250, 0, 0), 5, cv::LINE_8);
  cv::line(wanted, axes[0], axes[2], cv::Scalar(0, 250, 0), 5, cv::LINE_8);
  cv::line(wanted, axes[0], axes[3], cv::Scalar(0, 0, 250), 5, cv::LINE_8);
  expectDrawnAsWanted(drawOnce(), wanted);
}
