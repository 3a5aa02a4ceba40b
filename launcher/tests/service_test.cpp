#include <SDL2/SDL_events.h>
#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kernel/channel.h"
#include "kernel/compiler/codegen.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/rights.h"
#include "kernel/settings.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "support/config.h"
#include "support/log.h"
#include "tests/support/log_capture.h"

using namespace std::chrono_literals;

namespace {

std::atomic<int> frames{0};
int countFrame(Mmachine*)
{
  frames++;
  return 0;
}

// Waits (bounded) until `done` holds, running main-thread jobs meanwhile as
// the main loop would.
template <typename F>
bool waitFor(F done, std::chrono::milliseconds limit = 5000ms)
{
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (KivoService* s = KivoService::GetInstance(); !s->IsPaused()) s->PollMainThreadService();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    initKivoGlobals();
    for (int i = 0; i < KIVO_MAX_SLOTS; i++) {
      mainLoopDll[i] = nullptr;
      windowEventDll[i] = nullptr;
      windowEventTakesCopy[i] = false;
    }
    bAlreadyDead = 0;
    KIVO_DEVELOPER = 0;
    frames = 0;
  }
  void TearDown() override
  {
    KivoService::Kill();
    KIVOisDead = [](Mmachine*) { return 0; };
  }
  static void startWithHooks(int slots)
  {
    idll = slots;
    KivoService::GetInstance()->Start();
  }
  // The machine start loads the plug-ins, which resets every hook slot:
  // test hooks go in once a first frame has run, under the service's lock.
  template <typename F>
  static void installHooks(F install)
  {
    KivoService* s = KivoService::GetInstance();
    ASSERT_TRUE(waitFor([s] { return s->IsUpdated(); }));
    std::lock_guard<std::recursive_mutex> g(s->Lock());
    install();
  }
};

}  // namespace

TEST_F(ServiceTest, FramesArePacedToSixtyASecond)
{
  startWithHooks(0);
  installHooks([] {
    mainLoopDll[0] = countFrame;
    idll = 1;
  });
  ASSERT_TRUE(waitFor([] { return frames > 0; }));
  int before = frames;
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(2s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double rate = (frames - before) / seconds;
  EXPECT_GT(rate, 30.0);  // generous: machines under load or emulation run slower
  EXPECT_LT(rate, 64.0);  // but frames never come faster than the period
}

TEST_F(ServiceTest, QueuesRunInFrameOrder)
{
  KivoService* s = KivoService::GetInstance();
  startWithHooks(0);
  ASSERT_TRUE(waitFor([s] { return s->IsUpdated(); }));
  s->Pause();
  std::this_thread::sleep_for(50ms);  // let a running frame finish
  std::mutex m;
  std::vector<std::string> order;
  auto job = [&](const char* name) {
    return [&, name] {
      std::lock_guard<std::mutex> g(m);
      order.push_back(name);
    };
  };
  boost::asio::post(s->NetworkQueue(), job("network"));
  boost::asio::post(s->ScriptEventQueue(), job("script1"));
  boost::asio::post(s->ScriptEventQueue(), job("script2"));
  boost::asio::post(s->TimerQueue(), job("timer"));
  boost::asio::post(s->WindowEventQueue(), job("window"));
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard<std::mutex> g(m);
    EXPECT_TRUE(order.empty()) << "queues ran while paused";
  }
  s->Resume();
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> g(m);
    return order.size() == 5;
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"window", "timer", "script1", "script2", "network"}));
}

TEST_F(ServiceTest, CallMainThreadRunsOnTheMainThreadAndAnswersTheVmThread)
{
  KivoService* s = KivoService::GetInstance();
  startWithHooks(0);
  static std::thread::id ranOn;
  std::atomic<int> answer{-1};
  std::thread::id vmThread;
  boost::asio::post(s->ScriptEventQueue(), [&] {
    vmThread = std::this_thread::get_id();
    answer = KivoService::CallMainThread(
        [](Mmachine*) {
          ranOn = std::this_thread::get_id();
          return 42;
        },
        nullptr);
  });
  ASSERT_TRUE(waitFor([&] { return answer != -1; }));
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_NE(vmThread, std::this_thread::get_id());
}

TEST_F(ServiceTest, CallMainThreadDirectCasesAndStoppedService)
{
  static int calls = 0;
  auto fn = [](Mmachine*) { return ++calls; };
  KivoService* s = KivoService::GetInstance();
  EXPECT_EQ(KivoService::CallMainThread(fn, nullptr), 0);  // made, not started
  EXPECT_EQ(calls, 0);
  startWithHooks(0);
  EXPECT_EQ(KivoService::CallMainThread(fn, nullptr), 1);  // on the main thread: direct
  s->Pause();
  int fromWorker = -1;
  std::thread([&] { fromWorker = KivoService::CallMainThread(fn, nullptr); }).join();
  EXPECT_EQ(fromWorker, 2);  // paused: run on the calling thread
  s->Stop();
  EXPECT_EQ(KivoService::CallMainThread(fn, nullptr), 0);
  EXPECT_EQ(calls, 2);
}

