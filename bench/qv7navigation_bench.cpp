// Navigation of the 3-D engine beside the library called directly.
// TileCacheBuild of a 100 by 100 floor, then 200 box and 50 cylinder
// obstacles updated until up to date, beside the same Recast, tile-cache
// and LZ4 calls made here on the same triangles, configuration and
// obstacles. FindPath on the tiled floor: the builder's slot query beside
// Detour's nearest-polygon, path and straight-path queries called here on
// the same mesh and query, for the same random pairs. raycastMesh through
// the chunk index beside a loop over every triangle, on grids of 2,000,
// 10,000 and 40,000 triangles. Rounds alternate; medians of the
// milliseconds a build or microseconds a query takes. Exit 2 when the build
// is more than 15 % or FindPath more than 5 % slower than the library
// directly, or raycastMesh is not faster from 10,000 triangles.
// On a renderer root without a display, e.g.
//   build/rel/bench/kivo_qv7navigation_bench 2000 5
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <lz4.h>
#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
OgreRecastConfigParams benchParams()
{
  OgreRecastConfigParams p;
  p.cellSize = 0.3f;
  p.cellHeight = 0.2f;
  p.agentMaxSlope = 30;
  p.agentHeight = 1.7f;
  p.agentMaxClimb = 0.35f;
  p.agentRadius = 0.3f;
  // These are the sizes above in cells: height 1.7 / 0.2 = 8.5 rounded up to 9, climb 0.35 / 0.2 =
  // 1.75 rounded down to 1, radius 0.3 / 0.3 = 1. Change a size or a cell and these need changing
  // with it.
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
  // The name depends on segments alone and Ogre refuses a second mesh of the same name, so a
  // segment count can be used once per run.
  const std::string name = "grid" + std::to_string(segments);
  Ogre::MeshManager::getSingleton().createPlane(name, Ogre::RGN_DEFAULT, Ogre::Plane(Ogre::Vector3::UNIT_Y, 0), size,
                                                size, segments, segments, true, 1, 1, 1, Ogre::Vector3::UNIT_Z);
  Ogre::Entity* e = sm->createEntity(name, name);
  // createPlane centres the plane on its origin; the shift by half the size puts a floor of 100 at
  // 0 to 100 in x and z, where the obstacles and query points are drawn.
  sm->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(size / 2, 0, size / 2))->attachObject(e);
  return e;
}

// The bare Detour sequence: snap both ends to polygons, find the corridor between them, then its
// corners. Returns the number of corners, or a negative value when there is no path. out must hold
// 512 points of three floats.
int detourPath(OgreRecast& r, const float* s, const float* e, float* out)
{
  const float ext[3] = {4, 4, 4};
  const dtQueryFilter filter = r.getFilter();
  dtPolyRef sref = 0, eref = 0, polys[256];
  float ns[3], ne[3];
  int np = 0, n = 0;
  r.m_navQuery->findNearestPoly(s, ext, &filter, &sref, ns);
  r.m_navQuery->findNearestPoly(e, ext, &filter, &eref, ne);
  // An end with no polygon within 4 units on each axis has reference 0, which findPath rejects, so
  // the two searches need no check of their own.
  if (dtStatusFailed(r.m_navQuery->findPath(sref, eref, ns, ne, &filter, polys, &np, 256)) || !np) return -3;
  r.m_navQuery->findStraightPath(ns, ne, polys, np, out, nullptr, nullptr, &n, 512);
  return n;
}


// The obstacles both builds take: boxes on the floor, then cylinders with
// their base on it.
struct Obstacles {
  std::vector<Ogre::Vector3> boxMin, boxMax, cylPos;
  std::vector<float> cylRadius;
};
Obstacles obstacles()
{
  Obstacles o;
  std::mt19937 gen(23);
  std::uniform_real_distribution<float> at(5, 95), size(0.5f, 2), radius(0.4f, 1.5f);
  for (int i = 0; i < 200; ++i) {
    const float x = at(gen), z = at(gen), w = size(gen), d = size(gen);
    // Boxes reach below the floor at y = 0, so its surface lies inside them. With x and z at most
    // 95 and sizes at most 2 they stay on the floor.
    o.boxMin.emplace_back(x, -0.5f, z);
    o.boxMax.emplace_back(x + w, 2, z + d);
  }
  for (int i = 0; i < 50; ++i) {
    o.cylPos.emplace_back(at(gen), 0.5f, at(gen));
    o.cylRadius.push_back(radius(gen));
  }
  return o;
}
// The library takes 64 requests before an update and queues 64 tiles: the
// obstacles go in groups whose touched tiles fit.
constexpr int kObstacleGroup = 8;

