#include <SDL2/SDL_events.h>
#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kernel/channel.h"
#include "kernel/compiler/codegen.h"
#include "kernel/errors.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/rights.h"
#include "kernel/settings.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "support/clock.h"
#include "support/config.h"
#include "support/log.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"

using namespace std::chrono_literals;

namespace {

// Frames counted by a main-loop hook, with the time each ran, so that a
// test waits for frames to pass instead of sleeping.
std::mutex frameLock;
std::condition_variable frameTick;
std::vector<int64_t> frameTimes;
std::atomic<int> frames{0};
int countFrame(Mmachine*)
{
  {
    std::lock_guard<std::mutex> g(frameLock);
    frameTimes.push_back(KIVOmonotonicNs());
    frames++;
  }
  frameTick.notify_all();
  return 0;
}

// Waits until n more frames have run (countFrame installed); false after limit.
bool waitFrames(int n, std::chrono::milliseconds limit = 20000ms)
{
  std::unique_lock<std::mutex> hold(frameLock);
  const int target = frames + n;
  return frameTick.wait_for(hold, limit, [target] { return frames >= target; });
}

// Runs job on the VM thread's spare queue, which it polls at the start of
// every turn of its loop, paused or not, and waits for it to have run.
bool runOnSpareQueue(KivoService* s, std::function<void()> job = [] {}, std::chrono::milliseconds limit = 20000ms)
{
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  boost::asio::post(s->SpareQueue(), [job, ran] {
    job();
    ran->set_value();
  });
  return done.wait_for(limit) == std::future_status::ready;
}

// Pauses the service and waits for the VM thread to have seen it: the turn
// that runs the spare queue tests the pause after it, so once a spare job
// has run no frame runs until Resume.
bool pauseAndSettle(KivoService* s)
{
  s->Pause();
  return runOnSpareQueue(s);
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
    // Every layer was reset by the test main; the liveness test reports a
    // live machine unless a test says otherwise.
    KIVOisDead = [](Mmachine*) { return 0; };
    frames = 0;
    frameTimes.clear();
  }
  void TearDown() override
  {
    Deadline limit(60s, "the service ends at the end of the test");
    KivoService::Kill();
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
    ASSERT_TRUE(waitFor([s] { return s->IsUpdated(); }, 20000ms)) << "no first frame";
    std::lock_guard<std::recursive_mutex> g(s->Lock());
    install();
  }
  // Counts frames from now on (see waitFrames).
  static void countFrames()
  {
    installHooks([] {
      mainLoopDll[0] = countFrame;
      idll = 1;
    });
  }
};

}  // namespace

// The rate itself is measured by bench/frame_rate.cpp; what is exact here is
// that pacing follows a schedule: frame k never starts two periods or more
// before k periods after the first, however late frames ran before it.
TEST_F(ServiceTest, FramesNeverRunTwoPeriodsEarly)
{
  startWithHooks(0);
  countFrames();
  ASSERT_TRUE(waitFrames(30)) << "30 frames did not run";
  std::vector<int64_t> t;
  {
    std::lock_guard<std::mutex> g(frameLock);
    t = frameTimes;
  }
  ASSERT_GE(t.size(), 30u);
  for (size_t k = 1; k < t.size(); k++)
    EXPECT_GT(t[k] - t[0], static_cast<int64_t>(k - 1) * KIVO_FRAME_NS - KIVO_FRAME_NS) << "frame " << k;
}

TEST_F(ServiceTest, QueuesRunInFrameOrder)
{
  KivoService* s = KivoService::GetInstance();
  startWithHooks(0);
  ASSERT_TRUE(waitFor([s] { return s->IsUpdated(); }));
  ASSERT_TRUE(pauseAndSettle(s));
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
  ASSERT_TRUE(runOnSpareQueue(s));  // a whole turn of the loop, paused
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
  std::promise<void> asked;
  std::future<void> askedDone = asked.get_future();
  std::atomic<int> answer{-1};
  boost::asio::post(s->ScriptEventQueue(), [&] {
    asked.set_value();
    // Waits (bounded) for the main thread to be in Stop, then asks it.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (s->IsStarted() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    answer = KivoService::CallMainThread([](Mmachine*) { return 1; }, nullptr);
  });
  ASSERT_EQ(askedDone.wait_for(20s), std::future_status::ready) << "the job never ran";
  {
    Deadline limit(60s, "Kill returns while the VM thread asks the main thread");
    KivoService::Kill();
  }
  EXPECT_EQ(answer.load(), 0) << "a job asking a stopping service is answered with 0";
}

TEST_F(ServiceTest, LivenessTestFiresOnceWithItsLogLine)
{
  LogCapture log;
  KIVOisDead = [](Mmachine*) { return 1; };
  startWithHooks(0);
  ASSERT_TRUE(waitFor([] { return KivoQuit.load() != 0; }));
  countFrames();
  ASSERT_TRUE(waitFrames(5)) << "no more frames after the death";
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
  countFrames();
  ASSERT_TRUE(waitFrames(5)) << "no live frames";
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
  Deadline limit(300s, "200 start and stop cycles");
  for (int i = 0; i < 200; i++) {
    KivoService::GetInstance()->Start();
    KivoService::Kill();
    // The VM thread ran its unload, and the kernel no longer sees the queues.
    ASSERT_EQ(mkivo.tape, nullptr) << "cycle " << i;
    ASSERT_EQ(OBJservice.scriptEvents, nullptr) << "cycle " << i;
  }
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
  ASSERT_TRUE(pauseAndSettle(s));
  KIVOpostWindowEvent(e);
}
