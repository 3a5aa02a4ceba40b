// The input geometry of entities on a render buffer's scene: world-space
// vertices against the test's own transforms in double precision, shared
// and own sub-mesh vertices, the box form, height-grid sampling, ray casts,
// the OBJ file (read back by assimp's tool) and the connection and volume
// lists.
#include <gtest/gtest.h>

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreWorkQueue.h>
#include <Terrain/OgreTerrain.h>
#include <Terrain/OgreTerrainGroup.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/tests/qv7_navigation_fixture.h"
#include "plugins/qv7engine/navigation/qv7_input_geom.h"

// OGRE 1.12's terrain keeps one allocation of its first composite map
// until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
  // LeakSanitizer looks this hook up by name, hence the C linkage. A report is dropped when a
  // frame of its allocation stack matches the pattern, so leaks from elsewhere still fail the run.
  return "leak:Ogre::TerrainMaterialGenerator::_renderCompositeMap\n";
}

namespace {

using Mat = std::array<std::array<double, 4>, 4>;

// Row-by-column product for column vectors: apply(mul(a, b), p) gives the same point as apply(a,
// apply(b, p)). A parent's matrix therefore goes first and its child's second.
Mat mul(const Mat& a, const Mat& b)
{
  // The empty braces zero the sum that the innermost loop adds to.
  Mat r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// Translation x rotation (unit quaternion w, x, y, z) x scale.
Mat trs(const std::array<double, 3>& t, std::array<double, 4> q, const std::array<double, 3>& s)
{
  // q is a copy, so normalising it leaves the caller's numbers alone. A zero quaternion would
  // divide by zero here.
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  Mat m{};
  for (int i = 0; i < 3; ++i) {
    // Scaling column j by s[j] applies the scale before the rotation. Scaling rows instead would
    // stretch along the parent's axes, which differs as soon as the scale is uneven and the
    // rotation is not the identity.
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * s[j];
    m[i][3] = t[i];
  }
  m[3][3] = 1;
  return m;
}

// The division by o[3] changes nothing for matrices from trs() or their products, whose last row
// is 0, 0, 0, 1.
std::array<double, 3> apply(const Mat& m, const std::array<double, 3>& p)
{
  double o[4];
  for (int i = 0; i < 4; ++i) o[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
  return {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
}

// The floor's corners in the vertex order the tests expect. Triangles 0 1 2 and 0 2 3 over them
// have upward normals: (0, 0, 10) x (10, 0, 10) = (0, 100, 0).
const std::array<double, 3> kFloor[4] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}};

// Reads in binary so that line ends reach the comparison unchanged. A file that cannot be opened
// gives an empty string.
std::string slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

using Qv7InputGeomTest = Qv7NavTest;

// Expected vertices come from trs() and mul() in double precision, so an error in the scene's own
// transform chain cannot hide by appearing on both sides of the comparison.
TEST_F(Qv7InputGeomTest, TwoEntitiesGiveTheirWorldTrianglesNormalsAndBounds)
{
  Ogre::Entity* first = entity("floor.mesh", nullptr, Ogre::Vector3(1, 0, 2));
  const std::array<double, 3> pt{3, 1, -2}, nt{0.5, 2, 1}, ns{2, 1, 0.5};
  // pq is a turn of 30 degrees about y (cosine and sine of 15). nq is not of unit length: its
  // squares add up to 0.94, so both the scene's side and trs() normalise it.
  const std::array<double, 4> pq{0.9659258, 0, 0.2588190, 0}, nq{0.8, 0.2, 0.5, 0.1};
  Ogre::SceneNode* parent = sm_->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(pt[0], pt[1], pt[2]),
                                                                          Ogre::Quaternion(pq[0], pq[1], pq[2], pq[3]));
  Ogre::Entity* second = entity("floor.mesh", parent, Ogre::Vector3(nt[0], nt[1], nt[2]));
  Ogre::Quaternion q(nq[0], nq[1], nq[2], nq[3]);
  q.normalise();
  second->getParentSceneNode()->setOrientation(q);
  second->getParentSceneNode()->setScale(Ogre::Vector3(ns[0], ns[1], ns[2]));
  // The root itself moved: geometry stays in the root's own space.
  sm_->getRootSceneNode()->setPosition(Ogre::Vector3(100, 0, 0));

  InputGeom geom({first, second});
  ASSERT_EQ(geom.getVertCount(), 8);
  ASSERT_EQ(geom.getTriCount(), 4);
  const Mat m1 = trs({1, 0, 2}, {1, 0, 0, 0}, {1, 1, 1});
  // The second floor hangs below a turned parent, so its matrix is parent times child. The root's
  // shift of (100, 0, 0) is in neither matrix; geometry that took it in would miss by 100 in x.
  const Mat m2 = mul(trs(pt, pq, {1, 1, 1}), trs(nt, nq, ns));
  // The wanted vertices are listed in the order the entities were passed, which is also the order
  // of the blocks in getVerts().
  std::vector<std::array<double, 3>> want;
  for (const auto& p : kFloor) want.push_back(apply(m1, p));
  for (const auto& p : kFloor) want.push_back(apply(m2, p));
  // Start values beyond every coordinate in use, so that the first vertex replaces them.
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (int v = 0; v < 8; ++v)
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(geom.getVerts()[v * 3 + k], want[v][k], 1e-4) << v << " " << k;
      lo[k] = std::min(lo[k], want[v][k]);
      hi[k] = std::max(hi[k], want[v][k]);
    }
  // Each floor has the indices 0 1 2 0 2 3 in its own block; the second floor's are raised by the
  // four vertices before it, giving 4 5 6 4 6 7.
  const int tris[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(geom.getTris()[i], tris[i]) << i;
  for (int t = 0; t < 4; ++t) {
    const auto &a = want[tris[t * 3]], &b = want[tris[t * 3 + 1]], &c = want[tris[t * 3 + 2]];
    const double e0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e1[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product of the edges from the first corner fixes the normal's side by the winding.
    // It is taken from transformed corners, so the uneven scale of the second floor needs no
    // separate treatment.
    double n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(geom.getNormals()[t * 3 + k], n[k] / len, 1e-5) << t;
  }
  // The floors are flat boxes: their corners are the vertices.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(geom.getMeshBoundsMin()[k], lo[k], 1e-4) << k;
    EXPECT_NEAR(geom.getMeshBoundsMax()[k], hi[k], 1e-4) << k;
  }
  ASSERT_NE(geom.getChunkyMesh(), nullptr);
  // One node holds all four triangles.
  EXPECT_EQ(geom.getChunkyMesh()->nnodes, 1);
}

TEST_F(Qv7InputGeomTest, SharedVerticesAreReadOnceAndIndicesFollowTheirBlock)
{
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load("mixed.mesh", s_->GetGroupName());
  unsigned long nv = 0, ni = 0;
  Ogre::Vector3* v = nullptr;
  unsigned long* idx = nullptr;
  const Ogre::Quaternion q(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
  // The call allocates both arrays and returns them through its reference arguments; the caller
  // must free them.
  InputGeom::getMeshInformation(mesh, nv, v, ni, idx, Ogre::Vector3(1, 2, 3), q, Ogre::Vector3(2, 2, 2));
  // Ownership goes to array-form pointers right after the call, so a failing ASSERT below, which
  // returns early, does not leak them.
  std::unique_ptr<Ogre::Vector3[]> vs(v);
  std::unique_ptr<unsigned long[]> is(idx);
  ASSERT_EQ(nv, 7u);
  ASSERT_EQ(ni, 9u);
  // Three corners of one triangle, then four of a square at height 1. A total of seven means that
  // no vertex was stored twice.
  const std::array<double, 3> local[7] = {{5, 0, 5}, {5, 0, 6}, {6, 0, 6}, {0, 1, 0}, {0, 1, 2}, {2, 1, 2}, {2, 1, 0}};
  // 90 degrees about y takes (x, y, z) to (z, y, -x).
  for (int i = 0; i < 7; ++i) {
    // Scale comes first, then the turn, then the translation. Local (5, 0, 6) becomes (10, 0, 12),
    // turns to (12, 0, -10) and ends at (13, 2, -7).
    const double x = 2 * local[i][0], y = 2 * local[i][1], z = 2 * local[i][2];
    EXPECT_NEAR(v[i].x, z + 1, 1e-5) << i;
    EXPECT_NEAR(v[i].y, y + 2, 1e-5) << i;
    EXPECT_NEAR(v[i].z, -x + 3, 1e-5) << i;
  }
  // The square's own indices 0 1 2 0 2 3 are raised by the three vertices stored before them.
  const unsigned long want[9] = {0, 1, 2, 3, 4, 5, 3, 5, 6};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(idx[i], want[i]) << i;
}

TEST_F(Qv7InputGeomTest, TheBoxFormKeepsTheEntitiesThatMeetIt)
{
  // The near floor covers x from 0 to 10 and the far one x from 20 to 30; both span z from 0 to 10
  // at height 0.
  Ogre::Entity* near = entity("floor.mesh");
  Ogre::Entity* far = entity("floor.mesh", nullptr, Ogre::Vector3(20, 0, 0));
  // Each kept floor adds two triangles, so tris also tells how many entities were kept.
  struct Case {
    Ogre::Vector3 lo, hi;
    int tris;
    float firstX;  // x of the first vertex kept
  } cases[] = {
      {{-1, -1, -1}, {5, 1, 5}, 2, 0},
      {{10, 0, 0}, {12, 1, 1}, 2, 0},  // touches the first at x = 10
      {{12, -1, 0}, {19, 1, 1}, 0, 0},
      {{25, 0, 10}, {26, 1, 11}, 2, 20},
      {{5, -1, 5}, {25, 1, 6}, 4, 0},
  };
  for (const auto& c : cases) {
    const Ogre::AxisAlignedBox box(c.lo, c.hi);
    // An entity is kept whole or left out, and its triangles are not clipped to the box. The box
    // at x 25 to 26 only touches the far floor's edge at z = 10, yet the first vertex is at x =
    // 20, outside the box.
    InputGeom geom({near, far}, box);
    EXPECT_EQ(geom.getTriCount(), c.tris) << c.lo;
    EXPECT_EQ(geom.isEmpty(), c.tris == 0) << c.lo;
    EXPECT_EQ(geom.getSourceMeshes().size(), static_cast<size_t>(c.tris / 2)) << c.lo;
    if (c.tris) {
      EXPECT_FLOAT_EQ(geom.getVerts()[0], c.firstX) << c.lo;
    }
    for (int k = 0; k < 3; ++k) {
      // With a box given, the mesh bounds are that box, even where the kept floors reach beyond it
      // or nothing was kept.
      EXPECT_FLOAT_EQ(geom.getMeshBoundsMin()[k], c.lo[k]) << c.lo;
      EXPECT_FLOAT_EQ(geom.getMeshBoundsMax()[k], c.hi[k]) << c.lo;
    }
    ASSERT_NE(geom.getChunkyMesh(), nullptr);
    EXPECT_EQ(geom.getChunkyMesh()->nnodes, c.tris ? 1 : 0);
    // A vertical segment through the box's low corner. It is cast only for the empty case, where
    // the chunky mesh exists but has no nodes; the preset t must come back untouched.
    float s[3] = {c.lo.x, 5, c.lo.z}, e[3] = {c.lo.x, -5, c.lo.z}, t = 0.25f;
    if (!c.tris) {
      EXPECT_FALSE(geom.raycastMesh(s, e, t));
      EXPECT_EQ(t, 0.25f);
    }
  }
  EXPECT_TRUE(InputGeom(std::vector<Ogre::Entity*>{}).isEmpty());
  // The cast picks the single-entity constructor; a bare nullptr would not say which pointer type
  // is meant.
  EXPECT_TRUE(InputGeom(static_cast<Ogre::Entity*>(nullptr)).isEmpty());
}

TEST(InputGeomGrid, AThreeByThreeGridOfStepThree)
{
  const float heights[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<float> v;
  std::vector<int> t;
  // Three samples a side over a width of 6 give a step of 6 / (3 - 1) = 3. The first sample lies
  // at x = -3, z = 3.
  qv7nav::sampleHeightGrid(3, 6, heights, -3, 3, v, t);
  ASSERT_EQ(v.size(), 27u);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int i = r * 3 + c;
      // Columns run towards larger x and rows towards smaller z. Sample 5, in row 1 and column 2,
      // is at x = 3, z = 0 with height 6.
      EXPECT_FLOAT_EQ(v[i * 3], -3 + 3 * c) << i;
      EXPECT_FLOAT_EQ(v[i * 3 + 1], heights[i]) << i;
      EXPECT_FLOAT_EQ(v[i * 3 + 2], 3 - 3 * r) << i;
    }
  // The cell whose first sample is i gives the triangles i, i+1, i+3 and i+1, i+4, i+3. As rows
  // run towards smaller z, this winding faces up. Four cells give eight triangles.
  EXPECT_EQ(t, (std::vector<int>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7}));
}

TEST_F(Qv7InputGeomTest, ATerrainGroupGivesTwoTrianglesPerCellOfEachTerrain)
{
  // Three flat terrains of 5 x 5 samples over 8 units, wholly at negative
  // coordinates: slot (x, y) is centred at the origin + (8x, 0, -8y).
  struct Slot {
    long x, y;
    float height;
  } slots[] = {{0, 0, -1}, {1, 0, -2}, {0, 1, -3}};
  const int size = 5;
  const double world = 8, ox = -20, oz = -20;
  // OGRE's terrains need this singleton to exist before the first of them is made. The block below
  // ends the group's life before the options are destroyed.
  auto options = std::make_unique<Ogre::TerrainGlobalOptions>();
  {
    Ogre::TerrainGroup group(sm_, Ogre::Terrain::ALIGN_X_Z, size, static_cast<Ogre::Real>(world));
    group.setOrigin(Ogre::Vector3(static_cast<float>(ox), 0, static_cast<float>(oz)));
    group.setResourceGroup(s_->GetGroupName());
    // Batches within the terrain's size: the defaults (17 and 65) are not.
    group.getDefaultImportSettings().minBatchSize = 3;
    group.getDefaultImportSettings().maxBatchSize = 5;
    // This only records the slots; the loading happens in loadAllTerrains(), whose true asks for
    // it to finish before the call returns.
    for (const Slot& sl : slots) group.defineTerrain(sl.x, sl.y, sl.height);
    group.loadAllTerrains(true);
    // Derived data is computed by the work queue's threads, but its results are taken in on this
    // thread by processResponses(). Without that call the loop would wait in vain; the deadline
    // turns a hang into a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (Ogre::TerrainGroup::TerrainIterator it = group.getTerrainIterator(); it.hasMoreElements();) {
      Ogre::Terrain* t = it.getNext()->instance;
      ASSERT_NE(t, nullptr);
      while (t->isDerivedDataUpdateInProgress()) {
        Ogre::Root::getSingleton().getWorkQueue()->processResponses();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the terrain's derived data never came";
      }
    }

    InputGeom geom(&group, {});
    // Four by four cells with two triangles each: 32 per terrain, 96 in all.
    const int perTerrain = 2 * (size - 1) * (size - 1);
    ASSERT_EQ(geom.getTriCount(), perTerrain * 3);
    // Neighbouring terrains each bring their own 25 samples, so those on a common border appear
    // twice: 75 vertices.
    ASSERT_EQ(geom.getVertCount(), size * size * 3);
    const float* b0 = geom.getMeshBoundsMin();
    const float* b1 = geom.getMeshBoundsMax();
    // The slots' centres lie at x -20 and -12 and at z -20 and -28, each with 4 units to either
    // side. Since the coordinates are all negative, a maximum that started at 0 would stay there
    // and fail.
    EXPECT_FLOAT_EQ(b0[0], -24);
    EXPECT_FLOAT_EQ(b0[1], -3);
    EXPECT_FLOAT_EQ(b0[2], -32);
    EXPECT_FLOAT_EQ(b1[0], -8);
    EXPECT_FLOAT_EQ(b1[1], -1);
    EXPECT_FLOAT_EQ(b1[2], -16);

    // Every triangle is flat at its terrain's height, a half cell of that
    // terrain's square; each terrain gives its own share.
    const float* v = geom.getVerts();
    const int* t = geom.getTris();
    const double step = world / (size - 1);
    for (const Slot& sl : slots) {
      const double cx = ox + world * sl.x, cz = oz - world * sl.y;
      int found = 0;
      double area = 0;
      for (int i = 0; i < geom.getTriCount(); ++i) {
        const float* p[3] = {&v[t[i * 3] * 3], &v[t[i * 3 + 1] * 3], &v[t[i * 3 + 2] * 3]};
        // The first corner's height assigns the triangle to a terrain. Exact comparison works
        // because -1, -2 and -3 have exact float values; the other corners are compared below.
        if (p[0][1] != sl.height) continue;
        ++found;
        for (const float* q : p) {
          EXPECT_FLOAT_EQ(q[1], sl.height) << i;
          EXPECT_GE(q[0], cx - world / 2 - 1e-4) << i;
          EXPECT_LE(q[0], cx + world / 2 + 1e-4) << i;
          EXPECT_GE(q[2], cz - world / 2 - 1e-4) << i;
          EXPECT_LE(q[2], cz + world / 2 + 1e-4) << i;
        }
        const double ux = p[1][0] - p[0][0], uz = p[1][2] - p[0][2];
        const double wx = p[2][0] - p[0][0], wz = p[2][2] - p[0][2];
        // Half the cross product in the xz plane. With a step of 2 each triangle covers 2 square
        // units, and 32 of them make the terrain's 8 x 8 = 64.
        const double a = std::abs(ux * wz - uz * wx) / 2;
        EXPECT_NEAR(a, step * step / 2, 1e-4) << i;
        area += a;
      }
      EXPECT_EQ(found, perTerrain) << sl.x << " " << sl.y;
      EXPECT_NEAR(area, world * world, 1e-3) << sl.x << " " << sl.y;
    }
  }
}

