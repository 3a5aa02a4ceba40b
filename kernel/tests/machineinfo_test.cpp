// Machine information, rights, memory, time and log natives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "kernel/errreturn.h"
#include "kernel/lognatives.h"
#include "kernel/machineinfo.h"
#include "kernel/pause.h"
#include "kernel/tests/sysnative_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Checks the information, rights, memory, time and log natives, mostly by evaluating script
// expressions and comparing the printed result. SCfreememory and SClogRead are also called
// directly, where the test has to control the stack or read the raw result. Many natives read or
// write process-wide state such as KivoRights, KivoSuper, userscript, SChost and MaskEcho, so the
// tests set what they depend on first. The sleep and pause tests share one stop flag, which
// SCpauseReset must clear before a pause can run its full time.
class MachineInfoTest : public SysNativeTest {
 protected:
  MachineInfoTest()
      : SysNativeTest({"_getrights",    "_setrights",       "_sizememory",   "_freememory",
                       "_trimmemory",   "_getcpuusage",     "_getKivoProcesses", "memoryInfos",
                       "powerInfos",    "memoryMinMax",     "_version",      "_versionname",
                       "_versiondate",  "_releaseBuild",    "_getWebSite",   "_platform",
                       "_screendepth",  "_getDeviceScreenDensity", "_isPrimary", "_isFirstKivo",
                       "_isStartMode",  "_starterScript",   "_showconsole",  "_hideconsole",
                       "_openbrowserhttp", "_openbrowserhttpP", "_openbrowserhttpFile", "_shareaction",
                       "_logList",      "_logClear",        "_logRead",      "_setLogMask",
                       "sleep",         "_errGetLast"})
  {
  }
};

TEST_F(MachineInfoTest, FixedAnswers)
{
  // Taken from the macros of the compiler building this test, so the _releaseBuild row follows the
  // toolchain: major 13, minor 2 and patch 0 would give "13.2.0".
  const std::string compiler = std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
                               std::to_string(__GNUC_PATCHLEVEL__);
  struct Case {
    const char* expression;
    std::string result;
    const char* logLine;  // a line the call logs, or null
  } cases[] = {
      {"_version", "2040", nullptr},
      {"_versionname", "\"7.0.0 (64Bits)\"", nullptr},
      {"_versiondate", "-616361438", nullptr},
      {"_platform", "2", nullptr},
      {"_screendepth", "0", nullptr},
      {"ftoa _getDeviceScreenDensity", "\"1\"", nullptr},
      {"_getcpuusage", "0", nullptr},
      {"_getKivoProcesses", std::to_string(getpid()), nullptr},
      {"_isFirstKivo", "0", nullptr},
      {"_isStartMode", "0", nullptr},
      {"_showconsole", "0", nullptr},
      {"_hideconsole", "0", nullptr},
      {"_trimmemory", "nil", nullptr},
      {"_getWebSite", "\"https://kivo.example.org\"", nullptr},
      {"_releaseBuild", "[\"Compiler : GCC " + compiler + "\" \"" + compiler + "\"]", "KIVOcompilerBuilt entering\n"},
      {"memoryInfos", "nil", "KIVOmemoryInfos is not set to this operating system\n"},
      {"powerInfos", "nil", "KIVOmemoryMinMax is not set to this operating system\n"},
      {"memoryMinMax", "nil", "KIVOmemoryMinMax is not set to this operating system\n"},
      {"_logList", "nil", ">_logList : this function is not yet implemented yet for your platform\n"},
      {"_logClear", "nil", ">_logList : this function is not yet implemented yet for your platform\n"},
      {"_openbrowserhttp nil", "nil", nullptr},
      {"_openbrowserhttpP nil", "nil", nullptr},
      {"_shareaction \"mail\" nil nil \"x\"", "nil", "Share type or params are NIL\n"},
      {"_shareaction nil [[\"a\" \"b\"] nil] nil \"x\"", "nil", "Share type or params are NIL\n"},
      {"_shareaction \"mail\" [[\"a\" \"b\"] nil] nil nil", "0", nullptr},
  };
  for (const Case& c : cases) {
    // Called only to consume the lines logged so far, so that the search below sees just what this
    // expression logged.
    logSince();
    EXPECT_EQ(eval(c.expression), c.result) << c.expression;
    if (c.logLine) {
      EXPECT_NE(logSince().find(c.logLine), std::string::npos) << c.expression;
    }
  }
  // Two names, one native.
  EXPECT_EQ(kivoNative[73].function, kivoNative[74].function);
}

