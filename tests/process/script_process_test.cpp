// Script packages of tests/scripts run as the master package of a real kivo:
// each NAME.pkg prints through the log and ends with _closemachine; what it
// printed must be exactly the lines of NAME.expected. A package with a
// NAME.ini beside it is an application that runs until it is stopped: it
// runs with that xkm.ini on SDL's dummy video driver, and once it has
// printed its lines it is stopped as Ctrl-C stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> scriptNames()
{
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(KIVO_SCRIPTS_DIR))
    if (e.path().extension() == ".pkg") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The printers write whole lines without a time stamp; after the master's
// "Loading complete" every such line is the script's own output, save the
// loader's progress lines ("Loading NAME ...", "Pkg Test NAME ..."), which
// name files of the run's own directory. The rest of a multi-line log entry
// (a compile message) is kept.
std::vector<std::string> printedLines(const std::string& log)
{
  std::vector<std::string> lines;
  const std::string marker = "Loading complete\n";
  size_t start = log.rfind(marker);
  if (start == std::string::npos) return lines;
  std::istringstream in(log.substr(start + marker.size()));
  const std::regex stamped(R"(^\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4} : .*)");
  const std::regex progress(R"(^(Loading|Pkg Test) .* \.\.\.$)");
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && !std::regex_match(line, stamped) && !std::regex_match(line, progress))
      lines.push_back(line);
  return lines;
}

class ScriptProcess : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(ScriptProcess, PrintsWhatItExpects)
{
  const std::string base = std::string(KIVO_SCRIPTS_DIR) + "/" + GetParam();
  std::istringstream in(readFile(base + ".expected"));
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  KivoFixture fx;
  fx.writeAppFile("locked/master.pkg", readFile(base + ".pkg"));
  const bool application = fs::exists(base + ".ini");
  KivoRun run;
  if (application) {
    fx.writeIni(readFile(base + ".ini"));
    fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
    fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
    run = fx.run(120s, [&expected](const std::string& log) {
      return log.find("Loading complete\n") != std::string::npos && printedLines(log).size() >= expected.size();
    });
  } else {
    fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 8\n");
    run = fx.run(120s);
  }
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // A master that fails to load prints nothing, which an empty .expected
  // would take for its output.
  ASSERT_NE(run.log.find("Loading complete\n"), std::string::npos) << "the master did not load\n" << run.log;
  EXPECT_EQ(printedLines(run.log), expected) << run.log;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptProcess, ::testing::ValuesIn(scriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
