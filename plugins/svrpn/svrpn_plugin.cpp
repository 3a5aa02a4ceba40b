// The "svrpn" plug-in: the package "mVRPN.pkg-1.0", VRPN devices as script
// objects of type ObjVRPN (a pointer block holding the SVrpn, whose address
// is also the object's handle). Reports arrive on the update thread and
// reach the script as posted events that fire the object's reflexes on the
// VM thread.
//
// Invariants: each device has a number never used again; a posted report
// carries it, and its hook fires only while a live device at that address
// has that number (a device removed and another made before the frame may
// take the old address). Reports wait in the outbox until their hook runs,
// so those never handled are freed at unload.
#include "plugins/svrpn/svrpn_plugin.h"

#include <unistd.h>

#include <cmath>
#include <climits>
#include <map>
#include <memory>
#include <string>

#include "plugins/plugin_outbox.h"
#include "plugins/plugin_table.h"

namespace {

PluginKernel ww;

constexpr int KIVO_VRPN_NB_CB = 8;
constexpr int KIVO_VRPN_ANALOG_CB = 0;
constexpr int KIVO_VRPN_BTN_CB = 1;
constexpr int KIVO_VRPN_BTN_STATE_CB = 2;
constexpr int KIVO_VRPN_TRACKER_CB = 3;
constexpr int KIVO_VRPN_TRACKER_VEL_CB = 4;
constexpr int KIVO_VRPN_TRACKER_ACC_CB = 5;
constexpr int KIVO_VRPN_TEXT_CB = 7;

struct VrpnPost {
  uint64_t device;  // the number of the device that made it
  std::unique_ptr<VrpnReport> report;
};

// The plug-in's state, reset at load; VM thread only, but for the event
// numbers, which the update thread reads once set.
struct VrpnState {
  int OBJ_VRPN_KIVO = -1;
  int event[VrpnReport::Text + 1] = {-1, -1, -1, -1, -1, -1, -1};  // by report kind
  uint64_t lastDevice = 0;
  std::map<SVrpn*, uint64_t> live;  // device -> its number
  void reset() { *this = VrpnState(); }
};
VrpnState S;

PluginOutbox<VrpnPost> outbox;

int64_t handleOf(SVrpn* d) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(d)); }

void postReport(SVrpn* device, uint64_t number, std::unique_ptr<VrpnReport> report)
{
  const int event = S.event[report->kind];
  const int64_t id = outbox.put(std::make_unique<VrpnPost>(VrpnPost{number, std::move(report)}));
  ww.OBJpostEvent(event, handleOf(device), id);
}

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

int32_t floatWord(float f) { return std::isnan(f) ? NIL : FTOO(f); }

int destroyVRPNObj(Mmachine* m, int64_t, int32_t value)
{
  if (auto* device = static_cast<SVrpn*>(ww.MMreadPointer(m, value))) {
    S.live.erase(device);
    sVrpnThread::GetInstance()->RemoveDevice(device);
  }
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjVRPN destroyed.\n");
  return 0;
}

int pushFloats(Mmachine* m, const float* values, int n)
{
  for (int i = 0; i < n; i++)
    if (ww.MMpush(m, floatWord(values[i]))) return -1;
  if (ww.MMpush(m, ITOO(n))) return -1;
  return ww.MBdeftab(m) ? -1 : 0;
}

// A list whose head is element 0 of words.
template <class Word>
int pushList(Mmachine* m, const std::vector<Word>& values, int32_t (*word)(Word))
{
  for (const Word& v : values)
    if (ww.MMpush(m, word(v))) return -1;
  if (ww.MMpush(m, NIL)) return -1;
  for (size_t i = 0; i < values.size(); i++)
    if (ww.MMpush(m, ITOO(2)) || ww.MBdeftab(m)) return -1;
  return 0;
}
int32_t intWord(int32_t v) { return ITOO(v); }

// The arguments of report's callback pushed; their count, or -1.
int pushReport(Mmachine* m, const VrpnReport& r)
{
  switch (r.kind) {
    case VrpnReport::Analog: return pushList<float>(m, r.analog, floatWord) ? -1 : 1;
    case VrpnReport::Buttons: return pushList<int32_t>(m, r.buttons, intWord) ? -1 : 1;
    case VrpnReport::ButtonState:
      return ww.MMpush(m, ITOO(r.number)) || ww.MMpush(m, ITOO(r.state)) ? -1 : 2;
    case VrpnReport::Tracker:
    case VrpnReport::TrackerVelocity:
    case VrpnReport::TrackerAcceleration:
      return ww.MMpush(m, ITOO(r.number)) || pushFloats(m, r.vector, 3) || pushFloats(m, r.quaternion, 4) ? -1 : 3;
    case VrpnReport::Text: return ww.Mpushstrblocn(m, r.text.data(), static_cast<int32_t>(r.text.size())) ? -1 : 1;
  }
  return -1;
}

