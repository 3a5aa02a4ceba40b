/*
 * Gives the monotonic clock as one count, widening seconds before multiplying.
 */
#include "support/clock.h"

#include <ctime>

int64_t KIVOmonotonicNs()
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
