// The VRPN package in process over a scripted connector: its remotes hand
// queued reports to their handlers from their main loop and count those
// calls. The test's thread plays the VM thread: it runs the queue of posted
// events as frames do, while the plug-in's update thread polls.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "plugins/plugin.h"
#include "plugins/svrpn/svrpn_plugin.h"
#include "plugins/svrpn/vrpn_device.h"
#include "plugins/tests/plugin_queue_harness.h"

// Loads the plug-in into a live machine whose kernel table has five slots swapped for recorders,
// then runs short scripts whose callbacks write text lines for the tests to compare. A report goes
// from queue() into a ScriptedRemote's main loop on the update thread, through the plug-in's
// handlers to recordingPost, and then, on the test's thread, through a hookOf wrapper to the real
// hook, the script callback and a keep native. The scripted state and the recorded lines are
// globals that SetUp clears before each load. TearDown removes the objects while the connector is
// still installed, because the update thread may be using it until then.
extern const PluginEntry kivoPlugin_svrpn;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- the scripted connector -----------------------------------------------------------------

// What one remote delivers at its next main-loop call.
using Delivery = std::function<void(const VrpnHandlers&)>;

// Shared by the test's thread, which queues deliveries and reads counts, and the update thread,
// which makes and polls remotes. Take lock for any access; it is not recursive, so code holding it
// must not call queue(), mainloops() or remotesMade().
struct ScriptedRemotes {
  std::mutex lock;
  std::map<std::string, std::map<VrpnKind, std::deque<Delivery>>> queued;  // by "device@host"
  std::map<std::string, std::map<VrpnKind, int>> mainloops;
  std::vector<std::string> made;  // "name kind", in order
  void clear()
  {
    std::lock_guard<std::mutex> hold(lock);
    queued.clear();
    mainloops.clear();
    made.clear();
  }
};
ScriptedRemotes scripted;

class ScriptedRemote : public VrpnRemote {
 public:
  ScriptedRemote(VrpnKind kind, std::string name, VrpnHandlers h) : kind_(kind), name_(std::move(name)), h_(std::move(h)) {}
  void mainloop() override
  {
    // The waiting deliveries are swapped out under the lock and run after it is released, so
    // handlers can post events while the test goes on queueing. Each delivery runs once, and one
    // queued meanwhile waits for the next call.
    std::deque<Delivery> now;
    {
      std::lock_guard<std::mutex> hold(scripted.lock);
      // Counted even when nothing is queued, so the tests can tell a remote that is polled without
      // reports from one that is not polled at all.
      scripted.mainloops[name_][kind_]++;
      now.swap(scripted.queued[name_][kind_]);
    }
    for (Delivery& d : now) d(h_);
  }

 private:
  VrpnKind kind_;
  std::string name_;
  VrpnHandlers h_;
};

class ScriptedConnector : public VrpnConnector {
 public:
  std::unique_ptr<VrpnRemote> make(VrpnKind kind, const std::string& name, const VrpnHandlers& h) override
  {
    {
      std::lock_guard<std::mutex> hold(scripted.lock);
      scripted.made.push_back(name + " " + std::to_string(static_cast<int>(kind)));
    }
    return std::make_unique<ScriptedRemote>(kind, name, h);
  }
  bool reachesServers() const override { return true; }
};
ScriptedConnector connector;

void queue(const std::string& name, VrpnKind kind, Delivery d)
{
  std::lock_guard<std::mutex> hold(scripted.lock);
  scripted.queued[name][kind].push_back(std::move(d));
}
int mainloops(const std::string& name, VrpnKind kind)
{
  std::lock_guard<std::mutex> hold(scripted.lock);
  // A name or kind that was never polled gets a fresh entry here and reads as 0, so tests can ask
  // about remotes that do not exist yet.
  return scripted.mainloops[name][kind];
}
size_t remotesMade()
{
  std::lock_guard<std::mutex> hold(scripted.lock);
  return scripted.made.size();
}

// ---- recording natives and kernel entries ---------------------------------------------------

std::mutex keptLock;
std::vector<std::string> keptLines;
std::set<std::thread::id> hookThreads;

