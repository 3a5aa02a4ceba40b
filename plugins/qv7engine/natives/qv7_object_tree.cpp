// Scene nodes linked, unlinked and destroyed by scripts, their state
// (visibility, shadows, distance, flags, render queue, static geometry)
// and their node animations.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7objArgs;
using QV7::SNode;

namespace {

int32_t objectOf(Mmachine* m, int type, const void* p) { return QV7sceneArgs::objectOf(m, type, p); }

// An entity node, or null.
QV7::SEntity* entityOf(Mmachine* m, int32_t value)
{
  SNode* node = nodeOf(m, value);
  return node && node->GetNodeType() == SNode::SO_ENTITY ? static_cast<QV7::SEntity*>(node) : nullptr;
}

// ---- hierarchy

int QV7ObjectNbOfChild(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, ITOO(node->GetNumChildren()));
}

// The children's objects in the child map's order (nil for a child without
// one); an empty list is nil.
int QV7ObjectGetChildren(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  const SNode::ChildMap children = node->GetChildrenNodes();
  const int32_t entry = QV7ww.MMgetPP(m);
  bool built = true;
  for (const auto& [name, child] : children)
    if (built) built = QV7ww.MMpush(m, objectOf(m, QV7T_OBJECT, child)) >= 0;
  built = built && QV7ww.MMpush(m, NIL) >= 0;
  for (size_t i = 0; built && i < children.size(); i++) built = QV7args::makeTuple(m, 2);
  return QV7args::giveBuiltAt(m, entry, built);
}

int QV7ObjectGetParent(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, objectOf(m, QV7T_OBJECT, node->GetParentSceneNode()));
}

int QV7ObjectGetScene(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, objectOf(m, QV7T_SCENE, node->GetParentScene()));
}

int QV7ObjectGetSceneRoot(Mmachine* m)
{
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, 1, 0));
  if (!scene) return giveNil(m, 1);
  return give(m, 1, objectOf(m, QV7T_OBJECT, scene->GetRootNode()));
}

// (node, parent): a nil parent is the scene's root. A bone is moved by its
// skeleton only, a node is never its own parent, and a parent of another
// scene is refused: a renderer node lives in one scene manager's tree.
int QV7ObjectLink(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const int32_t parentValue = arg(m, 2, 1);
  SNode* parent;
  if (parentValue == NIL) {
    if (isBone(node)) return giveNil(m, 2);
    parent = node->GetParentScene()->GetRootNode();
  } else {
    parent = nodeOf(m, parentValue);
    if (!parent) return giveNil(m, 2);
    if (parent == node) {
      QV7ww.MMechostr(2, "QV7ObjectLink can't link an object to himslef!\n");
      return giveNil(m, 2);
    }
    if (isBone(node) || parent->GetParentScene() != node->GetParentScene()) return giveNil(m, 2);
  }
  node->AttachToParent(parent);
  return give(m, 2, ITOO(1));
}

// The kernel deletes the node's object; its destroy callback deletes the
// node and its subtree's objects.
int QV7ObjectDestroy(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  if (value == NIL) return giveNil(m, 1);
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_OBJECT], value);
  return give(m, 1, ITOO(1));
}

// ---- node state

int QV7ObjectGetType(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, ITOO(node->GetNodeType()));
}

int QV7ObjectGetName(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  if (QV7ww.Mpushstrbloc(m, node->GetName().c_str()) < 0) {
    giveNil(m, 1);
    return -1;
  }
  const int32_t text = QV7ww.MMpull(m);
  return give(m, 1, text);
}

// (node, visible, recursive): both flags needed, each true only for 1.
int QV7ObjectSetVisible(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 3, 0));
  const int32_t visible = arg(m, 3, 1), recursive = arg(m, 3, 2);
  if (!node || visible == NIL || recursive == NIL) return giveNil(m, 3);
  node->SetVisible(OTOI(visible) == 1, OTOI(recursive) == 1);
  return give(m, 3, ITOO(1));
}

template <bool (SNode::*Get)() const>
int flagGetter(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, ITOO((node->*Get)() ? 1 : 0));
}

// A flag true for any integer but 0; not for bones.
int QV7ObjectShowBoundingBox(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  const int32_t flag = arg(m, 2, 1);
  if (!node || isBone(node) || flag == NIL) return giveNil(m, 2);
  node->SetShowBoundingBox(OTOI(flag) != 0);
  return give(m, 2, ITOO(1));
}

