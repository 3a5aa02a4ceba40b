// The joypad package in process, over SDL's virtual joysticks. The test's
// thread plays the main loop: it pumps SDL's events and hands each to the
// window-event hook, runs the script-event queue as frames do, drives the
// virtual devices and reads what their rumble callbacks received.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdarg>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "launcher/service.h"
#include "plugins/joypad/joypad.h"
#include "plugins/joypad/joypad_plugin.h"
#include "plugins/joypad/tests/virtual_pad.h"
#include "plugins/plugin.h"
#include "plugins/plugin_main_thread.h"
#include "plugins/tests/plugin_queue_harness.h"

extern const PluginEntry kivoPlugin_joypad;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One entry per kernel call made through the recording functions below. They share this list,
// which is what lets a test compare the order across different calls.
std::vector<std::string> loadCalls;

// The data hook, wrapped to record the threads it runs on.
OBJeventHook realDataHook = nullptr;
// The set is locked because the hook might run on a reader's thread, and that is the very case the
// recording has to expose.
std::mutex hookThreadsLock;
std::set<std::thread::id> hookThreads;
int recordingHook(Mmachine* m, int64_t a, int64_t b)
{
  {
    std::lock_guard<std::mutex> hold(hookThreadsLock);
    hookThreads.insert(std::this_thread::get_id());
  }
  // The real hook's result goes back unchanged, so the wrapping does not alter how the event is
  // handled.
  return realDataHook(m, a, b);
}
// Keeps the hook the plug-in hands over and binds recordingHook in its place. It has to sit in the
// table before the plug-in loads, since the binding happens during the load.
int recordingDefEvent(int eventNumber, OBJeventHook hook)
{
  loadCalls.push_back("bind " + std::to_string(eventNumber));
  realDataHook = hook;
  return OBJdefEvent(eventNumber, recordingHook);
}

// The plug-in's calls of the kernel at load, in order.
int sequenceLog(int mask, const char* format, ...)
{
  // Formatted once and handed on through "%s", so a percent sign in the finished text is not read
  // as a format again.
  char text[LOG_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  loadCalls.push_back("log " + std::to_string(mask) + " " + text);
  return pluginLogRecorder(mask, "%s", text);
}
// Records the name and still returns the real service, so the plug-in ends up with a working
// CallMainThread.
void* sequenceExtra(const char* name)
{
  loadCalls.push_back(std::string("extra ") + name);
  return SCgetExtra(name);
}
int sequenceUserEvent()
{
  // Called before recording, because the event number to record is its result.
  const int n = OBJgetUserEvent();
  loadCalls.push_back("event " + std::to_string(n));
  return n;
}
// The count recorded is the number of table rows: the plug-in's table has six, giving "package
// JoypadEngine.pkg-1.0 6".
int sequenceHardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* table)
{
  loadCalls.push_back(std::string("package ") + name + " " + std::to_string(n));
  return pluginHardpak2Recorder(m, name, n, table);
}

// Used by the whole fixture. It notes name, reflex count and flag in loadCalls, then lets the
// harness's recorder do the registration and return the type.
int recordingRegister(int reflexCount, int flag, OBJdestroyCallback destroy, const char* name)
{
  loadCalls.push_back("type " + std::string(name) + " " + std::to_string(reflexCount) + " " + std::to_string(flag));
  return pluginRegisterRecorder(reflexCount, flag, destroy, name);
}

// _keepReading [u l z r rz h t b]: the callback's values as one line,
// "u | lx ly | z | rx ry | rz | h0 h1 h2 h3 | tl tr | b0 ... b15".
std::vector<std::string> readings;
// Guards readings, which keepReading appends to and the fixture's helpers copy out.
std::mutex readingsLock;
int keepReading(Mmachine* m)
{
  const int32_t t = OTOP(MMget(m, 0));
  // Nil is spelled out, so a missing value cannot pass for a 0 in the compared line.
  auto i = [m](int32_t w) { return w == NIL ? std::string("nil") : std::to_string(OTOI(w)); };
  // Joins n fields with single spaces: the fields 1000 and -1000 become "1000 -1000".
  auto tuple = [m, &i](int32_t w, int n) {
    std::string s;
    for (int k = 0; k < n; k++) s += (k ? " " : "") + i(MMfetch(m, OTOP(w), k));
    return s;
  };
  std::string line = i(MMfetch(m, t, 0)) + " | " + tuple(MMfetch(m, t, 1), 2) + " | " + i(MMfetch(m, t, 2)) + " | " +
                     tuple(MMfetch(m, t, 3), 2) + " | " + i(MMfetch(m, t, 4)) + " | " + tuple(MMfetch(m, t, 5), 4) +
                     " | " + tuple(MMfetch(m, t, 6), 2) + " |";
  // The buttons are a linked list: field 0 of a cell is the value, field 1 the next cell, and nil
  // ends it. The count is kept because the text alone would not make a wrong length obvious.
  int count = 0;
  for (int32_t cell = MMfetch(m, t, 7); cell != NIL; cell = MMfetch(m, OTOP(cell), 1), count++)
    line += " " + i(MMfetch(m, OTOP(cell), 0));
  // A list of another length gets a suffix, so it cannot equal an expected line and the failure
  // shows the count.
  if (count != 16) line += " (" + std::to_string(count) + " buttons)";
  std::lock_guard<std::mutex> hold(readingsLock);
  readings.push_back(line);
  // Replaces the argument on the stack with the native's result, 0.
  MMset(m, 0, ITOO(0));
  return 0;
}

