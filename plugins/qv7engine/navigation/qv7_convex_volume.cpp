/*
 * Builds convex outlines in x and z with a height range, either as the hull of a geometry's
 * vertices or from a box, and can shift them. Both constructors can widen the outline by an offset
 * and fill the same vertices, heights and bounds, which move() then keeps in step.
 */
#include "plugins/qv7engine/navigation/qv7_convex_volume.h"

#include <recastnavigation/Recast.h>

#include "plugins/qv7engine/navigation/qv7_input_geom.h"

namespace {

// Twice the signed area of (p, c, v) in x and z.
float turn(const float* p, const float* c, const float* v)
{
  return (c[0] - p[0]) * (v[2] - p[2]) - (c[2] - p[2]) * (v[0] - p[0]);
}

}  // namespace

ConvexVolume::ConvexVolume(InputGeom* geom, float offset)
{
  const float* pts = geom->getVerts();
  const int npts = geom->getVertCount();
  area = 3;
  const float* gmin = geom->getMeshBoundsMin();
  const float* gmax = geom->getMeshBoundsMax();
  hmin = gmin[1];
  hmax = gmax[1];
  for (int k = 0; k < 3; ++k) {
    bmin[k] = gmin[k];
    bmax[k] = gmax[k];
  }
  if (npts <= 0) return;
  // Gift wrapping, bounded to half the room so that the offset can double it.
  int first = 0;
  // The least x, with the least z on a tie, is surely a corner of the hull.
  for (int i = 1; i < npts; ++i) {
    const float* a = &pts[i * 3];
    const float* b = &pts[first * 3];
    if (a[0] < b[0] || (a[0] == b[0] && a[2] < b[2])) first = i;
  }
  int hull[MAX_CONVEXVOL_PTS / 2];
  int nhull = 0;
  int cur = first;
  do {
    hull[nhull++] = cur;
    int next = 0;
    // A point with a negative turn replaces the candidate, so in the end no point lies on that
    // side of the edge. From (0, 0) towards (1, 0), the point (0, -1) gives -1 and takes over.
    for (int i = 1; i < npts; ++i)
      if (next == cur || turn(&pts[cur * 3], &pts[next * 3], &pts[i * 3]) < 0) next = i;
    cur = next;
  } while (cur != first && nhull < MAX_CONVEXVOL_PTS / 2);
  for (int i = 0; i < nhull; ++i)
    for (int k = 0; k < 3; ++k) verts[i * 3 + k] = pts[hull[i] * 3 + k];
  nverts = nhull;
  if (offset > 0.01f) {
    float grown[MAX_CONVEXVOL_PTS * 3];
    const int n = rcOffsetPoly(verts, nverts, offset, grown, MAX_CONVEXVOL_PTS);
    // If the offset outline does not fit, the plain hull and its bounds stay.
    if (n > 0) {
      for (int i = 0; i < n * 3; ++i) verts[i] = grown[i];
      nverts = n;
      bmin[0] -= offset;
      bmin[2] -= offset;
      bmax[0] += offset;
      bmax[2] += offset;
    }
  }
}

ConvexVolume::ConvexVolume(const Ogre::AxisAlignedBox& box, float offset)
{
  Ogre::Vector3 lo = box.getMinimum(), hi = box.getMaximum();
  // The height is not widened.
  if (offset > 0.01f) {
    lo.x -= offset;
    lo.z -= offset;
    hi.x += offset;
    hi.z += offset;
  }
  const float corners[4][3] = {{lo.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) verts[i * 3 + k] = corners[i][k];
  nverts = 4;
  area = 3;
  hmin = lo.y;
  hmax = hi.y;
  for (int k = 0; k < 3; ++k) {
    bmin[k] = lo[k];
    bmax[k] = hi[k];
  }
}

void ConvexVolume::move(const Ogre::Vector3& t)
{
  for (int i = 0; i < nverts; ++i)
    for (int k = 0; k < 3; ++k) verts[i * 3 + k] += t[k];
  hmin += t.y;
  hmax += t.y;
  for (int k = 0; k < 3; ++k) {
    bmin[k] += t[k];
    bmax[k] += t[k];
  }
}
