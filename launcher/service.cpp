#include "launcher/service.h"

#include "kernel/event.h"
#include "kernel/settings.h"
#include "support/clock.h"

#include <SDL2/SDL_events.h>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>

#include "kernel/net/sockets.h"
#include "kernel/pause.h"
#include "kernel/timer.h"
#include "kernel/vm/interpreter.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "support/log.h"

KivoService* KivoService::instance_ = nullptr;

// Set when the service is being stopped (the main loop has ended: SIGINT,
// SIGTERM, a quit event or KivoQuit), before the VM thread is joined.
static std::atomic<bool> stopRequested{false};

// What the VM thread asks before each declaration it compiles and at each
// life test of the interpreter, so that a long load or a script that never
// returns does not hold the join.
static int quitRequested() { return KivoQuit.load() != 0 || stopRequested.load() ? 1 : 0; }

KivoService::KivoService() : mainThread_(std::this_thread::get_id())
{
  Queue* queues[6] = {&spare_, &scriptEvents_, &network_, &timers_, &windowEvents_, &mainThreadJobs_};
  for (int i = 0; i < 6; i++) guards_[i].emplace(queues[i]->get_executor());
  OBJservice = {&scriptEvents_, &timers_, tstkivodead, &network_, EndKivoMachine};
}

KivoService::~KivoService()
{
  Stop();
  OBJservice = {};
  windowEvents_.stop();
  scriptEvents_.stop();
  network_.stop();
  timers_.stop();
  spare_.stop();
  mainThreadJobs_.stop();
  for (auto& g : guards_) g.reset();
  // The queues' destructors destroy the jobs still queued without running them.
}

KivoService* KivoService::GetInstance()
{
  if (!instance_) instance_ = new KivoService();
  return instance_;
}

void KivoService::Kill()
{
  delete instance_;
  instance_ = nullptr;
}

void KivoService::Start()
{
  paused_ = false;
  stopped_ = false;
  loaded_ = false;
  mainQueueClosed_ = false;
  SCpauseReset();
  KIVOBaseSettings();
  stopRequested = false;
  MinterpreterQuit = quitRequested;
  vmThread_ = std::thread([this] { Update(); });
}

std::thread::native_handle_type KivoService::GetThreadId() { return vmThread_.native_handle(); }

void KivoService::Load()
{
  if (SCKinit() != 0) MMechostr(2, "ERROR : Could not start network feature\n");
  loaded_ = true;
  if (mainkivo() != 0) EndKivoMachine(0);
}

void KivoService::Unload()
{
  loaded_ = false;
  CloseMachine(mm);
  SCfreeDLLs(mm);
}

void KivoService::Stop()
{
  {
    std::lock_guard<std::mutex> hold(paceLock_);
    stopped_ = true;
  }
  paceWake_.notify_all();
  stopRequested = true;
  SCpauseStopAll();  // a script's sleep must not hold up the join
  mainThreadJobs_.poll();
  mainQueueClosed_ = true;
  if (vmThread_.joinable()) vmThread_.join();
}

bool KivoService::RunFrame()
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  TMRallowAll();
  windowEvents_.poll();
  timers_.poll();
  scriptEvents_.poll();
  const bool network = network_.poll() != 0;
  for (int i = 0; i < idll; i++)
    if (mainLoopDll[i]) mainLoopDll[i](mm);
  tstkivodead(0);
  updated_ = true;
  return network;
}

bool KivoService::WaitNetwork(int64_t deadline)
{
  // The lock is held for one slice at a time, so the main thread's window
  // hooks wait at most a slice; a socket that turns ready wakes the wait at
  // once.
  bool ran = false;
  while (!stopped_ && !network_.stopped()) {
    const int64_t left = deadline - KIVOmonotonicNs();
    if (left <= 0) break;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (network_.run_one_for(std::chrono::nanoseconds(left < KIVO_NET_SLICE_NS ? left : KIVO_NET_SLICE_NS)) == 0)
      continue;
    network_.poll();
    tstkivodead(0);
    ran = true;
  }
  return ran;
}

