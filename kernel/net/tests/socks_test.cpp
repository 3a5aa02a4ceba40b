// The SOCKS handshakes against a scripted SOCKS server on loopback: the
// request bytes it receives, each reply of the two protocols and the class
// and log text it gives, replies split over two segments, bound addresses
// of every type followed by the destination's own bytes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/net/sockets.h"
#include "kernel/net/socks.h"
#include "kernel/net/tests/net_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using boost::asio::ip::make_address;

// One step of the scripted server: read `expect` bytes (kept), then send
// `reply`; `split` sends the reply in two segments at that offset; `close`
// ends the connection after the reply.
struct Step {
  int expect;
  std::string reply;
  size_t split = 0;
  bool close = false;
};

std::string bytes(std::initializer_list<int> b)
{
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::vector<Step> steps) : steps_(std::move(steps))
  {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    port = boundPort(listener_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedProxy()
  {
    thread_.join();
    close(listener_);
  }
  int port = 0;
  std::string received;

 private:
  bool readN(int fd, int n)
  {
    while (n > 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, NET_WAIT_SECONDS * 1000) <= 0) return false;
      char buf[512];
      const ssize_t k = recv(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(n)), 0);
      if (k <= 0) return false;
      received.append(buf, static_cast<size_t>(k));
      n -= static_cast<int>(k);
    }
    return true;
  }
  void serve()
  {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, NET_WAIT_SECONDS * 1000) <= 0) return;
    const int fd = accept(listener_, nullptr, nullptr);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (const Step& s : steps_) {
      if (!readN(fd, s.expect)) break;
      if (s.split > 0) {
        send(fd, s.reply.data(), s.split, MSG_NOSIGNAL);
        // A pause of the scripted peer, so the two parts travel apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send(fd, s.reply.data() + s.split, s.reply.size() - s.split, MSG_NOSIGNAL);
      } else {
        send(fd, s.reply.data(), s.reply.size(), MSG_NOSIGNAL);
      }
      if (s.close) {
        shutdown(fd, SHUT_WR);
        break;
      }
    }
    // Wait for the client's close, so every byte sent is read first.
    char buf[64];
    pollfd q{fd, POLLIN, 0};
    while (poll(&q, 1, NET_WAIT_SECONDS * 1000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
    }
    close(fd);
  }
  std::vector<Step> steps_;
  int listener_ = -1;
  std::thread thread_;
};

class SocksTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    SCKreset();
    SOCKSreset();
  }
  void TearDown() override
  {
    SCKreset();
    SOCKSreset();
  }
  // The handshake to 127.0.0.2:4660 through the proxy; the class. What
  // the destination sent after the reply lands in `after`.
  int handshake(ScriptedProxy& proxy, size_t afterBytes = 0)
  {
    SCKs.proxyIp = make_address("127.0.0.1");
    SCKs.proxyPort = proxy.port;
    SSocket s(SSocket::TCP_CLIENT, netQueue(), nullptr, nullptr);
    const int cls = SOCKSconnect(&s, make_address("127.0.0.2"), 0x1234);
    after.clear();
    while (after.size() < afterBytes) {
      pollfd p{s.number(), POLLIN, 0};
      if (poll(&p, 1, NET_WAIT_SECONDS * 1000) <= 0) break;
      char buf[64];
      const ssize_t k = recv(s.number(), buf, sizeof buf, 0);
      if (k <= 0) break;
      after.append(buf, static_cast<size_t>(k));
    }
    return cls;
  }
  std::string after;
  NetService service_;
};

const std::string kV4Request = bytes({4, 1, 0x12, 0x34, 127, 0, 0, 2, 0});
const std::string kOffer = bytes({5, 2, 0, 2});
const std::string kConnect = bytes({5, 1, 0, 1, 127, 0, 0, 2, 0x12, 0x34});
const std::string kBound4 = bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x10, 0x00});

