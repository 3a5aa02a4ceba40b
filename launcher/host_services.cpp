// Host services behind system natives, and closing the machine at unload.
#include "kernel/channel.h"
#include "kernel/machine.h"

#include "launcher/host.h"
#include "launcher/sdl_calls.h"
#include "support/log.h"

int CloseMachine(Mmachine* m)
{
  MMechostr(16, "closemachine\n");
  // A start that failed before laying out the globals has no lists to close.
  if (SChasGlobals(m)) SCcloseall(m);
  else MMechostr(16, "delete servers\n");
  return 0;
}

int StartHTTP(const char* url, int)
{
  if (!url)
    MMechostr(2, "StartHTTP error: URL is null.");
  else if (!*url)
    MMechostr(2, "StartHTTP error: URL is empty.");
  else if (const SCsdlCalls* sdl = KIVOsdl(); !sdl || sdl->OpenURL(url) != 0)
    MMechostr(2, "StartHTTP error: failed to execute SDL_OpenURL.");
  return 0;
}

static int notImplemented()
{
  MMechostr(2, "Not implemented");
  return 0;
}

int StartXKM(const char*, const char*, const char*) { return notImplemented(); }
int StartExe(const char*, const char*) { return notImplemented(); }
int RefreshExe() { return notImplemented(); }
int AddExe(const char*, const char*) { return notImplemented(); }
int DelExe(const char*, const char*) { return notImplemented(); }
int KivoShowConsole() { return 0; }
int KivoHideConsole() { return 0; }
