// The SLAM worker with the real tracker on rendered camera sequences,
// the frames handed over through the AR manager one at a time: when the
// floor is found, and how closely the published pose follows the camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <opencv2/calib3d.hpp>

#include "plugins/bitmaptoolkit/ar/slam_worker.h"
#include "plugins/bitmaptoolkit/ar/tests/slam_scenes.h"
#include "plugins/bitmaptoolkit/ar/tests/slam_worker_fixture.h"

using namespace slamscene;

namespace {

struct Published {
  bool found = false, planeFound = false;
  size_t landmarks = 0;
  Vector3 position;
  BtQuaternion orientation;
};

// The rotation angle between two unit quaternions, well conditioned.
double degreesBetween(const BtQuaternion& a, const BtQuaternion& b) {
  const BtQuaternion d = BtQuaternion(-a.x, -a.y, -a.z, a.w) * b;
  return 2 * std::atan2(std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z), std::fabs(d.w)) * 180 /
         CV_PI;
}

double degreesBetween(const cv::Quatd& a, const cv::Quatd& b) {
  cv::Vec3d r;
  cv::Rodrigues(cv::Mat(a.toRotMat3x3().t() * b.toRotMat3x3()), r);
  return cv::norm(r) * 180 / CV_PI;
}

class SlamWorkerTracking : public SlamWorkerFixture {
 protected:
  // One run of a fresh worker; the pose read after each frame is the
  // latest, the clock moving a whole second between update and reading.
  std::vector<Published> run(const Scene& scene, const std::vector<RigidPose>& truth, bool mirror) {
    manager().EnableSlamDetector(false);
    // The plane fit draws from rand(): the same draws for every run.
    std::srand(1);
    ArCameraParam camera(kCamera.width, kCamera.height, 0.1f, 100, Vector2(500, 500), Vector2(320, 240));
    std::vector<Published> out;
    for (size_t i = 0; i < truth.size(); i++) {
      SCOPED_TRACE("frame " + std::to_string(i));
      feed(scene.renderCamera(truth[i]), camera, mirror);
      advanceClock(std::chrono::seconds(1));
      Published p;
      p.found = manager().IsSlamFound();
      p.planeFound = slam().PlaneFound();
      p.landmarks = slam().Landmarks().size();
      p.position = manager().GetSlamCameraPostition();
      p.orientation = manager().GetSlamCameraOrientation();
      out.push_back(p);
    }
    return out;
  }
};

}  // namespace

// Of the path. The ARM builds' optical flow rounds otherwise and their
// floor sweep takes another course, found at frame 40 rather than 54: its
// centres drift to 1.78 % of the path on AArch64 and 2.02 % on 32-bit ARM
// (0.90 % here).
#if defined(__arm__)
constexpr double kCentreBound = 0.025;
#else
constexpr double kCentreBound = 0.02;
#endif

struct Sequence {
  const char* name;
  bool wall;
  Path path;
};

class SlamWorkerSequences : public SlamWorkerTracking, public ::testing::WithParamInterface<Sequence> {};

