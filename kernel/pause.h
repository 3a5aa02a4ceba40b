// Pausing the VM thread (`sleep`), cut short when the process stops: a long
// pause must not hold up a clean exit.
#pragma once
#include <cstdint>

struct Mmachine;

// A new run of the service: no stop asked yet.
void SCpauseReset();
// The process stops: the pause under way ends now and later ones return at
// once, until the next reset. Safe from any thread.
void SCpauseStopAll();
// Blocks the calling thread for ms milliseconds, or until a stop; true when
// the whole time passed.
bool SCpauseFor(int64_t ms);

int KIVOsleep(Mmachine* m);  // fun [I] I
