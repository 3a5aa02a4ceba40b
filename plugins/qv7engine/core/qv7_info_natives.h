// The renderer-information, debug-overlay, restart and deprecated natives
// of the core package.
#pragma once
#include "kernel/native.h"

// The native of that name, or null.
NativeFunction QV7infoNative(const char* name);
