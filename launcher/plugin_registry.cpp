#include "launcher/plugin_registry.h"

#include "launcher/host.h"
#include "launcher/log.h"

int idll = 0;
MainLoopHook mainLoopDll[KIVO_MAX_SLOTS];
WindowHook initWindowDll[KIVO_MAX_SLOTS];
WindowHook termWindowDll[KIVO_MAX_SLOTS];
PauseHook pauseWindowDll[KIVO_MAX_SLOTS];
PauseHook resumeWindowDll[KIVO_MAX_SLOTS];
WindowEventHook windowEventDll[KIVO_MAX_SLOTS];
WindowConfigurationHook windowConfigurationDll[KIVO_MAX_SLOTS];
bool windowEventTakesCopy[KIVO_MAX_SLOTS];

std::set<std::string> requestedPlugins;
std::set<std::string> loadedPlugins;

int SCiniDLLs()
{
  idll = 0;
  return 0;
}

void SCregistStaticPlugin(const char* name)
{
  if (!requestedPlugins.insert(name).second)
    MMechostr(2, "[SCregistStaticPlugin] Plugin already requested: %s\n", name);
}

unsigned char isBackgroundTask() { return KivoBackgroundTask.load(); }

FILE* kivo_fopen(const char* path, const char* mode)
{
  MMechostr(16, "USING : kivo_fopen : %s\n", path);
  return fopen(path, mode);
}

int SCfreeDLLs(Mmachine*)
{
  // No frame may call a plug-in that is being unloaded.
  for (int i = 0; i < idll; i++) mainLoopDll[i] = nullptr;
  idll = 0;
  return 0;
}
