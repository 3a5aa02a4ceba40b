// "QV7Entity.pkg": entities' sub-entity materials, visibility, levels of
// detail and skeletons for scripts. Every native runs on the VM thread,
// leaves one result and checks that its node is an entity; none lets an
// exception out.
#pragma once

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;

constexpr int QV7_ENTITY_ROWS = 15;

// Registers the package's natives; the registration's result.
int KIVOloadEntity(Mmachine* m, CBmachine* table);
// Nothing to undo: 0.
int KIVOfreeEntity();

// The natives by name (null for a name the group does not build): the
// sub-entity materials, the skeletons, and the entity's own state.
NativeFunction QV7entityMaterialNative(const char* name);
NativeFunction QV7entitySkeletonNative(const char* name);
NativeFunction QV7entityStateNative(const char* name);
