// Machines talking over 127.0.0.1: two real kivo processes, one serving and
// one opening a channel to it; real peers (nc, socat, plain sockets) on a
// kivo's server and datagram channel; the primary machine's connection
// limit; stopping a kivo whose channels and server are open. Every port is
// taken from the system, never fixed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Generous: the ARM targets run kivo under emulation.
constexpr auto kRunLimit = 120s;
constexpr auto kWait = 90s;

std::string ini(int port) { return "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nport " + std::to_string(port) + "\n"; }

bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }
int countOf(const std::string& text, const std::string& needle)
{
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// A kivo run on a thread of its own, so that a second one can start beside it.
class Background {
 public:
  explicit Background(KivoFixture& fx) : result_(std::async(std::launch::async, [&fx] { return fx.run(kRunLimit); })) {}
  KivoRun wait() { return result_.get(); }

 private:
  std::future<KivoRun> result_;
};

// A framed message: two little-endian length bytes, the text, its NUL.
std::string frame(const std::string& text)
{
  const size_t n = text.size() + 1;
  return std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8)} + text + std::string(1, '\0');
}

// A's master: the handlers given, and a main that serves on its port in its
// own environment and says "serving".
std::string serving(const std::string& handlers)
{
  return handlers + "fun main(port) = _setserver _envchannel _channel port \"\"; _fooS \"serving\"; 0;;\n";
}

const std::string kServer = serving("fun __hello(i, s) = _fooId i; _fooS s; _closemachine;;\n");

// B's master, opening a channel to A's port.
std::string client(int portA, bool life)
{
  return "defcom Hello = hello I S;;\n"
         "fun _closed() = _fooS \"closed\"; _closemachine;;\n"
         "fun main(port) = let _openchannel \":" +
         std::to_string(portA) + "\" \"\" _envchannel _channel -> c in (" + (life ? "_setsocklife c; " : "") +
         "_on c Hello [42 \"from B\"]);\n  0;;\n";
}

class TwoMachines : public ::testing::TestWithParam<bool> {};

TEST_P(TwoMachines, AMessageCrossesFromBToAAndBothEnd)
{
  const bool life = GetParam();
  const int portA = closedPort(), portB = closedPort();
  KivoFixture a, b;
  a.writeIni(ini(portA));
  a.writeAppFile("locked/master.pkg", kServer);
  b.writeIni(ini(portB));
  b.writeAppFile("locked/master.pkg", client(portA, life));
  const auto started = std::chrono::steady_clock::now();
  Background runA(a);
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "serving\n"); }, kWait)) << a.currentLog();
  KivoRun runB = b.run(kRunLimit);
  KivoRun ranA = runA.wait();
  ASSERT_FALSE(ranA.timedOut) << ranA.log;
  ASSERT_FALSE(runB.timedOut) << runB.log;
  EXPECT_EQ(ranA.exitCode, 0);
  EXPECT_EQ(runB.exitCode, 0);
  EXPECT_TRUE(inOrder(ranA.log, {"Connection from 127.0.0.1:", "\n42\nfrom B\n", "delete servers\n"}));
  if (life) {
    EXPECT_TRUE(has(runB.log, "\n\nBroken LifeSocket\n")) << runB.log;
  } else {
    EXPECT_TRUE(has(runB.log, "\nclosed\n")) << runB.log;
    EXPECT_FALSE(has(runB.log, "Broken LifeSocket")) << runB.log;
  }
  // Both are done in a few seconds (more under emulation).
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

INSTANTIATE_TEST_SUITE_P(Channels, TwoMachines, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithLifeSocket" : "ClosedCallback");
                         });

// nc plays a machine by hand: a split message, a line that is no receiver,
// then a bad length, which closes the channel.
TEST(RawPeer, HandFramedBytesFromNc)
{
  const int port = closedPort();
  KivoFixture a;
  a.writeIni(ini(port));
  a.writeAppFile("locked/master.pkg",
                 serving("fun _connected() = _fooS \"connected\"; 0;;\n"
                         "fun _closed() = _fooS \"closed\"; _closemachine;;\n"
                         "fun __hello(i, s) = _fooId i; _fooS s; 0;;\n"));
  Background run(a);
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "serving\n"); }, kWait)) << a.currentLog();
  Child nc({"nc", "127.0.0.1", std::to_string(port)});
  const std::string first = frame("hello 7 \"split\"");
  nc.write(first.substr(0, 5));
  // "_connected" runs on the first chunk: the first half has been read.
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "connected\n"); }, kWait)) << a.currentLog();
  nc.write(first.substr(5));
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "split\n"); }, kWait)) << a.currentLog();
  nc.write(frame("hello 8 \"one\"\n_closemachine"));
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "is not a receiver"); }, kWait)) << a.currentLog();
  // A length of 0: the channel goes down, and its "_closed" ends the machine.
  nc.write(std::string(2, '\0'));
  KivoRun ran = run.wait();
  nc.closeInput();
  EXPECT_TRUE(nc.exitedWithin(kWait));
  ASSERT_FALSE(ran.timedOut) << ran.log;
  EXPECT_EQ(ran.exitCode, 0);
  EXPECT_EQ(countOf(ran.log, "\nsplit\n"), 1) << ran.log;
  EXPECT_TRUE(inOrder(ran.log, {"connected\n", "7\nsplit\n", "8\none\n",
                                "(!) '_closemachine' is not a receiver of channel messages\n",
                                "Comm : bad message size 4\n", "closed\n"}))
      << ran.log;
}

