// The natives on animations: playback state, the engine's own settings
// (speed, pause, skip frame, initial weight and loop), the renderer
// animation's modes, the object's end and its end callback.
//
// Each reads its animation in place and leaves its result there (the name
// alone is popped and pushed). Floats read as the engine natives read
// them; nil is refused only where a native says so. Flags have three
// readings: non-zero (nil true), non-zero with nil refused, exactly one
// (nil false).
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/animation/qv7_anim.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SAnim;
using QV7args::arg;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
int32_t flagWord(bool on) { return ITOO(on ? 1 : 0); }

bool nonZero(int32_t w) { return w == NIL || OTOI(w) != 0; }
bool exactlyOne(int32_t w) { return w != NIL && OTOI(w) == 1; }

// The animation a value holds; null for nil or one that is gone.
SAnim* animOf(Mmachine* m, int32_t value)
{
  return value == NIL ? nullptr : static_cast<SAnim*>(QV7ww.MMreadPointer(m, value));
}

// (anim): read(anim) as the result.
template <class Read>
int reader(Mmachine* m, Read read)
{
  SAnim* a = animOf(m, arg(m, 1, 0));
  return give(m, 1, a ? read(a) : NIL);
}
template <float (SAnim::*Get)() const>
int floatGetter(Mmachine* m)
{
  return reader(m, [](SAnim* a) { return floatWord((a->*Get)()); });
}
template <bool (SAnim::*Get)() const>
int flagGetter(Mmachine* m)
{
  return reader(m, [](SAnim* a) { return flagWord((a->*Get)()); });
}

// (anim, value): set(anim, value) and 1; a nil value is refused.
template <class Set>
int refusingNil(Mmachine* m, Set set)
{
  const int32_t value = arg(m, 2, 1);
  SAnim* a = animOf(m, arg(m, 2, 0));
  if (!a || value == NIL) return giveNil(m, 2);
  set(a, value);
  return give(m, 2, ITOO(1));
}
template <void (SAnim::*Set)(float)>
int floatSetter(Mmachine* m)
{
  return refusingNil(m, [](SAnim* a, int32_t w) { (a->*Set)(floatOf(w)); });
}

// (anim, flag), the non-zero reading: set(anim, flag) and 1.
template <class Set>
int nonZeroSetter(Mmachine* m, Set set)
{
  SAnim* a = animOf(m, arg(m, 2, 0));
  if (!a) return giveNil(m, 2);
  set(a, nonZero(arg(m, 2, 1)));
  return give(m, 2, ITOO(1));
}

// (anim, mode): the integer goes to the renderer animation unchecked; nil
// reads as 0.
template <class Set>
int modeSetter(Mmachine* m, Set set)
{
  SAnim* a = animOf(m, arg(m, 2, 0));
  if (!a) return giveNil(m, 2);
  set(a, QV7args::intOf(arg(m, 2, 1), 0));
  return give(m, 2, ITOO(1));
}

int QV7AnimationGetName(Mmachine* m)
{
  SAnim* a = animOf(m, QV7ww.MMpull(m));
  if (!a) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  const std::string name = a->GetName();
  return QV7ww.Mpushstrbloc(m, name.c_str()) < 0 ? -1 : 0;
}

int QV7AnimationSetTimePosition(Mmachine* m)
{
  return refusingNil(m, [](SAnim* a, int32_t w) { a->SetTimePosition(floatOf(w)); });
}

// The initial weight: applied now and given back by a sequence that lets
// go of the animation.
int QV7AnimationSetWeight(Mmachine* m)
{
  return refusingNil(m, [](SAnim* a, int32_t w) { a->SetInitialWeight(floatOf(w)); });
}

int QV7AnimationSetLoop(Mmachine* m)
{
  return refusingNil(m, [](SAnim* a, int32_t w) { a->SetInitialLoop(OTOI(w) != 0); });
}

// Enabling lists the animation in its scene and unpauses it.
int QV7AnimationSetEnable(Mmachine* m)
{
  return nonZeroSetter(m, [](SAnim* a, bool on) { a->SetEnable(on); });
}
int QV7AnimationSetPause(Mmachine* m)
{
  return nonZeroSetter(m, [](SAnim* a, bool on) { a->SetPaused(on); });
}
int QV7AnimationOptimise(Mmachine* m)
{
  return nonZeroSetter(m, [](SAnim* a, bool on) { a->SetOptimise(on); });
}

// Only 1 sets the flag; the result is 0.
int QV7AnimationSetSkipFrame(Mmachine* m)
{
  SAnim* a = animOf(m, arg(m, 2, 0));
  if (!a) return giveNil(m, 2);
  a->SetSkipFrame(exactlyOne(arg(m, 2, 1)));
  return give(m, 2, 0);
}

