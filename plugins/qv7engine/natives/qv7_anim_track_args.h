// What the track natives share: the track a value holds and the ends of a
// native.
#pragma once
#include <cstdint>

#include "plugins/qv7engine/animation/qv7_anim.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7trackArgs {

// Null for nil or a track that is gone.
inline QV7::SAnimTrack* trackOf(Mmachine* m, int32_t value)
{
  return value == NIL ? nullptr : static_cast<QV7::SAnimTrack*>(QV7ww.MMreadPointer(m, value));
}

inline int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
inline int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// As QV7args::giveBuiltAt, but a tuple that could not be built is a nil
// result, not an error.
inline int giveBuiltOrNil(Mmachine* m, int32_t entry, bool built)
{
  if (built) return QV7args::giveBuiltAt(m, entry, true);
  QV7ww.MMsetPP(m, entry);
  QV7ww.MMset(m, 0, NIL);
  return 0;
}

}  // namespace QV7trackArgs
