// Frames of the 3-D engine's main-loop hook beside a plain renderOneFrame
// loop over the same OGRE scene: a camera, a light and 100 of OGRE's prefab
// cubes in a 320 by 240 render buffer on an SDL window. The hook should stay
// within 10 % of the plain loop. Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7_frame_bench
#include <SDL2/SDL.h>

#include <OgreShaderGenerator.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kernel/object.h"
#include "launcher/plugin_registry.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/qv7_objects.h"
#include "plugins/qv7engine/qv7_root.h"
#include "plugins/qv7engine/qv7_state.h"

extern const PluginEntry kivoPlugin_qv7engine;

namespace {

int quiet(int, const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  if (getenv("KIVO_BENCH_LOG")) vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}
std::string userDir;
void* extra(const char* name)
{
  if (std::string(name) == "userFilesDir" || std::string(name) == "kivoExecDir") return userDir.data();
  return SCgetExtra(name);
}

using Clock = std::chrono::steady_clock;

// Milliseconds per frame of n frames of f.
template <typename F>
double perFrame(int n, F f)
{
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < n; i++) {
    SDL_PumpEvents();
    f();
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / n;
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    fprintf(stderr, "kivo_qv7_frame_bench: needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* sdl = SDL_CreateWindow("bench", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
  char pattern[] = "/tmp/kivo-qv7-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  userDir = pattern;
  std::filesystem::current_path(QV7_BENCH_DIR);  // where ogre_redist/ is

  static Mmachine m;
  MMinimachine(&m, 1 << 18);
  OBJinit();
  CBmachine table;
  SCinitCBm(&table);
  table.slot[31] = reinterpret_cast<void*>(&quiet);
  table.slot[45] = reinterpret_cast<void*>(&extra);
  QV7ww.bind(&table);
  QV7plugin.reset();
  QV7plugin.machine = &m;
  QV7plugin.table = &table;
  QV7registerObjectTypes();
  kivoRoot = new QV7::SRoot("");

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  Ogre::SceneManager* scene = kivoRoot->GetOgreRootPointer()->createSceneManager();
  Ogre::RTShader::ShaderGenerator::getSingleton().addSceneManager(scene);
  scene->setAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f));
  Ogre::Camera* camera = scene->createCamera("camera");
  camera->setNearClipDistance(1);
  Ogre::SceneNode* eye = scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 2000));
  eye->attachObject(camera);
  eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  Ogre::Light* light = scene->createLight("light");
  scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(500, 500, 1000))->attachObject(light);
  for (int i = 0; i < 100; i++) {
    Ogre::Entity* cube = scene->createEntity(Ogre::SceneManager::PT_CUBE);
    scene->getRootSceneNode()
        ->createChildSceneNode(Ogre::Vector3((i % 10 - 4.5f) * 150, (i / 10 - 4.5f) * 110, 0))
        ->attachObject(cube);
  }
  Ogre::Viewport* vp = window->GetOgreRenderWindowPointer()->addViewport(camera);
  vp->setBackgroundColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f));
  vp->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
  camera->setAspectRatio(320.0f / 240.0f);

  Ogre::Root* ogre = kivoRoot->GetOgreRootPointer();
  perFrame(50, [&] { kivoPlugin_qv7engine.mainLoop(&m); });  // shaders made, caches warm
  std::vector<double> hook, plain;
  for (int r = 0; r < rounds; r++) {
    hook.push_back(perFrame(frames, [&] { kivoPlugin_qv7engine.mainLoop(&m); }));
    plain.push_back(perFrame(frames, [&] { ogre->renderOneFrame(); }));
  }
  const double h = median(hook), p = median(plain);
  printf("main-loop hook   %8.3f ms a frame\nrenderOneFrame   %8.3f ms a frame\nratio            %8.3f\n", h, p,
         h / p);
  printf("(%d rounds of %d frames, medians; %u triangles a frame)\n", rounds, frames,
         static_cast<unsigned>(window->GetOgreRenderWindowPointer()->getStatistics().triangleCount));

  window->GetOgreRenderWindowPointer()->removeAllViewports();
  Ogre::RTShader::ShaderGenerator::getSingleton().removeSceneManager(scene);
  ogre->destroySceneManager(scene);
  kivoRoot->DeleteRenderWindow(window);
  delete kivoRoot;
  kivoRoot = nullptr;
  SDL_DestroyWindow(sdl);
  SDL_Quit();
  std::filesystem::remove_all(userDir);
  return h <= p * 1.10 ? 0 : 2;
}
