// The TUIO package in process: registration, the natives' nil and gone
// cases, and frames sent over UDP on the loopback to a connected client,
// whose changes fire the script's callbacks on the thread that runs the
// queue of posted events (the test's thread here).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "plugins/plugin.h"
#include "plugins/stuio/stuio_client.h"
#include "plugins/stuio/stuio_plugin.h"
#include "plugins/stuio/tests/tuio_frames.h"
#include "plugins/tests/plugin_queue_harness.h"
#include "tests/support/peer_process.h"
#include "tests/support/loopback_ports.h"

// Loads the plug-in against a host table whose registration slots are swapped for recorders, which
// note a call and pass it on, and then drives it from compiled scripts. In the frame tests a
// datagram goes from sendTo() to a connected client, its changes wait as posted events, and
// turning the queue runs an event hook that calls the script, whose callbacks leave lines in
// kept() for comparison. The recorders are plain functions with no object behind them, so what
// they note lives in globals that SetUp() clears. The recorders must be in place before the load,
// and a test calls prepare() before it calls a script function.
extern const PluginEntry kivoPlugin_stuio;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

// The registration calls the plug-in makes through the table, in the order made, so a test can
// check the order as well as the arguments.
std::vector<std::string> loadCalls;
// The plug-in's own hooks in the order they were bound; the position here is the N of the
// hookOf<N> that stands in for the hook.
std::vector<OBJeventHook> realHooks;
// The threads on which hooks ran. A set holding just the test's thread shows both that some hook
// ran and that none ran elsewhere.
std::set<std::thread::id> hookThreads;
template <int N>
int hookOf(Mmachine* m, int64_t a, int64_t b)
{
  hookThreads.insert(std::this_thread::get_id());
  return realHooks.at(N)(m, a, b);
}
using Hook = int (*)(Mmachine*, int64_t, int64_t);
// A hook is a bare function pointer and gets no word of which binding it belongs to, so each of
// the six events needs its own instantiation. A plug-in that binds a seventh event needs a seventh
// entry here.
const Hook wrappers[] = {hookOf<0>, hookOf<1>, hookOf<2>, hookOf<3>, hookOf<4>, hookOf<5>};
int recordingDefEvent(int event, OBJeventHook hook)
{
  loadCalls.push_back("bind " + std::to_string(event));
  realHooks.push_back(hook);
  // The real hook is already pushed at this point, so size() - 1 is its own index: the first bind
  // gives size 1 and takes hookOf<0>, which looks up realHooks[0].
  return OBJdefEvent(event, wrappers[realHooks.size() - 1]);
}
int recordingUserEvent()
{
  const int n = OBJgetUserEvent();
  loadCalls.push_back("event " + std::to_string(n));
  return n;
}
int recordingRegister(int reflexes, int flag, OBJdestroyCallback destroy, const char* name)
{
  loadCalls.push_back("type " + std::string(name) + " " + std::to_string(reflexes) + " " + std::to_string(flag));
  return OBJregister(reflexes, flag, destroy, name);
}
int recordingHardpak(Mmachine* m, const char* name, int n, const char* const* names, const NativeFunction* f,
                     const int* argcs, const char* const* types)
{
  loadCalls.push_back(std::string("package ") + name + " " + std::to_string(n));
  return pluginHardpakRecorder(m, name, n, names, f, argcs, types);
}

// _keepF tag f: "tag f" with the float as %.9g, 0 as 0 and nil as nil.
int keepF(Mmachine* m)
{
  // Pulling the float leaves the tag on top of the stack. The tag is read there and then
  // overwritten with the result, so two arguments become one value, as the type "fun [S F] I"
  // promises.
  const int32_t f = MMpull(m);
  std::string text = "nil";
  if (f == 0) {
    text = "0";
  } else if (f != NIL) {
    // Nine significant digits tell any two different floats apart, so a single lost bit shows in
    // the kept line: 0.1 sent is kept as 0.099999994.
    char t[32];
    snprintf(t, sizeof t, "%.9g", OTOF(f));
    text = t;
  }
  pluginRecord().kept.push_back(scriptStringAt(m, MMget(m, 0)) + " " + text);
  MMset(m, 0, ITOO(0));
  return 0;
}

// A free UDP port on the loopback for the client to take.
int freePort() { return closedPort(); }

