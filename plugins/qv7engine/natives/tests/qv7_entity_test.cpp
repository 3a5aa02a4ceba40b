// "QV7Entity.pkg" in process: its 15 rows, nodes of other kinds and dead
// ones, sub-entity materials, visibility flags, levels of detail, minimum
// pixel size, resource groups, and skeleton files bound to entities with
// the objects of their bones and animations, through scripts on the engine
// loaded on Xvfb.
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubEntity.h>

#include <set>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_entity_fixture.h"

using namespace QV7;

namespace {

const Qv7ExpectedNative kNatives[] = {
    {"QV7EntityNumOfSubEntities", "fun [QV7_OBJECT] I"},
    {"QV7EntityGetMaterialByIndex", "fun [QV7_OBJECT I] QV7_MATERIAL"},
    {"QV7EntityMaterialList", "fun [QV7_OBJECT] [QV7_MATERIAL r1]"},
    {"QV7EntityAttachSkeleton", "fun [QV7_OBJECT P] QV7_OBJECT"},
    {"QV7EntityAttachSharedSkeleton", "fun [QV7_OBJECT P] QV7_OBJECT"},
    {"QV7EntityGetSkeleton", "fun [QV7_OBJECT] P"},
    {"QV7EntitySetMaterial", "fun [QV7_OBJECT QV7_MATERIAL I] I"},
    {"QV7EntityGetResourceGroup", "fun [QV7_OBJECT] S"},
    {"QV7EntitySetVisibilityFlags", "fun [QV7_OBJECT I] I"},
    {"QV7EntityGetVisibilityFlags", "fun [QV7_OBJECT] I"},
    {"QV7EntitySetVisibilityFlagIndexEnable", "fun [QV7_OBJECT I I] I"},
    {"QV7EntityGetVisibilityFlagIndexEnable", "fun [QV7_OBJECT I] I"},
    {"QV7EntityGenerateLOD", "fun [QV7_OBJECT I] I"},
    {"QV7EntitySetMinPixelSize", "fun [QV7_OBJECT F] I"},
    {"QV7EntityGetMinPixelSize", "fun [QV7_OBJECT] F"},
};

const LoggedLine kNotAnEntity{16, "Not an Entity type"};
const std::string kMissingLine =
    "Error: Unable to load skeleton 'gone.skeleton' for Mesh 'noskeleton.mesh'. This Mesh will not be animated.";

class Qv7EntityTest : public Qv7EntityNativesTest {
 protected:
  std::set<SBone*> boneSet(const SSkeleton* k)
  {
    std::set<SBone*> out;
    for (const auto& [name, bone] : k->GetBones()) out.insert(bone);
    return out;
  }
  // Every bone and animation of the skeleton has an object, a child of the
  // entity's; the bones are the skeleton's own.
  void expectObjectsUnder(const SSkeleton* k, const SEntity* e)
  {
    const std::pair<int, int64_t> father{QV7plugin.types[QV7T_OBJECT], handle(e)};
    for (const auto& [name, bone] : k->GetBones()) {
      SCOPED_TRACE(name);
      EXPECT_NE(objectOf(QV7T_OBJECT, bone), NIL);
      EXPECT_EQ(fatherOf(QV7T_OBJECT, bone), father);
      EXPECT_EQ(bone->GetSkeleton(), k);
    }
    for (const auto& [name, animation] : k->GetAnimations()) {
      SCOPED_TRACE(name);
      EXPECT_NE(objectOf(QV7T_ANIM, animation), NIL);
      EXPECT_EQ(fatherOf(QV7T_ANIM, animation), father);
      EXPECT_NE(animation->GetKivoIndex(), -1);
    }
  }
  // The scene's line for the name, and no skeleton loaded for it.
  static void expectRefused(const std::vector<LoggedLine>& l, const std::string& name)
  {
    const LoggedLine line{16, "An exception has occurred: Can not add node named \"" + name +
                                  "\", an element with the same name already exist!\n"};
    EXPECT_EQ(std::count(l.begin(), l.end(), line), 1) << ::testing::PrintToString(l);
    for (const LoggedLine& other : l) EXPECT_EQ(other.text.find("Skeleton: Loading"), std::string::npos) << other.text;
  }
  std::string attach(SEntity* e, const std::string& path, bool shared = false)
  {
    return on(std::string("(") + (shared ? "QV7EntityAttachSharedSkeleton" : "QV7EntityAttachSkeleton") + " o (_P \"" +
                  path + "\")) == o",
              e);
  }
};

}  // namespace

