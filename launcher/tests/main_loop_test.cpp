#include <SDL2/SDL.h>
#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/machine.h"
#include "kernel/syspack.h"
#include "launcher/host.h"
#include "launcher/service.h"
#include "support/log.h"
#include "tests/support/log_capture.h"

namespace {

// SDL with the event subsystem only and a made (never started) service.
class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    initKivoGlobals();
    KivoService::GetInstance();
    KivoInitialized = 1;
  }
  void TearDown() override
  {
    KivoService::Kill();
    SDL_Quit();
  }
  static void push(Uint32 type)
  {
    SDL_Event e{};
    e.type = type;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // Number of window-event jobs queued so far (running them is harmless: the
  // service has completed no frame, so no hook is called).
  static int queuedWindowEvents()
  {
    auto& q = KivoService::GetInstance()->WindowEventQueue();
    return static_cast<int>(q.poll());
  }
};

}  // namespace

TEST_F(MainLoopTest, EventsAfterAQuitInTheSameBatchAreStillPosted)
{
  push(SDL_QUIT);
  push(SDL_KEYDOWN);
  push(SDL_KEYUP);
  KIVOmainLoop();
  EXPECT_EQ(queuedWindowEvents(), 2);
  EXPECT_EQ(KivoQuit.load(), 0);  // a quit event ends the loop without the flag
}

TEST_F(MainLoopTest, EventsAreDroppedOnceQuitIsRequestedOrBeforeStart)
{
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  EXPECT_TRUE(KIVOpostWindowEvent(e));
  EndKivoMachine(0);
  EXPECT_FALSE(KIVOpostWindowEvent(e));
  KivoQuit = 0;
  KivoInitialized = 0;
  EXPECT_FALSE(KIVOpostWindowEvent(e));
  EXPECT_EQ(queuedWindowEvents(), 1);
}

TEST_F(MainLoopTest, NoMainThreadJobRunsWhilePaused)
{
  ASSERT_TRUE(KivoService::GetInstance()->IsPaused());
  // Shared: the job still runs once when the service stops in TearDown.
  auto ran = std::make_shared<std::atomic<int>>(0);
  boost::asio::post(KivoService::GetInstance()->MainThreadQueue(), [ran] { (*ran)++; });
  std::thread quitter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    push(SDL_QUIT);
  });
  KIVOmainLoop();
  quitter.join();
  EXPECT_EQ(ran->load(), 0);
}

TEST_F(MainLoopTest, MainThreadJobsRunWhenNotPausedAndStopTheLoop)
{
  KivoService::GetInstance()->Resume();
  std::thread::id ranOn;
  boost::asio::post(KivoService::GetInstance()->MainThreadQueue(), [&] {
    ranOn = std::this_thread::get_id();
    EndKivoMachine(3);
  });
  KIVOmainLoop();  // ends through KivoQuit
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MainLoopTest, TheWakeUpIsNoWindowEvent)
{
  push(SDL_KEYDOWN);
  KIVOwakeMainLoop();
  push(SDL_QUIT);
  KIVOmainLoop();
  EXPECT_EQ(queuedWindowEvents(), 1);
}

// The loop sleeps between events; jobs posted and stops asked from another
// thread wake it, in the order they came.
TEST_F(MainLoopTest, JobsAndStopsFromAnotherThreadWakeTheWaitingLoop)
{
  KivoService* service = KivoService::GetInstance();
  service->Resume();
  std::vector<int> ran;
  std::thread vm([&] {
    service->PostMainThread([&] { ran.push_back(1); });
    service->PostMainThread([&] { ran.push_back(2); });
    service->PostMainThread([] { EndKivoMachine(0); });
  });
  KIVOmainLoop();
  vm.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(KivoQuit.load(), 1);
}

TEST(HostFlags, EndKivoMachineLogsOnceAndTheFlagStays)
{
  initKivoGlobals();
  LogCapture log;
  EndKivoMachine(7);
  EndKivoMachine(8);
  EXPECT_EQ(KivoQuit.load(), 1);
  EXPECT_EQ(log.count("EndKivoMachine"), 1);
  EXPECT_TRUE(log.contains(" : EndKivoMachine 7\n"));
}

TEST(HostFlags, InitResetsTheGlobals)
{
  KivoQuit = 1;
  KivoInitialized = 1;
  KivoBackgroundTask = 1;
  bKivoFirstStart = 0;
  socklife = 9;
  initKivoGlobals();
  EXPECT_EQ(KivoQuit.load(), 0);
  EXPECT_EQ(KivoInitialized.load(), 0);
  EXPECT_EQ(KivoBackgroundTask.load(), 0);
  EXPECT_EQ(bKivoFirstStart, 1);
  EXPECT_EQ(socklife, 0);
}

TEST(HostServices, StartHttpRefusesMissingUrls)
{
  LogCapture log;
  EXPECT_EQ(StartHTTP(nullptr, 0), 0);
  EXPECT_EQ(StartHTTP("", 0), 0);
  EXPECT_TRUE(log.contains(" : StartHTTP error: URL is null."));
  EXPECT_TRUE(log.contains(" : StartHTTP error: URL is empty."));
}

TEST(HostServices, StubsSayNotImplemented)
{
  LogCapture log;
  EXPECT_EQ(StartXKM("a", "b", "c"), 0);
  EXPECT_EQ(StartExe("a", "b"), 0);
  EXPECT_EQ(RefreshExe(), 0);
  EXPECT_EQ(AddExe("a", "b"), 0);
  EXPECT_EQ(DelExe("a", "b"), 0);
  EXPECT_EQ(KivoShowConsole(), 0);
  EXPECT_EQ(KivoHideConsole(), 0);
  EXPECT_EQ(log.count(" : Not implemented"), 5);
}

TEST(HostServices, CloseMachineWithNothingOpen)
{
  LogCapture log;
  EXPECT_EQ(CloseMachine(nullptr), 0);
  std::string t = log.text();
  size_t a = t.find("closemachine\n"), b = t.find("delete servers\n");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
}

TEST(HostServices, SetuserReplacesItsArgumentByNil)
{
  Mmachine m{};
  ASSERT_EQ(MMinimachine(&m, 4096), 0);
  MMpush(&m, ITOO(5));
  MMpush(&m, ITOO(7));
  int32_t pp = MMgetPP(&m);
  EXPECT_EQ(SCsetuser(&m), 0);
  EXPECT_EQ(MMgetPP(&m), pp);
  EXPECT_EQ(MMget(&m, 0), NIL);
  EXPECT_EQ(MMget(&m, 1), ITOO(5));
  MMfreetape(&m);
}

TEST_F(MainLoopTest, DropStringsAreFreedOnceWhetherTheEventIsPostedOrNot)
{
  // LeakSanitizer sees a string never freed, AddressSanitizer one freed twice.
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  e.drop.file = SDL_strdup("/a/path");
  EXPECT_TRUE(KIVOpostWindowEvent(e));  // freed with its job, after the hooks (none: no frame yet)
  EXPECT_EQ(queuedWindowEvents(), 1);
  e.type = SDL_DROPTEXT;
  e.drop.file = SDL_strdup("some text");
  EXPECT_TRUE(KIVOpostWindowEvent(e));  // freed when the queue goes with the service
  KivoInitialized = 0;
  e.drop.file = SDL_strdup("/before/start");
  EXPECT_FALSE(KIVOpostWindowEvent(e));  // posted nowhere: freed at once
}
