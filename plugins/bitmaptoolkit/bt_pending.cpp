// What the parts not built yet stand in with: their loaders run in their
// place and register nothing, their unload calls and pause steps do
// nothing. A part that is built removes its lines here and defines the
// function in its own folder.
#include "plugins/bitmaptoolkit/ar/ar_log.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"

// ---- math toolkit, AR --------------------------------------------
int LoadMathToolkit(Mmachine*) { return 0; }
// The AR classes that exist log through the kernel from load to unload;
// unload ends the manager (its detector joined first).
int LoadArToolkit(Mmachine*) {
  ARlog().write = [](int mask, const std::string& line) { ww.MMechostr(mask, "%s", line.c_str()); };
  return 0;
}
int UnloadArToolkit() {
  ArManager::Kill();
  ARlog().reset();
  return 0;
}
void BTpauseArManager(bool paused) {
  ArManager* manager = ArManager::Existing();
  if (!manager) return;
  if (paused)
    manager->Pause();
  else
    manager->Resume();
}
