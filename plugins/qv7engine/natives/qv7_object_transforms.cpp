// Scene nodes placed, turned and scaled by scripts, and read back: local,
// parent and world space, directions, initial states and auto tracking.
// A native that fails its argument checks changes nothing.
#include <cmath>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"

using namespace QV7objArgs;
using QV7::SNode;

namespace {

constexpr float kNoLength = 0.0f;

// The space argument, given to the node as it is.
SNode::NodeTransformSpace spaceOf(int32_t w) { return static_cast<SNode::NodeTransformSpace>(OTOI(w)); }

// (node, vector): the node's operation with the vector; 1.
template <void (*Apply)(SNode*, const Ogre::Vector3&)>
int vectorSetter(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  Ogre::Vector3 v;
  if (!node || !vectorOf(m, arg(m, 2, 1), v)) return giveNil(m, 2);
  Apply(node, v);
  return give(m, 2, ITOO(1));
}
void setPosition(SNode* n, const Ogre::Vector3& v) { n->SetPosition(v); }
void setScale(SNode* n, const Ogre::Vector3& v) { n->SetScale(v); }
// The body, the obstacle and the character follow a world position.
void setGlobalPosition(SNode* n, const Ogre::Vector3& v) { n->SetGlobalPosition(v, true, true, true); }
void setGlobalScale(SNode* n, const Ogre::Vector3& v) { n->SetGlobalScale(v, true); }

// (node, quaternion). A quaternion of length 0 is no rotation: refused, as
// normalising it would hand the node and its subtree NaN.
template <bool Normalise, void (*Apply)(SNode*, const Ogre::Quaternion&)>
int quaternionSetter(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  Ogre::Quaternion q;
  if (!node || !quaternionOf(m, arg(m, 2, 1), q)) return giveNil(m, 2);
  const float length = std::sqrt(q.Dot(q));
  if (!(length > kNoLength)) return giveNil(m, 2);
  if (Normalise) q = q * (1.0f / length);
  Apply(node, q);
  return give(m, 2, ITOO(1));
}
void setOrientation(SNode* n, const Ogre::Quaternion& q) { n->SetOrientation(q); }
// The body and the obstacle follow a world orientation; the character not.
void setGlobalOrientation(SNode* n, const Ogre::Quaternion& q) { n->SetGlobalOrientation(q, true, true, false); }
void addOrientation(SNode* n, const Ogre::Quaternion& q) { n->AddOrientation(q); }

// (node, angle, axis, space). A zero axis turns about no axis: refused.
int QV7ObjectRotate(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 4, 0));
  Ogre::Vector3 axis;
  const int32_t space = arg(m, 4, 3);
  if (!node || !vectorOf(m, arg(m, 4, 2), axis) || space == NIL || axis.isZeroLength()) return giveNil(m, 4);
  node->Rotate(axis, QV7args::floatOf(arg(m, 4, 1)), spaceOf(space));
  return give(m, 4, ITOO(1));
}

// (node, angle, space).
template <void (SNode::*Turn)(float, SNode::NodeTransformSpace)>
int turn(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 3, 0));
  const int32_t space = arg(m, 3, 2);
  if (!node || space == NIL) return giveNil(m, 3);
  (node->*Turn)(QV7args::floatOf(arg(m, 3, 1)), spaceOf(space));
  return give(m, 3, ITOO(1));
}

// (node, vector, space); a null vector moves nothing and gives nil.
int QV7ObjectTranslate(Mmachine* m)
{
  const int32_t value = arg(m, 3, 0);
  SNode* node = nodeOf(m, value);
  if (value != NIL && !node) QV7ww.MMechostr(16, "QV7ObjectTranslate Node is NULL\n");
  Ogre::Vector3 v;
  const int32_t space = arg(m, 3, 2);
  if (!node || !vectorOf(m, arg(m, 3, 1), v) || space == NIL || v == Ogre::Vector3::ZERO) return giveNil(m, 3);
  node->Translate(v, spaceOf(space));
  return give(m, 3, ITOO(1));
}

// (node, vector, space): the node's -Z along the vector, or toward the
// point. Not for bones, which their skeleton turns.
template <void (SNode::*Aim)(const Ogre::Vector3&, SNode::NodeTransformSpace, const Ogre::Vector3&)>
int aim(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 3, 0));
  Ogre::Vector3 v;
  const int32_t space = arg(m, 3, 2);
  if (!node || isBone(node) || !vectorOf(m, arg(m, 3, 1), v) || space == NIL) return giveNil(m, 3);
  (node->*Aim)(v, spaceOf(space), Ogre::Vector3::NEGATIVE_UNIT_Z);
  return give(m, 3, ITOO(1));
}

// Only 1 switches inheritance on; nil and any other value switch it off.
int QV7ObjectSetInheritOrientation(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const int32_t flag = arg(m, 2, 1);
  node->SetInheritOrientation(flag != NIL && OTOI(flag) == 1);
  return give(m, 2, ITOO(1));
}

int QV7ObjectSetInitialState(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  SNode* node = nodeOf(m, value);
  if (!node) {
    QV7ww.MMechostr(16, value == NIL ? "QV7ObjectSetInitialState : Node is NIL\n"
                                     : "QV7ObjectSetInitialState : Node is NULL \n");
    return giveNil(m, 1);
  }
  node->StoreInitialPRS();
  return give(m, 1, ITOO(1));
}

