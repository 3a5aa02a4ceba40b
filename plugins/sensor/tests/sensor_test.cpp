// The sensor package in process, over scripted SDL devices: an
// accelerometer at index 0, a device of another type at 1, a gyroscope at
// 2 and a second accelerometer at 3. The test's thread plays the VM
// thread: it runs the main-loop hook as a frame does and then the queue of
// posted events; the main thread's "callMainThread" is a stand-in that
// runs its job on a thread of its own.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "launcher/service.h"
#include "plugins/plugin.h"
#include "plugins/plugin_main_thread.h"
#include "plugins/sensor/sensor_manager.h"
#include "plugins/sensor/sensor_plugin.h"
#include "plugins/tests/plugin_queue_harness.h"

extern const PluginEntry kivoPlugin_sensor;

namespace {

// ---- scripted SDL devices ---------------------------------------------------------------

struct Device {
  SDL_SensorType type;
  float values[3] = {0, 0, 0};
  bool failing = false;
  int reads = 0;
  int opens = 0, closes = 0;
};
struct Devices {
  std::vector<Device> list;
  std::vector<Uint32> inits, quits;
  std::vector<int> openOrder;
} sdl;

// A handle is the address of the device's slot.
SDL_Sensor* handleOf(int index) { return reinterpret_cast<SDL_Sensor*>(&sdl.list[static_cast<size_t>(index)]); }
Device& deviceOf(SDL_Sensor* s) { return *reinterpret_cast<Device*>(s); }

int scriptedInit(Uint32 flags)
{
  sdl.inits.push_back(flags);
  return 0;
}
void scriptedQuit(Uint32 flags) { sdl.quits.push_back(flags); }
int scriptedCount() { return static_cast<int>(sdl.list.size()); }
SDL_SensorType scriptedType(int i) { return sdl.list.at(static_cast<size_t>(i)).type; }
SDL_Sensor* scriptedOpen(int i)
{
  sdl.list.at(static_cast<size_t>(i)).opens++;
  sdl.openOrder.push_back(i);
  return handleOf(i);
}
int scriptedRead(SDL_Sensor* s, float* data, int n)
{
  Device& d = deviceOf(s);
  d.reads++;
  if (d.failing) return -1;
  for (int i = 0; i < n && i < 3; i++) data[i] = d.values[i];
  return 0;
}
void scriptedClose(SDL_Sensor* s) { deviceOf(s).closes++; }

void installDevices()
{
  sdl = Devices();
  sdl.list = {{SDL_SENSOR_ACCEL}, {SDL_SENSOR_UNKNOWN}, {SDL_SENSOR_GYRO}, {SDL_SENSOR_ACCEL}};
  SSsdl.init = scriptedInit;
  SSsdl.quit = scriptedQuit;
  SSsdl.numSensors = scriptedCount;
  SSsdl.deviceType = scriptedType;
  SSsdl.open = scriptedOpen;
  SSsdl.getData = scriptedRead;
  SSsdl.close = scriptedClose;
}

// ---- a manager that records what reaches its back-end ------------------------------------

struct ManagerRecord {
  std::vector<std::thread::id> enableThreads;
  std::vector<std::pair<std::vector<int>, bool>> patterns;
  std::vector<int> vibrations;
} managerRecord;

class RecordingManager : public SSDLSensorManager {
 public:
  int SetSensorEnable(int type, bool on) override
  {
    managerRecord.enableThreads.push_back(std::this_thread::get_id());
    return SSDLSensorManager::SetSensorEnable(type, on);
  }
  void Vibrate(int ms) override { managerRecord.vibrations.push_back(ms); }
  void VibratePattern(const std::vector<int>& d, bool repeat) override { managerRecord.patterns.push_back({d, repeat}); }
};
SSensorManager* makeRecordingManager() { return new RecordingManager; }

// ---- the main thread's stand-ins -----------------------------------------------------------

int mainThreadCalls = 0;
int onAnotherThread(int (*fn)(Mmachine*), Mmachine* m)
{
  mainThreadCalls++;
  int rc = 0;
  std::thread t([&] { rc = fn(m); });
  t.join();
  return rc;
}
int stoppingService(int (*)(Mmachine*), Mmachine*)
{
  mainThreadCalls++;
  return 0;
}

// ---- what the plug-in registers, and the callback's values -----------------------------------

OBJeventHook boundHook = nullptr;
int recordingDefEvent(int eventNumber, OBJeventHook hook)
{
  boundHook = hook;
  return OBJdefEvent(eventNumber, hook);
}
void* recordingGetExtra(const char* name)
{
  pluginRecord().lines.push_back({-1, std::string("SCgetExtra ") + name});
  return SCgetExtra(name);
}

std::string floatText(int32_t w)
{
  if (w == NIL) return "nil";
  if (w == 0) return "0";
  char t[32];
  snprintf(t, sizeof t, "%.9g", OTOF(w));
  return t;
}
// A value whose leaves are floats: [a b ...] or one float.
std::string floatsText(Mmachine* m, int32_t w)
{
  if (!ISREF(w)) return floatText(w);
  const int32_t p = OTOP(w);
  std::string s = "[";
  for (int32_t i = 0; i < MMsize(m, p); i++) s += (i ? " " : "") + floatText(MMfetch(m, p, i));
  return s + "]";
}

// _keepSample [u [x y z] s t]: "u | x y z | s | t".
std::vector<std::string> samples;
int keepSample(Mmachine* m)
{
  const int32_t t = OTOP(MMget(m, 0));
  std::string v = floatsText(m, MMfetch(m, t, 1));
  samples.push_back(std::to_string(OTOI(MMfetch(m, t, 0))) + " | " + v.substr(1, v.size() - 2) + " | " +
                    floatText(MMfetch(m, t, 2)) + " | " + floatText(MMfetch(m, t, 3)));
  MMset(m, 0, ITOO(0));
  return 0;
}

int64_t fakeNow = 1000000000;
int64_t fakeClock() { return fakeNow += 1000000; }

class SensorTest : public PluginQueueTest {
 public:
  void SetUp() override
  {
    PluginQueueTest::SetUp();
    table_.slot[40] = reinterpret_cast<void*>(&pluginRegisterRecorder);
    table_.slot[42] = reinterpret_cast<void*>(&recordingDefEvent);
    table_.slot[45] = reinterpret_cast<void*>(&recordingGetExtra);
    pluginRecord().types.clear();
    samples.clear();
    managerRecord = ManagerRecord();
    mainThreadCalls = 0;
    savedClock_ = SensorClockNs;
    SensorClockNs = fakeClock;
    installDevices();
    SSensorManager::Factory = makeRecordingManager;
    static const NativeDefinition rows[] = {{"_keepSample", 1, "fun [[I [F F F] F F]] I", keepSample}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "sensortest", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    ASSERT_EQ(loadPlugin(kivoPlugin_sensor.load), 0);
    CallMainThread = onAnotherThread;
    clearOutput();
  }
  void TearDown() override
  {
    OBJinit();
    if (SSensorManager::Instance()) kivoPlugin_sensor.unload();
    turn();
    SSsdl = SensorSdlCalls();
    SSensorManager::Factory = savedFactory_;
    SensorClockNs = savedClock_;
    CallMainThread = nullptr;
    PluginQueueTest::TearDown();
  }

  // One frame: the main-loop hook reads the sensors; the events it posted
  // run in the next turn of the queue.
  void frame() { kivoPlugin_sensor.mainLoop(&m); }

  // Loads the helpers and source for call() and callF().
  void prepare(const std::string& source)
  {
    freshEnvironment();
    ASSERT_EQ(load(std::string(kGot) + source), 0);
  }
  // Runs name and renders its result as floats.
  std::string callF(const char* name)
  {
    m.pp = envSlot_;
    MMpush(&m, valueOf(name));
    const int rc = Minterpreter(&m);
    const std::string out = rc == 1 ? floatsText(&m, MMget(&m, 0)) : "<failed>";
    m.pp = envSlot_;
    return out;
  }
  std::string runF(const std::string& source)
  {
    freshEnvironment();
    if (int rc = load(std::string(kGot) + source)) return "<load " + std::to_string(rc) + ">";
    return callF("main");
  }
  std::string runI(const std::string& source) { return run(std::string(kGot) + source); }

  std::vector<LoggedLine> masked(int mask)
  {
    std::vector<LoggedLine> out;
    for (const LoggedLine& l : lines())
      if (l.mask == mask) out.push_back(l);
    return out;
  }
  bool logged(const std::string& text)
  {
    for (const LoggedLine& l : lines())
      if (l.text == text) return true;
    return false;
  }

  static SSDLSensor* sensor(int kind)
  {
    return static_cast<SSDLSensor*>(SSensorManager::Instance()->GetSensorByType(kind));
  }

  static constexpr const char* kGot =
      "typeof a = ObjSensorCB;;\ntypeof b = ObjSensorCB;;\ntypeof c = ObjSensorCB;;\n"
      "fun got(o, u, v, s, t) = _keepSample [u v s t];;\n";

  int64_t (*savedClock_)() = nullptr;
  SSensorManager* (*savedFactory_)() = SSensorManager::Factory;
};

// ---- registration -----------------------------------------------------------------------------

TEST_F(SensorTest, RegistersInOrderAndUnloadsWithItsLines)
{
  OBJinit();
  kivoPlugin_sensor.unload();
  clearOutput();
  pluginRecord().types.clear();
  pluginRecord().rows.clear();
  boundHook = nullptr;
  CallMainThread = nullptr;
  installDevices();
  SSensorManager::Factory = savedFactory_;  // the SDL back-end itself
  const int eventBefore = nbuserev;
  ASSERT_EQ(loadPlugin(kivoPlugin_sensor.load), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{
                         {-1, "SCgetExtra callMainThread"},
                         {2, "\n"},
                         {2, " > Loading Sensor Support\n"},
                         {16, "SSensorManager() : an accelerometer has been found\n"},
                         {16, "SSensorManager() : a gyroscope has been found\n"},
                         {16, "SSensorManager() : an accelerometer has been found\n"},
                         {2, " > Successfully Loaded\n\n"},
                     }));
  EXPECT_EQ(reinterpret_cast<void*>(CallMainThread), reinterpret_cast<void*>(&KivoService::CallMainThread));
  ASSERT_EQ(pluginRecord().types.size(), 1u);
  EXPECT_EQ(pluginRecord().types[0].reflexes, 1);
  EXPECT_EQ(pluginRecord().types[0].flag, 1);
  EXPECT_EQ(pluginRecord().types[0].name, "OBJSENSORKIVO");
  EXPECT_EQ(OBJnbreflexByType(OBJtypebyname("OBJSENSORKIVO")), 1);
  EXPECT_EQ(nbuserev, eventBefore + 1);
  EXPECT_NE(boundHook, nullptr);
  ASSERT_NE(SSensorManager::Instance(), nullptr);
  EXPECT_EQ(sdl.inits, std::vector<Uint32>{SDL_INIT_SENSOR});
  EXPECT_EQ(pluginRecord().package, "SensorsEngine.pkg-1.0");
  const std::vector<RegisteredRow> rows = {
      {"ObjSensorCB", -3, "", 0},
      {"SENSOR_TYPE_UNKNOWN", -1, "I", ITOO(0)},
      {"SENSOR_TYPE_ACCELEROMETER", -1, "I", ITOO(1)},
      {"SENSOR_TYPE_MAGNETIC_FIELD", -1, "I", ITOO(2)},
      {"SENSOR_TYPE_GYROSCOPE", -1, "I", ITOO(3)},
      {"SENSOR_TYPE_LIGHT", -1, "I", ITOO(4)},
      {"SENSOR_TYPE_PROXIMITY", -1, "I", ITOO(5)},
      {"SENSOR_TYPE_ORIENTATION", -1, "I", ITOO(6)},
      {"_IsSensorAvailable", 1, "fun [I] I", 0},
      {"_IsSensorEnabled", 1, "fun [I] I", 0},
      {"_SetSensorEnable", 2, "fun [I I] I", 0},
      {"_GetVectorData", 1, "fun [I] [F F F]", 0},
      {"_GetFloatData", 1, "fun [I] F", 0},
      {"_GetDeviceQuaternionOrientation", 1, "fun [I] [F F F F]", 0},
      {"_SetDeviceVibration", 1, "fun [I] I", 0},
      {"_SetDeviceVibrationPattern", 2, "fun [[I r1] I] I", 0},
      {"_StartDeviceVibration", 0, "fun [] I", 0},
      {"_StopDeviceVibration", 0, "fun [] I", 0},
      {"_StartDeviceLocation", 0, "fun [] I", 0},
      {"_StopDeviceLocation", 0, "fun [] I", 0},
      {"_GetDeviceLocation", 0, "fun [] [F F F]", 0},
      {"_GetLocationOffset", 4, "fun [F F F F] [F F]", 0},
      {"_CrSensorCallBack", 4, "fun [Chn I fun [ObjSensorCB u0 [F F F] F F] u1 u0] ObjSensorCB", 0},
      {"_DsSensorCallBack", 1, "fun [ObjSensorCB] I", 0},
  };
  EXPECT_EQ(pluginRecord().rows, rows);

