// The network packages' receivers over a loopback connection whose far end
// is this target, the bytes of the input split at the points it gives: the
// HTTP server's request collection, the HTTP client's answer handling with
// and without INET_HEADER, the telnet client's and the raw TCP server's
// receive steps, and the SOCKS 4 and 5 replies of SOCKSconnect. Each piece
// is written only once the reader took the one before, so the splits are
// the reader's own. Every address is numeric and on 127.0.0.1: no name is
// looked up and no other host is contacted (the SOCKS destination is only
// named in the request the fake proxy receives).
//
// Input: a reader byte, three piece lengths used in turn (0: the rest at
// once), then the stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "fuzz/fuzz_support.h"
#include "kernel/channel.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/net/httpserver.h"
#include "kernel/net/inet.h"
#include "kernel/net/sockets.h"
#include "kernel/net/socks.h"
#include "kernel/net/ssocket.h"
#include "kernel/net/tcpserver.h"
#include "kernel/net/telnet.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/socketlist.h"
#include "kernel/strings.h"
#include "kernel/timer.h"
#include "kernel/vm/interpreter.h"
#include "support/config.h"

namespace {

// Readers. Bit 3 of the reader byte is the script's choice: the HTTP
// server answers at once and the TCP server echoes, the client asks for
// the raw answer, telnet reads its buffer, SOCKS 5 accepts the password
// method; bit 4 sets a small request limit on the HTTP server.
enum { R_HTTPSERVER, R_INET, R_TELNET, R_TCPSERVER, R_SOCKS4, R_SOCKS5, R_COUNT };

// Wall-clock bounds of the waits for the reader: far beyond what a sound
// reader needs; past them the input goes on (libFuzzer's -timeout judges).
constexpr auto kWait = std::chrono::seconds(5);

struct Queues {
  boost::asio::io_context network, timers;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> g1{network.get_executor()},
      g2{timers.get_executor()};
};

int ignoreEnd(int) { return 0; }
int sink(Mmachine* m)
{
  MMpull(m);
  return MMpush(m, ITOO(0));
}
std::string stringAt(Mmachine* m, int32_t w)
{
  return std::string(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
}
int strcatNative(Mmachine* m)
{
  const int32_t b = MMpull(m);
  const int32_t a = MMpull(m);
  if (a == NIL || b == NIL) return MMpush(m, NIL);
  const std::string text = stringAt(m, a) + stringAt(m, b);
  return Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size()));
}

const NativeDefinition kNatives[] = {
    {"I", -3, nullptr, nullptr},  {"S", -3, nullptr, nullptr},
    {"Chn", -3, nullptr, nullptr}, {"strcat", 2, "fun [S S] S", strcatNative},
    {"_sinkS", 1, "fun [S] I", sink}, {"_channel", 0, "fun [] Chn", SCchannel},
};

constexpr const char* kScript =
    "typeof hs = HTTPserver;;\n"
    "typeof ts = TCPSRV;;\n"
    "typeof tn = TELNET;;\n"
    "typeof rq = INET;;\n"
    "typeof later = S;;\n"
    "fun answer(c, u, r) = if u == 0 then later else strcat \"HTTP/1.0 200 OK\\n\\n\" r;;\n"
    "fun http(p, u, most) = setHTTPmaxpostsize most; set hs = startHTTPserver _channel p @answer u;\n"
    "  if hs == nil then 0 else 1;;\n"
    "fun got(c, u, d) = if u == 0 then 0 else TCPsend c d;;\n"
    "fun tcp(p, u) = set ts = startTCPserver _channel p @got u; if ts == nil then 0 else 1;;\n"
    "fun cb(r, u, data, state) = if data == nil then 0 else _sinkS data;;\n"
    "fun get(url, flags) = set rq = INETGetURL _channel url flags @cb 0; if rq == nil then 0 else 1;;\n"
    "fun tread(t, u) = if u == 0 then 0 else _sinkS _TELNETGetBuffer t;;\n"
    "fun tclose(t, u) = 0;;\n"
    "fun telnet(a, u) = set tn = _TELNETConnect _channel a;\n"
    "  if tn == nil then 0 else (_TELNETrflRead tn @tread u; _TELNETrflClose tn @tclose u; 1);;\n";

