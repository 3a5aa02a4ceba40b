/*
 * Runs the given pass on a worker thread, once for each time it finds newFrame_ set, and sleeps
 * briefly otherwise. Finished passes are counted under passLock_, which lets another thread wait
 * for a total.
 */
#include "plugins/bitmaptoolkit/ar/worker_loop.h"

#include <exception>
#include <thread>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

// Only the pointer to name is kept, so the text must outlive the thread.
void ArWorkerLoop::Start(const char* name, std::function<void()> pass) {
  thread_.StartThreading([this, name, pass = std::move(pass)] { run(name, pass); });
}

void ArWorkerLoop::Pause() {
  paused_.store(true, std::memory_order_release);
  newFrame_.store(false, std::memory_order_release);
}

uint64_t ArWorkerLoop::Passes() {
  std::lock_guard<std::mutex> hold(passLock_);
  return passes_;
}

bool ArWorkerLoop::WaitForPasses(uint64_t n, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(passLock_);
  return passDone_.wait_for(hold, deadline, [&] { return passes_ >= n; });
}

void ArWorkerLoop::run(const char* name, const std::function<void()>& pass) {
  while (thread_.IsRunning()) {
    if (paused_.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // Taking and clearing the flag in one step keeps a frame signalled during the pass for the
    // next round.
    if (!newFrame_.exchange(false, std::memory_order_acq_rel)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // An exception must not leave the thread's function, which would end
    // the process.
    try {
      pass();
    } catch (const std::exception& e) {
      ARlogf(16, "%s::GoThread() : %s", name, e.what());
    }
    {
      // Reached after a caught exception too, so waiters still advance.
      std::lock_guard<std::mutex> hold(passLock_);
      passes_++;
    }
    passDone_.notify_all();
  }
}