int reflexOf(VrpnReport::Kind kind)
{
  switch (kind) {
    case VrpnReport::Analog: return KIVO_VRPN_ANALOG_CB;
    case VrpnReport::Buttons: return KIVO_VRPN_BTN_CB;
    case VrpnReport::ButtonState: return KIVO_VRPN_BTN_STATE_CB;
    case VrpnReport::Tracker: return KIVO_VRPN_TRACKER_CB;
    case VrpnReport::TrackerVelocity: return KIVO_VRPN_TRACKER_VEL_CB;
    case VrpnReport::TrackerAcceleration: return KIVO_VRPN_TRACKER_ACC_CB;
    case VrpnReport::Text: return KIVO_VRPN_TEXT_CB;
  }
  return -1;
}

int fireReport(Mmachine* m, int64_t handle, int64_t id)
{
  std::unique_ptr<VrpnPost> post = outbox.take(id);
  if (!post) return 0;  // freed at unload
  auto it = S.live.find(reinterpret_cast<SVrpn*>(static_cast<intptr_t>(handle)));
  const bool same = it != S.live.end() && it->second == post->device;
  if (!same || ww.OBJbeginreflex(m, S.OBJ_VRPN_KIVO, handle, reflexOf(post->report->kind)) != 0) {
    ww.MMechostr(16, "ObjVRPN callback not found\n");
    return 0;
  }
  const int32_t pp = m->pp;
  const int n = pushReport(m, *post->report);
  if (n < 0) {
    m->pp = pp;  // nothing of the half-made call stays on the stack
    return -1;
  }
  return ww.OBJcallreflex(m, n);
}

int getVRPNAnalogCb(Mmachine* m, int64_t a, int64_t b) { return fireReport(m, a, b); }
int getVRPNBtnCb(Mmachine* m, int64_t a, int64_t b) { return fireReport(m, a, b); }
int getVRPNBtnStateCb(Mmachine* m, int64_t a, int64_t b) { return fireReport(m, a, b); }
int getVRPNTextCb(Mmachine* m, int64_t a, int64_t b) { return fireReport(m, a, b); }
int getVRPNTrackerCb(Mmachine* m, int64_t a, int64_t b) { return fireReport(m, a, b); }
int getVRPNTrackerVelocityCb(Mmachine* m, int64_t a, int64_t b) { return fireReport(m, a, b); }
int getVRPNTrackerAccelCb(Mmachine* m, int64_t a, int64_t b) { return fireReport(m, a, b); }

