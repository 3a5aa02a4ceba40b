// Start-up of the main machine on the VM thread, the boot text and the
// liveness test.
#include <cstdio>

#include "kernel/settings.h"
#include "launcher/config.h"
#include "launcher/host.h"
#include "launcher/log.h"
#include "launcher/service.h"

int bAlreadyDead = 0;

// Until the machine record exists there is nothing that can die: the host
// runs until it is asked to stop.
static int machineAliveSeam(Mmachine*) { return 0; }
int (*KIVOisDead)(Mmachine* m) = machineAliveSeam;

int KIVOBaseSettings()
{
  const bool dev = KIVO_DEVELOPER != 0;
  SIZEVAR = dev ? 8 : 6;
  FRAMESIZE = dev ? 8 : 6;
  SIZEPROG = dev ? 8 : 5;
  SIZEPAK = dev ? 5 : 3;
  PKGNAM = dev ? -6 : -5;
  PKGNOD = dev ? -7 : -6;
  return 0;
}

int loadKivoSystem()
{
  MMechostr(8, "\n> Kivo configuration\n");
  MMechostr(8, "Starting memory allocation : %d MB\n", 1);
  return 0;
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
  tstkivodead(34);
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
