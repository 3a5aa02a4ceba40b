// QV7::SWidgetManager, the engine's one registry of widget factories (by
// type) and widgets (by name, unique across scenes): it creates and
// deletes widgets through their factories, holds the keyboard focus,
// gives overlay widgets their renderer z-orders and reports every widget
// event to its listeners, synchronously and in the listener set's order.
// The root makes it at start, before any widget, and deletes it at its
// end; everything runs on the VM thread.
//
// Input finds the widget under it, keeps each input id's over-state and
// goes to the widget with a report to the listeners.
#pragma once
#include <OgreSingleton.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/qv7_raycast.h"

namespace QV7 {

class SMaterial;
class SScene;
class SViewPort;
class SWidget;
class SWidgetFactory;
class SWindow;

using MouseButtonId = int;

// The record a widget uses to call a script function.
class SScriptFunction {
 public:
  SScriptFunction() = default;
  SScriptFunction(const std::string& name, const std::vector<std::string>& arguments)
      : name_(name), arguments_(arguments)
  {
  }
  const std::string& GetName() const { return name_; }
  const std::vector<std::string>& GetArguments() const { return arguments_; }

 private:
  std::string name_;
  std::vector<std::string> arguments_;
};

// A live touch or virtual-pointer press: window pixels for a touch,
// widget pixels for a press.
struct INPUTInfo {
  int32_t id = 0;
  int32_t x = 0;
  int32_t y = 0;
  SWidget* widget = nullptr;
};

// Told of widget events; every operation does nothing unless overridden.
// Owned, registered and deleted by its owner: no virtual destructor.
class SWidgetListener {
 public:
  virtual void OnEnter(SWidget*) {}
  virtual void OnExit(SWidget*) {}
  virtual void OnInside(SWidget*) {}
  virtual void OnEnterId(SWidget*, const int32_t&) {}
  virtual void OnExitId(SWidget*, const int32_t&) {}
  virtual void OnMouseMove(SWidget*, const int32_t&, const int32_t&, const MouseButtonId&, const int32_t&) {}
  virtual void OnMouseDown(SWidget*, const int32_t&, const int32_t&, const MouseButtonId&, const int32_t&) {}
  virtual void OnMouseUp(SWidget*, const int32_t&, const int32_t&, const MouseButtonId&, const int32_t&) {}
  virtual void OnMouseWheel(SWidget*, const int32_t&, const int32_t&, const int32_t&, const int32_t&) {}
  virtual void OnTouchAdd(SWidget*, const int32_t&, const int32_t&, const int32_t&) {}
  virtual void OnTouchRemove(SWidget*, const int32_t&, const int32_t&, const int32_t&) {}
  virtual void OnTouchUpdate(SWidget*, const int32_t&, const int32_t&, const int32_t&, const int32_t&,
                             const int32_t&)
  {
  }
  virtual void OnKey(SWidget*, const uint32_t&, void* const&, const uint32_t&, const intptr_t&) {}
  virtual void OnScriptCall(SWidget*, const SScriptFunction&) {}
  virtual void OnFocus(SWidget*, const bool&) {}
  virtual void OnLoadStart(SWidget*) {}
  virtual void OnLoadEnd(SWidget*) {}
  virtual void OnLoadError(SWidget*, const int32_t&, const std::string&) {}

 protected:
  ~SWidgetListener() = default;
};

class SWidgetManager : public Ogre::Singleton<SWidgetManager> {
 public:
  using WidgetMap = std::map<std::string, SWidget*>;

  // A second manager raises the renderer's runtime-assertion exception.
  SWidgetManager();
  // Clears the focus without events and forgets every factory and widget;
  // deletes none of them.
  ~SWidgetManager();

  void AddWidgetFactory(SWidgetFactory* factory);
  void RemoveWidgetFactory(const std::string& type);
  void RemoveWidgetFactory(SWidgetFactory* factory);

