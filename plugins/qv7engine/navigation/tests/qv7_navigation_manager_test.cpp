// A scene's navigation manager: its parameters and what they derive, when a
// frame builds, keeps or drops the mesh, a build that fails, obstacles as
// Detour holds them, entities that join when their load ends, and the
// scene's debug switch drawing the tiles.
#include <OgreManualObject.h>
#include <OgreMeshManager.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_input_geom.h"
#include "plugins/qv7engine/navigation/tests/qv7_crowd_fixture.h"

using QV7::SRecastCrowdManager;

// Adds a reading of the tile cache's grid to the crowd fixture. tileRefs() needs a built tile
// cache, so a test must have a mesh entity and a step behind it before calling.
class Qv7NavigationManagerTest : public Qv7CrowdTest {
 protected:
  // The compressed tiles of every grid cell of the tile cache.
  std::vector<dtCompressedTileRef> tileRefs()
  {
    std::vector<dtCompressedTileRef> out;
    OgreDetourTileCache* tc = crowd()->GetTileCache();
    for (int y = 0; y < tc->getTilesHigh(); y++)
      for (int x = 0; x < tc->getTilesWide(); x++) {
        dtCompressedTileRef refs[32];
        // A grid cell can hold several layers, each a tile of its own. The call returns how many
        // it wrote, at most the 32 there is room for.
        const int n = tc->getTileCache()->getTilesAt(x, y, refs, 32);
        out.insert(out.end(), refs, refs + n);
      }
    return out;
  }
};

