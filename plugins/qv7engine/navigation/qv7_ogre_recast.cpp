/*
 * Turns triangle geometry into a navigation mesh and answers point and path queries on it.
 * configure stores the settings and creates the Recast context; NavMeshBuild then runs Recast's
 * stages from heightfield to polygon mesh and hands the result to Detour, whose mesh and query
 * objects serve the lookups. The lookups share one filter and one search extent, and found paths
 * are kept in numbered slots to be read back later. The pruner floods a finished mesh from start
 * points and flags the polygons it did not reach. RecastCleanup drops the context too, so a new
 * build needs configure first.
 */
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"

#include <OgreStringConverter.h>
#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <cstdlib>
#include <cstring>

#include "plugins/qv7engine/navigation/qv7_input_geom.h"

namespace {

// Scales rand() by 2^-31, so a draw of 1073741824 gives 0.5. It is a plain function because
// Detour's random point queries take their number source as a function pointer.
float frand() { return static_cast<float>(rand()) * (1.0f / 2147483648.0f); }

// Partial results and the like count as failures too.
bool failed(dtStatus s) { return dtStatusFailed(s) || (s & DT_STATUS_DETAIL_MASK) != 0; }

}  // namespace

OgreRecast::OgreRecast(Ogre::SceneManager* sceneMgr, OgreRecastConfigParams configParams) : m_pSceneMgr(sceneMgr)
{
  // A count of 0 makes getPath return an empty path for a slot that FindPath has not filled yet.
  // The coordinate arrays stay uninitialised, so the count must be set before anything reads them.
  for (PATHDATA& p : m_PathStore) {
    p.MaxVertex = 0;
    p.Target = 0;
  }
  m_pLog = Ogre::LogManager::getSingletonPtr();
  mFilter = new dtQueryFilter;
  mFilter->setAreaCost(0, 1.0f);
  // Area 5 is the code the crowd manager gives its off-mesh links. At cost 1.5 a link of length 10
  // weighs as much as 15 units of ground, so a path takes it only when the way round is longer
  // than that.
  mFilter->setAreaCost(5, 1.5f);
  mFilter->setAreaCost(63, 1.0f);
  // A polygon passes when its flags share a bit with the include mask and none with the exclude
  // mask. Here any nonzero flags pass, while a polygon with flags 0 is refused.
  mFilter->setIncludeFlags(0xFFFF);
  mFilter->setExcludeFlags(0);
  configure(configParams);
}

OgreRecast::~OgreRecast()
{
  // The mesh goes before the pruner that points at it. That order works because the pruner's
  // destructor frees only its own flag arrays and does not touch the mesh.
  RecastCleanup();
  delete mFilter;
  delete mNavmeshPruner;
  m_pRecastMOWalkables.clear();
  m_pRecastMONeighbours.clear();
  m_pRecastMOBoundaries.clear();
}

