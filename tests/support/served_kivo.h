// A kivo that serves while a test plays its peers: it runs on a thread of
// its own until the test stops it (SIGINT, its orderly end) or its limit
// passes. Helpers for the peers: the log so far, a port taken by a
// listener, a command's output.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/process_fixture.h"

// Generous: the ARM targets run kivo under emulation.
constexpr std::chrono::milliseconds SERVED_WAIT{90000};

inline bool contains(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }
inline int occurrences(const std::string& text, const std::string& needle)
{
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class ServedKivo {
 public:
  explicit ServedKivo(KivoFixture& fx, std::chrono::milliseconds limit = std::chrono::milliseconds(240000))
      : fx_(fx)
  {
    result_ = std::async(std::launch::async, [this, limit] {
      return fx_.run(limit, [this](const std::string&) { return stop_.load(); });
    });
  }
  ~ServedKivo()
  {
    if (result_.valid()) stop();
  }
  ServedKivo(const ServedKivo&) = delete;
  ServedKivo& operator=(const ServedKivo&) = delete;

  // The log so far (empty before it is opened).
  std::string log() const { return fx_.currentLog(); }
  bool waitLog(const std::string& text, std::chrono::milliseconds limit = SERVED_WAIT) const
  {
    return waitUntil([&] { return contains(log(), text); }, limit);
  }
  bool waitCount(const std::string& text, int n, std::chrono::milliseconds limit = SERVED_WAIT) const
  {
    return waitUntil([&] { return occurrences(log(), text) >= n; }, limit);
  }
  // Asks kivo to end and waits for it.
  KivoRun stop()
  {
    stop_ = true;
    return result_.get();
  }

 private:
  KivoFixture& fx_;
  std::atomic<bool> stop_{false};
  std::future<KivoRun> result_;
};

// True once something listens on address:port (a bind there fails).
inline bool tcpTaken(int port, const char* address = "127.0.0.1")
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  close(fd);
  return taken;
}

// Runs a command to its end: its standard output, and its exit code in *code
// (-1 when killed at the limit).
inline std::string commandOutput(std::vector<std::string> argv, int* code = nullptr,
                                 std::chrono::milliseconds limit = SERVED_WAIT)
{
  Child child(std::move(argv));
  child.closeInput();
  const bool ended = child.exitedWithin(limit);
  if (code) *code = ended ? child.exitCode() : -1;
  return child.output();
}

// A plain client: what it sends in the test's own segments, what comes
// back read to a count or to the server's close.
class RawClient {
 public:
  explicit RawClient(int port)
  {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until n bytes have come; false at the limit or the close.
  bool readCount(std::string* out, size_t n, std::chrono::milliseconds limit = SERVED_WAIT)
  {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (out->size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t got = recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) return false;
      out->append(buf, static_cast<size_t>(got));
    }
    return out->size() >= n;
  }
  // Everything until the server closes; false at the limit.
  bool readToClose(std::string* out, std::chrono::milliseconds limit = SERVED_WAIT)
  {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      out->append(buf, static_cast<size_t>(n));
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};
