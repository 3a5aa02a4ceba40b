// "QV7Env.pkg": a scene's environment for scripts: its switch, viewports,
// wind, humidity, clock and place, and the rows of its sky, sun, moon and
// water. Every native takes a QV7_SCENE first, runs on the VM thread,
// leaves one result and lets no exception out; a nil scene gives nil
// silently, a scene that is gone logs "<native>: Scene instance is NULL".
#pragma once

struct Mmachine;
struct CBmachine;

constexpr int QV7_ENV_ROWS = 87;

// Registers the package's rows; the registration's result.
int KIVOloadEnvironment(Mmachine* m, CBmachine* table);