// The texts of the framed messages in a stream, in order; an incomplete
// last one is left out.
std::vector<std::string> framedTexts(const std::string& bytes)
{
  std::vector<std::string> texts;
  for (size_t at = 0; at + 2 <= bytes.size();) {
    const size_t n = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (at + 2 + n > bytes.size()) break;
    texts.push_back(std::string(bytes.c_str() + at + 2));
    at += 2 + n;
  }
  return texts;
}

// Messages read together run one after another, and the replies they make
// on their channel, held back while they run, all reach the peer in order.
// A read that ends in a bad length closes the channel in its middle: the
// replies before it still go out.
TEST(RawPeer, RepliesToMessagesReadTogetherAllComeBackInOrder)
{
  const int port = closedPort();
  KivoFixture a;
  a.writeIni(ini(port));
  a.writeAppFile("locked/master.pkg",
                 serving("defcom Back = back S;;\n"
                         "fun _closed() = _fooS \"closed\"; _closemachine;;\n"
                         "fun __hello(s) = _on _channel Back [s]; 0;;\n"));
  Background run(a);
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "serving\n"); }, kWait)) << a.currentLog();
  Child nc({"nc", "127.0.0.1", std::to_string(port)});
  const auto batch = [](int from, int to) {
    std::string bytes;
    for (int i = from; i < to; i++) bytes += frame("hello \"m" + std::to_string(i) + "\"");
    return bytes;
  };
  const auto expected = [](int to) {
    std::vector<std::string> texts;
    for (int i = 0; i < to; i++) texts.push_back("back \"m" + std::to_string(i) + "\"");
    return texts;
  };
  nc.write(batch(0, 40));
  ASSERT_TRUE(waitUntil([&] { return framedTexts(nc.output()).size() >= 40; }, kWait)) << nc.output().size();
  EXPECT_EQ(framedTexts(nc.output()), expected(40));
  // One more alone, then a read ending in a length of 0.
  nc.write(batch(40, 41));
  ASSERT_TRUE(waitUntil([&] { return framedTexts(nc.output()).size() >= 41; }, kWait)) << nc.output().size();
  nc.write(batch(41, 50) + std::string(2, '\0'));
  KivoRun ran = run.wait();
  nc.closeInput();
  EXPECT_TRUE(nc.exitedWithin(kWait));
  ASSERT_FALSE(ran.timedOut) << ran.log;
  EXPECT_EQ(ran.exitCode, 0);
  EXPECT_EQ(framedTexts(nc.output()), expected(50));
  EXPECT_TRUE(inOrder(ran.log, {"Comm : bad message size 4\n", "closed\n"})) << ran.log;
}

// The primary machine takes 1000 connections; the next one is refused
// with "FullServer" a second later. Its life socket and its datagram
// channel are channels too, but not connections: they do not count.
TEST(ConnectionLimit, ThePrimaryMachineRefusesTheThousandAndFirstConnection)
{
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t want = 4096;
  if (limit.rlim_cur < want) {
    if (limit.rlim_max < want) GTEST_SKIP() << "the hard descriptor limit is below " << want;
    limit.rlim_cur = want;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);  // kivo inherits it
  }
  const int port = closedPort();
  // The life socket's peer: a listener whose backlog holds the connection.
  const int lifePeer = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in lifeAt{};
  lifeAt.sin_family = AF_INET;
  lifeAt.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lifePeer, reinterpret_cast<sockaddr*>(&lifeAt), sizeof lifeAt), 0);
  ASSERT_EQ(listen(lifePeer, 4), 0);
  const int udpPort = [] {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int p = boundPort(fd);
    close(fd);
    return p;
  }();
  KivoFixture a;
  a.writeIni(ini(port));
  a.writeAppFile("locked/master.pkg",
                 "fun main(port) = _setserver _envchannel _channel port \"\";\n"
                 "  _setUDP _envchannel _channel " + std::to_string(udpPort) + " \"\";\n"
                 "  _setsocklife _openchannel \":" + std::to_string(boundPort(lifePeer)) + "\" \"\" _envchannel _channel;\n"
                 "  _fooS \"serving\"; 0;;\n"
                 "fun __bye() = _closemachine;;\n");
  Background run(a);
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "serving\n"); }, kWait)) << a.currentLog();
  auto connect = [port] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
  };
  std::vector<int> held;
  for (int i = 0; i < 1000; i++) held.push_back(connect());
  ASSERT_TRUE(waitUntil([&] { return countOf(a.currentLog(), "Connection from") == 1000; }, kWait)) << "accepted "
      << countOf(a.currentLog(), "Connection from");
  EXPECT_FALSE(has(a.currentLog(), "Kivo Full\n"));
  const int refused = connect();
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "Kivo Full\n"); }, kWait));
  const auto at = std::chrono::steady_clock::now();
  std::string got;
  bool closed = false;
  ASSERT_TRUE(waitUntil([&] {
    char buf[64];
    const ssize_t n = recv(refused, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n == 0) closed = true;
    return closed;
  }, kWait));
  EXPECT_GE(std::chrono::steady_clock::now() - at, 800ms);
  EXPECT_EQ(got, std::string("\x0a\x00", 2) + "FullServer");
  close(refused);
  // A held connection still works: it ends the machine.
  const std::string bye = frame("bye");
  EXPECT_EQ(send(held[0], bye.data(), bye.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bye.size()));
  KivoRun ran = run.wait();
  for (int fd : held) close(fd);
  close(lifePeer);
  ASSERT_FALSE(ran.timedOut);
  EXPECT_EQ(ran.exitCode, 0);
  // Counted, the two would have refused the 999th and 1000th connections.
  EXPECT_EQ(countOf(ran.log, "Kivo Full\n"), 1);
}

