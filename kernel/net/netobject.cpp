#include "kernel/net/netobject.h"

#include "kernel/net/ssocket.h"
#include "kernel/event.h"
#include "kernel/net/sockets.h"
#include "kernel/object.h"
#include "support/log.h"

int NETfire(Mmachine* m, int type, const SSocket* s, int k, const std::string* arg, int32_t* result)
{
  if (result) *result = NIL;
  if (!NEThasReflex(m, type, s, k)) return 0;
  const int32_t pp = m->pp;
  if (OBJbeginreflex(m, type, NEThandle(s), k) != 0) {
    m->pp = pp;
    return -1;  // the reflex is set: only a push failed
  }
  int n = 0;
  if (arg) {
    if (Mpushstrblocn(m, arg->data(), static_cast<int32_t>(arg->size())) < 0) {
      MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 1]);
      m->pp = pp;
      return -1;
    }
    n = 1;
  }
  const int rc = OBJcallreflex(m, n);
  // The callback's result takes the place of the object's value, three
  // words below the stack as it was.
  if (rc == 0 && result) *result = m->tapeEnd[pp - 3];
  m->pp = pp;
  return rc;
}

bool NEThasReflex(Mmachine* m, int type, const SSocket* s, int k)
{
  const int32_t rec = OBJfindTH(m, type, NEThandle(s));
  return rec >= 0 && k >= 0 && k < OBJnbreflexByType(type) && MMfetch(m, rec, OBJ_REFLEXES + 2 * k) != NIL;
}

void NETcopyReflex(Mmachine* m, int fromType, const SSocket* fromSocket, int from, int toType, const SSocket* toSocket,
                   int to)
{
  const int32_t src = OBJfindTH(m, fromType, NEThandle(fromSocket));
  const int32_t dst = OBJfindTH(m, toType, NEThandle(toSocket));
  if (src < 0 || dst < 0) return;
  MMstore(m, dst, OBJ_REFLEXES + 2 * to, MMfetch(m, src, OBJ_REFLEXES + 2 * from));
  MMstore(m, dst, OBJ_REFLEXES + 2 * to + 1, MMfetch(m, src, OBJ_REFLEXES + 2 * from + 1));
}

int32_t NETvalueOf(Mmachine* m, int type, const SSocket* s)
{
  const int32_t rec = OBJfindTH(m, type, NEThandle(s));
  return rec < 0 ? NIL : MMfetch(m, rec, OBJ_VALUE);
}

int32_t NETchannelOf(Mmachine* m, int type, const SSocket* s)
{
  const int32_t rec = OBJfindTH(m, type, NEThandle(s));
  return rec < 0 ? NIL : MMfetch(m, rec, OBJ_CHANNEL);
}

int NETcreate(Mmachine* m, int32_t channel, int type, const SSocket* s, const void* record, int fatherType,
              const SSocket* father)
{
  const int32_t pp = m->pp;
  if (MMpush(m, channel) < 0) return -1;
  if (MMpushPointer(m, record) < 0) {  // logged by the allocation
    m->pp = pp;
    return -1;
  }
  const int r = OBJcreate(m, type, NEThandle(s), father ? fatherType : 0, NEThandle(father));
  if (r < 0) {
    m->pp = pp;
    return r;
  }
  return 0;
}

std::string NETpeerText(SSocket* s)
{
  boost::asio::ip::address a;
  int port = 0;
  if (!s || !s->getEndpoint(&a, &port)) return std::string();
  return a.to_string();
}

int NETstartServer(Mmachine* m, int serverType, int reflex, int (*handler)(Mmachine*, SSocket*, int, int))
{
  const int32_t channel = MMget(m, 3), port = MMget(m, 2);
  if (channel == NIL || port == NIL || !OBJservice.network) return NETresult(m, 4, NIL);
  const int p = OTOI(port);
  auto* s = new SSocket(SSocket::TCP_SERVER, *OBJservice.network, handler, nullptr);
  if (!s->bind(SCKbindadress(), p)) {
    MMechostr(16, "Http server Tcp port %d busy\n", p);
    delete s;
    return NETresult(m, 4, NIL);
  }
  MMechostr(2, "Http server started on port %d\n", p);
  auto* server = new NETserverRecord;
  server->socket = s;
  server->stats = std::make_shared<NETserverStats>();
  server->stats->port = p;
  const int32_t args = m->pp;
  // value, callback, user value: the reflex takes the last two.
  if (NETcreate(m, channel, serverType, s, server) != 0 || MMpush(m, m->tapeEnd[args + 1]) < 0 ||
      MMpush(m, m->tapeEnd[args]) < 0 || OBJaddreflex(m, serverType, reflex) != 0) {
    m->pp = args;
    if (OBJfindTH(m, serverType, NEThandle(s)) >= 0) {
      OBJdelTH(m, serverType, NEThandle(s));
    } else {
      delete s;
      delete server;
    }
    return -1;
  }
  const int32_t value = MMget(m, 0);
  m->pp = args;
  return NETresult(m, 4, value);
}

int NETdestroyServer(Mmachine* m, int32_t value, const char* name)
{
  NETserverRecord* server = NETrecordOf<NETserverRecord>(m, value);
  if (!server) return 0;
  NETclearRecord(m, value);
  MMechostr(2, "%s: closing server on port %d\n", name, server->stats->port);
  delete server->socket;
  delete server;
  return 0;
}

int NETcloseServer(Mmachine* m, int serverType)
{
  const int32_t value = MMget(m, 0);
  if (!NETrecordOf<NETserverRecord>(m, value)) return NETresult(m, 1, NIL);
  OBJdelTM(m, serverType, value);
  return NETresult(m, 1, ITOO(0));
}
