// The window in a real kivo: on SDL's dummy driver, and on Xvfb with the
// X11 driver where xdotool moves the pointer, types, and moves and sizes
// the window, and a small Xlib client asks the window to close.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "plugins/tests/plugin_harness.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Runs whole kivo processes on small scripts and judges them from outside, by log, exit code,
// saved files and X windows. Every test builds a KivoFixture, calls prepare to choose the video
// driver, writes locked/master.pkg, runs it and then reads the result. The dummy-driver scripts
// end themselves with _closemachine, and the picture tests use command-line image tools to make
// inputs and check outputs. The X tests share the Os2dX11 fixture; those that need outside input
// hand a list of Step objects to runSteps, which acts on the window as log texts appear, and the
// run ends once the list is used up.
const char* const kIni = "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 0\nplugin libos2d24\n";

// Reflexes that log what they get.
const std::string kShow =
    "fun show0(w, u) = _fooS u;;\n"
    "fun show1(w, u, a) = _fooS strcat u strcat \" \" itoa a;;\n"
    "fun show2(w, u, a, b) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" itoa b;;\n"
    "fun show3(w, u, a, b, c) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" strcat itoa b strcat \" \" "
    "itoa c;;\n"
    "fun show4(w, u, a, b, c, d) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" strcat itoa b strcat \" \" "
    "strcat itoa c strcat \" \" itoa d;;\n";

// A window run: dummy driver or the given X display, a bus address where
// nothing listens.
void prepare(KivoFixture& fx, const std::string& display)
{
  fx.writeIni(kIni);
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
  // An empty display name selects the dummy driver, which needs no X server; any other value is
  // taken as an X display such as ":1".
  if (display.empty()) {
    fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
  } else {
    fx.setEnvironment("SDL_VIDEODRIVER", "x11");
    fx.setEnvironment("DISPLAY", display);
  }
}

// The DISPLAY assignment is a shell prefix, so it holds for the first command of the string only.
// Error output is merged into the returned text.
std::string tool(const std::string& display, const std::string& command, int* status = nullptr)
{
  return runTool("DISPLAY=" + display + " " + command + " 2>&1", status);
}

TEST(Os2dProcess, OnTheDummyDriverTheWindowOpensCentredAndTheRunEndsWithItOpen)
{
  KivoFixture fx;
  prepare(fx, "");
  // Position and size are all passed as nil, so the numbers that _GETwindowPositionSize logs are
  // the plug-in's defaults.
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = let _CRwindow _channel nil nil nil nil nil nil \"T\" -> w in (\n"
                  "  let _GETwindowPositionSize w -> [x y wd h] in\n"
                  "    _fooS strcat \"at \" strcat itoa x strcat \" \" strcat itoa y strcat \" \" strcat itoa wd "
                  "strcat \" \" itoa h;\n"
                  "  _closemachine);;\n");
  KivoRun run = fx.run(120s);
  // A timeout stops the test here, because the exit code and log of a run that was cut short would
  // only add misleading failures.
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // SDL's dummy display is 1024 by 768, so an 800 by 600 window is centred at (1024 - 800) / 2 =
  // 112 and (768 - 600) / 2 = 84.
  EXPECT_TRUE(inOrder(run.log, {" > Loading Lib2DOS Support\n", "Create SDL Window (KIVO)T\n", "at 112 84 800 600\n",
                                "Kivo VM closed\n"}))
      << run.log;
}

