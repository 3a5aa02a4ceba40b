// Channels over real loopback sockets: accepting, full machines, the queue
// and its writers, taking down, the life socket, openings and datagrams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/errors.h"
#include "kernel/net/tests/net_fixture.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "kernel/tests/package_fixture.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

std::vector<std::string> calls;
std::vector<int> queuedAfterFill;

int push0(Mmachine* m) { return MMpush(m, ITOO(0)); }
int connectedCb(Mmachine* m)
{
  calls.push_back("connected");
  return push0(m);
}
int closedCb(Mmachine* m)
{
  calls.push_back("closed");
  return push0(m);
}
int fullCb(Mmachine* m)
{
  calls.push_back("fullserver");
  return push0(m);
}
int serve(Mmachine* m)
{
  calls.push_back("serve");
  return push0(m);
}
int failing(Mmachine* m)
{
  MMpush(m, NIL);
  return MERRDIV;
}
int message(Mmachine* m)
{
  calls.push_back("m" + std::to_string(OTOI(MMpull(m))));
  return push0(m);
}
int32_t currentFifo(Mmachine* m) { return OTOP(MMfetch(m, OTOP(MMgetglobal(m, MM_GLOBAL_CHANNEL)), CHN_FIFO)); }
int limit(Mmachine* m)
{
  MMstore(m, currentFifo(m), FIFO_LIMIT, MMpull(m));
  return push0(m);
}
// The text of message i of a fill, size bytes with its NUL.
std::string fillText(int i, int size)
{
  std::string t = "m " + std::to_string(i) + " ";
  t.resize(static_cast<size_t>(size - 1), 'x');
  return t;
}
// fill count size: queues count messages of size bytes to the current channel.
int fill(Mmachine* m)
{
  const int size = OTOI(MMpull(m));
  const int n = OTOI(MMpull(m));
  for (int i = 0; i < n; i++) {
    const std::string bytes = frame(fillText(i, size));
    const int32_t p = MMmalloc(m, static_cast<int32_t>((bytes.size() + 3) / 4), MM_RAW);
    if (p < 0) return MERRMEM;
    memcpy(MMstart(m, p), bytes.data(), bytes.size());
    MMpush(m, PTOO(p));
    if (int r = SCsendpile(m); r != 0) return r;
  }
  int len = 0;
  for (int32_t c = MMfetch(m, currentFifo(m), FIFO_QUEUE); ISREF(c); c = MMfetch(m, OTOP(c), 1)) len++;
  queuedAfterFill.push_back(len);
  return push0(m);
}

bool called(const std::string& what) { return std::find(calls.begin(), calls.end(), what) != calls.end(); }
int times(const std::string& what) { return static_cast<int>(std::count(calls.begin(), calls.end(), what)); }

class ChannelNetTest : public PackageTest {
 protected:
  void SetUp() override
  {
    PackageTest::SetUp();
    OBJinit();
    calls.clear();
    queuedAfterFill.clear();
    SKreset();
    SCKinstall();
    SCKloopbackSetting();
    maxsock = MAXSOCKS = 1000001;
    MAXSOCKSE = 1000;
    savedSuper_ = KivoSuper;
    KivoSuper = 0;
    socklife = 0;
    strcpy(savedForced_, forcedIP);
    forcedIP[0] = 0;
    mm = &m;
    const NativeDefinition rows[] = {{"_connected", 0, "fun [] I", connectedCb}, {"_closed", 0, "fun [] I", closedCb},
                                     {"_fullserver", 0, "fun [] I", fullCb},     {"_serve", 0, "fun [] I", serve},
                                     {"_fail", 0, "fun [] I", failing},          {"_limit", 1, "fun [I] I", limit},
                                     {"_fill", 2, "fun [I I] I", fill},          {"__fill", 2, "fun [I I] I", fill},
                                     {"__m", 1, "fun [I] I", message}};
    MMpush(&m, NIL);
    ASSERT_EQ(PKhardpak2(&m, "init.pkg", 9, rows), 0);
    MMsetglobal(&m, MM_GLOBAL_INITENV, MMpull(&m));
  }
  void TearDown() override
  {
    SCcloseall(&m);
    drain();
    SKreset();
    mm = nullptr;
    KivoSuper = savedSuper_;
    socklife = 0;
    strcpy(forcedIP, savedForced_);
    maxsock = MAXSOCKS = 1000001;
    MAXSOCKSE = 1000;
    OBJinit();
    PackageTest::TearDown();
  }

