// The launcher's calls into SDL 2, found when first needed.
//
// SDL and the some fifty libraries it links are most of the time a start
// takes. The launcher needs SDL only once something in the process uses
// it: a plug-in whose module links it (the window, the joypad, the
// sensors, the 3-D engine) or a URL to open. So kivo does not link SDL;
// these calls are taken from the library when it is there (KIVOsdlLoaded)
// or loaded on purpose (KIVOsdl). Until then the main loop sleeps on its
// own wait and takes SIGINT and SIGTERM itself.
#pragma once
#include <SDL2/SDL.h>

struct SCsdlCalls {
  int (*Init)(Uint32);
  void (*Quit)();
  Uint32 (*WasInit)(Uint32);
  int (*PollEvent)(SDL_Event*);
  int (*WaitEventTimeout)(SDL_Event*, int);
  int (*PushEvent)(SDL_Event*);
  Uint32 (*RegisterEvents)(int);
  void (*AddEventWatch)(SDL_EventFilter, void*);
  void (*DelEventWatch)(SDL_EventFilter, void*);
  void (*free)(void*);
  Uint32 (*GetTicks)();
  int (*NumJoysticks)();
  int (*OpenURL)(const char*);
  const char* (*GetError)();
};

// The calls when SDL is already in the process, else null.
const SCsdlCalls* KIVOsdlLoaded();
// The calls, loading SDL when it is not in the process yet; null only when
// it cannot be loaded.
const SCsdlCalls* KIVOsdl();
