// The process's main thread: start-up, the SDL polling loop and shut-down.
#include <SDL2/SDL.h>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "launcher/config.h"
#include "launcher/host.h"
#include "launcher/log.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"

std::atomic<uint8_t> KivoQuit{0};
std::atomic<uint8_t> KivoInitialized{0};
std::atomic<uint8_t> KivoBackgroundTask{0};
int bKivoFirstStart = 1;
int socklife = 0;

void initKivoGlobals()
{
  SCiniDLLs();
  KivoBackgroundTask = 0;
  KivoInitialized = 0;
  KivoQuit = 0;
  bKivoFirstStart = 1;
  flog = nullptr;
  socklife = 0;
}

void startkivo()
{
  KivoService::GetInstance()->Start();
  KivoInitialized = 1;
}

int EndKivoMachine(int code)
{
  uint8_t expected = 0;
  // Only the first request logs; the flag is never cleared.
  if (KivoQuit.load() == 0) {
    MMechostr(16, "EndKivoMachine %d\n", code);
    KivoQuit.compare_exchange_strong(expected, 1);
  }
  return 0;
}

namespace {
// The heap copy of an SDL event travels with its job and is freed with it,
// whether the job runs or is destroyed unrun when the queue goes away.
struct EventCopy {
  SDL_Event* event;
  explicit EventCopy(const SDL_Event& e) : event(static_cast<SDL_Event*>(malloc(sizeof(SDL_Event))))
  {
    if (event) memcpy(event, &e, sizeof e);
  }
  ~EventCopy() { free(event); }
  EventCopy(const EventCopy&) = delete;
  EventCopy& operator=(const EventCopy&) = delete;
};
}  // namespace

bool KIVOpostWindowEvent(const SDL_Event& event)
{
  if (!KivoInitialized || KivoQuit) return false;
  KivoService* service = KivoService::GetInstance();
  auto copy = std::make_shared<EventCopy>(event);
  if (!copy->event) return false;
  boost::asio::post(service->WindowEventQueue(),
                    [copy] { KivoService::GetInstance()->HandleWindowEvents(copy->event); });
  return true;
}

void KIVOmainLoop()
{
  while (!KivoQuit) {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT)
        quit = true;
      else
        KIVOpostWindowEvent(event);
    }
    if (quit) break;
    KivoService* service = KivoService::GetInstance();
    if (!service->IsPaused() && !KivoQuit) service->PollMainThreadService();
  }
}

int KIVOMain(int, char**)
{
  MMechostr(2, "Kivo Start!\n");
  if (SDL_Init(SDL_INIT_EVENTS) != 0) {
    SDL_Log("Unable to initialize SDL: %s", SDL_GetError());
    return -1;
  }
  initKivoGlobals();
  if (FindPaths() < 0) {
    MMechostr(16, "Kivo VM Kill.\n");
    KivoService::Kill();
    KivoInitialized = 0;
    MMechostr(16, "Kivo VM closed\n");
    return 0;
  }
  GetStandAlone();
  LoadXkmIni();
  LoadXkmUserIni();
  startkivo();
  MMechostr(2, ">> Kivo Started!\n");
  KIVOmainLoop();
  MMechostr(2, "Kivo VM Kill.\n");
  KivoService::Kill();
  KivoInitialized = 0;
  SDL_Quit();
  MMechostr(2, "Kivo VM closed\n");
  return 0;
}
