// The physics package's joint natives: ball-and-socket, hinge and slider
// joints between a child body and a parent body or the world, and
// vehicles on a chassis with tires shown by nodes. Each native reads its
// arguments in place, then leaves one result.
#include <OgreVector.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_contraint.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

using QV7::SBallAndSocketContraint;
using QV7::SBody;
using QV7::SHingeContraint;
using QV7::SNode;
using QV7::SPhysicContraint;
using QV7::SPhysicWorld;
using QV7::SScene;
using QV7::SSliderContraint;
using QV7::SVehicleContraint;
using QV7args::arg;
using QV7args::field;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

using Kind = SPhysicContraint::PhysicContraintType;

// Ends a native by putting one result in place of its argc arguments. Once it has run, the
// arguments must not be read again, so each path through a native gives its result last and once.
int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
int giveOne(Mmachine* m, int argc) { return give(m, argc, ITOO(1)); }
// A flag goes back as the integer 1 or 0, so a false answer can be told from the nil that stands
// for a failed call.
int32_t bit(bool b) { return ITOO(b ? 1 : 0); }
// Strict test for script flags: just the integer 1 counts as true. Nil, 0 and also 2 or -1 all
// read as false.
bool isOne(int32_t w) { return w != NIL && OTOI(w) == 1; }
// The cast goes through intptr_t so that it is valid for either pointer width before the value is
// widened to 64 bits, the form in which OBJfindTH takes a handle.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Gives null for nil, and callers also take a null from a non-nil word to mean that the object was
// destroyed. The cast to T is unchecked, so the caller must know which type of object the word
// holds; for joints, jointOf checks the kind afterwards.
template <class T>
T* pointerOf(Mmachine* m, int32_t word)
{
  return word == NIL ? nullptr : static_cast<T*>(QV7ww.MMreadPointer(m, word));
}

// Gives a vector as a tuple of three floats. The build step runs inside giveBuilt, which is told
// by the returned false that the tuple could not be made.
int giveVector(Mmachine* m, int argc, const Ogre::Vector3& v)
{
  return QV7args::giveBuilt(m, argc, [&] {
    // Components are pushed in the order x, y, z, the same order in which vectorOr reads them. A
    // failed push stops the build at once, since makeTuple counts on three words being on the
    // stack.
    for (int i = 0; i < 3; i++)
      if (QV7ww.MMpush(m, floatWord(v[i])) < 0) return false;
    return QV7args::makeTuple(m, 3);
  });
}

// A factor: `ifNil` for nil, at most 1.
float factorOf(int32_t w)
{
  // Nil counts as 0.5 here. There is an upper bound but no lower one: 1.7 becomes 1, while 0.3 and
  // -0.2 pass unchanged.
  const float f = floatOf(w, 0.5f);
  return f > 1.0f ? 1.0f : f;
}

// The tuple's three floats; `ifNil` when the tuple or a component is nil.
Ogre::Vector3 vectorOr(Mmachine* m, int32_t tuple, const Ogre::Vector3& ifNil)
{
  // The fallback replaces the whole vector, never single components: with UNIT_Y as fallback, (2,
  // nil, 5) gives (0, 1, 0) and not (2, 1, 5).
  if (tuple == NIL) return ifNil;
  Ogre::Vector3 v;
  for (int i = 0; i < 3; i++) {
    // Each component is tested for nil before it is converted, because floatOf would turn a nil
    // into a number and the gap would go unnoticed.
    const int32_t w = field(m, tuple, i);
    if (w == NIL) return ifNil;
    v[i] = floatOf(w);
  }
  return v;
}

// The joint of argument 0 as kind K; null after giving the result: nil
// for a nil joint, nil and the native's bad-type line for a destroyed one
// or one of another kind (`kind` 0 takes any).
template <class K = SPhysicContraint>
K* jointOf(Mmachine* m, int argc, const char* name, int kind, int& rc)
{
  // When this returns null, the result has already been given and rc holds the native's return
  // code. The caller must then return rc at once, without reading arguments or giving a second
  // result. When a joint is returned, rc is left untouched and the arguments are still in place.
  const int32_t word = arg(m, argc, 0);
  auto* joint = pointerOf<SPhysicContraint>(m, word);
  // The kind is compared before the downcast because static_cast checks nothing at run time. K and
  // kind must therefore name the same joint type; with kind 0, K should stay at its default base
  // type.
  if (joint && (kind == 0 || joint->GetType() == kind)) return static_cast<K*>(joint);
  // Reached with a null joint or a wrong kind. A nil word stays quiet, while a word that is not
  // nil but yields no joint is a destroyed one and gets the log line.
  if (word != NIL) QV7ww.MMechostr(2, "%s bad joint type.\n", name);
  rc = giveNil(m, argc);
  return nullptr;
}

