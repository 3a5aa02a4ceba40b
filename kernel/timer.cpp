/*
 * Runs periodic timers on a Boost.Asio steady timer and offers them to scripts as Timer objects.
 * Callers hold a KivoTimer; its EventTimer arms one wait at a time, and EventHandler, run when a
 * wait completes, may call back, moves the deadline on and arms the next wait. Script timers use
 * ClockCB as their callback, which turns a tick into a reflex call on the object whose handle is
 * the timer's address. KIVOloadTimer has to register the object type first: without it, starting a
 * script timer or adding a reflex fails.
 */
#include "kernel/timer.h"

#include <algorithm>
#include <chrono>
#include <new>

#include <boost/asio/error.hpp>

#include "kernel/errreturn.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "support/log.h"

std::vector<KivoTimer*> TimerList;
int OBJTYPTIMERMM = -1;

typedef boost::asio::steady_timer::clock_type TimerClock;

// ---- EventTimer -------------------------------------------------------------

EventTimer::EventTimer(boost::asio::io_context& queue, KivoTimer* owner, KivoTimerCallback callback, intptr_t user)
    : timer_(queue), callback_(callback), owner_(owner), user_(user)
{
}

void EventTimer::Wait()
{
  // The handler owns a reference, so the EventTimer outlives a KivoTimer deleted while the wait is
  // pending. The generation is copied, to be compared with the current one on completion.
  std::shared_ptr<EventTimer> self = shared_from_this();
  const uint64_t generation = generation_;
  timer_.async_wait(
      [self, generation](const boost::system::error_code& ec) { self->EventHandler(ec, generation); });
}

void EventTimer::Start()
{
  tickCounter_ = 0;
  deadline_ = TimerClock::now() + std::chrono::milliseconds(interval_);
  // Raised before Wait, so the new handler captures the new number. Cancelling cannot reach a
  // handler that is already queued; that one still carries the old number and is dropped.
  generation_++;
  timer_.expires_at(deadline_);  // cancels a pending wait
  Wait();
}

int EventTimer::Stop()
{
  // A negative tick counter marks a stopped timer, so there is no wait to cancel.
  if (tickCounter_ < 0) return -1;
  generation_++;
  timer_.cancel();
  tickCounter_ = -1;
  return -1;
}

void EventTimer::Kill()
{
  Stop();
  repeatCount_ = 0;
  owner_ = nullptr;
}

void EventTimer::SetInterval(int ms)
{
  Stop();
  // The period must stay above zero: with 0 the catch-up loop in EventHandler would never move the
  // deadline past now. The restart counts a full period from this moment, and it also sets a
  // stopped timer running.
  interval_ = ms < 1 ? 1 : ms;
  Start();
}

void EventTimer::EventHandler(const boost::system::error_code& ec, uint64_t generation)
{
  // Tested first because Kill clears the owner while a completed wait may still be queued; the
  // lines below dereference it.
  if (!owner_) return;
  if (ec) return;  // cancelled or interrupted
  if (generation != generation_) return;
  if (tickCounter_ < 0) return;
  if (owner_->GetThrowEvent()) {
    // Lowered before the call, since the callback may delete the owner and it could not be touched
    // afterwards.
    owner_->SetThrowEvent(false);
    callback_(reinterpret_cast<intptr_t>(owner_), user_);
  }
  // The callback may have deleted, stopped or restarted the timer; a restart
  // has already started its own wait.
  if (!owner_ || generation != generation_) return;

  // Deadlines stay on the grid of the start time. A timer that fell behind
  // passes the missed periods here, counting them, since the flag is now
  // low and none of them could call back.
  const TimerClock::time_point now = TimerClock::now();
  // Runs at least once, for the tick just handled. With a period of 10 and a deadline of 10, a
  // handler running at 35 steps through 20 and 30 to 40 and waits for that, having counted three
  // ticks.
  do {
    if (repeatCount_ == -1) {
      tickCounter_ = 0;
    } else if (++tickCounter_ >= repeatCount_) {
      // With a repeat count of 3 the third tick stops the timer. Ticks that found the flag low
      // count as well.
      Stop();
      return;
    }
    deadline_ += std::chrono::milliseconds(interval_);
  } while (deadline_ <= now);
  timer_.expires_at(deadline_);
  Wait();
}

// ---- KivoTimer --------------------------------------------------------------

KivoTimer::KivoTimer(boost::asio::io_context& queue, KivoTimerCallback callback, intptr_t user)
    : event_(std::make_shared<EventTimer>(queue, this, callback, user))
{
  TimerList.push_back(this);
}

KivoTimer::~KivoTimer()
{
  auto it = std::find(TimerList.begin(), TimerList.end(), this);
  if (it != TimerList.end()) TimerList.erase(it);
  // A wait already completed keeps the EventTimer alive and finds no owner.
  event_->Kill();
}

void KivoTimer::Start()
{
  // Raising the flag lets the first tick call back without waiting for TMRallowAll. SetInterval
  // leaves the flag alone, so a new period earns no extra callback in the same frame.
  throwEvent_ = true;
  event_->Start();
}

void KivoTimer::Stop() { event_->Stop(); }

void KivoTimer::SetInterval(int ms) { event_->SetInterval(ms); }

void TMRallowAll()
{
  for (KivoTimer* t : TimerList) t->SetThrowEvent(true);
}