int QV7AnimationSetInterpMode(Mmachine* m)
{
  return modeSetter(m, [](SAnim* a, int32_t mode) {
    a->SetInterpolationMode(static_cast<SAnim::AnimInterpolationMode>(mode));
  });
}
int QV7AnimationSetRotInterpMode(Mmachine* m)
{
  return modeSetter(m, [](SAnim* a, int32_t mode) {
    a->SetRotationInterpolationMode(static_cast<SAnim::AnimRotationInterpolationMode>(mode));
  });
}
int QV7AnimationGetInterpMode(Mmachine* m)
{
  return reader(m, [](SAnim* a) { return ITOO(static_cast<int32_t>(a->GetInterpolationMode())); });
}
int QV7AnimationGetRotInterpMode(Mmachine* m)
{
  return reader(m, [](SAnim* a) { return ITOO(static_cast<int32_t>(a->GetRotationInterpolationMode())); });
}
int QV7AnimationGetType(Mmachine* m)
{
  return reader(m, [](SAnim* a) { return ITOO(static_cast<int32_t>(a->GetType())); });
}
int QV7AnimationNumOfAnimationTrack(Mmachine* m)
{
  return reader(m, [](SAnim* a) { return ITOO(a->GetNumAnimationsTracks()); });
}

// Without the speed factor; the engine raises the renderer's exception
// type as well as its own.
int QV7AnimationAddTime(Mmachine* m)
{
  const int32_t value = arg(m, 2, 1);
  SAnim* a = animOf(m, arg(m, 2, 0));
  if (!a || value == NIL) return giveNil(m, 2);
  if (!QV7sceneArgs::guarded([&] { a->AddTime(floatOf(value)); })) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

// The object's destroy callback deletes the engine animation and clears
// the pointer word.
int QV7AnimationDestroy(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  if (!animOf(m, value)) return giveNil(m, 1);
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_ANIM], value);
  return give(m, 1, ITOO(1));
}

// (anim, callback, user value): both kept in reflex 0 of a live
// animation's object; the animation stays as the result either way.
int QV7CbAnimationEnded(Mmachine* m)
{
  if (!animOf(m, arg(m, 3, 0))) {
    QV7ww.MMpull(m);
    QV7ww.MMpull(m);
    return 0;
  }
  return QV7ww.OBJaddreflex(m, QV7plugin.types[QV7T_ANIM], 0);
}

}  // namespace

NativeFunction QV7animNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7AnimationGetName", QV7AnimationGetName},
      {"QV7AnimationSetLenght", floatSetter<&SAnim::SetLength>},
      {"QV7AnimationSetLength", floatSetter<&SAnim::SetLength>},
      {"QV7AnimationSetTimePosition", QV7AnimationSetTimePosition},
      {"QV7AnimationSetWeight", QV7AnimationSetWeight},
      {"QV7AnimationSetInterpMode", QV7AnimationSetInterpMode},
      {"QV7AnimationSetRotInterpMode", QV7AnimationSetRotInterpMode},
      {"QV7AnimationGetInterpMode", QV7AnimationGetInterpMode},
      {"QV7AnimationGetType", QV7AnimationGetType},
      {"QV7AnimationGetRotInterpMode", QV7AnimationGetRotInterpMode},
      {"QV7AnimationSetEnable", QV7AnimationSetEnable},
      {"QV7AnimationSetPause", QV7AnimationSetPause},
      {"QV7AnimationSetLoop", QV7AnimationSetLoop},
      {"QV7AnimationOptimise", QV7AnimationOptimise},
      {"QV7AnimationGetEnable", flagGetter<&SAnim::GetEnable>},
      {"QV7AnimationGetPause", flagGetter<&SAnim::GetPaused>},
      {"QV7AnimationGetLoop", flagGetter<&SAnim::GetInitialLoop>},
      {"QV7AnimationGetLenght", floatGetter<&SAnim::GetLength>},
      {"QV7AnimationGetLength", floatGetter<&SAnim::GetLength>},
      {"QV7AnimationGetTimePosition", floatGetter<&SAnim::GetTimePosition>},
      {"QV7AnimationGetWeight", floatGetter<&SAnim::GetInitialWeight>},
      {"QV7AnimationHasEnded", flagGetter<&SAnim::HasEnded>},
      {"QV7AnimationNumOfAnimationTrack", QV7AnimationNumOfAnimationTrack},
      {"QV7AnimationAddTime", QV7AnimationAddTime},
      {"QV7AnimationDestroy", QV7AnimationDestroy},
      {"QV7AnimationSetSpeed", floatSetter<&SAnim::SetSpeed>},
      {"QV7AnimationGetSpeed", floatGetter<&SAnim::GetSpeed>},
      {"QV7CbAnimationEnded", QV7CbAnimationEnded},
      {"QV7AnimationSetSkipFrame", QV7AnimationSetSkipFrame},
      {"QV7AnimationGetSkipFrame", flagGetter<&SAnim::SkipFrame>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
