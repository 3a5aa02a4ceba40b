#include "kernel/net/httpserver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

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
#include "support/files.h"
#include "support/log.h"

HTTPSstate HTTPSs;

void HTTPSreset() { HTTPSs = HTTPSstate{}; }

// Reflexes.
enum { HTTP_SERVER_REQUEST = 0, HTTP_SERVER_ACCEPT = 1 };
enum { HTTP_CON_REQUEST = 0, HTTP_CON_CLOSE = 1, HTTP_CON_ACCEPT = 2 };

long HTTPdeclaredLength(const std::string& head)
{
  static const char kName[] = "content-length:";
  const size_t n = sizeof kName - 1;
  // The first line is the request line: a header starts after a line break.
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    const size_t line = at + 2;
    if (head.size() - line < n || strncasecmp(head.c_str() + line, kName, n) != 0) continue;
    const char* p = head.c_str() + line + n;
    while (*p == ' ' || *p == '\t') p++;
    if (*p < '0' || *p > '9') return -1;
    char* end = nullptr;
    const long v = strtol(p, &end, 10);
    return v < 0 ? -1 : v;
  }
  return -1;
}

namespace {

HTTPconRecord* conOf(SSocket* s)
{
  auto it = HTTPSs.cons.find(s);
  return it == HTTPSs.cons.end() ? nullptr : it->second;
}

// Ends a connection: the close callback, then the object goes (its destroy
// callback closes the socket). A failing callback keeps the object.
int endConnection(Mmachine* m, SSocket* s)
{
  if (!conOf(s)) return 0;
  const int rc = NETfire(m, HTTPSs.conType, s, HTTP_CON_CLOSE);
  if (rc != 0) return rc;
  OBJdelTH(m, HTTPSs.conType, NEThandle(s));
  return 0;
}

// Sends the buffer once; false when the send failed (the connection ended).
bool sendBuffer(Mmachine* m, HTTPconRecord* c)
{
  if (c->buffer.empty()) return true;
  int count = 0;
  if (!c->socket->send(c->buffer.data(), static_cast<int>(c->buffer.size()), &count)) {
    endConnection(m, c->socket);
    return false;
  }
  c->stats->sent += count;
  c->buffer.erase(0, static_cast<size_t>(count));
  return true;
}

// The write step: pending bytes first, then the file in chunks; the
// connection ends once all is out, unless the script still answers.
int writeStep(Mmachine* m, SSocket* s)
{
  HTTPconRecord* c = conOf(s);
  if (!c || (c->flags & HTTP_COLLECTING)) return 0;
  if (!sendBuffer(m, c)) return 0;
  if (!c->buffer.empty()) return 0;  // the socket's next write event goes on
  if (c->hasFile) {
    while (c->fileAt < c->file.size()) {
      const size_t n = std::min(HTTP_FILE_CHUNK, c->file.size() - c->fileAt);
      MMechostr(0, "read %d bytes from file\n", static_cast<int>(n));
      c->buffer.assign(c->file, c->fileAt, n);
      c->fileAt += n;
      if (!sendBuffer(m, c)) return 0;
      if (!c->buffer.empty()) return 0;
    }
    return endConnection(m, s);
  }
  if (!(c->flags & HTTP_SCRIPTED) || (c->flags & HTTP_CLOSING)) return endConnection(m, s);
  return 0;
}

// Connections whose response the script still owes.
int pendingResponses()
{
  int n = 0;
  for (const auto& [socket, c] : HTTPSs.cons)
    if ((c->flags & HTTP_DELIVERED) && (c->flags & HTTP_SCRIPTED)) n++;
  return n;
}

int overflow(Mmachine* m, SSocket* s, long size)
{
  MMechostr(16, "POST overflow: %d/%d\n", static_cast<int>(size), HTTPSs.maxpostsize);
  return endConnection(m, s);
}

// Past the socket capacity: the connection ends and the script hears of
// it through _fullserver, run in the server's channel.
int fullServer(Mmachine* m, SSocket* s)
{
  // Both channels wait in stack slots, which the collector keeps up to date.
  const int32_t pp = m->pp;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0 || MMpush(m, NETchannelOf(m, HTTPSs.conType, s)) < 0) {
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
  HTTPconRecord* c = conOf(s);
  if (!c) return 1;
  std::string got;
  const int n = s->recvfrom(HTTP_RECV_MAX, nullptr, got);
  if (n < 0) return endConnection(m, s);
  if (n == 0) return 0;
  if (!NEThasReflex(m, HTTPSs.conType, s, HTTP_CON_REQUEST)) return 0;
  c->stats->received += n;
  // One request per connection: what comes after it is counted and dropped.
  if (c->flags & HTTP_DELIVERED) return 0;
  c->request += got;
  const long most = HTTPSs.maxpostsize;
  if (most != 0 && static_cast<long>(c->request.size()) > most) return overflow(m, s, static_cast<long>(c->request.size()));
  const size_t mark = c->request.find("\r\n\r\n");
  if (mark == std::string::npos) return 0;
  const long declared = HTTPdeclaredLength(c->request.substr(0, mark));
  if (declared >= 0) {
    if (most != 0 && most < declared) return overflow(m, s, declared);
    if (c->request.size() - (mark + 4) < static_cast<size_t>(declared)) return 0;
  }
  std::string request;
  request.swap(c->request);
  c->flags = HTTP_DELIVERED | HTTP_SCRIPTED;
  int32_t answer = NIL;
  const int rc = NETfire(m, HTTPSs.conType, s, HTTP_CON_REQUEST, &request, &answer);
  if (rc != 0) return rc;
  c = conOf(s);  // the callback may have ended it
  if (!c) return 0;
  std::string text;
  if (NETtext(m, answer, &text)) {
    // Bytes the callback sent itself stay ahead of the answer.
    c->buffer += text;
    c->flags &= ~HTTP_SCRIPTED;
    return writeStep(m, s);
  }
  if (!KivoSuper && pendingResponses() > maxsock) {
    MMechostr(2, "HTTP Full\n");
    return fullServer(m, s);
  }
  return 0;
}

int acceptStep(Mmachine* m, SSocket* s)
{
  if (!s) {
    MMechostr(16, "HTTPserver: accept failed (%d)\n", errno);
    return 0;
  }
  SSocket* listener = s->getParent();
  const int32_t serverValue = NETvalueOf(m, HTTPSs.serverType, listener);
  HTTPserverRecord* server = NETrecordOf<HTTPserverRecord>(m, serverValue);
  if (!server) {
    MMechostr(16, "HTTPserver: accept: server object not found !?\n");
    delete s;
    return 0;
  }
  auto* c = new HTTPconRecord;
  c->socket = s;
  c->stats = server->stats;
  c->client = NETpeerText(s);
  c->stats->accepted++;
  const int32_t pp = m->pp;
  if (NETcreate(m, NETchannelOf(m, HTTPSs.serverType, listener), HTTPSs.conType, s, c) != 0) {
    delete c;
    delete s;
    return -1;
  }
  m->pp = pp;
  HTTPSs.cons[s] = c;
  NETcopyReflex(m, HTTPSs.serverType, listener, HTTP_SERVER_REQUEST, HTTPSs.conType, s, HTTP_CON_REQUEST);
  NETcopyReflex(m, HTTPSs.serverType, listener, HTTP_SERVER_ACCEPT, HTTPSs.conType, s, HTTP_CON_ACCEPT);
  return NETfire(m, HTTPSs.conType, s, HTTP_CON_ACCEPT);
}

int destroyServer(Mmachine* m, int64_t, int32_t value) { return NETdestroyServer(m, value, "HTTPserver"); }

int destroyCon(Mmachine* m, int64_t, int32_t value)
{
  HTTPconRecord* c = NETrecordOf<HTTPconRecord>(m, value);
  if (!c) return 0;
  NETclearRecord(m, value);
  HTTPSs.cons.erase(c->socket);
  delete c->socket;
  delete c;
  return 0;
}

// ---- natives -------------------------------------------------------------------------

HTTPconRecord* conArg(Mmachine* m, int i) { return NETrecordOf<HTTPconRecord>(m, MMget(m, i)); }
HTTPserverRecord* serverArg(Mmachine* m, int i) { return NETrecordOf<HTTPserverRecord>(m, MMget(m, i)); }

// startHTTPserver channel port callback user
int startHTTPserver(Mmachine* m) { return NETstartServer(m, HTTPSs.serverType, HTTP_SERVER_REQUEST, KIVOHttpEvent); }

int closeHTTPserver(Mmachine* m) { return NETcloseServer(m, HTTPSs.serverType); }

// HTTPsend connection text
int HTTPsend(Mmachine* m)
{
  HTTPconRecord* c = conArg(m, 1);
  std::string text;
  if (!c || !NETtext(m, MMget(m, 0), &text)) return NETresult(m, 2, ITOO(1));
  c->buffer += text;
  writeStep(m, c->socket);
  return NETresult(m, 2, ITOO(0));
}

int closeHTTPcon(Mmachine* m)
{
  HTTPconRecord* c = conArg(m, 0);
  if (!c) return NETresult(m, 1, ITOO(1));
  if (c->flags & HTTP_COLLECTING) {
    endConnection(m, c->socket);
  } else {
    c->flags |= HTTP_CLOSING;
    writeStep(m, c->socket);
  }
  return NETresult(m, 1, ITOO(0));
}

int rflHTTPclose(Mmachine* m) { return OBJaddreflex(m, HTTPSs.conType, HTTP_CON_CLOSE); }
int rflHTTPaccept(Mmachine* m) { return OBJaddreflex(m, HTTPSs.serverType, HTTP_SERVER_ACCEPT); }

int getHTTPstats(Mmachine* m)
{
  HTTPserverRecord* server = serverArg(m, 0);
  if (!server) return NETresult(m, 1, NIL);
  const HTTPstats& st = *server->stats;
  if (MMpush(m, ITOO(st.accepted)) < 0 || MMpush(m, ITOO(st.received)) < 0 || MMpush(m, ITOO(st.sent)) < 0 ||
      MMpush(m, ITOO(3)) < 0 || MBdeftab(m) < 0)
    return -1;
  const int32_t t = MMpull(m);
  return NETresult(m, 1, t);
}

int getHTTPclientIP(Mmachine* m)
{
  HTTPconRecord* c = conArg(m, 0);
  if (!c) return NETresult(m, 1, NIL);
  if (Mpushstrbloc(m, c->client.c_str()) < 0) return -1;
  const int32_t t = MMpull(m);
  return NETresult(m, 1, t);
}

int getHTTPbufferSize(Mmachine* m)
{
  HTTPconRecord* c = conArg(m, 0);
  if (!c) return NETresult(m, 1, NIL);
  const std::string& b = (c->flags & HTTP_COLLECTING) ? c->request : c->buffer;
  return NETresult(m, 1, ITOO(static_cast<int32_t>(b.size())));
}

// HTTPsendFile connection path
int HTTPsendFile(Mmachine* m)
{
  HTTPconRecord* c = conArg(m, 1);
  std::string path;
  if (!c || !NETtext(m, MMget(m, 0), &path) || c->hasFile) return NETresult(m, 2, NIL);
  std::stringstream stream;
  if (!kivo_getstream(path.c_str(), stream)) {
    MMechostr(16, "Cannot Open file %s\n", path.c_str());
    return NETresult(m, 2, NIL);
  }
  c->hasFile = true;
  c->file = stream.str();
  c->fileAt = 0;
  writeStep(m, c->socket);
  return NETresult(m, 2, ITOO(0));
}

int setHTTPmaxpostsize(Mmachine* m)
{
  const int32_t n = MMget(m, 0);
  if (n == NIL) return NETresult(m, 1, ITOO(HTTPSs.maxpostsize));
  HTTPSs.maxpostsize = OTOI(n) < 0 ? 0 : OTOI(n);
  return NETresult(m, 1, n);
}

}  // namespace

