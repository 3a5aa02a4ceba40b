// Screenshots of a 320 by 240 viewport: a capture of four by four tiles
// (1280 by 960) beside a capture of one tile (320 by 240), each made,
// shot to a BMP file and destroyed as the engine's native does, over a
// scene of 100 of OGRE's prefab cubes. Rounds alternate which goes first;
// the medians are compared. Sixteen tiles should take at most 17 times one
// tile: the mosaic is allocated once and each tile copied straight into it.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/rel/bench/kivo_qv7_screenshot_bench 20 7
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/screenshot/qv7_screenshot.h"

namespace {

// Milliseconds a capture of that size over n captures.
double perCapture(QV7::SViewPort* viewport, uint32_t w, uint32_t h, int n, const std::string& file)
{
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; i++) {
    SDL_PumpEvents();
    QV7::SScreenshotManager shot(viewport, w, h, false, false);
    shot.MakeScreenshot(file);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main(int argc, char** argv)
{
  const int n = argc > 1 ? atoi(argv[1]) : 20;
  const int rounds = argc > 2 ? atoi(argv[2]) : 7;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7_screenshot_bench", &m, &table);
  if (!sdl) return 1;
  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  QV7::SScene* scene = kivoRoot->CreateScene("bench");
  scene->SetAmbientLight(Ogre::ColourValue(0.6f, 0.6f, 0.6f));
  QV7::SCamera* camera = scene->CreateCamera("camera");
  camera->SetNearClipDistance(1);
  camera->SetFarClipDistance(5000);
  camera->SetPosition(Ogre::Vector3(0, 0, 1200));
  for (int i = 0; i < 100; i++) {
    QV7::SEntity* cube = scene->CreateEntity("cube" + std::to_string(i), 1);
    cube->SetPosition(Ogre::Vector3((i % 10 - 4.5f) * 150, (i / 10 - 4.5f) * 110, 0));
  }
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* viewport = window->CreateViewport(camera, 0, left, top, width, height);
  for (int i = 0; i < 3; i++) kivoRoot->GetOgreRootPointer()->renderOneFrame();

  const std::string file = qv7bench::userDir + "/shot.bmp";
  perCapture(viewport, 320, 240, 2, file);
  perCapture(viewport, 1280, 960, 2, file);
  std::vector<double> one, sixteen;
  for (int r = 0; r < rounds; r++) {
    if (r % 2 == 0) {
      one.push_back(perCapture(viewport, 320, 240, n, file));
      sixteen.push_back(perCapture(viewport, 1280, 960, n, file));
    } else {
      sixteen.push_back(perCapture(viewport, 1280, 960, n, file));
      one.push_back(perCapture(viewport, 320, 240, n, file));
    }
  }
  const double a = qv7bench::median(one), b = qv7bench::median(sixteen);
  printf("one tile (320x240): %.3f ms a capture\n", a);
  printf("4 x 4 tiles (1280x960): %.3f ms a capture\n", b);
  printf("ratio %.2f (at most 17)\n", b / a);

  window->DeleteViewport(viewport);
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return b / a <= 17 ? 0 : 2;
}
