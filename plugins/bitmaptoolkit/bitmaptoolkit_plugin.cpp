// The "bitmaptoolkit" plug-in's entry: load, unload, and the pause and
// resume hooks of its registry slot.
//
// The loaders' results are not examined: each reports its own failure, and
// one that fails does not keep the next from running. Each pause or resume
// step runs under its own handler, so a step that throws is logged and the
// steps after it still run (media must not keep playing in a paused
// application because a camera refused to pause).
#include <opencv2/core.hpp>

#include <exception>

#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/plugin.h"

namespace bitmaptoolkit {
PluginKernel ww;
}

BTlifecycle BTentry;
BTtypes BT;

void BTlifecycle::reset()
{
  *this = BTlifecycle{
      {LoadMathToolkit, LoadBitmapToolKit, LoadCaptureToolkit, LoadArToolkit, LoadMlToolkit, LoadMediaPlayerToolkit},
      {UnloadArToolkit, UnloadMediaPlayerToolkit},
      {BTpauseCameras, BTpauseMediaPlayers, BTpauseArManager}};
}

namespace {

void runSteps(bool paused)
{
  for (int i = 0; i < BT_PAUSE_STEPS; i++) {
    try {
      BTentry.steps[i](paused);
    } catch (const std::exception& e) {
      ww.MMechostr(2, paused ? "BT : pause step failed: %s\n" : "BT : resume step failed: %s\n", e.what());
    }
  }
}

}  // namespace

int KivoBitmapToolkitLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  BT.reset();
  for (BTloader load : BTentry.loaders) load(m);
  return 0;
}

int KivoBitmapToolkitUnloadPlugin()
{
  // The pool goes to one thread before the workers' owners are torn down.
  cv::setNumThreads(1);
  for (BTunloader unload : BTentry.unloaders) unload();
  return 0;
}

int KivoBitmapToolkitPauseWindowPlugin()
{
  ww.MMechostr(1, "BT : Pause plugin -> pause cameras\n");
  runSteps(true);
  return 0;
}

int KivoBitmapToolkitResumeWindowPlugin()
{
  ww.MMechostr(1, "BT : Resume plugin -> resume cameras\n");
  runSteps(false);
  return 0;
}

namespace {
// The step table is filled before any load.
struct BTentryInit {
  BTentryInit() { BTentry.reset(); }
} btEntryInit;
}  // namespace

KIVO_PLUGIN(bitmaptoolkit) = {
    .name = "bitmaptoolkit",
    .load = KivoBitmapToolkitLoadPlugin,
    .unload = KivoBitmapToolkitUnloadPlugin,
    .pause = KivoBitmapToolkitPauseWindowPlugin,
    .resume = KivoBitmapToolkitResumeWindowPlugin};
