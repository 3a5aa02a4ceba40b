// The base library's background workers in a real kivo: zip archives that
// Info-ZIP's unzip checks and that zip made, extraction that stays inside
// the partition, and a machine that ends with every kind of worker busy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"
#include "tests/support/spawn.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* const kIni = "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n";

// Output and exit status of a shell command.
int shell(const std::string& command, std::string* out = nullptr)
{
  int status = -1;
  const std::string text = TSrunCommand(command + " 2>&1", &status);
  if (out) *out = text;
  return status;
}

std::string tail(const std::string& log, const char* from = "Loading complete")
{
  const size_t at = log.find(from);
  return at == std::string::npos ? log.substr(log.size() > 4000 ? log.size() - 4000 : 0) : log.substr(at);
}

const char* const kArchiveMaster = R"(
proto extractMade = fun [] I;;
proto extractEvil = fun [] I;;
proto badJobs = fun [] I;;

fun join(l) = if l == nil then "-" else strcat (hd l) if (tl l) == nil then "" else strcat " " join tl l;;

var ticks = 0;;

fun written2(z, u, code) =
  _fooS strcat "written again " itoa code;
  _fooS strcat "files: " join _ListzipArchiveFiles z nil;
  _fooS strcat "in d/: " join _ListzipArchiveFiles z "d/";
  _fooS strcat "folders: " join _ListzipArchiveSubDirs z nil;
  _fooS if (_ADDzipArchiveFile z _checkpack "one.txt" "late.txt") == nil then "late add refused" else "late add taken";
  _DSzipArchive z;
  let _CRzipArchive _channel _getmodifypack "pending.zip" -> p in (
    _ADDzipArchiveFile p _checkpack "one.txt" "kept.txt";
    _DSzipArchive p
  );
  extractMade;;

fun written1(z, u, code) =
  _fooS strcat "written " itoa code;
  _ADDzipArchiveFile z _checkpack "three.txt" "three.txt";
  _WRITEzipArchive z @written2 0;
  0;;

fun progress(z, tag, name, pct) =
  if (strfind ".zip" name 0) != nil then (
    _fooS strcat tag strcat " end " itoa pct;
    if (strcmp tag "made") == 0 then extractEvil else badJobs
  ) else (
    _fooS strcat tag strcat " " strcat name strcat " " itoa pct;
    0
  );;

fun extractMade() =
  _ExtractzipArchive (_CRzipArchive _channel _getmodifypack "made.zip") "x" @progress "made";
  0;;

fun extractEvil() =
  _fooS if (_ExtractzipArchive (_CRzipArchive _channel _getmodifypack "evil.zip") "../out" @progress "evil") == nil
        then "escaping folder refused" else "escaping folder taken";
  _ExtractzipArchive (_CRzipArchive _channel _getmodifypack "evil.zip") "/y" @progress "evil";
  0;;

fun never(z, u, a) = _fooS "a job of a broken archive called back"; 0;;
fun never2(z, u, a, b) = _fooS "a job of a broken archive called back"; 0;;

fun wait(t, u) =
  set ticks = ticks + 1;
  if ticks == 20 then (
    _fooS "done";
    _closemachine
  ) else 0;
  0;;

fun badJobs() =
  let _CRzipArchive _channel _getmodifypack "notzip.zip" -> b in (
    _WRITEzipArchive b @never 0;
    _ExtractzipArchive b "z" @never2 0;
    _fooS strcat "broken listing: " join _ListzipArchiveFiles b nil
  );
  startThread _channel @wait 0;
  0;;

fun main(port) =
  let _CRzipArchive _channel _getmodifypack "out.zip" -> z in (
    _ADDzipArchiveFile z _checkpack "one.txt" "one.txt";
    _ADDzipArchiveFile z _checkpack "two.txt" "d/two.txt";
    _ADDzipArchiveFile z _checkpack "one.txt" "folder/";
    _WRITEzipArchive z @written1 0
  );
  0;;
)";

