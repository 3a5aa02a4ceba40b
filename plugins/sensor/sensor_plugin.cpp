// The "sensor" plug-in: the package "SensorsEngine.pkg-1.0", the device's
// motion sensors through the sensor manager, a callback registration per
// script object of type ObjSensorCB (a pointer block holding the
// SSensorCb, whose address is also the object's handle), the fused
// orientation, the vibration and location natives (which do nothing on
// this platform) and the geodesic offset between two positions.
//
// Invariants: a posted sample carries the number of the registration it
// was made for, and its hook fires only while a live registration at that
// address has that number (a registration deleted and another made before
// the frame may take the old address). Posted samples wait in the outbox
// until their hook runs, so those never handled are freed at unload.
#include "plugins/sensor/sensor_plugin.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/plugin_main_thread.h"
#include "plugins/plugin_outbox.h"
#include "plugins/plugin_table.h"
#include "plugins/sensor/geodesic.h"
#include "plugins/sensor/sensor_manager.h"

namespace {

PluginKernel ww;

constexpr int KIVO_SENSOR_NB_CB = 1;
constexpr int KIVO_SENSOR_DATA_CB = 0;

struct SensorPost {
  uint64_t registration;  // the number of the registration it was made for
  SSensorData data;
};

// The plug-in's state, reset at load; VM thread only.
struct SensorState {
  Mmachine* machine = nullptr;
  int OBJSENSORKIVO = -1;
  int SENSOR_DATA_CB = -1;
  std::map<SSensorCb*, uint64_t> live;  // registrations with an object -> their numbers
  void reset() { *this = SensorState(); }
};
SensorState S;

PluginOutbox<SensorPost> outbox;

int64_t handleOf(SSensorCb* cb) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(cb)); }

void postSample(SSensorCb* cb, const SSensorData& data)
{
  const int64_t id = outbox.put(std::make_unique<SensorPost>(SensorPost{cb->number, data}));
  ww.OBJpostEvent(S.SENSOR_DATA_CB, handleOf(cb), id);
}

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

// A float as a value word: NaN reads as nil.
int32_t floatWord(double v)
{
  const float f = static_cast<float>(v);
  return std::isnan(f) ? NIL : FTOO(f);
}

// Pushes a tuple of n floats; 0, or the failing code.
int pushFloats(Mmachine* m, const double* values, int n)
{
  for (int i = 0; i < n; i++)
    if (int rc = ww.MMpush(m, floatWord(values[i]))) return rc;
  if (int rc = ww.MMpush(m, ITOO(n))) return rc;
  return ww.MBdeftab(m);
}

// Leaves a tuple of n floats as the result of a native of argc arguments.
int floatsResult(Mmachine* m, int argc, const double* values, int n)
{
  if (argc == 0 && ww.MMpush(m, NIL)) return -1;  // a slot for the result
  const int32_t pp = m->pp;
  if (pushFloats(m, values, n) != 0) {
    m->pp = pp;
    result(m, argc ? argc : 1, NIL);
    return -1;
  }
  const int32_t t = ww.MMpull(m);
  return result(m, argc ? argc : 1, t);
}

SSensorManager* manager() { return SSensorManager::Instance(); }

int destroySensorObj(Mmachine* m, int64_t, int32_t value)
{
  if (auto* cb = static_cast<SSensorCb*>(ww.MMreadPointer(m, value))) {
    S.live.erase(cb);
    if (SSensorManager* mgr = manager())
      mgr->RemoveSensorCallBack(cb);
    else
      delete cb;
  }
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "Sensor object destroyed.\n");
  return 0;
}

int getSensorData(Mmachine* m, int64_t handle, int64_t id)
{
  std::unique_ptr<SensorPost> post = outbox.take(id);
  if (!post) return 0;
  auto it = S.live.find(reinterpret_cast<SSensorCb*>(static_cast<intptr_t>(handle)));
  const bool same = it != S.live.end() && it->second == post->registration;
  if (!same || ww.OBJbeginreflex(m, S.OBJSENSORKIVO, handle, KIVO_SENSOR_DATA_CB) != 0) {
    ww.MMechostr(16, "Sensor not found\n");
    return 0;
  }
  const int32_t pp = m->pp;
  const double xyz[3] = {post->data.x, post->data.y, post->data.z};
  if (pushFloats(m, xyz, 3) || ww.MMpush(m, floatWord(post->data.scalar)) ||
      ww.MMpush(m, floatWord(post->data.scalar2))) {
    m->pp = pp;  // nothing of the half-made call stays on the stack
    return -1;
  }
  return ww.OBJcallreflex(m, 3);
}

