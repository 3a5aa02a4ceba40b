// The channel, server and machine natives as scripts call them: the rows of
// the real system table registered beside the harness's natives, packages
// through the real loader, messages built by the real builders, and real
// loopback sockets whose queues the test runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/channel_natives.h"
#include "kernel/compiler/tests/script_harness.h"
#include "kernel/errors.h"
#include "kernel/hostservices.h"
#include "kernel/lib/base.h"
#include "kernel/lib/comm.h"
#include "kernel/lib/natives.h"
#include "kernel/net/tests/net_fixture.h"
#include "kernel/object.h"
#include "kernel/rights.h"
#include "kernel/socketlist.h"
#include "kernel/syspack.h"
#include "kernel/vm/interpreter.h"
#include "support/config.h"
#include "tests/support/loopback_ports.h"

namespace {

const char* const kRows[] = {
    "_on", "_onX", "_setX", "_openchannel", "_setUDP", "_setserver", "_closeserver", "_closechannel",
    "_killchannel", "_closemachine", "_sendUDP", "_sendUDPchn", "_script", "_scriptc", "_scriptc2", "execch",
    "_channel", "_setchannel", "_envchannel", "_setenv", "_removepkg", "_chgchn", "_waitingfifo",
    "_sizewaitingfifo", "_setsizefifo", "_channeltime", "_servertime", "_channelname", "_channelIP",
    "_channelport", "_setsocklife", "_masterchannel", "_reduceCapacity", "_test_exist", "_newmachine",
    "_newmachineS", "_newmachineP", "_FILEOpenTemp", "_FILESizeTemp", "_fooId"};

std::vector<std::string>& started()
{
  static std::vector<std::string> calls;
  return calls;
}
int recordStart(const char* args, const char* rights, const char* memory)
{
  started().push_back(std::string(args) + "|" + rights + "|" + memory);
  return 0;
}

// _repeat s n: s n times.
int repeatText(Mmachine* m)
{
  const int n = OTOI(MMpull(m));
  const int32_t s = MMpull(m);
  std::string piece(MMstartstr(m, OTOP(s)), static_cast<size_t>(MMsizestr(m, OTOP(s)))), out;
  for (int i = 0; i < n; i++) out += piece;
  return Mpushstrblocn(m, out.data(), static_cast<int32_t>(out.size()));
}

// A datagram socket of the test on a free loopback port.
class Udp {
 public:
  Udp()
  {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    port = boundPort(fd_);
  }
  ~Udp() { close(fd_); }
  void sendTo(int to, const std::string& bytes)
  {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(to));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The datagrams that have arrived, with their senders' ports.
  void take()
  {
    char buf[65536];
    for (;;) {
      sockaddr_in from{};
      socklen_t n = sizeof from;
      ssize_t k = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &n);
      if (k < 0) return;
      got.emplace_back(buf, static_cast<size_t>(k));
      fromPorts.push_back(ntohs(from.sin_port));
    }
  }
  int port = 0;
  std::vector<std::string> got;
  std::vector<int> fromPorts;

 private:
  int fd_ = -1;
};

