// The network layer's plain operations: start, channel sockets, datagrams,
// addresses and names, the SOCKS proxy address and the life-socket test.
// VM thread only; name resolution blocks it for its duration.
#pragma once
#include <boost/asio/ip/address.hpp>

#include "kernel/net/ssocket.h"
#include "kernel/socketlist.h"

typedef boost::asio::ip::address SCKaddress;

constexpr int SCK_ADDRESS_TEXT_MAX = 256;  // longer address texts are refused
constexpr int SCK_HOST_TABLE_MAX = 32;

// The machine's own addresses, found at network start.
struct SCKstate {
  SCKaddress hostIPtab[SCK_HOST_TABLE_MAX];
  int nbIPtab = 0;
  SCKaddress localkivoIP;
  SCKaddress proxyIp;    // unspecified: no proxy
  int proxyPort = 0;
  SCKaddress proxyMask;  // unspecified: none
  // Resolved when the host is known only by the loopback name; the local
  // address of a datagram socket connected to it is the machine's address.
  char discoveryHost[256] = "example.com";
};
extern SCKstate SCKs;

// Network start: limits, the address discovery and its log lines; installs
// the operations the channel layer uses. 0.
int SCKinit();
// Installs the network operations of the channel layer and the life test
// of the interpreter (SCKinit does it too).
void SCKinstall();
// The discovery of SCKinit for a given host name.
void SCKdiscoverAddresses(const char* hostname);
// Table = [127.0.0.1], localkivoIP = 127.0.0.1.
void SCKloopbackSetting();
// Puts the module state back as before the start (proxy included).
void SCKreset();

// Host before the first ":" into host (257 bytes), the decimal rest as the
// port (0 without digits); -1 for a text without ":" or over 256 characters.
int cutaddr(const char* text, char* host);
SSocket* SCKconnect(const char* text, SCKaddress* target, int* port, int* status);
SSocket* SCKstartserver(int port);
SSocket* SCKstartudpserver(int port);
int SCKsend(SSocket* s, const char* bytes, int n);
int SCKsendAsync(SSocket* s, const char* bytes, int n);
int SCKrecv(SSocket* s, char* buf, int max, SCKaddress* from, int* port);
int SCKsendudp(const char* text, const char* bytes, int n);
int SCKsendudpchn(SSocket* s, const char* text, const char* bytes, int n);
int SCKclose(SSocket* s);
int SCKcloseserver(SSocket* s);
// After the current event or native has returned, the channel of a plugged
// identifier is taken down with its "_closed" callback.
int SCKpostclose(int id);
SSocket* SCKgetPoint(SSocket* s, SCKaddress* a, int* port);
// -1 (after "Broken LifeSocket" and the end request) once the life socket
// is registered and not alive; else 0.
int SCKtestLife();
int SCKgetnbIP();
int SCKgetnthIP(char* buf, int n);
const char* SCKhostname();
char* SCKgetstringbyip(char* buf, const SCKaddress& a, int port);
char* SCKgethostbyname(char* buf, const char* name);
char* SCKgetnamebyIP(char* buf, const char* text);
SCKaddress SCKgetIpFromString(const char* text);
SCKaddress SCKbindadress();
SCKaddress SCKlocalconnection();
int SCKsetproxy(const char* host, const char* port, const char* mask);
int testconnect(const SCKaddress& a);
int SKlocalIp(const SCKaddress& a);
int PROXYHTTP_GetAuthInfos(Mmachine* m, const char* text);
int PROXYHTTP_SetAuthInfos(Mmachine* m, const char* text);
