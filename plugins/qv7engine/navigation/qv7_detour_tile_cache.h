// The tiled navigation mesh that changes at run time: every tile of the
// input geometry rasterised into compressed height-field layers kept in the
// library's tile cache, navigation-mesh tiles built from them into the
// builder's mesh, rebuilt where cylinders, boxes and convex volumes go. The
// whole cache saves to a file and loads back.
#pragma once
#include <OgreAxisAlignedBox.h>
#include <OgreVector.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/Recast.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_input_geom.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"

// A bare pointer and its length in bytes. There is no destructor, so copying the struct copies
// only the pointer, and whoever holds the last copy has to release the block or hand it on exactly
// once.
struct TileCacheData {
  unsigned char* data;
  int dataSize;
};

// The four indices have no initialisers, so a default-constructed selection holds garbage ranges
// until each one is assigned.
struct TileSelection {
  Ogre::AxisAlignedBox bounds;
  int minTx, maxTx, minTy, maxTy;
};

// Embeds three library structs whole, so a Detour or Recast update that changes one of them also
// changes the size and layout of this header.
struct TileCacheFileHeader {
  int magic;
  int version;
  int numTiles;
  dtNavMeshParams meshParams;
  dtTileCacheParams cacheParams;
  rcConfig recastConfig;
};

struct TileCacheFileTileHeader {
  dtCompressedTileRef tileRef;
  int dataSize;
};

// The library's allocations, with the fill levels the build reports.
struct LinearAllocator : public dtTileCacheAlloc {
  explicit LinearAllocator(int cap);
  ~LinearAllocator() override;
  void reset() override;
  void* alloc(const size_t size) override;
  void free(void* ptr) override;

  unsigned char* buffer;
  int capacity;
  int top = 0;
  int high = 0;
};

// Layers compressed with LZ4.
struct FastLZCompressor : public dtTileCacheCompressor {
  // Detour asks for this bound before it calls compress and sizes the output buffer from it. A
  // layer of 48 by 48 cells has three bytes per cell, so bufferSize is 6912.
  int maxCompressedSize(const int bufferSize) override;
  dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                    const int maxCompressedSize, int* compressedSize) override;
  // Has to stay the exact inverse of compress, because the cache keeps its layers compressed and
  // unpacks them at every rebuild of a tile.
  dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                      const int maxBufferSize, int* bufferSize) override;
};

// Areas to polygon flags, and the geometry's off-mesh connections.
struct MeshProcess : public dtTileCacheMeshProcess {
  // Stores the pointer without taking ownership, so the geometry has to outlive every tile build
  // that runs through process.
  void init(InputGeom* geom) { m_geom = geom; }
  // Detour calls this for each mesh tile just before it serialises the tile. Both arrays hold one
  // entry per polygon and are edited in place, so what is written here ends up in the navigation
  // mesh.
  void process(struct dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override;
  InputGeom* m_geom = nullptr;
};

class OgreDetourTileCache {
 public:
  static constexpr float BORDER_PADDING = 3;
  static constexpr int MAX_OBSTACLES = 512;
  static constexpr int EXPECTED_LAYERS_PER_TILE = 4;
  // Shifts bind tighter than the bitwise or, giving 0x54534554. A file written with the opposite
  // byte order reads back as 0x54455354 and does not match.
  static constexpr int TILECACHESET_MAGIC = 'T' << 24 | 'S' << 16 | 'E' << 8 | 'T';
  static constexpr int TILECACHESET_VERSION = 2;
  static constexpr int MAX_LAYERS = 32;

  OgreDetourTileCache(OgreRecast* recast, int tileSize = 48);
  ~OgreDetourTileCache();
  // The class holds raw pointers to its helpers and the tile cache, so a copy would share them
  // with the original.
  OgreDetourTileCache(const OgreDetourTileCache&) = delete;
  OgreDetourTileCache& operator=(const OgreDetourTileCache&) = delete;

  bool TileCacheBuild(InputGeom* inputGeom);
  bool TileCacheBuild(std::vector<Ogre::Entity*> srcEntities);
  bool configure(InputGeom* inputGeom);
  bool initTileCache();
  // The configuration is const, so bounds narrowed to one tile have to go into a local copy. The
  // caller provides the array, with room for maxTiles entries.
  int rasterizeTileLayers(InputGeom* geom, const int tx, const int ty, const rcConfig& cfg, TileCacheData* tiles,
                          const int maxTiles);
  bool buildTile(const int tx, const int ty, InputGeom* inputGeom);
  void buildTiles(InputGeom* inputGeom, const Ogre::AxisAlignedBox* areaToUpdate = nullptr);
  void buildTiles(std::vector<Ogre::Entity*> srcEntities, const Ogre::AxisAlignedBox* areaToUpdate = nullptr);
  // A tile reference carries a salt that changes when its slot is freed, so Detour rejects a stale
  // one instead of removing the slot's next tile.
  bool removeTile(dtCompressedTileRef tileRef);
  void unloadTiles(const Ogre::AxisAlignedBox& areaToUpdate);
  void handleUpdate(const float dt);