int countOf(const std::string& text, const std::string& needle)
{
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Objects of a test type: _mkobj c makes one on channel c; the destroy
// callback counts the objects gone.
int testObjectType = -1;
int destroyedObjects = 0;
int countDestroyed(Mmachine*, int64_t, int32_t)
{
  destroyedObjects++;
  return 0;
}
int makeObject(Mmachine* m)
{
  static int64_t handle = 1;
  const int32_t p = MMmalloc(m, 1, MM_RAW);
  if (p < 0 || MMpush(m, PTOO(p)) < 0) return -1;
  if (OBJcreate(m, testObjectType, handle++, 0, 0) < 0) return -1;
  MMset(m, 0, ITOO(0));
  return 0;
}

int destroyedSoFar(Mmachine* m) { return MMpush(m, ITOO(destroyedObjects)); }

// _topath s: the string as a path.
int toPath(Mmachine*) { return 0; }

class ChannelNativeTest : public ScriptTest {
 protected:
  ChannelNativeTest() : ScriptTest(1 << 20) {}

  void SetUp() override
  {
    savedCompiler_ = PKcompiler;
    ScriptTest::SetUp();
    MaskEcho = 0xffffffffu;  // put back by the harness
    OBJinit();
    savedForced_ = forcedIP;
    forcedIP[0] = 0;  // another test may have left one
    SCKreset();
    SKreset();
    SCKinstall();
    SCKloopbackSetting();
    maxsock = MAXSOCKS = 1000001;
    MAXSOCKSE = 1000;
    socklife = 0;
    savedRights_ = KivoRights;
    savedHost_ = SChost;
    SChost = {};
    SChost.startMachine = recordStart;
    started().clear();
    MBinstallBuilders();
    SCwebEncode = MBstrtoweb;
    mm = &m;
    std::vector<NativeDefinition> rows = {{"Srv", -3, nullptr, nullptr}, {"Env", -3, nullptr, nullptr},
                                          {"P", -3, nullptr, nullptr},   {"FileTemp", -3, nullptr, nullptr},
                                          {"_repeat", 2, "fun [S I] S", repeatText},
                                          {"strcat", 2, "fun [S S] S", MBstrcat},
                                          {"_topath", 1, "fun [S] P", toPath},
                                          {"_mkobj", 1, "fun [Chn] I", makeObject},
                                          {"_destroyed", 0, "fun [] I", destroyedSoFar}};
    testObjectType = OBJregister(0, 0, countDestroyed, "ChannelTestObject");
    destroyedObjects = 0;
    for (const char* name : kRows) {
      const NativeDefinition* d = nullptr;
      for (const NativeDefinition& r : kivoNative)
        if (strcmp(r.name, name) == 0) d = &r;
      ASSERT_NE(d, nullptr) << name;
      ASSERT_FALSE(SCisPendingRow(static_cast<int>(d - kivoNative))) << name << " still stands in";
      rows.push_back(*d);
    }
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "sys", static_cast<int>(rows.size()), rows.data()), 0);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
    // The initial environment holds the natives only, not the test's package.
    MMsetglobal(&m, MM_GLOBAL_INITENV, m.tapeEnd[baseEnvSlot_]);
  }
  void TearDown() override
  {
    SCcloseall(&m);
    drain();
    SKreset();
    SCKreset();
    snprintf(forcedIP, sizeof forcedIP, "%s", savedForced_.c_str());
    socklife = 0;
    maxsock = MAXSOCKS = 1000001;
    KivoRights = savedRights_;
    SChost = savedHost_;
    SCresetChannelNatives();
    mm = nullptr;
    OBJinit();
    ScriptTest::TearDown();
    PKcompiler = savedCompiler_;
  }

  // Loads the package and opens the application's unplugged channel in
  // its environment; the channel stays current.
  void loadApp(const std::string& source)
  {
    freshEnvironment();
    ASSERT_EQ(load(kDeclarations + source), 0) << log();
    m.pp = envSlot_;
    MMpush(&m, NIL);
    MMpush(&m, NIL);
    MMpush(&m, env());
    ASSERT_EQ(SCopenchannelbis(&m), 0);
    app_ = MMget(&m, 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, app_);
    m.pp = envSlot_;
  }
  // Runs a function of the package with the application's channel current.
  std::string callApp(const char* name, const std::vector<int32_t>& args = {})
  {
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, app());
    const int rc = call(name, args);
    return rc == 1 ? result : "<run " + std::to_string(rc) + ">";
  }
  // Runs a function of one string argument with the application's channel current.
  std::string callS(const char* name, const std::string& text)
  {
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, app());
    m.pp = envSlot_;
    Mpushstrbloc(&m, text.c_str());
    MMpush(&m, valueOf(name));
    const int rc = Minterpreter(&m);
    const std::string shown = rc == 1 ? show(MMget(&m, 0)) : "<run " + std::to_string(rc) + ">";
    m.pp = envSlot_;
    return shown;
  }
  int32_t app() { return channelAt(MMgetglobal(&m, MM_GLOBAL_CHANNELS), countChannels() - 1); }
  int countChannels()
  {
    int n = 0;
    for (int32_t c = MMgetglobal(&m, MM_GLOBAL_CHANNELS); ISREF(c); c = MMfetch(&m, OTOP(c), 1)) n++;
    return n;
  }
  int32_t channelAt(int32_t list, int n)
  {
    for (int i = 0; i < n && ISREF(list); i++) list = MMfetch(&m, OTOP(list), 1);
    return ISREF(list) ? MMfetch(&m, OTOP(list), 0) : NIL;
  }
  // The log since the last call.
  std::string logSince()
  {
    const std::string all = log();
    std::string out = all.substr(mark_ < all.size() ? mark_ : all.size());
    mark_ = all.size();
    return out;
  }
  std::string transcript() { return scriptTranscript(); }

  // Declarations every package of these tests starts with.
  static constexpr const char* kDeclarations =
      "defcom Hello = hello I S;; defcom Say = say S;;\n"
      "typeof target = Chn;; var target = nil;; typeof keep = Chn;; var keep = nil;;\n"
      "fun __hello(i, s) = _fooI i; _fooS s; _fooI _channel == target; 0;;\n"
      "fun __val(i) = i * 2;;\n";

  int32_t app_ = NIL;
  size_t mark_ = 0;
  int savedRights_ = 0;
  SChostServices savedHost_{};
  PKcompilerEntries savedCompiler_{};
  std::string savedForced_;
  NetService service_;
};

