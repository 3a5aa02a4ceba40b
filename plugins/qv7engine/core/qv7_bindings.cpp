// Scenes, nodes, viewports, bodies, animations and their tracks, materials
// and textures as script objects.
#include "plugins/qv7engine/core/qv7_bindings.h"

#include <cstdint>
#include <vector>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/physics/qv7_contraint.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

namespace {

// The key under which an engine object's script object is created and found again, so both sides
// must pass the same pointer. A null pointer gives 0.
int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Pushes the channel and the pointer block, then makes the object; on a
// failed block or push the top is nil and -1 comes back.
int bind(Mmachine* m, int32_t channel, const void* object, QV7type type, int parentType, int64_t parent)
{
  // Nothing has been pushed when this fails, so there is nothing to put right on the stack.
  if (QV7ww.MMpush(m, channel) < 0) return -1;
  if (QV7ww.MMpushPointer(m, object) < 0) {
    // The channel is already on the stack; its slot is turned into the nil result, so that the
    // script still finds one value there.
    QV7ww.MMset(m, 0, NIL);
    return -1;
  }
  // parentType is an entry of QV7plugin.types, not an index into it, or -1 for an object without a
  // parent. Callers compare the result with -1, as other values are valid indices.
  return QV7ww.OBJcreate(m, QV7plugin.types[type], handleOf(object), parentType, parent);
}

// Through the manager, which refuses a widget it does not hold.
void deleteWidget(QV7::SWidgetManager& manager, QV7::SWidget* widget)
{
  // An exception ends here with a trace, so that it does not unwind through the virtual machine
  // that called.
  try {
    manager.DeleteWidget(widget);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
}

// The widgets `which` picks, taken first (each deletion changes the
// manager's list), then deleted through their objects or, without one,
// through the manager.
template <class Which>
void deleteWidgets(Mmachine* m, Which which)
{
  QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr();
  if (!manager) return;
  std::vector<QV7::SWidget*> doomed;
  for (const auto& [name, widget] : manager->GetWidgetList())
    if (which(widget)) doomed.push_back(widget);
  for (QV7::SWidget* widget : doomed) {
    if (!manager->GetWidgetList().count(widget->GetName())) continue;
    // A widget with a script object is deleted through that object, so that the script's value
    // goes with it; deleting only the widget would leave the value pointing at freed memory.
    if (QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_WIDGET], handleOf(widget)) >= 0) {
      QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_WIDGET], handleOf(widget));
      continue;
    }
    deleteWidget(*manager, widget);
  }
}

}  // namespace

// Here parentType is an index into QV7plugin.types, which is turned into the entry bind expects.
// When binding fails no script value can reach the widget, so it is given back to the manager.
int createWidget(Mmachine* m, int32_t channel, QV7::SWidget* widget, int parentType, const void* parent)
{
  const int rc = bind(m, channel, widget, QV7T_WIDGET, QV7plugin.types[parentType], handleOf(parent));
  if (rc == -1 && widget) {
    try {
      QV7::SWidgetManager::getSingleton().DeleteWidget(widget);
    } catch (const Ogre::Exception&) {
      // Not the manager's: nothing of it to give back.
    }
  }
  return rc;
}

// Has to run while the widgets can still be asked for their scene, which is why destroyScene calls
// it before the scene goes.
void QV7deleteWidgetsOf(Mmachine* m, const QV7::SScene* scene)
{
  deleteWidgets(m, [scene](const QV7::SWidget* w) { return w->GetParentScene() == scene; });
}

// The same by viewport, called by destroyViewport before the window deletes it.
void QV7deleteWidgetsOf(Mmachine* m, const QV7::SViewPort* viewport)
{
  deleteWidgets(m, [viewport](const QV7::SWidget* w) { return w->GetParentViewport() == viewport; });
}

// Works as the other destroy callbacks do: read the engine pointer, clear the script's block, then
// delete. A block that was cleared earlier gives null, and then nothing is deleted.
int destroyWidget(Mmachine* m, int64_t, int32_t value)
{
  auto* widget = static_cast<QV7::SWidget*>(QV7ww.MMreadPointer(m, value));
  // Cleared before the deletion, so that the script's value does not name a widget that is half
  // gone.
  QV7ww.MMclearPointer(m, value);
  QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr();
  if (widget && manager) deleteWidget(*manager, widget);
  return 0;
}

