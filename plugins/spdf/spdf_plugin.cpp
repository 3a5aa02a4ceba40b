// The "spdf" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoSPdfLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("spdf"); }
int KivoSPdfUnloadPlugin() { return KIVOpluginStubUnload("spdf"); }

KIVO_PLUGIN(spdf) = {.name = "spdf", .load = KivoSPdfLoadPlugin, .unload = KivoSPdfUnloadPlugin};