// Stands in for SDL_Init through JPsdl. The non-zero return takes the failure branch of
// startSubsystems(), and the text set here is what SDL_GetError() gives the Joypad to log.
int failingInit(Uint32)
{
  SDL_SetError("no controllers on this board");
  return -1;
}

// Fixture with the plug-in loaded, its type registration and data hook recorded, and a
// _keepReading native for scripts to call. A test opens joypads from script, attaches virtual
// pads, and calls turn() or one of the waits built on it so that SDL's state and the queued
// readings move on. Nothing arrives in the script between turns, because the posted events run
// only when the test runs the queue.
class JoypadTest : public PluginQueueTest {
 public:
  void SetUp() override
  {
    PluginQueueTest::SetUp();
    // Replaced before the load below, since the plug-in registers its type and binds its event
    // while loading.
    table_.slot[40] = reinterpret_cast<void*>(&recordingRegister);
    table_.slot[42] = reinterpret_cast<void*>(&recordingDefEvent);
    {
      std::lock_guard<std::mutex> hold(hookThreadsLock);
      hookThreads.clear();
    }
    {
      std::lock_guard<std::mutex> hold(readingsLock);
      readings.clear();
    }
    pluginRecord().types.clear();
    static const NativeDefinition rows[] = {
        {"_keepReading", 1, "fun [[u0 [I I] I [I I] I [I I I I] [I I] [I r1]]] I", keepReading}};
    m.pp = envSlot_;
    // The script callback in kGot calls _keepReading, so its package is registered before a test
    // loads any source.
    ASSERT_EQ(PKhardpak2(&m, "joypadtest", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    ASSERT_EQ(loadPlugin(kivoPlugin_joypad.load), 0);
    // Drops the lines of the load, so a test compares only what it causes itself.
    clearOutput();
  }
  void TearDown() override
  {
    pads_.clear();
    OBJinit();  // objects first: their joypads stop
    kivoPlugin_joypad.unload();
    // Runs what is still queued after the unload has emptied the outbox, so leftover reading
    // events do not reach the next test.
    queue_.restart();
    queue_.poll();
    // Puts SDL_Init back for the tests that follow one using failingInit.
    JPsdl = JoypadSdlCalls();
    // Balances startSdl(). The plug-in's unload leaves these subsystems alone because no Joypad
    // started them.
    if (ownSdl_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    PluginQueueTest::TearDown();
  }

  // The subsystems started by the test itself, before any joypad.
  void startSdl()
  {
    // With the subsystems up, startSubsystems() returns early and JS.started stays false. Tests
    // that attach a pad before opening a joypad also need this call first.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ownSdl_ = true;
  }
  // Attaches one more virtual pad; refuse makes it reject rumbles. The reference stays valid when
  // later pads are added, because the vector holds pointers and not the pads themselves.
  VirtualPad& attach(bool refuse = false)
  {
    pads_.push_back(std::make_unique<VirtualPad>(refuse));
    EXPECT_TRUE(pads_.back()->ok()) << pads_.back()->error();
    pads_.back()->rest();
    return *pads_.back();
  }

  // One turn of the main loop and of a frame's script events.
  void turn() override
  {
    // SDL_PollEvent also pumps, and the pump refreshes the controller state that the readers look
    // at. Without this loop an attach, a detach or a moved axis would go unseen.
    SDL_Event e;
    while (SDL_PollEvent(&e)) kivoPlugin_joypad.windowEvent(&m, &e, 0, 0);
    // An io_context that ran out of work is stopped, and poll() would then return without running
    // anything; restart() clears that.
    queue_.restart();
    queue_.poll();
  }
  // Turns until every live joypad's reader has made n more passes.
  bool turnPasses(uint64_t n)
  {
    // The counts are taken per joypad before waiting: one at 12 passes with n = 5 must reach 17. A
    // joypad opened later is not waited for, and those listed must stay open during the wait
    // because their pointers are used. With no live joypad the condition holds at once.
    std::map<Joypad*, uint64_t> start;
    for (auto& [j, number] : JoypadTestLive()) start[j] = j->Passes();
    return turnUntil([&] {
      for (auto& [j, from] : start)
        if (j->Passes() < from + n) return false;
      return true;
    });
  }

  // Returns a copy made under the lock, so callers can walk it freely.
  std::vector<std::string> kept()
  {
    std::lock_guard<std::mutex> hold(readingsLock);
    return readings;
  }
  // Counts lines by how they begin. The user value comes first, so a prefix needs its trailing
  // space: "1 " matches user value 1 but not 10.
  size_t keptCount(const std::string& prefix)
  {
    size_t n = 0;
    for (const std::string& r : kept())
      if (r.rfind(prefix, 0) == 0) n++;
    return n;
  }
  std::string lastKept()
  {
    std::vector<std::string> r = kept();
    return r.empty() ? "" : r.back();
  }
  // Numbers start at 1 after a load and rise by one per open that gets past the nil checks, so
  // joypad(1) is the first opened in a test. Null once that joypad is closed.
  Joypad* joypad(uint64_t number)
  {
    for (auto& [j, n] : JoypadTestLive())
      if (n == number) return j;
    return nullptr;
  }
  bool logged(const LoggedLine& l)
  {
    for (const LoggedLine& x : lines())
      if (x == l) return true;
    return false;
  }
  // Loads source (with the callback got and the global j) for call().
  void prepare(const std::string& source)
  {
    // A new environment each time, so names defined by an earlier source do not mix with this one.
    freshEnvironment();
    ASSERT_EQ(load(std::string(kGot) + source), 0);
  }

  // The callback leaves out the joypad itself and passes on the user value and the seven parts of
  // the reading, in the order keepReading expects.
  static constexpr const char* kGot =
      "typeof j = ObjJoypad;;\n"
      "fun got(p, u, l, z, r, rz, h, t, b) = _keepReading [u l z r rz h t b];;\n";
  // The line of a pad at rest without its user value: a test puts "0 " or another value in front.
  // Centred hats read -1, not 0.
  static constexpr const char* kRest = "| 0 0 | 0 | 0 0 | 0 | -1 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

  std::vector<std::unique_ptr<VirtualPad>> pads_;
  bool ownSdl_ = false;
};

// ---- registration -------------------------------------------------------------------------

TEST_F(JoypadTest, RegistersInOrderKeepsTheMainThreadServiceAndUnloadsQuietly)
{
  // Registered again here, to see every line from the start.
  OBJinit();
  // Undoes the load done by SetUp, so the sequence recorded below starts from an unloaded plug-in.
  kivoPlugin_joypad.unload();
  clearOutput();
  pluginRecord().types.clear();
  pluginRecord().rows.clear();
  // Cleared so that the check further down proves this load set it, not the one in SetUp.
  CallMainThread = nullptr;
  // The load is expected to take exactly one user event, numbered one above this value.
  const int eventBefore = nbuserev;
  // These slots are swapped only in this test; the type and event slots already hold the recorders
  // from SetUp.
  table_.slot[31] = reinterpret_cast<void*>(&sequenceLog);
  table_.slot[44] = reinterpret_cast<void*>(&sequenceUserEvent);
  table_.slot[45] = reinterpret_cast<void*>(&sequenceExtra);
  table_.slot[59] = reinterpret_cast<void*>(&sequenceHardpak2);
  loadCalls.clear();
  ASSERT_EQ(loadPlugin(kivoPlugin_joypad.load), 0);
  const std::string event = std::to_string(eventBefore + 1);
  EXPECT_EQ(loadCalls, (std::vector<std::string>{"log 16 \n", "log 16  > Loading Joypad Support\n",
                                                 "extra callMainThread", "type OBJJOYPADKIVO 1 1", "event " + event,
                                                 "bind " + event, "package JoypadEngine.pkg-1.0 6",
                                                 "log 16  > Successfully Loaded\n\n"}));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "\n"}, {16, " > Loading Joypad Support\n"},
                                              {16, " > Successfully Loaded\n\n"}}));
  EXPECT_EQ(reinterpret_cast<void*>(CallMainThread), reinterpret_cast<void*>(&KivoService::CallMainThread));
  ASSERT_EQ(pluginRecord().types.size(), 1u);
  EXPECT_EQ(pluginRecord().types[0].reflexes, 1);
  EXPECT_EQ(pluginRecord().types[0].flag, 1);
  EXPECT_EQ(pluginRecord().types[0].name, "OBJJOYPADKIVO");
  EXPECT_EQ(OBJnbreflexByType(OBJtypebyname("OBJJOYPADKIVO")), 1);
  EXPECT_EQ(nbuserev, eventBefore + 1);  // one event taken, its hook bound
  EXPECT_NE(realDataHook, nullptr);
  EXPECT_EQ(pluginRecord().package, "JoypadEngine.pkg-1.0");
  const std::string cb = "fun [ObjJoypad u0 [I I] I [I I] I [I I I I] [I I] [I r1]] u1";
  const std::vector<RegisteredRow> rows = {
      {"ObjJoypad", -3, "", 0},
      {"_OpenJoypad", 3, "fun [Chn " + cb + " u0] ObjJoypad", 0},
      {"_OpenJoypadEx", 4, "fun [Chn I " + cb + " u0] ObjJoypad", 0},
      {"_CloseJoypad", 1, "fun [ObjJoypad] I", 0},
      {"_StartJoypadRumble", 2, "fun [ObjJoypad F] I", 0},
      {"_StopJoypadRumble", 1, "fun [ObjJoypad] I", 0},
  };
  EXPECT_EQ(pluginRecord().rows, rows);

  // Its one hook is the window-event hook, which takes no copy (the
  // registry's tests put it in its slot from the module).
  EXPECT_NE(kivoPlugin_joypad.windowEvent, nullptr);
  // The entry's initialiser does not name this member, so it has its default, false.
  EXPECT_FALSE(kivoPlugin_joypad.windowEventTakesCopy);
  EXPECT_EQ(kivoPlugin_joypad.mainLoop, nullptr);

  // Unloading without a joypad ever opened: nothing logged, SDL untouched.
  clearOutput();
  EXPECT_EQ(kivoPlugin_joypad.unload(), 0);
  // Loading alone does not start SDL: that waits for the first Joypad.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
  EXPECT_TRUE(lines().empty());
  SCresetPlugins();
  // Loaded again because TearDown unloads the plug-in.
  ASSERT_EQ(loadPlugin(kivoPlugin_joypad.load), 0);
}

