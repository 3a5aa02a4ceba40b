// Host natives over a network layer of the test's own, and environment
// natives over a real names table.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/hostinfo.h"
#include "kernel/hostnet.h"
#include "kernel/tests/sysnative_fixture.h"

namespace {

// USER as the test sets it, put back afterwards.
class UserVariable {
 public:
  UserVariable()
  {
    if (const char* u = getenv("USER")) saved_ = u;
  }
  ~UserVariable()
  {
    if (saved_)
      setenv("USER", saved_->c_str(), 1);
    else
      unsetenv("USER");
  }

 private:
  std::optional<std::string> saved_;
};

// Two local addresses and a resolver that knows one name.
const SChostNetwork twoAddresses = {
    [] { return "testhost"; },
    [] { return 2; },
    [](char* buf, int n) {
      strcpy(buf, n == 1 ? "10.0.0.2" : "10.0.0.1");
      return 0;
    },
    [](char* buf, const char* name) { return strcmp(name, "known") == 0 ? strcpy(buf, "10.9.9.9") : nullptr; },
    [](char* buf, const char* address) { return strcpy(buf, address); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class HostTest : public SysNativeTest {
 protected:
  HostTest()
      : SysNativeTest({"_hostname", "_hostIP", "_hostIPall", "_setLocalIPnumber", "_gethostbyname", "_getnamebyIP",
                       "osInfos", "getUserName", "getUserRealName", "getKivoPath"})
  {
  }
  void TearDown() override
  {
    SChostnet = {};
    SClocalIPnumber = 0;
    SysNativeTest::TearDown();
  }
  UserVariable user_;
};

TEST_F(HostTest, NamesAndAddresses)
{
  SChostnet = twoAddresses;
  struct Case {
    const char* expression;
    const char* result;
  } cases[] = {
      {"_hostname", "\"testhost\""},
      {"_hostIPall", "[\"10.0.0.1\" [\"10.0.0.2\" nil]]"},
      {"_hostIP", "\"10.0.0.1\""},
      {"_setLocalIPnumber 1", "1"},
      {"_hostIP", "\"10.0.0.2\""},
      // As many as there are addresses: address 0; the argument is the result.
      {"_setLocalIPnumber 2", "2"},
      {"_hostIP", "\"10.0.0.1\""},
      {"_setLocalIPnumber 1; _setLocalIPnumber nil", "nil"},
      {"_hostIP", "\"10.0.0.1\""},
      {"_setLocalIPnumber 1; _setLocalIPnumber (-1)", "-1"},
      {"_hostIP", "\"10.0.0.1\""},
      {"_gethostbyname \"known\"", "\"10.9.9.9\""},
      {"_gethostbyname \"unknown\"", "nil"},
      {"_gethostbyname nil", "nil"},
      {"_getnamebyIP \"127.0.0.1\"", "\"127.0.0.1\""},
      {"_getnamebyIP nil", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
  // A forced address wins over the chosen one.
  EXPECT_EQ(eval("_setLocalIPnumber 1"), "1");
  snprintf(forcedIP, sizeof forcedIP, "%s", "1.2.3.4");
  EXPECT_EQ(eval("_hostIP"), "\"1.2.3.4\"");
  // No network layer: no name, no address, nothing resolved.
  SChostnet = {};
  forcedIP[0] = 0;
  EXPECT_EQ(eval("[_hostname _hostIP _hostIPall _gethostbyname \"known\"]"), "[\"\" \"\" nil nil]");
}

TEST_F(HostTest, SystemUserAndPath)
{
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(eval("osInfos"), std::string("[\"") + u.sysname + "\" \"" + u.release + "\" \"" + u.version + "\" \"" +
                                 u.machine + "\"]");
  EXPECT_NE(logSince().find("KIVOosInfos entering\n"), std::string::npos);

  unsetenv("USER");
  EXPECT_EQ(eval("[getUserName getUserRealName]"), "[nil nil]");
  const std::string log = logSince();
  EXPECT_NE(log.find("KIVOgetUserName entering\n"), std::string::npos);
  EXPECT_NE(log.find("KIVOgetUserRealName entering\n"), std::string::npos);
  EXPECT_EQ(log.find("KIVOgetUserRealName error"), std::string::npos);

  // A name without an entry: the error line, then USER itself.
  setenv("USER", "no-such-kivo-user", 1);
  EXPECT_EQ(eval("[getUserName getUserRealName]"), "[\"no-such-kivo-user\" \"no-such-kivo-user\"]");
  EXPECT_NE(logSince().find("KIVOgetUserRealName error : "), std::string::npos);
  // A real account gives its entry's name.
  if (struct passwd* pw = getpwuid(getuid())) {
    setenv("USER", pw->pw_name, 1);
    EXPECT_EQ(eval("getUserRealName"), std::string("\"") + pw->pw_name + "\"");
  }

  snprintf(execpath2, sizeof execpath2, "%s", "/opt/kivo/");
  EXPECT_EQ(eval("getKivoPath"), "\"/opt/kivo/\"");
}

// ---- environments -----------------------------------------------------------------

int32_t gEnvSlot = 0;

// _mkchn: an unplugged channel value whose environment is the one
// packages are loaded into; _mkenv: that environment.
int mkchn(Mmachine* m)
{
  for (int32_t w : {NIL, m->tapeEnd[gEnvSlot], NIL, ITOO(0)})
    if (MMpush(m, w) < 0) return -1;
  if (MMpush(m, ITOO(4)) < 0) return -1;
  return MBdeftab(m);
}
int mkenv(Mmachine* m) { return MMpush(m, m->tapeEnd[gEnvSlot]); }

class EnvTest : public SysNativeTest {
 protected:
  EnvTest()
      : SysNativeTest({"_envfirstname", "_envList", "_envHasFun", "_envPkgIsLoaded", "_envListInPkg"})
  {
  }
  void SetUp() override
  {
    SysNativeTest::SetUp();
    static const NativeDefinition rows[] = {{"Env", -3, nullptr, nullptr},
                                            {"_mkchn", 0, "fun [] Chn", mkchn},
                                            {"_mkenv", 0, "fun [] Env", mkenv}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "envt", 3, rows), 0);
    // The system packages become the names table, as at the machine start.
    MMpush(&m, m.tapeEnd[envSlot_]);
    ASSERT_EQ(createInitialEnvironment(&m), 0);
    const int32_t table = MMpull(&m);
    MMsetglobal(&m, MM_GLOBAL_INITENV, table);
    m.tapeEnd[envSlot_] = m.tapeEnd[baseEnvSlot_] = table;
    gEnvSlot = envSlot_;
  }

  // Loads the packages in order, runs main() of the last; main's result
  // as a list of descriptions, each as its fields joined by "|".
  std::vector<std::string> listOf(const std::vector<std::pair<std::string, std::string>>& packages)
  {
    freshEnvironment();
    for (const auto& [name, source] : packages) EXPECT_EQ(load(source, name.c_str()), 0) << source;
    MMpush(&m, valueOf("main"));
    EXPECT_EQ(Minterpreter(&m), 1);
    std::vector<std::string> out;
    for (int32_t c = MMget(&m, 0); c != NIL; c = MMfetch(&m, OTOP(c), 1)) {
      const int32_t d = MMfetch(&m, OTOP(c), 0);
      std::string text;
      for (int32_t i = 0; i < MMsize(&m, OTOP(d)); i++) {
        const int32_t w = MMfetch(&m, OTOP(d), i);
        text += (i ? "|" : "") + (w == NIL ? "nil" : ISREF(w) ? scriptStringAt(&m, w) : std::to_string(OTOI(w)));
      }
      out.push_back(text);
    }
    m.pp = envSlot_;
    return out;
  }
  // The number of names in the names table.
  int systemNames()
  {
    int n = 0;
    const int32_t table = OTOP(MMgetglobal(&m, MM_GLOBAL_INITENV));
    for (int h = 0; h < MNAMES_SIZE; h++)
      for (int32_t c = MMfetch(&m, table, h); c != NIL; c = MMfetch(&m, OTOP(c), 1)) n++;
    return n;
  }
};

TEST_F(EnvTest, ListsThePackagesThenTheInitialEnvironmentBucketByBucket)
{
  const std::vector<std::string> all =
      listOf({{"pkg", "fun a(x) = x;; var b = 3;; fun main() = _envList _mkchn;;"}});
  ASSERT_EQ(static_cast<int>(all.size()), 3 + systemNames());
  // The package's declarations in their list order (newest first).
  EXPECT_EQ(all[0], "main|fun [] [[S S I S] r1]|0|pkg");
  EXPECT_EQ(all[1], "b|I|-1|pkg");
  EXPECT_EQ(all[2], "a|fun [u0] u0|1|pkg");
  // Then every system name, in bucket order.
  int32_t lastHash = -1;
  bool sawItoa = false;
  for (size_t i = 3; i < all.size(); i++) {
    const std::string& d = all[i];
    const size_t bar = d.find('|');
    EXPECT_EQ(d.substr(d.rfind('|') + 1), "Initial environment") << d;
    const int32_t h = Mnamehash(d.substr(0, bar).c_str());
    EXPECT_GE(h, lastHash) << d;
    lastHash = h;
    sawItoa = sawItoa || d == "itoa|fun [I] S|1|Initial environment";
  }
  EXPECT_TRUE(sawItoa);

  // A nil channel lists the initial environment alone, and says so.
  logSince();
  const std::vector<std::string> initial = listOf({{"pkg", "fun main() = _envList nil;;"}});
  EXPECT_EQ(static_cast<int>(initial.size()), systemNames());
  std::vector<std::string> tail(all.begin() + 3, all.end());
  EXPECT_EQ(initial, tail);
  const std::string log = logSince();
  EXPECT_NE(log.find("KIVOenvList entering\n"), std::string::npos);
  EXPECT_NE(log.find("KIVOenvList given channel is nil : set it the initial environment\n"), std::string::npos);
}

TEST_F(EnvTest, FindsNamesAndPackages)
{
  const std::string prelude = "fun itoa(x) = \"mine\";;\n";
  struct Case {
    const char* body;
    const char* result;
    const char* logLine;
  } cases[] = {
      // The script's itoa hides the system one and is found first.
      {"_envHasFun _mkchn \"itoa\"", "[\"itoa\" \"fun [u0] S\" 1 \"pkg\"]", "KIVOenvHasFun entering\n"},
      {"_envHasFun nil \"itoa\"", "[\"itoa\" \"fun [I] S\" 1 \"Initial environment\"]",
       "KIVOenvHasFun given channel is nil : set it the initial environment\n"},
      {"_envHasFun _mkchn \"nosuchname\"", "nil", nullptr},
      {"_envHasFun _mkchn nil", "nil", "KIVOenvHasFun no function provided !\n"},
      {"_envPkgIsLoaded _mkchn \"pkg\"", "1", "KIVOenvPkgIsLoaded entering\n"},
      {"_envPkgIsLoaded _mkchn \"empty\"", "1", nullptr},
      // System packages are in the names table, which is not searched.
      {"_envPkgIsLoaded _mkchn \"sys\"", "0", nullptr},
      {"_envPkgIsLoaded _mkchn nil", "nil", "KIVOenvPkgIsLoaded no package provided !\n"},
      {"_envPkgIsLoaded nil \"pkg\"", "nil", "KIVOenvPkgIsLoaded no channel provided !\n"},
      {"_envListInPkg _mkchn \"empty\"", "nil", "KIVOenvListInPkg entering\n"},
      {"_envListInPkg _mkchn \"sys\"", "nil", nullptr},
      {"_envListInPkg nil \"pkg\"", "nil", "KIVOenvListInPkg one argument at least is nil\n"},
      {"_envListInPkg _mkchn nil", "nil", "KIVOenvListInPkg one argument at least is nil\n"},
      {"_envfirstname _mkenv", "\"pkg\"", nullptr},
      {"_envfirstname nil", "nil", nullptr},
  };
  for (const Case& c : cases) {
    freshEnvironment();
    ASSERT_EQ(load("", "empty"), 0);
    ASSERT_EQ(load(prelude + "fun main() = " + c.body + ";;"), 0) << c.body;
    logSince();
    ASSERT_EQ(call("main"), 1) << c.body;
    EXPECT_EQ(result, c.result) << c.body;
    if (c.logLine) {
      EXPECT_NE(logSince().find(c.logLine), std::string::npos) << c.body;
    }
  }
  const std::vector<std::string> own =
      listOf({{"pkg", "fun a(x) = x;; fun main() = _envListInPkg _mkchn \"pkg\";;"}});
  EXPECT_EQ(own, (std::vector<std::string>{"main|fun [] [[S S I] r1]|0", "a|fun [u0] u0|1"}));
}

}  // namespace