// The script object hangs under the scene passed in, but on failure the node goes back to the
// scene it says it belongs to. Only a node without a scene is deleted directly, since a scene
// would otherwise keep a pointer to it.
int createObject(Mmachine* m, int32_t channel, QV7::SNode* node, QV7::SScene* scene)
{
  const int rc = bind(m, channel, node, QV7T_OBJECT, QV7plugin.types[QV7T_SCENE], handleOf(scene));
  if (rc == -1 && node) {
    if (QV7::SScene* owner = node->GetParentScene())
      owner->DeleteNode(node);
    else
      delete node;
  }
  return rc;
}

// The only kind made here without a parent object: -1 for the type and 0 for the handle. A failed
// bind does not delete the scene.
int createScene(Mmachine* m, int32_t channel, QV7::SScene* scene)
{
  return bind(m, channel, scene, QV7T_SCENE, -1, 0);
}

// The parent handle comes from the viewport's window, so a buffer object must be bound to that
// same pointer. The viewport may not be null.
int createViewport(Mmachine* m, int32_t channel, QV7::SViewPort* viewport)
{
  return bind(m, channel, viewport, QV7T_VIEWPORT, QV7plugin.types[QV7T_BUFFER], handleOf(viewport->GetParentWindow()));
}

// The parent is the owner node's object, not the scene's. On failure a bone without a scene is
// left alone, where createObject would delete the node.
int createBone(Mmachine* m, int32_t channel, QV7::SNode* bone, QV7::SScene*, QV7::SNode* owner)
{
  const int rc = bind(m, channel, bone, QV7T_OBJECT, QV7plugin.types[QV7T_OBJECT], handleOf(owner));
  if (rc == -1 && bone && bone->GetParentScene()) bone->GetParentScene()->DeleteNode(bone);
  return rc;
}

// Takes the node and binds the body it holds at this moment, under the node's own object. Neither
// a null node nor cleanup on failure is handled here.
int createBody(Mmachine* m, int32_t channel, QV7::SNode* node)
{
  return bind(m, channel, node->GetBody(), QV7T_PHYSICBODY, QV7plugin.types[QV7T_OBJECT], handleOf(node));
}

int createAnim(Mmachine* m, int32_t channel, QV7::SAnim* animation, QV7::SNode* node)
{
  const int rc = bind(m, channel, animation, QV7T_ANIM, QV7plugin.types[QV7T_OBJECT], handleOf(node));
  // The animation remembers the index of its script object. The test is against -1 because 0 is a
  // valid result.
  if (rc != -1) animation->SetKivoIndex(rc);
  return rc;
}

int createAnimTrack(Mmachine* m, int32_t channel, QV7::SAnimTrack* track, QV7::SAnim* animation)
{
  const int rc = bind(m, channel, track, QV7T_ANIMTRACK, QV7plugin.types[QV7T_ANIM], handleOf(animation));
  if (rc != -1) track->SetKivoIndex(rc);
  return rc;
}

// A texture left unbound stays the scene's: it may be one that materials
// show, found again by a lookup.
int createTexture(Mmachine* m, int32_t channel, QV7::STexture* texture, QV7::SScene* scene)
{
  return bind(m, channel, texture, QV7T_TEXTURE, QV7plugin.types[QV7T_SCENE], handleOf(scene));
}

int createTerrain(Mmachine* m, int32_t channel, QV7::STerrain* terrain, QV7::SScene* scene)
{
  const int rc = bind(m, channel, terrain, QV7T_TERRAIN, QV7plugin.types[QV7T_SCENE], handleOf(scene));
  // The terrain is given back to the scene passed in, so that scene may not be null when there is
  // a terrain.
  if (rc == -1 && terrain) scene->DeleteTerrain(terrain);
  return rc;
}

int createMaterial(Mmachine* m, int32_t channel, QV7::SMaterial* material, QV7::SScene* scene)
{
  return bind(m, channel, material, QV7T_MATERIAL, QV7plugin.types[QV7T_SCENE], handleOf(scene));
}