TEST_F(JoypadTest, UnloadQuitsTheSubsystemsOnlyWhenAJoypadStartedThem)
{
  // The same open and close serve both halves: first with SDL down, so the joypad starts it, then
  // with SDL already up.
  prepare("fun open() = set j = _OpenJoypad _channel @got 0; 0;;\nfun close() = _CloseJoypad j;;\n");
  ASSERT_EQ(call("open"), 1);
  EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
  // Both flags are checked because one call starts the two subsystems together and one call quits
  // them.
  EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  ASSERT_EQ(call("close"), 1);
  clearOutput();
  kivoPlugin_joypad.unload();
  // Closing the joypad left SDL running; it is the unload that quits it, since JS.started was set
  // by the open.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  EXPECT_TRUE(lines().empty());

  // Started by someone else: theirs to quit.
  ASSERT_EQ(loadPlugin(kivoPlugin_joypad.load), 0);
  // After the load, which resets the plug-in's memory of having started SDL, and before the open,
  // which must now find it running.
  startSdl();
  ASSERT_EQ(call("open"), 1);
  ASSERT_EQ(call("close"), 1);
  kivoPlugin_joypad.unload();
  EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
  ASSERT_EQ(loadPlugin(kivoPlugin_joypad.load), 0);
}

// ---- arrival and removal ---------------------------------------------------------------------

