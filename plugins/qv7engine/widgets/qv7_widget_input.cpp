// The widget manager's input: the widget under a point, each input id's
// enter, inside and exit, widget coordinates, and the routing of window,
// touch, virtual-pointer and key input. Within one call the picking
// reports come first, then the focus reports, then the delivered event.
#include <cmath>
#include <vector>

#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

namespace QV7 {

namespace {
// Finds the widget an input is on, turns the position into that widget's own pixels and hands the
// event to the widget first, then to the listeners. Window input is matched by rectangle for
// overlays and by ray cast for material widgets, while virtual pointers arrive with widget and
// pick already chosen. A press or new touch moves the focus, and window releases, wheel and keys
// then follow focused_ whatever the position. Window touches and virtual presses also leave an
// entry in inputs_, which later calls look up by id, so the add or press has to come first.
bool isMaterialWidget(const SWidget* w) { return !w->GetIsOverlayed() && !w->GetIs2DRect(); }
}  // namespace

void SWidgetManager::enter(SWidget* widget, int32_t id)
{
  // Read before SetInputOver changes it: OnEnter is told only for the first input over the widget,
  // OnEnterId for each one. With mouse 0 over it and touch 3 arriving, listeners get one OnEnter
  // and two OnEnterId.
  const bool wasOver = widget->GetMouseOver();
  if (widget->SetInputOver(id, true) && !wasOver) tellListeners([&](SWidgetListener* l) { l->OnEnter(widget); });
  tellListeners([&](SWidgetListener* l) { l->OnEnterId(widget, id); });
}

void SWidgetManager::exit(SWidget* widget, int32_t id)
{
  const bool wasOver = widget->GetMouseOver();
  // The mirror of enter: OnExit waits until no input is left over the widget. If 0 and 3 are over
  // it and 3 leaves, only OnExitId is told.
  if (!widget->SetInputOver(id, false) && wasOver) tellListeners([&](SWidgetListener* l) { l->OnExit(widget); });
  tellListeners([&](SWidgetListener* l) { l->OnExitId(widget, id); });
}

void SWidgetManager::inside(SWidget* widget, int32_t id)
{
  if (widget->GetInputOver(id)) tellListeners([&](SWidgetListener* l) { l->OnInside(widget); });
}

void SWidgetManager::found(SWidget* widget, int32_t id)
{
  if (widget->GetInputOver(id))
    inside(widget, id);
  else
    enter(widget, id);
}

std::pair<int32_t, int32_t> SWidgetManager::ConvertTextureUvToWidgetCoordinates(const SWidget* widget, float u,
                                                                                 float v) const
{
  // The texture repeats: only the fractional part places the point.
  float fu = u - std::trunc(u), fv = v - std::trunc(v);
  // trunc rounds toward zero, so a negative coordinate leaves a negative fraction that has to be
  // shifted up: u = -0.25 becomes 0.75, which is column 150 of a widget 200 wide. A u of exactly 1
  // has fraction 0 and gives column 0.
  if (fu < 0) fu += 1;
  if (fv < 0) fv += 1;
  return {static_cast<int32_t>(widget->GetWidth() * fu), static_cast<int32_t>(widget->GetHeight() * fv)};
}

std::pair<int32_t, int32_t> SWidgetManager::widgetPoint(const SWidget* widget, int32_t x, int32_t y,
                                                        const SRaycastResult& pick) const
{
  // A material widget's point comes from the pick alone, x and y being ignored. For the others the
  // widget's corner is subtracted: (130, 60) on a widget at (100, 50) gives (30, 10), and a point
  // outside gives negative or oversized values.
  if (isMaterialWidget(widget)) return ConvertTextureUvToWidgetCoordinates(widget, pick.uv.x, pick.uv.y);
  const auto [wx, wy] = widget->GetPosition();
  return {x - wx, y - wy};
}

SWidget* SWidgetManager::GetWidgetUnder(SWindow* window, int32_t x, int32_t y, int32_t id,
                                        const SRaycastResult* pick)
{
  SWidget* result = nullptr;
  // A copy, because found and exit run listeners, and one that changes the focus makes
  // UpdateWidgetsZOrder clear and refill zOrders_ during the walk.
  const std::multimap<uint16_t, SWidget*> order = zOrders_;
  // From the highest z-order down. The walk goes on after a hit, so that widgets lower down which
  // still hold this id get their exit; their exit then comes after the enter of the widget above
  // them.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    SWidget* w = it->second;
    const auto [wx, wy] = w->GetPosition();
    bool hit = !result && x >= wx && x <= wx + w->GetWidth() && y >= wy && y <= wy + w->GetHeight() &&
               w->GetVisible() && w->GetMouseEnable();
    // With both settings on, a pixel that fails the alpha test is no hit, and the search falls
    // through to the widget below.
    if (hit && w->GetTransparency() && w->GetIgnoreTransparentPixels()) hit = w->CheckPixelAlpha(x - wx, y - wy);
    if (hit) {
      result = w;
      found(w, id);
    } else if (w->GetInputOver(id)) {
      exit(w, id);
    }
  }
  // Material widgets lie under the pick that came with this input: the
  // mouse's last one, or a touch's own.
  const SRaycastResult none;
  const SRaycastResult& under = pick ? *pick : window ? window->GetLastRayCast() : none;
  const WidgetMap widgets = widgets_;
  for (const auto& [name, w] : widgets) {
    // Overlays were settled by the first pass. Without this skip the overlay just found would
    // reach the exit branch below, since result is set and the id is over it.
    if (overlays_.count(name)) continue;
    // Any overlay hit hides the material widgets, and a pick without a material matches none of
    // them.
    if (!result && under.material && under.material->GetAssociatedWidget() == w) {
      result = w;
      found(w, id);
    } else if (w->GetInputOver(id)) {
      exit(w, id);
    }
  }
  return result;
}