KivoTimer* mt_start(int periodMs, intptr_t user, KivoTimerCallback callback)
{
  if (periodMs < 0 || !callback || !OBJservice.timers) return nullptr;
  KivoTimer* t = nullptr;
  try {
    t = new KivoTimer(*OBJservice.timers, callback, user);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  t->SetInterval(periodMs);
  return t;
}

int mt_del(KivoTimer* timer)
{
  delete timer;
  return 0;
}

// ---- script timers ----------------------------------------------------------

#define TMR_ERR(m, code, action, result) _scErrSet(m, code, __LINE__, __FILE__, __func__, 0, action, result)

// The object handle is the timer's address, the same integer ClockCB receives, so a tick finds its
// object without a lookup table.
static int64_t handleOf(const KivoTimer* t) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(t)); }

// The timer a Timer value points to; null for nil or a deleted timer.
static KivoTimer* timerOf(Mmachine* m, int32_t w)
{
  if (!ISREF(w)) return nullptr;
  const int32_t p = OTOP(w);
  // The pointer takes two 32-bit words, so a smaller block cannot hold one.
  if (MMtype(m, p) != MM_RAW || MMsize(m, p) < 2) return nullptr;
  return static_cast<KivoTimer*>(MMreadPointer(m, p));
}

int KIVOloadTimer(Mmachine*)
{
  OBJTYPTIMERMM = OBJregister(1, 0, TMMMdeltimer2, "OBJTYPTIMERMM");
  // The package "timer.pkg" itself is registered from TMRtimerNatives by the
  // package layer.
  return 0;
}

int KIVOendTimer(Mmachine*) { return 0; }

int ClockCB(intptr_t timer, intptr_t)
{
  if (!mm || OBJTYPTIMERMM < 0) return 0;
  // A failed run leaves words behind; the stack is put back as it was.
  const int32_t pp = MMgetPP(mm);
  if (OBJbeginreflex(mm, OBJTYPTIMERMM, static_cast<int64_t>(timer), 0) == 0) OBJcallreflex(mm, 0);
  MMsetPP(mm, pp);
  return 0;
}

int TMMMdeltimer2(Mmachine* m, int64_t, int32_t value)
{
  KivoTimer* t = timerOf(m, value);
  if (!t) return 0;
  mt_del(t);
  // Clearing the stored pointer makes timerOf give null for every later use of this value, so a
  // second delete does nothing.
  MMwritePointer(m, OTOP(value), nullptr);
  return 0;
}

int TMMMstarttimer(Mmachine* m)
{
  const int32_t periodWord = MMpull(m);
  if (periodWord == NIL || OTOI(periodWord) < 1) return TMR_ERR(m, 22, SCERR_SETNIL, 0);
  if (MMget(m, 0) == NIL) return TMR_ERR(m, 8, SCERR_SETNIL, 0);
  if (OBJTYPTIMERMM < 0) return TMR_ERR(m, 35, SCERR_SETNIL, 0);
  KivoTimer* t = mt_start(OTOI(periodWord), 0, ClockCB);
  if (!t) return TMR_ERR(m, 35, SCERR_SETNIL, 0);
  // MMstorePointer logs its own allocation failure.
  const int32_t p = MMstorePointer(m, t);
  if (p < 0) {
    // No script value refers to the timer yet, so it has to be destroyed here or it would go on
    // ticking.
    mt_del(t);
    return TMR_ERR(m, 35, SCERR_SETNIL, 0);
  }
  const int32_t entry = MMgetPP(m);
  // stack: channel, value (top) -> value
  if (MMpush(m, PTOO(p)) < 0 || OBJcreate(m, OBJTYPTIMERMM, handleOf(t), -1, 0) != 0) {
    // Drops whatever was pushed, so that slot 0 is the channel's again and can take the nil
    // result.
    MMsetPP(m, entry);
    mt_del(t);
    MMset(m, 0, NIL);
    return -1;
  }
  return 0;
}

int TMMMrfltimer(Mmachine* m)
{
  if (OBJTYPTIMERMM < 0) {
    // Two of the three arguments go, leaving one slot for the result.
    m->pp += 2;
    return TMR_ERR(m, 35, SCERR_SETNIL, 0);
  }
  return OBJaddreflex(m, OBJTYPTIMERMM, 0);
}

int TMMMdeltimer(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  if (w == NIL) return 0;
  if (OBJTYPTIMERMM >= 0) OBJdelTM(m, OBJTYPTIMERMM, w);
  MMset(m, 0, ITOO(0));
  return 0;
}

int TMMMgettimerscapabilities(Mmachine* m)
{
  const int32_t pp = MMgetPP(m);
  // The last word pushed is the element count, so the table made is [1 10000].
  if (MMpush(m, ITOO(1)) < 0 || MMpush(m, ITOO(10000)) < 0 || MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  return 0;
}

int TMMMsettimerperiod(Mmachine* m)
{
  const int32_t periodWord = MMpull(m);
  KivoTimer* t = timerOf(m, MMget(m, 0));
  if (periodWord == NIL || !t) return TMR_ERR(m, 8, SCERR_SETNIL, 0);
  // Unlike _starttimer, a period below 1 is not refused here but becomes 1.
  t->SetInterval(OTOI(periodWord));
  MMset(m, 0, ITOO(0));
  return 0;
}

const NativeDefinition TMRtimerNatives[] = {
    {"Timer", -3, nullptr, nullptr},
    {"_starttimer", 2, "fun [Chn I] Timer", TMMMstarttimer},
    {"_rfltimer", 3, "fun [Timer fun [Timer u0] u1 u0] Timer", TMMMrfltimer},
    {"_deltimer", 1, "fun [Timer] I", TMMMdeltimer},
    {"_gettimerscapabilities", 0, "fun [] [I I]", TMMMgettimerscapabilities},
    {"_settimerperiod", 2, "fun [Timer I] I", TMMMsettimerperiod},
};
const int TMRtimerNativesCount = sizeof TMRtimerNatives / sizeof TMRtimerNatives[0];