// The published y is the camera's distance to the fitted plane. On the
// room the wall behind the floor holds about as many landmarks, as tightly,
// as the floor: the fit's draws make either one the plane, and y is then
// the distance to the one taken.
TEST_P(SlamWorkerSequences, FindsThePlaneAndFollowsTheCamera) {
  const Sequence& sequence = GetParam();
  const std::vector<RigidPose> truth = trajectory(sequence.path);
  const Scene scene(sequence.wall);
  const std::vector<Published> seen = run(scene, truth, false);

  int first = -1;
  for (int i = 0; i < kFrames; i++)
    if (seen[i].found) {
      first = i;
      break;
    }
  ASSERT_GE(first, 0) << "never found";
  // Found once the landmarks are over the density and the plane is
  // fitted, and from then on.
  EXPECT_GT(seen[first].landmarks, 650u);
  EXPECT_TRUE(seen[first].planeFound);
  for (int i = 0; i < first; i++) EXPECT_FALSE(seen[i].planeFound) << "frame " << i;
  for (int i = first; i < kFrames; i++) {
    ASSERT_TRUE(seen[i].found) << "lost at frame " << i;
    EXPECT_GT(seen[i].position.y, 0) << "frame " << i;
  }
  // The first update glides from the pose before it, (0, 0, 0) and no
  // turn: the published poses are those from the next one on.
  const int from = first + 1;
  ASSERT_LT(from + 10, kFrames) << "found too late";
  std::vector<cv::Point3d> estimated, actual;
  double path = 0;
  for (int i = from; i < kFrames; i++) {
    estimated.emplace_back(seen[i].position.x, seen[i].position.y, seen[i].position.z);
    actual.emplace_back(truth[i].translation);
    if (i > from) path += cv::norm(truth[i].translation - truth[i - 1].translation);
  }
  const CentreFit fit = fitCentres(estimated, actual);
  ASSERT_GT(fit.scale, 0);
  const double worst = fit.worst;
  // The floor is z = 0, the wall y = 0.8.
  double worstFloor = 0, worstWall = 0, worstTurn = 0;
  for (size_t i = 0; i < estimated.size(); i++) {
    const double height = estimated[i].y * fit.scale, wallDistance = 0.8 - actual[i].y;
    worstFloor = std::max(worstFloor, std::fabs(height - actual[i].z) / actual[i].z);
    worstWall = std::max(worstWall, std::fabs(height - wallDistance) / wallDistance);
    const int f = from + int(i);
    const double want = degreesBetween(truth[from].rotation, truth[f].rotation);
    worstTurn = std::max(worstTurn, std::fabs(degreesBetween(seen[from].orientation, seen[f].orientation) - want));
  }
  EXPECT_LT(worst / path, kCentreBound) << "worst centre error " << worst << " over a path of " << path;
  const bool onWall = sequence.wall && worstWall < worstFloor;
  const double worstHeight = onWall ? worstWall : worstFloor;
  EXPECT_LT(worstHeight, 0.07) << "the floor's " << worstFloor << ", the wall's " << worstWall;
  EXPECT_LT(worstTurn, 3.0);
  std::printf("[ %s ] found at frame %d of %d, the plane the %s, centres within %.2f%% of the path, heights within "
              "%.1f%%, angles within %.2f degrees\n",
              sequence.name, first, kFrames, onWall ? "wall" : "floor", 100 * worst / path, 100 * worstHeight,
              worstTurn);
}

INSTANTIATE_TEST_SUITE_P(Rendered, SlamWorkerSequences,
                         ::testing::Values(Sequence{"floor sweep", false, Path::Sweep},
                                           Sequence{"room orbit", true, Path::Orbit}),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           return std::string(info.param.wall ? "Room" : "Floor") +
                                  (info.param.path == Path::Sweep ? "Sweep" : "Orbit");
                         });

TEST_F(SlamWorkerTracking, AMirroredRunNegatesX) {
  const std::vector<RigidPose> truth = trajectory(Path::Sweep);
  const Scene scene(false);
  const std::vector<Published> plain = run(scene, truth, false);
  const std::vector<Published> mirrored = run(scene, truth, true);
  int found = 0;
  for (int i = 0; i < kFrames; i++) {
    ASSERT_EQ(plain[i].found, mirrored[i].found) << "frame " << i;
    if (!plain[i].found) continue;
    found++;
    EXPECT_EQ(mirrored[i].position.x, -plain[i].position.x) << "frame " << i;
    EXPECT_EQ(mirrored[i].position.y, plain[i].position.y) << "frame " << i;
    EXPECT_EQ(mirrored[i].position.z, plain[i].position.z) << "frame " << i;
  }
  EXPECT_GT(found, 0);
}
