// The widget manager's input on a render buffer's window under Xvfb: the
// widget under a point, each input id's over-state, window mouse and touch
// routing, texture coordinates, virtual-pointer routing, keys and text, as
// the widgets got them and as the listener heard them.
#include <OgreMaterialManager.h>
#include <OgreSubEntity.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

using namespace QV7;

namespace {

using Lines = std::vector<std::string>;

class Qv7WidgetInputTest : public Qv7WidgetTest {
 protected:
  // The cast holds because overlay's default type is the one whose factory makes Qv7TestWidget;
  // asking for another type here would make it undefined.
  Qv7TestWidget* testOverlay(const std::string& name, int32_t x, int32_t y, uint16_t w = 64, uint16_t h = 32,
                             uint32_t z = 0)
  {
    return static_cast<Qv7TestWidget*>(overlay(name, x, y, w, h, z));
  }
  // A 16 by 16 test widget on the first unit of a material of its own.
  Qv7TestWidget* onMaterial(const std::string& name, const std::string& material)
  {
    // The material is made anew on each call, so its name must not have been used before in the
    // same test.
    SMaterial* m = texturedMaterial(material);
    return static_cast<Qv7TestWidget*>(manager().CreateWidget(s_, name, 16, 16, m, 0, 0, 0, "TestWidget"));
  }
  Lines heard() { return listener_.take(); }
  // Takes the lines and leaves the record empty, so a check after each step sees that step's input
  // alone.
  static Lines takeInput(Qv7TestWidget* w)
  {
    Lines taken;
    taken.swap(w->input);
    return taken;
  }
  // Builds the result of a ray cast by hand, so virtual-pointer tests need no mesh, camera or
  // frame. On a 16 by 16 widget the coordinates (0.25, 0.5) stand for pixel (4, 8).
  static SRaycastResult pickOn(SWidget* w, float u, float v)
  {
    SRaycastResult pick;
    pick.material = w->GetEngineMaterial();
    pick.uv = Ogre::Vector2(u, v);
    pick.distance = 1;
    return pick;
  }
};

// Each case changes the widgets, asks once for the widget under a point and then undoes the
// change, so a case doesn't depend on those before it. The two lower widgets overlap in (50,
// 40)-(74, 52), which holds the point (60, 45) used by most cases.
TEST_F(Qv7WidgetInputTest, ThePickedWidgetIsTheTopmostThatTakesThePoint)
{
  // low (10, 20)-(74, 52) under high (50, 40)-(114, 72); the twins share
  // (200, 100)-(240, 140) and a z-order.
  Qv7TestWidget* low = testOverlay("low", 10, 20, 64, 32, 0);
  // The higher z-order puts it above low, so low is found in the overlap when this one is passed
  // over.
  Qv7TestWidget* high = testOverlay("high", 50, 40, 64, 32, 1);
  testOverlay("twinA", 200, 100, 40, 40, 2);
  testOverlay("twinB", 200, 100, 40, 40, 2);
  struct Case {
    const char* what;
    std::function<void()> change;
    int x, y;
    const char* hit;  // null for none
  };
  // Both switches must be on for a pixel to be asked about. The predicate works in widget pixels:
  // window point (60, 45) less the corner (50, 40) is (10, 5), the single see-through pixel, while
  // (61, 45) becomes (11, 5) and is opaque.
  const auto seeThrough = [&] {
    high->SetTransparency(true);
    high->SetIgnoreTransparentPixels(true, 0.5f);
    high->transparentAt = [](int32_t x, int32_t y) { return x == 10 && y == 5; };
  };
  // Edges count as inside on both ends: x = 50 + 64 = 114 and y = 40 + 32 = 72 still hit, and 115
  // or 73 miss.
  const Case cases[] = {
      {"inside the lower only", nullptr, 20, 25, "low"},
      {"where both lie, the higher z-order", nullptr, 60, 45, "high"},
      {"the top left corner", nullptr, 10, 20, "low"},
      {"the bottom right corner", nullptr, 114, 72, "high"},
      {"one past the right edge", nullptr, 115, 60, nullptr},
      {"one past the bottom edge", nullptr, 100, 73, nullptr},
      {"of equal z-orders, the name sorting last", nullptr, 220, 120, "twinB"},
      {"a hidden widget is passed over", [&] { high->Hide(); }, 60, 45, "low"},
      {"a mouse-disabled widget is passed over", [&] { high->SetMouseEnable(false); }, 60, 45, "low"},
      {"a transparent pixel ignored: the widget below", seeThrough, 60, 45, "low"},
      {"an opaque pixel of the same widget", seeThrough, 61, 45, "high"},
      {"transparency off: its pixels are not asked",
       [&] {
         // Turns both switches on first and then one off, so the answer can be put down to that
         // one switch.
         seeThrough();
         high->SetTransparency(false);
       },
       60, 45, "high"},
      {"ignoring off: its pixels are not asked",
       [&] {
         // The counterpart of the case above: transparency stays on and ignoring goes off.
         seeThrough();
         high->SetIgnoreTransparentPixels(false, 0.5f);
       },
       60, 45, "high"},
  };
  for (const Case& c : cases) {
    // Cases without a change hold an empty function, which must not be called.
    if (c.change) c.change();
    SWidget* got = manager().GetWidgetUnder(w_, c.x, c.y, 0);
    // A null on either side becomes "none", so a miss can be compared as a string and a failure
    // prints names.
    EXPECT_EQ(got ? got->GetName() : std::string("none"), c.hit ? c.hit : "none") << c.what;
    // Back to the start: shown, mouse-enabled, opaque, and no input over.
    high->Show();
    // The widgets are shared by the whole table, so each switch a case may have touched is put
    // back.
    high->SetMouseEnable(true);
    high->SetTransparency(false);
    high->SetIgnoreTransparentPixels(false, 0);
    high->transparentAt = nullptr;
    // A point off every widget makes input 0 leave the one it was over; the lines this causes are
    // dropped next, so they don't pile up.
    manager().GetWidgetUnder(w_, -100, -100, 0);
    heard();
  }
  (void)low;
}

// Ids 0 and 5 move over one widget that spans x 10 to 74, so x 20 and 30 are on it and 0 is off.
// The steps build on one another: the over-state left by one is the start of the next.
TEST_F(Qv7WidgetInputTest, EachInputIdEntersAndLeavesOnItsOwn)
{
  SWidget* a = testOverlay("a", 10, 20);
  struct Step {
    int x, id;
    Lines heard;
    bool over;
  };
  // The plain OnEnter comes with the first id to arrive and the plain OnExit with the last to
  // leave, while the Id events come for each. An id that stays gives OnInside, and one that is
  // already off gives nothing, as the repeated (0, 0) step shows.
  const Step steps[] = {
      {20, 0, {"OnEnter a", "OnEnterId a 0"}, true},
      {20, 5, {"OnEnterId a 5"}, true},
      {30, 5, {"OnInside a"}, true},
      {0, 0, {"OnExitId a 0"}, true},
      {0, 0, {}, true},
      {0, 5, {"OnExit a", "OnExitId a 5"}, false},
  };
  for (const Step& s : steps) {
    manager().GetWidgetUnder(w_, s.x, 30, s.id);
    EXPECT_EQ(heard(), s.heard) << "x " << s.x << " id " << s.id;
    // Stays true after id 0 has left, because id 5 is still over the widget.
    EXPECT_EQ(a->GetMouseOver(), s.over) << "x " << s.x << " id " << s.id;
  }
}

TEST_F(Qv7WidgetInputTest, WindowMouseMovesReachEveryOverlayAndPressesMoveTheFocus)
{
  Qv7TestWidget* a = testOverlay("a", 10, 20);
  Qv7TestWidget* b = testOverlay("b", 100, 200);
  Qv7TestWidget* off = testOverlay("off", 0, 0);
  // It covers (0, 0)-(64, 32), which includes the points used on a, and its name sorts after a's
  // at the same z-order. It would be picked there if it took the mouse.
  off->SetMouseEnable(false);
  // Lies under nearly all points used below, so input wrongly sent to a rectangle would show in
  // its record.
  auto* r = static_cast<Qv7TestWidget*>(rectangle("r", 0, 0, 300, 300));
  // Drops whatever the set-up reported, so the first step starts from an empty record.
  heard();

  struct Step {
    const char* what;
    std::function<void()> inject;
    Lines heard;
    Lines a, b;
  };
  SWidgetManager& m = manager();
  // The steps run in order on one state: focus and over-state carry over from each to the next.
  // Positions reach a widget less its own corner and may be negative: (5, 8) less a's (10, 20) is
  // (-5, -12), less b's (100, 200) is (-95, -192). Moves go to both overlays, a press goes to the
  // one picked, and releases and wheel steps follow the focus without picking, which is why being
  // over b at (110, 210) brings no enter event.
  const Step steps[] = {
      {"a move over nothing, left of and above both",
       [&] { m.InjectMouseMove(w_, 5, 8, 1); },
       {"OnMouseMove a -5 -12 1 0", "OnMouseMove b -95 -192 1 0"},
       {"MouseMove -5 -12 1"},
       {"MouseMove -95 -192 1"}},
      {"a move over a: its enter first, then a, then the others",
       [&] { m.InjectMouseMove(w_, 15, 25, 0); },
       {"OnEnter a", "OnEnterId a 0", "OnMouseMove a 5 5 0 0", "OnMouseMove b -85 -175 0 0"},
       {"MouseMove 5 5 0"},
       {"MouseMove -85 -175 0"}},
      {"a press on a: picking, focus, press",
       [&] { m.InjectMouseDown(w_, 16, 26, 1); },
       {"OnInside a", "OnFocus a 1", "OnMouseDown a 6 6 1 0"},
       {"MouseDown 6 6 1"},
       {}},
      {"a release over b goes to the focused a",
       [&] { m.InjectMouseUp(w_, 110, 210, 1); },
       {"OnMouseUp a 100 190 1 0"},
       {"MouseUp 100 190 1"},
       {}},
      {"a wheel step over b goes to a, the position as given",
       [&] { m.InjectMouseWheel(w_, 110, 210, -120); },
       {"OnMouseWheel a 100 190 -120 0"},
       {"MouseWheel 100 190 -120"},
       {}},
      {"a press on b moves the focus to it",
       [&] { m.InjectMouseDown(w_, 101, 202, 2); },
       // b's name sorts after a's: b is above and visited first.
       {"OnEnter b", "OnEnterId b 0", "OnExit a", "OnExitId a 0", "OnFocus a 0", "OnFocus b 1",
        "OnMouseDown b 1 2 2 0"},
       {},
       {"MouseDown 1 2 2"}},
      {"a press on nothing takes the focus away and presses nothing",
       [&] { m.InjectMouseDown(w_, 300, 5, 1); },
       {"OnExit b", "OnExitId b 0", "OnFocus b 0"},
       {},
       {}},
      {"without a focused widget, releases and wheel steps go nowhere",
       [&] {
         // The point lies on a, yet neither call finds a receiver or enters a, since the press
         // before took the focus away.
         m.InjectMouseUp(w_, 15, 25, 1);
         m.InjectMouseWheel(w_, 15, 25, 120);
       },
       {},
       {},
       {}},
  };
  for (const Step& s : steps) {
    s.inject();
    EXPECT_EQ(heard(), s.heard) << s.what;
    EXPECT_EQ(takeInput(a), s.a) << s.what;
    EXPECT_EQ(takeInput(b), s.b) << s.what;
  }
  // Checked once at the end, since nothing in the whole run may have reached either of these two.
  EXPECT_TRUE(off->input.empty());
  EXPECT_TRUE(r->input.empty()) << "a rectangle is never under a point";
  // Still null from the press on nothing, as the last step doesn't set a focus.
  EXPECT_EQ(m.GetFocusedWidget(), nullptr);
}

TEST_F(Qv7WidgetInputTest, WindowTouchesKeepAnEntryFromAddToRemove)
{
  Qv7TestWidget* a = testOverlay("a", 10, 20);
  SWidgetManager& m = manager();
  using Table = std::map<int32_t, std::tuple<int32_t, int32_t, SWidget*>>;
  // Copies the manager's entries into tuples that can be compared whole, so a surplus or missing
  // entry fails as well as a wrong one. It also checks that each entry repeats its own key.
  const auto table = [&] {
    Table t;
    for (const auto& [id, e] : m.GetInputTable()) {
      EXPECT_EQ(e.id, id);
      t[id] = {e.x, e.y, e.widget};
    }
    return t;
  };
  struct Step {
    const char* what;
    std::function<void()> inject;
    Lines heard;
    Lines a;
    Table entries;
  };
  // Entries keep window positions while the widget gets its own: (20, 30) is stored and a hears
  // (10, 10). Updates and ends go to the entry's widget without a new pick. That is why touch 3
  // still ends on a after touch 4 has taken the focus away, at the stored (25, 36) less (10, 20),
  // which is (15, 16).
  const Step steps[] = {
      {"an add on a enters it for the touch, focuses and delivers",
       [&] { m.InjectTouchAdd(w_, 20, 30, 3); },
       {"OnEnter a", "OnEnterId a 3", "OnFocus a 1", "OnTouchAdd a 10 10 3"},
       {"TouchAdd 10 10 3"},
       {{3, {20, 30, a}}}},
      {"an update moves the entry and passes both integers",
       [&] { m.InjectTouchUpdate(w_, 25, 36, 6, -7, 3); },
       {"OnTouchUpdate a 15 16 6 -7 3"},
       {"TouchUpdate 15 16 6 -7 3"},
       {{3, {25, 36, a}}}},
      {"an update of an id without an entry does nothing",
       [&] { m.InjectTouchUpdate(w_, 25, 36, 1, 1, 9); },
       {},
       {},
       {{3, {25, 36, a}}}},
      {"a second touch over nothing: no focus, an entry without a widget",
       [&] { m.InjectTouchAdd(w_, 300, 300, 4); },
       {"OnFocus a 0"},
       {},
       {{3, {25, 36, a}}, {4, {300, 300, nullptr}}}},
      {"its end takes its entry along",
       [&] { m.InjectTouchRemove(w_, 4); },
       {},
       {},
       {{3, {25, 36, a}}}},
      {"the first touch ends at its stored position",
       [&] { m.InjectTouchRemove(w_, 3); },
       {"OnTouchRemove a 15 16 3"},
       {"TouchRemove 3"},
       {}},
      {"an end without an entry does nothing", [&] { m.InjectTouchRemove(w_, 3); }, {}, {}, {}},
  };
  // The steps share the table of entries, so their order matters; each is checked for events,
  // input and the entries left.
  for (const Step& s : steps) {
    s.inject();
    EXPECT_EQ(heard(), s.heard) << s.what;
    EXPECT_EQ(takeInput(a), s.a) << s.what;
    EXPECT_EQ(table(), s.entries) << s.what;
  }
}

TEST_F(Qv7WidgetInputTest, TextureCoordinatesRepeatIntoWidgetPixels)
{
  // Width and height differ, so swapping the two axes would give wrong pixels.
  SWidget* page = testOverlay("page", 0, 0, 200, 100);
  struct Case {
    float u, v;
    int32_t x, y;
  };
  // The whole part is dropped and the rest scaled: u = -0.25 wraps to 0.75 and gives 0.75 * 200 =
  // 150, v = 3.75 gives 0.75 * 100 = 75. The product is cut, not rounded, so 0.999 * 200 = 199.8
  // gives 199. Whole numbers such as 2 or -1 give pixel 0 and not the width, which would lie
  // outside the widget.
  const Case cases[] = {
      {0.5f, 0.5f, 100, 50}, {1.25f, 0.0f, 50, 0},    {-0.25f, 0.5f, 150, 50},
      {2.0f, -1.0f, 0, 0},   {0.999f, 3.75f, 199, 75}, {-1.5f, -0.75f, 100, 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(manager().ConvertTextureUvToWidgetCoordinates(page, c.u, c.v), std::make_pair(c.x, c.y))
        << c.u << ", " << c.v;
}

TEST_F(Qv7WidgetInputTest, AMaterialWidgetIsFoundUnderTheWindowsPickAndATouchsOwn)
{
  addSceneMedia();
  // Created before the entity, so the material exists by the time the entity is set up.
  Ogre::MaterialManager::getSingleton().create("Fixture/quad", s_->GetGroupName());
  SEntity* quad = s_->CreateEntity(s_->GetGroupName(), "quad", "quad16.mesh", false);
  // Brings the nodes' world transforms up to date at once, without waiting for a frame.
  s_->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  SMaterial* material = s_->GetMaterial(s_->GetGroupName(), "Fixture/quad", true);
  ASSERT_NE(material, nullptr);
  // The material was created bare, so it needs a texture unit before a widget can be put on unit
  // 0.
  material->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->createTextureUnitState();
  // 15 pixels wide and high: the quad's centre is well inside pixel 7.
  auto* page =
      static_cast<Qv7TestWidget*>(manager().CreateWidget(s_, "page", 15, 15, material, 0, 0, 0, "TestWidget"));
  // The buffer is used without further checks below, so the test stops here if there is none.
  ASSERT_NE(w_->GetSelectorBuffer(), nullptr);
  frame();
  // Checks the ground the test stands on: if the quad isn't what the window selects at this point,
  // later failures would say nothing about the widgets.
  ASSERT_EQ(w_->GetSelectorBuffer()->GetSelectedSubEntity(160, 120), quad->getOgreEntityPointer()->getSubEntity(0));
  heard();

  // The ray through the window's centre meets the quad's centre.
  const int cx = 160, cy = 120;
  const SRaycastResult pick = w_->RayCast(cx, cy);
  ASSERT_EQ(pick.material, material);
  // 0.5 * 15 = 7.5 is cut to 7, and an error of 0.001 shifts it by 0.015 of a pixel at most. With
  // 16 pixels the product would be 8, right on a boundary, and a tiny error could give 7.
  ASSERT_TRUE(pick.uv.positionEquals({0.5f, 0.5f}, 1e-3)) << pick.uv;
  manager().InjectMouseMove(w_, cx, cy, 1);
  EXPECT_EQ(heard(), (Lines{"OnEnter page", "OnEnterId page 0", "OnMouseMove page 7 7 1 0"}));
  EXPECT_EQ(takeInput(page), Lines{"MouseMove 7 7 1"});

  // A touch picks afresh where it is, not where the mouse last picked, and
  // enters under its own id.
  w_->InvalidateRayCast();
  manager().InjectTouchAdd(w_, cx, cy, 7);
  // There is no plain OnEnter, because the mouse's id 0 is still over the page.
  EXPECT_EQ(heard(), (Lines{"OnEnterId page 7", "OnFocus page 1", "OnTouchAdd page 7 7 7"}));
  manager().InjectTouchRemove(w_, 7);
  // The touch's end brings no exit event: id 7 stays over the page, which the last two checks rely
  // on.
  EXPECT_EQ(heard(), Lines{"OnTouchRemove page 7 7 7"});
  EXPECT_EQ(takeInput(page), (Lines{"TouchAdd 7 7 7", "TouchRemove 7"}));
  EXPECT_TRUE(manager().GetInputTable().empty());

  // Off the quad: the mouse leaves it.
  ASSERT_EQ(w_->GetSelectorBuffer()->GetSelectedSubEntity(5, 5), nullptr);
  // Drops the pick kept from the centre, so the move is judged at its new point.
  w_->InvalidateRayCast();
  manager().InjectMouseMove(w_, 5, 5, 0);
  // Only the Id event comes, as id 7 still counts as over the page.
  EXPECT_EQ(heard(), (Lines{"OnExitId page 0"}));
  // Asking under id 7 at a point off the quad makes the last id leave, so the plain OnExit follows
  // now.
  manager().GetWidgetUnder(w_, 5, 5, 7);
  EXPECT_EQ(heard(), (Lines{"OnExit page", "OnExitId page 7"}));
}

TEST_F(Qv7WidgetInputTest, AVirtualPointerCapturesThePressUntilItsRelease)
{
  Qv7TestWidget* page = onMaterial("page", "pageMaterial");
  // An overlay, to show that a virtual pointer can give it the focus but delivers no input to it.
  Qv7TestWidget* panel = testOverlay("panel", 0, 0);
  heard();
  const int32_t id = 130;
  // On the 16 by 16 page these are the pixels (4, 8) and (12, 12), the numbers in the expected
  // lines below.
  const SRaycastResult at = pickOn(page, 0.25f, 0.5f), elsewhere = pickOn(page, 0.75f, 0.75f);
  // A pick with nothing filled in, passed with a null widget for a pointer that points at none.
  const SRaycastResult nothing;
  SWidgetManager& m = manager();
  using Table = std::map<int32_t, std::tuple<int32_t, int32_t, SWidget*>>;
  // Unlike the entries of window touches, those made here hold widget pixels, as there is no
  // window position to keep.
  const auto table = [&] {
    Table t;
    for (const auto& [key, e] : m.GetInputTable()) t[key] = {e.x, e.y, e.widget};
    return t;
  };
  struct Step {
    const char* what;
    std::function<bool()> inject;
    // What the call returned. It isn't the same as a delivery: a press on the overlay answers true
    // though no widget gets input.
    bool answer;
    Lines heard;
    Lines page;
    Table entries;
  };
  // The order matters, as entry, focus and over-state carry on. The press makes an entry that
  // outlives the pointer's leaving, and the release, which names no widget, finds the page through
  // it. The second release answers false although the page still has the focus, so releases follow
  // the entry. A touch's end goes by the focus instead: it reaches the page with a null widget
  // given, and fails with the page given once the panel is focused.
  const Step steps[] = {
      {"a move onto the widget enters it for the pointer",
       [&] { return m.InjectMouseMove(page, at, 2, id); },
       true,
       {"OnEnter page", "OnEnterId page 130", "OnMouseMove page 4 8 2 130"},
       {"MouseMove 4 8 2"},
       {}},
      {"a move over it again",
       [&] { return m.InjectMouseMove(page, at, 0, id); },
       true,
       {"OnInside page", "OnMouseMove page 4 8 0 130"},
       {"MouseMove 4 8 0"},
       {}},
      {"a press focuses and makes the pointer's entry",
       [&] { return m.InjectMouseDown(page, at, 1, id); },
       true,
       {"OnFocus page 1", "OnMouseDown page 4 8 1 130"},
       {"MouseDown 4 8 1"},
       {{id, {4, 8, page}}}},
      {"the pointer leaves", [&] { return m.InjectMouseMove(nullptr, nothing, 0, id); }, false,
       {"OnExit page", "OnExitId page 130"}, {}, {{id, {4, 8, page}}}},
      {"the release still reaches the pressed widget, then the entry goes",
       [&] { return m.InjectMouseUp(elsewhere, 1, id); },
       true,
       {"OnMouseUp page 12 12 1 130"},
       {"MouseUp 12 12 1"},
       {}},
      {"a second release reaches no one", [&] { return m.InjectMouseUp(elsewhere, 1, id); }, false, {}, {}, {}},
      {"a wheel step", [&] { return m.InjectMouseWheel(page, at, -3, id); }, true,
       {"OnMouseWheel page 4 8 -3 130"}, {"MouseWheel 4 8 -3"}, {}},
      {"a touch makes no entry", [&] { return m.InjectTouchAdd(page, at, id); }, true,
       {"OnTouchAdd page 4 8 130"}, {"TouchAdd 4 8 130"}, {}},
      {"a touch update enters and passes zeros",
       [&] { return m.InjectTouchUpdate(page, elsewhere, id); },
       true,
       {"OnEnter page", "OnEnterId page 130", "OnTouchUpdate page 12 12 0 0 130"},
       {"TouchUpdate 12 12 0 0 130"},
       {}},
      {"a touch's end goes to the focused widget whatever is named",
       [&] { return m.InjectTouchRemove(nullptr, at, id); },
       true,
       {"OnTouchRemove page 4 8 130"},
       {"TouchRemove 130"},
       {}},
      {"a press on an overlay moves the focus and delivers nothing",
       [&] { return m.InjectMouseDown(panel, at, 1, id); },
       true,
       {"OnFocus page 0", "OnFocus panel 1"},
       {},
       {}},
      {"a touch's end with an overlay focused goes nowhere", [&] { return m.InjectTouchRemove(page, at, id); },
       false, {}, {}, {}},
  };
  // The call runs first, in the comparison of its answer; the three checks after it then read what
  // it left behind.
  for (const Step& s : steps) {
    EXPECT_EQ(s.inject(), s.answer) << s.what;
    EXPECT_EQ(heard(), s.heard) << s.what;
    EXPECT_EQ(takeInput(page), s.page) << s.what;
    EXPECT_EQ(table(), s.entries) << s.what;
  }
  // The panel had the focus during the last two steps and still got nothing.
  EXPECT_TRUE(panel->input.empty());
}

TEST_F(Qv7WidgetInputTest, KeysAndTextGoToTheFocusedWidget)
{
  Qv7TestWidget* a = testOverlay("a", 10, 20);
  SWidgetManager& m = manager();
  // A made-up address that is passed on and compared as the number 4660, not dereferenced.
  void* data = reinterpret_cast<void*>(intptr_t(0x1234));
  // The first parameter reaches the listener cut to 32 bits.
  const intptr_t wide = static_cast<intptr_t>(sizeof(intptr_t) == 8 ? 0x100000070LL : 0x70);
  m.InjectKeyEvent(256, data, wide, 0x3b0001);
  m.InjectTextEvent("q");
  EXPECT_TRUE(a->input.empty()) << "nothing focused";

  // Gives the focus directly, without a press, so no mouse input has to be cleared from the
  // record.
  a->TakeFocus();
  a->SetKeyboardEnable(false);
  heard();
  m.InjectKeyEvent(256, data, wide, 0x3b0001);
  EXPECT_TRUE(heard().empty()) << "not keyboard-enabled";
  m.InjectTextEvent("q");
  // The comparison covers the whole record, so it also shows that the key sent just before didn't
  // reach the widget.
  EXPECT_EQ(takeInput(a), Lines{"Text q"}) << "text needs no keyboard switch";

  a->SetKeyboardEnable(true);
  m.InjectKeyEvent(256, data, wide, 0x3b0001);
  // The widget gets the first parameter in full, 4294967408 where pointers have 64 bits; 0x3b0001
  // is 3866625.
  EXPECT_EQ(takeInput(a), Lines{"Key 256 4660 " + std::to_string(wide) + " 3866625"});
  // The same key with its code cut: 0x100000070 keeps its low 32 bits, 0x70, which is 112.
  EXPECT_EQ(heard(), Lines{"OnKey a 256 4660 112 3866625"});
  // A character of more than one byte in UTF-8 arrives unchanged as one event.
  m.InjectTextEvent("é");
  EXPECT_EQ(takeInput(a), Lines{"Text é"});
  EXPECT_TRUE(heard().empty()) << "text has no listener event";
}

TEST_F(Qv7WidgetInputTest, DeletingTheFocusedWidgetTellsItsFocusLossAndDropsItsEntries)
{
  Qv7TestWidget* a = testOverlay("a", 10, 20);
  Qv7TestWidget* page = onMaterial("page", "pageMaterial");
  SWidgetManager& m = manager();
  // Three entries of different kinds are made: 3 on a, 4 on no widget and 130 on the page. The
  // press comes last because each of these calls moves the focus, and the page has to hold it when
  // it is deleted.
  m.InjectTouchAdd(w_, 20, 30, 3);
  m.InjectTouchAdd(w_, 300, 300, 4);
  m.InjectMouseDown(page, pickOn(page, 0.5f, 0.5f), 1, 130);
  ASSERT_EQ(m.GetFocusedWidget(), page);
  ASSERT_EQ(m.GetInputTable().size(), 3u);
  heard();

  // The listener hears the loss while the widget is still registered.
  struct Watcher : SWidgetListener {
    void OnFocus(SWidget* w, const bool& on) override
    {
      // Asks the manager from inside the event, since the state at that moment is what matters;
      // after DeleteWidget returns the widget is gone either way.
      registered = SWidgetManager::getSingleton().GetWidgetList().count(w->GetName()) == 1;
      lost = !on;
    }
    // Both start false, so the checks below fail too if the event doesn't come at all.
    bool registered = false, lost = false;
  } watcher;
  m.AddWidgetListener(&watcher);
  // The pointer to the page dangles from here on and must not be used again.
  m.DeleteWidget(page);
  // The watcher lives on the stack, so the manager must let go of it before the test ends.
  m.RemoveWidgetListener(&watcher);
  EXPECT_TRUE(watcher.lost);
  EXPECT_TRUE(watcher.registered);
  // The focus loss is the single event: the press gave the page no over-state that would have to
  // be left.
  EXPECT_EQ(heard(), Lines{"OnFocus page 0"});
  EXPECT_EQ(m.GetFocusedWidget(), nullptr);
  std::vector<int32_t> left;
  for (const auto& [id, e] : m.GetInputTable()) left.push_back(id);
  EXPECT_EQ(left, (std::vector<int32_t>{3, 4})) << "only the deleted widget's entry goes";

  // This one isn't focused, and its entry goes all the same.
  m.DeleteWidget(a);
  EXPECT_EQ(m.GetInputTable().size(), 1u);
  // What remains is entry 4, which had no widget from the start and so belongs to neither
  // deletion.
  EXPECT_EQ(m.GetInputTable().begin()->second.widget, nullptr);
}

}  // namespace