// Keeps the settings twice: the members hold the values as given, which Detour gets later, and
// m_cfg holds the values Recast works with, mostly counted in cells. The underscored fields are
// copied as they are, so they must be derived before the call.
void OgreRecast::configure(OgreRecastConfigParams params)
{
  // On the first call the pointer is null and delete does nothing; on later calls the old context
  // is replaced.
  delete m_ctx;
  m_ctx = new rcContext(true);
  m_cellSize = params.cellSize;
  m_cellHeight = params.cellHeight;
  m_agentMaxSlope = params.agentMaxSlope;
  m_agentHeight = params.agentHeight;
  m_agentMaxClimb = params.agentMaxClimb;
  m_agentRadius = params.agentRadius;
  m_edgeMaxLen = params.edgeMaxLen;
  m_edgeMaxError = params.edgeMaxError;
  m_regionMinSize = params.regionMinSize;
  m_regionMergeSize = params.regionMergeSize;
  m_vertsPerPoly = params.vertsPerPoly;
  m_detailSampleDist = params.detailSampleDist;
  m_detailSampleMaxError = params.detailSampleMaxError;
  m_keepInterResults = params.keepInterResults;

  // Clearing the whole struct leaves the border size at 0, which suits a single mesh without
  // neighbouring tiles. Bounds and grid size also stay 0 until buildNavigation fills them from the
  // geometry.
  std::memset(&m_cfg, 0, sizeof m_cfg);
  m_cfg.cs = params.cellSize;
  m_cfg.ch = params.cellHeight;
  m_cfg.walkableSlopeAngle = params.agentMaxSlope;
  m_cfg.walkableHeight = params._walkableHeight;
  m_cfg.walkableClimb = params._walkableClimb;
  m_cfg.walkableRadius = params._walkableRadius;
  m_cfg.maxEdgeLen = params._maxEdgeLen;
  m_cfg.maxSimplificationError = params.edgeMaxError;
  m_cfg.minRegionArea = params._minRegionArea;
  m_cfg.mergeRegionArea = params._mergeRegionArea;
  m_cfg.maxVertsPerPoly = params.vertsPerPoly;
  // Both are cut to their integer part, as the build has always had them.
  m_cfg.detailSampleDist = static_cast<float>(static_cast<int>(params._detailSampleDist));
  // With the crowd manager's starting values the error 0.15 * 1 = 0.15 becomes 0, while the sample
  // distance 0.1 * 60 = 6 stays 6.
  m_cfg.detailSampleMaxError = static_cast<float>(static_cast<int>(params._detailSampleMaxError));

  // The path offset follows the agent: a height of 1.7 gives 1.701. The edge offset below is 0.001
  // larger than the mesh offset.
  m_pathOffsetFromGround = params.agentHeight + 0.001f;
  m_navMeshOffsetFromGround = 0.001f;
  m_edgeOffsetFromGround = 0.002f;
  m_navmeshNeighbourEdgeCol = Ogre::ColourValue(0.9f, 0.9f, 0.9f, 1);
  m_navmeshOuterEdgeCol = Ogre::ColourValue(0, 0, 0, 1);
  m_navmeshGroundPolygonCol = Ogre::ColourValue(0, 0.7f, 0, 1);
  m_navmeshOtherPolygonCol = Ogre::ColourValue(0, 0.175f, 0, 1);
  m_pathCol = Ogre::ColourValue(1, 0, 0, 1);
}

// Returns false so that a build stage can log and leave in one statement. It frees nothing: what
// was built so far stays in the members until RecastCleanup.
bool OgreRecast::fail(const std::string& message)
{
  m_pLog->logMessage(message);
  return false;
}

bool OgreRecast::NavMeshBuild(std::vector<Ogre::Entity*> srcMeshes)
{
  if (srcMeshes.empty())
    return fail("Warning: Called NavMeshBuild without any entities. No navmesh was built.");
  // The geometry lives on the stack, which is enough because buildNavigation uses its vertex and
  // triangle pointers only during the call.
  InputGeom geom(srcMeshes);
  return NavMeshBuild(&geom);
}

bool OgreRecast::NavMeshBuild(InputGeom* input)
{
  m_pLog->logMessage("NavMeshBuild Start");
  // The builder's context always times (its timers record nothing).
  m_ctx->resetTimers();
  m_ctx->startTimer(RC_TIMER_TOTAL);
  if (!buildNavigation(input)) return false;
  m_ctx->stopTimer(RC_TIMER_TOTAL);
  m_pLog->logMessage("NavMeshBuild End");
  return true;
}