TEST_F(Qv7InputGeomTest, RaycastMeshGivesTheCrossingOfTheFloorsPlane)
{
  InputGeom geom(entity("floor.mesh"));
  // t is the fraction of the way from s to e. The first segment drops from 5 to -3 and meets
  // height 0 after 5 of 8 units; the second drops from 0.5 to -1.5 and meets it after 0.5 of 2.
  struct Case {
    float s[3], e[3];
    bool hit;
    double t;
  } cases[] = {
      {{3, 5, 4}, {7, -3, 6}, true, 5.0 / 8.0},
      {{9.5f, 0.5f, 0.5f}, {9.5f, -1.5f, 0.5f}, true, 0.25},
      {{3, -5, 4}, {7, 3, 6}, false, 0},   // from below: the floor faces away
      {{50, 5, 4}, {50, -5, 4}, false, 0},  // misses the bounds
      {{3, 5, 4}, {7, 1, 6}, false, 0},     // ends above the floor
  };
  for (const auto& c : cases) {
    float s[3] = {c.s[0], c.s[1], c.s[2]}, e[3] = {c.e[0], c.e[1], c.e[2]};
    // No case expects 0.125, so a t that was not written can be told from a result.
    float t = 0.125f;
    EXPECT_EQ(geom.raycastMesh(s, e, t), c.hit) << c.s[0] << " " << c.s[1];
    if (c.hit) {
      EXPECT_NEAR(t, c.t, 1e-6);
    } else if (c.s[0] == 50) {
      // Only the segment that misses the bounds is held to leave t alone; for the other misses its
      // value is not checked.
      EXPECT_EQ(t, 0.125f);
    }
  }
}

