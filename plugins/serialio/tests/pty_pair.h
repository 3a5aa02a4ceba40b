// A pseudo-terminal pair standing in for a serial line: the test holds the
// master side (the peer) and a link to the slave side is the device a port
// opens. Both descriptors are closed on exec, so a kivo the test starts
// holds neither and closing the master unplugs the line.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

class PtyPair {
 public:
  PtyPair()
  {
    int slave = -1;
    char name[128] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    slave_ = slave;
    slaveName_ = name;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Raw both ways until the port sets the line up, so nothing written
    // early is echoed or held for a line end.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  ~PtyPair() { unplug(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slaveName() const { return slaveName_; }
  int master() const { return master_; }
  // Makes `path` a link to the slave side (the device a port opens).
  void linkAs(const std::string& path) const
  {
    unlink(path.c_str());
    ASSERT_EQ(symlink(slaveName_.c_str(), path.c_str()), 0) << path;
  }
  void send(const std::string& bytes) const
  {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `n` bytes have come or `limit` passes.
  std::string receive(size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) const
  {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t r = ::read(master_, buffer, std::min(sizeof buffer, n - got.size()));
      if (r <= 0) break;
      got.append(buffer, static_cast<size_t>(r));
    }
    return got;
  }
  // The line settings as the slave side has them.
  termios settings() const
  {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // Closes both sides: a port reading the slave sees the line end.
  void unplug()
  {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};