// The browser and the console are the host's: the natives hand it the text.
TEST_F(MachineInfoTest, HostServicesGetTheirArguments)
{
  EXPECT_EQ(eval("_openbrowserhttp \"http://example.org/a b\""), "\"http://example.org/a b\"");
  // Nil comes back as nil without reaching the host, which is why the recorded calls below hold a
  // single startHTTP.
  EXPECT_EQ(eval("_openbrowserhttp nil"), "nil");
  EXPECT_EQ(eval("[_showconsole _hideconsole]"), "[0 0]");
  EXPECT_EQ(RecordingHost::calls(),
            (std::vector<std::string>{"startHTTP http://example.org/a b", "showConsole", "hideConsole"}));
  SChost = {};  // a host without these services: the answers stay
  EXPECT_EQ(eval("[(_openbrowserhttp \"x\") _showconsole _hideconsole]"), "[\"x\" 0 0]");
}

TEST_F(MachineInfoTest, RightsAreOnlyEverNarrowed)
{
  // All bits set, the widest rights. Each request then keeps only the bits already held: -1 with 5
  // gives 5, 5 with 7 stays 5, and 5 with 2 gives 0, from which nothing can be regained.
  KivoRights = -1;
  EXPECT_EQ(eval("_getrights"), "-1");
  EXPECT_EQ(eval("_setrights 5"), "5");
  EXPECT_EQ(eval("_setrights 7"), "5");
  // Nil changes nothing; the next line still reads 5.
  EXPECT_EQ(eval("_setrights nil"), "nil");
  EXPECT_EQ(eval("_getrights"), "5");
  EXPECT_EQ(eval("_setrights 2"), "0");
  EXPECT_EQ(eval("_getrights"), "0");
  EXPECT_EQ(KivoRights, 0);
}

TEST_F(MachineInfoTest, FreeMemoryCollectsFirst)
{
  EXPECT_EQ(eval("_sizememory"), std::to_string(m.tapeSize));
  m.pp = envSlot_;
  // No root refers to these blocks, so a collection can reclaim them all: 20 times 500 data words,
  // plus their headers.
  for (int i = 0; i < 20; i++) ASSERT_GE(MMmalloc(&m, 500, MM_RAW), 0);  // garbage
  // The gap between the heap top and the stack; pp is zero or negative, so adding it takes off the
  // stack's words.
  const int32_t freeBefore = m.tapeSize + m.pp - m.heapTop;
  ASSERT_EQ(SCfreememory(&m), 0);
  const int32_t answer = OTOI(MMpull(&m));
  // Growth by more than 10000 words is possible only if the native collected before it measured.
  EXPECT_GT(answer, freeBefore + 20 * 500);
  EXPECT_LT(answer, m.tapeSize);
  // The pull has put pp back where it was before the answer was pushed, so the equality shows that
  // the native measured without counting its own result word.
  EXPECT_EQ(answer, m.tapeSize + m.pp - m.heapTop);
  m.pp = envSlot_;
  const std::string both = eval("[_sizememory _freememory]");
  // The text has the form "[4096 4000]": the part after the space is "4000]", and stoi stops at
  // the bracket.
  EXPECT_LT(std::stoi(both.substr(both.find(' ') + 1)), m.tapeSize) << both;
}

TEST_F(MachineInfoTest, PrimaryFlagStarterScriptAndLogMask)
{
  KivoSuper = 1;
  EXPECT_EQ(eval("_isPrimary"), "1");
  KivoSuper = 0;
  EXPECT_EQ(eval("_isPrimary"), "0");

  snprintf(userscript, sizeof userscript, "_load \"app.pkg\"");
  // A nonzero code set beforehand, so that the check below can tell that _starterScript clears it.
  scErrLast.code = 7;
  EXPECT_EQ(eval("_starterScript"), "\"_load \"app.pkg\"\"");
  EXPECT_EQ(scErrLast.code, 0);
  // An empty script is answered as an empty string, not as nil.
  userscript[0] = 0;
  EXPECT_EQ(eval("_starterScript"), "\"\"");

  EXPECT_EQ(eval("_setLogMask 5"), "5");
  EXPECT_EQ(MaskEcho, 5u);
  // Nil is returned as nil but still sets the mask, opening all 32 bits.
  EXPECT_EQ(eval("_setLogMask nil"), "nil");
  EXPECT_EQ(MaskEcho, 0xffffffffu);
}

