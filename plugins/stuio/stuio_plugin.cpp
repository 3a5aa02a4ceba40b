// The "stuio" plug-in: the package "mTUIO.pkg-1.0", TUIO clients as script
// objects of type ObjTUIO (a pointer block holding the client object, whose
// address is also the object's handle). Each change the frame reader makes
// on the receiving thread reaches the script as a posted event that fires
// the object's reflex on the VM thread.
//
// Invariants: each client has a number never used again; a posted change
// carries it, and its hook fires only while a live client at that address
// has that number (a client deleted and another made before the frame may
// take the old address). Changes wait in the outbox until their hook runs,
// so those never handled are freed at unload.
#include "plugins/stuio/stuio_plugin.h"

#include <cmath>
#include <map>
#include <memory>

#include "plugins/plugin_outbox.h"
#include "plugins/plugin_table.h"
#include "plugins/stuio/stuio_client.h"

namespace {

PluginKernel ww;

constexpr int KIVO_TUIO_NB_CB = 6;
constexpr int kDefaultPort = 3333;

// The change record: id (cursor or symbol), then the values.
struct TuioPost {
  uint64_t client;  // the number of the client that made it
  TuioChange change;
  int32_t id;
  float x, y, angle, xSpeed, ySpeed, rotationSpeed;
};

// The plug-in's state, reset at load; VM thread only, but for the event
// numbers, which receiving threads read once set.
struct TuioState {
  int OBJTUIOKIVO = -1;
  int event[6] = {-1, -1, -1, -1, -1, -1};  // by TuioChange, which is the reflex order
  uint64_t lastClient = 0;
  std::map<void*, uint64_t> live;  // client object -> its number
  void reset() { *this = TuioState(); }
};
TuioState S;

PluginOutbox<TuioPost> outbox;

void post(void* handle, uint64_t number, TuioChange change, const TuioObject& v)
{
  const int64_t id = outbox.put(std::make_unique<TuioPost>(
      TuioPost{number, change, v.symbolId, v.x, v.y, v.angle, v.xSpeed, v.ySpeed, v.rotationSpeed}));
  ww.OBJpostEvent(S.event[static_cast<int>(change)], static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)), id);
}

// A script's client: the listener that posts, and the client it listens to.
class TuioClientObject : public TuioListener {
 public:
  TuioClientObject(int port, uint64_t number) : number_(number), client_(port, *this) {}
  STuioClient& client() { return client_; }

  void addTuioCursor(const TuioCursor& c) override { cursor(TuioChange::CursorAdd, c); }
  void updateTuioCursor(const TuioCursor& c) override { cursor(TuioChange::CursorUpdate, c); }
  void removeTuioCursor(const TuioCursor& c) override { cursor(TuioChange::CursorRemove, c); }
  void addTuioObject(const TuioObject& o) override { post(this, number_, TuioChange::ObjectAdd, o); }
  void updateTuioObject(const TuioObject& o) override { post(this, number_, TuioChange::ObjectUpdate, o); }
  void removeTuioObject(const TuioObject& o) override { post(this, number_, TuioChange::ObjectRemove, o); }

 private:
  void cursor(TuioChange change, const TuioCursor& c)
  {
    post(this, number_, change, TuioObject{c.cursorId, c.x, c.y, 0, c.xSpeed, c.ySpeed, 0});
  }
  const uint64_t number_;
  STuioClient client_;  // last: it stops receiving before the rest goes
};

int64_t handleOf(TuioClientObject* c) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(c)); }

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

int32_t floatWord(float f) { return std::isnan(f) ? NIL : FTOO(f); }

int destroyTuioObj(Mmachine* m, int64_t, int32_t value)
{
  if (auto* c = static_cast<TuioClientObject*>(ww.MMreadPointer(m, value))) {
    S.live.erase(c);
    delete c;  // disconnects, its thread joined
  }
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjTUIO destroyed.\n");
  return 0;
}

