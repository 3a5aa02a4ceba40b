// The debug, logger, display and 3-D device packages, registered as the
// machine start registers them and reached from scripts.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kernel/channel.h"
#include "kernel/debugpack.h"
#include "kernel/logger.h"
#include "kernel/partition.h"
#include "kernel/tests/sysnative_fixture.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;

class SmallPackTest : public SysNativeTest {
 protected:
  SmallPackTest() : SysNativeTest({}) {}
  void SetUp() override
  {
    SysNativeTest::SetUp();
    m.pp = envSlot_;
    const size_t before = log().size();
    ASSERT_EQ(KIVOloadDebug(&m), 0);
    EXPECT_NE(log().find("Loading debugging functions...\n", before), std::string::npos);
    ASSERT_EQ(KIVOloadlogger(&m), 0);
    ASSERT_EQ(loadPackageDisplay(&m), 0);
    ASSERT_EQ(loadPackageDevice3D(&m), 0);
    static const NativeDefinition rows[] = {{"_mkchn", 0, "fun [] Chn", mkchn}};
    ASSERT_EQ(PKhardpak2(&m, "chnt", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
  }
  void TearDown() override
  {
    unloadPackageDevice3D();
    SPdesallocpackdir();
    if (!root_.empty()) {
      std::error_code ec;
      fs::remove_all(root_, ec);
    }
    SysNativeTest::TearDown();
  }
  // _mkchn: a channel value [nil nil "old" 3], kept in global 0 as well.
  static int mkchn(Mmachine* m)
  {
    if (MMpush(m, NIL) < 0 || MMpush(m, NIL) < 0 || Mpushstrbloc(m, "old") < 0 || MMpush(m, ITOO(3)) < 0 ||
        MMpush(m, ITOO(4)) < 0 || MBdeftab(m) < 0)
      return -1;
    MMsetglobal(m, MM_GLOBAL_CHANNEL, MMget(m, 0));
    return 0;
  }
  // A cache and a writable user partition in a directory of the test's own.
  void partitions()
  {
    char pattern[] = "/tmp/kivo-logger-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    SPregistPart((root_ / "cache").c_str(), "", 0);
    SPregistPart((root_ / "user").c_str(), "10", 1);
    SPinitpack();
  }
  // The file a log of that name writes to now: name, ".", month, day,
  // placed lower-cased.
  fs::path logFile(const std::string& name)
  {
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char mon[8];
    strftime(mon, sizeof mon, "%b", &t);
    std::string file = name + "." + mon + std::to_string(t.tm_mday);
    for (char& c : file) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return root_ / "user" / file;
  }
  fs::path root_;
};

TEST_F(SmallPackTest, DebugAndDisplay)
{
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      {"_break", "nil"},
      {"_debug \"x\" 1", "nil"},
      {"_trace @_fooI", "nil"},
      {"_ENUMdisplaySettings", "nil"},
      {"let _mkchn -> c in (_setchannelname c \"named\"; c)", "[nil nil \"named\" 3]"},
      {"let _mkchn -> c in (_setchannelname nil \"named\"; c)", "[nil nil \"old\" 3]"},
      {"_setchannelname nil \"named\"", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
  EXPECT_EQ(eval("_setmachinename \"m1\""), "nil");
  EXPECT_EQ(show(MMgetglobal(&m, 8)), "\"m1\"");
  EXPECT_EQ(eval("_setmachinename nil"), "nil");
  EXPECT_EQ(MMgetglobal(&m, 8), NIL);
  EXPECT_EQ(DBGInit(&m), 0);
}

TEST_F(SmallPackTest, DeviceTableOfSixteen)
{
  EXPECT_EQ(eval("MX3getDeviceList"), "nil");
  logSince();
  EXPECT_EQ(MX3registerDevice(nullptr, "id"), -1);
  EXPECT_EQ(MX3registerDevice("cam", nullptr), -1);
  const std::string refused = logSince();
  EXPECT_NE(refused.find("(!) Device name is null\n"), std::string::npos);
  EXPECT_NE(refused.find("(!) Device id for 'cam' is null\n"), std::string::npos);
  for (int i = 0; i < 16; i++) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(MX3registerDevice(("dev" + n).c_str(), ("id" + n).c_str()), 0) << i;
  }
  EXPECT_EQ(MX3registerDevice("dev16", "id16"), -1);
  EXPECT_NE(logSince().find("(!) Device table overflow. Only 16 devices can be registered\n"), std::string::npos);
  // Newest first, sixteen pairs.
  freshEnvironment();
  ASSERT_EQ(load("fun main() = MX3getDeviceList;;"), 0);
  MMpush(&m, valueOf("main"));
  ASSERT_EQ(Minterpreter(&m), 1);
  std::vector<std::string> pairs;
  for (int32_t c = MMget(&m, 0); c != NIL; c = MMfetch(&m, OTOP(c), 1)) pairs.push_back(show(MMfetch(&m, OTOP(c), 0)));
  m.pp = envSlot_;
  ASSERT_EQ(pairs.size(), 16u);
  EXPECT_EQ(pairs.front(), "[\"dev15\" \"id15\"]");
  EXPECT_EQ(pairs.back(), "[\"dev0\" \"id0\"]");
  regX3D("anything", nullptr);  // does nothing
  EXPECT_EQ(unloadPackageDevice3D(), 16);
  EXPECT_EQ(eval("MX3getDeviceList"), "nil");
  EXPECT_EQ(unloadPackageDevice3D(), 0);
  EXPECT_EQ(MX3registerDevice("again", "x"), 0);  // room again
}

// Runs main() of source and gives the rendered result; the Logfile stays
// in global 7 (a slot nothing else uses here) for the next run.
TEST_F(SmallPackTest, LoggerFilesInThePartitions)
{
  partitions();
  const std::string keep = "fun keep(l) = _setlogmask l _getlogmask l;;\n";
  // Open at the start of a second, so that the sentence right after it
  // falls within the same second.
  const time_t start = time(nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (time(nullptr) == start && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const fs::path file = logFile("App");
  EXPECT_EQ(run(keep + "fun main() = let _openlog \"App\" 6 0 -> l in [_logsentence l \"low\" 1 "
                       "_logsentence l \"four\" 4 _getlogmask l];;"),
            "[2 1 6]");
  // A run across midnight writes to the next day's file.
  if (logFile("App") != file) GTEST_SKIP() << "the day changed during the test";
  std::string text = readFile(file);
  const bool sameSecond = text == "************ STARTED\nfour\n";
  // A slow machine may cross the second; then the stamp is there.
  if (!sameSecond) {
    EXPECT_EQ(text.substr(0, 21), "************ STARTED\n") << text;
  }
  EXPECT_TRUE(sameSecond || text.find("four\n") != std::string::npos) << text;

  // A second later: one stamp line "Mon D hh:mm:ss", then the sentence.
  const time_t opened = time(nullptr);
  fs::remove(file);
  EXPECT_EQ(eval("let _openlog \"App\" 5 0 -> l in let _getlogmask l -> before in\n"
                 "[before _getlogmask _setlogmask l 9 _getlogmask l]"),
            "[5 9 9]");
  const std::string sayer =
      "typeof L = Logfile;; fun openit() = set L = _openlog \"App\" 5 0;; fun say(s) = _logsentence L s 1;;\n"
      "fun main() = 0;;";
  freshEnvironment();
  ASSERT_EQ(load(sayer), 0);
  ASSERT_EQ(call("openit"), 1);
  while (time(nullptr) <= opened + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  m.pp = envSlot_;
  Mpushstrbloc(&m, "later");
  MMpush(&m, valueOf("say"));
  ASSERT_EQ(Minterpreter(&m), 1);
  EXPECT_EQ(MMget(&m, 0), ITOO(1));
  m.pp = envSlot_;
  if (logFile("App") != file) GTEST_SKIP() << "the day changed during the test";
  text = readFile(file);
  const size_t at = text.find("************ STARTED\n");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string rest = text.substr(text.rfind("************ STARTED\n") + 21);
  // "Dec 27 00:01:02\nlater\n": month, day and time of day.
  ASSERT_GE(rest.size(), 6u) << text;
  EXPECT_EQ(rest.substr(rest.size() - 6), "later\n") << text;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), ':'), 2) << text;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << text;

  // Bad input, and a file that cannot be opened any more.
  const char* const nils[] = {"_openlog nil 1 0", "_openlog \"App\" nil 0", "_openlog \"App\" 1 nil",
                              "_getlogmask nil", "_setlogmask nil 3", "_logsentence nil \"x\" 1",
                              "_openlog \"../up\" 1 0"};
  for (const char* e : nils) EXPECT_EQ(eval(e), "nil") << e;
  EXPECT_EQ(eval("let _openlog \"App\" 1 0 -> l in [_logsentence l nil 1 _logsentence l \"x\" nil]"), "[nil nil]");
  freshEnvironment();
  ASSERT_EQ(load(sayer), 0);
  ASSERT_EQ(call("openit"), 1);
  fs::remove(file);
  fs::create_directory(file);
  m.pp = envSlot_;
  Mpushstrbloc(&m, "lost");
  MMpush(&m, valueOf("say"));
  ASSERT_EQ(Minterpreter(&m), 1);
  EXPECT_EQ(MMget(&m, 0), ITOO(0));
  m.pp = envSlot_;
  EXPECT_EQ(eval("_openlog \"App\" 1 0"), "nil");
}

}  // namespace
