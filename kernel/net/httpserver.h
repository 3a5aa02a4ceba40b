// The HTTP server package "HTTPserver.pkg2.0": a script serves HTTP on a
// TCP port. The server formats nothing: it collects each request until its
// header and body are complete, hands the raw text to the script's request
// callback, and sends what the script answers (status line included), then
// or later, and ends the connection after the response.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/native.h"
#include "kernel/net/netserver.h"

class SSocket;
struct Mmachine;

// Connection states. An ended connection has no record at all: its kept
// script value reads as closed.
enum {
  HTTP_COLLECTING = 1,  // the request is being collected
  HTTP_DELIVERED = NETC_DELIVERED,  // the request went to the script
  HTTP_SCRIPTED = NETC_SCRIPTED,    // the script answers later, with HTTPsend
  HTTP_CLOSING = NETC_CLOSING       // closeHTTPcon while a response is pending
};

constexpr int HTTP_RECV_MAX = 16383;
constexpr size_t HTTP_FILE_CHUNK = 65536;

struct HTTPconRecord : NETconRecord {
  HTTPconRecord() { flags = HTTP_COLLECTING; }
  // The request while it is collected; the response bytes not yet sent.
  // Output the script sends before its request is complete waits there.
  std::string request;
  std::string buffer;
  // HTTPsendFile: the file's bytes and how many went into the buffer so far.
  bool hasFile = false;
  std::string file;
  size_t fileAt = 0;
};

// Package state: the object types, the request size limit and the live
// connections (for the count of pending responses).
struct HTTPSstate {
  int serverType = -1;
  int conType = -1;
  int maxpostsize = 0;  // 0: no limit
  NETconnections cons;
};
extern HTTPSstate HTTPSs;
void HTTPSreset();

// The length a header declares with a Content-Length line (the name in any
// case, at the start of a line); -1 when there is none.
long HTTPdeclaredLength(const std::string& head);

constexpr int HTTP_SERVER_ROWS = 13;
extern const char* const HTTPserverNames[HTTP_SERVER_ROWS];
extern const int HTTPserverArgcs[HTTP_SERVER_ROWS];
extern const char* const HTTPserverTypes[HTTP_SERVER_ROWS];

// Sets the request size limit to 0 and registers the two object types and
// the package.
int KIVOloadHTTPserver(Mmachine* m);
int KIVOHttpEvent(Mmachine* m, SSocket* s, int kind, int error);