  // Unload: its lines, the manager gone, every device closed once.
  clearOutput();
  EXPECT_EQ(kivoPlugin_sensor.unload(), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, "\n"},
                                              {2, " > Unloading Sensor Support\n"},
                                              {2, " > Successfully unloaded\n\n"}}));
  EXPECT_EQ(SSensorManager::Instance(), nullptr);
  for (int i : {0, 2, 3}) EXPECT_EQ(sdl.list[i].closes, 1) << i;
  EXPECT_EQ(sdl.list[1].opens + sdl.list[1].closes, 0);
  EXPECT_EQ(sdl.quits, std::vector<Uint32>{SDL_INIT_SENSOR});

  // Its hooks are the main-loop, pause and resume hooks (the registry's
  // tests put them in its slot from the module); pausing and resuming a
  // loaded plug-in log nothing.
  ASSERT_EQ(loadPlugin(kivoPlugin_sensor.load), 0);
  ASSERT_NE(kivoPlugin_sensor.mainLoop, nullptr);
  ASSERT_NE(kivoPlugin_sensor.pause, nullptr);
  ASSERT_NE(kivoPlugin_sensor.resume, nullptr);
  EXPECT_EQ(kivoPlugin_sensor.windowEvent, nullptr);
  clearOutput();
  EXPECT_EQ(kivoPlugin_sensor.pause(), 0);
  EXPECT_EQ(kivoPlugin_sensor.resume(), 0);
  EXPECT_TRUE(lines().empty());
}

