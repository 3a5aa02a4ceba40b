#include "kernel/net/inet.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/event.h"
#include "kernel/hostnet.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/net/sockets.h"
#include "kernel/net/socks.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "support/config.h"
#include "support/log.h"

INETstate INETs;

void INETreset() { INETs = INETstate{}; }

// Fields of a request's script value.
enum { INET_AUTH = 0, INET_REQUEST = 1, INET_SENT = 2, INET_FLAGS = 3, INET_HEAD = 4, INET_ENDED = 5, INET_FIELDS = 6 };

static const char* const kStandardHeaders = "User-Agent: KIVO\r\nPragma: no-cache\r\n";

namespace {

std::string textOf(Mmachine* m, int32_t w)
{
  return std::string(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The request as logged: without its body and without the values of the
// headers that carry secrets.
std::string loggable(const std::string& request, size_t headEnd)
{
  std::string head = request.substr(0, headEnd);
  std::string out;
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (name == "authorization" || name == "proxy-authorization" || name == "cookie") line = line.substr(0, colon + 1) + " ...";
    }
    out += line;
    if (end < head.size()) out += "\r\n";
    at = end + 2;
  }
  return out;
}

// The last host name resolved and its address.
SCKaddress cachedHost(const std::string& name)
{
  if (!INETs.cachedName.empty() && name == INETs.cachedName)
    return SCKgetIpFromString(INETs.cachedAddress.c_str());
  char buf[256] = {};
  if (!SCKgethostbyname(buf, name.c_str())) return SCKaddress();
  const SCKaddress a = SCKgetIpFromString(buf);
  if (!a.is_unspecified()) {
    INETs.cachedName = name.substr(0, 1023);
    INETs.cachedAddress = buf;
  }
  return a;
}

// HTTP_PROXY as host[:port]: a scheme, user information and a trailing
// slash are dropped (a password never reaches the settings or the log).
std::string proxyFromEnvironment(const char* value)
{
  std::string v = value;
  const size_t scheme = v.find("://");
  if (scheme != std::string::npos) v = v.substr(scheme + 3);
  const size_t slash = v.find('/');
  if (slash != std::string::npos) v = v.substr(0, slash);
  const size_t at = v.rfind('@');
  if (at != std::string::npos) v = v.substr(at + 1);
  return v;
}

}  // namespace

bool INETdecodeUrl(const std::string& url, std::string* host, int* port, std::string* path)
{
  if (url.size() < 7 || strncasecmp(url.c_str(), "http://", 7) != 0) return false;
  const std::string rest = url.substr(7);
  const size_t slash = rest.find('/');
  std::string h = rest.substr(0, slash);
  *path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  *port = 80;
  const size_t colon = h.find(':');
  if (colon != std::string::npos) {
    *port = atoi(h.c_str() + colon + 1);
    h = h.substr(0, colon);
  }
  if (h.empty()) return false;
  *host = h;
  return true;
}

void INETapplyProxy()
{
  INETs.proxyHost.clear();
  INETs.proxyPort = 0;
  const std::string p = HTTPproxy;
  if (p == "ie") {
    MMechostr(1, "HTTP Wininet Connection\n\n");
    return;
  }
  if (p.empty() || p == "no") {
    MMechostr(1, "HTTP direct Connection\n\n");
    return;
  }
  if (!getenv("http_proxy")) setenv("http_proxy", ("http://" + p).c_str(), 0);
  const size_t colon = p.find(':');
  INETs.proxyHost = p.substr(0, colon);
  INETs.proxyPort = colon == std::string::npos ? 80 : atoi(p.c_str() + colon + 1);
  if (INETs.proxyHost.empty()) {
    MMechostr(1, "HTTP direct Connection\n\n");
    return;
  }
  MMechostr(1, "HTTP Connection via %s:%d\n\n", INETs.proxyHost.c_str(), INETs.proxyPort);
}

void INETdetectProxy()
{
  autoHTTPproxy[0] = autoSOCKSproxy[0] = 0;
  INETs.proxyHost.clear();
  const char* env = getenv("HTTP_PROXY");
  if (env && strlen(env) < SOCKS_AUTO_PROXY_SIZE)
    snprintf(autoHTTPproxy, SOCKS_AUTO_PROXY_SIZE, "%s", proxyFromEnvironment(env).c_str());
  if (!autoHTTPproxy[0]) snprintf(autoHTTPproxy, SOCKS_AUTO_PROXY_SIZE, "no");
  snprintf(autoSOCKSproxy, SOCKS_AUTO_PROXY_SIZE, "no");
  MMechostr(16, "autoHTTPproxy=%s\n", autoHTTPproxy);
  MMechostr(16, "autoSOCKSproxy=%s\n", autoSOCKSproxy);
  if (!HTTPproxy[0]) snprintf(HTTPproxy, sizeof HTTPproxy, "%s", autoHTTPproxy);
  INETapplyProxy();
  // The detection finds no SOCKS proxy: "no" clears it.
  SCdefinesocks2(autoSOCKSproxy, nullptr);
}

