// "QV7Camera.pkg": the cameras of a scene for scripts. A camera is a
// QV7_OBJECT whose node is of type 2; every native but the creation and
// QV7CameraSetViewport takes it first and gives nil, without a line, for
// nil, a node that is gone or a node of another kind. Every native runs on
// the VM thread and leaves one result; none lets an exception out.
#pragma once
#include "kernel/native.h"

struct Mmachine;
struct CBmachine;

constexpr int QV7_CAMERA_ROWS = 35;
// Registers the package's natives; the registration's result.
int KIVOloadCamera(Mmachine* m, CBmachine* table);

// The natives by name (null for a name the group does not build): the
// camera as a node (creation, aim, directions, viewport, counts) and its
// projection.
NativeFunction QV7cameraNodeNative(const char* name);
NativeFunction QV7cameraProjectionNative(const char* name);
