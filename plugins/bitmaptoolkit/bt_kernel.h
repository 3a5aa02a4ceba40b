// What every source of the plug-in includes: its shared declarations and
// `ww`, the kernel's function table, under its short name.
#pragma once
#include "plugins/bitmaptoolkit/bitmaptoolkit.h"

using bitmaptoolkit::ww;
