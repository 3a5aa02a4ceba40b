// "QV7Widget.pkg": the natives that read and change any widget through its
// QV7_WIDGET object, the natives that store its event callbacks, and the
// package's loader with the widget event listener.
//
// The family: a nil widget gives nil; a widget whose pointer was cleared
// gives nil after "widget instance is NULL \n"; a nil value gives nil but
// in the setters that read nil as a value of their own; flags are true
// only for 1.
#include <OgreException.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/native.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_widget_events.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

using QV7::SWidget;
using QV7args::arg;

// Gives scripts their natives over any widget, and starts and stops the event side. A native finds
// its arguments on the VM stack and leaves one word in their place; the shared templates do the
// nil tests, the widget lookup and the exception handling, so most natives supply just the engine
// call. Callback natives store a function under a reflex number, and the event handlers later fire
// that same number. Loading creates the listener, binds the events and registers the table, while
// freeing takes the listener out of the manager before it is deleted.
KivoWidgetEventsListener* QV7widgetListener = nullptr;

namespace {

// The common way out of the natives with three arguments. They read their arguments in place with
// arg(), so argc here has to be the same count they read with.
int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int32_t flagWord(bool on) { return ITOO(on ? 1 : 0); }
// Nil is tested before the word is decoded, as it is not an integer. 2 and -1 count as false just
// like 0.
bool onlyOne(int32_t w) { return w != NIL && OTOI(w) == 1; }

// A getter's widget, on top: null when it is nil (left as the result) or
// gone (nil in its place, after the line).
SWidget* subjectOf(Mmachine* m)
{
  const int32_t w = QV7ww.MMget(m, 0);
  if (w == NIL) return nullptr;
  SWidget* widget = QV7widgetOf(m, w);
  // QV7widgetOf() has already told the line. After either null return the top of the stack is nil,
  // so a caller can simply leave with 0.
  if (!widget) QV7ww.MMset(m, 0, NIL);
  return widget;
}

// Runs an engine call; a renderer exception is told with its description
// under the mask and ends as nil.
template <class Call>
int32_t guarded(Call call, int mask = 16)
{
  // The call runs inside the try and its word is passed through unchanged. Nil on an exception
  // cannot be confused with success, as the setters answer 1 or the widget.
  try {
    return call();
  } catch (const Ogre::Exception& e) {
    // The description is an argument to %s and not the format itself, so a percent sign in it is
    // printed as it is.
    QV7ww.MMechostr(mask, "An exception has occurred: %s\n", e.getDescription().c_str());
  }
  return NIL;
}

// (widget): the answer get() gives in the widget's place.
template <class Get>
int getter(Mmachine* m, Get get)
{
  // The lambda runs to its end before MMset overwrites the slot, so get() can still read the
  // widget's object from the top of the stack. QV7WidgetDestroy depends on this.
  if (SWidget* widget = subjectOf(m)) QV7ww.MMset(m, 0, guarded([&] { return get(widget); }));
  return 0;
}
// The member function is a template argument and not a captured value, so each instance is a plain
// function whose address can stand in the native table.
template <bool (SWidget::*Flag)() const>
int flagGetter(Mmachine* m)
{
  return getter(m, [](SWidget* w) { return flagWord((w->*Flag)()); });
}

// (widget, value): the result set() gives. A nil value gives nil unless
// the setter reads nil itself.
enum class Nil { refused, taken };
// The value is on top and is pulled first, which leaves the widget's slot on top for the result. A
// setter that passes Nil::taken receives nil as it is and has to give it a meaning before decoding
// it.
template <class Set>
int setter(Mmachine* m, Nil nil, Set set)
{
  const int32_t value = QV7ww.MMpull(m);
  const int32_t w = QV7ww.MMget(m, 0);
  if (w == NIL || (value == NIL && nil == Nil::refused)) {
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  SWidget* widget = QV7widgetOf(m, w);
  // A widget that is gone gives nil without calling set(); the lookup has already told why.
  QV7ww.MMset(m, 0, widget ? guarded([&] { return set(widget, value); }) : NIL);
  return 0;
}
template <void (SWidget::*Set)(bool)>
int flagSetter(Mmachine* m)
{
  // With Nil::refused a nil value leaves the flag as it was and answers nil, while any integer
  // other than 1 clears it and answers 1. switchSetter differs just in this: there nil clears the
  // flag too.
  return setter(m, Nil::refused, [](SWidget* w, int32_t v) {
    (w->*Set)(onlyOne(v));
    return ITOO(1);
  });
}

// (widget): a new string in the widget's place; the push's result.
template <class Text>
int textGetter(Mmachine* m, Text text)
{
  SWidget* widget = subjectOf(m);
  if (!widget) return 0;
  // The text is copied into a local string so that the pointer given to the push stays valid while
  // the VM builds its own string.
  const std::string s = text(widget);
  return QV7args::giveBuilt(m, 1, [&] { return QV7ww.Mpushstrbloc(m, s.c_str()) >= 0; });
}

// (widget): a tuple of two integers in the widget's place.
template <class Pair>
int pairGetter(Mmachine* m, Pair pair)
{
  SWidget* widget = subjectOf(m);
  if (!widget) return 0;
  // Both numbers are read from the widget before anything is pushed. They are captured again by
  // name because a lambda may not capture structured bindings directly before C++20.
  const auto [a, b] = pair(widget);
  return QV7args::giveBuilt(m, 1, [&, a = a, b = b] {
    // Pushed first, a becomes element 0 of the tuple and b element 1. The && chain stops at the
    // first failed push, so the tuple is never made from fewer than two words.
    return QV7ww.MMpush(m, ITOO(a)) >= 0 && QV7ww.MMpush(m, ITOO(b)) >= 0 && QV7args::makeTuple(m, 2);
  });
}

int QV7WidgetGetType(Mmachine* m) { return textGetter(m, [](SWidget* w) { return w->GetType(); }); }
int QV7WidgetGetName(Mmachine* m) { return textGetter(m, [](SWidget* w) { return w->GetName(); }); }

int QV7WidgetGetMode(Mmachine* m)
{
  // The order of the tests matters: a widget that reports both an overlay and a 2D rectangle is
  // mode 1. Mode 3 is whatever is neither.
  return getter(m, [](SWidget* w) { return ITOO(w->GetIsOverlayed() ? 1 : w->GetIs2DRect() ? 2 : 3); });
}

// The layout and the eye leave the widget as their result.
int QV7WidgetSetStereo(Mmachine* m)
{
  return setter(m, Nil::taken, [m](SWidget* w, int32_t v) {
    // A nil layout is read as 0. The value has been pulled by now, so the word on top is the
    // widget itself and is handed back as the result.
    w->SetStereo(static_cast<SWidget::StereoMode>(QV7args::intOf(v, 0)));
    return QV7ww.MMget(m, 0);
  });
}

int QV7WidgetSetStereoEye(Mmachine* m)
{
  return setter(m, Nil::taken, [m](SWidget* w, int32_t v) {
    // The engine's argument is true for 0, for negative numbers and for nil, and false from 1
    // upwards.
    w->SetStereoEye(QV7args::intOf(v, 0) <= 0);
    return QV7ww.MMget(m, 0);
  });
}

// (widget, text): the widget's own loading, asked by name; the renderer's
// refusal is told with the text.
template <class Load>
int load(Mmachine* m, const char* emptyLine, const char* failureLine, Load loadInto)
{
  const int32_t textWord = QV7ww.MMpull(m);
  const int32_t w = QV7ww.MMget(m, 0);
  // Nil in either place ends quietly with nil, before the widget is looked up, so a nil text on a
  // widget that is gone tells no line.
  if (w == NIL || textWord == NIL) {
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  SWidget* widget = QV7widgetOf(m, w);
  if (!widget) {
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  // The empty text is refused after the widget lookup, so for a widget that is gone only the
  // lookup's line appears.
  const std::string text = QV7args::textOf(m, textWord);
  if (text.empty()) {
    QV7ww.MMechostr(16, "%s", emptyLine);
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  try {
    loadInto(widget, text);
  } catch (const Ogre::Exception& e) {
    // failureLine is used as the format, so it must contain exactly two %s, the text first and the
    // description second. This is why the loads have their own catch instead of guarded(), whose
    // line has no room for the text.
    QV7ww.MMechostr(16, failureLine, text.c_str(), e.getDescription().c_str());
    QV7ww.MMset(m, 0, NIL);
    return 0;
  }
  // 1 says that the load was accepted without an exception. How it ends is told by the load-end
  // and load-error callbacks.
  QV7ww.MMset(m, 0, ITOO(1));
  return 0;
}

int QV7WidgetLoadFile(Mmachine* m)
{
  return load(m, "file is NULL \n", "An error occurs while trying to load a file named \"%s\" on a widget: %s\n",
              [](SWidget* w, const std::string& file) { w->LoadFile(file); });
}

int QV7WidgetLoadUrl(Mmachine* m)
{
  return load(m, "url is NULL \n", "An error occurs while trying to load an URL to \"%s\"on a widget: %s\n",
              [](SWidget* w, const std::string& url) { w->LoadURL(url); });
}

// The object goes, and its destroy callback takes the widget through the
// manager.
int QV7WidgetDestroy(Mmachine* m)
{
  return getter(m, [m](SWidget*) {
    // The deletion goes by the object's word, still on top of the stack, and not by the widget
    // pointer, which is why the parameter has no name. The getter has already made sure that the
    // pointer is not null, so destroying twice gives nil the second time once the pointer has been
    // cleared.
    QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_WIDGET], QV7ww.MMget(m, 0));
    return ITOO(1);
  });
}

// (widget, width, height): absolute values, a nil one 1; the engine keeps
// 16 bits, so a larger size is refused rather than cut.
int QV7WidgetSetSize(Mmachine* m)
{
  constexpr int argc = 3;
  const int32_t w = arg(m, argc, 0);
  if (w == NIL) return give(m, argc, NIL);
  SWidget* widget = QV7widgetOf(m, w);
  if (!widget) return give(m, argc, NIL);
  // A size of -640 becomes 640 and a nil one becomes 1. Script integers have 31 bits, so abs()
  // cannot meet the one int32_t value that has no positive counterpart.
  const int32_t width = std::abs(QV7args::intOf(arg(m, argc, 1), 1));
  const int32_t height = std::abs(QV7args::intOf(arg(m, argc, 2), 1));
  // Without this test a width of 65536 would be cut to 0 by the cast below. The refusal comes
  // before any change, so the widget keeps its former size.
  if (width > 65535 || height > 65535) return give(m, argc, NIL);
  return give(m, argc, guarded([&] {
                widget->SetSize(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
                return ITOO(1);
              }));
}

int QV7WidgetGetSize(Mmachine* m)
{
  return pairGetter(m, [](SWidget* w) { return std::pair<int32_t, int32_t>(w->GetWidth(), w->GetHeight()); });
}

// (widget, x, y): a nil coordinate is -1.
int QV7WidgetSetPosition(Mmachine* m)
{
  constexpr int argc = 3;
  const int32_t w = arg(m, argc, 0);
  if (w == NIL) return give(m, argc, NIL);
  SWidget* widget = QV7widgetOf(m, w);
  if (!widget) return give(m, argc, NIL);
  // Unlike sizes, coordinates keep their sign, so an explicit -1 and a nil one are the same
  // request.
  const int32_t x = QV7args::intOf(arg(m, argc, 1), -1), y = QV7args::intOf(arg(m, argc, 2), -1);
  return give(m, argc, guarded([&] {
                widget->SetPosition(x, y);
                return ITOO(1);
              }));
}

int QV7WidgetGetPosition(Mmachine* m)
{
  return pairGetter(m, [](SWidget* w) { return w->GetPosition(); });
}

int QV7WidgetSetTextureRatio(Mmachine* m)
{
  return setter(m, Nil::refused, [](SWidget* w, int32_t v) {
    const float ratio = QV7args::floatOf(v);
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // as well. 0 is refused and 1 accepted; after a refusal the old ratio stays.
    if (!(ratio > 0.0f && ratio <= 1.0f)) {
      QV7ww.MMechostr(16, "Invalid texture ratio provided!\n");
      return NIL;
    }
    w->SetTextureRatio(ratio);
    return ITOO(1);
  });
}

int QV7WidgetGetTextureRatio(Mmachine* m)
{
  return getter(m, [](SWidget* w) { return QV7args::floatWord(w->GetTextureRatio()); });
}

// 0 hides, anything else (nil too) shows, without fading.
int QV7WidgetSetVisibility(Mmachine* m)
{
  return setter(m, Nil::taken, [](SWidget* w, int32_t v) {
    // The test is against 0 and not for 1 as in the other flags, so 2 or -1 shows the widget. Nil
    // is checked first because it has no integer to decode.
    if (v != NIL && OTOI(v) == 0)
      w->Hide(false, 300);
    else
      w->Show(false, 300);
    return ITOO(1);
  });
}

int QV7WidgetGetOpacity(Mmachine* m)
{
  return getter(m, [](SWidget* w) { return QV7args::floatWord(w->GetOpacity()); });
}

int QV7WidgetSetOpacity(Mmachine* m)
{
  return setter(m, Nil::refused, [](SWidget* w, int32_t v) {
    w->SetOpacity(QV7args::floatOf(v));
    return ITOO(1);
  });
}

// The threshold is an alpha level, 0 (any pixel is solid) to 255 (only
// opaque ones are); the engine keeps it as a fraction of 255.
int QV7WidgetGetIgnoreTransparentPixels(Mmachine* m)
{
  return pairGetter(m, [](SWidget* w) {
    // Rounding undoes the small error of the float fraction: level 128 is stored as about 0.50196,
    // and times 255 that may fall just below 128, where plain truncation would give 127. The clamp
    // keeps the answer within 0 to 255 whatever threshold the engine holds.
    const double level = std::clamp(std::round(double(w->GetIgnoreTransparentPixelsTreshold()) * 255.0), 0.0, 255.0);
    return std::pair<int32_t, int32_t>(w->GetIgnoreTransparentPixels() ? 1 : 0, static_cast<int32_t>(level));
  });
}

int QV7WidgetSetIgnoreTransparentPixels(Mmachine* m)
{
  constexpr int argc = 3;
  const int32_t w = arg(m, argc, 0), flag = arg(m, argc, 1), level = arg(m, argc, 2);
  // The two settings are changed together, so nil for either one changes nothing and gives nil.
  if (w == NIL || flag == NIL || level == NIL) return give(m, argc, NIL);
  SWidget* widget = QV7widgetOf(m, w);
  if (!widget) return give(m, argc, NIL);
  // A level out of range is brought to the nearest end and not refused: 300 becomes 255 and -5
  // becomes 0. Divided by 255.0 below, the two ends are exactly 1 and 0.
  const int32_t alpha = std::clamp(OTOI(level), 0, 255);
  return give(m, argc, guarded([&] {
                widget->SetIgnoreTransparentPixels(onlyOne(flag), static_cast<float>(alpha / 255.0));
                return ITOO(1);
              }));
}

int QV7WidgetGetZOrder(Mmachine* m)
{
  return getter(m, [](SWidget* w) { return ITOO(w->GetZOrder()); });
}

int QV7WidgetSetZOrder(Mmachine* m)
{
  return setter(m, Nil::refused, [](SWidget* w, int32_t v) {
    w->SetZOrder(static_cast<uint16_t>(OTOI(v)));
    return ITOO(1);
  });
}

int QV7WidgetSetFocus(Mmachine* m)
{
  // An action without a value of its own fits the getter: the widget is its one argument, and 1
  // takes the widget's place once the call has returned.
  return getter(m, [](SWidget* w) {
    w->TakeFocus();
    return ITOO(1);
  });
}

int QV7WidgetUnFocus(Mmachine* m)
{
  return getter(m, [](SWidget* w) {
    w->ReleaseFocus();
    return ITOO(1);
  });
}

// A nil switch is off.
template <void (SWidget::*Set)(bool)>
int switchSetter(Mmachine* m)
{
  return setter(m, Nil::taken, [](SWidget* w, int32_t v) {
    (w->*Set)(onlyOne(v));
    return ITOO(1);
  });
}

// (widget, name, arguments): the strings of the list in order, its nil
// elements left out.
int QV7WidgetCallFunction(Mmachine* m)
{
  constexpr int argc = 3;
  const int32_t w = arg(m, argc, 0), nameWord = arg(m, argc, 1);
  if (w == NIL || nameWord == NIL) return give(m, argc, NIL);
  SWidget* widget = QV7widgetOf(m, w);
  if (!widget) return give(m, argc, NIL);
  const std::string name = QV7args::textOf(m, nameWord);
  std::vector<std::string> arguments;
  // A list cell is a tuple with the head in field 0 and the rest in field 1, and nil ends it; a
  // nil list gives no arguments at all. Because nil heads are skipped, later strings move up: "a",
  // nil, "b" is passed as two arguments, "a" and "b".
  for (int32_t cell = arg(m, argc, 2); cell != NIL; cell = QV7args::field(m, cell, 1)) {
    const int32_t head = QV7args::field(m, cell, 0);
    if (head != NIL) arguments.push_back(QV7args::textOf(m, head));
  }
  // The strings are copied out of VM memory before the engine call, so the call works on its own
  // data. An exception here is told under mask 2 instead of the usual 16.
  return give(m, argc, guarded(
                           [&] {
                             widget->RunScriptFunction(name, arguments);
                             return ITOO(1);
                           },
                           2));
}

// Stack: widget, callback, user value (top); the widget stays as the
// result.
template <int Reflex>
int callbackSetter(Mmachine* m)
{
  // The reflex number is fixed per table row and must be the one the matching handler in the
  // events file passes to fire(). The store's own result is returned as the native's code.
  return QV7ww.OBJaddreflex(m, QV7plugin.types[QV7T_WIDGET], Reflex);
}

// Each row gives the script name, the argument count, the type and the function. The count must
// match the arguments in the type, because the function takes them off the stack by position. In a
// callback's type the words after u0 are what the event handler pushes: three integers for a mouse
// down, four for an input down. A new row also needs QV7_WIDGET_ROWS raised.
const NativeDefinition kRows[QV7_WIDGET_ROWS] = {
    {"QV7WidgetGetType", 1, "fun [QV7_WIDGET] S", QV7WidgetGetType},
    {"QV7WidgetGetMode", 1, "fun [QV7_WIDGET] I", QV7WidgetGetMode},
    {"QV7WidgetSetStereo", 2, "fun [QV7_WIDGET I] QV7_WIDGET", QV7WidgetSetStereo},
    {"QV7WidgetGetStereo", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetIsStereo>},
    {"QV7WidgetSetStereoEye", 2, "fun [QV7_WIDGET I] QV7_WIDGET", QV7WidgetSetStereoEye},
    {"QV7WidgetLoadFile", 2, "fun [QV7_WIDGET P] I", QV7WidgetLoadFile},
    {"QV7WidgetLoadUrl", 2, "fun [QV7_WIDGET S] I", QV7WidgetLoadUrl},
    {"QV7WidgetDestroy", 1, "fun [QV7_WIDGET] I", QV7WidgetDestroy},
    {"QV7WidgetSetSize", 3, "fun [QV7_WIDGET I I] I", QV7WidgetSetSize},
    {"QV7WidgetGetSize", 1, "fun [QV7_WIDGET] [I I]", QV7WidgetGetSize},
    {"QV7WidgetSetPosition", 3, "fun [QV7_WIDGET I I] I", QV7WidgetSetPosition},
    {"QV7WidgetGetPosition", 1, "fun [QV7_WIDGET] [I I]", QV7WidgetGetPosition},
    {"QV7WidgetSetTextureRatio", 2, "fun [QV7_WIDGET F] I", QV7WidgetSetTextureRatio},
    {"QV7WidgetGetTextureRatio", 1, "fun [QV7_WIDGET] F", QV7WidgetGetTextureRatio},
    {"QV7WidgetGetName", 1, "fun [QV7_WIDGET] S", QV7WidgetGetName},
    {"QV7WidgetGetVisibility", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetVisible>},
    {"QV7WidgetSetVisibility", 2, "fun [QV7_WIDGET I] I", QV7WidgetSetVisibility},
    {"QV7WidgetGetTransparency", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetTransparency>},
    {"QV7WidgetSetTransparency", 2, "fun [QV7_WIDGET I] I", flagSetter<&SWidget::SetTransparency>},
    {"QV7WidgetGetOpacity", 1, "fun [QV7_WIDGET] F", QV7WidgetGetOpacity},
    {"QV7WidgetSetOpacity", 2, "fun [QV7_WIDGET F] I", QV7WidgetSetOpacity},
    {"QV7WidgetGetIgnoreTransparentPixels", 1, "fun [QV7_WIDGET] [I I]", QV7WidgetGetIgnoreTransparentPixels},
    {"QV7WidgetSetIgnoreTransparentPixels", 3, "fun [QV7_WIDGET I I] I", QV7WidgetSetIgnoreTransparentPixels},
    {"QV7WidgetGetZOrder", 1, "fun [QV7_WIDGET] I", QV7WidgetGetZOrder},
    {"QV7WidgetSetZOrder", 2, "fun [QV7_WIDGET  I] I", QV7WidgetSetZOrder},
    {"QV7WidgetGetForeground", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetForeground>},
    {"QV7WidgetSetForeground", 2, "fun [QV7_WIDGET I] I", flagSetter<&SWidget::SetForeground>},
    {"QV7WidgetHasFocus", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::HasFocus>},
    {"QV7WidgetSetFocus", 1, "fun [QV7_WIDGET] I", QV7WidgetSetFocus},
    {"QV7WidgetUnFocus", 1, "fun [QV7_WIDGET] I", QV7WidgetUnFocus},
    {"QV7WidgetGetTopOnFocus", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetTopOnFocus>},
    {"QV7WidgetSetTopOnFocus", 2, "fun [QV7_WIDGET I] I", flagSetter<&SWidget::SetTopOnFocus>},
    {"QV7WidgetGetKeyboardEnable", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetKeyboardEnable>},
    {"QV7WidgetSetKeyboardEnable", 2, "fun [QV7_WIDGET I] I", switchSetter<&SWidget::SetKeyboardEnable>},
    {"QV7WidgetGetMouseEnable", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetMouseEnable>},
    {"QV7WidgetSetMouseEnable", 2, "fun [QV7_WIDGET I] I", switchSetter<&SWidget::SetMouseEnable>},
    {"QV7WidgetIsMouseOver", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetMouseOver>},
    {"QV7WidgetCallFunction", 3, "fun [QV7_WIDGET S [S r1]] I", QV7WidgetCallFunction},
    {"QV7WidgetGetUpdateOnFocusOnly", 1, "fun [QV7_WIDGET] I", flagGetter<&SWidget::GetUpdateOnFocusOnly>},
    {"QV7WidgetSetUpdateOnFocusOnly", 2, "fun [QV7_WIDGET I] I", flagSetter<&SWidget::SetUpdateOnFocusOnly>},

    {"QV7WidgetEnterEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0] u1 u0] QV7_WIDGET", callbackSetter<2>},
    {"QV7WidgetExitEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0] u1 u0] QV7_WIDGET", callbackSetter<3>},
    {"QV7WidgetEnterEventExCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I] u1 u0] QV7_WIDGET", callbackSetter<22>},
    {"QV7WidgetExitEventExCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I] u1 u0] QV7_WIDGET", callbackSetter<23>},
    {"QV7WidgetMouseMoveEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I] u1 u0] QV7_WIDGET",
     callbackSetter<7>},
    {"QV7WidgetMouseDownEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I] u1 u0] QV7_WIDGET",
     callbackSetter<4>},
    {"QV7WidgetMouseUpEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I] u1 u0] QV7_WIDGET", callbackSetter<5>},
    {"QV7WidgetMouseWheelEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I] u1 u0] QV7_WIDGET",
     callbackSetter<6>},
    {"QV7WidgetTouchAddEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I] u1 u0] QV7_WIDGET",
     callbackSetter<15>},
    {"QV7WidgetTouchRemoveEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I] u1 u0] QV7_WIDGET",
     callbackSetter<16>},
    {"QV7WidgetTouchUpdateEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I I I] u1 u0] QV7_WIDGET",
     callbackSetter<17>},
    {"QV7WidgetInputDownEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I I] u1 u0] QV7_WIDGET",
     callbackSetter<18>},
    {"QV7WidgetInputUpEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I I] u1 u0] QV7_WIDGET",
     callbackSetter<19>},
    {"QV7WidgetInputUpdateEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I I] u1 u0] QV7_WIDGET",
     callbackSetter<20>},
    {"QV7WidgetInputWheelEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I I] u1 u0] QV7_WIDGET",
     callbackSetter<21>},
    {"QV7WidgetKeyDownEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I] u1 u0] QV7_WIDGET", callbackSetter<8>},
    {"QV7WidgetKeyUpEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I] u1 u0] QV7_WIDGET", callbackSetter<9>},
    {"QV7WidgetKeyEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I I I] u1 u0] QV7_WIDGET", callbackSetter<10>},
    {"QV7WidgetFocusEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 I] u1 u0] QV7_WIDGET", callbackSetter<11>},
    {"QV7WidgetOnScriptEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 S [S r1]] u1 u0] QV7_WIDGET",
     callbackSetter<0>},
    {"QV7WidgetOnLoadStartEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0] u1 u0] QV7_WIDGET", callbackSetter<12>},
    {"QV7WidgetOnLoadEndEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0] u1 u0] QV7_WIDGET", callbackSetter<13>},
    {"QV7WidgetOnLoadErrorEventCb", 3, "fun [QV7_WIDGET fun [QV7_WIDGET u0 S] u1 u0] QV7_WIDGET",
     callbackSetter<14>},
};

}  // namespace

int KIVOloadWidget(Mmachine* m, CBmachine*)
{
  // Without this, a second load would lose the pointer to the first listener while the manager
  // still called it, and each report would be posted twice. On a first load it finds no listener
  // and has only the outbox to empty.
  KIVOfreeWidget();  // what a load without a free after it left
  QV7widgetListener = new KivoWidgetEventsListener();
  // The listener exists even when there is no manager yet; QV7widgetsFollowRoot() adds it once one
  // has been made.
  if (QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr())
    manager->AddWidgetListener(QV7widgetListener);
  // The number has to be stored before the hook is bound to it, and the listener posts through the
  // same variable. Every load takes new numbers, so none may be kept elsewhere across loads.
  for (const QV7widgetEvent& e : QV7widgetEvents) {
    *e.number = QV7ww.OBJgetUserEvent();
    QV7ww.OBJdefEvent(*e.number, e.hook);
  }
  return QV7ww.PKhardpak2(m, "QV7Widget.pkg", QV7_WIDGET_ROWS, kRows);
}

int KIVOfreeWidget()
{
  if (QV7widgetListener) {
    // The manager must let go of the listener before the delete, or its next report would call a
    // freed object.
    if (QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr())
      manager->RemoveWidgetListener(QV7widgetListener);
    delete QV7widgetListener;
    // The null pointer lets this be called again with no listener left, as the start of every load
    // may do.
    QV7widgetListener = nullptr;
  }
  // Emptied after the listener is gone, so no further report can put a record in behind it.
  QV7widgetDropRecords();
  return 0;
}

void QV7widgetsFollowRoot()
{
  // These records carry serials given by the old manager, while stillLive() would look them up in
  // the new one. They are dropped even when the package is not loaded.
  QV7widgetDropRecords();
  if (!QV7widgetListener) return;
  // To be called once the new manager exists, since the listener joins whichever one the singleton
  // gives now. The listener, the event numbers and their handlers are kept, so nothing is bound
  // again.
  if (QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr())
    manager->AddWidgetListener(QV7widgetListener);
}

QV7::SWidget* QV7widgetOf(Mmachine* m, int32_t value)
{
  // The value must not be nil: callers test for that first, because nil is a quiet result while a
  // cleared pointer deserves the line. As the line is told here, callers just answer nil and add
  // no message of their own.
  auto* widget = static_cast<SWidget*>(QV7ww.MMreadPointer(m, value));
  if (!widget) QV7ww.MMechostr(16, "widget instance is NULL \n");
  return widget;
}
