// The scene's services from later subsystems, as far as the scene calls
// them (the crowd manager is the navigation layer's, SRecastCrowdManager;
// the environment the environment layer's, SEnvironment; the physics world
// the physics layer's, SPhysicWorld). The
// animations are the animation layer's own (SAnim and its kinds), the
// lighting and shadow managers the lighting layer's (SLightingManager,
// SShadowManager), scene materials and textures the material layer's
// (SMaterial, STexture).
// Tests' stand-ins append what they are called with to one process-wide
// list, as "Class::Operation args" lines, so their order can be read back.
#pragma once
#include <OgreFrameListener.h>
#include <OgreMaterial.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_texture.h"
#include "plugins/qv7engine/navigation/qv7_recast_crowd_manager.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace Ogre {
class Camera;
class Viewport;
}

namespace QV7 {

class SScene;
class SNode;
class SSkeleton;
class SWidget;
class SViewPort;

std::vector<std::string>& QV7sceneCalls();
void QV7noteCall(const std::string& line);

}  // namespace QV7