TEST_F(JoypadTest, ReadingsRunWhileDeviceZeroIsAttachedAndOnlyThen)
{
  prepare("fun main() = set j = _OpenJoypad _channel @got 0; 0;;\n");
  ASSERT_EQ(call("main"), 1);
  // The missing controller is logged once, by the constructor. The later passes look for a device
  // without logging.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, "Joypad No joysticks connected!"}}));
  // Five full passes with no device show that a reader without a handle posts nothing.
  ASSERT_TRUE(turnPasses(5));
  EXPECT_TRUE(kept().empty());

  VirtualPad* pad = &attach();
  // At least three lines show a stream and not a single reading, and the last must be at rest.
  ASSERT_TRUE(turnUntil([&] { return keptCount("0 ") >= 3 && lastKept() == std::string("0 ") + kRest; }))
      << "no readings at rest after the attach: " << lastKept();

  pad->detach();
  // Reading the flag through joypad(1) also shows that the object lives on after its controller
  // has gone.
  ASSERT_TRUE(turnUntil([&] { return !joypad(1)->IsConnected(); }));
  ASSERT_TRUE(turnPasses(1));  // a reading made just before the removal is in
  const size_t before = kept().size();
  ASSERT_TRUE(turnPasses(5));
  EXPECT_EQ(kept().size(), before) << "readings went on after the detach";

  attach();
  ASSERT_TRUE(turnUntil([&] { return kept().size() >= before + 3; })) << "no readings after attaching again";
  // The same Joypad, number 1, has picked up the new device; no second open was made by the
  // script.
  EXPECT_TRUE(joypad(1)->IsConnected());
  // The callback ran on the thread that runs the queue, never on a reader.
  std::lock_guard<std::mutex> hold(hookThreadsLock);
  EXPECT_EQ(hookThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(JoypadTest, OpenJoypadExFollowsItsOwnIndexAndNilNeverConnects)
{
  // User values 1 and 9 tell the two joypads apart in the readings. The nil index becomes -1,
  // which followDevice() does not look up.
  prepare("fun main() = _OpenJoypadEx _channel 1 @got 1; _OpenJoypadEx _channel nil @got 9; 0;;\n");
  ASSERT_EQ(call("main"), 1);
  attach();
  // One pad occupies index 0 only, so the joypad waiting for index 1 must still be silent.
  ASSERT_TRUE(turnPasses(5));
  EXPECT_TRUE(kept().empty()) << lastKept();
  attach();
  ASSERT_TRUE(turnUntil([&] { return keptCount("1 ") >= 3; }));
  ASSERT_TRUE(turnPasses(5));
  EXPECT_EQ(keptCount("9 "), 0u);
  // No line came from any other user value, so the readings are all from the joypad with index 1.
  EXPECT_EQ(kept().size(), keptCount("1 "));
  // The second open got number 2; it is the one with the nil index.
  EXPECT_FALSE(joypad(2)->IsConnected());
}

TEST_F(JoypadTest, AControllerPresentAtTheOpenConnectsAtOnce)
{
  // The pad is attached before any joypad exists, so the test has to start the subsystems itself.
  startSdl();
  attach();
  prepare("fun main() = set j = _OpenJoypad _channel @got 4; 0;;\nfun close() = _CloseJoypad j;;\n");
  ASSERT_EQ(call("main"), 1);
  EXPECT_TRUE(lines().empty());
  // No turn has run since the open. Together with the empty log this shows that the open itself
  // connected.
  EXPECT_TRUE(joypad(1)->IsConnected());
  ASSERT_TRUE(turnUntil([&] { return keptCount("4 ") >= 1; }));
  // The readers' passes open nothing more: once closed, SDL holds no game
  // controller of the device.
  ASSERT_TRUE(turnPasses(5));
  EXPECT_NE(SDL_GameControllerFromInstanceID(pads_[0]->instance()), nullptr);
  ASSERT_EQ(call("close"), 1);
  // SDL counts the opens of a device. Null after a single close proves the reader's passes had
  // added no further open.
  EXPECT_EQ(SDL_GameControllerFromInstanceID(pads_[0]->instance()), nullptr);
}

// ---- readings ------------------------------------------------------------------------------

TEST_F(JoypadTest, AxesTriggersHatsAndButtonsReachTheCallback)
{
  VirtualPad* pad = nullptr;
  prepare("fun main() = set j = _OpenJoypad _channel @got 0; 0;;\n");
  ASSERT_EQ(call("main"), 1);
  pad = &attach();
  using A = SDL_GameControllerAxis;
  using B = SDL_GameControllerButton;
  // One state of the pad and the line it must produce. Axis values are raw: 32 x 1000 / 32767
  // truncates to 0 and 33 to 1, while -32768 gives -1000. D-pad buttons show up as the angle of
  // hat 0 and not among the button words.
  struct Case {
    std::vector<std::pair<A, Sint16>> axes;
    std::vector<B> buttons;
    std::string reading;
  } cases[] = {
      {{}, {}, kRest},
      {{{SDL_CONTROLLER_AXIS_LEFTX, 32767}, {SDL_CONTROLLER_AXIS_LEFTY, -32768}}, {},
       "| 1000 -1000 | 0 | 0 0 | 0 | -1 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{{SDL_CONTROLLER_AXIS_LEFTX, 32}, {SDL_CONTROLLER_AXIS_LEFTY, -32}}, {}, kRest},
      {{{SDL_CONTROLLER_AXIS_RIGHTX, 33}, {SDL_CONTROLLER_AXIS_RIGHTY, -33}}, {},
       "| 0 0 | 0 | 1 -1 | 0 | -1 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{{SDL_CONTROLLER_AXIS_RIGHTX, -32768}, {SDL_CONTROLLER_AXIS_RIGHTY, 32767}}, {},
       "| 0 0 | 0 | -1000 1000 | 0 | -1 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{{SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767}}, {},
       "| 0 0 | 0 | 0 0 | 0 | -1 -1 -1 -1 | 1000 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767}}, {},
       "| 0 0 | 0 | 0 0 | 0 | -1 -1 -1 -1 | 0 1000 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_UP}, "| 0 0 | 0 | 0 0 | 0 | 0 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
       "| 0 0 | 0 | 0 0 | 0 | 4500 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
       "| 0 0 | 0 | 0 0 | 0 | 9000 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
       "| 0 0 | 0 | 0 0 | 0 | 13500 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN},
       "| 0 0 | 0 | 0 0 | 0 | 18000 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
       "| 0 0 | 0 | 0 0 | 0 | 22500 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT},
       "| 0 0 | 0 | 0 0 | 0 | 27000 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
       "| 0 0 | 0 | 0 0 | 0 | 31500 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {{},
       {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_LEFTSTICK},
       "| 0 0 | 0 | 0 0 | 0 | -1 -1 -1 -1 | 0 0 | 1 0 1 0 1 0 1 0 1 0 0 0 0 0 0 0"},
      {{},
       {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
       "| 0 0 | 0 | 0 0 | 0 | -1 -1 -1 -1 | 0 0 | 0 1 0 1 0 1 0 1 0 1 0 0 0 0 0 0"},
      {{}, {SDL_CONTROLLER_BUTTON_GUIDE},
       "| 0 0 | 0 | 0 0 | 0 | -1 -1 -1 -1 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0"},
      // Buttons with no place in the reading.
      {{},
       {SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_PADDLE1, SDL_CONTROLLER_BUTTON_PADDLE2,
        SDL_CONTROLLER_BUTTON_PADDLE3, SDL_CONTROLLER_BUTTON_PADDLE4, SDL_CONTROLLER_BUTTON_TOUCHPAD},
       kRest},
  };
  for (const Case& c : cases) {
    // Releases what the case before had pressed or moved, so a case's line depends on its own
    // inputs alone.
    pad->rest();
    for (auto& [axis, v] : c.axes) pad->axis(axis, v);
    for (B b : c.buttons) pad->button(b, true);
    const std::string want = std::string("0 ") + c.reading;
    // The readings stream: the one wanted arrives once a pump has seen the change.
    EXPECT_TRUE(turnUntil([&] { return lastKept() == want; }, 30s)) << want << "\nlast: " << lastKept();
  }
}

// ---- rumble --------------------------------------------------------------------------------

TEST_F(JoypadTest, RumbleReachesTheDeviceClampedAndStopsAfterHalfASecond)
{
  // One script function per situation. A nil intensity is turned into 0.0 by the native, 1.5 is
  // above the range and the negated 0.5 below it.
  prepare("fun open() = set j = _OpenJoypad _channel @got 0; 0;;\n"
          "fun half() = _StartJoypadRumble j 0.5;;\n"
          "fun none() = _StartJoypadRumble j nil;;\n"
          "fun over() = _StartJoypadRumble j 1.5;;\n"
          "fun under() = _StartJoypadRumble j (-. 0.5);;\n"
          "fun stop() = _StopJoypadRumble j;;\n"
          "fun close() = _CloseJoypad j;;\n");
  ASSERT_EQ(call("open"), 1);
  VirtualPad& pad = attach();
  // A rumble before the reader has opened the pad would be dropped without reaching the device.
  ASSERT_TRUE(turnUntil([&] { return joypad(1)->IsConnected(); }));
  // Drops the "No joysticks connected!" line of the open, so the log can be checked as empty
  // later.
  clearOutput();
  typedef std::vector<VirtualPad::Rumble> R;

  // 0.5 for 500 ms: SDL stops it itself, in a pump.
  const auto started = Clock::now();
  ASSERT_EQ(call("half"), 1);
  EXPECT_EQ(result, "0");
  // 0.5 x 65535 is 32767.5, cut to 32767, and both motors get the same strength.
  EXPECT_EQ(pad.rumbles(), (R{{32767, 32767}}));
  // Nobody calls stop here: the second entry is SDL ending the rumble when its time is up, which
  // needs the turns to keep pumping.
  ASSERT_TRUE(turnUntil([&] { return pad.rumbles().size() == 2; }));
  // The rumble is asked for 500 ms; the bound leaves 50 ms of tolerance below that.
  EXPECT_GE(Clock::now() - started, 450ms);
  EXPECT_EQ(pad.rumbles(), (R{{32767, 32767}, {0, 0}}));

  // The order matters, as each expectation depends on the strength left by the case before. The
  // final "stop" expects nothing because "under" was clamped to 0 and the motors are already
  // still.
  struct Case {
    const char* call;
    R device;  // what reaches the device (a strength it already has is not sent again)
  } cases[] = {
      {"over", {{65535, 65535}}}, {"stop", {{0, 0}}},     {"half", {{32767, 32767}}},
      {"none", {{0, 0}}},         {"over", {{65535, 65535}}}, {"under", {{0, 0}}},
      {"stop", {}},
  };
  for (const Case& c : cases) {
    pad.clearRumbles();
    ASSERT_EQ(call(c.call), 1) << c.call;
    EXPECT_EQ(result, "0") << c.call;
    EXPECT_EQ(pad.rumbles(), c.device) << c.call;
  }
  EXPECT_TRUE(lines().empty());

  // Disconnected: 0, and nothing reaches a device.
  pad.detach();
  ASSERT_TRUE(turnUntil([&] { return !joypad(1)->IsConnected(); }));
  for (const char* c : {"half", "over", "stop"}) {
    ASSERT_EQ(call(c), 1);
    // StartRumble() returns false here, but the native drops that and gives 0 for any open joypad.
    EXPECT_EQ(result, "0") << c;
  }
  EXPECT_TRUE(pad.rumbles().empty());

  // Closed: nil.
  ASSERT_EQ(call("close"), 1);
  for (const char* c : {"half", "stop"}) {
    ASSERT_EQ(call(c), 1);
    // The close cleared the pointer in the object, so the natives find no Joypad and answer nil,
    // unlike the 0 for a disconnected one.
    EXPECT_EQ(result, "nil") << c;
  }
}

TEST_F(JoypadTest, ARefusedRumbleIsLoggedAndStillGivesZero)
{
  prepare("fun open() = set j = _OpenJoypad _channel @got 0; 0;;\nfun half() = _StartJoypadRumble j 0.5;;\n");
  ASSERT_EQ(call("open"), 1);
  // True makes this pad refuse, so SDL_GameControllerRumble fails while the joypad is connected.
  attach(true);
  ASSERT_TRUE(turnUntil([&] { return joypad(1)->IsConnected(); }));
  clearOutput();
  ASSERT_EQ(call("half"), 1);
  EXPECT_EQ(result, "0");
  // The part after the colon is the error text of the test pad, passed through SDL_GetError().
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, "Joypad StartRumble error: the test pad refuses to rumble"}}));
}

