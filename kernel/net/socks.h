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