// Shadows on for any word but 0, nil included.
int QV7ObjectSetCastShadows(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const int32_t flag = arg(m, 2, 1);
  if (!QV7sceneArgs::guarded([&] { node->SetCastShadows(flag != ITOO(0)); })) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

int QV7ObjectGetCastShadows(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  bool on = false;
  if (!QV7sceneArgs::guarded([&] { on = node->GetCastShadows(); })) return giveNil(m, 1);
  return give(m, 1, ITOO(on ? 1 : 0));
}

int QV7ObjectSetRenderingDistance(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const float distance = QV7args::floatOf(arg(m, 2, 1));
  if (!QV7sceneArgs::guarded([&] { node->SetRenderingDistance(distance); })) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

int QV7ObjectGetRenderingDistance(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  float distance = 0.0f;
  if (!QV7sceneArgs::guarded([&] { distance = node->GetRenderingDistance(); })) return giveNil(m, 1);
  return give(m, 1, QV7args::floatWord(distance));
}

// A free 32-bit value; the native answers what it was given.
int QV7ObjectSetFlags(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  const int32_t flags = arg(m, 2, 1);
  if (!node || flags == NIL) return giveNil(m, 2);
  node->SetFlags(OTOI(flags));
  return give(m, 2, flags);
}

int QV7ObjectGetFlags(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, ITOO(node->GetFlags()));
}

// Entities only; a flag neither nil nor -1, true for any other integer but
// 0; the native answers the flag.
template <void (SNode::*Set)(const bool&)>
int mouseSetter(Mmachine* m)
{
  QV7::SEntity* entity = entityOf(m, arg(m, 2, 0));
  const int32_t flag = arg(m, 2, 1);
  if (!entity || flag == NIL || OTOI(flag) == -1) return giveNil(m, 2);
  (entity->*Set)(OTOI(flag) != 0);
  return give(m, 2, flag);
}
template <bool (SNode::*Get)() const>
int mouseGetter(Mmachine* m)
{
  QV7::SEntity* entity = entityOf(m, arg(m, 1, 0));
  if (!entity) return giveNil(m, 1);
  return give(m, 1, ITOO((entity->*Get)() ? 1 : 0));
}

// The entity's render queue, within 10 to 104; nil is 50.
int QV7ObjectSetRenderQueue(Mmachine* m)
{
  QV7::SEntity* entity = entityOf(m, arg(m, 2, 0));
  if (!entity) return giveNil(m, 2);
  const int32_t queue = arg(m, 2, 1);
  entity->SetRenderQueue(static_cast<uint8_t>(queue == NIL ? 50 : std::clamp(OTOI(queue), 10, 104)));
  return give(m, 2, ITOO(1));
}

// Over the scene (queue 100) for any word but 0, nil included; else 50.
int QV7ObjectSetRenderOverlay(Mmachine* m)
{
  QV7::SEntity* entity = entityOf(m, arg(m, 2, 0));
  if (!entity) return giveNil(m, 2);
  entity->SetRenderQueue(arg(m, 2, 1) != ITOO(0) ? 100 : 50);
  return give(m, 2, ITOO(1));
}

template <uint32_t (QV7::SEntity::*Count)() const>
int entityCount(Mmachine* m)
{
  QV7::SEntity* entity = entityOf(m, arg(m, 1, 0));
  if (!entity) return giveNil(m, 1);
  return give(m, 1, ITOO(static_cast<int32_t>((entity->*Count)())));
}

// Only 1 bakes the subtree; a renderer refusal is nil, with no line.
int QV7ObjectSetAsStaticGeometry(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  if (!node) return giveNil(m, 2);
  const int32_t flag = arg(m, 2, 1);
  try {
    node->SetAsStaticGeometry(flag == ITOO(1));
  } catch (const Ogre::Exception&) {
    return giveNil(m, 2);
  }
  return give(m, 2, ITOO(1));
}

int QV7ObjectGetAsStaticGeometry(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  return give(m, 1, ITOO(node->GetAsStaticGeometry() ? 1 : 0));
}

// ---- node animations

// The node's animation, else its skeleton's for an entity that has one.
int QV7ObjectGetAnimation(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 2, 0));
  const int32_t nameWord = arg(m, 2, 1);
  if (!node || nameWord == NIL) return giveNil(m, 2);
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::SAnim* animation = node->GetAnimation(name);
  if (!animation && node->GetNodeType() == SNode::SO_ENTITY)
    if (QV7::SSkeleton* skeleton = static_cast<QV7::SEntity*>(node)->GetSkeleton())
      animation = skeleton->GetAnimation(name);
  if (!animation) {
    QV7ww.MMechostr(16, "Animation not found!\n");
    return giveNil(m, 2);
  }
  return give(m, 2, objectOf(m, QV7T_ANIM, animation));
}

