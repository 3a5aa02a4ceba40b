// The "joypad" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoJoypadLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("joypad"); }
int KivoJoypadUnloadPlugin() { return KIVOpluginStubUnload("joypad"); }
int KivoJoypadHandleWindowEventPlugin(Mmachine*, SDL_Event*, long, long) { return 0; }

KIVO_PLUGIN(joypad) = {
    .name = "joypad",
    .load = KivoJoypadLoadPlugin,
    .unload = KivoJoypadUnloadPlugin,
    .windowEvent = KivoJoypadHandleWindowEventPlugin};
