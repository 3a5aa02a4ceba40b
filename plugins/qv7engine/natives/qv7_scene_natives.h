// "QV7Scene.pkg": scripts create, clear and delete scenes, hang callbacks
// on their render phases, make nodes, primitives and sequences in them,
// load resource files into their groups, find what they hold by name and
// list what a group defines. Every native runs on the VM thread and
// leaves one result; none lets an exception out.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;
namespace QV7 {
class SScene;
class SEntity;
}

// User events of the package, in the order their numbers are taken.
enum QV7sceneEvent {
  QV7SE_PRE_RENDER, QV7SE_PRE_RENDER2, QV7SE_POST_RENDER, QV7SE_PRE_RENDER_PHYSIC, QV7SE_OBJECT_LOADED,
  QV7_SCENE_EVENTS
};
// The package's state: the event numbers taken at load. Reset by each load.
struct QV7scenePackage {
  int events[QV7_SCENE_EVENTS] = {};
  void reset() { *this = QV7scenePackage(); }
};
extern QV7scenePackage QV7scenePkg;

constexpr int QV7_SCENE_ROWS = 78;
// Takes the five events, binds their handlers, registers the table; the
// registration's result.
int KIVOloadScene(Mmachine* m, CBmachine* table);
// The end of an entity's background load: the objects of its animations,
// then its load callback (reflex 0 of its object), once, for an entity
// that is complete and still waits for it; 0 when nothing was fired.
int getObjectLoadedEvent(Mmachine* m, int64_t entity, int64_t unused);
// The objects of the entity's own animations (not node, skeletal or
// sequence ones) and of their tracks, for those that have none yet, under
// the entity's object on the channel. Leaves the stack as it was.
void createEntinyAnimationsKivo(Mmachine* m, int32_t channel, QV7::SEntity* entity);

// The natives by name (null for a name the package does not build).
NativeFunction QV7sceneLifeNative(const char* name);
NativeFunction QV7sceneLookupNative(const char* name);
// Resource files loaded into a scene's groups, and what a group defines.
NativeFunction QV7sceneResourceNative(const char* name);
NativeFunction QV7sceneResourceListNative(const char* name);
// Model files loaded into a scene or converted into a partition's directory.
NativeFunction QV7sceneImportNative(const char* name);
// Single entities loaded or cloned into a scene, and the scene's animations.
NativeFunction QV7sceneEntityNative(const char* name);
// The ambient light, the fog, the renderer's skies, the default environment
// texture and the materials' point size.
NativeFunction QV7sceneSkyNative(const char* name);
// Navigation-mesh parameters, connections, rebuild and points.
NativeFunction QV7sceneNavigationNative(const char* name);

// Steps of the clear after its guards: every script object of the scene's
// materials, textures, physics materials, sequences, nodes and terrains is
// deleted, then the scene itself is emptied. The root-node object stays.
void QV7clearSceneObjects(Mmachine* m, QV7::SScene* scene);

// What the scene natives share.
namespace QV7sceneArgs {

// Sets nil as the result; 0.
int giveNil(Mmachine* m);
// The scene a value holds; null for nil or a scene that is gone.
QV7::SScene* sceneOf(Mmachine* m, int32_t value);
// The channel of the scene's script object; false when it has none.
bool channelOf(Mmachine* m, QV7::SScene* scene, int32_t& channel);
// The script value bound to an engine object of a type; nil when none.
int32_t objectOf(Mmachine* m, int type, const void* object);
// A group argument of the scene: the scene name before it (nil: the
// renderer's default group name); with internal, a "QV7/" name as given.
std::string groupOf(Mmachine* m, QV7::SScene* scene, int32_t word, bool internal);

// Runs f; an engine or renderer exception is logged with mask 16 as
// "An exception has occurred: %s\n" and false comes back.
template <class F>
bool guarded(F&& f);

// (scene, name): the node make(scene, name) gives, bound under the scene's
// object on that object's channel. A nil or gone scene, a nil name or a
// scene without object give nil; so does an exception of make, logged
// with mask 16 as "An exception has occurred : %s\n".
template <class Make>
int createNode(Mmachine* m, Make make);

}  // namespace QV7sceneArgs

#include "plugins/qv7engine/natives/qv7_scene_guard.h"
