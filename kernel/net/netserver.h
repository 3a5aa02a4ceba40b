// What the two listening servers (the HTTP server and the raw TCP server)
// share: a server's record and counts, a connection's common part, and the
// steps that do not depend on the protocol. A package names its object
// types and reflexes in a NETserverKind made from its state at each call,
// since the types are known only once the package is loaded. VM thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "kernel/net/netobject.h"

class SSocket;
struct Mmachine;

// Shared by a server and its connections: the connections outlive it.
struct NETserverStats {
  int port = 0;
  int accepted = 0;
  int received = 0;
  int sent = 0;
};

struct NETserverRecord {
  SSocket* socket = nullptr;
  std::shared_ptr<NETserverStats> stats;
};

// Connection flags both servers use; a package may add its own bits.
enum {
  NETC_DELIVERED = 2,  // data went to the script
  NETC_SCRIPTED = 8,   // sending under the script's control
  NETC_CLOSING = 16    // the script asked for the end once the output is out
};

// A connection's part both servers keep; a package's record derives from
// it, and the object's pointer block holds the record as this base.
struct NETconRecord {
  virtual ~NETconRecord() = default;
  SSocket* socket = nullptr;
  std::shared_ptr<NETserverStats> stats;
  std::string client;  // the peer's address text
  int flags = 0;
};

// A package's live connections by socket.
using NETconnections = std::unordered_map<SSocket*, NETconRecord*>;

struct NETserverKind {
  const char* name;  // the package's name in log lines, "TCPserver"
  int serverType;
  int conType;
  // An accepted connection takes the server's data and accept reflexes as
  // its own data and accept reflexes.
  int serverData, serverAccept;
  int conData, conClose, conAccept;
  // Whether a server's end takes its connections along.
  bool serverIsFather;
  NETconnections* cons;
};

// The connection of the socket; null once it ended.
NETconRecord* NETconOf(const NETconnections& cons, SSocket* s);
// The connection record a script value holds; null for nil or an ended one.
inline NETconRecord* NETconArg(Mmachine* m, int32_t value) { return NETrecordOf<NETconRecord>(m, value); }

// Ends a connection: its close callback, then the object goes (its destroy
// callback frees the socket). A failing callback keeps the object.
int NETendConnection(Mmachine* m, const NETserverKind& kind, SSocket* s);
// Connections whose answer the script still owes.
int NETpendingConnections(const NETconnections& cons);
// Past the socket capacity: the connection ends and the script hears of it
// through _fullserver, run in the connection's channel.
int NETfullServer(Mmachine* m, const NETserverKind& kind, SSocket* s);
// An accepted socket (null when the accept failed, which is logged) becomes
// a connection object with the fresh record, in the server's channel; then
// its accept callback runs.
int NETacceptConnection(Mmachine* m, const NETserverKind& kind, SSocket* s, std::unique_ptr<NETconRecord> fresh);
// The destroy callback's work for a connection value: frees its socket and
// record; 0.
int NETdestroyConnection(Mmachine* m, NETconnections& cons, int32_t value);

// The natives' "channel port callback user": binds a listening socket whose
// events go to `handler` (logging "Http server started on port %d\n", or
// "... busy" and nil when the port is taken) and makes the server object of
// `serverType` with the callback and user value in its reflex `reflex`.
int NETstartServer(Mmachine* m, int serverType, int reflex, int (*handler)(Mmachine*, SSocket*, int, int));
// The destroy callback's work for a server value: logs "<name>: closing
// server on port %d\n" and frees the socket and record; 0.
int NETdestroyServer(Mmachine* m, int32_t value, const char* name);
// The native that ends the server given as its one argument: 0, nil for
// anything else.
int NETcloseServer(Mmachine* m, int serverType);
// The natives of one argument that give a server's [accepted received sent]
// and a connection's peer address; nil for an ended object.
int NETgetStats(Mmachine* m);
int NETgetClientIP(Mmachine* m);