// Whether a socket without address reuse could bind port now.
bool portFree(int port)
{
  boost::asio::io_context io;
  ip::udp::socket s(io);
  boost::system::error_code ec;
  s.open(ip::udp::v4(), ec);
  // The bind overwrites the error of the open, but a socket that failed to open cannot bind
  // either, so both failures give false. On success the port is held only until s is destroyed at
  // the return.
  s.bind(ip::udp::endpoint(ip::udp::v4(), static_cast<unsigned short>(port)), ec);
  return !ec;
}

void sendTo(int port, const TuioDatagram& d)
{
  boost::asio::io_context io;
  // Binding to port 0 lets the system pick the sending port, so two sends of the same frame may
  // come from different ports.
  ip::udp::socket s(io, ip::udp::endpoint(ip::udp::v4(), 0));
  s.send_to(boost::asio::buffer(d.data(), d.size()), ip::udp::endpoint(ip::address_v4::loopback(), port));
}

class StuioTest : public PluginQueueTest {
 public:
  void SetUp() override
  {
    PluginQueueTest::SetUp();
    loadCalls.clear();
    realHooks.clear();
    hookThreads.clear();
    // The slots are replaced after the base class has set up the table and before the plug-in
    // loads; any later and the load would register past the recorders.
    table_.slot[24] = reinterpret_cast<void*>(&recordingHardpak);
    table_.slot[40] = reinterpret_cast<void*>(&recordingRegister);
    table_.slot[42] = reinterpret_cast<void*>(&recordingDefEvent);
    table_.slot[44] = reinterpret_cast<void*>(&recordingUserEvent);
    // The helper package is registered directly, not through the table, so it leaves no line in
    // loadCalls. It has to be in the environment before prepare() compiles kGot, which calls
    // _keepF.
    static const NativeDefinition rows[] = {{"_keepF", 2, "fun [S F] I", keepF}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "stuiotest", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    // Read before the load, while nbuserev still counts only earlier events: the plug-in's six are
    // then firstEvent_ to firstEvent_ + 5.
    firstEvent_ = nbuserev + 1;
    ASSERT_EQ(loadPlugin(kivoPlugin_stuio.load), 0);
  }
  void TearDown() override
  {
    // The objects go first, while the plug-in is still loaded to handle their destruction. The
    // queue is turned after the unload, so changes still posted at the end of a test also pass
    // through here.
    OBJinit();
    kivoPlugin_stuio.unload();
    turn();
    PluginQueueTest::TearDown();
  }
  void prepare(const std::string& source)
  {
    freshEnvironment();
    ASSERT_EQ(load(std::string(kGot) + source), 0);
  }
  // Sends frames until the kept lines end with last (a datagram may be lost).
  bool sendUntil(int port, const TuioDatagram& d, size_t count)
  {
    // The count is the total of kept lines so far, not the number this frame adds, so callers pass
    // a running sum. If that many are already there, nothing is sent.
    const auto deadline = Clock::now() + 60s;
    while (kept().size() < count) {
      if (Clock::now() > deadline) return false;
      sendTo(port, d);
      // The wait also runs the queue, without which no callback would fire. After a second without
      // enough lines the same frame goes out again, so a frame that arrives twice must add no
      // lines, or the exact comparison with kept() fails.
      turnUntil([&] { return kept().size() >= count; }, 1s);
    }
    return true;
  }
  bool logged(const LoggedLine& l)
  {
    for (const LoggedLine& x : lines())
      if (x == l) return true;
    return false;
  }

  // The counts given to sendUntil() follow from these callbacks: cur keeps five lines (tag with
  // id, then x, y, xs, ys), obj seven and gone one. Adding a line here shifts those counts. The
  // globals t and u keep the clients between calls.
  static constexpr const char* kGot =
      "typeof t = ObjTUIO;;\ntypeof u = ObjTUIO;;\n"
      "fun cur(o, w, id, x, y, xs, ys) = _keep strcat w strcat \" \" itoa id; _keepF \"x\" x; _keepF \"y\" y;\n"
      "  _keepF \"xs\" xs; _keepF \"ys\" ys;;\n"
      "fun obj(o, w, id, x, y, a, xs, ys, rs) = _keep strcat w strcat \" \" itoa id; _keepF \"x\" x; _keepF \"y\" y;\n"
      "  _keepF \"a\" a; _keepF \"xs\" xs; _keepF \"ys\" ys; _keepF \"rs\" rs;;\n"
      "fun gone(o, w, id) = _keep strcat w strcat \" \" itoa id; 0;;\n"
      "fun all(o) = _CBTuioAddCursor o @cur \"add\"; _CBTuioUpdateCursor o @cur \"update\";\n"
      "  _CBTuioRemoveCursor o @gone \"remove\"; _CBTuioAddObject o @obj \"oadd\";\n"
      "  _CBTuioUpdateObject o @obj \"oupdate\"; _CBTuioRemoveObject o @gone \"oremove\";;\n";

  int firstEvent_ = 0;
};

TEST_F(StuioTest, RegistersTypePackageThenEventsAndUnloadsWithItsLines)
{
  // The 11 counts the rows of the package: one for the type ObjTUIO and ten natives. The events
  // come after both, and each is bound before the next is requested.
  std::vector<std::string> expected = {"type OBJTUIOKIVO 6 0", "package mTUIO.pkg-1.0 11"};
  for (int i = 0; i < 6; i++) {
    expected.push_back("event " + std::to_string(firstEvent_ + i));
    expected.push_back("bind " + std::to_string(firstEvent_ + i));
  }
  EXPECT_EQ(loadCalls, expected);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "\n"}, {16, " > Loading TUIO Support\n"},
                                              {16, " > Successfully Loaded\n\n"}}));
  // A setter takes the client, a callback and a user value. The shared u0 ties that value's type
  // to the callback's second argument, and u1 leaves the callback's result free. Cursors pass an
  // id and four floats, objects an id and six, removals the id alone.
  const std::string cur = "fun [ObjTUIO fun [ObjTUIO u0 I F F F F] u1 u0] ObjTUIO";
  const std::string obj = "fun [ObjTUIO fun [ObjTUIO u0 I F F F F F F] u1 u0] ObjTUIO";
  const std::string rem = "fun [ObjTUIO fun [ObjTUIO u0 I] u1 u0] ObjTUIO";
  const std::vector<RegisteredRow> rows = {
      {"ObjTUIO", -3, "", 0},
      {"_CRTuioClient", 2, "fun [Chn I] ObjTUIO", 0},
      {"_DSTuioClient", 1, "fun [ObjTUIO] I", 0},
      {"_CONNECTTuioClient", 1, "fun [ObjTUIO] I", 0},
      {"_DISCONNECTTuioClient", 1, "fun [ObjTUIO] I", 0},
      {"_CBTuioAddCursor", 3, cur, 0},
      {"_CBTuioUpdateCursor", 3, cur, 0},
      {"_CBTuioRemoveCursor", 3, rem, 0},
      {"_CBTuioAddObject", 3, obj, 0},
      {"_CBTuioUpdateObject", 3, obj, 0},
      {"_CBTuioRemoveObject", 3, rem, 0},
  };
  EXPECT_EQ(pluginRecord().rows, rows);
  EXPECT_EQ(pluginRecord().package, "mTUIO.pkg-1.0");
  EXPECT_EQ(OBJnbreflexByType(OBJtypebyname("OBJTUIOKIVO")), 6);
  clearOutput();
  // TearDown() unloads again after this, so unload has to bear being called twice in a row.
  EXPECT_EQ(kivoPlugin_stuio.unload(), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "\n"}, {16, " > Unloading TUIO Support\n"},
                                              {16, " > Successfully unloaded\n\n"}}));
}

