// Scenes and nodes as script objects, through a test-only package until the
// engine's own object natives exist: `_vpScene name`, `_vpNode scene name`,
// `_vpAttach child parent`, `_vpDestroy node`, `_vpDestroyScene scene` and
// `_vpAlive` / `_vpSceneAlive` (1 while the pointer word is set). They make
// the engine objects and bind them with the same create functions the
// natives will call; destruction goes through the kernel's object table.
#include <OgreRoot.h>
#include <OgreSceneNode.h>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

using namespace QV7;

namespace {

// The create functions leave the object, or nil, on top either way.
int pushBound(Mmachine*, int) { return 0; }

int vpScene(Mmachine* m)
{
  const std::string name = scriptStringAt(m, MMpull(m));
  SScene* scene = kivoRoot->CreateScene(name);
  return pushBound(m, createScene(m, ITOO(7), scene));
}

int vpNode(Mmachine* m)
{
  const std::string name = scriptStringAt(m, MMpull(m));
  auto* scene = static_cast<SScene*>(ww.MMreadPointer(m, MMpull(m)));
  return pushBound(m, createObject(m, ITOO(7), scene->CreateNode(name), scene));
}

int vpAttach(Mmachine* m)
{
  auto* parent = static_cast<SNode*>(ww.MMreadPointer(m, MMpull(m)));
  auto* child = static_cast<SNode*>(ww.MMreadPointer(m, MMpull(m)));
  child->AttachToParent(parent);
  return MMpush(m, ITOO(0));
}

int destroy(Mmachine* m, QV7type type)
{
  const int32_t value = MMpull(m);
  return MMpush(m, ITOO(ww.OBJdelTM(m, QV7plugin.types[type], value)));
}
int vpDestroy(Mmachine* m) { return destroy(m, QV7T_OBJECT); }
int vpDestroyScene(Mmachine* m) { return destroy(m, QV7T_SCENE); }

int vpAlive(Mmachine* m) { return MMpush(m, ITOO(ww.MMreadPointer(m, MMpull(m)) ? 1 : 0)); }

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
        {"_vpScene", 1, "fun [S] QV7_SCENE", vpScene},
        {"_vpNode", 2, "fun [QV7_SCENE S] QV7_OBJECT", vpNode},
        {"_vpAttach", 2, "fun [QV7_OBJECT QV7_OBJECT] I", vpAttach},
        {"_vpDestroy", 1, "fun [QV7_OBJECT] I", vpDestroy},
        {"_vpDestroyScene", 1, "fun [QV7_SCENE] I", vpDestroyScene},
        {"_vpAlive", 1, "fun [QV7_OBJECT] I", vpAlive},
        {"_vpSceneAlive", 1, "fun [QV7_SCENE] I", vpAlive},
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
  EXPECT_EQ(run(globals + "fun main() = set s = _vpScene \"bound\"; set p = _vpNode s \"p\"; set a = _vpNode s \"a\";\n"
                "  set b = _vpNode s \"b\"; _vpAttach a p; _vpAttach b p; _vpWatch p; _vpWatch a; _vpWatch b;\n"
                "  _vpDestroy p; [_vpAlive p _vpAlive a _vpAlive b];;\n"
                "fun finish() = let _vpNode s \"q\" -> q in (_vpDestroyScene s; [_vpSceneAlive s _vpAlive q]);;"),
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
  EXPECT_EQ(result, "[0 0]");
  EXPECT_EQ(kivoRoot->GetScene("bound"), nullptr);
  EXPECT_FALSE(Ogre::Root::getSingleton().hasSceneManager("bound"));
}

// A scene destroyed by a render callback leaves the root's map and loses
// its pointer word at once; the renderer's scene goes after the frame.
TEST_F(Qv7BindingTest, ASceneDestroyedDuringAFrameGoesAfterTheFrame)
{
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\n"
                "fun pre(b, u) = _vpDestroyScene s; _keepI _vpSceneAlive s;;\n"
                "fun main() = set s = _vpScene \"doomed\"; QV7CbBufferPreRender _buf @pre 0; _vpSceneAlive s;;"),
            "1");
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
