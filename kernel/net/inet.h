// The HTTP/1.0 client package "INET.pkg": a script fetches a URL with any
// method, header lines and body, and receives the answer chunk by chunk
// through a callback on the VM thread. Plain http:// only; through an HTTP
// proxy when one is set and the target is not local, and through a SOCKS
// proxy under the channels' rule.
#pragma once
#include <cstdint>
#include <string>

class SSocket;
struct Mmachine;

constexpr int INET_HEADER = 1;  // the raw answer, header included
constexpr int INET_URL_MAX = 1024;  // URLs of this length or more are refused

// Package state: the object type, the HTTP proxy in use and the name cache.
struct INETstate {
  int objType = -1;
  std::string proxyHost;  // empty: no HTTP proxy
  int proxyPort = 0;
  std::string cachedName;
  std::string cachedAddress;
};
extern INETstate INETs;
void INETreset();

// A URL "http://host[:port][/path]" (scheme in any case); false when it is
// refused.
bool INETdecodeUrl(const std::string& url, std::string* host, int* port, std::string* path);
// Applies the HTTPproxy setting (direct for "", "no" and "ie").
void INETapplyProxy();
// The proxy detection of the package load: HTTP_PROXY, then HTTPproxy when
// it is empty.
void INETdetectProxy();

// Registers the object type and the 9 rows of "INET.pkg".
int KIVOloadHTTP(Mmachine* m);
int KIVOInetEvent(Mmachine* m, SSocket* s, int kind, int error);
