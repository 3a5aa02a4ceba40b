/*
 * Turns script strings into calls on the hooks held in SChostnet. Each hook is tested before use,
 * so with none set the setters still consume their arguments and answer 0. Hook results never
 * reach the script from the setters; detection alone returns data, as a tuple.
 */
#include "kernel/proxy.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "kernel/hostnet.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"

SChostNetwork SChostnet;

namespace {

constexpr const char* kDefaultMask = "255.255.255.0";
constexpr const char* kDefaultPort = "1080";

// The text of a string argument; `present` false for nil or a non-string.
std::string textArg(Mmachine* m, int i, bool* present)
{
  return std::string(SCstringView(m, MMget(m, i), present));
}

int answerZero(Mmachine* m, int n)
{
  // Drops all but the deepest argument, whose slot takes the 0: for n = 3, pp moves up by 2.
  m->pp += n - 1;
  MMset(m, 0, ITOO(0));
  return 0;
}

}  // namespace

int SCdefinesocks2(const char* hostAndPort, const char* mask)
{
  if (!SChostnet.setproxy) return 0;
  if (!mask) mask = kDefaultMask;
  if (!hostAndPort || strcasecmp(hostAndPort, "no") == 0) return SChostnet.setproxy(nullptr, kDefaultPort, mask);
  const char* colon = strchr(hostAndPort, ':');
  if (!colon) return SChostnet.setproxy(hostAndPort, kDefaultPort, mask);
  // Splits at the first colon: "host:1081" gives "host" and "1081", while "host:" passes an empty
  // port, not the default.
  const std::string host(hostAndPort, static_cast<size_t>(colon - hostAndPort));
  return SChostnet.setproxy(host.c_str(), colon + 1, mask);
}

int SCdefineproxy(Mmachine* m) { return answerZero(m, 3); }

int SCdefinesocks(Mmachine* m)
{
  bool hasHost = false, hasMask = false;
  const std::string host = textArg(m, 1, &hasHost);
  const std::string mask = textArg(m, 0, &hasMask);
  SCdefinesocks2(hasHost ? host.c_str() : nullptr, hasMask ? mask.c_str() : nullptr);
  return answerZero(m, 2);
}

int SCdefinesocksVersion(Mmachine* m)
{
  bool present = false;
  const std::string v = textArg(m, 0, &present);
  // Only the exact text "5" selects 5; nil or anything else gives 4.
  if (SChostnet.socksVersion) SChostnet.socksVersion(present && v == "5" ? 5 : 4);
  return answerZero(m, 1);
}

int SCdefinesocksAuthentication(Mmachine* m)
{
  bool present = false;
  const std::string v = textArg(m, 0, &present);
  // A prefix test ignoring case: "YES" and "yesterday" both give 1.
  if (SChostnet.socksAuthentication)
    SChostnet.socksAuthentication(present && strncasecmp(v.c_str(), "yes", 3) == 0 ? 1 : 0);
  return answerZero(m, 1);
}

int SCautodetectproxy(Mmachine* m)
{
  const std::string http = SChostnet.autoHTTPproxy ? SChostnet.autoHTTPproxy() : "";
  const std::string socks = SChostnet.autoSOCKSproxy ? SChostnet.autoSOCKSproxy() : "";
  const int32_t pp = MMgetPP(m);
  // Pushed in tuple order, then the count 3 for MBdeftab. If a step fails, restoring pp discards
  // the strings already pushed.
  if (Mpushstrbloc(m, http.c_str()) < 0 || Mpushstrbloc(m, socks.c_str()) < 0 || Mpushstrbloc(m, kDefaultMask) < 0 ||
      MMpush(m, ITOO(3)) < 0 || MBdeftab(m) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  return 0;
}
