// SOCKS proxy settings of the network layer.
#pragma once

constexpr int SOCKS_TEXT_MAX = 254;

// Copy a SOCKS 5 user name or password of at most 254 characters: 0; a
// longer text returns -1 and changes nothing; null clears it.
int SOCKSsetUsername(const char* text);
int SOCKSsetPassword(const char* text);
const char* SOCKSgetUsername();
const char* SOCKSgetPassword();

// The SOCKS version, 4 (the default) or 5: 0, or -1 and unchanged for any
// other value.
int SOCKSsetVersion(int version);
int SOCKSgetVersion();
// SOCKS 5 user/password authentication, 0 (the default) or 1: 0, or -1 and
// unchanged for any other value.
int SOCKSsetAuthentication(int flag);
int SOCKSgetAuthentication();

// The proxies the HTTP client's detection found, at most 255 bytes each;
// empty when nothing was found.
constexpr int SOCKS_AUTO_PROXY_SIZE = 256;
extern char autoHTTPproxy[SOCKS_AUTO_PROXY_SIZE];
extern char autoSOCKSproxy[SOCKS_AUTO_PROXY_SIZE];

// Version, authentication, user, password and the detected proxies as at
// process start.
void SOCKSreset();

// ---- the handshake ------------------------------------------------------------

#include <boost/asio/ip/address.hpp>

class SSocket;

// Error classes: the class number is also the handshake's result.
constexpr int SOCKS_CLASSES = 17;
struct SOCKSclass {
  const char* message;
  int details;  // how many detail texts
  const char* detail[10];
};
extern const SOCKSclass SOCKS_ERRORCLASS_MSG[SOCKS_CLASSES];

// Connects a fresh TCP client socket to the proxy and asks it for the IPv4
// destination; 0 once the socket reaches the destination, else the class
// (1 no proxy, 2 no version, 3 no connection to the proxy, 4 to 16 the
// steps of the two protocols), logged at mask 1. Blocks the VM thread.
int SOCKSconnect(SSocket* s, const boost::asio::ip::address& to, int port);
// Logs the class message and, for a detail between 1 and the class's
// count - 1, its detail text; the class.
int SOCKSerror(SSocket* s, int cls, int detail);
// The class message into buffer when it fits (0), else its length.
int SOCKSformatMessage(int cls, char* buffer, int size);
// Request packets into a caller's buffer; their byte counts.
int SOCKS5packet_req_auth_methods(char* buffer);
int SOCKS5packet_req_auth(char* buffer);
int SOCKS5packet_req_connect(char* buffer, const boost::asio::ip::address& to, int port);
