// The load and convert rows in process, on paths the harness passes as they
// stand (a real kivo's own lookups never give one with backslashes).
#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSkeletonInstance.h>

#include "plugins/qv7engine/animation/qv7_anim.h"

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

namespace {

// Adds a models directory in the first partition to the scene fixture, holding a one-quad glTF
// file. The scripts name models by paths built from models_, so that no lookup changes the
// spelling under test.
class Qv7ImportNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    // The base runs first because parts_ is read just below.
    Qv7SceneNativesTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this check
    // the rest would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    models_ = parts_ + "/one/models";
    fs::create_directories(models_);
    writeText(models_ + "/quad.gltf", quadGltf("Quad"));
  }
  // The groups of the scene's entities.
  std::vector<std::string> entityGroups()
  {
    std::vector<std::string> groups;
    // Gives one entry for each entity node, so the result also counts the entities, and a group
    // used twice appears twice.
    for (const auto& [name, node] : scene("main")->GetNodes())
      if (node->GetNodeType() == QV7::SNode::SO_ENTITY) groups.push_back(static_cast<QV7::SEntity*>(node)->GetGroupName());
    return groups;
  }
  std::string models_;
};

TEST_F(Qv7ImportNativesTest, BackslashesAndGroups)
{
  ASSERT_NE(create(), NIL);
  // The script passes "X" to a scene called "main", which makes "mainX". The false keeps the group
  // out of OGRE's global pool, so its resources are found only by naming the group.
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("mainX", false);
  // Backslashes are slashes; nil is the scene's own group, X the scene's
  // name followed by X; nil arguments answer nil.
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\nfun main() = set s = QV7SceneCreate _channel \"main\";\n"
                "  let QV7SceneNodeCreate s \"n\" -> n in\n"
                "  [(QV7SceneLoadFile s nil _P \"" + models_ + "\\\\quad.gltf\" n 0)\n"
                "   (QV7SceneLoadFileEx s \"X\" _P \"" + models_ + "/quad.gltf\" n 0 nil)\n"
                "   (QV7SceneLoadFile s nil nil n 0) (QV7SceneLoadFile s nil _P \"x\" nil 0)\n"
                "   (QV7SceneConvertFile nil \"out\" 0) (QV7SceneConvertFileEx _P \"x\" nil 0 1.0)];;"),
            "[1 1 nil nil nil nil]");
  // Two entries are expected for six calls: the four that answer nil must leave no entity behind.
  std::vector<std::string> groups = entityGroups();
  // Sorting frees the comparison from the order of the node map; "mainGeneral" comes first because
  // G sorts before X.
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"mainGeneral", "mainX"}));
}

TEST_F(Qv7ImportNativesTest, ConversionsLandInTheFirstPartition)
{
  ASSERT_NE(create(), NIL);
  fs::create_directories(models_ + "/dir");
  writeText(models_ + "/dir/my car.gltf", quadGltf("Body"));
  // The C++ literal leaves two backslashes per separator in the script text, where the path stands
  // inside a quoted string.
  const std::string model = models_ + "\\\\dir\\\\my car.gltf";
  EXPECT_NE(run("fun main() = QV7SceneConvertFile _P \"" + model + "\" \"out\" 0;;"), "nil");
  // The plain form cleans the stem, so "my car" becomes "my_car" in both the directory and the
  // scene file. The Ex form below keeps the space.
  EXPECT_TRUE(fs::exists(parts_ + "/one/out/my_car/my_car.scene"));
  EXPECT_TRUE(fs::exists(parts_ + "/one/out/my_car/meshes"));
  EXPECT_NE(run("fun main() = QV7SceneConvertFileEx _P \"" + model + "\" \"out\" 0 nil;;"), "nil");
  EXPECT_TRUE(fs::exists(parts_ + "/one/out/my car/my car.scene"));
  // The temporary groups are gone.
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("QV7CONVERTER/my_car"));
  // The Ex form's group is the stem cleaned: a taken "my_car" stops both.
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("QV7CONVERTER/my_car", false);
  // Reads off the lines logged so far, so that the count below covers the next two conversions
  // alone.
  seen();
  EXPECT_EQ(run("fun main() = [(QV7SceneConvertFile _P \"" + model + "\" \"again\" 0)\n"
                "  (QV7SceneConvertFileEx _P \"" + model + "\" \"again\" 0 nil)];;"),
            "[nil nil]");
  int clashes = 0;
  // rfind with position 0 tests for a prefix, and each matching line adds 1.
  for (const LoggedLine& l : seen()) clashes += l.text.rfind("Resource group already exist?: ", 0) == 0;
  EXPECT_EQ(clashes, 2);
  // The clash has to stop a conversion before it makes its output directory.
  EXPECT_FALSE(fs::exists(parts_ + "/one/again"));
  // The next conversion uses the same model and so the same group name. With the group still
  // there, its nil could come from the clash and not from the path.
  Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("QV7CONVERTER/my_car");
  seen();
  // From the partition "one", "a/.." comes back to it and the second ".." leaves it, so the target
  // would be "b" beside "one". That is the path checked at the end.
  EXPECT_EQ(run("fun main() = QV7SceneConvertFile _P \"" + model + "\" \"a/../../b\" 0;;"), "nil");
  bool refused = false;
  for (const LoggedLine& l : seen())
    refused = refused || l.text.rfind("QV7SceneConvertFile : An exception has occurred: ", 0) == 0;
  EXPECT_TRUE(refused);
  EXPECT_FALSE(fs::exists(parts_ + "/b"));
}

