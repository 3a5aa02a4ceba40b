// The process's main thread: start-up, the event loop and shut-down.
#include <SDL2/SDL.h>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "launcher/sdl_calls.h"
#include "launcher/service.h"
#include "launcher/xkm_ini.h"
#include "support/config.h"
#include "support/log.h"

std::atomic<uint8_t> KivoQuit{0};
std::atomic<uint8_t> KivoInitialized{0};
std::atomic<uint8_t> KivoBackgroundTask{0};
int bKivoFirstStart = 1;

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
    KIVOwakeMainLoop();
  }
  return 0;
}

namespace {
// The string SDL allocated for a drop event. The hooks only read it (each
// gets a copy of the event that points to the same string): it is freed
// here, once, after every hook has run or when the event goes nowhere.
void freeEventStrings(const SDL_Event& e)
{
  // Only SDL makes events, so its calls are there.
  if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) KIVOsdlLoaded()->free(e.drop.file);
}

// The heap copy of an SDL event travels with its job and is freed with it,
// whether the job runs or is destroyed unrun when the queue goes away.
struct EventCopy {
  SDL_Event* event;
  const SDL_Event original;
  explicit EventCopy(const SDL_Event& e) : event(static_cast<SDL_Event*>(malloc(sizeof(SDL_Event)))), original(e)
  {
    if (event) memcpy(event, &e, sizeof e);
  }
  ~EventCopy()
  {
    free(event);
    freeEventStrings(original);
  }
  EventCopy(const EventCopy&) = delete;
  EventCopy& operator=(const EventCopy&) = delete;
};
}  // namespace

bool KIVOpostWindowEvent(const SDL_Event& event)
{
  if (!KivoInitialized || KivoQuit) {
    freeEventStrings(event);
    return false;
  }
  KivoService* service = KivoService::GetInstance();
  auto copy = std::make_shared<EventCopy>(event);
  if (!copy->event) return false;
  boost::asio::post(service->WindowEventQueue(),
                    [copy] { KivoService::GetInstance()->HandleWindowEvents(copy->event); });
  return true;
}

namespace {
// How the main loop sleeps. It sleeps on an eventfd of its own, signalled by
// every wake-up and by the stop signals, until SDL is in the process (a
// plug-in's module brought it) and started; from then on also by every
// event pushed into SDL's queue (an event watch, on the pushing thread), or
// in SDL's own wait on a shown window of a video driver, the only one where
// SDL waits for real (without one its wait polls every millisecond). SDL's
// sources that push nothing (a signal turned into a quit at the next pump)
// are seen within the timeout.
struct MainLoopWait {
  int fd = -1;                         // eventfd, opened once for the process
  const SCsdlCalls* sdl = nullptr;     // SDL's calls once the loop has taken SDL on
  Uint32 wakeType = 0;                 // the registered wake-up event
  bool watching = false;               // the event watch is installed
  volatile sig_atomic_t stopSignal = 0;  // SIGINT or SIGTERM came while SDL was not there
};
MainLoopWait mainWait;

void signalWait()
{
  if (mainWait.fd < 0) return;
  const uint64_t one = 1;
  ssize_t n = write(mainWait.fd, &one, sizeof one);  // only fails when the counter is full: awake anyway
  (void)n;
}

int onPushedEvent(void*, SDL_Event* event)
{
  // Every poll pushes a sentinel of SDL's own, which is no news.
  if (event->type != SDL_POLLSENTINEL) signalWait();
  return 0;
}

// Until SDL starts and takes them (it leaves handlers that are not the
// default alone, so these stay), a stop signal ends the loop as SDL's quit
// event would.
void onStopSignal(int)
{
  mainWait.stopSignal = 1;
  signalWait();  // write(2) is safe in a handler
}

void takeStopSignals()
{
  struct sigaction a = {};
  a.sa_handler = onStopSignal;
  sigemptyset(&a.sa_mask);
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old = {};
    // A signal the parent set to be ignored stays ignored, as SDL does.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &a, nullptr);
  }
}

