/*
 * Gathers the triangles of entities and terrains into one vertex array and one index array, then
 * answers ray, bounds and export queries on them. A constructor fixes the reference node first,
 * then the bounds, then merges the geometry, and last builds the chunk index over the merged
 * triangles. That order matters, because entity placement depends on the reference node and the
 * chunk index depends on the finished arrays. Off-mesh connections and convex volumes sit beside
 * the geometry in fixed-size tables, where removal moves the last entry into the gap, so indices
 * can change.
 */
#include "plugins/qv7engine/navigation/qv7_input_geom.h"

#include <OgreLogManager.h>
#include <OgreStringConverter.h>
#include <OgreSubMesh.h>
#include <Terrain/OgreTerrain.h>
#include <Terrain/OgreTerrainGroup.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace {

// Reads the positions of a vertex data's position element into out.
void readPositions(const Ogre::VertexData* data, Ogre::Vector3* out, const Ogre::Vector3& position,
                   const Ogre::Quaternion& orient, const Ogre::Vector3& scale)
{
  // Without a position element out is left as it was, so the caller has to pass an array with
  // usable contents.
  const Ogre::VertexElement* pos = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  if (!pos) return;
  Ogre::HardwareVertexBufferSharedPtr vbuf = data->vertexBufferBinding->getBuffer(pos->getSource());
  auto* vertex = static_cast<unsigned char*>(vbuf->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  // Vertex data may begin partway into a buffer, so the first vertex lies vertexStart whole
  // strides in. The stride is the buffer's vertex size, which also covers the other elements
  // interleaved with the position.
  vertex += data->vertexStart * vbuf->getVertexSize();
  for (size_t j = 0; j < data->vertexCount; ++j, vertex += vbuf->getVertexSize()) {
    float* p;
    pos->baseVertexPointerToElement(vertex, &p);
    // Scale comes first, then rotation, then translation, so the scale acts along the mesh's own
    // axes and the position is not rotated.
    out[j] = orient * (Ogre::Vector3(p[0], p[1], p[2]) * scale) + position;
  }
  vbuf->unlock();
}

// Appends count indices of an index buffer, each plus offset.
void readIndices(const Ogre::HardwareIndexBufferSharedPtr& ibuf, size_t start, size_t count, unsigned long offset,
                 unsigned long* out)
{
  // The index width decides how the locked bytes are read. Both widths are widened to unsigned
  // long, so adding the offset cannot wrap at 16 bits: index 65535 plus offset 10 gives 65545.
  const bool use32 = ibuf->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
  void* raw = ibuf->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
  if (use32) {
    // start counts indices, not bytes, so it is added after the cast.
    const auto* l = static_cast<const uint32_t*>(raw) + start;
    for (size_t k = 0; k < count; ++k) out[k] = l[k] + offset;
  } else {
    const auto* s = static_cast<const uint16_t*>(raw) + start;
    for (size_t k = 0; k < count; ++k) out[k] = s[k] + offset;
  }
  ibuf->unlock();
}

// A null node counts as identity, so an entity that is not attached to a scene node is placed by
// its mesh coordinates alone.
Ogre::Matrix4 fullTransform(Ogre::Node* node) { return node ? node->_getFullTransform() : Ogre::Matrix4::IDENTITY; }

}  // namespace

namespace qv7nav {

// Turns size x size heights into size * size vertices and two triangles per cell. With size 3 and
// worldSize 10 the step is 5, which gives 9 vertices and 4 cells, so 8 triangles or 24 indices.
void sampleHeightGrid(int size, float worldSize, const float* heights, float minX, float maxZ,
                      std::vector<float>& verts, std::vector<int>& tris)
{
  verts.clear();
  tris.clear();
  // A single sample spans no cell and would make the step divide by zero, so the outputs stay
  // empty.
  if (size < 2) return;
  const float step = worldSize / static_cast<float>(size - 1);
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) {
      verts.push_back(minX + c * step);
      verts.push_back(heights[r * size + c]);
      verts.push_back(maxZ - r * step);
    }
  for (int r = 0; r < size - 1; ++r)
    for (int c = 0; c < size - 1; ++c) {
      // a and b are neighbours in one row, d and e the samples below them in the next row. For
      // size 3 the first cell has a=0, b=1, d=3, e=4 and yields 0,1,3 and 1,4,3. As rows run
      // towards -z, this winding makes the normals point to +y; swapping two indices would turn
      // the ground upside down for intersectSegmentTriangle.
      const int a = r * size + c, b = a + 1, d = a + size, e = d + 1;
      tris.insert(tris.end(), {a, b, d, b, e, d});
    }
}

}  // namespace qv7nav