struct DirectLz4 : public dtTileCacheCompressor {
  // The larger of a 5 % margin and LZ4's own worst case, so compression cannot run out of room:
  // for 100 bytes LZ4's 116 wins, for 1,000 bytes the margin's 1,050.
  int maxCompressedSize(const int n) override { return std::max(static_cast<int>(n * 1.05f), LZ4_compressBound(n)); }
  dtStatus compress(const unsigned char* in, const int n, unsigned char* out, const int cap, int* size) override
  {
    const int k = LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out), n, cap);
    if (k <= 0) return DT_FAILURE;
    *size = k;
    return DT_SUCCESS;
  }
  dtStatus decompress(const unsigned char* in, const int n, unsigned char* out, const int cap, int* size) override
  {
    const int k = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out), n, cap);
    if (k < 0) return DT_FAILURE;
    *size = k;
    return DT_SUCCESS;
  }
};
struct DirectProcess : public dtTileCacheMeshProcess {
  void process(dtNavMeshCreateParams* params, unsigned char* areas, unsigned short* flags) override
  {
    // Walkable polygons become area 0, and all get flag 1: a dtQueryFilter passes no polygon whose
    // flags are 0, so without it a query on the mesh would find nothing.
    for (int i = 0; i < params->polyCount; ++i) {
      if (areas[i] == DT_TILECACHE_WALKABLE_AREA) areas[i] = 0;
      flags[i] = 1;
    }
  }
};