// Each stage reads the output of the one before, and the first failure ends the build. The results
// go into the public members as fresh allocations, so call RecastCleanup and then configure before
// building again on the same object. When the polygon limit is above what Detour holds, the method
// returns true with the Recast meshes only and leaves m_navMesh and m_navQuery as they were.
bool OgreRecast::buildNavigation(InputGeom* geom)
{
  const float* verts = geom->getVerts();
  const int nverts = geom->getVertCount();
  const int* tris = geom->getTris();
  const int ntris = geom->getTriCount();
  rcVcopy(m_cfg.bmin, geom->getMeshBoundsMin());
  rcVcopy(m_cfg.bmax, geom->getMeshBoundsMax());
  // The grid covers the x and z extent of the bounds: 30 units along x with cells of 0.1 give a
  // width of 300.
  rcCalcGridSize(m_cfg.bmin, m_cfg.bmax, m_cfg.cs, &m_cfg.width, &m_cfg.height);

  using Ogre::StringConverter;
  m_pLog->logMessage("Building navigation:");
  m_pLog->logMessage(" - " + StringConverter::toString(m_cfg.width) + " x " + StringConverter::toString(m_cfg.height) +
                     " cells");
  m_pLog->logMessage(" - " + StringConverter::toString(nverts * 0.001f) + " K verts, " +
                     StringConverter::toString(ntris * 0.001f) + " K tris");

  m_solid = rcAllocHeightfield();
  if (!m_solid) return fail("ERROR: buildNavigation: Out of memory 'solid'.");
  if (!rcCreateHeightfield(m_ctx, *m_solid, m_cfg.width, m_cfg.height, m_cfg.bmin, m_cfg.bmax, m_cfg.cs, m_cfg.ch))
    return fail(
        "ERROR: buildNavigation: Could not create solid heightfield. Possibly it requires too much memory, try "
        "setting a higher cellSize and cellHeight value.");

  // The array must start zeroed, since Recast writes only the triangles that are flat enough and
  // leaves the rest as they are; 0 means not walkable. One element is allocated even without
  // triangles.
  m_triareas = new unsigned char[ntris > 0 ? ntris : 1]();
  rcMarkWalkableTriangles(m_ctx, m_cfg.walkableSlopeAngle, verts, nverts, tris, ntris, m_triareas);
  rcRasterizeTriangles(m_ctx, verts, nverts, tris, m_triareas, ntris, *m_solid, m_cfg.walkableClimb);
  // Rasterizing has copied the area codes into the heightfield spans, so the per-triangle array is
  // no longer read.
  if (!m_keepInterResults) {
    delete[] m_triareas;
    m_triareas = nullptr;
  }

  // The order matters. The first filter makes low obstacles, such as a kerb within climbing
  // height, walkable; the ledge filter then looks at those spans too and can take the mark away
  // again where the drop beside them is too large.
  rcFilterLowHangingWalkableObstacles(m_ctx, m_cfg.walkableClimb, *m_solid);
  rcFilterLedgeSpans(m_ctx, m_cfg.walkableHeight, m_cfg.walkableClimb, *m_solid);
  rcFilterWalkableLowHeightSpans(m_ctx, m_cfg.walkableHeight, *m_solid);

  m_chf = rcAllocCompactHeightfield();
  if (!m_chf) return fail("ERROR: buildNavigation: Out of memory 'chf'.");
  if (!rcBuildCompactHeightfield(m_ctx, m_cfg.walkableHeight, m_cfg.walkableClimb, *m_solid, *m_chf))
    return fail("ERROR: buildNavigation: Could not build compact data.");
  // The compact field now holds the open space above the solid spans, and the later stages read
  // only that.
  if (!m_keepInterResults) {
    rcFreeHeightField(m_solid);
    m_solid = nullptr;
  }

  // Shrinks the walkable area by the agent's radius in cells, so the agent's centre can follow the
  // mesh border without its body entering a wall. It must come before the distance field, which
  // measures from the borders that erosion leaves.
  if (!rcErodeWalkableArea(m_ctx, m_cfg.walkableRadius, *m_chf))
    return fail("ERROR: buildNavigation: Could not erode walkable areas.");
  if (!rcBuildDistanceField(m_ctx, *m_chf)) return fail("ERROR: buildNavigation: Could not build distance field.");
  // The regions grow out of the distance field, so that stage must have run. Regions smaller than
  // the minimum area are dropped, and small ones are merged into neighbours where possible.
  if (!rcBuildRegions(m_ctx, *m_chf, m_cfg.borderSize, m_cfg.minRegionArea, m_cfg.mergeRegionArea))
    return fail("ERROR: buildNavigation: Could not build regions.");

  m_cset = rcAllocContourSet();
  if (!m_cset) return fail("ERROR: buildNavigation: Out of memory 'cset'.");
  // The flag splits long edges along walls to the maximum edge length; edges between two regions
  // are not split.
  if (!rcBuildContours(m_ctx, *m_chf, m_cfg.maxSimplificationError, m_cfg.maxEdgeLen, *m_cset, RC_CONTOUR_TESS_WALL_EDGES))
    return fail("ERROR: buildNavigation: Could not create contours.");
  // An empty contour set is logged but does not end the build here; the next stage still runs.
  if (m_cset->nconts == 0) m_pLog->logMessage("ERROR: No contours created (Recast)!");

  m_pmesh = rcAllocPolyMesh();
  if (!m_pmesh) return fail("ERROR: buildNavigation: Out of memory 'pmesh'.");
  if (!rcBuildPolyMesh(m_ctx, *m_cset, m_cfg.maxVertsPerPoly, *m_pmesh))
    return fail("ERROR: buildNavigation: Could not triangulate contours.");

  m_dmesh = rcAllocPolyMeshDetail();
  if (!m_dmesh) return fail("ERROR: buildNavigation: Out of memory 'pmdtl'.");
  if (!rcBuildPolyMeshDetail(m_ctx, *m_pmesh, *m_chf, m_cfg.detailSampleDist, m_cfg.detailSampleMaxError, *m_dmesh))
    return fail("ERROR: buildNavigation: Could not build detail mesh.");
  // The detail mesh samples heights from the compact field, so that field can be freed only now.
  if (!m_keepInterResults) {
    rcFreeCompactHeightfield(m_chf);
    m_chf = nullptr;
    rcFreeContourSet(m_cset);
    m_cset = nullptr;
  }

  // Detour's polygons hold at most six vertices.
  if (m_cfg.maxVertsPerPoly > DT_VERTS_PER_POLYGON) return true;
  m_pLog->logMessage("Detour 1000");
  // Recast's walkable code becomes area 0, which the filter prices at 1.0, and the flag 1 lets the
  // polygon through the include mask. Without it the flags would stay 0 and queries would skip the
  // ground.
  for (int i = 0; i < m_pmesh->npolys; ++i)
    if (m_pmesh->areas[i] == RC_WALKABLE_AREA) {
      m_pmesh->areas[i] = 0;
      m_pmesh->flags[i] = 1;
    }
  dtNavMeshCreateParams params;
  // Zeroing means no off-mesh connections and tile position 0, 0 for the fields not set below.
  std::memset(&params, 0, sizeof params);
  params.verts = m_pmesh->verts;
  params.vertCount = m_pmesh->nverts;
  params.polys = m_pmesh->polys;
  params.polyAreas = m_pmesh->areas;
  params.polyFlags = m_pmesh->flags;
  params.polyCount = m_pmesh->npolys;
  params.nvp = m_pmesh->nvp;
  params.detailMeshes = m_dmesh->meshes;
  params.detailVerts = m_dmesh->verts;
  params.detailVertsCount = m_dmesh->nverts;
  params.detailTris = m_dmesh->tris;
  params.detailTriCount = m_dmesh->ntris;
  // Detour wants these three in world units, so they come from the members and not from the cell
  // counts in m_cfg.
  params.walkableHeight = m_agentHeight;
  params.walkableRadius = m_agentRadius;
  params.walkableClimb = m_agentMaxClimb;
  rcVcopy(params.bmin, m_pmesh->bmin);
  rcVcopy(params.bmax, m_pmesh->bmax);
  params.cs = m_cfg.cs;
  params.ch = m_cfg.ch;
  // Without the tree, Detour finds the polygons near a point by going through the tile's polygons
  // one by one.
  params.buildBvTree = false;
  unsigned char* navData = nullptr;
  int navDataSize = 0;
  if (!dtCreateNavMeshData(&params, &navData, &navDataSize)) return fail("ERROR: Could not build Detour navmesh.");
  m_navMesh = dtAllocNavMesh();
  if (!m_navMesh) {
    dtFree(navData);
    return fail("ERROR: Could not create Detour navmesh");
  }
  // On success the mesh owns navData and frees it with the tile, because of the flag. On failure
  // the data is still ours and is freed here.
  if (dtStatusFailed(m_navMesh->init(navData, navDataSize, DT_TILE_FREE_DATA))) {
    dtFree(navData);
    return fail("ERROR: Could not init Detour navmesh");
  }
  m_navQuery = dtAllocNavMeshQuery();
  if (!m_navQuery || dtStatusFailed(m_navQuery->init(m_navMesh, MAX_SEARCH_NODES)))
    return fail("ERROR: Could not init Detour navmesh query");
  return true;
}

