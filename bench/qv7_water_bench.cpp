// Frames per second of the entity bench's reference scene (an engine scene,
// camera and light, 100 entities of one mesh file, a ball of 480 triangles
// with its material, in a 320 by 240 render buffer on an SDL window) with
// the environment's water, all eight components on: the water alone, the
// water under the sky, and the camera under the water. Medians of rounds.
// Goal on Mesa's llvmpipe: 20 frames a second with the water and the sky.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7water_bench 200 5
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/water/qv7_water.h"

extern const PluginEntry kivoPlugin_qv7engine;

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  qv7bench::EnvironmentStage stage;
  if (!stage.open("kivo_qv7water_bench", &m, &table, QV7_BENCH_SCENE_MEDIA)) return 1;
  QV7::SEnvironment* environment = stage.environment;
  environment->SetEnable(true);
  environment->SetWaterEnable(true);
  QV7::SWater* water = environment->GetWater();
  if (!water->GetHydrax()) {
    fprintf(stderr, "kivo_qv7water_bench: the water did not come on\n");
    return 1;
  }
  // The scene's entities stand around the origin: the water just under them.
  const Ogre::Vector3 eye = stage.camera->GetOgreCameraPointer()->getDerivedPosition();
  water->SetPosition(Ogre::Vector3(0, eye.y - 60, 0));
  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto rate = [&] { return qv7bench::framesASecond(rounds, frames, frame); };
  const double alone = rate();
  environment->SetSkyEnable(true);
  const double withSky = rate();
  water->SetPosition(Ogre::Vector3(0, eye.y + 20, 0));
  const double under = rate();
  printf("water                 %8.1f frames a second\n", alone);
  printf("water and sky         %8.1f frames a second (goal 20)\n", withSky);
  printf("camera under water    %8.1f frames a second\n", under);
  printf("(%d rounds of %d frames, medians)\n", rounds, frames);

  stage.close();
  return withSky >= 20 ? 0 : 2;
}
