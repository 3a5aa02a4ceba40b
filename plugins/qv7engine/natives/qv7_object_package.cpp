// The scene-object package's table: 22 constants (node kinds, navigation
// roles, character states) and 95 natives, in their fixed order.
#include <array>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/navigation/qv7_scene_crowd.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"

// The one instance behind the extern declaration. Its event number is 0 until KIVOloadObject has
// run, and each load replaces it.
QV7objectPackage QV7objectPkg;

namespace {

// A row holds a name, an argument count, a type and a value. A count of -1 marks a constant, whose
// value is the last field; natives have 0 there. A tuple counts as one argument, so
// QV7ObjectSetCharacterDestination, fun [QV7_OBJECT [F F F] I] I, has 3. That count must equal the
// one its native passes to arg and give, or the stack is read and popped wrongly. The navigation
// numbers must match the SRecastCrowdManager roles, because QV7ObjectSetNavigationType hands them
// on untranslated. When rows are added, QV7_OBJECT_ROWS has to grow too: one row too many does not
// compile, while one too few leaves an empty row at the end.
constexpr std::array<QV7packageRow, QV7_OBJECT_ROWS> kRows = {{
    {"QV7_TYPE_NODE", -1, "I", 0},
    {"QV7_TYPE_ENTITY", -1, "I", 1},
    {"QV7_TYPE_CAMERA", -1, "I", 2},
    {"QV7_TYPE_LIGHT", -1, "I", 3},
    {"QV7_TYPE_SKELETON", -1, "I", 4},
    {"QV7_TYPE_BONE", -1, "I", 5},
    {"QV7_TYPE_PARTICLE", -1, "I", 6},
    {"QV7_TYPE_CUBE_MAP", -1, "I", 7},
    {"QV7_TYPE_REFLECTION_MAP", -1, "I", 8},
    {"QV7_TYPE_RENDER_TO_TEXTURE", -1, "I", 9},
    {"QV7_TYPE_LINE_ENTITY", -1, "I", 10},
    {"QV7_TYPE_VIRTUAL_POINTER", -1, "I", 11},
    {"QV7_NAVIGATION_MESH", -1, "I", 1},
    {"QV7_NAVIGATION_CONVEX_OBSTACLE", -1, "I", 4},
    {"QV7_NAVIGATION_BOX_OBSTACLE", -1, "I", 2},
    {"QV7_NAVIGATION_CYLINDER_OBSTACLE", -1, "I", 3},
    {"QV7_NAVIGATION_STEER_CHARACTER", -1, "I", 5},
    {"QV7_NAVIGATION_CHARACTER", -1, "I", 6},
    {"QV7_CHARACTER_STOPPED", -1, "I", 0},
    {"QV7_CHARACTER_MOVING", -1, "I", 1},
    {"QV7_CHARACTER_TARGET_REACHED", -1, "I", 2},
    {"QV7_CHARACTER_JUMP", -1, "I", 3},
    {"QV7ObjectRotate", 4, "fun [QV7_OBJECT F [F F F] I] I", 0},
    {"QV7ObjectShowBoundingBox", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectRotateYaw", 3, "fun [QV7_OBJECT F I] I", 0},
    {"QV7ObjectSetDirection", 3, "fun [QV7_OBJECT [F F F] I] I", 0},
    {"QV7ObjectGetDirection", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectGetDerivedDirection", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectGetDirectionAxis", 2, "fun [QV7_OBJECT [F F F]] [F F F]", 0},
    {"QV7ObjectGetDerivedDirectionAxis", 2, "fun [QV7_OBJECT [F F F]] [F F F]", 0},
    {"QV7ObjectLookAt", 3, "fun [QV7_OBJECT [F F F] I] I", 0},
    {"QV7ObjectSetVisible", 3, "fun [QV7_OBJECT I I] I", 0},
    {"QV7ObjectGetVisible", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetName", 1, "fun [QV7_OBJECT] S", 0},
    {"QV7ObjectSetOrientation", 2, "fun [QV7_OBJECT [F F F F]] I", 0},
    {"QV7ObjectAddOrientation", 2, "fun [QV7_OBJECT [F F F F]] I", 0},
    {"QV7ObjectResetToInitialOrientation", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetPosition", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7ObjectTranslate", 3, "fun [QV7_OBJECT [F F F] I] I", 0},
    {"QV7ObjectSetScale", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7ObjectGetOrientation", 1, "fun [QV7_OBJECT] [F F F F]", 0},
    {"QV7ObjectGetInitialOrientation", 1, "fun [QV7_OBJECT] [F F F F]", 0},
    {"QV7ObjectGetGlobalOrientation", 1, "fun [QV7_OBJECT] [F F F F]", 0},
    {"QV7ObjectSetGlobalOrientation", 2, "fun [QV7_OBJECT [F F F F]] I", 0},
    {"QV7ObjectGetPosition", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectGetInitialPosition", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectGetGlobalPosition", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectSetGlobalPosition", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7ObjectGetScale", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectGetInitialScale", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectGetMatrix", 1, "fun [QV7_OBJECT] [F F F F F F F F F F F F F F F F]", 0},
    {"QV7ObjectGetWorldMatrix", 1, "fun [QV7_OBJECT] [F F F F F F F F F F F F F F F F]", 0},
    {"QV7ObjectGetGlobalScale", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectSetGlobalScale", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7ObjectRotateRoll", 3, "fun [QV7_OBJECT F I] I", 0},
    {"QV7ObjectRotatePitch", 3, "fun [QV7_OBJECT F I] I", 0},
    {"QV7ObjectNbOfChild", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectRemoveAllChildren", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetChildren", 1, "fun [QV7_OBJECT] [QV7_OBJECT r1]", 0},
    {"QV7ObjectDestroy", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetInitialState", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectResetToInitialState", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetSceneRoot", 1, "fun [QV7_SCENE] QV7_OBJECT", 0},
    {"QV7ObjectGetParent", 1, "fun [QV7_OBJECT] QV7_OBJECT", 0},
    {"QV7ObjectGetScene", 1, "fun [QV7_OBJECT] QV7_SCENE", 0},
    {"QV7ObjectLink", 2, "fun [QV7_OBJECT QV7_OBJECT] I", 0},
    {"QV7ObjectGetPositionInObjectRef", 2, "fun [QV7_OBJECT QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectGetOrientationInObjectRef", 2, "fun [QV7_OBJECT QV7_OBJECT] [F F F F]", 0},
    {"QV7ObjectGetScaleInObjectRef", 2, "fun [QV7_OBJECT QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectUnlink", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetAutoTracking", 5, "fun [QV7_OBJECT QV7_OBJECT I [F F F] [F F F]] I", 0},
    {"QV7ObjectSetCastShadows", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectGetBoundingBoxInfo", 2, "fun [QV7_OBJECT I] [[F F F] [F F F] [F F F F]]", 0},
    {"QV7ObjectGetWorldBoundingBoxInfo", 2, "fun [QV7_OBJECT I] [[F F F] [F F F] [F F F F]]", 0},
    {"QV7ObjectGetCastShadows", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetMouseForeGround", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectSetMouseClick", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectGetMouseForeGround", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetMouseClick", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetFlags", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectGetFlags", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetRenderOverlay", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectSetRenderQueue", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectGetPolygonCount", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetVerticesCount", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetInfo", 3, "fun [QV7_VIEWPORT I I] [QV7_OBJECT QV7_MATERIAL I]", 0},
    {"QV7ObjectGetInfoEx", 3, "fun [QV7_VIEWPORT I I] [QV7_OBJECT QV7_MATERIAL I F I [F F F] [F F F] [F F F] [F F] [F F] [F F] [F F F] [F F]]", 0},
    {"QV7ObjectGetScreenCoord", 2, "fun [QV7_OBJECT QV7_VIEWPORT] [F F]", 0},
    {"QV7ObjectGetScreenPixelCoord", 2, "fun [QV7_OBJECT QV7_VIEWPORT] [I I]", 0},
    {"QV7ObjectGetNodeFacingOrientation", 4, "fun [QV7_OBJECT QV7_OBJECT [F F F] [I I I]] [F F F F]", 0},
    {"QV7ObjectSetRenderingDistance", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7ObjectGetRenderingDistance", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7ObjectGetAnimation", 2, "fun [QV7_OBJECT S] QV7_ANIM", 0},
    {"QV7ObjectCreateNodesAnimation", 3, "fun [QV7_OBJECT S F] QV7_ANIM", 0},
    {"QV7ObjectSetInheritOrientation", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectGetInheritOrientation", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectResetOrientation", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetAsStaticGeometry", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectGetAsStaticGeometry", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectGetType", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetNavigationType", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectGetNavigationType", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectSetNavigationSize", 3, "fun [QV7_OBJECT F F] I", 0},
    {"QV7ObjectGetNavigationSize", 1, "fun [QV7_OBJECT] [F F]", 0},
    {"QV7ObjectSetCharacterSize", 3, "fun [QV7_OBJECT F F] I", 0},
    {"QV7ObjectGetCharacterSize", 1, "fun [QV7_OBJECT] [F F]", 0},
    {"QV7ObjectSetCharacterPositionAuto", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ObjectSetCharacterLookingDirection", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7ObjectSetCharacterVelocity", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7ObjectGetCharacterVelocity", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7ObjectSetCharacterRandomSpeedRange", 3, "fun [QV7_OBJECT F F] I", 0},
    {"QV7ObjectSetCharacterSpeed", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7ObjectGetCharacterSpeed", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7ObjectSetCharacterDestination", 3, "fun [QV7_OBJECT [F F F] I] I", 0},
    {"QV7CbObjectCharacterEvent", 3, "fun [QV7_OBJECT fun [QV7_OBJECT u0 I] u1 u0] QV7_OBJECT", 0},
    {"QV7ObjectStopCharacter", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ObjectResumeCharacter", 1, "fun [QV7_OBJECT] I", 0},
}};

// Joins each row of kRows to its function. The result is a reference to a static array, so the
// address stays valid after the load and a second load uses the same rows again.
const std::array<NativeDefinition, QV7_OBJECT_ROWS>& objectRows()
{
  // The rows are a template argument, so kRows has to remain a constexpr object with static
  // storage. The lambda is the lookup from a native's name to its function, and it captures
  // nothing.
  static const std::array<NativeDefinition, QV7_OBJECT_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    // The groups are asked in this order and the first function found wins, so a name should
    // belong to one group only. For example, QV7ObjectStopCharacter gets null from the spatial and
    // view groups and is found in the navigation group, the last one. A new group of natives must
    // be listed here, or its names resolve to null.
    for (NativeFunction (*find)(const char*) :
         {QV7objectTransformNative, QV7objectTreeNative, QV7objectSpatialNative, QV7objectViewNative,
          QV7objectNavigationNative})
      if (const NativeFunction built = find(name)) return built;
    // The type is spelled out because both returns of the lambda must deduce the same type; a bare
    // nullptr would not match NativeFunction and would fail to compile.
    return NativeFunction(nullptr);
  });
  return rows;
}

}  // namespace

// The second parameter is unused: the rows come from objectRows. The steps run in order, so that
// the event has its number and its handler before the crowd learns the number, and scripts get the
// natives last.
int KIVOloadObject(Mmachine* m, CBmachine*)
{
  // Clears what an earlier load left, so nothing of the former state survives into this one.
  QV7objectPkg.reset();
  // The number comes from the VM at each load and may differ between loads, so it must be read
  // from the package state and not kept elsewhere as a constant.
  QV7objectPkg.characterEvent = QV7ww.OBJgetUserEvent();
  // The handler receives the two 64-bit values of a posted event: first the node's address, then
  // the word that packs its serial and state code.
  QV7ww.OBJdefEvent(QV7objectPkg.characterEvent, getObjectCharacterEvent);
  // The crowd code has its own static copy of the number, shared by all crowd managers. It has to
  // be written on every load, otherwise events would go out under the number of the previous one,
  // to which this load binds no handler.
  QV7::SCrowdManagerInst::sCharacterEvent = QV7objectPkg.characterEvent;
  // Taken by reference on purpose: the pointer passed below then leads into the static array and
  // not into a copy that ends with this function.
  const std::array<NativeDefinition, QV7_OBJECT_ROWS>& rows = objectRows();
  // The row count and the array's size are the same constant, so they cannot drift apart. The
  // result goes back to the caller unchanged, and the steps above are not undone when it reports a
  // failure.
  return QV7ww.PKhardpak2(m, "QV7Object.pkg", QV7_OBJECT_ROWS, rows.data());
}