// An empty list leaves the arrays null and the counts zero, so isEmpty() holds and raycastMesh
// reports no hit.
InputGeom::InputGeom(std::vector<Ogre::Entity*> srcMeshes) : mSrcMeshes(std::move(srcMeshes))
{
  if (mSrcMeshes.empty()) return;
  setReferenceNode();
  calculateExtents();
  convertOgreEntities();
  buildChunkyTriMesh();
}

// The bounds are the tile box itself, not the extent of the geometry. Entities are kept or dropped
// whole and their triangles are not clipped, so vertices may lie outside bmin and bmax.
InputGeom::InputGeom(std::vector<Ogre::Entity*> srcMeshes, const Ogre::AxisAlignedBox& tileBounds)
    : mSrcMeshes(std::move(srcMeshes))
{
  if (mSrcMeshes.empty()) return;
  setReferenceNode();
  allocateBounds();
  for (int k = 0; k < 3; ++k) {
    bmin[k] = tileBounds.getMinimum()[k];
    bmax[k] = tileBounds.getMaximum()[k];
  }
  convertOgreEntities(tileBounds);
  buildChunkyTriMesh();
}

InputGeom::InputGeom(Ogre::Entity* srcMesh)
{
  if (!srcMesh) return;
  mSrcMeshes.push_back(srcMesh);
  setReferenceNode();
  calculateExtents();
  convertOgreEntities();
  buildChunkyTriMesh();
}

InputGeom::InputGeom(Ogre::TerrainGroup* terrainGroup, std::vector<Ogre::Entity*> srcMeshes)
    : mSrcMeshes(std::move(srcMeshes))
{
  // With entities the bounds start from their extent, and terrainsAndEntities widens them by the
  // terrains.
  if (!mSrcMeshes.empty()) {
    setReferenceNode();
    calculateExtents();
  } else {
    allocateBounds();
    for (int k = 0; k < 3; ++k) {
      // Inverted limits, so the first terrain box replaces them in the min and max of
      // terrainsAndEntities. Starting from zero would pull the origin into the bounds.
      bmin[k] = std::numeric_limits<float>::max();
      bmax[k] = std::numeric_limits<float>::lowest();
    }
  }
  terrainsAndEntities(terrainGroup, nullptr);
}

InputGeom::InputGeom(const Ogre::AxisAlignedBox& tileBounds, Ogre::TerrainGroup* terrainGroup,
                     std::vector<Ogre::Entity*> srcMeshes)
    : mSrcMeshes(std::move(srcMeshes))
{
  // Has to come before the filter below, because meets() places entities relative to the reference
  // node. It is skipped for an empty list, since it reads the first entity.
  if (!mSrcMeshes.empty()) setReferenceNode();
  allocateBounds();
  for (int k = 0; k < 3; ++k) {
    bmin[k] = tileBounds.getMinimum()[k];
    bmax[k] = tileBounds.getMaximum()[k];
  }
  // Filtered here rather than through convertOgreEntities(tileBounds), which would also run a
  // merge without the terrains.
  std::vector<Ogre::Entity*> kept;
  for (Ogre::Entity* e : mSrcMeshes)
    if (meets(e, tileBounds)) kept.push_back(e);
  mSrcMeshes = kept;
  terrainsAndEntities(terrainGroup, &tileBounds);
}

