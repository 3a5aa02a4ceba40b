// The triangle soup navigation meshes are built from: world-space triangles
// of entities (and terrains), optionally limited to a box, with normals,
// bounds, a chunk index over x and z, off-mesh connections and the convex
// volumes that mark areas. All geometry is in the space of the entities'
// scene root.
#pragma once
#include <OgreAxisAlignedBox.h>
#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreQuaternion.h>
#include <OgreSceneManager.h>
#include <OgreVector.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_chunky_tri_mesh.h"
#include "plugins/qv7engine/navigation/qv7_convex_volume.h"

namespace Ogre {
class TerrainGroup;
}

namespace qv7nav {
// The vertices and triangles of a height grid of size x size samples, rows
// running towards -z from maxZ, columns towards +x from minX.
void sampleHeightGrid(int size, float worldSize, const float* heights, float minX, float maxZ,
                      std::vector<float>& verts, std::vector<int>& tris);
}  // namespace qv7nav

// Owns its geometry arrays, bounds and chunk index, while entities and convex volumes are borrowed
// and must outlive their use here. Geometry is a snapshot: entities that move later do not change
// it until a conversion is run again.
class InputGeom {
 public:
  // Size of the parallel connection arrays; further connections are ignored.
  static constexpr int MAX_OFFMESH_CONNECTIONS = 256;
  // Size of the volume table; addConvexVolume returns -1 beyond it.
  static constexpr int MAX_VOLUMES = 256;

  explicit InputGeom(std::vector<Ogre::Entity*> srcMeshes);
  // Keeps only entities whose boxes meet tileBounds, and uses that box as the bounds.
  InputGeom(std::vector<Ogre::Entity*> srcMeshes, const Ogre::AxisAlignedBox& tileBounds);
  explicit InputGeom(Ogre::Entity* srcMesh);
  // Takes the loaded terrains and the given entities whole. Either may be missing: a null group
  // adds no terrain, and an empty list no entities.
  InputGeom(Ogre::TerrainGroup* terrainGroup, std::vector<Ogre::Entity*> srcMeshes);
  // The tile variant of the constructor above, which leaves out terrains and entities that do not
  // reach the box.
  InputGeom(const Ogre::AxisAlignedBox& tileBounds, Ogre::TerrainGroup* terrainGroup,
            std::vector<Ogre::Entity*> srcMeshes);
  ~InputGeom();
  // A copy would share the raw arrays, and both destructors would then free them.
  InputGeom(const InputGeom&) = delete;
  InputGeom& operator=(const InputGeom&) = delete;

  // Three floats per vertex. The array belongs to this object and is replaced by each conversion,
  // so the pointer should not be kept across one.
  float* getVerts() { return verts; }
  int getVertCount() const { return nverts; }
  // Three vertex numbers per triangle, counted from zero.
  int* getTris() { return tris; }
  int getTriCount() const { return ntris; }
  // Three floats per triangle, not per vertex, in the order of getTris().
  float* getNormals() { return normals; }
  // Null until a constructor has set bounds, as after one given no entities and no terrain group
  // parameter.
  float* getMeshBoundsMin() { return bmin; }
  float* getMeshBoundsMax() { return bmax; }
  bool isEmpty() const { return nverts <= 0 || ntris <= 0; }
  Ogre::AxisAlignedBox getBoundingBox() const;
  const rcChunkyTriMesh* getChunkyMesh() const { return m_chunkyMesh; }
  // The entities left after filtering by box, which may be fewer than were passed in.
  const std::vector<Ogre::Entity*>& getSourceMeshes() const { return mSrcMeshes; }

  void calculateExtents();
  // Replaces vertices, triangles and normals, but neither bounds nor chunk index; call
  // calculateExtents and buildChunkyTriMesh as well when entities have moved.
  void convertOgreEntities();
  void convertOgreEntities(const Ogre::AxisAlignedBox& tileBounds);
  bool buildChunkyTriMesh();
  // Hits only triangles that face src. tmin is a fraction of the segment, so the hit point is src
  // + (dst - src) * tmin.
  bool raycastMesh(float* src, float* dst, float& tmin);
  void applyOrientation(Ogre::Quaternion orientation, Ogre::Vector3 pivot = Ogre::Vector3::ZERO);
  void move(Ogre::Vector3 translate);
  void writeObj(std::string filename);

  // Reads the mesh in its own space unless a transform is given. The arrays passed in are
  // overwritten without being freed.
  static void getMeshInformation(Ogre::MeshPtr mesh, unsigned long& vertexCount, Ogre::Vector3*& vertices,
                                 unsigned long& indexCount, unsigned long*& indices,
                                 const Ogre::Vector3& position = Ogre::Vector3::ZERO,
                                 const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY,
                                 const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE);
  static void getManualMeshInformation(const Ogre::ManualObject* manual, unsigned long& vertexCount,
                                       Ogre::Vector3*& vertices, unsigned long& indexCount, unsigned long*& indices,
                                       const Ogre::Vector3& position = Ogre::Vector3::ZERO,
                                       const Ogre::Quaternion& orient = Ogre::Quaternion::IDENTITY,
                                       const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE);
  static Ogre::AxisAlignedBox getWorldSpaceBoundingBox(Ogre::MovableObject* ent);

