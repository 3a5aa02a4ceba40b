// "QV7RefMap.pkg": dynamic reflection maps for scripts. A map is a
// QV7_OBJECT whose node is of type 8, made under its scene's object for a
// viewport; every native but the creator takes it first and gives nil for
// nil, a node that is gone or a node of another kind, without a log line.
// Every native runs on the VM thread and leaves one result; none lets an
// exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_REFMAP_ROWS = 8;

// Registers the package's natives; the registration's result.
int KIVOloadDynamicReflectionMap(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeDynamicReflectionMap();
