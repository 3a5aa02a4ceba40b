// The AR toolkit's random integers, drawn from the process-wide rand()
// generator, which is never seeded here.
#pragma once

// lo + r (hi - lo + 1) / 2^31 in double, truncated toward zero, for the next
// r of rand(): within lo..hi when lo <= hi.
int Random(int lo, int hi);
