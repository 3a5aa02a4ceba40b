// The physics package's materials and material pairs: creating, finding,
// naming and destroying materials, giving them to bodies, the pair
// settings, the three report callbacks of a pair and the handlers that
// fire them when the world delivers its reports.
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

using QV7::MCOLL;
using QV7::SBody;
using QV7::SMaterialID;
using QV7::SMaterialPair;
using QV7::SNode;
using QV7::SPhysicWorld;
using QV7::SScene;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

// The engine pointer itself is the key under which OBJfindTH looks for a script object.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
// argc is the number of arguments still on the stack, not the number the native takes:
// QV7PhysicsMaterialCreate pulls its name first and answers with 1, while QV7BodySetMaterial reads
// both arguments in place and answers with 2.
int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
int giveOne(Mmachine* m, int argc) { return give(m, argc, ITOO(1)); }

template <class T>
T* pointerOf(Mmachine* m, int32_t word)
{
  // The cast is unchecked, so T has to match the argument's type in the package table. A null
  // result for a word that is not nil means the engine object is gone, which is why callers test
  // both the word and the pointer.
  return word == NIL ? nullptr : static_cast<T*>(QV7ww.MMreadPointer(m, word));
}
int32_t objectOf(Mmachine* m, QV7type type, const void* object) { return QV7physicsObjectOf(m, type, object); }
// Exactly the integer 1 counts as on: 2, -1 and nil give false.
bool isOne(int32_t w) { return w != NIL && OTOI(w) == 1; }

// ---- materials
// ---------------------------------------------------------------------------

// (scene, name): a name in use gives its material's object; a new one
// comes with a pair to every material of the world, itself included.
int QV7PhysicsMaterialCreate(Mmachine* m)
{
  // The last argument is on top, so the name comes off first. The scene stays on the stack through
  // the checks, which leaves one argument to drop at each early exit.
  const int32_t nameWord = QV7ww.MMpull(m);
  const int32_t sceneWord = QV7ww.MMget(m, 0);
  if (nameWord == NIL || sceneWord == NIL) return giveNil(m, 1);
  auto* scene = pointerOf<SScene>(m, sceneWord);
  // The record is needed for the scene's channel, its field 1, on which the new objects are
  // created. A scene without a record is refused before the world is changed.
  const int32_t sceneRecord = scene ? QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_SCENE], handleOf(scene)) : -1;
  SPhysicWorld* world = scene ? scene->GetPhysicsWorld() : nullptr;
  const std::string name = QV7args::textOf(m, nameWord);
  if (sceneRecord < 0 || !world || name.empty()) return giveNil(m, 1);
  const int32_t channel = QV7ww.MMfetch(m, sceneRecord, 1);
  if (SMaterialID* existing = world->GetMaterial(name)) return give(m, 1, objectOf(m, QV7T_PHYSICMATERIAL, existing));
  // The scene word goes now because the create calls below leave their own value on the stack.
  QV7ww.MMpull(m);
  SMaterialID* material = world->CreatePhysicMaterialID(name);
  // The material is created before this loop, so one pass over the map also makes its pair with
  // itself. In a world that held two materials, the third gets three pairs.
  for (const auto& [other, otherMaterial] : world->GetMaterials()) {
    SMaterialPair* pair = world->CreatePhysicMaterialPair(material, otherMaterial);
    // A pair left without its object is still deleted with its material.
    createMaterialPair(m, channel, pair, scene);
    // Drops what createMaterialPair left, so the stack does not grow with the number of materials
    // and the object from createMaterialID ends up as the single result.
    QV7ww.MMpull(m);
  }
  return createMaterialID(m, channel, material, scene);
}

// The integer 0 for nil; 1 otherwise, also for a material already gone.
int QV7PhysicsMaterialDestroy(Mmachine* m)
{
  const int32_t word = QV7ww.MMget(m, 0);
  // The answer does not depend on what OBJdelTM reports, so destroying the same material twice
  // gives 1 both times.
  if (word == NIL) return give(m, 1, ITOO(0));
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_PHYSICMATERIAL], word);
  return giveOne(m, 1);
}