// ---- channels without sockets -----------------------------------------------------------

TEST_F(ChannelNativeTest, AnUnpluggedChannelRunsItsCommandAndKeepsItsQueue)
{
  loadApp(
      "fun main() =\n"
      "  let _openchannel nil \"__hello 5 \\\"in\\\"\" _envchannel _channel -> c in (\n"
      "  _fooI _channel == target;\n"
      "  set keep = c;\n"
      "  [(_channelname c) (_channelIP c) (_channelport c) ((_channeltime c) < 2) (_waitingfifo c)\n"
      "   (_on c Hello [1 \"a\"]) (_on c Say [\"\"]) (_waitingfifo c) (_sizewaitingfifo c)\n"
      "   (_on nil Say [\"x\"]) (_on c nil)]);;\n"
      "fun setTarget() = set target = _channel; 0;;\n");
  callApp("setTarget");
  // The command ran in a channel that is not the current one; the current
  // channel was put back after the opening.
  // Its age is whole seconds since the opening: 0, or 1 where a second
  // boundary passed during a slow (emulated) run.
  EXPECT_EQ(callApp("main"), "[\"unplugged\" \"unplugged\" -1 1 0 0 0 2 19 nil nil]") << log();
  EXPECT_EQ(transcript(), "5\nin\n0\n1\n");
  EXPECT_EQ(countChannels(), 2);
}

TEST_F(ChannelNativeTest, TheQueueLimitIsSetInWordsAndRemovedByNil)
{
  loadApp(
      "fun fill(c, n) = if n == 0 then 0 else (_on c Say [\"abcdefgh\"]; fill c n - 1);;\n"
      "fun limit(bytes) = let _openchannel nil nil nil -> c in (_setsizefifo c bytes; fill c 2; _waitingfifo c);;\n"
      "fun main() = [(limit 10) (limit nil) (_setsizefifo nil 10) (_waitingfifo nil) (_sizewaitingfifo nil)];;\n");
  EXPECT_EQ(callApp("main"), "[2 2 nil nil nil]");
  // 10 bytes are 2 words: the first 4-word message already passes them;
  // the message is queued all the same.
  EXPECT_EQ(countOf(logSince(), "problemSock"), 2) << log();
}

