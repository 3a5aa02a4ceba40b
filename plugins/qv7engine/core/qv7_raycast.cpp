/*
 * Casts rays against triangles read back from OGRE's hardware buffers. The sub-entity cast builds
 * a viewport ray, has readIndices and readPositions copy the drawn triangles out in world space,
 * lets nearestTriangle choose one and, if wanted, blends its texture coordinates. The scene cast
 * takes its candidates from OGRE's ray query and runs the same triangle test on the arrays
 * GetMeshInformation makes for an entity's mesh. Buffers stay locked just while they are copied;
 * the intersection tests work on the copies. A distance below 0 stands for no hit.
 */
#include "plugins/qv7engine/core/qv7_raycast.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <memory>
#include <vector>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"

namespace QV7 {

namespace {

// Holds a hardware buffer read-only locked for one read.
class ReadLock {
 public:
  explicit ReadLock(Ogre::HardwareBuffer* buffer) : buffer_(buffer)
  {
    data_ = static_cast<const unsigned char*>(buffer_->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  }
  ~ReadLock() { buffer_->unlock(); }
  // A copy would unlock the same buffer a second time when it is destroyed, so copying is ruled
  // out.
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  const unsigned char* data() const { return data_; }

 private:
  Ogre::HardwareBuffer* buffer_;
  const unsigned char* data_;
};

// The index list as 32-bit values, complete triangles only.
std::vector<uint32_t> readIndices(const Ogre::IndexData* data, uint32_t offset)
{
  // Integer division drops a trailing partial triangle: 11 indices give 11 / 3 * 3 = 9.
  const size_t count = data->indexCount / 3 * 3;
  std::vector<uint32_t> out(count);
  // Leaves before the index buffer is touched, so a sub-mesh without indices needs no buffer at
  // all.
  if (count == 0) return out;
  const Ogre::HardwareIndexBufferSharedPtr& buffer = data->indexBuffer;
  ReadLock lock(buffer.get());
  const unsigned char* base = lock.data() + data->indexStart * buffer->getIndexSize();
  if (buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(base);
    for (size_t i = 0; i < count; i++) out[i] = p[i] + offset;
  } else {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(base);
    // 16-bit indices are widened before the offset is added, so a merged mesh may pass 65535
    // vertices.
    for (size_t i = 0; i < count; i++) out[i] = p[i] + offset;
  }
  return out;
}

// Scales first, then rotates, then moves. With scale 2, a quarter turn about Z and position (5, 0,
// 0), the point (1, 0, 0) goes to (2, 0, 0), then (0, 2, 0), then (5, 2, 0). The struct is filled
// by brace lists in the order position, scale, orientation, so the members must keep that order.
struct Transform {
  Ogre::Vector3 position, scale;
  Ogre::Quaternion orientation;
  Ogre::Vector3 operator()(const Ogre::Vector3& v) const { return orientation * (v * scale) + position; }
};

Transform transformOf(const Ogre::Entity* entity)
{
  const Ogre::Node* node = entity->getParentNode();
  // An entity attached to no node has no placement, so its vertices stay in mesh space.
  if (!node) return {Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_SCALE, Ogre::Quaternion::IDENTITY};
  return {node->_getDerivedPosition(), node->_getDerivedScale(), node->_getDerivedOrientation()};
}

// The vertex data the sub-entity is drawn with: the software-animated copy
// while the entity animates in software, else the mesh's own.
Ogre::VertexData* drawnVertexData(Ogre::SubEntity* subEntity)
{
  Ogre::Entity* entity = subEntity->getParent();
  Ogre::SubMesh* subMesh = subEntity->getSubMesh();
  const bool shared = subMesh->useSharedVertices;
  Ogre::VertexData* own = shared ? entity->getMesh()->sharedVertexData : subMesh->vertexData;
  if (!entity->_isAnimated()) return own;
  Ogre::VertexData* animated = nullptr;
  if (entity->hasSkeleton()) {
    animated = shared ? entity->_getSkelAnimVertexData() : subEntity->_getSkelAnimVertexData();
  } else if (entity->hasVertexAnimation() && entity->getMesh()->getPoseList().empty()) {
    animated = shared ? entity->_getSoftwareVertexAnimVertexData() : subEntity->_getSoftwareVertexAnimVertexData();
  }
  return animated ? animated : own;
}

// Reads the positions of a vertex data block, transformed; false when its
// position buffer is locked (nothing read then).
bool readPositions(const Ogre::VertexData* data, const Transform& transform, Ogre::Vector3* out)
{
  const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  if (!element) return false;
  const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(element->getSource());
  // Checked first because ReadLock locks unconditionally, and OGRE does not allow a second lock on
  // a locked buffer.
  if (buffer->isLocked()) return false;
  ReadLock lock(buffer.get());
  // The step is the size of the whole vertex, since other elements may be interleaved with the
  // position; baseVertexPointerToElement then adds the position's offset within the vertex.
  const size_t size = buffer->getVertexSize();
  const unsigned char* vertex = lock.data() + data->vertexStart * size;
  for (size_t i = 0; i < data->vertexCount; i++, vertex += size) {
    float* p;
    // The cast is there because OGRE's signature takes a non-const pointer; nothing is written
    // through it. The position must be stored as at least three floats.
    element->baseVertexPointerToElement(const_cast<unsigned char*>(vertex), &p);
    out[i] = transform(Ogre::Vector3(p[0], p[1], p[2]));
  }
  return true;
}

// The nearest front-facing triangle along the ray; -1 when none is hit.
struct Nearest {
  float distance = -1;
  size_t first = 0;
};
Nearest nearestTriangle(const Ogre::Ray& ray, const Ogre::Vector3* vertices, const std::vector<uint32_t>& indices)
{
  Nearest best;
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    // The last two arguments accept the triangle's positive side and reject its negative one.
    const std::pair<bool, Ogre::Real> hit = Ogre::Math::intersects(
        ray, vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]], true, false);
    // The strict comparison keeps the earlier triangle on a tie, and the test for a negative
    // distance lets the first hit in.
    if (hit.first && (best.distance < 0 || hit.second < best.distance)) {
      best.distance = hit.second;
      best.first = i;
    }
  }
  return best;
}

