// Frames per second of the entity bench's reference scene (an engine scene,
// camera and light, 100 entities of one mesh file, a ball of 480 triangles
// with its material, in a 320 by 240 render buffer on an SDL window) under
// the environment's sky: the sky alone, with two cloud layers, and with the
// volumetric clouds switched on where the renderer has 3-D textures.
// Medians of rounds. Goals on Mesa's llvmpipe: 30 frames a second with the
// sky and two layers, 15 with volumetric clouds.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7sky_bench 200 5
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
#include "plugins/qv7engine/sky/qv7_sky.h"

extern const PluginEntry kivoPlugin_qv7engine;

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  qv7bench::EnvironmentStage stage;
  if (!stage.open("kivo_qv7sky_bench", &m, &table, QV7_BENCH_SCENE_MEDIA)) return 1;
  QV7::SEnvironment* environment = stage.environment;
  environment->SetEnable(true);
  environment->SetSkyEnable(true);
  QV7::SSky* sky = environment->GetSky();
  if (!sky->GetSkyX()) {
    fprintf(stderr, "kivo_qv7sky_bench: the sky did not come on\n");
    return 1;
  }
  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto rate = [&] { return qv7bench::framesASecond(rounds, frames, frame); };
  const double alone = rate();
  sky->GetCloudLayered()->SetEnabled(true);
  sky->GetCloudLayered()->AddLayer(0, 0.001f, 0.05f, 1, 0.25f, 0.01f);
  sky->GetCloudLayered()->AddLayer(40, 0.002f, 0.05f, 1, 0.25f, 0.01f);
  const double layered = rate();
  printf("sky                   %8.1f frames a second\n", alone);
  printf("sky, two cloud layers %8.1f frames a second (goal 30)\n", layered);
  double volumetric = -1;
  if (QV7::SSky::CloudVolumetric* clouds = sky->GetCloudVolumetric()) {
    clouds->SetEnabled(true);
    volumetric = rate();
    printf("volumetric clouds     %8.1f frames a second (goal 15)\n", volumetric);
  } else {
    printf("volumetric clouds     none: the renderer has no 3-D textures\n");
  }
  printf("(%d rounds of %d frames, medians)\n", rounds, frames);

  stage.close();
  return layered >= 30 && (volumetric < 0 || volumetric >= 15) ? 0 : 2;
}
