// The package in a real kivo on SDL's dummy driver: a master loads a
// generated camera frame, feeds it on a timer until the marker is seen and
// prints its pose and the projection, which the test holds against the
// truth the frame was drawn from.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/tests/rendered_frames.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/log_values.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

namespace {

// The master's tick does nothing more than feed the frame until marker 7 is visible, then prints
// three groups of numbers, each after a label that valuesAfter() looks for. The labels and the
// number of values after them must match what the test reads. Closing the machine comes last, so
// all groups are in the log before the process ends.
const char* const kMaster =
    "typeof cam = ObjArCameraParam;;\n"
    "typeof mk = ObjArMarker;;\n"
    "typeof frame = ObjBitmap;;\n"
    "fun row(r) = let r -> [a b c d] in (_fooF a; _fooF b; _fooF c; _fooF d);;\n"
    "fun tick(t, u) =\n"
    "  _UPDATEarMarkers frame cam 0 0;\n"
    "  if (_ISarMarkerVisible mk) != 1 then 0 else (\n"
    "    _deltimer t;\n"
    "    let _GETarMarkerPosition mk -> [x y z] in (_fooS \"position\"; _fooF x; _fooF y; _fooF z);\n"
    "    let _GETarMarkerOrientation mk -> [a b c d] in\n"
    "      (_fooS \"orientation\"; _fooF a; _fooF b; _fooF c; _fooF d);\n"
    "    let _GETarProjectionMatrix cam 640 480 -> [r0 r1 r2 r3] in\n"
    "      (_fooS \"projection\"; row r0; row r1; row r2; row r3);\n"
    "    _closemachine; 0);;\n"
    "fun main(port) =\n"
    "  set frame = _LDbitmap _channel _checkpack \"frame.bmp\";\n"
    "  set cam = _CRarCameraParamIntrinsics _channel 640 480 0.1 100.0 [500.0 500.0] [320.0 240.0];\n"
    "  set mk = _CRarMarker _channel 7 0.1;\n"
    "  _rfltimer _starttimer _channel 10 @tick 0; 0;;\n";

}  // namespace

TEST(ArProcess, AMasterTracksAGeneratedFrameAndPrintsThePoseAndTheProjection)
{
  // The pose the frame is drawn from; the printed values are held against it.
  const Pose truth = pose({0.03, -0.02, 0.6}, {0, 1, 0}, 20, 15);
  std::vector<uchar> bmp;
  // The number 7 and the camera must agree with those in the script, or the marker would not be
  // recognised or its pose would be off.
  ASSERT_TRUE(cv::imencode(".bmp", renderFrame({640, 480}, vgaK(), {{7, truth}}), bmp));

  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("frame.bmp", std::string(bmp.begin(), bmp.end()));
  fx.writeAppFile("locked/master.pkg", kMaster);
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading ArToolkit\n", " > Successfully Loaded\n", "position\n", "orientation\n",
                                "projection\n", "Kivo VM closed\n"}))
      << run.log;
  // Searched for on its own, so its place relative to the closing line is left open.
  EXPECT_NE(run.log.find(" > Unloading ArToolkit\n"), std::string::npos) << run.log;

  const std::vector<double> p = valuesAfter(run.log, "position", 3);
  ASSERT_EQ(p.size(), 3u) << run.log;
  // About 0.601 for this pose, so each coordinate may be off by about 0.018.
  const double distance = cv::norm(truth.t);
  EXPECT_NEAR(p[0], truth.t[0], 0.03 * distance);
  EXPECT_NEAR(p[1], truth.t[1], 0.03 * distance);
  // The script's z axis points the other way: 0.6 in front of the camera is expected as -0.6.
  EXPECT_NEAR(p[2], -truth.t[2], 0.03 * distance);

  const std::vector<double> q = valuesAfter(run.log, "orientation", 4);
  ASSERT_EQ(q.size(), 4u) << run.log;
  // Compared as one angle in degrees and not number by number, since a quaternion and its negation
  // mean the same rotation.
  EXPECT_LT(degreesBetween({q[0], q[1], q[2], q[3]}, expectedOrientation(truth.R, false)), 1.5);

  const std::vector<double> rows = valuesAfter(run.log, "projection", 16);
  ASSERT_EQ(rows.size(), 16u) << run.log;
  double want[16];
  // Built from the same camera values as in the script, so the matrix is expected to match almost
  // exactly.
  ASSERT_TRUE(ArCameraParam(640, 480, 0.1f, 100, Vector2(500, 500), Vector2(320, 240)).GetProjectionMatrix(want, 640, 480));
  // The log holds the matrix by rows and want holds it by columns: row 0, column 2 is rows[2] but
  // want[8]. The expected value is narrowed to float to match the script's precision, and the
  // fixed part of the tolerance covers entries that are zero.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      EXPECT_NEAR(rows[4 * i + j], static_cast<float>(want[i + 4 * j]), 1e-6 + 1e-6 * std::abs(want[i + 4 * j]))
          << "row " << i << " column " << j;
}
