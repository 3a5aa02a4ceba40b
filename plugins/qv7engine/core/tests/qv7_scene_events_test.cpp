// A scene's render phases as script callbacks, in process on Xvfb: the
// four reflexes of its object fire from the root's frame in their order,
// with the microseconds of the scene's own clocks.
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_events.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

namespace {

uint64_t gNow = 0;
uint64_t fakeClock() { return gNow; }
QV7::SScene* gScene = nullptr;

class Qv7SceneEventsTest : public Qv7BufferTest {
 protected:
  void SetUp() override
  {
    Qv7BufferTest::SetUp();
    savedClock_ = QV7::SScene::sClock;
    QV7::SScene::sClock = fakeClock;
    gNow = 1000;
    static const NativeDefinition rows[] = {
        {"_scene", 0, "fun [] QV7_SCENE", currentScene},
        {"_onScene", 4, "fun [QV7_SCENE I fun [QV7_SCENE u0 I] u1 u0] QV7_SCENE", setSceneCallback}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "qv7scenetest", 2, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
  }
  void TearDown() override
  {
    QV7::SScene::sClock = savedClock_;
    gScene = nullptr;
    Qv7BufferTest::TearDown();
  }
  // The scene's script object (no parent), as the scene natives make it.
  void bindScene(QV7::SScene* scene) { bind(QV7T_SCENE, scene, -1, nullptr); }
  // An engine object's script object, a child of (parentType, parent); its value.
  int32_t bind(int type, const void* object, int parentType, const void* parent)
  {
    EXPECT_GE(MMpush(&m, ITOO(7)), 0);
    EXPECT_GE(ww.MMpushPointer(&m, object), 0);
    EXPECT_EQ(OBJcreate(&m, QV7plugin.types[type], handle(object), parentType < 0 ? -1 : QV7plugin.types[parentType],
                        handle(parent)),
              0);
    return MMpull(&m);
  }
  static int64_t handle(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
  static int currentScene(Mmachine* m)
  {
    const int32_t o = gScene ? OBJfindTH(m, QV7plugin.types[QV7T_SCENE], handle(gScene)) : -1;
    return MMpush(m, o < 0 ? NIL : MMfetch(m, o, 0));
  }
  // Stack: scene, slot, callback, user value (top).
  static int setSceneCallback(Mmachine* m)
  {
    const int32_t user = MMpull(m), callback = MMpull(m), slot = MMpull(m);
    MMpush(m, callback);
    MMpush(m, user);
    return OBJaddreflex(m, QV7plugin.types[QV7T_SCENE], OTOI(slot));
  }
  QV7::SScene::Clock savedClock_ = nullptr;
};

TEST_F(Qv7SceneEventsTest, TheFourPhasesFireInOrderWithTheScenesOwnTimes)
{
  ASSERT_NE(create(), NIL);
  gScene = kivoRoot->CreateScene("phases");
  bindScene(gScene);
  // A scene without an object, and one whose object has no callbacks:
  // nothing runs for them.
  kivoRoot->CreateScene("unbound");
  bindScene(kivoRoot->CreateScene("silent"));
  EXPECT_EQ(run("fun cb(s, u, t) = _keepI u; _keepI t; _keepI if s == _scene then 1 else 0;;\n"
                "fun main() = _onScene _scene 0 @cb 10; _onScene _scene 3 @cb 13; _onScene _scene 1 @cb 11;\n"
                "  _onScene _scene 2 @cb 12; 0;;"),
            "0");
  keptI().clear();
  gNow = 1500;  // the first frame counts from the scene's making
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(10), ITOO(500), ITOO(1), ITOO(13), ITOO(500), ITOO(1), ITOO(11),
                                           ITOO(500), ITOO(1), ITOO(12), ITOO(500), ITOO(1)}));
  // A frame in the same microsecond: 0 before, never 0 after the render.
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(10), ITOO(0), ITOO(1), ITOO(13), ITOO(0), ITOO(1), ITOO(11), ITOO(0),
                                           ITOO(1), ITOO(12), ITOO(1), ITOO(1)}));
  // A second setter replaces the callback and its user value.
  EXPECT_EQ(run("fun other(s, u, t) = _keepI u;;\nfun main() = _onScene _scene 0 @other 20; 0;;"), "0");
  keptI().clear();
  gNow = 1600;
  EXPECT_EQ(frame(), 1);
  ASSERT_EQ(keptI().size(), 10u);
  EXPECT_EQ(keptI()[0], ITOO(20));
  EXPECT_EQ(keptI()[1], ITOO(13));
  // The handlers called straight: no object, or an empty slot, run nothing.
  keptI().clear();
  EXPECT_NE(getScenePreRenderEvent(&m, 12345, 7), 0);
  EXPECT_NE(getScenePostRenderEvent(&m, handle(kivoRoot->GetScene("silent")), 7), 0);
  EXPECT_EQ(getScenePreRenderPhysicEvent(&m, handle(gScene), 7), 0);
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(13), ITOO(7), ITOO(1)}));
  // The scene's object gone: its phases run nothing.
  OBJdelTH(&m, QV7plugin.types[QV7T_SCENE], handle(gScene));
  gScene = nullptr;
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  EXPECT_TRUE(keptI().empty());
}