// The floor's layers, mesh tiles and obstacles through the library alone,
// with the configuration the engine's cache made; the polygon count of the
// navigation mesh at the end.
int directBuild(InputGeom& geom, const rcConfig& cfg, int maxTiles, int maxPolys, const Obstacles& o)
{
  rcContext ctx(true);
  // The tile cache keeps pointers to the allocator, compressor and mesh process, so these locals
  // must live until it is freed at the end.
  DirectLz4 comp;
  DirectProcess proc;
  dtTileCacheAlloc alloc;
  int gw = 0, gh = 0;
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &gw, &gh);
  // Rounds up so that a partial tile covers the rest: 333 cells in tiles of 48 give (333 + 47) /
  // 48 = 7.
  const int tw = (gw + cfg.tileSize - 1) / cfg.tileSize, th = (gh + cfg.tileSize - 1) / cfg.tileSize;
  dtTileCacheParams tcp;
  std::memset(&tcp, 0, sizeof tcp);
  rcVcopy(tcp.orig, cfg.bmin);
  tcp.cs = cfg.cs;
  tcp.ch = cfg.ch;
  tcp.width = tcp.height = cfg.tileSize;
  tcp.walkableHeight = static_cast<float>(cfg.walkableHeight);
  tcp.walkableRadius = static_cast<float>(cfg.walkableRadius);
  tcp.walkableClimb = static_cast<float>(cfg.walkableClimb);
  tcp.maxSimplificationError = cfg.maxSimplificationError;
  tcp.maxTiles = tw * th * 4;
  tcp.maxObstacles = 512;
  dtTileCache* tc = dtAllocTileCache();
  tc->init(&tcp, &alloc, &comp, &proc);
  dtNavMesh* nav = dtAllocNavMesh();
  dtNavMeshParams np;
  std::memset(&np, 0, sizeof np);
  rcVcopy(np.orig, tcp.orig);
  np.tileWidth = np.tileHeight = cfg.tileSize * cfg.cs;
  // The limits come from the engine's cache, as they set how polygon references are split into
  // bits.
  np.maxTiles = maxTiles;
  np.maxPolys = maxPolys;
  nav->init(&np);
  // No search runs on this query, but setting up its node pool is part of the measured time.
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  query->init(nav, OgreRecast::MAX_SEARCH_NODES);

  const float* verts = geom.getVerts();
  const int nverts = geom.getVertCount();
  const rcChunkyTriMesh* chunky = geom.getChunkyMesh();
  std::vector<unsigned char> areas(chunky->maxTrisPerChunk);
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx) {
      rcConfig t = cfg;
      const float tcs = cfg.tileSize * cfg.cs, border = cfg.borderSize * cfg.cs;
      // The tile is widened by the border on all four sides, so that filters and erosion at its
      // edge see the neighbouring floor. Width and height are taken from cfg as they are and must
      // already include both borders.
      t.bmin[0] = cfg.bmin[0] + tx * tcs - border;
      t.bmin[2] = cfg.bmin[2] + ty * tcs - border;
      t.bmax[0] = cfg.bmin[0] + (tx + 1) * tcs + border;
      t.bmax[2] = cfg.bmin[2] + (ty + 1) * tcs + border;
      rcHeightfield* solid = rcAllocHeightfield();
      rcCreateHeightfield(&ctx, *solid, t.width, t.height, t.bmin, t.bmax, t.cs, t.ch);
      float lo[2] = {t.bmin[0], t.bmin[2]}, hi[2] = {t.bmax[0], t.bmax[2]};
      int cid[512];
      const int ncid = rcGetChunksOverlappingRect(chunky, lo, hi, cid, 512);
      for (int i = 0; i < ncid; ++i) {
        const rcChunkyTriMeshNode& node = chunky->nodes[cid[i]];
        const int* tris = &chunky->tris[node.i * 3];
        // rcMarkWalkableTriangles only writes the triangles flat enough, so what the chunk before
        // left in the buffer has to be cleared first.
        std::fill(areas.begin(), areas.end(), 0);
        rcMarkWalkableTriangles(&ctx, t.walkableSlopeAngle, verts, nverts, tris, node.n, areas.data());
        rcRasterizeTriangles(&ctx, verts, nverts, tris, areas.data(), node.n, *solid, t.walkableClimb);
      }
      // The filters change the spans' walkable marks, so they run before the compact heightfield
      // copies them; erosion then works on that copy and keeps the agent's radius from the edges.
      rcFilterLowHangingWalkableObstacles(&ctx, t.walkableClimb, *solid);
      rcFilterLedgeSpans(&ctx, t.walkableHeight, t.walkableClimb, *solid);
      rcFilterWalkableLowHeightSpans(&ctx, t.walkableHeight, *solid);
      rcCompactHeightfield* chf = rcAllocCompactHeightfield();
      rcBuildCompactHeightfield(&ctx, t.walkableHeight, t.walkableClimb, *solid, *chf);
      rcErodeWalkableArea(&ctx, t.walkableRadius, *chf);
      rcHeightfieldLayerSet* lset = rcAllocHeightfieldLayerSet();
      rcBuildHeightfieldLayers(&ctx, *chf, t.borderSize, t.walkableHeight, *lset);
      for (int i = 0; i < std::min(lset->nlayers, 32); ++i) {
        const rcHeightfieldLayer& layer = lset->layers[i];
        dtTileCacheLayerHeader h;
        h.magic = DT_TILECACHE_MAGIC;
        h.version = DT_TILECACHE_VERSION;
        h.tx = tx;
        h.ty = ty;
        h.tlayer = i;
        dtVcopy(h.bmin, layer.bmin);
        dtVcopy(h.bmax, layer.bmax);
        h.width = static_cast<unsigned char>(layer.width);
        h.height = static_cast<unsigned char>(layer.height);
        h.minx = static_cast<unsigned char>(layer.minx);
        h.maxx = static_cast<unsigned char>(layer.maxx);
        h.miny = static_cast<unsigned char>(layer.miny);
        h.maxy = static_cast<unsigned char>(layer.maxy);
        h.hmin = static_cast<unsigned short>(layer.hmin);
        h.hmax = static_cast<unsigned short>(layer.hmax);
        unsigned char* data = nullptr;
        int size = 0;
        // A successful addTile hands data to the cache, which frees it with the tile; after a
        // failed one it is still ours to free. If the layer was not built there is nothing to add.
        if (dtStatusSucceed(dtBuildTileCacheLayer(&comp, &h, layer.heights, layer.areas, layer.cons, &data, &size)) &&
            dtStatusFailed(tc->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, nullptr)))
          dtFree(data);
      }
      rcFreeHeightfieldLayerSet(lset);
      rcFreeCompactHeightfield(chf);
      rcFreeHeightField(solid);
    }
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx) tc->buildNavMeshTilesAt(tx, ty, nav);

  const int nb = static_cast<int>(o.boxMin.size()), n = nb + static_cast<int>(o.cylPos.size());
  // 250 obstacles go in 32 groups: boxes fill the first 25, cylinders the rest, with two in the
  // last.
  for (int first = 0; first < n; first += kObstacleGroup) {
    for (int i = first; i < std::min(n, first + kObstacleGroup); ++i) {
      dtObstacleRef ref = 0;
      if (i < nb) {
        const float lo[3] = {o.boxMin[i].x, o.boxMin[i].y, o.boxMin[i].z};
        const float hi[3] = {o.boxMax[i].x, o.boxMax[i].y, o.boxMax[i].z};
        tc->addBoxObstacle(lo, hi, &ref);
      } else {
        const Ogre::Vector3& c = o.cylPos[i - nb];
        const float p[3] = {c.x, c.y - 0.5f, c.z};
        tc->addObstacle(p, o.cylRadius[i - nb], 2, &ref);
      }
    }
    // One update rebuilds at most one tile, so it is repeated until the request and rebuild queues
    // are empty; only then is there room for the next group.
    for (bool upToDate = false; !upToDate;) tc->update(0.1f, nav, &upToDate);
  }
  int polys = 0;
  // The const cast selects the public getTile, as the non-const overload is private. Unused tile
  // slots have no header and are skipped.
  for (int i = 0; i < nav->getMaxTiles(); ++i)
    if (const dtMeshHeader* h = static_cast<const dtNavMesh*>(nav)->getTile(i)->header) polys += h->polyCount;
  dtFreeNavMeshQuery(query);
  dtFreeNavMesh(nav);
  dtFreeTileCache(tc);
  return polys;
}

