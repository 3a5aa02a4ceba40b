#pragma once
// Loopback ports for tests that need one: found free when asked, never
// fixed, since ctest runs a target's tests side by side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

// The port a bound socket holds, or -1.
inline int boundPort(int fd)
{
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

// True when a socket of the type (SOCK_STREAM or SOCK_DGRAM) can bind the
// loopback port now, that is when nothing holds it.
inline bool loopbackBindable(int port, int type = SOCK_STREAM)
{
  int fd = socket(AF_INET, type, 0);
  if (type == SOCK_STREAM) {
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Claims the port among the test processes running side by side: a lock on
// a file named after it, which the system drops when this process ends. A
// port free now may still be picked by another process before either binds
// it (a server under qemu binds seconds later), so the bind check alone is
// not enough. The last claims stay held; an older one was for a test long
// done, whose server holds its port if it still runs.
inline bool claimPort(int port)
{
  constexpr int kHeld = 64;
  static int held[kHeld];
  static std::atomic<unsigned> claims{0};
  static const bool dir = mkdir("/tmp/kivo-test-ports", 0777) == 0 || errno == EEXIST;
  if (!dir) return true;
  const std::string path = "/tmp/kivo-test-ports/" + std::to_string(port);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  const unsigned n = claims.fetch_add(1);
  if (n >= kHeld) close(held[n % kHeld]);
  held[n % kHeld] = fd;
  return true;
}

// A loopback port that nothing holds and no other test process has claimed,
// for a server a test starts. It lies below the range the system hands out
// to client sockets (32768 on here): a port taken from that range could go
// to a connection of a test running beside this one before the server binds
// it. Each process walks the range from a start its pid picks.
inline int closedPort()
{
  constexpr int kFirst = 10000, kCount = 22000;
  static std::atomic<unsigned> next{static_cast<unsigned>(getpid()) * 7919u % kCount};
  for (int tries = 0; tries < kCount; tries++) {
    const int port = kFirst + static_cast<int>(next.fetch_add(1) % kCount);
    if (loopbackBindable(port) && loopbackBindable(port, SOCK_DGRAM) && claimPort(port)) return port;
  }
  return -1;
}

// True when something accepts connections on the loopback port.
inline bool loopbackListening(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return up;
}