// Frees the geometry, bounds and chunk index. Source entities and convex volumes are only pointed
// to and stay alive.
InputGeom::~InputGeom()
{
  delete m_chunkyMesh;
  delete[] verts;
  delete[] normals;
  delete[] tris;
  delete[] bmin;
  delete[] bmax;
}

// Takes the scene root of the first entity's scene manager as the common origin. The list must not
// be empty. If the first entity is detached the reference is null, which transformOf treats as
// identity.
void InputGeom::setReferenceNode()
{
  Ogre::SceneNode* parent = mSrcMeshes.front()->getParentSceneNode();
  mReferenceNode = parent ? parent->getCreator()->getRootSceneNode() : nullptr;
}

Ogre::Matrix4 InputGeom::transformOf(Ogre::Entity* ent) const
{
  // Undoes the root's own transform, so moving the root does not shift the geometry. With the root
  // at x=10 and the entity's node at world x=12, the entity lands at x=2.
  return fullTransform(mReferenceNode).inverse() * fullTransform(ent->getParentSceneNode());
}

// Tests the entity's transformed bounding box, not its triangles, so an entity may be kept though
// none of its triangles reach into the box.
bool InputGeom::meets(Ogre::Entity* ent, const Ogre::AxisAlignedBox& box) const
{
  Ogre::AxisAlignedBox b = ent->getBoundingBox();
  b.transform(transformOf(ent));
  // Null and infinite boxes have no usable corners, so they are settled before the comparison by
  // axis.
  if (box.isNull() || b.isNull()) return false;
  if (box.isInfinite() || b.isInfinite()) return true;
  // The comparisons are strict, so boxes that merely touch count as meeting: an entity spanning x
  // 0 to 5 meets a box that starts at x=5.
  for (int k = 0; k < 3; ++k)
    if (b.getMinimum()[k] > box.getMaximum()[k] || b.getMaximum()[k] < box.getMinimum()[k]) return false;
  return true;
}

void InputGeom::allocateBounds()
{
  // Existing arrays are reused, so pointers handed out by getMeshBoundsMin and getMeshBoundsMax
  // stay valid when the extents are calculated again.
  if (!bmin) bmin = new float[3]();
  if (!bmax) bmax = new float[3]();
}

Ogre::AxisAlignedBox InputGeom::getBoundingBox() const
{
  // Before the bounds exist, a box of zero size at the origin stands for them.
  if (!bmin || !bmax) return Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
  return Ogre::AxisAlignedBox(Ogre::Vector3(bmin[0], bmin[1], bmin[2]), Ogre::Vector3(bmax[0], bmax[1], bmax[2]));
}

void InputGeom::calculateExtents()
{
  allocateBounds();
  bool first = true;
  for (Ogre::Entity* ent : mSrcMeshes) {
    Ogre::AxisAlignedBox b = ent->getBoundingBox();
    b.transform(transformOf(ent));
    const Ogre::Vector3 lo = b.getMinimum(), hi = b.getMaximum();
    for (int k = 0; k < 3; ++k) {
      // The first entity sets the bounds outright, since the zeroed arrays would otherwise count
      // as a point. Boxes spanning x 5 to 6 and 8 to 9 give 5 to 9, not 0 to 9.
      bmin[k] = first ? lo[k] : std::min(bmin[k], lo[k]);
      bmax[k] = first ? hi[k] : std::max(bmax[k], hi[k]);
    }
    first = false;
  }
}

// Narrows mSrcMeshes for good: entities outside the box are forgotten, and a later conversion
// without a box will not bring them back. The bounds are not touched.
void InputGeom::convertOgreEntities(const Ogre::AxisAlignedBox& tileBounds)
{
  std::vector<Ogre::Entity*> kept;
  for (Ogre::Entity* e : mSrcMeshes)
    if (meets(e, tileBounds)) kept.push_back(e);
  mSrcMeshes = kept;
  convertOgreEntities();
}

void InputGeom::convertOgreEntities() { mergeTerrainsAndEntities({}, {}); }

