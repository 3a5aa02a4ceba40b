// Settings files, resources and proxy natives, on directories of the
// test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/hostnet.h"
#include "kernel/partition.h"
#include "kernel/settingsfiles.h"
#include "kernel/tests/sysnative_fixture.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::string& text)
{
  std::ofstream out(p, std::ios::binary);
  out << text;
}
// The text as show() renders a string (no quotes or escapes inside here).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class SettingsTest : public SysNativeTest {
 protected:
  SettingsTest()
      : SysNativeTest({"_getress", "_setress", "_loadressini", "_saveressini", "_loadxkmini", "_savexkmini",
                       "_defineproxy", "_definesocks", "_definesocksVersion", "_definesocksAuthentication",
                       "_autodetectproxy", "_setuser"})
  {
  }
  void SetUp() override
  {
    SysNativeTest::SetUp();
    char pattern[] = "/tmp/kivo-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(docs());
    fs::create_directories(exe());
    CFGstorePath(mydcmtspath, docs().string());
    CFGstorePath(mydcmtspathsub2, docs().string() + "/");
    CFGstorePath(execpath, exe().string());
    CFGstorePath(execpath2, exe().string() + "/");
    KivoSuper = 1;
  }
  void TearDown() override
  {
    SChostnet = {};
    SPdesallocpackdir();
    std::error_code ec;
    fs::remove_all(root_, ec);
    SysNativeTest::TearDown();
  }
  fs::path docs() const { return root_ / "docs"; }
  fs::path exe() const { return root_ / "exe"; }
  fs::path root_;
};

TEST_F(SettingsTest, MissingFilesAreCreatedWithTheirDefaultTexts)
{
  ASSERT_EQ(strlen(SCuserSettingsText), 225u);
  ASSERT_EQ(strlen(SCresourceSettingsText), 121u);
  // Not stand-alone: both in the documents directory.
  EXPECT_EQ(eval("_loadressini"), quoted(SCresourceSettingsText));
  EXPECT_EQ(readFile(docs() / "xkmress.ini"), SCresourceSettingsText);
  EXPECT_EQ(eval("_loadxkmini nil"), quoted(SCuserSettingsText));
  EXPECT_EQ(readFile(docs() / "xkmuser.ini"), SCuserSettingsText);
  EXPECT_FALSE(fs::exists(exe() / "xkmress.ini"));

  // Stand-alone: the resources beside the executable, the settings read
  // from xkm.ini there (never created).
  fs::remove(docs() / "xkmress.ini");
  fs::remove(docs() / "xkmuser.ini");
  bStandAlone = 1;
  EXPECT_EQ(eval("_loadressini"), quoted(SCresourceSettingsText));
  EXPECT_EQ(readFile(exe() / "xkmress.ini"), SCresourceSettingsText);
  EXPECT_FALSE(fs::exists(docs() / "xkmress.ini"));
  EXPECT_EQ(eval("_loadxkmini nil"), "nil");
  EXPECT_FALSE(fs::exists(exe() / "xkm.ini"));
  writeFile(exe() / "xkm.ini", "port 1300\n");
  EXPECT_EQ(eval("_loadxkmini nil"), quoted("port 1300\n"));
  EXPECT_FALSE(fs::exists(docs() / "xkmuser.ini"));

  // A directory where the file should be cannot be created.
  bStandAlone = 0;
  fs::remove_all(docs());
  logSince();
  EXPECT_EQ(eval("[_loadressini _loadxkmini nil]"), "[nil nil]");
  const std::string log = logSince();
  EXPECT_NE(log.find("Error: XkmRess.ini file not found and not initialiazed\n"), std::string::npos);
  EXPECT_NE(log.find("Error: XkmUser.ini file not found and not initialiazed\n"), std::string::npos);
}

TEST_F(SettingsTest, FilesAreReadInPiecesAndOnlyWhenRegular)
{
  const std::string exact(1024, 'k');
  std::string withNul(2000, 'a');
  withNul[10] = 0;  // the first piece ends there, the second is whole
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {{exact, exact}, {exact + "z", exact + "z"}, {"", ""}, {withNul, std::string(10, 'a') + std::string(976, 'a')}};
  for (const Case& c : cases) {
    writeFile(docs() / "xkmress.ini", c.content);
    freshEnvironment();
    ASSERT_EQ(load("fun main() = _loadressini;;"), 0);
    MMpush(&m, valueOf("main"));
    ASSERT_EQ(Minterpreter(&m), 1);
    const int32_t s = MMget(&m, 0);
    ASSERT_NE(s, NIL);
    EXPECT_EQ(scriptStringAt(&m, s), c.expected) << c.content.size();
    m.pp = envSlot_;
  }
  // A directory, a device or a FIFO is unreadable: nil, and nothing waits.
  fs::remove(docs() / "xkmress.ini");
  fs::create_directory(docs() / "xkmress.ini");
  EXPECT_EQ(eval("_loadressini"), "nil");
  fs::remove(docs() / "xkmress.ini");
  fs::create_symlink("/dev/zero", docs() / "xkmress.ini");
  EXPECT_EQ(eval("_loadressini"), "nil");
  fs::remove(docs() / "xkmress.ini");
  ASSERT_EQ(mkfifo((docs() / "xkmuser.ini").c_str(), 0600), 0);
  EXPECT_EQ(eval("_loadxkmini nil"), "nil");
  // Writing one is refused and logged, without waiting for a reader.
  logSince();
  EXPECT_EQ(eval("_savexkmini \"port 1\""), quoted("port 1"));
  EXPECT_NE(logSince().find("xkmuser.ini : not a regular file, not written\n"), std::string::npos);
}

