#include "kernel/net/httpserver.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

#include "kernel/channel.h"
#include "kernel/event.h"
#include "kernel/machine.h"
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

// The package's names for the steps both servers share. A connection
// outlives its server.
NETserverKind serverKind()
{
  return {.name = "HTTPserver",
          .serverType = HTTPSs.serverType,
          .conType = HTTPSs.conType,
          .serverData = HTTP_SERVER_REQUEST,
          .serverAccept = HTTP_SERVER_ACCEPT,
          .conData = HTTP_CON_REQUEST,
          .conClose = HTTP_CON_CLOSE,
          .conAccept = HTTP_CON_ACCEPT,
          .serverIsFather = false,
          .cons = &HTTPSs.cons};
}

HTTPconRecord* conOf(SSocket* s) { return static_cast<HTTPconRecord*>(NETconOf(HTTPSs.cons, s)); }

int endConnection(Mmachine* m, SSocket* s) { return NETendConnection(m, serverKind(), s); }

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

int overflow(Mmachine* m, SSocket* s, long size)
{
  MMechostr(16, "POST overflow: %d/%d\n", static_cast<int>(size), HTTPSs.maxpostsize);
  return endConnection(m, s);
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
  if (!KivoSuper && NETpendingConnections(HTTPSs.cons) > maxsock) {
    MMechostr(2, "HTTP Full\n");
    return NETfullServer(m, serverKind(), s);
  }
  return 0;
}

int destroyServer(Mmachine* m, int64_t, int32_t value) { return NETdestroyServer(m, value, serverKind().name); }

int destroyCon(Mmachine* m, int64_t, int32_t value) { return NETdestroyConnection(m, HTTPSs.cons, value); }

// ---- natives -------------------------------------------------------------------------

HTTPconRecord* conArg(Mmachine* m, int i) { return static_cast<HTTPconRecord*>(NETconArg(m, MMget(m, i))); }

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
    closeHTTPcon, rflHTTPclose,      NETgetStats,     NETgetClientIP,   getHTTPbufferSize,
    HTTPsendFile, setHTTPmaxpostsize, rflHTTPaccept,
};

int KIVOHttpEvent(Mmachine* m, SSocket* s, int kind, int error)
{
  if (!m) return 0;
  // The socket is null when the accept failed.
  if (kind == SCK_FD_ACCEPT) return NETacceptConnection(m, serverKind(), s, std::make_unique<HTTPconRecord>());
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