  // Debug drawings, owned by the caller through the renderer.
  void debugMesh(Ogre::SceneManager* sceneMgr);
  static Ogre::ManualObject* drawConvexVolume(ConvexVolume* vol, Ogre::SceneManager* sceneMgr,
                                              Ogre::ColourValue color = Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
  static Ogre::ManualObject* drawBoundingBox(Ogre::AxisAlignedBox box, Ogre::SceneManager* sceneMgr,
                                             Ogre::ColourValue color = Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));

  // Off-mesh connections, in parallel arrays.
  int getOffMeshConnectionCount() const { return m_offMeshConCount; }
  // Six floats per connection; the other connection arrays hold one entry each at the same index.
  const float* getOffMeshConnectionVerts() const { return m_offMeshConVerts; }
  const float* getOffMeshConnectionRads() const { return m_offMeshConRads; }
  const unsigned char* getOffMeshConnectionDirs() const { return m_offMeshConDirs; }
  const unsigned char* getOffMeshConnectionAreas() const { return m_offMeshConAreas; }
  const unsigned short* getOffMeshConnectionFlags() const { return m_offMeshConFlags; }
  const unsigned int* getOffMeshConnectionId() const { return m_offMeshConId; }
  void addOffMeshConnection(const float* spos, const float* epos, float rad, unsigned char bidir, unsigned char area,
                            unsigned short flags);
  void deleteOffMeshConnection(int i);

  // Convex volumes: pointers kept, not owned.
  int getConvexVolumeCount() const { return m_volumeCount; }
  // The live table: the first getConvexVolumeCount() entries are set and the rest are null.
  ConvexVolume** getConvexVolumes() { return m_volumes; }
  int addConvexVolume(ConvexVolume* vol);
  bool deleteConvexVolume(int i, ConvexVolume** removedVolume = nullptr);
  ConvexVolume* getConvexVolume(int i);
  int getConvexVolumeId(ConvexVolume* convexHull);
  int hitTestConvexVolume(const float* sp, const float* sq);
  ConvexVolume* getConvexHull(float offset);

 private:
  // Needs a non-empty mSrcMeshes, and must run before transformOf or meets is used.
  void setReferenceNode();
  Ogre::Matrix4 transformOf(Ogre::Entity* ent) const;
  bool meets(Ogre::Entity* ent, const Ogre::AxisAlignedBox& box) const;
  void allocateBounds();
  void computeNormals();
  // Terrains' and entities' triangles merged, terrains first.
  void mergeTerrainsAndEntities(const std::vector<std::vector<float>>& terrainVerts,
                                const std::vector<std::vector<int>>& terrainTris);
  // Merges and then builds the chunk index too, so callers have nothing left to do.
  void terrainsAndEntities(Ogre::TerrainGroup* group, const Ogre::AxisAlignedBox* limit);

  float* verts = nullptr;
  // Counts vertices, so verts holds three times as many floats.
  int nverts = 0;
  int* tris = nullptr;
  // Counts triangles, so tris and normals are both addressed at three times the triangle number.
  int ntris = 0;
  float* normals = nullptr;
  float* bmin = nullptr;
  float* bmax = nullptr;
  std::vector<Ogre::Entity*> mSrcMeshes;
  // The scene root that geometry is expressed against; null means world space is used as it is.
  Ogre::SceneNode* mReferenceNode = nullptr;
  rcChunkyTriMesh* m_chunkyMesh = nullptr;

  // Two points of three floats per connection. Only entries below m_offMeshConCount are in use.
  float m_offMeshConVerts[MAX_OFFMESH_CONNECTIONS * 3 * 2] = {};
  float m_offMeshConRads[MAX_OFFMESH_CONNECTIONS] = {};
  unsigned char m_offMeshConDirs[MAX_OFFMESH_CONNECTIONS] = {};
  unsigned char m_offMeshConAreas[MAX_OFFMESH_CONNECTIONS] = {};
  unsigned short m_offMeshConFlags[MAX_OFFMESH_CONNECTIONS] = {};
  unsigned int m_offMeshConId[MAX_OFFMESH_CONNECTIONS] = {};
  int m_offMeshConCount = 0;

  // Packed from index 0 without gaps, which lets loops stop at m_volumeCount.
  ConvexVolume* m_volumes[MAX_VOLUMES] = {};
  int m_volumeCount = 0;
};
