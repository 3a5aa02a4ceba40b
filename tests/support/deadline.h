// A watchdog for a test step that could hang: while a Deadline lives, a
// thread of its own waits for it to be disarmed; when `limit` passes first,
// it prints what was being waited for and ends the process with status 1,
// since a hung call cannot be undone. A hang then costs the test its own
// limit with a message, not ctest's whole timeout.
#pragma once
#include <chrono>
#include <condition_variable>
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
