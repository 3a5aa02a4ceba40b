// Real loopback sockets for in-process tests: the test polls the service's
// network and timer queues itself and plays the peer with plain sockets.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include <boost/asio/executor_work_guard.hpp>

#include "kernel/event.h"
#include "kernel/net/sockets.h"
#include "kernel/timer.h"
#include "tests/support/loopback_ports.h"

// Generous: the ARM targets run under emulation.
constexpr int NET_WAIT_SECONDS = 60;

// The network and timer queues of the tests, installed in place of the
// service's, and the stop requests the layer made.
struct NetQueues {
  boost::asio::io_context network, timers;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> g1{network.get_executor()},
      g2{timers.get_executor()};
  int endRequests = 0;
};
inline NetQueues& netQueues()
{
  static NetQueues q;
  return q;
}
inline boost::asio::io_context& netQueue() { return netQueues().network; }
inline int countEnd(int)
{
  netQueues().endRequests++;
  return 0;
}
// Installs the queues and the stop request for one test, puts back what was there.
class NetService {
 public:
  NetService() : saved_(OBJservice)
  {
    OBJservice.network = &netQueues().network;
    OBJservice.timers = &netQueues().timers;
    OBJservice.endMachine = countEnd;
    netQueues().endRequests = 0;
  }
  ~NetService() { OBJservice = saved_; }
  NetService(const NetService&) = delete;
  NetService& operator=(const NetService&) = delete;

 private:
  OBJserviceQueues saved_;
};

// Runs the network and timer queues until cond holds; false at the deadline.
inline bool pumpUntil(const std::function<bool()>& cond, int seconds = NET_WAIT_SECONDS)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    TMRallowAll();
    netQueues().timers.poll();
    netQueue().poll();
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Wait for the next completion, briefly, so timers are polled too.
    netQueue().run_one_for(std::chrono::milliseconds(5));
  }
}

// Runs whatever is ready until nothing more is.
inline void drain()
{
  for (int i = 0; i < 100 && netQueue().poll() > 0; i++) {
  }
}

// The test's end of a connection: a plain socket read without blocking.
class Peer {
 public:
  Peer() = default;
  ~Peer() { closeNow(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Connects to 127.0.0.1:port; a receive buffer size when given.
  bool connectTo(int port, int rcvbuf = 0, const char* host = "127.0.0.1")
  {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Listens on a free loopback port; accept() takes the connection.
  int listenAny()
  {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 16);
    return boundPort(listener_);
  }
  bool acceptOne()
  {
    fcntl(listener_, F_SETFL, O_NONBLOCK);
    if (!pumpUntil([this] { return (fd_ = accept(listener_, nullptr, nullptr)) >= 0; })) return false;
    fcntl(fd_, F_SETFL, 0);
    return true;
  }
  bool sendAll(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // Takes what has arrived without waiting; false once the peer closed.
  bool take()
  {
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        got.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) closed = true;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
      return !closed;
    }
  }
  // Pumps the queues until n bytes have arrived (or the close, with n < 0).
  bool await(long n)
  {
    return pumpUntil([&] {
      take();
      return n < 0 ? closed : got.size() >= static_cast<size_t>(n);
    });
  }
  // Closes with a reset instead of an orderly close.
  void reset()
  {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    closeNow();
  }
  void closeNow()
  {
    if (fd_ >= 0) close(fd_);
    if (listener_ >= 0) close(listener_);
    fd_ = listener_ = -1;
  }
  int fd() const { return fd_; }

  std::string got;
  bool closed = false;

 private:
  int fd_ = -1;
  int listener_ = -1;
};

// One framed message: two length bytes, the text and its NUL.
inline std::string frame(const std::string& text)
{
  const size_t n = text.size() + 1;
  return std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8)} + text + std::string(1, '\0');
}
