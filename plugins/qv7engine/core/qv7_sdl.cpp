/*
 * Holds the table of SDL calls and passes jobs to the kernel's main-thread call.
 */
#include "plugins/qv7engine/core/qv7_sdl.h"

#include <SDL2/SDL_syswm.h>

#include "plugins/qv7engine/core/qv7_state.h"

QV7sdlCalls QV7sdl = {SDL_GetWindowWMInfo, SDL_GetWindowSize, SDL_SetWindowDisplayMode, SDL_SetWindowFullscreen};

namespace {
struct MainJob {
  const std::function<void()>* job;
  bool ran;
};
int runMainJob(Mmachine* arg)
{
  MainJob* j = reinterpret_cast<MainJob*>(arg);
  (*j->job)();
  j->ran = true;
  return 0;
}
}  // namespace

void QV7onMainThread(const std::function<void()>& job)
{
  using Call = int (*)(int (*)(Mmachine*), Mmachine*);
  Call call = reinterpret_cast<Call>(QV7ww.SCgetExtra("callMainThread"));
  // j lives on this stack, so call must not return before the job has ended.
  MainJob j{&job, false};
  if (call) call(runMainJob, reinterpret_cast<Mmachine*>(&j));
  // Still false when call is null or never ran the job.
  if (!j.ran) job();
}