// ---- availability and switching ---------------------------------------------

int _IsSensorAvailable(Mmachine* m)
{
  const int32_t kind = ww.MMget(m, 0);
  if (kind == NIL) {
    ww.MMechostr(2, "_IsSensorAvailable : No Sensor Type Given\n");
    return result(m, 1, NIL);
  }
  if (!manager()) {
    ww.MMechostr(2, "_IsSensorAvailable : No Sensor Manager Initialized\n");
    return result(m, 1, NIL);
  }
  return result(m, 1, ITOO(manager()->IsAvailable(OTOI(kind)) ? 1 : 0));
}

// The checks the kind natives share: 0 when the kind can be used, else
// the native's result (nil, after its line). Every unavailable kind logs
// the same line, whichever native asked.
bool kindUsable(const char* native, int32_t kind, int managerMask)
{
  if (kind == NIL) {
    ww.MMechostr(2, "%s : No Sensor Type Given\n", native);
    return false;
  }
  if (!manager()) {
    ww.MMechostr(managerMask, "%s : No Sensor Manager Initialized\n", native);
    return false;
  }
  if (!manager()->IsAvailable(OTOI(kind))) {
    ww.MMechostr(16, "_SetSensorEnable : invalid sensor\n");
    return false;
  }
  return true;
}

int _IsSensorEnabled(Mmachine* m)
{
  const int32_t kind = ww.MMget(m, 0);
  if (!kindUsable("_IsSensorEnabled", kind, 2)) return result(m, 1, NIL);
  return result(m, 1, ITOO(manager()->IsEnabled(OTOI(kind)) ? 1 : 0));
}

// The switch travels to the main thread in place of the machine.
struct EnableJob {
  int kind;
  bool on;
  int answer = 0;
  bool ran = false;
};
int runEnable(Mmachine* carrier)
{
  EnableJob* j = reinterpret_cast<EnableJob*>(carrier);
  if (SSensorManager* mgr = manager()) {
    j->answer = mgr->SetSensorEnable(j->kind, j->on);
    j->ran = true;
  }
  return 0;
}

int _SetSensorEnable(Mmachine* m)
{
  const int32_t on = ww.MMget(m, 0), kind = ww.MMget(m, 1);
  if (!kindUsable("_SetSensorEnable", kind, 2)) return result(m, 2, NIL);
  EnableJob job{OTOI(kind), on != NIL && OTOI(on) >= 1};
  if (CallMainThread) CallMainThread(runEnable, reinterpret_cast<Mmachine*>(&job));
  // A main thread that runs no job any more (the service stopping) has
  // changed nothing.
  if (!job.ran) return result(m, 2, NIL);
  // Kind 6 is there but is no sensor of its own.
  return result(m, 2, ITOO(job.answer == 1 ? 1 : -1));
}

// ---- readings ------------------------------------------------------------------

int _GetVectorData(Mmachine* m)
{
  const int32_t kind = ww.MMget(m, 0);
  if (!kindUsable("_GetVectorData", kind, 16)) return result(m, 1, NIL);
  SSensor* s = manager()->GetSensorByType(OTOI(kind));
  if (!s) {
    ww.MMechostr(16, "_GetVectorData : invalid sensor\n");
    return result(m, 1, NIL);
  }
  const SSensorData d = s->GetData();
  const double xyz[3] = {d.x, d.y, d.z};
  return floatsResult(m, 1, xyz, 3);
}

int _GetFloatData(Mmachine* m)
{
  const int32_t kind = ww.MMget(m, 0);
  if (!manager()) {
    ww.MMechostr(16, "_GetFloatData : No Sensor Manager Initialized\n");
    return result(m, 1, NIL);
  }
  if (!kindUsable("_GetFloatData", kind, 16)) return result(m, 1, NIL);
  SSensor* s = manager()->GetSensorByType(OTOI(kind));
  if (!s) {
    ww.MMechostr(16, "_GetFloatData : invalid sensor\n");
    return result(m, 1, NIL);
  }
  return result(m, 1, floatWord(s->GetData().scalar));
}

