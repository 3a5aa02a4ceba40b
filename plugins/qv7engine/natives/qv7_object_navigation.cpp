// Navigation roles and sizes of scene nodes, the crowd characters' speed,
// velocity, looking direction, destination, wandering, stop and resume, and
// the character callback that the crowd's events fire.
#include <cmath>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7objArgs;
using QV7::SNode;
using QV7::SRecastCrowdManager;

namespace {

// The character callback's reflex of the node's object.
constexpr int kCharacterReflex = 1;

// Two roles count as characters. Scripts pass 5 (steered) or 6 for them, and every character
// native below goes through this test, so a new character role has to be added here.
bool isCharacter(const SNode* node)
{
  const int role = node->GetRecastCrowdType();
  return role == SRecastCrowdManager::QV7_NAVIGATION_STEER_CHARACTER ||
         role == SRecastCrowdManager::QV7_NAVIGATION_CHARACTER;
}

// The character node of the first argument, with a log line for a node of
// another role; null also for nil.
SNode* characterOf(Mmachine* m, int argc)
{
  SNode* node = nodeOf(m, arg(m, argc, 0));
  if (!node) return nullptr;
  // The role is read again on each call, so a node whose role was changed by
  // QV7ObjectSetNavigationType is accepted or refused from the next native on.
  if (!isCharacter(node)) {
    QV7ww.MMechostr(16, "Not a character");
    return nullptr;
  }
  return node;
}

// The node must not be null. The manager may be: callers test it and answer nil, which is why they
// write node ? managerOf(node) : nullptr.
SRecastCrowdManager* managerOf(SNode* node) { return node->GetParentScene()->GetRecastCrowdManager(); }

// The 1 is the argument count of the calling native, so this suits only natives that take a single
// argument.
int giveTwo(Mmachine* m, float a, float b)
{
  const float f[2] = {a, b};
  return giveFloats(m, 1, f, 2);
}

int QV7ObjectSetNavigationType(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const int role = QV7args::intOf(arg(m, 2, 1), 0);
  // Mesh, box and convex roles are for entities only. The cylinder obstacle and both character
  // roles are accepted on a node of any type.
  const bool entityRole = role == SRecastCrowdManager::QV7_NAVIGATION_MESH ||
                          role == SRecastCrowdManager::QV7_NAVIGATION_BOX_OBSTACLE ||
                          role == SRecastCrowdManager::QV7_NAVIGATION_CONVEX_OBSTACLE;
  if (entityRole && node->GetNodeType() != SNode::SO_ENTITY) {
    QV7ww.MMechostr(16, "Not an Entity type");
    return giveNil(m, 2);
  }
  // The number goes on without a range check: a role outside the script constants reaches the node
  // as it is.
  node->SetRecastCrowdType(role);
  return give(m, 2, ITOO(1));
}

int QV7ObjectGetNavigationType(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, ITOO(node->GetRecastCrowdType()));
}

// (node, radius, height), both required; from any node (size) or from a
// character only (character size).
template <bool CharacterOnly>
int setSize(Mmachine* m)
{
  const int32_t radius = arg(m, 3, 1), height = arg(m, 3, 2);
  SNode* node = CharacterOnly ? characterOf(m, 3) : nodeOf(m, arg(m, 3, 0));
  // All three are tested before either setter runs, so a call such as (node, 0.5, nil) gives nil
  // and leaves the old radius in place.
  if (!node || radius == NIL || height == NIL) return giveNil(m, 3);
  node->SetRecastRadius(QV7args::floatOf(radius));
  node->SetRecastHeight(QV7args::floatOf(height));
  return give(m, 3, ITOO(1));
}

// With CharacterOnly, a node of another role gives nil and the log line instead of its size.
template <bool CharacterOnly>
int getSize(Mmachine* m)
{
  SNode* node = CharacterOnly ? characterOf(m, 1) : nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return giveTwo(m, node->GetRecastRadius(), node->GetRecastHeight());
}