// ---- finding, switching ------------------------------------------------------------------------

TEST_F(SensorTest, SensorsAreFoundInDeviceOrderAndAKindFindsItsLowestIndex)
{
  EXPECT_EQ(sdl.openOrder, (std::vector<int>{0, 2, 3}));
  const std::vector<SSensor*> list = SSensorManager::Instance()->GetSensorList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(static_cast<SSDLSensor*>(list[0])->Index(), 0);
  EXPECT_EQ(static_cast<SSDLSensor*>(list[1])->Index(), 2);
  EXPECT_EQ(static_cast<SSDLSensor*>(list[2])->Index(), 3);
  EXPECT_EQ(sensor(SENSOR_TYPE_ACCELEROMETER)->Index(), 0);
  EXPECT_EQ(sensor(SENSOR_TYPE_GYROSCOPE)->Index(), 2);
  const std::string expected[] = {"0", "1", "0", "1", "0", "0", "1"};
  for (int kind = 0; kind <= 6; kind++)
    EXPECT_EQ(runI("fun main() = _IsSensorAvailable " + std::to_string(kind) + ";;"), expected[kind]) << kind;
  EXPECT_EQ(runI("fun main() = _IsSensorAvailable SENSOR_TYPE_ORIENTATION;;"), "1");
  EXPECT_TRUE(lines().empty());
}

