#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include <boost/asio/io_context.hpp>

using namespace std::chrono_literals;

namespace {

class EventTest : public ::testing::Test {
 protected:
  // The hooks run from a queue of the test's own, as the service's frames run theirs.
  void SetUp() override
  {
    OBJinit();
    calls.clear();
    OBJservice = {&queue, nullptr, nullptr, nullptr, nullptr};
  }
  void TearDown() override
  {
    OBJservice = {};
    OBJinit();
    // OBJinit hooks the collector; other suites' machines have no objects.
    MMgcClearHook = nullptr;
    MMgcRebuildHook = nullptr;
  }
  // Runs the script-event jobs queued so far, as a frame would.
  void runQueuedEvents()
  {
    queue.restart();
    queue.poll();
  }

  boost::asio::io_context queue;

  static std::vector<std::string> calls;
  template <int N>
  static int hook(Mmachine*, int64_t a, int64_t b)
  {
    calls.push_back(std::to_string(N) + ":" + std::to_string(a) + "," + std::to_string(b));
    return N;
  }
};
std::vector<std::string> EventTest::calls;

TEST_F(EventTest, UserEventsStartAt22AndTheTableHolds512Hooks)
{
  EXPECT_EQ(nbuserev, 21);
  EXPECT_EQ(OBJgetUserEvent(), 22);
  EXPECT_EQ(OBJgetUserEvent(), 23);
  for (int i = 0; i < OBJ_MAX_HOOKS; i++) ASSERT_EQ(OBJdefEvent(100 + i, hook<0>), 0) << i;
  EXPECT_EQ(OBJdefEvent(5000, hook<0>), -1);
  // The last hook that fitted still runs; the refused one never does.
  OBJpostEvent(100 + OBJ_MAX_HOOKS - 1, 1, 2);
  OBJpostEvent(5000, 1, 2);
  runQueuedEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"0:1,2"}));
}

TEST_F(EventTest, PostingQueuesOnlyTheFirstHookOfANumber)
{
  ASSERT_EQ(OBJdefEvent(30, hook<1>), 0);
  ASSERT_EQ(OBJdefEvent(30, hook<2>), 0);
  ASSERT_EQ(OBJdefEvent(31, nullptr), 0);
  ASSERT_EQ(OBJdefEvent(31, hook<3>), 0);
  // Pointers travel as 64-bit words on every target.
  int local = 0;
  const int64_t address = static_cast<int64_t>(reinterpret_cast<intptr_t>(&local));
  EXPECT_EQ(OBJpostEvent(30, address, -1), 0);
  EXPECT_EQ(OBJpostEvent(31, 1, 1), 0);  // its first hook is null: nothing
  EXPECT_EQ(OBJpostEvent(32, 1, 1), 0);  // no hook: nothing
  EXPECT_TRUE(calls.empty()) << "hooks never run inside OBJpostEvent";
  runQueuedEvents();
  EXPECT_EQ(calls, (std::vector<std::string>{"1:" + std::to_string(address) + ",-1"}));
  EXPECT_EQ(OBJevent(hook<4>, 5, 6), 4);
}

}  // namespace
