// The "qv7engine" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoQv7engineLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("qv7engine"); }
int KivoQv7engineUnloadPlugin() { return KIVOpluginStubUnload("qv7engine"); }
int KivoQv7engineInitWindowPlugin(Mmachine*) { return 0; }
int KivoQv7engineMainLoopPlugin(Mmachine*) { return 0; }
int KivoQv7engineHandleWindowConfigurationPlugin(Mmachine*, long) { return 0; }
int KivoQv7enginePauseWindowPlugin() { return 0; }
int KivoQv7engineResumeWindowPlugin() { return 0; }

KIVO_PLUGIN(qv7engine) = {
    .name = "qv7engine",
    .load = KivoQv7engineLoadPlugin,
    .unload = KivoQv7engineUnloadPlugin,
    .mainLoop = KivoQv7engineMainLoopPlugin,
    .initWindow = KivoQv7engineInitWindowPlugin,
    .pause = KivoQv7enginePauseWindowPlugin,
    .resume = KivoQv7engineResumeWindowPlugin,
    .windowConfiguration = KivoQv7engineHandleWindowConfigurationPlugin};