// A FIFO named as an image file is refused as a missing file is, without
// waiting for a writer: each reader gives nil with its line, the window
// keeps its icon, and the script goes on to its end.
TEST(Os2dProcess, ImageReadersRefuseAFifoWithoutWaiting)
{
  KivoFixture fx;
  prepare(fx, "");
  // Must come after prepare, which writes kIni itself. This text differs from kIni only in its
  // echo line, 1f instead of 0.
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin libos2d24\n");
  const std::string docs = fx.homeDir() + "/Documents";
  std::filesystem::create_directories(docs);
  // A plain open of a FIFO for reading blocks until a writer opens it, and nothing here ever does.
  // A reader that opened it without a check would hang, and the run would end in the timeout
  // below.
  ASSERT_EQ(mkfifo((docs + "/fifo.img").c_str(), 0600), 0);
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = let _WtoP _getmodifypack \"fifo.img\" -> p in (\n"
                  "  _fooS if (_LDbitmap _channel p) == nil then \"bmp nil\" else \"bmp\";\n"
                  "  _fooS if (_LDbitmap8 _channel p) == nil then \"bmp8 nil\" else \"bmp8\";\n"
                  "  _fooS if (_LDjpeg _channel p) == nil then \"jpeg nil\" else \"jpeg\";\n"
                  "  _fooS if (_LDtga _channel p) == nil then \"tga nil\" else \"tga\";\n"
                  "  _fooS if (_LDalphaBitmap _channel p) == nil then \"png nil\" else \"png\";\n"
                  "  let _CRwindow _channel nil nil nil nil nil nil \"T\" -> w in\n"
                  "    _fooS if (_SETwindowIcon w p) == w then \"icon window\" else \"icon nil\";\n"
                  "  _fooS \"end\";\n"
                  "  _closemachine);;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const std::string fifo = "fifo.img : not a regular file\n";
  // The refusal line is expected again before every reader's own result, so one refusal cannot
  // stand for several. The readers differ in what follows it: the two bitmap loaders log
  // _load_bitmap failed, the jpeg and tga loaders log introuvable, and the png loader adds
  // nothing.
  EXPECT_TRUE(inOrder(run.log, {fifo, "_load_bitmap failed\n", "bmp nil\n", fifo, "_load_bitmap failed\n",
                                "bmp8 nil\n", fifo, "fifo.img introuvable\n", "jpeg nil\n", fifo,
                                "fifo.img introuvable\n", "tga nil\n", fifo, "png nil\n", fifo,
                                "Unable to load ", "fifo.img : not a regular file", "icon window\n", "end\n", "Kivo VM closed\n"}))
      << run.log;
}

// A picture of w by h pixels as RGB bytes, top row first.
std::string picture(int w, int h)
{
  // The three channels follow different formulas, so a shifted row, a shifted column or swapped
  // channels change the bytes. Pixel (2, 1) is 2*31+7 = 69, 1*50+3 = 53, 2*1*9+100 = 118. Larger
  // results wrap to one byte, as at (7, 4), where 352 becomes 96.
  std::string rgb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) rgb += {char(x * 31 + 7), char(y * 50 + 3), char(x * y * 9 + 100)};
  return rgb;
}

TEST(Os2dProcess, AScriptLoadsABitmapCopiesPartOfItAndSavesItForImageMagick)
{
  KivoFixture fx;
  prepare(fx, "");
  // These must agree with the "8 5" in the PPM header below, since the expected rows are cut out
  // of rgb with W.
  const int W = 8, H = 5;
  const std::string rgb = picture(W, H);
  fx.writeAppFile("pic.ppm", "P6\n8 5\n255\n" + rgb);
  int status = -1;
  // The BMP3: prefix fixes the output format whatever the file name says. The input has to exist
  // before kivo starts, so a failed conversion ends the test at the next check.
  runTool("/usr/bin/convert '" + fx.appDir() + "/pic.ppm' BMP3:'" + fx.appDir() + "/pic.bmp' 2>&1", &status);
  ASSERT_EQ(status, 0);
  // The copy takes 4 by 3 pixels from (2, 1) of the source to (0, 0) of the new bitmap. The same
  // rectangle is cut from rgb after the run.
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = let _LDbitmap _channel _checkpack \"pic.bmp\" -> src in\n"
                  "  let _CRbitmap _channel 4 3 -> part in (\n"
                  "    _CPbitmap24 part 0 0 src 2 1 4 3 nil;\n"
                  "    _fooS if (_SAVEbitmap part _getmodifypack \"part.bmp\") == nil then \"not saved\" else "
                  "\"saved\";\n"
                  "    _closemachine);;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading Lib2DOS Support\n", "saved\n", "Kivo VM closed\n"})) << run.log;
  std::string part;
  // A pixel is 3 bytes, so row y of the part starts at (y * 8 + 2) * 3: byte 30 for y = 1, then 54
  // and 78. Twelve bytes are the 4 pixels of one row.
  for (int y = 1; y < 4; y++) part += rgb.substr(static_cast<size_t>((y * W + 2) * 3), 12);
  const std::string expected = fx.root() + "/part.ppm";
  // If the file cannot be opened nothing is reported here, but the comparison at the end then has
  // no reference picture and does not print "0".
  if (FILE* f = fopen(expected.c_str(), "wb")) {
    const std::string ppm = "P6\n4 3\n255\n" + part;
    fwrite(ppm.data(), 1, ppm.size(), f);
    fclose(f);
  }
  // Written files go to the user's documents.
  const std::string saved = fx.homeDir() + "/Documents/part.bmp";
  EXPECT_EQ(runTool("/usr/bin/identify -format '%m %wx%h' '" + saved + "' 2>&1"), "BMP3 4x3");
  // The AE metric is the number of differing pixels, so "0" demands an exact match. compare prints
  // it on standard error, hence the redirection; null: drops the difference picture.
  EXPECT_EQ(runTool("/usr/bin/compare -metric AE '" + saved + "' '" + expected + "' null: 2>&1"), "0");
}

