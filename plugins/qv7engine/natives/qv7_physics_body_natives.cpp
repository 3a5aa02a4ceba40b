// The physics package's body dynamics natives (mass, forces, motion,
// damping, flags, fluid mode, up joint, outline), its two ray casts, the
// radial impulse and the body callbacks.
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

using QV7::SBody;
using QV7::SPhysicWorld;
using QV7::SScene;
using QV7args::arg;
using QV7args::field;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

// argc is the number of arguments still on the VM stack at this moment, not the native's arity. A
// native that has already taken its later arguments with MMpull passes 1 here, while one that read
// through arg passes its full count.
int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
int giveOne(Mmachine* m, int argc) { return give(m, argc, ITOO(1)); }

// The cast is not checked at run time, so the word must come from a value that holds a body.
// Callers test for null before they touch the body.
SBody* bodyOf(Mmachine* m, int32_t word)
{
  return word == NIL ? nullptr : static_cast<SBody*>(QV7ww.MMreadPointer(m, word));
}
// Nil, a null scene pointer and a scene without a physics world all come back as null, so callers
// need a single test.
SPhysicWorld* worldOf(Mmachine* m, int32_t word)
{
  if (word == NIL) return nullptr;
  auto* scene = static_cast<SScene*>(QV7ww.MMreadPointer(m, word));
  return scene ? scene->GetPhysicsWorld() : nullptr;
}
// The way back from bodyOf: it finds the script object that stands for an engine body. The key is
// the body's address widened to 64 bits, so a body is found only if its object was registered
// under that same number.
int32_t bodyObject(Mmachine* m, const SBody* body)
{
  if (!body) return NIL;
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_PHYSICBODY],
                                         static_cast<int64_t>(reinterpret_cast<intptr_t>(body)));
  // A body without a script object is no error: it is reported as nil, and a ray hit on it still
  // carries its distance and normal.
  if (record < 0) return NIL;
  const int32_t value = QV7ww.MMfetch(m, record, 0);
  // A zero word in the record's first field means there is no object to hand out, and the script
  // sees nil instead.
  return value == 0 ? NIL : value;
}

// The three floats of a tuple; false when the tuple or one of them is nil.
bool vectorOf(Mmachine* m, int32_t tuple, Ogre::Vector3& v)
{
  if (tuple == NIL) return false;
  for (int i = 0; i < 3; i++) {
    const int32_t w = field(m, tuple, i);
    if (w == NIL) return false;
    // Components are written as they are read, so v is half filled after a failure: [1.0 nil 3.0]
    // sets x to 1.0 and then returns false. Callers must drop v when the result is false.
    v[i] = floatOf(w);
  }
  return true;
}
// Pushes the n floats in order and folds them into one tuple on top of the stack. After a false
// return some floats may already have been pushed, so call it only inside a build passed to
// giveTuple.
bool pushFloats(Mmachine* m, const float* f, int n)
{
  for (int i = 0; i < n; i++)
    if (QV7ww.MMpush(m, floatWord(f[i])) < 0) return false;
  return QV7args::makeTuple(m, n);
}
// A built result; a full heap gives nil.
template <class Build>
int giveTuple(Mmachine* m, int argc, Build build)
{
  const int rc = QV7args::giveBuilt(m, argc, build);
  // The negative code of a failed build is turned into 0, so the native ends normally and the
  // script only sees the nil.
  return rc < 0 ? 0 : rc;
}

// "1": the integer 1 only; "1 or more": the word above ITOO(0), nil false.
bool isOne(int32_t w) { return w != NIL && OTOI(w) == 1; }
// Compares the tagged word itself, where integer 0 is the word 1. It differs from isOne for larger
// integers: 2 freezes a body through this test, but switches gravity off through isOne.
bool oneOrMore(int32_t w) { return w > 1; }
// A kinematic gain: 1.0 for nil or above 1, 0.000001 for 0.0 or below.
float speedOf(int32_t w)
{
  // Nil has to be caught before floatOf, which would read it as 0.0 and so give the smallest gain
  // instead of the full one.
  if (w == NIL) return 1.0f;
  const float s = floatOf(w);
  // The result stays above zero and at most 1.0: 0.25 is kept, -2.0 becomes 0.000001 and 3.0
  // becomes 1.0.
  if (s <= 0.0f) return 0.000001f;
  return s > 1.0f ? 1.0f : s;
}

