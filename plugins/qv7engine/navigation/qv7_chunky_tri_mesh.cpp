/*
 * Sorts triangles into a tree of bounding rectangles over x and z and finds the leaves that a
 * rectangle or segment meets. Building takes the bounds of each triangle, halves the set along its
 * longer side until a run fits a chunk, and copies the triangles in leaf order. Nodes lie in one
 * array, parent before children, and an inner node stores how far to jump to get past its subtree.
 * Queries can therefore walk the array forwards without a stack. The build must be finished before
 * a query.
 */
#include "plugins/qv7engine/navigation/qv7_chunky_tri_mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Index 1 of the bounds is z, not y. The field i keeps the triangle's place in the input, which
// sorting would otherwise lose.
struct BoundsItem {
  float bmin[2];
  float bmax[2];
  int i;
};

int compareItemX(const BoundsItem& a, const BoundsItem& b)
{
  return a.bmin[0] < b.bmin[0] ? -1 : (a.bmin[0] > b.bmin[0] ? 1 : 0);
}
int compareItemY(const BoundsItem& a, const BoundsItem& b)
{
  return a.bmin[1] < b.bmin[1] ? -1 : (a.bmin[1] > b.bmin[1] ? 1 : 0);
}

// Covers the half-open range from imin to imax, which must hold at least one item.
void calcExtends(const BoundsItem* items, int imin, int imax, float* bmin, float* bmax)
{
  bmin[0] = items[imin].bmin[0];
  bmin[1] = items[imin].bmin[1];
  bmax[0] = items[imin].bmax[0];
  bmax[1] = items[imin].bmax[1];
  for (int i = imin + 1; i < imax; ++i) {
    const BoundsItem& it = items[i];
    bmin[0] = std::min(bmin[0], it.bmin[0]);
    bmin[1] = std::min(bmin[1], it.bmin[1]);
    bmax[0] = std::max(bmax[0], it.bmax[0]);
    bmax[1] = std::max(bmax[1], it.bmax[1]);
  }
}

void subdivide(BoundsItem* items, int imin, int imax, int trisPerChunk, int& curNode, rcChunkyTriMeshNode* nodes,
               int maxNodes, int& curTri, int* outTris, const int* inTris)
{
  if (curNode >= maxNodes) return;
  const int inum = imax - imin;
  const int icur = curNode;
  // The slot is taken before the children are built, which puts them right behind it. The
  // reference stays valid because the node array never grows.
  rcChunkyTriMeshNode& node = nodes[curNode++];
  calcExtends(items, imin, imax, node.bmin, node.bmax);
  if (inum <= trisPerChunk) {
    node.i = curTri;
    node.n = inum;
    for (int i = imin; i < imax; ++i) {
      const int* src = &inTris[items[i].i * 3];
      int* dst = &outTris[curTri * 3];
      curTri++;
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    return;
  }
  const bool alongX = node.bmax[0] - node.bmin[0] >= node.bmax[1] - node.bmin[1];
  // A stable order keeps equal keys as the input gave them on every library.
  std::stable_sort(items + imin, items + imax, [alongX](const BoundsItem& a, const BoundsItem& b) {
    return (alongX ? compareItemX(a, b) : compareItemY(a, b)) < 0;
  });
  // Splitting by count, not by position, leaves both halves non-empty even when all the triangles
  // share the same bounds.
  const int isplit = imin + inum / 2;
  subdivide(items, imin, isplit, trisPerChunk, curNode, nodes, maxNodes, curTri, outTris, inTris);
  subdivide(items, isplit, imax, trisPerChunk, curNode, nodes, maxNodes, curTri, outTris, inTris);
  // The negative subtree size is the jump for queries. Ten triangles at four per chunk split 5 and
  // 5, then 2 and 3 each: seven nodes, the root with -7 and its children, at 1 and 4, with -3. The
  // field n is left unset here, as it counts only for leaves.
  node.i = -(curNode - icur);
}

bool overlapRect(const float amin[2], const float amax[2], const float bmin[2], const float bmax[2])
{
  // Rectangles that merely touch count as overlapping.
  return !(amin[0] > bmax[0] || amax[0] < bmin[0] || amin[1] > bmax[1] || amax[1] < bmin[1]);
}

bool overlapSegment(const float p[2], const float q[2], const float bmin[2], const float bmax[2])
{
  // The stretch of the segment inside the box is narrowed axis by axis. From (0, 0) to (10, 10), a
  // box of 2 to 4 by 5 to 6 leaves 0.2 to 0.4, then a start of 0.5 past the end of 0.4: no hit.
  float tmin = 0, tmax = 1;
  const float d[2] = {q[0] - p[0], q[1] - p[1]};
  for (int i = 0; i < 2; ++i) {
    // Nearly parallel to this axis's sides: dividing would blow up, so the start point alone
    // decides.
    if (std::fabs(d[i]) < 1e-6f) {
      if (p[i] < bmin[i] || p[i] > bmax[i]) return false;
    } else {
      float t1 = (bmin[i] - p[i]) / d[i];
      float t2 = (bmax[i] - p[i]) / d[i];
      if (t1 > t2) std::swap(t1, t2);
      tmin = std::max(tmin, t1);
      tmax = std::min(tmax, t2);
      if (tmin > tmax) return false;
    }
  }
  return true;
}

template <class Overlaps>
int walk(const rcChunkyTriMesh* cm, int* ids, int maxIds, Overlaps overlaps)
{
  int i = 0, n = 0;
  while (i < cm->nnodes) {
    const rcChunkyTriMeshNode& node = cm->nodes[i];
    const bool over = overlaps(node);
    const bool leaf = node.i >= 0;
    // Hits beyond maxIds are dropped, and the result never tells that there were more.
    if (leaf && over && n < maxIds) ids[n++] = i;
    // One step from an overlapping inner node leads to its first child. A missed one is jumped
    // over: -3 at index 1 leads to index 4.
    if (over || leaf)
      i++;
    else
      i += -node.i;
  }
  return n;
}

}  // namespace

