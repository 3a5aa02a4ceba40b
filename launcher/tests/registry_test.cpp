#include <dlfcn.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "kernel/channel.h"
#include "kernel/compiler/tests/script_harness.h"
#include "kernel/debugpack.h"
#include "kernel/environment.h"
#include "kernel/errreturn.h"
#include "kernel/event.h"
#include "kernel/exelist.h"
#include "kernel/hostservices.h"
#include "kernel/machineinfo.h"
#include "kernel/lib/natives.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/partition.h"
#include "kernel/strings.h"
#include "kernel/vm/interpreter.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "launcher/xkm_ini.h"
#include "support/config.h"
#include "support/files.h"
#include "support/log.h"
#include "tests/support/log_capture.h"

namespace {
// Text longer than an ELF header, which a shorter file is refused for.
const char* const kTextModule =
    "# Not a module: a configuration file of some length, as one might be\n"
    "# copied over a plug-in's module by mistake.\nplugin security\n";
// The imaging toolkit registers its packages at load: the registry runs in
// a machine of the test's own, with the compiler that reads their types.
// Modules come from the build's plugins/ folder, as a start takes them from
// the executable's; this test binary exports the layers as kivo does.
class RegistryTest : public ScriptTest {
 protected:
  void SetUp() override
  {
    ScriptTest::SetUp();
    OBJinit();
    requestedPlugins.clear();
    loadedPlugins.clear();
    SCiniDLLs();
    SCplugins.moduleDir = KIVO_BUILD_PLUGIN_DIR;
  }
  void TearDown() override
  {
    OBJinit();
    ScriptTest::TearDown();
  }
  // The load pass on the test's environment.
  void loadRequested()
  {
    m.pp = envSlot_;
    SCloadDLLs(&m);
    m.pp = envSlot_;
  }
};

// The file name of the module that holds code at `address`; "" for none.
std::string moduleOf(const void* address)
{
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fname) return "";
  return std::filesystem::path(info.dli_fname).filename().string();
}

const PluginRow* row(const char* name)
{
  for (int i = 0; i < kivoPluginCount; i++)
    if (strcmp(kivoPluginRows[i].name, name) == 0) return &kivoPluginRows[i];
  return nullptr;
}
}  // namespace

TEST_F(RegistryTest, NothingRequestedLoadsNothing)
{
  SCloadDLLs(nullptr);
  EXPECT_EQ(idll, 0);
  for (int i = 0; i < KIVO_MAX_SLOTS; i++) EXPECT_EQ(mainLoopDll[i], nullptr);
}

TEST(RegistryTable, RowsGoByOrderAndNameTheirModules)
{
  ASSERT_GT(kivoPluginCount, 0);
  EXPECT_EQ(kivoPluginRows[kivoPluginCount].name, nullptr);
  for (int i = 0; i < kivoPluginCount; i++) {
    const PluginRow& r = kivoPluginRows[i];
    EXPECT_EQ(std::string(r.module), "libkivo_" + std::string(r.name) + ".so") << r.name;
    if (i > 0) { EXPECT_LT(kivoPluginRows[i - 1].order, r.order) << r.name; }
  }
  // The orders of two rows the other tests lean on.
  ASSERT_NE(row("bitmaptoolkit"), nullptr);
  ASSERT_NE(row("qv7engine"), nullptr);
  EXPECT_EQ(row("bitmaptoolkit")->order, 50);
  EXPECT_EQ(row("qv7engine")->order, 70);
}