TEST_F(ChannelNativeTest, TheFiveHundredAndFirstUnpluggedChannelIsRefused)
{
  loadApp("fun count(n) = if (_openchannel nil nil nil) == nil then n else count n + 1;;\n"
          "fun main() = count 0;;\n");
  // The application's channel is the first of the 500.
  EXPECT_EQ(callApp("main"), "499");
  EXPECT_EQ(countChannels(), 500);
}

TEST_F(ChannelNativeTest, CommandsRunInTheGivenChannelAndTheCurrentOneIsPutBack)
{
  loadApp(
      "fun inc(x) = _fooI _channel == target; x + 1;;\n"
      "fun main() = let _openchannel nil nil _envchannel _channel -> c in (\n"
      "  set target = c;\n"
      "  [(_scriptc c \"__hello 7 \\\"s\\\"\") (_scriptc c \"__\") (_scriptc nil \"__hello 1 \\\"x\\\"\")\n"
      "   (_scriptc c nil) (_scriptc2 c \"__val 15\" 0) (_scriptc2 c \"__\" 0) (_scriptc2 c \"__nope 1\" 0)\n"
      "   (_scriptc2 nil \"__val 1\" 0) (_scriptc2 c \"__val 1\\n__val 4\" 0) (execch c @inc [41]) (execch nil @inc [1])\n"
      "   (_channel == c) (_script \"__hello 2 \\\"t\\\"\") (_script nil)]);;\n");
  EXPECT_EQ(callApp("main"), "[0 0 0 0 42 nil nil nil 8 42 nil 0 0 0]") << log();
  // __hello ran in c (1), inc in c (1), the _script line in the current channel (0)
  EXPECT_EQ(transcript(), "7\ns\n1\n1\n2\nt\n0\n");
}

// A command text that calls its caller reenters the interpreter without
// end: the run past the nesting bound fails at its start, each command
// then leaves nil, and the outermost run ends normally.
TEST_F(ChannelNativeTest, ACommandThatReentersItsCallerStopsAtTheNestingBound)
{
  loadApp(
      "typeof depth = I;;\n"
      "fun deeper() = set depth = depth + 1; let _scriptc2 _channel \"deeper\" 7 -> r in if r == nil then 0 else r;;\n"
      "fun main() = set depth = 0; [(deeper) depth];;\n");
  // deeper runs once in main's run and once in each command's run, up to
  // the bound.
  EXPECT_EQ(callApp("main"), "[0 " + std::to_string(KIVO_RUN_NESTING_MAX) + "]") << log();
  EXPECT_NE(log().find("runs nested more than 256 deep\n"), std::string::npos) << log();
}

TEST_F(ChannelNativeTest, EnvironmentsOfChannels)
{
  loadApp(
      "fun main() = let _openchannel nil nil nil -> c in (\n"
      "  [(_test_exist \"__hello\") (_test_exist \"nothing\") (_test_exist nil)\n"
      "   (_scriptc2 c \"_test_exist \\\"__hello\\\"\" 0)\n"
      "   (_setenv c _envchannel _channel) (_scriptc2 c \"_test_exist \\\"__hello\\\"\" 0)\n"
      "   (_setenv c nil) (_scriptc2 c \"_test_exist \\\"__hello\\\"\" 0) (_setenv nil nil)\n"
      "   (_removepkg _envchannel _channel) (_removepkg _envchannel c) == nil (_removepkg nil)\n"
      "   (_envchannel nil)]);;\n");
  // The test's package sits right on the initial environment (the natives'
  // chain here, which is a chain of packages itself).
  EXPECT_EQ(callApp("main"), "[1 0 nil 0 0 1 0 0 nil nil 0 nil nil]") << log();
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  m.pp = envSlot_;
  Mpushstrbloc(&m, "__hello");
  EXPECT_EQ(SCtest_exist(&m), 0);
  EXPECT_EQ(MMpull(&m), ITOO(0));
}

