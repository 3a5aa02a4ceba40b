// Registration of the HTTP server, telnet and raw TCP server packages: their
// rows in table order with arities and signatures, their object types, and
// a script that calls every native through the real loader; the header
// scan for a declared body length and the telnet conversion of bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/compiler/tests/script_harness.h"
#include "kernel/net/httpserver.h"
#include "kernel/net/sockets.h"
#include "kernel/net/tests/net_fixture.h"
#include "kernel/net/tcpserver.h"
#include "kernel/net/telnet.h"
#include "kernel/object.h"
#include "kernel/socketlist.h"
#include "kernel/syspack.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

// Compares the native tables of three network packages with fixed expectations, then runs the
// packages over real loopback connections. NetPackagesTest loads them into a fresh script
// environment, and that is enough for the table, type and compile tests. NetChannelTest adds the
// socket layer, an open channel and a small script whose functions the tests start with call(). A
// native's effect is then read back from the script's transcript, the log, the value of the call
// and the number of live objects. Completions run when a test pumps or drains the queues, so a
// callback shows up after that step.
struct Row {
  const char* name;
  int argc;
  const char* signature;  // "" for a type declaration
};

// The position of a row counts, since expectRows compares index by index. An argc of -3 goes with
// an empty signature and marks a type. For a function, argc is the number of top-level entries in
// the first bracket: startHTTPserver takes Chn, I, the callback and u0, hence 4, and the
// callback's own three arguments do not count.
const Row kHttpRows[] = {
    {"HTTPserver", -3, ""},
    {"HTTPcon", -3, ""},
    {"startHTTPserver", 4, "fun [Chn I fun [HTTPcon u0 S] S u0] HTTPserver"},
    {"closeHTTPserver", 1, "fun [HTTPserver] I"},
    {"HTTPsend", 2, "fun [HTTPcon S] I"},
    {"closeHTTPcon", 1, "fun [HTTPcon] I"},
    {"rflHTTPclose", 3, "fun [HTTPcon fun [HTTPcon u0] u1 u0] HTTPcon"},
    {"getHTTPstats", 1, "fun [HTTPserver] [I I I]"},
    {"getHTTPclientIP", 1, "fun [HTTPcon] S"},
    {"getHTTPbufferSize", 1, "fun [HTTPcon] I"},
    {"HTTPsendFile", 2, "fun [HTTPcon P] I"},
    {"setHTTPmaxpostsize", 1, "fun [I] I"},
    {"rflHTTPaccept", 3, "fun [HTTPserver fun [HTTPcon u0] u1 u0] HTTPserver"},
};
// Each of the four rfl natives returns the TELNET it was given, which lets a script nest them
// around one connection.
const Row kTelnetRows[] = {
    {"TELNET", -3, ""},
    {"_TELNETConnect", 2, "fun [Chn S] TELNET"},
    {"_TELNETSend", 2, "fun [S TELNET] I"},
    {"_TELNETGetBuffer", 1, "fun [TELNET] S"},
    {"_TELNETClose", 1, "fun [TELNET] I"},
    {"_TELNETConvertString", 1, "fun [S] S"},
    {"_TELNETrflRead", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
    {"_TELNETrflWrite", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
    {"_TELNETrflConnect", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
    {"_TELNETrflClose", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET"},
};
const Row kTcpRows[] = {
    {"TCPSRV", -3, ""},
    {"TCPCON", -3, ""},
    {"startTCPserver", 4, "fun [Chn I fun [TCPCON u0 S] I u0] TCPSRV"},
    {"closeTCPserver", 1, "fun [TCPSRV] I"},
    {"TCPsend", 2, "fun [TCPCON S] I"},
    {"closeTCPcon", 1, "fun [TCPCON] I"},
    {"rflTCPclose", 3, "fun [TCPCON fun [TCPCON u0] u1 u0] TCPCON"},
    {"getTCPstats", 1, "fun [TCPSRV] [I I I]"},
    {"getTCPclientIP", 1, "fun [TCPCON] S"},
    {"getTCPbufferSize", 1, "fun [TCPCON] I"},
    {"rflTCPaccept", 3, "fun [TCPSRV fun [TCPCON u0] u1 u0] TCPSRV"},
};

// N is deduced from the expected array, so adding a row to a table above is enough to change the
// count that is demanded.
template <size_t N>
void expectRows(const Row (&expected)[N], int count, const char* const* names, const int* argcs,
                const char* const* types)
{
  // A wrong count leaves the helper here, before the loop could index past the end of the shorter
  // table. ASSERT returns from this function only; the calling test goes on.
  ASSERT_EQ(count, static_cast<int>(N));
  for (size_t i = 0; i < N; i++) {
    EXPECT_STREQ(names[i], expected[i].name) << i;
    EXPECT_EQ(argcs[i], expected[i].argc) << expected[i].name;
    // EXPECT_STREQ treats a null pointer and "" as different, so a type row whose signature is
    // null is mapped to "" first.
    EXPECT_STREQ(types[i] ? types[i] : "", expected[i].signature) << expected[i].name;
  }
}
// Splits an array of NativeDefinition into the three parallel arrays that the other overload
// takes. The vectors live until that call returns, so the pointers handed over stay valid.
template <size_t N>
void expectRows(const Row (&expected)[N], int count, const NativeDefinition* rows)
{
  std::vector<const char*> names, types;
  std::vector<int> argcs;
  for (int i = 0; i < count; i++) {
    names.push_back(rows[i].name);
    argcs.push_back(rows[i].argc);
    types.push_back(rows[i].signature);
  }
  expectRows(expected, count, names.data(), argcs.data(), types.data());
}

class NetPackagesTest : public ScriptTest {
 protected:
  void SetUp() override
  {
    ScriptTest::SetUp();
    OBJinit();
    HTTPSs.maxpostsize = 5;  // the load puts it back to no limit
    m.pp = envSlot_;
    // The order of the two loads shows in the type numbers: ObjectTypesWithTheirReflexesAndFlags
    // expects the HTTP types directly before the telnet type.
    ASSERT_EQ(KIVOloadHTTPserver(&m), 0);
    ASSERT_EQ(IniTELNET(&m), 0);
    // The scripts of these tests name _channel when they start a server or connect, so it has to
    // be declared before any of them is loaded. With arity 0 it is written without arguments, as
    // in "startHTTPserver _channel p".
    const NativeDefinition rows[] = {{"_channel", 0, "fun [] Chn", SCchannel}};
    ASSERT_EQ(PKhardpak2(&m, "sys", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
  }
  // The packages are reset before the base class takes down the script machine, the reverse of the
  // order in SetUp.
  void TearDown() override
  {
    OBJinit();
    HTTPSreset();
    TELNETreset();
    TCPSreset();
    ScriptTest::TearDown();
  }
};

// Checks the static tables first, then that the load really declared each name in the environment,
// where declaration() gives a negative number for a name it does not find.
TEST_F(NetPackagesTest, TheRowsInTableOrder)
{
  expectRows(kHttpRows, HTTP_SERVER_ROWS, HTTPserverNames, HTTPserverArgcs, HTTPserverTypes);
  expectRows(kTelnetRows, TELNET_ROWS, TELNETrows);
  expectRows(kTcpRows, TCP_SERVER_ROWS, TCPserverRows);
  for (const Row& r : kHttpRows) EXPECT_GE(declaration(r.name), 0) << r.name;
  for (const Row& r : kTelnetRows) EXPECT_GE(declaration(r.name), 0) << r.name;
  for (const Row& r : kTcpRows) EXPECT_GE(declaration(r.name), 0) << r.name;
  EXPECT_EQ(HTTPSs.maxpostsize, 0) << "no limit after the load";
}

// The four reflexes of OBJTYPTELNET match the four _TELNETrfl natives. The last column is the
// type's entry in recreflex, which is 1 for the two TCP types and 0 for the others.
TEST_F(NetPackagesTest, ObjectTypesWithTheirReflexesAndFlags)
{
  struct Type {
    int number;
    const char* name;
    int reflexes;
    int flag;
  } types[] = {
      {HTTPSs.serverType, "HTTPSERVER", 2, 0}, {HTTPSs.conType, "HTTPCON", 3, 0},
      {TELNETs.objType, "OBJTYPTELNET", 4, 0}, {TCPSs.serverType, "TCPSERVER", 2, 1},
      {TCPSs.conType, "TCPCON", 3, 1},
  };
  int previous = -1;
  for (const Type& t : types) {
    EXPECT_STREQ(OBJtypeFromInt(t.number), t.name);
    EXPECT_EQ(OBJnbreflexByType(t.number), t.reflexes) << t.name;
    EXPECT_EQ(recreflex[t.number], t.flag) << t.name;
    // The first type is compared with itself, because its number depends on what was registered
    // before. After that each must be one higher: if HTTPSERVER were 7, TCPCON would have to be
    // 11.
    EXPECT_EQ(t.number, previous < 0 ? t.number : previous + 1) << "registered one after another: " << t.name;
    previous = t.number;
  }
}

// Loading is the whole test: the functions are compiled against the declared signatures, and no
// call() enters them, so no port is opened. The callbacks must fit their types, so req ends in the
// string r while rcv ends in 0. In telnet() the rfl natives are nested: _TELNETrflClose takes t,
// @tr and 0, and the TELNET it returns is the first argument of _TELNETrflConnect, and so on
// outwards.
TEST_F(NetPackagesTest, AScriptCallsEveryNative)
{
  EXPECT_EQ(load("fun cl(c, u) = 0;;\n"
                 "fun tcl(c, u) = 0;;\n"
                 "fun req(c, u, r) = HTTPsend c r; closeHTTPcon c; getHTTPbufferSize c; getHTTPclientIP c;\n"
                 "  rflHTTPclose c @cl u; r;;\n"
                 "fun file(c, p) = HTTPsendFile c p;;\n"
                 "fun http(p) = let startHTTPserver _channel p @req \"u\" -> s in\n"
                 "  (rflHTTPaccept s @cl \"v\"; let getHTTPstats s -> [a b c] in a + b + c + setHTTPmaxpostsize 9;\n"
                 "   closeHTTPserver s);;\n"
                 "fun tr(t, u) = _TELNETSend _TELNETConvertString _TELNETGetBuffer t t; 0;;\n"
                 "fun telnet(a) = let _TELNETConnect _channel a -> t in\n"
                 "  (_TELNETrflRead _TELNETrflWrite _TELNETrflConnect _TELNETrflClose t @tr 0 @tr 0 @tr 0 @tr 0;\n"
                 "   _TELNETClose t);;\n"
                 "fun rcv(c, u, d) = TCPsend c d; closeTCPcon c; getTCPbufferSize c; getTCPclientIP c;\n"
                 "  rflTCPclose c @tcl u; 0;;\n"
                 "fun tcp(p) = let startTCPserver _channel p @rcv [1] -> s in\n"
                 "  (rflTCPaccept s @tcl [2]; let getTCPstats s -> [a b c] in a + b + c; closeTCPserver s);;\n"),
            0)
      << log();
}

// The packages in process on a channel of their own, over peers the test
// holds: the test decides when the queue runs.
class NetChannelTest : public NetPackagesTest {
 protected:
  // The channel comes last because it needs the loaded script's environment and the machine in mm.
  // The three pushes are the arguments of SCopenchannelbis. Its result is read from the stack and
  // stored under MM_GLOBAL_CHANNEL before m.pp is set back, which drops it from the stack.
  void SetUp() override
  {
    NetPackagesTest::SetUp();
    MaskEcho = 0xffffffffu;
    SCKloopbackSetting();  // a reset here would forget the packages' types
    SKreset();
    SCKinstall();
    mm = &m;
    freshEnvironment();
    ASSERT_EQ(load(kScript), 0) << log();
    m.pp = envSlot_;
    MMpush(&m, NIL);
    MMpush(&m, NIL);
    MMpush(&m, env());
    ASSERT_EQ(SCopenchannelbis(&m), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMget(&m, 0));
    m.pp = envSlot_;
  }
  // Closing the channels comes first, while mm still points to the machine. The drain then runs
  // the completions that the closing left in the queue, before the tables they may use are reset.
  void TearDown() override
  {
    SCcloseall(&m);
    drain();
    SKreset();
    SCKreset();
    mm = nullptr;
    NetPackagesTest::TearDown();
  }
  // The connection and the servers are kept in script globals so that later calls can reach them.
  // Functions turn nil into a number that the test can compare: open, http and tcp give 0 for nil,
  // and send gives -1. noAnswer is not assigned anywhere in the script, so later() returns nil and
  // leaves its request unanswered. Each _fooS text becomes one line of the transcript.
  static constexpr const char* kScript =
      "typeof t = TELNET;;\n"
      "typeof noAnswer = S;;\n"
      "fun _fullserver() = _fooS \"fullserver\"; 0;;\n"
      "fun closed(t, u) = _fooS \"closed\"; 0;;\n"
      "fun open(p) = set t = _TELNETrflClose (_TELNETConnect _channel strcat \"127.0.0.1:\" itoa p) @closed 0;\n"
      "  if t == nil then 0 else 1;;\n"
      "fun send(n) = let _TELNETSend \"after the reset\" t -> r in if r == nil then -1 else r;;\n"
      "fun later(c, u, r) = _fooS \"request\"; noAnswer;;\n"
      "fun received(c, u, d) = _fooS \"received\"; 0;;\n"
      "typeof hs = HTTPserver;;\n"
      "typeof ts = TCPSRV;;\n"
      "fun http(p) = set hs = startHTTPserver _channel p @later 0; if hs == nil then 0 else 1;;\n"
      "fun tcp(p) = set ts = startTCPserver _channel p @received 0; if ts == nil then 0 else 1;;\n"
      "fun stop(n) = closeHTTPserver hs; closeTCPserver ts; set hs = nil; set ts = nil; 0;;\n";
  // As a member it is built before SetUp and destroyed after TearDown, so the test's queues stay
  // installed while the channel is closed and drained.
  NetService service_;
};

TEST_F(NetChannelTest, ASendErrorEndsTheConnectionLikeAReceiveError)
{
  Peer peer;
  const int port = peer.listenAny();
  ASSERT_EQ(call("open", {port}), 1) << log();
  ASSERT_TRUE(peer.acceptOne());
  drain();  // the first write event: connected
  peer.reset();
  // The first send after a reset may still be taken; the next one fails.
  int sent = 0;
  // The loop does not pump the queue itself, so the connection is meant to end through the failing
  // send and not through a read event. The bound of 50 ends the test if no send ever fails.
  for (int i = 0; i < 50 && sent >= 0; i++) {
    ASSERT_EQ(call("send", {0}), 1) << log();
    sent = result == "-1" ? -1 : 0;
  }
  EXPECT_EQ(result, "-1") << "nil once the send failed";
  // Comparing the whole transcript also proves that the callback did not run twice.
  EXPECT_EQ(scriptTranscript(), "closed\n") << "the close callback, once";
  EXPECT_EQ(OBJcountT(&m, TELNETs.objType), 0) << "the object is gone";
  EXPECT_NE(log().find("_TELNETSend Error on WRITE\n"), std::string::npos) << log();
}

// Past the socket capacity a connection waiting for the script is refused
// and the script's _fullserver runs; never on the primary machine.
TEST_F(NetChannelTest, AFullServerEndsTheConnectionAndRunsFullServer)
{
  // start is the script function that opens the server, delivered the line its callback writes,
  // and full the log text of a refusal.
  struct Case {
    const char* start;
    const char* delivered;
    const char* full;
  } servers[] = {{"http", "request\n", "HTTP Full\n"}, {"tcp", "received\n", "TCP Full\n"}};
  const int savedSuper = KivoSuper, savedMax = maxsock;
  for (const Case& c : servers) {
    // The value 1 comes first as the control: with the same capacity of 0 the connection must be
    // left alone. With 0 the refusal must follow. Over both servers this makes four rounds.
    for (int super : {1, 0}) {
      KivoSuper = super;
      maxsock = 0;
      scriptTranscript().clear();
      LogCapture captured;
      const int port = closedPort();
      ASSERT_EQ(call(c.start, {port}), 1) << log();
      Peer peer;
      ASSERT_TRUE(peer.connectTo(port));
      // The TCP server gets the same bytes; for it they are just data that triggers the received
      // callback.
      ASSERT_TRUE(peer.sendAll("GET / HTTP/1.0\r\n\r\n"));
      ASSERT_TRUE(pumpUntil([&] { return scriptTranscript().find(c.delivered) != std::string::npos; }));
      drain();
      if (super) {
        EXPECT_FALSE(captured.contains(c.full)) << c.start;
        EXPECT_EQ(scriptTranscript(), c.delivered) << c.start;
      } else {
        ASSERT_TRUE(peer.await(-1)) << c.start << ": the connection ends";
        EXPECT_TRUE(captured.contains(c.full)) << c.start;
        // The order is part of the check: the callback sees the data first and _fullserver runs
        // after it, giving "request\nfullserver\n" for HTTP.
        EXPECT_EQ(scriptTranscript(), std::string(c.delivered) + "fullserver\n") << c.start << captured.text();
      }
      peer.closeNow();
      // Just one of the two types is in use in a round, so a sum of 0 means that this round's
      // connection object is gone and cannot disturb the next round.
      ASSERT_TRUE(pumpUntil([&] { return OBJcountT(&m, HTTPSs.conType) + OBJcountT(&m, TCPSs.conType) == 0; }));
      // stop() closes both servers although one was started, so the native for the other one must
      // accept nil.
      ASSERT_EQ(call("stop", {0}), 1);
    }
  }
  KivoSuper = savedSuper;
  maxsock = savedMax;
}

// The result is -1 when no usable length is declared, which keeps it apart from a declared length
// of 0. Blanks after the colon may be missing or repeated.
TEST(HttpDeclaredLength, TheHeaderNameInAnyCaseAtTheStartOfALine)
{
  struct Case {
    const char* head;
    long length;
  } cases[] = {
      {"POST / HTTP/1.0\r\nContent-Length: 12", 12},
      {"POST / HTTP/1.0\r\ncontent-length:7", 7},
      {"POST / HTTP/1.0\r\nHost: a\r\nCONTENT-LENGTH:   1048576\r\nX: y", 1048576},
      {"POST / HTTP/1.0\r\nX-Content-Length: 5", -1},           // another header's name ends so
      {"POST / HTTP/1.0\r\nX-Note: content-length: 5", -1},     // inside a value
      {"GET /content-length:3 HTTP/1.0\r\nHost: a", -1},        // the request line is no header
      {"POST / HTTP/1.0\r\nContent-Length: none", -1},
      {"GET / HTTP/1.0", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HTTPdeclaredLength(c.head), c.length) << c.head;
}

TEST(TelnetConvert, TopBitAndControlBytes)
{
  // The literal is split after \x80 because a hex escape takes as many hex digits as follow, and
  // the b would be read as one of them.
  std::string bytes = "a\x80" "b\tc\rd\ne\x01\xff";
  TELNETconvert(bytes.data(), bytes.size());
  // The conversion is in place and keeps the length at 11 bytes. 0x80 and 0xff have the top bit
  // set and become dots, tab and 0x01 become underscores, while CR and LF stay.
  EXPECT_EQ(bytes, "a.b_c\rd\ne_.");
}

}  // namespace