// Works in two passes: the first counts vertices and indices and fetches the meshes, the second
// fills arrays of exactly that size. Terrain vertices are copied as they are, while mesh vertices
// arrive in mesh space and are placed by transformOf. The chunk index refers to the merged
// triangles, so buildChunkyTriMesh has to follow.
void InputGeom::mergeTerrainsAndEntities(const std::vector<std::vector<float>>& terrainVerts,
                                         const std::vector<std::vector<int>>& terrainTris)
{
  const size_t n = mSrcMeshes.size();
  std::vector<unsigned long> vcounts(n), icounts(n);
  std::vector<Ogre::Vector3*> vs(n, nullptr);
  std::vector<unsigned long*> is(n, nullptr);
  size_t vtotal = 0, itotal = 0;
  for (size_t t = 0; t < terrainVerts.size(); ++t) {
    vtotal += terrainVerts[t].size() / 3;
    itotal += terrainTris[t].size();
  }
  for (size_t e = 0; e < n; ++e) {
    getMeshInformation(mSrcMeshes[e]->getMesh(), vcounts[e], vs[e], icounts[e], is[e]);
    vtotal += vcounts[e];
    itotal += icounts[e];
  }
  // The old arrays go only now, after the meshes have been read. Pointers obtained earlier from
  // getVerts, getTris or getNormals become invalid here.
  delete[] verts;
  delete[] tris;
  delete[] normals;
  nverts = static_cast<int>(vtotal);
  ntris = static_cast<int>(itotal / 3);
  verts = new float[vtotal * 3];
  tris = new int[itotal];
  size_t vo = 0, io = 0;
  for (size_t t = 0; t < terrainVerts.size(); ++t) {
    std::copy(terrainVerts[t].begin(), terrainVerts[t].end(), verts + vo * 3);
    // Each source numbers its vertices from zero, so vo, the number of vertices already written,
    // is added. After a terrain of 9 vertices, index 2 of the first mesh becomes 11.
    for (int i : terrainTris[t]) tris[io++] = static_cast<int>(i + vo);
    vo += terrainVerts[t].size() / 3;
  }
  for (size_t e = 0; e < n; ++e) {
    const Ogre::Matrix4 m = transformOf(mSrcMeshes[e]);
    for (unsigned long j = 0; j < vcounts[e]; ++j) {
      const Ogre::Vector3 p = m * vs[e][j];
      verts[(vo + j) * 3 + 0] = p.x;
      verts[(vo + j) * 3 + 1] = p.y;
      verts[(vo + j) * 3 + 2] = p.z;
    }
    for (unsigned long j = 0; j < icounts[e]; ++j) tris[io++] = static_cast<int>(is[e][j] + vo);
    vo += vcounts[e];
    // getMeshInformation allocated these arrays and left them to its caller.
    delete[] vs[e];
    delete[] is[e];
  }
  computeNormals();
}