TEST_F(Qv7ImportNativesTest, ASkinnedModelGivesObjectsForItsSkeletonAnimationsAndTracks)
{
  ASSERT_NE(create(), NIL);
  writeText(models_ + "/skinned.gltf", skinnedQuadGltf());
  EXPECT_EQ(run("typeof s = QV7_SCENE;;\nfun main() = set s = QV7SceneCreate _channel \"main\";\n"
                "  let QV7SceneNodeCreate s \"n\" -> n in QV7SceneLoadFile s nil _P \"" + models_ +
                "/skinned.gltf\" n 0;;"),
            "1");
  // Stays null if the load made no entity, which the assertion after the loop catches before the
  // pointer is used.
  QV7::SEntity* entity = nullptr;
  for (const auto& [name, node] : scene("main")->GetNodes())
    if (node->GetNodeType() == QV7::SNode::SO_ENTITY) entity = static_cast<QV7::SEntity*>(node);
  ASSERT_NE(entity, nullptr);
  ASSERT_TRUE(entity->getOgreEntityPointer()->hasSkeleton());
  // The node named by the entity and the renderer skeleton's name.
  const std::string skeletonName =
      entity->GetName() + "." + entity->getOgreEntityPointer()->getSkeleton()->getName();
  QV7::SNode* node = scene("main")->GetNode(skeletonName);
  ASSERT_NE(node, nullptr) << skeletonName;
  EXPECT_EQ(node->GetNodeType(), QV7::SNode::SO_SKELETON);
  QV7::SSkeleton* skeleton = entity->GetSkeleton();
  // The entity's own skeleton and the scene node found by name must be the same object, not two
  // wrappers of one renderer skeleton.
  ASSERT_EQ(skeleton, node);
  // A set makes the check independent of the order of the bones. Bone names carry the entity's
  // name in front, as in the entity's name followed by ".base".
  std::set<std::string> bones;
  for (const auto& [name, bone] : skeleton->GetBones()) bones.insert(bone->GetName());
  EXPECT_EQ(bones, (std::set<std::string>{entity->GetName() + ".base", entity->GetName() + ".tip"}));
  // Each animation bound, looping and enabled, with its tracks bound.
  ASSERT_EQ(skeleton->GetAnimations().size(), 1u);
  for (const auto& [name, animation] : skeleton->GetAnimations()) {
    // Only the start of the name is fixed, so whatever follows "bend" is left open.
    EXPECT_EQ(name.rfind("bend", 0), 0u) << name;
    // An index of -1 stands for an animation without a script object; the same goes for its tracks
    // below.
    EXPECT_NE(animation->GetKivoIndex(), -1) << name;
    EXPECT_TRUE(animation->GetLoop()) << name;
    EXPECT_TRUE(animation->GetEnable()) << name;
    ASSERT_EQ(animation->GetAnimationsTracks().size(), 1u) << name;
    for (QV7::SAnimTrack* track : animation->GetAnimationsTracks()) EXPECT_NE(track->GetKivoIndex(), -1) << name;
  }
}

}  // namespace