TEST_F(ChannelNativeTest, ObjectsMoveWithChgchnAndDieWithTheirChannel)
{
  loadApp(
      "fun main() =\n"
      "  let _openchannel nil nil nil -> a in let _openchannel nil nil nil -> b in (\n"
      "    _mkobj a; _mkobj a; _mkobj b;\n"
      "    let _chgchn a b -> moved in let _chgchn a nil -> none in (\n"
      "    _mkobj a;\n"
      "    [(moved == b) (none) (_killchannel a) (_destroyed) (_killchannel b) (_destroyed) (_killchannel nil)]));;\n");
  // a takes only the object made after the move; b the other three.
  EXPECT_EQ(callApp("main"), "[1 nil 0 1 0 4 0]") << log();
}

TEST_F(ChannelNativeTest, ClosingAChannelRunsNoCallback)
{
  loadApp(
      "fun _closed() = _fooS \"closed\"; 0;;\n"
      "fun inner() = _closechannel;;\n"
      "fun main() = let _openchannel nil nil _envchannel _channel -> c in (\n"
      "  [(_scriptc2 c \"inner\" 0) (_channelname c) (_killchannel c)]);;\n");
  EXPECT_EQ(callApp("main"), "[0 \"unplugged\" 0]") << log();
  EXPECT_EQ(transcript(), "");
  EXPECT_EQ(countChannels(), 1);
  // With no current channel the native fails with -2.
  freshEnvironment();
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  ASSERT_EQ(load("fun main() = _closechannel;;"), 0);
  EXPECT_EQ(call("main"), MERRSYN);
}

TEST_F(ChannelNativeTest, TheCurrentChannelAndExternalCommands)
{
  loadApp(
      "fun __ext(i) = _fooI i; _fooI _channel == target; 0;;\n"
      "fun main() = let _openchannel nil nil _envchannel _channel -> c in (set target = c;\n"
      "  [(_setX c) == c (_setX nil) (_setchannel nil) == nil (_onX Say [\"x\"]) == nil]);;\n");
  EXPECT_EQ(callApp("main"), "[1 nil 1 0]");
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, app());
  EXPECT_EQ(KIVOsend(&m, "__ext 2a"), 0);
  EXPECT_EQ(transcript(), "42\n1\n");
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), app()) << "the current channel is kept";
  EXPECT_NE(log().find("receive message : __ext 2a\n"), std::string::npos);
  // No current channel at all: _channel logs it and answers nil.
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  logSince();
  m.pp = envSlot_;
  EXPECT_EQ(SCchannel(&m), 0);
  EXPECT_EQ(MMpull(&m), NIL);
  EXPECT_NE(logSince().find("> Current channel is NIL !!!!\n"), std::string::npos);
}

TEST_F(ChannelNativeTest, TheLifeSocketIsSetOnlyOnceAndCapacityOnlyFalls)
{
  loadApp(
      "fun main() = let _openchannel nil nil nil -> a in let _openchannel nil nil nil -> b in (\n"
      "  set keep = a; [(_setsocklife a) == a (_setsocklife b) == b (_setsocklife nil)\n"
      "   (_reduceCapacity 5) (_reduceCapacity 6) (_reduceCapacity (-1)) (_reduceCapacity nil) (_reduceCapacity 5)\n"
      "   (_reduceCapacity 0)]);;\n");
  EXPECT_EQ(callApp("main"), "[1 1 nil 5 nil nil nil 5 0]");
  EXPECT_EQ(socklife, SCgetsocket(&m, valueOf("keep")));
  EXPECT_EQ(maxsock, 0);
}

TEST_F(ChannelNativeTest, NewMachinesGetTheirArgumentsRightsAndMemory)
{
  loadApp(
      "fun main() = [(_newmachine \"app\" \"a b&c\" nil nil) (_newmachine \"x\" \"y\" 5 4096)\n"
      "  (_newmachine nil \"y\" nil nil) (_newmachine \"x\" nil nil nil) (_newmachineS _topath \"dir/m.pkg\" 0x22 10)\n"
      "  (_newmachineP nil nil nil)];;\n");
  EXPECT_EQ(callApp("main"), "[0 0 nil nil 0 0]");
  const std::string tape = std::to_string(m.tapeSize);
  EXPECT_EQ(started(), (std::vector<std::string>{"$app$a+b%26c|CSDMRWK|" + tape, "$x$y|CD|4096",
                                                 "\"dir/m.pkg\"|SW|10", "|CSDMRWK|" + tape}));
  KivoRights = KIVO_RIGHT_C | KIVO_RIGHT_K;
  char letters[8];
  SCendcodeRights(KivoRights, letters);
  EXPECT_STREQ(letters, "CK");
  SCdefineRights("xKWC");
  EXPECT_EQ(KivoRights, KIVO_RIGHT_C | KIVO_RIGHT_W | KIVO_RIGHT_K);
}