TEST_F(SensorTest, SetSensorEnableRunsOnTheMainThreadAndKindSixIsNoSensor)
{
  prepare("fun on(k, f) = _SetSensorEnable k f;;\nfun is(k) = _IsSensorEnabled k;;\n"
          "fun onNil(k) = _SetSensorEnable k nil;;\n");
  struct Case {
    std::vector<int32_t> args;
    const char* fn;
    std::string result;
  } cases[] = {
      {{6}, "is", "0"},        {{1, 1}, "on", "1"}, {{6}, "is", "0"},       {{3, 1}, "on", "1"},
      {{6}, "is", "1"},        {{1}, "is", "1"},    {{6, 1}, "on", "-1"},   {{6}, "is", "1"},
      {{1, 0}, "on", "1"},     {{1}, "is", "0"},    {{6}, "is", "0"},       {{1, 5}, "on", "1"},
      {{1, -2}, "on", "1"},    {{1}, "is", "0"},    {{1, 1}, "on", "1"},    {{1}, "onNil", "1"},
      {{1}, "is", "0"},        {{6, 0}, "on", "-1"}, {{3}, "is", "1"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(call(c.fn, c.args), 1);
    EXPECT_EQ(result, c.result) << c.fn << " " << c.args[0];
  }
  // Every switch ran its body away from the calling thread.
  EXPECT_EQ(mainThreadCalls, 9);
  ASSERT_EQ(managerRecord.enableThreads.size(), 9u);
  for (const std::thread::id& id : managerRecord.enableThreads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_TRUE(lines().empty());

  // Kind 6 has no sensor to read.
  EXPECT_EQ(runF("fun main() = _GetVectorData SENSOR_TYPE_ORIENTATION;;"), "nil");
  EXPECT_EQ(runF("fun main() = _GetFloatData SENSOR_TYPE_ORIENTATION;;"), "nil");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_GetVectorData : invalid sensor\n"},
                                              {16, "_GetFloatData : invalid sensor\n"}}));

  // A main thread that runs no job any more changes nothing.
  CallMainThread = stoppingService;
  EXPECT_EQ(runI("fun main() = _SetSensorEnable 1 1;;"), "nil");
  EXPECT_EQ(runI("fun main() = _SetSensorEnable 3 0;;"), "nil");
  EXPECT_EQ(runI("fun main() = _IsSensorEnabled 1;;"), "0");
  EXPECT_EQ(runI("fun main() = _IsSensorEnabled 3;;"), "1");
}