void keep(const std::string& line)
{
  std::lock_guard<std::mutex> hold(keptLock);
  keptLines.push_back(line);
}

// Nine significant digits are enough to tell any two 32-bit floats apart, so the text shows the
// exact value the script received, including a low bit lost in the machine's word. Nil and the
// zero word are answered before OTOF is applied.
std::string floatText(int32_t w)
{
  if (w == NIL) return "nil";
  if (w == 0) return "0";
  char t[32];
  snprintf(t, sizeof t, "%.9g", OTOF(w));
  return t;
}
// Walks the cells from field 0, the value, to field 1, the next cell, until nil. Each element
// brings its own leading space, so an empty list adds nothing and the kept line is just "analog:".
std::string listText(Mmachine* m, int32_t w, bool floats)
{
  std::string s;
  for (; w != NIL; w = MMfetch(m, OTOP(w), 1)) {
    const int32_t v = MMfetch(m, OTOP(w), 0);
    s += " " + (floats ? floatText(v) : v == NIL ? std::string("nil") : std::to_string(OTOI(v)));
  }
  return s;
}
std::string tupleText(Mmachine* m, int32_t w)
{
  std::string s;
  for (int32_t i = 0; i < MMsize(m, OTOP(w)); i++) s += (i ? " " : "") + floatText(MMfetch(m, OTOP(w), i));
  return s;
}
// _keepFs tag l, _keepIs tag l: "tag: a b c"
int keepFs(Mmachine* m)
{
  // The last argument lies on top of the stack. Pulling the list leaves the tag in slot 0, where
  // it is read in place and then overwritten with the result, so two arguments go in and one value
  // stays.
  const int32_t l = MMpull(m);
  keep(scriptStringAt(m, MMget(m, 0)) + ":" + listText(m, l, true));
  MMset(m, 0, ITOO(0));
  return 0;
}
int keepIs(Mmachine* m)
{
  const int32_t l = MMpull(m);
  keep(scriptStringAt(m, MMget(m, 0)) + ":" + listText(m, l, false));
  MMset(m, 0, ITOO(0));
  return 0;
}
int keepS(Mmachine* m)
{
  // With a single argument there is nothing to pull: the string's slot becomes the result's slot.
  keep(scriptStringAt(m, MMget(m, 0)));
  MMset(m, 0, ITOO(0));
  return 0;
}
// _keepPose tag sensor v q: "tag: sensor | x y z | x y z w"
int keepPose(Mmachine* m)
{
  // The arguments come off in reverse order: q, v, then sensor. The declarators of one declaration
  // are initialised from left to right, so their order here must stay as it is.
  const int32_t q = MMpull(m), v = MMpull(m), sensor = MMpull(m);
  keep(scriptStringAt(m, MMget(m, 0)) + ": " + std::to_string(OTOI(sensor)) + " | " + tupleText(m, v) + " | " +
       tupleText(m, q));
  MMset(m, 0, ITOO(0));
  return 0;
}

std::vector<std::string> loadCalls;
std::map<int, OBJeventHook> realHooks;
std::vector<int> postedEvents;
// Here event is the wrapper's offset, 0 for the first hook bound, and not the kernel's event
// number; realHooks is keyed the same way. The thread is noted before the real hook runs, so a
// report that gets dropped is recorded too.
int recordingHook(Mmachine* m, int event, int64_t a, int64_t b)
{
  hookThreads.insert(std::this_thread::get_id());
  return realHooks.at(event)(m, a, b);
}
// One wrapper per event number, since a hook is told no number.
template <int N>
int hookOf(Mmachine* m, int64_t a, int64_t b)
{
  return recordingHook(m, N, a, b);
}
int firstEvent = 0;
using Wrapper = int (*)(Mmachine*, int64_t, int64_t);
// The offset must be 0 to 6, one wrapper for each of the plug-in's seven events. Another event
// needs another hookOf entry in this array.
Wrapper wrapperFor(int offset)
{
  static const Wrapper w[] = {hookOf<0>, hookOf<1>, hookOf<2>, hookOf<3>, hookOf<4>, hookOf<5>, hookOf<6>};
  return w[offset];
}
std::map<int, int> wrapperEvent;  // offset -> event
int recordingDefEvent(int event, OBJeventHook hook)
{
  loadCalls.push_back("bind " + std::to_string(event));
  // The map's size before the insertion is the next free offset, so hooks are numbered in binding
  // order. This relies on realHooks being empty when the plug-in loads.
  const int offset = static_cast<int>(realHooks.size());
  realHooks[offset] = hook;
  return OBJdefEvent(event, wrapperFor(offset));
}
// Calls the kernel first, because the number to record exists only afterwards.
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
int recordingHardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* table)
{
  loadCalls.push_back(std::string("package ") + name + " " + std::to_string(n));
  return pluginHardpak2Recorder(m, name, n, table);
}
std::mutex postLock;
// Runs on the update thread for polled reports and on the test's thread for VrpnTestPost, hence
// the mutex. It is released before the call into the kernel, so the recorder's lock is never held
// while the event is being queued.
int recordingPost(int event, int64_t a, int64_t b)
{
  {
    std::lock_guard<std::mutex> hold(postLock);
    postedEvents.push_back(event);
  }
  return OBJpostEvent(event, a, b);
}

