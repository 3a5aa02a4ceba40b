// "QV7Vpointer.pkg" in process: its 18 rows, creation and its refusals, the
// checks every native makes of its pointer (nil, gone, another kind of
// node, disabled), the value rules of the setters, input sent to the
// widget under the pointer and what the pointer names, through scripts on
// the engine loaded on Xvfb.
#include <OgreEntity.h>
#include <OgreSubEntity.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_virtual_pointer.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_virtual_pointer_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_material_widget.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

using namespace QV7;

namespace {

// The natives in their order, with arguments after the pointer that an
// enabled pointer accepts, and whether they need it enabled.
struct Row {
  const char* name;
  const char* signature;
  const char* args;
  bool needsEnabled;
};
const Row kRows[] = {
    {"QV7VirtualPointerCreate", "fun [QV7_SCENE S] QV7_OBJECT", "", false},
    {"QV7VirtualPointerSetMaxLength", "fun [QV7_OBJECT F] I", " 50.0", false},
    {"QV7VirtualPointerGetMaxLength", "fun [QV7_OBJECT] F", "", false},
    {"QV7VirtualPointerSetEnable", "fun [QV7_OBJECT I] I", " 1", false},
    {"QV7VirtualPointerGetEnable", "fun [QV7_OBJECT] I", "", false},
    {"QV7VirtualPointerSetRayCastMode", "fun [QV7_OBJECT I] QV7_OBJECT", " 1", false},
    {"QV7VirtualPointerUpdate", "fun [QV7_OBJECT] I", "", true},
    {"QV7VirtualPointerSendClick", "fun [QV7_OBJECT I] I", " 1", true},
    {"QV7VirtualPointerSendUnClick", "fun [QV7_OBJECT I] I", " 1", true},
    {"QV7VirtualPointerSendMove", "fun [QV7_OBJECT I] I", " 0", true},
    {"QV7VirtualPointerSendWheel", "fun [QV7_OBJECT I] I", " 1", true},
    {"QV7VirtualPointerHasWidgetUnder", "fun [QV7_OBJECT] I", "", true},
    {"QV7VirtualPointerGetId", "fun [QV7_OBJECT] I", "", true},
    {"QV7VirtualPointerGetlength", "fun [QV7_OBJECT] F", "", true},
    {"QV7VirtualPointerGetTargetPosition", "fun [QV7_OBJECT] [F F F]", "", true},
    {"QV7VirtualPointerGetSelectedEntityName", "fun [QV7_OBJECT] S", "", true},
    {"QV7VirtualPointerGetSelectedMaterialName", "fun [QV7_OBJECT] S", "", true},
    {"QV7VirtualPointerGetRayInfos", "fun [QV7_OBJECT] [QV7_SCENE QV7_OBJECT QV7_MATERIAL I [F F F] [F F] F]",
     "", true},
};

// The renderer refuses a second scene node of a name before the engine's
// registry is asked.
std::string takenLine(const std::string& name)
{
  return "An exception has occurred : A scene node with the name " + name + " already exists\n";
}

// A scene "main" of the harness's global s with the pointer o made by
// QV7VirtualPointerCreate as "hand" at (0, 0, 5) looking down -z at the
// fixture's ball, and gone, a pointer made and destroyed again.
class Qv7VirtualPointerPackageTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("typeof o = QV7_OBJECT;; typeof gone = QV7_OBJECT;;\n"
                   "fun mkpointers() = set o = QV7VirtualPointerCreate s \"hand\";\n"
                   "  set gone = QV7VirtualPointerCreate s \"gone\"; QV7ObjectDestroy gone;;",
                   "pointers"),
              0);
    ScriptTest::call("mkpointers");
    ASSERT_EQ(result, "1");
    ASSERT_NE(s_->GetNode("hand"), nullptr);
    ASSERT_EQ(s_->GetNode("hand")->GetNodeType(), SNode::SO_VIRTUAL_POINTER);
    p_ = static_cast<SVirtualPointer*>(s_->GetNode("hand"));
    p_->SetPosition({0, 0, 5});
    ASSERT_EQ(s_->GetNode("gone"), nullptr);
    ASSERT_EQ(held(valueOf("gone")), nullptr);
    ball_ = static_cast<SEntity*>(s_->GetNode("ball"));
    SWidgetManager::getSingleton().AddWidgetListener(&listener_);
    seen();
  }
  void TearDown() override
  {
    if (SWidgetManager* w = SWidgetManager::getSingletonPtr()) w->RemoveWidgetListener(&listener_);
    Qv7SceneNativesTest::TearDown();
  }
  // Enables the pointer and aims it at the ball (or off into empty space),
  // then draws a frame, which draws the pointer's picking buffer too; the
  // pick is made at the script's update. The renderer's lines about the
  // buffer's textures and viewport are taken.
  void aim(bool atBall)
  {
    p_->SetEnable(true);
    p_->SetPosition(atBall ? Ogre::Vector3(0, 0, 5) : Ogre::Vector3(100, 100, 5));
    s_->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
    frame();
    seen();
  }
  std::vector<std::string> heard() { return listener_.take(); }

  SScene* s_ = nullptr;
  SVirtualPointer* p_ = nullptr;
  SEntity* ball_ = nullptr;
  Qv7RecordingWidgetListener listener_;
};

}  // namespace

