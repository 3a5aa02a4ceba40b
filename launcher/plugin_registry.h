// The static plug-in registry: every plug-in is linked in, the configuration
// chooses which load. Each loaded plug-in takes the next hook slot; the
// service calls the hooks in slot order on the VM thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

union SDL_Event;
struct Mmachine;

constexpr int KIVO_MAX_SLOTS = 64;
constexpr int CBM_SLOTS = 63;

// The kernel entry points handed to every plug-in, in a fixed slot order
// (slot 32 holds data, the head of the partition list, not a function).
struct CBmachine {
  void* slot[CBM_SLOTS];
};
extern CBmachine wcb;

typedef int (*MainLoopHook)(Mmachine*);
typedef int (*WindowHook)(Mmachine*);
typedef int (*WindowEventHook)(Mmachine*, SDL_Event*, long, long);
typedef int (*WindowConfigurationHook)(Mmachine*, long);
typedef int (*PauseHook)();
typedef int (*PluginLoad)(Mmachine*, CBmachine*);
typedef int (*PluginUnload)();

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

// One row of the registry list, in load order.
struct PluginEntry {
  const char* name;
  PluginLoad load;
  PluginUnload unload;
  MainLoopHook mainLoop;
  WindowHook initWindow;
  PauseHook pause;
  PauseHook resume;
  WindowConfigurationHook windowConfiguration;
  WindowEventHook windowEvent;
  bool windowEventTakesCopy;
};
extern const PluginEntry kivoPlugins[];
extern const int kivoPluginCount;

extern std::set<std::string> requestedPlugins;
extern std::set<std::string> loadedPlugins;

int SCiniDLLs();
void SCregistStaticPlugin(const char* name);
int SCinitCBm(CBmachine* table);
int SCloadDLLs(Mmachine* m);
// Unloads the plug-ins and frees what the machine start made.
int SCfreeDLLs(Mmachine* m);

void* SCgetExtra(const char* name);
void SCsetExtra(const char* name, void* value);
int SCsendWinEvent(long event);
unsigned char isBackgroundTask();
FILE* kivo_fopen(const char* path, const char* mode);
bool kivo_getstream(const char* path, std::stringstream& stream);
int OBJgetNewHandler();
