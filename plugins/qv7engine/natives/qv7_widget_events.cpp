// The widget events: the listener's posts, the records they carry, the
// handlers that fire the reflexes of QV7_WIDGET objects, and the key table.
#include "plugins/qv7engine/natives/qv7_widget_events.h"

#include <array>
#include <atomic>
#include <memory>
#include <utility>

#include "plugins/plugin_outbox.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"

// Carries widget reports from the thread where they arise to script callbacks in two halves. A
// listener method wraps its values in a record with the widget's serial, parks the record in the
// outbox and posts an event holding only the address and the record's number. Later the handler
// bound to that event takes the record back, checks the serial and pushes the values as arguments
// of one reflex. The outbox is the state both halves share, and the event numbers must have been
// taken before a post means anything. The reflex number in each handler and the values it pushes
// have to agree with the callback natives of the package.
int WIDGET_SCRIPT_EVENT = -1, WIDGET_ENTER_EVENT = -1, WIDGET_EXIT_EVENT = -1, WIDGET_ENTER_ID_EVENT = -1,
    WIDGET_EXIT_ID_EVENT = -1, WIDGET_MOUSEDOWN_EVENT = -1, WIDGET_MOUSEUP_EVENT = -1, WIDGET_MOUSEMOVE_EVENT = -1,
    WIDGET_MOUSEWHEEL_EVENT = -1, WIDGET_TOUCHADD_EVENT = -1, WIDGET_TOUCHREMOVE_EVENT = -1,
    WIDGET_TOUCHUPDATE_EVENT = -1, WIDGET_INPUTDOWN_EVENT = -1, WIDGET_INPUTUP_EVENT = -1,
    WIDGET_INPUTUPDATE_EVENT = -1, WIDGET_INPUTWHEEL_EVENT = -1, WIDGET_KEY_DOWN_EVENT = -1,
    WIDGET_KEY_UP_EVENT = -1, WIDGET_KEY_EVENT = -1, WIDGET_FOCUS_EVENT = -1, WIDGET_ON_LOAD_START_EVENT = -1,
    WIDGET_ON_LOAD_END_EVENT = -1, WIDGET_ON_LOAD_ERROR_EVENT = -1;

// The load walks this table, writes a fresh event number through each pointer and binds the hook
// beside it, so a row pairs the variable a listener method posts with the handler that unpacks its
// record. A row fewer than QV7_WIDGET_EVENTS would still compile, zero-filled, and the load would
// then write through a null pointer: change the count and the rows together.
const QV7widgetEvent QV7widgetEvents[QV7_WIDGET_EVENTS] = {
    {&WIDGET_SCRIPT_EVENT, getWidgetCallbackOnScriptCallback},
    {&WIDGET_ENTER_EVENT, getWidgetCallbackOnEnterEvent},
    {&WIDGET_EXIT_EVENT, getWidgetCallbackOnExitEvent},
    {&WIDGET_ENTER_ID_EVENT, getWidgetCallbackOnEnterIdEvent},
    {&WIDGET_EXIT_ID_EVENT, getWidgetCallbackOnExitIdEvent},
    {&WIDGET_MOUSEDOWN_EVENT, getWidgetCallbackMouseDownEvent},
    {&WIDGET_MOUSEUP_EVENT, getWidgetCallbackMouseUpEvent},
    {&WIDGET_MOUSEMOVE_EVENT, getWidgetCallbackMouseMoveEvent},
    {&WIDGET_MOUSEWHEEL_EVENT, getWidgetCallbackMouseWheelEvent},
    {&WIDGET_TOUCHADD_EVENT, getWidgetCallbackTouchAddEvent},
    {&WIDGET_TOUCHREMOVE_EVENT, getWidgetCallbackTouchRemoveEvent},
    {&WIDGET_TOUCHUPDATE_EVENT, getWidgetCallbackTouchUpdateEvent},
    {&WIDGET_INPUTDOWN_EVENT, getWidgetCallbackInputDownEvent},
    {&WIDGET_INPUTUP_EVENT, getWidgetCallbackInputUpEvent},
    {&WIDGET_INPUTUPDATE_EVENT, getWidgetCallbackInputUpdateEvent},
    {&WIDGET_INPUTWHEEL_EVENT, getWidgetCallbackInputWheelEvent},
    {&WIDGET_KEY_DOWN_EVENT, getWidgetCallbackKeyDownEvent},
    {&WIDGET_KEY_UP_EVENT, getWidgetCallbackKeyUpEvent},
    {&WIDGET_KEY_EVENT, getWidgetCallbackKeyEvent},
    {&WIDGET_FOCUS_EVENT, getWidgetCallbackFocusEvent},
    {&WIDGET_ON_LOAD_START_EVENT, getWidgetCallbackOnLoadStartEvent},
    {&WIDGET_ON_LOAD_END_EVENT, getWidgetCallbackOnLoadEndEvent},
    {&WIDGET_ON_LOAD_ERROR_EVENT, getWidgetCallbackOnLoadErrorEvent},
};