// ---- shapes of natives -------------------------------------------------------------------

// (body, [x y z]) -> 1; any nil gives nil and changes nothing.
template <void (*Apply)(SBody*, const Ogre::Vector3&)>
int setVector(Mmachine* m)
{
  // Arguments come off in reverse order. Once the tuple is pulled only the body is left, which is
  // why the body is read at depth 0 and the answers below use a count of 1.
  const int32_t tuple = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  Ogre::Vector3 v;
  if (!body || !vectorOf(m, tuple, v)) return giveNil(m, 1);
  Apply(body, v);
  return giveOne(m, 1);
}
// Read returns the vector by value. The local copy must outlive the build, because the lambda
// captures it by reference and pushes straight from its storage.
template <Ogre::Vector3 (*Read)(const SBody*)>
int getVector(Mmachine* m)
{
  SBody* body = bodyOf(m, arg(m, 1, 0));
  if (!body) return giveNil(m, 1);
  const Ogre::Vector3 v = Read(body);
  return giveTuple(m, 1, [&] { return pushFloats(m, v.ptr(), 3); });
}
// Read must return a finished VM word, made with bit, ITOO or floatWord, since it goes to the
// script unchanged.
template <int32_t (*Read)(const SBody*)>
int getWord(Mmachine* m)
{
  SBody* body = bodyOf(m, arg(m, 1, 0));
  if (!body) return giveNil(m, 1);
  return give(m, 1, Read(body));
}
// (body, word): Apply decides the result.
template <int32_t (*Apply)(SBody*, int32_t)>
int setWord(Mmachine* m)
{
  // The word may be nil when it reaches Apply; only a missing body is refused here. Each Apply
  // function therefore sets its own rule for nil: some refuse it, others take it as off.
  const int32_t w = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  if (!body) return giveNil(m, 1);
  return give(m, 1, Apply(body, w));
}
// Turns a C++ bool into the tagged integer 0 or 1, which the flag getters need as their VM word.
int32_t bit(bool b) { return ITOO(b ? 1 : 0); }

// ---- mass ---------------------------------------------------------------------------------

int QV7BodySetMassMatrix(Mmachine* m)
{
  const int32_t inertiaWord = QV7ww.MMpull(m);
  const int32_t massWord = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  Ogre::Vector3 inertia;
  // Both values are checked before the body is touched, so a bad inertia never leaves a new mass
  // behind.
  if (!body || massWord == NIL || !vectorOf(m, inertiaWord, inertia)) return giveNil(m, 1);
  body->SetMassMatrix(floatOf(massWord), inertia);
  return giveOne(m, 1);
}
// One body for two natives that return a mass and a vector. Both locals start uninitialised, so
// Read has to write both of them in every case.
template <void (SBody::*Read)(float&, Ogre::Vector3&) const>
int getMassPair(Mmachine* m)
{
  SBody* body = bodyOf(m, arg(m, 1, 0));
  if (!body) return giveNil(m, 1);
  float mass;
  Ogre::Vector3 inertia;
  (body->*Read)(mass, inertia);
  return giveTuple(m, 1, [&] {
    // The stack goes from mass, x, y, z to mass, [x y z] and then to [mass [x y z]]. The inner
    // tuple must be folded first, or the outer one would take the wrong two words.
    return QV7ww.MMpush(m, floatWord(mass)) >= 0 && pushFloats(m, inertia.ptr(), 3) && QV7args::makeTuple(m, 2);
  });
}

// ---- motion -------------------------------------------------------------------------------

int QV7BodyAddImpulse(Mmachine* m)
{
  const int32_t pointWord = QV7ww.MMpull(m);
  const int32_t velocityWord = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  Ogre::Vector3 velocity, point;
  if (!body || !vectorOf(m, velocityWord, velocity) || !vectorOf(m, pointWord, point)) return giveNil(m, 1);
  body->AddImpulse(velocity, point);
  return giveOne(m, 1);
}