int fireChange(Mmachine* m, int64_t handle, int64_t id)
{
  std::unique_ptr<TuioPost> p = outbox.take(id);
  if (!p) return 0;  // freed at unload
  auto it = S.live.find(reinterpret_cast<void*>(static_cast<intptr_t>(handle)));
  const bool same = it != S.live.end() && it->second == p->client;
  if (!same || ww.OBJbeginreflex(m, S.OBJTUIOKIVO, handle, static_cast<int>(p->change)) != 0) {
    ww.MMechostr(16, "ObjTUIO callback not found\n");
    return 0;
  }
  const int32_t pp = m->pp;
  int n = 1;
  bool failed = ww.MMpush(m, ITOO(p->id)) != 0;
  switch (p->change) {
    case TuioChange::CursorAdd:
    case TuioChange::CursorUpdate:
      n = 5;
      for (float f : {p->x, p->y, p->xSpeed, p->ySpeed}) failed = failed || ww.MMpush(m, floatWord(f)) != 0;
      break;
    case TuioChange::ObjectAdd:
    case TuioChange::ObjectUpdate:
      n = 7;
      for (float f : {p->x, p->y, p->angle, p->xSpeed, p->ySpeed, p->rotationSpeed})
        failed = failed || ww.MMpush(m, floatWord(f)) != 0;
      break;
    default: break;
  }
  if (failed) {
    m->pp = pp;  // nothing of the half-made call stays on the stack
    return -1;
  }
  return ww.OBJcallreflex(m, n);
}

int getTUIOCursorAddCb(Mmachine* m, int64_t a, int64_t b) { return fireChange(m, a, b); }
int getTUIOCursorRemoveCb(Mmachine* m, int64_t a, int64_t b) { return fireChange(m, a, b); }
int getTUIOCursorUpdateCb(Mmachine* m, int64_t a, int64_t b) { return fireChange(m, a, b); }
int getTUIOObjectAddCb(Mmachine* m, int64_t a, int64_t b) { return fireChange(m, a, b); }
int getTUIOObjectRemoveCb(Mmachine* m, int64_t a, int64_t b) { return fireChange(m, a, b); }
int getTUIOObjectUpdateCb(Mmachine* m, int64_t a, int64_t b) { return fireChange(m, a, b); }

TuioClientObject* clientOf(Mmachine* m, int32_t obj)
{
  return obj == NIL ? nullptr : static_cast<TuioClientObject*>(ww.MMreadPointer(m, obj));
}

// (channel, port)
int _CRTuioClient(Mmachine* m)
{
  const int32_t port = ww.MMpull(m), channel = ww.MMget(m, 0);
  if (channel == NIL) {
    ww.MMechostr(16, "Channel NIL\n");
    ww.MMset(m, 0, NIL);
    return 0;
  }
  // A port outside the UDP range would be cut to another one and bound.
  const int udpPort = port == NIL ? kDefaultPort : OTOI(port);
  if (udpPort < 1 || udpPort > 65535) {
    ww.MMechostr(16, "_CRTuioClient : port %d is no UDP port\n", udpPort);
    ww.MMset(m, 0, NIL);
    return 0;
  }
  const uint64_t number = ++S.lastClient;
  auto* c = new TuioClientObject(udpPort, number);
  if (ww.MMpushPointer(m, c) != 0) {
    delete c;
    ww.MMset(m, 0, NIL);
    return -1;
  }
  const int status = ww.OBJcreate(m, S.OBJTUIOKIVO, handleOf(c), -1, 0);
  if (status != 0) {
    delete c;
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
    return status;
  }
  S.live[c] = number;
  return 0;
}

