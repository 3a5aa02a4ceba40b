#include "launcher/syspackages.h"

#include "kernel/debugpack.h"
#include "kernel/environment.h"
#include "kernel/lib/base.h"
#include "kernel/lib/bignum.h"
#include "kernel/logger.h"
#include "kernel/machine.h"
#include "kernel/net/httpserver.h"
#include "kernel/net/inet.h"
#include "kernel/net/telnet.h"
#include "kernel/package.h"
#include "kernel/pending_packages.h"
#include "kernel/syspack.h"
#include "kernel/timer.h"
#include "launcher/plugin_registry.h"

int SCloadTimerPackage(Mmachine* m)
{
  if (int code = KIVOloadTimer(m); code != 0) return code;
  return PKhardpak2(m, "timer.pkg", TMRtimerNativesCount, TMRtimerNatives);
}

int SCinitsyspack(Mmachine* m)
{
  // Each step extends the chain on top of the stack; the order is the
  // order in which names shadow one another in the names table.
  static int (*const steps[])(Mmachine*) = {
      KIVOloadHTTP,   KIVOloadHTTPserver, SCloadTimerPackage, KIVOloadlogger,     KIVOloadBN,
      IniTELNET,      IniUPNP,            SCloadDLLs,         KIVOloadWinReg,     KIVOloadSYS,
      KIVOloadDebug,  KIVOloadBase,       loadPackageDisplay, loadPackageDevice3D,
  };
  if (MMpush(m, NIL) < 0) return -1;
  for (auto step : steps)
    if (int code = step(m); code != 0) return code;
  // The chain stays beside the table built from it, for the built-in
  // loader: a copy is turned into the table, then the two swap places.
  if (MMpush(m, MMget(m, 0)) < 0 || createInitialEnvironment(m) != 0) return -1;
  const int32_t table = MMget(m, 0);
  MMset(m, 0, MMget(m, 1));
  MMset(m, 1, table);
  return 0;
}