// Keeps one script object per material: a second request for the same material pushes the value
// made the first time, so scripts can compare the two. Only a material without an object gets a
// new one.
int createOrRetrieveKivoMaterialAndSendToVM(Mmachine* m, int32_t channel, QV7::SScene* scene,
                                            QV7::SMaterial* material)
{
  // No material is a normal answer: nil is pushed and 0 returned. -1 is kept for a failed push.
  if (!material) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_MATERIAL], handleOf(material));
  if (record >= 0) {
    const int32_t value = QV7ww.MMfetch(m, record, 0);  // the record's script value
    // A zero word in the record means it has no value, and the script gets nil for it.
    return QV7ww.MMpush(m, value == 0 ? NIL : value) < 0 ? -1 : 0;
  }
  return createMaterial(m, channel, material, scene);
}

int destroyScene(Mmachine* m, int64_t, int32_t value)
{
  auto* scene = static_cast<QV7::SScene*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  // The block is cleared even when the root is already gone; only the deletion is left out.
  if (!scene || !kivoRoot) return 0;
  // Widgets and physics materials go while the scene still exists: the first are picked by their
  // parent scene, the second through the scene's physics world.
  QV7deleteWidgetsOf(m, scene);
  QV7deletePhysicsMaterialsOf(m, scene);
  try {
    kivoRoot->DeleteScene(scene);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
  return 0;
}

// Children's objects go first, each through this callback, so a subtree
// dies depth first; a bone's children are the bone's own business.
int destroyObject(Mmachine* m, int64_t, int32_t value)
{
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node) return 0;
  if (node->GetNodeType() != QV7::SNode::SO_BONE) {
    // A copy, because each child's deletion changes the node's own map while the loop runs.
    const QV7::SNode::ChildMap children = node->GetChildrenNodes();
    for (const auto& [name, child] : children) QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_OBJECT], handleOf(child));
  }
  // A child's callback may have run this one's already (never, as the tree
  // goes down only), but the word is read again to be sure.
  node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  // Here the block is cleared last, unlike in the other callbacks, because the pointer is read
  // from it a second time after the children are gone.
  if (node) {
    if (QV7::SScene* scene = node->GetParentScene())
      scene->DeleteNode(node);
    else
      delete node;
  }
  QV7ww.MMclearPointer(m, value);
  return 0;
}

int destroyViewport(Mmachine* m, int64_t, int32_t value)
{
  auto* viewport = static_cast<QV7::SViewPort*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  if (!viewport) return 0;
  // Before the window deletes the viewport, since the widgets are picked by comparing their
  // viewport with it.
  QV7deleteWidgetsOf(m, viewport);
  try {
    viewport->GetParentWindow()->DeleteViewport(viewport);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
  return 0;
}

int destroyAnim(Mmachine* m, int64_t, int32_t value)
{
  auto* animation = static_cast<QV7::SAnim*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  if (!animation) return 0;
  try {
    QV7::SNode* node = animation->GetParentNode();
    // Sequences are deleted by the scene even when they have a node; other animations go through
    // their node, and through the scene only when they have none.
    if (node && animation->GetType() != QV7::SAnim::SANIM_SEQUENCE)
      node->DeleteAnimation(animation);
    else if (QV7::SScene* scene = animation->GetParentScene())
      scene->DeleteAnimation(animation);
  } catch (const Ogre::Exception&) {
  }
  return 0;
}

// The track leaves its animation's list with its wrapper; the renderer
// track goes with a node track's wrapper.
int destroyAnimTrack(Mmachine* m, int64_t, int32_t value)
{
  auto* track = static_cast<QV7::SAnimTrack*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  // A track that has no parent animation is left as it is.
  if (track && track->GetParentAnimation()) track->GetParentAnimation()->DeleteAnimationTrack(track);
  return 0;
}

// Clears the pointer block of the object of that type bound to the engine
// object, if there is one.
void unbindObject(QV7type type, const void* object)
{
  // With no machine running or the type not registered there are no script objects to unbind, so
  // the call does nothing.
  Mmachine* m = QV7plugin.machine;
  if (!m || !object || !QV7plugin.types[type]) return;
  const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[type], handleOf(object));
  if (record < 0) return;
  const int32_t value = QV7ww.MMfetch(m, record, 0);
  // The script keeps its value, but the pointer in it is gone. When the object is destroyed later,
  // its callback reads null and does not delete the engine object a second time.
  if (value != NIL && value != 0) QV7ww.MMclearPointer(m, value);
}