// Destroy callbacks: a material's and a texture's object delete them
// through their scene, also when they die with the scene's object.
TEST_F(Qv7SceneEventsTest, DestroyCallbacksDeleteMaterialsAndTexturesThroughTheirScene)
{
  ASSERT_NE(create(), NIL);
  QV7::SScene* scene = kivoRoot->CreateScene("owned");
  const std::string group = scene->GetGroupName();
  const int32_t sceneValue = bind(QV7T_SCENE, scene, -1, nullptr);
  EXPECT_GE(MMpush(&m, sceneValue), 0);
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 2, 2);
  image.setTo(Ogre::ColourValue::White);
  const int32_t material =
      bind(QV7T_MATERIAL, scene->CreateMaterial(group, "Alone", false), QV7T_SCENE, scene);
  EXPECT_GE(MMpush(&m, material), 0);
  const int32_t texture = bind(QV7T_TEXTURE, scene->CreateTexture(group, "Alone", image), QV7T_SCENE, scene);
  EXPECT_GE(MMpush(&m, texture), 0);
  OBJdelTM(&m, QV7plugin.types[QV7T_MATERIAL], MMget(&m, 1));
  EXPECT_EQ(ww.MMreadPointer(&m, MMget(&m, 1)), nullptr);
  EXPECT_EQ(scene->GetMaterial(group, "Alone", false), nullptr);
  OBJdelTM(&m, QV7plugin.types[QV7T_TEXTURE], MMget(&m, 0));
  EXPECT_EQ(ww.MMreadPointer(&m, MMget(&m, 0)), nullptr);
  EXPECT_EQ(scene->GetTexture(group, "Alone"), nullptr);
  MMpull(&m);
  MMpull(&m);

  const int32_t child = bind(QV7T_MATERIAL, scene->CreateMaterial(group, "Child", false), QV7T_SCENE, scene);
  EXPECT_GE(MMpush(&m, child), 0);
  const int32_t childTexture = bind(QV7T_TEXTURE, scene->CreateTexture(group, "Child", image), QV7T_SCENE, scene);
  EXPECT_GE(MMpush(&m, childTexture), 0);
  OBJdelTM(&m, QV7plugin.types[QV7T_SCENE], MMget(&m, 2));
  for (int i = 0; i < 3; i++) EXPECT_EQ(ww.MMreadPointer(&m, MMget(&m, i)), nullptr) << i;
  // The scene's own callback deletes the scene, with what it still held.
  EXPECT_EQ(kivoRoot->GetScene("owned"), nullptr);
  for (int i = 0; i < 3; i++) MMpull(&m);
}

}  // namespace
