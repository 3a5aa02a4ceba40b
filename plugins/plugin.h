// A plug-in as the registry sees it. Each plug-in is a folder of its own:
// a CMakeLists.txt that calls kivo_plugin(NAME ORDER n SOURCES ...) and one
// KIVO_PLUGIN(NAME) registration giving its name, load and unload entries
// and the hooks it has. The build makes each plug-in a module and lists
// every one, by ORDER, in the table the registry walks (kivoPluginRows);
// the registry opens a module when the configuration names it and takes
// the registration, the module's one exported symbol, from it.
#pragma once

union SDL_Event;
struct Mmachine;

constexpr int CBM_SLOTS = 63;

// The kernel entry points handed to every plug-in, in a fixed slot order
// (slot 32 holds data, the head of the partition list, not a function).
struct CBmachine {
  void* slot[CBM_SLOTS];
};

typedef int (*MainLoopHook)(Mmachine*);
typedef int (*WindowHook)(Mmachine*);
typedef int (*WindowEventHook)(Mmachine*, SDL_Event*, long, long);
typedef int (*WindowConfigurationHook)(Mmachine*, long);
typedef int (*PauseHook)();
typedef int (*PluginLoad)(Mmachine*, CBmachine*);
typedef int (*PluginUnload)();

// One plug-in: name and entries; a hook it does not have stays null. Every
// member has its default here, so a registration names only what it has
// and is still a complete initializer.
struct PluginEntry {
  const char* name = nullptr;
  PluginLoad load = nullptr;
  PluginUnload unload = nullptr;
  MainLoopHook mainLoop = nullptr;
  WindowHook initWindow = nullptr;
  PauseHook pause = nullptr;
  PauseHook resume = nullptr;
  WindowConfigurationHook windowConfiguration = nullptr;
  WindowEventHook windowEvent = nullptr;
  // The window-event hook frees the event copy it is given.
  bool windowEventTakesCopy = false;
};

// The registration of the plug-in in folder `folder`:
//   KIVO_PLUGIN(audio) = {.name = "audio", .load = ..., .unload = ...};
// Its symbol is KIVO_PLUGIN_SYMBOL_PREFIX followed by the folder name.
#define KIVO_PLUGIN(folder)                                                           \
  extern __attribute__((visibility("default"))) const PluginEntry kivoPlugin_##folder; \
  const PluginEntry kivoPlugin_##folder
#define KIVO_PLUGIN_SYMBOL_PREFIX "kivoPlugin_"

// The registry's named values and services (slot 45 of the table), as a
// plug-in asks for them; defined by the launcher.
void* SCgetExtra(const char* name);
// Publishes a value under a name (slot 46); defined by the launcher.
void SCsetExtra(const char* name, void* value);

// One row of the registry's table: a plug-in the build made, its ORDER
// and its module's file name in the executable's plugins/ folder.
struct PluginRow {
  const char* name;
  int order;
  const char* module;
};
// Every plug-in built, in load order, ended by a null row (the build writes
// this table).
extern const PluginRow kivoPluginRows[];
extern const int kivoPluginCount;
