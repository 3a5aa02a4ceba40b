// The "stuio" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoStuioLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("stuio"); }
int KivoStuioUnloadPlugin() { return KIVOpluginStubUnload("stuio"); }

KIVO_PLUGIN(stuio) = {.name = "stuio", .load = KivoStuioLoadPlugin, .unload = KivoStuioUnloadPlugin};