TEST(Os2dProcess, AScriptBlendsAPngOntoAJpegBlursItAndSavesAJpegThatDjpegReads)
{
  KivoFixture fx;
  prepare(fx, "");
  fx.writeAppFile("pic.ppm", "P6\n16 12\n255\n" + picture(16, 12));
  int status = -1;
  runTool("cjpeg -outfile '" + fx.appDir() + "/back.jpg' '" + fx.appDir() + "/pic.ppm' 2>&1", &status);
  ASSERT_EQ(status, 0);
  // The front picture gets an alpha channel set to 50% everywhere, so the script blends
  // half-transparent pixels instead of plainly overwriting the background.
  const std::string made = runTool("/usr/bin/convert -size 8x6 gradient:red-blue -alpha set -channel A -evaluate set 50% "
                                   "+channel '" + fx.appDir() + "/front.png' 2>&1",
                                   &status);
  ASSERT_EQ(status, 0) << made;
  // The 8 by 6 front placed at (4, 3) reaches (12, 9) and so lies wholly inside the 16 by 12
  // background; the blur then covers the full picture. _SAVEjpeg is tested against 0 for success,
  // unlike _SAVEbitmap, whose failure is nil.
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = let _LDjpeg _channel _checkpack \"back.jpg\" -> back in\n"
                  "  let _LDalphaBitmap _channel _checkpack \"front.png\" -> front in (\n"
                  "    _CPalphaBitmap back 4 3 front 0 0 8 6;\n"
                  "    _BLURbitmap back 0 0 16 12 2 2;\n"
                  "    _fooS if (_SAVEjpeg back _getmodifypack \"out.jpg\" 85) == 0 then \"saved\" else \"not saved\";\n"
                  "    _closemachine);;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading Lib2DOS Support\n", "saved\n", "Kivo VM closed\n"})) << run.log;
  const std::string saved = fx.homeDir() + "/Documents/out.jpg";
  const std::string pnm = runTool("djpeg -pnm '" + saved + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << pnm;
  EXPECT_EQ(pnm.substr(0, 13), "P6\n16 12\n255\n");
  // The header is 13 bytes and the pixels 16 * 12 * 3 = 576, so 589 in all. A warning from djpeg
  // would be merged into the text and break this count. Pixel values are not compared.
  EXPECT_EQ(pnm.size(), 13u + 16 * 12 * 3);
}

// Gives each X test its own server. A failed ASSERT in SetUp makes gtest skip the test body, so no
// kivo is started without a display. The fixtures for kivo are locals of the test bodies, so they
// are gone before x_ is destroyed and the server is killed.
class Os2dX11 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.start()) << "Xvfb"; }
  XvfbServer x_;
};

