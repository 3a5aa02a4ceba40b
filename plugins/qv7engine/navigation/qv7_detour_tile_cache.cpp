/*
 * Turns level geometry into compressed height layers per grid tile and builds the navigation mesh
 * from them, so that single tiles can be made again when something changes. A full build sets up
 * the grid, rasterises each tile, gives the layers to the library's cache and lets that fill the
 * mesh. Temporary obstacles are queued in the cache and take effect through handleUpdate, while
 * convex volumes change the geometry and rebuild the tiles under them. The mesh and its query live
 * in the shared OgreRecast object and are replaced by each build or load.
 */
#include "plugins/qv7engine/navigation/qv7_detour_tile_cache.h"

#include <OgreLogManager.h>
#include <OgreStringConverter.h>
#include <lz4.h>
#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Both structs go to and from disk as raw memory, so their size is part of the file format. A
// library whose structs have another size stops the build here instead of misreading saved files.
static_assert(sizeof(TileCacheFileHeader) == 184, "the file's header is 184 bytes");
static_assert(sizeof(TileCacheFileTileHeader) == 8, "a tile record's header is 8 bytes");

namespace {

void log(const std::string& line) { Ogre::LogManager::getSingleton().logMessage(line); }
std::string str(float f) { return Ogre::StringConverter::toString(f); }
std::string str(int i) { return std::to_string(i); }

// Copies the highest set bit into the bits below it, then adds one: 100 becomes 99, 127, 128. The
// first decrement keeps an exact power as it is (128 stays 128), and 0 wraps round to 0.
int nextPow2(unsigned int v)
{
  v--;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return static_cast<int>(v + 1);
}
// The base-2 logarithm rounded down: 128 gives 7, 100 gives 6, and both 0 and 1 give 0.
int ilog2(unsigned int v)
{
  int r = 0;
  while (v >>= 1) r++;
  return r;
}

// The layers of one tile while they are made.
struct RasterizationContext {
  RasterizationContext() { std::memset(tiles, 0, sizeof tiles); }
  // Runs on each return of rasterizeTileLayers, so that method needs no cleanup of its own. Layers
  // given to the caller have had their pointer nulled and are not freed here.
  ~RasterizationContext()
  {
    rcFreeHeightField(solid);
    delete[] triareas;
    rcFreeHeightfieldLayerSet(lset);
    rcFreeCompactHeightfield(chf);
    for (TileCacheData& t : tiles) {
      dtFree(t.data);
      t.data = nullptr;
    }
  }
  rcHeightfield* solid = nullptr;
  unsigned char* triareas = nullptr;
  rcHeightfieldLayerSet* lset = nullptr;
  rcCompactHeightfield* chf = nullptr;
  TileCacheData tiles[OgreDetourTileCache::MAX_LAYERS];
  int ntiles = 0;
};

}  // namespace

LinearAllocator::LinearAllocator(int cap) : capacity(cap)
{
  buffer = static_cast<unsigned char*>(dtAlloc(cap, DT_ALLOC_PERM));
}
LinearAllocator::~LinearAllocator() { dtFree(buffer); }
void LinearAllocator::reset()
{
  high = std::max(high, top);
  top = 0;
}
// Each block comes from dtAlloc, and top merely counts the bytes requested since the last reset. A
// reset therefore releases nothing, and each block has to go back through free.
void* LinearAllocator::alloc(const size_t size)
{
  top += static_cast<int>(size);
  return dtAlloc(size, DT_ALLOC_TEMP);
}
void LinearAllocator::free(void* ptr) { dtFree(ptr); }

int FastLZCompressor::maxCompressedSize(const int bufferSize)
{
  // n x 1.05 falls below LZ4's own bound for small layers.
  const int legacy = static_cast<int>(bufferSize * 1.05f);
  // For 100 bytes this compares 105 with LZ4's 100 + 0 + 16 = 116; for 1000 bytes it is 1050
  // against 1019. The larger one covers LZ4's worst case at both ends.
  return std::max(legacy, LZ4_compressBound(bufferSize));
}

dtStatus FastLZCompressor::compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                                    const int maxCompressedSize, int* compressedSize)
{
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(buffer), reinterpret_cast<char*>(compressed),
                                     bufferSize, maxCompressedSize);
  // LZ4 returns 0 when the result does not fit; *compressedSize is then left untouched.
  if (n <= 0) return DT_FAILURE;
  *compressedSize = n;
  return DT_SUCCESS;
}

dtStatus FastLZCompressor::decompress(const unsigned char* compressed, const int compressedSize,
                                      unsigned char* buffer, const int maxBufferSize, int* bufferSize)
{
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed), reinterpret_cast<char*>(buffer),
                                    compressedSize, maxBufferSize);
  if (n < 0) return DT_FAILURE;
  *bufferSize = n;
  return DT_SUCCESS;
}

// The cache calls this for each mesh tile it builds, before Detour packs the polygons. It derives
// the flags that query filters test from the area code: 1 gives 2, and 3 gives 1 | 4 = 5. The
// library's default walkable code is first mapped to 0, and codes above 4 keep the flags they came
// with.
void MeshProcess::process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags)
{
  for (int i = 0; i < params->polyCount; ++i) {
    if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA) polyAreas[i] = 0;
    switch (polyAreas[i]) {
      case 0:
      case 2:
      case 4: polyFlags[i] = 1; break;
      case 1: polyFlags[i] = 2; break;
      case 3: polyFlags[i] = 1 | 4; break;
      default: break;
    }
  }
  // These are pointers, not copies, so the geometry must stay alive while tiles are built. Each
  // tile is offered the full list, and Detour keeps the connections that start inside that tile.
  if (m_geom) {
    params->offMeshConVerts = m_geom->getOffMeshConnectionVerts();
    params->offMeshConRad = m_geom->getOffMeshConnectionRads();
    params->offMeshConDir = m_geom->getOffMeshConnectionDirs();
    params->offMeshConAreas = m_geom->getOffMeshConnectionAreas();
    params->offMeshConFlags = m_geom->getOffMeshConnectionFlags();
    params->offMeshConUserID = m_geom->getOffMeshConnectionId();
    params->offMeshConCount = m_geom->getOffMeshConnectionCount();
  }
}

OgreDetourTileCache::OgreDetourTileCache(OgreRecast* recast, int tileSize)
    : m_recast(recast),
      m_talloc(new LinearAllocator(32000)),
      m_tcomp(new FastLZCompressor),
      m_tmproc(new MeshProcess)
{
  // Rounds down to a multiple of 8 and holds the size within 8 to 128: 50 becomes 48, 5 becomes 8,
  // 300 becomes 128. The upper limit also lets a layer's width and height fit the unsigned char
  // fields of its header.
  int size = tileSize - tileSize % 8;
  if (size <= 7) size = 8;
  if (size > 128) size = 128;
  m_tileSize = size;
}

