// The node kinds, for the scene's registry, its pick and the skeleton: the
// plain node, the camera, the bone and the entity, each in a header of its
// own.
#pragma once
#include "plugins/qv7engine/core/qv7_bone.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_node.h"