// The argument (milliseconds) is handed on as seconds; the tracker's
// prediction is fixed and does not use it.
int _GetDeviceQuaternionOrientation(Mmachine* m)
{
  const int32_t ms = ww.MMget(m, 0);
  if (!manager()) {
    ww.MMechostr(16, "_GetDeviceQuaternionOrientation : No Sensor Manager Initialized\n");
    return result(m, 1, NIL);
  }
  if (!manager()->IsAvailable(SENSOR_TYPE_ORIENTATION)) {
    ww.MMechostr(16, "_GetDeviceQuaternionOrientation : sensor not available\n");
    return result(m, 1, NIL);
  }
  const double seconds = ms == NIL ? 0.0 : OTOI(ms) / 1000.0;
  const Quaternion q = manager()->GetDeviceOrientation(seconds);
  const double xyzw[4] = {q.x, q.y, q.z, q.w};
  if (floatsResult(m, 1, xyzw, 4) != 0) {
    ww.MMechostr(16, "_GetDeviceQuaternionOrientation : memory allocation error\n");
    return -1;
  }
  return 0;
}

// ---- vibration and location ------------------------------------------------------

int _SetDeviceVibration(Mmachine* m)
{
  const int32_t ms = ww.MMget(m, 0);
  if (ms == NIL) {
    ww.MMechostr(2, "_SetDeviceVibration : Define a time duration\n");
    return result(m, 1, NIL);
  }
  if (OTOI(ms) <= 0) {
    ww.MMechostr(2, "_SetDeviceVibration : Define a correct time duration\n");
    return result(m, 1, NIL);
  }
  if (!manager()) {
    ww.MMechostr(2, "_SetDeviceVibration : No Sensor Manager Initialized\n");
    return result(m, 1, NIL);
  }
  manager()->Vibrate(OTOI(ms));
  return result(m, 1, ITOO(1));
}

int _SetDeviceVibrationPattern(Mmachine* m)
{
  const int32_t repeat = ww.MMget(m, 0), list = ww.MMget(m, 1);
  if (list == NIL) {
    ww.MMechostr(2, "_SetDeviceVibrationPattern : Define a pattern\n");
    return result(m, 2, NIL);
  }
  if (!manager()) {
    ww.MMechostr(2, "_SetDeviceVibrationPattern : No Sensor Manager Initialized\n");
    return result(m, 2, NIL);
  }
  std::vector<int> durations;
  for (int32_t cell = list; cell != NIL; cell = ww.MMfetch(m, OTOP(cell), 1)) {
    const int32_t e = ww.MMfetch(m, OTOP(cell), 0);
    if (e != NIL && OTOI(e) != -1) durations.push_back(OTOI(e));
  }
  manager()->VibratePattern(durations, repeat != NIL && OTOI(repeat) >= 1);
  return result(m, 2, ITOO(1));
}

// The natives of no argument with nothing to answer but 1.
template <void (SSensorManager::*Operation)()>
int managerCall(Mmachine* m, const char* native)
{
  if (!manager()) {
    ww.MMechostr(2, "%s : No Sensor Manager Initialized\n", native);
    return ww.MMpush(m, NIL);
  }
  (manager()->*Operation)();
  return ww.MMpush(m, ITOO(1));
}
int _StartDeviceVibration(Mmachine* m)
{
  return managerCall<&SSensorManager::StartVibration>(m, "_StartDeviceVibration");
}
int _StopDeviceVibration(Mmachine* m) { return managerCall<&SSensorManager::StopVibration>(m, "_StopDeviceVibration"); }
int _StartDeviceLocation(Mmachine* m)
{
  return managerCall<&SSensorManager::StartLocationService>(m, "_StartDeviceLocation");
}
int _StopDeviceLocation(Mmachine* m)
{
  return managerCall<&SSensorManager::StopLocationService>(m, "_StopDeviceLocation");
}