TEST_F(SensorTest, KindsWithNoSensorAndNilKindsGiveNilWithTheirLines)
{
  struct Case {
    std::string expression, result;
    LoggedLine line;
  } cases[] = {
      {"_IsSensorEnabled 2", "nil", {16, "_SetSensorEnable : invalid sensor\n"}},
      {"_SetSensorEnable 5 1", "nil", {16, "_SetSensorEnable : invalid sensor\n"}},
      {"_GetVectorData 4", "nil", {16, "_SetSensorEnable : invalid sensor\n"}},
      {"_GetFloatData 0", "nil", {16, "_SetSensorEnable : invalid sensor\n"}},
      {"_IsSensorAvailable nil", "nil", {2, "_IsSensorAvailable : No Sensor Type Given\n"}},
      {"_IsSensorEnabled nil", "nil", {2, "_IsSensorEnabled : No Sensor Type Given\n"}},
      {"_SetSensorEnable nil 1", "nil", {2, "_SetSensorEnable : No Sensor Type Given\n"}},
      {"_GetVectorData nil", "nil", {2, "_GetVectorData : No Sensor Type Given\n"}},
      {"_GetFloatData nil", "nil", {2, "_GetFloatData : No Sensor Type Given\n"}},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(runF("fun main() = " + c.expression + ";;"), c.result) << c.expression;
    EXPECT_EQ(lines(), std::vector<LoggedLine>{c.line}) << c.expression;
  }
  EXPECT_EQ(mainThreadCalls, 0);
}

// ---- frames --------------------------------------------------------------------------------------

TEST_F(SensorTest, EachFrameReadsEnabledSensorsOnceAndCallsBackInALaterFrame)
{
  prepare("fun setup() =\n"
          "  _SetSensorEnable SENSOR_TYPE_ACCELEROMETER 1; _SetSensorEnable SENSOR_TYPE_GYROSCOPE 1;\n"
          "  set a = _CrSensorCallBack _channel SENSOR_TYPE_ACCELEROMETER @got 1;\n"
          "  set b = _CrSensorCallBack _channel SENSOR_TYPE_ACCELEROMETER @got 2; 0;;\n"
          "fun acc() = _GetVectorData SENSOR_TYPE_ACCELEROMETER;;\n"
          "fun g() = _GetVectorData SENSOR_TYPE_GYROSCOPE;;\n"
          "fun s() = _GetFloatData SENSOR_TYPE_GYROSCOPE;;\n"
          "fun off() = _SetSensorEnable SENSOR_TYPE_ACCELEROMETER 0;;\n");
  ASSERT_EQ(call("setup"), 1);
  sdl.list[0].values[0] = 1.5f, sdl.list[0].values[1] = -2.25f, sdl.list[0].values[2] = 9.75f;
  sdl.list[2].values[0] = 0.5f, sdl.list[2].values[1] = 0.125f;
  sdl.list[3].values[0] = 77;
  EXPECT_EQ(callF("acc"), "[0 0 0]");  // nothing read yet
  frame();
  EXPECT_EQ(sdl.list[0].reads, 1);
  EXPECT_EQ(sdl.list[2].reads, 1);
  EXPECT_EQ(sdl.list[3].reads, 0);  // the second accelerometer stays off
  EXPECT_TRUE(samples.empty()) << "a callback ran in the frame that read its sample";
  turn();
  EXPECT_EQ(samples, (std::vector<std::string>{"1 | 1.5 -2.25 9.75 | 0 | 0", "2 | 1.5 -2.25 9.75 | 0 | 0"}));
  EXPECT_EQ(callF("acc"), "[1.5 -2.25 9.75]");

  // The gyroscope has no registration and still keeps its latest sample.
  EXPECT_EQ(callF("g"), "[0.5 0.125 0]");
  EXPECT_EQ(callF("s"), "0");

  // A failed read: a zero sample kept, nothing posted.
  sdl.list[0].failing = true;
  samples.clear();
  frame();
  turn();
  EXPECT_TRUE(samples.empty());
  EXPECT_EQ(callF("acc"), "[0 0 0]");
  sdl.list[0].failing = false;

  // Disabled: not read at all.
  ASSERT_EQ(call("off"), 1);
  const int before = sdl.list[0].reads;
  frame();
  turn();
  EXPECT_EQ(sdl.list[0].reads, before);
  EXPECT_EQ(sdl.list[2].reads, 3);
  EXPECT_TRUE(samples.empty());
  EXPECT_TRUE(masked(2).empty());
}