TEST_F(Qv7NavigationManagerTest, StartingRecordDerivationsAndTileSizes)
{
  const OgreRecastConfigParams start = crowd()->GetParameters();
  const OgreRecastConfigParams expected = startingParams();
  // The two float lists are compared by position, so a field added to one must go to the same
  // place in the other. The index printed on failure is that position.
  const float got[] = {start.cellSize,          start.cellHeight,           start.agentMaxSlope,
                       start.agentHeight,       start.agentMaxClimb,        start.agentRadius,
                       start.edgeMaxLen,        start.edgeMaxError,         start.regionMinSize,
                       start.regionMergeSize,   start.detailSampleDist,     start.detailSampleMaxError,
                       start._detailSampleDist, start._detailSampleMaxError};
  const float want[] = {expected.cellSize,          expected.cellHeight,           expected.agentMaxSlope,
                        expected.agentHeight,       expected.agentMaxClimb,        expected.agentRadius,
                        expected.edgeMaxLen,        expected.edgeMaxError,         expected.regionMinSize,
                        expected.regionMergeSize,   expected.detailSampleDist,     expected.detailSampleMaxError,
                        expected._detailSampleDist, expected._detailSampleMaxError};
  for (size_t i = 0; i < std::size(got); i++) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  const int gotCounts[] = {start.vertsPerPoly, start._walkableHeight, start._walkableClimb,  start._walkableRadius,
                           start._maxEdgeLen,  start._minRegionArea,  start._mergeRegionArea};
  // Derived from the starting record: height 1.7 / 0.15 = 11.3 rounds up to 12, climb 0.35 / 0.15
  // = 2.3 rounds down to 2, edge length 12 / 0.1 = 120, and the region sizes 20 and 15 are
  // squared.
  const int wantCounts[] = {6, 12, 2, 2, 120, 400, 225};
  for (size_t i = 0; i < std::size(gotCounts); i++) EXPECT_EQ(gotCounts[i], wantCounts[i]) << i;
  EXPECT_FALSE(start.keepInterResults);
  EXPECT_EQ(crowd()->GetTileSize(), 32);
  EXPECT_FALSE(crowd()->IsDirty());

  // Inputs first, then the whole numbers expected from them. Radius and height round up while the
  // climb rounds down: 0.35 / 0.1 gives 4, 0.2 / 0.3 gives 1, and 0.5 / 0.2 gives 2. The merge
  // size 10.5 squares to 110.25, kept as 110.
  struct Case {
    float radius, height, climb, cell, cellHeight, regionMin, regionMerge;
    int walkableRadius, walkableClimb, walkableHeight, maxEdge, minArea, mergeArea;
  } cases[] = {
      {0.35f, 1.7f, 0.35f, 0.1f, 0.15f, 20, 15, 4, 2, 12, 120, 400, 225},
      {0.2f, 2.0f, 0.5f, 0.3f, 0.2f, 8, 10.5f, 1, 2, 10, 40, 64, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    crowd()->SetParameters(c.radius, c.height, 30, c.climb, c.cell, c.cellHeight, c.regionMin, c.regionMerge);
    const OgreRecastConfigParams p = crowd()->GetParameters();
    EXPECT_EQ(p._walkableRadius, c.walkableRadius);
    EXPECT_EQ(p._walkableClimb, c.walkableClimb);
    EXPECT_EQ(p._walkableHeight, c.walkableHeight);
    EXPECT_EQ(p._maxEdgeLen, c.maxEdge);
    EXPECT_EQ(p._minRegionArea, c.minArea);
    EXPECT_EQ(p._mergeRegionArea, c.mergeArea);
    // SetParameters() takes no detail values, so the starting 60 and 1 stay and are multiplied by
    // the new cell size and cell height.
    EXPECT_FLOAT_EQ(p._detailSampleDist, c.cell * 60);
    EXPECT_FLOAT_EQ(p._detailSampleMaxError, c.cellHeight * 1);
    EXPECT_TRUE(crowd()->IsDirty());
  }
  // The detail distance, unreachable from scripts, drops below 0.9.
  OgreRecastConfigParams fine = startingParams();
  // Below 0.9 the derived distance is 0 rather than 0.085; at 0.9 itself it is the product with
  // the cell size, 0.09. DeriveParameters() works on the record passed in, so the manager's own
  // parameters are not touched.
  fine.detailSampleDist = 0.85f;
  SRecastCrowdManager::DeriveParameters(fine);
  EXPECT_EQ(fine._detailSampleDist, 0.0f);
  fine.detailSampleDist = 0.9f;
  SRecastCrowdManager::DeriveParameters(fine);
  EXPECT_FLOAT_EQ(fine._detailSampleDist, 0.09f);

  // Sizes are cut to a multiple of 8 towards zero, which shows in the negative ones: -13 gives -8,
  // where rounding down would give -16.
  const std::pair<int, int> sizes[] = {{37, 32}, {-5, 0}, {-13, -8}, {16, 16}};
  for (const auto& [given, kept] : sizes) {
    crowd()->SetTileSize(given);
    EXPECT_EQ(crowd()->GetTileSize(), kept) << given;
  }
  // The tile cache raises a tile size of 0 to its least.
  crowd()->SetTileSize(-5);
  // Puts the starting values back after the cases above, so that the build below does not run with
  // the last case's coarse cells.
  crowd()->SetParameters(0.2f, 1.7f, 30, 0.35f, 0.1f, 0.15f, 20, 15);
  floor("floor", 4);
  step();
  ASSERT_NE(crowd()->GetTileCache(), nullptr);
  EXPECT_EQ(crowd()->GetTileCache()->getTileSize(), 8);
}

// Obstacles and characters wait for a mesh; the first mesh entity builds
// everything at the next frame, the last one leaving takes it all away.
TEST_F(Qv7NavigationManagerTest, ObstaclesAndCharactersWaitForTheFirstMeshAndGoWithTheLast)
{
  QV7::SNode* post = s_->CreateNode("post");
  post->SetPosition({2, 0, 2});
  // Giving the role creates the collision record at once. Its reference stays 0 until a tile cache
  // exists to hold the obstacle.
  post->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_CYLINDER_OBSTACLE);
  ASSERT_NE(crowd()->GetCollision(post), nullptr);
  EXPECT_TRUE(crowd()->IsDirty());
  step();
  // The frame clears the dirty mark although there was nothing to build, so the manager does not
  // try again on each frame.
  EXPECT_FALSE(crowd()->IsDirty());
  EXPECT_EQ(crowd()->GetRecast(), nullptr);
  EXPECT_EQ(crowd()->GetTileCache(), nullptr);
  EXPECT_EQ(crowd()->GetCrowd(), nullptr);
  EXPECT_EQ(crowd()->GetCollision(post)->GetReference(), 0u);

  QV7::SNode* walker = character("walker", {-3, 0, 1});
  ASSERT_NE(crowd()->GetCharacterParams(walker), nullptr);
  // The character's radius comes from the agent radius of the starting parameters.
  EXPECT_FLOAT_EQ(crowd()->GetCharacterParams(walker)->radius, 0.2f);
  step();
  EXPECT_EQ(crowd()->GetCrowd(), nullptr);

  QV7::SEntity* ground = floor("ground", 10);
  EXPECT_TRUE(crowd()->IsDirty());
  step();
  ASSERT_NE(crowd()->GetTileCache(), nullptr);
  ASSERT_NE(crowd()->GetCrowd(), nullptr);
  // The record made before there was a mesh now has a reference that Detour resolves, so the build
  // itself inserted the waiting obstacle.
  const dtTileCacheObstacle* ob =
      crowd()->GetTileCache()->getTileCache()->getObstacleByRef(crowd()->GetCollision(post)->GetReference());
  ASSERT_NE(ob, nullptr);
  EXPECT_FLOAT_EQ(ob->cylinder.pos[0], 2);
  EXPECT_FLOAT_EQ(ob->cylinder.pos[2], 2);
  QV7::SCharacter* c = live(walker);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->getAgent(), nullptr);
  EXPECT_LT(flatDistance(Ogre::Vector3(c->getAgent()->npos), {-3, 0, 1}), 0.05f);
  Ogre::Vector3 p(1, 0.5f, 1);
  EXPECT_TRUE(crowd()->GetNavigationPosition(p));

  // Type 0 takes the entity out of its role. It was the only mesh entity, so the next frame drops
  // the crowd, the tile cache and the Recast object together.
  ground->SetRecastCrowdType(0);
  step();
  EXPECT_EQ(crowd()->GetCrowd(), nullptr);
  EXPECT_EQ(crowd()->GetTileCache(), nullptr);
  EXPECT_EQ(crowd()->GetRecast(), nullptr);
  // One position goes through all three failing queries, and the comparison after them shows that
  // none wrote to it.
  Ogre::Vector3 q(1, 2, 3);
  EXPECT_FALSE(crowd()->GetNavigationPosition(q));
  EXPECT_FALSE(crowd()->GetNavigationRandomPosition(q));
  EXPECT_FALSE(crowd()->GetNavigationRandomPosition(q, 1));
  EXPECT_EQ(q, Ogre::Vector3(1, 2, 3));
  // The records stay for the next mesh.
  EXPECT_NE(crowd()->GetCollision(post), nullptr);
  EXPECT_NE(crowd()->GetCharacterParams(walker), nullptr);
}

