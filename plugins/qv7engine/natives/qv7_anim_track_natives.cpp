// The package's natives on tracks and sequence keys, until the tracks are
// built: each drops its arguments, answers nil and says so in the log, so
// that scripts naming them still compile and run. This file alone stands
// for them.
#include <array>
#include <cstring>
#include <utility>

#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"

namespace {

struct TrackRow {
  const char* name;
  int argc;
};
constexpr std::array<TrackRow, 17> kTrackRows = {{
    {"QV7AnimTrackGetObject", 1},
    {"QV7AnimTrackCreateKey", 5},
    {"QV7AnimTrackSetKeyTransform", 5},
    {"QV7AnimTrackGetKeyTransform", 2},
    {"QV7AnimTrackGetNumKeys", 1},
    {"QV7AnimTrackGetKeyTime", 2},
    {"QV7AnimTrackRemoveKey", 2},
    {"QV7AnimTrackOptimise", 1},
    {"QV7AnimTrackRemoveAllKeys", 1},
    {"QV7AnimTrackDestroy", 1},
    {"QV7AnimationListAnimTrack", 1},
    {"QV7AnimationGetAnimTrack", 2},
    {"QV7AnimationCreateAnimTrack", 3},
    {"QV7AnimTrackCreateSequenceKey", 5},
    {"QV7AnimTrackGetSequenceKey", 2},
    {"QV7AnimTrackSetSequenceKey", 5},
    {"QV7AnimTrackMoveSequenceKey", 3},
}};

template <size_t I>
int later(Mmachine* m)
{
  constexpr TrackRow row = kTrackRows[I];
  QV7ww.MMechostr(2, "%s : animation tracks come later\n", row.name);
  for (int i = 1; i < row.argc; i++) QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, NIL);
  return 0;
}

template <size_t... I>
constexpr std::array<NativeFunction, sizeof...(I)> laterNatives(std::index_sequence<I...>)
{
  return {later<I>...};
}

}  // namespace

NativeFunction QV7animTrackNative(const char* name)
{
  static constexpr auto natives = laterNatives(std::make_index_sequence<kTrackRows.size()>());
  for (size_t i = 0; i < kTrackRows.size(); i++)
    if (std::strcmp(kTrackRows[i].name, name) == 0) return natives[i];
  return nullptr;
}