// ---- creators -----------------------------------------------------------------------------------

// What the creators share: the scene, its channel and world, the child
// and the optional parent, checked in that order.
struct Creation {
  // Scene that both bodies must belong to; it is also handed to the joint's constructor.
  SScene* scene = nullptr;
  // Channel word taken from the scene's record, under which bindJoint creates the joint's script
  // object.
  int32_t channel = NIL;
  SPhysicWorld* world = nullptr;
  SBody* child = nullptr;
  // Stays null when the joint has no parent body, in which case the child is joined to the world.
  SBody* parent = nullptr;
};

// False when the creator gives nil: nil arguments, a scene gone or
// without object, bodies outside it (logged), no world (logged).
bool readCreation(Mmachine* m, int argc, const char* name, bool withParent, Creation& c)
{
  // Argument 0 is the scene, 1 the child and 2, if withParent is set, the parent. Nothing here
  // changes the stack, so on false the creator itself still has to give nil.
  const int32_t sceneWord = arg(m, argc, 0), childWord = arg(m, argc, 1);
  if (sceneWord == NIL || childWord == NIL) return false;
  c.scene = pointerOf<SScene>(m, sceneWord);
  if (!c.scene) return false;
  // The scene's script object is looked up by its native pointer, because the channel is stored in
  // that object's record and not in the SScene. A negative index means that no such object exists.
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_SCENE], handleOf(c.scene));
  if (record < 0) return false;
  c.channel = QV7ww.MMfetch(m, record, 1);
  // Logs and returns false in one go, so that each failed body check can end the function with a
  // single return.
  const auto badBody = [&] {
    QV7ww.MMechostr(2, "%s bad body to create joint or the body is not in the same scene.\n", name);
    return false;
  };
  c.child = pointerOf<SBody>(m, childWord);
  // The tests run from left to right and each guards the next: the body must exist, then hang on a
  // node, and only then can that node be asked for its scene.
  if (!c.child || !c.child->GetParentNode() || c.child->GetParentNode()->GetParentScene() != c.scene) return badBody();
  // The vehicle creator passes false: it has just two arguments, so there is no argument 2 to
  // read.
  if (withParent) {
    // A null parent skips the checks below and leaves the joint tied to the world. That covers a
    // nil argument as well as a word whose body is gone.
    c.parent = pointerOf<SBody>(m, arg(m, argc, 2));
    // A body joined to itself would be a constraint of one body.
    if (c.parent && (c.parent == c.child || !c.parent->GetParentNode() ||
                     c.parent->GetParentNode()->GetParentScene() != c.child->GetParentNode()->GetParentScene()))
      return badBody();
  }
  // Fetched last, so a missing world is reported only once scene and bodies have passed their
  // checks.
  c.world = c.scene->GetPhysicsWorld();
  if (!c.world) {
    QV7ww.MMechostr(16, "%s : failed to create joint\n", name);
    return false;
  }
  return true;
}

// Registers the joint and gives its object in place of the arguments.
int bindJoint(Mmachine* m, int argc, const Creation& c, SPhysicContraint* joint)
{
  // The arguments are pulled in the steps below, so a creator must have read all of them, pivot,
  // pin and flags included, before it calls this.
  c.world->AddPhysicContraint(joint);
  // The stack is cleared of all argc arguments first, so that the new object ends up where they
  // were. argc must match the native's real count, or the caller's own stack would be disturbed.
  for (int i = 0; i < argc; i++) QV7ww.MMpull(m);
  const int rc = createPhysicContraint(m, c.channel, joint);
  if (rc < 0) QV7ww.MMset(m, 0, NIL);
  // A negative code is passed on as the native's error; any other value is reduced to 0.
  return rc < 0 ? rc : 0;
}

int QV7PhysicsContraintCreateBallAndSocket(Mmachine* m)
{
  constexpr int argc = 5;
  Creation c;
  if (!readCreation(m, argc, "QV7PhysicsContraintCreateBallAndSocket", true, c)) return giveNil(m, argc);
  // Optional arguments are read only after readCreation has succeeded. A nil pivot, or one with a
  // nil component, becomes (0, 0, 0).
  const Ogre::Vector3 pivot = vectorOr(m, arg(m, argc, 3), Ogre::Vector3::ZERO);
  const bool limited = isOne(arg(m, argc, 4));
  return bindJoint(m, argc, c, new SBallAndSocketContraint(c.scene, c.child, c.parent, pivot, limited));
}