int QV7ObjectSetCharacterPositionAuto(Mmachine* m)
{
  SNode* node = characterOf(m, 2);
  SRecastCrowdManager* crowd = node ? managerOf(node) : nullptr;
  if (!crowd) return giveNil(m, 2);
  const int32_t flag = arg(m, 2, 1);
  // A nil flag counts as 0, and any integer other than 0 turns the setting on.
  crowd->SetCharacterPositionAuto(node, flag != NIL && OTOI(flag) != 0);
  return give(m, 2, ITOO(1));
}

// (node, vector): a nil vector or component gives nil before the role test.
template <void (SRecastCrowdManager::*Set)(SNode*, const Ogre::Vector3&)>
int setVector(Mmachine* m)
{
  Ogre::Vector3 v;
  // The vector is read first, so a nil one on a node that is no character gives nil without the
  // log line.
  if (!vectorOf(m, arg(m, 2, 1), v)) return giveNil(m, 2);
  SNode* node = characterOf(m, 2);
  SRecastCrowdManager* crowd = node ? managerOf(node) : nullptr;
  if (!crowd) return giveNil(m, 2);
  (crowd->*Set)(node, v);
  return give(m, 2, ITOO(1));
}

int QV7ObjectGetCharacterVelocity(Mmachine* m)
{
  SNode* node = characterOf(m, 1);
  SRecastCrowdManager* crowd = node ? managerOf(node) : nullptr;
  if (!crowd) return giveNil(m, 1);
  return giveVector(m, 1, crowd->GetCharacterVelocity(node));
}

int QV7ObjectSetCharacterRandomSpeedRange(Mmachine* m)
{
  SNode* node = characterOf(m, 3);
  SRecastCrowdManager* crowd = node ? managerOf(node) : nullptr;
  if (!crowd) return giveNil(m, 3);
  // The fallbacks are 0.5 for the first bound and 1.5 for the second. Each is chosen on its own,
  // and the pair is handed on in the order given.
  crowd->SetCharacterRandomSpeedRange(node, QV7args::floatOf(arg(m, 3, 1), 0.5f), QV7args::floatOf(arg(m, 3, 2), 1.5f));
  return give(m, 3, ITOO(1));
}

int QV7ObjectSetCharacterSpeed(Mmachine* m)
{
  SNode* node = characterOf(m, 2);
  SRecastCrowdManager* crowd = node ? managerOf(node) : nullptr;
  if (!crowd) return giveNil(m, 2);
  // The sign is dropped: -2.0 sets a speed of 2.0. The fallback is 1.5.
  crowd->SetCharacterSpeed(node, std::fabs(QV7args::floatOf(arg(m, 2, 1), 1.5f)));
  return give(m, 2, ITOO(1));
}

int QV7ObjectGetCharacterSpeed(Mmachine* m)
{
  SNode* node = characterOf(m, 1);
  SRecastCrowdManager* crowd = node ? managerOf(node) : nullptr;
  if (!crowd) return giveNil(m, 1);
  return give(m, 1, QV7args::floatWord(crowd->GetCharacterSpeed(node)));
}

int QV7ObjectSetCharacterDestination(Mmachine* m)
{
  Ogre::Vector3 v;
  if (!vectorOf(m, arg(m, 3, 1), v)) return giveNil(m, 3);
  SNode* node = characterOf(m, 3);
  // The destination is set through the node, not the manager. The manager is looked up only so
  // that a scene without one gives nil.
  if (!node || !managerOf(node)) return giveNil(m, 3);
  const int32_t flag = arg(m, 3, 2);
  node->SetRecastCharacterDestination(v, flag != NIL && OTOI(flag) != 0);
  return give(m, 3, ITOO(1));
}

