// The SDL calls of the engine's render windows. Those that change the
// window or ask the window system run on the main thread, as the 2-D
// plug-in's own do (SDL's video code is not safe while another thread pumps
// events); each entry is SDL's own function until a test replaces it.
#pragma once
#include <SDL2/SDL.h>

#include <functional>

struct SDL_SysWMinfo;

struct QV7sdlCalls {
  SDL_bool (*getWMInfo)(SDL_Window*, SDL_SysWMinfo*);
  void (*getWindowSize)(SDL_Window*, int*, int*);
  int (*setWindowDisplayMode)(SDL_Window*, const SDL_DisplayMode*);
  int (*setWindowFullscreen)(SDL_Window*, Uint32);
};
extern QV7sdlCalls QV7sdl;

// Runs job on the main thread and waits for it ("callMainThread"); runs it
// here when no main loop takes jobs.
void QV7onMainThread(const std::function<void()>& job);
