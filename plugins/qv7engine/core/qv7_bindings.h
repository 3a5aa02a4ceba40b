// The binding of scenes, nodes, viewports, bodies, animations and their
// tracks, materials, textures and terrains to their script objects: the create functions the natives call right after making the engine object,
// and the destroy callbacks the kernel calls when a script object dies
// (each deletes its engine object through the owner and clears the
// pointer word, so a script holding the value sees a dead object).
#pragma once
#include <cstdint>

struct Mmachine;
namespace QV7 {
class SBody;
class SPhysicContraint;
class SMaterialID;
class SMaterialPair;
class SNode;
class SScene;
class SViewPort;
class SAnim;
class SAnimTrack;
class SMaterial;
class STexture;
class STerrain;
class SWidget;
}  // namespace QV7

// The channel is pushed first; the new object (or nil) is left on top.
// 0 on success, -1 when the block or a push failed (the node is then
// deleted again, so no node stays without its object).
int createObject(Mmachine* m, int32_t channel, QV7::SNode* node, QV7::SScene* scene);
// Scenes (no parent) and viewports (under their window's buffer).
int createScene(Mmachine* m, int32_t channel, QV7::SScene* scene);
int createViewport(Mmachine* m, int32_t channel, QV7::SViewPort* viewport);
// A bone under its entity's object (deleted again on failure), a node's
// body and a node's animation under the node's object.
int createBone(Mmachine* m, int32_t channel, QV7::SNode* bone, QV7::SScene* scene, QV7::SNode* owner);
int createBody(Mmachine* m, int32_t channel, QV7::SNode* node);
int createAnim(Mmachine* m, int32_t channel, QV7::SAnim* animation, QV7::SNode* node);
// A track under its animation's object; the track stays in its animation
// when its object cannot be made.
int createAnimTrack(Mmachine* m, int32_t channel, QV7::SAnimTrack* track, QV7::SAnim* animation);
// A texture under its scene's object; it stays the scene's when its object
// cannot be made.
int createTexture(Mmachine* m, int32_t channel, QV7::STexture* texture, QV7::SScene* scene);
// A terrain under its scene's object; deleted again when its object cannot
// be made.
int createTerrain(Mmachine* m, int32_t channel, QV7::STerrain* terrain, QV7::SScene* scene);
// A material under its scene's object.
int createMaterial(Mmachine* m, int32_t channel, QV7::SMaterial* material, QV7::SScene* scene);
// Pushes the material's object, made on the channel when it has none yet
// (one object per material however often it is asked); nil for none.
int createOrRetrieveKivoMaterialAndSendToVM(Mmachine* m, int32_t channel, QV7::SScene* scene,
                                            QV7::SMaterial* material);

// A widget under its parent's object (a viewport's or a material's), on
// the channel; deleted again through the widget manager when its object
// cannot be made.
int createWidget(Mmachine* m, int32_t channel, QV7::SWidget* widget, int parentType, const void* parent);
// Deletes the widgets made in a scene or for a viewport, with their script
// objects when they have one: widgets go before what they were made in.
void QV7deleteWidgetsOf(Mmachine* m, const QV7::SScene* scene);
void QV7deleteWidgetsOf(Mmachine* m, const QV7::SViewPort* viewport);

int destroyScene(Mmachine* m, int64_t handle, int32_t value);
int destroyWidget(Mmachine* m, int64_t handle, int32_t value);
int destroyObject(Mmachine* m, int64_t handle, int32_t value);
int destroyViewport(Mmachine* m, int64_t handle, int32_t value);
int destroyAnim(Mmachine* m, int64_t handle, int32_t value);
int destroyAnimTrack(Mmachine* m, int64_t handle, int32_t value);
int destroyPhysicsBody(Mmachine* m, int64_t handle, int32_t value);
// A joint under the object of its parent body, or of its son body without
// parent; removed from its world again when its object cannot be made.
int createPhysicContraint(Mmachine* m, int32_t channel, QV7::SPhysicContraint* joint);
int destroyPhysicsContraint(Mmachine* m, int64_t handle, int32_t value);
// Clears the pointer block of the joint's object, if it has one: the
// world deletes the joint without it.
void QV7unbindContraint(const QV7::SPhysicContraint* joint);
// A physics material or pair under its scene's object; nothing is deleted
// when the object cannot be made (the world deletes a pair with its
// material).
int createMaterialID(Mmachine* m, int32_t channel, QV7::SMaterialID* material, QV7::SScene* scene);
int createMaterialPair(Mmachine* m, int32_t channel, QV7::SMaterialPair* pair, QV7::SScene* scene);
int destroyPhysicsMaterial(Mmachine* m, int64_t handle, int32_t value);
int destroyPhysicsMaterialPair(Mmachine* m, int64_t handle, int32_t value);
// Deletes the objects of the scene's physics materials, which take their
// pairs' with them, and so the materials and pairs.
void QV7deletePhysicsMaterialsOf(Mmachine* m, QV7::SScene* scene);
// Clears the pointer block of the body's object, if it has one: the body
// is about to be deleted without it (its node went first).
void QV7unbindBody(const QV7::SBody* body);
