// The telnet client in a real kivo against socat peers on 127.0.0.1: an
// echo server, one-shot senders of a 3000-byte burst, refused and
// unresolvable targets, and the road through microsocks, a real SOCKS 5
// proxy. Every port is taken from the system.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/log_order.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/served_kivo.h"

using namespace std::chrono_literals;

namespace {

std::string ini() { return "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n"; }

std::string withPorts(std::string text, const std::vector<std::pair<std::string, int>>& ports)
{
  for (const auto& [name, port] : ports)
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), std::to_string(port));
  return text;
}

std::string echoServer(int port, const char* address = "127.0.0.1")
{
  return "TCP-LISTEN:" + std::to_string(port) + ",bind=" + address + ",reuseaddr,fork";
}

// Callbacks that print what a connection named by its user value sees.
const char* const kEcho = R"(

fun grow(s, n) = if n == 0 then s else grow strcat s s n - 1;;

fun connected(t, name) = _fooS strcat "connect " name; _fooS strcat "pending " itoa _TELNETSend strcat "hello from " name t; 0;;
fun written(t, name) = _fooS strcat "write " name; 0;;
fun readSome(t, name) = _fooS strcat strcat name " read " _TELNETGetBuffer t; 0;;
fun closed(t, name) = _fooS strcat "closed " name; 0;;

fun openTelnet(address, name) =
  let _TELNETConnect _channel address -> t in
  if t == nil then (_fooS strcat name " nil"; 0)
  else (_TELNETrflClose _TELNETrflRead _TELNETrflWrite _TELNETrflConnect t @connected name @written name @readSome name
          @closed name; 0);;

// 16 MiB do not fit the socket at once: the rest goes out on the write
// events that follow, while the peer sends nothing.
fun bigConnected(t, u) = _fooS strcat "big pending " itoa _TELNETSend (grow "0123456789abcdef" 20) t; 0;;
fun bigWritten(t, u) = if (_TELNETSend "" t) == 0 then _fooS "big all sent"; 0;;
)";

const char* const kClient = R"(
fun burstRead(t, u) = _fooS strcat "burst read " itoa strlen _TELNETGetBuffer t; 0;;
fun burstClosed(t, u) = _fooS "burst closed"; 0;;
fun heldRead(t, u) = _fooS "held read"; 0;;
fun heldClosed(t, u) = _fooS strcat "held closed " itoa strlen _TELNETGetBuffer t; 0;;

fun main(port) =
  openTelnet "127.0.0.1:ECHO" "echo";
  openTelnet ":ECHO" "local";
  openTelnet strcat "127.0.0.1:" itoa CLOSED "refused";
  openTelnet "nohost.invalid:ECHO" "unresolved";
  _TELNETrflWrite _TELNETrflConnect (_TELNETConnect _channel "127.0.0.1:SINK") @bigConnected 0 @bigWritten 0;
  _TELNETrflClose _TELNETrflRead (_TELNETConnect _channel "127.0.0.1:BURST") @burstRead 0 @burstClosed 0;
  _TELNETrflClose _TELNETrflRead (_TELNETConnect _channel "127.0.0.1:HELD") @heldRead 0 @heldClosed 0;
  _fooS _TELNETConvertString "a\128b\9c\13d";
  _fooS "started";
  0;;
)";

