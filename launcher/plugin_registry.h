// The plug-in registry: the build's table names every plug-in and its
// module, the configuration chooses which load. A named plug-in's module
// is opened from the executable's plugins/ folder and stays open until the
// process ends; each loaded plug-in takes the next hook slot, and the
// service calls the hooks in slot order on the VM thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "plugins/plugin.h"

constexpr int KIVO_MAX_SLOTS = 64;

extern CBmachine wcb;

// The registry's state, one record: the hook slots, the plug-ins requested
// and loaded, and the values one plug-in publishes for another.
struct SCpluginState {
  // Hook slot i belongs to the i-th plug-in loaded; null entries are skipped.
  int idll = 0;
  MainLoopHook mainLoop[KIVO_MAX_SLOTS] = {};
  WindowHook initWindow[KIVO_MAX_SLOTS] = {};
  WindowHook termWindow[KIVO_MAX_SLOTS] = {};
  PauseHook pauseWindow[KIVO_MAX_SLOTS] = {};
  PauseHook resumeWindow[KIVO_MAX_SLOTS] = {};
  WindowEventHook windowEvent[KIVO_MAX_SLOTS] = {};
  WindowConfigurationHook windowConfiguration[KIVO_MAX_SLOTS] = {};
  // True for a slot whose window-event hook frees the event copy it is
  // given; the service hands such a hook a copy of its own (see KivoService).
  bool windowEventTakesCopy[KIVO_MAX_SLOTS] = {};
  // The registration of slot i's plug-in, from its module.
  const PluginEntry* entry[KIVO_MAX_SLOTS] = {};
  // Where modules are looked up; empty for the executable's plugins/
  // folder, which is the only place a start looks (a test names its build's).
  std::string moduleDir;

  std::set<std::string> requested;
  std::set<std::string> loaded;

  void* nativeWindow = nullptr;
  void* glContext = nullptr;
  void* glDisplay = nullptr;
  void* glSurface = nullptr;
  void* glConfig = nullptr;
  int64_t objHandler = 0;  // the last handler number given out
};
extern SCpluginState SCplugins;

// The record's fields under their own names.
inline int& idll = SCplugins.idll;
inline MainLoopHook (&mainLoopDll)[KIVO_MAX_SLOTS] = SCplugins.mainLoop;
inline WindowHook (&initWindowDll)[KIVO_MAX_SLOTS] = SCplugins.initWindow;
inline WindowHook (&termWindowDll)[KIVO_MAX_SLOTS] = SCplugins.termWindow;
inline PauseHook (&pauseWindowDll)[KIVO_MAX_SLOTS] = SCplugins.pauseWindow;
inline PauseHook (&resumeWindowDll)[KIVO_MAX_SLOTS] = SCplugins.resumeWindow;
inline WindowEventHook (&windowEventDll)[KIVO_MAX_SLOTS] = SCplugins.windowEvent;
inline WindowConfigurationHook (&windowConfigurationDll)[KIVO_MAX_SLOTS] = SCplugins.windowConfiguration;
inline bool (&windowEventTakesCopy)[KIVO_MAX_SLOTS] = SCplugins.windowEventTakesCopy;
inline std::set<std::string>& requestedPlugins = SCplugins.requested;
inline std::set<std::string>& loadedPlugins = SCplugins.loaded;

int SCiniDLLs();
// Every hook slot empty, nothing requested or loaded, the shared values unset.
void SCresetPlugins();
void SCregistStaticPlugin(const char* name);
int SCinitCBm(CBmachine* table);
// Loads the requested plug-ins in table order. A module that cannot be
// opened, or has no registration, is logged as an unknown plug-in with the
// loader's reason, and the rest load without it.
int SCloadDLLs(Mmachine* m);
// The folder modules are opened from, without a trailing '/'.
std::string SCpluginDir();
// Unloads the plug-ins and frees what the machine start made.
int SCfreeDLLs(Mmachine* m);

void* SCgetExtra(const char* name);
void SCsetExtra(const char* name, void* value);
int SCsendWinEvent(long event);
unsigned char isBackgroundTask();
int OBJgetNewHandler();
