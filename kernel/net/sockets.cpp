/*
 * Gives the channel layer its TCP and UDP sockets, name lookups and host addresses. SCKinit finds
 * this machine's addresses, then SCKinstall fills the SCnet and SChostnet tables through which the
 * functions here are called. The addresses and the SOCKS proxy setting live in SCKs, which decides
 * whether a target may be reached and whether it goes through the proxy. Sockets are made on the
 * shared network queue and report to KIVONetEvent, except the short-lived one that sends a single
 * datagram. Name lookups are synchronous and hold up the caller until they are answered.
 */
#include "kernel/net/sockets.h"

#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kernel/channel.h"
#include "kernel/net/httpserver.h"
#include "kernel/net/inet.h"
#include "kernel/net/tcpserver.h"
#include "kernel/net/telnet.h"
#include "kernel/event.h"
#include "kernel/hostnet.h"
#include "kernel/machine.h"
#include "kernel/net/socks.h"
#include "kernel/vm/interpreter.h"
#include "support/config.h"
#include "support/log.h"

namespace asio = boost::asio;
using boost::system::error_code;
using asio::ip::tcp;
using asio::ip::udp;

SCKstate SCKs;

// The service's network queue, installed by the launcher (a test installs its own).
static asio::io_context& netQueue() { return *OBJservice.network; }
static const SCKaddress kLoopback = asio::ip::address_v4::loopback();
static const SCKaddress kAny = asio::ip::address_v4::any();

// ---- start ------------------------------------------------------------------------

void SCKloopbackSetting()
{
  // The state of a machine without a usable network, and the fallback for each failure in
  // SCKdiscoverAddresses. While localkivoIP is loopback, testconnect refuses other targets.
  for (SCKaddress& a : SCKs.hostIPtab) a = SCKaddress();
  SCKs.hostIPtab[0] = kLoopback;
  SCKs.nbIPtab = 1;
  SCKs.localkivoIP = kLoopback;
}

void SCKreset()
{
  SCKs = SCKstate();
  SOCKSreset();
  INETreset();
  HTTPSreset();
  TELNETreset();
  TCPSreset();
  // Has to follow the assignment of a fresh SCKstate, which would wipe the address table again.
  SCKloopbackSetting();
}

// Fills the address table in one of two ways. A real host name is resolved and its IPv4 results
// kept; "localhost" would only give loopback, so a UDP socket is connected towards discoveryHost
// instead and asked which local address the system chose for that route.
void SCKdiscoverAddresses(const char* hostname)
{
  error_code ec;
  if (strcmp(hostname, "localhost") != 0) {
    tcp::resolver r(netQueue());
    auto results = r.resolve(hostname, "", tcp::resolver::address_configured, ec);
    if (ec) {
      SCKloopbackSetting();
      return;
    }
    int n = 0;
    for (const auto& e : results) {
      if (!e.endpoint().address().is_v4()) continue;
      // Further addresses are dropped, since the table has room for SCK_HOST_TABLE_MAX entries.
      if (n == SCK_HOST_TABLE_MAX) break;
      SCKs.hostIPtab[n++] = e.endpoint().address();
    }
    SCKs.nbIPtab = n;
  } else {
    udp::resolver r(netQueue());
    auto results = r.resolve(udp::v4(), SCKs.discoveryHost, "", ec);
    if (ec || results.empty()) {
      SCKloopbackSetting();
      return;
    }
    udp::socket probe(netQueue());
    probe.open(udp::v4(), ec);
    // Connecting a datagram socket sends no packet; it only makes the system pick a route and with
    // it the local address. Each step runs only if the one before left ec clear.
    if (!ec) probe.connect(udp::endpoint(results.begin()->endpoint().address(), 0), ec);
    udp::endpoint local;
    if (!ec) local = probe.local_endpoint(ec);
    // Closing reports into its own variable, because a successful close would clear the failure
    // that ec may hold for the test below.
    error_code ignored;
    probe.close(ignored);
    if (ec) {
      SCKloopbackSetting();
      return;
    }
    SCKs.hostIPtab[0] = local.address();
    SCKs.nbIPtab = 1;
  }
  // A host name with only IPv6 results leaves the table empty and ends in the loopback setting
  // too.
  if (SCKs.nbIPtab > 0) SCKs.localkivoIP = SCKs.hostIPtab[0];
  else SCKloopbackSetting();
}