TEST_F(Qv7InputGeomTest, WriteObjWritesVerticesAndOneBasedFaces)
{
  InputGeom one(entity("tri.mesh"));
  const std::string path = pathIn("one.obj");
  one.writeObj(path);
  // The numbers have the stream's default six significant digits: a third is 0.333333 and a value
  // above a million turns to exponent form. Faces count vertices from 1, so indices 0 1 2 become 1
  // 2 3.
  EXPECT_EQ(slurp(path), "v 0.5 0 1.23457e+06\nv 1 0.333333 0\nv -2 0 1\nf 1 2 3\n");

  InputGeom two({entity("floor.mesh"), entity("floor.mesh", nullptr, Ogre::Vector3(0, 1, 20))});
  const std::string twoPath = pathIn("two.obj");
  two.writeObj(twoPath);
  // The error stream joins the output, so a failure below shows what the tool complained about.
  const std::string cmd = std::string(QV7_TEST_ASSIMP) + " info " + twoPath + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // The output is read to its end before closing, so the tool is not cut off while writing. A
  // status of 0 means a normal exit with code 0.
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_NE(out.find("\nVertices:           8\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nFaces:              4\n"), std::string::npos) << out;

  // A file that cannot be opened gets nothing and nothing fails.
  one.writeObj(pathIn("no/such/dir/x.obj"));
  EXPECT_FALSE(fs::exists(pathIn("no/such/dir/x.obj")));
}