// (node, name, length), the animation's object a child of the node's, on
// the scene object's channel.
int QV7ObjectCreateNodesAnimation(Mmachine* m)
{
  SNode* node = nodeOf(m, arg(m, 3, 0));
  const int32_t nameWord = arg(m, 3, 1), lengthWord = arg(m, 3, 2);
  int32_t channel;
  if (!node || nameWord == NIL || lengthWord == NIL || !QV7sceneArgs::channelOf(m, node->GetParentScene(), channel))
    return giveNil(m, 3);
  const std::string name = QV7args::textOf(m, nameWord);
  const float length = QV7args::floatOf(lengthWord);
  QV7::SNodeAnimation* animation = nullptr;
  if (!QV7sceneArgs::guarded([&] { animation = node->CreateNodeAnimation(name, length); })) return giveNil(m, 3);
  QV7ww.MMpull(m);
  QV7ww.MMpull(m);
  QV7ww.MMpull(m);
  return createAnim(m, channel, animation, node);
}

}  // namespace

NativeFunction QV7objectTreeNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ObjectNbOfChild", QV7ObjectNbOfChild},
      {"QV7ObjectGetChildren", QV7ObjectGetChildren},
      {"QV7ObjectRemoveAllChildren", plain<&SNode::DetachAllChildren>},
      {"QV7ObjectGetParent", QV7ObjectGetParent},
      {"QV7ObjectGetScene", QV7ObjectGetScene},
      {"QV7ObjectGetSceneRoot", QV7ObjectGetSceneRoot},
      {"QV7ObjectLink", QV7ObjectLink},
      {"QV7ObjectUnlink", plain<&SNode::DetachFromParent>},
      {"QV7ObjectDestroy", QV7ObjectDestroy},
      {"QV7ObjectGetType", QV7ObjectGetType},
      {"QV7ObjectGetName", QV7ObjectGetName},
      {"QV7ObjectSetVisible", QV7ObjectSetVisible},
      {"QV7ObjectGetVisible", flagGetter<&SNode::GetVisible>},
      {"QV7ObjectShowBoundingBox", QV7ObjectShowBoundingBox},
      {"QV7ObjectSetCastShadows", QV7ObjectSetCastShadows},
      {"QV7ObjectGetCastShadows", QV7ObjectGetCastShadows},
      {"QV7ObjectSetRenderingDistance", QV7ObjectSetRenderingDistance},
      {"QV7ObjectGetRenderingDistance", QV7ObjectGetRenderingDistance},
      {"QV7ObjectSetFlags", QV7ObjectSetFlags},
      {"QV7ObjectGetFlags", QV7ObjectGetFlags},
      {"QV7ObjectSetMouseForeGround", mouseSetter<&SNode::SetSceneNodeIsMouseForeground>},
      {"QV7ObjectSetMouseClick", mouseSetter<&SNode::SetSceneNodeIsMouseClick>},
      {"QV7ObjectGetMouseForeGround", mouseGetter<&SNode::GetSceneNodeIsMouseForeground>},
      {"QV7ObjectGetMouseClick", mouseGetter<&SNode::GetSceneNodeIsMouseClick>},
      {"QV7ObjectSetRenderQueue", QV7ObjectSetRenderQueue},
      {"QV7ObjectSetRenderOverlay", QV7ObjectSetRenderOverlay},
      {"QV7ObjectGetPolygonCount", entityCount<&QV7::SEntity::GetPolygonCount>},
      {"QV7ObjectGetVerticesCount", entityCount<&QV7::SEntity::GetVerticesCount>},
      {"QV7ObjectSetAsStaticGeometry", QV7ObjectSetAsStaticGeometry},
      {"QV7ObjectGetAsStaticGeometry", QV7ObjectGetAsStaticGeometry},
      {"QV7ObjectGetAnimation", QV7ObjectGetAnimation},
      {"QV7ObjectCreateNodesAnimation", QV7ObjectCreateNodesAnimation},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
