#include "tests/support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int kForks = 4;

// Waits for the child's end of the pipe to close: at its exec, or when it
// exits first. False when it has done neither within the limit.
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
    return true;  // the end (exec) or the byte written by a failed exec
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
      exec();
      (void)!write(fds[1], "x", 1);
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

std::string TSrunCommand(const std::string& command, int* status)
{
  std::string out;
  if (status) *status = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  const pid_t pid = TSspawn([&] { dup2(fds[1], 1); },
                            [&] { execv(argv[0], const_cast<char* const*>(argv)); });
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return out;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int rc = 0;
  while (waitpid(pid, &rc, 0) < 0 && errno == EINTR) {
  }
  if (status && WIFEXITED(rc)) *status = WEXITSTATUS(rc);
  return out;
}
