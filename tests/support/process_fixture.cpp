#include "tests/support/process_fixture.h"

#include <fcntl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/log_capture.h"

namespace fs = std::filesystem;

#ifndef KIVO_EXE
#error "KIVO_EXE must name the kivo executable"
#endif
#ifndef KIVO_EMULATOR
#define KIVO_EMULATOR ""
#endif

KivoFixture::KivoFixture() : root_(makeTempDir("run"))
{
  fs::create_directories(appDir());
  fs::create_directories(homeDir() + "/Documents");
  fs::create_directories(tmpDir());
  fs::copy_file(KIVO_EXE, appDir() + "/kivo", fs::copy_options::overwrite_existing);
  fs::permissions(appDir() + "/kivo", fs::perms::owner_all, fs::perm_options::add);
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

KivoRun KivoFixture::run(std::chrono::milliseconds limit, std::function<bool(const std::string&)> interruptWhen,
                         int signal)
{
  KivoRun result;
  const std::string exe = appDir() + "/kivo";
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", homeDir().c_str(), 1);
    setenv("TMPDIR", tmpDir().c_str(), 1);
    if (chdir(appDir().c_str()) != 0) _exit(127);
    // Standard error goes to a file of the fixture, read back after the run.
    const int err = open((root_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) {
      dup2(err, 2);
      close(err);
    }
    // On a cross build the copied binary runs through the target's emulator.
    std::vector<std::string> words;
    std::istringstream emulator(KIVO_EMULATOR);
    for (std::string w; emulator >> w;) words.push_back(w);
    words.push_back(exe);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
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
    if (interruptWhen && !interrupted) {
      auto logs = findLogs();
      std::string text = logs.size() == 1 ? readFile(logs[0]) : std::string();
      if (interruptWhen(text)) {
        kill(pid, signal);
        interrupted = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.logFiles = findLogs();
  result.errors = readFile(root_ + "/stderr.txt");
  // Shown as it was before, so a sanitizer report of the run stays in sight.
  if (!result.errors.empty()) fprintf(stderr, "%s", result.errors.c_str());
  if (result.logFiles.size() == 1) result.log = readFile(result.logFiles[0]);
  return result;
}