// ---- closing, nil arguments, stale readings -------------------------------------------------

TEST_F(JoypadTest, NilArgumentsAndClosesGiveTheirResultsAndLines)
{
  // An expression, its value as text and the exact log lines it causes. A nil channel or callback
  // ends the open before a Joypad is made, while a nil user value is accepted. Closing twice gives
  // 0 both times but destroys the object once, hence one "destroyed" line.
  struct Case {
    std::string expression, result;
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"_OpenJoypad nil @got 0", "nil", {{16, "Channel NIL\n"}}},
      {"_OpenJoypad _channel nil 0", "nil", {{16, "Channel NIL\n"}}},
      {"_OpenJoypadEx nil 0 @got 0", "nil", {{16, "Channel NIL\n"}}},
      {"_OpenJoypadEx _channel 0 nil 0", "nil", {{16, "Channel NIL\n"}}},
      {"if (_OpenJoypad _channel @got nil) == nil then 0 else 1", "1", {{2, "Joypad No joysticks connected!"}}},
      {"_CloseJoypad nil", "nil", {}},
      {"_CloseJoypad _OpenJoypad _channel @got 0", "0",
       {{2, "Joypad No joysticks connected!"}, {16, "Joypad object destroyed.\n"}}},
      {"let _OpenJoypad _channel @got 0 -> p in (_CloseJoypad p; _CloseJoypad p)", "0",
       {{2, "Joypad No joysticks connected!"}, {16, "Joypad object destroyed.\n"}}},
      {"_StartJoypadRumble nil 0.5", "nil", {}},
      {"_StopJoypadRumble nil", "nil", {}},
      {"_StartJoypadRumble _OpenJoypad _channel @got 0 0.5", "0", {{2, "Joypad No joysticks connected!"}}},
      {"_StopJoypadRumble _OpenJoypad _channel @got 0", "0", {{2, "Joypad No joysticks connected!"}}},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run(std::string(kGot) + "fun main() = " + c.expression + ";;"), c.result) << c.expression;
    EXPECT_EQ(lines(), c.lines) << c.expression;
  }
}