int _GetDeviceLocation(Mmachine* m)
{
  if (!manager()) {
    ww.MMechostr(2, "_GetDeviceLocation : No Sensor Manager Initialized\n");
    return ww.MMpush(m, NIL);
  }
  float longitude = 0, latitude = 0, altitude = 0;
  if (!manager()->GetLocation(longitude, latitude, altitude)) return ww.MMpush(m, NIL);
  const double where[3] = {longitude, latitude, altitude};
  return floatsResult(m, 0, where, 3);
}

int _GetLocationOffset(Mmachine* m)
{
  double a[4];
  for (int i = 0; i < 4; i++) {
    const int32_t w = ww.MMget(m, 3 - i);
    if (w == NIL) return result(m, 4, NIL);
    const float f = OTOF(w);
    a[i] = std::isnan(f) ? 0.0 : f;
  }
  const GeodesicOffset g = GeodesicInverse(a[0], a[1], a[2], a[3]);
  const double offset[2] = {g.east, g.north};
  return floatsResult(m, 4, offset, 2);
}

// ---- callbacks ---------------------------------------------------------------------

// (channel, kind, callback, user value)
int _CrSensorCallBack(Mmachine* m)
{
  const int32_t callback = ww.MMget(m, 1), kind = ww.MMget(m, 2), channel = ww.MMget(m, 3);
  if (channel == NIL || callback == NIL) {
    ww.MMechostr(16, "Channel NIL\n");
    return result(m, 4, NIL);
  }
  SSensorCb* cb = kind != NIL && manager() ? manager()->AddSensorCallBack(OTOI(kind)) : nullptr;
  if (!cb) {
    ww.MMechostr(16, "Axis sensor failed\n");
    return result(m, 4, NIL);
  }
  const int32_t pp = m->pp;
  auto undo = [&](int status) {
    manager()->RemoveSensorCallBack(cb);
    m->pp = pp;
    result(m, 4, NIL);
    return status;
  };
  if (ww.MMpush(m, channel) != 0 || ww.MMpushPointer(m, cb) != 0) return undo(-1);
  if (int status = ww.OBJcreate(m, S.OBJSENSORKIVO, handleOf(cb), -1, 0)) return undo(status);
  S.live[cb] = cb->number;
  // Stack (top last): channel kind callback user object; the callback and
  // the user value go on top for the reflex, which leaves the object.
  // A failure from here on leaves the object without its callback; it goes
  // with its channel.
  auto fail = [&](int status) {
    m->pp = pp;
    result(m, 4, NIL);
    return status;
  };
  if (ww.MMpush(m, ww.MMget(m, 2)) != 0 || ww.MMpush(m, ww.MMget(m, 2)) != 0) return fail(-1);
  if (int status = ww.OBJaddreflex(m, S.OBJSENSORKIVO, KIVO_SENSOR_DATA_CB)) return fail(status);
  const int32_t object = ww.MMpull(m);
  return result(m, 4, object);
}