TEST_F(SocksTest, SocksFourRepliesGiveTheirClasses)
{
  struct Case {
    std::string reply;
    size_t split;
    int cls;
    std::string line;
  } cases[] = {
      {bytes({0, 0x5a, 0, 0, 0, 0, 0, 0}) + "dest", 0, 0, ""},
      {bytes({0, 0x5a, 0, 0}) + bytes({0, 0, 0, 0}) + "dest", 3, 0, ""},  // in two segments
      {bytes({0, 0x5b, 0, 0, 0, 0, 0, 0}), 0, 6,
       "proxy socks ERROR   : SOCKS 4 : proxy socks has rejected the command request\n\t : request rejected or failed\n"},
      {bytes({0, 0x5c, 0, 0, 0, 0, 0, 0}), 0, 6,
       "\t : request rejected because SOCKS server cannot connect to identd on the client\n"},
      {bytes({0, 0x5d, 0, 0, 0, 0, 0, 0}), 0, 6,
       "\t : request rejected because the client program and identd report different user-ids\n"},
      {bytes({0, 0x5a, 0, 0}), 0, 5,
       "proxy socks ERROR   : SOCKS 4 : could not receive acknowledgement of the command request from proxy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    LogCapture log;
    ScriptedProxy proxy({{9, c.reply, c.split, c.cls == 5}});
    EXPECT_EQ(handshake(proxy, c.cls == 0 ? 4 : 0), c.cls);
    EXPECT_EQ(proxy.received, kV4Request);
    if (c.cls == 0) { EXPECT_EQ(after, "dest") << "no reply byte is left for the connection's reader"; }
    if (!c.line.empty()) { EXPECT_TRUE(log.contains(c.line)) << log.text(); }
  }
}

TEST_F(SocksTest, SocksFiveMethodsAuthenticationAndReplies)
{
  SOCKSsetVersion(5);
  struct Case {
    int authentication;
    std::vector<Step> steps;
    int cls;
    std::string sent;  // what the proxy received
    std::string line;  // expected in the log, also "" for none
    size_t afterBytes = 0;
  } cases[] = {
      // method 00: the CONNECT request follows at once
      {0, {{4, bytes({5, 0})}, {10, kBound4 + "dest"}}, 0, kOffer + kConnect, "", 4},
      // a reply split over two segments
      {0, {{4, bytes({5, 0})}, {10, kBound4 + "dest", 2}}, 0, kOffer + kConnect, "", 4},
      // bound addresses of type 3 and 4, then the destination's bytes
      {0, {{4, bytes({5, 0})}, {10, bytes({5, 0, 0, 3, 7}) + "example" + bytes({0, 80}) + "dest"}}, 0,
       kOffer + kConnect, "", 4},
      {0, {{4, bytes({5, 0})}, {10, bytes({5, 0, 0, 4}) + std::string(16, '\1') + bytes({0, 80}) + "dest"}}, 0,
       kOffer + kConnect, "", 4},
      // method 02 without authentication switched on
      {0, {{4, bytes({5, 2})}}, 10, kOffer,
       "proxy socks ERROR   : SOCKS 5 : access rejected. Authentication needed\n"},
      // method FF: no detail line
      {0, {{4, bytes({5, 0xff})}}, 9, kOffer,
       "proxy socks ERROR   : SOCKS 5 : unable to manage authentication method the proxy socks asked\n"},
      // authentication on: user and password, then the request
      {1, {{4, bytes({5, 2})}, {3 + 1 + 2, bytes({1, 0})}, {10, kBound4}}, 0,
       kOffer + bytes({1, 1}) + "u" + bytes({2}) + "pw" + kConnect, ""},
      {1, {{4, bytes({5, 2})}, {6, bytes({1, 1})}}, 13, kOffer + bytes({1, 1}) + "u" + bytes({2}) + "pw",
       "proxy socks ERROR   : SOCKS 5 : authentication failed\n"},
      // reply codes
      {0, {{4, bytes({5, 0})}, {10, bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}}, 16, kOffer + kConnect,
       "proxy socks ERROR   : SOCKS 5 : proxy socks has been unable to process the command request\n\t : Connection refused\n"},
      // a failure code already read decides, even when the rest never comes
      {0, {{4, bytes({5, 0})}, {10, bytes({5, 1}), 0, true}}, 16, kOffer + kConnect, "\t : general SOCKS server failure\n"},
      // closes before a reply is complete
      {0, {{4, bytes({5}), 0, true}}, 8, kOffer,
       "proxy socks ERROR   : SOCKS 5 : could not receive authentication methods enumeration from proxy\n"},
      {0, {{4, bytes({5, 0})}, {10, bytes({5, 0, 0, 1, 10, 0}), 0, true}}, 15, kOffer + kConnect,
       "proxy socks ERROR   : SOCKS 5 : could not receive the aknowledgement of the command request from proxy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.size());
    SOCKSsetAuthentication(c.authentication);
    SOCKSsetUsername("u");
    SOCKSsetPassword("pw");
    LogCapture log;
    {
      ScriptedProxy proxy(c.steps);
      EXPECT_EQ(handshake(proxy, c.afterBytes), c.cls) << log.text();
      EXPECT_EQ(proxy.received, c.sent);
    }
    if (c.afterBytes) { EXPECT_EQ(after, "dest"); }
    if (!c.line.empty()) { EXPECT_TRUE(log.contains(c.line)) << log.text(); }
    if (c.cls == 9) { EXPECT_FALSE(log.contains("\t : ")) << log.text(); }
  }
}

TEST_F(SocksTest, EmptySettingsSendTwoZeroLengths)
{
  SOCKSsetVersion(5);
  SOCKSsetAuthentication(1);
  ScriptedProxy proxy({{4, bytes({5, 2})}, {3, bytes({1, 0})}, {10, kBound4}});
  EXPECT_EQ(handshake(proxy), 0);
  EXPECT_EQ(proxy.received, kOffer + bytes({1, 0, 0}) + kConnect);
}

TEST_F(SocksTest, NoProxyOrNoProxyListening)
{
  LogCapture log;
  SSocket s(SSocket::TCP_CLIENT, netQueue(), nullptr, nullptr);
  EXPECT_EQ(SOCKSconnect(&s, make_address("127.0.0.2"), 80), 1);
  EXPECT_TRUE(log.contains("proxy socks ERROR   : there is no proxysocks defined!\n"));
  SCKs.proxyIp = make_address("127.0.0.1");
  SCKs.proxyPort = closedPort();
  SSocket t(SSocket::TCP_CLIENT, netQueue(), nullptr, nullptr);
  EXPECT_EQ(SOCKSconnect(&t, make_address("127.0.0.2"), 80), 3);
  EXPECT_TRUE(log.contains("proxy socks ERROR   : could not connect socket to proxy\n"));
  char text[80];
  EXPECT_EQ(SOCKSformatMessage(3, text, sizeof text), 0);
  EXPECT_STREQ(text, "proxy socks ERROR   : could not connect socket to proxy");
  EXPECT_EQ(SOCKSformatMessage(3, text, 10), static_cast<int>(strlen(text)));
}

// A channel connection goes through the proxy when its target lies
// outside the proxy's network: with the mask 255.255.255.255 even 127.0.0.2.
TEST_F(SocksTest, AChannelConnectionThroughTheProxy)
{
  SOCKSsetVersion(5);
  ScriptedProxy proxy({{4, bytes({5, 0})}, {10, kBound4}});
  SCKsetproxy("127.0.0.1", std::to_string(proxy.port).c_str(), "255.255.255.255");
  LogCapture log;
  SCKaddress to;
  int port = 0, status = 1;
  SSocket* s = SCKconnect("127.0.0.2:4660", &to, &port, &status);
  ASSERT_NE(s, nullptr) << log.text();
  EXPECT_EQ(to.to_string(), "127.0.0.2");
  EXPECT_EQ(port, 4660);
  EXPECT_TRUE(log.contains("using proxy 127.0.0.1 255.255.255.255\n"));
  EXPECT_TRUE(log.contains("SCKconnect : socket " + std::to_string(s->number()) + " connected\n"));
  SCKclose(s);
}

}  // namespace
