// The imaging toolkit plug-in ("bitmaptoolkit"): what its parts share.
//
// Every kernel call of the plug-in goes through `ww` (bt_kernel.h), the function table
// the load entry was given (bound before anything else runs). The entry
// registers six packages in a fixed order; each loader takes its object
// type and event numbers as it runs, so those numbers follow that order.
//
// Parts built in folders of their own (fonts/, media/, ...) define the
// functions declared here.
#pragma once
#include <cstdint>

#include "plugins/plugin_table.h"

// In a namespace of its own: the 2-D plug-in's `ww` is a global of the same
// name. The plug-in's sources see it as `ww` through bt_kernel.h.
namespace bitmaptoolkit {
extern PluginKernel ww;
}

// ---- the entry's steps, in the order they run ----------------------------------------------

typedef int (*BTloader)(Mmachine*);
typedef int (*BTunloader)();
// A pause or resume step: paused is true on pause, false on resume.
typedef void (*BTpauseStep)(bool paused);

constexpr int BT_LOADERS = 6;
constexpr int BT_PAUSE_STEPS = 3;

// What the entry calls, in order. A record so that a test can watch the
// order; reset() puts back the plug-in's own functions.
struct BTlifecycle {
  BTloader loaders[BT_LOADERS];     // math, bitmap, capture, AR, machine learning, media player
  BTunloader unloaders[2];          // AR, then media player (after the thread pool is set to 1)
  BTpauseStep steps[BT_PAUSE_STEPS];  // cameras, media players, AR manager
  void reset();
};
extern BTlifecycle BTentry;

// ---- object types ---------------------------------------------------------------------------

// Numbers of the plug-in's object types, taken by LoadBitmapToolKit.
struct BTtypes {
  int SObjBTFont = -1;
  int SObjBTMat = -1;
  void reset() { *this = BTtypes(); }
};
extern BTtypes BT;

// ---- the loaders (15.101's order) -------------------------------------------------------------

int LoadMathToolkit(Mmachine* m);
int LoadBitmapToolKit(Mmachine* m);
int LoadCaptureToolkit(Mmachine* m);
int LoadArToolkit(Mmachine* m);
int LoadMlToolkit(Mmachine* m);
int LoadMediaPlayerToolkit(Mmachine* m);
int UnloadArToolkit();
int UnloadMediaPlayerToolkit();

// Pause steps of the camera inputs, the media players and the AR manager.
void BTpauseCameras(bool paused);
void BTpauseMediaPlayers(bool paused);
void BTpauseArManager(bool paused);

// The four entries, under their plain names.
extern "C" {
int KivoBitmapToolkitLoadPlugin(Mmachine* m, CBmachine* table);
int KivoBitmapToolkitUnloadPlugin();
int KivoBitmapToolkitPauseWindowPlugin();
int KivoBitmapToolkitResumeWindowPlugin();
}
