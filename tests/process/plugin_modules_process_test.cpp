// Plug-ins as modules in a real kivo: a start maps the modules its
// configuration names and no others (read from /proc/PID/maps while it
// runs), and a named module that cannot be opened is logged with the
// loader's reason while the rest of the machine starts and runs its master.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"
#include "tests/support/spawn.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// Text longer than an ELF header, which a shorter file is refused for.
const char* const kTextModule =
    "# Not a module: a configuration file of some length, as one might be\n"
    "# copied over a plug-in's module by mistake.\nplugin security\n";

// The files mapped into process pid, one path each.
std::vector<std::string> mappedFiles(int pid)
{
  std::vector<std::string> files;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (files.empty() || files.back() != path) files.push_back(path);
  }
  return files;
}

// The names of the mapped files that contain `part`, sorted (the order of
// the maps is the order of the addresses, which differs by target).
std::vector<std::string> named(const std::vector<std::string>& files, const std::string& part)
{
  std::vector<std::string> found;
  for (const std::string& f : files) {
    const std::string name = fs::path(f).filename().string();
    if (name.find(part) != std::string::npos &&
        (found.empty() || std::find(found.begin(), found.end(), name) == found.end()))
      found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Runs the fixture's machine until its log shows `ready`, reads what the
// process maps then, and stops it with SIGINT.
std::vector<std::string> mapsWhenReady(KivoFixture& fx, const std::string& ready, KivoRun* run)
{
  std::vector<std::string> files;
  *run = fx.run(120s, [&](const std::string& log) {
    if (log.find(ready) == std::string::npos) return false;
    files = mappedFiles(fx.pid());
    return true;
  });
  return files;
}

void copyBundledApplication(KivoFixture& fx)
{
  for (const char* file : {"xkm.ini", "locked/master.pkg"}) {
    std::ifstream in(std::string(KIVO_APP_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << file;
    fx.writeAppFile(file, text.str());
  }
}

const char* const kIni = "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n";

}  // namespace

// kivo links what its layers use (the C and C++ runtimes, Boost, zlib,
// libzip; the sanitizers' runtimes in their build), none of a plug-in's
// libraries, and not SDL, which comes with the first plug-in that uses it.
TEST(PluginModulesProcess, TheExecutableNeedsOnlyTheLibrariesOfItsLayers)
{
  int status = -1;
  const std::string dynamic = TSrunCommand("readelf -d '" KIVO_EXE "' 2>&1", &status);
  ASSERT_EQ(status, 0) << dynamic;
  const std::vector<std::string> allowed = {"libz.so.1",     "libzip.so.4",  "libstdc++.so.6",
                                            "libm.so.6",     "libgcc_s.so.1", "libc.so.6",
                                            "libasan.so.8",  "libubsan.so.1"};
  std::istringstream lines(dynamic);
  int needed = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    const size_t a = line.find('['), b = line.find(']');
    ASSERT_NE(a, std::string::npos) << line;
    const std::string library = line.substr(a + 1, b - a - 1);
    const bool boost = library.rfind("libboost_", 0) == 0;  // the layers' Boost, where a build keeps it
    EXPECT_TRUE(boost || std::find(allowed.begin(), allowed.end(), library) != allowed.end()) << library;
    needed++;
  }
  EXPECT_GE(needed, 4) << dynamic;
}

TEST(PluginModulesProcess, TheBundledApplicationMapsNoModule)
{
  KivoFixture fx;
  copyBundledApplication(fx);
  KivoRun run;
  const std::vector<std::string> files = mapsWhenReady(fx, "Kivo is running. Server port:", &run);
  ASSERT_FALSE(run.timedOut) << run.log;
  ASSERT_FALSE(files.empty()) << run.log;
  for (const char* library : {"libkivo_", "libOgre", "libopencv", "libavcodec", "libavformat", "libavutil", "libSDL2"})
    EXPECT_EQ(named(files, library), std::vector<std::string>{}) << library;
}

TEST(PluginModulesProcess, ANamedPluginMapsItsModuleAndNoOther)
{
  KivoFixture fx;
  fx.writeIni(std::string(kIni) + "plugin sqlite3\nplugin libos2d24\n");
  fx.writeAppFile("locked/master.pkg", "fun main(port) =\n  _fooS _sqliteVersionKivo;\n  0;;\n");
  KivoRun run;
  const std::vector<std::string> files = mapsWhenReady(fx, "0.1.8\n", &run);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(named(files, "libkivo_"), (std::vector<std::string>{"libkivo_libos2d24.so", "libkivo_sqlite3.so"}))
      << testing::PrintToString(files);
  for (const char* library : {"libOgre", "libopencv", "libavcodec"})
    EXPECT_EQ(named(files, library), std::vector<std::string>{}) << library;
  EXPECT_EQ(run.log.find("Couldn't load"), std::string::npos) << run.log;
}

// The module of "security" is replaced; "sqlite3" after it still loads, and
// the master runs. The loader's reason is the line after the unknown one.
TEST(PluginModulesProcess, AModuleThatCannotBeOpenedIsLoggedAndTheMachineRuns)
{
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;  // the file at the module's path, or none
    const char* reason;
  } cases[] = {
      {"missing", [](const std::string&) {}, "libkivo_security.so: cannot open shared object file"},
      {"empty", [](const std::string& path) { writeFile(path, ""); }, "file too short"},
      {"text", [](const std::string& path) { writeFile(path, kTextModule); }, "invalid ELF header"},
      {"other word size", [](const std::string& path) { fs::copy_file(KIVO_OTHER_WORD_MODULE, path); },
       "wrong ELF class"},
      {"no registration",
       [](const std::string& path) { fs::create_symlink(std::string(KIVO_BUILD_PLUGIN_DIR) + "/libkivo_sxml.so", path); },
       "undefined symbol: kivoPlugin_security"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KivoFixture fx;
    const std::string module = fx.pluginDir() + "/libkivo_security.so";
    fs::remove(module);
    c.make(module);
    fx.writeIni(std::string(kIni) + "plugin security\nplugin sqlite3\n");
    fx.writeAppFile("locked/master.pkg", "fun main(port) =\n  _fooS _sqliteVersionKivo;\n  _closemachine;;\n");
    const KivoRun run = fx.run(120s);
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    const std::string unknown = "Couldn't load unknown plugin: security\n";
    const size_t at = run.log.find(unknown);
    ASSERT_NE(at, std::string::npos) << run.log;
    // The next line with text: the log's stamp, then the loader's reason.
    size_t start = at + unknown.size();
    while (start < run.log.size() && run.log[start] == '\n') start++;
    const std::string next = run.log.substr(start, run.log.find('\n', start) - start);
    EXPECT_NE(next.find(c.reason), std::string::npos) << next;
    EXPECT_TRUE(inOrder(run.log, {unknown, "SQLITE3 support loading ...\n", "0.1.8\n", "Kivo VM closed\n"}))
        << run.log;
    EXPECT_EQ(run.log.find("Loading Security Support"), std::string::npos) << run.log;
  }
}

// A module is looked up beside the executable only: copies of it along
// LD_LIBRARY_PATH or in the working directory's plugins/ are not used.
TEST(PluginModulesProcess, AModuleIsNotLookedUpElsewhere)
{
  KivoFixture fx;
  fs::remove(fx.pluginDir() + "/libkivo_security.so");
  const std::string decoys = fx.root() + "/decoys";
  fs::create_directories(decoys + "/plugins");
  const std::string real = std::string(KIVO_BUILD_PLUGIN_DIR) + "/libkivo_security.so";
  fs::create_symlink(real, decoys + "/libkivo_security.so");
  fs::create_symlink(real, decoys + "/plugins/libkivo_security.so");
  fx.setEnvironment("LD_LIBRARY_PATH", decoys);
  fx.setWorkDir(decoys);
  fx.writeIni(std::string(kIni) + "plugin security\n");
  fx.writeAppFile("locked/master.pkg", "fun main(port) =\n  _fooS \"ran\";\n  _closemachine;;\n");
  const KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"Couldn't load unknown plugin: security\n",
                                fx.pluginDir() + "/libkivo_security.so: cannot open shared object file", "ran\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("Loading Security Support"), std::string::npos) << run.log;
}