int QV7PhysicsContraintCreateHinge(Mmachine* m)
{
  // Arguments: scene, child, parent, pivot, pin and the limits flag. The last one turns limits on;
  // their values are set separately through QV7PhysicsContraintSetHingeLimits.
  constexpr int argc = 6;
  Creation c;
  if (!readCreation(m, argc, "QV7PhysicsContraintCreateHinge", true, c)) return giveNil(m, argc);
  const Ogre::Vector3 pivot = vectorOr(m, arg(m, argc, 3), Ogre::Vector3::ZERO);
  // A nil pin means the y axis.
  const Ogre::Vector3 pin = vectorOr(m, arg(m, argc, 4), Ogre::Vector3::UNIT_Y);
  const bool limits = isOne(arg(m, argc, 5));
  return bindJoint(m, argc, c, new SHingeContraint(c.scene, c.child, c.parent, pivot, pin, limits));
}

int QV7PhysicsContraintCreateSlider(Mmachine* m)
{
  constexpr int argc = 7;
  Creation c;
  if (!readCreation(m, argc, "QV7PhysicsContraintCreateSlider", true, c)) return giveNil(m, argc);
  const Ogre::Vector3 pivot = vectorOr(m, arg(m, argc, 3), Ogre::Vector3::ZERO);
  Ogre::Vector3 pin = vectorOr(m, arg(m, argc, 4), Ogre::Vector3::UNIT_Y);
  // A zero vector has no direction to slide along, so it is treated like a nil pin. The comparison
  // is exact: (0, 0, 0) is replaced, but (0, 0, 0.001) is kept.
  if (pin == Ogre::Vector3::ZERO) pin = Ogre::Vector3::UNIT_Y;
  // Limits and spring are separate flags, and each is on only for the integer 1.
  const bool limits = isOne(arg(m, argc, 5)), spring = isOne(arg(m, argc, 6));
  return bindJoint(m, argc, c, new SSliderContraint(c.scene, c.child, c.parent, pivot, pin, limits, spring));
}

int QV7PhysicsContraintCreateVehicle(Mmachine* m)
{
  // Scene and chassis body only. Tires are added afterwards, one call of
  // QV7PhysicsContraintAddVehicleTire for each.
  constexpr int argc = 2;
  Creation c;
  if (!readCreation(m, argc, "QV7PhysicsContraintCreateVehicle", false, c)) return giveNil(m, argc);
  return bindJoint(m, argc, c, new SVehicleContraint(c.scene, c.child));
}

// ---- every kind ---------------------------------------------------------------------------------

// 1 for any value but nil, even one whose object is gone.
int QV7PhysicsContraintDestroy(Mmachine* m)
{
  const int32_t word = arg(m, 1, 0);
  if (word == NIL) return giveNil(m, 1);
  // Deletion goes through the object system by type and word, and the joint pointer is not read
  // here. That is why a joint already gone brings no bad-type line, unlike in the natives that use
  // jointOf.
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_PHYSICCONTRAINT], word);
  return giveOne(m, 1);
}

int QV7PhysicsContraintSetCollisionState(Mmachine* m)
{
  int rc = 0;
  // Kind 0 accepts every joint type, since the collision state belongs to the shared base class.
  // The same holds for the stiffness natives.
  auto* joint = jointOf(m, 2, "QV7PhysicsContraintSetCollisionState", 0, rc);
  if (!joint) return rc;
  // Nil or any number other than 1 switches the state off; it does not leave it as it was.
  joint->SetCollisionState(isOne(arg(m, 2, 1)));
  return giveOne(m, 2);
}

int QV7PhysicsContraintGetCollisionState(Mmachine* m)
{
  int rc = 0;
  auto* joint = jointOf(m, 1, "QV7PhysicsContraintGetCollisionState", 0, rc);
  // With a null joint, jointOf has already given nil, so only rc is returned and no second result
  // is made.
  return joint ? give(m, 1, bit(joint->GetCollisionState())) : rc;
}

int QV7PhysicsContraintSetStiffness(Mmachine* m)
{
  int rc = 0;
  auto* joint = jointOf(m, 2, "QV7PhysicsContraintSetStiffness", 0, rc);
  if (!joint) return rc;
  // A nil stiffness sets 1.0, so passing nil works as a reset to that value.
  joint->SetStiffness(floatOf(arg(m, 2, 1), 1.0f));
  return giveOne(m, 2);
}

int QV7PhysicsContraintGetStiffness(Mmachine* m)
{
  int rc = 0;
  auto* joint = jointOf(m, 1, "QV7PhysicsContraintGetStiffness", 0, rc);
  return joint ? give(m, 1, floatWord(joint->GetStiffness())) : rc;
}

