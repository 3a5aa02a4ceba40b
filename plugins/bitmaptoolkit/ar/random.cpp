// The AR toolkit's random integers: see random.h.
#include "plugins/bitmaptoolkit/ar/random.h"

#include <cstdlib>

int Random(int lo, int hi) {
  // rand() is at most 2^31 - 1, so the scaled value stays below hi + 1.
  double r = std::rand();
  return static_cast<int>(lo + r * (static_cast<double>(hi) - lo + 1) / 2147483648.0);
}
