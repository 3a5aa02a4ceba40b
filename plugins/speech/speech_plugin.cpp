// The "speech" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "plugins/plugin.h"
#include "plugins/plugin_stub.h"

int KivoSpeechLoadPlugin(Mmachine*, CBmachine*) { return KIVOpluginStubLoad("speech"); }
int KivoSpeechUnloadPlugin() { return KIVOpluginStubUnload("speech"); }

KIVO_PLUGIN(speech) = {.name = "speech", .load = KivoSpeechLoadPlugin, .unload = KivoSpeechUnloadPlugin};
