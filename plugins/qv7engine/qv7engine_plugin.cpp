// The "qv7engine" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "launcher/plugin_entries.h"
#include "plugins/plugin_stub.h"

int KivoQv7engineLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("qv7engine"); }
int KivoQv7engineUnloadPlugin() { return KIVOpluginStubUnload("qv7engine"); }
int KivoQv7engineInitWindowPlugin(Mmachine*) { return 0; }
int KivoQv7engineMainLoopPlugin(Mmachine*) { return 0; }
int KivoQv7engineHandleWindowConfigurationPlugin(Mmachine*, long) { return 0; }
int KivoQv7enginePauseWindowPlugin() { return 0; }
int KivoQv7engineResumeWindowPlugin() { return 0; }