// Writes one normal per triangle, as the cross product of two edges scaled to length one. For
// a=(0,0,0), b=(1,0,0), c=(0,0,-1) it is (0,1,0). The array is allocated without freeing an old
// one, so the caller must have released it, as mergeTerrainsAndEntities does.
void InputGeom::computeNormals()
{
  normals = new float[static_cast<size_t>(ntris) * 3];
  for (int i = 0; i < ntris; ++i) {
    const float* a = &verts[tris[i * 3] * 3];
    const float* b = &verts[tris[i * 3 + 1] * 3];
    const float* c = &verts[tris[i * 3 + 2] * 3];
    const float e0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e1[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float* nn = &normals[i * 3];
    nn[0] = e0[1] * e1[2] - e0[2] * e1[1];
    nn[1] = e0[2] * e1[0] - e0[0] * e1[2];
    nn[2] = e0[0] * e1[1] - e0[1] * e1[0];
    const float d = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
    // A triangle without area has a zero cross product; its normal stays zero instead of becoming
    // NaN.
    if (d > 0) {
      nn[0] /= d;
      nn[1] /= d;
      nn[2] /= d;
    }
  }
}

// Expects the bounds to be allocated and mSrcMeshes already filtered. A null limit takes in the
// loaded terrains of the group and widens the bounds by them; otherwise terrains outside the box
// are skipped and the bounds stay those the constructor set.
void InputGeom::terrainsAndEntities(Ogre::TerrainGroup* group, const Ogre::AxisAlignedBox* limit)
{
  std::vector<Ogre::Terrain*> terrains;
  if (group) {
    Ogre::TerrainGroup::TerrainIterator it = group->getTerrainIterator();
    while (it.hasMoreElements()) {
      Ogre::Terrain* t = it.getNext()->instance;
      // Slots without a loaded terrain hold no geometry.
      if (!t) continue;
      if (limit) {
        Ogre::AxisAlignedBox b = t->getWorldAABB();
        if (!b.intersects(*limit)) continue;
      }
      terrains.push_back(t);
    }
  }
  if (!limit)
    for (Ogre::Terrain* t : terrains) {
      const Ogre::AxisAlignedBox b = t->getWorldAABB();
      for (int k = 0; k < 3; ++k) {
        bmin[k] = std::min(bmin[k], b.getMinimum()[k]);
        bmax[k] = std::max(bmax[k], b.getMaximum()[k]);
      }
    }
  std::vector<std::vector<float>> tv(terrains.size());
  std::vector<std::vector<int>> ti(terrains.size());
  for (size_t i = 0; i < terrains.size(); ++i) {
    Ogre::Terrain* t = terrains[i];
    const Ogre::AxisAlignedBox b = t->getWorldAABB();
    // The grid starts at the corner with the lowest x and highest z, matching the row and column
    // directions of sampleHeightGrid.
    qv7nav::sampleHeightGrid(t->getSize(), t->getWorldSize(), t->getHeightData(), b.getMinimum().x,
                             b.getMaximum().z, tv[i], ti[i]);
  }
  mergeTerrainsAndEntities(tv, ti);
  buildChunkyTriMesh();
}

bool InputGeom::buildChunkyTriMesh()
{
  // The previous index is freed first, so the method can be called again after the triangles
  // change.
  delete m_chunkyMesh;
  m_chunkyMesh = new rcChunkyTriMesh;
  if (!rcCreateChunkyTriMesh(verts, tris, ntris, 256, m_chunkyMesh)) {
    Ogre::LogManager::getSingleton().logMessage("buildTiledNavigation: Failed to build chunky mesh.");
    return false;
  }
  return true;
}

namespace {

// Intersects the segment sp to sq with a triangle, from its front side only. On a hit t is the
// fraction of the way from sp to sq. On a miss t may hold an unscaled value and must not be used.
bool intersectSegmentTriangle(const float* sp, const float* sq, const float* a, const float* b, const float* c,
                              float& t)
{
  const Ogre::Vector3 A(a), B(b), C(c), S(sp), Q(sq);
  const Ogre::Vector3 ab = B - A, ac = C - A, qp = S - Q;
  const Ogre::Vector3 n = ab.crossProduct(ac);
  const float d = qp.dotProduct(n);
  // d is positive only when the segment runs against the normal; zero means parallel and negative
  // means it comes from behind.
  if (d <= 0.0f) return false;
  const Ogre::Vector3 ap = S - A;
  // t, v and w are compared while still multiplied by d, so misses cost no division. A segment
  // from y=1 to y=-1 through a triangle of normal (0,1,0) at y=0 has d=2 and t=1, which the final
  // division turns into 0.5.
  t = ap.dotProduct(n);
  if (t < 0.0f || t > d) return false;
  const Ogre::Vector3 e = qp.crossProduct(ap);
  const float v = ac.dotProduct(e);
  if (v < 0.0f || v > d) return false;
  const float w = -ab.dotProduct(e);
  if (w < 0.0f || v + w > d) return false;
  t /= d;
  return true;
}

}  // namespace

// Finds the nearest front-facing triangle along src to dst, with tmin as the fraction along that
// whole segment. When the method returns before the search, tmin is not written, so it counts only
// after true.
bool InputGeom::raycastMesh(float* src, float* dst, float& tmin)
{
  if (!m_chunkyMesh || !bmin || !bmax) return false;
  float btmin, btmax;
  if (!isectSegAABB(src, dst, bmin, bmax, btmin, btmax)) return false;
  float p[2], q[2];
  // The chunks are looked up in the x and z plane, so only those two coordinates are clipped to
  // the bounds. With src x=0, dst x=100 and btmin=0.2 the lookup starts at x=20.
  p[0] = src[0] + (dst[0] - src[0]) * btmin;
  p[1] = src[2] + (dst[2] - src[2]) * btmin;
  q[0] = src[0] + (dst[0] - src[0]) * btmax;
  q[1] = src[2] + (dst[2] - src[2]) * btmax;
  int cid[512];
  const int ncid = rcGetChunksOverlappingSegment(m_chunkyMesh, p, q, cid, 512);
  if (!ncid) return false;
  tmin = 1.0f;
  bool hit = false;
  for (int i = 0; i < ncid; ++i) {
    const rcChunkyTriMeshNode& node = m_chunkyMesh->nodes[cid[i]];
    // The chunk index keeps its own triangle list, but the entries are still vertex numbers into
    // verts.
    const int* ctris = &m_chunkyMesh->tris[node.i * 3];
    for (int j = 0; j < node.n * 3; j += 3) {
      float t = 1;
      // Tests the unclipped segment, so t is measured from src and values from different chunks
      // compare directly.
      if (intersectSegmentTriangle(src, dst, &verts[ctris[j] * 3], &verts[ctris[j + 1] * 3],
                                   &verts[ctris[j + 2] * 3], t)) {
        if (t < tmin) tmin = t;
        // Kept apart from tmin, because a hit exactly at dst leaves tmin at 1, the same value as a
        // miss.
        hit = true;
      }
    }
  }
  return hit;
}

void InputGeom::applyOrientation(Ogre::Quaternion orientation, Ogre::Vector3 pivot)
{
  for (int i = 0; i < nverts; ++i) {
    Ogre::Vector3 v(&verts[i * 3]);
    // The pivot is moved to the origin for the rotation and back again. A quarter turn about +y
    // with pivot (1,0,0) takes (2,0,0) to (1,0,-1).
    v = pivot + orientation * (v - pivot);
    verts[i * 3] = v.x;
    verts[i * 3 + 1] = v.y;
    verts[i * 3 + 2] = v.z;
  }
}

// Shifts vertices and bounds by the same amount. Normals are directions, so a translation leaves
// them as they are.
void InputGeom::move(Ogre::Vector3 translate)
{
  for (int i = 0; i < nverts; ++i)
    for (int k = 0; k < 3; ++k) verts[i * 3 + k] += translate[k];
  if (bmin && bmax)
    for (int k = 0; k < 3; ++k) {
      bmin[k] += translate[k];
      bmax[k] += translate[k];
    }
}

void InputGeom::writeObj(std::string filename)
{
  std::ofstream out(filename, std::ios::out | std::ios::trunc);
  // A file that cannot be opened is passed over without a message.
  if (!out) return;
  using Ogre::StringConverter;
  for (int i = 0; i < nverts; ++i) {
    const float* v = &verts[i * 3];
    out << "v " << StringConverter::toString(v[0]) << " " << StringConverter::toString(v[1]) << " "
        << StringConverter::toString(v[2]) << std::endl;
  }
  for (int i = 0; i < ntris; ++i) {
    const int* t = &tris[i * 3];
    // OBJ numbers vertices from 1, so triangle 0 1 2 is written as f 1 2 3.
    out << "f " << t[0] + 1 << " " << t[1] + 1 << " " << t[2] + 1 << std::endl;
  }
}

// Merges a mesh's submeshes into new arrays that the caller must release with delete[]. Shared
// vertices are counted and copied once, however many submeshes use them. With 100 shared vertices,
// submeshes that are shared, own (20 vertices) and shared get the offsets 0, 100 and 0, and the
// total is 120.
void InputGeom::getMeshInformation(Ogre::MeshPtr mesh, unsigned long& vertexCount, Ogre::Vector3*& vertices,
                                   unsigned long& indexCount, unsigned long*& indices, const Ogre::Vector3& position,
                                   const Ogre::Quaternion& orient, const Ogre::Vector3& scale)
{
  bool addedShared = false;
  size_t currentOffset = 0, sharedOffset = 0, nextOffset = 0, indexOffset = 0;
  vertexCount = indexCount = 0;
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
    Ogre::SubMesh* sub = mesh->getSubMesh(i);
    if (sub->useSharedVertices) {
      if (!addedShared) {
        vertexCount += mesh->sharedVertexData->vertexCount;
        addedShared = true;
      }
    } else {
      vertexCount += sub->vertexData->vertexCount;
    }
    indexCount += sub->indexData->indexCount;
  }
  // Zeroed, because readPositions writes nothing for vertex data without a position element.
  vertices = new Ogre::Vector3[vertexCount]();
  indices = new unsigned long[indexCount]();
  addedShared = false;
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i) {
    Ogre::SubMesh* sub = mesh->getSubMesh(i);
    const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
    if (!sub->useSharedVertices || !addedShared) {
      if (sub->useSharedVertices) {
        addedShared = true;
        // Remembers where the shared block landed, so later submeshes that use it can refer back
        // to it.
        sharedOffset = currentOffset;
      }
      readPositions(data, vertices + currentOffset, position, orient, scale);
      nextOffset += data->vertexCount;
    }
    Ogre::IndexData* idata = sub->indexData;
    const size_t numTris = idata->indexCount / 3;
    if (idata->indexBuffer && numTris > 0)
      readIndices(idata->indexBuffer, idata->indexStart, numTris * 3,
                  static_cast<unsigned long>(sub->useSharedVertices ? sharedOffset : currentOffset),
                  indices + indexOffset);
    indexOffset += numTris * 3;
    // Moves on only past vertices really copied: a submesh that reuses the shared block leaves
    // nextOffset unchanged.
    currentOffset = nextOffset;
  }
}