  // Detour only queues an added obstacle, and each dtTileCache::update rebuilds at most one tile.
  // An obstacle touching four tiles therefore needs at least four updates before the mesh fully
  // reflects it.
  dtObstacleRef addTempObstacle(Ogre::Vector3 pos, float radius, float height);
  dtObstacleRef addBoxObstacle(Ogre::Vector3 bmin, Ogre::Vector3 bmax);
  bool removeTempObstacle(dtObstacleRef obstacleRef);
  dtObstacleRef removeTempObstacle(Ogre::Vector3 raySource, Ogre::Vector3 rayHit);
  void clearAllTempObstacles();
  static dtObstacleRef hitTestObstacle(const dtTileCache* tc, const float* sp, const float* sq);

  // Convex volumes are identified by plain ints, apart from the dtObstacleRef values of cylinders
  // and boxes. Both are integers, so the compiler will not stop one being passed for the other.
  int addConvexShapeObstacle(ConvexVolume* obstacle);
  bool removeConvexShapeObstacle(ConvexVolume* convexHull);
  bool removeConvexShapeObstacleById(int obstacleIndex, ConvexVolume** removedObstacle = nullptr);
  int removeConvexShapeObstacle(Ogre::Vector3 raySource, Ogre::Vector3 rayHit, ConvexVolume** removedObstacle = nullptr);
  ConvexVolume* getConvexShapeObstacle(int obstacleIndex);
  int getConvexShapeObstacleId(ConvexVolume* convexHull);
  int hitTestConvexShapeObstacle(Ogre::Vector3 raySource, Ogre::Vector3 rayHit);

  bool getTileAtPos(const float* pos, int& tx, int& ty);
  // Carries the indices as floats, so they need converting back to int before they go to the calls
  // that take tx and ty.
  Ogre::Vector2 getTileAtPos(Ogre::Vector3 pos);
  bool isWithinBounds(int tx, int ty) const;
  bool isWithinBounds(Ogre::Vector3 pos);
  bool tileExists(int tx, int ty);
  Ogre::AxisAlignedBox getTileBounds(int tx, int ty);
  Ogre::AxisAlignedBox getWorldSpaceBounds();
  TileSelection getBounds();
  TileSelection getTileSelection(const Ogre::AxisAlignedBox& selectedArea);
  Ogre::AxisAlignedBox getTileAlignedBox(const Ogre::AxisAlignedBox& selectedArea);
  std::vector<dtCompressedTileRef> getTilesAroundPoint(Ogre::Vector3 point, float radius);
  std::vector<dtCompressedTileRef> getTilesContainingBox(Ogre::Vector3 boxMin, Ogre::Vector3 boxMax);

  bool saveAll(std::string filename);
  bool loadAll(std::string filename);

  // Debug drawing of the tiles through the builder, while it is on.
  void drawNavMesh();
  void drawDetail(const int tx, const int ty);
  void drawPolyMesh(const std::string& tileName, const dtTileCachePolyMesh& mesh, const float* orig, const float cs,
                    const float ch, const dtTileCacheLayer& regionLayers, bool colorRegions = true);

  int getTileSize() const { return m_tileSize; }
  int getTilesWide() const { return m_tw; }
  int getTilesHigh() const { return m_th; }
  int getMaxTiles() const { return m_maxTiles; }
  int getMaxPolysPerTile() const { return m_maxPolysPerTile; }
  const rcConfig& getConfig() const { return m_cfg; }
  InputGeom* getInputGeom() { return m_geom; }
  OgreRecast* getRecast() { return m_recast; }
  // Null until a cache has been created, so check it when calling before a build or load.
  dtTileCache* getTileCache() { return m_tileCache; }
  MeshProcess* getMeshProcess() { return m_tmproc; }
  int getCacheCompressedSize() const { return m_cacheCompressedSize; }
  int getCacheLayerCount() const { return m_cacheLayerCount; }

 protected:
  void logLayout();
  // Rebuilds the tiles a convex volume's bounds cover.
  void rebuildConvexTiles(ConvexVolume* volume);
  void logMemory();
  bool loadFail(const std::string& filename, const std::string& reason);

  // This pointer, the three helpers and m_tileSize have no default here, so any constructor added
  // has to set them all.
  OgreRecast* m_recast;
  InputGeom* m_geom = nullptr;
  LinearAllocator* m_talloc;
  FastLZCompressor* m_tcomp;
  MeshProcess* m_tmproc;
  dtTileCache* m_tileCache = nullptr;
  rcConfig m_cfg{};
  dtTileCacheParams m_tcparams{};
  rcContext* m_ctx = nullptr;
  int m_cacheCompressedSize = 0, m_cacheRawSize = 0, m_cacheLayerCount = 0, m_cacheBuildMemUsage = 0;
  // With 32-bit references Detour leaves 22 bits for tile and polygon indices together, so raising
  // one limit lowers the other: 256 tiles take 8 bits and leave 14, or 16384 polygons per tile.
  int m_maxTiles = 0, m_maxPolysPerTile = 0;
  int m_tileSize;
  float m_cellSize = 0;
  int m_tw = 0, m_th = 0;
};
