// The "rpigpio" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoGPIOLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("rpigpio"); }
int KivoGPIOUnloadPlugin() { return KIVOpluginStubUnload("rpigpio"); }

KIVO_PLUGIN(rpigpio) = {.name = "rpigpio", .load = KivoGPIOLoadPlugin, .unload = KivoGPIOUnloadPlugin};
