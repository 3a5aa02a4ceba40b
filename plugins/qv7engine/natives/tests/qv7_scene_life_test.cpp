// Scenes made, cleared and deleted by scripts: the scene's object and its
// root node's, the partitions as locations of the scene's group, a heap too
// small for the binding, and a clear of a scene that holds one of each
// kind of object.
#include <OgreCompositorManager.h>
#include <OgreResourceGroupManager.h>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

using namespace QV7;

TEST_F(Qv7SceneNativesTest, CreatingNeedsAWindowThenBindsTheSceneAndItsRootNode)
{
  EXPECT_EQ(run("fun main() = QV7SceneCreate _channel \"main\";;"), "nil");
  EXPECT_TRUE(saw(seen(), {2, "QV7SceneCreate Error: Create a window first to initialise ressources."}));
  EXPECT_EQ(scene("main"), nullptr);

  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\n"
                "fun main() = set s = QV7SceneCreate _channel \"main\";\n"
                "  [(s != nil) (QV7SceneCreate _channel nil) (QV7SceneCreate nil \"other\")];;"),
            "[1 nil nil]");
  EXPECT_EQ(scene("other"), nullptr);
  SScene* s = scene("main");
  ASSERT_NE(s, nullptr);
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_SCENE], handle(s));
  ASSERT_GE(record, 0);
  EXPECT_EQ(MMfetch(&m, record, OBJ_CHANNEL), ITOO(7));
  EXPECT_EQ(MMfetch(&m, record, OBJ_FATHER_TYPE), ITOO(-1));
  EXPECT_EQ(held<SScene>(objectOf(QV7T_SCENE, s)), s);
  // The root node's object is the scene object's child.
  const int32_t root = OBJfindTH(&m, QV7plugin.types[QV7T_OBJECT], handle(s->GetRootNode()));
  ASSERT_GE(root, 0);
  EXPECT_EQ(MMfetch(&m, root, OBJ_FATHER_TYPE), ITOO(QV7plugin.types[QV7T_SCENE]));
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, root, OBJ_FATHER_HANDLE)), handle(s));
  EXPECT_EQ(MMfetch(&m, root, OBJ_CHANNEL), ITOO(7));

  // One read-only, flat location per partition, in their order, slashes only.
  const Ogre::ResourceGroupManager::LocationList& where =
      Ogre::ResourceGroupManager::getSingleton().getResourceLocationList("mainGeneral");
  std::vector<std::string> names;
  for (const Ogre::ResourceGroupManager::ResourceLocation& l : where) {
    names.push_back(l.archive->getName());
    EXPECT_EQ(l.archive->getType(), "KivoFileSystem");
    EXPECT_TRUE(l.archive->isReadOnly());
    EXPECT_FALSE(l.recursive);
  }
  EXPECT_EQ(names, (std::vector<std::string>{parts_ + "/one/", parts_ + "/two/"}));

  // A second scene of the name: the root's refusal, and the first stays.
  seen();
  EXPECT_EQ(run("fun main() = QV7SceneCreate _channel \"main\";;"), "nil");
  const std::vector<LoggedLine> refused = seen();
  EXPECT_TRUE(saw(refused, {16, "An exception has occurred: Can not add Scene named \"main\", an element with the same "
                                "name already exist!\nCreate a buffer first\n"}))
      << ::testing::PrintToString(refused);
  EXPECT_EQ(scene("main"), s);
}