TEST(TelnetProcess, ExchangesBytesWithSocatPeers)
{
  const int echo = closedPort(), sink = closedPort(), burst = closedPort(), held = closedPort(), refused = closedPort();
  KivoFixture fx;
  fx.writeIni(ini());
  const std::string burstFile = fx.appDir() + "/burst.bin";
  fx.writeAppFile("burst.bin", std::string(3000, 'z'));
  Child echoPeer({"socat", echoServer(echo), "PIPE"});
  // The sink reads nothing until the first send has answered (a byte on
  // its standard input says so): a reader draining on another core could
  // let 16 MiB go in one send.
  Child sinkPeer({"python3", "-c",
                  "import socket,sys\n"
                  "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                  "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(1); c,_=s.accept()\n"
                  "sys.stdin.buffer.read(1)\n"
                  "while c.recv(1 << 20): pass\n",
                  std::to_string(sink)});
  Child burstPeer({"socat", "-u", "OPEN:" + burstFile, "TCP-LISTEN:" + std::to_string(burst) + ",bind=127.0.0.1,reuseaddr"});
  Child heldPeer({"socat", "-u", "OPEN:" + burstFile, "TCP-LISTEN:" + std::to_string(held) + ",bind=127.0.0.1,reuseaddr"});
  for (int port : {echo, sink, burst, held}) ASSERT_TRUE(waitUntil([&] { return tcpTaken(port); }, SERVED_WAIT)) << port;
  fx.writeAppFile("locked/master.pkg", withPorts(std::string(kEcho) + kClient,
                                                 {{"ECHO", echo}, {"SINK", sink}, {"BURST", burst}, {"HELD", held}, {"CLOSED", refused}}));
  ServedKivo kivo(fx);
  ASSERT_TRUE(kivo.waitLog("started\n")) << kivo.log();
  ASSERT_TRUE(kivo.waitLog("echo read hello from echo\n")) << kivo.log();
  ASSERT_TRUE(kivo.waitLog("big pending ")) << kivo.log();
  sinkPeer.write("x");
  ASSERT_TRUE(kivo.waitLog("big all sent\n")) << kivo.log();
  ASSERT_TRUE(kivo.waitLog("burst closed\n")) << kivo.log();
  ASSERT_TRUE(kivo.waitLog("held closed")) << kivo.log();
  const std::string log = kivo.log();

  // The connect callback comes with the first write event, which also
  // fires the write callback; what was sent comes back.
  EXPECT_TRUE(inOrder(log, {"connect echo\n", "pending 0\n", "write echo\n", "echo read hello from echo\n"})) << log;
  // A send the socket takes only in part answers what is left; the rest
  // goes out on the write events that follow.
  const size_t at = log.find("big pending ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_GT(std::stol(log.substr(at + 12)), 0) << "16 MiB do not fit an unread socket";
  // At most 2048 bytes a read event.
  EXPECT_TRUE(inOrder(log, {"burst read 2048\n", "burst read 952\n", "burst closed\n"})) << log;
  EXPECT_EQ(occurrences(log, "burst read "), 2) << log;
  // Bytes the script has not read yet are kept, not replaced.
  EXPECT_EQ(occurrences(log, "held read\n"), 2) << log;
  EXPECT_TRUE(contains(log, "held closed 3000\n")) << log;
  EXPECT_TRUE(contains(log, "a.b_c\rd\n"));
  // Refused and unresolvable targets give nil, logged; nothing connects to 0.0.0.0.
  EXPECT_EQ(occurrences(log, "_TELNETConnect: Connection error\n"), 2) << log;
  EXPECT_TRUE(contains(log, "refused nil\n"));
  EXPECT_TRUE(contains(log, "unresolved nil\n"));
  EXPECT_FALSE(contains(log, "connect unresolved"));
  // An empty host is this machine's own address; the echo server listens
  // on 127.0.0.1 only, so the case holds where that is the address.
  if (contains(log, "HostIP: 0:127.0.0.1\n")) { EXPECT_TRUE(kivo.waitLog("local read hello from local\n")) << log; }
  KivoRun run = kivo.stop();
  EXPECT_EQ(run.exitCode, 0);
}

TEST(TelnetProcess, TheEchoWorksThroughMicrosocks)
{
  const int proxy = closedPort();
  Child socks({"sh", "-c", "exec microsocks -i 127.0.0.1 -p " + std::to_string(proxy) + " 2>&1"});
  // 127.0.0.2 lies outside the proxy's network under the mask
  // 255.255.255.255 and is not the local connection address. A port free
  // on 127.0.0.1 may still be held on 127.0.0.2 by a server no claim
  // covers (a peer another test process left running): a socat that cannot
  // bind ends, and the echo goes to another port.
  int echo = -1;
  std::unique_ptr<Child> echoPeer;
  std::string refused;
  for (int attempt = 0; attempt < 4 && !echoPeer; attempt++) {
    const int port = closedPort();
    if (tcpTaken(port, "127.0.0.2")) {
      refused += std::to_string(port) + " held on 127.0.0.2\n";
      continue;
    }
    auto peer = std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec socat " + echoServer(port, "127.0.0.2") + " PIPE 2>&1"});
    const bool up = waitUntil([&] { return tcpTaken(port, "127.0.0.2") || peer->exitedWithin(0ms); }, SERVED_WAIT) &&
                    !peer->exitedWithin(0ms);
    if (up) {
      echo = port;
      echoPeer = std::move(peer);
    } else {
      refused += std::to_string(port) + ": " + peer->output() + "\n";
    }
  }
  ASSERT_TRUE(echoPeer) << "no echo server on 127.0.0.2: " << refused;
  ASSERT_TRUE(waitUntil([&] { return tcpTaken(proxy); }, SERVED_WAIT))
      << "proxy " << proxy << " free; microsocks said: " << socks.output();
  KivoFixture fx;
  fx.writeIni(ini());
  fx.writeAppFile("locked/master.pkg", withPorts(std::string(kEcho) + R"(
fun main(port) =
  _definesocksVersion "5";
  _definesocks "127.0.0.1:PROXY" "255.255.255.255";
  openTelnet "127.0.0.2:ECHO" "proxied";
  _fooS "started";
  0;;
)",
                                                 {{"PROXY", proxy}, {"ECHO", echo}}));
  ServedKivo kivo(fx);
  ASSERT_TRUE(kivo.waitLog("proxied read hello from proxied\n")) << kivo.log();
  const std::string log = kivo.log();
  EXPECT_TRUE(inOrder(log, {"connect proxied\n", "pending 0\n", "write proxied\n"})) << log;
  EXPECT_TRUE(waitUntil([&] { return contains(socks.output(), "connected to 127.0.0.2:" + std::to_string(echo)); },
                        SERVED_WAIT))
      << "the proxy made the connection: " << socks.output();
  KivoRun run = kivo.stop();
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
