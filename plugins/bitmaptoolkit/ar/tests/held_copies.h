// A worker's copy step that the test holds and releases, and records what
// each pass took: the first pass waits in it until released.
#pragma once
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
