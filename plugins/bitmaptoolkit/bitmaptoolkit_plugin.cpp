// The "bitmaptoolkit" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoBitmapToolkitLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("bitmaptoolkit"); }
int KivoBitmapToolkitUnloadPlugin() { return KIVOpluginStubUnload("bitmaptoolkit"); }
int KivoBitmapToolkitPauseWindowPlugin() { return 0; }
int KivoBitmapToolkitResumeWindowPlugin() { return 0; }

KIVO_PLUGIN(bitmaptoolkit) = {
    .name = "bitmaptoolkit",
    .load = KivoBitmapToolkitLoadPlugin,
    .unload = KivoBitmapToolkitUnloadPlugin,
    .pause = KivoBitmapToolkitPauseWindowPlugin,
    .resume = KivoBitmapToolkitResumeWindowPlugin};