// Only the target is required. A nil speed is accepted and means the full gain of 1.0.
int QV7BodyMoveTo(Mmachine* m)
{
  const int32_t speedWord = QV7ww.MMpull(m);
  const int32_t targetWord = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  Ogre::Vector3 target;
  if (!body || !vectorOf(m, targetWord, target)) return giveNil(m, 1);
  body->MoveToPosition(target, speedOf(speedWord));
  return giveOne(m, 1);
}

// [x y z w], nil components 0.0.
int QV7BodyRotateTo(Mmachine* m)
{
  const int32_t speedWord = QV7ww.MMpull(m);
  const int32_t q = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  if (!body || q == NIL) return giveNil(m, 1);
  // Ogre's constructor takes w first while the script tuple has it last, hence field 3 in front.
  // [0.0 0.0 0.0 1.0] becomes the identity rotation.
  const Ogre::Quaternion target(floatOf(field(m, q, 3)), floatOf(field(m, q, 0)), floatOf(field(m, q, 1)),
                                floatOf(field(m, q, 2)));
  body->RotateToOrientation(target, speedOf(speedWord));
  return giveOne(m, 1);
}

// The orientation is read [w x y z] here, unlike the getter.
int QV7BodySetPositionOrientation(Mmachine* m)
{
  const int32_t q = QV7ww.MMpull(m);
  const int32_t p = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  if (!body || p == NIL || q == NIL) return giveNil(m, 1);
  // Here a nil component reads as 0.0 and only a nil tuple is refused, unlike the natives that go
  // through vectorOf.
  const Ogre::Vector3 position(floatOf(field(m, p, 0)), floatOf(field(m, p, 1)), floatOf(field(m, p, 2)));
  // Field 0 goes to w, so [1.0 0.0 0.0 0.0] is no rotation, whereas [0.0 0.0 0.0 1.0] is a half
  // turn about z. A script must reorder what QV7BodyGetPositionOrientation gave before passing it
  // in.
  const Ogre::Quaternion orientation(floatOf(field(m, q, 0)), floatOf(field(m, q, 1)), floatOf(field(m, q, 2)),
                                     floatOf(field(m, q, 3)));
  body->SetPositionOrientation(position, orientation);
  return giveOne(m, 1);
}

// Gives [[x y z] [x y z w]], with the position and orientation read in a single call on the body.
int QV7BodyGetPositionOrientation(Mmachine* m)
{
  SBody* body = bodyOf(m, arg(m, 1, 0));
  if (!body) return giveNil(m, 1);
  Ogre::Vector3 p;
  Ogre::Quaternion q;
  body->GetPositionOrientation(p, q);
  // Ogre stores w first, so the components are copied into script order instead of being pushed
  // from the quaternion's own memory.
  const float orientation[4] = {q.x, q.y, q.z, q.w};
  return giveTuple(m, 1, [&] {
    return pushFloats(m, p.ptr(), 3) && pushFloats(m, orientation, 4) && QV7args::makeTuple(m, 2);
  });
}

// ---- flags, fluid, up joint ----------------------------------------------------------------

