// The animation package's table: 15 constants then 57 natives, in their
// fixed order, its loader and the end event's hook.
#include <array>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"

// Publishes the animation natives to the VM and connects the end event to script callbacks. Each
// load clears the shared state, takes a fresh event number, binds the hook to it and then
// registers a table that pairs each row of names, arities and type strings with the C++ function
// found under the same name. Afterwards control enters through the registered natives or through
// the hook, which looks up the script object from an engine address and runs the callback kept
// there.
QV7animPackage QV7animPkg;

namespace {

// Columns are the name, the argument count (-1 for a constant), the VM type and the constant's
// value. A tuple counts as one argument: QV7AnimTrackCreateKey takes a track, a time and three
// tuples, so 5, not 12. That count must equal the one its native passes to arg and give, or the
// stack is read at the wrong depth. Mode and kind values must equal the engine's enumerators,
// since the natives cast without translating: QV7_IM_SPLINE reaches SetInterpolationMode as 1. The
// array size is fixed, so a row too many fails to compile, while a missing one leaves a zeroed row
// at the end.
constexpr std::array<QV7packageRow, QV7_ANIM_ROWS> kRows = {{
    {"QV7_IM_LINEAR", -1, "I", 0},
    {"QV7_IM_SPLINE", -1, "I", 1},
    {"QV7_ANIMBLEND_AVERAGE", -1, "I", 0},
    {"QV7_ANIMBLEND_CUMULATIVE", -1, "I", 1},
    {"QV7_SKELETAL_ANIM", -1, "I", 2},
    {"QV7_SCENENODE_ANIM", -1, "I", 1},
    {"QV7_VERTEX_ANIM", -1, "I", 3},
    {"QV7_POSE_ANIM", -1, "I", 5},
    {"QV7_SEQUENCE_ANIM", -1, "I", 6},
    {"QV7_RIM_LINEAR", -1, "I", 0},
    {"QV7_RIM_SPHERICAL", -1, "I", 1},
    {"QV7_NODE_TRACK", -1, "I", 0},
    {"QV7_VERTEX_TRACK", -1, "I", 1},
    {"QV7_NUMERIC_TRACK", -1, "I", 2},
    {"QV7_POSE_TRACK", -1, "I", 3},
    {"QV7AnimTrackGetObject", 1, "fun [QV7_ANIMTRACK] QV7_OBJECT", 0},
    {"QV7AnimTrackCreateKey", 5, "fun [QV7_ANIMTRACK F [F F F] [F F F F] [F F F]] I", 0},
    {"QV7AnimTrackSetKeyTransform", 5, "fun [QV7_ANIMTRACK I [F F F] [F F F F] [F F F]] I", 0},
    {"QV7AnimTrackGetKeyTransform", 2, "fun [QV7_ANIMTRACK I] [[F F F] [F F F F] [F F F]]", 0},
    {"QV7AnimTrackGetNumKeys", 1, "fun [QV7_ANIMTRACK] I", 0},
    {"QV7AnimTrackGetKeyTime", 2, "fun [QV7_ANIMTRACK I] F", 0},
    {"QV7AnimTrackRemoveKey", 2, "fun [QV7_ANIMTRACK I] I", 0},
    {"QV7AnimTrackOptimise", 1, "fun [QV7_ANIMTRACK] I", 0},
    {"QV7AnimTrackRemoveAllKeys", 1, "fun [QV7_ANIMTRACK] I", 0},
    {"QV7AnimationGetName", 1, "fun [QV7_ANIM] S", 0},
    {"QV7AnimationSetLenght", 2, "fun [QV7_ANIM F] I", 0},
    {"QV7AnimationSetLength", 2, "fun [QV7_ANIM F] I", 0},
    {"QV7AnimationSetTimePosition", 2, "fun [QV7_ANIM F] I", 0},
    {"QV7AnimationSetWeight", 2, "fun [QV7_ANIM F] I", 0},
    {"QV7AnimationSetInterpMode", 2, "fun [QV7_ANIM I] I", 0},
    {"QV7AnimationSetRotInterpMode", 2, "fun [QV7_ANIM I] I", 0},
    {"QV7AnimationGetInterpMode", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimationGetType", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimTrackDestroy", 1, "fun [QV7_ANIMTRACK] I", 0},
    {"QV7AnimationGetRotInterpMode", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimationSetEnable", 2, "fun [QV7_ANIM I] I", 0},
    {"QV7AnimationSetPause", 2, "fun [QV7_ANIM I] I", 0},
    {"QV7AnimationSetLoop", 2, "fun [QV7_ANIM I] I", 0},
    {"QV7AnimationOptimise", 2, "fun [QV7_ANIM I] I", 0},
    {"QV7AnimationGetEnable", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimationGetPause", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimationGetLoop", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimationGetLenght", 1, "fun [QV7_ANIM] F", 0},
    {"QV7AnimationGetLength", 1, "fun [QV7_ANIM] F", 0},
    {"QV7AnimationGetTimePosition", 1, "fun [QV7_ANIM] F", 0},
    {"QV7AnimationGetWeight", 1, "fun [QV7_ANIM] F", 0},
    {"QV7AnimationHasEnded", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimationNumOfAnimationTrack", 1, "fun [QV7_ANIM] I", 0},
    {"QV7ObjectSkeletonNumOfAnimations", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetVertexAnimations", 1, "fun [QV7_OBJECT] [QV7_ANIM r1]", 0},
    {"QV7ObjectGetAnimations", 1, "fun [QV7_OBJECT] [QV7_ANIM r1]", 0},
    {"QV7AnimationListAnimTrack", 1, "fun [QV7_ANIM] [QV7_ANIMTRACK r1]", 0},
    {"QV7ObjectGetDisplaySkeleton", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectHasSkeleton", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectIsHardwareSkinningEnabled", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSkeletonSetBindPose", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSkeletonSetBlendMode", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectSkeletonGetBlendMode", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetDisplaySkeleton", 2, "fun [QV7_OBJECT I] QV7_OBJECT", 0},
    {"QV7AnimationAddTime", 2, "fun [QV7_ANIM F] I", 0},
    {"QV7AnimationDestroy", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimationGetAnimTrack", 2, "fun [QV7_ANIM I] QV7_ANIMTRACK", 0},
    {"QV7AnimationSetSpeed", 2, "fun [QV7_ANIM F] I", 0},
    {"QV7AnimationGetSpeed", 1, "fun [QV7_ANIM] F", 0},
    {"QV7CbAnimationEnded", 3, "fun [QV7_ANIM fun [QV7_ANIM u0] u1 u0] QV7_ANIM", 0},
    {"QV7AnimationCreateAnimTrack", 3, "fun [QV7_ANIM QV7_OBJECT I] QV7_ANIMTRACK", 0},
    {"QV7AnimationSetSkipFrame", 2, "fun [QV7_ANIM I] I", 0},
    {"QV7AnimationGetSkipFrame", 1, "fun [QV7_ANIM] I", 0},
    {"QV7AnimTrackCreateSequenceKey", 5, "fun [QV7_ANIMTRACK QV7_ANIM F F F] I", 0},
    {"QV7AnimTrackGetSequenceKey", 2, "fun [QV7_ANIMTRACK I] [QV7_ANIM F F F F]", 0},
    {"QV7AnimTrackSetSequenceKey", 5, "fun [QV7_ANIMTRACK I F F F] I", 0},
    {"QV7AnimTrackMoveSequenceKey", 3, "fun [QV7_ANIMTRACK I I] I", 0},
}};

const std::array<NativeDefinition, QV7_ANIM_ROWS>& natQV7Anim()
{
  // Built on the first call and kept for the life of the program, so later loads reuse the same
  // rows and the pointer handed to the registration stays valid.
  static const std::array<NativeDefinition, QV7_ANIM_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    // The groups are asked in this order and the first match wins, so a name present in two groups
    // would take the earlier one's function.
    for (NativeFunction (*find)(const char*) : {QV7animNative, QV7animSkeletonNative, QV7animTrackNative,
                                                QV7animSequenceKeyNative})
      if (const NativeFunction built = find(name)) return built;
    // Reached by a name that no group lists, a misspelt row or a constant's name for instance.
    return NativeFunction(nullptr);
  });
  return rows;
}

}  // namespace

int getAnimationCallbackEndEvent(Mmachine* m, int64_t animation, int64_t)
{
  // The index 0 must match the one QV7CbAnimationEnded stores under. A non-zero result means there
  // is nothing to call, so the hook ends quietly before the call step.
  if (QV7ww.OBJbeginreflex(m, QV7plugin.types[QV7T_ANIM], animation, 0) != 0) return 0;
  // The 0 is the number of extra arguments: the script function receives just its animation and
  // the user value, as its type fun [QV7_ANIM u0] u1 says.
  return QV7ww.OBJcallreflex(m, 0);
}

int KIVOloadAnim(Mmachine* m, CBmachine*)
{
  // Comes first, since a reset after the next line would put the event number back to -1.
  QV7animPkg.reset();
  QV7animPkg.ANIMATION_END_EVENT = QV7ww.OBJgetUserEvent();
  // Needs the number taken just above, because the hook is bound to that number and not to a name.
  QV7ww.OBJdefEvent(QV7animPkg.ANIMATION_END_EVENT, getAnimationCallbackEndEvent);
  const std::array<NativeDefinition, QV7_ANIM_ROWS>& rows = natQV7Anim();
  // The same constant sizes the array and gives the row count, so the two can't drift apart when
  // rows are added.
  return QV7ww.PKhardpak2(m, "QV7Anim.pkg", QV7_ANIM_ROWS, rows.data());
}