// ---- shapes of the one-kind natives -------------------------------------------------------------

// (joint, F...) -> 1: Apply reads the float arguments 1..argc-1.
template <class K, Kind kind, int argc, class Apply>
int setter(Mmachine* m, const char* name, Apply apply)
{
  // Common body of the one-kind setters. Arguments are read only after the joint is accepted,
  // because jointOf replaces them with nil when it refuses. The answer is 1 whenever apply has
  // run, whatever the joint made of the values.
  int rc = 0;
  K* joint = jointOf<K>(m, argc, name, kind, rc);
  if (!joint) return rc;
  // Argument i lands at index i - 1: with argc 4, arguments 1 to 3 become f[0] to f[2]. The size
  // is at least 1 because C++ has no arrays of length zero.
  float f[argc > 1 ? argc - 1 : 1] = {};
  // The raw words are kept beside the floats so that apply can still see a nil, pick its own
  // default for it, or read the word as a flag.
  int32_t w[argc > 1 ? argc - 1 : 1] = {};
  for (int i = 1; i < argc; i++) {
    w[i - 1] = arg(m, argc, i);
    f[i - 1] = floatOf(w[i - 1]);
  }
  apply(joint, f, w);
  return giveOne(m, argc);
}

// Common body of the getters that give one number. K and kind have to match, as for jointOf, and
// read must return something floatWord accepts, so angles are unwrapped in the lambda.
template <class K, Kind kind, class Read>
int floatGetter(Mmachine* m, const char* name, Read read)
{
  int rc = 0;
  K* joint = jointOf<K>(m, 1, name, kind, rc);
  return joint ? give(m, 1, floatWord(read(joint))) : rc;
}

// Like floatGetter, but gives a tuple of three floats built by giveVector.
template <class K, Kind kind, class Read>
int vectorGetter(Mmachine* m, const char* name, Read read)
{
  int rc = 0;
  K* joint = jointOf<K>(m, 1, name, kind, rc);
  return joint ? giveVector(m, 1, read(joint)) : rc;
}

using Ball = SBallAndSocketContraint;
using HingeJ = SHingeContraint;
using SliderJ = SSliderContraint;
using VehicleJ = SVehicleContraint;
// Each constant goes with the alias of the same joint type above. The templates take both, and
// jointOf's cast is right only if the pair matches, so a new kind needs both.
constexpr Kind kBall = SPhysicContraint::SBALLANDSOCKET;
constexpr Kind kHinge = SPhysicContraint::SHINGE;
constexpr Kind kSlider = SPhysicContraint::SSLIDER;
constexpr Kind kVehicle = SPhysicContraint::SVEHICLE;

// ---- ball and socket ----------------------------------------------------------------------------

int QV7PhysicsContraintSetBallAndSocketLimits(Mmachine* m)
{
  // The three numbers are taken as radians, with no conversion from degrees and no check of their
  // order or range here.
  return setter<Ball, kBall, 4>(m, "QV7PhysicsContraintSetBallAndSocketLimits",
                                [](Ball* j, const float* f, const int32_t*) {
                                  j->SetLimits(Ogre::Radian(f[0]), Ogre::Radian(f[1]), Ogre::Radian(f[2]));
                                });
}
int QV7PhysicsContraintSetBallAndSocketControlled(Mmachine* m)
{
  // Works on the raw word through flagOf, not isOne, so the rule for what counts as true is
  // flagOf's own.
  return setter<Ball, kBall, 2>(
      m, "QV7PhysicsContraintSetBallAndSocketControlled",
      [](Ball* j, const float*, const int32_t* w) { j->SetControlledState(QV7args::flagOf(w[0])); });
}
int QV7PhysicsContraintSetBallAndSocketAngularVelocity(Mmachine* m)
{
  return setter<Ball, kBall, 2>(m, "QV7PhysicsContraintSetBallAndSocketAngularVelocity",
                                [](Ball* j, const float* f, const int32_t*) { j->SetAngularVelocity(f[0]); });
}
int QV7PhysicsContraintSetBallAndSocketYawAngle(Mmachine* m)
{
  // The yaw, pitch and roll setters each change one angle and pass the number on as a plain float,
  // not wrapped in a Radian as the limits are.
  return setter<Ball, kBall, 2>(m, "QV7PhysicsContraintSetBallAndSocketYawAngle",
                                [](Ball* j, const float* f, const int32_t*) { j->SetYawAngle(f[0]); });
}
int QV7PhysicsContraintSetBallAndSocketPitchAngle(Mmachine* m)
{
  return setter<Ball, kBall, 2>(m, "QV7PhysicsContraintSetBallAndSocketPitchAngle",
                                [](Ball* j, const float* f, const int32_t*) { j->SetPitchAngle(f[0]); });
}
int QV7PhysicsContraintSetBallAndSocketRollAngle(Mmachine* m)
{
  return setter<Ball, kBall, 2>(m, "QV7PhysicsContraintSetBallAndSocketRollAngle",
                                [](Ball* j, const float* f, const int32_t*) { j->SetRollAngle(f[0]); });
}
int QV7PhysicsContraintGetBallAndSocketAngle(Mmachine* m)
{
  return vectorGetter<Ball, kBall>(m, "QV7PhysicsContraintGetBallAndSocketAngle",
                                   [](Ball* j) { return j->GetAngle(); });
}
int QV7PhysicsContraintGetBallAndSocketOmega(Mmachine* m)
{
  return vectorGetter<Ball, kBall>(m, "QV7PhysicsContraintGetBallAndSocketOmega",
                                   [](Ball* j) { return j->GetOmega(); });
}
int QV7PhysicsContraintGetBallAndSocketForce(Mmachine* m)
{
  return vectorGetter<Ball, kBall>(m, "QV7PhysicsContraintGetBallAndSocketForce",
                                   [](Ball* j) { return j->GetForce(); });
}

