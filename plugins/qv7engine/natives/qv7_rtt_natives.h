// "QV7Rtt.pkg": render-to-texture nodes for scripts. A render-to-texture
// is a QV7_OBJECT whose node is of type 9, made under its camera's object;
// every native but the creator takes it first and gives nil for nil, a
// node that is gone or a node of another kind, without a log line. Every
// native runs on the VM thread and leaves one result; none lets an
// exception out.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_RTT_ROWS = 14;

// Registers the package's natives; the registration's result.
int KIVOloadRenderToTexture(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeRenderToTexture();
