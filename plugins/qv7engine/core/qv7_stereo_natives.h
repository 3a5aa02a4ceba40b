// The stereo natives of the core package, and the test every native that
// must not run inside a frame makes.
#pragma once
#include "kernel/native.h"

// The native of that name, or null.
NativeFunction QV7stereoNative(const char* name);
// True while a render-buffer callback runs or the root draws a frame.
bool QV7inRenderCallback();
