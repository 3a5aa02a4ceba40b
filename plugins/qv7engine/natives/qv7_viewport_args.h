// How the viewport natives check their viewport and give their results. A
// native with argc arguments finds argument i at depth argc - 1 - i and
// leaves one result where the first lay. A nil viewport gives nil (logged
// only by the natives that say so); a viewport whose engine object is gone
// logs its line with mask 16 and gives nil. No engine or renderer exception
// leaves a native: it is logged with mask 16 and the result is nil.
#pragma once
#include <OgreException.h>

#include <cstdint>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

namespace QV7vpArgs {

using QV7args::arg;

// The lines of a dead viewport: most natives', and the background getter's,
// the clear natives' and the scheme setter's.
constexpr const char* kVpNull = "vp is NULL \n";
constexpr const char* kViewportNull = "Viewport is NULL \n";

inline void logLine(int mask, const char* line) { QV7ww.MMechostr(mask, "%s", line); }

inline int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
inline int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// The viewport a non-nil value holds; null, with the line logged, when gone.
inline QV7::SViewPort* live(Mmachine* m, int32_t value, const char* line = kVpNull)
{
  auto* v = static_cast<QV7::SViewPort*>(QV7ww.MMreadPointer(m, value));
  if (!v) logLine(16, line);
  return v;
}

using QV7sceneArgs::guarded;

// Flags: one-only (the integer 1 alone is on) and non-zero (all but 0 on,
// nil included).
inline bool oneOnly(int32_t w) { return w == ITOO(1); }
inline bool nonZero(int32_t w) { return w != ITOO(0); }
using QV7args::floatWord;

// (viewport): what get answers for a live viewport. A nil viewport is
// logged when nilLogged.
template <class Get>
int reading(Mmachine* m, bool nilLogged, const char* deadLine, Get get)
{
  const int32_t value = arg(m, 1, 0);
  if (value == NIL) {
    if (nilLogged) logLine(16, kVpNull);
    return giveNil(m, 1);
  }
  QV7::SViewPort* v = live(m, value, deadLine);
  int32_t result = NIL;
  if (!v || !guarded([&] { result = get(v); })) return giveNil(m, 1);
  return give(m, 1, result);
}

// (viewport, value): set on a live viewport; 1. A nil value gives nil
// first when needed.
template <class Set>
int setting(Mmachine* m, bool valueNeeded, const char* deadLine, Set set)
{
  const int32_t value = arg(m, 2, 0), given = arg(m, 2, 1);
  if (value == NIL || (valueNeeded && given == NIL)) return giveNil(m, 2);
  QV7::SViewPort* v = live(m, value, deadLine);
  if (!v || !guarded([&] { set(v, given); })) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

// The n values pushed since the stack stood at entry, folded into one tuple
// that takes the first argument's place (the others dropped before); nil
// and -1 when it cannot be allocated.
inline int giveTupleOf(Mmachine* m, int32_t entry, int n)
{
  return QV7args::giveBuiltAt(m, entry, QV7args::makeTuple(m, n));
}
// Pushes the n words; false (the stack back at entry) when the heap is full.
inline bool pushWords(Mmachine* m, int32_t entry, const int32_t* words, int n)
{
  for (int i = 0; i < n; i++)
    if (QV7ww.MMpush(m, words[i]) < 0) {
      QV7ww.MMsetPP(m, entry);
      return false;
    }
  return true;
}
// The words as a new tuple in place of the first argument.
inline int giveWords(Mmachine* m, int argc, const int32_t* words, int n)
{
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  const int32_t entry = QV7ww.MMgetPP(m);
  if (!pushWords(m, entry, words, n)) {
    QV7ww.MMset(m, 0, NIL);
    return -1;
  }
  return giveTupleOf(m, entry, n);
}

}  // namespace QV7vpArgs