TEST_F(StuioTest, NativesGiveNilForNilAndDeletedObjects)
{
  // setters stops at the first setter that gives nil, so a result of 1 means that none of the six
  // did. Port 4000 is only named here: the one live client is never connected, so nothing binds
  // it.
  prepare("fun nilChannel() = _CRTuioClient nil 4000;;\nfun badPort() = _CRTuioClient _channel 70000;;\n"
          "fun make() = set t = _CRTuioClient _channel 4000; 0;;\n"
          "fun setters(o) = if (_CBTuioAddCursor o @cur \"a\") == nil then 0 else\n"
          "  if (_CBTuioUpdateCursor o @cur \"a\") == nil then 0 else if (_CBTuioRemoveCursor o @gone \"a\") == nil then 0 else\n"
          "  if (_CBTuioAddObject o @obj \"a\") == nil then 0 else if (_CBTuioUpdateObject o @obj \"a\") == nil then 0 else\n"
          "  if (_CBTuioRemoveObject o @gone \"a\") == nil then 0 else 1;;\n"
          "fun settersT() = setters t;;\nfun settersNil() = setters nil;;\n"
          "fun ds() = _DSTuioClient t;;\nfun dsNil() = _DSTuioClient nil;;\n"
          "fun conn() = _CONNECTTuioClient t;;\nfun disc() = _DISCONNECTTuioClient t;;\n"
          "fun connNil() = _CONNECTTuioClient nil;;\nfun discNil() = _DISCONNECTTuioClient nil;;\n");
  clearOutput();
  ASSERT_EQ(call("nilChannel"), 1);
  EXPECT_EQ(result, "nil");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Channel NIL\n"}}));
  // A refused creation must leave no client behind, neither for a nil channel nor for a bad port.
  EXPECT_TRUE(TuioTestLive().empty());
  clearOutput();
  ASSERT_EQ(call("badPort"), 1);
  EXPECT_EQ(result, "nil");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CRTuioClient : port 70000 is no UDP port\n"}}));
  EXPECT_TRUE(TuioTestLive().empty());
  ASSERT_EQ(call("make"), 1);
  ASSERT_EQ(call("settersT"), 1);
  EXPECT_EQ(result, "1");
  ASSERT_EQ(call("settersNil"), 1);
  EXPECT_EQ(result, "0");
  for (const char* f : {"connNil", "discNil", "dsNil"}) {
    ASSERT_EQ(call(f), 1) << f;
    EXPECT_EQ(result, "nil") << f;
  }
  clearOutput();
  ASSERT_EQ(call("ds"), 1);
  EXPECT_EQ(result, "0");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjTUIO destroyed.\n"}}));
  // After deletion t still holds a value that is not nil, yet connecting and disconnecting give
  // nil for it, while the setters return it as they did when it was live.
  for (const char* f : {"conn", "disc"}) {
    ASSERT_EQ(call(f), 1) << f;
    EXPECT_EQ(result, "nil") << f;
  }
  ASSERT_EQ(call("settersT"), 1);
  EXPECT_EQ(result, "1");  // the deleted object stays its own result
}

