// What a viewport owns besides its renderer viewport: its compositors (the
// compositor folder's wrappers) and its ambient-occlusion and HDR handlers.
#pragma once
#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/posteffects/qv7_hdr.h"
#include "plugins/qv7engine/posteffects/qv7_ssao.h"