// The same through the engine's tile cache, which owns geom after it.
int engineBuild(OgreRecast& recast, OgreDetourTileCache& cache, InputGeom* geom, const Obstacles& o)
{
  if (!cache.TileCacheBuild(geom)) return -1;
  const int nb = static_cast<int>(o.boxMin.size()), n = nb + static_cast<int>(o.cylPos.size());
  dtTileCache* tc = cache.getTileCache();
  for (int first = 0; first < n; first += kObstacleGroup) {
    for (int i = first; i < std::min(n, first + kObstacleGroup); ++i) {
      if (i < nb)
        cache.addBoxObstacle(o.boxMin[i], o.boxMax[i]);
      else
        cache.addTempObstacle(o.cylPos[i - nb], o.cylRadius[i - nb], 2);
    }
    // Up to date once every obstacle is processed.
    for (bool upToDate = false; !upToDate;) {
      cache.handleUpdate(0.1f);
      // Assumes done until a slot still being processed says otherwise, so each group gets at
      // least one update. getObstacleCount is the capacity, not the number in use; empty slots are
      // in another state and do not count.
      upToDate = true;
      for (int i = 0; i < tc->getObstacleCount(); ++i)
        if (tc->getObstacle(i)->state == DT_OBSTACLE_PROCESSING) upToDate = false;
    }
  }
  int polys = 0;
  const dtNavMesh* nav = recast.m_navMesh;
  for (int i = 0; i < nav->getMaxTiles(); ++i)
    if (const dtMeshHeader* h = nav->getTile(i)->header) polys += h->polyCount;
  return polys;
}

}  // namespace