TEST_F(MachineInfoTest, SleepWithNoTimeSleepsOneMillisecond)
{
  SCpauseReset();  // a service stopped by another test rang the bell
  for (const char* call : {"sleep (-1)", "sleep nil", "sleep 0"}) {
    logSince();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(eval(call), "0") << call;
    // Only the negative and nil calls are timed; for 0 just the answer and the log lines are
    // checked.
    if (std::string(call) != "sleep 0") {
      EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1)) << call;
    }
    const std::string log = logSince();
    EXPECT_NE(log.find("sleep: entering sleep\n"), std::string::npos) << call;
    EXPECT_NE(log.find("sleep: done sleeping!\n"), std::string::npos) << call;
  }
}

TEST(Pause, AStopEndsThePauseUnderWayAndTheLaterOnes)
{
  SCpauseReset();
  // Ten minutes, far beyond the 60 seconds waited below, so only the stop can end this pause in
  // time.
  auto paused = std::async(std::launch::async, [] { return SCpauseFor(600000); });
  // The stop may come before the wait begins: the flag keeps it either way.
  SCpauseStopAll();
  ASSERT_EQ(paused.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the pause did not end";
  // False means the pause was cut short, true that it ran its whole time.
  EXPECT_FALSE(paused.get());
  EXPECT_FALSE(SCpauseFor(600000));  // returns at once while stopping
  // The stop stays in force until this reset, and without it the last pause would return false as
  // well.
  SCpauseReset();
  EXPECT_TRUE(SCpauseFor(1));
}

// The logs directory holds the run's own log, open for writing, beside older ones.
class LogReadTest : public MachineTest {
 protected:
  void SetUp() override
  {
    MachineTest::SetUp();
    savedSuper_ = KivoSuper;
    KivoSuper = 1;
  }
  void TearDown() override
  {
    KivoSuper = savedSuper_;
    MachineTest::TearDown();
  }
  // _logRead of name: the result's text, or "nil".
  std::string read(const char* name)
  {
    // No globals are pushed here, so the stack starts at 0 and a single result word leaves pp at
    // -1.
    m.pp = 0;
    if (name) pushString(name);
    else MMpush(&m, NIL);
    EXPECT_EQ(SClogRead(&m), 0);
    EXPECT_EQ(m.pp, -1);
    const int32_t w = MMpull(&m);
    return w == NIL ? "nil" : stringAt(OTOP(w));
  }
  int savedSuper_ = 0;
};

TEST_F(LogReadTest, ReadsBareNamesOfTheLogsDirectoryOnThePrimaryMachineOnly)
{
  LogCapture log;
  const std::string dir = std::string(logfilespath);
  // Longer than SC_LOGREAD_MAX, so the read below has to cut it to exactly that size.
  writeFile(dir + "/old.log", std::string(150000, 'x'));
  // The length is given because the text holds a zero byte; without it the string would end after
  // "a\nb" and the test would not show that reading goes past such a byte.
  writeFile(dir + "/small.log", std::string("a\nb\0c\n", 6));
  writeFile(log.directory() + "/outside.log", "outside");

  EXPECT_EQ(read("small.log"), std::string("a\nb\0c\n", 6));
  EXPECT_EQ(read("old.log").size(), static_cast<size_t>(SC_LOGREAD_MAX));

  // The run's own log, still open: its name is the tail of logfilespath2.
  MMechostr(0, "marker line\n");
  // Skips the directory and the slash after it, since _logRead takes bare names.
  const std::string own = std::string(logfilespath2).substr(dir.size() + 1);
  EXPECT_NE(read(own.c_str()).find("marker line\n"), std::string::npos) << own;

  for (const char* bad : {"../outside.log", "sub/x.log", ".", "..", "missing.log", ""}) {
    EXPECT_EQ(read(bad), "nil") << bad;
    EXPECT_TRUE(log.contains("_logRead error : unable to open the file : ")) << bad;
  }
  EXPECT_EQ(read(nullptr), "nil");
  EXPECT_TRUE(log.contains("_logRead error : given log file is nil\n"));

  // Even a file that was readable above is now refused; TearDown restores the flag.
  KivoSuper = 0;
  EXPECT_EQ(read("small.log"), "nil");
  EXPECT_TRUE(log.contains("_logRead : can be ran only by the primary virtual machine !\n"));
  // Three good reads, six bad names, one nil and one refused call make 11, so the entering line is
  // logged before any check can turn the call away.
  EXPECT_EQ(log.count("_logRead : entering\n"), 11);
}

}  // namespace
