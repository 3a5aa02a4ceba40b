// Frame benchmarks of the 3-D engine as a plain program: SDL's X11 window of
// 320 by 240, a machine whose log is quiet unless KIVO_BENCH_LOG is set, the
// engine's plug-in state and root, and the per-frame timing of a loop.
// QV7_BENCH_DIR names the build directory, where ogre_redist/ is.
#pragma once
#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubEntity.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/object.h"
#include "launcher/plugin_registry.h"
#include "plugins/qv7engine/core/qv7_objects.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

namespace qv7bench {

inline std::string userDir;

// The machine's log line: on stderr only when KIVO_BENCH_LOG is set, read
// once (an engine call that logs would otherwise time getenv too).
inline int quiet(int, const char* format, ...)
{
  static const bool shown = getenv("KIVO_BENCH_LOG") != nullptr;
  if (!shown) return 0;
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}
inline void* extra(const char* name)
{
  if (std::string(name) == "userFilesDir" || std::string(name) == "kivoExecDir") return userDir.data();
  return SCgetExtra(name);
}

// Milliseconds per frame of n frames of f.
template <typename F>
double perFrame(int n, F f)
{
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) {
    SDL_PumpEvents();
    f();
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
}

inline double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Frames a second of f: the median of rounds of n frames, after 30 frames
// that make the shaders and warm the caches.
template <typename F>
double framesASecond(int rounds, int n, F f)
{
  perFrame(30, f);
  std::vector<double> ms;
  for (int r = 0; r < rounds; r++) ms.push_back(perFrame(n, f));
  return 1000.0 / median(ms);
}

// Calls a second of f over n calls.
template <typename F>
double perSecond(int n, F f)
{
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) f(i);
  return n / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median rates a second of a and b over rounds of n calls each, after
// a tenth of a round of each to warm; the one first takes turns, so that
// neither always runs on what the other left in the caches.
template <typename A, typename B>
std::pair<double, double> alternatingRates(int rounds, int n, A a, B b)
{
  perSecond(n / 10, a);
  perSecond(n / 10, b);
  std::vector<double> as, bs;
  for (int r = 0; r < rounds; r++) {
    if (r % 2 == 0) {
      as.push_back(perSecond(n, a));
      bs.push_back(perSecond(n, b));
    } else {
      bs.push_back(perSecond(n, b));
      as.push_back(perSecond(n, a));
    }
  }
  return {median(as), median(bs)};
}

// The median milliseconds a frame of two scenes over rounds of n frames
// each: a() and b() make their scene the one drawn, frameA and frameB draw
// one frame; the one drawn first takes turns.
template <typename A, typename FrameA, typename B, typename FrameB>
std::pair<double, double> alternatingFrames(int rounds, int n, A a, FrameA frameA, B b, FrameB frameB)
{
  std::vector<double> as, bs;
  for (int r = 0; r < rounds; r++)
    for (int turn = 0; turn < 2; turn++) {
      if ((turn + r) % 2 == 0) {
        a();
        as.push_back(perFrame(n, frameA));
      } else {
        b();
        bs.push_back(perFrame(n, frameB));
      }
    }
  return {median(as), median(bs)};
}

// The natives a package registers, kept by name: nothing is compiled
// against them. keepRows stands in the table's registration slot.
inline std::map<std::string, NativeFunction>& natives()
{
  static std::map<std::string, NativeFunction> byName;
  return byName;
}
inline int keepRows(Mmachine*, const char*, int n, const NativeDefinition* rows)
{
  for (int i = 0; i < n; i++)
    if (rows[i].argc >= 0) natives()[rows[i].name] = rows[i].function;
  return 0;
}

// The window, a user directory of its own and the engine's root on the
// machine m with its table; null, after a line, without a display.
inline SDL_Window* start(const char* program, Mmachine* m, CBmachine* table)
{
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    fprintf(stderr, "%s: needs an X display (run it under xvfb-run)\n", program);
    return nullptr;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_Window* sdl = SDL_CreateWindow("bench", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
  char pattern[] = "/tmp/kivo-qv7-bench-XXXXXX";
  if (!sdl || !mkdtemp(pattern)) return nullptr;
  userDir = pattern;
  std::filesystem::current_path(QV7_BENCH_DIR);

  MMinimachine(m, 1 << 18);
  OBJinit();
  SCinitCBm(table);
  table->slot[31] = reinterpret_cast<void*>(&quiet);
  table->slot[45] = reinterpret_cast<void*>(&extra);
  QV7ww.bind(table);
  QV7plugin.reset();
  QV7plugin.machine = m;
  QV7plugin.table = table;
  QV7registerObjectTypes();
  kivoRoot = new QV7::SRoot("");
  return sdl;
}

// The material package's natives kept by name, the machine's globals laid
// below the objects the kernel keeps, and a scene "bench" bound to its
// script object on the channel, as scripts make one; collections are
// locked from then on, so the objects made stay where they are.
inline QV7::SScene* packageScene(Mmachine* m, CBmachine* table, int32_t channel)
{
  table->slot[59] = reinterpret_cast<void*>(&keepRows);
  QV7ww.bind(table);
  KIVOloadMaterial(m, table);
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(m, NIL);
  m->stackBottom = m->pp;
  QV7::SScene* scene = kivoRoot->CreateScene("bench");
  createScene(m, channel, scene);
  MMpull(m);
  m->gcLock++;
  return scene;
}

// A 320 by 240 render window on the SDL window, the package scene of
// packageScene and a viewport of a camera "cam" over the whole window.
struct Stage {
  QV7::SWindow* window = nullptr;
  QV7::SScene* scene = nullptr;
  QV7::SViewPort* viewport = nullptr;
};
inline Stage stage(SDL_Window* sdl, Mmachine* m, CBmachine* table, int32_t channel)
{
  Stage st;
  const void* handle = sdl;
  st.window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  st.scene = packageScene(m, table, channel);
  float left = 0, top = 0, width = 1, height = 1;
  st.viewport = st.window->CreateViewport(st.scene->CreateCamera("cam"), 0, left, top, width, height);
  return st;
}
// Unlocks collections and deletes the viewport, the scene and the window.
inline void endStage(Mmachine* m, const Stage& st)
{
  m->gcLock--;
  st.window->DeleteViewport(st.viewport);
  kivoRoot->DeleteScene(st.scene);
  kivoRoot->DeleteRenderWindow(st.window);
}

// The root, the window and the user directory go.
inline void stop(SDL_Window* sdl)
{
  delete kivoRoot;
  kivoRoot = nullptr;
  SDL_DestroyWindow(sdl);
  SDL_Quit();
  std::filesystem::remove_all(userDir);
}

// The frame benches' scene: an ambient light of 0.3 and one point light,
// 100 of OGRE's prefab cubes on a 10 by 10 grid in the plane z = 0, seen
// from (0, 0, 2000) down -Z.
inline Ogre::Vector3 cubeAt(int i) { return Ogre::Vector3((i % 10 - 4.5f) * 150, (i / 10 - 4.5f) * 110, 0); }
inline void lightCubes(Ogre::SceneManager* scene)
{
  scene->setAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f));
  Ogre::Light* light = scene->createLight("light");
  scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(500, 500, 1000))->attachObject(light);
}
// An engine camera at (0, 0, z) looking down -Z, its far distance past the
// cubes (the engine's default of 1000 ends short of them).
inline QV7::SCamera* cubeCamera(QV7::SScene* scene, const std::string& name, float z)
{
  QV7::SCamera* camera = scene->CreateCamera(name);
  camera->SetNearClipDistance(1);
  camera->SetFarClipDistance(5000);
  camera->SetPosition(Ogre::Vector3(0, 0, z));
  return camera;
}
// The scene filled as the engine's own: its lights, its camera and 100
// engine nodes carrying the cubes; the camera.
inline QV7::SCamera* fillCubeScene(QV7::SScene* scene)
{
  Ogre::SceneManager* ogreScene = scene->GetOgreScenePointer();
  lightCubes(ogreScene);
  QV7::SCamera* camera = cubeCamera(scene, "camera", 2000);
  for (int i = 0; i < 100; i++) {
    QV7::SNode* node = scene->CreateNode("cube " + std::to_string(i));
    node->GetOgreSceneNodePointer()->attachObject(ogreScene->createEntity(Ogre::SceneManager::PT_CUBE));
    node->SetPosition(cubeAt(i));
  }
  return camera;
}
// A new engine scene so filled, and a viewport over the whole window.
struct CubeScene {
  QV7::SScene* scene;
  QV7::SCamera* camera;
  QV7::SViewPort* viewport;
};
inline CubeScene cubeScene(QV7::SWindow* window)
{
  CubeScene cubes;
  cubes.scene = kivoRoot->CreateScene("bench");
  cubes.camera = fillCubeScene(cubes.scene);
  float left = 0, top = 0, width = 1, height = 1;
  cubes.viewport = window->CreateViewport(cubes.camera, 0, left, top, width, height);
  cubes.viewport->SetBackgroundColour((25 << 23) | (51 << 15) | (76 << 7) | 0x7F);
  return cubes;
}

