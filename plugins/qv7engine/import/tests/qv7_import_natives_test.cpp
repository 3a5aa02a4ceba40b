// The load and convert rows in process, on paths the harness passes as they
// stand (a real kivo's own lookups never give one with backslashes).
#include <OgreResourceGroupManager.h>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

namespace {

class Qv7ImportNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return;
    models_ = parts_ + "/one/models";
    fs::create_directories(models_);
    writeText(models_ + "/quad.gltf", quadGltf("Quad"));
  }
  // The groups of the scene's entities.
  std::vector<std::string> entityGroups()
  {
    std::vector<std::string> groups;
    for (const auto& [name, node] : scene("main")->GetNodes())
      if (node->GetNodeType() == QV7::SNode::SO_ENTITY) groups.push_back(static_cast<QV7::SEntity*>(node)->GetGroupName());
    return groups;
  }
  std::string models_;
};

TEST_F(Qv7ImportNativesTest, BackslashesAndGroups)
{
  ASSERT_NE(create(), NIL);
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
  std::vector<std::string> groups = entityGroups();
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"mainGeneral", "mainX"}));
}

TEST_F(Qv7ImportNativesTest, ConversionsLandInTheFirstPartition)
{
  ASSERT_NE(create(), NIL);
  fs::create_directories(models_ + "/dir");
  writeText(models_ + "/dir/my car.gltf", quadGltf("Body"));
  const std::string model = models_ + "\\\\dir\\\\my car.gltf";
  EXPECT_NE(run("fun main() = QV7SceneConvertFile _P \"" + model + "\" \"out\" 0;;"), "nil");
  EXPECT_TRUE(fs::exists(parts_ + "/one/out/my_car/my_car.scene"));
  EXPECT_TRUE(fs::exists(parts_ + "/one/out/my_car/meshes"));
  EXPECT_NE(run("fun main() = QV7SceneConvertFileEx _P \"" + model + "\" \"out\" 0 nil;;"), "nil");
  EXPECT_TRUE(fs::exists(parts_ + "/one/out/my car/my car.scene"));
  // The temporary groups are gone.
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("QV7CONVERTER/my_car"));
  // The Ex form's group is the stem cleaned: a taken "my_car" stops both.
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("QV7CONVERTER/my_car", false);
  seen();
  EXPECT_EQ(run("fun main() = [(QV7SceneConvertFile _P \"" + model + "\" \"again\" 0)\n"
                "  (QV7SceneConvertFileEx _P \"" + model + "\" \"again\" 0 nil)];;"),
            "[nil nil]");
  int clashes = 0;
  for (const LoggedLine& l : seen()) clashes += l.text.rfind("Resource group already exist?: ", 0) == 0;
  EXPECT_EQ(clashes, 2);
  EXPECT_FALSE(fs::exists(parts_ + "/one/again"));
  Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("QV7CONVERTER/my_car");
  seen();
  EXPECT_EQ(run("fun main() = QV7SceneConvertFile _P \"" + model + "\" \"a/../../b\" 0;;"), "nil");
  bool refused = false;
  for (const LoggedLine& l : seen())
    refused = refused || l.text.rfind("QV7SceneConvertFile : An exception has occurred: ", 0) == 0;
  EXPECT_TRUE(refused);
  EXPECT_FALSE(fs::exists(parts_ + "/b"));
}

}  // namespace
