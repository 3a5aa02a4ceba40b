#include "plugins/qv7engine/natives/qv7_camera_natives.h"

int KIVOloadCamera(Mmachine*, CBmachine*) { return 0; }
