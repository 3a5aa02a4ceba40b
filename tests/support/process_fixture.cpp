#include "tests/support/process_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/log_capture.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;

#ifndef KIVO_EXE
#error "KIVO_EXE must name the kivo executable"
#endif
#ifndef KIVO_EMULATOR
#define KIVO_EMULATOR ""
#endif
#if !defined(KIVO_CMAKE) || !defined(KIVO_BUILD_DIR)
#error "KIVO_CMAKE and KIVO_BUILD_DIR must name cmake and the build folder"
#endif
#ifndef KIVO_BUILD_PLUGIN_DIR
#error "KIVO_BUILD_PLUGIN_DIR must name the build's folder of plug-in modules"
#endif

KivoFixture::KivoFixture() : root_(makeTempDir("run"))
{
  app_ = work_ = root_ + "/app";
  exe_ = app_ + "/kivo";
  fs::create_directories(appDir());
  fs::create_directories(homeDir() + "/Documents");
  fs::create_directories(tmpDir());
  fs::copy_file(KIVO_EXE, exe_, fs::copy_options::overwrite_existing);
  fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::add);
#ifdef KIVO_OGRE_REDIST
  // The 3-D engine's resource archives beside the executable.
  std::error_code ec;
  fs::copy(KIVO_OGRE_REDIST, appDir() + "/ogre_redist", fs::copy_options::recursive, ec);
#endif
  fs::create_directories(pluginDir());
  for (const fs::directory_entry& e : fs::directory_iterator(KIVO_BUILD_PLUGIN_DIR)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("libkivo_", 0) == 0 && e.path().extension() == ".so")
      fs::create_symlink(e.path(), pluginDir() + "/" + name);
  }
}

KivoFixture::KivoFixture(InstalledKivo* installed) : root_(makeTempDir("installed"))
{
  installed->prefix = root_ + "/prefix";
  app_ = installed->prefix + "/lib/kivo";
  exe_ = installed->prefix + "/bin/kivo";
  work_ = root_ + "/work";
  fs::create_directories(work_);
  fs::create_directories(homeDir() + "/Documents");
  fs::create_directories(tmpDir());
  int status = -1;
  const std::string out = TSrunCommand(std::string("'") + KIVO_CMAKE + "' --install '" + KIVO_BUILD_DIR +
                                           "' --prefix '" + installed->prefix + "' 2>&1",
                                       &status);
  if (status != 0) ADD_FAILURE() << "cmake --install failed:\n" << out;
}

KivoFixture::~KivoFixture() { removeTree(root_); }

void KivoFixture::writeIni(const std::string& text) { writeAppFile("xkm.ini", text); }

void KivoFixture::writeAppFile(const std::string& relative, const std::string& content)
{
  writeFile(appDir() + "/" + relative, content);
}

std::vector<std::string> KivoFixture::findLogs() const
{
  std::vector<std::string> logs;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file() && name.rfind("duraruvi-", 0) == 0 && it->path().extension() == ".log")
      logs.push_back(it->path().string());
  }
  return logs;
}

std::string KivoFixture::currentLog() const
{
  const std::vector<std::string> logs = findLogs();
  return logs.size() == 1 ? readFile(logs[0]) : std::string();
}

// The environment of this process with the given variables set to the
// given values and the cleared ones left out, as NAME=value strings.
static std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& set,
                                                 const std::vector<std::string>& cleared)
{
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : set)
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    for (const std::string& name : cleared)
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

// The path execve needs: a name with a '/' as it is, else the first
// executable of that name along PATH (as execvp would search).
static std::string findProgram(const std::string& name)
{
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// True when process pid has a handler for sig (the SigCgt mask of
// /proc/<pid>/status). Under qemu-user the emulator catches every fatal
// signal from its start, so there this is true at once.
static bool catches(pid_t pid, int sig)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (sig - 1)) & 1;
    }
  return false;
}

// True once process pid holds an eventfd. kivo opens its main loop's eventfd
// right after SDL has started, and SDL installs its SIGINT and SIGTERM
// handlers as it starts; the emulator opens none. So this holds under
// qemu-user too, where the SigCgt mask is the emulator's.
static bool mainLoopStarted(pid_t pid)
{
  std::error_code ec;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path target = fs::read_symlink(it->path(), ec);
    if (!ec && target.string() == "anon_inode:[eventfd]") return true;
    ec.clear();
  }
  return false;
}

KivoRun KivoFixture::run(std::chrono::milliseconds limit, std::function<bool(const std::string&)> interruptWhen,
                         int signal)
{
  KivoRun result;
  const std::string exe = exe_;
  // Everything the child needs is made before the fork: after it, the child
  // only changes directory and calls execve.
  std::vector<std::string> words;
  std::istringstream emulator(KIVO_EMULATOR);
  for (std::string w; emulator >> w;) words.push_back(w);
  words.push_back(exe);  // on a cross build the copied binary runs through the target's emulator
  const std::string program = findProgram(words[0]);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::pair<std::string, std::string>> set = {{"HOME", homeDir()}, {"TMPDIR", tmpDir()}};
  set.insert(set.end(), environment_.begin(), environment_.end());
  std::vector<std::string> env = childEnvironment(set, {"HTTP_PROXY", "http_proxy"});
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = work_;
  const std::string errPath = root_ + "/stderr.txt";
  const pid_t parent = getpid();
  pid_t pid = TSspawn(
      [&] {
        // Never outlives a test process that was killed: a kivo left running
        // would go on using the links, ports and files of the tests after it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the test ended before the prctl
        if (chdir(dir.c_str()) != 0) _exit(127);
        // Standard error goes to a file of the fixture, read back after the run.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) {
          dup2(err, 2);
          close(err);
        }
      },
      [&] { execve(program.c_str(), argv.data(), envp.data()); });
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool interrupted = false;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    if (act_) {
      auto logs = findLogs();
      if (logs.size() == 1) act_(readFile(logs[0]));
    }
    if (interruptWhen && !interrupted) {
      const std::string text = currentLog();
      // Sent only once the child catches it: before its handlers exist the
      // signal would kill it instead of asking it to stop.
      if (interruptWhen(text) && catches(pid, signal) && mainLoopStarted(pid)) {
        kill(pid, signal);
        interrupted = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = 0;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.logFiles = findLogs();
  result.errors = readFile(root_ + "/stderr.txt");
  // Shown as it was before, so a sanitizer report of the run stays in sight.
  if (!result.errors.empty()) fprintf(stderr, "%s", result.errors.c_str());
  if (result.logFiles.size() == 1) result.log = readFile(result.logFiles[0]);
  return result;
}
