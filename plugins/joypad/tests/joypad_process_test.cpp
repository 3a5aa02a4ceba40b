// The joypad in a real kivo beside the 2-D window on Xvfb: a joypad open
// with no controller takes none of the window's events, and every way of
// ending the run (SIGINT, SIGTERM, _closemachine) ends it cleanly with the
// reader joined.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "plugins/tests/plugin_harness.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

const char* const kIni =
    "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin libos2d24\nplugin joypad\n";

// The keys typed, and the characters the key reflex must see, in order.
const char* const kKeys = "a s d f g h j k l q";
const int kCharacters[] = {'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', 'q'};

std::string master(bool closeOnLastKey)
{
  return std::string(
             "fun got(p, u, l, z, r, rz, h, t, b) = _fooS \"reading\"; 0;;\n"
             "fun down(w, u, a, c) = _fooS strcat \"down \" itoa c;") +
         (closeOnLastKey ? " if c == 113 then _closemachine else 0;;\n" : " 0;;\n") +
         "fun main(port) = let _OpenJoypad _channel @got 0 -> j in\n"
         "  let _CRwindow _channel nil 0 0 400 300 WN_NOKIVO \"kivo-joypad\" -> w in (\n"
         "    _CBwinKeydown w @down 0; _fooS \"ready\");;\n";
}

class JoypadX11 : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.start()) << "Xvfb"; }
  XvfbServer x_;
};

TEST_F(JoypadX11, KeysReachTheWindowAndEveryWayOfEndingTheRunIsClean)
{
  struct Way {
    const char* name;
    int signal;  // 0: the script ends the machine
  } ways[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"_closemachine", 0}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    KivoFixture fx;
    fx.writeIni(kIni);
    fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
    fx.setEnvironment("SDL_VIDEODRIVER", "x11");
    fx.setEnvironment("DISPLAY", x_.display);
    fx.writeAppFile("locked/master.pkg", master(way.signal == 0));
    bool typed = false;
    fx.whileRunning([&](const std::string& log) {
      if (typed || log.find("ready\n") == std::string::npos) return;
      typed = true;
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (viewableWindow(x_.display, "kivo-joypad").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
      commandOutput("DISPLAY=" + x_.display + " xdotool mousemove --sync 20 20 click 1 key --delay 30 " + kKeys);
    });
    const std::string last = "down " + std::to_string(kCharacters[9]) + "\n";
    KivoRun run = way.signal ? fx.run(240s, [&](const std::string& log) { return log.find(last) != std::string::npos; },
                                      way.signal)
                             : fx.run(240s);
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.signal, 0) << run.log;
    std::vector<std::string> order = {" > Loading Joypad Support\n", "Joypad No joysticks connected!", "ready\n"};
    for (int c : kCharacters) order.push_back("down " + std::to_string(c) + "\n");
    // The object goes with its channel, its reader joined, before the end.
    order.push_back("Joypad object destroyed.\n");
    order.push_back("Kivo VM closed\n");
    size_t at = 0;
    for (const std::string& part : order) {
      const size_t found = run.log.find(part, at);
      EXPECT_NE(found, std::string::npos) << "not found in order: " << part << "\n" << run.log;
      if (found == std::string::npos) break;
      at = found + part.size();
    }
    EXPECT_EQ(run.log.find("reading\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
  }
}

}  // namespace
