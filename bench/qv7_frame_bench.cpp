// Frames of the 3-D engine's main-loop hook beside a plain renderOneFrame
// loop over the same OGRE scene: a camera, a light and 100 of OGRE's prefab
// cubes in a 320 by 240 render buffer on an SDL window. The hook should stay
// within 10 % of the plain loop. With "engine" as the third argument the
// scene is the engine's own: its scene, camera and viewport, and 100 engine
// nodes carrying the cubes, so the engine's per-frame work on them counts.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7_frame_bench 200 5 engine
#include <SDL2/SDL.h>

#include <OgreShaderGenerator.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "launcher/plugin_registry.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"

extern const PluginEntry kivoPlugin_qv7engine;

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  const bool engine = argc > 3 && std::string(argv[3]) == "engine";
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7_frame_bench", &m, &table);
  if (!sdl) return 1;

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  Ogre::SceneManager* scene = nullptr;
  QV7::SScene* engineScene = nullptr;
  Ogre::Viewport* vp = nullptr;
  if (engine) {
    const qv7bench::CubeScene cubes = qv7bench::cubeScene(window);
    engineScene = cubes.scene;
    scene = engineScene->GetOgreScenePointer();
    vp = cubes.viewport->GetOgreViewPortPointer();
  } else {
    scene = kivoRoot->GetOgreRootPointer()->createSceneManager();
    Ogre::RTShader::ShaderGenerator::getSingleton().addSceneManager(scene);
    qv7bench::lightCubes(scene);
    Ogre::Camera* camera = scene->createCamera("camera");
    camera->setNearClipDistance(1);
    Ogre::SceneNode* eye = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 2000));
    eye->attachObject(camera);
    eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    for (int i = 0; i < 100; i++)
      scene->getRootSceneNode()->createChildSceneNode(qv7bench::cubeAt(i))->attachObject(
          scene->createEntity(Ogre::SceneManager::PT_CUBE));
    vp = window->GetOgreRenderWindowPointer()->addViewport(camera);
    vp->setBackgroundColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f));
    vp->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
    camera->setAspectRatio(320.0f / 240.0f);
  }

  Ogre::Root* ogre = kivoRoot->GetOgreRootPointer();
  qv7bench::perFrame(50, [&] { kivoPlugin_qv7engine.mainLoop(&m); });  // shaders made, caches warm
  std::vector<double> hook, plain;
  for (int r = 0; r < rounds; r++) {
    hook.push_back(qv7bench::perFrame(frames, [&] { kivoPlugin_qv7engine.mainLoop(&m); }));
    plain.push_back(qv7bench::perFrame(frames, [&] { ogre->renderOneFrame(); }));
  }
  const double h = qv7bench::median(hook), p = qv7bench::median(plain);
  printf("main-loop hook   %8.3f ms a frame\nrenderOneFrame   %8.3f ms a frame\nratio            %8.3f\n", h, p,
         h / p);
  printf("(%s scene, %d rounds of %d frames, medians; %u triangles a frame)\n", engine ? "engine" : "plain OGRE",
         rounds, frames, static_cast<unsigned>(vp->_getNumRenderedFaces()));

  if (engine) {
    kivoRoot->DeleteScene(engineScene);
  } else {
    window->GetOgreRenderWindowPointer()->removeAllViewports();
    Ogre::RTShader::ShaderGenerator::getSingleton().removeSceneManager(scene);
    ogre->destroySceneManager(scene);
  }
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return h <= p * 1.10 ? 0 : 2;
}
