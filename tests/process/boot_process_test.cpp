// The boot path end to end: kivo alone loads locked/master.pkg through the
// partitions and calls main with the server port.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/process_fixture.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

using namespace std::chrono_literals;

namespace {

// Cache, user disk and application disk, the last one the executable's
// directory where the fixture puts locked/.
const char* const kIni =
    "cache ./\n"
    "disku ./\n"
    "diska ./\n"
    "log yes\n"
    "logsp ./logs\n"
    "echo 1f\n";

KivoRun boot(KivoFixture& fx, const std::string& master)
{
  fx.writeIni(kIni);
  fx.writeAppFile("locked/master.pkg", master);
  return fx.run(60s);  // ends by itself: the machine dies
}

// Gone, or ended and waiting for whoever took it over to reap it.
bool ended(pid_t pid)
{
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

}  // namespace

// A kivo the fixture started ends with the test process that started it,
// also when that process is killed: one left running would go on using the
// links, ports and files of the tests after it.
TEST(BootProcess, AKivoEndsWithTheKilledTestThatStartedIt)
{
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // Another test process: runs an idle kivo, tells the fixture's root once
    // main has run, and waits to be killed.
    close(toParent[0]);
    KivoFixture fx;
    fx.writeIni(kIni);
    fx.writeAppFile("locked/master.pkg", "fun main(port) = _fooS \"idle now\";;\n");
    bool told = false;
    fx.whileRunning([&](const std::string& log) {
      if (told || log.find("idle now") == std::string::npos) return;
      const std::string root = fx.root() + "\n";
      told = write(toParent[1], root.data(), root.size()) == static_cast<ssize_t>(root.size());
    });
    fx.run(120s);
    _exit(0);
  }
  close(toParent[1]);
  std::string root;
  char c;
  while (read(toParent[0], &c, 1) == 1 && c != '\n') root += c;
  close(toParent[0]);
  ASSERT_FALSE(root.empty()) << "the test process never saw its kivo's main run";
  const std::vector<pid_t> kivos = TSchildrenOf(test);
  ASSERT_EQ(kivos.size(), 1u);
  kill(test, SIGKILL);
  waitpid(test, nullptr, 0);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!ended(kivos[0]) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  const bool gone = ended(kivos[0]);
  if (!gone) kill(kivos[0], SIGKILL);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);  // the killed process left it
  EXPECT_TRUE(gone) << "kivo " << kivos[0] << " still ran 30 s after its test process was killed";
}

TEST(BootProcess, MasterRunsAndClosesTheMachine)
{
  KivoFixture fx;
  KivoRun run = boot(fx, "fun main(port) = _fooS \"hello from master\"; _fooId port; _closemachine;;\n");
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(inOrder(run.log, {"locked/lib/stdlib.pkg : not found", "locked/lib/textedit.pkg : not found",
                                "Loading complete", "hello from master\n", "1200\n",
                                "Dead Kivo Machine 1 (34)\n", "Kivo VM Kill.\n", "Kivo VM closed\n"}))
      << run.log;
}

TEST(BootProcess, MainReceivesTheConfiguredPort)
{
  KivoFixture fx;
  fx.writeIni(std::string(kIni) + "port 8080\n");
  fx.writeAppFile("locked/master.pkg", "fun main(port) = _fooId port; _closemachine;;\n");
  KivoRun run = fx.run(60s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_NE(run.log.find("8080\n"), std::string::npos) << run.log;
}

// The failed load fails the boot: the machine is dead and the process ends.
TEST(BootProcess, TypeErrorInTheMasterIsReportedAndTheProcessEndsCleanly)
{
  KivoFixture fx;
  KivoRun run = boot(fx, "fun main(port) =\n  _fooS port + 1;\n  _closemachine;;\n");
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(inOrder(run.log, {"File : ", "locked/master.pkg", "(!) Line #2:", "Type mismatch",
                                "Found:    [I]\nExpected: [S]\n"}))
      << run.log;
  EXPECT_NE(run.log.find("Kivo VM closed\n"), std::string::npos);
}

TEST(BootProcess, MissingMasterIsReported)
{
  KivoFixture fx;
  fx.writeIni(kIni);
  KivoRun run =
      fx.run(60s, [](const std::string& log) { return log.find("locked/master.pkg : not found") != std::string::npos; });
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0);
}
