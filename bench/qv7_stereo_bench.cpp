// Frames of the frame bench's engine scene (an engine scene, camera and
// light, 100 of OGRE's prefab cubes on engine nodes, a 320 by 240 render
// buffer on an SDL window) drawn by the main-loop hook in red/cyan stereo
// (mode 1, the default eye spacing: both eyes rendered into textures of the
// viewport's size, then composed on the window) beside the same scene in
// mono. Before the timing both eyes must have drawn the mono triangles. Rounds alternate,
// each after a few frames that let the switch settle; medians. A stereo
// frame should cost at most 2.3 times a mono one.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7stereo_bench 200 5
#include <SDL2/SDL.h>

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
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"

extern const PluginEntry kivoPlugin_qv7engine;

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7stereo_bench", &m, &table);
  if (!sdl) return 1;

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  const qv7bench::CubeScene cubes = qv7bench::cubeScene(window);
  QV7::SScene* scene = cubes.scene;
  QV7::SViewPort* viewport = cubes.viewport;
  Ogre::Viewport* vp = viewport->GetOgreViewPortPointer();

  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto mode = [&](int stereo) {
    window->SetStereoMode(stereo);
    qv7bench::perFrame(10, frame);
  };
  mode(0);
  qv7bench::perFrame(50, frame);  // shaders made, caches warm
  const unsigned mono = static_cast<unsigned>(vp->_getNumRenderedFaces());
  mode(1);
  qv7bench::perFrame(50, frame);
  // Both eyes drew the scene: the bench times what it says.
  const QV7::StereoManager::StereoViewportData* eyes = window->GetStereoManager()->GetViewportData(vp);
  if (!eyes || !eyes->leftViewport || !eyes->rightViewport || window->GetStereoTextures().second == 0) {
    fprintf(stderr, "kivo_qv7stereo_bench: mode 1 has no eye viewports\n");
    return 1;
  }
  const unsigned leftFaces = static_cast<unsigned>(eyes->leftViewport->getTarget()->getStatistics().triangleCount);
  const unsigned rightFaces = static_cast<unsigned>(eyes->rightViewport->getTarget()->getStatistics().triangleCount);
  if (mono == 0 || leftFaces != mono || rightFaces != mono) {
    fprintf(stderr, "kivo_qv7stereo_bench: the eyes drew %u and %u triangles, mono %u\n", leftFaces, rightFaces,
            mono);
    return 1;
  }

  const auto [m0, s1] = qv7bench::alternatingFrames(
      rounds, frames, [&] { mode(0); }, frame, [&] { mode(1); }, frame);
  printf("mono             %8.3f ms a frame\nstereo (mode 1)  %8.3f ms a frame\nratio            %8.3f\n", m0, s1,
         s1 / m0);
  printf("(%d rounds of %d frames, medians; %u triangles a view)\n", rounds, frames, mono);

  window->SetStereoMode(0);
  window->DeleteViewport(viewport);
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return s1 <= m0 * 2.3 ? 0 : 2;
}