int32_t setAutoSleep(SBody* b, int32_t w)
{
  // Nil leaves the setting as it was and comes back as nil. Any integer other than 1 switches auto
  // sleep off.
  if (w == NIL) return NIL;
  b->SetAutoSleep(isOne(w));
  return ITOO(1);
}
int32_t setFreeze(SBody* b, int32_t w)
{
  // Nil is not refused: it counts as 0, so it unfreezes the body and the native still answers 1.
  b->SetFreezeState(oneOrMore(w));
  return ITOO(1);
}
int32_t setGravity(SBody* b, int32_t w)
{
  // Nil, 0 and 2 alike switch gravity off here, and the answer is 1 whatever the word was.
  b->SetGravityEnable(isOne(w));
  return ITOO(1);
}
int32_t setContinuous(SBody* b, int32_t w)
{
  // Both nil and the integer -1 are refused and leave the mode alone; other integers switch it on
  // only when they are 1.
  if (w == NIL || w == ITOO(-1)) return NIL;
  b->SetContinuousCollisionMode(isOne(w));
  return ITOO(1);
}
int32_t setIgnore(SBody* b, int32_t w)
{
  b->SetIgnoreCollision(oneOrMore(w));
  // Answers the word it was given instead of 1. A nil argument therefore gives nil even though it
  // has just switched the ignoring off.
  return w;
}
int32_t setType(SBody* b, int32_t w)
{
  if (w == NIL) return NIL;
  // The integer is passed on without a range check, and the script gets its own word back as the
  // sign of success.
  b->SetType(OTOI(w));
  return w;
}
int32_t showDebug(SBody* b, int32_t w)
{
  // Nil hides the debug outline, as 0 does, and still answers 1.
  b->ShowDebug(oneOrMore(w));
  return ITOO(1);
}
int32_t setFluid(SBody* b, int32_t w)
{
  // Follows the same rule as setContinuous: nil and -1 change nothing, 1 is on, the rest is off.
  if (w == NIL || w == ITOO(-1)) return NIL;
  b->SetFluidState(isOne(w));
  return ITOO(1);
}
int32_t setFluidRatio(SBody* b, int32_t w)
{
  if (w == NIL) return NIL;
  b->SetFluidVolumeRatio(floatOf(w));
  return ITOO(1);
}
// Linear damping is one float, so it goes through setWord; angular damping has a value per axis
// and goes through setVector.
int32_t setLinearDamping(SBody* b, int32_t w)
{
  if (w == NIL) return NIL;
  b->SetLinearDamping(floatOf(w));
  return ITOO(1);
}
// Nil components read 0.0.
int32_t destroyUpJoint(SBody* b)
{
  b->RemoveUpJoint();
  // Success is 0 here, not 1 as in the other natives. Nil still means that there was no body.
  return ITOO(0);
}

int QV7BodyCreateBasicJointUpVector(Mmachine* m)
{
  const int32_t pin = QV7ww.MMpull(m);
  SBody* body = bodyOf(m, QV7ww.MMget(m, 0));
  if (!body || pin == NIL) return giveNil(m, 1);
  // A pin may be given in part: [nil 1.0 nil] makes the axis (0, 1, 0).
  body->SetUpJoint(Ogre::Vector3(floatOf(field(m, pin, 0)), floatOf(field(m, pin, 1)), floatOf(field(m, pin, 2))));
  return giveOne(m, 1);
}

// ---- ray casts ------------------------------------------------------------------------------

// (scene, start, direction, distance): the world and the ray; false for
// any nil or a scene without world.
bool rayOf(Mmachine* m, SPhysicWorld*& world, Ogre::Vector3& start, Ogre::Vector3& direction, float& length)
{
  // The three pulls come before any check, so the scene alone is left on the stack whether this
  // returns true or false. Both callers rely on that when they answer with a count of 1.
  const int32_t lengthWord = QV7ww.MMpull(m);
  const int32_t directionWord = QV7ww.MMpull(m);
  const int32_t startWord = QV7ww.MMpull(m);
  const int32_t sceneWord = QV7ww.MMget(m, 0);
  if (sceneWord == NIL || directionWord == NIL || startWord == NIL || lengthWord == NIL) return false;
  world = worldOf(m, sceneWord);
  // On a false return the outputs may be null, unset or half written, so callers must leave
  // without using them.
  if (!world || !vectorOf(m, startWord, start) || !vectorOf(m, directionWord, direction)) return false;
  length = floatOf(lengthWord);
  return true;
}
// Builds one hit as [body distance [x y z]] on top of the stack. The body part is nil when the
// engine body has no script object.
bool pushHit(Mmachine* m, const SBody* body, float distance, const Ogre::Vector3& normal)
{
  return QV7ww.MMpush(m, bodyObject(m, body)) >= 0 && QV7ww.MMpush(m, floatWord(distance)) >= 0 &&
         pushFloats(m, normal.ptr(), 3) && QV7args::makeTuple(m, 3);
}

