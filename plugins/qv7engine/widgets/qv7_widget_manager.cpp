// The widget manager's registry, focus, z-orders and event reports.
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

#include <OgreException.h>

#include <vector>

#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_factory.h"

// Keeps the tables that tie widgets, factories, focus and live inputs together, and reports their
// events. Creation looks up the factory, checks the name, lets the factory build the widget and
// only then registers it; deletion makes its checks first and then takes the widget out of the
// tables around the factory's delete. A new overlay or a change of focus rebuilds the z-orders,
// which the input code walks to find the widget under a point. The tables hold plain pointers, and
// widgets are destroyed through their factory.
template <>
QV7::SWidgetManager* Ogre::Singleton<QV7::SWidgetManager>::msSingleton = nullptr;

namespace QV7 {

namespace {
// Throws in every case, and noreturn lets callers use their iterator right after the test. Taken
// names and missing ones raise the same exception code, so only the text tells them apart.
[[noreturn]] void identity(const std::string& first, const std::string& name, const char* second,
                           const char* source)
{
  OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, first + "\"" + name + "\"" + second, source);
}

const char* const kNoFactory = ", factory does not exists in widget manager!";
}  // namespace

SWidgetManager::SWidgetManager() = default;

SWidgetManager::~SWidgetManager()
{
  focused_ = nullptr;
  // A copy, because RemoveWidgetFactory erases from factories_ while the loop runs and reads its
  // type argument from the loop's key.
  const std::map<std::string, SWidgetFactory*> factories = factories_;
  for (const auto& [type, factory] : factories) RemoveWidgetFactory(type);
  widgets_.clear();
  overlays_.clear();
  zOrders_.clear();
  inputs_.clear();
  serials_.clear();
}

void SWidgetManager::AddWidgetFactory(SWidgetFactory* factory)
{
  const std::string type = factory->GetType();
  if (factories_.count(type))
    identity("Cannot add factory for widget ", type, ", factory already exists in widget manager!",
             "SWidgetManager::AddWidgetFactory");
  factories_[type] = factory;
}

void SWidgetManager::RemoveWidgetFactory(const std::string& type)
{
  const auto it = factories_.find(type);
  if (it == factories_.end())
    identity("Cannot remove factory for widget ", type, kNoFactory, "SWidgetManager::RemoveWidgetFactory");
  factories_.erase(it);
}

void SWidgetManager::RemoveWidgetFactory(SWidgetFactory* factory) { RemoveWidgetFactory(factory->GetType()); }

SWidgetFactory* SWidgetManager::factoryOf(const std::string& type, const char* firstPart, const char* source) const
{
  const auto it = factories_.find(type);
  if (it == factories_.end()) identity(firstPart, type, kNoFactory, source);
  return it->second;
}

void SWidgetManager::checkFreeName(const std::string& name) const
{
  if (widgets_.count(name))
    identity("Cannot create a widget named ", name, ", a widget with the same name already exists!",
             "SWidgetManager::CreateWidget");
}

SWidget* SWidgetManager::registered(SWidget* widget, bool overlay)
{
  widgets_[widget->GetName()] = widget;
  // Counts up before use, so the first widget gets 1 and 0 stays free to mean no live widget.
  serials_[widget] = ++lastSerial_;
  if (overlay) {
    overlays_[widget->GetName()] = widget;
    // Only overlays take part in the z-order, and a newcomer may shift the numbers of the others.
    UpdateWidgetsZOrder();
  }
  return widget;
}

SWidget* SWidgetManager::CreateWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                                      uint16_t height, SViewPort* viewport, uint32_t zOrder, const std::string& type)
{
  SWidgetFactory* factory = factoryOf(type, "Cannot create a widget with factory ", "SWidgetManager::CreateWidget");
  checkFreeName(name);
  // True puts the widget among the overlays. The two creations below pass false, so their widgets
  // are known by name only and get no z-order.
  return registered(factory->CreateWidget(scene, name, x, y, width, height, viewport, zOrder), true);
}

SWidget* SWidgetManager::CreateWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                                      uint16_t height, SViewPort* viewport, const std::string& type)
{
  SWidgetFactory* factory = factoryOf(type, "Cannot create a widget with factory ", "SWidgetManager::CreateWidget");
  checkFreeName(name);
  return registered(factory->CreateWidget(scene, name, x, y, width, height, viewport), false);
}

SWidget* SWidgetManager::CreateWidget(SScene* scene, const std::string& name, uint16_t width, uint16_t height,
                                      SMaterial* material, uint16_t technique, uint16_t pass, uint16_t unit,
                                      const std::string& type)
{
  SWidgetFactory* factory = factoryOf(type, "Cannot create a widget with factory ", "SWidgetManager::CreateWidget");
  checkFreeName(name);
  return registered(factory->CreateWidget(scene, name, width, height, material, technique, pass, unit), false);
}

