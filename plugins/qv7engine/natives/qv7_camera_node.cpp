// The camera as a node of its scene: creation and binding, aiming, its
// directions, the viewport that shows it and what it drew in the last
// frame.
#include <OgreException.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/natives/qv7_camera_args.h"
#include "plugins/qv7engine/natives/qv7_camera_natives.h"
#include "plugins/qv7engine/natives/qv7_object_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7camArgs;
using QV7::SCamera;

namespace {

// Runs f; an engine or renderer exception is logged with its description
// (mask 16, a blank before the colon) and false comes back.
template <class F>
bool guarded(F&& f)
{
  return QV7guardedWith("An exception has occurred : %s\n", std::forward<F>(f));
}

// (scene, name): a camera node of the name, bound under the scene's object
// on that object's channel. A nil name is refused like a nil scene.
int QV7CameraCreate(Mmachine* m)
{
  return QV7sceneArgs::createNode(
      m, [](QV7::SScene* scene, const std::string& name) { return scene->CreateCamera(name); });
}

// (camera, point): the camera's -Z toward a world point; each component is
// tested, so a nil one turns nothing.
int QV7CameraLookAt(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 2, 0));
  Ogre::Vector3 target;
  if (!camera || !QV7objArgs::vectorOf(m, arg(m, 2, 1), target)) return giveNil(m, 2);
  camera->LookAt(target, QV7::SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
  return give(m, 2, ITOO(1));
}

// The camera's -Z turned by its own (World false) or its world orientation.
template <bool World>
int direction(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return giveVector(m, 1, camera->GetDirection(World, Ogre::Vector3::NEGATIVE_UNIT_Z));
}

int QV7CameraGetDerivedUp(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return giveVector(m, 1, camera->GetOgreCameraPointer()->getDerivedUp());
}

// (viewport, camera): the viewport shows the camera. Only a gone viewport
// is told in the log.
int QV7CameraSetViewport(Mmachine* m)
{
  const int32_t viewportWord = arg(m, 2, 0);
  const int32_t cameraWord = arg(m, 2, 1);
  if (viewportWord == NIL || cameraWord == NIL) return giveNil(m, 2);
  auto* viewport = static_cast<QV7::SViewPort*>(QV7ww.MMreadPointer(m, viewportWord));
  if (!viewport) {
    QV7ww.MMechostr(16, "vp is NULL \n");
    return giveNil(m, 2);
  }
  SCamera* camera = cameraOf(m, cameraWord);
  if (!camera || !guarded([&] { viewport->SetCamera(camera); })) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

// The object of the viewport that shows the camera; nil when none does or
// that viewport has no object.
int QV7CameraGetViewport(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return give(m, 1, QV7sceneArgs::objectOf(m, QV7T_VIEWPORT, camera->getCurrentViewPort()));
}

// Counts of the last frame.
int QV7CameraGetNumRenderedFaces(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return giveInt(m, 1, camera->GetOgreCameraPointer()->_getNumRenderedFaces());
}
template <size_t (SCamera::*Count)() const>
int count(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return giveInt(m, 1, static_cast<int64_t>((camera->*Count)()));
}

}  // namespace

NativeFunction QV7cameraNodeNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7CameraCreate", QV7CameraCreate},
      {"QV7CameraLookAt", QV7CameraLookAt},
      {"QV7CameraGetDirection", direction<false>},
      {"QV7CameraGetDerivedDirection", direction<true>},
      {"QV7CameraGetDerivedUp", QV7CameraGetDerivedUp},
      {"QV7CameraSetViewport", QV7CameraSetViewport},
      {"QV7CameraGetViewport", QV7CameraGetViewport},
      {"QV7CameraGetNumRenderedFaces", QV7CameraGetNumRenderedFaces},
      {"QV7CameraGetTriangleCount", count<&SCamera::GetNumRenderedFaces>},
      {"QV7CameraGetBatchCount", count<&SCamera::GetNumRenderedBatches>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