TEST_F(SensorTest, TheOrientationIsFusedOnlyWhileBothKindsAreOn)
{
  prepare("fun q() = _GetDeviceQuaternionOrientation 0;;\nfun qNil() = _GetDeviceQuaternionOrientation nil;;\n"
          "fun acc(f) = _SetSensorEnable SENSOR_TYPE_ACCELEROMETER f;;\n"
          "fun gyro(f) = _SetSensorEnable SENSOR_TYPE_GYROSCOPE f;;\n"
          "fun reg() = set a = _CrSensorCallBack _channel SENSOR_TYPE_ACCELEROMETER @got 7; 0;;\n");
  EXPECT_EQ(callF("q"), "[0 0 0 1]");
  EXPECT_EQ(callF("qNil"), "[0 0 0 1]");
  sdl.list[0].values[2] = 9.81f;
  // The accelerometer alone: its samples posted, the tracker unfed.
  ASSERT_EQ(call("acc", {1}), 1);
  ASSERT_EQ(call("reg"), 1);
  for (int i = 0; i < 3; i++) {
    frame();
    turn();
  }
  EXPECT_EQ(samples.size(), 3u);
  EXPECT_FALSE(SSensorManager::Instance()->GetOrientationTracker()->isReady());
  EXPECT_EQ(callF("q"), "[0 0 0 1]");
  // Both, at rest: aligned at once, then the fixed axis quaternion.
  ASSERT_EQ(call("gyro", {1}), 1);
  EXPECT_EQ(callF("q"), "[0 0 0 1]");  // on, but nothing fed yet
  frame();
  EXPECT_TRUE(SSensorManager::Instance()->GetOrientationTracker()->isReady());
  // The fixed axis quaternion, as a script's floats hold it.
  const std::string axis = "[" + floatText(FTOO(-0.70710677f)) + " 0 0 " + floatText(FTOO(0.70710677f)) + "]";
  EXPECT_EQ(callF("q"), axis);
  EXPECT_EQ(callF("qNil"), axis);
  // Switched off again: the identity, the filter's state kept.
  ASSERT_EQ(call("gyro", {0}), 1);
  EXPECT_EQ(callF("q"), "[0 0 0 1]");
  EXPECT_TRUE(SSensorManager::Instance()->GetOrientationTracker()->isReady());
  EXPECT_TRUE(lines().empty());
}

// ---- registrations ---------------------------------------------------------------------------------

TEST_F(SensorTest, CallbackRegistrationsTheirFailuresAndTheirEnd)
{
  struct Case {
    std::string expression, result;
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"_CrSensorCallBack nil 1 @got 0", "nil", {{16, "Channel NIL\n"}}},
      {"_CrSensorCallBack _channel 1 nil 0", "nil", {{16, "Channel NIL\n"}}},
      {"_CrSensorCallBack _channel 2 @got 0", "nil", {{16, "Axis sensor failed\n"}}},
      {"_CrSensorCallBack _channel SENSOR_TYPE_ORIENTATION @got 0", "nil", {{16, "Axis sensor failed\n"}}},
      {"_CrSensorCallBack _channel nil @got 0", "nil", {{16, "Axis sensor failed\n"}}},
      {"if (_CrSensorCallBack _channel 3 @got nil) == nil then 0 else 1", "1", {}},
      {"_DsSensorCallBack nil", "nil", {}},
      {"_DsSensorCallBack _CrSensorCallBack _channel 1 @got 0", "0", {{16, "Sensor object destroyed.\n"}}},
      {"let _CrSensorCallBack _channel 1 @got 0 -> p in (_DsSensorCallBack p; _DsSensorCallBack p)", "0",
       {{16, "Sensor object destroyed.\n"}}},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(runI("fun main() = " + c.expression + ";;"), c.result) << c.expression;
    EXPECT_EQ(lines(), c.lines) << c.expression;
  }
  // Registrations made and deleted leave none in the sensors' lists but
  // the one whose object lives.
  EXPECT_EQ(sensor(SENSOR_TYPE_ACCELEROMETER)->CallBacks().size(), 0u);
  EXPECT_EQ(sensor(SENSOR_TYPE_GYROSCOPE)->CallBacks().size(), 1u);
}