// Returns the number of corners, or -1 to -6 for the step that failed, as getPathFindErrorMsg
// spells out. The slot is written only after the last check, so a failed search leaves its former
// path and target in place. nPathSlot is used directly as an index and must be 0 to 127.
int OgreRecast::FindPath(const float* pStartPos, const float* pEndPos, int nPathSlot, int nTarget)
{
  dtPolyRef startRef = 0, endRef = 0;
  float nearestStart[3] = {pStartPos[0], pStartPos[1], pStartPos[2]};
  float nearestEnd[3] = {pEndPos[0], pEndPos[1], pEndPos[2]};
  // Detour reports success with reference 0 when no polygon lies within the extents. That passes
  // here, findPath then rejects the reference, and the caller gets -3.
  if (failed(m_navQuery->findNearestPoly(pStartPos, mExtents, mFilter, &startRef, nearestStart))) return -1;
  if (failed(m_navQuery->findNearestPoly(pEndPos, mExtents, mFilter, &endRef, nearestEnd))) return -2;
  dtPolyRef polys[MAX_PATHPOLY];
  int npolys = 0;
  // A route that stops short of the goal, runs out of search nodes or needs more than 256 polygons
  // carries a detail bit, so failed() turns it into -3 and no partial path is stored.
  if (failed(m_navQuery->findPath(startRef, endRef, nearestStart, nearestEnd, mFilter, polys, &npolys, MAX_PATHPOLY)))
    return -3;
  if (npolys == 0) return -4;
  float straight[MAX_PATHVERT * 3];
  int nstraight = 0;
  // Reduces the polygon corridor to its corner points, packed as x, y, z. The two null arguments
  // are optional outputs for corner flags and polygon references.
  if (failed(m_navQuery->findStraightPath(nearestStart, nearestEnd, polys, npolys, straight, nullptr, nullptr,
                                          &nstraight, MAX_PATHVERT, 0)))
    return -5;
  if (nstraight == 0) return -6;
  PATHDATA& slot = m_PathStore[nPathSlot];
  for (int i = 0; i < nstraight; ++i) {
    slot.PosX[i] = straight[i * 3];
    slot.PosY[i] = straight[i * 3 + 1];
    slot.PosZ[i] = straight[i * 3 + 2];
  }
  slot.MaxVertex = nstraight;
  slot.Target = nTarget;
  return nstraight;
}

