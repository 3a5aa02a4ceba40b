// Recording stand-ins of the scene's services.
#include "plugins/qv7engine/core/qv7_scene_parts.h"

#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstdio>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_viewport.h"

namespace QV7 {

// Holds one process-wide list of call lines: QV7noteCall appends to it, and QV7sceneCalls hands
// out the list itself by reference, so a caller can read or clear it.
std::vector<std::string>& QV7sceneCalls()
{
  // Built on the first call, so static initialisers elsewhere can already use it.
  static std::vector<std::string> calls;
  return calls;
}

void QV7noteCall(const std::string& line) { QV7sceneCalls().push_back(line); }

}  // namespace QV7
