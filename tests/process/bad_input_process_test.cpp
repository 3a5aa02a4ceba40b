// Bad input given to a real kivo: each kind is generated here, small, and
// must end in a clear message, a machine that goes on as it was, and a
// clean exit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

namespace {

const char* const kIni =
    "cache ./\n"
    "disku ./\n"
    "diska ./\n"
    "log yes\n"
    "logsp ./logs\n"
    "echo 1f\n";

std::string repeat(const std::string& text, int n)
{
  std::string out;
  for (int i = 0; i < n; i++) out += text;
  return out;
}

// Runs master.pkg (with the given files beside it) until the machine ends.
KivoRun runMaster(KivoFixture& fx, const std::string& master,
                  std::initializer_list<std::pair<const char*, std::string>> files = {})
{
  fx.writeIni(kIni);
  fx.writeAppFile("locked/master.pkg", master);
  for (const auto& [name, text] : files) fx.writeAppFile(name, text);
  return fx.run(120s);
}

}  // namespace

// Far deeper than the nesting limit: the test compile reports the limit and
// the master runs on; the load itself fails with the message and raises the
// loader's error, which ends the script and the machine cleanly.
TEST(BadInputProcess, DeepNestingFailsTheLoadWithItsMessage)
{
  KivoFixture fx;
  const int deep = 100000;
  KivoRun run = runMaster(fx,
                          "fun main(port) = _fooS \"before\"; _fooS _testpak \"deep.pkg\"; _fooS \"after\";\n"
                          "  _load \"deep.pkg\"; _fooS \"not reached\";;\n",
                          {{"deep.pkg", "fun f() =\n" + repeat("(\n", deep) + "1" + repeat(")", deep) + ";;\n"}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0);
  const std::string tail = run.log.substr(run.log.size() > 6000 ? run.log.size() - 6000 : 0);
  // One bracket a line: the marked line is the one that went too deep.
  EXPECT_TRUE(inOrder(run.log, {"before\n", "deep.pkg", "(!) Line #1002:",
                                ">>> ERROR - nesting deeper than 1000 levels <<<", "after\n", "File : ", "deep.pkg",
                                "(!) Line #1002:", ">>> ERROR - nesting deeper than 1000 levels <<<", "Script failed",
                                "Kivo VM closed\n"}))
      << tail;
  EXPECT_EQ(run.log.find("not reached\n"), std::string::npos);
}

// a.pkg includes b.pkg, which includes a.pkg again: the inner include fails
// with the chain named, and so does every load of the chain in turn.
TEST(BadInputProcess, IncludeCycleFailsTheLoadNamingTheChain)
{
  KivoFixture fx;
  KivoRun run = runMaster(fx,
                          "fun main(port) = _fooS \"before\"; _load \"a.pkg\"; _fooS \"not reached\";;\n",
                          {{"a.pkg", "include \"b.pkg\";;\nfun a() = 1;;\n"},
                           {"b.pkg", "include \"a.pkg\";;\nfun b() = 2;;\n"}});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(inOrder(run.log, {"before\n", "a.pkg : include cycle a.pkg -> b.pkg -> a.pkg\n",
                                "'a.pkg' cannot be included", "'b.pkg' cannot be included", "Script failed",
                                "Kivo VM closed\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("not reached\n"), std::string::npos);
}

// A package that includes itself.
TEST(BadInputProcess, PackageIncludingItselfFailsToLoad)
{
  KivoFixture fx;
  KivoRun run = runMaster(fx, "include \"locked/master.pkg\";;\nfun main(port) = _fooS \"not reached\";;\n");
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(inOrder(run.log, {"locked/master.pkg : include cycle locked/master.pkg -> locked/master.pkg\n",
                                "'locked/master.pkg' cannot be included", "Kivo VM closed\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("not reached\n"), std::string::npos);
}

// A chain of distinct packages, each including the next: up to the depth
// bound it loads and runs, one more fails with the chain named.
TEST(BadInputProcess, IncludeChainIsBoundedInDepth)
{
  // The master is the first link, so it may include a chain of 63.
  for (int length : {63, 64}) {
    SCOPED_TRACE(length);
    KivoFixture fx;
    fx.writeIni(kIni);
    for (int i = 1; i <= length; i++) {
      const std::string next = i < length ? "include \"p" + std::to_string(i + 1) + ".pkg\";;\n" : "";
      fx.writeAppFile("p" + std::to_string(i) + ".pkg", next + "fun f" + std::to_string(i) + "() = " +
                                                              std::to_string(i) + ";;\n");
    }
    fx.writeAppFile("locked/master.pkg", "include \"p1.pkg\";;\nfun main(port) = _fooId f" +
                                             std::to_string(length) + "; _closemachine;;\n");
    KivoRun run = fx.run(120s);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0);
    if (length == 63) {
      EXPECT_TRUE(inOrder(run.log, {"Loading complete", "\n63\n", "Kivo VM closed\n"})) << run.log;
    } else {
      EXPECT_TRUE(inOrder(run.log, {"p64.pkg : packages nested more than 64 deep: locked/master.pkg -> p1.pkg -> ",
                                    "-> p63.pkg -> p64.pkg\n", "'p64.pkg' cannot be included",
                                    "'p1.pkg' cannot be included", "Kivo VM closed\n"}))
          << run.log;
    }
  }
}

// A script that never returns hears SIGINT or SIGTERM: the life test ends
// the run once the quit flag is set and the process exits by itself.
TEST(BadInputProcess, EndlessScriptsEndOnASignal)
{
  const struct {
    const char* master;
    int signal;
  } cases[] = {
      {"fun main(port) = _fooS \"looping\"; while 1 do 0;;\n", SIGINT},
      // a recursion that never returns, then a tail call that never ends
      {"fun spin(x) = 1 + spin x;;\nfun main(port) = _fooS \"looping\"; spin 0;;\n", SIGTERM},
      {"fun spin(x) = if x then spin x else 0;;\nfun main(port) = _fooS \"looping\"; spin 1;;\n", SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.master);
    KivoFixture fx;
    fx.writeIni(kIni);
    fx.writeAppFile("locked/master.pkg", c.master);
    KivoRun run = fx.run(
        120s, [](const std::string& log) { return log.find("looping\n") != std::string::npos; }, c.signal);
    ASSERT_FALSE(run.timedOut) << run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(inOrder(run.log, {"looping\n", "Kivo VM Kill.\n", "Kivo VM closed\n"})) << run.log;
  }
}

// A long load hears the stop at its next declaration and fails as a load.
TEST(BadInputProcess, LongLoadEndsOnASignal)
{
  std::string big;
  for (int i = 0; i < 100000; i++) big += "fun f" + std::to_string(i) + "(x) = x + 1;;\n";
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.writeAppFile("big.pkg", big);
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = _fooS \"loading\"; _load \"big.pkg\"; _fooS \"loaded\"; _closemachine;;\n");
  KivoRun run = fx.run(300s, [](const std::string& log) {
    const size_t at = log.find("loading\n");
    return at != std::string::npos && log.find("fun f100 :", at) != std::string::npos;
  });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(inOrder(run.log, {"loading\n", "big.pkg", ">>> ERROR - load stopped: the process is ending <<<",
                                "Kivo VM closed\n"}))
      << run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);
  EXPECT_EQ(run.log.find("loaded\n"), std::string::npos);
  EXPECT_EQ(run.log.find("fun f99999 :"), std::string::npos);
}

// Devices, FIFOs and directories in a partition are never read to their
// end: the readers give nil with a log line and the script runs on.
TEST(BadInputProcess, ReadersOpenRegularFilesOnly)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n");
  const std::string docs = fx.homeDir() + "/Documents";
  std::filesystem::create_directories(docs + "/adir");
  std::filesystem::create_symlink("/dev/zero", docs + "/zero.pkg");
  ASSERT_EQ(mkfifo((docs + "/fifo.pkg").c_str(), 0600), 0);
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _fooS \"start\";\n"
                  "  _fooS _fileSign _checkpack \"zero.pkg\";\n"
                  "  _fooS _getpack _checkpack \"fifo.pkg\";\n"
                  "  _fooS _getpack _checkpack \"adir\";\n"
                  "  _fooS _testpak \"fifo.pkg\";\n"
                  "  _fooId _load \"zero.pkg\";\n"
                  "  _fooS \"end\";\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log.substr(run.log.size() > 3000 ? run.log.size() - 3000 : 0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(inOrder(run.log, {"start\n", "zero.pkg : not a regular file\n", "NIL\n",
                                "fifo.pkg : not a regular file\n", "NIL\n", "adir : not a regular file\n",
                                "NIL\n", "fifo.pkg : not a regular file\n", "zero.pkg : not a regular file\n",
                                "end\n", "Kivo VM closed\n"}))
      << run.log.substr(run.log.find("Loading complete"));
}

