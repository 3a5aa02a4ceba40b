// Event hooks: how any thread hands an event (a number and two 64-bit words)
// to the VM thread, where the hook bound to that number runs with the main
// machine in a later frame.
#pragma once
#include <cstdint>

struct Mmachine;
namespace boost::asio {
class io_context;
}

constexpr int OBJ_MAX_HOOKS = 512;
constexpr int OBJ_FIRST_USER_EVENT = 22;

// A hook gets the main machine and the event's two words (pointers travel
// as intptr_t widened to 64 bits).
typedef int (*OBJeventHook)(Mmachine* m, int64_t a, int64_t b);

// Appends (event, hook) to the table; 0, or -1 when 512 hooks exist. Hooks
// are bound at load time, before any thread posts.
int OBJdefEvent(int eventNumber, OBJeventHook hook);
// A new event number for a plug-in: 22, 23, ... in call order.
int OBJgetUserEvent();
// Any thread: queues the first hook bound to eventNumber on the service's
// script-event queue; does nothing when there is none or it is null. 0.
int OBJpostEvent(int eventNumber, int64_t a, int64_t b);
// VM thread: runs hook(main machine, a, b), then the liveness test; returns
// the hook's result.
int OBJevent(OBJeventHook hook, int64_t a, int64_t b);

// Resets the hook table and the user-event counter (called by OBJinit).
void OBJresetEvents();

extern int nbuserev;  // the last event number handed out (21 after start)

// ---- the VM service, as the machine reaches it -------------------------------
// The launcher fills this when it makes the service and empties it when the
// service ends: the machine and the kernel reach the service only here. A
// test that runs hooks or timers installs queues of its own.
struct OBJserviceQueues {
  boost::asio::io_context* scriptEvents;  // event hooks run from here, on the VM thread
  boost::asio::io_context* timers;        // timers wait on this queue
  int (*liveness)(int where);             // the liveness test run after every hook
  boost::asio::io_context* network;       // sockets wait on this queue
  int (*endMachine)(int code);            // asks the whole system to stop
};
extern OBJserviceQueues OBJservice;
