// Whole-process runs of `kivo` in a fixture directory of their own.
//
// The executable finds its directory through /proc/self/exe, which resolves
// links, so the fixture copies the binary into its application directory.
// Its plugins/ folder there holds a link to each module the build made, so
// a test can take one away or put another file in its place.
// HOME and TMPDIR point inside the fixture, so nothing leaks outside it.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct KivoRun {
  int exitCode = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;         // the signal that ended it, if any
  bool timedOut = false;  // the time bound was reached and the process killed
  std::string log;        // the run's one log file, empty when none
  std::string errors;     // what the run wrote on standard error
  std::vector<std::string> logFiles;  // every log file found in the fixture
};

// The build's install tree, `cmake --install` of it into a prefix.
struct InstalledKivo {
  std::string prefix;  // DIR of DIR/bin/kivo and DIR/lib/kivo
};

class KivoFixture {
 public:
  KivoFixture();
  // A fixture over an install tree made below root() (KIVO_BUILD_DIR's
  // install into root()/prefix): the application directory is its
  // lib/kivo, the run starts DIR/bin/kivo, the link, from root()/work, so
  // nothing is found through the working directory. Nothing is copied in.
  explicit KivoFixture(InstalledKivo* installed);
  ~KivoFixture();
  KivoFixture(const KivoFixture&) = delete;
  KivoFixture& operator=(const KivoFixture&) = delete;

  const std::string& root() const { return root_; }
  std::string appDir() const { return app_; }
  std::string homeDir() const { return root_ + "/home"; }
  std::string tmpDir() const { return root_ + "/tmp"; }
  std::string pluginDir() const { return appDir() + "/plugins"; }
  // The running kivo's process id (the emulator's on a cross build), for a
  // test that looks into /proc while it runs; 0 outside run().
  int pid() const { return pid_; }

  void writeIni(const std::string& text);
  // Writes a file relative to the application directory.
  void writeAppFile(const std::string& relative, const std::string& content);

  // Called about every 20 ms while kivo runs, with the log so far: a test
  // acts on the running process from here (input, window-system requests).
  void whileRunning(std::function<void(const std::string& log)> act) { act_ = std::move(act); }

  // Runs kivo until it exits or `limit` passes. When `interruptWhen` is given
  // the fixture sends `signal` once it returns true for the log read so far
  // and the child's signal handlers are in place.
  KivoRun run(std::chrono::milliseconds limit,
              std::function<bool(const std::string& log)> interruptWhen = nullptr, int signal = 2);

  // The working directory of the runs that follow (the application
  // directory unless set).
  void setWorkDir(const std::string& dir) { work_ = dir; }

  // A variable of the child's environment for the runs that follow. The
  // proxy variables HTTP_PROXY and http_proxy are cleared for every run
  // unless set here.
  void setEnvironment(const std::string& name, const std::string& value) { environment_.emplace_back(name, value); }

  // Every log file below the fixture's root.
  std::vector<std::string> findLogs() const;

  // The text of the run's one log so far; empty before it is opened.
  std::string currentLog() const;

 private:
  std::string root_;
  std::string app_;   // the application directory, where xkm.ini goes
  std::string exe_;   // what the run starts
  std::string work_;  // the run's working directory
  int pid_ = 0;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::function<void(const std::string& log)> act_;
};
