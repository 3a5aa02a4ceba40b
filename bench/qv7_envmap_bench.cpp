// Frames of the frame bench's engine scene (an engine scene, camera and
// light, 100 of OGRE's prefab cubes on engine nodes, a 320 by 240 render
// buffer on an SDL window) with, in turn:
//   - a 256 dynamic cube map on auto update (six scene passes a frame)
//     beside a plain OGRE cube render texture whose six faces render the
//     same scene every frame (goal: within 10 %);
//   - an enabled reflection map of the viewport beside a plain OGRE render
//     texture of a reflected camera (goal: within 10 %);
//   - an on-request cube map without a request and a disabled reflection
//     map beside neither (goal: within 2 %).
// Rounds alternate, each after a few frames that let the switch settle;
// medians. Exits 2 when a goal is missed.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/rel/bench/kivo_qv7envmap_bench 200 5
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMovablePlane.h>
#include <OgreRenderTexture.h>
#include <OgreTextureManager.h>
#include <SDL2/SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/qv7_bench_frames.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/envmaps/qv7_dynamic_cube_map.h"
#include "plugins/qv7engine/envmaps/qv7_dynamic_reflection_map.h"

extern const PluginEntry kivoPlugin_qv7engine;

namespace {

// Six plain faces of a cube render texture, on a camera of their own
// turned to each face's direction before it renders, as the map's is.
struct PlainCube : Ogre::RenderTargetListener {
  Ogre::TexturePtr texture;
  std::array<Ogre::RenderTarget*, 6> faces{};
  Ogre::SceneNode* node = nullptr;
  void autoUpdate(bool on)
  {
    for (Ogre::RenderTarget* f : faces) f->setAutoUpdated(on);
  }
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override
  {
    const Ogre::Radian quarter(Ogre::Math::HALF_PI);
    node->setOrientation(Ogre::Quaternion::IDENTITY);
    if (event.source == faces[0]) node->yaw(-quarter);
    if (event.source == faces[1]) node->yaw(quarter);
    if (event.source == faces[2]) node->pitch(quarter);
    if (event.source == faces[3]) node->pitch(-quarter);
    if (event.source == faces[5]) node->yaw(Ogre::Radian(Ogre::Math::PI));
  }
};

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7envmap_bench", &m, &table);
  if (!sdl) return 1;

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  QV7::SScene* scene = kivoRoot->CreateScene("bench");
  QV7::SCamera* camera = qv7bench::fillCubeScene(scene);
  Ogre::SceneManager* ogreScene = scene->GetOgreScenePointer();
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* viewport = window->CreateViewport(camera, 0, left, top, width, height);
  QV7::SMaterial* surface = scene->CreateMaterial(scene->GetGroupName(), "bench/surface", false);

  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto settle = [&] { qv7bench::perFrame(10, frame); };
  qv7bench::perFrame(50, frame);  // shaders made, caches warm

  Ogre::PixelFormat format = Ogre::PF_R8G8B8;
  kivoRoot->GetRttPixelFormat(format, false, false);
  const Ogre::Vector3 centre(0, 0, 600);

