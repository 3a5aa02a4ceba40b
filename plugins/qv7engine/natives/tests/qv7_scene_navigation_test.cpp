// The scene package's navigation rows in process: the parameters as the
// manager keeps them, a circle's nil radius as 1.0 under one random seed,
// and connection lists, a list with a hole refused whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

// Calls the navigation natives from one-line scripts and compares their answers with what the
// scene's crowd manager holds. SetUp makes the scene and loads the script function floor, but does
// not call it. A test that needs a navigation mesh must run "floor s" first, which makes the
// ground, marks it as navigation geometry and builds the mesh.
class Qv7SceneNavigationTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("fun floor(s) = let QV7PlaneCreate s nil \"floor\" [20.0 20.0] [1 1] [1.0 1.0] -> g in\n"
                   "  [(QV7ObjectSetNavigationType g QV7_NAVIGATION_MESH) (QV7SceneUpdateNavigationMesh s)];;",
                   "floor"),
              0);
  }
  std::string on(const std::string& body)
  {
    // The counter is static, so each call loads a function under a new name, nav0, nav1 and so on,
    // across the tests of one process.
    static int serial = 0;
    const std::string name = "nav" + std::to_string(serial++);
    // A script that does not load gives a text that matches none of the expected values.
    if (load("fun " + name + "(s) = " + body + ";;", name.c_str()) != 0) return "<load>";
    return onScene(name.c_str(), s_);
  }
  QV7::SRecastCrowdManager* crowd() { return s_->GetRecastCrowdManager(); }
  QV7::SScene* s_ = nullptr;
};

TEST_F(Qv7SceneNavigationTest, ParametersReachTheManagerAndNilKeepsWhatItHas)
{
  ASSERT_EQ(on("(QV7SceneSetNavigationMeshParams s 0.35 2.0 45.0 0.5 0.2 0.25 37 8.0 10.0) == s"), "1");
  const OgreRecastConfigParams p = crowd()->GetParameters();
  EXPECT_FLOAT_EQ(p.agentRadius, 0.35f);
  EXPECT_FLOAT_EQ(p.agentHeight, 2.0f);
  EXPECT_FLOAT_EQ(p.agentMaxSlope, 45);
  EXPECT_FLOAT_EQ(p.agentMaxClimb, 0.5f);
  EXPECT_FLOAT_EQ(p.cellSize, 0.2f);
  EXPECT_FLOAT_EQ(p.cellHeight, 0.25f);
  EXPECT_FLOAT_EQ(p.regionMinSize, 8);
  EXPECT_FLOAT_EQ(p.regionMergeSize, 10);
  // These are counted in cells: 0.35 / 0.2 = 1.75 becomes 2, 2.0 / 0.25 = 8 and 0.5 / 0.25 = 2.
  EXPECT_EQ(p._walkableRadius, 2);
  EXPECT_EQ(p._walkableHeight, 8);
  EXPECT_EQ(p._walkableClimb, 2);
  // The tile size is not kept as given: 37 is stored as 32.
  EXPECT_EQ(crowd()->GetTileSize(), 32);
  EXPECT_TRUE(crowd()->IsDirty());
  EXPECT_EQ(on("QV7SceneUpdateNavigationMesh s"), "0");
  EXPECT_FALSE(crowd()->IsDirty());
  // All nil: nothing changes, yet the mesh is marked again.
  EXPECT_EQ(on("(QV7SceneSetNavigationMeshParams s nil nil nil nil nil nil nil nil nil) == s"), "1");
  EXPECT_TRUE(crowd()->IsDirty());
  EXPECT_FLOAT_EQ(crowd()->GetParameters().agentRadius, 0.35f);
  EXPECT_EQ(on("QV7SceneSetNavigationMeshParams nil 1.0 nil nil nil nil nil nil nil nil"), "nil");
  EXPECT_EQ(on("QV7SceneGetNavigationMeshParams nil"), "nil");
}

TEST_F(Qv7SceneNavigationTest, ACirclesNilRadiusIsOneUnderTheSameSeed)
{
  ASSERT_EQ(on("floor s"), "[1 0]");
  // Without a built mesh both random positions could be nil and equal, proving nothing.
  ASSERT_NE(crowd()->GetRecast(), nullptr);
  srand(117);
  const std::string withNil = on("QV7SceneGetNavigationRandomPositionInCircle s [1.0 0.0 1.0] nil");
  // Seeding again makes both calls draw the same random numbers, so a different radius is all that
  // could part them.
  srand(117);
  const std::string withOne = on("QV7SceneGetNavigationRandomPositionInCircle s [1.0 0.0 1.0] 1.0");
  EXPECT_EQ(withNil, withOne);
  EXPECT_NE(withNil, "nil");
  EXPECT_EQ(on("QV7SceneGetNavigationRandomPositionInCircle s nil 1.0"), "nil");
  // A point 10 above the floor is too far from the mesh, while one at 0.5 is found. Its y is left
  // unchecked below because it may move to the mesh.
  EXPECT_EQ(on("QV7SceneGetNavigationPosition s [3.0 10.0 3.0]"), "nil");
  EXPECT_EQ(on("let QV7SceneGetNavigationPosition s [3.0 0.5 3.0] -> [x y z] in [(x == 3.0) (z == 3.0)]"), "[1 1]");
}

TEST_F(Qv7SceneNavigationTest, AConnectionListReplacesTheKeptOneAndAListWithAHoleIsRefused)
{
  // Lists are nested pairs ending in nil. The second connection has a nil y and a nil radius, and
  // both are kept as 0.
  ASSERT_EQ(on("QV7SceneSetNavigationMeshConnections s [[[1.0 0.0 2.0] [3.0 0.5 4.0] 0.6 1] "
               "[[[5.0 0.0 5.0] [6.0 nil 6.0] nil 0] nil]]"),
            "0");
  // This is a copy, so the calls below do not change it.
  const auto kept = crowd()->GetOffConnectionList();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].start, Ogre::Vector3(1, 0, 2));
  EXPECT_EQ(kept[0].end, Ogre::Vector3(3, 0.5f, 4));
  EXPECT_FLOAT_EQ(kept[0].radius, 0.6f);
  EXPECT_EQ(kept[0].bidirectional, 1);
  EXPECT_EQ(kept[1].end, Ogre::Vector3(6, 0, 6));
  EXPECT_EQ(kept[1].radius, 0);
  EXPECT_EQ(kept[1].bidirectional, 0);
  // The holes are a nil connection, a nil start and a nil end. The first list also has a good
  // connection after its hole, which must not be taken either.
  const char* const holes[] = {
      "[nil [[[5.0 0.0 5.0] [6.0 0.0 6.0] 0.5 0] nil]]",
      "[[nil [6.0 0.0 6.0] 0.5 0] nil]",
      "[[[5.0 0.0 5.0] nil 0.5 0] nil]",
  };
  for (const char* list : holes) {
    SCOPED_TRACE(list);
    EXPECT_EQ(on(std::string("QV7SceneSetNavigationMeshConnections s ") + list), "nil");
    // Still the two from before: a refused list neither empties nor shortens the kept one.
    EXPECT_EQ(crowd()->GetOffConnectionList().size(), 2u);
  }
  // A nil list is no refusal: it answers 0 and clears the connections.
  EXPECT_EQ(on("QV7SceneSetNavigationMeshConnections s nil"), "0");
  EXPECT_TRUE(crowd()->GetOffConnectionList().empty());
  EXPECT_EQ(on("QV7SceneSetNavigationMeshConnections nil nil"), "nil");
}