TEST_F(StuioTest, ConnectBindsThePortOnceAndDisconnectReleasesIt)
{
  const int port = freePort();
  // Both clients are made on one port without trouble, since creation binds nothing; only
  // connecting does. The calls then pass the port from t to u, and t, refused at the end, shows
  // that u really holds it.
  prepare("fun make(p) = set t = _CRTuioClient _channel p; set u = _CRTuioClient _channel p; 0;;\n"
          "fun connT() = _CONNECTTuioClient t;;\nfun connU() = _CONNECTTuioClient u;;\n"
          "fun discT() = _DISCONNECTTuioClient t;;\n");
  ASSERT_EQ(call("make", {port}), 1);
  ASSERT_EQ(call("connT"), 1);
  EXPECT_EQ(result, "1");
  ASSERT_EQ(call("connT"), 1);
  EXPECT_EQ(result, "1");  // already connected
  ASSERT_EQ(call("connU"), 1);
  EXPECT_EQ(result, "0");  // the port is taken
  ASSERT_EQ(call("discT"), 1);
  EXPECT_EQ(result, "1");
  ASSERT_EQ(call("connU"), 1);
  EXPECT_EQ(result, "1");  // released at once
  ASSERT_EQ(call("connT"), 1);
  EXPECT_EQ(result, "0");
}

// A client binds the port it is given or none: a number outside the UDP
// range is never cut to 16 bits (70000 would bind 4464, 0 and 65536 a port
// the system picks).
TEST(StuioClient, APortOutsideTheUdpRangeIsNeverBound)
{
  // The client needs a listener, but these never connect, so its methods have nothing to do.
  struct Quiet : TuioListener {
    void addTuioCursor(const TuioCursor&) override {}
    void updateTuioCursor(const TuioCursor&) override {}
    void removeTuioCursor(const TuioCursor&) override {}
    void addTuioObject(const TuioObject&) override {}
    void updateTuioObject(const TuioObject&) override {}
    void removeTuioObject(const TuioObject&) override {}
  } quiet;
  // Cut to 16 bits, -1 would become 65535 and -65535 would become 1, both bindable numbers, so a
  // check made after the cut would miss them. The client is built directly here, past the native's
  // own range check, and the refusal has to come from Connect().
  for (int port : {0, -1, 65536, 70000, -65535}) {
    STuioClient client(port, quiet);
    EXPECT_FALSE(client.Connect()) << port;
    EXPECT_FALSE(client.IsConnected()) << port;
  }
}

