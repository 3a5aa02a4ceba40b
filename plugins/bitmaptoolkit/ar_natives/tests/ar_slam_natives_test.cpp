// The SLAM natives of "Ar_toolkit.pkg" over the AR manager's worker with a
// scripted tracker (the real one is in the SLAM natives' own binary):
// the getters without SLAM, switching it, its settings, and the pose the
// getters read through the worker's clock.
#include <gtest/gtest.h>

#include "plugins/bitmaptoolkit/ar/tests/scripted_tracker.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/ar_natives_fixture.h"

namespace {

class ArSlam : public ArSlamNativesTest {
 protected:
  void SetUp() override
  {
    ArSlamNativesTest::SetUp();
    ARslamSeams().tracker = script.factory();
  }

  int32_t noiseFrame()
  {
    cv::Mat frame(480, 640, CV_8UC3);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    return keepFrame(frame);
  }
  std::vector<float> pose(const char* getter) { return floatsOf(call(getter, {})); }
  // The words a float tuple of these values holds.
  static std::vector<int32_t> words(const std::vector<float>& values)
  {
    std::vector<int32_t> out;
    for (float v : values) out.push_back(FTOO(v));
    return out;
  }

  TrackerScript script;
};

}  // namespace

TEST_F(ArSlam, WithoutSlamTheGettersAreNeutral)
{
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "never started" : "stopped");
    EXPECT_EQ(pose("_GetSlamCameraPosition"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(pose("_GetSlamCameraOrientation"), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(call("_IsSlamFound", {}), ITOO(0));
    EXPECT_EQ(call("_ResetSlamDetector", {}), ITOO(1));
    EXPECT_EQ(call("_SetSlamDetectorState", {ITOO(1)}), ITOO(0));
    EXPECT_EQ(call("_SetSlamDetectorState", {ITOO(0)}), ITOO(0));
  }
  // Through scripts, whose type checker takes the rows' signatures.
  EXPECT_EQ(run("fun main() = [_IsSlamFound _ResetSlamDetector];;"), "[0 1]");
  EXPECT_EQ(run("fun main() = let _GetSlamCameraOrientation -> [x y z w] in\n"
                "  [(x =. 0.0) (y =. 0.0) (z =. 0.0) (w =. 1.0)];;"),
            "[1 1 1 1]");
  EXPECT_EQ(run("fun main() = let _GetSlamCameraPosition -> [x y z] in [(x =. 0.0) (y =. 0.0) (z =. 0.0)];;"),
            "[1 1 1]");
  EXPECT_TRUE(lines().empty());
}

TEST_F(ArSlam, TheStateStartsTheOneWorkerAndZeroStopsIt)
{
  struct Case {
    int32_t on;
    bool runs;
  } cases[] = {{NIL, true}, {ITOO(1), true}, {ITOO(0), false}, {ITOO(2), true}, {ITOO(-1), true}, {ITOO(0), false}};
  Sslam* previous = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on == NIL ? std::string("nil") : std::to_string(OTOI(c.on)));
    EXPECT_EQ(call("_SetSlamDetectorState", {c.on}), ITOO(0));
    EXPECT_EQ(slam() != nullptr, c.runs);
    // A running worker is kept.
    if (previous && c.runs) {
      EXPECT_EQ(slam(), previous);
    }
    previous = slam();
  }
  EXPECT_EQ(run("fun main() = _SetSlamDetectorState nil;;"), "0");
  EXPECT_NE(slam(), nullptr);
  EXPECT_EQ(run("fun main() = _SetSlamDetectorState 0;;"), "0");
  EXPECT_EQ(slam(), nullptr);
}