// Whatever allocation fails on the way, the native gives nil and the
// out-of-memory code, and no scene is left in the root. The room grows one
// word a call, so every allocation of the binding fails once, the last
// before the first success being the root node's object.
TEST_F(Qv7SceneNativesTest, AHeapTooSmallForTheBindingLeavesNoScene)
{
  ASSERT_NE(create(), NIL);
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;  // no growth
  const auto arguments = [this] {
    MMpush(&m, ITOO(7));
    Mpushstrbloc(&m, "tight");
  };
  int made = 0, refused = 0;
  for (int32_t left = 0; made < 3 && left < 4000; left++) {
    SCOPED_TRACE(left);
    int32_t result = NIL;
    const int rc = callTight("QV7SceneCreate", 2, arguments, left, &result);
    ASSERT_NE(rc, -2);
    if (rc == 0) {
      made++;
      ASSERT_NE(result, NIL);
      SScene* s = scene("tight");
      ASSERT_NE(s, nullptr);
      EXPECT_GE(OBJfindTH(&m, QV7plugin.types[QV7T_OBJECT], handle(s->GetRootNode())), 0);
      OBJdelTM(&m, QV7plugin.types[QV7T_SCENE], result);
    } else {
      refused++;
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(result, NIL);
    }
    EXPECT_EQ(scene("tight"), nullptr);
    EXPECT_TRUE(kivoRoot->GetSceneList().empty());
  }
  MAX_TAPE_SIZE = savedMax;
  EXPECT_GT(made, 0);
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(saw(seen(), {2, "MMstorePointer: MMmalloc failed with size 2\n"}));
}

// The same for a sequence: one that cannot be bound is deleted again, its
// name free for the next.
TEST_F(Qv7SceneNativesTest, ASequenceThatCannotBeBoundIsDeleted)
{
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("fun main() = QV7SceneCreate _channel \"main\"; 1;;"), "1");
  SScene* s = scene("main");
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;
  // The scene's value is read from its record, where collections keep it.
  const auto arguments = [this, s] {
    MMpush(&m, objectOf(QV7T_SCENE, s));
    Mpushstrbloc(&m, "seq");
  };
  int made = 0, refused = 0;
  for (int32_t left = 0; made == 0 && left < 4000; left++) {
    SCOPED_TRACE(left);
    int32_t result = NIL;
    const int rc = callTight("QV7SceneCreateAnimationSequence", 2, arguments, left, &result);
    ASSERT_NE(rc, -2);
    if (rc == 0) {
      made++;
      EXPECT_NE(result, NIL);
      EXPECT_NE(s->GetAnimation("seq"), nullptr);
    } else {
      refused++;
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(result, NIL);
      EXPECT_EQ(s->GetAnimation("seq"), nullptr);
      EXPECT_EQ(s->GetNumAnimations(), 0);
    }
  }
  MAX_TAPE_SIZE = savedMax;
  EXPECT_EQ(made, 1);
  EXPECT_GT(refused, 0);
}

namespace {

class Qv7SceneClearTest : public Qv7SceneNativesTest {
 protected:
  int32_t take(int rc)
  {
    EXPECT_EQ(rc, 0);
    return MMpull(&m);
  }
};

}  // namespace