  // 1. The cube map on auto update beside six plain faces.
  QV7::SDynamicCubeMap* cube = scene->CreateDynamicCubeMap("cubemap");
  cube->SetPosition(centre);
  cube->SetMaterial(surface, 0, 0, 0);
  cube->SetEnable(true);
  Ogre::Camera* plainCamera = ogreScene->createCamera("bench/plainCube");
  PlainCube plain;
  plain.node = ogreScene->getRootSceneNode()->createChildSceneNode(centre);
  plain.node->attachObject(plainCamera);
  plainCamera->setFOVy(Ogre::Radian(Ogre::Math::HALF_PI));
  plainCamera->setAspectRatio(1);
  plainCamera->setNearClipDistance(0.001f);
  plain.texture = Ogre::TextureManager::getSingleton().createManual(
      "bench/plainCube", "General", Ogre::TEX_TYPE_CUBE_MAP, 256, 256, 0, format, Ogre::TU_RENDERTARGET);
  for (size_t f = 0; f < 6; f++) {
    plain.faces[f] = plain.texture->getBuffer(f, 0)->getRenderTarget();
    // The map's scheme: the same techniques draw both.
    Ogre::Viewport* face = plain.faces[f]->addViewport(plainCamera);
    face->setOverlaysEnabled(false);
    face->setMaterialScheme(cube->GetScheme());
    plain.faces[f]->addListener(&plain);
  }
  plain.autoUpdate(false);
  const auto [cubeMs, plainCubeMs] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        plain.autoUpdate(false);
        cube->SetAutoUpdate(true);
        settle();
      },
      frame,
      [&] {
        cube->SetAutoUpdate(false);
        plain.autoUpdate(true);
        settle();
      },
      frame);
  plain.autoUpdate(false);
  Ogre::TextureManager::getSingleton().remove(plain.texture);
  plain.texture.reset();
  scene->DeleteDynamicCubeMap(cube);

  // 2. The reflection map beside a plain reflected camera.
  QV7::SDynamicReflectionMap* mirror = scene->CreateDynamicReflectionMap(viewport, "mirror");
  mirror->SetPosition(Ogre::Vector3(0, -600, 0));
  mirror->SetMaterial(surface, 0, 0, 0);
  Ogre::Camera* reflected = ogreScene->createCamera("bench/reflected");
  ogreScene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 2000))->attachObject(reflected);
  reflected->setNearClipDistance(1);
  reflected->setFarClipDistance(5000);
  reflected->setFOVy(camera->GetOgreCameraPointer()->getFOVy());
  reflected->setAspectRatio(camera->GetOgreCameraPointer()->getAspectRatio());
  reflected->enableReflection(Ogre::Plane(Ogre::Vector3::UNIT_Y, 600));
  reflected->enableCustomNearClipPlane(Ogre::Plane(Ogre::Vector3::UNIT_Y, 600));
  Ogre::TexturePtr flat = Ogre::TextureManager::getSingleton().createManual(
      "bench/reflection", "General", Ogre::TEX_TYPE_2D, 256, 256, Ogre::MIP_DEFAULT, format,
      Ogre::TU_RENDERTARGET | Ogre::TU_AUTOMIPMAP);
  Ogre::RenderTarget* flatTarget = flat->getBuffer()->getRenderTarget();
  Ogre::Viewport* flatView = flatTarget->addViewport(reflected);
  flatView->setOverlaysEnabled(false);
  flatView->setMaterialScheme(mirror->GetScheme());
  flatTarget->setAutoUpdated(false);
  const auto [mirrorMs, plainMirrorMs] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        flatTarget->setAutoUpdated(false);
        mirror->SetEnable(true);
        settle();
      },
      frame,
      [&] {
        mirror->SetEnable(false);
        flatTarget->setAutoUpdated(true);
        settle();
      },
      frame);
  flatTarget->setAutoUpdated(false);
  Ogre::TextureManager::getSingleton().remove(flat);
  flat.reset();
  mirror->SetEnable(false);

  // 3. Idle maps beside none.
  cube = nullptr;
  scene->DeleteDynamicReflectionMap(mirror);
  mirror = nullptr;
  const auto [idleMs, noneMs] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        if (!cube) {
          cube = scene->CreateDynamicCubeMap("cubemap");
          mirror = scene->CreateDynamicReflectionMap(viewport, "mirror");
          mirror->SetMaterial(surface, 0, 0, 0);
        }
        settle();
      },
      frame,
      [&] {
        if (cube) {
          scene->DeleteDynamicCubeMap(cube);
          scene->DeleteDynamicReflectionMap(mirror);
        }
        cube = nullptr;
        mirror = nullptr;
        settle();
      },
      frame);
  if (cube) {
    scene->DeleteDynamicCubeMap(cube);
    scene->DeleteDynamicReflectionMap(mirror);
  }

  printf("cube map, auto update            %8.3f ms a frame\nplain OGRE cube, six faces       %8.3f ms a frame\n"
         "ratio                            %8.3f\n",
         cubeMs, plainCubeMs, cubeMs / plainCubeMs);
  printf("reflection map, enabled          %8.3f ms a frame\nplain OGRE reflected texture     %8.3f ms a frame\n"
         "ratio                            %8.3f\n",
         mirrorMs, plainMirrorMs, mirrorMs / plainMirrorMs);
  printf("idle cube and reflection maps    %8.3f ms a frame\nno map                           %8.3f ms a frame\n"
         "ratio                            %8.3f\n",
         idleMs, noneMs, idleMs / noneMs);
  printf("(%d rounds of %d frames, medians)\n", rounds, frames);

  window->DeleteViewport(viewport);
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return cubeMs <= plainCubeMs * 1.10 && mirrorMs <= plainMirrorMs * 1.10 && idleMs <= noneMs * 1.02 ? 0 : 2;
}
