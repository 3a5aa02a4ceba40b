// The raw TCP server "BTCPSRV.pkg": accepts connections on a port, hands
// every received chunk to the script's receive callback as it comes, and
// sends what the script queues with TCPsend.
#pragma once
#include <string>

#include "kernel/native.h"
#include "kernel/net/netserver.h"

class SSocket;
struct Mmachine;

constexpr int TCP_RECV_MAX = 16383;

enum {
  TCPC_DELIVERED = NETC_DELIVERED,  // data went to the script
  TCPC_SCRIPTED = NETC_SCRIPTED,  // sending under the script's control
  TCPC_CLOSING = NETC_CLOSING     // closeTCPcon: end once the output is out
};

struct TCPconRecord : NETconRecord {
  TCPconRecord() { flags = TCPC_DELIVERED | TCPC_SCRIPTED; }
  std::string output;  // queued by TCPsend, not yet sent
};

struct TCPSstate {
  int serverType = -1;
  int conType = -1;
  NETconnections cons;
};
extern TCPSstate TCPSs;
void TCPSreset();

constexpr int TCP_SERVER_ROWS = 11;
extern const NativeDefinition TCPserverRows[TCP_SERVER_ROWS];

// The object types and "BTCPSRV.pkg" (IniTELNET calls it after telnet).
int TCPload(Mmachine* m);
int KIVOTCPserverEvent(Mmachine* m, SSocket* s, int kind, int error);
