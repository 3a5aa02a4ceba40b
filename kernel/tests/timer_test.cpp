#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/tests/machine_fixture.h"
#include "kernel/timer.h"

namespace {

using std::chrono::milliseconds;
typedef boost::asio::steady_timer::clock_type Clock;

// Callbacks record themselves here; a test may give an action to run inside.
struct Calls {
  int count = 0;
  intptr_t lastTimer = 0;
  intptr_t lastUser = 0;
  std::function<void()> action;
};
Calls* calls = nullptr;

int record(intptr_t timer, intptr_t user)
{
  calls->count++;
  calls->lastTimer = timer;
  calls->lastUser = user;
  if (calls->action) calls->action();
  return 0;
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    calls = &calls_;
    OBJservice = {nullptr, &queue, nullptr, nullptr, nullptr};
  }
  void TearDown() override
  {
    OBJservice = {};
    calls = nullptr;
  }

  // One VM frame as the frame loop runs it: flags raised, then the queue.
  void frame(boost::asio::io_context& q) const
  {
    TMRallowAll();
    q.poll();
  }
  static void sleepMs(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

  boost::asio::io_context queue;
  // As the service's queues: polling an idle queue must not stop it.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{queue.get_executor()};
  Calls calls_;
};

TEST_F(TimerTest, ListKeepsCreationOrder)
{
  const size_t before = TimerList.size();
  auto* a = new KivoTimer(queue, record, 1);
  auto* b = new KivoTimer(queue, record, 2);
  auto* c = new KivoTimer(queue, record, 3);
  ASSERT_EQ(TimerList.size(), before + 3);
  EXPECT_EQ(TimerList[before], a);
  EXPECT_TRUE(a->GetThrowEvent());
  delete b;
  ASSERT_EQ(TimerList.size(), before + 2);
  EXPECT_EQ(TimerList[before], a);
  EXPECT_EQ(TimerList[before + 1], c);
  delete a;
  delete c;
  EXPECT_EQ(TimerList.size(), before);
}

TEST_F(TimerTest, ShortPeriodCallsBackOncePerFrame)
{
  KivoTimer t(queue, record, 42);
  t.SetInterval(1);
  for (int i = 0; i < 5; i++) {
    sleepMs(17);
    frame(queue);
  }
  EXPECT_EQ(calls_.count, 5);
  EXPECT_EQ(calls_.lastTimer, reinterpret_cast<intptr_t>(&t));
  EXPECT_EQ(calls_.lastUser, 42);
  // Without the frame loop raising the flag nothing more is called.
  sleepMs(5);
  queue.poll();
  EXPECT_EQ(calls_.count, 5);
}

TEST_F(TimerTest, MtStartArguments)
{
  EXPECT_EQ(mt_start(-1, 0, record), nullptr);
  EXPECT_EQ(mt_start(10, 0, nullptr), nullptr);
  KivoTimer* t = mt_start(0, 7, record);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Event().Interval(), 1);
  EXPECT_EQ(t->Event().TickCounter(), 0);
  boost::asio::io_context& q = queue;
  sleepMs(5);
  TMRallowAll();
  q.poll();
  EXPECT_EQ(calls_.count, 1);
  EXPECT_EQ(calls_.lastUser, 7);
  EXPECT_EQ(mt_del(t), 0);
  EXPECT_EQ(mt_del(nullptr), 0);
  sleepMs(5);
  TMRallowAll();
  q.poll();
  EXPECT_EQ(calls_.count, 1);
}

TEST_F(TimerTest, CatchesUpOnItsGridAfterAPause)
{
  KivoTimer t(queue, record, 0);
  t.SetInterval(20);
  const Clock::time_point first = t.Event().Deadline();
  sleepMs(200);  // ten missed periods
  frame(queue);
  EXPECT_EQ(calls_.count, 1);
  const Clock::time_point next = t.Event().Deadline();
  EXPECT_GT(next, Clock::now());
  EXPECT_EQ((next - first) % milliseconds(20), Clock::duration::zero());
  // The missed periods called nothing, in this frame or the next.
  frame(queue);
  EXPECT_EQ(calls_.count, 1);
}

TEST_F(TimerTest, SetIntervalInsideTheCallbackRestartsOnePeriodLater)
{
  KivoTimer t(queue, record, 0);
  t.SetInterval(1);
  Clock::time_point at;
  calls_.action = [&] {
    at = Clock::now();
    t.SetInterval(200);
  };
  sleepMs(5);
  frame(queue);
  ASSERT_EQ(calls_.count, 1);
  calls_.action = nullptr;
  EXPECT_GE(t.Event().Deadline(), at + milliseconds(200));
  EXPECT_LT(t.Event().Deadline(), Clock::now() + milliseconds(200));
  sleepMs(5);
  frame(queue);
  EXPECT_EQ(calls_.count, 1);
}

