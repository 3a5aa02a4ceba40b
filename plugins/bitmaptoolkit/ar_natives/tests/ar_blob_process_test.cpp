// The math package, blob detectors and SLAM's getters in a real kivo: a
// master prints a double-exponential smoother's extrapolated values, loads
// a frame of three dark discs, feeds it to a detector for dark blobs until
// it has dots, prints them and SLAM's getters without SLAM, switches SLAM
// on and off and ends; the printed values are those found in process.
#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/smoother.h"
#include "plugins/bitmaptoolkit/ar/tests/blob_frames.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/log_values.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

namespace {

// Each part prints a label, then its values one a line; main runs the
// parts in turn.
const char* const kMaster =
    "typeof cam = ObjArCameraParam;;\n"
    "typeof frame = ObjBitmap;;\n"
    "typeof blobs = ObjBlobDetector;;\n"
    "var fed = 0;;\n"
    "fun next(s, x) = _fooF _GETsmootherExtrapolatedValue1 _PUSHsmootherValue1 s x;;\n"
    "fun showSmoother() =\n"
    "  let _CRsmoother _channel SMOOTHER_TYPE_FLOAT SMOOTHER_METHOD_DOUBLEEXP 0.5 0.5 -> s in (\n"
    "    _fooS \"extrapolated\";\n"
    "    next s 0.0; next s 10.0; next s 10.0;\n"
    "    _DSsmoother s);;\n"
    "fun printBlobs(l) =\n"
    "  if l == nil then 0 else let l -> [b next] in let b -> [x y size] in\n"
    "    (_fooId x; _fooId y; _fooF size; printBlobs next);;\n"
    "fun showSlam() =\n"
    "  _fooS \"slam\";\n"
    "  let _GetSlamCameraPosition -> [x y z] in (_fooF x; _fooF y; _fooF z);\n"
    "  let _GetSlamCameraOrientation -> [x y z w] in (_fooF x; _fooF y; _fooF z; _fooF w);\n"
    "  _fooId _IsSlamFound;\n"
    "  _fooS \"state\";\n"
    "  _fooId _SetSlamDetectorState 1;\n"
    "  _fooId _SetSlamDetectorState 0;;\n"
    "fun finish() = showSlam; _closemachine; 0;;\n"
    "fun tick(t, u) =\n"
    "  _UPDATEarMarkers frame cam 0 0;\n"
    "  set fed = fed + 1;\n"
    "  let _GETdetectedBlobs blobs -> l in\n"
    "  if fed < 3 || l == nil then 0 else (\n"
    "    _deltimer t;\n"
    "    _fooS \"blobs\"; printBlobs l; _fooS \"end\";\n"
    "    let _GETblobDetectorSize blobs -> [w h] in (_fooS \"size\"; _fooId w; _fooId h);\n"
    "    finish);;\n"
    "fun main(port) =\n"
    "  showSmoother;\n"
    "  set cam = _CRarCameraParamIntrinsics _channel 640 480 0.1 100.0 [500.0 500.0] [320.0 240.0];\n"
    "  set blobs = _CRblobDetector _channel nil 0 nil nil nil [1 0] nil nil;\n"
    "  set frame = _LDbitmap _channel _checkpack \"discs.bmp\";\n"
    "  _rfltimer _starttimer _channel 10 @tick 0; 0;;\n";

// The last words of the lines between two labels' lines.
std::vector<std::string> wordsBetween(const std::string& log, const std::string& from, const std::string& to)
{
  std::vector<std::string> out;
  const size_t at = log.find(from + "\n");
  if (at == std::string::npos) return out;
  std::istringstream lines(log.substr(at + from.size() + 1));
  std::string line;
  while (std::getline(lines, line) && line != to) {
    if (line.empty()) continue;
    const size_t space = line.find_last_of(' ');
    out.push_back(line.substr(space == std::string::npos ? 0 : space + 1));
  }
  return out;
}

}  // namespace

TEST(ArBlobProcess, AMasterPrintsASmoothersValuesTheDotsOpenCVFindsAndSlamWithoutSlam)
{
  const cv::Mat discs = discFrame({{{120, 110}, 10, 0}, {{420.5f, 130}, 20, 0}, {{200, 340.5f}, 50, 0}}, 255);
  std::vector<uchar> bmp;
  ASSERT_TRUE(cv::imencode(".bmp", discs, bmp));
  cv::Mat grey;
  cv::cvtColor(discs, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::KeyPoint> want;
  cv::SimpleBlobDetector::create(blobsOfColour(0))->detect(grey, want);
  ASSERT_EQ(want.size(), 3u);

  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("discs.bmp", std::string(bmp.begin(), bmp.end()));
  fx.writeAppFile("locked/master.pkg", kMaster);
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading ArToolkit\n", " > Successfully Loaded\n", "extrapolated\n", "blobs\n",
                                "end\n", "size\n", "slam\n", "state\n", "Kivo VM closed\n"}))
      << run.log;

  DoubleExponentialSmoother<float> smoother(0.5f, 0.5f);
  std::vector<double> extrapolated;
  for (float x : {0.0f, 10.0f, 10.0f}) {
    smoother.pushValue(x);
    extrapolated.push_back(smoother.getExtrapolatedValue());
  }
  EXPECT_EQ(valuesAfter(run.log, "extrapolated", 3), extrapolated) << run.log;

  const std::vector<std::string> dots = wordsBetween(run.log, "blobs", "end");
  ASSERT_EQ(dots.size(), 3 * want.size()) << run.log;
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE("blob " + std::to_string(i));
    EXPECT_EQ(dots[3 * i], std::to_string(static_cast<int>(want[i].pt.x)));
    EXPECT_EQ(dots[3 * i + 1], std::to_string(static_cast<int>(want[i].pt.y)));
    EXPECT_NEAR(std::stod(dots[3 * i + 2]), want[i].size, 5e-7 + 1e-6 * want[i].size);
  }
  EXPECT_EQ(valuesAfter(run.log, "size", 2), (std::vector<double>{640, 480})) << run.log;
  // Without SLAM, then switching it on and off.
  EXPECT_EQ(valuesAfter(run.log, "slam", 8), (std::vector<double>{0, 0, 0, 0, 0, 0, 1, 0})) << run.log;
  EXPECT_EQ(valuesAfter(run.log, "state", 2), (std::vector<double>{0, 0})) << run.log;
}