// ---- channels over sockets ------------------------------------------------------------------

TEST_F(ChannelNativeTest, OpeningAChannelNeedsItsRights)
{
  loadApp("fun open(a) = _openchannel a nil nil;;\n");
  Peer listener;
  const int port = listener.listenAny();
  const std::string local = ":" + std::to_string(port), remote = "127.0.0.1:" + std::to_string(port);
  struct Case {
    int rights;
    std::string local, remote, unplugged;
  } cases[] = {
      {-1, "chn", "chn", "chn"},
      {KIVO_RIGHT_C, "chn", "nil", "chn"},
      {KIVO_RIGHT_C | KIVO_RIGHT_D, "chn", "chn", "chn"},
      {KIVO_RIGHT_D, "nil", "nil", "chn"},
      {0, "nil", "nil", "chn"},
  };
  auto open = [&](const std::string& address) {
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, app());
    m.pp = envSlot_;
    if (address.empty()) MMpush(&m, NIL);
    else Mpushstrbloc(&m, address.c_str());
    MMpush(&m, valueOf("open"));
    EXPECT_EQ(Minterpreter(&m), 1);
    const int32_t chn = MMpull(&m);
    if (chn == NIL) return std::string("nil");
    SCdestroychannel(&m, chn, 0);
    return std::string("chn");
  };
  for (const Case& c : cases) {
    KivoRights = c.rights;
    EXPECT_EQ(open(local), c.local) << c.rights;
    EXPECT_EQ(open(remote), c.remote) << c.rights;
    EXPECT_EQ(open(""), c.unplugged) << c.rights;
  }
}

TEST_F(ChannelNativeTest, AChannelToAServerSendsItsMessagesAndNamesItsPeer)
{
  loadApp(
      "fun main(p) = let _openchannel p \"\" nil -> c in (set keep = c;\n"
      "  [(_on c Hello [(-1) \"a\\\"b\"]) (_on c Say [_repeat \"x\" 32759]) (_channelIP c) (_channelport c)]);;\n"
      "fun ask(c) = _on c Say [\"later\"];;\n");
  Peer peer;
  const int port = peer.listenAny();
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, app());
  m.pp = envSlot_;
  Mpushstrbloc(&m, (":" + std::to_string(port)).c_str());
  MMpush(&m, valueOf("main"));
  ASSERT_EQ(Minterpreter(&m), 1);
  EXPECT_EQ(show(MMpull(&m)), "[0 nil \"127.0.0.1\" " + std::to_string(port) + "]");
  EXPECT_NE(log().find(">> _on : message is too big\n"), std::string::npos);
  ASSERT_TRUE(peer.acceptOne());
  const std::string first = frame("hello ffffffff \"a\\\"b\"");
  ASSERT_TRUE(peer.await(static_cast<long>(first.size()))) << log();
  EXPECT_EQ(peer.got, first);
  peer.got.clear();
  m.pp = envSlot_;
  MMpush(&m, valueOf("keep"));
  MMpush(&m, valueOf("ask"));
  ASSERT_EQ(Minterpreter(&m), 1);
  m.pp = envSlot_;
  ASSERT_TRUE(peer.await(static_cast<long>(frame("say \"later\"").size())));
  EXPECT_EQ(peer.got, frame("say \"later\""));
}

