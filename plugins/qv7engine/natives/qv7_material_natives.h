// "QV7Mat.pkg": scene materials for scripts. Scripts create and destroy
// materials, colour them and set their flags on the whole material or on
// one pass, count, name, add and remove techniques and passes, read and
// set each pass's render state, make, find, fill from 2-D bitmaps and
// destroy textures, and export and rewrite material scripts. Every native
// runs on the VM thread, leaves one result and lets no exception out.
#pragma once

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;

constexpr int QV7_MATERIAL_ROWS = 137;

// Registers the package's natives; the registration's result.
int KIVOloadMaterial(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeMaterial();

// The natives by name (null for a name the group does not build): life,
// name, colours and flags; techniques and passes; pass render state;
// program constants.
NativeFunction QV7materialNative(const char* name);
NativeFunction QV7materialListNative(const char* name);
NativeFunction QV7materialPassNative(const char* name);
// Texture units: lookups and textures by index or map type; transforms.
NativeFunction QV7materialTextureNative(const char* name);
NativeFunction QV7materialUnitNative(const char* name);
// The constants of a pass's programs.
NativeFunction QV7materialProgramNative(const char* name);
// Textures: made, found, named, filled from bitmaps and destroyed.
NativeFunction QV7textureNative(const char* name);
// Material scripts: exported, rewritten, and asked where materials came
// from.
NativeFunction QV7materialScriptNative(const char* name);
