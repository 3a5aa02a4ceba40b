// Placeholder: filled in by the material work.
#include "plugins/qv7engine/materials/qv7_pass.h"
