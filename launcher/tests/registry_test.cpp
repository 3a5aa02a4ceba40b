#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <cstring>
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
// The imaging toolkit registers its packages at load: the registry runs in
// a machine of the test's own, with the compiler that reads their types.
class RegistryTest : public ScriptTest {
 protected:
  void SetUp() override
  {
    ScriptTest::SetUp();
    OBJinit();
    requestedPlugins.clear();
    loadedPlugins.clear();
    SCiniDLLs();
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
}  // namespace

// The registration of a plug-in by name; fails the test when there is none.
const PluginEntry& plugin(const char* name)
{
  for (int i = 0; i < kivoPluginCount; i++)
    if (strcmp(kivoPlugins[i]->name, name) == 0) return *kivoPlugins[i];
  ADD_FAILURE() << "no plug-in " << name;
  return *kivoPlugins[0];
}

TEST_F(RegistryTest, NothingRequestedLoadsNothing)
{
  SCloadDLLs(nullptr);
  EXPECT_EQ(idll, 0);
  for (int i = 0; i < KIVO_MAX_SLOTS; i++) EXPECT_EQ(mainLoopDll[i], nullptr);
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
  // bitmaptoolkit (registry row 5), qv7engine (7), whatever the request order.
  const PluginEntry& bitmaptoolkit = plugin("bitmaptoolkit");
  const PluginEntry& qv7engine = plugin("qv7engine");
  ASSERT_NE(bitmaptoolkit.pause, nullptr);
  ASSERT_NE(qv7engine.mainLoop, nullptr);
  EXPECT_EQ(windowEventDll[0], nullptr);
  EXPECT_EQ(pauseWindowDll[0], bitmaptoolkit.pause);
  EXPECT_EQ(mainLoopDll[0], nullptr);
  EXPECT_EQ(mainLoopDll[1], qv7engine.mainLoop);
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

TEST_F(RegistryTest, OnlyTheWindowsPluginTakesItsEventCopy)
{
  // The window plug-in registers its packages at load, so it loads in a
  // machine of its own tests; here its entry, and the slots of two others.
  EXPECT_TRUE(plugin("libos2d24").windowEventTakesCopy);
  for (const char* name : {"bitmaptoolkit", "qv7engine"}) SCregistStaticPlugin(name);
  setenv("DISPLAY", "", 1);
  loadRequested();
  ASSERT_EQ(idll, 2);
  EXPECT_FALSE(windowEventTakesCopy[0]);
  EXPECT_FALSE(windowEventTakesCopy[1]);
  for (int i = 0; i < kivoPluginCount; i++)
    if (strcmp(kivoPlugins[i]->name, "libos2d24") != 0) EXPECT_FALSE(kivoPlugins[i]->windowEventTakesCopy);
  SCfreeDLLs(nullptr);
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