  // A channel server on a free port whose accepted channels run command.
  int startServer(const char* command)
  {
    SSocket* s = SCKstartserver(0);
    EXPECT_NE(s, nullptr);
    const int port = boundPort(s->number());
    const int id = SKAddSocket(s);
    if (command) Mpushstrbloc(&m, command);
    else MMpush(&m, NIL);
    for (int32_t w : {ITOO(id), MMgetglobal(&m, MM_GLOBAL_INITENV), ITOO(port), ITOO(0), ITOO(SRV_SIZE)})
      MMpush(&m, w);
    EXPECT_EQ(MBdeftab(&m), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMpull(&m));
    EXPECT_EQ(SCaddserver(&m), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
    return port;
  }
  int channels()
  {
    int n = 0;
    for (int32_t c = MMgetglobal(&m, MM_GLOBAL_CHANNELS); ISREF(c); c = MMfetch(&m, OTOP(c), 1)) n++;
    return n;
  }
  // The n-th channel of the list, newest first.
  int32_t channel(int n)
  {
    int32_t c = MMgetglobal(&m, MM_GLOBAL_CHANNELS);
    for (int i = 0; i < n && ISREF(c); i++) c = MMfetch(&m, OTOP(c), 1);
    return ISREF(c) ? MMfetch(&m, OTOP(c), 0) : NIL;
  }
  int32_t fifoOf(int32_t chn) { return OTOP(MMfetch(&m, OTOP(chn), CHN_FIFO)); }
  std::string nameOf(int32_t chn)
  {
    int32_t w = MMfetch(&m, fifoOf(chn), FIFO_SOCKNAME);
    return ISREF(w) ? std::string(MMstartstr(&m, OTOP(w))) : "<nil>";
  }
  // Connects a peer and waits until its channel has run "_connected".
  void connectPeer(Peer& peer, int port, int rcvbuf = 0)
  {
    const int before = times("connected");
    ASSERT_TRUE(peer.connectTo(port, rcvbuf));
    ASSERT_TRUE(pumpUntil([&] { return times("connected") > before; }));
  }
  // Stack for SCopenchannelbis: address, command, environment; the result.
  int open(const char* address, const char* command, int32_t* chn)
  {
    const int32_t pp = m.pp;
    Mpushstrbloc(&m, address);
    if (command) Mpushstrbloc(&m, command);
    else MMpush(&m, NIL);
    MMpush(&m, MMgetglobal(&m, MM_GLOBAL_INITENV));
    const int r = SCopenchannelbis(&m);
    *chn = MMget(&m, 0);
    m.pp = pp;
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
    return r;
  }

  NetService service_;
  int savedSuper_ = 0;
  char savedForced_[64];
};

TEST_F(ChannelNetTest, AnAcceptedChannelRunsConnectedThenItsMessagesUntilThePeerCloses)
{
  LogCapture log;
  const int port = startServer("_serve");
  EXPECT_EQ(SKGetById(SC_FIRST_PLUGGED) != nullptr, true);
  Peer peer;
  connectPeer(peer, port);
  EXPECT_EQ(calls, (std::vector<std::string>{"serve", "connected"}));
  ASSERT_EQ(channels(), 1);
  const int32_t chn = channel(0);
  const int id = SCgetsocket(&m, chn);
  EXPECT_EQ(id, SC_FIRST_PLUGGED + 1);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&local), &len);
  const std::string from = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
  EXPECT_EQ(nameOf(chn), from);
  EXPECT_EQ(log.count("Connection from " + from + "\n"), 1);

  ASSERT_TRUE(peer.sendAll(frame("m 1") + frame("m 2")));
  ASSERT_TRUE(pumpUntil([] { return called("m2"); }));
  peer.closeNow();
  ASSERT_TRUE(pumpUntil([] { return called("closed"); }));
  EXPECT_EQ(calls, (std::vector<std::string>{"serve", "connected", "m1", "m2", "closed"}));
  EXPECT_EQ(channels(), 0);
  EXPECT_EQ(SKGetById(id), nullptr);
  EXPECT_EQ(netQueues().endRequests, 0);  // only the life socket stops the process
}

