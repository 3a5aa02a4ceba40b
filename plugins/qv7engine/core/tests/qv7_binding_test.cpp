// Scenes and nodes as script objects, made, linked and destroyed by the
// scene and object natives, with one test-only native, `_vpWatch node`,
// that records the order in which renderer nodes die. Destruction goes
// through the kernel's object table; a node's object whose node is gone
// answers nil to `QV7ObjectGetType`.
#include <OgreRoot.h>
#include <OgreSceneNode.h>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

using namespace QV7;

namespace {

// Records the order in which renderer nodes die.
struct DeathOrder : Ogre::Node::Listener {
  std::vector<std::string> names;
  void nodeDestroyed(const Ogre::Node* n) override { names.push_back(n->getName()); }
};
DeathOrder& deathOrder()
{
  static DeathOrder order;
  return order;
}
int vpWatch(Mmachine* m)
{
  auto* node = static_cast<SNode*>(ww.MMreadPointer(m, MMpull(m)));
  node->GetOgreSceneNodePointer()->setListener(&deathOrder());
  return MMpush(m, ITOO(0));
}

}  // namespace

class Qv7BindingTest : public Qv7BufferTest {
 protected:
  void SetUp() override
  {
    Qv7BufferTest::SetUp();
    if (HasFatalFailure()) return;
    // A render buffer starts the renderer, with the scene managers' plug-ins.
    ASSERT_NE(create(), NIL);
    static const NativeDefinition rows[] = {
        {"_vpWatch", 1, "fun [QV7_OBJECT] I", vpWatch},
    };
    deathOrder().names.clear();
    // The harness's run() starts from the base environment: the package
    // joins it, or a script would not see its names.
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "qv7vptest", sizeof rows / sizeof rows[0], rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
  }
  void TearDown() override
  {
    if (kivoRoot)
      for (const char* name : {"bound", "doomed"})
        if (SScene* s = kivoRoot->GetScene(name)) kivoRoot->DeleteScene(s);
    Qv7BufferTest::TearDown();
  }
};

// A node's object takes its children's objects with it, children first:
// each callback deletes its node and clears its pointer word.
TEST_F(Qv7BindingTest, DestroyingANodesObjectRunsItsChildrensCallbacksFirst)
{
  const std::string globals =
      "typeof s = QV7_SCENE;; typeof p = QV7_OBJECT;; typeof a = QV7_OBJECT;; typeof b = QV7_OBJECT;;\n";
  EXPECT_EQ(run(globals + "fun alive(o) = if (QV7ObjectGetType o) == nil then 0 else 1;;\n"
                "fun main() = set s = QV7SceneCreate _channel \"bound\"; set p = QV7SceneNodeCreate s \"p\";\n"
                "  set a = QV7SceneNodeCreate s \"a\"; set b = QV7SceneNodeCreate s \"b\";\n"
                "  QV7ObjectLink a p; QV7ObjectLink b p; _vpWatch p; _vpWatch a; _vpWatch b;\n"
                "  QV7ObjectDestroy p; [(alive p) (alive a) (alive b)];;\n"
                "fun finish() = let QV7SceneNodeCreate s \"q\" -> q in\n"
                "  [(QV7SceneDelete s) (QV7SceneGetNumAnimations s) (alive q)];;"),
            "[0 0 0]");
  SScene* scene = kivoRoot->GetScene("bound");
  ASSERT_NE(scene, nullptr);
  const DeathOrder& order = deathOrder();
  ASSERT_EQ(order.names.size(), 3u);
  EXPECT_EQ(order.names[2], "p") << ::testing::PrintToString(order.names);
  for (const char* n : {"p", "a", "b"}) {
    EXPECT_FALSE(scene->NodeExist(n)) << n;
    EXPECT_LT(ww.OBJfindTM(&m, QV7plugin.types[QV7T_OBJECT], valueOf(n)), 0) << n;
  }
  // The scene's own root node stays.
  EXPECT_NE(scene->GetRootNode()->GetOgreSceneNodePointer(), nullptr);

  // A scene's object takes its nodes' objects, and the scene, with it.
  EXPECT_EQ(ScriptTest::call("finish"), 1);
  EXPECT_EQ(result, "[1 nil 0]");
  EXPECT_EQ(kivoRoot->GetScene("bound"), nullptr);
  EXPECT_FALSE(Ogre::Root::getSingleton().hasSceneManager("bound"));
}

// A scene destroyed by a render callback leaves the root's map and loses
// its pointer word at once; the renderer's scene goes after the frame.
TEST_F(Qv7BindingTest, ASceneDestroyedDuringAFrameGoesAfterTheFrame)
{
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\n"
                "fun pre(b, u) = QV7SceneDelete s; _keepI if (QV7SceneGetNumAnimations s) == nil then 0 else 1;;\n"
                "fun main() = set s = QV7SceneCreate _channel \"doomed\"; QV7CbBufferPreRender _buf @pre 0;\n"
                "  QV7SceneGetNumAnimations s;;"),
            "0");
  ASSERT_NE(kivoRoot->GetScene("doomed"), nullptr);
  struct Watch : Ogre::FrameListener {
    int calls = 0;
    bool mapped = true, made = false;
    bool frameEnded(const Ogre::FrameEvent&) override
    {
      calls++;
      mapped = kivoRoot->GetScene("doomed") != nullptr;
      made = Ogre::Root::getSingleton().hasSceneManager("doomed");
      return true;
    }
  } watch;
  Ogre::Root::getSingleton().addFrameListener(&watch);
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  Ogre::Root::getSingleton().removeFrameListener(&watch);
  EXPECT_EQ(keptI(), std::vector<int32_t>{ITOO(0)});
  ASSERT_EQ(watch.calls, 1);
  EXPECT_FALSE(watch.mapped);
  EXPECT_TRUE(watch.made) << "deleted inside the frame";
  EXPECT_FALSE(Ogre::Root::getSingleton().hasSceneManager("doomed"));
  EXPECT_EQ(kivoRoot->GetScene("doomed"), nullptr);
}