TEST_F(Qv7EntityTest, TheTableHasItsRowsInOrderWithTheirCountsAndSignatures)
{
  static_assert(std::size(kNatives) == QV7_ENTITY_ROWS);
  qv7ExpectNativeRows(pluginRecord().rows, kNatives);
  EXPECT_EQ(KIVOfreeEntity(), 0);
}

// Nil, a node of another kind and a dead entity: nil (a count of 0 for a
// node that has no sub-entities), and a line only where the table says.
TEST_F(Qv7EntityTest, NilNodesOfAnotherKindAndDeadEntitiesFail)
{
  const std::string mat = "(QV7EntityGetMaterialByIndex ball 0)";
  struct Case {
    std::string source;
    const char* node;
    LoggedLine line;  // mask -1: none
  } cases[] = {
      {"QV7EntitySetVisibilityFlags o 1", "nil", kNotAnEntity},
      {"QV7EntitySetVisibilityFlagIndexEnable o 1 1", "nil", kNotAnEntity},
      {"QV7EntitySetMinPixelSize o 1.0", "nil", kNotAnEntity},
      {"QV7EntityNumOfSubEntities o", "0", {-1, ""}},
      {"QV7EntityGetMaterialByIndex o 0", "nil", {-1, ""}},
      {"QV7EntityMaterialList o", "nil", {-1, ""}},
      {"QV7EntityAttachSkeleton o (_P \"robot.skeleton\")", "nil", {-1, ""}},
      {"QV7EntityAttachSharedSkeleton o (_P \"robot.skeleton\")", "nil", {-1, ""}},
      {"QV7EntityGetSkeleton o", "nil", {-1, ""}},
      {"QV7EntitySetMaterial o " + mat + " 0", "nil", {-1, ""}},
      {"QV7EntityGetResourceGroup o", "nil", {-1, ""}},
      {"QV7EntityGetVisibilityFlags o", "nil", {-1, ""}},
      {"QV7EntityGetVisibilityFlagIndexEnable o 1", "nil", {-1, ""}},
      {"QV7EntityGenerateLOD o 1", "nil", {-1, ""}},
      {"QV7EntityGetMinPixelSize o", "nil", {-1, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    for (SNode* other : {node("n"), static_cast<SNode*>(cam_)}) {
      EXPECT_EQ(on(c.source, other), c.node);
      const std::vector<LoggedLine> l = seen();
      if (c.line.mask == -1)
        EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
      else
        EXPECT_EQ(l, std::vector<LoggedLine>{c.line});
    }
  }
  // Nil and a dead entity: nil in every native; nil alone is named in the
  // list of materials. The dead value stays put: nothing collects.
  SEntity* dead = fileEntity("dead");
  m.gcLock++;
  const int32_t deadValue = objectOf(QV7T_OBJECT, dead);
  EXPECT_EQ(call("QV7ObjectDestroy", {deadValue}), ITOO(1));
  EXPECT_EQ(held(deadValue), nullptr);
  seen();
  for (const Qv7ExpectedNative& native : kNatives) {
    SCOPED_TRACE(native.name);
    std::vector<int32_t> args(static_cast<size_t>(qv7sig::arity(native.signature)), ITOO(1));
    for (int32_t entity : {NIL, deadValue}) {
      args[0] = entity;
      EXPECT_EQ(call(native.name, args), NIL);
      EXPECT_EQ(lastRc_, 0);
      const std::vector<LoggedLine> l = seen();
      if (entity == NIL && std::string(native.name) == "QV7EntityMaterialList")
        EXPECT_EQ(l, (std::vector<LoggedLine>{{16, "Entity is NULL\n"}}));
      else
        EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    }
  }
  m.gcLock--;
}

// A sub-entity's material is the scene's object of its name; an index
// outside the sub-entities, a material the scene does not know and a scene
// without object give nil, and the list leaves nothing behind.
TEST_F(Qv7EntityTest, SubEntityMaterialsAreTheScenesObjects)
{
  // The renderer materials the mesh names, each its own.
  const std::string g = s_->GetGroupName();
  const char* const names[] = {"Fixture/mixedA", "Fixture/mixedB", "Fixture/mixedC"};
  for (const char* name : names) Ogre::MaterialManager::getSingleton().create(name, g);
  SEntity* mix = fileEntity("mix", "mixed.mesh");
  ASSERT_EQ(mix->GetNumSubEntities(), 3u);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(on("(QV7EntityGetMaterialByIndex o " + std::to_string(i) + ") == QV7SceneGetMaterial s nil \"" +
                     names[i] + "\"",
                 mix),
              "1")
        << names[i];
  EXPECT_EQ(on("[(QV7EntityNumOfSubEntities o) (QV7EntityGetMaterialByIndex o 3) (QV7EntityGetMaterialByIndex o (-1))\n"
               " (QV7EntityGetMaterialByIndex o nil)]",
               mix),
            "[3 nil nil nil]");
  // The list's words are read before anything collects again.
  std::vector<int32_t> listed, expected;
  for (int32_t l = call("QV7EntityMaterialList", {objectOf(QV7T_OBJECT, mix)}); l != NIL; l = MMfetch(&m, OTOP(l), 1))
    listed.push_back(MMfetch(&m, OTOP(l), 0));
  for (const char* name : names) expected.push_back(objectOf(QV7T_MATERIAL, s_->GetMaterial(g, name, false)));
  EXPECT_EQ(std::count(expected.begin(), expected.end(), NIL), 0);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(on("let QV7EntityMaterialList o -> [a [b [c nil]]] in\n"
               "  [(a == QV7EntityGetMaterialByIndex o 0) (b == QV7EntityGetMaterialByIndex o 1)\n"
               "   (c == QV7EntityGetMaterialByIndex o 2)]",
               mix),
            "[1 1 1]");
  EXPECT_EQ(on("let QV7EntityMaterialList o -> [a rest] in [(a == QV7EntityGetMaterialByIndex o 0) rest]", node("ball")),
            "[1 nil]");

  // Setting: one sub-entity, then all; an index past them, a nil material.
  EXPECT_EQ(on("[(QV7EntitySetMaterial o (QV7EntityGetMaterialByIndex o 0) 2) (QV7EntitySetMaterial o nil 0)\n"
               " (QV7EntitySetMaterial o (QV7EntityGetMaterialByIndex o 0) 3)]",
               mix),
            "[1 nil nil]");
  Ogre::Entity* ogre = mix->getOgreEntityPointer();
  EXPECT_EQ(ogre->getSubEntity(1)->getMaterialName(), "Fixture/mixedB");
  EXPECT_EQ(ogre->getSubEntity(2)->getMaterialName(), "Fixture/mixedA");
  EXPECT_EQ(on("QV7EntitySetMaterial o (QV7EntityGetMaterialByIndex o 1) nil", mix), "1");
  EXPECT_EQ(on("QV7EntitySetMaterial o (QV7EntityGetMaterialByIndex o 1) (-4)", mix), "1");
  for (unsigned i = 0; i < 3; i++) EXPECT_EQ(ogre->getSubEntity(i)->getMaterialName(), "Fixture/mixedB") << i;

  // A renderer material the scene has not registered: nil, the list as a
  // whole too, with the stack as it was and no object made.
  Ogre::MaterialManager::getSingleton().create("Loose", g);
  ogre->getSubEntity(2)->setMaterialName("Loose", g);
  EXPECT_EQ(on("QV7EntityGetMaterialByIndex o 2", mix), "nil");
  const int materials = objects(QV7T_MATERIAL);
  const int32_t before = m.pp;
  EXPECT_EQ(call("QV7EntityMaterialList", {objectOf(QV7T_OBJECT, mix)}), NIL);
  EXPECT_EQ(lastRc_, 0);
  EXPECT_EQ(m.pp, before);
  EXPECT_EQ(objects(QV7T_MATERIAL), materials);

  // A scene without object: its entity's object is an orphan.
  SScene* bare = kivoRoot->CreateScene("bare");
  SEntity* lone = bare->CreateSphere(bare->GetGroupName(), "lone", 1, 8, 8);
  const int32_t entry = MMgetPP(&m);
  ASSERT_EQ(createObject(&m, channel_, lone, bare), 0);
  m.pp = entry;
  seen();
  EXPECT_EQ(on("[(QV7EntityGetMaterialByIndex o 0) (QV7EntityMaterialList o) (QV7EntityNumOfSubEntities o)\n"
               " (QV7EntityAttachSkeleton o (_P \"robot.skeleton\"))]",
               lone),
            "[nil nil 1 nil]");
  OBJdelTH(&m, QV7plugin.types[QV7T_OBJECT], handle(lone));
  kivoRoot->DeleteScene(bare);
}

// Nil flags are all 32 bits; only an enable of 1 sets a bit, and the
// engine takes an index modulo 32.
TEST_F(Qv7EntityTest, VisibilityFlagsAndTheirBits)
{
  auto* ball = static_cast<SEntity*>(node("ball"));
  struct Case {
    const char* source;
    const char* result;
    uint32_t flags;
  } cases[] = {
      {"QV7EntitySetVisibilityFlags o 5", "1", 5u},
      {"QV7EntityGetVisibilityFlags o", "5", 5u},
      {"QV7EntitySetVisibilityFlags o nil", "1", 0xFFFFFFFFu},
      {"QV7EntityGetVisibilityFlags o", "-1", 0xFFFFFFFFu},
      {"QV7EntitySetVisibilityFlagIndexEnable o 3 2", "1", 0xFFFFFFF7u},
      {"[(QV7EntityGetVisibilityFlagIndexEnable o 3) (QV7EntityGetVisibilityFlagIndexEnable o 4)]", "[0 1]",
       0xFFFFFFF7u},
      {"QV7EntitySetVisibilityFlagIndexEnable o 33 nil", "1", 0xFFFFFFF5u},
      {"[(QV7EntityGetVisibilityFlagIndexEnable o 1) (QV7EntityGetVisibilityFlagIndexEnable o 33)]", "[0 0]",
       0xFFFFFFF5u},
      {"QV7EntityGetVisibilityFlags o", "-11", 0xFFFFFFF5u},
      {"QV7EntitySetVisibilityFlagIndexEnable o 3 1", "1", 0xFFFFFFFDu},
      {"QV7EntitySetVisibilityFlagIndexEnable o nil 1", "nil", 0xFFFFFFFDu},
      {"QV7EntityGetVisibilityFlagIndexEnable o nil", "nil", 0xFFFFFFFDu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source, ball), c.result);
    EXPECT_EQ(ball->GetVisibilityFlags(), c.flags);
  }
  EXPECT_TRUE(seen().empty());
}

// Levels below the base one: a negative count is its size, nil and 0
// remove them; a mesh the renderer's generator fails on gives -1 with the
// exception's line.
TEST_F(Qv7EntityTest, GeneratedLevelsOfDetail)
{
  auto* ball = static_cast<SEntity*>(node("ball"));
  const Ogre::MeshPtr mesh = ball->GetMesh();
  struct Case {
    const char* source;
    int levels;  // with the base one
  } cases[] = {
      {"QV7EntityGenerateLOD o (-3)", 4},
      {"QV7EntityGenerateLOD o 0", 1},
      {"QV7EntityGenerateLOD o 2", 3},
      {"QV7EntityGenerateLOD o nil", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source, ball), "1");
    EXPECT_EQ(mesh->getNumLodLevels(), c.levels);
  }
  // The generator reduces triangle lists only; the engine refuses strips.
  SEntity* strip = fileEntity("strip", "strip.mesh");
  seen();
  EXPECT_EQ(on("QV7EntityGenerateLOD o 2", strip), "-1");
  const std::string refused = "Can not generate levels of detail for mesh \"strip.mesh\", a sub-mesh is not a triangle list!";
  const std::vector<LoggedLine> l = seen();
  EXPECT_EQ(std::count(l.begin(), l.end(), LoggedLine{16, "An exception has occurred: " + refused + "\n"}), 1)
      << ::testing::PrintToString(l);
  EXPECT_EQ(strip->GetMesh()->getNumLodLevels(), 1);
  EXPECT_EQ(on("QV7EntityGenerateLOD o 0", strip), "1");
}

