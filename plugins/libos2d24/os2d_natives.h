// Helpers every native of the 2-D plug-in uses.
#pragma once
#include <string>
#include <vector>

#include "plugins/libos2d24/os2d_state.h"

// Drops n arguments and leaves v as the one result (pushes it when n is 0).
inline int D2answer(Mmachine* m, int n, int32_t v)
{
  if (n == 0) return ww.MMpush(m, v) < 0 ? -1 : 0;
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

// The bytes of a script string.
inline std::string D2text(Mmachine* m, int32_t word)
{
  const int32_t p = OTOP(word);
  return std::string(ww.MMstartstr(m, p), static_cast<size_t>(ww.MMsizestr(m, p)));
}

// A native with no implementation here that says so: drops its arguments,
// logs the warning line, answers nil.
inline int D2warningStub(Mmachine* m, int argc, const char* file, int line, const char* name)
{
  ww.MMechostr(2, "[%s:%d] warning: %s is not defined for current platform yet.\n", file, line, name);
  return D2answer(m, argc, NIL);
}

// Registers a package; a failure is logged with the package's name.
inline int D2register(Mmachine* m, const char* name, const std::vector<NativeDefinition>& rows)
{
  const int rc = ww.PKhardpak2(m, name, static_cast<int>(rows.size()), rows.data());
  if (rc != 0) ww.MMechostr(2, "Lib2DOS : package %s could not be registered (%d)\n", name, rc);
  return rc;
}

// The 21 reflex setters of "window.pkg" (os2d_events.cpp).
void D2appendReflexSetters(std::vector<NativeDefinition>& rows);

// A native with no implementation here that keeps quiet: drops its N
// arguments unread, whatever they are, and pushes nil. Only the push can
// fail (-1), and then only for N = 0: dropping leaves room for one word.
template <int N>
int D2silentStub(Mmachine* m)
{
  ww.MMsetPP(m, ww.MMgetPP(m) + N);
  return ww.MMpush(m, NIL);
}
