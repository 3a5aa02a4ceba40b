// Engine classes the root makes, owns or talks to, as far as the root's
// start, frame and end call them: scenes, windows, the widget manager, the
// resource loader, the scheme resolver and the cascaded-shadow constants.
// Each grows with the engine part that owns it; here each has the interface
// the root relies on. The plug-in manager and the archive factory are whole
// in headers of their own.
#pragma once
#include <OgreMaterialManager.h>
#include <OgreScriptCompiler.h>
#include <OgreSingleton.h>

#include <memory>
#include <string>

#include "plugins/qv7engine/qv7_archive.h"
#include "plugins/qv7engine/qv7_plugin_manager.h"

namespace Ogre {
class RenderWindow;
}

namespace QV7 {

class SRoot;
class SViewPort;

// A receiver of the renderer's log lines (forwarded by the root while log
// forwarding is on). No virtual destructor: the root never deletes one.
class SLogListener {
 public:
  virtual void messageLogged(const std::string& message) = 0;
};

class SScene {
 public:
  SScene(SRoot* parent, const std::string& name) : parent_(parent), name_(name) {}
  virtual ~SScene() = default;
  const std::string& GetName() const { return name_; }
  SRoot* GetParent() const { return parent_; }
  void SetDebugEnable(bool on) { debug_ = on; }
  bool GetDebugEnable() const { return debug_; }
  void PreUpdate() {}
  void PostUpdate() {}
  void DestroyInternalRessources() {}

 private:
  SRoot* parent_;
  std::string name_;
  bool debug_ = false;
};

class SWindow {
 public:
  virtual ~SWindow() = default;
  const std::string& GetName() const { return name_; }
  const void* GetNativeHandle() const { return handle_; }
  Ogre::RenderWindow* GetOgreRenderWindowPointer() const { return window_; }
  void Size(int x, int y, int width, int height, bool)
  {
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
  }
  bool WindowMovedOrResized() { return false; }
  void CleanViewports() {}

 private:
  std::string name_;
  const void* handle_ = nullptr;
  Ogre::RenderWindow* window_ = nullptr;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

class SKeyboardHook {};

class SBitmapWidgetFactory {
 public:
  const char* GetType() const { return "BitmapWidget"; }
};

class SWidgetManager : public Ogre::Singleton<SWidgetManager> {
 public:
  void AddWidgetFactory(SBitmapWidgetFactory* factory) { factory_ = factory; }

 private:
  SBitmapWidgetFactory* factory_ = nullptr;
};

// Listener of the renderer's script compiler; turns parsed materials into
// engine materials once those exist.
class SResourceLoader : public Ogre::ScriptCompilerListener {};

// Gives a material with no technique in the shader generator's scheme a
// generated one; until the shader scheme resolver is built it finds none.
class ShaderGeneratorTechniqueResolverListener : public Ogre::MaterialManager::Listener {
 public:
  Ogre::Technique* handleSchemeNotFound(unsigned short, const Ogre::String&, Ogre::Material*, unsigned short,
                                        const Ogre::Renderable*) override
  {
    return nullptr;
  }
};

// The GPU constants shared by the cascaded shadows; made by the root's
// renderer start, deleted by its end.
class SCascadedShadowConstants : public Ogre::Singleton<SCascadedShadowConstants> {};

}  // namespace QV7