TEST_F(Qv7InputGeomTest, ConnectionsAndVolumesKeepTheirSlots)
{
  InputGeom geom(entity("floor.mesh"));
  // One more than the 256 connections that fit; the last call must change nothing.
  for (int i = 0; i < 257; ++i) {
    const float s[3] = {float(i), 0, 0}, e[3] = {float(i), 0, 1};
    geom.addOffMeshConnection(s, e, 0.5f, i % 2, 5, 8);
  }
  ASSERT_EQ(geom.getOffMeshConnectionCount(), 256);
  // Six floats per connection, start then end. The start's x is the loop index, so it shows which
  // connection sits in a slot.
  EXPECT_EQ(geom.getOffMeshConnectionVerts()[255 * 6], 255);
  geom.deleteOffMeshConnection(3);
  EXPECT_EQ(geom.getOffMeshConnectionCount(), 255);
  EXPECT_EQ(geom.getOffMeshConnectionVerts()[3 * 6], 255);   // the last moved in
  EXPECT_EQ(geom.getOffMeshConnectionDirs()[3], 1);
  EXPECT_EQ(geom.getOffMeshConnectionId()[3], 1003u);         // its identifier stays
  EXPECT_EQ(geom.getOffMeshConnectionId()[254], 1254u);

  // The test owns the volumes and the geometry gets plain pointers to them, so a volume taken out
  // of a list is still freed here.
  std::vector<std::unique_ptr<ConvexVolume>> vols;
  for (int i = 0; i < 257; ++i) {
    vols.push_back(std::make_unique<ConvexVolume>(
        Ogre::AxisAlignedBox(Ogre::Vector3(i, 0, 0), Ogre::Vector3(i + 1, 1, 1)), 0.0f));
    // The result is the slot taken, or -1 once 256 are held.
    EXPECT_EQ(geom.addConvexVolume(vols.back().get()), i < 256 ? i : -1) << i;
  }
  EXPECT_EQ(geom.getConvexVolumeCount(), 256);
  EXPECT_EQ(geom.getConvexVolume(256), nullptr);
  EXPECT_EQ(geom.getConvexVolume(-1), nullptr);
  EXPECT_EQ(geom.getConvexVolumeId(vols[256].get()), -1);
  EXPECT_EQ(geom.getConvexVolumeId(vols[7].get()), 7);
  // The segment along x enters volume 2 first; a second volume equal to
  // volume 2, later in the list, does not replace it.
  {
    InputGeom small(entity("floor.mesh"));
    ConvexVolume twin(Ogre::AxisAlignedBox(Ogre::Vector3(2, 0, 0), Ogre::Vector3(3, 1, 1)), 0.0f);
    // Slots 0, 1 and 2 now hold the volumes starting at x = 5, 2 and 9, and the twin takes slot 3.
    // The segment starts at x = 1.5 and enters slots 1 and 3 at the same point; the earlier slot
    // wins.
    for (int i : {5, 2, 9}) small.addConvexVolume(vols[i].get());
    small.addConvexVolume(&twin);
    const float s[3] = {1.5f, 0.5f, 0.5f}, e[3] = {20, 0.5f, 0.5f};
    EXPECT_EQ(small.hitTestConvexVolume(s, e), 1);
    const float away[3] = {1.5f, 5, 0.5f}, away2[3] = {20, 5, 0.5f};
    EXPECT_EQ(small.hitTestConvexVolume(away, away2), -1);
    ConvexVolume* removed = nullptr;
    // Slot 4 is one past the last of the four, so nothing is removed.
    EXPECT_FALSE(small.deleteConvexVolume(4, &removed));
    EXPECT_TRUE(small.deleteConvexVolume(0, &removed));
    EXPECT_EQ(removed, vols[5].get());
    // The last volume moves into the freed slot, so slot numbers kept from before a deletion may
    // name another volume.
    EXPECT_EQ(small.getConvexVolume(0), &twin);
    EXPECT_EQ(small.getConvexVolumeCount(), 3);
  }
}

