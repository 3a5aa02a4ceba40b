// Frames of the frame bench's engine scene (an engine scene, camera and
// light, 100 of OGRE's prefab cubes on engine nodes, a render buffer on an
// SDL window) with, in turn:
//   - HDR on beside the same frame with it off, at 320 by 240 and at 640 by
//     480 (figures only);
//   - a viewport whose HDR handler is off beside one without handler
//     (goal: within 2 %, the handler off costs nothing);
//   - a volumetric spot light over the cubes (its 128 by 128 depth render
//     and at most 40 billboards) beside the same light not volumetric with
//     a plain OGRE render texture of that size and format that a camera at
//     the light renders each frame (figures only).
// Rounds alternate, each after a few frames that let the switch settle;
// medians. Exits 2 when the goal is missed.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/rel/bench/kivo_qv7hdr_bench 200 5
#include <OgreCamera.h>
#include <OgreCompositorChain.h>
#include <OgreCompositorManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreRTShaderSystem.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreTextureManager.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "bench/qv7_bench_frames.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/posteffects/qv7_light_shaft.h"
#include "plugins/qv7engine/posteffects/qv7_hdr.h"

extern const PluginEntry kivoPlugin_qv7engine;

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7hdr_bench", &m, &table);
  if (!sdl) return 1;

  // The renderer starts with the first window, before any scene.
  SDL_Window* large = SDL_CreateWindow("bench 640", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
  const void* handles[2] = {sdl, large};
  QV7::SWindow* windows[2] = {kivoRoot->CreateRenderWindow(handles[0], "KIVO_buffer", 320, 240, "default"), nullptr};
  QV7::SScene* scene = kivoRoot->CreateScene("bench");
  QV7::SCamera* camera = qv7bench::fillCubeScene(scene);
  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto settle = [&] { qv7bench::perFrame(10, frame); };

  struct Size {
    int width, height;
    double on = 0, off = 0;
  } sizes[] = {{320, 240}, {640, 480}};
  bool drawn = true;
  for (int k = 0; k < 2; k++) {
    Size& size = sizes[k];
    if (!windows[k])
      windows[k] = kivoRoot->CreateRenderWindow(handles[k], "KIVO_buffer_large", size.width, size.height, "default");
    QV7::SWindow* window = windows[k];
    float left = 0, top = 0, width = 1, height = 1;
    QV7::SViewPort* viewport = window->CreateViewport(camera, 0, left, top, width, height);
    viewport->SetBackgroundColour((25 << 23) | (51 << 15) | (76 << 7) | 0x7F);
    qv7bench::perFrame(50, frame);  // shaders made, caches warm
    const auto alive = [&] {
      Ogre::CompositorInstance* i = viewport->GetHDRhandler() ? viewport->GetHDRhandler()->GetInstance() : nullptr;
      drawn = drawn && i && i->getEnabled() && i->getAlive();
    };
    std::tie(size.on, size.off) = qv7bench::alternatingFrames(
        rounds, frames,
        [&] {
          viewport->SetHDREnable(true);
          settle();
          alive();
        },
        frame,
        [&] {
          viewport->SetHDREnable(false);
          settle();
        },
        frame);
    window->DeleteViewport(viewport);
  }
  kivoRoot->DeleteRenderWindow(windows[1]);
  if (!drawn) {
    fprintf(stderr, "kivo_qv7hdr_bench: a round drew no HDR\n");
    return 1;
  }

  QV7::SWindow* window = windows[0];
  const auto [handlerOff, noHandler] =
      qv7bench::handlerOffBesideNone<QV7::SHdrHandler>(window, camera, rounds, frames, frame, settle);
  // The shaft's rounds run on a viewport of their own.
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* viewport = window->CreateViewport(camera, 0, left, top, width, height);
  settle();

  // The light 800 above the cubes' plane, looking down -Z at them.
  QV7::SLight* light = scene->CreateLight("shaft");
  light->SetType(QV7::SLight::SL_SPOT);
  light->SetPosition(Ogre::Vector3(0, 0, 800));
  Ogre::SceneManager* ogreScene = scene->GetOgreScenePointer();
  Ogre::TexturePtr plain = Ogre::TextureManager::getSingleton().createManual(
      "bench/plainTexture", Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, 128, 128, 0, Ogre::PF_FLOAT32_RGBA,
      Ogre::TU_RENDERTARGET);
  Ogre::RenderTarget* plainTarget = plain->getBuffer()->getRenderTarget();
  Ogre::Camera* plainCamera = ogreScene->createCamera("bench/plainCamera");
  plainCamera->setNearClipDistance(1);
  plainCamera->setFarClipDistance(1000);
  plainCamera->setAspectRatio(1);
  ogreScene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 800))->attachObject(plainCamera);
  Ogre::Viewport* plainViewport = plainTarget->addViewport(plainCamera);
  plainViewport->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
  plainViewport->setBackgroundColour(Ogre::ColourValue::White);
  plainViewport->setOverlaysEnabled(false);
  plainViewport->setSkiesEnabled(false);
  plainViewport->setShadowsEnabled(false);
  plainTarget->setAutoUpdated(true);
  plainTarget->setActive(false);
  bool shafted = true;
  light->SetVolumetric(true);
  qv7bench::perFrame(50, frame);
  const auto [volumetric, plainRender] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        plainTarget->setActive(false);
        light->SetVolumetric(true);
        settle();
        const QV7::SLightShaft* shaft = light->GetLightShaft();
        shafted = shafted && shaft && shaft->GetDepthTexture() && shaft->GetBillboardSet()->getNumBillboards() > 0;
      },
      frame,
      [&] {
        light->SetVolumetric(false);
        plainTarget->setActive(true);
        settle();
      },
      frame);
  scene->DeleteNode(light);
  plainTarget->removeAllViewports();
  ogreScene->destroyCamera(plainCamera);
  Ogre::TextureManager::getSingleton().remove(plain);
  plain.reset();
  window->DeleteViewport(viewport);
  kivoRoot->DeleteRenderWindow(window);
  if (!shafted) {
    fprintf(stderr, "kivo_qv7hdr_bench: a volumetric round drew no shaft\n");
    return 1;
  }

  for (const Size& s : sizes)
    printf("HDR on, %d by %d            %8.3f ms a frame\nHDR off, %d by %d           %8.3f ms a frame\n"
           "ratio                          %8.3f\n",
           s.width, s.height, s.on, s.width, s.height, s.off, s.on / s.off);
  printf("HDR handler off                %8.3f ms a frame\nno HDR handler                 %8.3f ms a frame\n"
         "ratio                          %8.3f\n",
         handlerOff, noHandler, handlerOff / noHandler);
  printf("volumetric spot light          %8.3f ms a frame\nplain 128 by 128 render texture%8.3f ms a frame\n"
         "ratio                          %8.3f\n",
         volumetric, plainRender, volumetric / plainRender);
  printf("(%d rounds of %d frames, medians)\n", rounds, frames);

  kivoRoot->DeleteScene(scene);
  SDL_DestroyWindow(large);
  qv7bench::stop(sdl);
  return handlerOff <= noHandler * 1.02 ? 0 : 2;
}
