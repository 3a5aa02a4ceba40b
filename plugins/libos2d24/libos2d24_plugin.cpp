// The "libos2d24" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"
#include <cstdlib>

int KivoLib2DOSLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("libos2d24"); }
int KivoLib2DOSUnloadPlugin() { return KIVOpluginStubUnload("libos2d24"); }
int KivoLib2DOSInitWindowPlugin(Mmachine*) { return 0; }
int KivoLib2DOSPauseWindowPlugin() { return 0; }
int KivoLib2DOSResumeWindowPlugin() { return 0; }
int KivoLib2DOSHandleWindowConfigurationPlugin(Mmachine*, long) { return 0; }

// The window-event hook owns the copy it is given.
int KivoLib2DOSHandleWindowEventPlugin(Mmachine*, SDL_Event* event, long, long)
{
  free(event);
  return 0;
}

KIVO_PLUGIN(libos2d24) = {
    .name = "libos2d24",
    .load = KivoLib2DOSLoadPlugin,
    .unload = KivoLib2DOSUnloadPlugin,
    .initWindow = KivoLib2DOSInitWindowPlugin,
    .pause = KivoLib2DOSPauseWindowPlugin,
    .resume = KivoLib2DOSResumeWindowPlugin,
    .windowConfiguration = KivoLib2DOSHandleWindowConfigurationPlugin,
    .windowEvent = KivoLib2DOSHandleWindowEventPlugin,
    .windowEventTakesCopy = true};
