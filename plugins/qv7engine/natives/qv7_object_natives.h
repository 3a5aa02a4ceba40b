// "QV7Object.pkg": scripts place, turn, scale and link scene nodes of every
// kind, set their state and make their node animations. Every native runs
// on the VM thread and leaves one result.
#pragma once
#include <cstdint>

#include "kernel/native.h"

struct Mmachine;
struct CBmachine;

constexpr int QV7_OBJECT_ROWS = 117;

// The package's state: the character event's number. Reset by each load.
struct QV7objectPackage {
  int characterEvent = 0;
  void reset() { *this = QV7objectPackage(); }
};
extern QV7objectPackage QV7objectPkg;

// Takes the character event, binds its handler, registers the table; the
// registration's result.
int KIVOloadObject(Mmachine* m, CBmachine* table);
// A crowd character's state change: the node's character callback with the
// code, when the node that posted it still lives.
int getObjectCharacterEvent(Mmachine* m, int64_t node, int64_t word);

// The natives by name (null for a name the group does not build).
NativeFunction QV7objectTransformNative(const char* name);
NativeFunction QV7objectTreeNative(const char* name);
// Matrices, relative transforms, bounding boxes and facing orientations.
NativeFunction QV7objectSpatialNative(const char* name);
// Screen coordinates and picks in a viewport.
NativeFunction QV7objectViewNative(const char* name);
// Navigation roles and crowd characters.
NativeFunction QV7objectNavigationNative(const char* name);