int SCKinit()
{
  SCKloopbackSetting();
  MAXSOCKS = maxsock = 1000001;
  MAXSOCKSE = 1000;
  MMechostr(8, " Kivo Server allows for a maximum of %d sockets.\n", maxsock);
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  MMechostr(1, "\n> Retrieving local host informations\n");
  MMechostr(1, "Date: %d-%02d-%02d %02d-%02d-%02d\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
            t.tm_sec);
  char name[1024];
  if (gethostname(name, sizeof name) != 0) name[0] = 0;
  // gethostname may leave a truncated name without its final zero.
  name[sizeof name - 1] = 0;
  SCKdiscoverAddresses(name);
  MMechostr(1, "Hostname: %s\n", SCKhostname());
  for (int i = 0; i < SCKs.nbIPtab; i++) MMechostr(1, "HostIP: %d:%s\n", i, SCKs.hostIPtab[i].to_string().c_str());
  SCKinstall();
  return 0;
}

// ---- addresses ----------------------------------------------------------------------

int cutaddr(const char* text, char* host)
{
  if (!text || strlen(text) > SCK_ADDRESS_TEXT_MAX) return -1;
  const char* colon = strchr(text, ':');
  if (!colon) return -1;
  const size_t n = static_cast<size_t>(colon - text);
  memcpy(host, text, n);
  host[n] = 0;
  return atoi(colon + 1);
}

// Numeric text parsed, else resolved: true with the first result.
static bool resolveHost(const char* text, SCKaddress* out)
{
  error_code ec;
  // Trying the numeric form first spares a lookup for text that already is an address.
  SCKaddress a = asio::ip::make_address(text, ec);
  if (!ec) {
    *out = a;
    return true;
  }
  tcp::resolver r(netQueue());
  auto results = r.resolve(text, "", tcp::resolver::address_configured, ec);
  if (ec || results.empty()) {
    MMechostr(2, "Error resolving address: %s with %s\n", text, ec ? ec.message().c_str() : "no address");
    return false;
  }
  *out = results.begin()->endpoint().address();
  return true;
}

SCKaddress SCKgetIpFromString(const char* text)
{
  SCKaddress a;
  if (text && resolveHost(text, &a)) return a;
  return kAny;
}

SCKaddress SCKbindadress() { return forcedIP[0] ? SCKgetIpFromString(forcedIP) : kAny; }

// Servers bind to forcedIP when it is set and would then not answer on loopback, so connections to
// this machine have to use the same address.
SCKaddress SCKlocalconnection()
{
  if (forcedIP[0]) {
    SCKaddress a = SCKgetIpFromString(forcedIP);
    if (!a.is_unspecified()) return a;
  }
  return kLoopback;
}

char* SCKgetstringbyip(char* buf, const SCKaddress& a, int port)
{
  sprintf(buf, "%s:%d", a.to_string().c_str(), port);
  return buf;
}

int SCKgetnbIP() { return SCKs.nbIPtab; }

int SCKgetnthIP(char* buf, int n)
{
  if (SCKs.nbIPtab <= 0) return 0;
  // An index out of range falls back to the first address: with 2 entries, n = 5 gives entry 0.
  // With an empty table buf is not written at all, though the result is 0 as well.
  if (n < 0 || n >= SCKs.nbIPtab) n = 0;
  strcpy(buf, SCKs.hostIPtab[n].to_string().c_str());
  return 0;
}

const char* SCKhostname()
{
  // The buffer is shared by all calls, so a caller that keeps the name must copy it. It is empty
  // when the name can't be read.
  static char name[1024];
  if (gethostname(name, sizeof name) != 0) {
    MMechostr(2, "Hostname failed : %s\n", strerror(errno));
    name[0] = 0;
  }
  name[sizeof name - 1] = 0;
  return name;
}

