/*
 * Checks how the text of xkm.ini turns into the launcher's global settings, and how the directory
 * paths are derived from the executable and the environment. The fixture writes an ini file into a
 * temporary folder, runs one or more of the three readers on it and compares the globals they
 * leave. Those globals outlive a test, so SetUp puts them back to known values first. The word
 * splitter and the path search are tested without the fixture.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kernel/net/socks.h"
#include "kernel/partition.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/xkm_ini.h"
#include "support/config.h"
#include "support/log.h"
#include "tests/support/log_capture.h"

namespace {

// Points the readers at a fresh xkm.ini and resets every value they set.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir_ = makeTempDir("cfg");
    // The readers find xkm.ini through these paths, so they must point at the new folder before
    // any load. The names ending in 2 carry a trailing slash.
    snprintf(execpath, KIVO_PATH_MAX, "%s", dir_.c_str());
    snprintf(execpath2, KIVO_PATH_MAX, "%s/", dir_.c_str());
    snprintf(lappdatapath, KIVO_PATH_MAX, "%s/support", dir_.c_str());
    snprintf(logfilespath, KIVO_PATH_MAX, "%s/logs", dir_.c_str());
    snprintf(logfilespath2, KIVO_PATH_MAX, "%s/logs/", dir_.c_str());
    bStandAlone = 0;
    STDPORT = 1200;
    MAX_TAPE_SIZE = 0x10000000;
    MaskEcho = 0xffffffffu;
    optionRuntimeChecks = 0;
    KivoBackgroundTask = 0;
    forcedIP[0] = HTTPproxy[0] = hardware3d[0] = 0;
    KIVO_DEVELOPER = 0;
    // Loads add to these two collections, so entries of an earlier test would upset the exact
    // comparisons below.
    requestedPlugins.clear();
    SPregistrations.clear();
    // After a null the getter gives an empty string, which the test of refused values relies on.
    SOCKSsetUsername(nullptr);
    SOCKSsetPassword(nullptr);
  }
  void TearDown() override
  {
    // A test may end with the log still open, so it is closed before its folder is removed.
    LOGclose();
    removeTree(dir_);
  }
  void ini(const std::string& text) { writeFile(dir_ + "/xkm.ini", text); }
  // GetStandAlone comes first because LoadXkmIni uses bStandAlone to choose the base folder of a
  // relative log path.
  void readAll()
  {
    GetStandAlone();
    LoadXkmIni();
    LoadXkmUserIni();
  }
  std::string dir_;
};

std::vector<std::string> cut(const std::string& line)
{
  // The splitter takes a writable, zero-terminated buffer, so the line is copied. Its words are
  // turned into strings before that buffer goes away; at most eight are accepted.
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back(0);
  char* words[8];
  int n = strCutting(buf.data(), words, 8);
  return std::vector<std::string>(words, words + n);
}

}  // namespace

TEST(ConfigWords, EscapedWordSplitting)
{
  // The backslashes are doubled for C++: the reader sees x\65y and makes character 65, an A. In
  // x\0651 the number stops after the three digits 065, so the 1 stays as text.
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"port 8080", {"port", "8080"}},
      {"  a   b\r\n", {"a", "b"}},
      {"key\tname value", {"key\tname", "value"}},  // a tab belongs to its word
      {"a\\ b c", {"a b", "c"}},                     // an escaped blank joins
      {"a\\nb", {"a\nb"}},
      {"x\\65y", {"xAy"}},                           // up to three decimal digits
      {"x\\0651", {"xA1"}},
      {"ab\\zcd e", {"ab", "e"}},                    // \z ends the word's text
      {"a\\\\b", {"a\\b"}},
      {"a\\qb", {"aqb"}},
      {"end\\", {"end"}},                            // a final backslash gives nothing
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cut(c.line), c.words) << "line: " << c.line;
}

TEST_F(ConfigTest, MissingFileKeepsDefaults)
{
  readAll();
  EXPECT_EQ(STDPORT, 1200);
  EXPECT_EQ(MAX_TAPE_SIZE, 0x10000000);
  EXPECT_EQ(MaskEcho, 0xffffffffu);
  EXPECT_EQ(flog, nullptr);
  EXPECT_TRUE(requestedPlugins.empty());
  EXPECT_TRUE(SPregistrations.empty());
}

TEST_F(ConfigTest, SystemKeys)
{
  ini("port 8080\n#plugin joypad\nplugin audio\nPORT 9090 extra\nmemorymax 512\n"
      "cache ./cache 100\ndisku ./user\nDiskA ./app 5\nlonely\n");
  readAll();
  EXPECT_EQ(STDPORT, 9090);  // later lines overwrite, keys without case
  // The value counts units of 262144 words: 512 * 262144 = 134217728.
  EXPECT_EQ(MAX_TAPE_SIZE, 134217728);
  EXPECT_EQ(requestedPlugins, std::set<std::string>{"audio"});
  // One entry for each of the cache, disku and DiskA lines, in file order. The disku line has no
  // third word, so its capacity is empty.
  ASSERT_EQ(SPregistrations.size(), 3u);
  EXPECT_EQ(SPregistrations[0].directory, "./cache");
  EXPECT_EQ(SPregistrations[0].capacity, "100");
  EXPECT_EQ(SPregistrations[0].kind, 0);
  EXPECT_EQ(SPregistrations[1].capacity, "");
  EXPECT_EQ(SPregistrations[1].kind, 1);
  EXPECT_EQ(SPregistrations[2].kind, 2);
}

TEST_F(ConfigTest, PortThatIsNotANumberGivesZero)
{
  // The default of 1200 is not kept: a port line with no digits still overwrites it.
  ini("port abc\n");
  readAll();
  EXPECT_EQ(STDPORT, 0);
}

TEST_F(ConfigTest, MemorymaxStaysAValidPositiveWordCount)
{
  // Units are held between 1 and 8191. 8191 * 262144 = 2147221504 still fits a signed 32-bit int,
  // while 8192 units would be 2^31 and overflow it.
  struct Case {
    const char* value;
    int words;
  } cases[] = {{"1", 262144}, {"8191", 8191 * 262144}, {"9000", 8191 * 262144}, {"0", 262144}, {"-3", 262144}};
  for (const Case& c : cases) {
    ini(std::string("memorymax ") + c.value + "\n");
    LoadXkmIni();
    EXPECT_EQ(MAX_TAPE_SIZE, c.words) << c.value;
  }
}

TEST_F(ConfigTest, PluginNamesAreTrimmedAndTabsKeepLinesOneWord)
{
  // key<TAB>name is one word for the system reader: ignored. A blank then a
  // name with a trailing tab requests the name without the tab.
  ini("plugin\tjoypad\nplugin sqlite3\t\nplugin audio\nplugin audio\n");
  LogCapture log;
  LoadXkmIni();
  EXPECT_EQ(requestedPlugins, (std::set<std::string>{"audio", "sqlite3"}));
  // The second audio line finds the name already in the set, so it is logged once and changes
  // nothing.
  EXPECT_EQ(log.count("[SCregistStaticPlugin] Plugin already requested: audio\n"), 1);
}

TEST_F(ConfigTest, StandaloneFromTheFirstStandaloneLineOnly)
{
  ini("port 1\nstandalone YES\nstandalone no\n");
  GetStandAlone();
  EXPECT_EQ(bStandAlone, 1);
  // The flag is 1 from the load before, so the 0 expected next means that an unknown word clears
  // it, and that the later yes is not looked at.
  ini("standalone maybe\nstandalone yes\n");
  GetStandAlone();
  EXPECT_EQ(bStandAlone, 0);
}

TEST_F(ConfigTest, LogDirectoryRule)
{
  // A leading dot is replaced by the base folder: the executable's when standalone, otherwise the
  // support folder. Any other value is taken as it stands, even a relative one such as rel/logs.
  struct Case {
    int standalone;
    const char* value;
    std::string expected;
  } cases[] = {
      {1, "./mylogs", dir_ + "/mylogs"},
      {0, "./mylogs", dir_ + "/support/mylogs"},
      {1, ".\\\\win", dir_ + "\\win"},  // the file says .\\win: the reader unescapes it
      {0, "/var/log/kivo", "/var/log/kivo"},
      {0, "rel/logs", "rel/logs"},
  };
  for (const Case& c : cases) {
    // Set directly, since these files have no standalone line and GetStandAlone is not run.
    bStandAlone = c.standalone;
    ini(std::string("logsp ") + c.value + "\n");
    LoadXkmIni();
    EXPECT_EQ(std::string(logfilespath), c.expected) << c.value;
    EXPECT_EQ(std::string(logfilespath2), c.expected + "/") << c.value;
  }
}

TEST_F(ConfigTest, UserKeys)
{
  // The echo mask is hexadecimal, so 1F gives 31. The switch words match in either case, and the
  // second word of the 3dhardware line is dropped.
  ini("echo 1F\nruntime-checks ON\nbackgroundTask yes\nforcedIP 10.1.2.3\nHTTPproxy proxy:8080\n"
      "3dhardware OpenGL OpenGL\ndeveloper_mode Yes\nSocks5Uname bob\nSocks5Pword s3cret\n");
  readAll();
  EXPECT_EQ(MaskEcho, 31u);
  EXPECT_EQ(optionRuntimeChecks, 1);
  EXPECT_EQ(KivoBackgroundTask.load(), 1);
  EXPECT_STREQ(forcedIP, "10.1.2.3");
  EXPECT_STREQ(HTTPproxy, "proxy:8080");
  EXPECT_STREQ(hardware3d, "OpenGL");
  EXPECT_EQ(KIVO_DEVELOPER, 1);
  EXPECT_STREQ(SOCKSgetUsername(), "bob");
  EXPECT_STREQ(SOCKSgetPassword(), "s3cret");
}

TEST_F(ConfigTest, UserKeysSplitAtTabsWithoutEscapes)
{
  ini("echo\t1F\nforcedIP\ta\\ b\n");
  LoadXkmUserIni();
  EXPECT_EQ(MaskEcho, 31u);
  EXPECT_STREQ(forcedIP, "a\\");
}

TEST_F(ConfigTest, EchoReadsLeadingHexDigits)
{
  // Reading stops at the first character that is not a hex digit. So 0x10 gives 0, as the x ends
  // it after the first zero, and a0g gives 0xa0; no digit at all gives 0.
  struct Case {
    const char* value;
    uint32_t mask;
  } cases[] = {{"1F", 31}, {"0x10", 0}, {"ffffffff", 0xffffffffu}, {"18", 0x18}, {"zz", 0}, {"a0g", 0xa0}};
  for (const Case& c : cases) {
    ini(std::string("echo ") + c.value + "\n");
    LoadXkmUserIni();
    EXPECT_EQ(MaskEcho, c.mask) << c.value;
  }
}

TEST_F(ConfigTest, ValuesThatDoNotFitOrDoNotMatchChangeNothing)
{
  // Each length is one more than the longest accepted, which the second half of the test loads. A
  // value too long is dropped whole, not shortened, so the empty strings from SetUp remain.
  std::string ip64(64, '1'), proxy64(64, 'p'), hw128(128, 'h'), user255(255, 'u');
  ini("runtime-checks on\nruntime-checks maybe\ndeveloper_mode yes\nforcedIP " + ip64 + "\nHTTPproxy " + proxy64 +
      "\n3dhardware " + hw128 + "\nSocks5Uname " + user255 + "\nbackgroundTask no\n");
  LoadXkmUserIni();
  // Still 1 from the first line: maybe is neither on nor off and leaves the earlier value alone.
  EXPECT_EQ(optionRuntimeChecks, 1);
  EXPECT_STREQ(forcedIP, "");
  EXPECT_STREQ(HTTPproxy, "");
  EXPECT_STREQ(hardware3d, "");
  EXPECT_STREQ(SOCKSgetUsername(), "");
  EXPECT_EQ(KivoBackgroundTask.load(), 0);
  // The longest accepted values.
  ini("forcedIP " + std::string(63, '1') + "\nHTTPproxy " + std::string(63, 'p') + "\n3dhardware " +
      std::string(127, 'h') + "\nSocks5Uname " + std::string(254, 'u') + "\ndeveloper_mode no\n");
  LoadXkmUserIni();
  EXPECT_EQ(strlen(forcedIP), 63u);
  EXPECT_EQ(strlen(HTTPproxy), 63u);
  EXPECT_EQ(strlen(hardware3d), 127u);
  EXPECT_EQ(strlen(SOCKSgetUsername()), 254u);
  // The first file said yes, so this 0 comes from the no line.
  EXPECT_EQ(KIVO_DEVELOPER, 0);
}

TEST_F(ConfigTest, LogYesThenNo)
{
  ini("log yes\n");
  LoadXkmUserIni();
  ASSERT_NE(flog, nullptr);
  // Copied while the log is open, so the check at the end does not depend on what the second load
  // does to the global.
  std::string file = logfilespath2;
  ini("log no\n");
  LoadXkmUserIni();
  EXPECT_EQ(flog, nullptr);
  EXPECT_EQ(flaglog, 0);
  EXPECT_EQ(readFile(file), "");  // the file was created
}

TEST_F(ConfigTest, OverlongLineEndsTheFileForEveryReader)
{
  // The 5000-character value is too long for one line, and reading ends there: port keeps the 8080
  // read before it, and the standalone and echo lines after it have no effect.
  ini("port 8080\nstandalone " + std::string(5000, 'y') + "\nport 9090\nstandalone yes\necho 0\n");
  readAll();
  EXPECT_EQ(STDPORT, 8080);
  EXPECT_EQ(bStandAlone, 0);
  EXPECT_EQ(MaskEcho, 0xffffffffu);
  // 4095 characters before the line feed is still a line.
  ini("port " + std::string(4090, '7') + "\nport 9090\n");
  // "port " and 4090 digits make 4095 characters. Reaching 9090 on the next line means the long
  // one did not end the file.
  LoadXkmIni();
  EXPECT_EQ(STDPORT, 9090);
}

TEST(ConfigDirectories, FindPathsFromExecutableTmpdirAndHome)
{
  std::string exe = GetApplicationResourcesDir("");
  ASSERT_FALSE(exe.empty());
  // The executable folder's last component names the folder under TMPDIR: for /opt/kivo/bin the
  // cache path would be /work-tmp/bin/cache. The assertion above keeps an empty path from getting
  // this far.
  std::string last = exe.substr(exe.rfind('/') + 1);
  setenv("TMPDIR", "/work-tmp", 1);
  setenv("HOME", "/home/someone", 1);
  ASSERT_EQ(FindPaths(), 0);
  EXPECT_EQ(std::string(execpath), exe);
  EXPECT_EQ(std::string(execpath2), exe + "/");
  EXPECT_EQ(std::string(lappdatapath), exe);
  EXPECT_EQ(std::string(mydcmtspath), "/home/someone/Documents");
  EXPECT_EQ(std::string(mydcmtspathsub2), "/home/someone/Documents/");
  EXPECT_EQ(std::string(cachepath), "/work-tmp/" + last + "/cache");
  EXPECT_EQ(std::string(logfilespath), "/work-tmp/" + last + "/logs");
  EXPECT_EQ(std::string(logfilespath2), "/work-tmp/" + last + "/logs/");
  // With TMPDIR unset, the temporary folder falls back to /tmp.
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDir("/x"), "/tmp/x");
  EXPECT_EQ(GetApplicationSupportDir("/s"), exe + "/s");
}
