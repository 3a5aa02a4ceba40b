// The socket layer with real loopback sockets: network start, address
// texts, the readiness cycle, servers, datagrams and the life test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

#include "kernel/net/tests/net_fixture.h"
#include "kernel/vm/interpreter.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

using boost::asio::ip::make_address;

// Drives the socket layer against plain sockets and checks what it reports through its event
// handler. Sockets are built on netQueue() with record() as handler. When a test pumps the queue,
// record() notes the event in the file-level vectors and answers 0 to go on or 1 to stop that
// socket's events. The tests then compare the vectors, the log and the return values. These
// vectors and the layer's own globals outlive a test, so SocketTest clears or restores them around
// each one.
struct Event {
  SSocket* socket;
  int kind;
  int error;
};
// Kept at file level because the handler is a plain function and has no object of the test to
// write to.
std::vector<Event> events;
SSocket* silent = nullptr;        // answered 1 whatever the kind
std::vector<SSocket*> accepted;   // sockets delivered by kind 8, owned here
std::vector<int> reads;           // SCKrecv results of read events
bool readOnEvent = false;

// For an accept event s is the new connection, not the listener. It goes into accepted, and
// TearDown deletes it unless the test has taken it out.
int record(Mmachine*, SSocket* s, int kind, int error)
{
  // Noted before the silent check, so an event of a silenced socket would still be seen and
  // counted.
  events.push_back({s, kind, error});
  if (s && s == silent) return 1;
  if (kind == SCK_FD_ACCEPT && s) accepted.push_back(s);
  if (kind == SCK_FD_READ && readOnEvent) {
    char buf[100];
    SCKaddress from;
    int port = 0;
    // Stores a byte count, or a negative number once the connection is over. With readOnEvent
    // false the data is left in the socket.
    reads.push_back(SCKrecv(s, buf, sizeof buf, &from, &port));
    if (reads.back() < 0) return 1;  // closed: watching it would only spin
  }
  return 0;
}

int count(int kind)
{
  int n = 0;
  for (const Event& e : events) n += e.kind == kind;
  return n;
}

// Saves the state of the socket layer and the forced address, and starts each test from the
// loopback setting without a forced address.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    events.clear();
    accepted.clear();
    reads.clear();
    silent = nullptr;
    readOnEvent = false;
    savedState_ = SCKs;
    strcpy(savedForced_, forcedIP);
    forcedIP[0] = 0;
    SCKloopbackSetting();
  }
  // Deleting the sockets can leave cancelled waits in the queue, so the drain comes before the
  // saved state is put back. socklife and the socket table are cleared because
  // TheLifeTestFollowsTheLifeSocket fills them.
  void TearDown() override
  {
    for (SSocket* s : accepted) delete s;
    accepted.clear();
    drain();
    SCKs = savedState_;
    strcpy(forcedIP, savedForced_);
    socklife = 0;
    SKreset();
  }
  // A listening socket with the recording handler on a free port.
  SSocket* listener(int* port, const char* at = "127.0.0.1")
  {
    // The caller owns the listener and deletes it; it is not part of accepted.
    auto* s = new SSocket(SSocket::TCP_SERVER, netQueue(), record, nullptr);
    // Port 0 lets the system choose a free port, which boundPort reads back. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(s->bind(make_address(at), 0));
    *port = boundPort(s->number());
    return s;
  }

  NetService service_;
  SCKstate savedState_;
  char savedForced_[64];
};

// The log must hold one HostIP line for each address in the table, with its index in front. The
// start also installs SCKtestLife as the interpreter's life test.
TEST_F(SocketTest, NetworkStartLogsTheMachineAndItsAddresses)
{
  LogCapture log;
  ASSERT_EQ(SCKinit(), 0);
  EXPECT_EQ(maxsock, 1000001);
  EXPECT_EQ(MAXSOCKSE, 1000);
  EXPECT_TRUE(log.contains(" : \n> Retrieving local host informations\n"));
  EXPECT_TRUE(log.contains(" : Date: "));
  EXPECT_TRUE(log.contains(std::string(" : Hostname: ") + SCKhostname() + "\n"));
  ASSERT_GE(SCKgetnbIP(), 1);
  for (int i = 0; i < SCKgetnbIP(); i++) {
    char text[64];
    SCKgetnthIP(text, i);
    EXPECT_TRUE(log.contains(" : HostIP: " + std::to_string(i) + ":" + text + "\n")) << i;
  }
  EXPECT_EQ(MinterpreterTestLife, SCKtestLife);
}

