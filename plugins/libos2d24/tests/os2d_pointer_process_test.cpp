// The pointer, the keyboard state and remote control in a real kivo on
// Xvfb (SDL's X11 driver), with xdotool reading and moving the X pointer and
// holding keys. The test tells the script to go on by resizing its window:
// the size reflex runs the next step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Runs the real program on a private X server and judges it mostly by its log. In the window test
// the script logs a line, runSteps finds it and calls that step's action, which works the pointer
// or the keys with xdotool; resizing the window then picks the script's next job by the new width.
// The remote-control test needs no steps, as its script posts the events itself and closes the
// machine from the double-click reflex.
const char* const kIni = "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 0\nplugin libos2d24\n";

// show3 logs a reflex's name and three numbers, as in "click 30 40 2". pair gives "cursor 10 20"
// for a tuple and "cursor nil" for nil, so a missing position still makes a readable line.
const std::string kShow3 =
    "fun show3(w, u, a, b, c) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" strcat itoa b strcat \" \" "
    "itoa c;;\n"
    "fun pair(t, p) = if p == nil then strcat t \" nil\" else let p -> [a b] in "
    "strcat t strcat \" \" strcat itoa a strcat \" \" itoa b;;\n";

void prepare(KivoFixture& fx, const std::string& display)
{
  fx.writeIni(kIni);
  // Under qemu SDL's video start would wait on D-Bus autolaunch.
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
  fx.setEnvironment("SDL_VIDEODRIVER", "x11");
  fx.setEnvironment("DISPLAY", display);
}

struct Step {
  // Looked for in the whole log so far, not only in its newest lines.
  std::string waitFor;
  std::function<void()> act;
};

class Os2dPointerX11 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.start()) << "Xvfb"; }
  std::string xdo(const std::string& args)
  {
    return commandOutput("DISPLAY=" + x_.display + " xdotool " + args);
  }
  // The X pointer as "x y".
  std::string pointer()
  {
    const std::string out = xdo("getmouselocation");
    // Output that does not parse leaves "-1 -1", which no test expects.
    int x = -1, y = -1;
    sscanf(out.c_str(), "x:%d y:%d", &x, &y);
    return std::to_string(x) + " " + std::to_string(y);
  }
  std::string waitForWindow(const std::string& title)
  {
    std::string id;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The window is looked up before the clock is read, so at least one try is made; after 60 s
    // the id comes back empty.
    while ((id = viewableWindow(x_.display, title)).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return id;
  }
  KivoRun runSteps(KivoFixture& fx, std::vector<Step>& steps, size_t& next)
  {
    // next is raised before the action runs and belongs to the caller, so a timeout message can
    // tell how far the steps got.
    fx.whileRunning([&steps, &next](const std::string& log) {
      while (next < steps.size() && log.find(steps[next].waitFor) != std::string::npos) steps[next++].act();
    });
    // The script of the steps does not close the machine, so the run is done once the last step
    // has been taken.
    return fx.run(180s, [&](const std::string&) { return next == steps.size(); });
  }
  XvfbServer x_;
};

