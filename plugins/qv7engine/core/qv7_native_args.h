// How the engine's natives read their arguments and give their results: a
// native with argc arguments finds argument i (0 the first) at depth
// argc - 1 - i and leaves one result in place of the first. Nil numbers
// read as the value the caller names; NaN reads like nil. A float result
// of either zero is the word 0, so a script comparing words finds one zero,
// and a NaN result is nil.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7args {

// Drops the arguments above the first and sets the result in its place.
inline int answer(Mmachine* m, int argc, int32_t result)
{
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  if (argc == 0) return QV7ww.MMpush(m, result) < 0 ? -1 : 0;
  QV7ww.MMset(m, 0, result);
  return 0;
}
inline int32_t arg(Mmachine* m, int argc, int i) { return QV7ww.MMget(m, argc - 1 - i); }

inline int32_t intOf(int32_t w, int32_t ifNil) { return w == NIL ? ifNil : OTOI(w); }
inline float floatOf(int32_t w, float ifNil = 0.0f)
{
  if (w == NIL) return ifNil;
  const float f = OTOF(w);
  return f != f ? 0.0f : f;
}
// A boolean is true for an integer of at least 1.
inline bool flagOf(int32_t w) { return w != NIL && OTOI(w) >= 1; }
inline int32_t floatWord(float f)
{
  if (f != f) return NIL;
  return f == 0.0f ? 0 : FTOO(f);
}

// Element i of the tuple w refers to; nil for a nil tuple.
inline int32_t field(Mmachine* m, int32_t w, int i) { return ISREF(w) ? QV7ww.MMfetch(m, OTOP(w), i) : NIL; }

inline std::string textOf(Mmachine* m, int32_t w)
{
  const int32_t p = OTOP(w);
  return std::string(QV7ww.MMstartstr(m, p), QV7ww.MMsizestr(m, p));
}

// Pushes the n values on top as one tuple; false when the heap is full.
inline bool makeTuple(Mmachine* m, int n) { return QV7ww.MMpush(m, ITOO(n)) >= 0 && QV7ww.MBdeftab(m) >= 0; }

// A native's end after building its result on the stack above entry (its
// other arguments dropped before): when built, the value on top takes the
// first argument's place; otherwise the stack goes back to entry, nil
// takes that place and -1 (the heap is full) comes back.
inline int giveBuiltAt(Mmachine* m, int32_t entry, bool built)
{
  if (!built) {
    QV7ww.MMsetPP(m, entry);
    QV7ww.MMset(m, 0, NIL);
    return -1;
  }
  const int32_t value = QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, value);
  return 0;
}

// Drops the arguments above the first of argc, then gives what build()
// pushes, by giveBuiltAt. Everything build() reads is copied out of the
// heap beforehand, since a push may collect.
template <class Build>
int giveBuilt(Mmachine* m, int argc, Build build)
{
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  const int32_t entry = QV7ww.MMgetPP(m);
  return giveBuiltAt(m, entry, build());
}

// Gives the values as a script list [v0 [v1 ... nil]], in their order.
inline int giveList(Mmachine* m, int argc, const std::vector<int32_t>& values)
{
  return giveBuilt(m, argc, [&] {
    for (const int32_t v : values)
      if (QV7ww.MMpush(m, v) < 0) return false;
    if (QV7ww.MMpush(m, NIL) < 0) return false;
    for (size_t i = 0; i < values.size(); i++)
      if (!makeTuple(m, 2)) return false;
    return true;
  });
}

}  // namespace QV7args
