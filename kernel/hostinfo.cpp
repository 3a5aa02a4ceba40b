#include "kernel/hostinfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/hostnet.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/config.h"
#include "support/log.h"

SChostState SChostinfo;

namespace {

int addressCount() { return SChostnet.nbIP ? SChostnet.nbIP() : 0; }

std::string address(int n)
{
  char buf[SC_HOST_TEXT_MAX] = {};
  if (SChostnet.nthIP) SChostnet.nthIP(buf, n);
  buf[sizeof buf - 1] = 0;
  return buf;
}

// Replaces the one argument by a new string (nil for null); 0 or -1.
int answerText(Mmachine* m, const char* text)
{
  if (Mpushstrbloc(m, text) < 0) return -1;
  const int32_t s = MMpull(m);
  MMset(m, 0, s);
  return 0;
}

// A resolution of the string argument through one of the network entries.
int resolve(Mmachine* m, char* (*entry)(char*, const char*))
{
  bool ok = false;
  const std::string text(SCstringView(m, MMget(m, 0), &ok));
  if (!ok || !entry) {
    MMset(m, 0, NIL);
    return 0;
  }
  char buf[SC_HOST_TEXT_MAX] = {};
  const char* found = entry(buf, text.c_str());
  buf[sizeof buf - 1] = 0;
  return answerText(m, found ? buf : nullptr);
}

}  // namespace

int SChostname(Mmachine* m) { return Mpushstrbloc(m, SChostnet.hostname ? SChostnet.hostname() : ""); }

int SChostIP(Mmachine* m)
{
  if (forcedIP[0]) return Mpushstrbloc(m, forcedIP);
  const int n = addressCount();
  if (n <= 0) return Mpushstrbloc(m, "");
  const int i = SClocalIPnumber < 0 || SClocalIPnumber >= n ? 0 : SClocalIPnumber;
  return Mpushstrbloc(m, address(i).c_str());
}

int SChostIPall(Mmachine* m)
{
  std::vector<std::string> all;
  for (int i = 0, n = addressCount(); i < n; i++) all.push_back(address(i));
  return SCpushStringList(m, all);
}

int SCsetLocalIPnumber(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  const int n = addressCount();
  SClocalIPnumber = w == NIL || OTOI(w) < 0 || OTOI(w) >= n ? 0 : OTOI(w);
  return 0;  // the argument stays as the result
}

int SCgethostbyname(Mmachine* m) { return resolve(m, SChostnet.hostbyname); }
int SCgetnamebyIP(Mmachine* m) { return resolve(m, SChostnet.namebyIP); }

int KIVOosInfos(Mmachine* m)
{
  MMechostr(16, "KIVOosInfos entering\n");
  struct utsname u;
  if (uname(&u) != 0) {
    const int e = errno;
    MMechostr(16, "KIVOosInfos error : %d  %s\n", e, strerror(e));
    return MMpush(m, NIL);
  }
  const int32_t pp = MMgetPP(m);
  for (const char* field : {u.sysname, u.release, u.version, u.machine})
    if (Mpushstrbloc(m, field) < 0) {
      MMsetPP(m, pp);
      return -1;
    }
  if (MMpush(m, ITOO(4)) < 0 || MBdeftab(m) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  return 0;
}

int KIVOgetUserName(Mmachine* m)
{
  MMechostr(16, "KIVOgetUserName entering\n");
  return Mpushstrbloc(m, getenv("USER"));
}

int KIVOgetUserRealName(Mmachine* m)
{
  MMechostr(16, "KIVOgetUserRealName entering\n");
  const char* user = getenv("USER");
  if (!user) return MMpush(m, NIL);
  const std::string name(user);  // getenv's text may change under the lookup
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  const int e = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (!found) {
    // No entry is not an error of the call: errno then says nothing.
    MMechostr(16, "KIVOgetUserRealName error : %d  %s\n", e, strerror(e));
    return Mpushstrbloc(m, name.c_str());
  }
  return Mpushstrbloc(m, found->pw_name);
}

int KIVOgetKivoPath(Mmachine* m) { return Mpushstrbloc(m, execpath2); }