int QV7ObjectResetToInitialState(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  if (value == NIL) QV7ww.MMechostr(16, "Node is NIL\n");
  SNode* node = nodeOf(m, value);
  if (!node) return giveNil(m, 1);
  node->ResetToInitialPRS();
  return give(m, 1, ITOO(1));
}

// (node): a vector or a quaternion of the node.
template <Ogre::Vector3 (SNode::*Get)()>
int vectorGetter(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return giveVector(m, 1, (node->*Get)());
}
template <Ogre::Quaternion (SNode::*Get)()>
int quaternionGetter(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return giveQuaternion(m, 1, (node->*Get)());
}

// Where the node's -Z, or a given axis, points: in its parent's frame, or
// with World in the world's.
template <bool World>
int direction(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return giveVector(m, 1, node->GetDirection(World, Ogre::Vector3::NEGATIVE_UNIT_Z));
}
template <bool World>
int directionAxis(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  Ogre::Vector3 axis;
  if (!node || !vectorOf(m, arg(m, 2, 1), axis)) return giveNil(m, 2);
  return giveVector(m, 2, node->GetDirection(World, axis));
}

int QV7ObjectGetInheritOrientation(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, ITOO(node->GetInheritOrientation() ? 1 : 0));
}

// (node, target, enable, direction, offset). Both nodes present and no
// bone; enable is off only for 0. A given tuple overrides the starting
// direction (0, 0, -1) and offset (0, 0, 0) component by component.
int QV7ObjectSetAutoTracking(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 5, 0));
  SNode* target = nodeOf(m, arg(m, 5, 1));
  if (!node || !target || isBone(node) || isBone(target)) return giveNil(m, 5);
  const int32_t enable = arg(m, 5, 2);
  Ogre::Vector3 tuples[2] = {Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::ZERO};
  for (int t = 0; t < 2; t++) {
    const int32_t w = arg(m, 5, 3 + t);
    for (int i = 0; w != NIL && i < 3; i++) {
      const int32_t c = QV7args::field(m, w, i);
      if (c != NIL) tuples[t][i] = QV7args::floatOf(c);
    }
  }
  node->SetAutoTracking(enable == NIL || OTOI(enable) != 0, target, tuples[0], tuples[1]);
  return give(m, 5, ITOO(1));
}

}  // namespace

NativeFunction QV7objectTransformNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ObjectSetPosition", vectorSetter<setPosition>},
      {"QV7ObjectSetScale", vectorSetter<setScale>},
      {"QV7ObjectSetGlobalPosition", vectorSetter<setGlobalPosition>},
      {"QV7ObjectSetGlobalScale", vectorSetter<setGlobalScale>},
      {"QV7ObjectSetOrientation", quaternionSetter<true, setOrientation>},
      {"QV7ObjectSetGlobalOrientation", quaternionSetter<true, setGlobalOrientation>},
      {"QV7ObjectAddOrientation", quaternionSetter<false, addOrientation>},
      {"QV7ObjectRotate", QV7ObjectRotate},
      {"QV7ObjectRotateYaw", turn<&SNode::Yaw>},
      {"QV7ObjectRotatePitch", turn<&SNode::Pitch>},
      {"QV7ObjectRotateRoll", turn<&SNode::Roll>},
      {"QV7ObjectTranslate", QV7ObjectTranslate},
      {"QV7ObjectSetDirection", aim<&SNode::SetDirection>},
      {"QV7ObjectLookAt", aim<&SNode::LookAt>},
      {"QV7ObjectSetInheritOrientation", QV7ObjectSetInheritOrientation},
      {"QV7ObjectResetToInitialOrientation", plain<&SNode::ResetToInitialOrientation>},
      {"QV7ObjectResetOrientation", plain<&SNode::ResetOrientation>},
      {"QV7ObjectSetInitialState", QV7ObjectSetInitialState},
      {"QV7ObjectResetToInitialState", QV7ObjectResetToInitialState},
      {"QV7ObjectGetPosition", vectorGetter<&SNode::GetPosition>},
      {"QV7ObjectGetInitialPosition", vectorGetter<&SNode::GetInitialPosition>},
      {"QV7ObjectGetGlobalPosition", vectorGetter<&SNode::GetGlobalPosition>},
      {"QV7ObjectGetScale", vectorGetter<&SNode::GetScale>},
      {"QV7ObjectGetInitialScale", vectorGetter<&SNode::GetInitialScale>},
      {"QV7ObjectGetGlobalScale", vectorGetter<&SNode::GetGlobalScale>},
      {"QV7ObjectGetOrientation", quaternionGetter<&SNode::GetOrientation>},
      {"QV7ObjectGetInitialOrientation", quaternionGetter<&SNode::GetInitialOrientation>},
      {"QV7ObjectGetGlobalOrientation", quaternionGetter<&SNode::GetGlobalOrientation>},
      {"QV7ObjectGetDirection", direction<false>},
      {"QV7ObjectGetDerivedDirection", direction<true>},
      {"QV7ObjectGetDirectionAxis", directionAxis<false>},
      {"QV7ObjectGetDerivedDirectionAxis", directionAxis<true>},
      {"QV7ObjectGetInheritOrientation", QV7ObjectGetInheritOrientation},
      {"QV7ObjectSetAutoTracking", QV7ObjectSetAutoTracking},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
