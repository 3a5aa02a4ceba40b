// The raw TCP server in a real kivo against nc (netcat-openbsd) clients on
// 127.0.0.1: chunks to the receive callback as they come, queued output
// back, the end of one connection and of the whole server.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_order.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/served_kivo.h"

using namespace std::chrono_literals;

namespace {

const char* const kServer = R"(
typeof srv = TCPSRV;;
fun closed(con, u) = _fooS "tcp closed"; 0;;
fun grow(s, n) = if n == 0 then s else grow strcat s s n - 1;;
fun accepted(con, u) = _fooS strcat "accepted " getTCPclientIP con; 0;;
fun received(con, u, data) =
  _fooS strcat "recv " data;
  rflTCPclose con @closed 0;
  if (strfind "fill" data 0) == 0 then
    (TCPsend con grow "0123456789abcdef" 20; _fooS strcat "queued " itoa getTCPbufferSize con; 0)
  else if (strfind "size" data 0) == 0 then (_fooS strcat "left " itoa getTCPbufferSize con; 0)
  else if (strfind "bye" data 0) == 0 then (_fooS strcat "close " itoa closeTCPcon con; 0)
  else if (strfind "stop" data 0) == 0 then (_fooS strcat "stop " itoa closeTCPserver srv; 0)
  else (TCPsend con strcat "echo:" data; 0);;
fun main(port) =
  set srv = rflTCPaccept (startTCPserver _channel PORT @received 0) @accepted 0;
  if (startTCPserver _channel PORT @received 0) == nil then _fooS "second is nil";
  _fooS "serving";
  0;;
)";

TEST(TcpServerProcess, NcTalksToTheScript)
{
  const int port = closedPort();
  const std::string p = std::to_string(port);
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n");
  std::string script = kServer;
  for (size_t at; (at = script.find("PORT")) != std::string::npos;) script.replace(at, 4, p);
  fx.writeAppFile("locked/master.pkg", script);
  ServedKivo kivo(fx);
  ASSERT_TRUE(kivo.waitLog("serving\n")) << kivo.log();
  EXPECT_TRUE(inOrder(kivo.log(), {"Http server started on port " + p + "\n", "Http server Tcp port " + p + " busy\n",
                                   "second is nil\n"}))
      << kivo.log();

  // Two chunks, two calls; what the script queues comes back.
  Child talker({"nc", "127.0.0.1", p});
  ASSERT_TRUE(kivo.waitCount("accepted 127.0.0.1\n", 1)) << kivo.log();
  talker.write("ab");
  ASSERT_TRUE(kivo.waitLog("recv ab\n")) << kivo.log();
  talker.write("cd");
  ASSERT_TRUE(kivo.waitLog("recv cd\n")) << kivo.log();
  EXPECT_TRUE(waitUntil([&] { return talker.output() == "echo:abecho:cd"; }, SERVED_WAIT)) << talker.output();

  // closeTCPcon with nothing queued ends at once, with the close callback.
  {
    Child leaver({"nc", "127.0.0.1", p});
    ASSERT_TRUE(kivo.waitCount("accepted 127.0.0.1\n", 2)) << kivo.log();
    leaver.write("bye");
    ASSERT_TRUE(kivo.waitLog("close 0\n")) << kivo.log();
    EXPECT_TRUE(inOrder(kivo.log(), {"recv bye\n", "tcp closed\n", "close 0\n"})) << kivo.log();
  }

  // 16 MiB do not fit the socket at once: the rest stays queued, counted,
  // and goes out on the write events that follow while the peer sends
  // nothing more.
  {
    RawClient filler(port);
    ASSERT_TRUE(kivo.waitCount("accepted 127.0.0.1\n", 3)) << kivo.log();
    filler.send("fill");
    ASSERT_TRUE(kivo.waitLog("queued ")) << kivo.log();
    const std::string log = kivo.log();
    EXPECT_GT(std::stol(log.substr(log.find("queued ") + 7)), 0) << log;
    std::string got;
    ASSERT_TRUE(filler.readCount(&got, 16u << 20)) << got.size();
    EXPECT_EQ(got.size(), 16u << 20);
    EXPECT_EQ(got.substr(got.size() - 16), "0123456789abcdef");
    filler.send("size");
    EXPECT_TRUE(kivo.waitLog("left 0\n")) << kivo.log();
  }

  // closeTCPserver takes its connections along: the listener (nc -d reads
  // only the network) ends when its connection goes.
  Child listener({"nc", "-d", "127.0.0.1", p});
  ASSERT_TRUE(kivo.waitCount("accepted 127.0.0.1\n", 4)) << kivo.log();
  Child stopper({"nc", "127.0.0.1", p});
  ASSERT_TRUE(kivo.waitCount("accepted 127.0.0.1\n", 5)) << kivo.log();
  stopper.write("stop");
  ASSERT_TRUE(kivo.waitLog("stop 0\n")) << kivo.log();
  EXPECT_TRUE(contains(kivo.log(), "TCPserver: closing server on port " + p + "\n")) << kivo.log();
  EXPECT_TRUE(listener.exitedWithin(SERVED_WAIT)) << "the server's connections are closed with it";
  int refused = -1;
  commandOutput({"nc", "-z", "127.0.0.1", p}, &refused);
  EXPECT_EQ(refused, 1) << "nothing listens any more";
  KivoRun run = kivo.stop();
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
