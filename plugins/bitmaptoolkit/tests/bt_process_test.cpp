// The toolkit in a real kivo on SDL's dummy driver: a master filters a
// bitmap, makes an ObjBTMat, filters buffers over both and prints bytes it
// reads back; without the plug-in the same master fails its type check.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/log_order.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"

using namespace std::chrono_literals;

namespace {

// A 5 by 3 bitmap, every pixel (blue 10, green 20, red 30); the blur keeps
// a uniform bitmap as it is, the inversion and brightness change it. The
// matrix copies a pair; its buffer is inverted, and the bitmap's buffer is
// brightened through its description (0.125 makes an offset of 12).
const char* const kMaster =
    "fun px(b, x, y) = let _GETpixel24 b x y -> c in "
    "strcat itoa (c & 255) strcat \" \" strcat itoa ((c >> 8) & 255) strcat \" \" itoa ((c >> 16) & 255);;\n"
    "fun main(port) = let _CRbitmap _channel 5 3 -> b in let _CRbitmap8 _channel 5 3 -> a in (\n"
    "  _FILLbitmap b 660510;\n"
    "  _FILLbitmap8 a 200;\n"
    "  _BTBLURbitmap b 3 3;\n"
    "  _fooS strcat \"blurred \" px b 2 1;\n"
    "  _BTINVERTbitmap b;\n"
    "  _fooS strcat \"inverted \" px b 4 2;\n"
    "  let _CRBTmat _channel _CRalphaBitmap _channel b a 0 0 -> mat in\n"
    "  let _BTGETmatBufferEx mat -> [buf w h c] in (\n"
    "    _fooS strcat \"matrix \" strcat itoa w strcat \" \" strcat itoa h strcat \" \" itoa c;\n"
    "    _BTINVERTbuffer buf w h c;\n"
    "    _DSBTmat mat);\n"
    "  let _BTGETbitmapBufferExt b -> [buf w h c] in _BTBRIGHTNESSbitmapBuffer buf w h c 1.0 0.125;\n"
    "  _fooS strcat \"brightened \" px b 0 0;\n"
    "  _closemachine);;\n";

}  // namespace

TEST(BtProcess, AMasterFiltersABitmapAndReadsItsBytesBack)
{
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("locked/master.pkg", kMaster);
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading BitmapToolkit\n", " > Successfully Loaded\n\n", "blurred 30 20 10\n",
                                "inverted 225 235 245\n", "matrix 5 3 132\n", "ObjBTMat destroyed.\n",
                                "brightened 237 247 255\n", "Kivo VM closed\n"}))
      << run.log;
}

TEST(BtProcess, WithoutThePluginABlurFailsTheTypeCheck)
{
  KivoFixture fx;
  prepareToolkitMachine(fx, false);
  fx.writeAppFile("locked/master.pkg", kMaster);
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"'_BTBLURbitmap' unknown\n", "Script failed\n", "Kivo VM closed\n"})) << run.log;
  EXPECT_EQ(run.log.find("blurred 30"), std::string::npos) << run.log;
}
