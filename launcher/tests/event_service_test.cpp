// Events posted to the running service from many threads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "launcher/host.h"
#include "launcher/service.h"

using namespace std::chrono_literals;

namespace {

// Eight threads post at once to the running service: every event runs its
// hook once, on the VM thread, in posting order per thread, each followed by
// the liveness test.
std::mutex g_lock;
std::vector<char> g_trace;  // 'H' a hook ran, 'D' the dead test ran
std::map<int64_t, std::vector<int64_t>> g_seen;
std::atomic<int> g_wrongThread{0};
std::atomic<int> g_hooks{0};
pthread_t g_vmThread;

int countingHook(Mmachine* machine, int64_t a, int64_t b)
{
  if (!pthread_equal(pthread_self(), g_vmThread)) g_wrongThread++;
  if (machine != mm) g_wrongThread++;
  std::lock_guard<std::mutex> hold(g_lock);
  g_trace.push_back('H');
  g_seen[a].push_back(b);
  g_hooks++;
  return 0;
}

int deadTest(Mmachine*)
{
  std::lock_guard<std::mutex> hold(g_lock);
  g_trace.push_back('D');
  return 0;
}

TEST(ServiceEvents, EventsPostedFromEightThreadsRunOnTheVmThread)
{
  initKivoGlobals();
  bAlreadyDead = 0;
  bKivoFirstStart = 1;
  g_trace.clear();
  g_seen.clear();
  g_wrongThread = 0;
  g_hooks = 0;
  KIVOisDead = deadTest;

  KivoService* s = KivoService::GetInstance();
  s->Start();
  g_vmThread = s->GetThreadId();
  // The machine start resets the event hooks: the hook is bound once the
  // start is over, under the service's lock.
  for (int i = 0; i < 5000 && !s->IsUpdated(); i++) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(s->IsUpdated());
  int event = 0;
  {
    std::lock_guard<std::recursive_mutex> g(s->Lock());
    event = OBJgetUserEvent();
    ASSERT_EQ(OBJdefEvent(event, countingHook), 0);
  }
  constexpr int kThreads = 8, kEach = 250;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; t++)
    posters.emplace_back([t, event] {
      for (int i = 0; i < kEach; i++) OBJpostEvent(event, t, i);
    });
  for (auto& p : posters) p.join();
  // Bounded wait for the frames to drain the queue.
  for (int i = 0; i < 30000 && g_hooks < kThreads * kEach; i++) std::this_thread::sleep_for(1ms);
  KivoService::Kill();
  KIVOisDead = [](Mmachine*) { return 0; };
  OBJinit();
  MMgcClearHook = nullptr;
  MMgcRebuildHook = nullptr;

  ASSERT_EQ(g_hooks, kThreads * kEach);
  EXPECT_EQ(g_wrongThread, 0);
  for (int t = 0; t < kThreads; t++) {
    std::vector<int64_t> expected;
    for (int i = 0; i < kEach; i++) expected.push_back(i);
    EXPECT_EQ(g_seen[t], expected) << "thread " << t;
  }
  for (size_t i = 0; i < g_trace.size(); i++)
    if (g_trace[i] == 'H') {
      ASSERT_LT(i + 1, g_trace.size());
      ASSERT_EQ(g_trace[i + 1], 'D') << "no liveness test after hook at " << i;
    }
}

}  // namespace