TEST_F(JoypadTest, AReadingForAJoypadClosedBeforeItsFrameIsDroppedAndFreed)
{
  prepare("fun open() = set j = _OpenJoypad _channel @got 0; 0;;\nfun close() = _CloseJoypad j;;\n");
  JoypadReading r{};
  // No pad is attached, so the reader posts nothing and the only readings are those the test
  // posts.
  ASSERT_EQ(call("open"), 1);
  Joypad* first = joypad(1);
  ASSERT_NE(first, nullptr);
  JoypadTestPost(first, 1, r);
  // Two posts, so that the test sees both handled and not just the first.
  JoypadTestPost(first, 1, r);
  ASSERT_EQ(call("close"), 1);
  clearOutput();
  // The events carry the address of a deleted Joypad. The hook uses it only as a key to look up
  // among the live ones, and finds nothing.
  turn();
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Joypad not found\n"}, {16, "Joypad not found\n"}}));
  EXPECT_TRUE(kept().empty());

  // A new joypad, whatever its address: a reading made under the old
  // number never reaches its callback.
  ASSERT_EQ(call("open"), 1);
  // The number is 2 whether or not the allocator gave the new Joypad the old address.
  Joypad* second = joypad(2);
  ASSERT_NE(second, nullptr);
  clearOutput();
  // The address is live but the number is the old one: this is what a stale reading looks like
  // when an address has been used again.
  JoypadTestPost(second, 1, r);
  turn();
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Joypad not found\n"}}));
  EXPECT_TRUE(kept().empty());
  // Under its own number it does.
  r.hats[0] = 9000;
  JoypadTestPost(second, 2, r);
  turn();
  // Hats 1 to 3 are 0 and not -1 because this reading was zeroed by the test and did not come from
  // a Joypad's record.
  EXPECT_EQ(lastKept(), "0 | 0 0 | 0 | 0 0 | 0 | 9000 0 0 0 | 0 0 | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

// ---- SDL ---------------------------------------------------------------------------------

TEST_F(JoypadTest, SdlFailingToStartGivesNilAfterItsLines)
{
  // SDL is not running in this test, so startSubsystems() does reach init and fails.
  JPsdl.init = failingInit;
  EXPECT_EQ(run(std::string(kGot) + "fun main() = _OpenJoypad _channel @got 0;;"), "nil");
  EXPECT_EQ(run(std::string(kGot) + "fun main() = _OpenJoypadEx _channel 2 @got 0;;"), "nil");
  // The first line comes from the Joypad's constructor with mask 2, the second from the open
  // native with mask 16.
  const std::vector<LoggedLine> once = {{2, "Joypad SDL_Init Error: no controllers on this board"},
                                        {16, "joypad failed\n"}};
  std::vector<LoggedLine> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(lines(), twice);
  // A failed Joypad is deleted before it is entered among the live ones.
  EXPECT_TRUE(JoypadTestLive().empty());
}

TEST_F(JoypadTest, AnIndexWithNoControllerLogsWhySDLCouldNotOpenIt)
{
  startSdl();
  // With one device present the constructor attempts the open, where an empty list would give the
  // "No joysticks" line instead.
  attach();
  // The open still yields an object: a controller may turn up at index 3 later, and the reader
  // keeps looking.
  ASSERT_EQ(run(std::string(kGot) + "fun main() = if (_OpenJoypadEx _channel 3 @got 0) == nil then 0 else 1;;"),
            "1");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].mask, 2);
  // The rest of the line is SDL's own wording, so only the prefix and the presence of a reason are
  // checked.
  const std::string prefix = "Joypad Unable to open game controller: ";
  EXPECT_EQ(lines()[0].text.rfind(prefix, 0), 0u) << lines()[0].text;
  EXPECT_GT(lines()[0].text.size(), prefix.size());
  EXPECT_EQ(lines()[0].text.find('\n'), std::string::npos);
}

