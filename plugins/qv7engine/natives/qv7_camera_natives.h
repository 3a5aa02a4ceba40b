// "QV7Camera.pkg": the cameras of a scene for scripts.
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_CAMERA_ROWS = 35;
// Registers the package's natives; the registration's result.
int KIVOloadCamera(Mmachine* m, CBmachine* table);