int QV7PhysicsGetMaterial(Mmachine* m)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  const int32_t sceneWord = QV7ww.MMget(m, 0);
  if (nameWord == NIL || sceneWord == NIL) {
    QV7ww.MMechostr(16, "QV7PhysicsGetMaterial: one of the parameters is NIL!!\n");
    return giveNil(m, 1);
  }
  auto* scene = pointerOf<SScene>(m, sceneWord);
  SPhysicWorld* world = scene ? scene->GetPhysicsWorld() : nullptr;
  const std::string name = QV7args::textOf(m, nameWord);
  if (!world || name.empty()) return giveNil(m, 1);
  SMaterialID* material = world->GetMaterial(name);
  if (!material) {
    QV7ww.MMechostr(16, "Physic material not found %s\n", name.c_str());
    return giveNil(m, 1);
  }
  return give(m, 1, objectOf(m, QV7T_PHYSICMATERIAL, material));
}

int QV7PhysicsGetMaterialName(Mmachine* m)
{
  const int32_t word = QV7ww.MMget(m, 0);
  if (word == NIL) {
    QV7ww.MMechostr(16, "QV7PhysicsGetMaterialName: one of the parameters is NIL!!\n");
    return giveNil(m, 1);
  }
  SMaterialID* material = pointerOf<SMaterialID>(m, word);
  if (!material) return giveNil(m, 1);
  // Mpushstrbloc pushes the string itself, so the argument has to be taken off first for the name
  // to end up in its place.
  QV7ww.MMpull(m);
  return QV7ww.Mpushstrbloc(m, material->GetName().c_str());
}

// A material of another scene's world has no group in the body's world:
// refused like a destroyed one.
int QV7BodySetMaterial(Mmachine* m)
{
  // Nothing is pulled: index 0 is the top of the stack and so the second argument, the material;
  // index 1 is the body.
  auto* material = pointerOf<SMaterialID>(m, QV7ww.MMget(m, 0));
  auto* body = pointerOf<SBody>(m, QV7ww.MMget(m, 1));
  if (!material || !body || material->GetParentScene() != body->GetParentNode()->GetParentScene()) return giveNil(m, 2);
  body->SetMaterialID(material);
  return giveOne(m, 2);
}

int QV7BodyGetMaterial(Mmachine* m)
{
  const int32_t word = QV7ww.MMget(m, 0);
  if (word == NIL) {
    QV7ww.MMechostr(16, "QV7BodyGetMaterial: one of the parameters is NIL!!\n");
    return giveNil(m, 1);
  }
  auto* body = pointerOf<SBody>(m, word);
  return give(m, 1, body ? objectOf(m, QV7T_PHYSICMATERIAL, body->GetMaterial()) : NIL);
}

// ---- pair settings
// -----------------------------------------------------------------------

// The logs of a setter's three failures; null writes none.
struct SetterLogs {
  const char* nilArgument;
  const char* destroyed;
  const char* noPair;
};
// These sets are reference template arguments of setPair, which requires static storage.
// Elasticity logs all three failures, softness and collidable a nil argument, friction and surface
// thickness none.
constexpr SetterLogs kElasticityLogs = {"One of Paramter is NIL!!\n", "MatID1 is NULL!!\n", "MAtPair is NULL!!\n"};
constexpr SetterLogs kNilOnlyLogs = {"One of Paramter is NIL!!\n", nullptr, nullptr};
constexpr SetterLogs kQuietLogs = {nullptr, nullptr, nullptr};

void logIf(const char* line)
{
  if (line) QV7ww.MMechostr(16, "%s", line);
}

