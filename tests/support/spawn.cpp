#include "tests/support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr int kForks = 4;

// Waits for the byte the child writes just before its exec. A byte, not the
// pipe's end: a child another thread forks meanwhile and that never execs
// (SDL shows its message boxes so) keeps its copy of the write end open.
bool reachedExec(int fd, int limitMs)
{
  pollfd p = {fd, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, limitMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char c;
    const ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    return true;  // the byte, or the end when prepare gave up by _exit
  }
}

}  // namespace

pid_t TSspawn(const std::function<void()>& prepare, const std::function<void()>& exec,
              std::chrono::milliseconds limit)
{
  for (int attempt = 0; attempt < kForks; ++attempt) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]), close(fds[1]);
      return -1;
    }
    if (pid == 0) {
      close(fds[0]);
      prepare();
      (void)!write(fds[1], "x", 1);
      exec();
      _exit(127);
    }
    close(fds[1]);
    const bool started = reachedExec(fds[0], static_cast<int>(limit.count()));
    close(fds[0]);
    if (started) return pid;
    fprintf(stderr, "test child %d stalled before its exec: killed, forked again\n", static_cast<int>(pid));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return -1;
}

// The output goes to a file, not a pipe, for the same reason as above: a
// pipe's write end kept by such a child would never reach its end.
std::string TSrunCommand(const std::string& command, int* status)
{
  std::string out;
  if (status) *status = -1;
  char path[] = "/tmp/kivo-cmd-XXXXXX";
  const int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) return out;
  unlink(path);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  const pid_t pid =
      TSspawn([&] { dup2(fd, 1); }, [&] { execv(argv[0], const_cast<char* const*>(argv)); });
  if (pid < 0) {
    close(fd);
    return out;
  }
  int rc = 0;
  while (waitpid(pid, &rc, 0) < 0 && errno == EINTR) {
  }
  if (status && WIFEXITED(rc)) *status = WEXITSTATUS(rc);
  char buffer[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  return out;
}

std::vector<pid_t> TSchildrenOf(pid_t pid)
{
  std::vector<pid_t> children;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t c; in >> c;) children.push_back(c);
  }
  return children;
}
