// "QV7Anim.pkg": scripts play, pause, loop, time, weight and speed the
// engine's animations through their QV7_ANIM objects, set the skeletons of
// entities and list a node's animations. Every native runs on the VM
// thread and leaves one result; a nil first argument, an animation or node
// that is gone and a refused value give nil silently.
#pragma once
#include <cstdint>

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;

constexpr int QV7_ANIM_ROWS = 72;

// The package's state: the end event's number. Reset by each load.
struct QV7animPackage {
  int ANIMATION_END_EVENT = -1;
  void reset() { *this = QV7animPackage(); }
};
extern QV7animPackage QV7animPkg;

// Takes the end event, binds its hook, registers the table; the
// registration's result. There is nothing to unload.
int KIVOloadAnim(Mmachine* m, CBmachine* table);
// The end event's hook: the callback in reflex 0 of the animation whose
// engine address is the first word, with no further argument; 0 when the
// animation has no object or no callback. Nothing posts the event yet.
int getAnimationCallbackEndEvent(Mmachine* m, int64_t animation, int64_t unused);

// The natives by name (null for a name the group does not build): those
// on animations, those on an entity's skeleton and a node's animation
// list, the natives on tracks and key frames, and those on sequence keys.
NativeFunction QV7animNative(const char* name);
NativeFunction QV7animSkeletonNative(const char* name);
NativeFunction QV7animTrackNative(const char* name);
NativeFunction QV7animSequenceKeyNative(const char* name);
