// The loop every AR worker runs on its thread: 50 ms sleeps while paused,
// otherwise an atomic take of the new-frame flag that the manager raises
// for every frame (1 ms sleeps while it is clear), then one pass of the
// worker's own. Passes are counted, so that owners and tests can wait on
// them with a deadline.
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
  ArWorkerLoop() = default;
  ~ArWorkerLoop() { Stop(); }
  ArWorkerLoop(const ArWorkerLoop&) = delete;
  ArWorkerLoop& operator=(const ArWorkerLoop&) = delete;

  // Runs pass for every frame announced; an exception that escapes it is
  // logged (mask 16) under the worker's name and ends that pass only.
  void Start(const char* name, std::function<void()> pass);
  // Joins the thread after its current pass.
  void Stop() { thread_.StopThreading(); }

  // A frame announced before the pause is dropped.
  void Pause();
  void Resume() { paused_.store(false, std::memory_order_release); }
  bool IsPaused() const { return paused_.load(std::memory_order_acquire); }
  void NotifyNewFrame() { newFrame_.store(true, std::memory_order_release); }

  // Passes that took an announced frame and finished (skipped or not).
  uint64_t Passes();
  // Waits until at least n passes have finished; false at the deadline.
  bool WaitForPasses(uint64_t n, std::chrono::milliseconds deadline);

 private:
  void run(const char* name, const std::function<void()>& pass);

  std::atomic<bool> paused_{false};
  std::atomic<bool> newFrame_{false};
  std::mutex passLock_;
  std::condition_variable passDone_;
  uint64_t passes_ = 0;
  // Last: the thread starts once everything above exists.
  btopenutils::Thread thread_;
};