TEST_F(JoypadTest, TheReaderTakesNoEventOffSDLsQueue)
{
  startSdl();
  attach();
  turn();  // the attach's own events gone
  // A type registered for this test, so the count at the end cannot include SDL's own events.
  const Uint32 type = SDL_RegisterEvents(1);
  ASSERT_NE(type, static_cast<Uint32>(-1));
  constexpr int kPushed = 20;
  for (int i = 0; i < kPushed; i++) {
    SDL_Event e{};
    e.type = type;
    e.user.code = i;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  prepare("fun main() = set j = _OpenJoypad _channel @got 0; 0;;\n");
  ASSERT_EQ(call("main"), 1);
  // Frames only: nobody pumps SDL's events.
  const auto deadline = Clock::now() + 60s;
  // Does not use turn(), whose SDL_PollEvent would itself take the pushed events. The pad was
  // there before the open, so the constructor connected and readings flow without a pump.
  while (keptCount("0 ") < 8 && Clock::now() < deadline) {
    queue_.restart();
    // Waits up to 20 ms for one handler, so the loop does not spin between readings.
    queue_.run_one_for(20ms);
  }
  ASSERT_GE(keptCount("0 "), 8u);
  // Room for one more than was pushed, so a surplus would show as well as a loss.
  SDL_Event left[kPushed + 1];
  EXPECT_EQ(SDL_PeepEvents(left, kPushed + 1, SDL_PEEKEVENT, type, type), kPushed);
}

}  // namespace