char* SCKgethostbyname(char* buf, const char* name)
{
  error_code ec;
  tcp::resolver r(netQueue());
  auto results = r.resolve(name, "", tcp::resolver::address_configured, ec);
  if (ec) {
    MMechostr(2, "Error resolving address: %s with %s\n", name, ec.message().c_str());
    return nullptr;
  }
  // IPv6 results are passed over; a name that has nothing else gives null and leaves buf as it
  // was.
  for (const auto& e : results)
    if (e.endpoint().address().is_v4()) {
      strcpy(buf, e.endpoint().address().to_string().c_str());
      return buf;
    }
  return nullptr;
}

char* SCKgetnamebyIP(char* buf, const char* text)
{
  error_code ec;
  tcp::resolver r(netQueue());
  auto results = r.resolve(text, "", tcp::resolver::address_configured, ec);
  if (ec || results.empty()) {
    MMechostr(16, "Error resolving address: %s\n", text);
    return nullptr;
  }
  // The name is cut to fit, so buf needs SCK_ADDRESS_TEXT_MAX + 1 bytes.
  snprintf(buf, SCK_ADDRESS_TEXT_MAX + 1, "%s", results.begin()->host_name().c_str());
  return buf;
}

// An IPv6 address counts as 0 in the mask comparisons.
static uint32_t v4bits(const SCKaddress& a) { return a.is_v4() ? a.to_v4().to_uint() : 0; }

int testconnect(const SCKaddress& a)
{
  if (SCKs.localkivoIP == kLoopback) return a == kLoopback ? 1 : 0;
  return 1;
}

int SKlocalIp(const SCKaddress& a)
{
  if (!a.is_v4() || !SCKs.localkivoIP.is_v4()) return 0;
  return (v4bits(a) & 0xffffff00u) == (v4bits(SCKs.localkivoIP) & 0xffffff00u) ? 1 : 0;
}

int SCKsetproxy(const char* host, const char* port, const char* mask)
{
  SCKs.proxyIp = SCKgetIpFromString(host);
  if (port) SCKs.proxyPort = atoi(port);
  if (mask) {
    error_code ec;
    SCKaddress m = asio::ip::make_address(mask, ec);
    SCKs.proxyMask = ec ? kAny : m;
  }
  return 0;
}

// ---- channel sockets ----------------------------------------------------------------

SSocket* SCKconnect(const char* text, SCKaddress* target, int* port, int* status)
{
  char host[SCK_ADDRESS_TEXT_MAX + 1];
  const int p = cutaddr(text, host);
  if (p < 0) return nullptr;
  SCKaddress to;
  if (!host[0]) to = SCKlocalconnection();
  else if (!resolveHost(host, &to)) return nullptr;  // never 0.0.0.0, which is this machine
  MMechostr(16, "Connect to %s (%s):%d\n", host, to.to_string().c_str(), p);
  SSocket* s = new SSocket(SSocket::TCP_CLIENT, netQueue(), KIVONetEvent, nullptr);
  const bool proxySet = !SCKs.proxyIp.is_unspecified();
  const uint32_t mask = v4bits(SCKs.proxyMask);
  if (proxySet && to != SCKlocalconnection() && (v4bits(to) & mask) != (v4bits(SCKs.proxyIp) & mask)) {
    MMechostr(16, "using proxy %s %s\n", SCKs.proxyIp.to_string().c_str(), SCKs.proxyMask.to_string().c_str());
    if (SOCKSconnect(s, to, p) != 0) {
      MMechostr(16, "SCKconnect : error connecting socket %d\n", s->number());
      delete s;
      return nullptr;
    }
    MMechostr(16, "SCKconnect : socket %d connected\n", s->number());
  } else {
    // The outcome is not known here, so a non-null return does not mean that the peer has
    // answered.
    s->connect_async(to, p);
  }
  // The outputs are written only on success; after a null return they still hold what the caller
  // put there.
  if (target) *target = to;
  if (port) *port = p;
  if (status) *status = 0;
  return s;
}

