// Helper programs of whole-process tests (nc, socat, curl ...): a child with
// a pipe to its standard input and one from its standard output, killed at
// the end of its scope when it has not exited by itself, and with the test
// when the test dies first.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/support/spawn.h"

class Child {
 public:
  explicit Child(std::vector<std::string> argv)
  {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      out_text_ = std::string("no pipe: ") + strerror(errno) + "\n";
      return;
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = TSspawn(
        [&] {
          prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that was killed
          dup2(in[0], 0);
          dup2(out[1], 1);
          close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        },
        [&] { execvp(args[0], args.data()); });
    if (pid_ < 0) out_text_ = std::string("no fork: ") + strerror(errno) + "\n";  // read by output()
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Child()
  {
    closeInput();
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write(const std::string& bytes) { (void)!::write(in_, bytes.data(), bytes.size()); }
  void closeInput()
  {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // What it wrote so far.
  const std::string& output()
  {
    char buf[65536];
    ssize_t n;
    while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) out_text_.append(buf, static_cast<size_t>(n));
    return out_text_;
  }
  bool exitedWithin(std::chrono::milliseconds limit)
  {
    return waitUntil(
        [this] {
          output();  // keep its pipe drained
          if (pid_ < 0) return true;  // never started: waitpid(-1) would reap another child
          if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
          return exited_;
        },
        limit);
  }
  // The exit status once exitedWithin was true; -1 for a signal.
  int exitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string out_text_;
};
