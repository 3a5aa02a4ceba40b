// System natives in a real kivo: a long sleep ends at a stop request,
// listings span the configured partitions, and the primary machine reads
// its logs directory and copies files in its working directory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Runs small master scripts in a real process and judges them by log, exit code and the files they
// leave. The sleep test ends its process with a signal; the other two scripts end themselves with
// _closemachine. Those two compare the whole list from printed, so a surplus, lost or reordered
// line fails, while has serves for single messages among the stamped lines.
const char* const kIni = "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n";

bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// The script's own output: the lines after "Loading complete" that carry no
// time stamp (the printers write bare lines).
std::vector<std::string> printed(const std::string& log)
{
  std::vector<std::string> lines;
  // The last marker counts, so text logged before the final load is left out. Without a marker the
  // result is empty, the same as for a script that printed nothing.
  const size_t start = log.rfind("Loading complete\n");
  if (start == std::string::npos) return lines;
  std::istringstream in(log.substr(start + strlen("Loading complete\n")));
  // The class [ \d] also takes a one-digit day padded with a space; without it such lines would
  // pass for script output on the first nine days of a month.
  const std::regex stamped(R"(^\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4} : .*)");
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && !std::regex_match(line, stamped)) lines.push_back(line);
  return lines;
}
using Lines = std::vector<std::string>;

class SleepStop : public ::testing::TestWithParam<int> {};

TEST_P(SleepStop, ALongSleepEndsWhenTheProcessIsAskedToStop)
{
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.writeAppFile("locked/master.pkg", "fun main(port) = _fooS \"before\"; _fooId sleep 600000; _closemachine;;\n");
  // The signal is sent only once the log shows the sleep has begun, so it must interrupt the sleep
  // and not the loading.
  KivoRun run = fx.run(120s, [](const std::string& log) { return has(log, "sleep: entering sleep\n"); }, GetParam());
  ASSERT_FALSE(run.timedOut) << "the sleep held up the exit\n" << run.log;
  // Signal 0 together with exit code 0 means the process handled the request and left by itself,
  // rather than being killed by it.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(has(run.log, "sleep: done sleeping!\n")) << run.log;
  EXPECT_TRUE(has(run.log, "Kivo VM closed\n")) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Signals, SleepStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

TEST(SysNativesProcess, ListingsSpanTwoPartitionsWithTheirCaseRules)
{
  KivoFixture fx;
  const std::string user = fx.root() + "/user";
  fx.writeIni("cache ./\ndisku " + user + "\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n");
  // The two names differ only in case and lie in different partitions, this one in disku and a.pkg
  // in diska, so the listings show how each native merges them.
  writeFile(user + "/lib/A.pkg", "1");
  fx.writeAppFile("lib/a.pkg", "2");
  fx.writeAppFile("lib/sub/x", "3");
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _fooSList _listoffiles \"lib\";\n"
                  "  _fooSList _listoffiles2 \"lib\";\n"
                  "  _fooSList _listofsubdir \"lib\";\n"
                  "  _fooSList _listoffiles \"li*b\";\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0);
  // _listoffiles gives one entry for the two spellings, the lower-case one; _listoffiles2 gives
  // both. The subdirectory appears only in _listofsubdir, and the name with a star yields an empty
  // list.
  EXPECT_EQ(printed(run.log), (Lines{"lib/a.pkg:NIL", "lib/A.pkg:lib/a.pkg:NIL", "lib/sub:NIL", "NIL"})) << run.log;
}

TEST(SysNativesProcess, ThePrimaryMachineReadsItsLogsAndCopiesFiles)
{
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.writeAppFile("logs/seed.log", "seed text");
  fx.writeAppFile("src.txt", "source content");
  // The printed values in order: the seed text, NIL for the path leading out of the logs
  // directory, 1 for the primary machine, 0 for the copy, NIL for the target above the working
  // directory, 0 for the first backup and 4 for the second, which finds src.txt.bak already there,
  // then the digest and 14, the length of "source content".
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _fooS _logRead \"seed.log\";\n"
                  "  _fooS _logRead \"../xkm.ini\";\n"
                  "  _fooId _isPrimary;\n"
                  "  _fooId _copyFile (_checkpack \"src.txt\") \"copy.txt\";\n"
                  "  _fooId _copyFile (_checkpack \"src.txt\") \"../escape.txt\";\n"
                  "  _fooId _backupFile (_checkpack \"src.txt\") 0;\n"
                  "  _fooId _backupFile (_checkpack \"src.txt\") 0;\n"
                  "  _fooS _filemd5 (_checkpack \"src.txt\");\n"
                  "  _fooId _fileSize (_checkpack \"src.txt\");\n"
                  "  _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0);
  // The exact list below has no room for this message, so it has to stand on a stamped line.
  EXPECT_TRUE(has(run.log, "_logRead error : unable to open the file : ")) << run.log;
  // The digest is what md5sum gives for the file.
  EXPECT_EQ(printed(run.log),
            (Lines{"seed text", "NIL", "1", "0", "NIL", "0", "4", "4d96fd1280dd67fe2eac895339a0a8e3", "14"}))
      << run.log;
  EXPECT_EQ(readFile(fx.appDir() + "/copy.txt"), "source content");
  EXPECT_EQ(readFile(fx.appDir() + "/src.txt.bak"), "source content");
  // The NIL printed for this copy is not enough; the file must not exist outside the working
  // directory either.
  EXPECT_FALSE(std::filesystem::exists(fx.root() + "/escape.txt"));
}

}  // namespace
