// A scene's render phases as script callbacks, in process on Xvfb: the
// four reflexes of a scene object made by the scene natives fire from the
// root's frame in their order, with the microseconds of the scene's own
// clocks; and the destroy callbacks of a scene's materials and textures.
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_events.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

namespace {

uint64_t gNow = 0;
uint64_t fakeClock() { return gNow; }

class Qv7SceneEventsTest : public Qv7BufferTest {
 protected:
  void SetUp() override
  {
    Qv7BufferTest::SetUp();
    savedClock_ = QV7::SScene::sClock;
    QV7::SScene::sClock = fakeClock;
    gNow = 1000;
  }
  void TearDown() override
  {
    QV7::SScene::sClock = savedClock_;
    Qv7BufferTest::TearDown();
  }
  static int64_t handle(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
  int32_t take(int rc)
  {
    EXPECT_EQ(rc, 0);
    return MMpull(&m);
  }
  QV7::SScene::Clock savedClock_ = nullptr;
};

TEST_F(Qv7SceneEventsTest, TheFourPhasesFireInOrderWithTheScenesOwnTimes)
{
  ASSERT_NE(create(), NIL);
  // A scene without an object, and one whose object has no callbacks:
  // nothing runs for them.
  kivoRoot->CreateScene("unbound");
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\n"
                "fun cb(scene, u, t) = _keepI u; _keepI t; _keepI if scene == s then 1 else 0;;\n"
                "fun other(scene, u, t) = _keepI u;;\n"
                "fun main() = set s = QV7SceneCreate _channel \"phases\"; QV7SceneCreate _channel \"silent\";\n"
                "  QV7CbScenePreRender s @cb 10; QV7CbScenePreRenderPhysic s @cb 13;\n"
                "  QV7CbScenePreRender2 s @cb 11; (QV7CbScenePostRender s @cb 12) == s;;\n"
                "fun replace() = QV7CbScenePreRender s @other 20; 0;;\n"
                "fun drop() = QV7SceneDelete s;;"),
            "1");
  QV7::SScene* scene = kivoRoot->GetScene("phases");
  ASSERT_NE(scene, nullptr);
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
  // More than 2147483647 microseconds read as 100, before and after.
  keptI().clear();
  gNow += 3000000000ull;
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(10), ITOO(100), ITOO(1), ITOO(13), ITOO(100), ITOO(1), ITOO(11),
                                           ITOO(100), ITOO(1), ITOO(12), ITOO(100), ITOO(1)}));
  // A second setter replaces the callback and its user value.
  EXPECT_EQ(ScriptTest::call("replace"), 1);
  keptI().clear();
  gNow += 100;
  EXPECT_EQ(frame(), 1);
  ASSERT_EQ(keptI().size(), 10u);
  EXPECT_EQ(keptI()[0], ITOO(20));
  EXPECT_EQ(keptI()[1], ITOO(13));
  // The handlers called straight: no object, or an empty slot, run nothing.
  keptI().clear();
  EXPECT_NE(getScenePreRenderEvent(&m, 12345, 7), 0);
  EXPECT_NE(getScenePostRenderEvent(&m, handle(kivoRoot->GetScene("silent")), 7), 0);
  EXPECT_NE(getScenePreRenderEvent(&m, handle(kivoRoot->GetScene("unbound")), 7), 0);
  EXPECT_EQ(getScenePreRenderPhysicEvent(&m, handle(scene), 7), 0);
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(13), ITOO(7), ITOO(1)}));
  // The scene's object gone: its phases run nothing.
  EXPECT_EQ(ScriptTest::call("drop"), 1);
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  EXPECT_TRUE(keptI().empty());
  kivoRoot->DeleteScene(kivoRoot->GetScene("unbound"));
  OBJdelTH(&m, QV7plugin.types[QV7T_SCENE], handle(kivoRoot->GetScene("silent")));
}

// Destroy callbacks: a material's and a texture's object delete them
// through their scene, also when they die with the scene's object.
TEST_F(Qv7SceneEventsTest, DestroyCallbacksDeleteMaterialsAndTexturesThroughTheirScene)
{
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\nfun main() = set s = QV7SceneCreate _channel \"owned\"; 1;;"), "1");
  QV7::SScene* scene = kivoRoot->GetScene("owned");
  ASSERT_NE(scene, nullptr);
  const std::string group = scene->GetGroupName();
  m.gcLock++;  // no collection moves the values held here
  const int32_t sceneValue = valueOf("s");
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 2, 2);
  image.setTo(Ogre::ColourValue::White);
  const int32_t channel = ITOO(7);
  const int32_t material = take(createMaterial(&m, channel, scene->CreateMaterial(group, "Alone", false), scene));
  const int32_t texture = take(createTexture(&m, channel, scene->CreateTexture(group, "Alone", image), scene));
  OBJdelTM(&m, QV7plugin.types[QV7T_MATERIAL], material);
  EXPECT_EQ(ww.MMreadPointer(&m, material), nullptr);
  EXPECT_EQ(scene->GetMaterial(group, "Alone", false), nullptr);
  OBJdelTM(&m, QV7plugin.types[QV7T_TEXTURE], texture);
  EXPECT_EQ(ww.MMreadPointer(&m, texture), nullptr);
  EXPECT_EQ(scene->GetTexture(group, "Alone"), nullptr);

  const int32_t child = take(createMaterial(&m, channel, scene->CreateMaterial(group, "Child", false), scene));
  const int32_t childTexture = take(createTexture(&m, channel, scene->CreateTexture(group, "Child", image), scene));
  OBJdelTM(&m, QV7plugin.types[QV7T_SCENE], sceneValue);
  for (int32_t v : {sceneValue, child, childTexture}) EXPECT_EQ(ww.MMreadPointer(&m, v), nullptr);
  m.gcLock--;
  // The scene's own callback deletes the scene, with what it still held.
  EXPECT_EQ(kivoRoot->GetScene("owned"), nullptr);
}

}  // namespace