TEST_F(Qv7VirtualPointerPackageTest, TheTableHasItsRowsInOrderWithTheirSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  static_assert(std::size(kRows) == QV7_VIRTUAL_POINTER_ROWS && QV7_VIRTUAL_POINTER_ROWS == 18);
  size_t first = 0;
  while (first < rows.size() && rows[first].name != kRows[0].name) first++;
  ASSERT_LE(first + QV7_VIRTUAL_POINTER_ROWS, rows.size());
  for (size_t i = 0; i < std::size(kRows); i++) {
    const RegisteredRow& r = rows[first + i];
    EXPECT_EQ(r.name, kRows[i].name) << i;
    EXPECT_EQ(r.signature, kRows[i].signature) << r.name;
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
  }
}

// A pointer of reach 100, disabled, bound as a node of type 11 of the
// scene. A taken name logs the engine's text and makes nothing; nil
// arguments make nothing, silently.
TEST_F(Qv7VirtualPointerPackageTest, CreationBindsAPointerOrLogsWhy)
{
  EXPECT_EQ(on("[(QV7ObjectGetType o) (QV7ObjectGetName o) ((QV7ObjectGetScene o) == s)]"), "[11 \"hand\" 1]");
  EXPECT_EQ(on("QV7VirtualPointerGetEnable o"), "0");
  EXPECT_EQ(p_->GetMaxLength(), 100);
  const size_t nodes = s_->GetNodes().size();
  struct Case {
    const char* source;
    std::string line;  // empty for none
  } cases[] = {
      {"QV7VirtualPointerCreate s \"hand\"", takenLine("hand")},
      {"QV7VirtualPointerCreate s \"ball\"", takenLine("ball")},
      {"QV7VirtualPointerCreate s \"n\"", takenLine("n")},
      {"QV7VirtualPointerCreate s nil", ""},
      {"QV7VirtualPointerCreate nil \"other\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(gaveNil(c.source));
    const std::vector<LoggedLine> l = seen();
    if (!c.line.empty())
      EXPECT_EQ(l, (std::vector<LoggedLine>{{16, c.line}}));
    else
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    EXPECT_EQ(s_->GetNodes().size(), nodes);
  }
  EXPECT_EQ(s_->GetNode("hand"), p_);
}

// Row by row: nil, a plain node, an entity and a destroyed pointer answer
// nil silently; a disabled pointer answers nil where the native needs it
// enabled; an enabled one answers.
TEST_F(Qv7VirtualPointerPackageTest, EveryNativeChecksItsPointer)
{
  aim(true);
  p_->Update();
  for (const Row& row : kRows) {
    const std::string name = row.name;
    if (name == "QV7VirtualPointerCreate") continue;
    SCOPED_TRACE(name);
    const std::string source = name + " o" + row.args;
    for (const char* other : {"nil", "n", "ball", "gone"}) {
      const std::string call = std::string(other) == "nil" ? name + " nil" + row.args : source;
      EXPECT_TRUE(gaveNil(call, std::string(other) == "nil" ? nullptr : other)) << other;
    }
    const std::vector<LoggedLine> l = seen();
    EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    p_->SetEnable(false);
    EXPECT_EQ(gaveNil(source), row.needsEnabled) << "disabled";
    aim(true);
    p_->Update();
    EXPECT_FALSE(gaveNil(source)) << "enabled";
    seen();
  }
}

TEST_F(Qv7VirtualPointerPackageTest, SettersFollowTheirValueRules)
{
  // Enabling: positive values enable, 0, nil and negatives disable.
  struct Enable {
    const char* value;
    bool enabled;
  } enables[] = {{"1", true}, {"0", false}, {"2", true}, {"nil", false}, {"1", true}, {"(-1)", false}};
  for (const Enable& e : enables) {
    EXPECT_EQ(on(std::string("QV7VirtualPointerSetEnable o ") + e.value), "1") << e.value;
    EXPECT_EQ(p_->GetEnable(), e.enabled) << e.value;
    EXPECT_EQ(on("QV7VirtualPointerGetEnable o"), e.enabled ? "1" : "0") << e.value;
    EXPECT_EQ(on("QV7VirtualPointerGetId o"), e.enabled ? std::to_string(p_->GetID()) : "nil") << e.value;
  }

  // The reach: refused at or below the ray camera's near clip, kept then.
  EXPECT_EQ(on("QV7VirtualPointerSetMaxLength o 2.5"), "1");
  for (const char* refused : {"0.0", "nil", "0.01", "0.005", "(-.3.0)"}) {
    EXPECT_EQ(on(std::string("QV7VirtualPointerSetMaxLength o ") + refused), "nil") << refused;
    EXPECT_FLOAT_EQ(p_->GetMaxLength(), 2.5f) << refused;
  }
  EXPECT_FLOAT_EQ(p_->GetOgreCamera()->getFarClipDistance(), 2.5f);
  EXPECT_EQ(on("(QV7VirtualPointerGetMaxLength o) == 2.5"), "1");

  // Picking modes: 0, 1 or 2, anything else 0, kept as 1; the pointer back.
  struct Mode {
    const char* value;
    SWindow::SelectorMode kept;
  } modes[] = {{"2", SWindow::SELECTOR_MESH},     {"7", SWindow::SELECTOR_BOUNDING}, {"2", SWindow::SELECTOR_MESH},
               {"nil", SWindow::SELECTOR_BOUNDING}, {"2", SWindow::SELECTOR_MESH},   {"(-1)", SWindow::SELECTOR_BOUNDING},
               {"1", SWindow::SELECTOR_BOUNDING}};
  for (const Mode& c : modes) {
    EXPECT_EQ(on(std::string("(QV7VirtualPointerSetRayCastMode o ") + c.value + ") == o"), "1") << c.value;
    EXPECT_EQ(p_->GetSelectorMode(), c.kept) << c.value;
  }
}

// Input reaches the widget on the ball's material under the pointer's id;
// -1 is no button or delta and sends nothing.
TEST_F(Qv7VirtualPointerPackageTest, InputGoesToTheWidgetUnderThePointer)
{
  SMaterial* material = s_->GetMaterial(ball_->GetGroupName(), ball_->getOgreEntityPointer()->getSubEntity(0)
                                                                   ->getMaterialName(), true);
  ASSERT_NE(material, nullptr);
  Qv7MaterialWidget widget(s_, material);
  aim(true);
  EXPECT_EQ(on("QV7VirtualPointerHasWidgetUnder o"), "0") << "not before an update";
  heard();
  EXPECT_EQ(on("QV7VirtualPointerUpdate o"), "1");
  EXPECT_EQ(on("QV7VirtualPointerHasWidgetUnder o"), "1");
  const std::string id = std::to_string(p_->GetID());
  EXPECT_EQ(heard(), (std::vector<std::string>{"OnEnter page", "OnEnterId page " + id})) << "the update's hover";
  // The widget pixel under the hit, as the widget manager converts it.
  const Ogre::Vector2 uv = p_->GetRaycastResult().uv;
  const auto [x, y] = SWidgetManager::getSingleton().ConvertTextureUvToWidgetCoordinates(widget.get(), uv.x, uv.y);
  const std::string at = " " + std::to_string(x) + " " + std::to_string(y) + " ";
  struct Case {
    const char* source;
    const char* answer;
    std::vector<std::string> heard;
  } cases[] = {
      {"QV7VirtualPointerSendClick o (-1)", "nil", {}},
      {"QV7VirtualPointerSendClick o nil", "nil", {}},
      {"QV7VirtualPointerSendClick o 1", "1", {"OnFocus page 1", "OnMouseDown page" + at + "1 " + id}},
      {"QV7VirtualPointerSendUnClick o (-1)", "nil", {}},
      {"QV7VirtualPointerSendUnClick o 1", "1", {"OnMouseUp page" + at + "1 " + id}},
      {"QV7VirtualPointerSendMove o 2", "1", {"OnInside page", "OnMouseMove page" + at + "2 " + id}},
      {"QV7VirtualPointerSendWheel o (-1)", "nil", {}},
      {"QV7VirtualPointerSendWheel o (-2)", "1", {"OnMouseWheel page" + at + "-2 " + id}},
      {"QV7VirtualPointerSendWheel o 1", "1", {"OnMouseWheel page" + at + "1 " + id}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(on(c.source), c.answer) << c.source;
    EXPECT_EQ(heard(), c.heard) << c.source;
  }
  // Disabling tells the widget the pointer left.
  EXPECT_EQ(on("QV7VirtualPointerSetEnable o 0"), "1");
  EXPECT_EQ(heard(), (std::vector<std::string>{"OnExit page", "OnExitId page " + id}));
  EXPECT_TRUE(seen().empty());
}

// What the pointer points at: nothing in empty space; the ball, its
// material (an object made once) and the hit.
TEST_F(Qv7VirtualPointerPackageTest, ThePointerNamesWhatItHits)
{
  aim(false);
  EXPECT_EQ(on("QV7VirtualPointerUpdate o"), "1");
  for (const char* source : {"QV7VirtualPointerGetRayInfos o", "QV7VirtualPointerGetSelectedEntityName o",
                             "QV7VirtualPointerGetSelectedMaterialName o"})
    EXPECT_TRUE(gaveNil(source)) << source;
  EXPECT_EQ(on("(QV7VirtualPointerGetlength o) == (-.1.0)"), "1");

  aim(true);
  EXPECT_EQ(on("QV7VirtualPointerUpdate o"), "1");
  const SRaycastResult& pick = p_->GetRaycastResult();
  ASSERT_EQ(pick.entity, ball_);
  ASSERT_NE(pick.material, nullptr);
  EXPECT_EQ(objectOf(QV7T_MATERIAL, pick.material), NIL) << "no object yet";
  EXPECT_EQ(on("QV7VirtualPointerGetSelectedEntityName o"), "\"ball\"");
  EXPECT_EQ(on("QV7VirtualPointerGetSelectedMaterialName o"), "\"" + pick.material->GetName() + "\"");
  const Qv7Value infos = eval("let QV7VirtualPointerGetRayInfos o -> [sc e mat i pos uv d] in\n"
                              "  [(sc == s) (e == ball) (mat != nil) i pos uv d]");
  ASSERT_TRUE(infos.isTuple) << qv7Describe(infos);
  ASSERT_EQ(infos.items.size(), 7u);
  EXPECT_EQ(infos.items[0].word, ITOO(1));
  EXPECT_EQ(infos.items[1].word, ITOO(1));
  EXPECT_EQ(infos.items[2].word, ITOO(1));
  EXPECT_EQ(infos.items[3].word, ITOO(pick.subEntityIndex));
  ASSERT_EQ(infos.items[4].items.size(), 3u);
  EXPECT_FLOAT_EQ(infos.items[4].items[2].f(), pick.position.z);
  EXPECT_FLOAT_EQ(infos.items[6].f(), pick.distance);
  // The ball's front lies 5 less its radius from the pointer.
  EXPECT_NEAR(pick.distance + pick.position.z, 5, 1e-3);
  const int32_t made = objectOf(QV7T_MATERIAL, pick.material);
  EXPECT_NE(made, NIL);
  eval("QV7VirtualPointerGetRayInfos o");
  EXPECT_EQ(objectOf(QV7T_MATERIAL, pick.material), made) << "the same object on a second call";
  EXPECT_TRUE(seen().empty());
}
