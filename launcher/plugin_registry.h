// Plug-in hook slots and the small services the registry offers everyone.
#pragma once
#include <cstdio>
#include <set>
#include <string>

union SDL_Event;
struct Mmachine;

constexpr int KIVO_MAX_SLOTS = 64;

typedef int (*MainLoopHook)(Mmachine*);
typedef int (*WindowHook)(Mmachine*);
typedef int (*WindowEventHook)(Mmachine*, SDL_Event*, long, long);
typedef int (*WindowConfigurationHook)(Mmachine*, long);
typedef int (*PauseHook)();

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
// the service frees every copy that no such hook takes.
extern bool windowEventTakesCopy[KIVO_MAX_SLOTS];

extern std::set<std::string> requestedPlugins;
extern std::set<std::string> loadedPlugins;

int SCiniDLLs();
void SCregistStaticPlugin(const char* name);
unsigned char isBackgroundTask();
FILE* kivo_fopen(const char* path, const char* mode);

// Unloads the plug-ins and frees what the machine start made.
int SCfreeDLLs(Mmachine* m);