namespace {

// Atomic because records are made on the reporting thread and freed on the VM thread. Constructor
// and destructor alone change it, so it counts records in the outbox as well as one a handler is
// holding.
std::atomic<int> liveRecords{0};

// Records posted and not handled yet, by number (the event's second word).
PluginOutbox<WidgetEventRecord> outbox;

// The event's first word is a 64-bit integer, so the pointer goes through intptr_t; stillLive()
// makes the same casts backwards to get its lookup key.
int64_t handleOf(const QV7::SWidget* w) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(w)); }

void post(int event, QV7::SWidget* w, WidgetEventValues values = {})
{
  // The serial is read now, while the reporting manager still knows the widget. With no manager it
  // stays 0, which stillLive() refuses, so such an event is still posted and its record is taken
  // and freed without firing anything.
  const QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr();
  const uint64_t serial = manager ? manager->GetSerial(w) : 0;
  // The outbox owns the record from here on and the event carries just its number. An event that
  // is handled after the records were dropped therefore finds nothing, rather than a dangling
  // pointer.
  QV7ww.OBJpostEvent(event, handleOf(w), outbox.put(std::make_unique<WidgetEventRecord>(serial, std::move(values))));
}

// A touch has neither wheel nor button, so the four middle fields are 0. The initializers follow
// the order of the struct's fields, with the id last.
WidgetPointerRecord at(int32_t x, int32_t y, int32_t id) { return WidgetPointerRecord{x, y, 0, 0, 0, 0, id}; }

// Bits 16 to 24 of a key message's data word: the scan code and the
// extended-key bit.
int64_t scanCode(intptr_t keyData) { return static_cast<int64_t>((static_cast<uint64_t>(keyData) >> 16) & 0x1FF); }

// The widget the event was posted for is still the one at that address.
// The address is only a key here: a dead widget is never touched.
bool stillLive(int64_t widget, uint64_t serial)
{
  // The manager is asked again at handling time, since it may have gone or been replaced since the
  // post. Serial 0 is tested first: it marks a record made without a usable serial, and it must
  // not match a lookup that also gives 0.
  const QV7::SWidgetManager* manager = QV7::SWidgetManager::getSingletonPtr();
  return serial != 0 && manager &&
         manager->GetSerial(reinterpret_cast<const QV7::SWidget*>(static_cast<intptr_t>(widget))) == serial;
}

// Gives the push's own code, negative on failure, which callers turn into -1 so that fire()
// unwinds the stack.
int pushInt(Mmachine* m, int32_t v) { return QV7ww.MMpush(m, ITOO(v)); }

// Takes the record (freed on every way out) and, while its widget lives
// and the reflex has a callback, fires the reflex with what push() pushes:
// push gives its argument count, or a failed push's code, on which the
// stack goes back to its depth before the reflex began.
template <class Push>
int fire(Mmachine* m, int64_t widget, int64_t number, int reflex, Push push)
{
  // Taking the record comes before any test, so even an event whose widget has died uses up its
  // record. A null record means the number is no longer in the outbox, and the event ends with 0.
  const std::unique_ptr<WidgetEventRecord> record = outbox.take(number);
  if (!record || !stillLive(widget, record->serial)) return 0;
  // The depth is noted before OBJbeginreflex, because that call may already put words on the
  // stack. Restoring it after a failed push removes those words along with the arguments pushed so
  // far.
  const int32_t depth = QV7ww.MMgetPP(m);
  // A nonzero answer means there is nothing to call. That is an ordinary outcome, so the handler
  // gives 0 and not an error.
  if (QV7ww.OBJbeginreflex(m, QV7plugin.types[QV7T_WIDGET], widget, reflex) != 0) return 0;
  const int n = push(m, *record);
  if (n < 0) {
    QV7ww.MMsetPP(m, depth);
    return n;
  }
  // n has to be exactly the number of values push() left on the stack, as the call takes its
  // arguments by that count.
  return QV7ww.OBJcallreflex(m, n);
}

