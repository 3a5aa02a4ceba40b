// The boot path end to end: kivo alone loads locked/master.pkg through the
// partitions and calls main with the server port.
#include <gtest/gtest.h>
#include <string>

#include "tests/support/process_fixture.h"
#include "tests/support/log_order.h"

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

}  // namespace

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
