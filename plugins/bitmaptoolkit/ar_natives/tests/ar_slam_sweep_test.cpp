// The SLAM natives over the real tracker: the floor sweep's frames handed
// over with _UPDATEarMarkers one at a time; once SLAM finds the floor the
// getters give the worker's pose at the moment of the call.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>

#include "plugins/bitmaptoolkit/ar/tests/slam_scenes.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/ar_natives_fixture.h"

using namespace slamscene;

using ArSlamSweep = ArSlamNativesTest;

TEST_F(ArSlamSweep, TheGettersFollowTheWorkerOnceTheFloorIsFound)
{
  const std::vector<RigidPose> truth = trajectory(Path::Sweep);
  const Scene scene(false);
  const int32_t camera = keepCamera();
  const int32_t frame = keepFrame(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)));
  // The plane fit draws from rand(): the same draws for every run.
  std::srand(1);
  EXPECT_EQ(call("_SetSlamDetectorState", {ITOO(1)}), ITOO(0));
  Sslam* slam = this->slam();
  ASSERT_NE(slam, nullptr);
  int found = -1;
  for (int i = 0; i < kFrames && (found < 0 || i < found + 3); i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    cv::Mat colour;
    cv::cvtColor(scene.renderCamera(truth[i]), colour, cv::COLOR_GRAY2BGR);
    const ObjBitmapRecord r = recordAt(frame);
    ConversionTools::MatToKivoBitmapRGB(colour, &r);
    feedSlam(frame, camera);
    if (HasFatalFailure()) return;
    // Half an update interval on: a pose between the last two.
    clockNs += int64_t(50e6);
    const int32_t isFound = call("_IsSlamFound", {});
    EXPECT_EQ(isFound, ITOO(slam->IsFound() ? 1 : 0));
    if (isFound == ITOO(1) && found < 0) found = i;
    const Vector3 p = slam->GetCameraPosition();
    const BtQuaternion q = slam->GetCameraOrientation();
    EXPECT_EQ(wordsOf(call("_GetSlamCameraPosition", {})), (std::vector<int32_t>{FTOO(p.x), FTOO(p.y), FTOO(p.z)}));
    EXPECT_EQ(wordsOf(call("_GetSlamCameraOrientation", {})),
              (std::vector<int32_t>{FTOO(q.x), FTOO(q.y), FTOO(q.z), FTOO(q.w)}));
    if (found >= 0) {
      EXPECT_GT(p.y, 0);
    }
    clockNs += int64_t(50e6);
  }
  EXPECT_GE(found, 0) << "the floor was never found";
  EXPECT_EQ(call("_SetSlamDetectorState", {ITOO(0)}), ITOO(0));
  EXPECT_EQ(ArManager::GetInstance()->Slam(), nullptr);
}