// A mesh of lines only: the tile cache has no triangles to build from.
TEST_F(Qv7NavigationManagerTest, ABuildWithoutTrianglesLogsKeepsTheTileCacheAndWaitsForAChange)
{
  Ogre::ManualObject* lines = sm_->createManualObject("lines");
  // A line list gives the mesh vertices but no triangles, so the entity takes part in the build
  // while the geometry stays empty.
  lines->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_LINE_LIST, s_->GetGroupName());
  lines->position(0, 0, 0);
  lines->position(4, 0, 4);
  lines->end();
  Ogre::MeshPtr mesh = lines->convertToMesh("lines.mesh", s_->GetGroupName());
  // The converted mesh is a resource of its own, so the manual object is no longer needed.
  sm_->destroyManualObject(lines);
  QV7::SEntity* e = s_->CreateEntity("wire", s_->GetGroupName(), mesh);
  QV7::SNode* walker = character("walker", {0, 0, 0});
  // The listener must exist before the step that fails, as it collects only lines logged during
  // its lifetime.
  NavLogLines log;
  e->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_MESH);
  step();
  EXPECT_TRUE(
      log.has("ERROR: could not generate useable navmesh from mesh "
              "using detourTileCache."));
  // The failed build leaves the tile cache and the Recast object in place but makes no crowd, so
  // the character has no live counterpart. Code that needs a crowd cannot take a present tile
  // cache as proof of one.
  EXPECT_NE(crowd()->GetTileCache(), nullptr);
  EXPECT_NE(crowd()->GetRecast(), nullptr);
  EXPECT_EQ(crowd()->GetCrowd(), nullptr);
  EXPECT_EQ(live(walker), nullptr);
  OgreDetourTileCache* kept = crowd()->GetTileCache();
  // The old message must go first, or the check after the next step would find it again. The same
  // tile cache pointer and the missing message show that an unchanged scene is not rebuilt.
  log.lines.clear();
  step();
  EXPECT_EQ(crowd()->GetTileCache(), kept);
  EXPECT_FALSE(
      log.has("ERROR: could not generate useable navmesh from mesh "
              "using detourTileCache."));
  // A new tile size marks the manager dirty, so the same build is tried and fails once more.
  crowd()->SetTileSize(16);
  step();
  EXPECT_TRUE(
      log.has("ERROR: could not generate useable navmesh from mesh "
              "using detourTileCache."));
  s_->DeleteNode(e);
}