// The crowd method is a template argument, so each instance is a plain function that fits the
// natives' table.
template <void (SRecastCrowdManager::*Do)(SNode*)>
int characterCall(Mmachine* m)
{
  SNode* node = characterOf(m, 1);
  SRecastCrowdManager* crowd = node ? managerOf(node) : nullptr;
  if (!crowd) return giveNil(m, 1);
  (crowd->*Do)(node);
  // Success is 0 here, where the setters above give 1; nil still means that nothing was called.
  return give(m, 1, ITOO(0));
}

// (node, callback, user value): kept in the node object's character
// reflex; the node stays as the result, nil for a nil or gone node.
int QV7CbObjectCharacterEvent(Mmachine* m)
{
  if (!nodeOf(m, arg(m, 3, 0))) return giveNil(m, 3);
  // The three arguments are still on the stack at this point, because the reflex call takes the
  // callback and the user value from there.
  return QV7ww.OBJaddreflex(m, QV7plugin.types[QV7T_OBJECT], kCharacterReflex);
}

}  // namespace

// A 0 without a call means the event was dropped, which is normal for a node destroyed between the
// post and this handler.
int getObjectCharacterEvent(Mmachine* m, int64_t node, int64_t word)
{
  if (!node) return 0;
  const int type = QV7plugin.types[QV7T_OBJECT];
  // Only a live node has an object: the address is read once one is found,
  // and the serial tells the posting node from a later one at its address.
  if (QV7ww.OBJfindTH(m, type, node) < 0) return 0;
  const SNode* live = reinterpret_cast<const SNode*>(static_cast<intptr_t>(node));
  // The word carries both the serial and the state code. If a node is destroyed and another is
  // made at the same address, the lookup above succeeds but the serials differ, and the event is
  // dropped.
  if (live->GetSerial() != QV7::SCrowdManagerInst::EventSerial(word)) return 0;
  const int rc = QV7ww.OBJbeginreflex(m, type, node, kCharacterReflex);
  if (rc != 0) return rc;
  // Only the code is pushed here, hence the count of 1 below. The callback's type in the table,
  // fun [QV7_OBJECT u0 I] u1, has the object and the user value before it.
  if (QV7ww.MMpush(m, ITOO(QV7::SCrowdManagerInst::EventCode(word))) < 0) return -1;
  return QV7ww.OBJcallreflex(m, 1);
}

NativeFunction QV7objectNavigationNative(const char* name)
{
  // Built on the first call and kept. Keys are compared as text, and the name must not be null
  // since a string is made from it.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ObjectSetNavigationType", QV7ObjectSetNavigationType},
      {"QV7ObjectGetNavigationType", QV7ObjectGetNavigationType},
      {"QV7ObjectSetNavigationSize", setSize<false>},
      {"QV7ObjectGetNavigationSize", getSize<false>},
      {"QV7ObjectSetCharacterSize", setSize<true>},
      {"QV7ObjectGetCharacterSize", getSize<true>},
      {"QV7ObjectSetCharacterPositionAuto", QV7ObjectSetCharacterPositionAuto},
      {"QV7ObjectSetCharacterLookingDirection", setVector<&SRecastCrowdManager::SetCharacterLookingDirection>},
      {"QV7ObjectSetCharacterVelocity", setVector<&SRecastCrowdManager::SetCharacterVelocity>},
      {"QV7ObjectGetCharacterVelocity", QV7ObjectGetCharacterVelocity},
      {"QV7ObjectSetCharacterRandomSpeedRange", QV7ObjectSetCharacterRandomSpeedRange},
      {"QV7ObjectSetCharacterSpeed", QV7ObjectSetCharacterSpeed},
      {"QV7ObjectGetCharacterSpeed", QV7ObjectGetCharacterSpeed},
      {"QV7ObjectSetCharacterDestination", QV7ObjectSetCharacterDestination},
      {"QV7CbObjectCharacterEvent", QV7CbObjectCharacterEvent},
      {"QV7ObjectStopCharacter", characterCall<&SRecastCrowdManager::StopCharacter>},
      {"QV7ObjectResumeCharacter", characterCall<&SRecastCrowdManager::ResumeCharacter>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
