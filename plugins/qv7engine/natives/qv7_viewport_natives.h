// "QV7Viewport.pkg": scripts put cameras on render buffers as viewports,
// place them, set their background, clearing, shadows, sky, overlays,
// visibility mask and scheme, project between pixels and the world, read
// the last frame's counts and write what a viewport shows to a file. Every
// native runs on the VM thread and leaves one result; none lets an
// exception out.
#pragma once

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;

// 17 constants of the post effects, then the natives.
constexpr int QV7_VIEWPORT_ROWS = 81;
// Registers the package's constants and natives; the registration's result.
int KIVOloadViewport(Mmachine* m, CBmachine* table);

// The natives by name (null for a name the group does not build).
NativeFunction QV7viewportLifeNative(const char* name);
NativeFunction QV7viewportSettingNative(const char* name);
NativeFunction QV7viewportViewNative(const char* name);
NativeFunction QV7viewportEffectNative(const char* name);
