// The "libos2d24" plug-in: entries that load and take their slot; the
// plug-in's packages join here when it is built.
#include "launcher/plugin_entries.h"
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
