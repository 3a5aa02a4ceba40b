// SOCKS proxy settings of the network layer.
#pragma once

constexpr int SOCKS_TEXT_MAX = 254;

// Copy a SOCKS 5 user name or password of at most 254 characters: 0; a
// longer text returns -1 and changes nothing; null clears it.
int SOCKSsetUsername(const char* text);
int SOCKSsetPassword(const char* text);
const char* SOCKSgetUsername();
const char* SOCKSgetPassword();