TEST_F(RegistryTest, PluginsLoadInRegistryOrderAndTakeTheirHooks)
{
  LogCapture log;
  SCregistStaticPlugin("qv7engine");
  SCregistStaticPlugin("foo");
  SCregistStaticPlugin("bitmaptoolkit");
  // Without a display the engine's renderer does not start: it loads, takes
  // its slot and registers nothing, so it needs no machine.
  setenv("DISPLAY", "", 1);
  loadRequested();
  ASSERT_EQ(idll, 2);
  // bitmaptoolkit (order 50), qv7engine (70), whatever the request order;
  // each slot's registration and hooks are its module's own.
  ASSERT_NE(SCplugins.entry[0], nullptr);
  ASSERT_NE(SCplugins.entry[1], nullptr);
  const PluginEntry& bitmaptoolkit = *SCplugins.entry[0];
  const PluginEntry& qv7engine = *SCplugins.entry[1];
  EXPECT_STREQ(bitmaptoolkit.name, "bitmaptoolkit");
  EXPECT_STREQ(qv7engine.name, "qv7engine");
  EXPECT_EQ(moduleOf(&bitmaptoolkit), "libkivo_bitmaptoolkit.so");
  EXPECT_EQ(moduleOf(&qv7engine), "libkivo_qv7engine.so");
  ASSERT_NE(bitmaptoolkit.pause, nullptr);
  ASSERT_NE(qv7engine.mainLoop, nullptr);
  EXPECT_EQ(windowEventDll[0], nullptr);
  EXPECT_EQ(pauseWindowDll[0], bitmaptoolkit.pause);
  EXPECT_EQ(moduleOf(reinterpret_cast<void*>(pauseWindowDll[0])), "libkivo_bitmaptoolkit.so");
  EXPECT_EQ(mainLoopDll[0], nullptr);
  EXPECT_EQ(mainLoopDll[1], qv7engine.mainLoop);
  EXPECT_EQ(moduleOf(reinterpret_cast<void*>(mainLoopDll[1])), "libkivo_qv7engine.so");
  EXPECT_EQ(windowConfigurationDll[1], qv7engine.windowConfiguration);
  EXPECT_EQ(windowEventDll[1], nullptr);
  EXPECT_EQ(loadedPlugins, (std::set<std::string>{"bitmaptoolkit", "qv7engine"}));
  EXPECT_EQ(requestedPlugins, std::set<std::string>{"foo"});
  EXPECT_EQ(log.count(" > Loading BitmapToolkit\n"), 1);
  std::string t = log.text();
  size_t unknown = t.find("Couldn't load unknown plugin: foo\n");
  ASSERT_NE(unknown, std::string::npos);
  EXPECT_GT(unknown, t.find("Start loading Plugin QV7Engine"));  // reported after the known ones loaded

  SCfreeDLLs(nullptr);
  EXPECT_EQ(idll, 0);
  EXPECT_EQ(mainLoopDll[1], nullptr);
  EXPECT_EQ(cv::getNumThreads(), 1) << "the imaging toolkit's unload ran";
  EXPECT_EQ(log.count(" > Deleting Root QV7Engine\n"), 1);
}

