// The loaders in their order.
#include "plugins/qv7engine/core/qv7_loaders.h"

#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/qv7_bitmap_widget_natives.h"
#include "plugins/qv7engine/natives/qv7_bone_natives.h"
#include "plugins/qv7engine/natives/qv7_camera_natives.h"
#include "plugins/qv7engine/natives/qv7_control_natives.h"
#include "plugins/qv7engine/natives/qv7_cubemap_natives.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"
#include "plugins/qv7engine/natives/qv7_env_natives.h"
#include "plugins/qv7engine/natives/qv7_light_natives.h"
#include "plugins/qv7engine/natives/qv7_lighting_natives.h"
#include "plugins/qv7engine/natives/qv7_line_natives.h"
#include "plugins/qv7engine/natives/qv7_log_natives.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/qv7_maths_natives.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/qv7_particle_natives.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/natives/qv7_refmap_natives.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/natives/qv7_rtt_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_terrain_natives.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"
#include "plugins/qv7engine/natives/qv7_virtual_pointer_natives.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"

// The order is part of the contract: the load entry calls the loaders from the top down, so moving
// a line changes the call order. The fixed size only guards one side, since a 27th entry fails to
// compile while a dropped one leaves a null function pointer at the end of the array. Both tables
// are const, which would make them private to this file had the header not declared them extern
// first.
const QV7loader QV7packageLoaders[QV7_LOADERS] = {
    KIVOloadMaths,
    KIVOloadResources,
    KIVOloadViewport,
    KIVOloadLight,
    KIVOloadCamera,
    KIVOloadAnim,
    KIVOloadObject,
    KIVOloadScene,
    KIVOloadMaterial,
    KIVOloadPhysics,
    KIVOloadParticle,
    KIVOloadFlashControl,
    KIVOloadBitmapWidget,
    KIVOloadObjWindowWidget,
    KIVOloadBone,
    KIVOloadEntity,
    KIVOloadLineEntity,
    KIVOloadDynamicCubeMap,
    KIVOloadDynamicReflectionMap,
    KIVOloadRenderToTexture,
    KIVOloadEnvironment,
    KIVOloadLighting,
    KIVOloadTerrain,
    KIVOloadVirtualPointer,
    KIVOloadWidget,
    KIVOloadLogs,
};
// Runs parallel to the loader table, so index i here must name the function at index i there;
// index 13, for example, is KIVOloadObjWindowWidget in both. Nothing checks the pairing, so an
// insertion or a move has to be made in both tables at the same position.
const char* const QV7packageLoaderNames[QV7_LOADERS] = {
    "KIVOloadMaths",
    "KIVOloadResources",
    "KIVOloadViewport",
    "KIVOloadLight",
    "KIVOloadCamera",
    "KIVOloadAnim",
    "KIVOloadObject",
    "KIVOloadScene",
    "KIVOloadMaterial",
    "KIVOloadPhysics",
    "KIVOloadParticle",
    "KIVOloadFlashControl",
    "KIVOloadBitmapWidget",
    "KIVOloadObjWindowWidget",
    "KIVOloadBone",
    "KIVOloadEntity",
    "KIVOloadLineEntity",
    "KIVOloadDynamicCubeMap",
    "KIVOloadDynamicReflectionMap",
    "KIVOloadRenderToTexture",
    "KIVOloadEnvironment",
    "KIVOloadLighting",
    "KIVOloadTerrain",
    "KIVOloadVirtualPointer",
    "KIVOloadWidget",
    "KIVOloadLogs",
};

// Touches no state, so it can be called at any time and repeatedly, even when KIVOloadEnvironment
// never ran.
int KIVOfreeEnvironment() { return 0; }
