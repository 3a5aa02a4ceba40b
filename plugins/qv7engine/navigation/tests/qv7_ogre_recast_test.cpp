// The single-mesh builder on the fixtures' floors: its configuration, the
// build's log lines, path slots against Detour's own queries on the
// builder's mesh, nearest and random points, and the pruner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_input_geom.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"
#include "plugins/qv7engine/navigation/tests/qv7_navigation_fixture.h"

namespace {

// Any detail bit counts as failure too, so a success that carries DT_PARTIAL_RESULT is refused.
// dtStatusFailed alone would accept a path that stops short of its goal.
bool failedStatus(dtStatus s) { return dtStatusFailed(s) || (s & DT_STATUS_DETAIL_MASK); }

// What Detour itself gives on the builder's mesh and query for a path.
std::vector<Ogre::Vector3> detourPath(OgreRecast& r, const float* s, const float* e, int& code)
{
  const dtQueryFilter filter = r.getFilter();
  const float ext[3] = {4, 4, 4};
  dtPolyRef sref = 0, eref = 0;
  float ns[3] = {s[0], s[1], s[2]}, ne[3] = {e[0], e[1], e[2]};
  std::vector<Ogre::Vector3> out;
  code = 0;
  // The comma expression sets the code and returns the still empty list. Finding no polygon is not
  // a failure to Detour: the call succeeds with reference 0 and findPath then rejects that
  // reference, so such points end as -3 rather than -1 or -2.
  if (failedStatus(r.m_navQuery->findNearestPoly(s, ext, &filter, &sref, ns))) return code = -1, out;
  if (failedStatus(r.m_navQuery->findNearestPoly(e, ext, &filter, &eref, ne))) return code = -2, out;
  dtPolyRef polys[256];
  int n = 0;
  if (failedStatus(r.m_navQuery->findPath(sref, eref, ns, ne, &filter, polys, &n, 256))) return code = -3, out;
  float pts[512 * 3];
  int np = 0;
  if (failedStatus(r.m_navQuery->findStraightPath(ns, ne, polys, n, pts, nullptr, nullptr, &np, 512)))
    return code = -5, out;
  for (int i = 0; i < np; ++i) out.emplace_back(pts[i * 3], pts[i * 3 + 1], pts[i * 3 + 2]);
  code = np;
  return out;
}

}  // namespace

class Qv7OgreRecastTest : public Qv7NavTest {
 protected:
  // A builder over one entity of the mesh.
  std::unique_ptr<OgreRecast> built(const std::string& mesh, OgreRecastConfigParams p = startingParams())
  {
    auto r = std::make_unique<OgreRecast>(sm_, p);
    EXPECT_TRUE(r->NavMeshBuild(std::vector<Ogre::Entity*>{entity(mesh)})) << mesh;
    return r;
  }
};

TEST_F(Qv7OgreRecastTest, TheStartingRecordGivesTheBuildConfiguration)
{
  OgreRecast r(sm_, startingParams());
  const rcConfig c = r.getConfig();
  EXPECT_EQ(c.walkableHeight, 12);
  EXPECT_EQ(c.walkableClimb, 2);
  EXPECT_EQ(c.walkableRadius, 2);
  EXPECT_EQ(c.maxEdgeLen, 120);
  EXPECT_EQ(c.minRegionArea, 400);
  EXPECT_EQ(c.mergeRegionArea, 225);
  EXPECT_EQ(c.detailSampleDist, 6.0f);
  EXPECT_EQ(c.detailSampleMaxError, 0.0f);  // 0.15 cut to its integer part
  EXPECT_EQ(c.maxVertsPerPoly, 6);
  EXPECT_FLOAT_EQ(c.cs, 0.1f);
  EXPECT_FLOAT_EQ(c.ch, 0.15f);
  EXPECT_FLOAT_EQ(c.walkableSlopeAngle, 30);
  EXPECT_FLOAT_EQ(c.maxSimplificationError, 1.3f);
  // Just the constructor has run, with no geometry to measure: the grid width is still 0 and
  // m_navMesh null until NavMeshBuild.
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.tileSize, 0);
  EXPECT_FLOAT_EQ(r.getPathOffsetFromGround(), 1.7f + 0.001f);
  EXPECT_FLOAT_EQ(r.getAgentRadius(), 0.2f);
  EXPECT_EQ(r.m_navMesh, nullptr);
}