  // Overlay, rectangle and material widgets. The factory is looked up
  // before the name; nothing is registered when either or the widget's
  // constructor fails.
  SWidget* CreateWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                        uint16_t height, SViewPort* viewport, uint32_t zOrder, const std::string& type);
  SWidget* CreateWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                        uint16_t height, SViewPort* viewport, const std::string& type);
  SWidget* CreateWidget(SScene* scene, const std::string& name, uint16_t width, uint16_t height,
                        SMaterial* material, uint16_t technique, uint16_t pass, uint16_t unit,
                        const std::string& type);
  void DeleteWidget(SWidget* widget);
  WidgetMap GetWidgetList() const { return widgets_; }
  // The serial number the manager gave a live widget when it registered
  // it, never reused; 0 for an address that holds no live widget. Events
  // told later carry it, so that one meant for a deleted widget is not
  // taken for a later widget made at the same address.
  uint64_t GetSerial(const SWidget* widget) const
  {
    const auto it = serials_.find(widget);
    return it == serials_.end() ? 0 : it->second;
  }

  void AddWidgetListener(SWidgetListener* listener) { listeners_.insert(listener); }
  void RemoveWidgetListener(SWidgetListener* listener) { listeners_.erase(listener); }

  SWidget* GetFocusedWidget() const { return focused_; }
  void UpdateFocusedWidget(SWidget* widget);
  // The overlays' renderer z-orders from scratch: the foreground group
  // above the background one, a higher widget z-order above a lower, a
  // focused top-on-focus widget above the rest of its group.
  void UpdateWidgetsZOrder();
  const std::multimap<uint16_t, SWidget*>& GetZOrderList() const { return zOrders_; }
  const std::map<int32_t, INPUTInfo>& GetInputTable() const { return inputs_; }

  void _FireFocusWidgetEvent(SWidget* widget, bool focused);
  void _FireScriptWidgetEvent(SWidget* widget, const SScriptFunction& function);
  void _FireOnLoadStart(SWidget* widget);
  void _FireOnLoadEnd(SWidget* widget);
  void _FireOnLoadError(SWidget* widget, int32_t code, const std::string& text);

  // The widget under a window point for an input id, its enter, inside
  // and exit told on the way; material widgets are found under the pick
  // given (the window's last one when none is).
  SWidget* GetWidgetUnder(SWindow* window, int32_t x, int32_t y, int32_t id, const SRaycastResult* pick = nullptr);
  // Texture coordinates as widget pixels: the texture repeats.
  std::pair<int32_t, int32_t> ConvertTextureUvToWidgetCoordinates(const SWidget* widget, float u, float v) const;

  // Window input, in window pixels; the mouse is input 0.
  void InjectMouseMove(SWindow* window, int x, int y, int button);
  void InjectMouseDown(SWindow* window, int x, int y, int button);
  void InjectMouseUp(SWindow* window, int x, int y, int button);
  void InjectMouseWheel(SWindow* window, int x, int y, int delta);
  void InjectTouchAdd(SWindow* window, int x, int y, int id);
  void InjectTouchUpdate(SWindow* window, int x, int y, int first, int second, int id);
  void InjectTouchRemove(SWindow* window, int id);
  // A virtual pointer's input: the widget on the material under it (or
  // null) and its pick. Whether a widget was there.
  bool InjectMouseMove(SWidget* widget, const SRaycastResult& pick, int button, int id);
  bool InjectMouseDown(SWidget* widget, const SRaycastResult& pick, int button, int id);
  bool InjectMouseUp(const SRaycastResult& pick, int button, int id);
  bool InjectMouseWheel(SWidget* widget, const SRaycastResult& pick, int delta, int id);
  bool InjectTouchAdd(SWidget* widget, const SRaycastResult& pick, int id);
  bool InjectTouchUpdate(SWidget* widget, const SRaycastResult& pick, int id);
  bool InjectTouchRemove(SWidget* widget, const SRaycastResult& pick, int id);
  // A virtual pointer's hover: the material widget it is over (or null)
  // for its id, its enter, inside and exit told.
  void PointerOver(SWidget* widget, int32_t id);
  // Keys and text go to the focused widget.
  void InjectKeyEvent(uint32_t message, void* data, intptr_t first, intptr_t second);
  void InjectTextEvent(const std::string& text);

 private:
  SWidgetFactory* factoryOf(const std::string& type, const char* firstPart, const char* source) const;
  void checkFreeName(const std::string& name) const;
  SWidget* registered(SWidget* widget, bool overlay);
  // Tells every listener; a listener may leave the set while told.
  template <class Tell>
  void tellListeners(Tell tell)
  {
    for (SWidgetListener* l : std::vector<SWidgetListener*>(listeners_.begin(), listeners_.end())) tell(l);
  }
  void enter(SWidget* widget, int32_t id);
  void exit(SWidget* widget, int32_t id);
  void inside(SWidget* widget, int32_t id);
  // Inside when the id is over the widget already, enter otherwise.
  void found(SWidget* widget, int32_t id);
  std::pair<int32_t, int32_t> widgetPoint(const SWidget* widget, int32_t x, int32_t y,
                                          const SRaycastResult& pick) const;
  void deliverMove(SWidget* widget, std::pair<int32_t, int32_t> at, int button, int32_t id);

  std::map<std::string, SWidgetFactory*> factories_;
  WidgetMap widgets_;
  WidgetMap overlays_;
  std::multimap<uint16_t, SWidget*> zOrders_;
  std::set<SWidgetListener*> listeners_;
  SWidget* focused_ = nullptr;
  std::map<int32_t, INPUTInfo> inputs_;
  std::map<const SWidget*, uint64_t> serials_;
  uint64_t lastSerial_ = 0;
};

}  // namespace QV7
