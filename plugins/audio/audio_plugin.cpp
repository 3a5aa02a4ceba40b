// The "audio" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoAudioLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("audio"); }
int KivoAudioUnloadPlugin() { return KIVOpluginStubUnload("audio"); }
int KivoAudioHandleWindowEventPlugin(Mmachine*, SDL_Event*, long, long) { return 0; }
int KivoAudioPauseWindowPlugin() { return 0; }
int KivoAudioResumeWindowPlugin() { return 0; }

KIVO_PLUGIN(audio) = {
    .name = "audio",
    .load = KivoAudioLoadPlugin,
    .unload = KivoAudioUnloadPlugin,
    .pause = KivoAudioPauseWindowPlugin,
    .resume = KivoAudioResumeWindowPlugin,
    .windowEvent = KivoAudioHandleWindowEventPlugin};
