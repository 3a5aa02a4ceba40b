// What the host, address and proxy natives ask of the network layer. The
// network layer sits above the kernel: it fills SChostnet when it starts.
// A null entry is a machine without network: no name, no address, no
// resolution, and proxy settings that go nowhere.
#pragma once

constexpr int SC_HOST_TEXT_MAX = 1024;  // every buffer handed to the entries

struct SChostNetwork {
  const char* (*hostname)();
  int (*nbIP)();
  // Local address n (address 0 when out of range) into buf; nothing when none.
  int (*nthIP)(char* buf, int n);
  // Forward and reverse resolution into buf: buf, or null when not resolved.
  char* (*hostbyname)(char* buf, const char* name);
  char* (*namebyIP)(char* buf, const char* address);
  int (*setproxy)(const char* host, const char* port, const char* mask);
  // 0, or -1 for a value refused.
  int (*socksVersion)(int version);
  int (*socksAuthentication)(int flag);
  // The proxies found by the HTTP client's detection; empty for none.
  const char* (*autoHTTPproxy)();
  const char* (*autoSOCKSproxy)();
};
extern SChostNetwork SChostnet;

// The SOCKS definition from a "host:port" text (nil or "no" clears the
// proxy host; without colon the port is "1080") and a local-network mask
// (nil: "255.255.255.0"). The network packages use it too.
int SCdefinesocks2(const char* hostAndPort, const char* mask);
