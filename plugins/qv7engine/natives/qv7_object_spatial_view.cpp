// Scene nodes as a viewport shows them: where a node appears in it, and
// what entity and material lie under one of its pixels (the window's pick
// there). Nothing here catches: neither the pick nor the camera's
// projection raises for the arguments checked.
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/qv7_object_spatial_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7objArgs;
using QV7::SViewPort;

namespace {

SViewPort* viewportOf(Mmachine* m, int32_t value) { return static_cast<SViewPort*>(QV7ww.MMreadPointer(m, value)); }

// (node, viewport): the node's origin in the viewport, [0 0] its top left
// corner and [1 1] (or its size in pixels) its bottom right; nil when the
// origin is behind the camera or in its plane.
template <bool Pixels>
int screenCoord(Mmachine* m)
{
  const int32_t nodeValue = arg(m, 2, 0), viewportValue = arg(m, 2, 1);
  if (nodeValue == NIL || viewportValue == NIL) return giveNil(m, 2);
  SViewPort* viewport = viewportOf(m, viewportValue);
  if (!viewport) {
    if (Pixels) QV7ww.MMechostr(16, "%s", "vp is NULL \n");
    return giveNil(m, 2);
  }
  QV7::SNode* node = nodeOf(m, nodeValue);
  QV7::SCamera* camera = viewport->GetCamera();
  if (!node || !camera) return giveNil(m, 2);
  const Ogre::Vector3 p = node->GetGlobalPosition();
  if (camera->IsFacingPoint(p)) return giveNil(m, 2);
  const Ogre::Vector2 s = camera->ToScreenSpace(p);
  const float across = (s.x + 1) * 0.5f, down = 1 - (s.y + 1) * 0.5f;
  if (!Pixels) {
    const float f[2] = {across, down};
    return QV7args::giveBuilt(m, 2, [&] { return QV7spatialArgs::pushFloats(m, f, 2); });
  }
  // Truncated toward zero.
  const int32_t x = static_cast<int32_t>(viewport->GetWidthPixels() * across);
  const int32_t y = static_cast<int32_t>(viewport->GetHeightPixels() * down);
  return QV7args::giveBuilt(m, 2, [&] {
    return QV7ww.MMpush(m, ITOO(x)) >= 0 && QV7ww.MMpush(m, ITOO(y)) >= 0 && QV7args::makeTuple(m, 2);
  });
}

// Pushes the material's object: found, or made under the scene's object on
// its channel. A scene without an object has no channel to make one on:
// only an existing object is given then, else nil.
bool pushMaterial(Mmachine* m, QV7::SScene* scene, QV7::SMaterial* material)
{
  int32_t channel;
  if (scene && QV7sceneArgs::channelOf(m, scene, channel))
    return createOrRetrieveKivoMaterialAndSendToVM(m, channel, scene, material) >= 0;
  return QV7ww.MMpush(m, QV7sceneArgs::objectOf(m, QV7T_MATERIAL, material)) >= 0;
}

// (viewport, x, y), pixels from the viewport's top left corner: [object
// material sub-entity] of the entity picked there, nil over no entity and
// outside the viewport. The extended pick adds distance, triangle, its
// corners and their texture coordinates, the hit and the texture coordinate
// there, and needs the entity's object.
template <bool Extended>
int pick(Mmachine* m)
{
  const int32_t viewportValue = arg(m, 3, 0), x = arg(m, 3, 1), y = arg(m, 3, 2);
  if (viewportValue == NIL || x == NIL || y == NIL) return giveNil(m, 3);
  SViewPort* viewport = viewportOf(m, viewportValue);
  if (!viewport) return giveNil(m, 3);
  const QV7::SRaycastResult r = viewport->RayCast(OTOI(x), OTOI(y));
  if (!r.entity) return giveNil(m, 3);
  QV7::SNode* entity = r.entity;
  if (Extended && QV7sceneArgs::objectOf(m, QV7T_OBJECT, entity) == NIL) return giveNil(m, 3);
  QV7::SScene* scene = entity->GetParentScene();
  return QV7args::giveBuilt(m, 3, [&] {
    bool built = QV7ww.MMpush(m, QV7sceneArgs::objectOf(m, QV7T_OBJECT, entity)) >= 0 &&
                 pushMaterial(m, scene, r.material) && QV7ww.MMpush(m, ITOO(r.subEntityIndex)) >= 0;
    if (!Extended) return built && QV7args::makeTuple(m, 3);
    built = built && QV7ww.MMpush(m, QV7spatialArgs::floatWord(r.distance)) >= 0 &&
            QV7ww.MMpush(m, ITOO(static_cast<int32_t>(r.faceIndex))) >= 0;
    for (int k = 0; k < 3; k++) built = built && QV7spatialArgs::pushVector(m, r.vertices[k]);
    for (int k = 0; k < 3; k++) built = built && QV7spatialArgs::pushPair(m, r.uvs[k]);
    return built && QV7spatialArgs::pushVector(m, r.position) && QV7spatialArgs::pushPair(m, r.uv) &&
           QV7args::makeTuple(m, 13);
  });
}

}  // namespace

NativeFunction QV7objectViewNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ObjectGetScreenCoord", screenCoord<false>},
      {"QV7ObjectGetScreenPixelCoord", screenCoord<true>},
      {"QV7ObjectGetInfo", pick<false>},
      {"QV7ObjectGetInfoEx", pick<true>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
