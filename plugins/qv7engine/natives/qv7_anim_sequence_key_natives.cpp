// The natives on the keys of sequence tracks: adding a key that plays an
// animation of the sequence's scene, reading, timing and exchanging keys.
// The track lays its keys out again after each change and the sequence's
// length follows.
//
// Each takes a track of the sequence kind (any other gives nil) and leaves
// its result in place of its first argument. An exception of a key
// operation is logged, always, with one fixed line and gives 0 (nil for
// the key read).
#include <OgreException.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/animation/qv7_sequence_animation.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/qv7_anim_track_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SAnim;
using QV7::SAnimTrack;
using QV7::SSequenceAnimationKey;
using QV7::SSequenceAnimationTrack;
using QV7args::arg;
using QV7args::floatOf;
using QV7args::floatWord;
using QV7trackArgs::give;
using QV7trackArgs::giveNil;

namespace {

// A track of the sequence kind; null otherwise.
SAnimTrack* sequenceTrackOf(Mmachine* m, int32_t value)
{
  SAnimTrack* t = QV7trackArgs::trackOf(m, value);
  return t && t->GetType() == SAnimTrack::SANIMTRACK_SEQUENCE ? t : nullptr;
}

// The track as the sequence player's; a track of the sequence kind that
// is not one is refused as any bad track type would be.
SSequenceAnimationTrack& keysOf(SAnimTrack* t)
{
  auto* keys = dynamic_cast<SSequenceAnimationTrack*>(t);
  if (!keys)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Bad animation track type", "QV7AnimationSequenceAddAnim");
  return *keys;
}

// Runs the key operation; a renderer exception is logged and false comes
// back.
template <class F>
bool keyOperation(F&& f)
{
  try {
    f();
    return true;
  } catch (const Ogre::Exception&) {
    QV7ww.MMechostr(2, "QV7AnimationSequenceAddAnim : Bad animation track type");
  }
  return false;
}

// (track, anim, length, transition, offset): 1 when a key was added, 0
// when the track refused the animation (another scene's, or one that
// would play the sequence itself). Nil times are 0.
int QV7AnimTrackCreateSequenceKey(Mmachine* m)
{
  const int32_t offset = arg(m, 5, 4), transition = arg(m, 5, 3), length = arg(m, 5, 2);
  const int32_t animWord = arg(m, 5, 1);
  SAnimTrack* t = sequenceTrackOf(m, arg(m, 5, 0));
  SAnim* a = animWord == NIL ? nullptr : static_cast<SAnim*>(QV7ww.MMreadPointer(m, animWord));
  if (!t || !a) return giveNil(m, 5);
  bool added = false;
  const bool ok = keyOperation(
      [&] { added = keysOf(t).AddKey(a, floatOf(length), floatOf(transition), floatOf(offset)) != nullptr; });
  return give(m, 5, ITOO(ok && added ? 1 : 0));
}

// [animation start length transition offset], the animation as its
// object (nil without one); nil past the keys and when the heap is full.
int QV7AnimTrackGetSequenceKey(Mmachine* m)
{
  const int32_t index = arg(m, 2, 1);
  SAnimTrack* t = sequenceTrackOf(m, arg(m, 2, 0));
  if (!t || index == NIL) return giveNil(m, 2);
  const SSequenceAnimationKey* key = nullptr;
  if (!keyOperation([&] { key = keysOf(t).GetKeyFromIndex(OTOI(index)); }) || !key) return giveNil(m, 2);
  const int32_t words[] = {QV7sceneArgs::objectOf(m, QV7T_ANIM, key->GetAnim()), floatWord(key->GetPosition()),
                           floatWord(key->GetLength()), floatWord(key->GetTransitionTime()),
                           floatWord(key->GetDecalTime())};
  QV7ww.MMpull(m);
  const int32_t entry = QV7ww.MMgetPP(m);
  bool built = true;
  for (const int32_t w : words)
    if (built) built = QV7ww.MMpush(m, w) >= 0;
  built = built && QV7args::makeTuple(m, 5);
  return QV7trackArgs::giveBuiltOrNil(m, entry, built);
}

// (track, index, length, transition, offset): nil times are 0; past the
// keys nothing changes.
int QV7AnimTrackSetSequenceKey(Mmachine* m)
{
  const int32_t offset = arg(m, 5, 4), transition = arg(m, 5, 3), length = arg(m, 5, 2), index = arg(m, 5, 1);
  SAnimTrack* t = sequenceTrackOf(m, arg(m, 5, 0));
  if (!t || index == NIL) return giveNil(m, 5);
  const bool ok = keyOperation(
      [&] { keysOf(t).SetKey(OTOI(index), floatOf(length), floatOf(transition), floatOf(offset)); });
  return give(m, 5, ITOO(ok ? 1 : 0));
}

// (track, from, to): the two keys change places when both exist and
// differ; 1 either way.
int QV7AnimTrackMoveSequenceKey(Mmachine* m)
{
  const int32_t to = arg(m, 3, 2), from = arg(m, 3, 1);
  SAnimTrack* t = sequenceTrackOf(m, arg(m, 3, 0));
  if (!t || from == NIL || to == NIL) return giveNil(m, 3);
  const bool ok = keyOperation([&] { keysOf(t).MoveKeyFromIndex(OTOI(from), OTOI(to)); });
  return give(m, 3, ITOO(ok ? 1 : 0));
}

}  // namespace

NativeFunction QV7animSequenceKeyNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7AnimTrackCreateSequenceKey", QV7AnimTrackCreateSequenceKey},
      {"QV7AnimTrackGetSequenceKey", QV7AnimTrackGetSequenceKey},
      {"QV7AnimTrackSetSequenceKey", QV7AnimTrackSetSequenceKey},
      {"QV7AnimTrackMoveSequenceKey", QV7AnimTrackMoveSequenceKey},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
