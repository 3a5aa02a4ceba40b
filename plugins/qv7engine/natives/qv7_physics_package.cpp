// The physics package: its 176 rows in their fixed order (18 constants,
// then the natives), the world natives, the body creation natives and the
// lookups between bodies and nodes, the loader and the event hooks.
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <array>
#include <string>
#include <unordered_map>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/qv7_shape.h"

using QV7::SBody;
using QV7::SNode;
using QV7::SPhysicWorld;
using QV7::SScene;
using QV7::SShape;
using QV7args::arg;
using QV7args::field;
using QV7args::floatOf;
using QV7args::floatWord;

// Holds -1 for each event until KIVOloadPhysics has taken the numbers.
QV7physicsPackage QV7physicsPkg;

namespace {

// A row is name, argument count, type and value. Constants have the count -1 and carry their value
// last; natives have 0 there and get their function by name from physicsNative. A tuple counts as
// one argument, so QV7BodyCreateBox has 2, and QV7PhysicsContraintAddVehicleTire has 11: the
// joint, the node, seven floats and two integers. In callback rows u0 ties the user value's type
// to the function's second argument. The array size is QV7_PHYSICS_ROWS: one row too many does not
// compile, one too few leaves an empty row at the end.
constexpr std::array<QV7packageRow, QV7_PHYSICS_ROWS> kRows = {{
    {"QV7_TYPE_BODY_BOX", -1, "I", 1},
    {"QV7_TYPE_BODY_CONE", -1, "I", 2},
    {"QV7_TYPE_BODY_ELLIPSOID", -1, "I", 3},
    {"QV7_TYPE_BODY_CAPSULE", -1, "I", 4},
    {"QV7_TYPE_BODY_CYLINDER", -1, "I", 5},
    {"QV7_TYPE_BODY_COMPOUND", -1, "I", 6},
    {"QV7_TYPE_BODY_CHAMFERCYLINDRE", -1, "I", 7},
    {"QV7_TYPE_BODY_PYRAMID", -1, "I", 8},
    {"QV7_TYPE_BODY_SHAPE", -1, "I", 9},
    {"QV7_TYPE_BODY_CONCAVE", -1, "I", 10},
    {"QV7_TYPE_BODY_TREE", -1, "I", 11},
    {"QV7_PA_DEFAULT", -1, "I", 0},
    {"QV7_PA_MEDIUM", -1, "I", 1},
    {"QV7_PA_BEST", -1, "I", 2},
    {"QV7_SM_EXACT", -1, "I", 0},
    {"QV7_SM_ADAPTATIVE", -1, "I", 1},
    {"QV7_FM_EXACT", -1, "I", 0},
    {"QV7_FM_ADAPTATIVE", -1, "I", 1},
    {"QV7WorldSetFPS", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WorldSetSize", 3, "fun [QV7_SCENE [F F F] [F F F]] I", 0},
    {"QV7WorldGetFPS", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WorldSetFrictionModel", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WorldGetFrictionModel", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WorldSetPlateformArchitecture", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WorldGetPlateformArchitecture", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WorldSetSolverModel", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WorldGetSolverModel", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WorldSetEnabled", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WorldGetEnabled", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WorldShowLines", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7WorldSetGravity", 2, "fun [QV7_SCENE [F F F]] I", 0},
    {"QV7WorldGetGravity", 1, "fun [QV7_SCENE] [F F F]", 0},
    {"QV7WorldReset", 1, "fun [QV7_SCENE] I", 0},
    {"QV7WorldSetBodiesInitialState", 1, "fun [QV7_SCENE] I", 0},
    {"QV7BodyCreateBox", 2, "fun [QV7_OBJECT [F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateEllipsoid", 2, "fun [QV7_OBJECT [F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateCapsule", 3, "fun [QV7_OBJECT F F] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateChamferCylinder", 3, "fun [QV7_OBJECT F F] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateCone", 3, "fun [QV7_OBJECT F F] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateCylinder", 3, "fun [QV7_OBJECT F F] QV7_PHYSICBODY", 0},
    {"QV7BodyCreatePyramid", 2, "fun [QV7_OBJECT [F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateBoxExt", 4, "fun [QV7_OBJECT [F F F] [F F F] [F F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateEllipsoidExt", 4, "fun [QV7_OBJECT [F F F] [F F F] [F F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateCapsuleExt", 5, "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateChamferCylinderExt", 5, "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateConeExt", 5, "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateCylinderExt", 5, "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreatePyramidExt", 4, "fun [QV7_OBJECT [F F F] [F F F] [F F F F]] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateCollisionTree", 2, "fun [QV7_OBJECT I] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateShape", 2, "fun [QV7_OBJECT F] QV7_PHYSICBODY", 0},
    {"QV7BodyCreateConcaveShape", 2, "fun [QV7_OBJECT F] QV7_PHYSICBODY", 0},
    {"QV7BodyGetShapeDefinition", 1, "fun [QV7_PHYSICBODY] [I F [F F] [F F F] [F F F] [F F F F]]", 0},
    {"QV7BodySetMass", 2, "fun [QV7_PHYSICBODY F] I", 0},
    {"QV7BodyCreateBasicJointUpVector", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyDestroyBasicJointUpVector", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodyHasBasicJointUpVector", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodySetForce", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyAddForce", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyGetForce", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodyAddGlobalForce", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyAddLocalForce", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyAddTorque", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodySetTorque", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodySetOmega", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodySetVelocity", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyAddImpulse", 3, "fun [QV7_PHYSICBODY [F F F] [F F F]] I", 0},
    {"QV7BodyMoveTo", 3, "fun [QV7_PHYSICBODY [F F F] F] I", 0},
    {"QV7BodyRotateTo", 3, "fun [QV7_PHYSICBODY [F F F F] F] I", 0},
    {"QV7BodySetPositionOrientation", 3, "fun [QV7_PHYSICBODY [F F F] [F F F F]] I", 0},
    {"QV7BodySetAngularDamping", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodySetCenterOfMass", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodySetMassMatrix", 3, "fun [QV7_PHYSICBODY F [F F F]] I", 0},
    {"QV7BodyGetAngularDamping", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodyGetOmega", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodyGetTorque", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodySetConstantForce", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyAddConstantForce", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyGetConstantForce", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodySetConstantTorque", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyAddConstantTorque", 2, "fun [QV7_PHYSICBODY [F F F]] I", 0},
    {"QV7BodyGetConstantTorque", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodySetLinearDamping", 2, "fun [QV7_PHYSICBODY F] I", 0},
    {"QV7BodySetAutoSleep", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodySetType", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodySetInitialState", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodySetContiniousCollisionMode", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodyCalculateOffset", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodyGetLinearDamping", 1, "fun [QV7_PHYSICBODY] F", 0},
    {"QV7BodyGetInvMass", 1, "fun [QV7_PHYSICBODY] [F [F F F]]", 0},
    {"QV7BodyGetMassMatrix", 1, "fun [QV7_PHYSICBODY] [F [F F F]]", 0},
    {"QV7BodyGetAutoSleep", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodyGetSleepingState", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodyGetType", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodyGetContiniousCollisionMode", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodyGetCenterOfMass", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodyGetVelocity", 1, "fun [QV7_PHYSICBODY] [F F F]", 0},
    {"QV7BodyGetPositionOrientation", 1, "fun [QV7_PHYSICBODY] [[F F F] [F F F F]]", 0},
    {"QV7BodySetFreeze", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodyGetFreeze", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodySetSimulation", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodyGetSimulation", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodySetGravityEnable", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodyGetGravityEnable", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodyGetSceneNode", 1, "fun [QV7_PHYSICBODY] QV7_OBJECT", 0},
    {"QV7BodySetIgnoreCollision", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodyGetIgnoreCollision", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodySetFluid", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7BodyGetFluid", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodySetFluidVolumeRatio", 2, "fun [QV7_PHYSICBODY F] I", 0},
    {"QV7BodyGetFluidVolumeRatio", 1, "fun [QV7_PHYSICBODY] F", 0},
    {"QV7BodyDestroy", 1, "fun [QV7_PHYSICBODY] I", 0},
    {"QV7BodyShowDebug", 2, "fun [QV7_PHYSICBODY I] I", 0},
    {"QV7SceneNodeGetBody", 1, "fun [QV7_OBJECT] QV7_PHYSICBODY", 0},
    {"QV7BodySetMaterial", 2, "fun [QV7_PHYSICBODY QV7_PHYSICMATERIAL] I", 0},
    {"QV7BodyGetMaterial", 1, "fun [QV7_PHYSICBODY] QV7_PHYSICMATERIAL", 0},
    {"QV7PhysicsMaterialCreate", 2, "fun [QV7_SCENE S] QV7_PHYSICMATERIAL", 0},
    {"QV7PhysicsMaterialDestroy", 1, "fun [QV7_PHYSICMATERIAL] I", 0},
    {"QV7PhysicsMaterialSetDefaultElasticity", 3, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F] I", 0},
    {"QV7PhysicsMaterialSetDefaultFriction", 4, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F F] I", 0},
    {"QV7PhysicsMaterialSetDefaultSoftness", 3, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F] I", 0},
    {"QV7PhysicsMaterialSetDefaultCollidable", 3, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL I] I", 0},
    {"QV7PhysicsMaterialSetSurfaceThickness", 3, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F] I", 0},
    {"QV7PhysicsMaterialSetContiniousCollisionMode", 3, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL I] I", 0},
    {"QV7CbMaterialCollision", 4, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL fun [QV7_SCENE u0 QV7_PHYSICBODY QV7_PHYSICBODY [F F F] [F F F] [F F F] F] u1 u0 ] I", 0},
    {"QV7CbMaterialOverlapStarted", 4, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL fun [QV7_SCENE u0 QV7_PHYSICBODY QV7_PHYSICBODY] u1 u0 ] I", 0},
    {"QV7CbMaterialOverlapEnded", 4, "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL fun [QV7_SCENE u0 QV7_PHYSICBODY QV7_PHYSICBODY] u1 u0 ] I", 0},
    {"QV7CbBodyLeaveWorld", 3, "fun [QV7_PHYSICBODY fun [QV7_PHYSICBODY u0] u1 u0] QV7_PHYSICBODY", 0},
    {"QV7PhysicsGetMaterial", 2, "fun [QV7_SCENE S] QV7_PHYSICMATERIAL", 0},
    {"QV7PhysicsGetMaterialName", 1, "fun [QV7_PHYSICMATERIAL] S", 0},
    {"QV7PhysicsRayCast", 4, "fun [QV7_SCENE [F F F] [F F F] F] [QV7_PHYSICBODY F [F F F]]", 0},
    {"QV7PhysicsRayCastExt", 4, "fun [QV7_SCENE [F F F] [F F F] F] [[QV7_PHYSICBODY F [F F F]] r1]", 0},
    {"QV7PhysicsContraintDestroy", 1, "fun [QV7_PHYSICCONTRAINT] I", 0},
    {"QV7PhysicsContraintSetCollisionState", 2, "fun [QV7_PHYSICCONTRAINT I] I", 0},
    {"QV7PhysicsContraintGetCollisionState", 1, "fun [QV7_PHYSICCONTRAINT] I", 0},
    {"QV7PhysicsContraintSetStiffness", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintGetStiffness", 1, "fun [QV7_PHYSICCONTRAINT] F", 0},
    {"QV7PhysicsContraintCreateBallAndSocket", 5, "fun [QV7_SCENE QV7_PHYSICBODY QV7_PHYSICBODY [F F F] I] QV7_PHYSICCONTRAINT]", 0},
    {"QV7PhysicsContraintSetBallAndSocketLimits", 4, "fun [QV7_PHYSICCONTRAINT F F F] I", 0},
    {"QV7PhysicsContraintSetBallAndSocketControlled", 2, "fun [QV7_PHYSICCONTRAINT I] I", 0},
    {"QV7PhysicsContraintSetBallAndSocketAngularVelocity", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintSetBallAndSocketYawAngle", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintSetBallAndSocketPitchAngle", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintSetBallAndSocketRollAngle", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintGetBallAndSocketAngle", 1, "fun [QV7_PHYSICCONTRAINT] [F F F]", 0},
    {"QV7PhysicsContraintGetBallAndSocketOmega", 1, "fun [QV7_PHYSICCONTRAINT] [F F F]", 0},
    {"QV7PhysicsContraintGetBallAndSocketForce", 1, "fun [QV7_PHYSICCONTRAINT] [F F F]", 0},
    {"QV7PhysicsContraintCreateHinge", 6, "fun [QV7_SCENE QV7_PHYSICBODY QV7_PHYSICBODY [F F F] [F F F] I] QV7_PHYSICCONTRAINT]", 0},
    {"QV7PhysicsContraintSetHingeLimits", 3, "fun [QV7_PHYSICCONTRAINT F F] I", 0},
    {"QV7PhysicsContraintGetHingeAngle", 1, "fun [QV7_PHYSICCONTRAINT] F", 0},
    {"QV7PhysicsContraintGetHingeOmega", 1, "fun [QV7_PHYSICCONTRAINT] F", 0},
    {"QV7PhysicsContraintGetHingeForce", 1, "fun [QV7_PHYSICCONTRAINT] [F F F]", 0},
    {"QV7PhysicsContraintSetHingeMotorAngle", 4, "fun [QV7_PHYSICCONTRAINT F F F] I", 0},
    {"QV7PhysicsContraintSetHingeMotorOmega", 3, "fun [QV7_PHYSICCONTRAINT F F] I", 0},
    {"QV7PhysicsContraintSetHingeTorque", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintSetHingeBrake", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintSetHingeMotorEnable", 2, "fun [QV7_PHYSICCONTRAINT I] I", 0},
    {"QV7PhysicsContraintCreateSlider", 7, "fun [QV7_SCENE QV7_PHYSICBODY QV7_PHYSICBODY [F F F] [F F F] I I] QV7_PHYSICCONTRAINT]", 0},
    {"QV7PhysicsContraintSetSliderLimits", 3, "fun [QV7_PHYSICCONTRAINT F F] I", 0},
    {"QV7PhysicsContraintSetSliderSpring", 3, "fun [QV7_PHYSICCONTRAINT F F] I", 0},
    {"QV7PhysicsContraintSetSliderFriction", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintGetSliderVelocity", 1, "fun [QV7_PHYSICCONTRAINT] F", 0},
    {"QV7PhysicsContraintGetSliderForce", 1, "fun [QV7_PHYSICCONTRAINT] [F F F]", 0},
    {"QV7PhysicsContraintGetSliderPosition", 1, "fun [QV7_PHYSICCONTRAINT] F", 0},
    {"QV7PhysicsContraintSetSliderMotorEnable", 2, "fun [QV7_PHYSICCONTRAINT I] I", 0},
    {"QV7PhysicsContraintSetSliderMotorVelocity", 3, "fun [QV7_PHYSICCONTRAINT F F] I", 0},
    {"QV7PhysicsContraintCreateVehicle", 2, "fun [QV7_SCENE QV7_PHYSICBODY] QV7_PHYSICCONTRAINT", 0},
    {"QV7PhysicsContraintAddVehicleTire", 11, "fun [QV7_PHYSICCONTRAINT QV7_OBJECT F F F F F F F I I] I", 0},
    {"QV7PhysicsContraintGetVehicleSpeed", 1, "fun [QV7_PHYSICCONTRAINT] F", 0},
    {"QV7PhysicsContraintSetVehicleSteerAngle", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintSetVehicleDrivingTorque", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintSetVehicleBrake", 2, "fun [QV7_PHYSICCONTRAINT F] I", 0},
    {"QV7PhysicsContraintGetVehicleOnAir", 1, "fun [QV7_PHYSICCONTRAINT] I", 0},
    {"QV7PhysicsContraintGetVehicleTireAngularVelocity", 2, "fun [QV7_PHYSICCONTRAINT QV7_OBJECT] F", 0},
    {"QV7PhysicsContraintGetVehicleTireOnAir", 2, "fun [QV7_PHYSICCONTRAINT QV7_OBJECT] I", 0},
    {"QV7WorldApplyImpulsePoint", 4, "fun [QV7_SCENE [F F F] F F] I", 0},
    {"QV7CbBodyImpulseHit", 3, "fun [QV7_PHYSICBODY fun [QV7_PHYSICBODY u0] u1 u0] QV7_PHYSICBODY", 0},
}};

// The pointer value is the key that OBJfindTH and OBJdelTH take for an engine object. The step
// through intptr_t lets a pointer of any width become the 64-bit key.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
// argc must be the number of arguments still on the stack. Natives that pull all but the first
// argument pass 1, whatever number their row declares.
int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
int giveOne(Mmachine* m, int argc) { return give(m, argc, ITOO(1)); }

int32_t objectOf(Mmachine* m, QV7type type, const void* object) { return QV7physicsObjectOf(m, type, object); }

// The world of a scene word; null for nil, a scene that is gone or one
// without a world.
SPhysicWorld* worldOf(Mmachine* m, int32_t word)
{
  if (word == NIL) return nullptr;
  auto* scene = static_cast<SScene*>(QV7ww.MMreadPointer(m, word));
  return scene ? scene->GetPhysicsWorld() : nullptr;
}
SBody* bodyOf(Mmachine* m, int32_t word)
{
  // A null here means either a nil word or an object whose body is gone; callers treat the two
  // alike. The word must come from an argument declared QV7_PHYSICBODY, as the cast is unchecked.
  return word == NIL ? nullptr : static_cast<SBody*>(QV7ww.MMreadPointer(m, word));
}
SNode* nodeOf(Mmachine* m, int32_t word)
{
  return word == NIL ? nullptr : static_cast<SNode*>(QV7ww.MMreadPointer(m, word));
}

// The three floats of a tuple; false when the tuple or one of them is nil.
bool vectorOf(Mmachine* m, int32_t tuple, Ogre::Vector3& v)
{
  // The components are written as they are read, so v is half filled after a failure: [1.0 nil
  // 3.0] sets the first component and then gives false. Callers must drop v in that case.
  if (tuple == NIL) return false;
  for (int i = 0; i < 3; i++) {
    const int32_t w = field(m, tuple, i);
    if (w == NIL) return false;
    v[i] = floatOf(w);
  }
  return true;
}
// An offset: zero for a nil tuple, a nil or NaN component reading 0.0.
Ogre::Vector3 offsetOf(Mmachine* m, int32_t tuple)
{
  // More lenient than vectorOf, since an offset is optional: [nil 2.0 3.0] is read as (0, 2, 3)
  // here, where vectorOf would refuse it.
  if (tuple == NIL) return Ogre::Vector3::ZERO;
  return Ogre::Vector3(floatOf(field(m, tuple, 0)), floatOf(field(m, tuple, 1)), floatOf(field(m, tuple, 2)));
}
// An orientation [x y z w]: the identity for a nil tuple.
Ogre::Quaternion orientationOf(Mmachine* m, int32_t tuple)
{
  // Ogre's constructor takes w first while the script tuple has it last, so field 3 is read first.
  // The tuple [0.0 0.0 0.0 1.0] therefore gives w = 1, the identity.
  if (tuple == NIL) return Ogre::Quaternion::IDENTITY;
  return Ogre::Quaternion(floatOf(field(m, tuple, 3)), floatOf(field(m, tuple, 0)), floatOf(field(m, tuple, 1)),
                          floatOf(field(m, tuple, 2)));
}
float atLeastThousandth(float f) { return f == 0.0f ? 0.001f : f; }

// Pushes the floats as one tuple; false when the heap is full.
bool pushFloats(Mmachine* m, const float* f, int n)
{
  // Floats pushed before a failure are not taken back here; that is left to the caller that
  // started building the value.
  for (int i = 0; i < n; i++)
    if (QV7ww.MMpush(m, floatWord(f[i])) < 0) return false;
  return QV7args::makeTuple(m, n);
}

// Runs f; a renderer exception logs "An exception has occurred: %s\n" at
// mask 16 and false comes back.
template <class F>
bool guarded(F&& f)
{
  // The false result lets each caller choose its own answer: the rate and size setters turn it
  // into the integer 0, the architecture and solver natives into nil.
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
  return false;
}

// ---- the world ------------------------------------------------------------------------------

// (scene, value): set(world, value word) decides the result.
template <class Set>
int setWorld(Mmachine* m, Set set)
{
  // The value is passed on as a raw word, nil included, so each set function has to decide what
  // nil means: the rate setter ignores it, the solver setter reads it as 1 and the gravity setter
  // refuses it.
  const int32_t value = QV7ww.MMpull(m);
  SPhysicWorld* world = worldOf(m, QV7ww.MMget(m, 0));
  if (!world) return giveNil(m, 1);
  return give(m, 1, set(world, value));
}
template <class Get>
int getWorld(Mmachine* m, Get get)
{
  // Serves natives whose sole argument is the scene. That includes actions such as QV7WorldReset,
  // whose function does its work and returns 1.
  SPhysicWorld* world = worldOf(m, arg(m, 1, 0));
  if (!world) return giveNil(m, 1);
  return give(m, 1, get(world));
}

// Only a rate above 0 is passed on; the world keeps at least 120.
int QV7WorldSetFPS(Mmachine* m)
{
  return setWorld(m, [](SPhysicWorld* world, int32_t w) {
    const int rate = OTOI(w);
    // A rate of 0 or -5 answers 1 like a success and leaves the world's rate as it was. The
    // integer 0 is the answer when the world throws.
    if (rate <= 0) return ITOO(1);
    return guarded([&] { world->SetPhysicFPS(rate); }) ? ITOO(1) : ITOO(0);
  });
}
int QV7WorldGetFPS(Mmachine* m)
{
  return getWorld(m, [](SPhysicWorld* world) { return ITOO(world->GetPhysicFPS()); });
}

// (scene, minimum, maximum): the world keeps no size.
int QV7WorldSetSize(Mmachine* m)
{
  // The scene is below the two tuples, so both are pulled before it can be read with MMget. A nil
  // tuple or a nil component in either one refuses the call before the world is asked.
  const int32_t maxWord = QV7ww.MMpull(m);
  const int32_t minWord = QV7ww.MMpull(m);
  SPhysicWorld* world = worldOf(m, QV7ww.MMget(m, 0));
  Ogre::Vector3 low, high;
  if (!world || !vectorOf(m, minWord, low) || !vectorOf(m, maxWord, high)) return giveNil(m, 1);
  return give(m, 1, guarded([&] { world->SetPhysicWorldSize(low, high); }) ? ITOO(1) : ITOO(0));
}

// The friction model is the solver's: both answer nil.
int QV7WorldSetFrictionModel(Mmachine* m) { return giveNil(m, 2); }
int QV7WorldGetFrictionModel(Mmachine* m) { return giveNil(m, 1); }

int QV7WorldSetPlateformArchitecture(Mmachine* m)
{
  return setWorld(m, [](SPhysicWorld* world, int32_t w) {
    int value = OTOI(w);
    // Values outside the three QV7_PA constants are clamped instead of refused: -3 becomes 0 and 5
    // becomes 2. Nil reads as a negative number and so becomes 0.
    value = value < 0 ? 0 : value > 2 ? 2 : value;
    return guarded([&] { world->SetPhysicPlatformArchitecture(value); }) ? ITOO(1) : NIL;
  });
}
int QV7WorldGetPlateformArchitecture(Mmachine* m)
{
  return getWorld(m, [](SPhysicWorld* world) {
    // The world's getter may throw, so it runs inside guarded. The initial 0 is not given to the
    // script in that case, because the failure selects nil.
    int device = 0;
    return guarded([&] { device = world->GetPhysicPlatformArchitecture(); }) ? ITOO(device) : NIL;
  });
}

// A negative model (nil too) is 1.
int QV7WorldSetSolverModel(Mmachine* m)
{
  return setWorld(m, [](SPhysicWorld* world, int32_t w) {
    // Just the negative side is replaced: -4 becomes 1, while 0 stays 0 and a value such as 7 goes
    // to the world as it is.
    const int model = OTOI(w) < 0 ? 1 : OTOI(w);
    return guarded([&] { world->SetPhysicSolverModel(model); }) ? ITOO(1) : NIL;
  });
}
int QV7WorldGetSolverModel(Mmachine* m)
{
  return getWorld(m, [](SPhysicWorld* world) { return ITOO(world->GetPhysicSolverModel()); });
}

// Only the integer 0 disables: nil and negative integers enable.
int QV7WorldSetEnabled(Mmachine* m)
{
  return setWorld(m, [](SPhysicWorld* world, int32_t w) {
    // The word holds the integer shifted left by one, so shifting it back as unsigned gives zero
    // for the integer 0 and something else for 2 or -1. A signed comparison such as w > 1 would
    // turn nil and negative values into off.
    world->SetPhysicWorldEnable((static_cast<uint32_t>(w) >> 1) != 0);
    return ITOO(1);
  });
}
int QV7WorldGetEnabled(Mmachine* m)
{
  return getWorld(m, [](SPhysicWorld* world) { return ITOO(world->GetPhysicWorldEnable() ? 1 : 0); });
}

// Only the integer 1 shows the lines.
int QV7WorldShowLines(Mmachine* m)
{
  return setWorld(m, [](SPhysicWorld* world, int32_t w) {
    // Compares whole script words, so there is nothing to convert and no nil to test for: 2, 0 and
    // nil all hide the lines.
    world->SetPhysicDebugEnable(w == ITOO(1));
    return ITOO(1);
  });
}

int QV7WorldSetGravity(Mmachine* m)
{
  return setWorld(m, [m](SPhysicWorld* world, int32_t tuple) {
    Ogre::Vector3 gravity;
    // An incomplete vector leaves the gravity as it was, because the world is called after all
    // three components have been read.
    if (!vectorOf(m, tuple, gravity)) return NIL;
    world->SetPhysicGravity(gravity);
    return ITOO(1);
  });
}
int QV7WorldGetGravity(Mmachine* m)
{
  // Written without getWorld, since the result is a tuple that has to be built on the stack and
  // not a single word that a function can return.
  SPhysicWorld* world = worldOf(m, arg(m, 1, 0));
  if (!world) return giveNil(m, 1);
  // Kept in a local variable, so the pointer that ptr() gives stays valid while the floats are
  // pushed.
  const Ogre::Vector3 gravity = world->GetPhysicGravity();
  const int rc = QV7args::giveBuilt(m, 1, [&] { return pushFloats(m, gravity.ptr(), 3); });
  return rc < 0 ? 0 : rc;  // a full heap gives nil
}

int QV7WorldReset(Mmachine* m)
{
  // The answer is 1 whenever the scene has a world, even if that world holds no bodies.
  return getWorld(m, [](SPhysicWorld* world) {
    world->ResetPhysicWorld();
    return ITOO(1);
  });
}
int QV7WorldSetBodiesInitialState(Mmachine* m)
{
  return getWorld(m, [](SPhysicWorld* world) {
    world->SetPhysicBodiesInitialState();
    return ITOO(1);
  });
}
// The body's node keeps its pose now as the one a reset returns to.
int QV7BodySetInitialState(Mmachine* m)
{
  // The pose is kept by the node, not by the body, so the call goes through the body's parent
  // node. QV7WorldSetBodiesInitialState asks the world to do this for its bodies.
  SBody* body = bodyOf(m, arg(m, 1, 0));
  if (!body) return giveNil(m, 1);
  body->GetParentNode()->StoreInitialPRS();
  return giveOne(m, 1);
}

// (body, mass): the inertia comes from the shape; 0 makes it static. The
// first of the dynamics natives, with the switch below, so that a script
// can drop a body.
int QV7BodySetMass(Mmachine* m)
{
  const int32_t massWord = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  // A nil mass is refused here because floatOf would read it as 0.0, and a mass of 0 makes the
  // body static.
  if (!body || massWord == NIL) return giveNil(m, 1);
  body->SetMass(floatOf(massWord));
  return giveOne(m, 1);
}
// (body, switch): on for an integer of 1 or more (nil is off); off
// freezes the body, on unfreezes it.
int QV7BodySetSimulation(Mmachine* m)
{
  const int32_t flagWord = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  if (!body) return giveNil(m, 1);
  // Tests the script word itself: the integer 0 is the word 0 and 1 is the word 2, so being above
  // 1 means an integer of at least 1. Nil and negative integers are negative words and switch the
  // body off, the opposite of QV7WorldSetEnabled.
  body->EnableSimulation(flagWord > 1);
  return giveOne(m, 1);
}

// ---- body creation --------------------------------------------------------------------------

// The node's previous body goes first, through its object when it has
// one; a body without object is deleted here, as nothing else could
// reach it.
void dropBody(Mmachine* m, SNode* node)
{
  // The node is asked for its body again after this, because deleting the script object can
  // already have removed the body. The pointer in old must not be used past this line.
  if (SBody* old = node->GetBody()) QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_PHYSICBODY], handleOf(old));
  if (node->GetBody()) node->DeleteBody();
}

// Decides whether a renderer exception during a creation is logged at mask 2 or just answered with
// nil. The hull and collision tree natives use Quiet, the others Log.
enum class Catch { Log, Quiet };

// A creation with its arguments popped but the node's: the node checks,
// the old body dropped, the scene's channel, then make(node) (which reads
// its parameters and may give null, refusing them); the new body's object
// takes the node's place. Every failure gives nil.
template <class Make>
int createWith(Mmachine* m, SNode* node, bool entityOnly, Catch how, Make make)
{
  // These checks come before the old body is dropped, so a node without a scene or a world keeps
  // the body it has.
  if (!node || !node->GetParentScene() || !node->GetParentScene()->GetPhysicsWorld()) return giveNil(m, 1);
  // The type test has to come before the cast to SEntity, and the short circuit guarantees it.
  // Shapes built from a mesh need an entity that has its Ogre object.
  if (entityOnly && (node->GetNodeType() != SNode::SO_ENTITY ||
                     !static_cast<QV7::SEntity*>(node)->getOgreEntityPointer()))
    return giveNil(m, 1);
  // From here on a failure leaves the node without a body. A nil component in a size is found
  // inside make, after this line, and so costs the old body; a nil size tuple is refused by the
  // caller before it.
  dropBody(m, node);
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_SCENE], handleOf(node->GetParentScene()));
  if (record < 0) return giveNil(m, 1);
  // Field 1 of a record is the channel, field 0 the object's script value, as QV7physicsObjectOf
  // reads it. The body's object is created on the channel of its scene.
  const int32_t channel = QV7ww.MMfetch(m, record, 1);
  SBody* body = nullptr;
  // Lets make refuse its parameters without throwing. A refusal and a null body end the same way,
  // in nil without a log.
  bool refused = false;
  try {
    body = make(node, refused);
  } catch (const Ogre::Exception& e) {
    if (how == Catch::Log) QV7ww.MMechostr(2, "Cannot create body: %s\n", e.getDescription().c_str());
    return giveNil(m, 1);
  }
  if (refused || !body) return giveNil(m, 1);
  // The node word is removed just before createBody leaves the new object, so that the object
  // takes its place as the single result. Until then it stayed on the stack for giveNil to
  // replace.
  QV7ww.MMpull(m);
  const int rc = createBody(m, channel, node);
  // With a negative status the top slot is set to nil and the status is passed on; otherwise the
  // result is brought to 0. The body itself stays on the node, and dropBody handles one without an
  // object at the next creation.
  if (rc < 0) QV7ww.MMset(m, 0, NIL);
  return rc < 0 ? rc : 0;
}

// (node, size): a nil component gives nil; components as read.
template <SBody* (SNode::*Create)(const Ogre::Vector3&)>
int createSized(Mmachine* m)
{
  // The Create template parameter's type selects the SNode overload that takes a size alone;
  // createSizedExt picks the one with offset and orientation under the same name. A nil tuple is
  // refused here, before createWith drops the old body.
  const int32_t sizeWord = QV7ww.MMpull(m);
  const int32_t nodeWord = QV7ww.MMget(m, 0);
  if (nodeWord == NIL || sizeWord == NIL) return giveNil(m, 1);
  return createWith(m, nodeOf(m, nodeWord), false, Catch::Log, [&](SNode* node, bool& refused) -> SBody* {
    Ogre::Vector3 size;
    // Runs inside make, so the size tuple is read after the node has passed its checks.
    if (!vectorOf(m, sizeWord, size)) {
      refused = true;
      return nullptr;
    }
    return (node->*Create)(size);
  });
}
// (node, size, offset, orientation): a component reading 0.0 is 0.001.
template <SBody* (SNode::*Create)(const Ogre::Vector3&, const Ogre::Vector3&, const Ogre::Quaternion&)>
int createSizedExt(Mmachine* m)
{
  // Pulled in reverse order of the arguments: orientation, offset, size. Only the size must be
  // given; a nil offset or orientation falls back to zero or the identity when make reads it.
  const int32_t orientationWord = QV7ww.MMpull(m);
  const int32_t offsetWord = QV7ww.MMpull(m);
  const int32_t sizeWord = QV7ww.MMpull(m);
  const int32_t nodeWord = QV7ww.MMget(m, 0);
  if (nodeWord == NIL || sizeWord == NIL) return giveNil(m, 1);
  return createWith(m, nodeOf(m, nodeWord), false, Catch::Log, [&](SNode* node, bool& refused) -> SBody* {
    Ogre::Vector3 size;
    if (!vectorOf(m, sizeWord, size)) {
      refused = true;
      return nullptr;
    }
    // A size of [0.0 2.0 0.5] is created as 0.001, 2.0, 0.5. The plain version, createSized,
    // passes the 0.0 on unchanged.
    for (int i = 0; i < 3; i++) size[i] = atLeastThousandth(size[i]);
    return (node->*Create)(size, offsetOf(m, offsetWord), orientationOf(m, orientationWord));
  });
}
// (node, radius, height); with raise, a value reading 0.0 is 0.001.
template <SBody* (SNode::*Create)(const float&, const float&), bool Raise>
int createRound(Mmachine* m)
{
  const int32_t heightWord = QV7ww.MMpull(m);
  const int32_t radiusWord = QV7ww.MMpull(m);
  const int32_t nodeWord = QV7ww.MMget(m, 0);
  // A nil radius or height ends the call while the node still has its old body.
  if (nodeWord == NIL || radiusWord == NIL || heightWord == NIL) return giveNil(m, 1);
  float radius = floatOf(radiusWord), height = floatOf(heightWord);
  // Raise is set for the capsule alone. The plain cone, cylinder and chamfer cylinder get a 0.0 as
  // it is, whereas all four have it raised in createRoundExt.
  if (Raise) radius = atLeastThousandth(radius), height = atLeastThousandth(height);
  return createWith(m, nodeOf(m, nodeWord), false, Catch::Log,
                    [&](SNode* node, bool&) { return (node->*Create)(radius, height); });
}
template <SBody* (SNode::*Create)(const float&, const float&, const Ogre::Vector3&, const Ogre::Quaternion&)>
int createRoundExt(Mmachine* m)
{
  const int32_t orientationWord = QV7ww.MMpull(m);
  const int32_t offsetWord = QV7ww.MMpull(m);
  const int32_t heightWord = QV7ww.MMpull(m);
  const int32_t radiusWord = QV7ww.MMpull(m);
  const int32_t nodeWord = QV7ww.MMget(m, 0);
  if (nodeWord == NIL || radiusWord == NIL || heightWord == NIL) return giveNil(m, 1);
  // Both numbers are converted before createWith runs, so unlike a size tuple they cannot be
  // refused after the old body is gone.
  const float radius = atLeastThousandth(floatOf(radiusWord)), height = atLeastThousandth(floatOf(heightWord));
  return createWith(m, nodeOf(m, nodeWord), false, Catch::Log, [&](SNode* node, bool&) {
    // The offset and orientation are read here, when the body is made; both readers accept nil and
    // so cannot refuse the creation.
    return (node->*Create)(radius, height, offsetOf(m, offsetWord), orientationOf(m, orientationWord));
  });
}
// (node, tolerance): a hull of the entity's mesh; nil tolerance is 0.0.
template <SBody* (SNode::*Create)(const float&)>
int createHull(Mmachine* m)
{
  // The tolerance is converted at once, with no nil test, because nil is allowed and reads as 0.0.
  // The node must be an entity, as the hull is made from its mesh.
  const float tolerance = floatOf(QV7ww.MMpull(m));
  const int32_t nodeWord = QV7ww.MMget(m, 0);
  if (nodeWord == NIL) return giveNil(m, 1);
  return createWith(m, nodeOf(m, nodeWord), true, Catch::Quiet,
                    [&](SNode* node, bool&) { return (node->*Create)(tolerance); });
}
// (node, ignored): the entity's triangles, not optimised.
int QV7BodyCreateCollisionTree(Mmachine* m)
{
  // The integer still has to come off the stack, although its value is not used, so that the node
  // is on top and one argument remains.
  QV7ww.MMpull(m);
  const int32_t nodeWord = QV7ww.MMget(m, 0);
  if (nodeWord == NIL) return giveNil(m, 1);
  return createWith(m, nodeOf(m, nodeWord), true, Catch::Quiet,
                    [](SNode* node, bool&) { return node->CreateTreeBody(false); });
}

// [kind tolerance [radius height] size offset orientation]. The
// orientation of a capsule or cylinder is the one given at creation: its
// base rotation is the quarter turn about Z times that one.
int QV7BodyGetShapeDefinition(Mmachine* m)
{
  SBody* body = bodyOf(m, arg(m, 1, 0));
  // A body that is gone and a body without a shape both give nil.
  SShape* shape = body ? body->GetShape() : nullptr;
  if (!shape) return giveNil(m, 1);
  const int kind = shape->GetType();
  // Fields that do not apply to the shape keep these zeros, so the tuple has the same form for
  // each kind: a box has tolerance 0 and [0.0 0.0] for radius and height, a cone has a zero size.
  float tolerance = 0, round[2] = {0, 0};
  Ogre::Vector3 size = Ogre::Vector3::ZERO;
  // Offset and rotation are read for each kind of shape, outside the switch; just capsules and
  // cylinders need their rotation corrected.
  const Ogre::Vector3 offset = shape->GetBaseOffset();
  Ogre::Quaternion q = shape->GetBaseRotation();
  switch (kind) {
    case SShape::SHAPE_BOX: size = static_cast<QV7::SShapeBox*>(shape)->GetSize(); break;
    case SShape::SHAPE_ELLIPSOID: size = static_cast<QV7::SShapeEllipsoid*>(shape)->GetSize(); break;
    case SShape::SHAPE_PYRAMID: size = static_cast<QV7::SShapePyramid*>(shape)->GetSize(); break;
    case SShape::SHAPE_CAPSULE:
    // The stored rotation is Q * given, with Q the quarter turn, so the inverse goes on the left:
    // Q⁻¹ * Q * given = given. Quaternion products do not commute, and multiplying on the right
    // would give another orientation. The case then falls through, as radius and height are read
    // in the same way as for cones.
    case SShape::SHAPE_CYLINDER: q = SShape::QUARTER_TURN.Inverse() * q; [[fallthrough]];
    case SShape::SHAPE_CONE:
    case SShape::SHAPE_CHAMFER_CYLINDER:
      // The four round shapes share the base SShapeRound, so one cast serves them all.
      round[0] = static_cast<QV7::SShapeRound*>(shape)->GetRadius();
      round[1] = static_cast<QV7::SShapeRound*>(shape)->GetHeight();
      break;
    case SShape::SHAPE_CONVEX_HULL: tolerance = static_cast<QV7::SShapeConvexHull*>(shape)->GetTolerance(); break;
    case SShape::SHAPE_CONCAVE_HULL: tolerance = static_cast<QV7::SShapeConcaveHull*>(shape)->GetTolerance(); break;
    default: break;
  }
  // Put into script order with w last, the order orientationOf reads, so the result can be passed
  // back to a creation native with an orientation.
  const float orientation[4] = {q.x, q.y, q.z, q.w};
  // Six values are pushed in the order of the declared result and then folded into one tuple:
  // kind, tolerance, the radius and height pair, size, offset and orientation. The first push that
  // fails stops the chain.
  const int rc = QV7args::giveBuilt(m, 1, [&] {
    return QV7ww.MMpush(m, ITOO(kind)) >= 0 && QV7ww.MMpush(m, floatWord(tolerance)) >= 0 &&
           pushFloats(m, round, 2) && pushFloats(m, size.ptr(), 3) && pushFloats(m, offset.ptr(), 3) &&
           pushFloats(m, orientation, 4) && QV7args::makeTuple(m, 6);
  });
  return rc < 0 ? 0 : rc;  // a full heap gives nil
}

int QV7SceneNodeGetBody(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  // The scene and its world are checked before the body is asked for. A node without a body also
  // ends in nil, because objectOf accepts null.
  if (!node || !node->GetParentScene() || !node->GetParentScene()->GetPhysicsWorld()) return giveNil(m, 1);
  return give(m, 1, objectOf(m, QV7T_PHYSICBODY, node->GetBody()));
}
int QV7BodyGetSceneNode(Mmachine* m)
{
  SBody* body = bodyOf(m, arg(m, 1, 0));
  if (!body) return giveNil(m, 1);
  // The node's script object is looked up by its pointer; a node that has no object bound to it
  // gives nil, although the body is there.
  return give(m, 1, objectOf(m, QV7T_OBJECT, body->GetParentNode()));
}
// 1 also for a body whose object is gone.
int QV7BodyDestroy(Mmachine* m)
{
  const int32_t word = arg(m, 1, 0);
  if (word == NIL) return giveNil(m, 1);
  // Deletes by the script word, so no body pointer is read first and an object whose body has gone
  // needs no case of its own. Nil gives nil here, unlike QV7PhysicsMaterialDestroy, which answers
  // 0.
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_PHYSICBODY], word);
  return giveOne(m, 1);
}

NativeFunction physicsNative(const char* name)
{
  // Built on the first lookup and kept. The templates appear here as instances, one for each SNode
  // creation method; for a method with overloads the template's parameter type decides which one
  // is meant.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7WorldSetFPS", QV7WorldSetFPS},
      {"QV7WorldSetSize", QV7WorldSetSize},
      {"QV7WorldGetFPS", QV7WorldGetFPS},
      {"QV7WorldSetFrictionModel", QV7WorldSetFrictionModel},
      {"QV7WorldGetFrictionModel", QV7WorldGetFrictionModel},
      {"QV7WorldSetPlateformArchitecture", QV7WorldSetPlateformArchitecture},
      {"QV7WorldGetPlateformArchitecture", QV7WorldGetPlateformArchitecture},
      {"QV7WorldSetSolverModel", QV7WorldSetSolverModel},
      {"QV7WorldGetSolverModel", QV7WorldGetSolverModel},
      {"QV7WorldSetEnabled", QV7WorldSetEnabled},
      {"QV7WorldGetEnabled", QV7WorldGetEnabled},
      {"QV7WorldShowLines", QV7WorldShowLines},
      {"QV7WorldSetGravity", QV7WorldSetGravity},
      {"QV7WorldGetGravity", QV7WorldGetGravity},
      {"QV7WorldReset", QV7WorldReset},
      {"QV7WorldSetBodiesInitialState", QV7WorldSetBodiesInitialState},
      {"QV7BodySetInitialState", QV7BodySetInitialState},
      {"QV7BodySetMass", QV7BodySetMass},
      {"QV7BodySetSimulation", QV7BodySetSimulation},
      {"QV7BodyCreateBox", createSized<&SNode::CreateBoxBody>},
      {"QV7BodyCreateEllipsoid", createSized<&SNode::CreateEllipsoidBody>},
      {"QV7BodyCreatePyramid", createSized<&SNode::CreatePyramidBody>},
      {"QV7BodyCreateCapsule", createRound<&SNode::CreateCapsuleBody, true>},
      {"QV7BodyCreateChamferCylinder", createRound<&SNode::CreateChamferCylinderBody, false>},
      {"QV7BodyCreateCone", createRound<&SNode::CreateConeBody, false>},
      {"QV7BodyCreateCylinder", createRound<&SNode::CreateCylinderBody, false>},
      {"QV7BodyCreateBoxExt", createSizedExt<&SNode::CreateBoxBody>},
      {"QV7BodyCreateEllipsoidExt", createSizedExt<&SNode::CreateEllipsoidBody>},
      {"QV7BodyCreatePyramidExt", createSizedExt<&SNode::CreatePyramidBody>},
      {"QV7BodyCreateCapsuleExt", createRoundExt<&SNode::CreateCapsuleBody>},
      {"QV7BodyCreateChamferCylinderExt", createRoundExt<&SNode::CreateChamferCylinderBody>},
      {"QV7BodyCreateConeExt", createRoundExt<&SNode::CreateConeBody>},
      {"QV7BodyCreateCylinderExt", createRoundExt<&SNode::CreateCylinderBody>},
      {"QV7BodyCreateShape", createHull<&SNode::CreateConvexHullBody>},
      {"QV7BodyCreateConcaveShape", createHull<&SNode::CreateConcaveHullBody>},
      {"QV7BodyCreateCollisionTree", QV7BodyCreateCollisionTree},
      {"QV7BodyGetShapeDefinition", QV7BodyGetShapeDefinition},
      {"QV7SceneNodeGetBody", QV7SceneNodeGetBody},
      {"QV7BodyGetSceneNode", QV7BodyGetSceneNode},
      {"QV7BodyDestroy", QV7BodyDestroy},
  };
  // This map is asked first, then the body, joint and material lookups, and the first that knows
  // the name wins. A native listed here, such as QV7BodySetMass, therefore hides one of the same
  // name in the others. A name known to none gives null.
  const auto it = natives.find(name);
  if (it != natives.end()) return it->second;
  if (const NativeFunction body = QV7physicsBodyNative(name)) return body;
  if (const NativeFunction joint = QV7physicsJointNative(name)) return joint;
  return QV7physicsMaterialNative(name);
}

const std::array<NativeDefinition, QV7_PHYSICS_ROWS>& natQV7Phys()
{
  // Built once and kept in static storage, so the pointer given to PKhardpak2 stays valid after
  // KIVOloadPhysics returns, and a second load uses the same table.
  static const std::array<NativeDefinition, QV7_PHYSICS_ROWS> rows = QV7packageTable<kRows>(physicsNative);
  return rows;
}

}  // namespace