bool rcCreateChunkyTriMesh(const float* verts, const int* tris, int ntris, int trisPerChunk, rcChunkyTriMesh* cm)
{
  // Rounds up, so ten triangles at four per chunk make three; trisPerChunk must be above zero. cm
  // must come in without arrays, as its pointers are simply overwritten.
  const int nchunks = (ntris + trisPerChunk - 1) / trisPerChunk;
  // Only runs longer than a chunk are split, so a split leaf holds at least half a chunk. That
  // makes at most two leaves per chunk, and fewer than four nodes.
  cm->roomForNodes = nchunks * 4;
  cm->nodes = new rcChunkyTriMeshNode[cm->roomForNodes];
  cm->tris = new int[ntris * 3];
  cm->ntris = ntris;
  std::vector<BoundsItem> items(ntris);
  for (int i = 0; i < ntris; ++i) {
    const int* t = &tris[i * 3];
    BoundsItem& it = items[i];
    it.i = i;
    it.bmin[0] = it.bmax[0] = verts[t[0] * 3 + 0];
    it.bmin[1] = it.bmax[1] = verts[t[0] * 3 + 2];
    for (int j = 1; j < 3; ++j) {
      const float* v = &verts[t[j] * 3];
      it.bmin[0] = std::min(it.bmin[0], v[0]);
      it.bmin[1] = std::min(it.bmin[1], v[2]);
      it.bmax[0] = std::max(it.bmax[0], v[0]);
      it.bmax[1] = std::max(it.bmax[1], v[2]);
    }
  }
  int curTri = 0, curNode = 0;
  if (ntris > 0)
    subdivide(items.data(), 0, ntris, trisPerChunk, curNode, cm->nodes, cm->roomForNodes, curTri, cm->tris, tris);
  cm->nnodes = curNode;
  cm->maxTrisPerChunk = 0;
  for (int i = 0; i < cm->nnodes; ++i)
    if (cm->nodes[i].i >= 0) cm->maxTrisPerChunk = std::max(cm->maxTrisPerChunk, cm->nodes[i].n);
  return true;
}

int rcGetChunksOverlappingRect(const rcChunkyTriMesh* cm, float bmin[2], float bmax[2], int* ids, int maxIds)
{
  return walk(cm, ids, maxIds, [&](const rcChunkyTriMeshNode& n) { return overlapRect(bmin, bmax, n.bmin, n.bmax); });
}

int rcGetChunksOverlappingSegment(const rcChunkyTriMesh* cm, float p[2], float q[2], int* ids, int maxIds)
{
  return walk(cm, ids, maxIds, [&](const rcChunkyTriMeshNode& n) { return overlapSegment(p, q, n.bmin, n.bmax); });
}

// The same narrowing in three dimensions. On a hit tmin and tmax are fractions of the way from sp
// to sq, with tmin 0 if sp is inside; on a miss they hold unfinished values.
bool isectSegAABB(const float* sp, const float* sq, const float* amin, const float* amax, float& tmin, float& tmax)
{
  const float eps = 1e-6f;
  float d[3] = {sq[0] - sp[0], sq[1] - sp[1], sq[2] - sp[2]};
  tmin = 0.0f;
  tmax = 1.0f;
  for (int i = 0; i < 3; i++) {
    if (std::fabs(d[i]) < eps) {
      if (sp[i] < amin[i] || sp[i] > amax[i]) return false;
    } else {
      float t1 = (amin[i] - sp[i]) / d[i];
      float t2 = (amax[i] - sp[i]) / d[i];
      if (t1 > t2) std::swap(t1, t2);
      tmin = std::max(tmin, t1);
      tmax = std::min(tmax, t2);
      if (tmin > tmax) return false;
    }
  }
  return true;
}