// ---- hinge --------------------------------------------------------------------------------------

int QV7PhysicsContraintSetHingeLimits(Mmachine* m)
{
  // Both limits are in radians and go on in argument order.
  return setter<HingeJ, kHinge, 3>(
      m, "QV7PhysicsContraintSetHingeLimits",
      [](HingeJ* j, const float* f, const int32_t*) { j->SetLimits(Ogre::Radian(f[0]), Ogre::Radian(f[1])); });
}
int QV7PhysicsContraintGetHingeAngle(Mmachine* m)
{
  // GetAngle returns an Ogre angle type; valueRadians makes it the plain number that floatWord
  // needs, so scripts see radians.
  return floatGetter<HingeJ, kHinge>(m, "QV7PhysicsContraintGetHingeAngle",
                                     [](HingeJ* j) { return j->GetAngle().valueRadians(); });
}
int QV7PhysicsContraintGetHingeOmega(Mmachine* m)
{
  return floatGetter<HingeJ, kHinge>(m, "QV7PhysicsContraintGetHingeOmega",
                                     [](HingeJ* j) { return j->GetAngularVelocity().valueRadians(); });
}
int QV7PhysicsContraintGetHingeForce(Mmachine* m)
{
  return vectorGetter<HingeJ, kHinge>(m, "QV7PhysicsContraintGetHingeForce", [](HingeJ* j) { return j->GetForce(); });
}
int QV7PhysicsContraintSetHingeMotorAngle(Mmachine* m)
{
  // Only the first value is an angle, in radians; the other two go on as plain floats.
  return setter<HingeJ, kHinge, 4>(
      m, "QV7PhysicsContraintSetHingeMotorAngle",
      [](HingeJ* j, const float* f, const int32_t*) { j->SetMotorAngle(Ogre::Radian(f[0]), f[1], f[2]); });
}
int QV7PhysicsContraintSetHingeMotorOmega(Mmachine* m)
{
  // The second value is taken from w, not f, so that factorOf can see a nil: nil gives 0.5, 0.8
  // stays 0.8 and 3 is cut to 1.
  return setter<HingeJ, kHinge, 3>(
      m, "QV7PhysicsContraintSetHingeMotorOmega",
      [](HingeJ* j, const float* f, const int32_t* w) { j->SetMotorOmega(Ogre::Radian(f[0]), factorOf(w[1])); });
}
int QV7PhysicsContraintSetHingeTorque(Mmachine* m)
{
  return setter<HingeJ, kHinge, 2>(m, "QV7PhysicsContraintSetHingeTorque",
                                   [](HingeJ* j, const float* f, const int32_t*) { j->SetTorque(f[0]); });
}
int QV7PhysicsContraintSetHingeBrake(Mmachine* m)
{
  // Nil is passed as -1, which keeps it apart from an explicit brake of 0. Reading f[0] would lose
  // that difference.
  return setter<HingeJ, kHinge, 2>(
      m, "QV7PhysicsContraintSetHingeBrake",
      [](HingeJ* j, const float*, const int32_t* w) { j->SetBrake(floatOf(w[0], -1.0f)); });
}
int QV7PhysicsContraintSetHingeMotorEnable(Mmachine* m)
{
  // Only 1 turns the motor on; nil or 2 turns it off.
  return setter<HingeJ, kHinge, 2>(m, "QV7PhysicsContraintSetHingeMotorEnable",
                                   [](HingeJ* j, const float*, const int32_t* w) { j->UseMotor(isOne(w[0])); });
}

