// The navigation-mesh builder of one scene: the build parameters in the
// library's form, the Detour mesh and query it owns, point and path
// queries, 128 path slots and a pruner of unreachable polygons. It builds a
// single, untiled mesh from input geometry; the tile cache fills its mesh
// and query for the tiled road.
#pragma once
#include <OgreLogManager.h>
#include <OgreManualObject.h>
#include <OgreColourValue.h>
#include <OgreSceneManager.h>
#include <OgreVector.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <string>
#include <unordered_map>
#include <vector>

class InputGeom;
class OgreRecastNavmeshPruner;

// The plain fields are the inputs. The underscored ones are results that configure copies
// unchanged, and they start at 0, so let SRecastCrowdManager::DeriveParameters fill them before
// the struct is handed to OgreRecast.
struct OgreRecastConfigParams {
  float cellSize = 0.3f;
  float cellHeight = 0.2f;
  float agentMaxSlope = 20;
  float agentHeight = 2.5f;
  float agentMaxClimb = 1;
  float agentRadius = 0.5f;
  float edgeMaxLen = 12;
  float edgeMaxError = 1.3f;
  // Both region sizes are side lengths in cells and get squared: 50 becomes a minimum area of 2500
  // cells.
  float regionMinSize = 50;
  float regionMergeSize = 20;
  int vertsPerPoly = 6;
  float detailSampleDist = 6;
  float detailSampleMaxError = 1;
  bool keepInterResults = false;
  // In cells, rounded up: the defaults 2.5 and 0.2 give 12.5, hence 13.
  int _walkableHeight = 0;
  int _walkableClimb = 0;
  int _walkableRadius = 0;
  int _maxEdgeLen = 0;
  int _minRegionArea = 0;
  int _mergeRegionArea = 0;
  // In world units: the defaults give 0.3 * 6 = 1.8, which configure then cuts to 1.
  float _detailSampleDist = 0;
  float _detailSampleMaxError = 0;
};

class OgreRecast {
 public:
  static constexpr int MAX_PATHSLOT = 128;
  static constexpr int MAX_PATHPOLY = 256;
  // Sizes both the corner buffer on FindPath's stack and the arrays of a path slot, so a found
  // path always fits its slot.
  static constexpr int MAX_PATHVERT = 512;
  // A search that needs more nodes ends with a partial result, which FindPath reports as a
  // failure.
  static constexpr int MAX_SEARCH_NODES = 2048;

  OgreRecast(Ogre::SceneManager* sceneMgr, OgreRecastConfigParams configParams);
  virtual ~OgreRecast();
  // The object frees its raw pointers in the destructor, so a copy would free them twice.
  OgreRecast(const OgreRecast&) = delete;
  OgreRecast& operator=(const OgreRecast&) = delete;

  void configure(OgreRecastConfigParams params);
  rcConfig getConfig() const { return m_cfg; }
  float getAgentRadius() const { return m_agentRadius; }
  float getAgentHeight() const { return m_agentHeight; }
  bool getDebugState() const { return m_debugState; }
  float getPathOffsetFromGround() const { return m_pathOffsetFromGround; }
  float getNavmeshOffsetFromGround() const { return m_navMeshOffsetFromGround; }

  bool NavMeshBuild(InputGeom* input);
  bool NavMeshBuild(std::vector<Ogre::Entity*> srcMeshes);

  int FindPath(const float* pStartPos, const float* pEndPos, int nPathSlot, int nTarget);
  int FindPath(Ogre::Vector3 startPos, Ogre::Vector3 endPos, int nPathSlot, int nTarget);
  std::vector<Ogre::Vector3> getPath(int pathSlot);
  int getTarget(int pathSlot);
  static std::string getPathFindErrorMsg(int errorCode);

  Ogre::Vector3 getRandomNavMeshPoint();
  Ogre::Vector3 getRandomNavMeshPointInCircle(Ogre::Vector3 center, float radius);
  bool findNearestPolyOnNavmesh(Ogre::Vector3 position, Ogre::Vector3& resultPt, dtPolyRef& resultPoly);
  bool findNearestPointOnNavmesh(Ogre::Vector3 position, Ogre::Vector3& resultPt);

  // Returns a copy. To change costs or flags, alter the copy and hand it back through setFilter.
  dtQueryFilter getFilter() const { return *mFilter; }
  void setFilter(const dtQueryFilter& filter) { *mFilter = filter; }
  Ogre::Vector3 getPointExtents() const { return Ogre::Vector3(mExtents[0], mExtents[1], mExtents[2]); }
  void setPointExtents(Ogre::Vector3 extents) { OgreVect3ToFloatA(extents, mExtents); }

  // The pruner belongs to this object, which deletes it; callers must not.
  OgreRecastNavmeshPruner* getNavmeshPruner();
  void RecastCleanup();

  // Debug drawing: manual objects of material "recastdebug" under the node
  // "RecastSN".
  void showDebug(bool on);
  void drawNavMesh();
  void drawPolyMesh(const rcPolyMesh& mesh, bool colorRegions = true);
  void CreateRecastPolyMesh(const std::string& name, const unsigned short* verts, const int nverts,
                            const unsigned short* polys, const int npolys, const unsigned char* areas,
                            const int maxpolys, const unsigned short* regions, const int nvp, const float cs,
                            const float ch, const float* orig, bool colorRegions = true);
  void CreateRecastPathLine(int nPathSlot);
  void removeDrawnNavmesh(unsigned int tileRef);
  static std::vector<Ogre::Vector3> getManualObjectVertices(Ogre::ManualObject* manual);
  // The material, made in the internal group when missing.
  static void ensureDebugMaterial();

