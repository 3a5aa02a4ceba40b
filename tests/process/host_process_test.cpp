#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

TEST(HostProcess, SigtermEndsARunCleanlyToo)
{
  KivoFixture fx;
  fx.writeIni("log yes\nlogsp ./logs\n");
  KivoRun run = fx.run(
      30s, [](const std::string& log) { return log.find(">> Kivo Started!") != std::string::npos; }, SIGTERM);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.log.find("Kivo VM closed\n"), std::string::npos);
}

TEST(HostProcess, SigintEndsARunCleanlyWithItsLog)
{
  KivoFixture fx;
  fx.writeIni("log yes\nlogsp ./logs\n");
  KivoRun run = fx.run(30s, [](const std::string& log) { return log.find(">> Kivo Started!") != std::string::npos; });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.logFiles.size(), 1u);
  EXPECT_EQ(std::filesystem::path(run.logFiles[0]).parent_path().string(), fx.appDir() + "/logs");
  EXPECT_TRUE(inOrder(run.log, {">> Kivo Started!\n", "Kivo VM Kill.\n", "Kivo VM closed\n"})) << run.log;
}

TEST(HostProcess, WithoutConfigurationNoLogIsWritten)
{
  KivoFixture fx;
  // Nothing logs, so the interrupt goes as soon as the child can take it
  // (the fixture waits for that); the main loop turns it into a quit only
  // after the configuration has been looked for.
  KivoRun run = fx.run(30s, [](const std::string&) { return true; });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.logFiles.empty());
  EXPECT_FALSE(std::filesystem::exists(fx.appDir() + "/logs"));
  EXPECT_FALSE(std::filesystem::exists(fx.tmpDir() + "/app/logs"));
}

// The default log directory's parents are made on the way.
TEST(HostProcess, LogDirectoryIsMadeWithItsParents)
{
  KivoFixture fx;
  fx.writeIni("log yes\n");
  KivoRun run = fx.run(30s, [](const std::string& log) { return log.find(">> Kivo Started!") != std::string::npos; });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.logFiles.size(), 1u);
  EXPECT_EQ(std::filesystem::path(run.logFiles[0]).parent_path().string(), fx.tmpDir() + "/app/logs");
  EXPECT_EQ(std::filesystem::status(fx.tmpDir() + "/app").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_all);
}

// A log that cannot be opened anywhere is said in one line on standard
// error, with the path tried; the process runs on and ends cleanly.
TEST(HostProcess, ALogThatCannotBeOpenedIsSaidOnStandardError)
{
  KivoFixture fx;
  fx.writeIni("logsp /dev/null/logs\nlog yes\n");
  // The line is written after SDL's signal handlers are in place, so the
  // interrupt that follows it is heard.
  const std::string errors = fx.root() + "/stderr.txt";
  KivoRun run = fx.run(60s, [&errors](const std::string&) {
    return readFile(errors).find("Kivo: the log cannot be opened") != std::string::npos;
  });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.logFiles.empty());
  EXPECT_EQ(run.errors.rfind("Kivo: the log cannot be opened: /dev/null/logs/duraruvi-", 0), 0u) << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

TEST(HostProcess, DefaultLogDirectoryIsUnderTmpdir)
{
  KivoFixture fx;
  fx.writeIni("log yes\n");
  // Only the last component of the log directory is made.
  std::filesystem::create_directories(fx.tmpDir() + "/app");
  KivoRun run = fx.run(30s, [](const std::string& log) { return log.find(">> Kivo Started!") != std::string::npos; });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.logFiles.size(), 1u);
  EXPECT_EQ(std::filesystem::path(run.logFiles[0]).parent_path().string(), fx.tmpDir() + "/app/logs");
}
