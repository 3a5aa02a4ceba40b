#include "plugins/qv7engine/natives/qv7_entity_natives.h"

int KIVOloadEntity(Mmachine*, CBmachine*) { return 0; }
