// The raw TCP server "BTCPSRV.pkg": accepts connections on a port, hands
// every received chunk to the script's receive callback as it comes, and
// sends what the script queues with TCPsend.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "kernel/native.h"
#include "kernel/net/netobject.h"

class SSocket;
struct Mmachine;

constexpr int TCP_RECV_MAX = 16383;

enum {
  TCPC_DELIVERED = 2,  // data went to the script
  TCPC_SCRIPTED = 8,   // sending under the script's control
  TCPC_CLOSING = 16    // closeTCPcon: end once the output is out
};

using TCPstats = NETserverStats;
using TCPserverRecord = NETserverRecord;

struct TCPconRecord {
  SSocket* socket = nullptr;
  std::string output;  // queued by TCPsend, not yet sent
  int flags = TCPC_DELIVERED | TCPC_SCRIPTED;
  std::shared_ptr<TCPstats> stats;
  std::string client;
};

struct TCPSstate {
  int serverType = -1;
  int conType = -1;
  std::unordered_map<SSocket*, TCPconRecord*> cons;
};
extern TCPSstate TCPSs;
void TCPSreset();

constexpr int TCP_SERVER_ROWS = 11;
extern const NativeDefinition TCPserverRows[TCP_SERVER_ROWS];

// The object types and "BTCPSRV.pkg" (IniTELNET calls it after telnet).
int TCPload(Mmachine* m);
int KIVOTCPserverEvent(Mmachine* m, SSocket* s, int kind, int error);