TEST_F(Qv7EntityTest, MinimumPixelSizeResourceGroupAndSkeletonName)
{
  auto* ball = static_cast<SEntity*>(node("ball"));
  EXPECT_EQ(on("QV7EntitySetMinPixelSize o 1000.0", ball), "1");
  EXPECT_EQ(ball->GetMinPixelSize(), 1000.0f);
  EXPECT_EQ(OTOF(call("QV7EntityGetMinPixelSize", {objectOf(QV7T_OBJECT, ball)})), 1000.0f);
  EXPECT_EQ(on("QV7EntitySetMinPixelSize o nil", ball), "1");
  EXPECT_EQ(ball->GetMinPixelSize(), 0.0f);
  EXPECT_EQ(call("QV7EntityGetMinPixelSize", {objectOf(QV7T_OBJECT, ball)}), FTOO(0.0f));

  // The group after the scene's name; a group that is not the scene's is
  // named whole, a shorter one too.
  ASSERT_EQ(on("QV7GroupCreate s \"Props\"; QV7SphereCreate s \"Props\" \"prop\" nil nil nil; 1", ball), "1");
  SEntity* prefab = s_->CreateEntity("prefab", 0);
  ASSERT_EQ(bind(prefab), 0);
  SEntity* brief = s_->CreateEntity("brief", "ma", ball->GetMesh());
  ASSERT_EQ(bind(brief), 0);
  SEntity* pending = s_->CreateEntity(s_->GetGroupName(), "pending", "noskeleton.mesh", true);
  ASSERT_EQ(bind(pending), 0);
  struct Case {
    SEntity* entity;
    const char* group;
  } cases[] = {{ball, "\"General\""}, {static_cast<SEntity*>(node("prop")), "\"Props\""},
               {prefab, "\"General\""}, {brief, "\"ma\""}, {pending, "nil"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity->GetName());
    EXPECT_EQ(on("QV7EntityGetResourceGroup o", c.entity), c.group);
    EXPECT_EQ(on("QV7EntityGetSkeleton o", c.entity), "nil");
  }
  EXPECT_EQ(s_->GetName(), "main");
  EXPECT_EQ(brief->GetGroupName(), "ma");
}