TEST_F(ChannelNativeTest, AServerGivesAcceptedChannelsItsEnvironment)
{
  loadApp(
      "fun _connected() = _fooS \"connected\"; 0;;\n"
      "fun _closed() = _fooS \"closed\"; 0;;\n"
      "typeof srv = Srv;; var srv = nil;;\n"
      "fun serve(p, own) = set srv = _setserver (if own then _envchannel _channel else nil) p \"\"; srv == nil;;\n"
      "fun age() = _servertime srv;;\n"
      "fun stop() = _closeserver srv;;\n"
      "fun busy(p) = [(_setserver nil p \"\") (_setserver nil (-1) \"\") (_setserver nil nil \"\")];;\n");
  for (int own : {1, 0}) {
    SCOPED_TRACE(own ? "own environment" : "initial environment");
    scriptTranscript().clear();
    const int port = closedPort();
    ASSERT_EQ(callApp("serve", {port, own}), "0") << log();
    EXPECT_EQ(callApp("age"), "0");
    EXPECT_EQ(callApp("busy", {port}), "[nil nil nil]");
    Peer peer;
    ASSERT_TRUE(peer.connectTo(port));
    ASSERT_TRUE(peer.sendAll(frame("hello 3 \"x\"")));
    const size_t before = log().size();
    if (own) {
      ASSERT_TRUE(pumpUntil([&] { return transcript().find("x\n0\n") != std::string::npos; })) << log();
      EXPECT_EQ(transcript(), "connected\n3\nx\n0\n");
      peer.closeNow();
      ASSERT_TRUE(pumpUntil([&] { return transcript().find("closed") != std::string::npos; }));
    } else {
      // The initial environment holds no handler of the package.
      ASSERT_TRUE(pumpUntil([&] { return log().find("'__hello' is not defined", before) != std::string::npos; }))
          << log();
      EXPECT_EQ(transcript(), "");
      peer.closeNow();
    }
    ASSERT_TRUE(pumpUntil([&] { return countChannels() == 1; }));
    EXPECT_EQ(callApp("stop"), "0");
    EXPECT_TRUE(loopbackBindable(port)) << "the listening socket is closed at once";
  }
  EXPECT_EQ(callApp("stop"), "0");  // a server closed twice
  KivoRights = ~KIVO_RIGHT_S;
  logSince();
  EXPECT_EQ(callApp("serve", {closedPort(), 1}), "1");
  EXPECT_NE(logSince().find("cannot start server : bad rights\n"), std::string::npos);
}

TEST_F(ChannelNativeTest, CloseMachineClosesListeningSocketsAtOnce)
{
  loadApp("fun main(p, q) = _setserver nil p \"\"; _setserver nil q \"\"; _openchannel nil nil nil; _closemachine;;\n");
  const int p = closedPort(), q = closedPort();
  EXPECT_EQ(callApp("main", {p, q}), "0");
  EXPECT_EQ(m.errorFlag, MERRCLOSED);
  m.errorFlag = 0;
  EXPECT_TRUE(loopbackBindable(p));
  EXPECT_TRUE(loopbackBindable(q));
  EXPECT_EQ(countChannels(), 0);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_SERVERS), NIL);
  EXPECT_EQ(countOf(log(), "close one server\n"), 2);
}