// A loaded plug-in's hooks fill its slot from its module: the joypad's
// window-event hook alone (taking no copy), the sensors' main-loop, pause
// and resume hooks.
TEST_F(RegistryTest, AModulesHooksFillItsSlot)
{
  struct Case {
    const char* name;
    bool mainLoop, pause, resume, windowEvent;
  } cases[] = {{"joypad", false, false, false, true}, {"sensor", true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requestedPlugins = {c.name};
    loadRequested();
    ASSERT_EQ(idll, 1);
    const std::string module = std::string("libkivo_") + c.name + ".so";
    auto expectHook = [&](const char* what, void* hook, bool present) {
      if (present) EXPECT_EQ(moduleOf(hook), module) << what;
      else EXPECT_EQ(hook, nullptr) << what;
    };
    expectHook("main loop", reinterpret_cast<void*>(mainLoopDll[0]), c.mainLoop);
    expectHook("pause", reinterpret_cast<void*>(pauseWindowDll[0]), c.pause);
    expectHook("resume", reinterpret_cast<void*>(resumeWindowDll[0]), c.resume);
    expectHook("window event", reinterpret_cast<void*>(windowEventDll[0]), c.windowEvent);
    EXPECT_FALSE(windowEventTakesCopy[0]);
    SCfreeDLLs(nullptr);
  }
}

// Every module opens in a host of the layers, all its calls bound, and
// holds the registration of its row; only the window plug-in takes its
// event copy. Nothing is loaded into a machine here.
TEST_F(RegistryTest, EveryModuleOpensWithTheRegistrationOfItsRow)
{
  for (int i = 0; i < kivoPluginCount; i++) {
    const PluginRow& r = kivoPluginRows[i];
    const std::string path = SCpluginDir() + "/" + r.module;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto* entry =
        static_cast<const PluginEntry*>(dlsym(module, (std::string(KIVO_PLUGIN_SYMBOL_PREFIX) + r.name).c_str()));
    ASSERT_NE(entry, nullptr) << r.name;
    EXPECT_STREQ(entry->name, r.name);
    EXPECT_NE(entry->load, nullptr) << r.name;
    EXPECT_NE(entry->unload, nullptr) << r.name;
    EXPECT_EQ(entry->windowEventTakesCopy, strcmp(r.name, "libos2d24") == 0) << r.name;
    // The module's one symbol for the registry: the kernel's entries are the
    // host's, not copies of the module's own.
    EXPECT_EQ(dlsym(module, "MMechostr"), dlsym(RTLD_DEFAULT, "MMechostr")) << r.name;
  }
}

// A module that cannot serve is an unknown plug-in with the loader's reason
// on the next line; the plug-ins after it still load into the next slots.
TEST_F(RegistryTest, AModuleThatCannotBeOpenedIsLoggedAndSkipped)
{
  const std::string dir = makeTempDir("modules");
  const std::string built = KIVO_BUILD_PLUGIN_DIR;
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;  // puts the bad file at path, or nothing
    const char* reason;                                  // a part of the loader's line
  } cases[] = {
      {"missing", [](const std::string&) {}, "cannot open shared object file"},
      {"empty", [](const std::string& path) { writeFile(path, ""); }, "file too short"},
      {"text", [](const std::string& path) { writeFile(path, kTextModule); }, "invalid ELF header"},
      {"other word size", [](const std::string& path) { std::filesystem::copy_file(KIVO_OTHER_WORD_MODULE, path); },
       "wrong ELF class"},
      {"no registration",
       [&](const std::string& path) { std::filesystem::create_symlink(built + "/libkivo_sxml.so", path); },
       "undefined symbol: kivoPlugin_security"},
  };
  SCplugins.moduleDir = dir;
  std::filesystem::create_symlink(built + "/libkivo_sqlite3.so", dir + "/libkivo_sqlite3.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = dir + "/libkivo_security.so";
    std::filesystem::remove(bad);
    c.make(bad);
    LogCapture log;
    requestedPlugins = {"security", "sqlite3"};
    loadedPlugins.clear();
    loadRequested();
    EXPECT_EQ(idll, 1);
    ASSERT_NE(SCplugins.entry[0], nullptr);
    EXPECT_STREQ(SCplugins.entry[0]->name, "sqlite3");
    EXPECT_EQ(loadedPlugins, std::set<std::string>{"sqlite3"});
    EXPECT_TRUE(requestedPlugins.empty());
    const std::string t = log.text();
    const std::string first = "Couldn't load unknown plugin: security\n";
    const size_t at = t.find(first);
    ASSERT_NE(at, std::string::npos) << t;
    size_t start = at + first.size();
    while (start < t.size() && t[start] == '\n') start++;  // the log's line break after a mask-2 line
    const std::string reason = t.substr(start, t.find('\n', start) - start);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(log.count("Couldn't load unknown plugin"), 1) << t;
    SCfreeDLLs(nullptr);
  }
  removeTree(dir);
}

TEST(NamedServices, LookupByExactName)
{
  EXPECT_EQ(SCgetExtra("nativeWindow"), nullptr);
  int window = 0;
  SCsetExtra("nativeWindow", &window);
  EXPECT_EQ(SCgetExtra("nativeWindow"), &window);
  SCsetExtra("glContext", &window);
  EXPECT_EQ(SCgetExtra("glContext"), &window);
  SCsetExtra("somethingElse", &window);
  EXPECT_EQ(SCgetExtra("somethingElse"), nullptr);
  for (const char* none : {"GRCreateBitmap", "GRCopyBitmap", "windowproc", "ActiveXhwnd", "NativeWindow", ""})
    EXPECT_EQ(SCgetExtra(none), nullptr) << none;
  EXPECT_EQ(SCgetExtra("kivoExecDir"), static_cast<void*>(execpath));
  EXPECT_EQ(SCgetExtra("userFilesDir"), static_cast<void*>(mydcmtspath));
  EXPECT_EQ(SCgetExtra("HTTPproxy"), static_cast<void*>(HTTPproxy));
  EXPECT_EQ(SCgetExtra("3dhardware"), static_cast<void*>(hardware3d));
  EXPECT_EQ(SCgetExtra("tstkivodead"), reinterpret_cast<void*>(&tstkivodead));
  EXPECT_EQ(SCgetExtra("callMainThread"), reinterpret_cast<void*>(&KivoService::CallMainThread));
  EXPECT_EQ(SCgetExtra("sendWinEvent"), reinterpret_cast<void*>(&SCsendWinEvent));
  EXPECT_EQ(SCgetExtra("isBackgroundTask"), reinterpret_cast<void*>(&isBackgroundTask));
  EXPECT_EQ(SCgetExtra("scexesearch"), reinterpret_cast<void*>(&SCexeSearch));
  EXPECT_EQ(SCgetExtra("regX3D"), reinterpret_cast<void*>(&regX3D));
  EXPECT_EQ(SCgetExtra("MX3registerDevice"), reinterpret_cast<void*>(&MX3registerDevice));
}