// Each discovery replaces the address table. The second half plants a stale entry and a count of
// 3, and expects exactly one address afterwards, the loopback one, when the discovery host cannot
// be resolved.
TEST_F(SocketTest, DiscoveryByTheLoopbackNameUsesTheDiscoveryHostOrFallsBack)
{
  strcpy(SCKs.discoveryHost, "127.0.0.1");
  SCKs.nbIPtab = 0;
  SCKdiscoverAddresses("localhost");
  ASSERT_EQ(SCKgetnbIP(), 1);
  EXPECT_EQ(SCKs.localkivoIP.to_string(), "127.0.0.1");

  strcpy(SCKs.discoveryHost, "");  // cannot resolve
  SCKs.hostIPtab[0] = make_address("10.9.9.9");
  SCKs.nbIPtab = 3;
  SCKdiscoverAddresses("localhost");
  ASSERT_EQ(SCKgetnbIP(), 1);
  char text[64];
  SCKgetnthIP(text, 0);
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(SCKs.localkivoIP.to_string(), "127.0.0.1");
}

// cutaddr splits at the first colon, so "a:1:2" gives host "a" and port 1. A port that does not
// start with a digit is 0, and -1 means that the text is refused. The long cases sit on both sides
// of the limit: 252 + 4 = 256 characters pass, 250 + 7 = 257 do not. A null host means that the
// host part is not compared.
TEST_F(SocketTest, AddressTexts)
{
  struct Case {
    std::string text;
    int port;
    const char* host;
  } cases[] = {{"abc", -1, nullptr},       {std::string(250, 'h') + ":123456", -1, nullptr},
               {"host:1200", 1200, "host"}, {"host:x12", 0, "host"},
               {":77", 77, ""},             {"a:1:2", 1, "a"},
               {std::string(252, 'h') + ":123", 123, nullptr}};
  for (const Case& c : cases) {
    char host[SCK_ADDRESS_TEXT_MAX + 1] = "";
    EXPECT_EQ(cutaddr(c.text.c_str(), host), c.port) << c.text;
    if (c.host) {
      EXPECT_STREQ(host, c.host) << c.text;
    }
  }
  EXPECT_EQ(SCKlocalconnection().to_string(), "127.0.0.1");
  // A forced address wins for outgoing connections and for binding alike. Without one the two
  // differ: connections use the loopback address, binding uses the wildcard address.
  strcpy(forcedIP, "127.0.0.3");
  EXPECT_EQ(SCKlocalconnection().to_string(), "127.0.0.3");
  EXPECT_EQ(SCKbindadress().to_string(), "127.0.0.3");
  forcedIP[0] = 0;
  EXPECT_EQ(SCKbindadress().to_string(), "0.0.0.0");
  char buf[64];
  EXPECT_STREQ(SCKgetstringbyip(buf, make_address("10.1.2.3"), 80), "10.1.2.3:80");
}

TEST_F(SocketTest, TheNthAddressFallsBackToTheFirst)
{
  SCKs.hostIPtab[0] = make_address("10.0.0.1");
  SCKs.hostIPtab[1] = make_address("10.0.0.2");
  SCKs.nbIPtab = 2;
  // With two addresses the valid indexes are 0 and 1, so -1, 2 and 99 are out of range and get the
  // first one. Index 0 gets it in its own right.
  for (int n : {-1, 0, 2, 99}) {
    char text[64] = "";
    SCKgetnthIP(text, n);
    EXPECT_STREQ(text, "10.0.0.1") << n;
  }
  char text[64] = "";
  SCKgetnthIP(text, 1);
  EXPECT_STREQ(text, "10.0.0.2");
  SCKs.nbIPtab = 0;
  // With an empty table there is no first address to fall back on. The preset text shows that the
  // buffer is not written at all.
  char untouched[8] = "same";
  SCKgetnthIP(untouched, 0);
  EXPECT_STREQ(untouched, "same");
}

// The failure arrives as a write event with error 1, the kind that also announces a successful
// connect, so a handler has to look at the error.
TEST_F(SocketTest, AConnectToAClosedPortGivesOneFailedWriteEvent)
{
  SSocket s(SSocket::TCP_CLIENT, netQueue(), record, nullptr);
  s.connect_async(make_address("127.0.0.1"), closedPort());
  ASSERT_TRUE(pumpUntil([] { return !events.empty(); }));
  // The first event ended the wait; draining gives a second one the chance to appear before the
  // events are counted.
  drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, SCK_FD_WRITE);
  EXPECT_EQ(events[0].error, 1);
  EXPECT_FALSE(s.isAlive());
}