int fireBare(Mmachine* m, int64_t widget, int64_t number, int reflex)
{
  // Pushes nothing and reports 0 arguments; the record is still needed for its serial.
  return fire(m, widget, number, reflex, [](Mmachine*, const WidgetEventRecord&) { return 0; });
}

// The event's one integer (an input id or the focus flag).
int fireValue(Mmachine* m, int64_t widget, int64_t number, int reflex)
{
  return fire(m, widget, number, reflex, [](Mmachine* m, const WidgetEventRecord& r) {
    // A record holding another kind of value gives 0 instead of failing, so the callback still
    // receives the one integer its type promises.
    const int32_t* v = std::get_if<int32_t>(&r.values);
    return pushInt(m, v ? *v : 0) < 0 ? -1 : 1;
  });
}

// Pushes the integers that pick() takes from the pointer record.
template <class Pick>
int firePointer(Mmachine* m, int64_t widget, int64_t number, int reflex, Pick pick)
{
  return fire(m, widget, number, reflex, [&pick](Mmachine* vm, const WidgetEventRecord& r) {
    const WidgetPointerRecord* p = std::get_if<WidgetPointerRecord>(&r.values);
    // A const object without an initializer is allowed here because every field has a default
    // value. It stands in when the record holds no pointer values, and the callback then gets
    // zeros in the right number.
    const WidgetPointerRecord none;
    const auto values = pick(p ? *p : none);
    for (int32_t v : values)
      if (pushInt(vm, v) < 0) return -1;
    // The argument count comes from the array type pick() returns: an Ints3 pushes three integers,
    // an Ints4 four. Changing a picker's array thus changes the arity of the call, and the
    // callback's type string in the package's table must change with it.
    return static_cast<int>(values.size());
  });
}

template <class Pick>
int fireKey(Mmachine* m, int64_t widget, int64_t number, int reflex, Pick pick)
{
  // Works as firePointer() does, for key records: the fields go out in the order of the array
  // pick() builds, and a record of another kind is read as zeros.
  return fire(m, widget, number, reflex, [&pick](Mmachine* vm, const WidgetEventRecord& r) {
    const WidgetKeyRecord* k = std::get_if<WidgetKeyRecord>(&r.values);
    const WidgetKeyRecord none;
    const auto values = pick(k ? *k : none);
    for (int32_t v : values)
      if (pushInt(vm, v) < 0) return -1;
    return static_cast<int>(values.size());
  });
}

using Ints3 = std::array<int32_t, 3>;
using Ints4 = std::array<int32_t, 4>;

}  // namespace

WidgetEventRecord::WidgetEventRecord(uint64_t s, WidgetEventValues v) : serial(s), values(std::move(v))
{
  // Counted once the members are built, so a constructor that throws while moving its values
  // leaves the count untouched.
  liveRecords++;
}
WidgetEventRecord::~WidgetEventRecord() { liveRecords--; }

int QV7widgetLiveRecords() { return liveRecords.load(); }
// Events already posted are not withdrawn. When one arrives later, fire() finds no record under
// its number and gives 0.
void QV7widgetDropRecords() { outbox.clear(); }

// --- the listener ---------------------------------------------------------------

void KivoWidgetEventsListener::OnEnter(QV7::SWidget* w) { post(WIDGET_ENTER_EVENT, w); }
void KivoWidgetEventsListener::OnExit(QV7::SWidget* w) { post(WIDGET_EXIT_EVENT, w); }
void KivoWidgetEventsListener::OnEnterId(QV7::SWidget* w, const int32_t& id) { post(WIDGET_ENTER_ID_EVENT, w, id); }
void KivoWidgetEventsListener::OnExitId(QV7::SWidget* w, const int32_t& id) { post(WIDGET_EXIT_ID_EVENT, w, id); }