void KivoService::Pace(int64_t t0, int64_t period)
{
  // Sleeps to the next frame; between two frames only the network queue
  // runs, and only while the network was busy (see Update). A stop ends
  // the sleep: the process does not wait out a frame to end. The steady
  // clock is CLOCK_MONOTONIC, the frame clock's own.
  const int64_t deadline = t0 + period;
  if (deadline - KIVOmonotonicNs() <= 0) return;
  std::unique_lock<std::mutex> hold(paceLock_);
  paceWake_.wait_until(hold, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)),
                       [this] { return stopped_.load(); });
}

void KivoService::Update()
{
  MMechostr(2, "Load VM from update!");
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Load();
  }
  const int64_t period = paused_ ? KIVO_PAUSED_FRAME_NS : KIVO_FRAME_NS;
  // A machine whose sockets had events in the last frame or wait waits on
  // the network queue until the next frame instead of sleeping, so that a
  // conversation is not held to one exchange a frame; a quiet one sleeps
  // and stays off the processor.
  // A frame that overran its period leaves no time to wait: its own events
  // still keep the next one waiting.
  bool networkBusy = false;
  while (!stopped_) {
    int64_t t0 = KIVOmonotonicNs();
    spare_.poll();
    bool frameNetwork = false;
    if (!paused_) {
      if (stopped_) break;
      frameNetwork = RunFrame();
      networkBusy = frameNetwork || networkBusy;
    } else {
      networkBusy = false;
    }
    if (stopped_) break;
    if (networkBusy) networkBusy = WaitNetwork(t0 + period) || frameNetwork;
    if (stopped_) break;
    Pace(t0, period);
  }
  Unload();
}

int KivoService::CallMainThread(int (*fn)(Mmachine*), Mmachine* m)
{
  KivoService* s = instance_;
  if (!s || s->stopped_) return 0;
  if (s->paused_ || std::this_thread::get_id() == s->mainThread_) return fn(m);
  auto task = std::make_shared<std::packaged_task<int()>>([fn, m] { return fn(m); });
  std::future<int> answer = task->get_future();
  s->PostMainThread([task] { (*task)(); });
  while (answer.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    if (s->mainQueueClosed_) return 0;  // nobody will run the job any more
  return answer.get();
}

void KivoService::PostMainThread(std::function<void()> job)
{
  boost::asio::post(mainThreadJobs_, std::move(job));
  KIVOwakeMainLoop();
}

void KivoService::PollMainThreadService() { mainThreadJobs_.poll(); }

void KivoService::HandleWindowEvents(SDL_Event* event)
{
  if (!updated_) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int i = 0; i < idll; i++) {
    if (!windowEventDll[i]) continue;
    if (!windowEventTakesCopy[i]) {
      windowEventDll[i](mm, event, 0, 0);
      continue;
    }
    // A hook that frees its copy gets one of its own, so the hooks of later
    // slots never see a freed event.
    SDL_Event* own = static_cast<SDL_Event*>(malloc(sizeof(SDL_Event)));
    if (!own) continue;
    memcpy(own, event, sizeof(SDL_Event));
    windowEventDll[i](mm, own, 0, 0);
  }
}

void KivoService::PauseNow()
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  paused_ = true;
}

void KivoService::SyncUpdate()
{
  if (stopped_ || !updated_) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  windowEvents_.poll();
  tstkivodead(0);
}

void KivoService::initWindows()
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (updated_) return;
  for (int i = 0; i < idll; i++)
    if (initWindowDll[i]) initWindowDll[i](mm);
}

void KivoService::termWindows()
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int i = 0; i < idll; i++)
    if (termWindowDll[i]) termWindowDll[i](mm);
  updated_ = false;
}

void KivoService::HandleConfigurationChange(long event)
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (int i = 0; i < idll; i++)
    if (windowConfigurationDll[i]) windowConfigurationDll[i](mm, event);
}
