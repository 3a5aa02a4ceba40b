// Start-up of the main machine on the VM thread, the boot text and the
// liveness test.
#include <cstdio>
#include <cstring>

#include "kernel/channel.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/hostservices.h"
#include "kernel/lib/codec.h"
#include "kernel/machine.h"
#include "kernel/packcache.h"
#include "kernel/partition.h"
#include "kernel/rights.h"
#include "kernel/settings.h"
#include "kernel/syspack.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "launcher/syspackages.h"
#include "launcher/xkm_ini.h"
#include "support/config.h"
#include "support/log.h"

int bAlreadyDead = 0;
int KivoMemoryLength = 0;

int (*KIVOisDead)(Mmachine* m) = SCisdead;
void (*KIVOinstallCompiler)() = PKinstallCompiler;

void KIVOinstallHost()
{
  SChost = {StartHTTP, StartExe, RefreshExe, AddExe, DelExe, KivoShowConsole, KivoHideConsole, LoadXkmIni, StartXKM};
}

int loadKivoSystem()
{
  MMechostr(8, "\n> Kivo configuration\n");
  KivoMemoryLength = MM_MAIN_TAPE;
  MMechostr(8, "Starting memory allocation : %d MB\n", 1);
  // Set before the start rather than after it, so that a start failing
  // half-way still has its tape freed by the unload.
  mm = &mkivo;
  KIVOinstallCompiler();
  McodecCallHook = McodecCall;
  SCsyspackages = SCinitsyspack;
  KIVOinstallHost();
  return SCinit(&mkivo, KivoMemoryLength) != 0 ? -1 : 0;
}

int KIVObootText(char* out, int size, int port)
{
  static const char* const packages =
      "_load \"locked/lib/stdlib.pkg\"\n"
      "_load \"locked/lib/loc.pkg\"\n"
      "_load \"locked/lib/treeedit.pkg\"\n"
      "_load \"locked/lib/textedit.pkg\"\n"
      "_load \"locked/master.pkg\"\n";
  return snprintf(out, size, "%smain %x\n", packages, port);
}

int loadKivoApp()
{
  MMechostr(8, "\n> Kivo mainkivo >> %s : %s\n", "", "");
  char boot[512];
  KIVObootText(boot, sizeof boot, STDPORT);
  userscript[0] = 0;
  KivoSuper = 1;
  // A failed boot leaves the error flag set, and the machine dies below.
  mm->errorFlag = SCcreateappli(mm, nullptr, boot);
  tstkivodead(34);
  mm->gcLock = 0;
  if (!(KivoRights & KIVO_RIGHT_M)) {
    SCcacheActivate(mm);
    MMpull(mm);  // the native's result
    strcpy(cookies, "__");
  }
  return 0;
}

int mainkivo()
{
  int r = loadKivoSystem();
  if (r == 0) r = loadKivoApp();
  return r;
}

int tstkivodead(int where)
{
  if (bKivoFirstStart && !bAlreadyDead && KIVOisDead(mm)) {
    bAlreadyDead = 1;
    MMechostr(2, "Dead Kivo Machine %d (%d)\n", 1, where);
    EndKivoMachine(0);
  }
  return 0;
}

void KIVOresetLauncher()
{
  KivoService::Kill();
  SCresetPlugins();
  initKivoGlobals();
  KIVOisDead = SCisdead;
  KIVOinstallCompiler = PKinstallCompiler;
  McodecCallHook = nullptr;
  McodecInit();
  bAlreadyDead = 0;
  KivoMemoryLength = 0;
  KIVOresetCompiler();
}