void KivoWidgetEventsListener::OnMouseMove(QV7::SWidget* w, const int32_t& x, const int32_t& y,
                                           const QV7::MouseButtonId& button, const int32_t& id)
{
  // One report goes out as two events, first the mouse one and then the general input one. Each
  // post makes its own record from r, since a handler consumes the record it takes and the two
  // could not share one.
  const WidgetPointerRecord r{x, y, 0, 0, 0, button, id};
  post(WIDGET_MOUSEMOVE_EVENT, w, r);
  post(WIDGET_INPUTUPDATE_EVENT, w, r);
}

void KivoWidgetEventsListener::OnMouseDown(QV7::SWidget* w, const int32_t& x, const int32_t& y,
                                           const QV7::MouseButtonId& button, const int32_t& id)
{
  const WidgetPointerRecord r{x, y, 0, 0, 0, button, id};
  post(WIDGET_MOUSEDOWN_EVENT, w, r);
  post(WIDGET_INPUTDOWN_EVENT, w, r);
}

void KivoWidgetEventsListener::OnMouseUp(QV7::SWidget* w, const int32_t& x, const int32_t& y,
                                         const QV7::MouseButtonId& button, const int32_t& id)
{
  const WidgetPointerRecord r{x, y, 0, 0, 0, button, id};
  post(WIDGET_MOUSEUP_EVENT, w, r);
  post(WIDGET_INPUTUP_EVENT, w, r);
}

void KivoWidgetEventsListener::OnMouseWheel(QV7::SWidget* w, const int32_t& x, const int32_t& y,
                                            const int32_t& delta, const int32_t& id)
{
  // The wheel's delta sits in the fifth field, where the other mouse reports put 0, and the button
  // is 0. xyDelta() and idXyDelta() read it from there.
  const WidgetPointerRecord r{x, y, 0, 0, delta, 0, id};
  post(WIDGET_MOUSEWHEEL_EVENT, w, r);
  post(WIDGET_INPUTWHEEL_EVENT, w, r);
}

void KivoWidgetEventsListener::OnTouchAdd(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& id)
{
  post(WIDGET_TOUCHADD_EVENT, w, at(x, y, id));
}

void KivoWidgetEventsListener::OnTouchRemove(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& id)
{
  post(WIDGET_TOUCHREMOVE_EVENT, w, at(x, y, id));
}

void KivoWidgetEventsListener::OnTouchUpdate(QV7::SWidget* w, const int32_t& x, const int32_t& y,
                                             const int32_t& first, const int32_t& second, const int32_t& id)
{
  post(WIDGET_TOUCHUPDATE_EVENT, w, WidgetPointerRecord{x, y, first, second, 0, 0, id});
}

// Every key message goes out whole; key downs that map to a key symbol,
// characters but the escape symbol, and key ups go out once more with the
// scan code.
void KivoWidgetEventsListener::OnKey(QV7::SWidget* w, const uint32_t& message, void* const&, const uint32_t& keyCode,
                                     const intptr_t& keyData)
{
  post(WIDGET_KEY_EVENT, w, WidgetKeyRecord{message, keyCode, static_cast<int64_t>(keyData)});
  const int64_t scan = scanCode(keyData);
  switch (message) {
    case 256:
    case 260:
    case 656:
      // The table decides whether this key down is told at all: code 112 maps to 65470 and is
      // posted under that symbol, while code 65 maps to 0 and posts nothing more than the whole
      // message above.
      if (const int mapped = QamConvertvirtcode(keyCode))
        post(WIDGET_KEY_DOWN_EVENT, w, WidgetKeyRecord{message, static_cast<uint32_t>(mapped), scan});
      break;
    case 258:
      // The code of a character goes out unmapped. The value 65307 is held back because the
      // key-down branch already produces it from code 27.
      if (keyCode != 65307) post(WIDGET_KEY_DOWN_EVENT, w, WidgetKeyRecord{message, keyCode, scan});
      break;
    case 257:
    case 261:
    case 657:
      // Key ups skip the table, so every code gets here. The handler passes on just the scan code,
      // which is the value a script can match with the one from the key down.
      post(WIDGET_KEY_UP_EVENT, w, WidgetKeyRecord{message, keyCode, scan});
      break;
    default:
      break;
  }
}