TEST_F(Os2dPointerX11, PointerInTheWindowAndOnTheScreenAndTheHeldModifiers)
{
  KivoFixture fx;
  prepare(fx, x_.display);
  // The window covers x 100 to 249 and y 50 to 129. Starting outside it, the pointer can't be at
  // the expected place before the script warps it.
  xdo("mousemove --sync 1000 900");
  fx.writeAppFile("locked/master.pkg",
                  kShow3 +
                      "fun setscreen() = let _SETscreenPos 200 150 -> r in if r == nil then \"nil\" else itoa r;;\n"
                      "fun step(w, u, width, h) =\n"
                      "  if width == 151 then (_fooS strcat \"setscreen \" setscreen; 0)\n"
                      "  else if width == 152 then (_fooS pair \"screen\" _GETscreenPos; 0)\n"
                      "  else if width == 153 then (_fooS strcat \"keys \" itoa _keybdstate; 0)\n"
                      "  else 0;;\n"
                      "fun main(port) = let _CRwindow _channel nil 100 50 150 80 WN_NOKIVO \"kivo-pointer\" -> w in (\n"
                      "  _CBwinSize w @step 0;\n"
                      "  _SETcursorPos w 10 20;\n"
                      "  _fooS pair \"cursor\" _GETcursorPos w);;\n");
  std::string id, warped, screen;
  std::vector<Step> steps = {
      {"cursor ",
       [&] {
         id = waitForWindow("kivo-pointer");
         // Read before the resize, because width 151 makes the script warp the pointer again.
         warped = pointer();
         xdo("windowsize --sync " + id + " 151 80");
       }},
      {"setscreen ",
       [&] {
         screen = pointer();
         xdo("mousemove --sync 300 200");
         xdo("windowsize --sync " + id + " 152 80");
       }},
      {"screen ",
       [&] {
         // Held while the window takes the focus: SDL reads the keys held then.
         xdo("keydown shift keydown alt");
         xdo("windowfocus --sync " + id);
         xdo("windowsize --sync " + id + " 153 80");
       }},
      {"keys ", [&] { xdo("keyup alt keyup shift"); }},
  };
  size_t next = 0;
  KivoRun run = runSteps(fx, steps, next);
  ASSERT_FALSE(run.timedOut) << "stopped at step " << next << "\n" << run.log;
  // The window's corner (100, 50) plus the cursor position (10, 20).
  EXPECT_EQ(warped, "110 70");
  EXPECT_EQ(screen, "200 150");
  // _SETscreenPos answers nil even though the pointer did move to 200 150. The 5 is shift (1) plus
  // alt (4).
  EXPECT_TRUE(inOrder(run.log, {"cursor 10 20\n", "setscreen nil\n", "screen 300 200\n", "keys 5\n"}))
      << run.log;
}

// The X pointer stays far outside the window: only the remote-control
// records reach the reflexes.
TEST_F(Os2dPointerX11, RemoteControlFiresTheMouseReflexesInOrder)
{
  for (const std::string flags : {"WN_NOKIVO", "WN_NOKIVO|512"}) {
    KivoFixture fx;
    prepare(fx, x_.display);
    xdo("mousemove --sync 1500 1000");
    // The double click is posted last because its reflex, done, closes the machine; events after
    // it might not be seen.
    fx.writeAppFile(
        "locked/master.pkg",
        kShow3 +
            "fun done(w, u, a, b, c) = show3 w u a b c; _closemachine;;\n"
            "fun main(port) =\n"
            "  _RMTCTRL_MouseClick 7;\n"  // no window yet: freed unread
            "  let _CRwindow _channel nil 100 50 200 100 " +
            flags +
            " \"kivo-remote\" -> w in (\n"
            "  _CBwinClick w @show3 \"click\"; _CBwinUnclick w @show3 \"unclick\";\n"
            "  _CBcursorMove w @show3 \"move\"; _CBwinDClick w @done \"dclick\";\n"
            "  let _RMTCTRL_MouseClick 1 -> a in let _RMTCTRL_MouseMove 30 40 RMTCTRL_ABSOLUTEMOVE -> b in\n"
            "  let _RMTCTRL_MouseClick MB_RBUTTON -> c in let _RMTCTRL_MouseUnClick 1 -> d in\n"
            "  let _RMTCTRL_MouseDClick 1 -> e in\n"
            "  _fooS strcat \"answers \" strcat itoa a strcat itoa b strcat itoa c strcat itoa d itoa e);;\n");
    KivoRun run = fx.run(180s);
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    // In a build with LeakSanitizer, this also covers the record posted before there was a window.
    EXPECT_EQ(run.errors.find("LeakSanitizer"), std::string::npos) << run.errors;
    // The first click comes before any move and so carries -1 -1; the move to 30 40 sets the
    // position of the events after it.
    if (flags == "WN_NOKIVO")
      EXPECT_TRUE(inOrder(run.log, {"answers 00000\n", "click -1 -1 1\n", "move 30 40 0\n", "click 30 40 2\n",
                                    "unclick 30 40 1\n", "dclick 30 40 1\n", "Kivo VM closed\n"}))
          << run.log;
    else
      EXPECT_TRUE(inOrder(run.log, {"answers 00000\n", "dclick 30 40 1\n", "Kivo VM closed\n"})) << run.log;
    EXPECT_EQ(run.log.find("click 7"), std::string::npos) << run.log;
    if (flags != "WN_NOKIVO") {
      // The leading newline keeps the "dclick" line, which is expected here, from matching.
      EXPECT_EQ(run.log.find("\nclick"), std::string::npos) << run.log;
      EXPECT_EQ(run.log.find("move 30"), std::string::npos) << run.log;
    }
  }
}

}  // namespace