TEST_F(Qv7InputGeomTest, ConvexHullOfTheFloorAndItsOffset)
{
  InputGeom geom(entity("floor.mesh", nullptr, Ogre::Vector3(0, 2, 0)));
  // The hull is allocated for the caller, who must delete it.
  std::unique_ptr<ConvexVolume> hull(geom.getConvexHull(0));
  ASSERT_EQ(hull->nverts, 4);
  // From the smallest x (smallest z among them), turning the library's way.
  const float want[4][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  std::vector<std::pair<float, float>> got;
  for (int i = 0; i < 4; ++i) got.emplace_back(hull->verts[i * 3], hull->verts[i * 3 + 2]);
  EXPECT_EQ(got.front(), std::make_pair(0.0f, 0.0f));
  // Only the first corner's place is fixed. The others may come in any order, but with four
  // vertices and four different corners found, the set is exact.
  for (const auto& w : want)
    EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(w[0], w[1])), got.end()) << w[0] << " " << w[1];
  EXPECT_EQ(hull->area, 3);
  EXPECT_FLOAT_EQ(hull->hmin, 2);
  EXPECT_FLOAT_EQ(hull->hmax, 2);
  std::unique_ptr<ConvexVolume> grown(geom.getConvexHull(0.5f));
  // Growing may add vertices at the corners, so the count is only a lower limit; the bounds show
  // the offset. It widens x and z by 0.5 and leaves the height at 2.
  EXPECT_GE(grown->nverts, 4);
  EXPECT_FLOAT_EQ(grown->bmin[0], -0.5f);
  EXPECT_FLOAT_EQ(grown->bmax[2], 10.5f);
  EXPECT_FLOAT_EQ(grown->bmin[1], 2);
}
