// How long after being posted the main loop takes an SDL event and a
// main-thread job, with the loop idle (waiting) when each is posted.
//
// The real loop runs on this program's main thread with SDL's event
// subsystem and a made, never started, service, as the launcher tests set
// it up. A second thread posts, one at a time with a pause between them
// so that the loop is asleep again: an SDL event (taken when the loop hands
// its copy to the VM thread's window-event queue, which this thread runs),
// then a main-thread job posted as the VM thread posts one (taken when it
// starts running). Then, with a virtual game controller attached, how long
// a move of its stick takes to show in the state SDL reports: nothing
// wakes the loop for it, only its next pump. Prints the median, 90th
// percentile and largest delay.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "launcher/host.h"
#include "launcher/service.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* what, std::vector<double>& us)
{
  std::sort(us.begin(), us.end());
  printf("%-40s median %7.1f us   90%% %7.1f us   max %7.1f us   (%zu samples)\n", what, us[us.size() / 2],
         us[us.size() * 9 / 10], us.back(), us.size());
}

}  // namespace

int main(int argc, char** argv)
{
  const int samples = argc > 1 ? atoi(argv[1]) : 200;
  if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK) != 0) {
    fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  initKivoGlobals();
  KivoService* service = KivoService::GetInstance();
  service->Resume();
  KivoInitialized = 1;

  std::vector<double> events, jobs, moves;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < samples; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 5));
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      const auto t0 = Clock::now();
      SDL_PushEvent(&e);
      service->WindowEventQueue().run_one();  // returns once the loop has queued its copy
      events.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    for (int i = 0; i < samples; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 5));
      std::atomic<int64_t> taken{0};
      const auto t0 = Clock::now();
      service->PostMainThread([&taken] { taken = Clock::now().time_since_epoch().count(); });
      while (taken.load() == 0) std::this_thread::yield();
      jobs.push_back(std::chrono::duration<double, std::micro>(Clock::duration(taken.load()) -
                                                                t0.time_since_epoch())
                         .count());
    }
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    SDL_Joystick* pad = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&d));
    for (int i = 0; pad && i < samples; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 5));
      const Sint16 v = static_cast<Sint16>(1000 + i);
      const auto t0 = Clock::now();
      SDL_JoystickSetVirtualAxis(pad, 0, v);
      while (SDL_JoystickGetAxis(pad, 0) != v) std::this_thread::yield();
      moves.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    if (!pad) fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
    EndKivoMachine(0);
  });
  KIVOmainLoop();
  poster.join();
  report("SDL event posted -> taken by the loop", events);
  report("main-thread job posted -> running", jobs);
  if (!moves.empty()) report("controller moved -> state updated", moves);
  KivoService::Kill();
  SDL_Quit();
  return 0;
}