TEST_F(Qv7OgreRecastTest, BuildingTheFloorLogsItsSteps)
{
  Ogre::Entity* floor = entity("floor.mesh");
  NavLogLines log;
  auto r = std::make_unique<OgreRecast>(sm_, startingParams());
  ASSERT_TRUE(r->NavMeshBuild(std::vector<Ogre::Entity*>{floor}));
  // A floor of 10 x 10 units gives 100 x 100 cells of 0.1, and 0.004 K verts with 0.002 K tris is
  // one quad of 4 vertices and 2 triangles.
  const std::vector<std::string> want = {"NavMeshBuild Start", "Building navigation:", " - 100 x 100 cells",
                                         " - 0.004 K verts, 0.002 K tris", "Detour 1000", "NavMeshBuild End"};
  EXPECT_EQ(log.lines, want);
  ASSERT_NE(r->m_navMesh, nullptr);
  ASSERT_NE(r->m_navQuery, nullptr);
  EXPECT_GT(r->m_pmesh->npolys, 0);

  NavLogLines none;
  OgreRecast empty(sm_, startingParams());
  EXPECT_FALSE(empty.NavMeshBuild(std::vector<Ogre::Entity*>{}));
  EXPECT_EQ(none.lines,
            std::vector<std::string>{"Warning: Called NavMeshBuild without any entities. No navmesh was built."});

  OgreRecastConfigParams p = startingParams();
  // Detour's polygons hold at most 6 vertices, so with 7 the Detour stage is left out. The build
  // still returns true and logs its end: a true result alone does not promise a navigation mesh.
  p.vertsPerPoly = 7;
  NavLogLines seven;
  OgreRecast r7(sm_, p);
  EXPECT_TRUE(r7.NavMeshBuild(std::vector<Ogre::Entity*>{floor}));
  EXPECT_FALSE(seven.has("Detour 1000"));
  EXPECT_TRUE(seven.has("NavMeshBuild End"));
  EXPECT_EQ(r7.m_navMesh, nullptr);
}

TEST_F(Qv7OgreRecastTest, PathsAreDetoursOwnOnTheBuildersMesh)
{
  auto corridor = built("corridor.mesh");
  auto squares = built("squares.mesh");
  struct Case {
    OgreRecast* r;
    Ogre::Vector3 s, e;
    int code;  // expected; > 0 means a path of any length
  } cases[] = {
      {corridor.get(), {1, 0, 1}, {9, 0, 9}, 1},
      {corridor.get(), {2, 0, 1.5f}, {6, 0, 0.5f}, 1},
      {corridor.get(), {9, 0, 9}, {1, 0, 1}, 1},
      {squares.get(), {1, 0, 1}, {3, 0, 3}, 1},
      {squares.get(), {1, 0, 1}, {9, 0, 2}, -3},     // no link: a partial path
      {squares.get(), {1, 20, 1}, {3, 0, 3}, -3},    // no polygon near the start
      {corridor.get(), {1, 0, 1}, {-20, 0, 1}, -3},  // none near the end
  };
  for (const auto& c : cases) {
    float s[3], e[3];
    OgreRecast::OgreVect3ToFloatA(c.s, s);
    OgreRecast::OgreVect3ToFloatA(c.e, e);
    // Copied before the call because a failed search must leave slot 5 as it was. The order of the
    // rows matters: each builder's successful rows come first, so the slot holds real points when
    // its failing rows run.
    const std::vector<Ogre::Vector3> before = c.r->getPath(5);
    const int got = c.r->FindPath(c.s, c.e, 5, 42);
    int oracle = 0;
    const std::vector<Ogre::Vector3> want = detourPath(*c.r, s, e, oracle);
    if (c.code > 0) {
      EXPECT_GT(got, 0) << c.s << " " << c.e;
      EXPECT_EQ(got, oracle) << c.s << " " << c.e;
      // An exact comparison: the slot holds Detour's points unchanged, without the offset from the
      // ground.
      EXPECT_EQ(c.r->getPath(5), want) << c.s << " " << c.e;
      EXPECT_EQ(c.r->getTarget(5), 42);
    } else {
      EXPECT_EQ(got, c.code) << c.s << " " << c.e;
      EXPECT_EQ(oracle, c.code) << c.s << " " << c.e;
      EXPECT_EQ(c.r->getPath(5), before) << "the slot keeps its points";
    }
  }
  // Around the L's inner corner (8, 2), moved off the walls by the agent radius.
  const int n = corridor->FindPath(Ogre::Vector3(1, 0, 1), Ogre::Vector3(9, 0, 9), 0, 1);
  ASSERT_GE(n, 3);
  const std::vector<Ogre::Vector3> path = corridor->getPath(0);
  // The first and last points are the start and end; those between must sit at the corner. With
  // the radius of 0.2, (8, 2) moves to (8.2, 1.8), and the tolerance is two cells.
  for (int i = 1; i < n - 1; ++i) {
    EXPECT_NEAR(path[i].x, 8.2, 0.2) << i << " " << path[i];
    EXPECT_NEAR(path[i].z, 1.8, 0.2) << i << " " << path[i];
  }
  // Between the squares the library itself reports a partial path.
  {
    const dtQueryFilter f = squares->getFilter();
    const float ext[3] = {4, 4, 4}, a[3] = {1, 0, 1}, b[3] = {9, 0, 2};
    dtPolyRef ra = 0, rb = 0;
    float na[3], nb[3];
    squares->m_navQuery->findNearestPoly(a, ext, &f, &ra, na);
    squares->m_navQuery->findNearestPoly(b, ext, &f, &rb, nb);
    dtPolyRef polys[256];
    int n = 0;
    const dtStatus st = squares->m_navQuery->findPath(ra, rb, na, nb, &f, polys, &n, 256);
    // Success and the partial bit are set together, which is why failedStatus looks at the detail
    // bits as well.
    EXPECT_TRUE(dtStatusSucceed(st));
    EXPECT_EQ(st & DT_PARTIAL_RESULT, static_cast<dtStatus>(DT_PARTIAL_RESULT));
  }
}