TEST_F(Os2dX11, FiftyWindowsComeAndGoWhileTheMainLoopRunsThenTheRunEndsWithOneOpen)
{
  KivoFixture fx;
  prepare(fx, x_.display);
  // cycle calls itself from 50 down to 0, and each pass creates, moves, resizes, renames and
  // removes one window before the next begins. The window titled "last" is never removed, so the
  // machine closes while it is still open.
  fx.writeAppFile("locked/master.pkg",
                  "fun cycle(i) = if i == 0 then 0 else let _CRwindow _channel nil 10 10 200 100 nil \"c\" -> w in (\n"
                  "  _POSITIONwindow w 20 30 nil nil; _SIZEwindow w 300 200 40 50; _SETwindowName w \"n\";\n"
                  "  _DSwindow w; cycle i - 1);;\n"
                  "fun main(port) = cycle 50; _CRwindow _channel nil 0 0 100 100 nil \"last\"; _fooS \"cycled\";\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(300s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.signal, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"Create SDL Window (KIVO)last\n", "cycled\n", "Kivo VM closed\n"})) << run.log;
  // A run can end with exit code 0 and still have logged trouble, so the texts are searched too.
  // "X Error" is how Xlib's default handler begins its report on standard error.
  EXPECT_EQ(run.log.find("error"), std::string::npos) << run.log;
  EXPECT_EQ(run.errors.find("X Error"), std::string::npos) << run.errors;
}

// The window id of the window titled title, or "" when none is shown.
std::string windowId(const std::string& display, const std::string& title) { return viewableWindow(display, title); }

// Asks the window for what a window manager would: "close" (WM_DELETE_WINDOW)
// or "focus".
void request(const std::string& display, const std::string& id, const std::string& what)
{
  int status = -1;
  const std::string out = commandOutput(
      "/usr/bin/python3 " + std::string(OS2D_TEST_DIR) + "/x_request.py " + display + " " + id + " " + what, &status);
  // A failed request is reported but does not stop the caller; the step that waits for its effect
  // then never falls due.
  EXPECT_EQ(status, 0) << out;
}

// Steps run one after the other while kivo runs: each acts once the log
// holds the text the previous step waited for.
struct Step {
  std::string waitFor;  // the log text that must be there first
  std::function<void()> act;
  std::string after = "";  // ... and after this text, when given
  // With after empty the search covers the whole log, so a waited text must not occur earlier for
  // another reason. The closing newline matters: without it "click 10 20 1" would already match
  // "click 10 20 16". When after is given but not yet logged, the step is not due.
  bool due(const std::string& log) const
  {
    const size_t from = after.empty() ? 0 : log.find(after);
    return from != std::string::npos && log.find(waitFor, from) != std::string::npos;
  }
};

// Has to be called before fx.run. The callback keeps references to steps and next, so both must
// outlive the run. Several steps may act on the same log text if they are already due, and next
// moves on as a step starts, so it tells the caller which step is still being waited for.
void runSteps(KivoFixture& fx, std::vector<Step>& steps, size_t& next)
{
  fx.whileRunning([&steps, &next](const std::string& log) {
    while (next < steps.size() && steps[next].due(log)) steps[next++].act();
  });
}

TEST_F(Os2dX11, InputMovesSizesAndFocusReachTheReflexes)
{
  KivoFixture fx;
  prepare(fx, x_.display);
  // The window is created at 0 0, so the screen positions given to xdotool equal the window
  // positions the reflexes log. The script never closes the machine; the run ends through the
  // condition given to fx.run.
  fx.writeAppFile("locked/master.pkg",
                  kShow +
                      "fun main(port) = let _CRwindow _channel nil 0 0 400 300 WN_NOKIVO|WN_SIZEBOX \"kivo-events\" "
                      "-> w in (\n"
                      "  _CBwinClick w @show3 \"click\"; _CBcursorMove w @show3 \"motion\";\n"
                      "  _CBwinKeydown w @show2 \"down\"; _CBwinKeyup w @show1 \"up\"; _CBwinWheel w @show4 "
                      "\"wheel\";\n"
                      "  _CBwinSize w @show2 \"size\"; _CBwinMove w @show2 \"move\"; _CBwinFocus w @show0 \"focus\";\n"
                      "  _fooS \"ready\");;\n");
  const std::string d = x_.display;
  // Filled by the first step and read by the later size, move and focus steps, which therefore
  // cannot come before it.
  std::string id;
  // The tool's status is dropped: if xdotool fails, the next expected text stays away and the
  // timeout message names the step.
  auto xdo = [&](const std::string& args) { tool(d, "xdotool " + args); };
  // X buttons 1, 2 and 3 are left, middle and right, logged as 1, 16 and 2. Motion logs the
  // buttons held together, so left and middle give 1 + 16 = 17. Button 4 is the wheel turned up.
  std::vector<Step> steps = {
      {"ready\n",
       [&] {
         const auto deadline = std::chrono::steady_clock::now() + 60s;
         // "ready" may be logged before the window is viewable on the server, so its id is polled
         // for up to 60 s, well inside the 120 s limit of the run.
         while ((id = windowId(d, "kivo-events")).empty() && std::chrono::steady_clock::now() < deadline)
           std::this_thread::sleep_for(50ms);
         xdo("mousemove --sync 10 20 click 3");
       }},
      {"click 10 20 2\n", [&] { xdo("click 2"); }},
      {"click 10 20 16\n", [&] { xdo("click 1"); }},
      {"click 10 20 1\n", [&] { xdo("mousedown 3 mousemove --sync 15 25 mouseup 3"); }},
      {"motion 15 25 2\n", [&] { xdo("mousedown 1 mousedown 2 mousemove --sync 16 26 mouseup 2 mouseup 1"); }},
      {"motion 16 26 17\n", [&] { xdo("key a"); }},
      {"up 30\n", [&] { xdo("key F1"); }},
      {"up 59\n", [&] { xdo("click 4"); }},
      {"wheel 16 26 1 0\n", [&] { xdo("windowsize " + id + " 500 400"); }},
      {"size 500 400\n", [&] { xdo("windowmove " + id + " 50 60"); }},
      {"move 50 60\n", [&] { request(d, id, "focus"); }},
      {"focus\n", [] {}, "move 50 60\n"},  // the pointer may have given it focus before
  };
  size_t next = 0;
  runSteps(fx, steps, next);
  KivoRun run = fx.run(120s, [&](const std::string&) { return next == steps.size(); });
  ASSERT_FALSE(run.timedOut) << "stopped at step " << next << "\n" << run.log;
  EXPECT_TRUE(inOrder(run.log, {"click 10 20 2\n", "click 10 20 16\n", "click 10 20 1\n", "motion 15 25 2\n",
                                "motion 16 26 17\n", "down 30 97\n", "up 30\n",
                                // F1's key code (1073741882) wraps in a 31-bit script integer
                                "down 59 " + std::to_string(OTOI(ITOO(1073741882))) + "\n", "up 59\n",
                                "wheel 16 26 1 0\n", "size 500 400\n", "move 50 60\n"}))
      << run.log;
  // If the move line is missing the inner find gives npos, the outer search finds nothing from
  // there and the check fails, as wanted.
  EXPECT_NE(run.log.find("focus\n", run.log.find("move 50 60\n")), std::string::npos) << run.log;
}



TEST_F(Os2dX11, ACloseRequestDestroysTheWindowUnlessAScriptTakesIt)
{
  // The two runs differ in the window title and in whether the script sets a _CBwinClose reflex.
  // Both use the same X server but a fresh KivoFixture.
  for (bool takeIt : {false, true}) {
    KivoFixture fx;
    prepare(fx, x_.display);
    const std::string title = takeIt ? "kivo-keep" : "kivo-close";
    fx.writeAppFile("locked/master.pkg",
                    kShow + "fun main(port) = let _CRwindow _channel nil 0 0 200 100 WN_NOKIVO \"" + title +
                        "\" -> w in (\n  _CBwinDestroy w @show0 \"destroyed\";\n" +
                        (takeIt ? "  _CBwinClose w @show0 \"close asked\";\n" : "") + "  _fooS \"ready\");;\n");
    std::string id;
    // Only the second step sets these, so a step that never acted leaves them false and fails the
    // checks below.
    bool gone = false, stays = false;
    std::vector<Step> steps = {
        {"ready\n",
         [&] {
           const auto deadline = std::chrono::steady_clock::now() + 60s;
           while ((id = windowId(x_.display, title)).empty() && std::chrono::steady_clock::now() < deadline)
             std::this_thread::sleep_for(50ms);
           request(x_.display, id, "close");
         }},
        {takeIt ? "close asked\n" : "destroyed\n",
         [&] {
           const auto deadline = std::chrono::steady_clock::now() + 30s;
           if (takeIt) {
             // One look is enough here: the reflex has already logged the request, and the window
             // is expected to be still there.
             stays = !windowId(x_.display, title).empty();
             return;
           }
           // The log line can come before the server has dropped the window, so its disappearance
           // is polled for up to 30 s.
           while (!(gone = windowId(x_.display, title).empty()) && std::chrono::steady_clock::now() < deadline)
             std::this_thread::sleep_for(50ms);
         }},
    };
    size_t next = 0;
    runSteps(fx, steps, next);
    KivoRun run = fx.run(240s, [&](const std::string&) { return next == steps.size(); });
    ASSERT_FALSE(run.timedOut) << "stopped at step " << next << "\n" << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("Kivo VM closed\n"), std::string::npos) << "kivo stayed until stopped\n" << run.log;
    if (takeIt) {
      EXPECT_TRUE(stays) << run.log;
      // The whole log is searched, so a window kept by the script must not report its destruction
      // at the end of the run either.
      EXPECT_EQ(run.log.find("destroyed\n"), std::string::npos) << run.log;
    } else {
      EXPECT_TRUE(gone) << run.log;
    }
  }
}

}  // namespace
