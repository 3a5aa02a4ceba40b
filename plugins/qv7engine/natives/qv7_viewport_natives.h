// "QV7Viewport.pkg": the viewports of render buffers for scripts.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_VIEWPORT_ROWS = 81;
// Registers the package's constants and natives; the registration's result.
int KIVOloadViewport(Mmachine* m, CBmachine* table);