// A write that fails (a full device) answers nil with the open's log line;
// the script runs on and a good write still answers 0.
TEST(BadInputProcess, FailedWritesAnswerNil)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n");
  const std::string docs = fx.homeDir() + "/Documents";
  std::filesystem::create_directories(docs);
  for (const char* name : {"full.txt", "full2.txt", "full3.txt"})
    std::filesystem::create_symlink("/dev/full", docs + "/" + name);
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _fooS \"start\";\n"
                  "  _fooId _storepack \"hello\" \"full.txt\";\n"
                  "  _fooId _createpack \"hello\" _getmodifypack \"full2.txt\";\n"
                  "  _fooId _appendpack \"hello\" _getmodifypack \"full3.txt\";\n"
                  "  _fooId _storepack \"hello\" \"good.txt\";\n"
                  "  _fooS \"end\";\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(inOrder(run.log, {"start\n", "_storepack error (fopen) : 28  No space left on device\nfor file : ",
                                "full.txt\n", "NIL\n", "_createpack : Could not open file : ", "full2.txt\n", "NIL\n",
                                "_appendpack : Could not open file : ", "full3.txt\n", "NIL\n", "0\n", "end\n",
                                "Kivo VM closed\n"}))
      << run.log.substr(run.log.find("Loading complete"));
  EXPECT_EQ(readFile(docs + "/good.txt"), "hello");
  // The devices are left where they were.
  EXPECT_TRUE(std::filesystem::is_symlink(docs + "/full.txt"));
}

// A line over 4,095 characters in xkm.ini ends the reading there: the log
// says at which line, once, and the keys after it are not read.
TEST(BadInputProcess, LongConfigurationLineIsReported)
{
  KivoFixture fx;
  fx.writeIni(std::string(kIni) + "# " + std::string(5000, 'x') + "\nport 8080\n");
  fx.writeAppFile("locked/master.pkg", "fun main(port) = _fooId port; _closemachine;;\n");
  KivoRun run = fx.run(60s);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  const std::string said = "line 7 of " + fx.appDir() + "/xkm.ini is longer than 4095 characters: the rest of the file "
                                                         "is not read\n";
  EXPECT_NE(run.log.find(said), std::string::npos) << run.log.substr(0, 3000);
  EXPECT_EQ(run.log.find(said), run.log.rfind(said));
  EXPECT_TRUE(inOrder(run.log, {"Loading complete", "\n1200\n", "Kivo VM closed\n"}));
}