std::string localHost()
{
  // gethostname need not terminate a name it cuts short. The buffer starts zeroed and its last
  // byte is kept out of the size passed, so the text always ends.
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

class SvrpnTest : public PluginQueueTest {
 public:
  void SetUp() override
  {
    PluginQueueTest::SetUp();
    scripted.clear();
    VrpnInstallConnector(&connector);
    keptLines.clear();
    hookThreads.clear();
    loadCalls.clear();
    realHooks.clear();
    postedEvents.clear();
    // The slots must be replaced before loadPlugin below, or the registration calls made during
    // loading would go unrecorded.
    table_.slot[40] = reinterpret_cast<void*>(&recordingRegister);
    table_.slot[42] = reinterpret_cast<void*>(&recordingDefEvent);
    table_.slot[43] = reinterpret_cast<void*>(&recordingPost);
    table_.slot[44] = reinterpret_cast<void*>(&recordingUserEvent);
    table_.slot[59] = reinterpret_cast<void*>(&recordingHardpak2);
    static const NativeDefinition rows[] = {
        {"_keepFs", 2, "fun [S [F r1]] I", keepFs},
        {"_keepIs", 2, "fun [S [I r1]] I", keepIs},
        {"_keepPose", 4, "fun [S I [F F F] [F F F F]] I", keepPose},
        {"_keepS", 1, "fun [S] I", keepS},
    };
    m.pp = envSlot_;
    // Registered by a direct call and not through slot 59, so the test's own package does not
    // appear in loadCalls.
    ASSERT_EQ(PKhardpak2(&m, "svrpntest", 4, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    // The next user event number, which must be read before loading because the plug-in then takes
    // seven, firstEvent to firstEvent + 6.
    firstEvent = nbuserev + 1;
    ASSERT_EQ(loadPlugin(kivoPlugin_svrpn.load), 0);
  }
  void TearDown() override
  {
    OBJinit();  // objects first: their devices go, the thread with the last
    kivoPlugin_svrpn.unload();
    turn();
    // Only after OBJinit has ended the update thread, which calls the connector to make remotes.
    VrpnInstallConnector(nullptr);
    PluginQueueTest::TearDown();
  }

  // Waits until the update thread has made n more passes.
  bool passes(uint64_t n)
  {
    if (!sVrpnThread::Exists()) return false;
    // A pass may already be under way when this count is read, so n = 1 may wait only for that one
    // to end. Use at least 2 when a whole pass must follow a change made just before.
    const uint64_t from = sVrpnThread::GetInstance()->Passes();
    return turnUntil([&] { return sVrpnThread::GetInstance()->Passes() >= from + n; });
  }
  std::vector<std::string> kept()
  {
    std::lock_guard<std::mutex> hold(keptLock);
    return keptLines;
  }
  // Looks for one line among others, for checks where further lines are expected in the log.
  bool logged(const LoggedLine& l)
  {
    for (const LoggedLine& x : lines())
      if (x == l) return true;
    return false;
  }
  void prepare(const std::string& source)
  {
    freshEnvironment();
    ASSERT_EQ(load(std::string(kGot) + source), 0);
  }
  // Finds a live device by its creation number, counted from 1 in each test: the first device made
  // is 1, the second 2. Gives null once that device is deleted.
  SVrpn* device(uint64_t number)
  {
    for (auto& [d, n] : VrpnTestLive())
      if (n == number) return d;
    return nullptr;
  }

  // Put in front of each test's script. The tag given to a setter comes back as u and starts the
  // kept line, so a line names the callback it came through; the three pose callbacks share one
  // function and differ only in their tags.
  static constexpr const char* kGot =
      "typeof a = ObjVRPN;;\ntypeof b = ObjVRPN;;\n"
      "fun analog(o, u, l) = _keepFs u l;;\n"
      "fun buttons(o, u, l) = _keepIs u l;;\n"
      "fun button(o, u, n, s) = _keepS strcat u strcat \": \" strcat itoa n strcat \" \" itoa s; 0;;\n"
      "fun pose(o, u, s, v, q) = _keepPose u s v q;;\n"
      "fun text(o, u, t) = _keepS strcat u strcat \": \" t; 0;;\n"
      "fun all(o) = _CBvrpnAnalogData o @analog \"analog\"; _CBvrpnButtonData o @buttons \"buttons\";\n"
      "  _CBvrpnButtonState o @button \"button\"; _CBvrpnTrackerData o @pose \"tracker\";\n"
      "  _CBvrpnTrackerVelocityData o @pose \"velocity\"; _CBvrpnTrackerAccelData o @pose \"acceleration\";\n"
      "  _CBvrpnTextData o @text \"text\"; 0;;\n";

};

// ---- registration ---------------------------------------------------------------------------

TEST_F(SvrpnTest, RegistersTypePackageAndEventsInOrderAndUnloadsWithItsLines)
{
  const std::string e = std::to_string(firstEvent);
  std::vector<std::string> expected = {"type OBJ_VRPN_KIVO 8 1", "package mVRPN.pkg-1.0 10"};
  // Each event number is taken and bound before the next one is asked for, so the two kinds of
  // call alternate.
  for (int i = 0; i < 7; i++) {
    expected.push_back("event " + std::to_string(firstEvent + i));
    expected.push_back("bind " + std::to_string(firstEvent + i));
  }
  EXPECT_EQ(loadCalls, expected);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "\n"}, {16, " > Loading VRPN Support\n"},
                                              {16, " > Successfully Loaded\n\n"}}));
  const std::string pose = "fun [ObjVRPN fun [ObjVRPN u0 I [F F F] [F F F F]] u1 u0] ObjVRPN";
  const std::vector<RegisteredRow> rows = {
      {"ObjVRPN", -3, "", 0},
      {"_CRvrpnDevice", 3, "fun [Chn S S] ObjVRPN", 0},
      {"_DSvrpnDevice", 1, "fun [ObjVRPN] I", 0},
      {"_CBvrpnAnalogData", 3, "fun [ObjVRPN fun [ObjVRPN u0 [F r1]] u1 u0] ObjVRPN", 0},
      {"_CBvrpnButtonData", 3, "fun [ObjVRPN fun [ObjVRPN u0 [I r1]] u1 u0] ObjVRPN", 0},
      {"_CBvrpnButtonState", 3, "fun [ObjVRPN fun [ObjVRPN u0 I I] u1 u0] ObjVRPN", 0},
      {"_CBvrpnTrackerData", 3, pose, 0},
      {"_CBvrpnTrackerVelocityData", 3, pose, 0},
      {"_CBvrpnTrackerAccelData", 3, pose, 0},
      {"_CBvrpnTextData", 3, "fun [ObjVRPN fun [ObjVRPN u0 S] u1 u0] ObjVRPN", 0},
  };
  EXPECT_EQ(pluginRecord().rows, rows);
  EXPECT_EQ(OBJnbreflexByType(OBJtypebyname("OBJ_VRPN_KIVO")), 8);

  // The events in the order analog, button, button state, text, tracker,
  // velocity, acceleration: each kind of report posts its own.
  prepare("fun make() = set a = _CRvrpnDevice _channel \"h\" \"d\"; all a;;\n");
  ASSERT_EQ(call("make"), 1);
  const VrpnReport::Kind kinds[] = {VrpnReport::Analog, VrpnReport::Buttons, VrpnReport::ButtonState,
                                    VrpnReport::Text, VrpnReport::Tracker, VrpnReport::TrackerVelocity,
                                    VrpnReport::TrackerAcceleration};
  // Posts straight from the test's thread, without remotes. Only the kind is set, so the lines
  // kept below show a report's defaults: empty lists, zeros and an empty text. "text: " still has
  // its space because the script adds it, while "analog:" has none.
  for (VrpnReport::Kind k : kinds) VrpnTestPost(device(1), 1, std::make_unique<VrpnReport>(VrpnReport{k}));
  EXPECT_EQ(postedEvents, (std::vector<int>{firstEvent, firstEvent + 1, firstEvent + 2, firstEvent + 3,
                                            firstEvent + 4, firstEvent + 5, firstEvent + 6}));
  turn();
  EXPECT_EQ(kept(), (std::vector<std::string>{"analog:", "buttons:", "button: 0 0", "text: ",
                                              "tracker: 0 | 0 0 0 | 0 0 0 0", "velocity: 0 | 0 0 0 | 0 0 0 0",
                                              "acceleration: 0 | 0 0 0 | 0 0 0 0"}));

  clearOutput();
  // The device is still live here and no destroy line is expected from unloading. TearDown calls
  // unload again, so unloading must also work a second time.
  EXPECT_EQ(kivoPlugin_svrpn.unload(), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "\n"}, {16, " > Unloading VRPN Support\n"},
                                              {16, " > Successfully unloaded\n\n"}}));
}

