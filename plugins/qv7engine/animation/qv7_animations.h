// Every kind of engine animation, for the code that makes or drives them.
#pragma once
#include "plugins/qv7engine/animation/qv7_anim.h"
#include "plugins/qv7engine/animation/qv7_mesh_animations.h"
#include "plugins/qv7engine/animation/qv7_node_animation.h"
#include "plugins/qv7engine/animation/qv7_sequence_animation.h"