int OgreRecast::FindPath(Ogre::Vector3 startPos, Ogre::Vector3 endPos, int nPathSlot, int nTarget)
{
  float s[3], e[3];
  OgreVect3ToFloatA(startPos, s);
  OgreVect3ToFloatA(endPos, e);
  return FindPath(s, e, nPathSlot, nTarget);
}

std::vector<Ogre::Vector3> OgreRecast::getPath(int pathSlot)
{
  std::vector<Ogre::Vector3> path;
  // The casts fold two checks into one: a slot of -1 becomes 4294967295 and fails the same
  // comparison as 128.
  if (static_cast<unsigned>(pathSlot) >= static_cast<unsigned>(MAX_PATHSLOT)) return path;
  const PATHDATA& p = m_PathStore[pathSlot];
  for (int i = 0; i < p.MaxVertex; ++i) path.emplace_back(p.PosX[i], p.PosY[i], p.PosZ[i]);
  return path;
}

// Gives 0 for a slot out of range as well as for one never filled, so 0 does not tell the two
// apart.
int OgreRecast::getTarget(int pathSlot)
{
  if (static_cast<unsigned>(pathSlot) >= static_cast<unsigned>(MAX_PATHSLOT)) return 0;
  return m_PathStore[pathSlot].Target;
}

// Meant for the negative results of FindPath: -3 gives "-3 -- Couldn't create a path." A
// successful result is a corner count and would land in the default text.
std::string OgreRecast::getPathFindErrorMsg(int errorCode)
{
  const char* msg;
  switch (errorCode) {
    case 0: msg = " -- No error."; break;
    case -1: msg = " -- Couldn't find polygon nearest to start point."; break;
    case -2: msg = " -- Couldn't find polygon nearest to end point."; break;
    case -3: msg = " -- Couldn't create a path."; break;
    case -4: msg = " -- Couldn't find a path."; break;
    case -5: msg = " -- Couldn't create a straight path."; break;
    case -6: msg = " -- Couldn't find a straight path."; break;
    default: msg = " -- Unknown detour error code."; break;
  }
  return std::to_string(errorCode) + msg;
}

// The status is not looked at. The point starts at the origin, and that is what comes back if the
// query writes none.
Ogre::Vector3 OgreRecast::getRandomNavMeshPoint()
{
  float pt[3] = {0, 0, 0};
  dtPolyRef ref = 0;
  m_navQuery->findRandomPoint(mFilter, frand, &ref, pt);
  return Ogre::Vector3(pt[0], pt[1], pt[2]);
}

