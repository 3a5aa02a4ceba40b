#include "plugins/qv7engine/natives/qv7_viewport_natives.h"

int KIVOloadViewport(Mmachine*, CBmachine*) { return 0; }
