// The "scurl" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoScurlLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("scurl"); }
int KivoScurlUnloadPlugin() { return KIVOpluginStubUnload("scurl"); }

KIVO_PLUGIN(scurl) = {.name = "scurl", .load = KivoScurlLoadPlugin, .unload = KivoScurlUnloadPlugin};