int _DSTuioClient(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) return 0;  // nil stays as the result
  ww.OBJdelTM(m, S.OBJTUIOKIVO, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _CONNECTTuioClient(Mmachine* m)
{
  TuioClientObject* c = clientOf(m, ww.MMget(m, 0));
  if (!c) return result(m, 1, NIL);
  return result(m, 1, ITOO(c->client().Connect() ? 1 : 0));
}

int _DISCONNECTTuioClient(Mmachine* m)
{
  TuioClientObject* c = clientOf(m, ww.MMget(m, 0));
  if (!c) return result(m, 1, NIL);
  c->client().Disconnect();
  return result(m, 1, ITOO(1));
}

// (object, callback, user value): OBJaddreflex keeps them, or drops them for
// a nil or deleted object, and leaves the object.
template <TuioChange C>
int setCallback(Mmachine* m)
{
  return ww.OBJaddreflex(m, S.OBJTUIOKIVO, static_cast<int>(C));
}

#define TUIO_CURSOR_CB "fun [ObjTUIO fun [ObjTUIO u0 I F F F F] u1 u0] ObjTUIO"
#define TUIO_OBJECT_CB "fun [ObjTUIO fun [ObjTUIO u0 I F F F F F F] u1 u0] ObjTUIO"
#define TUIO_REMOVE_CB "fun [ObjTUIO fun [ObjTUIO u0 I] u1 u0] ObjTUIO"

const char* const mTUIOname[] = {"ObjTUIO",          "_CRTuioClient",       "_DSTuioClient",
                                 "_CONNECTTuioClient", "_DISCONNECTTuioClient", "_CBTuioAddCursor",
                                 "_CBTuioUpdateCursor", "_CBTuioRemoveCursor", "_CBTuioAddObject",
                                 "_CBTuioUpdateObject", "_CBTuioRemoveObject"};
const NativeFunction mTUIOfun[] = {nullptr,
                                   _CRTuioClient,
                                   _DSTuioClient,
                                   _CONNECTTuioClient,
                                   _DISCONNECTTuioClient,
                                   setCallback<TuioChange::CursorAdd>,
                                   setCallback<TuioChange::CursorUpdate>,
                                   setCallback<TuioChange::CursorRemove>,
                                   setCallback<TuioChange::ObjectAdd>,
                                   setCallback<TuioChange::ObjectUpdate>,
                                   setCallback<TuioChange::ObjectRemove>};
const int mTUIOnarg[] = {-3, 2, 1, 1, 1, 3, 3, 3, 3, 3, 3};
const char* const mTUIOtype[] = {nullptr,
                                 "fun [Chn I] ObjTUIO",
                                 "fun [ObjTUIO] I",
                                 "fun [ObjTUIO] I",
                                 "fun [ObjTUIO] I",
                                 TUIO_CURSOR_CB,
                                 TUIO_CURSOR_CB,
                                 TUIO_REMOVE_CB,
                                 TUIO_OBJECT_CB,
                                 TUIO_OBJECT_CB,
                                 TUIO_REMOVE_CB};
constexpr int kNatives = sizeof mTUIOnarg / sizeof mTUIOnarg[0];
static_assert(sizeof mTUIOname / sizeof mTUIOname[0] == kNatives);
static_assert(sizeof mTUIOfun / sizeof mTUIOfun[0] == kNatives);
static_assert(sizeof mTUIOtype / sizeof mTUIOtype[0] == kNatives);

int LoadTUIO(Mmachine* m)
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Loading TUIO Support\n");
  S.OBJTUIOKIVO = ww.OBJregister(KIVO_TUIO_NB_CB, 0, destroyTuioObj, "OBJTUIOKIVO");
  const int rc = ww.PKhardpak(m, "mTUIO.pkg-1.0", kNatives, mTUIOname, mTUIOfun, mTUIOnarg, mTUIOtype);
  const OBJeventHook hooks[6] = {getTUIOCursorAddCb, getTUIOCursorRemoveCb, getTUIOCursorUpdateCb,
                                 getTUIOObjectAddCb, getTUIOObjectRemoveCb, getTUIOObjectUpdateCb};
  for (int i = 0; i < 6; i++) {
    S.event[i] = ww.OBJgetUserEvent();
    ww.OBJdefEvent(S.event[i], hooks[i]);
  }
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}

}  // namespace

int KivoStuioLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  S.reset();
  outbox.clear();
  return LoadTUIO(m);
}

int KivoStuioUnloadPlugin()
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Unloading TUIO Support\n");
  // Every object is gone by now with its client; one left (its object never
  // made) still has a thread to join.
  for (auto& [c, number] : S.live) delete static_cast<TuioClientObject*>(c);
  S.live.clear();
  outbox.clear();
  ww.MMechostr(16, " > Successfully unloaded\n\n");
  return 0;
}

void TuioTestPost(void* handle, uint64_t number, TuioChange change, const TuioObject& values)
{
  post(handle, number, change, values);
}

std::map<void*, uint64_t> TuioTestLive() { return S.live; }

KIVO_PLUGIN(stuio) = {.name = "stuio", .load = KivoStuioLoadPlugin, .unload = KivoStuioUnloadPlugin};
