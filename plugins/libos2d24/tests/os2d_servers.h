// Real peers for the 2-D plug-in's tests, each a child process for the
// life of its object: Xvfb on a free display, a private D-Bus session bus,
// and the scripted file-chooser portal on that bus.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/spawn.h"

#ifndef OS2D_TEST_DIR
#error "OS2D_TEST_DIR must name the tests' source folder"
#endif

// A child whose standard output (or the descriptor it is told to write to)
// gives one first line; killed and reaped at the end.
class ChildWithLine {
 public:
  ChildWithLine() = default;
  ChildWithLine(const ChildWithLine&) = delete;
  ChildWithLine& operator=(const ChildWithLine&) = delete;
  ~ChildWithLine() { stop(); }

  // Starts argv; "%FD%" in an argument is replaced by the pipe's write
  // end, else the pipe is the child's standard output. The first line, or
  // "" when none came within the limit.
  std::string start(std::vector<std::string> argv, std::chrono::milliseconds limit = std::chrono::seconds(30))
  {
    int fds[2];
    if (pipe(fds) != 0) return "";
    bool named = false;
    for (std::string& a : argv)
      if (a == "%FD%") {
        a = std::to_string(fds[1]);
        named = true;
      }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = TSspawn(
        [&] {
          close(fds[0]);
          if (!named) dup2(fds[1], 1);
          setpgid(0, 0);
          prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, even when it is killed
        },
        [&] { execvp(args[0], args.data()); });
    close(fds[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    out_ = fds[0];
    const size_t end = line.find('\n');
    return end == std::string::npos ? "" : line.substr(0, end);
  }
  void stop()
  {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Xvfb on a display it chooses (-displayfd), 1920 by 1080 unless asked.
struct XvfbServer {
  ChildWithLine child;
  std::string display;  // ":N", empty when Xvfb did not start
  bool start(const std::string& screen = "1920x1080x24")
  {
    const std::string n =
        child.start({"Xvfb", "-displayfd", "%FD%", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    display = n.empty() ? "" : ":" + n;
    return !display.empty();
  }
};

// A session bus of the test's own.
struct PrivateBus {
  ChildWithLine child;
  std::string address;
  bool start()
  {
    address = child.start({"dbus-daemon", "--session", "--print-address", "--nofork"});
    return !address.empty();
  }
};

// The scripted portal: answers calls in order from a JSON list in
// `script`, records each call as one JSON line in `record`.
struct FakePortal {
  ChildWithLine child;
  bool start(const std::string& address, const std::string& script, const std::string& record)
  {
    return child.start({"/usr/bin/python3", std::string(OS2D_TEST_DIR) + "/fake_portal.py", address, script, record}) ==
           "ready";
  }
};

// Runs a shell command; its output, read from a file: a pipe's write end
// could be inherited by a process forked meanwhile (SDL forks to show a
// message box) and never reach its end.
inline std::string commandOutput(const std::string& command, int* status = nullptr)
{
  char path[] = "/tmp/kivo-cmd-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  TSrunCommand(command + " > " + path + " 2>&1", status);
  std::string out;
  if (FILE* f = fopen(path, "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
  }
  unlink(path);
  return out;
}

// The id of the viewable window titled title on display ("0x..."), or "".
// Looked up with xwininfo: it reads UTF-8 titles, which SDL sets.
inline std::string viewableWindow(const std::string& display, const std::string& title)
{
  const std::string out = commandOutput("DISPLAY=" + display + " xwininfo -name '" + title + "'");
  const size_t at = out.find("Window id: ");
  if (at == std::string::npos || out.find("Map State: IsViewable") == std::string::npos) return "";
  const size_t start = at + 11;
  return out.substr(start, out.find(' ', start) - start);
}
