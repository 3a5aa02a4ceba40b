// Widget events through scripts: what the widget manager reports reaches
// the widget object's callbacks in a later frame (the fixture's event
// queue), in posting order, with its values; keys through the key
// algorithm and the key table; calls from a widget's content; loads; and
// events whose widget is gone, or was replaced by another at the same
// address, fire nothing and leave no record behind.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugins/qv7engine/natives/tests/qv7_widget_natives_fixture.h"

using namespace QV7;

namespace {

// Every callback keeps one line: its tag (the user value), then its
// arguments.
const char* const kCallbacks =
    "fun join(l) = if l == nil then \"\" else let l -> [h t] in strcat \" \" strcat (itoa h) (join t);;\n"
    "fun joinS(l) = if l == nil then \"\" else let l -> [h t] in strcat \" \" strcat h (joinS t);;\n"
    "fun rec(u, l) = _keep strcat u (join l); 0;;\n"
    "fun c0(o, u) = rec u nil;;\n"
    "fun c1(o, u, a) = rec u (a :: nil);;\n"
    "fun c2(o, u, a, b) = rec u (a :: b :: nil);;\n"
    "fun c3(o, u, a, b, c) = rec u (a :: b :: c :: nil);;\n"
    "fun c4(o, u, a, b, c, d) = rec u (a :: b :: c :: d :: nil);;\n"
    "fun c5(o, u, a, b, c, d, e) = rec u (a :: b :: c :: d :: e :: nil);;\n"
    "fun cs(o, u, text) = _keep strcat u strcat \" \" text; 0;;\n"
    "fun cf(o, u, name, args) = _keep strcat u strcat \" \" strcat name (if args == nil then \" nil\" else joinS args);"
    " 0;;\n"
    "fun hook(x) =\n"
    "  QV7WidgetOnScriptEventCb x @cf \"call\"; QV7WidgetEnterEventCb x @c0 \"enter\";\n"
    "  QV7WidgetExitEventCb x @c0 \"exit\"; QV7WidgetEnterEventExCb x @c1 \"enter id\";\n"
    "  QV7WidgetExitEventExCb x @c1 \"exit id\"; QV7WidgetMouseDownEventCb x @c3 \"down\";\n"
    "  QV7WidgetMouseUpEventCb x @c3 \"up\"; QV7WidgetMouseWheelEventCb x @c3 \"wheel\";\n"
    "  QV7WidgetMouseMoveEventCb x @c3 \"move\"; QV7WidgetKeyDownEventCb x @c2 \"key down\";\n"
    "  QV7WidgetKeyUpEventCb x @c1 \"key up\"; QV7WidgetKeyEventCb x @c3 \"key\";\n"
    "  QV7WidgetFocusEventCb x @c1 \"focus\"; QV7WidgetOnLoadStartEventCb x @c0 \"load start\";\n"
    "  QV7WidgetOnLoadEndEventCb x @c0 \"load end\"; QV7WidgetOnLoadErrorEventCb x @cs \"load error\";\n"
    "  QV7WidgetTouchAddEventCb x @c3 \"touch add\"; QV7WidgetTouchRemoveEventCb x @c3 \"touch remove\";\n"
    "  QV7WidgetTouchUpdateEventCb x @c5 \"touch move\"; QV7WidgetInputDownEventCb x @c4 \"input down\";\n"
    "  QV7WidgetInputUpEventCb x @c4 \"input up\"; QV7WidgetInputUpdateEventCb x @c4 \"input move\";\n"
    "  QV7WidgetInputWheelEventCb x @c4 \"input wheel\";;\n";

using Lines = std::vector<std::string>;

class Qv7WidgetEventsTest : public Qv7WidgetNativesTest {
 protected:
  void SetUp() override
  {
    Qv7WidgetNativesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(load(kCallbacks, "callbacks"), 0);
    ASSERT_FALSE(gaveNil("hook o"));
    pump();
    clearOutput();
  }
  // The lines kept so far, taken.
  Lines taken()
  {
    Lines out;
    for (const auto& k : kept()) out.push_back(k ? *k : "<nil>");
    kept().clear();
    return out;
  }
  // Runs every queued event; the lines they kept.
  Lines fired()
  {
    pump();
    return taken();
  }
};

}  // namespace

