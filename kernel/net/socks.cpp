#include "kernel/net/socks.h"

#include <cstdio>
#include <cstring>

// Kept in memory only; never logged.
static char socksUser[SOCKS_TEXT_MAX + 1];
static char socksPassword[SOCKS_TEXT_MAX + 1];

static int setText(char* dst, const char* text)
{
  if (!text) {
    dst[0] = 0;
    return 0;
  }
  if (strlen(text) > SOCKS_TEXT_MAX) return -1;
  snprintf(dst, SOCKS_TEXT_MAX + 1, "%s", text);
  return 0;
}

int SOCKSsetUsername(const char* text) { return setText(socksUser, text); }
int SOCKSsetPassword(const char* text) { return setText(socksPassword, text); }
const char* SOCKSgetUsername() { return socksUser; }
const char* SOCKSgetPassword() { return socksPassword; }