TEST_F(Qv7OgreRecastTest, ErrorTextsAndOutOfRangeSlots)
{
  // 0 and -1 to -6 have their own texts; numbers outside that range, positive path lengths
  // included, share the unknown text behind their own number.
  const std::pair<int, const char*> rows[] = {
      {0, "0 -- No error."},
      {-1, "-1 -- Couldn't find polygon nearest to start point."},
      {-2, "-2 -- Couldn't find polygon nearest to end point."},
      {-3, "-3 -- Couldn't create a path."},
      {-4, "-4 -- Couldn't find a path."},
      {-5, "-5 -- Couldn't create a straight path."},
      {-6, "-6 -- Couldn't find a straight path."},
      {-7, "-7 -- Unknown detour error code."},
      {3, "3 -- Unknown detour error code."},
  };
  for (const auto& [code, text] : rows) EXPECT_EQ(OgreRecast::getPathFindErrorMsg(code), text);
  auto r = built("floor.mesh");
  // Slot 127 is the last one. 128 and -1 lie outside and read as an empty path and target 0, just
  // like slot 3, which is in range but not filled.
  ASSERT_GT(r->FindPath(Ogre::Vector3(1, 0, 1), Ogre::Vector3(9, 0, 9), 127, 7), 0);
  EXPECT_FALSE(r->getPath(127).empty());
  EXPECT_EQ(r->getTarget(127), 7);
  EXPECT_TRUE(r->getPath(128).empty());
  EXPECT_TRUE(r->getPath(-1).empty());
  EXPECT_EQ(r->getTarget(128), 0);
  EXPECT_EQ(r->getTarget(-1), 0);
  EXPECT_TRUE(r->getPath(3).empty());
}