TEST_F(StuioTest, APortSocatHoldsIsRefusedAndTheObjectStaysUsable)
{
  PeerProcess socat;
  char dir[] = "/tmp/kivo-stuio-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // A process outside the tests' claims may take the port between its
  // choice and socat's bind, and socat then ends at once: another port.
  int port = -1;
  for (int attempt = 0; port < 0 && attempt < 5; attempt++) {
    const int candidate = freePort();
    ASSERT_TRUE(socat.start({"socat", "-u", "UDP-RECV:" + std::to_string(candidate), "OPEN:/dev/null"},
                            std::string(dir) + "/socat.out"));
    const auto deadline = Clock::now() + 60s;
    // The probe itself holds the port for an instant. If socat tries to bind just then it fails
    // and ends, which also ends this wait, and the outer loop starts over with another port.
    while (portFree(candidate) && socat.running()) {
      ASSERT_LT(Clock::now(), deadline) << "socat never bound " << candidate << ": " << socat.output();
      std::this_thread::sleep_for(10ms);
    }
    if (socat.running()) port = candidate;
  }
  ASSERT_GE(port, 0) << "socat bound no port: " << socat.output();
  prepare("fun make(p) = set t = _CRTuioClient _channel p; 0;;\nfun conn() = _CONNECTTuioClient t;;\n");
  ASSERT_EQ(call("make", {port}), 1);
  ASSERT_EQ(call("conn"), 1);
  EXPECT_EQ(result, "0");
  // Stopping socat frees the port, and the second connect uses the same object: a refused connect
  // must not spoil the client for a later try.
  socat.stop();
  ASSERT_EQ(call("conn"), 1);
  EXPECT_EQ(result, "1");
  unlink((std::string(dir) + "/socat.out").c_str());
  rmdir(dir);
}

