/*
 * Logs a plug-in's load or unload by name and returns 0, doing nothing else.
 */
#include "plugins/plugin_stub.h"

#include "support/log.h"

int KIVOpluginStubLoad(const char* name)
{
  MMechostr(2, "Plugin %s loaded (no natives in this build)\n", name);
  return 0;
}

int KIVOpluginStubUnload(const char* name)
{
  MMechostr(2, "Plugin %s unloaded\n", name);
  return 0;
}