TEST_F(SensorTest, DeletingARegistrationStopsItsSamplesAndDropsThoseAlreadyPosted)
{
  prepare("fun setup() = _SetSensorEnable 1 1;\n"
          "  set a = _CrSensorCallBack _channel 1 @got 1; set b = _CrSensorCallBack _channel 1 @got 2; 0;;\n"
          "fun dropA() = _DsSensorCallBack a;;\n");
  ASSERT_EQ(call("setup"), 1);
  sdl.list[0].values[0] = 4;
  frame();  // posts for both
  ASSERT_EQ(call("dropA"), 1);
  EXPECT_EQ(result, "0");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Sensor object destroyed.\n"}}));
  clearOutput();
  turn();
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Sensor not found\n"}}));
  EXPECT_EQ(samples, std::vector<std::string>{"2 | 4 0 0 | 0 | 0"});
  samples.clear();
  clearOutput();
  frame();
  turn();
  EXPECT_EQ(samples, std::vector<std::string>{"2 | 4 0 0 | 0 | 0"});
  EXPECT_TRUE(lines().empty());
  ASSERT_EQ(call("dropA"), 1);
  EXPECT_EQ(result, "0");
  EXPECT_TRUE(lines().empty());
}

TEST_F(SensorTest, ASampleMadeForAnEarlierRegistrationNeverReachesALaterOneAtItsAddress)
{
  prepare("fun setup() = set a = _CrSensorCallBack _channel 1 @got 5; 0;;\n");
  ASSERT_EQ(call("setup"), 1);
  ASSERT_EQ(sensor(SENSOR_TYPE_ACCELEROMETER)->CallBacks().size(), 1u);
  SSensorCb* live = sensor(SENSOR_TYPE_ACCELEROMETER)->CallBacks()[0];
  SSensorData d;
  d.x = 3;
  SensorTestPost(live, live->number - 1, d);  // an older registration's number, at this address
  SensorTestPost(live, live->number + 1, d);
  turn();
  EXPECT_TRUE(samples.empty());
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Sensor not found\n"}, {16, "Sensor not found\n"}}));
  SensorTestPost(live, live->number, d);
  turn();
  EXPECT_EQ(samples, std::vector<std::string>{"5 | 3 0 0 | 0 | 0"});
}

TEST_F(SensorTest, RemovingARegistrationWhoseEntryIsGoneStillFreesIt)
{
  SSensorManager* mgr = SSensorManager::Instance();
  SSensorCb* cb = mgr->AddSensorCallBack(SENSOR_TYPE_GYROSCOPE);
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->type, SENSOR_TYPE_GYROSCOPE);
  SSensorCb* other = mgr->AddSensorCallBack(SENSOR_TYPE_GYROSCOPE);
  EXPECT_GT(other->number, cb->number);
  sensor(SENSOR_TYPE_GYROSCOPE)->RemoveCallBack(cb);
  EXPECT_EQ(sensor(SENSOR_TYPE_GYROSCOPE)->CallBacks(), std::vector<SSensorCb*>{other});
  mgr->RemoveSensorCallBack(cb);  // freed all the same (the leak checker watches)
  mgr->RemoveSensorCallBack(other);
  mgr->RemoveSensorCallBack(nullptr);
  EXPECT_TRUE(sensor(SENSOR_TYPE_GYROSCOPE)->CallBacks().empty());
  EXPECT_EQ(mgr->AddSensorCallBack(SENSOR_TYPE_LIGHT), nullptr);
}

