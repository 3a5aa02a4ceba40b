// The widget manager's registry: factories and names with their six
// errors, the overlays' z-orders, focus reports, serial numbers and the
// factories' resource group.
#include <OgreResourceGroupManager.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

using namespace QV7;

namespace {
// The renderer z-order each widget got, by name.
std::map<std::string, uint16_t> zOrders(const SWidgetManager& m)
{
  std::map<std::string, uint16_t> found;
  for (const auto& [z, widget] : m.GetZOrderList()) found[widget->GetName()] = z;
  return found;
}
}  // namespace

// Each error leaves the registry as it was; the factory is looked up
// before the name.
TEST_F(Qv7WidgetTest, RegistryErrorsNameTheirEntryAndChangeNothing)
{
  SWidget* first = overlay("first");
  ASSERT_NE(first, nullptr);
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"duplicate factory", [&] { manager().AddWidgetFactory(testFactory_.get()); },
       "ItemIdentity Cannot add factory for widget \"TestWidget\", factory already exists in widget manager! | "
       "SWidgetManager::AddWidgetFactory"},
      {"missing factory, removal", [&] { manager().RemoveWidgetFactory("Nothing"); },
       "ItemIdentity Cannot remove factory for widget \"Nothing\", factory does not exists in widget manager! | "
       "SWidgetManager::RemoveWidgetFactory"},
      {"missing factory, creation, the name taken too", [&] { overlay("first", 0, 0, 8, 8, 0, "Nothing"); },
       "ItemIdentity Cannot create a widget with factory \"Nothing\", factory does not exists in widget manager! "
       "| SWidgetManager::CreateWidget"},
      {"duplicate name", [&] { rectangle("first"); },
       "ItemIdentity Cannot create a widget named \"first\", a widget with the same name already exists! | "
       "SWidgetManager::CreateWidget"},
      {"missing widget", [&] {
         std::unique_ptr<SWidget> loose(new Qv7TestWidget(s_, "loose", 0, 0, 8, 8, v_, "TestWidget"));
         manager().DeleteWidget(loose.get());
       },
       "ItemIdentity Cannot delete a widget named \"loose\", widget not found! | SWidgetManager::DeleteWidget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(thrownText(c.call), c.text);
    EXPECT_EQ(manager().GetWidgetList(), (SWidgetManager::WidgetMap{{"first", first}}));
    EXPECT_EQ(zOrders(manager()).size(), 1u);
  }
  // A widget whose factory went cannot be deleted; with its factory back
  // it can.
  manager().RemoveWidgetFactory(testFactory_.get());
  EXPECT_EQ(thrownText([&] { manager().DeleteWidget(first); }),
            "ItemIdentity Cannot delete a widget with factory \"TestWidget\", factory does not exists in widget "
            "manager! | SWidgetManager::DeleteWidget");
  EXPECT_EQ(manager().GetWidgetList().size(), 1u);
  manager().AddWidgetFactory(testFactory_.get());
  manager().DeleteWidget(first);
  EXPECT_TRUE(manager().GetWidgetList().empty());
  EXPECT_TRUE(manager().GetZOrderList().empty());
}

TEST_F(Qv7WidgetTest, ForegroundOverlaysAreDrawnAboveAndTheFocusedOneRises)
{
  SWidget* f5 = overlay("f5", 0, 0, 8, 8, 5);
  SWidget* f3 = overlay("f3", 0, 0, 8, 8, 3);
  overlay("b2", 0, 0, 8, 8, 2);
  SWidget* b1 = overlay("b1", 0, 0, 8, 8, 1);
  rectangle("rect");  // no overlay: no z-order
  f5->SetForeground(true);
  f3->SetForeground(true);
  using Z = std::map<std::string, uint16_t>;
  EXPECT_EQ(zOrders(manager()), (Z{{"f5", 649}, {"f3", 647}, {"b2", 644}, {"b1", 643}}));
  EXPECT_EQ(f5->GetOverlay()->getZOrder(), 649);
  EXPECT_EQ(b1->GetOverlay()->getZOrder(), 643);

  // Focused with top on focus: above its group.
  f3->SetTopOnFocus(true);
  f3->TakeFocus();
  EXPECT_EQ(zOrders(manager()), (Z{{"f5", 649}, {"f3", 650}, {"b2", 645}, {"b1", 644}}));

  // No foreground: a focused top-on-focus widget 649, the rest from 648.
  f5->SetForeground(false);
  f3->SetForeground(false);
  b1->SetTopOnFocus(true);
  b1->TakeFocus();
  EXPECT_EQ(zOrders(manager()), (Z{{"f5", 648}, {"f3", 647}, {"b2", 646}, {"b1", 649}}));
  // Equal z-orders in name order: the name that sorts last on top.
  manager().UpdateFocusedWidget(nullptr);
  for (SWidget* w : {f5, f3, b1}) w->SetZOrder(2);
  EXPECT_EQ(zOrders(manager()), (Z{{"f5", 648}, {"f3", 647}, {"b2", 646}, {"b1", 645}}));
}

