// A channel between two real kivo processes through real SOCKS proxies:
// microsocks (SOCKS 5, with and without user and password) and Dante's
// danted (SOCKS 4). The target 127.0.0.2 lies outside the proxy's network
// under the mask 255.255.255.255 and is not the local connection address,
// so the channel takes the proxy.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <arpa/inet.h>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>
#include <string>
#include <thread>

#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/peer_process.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Sends one message from one process to another through a proxy and checks both ends and the
// proxy's own record. Each test starts its proxy on a free port and waits until that port is
// taken; channelThroughProxy then runs both processes with settings built here. The order matters:
// the proxy must listen before B starts, and A must have printed "serving" before B opens its
// channel. The returned port of A lets a test find the relayed target in what the proxy wrote.
std::string ini(int port, const std::string& more = "")
{
  return "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nport " + std::to_string(port) + "\n" + more;
}
bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

// Two kivo processes: A serves, B opens a channel to 127.0.0.2 through the
// proxy already listening on proxyPort with the SOCKS version given, and
// sends one message that A prints. A's port and B's log, for the caller's
// checks.
struct ChannelRun {
  int portA;
  std::string logB;
};
// Both scripts return from main without closing, so each process lives until a callback ends it: A
// closes in __hello once the message is printed, and B's one _closemachine is in _closed. A
// message that never arrives therefore shows up as a timeout in both runs.
ChannelRun channelThroughProxy(int proxyPort, const char* version, bool authentication)
{
  const int portA = closedPort(), portB = closedPort();
  KivoFixture a, b;
  a.writeIni(ini(portA));
  a.writeAppFile("locked/master.pkg",
                 "fun __hello(i, s) = _fooId i; _fooS s; _closemachine;;\n"
                 "fun main(port) = _setserver _envchannel _channel port \"\"; _fooS \"serving\"; 0;;\n");
  // Name and password must be the ones ThroughMicrosocks hands to the proxy with -u and -P.
  b.writeIni(ini(portB, authentication ? "Socks5Uname kivo\nSocks5Pword s3cret\n" : ""));
  b.writeAppFile("locked/master.pkg",
                 std::string("defcom Hello = hello I S;;\n"
                             "fun _closed() = _closemachine;;\n"
                             "fun main(port) = _definesocksVersion \"") + version + "\";\n" +
                     (authentication ? "  _definesocksAuthentication \"yes\";\n" : "") +
                     "  _definesocks \"127.0.0.1:" + std::to_string(proxyPort) + "\" \"255.255.255.255\";\n"
                     "  let _openchannel \"127.0.0.2:" + std::to_string(portA) +
                     "\" \"\" _envchannel _channel -> c in _on c Hello [42 \"via socks\"];\n  0;;\n");
  // run blocks until its process ends, so A gets a thread of its own while this one follows its
  // log and then runs B.
  auto runA = std::async(std::launch::async, [&a] { return a.run(120s); });
  // An EXPECT, because ASSERT returns without a value and cannot stand in a function that returns
  // ChannelRun. If A never serves, B still runs and its log is reported too.
  EXPECT_TRUE(waitUntil([&] { return has(a.currentLog(), "serving\n"); }, 90s)) << a.currentLog();
  KivoRun ranB = b.run(120s);
  KivoRun ranA = runA.get();
  EXPECT_FALSE(ranA.timedOut) << ranA.log;
  EXPECT_FALSE(ranB.timedOut) << ranB.log;
  EXPECT_EQ(ranA.exitCode, 0);
  EXPECT_EQ(ranB.exitCode, 0);
  // The proxy line with its mask has to come before the connect, which shows that B chose the
  // proxy for this target and not a direct connection.
  EXPECT_TRUE(inOrder(ranB.log, {"using proxy 127.0.0.1 255.255.255.255\n", "SCKconnect : socket "})) << ranB.log;
  EXPECT_TRUE(has(ranB.log, " connected\n")) << ranB.log;
  // The newline in front makes 42 a whole line, so a longer number ending in 42 does not match.
  EXPECT_TRUE(has(ranA.log, "\n42\nvia socks\n")) << ranA.log;
  return {portA, ranB.log};
}

class ThroughMicrosocks : public ::testing::TestWithParam<bool> {};

TEST_P(ThroughMicrosocks, AChannelCrossesTheProxy)
{
  const bool authentication = GetParam();
  const int proxyPort = closedPort();
  const std::string dir = makeTempDir("socks-microsocks");
  std::vector<std::string> args = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxyPort)};
  // Without these arguments microsocks asks for no credentials, and channelThroughProxy leaves
  // them out of B's settings under the same flag.
  if (authentication) args.insert(args.end(), {"-u", "kivo", "-P", "s3cret"});
  PeerProcess proxy;
  ASSERT_TRUE(proxy.start(args, dir + "/microsocks.log"));
  // The wait ends when the port is taken or when the proxy has exited, so a failed start does not
  // use up the 90 seconds; the next check tells the two apart.
  ASSERT_TRUE(waitUntil([&] { return !loopbackBindable(proxyPort) || !proxy.running(); }, 90s));
  ASSERT_TRUE(proxy.running()) << "microsocks did not start: " << proxy.output();
  const ChannelRun ran = channelThroughProxy(proxyPort, "5", authentication);
  EXPECT_FALSE(has(ran.logB, "s3cret")) << "the password is never logged";
  // B's log alone could not prove the relay; the proxy itself must name A's address and port.
  EXPECT_TRUE(has(proxy.output(), "127.0.0.2:" + std::to_string(ran.portA))) << proxy.output();
  proxy.stop();
  removeTree(dir);
}

INSTANTIATE_TEST_SUITE_P(Socks5, ThroughMicrosocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "UserAndPassword" : "NoAuthentication");
                         });


// A SOCKS 4 channel through Dante's danted, started in the foreground with
// its own configuration on a free port; its log shows the relayed session.
TEST(ThroughDante, ASocks4ChannelCrossesTheProxy)
{
  const int proxyPort = closedPort();
  const std::string dir = makeTempDir("socks-dante");
  // The stream is a temporary, closed at the end of this statement, so the whole configuration is
  // on disk before danted reads it.
  std::ofstream(dir + "/danted.conf") << "logoutput: " << dir << "/danted.log\n"
                                      << "internal: 127.0.0.1 port = " << proxyPort << "\n"
                                      << "external: 127.0.0.1\n"
                                         "clientmethod: none\n"
                                         "socksmethod: none\n"
                                         "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                                         "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n"
                                         "  protocol: tcp\n  log: connect\n}\n"
                                         "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n  log: error\n}\n";
  PeerProcess proxy;
  ASSERT_TRUE(proxy.start({"danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid"}, dir + "/danted.out"));
  ASSERT_TRUE(waitUntil([&] { return !loopbackBindable(proxyPort) || !proxy.running(); }, 90s));
  ASSERT_TRUE(proxy.running()) << "danted did not start: " << proxy.output();
  const ChannelRun ran = channelThroughProxy(proxyPort, "4", false);
  // The proxy is stopped before its log is read, so the text is final.
  proxy.stop();
  std::ifstream in(dir + "/danted.log");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(has(log, "tcp/connect [: ")) << log;
  // Dante joins address and port with a dot: for port 40001 the line ends in " 127.0.0.2.40001".
  // The closing newline keeps a longer port number from matching.
  EXPECT_TRUE(has(log, " 127.0.0.2." + std::to_string(ran.portA) + "\n")) << log;
  removeTree(dir);
}

}  // namespace