// --- window input -------------------------------------------------------------

void SWidgetManager::InjectMouseMove(SWindow* window, int x, int y, int button)
{
  // Converts x and y in place, so it has to come before the picking and the widget coordinates.
  // Without a window they are used as given.
  if (window) window->ToPixelPos(x, y);
  SWidget* under = GetWidgetUnder(window, x, y, 0);
  const SRaycastResult pick = window ? window->GetLastRayCast() : SRaycastResult();
  // Mouse enable is tested again because the material search in GetWidgetUnder does not look at
  // it.
  if (under && under->GetMouseEnable()) deliverMove(under, widgetPoint(under, x, y, pick), button, 0);
  // Every other overlay hears the move too, wherever it is.
  const WidgetMap overlays = overlays_;
  // These points may lie outside the widget. The w != under test keeps an overlay under the mouse
  // from getting the same move twice; material widgets other than the one under it hear nothing.
  for (const auto& [name, w] : overlays)
    if (w != under && w->GetMouseEnable()) deliverMove(w, widgetPoint(w, x, y, pick), button, 0);
}

void SWidgetManager::InjectMouseDown(SWindow* window, int x, int y, int button)
{
  if (window) window->ToPixelPos(x, y);
  // A press beside every widget passes null here, which takes the focus away and ends the call at
  // the next test.
  UpdateFocusedWidget(GetWidgetUnder(window, x, y, 0));
  if (!focused_ || !focused_->GetMouseEnable()) return;
  // Held locally because the widget's handler may move the focus; the report must still name the
  // widget that got the press.
  SWidget* w = focused_;
  const auto [wx, wy] = widgetPoint(w, x, y, window ? window->GetLastRayCast() : SRaycastResult());
  w->InjectMouseDown(wx, wy, button);
  tellListeners([&](SWidgetListener* l) { l->OnMouseDown(w, wx, wy, button, 0); });
}

void SWidgetManager::InjectMouseUp(SWindow* window, int x, int y, int button)
{
  if (window) window->ToPixelPos(x, y);
  // No new picking: the release goes to the focused widget, so a drag that ends outside it still
  // reports its release there.
  if (!focused_ || !focused_->GetMouseEnable()) return;
  SWidget* w = focused_;
  const auto [wx, wy] = widgetPoint(w, x, y, window ? window->GetLastRayCast() : SRaycastResult());
  w->InjectMouseUp(wx, wy, button);
  tellListeners([&](SWidgetListener* l) { l->OnMouseUp(w, wx, wy, button, 0); });
}

void SWidgetManager::InjectMouseWheel(SWindow*, int x, int y, int delta)
{
  if (!focused_ || !focused_->GetMouseEnable()) return;
  SWidget* w = focused_;
  // The wheel's position is taken as given, not converted.
  const auto [px, py] = w->GetPosition();
  const int32_t wx = x - px, wy = y - py;
  w->InjectMouseWheel(wx, wy, delta);
  tellListeners([&](SWidgetListener* l) { l->OnMouseWheel(w, wx, wy, delta, 0); });
}