// Each report waits for a later frame, then fires its reflexes in posting
// order, once each, with widget pixels (the window's point less the
// widget's (40, 30)) and input id 0 for the mouse, the touch's id for a
// touch.
TEST_F(Qv7WidgetEventsTest, WindowInputReachesTheCallbacksInALaterFrameInOrder)
{
  SWindow* win = window();
  SWidgetManager& widgets = manager();
  struct Step {
    const char* what;
    std::function<void()> inject;
    Lines lines;
  };
  const std::vector<Step> steps = {
      {"press", [&] { widgets.InjectMouseDown(win, 50, 40, 1); },
       {"enter", "enter id 0", "focus 1", "down 10 10 1", "input down 0 10 10 1"}},
      {"move inside", [&] { widgets.InjectMouseMove(win, 60, 35, 1); }, {"move 20 5 1", "input move 0 20 5 1"}},
      {"release", [&] { widgets.InjectMouseUp(win, 61, 36, 1); }, {"up 21 6 1", "input up 0 21 6 1"}},
      {"wheel", [&] { widgets.InjectMouseWheel(win, 45, 33, -2); }, {"wheel 5 3 -2", "input wheel 0 5 3 -2"}},
      {"move out", [&] { widgets.InjectMouseMove(win, 300, 200, 0); },
       {"exit", "exit id 0", "move 260 170 0", "input move 0 260 170 0"}},
      {"unfocus", [&] { w_->ReleaseFocus(); }, {"focus 0"}},
      {"touch", [&] { widgets.InjectTouchAdd(win, 45, 35, 7); },
       {"enter", "enter id 7", "focus 1", "touch add 7 5 5"}},
      {"touch moves", [&] { widgets.InjectTouchUpdate(win, 50, 36, 11, 12, 7); }, {"touch move 7 10 6 11 12"}},
      {"touch ends", [&] { widgets.InjectTouchRemove(win, 7); }, {"touch remove 7 10 6"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.inject();
    EXPECT_TRUE(taken().empty()) << "nothing before the events run";
    EXPECT_EQ(fired(), s.lines);
  }
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
}

// F1 and the other mapped keys fire the key-down reflex with their key
// symbol, letters only the raw reflex; characters fire both but for the
// escape symbol; key ups fire the key-up reflex. The scan code is bits 16
// to 24 of the key data, the raw reflex gets its low 32 bits and the code
// as received (the manager keeps 32 bits of it).
TEST_F(Qv7WidgetEventsTest, KeysFollowTheKeyAlgorithm)
{
  w_->TakeFocus();
  pump();
  taken();
  struct Case {
    uint32_t message;
    intptr_t code;
    intptr_t data;
    Lines lines;
  };
  const intptr_t f1 = 0x003B0001;        // scan code 59
  const intptr_t extended = 0x01480001;  // scan code 72 with the extended-key bit: 328
  // Bits above the low 32, where a word has them (none on 32-bit targets).
  const intptr_t wide = static_cast<intptr_t>((int64_t(5) << 32) | 0x001E0001);
  const std::vector<Case> cases = {
      {256, 112, f1, {"key 256 3866625 112", "key down 59 65470"}},
      {256, 65, 0x001E0001, {"key 256 1966081 65"}},
      {258, 97, 0x001E0001, {"key 258 1966081 97", "key down 30 97"}},
      {256, 27, 0x00010001, {"key 256 65537 27", "key down 1 65307"}},
      {258, 65307, 0x00010001, {"key 258 65537 65307"}},
      {257, 112, f1, {"key 257 3866625 112", "key up 59"}},
      {256, 38, extended, {"key 256 21495809 38", "key down 328 65362"}},
      {260, 121, 0x00440001, {"key 260 4456449 121", "key down 68 65479"}},
      {656, 46, 0x00530001, {"key 656 5439489 46", "key down 83 65535"}},
      {261, 18, 0x00380001, {"key 261 3670017 18", "key up 56"}},
      {657, 18, 0x00380001, {"key 657 3670017 18", "key up 56"}},
      {256, 160, 0x002A0001, {"key 256 2752513 160"}},
      {512, 112, f1, {"key 512 3866625 112"}},
      {256, static_cast<intptr_t>((int64_t(1) << 32) | 113), wide, {"key 256 1966081 113", "key down 30 65471"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.code));
    manager().InjectKeyEvent(c.message, nullptr, c.code, c.data);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(fired(), c.lines);
  }
  // Without the keyboard switch the manager tells nothing.
  w_->SetKeyboardEnable(false);
  manager().InjectKeyEvent(256, nullptr, 112, f1);
  EXPECT_TRUE(fired().empty());
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
}

// The table maps the window system's virtual keys to X key symbols: the
// rows below, every other code of 0 to 159 to 0, and codes past it to 0.
TEST(Qv7WidgetKeys, TheKeyTableHoldsItsRowsAndZeroElsewhere)
{
  std::map<uint32_t, int> rows = {{19, 65299}, {20, 65509}, {27, 65307}, {33, 65365}, {34, 65366}, {35, 65367},
                                  {36, 65360}, {37, 65361}, {38, 65362}, {39, 65363}, {40, 65364}, {44, 65301},
                                  {45, 65379}, {46, 65535}, {144, 65407}, {145, 65300}};
  for (uint32_t f = 0; f < 16; f++) rows[112 + f] = 65470 + static_cast<int>(f);  // F1 to F16
  for (uint32_t code = 0; code < QV7_KEY_CODES; code++) {
    const int want = rows.count(code) ? rows.at(code) : 0;
    EXPECT_EQ(KivoQamTabCodes[code], want) << code;
    EXPECT_EQ(QamConvertvirtcode(code), want) << code;
  }
  for (uint32_t code : {160u, 161u, 255u, 65470u, 0xFFFFFFFFu}) EXPECT_EQ(QamConvertvirtcode(code), 0) << code;
}

// A call from a widget's content: the name and the list of its strings in
// order; without arguments a nil list.
TEST_F(Qv7WidgetEventsTest, ACallFromTheContentFiresReflexZero)
{
  manager()._FireScriptWidgetEvent(w_, SScriptFunction("hello", {"first", "second"}));
  manager()._FireScriptWidgetEvent(w_, SScriptFunction("bare", {}));
  manager()._FireScriptWidgetEvent(w_, SScriptFunction("", {"", "x y"}));
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(fired(), (Lines{"call hello first second", "call bare nil", "call   x y"}));
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
}

// The blit's load start and end reach the script after the blit returned;
// a refused load fires the load error with its text.
TEST_F(Qv7WidgetEventsTest, LoadsFireStartEndAndError)
{
  EXPECT_EQ(on("QV7BitmapWidgetBlit o bmp; _keep \"blit returned\"; 1"), "1");
  EXPECT_EQ(fired(), (Lines{"blit returned", "load start", "load end"}));
  EXPECT_EQ(on("QV7WidgetLoadUrl o \"http://example.org/p\""), "nil");
  EXPECT_EQ(on("QV7WidgetLoadFile o _P \"p.png\""), "nil");
  seen();
  EXPECT_EQ(fired(), (Lines{"load error http://example.org/p", "load error p.png"}));
  // The text is the listener's own copy: the caller's is gone by then.
  manager()._FireOnLoadError(w_, 3, std::string("made here and ") + "freed at once");
  EXPECT_EQ(fired(), (Lines{"load error made here and freed at once"}));
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
}

// A reflex without a callback fires nothing; its record is freed all the
// same.
TEST_F(Qv7WidgetEventsTest, EventsWithoutACallbackFireNothing)
{
  bound("other", "plain", Qv7CallRecordingFactory::kType, 200, 100);
  manager().InjectMouseDown(window(), 210, 110, 2);
  EXPECT_EQ(fired(), Lines{}) << "w neither had the focus nor the pointer";
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
}

// The events of a widget destroyed while they wait fire nothing, and not
// one record outlives them.
TEST_F(Qv7WidgetEventsTest, ADestroyedWidgetsQueuedEventsFireNothing)
{
  manager().InjectMouseDown(window(), 50, 40, 1);
  manager().InjectMouseMove(window(), 52, 41, 1);
  manager()._FireScriptWidgetEvent(w_, SScriptFunction("late", {"a"}));
  manager()._FireOnLoadError(w_, 0, "late");
  EXPECT_GT(QV7widgetLiveRecords(), 0);
  EXPECT_EQ(on("QV7WidgetDestroy o"), "1");
  EXPECT_EQ(fired(), Lines{});
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
}

// A widget made at a destroyed one's address is another widget: the first
// one's queued events do not fire on it; its own do.
TEST_F(Qv7WidgetEventsTest, QueuedEventsDoNotFireOnALaterWidgetAtTheSameAddress)
{
  SWidget* first = bound("other", "first", Qv7OneBlockWidgetFactory::kType, 200, 100);
  ASSERT_EQ(first, sameBlock_->block());
  ASSERT_FALSE(gaveNil("hook o", "other"));
  manager().InjectMouseDown(window(), 210, 110, 1);
  manager()._FireScriptWidgetEvent(first, SScriptFunction("old", {}));
  manager()._FireOnLoadStart(first);
  EXPECT_EQ(on("QV7WidgetDestroy o", "other"), "1");
  SWidget* second = bound("other", "second", Qv7OneBlockWidgetFactory::kType, 200, 100);
  ASSERT_EQ(second, first) << "the same address";
  ASSERT_NE(manager().GetSerial(second), 0u);
  ASSERT_FALSE(gaveNil("hook o", "other"));
  EXPECT_EQ(fired(), Lines{});
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
  manager()._FireScriptWidgetEvent(second, SScriptFunction("new", {}));
  manager().InjectMouseDown(window(), 212, 111, 1);
  EXPECT_EQ(fired(), (Lines{"call new nil", "enter", "enter id 0", "focus 1", "down 12 11 1", "input down 0 12 11 1"}));
}

// The free takes the listener from the manager and the records no handler
// took; a second load without a free keeps one listener.
TEST_F(Qv7WidgetEventsTest, FreeingStopsTheEventsAndALoadAfterALoadKeepsOneListener)
{
  ASSERT_NE(QV7widgetListener, nullptr);
  manager().InjectMouseDown(window(), 50, 40, 1);
  m.pp = envSlot_;
  ASSERT_EQ(KIVOloadWidget(&m, &table_), 0);
  m.tapeEnd[baseEnvSlot_] = env();
  EXPECT_EQ(QV7widgetLiveRecords(), 0) << "the first load's records went with its listener";
  EXPECT_EQ(fired(), Lines{});
  manager().InjectMouseUp(window(), 51, 41, 1);
  EXPECT_EQ(fired(), (Lines{"up 11 11 1", "input up 0 11 11 1"})) << "told once";

  manager().InjectMouseDown(window(), 52, 42, 1);
  EXPECT_EQ(KIVOfreeWidget(), 0);
  EXPECT_EQ(QV7widgetListener, nullptr);
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
  EXPECT_EQ(fired(), Lines{});
  manager().InjectMouseUp(window(), 53, 43, 1);
  manager()._FireScriptWidgetEvent(w_, SScriptFunction("after", {}));
  EXPECT_EQ(fired(), Lines{});
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
}

// A restart makes a new widget manager: the listener follows it, and what
// the old one's widgets had queued is dropped.
TEST_F(Qv7WidgetEventsTest, AfterARestartTheNewManagersWidgetsStillReport)
{
  manager().InjectMouseDown(window(), 50, 40, 1);
  EXPECT_EQ(call("QV7ResetEngine", {}), ITOO(1));
  ASSERT_NE(kivoRoot, nullptr);
  EXPECT_EQ(QV7widgetLiveRecords(), 0);
  EXPECT_EQ(fired(), Lines{});
  ASSERT_NE(create(), NIL);
  ASSERT_EQ(load("typeof s2 = QV7_SCENE;; typeof v2 = QV7_VIEWPORT;; typeof w2 = QV7_WIDGET;;\n"
                 "fun again() = set s2 = QV7SceneCreate _channel \"again\";\n"
                 "  set v2 = QV7ViewportCreate _channel _buf (QV7CameraCreate s2 \"cam\") 0.0 0.0 1.0 1.0 0;\n"
                 "  set w2 = QV7BitmapWidgetCreate s2 v2 \"w2\" 40 30 64 32 0; 1;;",
                 "again"),
            0);
  ScriptTest::call("again");
  ASSERT_EQ(result, "1");
  ASSERT_FALSE(gaveNil("hook o", "w2"));
  manager().InjectMouseDown(window(), 44, 33, 3);
  EXPECT_EQ(fired(), (Lines{"enter", "enter id 0", "focus 1", "down 4 3 3", "input down 0 4 3 3"}));
}
