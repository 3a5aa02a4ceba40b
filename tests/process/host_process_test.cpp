#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {
bool inOrder(const std::string& text, std::initializer_list<const char*> lines)
{
  size_t at = 0;
  for (const char* line : lines) {
    at = text.find(line, at);
    if (at == std::string::npos) return false;
  }
  return true;
}
}  // namespace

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
  auto start = std::chrono::steady_clock::now();
  // Nothing logs, so interrupt after a moment of running.
  KivoRun run = fx.run(30s, [start](const std::string&) { return std::chrono::steady_clock::now() - start > 500ms; });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.logFiles.empty());
  EXPECT_FALSE(std::filesystem::exists(fx.appDir() + "/logs"));
  EXPECT_FALSE(std::filesystem::exists(fx.tmpDir() + "/app/logs"));
}

TEST(HostProcess, LogDirectoryWhoseParentIsMissingWritesNothing)
{
  KivoFixture fx;
  fx.writeIni("log yes\n");
  auto start = std::chrono::steady_clock::now();
  KivoRun run = fx.run(30s, [start](const std::string&) { return std::chrono::steady_clock::now() - start > 500ms; });
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.logFiles.empty());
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