// The entity bench's reference scene filled into an engine scene: ambient
// 0.3, one point light, 100 balls of the scene media's "ball.mesh" (480
// triangles) on a 10 by 10 grid, each drawn with the mesh's own material
// made as a script makes one, and a camera at (0, 0, 30) looking down -Z.
// The camera, or null (with a line) when a ball is not drawn with that
// material: the renderer's default material would draw another scene.
constexpr const char* kBallMesh = "ball.mesh";
constexpr const char* kBallMaterial = "Fixture/ball";
inline Ogre::Vector3 ballAt(int i) { return Ogre::Vector3((i % 10 - 4.5f) * 2.4f, (i / 10 - 4.5f) * 1.8f, 0); }
inline QV7::SCamera* fillBallScene(QV7::SScene* scene, const char* media)
{
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(media, "KivoFileSystem", scene->GetGroupName(),
                                                                 false, true);
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  scene->SetAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f));
  manager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(20, 20, 40))->attachObject(manager->createLight("light"));
  scene->CreateMaterial(scene->GetGroupName(), kBallMaterial, false);
  QV7::SCamera* camera = scene->CreateCamera("camera");
  camera->SetNearClipDistance(1);
  camera->SetPosition(Ogre::Vector3(0, 0, 30));
  for (int i = 0; i < 100; i++) {
    QV7::SEntity* ball = scene->CreateEntity(scene->GetGroupName(), "ball " + std::to_string(i), kBallMesh, false);
    ball->SetPosition(ballAt(i));
    if (ball->getOgreEntityPointer()->getSubEntity(0)->getMaterialName() != kBallMaterial) {
      fprintf(stderr, "ball %d is not drawn with %s\n", i, kBallMaterial);
      return nullptr;
    }
  }
  return camera;
}

