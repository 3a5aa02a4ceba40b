#include "kernel/event.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "kernel/machine.h"

// The table is filled on the VM thread at load time and read by any thread.
// An entry is written before the count that covers it is published, so a
// reader never sees a half-written entry.
static int msghook[OBJ_MAX_HOOKS];
static OBJeventHook cbhook[OBJ_MAX_HOOKS];
static std::atomic<int> nbhook{0};
int nbuserev = OBJ_FIRST_USER_EVENT - 1;
OBJserviceQueues OBJservice = {};

void OBJresetEvents()
{
  nbhook.store(0, std::memory_order_release);
  nbuserev = OBJ_FIRST_USER_EVENT - 1;
}

int OBJdefEvent(int eventNumber, OBJeventHook hook)
{
  int n = nbhook.load(std::memory_order_relaxed);
  if (n >= OBJ_MAX_HOOKS) return -1;
  msghook[n] = eventNumber;
  cbhook[n] = hook;
  nbhook.store(n + 1, std::memory_order_release);
  return 0;
}

int OBJgetUserEvent() { return ++nbuserev; }

int OBJpostEvent(int eventNumber, int64_t a, int64_t b)
{
  int n = nbhook.load(std::memory_order_acquire);
  for (int i = 0; i < n; i++) {
    if (msghook[i] != eventNumber) continue;
    // Only the first hook of a number ever runs.
    OBJeventHook hook = cbhook[i];
    // Without a service there is no VM thread to run the hook: the event is dropped.
    if (hook && OBJservice.scriptEvents)
      boost::asio::post(*OBJservice.scriptEvents, [hook, a, b] { OBJevent(hook, a, b); });
    break;
  }
  return 0;
}

int OBJevent(OBJeventHook hook, int64_t a, int64_t b)
{
  int r = hook(mm, a, b);
  if (OBJservice.liveness) OBJservice.liveness(0);
  return r;
}