TEST_F(SocketTest, ThePeersCloseIsAReadOfMinusOne)
{
  int port = 0;
  SSocket* server = listener(&port);
  Peer peer;
  ASSERT_TRUE(peer.connectTo(port));
  // A new connection reports that it is writable without the peer having sent anything, so this
  // wait needs no data.
  ASSERT_TRUE(pumpUntil([] { return count(SCK_FD_WRITE) > 0; }));  // accepted and writable
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0]->getParent(), server);
  EXPECT_TRUE(accepted[0]->isAlive());
  // A received chunk, from nobody in particular.
  readOnEvent = true;
  ASSERT_TRUE(peer.sendAll("hi"));
  ASSERT_TRUE(pumpUntil([] { return !reads.empty(); }));
  // The two bytes of "hi".
  EXPECT_EQ(reads[0], 2);
  char buf[8];
  SCKaddress from = make_address("1.2.3.4");
  int fromPort = 9;
  peer.closeNow();
  // The close wakes the socket with another read event, whose SCKrecv gives -1. record() then
  // answers 1, which stops further events for the closed connection.
  ASSERT_TRUE(pumpUntil([] { return reads.size() >= 2; }));
  EXPECT_EQ(reads[1], -1);
  // The address and port were preset to other values, so the zeros below show that SCKrecv clears
  // them even when it fails.
  EXPECT_EQ(SCKrecv(accepted[0], buf, sizeof buf, &from, &fromPort), -1);
  EXPECT_EQ(from.to_string(), "0.0.0.0");
  EXPECT_EQ(fromPort, 0);
  delete server;
}

// The first event after the socket is marked silent is answered 1. Whether that is a late write
// event or the arrival of "data", "more" must then add nothing.
TEST_F(SocketTest, ANonZeroAnswerStopsTheSocketsEvents)
{
  int port = 0;
  SSocket* server = listener(&port);
  Peer peer;
  ASSERT_TRUE(peer.connectTo(port));
  ASSERT_TRUE(pumpUntil([] { return !accepted.empty(); }));
  silent = accepted[0];
  // The vector holds the events of the listener and both connections, so they have to be counted
  // per socket.
  auto eventsOf = [](SSocket* s) {
    int n = 0;
    for (const Event& e : events) n += e.socket == s;
    return n;
  };
  const int before = eventsOf(silent);
  ASSERT_TRUE(peer.sendAll("data"));
  ASSERT_TRUE(pumpUntil([&] { return eventsOf(silent) > before; }));
  const int stopped = eventsOf(silent);
  ASSERT_TRUE(peer.sendAll("more"));
  // Another socket's events show that the queue has gone round.
  Peer other;
  ASSERT_TRUE(other.connectTo(port));
  ASSERT_TRUE(pumpUntil([] { return accepted.size() == 2; }));
  ASSERT_TRUE(pumpUntil([&] { return eventsOf(accepted[1]) > 0; }));
  drain();
  // The bytes of "more" have arrived or are on their way, yet the count stands where the answer of
  // 1 left it.
  EXPECT_EQ(eventsOf(silent), stopped);
  EXPECT_TRUE(silent->isAlive());  // still open, only silent
  delete server;
}

TEST_F(SocketTest, AClosedSocketReportsNothingOfItsPendingWait)
{
  int port = 0;
  SSocket* server = listener(&port);
  Peer peer;
  ASSERT_TRUE(peer.connectTo(port));
  ASSERT_TRUE(pumpUntil([] { return count(SCK_FD_WRITE) == 1; }));  // now waiting to read
  SSocket* s = accepted[0];
  // SCKclose frees the socket, so it must leave accepted first; otherwise TearDown would delete it
  // a second time.
  accepted.clear();
  const size_t seen = events.size();
  SCKclose(s);
  peer.sendAll("late");
  drain();
  // The wait was still pending when the socket was freed. An event from it would hand the handler
  // a pointer to a dead object.
  EXPECT_EQ(events.size(), seen);
  // A connect that the close overtakes reports nothing either.
  auto* c = new SSocket(SSocket::TCP_CLIENT, netQueue(), record, nullptr);
  c->connect_async(make_address("127.0.0.1"), closedPort());
  SCKclose(c);
  drain();
  EXPECT_EQ(events.size(), seen);
  delete server;
}

