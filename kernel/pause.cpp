#include "kernel/pause.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kernel/machine.h"
#include "support/log.h"

namespace {

// The stop bell: a flag under its mutex, so a stop between the test and the
// wait is never missed.
struct PauseState {
  std::mutex lock;
  std::condition_variable bell;
  bool stopping = false;
};

PauseState& state()
{
  static PauseState s;
  return s;
}

}  // namespace

void SCpauseReset()
{
  std::lock_guard<std::mutex> hold(state().lock);
  state().stopping = false;
}

void SCpauseStopAll()
{
  {
    std::lock_guard<std::mutex> hold(state().lock);
    state().stopping = true;
  }
  state().bell.notify_all();
}

bool SCpauseFor(int64_t ms)
{
  std::unique_lock<std::mutex> hold(state().lock);
  return !state().bell.wait_for(hold, std::chrono::milliseconds(ms), [] { return state().stopping; });
}

// A negative or nil time sleeps 1 ms; the answer is 0 also when a stop cut
// the pause short.
int KIVOsleep(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  const int32_t ms = w == NIL || OTOI(w) < 0 ? 1 : OTOI(w);
  MMechostr(16, "sleep: entering sleep\n");
  SCpauseFor(ms);
  MMechostr(16, "sleep: done sleeping!\n");
  MMset(m, 0, ITOO(0));
  return 0;
}
