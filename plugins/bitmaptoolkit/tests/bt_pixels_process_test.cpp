// The pixel natives in a real kivo on SDL's dummy driver: a master loads a
// PNG, scales, draws, copies, blends, saves a PNG, round-trips a JPEG
// string and tests two frames for motion; PIL reads the saved file, which
// equals the same steps made here with OpenCV and the blend's formula.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/tests/plugin_harness.h"
#include "tests/support/log_order.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"

using namespace std::chrono_literals;

namespace {


const char* const kMaster =
    "fun main(port) =\n"
    "  let _BTLOADbitmap _channel _checkpack \"in.png\" -> src in\n"
    "  let _CRbitmap _channel 9 7 -> dst in\n"
    "  let _CRbitmap _channel 9 7 -> copy in (\n"
    "    _BTSCALEbitmap dst src 1;\n"
    "    _BTDRAWrect dst [1 1 3 3] 65280 1 1 255;\n"
    "    _BTCPbitmapRect copy [0 0 9 7] dst [0 0 9 7];\n"
    "    _BTBLENDbitmaps dst [4 0 5 7] src [0 0 10 14] 0.5;\n"
    "    _fooS strcat \"saved \" _PtoS _BTSAVEbitmap dst _getmodifypack \"out.png\";\n"
    "    let _BTCompBitmap copy 95 -> jpeg in (\n"
    "      _fooS strcat \"jpeg \" strcat itoa nth_char jpeg 0 strcat \" \" itoa nth_char jpeg 1;\n"
    "      _BTUnCompBitmap jpeg copy);\n"
    "    let _CRbitmap _channel 64 48 -> f1 in let _CRbitmap _channel 64 48 -> f2 in (\n"
    "      _BTSCALEbitmap f1 src 1;\n"
    "      _BTSCALEbitmap f2 src 1;\n"
    "      _fooS strcat \"motion \" itoa _BTMOTIONdetect f1 f2 30 50;\n"
    "      _BTDRAWcircle f2 [20 24] 12 0 1 1 0;\n"
    "      _fooS strcat \"moved \" itoa _BTMOTIONdetect f1 f2 30 50);\n"
    "    _closemachine);;\n";

TEST(BtPixelsProcess, AMasterLoadsDrawsBlendsSavesAndEncodes)
{
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("locked/master.pkg", kMaster);
  // A 20 by 14 source: a blue field with a white square.
  cv::Mat source(14, 20, CV_8UC3, cv::Scalar(200, 40, 10));
  cv::rectangle(source, cv::Rect(12, 2, 6, 6), cv::Scalar(255, 255, 255), -1);
  ASSERT_TRUE(cv::imwrite(fx.appDir() + "/in.png", source));

  KivoRun run = fx.run(180s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // The user's writable partition holds what _getmodifypack names.
  const std::string out = fx.root() + "/home/Documents/out.png", raw = fx.root() + "/out.raw";
  EXPECT_TRUE(inOrder(run.log, {"saved " + out + "\n", "jpeg 255 216\n", "motion 0\n", "moved 1\n", "Kivo VM closed\n"}))
      << run.log;

  cv::Mat want;
  cv::resize(source, want, cv::Size(9, 7), 0, 0, 1);
  cv::rectangle(want, cv::Rect(1, 1, 3, 3), cv::Scalar(0, 0, 255), -1);
  cv::rectangle(want, cv::Rect(1, 1, 3, 3), cv::Scalar(0, 255, 0), 1);
  cv::Mat scaled;
  cv::resize(source(cv::Rect(0, 0, 10, 14)), scaled, cv::Size(5, 7), 0, 0, 2);
  cv::Mat region = want(cv::Rect(4, 0, 5, 7));
  ConversionTools::Blend(region, scaled, 0.5f);

  int status = -1;
  const std::string printed = runTool("/usr/bin/python3 -c \"import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
                                      "print(i.mode, i.size[0], i.size[1]); open(sys.argv[2], 'wb').write(i.tobytes())\" '" +
                                          out + "' '" + raw + "'",
                                      &status);
  ASSERT_EQ(status, 0) << printed;
  EXPECT_EQ(printed, "RGB 9 7\n");
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  cv::Mat rgb;
  cv::cvtColor(want, rgb, cv::COLOR_BGR2RGB);
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(rgb.data), rgb.total() * 3));
}

}  // namespace