TEST_F(ChannelNativeTest, DatagramChannelsAndDatagrams)
{
  loadApp(
      "fun open(p) = set keep = _setUDP _envchannel _channel p \"\";\n"
      "  [(_channelname keep) (_channelIP keep) (_channelport keep)];;\n"
      "fun name() = [(_channelname keep) (_channelIP keep)];;\n"
      "fun send(to) = [(_sendUDP to Hello [1 \"u\"]) (_sendUDP to Say [_repeat \"x\" 32759]) (_sendUDP nil Say [\"\"])\n"
      "  (_sendUDP to nil)];;\n"
      "fun sendchn(to) = [(_sendUDPchn keep to Say [\"both\"]) (_sendUDPchn keep to Say [_repeat \"x\" 32759])\n"
      "  (_sendUDPchn nil to Say [\"\"])];;\n"
      "fun refused(p) = [(_setUDP _envchannel _channel p \"\") (_setUDP _envchannel _channel (-1) \"\")];;\n"
      "fun nilEnv(p) = _setUDP nil p \"\";;\n");
  const int port = [] {
    Udp probe;
    return probe.port;
  }();
  EXPECT_EQ(callApp("open", {port}), "[nil nil nil]") << log();
  Udp peer;
  peer.sendTo(port, frame("hello 9 \"d\""));
  ASSERT_TRUE(pumpUntil([&] { return transcript().find("d\n") != std::string::npos; })) << log();
  EXPECT_EQ(callApp("name"), "[\"127.0.0.1:" + std::to_string(peer.port) + "\" \"127.0.0.1\"]");
  EXPECT_EQ(callApp("refused", {port}), "[nil nil]");

  EXPECT_EQ(callApp("nilEnv", {closedPort()}), "<run -2>");

  Udp receiver;
  const std::string to = ":" + std::to_string(receiver.port);
  logSince();
  EXPECT_EQ(callS("send", to), "[0 nil nil nil]");
  EXPECT_NE(logSince().find(">> _sendUDP : message is too big\n"), std::string::npos);
  ASSERT_TRUE(pumpUntil([&] {
    receiver.take();
    return !receiver.got.empty();
  }));
  EXPECT_EQ(receiver.got, std::vector<std::string>{frame("hello 1 \"u\"")});
  receiver.got.clear();
  receiver.fromPorts.clear();
  // Twice: from a fresh socket, then from the channel's own port.
  EXPECT_EQ(callS("sendchn", to), "[0 nil nil]");
  EXPECT_NE(logSince().find(">> _sendUDPchn : message is too big\n"), std::string::npos);
  ASSERT_TRUE(pumpUntil([&] {
    receiver.take();
    return receiver.got.size() >= 2;
  }));
  EXPECT_EQ(receiver.got, (std::vector<std::string>{frame("say \"both\""), frame("say \"both\"")}));
  EXPECT_NE(receiver.fromPorts[0], port);
  EXPECT_EQ(receiver.fromPorts[1], port);
}

// A machine whose own address is 127.0.0.1 sends datagrams only there:
// another loopback address is refused (logged at mask 16), and the natives
// still answer 0.
TEST_F(ChannelNativeTest, DatagramsToOtherTargetsAreRefusedOnALoopbackMachine)
{
  loadApp("fun open(p) = set keep = _setUDP _envchannel _channel p \"\"; 0;;\n"
          "fun send(to) = [(_sendUDP to Say [\"one\"]) (_sendUDPchn keep to Say [\"two\"])];;\n");
  ASSERT_EQ(callApp("open", {closedPort()}), "0") << log();
  // A receiver on 127.0.0.2, which the refused datagrams would reach.
  const int other = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7f000002);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  logSince();
  EXPECT_EQ(callS("send", "127.0.0.2:" + std::to_string(boundPort(other))), "[0 0]");
  const std::string refused = logSince();
  // _sendUDPchn sends from a fresh socket first, then through the channel.
  EXPECT_EQ(countOf(refused, "do not send udp\n"), 2) << refused;
  EXPECT_EQ(countOf(refused, "do not sendudp\n"), 1) << refused;
  // The same calls to 127.0.0.1 arrive, three datagrams; by then nothing
  // has reached 127.0.0.2.
  Udp receiver;
  EXPECT_EQ(callS("send", "127.0.0.1:" + std::to_string(receiver.port)), "[0 0]");
  ASSERT_TRUE(pumpUntil([&] {
    receiver.take();
    return receiver.got.size() >= 3;
  })) << log();
  EXPECT_EQ(receiver.got, (std::vector<std::string>{frame("say \"one\""), frame("say \"two\""), frame("say \"two\"")}));
  EXPECT_FALSE(logSince().find("do not send") != std::string::npos);
  char buf[64];
  EXPECT_EQ(recv(other, buf, sizeof buf, MSG_DONTWAIT), -1);
  close(other);
}

}  // namespace
