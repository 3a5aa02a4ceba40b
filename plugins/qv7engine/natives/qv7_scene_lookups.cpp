// Nodes, primitive meshes and sequences made in a scene, and what a scene
// holds found by name. Each made object is bound on the channel of the
// scene's own object, as the scene object's child.
#include <OgreVector.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7sceneArgs;

namespace {

int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Pushes nil after the arguments were taken off; 0, or -1 without room.
int pushNil(Mmachine* m) { return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0; }

// Stack: scene, name (top).
int QV7SceneNodeCreate(Mmachine* m)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  int32_t channel;
  if (!scene || nameWord == NIL || !channelOf(m, scene, channel)) return giveNil(m);
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::SNode* node = nullptr;
  if (!guarded([&] { node = scene->CreateNode(name); })) return giveNil(m);
  QV7ww.MMpull(m);
  return createObject(m, channel, node, scene);
}

// The node of a name, or the root node for its own name when rootByName.
template <bool RootByName>
int findNode(Mmachine* m)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene || nameWord == NIL) return giveNil(m);
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::SNode* node = RootByName && name == scene->GetRootNode()->GetName() ? scene->GetRootNode() : scene->GetNode(name);
  if (!node) {
    if (RootByName) QV7ww.MMechostr(16, "QV7SceneGetObject : Node is NULL : %s \n", name.c_str());
    return giveNil(m);
  }
  QV7ww.MMset(m, 0, objectOf(m, QV7T_OBJECT, node));
  return 0;
}

// A resource of a scene named by group and name. Stack: scene, group,
// name (top); the two are popped, the scene stays.
struct Named {
  QV7::SScene* scene;
  int32_t channel;
  std::string group, name;
};
// False when the scene is nil, gone or unbound, or the name nil.
bool popNamed(Mmachine* m, Named& n)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  const int32_t groupWord = QV7ww.MMpull(m);
  n.scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!n.scene || nameWord == NIL || !channelOf(m, n.scene, n.channel)) return false;
  n.group = groupOf(m, n.scene, groupWord, true);
  n.name = QV7args::textOf(m, nameWord);
  return true;
}

int QV7SceneGetMaterial(Mmachine* m)
{
  Named n;
  if (!popNamed(m, n)) return giveNil(m);
  QV7::SMaterial* material = n.scene->GetMaterial(n.group, n.name, true);
  if (!material) return giveNil(m);
  QV7ww.MMpull(m);
  return createOrRetrieveKivoMaterialAndSendToVM(m, n.channel, n.scene, material);
}

// A texture the scene does not have yet is made: it takes over the
// renderer's texture of that name in the group, or is an empty one.
int QV7SceneGetTexture(Mmachine* m)
{
  Named n;
  if (!popNamed(m, n)) return giveNil(m);
  QV7::SScene* scene = n.scene;
  const std::string& group = n.group;
  const std::string& name = n.name;
  if (QV7::STexture* texture = scene->GetTexture(group, name)) {
    QV7ww.MMset(m, 0, objectOf(m, QV7T_TEXTURE, texture));
    return 0;
  }
  QV7::STexture* texture = nullptr;
  if (!guarded([&] { texture = scene->CreateTexture(group, name, "", 0, 0); }) || !texture) return giveNil(m);
  QV7ww.MMpull(m);
  return createTexture(m, n.channel, texture, scene);
}

// The arguments of a primitive native, read before anything is popped.
struct Primitive {
  QV7::SScene* scene;
  int32_t channel;
  std::string group, name;
};
constexpr int kPrimitiveArgs = 6;

// Null when the scene is nil or gone, the name nil, or the scene unbound.
bool readPrimitive(Mmachine* m, Primitive& p)
{
  p.scene = sceneOf(m, QV7args::arg(m, kPrimitiveArgs, 0));
  const int32_t nameWord = QV7args::arg(m, kPrimitiveArgs, 2);
  if (!p.scene || nameWord == NIL || !channelOf(m, p.scene, p.channel)) return false;
  p.group = groupOf(m, p.scene, QV7args::arg(m, kPrimitiveArgs, 1), false);
  p.name = QV7args::textOf(m, nameWord);
  return true;
}

// Drops the arguments, makes the entity and binds it; nil when refused.
template <class Make>
int makePrimitive(Mmachine* m, bool ok, const Primitive& p, Make make)
{
  for (int i = 0; i < kPrimitiveArgs; i++) QV7ww.MMpull(m);
  QV7::SEntity* entity = nullptr;
  if (!ok || !guarded([&] { entity = make(); })) return pushNil(m);
  return createObject(m, p.channel, entity, p.scene);
}

float floatArg(Mmachine* m, int i, float ifNil) { return QV7args::floatOf(QV7args::arg(m, kPrimitiveArgs, i), ifNil); }
int32_t intArg(Mmachine* m, int i, int32_t ifNil) { return QV7args::intOf(QV7args::arg(m, kPrimitiveArgs, i), ifNil); }