TEST_F(SettingsTest, OnlyThePrimaryMachineWrites)
{
  EXPECT_EQ(eval("_saveressini \"a b\""), quoted("a b"));
  EXPECT_EQ(readFile(docs() / "xkmress.ini"), "a b");
  EXPECT_EQ(eval("_saveressini nil"), "nil");
  EXPECT_EQ(readFile(docs() / "xkmress.ini"), "a b");
  KivoSuper = 0;
  EXPECT_EQ(eval("_saveressini \"other\""), quoted("other"));
  EXPECT_EQ(readFile(docs() / "xkmress.ini"), "a b");
  EXPECT_EQ(eval("_savexkmini \"other\""), quoted("other"));
  EXPECT_FALSE(fs::exists(docs() / "xkmuser.ini"));
  KivoSuper = 1;
  EXPECT_EQ(eval("_savexkmini \"echo 1\""), quoted("echo 1"));
  EXPECT_EQ(readFile(docs() / "xkmuser.ini"), "echo 1");
  bStandAlone = 1;
  EXPECT_EQ(eval("_savexkmini \"port 9\""), quoted("port 9"));
  EXPECT_EQ(readFile(exe() / "xkm.ini"), "port 9");
  EXPECT_EQ(readFile(docs() / "xkmuser.ini"), "echo 1");
}

TEST_F(SettingsTest, AnotherMachineReadsTheUserSettingsOnlyByTheirSignature)
{
  const std::string text = "port 1200\necho 0\n";
  writeFile(docs() / "xkmuser.ini", text);
  char sign[SP_SIGN_LEN + 1];
  SCincSignInit();
  SCincSign(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int64_t>(text.size()), sign);
  const std::string signature = std::string("#") + sign;
  EXPECT_EQ(eval("_loadxkmini nil"), quoted(text));  // the primary machine: always
  KivoSuper = 0;
  EXPECT_EQ(eval("_loadxkmini nil"), "nil");
  EXPECT_EQ(eval("_loadxkmini \"" + signature + "\""), quoted(text));
  EXPECT_EQ(eval("_loadxkmini \"" + signature + " \""), "nil");
  EXPECT_EQ(eval("_loadxkmini \"" + std::string(sign) + "\""), "nil");
  EXPECT_EQ(eval("_loadxkmini \"#\""), "nil");
}

// A save reads the configuration again and rebuilds the partitions, on
// every machine and also for nil; records handed out before stay readable.
TEST_F(SettingsTest, SavingReloadsTheConfigurationAndRebuildsThePartitions)
{
  static fs::path next;
  static int reloads = 0;
  reloads = 0;
  SChost.reloadConfig = [] {
    reloads++;
    SPregistPart((next / "cache").c_str(), "", 0);
    SPregistPart((next / "user").c_str(), "10", 1);
    return 0;
  };
  SPregistPart((root_ / "old-cache").c_str(), "", 0);
  SPregistPart((root_ / "old-user").c_str(), "10", 1);
  SPinitpack();
  Packdir* before = Firstpack;
  ASSERT_NE(before, nullptr);
  const std::string beforePath = before->path;
  int expected = 0;
  for (int primary : {1, 0}) {
    for (const char* value : {"\"port 5\"", "nil"}) {
      KivoSuper = primary;
      next = root_ / ("p" + std::to_string(expected));
      EXPECT_EQ(eval(std::string("_savexkmini ") + value), value == std::string("nil") ? "nil" : quoted("port 5"));
      EXPECT_EQ(reloads, ++expected);
      ASSERT_NE(Firstpack, nullptr);
      EXPECT_EQ(std::string(Firstpack->path), (next / "user").string() + "/");
      EXPECT_EQ(std::string(Cachepack->path), (next / "cache").string() + "/");
      EXPECT_EQ(SPregistrations.size(), 2u);
    }
  }
  EXPECT_EQ(std::string(before->path), beforePath);  // an old record is still there to read
}