// A skeleton file bound to an entity of noskeleton.mesh: its node, named
// by the entity and the file's stem, the objects of its bones and its
// animations under the entity's, no track objects yet; a path with
// backslashes reads with slashes. The same skeleton again keeps all of it;
// another takes its place and its objects go.
TEST_F(Qv7EntityTest, AttachingASkeletonMakesItsNodeAndTheObjectsOfItsBonesAndAnimations)
{
  SEntity* e = fileEntity("e");
  ASSERT_EQ(e->getOgreEntityPointer()->hasSkeleton(), false);
  const int nodes = objects(QV7T_OBJECT), animations = objects(QV7T_ANIM), tracks = objects(QV7T_ANIMTRACK);
  EXPECT_EQ(attach(e, "robot.skeleton"), "1");
  seen();
  auto* k = dynamic_cast<SSkeleton*>(node("e.robot"));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(e->GetSkeleton(), k);
  EXPECT_FALSE(k->IsShared());
  EXPECT_EQ(k->GetNumBones(), 3);
  EXPECT_NE(node("e.Spine"), nullptr);
  EXPECT_EQ(k->GetNumAnimations(), 2u);
  expectObjectsUnder(k, e);
  EXPECT_EQ(objects(QV7T_OBJECT), nodes + 3);
  EXPECT_EQ(objects(QV7T_ANIM), animations + 2);
  EXPECT_EQ(objects(QV7T_ANIMTRACK), tracks);
  EXPECT_EQ(objectOf(QV7T_OBJECT, k), NIL);
  EXPECT_EQ(on("QV7EntityGetSkeleton o", e), "\"robot.skeleton\"");
  ASSERT_TRUE(e->getOgreEntityPointer()->hasSkeleton());
  const size_t registered = s_->GetNodes().size();
  // The renderer draws the skinned entity, its sub-entities still the
  // engine's.
  frames();
  EXPECT_TRUE(e->getOgreEntityPointer()->getSubEntity(0)->getUserObjectBindings().getUserAny("SEntity").has_value());

  // Again: the node, its bones and every object stay. The objects are
  // kept by script globals, which follow them when the heap moves.
  ASSERT_EQ(load("typeof oldBones = [QV7_OBJECT r1];; typeof oldAnims = [QV7_ANIM QV7_ANIM];;\n"
                 "fun same(a, b) = if a == nil then b == nil else if b == nil then 0 else\n"
                 "  let a -> [x r] in let b -> [y q] in x == y && same r q;;",
                 "kept"),
            0);
  ASSERT_EQ(on("set oldBones = QV7BoneListFromMesh o;\n"
               "  set oldAnims = [(QV7ObjectGetAnimation o \"walk\") (QV7ObjectGetAnimation o \"wave\")];\n"
               "  let oldAnims -> [walk wave] in [(oldBones != nil) (walk != nil) (wave != nil)]",
               e),
            "[1 1 1]");
  EXPECT_EQ(attach(e, "robot.skeleton"), "1");
  EXPECT_EQ(node("e.robot"), k);
  EXPECT_EQ(on("let oldAnims -> [walk wave] in\n"
               "  [(same oldBones QV7BoneListFromMesh o) (walk == QV7ObjectGetAnimation o \"walk\")\n"
               "   (wave == QV7ObjectGetAnimation o \"wave\")]",
               e),
            "[1 1 1]");
  EXPECT_EQ(objects(QV7T_OBJECT), nodes + 3);
  EXPECT_EQ(objects(QV7T_ANIM), animations + 2);

  // The copy in sub/, named with a backslash: another skeleton of the same
  // stem. The old node's objects die with it; the new node's bones are of
  // the new skeleton.
  EXPECT_EQ(attach(e, "sub\\\\robot.skeleton"), "1");
  EXPECT_EQ(on("QV7EntityGetSkeleton o", e), "\"sub/robot.skeleton\"");
  int dead = 0;
  for (int32_t l = valueOf("oldBones"); l != NIL; l = MMfetch(&m, OTOP(l), 1), dead++)
    EXPECT_EQ(held(MMfetch(&m, OTOP(l), 0)), nullptr);
  EXPECT_EQ(dead, 3);
  for (int i = 0; i < 2; i++) EXPECT_EQ(held(MMfetch(&m, OTOP(valueOf("oldAnims")), i)), nullptr) << i;
  auto* k2 = dynamic_cast<SSkeleton*>(node("e.robot"));
  ASSERT_NE(k2, nullptr);
  EXPECT_EQ(e->GetSkeleton(), k2);
  EXPECT_EQ(k2->GetOgreSkeletonPointer()->getName(), "sub/robot.skeleton");
  expectObjectsUnder(k2, e);
  EXPECT_EQ(s_->GetNodes().size(), registered) << "the old node and bones are gone";
  EXPECT_EQ(objects(QV7T_OBJECT), nodes + 3);
  EXPECT_EQ(objects(QV7T_ANIM), animations + 2);
  frames();
}

