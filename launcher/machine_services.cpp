// What the registry hands out of the kernel: the plug-in function table, the
// named services that live in other parts of the kernel, and the machine's
// resources freed at unload.
#include <cstring>

#include "launcher/log.h"
#include "launcher/machine_services.h"
#include "launcher/plugin_registry.h"

int SCinitCBm(CBmachine* table)
{
  memset(table, 0, sizeof *table);
  return 0;
}

void* SCfirstPack() { return nullptr; }

void* SCnamedService(const char*) { return nullptr; }

int KIVOfreeHTTP()
{
  MMechostr(1, "close HTTP session\n");
  return 0;
}

void SCfreeMachineResources(Mmachine*) { KIVOfreeHTTP(); }
