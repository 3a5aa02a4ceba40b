// Navigation queries of the 3-D engine beside the library called directly.
// FindPath on a tiled 100 by 100 floor: the builder's slot query beside
// Detour's nearest-polygon, path and straight-path queries called here on
// the same mesh and query, for the same random pairs. raycastMesh through
// the chunk index beside a loop over every triangle, on grids of 2,000,
// 10,000 and 40,000 triangles. Rounds alternate; medians of the
// microseconds a query takes. Exit 2 when FindPath is more than 5 % slower
// than Detour directly or raycastMesh is not faster from 10,000 triangles.
// On a renderer root without a display, e.g.
//   build/rel/bench/kivo_qv7navigation_bench 2000 5
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"
#include "plugins/qv7engine/navigation/qv7_input_geom.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"

namespace {

using Clock = std::chrono::steady_clock;
double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }
double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

OgreRecastConfigParams benchParams()
{
  OgreRecastConfigParams p;
  p.cellSize = 0.3f;
  p.cellHeight = 0.2f;
  p.agentMaxSlope = 30;
  p.agentHeight = 1.7f;
  p.agentMaxClimb = 0.35f;
  p.agentRadius = 0.3f;
  p._walkableHeight = 9;
  p._walkableClimb = 1;
  p._walkableRadius = 1;
  p._maxEdgeLen = 40;
  p._minRegionArea = 64;
  p._mergeRegionArea = 400;
  p._detailSampleDist = 1.8f;
  p._detailSampleMaxError = 0.2f;
  return p;
}

// A flat grid of 2 x segments x segments triangles, size by size units.
Ogre::Entity* grid(Ogre::SceneManager* sm, int segments, float size)
{
  const std::string name = "grid" + std::to_string(segments);
  Ogre::MeshManager::getSingleton().createPlane(name, Ogre::RGN_DEFAULT, Ogre::Plane(Ogre::Vector3::UNIT_Y, 0), size,
                                                size, segments, segments, true, 1, 1, 1, Ogre::Vector3::UNIT_Z);
  Ogre::Entity* e = sm->createEntity(name, name);
  sm->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(size / 2, 0, size / 2))->attachObject(e);
  return e;
}

int detourPath(OgreRecast& r, const float* s, const float* e, float* out)
{
  const float ext[3] = {4, 4, 4};
  const dtQueryFilter filter = r.getFilter();
  dtPolyRef sref = 0, eref = 0, polys[256];
  float ns[3], ne[3];
  int np = 0, n = 0;
  r.m_navQuery->findNearestPoly(s, ext, &filter, &sref, ns);
  r.m_navQuery->findNearestPoly(e, ext, &filter, &eref, ne);
  if (dtStatusFailed(r.m_navQuery->findPath(sref, eref, ns, ne, &filter, polys, &np, 256)) || !np) return -3;
  r.m_navQuery->findStraightPath(ns, ne, polys, np, out, nullptr, nullptr, &n, 512);
  return n;
}

}  // namespace

int main(int argc, char** argv)
{
  const int queries = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  QV7BenchRoot root("QV7NavigationBench");
  Ogre::SceneManager* sm = root.root->createSceneManager();
  bool met = true;

  // FindPath on the tiled floor.
  {
    OgreRecast recast(sm, benchParams());
    OgreDetourTileCache cache(&recast, 48);
    if (!cache.TileCacheBuild(new InputGeom(grid(sm, 10, 100)))) {
      std::fprintf(stderr, "the floor's tile cache was not built\n");
      return 1;
    }
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> at(2, 98);
    std::vector<float> pts(queries * 6);
    for (float& f : pts) f = at(gen);
    for (int i = 0; i < queries; ++i) pts[i * 6 + 1] = pts[i * 6 + 4] = 0;
    std::vector<double> engine, direct;
    long checksum = 0;
    int found = 0;
    for (int i = 0; i < queries; ++i) found += recast.FindPath(&pts[i * 6], &pts[i * 6 + 3], 0, 0) > 0;
    if (found != queries) {
      std::fprintf(stderr, "%d of %d paths found\n", found, queries);
      return 1;
    }
    std::vector<float> straight(512 * 3);
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      for (int i = 0; i < queries; ++i) checksum += recast.FindPath(&pts[i * 6], &pts[i * 6 + 3], 0, 0);
      engine.push_back(usSince(t0) / queries);
      t0 = Clock::now();
      for (int i = 0; i < queries; ++i) checksum -= detourPath(recast, &pts[i * 6], &pts[i * 6 + 3], straight.data());
      direct.push_back(usSince(t0) / queries);
    }
    const double ratio = median(engine) / median(direct);
    std::printf("FindPath: engine %.2f us, Detour directly %.2f us, ratio %.3f (checksum %ld)\n", median(engine),
                median(direct), ratio, checksum);
    met = met && ratio <= 1.05;
  }

  // raycastMesh beside every triangle.
  for (int segments : {32, 71, 142}) {
    InputGeom geom(grid(sm, segments, 100));
    const float* v = geom.getVerts();
    const int* t = geom.getTris();
    const int nt = geom.getTriCount();
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> at(1, 99);
    std::vector<double> engine, loop;
    double sum = 0;
    for (int r = 0; r < rounds; ++r) {
      std::vector<float> rays(queries * 6);
      for (int i = 0; i < queries; ++i) {
        const float x = at(gen), z = at(gen);
        const float ray[6] = {x, 5, z, x + 0.5f, -5, z + 0.5f};
        std::copy(ray, ray + 6, &rays[i * 6]);
      }
      auto t0 = Clock::now();
      for (int i = 0; i < queries; ++i) {
        float tmin = 1;
        if (geom.raycastMesh(&rays[i * 6], &rays[i * 6 + 3], tmin)) sum += tmin;
      }
      engine.push_back(usSince(t0) / queries);
      t0 = Clock::now();
      for (int i = 0; i < queries; ++i) {
        const Ogre::Vector3 s(&rays[i * 6]), q(&rays[i * 6 + 3]);
        float best = 1;
        for (int k = 0; k < nt; ++k) {
          const Ogre::Vector3 a(&v[t[k * 3] * 3]), b(&v[t[k * 3 + 1] * 3]), c(&v[t[k * 3 + 2] * 3]);
          const Ogre::Vector3 ab = b - a, ac = c - a, qp = s - q, n = ab.crossProduct(ac);
          const float d = qp.dotProduct(n);
          if (d <= 0) continue;
          const Ogre::Vector3 ap = s - a;
          const float tt = ap.dotProduct(n);
          if (tt < 0 || tt > d) continue;
          const Ogre::Vector3 e = qp.crossProduct(ap);
          const float vv = ac.dotProduct(e), ww = -ab.dotProduct(e);
          if (vv < 0 || vv > d || ww < 0 || vv + ww > d) continue;
          best = std::min(best, tt / d);
        }
        sum -= best;
      }
      loop.push_back(usSince(t0) / queries);
    }
    std::printf("raycastMesh, %d triangles: engine %.2f us, every triangle %.2f us (difference of sums %.3g)\n", nt,
                median(engine), median(loop), sum);
    if (nt >= 10000) met = met && median(engine) < median(loop);
  }
  return met ? 0 : 2;
}