SSocket* SCKstartserver(int port)
{
  SSocket* s = new SSocket(SSocket::TCP_SERVER, netQueue(), KIVONetEvent, nullptr);
  if (!s->bind(SCKbindadress(), port)) {
    MMechostr(16, "Tcp port %d busy\n", port);
    delete s;
    return nullptr;
  }
  MMechostr(16, "create Tcp server %d on %d\n", s->number(), port);
  return s;
}

SSocket* SCKstartudpserver(int port)
{
  SSocket* s = new SSocket(SSocket::UDP_SERVER, netQueue(), KIVONetEvent, nullptr);
  if (!s->bind(SCKbindadress(), port)) {
    MMechostr(16, "UDP port %d busy\n", port);
    delete s;
    return nullptr;
  }
  MMechostr(16, "create Udp server %d on %d\n", s->number(), port);
  return s;
}

int SCKsend(SSocket* s, const char* bytes, int n)
{
  // Stays -1 when there is no socket to send on.
  int count = -1;
  if (s) s->send(bytes, n, &count);
  return count;
}

int SCKsendAsync(SSocket* s, const char* bytes, int n)
{
  if (s) s->send_async(bytes, n);
  // Returns n even for a null socket, so the result says nothing about delivery.
  return n;
}

int SCKrecv(SSocket* s, char* buf, int max, SCKaddress* from, int* port)
{
  if (!s) return -1;
  udp::endpoint sender;
  const int n = s->receive(buf, max, &sender);
  if (from) *from = sender.address();
  if (port) *port = sender.port();
  return n;
}

static int sendDatagram(SSocket* through, const char* text, const char* bytes, int n, const char* refusal)
{
  char host[SCK_ADDRESS_TEXT_MAX + 1];
  const int port = cutaddr(text, host);
  if (port < 0) return -1;
  error_code ec;
  // Only numeric addresses are read, without a name lookup; an empty host or any other text sends
  // the datagram to this machine.
  SCKaddress to = asio::ip::make_address(host, ec);
  if (!host[0] || ec) to = SCKlocalconnection();
  if (!testconnect(to)) {
    MMechostr(16, "%s", refusal);
    return -1;
  }
  if (through) {
    through->sendto(to, port, bytes, n);
    return 0;
  }
  // With no socket given, one is made for this datagram alone and closed on return.
  SSocket temporary(SSocket::UDP, netQueue(), nullptr, nullptr);
  temporary.sendto(to, port, bytes, n);
  return 0;
}

int SCKsendudp(const char* text, const char* bytes, int n)
{
  return sendDatagram(nullptr, text, bytes, n, "do not send udp\n");
}

int SCKsendudpchn(SSocket* s, const char* text, const char* bytes, int n)
{
  if (!s) return -1;
  // A socket that is not a datagram one sends nothing and still gives 0; only a null socket, a bad
  // address or a refused target gives -1.
  if (s->type() != SSocket::UDP && s->type() != SSocket::UDP_SERVER) return 0;
  return sendDatagram(s, text, bytes, n, "do not sendudp\n");
}

int SCKclose(SSocket* s)
{
  // The socket is gone afterwards, so callers must drop their pointer; null is accepted.
  delete s;
  return 0;
}

int SCKcloseserver(SSocket* s) { return SCKclose(s); }

int SCKpostclose(int id)
{
  if (id < SC_FIRST_PLUGGED) return 0;  // unplugged channels have nothing to close
  // The close only runs when the queue reaches it. The handler carries the id rather than a
  // pointer and looks the channel up again, since the socket may have been deleted in the
  // meantime.
  asio::post(netQueue(), [id] {
    // Already gone when an earlier request or the channel's own end came first.
    if (mm && SKGetById(id)) SCclosedeferred(mm, id);
  });
  return 0;
}

SSocket* SCKgetPoint(SSocket* s, SCKaddress* a, int* port)
{
  return s && s->getEndpoint(a, port) ? s : nullptr;
}

