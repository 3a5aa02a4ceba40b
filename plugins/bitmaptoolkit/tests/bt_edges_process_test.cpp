// Edge cases of the pixel natives in a real kivo: a JPEG string decoded
// into bitmaps it fits and does not fit, Laplacians of every kind of output
// depth, and motion between identical and opposite frames at sensitivities
// up to the largest integer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

namespace {

// The run of a master, which must end by itself.
KivoRun runMaster(KivoFixture& fx, const std::string& master)
{
  prepareToolkitMachine(fx);
  fx.writeAppFile("locked/master.pkg", master);
  return fx.run(120s);
}

size_t count(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

// A script integer literal (no negative literals in the language).
std::string literal(int i) { return i < 0 ? "(0 - " + std::to_string(-static_cast<long>(i)) + ")" : std::to_string(i); }

}  // namespace

// The bitmap is the answer whether or not its pixels changed; only bytes
// that hold no image at all are reported.
TEST(BtEdgesProcess, ADecodeAnswersItsBitmapAndReportsBytesWithoutAnImage)
{
  KivoFixture fx;
  KivoRun run = runMaster(
      fx,
      "fun uncomp(what, s, b) = let _GETpixel24 b 1 1 -> before in let _BTUnCompBitmap s b -> r in\n"
      "  _fooS strcat what strcat (if r == b then \" the bitmap\" else \" nil\")\n"
      "    if (_GETpixel24 b 1 1) == before then \" kept\" else \" changed\";;\n"
      "fun main(port) = let _CRbitmap _channel 8 6 -> src in let _CRbitmap _channel 8 6 -> same in\n"
      "  let _CRbitmap _channel 5 5 -> other in (\n"
      "    _FILLbitmap src 255; _FILLbitmap same 0; _FILLbitmap other 65280;\n"
      "    let _BTCompBitmap src 95 -> jpeg in (\n"
      "      uncomp \"same size\" jpeg same;\n"
      "      uncomp \"another size\" jpeg other;\n"
      "      uncomp \"plain text\" \"plain text, no image\" other;\n"
      "      uncomp \"empty\" \"\" other);\n"
      "    _closemachine);;\n");
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const std::string none = "_BTUnCompBitmap : the bytes hold no image\n";
  EXPECT_TRUE(inOrder(run.log, {"same size the bitmap changed\n", "another size the bitmap kept\n", none,
                                "plain text the bitmap kept\n", none, "empty the bitmap kept\n", "Kivo VM closed\n"}))
      << run.log;
  EXPECT_EQ(count(run.log, none), 2u) << run.log;
}

// Depths -1 and 0 write the saturated result into the bitmap; any other
// depth computes into new memory and leaves it, without a line; an aperture
// the library refuses is logged at either kind of depth.
TEST(BtEdgesProcess, LaplaciansOfOtherDepthsLeaveTheBitmap)
{
  const struct {
    int depth, aperture;
    const char* pixels;  // (2, 1) and (2, 2) after the call
    bool refused;        // the library's error is logged
  } cases[] = {
      {-1, 1, "16777215 0", false}, {0, 1, "16777215 0", false}, {3, 1, "0 16777215", false},
      {3, 3, "0 16777215", false},  {5, 1, "0 16777215", false}, {6, 3, "0 16777215", false},
      {3, 4, "0 16777215", true},   {0, 4, "0 16777215", true},
  };
  std::string master =
      "fun lap(b, d, a) =\n"
      "  _FILLbitmap b 0; _PUTpixel24 b 2 2 16777215;\n"
      "  let _BTLAPLACEbitmap b d a -> r in\n"
      "  _fooS strcat \"laplace \" strcat itoa d strcat \" \" strcat itoa a\n"
      "    strcat (if r == b then \" the bitmap \" else \" nil \")\n"
      "    strcat itoa _GETpixel24 b 2 1 strcat \" \" itoa _GETpixel24 b 2 2;;\n"
      "fun main(port) = let _CRbitmap _channel 6 5 -> b in (\n";
  for (const auto& c : cases) master += "  lap b " + literal(c.depth) + " " + std::to_string(c.aperture) + ";\n";
  master += "  _closemachine);;\n";
  KivoFixture fx;
  KivoRun run = runMaster(fx, master);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  size_t from = 0, refusals = 0;
  for (const auto& c : cases) {
    const std::string line = "laplace " + std::to_string(c.depth) + " " + std::to_string(c.aperture) +
                             " the bitmap " + c.pixels + "\n";
    const size_t at = run.log.find(line, from);
    ASSERT_NE(at, std::string::npos) << line << run.log;
    // The library's line comes before the answer it belongs to.
    const size_t error = run.log.find("_BTLAPLACEbitmap error ", from);
    EXPECT_EQ(error != std::string::npos && error < at, c.refused) << line << run.log;
    refusals += c.refused;
    from = at + line.size();
  }
  EXPECT_EQ(count(run.log, "_BTLAPLACEbitmap error "), refusals) << run.log;
}

// Two identical frames are no motion at any sensitivity, also where the
// limit has fallen to 0; opposite frames are motion at every one of them.
// The bitmap and buffer forms answer alike.
TEST(BtEdgesProcess, IdenticalFramesAreNoMotionAtAnySensitivity)
{
  const int sensitivities[] = {-10, 0, 1, 20, 50, 80, 3000, 5000, 1073741823};
  const struct {
    const char* what;
    const char* second;
    const char* answer;
  } frames[] = {{"identical", "same", "0"}, {"opposite", "white", "1"}};
  std::string master =
      "fun both(what, a, b, s) =\n"
      "  let _BTGETbitmapBufferExt a -> [ba wa ha ca] in let _BTGETbitmapBufferExt b -> [bb wb hb cb] in\n"
      "  _fooS strcat what strcat \" \" strcat itoa s strcat \" \" strcat itoa _BTMOTIONdetect a b 30 s\n"
      "    strcat \" \" itoa _BTMOTIONdetectBuffer ba wa ha ca bb wb hb cb 30 s;;\n"
      "fun main(port) = let _CRbitmap _channel 64 48 -> black in let _CRbitmap _channel 64 48 -> same in\n"
      "  let _CRbitmap _channel 64 48 -> white in (\n"
      "  _FILLbitmap black 0; _FILLbitmap same 0; _FILLbitmap white 16777215;\n";
  std::vector<std::string> want;
  for (const auto& f : frames)
    for (int s : sensitivities) {
      master += std::string("  both \"") + f.what + "\" black " + f.second + " " + literal(s) + ";\n";
      want.push_back(std::string(f.what) + " " + std::to_string(s) + " " + f.answer + " " + f.answer + "\n");
    }
  master += "  _closemachine);;\n";
  KivoFixture fx;
  KivoRun run = runMaster(fx, master);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  want.push_back("Kivo VM closed\n");
  EXPECT_TRUE(inOrder(run.log, want)) << run.log;
}
