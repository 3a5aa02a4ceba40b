// A channel between two real kivo processes through microsocks, a real
// SOCKS 5 proxy, with and without user and password. The target 127.0.0.2
// lies outside the proxy's network under the mask 255.255.255.255 and is
// not the local connection address, so the channel takes the proxy.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

std::string ini(int port, const std::string& more = "")
{
  return "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nport " + std::to_string(port) + "\n" + more;
}
bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }
class ThroughMicrosocks : public ::testing::TestWithParam<bool> {};

TEST_P(ThroughMicrosocks, AChannelCrossesTheProxy)
{
  const bool authentication = GetParam();
  const int proxyPort = closedPort(), portA = closedPort(), portB = closedPort();
  std::vector<std::string> args = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxyPort)};
  if (authentication) args.insert(args.end(), {"-u", "kivo", "-P", "s3cret"});
  const pid_t proxy = fork();
  if (proxy == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ASSERT_TRUE(waitUntil([&] { return loopbackListening(proxyPort); }, 90s)) << "microsocks did not start";
  KivoFixture a, b;
  a.writeIni(ini(portA));
  a.writeAppFile("locked/master.pkg",
                 "fun __hello(i, s) = _fooId i; _fooS s; _closemachine;;\n"
                 "fun main(port) = _setserver _envchannel _channel port \"\"; _fooS \"serving\"; 0;;\n");
  b.writeIni(ini(portB, authentication ? "Socks5Uname kivo\nSocks5Pword s3cret\n" : ""));
  b.writeAppFile("locked/master.pkg",
                 std::string("defcom Hello = hello I S;;\n"
                             "fun _closed() = _closemachine;;\n"
                             "fun main(port) = _definesocksVersion \"5\";\n") +
                     (authentication ? "  _definesocksAuthentication \"yes\";\n" : "") +
                     "  _definesocks \"127.0.0.1:" + std::to_string(proxyPort) + "\" \"255.255.255.255\";\n"
                     "  let _openchannel \"127.0.0.2:" + std::to_string(portA) +
                     "\" \"\" _envchannel _channel -> c in _on c Hello [42 \"via socks\"];\n  0;;\n");
  auto runA = std::async(std::launch::async, [&a] { return a.run(120s); });
  ASSERT_TRUE(waitUntil([&] { return has(a.currentLog(), "serving\n"); }, 90s)) << a.currentLog();
  KivoRun ranB = b.run(120s);
  KivoRun ranA = runA.get();
  kill(proxy, SIGTERM);
  waitpid(proxy, nullptr, 0);
  ASSERT_FALSE(ranA.timedOut) << ranA.log;
  ASSERT_FALSE(ranB.timedOut) << ranB.log;
  EXPECT_EQ(ranA.exitCode, 0);
  EXPECT_EQ(ranB.exitCode, 0);
  EXPECT_TRUE(inOrder(ranB.log, {"using proxy 127.0.0.1 255.255.255.255\n", "SCKconnect : socket "}));
  EXPECT_TRUE(has(ranB.log, " connected\n")) << ranB.log;
  EXPECT_TRUE(has(ranA.log, "\n42\nvia socks\n")) << ranA.log;
  EXPECT_FALSE(has(ranB.log, "s3cret")) << "the password is never logged";
}

INSTANTIATE_TEST_SUITE_P(Socks5, ThroughMicrosocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "UserAndPassword" : "NoAuthentication");
                         });

}  // namespace
