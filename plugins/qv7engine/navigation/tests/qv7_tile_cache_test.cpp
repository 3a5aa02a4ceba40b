// The tile cache over the fixtures' floors: tile sizes and the grid's
// limits, tiles that Detour's own queries cross, cylinder, box and convex
// obstacles reshaping paths, tile lookups against their formulas, the mesh
// processor's flags and off-mesh connections, the file's layout and loads.
#include <gtest/gtest.h>
#include <lz4.h>
#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"
#include "plugins/qv7engine/navigation/tests/qv7_navigation_fixture.h"

namespace {

std::vector<unsigned char> bytesOf(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, closed at the end of the statement, so the bytes are written out
// before loadAll opens the file.
void writeBytes(const std::string& path, const std::vector<unsigned char>& b)
{
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}
// memcpy rather than a cast, because the offset need not be aligned. The value is read in the
// machine's own byte order, and at + 4 must not pass the end of b: nothing checks it here.
int32_t int32At(const std::vector<unsigned char>& b, size_t at)
{
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Distance in x and z from point c to the segment a-b.
double segmentDistance(const Ogre::Vector3& a, const Ogre::Vector3& b, double cx, double cz)
{
  // Height is left out. From (10, 10.3) to (20, 10.3) with c at (15, 10), len2 is 100, t is 50 /
  // 100 = 0.5, and the distance is 0.3.
  const double dx = b.x - a.x, dz = b.z - a.z;
  const double len2 = dx * dx + dz * dz;
  double t = len2 > 0 ? ((cx - a.x) * dx + (cz - a.z) * dz) / len2 : 0;
  // Clamping keeps the nearest point on the segment instead of on its endless line. A segment of
  // length 0 has t = 0 and measures from a.
  t = std::max(0.0, std::min(1.0, t));
  const double px = a.x + t * dx - cx, pz = a.z + t * dz - cz;
  return std::sqrt(px * px + pz * pz);
}

// Whether segment a-b enters the rectangle [x0, x1] x [z0, z1].
bool segmentEnters(const Ogre::Vector3& a, const Ogre::Vector3& b, double x0, double z0, double x1, double z1)
{
  // Looks at 1001 evenly spaced points, 0.01 apart on a segment of 10 units. The comparisons are
  // strict, so running along an edge does not count as entering.
  for (int i = 0; i <= 1000; ++i) {
    const double t = i / 1000.0;
    const double x = a.x + t * (b.x - a.x), z = a.z + t * (b.z - a.z);
    if (x > x0 && x < x1 && z > z0 && z < z1) return true;
  }
  return false;
}

}  // namespace

class Qv7TileCacheTest : public Qv7NavTest {
 protected:
  void TearDown() override
  {
    // The cache goes before the builder whose pointer it was given, and both go before the base
    // fixture cleans up, since the builder was given its sm_.
    tc_.reset();
    recast_.reset();
    Qv7NavTest::TearDown();
  }
  // A tile cache of the tile size over entities of the meshes.
  OgreDetourTileCache* build(std::vector<Ogre::Entity*> entities, int tileSize, InputGeom** geomOut = nullptr)
  {
    // Call this once per test: a second call would replace the builder while the previous cache
    // still points to it.
    recast_ = std::make_unique<OgreRecast>(sm_, startingParams());
    tc_ = std::make_unique<OgreDetourTileCache>(recast_.get(), tileSize);
    auto* geom = new InputGeom(std::move(entities));
    if (geomOut) *geomOut = geom;
    EXPECT_TRUE(tc_->TileCacheBuild(geom));
    return tc_.get();
  }
  // Applies pending obstacle changes until the cache is up to date.
  void settle()
  {
    // Detour's update rebuilds at most one tile per call, so an obstacle over several tiles needs
    // several calls. The deadline turns an endless loop into a failure. A failed ASSERT leaves
    // this helper but not the test, so a caller that must stop wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool upToDate = false;
    while (!upToDate) {
      ASSERT_TRUE(dtStatusSucceed(tc_->getTileCache()->update(0.1f, recast_->m_navMesh, &upToDate)));
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the tile cache never came up to date";
    }
  }
  std::vector<Ogre::Vector3> path(const Ogre::Vector3& a, const Ogre::Vector3& b)
  {
    const int n = recast_->FindPath(a, b, 0, 0);
    EXPECT_GT(n, 0) << OgreRecast::getPathFindErrorMsg(n);
    return n > 0 ? recast_->getPath(0) : std::vector<Ogre::Vector3>{};
  }
  std::unique_ptr<OgreRecast> recast_;
  std::unique_ptr<OgreDetourTileCache> tc_;
};

TEST_F(Qv7TileCacheTest, TileSizesAndTheGridsLimits)
{
  OgreRecast r(sm_, startingParams());
  // Sizes are cut down to a multiple of 8 and held between 8 and 128: 37 gives 32, 0 and 5 are
  // raised to 8, and 136, itself 17 x 8, shows the upper limit.
  for (const auto& [asked, kept] : {std::pair{5, 8}, {37, 32}, {130, 128}, {136, 128}, {64, 64}, {0, 8}})
    EXPECT_EQ(OgreDetourTileCache(&r, asked).getTileSize(), kept) << asked;

  Ogre::Entity* field = entity("field.mesh");
  NavLogLines log;
  build({field}, 128);
  // 300 / 128 and 200 / 128 round up to 3 x 2 tiles. The two limits share 22 bits of Detour's
  // 32-bit polygon reference: 32 is 2^5 and 131072 is 2^17, so a grid that needs more tiles leaves
  // fewer polygons for each.
  const std::vector<std::string> want = {"Total Voxels: 300 x 200", "Tilesize: 128  Cellsize: 0.1", "Tiles: 3 x 2",
                                         "Max Tiles: 32", "Max Polys: 131072"};
  ASSERT_GE(log.lines.size(), want.size() + 2);
  EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 5), want);
  const std::string& nav = log.lines[log.lines.size() - 2];
  const std::string& cache = log.lines.back();
  EXPECT_EQ(nav.rfind("Navmesh Mem Usage = ", 0), 0u) << nav;
  EXPECT_EQ(cache, "Tilecache Mem Usage = " + Ogre::StringConverter::toString(tc_->getCacheCompressedSize() / 1024.0f) +
                       " kB");
  EXPECT_EQ(tc_->getMaxTiles(), 32);
  EXPECT_EQ(tc_->getMaxPolysPerTile(), 131072);