TEST_F(ServiceTest, StopNeverLeavesTheVmThreadWaitingOnTheMainThread)
{
  KivoService* s = KivoService::GetInstance();
  startWithHooks(0);
  std::atomic<bool> asked{false};
  boost::asio::post(s->ScriptEventQueue(), [&] {
    asked = true;
    std::this_thread::sleep_for(100ms);  // the main thread is in Stop by now
    KivoService::CallMainThread([](Mmachine*) { return 1; }, nullptr);
  });
  while (!asked) std::this_thread::sleep_for(1ms);
  KivoService::Kill();  // must return: the late job is answered with 0
  SUCCEED();
}

TEST_F(ServiceTest, LivenessTestFiresOnceWithItsLogLine)
{
  LogCapture log;
  KIVOisDead = [](Mmachine*) { return 1; };
  startWithHooks(0);
  ASSERT_TRUE(waitFor([] { return KivoQuit.load() != 0; }));
  std::this_thread::sleep_for(100ms);  // several more dead frames
  EXPECT_EQ(log.count("Dead Kivo Machine"), 1);
  EXPECT_TRUE(log.contains(" : Dead Kivo Machine 1 (34)\n"));
}

TEST_F(ServiceTest, LivenessTestIsQuietWhileFirstStartIsOff)
{
  LogCapture log;
  KIVOisDead = [](Mmachine*) { return 1; };
  bKivoFirstStart = 0;
  EXPECT_EQ(tstkivodead(0), 0);
  EXPECT_EQ(KivoQuit.load(), 0);
  EXPECT_FALSE(log.contains("Dead Kivo Machine"));
}

TEST_F(ServiceTest, BaseSettingsAppliedInStart)
{
  struct Case {
    int developer;
    int sizes[6];
  } cases[] = {{0, {6, 6, 5, 3, -5, -6}}, {1, {8, 8, 8, 5, -6, -7}}};
  for (const Case& c : cases) {
    KIVO_DEVELOPER = c.developer;
    KivoService::GetInstance()->Start();
    int got[6] = {SIZEVAR, FRAMESIZE, SIZEPROG, SIZEPAK, PKGNAM, PKGNOD};
    for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], c.sizes[i]) << "developer " << c.developer << " #" << i;
    KivoService::Kill();
  }
}