// ---- creating and setting callbacks ---------------------------------------------------------

TEST_F(SvrpnTest, CreatingNamesTheDeviceAndNilArgumentsGiveNil)
{
  prepare("fun make(h) = set a = _CRvrpnDevice _channel (if h == 1 then \"tracker.lab\" else nil) \"Tracker0\"; 0;;\n"
          "fun nilChannel() = _CRvrpnDevice nil \"h\" \"d\";;\n"
          "fun nilDevice() = _CRvrpnDevice _channel \"h\" nil;;\n");
  // A nil device name is reported with the same "Channel NIL" line as a nil channel, and neither
  // call starts the update thread.
  for (const char* f : {"nilChannel", "nilDevice"}) {
    clearOutput();
    ASSERT_EQ(call(f), 1) << f;
    EXPECT_EQ(result, "nil") << f;
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Channel NIL\n"}})) << f;
  }
  EXPECT_FALSE(sVrpnThread::Exists());

  // 0 makes the script pass a nil host, and the device is then named after the local machine.
  ASSERT_EQ(call("make", {0}), 1);
  ASSERT_TRUE(sVrpnThread::Exists());
  ASSERT_NE(device(1), nullptr);
  EXPECT_EQ(device(1)->Name(), "Tracker0@" + localHost());
  ASSERT_EQ(call("make", {1}), 1);  // the first object goes with its value
  // Two devices with five remotes each.
  ASSERT_TRUE(turnUntil([] { return remotesMade() == 10; }));
  const std::string local = "Tracker0@" + localHost(), named = "Tracker0@tracker.lab";
  // One remote of each kind per device; a pass takes the devices in address order.
  std::vector<std::string> want;
  for (const std::string& name : {local, named})
    for (int kind = 0; kind < 5; kind++) want.push_back(name + " " + std::to_string(kind));
  // Held to the end of the test body, so remotesMade() cannot be called below. It is released
  // before TearDown, where the update thread must be free to finish.
  std::lock_guard<std::mutex> hold(scripted.lock);
  std::vector<std::string> made = scripted.made;
  // Both lists are sorted because address order need not be the order of creation.
  std::sort(made.begin(), made.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(made, want);
}

TEST_F(SvrpnTest, RemotesAreMadeAtTheNextPassAndOnlyEnabledKindsArePolled)
{
  prepare("fun make() = set a = _CRvrpnDevice _channel \"h\" \"d\"; 0;;\n"
          "fun analog_on() = _CBvrpnAnalogData a @analog \"analog\"; 0;;\n"
          "fun analog_off() = _CBvrpnAnalogData a nil \"analog\"; 0;;\n"
          "fun press_on() = _CBvrpnButtonState a @button \"button\"; 0;;\n"
          "fun text_on() = _CBvrpnTextData a @text \"text\"; 0;;\n");
  ASSERT_EQ(call("make"), 1);
  ASSERT_EQ(call("analog_on"), 1);  // before the remotes exist
  ASSERT_TRUE(turnUntil([] { return remotesMade() == 5; }));
  ASSERT_TRUE(passes(3));
  const std::string d = "d@h";
  EXPECT_GT(mainloops(d, VrpnKind::Analog), 0);
  for (VrpnKind k : {VrpnKind::Button, VrpnKind::Tracker, VrpnKind::Dial, VrpnKind::Text})
    EXPECT_EQ(mainloops(d, k), 0) << static_cast<int>(k);

  // A nil callback switches the kind off again.
  ASSERT_EQ(call("analog_off"), 1);
  ASSERT_EQ(call("press_on"), 1);
  ASSERT_EQ(call("text_on"), 1);
  ASSERT_TRUE(passes(2));  // the pass running at the switch may still poll analog
  // Baselines taken once the switch has settled: analog must stay at its count while button keeps
  // rising.
  const int analog = mainloops(d, VrpnKind::Analog), button = mainloops(d, VrpnKind::Button);
  ASSERT_TRUE(passes(3));
  EXPECT_EQ(mainloops(d, VrpnKind::Analog), analog);
  EXPECT_GE(mainloops(d, VrpnKind::Button), button + 3);
  EXPECT_GT(mainloops(d, VrpnKind::Text), 0);
  EXPECT_EQ(mainloops(d, VrpnKind::Tracker), 0);
  EXPECT_EQ(mainloops(d, VrpnKind::Dial), 0);
}

TEST_F(SvrpnTest, SettersLogStoreAndSkipNilOrDeletedObjects)
{
  prepare("fun make() = set a = _CRvrpnDevice _channel \"h\" \"d\"; 0;;\n"
          "fun gone() = set b = _CRvrpnDevice _channel \"h\" \"e\"; _DSvrpnDevice b;;\n"
          "fun on(o) = all o;;\n"
          "fun is(o) = if (_CBvrpnTextData o @text \"text\") == nil then 0 else 1;;\n"
          "fun dsNil() = _DSvrpnDevice nil;;\n"
          "fun onA() = on a;;\nfun onNil() = on nil;;\nfun onB() = on b;;\n"
          "fun isA() = is a;;\nfun isNil() = is nil;;\nfun isB() = is b;;\n");
  ASSERT_EQ(call("make"), 1);
  clearOutput();
  ASSERT_EQ(call("onA"), 1);
  const std::vector<LoggedLine> setterLines = {
      {16, "_CBvrpnAnalogData ...adding reflex\n"},         {16, "_CBvrpnButtonData ...adding reflex\n"},
      {16, "_CBvrpnButtonState ...adding reflex\n"},        {16, "_CBvrpnTrackerData ...adding reflex\n"},
      {16, "_CBvrpnTrackerVelocityData ...adding reflex\n"}, {16, "_CBvrpnTrackerAccelData ...adding reflex\n"},
      {16, "_CBvrpnTextData ...adding reflex\n"}};
  EXPECT_EQ(lines(), setterLines);
  for (SVrpn::Flag f : {SVrpn::Analog, SVrpn::Button, SVrpn::ButtonState, SVrpn::Tracker, SVrpn::TrackerVel,
                        SVrpn::TrackerAccel, SVrpn::Text})
    EXPECT_TRUE(device(1)->Enabled(f)) << f;
  EXPECT_FALSE(device(1)->Enabled(SVrpn::Dial));

  // Makes a second device and deletes it at once, so b still holds a value whose object is gone.
  ASSERT_EQ(call("gone"), 1);
  EXPECT_EQ(result, "0");
  ASSERT_EQ(call("dsNil"), 1);
  EXPECT_EQ(result, "nil");
  // The setters log their line before the object matters: nil and a deleted object give the same
  // seven lines as a live one.
  for (const char* f : {"onNil", "onB"}) {
    clearOutput();
    ASSERT_EQ(call(f), 1) << f;
    EXPECT_EQ(lines(), setterLines) << f;
  }
  ASSERT_EQ(call("isA"), 1);
  EXPECT_EQ(result, "1");
  ASSERT_EQ(call("isNil"), 1);
  EXPECT_EQ(result, "0");
  ASSERT_EQ(call("isB"), 1);
  EXPECT_EQ(result, "1");  // the deleted object is still its own result
  EXPECT_EQ(VrpnTestLive().size(), 1u);
}

// ---- reports --------------------------------------------------------------------------------

TEST_F(SvrpnTest, ReportsReachTheirCallbacksOnTheQueuesThread)
{
  prepare("fun make() = set a = _CRvrpnDevice _channel \"host\" \"Dev\"; all a;;\n");
  ASSERT_EQ(call("make"), 1);
  ASSERT_TRUE(turnUntil([] { return remotesMade() == 5; }));
  const std::string d = "Dev@host";
  queue(d, VrpnKind::Analog, [](const VrpnHandlers& h) { h.analog({0.5, -1.25, 0.0, 0.1}); });
  queue(d, VrpnKind::Button, [](const VrpnHandlers& h) {
    h.buttonStates({1, 0, 1});
    h.buttonChange(2, 1);
  });
  queue(d, VrpnKind::Tracker, [](const VrpnHandlers& h) {
    const double p[3] = {1, 2.5, -3}, q[4] = {0, 0, 0.70710678118654752, 0.70710678118654752};
    h.tracker(0, p, q);
    const double v[3] = {0.25, 0, 0}, vq[4] = {0, 0, 0, 1};
    h.trackerVelocity(1, v, vq);
    const double a[3] = {0, 0, 9.81}, aq[4] = {1, 0, 0, 0};
    h.trackerAcceleration(2, a, aq);
  });
  // Only the text whose first argument is 0 reaches the callback; those with 1 and 2 are dropped,
  // so a single text line is expected.
  queue(d, VrpnKind::Text, [](const VrpnHandlers& h) {
    h.text(1, "a warning");
    h.text(0, "hello tracker");
    h.text(2, "an error");
  });
  // No setter enables dials, so this remote is not polled and the delivery stays in its queue.
  queue(d, VrpnKind::Dial, [](const VrpnHandlers& h) { h.dial(0, 0.5); });
  const std::thread::id me = std::this_thread::get_id();
  ASSERT_TRUE(turnUntil([this] { return kept().size() >= 7; })) << kept().size();
  // After the seven expected lines, two more passes and a turn give a wrongly posted extra report
  // time to show up.
  ASSERT_TRUE(passes(2));
  turn();
  // The floats show the machine word's lost low bit: 0.1 arrives as 0.099999994, the 32-bit float
  // just below the nearest one, and 9.81 as 9.80999947. Values such as 0.5 and -1.25 have that bit
  // clear and come through exactly.
  const std::vector<std::string> want = {
      "analog: 0.5 -1.25 0 0.099999994",
      "buttons: 1 0 1",
      "button: 2 1",
      "tracker: 0 | 1 2.5 -3 | 0 0 0.707106709 0.707106709",
      "velocity: 1 | 0.25 0 0 | 0 0 0 1",
      "acceleration: 2 | 0 0 9.80999947 | 1 0 0 0",
      "text: hello tracker",
  };
  EXPECT_EQ(kept(), want);
  // Each hook ran on this thread, although the reports were posted from the update thread.
  EXPECT_EQ(hookThreads, std::set<std::thread::id>{me});
}

TEST_F(SvrpnTest, AKindSwitchedOffPostsNothingEvenWhenItsRemoteIsPolled)
{
  // Button changes switched on polls the button remote; its full-state
  // reports stay unposted.
  prepare("fun make() = set a = _CRvrpnDevice _channel \"h\" \"d\"; _CBvrpnButtonState a @button \"button\"; 0;;\n");
  ASSERT_EQ(call("make"), 1);
  ASSERT_TRUE(turnUntil([] { return remotesMade() == 5; }));
  // The full-state report is delivered first, so if it were posted it would be kept ahead of the
  // button change.
  queue("d@h", VrpnKind::Button, [](const VrpnHandlers& h) {
    h.buttonStates({1, 1});
    h.buttonChange(0, 1);
  });
  ASSERT_TRUE(turnUntil([this] { return kept().size() >= 1; }));
  ASSERT_TRUE(passes(2));
  turn();
  EXPECT_EQ(kept(), std::vector<std::string>{"button: 0 1"});
}

// ---- deletion and the update thread ---------------------------------------------------------

TEST_F(SvrpnTest, ReportsOfDeletedOrReplacedDevicesAreDroppedWithTheirLine)
{
  prepare("fun make() = set a = _CRvrpnDevice _channel \"h\" \"d\"; all a;;\n"
          "fun unset() = set b = _CRvrpnDevice _channel \"h\" \"e\"; 0;;\n"
          "fun drop() = _DSvrpnDevice a;;\n");
  ASSERT_EQ(call("make"), 1);
  ASSERT_EQ(call("unset"), 1);
  SVrpn* first = device(1);
  // Posted while the device lives but not run until the turn after its deletion. By then the
  // pointer is stale, so the hook has to establish that the device is live before using it.
  VrpnTestPost(first, 1, std::make_unique<VrpnReport>(VrpnReport{VrpnReport::Analog}));
  clearOutput();
  ASSERT_EQ(call("drop"), 1);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjVRPN destroyed.\n"}}));
  turn();
  // Searched for and not compared as a whole, since the destroy line is still in the output.
  EXPECT_TRUE(logged({16, "ObjVRPN callback not found\n"}));
  EXPECT_TRUE(kept().empty());

  // A live device under an old number; a live device whose reflex is unset.
  SVrpn* second = device(2);
  ASSERT_NE(second, nullptr);
  // The first pair is what an event looks like when a new device has taken a deleted one's
  // address: a live pointer with an old number. The second has the right number but no text
  // callback set. Both must end in the same line and no callback.
  for (auto [number, kind] : {std::pair{uint64_t{1}, VrpnReport::Analog}, std::pair{uint64_t{2}, VrpnReport::Text}}) {
    clearOutput();
    VrpnTestPost(second, number, std::make_unique<VrpnReport>(VrpnReport{kind}));
    turn();
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjVRPN callback not found\n"}})) << number;
  }
  EXPECT_TRUE(kept().empty());
}

TEST_F(SvrpnTest, TheLastDeviceRemovedStopsTheThreadAndTheNextStartsANewOne)
{
  prepare("fun make() = set a = _CRvrpnDevice _channel \"h\" \"d\"; set b = _CRvrpnDevice _channel \"h\" \"e\"; 0;;\n"
          "fun dropA() = _DSvrpnDevice a;;\nfun dropB() = _DSvrpnDevice b;;\n");
  ASSERT_EQ(call("make"), 1);
  ASSERT_TRUE(passes(1));
  ASSERT_EQ(call("dropA"), 1);
  // The second device still needs the thread, so removing the first must leave it running.
  EXPECT_TRUE(sVrpnThread::Exists());
  ASSERT_TRUE(passes(1));
  ASSERT_EQ(call("dropB"), 1);
  // Checked with no wait in between: the thread must be gone by the time the last deletion
  // returns.
  EXPECT_FALSE(sVrpnThread::Exists());
  ASSERT_EQ(call("make"), 1);
  ASSERT_TRUE(sVrpnThread::Exists());
  // The new thread makes the new devices' remotes: waited for, as a count
  // of passes under emulation has ended with one device's still to make.
  ASSERT_TRUE(turnUntil([] { return remotesMade() >= 20; })) << remotesMade();
  // Two rounds of two devices with five remotes each. The list survives the change of thread, and
  // an exact count shows that no remote was made twice.
  EXPECT_EQ(remotesMade(), 20u);
}

}  // namespace