// Texture coordinates of set 0 for three vertices of the static data;
// false when the declaration has none.
bool readUVs(const Ogre::VertexData* data, const uint32_t index[3], Ogre::Vector2 out[3])
{
  const Ogre::VertexElement* element =
      data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
  if (!element) return false;
  const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(element->getSource());
  if (buffer->isLocked()) return false;
  ReadLock lock(buffer.get());
  const size_t size = buffer->getVertexSize();
  for (int k = 0; k < 3; k++) {
    float* p;
    element->baseVertexPointerToElement(
        const_cast<unsigned char*>(lock.data() + (data->vertexStart + index[k]) * size), &p);
    out[k] = Ogre::Vector2(p[0], p[1]);
  }
  return true;
}

// The coordinate at H by the barycentric weights of the second and third
// vertices.
Ogre::Vector2 interpolate(const SRaycastResult& r)
{
  // Solves c = beta * b + gamma * a by Cramer's rule on dot products. For vertices (0,0,0),
  // (1,0,0), (0,1,0) and a hit at (0.25, 0.5, 0): aa = bb = 1, ab = 0, ac = 0.5, bc = 0.25, so d =
  // 1, beta = 0.25 and gamma = 0.5. The first vertex gets the remaining 0.25.
  const Ogre::Vector3 a = r.vertices[2] - r.vertices[0], b = r.vertices[1] - r.vertices[0],
                      c = r.position - r.vertices[0];
  const float aa = a.dotProduct(a), bb = b.dotProduct(b), ab = a.dotProduct(b), ac = a.dotProduct(c),
              bc = b.dotProduct(c);
  const float d = bb * aa - ab * ab;
  // A triangle without area has no unique weights and would divide by zero; the first vertex's
  // coordinate stands in.
  if (d == 0) return r.uvs[0];
  const float beta = (bc * aa - ac * ab) / d, gamma = (ac * bb - bc * ab) / d;
  return r.uvs[0] + beta * (r.uvs[1] - r.uvs[0]) + gamma * (r.uvs[2] - r.uvs[0]);
}

}  // namespace