// Focus changes tell the widgets and every listener; deleting the focused
// widget reports its loss first.
TEST_F(Qv7WidgetTest, FocusIsReportedAndDeletingTheFocusedWidgetReleasesIt)
{
  auto* a = static_cast<Qv7TestWidget*>(overlay("a"));
  auto* b = static_cast<Qv7TestWidget*>(rectangle("b"));
  a->TakeFocus();
  a->TakeFocus();  // already focused: nothing
  b->TakeFocus();
  EXPECT_TRUE(b->HasFocus());
  a->ReleaseFocus();  // not the focused one: nothing
  EXPECT_EQ(manager().GetFocusedWidget(), b);
  EXPECT_EQ(a->focusChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(b->focusChanges, (std::vector<bool>{true}));
  EXPECT_EQ(listener_.take(), (std::vector<std::string>{"OnFocus a 1", "OnFocus a 0", "OnFocus b 1"}));
  manager().DeleteWidget(b);
  EXPECT_EQ(listener_.take(), (std::vector<std::string>{"OnFocus b 0"}));
  EXPECT_EQ(manager().GetFocusedWidget(), nullptr);
  // A listener removed hears nothing more; adding one twice reports once.
  manager().AddWidgetListener(&listener_);
  a->TakeFocus();
  EXPECT_EQ(listener_.take(), (std::vector<std::string>{"OnFocus a 1"}));
  manager().RemoveWidgetListener(&listener_);
  a->ReleaseFocus();
  EXPECT_TRUE(listener_.take().empty());
}

// The bitmap widget factory's group lives in the global pool with the
// factory; a second manager is refused.
// Reports told later carry the serial number: one for a deleted widget
// must not pass for a widget made after it at the same address.
TEST_F(Qv7WidgetTest, SerialNumbersAreNeverReusedEvenAtTheSameAddress)
{
  Qv7OneBlockWidgetFactory oneBlock;
  manager().AddWidgetFactory(&oneBlock);
  SWidget* other = overlay("other");
  SWidget* first = overlay("first", 0, 0, 8, 8, 0, "OneBlockWidget");
  ASSERT_EQ(static_cast<void*>(first), oneBlock.block());
  const uint64_t firstSerial = manager().GetSerial(first);
  EXPECT_GT(firstSerial, manager().GetSerial(other));
  manager().DeleteWidget(first);
  EXPECT_EQ(manager().GetSerial(first), 0u) << "no live widget there";
  SWidget* second = overlay("second", 0, 0, 8, 8, 0, "OneBlockWidget");
  ASSERT_EQ(second, first) << "the same address";
  EXPECT_GT(manager().GetSerial(second), firstSerial);
  manager().DeleteWidget(second);
  manager().RemoveWidgetFactory(&oneBlock);
  EXPECT_NE(manager().GetSerial(other), 0u);
}

TEST_F(Qv7WidgetTest, TheFactoryOwnsItsGroupAndTheManagerIsOneOfAKind)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  ASSERT_TRUE(groups.resourceGroupExists("QV7/Internal/Widgets/BitmapWidget"));
  EXPECT_TRUE(groups.isResourceGroupInGlobalPool("QV7/Internal/Widgets/BitmapWidget"));
  {
    Qv7TestWidgetFactory other("OtherWidget");
    EXPECT_EQ(other.GetType(), "OtherWidget");
    EXPECT_TRUE(groups.isResourceGroupInGlobalPool("QV7/Internal/Widgets/OtherWidget"));
  }
  EXPECT_FALSE(groups.resourceGroupExists("QV7/Internal/Widgets/OtherWidget")) << "its end destroys the group";
  EXPECT_THROW(SWidgetManager second, Ogre::RuntimeAssertionException);
}
