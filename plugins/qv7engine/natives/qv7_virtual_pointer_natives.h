// "QV7Vpointer.pkg": virtual pointers for scripts. A pointer is a
// QV7_OBJECT whose node is of type 11; every native but the creation takes
// it first and answers nil, silently, for nil, a node that is gone or one
// of another kind, and (for the natives that pick or send input) a
// disabled pointer. Every native runs on the VM thread and leaves one
// result; none lets an exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_VIRTUAL_POINTER_ROWS = 18;

// Registers the package's natives; the registration's result.
int KIVOloadVirtualPointer(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeVirtualPointer();