// A skeleton without bones and one the renderer cannot load (it says so
// and goes on) change nothing: the entity object comes back, an entity
// with a skeleton keeps it and its objects.
TEST_F(Qv7EntityTest, ASkeletonWithoutBonesOrWithoutFileChangesNothing)
{
  SEntity* e = fileEntity("e");
  const Ogre::MeshPtr mesh = e->GetMesh();
  const int nodes = objects(QV7T_OBJECT);
  for (int again = 0; again < 2; again++) {
    SCOPED_TRACE(again);
    EXPECT_EQ(attach(e, "noroots.skeleton"), "1");
    EXPECT_EQ(attach(e, "gone.skeleton"), "1");
    const std::vector<LoggedLine> l = seen();
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const LoggedLine& line) { return line.mask == 2 && line.text.rfind(kMissingLine, 0) == 0; }),
              1)
        << ::testing::PrintToString(l);
    EXPECT_EQ(e->GetSkeleton(), nullptr);
    EXPECT_FALSE(e->getOgreEntityPointer()->hasSkeleton());
    EXPECT_EQ(mesh->getSkeletonName(), "");
    EXPECT_EQ(objects(QV7T_OBJECT), nodes);
    EXPECT_EQ(on("QV7EntityGetSkeleton o", e), "nil");
  }
  ASSERT_EQ(attach(e, "robot.skeleton"), "1");
  SSkeleton* k = e->GetSkeleton();
  ASSERT_NE(k, nullptr);
  const std::set<SBone*> bones = boneSet(k);
  for (const char* path : {"gone.skeleton", "noroots.skeleton"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(attach(e, path), "1");
    EXPECT_EQ(e->GetSkeleton(), k);
    EXPECT_EQ(boneSet(k), bones);
    EXPECT_EQ(objects(QV7T_OBJECT), nodes + 3);
    expectObjectsUnder(k, e);
    EXPECT_EQ(e->getOgreEntityPointer()->getSkeleton()->getName(), "robot.skeleton");
    EXPECT_EQ(mesh->getSkeletonName(), "robot.skeleton");
  }
  frames();
}

