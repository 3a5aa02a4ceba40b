// The thread of every AR worker: a running flag that the worker's loop
// watches, and the thread that runs it. Start and stop are called by the
// owner's thread only; the loop reads IsRunning from its own.
#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace btopenutils {

class Thread {
 public:
  Thread() = default;
  // A worker that forgot to stop is stopped here, rather than ending the
  // process from std::thread's destructor.
  ~Thread() { StopThreading(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs body on a new thread unless one runs already. body is expected to
  // loop while IsRunning() and to return soon after it turns false.
  void StartThreading(std::function<void()> body);
  // Clears the flag and joins the thread; nothing when not running.
  void StopThreading();
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace btopenutils
