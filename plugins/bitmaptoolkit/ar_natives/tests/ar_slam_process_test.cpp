// SLAM in a real kivo: a master loads the floor sweep's frames one by one
// and hands one over every third VM frame (every tenth under an emulator)
// until SLAM has found the floor with the camera above it, then stops SLAM
// and ends.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/tests/slam_scenes.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/log_values.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;
using namespace slamscene;

namespace {

#ifdef KIVO_SLAM_EMULATED
constexpr int kEvery = 10;
#else
constexpr int kEvery = 3;
#endif

// Builds the master's source, with `frames` and kEvery spliced in as decimal literals. Each
// working tick asks SLAM for its result before it loads another frame, so the number printed after
// "found" is how many frames had been handed over. When the frames run out, finish still closes
// the machine, so a failed search ends without waiting for the time limit.
std::string master(int frames)
{
  // The script takes the remainder by integer division: with kEvery 3, tick 4 gives 4 - (4 / 3) *
  // 3 = 1 and does nothing, tick 6 gives 0 and works.
  return "typeof cam = ObjArCameraParam;;\n"
         "var ticks = 0;;\n"
         "var next = 0;;\n"
         "fun frameName(i) = strcatn \"sweep/\" :: (itoa i) :: \".bmp\" :: nil;;\n"
         "fun finish(t, text) = _deltimer t; _fooS text; _fooId _SetSlamDetectorState 0; _closemachine; 0;;\n"
         "fun tick(t, u) =\n"
         "  set ticks = ticks + 1;\n"
         "  if ticks - (ticks / " + std::to_string(kEvery) + ") * " + std::to_string(kEvery) + " != 0 then 0\n"
         "  else if (_IsSlamFound) == 1 && (let _GetSlamCameraPosition -> [x y z] in y >. 0.0) then (\n"
         "    _fooS \"found\"; _fooId next;\n"
         "    let _GetSlamCameraPosition -> [x y z] in (_fooS \"position\"; _fooF x; _fooF y; _fooF z);\n"
         "    finish t \"stopped\")\n"
         "  else if next >= " + std::to_string(frames) + " then finish t \"never found\"\n"
         "  else let _LDbitmap _channel _checkpack frameName next -> frame in (\n"
         "    _UPDATEarMarkers frame cam 0 0;\n"
         "    _DSbitmap frame;\n"
         "    set next = next + 1;\n"
         "    0);;\n"
         "fun main(port) =\n"
         "  set cam = _CRarCameraParamIntrinsics _channel 640 480 0.1 100.0 [500.0 500.0] [320.0 240.0];\n"
         "  _SetSlamDetectorState 1;\n"
         "  _rfltimer _starttimer _channel 1 @tick 0; 0;;\n";
}

}  // namespace

TEST(ArSlamProcess, AMasterFeedingTheFloorSweepSeesTheFloorFoundAndStopsSlam)
{
  const std::vector<RigidPose> truth = trajectory(Path::Sweep);
  const Scene scene(false);
  KivoFixture fx;
  prepareToolkitMachine(fx);
  // The names must match the script's frameName: sweep/0.bmp up to kFrames - 1.
  for (int i = 0; i < kFrames; i++) {
    cv::Mat colour;
    cv::cvtColor(scene.renderCamera(truth[i]), colour, cv::COLOR_GRAY2BGR);
    std::vector<uchar> bmp;
    ASSERT_TRUE(cv::imencode(".bmp", colour, bmp));
    fx.writeAppFile("sweep/" + std::to_string(i) + ".bmp", std::string(bmp.begin(), bmp.end()));
  }
  fx.writeAppFile("locked/master.pkg", master(kFrames));
  KivoRun run = fx.run(600s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // "never found" also ends in "found", but only the branch that found the floor prints "position"
  // and "stopped".
  EXPECT_TRUE(inOrder(run.log, {" > Loading ArToolkit\n", "found\n", "position\n", "stopped\n", "Kivo VM closed\n"}))
      << run.log;
  const std::vector<double> p = valuesAfter(run.log, "position", 3);
  // Stops here on a short list, since p[1], the camera's y, is read next.
  ASSERT_EQ(p.size(), 3u) << run.log;
  EXPECT_GT(p[1], 0);
  // finish prints the answer of _SetSlamDetectorState 0 right after its text, so this 0 is that
  // native's result.
  EXPECT_EQ(valuesAfter(run.log, "stopped", 1), (std::vector<double>{0})) << run.log;
}