// (material, material, values...): the pair of the two materials gets the
// values through `apply`; argc counts all arguments.
template <int Values, const SetterLogs& Logs, class Apply>
int setPair(Mmachine* m, Apply apply)
{
  // Friction has Values 2, so argc is 4, values[0] is argument 2 and values[1] is argument 3,
  // counted from 0. Nothing is pulled, so each exit drops all argc arguments.
  constexpr int argc = 2 + Values;
  int32_t values[Values > 0 ? Values : 1];
  bool nilArgument = false;
  for (int i = 0; i < Values; i++) {
    values[i] = QV7args::arg(m, argc, 2 + i);
    nilArgument |= values[i] == NIL;
  }
  const int32_t first = QV7args::arg(m, argc, 0), second = QV7args::arg(m, argc, 1);
  if (nilArgument || first == NIL || second == NIL) {
    logIf(Logs.nilArgument);
    return giveNil(m, argc);
  }
  // Failures are told apart in a fixed order: nil argument, destroyed material, no pair. The null
  // test must precede the lookup, which dereferences both materials.
  auto* a = pointerOf<SMaterialID>(m, first);
  auto* b = pointerOf<SMaterialID>(m, second);
  if (!a || !b) {
    logIf(Logs.destroyed);
    return giveNil(m, argc);
  }
  SMaterialPair* pair = QV7::getMaterialPairByWorld(a->GetParentWorld(), a->getID(), b->getID());
  if (!pair) {
    logIf(Logs.noPair);
    return giveNil(m, argc);
  }
  // apply receives raw script words that are known not to be nil and converts them itself with
  // floatOf or isOne.
  apply(pair, values);
  return giveOne(m, argc);
}

int QV7PhysicsMaterialSetDefaultElasticity(Mmachine* m)
{
  return setPair<1, kElasticityLogs>(
      m, [](SMaterialPair* p, const int32_t* v) { p->SetDefaultElasticity(floatOf(v[0])); });
}
int QV7PhysicsMaterialSetDefaultSoftness(Mmachine* m)
{
  return setPair<1, kNilOnlyLogs>(m, [](SMaterialPair* p, const int32_t* v) { p->SetDefaultSoftness(floatOf(v[0])); });
}
int QV7PhysicsMaterialSetDefaultCollidable(Mmachine* m)
{
  // 1 makes the pair collidable, while 0, 2 and -1 make it not collidable. A nil value is refused
  // by setPair and leaves the setting alone.
  return setPair<1, kNilOnlyLogs>(m, [](SMaterialPair* p, const int32_t* v) { p->SetDefaultCollidable(isOne(v[0])); });
}
int QV7PhysicsMaterialSetDefaultFriction(Mmachine* m)
{
  return setPair<2, kQuietLogs>(
      m, [](SMaterialPair* p, const int32_t* v) { p->SetDefaultFriction(floatOf(v[0]), floatOf(v[1])); });
}
int QV7PhysicsMaterialSetSurfaceThickness(Mmachine* m)
{
  return setPair<1, kQuietLogs>(
      m, [](SMaterialPair* p, const int32_t* v) { p->SetDefaultSurfaceThickness(floatOf(v[0])); });
}
int QV7PhysicsMaterialSetContiniousCollisionMode(Mmachine* m) { return giveNil(m, 3); }

// ---- report callbacks
// --------------------------------------------------------------------

// The reflex and switch of each report kind, and the native's logs for a
// nil material (the overlap-ended native writes none).
struct Callback {
  // Must agree with the number the handlers fire: 0 in getMaterialContactCallback, 1 and 2 in the
  // two overlapHandler instances. Otherwise a script function would be run for another kind of
  // report.
  int reflex;
  void (SMaterialPair::*set)(const bool&);
  const char* mat1;
  const char* mat2;
};
constexpr Callback kCollision = {0, &SMaterialPair::SetContactCallbackActivated,
                                 "QV7CbMaterialCollision error : mat1 is nil...\n",
                                 "QV7CbMaterialCollision error : mat2 is nil...\n"};
constexpr Callback kOverlapStarted = {1, &SMaterialPair::SetOverlapStartedCallbackActivated,
                                      "QV7CbMaterialOverlapStarted error : mat1 is nil...\n",
                                      "QV7CbMaterialOverlapStarted error : mat2 is nil...\n"};
constexpr Callback kOverlapEnded = {2, &SMaterialPair::SetOverlapEndedCallbackActivated, nullptr, nullptr};