TEST_F(SensorTest, UnloadClosesEveryDeviceAndFreesWhatIsLeft)
{
  prepare("fun setup() = _SetSensorEnable 1 1; set a = _CrSensorCallBack _channel 1 @got 1; 0;;\n");
  ASSERT_EQ(call("setup"), 1);
  frame();  // a sample posted and never handled
  OBJinit();  // the objects forgotten without their destroy callbacks
  kivoPlugin_sensor.unload();
  for (int i : {0, 2, 3}) EXPECT_EQ(sdl.list[i].closes, 1) << i;
  EXPECT_EQ(SSensorManager::Instance(), nullptr);
  // The main loop with no manager does nothing.
  EXPECT_EQ(kivoPlugin_sensor.mainLoop(&m), 0);
}

// ---- vibration, location -------------------------------------------------------------------------------

TEST_F(SensorTest, VibrationAndLocationNatives)
{
  struct Case {
    std::string expression, result;
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"_SetDeviceVibration 0", "nil", {{2, "_SetDeviceVibration : Define a correct time duration\n"}}},
      {"_SetDeviceVibration (0 - 5)", "nil", {{2, "_SetDeviceVibration : Define a correct time duration\n"}}},
      {"_SetDeviceVibration nil", "nil", {{2, "_SetDeviceVibration : Define a time duration\n"}}},
      {"_SetDeviceVibration 1", "1", {}},
      {"_SetDeviceVibrationPattern nil 1", "nil", {{2, "_SetDeviceVibrationPattern : Define a pattern\n"}}},
      {"_SetDeviceVibrationPattern (100 :: nil :: (0 - 1) :: 200 :: (0 - 1) :: nil :: 300 :: nil) 1", "1", {}},
      {"_SetDeviceVibrationPattern (5 :: nil) nil", "1", {}},
      {"_StartDeviceVibration", "1", {}},
      {"_StopDeviceVibration", "1", {}},
      {"_StartDeviceLocation", "1", {}},
      {"_StopDeviceLocation", "1", {}},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(runI("fun main() = " + c.expression + ";;"), c.result) << c.expression;
    EXPECT_EQ(lines(), c.lines) << c.expression;
  }
  EXPECT_EQ(managerRecord.vibrations, std::vector<int>{1});
  ASSERT_EQ(managerRecord.patterns.size(), 2u);
  EXPECT_EQ(managerRecord.patterns[0].first, (std::vector<int>{100, 200, 300}));
  EXPECT_TRUE(managerRecord.patterns[0].second);
  EXPECT_EQ(managerRecord.patterns[1].first, std::vector<int>{5});
  EXPECT_FALSE(managerRecord.patterns[1].second);
  EXPECT_EQ(runF("fun main() = _GetDeviceLocation;;"), "nil");
}

// ---- the geodesic offset --------------------------------------------------------------------------------

TEST_F(SensorTest, LocationOffsetThroughTheNative)
{
  struct Case {
    std::string arguments, result;
  } cases[] = {
      {"0.3 0.5 0.3 0.5", "[0 0]"},
      {"0.0 0.0 3.1363 0.0087", "[0 0]"},  // nearly antipodal: no convergence
      {"nil 0.5 0.3 0.5", "nil"},
      {"0.1 nil 0.3 0.5", "nil"},
      {"0.1 0.5 nil 0.5", "nil"},
      {"0.1 0.5 0.3 nil", "nil"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runF("fun main() = _GetLocationOffset " + c.arguments + ";;"), c.result) << c.arguments;

  // Against GeodSolve, from angles a script's floats hold exactly.
  const float lon1 = 0.0625f, lat1 = 0.8125f, lon2 = 0.046875f, lat2 = 0.875f;
  char line[256];
  snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g", lat1 * 180 / 3.141592653589793, lon1 * 180 / 3.141592653589793,
           lat2 * 180 / 3.141592653589793, lon2 * 180 / 3.141592653589793);
  int status = -1;
  std::istringstream out(runTool("echo '" + std::string(line) + "' | GeodSolve -i -p 12", &status));
  ASSERT_EQ(status, 0);
  double azi1, azi2, s12;
  out >> azi1 >> azi2 >> s12;
  const std::string got = runF("fun main() = _GetLocationOffset 0.0625 0.8125 0.046875 0.875;;");
  float east = 0, north = 0;
  ASSERT_EQ(sscanf(got.c_str(), "[%f %f]", &east, &north), 2) << got;
  EXPECT_NEAR(east, s12 * std::sin(azi1 * 3.141592653589793 / 180), 0.1);
  EXPECT_NEAR(north, s12 * std::cos(azi1 * 3.141592653589793 / 180), 0.1);
  EXPECT_GT(north, 0);
  EXPECT_LT(east, 0);
}

}  // namespace