// ---- requests ------------------------------------------------------------------------

namespace {

// Builds the request and connects its socket; null when it is refused.
SSocket* startRequest(const std::string& method, const std::string& url, const std::string* headers,
                      const std::string* body, std::string* request)
{
  MMechostr(0, "DINETGetURLengine\n");
  if (!OBJservice.network) return nullptr;  // no network queue: no sockets
  if (url.empty() || url.size() >= static_cast<size_t>(INET_URL_MAX) || method.empty()) return nullptr;
  // A line break would let the URL or the method write lines of their own.
  if (hasLineBreak(url) || hasLineBreak(method)) return nullptr;
  std::string host, path;
  int port = 80;
  if (!INETdecodeUrl(url, &host, &port, &path)) return nullptr;
  SCKaddress target = SCKgetIpFromString(host.c_str());
  const bool proxySet = !INETs.proxyHost.empty();
  bool viaProxy = false;
  if (!target.is_unspecified()) {
    viaProxy = proxySet && host != "127.0.0.1" && !SKlocalIp(target);
  } else if (host.find('.') != std::string::npos) {
    if (proxySet) viaProxy = true;
    else target = cachedHost(host);
  } else {
    target = cachedHost(host);
    viaProxy = proxySet && !(!target.is_unspecified() && SKlocalIp(target));
  }
  // A host that does not resolve is never 0.0.0.0, this machine.
  if (!viaProxy && target.is_unspecified()) return nullptr;

  std::string lines;
  if (headers) {
    lines = *headers;
    if (lines.size() < 2 || lines.compare(lines.size() - 2, 2, "\r\n") != 0) lines += "\r\n";
  } else if (!viaProxy) {
    lines = kStandardHeaders;
  }
  char portText[16];
  snprintf(portText, sizeof portText, "%d", port);
  if (viaProxy)
    *request = method + " http://" + host + ":" + portText + "/" + path + " HTTP/1.0\r\n" + lines + "Host: " + host + "\r\n";
  else
    *request = method + " /" + path + " HTTP/1.0\r\n" + lines + "Host: " + host + "\r\n";
  if (body && !body->empty()) {
    char length[48];
    snprintf(length, sizeof length, "Content-length: %d\r\n\r\n", static_cast<int>(body->size()));
    *request += length;
  } else {
    *request += "\r\n";
  }
  const size_t headEnd = request->size();
  if (body) *request += *body;
  const std::string shown = loggable(*request, headEnd);
  const std::string& toHost = viaProxy ? INETs.proxyHost : host;
  const int toPort = viaProxy ? INETs.proxyPort : port;
  MMechostr(16, "** connecting to %s:%d, request:\n%s\n", toHost.c_str(), toPort, shown.c_str());
  SCKaddress to = viaProxy ? SCKgetIpFromString(INETs.proxyHost.c_str()) : target;
  if (to.is_unspecified()) return nullptr;

  SSocket* s = new SSocket(SSocket::TCP_CLIENT, *OBJservice.network, KIVOInetEvent, nullptr);
  MMechostr(16, "DINETGetURLconnect : %s\n", shown.c_str());
  const bool socksSet = !SCKs.proxyIp.is_unspecified();
  const uint32_t mask = SCKs.proxyMask.is_v4() ? SCKs.proxyMask.to_v4().to_uint() : 0;
  const auto bits = [](const SCKaddress& a) { return a.is_v4() ? a.to_v4().to_uint() : 0u; };
  if (socksSet && to != SCKlocalconnection() && (bits(to) & mask) != (bits(SCKs.proxyIp) & mask)) {
    if (SOCKSconnect(s, to, toPort) != 0) {
      MMechostr(16, "DINETGetURLconnect : error connecting socket %d\n", s->number());
      delete s;
      return nullptr;
    }
  } else {
    s->connect_async(to, toPort);
  }
  return s;
}

int destroyInet(Mmachine* m, int64_t handle, int32_t value)
{
  if (ISREF(value)) MMstore(m, OTOP(value), INET_ENDED, ITOO(1));
  SCKclose(reinterpret_cast<SSocket*>(static_cast<intptr_t>(handle)));
  return 0;
}

int64_t handleOf(SSocket* s) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(s)); }

