// "QV7Line.pkg": line entities for scripts. A line is a QV7_OBJECT whose
// node is of type 10; every native but the four creators takes it first and
// gives nil for nil, a node that is gone or a node of another kind. A
// script index is the place of a point (nil: the last one). Every native
// runs on the VM thread and leaves one result; none lets an exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_LINE_ROWS = 16;

// Registers the package's natives; the registration's result.
int KIVOloadLineEntity(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeLineEntity();