TEST_F(ChannelNetTest, AFullMachineRefusesWithFullServerASecondLater)
{
  struct Case {
    int super;
    bool fullserverRuns;
  } cases[] = {{1, false}, {0, true}};
  for (const Case& c : cases) {
    calls.clear();
    KivoSuper = c.super;
    if (c.super) MAXSOCKSE = 1;
    else maxsock = 1;
    LogCapture log;
    const int port = startServer(nullptr);
    Peer first;
    connectPeer(first, port);
    Peer refused;
    ASSERT_TRUE(refused.connectTo(port));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("Kivo Full\n"); }));
    EXPECT_EQ(channels(), 1);
    EXPECT_EQ(called("fullserver"), c.fullserverRuns);
    ASSERT_TRUE(refused.await(-1));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(refused.got, std::string("\x0a\x00" "FullServer", 12));
    EXPECT_EQ(channels(), 1);
    SCcloseall(&m);
    drain();
    maxsock = 1000001;
    MAXSOCKSE = 1000;
  }
}

TEST_F(ChannelNetTest, TheLifeSocketAndDatagramChannelsAreNotCounted)
{
  KivoSuper = 1;
  MAXSOCKSE = 1;
  LogCapture log;
  const int port = startServer(nullptr);
  Peer life;
  connectPeer(life, port);
  socklife = SCgetsocket(&m, channel(0));
  MMpush(&m, MMgetglobal(&m, MM_GLOBAL_INITENV));
  MMpush(&m, ITOO(0));
  MMpush(&m, NIL);
  ASSERT_EQ(SCsetUDPserverbis(&m), 0);
  ASSERT_TRUE(ISREF(MMget(&m, 0)));
  m.pp += 4;
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  ASSERT_EQ(channels(), 2);
  EXPECT_EQ(SCgetnbsocket(&m), 0);
  Peer second;
  connectPeer(second, port);
  EXPECT_EQ(channels(), 3);
  EXPECT_FALSE(log.contains("Kivo Full"));
  EXPECT_EQ(SCgetnbsocket(&m), 1);
}

TEST_F(ChannelNetTest, AQueueOverItsLimitTakesThePluggedChannelDownAfterTheEvent)
{
  LogCapture log;
  // Two messages of 4 words each against a limit of 4 words.
  const int port = startServer("_limit 4\n_fill 2 c");
  Peer peer;
  ASSERT_TRUE(peer.connectTo(port));
  ASSERT_TRUE(pumpUntil([] { return called("closed"); }));
  EXPECT_EQ(queuedAfterFill, std::vector<int>{2});  // still queued when reported
  EXPECT_EQ(log.count("problemSock " + std::to_string(SC_FIRST_PLUGGED + 1) + "\n"), 1);
  EXPECT_EQ(channels(), 0);
  ASSERT_TRUE(peer.await(-1));
}

TEST_F(ChannelNetTest, AWriteBlockedChannelResumesAsSoonAsThePeerReads)
{
  LogCapture log;
  const int count = 160, size = 0x6000;
  char command[64];
  snprintf(command, sizeof command, "_fill %x %x", count, size);
  const int port = startServer(command);
  Peer peer;
  ASSERT_TRUE(peer.connectTo(port, 4096));
  ASSERT_TRUE(pumpUntil([&] { return log.contains("UNCOMPLETED WRITE\n"); }));
  ASSERT_EQ(channels(), 1);
  EXPECT_EQ(MMfetch(&m, fifoOf(channel(0)), FIFO_STATE), FIFO_BLOCKED);
  // The peer only reads; everything arrives whole and in order.
  const size_t total = static_cast<size_t>(count) * (size + 2);
  ASSERT_TRUE(peer.await(static_cast<long>(total))) << peer.got.size() << " of " << total;
  EXPECT_EQ(peer.got.size(), total);
  for (int i = 0; i < count; i++) {
    const std::string want = frame(fillText(i, size));
    ASSERT_EQ(peer.got.compare(static_cast<size_t>(i) * want.size(), want.size(), want), 0) << "message " << i;
  }
  EXPECT_EQ(MMfetch(&m, fifoOf(channel(0)), FIFO_QUEUE), NIL);
}

TEST_F(ChannelNetTest, APeerThatResetsDuringALargeSendTakesTheChannelDown)
{
  const int port = startServer(nullptr);
  Peer peer;
  connectPeer(peer, port, 4096);
  ASSERT_TRUE(peer.sendAll(frame("fill a0 6000")));
  ASSERT_TRUE(peer.await(100000));
  peer.reset();
  ASSERT_TRUE(pumpUntil([] { return called("closed"); }));
  EXPECT_EQ(channels(), 0);
  EXPECT_EQ(netQueues().endRequests, 0);
}