// A scene holding one of each kind of object the clear deletes, those the
// natives cannot make yet made and bound in C++.
TEST_F(Qv7SceneClearTest, ClearingDeletesTheObjectsOfTheSceneAndKeepsItsOwn)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  EXPECT_EQ(run("typeof s = QV7_SCENE;; typeof n = QV7_OBJECT;; typeof c = QV7_OBJECT;; typeof p = QV7_OBJECT;;\n"
                "typeof q = QV7_ANIM;; typeof t = QV7_TEXTURE;; typeof g = QV7_TERRAIN;;\n"
                "typeof w = QV7_PHYSICMATERIAL;; typeof x = QV7_PHYSICMATERIAL;;\n"
                "fun cb(scene, u, v) = _keepI u;;\n"
                "fun main() = set s = QV7SceneCreate _channel \"main\";\n"
                "  set n = QV7SceneNodeCreate s \"top\"; set c = QV7SceneNodeCreate s \"child\";\n"
                "  set p = QV7PlaneCreate s nil \"floor\" [4.0 2.0] nil nil;\n"
                "  set q = QV7SceneCreateAnimationSequence s \"seq\";\n"
                "  set g = QV7TerrainCreate s \"land\";\n"
                "  set w = QV7PhysicsMaterialCreate s \"wood\"; set x = QV7PhysicsMaterialCreate s \"metal\";\n"
                "  QV7PhysicsMaterialCreate s \"wood\";\n"
                "  QV7CbScenePreRender s @cb 5; 1;;\n"
                "fun texture() = set t = QV7SceneGetTexture s nil \"tex\"; 1;;\n"
                "fun clear() = QV7SceneClear s;;\n"
                "fun after() = [(QV7SceneGetNode s \"top\") (QV7SceneGetAnimation s \"seq\")\n"
                "  (QV7SceneGetNumAnimations s) (QV7SceneClear s)];;"),
            "1");
  // No collection moves a block while C++ holds the values.
  m.gcLock++;
  SScene* s = scene("main");
  ASSERT_NE(s, nullptr);
  const std::string group = s->GetGroupName();
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem", group, false,
                                                                 true);
  s->GetNode("child")->AttachToParent(s->GetNode("top"));
  // An entity with its skeleton and a bone bound, a node without object,
  // materials and a texture with and without objects.
  SEntity* robot = s->CreateEntity(group, "robot", "robot.mesh", false);
  SSkeleton* skeleton = s->CreateSkeleton("robot.robot", robot, false);
  SBone* arm = skeleton->GetBone("robot.Arm");
  ASSERT_NE(arm, nullptr);
  std::vector<int32_t> values;
  values.push_back(take(createObject(&m, ITOO(7), robot, s)));
  values.push_back(take(createBone(&m, ITOO(7), arm, s, robot)));
  s->CreateNode("unbound");
  values.push_back(take(createMaterial(&m, ITOO(7), s->CreateMaterial(group, "bound", false), s)));
  s->CreateMaterial(group, "loose", false);
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 2, 2);
  s->CreateTexture(group, "loose", image);
  Ogre::TextureManager::getSingleton().createManual("tex", group, Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
  EXPECT_EQ(ScriptTest::call("texture"), 1);
  // Physics materials with their pairs' objects ("wood" made twice is one
  // material with no further pair), and one without objects.
  QV7::SPhysicWorld* world = s->GetPhysicsWorld();
  QV7::SMaterialID* loose = world->CreatePhysicMaterialID("loose");
  world->CreatePhysicMaterialPair(loose, loose);
  ASSERT_EQ(world->GetMaterialPairs().size(), 4u);
  for (const char* g : {"n", "c", "p", "q", "t", "g", "w", "x"}) values.push_back(valueOf(g));
  for (size_t i = 0; i < values.size(); i++) ASSERT_NE(held(values[i]), nullptr) << i;
  const int32_t rootValue = objectOf(QV7T_OBJECT, s->GetRootNode());
  ASSERT_NE(rootValue, NIL);

  // Two windows, this scene's and another's, each with stereo and a
  // compositor on its viewport.
  const int32_t second = call("QV7BufferCreate", {ITOO(7), window(), ITOO(0), ITOO(0), ITOO(160), ITOO(120)});
  SWindow* windows[2] = {windowOf(buffer), windowOf(second)};
  ASSERT_NE(windows[1], nullptr);
  SScene* other = kivoRoot->CreateScene("other");
  SCamera* cameras[2] = {s->CreateCamera("cam"), other->CreateCamera("cam")};
  SViewPort* views[2];
  for (int i = 0; i < 2; i++) {
    float l = 0, tp = 0, w = 1, h = 1;
    views[i] = windows[i]->CreateViewport(cameras[i], 0, l, tp, w, h);
    windows[i]->SetStereoMode(1);
    views[i]->CreateCompositor("Glass", "");
    ASSERT_EQ(views[i]->GetCompositorList().size(), 1u);
  }

  EXPECT_EQ(ScriptTest::call("clear"), 1);
  EXPECT_EQ(result, "1");
  for (size_t i = 0; i < values.size(); i++) EXPECT_EQ(held(values[i]), nullptr) << i;
  for (QV7type type : {QV7T_OBJECT, QV7T_MATERIAL, QV7T_TEXTURE, QV7T_ANIM, QV7T_TERRAIN, QV7T_PHYSICMATERIAL})
    for (int32_t v : values) EXPECT_LT(OBJfindTM(&m, QV7plugin.types[type], v), 0);
  EXPECT_TRUE(world->GetMaterials().empty());
  EXPECT_TRUE(world->GetMaterialPairs().empty());
  EXPECT_TRUE(s->GetNodes().empty());
  EXPECT_TRUE(s->GetMaterialRegistry().empty());
  EXPECT_TRUE(s->GetTextureRegistry().empty());
  EXPECT_TRUE(s->GetTerrains().empty());
  EXPECT_EQ(s->GetNumAnimations(), 0);
  for (const char* t : {"loose", "tex"}) EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(t, group)) << t;
  // The scene's object and its root node's live on.
  EXPECT_EQ(objectOf(QV7T_OBJECT, s->GetRootNode()), rootValue);
  EXPECT_EQ(held<SScene>(valueOf("s")), s);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(windows[i]->GetStereoMode(), 0) << i;
    EXPECT_TRUE(views[i]->GetCompositorList().empty()) << i;
  }
  m.gcLock--;

  // The callbacks stay, the lookups find nothing, a second clear works.
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), std::vector<int32_t>{ITOO(5)});
  EXPECT_EQ(ScriptTest::call("after"), 1);
  EXPECT_EQ(result, "[nil nil 0 1]");
  for (int i = 0; i < 2; i++) windows[i]->DeleteViewport(views[i]);
  kivoRoot->DeleteScene(other);
}

