// The AR toolkit's random integers over the process-wide rand().
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "plugins/bitmaptoolkit/ar/random.h"

// Pins Random to the process-wide generator: reseeding replays the same draws, so each result can
// be recomputed from its raw rand() value. The second test checks that small ranges are covered
// end to end and never left.
TEST(ArRandom, ScalesTheNextRandOfTheSameSeed) {
  struct {
    int lo, hi;
  } ranges[] = {{0, 9}, {0, 799}, {-5, 5}, {3, 3}, {0, 1}, {-1000000, 1000000}};
  for (unsigned seed : {1u, 7u, 12345u}) {
    for (const auto& r : ranges) {
      std::srand(seed);
      std::vector<int> draws(100);
      for (int& d : draws) d = std::rand();
      std::srand(seed);
      for (int d : draws) {
        double scaled = r.lo + static_cast<double>(d) * (static_cast<double>(r.hi) - r.lo + 1) / 2147483648.0;
        // Truncation goes toward zero, so in -5..5 a scaled -0.4 and 0.4 both give 0, while -5
        // needs a draw of exactly 0.
        ASSERT_EQ(Random(r.lo, r.hi), static_cast<int>(std::trunc(scaled)))
            << "seed " << seed << " range " << r.lo << ".." << r.hi << " rand " << d;
      }
    }
  }
}

TEST(ArRandom, StaysWithinItsBoundsAndReachesThem) {
  struct {
    int lo, hi;
  } ranges[] = {{5, 5}, {0, 1}, {2, 4}};
  std::srand(1);
  for (const auto& r : ranges) {
    std::set<int> seen;
    for (int i = 0; i < 1000; i++) {
      int v = Random(r.lo, r.hi);
      ASSERT_GE(v, r.lo);
      ASSERT_LE(v, r.hi);
      seen.insert(v);
    }
    EXPECT_EQ(static_cast<int>(seen.size()), r.hi - r.lo + 1) << r.lo << ".." << r.hi;
  }
}
