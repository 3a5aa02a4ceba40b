/*
 * Polls atomic flags on the worker's thread, runs a pass for an announced frame, and counts passes
 * under a mutex that waiters share.
 */
#include "plugins/bitmaptoolkit/ar/ar_worker.h"

#include <thread>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

void ArWorkerLoop::Pause() {
  paused_.store(true, std::memory_order_release);
  newFrame_.store(false, std::memory_order_release);
}

void ArWorkerLoop::Resume() { paused_.store(false, std::memory_order_release); }

uint64_t ArWorkerLoop::Passes() {
  std::lock_guard<std::mutex> hold(passLock_);
  return passes_;
}

bool ArWorkerLoop::WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(passLock_);
  return passDone_.wait_for(hold, deadline, [&] { return passes_ >= n; });
}

void ArWorkerLoop::Run(const btopenutils::Thread& thread, const char* worker, const std::function<void()>& pass) {
  while (thread.IsRunning()) {
    if (paused_.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // Cleared before the pass, so a frame announced while it runs earns another pass.
    if (!newFrame_.exchange(false, std::memory_order_acq_rel)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    try {
      pass();
    } catch (const std::exception& e) {
      ARlogf(16, "%s::GoThread() : %s", worker, e.what());
    }
    {
      // Counting under the waiters' lock keeps a wake-up from falling between their check and
      // their sleep. A pass that threw counts too.
      std::lock_guard<std::mutex> hold(passLock_);
      passes_++;
    }
    passDone_.notify_all();
  }
}