// Makes the lookup reachable from outside, since physicsNative itself has internal linkage.
NativeFunction QV7physicsNative(const char* name) { return physicsNative(name); }

int32_t QV7physicsObjectOf(Mmachine* m, QV7type type, const void* object)
{
  // Null is accepted so that callers can pass the result of a getter directly, such as the body of
  // a node that has none.
  if (!object) return NIL;
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[type], handleOf(object));
  if (record < 0) return NIL;
  const int32_t value = QV7ww.MMfetch(m, record, 0);
  // A zero in field 0 counts as no object and is turned into nil, the same answer as for an engine
  // object without a record.
  return value == 0 ? NIL : value;
}

int getPhysicsImpulseHitCallback(Mmachine* m, int64_t body, int64_t)
{
  // The body arrives as a key and is not dereferenced, so an event that comes after the body is
  // gone does no harm: the key is not found and 0 is returned. Looking first also keeps a missing
  // object apart from a failure of OBJbeginreflex, whose status is passed on.
  if (body == 0 || QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_PHYSICBODY], body) < 0) return 0;
  const int rc = QV7ww.OBJbeginreflex(m, QV7plugin.types[QV7T_PHYSICBODY], body, 0);
  if (rc != 0) return rc;
  // No argument is added: the function declared for QV7CbBodyImpulseHit takes just the body and
  // the user value, which OBJbeginreflex has already put in place.
  return QV7ww.OBJcallreflex(m, 0);
}