int main(int argc, char** argv)
{
  const int queries = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  QV7BenchRoot root("QV7NavigationBench");
  Ogre::SceneManager* sm = root.root->createSceneManager();
  bool met = true;
  Ogre::Entity* floor = grid(sm, 10, 100);

  // TileCacheBuild and obstacles, beside the library directly.
  {
    const Obstacles o = obstacles();
    rcConfig cfg;
    int maxTiles = 0, maxPolys = 0, polys = 0;
    {
      OgreRecast recast(sm, benchParams());
      OgreDetourTileCache cache(&recast, 48);
      // The cache takes the geometry over, hence a new one for each engine build; the direct build
      // keeps its own and reuses it.
      polys = engineBuild(recast, cache, new InputGeom(floor), o);
      if (polys <= 0) {
        std::fprintf(stderr, "the floor's tile cache was not built\n");
        return 1;
      }
      // Copied out before the cache is destroyed, so the direct build gets exactly the engine's
      // configuration and limits.
      cfg = cache.getConfig();
      maxTiles = cache.getMaxTiles();
      maxPolys = cache.getMaxPolysPerTile();
    }
    InputGeom geom(floor);
    // Timings are comparable only if both did the same work; an equal polygon count is taken as
    // the sign of that.
    if (directBuild(geom, cfg, maxTiles, maxPolys, o) != polys) {
      std::fprintf(stderr, "the direct build made another number of polygons\n");
      return 1;
    }
    std::vector<double> engine, direct;
    for (int r = 0; r < rounds; ++r) {
      {
        OgreRecast recast(sm, benchParams());
        OgreDetourTileCache cache(&recast, 48);
        auto* g = new InputGeom(floor);
        // The clock starts after the objects and the input geometry are made, so only the build
        // and the obstacles are timed; the direct side likewise uses a geometry made before.
        const auto t0 = Clock::now();
        engineBuild(recast, cache, g, o);
        engine.push_back(usSince(t0) / 1000);
      }
      const auto t0 = Clock::now();
      directBuild(geom, cfg, maxTiles, maxPolys, o);
      direct.push_back(usSince(t0) / 1000);
    }
    const double ratio = qv7BenchMedian(engine) / qv7BenchMedian(direct);
    std::printf("TileCacheBuild, %d polygons, %zu boxes, %zu cylinders: engine %.1f ms, library directly %.1f ms, "
                "ratio %.3f\n",
                polys, o.boxMin.size(), o.cylPos.size(), qv7BenchMedian(engine), qv7BenchMedian(direct), ratio);
    // met only ever goes from true to false, and later sections still run and print after a miss.
    met = met && ratio <= 1.15;
  }

  // FindPath on the tiled floor.
  {
    OgreRecast recast(sm, benchParams());
    OgreDetourTileCache cache(&recast, 48);
    if (!cache.TileCacheBuild(new InputGeom(floor))) {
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
    // Checks beforehand that all pairs have a path, so that the rounds do not time failed queries,
    // and leaves memory warm for both sides.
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
      // Counts from Detour are taken off what FindPath returned, so equal results end at 0;
      // printing the sum also keeps the calls from being optimised away. It does not affect the
      // exit code.
      for (int i = 0; i < queries; ++i) checksum -= detourPath(recast, &pts[i * 6], &pts[i * 6 + 3], straight.data());
      direct.push_back(usSince(t0) / queries);
    }
    const double ratio = qv7BenchMedian(engine) / qv7BenchMedian(direct);
    std::printf("FindPath: engine %.2f us, Detour directly %.2f us, ratio %.3f (checksum %ld)\n",
                qv7BenchMedian(engine), qv7BenchMedian(direct), ratio, checksum);
    met = met && ratio <= 1.05;
  }

  // raycastMesh beside every triangle.
  for (int segments : {32, 71, 142}) {
    // 2 x 32 x 32 = 2,048 triangles, then 10,082 and 40,328; the first is under 10,000 and is
    // printed but not judged.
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
        // The ray falls from 5 to -5 with a slight slant, so it meets the floor halfway, at 0.5,
        // and stays within the grid.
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
          // A segment parallel to the triangle or coming from behind is passed over. The tests
          // below use values still multiplied by d, so the division waits for a hit: with a normal
          // of length k, d is 10k and tt 5k, giving 0.5.
          if (d <= 0) continue;
          const Ogre::Vector3 ap = s - a;
          const float tt = ap.dotProduct(n);
          if (tt < 0 || tt > d) continue;
          const Ogre::Vector3 e = qp.crossProduct(ap);
          const float vv = ac.dotProduct(e), ww = -ab.dotProduct(e);
          if (vv < 0 || vv > d || ww < 0 || vv + ww > d) continue;
          best = std::min(best, tt / d);
        }
        // The engine's hits were added and these are subtracted, so agreement leaves about 0; a
        // miss here subtracts 1 where a miss of the engine adds nothing, and so shows.
        sum -= best;
      }
      loop.push_back(usSince(t0) / queries);
    }
    std::printf("raycastMesh, %d triangles: engine %.2f us, every triangle %.2f us (difference of sums %.3g)\n", nt,
                qv7BenchMedian(engine), qv7BenchMedian(loop), sum);
    if (nt >= 10000) met = met && qv7BenchMedian(engine) < qv7BenchMedian(loop);
  }
  return met ? 0 : 2;
}