// Collects into vectors first, because the totals are known only once unsuitable sections are left
// out. The caller owns the two arrays returned.
void InputGeom::getManualMeshInformation(const Ogre::ManualObject* manual, unsigned long& vertexCount,
                                         Ogre::Vector3*& vertices, unsigned long& indexCount,
                                         unsigned long*& indices, const Ogre::Vector3& position,
                                         const Ogre::Quaternion& orient, const Ogre::Vector3& scale)
{
  std::vector<Ogre::Vector3> rv;
  std::vector<unsigned long> ri;
  for (Ogre::ManualObject::ManualObjectSection* section : manual->getSections()) {
    Ogre::RenderOperation* op = section->getRenderOperation();
    std::vector<Ogre::Vector3> pos(op->vertexData->vertexCount);
    readPositions(op->vertexData, pos.data(), position, orient, scale);
    // Leaves before the vertices are appended, so a section that is not an indexed triangle list
    // adds neither vertices nor indices.
    if (op->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST || !op->useIndexes || !op->indexData) continue;
    // Taken before the insert, so it is the position of the section's first vertex: after a
    // section of 24 vertices, index 0 becomes 24.
    const unsigned long base = rv.size();
    rv.insert(rv.end(), pos.begin(), pos.end());
    const size_t n = op->indexData->indexBuffer->getNumIndexes();
    const size_t at = ri.size();
    ri.resize(at + n);
    readIndices(op->indexData->indexBuffer, 0, n, base, ri.data() + at);
  }
  vertexCount = rv.size();
  indexCount = ri.size();
  vertices = new Ogre::Vector3[vertexCount];
  indices = new unsigned long[indexCount];
  std::copy(rv.begin(), rv.end(), vertices);
  std::copy(ri.begin(), ri.end(), indices);
}

