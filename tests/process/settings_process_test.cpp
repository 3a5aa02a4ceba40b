// Settings files, resources and script log files in a real kivo: the
// primary machine creates and writes the user's settings in the documents
// directory, and a script keeps a log file of its own in a partition.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/process_fixture.h"
#include "tests/support/log_capture.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

TEST(SettingsProcess, ThePrimaryMachineKeepsTheUsersSettingsAndAScriptKeepsItsLog)
{
  KivoFixture fx;
  const std::string user = fx.root() + "/user";
  fx.writeIni("cache ./\ndisku " + user + " 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n");
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) =\n"
                  "  _fooS _loadxkmini nil;\n"
                  "  _fooS _loadressini;\n"
                  "  _fooS _saveressini \"Origin Test_\\nlocalIPindex 0\";\n"
                  "  _setress \"lang\" \"fr\"; _fooS _getress \"lang\";\n"
                  "  let _openlog \"Run\" 3 0 -> l in (_fooId _logsentence l \"hello\" 1; _fooId _logsentence l "
                  "\"hidden\" 4);\n"
                  "  _closemachine;;\n");
  const time_t before = time(nullptr);
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const fs::path docs = fs::path(fx.homeDir()) / "Documents";
  const std::string userText = readFile(docs / "xkmuser.ini");
  EXPECT_EQ(userText.size(), 225u);
  EXPECT_EQ(userText.substr(0, 36), "# Kivo Configuration: User settings\n");
  EXPECT_EQ(readFile(docs / "xkmress.ini"), "Origin Test_\nlocalIPindex 0");
  EXPECT_TRUE(has(run.log, "Origin Kivo_\nDefaultLanguage english\n")) << run.log;
  EXPECT_TRUE(has(run.log, "\nfr\n")) << run.log;

  // The script's log: lower-cased name, month and day of the run.
  bool found = false;
  for (time_t t : {before, time(nullptr)}) {
    struct tm local;
    localtime_r(&t, &local);
    char mon[8];
    strftime(mon, sizeof mon, "%b", &local);
    std::string name = std::string("run.") + mon + std::to_string(local.tm_mday);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const fs::path file = fs::path(user) / name;
    if (!fs::exists(file)) continue;
    found = true;
    const std::string text = readFile(file);
    EXPECT_EQ(text.substr(0, 21), "************ STARTED\n") << text;
    EXPECT_TRUE(has(text, "hello\n")) << text;
    EXPECT_FALSE(has(text, "hidden")) << text;
  }
  EXPECT_TRUE(found) << "no log file in " << user;
}

}  // namespace
