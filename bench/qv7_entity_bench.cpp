// Frames of a reference scene of entities: a camera, a light and 100
// entities of one mesh file (a ball of 480 triangles) in a 320 by 240 render
// buffer on an SDL window, once as the 3-D engine's own scene (engine scene,
// camera, viewport and 100 engine entities made from the file, drawn by the
// engine's main-loop hook) and once as a plain OGRE program (a scene manager,
// of the engine's kind, a camera and 100 OGRE entities of the same file,
// drawn by renderOneFrame).
// Both scenes live side by side, each with its viewport, and the rounds
// alternate: a round draws one viewport only. The engine's frame should stay
// within 10 % of the plain program's.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7_entity_bench 200 5
// (frames a round, rounds, and a third number, the most frames of each
// scene to warm, 2000 by default: fewer under qemu, where a frame is slow).
#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreShaderGenerator.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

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

namespace {

using qv7bench::ballAt;
constexpr const char* kMesh = qv7bench::kBallMesh;
constexpr const char* kMaterial = qv7bench::kBallMaterial;  // the mesh file's material
constexpr const char* kPlainGroup = "BenchPlain";

long minorFaults()
{
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  const int warmMost = argc > 3 ? atoi(argv[3]) : 2000;  // frames of each scene at most
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7_entity_bench", &m, &table);
  if (!sdl) return 1;

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  Ogre::Root* ogre = kivoRoot->GetOgreRootPointer();

  // The engine's scene, as scripts make it.
  QV7::SScene* engineScene = kivoRoot->CreateScene("bench");
  Ogre::SceneManager* engineManager = engineScene->GetOgreScenePointer();
  QV7::SCamera* camera = qv7bench::fillBallScene(engineScene, QV7_BENCH_SCENE_MEDIA);
  if (!camera) return 1;
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* engineViewport = window->CreateViewport(camera, 0, left, top, width, height);
  engineViewport->SetBackgroundColour((25 << 23) | (51 << 15) | (76 << 7) | 0x7F);
  Ogre::Viewport* engineVp = engineViewport->GetOgreViewPortPointer();

  // The same scene as a plain OGRE program makes it, in a group of its own
  // with the mesh's material made the same way.
  groups.createResourceGroup(kPlainGroup);
  groups.addResourceLocation(QV7_BENCH_SCENE_MEDIA, "FileSystem", kPlainGroup);
  groups.initialiseResourceGroup(kPlainGroup);
  Ogre::MaterialManager::getSingleton().create(kMaterial, kPlainGroup);
  Ogre::SceneManager* plain = ogre->createSceneManager(engineManager->getTypeName());
  Ogre::RTShader::ShaderGenerator::getSingleton().addSceneManager(plain);
  plain->setAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f));
  plain->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(20, 20, 40))->attachObject(plain->createLight("light"));
  Ogre::Camera* plainCamera = plain->createCamera("camera");
  plainCamera->setNearClipDistance(1);
  plainCamera->setAspectRatio(320.0f / 240.0f);
  Ogre::SceneNode* eye = plain->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 30));
  eye->attachObject(plainCamera);
  eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  for (int i = 0; i < 100; i++)
    plain->getRootSceneNode()->createChildSceneNode(ballAt(i))->attachObject(
        plain->createEntity("ball " + std::to_string(i), kMesh, kPlainGroup));
  Ogre::Viewport* plainVp = window->GetOgreRenderWindowPointer()->addViewport(plainCamera, 1);
  plainVp->setBackgroundColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f));
  plainVp->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);

  const auto draw = [&](Ogre::Viewport* shown) {
    engineVp->setAutoUpdated(shown == engineVp);
    plainVp->setAutoUpdated(shown == plainVp);
  };
  const auto hook = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto plainFrame = [&] { ogre->renderOneFrame(); };
  // Shaders made, caches warm, each scene once; then on until the memory
  // settles: for the first thousand frames or so the C library gives the
  // renderer's large freed blocks back to the system and faults them in
  // again, about a thousand pages a frame, which weighs on whichever scene
  // a round draws while it stops.
  unsigned engineFaces = 0, plainFaces = 0;
  int warming = 0;
  for (long before = minorFaults(); warming < 2 * warmMost; before = minorFaults()) {
    draw(engineVp);
    qv7bench::perFrame(50, hook);
    engineFaces = static_cast<unsigned>(engineVp->_getNumRenderedFaces());
    draw(plainVp);
    qv7bench::perFrame(50, plainFrame);
    plainFaces = static_cast<unsigned>(plainVp->_getNumRenderedFaces());
    warming += 100;
    if (minorFaults() - before < 100) break;  // under a page a frame
  }

  const auto [e, p] = qv7bench::alternatingFrames(
      rounds, frames, [&] { draw(engineVp); }, hook, [&] { draw(plainVp); }, plainFrame);
  printf("engine scene, main-loop hook   %8.3f ms a frame\nplain OGRE, renderOneFrame     %8.3f ms a frame\n"
         "ratio                          %8.3f\n",
         e, p, e / p);
  printf("(%d rounds of %d frames after %d to warm, medians; %u and %u triangles a frame)\n", rounds, frames, warming,
         engineFaces, plainFaces);

  window->GetOgreRenderWindowPointer()->removeViewport(1);
  Ogre::RTShader::ShaderGenerator::getSingleton().removeSceneManager(plain);
  ogre->destroySceneManager(plain);
  groups.destroyResourceGroup(kPlainGroup);
  kivoRoot->DeleteScene(engineScene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return e <= p * 1.10 ? 0 : 2;
}
