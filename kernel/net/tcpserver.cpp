#include "kernel/net/tcpserver.h"

#include <cerrno>

#include "kernel/channel.h"
#include "kernel/command.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/net/netobject.h"
#include "kernel/net/sockets.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/socketlist.h"
#include "kernel/strings.h"
#include "support/log.h"

TCPSstate TCPSs;

void TCPSreset() { TCPSs = TCPSstate{}; }

// Reflexes.
enum { TCP_SERVER_RECEIVE = 0, TCP_SERVER_ACCEPT = 1 };
enum { TCP_CON_RECEIVE = 0, TCP_CON_CLOSE = 1, TCP_CON_ACCEPT = 2 };

namespace {

TCPconRecord* conOf(SSocket* s)
{
  auto it = TCPSs.cons.find(s);
  return it == TCPSs.cons.end() ? nullptr : it->second;
}

int endConnection(Mmachine* m, SSocket* s)
{
  if (!conOf(s)) return 0;
  const int rc = NETfire(m, TCPSs.conType, s, TCP_CON_CLOSE);
  if (rc != 0) return rc;
  OBJdelTH(m, TCPSs.conType, NEThandle(s));
  return 0;
}

// Sends the queued output once; the connection ends when all is out and
// the script asked for the end.
int writeStep(Mmachine* m, SSocket* s)
{
  TCPconRecord* c = conOf(s);
  if (!c) return 0;
  if (!c->output.empty()) {
    int count = 0;
    if (!s->send(c->output.data(), static_cast<int>(c->output.size()), &count)) return endConnection(m, s);
    c->stats->sent += count;
    c->output.erase(0, static_cast<size_t>(count));
  }
  if (!c->output.empty()) return 0;
  if (!(c->flags & TCPC_SCRIPTED) || (c->flags & TCPC_CLOSING)) return endConnection(m, s);
  return 0;
}

int pendingConnections()
{
  int n = 0;
  for (const auto& [socket, c] : TCPSs.cons)
    if ((c->flags & TCPC_DELIVERED) && (c->flags & TCPC_SCRIPTED)) n++;
  return n;
}

// Past the socket capacity: the connection ends and the script hears of
// it through _fullserver, run in the server's channel.
int fullServer(Mmachine* m, SSocket* s)
{
  // Both channels wait in stack slots, which the collector keeps up to date.
  const int32_t pp = m->pp;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0 || MMpush(m, NETchannelOf(m, TCPSs.conType, s)) < 0) {
    m->pp = pp;
    return -1;
  }
  endConnection(m, s);
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 2]);
  const int rc = SCexeccomm(m, "_fullserver");
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 1]);
  m->pp = pp;
  return rc;
}

int readStep(Mmachine* m, SSocket* s)
{
  TCPconRecord* c = conOf(s);
  if (!c) return 1;
  std::string got;
  const int n = s->recvfrom(TCP_RECV_MAX, nullptr, got);
  if (n < 0) return endConnection(m, s);
  if (n == 0) return 0;
  if (!NEThasReflex(m, TCPSs.conType, s, TCP_CON_RECEIVE)) return 0;
  c->stats->received += n;
  c->flags |= TCPC_DELIVERED | TCPC_SCRIPTED;
  // Each chunk goes to the script as it came; the buffer holds only output.
  const int rc = NETfire(m, TCPSs.conType, s, TCP_CON_RECEIVE, &got);
  if (rc != 0) return rc;
  if (!conOf(s)) return 0;
  if (!KivoSuper && pendingConnections() > maxsock) {
    MMechostr(2, "TCP Full\n");
    return fullServer(m, s);
  }
  return 0;
}

int acceptStep(Mmachine* m, SSocket* s)
{
  if (!s) {
    MMechostr(16, "TCPserver: accept failed (%d)\n", errno);
    return 0;
  }
  SSocket* listener = s->getParent();
  TCPserverRecord* server = NETrecordOf<TCPserverRecord>(m, NETvalueOf(m, TCPSs.serverType, listener));
  if (!server) {
    MMechostr(16, "TCPserver: accept: server object not found !?\n");
    delete s;
    return 0;
  }
  auto* c = new TCPconRecord;
  c->socket = s;
  c->stats = server->stats;
  c->client = NETpeerText(s);
  c->stats->accepted++;
  const int32_t pp = m->pp;
  // The server is the father: its end takes its connections along.
  if (NETcreate(m, NETchannelOf(m, TCPSs.serverType, listener), TCPSs.conType, s, c, TCPSs.serverType, listener) !=
      0) {
    delete c;
    delete s;
    return -1;
  }
  m->pp = pp;
  TCPSs.cons[s] = c;
  NETcopyReflex(m, TCPSs.serverType, listener, TCP_SERVER_RECEIVE, TCPSs.conType, s, TCP_CON_RECEIVE);
  NETcopyReflex(m, TCPSs.serverType, listener, TCP_SERVER_ACCEPT, TCPSs.conType, s, TCP_CON_ACCEPT);
  return NETfire(m, TCPSs.conType, s, TCP_CON_ACCEPT);
}

int destroyServer(Mmachine* m, int64_t, int32_t value) { return NETdestroyServer(m, value, "TCPserver"); }

