// The chunk index over x and z and the segment-box test, without a renderer.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/qv7engine/navigation/qv7_chunky_tri_mesh.h"

namespace {

// n thin triangles in a row along x, triangle i over [i, i + 0.5], given in
// reverse order so that the index has to sort them.
struct Row {
  explicit Row(int n)
  {
    for (int k = n - 1; k >= 0; --k) {
      const int base = static_cast<int>(verts.size() / 3);
      verts.insert(verts.end(), {float(k), 0, 0, float(k) + 0.5f, 0, 0, float(k), 0, 0.1f});
      tris.insert(tris.end(), {base, base + 1, base + 2});
    }
  }
  std::vector<float> verts;
  std::vector<int> tris;
};

TEST(ChunkyTriMesh, SixHundredTrianglesMakeSevenNodesOfFourLeaves)
{
  Row row(600);
  rcChunkyTriMesh cm;
  ASSERT_TRUE(rcCreateChunkyTriMesh(row.verts.data(), row.tris.data(), 600, 256, &cm));
  EXPECT_EQ(cm.roomForNodes, 12);
  EXPECT_EQ(cm.nnodes, 7);
  EXPECT_EQ(cm.maxTrisPerChunk, 150);
  // Depth first: root, left inner, two leaves, right inner, two leaves.
  const int expectI[7] = {-7, -3, 0, 150, -3, 300, 450};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(cm.nodes[i].i, expectI[i]) << i;
    if (expectI[i] >= 0) {
      EXPECT_EQ(cm.nodes[i].n, 150) << i;
    }
  }
  // Leaves hold their triangles consecutively, in x order.
  for (int t = 0; t < 600; ++t) EXPECT_FLOAT_EQ(row.verts[cm.tris[t * 3] * 3], float(t)) << t;
  EXPECT_FLOAT_EQ(cm.nodes[0].bmin[0], 0);
  EXPECT_FLOAT_EQ(cm.nodes[0].bmax[0], 599.5f);
  EXPECT_FLOAT_EQ(cm.nodes[5].bmin[0], 300);
  EXPECT_FLOAT_EQ(cm.nodes[5].bmax[0], 449.5f);
}

TEST(ChunkyTriMesh, RectangleAndSegmentFindTheLeavesTheyCross)
{
  Row row(600);
  rcChunkyTriMesh cm;
  ASSERT_TRUE(rcCreateChunkyTriMesh(row.verts.data(), row.tris.data(), 600, 256, &cm));
  struct Case {
    float a[2], b[2];
    bool segment;
    std::vector<int> leaves;
  } cases[] = {
      {{10, -1}, {20, 1}, false, {2}},
      {{149.5f, 0}, {150, 0.05f}, false, {2, 3}},  // touching counts
      {{100, 0}, {500, 0}, false, {2, 3, 5, 6}},
      {{0, 5}, {600, 6}, false, {}},
      {{310, -1}, {320, 1}, true, {5}},
      {{100, 0.05f}, {400, 0.05f}, true, {2, 3, 5}},
      {{100, -1}, {400, 1}, true, {3}},  // crosses z's range only above 250
      {{200, 0.05f}, {200, 0.05f}, true, {3}},  // a point: inside on both axes
      {{200, 0.5f}, {200, 2}, true, {}},
  };
  for (auto& c : cases) {
    int ids[8];
    const int n = c.segment ? rcGetChunksOverlappingSegment(&cm, c.a, c.b, ids, 8)
                            : rcGetChunksOverlappingRect(&cm, c.a, c.b, ids, 8);
    EXPECT_EQ(std::vector<int>(ids, ids + n), c.leaves) << c.a[0] << " " << c.b[0] << " " << c.segment;
  }
  // A full room keeps the first ones found.
  int one[1];
  float lo[2] = {0, 0}, hi[2] = {600, 1};
  EXPECT_EQ(rcGetChunksOverlappingRect(&cm, lo, hi, one, 1), 1);
  EXPECT_EQ(one[0], 2);
}

TEST(ChunkyTriMesh, NoTrianglesNoNode)
{
  rcChunkyTriMesh cm;
  ASSERT_TRUE(rcCreateChunkyTriMesh(nullptr, nullptr, 0, 256, &cm));
  EXPECT_EQ(cm.roomForNodes, 0);
  EXPECT_EQ(cm.nnodes, 0);
  int ids[4];
  float lo[2] = {-1e9f, -1e9f}, hi[2] = {1e9f, 1e9f};
  EXPECT_EQ(rcGetChunksOverlappingRect(&cm, lo, hi, ids, 4), 0);
  EXPECT_EQ(rcGetChunksOverlappingSegment(&cm, lo, hi, ids, 4), 0);
}

TEST(ChunkyTriMesh, SegmentAgainstBox)
{
  const float lo[3] = {0, 0, 0}, hi[3] = {2, 1, 4};
  struct Case {
    float sp[3], sq[3];
    bool hit;
    double tmin, tmax;
  } cases[] = {
      {{-1, 0.5f, 1}, {3, 0.5f, 1}, true, 0.25, 0.75},
      {{1, 0.5f, -4}, {1, 0.5f, 4}, true, 0.5, 1.0},
      {{1, 2, 1}, {1, 1, 1}, true, 1.0, 1.0},   // reaches the top face at its end
      {{3, 0.5f, 1}, {3, 0.5f, 2}, false, 0, 0},  // parallel to x, outside it
      {{-1, 0.5f, 5}, {3, 0.5f, 9}, false, 0, 0},
      {{1, 0.5f, 1}, {1.5f, 0.5f, 1.5f}, true, 0.0, 1.0},
  };
  for (auto& c : cases) {
    float tmin = -7, tmax = -7;
    ASSERT_EQ(isectSegAABB(c.sp, c.sq, lo, hi, tmin, tmax), c.hit) << c.sp[0] << " " << c.sp[2];
    if (!c.hit) continue;
    EXPECT_NEAR(tmin, c.tmin, 1e-6);
    EXPECT_NEAR(tmax, c.tmax, 1e-6);
  }
}

}  // namespace
