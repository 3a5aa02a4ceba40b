// Widget events for scripts. The one listener turns each report of the
// widget manager into a posted user event: the event's first word is the
// widget's address, its second the number of a record kept in an outbox
// until the event's handler takes it. Every record carries the serial
// number the manager gave the widget, so that on the VM thread, in a later
// frame, the handler fires the reflex of the widget's QV7_WIDGET object
// only while that very widget lives (an address may be reused by a later
// widget; a serial never is). Every record is freed by the handler that
// takes it or, at the latest, when the package is freed.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "kernel/event.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

struct Mmachine;

constexpr int QV7_WIDGET_EVENTS = 23;

// The event numbers, taken at the package's load in this order (-1 before).
extern int WIDGET_SCRIPT_EVENT, WIDGET_ENTER_EVENT, WIDGET_EXIT_EVENT, WIDGET_ENTER_ID_EVENT, WIDGET_EXIT_ID_EVENT,
    WIDGET_MOUSEDOWN_EVENT, WIDGET_MOUSEUP_EVENT, WIDGET_MOUSEMOVE_EVENT, WIDGET_MOUSEWHEEL_EVENT,
    WIDGET_TOUCHADD_EVENT, WIDGET_TOUCHREMOVE_EVENT, WIDGET_TOUCHUPDATE_EVENT, WIDGET_INPUTDOWN_EVENT,
    WIDGET_INPUTUP_EVENT, WIDGET_INPUTUPDATE_EVENT, WIDGET_INPUTWHEEL_EVENT, WIDGET_KEY_DOWN_EVENT,
    WIDGET_KEY_UP_EVENT, WIDGET_KEY_EVENT, WIDGET_FOCUS_EVENT, WIDGET_ON_LOAD_START_EVENT,
    WIDGET_ON_LOAD_END_EVENT, WIDGET_ON_LOAD_ERROR_EVENT;

// Each event's number and handler, in the order the numbers are taken.
struct QV7widgetEvent {
  int* number;
  OBJeventHook hook;
};
extern const QV7widgetEvent QV7widgetEvents[QV7_WIDGET_EVENTS];

// Mouse, wheel, touch and input events: the further values only for a
// touch update, the delta only for the wheel, the button only for presses,
// releases and moves.
struct WidgetPointerRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t first = 0;
  int32_t second = 0;
  int32_t delta = 0;
  int32_t button = 0;
  int32_t id = 0;
};
struct WidgetKeyRecord {
  uint32_t message = 0;
  uint32_t keyCode = 0;
  int64_t keyData = 0;
};
// What one event carries: nothing more (enter, exit, load start and end),
// an input id or the focus flag, a pointer or key record, a copy of the
// script call, or a copy of the load error's message.
using WidgetEventValues =
    std::variant<std::monostate, int32_t, WidgetPointerRecord, WidgetKeyRecord, QV7::SScriptFunction, std::string>;
struct WidgetEventRecord {
  WidgetEventRecord(uint64_t s, WidgetEventValues v);
  ~WidgetEventRecord();
  WidgetEventRecord(const WidgetEventRecord&) = delete;
  WidgetEventRecord& operator=(const WidgetEventRecord&) = delete;
  uint64_t serial;
  WidgetEventValues values;
};
// Records made and not freed yet, wherever they are.
int QV7widgetLiveRecords();
// Frees every record no handler took.
void QV7widgetDropRecords();

// Told by the widget manager on the thread that injects input or uploads a
// picture: it only makes records and posts them.
class KivoWidgetEventsListener final : public QV7::SWidgetListener {
 public:
  void OnEnter(QV7::SWidget* w) override;
  void OnExit(QV7::SWidget* w) override;
  void OnInside(QV7::SWidget*) override {}
  void OnEnterId(QV7::SWidget* w, const int32_t& id) override;
  void OnExitId(QV7::SWidget* w, const int32_t& id) override;
  void OnMouseMove(QV7::SWidget* w, const int32_t& x, const int32_t& y, const QV7::MouseButtonId& button,
                   const int32_t& id) override;
  void OnMouseDown(QV7::SWidget* w, const int32_t& x, const int32_t& y, const QV7::MouseButtonId& button,
                   const int32_t& id) override;
  void OnMouseUp(QV7::SWidget* w, const int32_t& x, const int32_t& y, const QV7::MouseButtonId& button,
                 const int32_t& id) override;
  void OnMouseWheel(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& delta,
                    const int32_t& id) override;
  void OnTouchAdd(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& id) override;
  void OnTouchRemove(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& id) override;
  void OnTouchUpdate(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& first,
                     const int32_t& second, const int32_t& id) override;
  void OnKey(QV7::SWidget* w, const uint32_t& message, void* const& data, const uint32_t& keyCode,
             const intptr_t& keyData) override;
  void OnScriptCall(QV7::SWidget* w, const QV7::SScriptFunction& function) override;
  void OnFocus(QV7::SWidget* w, const bool& focused) override;
  void OnLoadStart(QV7::SWidget* w) override;
  void OnLoadEnd(QV7::SWidget* w) override;
  void OnLoadError(QV7::SWidget* w, const int32_t& code, const std::string& message) override;
};

// The handlers: (machine, widget address, record number). Each takes its
// record; 0 when nothing fired, else the reflex's code (or a failed
// push's).
int getWidgetCallbackOnScriptCallback(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackOnEnterEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackOnExitEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackOnEnterIdEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackOnExitIdEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackMouseDownEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackMouseUpEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackMouseMoveEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackMouseWheelEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackTouchAddEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackTouchRemoveEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackTouchUpdateEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackInputDownEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackInputUpEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackInputUpdateEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackInputWheelEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackKeyDownEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackKeyUpEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackKeyEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackFocusEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackOnLoadStartEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackOnLoadEndEvent(Mmachine* m, int64_t widget, int64_t number);
int getWidgetCallbackOnLoadErrorEvent(Mmachine* m, int64_t widget, int64_t number);

// Window-system virtual-key codes 0 to 159 as X key symbols (0 for the
// codes that have none here); every code above 159 is 0.
constexpr int QV7_KEY_CODES = 160;
extern const int KivoQamTabCodes[QV7_KEY_CODES];
int QamConvertvirtcode(uint32_t code);