// socat sends a datagram to a kivo's datagram channel and receives what it
// sends back.
TEST(Datagrams, SocatSendsAndReceives)
{
  const int port = closedPort();
  int back = 0;
  {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    back = boundPort(fd);
    close(fd);
  }
  const std::string to = ":" + std::to_string(back);
  KivoFixture a;
  a.writeIni(ini(port));
  a.writeAppFile("locked/master.pkg",
                 "defcom Reply = reply I S;; defcom Big = big S;;\n"
                 "fun dbl(s, k) = if k == 0 then s else dbl strcat s s k - 1;;\n"
                 "fun __hello(i, s) = _fooId i; _fooS s; _fooS _channelname _channel;\n"
                 "  _fooId _sendUDP \"" + to + "\" Reply [i + 1 s];\n"
                 "  _fooId _sendUDP \"" + to + "\" Big [substr dbl \"x\" 15 0 32759];\n"
                 "  _fooId _sendUDPchn _channel \"" + to + "\" Reply [i + 2 s];\n"
                 "  _closemachine;;\n"
                 "fun main(port) = _setUDP _envchannel _channel port \"\"; _fooS \"bound\"; 0;;\n");
  Child receiver({"socat", "-u", "UDP-RECV:" + std::to_string(back) + ",bind=127.0.0.1", "STDOUT"});
  ASSERT_TRUE(waitUntil([&] { return !loopbackBindable(back, SOCK_DGRAM); }, kWait)) << "socat did not bind its port";
  Background run(a);
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "bound\n"); }, kWait)) << a.currentLog();
  // One datagram of the wrong length first: dropped without a word.
  for (const std::string& datagram : {frame("hello 1 \"no\"") + "x", frame("hello 5 \"dg\"")}) {
    Child sender({"socat", "-u", "STDIN", "UDP-SENDTO:127.0.0.1:" + std::to_string(port)});
    sender.write(datagram);
    sender.closeInput();
    EXPECT_TRUE(sender.exitedWithin(kWait));
  }
  KivoRun ran = run.wait();
  ASSERT_FALSE(ran.timedOut) << ran.log;
  EXPECT_EQ(ran.exitCode, 0);
  EXPECT_FALSE(has(ran.log, "\nno\n")) << ran.log;
  EXPECT_TRUE(inOrder(ran.log, {"\n5\ndg\n127.0.0.1:", "\n0\n", ">> _sendUDP : message is too big\n", "NIL\n0\n"}))
      << ran.log;
  const std::string reply = frame("reply 6 \"dg\""), twice = frame("reply 7 \"dg\"");
  ASSERT_TRUE(waitUntil([&] { return receiver.output().size() >= reply.size() + 2 * twice.size(); }, kWait))
      << receiver.output().size();
  EXPECT_EQ(receiver.output(), reply + twice + twice);
}

class StopWithChannels : public ::testing::TestWithParam<int> {};

TEST_P(StopWithChannels, ASignalEndsAMachineWithChannelsAndAServerOpen)
{
  const int port = closedPort();
  KivoFixture a;
  a.writeIni(ini(port));
  a.writeAppFile("locked/master.pkg",
                 "fun _connected() = _fooS \"connected\"; 0;;\n"
                 "fun main(port) = _setserver _envchannel _channel port \"\";\n"
                 "  _openchannel \":" + std::to_string(port) + "\" \"\" _envchannel _channel; _fooS \"open\"; 0;;\n");
  KivoRun ran = a.run(kRunLimit, [](const std::string& log) { return countOf(log, "connected\n") >= 2; }, GetParam());
  ASSERT_FALSE(ran.timedOut) << ran.log;
  EXPECT_EQ(ran.signal, 0);
  EXPECT_EQ(ran.exitCode, 0);
  EXPECT_TRUE(has(ran.log, "Kivo VM closed\n")) << ran.log;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWithChannels, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

}  // namespace