SRaycastResult SRaycast::Cast(Ogre::Camera* camera, float& x, float& y, Ogre::SubEntity* subEntity, bool wantUV)
{
  SRaycastResult result;
  if (!subEntity) return result;
  SEntity* entity = Ogre::any_cast<SEntity*>(subEntity->getUserObjectBindings().getUserAny("SEntity"));
  SScene* scene = entity->GetParentScene();
  result.entity = entity;
  result.entityName = entity->GetName();
  result.scene = scene;
  result.sceneName = scene->GetName();
  const Ogre::MaterialPtr& material = subEntity->getMaterial();
  result.material = material ? scene->GetMaterial(entity->GetGroupName(), material->getName(), true) : nullptr;
  // A widget on the material needs the coordinate for its pointer input, whatever the caller asked
  // for.
  if (result.material && result.material->GetAssociatedWidget()) wantUV = true;

  const Ogre::Ray ray = camera->getCameraToViewportRay(std::abs(x), std::abs(y));
  Ogre::SubMesh* subMesh = subEntity->getSubMesh();
  Ogre::RenderOperation op;
  subMesh->_getRenderOperation(op, 0);
  // Strips, fans, lines and points are not cast against: the result keeps its entity and material
  // fields but a distance of -1.
  if (op.operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST) return result;

  const std::vector<uint32_t> indices = readIndices(subMesh->indexData, 0);
  const Ogre::VertexData* data = drawnVertexData(subEntity);
  std::unique_ptr<Ogre::Vector3[]> vertices(new Ogre::Vector3[data->vertexCount]);
  if (!readPositions(data, transformOf(subEntity->getParent()), vertices.get())) return result;
  const Nearest hit = nearestTriangle(ray, vertices.get(), indices);
  result.distance = hit.distance;
  if (hit.distance < 0) return result;
  // The hit's first index is a multiple of 3, so 6 means face 2.
  result.faceIndex = static_cast<uint32_t>(hit.first / 3);
  result.position = ray.getPoint(hit.distance);
  for (int k = 0; k < 3; k++) result.vertices[k] = vertices[indices[hit.first + k]];

  if (wantUV) {
    const Ogre::VertexData* own =
        subMesh->useSharedVertices ? subEntity->getParent()->getMesh()->sharedVertexData : subMesh->vertexData;
    // The coordinates come from the mesh's own data even when the positions came from an animated
    // copy, because both are addressed by the same indices. If readUVs fails, uvs and uv stay
    // zero.
    if (readUVs(own, &indices[hit.first], result.uvs)) result.uv = interpolate(result);
  }
  return result;
}

SRaycastResult SRaycast::Cast(SCamera* camera, float& x, float& y, Ogre::SubEntity* subEntity, bool wantUV)
{
  SRaycastResult result = Cast(camera->GetOgreCameraPointer(), x, y, subEntity, wantUV);
  // Set after the inner cast, so the viewport is filled in even when nothing was hit.
  result.viewport = camera->getCurrentViewPort();
  return result;
}

SRaycastResult SRaycast::Cast(SScene* scene, const Ogre::Vector3& origin, const Ogre::Vector3& direction,
                              float maxDistance, bool)
{
  SRaycastResult result;
  // The direction is used as given, so distances, maxDistance included, count in lengths of it:
  // with direction (0, 0, -2), a triangle 10 units ahead is at distance 5. A unit vector gives
  // world units.
  const Ogre::Ray ray(origin, direction);
  Ogre::RaySceneQuery* query = scene->GetRayQuery();
  query->setRay(ray);
  // Copied by value, because clearResults empties the list that execute returns by reference.
  const Ogre::RaySceneQueryResult hits = query->execute();
  query->clearResults();
  if (hits.empty()) return result;
  float closest = -1;
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  for (size_t i = 0; i < hits.size(); i++) {
    if (closest >= maxDistance) break;
    Ogre::MovableObject* object = hits[i].movable;
    // A query entry may carry no movable object, and the cast to Ogre::Entity holds for this type
    // name alone.
    if (object && object->getMovableType() == "Entity") {
      Ogre::Entity* entity = static_cast<Ogre::Entity*>(object);
      const Transform t = transformOf(entity);
      size_t vertexCount = 0, indexCount = 0;
      Ogre::Vector3* vertices = nullptr;
      uint32_t* indices = nullptr;
      // Uses the mesh's own vertices under the node's transform, where the sub-entity cast goes
      // through drawnVertexData.
      GetMeshInformation(entity->getMesh().get(), t.position, t.orientation, t.scale, vertexCount, vertices,
                         indexCount, indices);
      const Nearest hit = nearestTriangle(ray, vertices, std::vector<uint32_t>(indices, indices + indexCount));
      delete[] vertices;
      delete[] indices;
      if (hit.distance >= 0 && (closest < 0 || hit.distance < closest)) {
        closest = hit.distance;
        position = ray.getPoint(closest);
      }
    }
    // Entries come nearest box first: none farther can be closer.
    if (closest >= 0 && i + 1 < hits.size() && hits[i + 1].distance > closest) break;
  }
  // The limit is exclusive: a hit at exactly maxDistance leaves the result empty.
  if (closest >= 0 && closest < maxDistance) {
    result.distance = closest;
    result.position = position;
  }
  return result;
}

