#include "kernel/net/tcpserver.h"

#include "kernel/channel.h"
#include "kernel/event.h"
#include "kernel/machine.h"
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

// The package's names for the steps both servers share.
NETserverKind serverKind()
{
  // The server is the father: its end takes its connections along.
  return {.name = "TCPserver",
          .serverType = TCPSs.serverType,
          .conType = TCPSs.conType,
          .serverData = TCP_SERVER_RECEIVE,
          .serverAccept = TCP_SERVER_ACCEPT,
          .conData = TCP_CON_RECEIVE,
          .conClose = TCP_CON_CLOSE,
          .conAccept = TCP_CON_ACCEPT,
          .serverIsFather = true,
          .cons = &TCPSs.cons};
}

TCPconRecord* conOf(SSocket* s) { return static_cast<TCPconRecord*>(NETconOf(TCPSs.cons, s)); }

int endConnection(Mmachine* m, SSocket* s) { return NETendConnection(m, serverKind(), s); }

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
  if (!KivoSuper && NETpendingConnections(TCPSs.cons) > maxsock) {
    MMechostr(2, "TCP Full\n");
    return NETfullServer(m, serverKind(), s);
  }
  return 0;
}

int destroyServer(Mmachine* m, int64_t, int32_t value) { return NETdestroyServer(m, value, serverKind().name); }

int destroyCon(Mmachine* m, int64_t, int32_t value) { return NETdestroyConnection(m, TCPSs.cons, value); }

// ---- natives -------------------------------------------------------------------------

TCPconRecord* conArg(Mmachine* m, int i) { return static_cast<TCPconRecord*>(NETconArg(m, MMget(m, i))); }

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
    {"getTCPstats", 1, "fun [TCPSRV] [I I I]", NETgetStats},
    {"getTCPclientIP", 1, "fun [TCPCON] S", NETgetClientIP},
    {"getTCPbufferSize", 1, "fun [TCPCON] I", getTCPbufferSize},
    {"rflTCPaccept", 3, "fun [TCPSRV fun [TCPCON u0] u1 u0] TCPSRV", rflTCPaccept},
};

int KIVOTCPserverEvent(Mmachine* m, SSocket* s, int kind, int error)
{
  if (!m) return 0;
  // The socket is null when the accept failed.
  if (kind == SCK_FD_ACCEPT) return NETacceptConnection(m, serverKind(), s, std::make_unique<TCPconRecord>());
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
