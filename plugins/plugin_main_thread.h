// The kernel's "callMainThread" service as the plug-ins that need the main
// thread keep it: SDL subsystems that must start where SDL's events are
// pumped (game controllers, sensors).
#pragma once
#include <functional>

struct Mmachine;

// Runs fn(m) on the main thread while the caller waits; its result. 0
// without calling when the service runs no job.
typedef int (*CallMainThreadService)(int (*fn)(Mmachine*), Mmachine* m);

// Looked up by the loaders that need it; null until one of them loads.
extern CallMainThreadService CallMainThread;

// Runs job on the main thread through CallMainThread. Where that runs no
// job (no service, or one not started or stopping, whose main loop pumps
// nothing), job runs here, on the calling thread.
void KIVOonMainThread(const std::function<void()>& job);