TEST_F(SocketTest, ASecondServerOnABusyPortIsRefusedAndARestartedOneBindsAtOnce)
{
  LogCapture log;
  // The log line gives the port that was asked for, 0, and not the one the system chose, so the
  // test asks the socket for its real port.
  SSocket* first = SCKstartserver(0);
  ASSERT_NE(first, nullptr);
  const int port = boundPort(first->number());
  EXPECT_TRUE(log.contains("create Tcp server " + std::to_string(first->number()) + " on 0\n"));
  EXPECT_EQ(SCKstartserver(port), nullptr);
  EXPECT_TRUE(log.contains(" : SSocketServerTCP bind error : "));
  // One refused start gives exactly one busy message.
  EXPECT_EQ(log.count("Tcp port " + std::to_string(port) + " busy\n"), 1);

  SCKcloseserver(first);

  // A connection that this side closed first keeps the port in TIME_WAIT;
  // a new listener binds it all the same.
  SSocket* listening = new SSocket(SSocket::TCP_SERVER, netQueue(), record, nullptr);
  ASSERT_TRUE(listening->bind(make_address("127.0.0.1"), port));
  Peer peer;
  ASSERT_TRUE(peer.connectTo(port));
  ASSERT_TRUE(pumpUntil([] { return !accepted.empty(); }));
  // The side that closes first is the one left in TIME_WAIT, so the server's end has to go before
  // the peer closes. The await below makes sure that the peer has seen it.
  delete accepted[0];
  accepted.clear();
  ASSERT_TRUE(peer.await(-1));
  peer.closeNow();
  delete listening;
  drain();
  SSocket again(SSocket::TCP_SERVER, netQueue(), record, nullptr);
  // On common systems a bind to a port with such a leftover fails unless the listener sets
  // SO_REUSEADDR.
  EXPECT_TRUE(again.bind(make_address("127.0.0.1"), port));
}

TEST_F(SocketTest, AsynchronousSendsGoOnlyOverTcp)
{
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int port = boundPort(fd);
  SSocket u(SSocket::UDP, netQueue(), nullptr, nullptr);
  ASSERT_TRUE(u.connect(make_address("127.0.0.1"), port));
  // The call reports 3 bytes although nothing is sent, so the return value does not tell a caller
  // that the data was dropped over UDP.
  EXPECT_EQ(SCKsendAsync(&u, "abc", 3), 3);
  drain();
  char buf[8];
  // Without data a non-waiting recv gives -1, which shows that no datagram was delivered.
  EXPECT_EQ(recv(fd, buf, sizeof buf, MSG_DONTWAIT), -1);
  // The synchronous datagram does arrive.
  EXPECT_EQ(SCKsend(&u, "abc", 3), 3);
  // Waits up to 60 * 1000 milliseconds for the datagram; the recv after it need not wait.
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, NET_WAIT_SECONDS * 1000), 1);
  EXPECT_EQ(recv(fd, buf, sizeof buf, MSG_DONTWAIT), 3);
  close(fd);
}