TEST_F(TimerTest, DeleteInsideTheCallbackStopsEverything)
{
  KivoTimer* t = new KivoTimer(queue, record, 0);
  t->SetInterval(1);
  calls_.action = [&] { mt_del(t); };
  sleepMs(5);
  frame(queue);
  EXPECT_EQ(calls_.count, 1);
  for (KivoTimer* live : TimerList) EXPECT_NE(live, t);
  for (int i = 0; i < 3; i++) {
    sleepMs(3);
    frame(queue);
  }
  EXPECT_EQ(calls_.count, 1);
}

// A timer restarted by another timer's callback while its own completed wait
// is already queued must not call back from that stale wait nor keep a
// second chain of waits alive.
TEST_F(TimerTest, RestartWhileACompletedWaitIsQueued)
{
  KivoTimer a(queue, record, 1);
  a.SetInterval(1);
  KivoTimer b(queue, record, 2);
  b.SetInterval(1);
  calls_.action = [&] {
    if (calls_.lastUser == 1) b.SetInterval(1000);
  };
  sleepMs(5);
  frame(queue);
  EXPECT_EQ(calls_.count, 1);
  EXPECT_EQ(calls_.lastUser, 1);
  calls_.action = nullptr;
  for (int i = 0; i < 3; i++) {
    sleepMs(3);
    frame(queue);
  }
  EXPECT_EQ(calls_.count, 4);  // a only
  EXPECT_EQ(calls_.lastUser, 1);
}

TEST_F(TimerTest, StopAndStart)
{
  KivoTimer t(queue, record, 0);
  t.SetInterval(1);
  t.Stop();
  EXPECT_EQ(t.Event().TickCounter(), -1);
  sleepMs(5);
  frame(queue);
  EXPECT_EQ(calls_.count, 0);
  t.SetThrowEvent(false);
  t.Start();
  EXPECT_TRUE(t.GetThrowEvent());
  sleepMs(5);
  queue.poll();  // no frame: the flag raised by Start allows one call
  EXPECT_EQ(calls_.count, 1);
}

// ---- script timers ------------------------------------------------------

struct Reflexes {
  int count = 0;
  int32_t value = NIL;
  int32_t user = NIL;
  std::function<void(Mmachine*)> action;
};
Reflexes* reflexes = nullptr;

// Stands in for the interpreter: stack holds script value, user value and
// the function (top); the result replaces the three.
int fakeInterpreter(Mmachine* m)
{
  reflexes->count++;
  reflexes->user = MMget(m, 1);
  reflexes->value = MMget(m, 2);
  if (reflexes->action) reflexes->action(m);
  m->pp += 2;
  MMset(m, 0, ITOO(0));
  return 0;
}

class ScriptTimerTest : public MachineTest {
 protected:
  ScriptTimerTest() : MachineTest(1 << 16) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    pushGlobals();
    OBJinit();
    savedSeam_ = OBJinterpreterSeam;
    OBJinterpreterSeam = fakeInterpreter;
    reflexes = &reflexes_;
    savedMm_ = mm;
    mm = &m;
    OBJservice = {nullptr, &timers, nullptr, nullptr, nullptr};
    ASSERT_EQ(KIVOloadTimer(&m), 0);
    ASSERT_GE(OBJTYPTIMERMM, OBJ_FIRST_TYPE);
    // A channel: any value block will do for the object layer.
    MMpush(&m, ITOO(0));
    MMpush(&m, ITOO(0));
    MMpush(&m, ITOO(2));
    MBdeftab(&m);
    channel = MMpull(&m);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, channel);
  }
  void TearDown() override
  {
    OBJdelChn(&m, channel);
    OBJservice = {};
    mm = savedMm_;
    OBJinterpreterSeam = savedSeam_;
    reflexes = nullptr;
    OBJTYPTIMERMM = -1;
    MachineTest::TearDown();
  }
  void frame()
  {
    std::this_thread::sleep_for(milliseconds(5));
    TMRallowAll();
    timers.poll();
  }
  // The service's timer queue, as the frames run it.
  boost::asio::io_context timers;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{timers.get_executor()};
  // _starttimer on the channel; the Timer value (nil on refusal).
  int32_t start(int32_t period)
  {
    MMpush(&m, channel);
    MMpush(&m, period);
    EXPECT_EQ(TMMMstarttimer(&m), 0);
    return MMpull(&m);
  }
  void setReflex(int32_t timer, int32_t user)
  {
    MMpush(&m, timer);
    MMpush(&m, ITOO(99));  // the callback value is only stored and handed back
    MMpush(&m, user);
    EXPECT_EQ(TMMMrfltimer(&m), 0);
    EXPECT_EQ(MMpull(&m), timer);
  }
  int32_t setPeriod(int32_t timer, int32_t period)
  {
    MMpush(&m, timer);
    MMpush(&m, period);
    EXPECT_EQ(TMMMsettimerperiod(&m), 0);
    return MMpull(&m);
  }
  int32_t del(int32_t timer)
  {
    MMpush(&m, timer);
    EXPECT_EQ(TMMMdeltimer(&m), 0);
    return MMpull(&m);
  }

  int32_t channel = NIL;
  Reflexes reflexes_;
  Mmachine* savedMm_ = nullptr;
  int (*savedSeam_)(Mmachine*) = nullptr;
};

