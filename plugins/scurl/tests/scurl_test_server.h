// The HTTP client tests' server (http_server.py on 127.0.0.1): a child
// process that prints its port, and ends when its standard input closes.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "plugins/tests/plugin_harness.h"
#include "tests/support/spawn.h"

// start() must succeed before url(), port() or fetch() mean anything, as the port is known only
// from the child's first line. The write end kept in input_ holds the child's standard input open
// until stop().
class CurlTestServer {
 public:
  void start()
  {
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    // The dup2 copies made in the child lose O_CLOEXEC, so only descriptors 0 and 1 outlive the
    // exec.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = TSspawn(
        [&] {
          dup2(in[0], 0);
          dup2(out[1], 1);
        },
        [] { execlp("python3", "python3", SCURL_TEST_DIR "/http_server.py", static_cast<char*>(nullptr)); });
    ASSERT_GE(pid_, 0);
    close(in[0]);
    // While the parent kept this write end, read() could never report the end of a child that died
    // early.
    close(out[1]);
    input_ = in[1];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos) {
      pollfd p = {out[0], POLLIN, 0};
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      ASSERT_GT(left, 0) << "the test server printed no port";
      // A timeout or an interrupted poll goes round again, and the deadline check above ends the
      // loop.
      if (poll(&p, 1, left) <= 0) continue;
      char c;
      ASSERT_EQ(read(out[0], &c, 1), 1) << "the test server ended";
      line += c;
    }
    close(out[0]);
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    // For "PORT 8080\n" substr(5) gives "8080\n", and stoi stops at the newline.
    port_ = std::stoi(line.substr(5));
  }
  void stop()
  {
    if (pid_ <= 0) return;
    close(input_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  // A route's body, read with Debian's curl.
  std::string fetch(const std::string& path) const { return runTool("curl -s --noproxy '*' " + url(path)); }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int port_ = 0;
};