// An asynchronous send goes out at once as far as the socket takes it and
// queues the rest; the sends after it wait behind it, so the peer reads
// every byte in order, and once the queue is empty sends go straight out
// again.
TEST_F(SocketTest, AsynchronousSendsArriveWholeAndInOrder)
{
  Peer peer;
  const int port = peer.listenAny();
  SSocket s(SSocket::TCP_CLIENT, netQueue(), nullptr, nullptr);
  ASSERT_TRUE(s.connect(make_address("127.0.0.1"), port));
  ASSERT_TRUE(peer.acceptOne());
  std::string expected;
  // Every third send is small: i = 2 sends 3 bytes, i = 23 sends 24. The others start at 400000
  // bytes and grow with i. Together they exceed 6 MB, and the peer does not read until the loop is
  // done.
  for (int i = 0; i < 24; i++) {
    // Large ones fill the socket's buffers; small ones fall between them.
    const size_t size = i % 3 == 2 ? 1 + static_cast<size_t>(i) : 400000 + 997 * static_cast<size_t>(i);
    std::string bytes(size, static_cast<char>('a' + i));
    // Each block is filled with a letter of its own and starts with the capital, so a lost,
    // doubled or swapped block shows in the comparison.
    bytes[0] = static_cast<char>('A' + i);
    // The full size is returned even when part of the block is only queued. bytes is destroyed at
    // the end of the round, so the layer must have copied what it queued.
    EXPECT_EQ(SCKsendAsync(&s, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    expected += bytes;
  }
  ASSERT_TRUE(peer.await(static_cast<long>(expected.size()))) << peer.got.size() << " of " << expected.size();
  // EXPECT_TRUE instead of EXPECT_EQ keeps megabytes of text out of a failure message.
  // std::mismatch needs got to be at least as long as expected, which the await above guarantees.
  EXPECT_TRUE(peer.got == expected) << "the bytes differ from offset "
                                    << std::mismatch(expected.begin(), expected.end(), peer.got.begin()).first - expected.begin();
  drain();
  // The queue has emptied by now, so this covers the return from queued sending to direct sending.
  EXPECT_EQ(SCKsendAsync(&s, "last", 4), 4);
  ASSERT_TRUE(peer.await(static_cast<long>(expected.size()) + 4));
  EXPECT_EQ(peer.got.substr(expected.size()), "last");
  EXPECT_TRUE(s.isAlive());
}

// While the machine's own address is the loopback address, another address of the loopback network
// is refused with -1 and one log line. A text without a colon has no port and is refused as well.
TEST_F(SocketTest, DatagramsToAddressTextsFollowTheLoopbackRestriction)
{
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string port = std::to_string(boundPort(fd));
  LogCapture log;
  EXPECT_EQ(SCKsendudp(("127.0.0.2:" + port).c_str(), "no", 2), -1);
  EXPECT_EQ(log.count("do not send udp\n"), 1);
  EXPECT_EQ(SCKsendudp("no-colon", "no", 2), -1);
  // A name is not looked up: it stands for the local connection address.
  EXPECT_EQ(SCKsendudp(("some.name:" + port).c_str(), "one", 3), 0);
  EXPECT_EQ(SCKsendudp((":" + port).c_str(), "two", 3), 0);
  char buf[8];
  // Two datagrams sent one after the other over loopback, read back one per recv.
  for (const char* want : {"one", "two"}) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, NET_WAIT_SECONDS * 1000), 1);
    ASSERT_EQ(recv(fd, buf, sizeof buf, 0), 3);
    EXPECT_EQ(std::string(buf, 3), want);
  }
  // With an address of its own the machine sends anywhere.
  SCKs.localkivoIP = make_address("10.0.0.1");
  EXPECT_EQ(testconnect(make_address("127.0.0.2")), 1);
  close(fd);
}

TEST_F(SocketTest, AProxyIsUsedOutsideItsNetworkOnly)
{
  int port = 0;
  // Listens on the wildcard address because the two direct connections below arrive at different
  // loopback addresses.
  SSocket* server = listener(&port, "0.0.0.0");
  const std::string p = std::to_string(port);
  SCKsetproxy("127.0.0.9", "1080", "255.0.0.0");
  EXPECT_EQ(SCKs.proxyPort, 1080);
  LogCapture log;
  SCKaddress target;
  // status starts at 1 so that the 0 of a successful connect can be seen.
  int targetPort = 0, status = 1;
  // Inside the proxy's network, and the local connection address: direct.
  SSocket* inside = SCKconnect(("127.0.0.2:" + p).c_str(), &target, &targetPort, &status);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(target.to_string(), "127.0.0.2");
  EXPECT_EQ(targetPort, port);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(log.contains("Connect to 127.0.0.2 (127.0.0.2):" + p + "\n"));
  SSocket* local = SCKconnect((":" + p).c_str(), &target, &targetPort, &status);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(target.to_string(), "127.0.0.1");
  EXPECT_FALSE(log.contains("using proxy"));
  // Elsewhere the handshake would be needed, and fails.
  EXPECT_EQ(SCKconnect("10.1.1.1:80", &target, &targetPort, &status), nullptr);
  EXPECT_TRUE(log.contains("using proxy 127.0.0.9 255.0.0.0\n"));
  EXPECT_TRUE(log.contains("SCKconnect : error connecting socket "));
  // A name that does not resolve never means 0.0.0.0.
  EXPECT_EQ(SCKconnect("no.such.host.invalid:80", &target, &targetPort, &status), nullptr);
  EXPECT_TRUE(log.contains("Error resolving address: no.such.host.invalid with "));
  EXPECT_EQ(SCKconnect("nocolon", &target, &targetPort, &status), nullptr);
  // Both direct connections must have reached the listener before they are closed.
  ASSERT_TRUE(pumpUntil([] { return accepted.size() == 2; }));
  SCKclose(inside);
  SCKclose(local);
  delete server;
}