TEST_F(ChannelNetTest, ErrorAndCloseEventsTakeTheChannelDown)
{
  struct Case {
    int kind, error;
    const char* line;
  } cases[] = {{SCK_FD_WRITE, 1, "Error #1 on socket #%d\n"}, {SCK_FD_CLOSE, 0, "CLOSE %d\n"}};
  const int port = startServer(nullptr);
  for (const Case& c : cases) {
    calls.clear();
    LogCapture log;
    Peer peer;
    connectPeer(peer, port);
    const int id = SCgetsocket(&m, channel(0));
    if (c.kind == SCK_FD_CLOSE) {
      // What is left is read before the channel goes.
      ASSERT_TRUE(peer.sendAll(frame("m 3")));
    }
    EXPECT_EQ(KIVONetEvent(&m, SKGetById(id), c.kind, c.error), -1);
    char line[64];
    snprintf(line, sizeof line, c.line, id);
    EXPECT_EQ(log.count(line), 1);
    EXPECT_TRUE(called("closed"));
    EXPECT_EQ(called("m3"), c.kind == SCK_FD_CLOSE);
    EXPECT_EQ(SKGetById(id), nullptr);
    EXPECT_EQ(channels(), 0);
    ASSERT_TRUE(peer.await(-1));
    EXPECT_EQ(netQueues().endRequests, 0);
  }
}

TEST_F(ChannelNetTest, TheLifeSocketEndsTheMachineWhenItBreaks)
{
  const int port = startServer(nullptr);
  Peer peer;
  connectPeer(peer, port);
  socklife = SCgetsocket(&m, channel(0));
  LogCapture log;
  EXPECT_EQ(SCKtestLife(), 0);
  peer.closeNow();
  ASSERT_TRUE(pumpUntil([&] { return log.contains("\n\nBroken LifeSocket\n"); }));
  EXPECT_EQ(netQueues().endRequests, 1);
  drain();
  EXPECT_EQ(log.count("\n\nBroken LifeSocket\n"), 1);  // the socket is watched no more
  EXPECT_EQ(channels(), 1);
}

TEST_F(ChannelNetTest, KillLastActsOnlyFromTheLifeSocketOfAnotherMachine)
{
  const int port = startServer(nullptr);
  Peer life, older, newest;
  connectPeer(life, port);
  const int lifeId = SCgetsocket(&m, channel(0));
  connectPeer(older, port);
  connectPeer(newest, port);
  const int newestId = SCgetsocket(&m, channel(0));
  LogCapture log;
  // From a channel that is not the life socket: nothing.
  socklife = lifeId;
  ASSERT_TRUE(older.sendAll(frame("@k") + frame("m 1")));
  KivoSuper = 1;  // and on the primary machine: nothing
  ASSERT_TRUE(life.sendAll(frame("@k") + frame("m 2")));
  ASSERT_TRUE(pumpUntil([&] { return called("m1") && called("m2"); }));
  EXPECT_EQ(channels(), 3);
  EXPECT_FALSE(called("closed"));
  KivoSuper = 0;
  ASSERT_TRUE(life.sendAll(frame("@k")));
  ASSERT_TRUE(pumpUntil([&] { return called("closed"); }));
  EXPECT_EQ(log.count("Full machine, destroy " + std::to_string(newestId) + "\n"), 1);
  EXPECT_EQ(channels(), 2);
  ASSERT_TRUE(newest.await(-1));
}

TEST_F(ChannelNetTest, AConnectedOpeningSendsItsQueueOnceConnected)
{
  Peer server;
  const int port = server.listenAny();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  LogCapture log;
  int32_t chn = NIL;
  ASSERT_EQ(open(address.c_str(), "_serve", &chn), 0);
  ASSERT_TRUE(ISREF(chn));
  MMpush(&m, chn);  // kept
  EXPECT_EQ(channels(), 1);
  const int id = SCgetsocket(&m, chn);
  EXPECT_GE(id, SC_FIRST_PLUGGED);
  EXPECT_NE(SKGetById(id), nullptr);
  EXPECT_EQ(nameOf(chn), address);
  EXPECT_TRUE(log.contains("ChannelIP: " + address + "\n"));
  // Queued while new, sent after "_connected".
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, chn);
  const std::string bytes = frame("m 5");
  const int32_t p = MMmalloc(&m, 2, MM_RAW);
  memcpy(MMstart(&m, p), bytes.data(), bytes.size());
  MMpush(&m, PTOO(p));
  ASSERT_EQ(SCsendpile(&m), 0);
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  ASSERT_TRUE(server.acceptOne());
  ASSERT_TRUE(server.await(static_cast<long>(bytes.size())));
  EXPECT_EQ(server.got, bytes);
  EXPECT_EQ(calls, (std::vector<std::string>{"serve", "connected"}));
  EXPECT_EQ(MMfetch(&m, fifoOf(chn), FIFO_STATE), FIFO_CONNECTED);
}