OgreDetourTileCache::~OgreDetourTileCache()
{
  // Goes first, because the cache holds pointers to the allocator, compressor and mesh process
  // deleted below. The navigation mesh belongs to m_recast and stays.
  dtFreeTileCache(m_tileCache);
  delete m_geom;
  delete m_talloc;
  delete m_tcomp;
  delete m_tmproc;
}

// Takes over inputGeom even when it returns false, since the pointer is stored before the checks;
// the caller must not delete it.
bool OgreDetourTileCache::configure(InputGeom* inputGeom)
{
  // The cache owns its geometry: a new one replaces the old.
  if (m_geom != inputGeom) delete m_geom;
  m_geom = inputGeom;
  m_ctx = m_recast->m_ctx;
  if (!m_geom || m_geom->isEmpty()) {
    log("ERROR: OgreDetourTileCache::configure: No vertices and triangles.");
    return false;
  }
  if (!m_geom->getChunkyMesh()) {
    log("ERROR: OgreDetourTileCache::configure: Input mesh has no chunkyTriMesh built.");
    return false;
  }
  m_tmproc->init(m_geom);
  m_cfg = m_recast->m_cfg;
  m_cfg.tileSize = m_tileSize;
  m_cfg.borderSize = m_cfg.walkableRadius + static_cast<int>(BORDER_PADDING);
  // The raster is wider than the tile by the border on both sides: 48 cells with a border of 5
  // make 58. The extra cells let the filters and the erosion see the neighbouring ground, and the
  // layers drop them again.
  m_cfg.width = m_cfg.tileSize + m_cfg.borderSize * 2;
  m_cfg.height = m_cfg.tileSize + m_cfg.borderSize * 2;
  rcVcopy(m_cfg.bmin, m_geom->getMeshBoundsMin());
  rcVcopy(m_cfg.bmax, m_geom->getMeshBoundsMax());
  rcVcopy(m_recast->m_cfg.bmin, m_cfg.bmin);
  rcVcopy(m_recast->m_cfg.bmax, m_cfg.bmax);
  m_cellSize = m_cfg.cs;
  // Has to run before maxTiles is worked out below, because it sets m_tw and m_th.
  logLayout();

  std::memset(&m_tcparams, 0, sizeof m_tcparams);
  rcVcopy(m_tcparams.orig, m_cfg.bmin);
  m_tcparams.cs = m_cfg.cs;
  m_tcparams.ch = m_cfg.ch;
  m_tcparams.width = m_tileSize;
  m_tcparams.height = m_tileSize;
  m_tcparams.walkableHeight = static_cast<float>(m_cfg.walkableHeight);
  m_tcparams.walkableRadius = static_cast<float>(m_cfg.walkableRadius);
  m_tcparams.walkableClimb = static_cast<float>(m_cfg.walkableClimb);
  m_tcparams.maxSimplificationError = m_cfg.maxSimplificationError;
  m_tcparams.maxTiles = m_tw * m_th * EXPECTED_LAYERS_PER_TILE;
  m_tcparams.maxObstacles = MAX_OBSTACLES;
  return initTileCache();
}

// Besides logging, this sets the grid's size in tiles and the mesh's limits, so both build and
// load depend on it. Partial tiles count as whole: 100 cells at 48 per tile give (100 + 47) / 48 =
// 3.
void OgreDetourTileCache::logLayout()
{
  int gw = 0, gh = 0;
  rcCalcGridSize(m_cfg.bmin, m_cfg.bmax, m_cellSize, &gw, &gh);
  m_tw = (gw + m_tileSize - 1) / m_tileSize;
  m_th = (gh + m_tileSize - 1) / m_tileSize;
  log("Total Voxels: " + str(gw) + " x " + str(gh));
  log("Tilesize: " + str(m_tileSize) + "  Cellsize: " + str(m_cellSize));
  log("Tiles: " + str(m_tw) + " x " + str(m_th));
  // Tile and polygon indices share 22 bits of a 32-bit polygon reference. 100 expected layers
  // round up to 128 and take 7 bits, leaving 15 bits for 32768 polygons per tile. The cap of 14
  // keeps at least 8 bits, or 256 polygons.
  const int tileBits = std::min(ilog2(nextPow2(m_tw * m_th * EXPECTED_LAYERS_PER_TILE)), 14);
  const int polyBits = 22 - tileBits;
  m_maxTiles = 1 << tileBits;
  m_maxPolysPerTile = 1 << polyBits;
  log("Max Tiles: " + str(m_maxTiles));
  log("Max Polys: " + str(m_maxPolysPerTile));
}

// Replaces the cache, the mesh and the query, in that order. Pointers to the old mesh are dead
// afterwards, so a crowd made on it has to be created anew. A failure on the way leaves the parts
// already replaced as they are.
bool OgreDetourTileCache::initTileCache()
{
  dtFreeTileCache(m_tileCache);
  m_tileCache = dtAllocTileCache();
  if (!m_tileCache) {
    log("ERROR: buildTiledNavigation: Could not allocate tile cache.");
    return false;
  }
  if (dtStatusFailed(m_tileCache->init(&m_tcparams, m_talloc, m_tcomp, m_tmproc))) {
    log("ERROR: buildTiledNavigation: Could not init tile cache.");
    return false;
  }
  dtFreeNavMesh(m_recast->m_navMesh);
  m_recast->m_navMesh = dtAllocNavMesh();
  if (!m_recast->m_navMesh) {
    log("ERROR: buildTiledNavigation: Could not allocate navmesh.");
    return false;
  }
  dtNavMeshParams params;
  std::memset(&params, 0, sizeof params);
  rcVcopy(params.orig, m_tcparams.orig);
  // In world units, whereas m_tileSize counts cells: 48 cells of 0.5 make 24.
  params.tileWidth = m_tileSize * m_cellSize;
  params.tileHeight = m_tileSize * m_cellSize;
  params.maxTiles = m_maxTiles;
  params.maxPolys = m_maxPolysPerTile;
  if (dtStatusFailed(m_recast->m_navMesh->init(&params))) {
    log("ERROR: buildTiledNavigation: Could not init navmesh.");
    return false;
  }
  // A query is tied to one mesh, so it is remade after each new mesh.
  dtFreeNavMeshQuery(m_recast->m_navQuery);
  m_recast->m_navQuery = dtAllocNavMeshQuery();
  if (!m_recast->m_navQuery ||
      dtStatusFailed(m_recast->m_navQuery->init(m_recast->m_navMesh, OgreRecast::MAX_SEARCH_NODES))) {
    log("ERROR: buildTiledNavigation: Could not init Detour navmesh query");
    return false;
  }
  return true;
}

