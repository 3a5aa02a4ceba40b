#include "plugins/plugin_main_thread.h"

#include <atomic>

CallMainThreadService CallMainThread = nullptr;

namespace {
// The job travels in place of the machine: the service passes its one
// argument through untouched.
struct MainJob {
  const std::function<void()>* job;
  std::atomic<bool> ran{false};
};
int runMainJob(Mmachine* carrier)
{
  MainJob* j = reinterpret_cast<MainJob*>(carrier);
  (*j->job)();
  j->ran = true;
  return 0;
}
}  // namespace

void KIVOonMainThread(const std::function<void()>& job)
{
  MainJob j{&job};
  if (CallMainThread) CallMainThread(runMainJob, reinterpret_cast<Mmachine*>(&j));
  if (!j.ran) job();
}
