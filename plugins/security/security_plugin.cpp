// The "security" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "launcher/plugin_entries.h"
#include "plugins/plugin_stub.h"

int KivoSecurityLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("security"); }
int KivoSecurityUnloadPlugin() { return KIVOpluginStubUnload("security"); }
