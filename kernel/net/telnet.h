// The telnet client "TELNET.pkg": one TCP connection to an address text
// (host, colon, port), directly or through the SOCKS proxy, exchanging raw
// bytes with no option negotiation. The connection is made synchronously;
// the script hears of it through its callbacks (connect on the first write
// event, read, write, close).
#pragma once
#include <string>

#include "kernel/native.h"

class SSocket;
struct Mmachine;

constexpr int TELNET_RECV_MAX = 2048;

struct TTELNETStack {
  std::string address;
  std::string pending;   // output not yet sent
  std::string received;  // bytes not yet read by the script
  SSocket* socket = nullptr;
  bool connected = false;  // the connect callback has fired
};

struct TELNETstate {
  int objType = -1;
};
extern TELNETstate TELNETs;
void TELNETreset();

constexpr int TELNET_ROWS = 10;
extern const NativeDefinition TELNETrows[TELNET_ROWS];

// Every byte with the top bit set becomes '.', every control byte other
// than carriage return and line feed '_'.
void TELNETconvert(char* bytes, size_t n);

// Registers "TELNET.pkg" and the raw TCP server "BTCPSRV.pkg" with their
// object types.
int IniTELNET(Mmachine* m);
int KIVOTelnetEvent(Mmachine* m, SSocket* s, int kind, int error);