// ---- slider -------------------------------------------------------------------------------------

int QV7PhysicsContraintSetSliderLimits(Mmachine* m)
{
  return setter<SliderJ, kSlider, 3>(m, "QV7PhysicsContraintSetSliderLimits",
                                     [](SliderJ* j, const float* f, const int32_t*) { j->SetLimits(f[0], f[1]); });
}
int QV7PhysicsContraintSetSliderSpring(Mmachine* m)
{
  // Sets the two spring values; whether the slider has a spring at all was passed as a flag to the
  // creator.
  return setter<SliderJ, kSlider, 3>(m, "QV7PhysicsContraintSetSliderSpring",
                                     [](SliderJ* j, const float* f, const int32_t*) { j->SetSpring(f[0], f[1]); });
}
int QV7PhysicsContraintSetSliderFriction(Mmachine* m)
{
  return setter<SliderJ, kSlider, 2>(m, "QV7PhysicsContraintSetSliderFriction",
                                     [](SliderJ* j, const float* f, const int32_t*) { j->SetFriction(f[0]); });
}
int QV7PhysicsContraintGetSliderVelocity(Mmachine* m)
{
  return floatGetter<SliderJ, kSlider>(m, "QV7PhysicsContraintGetSliderVelocity",
                                       [](SliderJ* j) { return j->GetVelocity(); });
}
int QV7PhysicsContraintGetSliderForce(Mmachine* m)
{
  return vectorGetter<SliderJ, kSlider>(m, "QV7PhysicsContraintGetSliderForce",
                                        [](SliderJ* j) { return j->GetForce(); });
}
int QV7PhysicsContraintGetSliderPosition(Mmachine* m)
{
  // The position given to scripts is the joint's GetDistance, one number and not a point in space.
  return floatGetter<SliderJ, kSlider>(m, "QV7PhysicsContraintGetSliderPosition",
                                       [](SliderJ* j) { return j->GetDistance(); });
}
int QV7PhysicsContraintSetSliderMotorEnable(Mmachine* m)
{
  return setter<SliderJ, kSlider, 2>(m, "QV7PhysicsContraintSetSliderMotorEnable",
                                     [](SliderJ* j, const float*, const int32_t* w) { j->UseMotor(isOne(w[0])); });
}
int QV7PhysicsContraintSetSliderMotorVelocity(Mmachine* m)
{
  // Same pattern as the hinge's motor omega, with factorOf on the raw second word, except that the
  // velocity is a plain float and not an angle.
  return setter<SliderJ, kSlider, 3>(
      m, "QV7PhysicsContraintSetSliderMotorVelocity",
      [](SliderJ* j, const float* f, const int32_t* w) { j->SetMotorVelocity(f[0], factorOf(w[1])); });
}

// ---- vehicle ------------------------------------------------------------------------------------