int KIVOloadPhysics(Mmachine* m, CBmachine*)
{
  // Puts the event numbers back to -1 before new ones are taken, so none from an earlier load
  // remains.
  QV7physicsPkg.reset();
  using Hook = int (*)(Mmachine*, int64_t, int64_t);
  // The order has to follow the enum QV7physicsEvent, because the loop uses one index for both the
  // event number and its handler. Swapping two entries would run the overlap handler for a
  // collision event, or the reverse. These positions are not reflex numbers: the collision is
  // event entry 2 but reflex 0.
  const Hook hooks[QV7_PHYSICS_EVENTS] = {getMaterialOverlapStartedCallback, getMaterialOverlapEndedCallback,
                                          getMaterialContactCallback, getPhysicsImpulseHitCallback};
  for (int i = 0; i < QV7_PHYSICS_EVENTS; i++) {
    // Each number is stored as soon as it is taken, since the impulse event's number is read back
    // from this array after the loop.
    QV7physicsPkg.events[i] = QV7ww.OBJgetUserEvent();
    QV7ww.OBJdefEvent(QV7physicsPkg.events[i], hooks[i]);
  }
  // The world cannot know the number in advance, because it is handed out at load; this has to
  // follow the loop that takes it.
  SPhysicWorld::sImpulseHitEvent = QV7physicsPkg.events[QV7PE_IMPULSE_HIT];
  SPhysicWorld::sContraintGone = QV7unbindContraint;
  // The three report handlers are also given to the world as plain functions, indexed by the
  // world's own REPORT constants. Contact and ended stand in another order here than in the hooks
  // array, so the two lists must not be merged by position.
  SPhysicWorld::sReportHandlers[SPhysicWorld::REPORT_STARTED] = getMaterialOverlapStartedCallback;
  SPhysicWorld::sReportHandlers[SPhysicWorld::REPORT_CONTACT] = getMaterialContactCallback;
  SPhysicWorld::sReportHandlers[SPhysicWorld::REPORT_ENDED] = getMaterialOverlapEndedCallback;
  const std::array<NativeDefinition, QV7_PHYSICS_ROWS>& rows = natQV7Phys();
  // Registration comes last, when the events and the world's handlers are in place, and its status
  // is the result of the load.
  return QV7ww.PKhardpak2(m, "QV7Phys.pkg", QV7_PHYSICS_ROWS, rows.data());
}

int KIVOfreePhysics() { return 0; }