int _DsSensorCallBack(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return 0;  // nil stays as the result
  ww.OBJdelTM(m, S.OBJSENSORKIVO, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

const NativeDefinition sSensorDef[] = {
    {"ObjSensorCB", -3, nullptr, nullptr},
    {"SENSOR_TYPE_UNKNOWN", -1, "I", KIVO_VALUE(ITOO(SENSOR_TYPE_UNKNOWN))},
    {"SENSOR_TYPE_ACCELEROMETER", -1, "I", KIVO_VALUE(ITOO(SENSOR_TYPE_ACCELEROMETER))},
    {"SENSOR_TYPE_MAGNETIC_FIELD", -1, "I", KIVO_VALUE(ITOO(SENSOR_TYPE_MAGNETIC_FIELD))},
    {"SENSOR_TYPE_GYROSCOPE", -1, "I", KIVO_VALUE(ITOO(SENSOR_TYPE_GYROSCOPE))},
    {"SENSOR_TYPE_LIGHT", -1, "I", KIVO_VALUE(ITOO(SENSOR_TYPE_LIGHT))},
    {"SENSOR_TYPE_PROXIMITY", -1, "I", KIVO_VALUE(ITOO(SENSOR_TYPE_PROXIMITY))},
    {"SENSOR_TYPE_ORIENTATION", -1, "I", KIVO_VALUE(ITOO(SENSOR_TYPE_ORIENTATION))},
    {"_IsSensorAvailable", 1, "fun [I] I", _IsSensorAvailable},
    {"_IsSensorEnabled", 1, "fun [I] I", _IsSensorEnabled},
    {"_SetSensorEnable", 2, "fun [I I] I", _SetSensorEnable},
    {"_GetVectorData", 1, "fun [I] [F F F]", _GetVectorData},
    {"_GetFloatData", 1, "fun [I] F", _GetFloatData},
    {"_GetDeviceQuaternionOrientation", 1, "fun [I] [F F F F]", _GetDeviceQuaternionOrientation},
    {"_SetDeviceVibration", 1, "fun [I] I", _SetDeviceVibration},
    {"_SetDeviceVibrationPattern", 2, "fun [[I r1] I] I", _SetDeviceVibrationPattern},
    {"_StartDeviceVibration", 0, "fun [] I", _StartDeviceVibration},
    {"_StopDeviceVibration", 0, "fun [] I", _StopDeviceVibration},
    {"_StartDeviceLocation", 0, "fun [] I", _StartDeviceLocation},
    {"_StopDeviceLocation", 0, "fun [] I", _StopDeviceLocation},
    {"_GetDeviceLocation", 0, "fun [] [F F F]", _GetDeviceLocation},
    {"_GetLocationOffset", 4, "fun [F F F F] [F F]", _GetLocationOffset},
    {"_CrSensorCallBack", 4, "fun [Chn I fun [ObjSensorCB u0 [F F F] F F] u1 u0] ObjSensorCB", _CrSensorCallBack},
    {"_DsSensorCallBack", 1, "fun [ObjSensorCB] I", _DsSensorCallBack},
};

int LoadSensor(Mmachine* m)
{
  const int rc = ww.PKhardpak2(m, "SensorsEngine.pkg-1.0", sizeof sSensorDef / sizeof sSensorDef[0], sSensorDef);
  SSensorManager::GetInstance();
  ww.MMechostr(2, " > Successfully Loaded\n\n");
  return rc;
}

int CloseSensor()
{
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Unloading Sensor Support\n");
  SSensorManager::Kill();
  ww.MMechostr(2, " > Successfully unloaded\n\n");
  return 0;
}

}  // namespace

int KivoSensorLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  S.reset();
  S.machine = m;
  CallMainThread = reinterpret_cast<CallMainThreadService>(ww.SCgetExtra("callMainThread"));
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Loading Sensor Support\n");
  S.OBJSENSORKIVO = ww.OBJregister(KIVO_SENSOR_NB_CB, 1, destroySensorObj, "OBJSENSORKIVO");
  S.SENSOR_DATA_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(S.SENSOR_DATA_CB, getSensorData);
  SSensorManager::links = {postSample, [](int mask, const std::string& line) { ww.MMechostr(mask, "%s", line.c_str()); }};
  return LoadSensor(m);
}

int KivoSensorUnloadPlugin()
{
  const int rc = CloseSensor();
  // Every object is gone by now and took its registration; one left (its
  // object never deleted) is freed here.
  for (auto& [cb, number] : S.live) delete cb;
  S.live.clear();
  outbox.clear();
  SSensorManager::links = {};
  return rc;
}

int KivoSensorMainLoopPlugin(Mmachine*)
{
  if (SSensorManager* mgr = manager()) mgr->Update();
  return 0;
}

// Sensors are read per frame on demand only, so pausing leaves nothing to stop.
int KivoSensorPauseWindowPlugin() { return 0; }
int KivoSensorResumeWindowPlugin() { return 0; }

void SensorTestPost(SSensorCb* cb, uint64_t number, const SSensorData& data)
{
  const int64_t id = outbox.put(std::make_unique<SensorPost>(SensorPost{number, data}));
  ww.OBJpostEvent(S.SENSOR_DATA_CB, handleOf(cb), id);
}

KIVO_PLUGIN(sensor) = {
    .name = "sensor",
    .load = KivoSensorLoadPlugin,
    .unload = KivoSensorUnloadPlugin,
    .mainLoop = KivoSensorMainLoopPlugin,
    .pause = KivoSensorPauseWindowPlugin,
    .resume = KivoSensorResumeWindowPlugin};