  NavLogLines empty;
  OgreDetourTileCache none(recast_.get(), 32);
  const Ogre::AxisAlignedBox away(Ogre::Vector3(100, 0, 100), Ogre::Vector3(101, 1, 101));
  EXPECT_FALSE(none.TileCacheBuild(new InputGeom(std::vector<Ogre::Entity*>{field}, away)));
  EXPECT_EQ(empty.lines, std::vector<std::string>{"ERROR: OgreDetourTileCache::configure: No vertices and triangles."});
}

TEST_F(Qv7TileCacheTest, EveryTileHoldsMeshTilesAndPathsCrossThem)
{
  build({entity("field.mesh")}, 48);
  // A tile is 48 cells or 4.8 units: 300 / 48 = 6.25 and 200 / 48 = 4.17 round up to 7 x 5, with
  // the last column and row partly off the floor.
  ASSERT_EQ(tc_->getTilesWide(), 7);
  ASSERT_EQ(tc_->getTilesHigh(), 5);
  for (int x = 0; x < 7; ++x)
    for (int z = 0; z < 5; ++z) {
      EXPECT_TRUE(tc_->tileExists(x, z)) << x << " " << z;
      EXPECT_NE(recast_->m_navMesh->getTileAt(x, z, 0), nullptr) << x << " " << z;
    }
  // Detour's own query, called here, from one corner to the other.
  const dtQueryFilter f = recast_->getFilter();
  const float ext[3] = {2, 2, 2}, a[3] = {1, 0, 1}, b[3] = {29, 0, 19};
  dtPolyRef ra = 0, rb = 0;
  float na[3], nb[3];
  ASSERT_TRUE(dtStatusSucceed(recast_->m_navQuery->findNearestPoly(a, ext, &f, &ra, na)));
  ASSERT_TRUE(dtStatusSucceed(recast_->m_navQuery->findNearestPoly(b, ext, &f, &rb, nb)));
  dtPolyRef polys[256];
  int n = 0;
  const dtStatus st = recast_->m_navQuery->findPath(ra, rb, na, nb, &f, polys, &n, 256);
  ASSERT_TRUE(dtStatusSucceed(st));
  EXPECT_EQ(st & DT_PARTIAL_RESULT, 0u);
  std::vector<unsigned> tilesCrossed;
  for (int i = 0; i < n; ++i) {
    unsigned salt, it, ip;
    recast_->m_navMesh->decodePolyId(polys[i], salt, it, ip);
    if (tilesCrossed.empty() || tilesCrossed.back() != it) tilesCrossed.push_back(it);
  }
  // x = 1 is in column 0 and x = 29 in column 6, as 29 / 4.8 is just over 6, so the way passes
  // through at least 7 tiles.
  EXPECT_GE(tilesCrossed.size(), 7u);
  // Nearly one straight line over all of them.
  const std::vector<Ogre::Vector3> p = path(Ogre::Vector3(1, 0, 1), Ogre::Vector3(29, 0, 19));
  double length = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) length += p[i].distance(p[i + 1]);
  EXPECT_NEAR(length, std::sqrt(28.0 * 28 + 18 * 18), 0.01 * 33.3);
}