// (joint, node, seven tire values, steer, drive): nil joint or node gives
// nil quietly, and so does a destroyed node.
int QV7PhysicsContraintAddVehicleTire(Mmachine* m)
{
  constexpr int argc = 11;
  const char* name = "QV7PhysicsContraintAddVehicleTire";
  // Both words are tested before jointOf runs, so a nil node gives nil without a log line even if
  // the joint is of the wrong kind.
  if (arg(m, argc, 0) == NIL || arg(m, argc, 1) == NIL) return giveNil(m, argc);
  int rc = 0;
  auto* joint = jointOf<VehicleJ>(m, argc, name, kVehicle, rc);
  if (!joint) return rc;
  // The joint is checked first: a destroyed or wrong joint is logged even when the node is gone
  // too.
  SNode* node = pointerOf<SNode>(m, arg(m, argc, 1));
  if (!node) return giveNil(m, argc);
  // Defaults for arguments 2 to 8, in that order, used one by one where an argument is nil.
  static const float defaults[7] = {1.0f, 0.0f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f};
  float v[7];
  // Value i comes from argument 2 + i: for i = 2, a nil argument 4 gives 0.1, while the other
  // values given by the script are kept.
  for (int i = 0; i < 7; i++) v[i] = floatOf(arg(m, argc, 2 + i), defaults[i]);
  // Steer and drive, arguments 9 and 10, are off unless they are 1.
  joint->AddTire(node, v[0], v[1], v[2], v[3], v[4], v[5], v[6], isOne(arg(m, argc, 9)), isOne(arg(m, argc, 10)));
  return giveOne(m, argc);
}
int QV7PhysicsContraintGetVehicleSpeed(Mmachine* m)
{
  return floatGetter<VehicleJ, kVehicle>(m, "QV7PhysicsContraintGetVehicleSpeed",
                                         [](VehicleJ* j) { return j->GetSpeed(); });
}
int QV7PhysicsContraintSetVehicleSteerAngle(Mmachine* m)
{
  // The steering angle is in radians.
  return setter<VehicleJ, kVehicle, 2>(
      m, "QV7PhysicsContraintSetVehicleSteerAngle",
      [](VehicleJ* j, const float* f, const int32_t*) { j->SetSteerAngle(Ogre::Radian(f[0])); });
}
int QV7PhysicsContraintSetVehicleDrivingTorque(Mmachine* m)
{
  // SetDrivingTorque takes its number in a Radian, so the wrapper is there only for the type; the
  // value goes through unchanged.
  return setter<VehicleJ, kVehicle, 2>(
      m, "QV7PhysicsContraintSetVehicleDrivingTorque",
      [](VehicleJ* j, const float* f, const int32_t*) { j->SetDrivingTorque(Ogre::Radian(f[0])); });
}
int QV7PhysicsContraintSetVehicleBrake(Mmachine* m)
{
  // Reads the float from f, so a nil gets floatOf's plain default and not the -1 that the hinge
  // brake uses.
  return setter<VehicleJ, kVehicle, 2>(m, "QV7PhysicsContraintSetVehicleBrake",
                                       [](VehicleJ* j, const float* f, const int32_t*) { j->SetBrake(f[0]); });
}
int QV7PhysicsContraintGetVehicleOnAir(Mmachine* m)
{
  int rc = 0;
  // Written out in place of using floatGetter because the answer is an integer flag, not a float.
  auto* joint = jointOf<VehicleJ>(m, 1, "QV7PhysicsContraintGetVehicleOnAir", kVehicle, rc);
  return joint ? give(m, 1, bit(joint->GetVehicleOnAir())) : rc;
}

// (joint, node): nil joint or node, or a destroyed node, give nil quietly.
template <class Read>
int tireQuery(Mmachine* m, const char* name, Read read)
{
  // Common body of the per-tire getters, with the same order of checks as
  // QV7PhysicsContraintAddVehicleTire: nil words quietly, then the joint, then the node.
  if (arg(m, 2, 0) == NIL || arg(m, 2, 1) == NIL) return giveNil(m, 2);
  int rc = 0;
  auto* joint = jointOf<VehicleJ>(m, 2, name, kVehicle, rc);
  if (!joint) return rc;
  SNode* node = pointerOf<SNode>(m, arg(m, 2, 1));
  if (!node) return giveNil(m, 2);
  // read must return a finished script word, not a plain number. This lets one template serve both
  // a float answer, through floatWord, and a flag, through bit.
  return give(m, 2, read(joint, node));
}
int QV7PhysicsContraintGetVehicleTireAngularVelocity(Mmachine* m)
{
  return tireQuery(m, "QV7PhysicsContraintGetVehicleTireAngularVelocity",
                   [](VehicleJ* j, SNode* n) { return floatWord(j->GetTireAngularVelocity(n)); });
}
int QV7PhysicsContraintGetVehicleTireOnAir(Mmachine* m)
{
  return tireQuery(m, "QV7PhysicsContraintGetVehicleTireOnAir",
                   [](VehicleJ* j, SNode* n) { return bit(j->GetTireOnAir(n)); });
}

}  // namespace

