// Engine classes the root makes, owns or talks to, as far as the root's
// start, frame and end call them: scenes, windows, the widget manager, the
// resource loader and the scheme resolver (the cascaded-shadow constants
// are the lighting layer's).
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

class SKeyboardHook {};

class SBitmapWidgetFactory {
 public:
  const char* GetType() const { return "BitmapWidget"; }
};

// A widget drawing a page into a material; until widgets exist, one that
// only says whether it takes the mouse.
class SWidget {
 public:
  virtual ~SWidget() = default;
  virtual bool GetMouseEnable() const { return mouseEnable_; }
  void SetMouseEnable(bool on) { mouseEnable_ = on; }

 private:
  bool mouseEnable_ = true;
};

// Routes mouse and touch input to the widget under it. Until widgets exist
// it records each input it gets, as "Name x y value" lines for a window's
// input and "Name widget distance value id" lines (widget "none" or "set")
// for a pick's, keeping the last pick.
class SWidgetManager : public Ogre::Singleton<SWidgetManager> {
 public:
  bool InjectMouseDown(SWidget* widget, const SRaycastResult& pick, int button, int id)
  {
    return notePick("InjectMouseDown", widget, pick, button, id);
  }
  bool InjectMouseMove(SWidget* widget, const SRaycastResult& pick, int button, int id)
  {
    return notePick("InjectMouseMove", widget, pick, button, id);
  }
  bool InjectMouseUp(const SRaycastResult& pick, int button, int id)
  {
    return notePick("InjectMouseUp", nullptr, pick, button, id);
  }
  bool InjectMouseWheel(SWidget* widget, const SRaycastResult& pick, int delta, int id)
  {
    return notePick("InjectMouseWheel", widget, pick, delta, id);
  }
  const SRaycastResult& LastPick() const { return lastPick_; }
  SWidget* LastWidget() const { return lastWidget_; }
  void ClearInputs() { inputs_.clear(); }
  void AddWidgetFactory(SBitmapWidgetFactory* factory) { factory_ = factory; }
  void InjectMouseMove(SWindow*, int x, int y, int buttons) { note("InjectMouseMove", {x, y, buttons}); }
  void InjectMouseDown(SWindow*, int x, int y, int button) { note("InjectMouseDown", {x, y, button}); }
  void InjectMouseUp(SWindow*, int x, int y, int button) { note("InjectMouseUp", {x, y, button}); }
  void InjectMouseWheel(SWindow*, int x, int y, int delta) { note("InjectMouseWheel", {x, y, delta}); }
  void InjectTouchAdd(SWindow*, int x, int y, int id) { note("InjectTouchAdd", {x, y, id}); }
  void InjectTouchRemove(SWindow*, int id) { note("InjectTouchRemove", {id}); }
  void InjectTouchUpdate(SWindow*, int x, int y, int a, int b, int id) { note("InjectTouchUpdate", {x, y, a, b, id}); }
  const std::vector<std::string>& Inputs() const { return inputs_; }

 private:
  void note(const char* name, std::initializer_list<int> values)
  {
    std::string line = name;
    for (int v : values) line += " " + std::to_string(v);
    inputs_.push_back(line);
  }
  bool notePick(const char* name, SWidget* widget, const SRaycastResult& pick, int value, int id)
  {
    inputs_.push_back(std::string(name) + (widget ? " set " : " none ") + std::to_string(pick.distance) + " " +
                      std::to_string(value) + " " + std::to_string(id));
    lastPick_ = pick;
    lastWidget_ = widget;
    return widget != nullptr;
  }
  SBitmapWidgetFactory* factory_ = nullptr;
  std::vector<std::string> inputs_;
  SRaycastResult lastPick_;
  SWidget* lastWidget_ = nullptr;
};

}  // namespace QV7
