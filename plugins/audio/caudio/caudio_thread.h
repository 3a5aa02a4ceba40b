// A worker's run called in a loop on a thread of its own, about every 5 ms.
#pragma once
#include <atomic>
#include <mutex>
#include <thread>

namespace cAudio {

class IThreadWorker {
 public:
  virtual void run() = 0;
};

class cAudioThread {
 public:
  explicit cAudioThread(IThreadWorker* worker);
  ~cAudioThread();
  cAudioThread(const cAudioThread&) = delete;
  cAudioThread& operator=(const cAudioThread&) = delete;

  bool start();
  void join();
  void shutdown();
  bool isRunning() const { return IsStarted.load() && Loop.load(); }

 private:
  void loop();

  std::thread Thread;
  IThreadWorker* Worker;
  std::recursive_mutex Mutex;
  std::atomic<bool> IsStarted{false};
  std::atomic<bool> Loop{true};
};

// Sleeps that many milliseconds, resuming after signals; 0 or the error.
int cAudioSleep(unsigned int milliseconds);

}  // namespace cAudio
