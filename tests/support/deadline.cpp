/*
 * The constructor starts a thread that sleeps on the condition variable; the destructor sets the
 * flag, wakes it and joins.
 */
#include "tests/support/deadline.h"

#include <cstdio>
#include <cstdlib>

Deadline::Deadline(std::chrono::milliseconds limit, std::string what)
{
  watchdog_ = std::thread([this, limit, what] {
    std::unique_lock<std::mutex> hold(lock_);
    if (disarmed_.wait_for(hold, limit, [this] { return done_; })) return;
    fprintf(stderr, "deadline of %lld ms passed: %s\n", static_cast<long long>(limit.count()), what.c_str());
    fflush(stderr);
    // _Exit skips static destructors and atexit handlers, which could block on the hung step.
    std::_Exit(1);
  });
}

Deadline::~Deadline()
{
  {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  disarmed_.notify_all();
  watchdog_.join();
}
