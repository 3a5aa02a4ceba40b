// Engine classes the root makes, owns or talks to, as far as the root's
// start, frame and end call them: scenes, windows, the resource loader and
// the scheme resolver (the cascaded-shadow constants are the lighting
// layer's, the widget manager the widgets').
// Each grows with the engine part that owns it; here each has the interface
// the root relies on. The plug-in manager and the archive factory are whole
// in headers of their own.
#pragma once
#include <OgreMaterialManager.h>
#include <OgreScriptCompiler.h>
#include <OgreSingleton.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_archive.h"
#include "plugins/qv7engine/core/qv7_plugin_manager.h"
#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scheme_resolver.h"
#include "plugins/qv7engine/particles/qv7_keyboard_hook.h"
#include "plugins/qv7engine/widgets/qv7_widget_factory.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

namespace Ogre {
class RenderWindow;
}

namespace QV7 {

class SRoot;
class SViewPort;
class SWindow;

// A receiver of the renderer's log lines (forwarded by the root while log
// forwarding is on). No virtual destructor: the root never deletes one.
class SLogListener {
 public:
  virtual void messageLogged(const std::string& message) = 0;
};

}  // namespace QV7
