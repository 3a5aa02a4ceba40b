/*
 * Carries a listening server and its connections from bind to destruction, with types and reflexes
 * taken from the package's NETserverKind. NETstartServer makes the server object,
 * NETacceptConnection enters each accepted socket in the package's map, and NETendConnection runs
 * the close callback before deleting the object. Once an object exists, its destroy function frees
 * the socket and record; before that, the failing function has to.
 */
#include "kernel/net/netserver.h"

#include <cerrno>

#include "kernel/command.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/net/sockets.h"
#include "kernel/net/ssocket.h"
#include "kernel/object.h"
#include "support/log.h"

namespace {

// The peer's address text of an accepted socket ("" when unknown).
std::string peerText(SSocket* s)
{
  boost::asio::ip::address a;
  int port = 0;
  if (!s || !s->getEndpoint(&a, &port)) return std::string();
  return a.to_string();
}

}  // namespace

NETconRecord* NETconOf(const NETconnections& cons, SSocket* s)
{
  auto it = cons.find(s);
  return it == cons.end() ? nullptr : it->second;
}

int NETendConnection(Mmachine* m, const NETserverKind& kind, SSocket* s)
{
  // A socket missing from the map has already ended, so a repeated call neither fires the callback
  // again nor deletes twice.
  if (!NETconOf(*kind.cons, s)) return 0;
  const int rc = NETfire(m, kind.conType, s, kind.conClose);
  if (rc != 0) return rc;
  OBJdelTH(m, kind.conType, NEThandle(s));
  return 0;
}

int NETpendingConnections(const NETconnections& cons)
{
  int n = 0;
  // Flags 2 + 8 = 10 count, and so do 26 with NETC_CLOSING added; 2 or 8 alone do not.
  for (const auto& [socket, c] : cons)
    if ((c->flags & NETC_DELIVERED) && (c->flags & NETC_SCRIPTED)) n++;
  return n;
}

int NETfullServer(Mmachine* m, const NETserverKind& kind, SSocket* s)
{
  // Both channels wait in stack slots, which the collector keeps up to date.
  const int32_t pp = m->pp;
  // The connection's channel must be read before NETendConnection deletes the object. It lands in
  // slot pp - 2, above the caller's channel in pp - 1, which is put back whatever the command
  // returns.
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0 || MMpush(m, NETchannelOf(m, kind.conType, s)) < 0) {
    m->pp = pp;
    return -1;
  }
  NETendConnection(m, kind, s);
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 2]);
  const int rc = SCexeccomm(m, "_fullserver");
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 1]);
  m->pp = pp;
  return rc;
}

int NETacceptConnection(Mmachine* m, const NETserverKind& kind, SSocket* s, std::unique_ptr<NETconRecord> fresh)
{
  if (!s) {
    MMechostr(16, "%s: accept failed (%d)\n", kind.name, errno);
    return 0;
  }
  SSocket* listener = s->getParent();
  NETserverRecord* server = NETrecordOf<NETserverRecord>(m, NETvalueOf(m, kind.serverType, listener));
  if (!server) {
    MMechostr(16, "%s: accept: server object not found !?\n", kind.name);
    delete s;
    return 0;
  }
  NETconRecord* c = fresh.get();
  c->socket = s;
  c->stats = server->stats;
  c->client = peerText(s);
  c->stats->accepted++;
  const int32_t pp = m->pp;
  const int fatherType = kind.serverIsFather ? kind.serverType : 0;
  const SSocket* father = kind.serverIsFather ? listener : nullptr;
  // Until this succeeds no object owns the socket or the record, so the socket is deleted by hand
  // and the record goes with fresh. c is stored as a NETconRecord*, the type NETconArg reads back
  // from the untyped pointer.
  if (NETcreate(m, NETchannelOf(m, kind.serverType, listener), kind.conType, s, c, fatherType, father) != 0) {
    delete s;
    return -1;
  }
  m->pp = pp;
  (*kind.cons)[s] = fresh.release();
  // Both copies must come before the accept callback fires: NETfire returns 0 without calling
  // anything when the reflex is unset.
  NETcopyReflex(m, kind.serverType, listener, kind.serverData, kind.conType, s, kind.conData);
  NETcopyReflex(m, kind.serverType, listener, kind.serverAccept, kind.conType, s, kind.conAccept);
  return NETfire(m, kind.conType, s, kind.conAccept);
}

int NETdestroyConnection(Mmachine* m, NETconnections& cons, int32_t value)
{
  NETconRecord* c = NETconArg(m, value);
  if (!c) return 0;
  NETclearRecord(m, value);
  // The map entry has to go first, while c can still give its key.
  cons.erase(c->socket);
  delete c->socket;
  delete c;
  return 0;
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
  // From here the user value is at args and the callback at args + 1, whatever is pushed later.
  const int32_t args = m->pp;
  // value, callback, user value: the reflex takes the last two.
  if (NETcreate(m, channel, serverType, s, server) != 0 || MMpush(m, m->tapeEnd[args + 1]) < 0 ||
      MMpush(m, m->tapeEnd[args]) < 0 || OBJaddreflex(m, serverType, reflex) != 0) {
    m->pp = args;
    // If the object was made, its destroy callback frees the socket and record, and deleting them
    // here as well would free them twice.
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

int NETgetStats(Mmachine* m)
{
  const NETserverRecord* server = NETrecordOf<NETserverRecord>(m, MMget(m, 0));
  if (!server) return NETresult(m, 1, NIL);
  const NETserverStats& st = *server->stats;
  // The 3 pushed last is the number of words below it that MBdeftab gathers into the table.
  if (MMpush(m, ITOO(st.accepted)) < 0 || MMpush(m, ITOO(st.received)) < 0 || MMpush(m, ITOO(st.sent)) < 0 ||
      MMpush(m, ITOO(3)) < 0 || MBdeftab(m) < 0)
    return -1;
  const int32_t t = MMpull(m);
  return NETresult(m, 1, t);
}

int NETgetClientIP(Mmachine* m)
{
  const NETconRecord* c = NETconArg(m, MMget(m, 0));
  if (!c) return NETresult(m, 1, NIL);
  // An unknown peer address gives an empty string; nil is kept for an ended connection.
  if (Mpushstrbloc(m, c->client.c_str()) < 0) return -1;
  const int32_t t = MMpull(m);
  return NETresult(m, 1, t);
}