int destroyCon(Mmachine* m, int64_t, int32_t value)
{
  TCPconRecord* c = NETrecordOf<TCPconRecord>(m, value);
  if (!c) return 0;
  NETclearRecord(m, value);
  TCPSs.cons.erase(c->socket);
  delete c->socket;
  delete c;
  return 0;
}

// ---- natives -------------------------------------------------------------------------

TCPconRecord* conArg(Mmachine* m, int i) { return NETrecordOf<TCPconRecord>(m, MMget(m, i)); }
TCPserverRecord* serverArg(Mmachine* m, int i) { return NETrecordOf<TCPserverRecord>(m, MMget(m, i)); }

// startTCPserver channel port callback user
int startTCPserver(Mmachine* m) { return NETstartServer(m, TCPSs.serverType, TCP_SERVER_RECEIVE, KIVOTCPserverEvent); }

int closeTCPserver(Mmachine* m) { return NETcloseServer(m, TCPSs.serverType); }

// TCPsend connection text
int TCPsend(Mmachine* m)
{
  TCPconRecord* c = conArg(m, 1);
  std::string text;
  if (!c || !NETtext(m, MMget(m, 0), &text)) return NETresult(m, 2, ITOO(1));
  c->output += text;
  writeStep(m, c->socket);
  return NETresult(m, 2, ITOO(0));
}

int closeTCPcon(Mmachine* m)
{
  TCPconRecord* c = conArg(m, 0);
  if (!c) return NETresult(m, 1, ITOO(1));
  c->flags |= TCPC_CLOSING;
  writeStep(m, c->socket);
  return NETresult(m, 1, ITOO(0));
}

int rflTCPclose(Mmachine* m) { return OBJaddreflex(m, TCPSs.conType, TCP_CON_CLOSE); }
int rflTCPaccept(Mmachine* m) { return OBJaddreflex(m, TCPSs.serverType, TCP_SERVER_ACCEPT); }

int getTCPstats(Mmachine* m)
{
  TCPserverRecord* server = serverArg(m, 0);
  if (!server) return NETresult(m, 1, NIL);
  const TCPstats& st = *server->stats;
  if (MMpush(m, ITOO(st.accepted)) < 0 || MMpush(m, ITOO(st.received)) < 0 || MMpush(m, ITOO(st.sent)) < 0 ||
      MMpush(m, ITOO(3)) < 0 || MBdeftab(m) < 0)
    return -1;
  const int32_t t = MMpull(m);
  return NETresult(m, 1, t);
}

int getTCPclientIP(Mmachine* m)
{
  TCPconRecord* c = conArg(m, 0);
  if (!c) return NETresult(m, 1, NIL);
  if (Mpushstrbloc(m, c->client.c_str()) < 0) return -1;
  const int32_t t = MMpull(m);
  return NETresult(m, 1, t);
}

int getTCPbufferSize(Mmachine* m)
{
  TCPconRecord* c = conArg(m, 0);
  return NETresult(m, 1, c ? ITOO(static_cast<int32_t>(c->output.size())) : NIL);
}

}  // namespace

const NativeDefinition TCPserverRows[TCP_SERVER_ROWS] = {
    {"TCPSRV", -3, nullptr, nullptr},
    {"TCPCON", -3, nullptr, nullptr},
    {"startTCPserver", 4, "fun [Chn I fun [TCPCON u0 S] I u0] TCPSRV", startTCPserver},
    {"closeTCPserver", 1, "fun [TCPSRV] I", closeTCPserver},
    {"TCPsend", 2, "fun [TCPCON S] I", TCPsend},
    {"closeTCPcon", 1, "fun [TCPCON] I", closeTCPcon},
    {"rflTCPclose", 3, "fun [TCPCON fun [TCPCON u0] u1 u0] TCPCON", rflTCPclose},
    {"getTCPstats", 1, "fun [TCPSRV] [I I I]", getTCPstats},
    {"getTCPclientIP", 1, "fun [TCPCON] S", getTCPclientIP},
    {"getTCPbufferSize", 1, "fun [TCPCON] I", getTCPbufferSize},
    {"rflTCPaccept", 3, "fun [TCPSRV fun [TCPCON u0] u1 u0] TCPSRV", rflTCPaccept},
};

int KIVOTCPserverEvent(Mmachine* m, SSocket* s, int kind, int error)
{
  if (!m) return 0;
  if (kind == SCK_FD_ACCEPT) return acceptStep(m, s);  // null when the accept failed
  if (error) return endConnection(m, s);
  switch (kind) {
    case SCK_FD_READ: return readStep(m, s);
    case SCK_FD_WRITE: return writeStep(m, s);
    case SCK_FD_CLOSE: return endConnection(m, s);
    default: return 0;
  }
}

int TCPload(Mmachine* m)
{
  TCPSs.serverType = OBJregister(2, 1, destroyServer, "TCPSERVER");
  TCPSs.conType = OBJregister(3, 1, destroyCon, "TCPCON");
  return PKhardpak2(m, "BTCPSRV.pkg", TCP_SERVER_ROWS, TCPserverRows);
}