template <const Callback& Kind>
int setCallback(Mmachine* m)
{
  // All four arguments are pulled, last one first, so the exits push their own result instead of
  // using give.
  const int32_t user = QV7ww.MMpull(m);
  const int32_t callback = QV7ww.MMpull(m);
  const int32_t second = QV7ww.MMpull(m);
  const int32_t first = QV7ww.MMpull(m);
  auto nil = [m] { return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0; };
  if (first == NIL) {
    if (Kind.mat1) QV7ww.MMechostr(0, "%s", Kind.mat1);
    return nil();
  }
  if (second == NIL) {
    if (Kind.mat2) QV7ww.MMechostr(0, "%s", Kind.mat2);
    return nil();
  }
  auto* a = pointerOf<SMaterialID>(m, first);
  auto* b = pointerOf<SMaterialID>(m, second);
  if (!a || !b) return nil();
  SMaterialPair* pair = QV7::getMaterialPairByWorld(a->GetParentWorld(), a->getID(), b->getID());
  if (!pair) return nil();
  (pair->*Kind.set)(callback != NIL);
  // The switch now follows the callback: a function turned the report on, nil turned it off. A nil
  // callback still goes on to OBJaddreflex, and the native answers 1 for it too.
  const int32_t object = objectOf(m, QV7T_PHYSICMATERIALPAIR, pair);
  // Without a script object there is nothing to attach the function to, so the report is switched
  // off again, even if it was on before the call.
  if (object == NIL) {
    (pair->*Kind.set)(false);
    return nil();
  }
  if (QV7ww.MMpush(m, object) < 0 || QV7ww.MMpush(m, callback) < 0 || QV7ww.MMpush(m, user) < 0) return -1;
  const int rc = QV7ww.OBJaddreflex(m, QV7plugin.types[QV7T_PHYSICMATERIALPAIR], Kind.reflex);
  // The table declares an integer result, so the value on top is replaced by 1; rc still carries
  // the status of OBJaddreflex.
  QV7ww.MMset(m, 0, ITOO(1));
  return rc;
}

