// Script threads and system commands whose channel ends first: the
// objects go with the channel, their workers joined, and the natives that
// stop them answer 0 afterwards. Events still queued for them do nothing.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>

#include "kernel/event.h"
#include "kernel/lib/base.h"
#include "kernel/lib/tests/native_call.h"
#include "kernel/lib/threads.h"
#include "kernel/machine.h"
#include "kernel/object.h"

namespace {

// A native standing in for a script callback: counts its calls.
int calls = 0;
// The reflex puts the stack back in place itself after a normal run.
int countingSeam(Mmachine*)
{
  calls++;
  return 1;
}

class WorkerTest : public NativeCallTest {
 protected:
  void SetUp() override
  {
    NativeCallTest::SetUp();
    OBJinit();
    KLregisterWorkerTypes();
    OBJservice = {&queue_, nullptr, nullptr, nullptr, nullptr};
    savedSeam_ = OBJinterpreterSeam;
    OBJinterpreterSeam = countingSeam;
    savedMachine_ = mm;
    mm = &m;
    calls = 0;
    channel_ = string("a channel");
  }
  void TearDown() override
  {
    OBJdelChn(&m, channel_);
    queue_.restart();
    queue_.poll();
    OBJservice = {};
    OBJinterpreterSeam = savedSeam_;
    mm = savedMachine_;
    OBJinit();
    KIVOresetBaseState();
    NativeCallTest::TearDown();
  }
  // Runs queued events until cond holds or 20 s pass.
  template <class F>
  bool runUntil(F cond)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond() && std::chrono::steady_clock::now() < end) {
      if (queue_.stopped()) queue_.restart();  // an empty queue stops it
      queue_.run_one_for(std::chrono::milliseconds(20));
    }
    return cond();
  }
  boost::asio::io_context queue_;
  int (*savedSeam_)(Mmachine*) = nullptr;
  Mmachine* savedMachine_ = nullptr;
  int32_t channel_ = NIL;
};

TEST_F(WorkerTest, AThreadGoesWithItsChannelAndStopsQuietlyAfterwards)
{
  int32_t t = NIL;
  ASSERT_EQ(call(KIVOstartThread, {channel_, string("callback"), ITOO(1)}, &t), 0);
  ASSERT_NE(t, NIL);
  ASSERT_TRUE(runUntil([] { return calls >= 3; }));
  OBJdelChn(&m, channel_);
  EXPECT_EQ(OBJcountT(&m, OBJ_THREAD_KIVO), 0);
  const int seen = calls;
  queue_.restart();
  queue_.poll();  // ticks queued before the end find no object
  EXPECT_EQ(calls, seen);
  int32_t r = NIL;
  EXPECT_EQ(call(KIVOstopThread, {t}, &r), 0);
  EXPECT_EQ(r, ITOO(0));
}

TEST_F(WorkerTest, ACommandGoesWithItsChannelAndItsChildIsEnded)
{
  int32_t c = NIL;
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(call(KIVOcallSysCommand, {channel_, string("echo started; sleep 100"), string("cb"), NIL, NIL, NIL}, &c), 0);
  ASSERT_NE(c, NIL);
  ASSERT_TRUE(runUntil([] { return calls >= 1; }));  // "started"
  OBJdelChn(&m, channel_);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(OBJcountT(&m, OBJ_SYSCOMMAND_KIVO), 0);
  queue_.restart();
  queue_.poll();
  int32_t r = NIL;
  EXPECT_EQ(call(KIVOkillSysCommand, {c}, &r), 0);
  EXPECT_EQ(r, ITOO(0));
  EXPECT_EQ(call(KIVOkillSysCommand, {NIL}, &r), 0);
  EXPECT_EQ(r, NIL);
}

TEST_F(WorkerTest, NilArgumentsAreRefused)
{
  int32_t r = 0;
  EXPECT_EQ(call(KIVOstartThread, {NIL, string("cb"), ITOO(0)}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(call(KIVOstartThread, {channel_, NIL, ITOO(0)}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(call(KIVOcallSysCommand, {NIL, string("echo"), NIL, NIL, NIL, NIL}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(call(KIVOcallSysCommand, {channel_, NIL, NIL, NIL, NIL, NIL}, &r), 0);
  EXPECT_EQ(r, NIL);
  EXPECT_EQ(call(KIVOstopThread, {NIL}, &r), 0);
  EXPECT_EQ(r, NIL);
}

}  // namespace
