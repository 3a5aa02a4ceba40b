#include "plugins/bitmaptoolkit/ar/ar_thread.h"

namespace btopenutils {

void Thread::StartThreading(std::function<void()> body) {
  if (running_.load(std::memory_order_acquire)) return;
  // A thread stopped before may not have been joined by a failed start.
  if (thread_.joinable()) thread_.join();
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread(std::move(body));
  } catch (...) {
    running_.store(false, std::memory_order_release);
    throw;
  }
}

void Thread::StopThreading() {
  if (!running_.exchange(false, std::memory_order_acq_rel)) return;
  if (thread_.joinable()) thread_.join();
}

}  // namespace btopenutils
