// A watchdog for a test step that could hang: while a Deadline lives, a
// thread of its own waits for it to be disarmed; when `limit` passes first,
// it prints what was being waited for and ends the process with status 1,
// since a hung call cannot be undone. A hang then costs the test its own
// limit with a message, not ctest's whole timeout.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class Deadline {
 public:
  Deadline(std::chrono::milliseconds limit, std::string what);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex lock_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread watchdog_;
};

// Polls `done` every `step` until it holds (true) or `limit` passes (false):
// for conditions another process or thread makes true, such as a port that
// starts listening or a log line.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}
