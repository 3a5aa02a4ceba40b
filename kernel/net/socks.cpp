#include "kernel/net/socks.h"

#include <cstdio>
#include <cstring>

// Kept in memory only; never logged.
static char socksUser[SOCKS_TEXT_MAX + 1];
static char socksPassword[SOCKS_TEXT_MAX + 1];
static int socksVersion = 4;
static int socksAuthentication = 0;
char autoHTTPproxy[SOCKS_AUTO_PROXY_SIZE];
char autoSOCKSproxy[SOCKS_AUTO_PROXY_SIZE];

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

int SOCKSsetVersion(int version)
{
  if (version != 4 && version != 5) return -1;
  socksVersion = version;
  return 0;
}
int SOCKSgetVersion() { return socksVersion; }

int SOCKSsetAuthentication(int flag)
{
  if (flag != 0 && flag != 1) return -1;
  socksAuthentication = flag;
  return 0;
}
int SOCKSgetAuthentication() { return socksAuthentication; }

void SOCKSreset()
{
  socksVersion = 4;
  socksAuthentication = 0;
  socksUser[0] = socksPassword[0] = 0;
  autoHTTPproxy[0] = autoSOCKSproxy[0] = 0;
}