// A new engine scene with the reference scene filled in, and a viewport
// over the whole window; a null camera when a ball is not drawn with its
// material (fillBallScene's line says which).
struct BallScene {
  QV7::SScene* scene;
  QV7::SCamera* camera;
  QV7::SViewPort* viewport;
};
inline BallScene ballScene(QV7::SWindow* window, const char* media)
{
  BallScene balls{kivoRoot->CreateScene("bench"), nullptr, nullptr};
  balls.camera = fillBallScene(balls.scene, media);
  if (!balls.camera) return balls;
  float left = 0, top = 0, width = 1, height = 1;
  balls.viewport = window->CreateViewport(balls.camera, 0, left, top, width, height);
  balls.viewport->SetBackgroundColour((25 << 23) | (51 << 15) | (76 << 7) | 0x7F);
  return balls;
}

// The environment benches' stage: the reference ball scene in a 320 by 240
// render buffer on the bench's window, its viewport registered with the
// scene's environment. open() is false when any of it failed; close()
// undoes what open() made.
struct EnvironmentStage {
  SDL_Window* sdl = nullptr;
  QV7::SWindow* window = nullptr;
  QV7::SScene* scene = nullptr;
  QV7::SCamera* camera = nullptr;
  QV7::SViewPort* viewport = nullptr;
  QV7::SEnvironment* environment = nullptr;
  bool open(const char* program, Mmachine* m, CBmachine* table, const char* media)
  {
    sdl = start(program, m, table);
    if (!sdl) return false;
    const void* handle = sdl;
    window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
    const BallScene balls = ballScene(window, media);
    scene = balls.scene;
    camera = balls.camera;
    viewport = balls.viewport;
    if (!camera) return false;
    environment = scene->GetEnvironment();
    environment->RegisterViewport(viewport);
    return true;
  }
  void close()
  {
    environment->UnregisterViewport(viewport);
    window->DeleteViewport(viewport);
    kivoRoot->DeleteScene(scene);
    kivoRoot->DeleteRenderWindow(window);
    stop(sdl);
  }
};

// A viewport over the whole window whose post-effect handler is off
// beside one made without it (the handler's seam makes its construction
// throw); each turn makes its viewport again. Medians of each; the window
// keeps no viewport afterwards.
template <class Handler, class Frame, class Settle>
std::pair<double, double> handlerOffBesideNone(QV7::SWindow* window, QV7::SCamera* camera, int rounds, int frames,
                                               Frame frame, Settle settle)
{
  QV7::SViewPort* viewport = nullptr;
  const auto remake = [&](typename Handler::Seam seam) {
    if (viewport) window->DeleteViewport(viewport);
    Handler::SetSeam(seam);
    float left = 0, top = 0, width = 1, height = 1;
    viewport = window->CreateViewport(camera, 0, left, top, width, height);
    Handler::SetSeam(Handler::Seam::Normal);
    settle();
  };
  remake(Handler::Seam::Normal);
  perFrame(50, frame);
  const auto times = alternatingFrames(
      rounds, frames, [&] { remake(Handler::Seam::Normal); }, frame, [&] { remake(Handler::Seam::Throws); }, frame);
  window->DeleteViewport(viewport);
  return times;
}

}  // namespace qv7bench