// Gives the single hit the world reports, or nil when nothing was struck. Bad arguments also give
// nil, so a script can't tell the two apart.
int QV7PhysicsRayCast(Mmachine* m)
{
  SPhysicWorld* world;
  Ogre::Vector3 start, direction;
  float length;
  if (!rayOf(m, world, start, direction, length)) return giveNil(m, 1);
  float distance = 0;
  Ogre::Vector3 normal = Ogre::Vector3::ZERO;
  SBody* body = world->PhysicsRayCast(start, direction, length, distance, normal);
  if (!body) return giveNil(m, 1);
  return giveTuple(m, 1, [&] { return pushHit(m, body, distance, normal); });
}

// Gives a list of hits in the order of the world's vector. The vector is held locally, since the
// build lambda reads it by reference.
int QV7PhysicsRayCastExt(Mmachine* m)
{
  SPhysicWorld* world;
  Ogre::Vector3 start, direction;
  float length;
  if (!rayOf(m, world, start, direction, length)) return giveNil(m, 1);
  const std::vector<QV7::MRAYINFO> hits = world->PhysicsRayCast(start, direction, length);
  return giveTuple(m, 1, [&] {
    for (const QV7::MRAYINFO& hit : hits)
      if (!pushHit(m, hit.body, hit.distance, hit.normal)) return false;
    // A list is nested pairs ending in nil, so the end goes on after the last hit and the pairs
    // are folded from the top. Hits A and B go from A, B, nil to A, [B nil] and then to [A [B
    // nil]]. That takes one fold per hit, and with no hits the nil alone is the empty list.
    if (QV7ww.MMpush(m, NIL) < 0) return false;
    for (size_t i = 0; i < hits.size(); i++)
      if (!QV7args::makeTuple(m, 2)) return false;
    return true;
  });
}

// ---- impulse point and callbacks -------------------------------------------------------------

// Nil radius and strength read 1.0.
int QV7WorldApplyImpulsePoint(Mmachine* m)
{
  const int32_t strengthWord = QV7ww.MMpull(m);
  const int32_t radiusWord = QV7ww.MMpull(m);
  const int32_t pointWord = QV7ww.MMpull(m);
  const int32_t sceneWord = QV7ww.MMget(m, 0);
  // Only the scene and the point are required; radius and strength have defaults and are left out
  // of this test.
  if (sceneWord == NIL || pointWord == NIL) return giveNil(m, 1);
  SPhysicWorld* world = worldOf(m, sceneWord);
  Ogre::Vector3 point;
  if (!world || !vectorOf(m, pointWord, point)) return giveNil(m, 1);
  world->ApplyImpulsePoint(point, floatOf(radiusWord, 1.0f), floatOf(strengthWord, 1.0f));
  return giveOne(m, 1);
}

// The body object stays as the result.
int QV7CbBodyImpulseHit(Mmachine* m) { return QV7ww.OBJaddreflex(m, QV7plugin.types[QV7T_PHYSICBODY], 0); }

// Bodies never leave the world: nothing is stored, nil comes back.
int QV7CbBodyLeaveWorld(Mmachine* m) { return giveNil(m, 3); }

// ---- the accessors the templates take --------------------------------------------------------

#define QV7_BODY_SET(name, expr) \
  void name(SBody* b, const Ogre::Vector3& v) { expr; }
// The templates need plain functions of one exact signature as arguments, so each body method gets
// a small wrapper. The expression may use only b, and v as well in a setter.
#define QV7_BODY_GET(name, expr) \
  Ogre::Vector3 name(const SBody* b) { return expr; }