// Stack: scene, group, name, size [w h], segments [x y], tiling [u v].
int QV7PlaneCreate(Mmachine* m)
{
  Primitive p;
  const int32_t size = QV7args::arg(m, kPrimitiveArgs, 3);
  const int32_t segments = QV7args::arg(m, kPrimitiveArgs, 4);
  const int32_t tiling = QV7args::arg(m, kPrimitiveArgs, 5);
  const bool ok = readPrimitive(m, p) && size != NIL;
  const Ogre::Vector2 extent(QV7args::floatOf(QV7args::field(m, size, 0)), QV7args::floatOf(QV7args::field(m, size, 1)));
  const Ogre::Vector2i cuts(QV7args::intOf(QV7args::field(m, segments, 0), 1),
                            QV7args::intOf(QV7args::field(m, segments, 1), 1));
  const Ogre::Vector2 tiles(QV7args::floatOf(QV7args::field(m, tiling, 0), 1.0f),
                            QV7args::floatOf(QV7args::field(m, tiling, 1), 1.0f));
  return makePrimitive(m, ok, p, [&] { return p.scene->CreatePlane(p.group, p.name, extent, cuts, tiles); });
}

int QV7SphereCreate(Mmachine* m)
{
  Primitive p;
  const bool ok = readPrimitive(m, p);
  const float radius = floatArg(m, 3, 1.0f);
  const int rings = intArg(m, 4, 8), segments = intArg(m, 5, 8);
  return makePrimitive(m, ok, p, [&] { return p.scene->CreateSphere(p.group, p.name, radius, rings, segments); });
}

int QV7ConeCreate(Mmachine* m)
{
  Primitive p;
  const bool ok = readPrimitive(m, p);
  const float radius = floatArg(m, 3, 1.0f), height = floatArg(m, 4, 1.0f);
  const int segments = intArg(m, 5, 8);
  return makePrimitive(m, ok, p, [&] { return p.scene->CreateCone(p.group, p.name, radius, height, segments); });
}

int QV7OctahedronCreate(Mmachine* m)
{
  Primitive p;
  const bool ok = readPrimitive(m, p);
  const float a = floatArg(m, 3, 1.0f), b = floatArg(m, 4, 1.0f), c = floatArg(m, 5, 1.0f);
  return makePrimitive(m, ok, p, [&] { return p.scene->CreateOctahedron(p.group, p.name, a, b, c); });
}

// Stack: scene, name (top). The sequence is the scene object's child; it is
// deleted again when its object cannot be made.
int QV7SceneCreateAnimationSequence(Mmachine* m)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMpull(m));
  int32_t channel;
  if (!scene || nameWord == NIL || !channelOf(m, scene, channel)) return pushNil(m);
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::SSequenceAnimation* sequence = nullptr;
  if (!guarded([&] { sequence = scene->CreateAnimationSequence(name); })) return pushNil(m);
  const int32_t depth = QV7ww.MMgetPP(m);
  int rc = -1;
  if (QV7ww.MMpush(m, channel) >= 0 && QV7ww.MMpushPointer(m, sequence) >= 0)
    rc = QV7ww.OBJcreate(m, QV7plugin.types[QV7T_ANIM], handleOf(sequence), QV7plugin.types[QV7T_SCENE],
                         handleOf(scene));
  if (rc < 0) {
    QV7ww.MMsetPP(m, depth);
    guarded([&] { scene->DeleteAnimation(sequence); });
    QV7ww.MMpush(m, NIL);
    return -1;
  }
  return rc;
}

int QV7SceneGetAnimation(Mmachine* m)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene || nameWord == NIL) return giveNil(m);
  QV7::SAnim* animation = scene->GetAnimation(QV7args::textOf(m, nameWord));
  if (!animation) {
    QV7ww.MMechostr(16, "Animation not found!\n");
    return giveNil(m);
  }
  QV7ww.MMset(m, 0, objectOf(m, QV7T_ANIM, animation));
  return 0;
}

int QV7SceneGetNumAnimations(Mmachine* m)
{
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  if (!scene) return giveNil(m);
  QV7ww.MMset(m, 0, ITOO(scene->GetNumAnimations()));
  return 0;
}

}  // namespace

NativeFunction QV7sceneLookupNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneNodeCreate", QV7SceneNodeCreate},
      {"QV7SceneGetNode", findNode<false>},
      {"QV7SceneGetObject", findNode<true>},
      {"QV7SceneGetMaterial", QV7SceneGetMaterial},
      {"QV7SceneGetTexture", QV7SceneGetTexture},
      {"QV7PlaneCreate", QV7PlaneCreate},
      {"QV7SphereCreate", QV7SphereCreate},
      {"QV7ConeCreate", QV7ConeCreate},
      {"QV7OctahedronCreate", QV7OctahedronCreate},
      {"QV7SceneCreateAnimationSequence", QV7SceneCreateAnimationSequence},
      {"QV7SceneGetAnimation", QV7SceneGetAnimation},
      {"QV7SceneGetNumAnimations", QV7SceneGetNumAnimations},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
