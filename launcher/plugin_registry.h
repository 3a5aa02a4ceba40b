// The static plug-in registry: every plug-in is linked in, the configuration
// chooses which load. Each loaded plug-in takes the next hook slot; the
// service calls the hooks in slot order on the VM thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "plugins/plugin.h"

constexpr int KIVO_MAX_SLOTS = 64;

extern CBmachine wcb;

// Hook slot i belongs to the i-th plug-in loaded; null entries are skipped.
extern int idll;
extern MainLoopHook mainLoopDll[KIVO_MAX_SLOTS];
extern WindowHook initWindowDll[KIVO_MAX_SLOTS];
extern WindowHook termWindowDll[KIVO_MAX_SLOTS];
extern PauseHook pauseWindowDll[KIVO_MAX_SLOTS];
extern PauseHook resumeWindowDll[KIVO_MAX_SLOTS];
extern WindowEventHook windowEventDll[KIVO_MAX_SLOTS];
extern WindowConfigurationHook windowConfigurationDll[KIVO_MAX_SLOTS];
// True for a slot whose window-event hook frees the event copy it is given;
// the service hands such a hook a copy of its own (see KivoService).
extern bool windowEventTakesCopy[KIVO_MAX_SLOTS];

extern std::set<std::string> requestedPlugins;
extern std::set<std::string> loadedPlugins;

int SCiniDLLs();
// Every hook slot empty, nothing requested or loaded, the shared values unset.
void SCresetPlugins();
void SCregistStaticPlugin(const char* name);
int SCinitCBm(CBmachine* table);
int SCloadDLLs(Mmachine* m);
// Unloads the plug-ins and frees what the machine start made.
int SCfreeDLLs(Mmachine* m);

void* SCgetExtra(const char* name);
void SCsetExtra(const char* name, void* value);
int SCsendWinEvent(long event);
unsigned char isBackgroundTask();
int OBJgetNewHandler();