// The result is 0 as long as there is nothing to complain about: no life socket, a living one, or
// a number that is not in the socket table. Only a registered socket that is no longer alive gives
// -1, with one log message and one stop request, counted by countEnd.
TEST_F(SocketTest, TheLifeTestFollowsTheLifeSocket)
{
  EXPECT_EQ(SCKtestLife(), 0);  // none set
  SSocket s(SSocket::UDP, netQueue(), nullptr, nullptr);
  // Connecting a UDP socket just sets its destination, so nothing has to listen on that port.
  ASSERT_TRUE(s.connect(make_address("127.0.0.1"), 9));
  socklife = SKAddSocket(&s);
  LogCapture log;
  EXPECT_EQ(SCKtestLife(), 0);
  EXPECT_EQ(netQueues().endRequests, 0);
  s.setAlive(false);
  EXPECT_EQ(SCKtestLife(), -1);
  EXPECT_EQ(log.count("\n\nBroken LifeSocket\n"), 1);
  EXPECT_EQ(netQueues().endRequests, 1);
  socklife = 12345;  // not registered: nothing to test
  EXPECT_EQ(SCKtestLife(), 0);
}

TEST_F(SocketTest, NamesResolveThroughTheSystemResolver)
{
  char buf[SCK_ADDRESS_TEXT_MAX + 1] = "";
  // Success returns the caller's own buffer and failure returns null, so the pointer tells the two
  // apart.
  ASSERT_EQ(SCKgethostbyname(buf, "localhost"), buf);
  EXPECT_STREQ(buf, "127.0.0.1");
  ASSERT_EQ(SCKgetnamebyIP(buf, "127.0.0.1"), buf);
  EXPECT_STREQ(buf, "127.0.0.1");  // no reverse lookup: the text itself
  EXPECT_EQ(SCKgetIpFromString("10.2.3.4").to_string(), "10.2.3.4");
  EXPECT_EQ(SCKgetIpFromString(nullptr).to_string(), "0.0.0.0");
  LogCapture log;
  EXPECT_EQ(SCKgetIpFromString("no.such.host.invalid").to_string(), "0.0.0.0");
  EXPECT_EQ(SCKgethostbyname(buf, "no.such.host.invalid"), nullptr);
  // One message comes from each of the two failed lookups above. SCKgetnamebyIP logs a shorter
  // text without "with".
  EXPECT_EQ(log.count("Error resolving address: no.such.host.invalid with "), 2);
  EXPECT_EQ(SCKgetnamebyIP(buf, "no.such.host.invalid"), nullptr);
  EXPECT_TRUE(log.contains("Error resolving address: no.such.host.invalid\n"));
  // The local network is the machine's own /24.
  SCKs.localkivoIP = make_address("192.168.7.20");
  EXPECT_EQ(SKlocalIp(make_address("192.168.7.200")), 1);
  EXPECT_EQ(SKlocalIp(make_address("192.168.8.20")), 0);
  EXPECT_EQ(SKlocalIp(make_address("::1")), 0);
}

// No socket gives -1, but a TCP socket gives 0 although nothing goes out, so 0 does not prove that
// a datagram was sent. A UDP socket follows the same loopback restriction as SCKsendudp, with a
// slightly different log text.
TEST_F(SocketTest, DatagramsThroughAGivenSocketNeedADatagramSocket)
{
  EXPECT_EQ(SCKsendudpchn(nullptr, "127.0.0.1:9", "x", 1), -1);
  SSocket tcp(SSocket::TCP_CLIENT, netQueue(), nullptr, nullptr);
  EXPECT_EQ(SCKsendudpchn(&tcp, "127.0.0.1:9", "x", 1), 0);  // sends nothing
  SSocket udp(SSocket::UDP, netQueue(), nullptr, nullptr);
  LogCapture log;
  EXPECT_EQ(SCKsendudpchn(&udp, "127.0.0.2:9", "x", 1), -1);
  EXPECT_EQ(log.count("do not sendudp\n"), 1);
  EXPECT_EQ(SCKsendudpchn(&udp, "nocolon", "x", 1), -1);
}

}  // namespace