void SWidgetManager::DeleteWidget(SWidget* widget)
{
  SWidgetFactory* factory =
      factoryOf(widget->GetType(), "Cannot delete a widget with factory ", "SWidgetManager::DeleteWidget");
  // Copied, because the name is still needed after the factory has deleted the widget.
  const std::string name = widget->GetName();
  if (!widgets_.count(name))
    identity("Cannot delete a widget named ", name, ", widget not found!", "SWidgetManager::DeleteWidget");
  // Must come before the focus is dropped: that rebuilds the z-orders from overlays_ and would
  // list this widget again.
  overlays_.erase(name);
  // Done while the widget still exists, since it is told of the loss and so are the listeners.
  if (focused_ == widget) UpdateFocusedWidget(nullptr);
  // Drops its touches and presses, so that a later update or release with those ids cannot reach a
  // deleted widget.
  for (auto it = inputs_.begin(); it != inputs_.end();) {
    if (it->second.widget == widget)
      it = inputs_.erase(it);
    else
      ++it;
  }
  // From here GetSerial answers 0 for the address, while the name stays taken until the factory's
  // delete has returned.
  serials_.erase(widget);
  factory->DeleteWidget(widget);
  widgets_.erase(name);
}

void SWidgetManager::UpdateFocusedWidget(SWidget* widget)
{
  // Focusing the same widget again tells nothing and leaves the z-orders as they are.
  if (widget == focused_) return;
  // The loss is told before focused_ changes, so a listener asking for the focused widget then
  // still gets the old one; during the gain it gets the new one.
  if (SWidget* previous = focused_) {
    previous->SetFocusImpl(false);
    _FireFocusWidgetEvent(previous, false);
  }
  focused_ = widget;
  if (widget) {
    widget->SetFocusImpl(true);
    _FireFocusWidgetEvent(widget, true);
  }
  // Last, because the rebuild reads focused_ to decide which widget is raised.
  UpdateWidgetsZOrder();
}

void SWidgetManager::UpdateWidgetsZOrder()
{
  zOrders_.clear();
  // Stable by z-order: equal ones keep the overlay map's name order.
  std::multimap<uint32_t, SWidget*> foreground, background;
  for (const auto& [name, widget] : overlays_)
    (widget->GetForeground() ? foreground : background).emplace(widget->_GetFullZOrder(), widget);

  // Sets the renderer's value and records the same one in zOrders_, so that picking follows the
  // order on screen.
  const auto give = [this](SWidget* widget, uint16_t value) {
    widget->_SetOgreOverlayZOrder(value);
    zOrders_.emplace(value, widget);
  };
  const auto raised = [this](const SWidget* widget) { return widget == focused_ && widget->GetTopOnFocus(); };

  // 650 is kept for a raised foreground widget; the others take 649, 647, 645 from the highest
  // down. If the second of three is raised, they get 649, 650 and 646.
  uint16_t next = 649, top = 650;
  for (auto it = foreground.rbegin(); it != foreground.rend(); ++it) {
    if (raised(it->second)) {
      give(it->second, top);
      next = static_cast<uint16_t>(next - 1);
    } else {
      give(it->second, next);
      next = next <= 1 ? 65535 : static_cast<uint16_t>(next - 2);
    }
  }
  // The background starts below the foreground's last number, its first slot kept for a raised
  // widget. After foreground widgets at 649, 647 and 645, that slot is 643 and the others run 642,
  // 641 and so on.
  top = next;
  if (top != 0) next = static_cast<uint16_t>(top - 1);
  for (auto it = background.rbegin(); it != background.rend(); ++it) {
    if (raised(it->second)) {
      give(it->second, top);
    } else {
      give(it->second, next);
      // Stops at 0 instead of wrapping round to the top; any widgets left then share 0, which the
      // multimap allows.
      if (next > 0) next--;
    }
  }
}

// Only reports; the focus itself is changed in UpdateFocusedWidget, which calls this after the
// widget's own SetFocusImpl.
void SWidgetManager::_FireFocusWidgetEvent(SWidget* widget, bool focused)
{
  tellListeners([&](SWidgetListener* l) { l->OnFocus(widget, focused); });
}

void SWidgetManager::_FireScriptWidgetEvent(SWidget* widget, const SScriptFunction& function)
{
  tellListeners([&](SWidgetListener* l) { l->OnScriptCall(widget, function); });
}

void SWidgetManager::_FireOnLoadStart(SWidget* widget)
{
  tellListeners([&](SWidgetListener* l) { l->OnLoadStart(widget); });
}

void SWidgetManager::_FireOnLoadEnd(SWidget* widget)
{
  tellListeners([&](SWidgetListener* l) { l->OnLoadEnd(widget); });
}

// Listeners get the code and text by reference, good for the call only, so one that needs them
// later has to copy them.
void SWidgetManager::_FireOnLoadError(SWidget* widget, int32_t code, const std::string& text)
{
  tellListeners([&](SWidgetListener* l) { l->OnLoadError(widget, code, text); });
}

}  // namespace QV7