NativeFunction materialNative(const char* name)
{
  // Built on the first call and kept. The search turns the name into a std::string, so it must not
  // be null.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7PhysicsMaterialCreate", QV7PhysicsMaterialCreate},
      {"QV7PhysicsMaterialDestroy", QV7PhysicsMaterialDestroy},
      {"QV7PhysicsGetMaterial", QV7PhysicsGetMaterial},
      {"QV7PhysicsGetMaterialName", QV7PhysicsGetMaterialName},
      {"QV7BodySetMaterial", QV7BodySetMaterial},
      {"QV7BodyGetMaterial", QV7BodyGetMaterial},
      {"QV7PhysicsMaterialSetDefaultElasticity", QV7PhysicsMaterialSetDefaultElasticity},
      {"QV7PhysicsMaterialSetDefaultFriction", QV7PhysicsMaterialSetDefaultFriction},
      {"QV7PhysicsMaterialSetDefaultSoftness", QV7PhysicsMaterialSetDefaultSoftness},
      {"QV7PhysicsMaterialSetDefaultCollidable", QV7PhysicsMaterialSetDefaultCollidable},
      {"QV7PhysicsMaterialSetSurfaceThickness", QV7PhysicsMaterialSetSurfaceThickness},
      {"QV7PhysicsMaterialSetContiniousCollisionMode", QV7PhysicsMaterialSetContiniousCollisionMode},
      {"QV7CbMaterialCollision", setCallback<kCollision>},
      {"QV7CbMaterialOverlapStarted", setCallback<kOverlapStarted>},
      {"QV7CbMaterialOverlapEnded", setCallback<kOverlapEnded>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

// ---- handlers
// ----------------------------------------------------------------------------

// The two bodies of a record, found again by their nodes' names; false
// when a node or its body is gone.
bool bodiesOf(const MCOLL* record, SBody*& first, SBody*& second)
{
  // The record names its nodes instead of pointing to them, so a node that has gone since the
  // report was made is simply not found. After a false result one of the two outputs may still be
  // set.
  SNode* a = record->scene ? record->scene->GetNode(record->firstNode) : nullptr;
  SNode* b = record->scene ? record->scene->GetNode(record->secondNode) : nullptr;
  first = a ? a->GetBody() : nullptr;
  second = b ? b->GetBody() : nullptr;
  return first && second;
}

// Channel, reflex function, the scene in the place of the pair's value and
// the user value, as the reflex call wants them; -1 without object or
// function.
int beginPairReflex(Mmachine* m, int64_t pair, int reflex, const MCOLL* record)
{
  // After OBJbeginreflex the user value is at index 0 and the pair's own value at index 1. The
  // latter is replaced because the declared callbacks start with the scene, not the pair.
  if (QV7ww.OBJbeginreflex(m, QV7plugin.types[QV7T_PHYSICMATERIALPAIR], pair, reflex) != 0) return -1;
  QV7ww.MMset(m, 1, objectOf(m, QV7T_SCENE, record->scene));
  return 0;
}

bool pushTuple(Mmachine* m, const float* v)
{
  for (int i = 0; i < 3; i++)
    if (QV7ww.MMpush(m, floatWord(v[i])) < 0) return false;
  return QV7args::makeTuple(m, 3);
}

template <int Reflex>
int overlapHandler(Mmachine* m, int64_t pair, int64_t recordWord)
{
  const auto* record = reinterpret_cast<const MCOLL*>(static_cast<intptr_t>(recordWord));
  SBody *first, *second;
  if (!record || !bodiesOf(record, first, second)) return 0;
  // The stack position is noted before anything is pushed and restored after the call, which also
  // discards the value the script function returned. Without it each report would leave something
  // on the stack.
  const int32_t entry = QV7ww.MMgetPP(m);
  if (beginPairReflex(m, pair, Reflex, record) < 0) return -1;
  if (QV7ww.MMpush(m, objectOf(m, QV7T_PHYSICBODY, first)) < 0 ||
      QV7ww.MMpush(m, objectOf(m, QV7T_PHYSICBODY, second)) < 0) {
    QV7ww.MMsetPP(m, entry);
    return -1;
  }
  // Counts the arguments pushed here, the two bodies. With the scene and the user value the
  // function gets the four its type declares.
  const int rc = QV7ww.OBJcallreflex(m, 2);
  QV7ww.MMsetPP(m, entry);
  return rc;
}

}  // namespace

NativeFunction QV7physicsMaterialNative(const char* name) { return materialNative(name); }

// Reflex 1 is the slot kOverlapStarted registers, and the ended handler below uses 2 to match
// kOverlapEnded.
int getMaterialOverlapStartedCallback(Mmachine* m, int64_t pair, int64_t record)
{
  return overlapHandler<1>(m, pair, record);
}
int getMaterialOverlapEndedCallback(Mmachine* m, int64_t pair, int64_t record)
{
  return overlapHandler<2>(m, pair, record);
}

int getMaterialContactCallback(Mmachine* m, int64_t pair, int64_t recordWord)
{
  const auto* record = reinterpret_cast<const MCOLL*>(static_cast<intptr_t>(recordWord));
  SBody *first, *second;
  if (!record || !bodiesOf(record, first, second)) return 0;
  const int32_t entry = QV7ww.MMgetPP(m);
  if (beginPairReflex(m, pair, 0, record) < 0) return -1;
  // The chain follows the argument order of the type declared for QV7CbMaterialCollision and stops
  // at the first push that fails; the stack is then put back to entry, so partly built tuples do
  // not stay.
  const bool pushed = QV7ww.MMpush(m, objectOf(m, QV7T_PHYSICBODY, first)) >= 0 &&
                      QV7ww.MMpush(m, objectOf(m, QV7T_PHYSICBODY, second)) >= 0 && pushTuple(m, record->position) &&
                      pushTuple(m, record->normal) && pushTuple(m, record->force) &&
                      QV7ww.MMpush(m, floatWord(record->normalSpeed)) >= 0;
  if (!pushed) {
    QV7ww.MMsetPP(m, entry);
    return -1;
  }
  // A tuple counts once: two bodies, three tuples and one float make 6, and the scene and user
  // value bring the function to its 8 declared arguments.
  const int rc = QV7ww.OBJcallreflex(m, 6);
  QV7ww.MMsetPP(m, entry);
  return rc;
}