const char* const HTTPserverNames[HTTP_SERVER_ROWS] = {
    "HTTPserver",   "HTTPcon",         "startHTTPserver",   "closeHTTPserver", "HTTPsend",
    "closeHTTPcon", "rflHTTPclose",    "getHTTPstats",      "getHTTPclientIP", "getHTTPbufferSize",
    "HTTPsendFile", "setHTTPmaxpostsize", "rflHTTPaccept",
};
const int HTTPserverArgcs[HTTP_SERVER_ROWS] = {-3, -3, 4, 1, 2, 1, 3, 1, 1, 1, 2, 1, 3};
const char* const HTTPserverTypes[HTTP_SERVER_ROWS] = {
    nullptr,
    nullptr,
    "fun [Chn I fun [HTTPcon u0 S] S u0] HTTPserver",
    "fun [HTTPserver] I",
    "fun [HTTPcon S] I",
    "fun [HTTPcon] I",
    "fun [HTTPcon fun [HTTPcon u0] u1 u0] HTTPcon",
    "fun [HTTPserver] [I I I]",
    "fun [HTTPcon] S",
    "fun [HTTPcon] I",
    "fun [HTTPcon P] I",
    "fun [I] I",
    "fun [HTTPserver fun [HTTPcon u0] u1 u0] HTTPserver",
};
static const NativeFunction kHttpServerFunctions[HTTP_SERVER_ROWS] = {
    nullptr,      nullptr,           startHTTPserver, closeHTTPserver,  HTTPsend,
    closeHTTPcon, rflHTTPclose,      getHTTPstats,    getHTTPclientIP,  getHTTPbufferSize,
    HTTPsendFile, setHTTPmaxpostsize, rflHTTPaccept,
};

int KIVOHttpEvent(Mmachine* m, SSocket* s, int kind, int error)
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

int KIVOloadHTTPserver(Mmachine* m)
{
  HTTPSs.maxpostsize = 0;
  HTTPSs.serverType = OBJregister(2, 0, destroyServer, "HTTPSERVER");
  HTTPSs.conType = OBJregister(3, 0, destroyCon, "HTTPCON");
  return PKhardpak(m, "HTTPserver.pkg2.0", HTTP_SERVER_ROWS, HTTPserverNames, kHttpServerFunctions, HTTPserverArgcs,
                   HTTPserverTypes);
}
