// The "joypad" plug-in: the package "JoypadEngine.pkg-1.0", game
// controllers as script objects of type ObjJoypad (a pointer block holding
// the Joypad, whose address is also the object's handle). Each reading a
// joypad's reader makes reaches the script as a posted event that fires the
// object's reading reflex on the VM thread.
//
// Invariants: each joypad has a number never used again; a posted reading
// carries it, and its hook fires only while a live joypad with that address
// has that number (a joypad closed and another opened before the frame may
// get the same address). Posted readings are owned by the plug-in until
// their hook runs, so those never handled are freed at unload.
#include "plugins/joypad/joypad_plugin.h"

#include <map>
#include <memory>
#include <string>

#include "plugins/plugin_main_thread.h"
#include "plugins/plugin_outbox.h"
#include "plugins/plugin_table.h"

namespace {

PluginKernel ww;

constexpr int KIVO_JOYPAD_NB_CB = 1;
constexpr int KIVO_JOYPAD_DATA_CB = 0;
constexpr int kButtonsDelivered = 16;

struct JoypadPost {
  uint64_t joypad;  // the number of the joypad that made it
  JoypadReading reading;
};

// The plug-in's state, reset at load; VM thread only.
struct JoypadState {
  int OBJJOYPADKIVO = -1;
  int JOYPAD_DATA_CB = -1;
  uint64_t lastJoypad = 0;
  std::map<Joypad*, uint64_t> live;  // joypad -> its number
  void reset() { *this = JoypadState(); }
};
JoypadState S;

// Readings posted and not handled yet, by number (the event's second word).
PluginOutbox<JoypadPost> outbox;

int64_t handleOf(Joypad* j) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(j)); }

void postReading(int eventNumber, Joypad* joypad, uint64_t number, const JoypadReading& reading)
{
  const int64_t id = outbox.put(std::make_unique<JoypadPost>(JoypadPost{number, reading}));
  ww.OBJpostEvent(eventNumber, handleOf(joypad), id);
}

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

int destroyJoypadObj(Mmachine* m, int64_t, int32_t value)
{
  if (auto* joypad = static_cast<Joypad*>(ww.MMreadPointer(m, value))) {
    S.live.erase(joypad);
    delete joypad;  // joins its reader, closes the controller
  }
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "Joypad object destroyed.\n");
  return 0;
}

// Pushes a tuple of n integers.
int pushTuple(Mmachine* m, const int64_t* values, int n)
{
  for (int i = 0; i < n; i++)
    if (int rc = ww.MMpush(m, ITOO(static_cast<int32_t>(values[i])))) return rc;
  if (int rc = ww.MMpush(m, ITOO(n))) return rc;
  return ww.MBdeftab(m);
}

int pushReading(Mmachine* m, const JoypadReading& r)
{
  const int64_t left[2] = {r.axes[0], r.axes[1]}, right[2] = {r.axes[3], r.axes[4]};
  if (pushTuple(m, left, 2) || ww.MMpush(m, ITOO(static_cast<int32_t>(r.axes[2]))) || pushTuple(m, right, 2) ||
      ww.MMpush(m, ITOO(static_cast<int32_t>(r.axes[5]))) || pushTuple(m, r.hats, 4) || pushTuple(m, r.sliders, 2))
    return -1;
  for (int i = 0; i < kButtonsDelivered; i++)
    if (ww.MMpush(m, ITOO(r.buttons[i] == 1 ? 1 : 0))) return -1;
  if (ww.MMpush(m, NIL)) return -1;
  for (int i = 0; i < kButtonsDelivered; i++)
    if (ww.MMpush(m, ITOO(2)) || ww.MBdeftab(m)) return -1;
  return 0;
}

int getJoypadData(Mmachine* m, int64_t handle, int64_t id)
{
  std::unique_ptr<JoypadPost> post = outbox.take(id);
  if (!post) return 0;
  auto it = S.live.find(reinterpret_cast<Joypad*>(static_cast<intptr_t>(handle)));
  const bool same = it != S.live.end() && it->second == post->joypad;
  const int32_t pp = m->pp;
  if (!same || ww.OBJbeginreflex(m, S.OBJJOYPADKIVO, handle, KIVO_JOYPAD_DATA_CB) != 0) {
    ww.MMechostr(16, "Joypad not found\n");
    return 0;
  }
  if (pushReading(m, post->reading) != 0) {
    m->pp = pp;  // nothing of the half-made call stays on the stack
    return -1;
  }
  return ww.OBJcallreflex(m, 7);
}

