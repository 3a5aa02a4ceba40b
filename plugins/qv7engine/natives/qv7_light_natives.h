// "QV7Light.pkg": the lights of a scene for scripts. A light is a
// QV7_OBJECT whose node is of type 3; every native but the creation takes
// it first and gives nil for a node that is gone or of another kind. Every
// native runs on the VM thread and leaves one result; none lets an
// exception out.
#pragma once

struct Mmachine;
struct CBmachine;

// The four light-type constants, then the 27 natives.
constexpr int QV7_LIGHT_ROWS = 31;

// Registers the package's natives; the registration's result.
int KIVOloadLight(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeLight();