// Does what transformOf does, but against the root of the object's own scene manager, so it needs
// no InputGeom. A detached object keeps its local box.
Ogre::AxisAlignedBox InputGeom::getWorldSpaceBoundingBox(Ogre::MovableObject* ent)
{
  Ogre::SceneNode* parent = ent->getParentSceneNode();
  Ogre::Matrix4 m = fullTransform(parent);
  if (parent) m = fullTransform(parent->getCreator()->getRootSceneNode()).inverse() * m;
  Ogre::AxisAlignedBox b = ent->getBoundingBox();
  b.transform(m);
  return b;
}

void InputGeom::addOffMeshConnection(const float* spos, const float* epos, float rad, unsigned char bidir,
                                     unsigned char area, unsigned short flags)
{
  // A full table drops the connection without telling the caller; only the count shows it.
  if (m_offMeshConCount >= MAX_OFFMESH_CONNECTIONS) return;
  const int n = m_offMeshConCount;
  // Six floats per connection, start point then end point, so connection 2 begins at float 12.
  float* v = &m_offMeshConVerts[n * 6];
  for (int k = 0; k < 3; ++k) {
    v[k] = spos[k];
    v[3 + k] = epos[k];
  }
  m_offMeshConRads[n] = rad;
  m_offMeshConDirs[n] = bidir;
  m_offMeshConAreas[n] = area;
  m_offMeshConFlags[n] = flags;
  m_offMeshConId[n] = 1000 + n;
  m_offMeshConCount++;
}

