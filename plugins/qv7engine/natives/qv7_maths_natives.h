// "QV7Maths.pkg": rotations and vectors for scripts, on plain tuples of
// floats. A quaternion is [x y z w] (w last), a vector [x y z], three axes
// [[x axis] [y axis] [z axis]]. The natives hold no state, touch no engine
// object and compute in single precision with the renderer's maths types.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_MATHS_ROWS = 48;
// Registers the package's 48 natives; the registration's result.
int KIVOloadMaths(Mmachine* m, CBmachine* table);
