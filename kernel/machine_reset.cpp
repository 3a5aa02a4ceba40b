// The machine layer's reset: its state as the process started it.
#include "kernel/definitions.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/settings.h"
#include "support/config.h"

void KIVOresetMachine()
{
  KIVOresetSupport();
  OBJinit();
  // OBJinit hooks the collector; at process start nothing is hooked.
  MMgcClearHook = nullptr;
  MMgcRebuildHook = nullptr;
  OBJservice = {};
  OBJinterpreterSeam = OBJnoInterpreter;
  g_lastUnlockGC = 0;
  mm = nullptr;
  indexHard = 0;
  varID = 0;
  pkgID = 0;
  KIVOBaseSettings();  // the record sizes of KIVO_DEVELOPER as reset
}