Ogre::Vector3 OgreRecast::getRandomNavMeshPointInCircle(Ogre::Vector3 center, float radius)
{
  float c[3];
  OgreVect3ToFloatA(center, c);
  dtPolyRef centerRef = 0;
  float pt[3] = {c[0], c[1], c[2]};
  // No polygon within the extents leaves the centre as the answer.
  if (failed(m_navQuery->findNearestPoly(c, mExtents, mFilter, &centerRef, pt)) || centerRef == 0) return center;
  dtPolyRef randRef = 0;
  // The radius limits which polygons are considered, not the point itself, so the result can lie
  // somewhat outside the circle. If this query writes nothing, pt still holds the mesh point
  // nearest to the centre.
  m_navQuery->findRandomPointAroundCircle(centerRef, c, radius, mFilter, frand, &randRef, pt);
  return Ogre::Vector3(pt[0], pt[1], pt[2]);
}

bool OgreRecast::findNearestPolyOnNavmesh(Ogre::Vector3 position, Ogre::Vector3& resultPt, dtPolyRef& resultPoly)
{
  float p[3], r[3];
  OgreVect3ToFloatA(position, p);
  dtPolyRef ref = 0;
  // A reference 0 means no polygon within the extents: no point to give.
  if (failed(m_navQuery->findNearestPoly(p, mExtents, mFilter, &ref, r)) || ref == 0) return false;
  // The outputs are written only on success. As position comes by value, a caller may pass the
  // same variable as input and result, which the crowd manager does.
  resultPoly = ref;
  FloatAToOgreVect3(r, resultPt);
  return true;
}

bool OgreRecast::findNearestPointOnNavmesh(Ogre::Vector3 position, Ogre::Vector3& resultPt)
{
  dtPolyRef ref = 0;
  return findNearestPolyOnNavmesh(position, resultPt, ref);
}

OgreRecastNavmeshPruner* OgreRecast::getNavmeshPruner()
{
  // Made on first use and tied to the mesh of that moment, with its flag arrays sized to the tiles
  // present then. Call it once the mesh has been filled.
  if (!mNavmeshPruner) mNavmeshPruner = new OgreRecastNavmeshPruner(this, m_navMesh);
  return mNavmeshPruner;
}

// Debug drawing is switched off while the mesh still exists. Nulling each pointer makes a second
// call harmless, as when the destructor follows an explicit cleanup, because the free functions
// accept null.
void OgreRecast::RecastCleanup()
{
  showDebug(false);
  delete[] m_triareas;
  m_triareas = nullptr;
  rcFreeHeightField(m_solid);
  m_solid = nullptr;
  rcFreeCompactHeightfield(m_chf);
  m_chf = nullptr;
  rcFreeContourSet(m_cset);
  m_cset = nullptr;
  rcFreePolyMesh(m_pmesh);
  m_pmesh = nullptr;
  rcFreePolyMeshDetail(m_dmesh);
  m_dmesh = nullptr;
  dtFreeNavMesh(m_navMesh);
  m_navMesh = nullptr;
  dtFreeNavMeshQuery(m_navQuery);
  m_navQuery = nullptr;
  delete m_ctx;
  m_ctx = nullptr;
}

void OgreRecast::OgreVect3ToFloatA(const Ogre::Vector3 vect, float* result)
{
  result[0] = vect.x;
  result[1] = vect.y;
  result[2] = vect.z;
}

void OgreRecast::FloatAToOgreVect3(const float* vect, Ogre::Vector3& result)
{
  result = Ogre::Vector3(vect[0], vect[1], vect[2]);
}

// Makes one visited byte per polygon, grouped by tile. The position in mTiles equals Detour's tile
// index, so a decoded polygon reference leads straight to its byte.
OgreRecastNavmeshPruner::OgreRecastNavmeshPruner(OgreRecast* recast, dtNavMesh* navMesh)
    : mRecast(recast), mNavMesh(navMesh)
{
  if (!mNavMesh) return;
  // The const pointer selects the public getTile; the non-const overload is private to Detour.
  const dtNavMesh* nav = mNavMesh;
  mTiles.resize(nav->getMaxTiles());
  for (int i = 0; i < nav->getMaxTiles(); ++i) {
    const dtMeshTile* tile = nav->getTile(i);
    // A tile without a header is an unused slot. Its entry keeps a null array, which the other
    // methods test for.
    if (!tile->header) continue;
    TileFlags& tf = mTiles[i];
    tf.nflags = tile->header->polyCount;
    tf.base = nav->getPolyRefBase(tile);
    if (tf.nflags) {
      tf.flags = static_cast<unsigned char*>(dtAlloc(tf.nflags, DT_ALLOC_TEMP));
      if (!tf.flags) break;
      std::memset(tf.flags, 0, tf.nflags);
    }
  }
}

