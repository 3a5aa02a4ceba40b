// The socket registry of the channel layer and the network operations it
// uses. The network layer sits above the kernel: it installs its operations
// in SCnet when it starts, and the channel layer reaches sockets only
// through them. Everything here runs on the VM thread.
#pragma once
#include <cstdint>
#include <map>

class SSocket;
struct Mmachine;

// Identifiers of connected and listening sockets count up from here.
constexpr int SC_FIRST_PLUGGED = 16384;

struct SCnetLayer {
  // Outgoing connection to an address text; the peer's "%s:%d" goes to
  // peerText. Null on failure.
  SSocket* (*connect)(const char* address, char* peerText, int peerSize);
  SSocket* (*startudpserver)(int port);
  // A TCP listener on the port; null when the port is busy.
  SSocket* (*startserver)(int port);
  // One datagram to an address text, from a fresh socket or through a
  // given one; 0, or -1 when it could not be sent.
  int (*sendudp)(const char* address, const char* bytes, int n);
  int (*sendudpchn)(SSocket* s, const char* address, const char* bytes, int n);
  // Bytes taken (0 when it would block), or -1.
  int (*send)(SSocket* s, const char* bytes, int n);
  // The length, or -1 when the send was not started.
  int (*sendAsync)(SSocket* s, const char* bytes, int n);
  // At most max bytes into buf; a datagram sender's "%s:%d" into senderText
  // (empty for a stream).
  // The count, or -1 (error or end of stream).
  int (*recv)(SSocket* s, char* buf, int max, char* senderText, int senderSize);
  // Holds a stream socket's sends back (true) while a read's messages run,
  // and lets them go at once in full segments (false).
  void (*hold)(SSocket* s, bool on);
  int (*close)(SSocket* s);
  int (*closeserver)(SSocket* s);
  // Deferred close of a problem socket, after the current event.
  int (*postclose)(int id);
  // The peer of an accepted socket as an address text and a port; false
  // when it cannot be read.
  bool (*peer)(SSocket* s, char* text, int size, int* port);
  SSocket* (*parent)(SSocket* s);
  // The two hooks of HTTP proxy authentication messages.
  int (*proxyGetAuth)(Mmachine* m, const char* text);
  int (*proxySetAuth)(Mmachine* m, const char* text);
};

// All null until the network layer starts; a channel layer without it
// opens unplugged channels only.
extern SCnetLayer SCnet;

// The life socket whose loss ends the system (0: none).
extern int socklife;

// socketList: identifier to socket, and the identifier counters.
extern std::map<int, SSocket*> socketList;
extern int plugged_sock;
// Capacity limits, set when the network starts: maxsock for every machine,
// MAXSOCKSE the connection limit of the primary machine.
extern int maxsock;
extern int MAXSOCKS;
extern int MAXSOCKSE;

// The socket of an identifier, or null.
SSocket* SKGetById(int id);
// The identifier of a registered socket, or 0.
int SKGetByHandle(const SSocket* s);
void SKRemoveSocket(int id);
// Registers a socket under the next plugged identifier, which it returns.
int SKAddSocket(SSocket* s);
// Empties the registry (without closing) and resets the counters: tests.
void SKreset();