bool OgreDetourTileCache::TileCacheBuild(std::vector<Ogre::Entity*> srcEntities)
{
  return TileCacheBuild(new InputGeom(std::move(srcEntities)));
}

// Stores the layers of the whole grid first and builds the mesh in a second pass. A tile that
// gives no layers, or a layer the cache refuses, does not stop the build, so true does not mean
// that each tile has ground.
bool OgreDetourTileCache::TileCacheBuild(InputGeom* inputGeom)
{
  if (!configure(inputGeom)) return false;
  m_cacheCompressedSize = 0;
  m_cacheRawSize = 0;
  m_cacheLayerCount = 0;
  for (int y = 0; y < m_th; ++y)
    for (int x = 0; x < m_tw; ++x) {
      TileCacheData tiles[MAX_LAYERS];
      std::memset(tiles, 0, sizeof tiles);
      const int ntiles = rasterizeTileLayers(m_geom, x, y, m_cfg, tiles, MAX_LAYERS);
      for (int i = 0; i < ntiles; ++i) {
        TileCacheData& tile = tiles[i];
        // With this flag the cache owns the data once addTile succeeds; after a failure it is
        // still ours to free.
        if (dtStatusFailed(m_tileCache->addTile(tile.data, tile.dataSize, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
          dtFree(tile.data);
          tile.data = nullptr;
          continue;
        }
        m_cacheLayerCount++;
        m_cacheCompressedSize += tile.dataSize;
        m_cacheRawSize += 4 * m_tcparams.width * m_tcparams.height + 56;
      }
    }
  for (int y = 0; y < m_th; ++y)
    for (int x = 0; x < m_tw; ++x) m_tileCache->buildNavMeshTilesAt(x, y, m_recast->m_navMesh);
  logMemory();
  return true;
}

void OgreDetourTileCache::logMemory()
{
  m_cacheBuildMemUsage = m_talloc->high;
  const dtNavMesh* nav = m_recast->m_navMesh;
  int navmeshMemUsage = 0;
  for (int i = 0; i < nav->getMaxTiles(); ++i) {
    const dtMeshTile* tile = nav->getTile(i);
    if (tile->header) navmeshMemUsage += tile->dataSize;
  }
  log("Navmesh Mem Usage = " + str(navmeshMemUsage / 1024.0f) + " kB");
  log("Tilecache Mem Usage = " + str(m_cacheCompressedSize / 1024.0f) + " kB");
}

// Writes the compressed layers of tile (tx, ty) to tiles and returns their number; the caller then
// owns the data and frees it with dtFree or gives it to the cache. A result of 0 stands for a
// failure as well as for a tile without walkable ground.
int OgreDetourTileCache::rasterizeTileLayers(InputGeom* geom, const int tx, const int ty, const rcConfig& cfg,
                                             TileCacheData* tiles, const int maxTiles)
{
  if (!geom || geom->isEmpty()) {
    log("ERROR: buildTile: Input mesh is not specified.");
    return 0;
  }
  const rcChunkyTriMesh* chunkyMesh = geom->getChunkyMesh();
  if (!chunkyMesh) {
    log("ERROR: buildTile: Input mesh has no chunkyTriMesh built.");
    return 0;
  }
  FastLZCompressor comp;
  RasterizationContext rc;
  const float* verts = geom->getVerts();
  const int nverts = geom->getVertCount();

  rcConfig tcfg;
  std::memcpy(&tcfg, &cfg, sizeof tcfg);
  const float tcs = cfg.tileSize * cfg.cs;
  const float border = cfg.borderSize * cfg.cs;
  // Tile 1 of a grid that starts at 0, with 24-unit tiles and a border of 2, covers 24 - 2 = 22 to
  // 48 + 2 = 50. The y range stays that of the whole geometry, as copied from cfg.
  tcfg.bmin[0] = cfg.bmin[0] + tx * tcs - border;
  tcfg.bmin[2] = cfg.bmin[2] + ty * tcs - border;
  tcfg.bmax[0] = cfg.bmin[0] + (tx + 1) * tcs + border;
  tcfg.bmax[2] = cfg.bmin[2] + (ty + 1) * tcs + border;

  rc.solid = rcAllocHeightfield();
  if (!rc.solid) {
    log("ERROR: buildNavigation: Out of memory 'solid'.");
    return 0;
  }
  if (!rcCreateHeightfield(m_ctx, *rc.solid, tcfg.width, tcfg.height, tcfg.bmin, tcfg.bmax, tcfg.cs, tcfg.ch)) {
    log("ERROR: buildNavigation: Could not create solid heightfield.");
    return 0;
  }
  rc.triareas = new unsigned char[chunkyMesh->maxTrisPerChunk > 0 ? chunkyMesh->maxTrisPerChunk : 1];
  float tbmin[2] = {tcfg.bmin[0], tcfg.bmin[2]}, tbmax[2] = {tcfg.bmax[0], tcfg.bmax[2]};
  int cid[512];
  const int ncid = rcGetChunksOverlappingRect(chunkyMesh, tbmin, tbmax, cid, 512);
  for (int i = 0; i < ncid; ++i) {
    const rcChunkyTriMeshNode& node = chunkyMesh->nodes[cid[i]];
    const int* tris = &chunkyMesh->tris[node.i * 3];
    // rcMarkWalkableTriangles sets marks and never clears them, so those of the chunk before have
    // to go first.
    std::memset(rc.triareas, 0, chunkyMesh->maxTrisPerChunk);
    rcMarkWalkableTriangles(m_ctx, tcfg.walkableSlopeAngle, verts, nverts, tris, node.n, rc.triareas);
    rcRasterizeTriangles(m_ctx, verts, nverts, tris, rc.triareas, node.n, *rc.solid, tcfg.walkableClimb);
  }
  // The first filter makes spans walkable and the other two take that away. Run last, it could
  // bring back ledges and low passages they had closed.
  rcFilterLowHangingWalkableObstacles(m_ctx, tcfg.walkableClimb, *rc.solid);
  rcFilterLedgeSpans(m_ctx, tcfg.walkableHeight, tcfg.walkableClimb, *rc.solid);
  rcFilterWalkableLowHeightSpans(m_ctx, tcfg.walkableHeight, *rc.solid);

  rc.chf = rcAllocCompactHeightfield();
  if (!rc.chf) {
    log("ERROR: buildNavigation: Out of memory 'chf'.");
    return 0;
  }
  if (!rcBuildCompactHeightfield(m_ctx, tcfg.walkableHeight, tcfg.walkableClimb, *rc.solid, *rc.chf)) {
    log("ERROR: buildNavigation: Could not build compact data.");
    return 0;
  }
  // Erosion comes before the volumes are marked, so a volume's edge is not widened by the agent's
  // radius. A margin has to be in the volume itself, as the offset of its constructors provides.
  if (!rcErodeWalkableArea(m_ctx, tcfg.walkableRadius, *rc.chf)) {
    log("ERROR: buildNavigation: Could not erode.");
    return 0;
  }
  ConvexVolume** vols = geom->getConvexVolumes();
  // Applied in list order: where two volumes overlap the later area code wins, except on cells
  // that code 0 has already made unwalkable.
  for (int i = 0; i < geom->getConvexVolumeCount(); ++i)
    rcMarkConvexPolyArea(m_ctx, vols[i]->verts, vols[i]->nverts, vols[i]->hmin, vols[i]->hmax,
                         static_cast<unsigned char>(vols[i]->area), *rc.chf);

  rc.lset = rcAllocHeightfieldLayerSet();
  if (!rc.lset) {
    log("ERROR: buildNavigation: Out of memory 'lset'.");
    return 0;
  }
  if (!rcBuildHeightfieldLayers(m_ctx, *rc.chf, tcfg.borderSize, tcfg.walkableHeight, *rc.lset)) {
    log("ERROR: buildNavigation: Could not build heightfield layers.");
    return 0;
  }
  rc.ntiles = 0;
  for (int i = 0; i < rcMin(rc.lset->nlayers, static_cast<int>(MAX_LAYERS)); ++i) {
    TileCacheData* tile = &rc.tiles[rc.ntiles++];
    const rcHeightfieldLayer* layer = &rc.lset->layers[i];
    dtTileCacheLayerHeader header;
    header.magic = DT_TILECACHE_MAGIC;
    header.version = DT_TILECACHE_VERSION;
    header.tx = tx;
    header.ty = ty;
    header.tlayer = i;
    dtVcopy(header.bmin, layer->bmin);
    dtVcopy(header.bmax, layer->bmax);
    header.width = static_cast<unsigned char>(layer->width);
    header.height = static_cast<unsigned char>(layer->height);
    header.minx = static_cast<unsigned char>(layer->minx);
    header.maxx = static_cast<unsigned char>(layer->maxx);
    header.miny = static_cast<unsigned char>(layer->miny);
    header.maxy = static_cast<unsigned char>(layer->maxy);
    header.hmin = static_cast<unsigned short>(layer->hmin);
    header.hmax = static_cast<unsigned short>(layer->hmax);
    if (dtStatusFailed(dtBuildTileCacheLayer(&comp, &header, layer->heights, layer->areas, layer->cons, &tile->data,
                                             &tile->dataSize)))
      return 0;
  }
  int n = 0;
  for (int i = 0; i < rcMin(rc.ntiles, maxTiles); ++i) {
    tiles[n++] = rc.tiles[i];
    // Ownership moves to the caller; without the null, the destructor of rc would free data that
    // is still in use.
    rc.tiles[i].data = nullptr;
    rc.tiles[i].dataSize = 0;
  }
  return n;
}

// Makes one tile anew from inputGeom. The old layers and mesh tiles go even when the rasterisation
// gives nothing, so the tile can end up empty. False means that the indices lie outside the grid.
bool OgreDetourTileCache::buildTile(const int tx, const int ty, InputGeom* inputGeom)
{
  if (!isWithinBounds(tx, ty)) return false;
  // The mesh process keeps this pointer after the call, so a caller with a temporary geometry has
  // to set it back, as the buildTiles overload that takes entities does.
  m_tmproc->init(inputGeom);
  TileCacheData tiles[MAX_LAYERS];
  std::memset(tiles, 0, sizeof tiles);
  const int ntiles = rasterizeTileLayers(inputGeom, tx, ty, m_cfg, tiles, MAX_LAYERS);
  // Every earlier layer goes, also those the new rasterisation no longer
  // makes (a tile wholly under a volume has none), with its mesh tile.
  dtCompressedTileRef old[MAX_LAYERS];
  const int nold = m_tileCache->getTilesAt(tx, ty, old, MAX_LAYERS);
  for (int i = 0; i < nold; ++i) {
    // Read before the removal, after which the tile's header is gone.
    const int layer = m_tileCache->getTileByRef(old[i])->header->tlayer;
    removeTile(old[i]);
    m_recast->m_navMesh->removeTile(m_recast->m_navMesh->getTileRefAt(tx, ty, layer), nullptr, nullptr);
  }
  for (int i = 0; i < ntiles; ++i) {
    if (dtStatusFailed(m_tileCache->addTile(tiles[i].data, tiles[i].dataSize, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
      dtFree(tiles[i].data);
      tiles[i].data = nullptr;
    }
  }
  m_tileCache->buildNavMeshTilesAt(tx, ty, m_recast->m_navMesh);
  if (m_recast->getDebugState()) drawDetail(tx, ty);
  return true;
}

void OgreDetourTileCache::buildTiles(InputGeom* inputGeom, const Ogre::AxisAlignedBox* areaToUpdate)
{
  Ogre::AxisAlignedBox bb = areaToUpdate ? *areaToUpdate : inputGeom->getBoundingBox();
  Ogre::Vector3 lo = bb.getMinimum(), hi = bb.getMaximum();
  // Pulls the box in by a cell, so that an edge exactly on a tile border does not draw in the next
  // tile. With 24-unit tiles and cells of 0.5, a box from 24 to 48 would reach tile 48 / 24 = 2;
  // with 47.5 it ends at tile 1. The box must be at least two cells wide in x and z, or its
  // corners would cross.
  lo.x += m_cellSize;
  lo.z += m_cellSize;
  hi.x -= m_cellSize;
  hi.z -= m_cellSize;
  bb.setExtents(lo, hi);
  const TileSelection sel = getTileSelection(bb);
  const int nx = sel.maxTx - sel.minTx + 1, nz = sel.maxTy - sel.minTy + 1;
  if (nx * nz > 5) log("Building " + str(nx) + " x " + str(nz) + " navmesh tiles.");
  for (int ty = sel.minTy; ty <= sel.maxTy; ++ty)
    for (int tx = sel.minTx; tx <= sel.maxTx; ++tx) buildTile(tx, ty, inputGeom);
}

void OgreDetourTileCache::buildTiles(std::vector<Ogre::Entity*> srcEntities, const Ogre::AxisAlignedBox* areaToUpdate)
{
  // Whole tiles are replaced, so the box is widened to full tiles before the geometry is gathered.
  // srcEntities must hold everything that stands on those tiles; what is left out is gone from the
  // mesh.
  const Ogre::AxisAlignedBox bb = areaToUpdate ? getTileAlignedBox(*areaToUpdate) : getWorldSpaceBounds();
  InputGeom geom(std::move(srcEntities), bb);
  buildTiles(&geom, &bb);
  // Later rebuilds read the cache's own geometry again.
  m_tmproc->init(m_geom);
}

// Takes a layer out of the cache, which frees its data, and out of the debug drawing. The mesh
// tile made from it is separate, and buildTile removes that on its own.
bool OgreDetourTileCache::removeTile(dtCompressedTileRef tileRef)
{
  if (!tileRef) return false;
  log("Removed tile " + std::to_string(tileRef));
  if (dtStatusFailed(m_tileCache->removeTile(tileRef, nullptr, nullptr))) return false;
  if (m_recast->getDebugState()) m_recast->removeDrawnNavmesh(tileRef);
  return true;
}

void OgreDetourTileCache::unloadTiles(const Ogre::AxisAlignedBox& areaToUpdate)
{
  for (dtCompressedTileRef ref : getTilesContainingBox(areaToUpdate.getMinimum(), areaToUpdate.getMaximum()))
    removeTile(ref);
}

// Queued obstacle requests are carried out here. The library rebuilds at most one tile per call,
// so an obstacle across several tiles needs several calls before the mesh shows it fully.
void OgreDetourTileCache::handleUpdate(const float dt)
{
  if (m_recast->m_navMesh && m_tileCache) m_tileCache->update(dt, m_recast->m_navMesh);
}

// Queues a cylinder whose base is 0.5 below pos and returns its reference, or 0 when there is no
// cache or no room. The mesh does not change until handleUpdate runs.
dtObstacleRef OgreDetourTileCache::addTempObstacle(Ogre::Vector3 pos, float radius, float height)
{
  if (!m_tileCache) return 0;
  float p[3] = {pos.x, pos.y - 0.5f, pos.z};
  dtObstacleRef ref = 0;
  return dtStatusFailed(m_tileCache->addObstacle(p, radius, height, &ref)) ? 0 : ref;
}

dtObstacleRef OgreDetourTileCache::addBoxObstacle(Ogre::Vector3 bmin, Ogre::Vector3 bmax)
{
  if (!m_tileCache) return 0;
  float lo[3] = {bmin.x, bmin.y, bmin.z}, hi[3] = {bmax.x, bmax.y, bmax.z};
  dtObstacleRef ref = 0;
  return dtStatusFailed(m_tileCache->addBoxObstacle(lo, hi, &ref)) ? 0 : ref;
}

bool OgreDetourTileCache::removeTempObstacle(dtObstacleRef obstacleRef)
{
  if (!m_tileCache || !obstacleRef) return false;
  return dtStatusSucceed(m_tileCache->removeObstacle(obstacleRef));
}

dtObstacleRef OgreDetourTileCache::removeTempObstacle(Ogre::Vector3 raySource, Ogre::Vector3 rayHit)
{
  if (!m_tileCache) return 0;
  const float sp[3] = {raySource.x, raySource.y, raySource.z}, sq[3] = {rayHit.x, rayHit.y, rayHit.z};
  const dtObstacleRef ref = hitTestObstacle(m_tileCache, sp, sq);
  // On a miss ref is 0, which the library takes as nothing to remove, and 0 goes back to the
  // caller.
  m_tileCache->removeObstacle(ref);
  return ref;
}

void OgreDetourTileCache::clearAllTempObstacles()
{
  if (!m_tileCache) return;
  for (int i = 0; i < m_tileCache->getObstacleCount(); ++i) {
    const dtTileCacheObstacle* ob = m_tileCache->getObstacle(i);
    if (ob->state == DT_OBSTACLE_EMPTY) continue;
    m_tileCache->removeObstacle(m_tileCache->getObstacleRef(ob));
  }
}

// Slab test of a ray from sp through sq against each obstacle's bounds; the smallest entry
// parameter wins. It counts in lengths of sq - sp: going from x 0 towards 10, a box from 20 to 30
// is entered at 2 and left at 3, so it is hit although it lies beyond sq. A start inside a box
// gives 0.
dtObstacleRef OgreDetourTileCache::hitTestObstacle(const dtTileCache* tc, const float* sp, const float* sq)
{
  float tmin = std::numeric_limits<float>::max();
  const dtTileCacheObstacle* obmin = nullptr;
  for (int i = 0; i < tc->getObstacleCount(); ++i) {
    const dtTileCacheObstacle* ob = tc->getObstacle(i);
    if (ob->state == DT_OBSTACLE_EMPTY) continue;
    float bmin[3], bmax[3];
    tc->getObstacleBounds(ob, bmin, bmax);
    // A ray: no upper limit on the parameter.
    float t0 = 0, t1 = std::numeric_limits<float>::max();
    bool hit = true;
    for (int k = 0; k < 3 && hit; ++k) {
      const float d = sq[k] - sp[k];
      // The ray runs parallel to this pair of faces, so there is nothing to divide by; the start
      // has to lie between them already.
      if (std::fabs(d) < 1e-6f) {
        hit = sp[k] >= bmin[k] && sp[k] <= bmax[k];
        continue;
      }
      float a = (bmin[k] - sp[k]) / d, b = (bmax[k] - sp[k]) / d;
      if (a > b) std::swap(a, b);
      t0 = std::max(t0, a);
      t1 = std::min(t1, b);
      hit = t0 <= t1;
    }
    if (hit && t0 < tmin) {
      tmin = t0;
      obmin = ob;
    }
  }
  return obmin ? tc->getObstacleRef(obmin) : 0;
}

// Call it after the volume list of m_geom has changed, because buildTile marks the list as it
// stands then. The volume passed in serves just for its bounds.
void OgreDetourTileCache::rebuildConvexTiles(ConvexVolume* volume)
{
  // Every tile the bounds cover: the library's query would stop at 8.
  const Ogre::AxisAlignedBox bb(Ogre::Vector3(volume->bmin[0], volume->bmin[1] - 0.1f, volume->bmin[2]),
                                Ogre::Vector3(volume->bmax[0], volume->bmax[1], volume->bmax[2]));
  const TileSelection sel = getTileSelection(bb);
  for (int ty = sel.minTy; ty <= sel.maxTy; ++ty)
    for (int tx = sel.minTx; tx <= sel.maxTx; ++tx)
      if (tileExists(tx, ty)) buildTile(tx, ty, m_geom);
}

int OgreDetourTileCache::addConvexShapeObstacle(ConvexVolume* obstacle)
{
  if (!m_geom || !m_tileCache) return -1;
  const int id = m_geom->addConvexVolume(obstacle);
  if (id == -1) return -1;
  rebuildConvexTiles(obstacle);
  return id;
}

// The volume leaves the list before the rebuild, so the new tiles are made without it, yet its
// bounds are still read to find them. removedObstacle, when given, receives the pointer.
bool OgreDetourTileCache::removeConvexShapeObstacleById(int obstacleIndex, ConvexVolume** removedObstacle)
{
  if (!m_geom) return false;
  ConvexVolume* vol = nullptr;
  if (!m_geom->deleteConvexVolume(obstacleIndex, &vol)) return false;
  if (removedObstacle) *removedObstacle = vol;
  rebuildConvexTiles(vol);
  return true;
}

bool OgreDetourTileCache::removeConvexShapeObstacle(ConvexVolume* convexHull)
{
  return removeConvexShapeObstacleById(getConvexShapeObstacleId(convexHull));
}

int OgreDetourTileCache::removeConvexShapeObstacle(Ogre::Vector3 raySource, Ogre::Vector3 rayHit,
                                                   ConvexVolume** removedObstacle)
{
  const int id = hitTestConvexShapeObstacle(raySource, rayHit);
  if (id == -1) return -1;
  removeConvexShapeObstacleById(id, removedObstacle);
  return id;
}

ConvexVolume* OgreDetourTileCache::getConvexShapeObstacle(int obstacleIndex)
{
  return m_geom ? m_geom->getConvexVolume(obstacleIndex) : nullptr;
}

int OgreDetourTileCache::getConvexShapeObstacleId(ConvexVolume* convexHull)
{
  return m_geom ? m_geom->getConvexVolumeId(convexHull) : -1;
}

int OgreDetourTileCache::hitTestConvexShapeObstacle(Ogre::Vector3 raySource, Ogre::Vector3 rayHit)
{
  if (!m_geom) return -1;
  const float sp[3] = {raySource.x, raySource.y, raySource.z}, sq[3] = {rayHit.x, rayHit.y, rayHit.z};
  return m_geom->hitTestConvexVolume(sp, sq);
}

// Drops the fraction of the offset over the tile's width: 50 units from bmin with 24-unit tiles is
// tile 2. The result is not checked against the grid and the return value is true for each
// position, so isWithinBounds is the test to use.
bool OgreDetourTileCache::getTileAtPos(const float* pos, int& tx, int& ty)
{
  const float ts = m_tileSize * m_cellSize;
  tx = static_cast<int>((pos[0] - m_cfg.bmin[0]) * (1.0f / ts));
  ty = static_cast<int>((pos[2] - m_cfg.bmin[2]) * (1.0f / ts));
  return true;
}

Ogre::Vector2 OgreDetourTileCache::getTileAtPos(Ogre::Vector3 pos)
{
  const float p[3] = {pos.x, pos.y, pos.z};
  int tx = 0, ty = 0;
  getTileAtPos(p, tx, ty);
  return Ogre::Vector2(static_cast<float>(tx), static_cast<float>(ty));
}

bool OgreDetourTileCache::isWithinBounds(int tx, int ty) const { return tx >= 0 && tx < m_tw && ty >= 0 && ty < m_th; }

bool OgreDetourTileCache::isWithinBounds(Ogre::Vector3 pos)
{
  const Ogre::Vector2 t = getTileAtPos(pos);
  return isWithinBounds(static_cast<int>(t.x), static_cast<int>(t.y));
}

// Asks for stored layers, not for the grid: a tile within bounds but without walkable ground
// counts as missing.
bool OgreDetourTileCache::tileExists(int tx, int ty)
{
  if (!m_tileCache) return false;
  dtCompressedTileRef refs[MAX_LAYERS];
  return m_tileCache->getTilesAt(tx, ty, refs, MAX_LAYERS) > 0;
}

// The y range is that of the whole geometry, so the box's centre need not be at ground height.
Ogre::AxisAlignedBox OgreDetourTileCache::getTileBounds(int tx, int ty)
{
  const float w = m_tileSize * m_cellSize;
  return Ogre::AxisAlignedBox(Ogre::Vector3(tx * w + m_cfg.bmin[0], m_cfg.bmin[1], ty * w + m_cfg.bmin[2]),
                              Ogre::Vector3((tx + 1) * w + m_cfg.bmin[0], m_cfg.bmax[1], (ty + 1) * w + m_cfg.bmin[2]));
}

Ogre::AxisAlignedBox OgreDetourTileCache::getWorldSpaceBounds()
{
  return Ogre::AxisAlignedBox(Ogre::Vector3(m_cfg.bmin[0], m_cfg.bmin[1], m_cfg.bmin[2]),
                              Ogre::Vector3(m_cfg.bmax[0], m_cfg.bmax[1], m_cfg.bmax[2]));
}

TileSelection OgreDetourTileCache::getBounds() { return getTileSelection(getWorldSpaceBounds()); }

// Clamps the box to the geometry's bounds first, so a box outside still yields the nearest edge
// tiles. When bmax lies exactly on a tile border the last index can be one past the grid, as in 96
// / 24 = 4 with tiles 0 to 3; buildTile turns such an index down.
TileSelection OgreDetourTileCache::getTileSelection(const Ogre::AxisAlignedBox& selectedArea)
{
  Ogre::Vector3 lo = selectedArea.getMinimum(), hi = selectedArea.getMaximum();
  lo.x = Ogre::Math::Clamp(lo.x, m_cfg.bmin[0], m_cfg.bmax[0]);
  lo.z = Ogre::Math::Clamp(lo.z, m_cfg.bmin[2], m_cfg.bmax[2]);
  hi.x = Ogre::Math::Clamp(hi.x, m_cfg.bmin[0], m_cfg.bmax[0]);
  hi.z = Ogre::Math::Clamp(hi.z, m_cfg.bmin[2], m_cfg.bmax[2]);
  const float w = m_tileSize * m_cellSize;
  TileSelection sel;
  sel.minTx = static_cast<int>((lo.x - m_cfg.bmin[0]) * (1.0f / w));
  sel.minTy = static_cast<int>((lo.z - m_cfg.bmin[2]) * (1.0f / w));
  sel.maxTx = static_cast<int>((hi.x - m_cfg.bmin[0]) * (1.0f / w));
  sel.maxTy = static_cast<int>((hi.z - m_cfg.bmin[2]) * (1.0f / w));
  sel.bounds = Ogre::AxisAlignedBox(
      Ogre::Vector3(sel.minTx * w + m_cfg.bmin[0], m_cfg.bmin[1], sel.minTy * w + m_cfg.bmin[2]),
      Ogre::Vector3((sel.maxTx + 1) * w + m_cfg.bmin[0], m_cfg.bmax[1], (sel.maxTy + 1) * w + m_cfg.bmin[2]));
  return sel;
}

Ogre::AxisAlignedBox OgreDetourTileCache::getTileAlignedBox(const Ogre::AxisAlignedBox& selectedArea)
{
  return getTileSelection(selectedArea).bounds;
}

std::vector<dtCompressedTileRef> OgreDetourTileCache::getTilesAroundPoint(Ogre::Vector3 point, float radius)
{
  return getTilesContainingBox(point - Ogre::Vector3(radius), point + Ogre::Vector3(radius));
}

std::vector<dtCompressedTileRef> OgreDetourTileCache::getTilesContainingBox(Ogre::Vector3 boxMin, Ogre::Vector3 boxMax)
{
  std::vector<dtCompressedTileRef> out;
  if (!m_tileCache) return out;
  const float lo[3] = {boxMin.x, boxMin.y, boxMin.z}, hi[3] = {boxMax.x, boxMax.y, boxMax.z};
  // Room for eight references, where each layer of a tile counts as one, so this suits small
  // boxes.
  dtCompressedTileRef refs[8];
  int n = 0;
  m_tileCache->queryTiles(lo, hi, refs, &n, 8);
  out.assign(refs, refs + n);
  return out;
}

// Writes the header and then, for each stored layer, a record header and its compressed bytes. The
// mesh itself is not saved, since loadAll builds it from the layers. Structs are written as they
// lie in memory, so a reader needs the same layout and byte order.
bool OgreDetourTileCache::saveAll(std::string filename)
{
  if (!m_tileCache) {
    log("Error: OgreDetourTileCache::saveAll(" + filename + "). Could not save tilecache, no tilecache to save.");
    return false;
  }
  FILE* fp = std::fopen(filename.c_str(), "wb");
  if (!fp) {
    log("Error: OgreDetourTileCache::saveAll(" + filename + "). Could not save file.");
    return false;
  }
  TileCacheFileHeader header;
  header.magic = TILECACHESET_MAGIC;
  header.version = TILECACHESET_VERSION;
  header.numTiles = 0;
  // Counts with the same test as the writing loop below, so that numTiles matches the records.
  for (int i = 0; i < m_tileCache->getTileCount(); ++i) {
    const dtCompressedTile* tile = m_tileCache->getTile(i);
    if (tile && tile->header && tile->dataSize) header.numTiles++;
  }
  std::memcpy(&header.meshParams, m_recast->m_navMesh->getParams(), sizeof(dtNavMeshParams));
  std::memcpy(&header.cacheParams, m_tileCache->getParams(), sizeof(dtTileCacheParams));
  std::memcpy(&header.recastConfig, &m_cfg, sizeof(rcConfig));
  std::fwrite(&header, sizeof header, 1, fp);
  for (int i = 0; i < m_tileCache->getTileCount(); ++i) {
    const dtCompressedTile* tile = m_tileCache->getTile(i);
    if (!tile || !tile->header || !tile->dataSize) continue;
    TileCacheFileTileHeader th;
    th.tileRef = m_tileCache->getTileRef(tile);
    th.dataSize = tile->dataSize;
    std::fwrite(&th, sizeof th, 1, fp);
    std::fwrite(tile->data, tile->dataSize, 1, fp);
  }
  std::fclose(fp);
  return true;
}

bool OgreDetourTileCache::loadFail(const std::string& filename, const std::string& reason)
{
  log("Error: OgreDetourTileCache::loadAll(" + filename + reason);
  return false;
}

// The header is checked before anything is freed, so a file refused there leaves the current mesh
// in place; after that the old data is gone. A damaged or short list of tiles ends the reading,
// but the tiles before it are kept and the result is true. The file holds no geometry, and m_geom
// stays as it was.
bool OgreDetourTileCache::loadAll(std::string filename)
{
  FILE* fp = std::fopen(filename.c_str(), "rb");
  if (!fp) return loadFail(filename, "). Could not open file.");
  TileCacheFileHeader header;
  const char* invalid = "). File does not appear to contain valid tilecache data.";
  if (std::fread(&header, sizeof header, 1, fp) != 1 || header.magic != TILECACHESET_MAGIC) {
    std::fclose(fp);
    return loadFail(filename, invalid);
  }
  if (header.version != TILECACHESET_VERSION) {
    std::fclose(fp);
    return loadFail(filename, "). File contains a different version of the tilecache data format (" +
                                  str(header.version) + " instead of " + str(TILECACHESET_VERSION) + ").");
  }
  // Values the library would divide by or size its tables with.
  const dtTileCacheParams& cp = header.cacheParams;
  // The form !(x > 0) also refuses NaN, which x <= 0 would let through.
  if (!(header.meshParams.tileWidth > 0) || !(header.meshParams.tileHeight > 0) || header.meshParams.maxTiles <= 0 ||
      header.meshParams.maxPolys <= 0 || !(cp.cs > 0) || !(cp.ch > 0) || cp.width <= 0 || cp.height <= 0 ||
      cp.maxTiles <= 0 || cp.maxObstacles <= 0 || header.numTiles < 0 || !(header.recastConfig.cs > 0) ||
      header.recastConfig.tileSize <= 0) {
    std::fclose(fp);
    return loadFail(filename, invalid);
  }
  dtFreeNavMesh(m_recast->m_navMesh);
  m_recast->m_navMesh = dtAllocNavMesh();
  if (!m_recast->m_navMesh) {
    std::fclose(fp);
    return loadFail(filename, "). Could not allocate navmesh.");
  }
  if (dtStatusFailed(m_recast->m_navMesh->init(&header.meshParams))) {
    std::fclose(fp);
    return loadFail(filename, "). Could not init navmesh.");
  }
  dtFreeTileCache(m_tileCache);
  m_tileCache = dtAllocTileCache();
  if (!m_tileCache) {
    std::fclose(fp);
    return loadFail(filename, "). Could not allocate tilecache.");
  }
  if (dtStatusFailed(m_tileCache->init(&header.cacheParams, m_talloc, m_tcomp, m_tmproc))) {
    std::fclose(fp);
    return loadFail(filename, "). Could not init tilecache.");
  }
  std::memcpy(&m_cfg, &header.recastConfig, sizeof(rcConfig));
  m_cellSize = m_cfg.cs;
  m_tileSize = m_cfg.tileSize;
  // Worked out here because m_tw and m_th describe the former grid until logLayout runs further
  // down. Partial tiles count: 100 units at 24 per tile give 5.
  const int gridW = static_cast<int>(std::ceil((m_cfg.bmax[0] - m_cfg.bmin[0]) / (m_cfg.tileSize * m_cfg.cs)));
  const int gridH = static_cast<int>(std::ceil((m_cfg.bmax[2] - m_cfg.bmin[2]) / (m_cfg.tileSize * m_cfg.cs)));
  bool bad = false;
  for (int i = 0; i < header.numTiles; ++i) {
    TileCacheFileTileHeader th;
    if (std::fread(&th, sizeof th, 1, fp) != 1) break;
    if (!th.tileRef || !th.dataSize) break;
    // Measures the bytes left and returns to the same place, so that a false size is refused
    // before memory is allocated for it.
    long here = std::ftell(fp);
    std::fseek(fp, 0, SEEK_END);
    const long left = std::ftell(fp) - here;
    std::fseek(fp, here, SEEK_SET);
    // A record the library could not read stops the load where it is.
    if (th.dataSize < 0 || th.dataSize > left || th.dataSize < static_cast<int>(sizeof(dtTileCacheLayerHeader))) {
      bad = true;
      break;
    }
    unsigned char* data = static_cast<unsigned char*>(dtAlloc(th.dataSize, DT_ALLOC_PERM));
    if (!data) break;
    std::memset(data, 0, th.dataSize);
    if (std::fread(data, th.dataSize, 1, fp) != 1) {
      dtFree(data);
      break;
    }
    const auto* lh = reinterpret_cast<const dtTileCacheLayerHeader*>(data);
    if (lh->magic != DT_TILECACHE_MAGIC || lh->version != DT_TILECACHE_VERSION || lh->tx < 0 || lh->ty < 0 ||
        lh->tx >= gridW || lh->ty >= gridH) {
      dtFree(data);
      bad = true;
      break;
    }
    dtCompressedTileRef tile = 0;
    // A refused layer, such as a second one for the same tile and layer index, is dropped and the
    // reading goes on.
    if (dtStatusFailed(m_tileCache->addTile(data, th.dataSize, DT_COMPRESSEDTILE_FREE_DATA, &tile))) {
      dtFree(data);
      continue;
    }
    if (tile) m_tileCache->buildNavMeshTile(tile, m_recast->m_navMesh);
  }
  std::fclose(fp);
  if (bad) log("Error: OgreDetourTileCache::loadAll(" + filename + "). File contains an invalid tile record.");
  dtFreeNavMeshQuery(m_recast->m_navQuery);
  m_recast->m_navQuery = dtAllocNavMeshQuery();
  m_recast->m_navQuery->init(m_recast->m_navMesh, OgreRecast::MAX_SEARCH_NODES);
  m_recast->m_cfg = m_cfg;
  std::memcpy(&m_tcparams, &header.cacheParams, sizeof m_tcparams);
  // Needs the cell and tile size taken from the file, and sets the m_tw and m_th that the loops
  // below run over.
  logLayout();
  for (int y = 0; y < m_th; ++y)
    for (int x = 0; x < m_tw; ++x) m_tileCache->buildNavMeshTilesAt(x, y, m_recast->m_navMesh);
  logMemory();
  return true;
}

void OgreDetourTileCache::drawNavMesh()
{
  for (int y = 0; y < m_th; ++y)
    for (int x = 0; x < m_tw; ++x) drawDetail(x, y);
}

// Runs the library's steps from compressed layer to polygon mesh once more, because the cache does
// not keep the results in between.
void OgreDetourTileCache::drawDetail(const int tx, const int ty)
{
  if (!m_recast->getDebugState() || !m_tileCache) return;
  struct TileCacheBuildContext {
    explicit TileCacheBuildContext(dtTileCacheAlloc* a) : alloc(a) {}
    ~TileCacheBuildContext()
    {
      dtFreeTileCacheLayer(alloc, layer);
      dtFreeTileCacheContourSet(alloc, lcset);
      dtFreeTileCachePolyMesh(alloc, lmesh);
    }
    dtTileCacheAlloc* alloc;
    dtTileCacheLayer* layer = nullptr;
    dtTileCacheContourSet* lcset = nullptr;
    dtTileCachePolyMesh* lmesh = nullptr;
  };
  dtCompressedTileRef tiles[MAX_LAYERS];
  const int ntiles = m_tileCache->getTilesAt(tx, ty, tiles, MAX_LAYERS);
  const int climb = static_cast<int>(m_tcparams.walkableClimb / m_tcparams.ch);
  for (int i = 0; i < ntiles; ++i) {
    const dtCompressedTile* tile = m_tileCache->getTileByRef(tiles[i]);
    m_talloc->reset();
    TileCacheBuildContext bc(m_talloc);
    if (dtStatusFailed(dtDecompressTileCacheLayer(m_talloc, m_tcomp, tile->data, tile->dataSize, &bc.layer))) return;
    if (dtStatusFailed(dtBuildTileCacheRegions(m_talloc, *bc.layer, climb))) return;
    bc.lcset = dtAllocTileCacheContourSet(m_talloc);
    if (!bc.lcset ||
        dtStatusFailed(dtBuildTileCacheContours(m_talloc, *bc.layer, climb, m_tcparams.maxSimplificationError, *bc.lcset)))
      return;
    bc.lmesh = dtAllocTileCachePolyMesh(m_talloc);
    if (!bc.lmesh || dtStatusFailed(dtBuildTileCachePolyMesh(m_talloc, *bc.lcset, *bc.lmesh))) return;
    const std::string name = std::to_string(tiles[i]);
    // Drawings are named by tile reference, so an existing one has to be removed before it can be
    // drawn anew, as removeTile does.
    if (m_recast->m_pSceneMgr->hasManualObject("RecastMOWalk_" + name)) return;
    drawPolyMesh(name, *bc.lmesh, tile->header->bmin, m_tcparams.cs, m_tcparams.ch, *bc.layer, true);
  }
}

void OgreDetourTileCache::drawPolyMesh(const std::string& tileName, const dtTileCachePolyMesh& mesh, const float* orig,
                                       const float cs, const float ch, const dtTileCacheLayer& regionLayers,
                                       bool colorRegions)
{
  std::vector<unsigned short> regions(mesh.npolys);
  for (int i = 0; i < mesh.npolys; ++i) regions[i] = regionLayers.regs[i];
  m_recast->CreateRecastPolyMesh(tileName, mesh.verts, mesh.nverts, mesh.polys, mesh.npolys, mesh.areas,
                                 m_maxPolysPerTile, regions.data(), mesh.nvp, cs, ch, orig, colorRegions);
}
