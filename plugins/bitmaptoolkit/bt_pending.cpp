// What the parts not built yet stand in with: their loaders run in their
// place and register nothing, their unload calls and pause steps do
// nothing. A part that is built removes its lines here and defines the
// function in its own folder.
#include "plugins/bitmaptoolkit/bt_kernel.h"

// ---- math toolkit ------------------------------------------------
int LoadMathToolkit(Mmachine*) { return 0; }