TEST_F(Qv7TileCacheTest, CylindersAndBoxesReshapePathsAfterTheUpdate)
{
  build({entity("field.mesh")}, 48);
  // This line passes 0.3 from (15, 10), the centre of both the cylinder and the box that are put
  // in its way below. On the open floor the path is just its two ends.
  const Ogre::Vector3 from(10, 0, 10.3f), to(20, 0, 10.3f);
  ASSERT_EQ(path(from, to).size(), 2u);

  // addTempObstacle puts the cylinder's base half a unit under the given y: 1 becomes 0.5. A
  // caller that wants the base on the floor passes 0.5.
  const dtObstacleRef raised = tc_->addTempObstacle(Ogre::Vector3(3, 1, 3), 1, 2);
  ASSERT_NE(raised, 0u);
  EXPECT_FLOAT_EQ(tc_->getTileCache()->getObstacleByRef(raised)->cylinder.pos[1], 0.5f);
  EXPECT_TRUE(tc_->removeTempObstacle(raised));
  // Its base on the floor.
  const dtObstacleRef cyl = tc_->addTempObstacle(Ogre::Vector3(15, 0.5f, 10), 1, 2);
  ASSERT_NE(cyl, 0u);
  // Adding merely queues the obstacle; the mesh is carved by the updates in settle(). The same
  // holds for removal.
  settle();
  const std::vector<Ogre::Vector3> around = path(from, to);
  ASSERT_GT(around.size(), 2u);
  // The hole's outline is simplified within 1.3 cells of the carved cells.
  for (size_t i = 0; i + 1 < around.size(); ++i)
    EXPECT_GT(segmentDistance(around[i], around[i + 1], 15, 10), 1.0 - 0.13) << i;
  EXPECT_TRUE(tc_->removeTempObstacle(cyl));
  settle();
  EXPECT_EQ(path(from, to).size(), 2u);

  const dtObstacleRef box = tc_->addBoxObstacle(Ogre::Vector3(14, -1, 9), Ogre::Vector3(16, 2, 11));
  ASSERT_NE(box, 0u);
  settle();
  const std::vector<Ogre::Vector3> boxed = path(from, to);
  ASSERT_GT(boxed.size(), 2u);
  for (size_t i = 0; i + 1 < boxed.size(); ++i) EXPECT_FALSE(segmentEnters(boxed[i], boxed[i + 1], 14, 9, 16, 11)) << i;
  // The ray from the left meets the box beyond its end point; a second
  // obstacle farther on does not win.
  const dtObstacleRef far = tc_->addTempObstacle(Ogre::Vector3(25, 1, 10), 1, 2);
  const float s[3] = {0, 0.5f, 10}, e[3] = {5, 0.5f, 10};
  EXPECT_EQ(OgreDetourTileCache::hitTestObstacle(tc_->getTileCache(), s, e), box);
  // From the right, far with its side at x = 26 comes before the box at 16, so the nearer obstacle
  // wins from either end. far has not been through settle() yet: the test reads the obstacles and
  // not the carved mesh.
  const float back[3] = {30, 0.5f, 10}, back2[3] = {29, 0.5f, 10};
  EXPECT_EQ(OgreDetourTileCache::hitTestObstacle(tc_->getTileCache(), back, back2), far);
  const float miss[3] = {0, 0.5f, 2}, miss2[3] = {5, 0.5f, 2};
  EXPECT_EQ(OgreDetourTileCache::hitTestObstacle(tc_->getTileCache(), miss, miss2), 0u);
  EXPECT_EQ(tc_->removeTempObstacle(Ogre::Vector3(0, 0.5f, 10), Ogre::Vector3(5, 0.5f, 10)), box);
  tc_->clearAllTempObstacles();
  settle();
  EXPECT_EQ(path(from, to).size(), 2u);
}

TEST_F(Qv7TileCacheTest, ConvexObstaclesChangePathsAtOnce)
{
  build({entity("field.mesh")}, 48);
  const Ogre::Vector3 from(10, 0, 10.3f), to(20, 0, 10.3f);
  // The outline is the box grown by 0.2 on each side: 2 + 2 x 0.2 = 2.4 in x and z. The height is
  // not grown and stays 2 - (-1) = 3.
  ConvexVolume vol(Ogre::AxisAlignedBox(Ogre::Vector3(14, -1, 9), Ogre::Vector3(16, 2, 11)), 0.2f);
  EXPECT_FLOAT_EQ(vol.bmax[0] - vol.bmin[0], 2.4f);
  EXPECT_FLOAT_EQ(vol.bmax[2] - vol.bmin[2], 2.4f);
  EXPECT_FLOAT_EQ(vol.hmax - vol.hmin, 3);
  // Area 0 is the null area, which Detour's tile cache leaves out of the mesh.
  vol.area = 0;
  ASSERT_EQ(tc_->addConvexShapeObstacle(&vol), 0);
  // No settle() in between: the tiles are already rebuilt when addConvexShapeObstacle returns, and
  // the removal below works the same way.
  const std::vector<Ogre::Vector3> around = path(from, to);
  ASSERT_GT(around.size(), 2u);
  for (size_t i = 0; i + 1 < around.size(); ++i)
    EXPECT_FALSE(segmentEnters(around[i], around[i + 1], 13.8, 8.8, 16.2, 11.2)) << i;
  EXPECT_EQ(tc_->hitTestConvexShapeObstacle(Ogre::Vector3(0, 0.5f, 10), Ogre::Vector3(30, 0.5f, 10)), 0);
  ConvexVolume* removed = nullptr;
  EXPECT_EQ(tc_->removeConvexShapeObstacle(Ogre::Vector3(0, 0.5f, 10), Ogre::Vector3(30, 0.5f, 10), &removed), 0);
  // The volume is registered by pointer and not copied, so the caller gets its own object back.
  EXPECT_EQ(removed, &vol);
  EXPECT_EQ(path(from, to).size(), 2u);
}