// Most wrappers forward directly. addLocalForce and addGlobalForce instead read the stored force
// and set the sum: with (0, 1, 0) stored, adding (0, 2, 0) stores (0, 3, 0).
QV7_BODY_SET(setForce, b->SetForce(v))
QV7_BODY_SET(addForce, b->AddForce(v))
QV7_BODY_SET(setTorque, b->SetTorque(v))
QV7_BODY_SET(addTorque, b->AddTorque(v))
QV7_BODY_SET(setConstantForce, b->SetConstantForce(v))
QV7_BODY_SET(addConstantForce, b->AddConstantForce(v))
QV7_BODY_SET(setConstantTorque, b->SetConstantTorque(v))
QV7_BODY_SET(addConstantTorque, b->AddConstantTorque(v))
QV7_BODY_SET(addLocalForce, b->SetLocalForce(b->GetLocalForce() + v))
QV7_BODY_SET(addGlobalForce, b->SetGlobalForce(b->GetGlobalForce() + v))
QV7_BODY_SET(setVelocity, b->SetVelocity(v))
QV7_BODY_SET(setOmega, b->SetOmega(v))
QV7_BODY_SET(setCenterOfMass, b->SetCenterOfMass(v))
QV7_BODY_SET(setAngularDamping, b->SetAngularDamping(v))
QV7_BODY_GET(getForce, b->GetForce())
QV7_BODY_GET(getTorque, b->GetTorque())
QV7_BODY_GET(getConstantForce, b->GetConstantForce())
QV7_BODY_GET(getConstantTorque, b->GetConstantTorque())
QV7_BODY_GET(getVelocity, b->GetVelocity())
QV7_BODY_GET(getOmega, b->GetOmega())
QV7_BODY_GET(getCenterOfMass, b->GetCenterOfMass())
QV7_BODY_GET(calculateOffset, b->CalculateBodyOffset())
QV7_BODY_GET(getAngularDamping, b->GetAngularDamping())
#undef QV7_BODY_SET
#undef QV7_BODY_GET

int32_t getAutoSleep(const SBody* b) { return bit(b->GetAutoSleep()); }
int32_t getSleep(const SBody* b) { return bit(b->GetSleepState()); }
int32_t getFreeze(const SBody* b) { return bit(b->GetFreezeState()); }
int32_t getSimulation(const SBody* b) { return bit(b->GetSimulationState()); }
int32_t getGravity(const SBody* b) { return bit(b->GetGravityEnable()); }
int32_t getContinuous(const SBody* b) { return bit(b->GetContinuousCollisionMode()); }
int32_t getIgnore(const SBody* b) { return bit(b->GetIgnoreCollision()); }
int32_t getType(const SBody* b) { return ITOO(b->GetType()); }
int32_t getFluid(const SBody* b) { return bit(b->GetFluidState()); }
int32_t getFluidRatio(const SBody* b) { return floatWord(b->GetFluidWaterToVolumeRatio()); }
int32_t getLinearDamping(const SBody* b) { return floatWord(b->GetLinearDamping()); }
int32_t hasUpJoint(const SBody* b) { return bit(b->HasUpJoint()); }
// Needs its own native because destroyUpJoint changes the body and takes no word, so it fits
// neither getWord, which passes a const body, nor setWord, which expects a second argument.
int destroyUpJointNative(Mmachine* m)
{
  SBody* body = bodyOf(m, arg(m, 1, 0));
  if (!body) return giveNil(m, 1);
  return give(m, 1, destroyUpJoint(body));
}

}  // namespace