// The other end of a loopback TCP connection held in this process: the
// descriptor whose local and peer addresses are fd's the other way round.
int localPeerOf(int fd)
{
  sockaddr_in mine{}, theirs{};
  socklen_t n = sizeof mine;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &n) != 0) return -1;
  n = sizeof theirs;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &n) != 0) return -1;
  for (int other = 0; other < 1024; other++) {
    if (other == fd) continue;
    sockaddr_in a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    if (getsockname(other, reinterpret_cast<sockaddr*>(&a), &la) != 0 || a.sin_family != AF_INET) continue;
    if (a.sin_port != theirs.sin_port || a.sin_addr.s_addr != theirs.sin_addr.s_addr) continue;
    if (getpeername(other, reinterpret_cast<sockaddr*>(&b), &lb) != 0) continue;
    if (b.sin_port == mine.sin_port && b.sin_addr.s_addr == mine.sin_addr.s_addr) return other;
  }
  return -1;
}

int unread(int fd)
{
  int n = 0;
  return fd >= 0 && ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

int listenLoopback(int* port)
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Closing with a reset leaves no TIME_WAIT behind: thousands of inputs a
// minute would otherwise hold the loopback's ports.
void closeReset(int fd)
{
  if (fd < 0) return;
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

class NetRun {
 public:
  NetRun()
  {
    KIVOresetCompiler();
    FZquiet();
    MAX_TAPE_SIZE = 1 << 22;
    KIVOBaseSettings();
    PKinstallCompiler();
    OBJinit();
    snprintf(forcedIP, sizeof forcedIP, "127.0.0.1");  // servers listen on loopback only
    HTTPproxy[0] = 0;
    unsetenv("HTTP_PROXY");
    unsetenv("http_proxy");
    SCKreset();
    SKreset();
    SOCKSreset();
    INETreset();
    HTTPSreset();
    TCPSreset();
    TELNETreset();
    SCKinstall();
    SCKloopbackSetting();
    saved_ = OBJservice;
    OBJservice.network = &q_.network;
    OBJservice.timers = &q_.timers;
    OBJservice.endMachine = ignoreEnd;
    if (MMinimachine(&m, 1 << 16) != 0) abort();
    mm = &m;
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    MMpush(&m, NIL);
    envSlot_ = m.pp;
    if (PKhardpak2(&m, "fuzz", static_cast<int>(sizeof kNatives / sizeof kNatives[0]), kNatives) != 0 ||
        KIVOloadHTTP(&m) != 0 || KIVOloadHTTPserver(&m) != 0 || IniTELNET(&m) != 0)
      abort();
    MMsetglobal(&m, MM_GLOBAL_INITENV, m.tapeEnd[envSlot_]);
    m.pp = envSlot_;
    if (BLG_PKloaderS(&m, kScript, "net") != 0) abort();
    m.pp = envSlot_;
    MMpush(&m, NIL);
    MMpush(&m, NIL);
    MMpush(&m, m.tapeEnd[envSlot_]);
    if (SCopenchannelbis(&m) != 0) abort();
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMget(&m, 0));
    m.pp = envSlot_;
  }
  ~NetRun()
  {
    closeReset(peer_);
    closeReset(listener_);
    SCcloseall(&m);
    pumpIdle();
    SKreset();
    SCKreset();
    SOCKSreset();
    forcedIP[0] = 0;
    mm = nullptr;
    MMfreetape(&m);
    OBJinit();
    HTTPSreset();
    TCPSreset();
    TELNETreset();
    INETreset();
    OBJservice = saved_;
  }
  NetRun(const NetRun&) = delete;
  NetRun& operator=(const NetRun&) = delete;

  // Calls a script function with a string or integer arguments; its
  // integer result, -1 when the call failed.
  int call(const char* name, const std::string* text, std::initializer_list<int> ints)
  {
    m.pp = envSlot_;
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNELS)), 0));
    if (text && Mpushstrblocn(&m, text->data(), static_cast<int32_t>(text->size())) != 0) return -1;
    for (int i : ints) MMpush(&m, ITOO(i));
    const int32_t v = Msearchinpak(&m, m.tapeEnd[envSlot_], name);
    if (v < 0) abort();
    MMpush(&m, MMfetch(&m, v, VAR_VALUE));
    const int rc = Minterpreter(&m);
    const int32_t r = MMget(&m, 0);
    m.pp = envSlot_;
    return rc == 1 && r != NIL && !ISREF(r) ? OTOI(r) : -1;
  }

  // Runs the queues until nothing is ready and the reader took every
  // byte it was sent; what comes back to the peer is read and dropped.
  void pumpIdle()
  {
    const auto end = std::chrono::steady_clock::now() + kWait;
    int idle = 0;
    while (idle < 3 && std::chrono::steady_clock::now() < end) {
      TMRallowAll();
      size_t ran = q_.timers.poll() + q_.network.poll();
      drainPeer();
      idle = ran == 0 && unread(other_) == 0 ? idle + 1 : 0;
    }
  }
  void drainPeer()
  {
    char buf[4096];
    while (peer_ >= 0 && recv(peer_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  // The peer's descriptor once the connection exists, found from either end.
  bool connectPeerTo(int port)
  {
    peer_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(peer_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    return findOther();
  }
  bool acceptPeer()
  {
    fcntl(listener_, F_SETFL, O_NONBLOCK);
    const auto end = std::chrono::steady_clock::now() + kWait;
    while ((peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      q_.network.poll();
    }
    return findOther();
  }
  // The reader's end appears once its accept ran.
  bool findOther()
  {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while ((other_ = localPeerOf(peer_)) < 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      q_.network.poll();
    }
    return true;
  }
  // Each piece once the reader took the one before; then the end of the
  // stream, and the reader's last steps.
  void feed(FZpieces& pieces)
  {
    pumpIdle();
    std::string piece;
    while (pieces.next(&piece)) {
      if (send(peer_, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
      pumpIdle();
    }
    shutdown(peer_, SHUT_WR);
    pumpIdle();
  }

  Mmachine m{};
  int listener_ = -1;
  int peer_ = -1;
  int other_ = -1;

 private:
  Queues q_;
  OBJserviceQueues saved_{};
  int32_t envSlot_ = 0;
};

// A free loopback port for a server; the bind is the server's own.
int freePort()
{
  int port = 0;
  const int fd = listenLoopback(&port);
  if (fd < 0) return -1;
  close(fd);
  return port;
}

void serverOne(int reader, bool choice, bool limited, FZpieces& pieces)
{
  NetRun run;
  const int port = freePort();
  if (port <= 0) return;
  const int started = reader == R_HTTPSERVER ? run.call("http", nullptr, {port, choice, limited ? 64 : 0})
                                             : run.call("tcp", nullptr, {port, choice});
  if (started != 1) return;
  if (!run.connectPeerTo(port)) return;
  run.feed(pieces);
}

void clientOne(int reader, bool choice, FZpieces& pieces)
{
  NetRun run;
  int port = 0;
  run.listener_ = listenLoopback(&port);
  if (run.listener_ < 0) return;
  const std::string address = "127.0.0.1:" + std::to_string(port), url = "http://" + address + "/";
  const int started = reader == R_INET ? run.call("get", &url, {choice})
                                       : run.call("telnet", &address, {choice});
  if (started != 1) return;
  if (!run.acceptPeer()) return;
  run.feed(pieces);
}

// The proxy's side runs on a thread of its own: SOCKSconnect blocks the
// VM thread until the reply is read or refused.
void socksOne(int version, bool password, FZpieces& pieces)
{
  NetRun run;
  int port = 0;
  run.listener_ = listenLoopback(&port);
  if (run.listener_ < 0) return;
  SCKs.proxyIp = boost::asio::ip::make_address_v4("127.0.0.1");
  SCKs.proxyPort = port;
  SOCKSsetVersion(version);
  SOCKSsetAuthentication(password ? 1 : 0);
  SOCKSsetUsername("fuzz");
  SOCKSsetPassword("secret");
  std::atomic<bool> done{false};
  std::thread proxy([&] {
    pollfd p{run.listener_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    run.peer_ = accept4(run.listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (run.peer_ < 0) return;
    const int other = localPeerOf(run.peer_);
    const auto waitTaken = [&] {
      const auto end = std::chrono::steady_clock::now() + kWait;
      while (!done && unread(other) > 0 && std::chrono::steady_clock::now() < end) {
        run.drainPeer();
        std::this_thread::yield();
      }
    };
    std::string piece;
    while (!done && pieces.next(&piece)) {
      if (send(run.peer_, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
      waitTaken();
    }
    shutdown(run.peer_, SHUT_WR);
  });
  SSocket s(SSocket::TCP_CLIENT, *OBJservice.network, nullptr, nullptr);
  SOCKSconnect(&s, boost::asio::ip::make_address_v4("192.0.2.1"), 80);
  done = true;
  proxy.join();
  s.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4) return 0;
  const std::string stream(reinterpret_cast<const char*>(data + 4), size - 4);
  FZpieces pieces{stream, {data[1], data[2], data[3]}};
  const int reader = (data[0] & 7) % R_COUNT;
  const bool choice = data[0] & 8, limited = data[0] & 16;
  FZonVmStack([&] {
    switch (reader) {
      case R_HTTPSERVER:
      case R_TCPSERVER: serverOne(reader, choice, limited, pieces); break;
      case R_INET:
      case R_TELNET: clientOne(reader, choice, pieces); break;
      default: socksOne(reader == R_SOCKS4 ? 4 : 5, choice, pieces); break;
    }
  });
  return 0;
}