TEST_F(Qv7TileCacheTest, AWideConvexObstacleCarvesEveryTileItCovers)
{
  // Tiles of 8 cells (0.8 m): a 10 m volume covers far more than 8 of them.
  build({entity("field.mesh")}, 8);
  ConvexVolume vol(Ogre::AxisAlignedBox(Ogre::Vector3(10, -1, 5), Ogre::Vector3(20, 2, 15)), 0);
  vol.area = 0;
  ASSERT_EQ(tc_->addConvexShapeObstacle(&vol), 0);
  const dtQueryFilter f = recast_->getFilter();
  // The samples stay about 0.5 inside the volume's edges and the search reaches 0.2 sideways, so
  // the floor around the hole cannot be found by accident.
  const float ext[3] = {0.2f, 2, 0.2f};
  for (float x = 10.5f; x < 19.6f; x += 0.75f)
    for (float z = 5.5f; z < 14.6f; z += 0.75f) {
      const float p[3] = {x, 0, z};
      dtPolyRef ref = 1;
      float n[3];
      recast_->m_navQuery->findNearestPoly(p, ext, &f, &ref, n);
      EXPECT_EQ(ref, 0u) << x << " " << z;
    }
}

TEST_F(Qv7TileCacheTest, TheLibrarysCylindersCarveOnlyTheTilesTheyTouch)
{
  // Tiles of 8 cells (0.8 m) over the floor at y = 0: a cylinder of radius
  // 1.5 m at (15, 10) has bounds over 5 x 5 tiles, and the library keeps
  // the first 8 of them (rows of z, then x) as the tiles it rebuilds. Tiles
  // are chosen by their layers' height range too: a base above the floor's
  // layer touches no tile and carves nothing.
  build({entity("field.mesh")}, 8);
  const float cx = 15, cz = 10, radius = 1.5f, tile = 0.8f;
  dtTileCache* cache = tc_->getTileCache();
  const dtQueryFilter f = recast_->getFilter();
  struct Case {
    float y;  // as given; the base is half a unit lower
    bool carves;
  } cases[] = {{0.5f, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    // A valid reference comes back in both cases, so the reference alone does not tell whether
    // anything will be carved.
    const dtObstacleRef ref = tc_->addTempObstacle(Ogre::Vector3(cx, c.y, cz), radius, 2);
    ASSERT_NE(ref, 0u);
    ASSERT_NO_FATAL_FAILURE(settle());
    const dtTileCacheObstacle* ob = cache->getObstacleByRef(ref);
    float bmin[3], bmax[3];
    cache->getObstacleBounds(ob, bmin, bmax);
    dtCompressedTileRef covered[64];
    int ncovered = 0;
    // Asked again with room for 64, to see the tiles that the obstacle's own list of 8 cuts off. x
    // from 13.5 to 16.5 covers columns 16 to 20 and z from 8.5 to 11.5 rows 10 to 14: 25 tiles.
    cache->queryTiles(bmin, bmax, covered, &ncovered, 64);
    EXPECT_EQ(ncovered, c.carves ? 25 : 0);
    std::vector<std::pair<int, int>> touched;
    for (int i = 0; i < ob->ntouched; ++i) {
      const dtTileCacheLayerHeader* h = cache->getTileByRef(ob->touched[i])->header;
      touched.emplace_back(h->tx, h->ty);
    }
    if (c.carves) {
      // Row 10 takes five places with its five columns; the remaining three go to columns 16 to 18
      // of row 11.
      EXPECT_EQ(touched, (std::vector<std::pair<int, int>>{
                             {16, 10}, {17, 10}, {18, 10}, {19, 10}, {20, 10}, {16, 11}, {17, 11}, {18, 11}}));
    } else {
      EXPECT_TRUE(touched.empty());
    }

    // Cell centres well inside the circle and inside their tile: off the
    // mesh in a carving obstacle's touched tiles, on it everywhere else.
    auto onMesh = [&](float x, float z) {
      // Sideways the search reaches 0.05, half a cell, so a hit means mesh at that very spot and
      // not floor beside a hole.
      const float p[3] = {x, 0, z}, ext[3] = {0.05f, 1, 0.05f};
      dtPolyRef poly = 0;
      float n[3];
      recast_->m_navQuery->findNearestPoly(p, ext, &f, &poly, n);
      return poly != 0;
    };
    int carved = 0, spared = 0;
    for (float x = cx - radius + 0.05f; x < cx + radius; x += 0.1f)
      for (float z = cz - radius + 0.05f; z < cz + radius; z += 0.1f) {
        const float tx = std::floor(x / tile), tz = std::floor(z / tile);
        // Near a tile's edge or the circle's, simplified outlines may shift the mesh border by
        // more than a cell, so samples within 0.15 of the one or 0.3 of the other are skipped.
        const bool inTile = x - tx * tile > 0.15f && (tx + 1) * tile - x > 0.15f && z - tz * tile > 0.15f &&
                            (tz + 1) * tile - z > 0.15f;
        if (!inTile || std::hypot(x - cx, z - cz) > radius - 0.3f) continue;
        const bool isTouched = std::find(touched.begin(), touched.end(),
                                         std::make_pair(static_cast<int>(tx), static_cast<int>(tz))) != touched.end();
        // Even the tile under the centre, (18, 12), is missing from the touched list, so its floor
        // is expected to stay.
        const bool off = c.carves && isTouched;
        EXPECT_EQ(onMesh(x, z), !off) << x << " " << z;
        (off ? carved : spared)++;
      }
    // Without these counts, margins that skipped every sample would let the loop pass without a
    // single check.
    if (c.carves) {
      EXPECT_GT(carved, 0);
    }
    EXPECT_GT(spared, 0);

    // The next case needs a whole floor, so the hole is closed here and the closing is checked.
    EXPECT_TRUE(tc_->removeTempObstacle(ref));
    ASSERT_NO_FATAL_FAILURE(settle());
    for (float x = cx - 1; x <= cx + 1; x += 0.25f)
      for (float z = cz - 1; z <= cz + 1; z += 0.25f) EXPECT_TRUE(onMesh(x, z)) << x << " " << z;
  }
}

TEST_F(Qv7TileCacheTest, TilesAreDrawnWhileTheBuildersDrawingIsOn)
{
  build({entity("field.mesh")}, 48);
  recast_->showDebug(true);
  NavLogLines log;
  ASSERT_TRUE(tc_->buildTile(2, 2, tc_->getInputGeom()));
  // Read after the rebuild, because a rebuilt tile gets a new reference and the names of the drawn
  // objects end in it.
  const dtCompressedTileRef ref = tc_->getTileCache()->getTileRef(tc_->getTileCache()->getTileAt(2, 2, 0));
  const std::string name = std::to_string(ref);
  EXPECT_TRUE(log.has("Added navmesh part " + name + " to the scene."));
  EXPECT_TRUE(sm_->hasManualObject("RecastMOWalk_" + name));
  EXPECT_TRUE(sm_->hasManualObject("RecastMOBoundary_" + name));
  ASSERT_TRUE(tc_->removeTile(ref));
  EXPECT_TRUE(log.has("Removing tile: RecastMOWalk_" + name));
  EXPECT_FALSE(sm_->hasManualObject("RecastMOWalk_" + name));
  EXPECT_FALSE(tc_->buildTile(7, 0, tc_->getInputGeom()));  // outside the grid
  recast_->showDebug(false);
}

TEST_F(Qv7TileCacheTest, LookupsFollowTheirFormulas)
{
  build({entity("field.mesh")}, 48);
  const float W = 48 * 0.1f;
  struct Case {
    Ogre::Vector3 p;
    int tx, tz;
    bool within;
  } cases[] = {
      {{0, 0, 0}, 0, 0, true},       {{4.79f, 0, 4.81f}, 0, 1, true}, {{29.9f, 0, 19.9f}, 6, 4, true},
      {{33.7f, 0, 1}, 7, 0, false},  {{1, 0, 24.1f}, 0, 5, false},    {{-0.5f, 0, 1}, 0, 0, true},
      {{-5.0f, 0, 1}, -1, 0, false},
  };
  for (const auto& c : cases) {
    // Tile numbers are cut toward zero, not rounded down: -0.5 / 4.8 gives 0 and so counts as
    // within, while -5.0 / 4.8 gives -1 and does not. On the far side 33.7 / 4.8 gives 7, one past
    // the last column.
    const Ogre::Vector2 t = tc_->getTileAtPos(c.p);
    EXPECT_EQ(static_cast<int>(t.x), c.tx) << c.p;
    EXPECT_EQ(static_cast<int>(t.y), c.tz) << c.p;
    EXPECT_EQ(tc_->isWithinBounds(c.p), c.within) << c.p;
  }
  const Ogre::AxisAlignedBox b = tc_->getTileBounds(2, 3);
  EXPECT_EQ(b.getMinimum(), Ogre::Vector3(2 * W, tc_->getConfig().bmin[1], 3 * W));
  EXPECT_EQ(b.getMaximum(), Ogre::Vector3(3 * W, tc_->getConfig().bmax[1], 4 * W));
  struct Sel {
    Ogre::Vector3 lo, hi;
    int x0, z0, x1, z1;
  } sels[] = {
      {{1, 0, 1}, {2, 0, 2}, 0, 0, 0, 0},
      {{4, 0, 4}, {10, 0, 5}, 0, 0, 2, 1},
      {{-10, 0, -10}, {100, 0, 100}, 0, 0, 6, 4},  // clamped into the bounds
  };
  // Both ends belong to the selection. For (4, 4) to (10, 5), 4 / 4.8 gives 0, 10 / 4.8 gives 2
  // and 5 / 4.8 gives 1: columns 0 to 2, rows 0 to 1. The upper bound therefore lies one tile
  // further, at (z1 + 1) * W.
  for (const auto& s : sels) {
    const TileSelection sel = tc_->getTileSelection(Ogre::AxisAlignedBox(s.lo, s.hi));
    EXPECT_EQ(sel.minTx, s.x0) << s.lo;
    EXPECT_EQ(sel.minTy, s.z0) << s.lo;
    EXPECT_EQ(sel.maxTx, s.x1) << s.lo;
    EXPECT_EQ(sel.maxTy, s.z1) << s.lo;
    EXPECT_EQ(sel.bounds.getMinimum().x, s.x0 * W);
    EXPECT_EQ(sel.bounds.getMaximum().z, (s.z1 + 1) * W);
    EXPECT_EQ(tc_->getTileAlignedBox(Ogre::AxisAlignedBox(s.lo, s.hi)), sel.bounds);
  }
  const TileSelection all = tc_->getBounds();
  EXPECT_EQ(all.maxTx, 6);
  EXPECT_EQ(all.maxTy, 4);
}

TEST_F(Qv7TileCacheTest, BuildTilesFromEntitiesRebuildsOnlyTheirTiles)
{
  InputGeom* own = nullptr;
  build({entity("field.mesh")}, 48, &own);
  // A rebuilt tile gets a new reference, so comparing references shows which tiles were touched.
  // Tile (6, 4) is far from the area and must keep its own.
  const dtCompressedTile* before = tc_->getTileCache()->getTileAt(6, 4, 0);
  const dtCompressedTileRef keptRef = tc_->getTileCache()->getTileRef(before);
  const dtCompressedTileRef oldRef = tc_->getTileCache()->getTileRef(tc_->getTileCache()->getTileAt(1, 1, 0));
  NavLogLines log;
  // 5 to 6 lies within 4.8 to 9.6 on both axes, so the area falls in tile (1, 1) alone.
  const Ogre::AxisAlignedBox area(Ogre::Vector3(5, -1, 5), Ogre::Vector3(6, 1, 6));
  tc_->buildTiles(std::vector<Ogre::Entity*>{entity("field.mesh")}, &area);
  EXPECT_TRUE(log.has("Removed tile " + std::to_string(oldRef)));
  EXPECT_EQ(tc_->getTileCache()->getTileRef(tc_->getTileCache()->getTileAt(6, 4, 0)), keptRef);
  EXPECT_NE(tc_->getTileCache()->getTileRef(tc_->getTileCache()->getTileAt(1, 1, 0)), oldRef);
  // The rebuild used another entity's geometry, yet the mesh processor must still point to the one
  // from the first build.
  EXPECT_EQ(tc_->getMeshProcess()->m_geom, own);
}

TEST_F(Qv7TileCacheTest, TheMeshProcessorGivesFlagsAndConnections)
{
  MeshProcess proc;
  // Area 63, the walkable value of Detour's tile cache, is rewritten to 0 and gets flag 1. Area 7
  // has no rule: its flag, preset to 9, must come out unchanged.
  unsigned char areas[6] = {63, 1, 3, 2, 4, 7};
  unsigned short flags[6] = {0, 0, 0, 0, 0, 9};
  dtNavMeshCreateParams params;
  std::memset(&params, 0, sizeof params);
  params.polyCount = 6;
  proc.process(&params, areas, flags);
  const unsigned short want[6] = {1, 2, 5, 1, 1, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], want[i]) << i;
  EXPECT_EQ(areas[0], 0);
  EXPECT_EQ(params.offMeshConCount, 0);

  InputGeom* geom = nullptr;
  // build() is not used because the connection has to be in the geometry before TileCacheBuild
  // reads it.
  recast_ = std::make_unique<OgreRecast>(sm_, startingParams());
  tc_ = std::make_unique<OgreDetourTileCache>(recast_.get(), 48);
  geom = new InputGeom(entity("squares.mesh"));
  // From one square to the other over the gap. Without such a link there is no full path between
  // them and FindPath gives -3.
  const float a[3] = {3.5f, 0, 2}, b[3] = {6.5f, 0, 2};
  geom->addOffMeshConnection(a, b, 0.4f, 1, 5, 8);
  ASSERT_TRUE(tc_->TileCacheBuild(geom));
  const int n = recast_->FindPath(Ogre::Vector3(1, 0, 2), Ogre::Vector3(9, 0, 2), 0, 0);
  ASSERT_GT(n, 0) << OgreRecast::getPathFindErrorMsg(n);
  // Detour marks the connection's point in the straight path.
  const dtQueryFilter f = recast_->getFilter();
  const float ext[3] = {2, 2, 2}, s[3] = {1, 0, 2}, e[3] = {9, 0, 2};
  dtPolyRef rs, re, polys[256];
  float ns[3], ne[3], pts[512 * 3];
  unsigned char marks[512];
  int np = 0, npts = 0;
  recast_->m_navQuery->findNearestPoly(s, ext, &f, &rs, ns);
  recast_->m_navQuery->findNearestPoly(e, ext, &f, &re, ne);
  ASSERT_TRUE(dtStatusSucceed(recast_->m_navQuery->findPath(rs, re, ns, ne, &f, polys, &np, 256)));
  recast_->m_navQuery->findStraightPath(ns, ne, polys, np, pts, marks, nullptr, &npts, 512);
  bool offMesh = false;
  for (int i = 0; i < npts; ++i) offMesh |= (marks[i] & DT_STRAIGHTPATH_OFFMESH_CONNECTION) != 0;
  EXPECT_TRUE(offMesh);
  EXPECT_EQ(DT_STRAIGHTPATH_OFFMESH_CONNECTION, 0x04);
}

