// The workers' thread wrapper: one thread per start, stop joins it, and a
// second start or stop is ignored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "plugins/bitmaptoolkit/ar/ar_thread.h"

namespace {

using namespace std::chrono_literals;

// The body loops on IsRunning, so it can end only once StopThreading has turned that false.
TEST(ArThread, StartRunsTheBodyUntilStopJoinsIt) {
  btopenutils::Thread t;
  EXPECT_FALSE(t.IsRunning());
  std::promise<void> entered;
  std::atomic<int> loops{0}, ended{0};
  t.StartThreading([&] {
    entered.set_value();
    while (t.IsRunning()) loops++;
    ended++;
  });
  // Waiting for the body to enter makes the checks below independent of thread scheduling, and the
  // time limit turns a thread that never starts into a failure.
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(t.IsRunning());
  t.StopThreading();
  // Joined: the body has returned by now.
  EXPECT_EQ(ended.load(), 1);
  EXPECT_FALSE(t.IsRunning());
}

TEST(ArThread, ASecondStartOrStopChangesNothing) {
  btopenutils::Thread t;
  t.StopThreading();
  EXPECT_FALSE(t.IsRunning());
  std::atomic<int> first{0}, second{0};
  std::promise<void> entered;
  t.StartThreading([&] {
    first++;
    entered.set_value();
    while (t.IsRunning()) {
    }
  });
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  // The first body is still looping, so this one must be dropped and not queued: second stays 0
  // after the stop.
  t.StartThreading([&] { second++; });
  t.StopThreading();
  t.StopThreading();
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(second.load(), 0);
  // A stopped wrapper starts again.
  std::promise<void> again;
  // This body returns by itself, so the stop that follows also covers joining a thread that may
  // already have finished.
  t.StartThreading([&] {
    second++;
    again.set_value();
  });
  ASSERT_EQ(again.get_future().wait_for(10s), std::future_status::ready);
  t.StopThreading();
  EXPECT_EQ(second.load(), 1);
}

TEST(ArThread, DestroyingARunningWrapperJoinsIt) {
  // Declared outside the block to outlive the wrapper, since the body still writes ended while the
  // destructor waits for it.
  std::atomic<int> ended{0};
  std::promise<void> entered;
  {
    btopenutils::Thread t;
    t.StartThreading([&] {
      entered.set_value();
      while (t.IsRunning()) {
      }
      ended++;
    });
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_EQ(ended.load(), 1);
}

}  // namespace