void SWidgetManager::InjectTouchAdd(SWindow* window, int x, int y, int id)
{
  if (window) window->ToPixelPos(x, y);
  const SRaycastResult pick = window ? window->IndRayCast(x, y) : SRaycastResult();
  UpdateFocusedWidget(GetWidgetUnder(window, x, y, id, &pick));
  // Stored before the early return, so a touch that starts on no widget has an entry too, with a
  // null widget. The entry ties the touch to this widget until it ends, even if the focus moves
  // on.
  inputs_[id] = INPUTInfo{id, x, y, focused_};
  if (!focused_ || !focused_->GetMouseEnable()) return;
  SWidget* w = focused_;
  const auto [wx, wy] = widgetPoint(w, x, y, pick);
  w->InjectTouchAdd(wx, wy, id);
  tellListeners([&](SWidgetListener* l) { l->OnTouchAdd(w, wx, wy, id); });
}

void SWidgetManager::InjectTouchUpdate(SWindow* window, int x, int y, int first, int second, int id)
{
  const auto entry = inputs_.find(id);
  // An id without an InjectTouchAdd is ignored. No picking follows either: a finger that slides
  // off keeps sending to its first widget, and no enter or exit is told.
  if (entry == inputs_.end()) return;
  if (window) window->ToPixelPos(x, y);
  // Kept up to date even when no widget takes the touch, because InjectTouchRemove is given no
  // position and uses this one.
  entry->second.x = x;
  entry->second.y = y;
  SWidget* w = entry->second.widget;
  if (!w || !w->GetMouseEnable()) return;
  // Only a material widget needs the ray cast for its coordinates; for the others the position is
  // enough.
  const SRaycastResult pick = window && isMaterialWidget(w) ? window->IndRayCast(x, y) : SRaycastResult();
  const auto [wx, wy] = widgetPoint(w, x, y, pick);
  w->InjectTouchUpdate(wx, wy, first, second, id);
  tellListeners([&](SWidgetListener* l) { l->OnTouchUpdate(w, wx, wy, first, second, id); });
}

void SWidgetManager::InjectTouchRemove(SWindow* window, int id)
{
  const auto entry = inputs_.find(id);
  if (entry == inputs_.end()) return;
  // A touch that ends takes its entry along, over a widget or not.
  const INPUTInfo touch = entry->second;
  // Erased before delivery, so a listener that reads the input table no longer sees the ended
  // touch; the copy above is needed because erasing invalidates the entry.
  inputs_.erase(entry);
  SWidget* w = touch.widget;
  if (!w || !w->GetMouseEnable()) return;
  const SRaycastResult pick =
      window && isMaterialWidget(w) ? window->IndRayCast(touch.x, touch.y) : SRaycastResult();
  const auto [wx, wy] = widgetPoint(w, touch.x, touch.y, pick);
  w->InjectTouchRemove(id);
  tellListeners([&](SWidgetListener* l) { l->OnTouchRemove(w, wx, wy, id); });
}

void SWidgetManager::deliverMove(SWidget* w, std::pair<int32_t, int32_t> at, int button, int32_t id)
{
  w->InjectMouseMove(at.first, at.second, button);
  tellListeners([&](SWidgetListener* l) { l->OnMouseMove(w, at.first, at.second, button, id); });
}

// --- virtual pointers ---------------------------------------------------------

void SWidgetManager::PointerOver(SWidget* widget, int32_t id)
{
  // Nothing is measured here: the caller names the widget, and each other material widget holding
  // this id gets its exit. A null widget therefore ends the pointer's hover everywhere.
  const WidgetMap widgets = widgets_;
  for (const auto& [name, w] : widgets) {
    if (overlays_.count(name)) continue;
    // A widget that was hidden or had its mouse input disabled counts as left, even with the
    // pointer still on it.
    if (w == widget && w->GetVisible() && w->GetMouseEnable()) {
      found(w, id);
    } else if (w->GetInputOver(id)) {
      exit(w, id);
    }
  }
}

bool SWidgetManager::InjectMouseMove(SWidget* widget, const SRaycastResult& pick, int button, int id)
{
  // Runs for a null widget too, so that a pointer moving off into empty space tells the exit.
  PointerOver(widget, id);
  if (widget && isMaterialWidget(widget) && widget->GetMouseEnable())
    deliverMove(widget, ConvertTextureUvToWidgetCoordinates(widget, pick.uv.x, pick.uv.y), button, id);
  return widget != nullptr;
}

bool SWidgetManager::InjectMouseDown(SWidget* widget, const SRaycastResult& pick, int button, int id)
{
  UpdateFocusedWidget(widget);
  // Read back after the focus reports, since a listener may have moved the focus during them.
  SWidget* w = focused_;
  if (!w || !isMaterialWidget(w) || !w->GetMouseEnable()) return widget != nullptr;
  const auto [wx, wy] = ConvertTextureUvToWidgetCoordinates(w, pick.uv.x, pick.uv.y);
  // Remembers who got the press, for InjectMouseUp. Window touches share this table, so a press
  // replaces an entry of the same id.
  inputs_[id] = INPUTInfo{id, wx, wy, w};
  w->InjectMouseDown(wx, wy, button);
  tellListeners([&](SWidgetListener* l) { l->OnMouseDown(w, wx, wy, button, id); });
  return true;
}

