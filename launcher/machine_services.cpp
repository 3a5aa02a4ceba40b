// What the registry hands out of the kernel: the plug-in function table, the
// named services that live in other parts of the kernel, and the machine's
// resources freed at unload.
#include <cstring>

#include "kernel/machine.h"
#include "kernel/packcache.h"
#include "kernel/partition.h"
#include "kernel/timer.h"
#include "launcher/log.h"
#include "launcher/machine_services.h"
#include "launcher/plugin_registry.h"

int SCinitCBm(CBmachine* table)
{
  memset(table, 0, sizeof *table);
  return 0;
}

void* SCfirstPack() { return Firstpack; }

void* SCnamedService(const char* name)
{
  if (strcmp(name, "mt_start") == 0) return reinterpret_cast<void*>(&mt_start);
  if (strcmp(name, "mt_del") == 0) return reinterpret_cast<void*>(&mt_del);
  if (strcmp(name, "SPstorepack") == 0) return reinterpret_cast<void*>(&SPstorepack);
  return nullptr;
}

int KIVOfreeHTTP()
{
  MMechostr(1, "close HTTP session\n");
  return 0;
}

void SCfreeMachineResources(Mmachine* m)
{
  KIVOendTimer(m);
  KIVOfreeHTTP();
  SPdesallocpackdir();
  if (m) MMfreetape(m);
}