// Maps a native's name to its function, with null for a name that isn't in the table. The name
// must not be null, since a std::string is built from it for the search.
NativeFunction QV7physicsBodyNative(const char* name)
{
  // Built once, on the first call, and only read afterwards. Keys must match the requested names
  // letter for letter, including the spelling Continious; a key entered twice would keep just one
  // of its entries.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7BodySetMassMatrix", QV7BodySetMassMatrix},
      {"QV7BodyGetMassMatrix", getMassPair<&SBody::GetMassMatrix>},
      {"QV7BodyGetInvMass", getMassPair<&SBody::GetInvMass>},
      {"QV7BodySetCenterOfMass", setVector<setCenterOfMass>},
      {"QV7BodyGetCenterOfMass", getVector<getCenterOfMass>},
      {"QV7BodyCalculateOffset", getVector<calculateOffset>},
      {"QV7BodySetForce", setVector<setForce>},
      {"QV7BodyAddForce", setVector<addForce>},
      {"QV7BodyGetForce", getVector<getForce>},
      {"QV7BodySetTorque", setVector<setTorque>},
      {"QV7BodyAddTorque", setVector<addTorque>},
      {"QV7BodyGetTorque", getVector<getTorque>},
      {"QV7BodySetConstantForce", setVector<setConstantForce>},
      {"QV7BodyAddConstantForce", setVector<addConstantForce>},
      {"QV7BodyGetConstantForce", getVector<getConstantForce>},
      {"QV7BodySetConstantTorque", setVector<setConstantTorque>},
      {"QV7BodyAddConstantTorque", setVector<addConstantTorque>},
      {"QV7BodyGetConstantTorque", getVector<getConstantTorque>},
      {"QV7BodyAddLocalForce", setVector<addLocalForce>},
      {"QV7BodyAddGlobalForce", setVector<addGlobalForce>},
      {"QV7BodyAddImpulse", QV7BodyAddImpulse},
      {"QV7BodySetVelocity", setVector<setVelocity>},
      {"QV7BodyGetVelocity", getVector<getVelocity>},
      {"QV7BodySetOmega", setVector<setOmega>},
      {"QV7BodyGetOmega", getVector<getOmega>},
      {"QV7BodyMoveTo", QV7BodyMoveTo},
      {"QV7BodyRotateTo", QV7BodyRotateTo},
      {"QV7BodySetPositionOrientation", QV7BodySetPositionOrientation},
      {"QV7BodyGetPositionOrientation", QV7BodyGetPositionOrientation},
      {"QV7BodySetLinearDamping", setWord<setLinearDamping>},
      {"QV7BodyGetLinearDamping", getWord<getLinearDamping>},
      {"QV7BodySetAngularDamping", setVector<setAngularDamping>},
      {"QV7BodyGetAngularDamping", getVector<getAngularDamping>},
      {"QV7BodySetAutoSleep", setWord<setAutoSleep>},
      {"QV7BodyGetAutoSleep", getWord<getAutoSleep>},
      {"QV7BodyGetSleepingState", getWord<getSleep>},
      {"QV7BodySetFreeze", setWord<setFreeze>},
      {"QV7BodyGetFreeze", getWord<getFreeze>},
      {"QV7BodyGetSimulation", getWord<getSimulation>},
      {"QV7BodySetGravityEnable", setWord<setGravity>},
      {"QV7BodyGetGravityEnable", getWord<getGravity>},
      {"QV7BodySetContiniousCollisionMode", setWord<setContinuous>},
      {"QV7BodyGetContiniousCollisionMode", getWord<getContinuous>},
      {"QV7BodySetIgnoreCollision", setWord<setIgnore>},
      {"QV7BodyGetIgnoreCollision", getWord<getIgnore>},
      {"QV7BodySetType", setWord<setType>},
      {"QV7BodyGetType", getWord<getType>},
      {"QV7BodyShowDebug", setWord<showDebug>},
      {"QV7BodySetFluid", setWord<setFluid>},
      {"QV7BodyGetFluid", getWord<getFluid>},
      {"QV7BodySetFluidVolumeRatio", setWord<setFluidRatio>},
      {"QV7BodyGetFluidVolumeRatio", getWord<getFluidRatio>},
      {"QV7BodyCreateBasicJointUpVector", QV7BodyCreateBasicJointUpVector},
      {"QV7BodyDestroyBasicJointUpVector", destroyUpJointNative},
      {"QV7BodyHasBasicJointUpVector", getWord<hasUpJoint>},
      {"QV7PhysicsRayCast", QV7PhysicsRayCast},
      {"QV7PhysicsRayCastExt", QV7PhysicsRayCastExt},
      {"QV7WorldApplyImpulsePoint", QV7WorldApplyImpulsePoint},
      {"QV7CbBodyImpulseHit", QV7CbBodyImpulseHit},
      {"QV7CbBodyLeaveWorld", QV7CbBodyLeaveWorld},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
