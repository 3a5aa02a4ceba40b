// Frames of the frame bench's engine scene (an engine scene, camera and
// light, 100 of OGRE's prefab cubes on engine nodes, a render buffer on an
// SDL window) with, in turn:
//   - ambient occlusion on for each technique and filter beside the same
//     frame with it off, at 320 by 240 and at 640 by 480 (figures only);
//   - a viewport whose occlusion handler is off beside one without handler
//     (goal: within 2 %, the handler off costs nothing).
// The compositors are generated once, by the first viewport. Rounds
// alternate, each after a few frames that let the switch settle; medians.
// Exits 2 when the goal is missed.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/rel/bench/kivo_qv7ssao_bench 100 3
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/posteffects/qv7_ssao.h"

extern const PluginEntry kivoPlugin_qv7engine;

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 100;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7ssao_bench", &m, &table);
  if (!sdl) return 1;

  SDL_Window* large = SDL_CreateWindow("bench 640", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
  const void* handles[2] = {sdl, large};
  QV7::SWindow* windows[2] = {kivoRoot->CreateRenderWindow(handles[0], "KIVO_buffer", 320, 240, "default"), nullptr};
  QV7::SScene* scene = kivoRoot->CreateScene("bench");
  QV7::SCamera* camera = qv7bench::fillCubeScene(scene);
  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto settle = [&] { qv7bench::perFrame(10, frame); };

  struct Row {
    int width, height, technique, filter;
    double on, off;
  };
  std::vector<Row> rows;
  bool supported = true;
  const int sizes[2][2] = {{320, 240}, {640, 480}};
  for (int k = 0; k < 2; k++) {
    if (!windows[k])
      windows[k] = kivoRoot->CreateRenderWindow(handles[k], "KIVO_buffer_large", sizes[k][0], sizes[k][1], "default");
    float left = 0, top = 0, width = 1, height = 1;
    QV7::SViewPort* viewport = windows[k]->CreateViewport(camera, 0, left, top, width, height);
    QV7::SSsaoHandler* handler = viewport->GetSSAOhandler();
    supported = supported && handler && handler->IsSupported();
    if (!supported) break;
    qv7bench::perFrame(50, frame);  // shaders made, caches warm
    for (int technique = 0; technique < 3; technique++)
      for (int filter = 0; filter < 3; filter++) {
        handler->SetTechnique(static_cast<QV7::SsaoTechnique>(technique));
        handler->SetFilter(static_cast<QV7::SsaoFilter>(filter));
        Row row{sizes[k][0], sizes[k][1], technique, filter, 0, 0};
        std::tie(row.on, row.off) = qv7bench::alternatingFrames(
            rounds, frames,
            [&] {
              viewport->SetSSAOEnable(true);
              settle();
            },
            frame,
            [&] {
              viewport->SetSSAOEnable(false);
              settle();
            },
            frame);
        rows.push_back(row);
      }
    windows[k]->DeleteViewport(viewport);
  }
  kivoRoot->DeleteRenderWindow(windows[1]);
  if (!supported) {
    fprintf(stderr, "kivo_qv7ssao_bench: no ambient occlusion on this renderer\n");
    return 1;
  }

  QV7::SWindow* window = windows[0];
  const auto [handlerOff, noHandler] =
      qv7bench::handlerOffBesideNone<QV7::SSsaoHandler>(window, camera, rounds, frames, frame, settle);
  kivoRoot->DeleteRenderWindow(window);

  const char* techniques[] = {"depth-only", "hemispheric", "crease", "?"};
  const char* filters[] = {"none", "box", "smart box", "?"};
  for (const Row& r : rows)
    printf("%d by %d, %-11s %-9s on %8.3f ms, off %8.3f ms, ratio %7.3f\n", r.width, r.height, techniques[r.technique],
           filters[r.filter], r.on, r.off, r.on / r.off);
  printf(
      "occlusion handler off          %8.3f ms a frame\nno occlusion handler           %8.3f ms a frame\n"
      "ratio                          %8.3f\n",
      handlerOff, noHandler, handlerOff / noHandler);
  printf("(%d rounds of %d frames, medians)\n", rounds, frames);

  kivoRoot->DeleteScene(scene);
  SDL_DestroyWindow(large);
  qv7bench::stop(sdl);
  return handlerOff <= noHandler * 1.02 ? 0 : 2;
}
