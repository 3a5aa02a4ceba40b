// The "sensor" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoSensorLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("sensor"); }
int KivoSensorUnloadPlugin() { return KIVOpluginStubUnload("sensor"); }
int KivoSensorMainLoopPlugin(Mmachine*) { return 0; }
int KivoSensorPauseWindowPlugin() { return 0; }
int KivoSensorResumeWindowPlugin() { return 0; }

KIVO_PLUGIN(sensor) = {
    .name = "sensor",
    .load = KivoSensorLoadPlugin,
    .unload = KivoSensorUnloadPlugin,
    .mainLoop = KivoSensorMainLoopPlugin,
    .pause = KivoSensorPauseWindowPlugin,
    .resume = KivoSensorResumeWindowPlugin};