void openMainWait()
{
  if (mainWait.fd < 0) mainWait.fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Takes SDL on once it is in the process: its event system started (the
// loop pumps SDL's queue from then on), the wake-up event and the watch.
// Main thread only.
void takeSdl()
{
  if (mainWait.sdl && mainWait.watching) return;
  if (!mainWait.sdl) {
    const SCsdlCalls* sdl = KIVOsdlLoaded();
    if (!sdl) return;
    if (!sdl->WasInit(SDL_INIT_EVENTS) && sdl->Init(SDL_INIT_EVENTS) != 0) {
      MMechostr(2, "Unable to initialize SDL: %s\n", sdl->GetError());
      return;
    }
    mainWait.sdl = sdl;
  }
  // A loop run again in the same process (the tests') watches again.
  if (mainWait.wakeType == 0) mainWait.wakeType = mainWait.sdl->RegisterEvents(1);
  mainWait.sdl->AddEventWatch(onPushedEvent, nullptr);
  mainWait.watching = true;
}

void closeMainWait()
{
  if (mainWait.watching) mainWait.sdl->DelEventWatch(onPushedEvent, nullptr);
  mainWait.watching = false;
}

// The next event, waiting up to timeoutMs for one; false when none came.
bool waitForEvent(SDL_Event* event, int timeoutMs)
{
  const SCsdlCalls* sdl = mainWait.sdl;
  if (sdl && sdl->PollEvent(event)) return true;
  if (sdl && (sdl->WasInit(SDL_INIT_VIDEO) || mainWait.fd < 0)) return sdl->WaitEventTimeout(event, timeoutMs) != 0;
  struct pollfd p = {mainWait.fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  if (ready > 0) {
    uint64_t count;
    ssize_t n = read(mainWait.fd, &count, sizeof count);  // resets the counter; an event pushed since stays queued
    (void)n;
  }
  if (!sdl) return false;
  if (ready <= 0) return sdl->PollEvent(event);  // the timeout: a pump sees what pushed nothing
  // The watch runs just before SDL queues the event: give it that moment.
  const uint32_t start = sdl->GetTicks();
  do {
    if (sdl->PollEvent(event)) return true;
    sched_yield();
  } while (sdl->GetTicks() - start < 2);
  return false;
}
}  // namespace

void KIVOwakeMainLoop()
{
  // Through SDL's queue once the loop has SDL, so a wait inside SDL wakes
  // too; the event watch signals the loop's own wait. Before: directly.
  const SCsdlCalls* sdl = mainWait.sdl;
  SDL_Event e{};
  e.type = mainWait.wakeType;
  if (!sdl || mainWait.wakeType == 0 || mainWait.wakeType == static_cast<Uint32>(-1) || sdl->PushEvent(&e) != 1)
    signalWait();
}

void KIVOmainLoop()
{
  openMainWait();
  takeSdl();
  while (!KivoQuit && !mainWait.stopSignal) {
    bool quit = false;
    SDL_Event event;
    // Waits instead of polling: an idle process leaves the core to the
    // application and the battery. Events, main-thread jobs and stop
    // requests wake it at once; the timeout only bounds the wait for work
    // that arrives some other way.
    const SCsdlCalls* sdl = mainWait.sdl;
    const bool joysticks = sdl && sdl->WasInit(SDL_INIT_JOYSTICK) && sdl->NumJoysticks() > 0;
    if (waitForEvent(&event, joysticks ? KIVO_JOYSTICK_WAIT_MS : KIVO_MAIN_WAIT_MS)) {
      do {  // an event came, so SDL is there
        if (event.type == SDL_QUIT)
          quit = true;
        else if (event.type != mainWait.wakeType)
          KIVOpostWindowEvent(event);
      } while (sdl->PollEvent(&event));
    }
    if (quit || mainWait.stopSignal) break;
    KivoService* service = KivoService::GetInstance();
    if (!service->IsPaused() && !KivoQuit) service->PollMainThreadService();
    // A module loaded since may have brought SDL: its events are pumped
    // from here on.
    takeSdl();
  }
  closeMainWait();
}

int KIVOMain(int, char**)
{
  MMechostr(2, "Kivo Start!\n");
  openMainWait();  // before the VM thread exists: it wakes the loop from its start on
  takeStopSignals();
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
  // However the loop ended, the process is stopping: work that waits on the
  // outside world (a plug-in's transfer holding the VM thread) gives up.
  KivoQuit = 1;
  MMechostr(2, "Kivo VM Kill.\n");
  KivoService::Kill();
  KivoInitialized = 0;
  if (const SCsdlCalls* sdl = KIVOsdlLoaded()) sdl->Quit();
  MMechostr(2, "Kivo VM closed\n");
  return 0;
}