// Inside a frame render the clear refuses, changing nothing.
TEST_F(Qv7SceneClearTest, ClearingFromARenderCallbackIsRefused)
{
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\n"
                "fun pre(b, u) = _keepI if (QV7SceneClear s) == nil then 0 else 1; 0;;\n"
                "fun main() = set s = QV7SceneCreate _channel \"main\"; QV7SceneNodeCreate s \"kept\";\n"
                "  QV7CbBufferPreRender _buf @pre 0; 1;;"),
            "1");
  keptI().clear();
  seen();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), std::vector<int32_t>{ITOO(0)});
  EXPECT_EQ(count(seen(), {2, "QV7SceneClear: Can not be called in a render callback\n"}), 1);
  EXPECT_NE(scene("main")->GetNode("kept"), nullptr);
}

// Deleting gives 1, also for a scene already gone; the old value is nil to
// every other scene native.
TEST_F(Qv7SceneNativesTest, DeletingGivesOneAndLeavesADeadValue)
{
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("fun main() = let QV7SceneCreate _channel \"main\" -> s in\n"
                "  let QV7SceneNodeCreate s \"n\" -> n in\n"
                "  [(QV7SceneDelete s) (QV7SceneDelete s) (QV7SceneDelete nil) (QV7SceneClear nil)\n"
                "   (QV7SceneClear s) (QV7SceneNodeCreate s \"m\") (QV7SceneGetNode s \"n\") (QV7SceneGetObject s \"n\")\n"
                "   (QV7SceneGetMaterial s nil \"m\") (QV7SceneGetTexture s nil \"t\")\n"
                "   (QV7PlaneCreate s nil \"p\" [1.0 1.0] nil nil) (QV7SphereCreate s nil \"b\" nil nil nil)\n"
                "   (QV7ConeCreate s nil \"c\" nil nil nil) (QV7OctahedronCreate s nil \"o\" nil nil nil)\n"
                "   (QV7SceneCreateAnimationSequence s \"q\") (QV7SceneGetAnimation s \"q\")\n"
                "   (QV7SceneGetNumAnimations s)];;"),
            "[1 1 nil nil nil nil nil nil nil nil nil nil nil nil nil nil nil]");
  EXPECT_EQ(scene("main"), nullptr);
  EXPECT_FALSE(Ogre::Root::getSingleton().hasSceneManager("main"));
}
