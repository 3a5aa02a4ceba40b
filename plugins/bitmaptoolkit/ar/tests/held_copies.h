// A worker's copy step that the test holds and releases, and records what
// each pass took: the first pass waits in it until released.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "plugins/bitmaptoolkit/ar/manager.h"

struct HeldCopies {
  std::mutex lock;
  std::condition_variable changed;
  bool holdFirst = true, held = false, released = false;
  std::vector<double> taken;

  void install(std::function<void(ArManager&, LASTDATA&)>& seam) {
    seam = [this](ArManager& m, LASTDATA& out) {
      m.GetLastData(out);
      std::unique_lock<std::mutex> hold(lock);
      taken.push_back(out.timeStamp);
      if (!holdFirst) return;
      holdFirst = false;
      held = true;
      changed.notify_all();
      // Bounded, so that a test that fails before releasing still ends.
      changed.wait_for(hold, std::chrono::seconds(20), [this] { return released; });
    };
  }
  bool waitHeld() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), [this] { return held; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
  }
  std::vector<double> takenSoFar() {
    std::lock_guard<std::mutex> hold(lock);
    return taken;
  }
};

// The time stamp of the manager's newest frame, which names it.
inline double stampOfLastData(ArManager& m) {
  LASTDATA d;
  m.GetLastData(d);
  return d.timeStamp;
}

// The pause steps every AR worker keeps, with the worker's own checks
// between them. A frame announced while the first pass is held, then a
// pause, is dropped; frames stored while paused wait, and Resume takes the
// newest; a pause with nothing announced since waits for the next frame.
struct PauseSteps {
  std::function<void(int step)> hand;  // hands the step's frames over, steps 0 to 3
  std::function<uint64_t()> passes;
  std::function<void(uint64_t n)> waitPasses;
  std::function<void(uint64_t passes)> check;  // after passes 1, 2 and 3; may be empty
};

inline void runPauseSteps(ArManager& manager, HeldCopies& copies, const PauseSteps& s) {
  auto check = [&](uint64_t n) {
    if (s.check) s.check(n);
  };
  s.hand(0);
  ASSERT_TRUE(copies.waitHeld()) << "the first pass never began";
  const double first = stampOfLastData(manager);
  // Announced while the first pass is busy, then paused: never taken.
  s.hand(1);
  const double dropped = stampOfLastData(manager);
  manager.Pause();
  copies.release();
  s.waitPasses(1);
  // Paused: frames are still stored and announced, and wait.
  s.hand(2);
  const double newest = stampOfLastData(manager);
  EXPECT_GT(newest, dropped);
  EXPECT_EQ(s.passes(), 1u);
  check(1);
  manager.Resume();
  s.waitPasses(2);
  check(2);
  // A pause with nothing announced since: the next frame is taken.
  manager.Pause();
  manager.Resume();
  s.hand(3);
  const double next = stampOfLastData(manager);
  s.waitPasses(3);
  check(3);
  EXPECT_EQ(copies.takenSoFar(), (std::vector<double>{first, newest, next}));
  EXPECT_EQ(s.passes(), 3u);
}
