// Periodic timers whose callbacks run on the VM thread at most once a frame.
//
// A timer waits on the service's timer queue, which only the VM thread runs.
// Its throw-event flag is raised by the frame loop before the queue runs; a
// tick calls back only while the flag is raised and lowers it, so however
// short its period a timer calls back at most once per frame. Deadlines
// follow the monotonic clock. Everything here is VM-thread only.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/native.h"

struct Mmachine;
class KivoTimer;

// Called as callback(timer, user value) with the KivoTimer pointer as an
// integer; the result is ignored.
typedef int (*KivoTimerCallback)(intptr_t timer, intptr_t user);

// The waiting side of a timer. Shared: the owner holds one reference and
// every pending wait another, so a timer whose owner is gone lives until
// its last wait has completed.
class EventTimer : public std::enable_shared_from_this<EventTimer> {
 public:
  EventTimer(boost::asio::io_context& queue, KivoTimer* owner, KivoTimerCallback callback, intptr_t user);
  EventTimer(const EventTimer&) = delete;
  EventTimer& operator=(const EventTimer&) = delete;

  void Start();
  int Stop();
  void Kill();
  void SetInterval(int ms);
  void SetRepeatCount(int n) { repeatCount_ = n; }
  int Interval() const { return interval_; }
  int TickCounter() const { return tickCounter_; }
  boost::asio::steady_timer::time_point Deadline() const { return deadline_; }

 private:
  void Wait();
  void EventHandler(const boost::system::error_code& ec, uint64_t generation);

  boost::asio::steady_timer timer_;
  int interval_ = 1000;    // milliseconds, at least 1
  int repeatCount_ = -1;   // -1 unlimited; 0 after Kill
  int tickCounter_ = -1;   // -1 while stopped
  KivoTimerCallback callback_;
  KivoTimer* owner_;       // null after Kill
  intptr_t user_;
  boost::asio::steady_timer::time_point deadline_;
  // Changes with every Start and Stop: a completed wait of an older
  // generation (its handler already queued when the timer was restarted or
  // stopped) does nothing.
  uint64_t generation_ = 0;
};

// The owner of a timer: what mt_start returns and a script Timer points to.
// Listed in TimerList from construction to destruction.
class KivoTimer {
 public:
  KivoTimer(boost::asio::io_context& queue, KivoTimerCallback callback, intptr_t user);
  ~KivoTimer();
  KivoTimer(const KivoTimer&) = delete;
  KivoTimer& operator=(const KivoTimer&) = delete;

  bool GetThrowEvent() const { return throwEvent_; }
  void SetThrowEvent(bool flag) { throwEvent_ = flag; }
  void Start();
  void Stop();
  void SetInterval(int ms);
  const EventTimer& Event() const { return *event_; }

 private:
  bool throwEvent_ = true;  // raised when made
  std::shared_ptr<EventTimer> event_;
};

// The live timers in creation order.
extern std::vector<KivoTimer*> TimerList;

// Raises the throw-event flag of every live timer, in list order; the frame
// loop calls it under the service lock before it runs the queues.
void TMRallowAll();

// A timer on the service's timer queue, started with the period (0 becomes
// 1); null for a negative period or a null callback.
KivoTimer* mt_start(int periodMs, intptr_t user, KivoTimerCallback callback);
// Destroys the timer; null does nothing. Returns 0.
int mt_del(KivoTimer* timer);

// ---- the script package "timer.pkg" ----------------------------------------

extern int OBJTYPTIMERMM;  // object type of script timers; -1 until registered

int KIVOloadTimer(Mmachine* m);
int KIVOendTimer(Mmachine* m);
int ClockCB(intptr_t timer, intptr_t user);
int TMMMdeltimer2(Mmachine* m, int64_t handle, int32_t value);

int TMMMstarttimer(Mmachine* m);             // fun [Chn I] Timer
int TMMMrfltimer(Mmachine* m);               // fun [Timer fun [Timer u0] u1 u0] Timer
int TMMMdeltimer(Mmachine* m);               // fun [Timer] I
int TMMMgettimerscapabilities(Mmachine* m);  // fun [] [I I]
int TMMMsettimerperiod(Mmachine* m);         // fun [Timer I] I

// The natives of "timer.pkg" in registration order.
extern const NativeDefinition TMRtimerNatives[];
extern const int TMRtimerNativesCount;
