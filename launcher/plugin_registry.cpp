#include "launcher/plugin_registry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "kernel/debugpack.h"
#include "kernel/exelist.h"
#include "kernel/packcache.h"
#include "kernel/partition.h"
#include "kernel/timer.h"
#include "launcher/host.h"
#include "launcher/machine_services.h"
#include "launcher/service.h"
#include "support/config.h"
#include "support/log.h"

CBmachine wcb;
SCpluginState SCplugins;

// Values that one plug-in publishes for another.
static void*& gNativeWindow = SCplugins.nativeWindow;
static void*& gGlContext = SCplugins.glContext;
static void*& gGlDisplay = SCplugins.glDisplay;
static void*& gGlSurface = SCplugins.glSurface;
static void*& gGlConfig = SCplugins.glConfig;
static int64_t& _ObjHandler = SCplugins.objHandler;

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

static void clearHooks()
{
  for (int i = 0; i < KIVO_MAX_SLOTS; i++) {
    mainLoopDll[i] = nullptr;
    initWindowDll[i] = nullptr;
    termWindowDll[i] = nullptr;
    pauseWindowDll[i] = nullptr;
    resumeWindowDll[i] = nullptr;
    windowEventDll[i] = nullptr;
    windowConfigurationDll[i] = nullptr;
    windowEventTakesCopy[i] = false;
    SCplugins.entry[i] = nullptr;
  }
}

void SCresetPlugins() { SCplugins = SCpluginState(); }

std::string SCpluginDir()
{
  // execpath is absolute (it comes from /proc/self/exe), so the loader never
  // searches LD_LIBRARY_PATH or the working directory for a module.
  return SCplugins.moduleDir.empty() ? std::string(execpath) + "/plugins" : SCplugins.moduleDir;
}

// Opens the module of a row and takes its registration; null once the
// failure and the loader's reason are logged. A module stays open: its
// code is the plug-in's for the rest of the process.
static const PluginEntry* openModule(const PluginRow& row)
{
  const std::string path = SCpluginDir() + "/" + row.module;
  std::string why;
  const PluginEntry* entry = nullptr;
  if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    dlerror();
    const std::string symbol = std::string(KIVO_PLUGIN_SYMBOL_PREFIX) + row.name;
    entry = static_cast<const PluginEntry*>(dlsym(module, symbol.c_str()));
    if (!entry) {
      const char* error = dlerror();
      why = error ? error : path + ": " + symbol + " is null";
      dlclose(module);
    }
  } else {
    const char* error = dlerror();
    why = error ? error : path + ": cannot be opened";
  }
  if (!entry) {
    MMechostr(2, "Couldn't load unknown plugin: %s\n", row.name);
    MMechostr(2, "%s\n", why.c_str());
  }
  return entry;
}

int SCloadDLLs(Mmachine* m)
{
  SCinitCBm(&wcb);
  clearHooks();
  idll = 0;
  for (int i = 0; i < kivoPluginCount && idll < KIVO_MAX_SLOTS; i++) {
    const PluginRow& row = kivoPluginRows[i];
    if (!requestedPlugins.count(row.name)) continue;
    requestedPlugins.erase(row.name);
    const PluginEntry* entry = openModule(row);
    if (!entry) continue;
    const PluginEntry& p = *entry;
    p.load(m, &wcb);  // a plug-in reports its own failure; it keeps its slot
    SCplugins.entry[idll] = entry;
    mainLoopDll[idll] = p.mainLoop;
    initWindowDll[idll] = p.initWindow;
    pauseWindowDll[idll] = p.pause;
    resumeWindowDll[idll] = p.resume;
    windowConfigurationDll[idll] = p.windowConfiguration;
    windowEventDll[idll] = p.windowEvent;
    windowEventTakesCopy[idll] = p.windowEventTakesCopy;
    idll++;
    loadedPlugins.insert(row.name);
  }
  for (const std::string& name : requestedPlugins) MMechostr(2, "Couldn't load unknown plugin: %s\n", name.c_str());
  return 0;
}

int SCfreeDLLs(Mmachine* m)
{
  // No frame may call a plug-in that is being unloaded.
  for (int i = 0; i < idll; i++) mainLoopDll[i] = nullptr;
  for (int i = 0; i < idll; i++)
    if (SCplugins.entry[i]) SCplugins.entry[i]->unload();  // a slot filled by hand has no registration
  SCfreeMachineResources(m);
  idll = 0;
  return 0;
}

void* SCgetExtra(const char* name)
{
  struct Named {
    const char* name;
    void* value;
  };
  const Named services[] = {
      {"nativeWindow", gNativeWindow},
      {"FirstPack", Firstpack},
      {"free", reinterpret_cast<void*>(&free)},
      {"3dhardware", hardware3d},
      {"regX3D", reinterpret_cast<void*>(&regX3D)},
      {"GRCreateBitmap", nullptr},
      {"GRCreateBitmap8", nullptr},
      {"GRDestroyBitmap", nullptr},
      {"GRGetBitmapSize", nullptr},
      {"GRCopyBitmap", nullptr},
      {"mt_start", reinterpret_cast<void*>(&mt_start)},
      {"mt_del", reinterpret_cast<void*>(&mt_del)},
      {"MX3registerDevice", reinterpret_cast<void*>(&MX3registerDevice)},
      {"tstkivodead", reinterpret_cast<void*>(&tstkivodead)},
      {"windowproc", nullptr},
      {"scexesearch", reinterpret_cast<void*>(&SCexeSearch)},
      {"SPstorepack", reinterpret_cast<void*>(&SPstorepack)},
      {"ActiveXhwnd", nullptr},
      {"isBackgroundTask", reinterpret_cast<void*>(&isBackgroundTask)},
      {"sendWinEvent", reinterpret_cast<void*>(&SCsendWinEvent)},
      {"kivoExecDir", execpath},
      {"userFilesDir", mydcmtspath},
      {"HTTPproxy", HTTPproxy},
      {"kivoQuit", &KivoQuit},  // std::atomic<uint8_t>, non-zero once the process is stopping
      {"callMainThread", reinterpret_cast<void*>(&KivoService::CallMainThread)},
      {"glContext", gGlContext},
      {"glConfig", gGlConfig},
      {"glDisplay", gGlDisplay},
      {"glSurface", gGlSurface},
  };
  for (const Named& s : services)
    if (strcmp(name, s.name) == 0) return s.value;
  return nullptr;
}

void SCsetExtra(const char* name, void* value)
{
  if (strcmp(name, "glContext") == 0) gGlContext = value;
  else if (strcmp(name, "glDisplay") == 0) gGlDisplay = value;
  else if (strcmp(name, "glSurface") == 0) gGlSurface = value;
  else if (strcmp(name, "glConfig") == 0) gGlConfig = value;
  else if (strcmp(name, "nativeWindow") == 0) gNativeWindow = value;
}

int SCsendWinEvent(long event)
{
  for (int i = 0; i < idll; i++)
    if (windowConfigurationDll[i]) windowConfigurationDll[i](mm, event);
  return 0;
}

unsigned char isBackgroundTask() { return KivoBackgroundTask.load(); }

int OBJgetNewHandler() { return static_cast<int>(++_ObjHandler); }
