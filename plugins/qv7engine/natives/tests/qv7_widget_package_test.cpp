// "QV7Widget.pkg" through scripts on the engine loaded on Xvfb: its rows,
// the family's answers for nil, destroyed widgets and nil values, and each
// native's own effect on an overlay bitmap widget or a widget of the
// tests' own types.
#include <OgrePanelOverlayElement.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_widget_natives_fixture.h"

using namespace QV7;

// OGRE's image codec frees with delete[] what its decoder allocated with
// malloc; the widgets' black pixel is such an image.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

const Qv7ExpectedNative kRows[] = {
    {"QV7WidgetGetType", "fun [QV7_WIDGET] S"},
    {"QV7WidgetGetMode", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetStereo", "fun [QV7_WIDGET I] QV7_WIDGET"},
    {"QV7WidgetGetStereo", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetStereoEye", "fun [QV7_WIDGET I] QV7_WIDGET"},
    {"QV7WidgetLoadFile", "fun [QV7_WIDGET P] I"},
    {"QV7WidgetLoadUrl", "fun [QV7_WIDGET S] I"},
    {"QV7WidgetDestroy", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetSize", "fun [QV7_WIDGET I I] I"},
    {"QV7WidgetGetSize", "fun [QV7_WIDGET] [I I]"},
    {"QV7WidgetSetPosition", "fun [QV7_WIDGET I I] I"},
    {"QV7WidgetGetPosition", "fun [QV7_WIDGET] [I I]"},
    {"QV7WidgetSetTextureRatio", "fun [QV7_WIDGET F] I"},
    {"QV7WidgetGetTextureRatio", "fun [QV7_WIDGET] F"},
    {"QV7WidgetGetName", "fun [QV7_WIDGET] S"},
    {"QV7WidgetGetVisibility", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetVisibility", "fun [QV7_WIDGET I] I"},
    {"QV7WidgetGetTransparency", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetTransparency", "fun [QV7_WIDGET I] I"},
    {"QV7WidgetGetOpacity", "fun [QV7_WIDGET] F"},
    {"QV7WidgetSetOpacity", "fun [QV7_WIDGET F] I"},
    {"QV7WidgetGetIgnoreTransparentPixels", "fun [QV7_WIDGET] [I I]"},
    {"QV7WidgetSetIgnoreTransparentPixels", "fun [QV7_WIDGET I I] I"},
    {"QV7WidgetGetZOrder", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetZOrder", "fun [QV7_WIDGET  I] I"},
    {"QV7WidgetGetForeground", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetForeground", "fun [QV7_WIDGET I] I"},
    {"QV7WidgetHasFocus", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetFocus", "fun [QV7_WIDGET] I"},
    {"QV7WidgetUnFocus", "fun [QV7_WIDGET] I"},
    {"QV7WidgetGetTopOnFocus", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetTopOnFocus", "fun [QV7_WIDGET I] I"},
    {"QV7WidgetGetKeyboardEnable", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetKeyboardEnable", "fun [QV7_WIDGET I] I"},
    {"QV7WidgetGetMouseEnable", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetMouseEnable", "fun [QV7_WIDGET I] I"},
    {"QV7WidgetIsMouseOver", "fun [QV7_WIDGET] I"},
    {"QV7WidgetCallFunction", "fun [QV7_WIDGET S [S r1]] I"},
    {"QV7WidgetGetUpdateOnFocusOnly", "fun [QV7_WIDGET] I"},
    {"QV7WidgetSetUpdateOnFocusOnly", "fun [QV7_WIDGET I] I"},
};

// The callback natives with their callback types and the reflex each sets.
struct CallbackRow {
  // Names are compared with the registered rows by position, so the order of the rows counts as
  // much as the spelling.
  const char* name;
  // The type of the script function the setter takes: the widget, the user value u0, then the
  // event's own arguments. The setter's full signature is built around this text, and its arity
  // picks the script function to store.
  const char* callback;
  // Index of a pair of words in the object's record: the callback at OBJ_REFLEXES + 2 * reflex and
  // its user value one word after it. For reflex 7 these are offsets 14 and 15.
  int reflex;
};
// Listed in the order of registration, which is not the order of the reflex numbers: the script
// event comes twentieth but fills reflex 0, and the Ex forms of enter and exit fill 22 and 23. The
// numbers used are 0 and 2 to 23, each once; no setter here fills reflex 1.
const CallbackRow kCallbacks[] = {
    {"QV7WidgetEnterEventCb", "fun [QV7_WIDGET u0] u1", 2},
    {"QV7WidgetExitEventCb", "fun [QV7_WIDGET u0] u1", 3},
    {"QV7WidgetEnterEventExCb", "fun [QV7_WIDGET u0 I] u1", 22},
    {"QV7WidgetExitEventExCb", "fun [QV7_WIDGET u0 I] u1", 23},
    {"QV7WidgetMouseMoveEventCb", "fun [QV7_WIDGET u0 I I I] u1", 7},
    {"QV7WidgetMouseDownEventCb", "fun [QV7_WIDGET u0 I I I] u1", 4},
    {"QV7WidgetMouseUpEventCb", "fun [QV7_WIDGET u0 I I I] u1", 5},
    {"QV7WidgetMouseWheelEventCb", "fun [QV7_WIDGET u0 I I I] u1", 6},
    {"QV7WidgetTouchAddEventCb", "fun [QV7_WIDGET u0 I I I] u1", 15},
    {"QV7WidgetTouchRemoveEventCb", "fun [QV7_WIDGET u0 I I I] u1", 16},
    {"QV7WidgetTouchUpdateEventCb", "fun [QV7_WIDGET u0 I I I I I] u1", 17},
    {"QV7WidgetInputDownEventCb", "fun [QV7_WIDGET u0 I I I I] u1", 18},
    {"QV7WidgetInputUpEventCb", "fun [QV7_WIDGET u0 I I I I] u1", 19},
    {"QV7WidgetInputUpdateEventCb", "fun [QV7_WIDGET u0 I I I I] u1", 20},
    {"QV7WidgetInputWheelEventCb", "fun [QV7_WIDGET u0 I I I I] u1", 21},
    {"QV7WidgetKeyDownEventCb", "fun [QV7_WIDGET u0 I I] u1", 8},
    {"QV7WidgetKeyUpEventCb", "fun [QV7_WIDGET u0 I] u1", 9},
    {"QV7WidgetKeyEventCb", "fun [QV7_WIDGET u0 I I I] u1", 10},
    {"QV7WidgetFocusEventCb", "fun [QV7_WIDGET u0 I] u1", 11},
    {"QV7WidgetOnScriptEventCb", "fun [QV7_WIDGET u0 S [S r1]] u1", 0},
    {"QV7WidgetOnLoadStartEventCb", "fun [QV7_WIDGET u0] u1", 12},
    {"QV7WidgetOnLoadEndEventCb", "fun [QV7_WIDGET u0] u1", 13},
    {"QV7WidgetOnLoadErrorEventCb", "fun [QV7_WIDGET u0 S] u1", 14},
};

// Each of the 40 natives with its arguments after the widget.
struct Call {
  const char* name;
  // Script source of the remaining arguments, separated by spaces, or the empty string for a
  // native that takes only the widget.
  const char* rest;
};
// The arguments are well formed and not nil, so that a nil answer in the nil and destroyed test
// comes from the widget and not from a refused value. The compiler checks only that there are as
// many entries as in kRows; the names have to be kept in step by hand.
const Call kCalls[] = {
    {"QV7WidgetGetType", ""},
    {"QV7WidgetGetMode", ""},
    {"QV7WidgetSetStereo", "1"},
    {"QV7WidgetGetStereo", ""},
    {"QV7WidgetSetStereoEye", "1"},
    {"QV7WidgetLoadFile", "_P \"f.png\""},
    {"QV7WidgetLoadUrl", "\"http://a\""},
    {"QV7WidgetDestroy", ""},
    {"QV7WidgetSetSize", "8 8"},
    {"QV7WidgetGetSize", ""},
    {"QV7WidgetSetPosition", "1 2"},
    {"QV7WidgetGetPosition", ""},
    {"QV7WidgetSetTextureRatio", "0.5"},
    {"QV7WidgetGetTextureRatio", ""},
    {"QV7WidgetGetName", ""},
    {"QV7WidgetGetVisibility", ""},
    {"QV7WidgetSetVisibility", "1"},
    {"QV7WidgetGetTransparency", ""},
    {"QV7WidgetSetTransparency", "1"},
    {"QV7WidgetGetOpacity", ""},
    {"QV7WidgetSetOpacity", "0.5"},
    {"QV7WidgetGetIgnoreTransparentPixels", ""},
    {"QV7WidgetSetIgnoreTransparentPixels", "1 128"},
    {"QV7WidgetGetZOrder", ""},
    {"QV7WidgetSetZOrder", "3"},
    {"QV7WidgetGetForeground", ""},
    {"QV7WidgetSetForeground", "1"},
    {"QV7WidgetHasFocus", ""},
    {"QV7WidgetSetFocus", ""},
    {"QV7WidgetUnFocus", ""},
    {"QV7WidgetGetTopOnFocus", ""},
    {"QV7WidgetSetTopOnFocus", "1"},
    {"QV7WidgetGetKeyboardEnable", ""},
    {"QV7WidgetSetKeyboardEnable", "1"},
    {"QV7WidgetGetMouseEnable", ""},
    {"QV7WidgetSetMouseEnable", "1"},
    {"QV7WidgetIsMouseOver", ""},
    {"QV7WidgetCallFunction", "\"f\" (\"a\" :: nil)"},
    {"QV7WidgetGetUpdateOnFocusOnly", ""},
    {"QV7WidgetSetUpdateOnFocusOnly", "1"},
};

// Builds a parenthesised script call: the SetSize entry on "dead" gives "(QV7WidgetSetSize dead 8
// 8)", and GetType on "nil" gives "(QV7WidgetGetType nil)", the separating space being left out
// when there are no arguments.
std::string callOn(const Call& c, const std::string& widget)
{
  return std::string("(") + c.name + " " + widget + (*c.rest ? " " : "") + c.rest + ")";
}

}  // namespace

TEST_F(Qv7WidgetNativesTest, ThePackageHasItsFortyNativesThenItsCallbackSetters)
{
  // 40 natives and 23 callback setters make the 63 rows also expected below as the package's
  // count. A row added to one table alone stops the build here, before a loop can read past the
  // end of a table.
  static_assert(std::size(kRows) + std::size(kCallbacks) == QV7_WIDGET_ROWS);
  static_assert(std::size(kCalls) == std::size(kRows));
  const auto& packages = os2dRecord().packages;
  EXPECT_NE(std::find_if(packages.begin(), packages.end(),
                         [](const PackageCall& p) { return p.name == "QV7Widget.pkg" && p.count == 63 && p.rc == 0; }),
            packages.end());
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  qv7ExpectNativeRows(rows, kRows);
  // The record holds the rows of the whole plugin, so the package's own block is located by its
  // first native and then read by offset.
  const auto first =
      std::find_if(rows.begin(), rows.end(), [](const RegisteredRow& r) { return r.name == kRows[0].name; });
  // Guards the indexing below, which takes for granted that the whole block of rows lies inside
  // the record.
  ASSERT_LE(first + QV7_WIDGET_ROWS, rows.end());
  for (size_t i = 0; i < std::size(kCallbacks); i++) {
    const RegisteredRow& r = first[std::size(kRows) + i];
    EXPECT_EQ(r.name, kCallbacks[i].name) << i;
    // The callback's type sits between the widget and the user value. For the enter event the
    // whole reads "fun [QV7_WIDGET fun [QV7_WIDGET u0] u1 u0] QV7_WIDGET".
    EXPECT_EQ(r.signature, std::string("fun [QV7_WIDGET ") + kCallbacks[i].callback + " u0] QV7_WIDGET") << r.name;
    // The three arguments are the widget, the callback and the user value, however many arguments
    // the callback itself takes.
    EXPECT_EQ(r.argc, 3) << r.name;
  }
}

// The loader takes the 23 event numbers one after the other and binds each
// to its handler, in this order.
TEST_F(Qv7WidgetNativesTest, TheEventsAreTakenAndBoundInOrder)
{
  // Runs parallel to numbers below: entry i of one belongs to entry i of the other. An event put
  // in at a different place in only one of them would pair a handler with another event's number.
  const OBJeventHook hooks[] = {
      getWidgetCallbackOnScriptCallback, getWidgetCallbackOnEnterEvent,     getWidgetCallbackOnExitEvent,
      getWidgetCallbackOnEnterIdEvent,   getWidgetCallbackOnExitIdEvent,    getWidgetCallbackMouseDownEvent,
      getWidgetCallbackMouseUpEvent,     getWidgetCallbackMouseMoveEvent,   getWidgetCallbackMouseWheelEvent,
      getWidgetCallbackTouchAddEvent,    getWidgetCallbackTouchRemoveEvent, getWidgetCallbackTouchUpdateEvent,
      getWidgetCallbackInputDownEvent,   getWidgetCallbackInputUpEvent,     getWidgetCallbackInputUpdateEvent,
      getWidgetCallbackInputWheelEvent,  getWidgetCallbackKeyDownEvent,     getWidgetCallbackKeyUpEvent,
      getWidgetCallbackKeyEvent,         getWidgetCallbackFocusEvent,       getWidgetCallbackOnLoadStartEvent,
      getWidgetCallbackOnLoadEndEvent,   getWidgetCallbackOnLoadErrorEvent};
  const int numbers[] = {WIDGET_SCRIPT_EVENT,       WIDGET_ENTER_EVENT,        WIDGET_EXIT_EVENT,
                         WIDGET_ENTER_ID_EVENT,     WIDGET_EXIT_ID_EVENT,      WIDGET_MOUSEDOWN_EVENT,
                         WIDGET_MOUSEUP_EVENT,      WIDGET_MOUSEMOVE_EVENT,    WIDGET_MOUSEWHEEL_EVENT,
                         WIDGET_TOUCHADD_EVENT,     WIDGET_TOUCHREMOVE_EVENT,  WIDGET_TOUCHUPDATE_EVENT,
                         WIDGET_INPUTDOWN_EVENT,    WIDGET_INPUTUP_EVENT,      WIDGET_INPUTUPDATE_EVENT,
                         WIDGET_INPUTWHEEL_EVENT,   WIDGET_KEY_DOWN_EVENT,     WIDGET_KEY_UP_EVENT,
                         WIDGET_KEY_EVENT,          WIDGET_FOCUS_EVENT,        WIDGET_ON_LOAD_START_EVENT,
                         WIDGET_ON_LOAD_END_EVENT,  WIDGET_ON_LOAD_ERROR_EVENT};
  static_assert(std::size(hooks) == QV7_WIDGET_EVENTS && std::size(numbers) == QV7_WIDGET_EVENTS);
  const std::vector<EventBinding>& b = os2dRecord().bindings;
  // Other bindings may stand before the widget's in the record, so the run is found by its first
  // handler, the script event's.
  const auto first = std::find_if(b.begin(), b.end(), [&](const EventBinding& e) { return e.hook == hooks[0]; });
  ASSERT_LE(first + QV7_WIDGET_EVENTS, b.end());
  for (int i = 0; i < QV7_WIDGET_EVENTS; i++) {
    EXPECT_EQ(first[i].hook, hooks[i]) << i;
    // Only the spacing is fixed, not the starting number: the numbers must rise by one from
    // whatever the first event was given.
    EXPECT_EQ(first[i].number, first[0].number + i) << i;
    // The name that the rest of the plugin uses for an event must hold the same number its handler
    // was bound with, or the event would reach another handler or none.
    EXPECT_EQ(numbers[i], first[i].number) << i;
  }
}

// Each callback native stores its callback and user value in its own
// reflex of the widget's object and answers the widget.
TEST_F(Qv7WidgetNativesTest, EachCallbackSetterFillsItsReflex)
{
  // One function for each shape of callback. The names any to five count the arguments after the
  // object and the user value; text takes one string, and call takes a string and a list. Their
  // bodies are never run here, since the test only looks at what is stored.
  ASSERT_EQ(load("fun any(o, u) = 0;; fun one(o, u, a) = 0;; fun two(o, u, a, b) = 0;; fun three(o, u, a, b, c) = 0;;\n"
                 "fun four(o, u, a, b, c, d) = 0;; fun five(o, u, a, b, c, d, e) = 0;; fun text(o, u, s) = 0;;\n"
                 "fun call(o, u, s, l) = 0;;",
                 "callbacks"),
            0);
  const int type = QV7plugin.types[QV7T_WIDGET];
  const int64_t h = handle(w_);
  for (const CallbackRow& c : kCallbacks) {
    SCOPED_TRACE(c.name);
    const std::string cb = c.callback;
    // Takes off the object and the user value: "fun [QV7_WIDGET u0 I I I] u1" has arity 5, which
    // leaves 3 and picks "three".
    const int args = qv7sig::arity(cb) - 2;
    static const char* const byCount[] = {"any", "one", "two", "three", "four", "five"};
    // A string argument shows as " S" in the type. With two arguments of its own the callback is
    // the script event's and gets "call"; with one it is the load error's and gets "text". The
    // others take integers only and are picked by count.
    const char* fn = cb.find(" S") != std::string::npos ? (args == 2 ? "call" : "text") : byCount[args];
    // Every row gets a user value of its own, so a setter that writes to the wrong reflex is
    // noticed: reflex 22 is given 122 and reflex 4 is given 104.
    const int32_t tag = ITOO(c.reflex + 100);
    EXPECT_EQ(on(std::string("(") + c.name + " o @" + fn + " " + std::to_string(c.reflex + 100) + ") == o"), "1");
    const int32_t record = OBJfindTH(&m, type, h);
    ASSERT_GE(record, 0);
    // Goes through reflexes 0 to 23, the highest one in the table. Values stored by earlier rows
    // are still in the record, but they carry other tags, so finding this tag anywhere but in its
    // own reflex is an error.
    for (int k = 0; k < 24; k++) {
      const int32_t user = MMfetch(&m, record, OBJ_REFLEXES + 2 * k + 1);
      if (k == c.reflex)
        EXPECT_EQ(user, tag);
      else
        EXPECT_NE(user, tag) << k;
    }
    // The first word of the pair must be the very function value held by the script's global, not
    // merely something other than nil.
    EXPECT_EQ(MMfetch(&m, record, OBJ_REFLEXES + 2 * c.reflex), valueOf(fn));
  }
}

// A nil widget gives nil quietly; a destroyed one nil after its line.
TEST_F(Qv7WidgetNativesTest, NilAndDestroyedWidgetsGiveNil)
{
  // The global keeps its value after the widget has ended, and that is the case wanted here: a
  // value that is not nil but no longer leads to a widget.
  ASSERT_FALSE(gaveNil("set dead = QV7BitmapWidgetCreate s v \"dead\" 0 0 8 8 0; QV7WidgetDestroy dead", "s"));
  EXPECT_EQ(held(valueOf("dead")), nullptr);
  // Drops what making and destroying the widget logged, so that the first check in the loop sees
  // only the lines of its own call.
  seen();
  for (const Call& c : kCalls) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(gaveNil(callOn(c, "nil")));
    EXPECT_TRUE(said().empty());
    EXPECT_TRUE(gaveNil(callOn(c, "dead")));
    // Exactly one line for each call. Reading the lines also uses them up, so each turn of the
    // loop starts with none.
    EXPECT_EQ(said(), (std::vector<LoggedLine>{{16, "widget instance is NULL \n"}}));
  }
}

// A nil value gives nil and changes nothing, except where the setter reads
// nil as a value of its own.
TEST_F(Qv7WidgetNativesTest, ANilValueGivesNilButWhereTheSetterReadsIt)
{
  struct Case {
    const char* source;
    // Whether the native answers nil. False means that the setter took the nil as a value and did
    // its work.
    bool nil;
  };
  // For CallFunction the two arguments differ: a nil list is simply an empty one and the call goes
  // ahead, while a nil function name is refused.
  const Case cases[] = {
      {"QV7WidgetSetStereo o nil", false},
      {"QV7WidgetSetStereoEye o nil", false},
      {"QV7WidgetSetSize o nil nil", false},
      {"QV7WidgetSetPosition o nil nil", false},
      {"QV7WidgetSetVisibility o nil", false},
      {"QV7WidgetSetKeyboardEnable o nil", false},
      {"QV7WidgetSetMouseEnable o nil", false},
      {"QV7WidgetCallFunction o \"f\" nil", false},
      {"QV7WidgetSetTextureRatio o nil", true},
      {"QV7WidgetSetTransparency o nil", true},
      {"QV7WidgetSetOpacity o nil", true},
      {"QV7WidgetSetIgnoreTransparentPixels o nil 10", true},
      {"QV7WidgetSetIgnoreTransparentPixels o 1 nil", true},
      {"QV7WidgetSetZOrder o nil", true},
      {"QV7WidgetSetForeground o nil", true},
      {"QV7WidgetSetTopOnFocus o nil", true},
      {"QV7WidgetSetUpdateOnFocusOnly o nil", true},
      {"QV7WidgetLoadFile o nil", true},
      {"QV7WidgetLoadUrl o nil", true},
      {"QV7WidgetCallFunction o nil (\"a\" :: nil)", true},
  };
  // Sets values that a setter could hardly arrive at by misreading nil, so that the checks after
  // the loop show that the refused calls left them alone.
  w_->SetOpacity(0.25f);
  w_->SetZOrder(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(gaveNil(c.source), c.nil);
    EXPECT_TRUE(said().empty());
  }
  EXPECT_FLOAT_EQ(w_->GetOpacity(), 0.25f);
  EXPECT_EQ(w_->GetZOrder(), 7);
  EXPECT_FALSE(w_->GetTransparency());
  // What the taken nils set: layout 0, a 1 by 1 widget at (-1, -1), shown,
  // no keyboard and no mouse.
  EXPECT_FALSE(w_->GetIsStereo());
  // Nil reads as -1 here. The size takes the absolute value and becomes 1 by 1, while the position
  // keeps the sign.
  EXPECT_EQ(w_->GetSize(), std::make_pair(uint16_t(1), uint16_t(1)));
  EXPECT_EQ(w_->GetPosition(), std::make_pair(-1, -1));
  // The same -1 goes two ways: visibility is on for anything but 0, whereas the keyboard and mouse
  // switches are on only for 1.
  EXPECT_TRUE(w_->GetVisible());
  EXPECT_FALSE(w_->GetKeyboardEnable());
  EXPECT_FALSE(w_->GetMouseEnable());
}

// Every flag setter takes only 1 as true; its getter answers 0 or 1.
TEST_F(Qv7WidgetNativesTest, FlagsAreTrueOnlyForOne)
{
  struct Flag {
    const char* setter;
    const char* getter;
    // The engine's own getter, called on w_ directly, so that a setter and a script getter that
    // are wrong in the same way cannot agree with each other unnoticed.
    bool (SWidget::*engine)() const;
  };
  const Flag flags[] = {
      {"QV7WidgetSetTransparency", "QV7WidgetGetTransparency", &SWidget::GetTransparency},
      {"QV7WidgetSetForeground", "QV7WidgetGetForeground", &SWidget::GetForeground},
      {"QV7WidgetSetTopOnFocus", "QV7WidgetGetTopOnFocus", &SWidget::GetTopOnFocus},
      {"QV7WidgetSetKeyboardEnable", "QV7WidgetGetKeyboardEnable", &SWidget::GetKeyboardEnable},
      {"QV7WidgetSetMouseEnable", "QV7WidgetGetMouseEnable", &SWidget::GetMouseEnable},
      {"QV7WidgetSetUpdateOnFocusOnly", "QV7WidgetGetUpdateOnFocusOnly", &SWidget::GetUpdateOnFocusOnly},
  };
  // Each value that should read as false follows a 1, so the flag has to change from true to
  // false. Without the 1 between them, 2 and -1 would pass even if the setter ignored them,
  // because the flag would still be off from the 0.
  const std::pair<const char*, bool> values[] = {{"1", true}, {"0", false}, {"1", true}, {"2", false},
                                                 {"1", true}, {"(-1)", false}};
  for (const Flag& f : flags) {
    for (const auto& [value, on] : values) {
      SCOPED_TRACE(std::string(f.setter) + " " + value);
      // The loop's variable on hides the fixture's method of that name, hence this->.
      EXPECT_EQ(this->on(std::string(f.setter) + " o " + value), "1");
      EXPECT_EQ((w_->*f.engine)(), on);
      EXPECT_EQ(this->on(std::string(f.getter) + " o"), on ? "1" : "0");
    }
  }
  EXPECT_TRUE(said().empty());
}

TEST_F(Qv7WidgetNativesTest, TheModeTypeAndNameOfEachForm)
{
  // Adds the two other forms to the fixture's overlay widget w: one in the background of the
  // viewport and, once the material is ready, one on a material.
  ASSERT_EQ(load("typeof back = QV7_WIDGET;; typeof onPage = QV7_WIDGET;; typeof page = QV7_MATERIAL;;\n"
                 "fun forms() = set back = QV7BitmapWidgetCreateBackground s v \"back\" 0 0 32 16;\n"
                 "  set page = QV7MaterialCreate s \"page\" nil; 1;;",
                 "forms"),
            0);
  ScriptTest::call("forms");
  ASSERT_EQ(result, "1");
  SMaterial* page = s_->GetMaterial(s_->GetGroupName(), "page", false);
  ASSERT_NE(page, nullptr);
  // The widget is placed on the material at indices 0 0 0, so the first pass of the first
  // technique is given a texture unit before the widget is made.
  page->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->createTextureUnitState();
  ASSERT_FALSE(gaveNil("set onPage = QV7BitmapWidgetCreateOnMaterial s page \"onPage\" 32 16 0 0 0", "s"));
  // The mode tells the form: 1 for the overlay, 2 for the background, 3 for the material. The
  // widgets are reached through their globals, so the subject o is not used and s merely fills its
  // place.
  EXPECT_EQ(on("[QV7WidgetGetMode w QV7WidgetGetMode back QV7WidgetGetMode onPage]", "s"), "[1 2 3]");
  EXPECT_EQ(on("[QV7WidgetGetType o QV7WidgetGetName o QV7WidgetGetName onPage]"),
            "[\"BitmapWidget\" \"w\" \"onPage\"]");
  // Material widgets have no position of their own.
  EXPECT_EQ(on("QV7WidgetSetPosition onPage 5 6; QV7WidgetGetPosition onPage", "s"), "[0 0]");
}

// Absolute sizes, a nil one 1; past 16 bits nil and no change.
TEST_F(Qv7WidgetNativesTest, SizesAreAbsoluteAndKeptToSixteenBits)
{
  struct Case {
    const char* args;
    const char* result;
    // What the getter answers after the call. A refused row therefore repeats the size left by the
    // row before it.
    const char* size;
  };
  // The limit holds for the absolute value: -65535 is taken as 65535, but -65536 is one too many.
  // One side out of range refuses both, so "20 (-65536)" leaves the width at 1 and does not set it
  // to 20.
  const Case cases[] = {
      {"(-100) 50", "1", "[100 50]"},  {"nil 50", "1", "[1 50]"},          {"70000 20", "nil", "[1 50]"},
      {"20 (-65536)", "nil", "[1 50]"}, {"65535 (-65535)", "1", "[65535 65535]"}, {"64 nil", "1", "[64 1]"},
  };
  // A widget of the tests' own: its texture does not follow its size.
  SWidget* sized = bound("other", "sized", Qv7CallRecordingFactory::kType);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(on(std::string("QV7WidgetSetSize o ") + c.args, "other"), c.result);
    EXPECT_EQ(on("QV7WidgetGetSize o", "other"), c.size);
  }
  EXPECT_EQ(sized->GetSize(), std::make_pair(uint16_t(64), uint16_t(1)));
  // The same conversion on a real bitmap widget, with a small size only: at 65535 by 65535 and
  // four bytes a pixel, a picture would need about 17 GB.
  EXPECT_EQ(on("QV7WidgetSetSize o (-100) 50; QV7WidgetGetSize o"), "[100 50]");
  EXPECT_EQ(w_->GetSize(), std::make_pair(uint16_t(100), uint16_t(50)));
  EXPECT_TRUE(said().empty());
  // Unlike a size, a position keeps its sign, so a widget may start above or to the left of its
  // viewport's corner.
  EXPECT_EQ(on("QV7WidgetSetPosition o 7 (-9); QV7WidgetGetPosition o"), "[7 -9]");
  EXPECT_EQ(w_->GetPosition(), std::make_pair(7, -9));
}

TEST_F(Qv7WidgetNativesTest, TheTextureRatioIsAboveZeroAndAtMostOne)
{
  struct Case {
    const char* ratio;
    bool taken;
    // The ratio in force after the call; for a refused row that is the last one taken.
    float kept;
  };
  // The upper end belongs to the range and the lower does not: 1.0 is taken and 0.0 refused. The
  // refused rows come after 1.0 and must leave it, and the closing 0.25 shows that a refusal does
  // not block later calls. "-." is the script's minus for floats.
  const Case cases[] = {{"0.5", true, 0.5f}, {"1.0", true, 1.0f}, {"1.5", false, 1.0f}, {"0.0", false, 1.0f},
                        {"(-.0.5)", false, 1.0f}, {"0.25", true, 0.25f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    EXPECT_EQ(on(std::string("QV7WidgetSetTextureRatio o ") + c.ratio), c.taken ? "1" : "nil");
    const std::vector<LoggedLine> refused = {{16, "Invalid texture ratio provided!\n"}};
    EXPECT_EQ(said(), c.taken ? std::vector<LoggedLine>() : refused);
    EXPECT_FLOAT_EQ(w_->GetTextureRatio(), c.kept);
    // The answer is a float in a script word, so it is converted back and compared as a number
    // rather than as printed text.
    EXPECT_FLOAT_EQ(OTOF(word("QV7WidgetGetTextureRatio o")), c.kept);
  }
}

// Opacity is kept to 0..1 by the engine; visibility shows for anything
// but 0.
TEST_F(Qv7WidgetNativesTest, OpacityAndVisibility)
{
  const std::pair<const char*, float> opacities[] = {{"0.25", 0.25f}, {"1.5", 1.0f}, {"(-.2.0)", 0.0f}};
  for (const auto& [value, kept] : opacities) {
    SCOPED_TRACE(value);
    EXPECT_EQ(on(std::string("QV7WidgetSetOpacity o ") + value), "1");
    EXPECT_FLOAT_EQ(w_->GetOpacity(), kept);
    // The word itself is compared here, and an opacity of zero is expected as the plain word 0
    // rather than through FTOO.
    EXPECT_EQ(word("QV7WidgetGetOpacity o"), kept == 0.0f ? 0 : FTOO(kept));
  }
  // Each value that should show the widget follows a 0, so it has to bring a hidden widget back.
  // Nil counts as shown because it is not 0.
  const std::pair<const char*, bool> shown[] = {{"0", false}, {"nil", true}, {"0", false}, {"5", true},
                                                {"0", false}, {"(-1)", true}};
  for (const auto& [value, visible] : shown) {
    SCOPED_TRACE(value);
    EXPECT_EQ(on(std::string("QV7WidgetSetVisibility o ") + value), "1");
    EXPECT_EQ(w_->GetVisible(), visible);
    // The widget is on screen only while both its panel and its overlay are visible, so a hidden
    // widget passes with either of them hidden.
    EXPECT_EQ(w_->GetPanel()->isVisible() && w_->GetOverlay()->isVisible(), visible);
    EXPECT_EQ(on("QV7WidgetGetVisibility o"), visible ? "1" : "0");
  }
}

// The layouts and the eyes: side by side shows the left or right half of
// the picture, top and bottom the upper or lower half; both answer the
// widget.
TEST_F(Qv7WidgetNativesTest, StereoLayoutsAndEyesPickTheirHalf)
{
  // Reads the corners of the picture area that the panel draws, as left, top, right and bottom in
  // 0 to 1. The full picture is {0, 0, 1, 1}.
  const auto uv = [&] {
    Ogre::Real u1, v1, u2, v2;
    w_->GetPanel()->getUV(u1, v1, u2, v2);
    return std::vector<float>{u1, v1, u2, v2};
  };
  struct Case {
    const char* source;
    bool stereo;
    std::vector<float> uv;
  };
  // Layout and eye carry over from row to row, so the order matters. Eye 1 and 7 pick the second
  // half; 0, nil and -3 pick the first. With layout 1 the second half starts at u 0.5, with layout
  // 2 at v 0.5. The sixth row shows the upper half because the nil before it had put the eye back
  // to the first.
  const Case cases[] = {
      {"QV7WidgetSetStereo o 1", true, {0, 0, 0.5f, 1}},
      {"QV7WidgetSetStereoEye o 1", true, {0.5f, 0, 1, 1}},
      {"QV7WidgetSetStereoEye o 0", true, {0, 0, 0.5f, 1}},
      {"QV7WidgetSetStereoEye o 7", true, {0.5f, 0, 1, 1}},
      {"QV7WidgetSetStereoEye o nil", true, {0, 0, 0.5f, 1}},
      {"QV7WidgetSetStereo o 2", true, {0, 0, 1, 0.5f}},
      {"QV7WidgetSetStereoEye o 1", true, {0, 0.5f, 1, 1}},
      {"QV7WidgetSetStereoEye o (-3)", true, {0, 0, 1, 0.5f}},
      {"QV7WidgetSetStereo o nil", false, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(std::string("(") + c.source + ") == o"), "1");
    EXPECT_EQ(uv(), c.uv);
    // The getter tells only whether a layout is on: it answers 1 for layout 2 as well, not the
    // layout's number.
    EXPECT_EQ(on("QV7WidgetGetStereo o"), c.stereo ? "1" : "0");
  }
  EXPECT_TRUE(said().empty());
}

// The strings of the list go to the widget in order, its nils left out.
TEST_F(Qv7WidgetNativesTest, CallFunctionPassesTheListsStringsInOrder)
{
  // The cast relies on the type name passed to bound: the factory registered under it makes
  // Qv7CallRecordingWidget objects and nothing else.
  auto* recorder = static_cast<Qv7CallRecordingWidget*>(bound("other", "recorder", Qv7CallRecordingFactory::kType));
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(on("QV7WidgetCallFunction o \"first\" (\"a\" :: nil :: \"b\" :: nil)", "other"), "1");
  EXPECT_EQ(on("QV7WidgetCallFunction o \"second\" nil", "other"), "1");
  // An empty function name is passed on, unlike a nil one, and nils at the start and the end of
  // the list are skipped just like one in the middle.
  EXPECT_EQ(on("QV7WidgetCallFunction o \"\" (nil :: \"only\" :: nil :: nil)", "other"), "1");
  ASSERT_EQ(recorder->calls.size(), 3u);
  EXPECT_EQ(recorder->calls[0].GetName(), "first");
  EXPECT_EQ(recorder->calls[0].GetArguments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(recorder->calls[1].GetName(), "second");
  EXPECT_TRUE(recorder->calls[1].GetArguments().empty());
  EXPECT_EQ(recorder->calls[2].GetArguments(), (std::vector<std::string>{"only"}));
  // A bitmap widget takes the call and does nothing.
  EXPECT_EQ(on("QV7WidgetCallFunction o \"f\" (\"a\" :: nil)"), "1");
  EXPECT_TRUE(said().empty());
}

// Bitmap widgets load neither files nor URLs: the renderer's refusal is
// told with the text, and an empty text is refused first.
TEST_F(Qv7WidgetNativesTest, LoadsOnABitmapWidgetAreRefusedWithTheirLines)
{
  struct Case {
    const char* source;
    std::vector<LoggedLine> lines;
  };
  // The first two rows reach the widget, whose refusal is repeated inside the logged line. The
  // last two stop at the empty text, so the widget's own message does not appear. Lines are
  // compared to the letter, including the missing space before "on a widget" in the URL's line.
  const Case cases[] = {
      {"QV7WidgetLoadUrl o \"http://example.org/a\"",
       {{16, "An error occurs while trying to load an URL to \"http://example.org/a\"on a widget: Cannot directly load "
             "an URL in a Bitmap widget, use \"UpdateRawData\" function!\n"}}},
      {"QV7WidgetLoadFile o _P \"pic.png\"",
       {{16, "An error occurs while trying to load a file named \"pic.png\" on a widget: Cannot load a file directly "
             "in a Bitmap widget, use \"UpdateRawData\" function!\n"}}},
      {"QV7WidgetLoadUrl o \"\"", {{16, "url is NULL \n"}}},
      {"QV7WidgetLoadFile o _P \"\"", {{16, "file is NULL \n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), "nil");
    EXPECT_EQ(said(), c.lines);
  }
  // A widget that loads answers 1.
  bound("other", "recorder", Qv7CallRecordingFactory::kType);
  EXPECT_EQ(on("[QV7WidgetLoadUrl o \"x\" QV7WidgetLoadFile o _P \"y\"]", "other"), "[1 1]");
}

TEST_F(Qv7WidgetNativesTest, ZOrderFocusAndTheirSwitches)
{
  // 65541 is 65536 + 5, so its low 16 bits are 5. A large order wraps round and is not refused, as
  // a size would be.
  EXPECT_EQ(on("QV7WidgetSetZOrder o 65541; QV7WidgetGetZOrder o"), "5") << "taken as 16 bits";
  EXPECT_EQ(w_->GetZOrder(), 5);
  EXPECT_EQ(on("QV7WidgetHasFocus o"), "0");
  EXPECT_EQ(on("QV7WidgetSetFocus o"), "1");
  // The focus belongs to the manager, which has one focused widget at a time, so it is checked
  // there as well as through the script's getter.
  EXPECT_EQ(manager().GetFocusedWidget(), w_);
  EXPECT_EQ(on("QV7WidgetHasFocus o"), "1");
  EXPECT_EQ(on("QV7WidgetUnFocus o"), "1");
  EXPECT_EQ(manager().GetFocusedWidget(), nullptr);
  EXPECT_EQ(on("QV7WidgetUnFocus o"), "1") << "without the focus too";
  EXPECT_EQ(on("QV7WidgetSetUpdateOnFocusOnly o 1"), "1");
  EXPECT_TRUE(w_->GetUpdateOnFocusOnly());
  EXPECT_EQ(on("QV7WidgetIsMouseOver o"), "0");
  // The point (50, 40) lies inside w, which covers 40 to 104 across and 30 to 62 down. The flag
  // follows the injected mouse move and was 0 before it.
  manager().InjectMouseMove(window(), 50, 40, 0);
  EXPECT_EQ(on("QV7WidgetIsMouseOver o"), "1");
}

// The threshold is an alpha level: 0..255 kept, the engine given level /
// 255; the getter answers the flag and the level back.
TEST_F(Qv7WidgetNativesTest, TheIgnoreTransparentThresholdIsAnAlphaLevel)
{
  struct Case {
    const char* args;
    bool flag;
    // The level after it has been limited to 0..255, which the getter must give back: 300 becomes
    // 255 and -5 becomes 0. The flag is a separate matter, true only for 1, so "2 1" keeps level 1
    // with the flag off.
    int level;
  };
  const Case cases[] = {{"1 128", true, 128}, {"1 255", true, 255}, {"0 64", false, 64},
                        {"1 300", true, 255}, {"2 1", false, 1},    {"1 (-5)", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(on(std::string("QV7WidgetSetIgnoreTransparentPixels o ") + c.args), "1");
    EXPECT_EQ(w_->GetIgnoreTransparentPixels(), c.flag);
    EXPECT_FLOAT_EQ(w_->GetIgnoreTransparentPixelsTreshold(), static_cast<float>(c.level / 255.0));
    EXPECT_EQ(on("QV7WidgetGetIgnoreTransparentPixels o"),
              "[" + std::to_string(c.flag ? 1 : 0) + " " + std::to_string(c.level) + "]");
  }
  // An engine threshold between two levels is answered rounded.
  w_->SetIgnoreTransparentPixels(true, 0.5f);
  // 0.5 * 255 is 127.5, which rounds to 128; cutting off the fraction would give 127.
  EXPECT_EQ(on("QV7WidgetGetIgnoreTransparentPixels o"), "[1 128]");
}

// The object goes, and the widget with it; the value is then a destroyed
// widget's.
TEST_F(Qv7WidgetNativesTest, DestroyEndsTheObjectAndTheWidget)
{
  EXPECT_EQ(on("QV7WidgetDestroy o"), "1");
  // The widget is looked up by name because w_ still holds the old address and must not be
  // followed after the destroy.
  EXPECT_EQ(widget("w"), nullptr);
  // -1 means that no script object is found for the value, although the global w still holds it.
  EXPECT_EQ(OBJfindTM(&m, QV7plugin.types[QV7T_WIDGET], valueOf("w")), -1);
  EXPECT_EQ(held(valueOf("w")), nullptr);
  // Destroying a second time is an ordinary call on a destroyed widget: nil and one line. A plain
  // nil, as in the last check, gives nil too.
  EXPECT_EQ(on("QV7WidgetDestroy o"), "nil");
  EXPECT_EQ(said(), (std::vector<LoggedLine>{{16, "widget instance is NULL \n"}}));
  EXPECT_TRUE(gaveNil("QV7WidgetDestroy nil"));
}