TEST_F(ArSlam, SettingsTakeTheirDefaultsAndStayUsable)
{
  struct Case {
    int32_t a, b, c, d;
    int point, immature, least, most;
  } cases[] = {
      {NIL, ITOO(-1), ITOO(3), NIL, 650, 500, 3, 4},
      {ITOO(700), ITOO(400), ITOO(2), ITOO(5), 700, 400, 2, 5},
      {ITOO(-1), ITOO(-1), ITOO(-1), ITOO(-1), 650, 500, 2, 4},
      // Below 1 is 1, a maximum below the minimum the minimum.
      {ITOO(0), ITOO(-5), ITOO(0), ITOO(0), 1, 1, 1, 1},
      {ITOO(10), ITOO(10), ITOO(3), ITOO(1), 10, 10, 3, 3},
      {NIL, NIL, ITOO(5), NIL, 650, 500, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.point) + " " + std::to_string(c.immature) + " " + std::to_string(c.least) + " " +
                 std::to_string(c.most));
    EXPECT_EQ(call("_SetSlamDetectorParams", {c.a, c.b, c.c, c.d}), ITOO(0));
    const SlamSettings s = ARslamSettings().Get();
    EXPECT_EQ(s.pointDensity, c.point);
    EXPECT_EQ(s.immatureDensity, c.immature);
    EXPECT_EQ(s.minFrames, c.least);
    EXPECT_EQ(s.maxFrames, c.most);
  }

  // Given before SLAM starts, they reach its first tracker; given while it
  // runs, its next one.
  const int32_t camera = keepCamera();
  const int32_t frame = noiseFrame();
  call("_SetSlamDetectorParams", {ITOO(700), ITOO(400), ITOO(2), ITOO(5)});
  call("_SetSlamDetectorState", {ITOO(1)});
  feedSlam(frame, camera);
  call("_SetSlamDetectorParams", {ITOO(300), ITOO(0), ITOO(3), ITOO(2)});
  feedSlam(frame, camera);
  const std::vector<TrackerBuild> builds = script.builds();
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[0].settings.pointDensity, 700);
  EXPECT_EQ(builds[0].settings.immatureDensity, 400);
  EXPECT_EQ(builds[0].settings.minFrames, 2);
  EXPECT_EQ(builds[0].settings.maxFrames, 5);
  EXPECT_EQ(builds[1].settings.pointDensity, 300);
  EXPECT_EQ(builds[1].settings.immatureDensity, 1);
  EXPECT_EQ(builds[1].settings.minFrames, 3);
  EXPECT_EQ(builds[1].settings.maxFrames, 3);
}

// A tracker that finds a plane of 700 landmarks at once and then moves the
// camera along x: the getters give the worker's pose of the moment, half
// way between the last two updates half an interval after the last.
TEST_F(ArSlam, FoundAndThePoseAreTheWorkersAtTheCall)
{
  script.step = [](ScriptedTracker& t, int id) {
    t.isInitialised = true;
    if (id == 0) t.publish({flatKeyframe(RigidPose(), 700, 2)});
    return std::optional<RigidPose>(RigidPose(cv::Quatd(1, 0, 0, 0), cv::Vec3d(0.1 * id, 0, 0)));
  };
  const int32_t camera = keepCamera();
  const int32_t frame = noiseFrame();
  call("_SetSlamDetectorState", {NIL});
  EXPECT_EQ(call("_IsSlamFound", {}), ITOO(0));
  for (int i = 0; i < 3; i++) {
    feedSlam(frame, camera);
    clockNs += int64_t(100e6);
  }
  EXPECT_EQ(call("_IsSlamFound", {}), ITOO(1));
  // 100 ms after the last of updates 100 ms apart: the latest pose.
  const Vector3 latest = slam()->GetCameraPosition();
  EXPECT_EQ(wordsOf(call("_GetSlamCameraPosition", {})), words({latest.x, latest.y, latest.z}));
  feedSlam(frame, camera);
  clockNs += int64_t(50e6);
  const Vector3 p = slam()->GetCameraPosition();
  const BtQuaternion q = slam()->GetCameraOrientation();
  EXPECT_EQ(wordsOf(call("_GetSlamCameraPosition", {})), words({p.x, p.y, p.z}));
  EXPECT_EQ(wordsOf(call("_GetSlamCameraOrientation", {})), words({q.x, q.y, q.z, q.w}));
  EXPECT_NE(wordsOf(call("_GetSlamCameraPosition", {})), words({latest.x, latest.y, latest.z}));
  EXPECT_EQ(call("_ResetSlamDetector", {}), ITOO(1));
  EXPECT_EQ(call("_IsSlamFound", {}), ITOO(0));
}
