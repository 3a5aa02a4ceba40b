// A real peer program for a test (a proxy, a server, netcat) as a child
// process for the life of its object: started in the foreground with its
// output in a file of the test's choosing, stopped with SIGTERM and reaped
// at the end. The child dies with the test even when the test is killed.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/spawn.h"

class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { stop(); }

  // Runs argv in dir (when not empty) with standard input from /dev/null
  // and standard output and error into output; false when fork fails.
  bool start(std::vector<std::string> argv, const std::string& output, const std::string& dir = "")
  {
    output_ = output;
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = TSspawn(
        [&] {
          prctl(PR_SET_PDEATHSIG, SIGTERM);
          const int in = open("/dev/null", O_RDONLY);
          const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (in < 0 || out < 0 || (!dir.empty() && chdir(dir.c_str()) != 0)) _exit(126);
          dup2(in, 0);
          dup2(out, 1);
          dup2(out, 2);
        },
        [&] { execvp(args[0], args.data()); });
    return pid_ >= 0;
  }
  // True while the child has not ended.
  bool running()
  {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void stop()
  {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // What the child wrote so far.
  std::string output() const
  {
    std::ifstream in(output_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  std::string output_;
};