TEST_F(StuioTest, FramesOverUdpFireTheCallbacksOnTheQueuesThread)
{
  const int port = freePort();
  prepare("fun make(p) = set t = _CRTuioClient _channel p; all t; _CONNECTTuioClient t;;\n");
  ASSERT_EQ(call("make", {port}), 1);
  ASSERT_EQ(result, "1");
  // The cursor's session number 40 is not what the script sees: its callback gets id 0. For the
  // object below, session 7 is likewise kept back and the second value, 12, is reported.
  TuioDatagram add;
  add.bundle().source("/tuio/2Dcur", "test@127.0.0.1").alive("/tuio/2Dcur", {40})
      .set(CursorSet{40, 0.5f, 0.25f, 0.0f, -1.5f}).fseq("/tuio/2Dcur", 1).end();
  ASSERT_TRUE(sendUntil(port, add, 5));
  TuioDatagram move;
  move.bundle().source("/tuio/2Dcur", "test@127.0.0.1").alive("/tuio/2Dcur", {40}).set(CursorSet{40, 0.75f, 0.25f, 0.1f, 0}).fseq("/tuio/2Dcur", 2).end();
  ASSERT_TRUE(sendUntil(port, move, 10));
  TuioDatagram obj;
  obj.bundle().alive("/tuio/2Dobj", {7}).set(ObjectSet{7, 12, 0.5f, 0.5f, 3.25f, 0, 0.5f, -0.25f})
      .fseq("/tuio/2Dobj", 1).end();
  ASSERT_TRUE(sendUntil(port, obj, 17));
  TuioDatagram noneCur;
  // An empty alive list with no set message is what removes the cursor. It names the same source
  // as the frames before, since cursors are kept apart by source, and its frame number goes on
  // from 2; the objects count their own frames.
  noneCur.bundle().source("/tuio/2Dcur", "test@127.0.0.1").alive("/tuio/2Dcur", {}).fseq("/tuio/2Dcur", 3).end();
  ASSERT_TRUE(sendUntil(port, noneCur, 18));
  TuioDatagram noneObj;
  noneObj.bundle().alive("/tuio/2Dobj", {}).fseq("/tuio/2Dobj", 2).end();
  ASSERT_TRUE(sendUntil(port, noneObj, 19));
  // Values as the machine's floats keep them (0.1 loses its last bit).
  const std::vector<std::optional<std::string>> want = {
      "add 0", "x 0.5", "y 0.25", "xs 0", "ys -1.5",
      "update 0", "x 0.75", "y 0.25", "xs 0.099999994", "ys 0",
      "oadd 12", "x 0.5", "y 0.5", "a 3.25", "xs 0", "ys 0.5", "rs -0.25",
      "remove 0", "oremove 12"};
  EXPECT_EQ(kept(), want);
  EXPECT_EQ(hookThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(StuioTest, ChangesOfDeletedOrReplacedClientsAndUnsetReflexesAreDropped)
{
  prepare("fun make() = set t = _CRTuioClient _channel 4000; _CBTuioAddCursor t @cur \"add\"; 0;;\n"
          "fun other() = set u = _CRTuioClient _channel 4000; 0;;\n"
          "fun ds() = _DSTuioClient t;;\n");
  ASSERT_EQ(call("make"), 1);
  ASSERT_EQ(call("other"), 1);
  std::map<void*, uint64_t> live = TuioTestLive();
  ASSERT_EQ(live.size(), 2u);
  void* first = nullptr;
  void* second = nullptr;
  // Relies on clients being numbered from 1 in the order they are made, so 1 is t, with its add
  // callback, and the other is u, with none.
  for (auto& [c, n] : live) (n == 1 ? first : second) = c;
  const TuioObject v{3, 0.5f, 0.5f, 0, 0, 0, 0};
  struct Case {
    const char* what;
    void* client;
    uint64_t number;
    TuioChange change;
  } cases[] = {
      {"an old number at a live address", first, 2, TuioChange::CursorAdd},
      {"a reflex never set", first, 1, TuioChange::ObjectRemove},
      {"a client without callbacks", second, 2, TuioChange::CursorUpdate},
  };
  for (const Case& c : cases) {
    clearOutput();
    TuioTestPost(c.client, c.number, c.change, v);
    turn();
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjTUIO callback not found\n"}})) << c.what;
  }
  // This change would fire the add callback if the queue ran now. The client is deleted first, so
  // the match has to be made when the event is handled, not when it is posted.
  TuioTestPost(first, 1, TuioChange::CursorAdd, v);
  ASSERT_EQ(call("ds"), 1);
  // Drops the line that the deletion logged, leaving only what the queued change says.
  clearOutput();
  turn();
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjTUIO callback not found\n"}}));
  EXPECT_TRUE(kept().empty());
  TuioTestPost(second, 2, TuioChange::CursorAdd, v);  // left for unload to free
}

TEST_F(StuioTest, AClientOnADescriptorAbove1024ConnectsAndDelivers)
{
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  // The soft limit cannot be raised above the hard one, and the 1100 descriptors below need the
  // room.
  if (limit.rlim_max < 2048) GTEST_SKIP() << "the hard limit is " << limit.rlim_max;
  limit.rlim_cur = 2048;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> held;
  // The system hands out the lowest free descriptor, so once these fill the low numbers the
  // client's socket lands above 1024. That is beyond what select() can watch with its usual set of
  // 1024, so waiting for frames must not depend on it.
  for (int i = 0; i < 1100; i++) held.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_GT(held.back(), 1024);
  const int port = freePort();
  prepare("fun make(p) = set t = _CRTuioClient _channel p; all t; _CONNECTTuioClient t;;\n");
  ASSERT_EQ(call("make", {port}), 1);
  EXPECT_EQ(result, "1");
  TuioDatagram add;
  add.bundle().alive("/tuio/2Dcur", {1}).set(CursorSet{1, 0.5f, 0.5f, 0, 0}).fseq("/tuio/2Dcur", 1).end();
  EXPECT_TRUE(sendUntil(port, add, 5));
  OBJinit();  // the client goes, its descriptor with it
  for (int fd : held) close(fd);
  // The limit is put back last, after the held descriptors are closed, so later tests run under
  // the one they started with.
  setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
