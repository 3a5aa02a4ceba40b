#include "plugins/qv7engine/natives/qv7_bone_natives.h"

int KIVOloadBone(Mmachine*, CBmachine*) { return 0; }
