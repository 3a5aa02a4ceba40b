// The "serialio" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoSerialIOLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("serialio"); }
int KivoSerialIOUnloadPlugin() { return KIVOpluginStubUnload("serialio"); }

KIVO_PLUGIN(serialio) = {
    .name = "serialio",
    .load = KivoSerialIOLoadPlugin,
    .unload = KivoSerialIOUnloadPlugin};
