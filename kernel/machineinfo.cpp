/*
 * Answers script queries about the machine, its build and its host, mostly from fixed values or
 * shared globals. A native without arguments pushes one result word, a one-argument native leaves
 * its result in the argument's slot, and the share call swaps four arguments for one word. Actions
 * on the host go through the SChost hooks, which may be unset.
 */
#include "kernel/machineinfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/channel.h"
#include "kernel/errreturn.h"
#include "kernel/machine.h"
#include "kernel/rights.h"
#include "kernel/strings.h"
#include "kernel/syspack.h"
#include "kernel/sysargs.h"
#include "kernel/hostservices.h"
#include "support/log.h"

#ifndef KIVO_WEB_SITE
#define KIVO_WEB_SITE ""
#endif

namespace {

int answer(Mmachine* m, int32_t value) { return MMpush(m, ITOO(value)); }

// Pushes a single nil in place of the tuple, so scripts must test for nil before taking fields.
int notSet(Mmachine* m, const char* line)
{
  MMechostr(16, "%s", line);
  return MMpush(m, NIL);
}

}  // namespace

// Rights are only ever narrowed: the argument can clear bits, never set them.
int SCgetrights(Mmachine* m) { return answer(m, KivoRights); }

int SCsetrights(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  // Nil changes no rights and stays on the stack as the result.
  if (w == NIL) return 0;
  // With rights 14, an argument of 7 leaves 6: bit 0 is not granted, bit 3 is lost.
  KivoRights &= OTOI(w);
  MMset(m, 0, ITOO(KivoRights));
  return 0;
}

int SCsizememory(Mmachine* m) { return answer(m, m->tapeSize); }

// Free words: between the heap top and the stack's free end, after a collection.
int SCfreememory(Mmachine* m)
{
  MMgc(m);
  // pp is zero or negative, so adding it subtracts the stack: 262144 words, pp -10 and heap top
  // 1000 give 261134. The margin is counted as free.
  return answer(m, m->tapeSize + m->pp - m->heapTop);
}

int SCtrimmemory(Mmachine* m) { return MMpush(m, NIL); }
int SCgetcpuusage(Mmachine* m) { return answer(m, 0); }
int SCgetKivoProcesses(Mmachine* m) { return answer(m, static_cast<int32_t>(getpid())); }

int KIVOmemoryInfos(Mmachine* m) { return notSet(m, "KIVOmemoryInfos is not set to this operating system\n"); }
// The power report logs the memory-range line: scripts and logs rely on that text.
int KIVOpowerInfos(Mmachine* m) { return notSet(m, "KIVOmemoryMinMax is not set to this operating system\n"); }
int KIVOmemoryMinMax(Mmachine* m) { return notSet(m, "KIVOmemoryMinMax is not set to this operating system\n"); }

int SCversion(Mmachine* m) { return answer(m, SC_VERSION); }
int SCversionname(Mmachine* m) { return Mpushstrbloc(m, SC_VERSION_NAME); }
// The constant is already doubled, so it is pushed raw; answer() would double it again.
int SCversiondate(Mmachine* m) { return MMpush(m, static_cast<int32_t>(SC_VERSION_DATE_WORD)); }

int KIVOcompilerBuilt(Mmachine* m)
{
  MMechostr(16, "KIVOcompilerBuilt entering\n");
  char version[64];
  char name[96];
#if defined(__clang__)
  snprintf(version, sizeof version, "%d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
  snprintf(name, sizeof name, "Compiler : Clang %s", version);
#else
  snprintf(version, sizeof version, "%d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
  snprintf(name, sizeof name, "Compiler : GCC %s", version);
#endif
  // A stack index counts from the tape end, so it stays valid if a push grows the tape.
  const int32_t pp = MMgetPP(m);
  if (Mpushstrbloc(m, name) < 0 || Mpushstrbloc(m, version) < 0 || MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
    // A failed step can leave strings or the count pushed; this drops them all.
    MMsetPP(m, pp);
    return -1;
  }
  return 0;
}

int KIVOgetWebSite(Mmachine* m) { return Mpushstrbloc(m, KIVO_WEB_SITE); }

int SCplatform(Mmachine* m) { return answer(m, 2); }
int SCscreendepth(Mmachine* m) { return answer(m, 0); }
int SCgetDeviceScreenDensity(Mmachine* m) { return MMpush(m, FTOO(1.0f)); }
int KIVOisPrimary(Mmachine* m) { return answer(m, KivoSuper ? 1 : 0); }
int SCisFirstKivo(Mmachine* m) { return answer(m, 0); }
int SCisStartMode(Mmachine* m) { return answer(m, 0); }

int SCstarterScript(Mmachine* m)
{
  _scErrReset();
  // strnlen keeps the read inside the array even if no NUL ends it.
  return Mpushstrblocn(m, userscript, static_cast<int32_t>(strnlen(userscript, sizeof userscript)));
}

int SCshowconsole(Mmachine* m)
{
  if (SChost.showConsole) SChost.showConsole();
  return answer(m, 0);
}

int SChideconsole(Mmachine* m)
{
  if (SChost.hideConsole) SChost.hideConsole();
  return answer(m, 0);
}

// The argument stays as the result; the host reports its own failures.
int SCopenbrowserhttp(Mmachine* m)
{
  bool ok = false;
  const std::string url(SCstringView(m, MMget(m, 0), &ok));
  if (ok && SChost.startHTTP) SChost.startHTTP(url.c_str(), 0);
  return 0;
}

int SCopenbrowserhttpP(Mmachine* m) { return SCopenbrowserhttp(m); }
int SCopenbrowserhttpM(Mmachine* m) { return SCopenbrowserhttp(m); }

int SCshareaction(Mmachine* m)
{
  const int32_t type = MMget(m, 3);
  const int32_t params = MMget(m, 2);
  const int32_t path = MMget(m, 1);
  // All four arguments go before either exit, so exactly one result replaces them.
  m->pp += 4;
  if (type == NIL || (params == NIL && path == NIL)) {
    MMechostr(16, "Share type or params are NIL\n");
    return MMpush(m, NIL);
  }
  return answer(m, 0);
}

// The dump is written before the push, so it does not contain the result. A failure gives the
// integer -1, stored as the word -2 and thus distinct from nil.
int SCcore(Mmachine* m) { return answer(m, MMcore(m)); }
