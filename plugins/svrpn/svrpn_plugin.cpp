// The "svrpn" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoSvrpnLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("svrpn"); }
int KivoSvrpnUnloadPlugin() { return KIVOpluginStubUnload("svrpn"); }

KIVO_PLUGIN(svrpn) = {.name = "svrpn", .load = KivoSvrpnLoadPlugin, .unload = KivoSvrpnUnloadPlugin};
