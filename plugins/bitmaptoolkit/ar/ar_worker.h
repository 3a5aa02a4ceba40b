// The loop every AR worker runs on its thread: while paused it sleeps
// 50 ms; otherwise it takes the new-frame flag the manager raises for each
// frame, sleeps 1 ms when it was clear, and else runs one pass over the
// newest frame. Several announcements between two passes count as one.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "plugins/bitmaptoolkit/ar/ar_thread.h"

class ArWorkerLoop {
 public:
  // A frame announced before the pause is dropped.
  void Pause();
  void Resume();
  bool IsPaused() const { return paused_.load(std::memory_order_acquire); }
  // The manager's announcement of a new frame.
  void NotifyNewFrame() { newFrame_.store(true, std::memory_order_release); }

  // Passes that took an announced frame and finished (skipped or not).
  uint64_t Passes();
  // Waits until at least n passes have finished; false at the deadline.
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline);

  // Loops while the thread runs. A std::exception leaving a pass drops
  // that pass and is logged at mask 16 as "<worker>::GoThread() : <what>":
  // it must not leave the thread's function, which would end the process.
  void Run(const btopenutils::Thread& thread, const char* worker, const std::function<void()>& pass);

 private:
  std::atomic<bool> paused_{false};
  std::atomic<bool> newFrame_{false};
  std::mutex passLock_;
  std::condition_variable passDone_;
  uint64_t passes_ = 0;
};