  static void OgreVect3ToFloatA(const Ogre::Vector3 vect, float* result);
  static void FloatAToOgreVect3(const float* vect, Ogre::Vector3& result);

  // The library's objects, public as the tile cache and the crowd fill and
  // read them.
  unsigned char* m_triareas = nullptr;
  rcHeightfield* m_solid = nullptr;
  rcCompactHeightfield* m_chf = nullptr;
  rcContourSet* m_cset = nullptr;
  // This and the detail mesh remain after a build. The triangle areas, heightfields and contours
  // are freed on the way unless keepInterResults is set.
  rcPolyMesh* m_pmesh = nullptr;
  rcConfig m_cfg{};
  rcPolyMeshDetail* m_dmesh = nullptr;
  dtNavMesh* m_navMesh = nullptr;
  dtNavMeshQuery* m_navQuery = nullptr;
  // Created by configure and deleted by RecastCleanup, so it is null between the two.
  rcContext* m_ctx = nullptr;
  Ogre::SceneManager* m_pSceneMgr = nullptr;

 protected:
  bool buildNavigation(InputGeom* geom);
  bool fail(const std::string& message);

  // The settings as given to configure; the agent values among them go to Detour, while Recast
  // reads m_cfg.
  float m_cellSize = 0, m_cellHeight = 0, m_agentHeight = 0, m_agentRadius = 0, m_agentMaxClimb = 0;
  float m_agentMaxSlope = 0, m_regionMinSize = 0, m_regionMergeSize = 0, m_edgeMaxLen = 0, m_edgeMaxError = 0;
  int m_vertsPerPoly = 0;
  float m_detailSampleDist = 0, m_detailSampleMaxError = 0;
  bool m_keepInterResults = false;
  float m_navMeshOffsetFromGround = 0, m_pathOffsetFromGround = 0, m_edgeOffsetFromGround = 0;
  Ogre::ColourValue m_navmeshNeighbourEdgeCol, m_navmeshOuterEdgeCol, m_navmeshGroundPolygonCol,
      m_navmeshOtherPolygonCol, m_pathCol;
  bool m_debugState = false;
  Ogre::SceneNode* m_pRecastSN = nullptr;
  Ogre::ManualObject* m_pRecastMOPath = nullptr;
  // Keyed by name. The destructor only empties these maps and does not delete the objects they
  // point to.
  std::unordered_map<std::string, Ogre::ManualObject*> m_pRecastMOWalkables, m_pRecastMONeighbours,
      m_pRecastMOBoundaries;
  void debugNode();

  // One stored path, with a separate array for each axis. Only the first MaxVertex entries hold
  // valid corners.
  struct PATHDATA {
    float PosX[MAX_PATHVERT];
    float PosY[MAX_PATHVERT];
    float PosZ[MAX_PATHVERT];
    int MaxVertex;
    int Target;
  };
  // With 4-byte numbers a slot takes 3 * 512 * 4 + 8 = 6152 bytes, so the 128 slots add about 787
  // KB to each OgreRecast. Create the object on the heap.
  PATHDATA m_PathStore[MAX_PATHSLOT];

  dtQueryFilter* mFilter = nullptr;
  // Half sizes of the search box: 4 reaches 4 units to either side of the point on that axis, so
  // the box is 8 wide.
  float mExtents[3] = {4, 4, 4};
  Ogre::LogManager* m_pLog = nullptr;
  OgreRecastNavmeshPruner* mNavmeshPruner = nullptr;
};

// Flood from one or more start points, then call pruneSelected to flag what was not reached;
// clearSelection starts a new round. The mesh must outlive the calls, as the pruner only points at
// it.
class OgreRecastNavmeshPruner {
 public:
  OgreRecastNavmeshPruner(OgreRecast* recast, dtNavMesh* navMesh);
  ~OgreRecastNavmeshPruner();
  OgreRecastNavmeshPruner(const OgreRecastNavmeshPruner&) = delete;
  OgreRecastNavmeshPruner& operator=(const OgreRecastNavmeshPruner&) = delete;

  bool floodNavmesh(Ogre::Vector3 startPoint);
  void floodNavmesh(dtPolyRef start, unsigned char flag);
  void clearSelection();
  void disableUnvisitedPolys();
  void pruneSelected();

 private:
  // The visited bytes of one tile. flags is null for a slot that had no tile when the pruner was
  // made.
  struct TileFlags {
    unsigned char* flags = nullptr;
    int nflags = 0;
    // The reference of the tile's polygon 0; OR-ing in an index, as in base | 7, gives the
    // reference of polygon 7.
    dtPolyRef base = 0;
  };
  unsigned char getFlags(dtPolyRef ref);
  void setFlags(dtPolyRef ref, unsigned char flags);

  OgreRecast* mRecast;
  dtNavMesh* mNavMesh;
  std::vector<TileFlags> mTiles;
};
