// The SOCKS 4 and SOCKS 5 handshakes of outgoing connections. They run on
// the VM thread and block it: the socket is connected to the proxy, the
// request sent and the reply read before the caller goes on. Replies are
// read to their exact lengths, so no reply byte is left for the reader of
// the connection.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/net/sockets.h"
#include "kernel/net/socks.h"
#include "support/log.h"

const SOCKSclass SOCKS_ERRORCLASS_MSG[SOCKS_CLASSES] = {
    {"proxy socks SUCCESS : the socket is connected to the server", 0, {}},
    {"proxy socks ERROR   : there is no proxysocks defined!", 0, {}},
    {"proxy socks ERROR   : the proxysocks version is not defined!", 0, {}},
    {"proxy socks ERROR   : could not connect socket to proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 4 : could not send the command request", 0, {}},
    {"proxy socks ERROR   : SOCKS 4 : could not receive acknowledgement of the command request from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 4 : proxy socks has rejected the command request",
     4,
     {"request granted", "request rejected or failed",
      "request rejected because SOCKS server cannot connect to identd on the client",
      "request rejected because the client program and identd report different user-ids"}},
    {"proxy socks ERROR   : SOCKS 5 : could not send request for authentication methods enumeration", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not receive authentication methods enumeration from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : unable to manage authentication method the proxy socks asked",
     6,
     {"NO AUTHENTICATION REQUIRED", "GSSAPI AUTHENTICATION", "USERNAME / PASSWORD AUTHENTICATION",
      "IANA ASSIGNED AUTHENTICATION", "PRIVATE METHOD AUTHENTICATION", "NO ACCEPTABLE METHOD"}},
    {"proxy socks ERROR   : SOCKS 5 : access rejected. Authentication needed", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not send authentication to proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not receive aknowledgement of the authentication from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : authentication failed", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not send the command request", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : could not receive the aknowledgement of the command request from proxy", 0, {}},
    {"proxy socks ERROR   : SOCKS 5 : proxy socks has been unable to process the command request",
     10,
     {"command succdeeded", "general SOCKS server failure", "connection not allowed by ruleset",
      "Network unreachable", "Host unreachable", "Connection refused", "TTL expired", "Command not supported",
      "Address type not supported", "...[unassigned] error code..."}},
};

int SOCKSformatMessage(int cls, char* buffer, int size)
{
  if (cls < 0 || cls >= SOCKS_CLASSES) return -1;
  const int n = static_cast<int>(strlen(SOCKS_ERRORCLASS_MSG[cls].message));
  if (n >= size) return n;
  memcpy(buffer, SOCKS_ERRORCLASS_MSG[cls].message, static_cast<size_t>(n) + 1);
  return 0;
}

int SOCKSerror(SSocket*, int cls, int detail)
{
  const SOCKSclass& c = SOCKS_ERRORCLASS_MSG[cls];
  std::string text = std::string(c.message) + "\n";
  const unsigned d = static_cast<unsigned char>(detail);
  if (d >= 1 && static_cast<int>(d) < c.details) text += std::string("\t : ") + c.detail[d] + "\n";
  MMechostr(1, "%s", text.c_str());
  return cls;
}

int SOCKS5packet_req_auth_methods(char* buffer)
{
  const char offer[4] = {5, 2, 0, 2};
  memcpy(buffer, offer, 4);
  return 4;
}

int SOCKS5packet_req_auth(char* buffer)
{
  const char* user = SOCKSgetUsername();
  const char* password = SOCKSgetPassword();
  const size_t u = strlen(user), p = strlen(password);
  int n = 0;
  buffer[n++] = 1;
  buffer[n++] = static_cast<char>(u);
  memcpy(buffer + n, user, u);
  n += static_cast<int>(u);
  buffer[n++] = static_cast<char>(p);
  memcpy(buffer + n, password, p);
  return n + static_cast<int>(p);
}

static void putAddressAndPort(char* at, const SCKaddress& to, int port, bool portFirst)
{
  const auto bytes = to.to_v4().to_bytes();
  char* a = at + (portFirst ? 2 : 0);
  char* p = at + (portFirst ? 0 : 4);
  memcpy(a, bytes.data(), 4);
  p[0] = static_cast<char>((port >> 8) & 0xff);
  p[1] = static_cast<char>(port & 0xff);
}

int SOCKS5packet_req_connect(char* buffer, const SCKaddress& to, int port)
{
  buffer[0] = 5;
  buffer[1] = 1;
  buffer[2] = 0;
  buffer[3] = 1;
  putAddressAndPort(buffer + 4, to, port, false);
  return 10;
}

namespace {

// A proxy that stops answering does not hold the VM thread for ever.
constexpr int kReplyWaitMs = 20000;

bool sendAll(SSocket* s, const char* bytes, int n)
{
  int count = 0;
  return s->send(bytes, n, &count) && count == n;
}

// Reads exactly n bytes, waiting for each part; the bytes read before an
// end of stream, an error or the wait's end.
int readExact(SSocket* s, unsigned char* buffer, int n)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  int got = 0;
  while (got < n) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{s->number(), POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    const ssize_t k = recv(s->number(), buffer + got, static_cast<size_t>(n - got), MSG_DONTWAIT);
    if (k <= 0) {
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      break;
    }
    got += static_cast<int>(k);
  }
  return got;
}

int socks4(SSocket* s, const SCKaddress& to, int port)
{
  char request[9];
  request[0] = 4;
  request[1] = 1;
  putAddressAndPort(request + 2, to, port, true);
  request[8] = 0;
  if (!sendAll(s, request, 9)) return SOCKSerror(s, 4, 0);
  unsigned char reply[8];
  if (readExact(s, reply, 8) < 8) return SOCKSerror(s, 5, 0);
  if (reply[1] == 0x5a) return 0;
  return SOCKSerror(s, 6, reply[1] - 90);
}

int socks5(SSocket* s, const SCKaddress& to, int port)
{
  char packet[600];
  int n = SOCKS5packet_req_auth_methods(packet);
  if (!sendAll(s, packet, n)) return SOCKSerror(s, 7, 0);
  unsigned char choice[2];
  if (readExact(s, choice, 2) < 2) return SOCKSerror(s, 8, 0);
  if (choice[0] != 5 || (choice[1] != 0 && choice[1] != 2)) return SOCKSerror(s, 9, choice[1]);
  if (choice[1] == 2) {
    if (!SOCKSgetAuthentication()) return SOCKSerror(s, 10, 0);
    n = SOCKS5packet_req_auth(packet);
    if (!sendAll(s, packet, n)) return SOCKSerror(s, 11, 0);
    unsigned char answer[2];
    if (readExact(s, answer, 2) < 2) return SOCKSerror(s, 12, 0);
    if (answer[0] != 1 || answer[1] != 0) return SOCKSerror(s, 13, 0);
  }
  n = SOCKS5packet_req_connect(packet, to, port);
  if (!sendAll(s, packet, n)) return SOCKSerror(s, 14, 0);
  // The reply: version, code, reserved, address type, then the bound
  // address by its type and two port bytes.
  unsigned char reply[4 + 1 + 255 + 2];
  const int head = readExact(s, reply, 4);
  if (head >= 2 && reply[1] != 0) return SOCKSerror(s, 16, reply[1]);
  if (head < 4) return SOCKSerror(s, 15, 0);
  if (reply[0] != 5) return SOCKSerror(s, 16, reply[1]);
  int rest;
  if (reply[3] == 1) {
    rest = 4 + 2;
  } else if (reply[3] == 4) {
    rest = 16 + 2;
  } else if (reply[3] == 3) {
    if (readExact(s, reply + 4, 1) < 1) return SOCKSerror(s, 15, 0);
    rest = reply[4] + 2;
  } else {
    return SOCKSerror(s, 16, 8);  // an address type it cannot read
  }
  if (readExact(s, reply + 5, rest) < rest) return SOCKSerror(s, 15, 0);
  return 0;
}

}  // namespace

int SOCKSconnect(SSocket* s, const SCKaddress& to, int port)
{
  if (SCKs.proxyIp.is_unspecified()) return SOCKSerror(s, 1, 0);
  const int version = SOCKSgetVersion();
  if (version != 4 && version != 5) return SOCKSerror(s, 2, 0);
  // The requests carry IPv4 addresses only.
  if (!to.is_v4()) return SOCKSerror(s, version == 4 ? 4 : 14, 0);
  if (!s->connect(SCKs.proxyIp, SCKs.proxyPort)) return SOCKSerror(s, 3, 0);
  return version == 4 ? socks4(s, to, port) : socks5(s, to, port);
}