// Fires the callback with data (or nil) and a state.
int fire(Mmachine* m, SSocket* s, const std::string* data, int state)
{
  const int32_t pp = m->pp;
  if (OBJbeginreflex(m, INETs.objType, handleOf(s), 0) != 0) {
    m->pp = pp;
    return 0;
  }
  const int pushed = data ? Mpushstrblocn(m, data->data(), static_cast<int32_t>(data->size())) : MMpush(m, NIL);
  if (pushed != 0 || MMpush(m, ITOO(state)) != 0) {
    m->pp = pp;
    return -1;
  }
  const int rc = OBJcallreflex(m, 2);
  m->pp = pp;
  return rc;
}

// The end of a transfer: one callback with nil and the state, then the
// object goes (its destroy callback closes the socket).
int endTransfer(Mmachine* m, SSocket* s, int kind, int error, int state)
{
  if (OBJfindTH(m, INETs.objType, handleOf(s)) < 0) return 0;
  MMechostr(16, "EndHTTP: %d %d(%d,%d,%d)\n", kind, error, 2, 1, 32);
  fire(m, s, nullptr, state);
  OBJdelTH(m, INETs.objType, handleOf(s));
  return 1;
}

// The request natives' common end: the object on the channel with its
// callback. Stack (top last): channel ... callback, user value.
int makeRequest(Mmachine* m, int argc, const std::string& method, const std::string& url,
                const std::string* headers, const std::string* body, int32_t flags)
{
  std::string request;
  SSocket* s = startRequest(method, url, headers, body, &request);
  if (!s) {
    m->pp += argc - 1;
    MMset(m, 0, NIL);
    return 0;
  }
  const int32_t args = m->pp;
  // channel, value: the object takes the value's place.
  if (MMpush(m, m->tapeEnd[args + argc - 1]) < 0 || MMpush(m, ITOO(0)) < 0 ||
      Mpushstrblocn(m, request.data(), static_cast<int32_t>(request.size())) < 0 || MMpush(m, ITOO(0)) < 0 ||
      MMpush(m, flags == NIL ? ITOO(0) : flags) < 0 || Mpushstrbloc(m, "") < 0 || MMpush(m, ITOO(0)) < 0 ||
      MMpush(m, ITOO(INET_FIELDS)) < 0 || MBdeftab(m) < 0 ||
      OBJcreate(m, INETs.objType, handleOf(s), 0, 0) < 0) {
    SCKclose(s);
    m->pp = args;
    return -1;
  }
  // value, callback, user value
  if (MMpush(m, m->tapeEnd[args + 1]) < 0 || MMpush(m, m->tapeEnd[args]) < 0 ||
      OBJaddreflex(m, INETs.objType, 0) != 0) {
    OBJdelTH(m, INETs.objType, handleOf(s));
    m->pp = args;
    return -1;
  }
  const int32_t object = MMget(m, 0);
  m->pp = args + argc - 1;
  MMset(m, 0, object);
  return 0;
}

int32_t word(Mmachine* m, int i) { return MMget(m, i); }
std::string str(Mmachine* m, int i) { return word(m, i) == NIL ? std::string() : textOf(m, word(m, i)); }

// INETGetURL channel url flags callback user
int INETGetURL(Mmachine* m)
{
  if (word(m, 4) == NIL || word(m, 3) == NIL || word(m, 1) == NIL) return (m->pp += 4, MMset(m, 0, NIL), 0);
  return makeRequest(m, 5, "GET", str(m, 3), nullptr, nullptr, word(m, 2));
}

// INETGetURLex channel method url body flags callback user
int INETGetURLex(Mmachine* m)
{
  if (word(m, 6) == NIL || word(m, 5) == NIL || word(m, 4) == NIL || word(m, 1) == NIL)
    return (m->pp += 6, MMset(m, 0, NIL), 0);
  const std::string body = str(m, 3);
  return makeRequest(m, 7, str(m, 5), str(m, 4), nullptr, &body, word(m, 2));
}

// INETGetURLex2 channel method url headers body flags callback user
int INETGetURLex2(Mmachine* m)
{
  if (word(m, 7) == NIL || word(m, 6) == NIL || word(m, 5) == NIL || word(m, 1) == NIL)
    return (m->pp += 7, MMset(m, 0, NIL), 0);
  const bool hasHeaders = word(m, 4) != NIL;
  const std::string headers = str(m, 4), body = str(m, 3);
  return makeRequest(m, 8, str(m, 6), str(m, 5), hasHeaders ? &headers : nullptr, &body, word(m, 2));
}

int INETStopURL(Mmachine* m)
{
  const int32_t value = MMget(m, 0);
  if (value != NIL) OBJdelTM(m, INETs.objType, value);
  MMset(m, 0, NIL);
  return 0;
}