// Obstacles read back from Detour's slots and the geometry's volumes.
TEST_F(Qv7NavigationManagerTest, ObstaclesAreGrownByTheAgentRadiusAndFollowTheirNodes)
{
  floor("ground", 20);
  QV7::SEntity* crate = s_->CreateSphere(s_->GetGroupName(), "crate", 1, 8, 8);
  crate->SetPosition({4, 0, 4});
  crate->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_BOX_OBSTACLE);
  QV7::SEntity* rock = s_->CreateSphere(s_->GetGroupName(), "rock", 1, 8, 8);
  rock->SetPosition({-4, 0, -4});
  rock->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_CONVEX_OBSTACLE);
  QV7::SNode* post = s_->CreateNode("post");
  post->SetPosition({-4, 0, 4});
  post->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_CYLINDER_OBSTACLE);
  step();
  ASSERT_NE(crowd()->GetTileCache(), nullptr);
  dtTileCache* tc = crowd()->GetTileCache()->getTileCache();

  const Ogre::AxisAlignedBox crateBox = crate->getOgreEntityPointer()->getWorldBoundingBox(true);
  const dtTileCacheObstacle* box = tc->getObstacleByRef(crowd()->GetCollision(crate)->GetReference());
  ASSERT_NE(box, nullptr);
  // The type is asserted before the fields are read because Detour keeps the box and cylinder data
  // in a union.
  ASSERT_EQ(box->type, DT_OBSTACLE_BOX);
  for (int k = 0; k < 3; k++) {
    // The box grows by the agent's radius of 0.2 on all three axes, height included, unlike the
    // convex volume further down.
    EXPECT_NEAR(box->box.bmin[k], crateBox.getMinimum()[k] - 0.2f, 1e-5f) << k;
    EXPECT_NEAR(box->box.bmax[k], crateBox.getMaximum()[k] + 0.2f, 1e-5f) << k;
  }

  InputGeom* geom = crowd()->GetTileCache()->getInputGeom();
  QV7::SConvexVolume* volume = crowd()->GetConvexVolume(rock);
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(geom->getConvexVolumeId(volume), -1);
  // Area 0 is Recast's unwalkable area, which makes the volume an obstacle.
  EXPECT_EQ(volume->area, 0);
  const Ogre::AxisAlignedBox rockBox = rock->getOgreEntityPointer()->getWorldBoundingBox(true);
  // The convex volume grows by the agent radius in x and z only; its height range stays that of
  // the entity's box.
  const float grow[3] = {0.2f, 0, 0.2f};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(volume->bmin[k], rockBox.getMinimum()[k] - grow[k], 1e-5f) << k;
    EXPECT_NEAR(volume->bmax[k], rockBox.getMaximum()[k] + grow[k], 1e-5f) << k;
  }
  // A move whose squared centre distance stays below 0.05 keeps the
  // inserted volume; 0.3 puts a new one in at the next frame.
  const float before = volume->bmin[0];
  // A shift of 0.2 has a square of 0.04, under the limit, so the volume still counts as up to
  // date.
  rock->SetPosition({-3.8f, 0, -4});
  EXPECT_TRUE(volume->IsUpdated());
  step();
  EXPECT_FLOAT_EQ(volume->bmin[0], before);
  // The distance is taken from where the volume was inserted, not from the last move: -4 to -3.7
  // is 0.3, squared 0.09. Measured from -3.8 it would be 0.01 and nothing would happen.
  rock->SetPosition({-3.7f, 0, -4});
  EXPECT_FALSE(volume->IsUpdated());
  step();
  EXPECT_TRUE(volume->IsUpdated());
  // The volume moves by the full 0.3, including the first shift that was held back. The same
  // volume and geometry pointers remain in use, so this frame did not replace either.
  EXPECT_NEAR(volume->bmin[0], before + 0.3f, 1e-4f);
  EXPECT_NE(geom->getConvexVolumeId(volume), -1);

  // The cylinder takes the node's navigation size when told.
  post->SetRecastRadius(0.7f);
  post->SetRecastHeight(1.2f);
  // The new radius and height reach the tile cache through this call and the step after it.
  EXPECT_TRUE(crowd()->UpdateObstacleNode(post));
  step();
  // The reference is read from the record again, as Detour gives an obstacle that is added anew a
  // different one.
  const dtTileCacheObstacle* cyl = tc->getObstacleByRef(crowd()->GetCollision(post)->GetReference());
  ASSERT_NE(cyl, nullptr);
  ASSERT_EQ(cyl->type, DT_OBSTACLE_CYLINDER);
  // A size set on the node is used as it stands: 0.7 is not widened by the agent radius.
  EXPECT_FLOAT_EQ(cyl->cylinder.radius, 0.7f);
  EXPECT_FLOAT_EQ(cyl->cylinder.height, 1.2f);
  EXPECT_FLOAT_EQ(cyl->cylinder.pos[0], -4);

  // Leaving the role takes the obstacle out of the tile cache.
  const dtObstacleRef boxRef = crowd()->GetCollision(crate)->GetReference();
  crate->SetRecastCrowdType(0);
  EXPECT_EQ(crowd()->GetCollision(crate), nullptr);
  // The tile cache takes it out once it has rebuilt what it was busy with.
  EXPECT_TRUE(stepUntil("the box out of the tile cache", 100, [&] {
    // Either answer means the obstacle is gone: Detour returns null once the slot's salt no longer
    // matches the reference, and otherwise the slot's state tells.
    const dtTileCacheObstacle* gone = tc->getObstacleByRef(boxRef);
    return !gone || gone->state == DT_OBSTACLE_EMPTY;
  }));
  rock->SetRecastCrowdType(0);
  // The volume leaves the geometry's list at once, without a step, while the box above needs the
  // tile cache's updates.
  EXPECT_EQ(geom->getConvexVolumeCount(), 0);
}