TEST(LibraryProcess, ArchivesWrittenAndExtracted)
{
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.writeAppFile("locked/master.pkg", kArchiveMaster);
  fx.writeAppFile("one.txt", "the first file\n");
  fx.writeAppFile("two.txt", std::string(5000, 'b'));
  fx.writeAppFile("three.txt", "third");
  const std::string docs = fx.homeDir() + "/Documents";
  fs::create_directories(docs + "/made/sub");
  writeFile(docs + "/made/a.txt", "a");
  writeFile(docs + "/made/b.txt", "bb");
  writeFile(docs + "/made/c.txt", "ccc");
  // Three files and one folder entry.
  ASSERT_EQ(shell("cd " + docs + " && zip -q made.zip made/a.txt made/sub/ made/b.txt made/c.txt"), 0);
  fs::remove_all(docs + "/made");
  ASSERT_EQ(shell("cd " + docs + " && python3 -c \"import zipfile\n"
                  "z = zipfile.ZipFile('evil.zip', 'w')\n"
                  "for n in ['../evil.txt', '/abs.txt', 'ok.txt', 'a/../../up.txt']: z.writestr(zipfile.ZipInfo(n), 'x')\n"
                  "z.close()\""),
            0);
  writeFile(docs + "/notzip.zip", "this is not a zip archive");

  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << tail(run.log);
  EXPECT_EQ(run.exitCode, 0) << tail(run.log);
  EXPECT_TRUE(inOrder(run.log, {"_ADDzipArchiveFile error : could not add the file ", "one.txt to folder/\n",
                                "written 0\n", "written again 0\n", "files: one.txt three.txt\n",
                                "in d/: d/two.txt\n", "folders: d/\n",
                                "_ADDzipArchiveFile error : could not add the file ", "one.txt to late.txt\n",
                                "late add refused\n", "made made/a.txt 25\n", "made made/b.txt 50\n",
                                "made made/c.txt 75\n", "made end 100\n",
                                "KIVOEXTRACTzipArchive error : destination leaves the partition...\n",
                                "escaping folder refused\n", "evil ok.txt 25\n", "evil end 100\n",
                                "broken listing: -\n", "done\n", "Kivo VM closed\n"}))
      << tail(run.log);
  EXPECT_EQ(run.log.find("called back"), std::string::npos);
  EXPECT_EQ(run.log.find("evil ../"), std::string::npos);
  EXPECT_EQ(run.log.find("abs.txt"), std::string::npos);

  // What the script wrote, as Info-ZIP sees it.
  std::string listing;
  EXPECT_EQ(shell("unzip -l " + docs + "/out.zip", &listing), 0) << listing;
  for (const char* name : {"one.txt", "d/", "d/two.txt", "three.txt"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  EXPECT_EQ(listing.find("late.txt"), std::string::npos);
  std::string test;
  EXPECT_EQ(shell("unzip -t " + docs + "/out.zip", &test), 0) << test;
  std::string content;
  EXPECT_EQ(shell("unzip -p " + docs + "/out.zip d/two.txt", &content), 0);
  EXPECT_EQ(content, std::string(5000, 'b'));
  // Deleting an object commits what was added to it.
  EXPECT_EQ(shell("unzip -t " + docs + "/pending.zip", &test), 0) << test;
  EXPECT_NE(test.find("kept.txt"), std::string::npos) << test;

  // Extraction lands below the first partition of the search list (the
  // user disk here), and nowhere else.
  EXPECT_EQ(readFile(docs + "/x/made/c.txt"), "ccc");
  EXPECT_EQ(readFile(docs + "/x/made/a.txt"), "a");
  EXPECT_EQ(readFile(docs + "/y/ok.txt"), "x");
  for (const std::string& outside : {docs + "/evil.txt", docs + "/up.txt", docs + "/y/abs.txt", fx.homeDir() + "/out",
                                     fx.homeDir() + "/evil.txt"})
    EXPECT_FALSE(fs::exists(outside)) << outside;
}

// The machine ends while a thread ticks, a command waits (sleep 100) and
// an extraction runs: the process exits 0 at once, every worker joined.
TEST(LibraryProcess, EndingWithBusyWorkersExitsPromptly)
{
  KivoFixture fx;
  fx.writeIni(kIni);
  const std::string docs = fx.homeDir() + "/Documents";
  fs::create_directories(docs + "/big");
  for (int i = 0; i < 40; i++) writeFile(docs + "/big/f" + std::to_string(i) + ".bin", std::string(200000, 'k'));
  ASSERT_EQ(shell("cd " + docs + " && zip -q -r big.zip big"), 0);
  fx.writeAppFile("locked/master.pkg", R"(
fun tick(t, u) = 0;;
fun line(c, u, l) = 0;;
fun progress(z, u, n, p) = 0;;
fun main(port) =
  startThread _channel @tick 0;
  callSysCommand _channel "sleep 100" @line 0 @line 0;
  _ExtractzipArchive (_CRzipArchive _channel _getmodifypack "big.zip") "big" @progress 0;
  _fooS "ending";
  _closemachine;;
)");
  const auto start = std::chrono::steady_clock::now();
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << tail(run.log);
  EXPECT_EQ(run.exitCode, 0) << tail(run.log);
  EXPECT_TRUE(inOrder(run.log, {"ending\n", "Kivo VM closed\n"})) << tail(run.log);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

}  // namespace