std::string localHostName()
{
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::string stringArg(Mmachine* m, int32_t w)
{
  return std::string(ww.MMstartstr(m, OTOP(w)), static_cast<size_t>(ww.MMsizestr(m, OTOP(w))));
}

// (channel, host, device name)
int _CRvrpnDevice(Mmachine* m)
{
  const int32_t name = ww.MMget(m, 0), host = ww.MMget(m, 1), channel = ww.MMget(m, 2);
  if (channel == NIL || name == NIL) {
    ww.MMechostr(16, "Channel NIL\n");
    return result(m, 3, NIL);
  }
  const std::string device = stringArg(m, name), server = host == NIL ? localHostName() : stringArg(m, host);
  ww.MMpull(m);
  ww.MMpull(m);
  const uint64_t number = ++S.lastDevice;
  SVrpn* d = sVrpnThread::GetInstance()->AddDevice(server, device, number, [number](SVrpn* dev, std::unique_ptr<VrpnReport> r) {
    postReport(dev, number, std::move(r));
  });
  if (!VrpnCurrentConnector().reachesServers())
    ww.MMechostr(2, "_CRvrpnDevice : this build cannot reach VRPN servers, %s will report nothing\n",
                 d->Name().c_str());
  if (ww.MMpushPointer(m, d) != 0) {
    sVrpnThread::GetInstance()->RemoveDevice(d);
    ww.MMset(m, 0, NIL);
    return -1;
  }
  const int status = ww.OBJcreate(m, S.OBJ_VRPN_KIVO, handleOf(d), -1, 0);
  if (status != 0) {
    sVrpnThread::GetInstance()->RemoveDevice(d);
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
    return status;
  }
  S.live[d] = number;
  return 0;
}

int _DSvrpnDevice(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return 0;  // nil stays as the result
  ww.OBJdelTM(m, S.OBJ_VRPN_KIVO, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

// (object, callback, user value): the kind switched on for a callback, off
// for nil, and the reflex stored; nil and deleted objects only reach
// OBJaddreflex, which drops the pair.
int setCallback(Mmachine* m, const char* native, SVrpn::Flag flag, int reflex)
{
  const int32_t callback = ww.MMget(m, 1), obj = ww.MMget(m, 2);
  if (obj != NIL)
    if (auto* d = static_cast<SVrpn*>(ww.MMreadPointer(m, obj))) d->Enable(flag, callback != NIL);
  ww.MMechostr(16, "%s ...adding reflex\n", native);
  return ww.OBJaddreflex(m, S.OBJ_VRPN_KIVO, reflex);
}

int _CBvrpnAnalogData(Mmachine* m) { return setCallback(m, "_CBvrpnAnalogData", SVrpn::Analog, KIVO_VRPN_ANALOG_CB); }
int _CBvrpnButtonData(Mmachine* m) { return setCallback(m, "_CBvrpnButtonData", SVrpn::Button, KIVO_VRPN_BTN_CB); }
int _CBvrpnButtonState(Mmachine* m)
{
  return setCallback(m, "_CBvrpnButtonState", SVrpn::ButtonState, KIVO_VRPN_BTN_STATE_CB);
}
int _CBvrpnTrackerData(Mmachine* m)
{
  return setCallback(m, "_CBvrpnTrackerData", SVrpn::Tracker, KIVO_VRPN_TRACKER_CB);
}
int _CBvrpnTrackerVelocityData(Mmachine* m)
{
  return setCallback(m, "_CBvrpnTrackerVelocityData", SVrpn::TrackerVel, KIVO_VRPN_TRACKER_VEL_CB);
}
int _CBvrpnTrackerAccelData(Mmachine* m)
{
  return setCallback(m, "_CBvrpnTrackerAccelData", SVrpn::TrackerAccel, KIVO_VRPN_TRACKER_ACC_CB);
}
int _CBvrpnTextData(Mmachine* m) { return setCallback(m, "_CBvrpnTextData", SVrpn::Text, KIVO_VRPN_TEXT_CB); }

#define VRPN_POSE_CB "fun [ObjVRPN fun [ObjVRPN u0 I [F F F] [F F F F]] u1 u0] ObjVRPN"

const NativeDefinition svrpnDef[] = {
    {"ObjVRPN", -3, nullptr, nullptr},
    {"_CRvrpnDevice", 3, "fun [Chn S S] ObjVRPN", _CRvrpnDevice},
    {"_DSvrpnDevice", 1, "fun [ObjVRPN] I", _DSvrpnDevice},
    {"_CBvrpnAnalogData", 3, "fun [ObjVRPN fun [ObjVRPN u0 [F r1]] u1 u0] ObjVRPN", _CBvrpnAnalogData},
    {"_CBvrpnButtonData", 3, "fun [ObjVRPN fun [ObjVRPN u0 [I r1]] u1 u0] ObjVRPN", _CBvrpnButtonData},
    {"_CBvrpnButtonState", 3, "fun [ObjVRPN fun [ObjVRPN u0 I I] u1 u0] ObjVRPN", _CBvrpnButtonState},
    {"_CBvrpnTrackerData", 3, VRPN_POSE_CB, _CBvrpnTrackerData},
    {"_CBvrpnTrackerVelocityData", 3, VRPN_POSE_CB, _CBvrpnTrackerVelocityData},
    {"_CBvrpnTrackerAccelData", 3, VRPN_POSE_CB, _CBvrpnTrackerAccelData},
    {"_CBvrpnTextData", 3, "fun [ObjVRPN fun [ObjVRPN u0 S] u1 u0] ObjVRPN", _CBvrpnTextData},
};

// Events are taken in this order, which is not the reflexes'.
int takeEvent(VrpnReport::Kind kind, OBJeventHook hook)
{
  S.event[kind] = ww.OBJgetUserEvent();
  return ww.OBJdefEvent(S.event[kind], hook);
}

int LoadVRPN(Mmachine* m)
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Loading VRPN Support\n");
  S.OBJ_VRPN_KIVO = ww.OBJregister(KIVO_VRPN_NB_CB, 1, destroyVRPNObj, "OBJ_VRPN_KIVO");
  const int rc = ww.PKhardpak2(m, "mVRPN.pkg-1.0", sizeof svrpnDef / sizeof svrpnDef[0], svrpnDef);
  takeEvent(VrpnReport::Analog, getVRPNAnalogCb);
  takeEvent(VrpnReport::Buttons, getVRPNBtnCb);
  takeEvent(VrpnReport::ButtonState, getVRPNBtnStateCb);
  takeEvent(VrpnReport::Text, getVRPNTextCb);
  takeEvent(VrpnReport::Tracker, getVRPNTrackerCb);
  takeEvent(VrpnReport::TrackerVelocity, getVRPNTrackerVelocityCb);
  takeEvent(VrpnReport::TrackerAcceleration, getVRPNTrackerAccelCb);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}

}  // namespace

int KivoSvrpnLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  sVrpnThread::Kill();  // a machine loaded again starts with no device
  S.reset();
  outbox.clear();
  return LoadVRPN(m);
}

int KivoSvrpnUnloadPlugin()
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Unloading VRPN Support\n");
  // Every object is gone by now, and its device with it; the thread of a
  // device whose object was never made stops here.
  sVrpnThread::Kill();
  S.live.clear();
  outbox.clear();
  ww.MMechostr(16, " > Successfully unloaded\n\n");
  return 0;
}

void VrpnTestPost(SVrpn* device, uint64_t number, std::unique_ptr<VrpnReport> report)
{
  postReport(device, number, std::move(report));
}

std::map<SVrpn*, uint64_t> VrpnTestLive() { return S.live; }

KIVO_PLUGIN(svrpn) = {.name = "svrpn", .load = KivoSvrpnLoadPlugin, .unload = KivoSvrpnUnloadPlugin};
