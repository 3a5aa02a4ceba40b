// KivoService: the singleton that owns the VM thread and its work queues.
//
// Every job of the first five queues runs on the VM thread; the main-thread
// queue runs on the main thread. The recursive lock is held by the VM thread
// during start-up, during the working part of every unpaused frame and,
// while the network is busy, for each slice of the wait between frames.
#pragma once
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

union SDL_Event;
#include "kernel/machine.h"  // mm, the main machine


// Frame periods, in nanoseconds.
constexpr int64_t KIVO_FRAME_NS = 16666000;
constexpr int64_t KIVO_PAUSED_FRAME_NS = 50000000;
// The longest the VM thread holds the lock while it waits on a busy network.
constexpr int64_t KIVO_NET_SLICE_NS = 2000000;

class KivoService {
 public:
  typedef boost::asio::io_context Queue;

  static KivoService* GetInstance();
  static void Kill();
  static int CallMainThread(int (*fn)(Mmachine*), Mmachine* m);
  // Queues a job for the main thread and wakes its loop.
  void PostMainThread(std::function<void()> job);

  void Start();
  void Update();
  void Load();
  void Unload();
  void Stop();

  void PollMainThreadService();
  // Calls the window-event hooks with the copy once a first frame has
  // completed. The caller keeps the copy and frees it afterwards.
  void HandleWindowEvents(SDL_Event* event);

  bool IsStarted() const { return !stopped_; }
  bool IsPaused() const { return paused_; }
  bool IsUpdated() const { return updated_; }
  bool IsLoaded() const { return loaded_; }
  std::thread::id GetMainThreadId() const { return mainThread_; }
  std::thread::native_handle_type GetThreadId();
  std::thread::native_handle_type GetThreadHandle() { return GetThreadId(); }

  void Pause() { paused_ = true; }
  void PauseNow();
  void Resume() { paused_ = false; }
  void SyncUpdate();
  void initWindows();
  void termWindows();
  void HandleConfigurationChange(long event);

  Queue& SpareQueue() { return spare_; }
  Queue& ScriptEventQueue() { return scriptEvents_; }
  Queue& NetworkQueue() { return network_; }
  Queue& TimerQueue() { return timers_; }
  Queue& WindowEventQueue() { return windowEvents_; }
  Queue& MainThreadQueue() { return mainThreadJobs_; }
  std::recursive_mutex& Lock() { return lock_; }

 private:
  KivoService();
  ~KivoService();
  // The frame's work; true when a network handler ran.
  bool RunFrame();
  // Runs network handlers as they come until deadline; true when any ran.
  bool WaitNetwork(int64_t deadline);
  // Sleeps to the frame's end (t0 + period), or until Stop.
  void Pace(int64_t t0, int64_t period);

  // Six work queues, in this order.
  Queue spare_;
  Queue scriptEvents_;
  Queue network_;
  Queue timers_;
  Queue windowEvents_;
  Queue mainThreadJobs_;
  std::recursive_mutex lock_;
  typedef boost::asio::executor_work_guard<Queue::executor_type> Guard;
  std::optional<Guard> guards_[6];
  std::thread vmThread_;
  std::thread::id mainThread_;
  std::atomic<bool> paused_{true};
  std::atomic<bool> stopped_{true};
  // Stop sets stopped_ under paceLock_ and wakes paceWake_, so a frame's
  // sleep ends at a stop instead of holding up the join for its period.
  std::mutex paceLock_;
  std::condition_variable paceWake_;
  std::atomic<bool> updated_{false};
  std::atomic<bool> loaded_{false};
  // Set once Stop has run the main-thread queue for the last time: from then
  // on nobody runs that queue, so the VM thread must not wait on it.
  std::atomic<bool> mainQueueClosed_{false};

  static KivoService* instance_;
};


// The launcher's state as at process start (no service, plug-in hooks and
// slots empty, nothing requested or loaded, host flags, the replaceable
// start hooks back to their defaults), then every layer below it.
void KIVOresetLauncher();

// Machine start and liveness test.
int mainkivo();
int loadKivoSystem();
// Gives the system natives the host services of launcher/host.h (SChost).
void KIVOinstallHost();
int loadKivoApp();
int tstkivodead(int where);
// Writes the boot text for the given server port; returns its length.
int KIVObootText(char* out, int size, int port);
// The dead test used by tstkivodead; replaceable so tests can drive it.
extern int (*KIVOisDead)(Mmachine* m);
// Installs the compiler into the kernel at the machine start; replaceable so
// tests can put a loader of their own in its table.
extern void (*KIVOinstallCompiler)();
extern int bAlreadyDead;
// Initial tape size of the main machine, in words.
extern int KivoMemoryLength;
