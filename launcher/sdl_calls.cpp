/*
 * Binds SDL's functions by name at run time into one table kept for the life of the process. Both
 * public functions end in resolve and differ in the dlopen mode they pass; whichever succeeds
 * first fills the table, and later calls of either return it.
 */
#include "launcher/sdl_calls.h"

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// Resolved once, when SDL is first found; the library is never closed.
SCsdlCalls gCalls;
bool gResolved = false;
std::mutex gLock;

template <typename F>
bool take(void* library, const char* name, F* slot)
{
  *slot = reinterpret_cast<F>(dlsym(library, name));
  return *slot != nullptr;
}

const SCsdlCalls* resolve(int mode)
{
  std::lock_guard<std::mutex> hold(gLock);
  if (gResolved) return &gCalls;
  void* library = dlopen(kSdlLibrary, mode);
  if (!library) return nullptr;
  // Filled aside and copied to gCalls once every name is found, so a library lacking one symbol
  // leaves no half-filled table.
  SCsdlCalls c;
  const bool all = take(library, "SDL_Init", &c.Init) && take(library, "SDL_Quit", &c.Quit) &&
                   take(library, "SDL_WasInit", &c.WasInit) && take(library, "SDL_PollEvent", &c.PollEvent) &&
                   take(library, "SDL_WaitEventTimeout", &c.WaitEventTimeout) &&
                   take(library, "SDL_PushEvent", &c.PushEvent) &&
                   take(library, "SDL_RegisterEvents", &c.RegisterEvents) &&
                   take(library, "SDL_AddEventWatch", &c.AddEventWatch) &&
                   take(library, "SDL_DelEventWatch", &c.DelEventWatch) && take(library, "SDL_free", &c.free) &&
                   take(library, "SDL_GetTicks", &c.GetTicks) && take(library, "SDL_NumJoysticks", &c.NumJoysticks) &&
                   take(library, "SDL_OpenURL", &c.OpenURL) && take(library, "SDL_GetError", &c.GetError);
  // gResolved stays false, so the next call tries again.
  if (!all) return nullptr;
  gCalls = c;
  gResolved = true;
  return &gCalls;
}

}  // namespace

// RTLD_NOLOAD makes dlopen return null rather than bring the library in.
const SCsdlCalls* KIVOsdlLoaded() { return resolve(RTLD_NOW | RTLD_NOLOAD); }

const SCsdlCalls* KIVOsdl() { return resolve(RTLD_NOW); }