TEST_F(Qv7TileCacheTest, FilesKeepTheirLayoutAndLoadBack)
{
  build({entity("field.mesh")}, 48);
  const std::string file = dir_ + "/run/cache.bin";
  ASSERT_TRUE(tc_->saveAll(file));
  const std::vector<unsigned char> b = bytesOf(file);
  // 8 bytes, then the tile count in 4, then blocks of 28, 52 and 92 bytes: 12 + 28 + 52 + 92 =
  // 184, where the tile records begin. The offsets below follow from this, such as 60 = 12 + 28 +
  // 20 for the width.
  ASSERT_GE(b.size(), 184u);
  EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 8),
            (std::vector<unsigned char>{0x54, 0x45, 0x53, 0x54, 0x02, 0, 0, 0}));
  // The library's three parameter blocks, in 1.5.1.
  EXPECT_EQ(sizeof(dtNavMeshParams), 28u);
  EXPECT_EQ(sizeof(dtTileCacheParams), 52u);
  EXPECT_EQ(sizeof(rcConfig), 92u);
  const int count = int32At(b, 8);
  EXPECT_EQ(count, 35);
  EXPECT_EQ(int32At(b, 32), tc_->getMaxTiles());                                   // navigation mesh block
  EXPECT_EQ(int32At(b, 60), 48);                                                     // tile cache: width
  EXPECT_EQ(int32At(b, 88), OgreDetourTileCache::MAX_OBSTACLES);
  EXPECT_EQ(int32At(b, 100), 48);                                                    // configuration: tile size
  EXPECT_EQ(int32At(b, 172), 6);
  size_t at = 184;
  std::vector<size_t> records;
  for (int i = 0; i < count; ++i) {
    records.push_back(at);
    // A record is 8 bytes of head, with the data size in the second four, followed by the layer
    // data, which begins with Detour's magic number. Ending exactly at the file's size shows that
    // nothing follows the last record.
    const int size = int32At(b, at + 4);
    EXPECT_EQ(int32At(b, at + 8), DT_TILECACHE_MAGIC);
    at += 8 + size;
  }
  EXPECT_EQ(at, b.size());
  // Layers hold LZ4's bytes: the first one decompresses to its grids.
  {
    const int size = int32At(b, records[0] + 4);
    const int hsize = dtAlign4(sizeof(dtTileCacheLayerHeader));
    // A layer has three grids of 48 x 48 bytes: heights, areas and connections. The compressed
    // part starts after the aligned header; LZ4 returns a negative number for bytes it cannot
    // decode.
    std::vector<char> out(3 * 48 * 48 + 64);
    EXPECT_GT(LZ4_decompress_safe(reinterpret_cast<const char*>(b.data() + records[0] + 8 + hsize), out.data(),
                                  size - hsize, static_cast<int>(out.size())),
              0);
  }

  const std::vector<Ogre::Vector3> want = path(Ogre::Vector3(1, 0, 1), Ogre::Vector3(29, 0, 19));
  // No NavMeshBuild on this builder: loading alone gives it a mesh to search, and the path must
  // match the saved one point for point.
  OgreRecast other(sm_, startingParams());
  OgreDetourTileCache loaded(&other, 48);
  ASSERT_TRUE(loaded.loadAll(file));
  ASSERT_GT(other.FindPath(Ogre::Vector3(1, 0, 1), Ogre::Vector3(29, 0, 19), 0, 0), 0);
  EXPECT_EQ(other.getPath(0), want);

  struct Bad {
    const char* name;
    std::vector<unsigned char> bytes;
    // What loadAll returns. A bad header refuses the file; a bad tile record is logged and ends
    // the reading, yet the result is true and the tiles before it are kept.
    bool loads;
    std::string line;
  };
  std::vector<unsigned char> v3 = b;
  v3[4] = 3;
  // Ends 20 bytes into the third record, that is 12 bytes into its data, which leaves two whole
  // records.
  std::vector<unsigned char> cut(b.begin(), b.begin() + records[2] + 20);
  std::vector<unsigned char> negative = b;
  const int32_t minus = -5;
  std::memcpy(negative.data() + records[1] + 4, &minus, 4);
  std::vector<unsigned char> magic = b;
  magic[records[1] + 8] ^= 0xFF;
  std::vector<unsigned char> zeroWidth = b;
  // Offset 24 is the tile width in the navigation mesh block, 12 bytes after the block's start at
  // 12.
  std::memset(zeroWidth.data() + 24, 0, 4);
  const std::string pre = "Error: OgreDetourTileCache::loadAll(";
  const std::vector<Bad> bad = {
      {"v3.bin", v3, false, "). File contains a different version of the tilecache data format (3 instead of 2)."},
      {"cut.bin", cut, true, "). File contains an invalid tile record."},
      {"negative.bin", negative, true, "). File contains an invalid tile record."},
      {"magic.bin", magic, true, "). File contains an invalid tile record."},
      {"zero.bin", zeroWidth, false, "). File does not appear to contain valid tilecache data."},
  };
  for (const auto& c : bad) {
    const std::string p = dir_ + "/run/" + c.name;
    writeBytes(p, c.bytes);
    OgreRecast r(sm_, startingParams());
    OgreDetourTileCache t(&r, 48);
    NavLogLines log;
    EXPECT_EQ(t.loadAll(p), c.loads) << c.name;
    EXPECT_TRUE(log.has(pre + p + c.line)) << c.name;
    if (!c.loads) continue;
    int tiles = 0;
    for (int i = 0; i < t.getTileCache()->getTileCount(); ++i)
      if (t.getTileCache()->getTile(i)->header) tiles++;
    EXPECT_EQ(tiles, std::string(c.name) == "cut.bin" ? 2 : 1) << c.name;
  }
}

