// "QV7Log.pkg": the renderer's log lines for a script callback.
//
// One listener for the whole process copies each line the root forwards,
// keeps the copy in an outbox and posts its number; the event's handler,
// on the VM thread in a later frame, takes the copy and hands it to the
// callback stored on the one "QV7_LOGS" object. The listener may be told
// on any thread and touches nothing but the outbox and the post; every
// copy is freed by the handler that takes it or, at the latest, when the
// package is freed.
#pragma once
#include <cstdint>

struct Mmachine;
struct CBmachine;
namespace QV7 {
class SLogListener;
}

constexpr int QV7_LOG_ROWS = 2;

// The package's state: the object type's and the event's numbers and the
// listener (null outside load and free). Reset by each load.
struct QV7logPackage {
  int type = -1;
  int event = -1;
  QV7::SLogListener* listener = nullptr;
};
extern QV7logPackage QV7logPkg;

// Registers the object type, binds the event's handler, adds the listener
// to the root and registers the table; the registration's result.
int KIVOloadLogs(Mmachine* m, CBmachine* table);
// Removes the listener from the root (whether or not it is still there),
// deletes it and frees every line no handler took; 0.
int KIVOfreeLogs();

// A restart of the engine deletes its objects with the root: the one
// object goes (forwarding stops) and the listener leaves the old root;
// QV7logsFollowRoot then gives the new root a listener of its own, and a
// script's QV7CbLogs makes the object again.
void QV7logsLeaveRoot(Mmachine* m);
void QV7logsFollowRoot();

// The event's handler: the line kept under number goes to the callback of
// the root's object; -1 when there is none to take it (the line is freed
// either way).
int getLogCallback(Mmachine* m, int64_t root, int64_t number);
// The object type's destroy callback: forwarding stops; 0.
int destroyLogs(Mmachine* m, int64_t handle, int32_t value);