TEST_F(ServiceTest, StartupAndFrameLogLines)
{
  LogCapture log;
  startWithHooks(0);
  ASSERT_TRUE(waitFor([] { return KivoService::GetInstance()->IsUpdated(); }));
  KivoService::Kill();
  std::string t = log.text();
  for (const char* line : {"Load VM from update!", "Kivo Server allows for a maximum of 1000001 sockets.\n",
                           "\n> Kivo configuration\n", "Starting memory allocation : 1 MB\n", "closemachine\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line;
}

TEST_F(ServiceTest, TheBootOpensTheApplicationChannelAndTheMachineStaysAlive)
{
  LogCapture log;
  KIVOisDead = SCisdead;
  KivoService* s = KivoService::GetInstance();
  startWithHooks(0);
  ASSERT_TRUE(waitFor([s] { return s->IsUpdated(); }));
  {
    std::lock_guard<std::recursive_mutex> g(s->Lock());
    ASSERT_EQ(mm, &mkivo);
    EXPECT_EQ(mm->errorFlag, 0);
    EXPECT_EQ(mm->gcLock, 0);
    EXPECT_EQ(KivoSuper, 1);
    const int32_t list = MMgetglobal(mm, MM_GLOBAL_CHANNELS);
    ASSERT_TRUE(ISREF(list));
    EXPECT_EQ(MMfetch(mm, OTOP(list), 1), NIL);  // one channel: the application's
    const int32_t fifo = MMfetch(mm, OTOP(MMfetch(mm, OTOP(list), 0)), CHN_FIFO);
    EXPECT_STREQ(MMstartstr(mm, OTOP(MMfetch(mm, OTOP(fifo), FIFO_SOCKNAME))), "unplugged");
    EXPECT_EQ(MMgetglobal(mm, MM_GLOBAL_CHANNEL), NIL);
  }
  std::this_thread::sleep_for(100ms);  // several live frames
  EXPECT_FALSE(log.contains("Dead Kivo Machine"));
  EXPECT_EQ(KivoQuit.load(), 0);
  KivoService::Kill();
  EXPECT_EQ(mkivo.tape, nullptr);  // the unload freed the tape
  EXPECT_TRUE(log.contains("Kivo system packages loaded = "));
}

namespace {
std::vector<std::string> loaded;
std::atomic<int> mainArgument{-1};
int loaderFails = 0;
int mainNative(Mmachine* m)
{
  mainArgument = OTOI(MMget(m, 0));
  MMset(m, 0, ITOO(0));
  return 0;
}
// Stands in for the compiler: the master package declares main.
int fakeLoader(Mmachine* m, const char*, const char* name)
{
  loaded.push_back(name);
  if (loaderFails) return MERRSYN;
  if (std::string(name) != "locked/master.pkg") return 0;
  static const NativeDefinition master[] = {{"main", 1, "fun [I] I", mainNative}};
  return PKhardpak2(m, "locked/master.pkg", 1, master);
}
// Runs the service in a directory holding the five boot packages.
struct BootDirectory {
  BootDirectory() : dir(makeTempDir("boot"))
  {
    for (const char* f : {"lib/stdlib.pkg", "lib/loc.pkg", "lib/treeedit.pkg", "lib/textedit.pkg", "master.pkg"})
      writeFile(dir + "/locked/" + f, "");
    getcwd(saved, sizeof saved);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    loaded.clear();
    mainArgument = -1;
    KIVOinstallCompiler = [] {
      PKinstallCompiler();
      PKcompiler.loader = fakeLoader;
    };
  }
  ~BootDirectory()
  {
    KIVOinstallCompiler = PKinstallCompiler;  // the default again
    loaderFails = 0;
    EXPECT_EQ(chdir(saved), 0);
    removeTree(dir);
  }
  std::string dir;
  char saved[4096] = "";
};
}  // namespace

TEST_F(ServiceTest, TheBootLoadsTheFivePackagesThenCallsMainWithThePort)
{
  BootDirectory boot;
  LogCapture log;
  KIVOisDead = SCisdead;
  KivoService* s = KivoService::GetInstance();
  startWithHooks(0);
  ASSERT_TRUE(waitFor([s] { return s->IsUpdated(); }));
  EXPECT_EQ(loaded, (std::vector<std::string>{"locked/lib/stdlib.pkg", "locked/lib/loc.pkg", "locked/lib/treeedit.pkg",
                                              "locked/lib/textedit.pkg", "locked/master.pkg"}));
  EXPECT_EQ(mainArgument.load(), STDPORT);
  EXPECT_FALSE(log.contains("Dead Kivo Machine"));
  KivoService::Kill();
}

TEST_F(ServiceTest, AFailingBootSetsTheErrorFlagAndTheMachineDiesAfterIt)
{
  BootDirectory boot;
  loaderFails = 1;
  LogCapture log;
  KIVOisDead = SCisdead;
  startWithHooks(0);
  ASSERT_TRUE(waitFor([] { return KivoQuit.load() != 0; }));
  EXPECT_EQ(loaded, std::vector<std::string>{"locked/lib/stdlib.pkg"});  // the run ended at the first error
  EXPECT_EQ(mainArgument.load(), -1);
  EXPECT_TRUE(log.contains(" : Dead Kivo Machine 1 (34)\n"));
  EXPECT_EQ(log.count("Dead Kivo Machine"), 1);
}

TEST_F(ServiceTest, WithoutTheMRightTheBootEntersCacheMode)
{
  KivoRights = ~KIVO_RIGHT_M;
  KivoService* s = KivoService::GetInstance();
  startWithHooks(0);
  ASSERT_TRUE(waitFor([s] { return s->IsUpdated(); }));
  {
    std::lock_guard<std::recursive_mutex> g(s->Lock());
    EXPECT_STREQ(cookies, "__");
  }
  KivoService::Kill();
  KivoRights = -1;
}

TEST_F(ServiceTest, TwoHundredStartStopCycles)
{
  for (int i = 0; i < 200; i++) {
    KivoService::GetInstance()->Start();
    KivoService::Kill();
  }
  SUCCEED();
}

namespace {
std::atomic<int> seen{0};
int readEvent(Mmachine*, SDL_Event* e, long, long)
{
  if (e->type == SDL_KEYDOWN) seen++;
  return 0;
}
// Frees its copy, as the 2-D window's hook does.
int freeEvent(Mmachine*, SDL_Event* e, long, long)
{
  seen++;
  free(e);
  return 0;
}
}  // namespace

TEST_F(ServiceTest, WindowEventsWaitForTheFirstFrameAndEveryCopyIsFreed)
{
  seen = 0;
  windowEventDll[0] = freeEvent;
  windowEventTakesCopy[0] = true;
  windowEventDll[1] = readEvent;  // a later slot still sees a live event
  idll = 2;
  KivoService* s = KivoService::GetInstance();
  KivoInitialized = 1;
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  KIVOpostWindowEvent(e);
  s->WindowEventQueue().poll();  // before any frame: dropped, no hook called
  EXPECT_EQ(seen.load(), 0);
  s->Start();
  installHooks([] {
    windowEventDll[0] = freeEvent;
    windowEventTakesCopy[0] = true;
    windowEventDll[1] = readEvent;
    idll = 2;
  });
  KIVOpostWindowEvent(e);
  ASSERT_TRUE(waitFor([] { return seen.load() == 2; }));
  // Jobs still queued when the service goes away are destroyed unrun; the
  // sanitizer's leak check covers their copies.
  s->Pause();
  std::this_thread::sleep_for(50ms);
  KIVOpostWindowEvent(e);
}
