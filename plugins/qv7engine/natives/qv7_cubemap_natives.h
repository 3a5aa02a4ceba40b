// "QV7CubeMap.pkg": dynamic cube maps for scripts. A map is a QV7_OBJECT
// whose node is of type 7, made under its scene's object; every native but
// the creator takes it first and gives nil for nil, a node that is gone or
// a node of another kind, without a log line. Every native runs on the VM
// thread and leaves one result; none lets an exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_CUBEMAP_ROWS = 9;

// Registers the package's natives; the registration's result.
int KIVOloadDynamicCubeMap(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeDynamicCubeMap();