TEST(FastLZCompressor, LayersRoundTripWithinLz4sBound)
{
  FastLZCompressor comp;
  std::mt19937 gen(7);
  // 192 and 6912 are three grids of 8 x 8 and of 48 x 48 bytes, a layer at those tile sizes.
  for (int n : {0, 1, 192, 350, 6912}) {
    // Two lower bounds, because which one is larger depends on the size: at 192 LZ4 asks for 208
    // and 1.05 n is 201, at 6912 it is 6955 against 7257.
    EXPECT_GE(comp.maxCompressedSize(n), LZ4_compressBound(n)) << n;
    EXPECT_GE(comp.maxCompressedSize(n), static_cast<int>(n * 1.05f)) << n;
    std::vector<unsigned char> in(n);
    for (auto& c : in) c = static_cast<unsigned char>(gen() % 4);
    std::vector<unsigned char> packed(comp.maxCompressedSize(n));
    int size = 0;
    ASSERT_TRUE(dtStatusSucceed(comp.compress(in.data(), n, packed.data(), static_cast<int>(packed.size()), &size)));
    // One byte more than needed, so that there is a real buffer when n is 0; the capacity handed
    // over is still n.
    std::vector<unsigned char> out(n + 1);
    int outSize = -1;
    ASSERT_TRUE(dtStatusSucceed(comp.decompress(packed.data(), size, out.data(), n, &outSize))) << n;
    EXPECT_EQ(outSize, n);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << n;
  }
  // No room: LZ4 writes nothing, which is a failure.
  std::vector<unsigned char> in(192, 1), packed(4);
  int size = 0;
  EXPECT_TRUE(dtStatusFailed(comp.compress(in.data(), 192, packed.data(), 0, &size)));
  int outSize = 0;
  // A run of 1s is no LZ4 block: its first token asks for a copy from 257 bytes back before
  // anything is written. The error must come out as a failed status, not as a size.
  EXPECT_TRUE(dtStatusFailed(comp.decompress(in.data(), 192, packed.data(), 4, &outSize)));
}