TEST(RegistryServices, NewHandlersCountFromOne)
{
  EXPECT_EQ(OBJgetNewHandler(), 1);
  EXPECT_EQ(OBJgetNewHandler(), 2);
  EXPECT_EQ(OBJgetNewHandler(), 3);
}

TEST(RegistryServices, GetStreamAppendsAWholeFile)
{
  std::string dir = makeTempDir("stream");
  writeFile(dir + "/f.bin", std::string("ab\0cd", 5));
  std::stringstream s;
  s << "x";
  EXPECT_FALSE(kivo_getstream((dir + "/missing").c_str(), s));
  EXPECT_FALSE(kivo_getstream(nullptr, s));
  EXPECT_EQ(s.str(), "x");
  EXPECT_TRUE(kivo_getstream((dir + "/f.bin").c_str(), s));
  EXPECT_EQ(s.str(), std::string("xab\0cd", 6));
  removeTree(dir);
}

TEST(FunctionTable, SlotsHoldTheKernelEntriesInTheirOrder)
{
  CBmachine table;
  memset(&table, 0x5a, sizeof table);
  SCinitCBm(&table);
  auto fn = [](auto* f) { return reinterpret_cast<void*>(f); };
  struct Slot {
    int slot;
    void* entry;
  } slots[] = {
      {0, fn(&MMpush)},           {2, fn(&MMpull)},           {11, fn(&MMfetch)},
      {19, fn(&MMmalloc)},        {20, fn(&MMmallocCLR)},     {21, fn(&Mpushstrbloc)},
      {22, fn(&MBdeftab)},        {23, fn(&MBstrcat)},        {24, fn(&PKhardpak)},       {25, fn(&PKloader)},
      {26, fn(&SPfindfile)},      {27, fn(&SPaddfile)},       {28, fn(&SCgetsrvsocket)},
      {29, fn(&SCgetsocket)},     {30, fn(&Mcutting)},        {31, fn(&MMechostr)},       {32, Firstpack},
      {33, fn(&OBJcreate)},       {39, fn(&OBJcallreflex)},   {40, fn(&OBJregister)},
      {43, fn(&OBJpostEvent)},    {44, fn(&OBJgetUserEvent)}, {45, fn(&SCgetExtra)},
      {46, fn(&SCsetExtra)},      {47, nullptr},              {48, fn(&OBJdelTM)},
      {51, fn(&OBJfindTM)},       {52, fn(&Mpushstrblocn)},   {53, fn(&Minterpreter)},
      {54, fn(&Msearchinsyspak)}, {55, fn(&MBstrcatn)},       {56, nullptr},              {57, fn(&MMputs)},
      {58, fn(&OBJgetNewHandler)}, {59, fn(&PKhardpak2)},     {60, fn(&_scErrReset)},
      {61, fn(&_scErrSet)},       {62, fn(&_scErrGetLast)},
  };
  for (const Slot& s : slots) EXPECT_EQ(table.slot[s.slot], s.entry) << "slot " << s.slot;
}

TEST(HostServices, TheSystemNativesReachTheLaunchersHost)
{
  const SChostServices saved = SChost;
  KIVOinstallHost();
  EXPECT_EQ(SChost.startHTTP, &StartHTTP);
  EXPECT_EQ(SChost.startExe, &StartExe);
  EXPECT_EQ(SChost.refreshExe, &RefreshExe);
  EXPECT_EQ(SChost.addExe, &AddExe);
  EXPECT_EQ(SChost.delExe, &DelExe);
  EXPECT_EQ(SChost.showConsole, &KivoShowConsole);
  EXPECT_EQ(SChost.hideConsole, &KivoHideConsole);
  EXPECT_EQ(SChost.reloadConfig, &LoadXkmIni);
  EXPECT_EQ(SChost.startMachine, &StartXKM);
  // Through the real host: an empty URL is refused with its line.
  LogCapture log;
  Mmachine m{};
  ASSERT_EQ(MMinimachine(&m, 4096), 0);
  ASSERT_EQ(Mpushstrbloc(&m, ""), 0);
  EXPECT_EQ(SCopenbrowserhttp(&m), 0);
  EXPECT_EQ(m.pp, -1);
  EXPECT_TRUE(log.contains("StartHTTP error: URL is empty.")) << log.text();
  MMfreetape(&m);
  SChost = saved;
}