TEST_F(ScriptTimerTest, StartRefusesBadArguments)
{
  const size_t before = TimerList.size();
  const int32_t pp = MMgetPP(&m);
  EXPECT_EQ(start(ITOO(0)), NIL);
  EXPECT_EQ(start(ITOO(-5)), NIL);
  EXPECT_EQ(start(NIL), NIL);
  MMpush(&m, NIL);
  MMpush(&m, ITOO(10));
  EXPECT_EQ(TMMMstarttimer(&m), 0);
  EXPECT_EQ(MMpull(&m), NIL);
  EXPECT_EQ(TimerList.size(), before);
  EXPECT_EQ(MMgetPP(&m), pp);
}

TEST_F(ScriptTimerTest, ReflexRunsOncePerFrameWithTimerAndUserValue)
{
  const int32_t pp = MMgetPP(&m);
  const int32_t timer = start(ITOO(1));
  ASSERT_NE(timer, NIL);
  frame();
  EXPECT_EQ(reflexes_.count, 0);  // no reflex yet
  setReflex(timer, ITOO(5));
  frame();
  frame();
  EXPECT_EQ(reflexes_.count, 2);
  EXPECT_EQ(reflexes_.value, timer);
  EXPECT_EQ(reflexes_.user, ITOO(5));
  EXPECT_EQ(MMgetPP(&m), pp);
  EXPECT_EQ(del(timer), ITOO(0));
}

TEST_F(ScriptTimerTest, DeleteFromItsOwnCallback)
{
  const size_t before = TimerList.size();
  const int32_t timer = start(ITOO(1));
  setReflex(timer, NIL);
  // The value is a pointer block: it stays put only if nothing collects,
  // so it is kept in a global slot.
  MMsetglobal(&m, 7, timer);
  reflexes_.action = [this](Mmachine*) { del(MMgetglobal(&m, 7)); };
  frame();
  EXPECT_EQ(reflexes_.count, 1);
  EXPECT_EQ(TimerList.size(), before);
  reflexes_.action = nullptr;
  frame();
  EXPECT_EQ(reflexes_.count, 1);
  // The deleted timer is a closed object now.
  EXPECT_EQ(setPeriod(MMgetglobal(&m, 7), ITOO(10)), NIL);
  EXPECT_EQ(del(NIL), NIL);
}

TEST_F(ScriptTimerTest, SetPeriodFromItsOwnCallback)
{
  const int32_t timer = start(ITOO(1));
  setReflex(timer, NIL);
  MMsetglobal(&m, 7, timer);
  reflexes_.action = [this](Mmachine*) { EXPECT_EQ(setPeriod(MMgetglobal(&m, 7), ITOO(500)), ITOO(0)); };
  frame();
  reflexes_.action = nullptr;
  frame();
  frame();
  EXPECT_EQ(reflexes_.count, 1);
  auto* t = static_cast<KivoTimer*>(MMreadPointer(&m, OTOP(MMgetglobal(&m, 7))));
  EXPECT_EQ(t->Event().Interval(), 500);
  EXPECT_EQ(setPeriod(timer, ITOO(-3)), ITOO(0));
  EXPECT_EQ(t->Event().Interval(), 1);
  EXPECT_EQ(setPeriod(timer, NIL), NIL);
}

TEST_F(ScriptTimerTest, DestroyingTheChannelDeletesTheTimer)
{
  const size_t before = TimerList.size();
  const int32_t timer = start(ITOO(100));
  ASSERT_NE(timer, NIL);
  EXPECT_EQ(TimerList.size(), before + 1);
  OBJdelChn(&m, channel);
  EXPECT_EQ(TimerList.size(), before);
}

TEST_F(ScriptTimerTest, Capabilities)
{
  EXPECT_EQ(TMMMgettimerscapabilities(&m), 0);
  const int32_t t = MMpull(&m);
  ASSERT_TRUE(ISREF(t));
  EXPECT_EQ(MMfetch(&m, OTOP(t), 0), ITOO(1));
  EXPECT_EQ(MMfetch(&m, OTOP(t), 1), ITOO(10000));
}

TEST(TimerTable, DeclaresTheTypeFirst)
{
  ASSERT_EQ(TMRtimerNativesCount, 6);
  EXPECT_STREQ(TMRtimerNatives[0].name, "Timer");
  EXPECT_EQ(TMRtimerNatives[0].argc, -3);
  EXPECT_STREQ(TMRtimerNatives[5].signature, "fun [Timer I] I");
}

}  // namespace