// Fills the gap with the last connection, which keeps the arrays dense but changes the order:
// deleting 1 of 4 moves connection 3 to index 1.
void InputGeom::deleteOffMeshConnection(int i)
{
  if (i < 0 || i >= m_offMeshConCount) return;
  m_offMeshConCount--;
  const int last = m_offMeshConCount;
  for (int k = 0; k < 6; ++k) m_offMeshConVerts[i * 6 + k] = m_offMeshConVerts[last * 6 + k];
  m_offMeshConRads[i] = m_offMeshConRads[last];
  m_offMeshConDirs[i] = m_offMeshConDirs[last];
  m_offMeshConAreas[i] = m_offMeshConAreas[last];
  m_offMeshConFlags[i] = m_offMeshConFlags[last];
}

// Returns the slot of the volume, or -1 when the table is full. The slot can change when another
// volume is deleted.
int InputGeom::addConvexVolume(ConvexVolume* vol)
{
  if (m_volumeCount >= MAX_VOLUMES) return -1;
  m_volumes[m_volumeCount] = vol;
  return m_volumeCount++;
}

bool InputGeom::deleteConvexVolume(int i, ConvexVolume** removedVolume)
{
  if (i < 0 || i >= m_volumeCount) return false;
  // Hands the pointer back before the slot is overwritten, so the caller can still dispose of the
  // volume, which is not deleted here.
  if (removedVolume) *removedVolume = m_volumes[i];
  m_volumeCount--;
  m_volumes[i] = m_volumes[m_volumeCount];
  // Clears the vacated last slot; if i was the last one, this is what removes it.
  m_volumes[m_volumeCount] = nullptr;
  return true;
}

ConvexVolume* InputGeom::getConvexVolume(int i)
{
  return i < 0 || i >= m_volumeCount ? nullptr : m_volumes[i];
}

// Compares pointers, so a different volume with equal contents is not found.
int InputGeom::getConvexVolumeId(ConvexVolume* convexHull)
{
  for (int i = 0; i < m_volumeCount; ++i)
    if (m_volumes[i] == convexHull) return i;
  return -1;
}

// Picks the volume whose bounding box the segment enters first, without testing the volume's
// outline. With entries at 0.6 and 0.3 the second wins; on a tie the lower index stays.
int InputGeom::hitTestConvexVolume(const float* sp, const float* sq)
{
  float tmin = std::numeric_limits<float>::max();
  int found = -1;
  for (int i = 0; i < m_volumeCount; ++i) {
    float t0, t1;
    if (isectSegAABB(sp, sq, m_volumes[i]->bmin, m_volumes[i]->bmax, t0, t1) && t0 < tmin) {
      tmin = t0;
      found = i;
    }
  }
  return found;
}

// The new volume is not added to m_volumes; the caller receives it and has to keep track of it.
ConvexVolume* InputGeom::getConvexHull(float offset) { return new ConvexVolume(this, offset); }