TEST_F(ChannelNetTest, AFailedOpeningLeavesNothingBehind)
{
  Peer server;
  const int port = server.listenAny();
  int32_t chn = 0;
  ASSERT_EQ(open(("127.0.0.1:" + std::to_string(port)).c_str(), "_fail", &chn), MERRDIV);
  EXPECT_EQ(chn, NIL);
  EXPECT_EQ(channels(), 0);
  EXPECT_TRUE(socketList.empty());
  EXPECT_FALSE(called("closed"));
  EXPECT_EQ(m.errorFlag, 0);
  EXPECT_EQ(SCisdead(&m), 1);
  // A refused connection reaches the channel as an error event.
  LogCapture log;
  ASSERT_EQ(open(("127.0.0.1:" + std::to_string(closedPort())).c_str(), nullptr, &chn), 0);
  ASSERT_TRUE(ISREF(chn));
  const int id = SCgetsocket(&m, chn);
  ASSERT_TRUE(pumpUntil([] { return called("closed"); }));
  EXPECT_EQ(log.count("Error #1 on socket #" + std::to_string(id) + "\n"), 1);
  EXPECT_EQ(channels(), 0);
  // An address that gives no connection gives nil and no error.
  ASSERT_EQ(open("nocolon", nullptr, &chn), 0);
  EXPECT_EQ(chn, NIL);
}

TEST_F(ChannelNetTest, AnAcceptedConnectionWhoseCommandFailsIsClosed)
{
  const int port = startServer("_fail");
  Peer peer;
  ASSERT_TRUE(peer.connectTo(port));
  ASSERT_TRUE(peer.await(-1));
  EXPECT_EQ(channels(), 0);
  EXPECT_EQ(socketList.size(), 1u);  // the server's own
  SCcloseall(&m);
  EXPECT_TRUE(socketList.empty());  // servers leave the registry too
  Peer late;
  EXPECT_FALSE(late.connectTo(port));
}

TEST_F(ChannelNetTest, DatagramChannelsRunWholeDatagramsAndNameTheirSender)
{
  MMpush(&m, MMgetglobal(&m, MM_GLOBAL_INITENV));
  MMpush(&m, ITOO(0));
  Mpushstrbloc(&m, "_serve");
  ASSERT_EQ(SCsetUDPserverbis(&m), 0);
  const int32_t chn = MMget(&m, 0);
  ASSERT_TRUE(ISREF(chn));
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  EXPECT_EQ(MMfetch(&m, fifoOf(chn), FIFO_STATE), FIFO_DATAGRAM);
  EXPECT_EQ(nameOf(chn), "<nil>");
  const int id = SCgetsocket(&m, chn);
  const int port = boundPort(SKGetById(id)->number());
  const std::string to = "127.0.0.1:" + std::to_string(port);
  SSocket sender(SSocket::UDP_SERVER, netQueue(), nullptr, nullptr);
  ASSERT_TRUE(sender.bind(boost::asio::ip::make_address("127.0.0.1"), 0));
  const std::string from = "127.0.0.1:" + std::to_string(boundPort(sender.number()));
  const std::string whole = frame("m 6");
  ASSERT_EQ(SCKsendudpchn(&sender, to.c_str(), (whole + "!").data(), static_cast<int>(whole.size() + 1)), 0);
  ASSERT_TRUE(pumpUntil([&] { return nameOf(chn) == from; }));
  EXPECT_FALSE(called("m6"));
  ASSERT_EQ(SCKsendudp(to.c_str(), whole.data(), static_cast<int>(whole.size())), 0);
  ASSERT_TRUE(pumpUntil([] { return called("m6"); }));
  EXPECT_EQ(calls, (std::vector<std::string>{"serve", "m6"}));
  EXPECT_NE(nameOf(chn), from);  // the temporary socket's port
}

}  // namespace