// An entity whose mesh loads in the background joins the mesh, or stands
// as its obstacle, once the load ends.
TEST_F(Qv7NavigationManagerTest, AnEntityLoadingInTheBackgroundJoinsWhenItsLoadEnds)
{
  // The last argument asks for loading in the background, so both entities get their roles before
  // their meshes are there.
  QV7::SEntity* ground = s_->CreateEntity(s_->GetGroupName(), "ground", "floor.mesh", true);
  QV7::SEntity* crate = s_->CreateEntity(s_->GetGroupName(), "crate", "squares.mesh", true);
  ASSERT_TRUE(ground->IsLoadingInBackground());
  ground->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_MESH);
  crate->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_BOX_OBSTACLE);
  // While the load runs, the role leaves no trace in either list, and the step below has nothing
  // to build from.
  EXPECT_TRUE(crowd()->GetNavigationEntities().empty());
  EXPECT_EQ(crowd()->GetCollision(crate), nullptr);
  step();
  EXPECT_EQ(crowd()->GetRecast(), nullptr);
  for (QV7::SEntity* e : {ground, crate}) {
    // Loading the mesh here replaces the wait for the background thread; LoadAsync() then finishes
    // the entity, and that is where its role takes effect.
    e->GetMesh()->load();
    e->LoadAsync();
    ASSERT_FALSE(e->IsLoadingInBackground());
  }
  // Only the ground feeds the mesh. The crate has a collision record instead, whose reference
  // follows with the build in the next step.
  ASSERT_EQ(crowd()->GetNavigationEntities(), std::vector<Ogre::Entity*>{ground->getOgreEntityPointer()});
  ASSERT_NE(crowd()->GetCollision(crate), nullptr);
  EXPECT_TRUE(crowd()->IsDirty());
  step();
  ASSERT_NE(crowd()->GetTileCache(), nullptr);
  EXPECT_NE(crowd()->GetCollision(crate)->GetReference(), 0u);
}

TEST_F(Qv7NavigationManagerTest, TheScenesDebugSwitchDrawsEveryTileAndTakesThemAway)
{
  floor("ground", 12);
  step();
  const std::vector<dtCompressedTileRef> refs = tileRefs();
  // With a single tile the loops below could not tell drawing every tile from drawing just one.
  ASSERT_GT(refs.size(), 1u);
  // Each tile's drawing is a manual object named after the tile's compressed reference, so the
  // references are enough to look it up.
  for (dtCompressedTileRef r : refs) EXPECT_FALSE(sm_->hasManualObject("RecastMOWalk_" + std::to_string(r)));
  // The switch acts at once on the tiles that exist; no step lies between it and the checks, and
  // the same holds for switching off.
  s_->SetDebugEnable(true);
  EXPECT_TRUE(s_->GetDebugEnable());
  for (dtCompressedTileRef r : refs) EXPECT_TRUE(sm_->hasManualObject("RecastMOWalk_" + std::to_string(r))) << r;
  s_->SetDebugEnable(false);
  for (dtCompressedTileRef r : refs) EXPECT_FALSE(sm_->hasManualObject("RecastMOWalk_" + std::to_string(r))) << r;
  // A rebuild while the switch is on draws the new tiles.
  s_->SetDebugEnable(true);
  crowd()->SetTileSize(64);
  step();
  // The references must be read again, because the rebuild with tiles of 64 makes a new set and
  // the earlier ones no longer describe it.
  const std::vector<dtCompressedTileRef> rebuilt = tileRefs();
  for (dtCompressedTileRef r : rebuilt) EXPECT_TRUE(sm_->hasManualObject("RecastMOWalk_" + std::to_string(r))) << r;
  s_->SetDebugEnable(false);
}