void KivoWidgetEventsListener::OnScriptCall(QV7::SWidget* w, const QV7::SScriptFunction& function)
{
  // The record holds a copy of the function with its name and arguments, because the reference
  // need not outlast this call.
  post(WIDGET_SCRIPT_EVENT, w, function);
}

void KivoWidgetEventsListener::OnFocus(QV7::SWidget* w, const bool& focused)
{
  post(WIDGET_FOCUS_EVENT, w, int32_t(focused ? 1 : 0));
}

void KivoWidgetEventsListener::OnLoadStart(QV7::SWidget* w) { post(WIDGET_ON_LOAD_START_EVENT, w); }
void KivoWidgetEventsListener::OnLoadEnd(QV7::SWidget* w) { post(WIDGET_ON_LOAD_END_EVENT, w); }

// The caller's text does not live until the handler runs: the record
// keeps its own copy.
void KivoWidgetEventsListener::OnLoadError(QV7::SWidget* w, const int32_t&, const std::string& message)
{
  post(WIDGET_ON_LOAD_ERROR_EVENT, w, message);
}

// --- the handlers ---------------------------------------------------------------

// Reflex 0: the function's name and the list of its arguments in order
// (nil for none), built from the end as [head tail] tuples.
int getWidgetCallbackOnScriptCallback(Mmachine* m, int64_t widget, int64_t number)
{
  return fire(m, widget, number, 0, [](Mmachine* m, const WidgetEventRecord& r) {
    const QV7::SScriptFunction* f = std::get_if<QV7::SScriptFunction>(&r.values);
    const QV7::SScriptFunction none;
    const QV7::SScriptFunction& call = f ? *f : none;
    // For a call f("a", "b") the stack becomes "f", "a", "b", nil. The first pass of the last loop
    // folds the top two into ["b" nil], the second gives ["a" ["b" nil]], and the name and one
    // list remain: two arguments. With no arguments the loop does not run and nil itself is the
    // list.
    if (QV7ww.Mpushstrbloc(m, call.GetName().c_str()) < 0) return -1;
    for (const std::string& a : call.GetArguments())
      if (QV7ww.Mpushstrbloc(m, a.c_str()) < 0) return -1;
    if (QV7ww.MMpush(m, NIL) < 0) return -1;
    for (size_t i = 0; i < call.GetArguments().size(); i++)
      if (QV7ww.MMpush(m, ITOO(2)) < 0 || QV7ww.MBdeftab(m) < 0) return -1;
    return 2;
  });
}

int getWidgetCallbackOnEnterEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireBare(m, widget, number, 2);
}
int getWidgetCallbackOnExitEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireBare(m, widget, number, 3);
}
int getWidgetCallbackOnEnterIdEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireValue(m, widget, number, 22);
}
int getWidgetCallbackOnExitIdEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireValue(m, widget, number, 23);
}

namespace {
// The pickers fix the order in which a callback sees the fields. Mouse callbacks get x and y first
// and no id, while touch and input callbacks start with the id.
Ints3 xyButton(const WidgetPointerRecord& p) { return {p.x, p.y, p.button}; }
Ints3 xyDelta(const WidgetPointerRecord& p) { return {p.x, p.y, p.delta}; }
Ints4 idXyButton(const WidgetPointerRecord& p) { return {p.id, p.x, p.y, p.button}; }
Ints4 idXyDelta(const WidgetPointerRecord& p) { return {p.id, p.x, p.y, p.delta}; }
Ints3 idXy(const WidgetPointerRecord& p) { return {p.id, p.x, p.y}; }
}  // namespace

int getWidgetCallbackMouseDownEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 4, xyButton);
}
int getWidgetCallbackMouseUpEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 5, xyButton);
}
int getWidgetCallbackMouseMoveEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 7, xyButton);
}
int getWidgetCallbackMouseWheelEvent(Mmachine* m, int64_t widget, int64_t number)
{
  // The reflex numbers do not follow the order of the event table: the wheel is 6 and the move 7.
  // Each one must equal the number its callback native stores under, here callbackSetter<6>.
  return firePointer(m, widget, number, 6, xyDelta);
}
int getWidgetCallbackTouchAddEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 15, idXy);
}
int getWidgetCallbackTouchRemoveEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 16, idXy);
}
int getWidgetCallbackTouchUpdateEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 17, [](const WidgetPointerRecord& p) {
    // The id and the position come first, as for the other touch events, and the two further
    // values follow, so this callback takes five integers.
    return std::array<int32_t, 5>{p.id, p.x, p.y, p.first, p.second};
  });
}
int getWidgetCallbackInputDownEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 18, idXyButton);
}
int getWidgetCallbackInputUpEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 19, idXyButton);
}
int getWidgetCallbackInputUpdateEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 20, idXyButton);
}
int getWidgetCallbackInputWheelEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return firePointer(m, widget, number, 21, idXyDelta);
}

