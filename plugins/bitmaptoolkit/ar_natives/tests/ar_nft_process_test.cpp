// An NFT marker in a real kivo: a master creates it from a picture the
// test wrote, prints its training reflex's value, feeds a frame rendered
// from the picture and prints the pose once the marker shows.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/tests/nft_scenes.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/log_values.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

namespace {

// Runs a script in a separate process and judges it by its log alone. main loads the files the
// test wrote, makes the camera and marker and starts a timer; each tick feeds the same frame, even
// while training is still going on. Once the marker is visible, tick prints the position, deletes
// the timer and closes the machine, which lets the process end by itself.
const char* const kNftMaster =
    "typeof cam = ObjArCameraParam;;\n"
    "typeof mk = ObjArMarker;;\n"
    "typeof frame = ObjBitmap;;\n"
    "fun trained(m, u, r) = _fooS \"trained\"; _fooId r; 0;;\n"
    "fun tick(t, u) =\n"
    "  _UPDATEarMarkers frame cam 0 0;\n"
    "  if (_ISarMarkerVisible mk) != 1 then 0 else (\n"
    "    let _GETarMarkerPosition mk -> [x y z] in (_fooS \"position\"; _fooF x; _fooF y; _fooF z);\n"
    "    _deltimer t; _closemachine; 0);;\n"
    "fun main(port) =\n"
    "  set frame = _LDbitmap _channel _checkpack \"frame.bmp\";\n"
    "  set cam = _CRarCameraParamIntrinsics _channel 640 480 0.1 100.0 [640.0 640.0] [320.0 240.0];\n"
    "  set mk = _CRarMarkerFromFileEx2 _channel _checkpack \"picture.png\" 1.0 600 @trained 0;\n"
    "  _rfltimer _starttimer _channel 10 @tick 0; 0;;\n";

std::string encoded(const char* extension, const cv::Mat& image)
{
  // The string is built from a range, so zero bytes inside the image do not cut it short.
  std::vector<uchar> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ArProcess, AnNftMarkerTrainsReportsAndIsFound)
{
  const cv::Mat picture = astronautGrey({400, 300});
  const NftScene scene = nftFrontal(picture, 213);
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("picture.png", encoded(".png", picture));
  fx.writeAppFile("frame.bmp", encoded(".bmp", scene.frame()));
  // Everything the script opens has to be written before run() starts the process.
  fx.writeAppFile("locked/master.pkg", kNftMaster);
  KivoRun run = fx.run(240s);
  // Stops here on a timeout, since the log would then be incomplete.
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // The order matters: the training result has to come before the first pose.
  EXPECT_TRUE(inOrder(run.log, {"trained\n", "position\n", "Kivo VM closed\n"})) << run.log;
  EXPECT_EQ(valuesAfter(run.log, "trained", 1), (std::vector<double>{1})) << run.log;
  const std::vector<double> position = valuesAfter(run.log, "position", 3);
  // Guards the indexing below.
  ASSERT_EQ(position.size(), 3u) << run.log;
  const cv::Vec3d c = scene.centre() * (1.0 / 100);
  // The tolerance grows with distance: at a distance of 2 each coordinate may be off by 0.04.
  const double distance = cv::norm(c);
  EXPECT_NEAR(position[0], c[0], 0.02 * distance);
  EXPECT_NEAR(position[1], c[1], 0.02 * distance);
  // The sign is turned because z in the scene grows away from the camera, while the script reports
  // points in front of it with negative z.
  EXPECT_NEAR(position[2], -c[2], 0.02 * distance);
}
