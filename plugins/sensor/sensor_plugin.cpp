// The "sensor" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "launcher/plugin_entries.h"
#include "plugins/plugin_stub.h"

int KivoSensorLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("sensor"); }
int KivoSensorUnloadPlugin() { return KIVOpluginStubUnload("sensor"); }
int KivoSensorMainLoopPlugin(Mmachine*) { return 0; }
int KivoSensorPauseWindowPlugin() { return 0; }
int KivoSensorResumeWindowPlugin() { return 0; }