// Finds a native by its exact, case-sensitive name, and gives null for a name that is not in the
// table. The natives have internal linkage, so this lookup is the way for other code to reach
// them: a new native needs an entry here as well.
NativeFunction QV7physicsJointNative(const char* name)
{
  // Built once, on the first call, and constant afterwards. The key is what callers look up, while
  // the names passed to jointOf and readCreation serve only for log lines, so a rename has to
  // change both.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7PhysicsContraintDestroy", QV7PhysicsContraintDestroy},
      {"QV7PhysicsContraintSetCollisionState", QV7PhysicsContraintSetCollisionState},
      {"QV7PhysicsContraintGetCollisionState", QV7PhysicsContraintGetCollisionState},
      {"QV7PhysicsContraintSetStiffness", QV7PhysicsContraintSetStiffness},
      {"QV7PhysicsContraintGetStiffness", QV7PhysicsContraintGetStiffness},
      {"QV7PhysicsContraintCreateBallAndSocket", QV7PhysicsContraintCreateBallAndSocket},
      {"QV7PhysicsContraintSetBallAndSocketLimits", QV7PhysicsContraintSetBallAndSocketLimits},
      {"QV7PhysicsContraintSetBallAndSocketControlled", QV7PhysicsContraintSetBallAndSocketControlled},
      {"QV7PhysicsContraintSetBallAndSocketAngularVelocity", QV7PhysicsContraintSetBallAndSocketAngularVelocity},
      {"QV7PhysicsContraintSetBallAndSocketYawAngle", QV7PhysicsContraintSetBallAndSocketYawAngle},
      {"QV7PhysicsContraintSetBallAndSocketPitchAngle", QV7PhysicsContraintSetBallAndSocketPitchAngle},
      {"QV7PhysicsContraintSetBallAndSocketRollAngle", QV7PhysicsContraintSetBallAndSocketRollAngle},
      {"QV7PhysicsContraintGetBallAndSocketAngle", QV7PhysicsContraintGetBallAndSocketAngle},
      {"QV7PhysicsContraintGetBallAndSocketOmega", QV7PhysicsContraintGetBallAndSocketOmega},
      {"QV7PhysicsContraintGetBallAndSocketForce", QV7PhysicsContraintGetBallAndSocketForce},
      {"QV7PhysicsContraintCreateHinge", QV7PhysicsContraintCreateHinge},
      {"QV7PhysicsContraintSetHingeLimits", QV7PhysicsContraintSetHingeLimits},
      {"QV7PhysicsContraintGetHingeAngle", QV7PhysicsContraintGetHingeAngle},
      {"QV7PhysicsContraintGetHingeOmega", QV7PhysicsContraintGetHingeOmega},
      {"QV7PhysicsContraintGetHingeForce", QV7PhysicsContraintGetHingeForce},
      {"QV7PhysicsContraintSetHingeMotorAngle", QV7PhysicsContraintSetHingeMotorAngle},
      {"QV7PhysicsContraintSetHingeMotorOmega", QV7PhysicsContraintSetHingeMotorOmega},
      {"QV7PhysicsContraintSetHingeTorque", QV7PhysicsContraintSetHingeTorque},
      {"QV7PhysicsContraintSetHingeBrake", QV7PhysicsContraintSetHingeBrake},
      {"QV7PhysicsContraintSetHingeMotorEnable", QV7PhysicsContraintSetHingeMotorEnable},
      {"QV7PhysicsContraintCreateSlider", QV7PhysicsContraintCreateSlider},
      {"QV7PhysicsContraintSetSliderLimits", QV7PhysicsContraintSetSliderLimits},
      {"QV7PhysicsContraintSetSliderSpring", QV7PhysicsContraintSetSliderSpring},
      {"QV7PhysicsContraintSetSliderFriction", QV7PhysicsContraintSetSliderFriction},
      {"QV7PhysicsContraintGetSliderVelocity", QV7PhysicsContraintGetSliderVelocity},
      {"QV7PhysicsContraintGetSliderForce", QV7PhysicsContraintGetSliderForce},
      {"QV7PhysicsContraintGetSliderPosition", QV7PhysicsContraintGetSliderPosition},
      {"QV7PhysicsContraintSetSliderMotorEnable", QV7PhysicsContraintSetSliderMotorEnable},
      {"QV7PhysicsContraintSetSliderMotorVelocity", QV7PhysicsContraintSetSliderMotorVelocity},
      {"QV7PhysicsContraintCreateVehicle", QV7PhysicsContraintCreateVehicle},
      {"QV7PhysicsContraintAddVehicleTire", QV7PhysicsContraintAddVehicleTire},
      {"QV7PhysicsContraintGetVehicleSpeed", QV7PhysicsContraintGetVehicleSpeed},
      {"QV7PhysicsContraintSetVehicleSteerAngle", QV7PhysicsContraintSetVehicleSteerAngle},
      {"QV7PhysicsContraintSetVehicleDrivingTorque", QV7PhysicsContraintSetVehicleDrivingTorque},
      {"QV7PhysicsContraintSetVehicleBrake", QV7PhysicsContraintSetVehicleBrake},
      {"QV7PhysicsContraintGetVehicleOnAir", QV7PhysicsContraintGetVehicleOnAir},
      {"QV7PhysicsContraintGetVehicleTireAngularVelocity", QV7PhysicsContraintGetVehicleTireAngularVelocity},
      {"QV7PhysicsContraintGetVehicleTireOnAir", QV7PhysicsContraintGetVehicleTireOnAir},
  };
  // The lookup makes a std::string from name, so name must not be null.
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