OgreRecastNavmeshPruner::~OgreRecastNavmeshPruner()
{
  for (TileFlags& tf : mTiles) dtFree(tf.flags);
}

// Splits the reference into tile and polygon index and returns the visited byte. A polygon without
// a byte reads as 0, the same as unvisited.
unsigned char OgreRecastNavmeshPruner::getFlags(dtPolyRef ref)
{
  unsigned int salt, it, ip;
  mNavMesh->decodePolyId(ref, salt, it, ip);
  if (it >= mTiles.size() || !mTiles[it].flags || static_cast<int>(ip) >= mTiles[it].nflags) return 0;
  return mTiles[it].flags[ip];
}

void OgreRecastNavmeshPruner::setFlags(dtPolyRef ref, unsigned char flags)
{
  unsigned int salt, it, ip;
  mNavMesh->decodePolyId(ref, salt, it, ip);
  if (it >= mTiles.size() || !mTiles[it].flags || static_cast<int>(ip) >= mTiles[it].nflags) return;
  mTiles[it].flags[ip] = flags;
}

bool OgreRecastNavmeshPruner::floodNavmesh(Ogre::Vector3 startPoint)
{
  Ogre::Vector3 nearest;
  dtPolyRef ref = 0;
  if (!mRecast->findNearestPolyOnNavmesh(startPoint, nearest, ref)) return false;
  // Any nonzero value would do as the mark; the other methods only test for zero.
  floodNavmesh(ref, 1);
  return true;
}

// Walks the links depth first with its own stack, so a large mesh does not deepen the call stack.
// flag must not be 0, since the walk ends only because marked polygons are skipped. A start that
// is already marked returns at once, so floods from several points add up.
void OgreRecastNavmeshPruner::floodNavmesh(dtPolyRef start, unsigned char flag)
{
  if (!mNavMesh || getFlags(start)) return;
  // The start is reached whether or not a neighbour links back to it.
  setFlags(start, flag);
  std::vector<dtPolyRef> open{start};
  while (!open.empty()) {
    const dtPolyRef ref = open.back();
    open.pop_back();
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    mNavMesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
    for (unsigned int i = poly->firstLink; i != DT_NULL_LINK; i = tile->links[i].next) {
      const dtPolyRef neighbour = tile->links[i].ref;
      if (!neighbour || getFlags(neighbour)) continue;
      // Marking before pushing puts a neighbour on the stack once, even when several polygons link
      // to it.
      setFlags(neighbour, flag);
      open.push_back(neighbour);
    }
  }
}

// Resets only the visited bytes. Polygon flags that disableUnvisitedPolys has set in the mesh
// stay.
void OgreRecastNavmeshPruner::clearSelection()
{
  for (TileFlags& tf : mTiles)
    if (tf.flags) std::memset(tf.flags, 0, tf.nflags);
}

// Run a flood first: with nothing visited, each polygon that has a visited byte gets the mark.
void OgreRecastNavmeshPruner::disableUnvisitedPolys()
{
  if (!mNavMesh) return;
  for (size_t i = 0; i < mTiles.size(); ++i) {
    const TileFlags& tf = mTiles[i];
    if (!tf.flags) continue;
    for (int j = 0; j < tf.nflags; ++j) {
      if (tf.flags[j]) continue;
      const dtPolyRef ref = tf.base | static_cast<dtPolyRef>(j);
      unsigned short f = 0;
      mNavMesh->getPolyFlags(ref, &f);
      // The bit is added to the flags just read, so the others survive: 1 becomes 0x11.
      mNavMesh->setPolyFlags(ref, f | 0x10);
    }
  }
}

// The flooded polygons are the ones kept; the flag goes to the rest.
void OgreRecastNavmeshPruner::pruneSelected() { disableUnvisitedPolys(); }
