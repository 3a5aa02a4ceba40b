// Host flags of the launcher and the host services behind system natives.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

union SDL_Event;
struct Mmachine;

// One-way stop request: set once by EndKivoMachine, never cleared.
extern std::atomic<uint8_t> KivoQuit;
// The service has been started; SDL events reach the VM thread only while set.
extern std::atomic<uint8_t> KivoInitialized;
extern std::atomic<uint8_t> KivoBackgroundTask;
// While non-zero the liveness test may end the system.
extern int bKivoFirstStart;
// The life socket whose loss ends the system (0: none), kept by the kernel.
extern int socklife;

int KIVOMain(int argc, char** argv);
void initKivoGlobals();
void startkivo();
int EndKivoMachine(int code);
int CloseMachine(Mmachine* m);

// One pass of event handling for an event other than SDL_QUIT: posts a copy
// to the VM thread when the service runs and no stop was asked, else drops it.
// Returns true when the event was posted.
bool KIVOpostWindowEvent(const SDL_Event& event);
// The main loop: waits for SDL events, then runs the main-thread jobs, until
// a quit event or KivoQuit.
void KIVOmainLoop();
// Longest wait of the main loop for an event, in milliseconds.
constexpr int KIVO_MAIN_WAIT_MS = 100;
// ... while a joystick is attached: its state moves only when SDL pumps, and
// nothing it pushes wakes the wait, so the loop pumps once a frame.
constexpr int KIVO_JOYSTICK_WAIT_MS = 16;
// Wakes the main loop at once (a main-thread job was queued, a stop was asked).
void KIVOwakeMainLoop();

int StartHTTP(const char* url, int unused);
int StartXKM(const char* args, const char* rights, const char* memory);
int StartExe(const char* name, const char* args);
int RefreshExe();
int AddExe(const char* name, const char* path);
int DelExe(const char* name, const char* path);
int KivoShowConsole();
int KivoHideConsole();