int INETsetProxy(Mmachine* m)
{
  const int32_t t = MMget(m, 0);
  const std::string text = t == NIL ? std::string() : textOf(m, t);
  snprintf(HTTPproxy, sizeof HTTPproxy, "%s", text.size() >= sizeof HTTPproxy ? "" : text.c_str());
  INETapplyProxy();
  return 0;
}

int INETgetProxy(Mmachine* m)
{
  if (INETs.proxyHost.empty()) return MMpush(m, NIL);
  const std::string text = INETs.proxyHost + ":" + std::to_string(INETs.proxyPort);
  return Mpushstrbloc(m, text.c_str());
}

int INETdisableProxy(Mmachine* m)
{
  snprintf(HTTPproxy, sizeof HTTPproxy, "no");
  INETapplyProxy();
  return MMpush(m, NIL);
}

}  // namespace

int KIVOInetEvent(Mmachine* m, SSocket* s, int kind, int error)
{
  if (!m) return 0;
  if (error) return endTransfer(m, s, kind, error, 2);
  const int32_t rec = OBJfindTH(m, INETs.objType, handleOf(s));
  if (rec < 0) return 0;
  const int32_t value = MMfetch(m, rec, OBJ_VALUE);
  if (kind == SCK_FD_WRITE) {
    const int32_t sent = OTOI(MMfetch(m, OTOP(value), INET_SENT));
    const std::string request = textOf(m, MMfetch(m, OTOP(value), INET_REQUEST));
    if (sent >= static_cast<int32_t>(request.size())) return 0;
    MMechostr(16, "FD_WRITE\n");
    const int n = SCKsend(s, request.data() + sent, static_cast<int>(request.size()) - sent);
    if (n < 0) return endTransfer(m, s, kind, -1, 2);
    MMstore(m, OTOP(value), INET_SENT, ITOO(sent + n));
    return 0;
  }
  if (kind == SCK_FD_READ) {
    MMechostr(16, "FD_READ\n");
    char buf[16383];
    SCKaddress from;
    int port = 0;
    const int n = SCKrecv(s, buf, sizeof buf, &from, &port);
    // The server's close ends the transfer; a failed receive is an error.
    if (n < 0) return endTransfer(m, s, kind, -1, s->isAlive() ? 1 : 2);
    const std::string chunk(buf, static_cast<size_t>(n));
    const int32_t flags = OTOI(MMfetch(m, OTOP(value), INET_FLAGS));
    const int32_t head = MMfetch(m, OTOP(value), INET_HEAD);
    if ((flags & INET_HEADER) || head == NIL || n == 0) {
      if (n > 0) fire(m, s, &chunk, 0);
      return 0;
    }
    const std::string collected = textOf(m, head) + chunk;
    const size_t end = collected.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (Mpushstrblocn(m, collected.data(), static_cast<int32_t>(collected.size())) < 0) return 0;
      const int32_t r = OBJfindTH(m, INETs.objType, handleOf(s));
      if (r >= 0) MMstore(m, OTOP(MMfetch(m, r, OBJ_VALUE)), INET_HEAD, MMget(m, 0));
      m->pp++;
      return 0;
    }
    MMstore(m, OTOP(value), INET_HEAD, NIL);
    const std::string rest = collected.substr(end + 4);
    fire(m, s, &rest, 0);
    return 0;
  }
  return 0;
}

static const NativeDefinition kInetRows[] = {
    {"INET", -3, nullptr, nullptr},
    {"INETGetURL", 5, "fun [Chn S I fun [INET u0 S I] u1 u0] INET", INETGetURL},
    {"INETGetURLex", 7, "fun [Chn S S S I fun [INET u0 S I] u1 u0] INET", INETGetURLex},
    {"INETGetURLex2", 8, "fun [Chn S S S S I fun [INET u0 S I] u1 u0] INET", INETGetURLex2},
    {"INETStopURL", 1, "fun [INET] INET", INETStopURL},
    {"INET_HEADER", -1, "I", KIVO_VALUE(ITOO(INET_HEADER))},
    {"INETsetProxy", 1, "fun [S] S", INETsetProxy},
    {"INETgetProxy", 0, "fun [] S", INETgetProxy},
    {"INETdisableProxy", 0, "fun [] I", INETdisableProxy},
};

int KIVOloadHTTP(Mmachine* m)
{
  INETs.proxyHost.clear();
  INETdetectProxy();
  INETs.objType = OBJregister(1, 0, destroyInet, "INET");
  INETs.cachedName.clear();
  INETs.cachedAddress.clear();
  return PKhardpak2(m, "INET.pkg", 9, kInetRows);
}
