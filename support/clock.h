// The monotonic clock: pacing, deadlines and ages never follow the wall clock.
#pragma once
#include <cstdint>

// Nanoseconds since an arbitrary fixed point.
int64_t KIVOmonotonicNs();