// The name of the skeleton's node held by another node: the scene's
// exception is logged, nil comes back and nothing is made.
TEST_F(Qv7EntityTest, ASkeletonNodeNameAnotherNodeHoldsIsLoggedAndGivesNil)
{
  SEntity* e = fileEntity("e");
  ASSERT_EQ(bind(s_->CreateNode("e.robot")), 0);
  const int nodes = objects(QV7T_OBJECT);
  const size_t registered = s_->GetNodes().size();
  seen();
  EXPECT_EQ(on("QV7EntityAttachSkeleton o (_P \"robot.skeleton\")", e), "nil");
  expectRefused(seen(), "e.robot");
  EXPECT_EQ(e->GetSkeleton(), nullptr);
  EXPECT_EQ(objects(QV7T_OBJECT), nodes);
  EXPECT_EQ(s_->GetNodes().size(), registered);
  // Shared, the node of that name is no skeleton to share.
  SNode* holder = s_->CreateNode("holder");
  ASSERT_EQ(bind(holder), 0);
  ASSERT_EQ(bind(s_->CreateNode("holder.robot")), 0);
  e->AttachToParent(holder);
  seen();
  EXPECT_EQ(on("QV7EntityAttachSharedSkeleton o (_P \"robot.skeleton\")", e), "nil");
  expectRefused(seen(), "holder.robot");
  EXPECT_EQ(e->GetSkeleton(), nullptr);
}