// For a body that ends on the engine's side: destroyPhysicsBody then finds an empty block.
void QV7unbindBody(const QV7::SBody* body) { unbindObject(QV7T_PHYSICBODY, body); }

int createMaterialID(Mmachine* m, int32_t channel, QV7::SMaterialID* material, QV7::SScene* scene)
{
  return bind(m, channel, material, QV7T_PHYSICMATERIAL, QV7plugin.types[QV7T_SCENE], handleOf(scene));
}

int createMaterialPair(Mmachine* m, int32_t channel, QV7::SMaterialPair* pair, QV7::SScene* scene)
{
  return bind(m, channel, pair, QV7T_PHYSICMATERIALPAIR, QV7plugin.types[QV7T_SCENE], handleOf(scene));
}

int destroyPhysicsMaterial(Mmachine* m, int64_t, int32_t value)
{
  auto* material = static_cast<QV7::SMaterialID*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  // The world that owns the material deletes it; without a world nothing more is done.
  if (material && material->GetParentWorld()) material->GetParentWorld()->DeletePhysicMaterialID(material);
  return 0;
}

int destroyPhysicsMaterialPair(Mmachine* m, int64_t, int32_t value)
{
  auto* pair = static_cast<QV7::SMaterialPair*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  // A pair reaches its world through its scene, so both steps are checked before the deletion.
  if (pair && pair->GetParentScene() && pair->GetParentScene()->GetPhysicsWorld())
    pair->GetParentScene()->GetPhysicsWorld()->DeletePhysicMaterialPair(pair);
  return 0;
}

// Deletes the script objects of the world's materials, not the materials directly, so that the
// scripts' values go too. destroyScene calls it while the world can still be reached; a null scene
// or one without physics has nothing to do.
void QV7deletePhysicsMaterialsOf(Mmachine* m, QV7::SScene* scene)
{
  QV7::SPhysicWorld* world = scene ? scene->GetPhysicsWorld() : nullptr;
  if (!world) return;
  // Handles first: each deletion changes the map.
  std::vector<int64_t> handles;
  for (const auto& [name, material] : world->GetMaterials()) handles.push_back(handleOf(material));
  for (int64_t h : handles) QV7ww.OBJdelTH(m, QV7plugin.types[QV7T_PHYSICMATERIAL], h);
}

int createPhysicContraint(Mmachine* m, int32_t channel, QV7::SPhysicContraint* joint)
{
  // A joint may have only a son body, with no parent body; its object then hangs under the son's.
  QV7::SBody* owner = joint->GetParentBody() ? joint->GetParentBody() : joint->GetSonBody();
  const int rc = bind(m, channel, joint, QV7T_PHYSICCONTRAINT, QV7plugin.types[QV7T_PHYSICBODY], handleOf(owner));
  // A joint no script can reach is taken out of the physics world again.
  if (rc == -1 && joint->GetParentScene() && joint->GetParentScene()->GetPhysicsWorld())
    joint->GetParentScene()->GetPhysicsWorld()->RemovePhysicContraint(joint);
  return rc;
}

int destroyPhysicsContraint(Mmachine* m, int64_t, int32_t value)
{
  auto* joint = static_cast<QV7::SPhysicContraint*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  if (joint && joint->GetParentScene() && joint->GetParentScene()->GetPhysicsWorld())
    joint->GetParentScene()->GetPhysicsWorld()->RemovePhysicContraint(joint);
  return 0;
}

// The counterpart of QV7unbindBody for joints: destroyPhysicsContraint then reads null and removes
// nothing twice.
void QV7unbindContraint(const QV7::SPhysicContraint* joint) { unbindObject(QV7T_PHYSICCONTRAINT, joint); }

int destroyPhysicsBody(Mmachine* m, int64_t, int32_t value)
{
  auto* body = static_cast<QV7::SBody*>(QV7ww.MMreadPointer(m, value));
  QV7ww.MMclearPointer(m, value);
  // The body is deleted through its node, and only while the node still holds this same body. If
  // it has been given another one since, DeleteBody would remove the new one.
  if (body && body->GetParentNode() && body->GetParentNode()->GetBody() == body) body->GetParentNode()->DeleteBody();
  return 0;
}