TEST_F(Qv7OgreRecastTest, NearestAndRandomPointsLieOnTheMesh)
{
  auto r = built("squares.mesh");
  Ogre::Vector3 p(-1, -1, -1);
  dtPolyRef ref = 0;
  ASSERT_TRUE(r->findNearestPolyOnNavmesh(Ogre::Vector3(2, 3, 2), p, ref));
  EXPECT_NE(ref, 0u);
  EXPECT_NEAR(p.x, 2, 1e-4);
  EXPECT_NEAR(p.z, 2, 1e-4);
  EXPECT_NEAR(p.y, 0, 0.2);
  // Farther than the extents from every polygon: no point, nothing written.
  Ogre::Vector3 q(-1, -1, -1);
  // A marker value: Detour itself reports 0 when it finds nothing, so 99 survives only if the
  // builder leaves its outputs alone on failure.
  dtPolyRef qref = 99;
  EXPECT_FALSE(r->findNearestPolyOnNavmesh(Ogre::Vector3(2, 20, 2), q, qref));
  EXPECT_FALSE(r->findNearestPointOnNavmesh(Ogre::Vector3(2, 20, 2), q));
  EXPECT_EQ(q, Ogre::Vector3(-1, -1, -1));
  EXPECT_EQ(qref, 99u);
  // With no polygon near the centre, the centre itself comes back, so the returned point alone
  // does not tell a caller that nothing was found.
  EXPECT_EQ(r->getRandomNavMeshPointInCircle(Ogre::Vector3(2, 20, 2), 1), Ogre::Vector3(2, 20, 2));

  srand(1234);
  for (int i = 0; i < 20; ++i) {
    const Ogre::Vector3 a = r->getRandomNavMeshPoint();
    Ogre::Vector3 n;
    ASSERT_TRUE(r->findNearestPointOnNavmesh(a, n)) << a;
    // A point on the mesh is its own nearest point, so a distance near zero shows that it was on
    // the mesh.
    EXPECT_LT(a.distance(n), 0.01) << a;
    // A circle in the first square reaches only that square's polygons.
    const Ogre::Vector3 b = r->getRandomNavMeshPointInCircle(Ogre::Vector3(2, 0, 2), 1.5f);
    ASSERT_TRUE(r->findNearestPointOnNavmesh(b, n)) << b;
    EXPECT_LT(b.distance(n), 0.01) << b;
    // The bound is the square's edge at 4 and not the circle's 2 + 1.5 = 3.5: the circle limits
    // which polygons are used, not the point inside them.
    EXPECT_LE(b.x, 4) << b;
  }
}

TEST_F(Qv7OgreRecastTest, ThePrunerDisablesWhatTheFloodDidNotReach)
{
  auto r = built("squares.mesh");
  OgreRecastNavmeshPruner* pruner = r->getNavmeshPruner();
  // The builder hands out the same pruner again, so a flood's marks are still there on the next
  // call.
  EXPECT_EQ(r->getNavmeshPruner(), pruner);
  EXPECT_FALSE(pruner->floodNavmesh(Ogre::Vector3(2, 20, 2)));
  ASSERT_TRUE(pruner->floodNavmesh(Ogre::Vector3(2, 0, 2)));
  pruner->disableUnvisitedPolys();
  const dtNavMesh* nav = r->m_navMesh;
  int left = 0, right = 0;
  for (int t = 0; t < nav->getMaxTiles(); ++t) {
    const dtMeshTile* tile = nav->getTile(t);
    if (!tile->header) continue;
    for (int i = 0; i < tile->header->polyCount; ++i) {
      const dtPoly& poly = tile->polys[i];
      // One vertex is enough to place a polygon, since none spans the gap around x = 5.
      const float* v = &tile->verts[poly.verts[0] * 3];
      if (v[0] < 5) {
        left++;
        EXPECT_EQ(poly.flags, 1) << "the flooded square, its start polygon too";
      } else {
        right++;
        // The disabling bit is added to the walk flag of 1, giving 0x11. The polygon stays in the
        // mesh, and it is up to a filter to leave it out.
        EXPECT_EQ(poly.flags, 1 | 0x10);
      }
    }
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  // The builder's filter still lets them through; one excluding 0x10 does not.
  EXPECT_GT(r->FindPath(Ogre::Vector3(7, 0, 1), Ogre::Vector3(9, 0, 3), 0, 0), 0);
  // f is a copy, so the exclusion takes effect through setFilter and not before.
  dtQueryFilter f = r->getFilter();
  f.setExcludeFlags(0x10);
  r->setFilter(f);
  EXPECT_EQ(r->FindPath(Ogre::Vector3(7, 0, 1), Ogre::Vector3(9, 0, 3), 0, 0), -3);
  EXPECT_GT(r->FindPath(Ogre::Vector3(1, 0, 1), Ogre::Vector3(3, 0, 3), 0, 0), 0);
  pruner->clearSelection();
}