void SRaycast::GetMeshInformation(const Ogre::Mesh* mesh, const Ogre::Vector3& position,
                                  const Ogre::Quaternion& orientation, const Ogre::Vector3& scale,
                                  size_t& vertexCount, Ogre::Vector3*& vertices, size_t& indexCount,
                                  uint32_t*& indices)
{
  // Works in two passes: the first sizes the arrays, the second fills them. Both must count alike,
  // shared vertices once and indices in whole triangles as readIndices does, or the second would
  // write past the end.
  vertexCount = indexCount = 0;
  bool sharedCounted = false;
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); i++) {
    const Ogre::SubMesh* subMesh = mesh->getSubMesh(i);
    if (subMesh->useSharedVertices) {
      if (!sharedCounted && mesh->sharedVertexData) vertexCount += mesh->sharedVertexData->vertexCount;
      sharedCounted = true;
    } else {
      vertexCount += subMesh->vertexData->vertexCount;
    }
    indexCount += subMesh->indexData->indexCount / 3 * 3;
  }
  // Ogre::Vector3's default constructor sets no values, so each block must be either read or
  // zeroed below.
  vertices = new Ogre::Vector3[vertexCount];
  indices = new uint32_t[indexCount];
  const Transform transform{position, scale, orientation};
  size_t offset = 0, sharedOffset = 0, indexAt = 0;
  bool sharedRead = false;
  // Example with sub-meshes of 4 own vertices, 10 shared, 6 own, and the same 10 shared again: the
  // blocks start at 0, 4 and 14, the total is 20, and the last sub-mesh adds no vertices but bases
  // its indices at 4 through sharedOffset.
  for (unsigned short i = 0; i < mesh->getNumSubMeshes(); i++) {
    const Ogre::SubMesh* subMesh = mesh->getSubMesh(i);
    const Ogre::VertexData* data = subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
    // Decided before sharedRead changes, since the same answer is needed again at the end of the
    // round to advance offset.
    const bool read = !subMesh->useSharedVertices || !sharedRead;
    if (read && data) {
      if (subMesh->useSharedVertices) {
        sharedRead = true;
        sharedOffset = offset;
      }
      // A locked buffer leaves its block at zero.
      if (!readPositions(data, transform, vertices + offset))
        std::fill(vertices + offset, vertices + offset + data->vertexCount, Ogre::Vector3::ZERO);
    }
    const uint32_t base = static_cast<uint32_t>(subMesh->useSharedVertices ? sharedOffset : offset);
    const std::vector<uint32_t> own = readIndices(subMesh->indexData, base);
    std::copy(own.begin(), own.end(), indices + indexAt);
    indexAt += own.size();
    // Advanced only after base was taken from offset; earlier, a sub-mesh's indices would point at
    // its successor's block.
    if (read && data) offset += data->vertexCount;
  }
}

void SRaycast::GetSubEntityInformation(Ogre::SubEntity* subEntity, size_t& vertexCount, Ogre::Vector3*& vertices,
                                       size_t& indexCount, uint32_t*& indices)
{
  const Ogre::VertexData* data = drawnVertexData(subEntity);
  const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  // The outputs are set before the early return, so a caller can run delete[] on them either way.
  vertexCount = indexCount = 0;
  vertices = nullptr;
  indices = nullptr;
  // The conditions under which readPositions fails are tested up front, which is why its result is
  // not looked at below.
  if (!element || data->vertexBufferBinding->getBuffer(element->getSource())->isLocked()) return;
  vertexCount = data->vertexCount;
  vertices = new Ogre::Vector3[vertexCount];
  readPositions(data, transformOf(subEntity->getParent()), vertices);
  const std::vector<uint32_t> own = readIndices(subEntity->getSubMesh()->indexData, 0);
  indexCount = own.size();
  indices = new uint32_t[indexCount];
  std::copy(own.begin(), own.end(), indices);
}

}  // namespace QV7
