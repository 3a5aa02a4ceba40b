#include "kernel/net/telnet.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/net/netobject.h"
#include "kernel/net/sockets.h"
#include "kernel/net/socks.h"
#include "kernel/net/tcpserver.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "support/log.h"

TELNETstate TELNETs;

void TELNETreset() { TELNETs = TELNETstate{}; }

// Reflexes.
enum { TELNET_CONNECT = 0, TELNET_CLOSE = 1, TELNET_READ = 2, TELNET_WRITE = 3 };

void TELNETconvert(char* bytes, size_t n)
{
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c & 0x80) bytes[i] = '.';
    else if (c < 32 && c != '\r' && c != '\n') bytes[i] = '_';
  }
}

namespace {

TTELNETStack* recordOf(Mmachine* m, SSocket* s)
{
  return NETrecordOf<TTELNETStack>(m, NETvalueOf(m, TELNETs.objType, s));
}

// The end of the connection: the close callback, then the object goes. A
// failing callback keeps it.
int endTelnet(Mmachine* m, SSocket* s)
{
  const int rc = NETfire(m, TELNETs.objType, s, TELNET_CLOSE);
  if (rc != 0) return rc;
  OBJdelTH(m, TELNETs.objType, NEThandle(s));
  return -1;
}

// Sends the pending output once: the count sent, -1 on a send error.
int TELNETwrite(TTELNETStack* t)
{
  if (t->pending.empty()) return 0;
  int count = 0;
  if (!t->socket->send(t->pending.data(), static_cast<int>(t->pending.size()), &count)) {
    MMechostr(16, "\nTELNETsend error\n");
    MMechostr(16, "TELNET ERROR : %d\n", errno);
    MMechostr(16, "_TELNETSend Error on WRITE\n");
    return -1;
  }
  t->pending.erase(0, static_cast<size_t>(count));
  if (t->pending.empty()) t->pending.shrink_to_fit();
  return count;
}

int errorEvent(Mmachine* m, SSocket* s, int kind, int error)
{
  if (!recordOf(m, s)) return -1;
  if (NEThasReflex(m, TELNETs.objType, s, TELNET_CLOSE)) {
    const char* name = kind == SCK_FD_READ      ? "READ   "
                       : kind == SCK_FD_WRITE   ? "WRITE  "
                       : kind == SCK_FD_CONNECT ? "CONNECT"
                       : kind == SCK_FD_CLOSE   ? "CLOSE  "
                                                : "???????";
    MMechostr(16, "TELNET %s ERROR on %d\n", name, s->number());
    MMechostr(16, "TELNET ERROR : %d\n", error);
  }
  return endTelnet(m, s);
}

int writeEvent(Mmachine* m, SSocket* s)
{
  TTELNETStack* t = recordOf(m, s);
  if (!t) return 0;
  bool first = false;
  if (!t->connected) {
    t->connected = true;
    first = true;
    const int rc = NETfire(m, TELNETs.objType, s, TELNET_CONNECT);
    if (!(t = recordOf(m, s))) return -1;  // the callback closed it
    if (rc != 0) return rc;
  }
  const int sent = TELNETwrite(t);
  if (sent < 0) return endTelnet(m, s);
  if (sent > 0 || first) return NETfire(m, TELNETs.objType, s, TELNET_WRITE);
  return 0;
}

int readEvent(Mmachine* m, SSocket* s)
{
  TTELNETStack* t = recordOf(m, s);
  if (!t) return 0;
  std::string got;
  const int n = s->recvfrom(TELNET_RECV_MAX, nullptr, got);
  if (n < 0) {
    if (!s->isAlive()) MMechostr(16, "TELNET ERROR : %d\n", errno);
    return endTelnet(m, s);
  }
  if (n == 0) return 0;
  // Unread bytes stay: the new ones go after them.
  t->received += got;
  return NETfire(m, TELNETs.objType, s, TELNET_READ);
}

int destroyTelnet(Mmachine* m, int64_t, int32_t value)
{
  TTELNETStack* t = NETrecordOf<TTELNETStack>(m, value);
  if (!t) return 0;
  NETclearRecord(m, value);
  delete t->socket;
  delete t;
  return 0;
}

// ---- natives -------------------------------------------------------------------------

TTELNETStack* telnetArg(Mmachine* m, int i) { return NETrecordOf<TTELNETStack>(m, MMget(m, i)); }

// The target of an address text; false when it is refused or does not resolve.
bool targetOf(const std::string& text, SCKaddress* to, int* port)
{
  if (text.size() > SCK_ADDRESS_TEXT_MAX) {
    MMechostr(16, "Invalid address\n");
    return false;
  }
  const size_t colon = text.find(':');
  const std::string host = text.substr(0, colon);
  *port = colon == std::string::npos ? 80 : atoi(text.c_str() + colon + 1);
  if (host.empty()) {
    *to = SCKs.localkivoIP;
    return true;
  }
  boost::system::error_code ec;
  *to = boost::asio::ip::make_address(host, ec);
  if (!ec) return true;
  // A name that does not resolve is never 0.0.0.0, the local machine.
  *to = SCKgetIpFromString(host.c_str());
  return !to->is_unspecified();
}

bool connectSocket(SSocket* s, const SCKaddress& to, int port)
{
  const bool proxySet = !SCKs.proxyIp.is_unspecified();
  const auto bits = [](const SCKaddress& a) { return a.is_v4() ? a.to_v4().to_uint() : 0u; };
  const uint32_t mask = bits(SCKs.proxyMask);
  if (proxySet && to != SCKlocalconnection() && (bits(to) & mask) != (bits(SCKs.proxyIp) & mask))
    return SOCKSconnect(s, to, port) == 0;
  return s->connect(to, port);
}

// _TELNETConnect channel address
int TELNETConnect(Mmachine* m)
{
  const int32_t channel = MMget(m, 1);
  std::string address;
  if (channel == NIL || !NETtext(m, MMget(m, 0), &address) || !OBJservice.network) return NETresult(m, 2, NIL);
  SCKaddress to;
  int port = 0;
  SSocket* s = nullptr;
  if (targetOf(address, &to, &port)) {
    s = new SSocket(SSocket::TCP_CLIENT, *OBJservice.network, KIVOTelnetEvent, nullptr);
    if (!connectSocket(s, to, port)) {
      delete s;
      s = nullptr;
    }
  }
  if (!s) {
    MMechostr(16, "_TELNETConnect: Connection error\n");
    return NETresult(m, 2, NIL);
  }
  auto* t = new TTELNETStack;
  t->address = address;
  t->socket = s;
  if (NETcreate(m, channel, TELNETs.objType, s, t) != 0) {
    delete s;
    delete t;
    return -1;
  }
  const int32_t value = MMpull(m);
  return NETresult(m, 2, value);
}

// _TELNETSend text telnet
int TELNETSend(Mmachine* m)
{
  TTELNETStack* t = telnetArg(m, 0);
  std::string text;
  if (!t || !NETtext(m, MMget(m, 1), &text)) return NETresult(m, 2, NIL);
  t->pending += text;
  if (TELNETwrite(t) < 0) {
    // A failed send ends the connection as a failed receive does.
    endTelnet(m, t->socket);
    return NETresult(m, 2, NIL);
  }
  return NETresult(m, 2, ITOO(static_cast<int32_t>(t->pending.size())));
}

int TELNETGetBuffer(Mmachine* m)
{
  TTELNETStack* t = telnetArg(m, 0);
  if (!t || t->received.empty()) return NETresult(m, 1, NIL);
  if (Mpushstrblocn(m, t->received.data(), static_cast<int32_t>(t->received.size())) < 0) return -1;
  t->received.clear();
  const int32_t text = MMpull(m);
  return NETresult(m, 1, text);
}

int TELNETClose(Mmachine* m)
{
  const int32_t value = MMget(m, 0);
  if (telnetArg(m, 0)) OBJdelTM(m, TELNETs.objType, value);
  return NETresult(m, 1, NIL);
}

int TELNETConvertString(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (!SCisString(m, w)) return NETresult(m, 1, NIL);
  TELNETconvert(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
  return 0;  // the same string is the result
}

int rflRead(Mmachine* m) { return OBJaddreflex(m, TELNETs.objType, TELNET_READ); }
int rflWrite(Mmachine* m) { return OBJaddreflex(m, TELNETs.objType, TELNET_WRITE); }
int rflConnect(Mmachine* m) { return OBJaddreflex(m, TELNETs.objType, TELNET_CONNECT); }
int rflClose(Mmachine* m) { return OBJaddreflex(m, TELNETs.objType, TELNET_CLOSE); }

}  // namespace

const NativeDefinition TELNETrows[TELNET_ROWS] = {
    {"TELNET", -3, nullptr, nullptr},
    {"_TELNETConnect", 2, "fun [Chn S] TELNET", TELNETConnect},
    {"_TELNETSend", 2, "fun [S TELNET] I", TELNETSend},
    {"_TELNETGetBuffer", 1, "fun [TELNET] S", TELNETGetBuffer},
    {"_TELNETClose", 1, "fun [TELNET] I", TELNETClose},
    {"_TELNETConvertString", 1, "fun [S] S", TELNETConvertString},
    {"_TELNETrflRead", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET", rflRead},
    {"_TELNETrflWrite", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET", rflWrite},
    {"_TELNETrflConnect", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET", rflConnect},
    {"_TELNETrflClose", 3, "fun [TELNET fun [TELNET u0] u1 u0] TELNET", rflClose},
};

int KIVOTelnetEvent(Mmachine* m, SSocket* s, int kind, int error)
{
  if (!m) return 0;
  if (error) return errorEvent(m, s, kind, error);
  switch (kind) {
    case SCK_FD_WRITE: return writeEvent(m, s);
    case SCK_FD_READ: return readEvent(m, s);
    default: return 0;
  }
}

int IniTELNET(Mmachine* m)
{
  TELNETs.objType = OBJregister(4, 0, destroyTelnet, "OBJTYPTELNET");
  if (int rc = PKhardpak2(m, "TELNET.pkg", TELNET_ROWS, TELNETrows); rc != 0) return rc;
  return TCPload(m);
}
