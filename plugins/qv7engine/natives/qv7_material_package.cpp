// Placeholder: filled in by the material work.
#include "plugins/qv7engine/natives/qv7_material_natives.h"

int KIVOloadMaterial(Mmachine*, CBmachine*) { return 0; }
int KIVOfreeMaterial() { return 0; }