// Integer words hold 31 bits: the key data's low 32 bits lose their top
// one, as every integer a native gives does.
int getWidgetCallbackKeyDownEvent(Mmachine* m, int64_t widget, int64_t number)
{
  // The keyData of this record is the scan code already cut to nine bits by OnKey(), so it fits an
  // integer word whole. It is pushed first and the key symbol or character second.
  return fireKey(m, widget, number, 8, [](const WidgetKeyRecord& k) {
    return std::array<int32_t, 2>{static_cast<int32_t>(k.keyData), static_cast<int32_t>(k.keyCode)};
  });
}
int getWidgetCallbackKeyUpEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireKey(m, widget, number, 9,
                 [](const WidgetKeyRecord& k) { return std::array<int32_t, 1>{static_cast<int32_t>(k.keyData)}; });
}
int getWidgetCallbackKeyEvent(Mmachine* m, int64_t widget, int64_t number)
{
  // This record keeps the message's data word uncut, unlike the key-down and key-up ones. The cast
  // through uint32_t takes the low 32 bits of the 64-bit field before they are read as a signed
  // integer.
  return fireKey(m, widget, number, 10, [](const WidgetKeyRecord& k) {
    return Ints3{static_cast<int32_t>(k.message), static_cast<int32_t>(static_cast<uint32_t>(k.keyData)),
                 static_cast<int32_t>(k.keyCode)};
  });
}

int getWidgetCallbackFocusEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireValue(m, widget, number, 11);
}
int getWidgetCallbackOnLoadStartEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireBare(m, widget, number, 12);
}
int getWidgetCallbackOnLoadEndEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fireBare(m, widget, number, 13);
}
int getWidgetCallbackOnLoadErrorEvent(Mmachine* m, int64_t widget, int64_t number)
{
  return fire(m, widget, number, 14, [](Mmachine* m, const WidgetEventRecord& r) {
    // c_str() points into the record, which fire() keeps until the reflex has returned, so the
    // text outlives the push.
    const std::string* text = std::get_if<std::string>(&r.values);
    return QV7ww.Mpushstrbloc(m, text ? text->c_str() : "") < 0 ? -1 : 1;
  });
}

// --- keys -----------------------------------------------------------------------

// Pause, Caps Lock, Escape, Page Up and Down, End, Home, the arrows, Print
// Screen, Insert, Delete, F1 to F16, Num Lock and Scroll Lock.
const int KivoQamTabCodes[QV7_KEY_CODES] = {
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 0-9
    0,     0,     0,     0,     0,     0,     0,     0,     0,     65299,  // 10-19
    65509, 0,     0,     0,     0,     0,     0,     65307, 0,     0,      // 20-29
    0,     0,     0,     65365, 65366, 65367, 65360, 65361, 65362, 65363,  // 30-39
    65364, 0,     0,     0,     65301, 65379, 65535, 0,     0,     0,      // 40-49
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 50-59
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 60-69
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 70-79
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 80-89
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 90-99
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 100-109
    0,     0,     65470, 65471, 65472, 65473, 65474, 65475, 65476, 65477,  // 110-119
    65478, 65479, 65480, 65481, 65482, 65483, 65484, 65485, 0,     0,      // 120-129
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 130-139
    0,     0,     0,     0,     65407, 65300, 0,     0,     0,     0,      // 140-149
    0,     0,     0,     0,     0,     0,     0,     0,     0,     0,      // 150-159
};

// The parameter is unsigned, so one comparison bounds the index on both sides: 27 gives 65307, 200
// gives 0. Zero doubles as "no symbol", and OnKey() relies on that to post nothing.
int QamConvertvirtcode(uint32_t code) { return code < QV7_KEY_CODES ? KivoQamTabCodes[code] : 0; }