// Entities under one parent share one node named by the parent; the second
// gets no new objects. Without a parent the word is "scene".
TEST_F(Qv7EntityTest, SharedSkeletonsAreOneNodeOfTheParent)
{
  SNode* holder = s_->CreateNode("holder");
  ASSERT_EQ(bind(holder), 0);
  SEntity* a = fileEntity("a");
  SEntity* b = fileEntity("b");
  a->AttachToParent(holder);
  b->AttachToParent(holder);
  EXPECT_EQ(attach(a, "robot.skeleton", true), "1");
  auto* k = dynamic_cast<SSkeleton*>(node("holder.robot"));
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(k->IsShared());
  EXPECT_EQ(a->GetSkeleton(), k);
  expectObjectsUnder(k, a);
  const int nodes = objects(QV7T_OBJECT), animations = objects(QV7T_ANIM);
  const size_t registered = s_->GetNodes().size();
  EXPECT_EQ(attach(b, "robot.skeleton", true), "1");
  EXPECT_EQ(b->GetSkeleton(), k);
  EXPECT_EQ(objects(QV7T_OBJECT), nodes);
  EXPECT_EQ(objects(QV7T_ANIM), animations);
  EXPECT_EQ(s_->GetNodes().size(), registered);
  EXPECT_EQ(b->getOgreEntityPointer()->getSkeleton(), a->getOgreEntityPointer()->getSkeleton());
  EXPECT_EQ(on("QV7EntityGetSkeleton o", b), "\"robot.skeleton\"");
  frames();

  // The node of that name shows robot.skeleton, not the copy in sub/: no
  // sharing, and the mesh the three entities show keeps its skeleton.
  SEntity* d = fileEntity("d");
  d->AttachToParent(holder);
  seen();
  EXPECT_EQ(on("QV7EntityAttachSharedSkeleton o (_P \"sub/robot.skeleton\")", d), "nil");
  const std::vector<LoggedLine> l = seen();
  const LoggedLine refused{16, "An exception has occurred: Can not share skeleton node \"holder.robot\": it shows "
                               "skeleton \"robot.skeleton\", not \"sub/robot.skeleton\"!\n"};
  EXPECT_EQ(std::count(l.begin(), l.end(), refused), 1) << ::testing::PrintToString(l);
  EXPECT_EQ(d->GetSkeleton(), nullptr);
  EXPECT_EQ(d->GetMesh()->getSkeletonName(), "robot.skeleton");
  EXPECT_EQ(a->getOgreEntityPointer()->getSkeleton()->getName(), "robot.skeleton");
  frames();

  SEntity* c = fileEntity("c");
  c->DetachFromParent();
  ASSERT_EQ(c->GetParentSceneNode(), nullptr);
  EXPECT_EQ(attach(c, "robot.skeleton", true), "1");
  auto* free = dynamic_cast<SSkeleton*>(node("scene.robot"));
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(c->GetSkeleton(), free);
  expectObjectsUnder(free, c);
}