TEST_F(SettingsTest, AFailedWriteIsLogged)
{
  // A file size limit makes the write of a regular file fail; the limit
  // leaves room for the run's own log, which is written meanwhile.
  const std::string before = log();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = before.size() + 65536;
  const std::string big(small.rlim_cur + 4096, 'x');
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> results;
  for (NativeFunction save : {SCsaveressini, SCsavexkmini}) {
    m.pp = envSlot_;
    pushString(big);
    save(&m);
    results.push_back(scriptStringAt(&m, MMget(&m, 0)) == big ? "same" : "other");
    m.pp = envSlot_;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(results, (std::vector<std::string>{"same", "same"}));  // the result stays the string
  const std::string text = log().substr(before.size());
  EXPECT_NE(text.find("xkmress.ini : could not be written whole\n"), std::string::npos) << text;
  EXPECT_NE(text.find("xkmuser.ini : could not be written whole\n"), std::string::npos) << text;
}

TEST_F(SettingsTest, Resources)
{
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      {"_getress \"lang\"", "nil"},
      {"_setress \"lang\" \"fr\"", "\"fr\""},
      {"_setress \"lang\" \"en\"", "\"en\""},
      {"_getress \"lang\"", "\"en\""},
      {"_setress \"other\" \"1\"", "\"1\""},
      {"_setress nil \"x\"", "nil"},
      {"_getress nil", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
  EXPECT_EQ(SCsizeress(&m), 2);  // one pair per name, the newest first
  EXPECT_EQ(show(MMgetglobal(&m, MM_GLOBAL_RESOURCES)), "[[\"other\" \"1\"] [[\"lang\" \"en\"] nil]]");
  EXPECT_EQ(eval("_setress \"lang\" nil"), "nil");
  EXPECT_EQ(eval("_getress \"lang\""), "nil");
  EXPECT_EQ(eval("_getress \"other\""), "\"1\"");
  EXPECT_EQ(SCsizeress(&m), 1);
}

struct ProxyCall {
  std::string host, port, mask;
  bool operator==(const ProxyCall&) const = default;
};
std::vector<ProxyCall> proxyCalls;
std::vector<int> versions, authentications;

TEST_F(SettingsTest, ProxySettings)
{
  proxyCalls.clear();
  versions.clear();
  authentications.clear();
  SChostnet.setproxy = [](const char* host, const char* port, const char* mask) {
    proxyCalls.push_back({host ? host : "(null)", port ? port : "(null)", mask ? mask : "(null)"});
    return 0;
  };
  SChostnet.socksVersion = [](int v) {
    versions.push_back(v);
    return 0;
  };
  SChostnet.socksAuthentication = [](int v) {
    authentications.push_back(v);
    return 0;
  };
  SChostnet.autoHTTPproxy = [] { return "http://proxy:3128"; };
  SChostnet.autoSOCKSproxy = [] { return ""; };
  const char* const calls[] = {"_definesocks \"socks.example:1081\" nil", "_definesocks \"socks.example\" \"255.0.0.0\"",
                               "_definesocks nil nil", "_definesocks \"No\" \"255.255.0.0\""};
  for (const char* c : calls) EXPECT_EQ(eval(c), "0") << c;
  EXPECT_EQ(proxyCalls, (std::vector<ProxyCall>{{"socks.example", "1081", "255.255.255.0"},
                                                {"socks.example", "1080", "255.0.0.0"},
                                                {"(null)", "1080", "255.255.255.0"},
                                                {"(null)", "1080", "255.255.0.0"}}));
  for (const char* v : {"\"5\"", "\"5 \"", "\"4\"", "nil", "\"6\""}) EXPECT_EQ(eval(std::string("_definesocksVersion ") + v), "0");
  EXPECT_EQ(versions, (std::vector<int>{5, 4, 4, 4, 4}));
  for (const char* v : {"\"yes\"", "\"YESterday\"", "\"no\"", "nil", "\"ye\""})
    EXPECT_EQ(eval(std::string("_definesocksAuthentication ") + v), "0");
  EXPECT_EQ(authentications, (std::vector<int>{1, 1, 0, 0, 0}));
  EXPECT_EQ(eval("_autodetectproxy"), "[\"http://proxy:3128\" \"\" \"255.255.255.0\"]");
  EXPECT_EQ(eval("_defineproxy \"a\" \"b\" \"c\""), "0");
  EXPECT_EQ(eval("_setuser \"bob\""), "nil");
  // No network layer: nothing to set, nothing found.
  SChostnet = {};
  EXPECT_EQ(eval("[_definesocks \"a:1\" nil _definesocksVersion \"5\" _autodetectproxy]"),
            "[0 0 [\"\" \"\" \"255.255.255.0\"]]");
}

}  // namespace