bool SWidgetManager::InjectMouseUp(const SRaycastResult& pick, int button, int id)
{
  // The release goes to the widget that got the press, wherever the
  // pointer is now.
  const auto entry = inputs_.find(id);
  if (entry == inputs_.end()) return false;
  SWidget* w = entry->second.widget;
  // The entry goes even when the widget can no longer take the release, so a second release
  // without a new press returns false.
  inputs_.erase(entry);
  if (!w || !isMaterialWidget(w) || !w->GetMouseEnable()) return false;
  const auto [wx, wy] = ConvertTextureUvToWidgetCoordinates(w, pick.uv.x, pick.uv.y);
  w->InjectMouseUp(wx, wy, button);
  tellListeners([&](SWidgetListener* l) { l->OnMouseUp(w, wx, wy, button, id); });
  return true;
}

bool SWidgetManager::InjectMouseWheel(SWidget* widget, const SRaycastResult& pick, int delta, int id)
{
  // Unlike the window's wheel, a virtual pointer's wheel moves the focus to the widget under it
  // first.
  UpdateFocusedWidget(widget);
  SWidget* w = focused_;
  if (!w || !w->GetMouseEnable()) return widget != nullptr;
  const auto [wx, wy] = ConvertTextureUvToWidgetCoordinates(w, pick.uv.x, pick.uv.y);
  w->InjectMouseWheel(wx, wy, delta);
  tellListeners([&](SWidgetListener* l) { l->OnMouseWheel(w, wx, wy, delta, id); });
  return true;
}

bool SWidgetManager::InjectTouchAdd(SWidget* widget, const SRaycastResult& pick, int id)
{
  // Leaves no entry in inputs_; the focus set here is what InjectTouchRemove later goes by.
  UpdateFocusedWidget(widget);
  SWidget* w = focused_;
  if (!w || !isMaterialWidget(w) || !w->GetMouseEnable()) return widget != nullptr;
  const auto [wx, wy] = ConvertTextureUvToWidgetCoordinates(w, pick.uv.x, pick.uv.y);
  w->InjectTouchAdd(wx, wy, id);
  tellListeners([&](SWidgetListener* l) { l->OnTouchAdd(w, wx, wy, id); });
  return true;
}

bool SWidgetManager::InjectTouchUpdate(SWidget* widget, const SRaycastResult& pick, int id)
{
  // Updates follow the widget now under the pointer and leave the focus alone, unlike a window
  // touch, which stays with its first widget.
  PointerOver(widget, id);
  if (!widget || !isMaterialWidget(widget) || !widget->GetMouseEnable()) return widget != nullptr;
  const auto [wx, wy] = ConvertTextureUvToWidgetCoordinates(widget, pick.uv.x, pick.uv.y);
  widget->InjectTouchUpdate(wx, wy, 0, 0, id);
  tellListeners([&](SWidgetListener* l) { l->OnTouchUpdate(widget, wx, wy, 0, 0, id); });
  return true;
}

bool SWidgetManager::InjectTouchRemove(SWidget*, const SRaycastResult& pick, int id)
{
  // The end goes to the focused widget, not to the one passed in.
  SWidget* w = focused_;
  if (!w || !isMaterialWidget(w) || !w->GetMouseEnable()) return false;
  const auto [wx, wy] = ConvertTextureUvToWidgetCoordinates(w, pick.uv.x, pick.uv.y);
  w->InjectTouchRemove(id);
  tellListeners([&](SWidgetListener* l) { l->OnTouchRemove(w, wx, wy, id); });
  return true;
}

// --- keys ---------------------------------------------------------------------

void SWidgetManager::InjectKeyEvent(uint32_t message, void* data, intptr_t first, intptr_t second)
{
  SWidget* w = focused_;
  if (!w || !w->GetKeyboardEnable()) return;
  w->InjectKeyEvent(message, data, first, second);
  // The widget gets the whole value, the listeners its low 32 bits: where intptr_t has 64 bits,
  // 0x100000041 is reported as 0x41.
  const uint32_t low = static_cast<uint32_t>(first);
  tellListeners([&](SWidgetListener* l) { l->OnKey(w, message, data, low, second); });
}

void SWidgetManager::InjectTextEvent(const std::string& text)
{
  // Text goes to the widget alone; listeners get no report of it from here.
  if (focused_) focused_->InjectTextEvent(text);
}

}  // namespace QV7