// The open natives, with (channel, callback, user value) on top.
int openJoypad(Mmachine* m, int index)
{
  const int32_t callback = ww.MMget(m, 1), channel = ww.MMget(m, 2);
  if (channel == NIL || callback == NIL) {
    ww.MMechostr(16, "Channel NIL\n");
    return result(m, 3, NIL);
  }
  const uint64_t number = ++S.lastJoypad;
  const int event = S.JOYPAD_DATA_CB;
  JoypadLinks links{
      [event, number](Joypad* j, std::unique_ptr<JoypadReading> r) { postReading(event, j, number, *r); },
      [](int mask, const std::string& line) { ww.MMechostr(mask, "%s", line.c_str()); }};
  auto* joypad = new Joypad(index, std::move(links));
  if (!joypad->IsRunning()) {
    ww.MMechostr(16, "joypad failed\n");
    delete joypad;
    return result(m, 3, NIL);
  }
  if (ww.MMpushPointer(m, joypad) != 0) {
    delete joypad;
    result(m, 3, NIL);
    return -1;
  }
  // Stack (bottom up): channel callback user block. Moved, with no
  // allocation between a read and its store, to callback user channel block
  // for OBJcreate, then to object callback user for the reflex.
  {
    const int32_t chn = ww.MMget(m, 3), cb = ww.MMget(m, 2), uv = ww.MMget(m, 1);
    ww.MMset(m, 3, cb);
    ww.MMset(m, 2, uv);
    ww.MMset(m, 1, chn);
  }
  const int status = ww.OBJcreate(m, S.OBJJOYPADKIVO, handleOf(joypad), -1, 0);
  if (status != 0) {
    delete joypad;
    ww.MMpull(m);
    result(m, 3, NIL);
    return status;
  }
  S.live[joypad] = number;
  {
    const int32_t obj = ww.MMget(m, 0), uv = ww.MMget(m, 1), cb = ww.MMget(m, 2);
    ww.MMset(m, 2, obj);
    ww.MMset(m, 1, cb);
    ww.MMset(m, 0, uv);
  }
  return ww.OBJaddreflex(m, S.OBJJOYPADKIVO, KIVO_JOYPAD_DATA_CB);
}

int _OpenJoypad(Mmachine* m) { return openJoypad(m, 0); }

// (channel, index, callback, user value): the index taken out, the rest as
// _OpenJoypad has them.
int _OpenJoypadEx(Mmachine* m)
{
  const int32_t uv = ww.MMpull(m), cb = ww.MMpull(m), index = ww.MMget(m, 0);
  ww.MMset(m, 0, cb);
  ww.MMpush(m, uv);  // a slot just freed: nothing to allocate
  return openJoypad(m, index == NIL ? -1 : OTOI(index));
}

int _CloseJoypad(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return 0;  // nil stays as the result
  ww.OBJdelTM(m, S.OBJJOYPADKIVO, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

Joypad* joypadOf(Mmachine* m, int32_t obj)
{
  return obj == NIL ? nullptr : static_cast<Joypad*>(ww.MMreadPointer(m, obj));
}

int _StartJoypadRumble(Mmachine* m)
{
  const int32_t intensity = ww.MMget(m, 0);
  Joypad* joypad = joypadOf(m, ww.MMget(m, 1));
  if (!joypad) return result(m, 2, NIL);
  joypad->StartRumble(intensity == NIL ? 0.0f : OTOF(intensity));  // a refusal is logged, not returned
  return result(m, 2, ITOO(0));
}

int _StopJoypadRumble(Mmachine* m)
{
  Joypad* joypad = joypadOf(m, ww.MMget(m, 0));
  if (!joypad) return result(m, 1, NIL);
  joypad->StopRumble();
  return result(m, 1, ITOO(0));
}

#define JOYPAD_CALLBACK "fun [ObjJoypad u0 [I I] I [I I] I [I I I I] [I I] [I r1]] u1"

const NativeDefinition sJoypadDef[] = {
    {"ObjJoypad", -3, nullptr, nullptr},
    {"_OpenJoypad", 3, "fun [Chn " JOYPAD_CALLBACK " u0] ObjJoypad", _OpenJoypad},
    {"_OpenJoypadEx", 4, "fun [Chn I " JOYPAD_CALLBACK " u0] ObjJoypad", _OpenJoypadEx},
    {"_CloseJoypad", 1, "fun [ObjJoypad] I", _CloseJoypad},
    {"_StartJoypadRumble", 2, "fun [ObjJoypad F] I", _StartJoypadRumble},
    {"_StopJoypadRumble", 1, "fun [ObjJoypad] I", _StopJoypadRumble},
};

int LoadJoypad(Mmachine* m)
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Loading Joypad Support\n");
  CallMainThread = reinterpret_cast<CallMainThreadService>(ww.SCgetExtra("callMainThread"));
  S.OBJJOYPADKIVO = ww.OBJregister(KIVO_JOYPAD_NB_CB, 1, destroyJoypadObj, "OBJJOYPADKIVO");
  S.JOYPAD_DATA_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(S.JOYPAD_DATA_CB, getJoypadData);
  const int rc = ww.PKhardpak2(m, "JoypadEngine.pkg-1.0", sizeof sJoypadDef / sizeof sJoypadDef[0], sJoypadDef);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}

}  // namespace

int KivoJoypadLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  S.reset();
  Joypad::ResetSubsystemState();
  return LoadJoypad(m);
}

int KivoJoypadUnloadPlugin()
{
  // Every object is gone by now, and with it its joypad; one left (its
  // object never made) still has a reader to join.
  for (auto& [joypad, number] : S.live) delete joypad;
  S.live.clear();
  outbox.clear();
  Joypad::QuitSubsystems();
  return 0;
}

// Arrival and removal are read from the controllers' state by the readers,
// so the window events carry nothing a joypad needs.
int KivoJoypadHandleWindowEventPlugin(Mmachine*, SDL_Event*, long, long) { return 0; }

void JoypadTestPost(Joypad* joypad, uint64_t number, const JoypadReading& reading)
{
  postReading(S.JOYPAD_DATA_CB, joypad, number, reading);
}

std::map<Joypad*, uint64_t> JoypadTestLive() { return S.live; }

KIVO_PLUGIN(joypad) = {
    .name = "joypad",
    .load = KivoJoypadLoadPlugin,
    .unload = KivoJoypadUnloadPlugin,
    .windowEvent = KivoJoypadHandleWindowEventPlugin};