// Ends the machine when the socket named by socklife has died. A socklife of 0 turns the check
// off, and an id that is no longer found counts as no failure. SCKinstall hooks it into the
// interpreter.
int SCKtestLife()
{
  if (socklife == 0) return 0;
  SSocket* s = SKGetById(socklife);
  if (!s || s->isAlive()) return 0;
  MMechostr(2, "\n\nBroken LifeSocket\n");
  if (OBJservice.endMachine) OBJservice.endMachine(0);
  return -1;
}

int PROXYHTTP_GetAuthInfos(Mmachine*, const char*) { return 0; }
int PROXYHTTP_SetAuthInfos(Mmachine*, const char*) { return 0; }

// ---- the channel layer's view -------------------------------------------------------

static SSocket* netConnect(const char* address, char* peerText, int peerSize)
{
  SCKaddress to;
  int port = 0, status = 0;
  SSocket* s = SCKconnect(address, &to, &port, &status);
  // The text names the resolved target even when the connection goes through the proxy, and is
  // left unwritten on failure.
  if (s) snprintf(peerText, static_cast<size_t>(peerSize), "%s:%d", to.to_string().c_str(), port);
  return s;
}

static int netRecv(SSocket* s, char* buf, int max, char* senderText, int senderSize)
{
  SCKaddress from;
  int port = 0;
  const int n = SCKrecv(s, buf, max, &from, &port);
  // Only a datagram names its sender: a stream's reads leave the text empty.
  const bool datagram = s && (s->type() == SSocket::UDP || s->type() == SSocket::UDP_SERVER);
  if (datagram) snprintf(senderText, static_cast<size_t>(senderSize), "%s:%d", from.to_string().c_str(), port);
  else if (senderSize > 0) senderText[0] = 0;
  return n;
}

// The replies a batch of messages makes would each go out as a segment of
// their own (the sockets send without delay), with an acknowledgement and
// a receive on the peer's side for every one; held back, they go together.
static void netHold(SSocket* s, bool on)
{
  // TCP_CORK works only on a TCP stream, so listening and datagram sockets are left alone. Each
  // hold needs its release: clearing the flag sends the partial segment still waiting.
  if (!s || (s->type() != SSocket::TCP_CLIENT && s->type() != SSocket::TCP_ACCEPTED)) return;
  const int flag = on ? 1 : 0;
  setsockopt(s->number(), IPPROTO_TCP, TCP_CORK, &flag, sizeof flag);
}

static bool netPeer(SSocket* s, char* text, int size, int* port)
{
  SCKaddress a;
  // On failure text is not written, so callers must test the result first.
  if (!SCKgetPoint(s, &a, port)) return false;
  snprintf(text, static_cast<size_t>(size), "%s", a.to_string().c_str());
  return true;
}

void SCKinstall()
{
  SCnet.connect = netConnect;
  SCnet.startudpserver = SCKstartudpserver;
  SCnet.startserver = SCKstartserver;
  SCnet.sendudp = SCKsendudp;
  SCnet.sendudpchn = SCKsendudpchn;
  SCnet.send = SCKsend;
  SCnet.sendAsync = SCKsendAsync;
  SCnet.recv = netRecv;
  SCnet.hold = netHold;
  SCnet.close = SCKclose;
  SCnet.closeserver = SCKcloseserver;
  SCnet.postclose = SCKpostclose;
  SCnet.peer = netPeer;
  SCnet.parent = [](SSocket* s) { return s ? s->getParent() : nullptr; };
  SCnet.proxyGetAuth = PROXYHTTP_GetAuthInfos;
  SCnet.proxySetAuth = PROXYHTTP_SetAuthInfos;
  MinterpreterTestLife = SCKtestLife;
  // The entries are matched by position. SCKgethostbyname and SCKgetnamebyIP have the same
  // signature, as do the two proxy lambdas, so the compiler would not notice a swap. The lambdas
  // read the settings at each call rather than at installation.
  SChostnet = {SCKhostname,
               SCKgetnbIP,
               SCKgetnthIP,
               SCKgethostbyname,
               SCKgetnamebyIP,
               SCKsetproxy,
               SOCKSsetVersion,
               SOCKSsetAuthentication,
               [] { return static_cast<const char*>(autoHTTPproxy); },
               [] { return static_cast<const char*>(autoSOCKSproxy); }};
}
