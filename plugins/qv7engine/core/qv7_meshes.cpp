/*
 * Builds vertices and indices in plain vectors on the CPU, then copies them in one go into static
 * OGRE hardware buffers. Each shape checks its counts where it has them, computes its floats and
 * indices, and hands them to two shared fill helpers. The overloads that take a name pack their
 * parameters into a small struct and pass it with a callback to a common mesh builder, which runs
 * the data overload on a new manual mesh and undoes everything if that throws. No state is kept
 * between calls apart from the meshes registered with OGRE's mesh manager.
 */
#include "plugins/qv7engine/core/qv7_meshes.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace QV7 {

namespace {

// A limit on the count, not on the highest index: 65536 vertices are numbered 0 to 65535, which
// just fits. It is 64-bit so that the counts compared with it are computed without overflowing
// int.
constexpr int64_t kMaxVertices = 65536;  // 16-bit indices

[[noreturn]] void invalid(const std::string& text, const char* source)
{
  OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, text, source);
}

// Declares position (+ normal) (+ texture coordinate) at source 0 and
// fills one static buffer with the packed floats; returns nothing, the
// vertex data holds the buffer.
void fillVertices(Ogre::VertexData& vd, const std::vector<float>& floats, size_t count, bool normals,
                  bool texCoords)
{
  Ogre::VertexDeclaration* decl = vd.vertexDeclaration;
  // The offset grows with each element and ends as the size of one vertex: 12 bytes for a position
  // alone, 12 + 12 + 8 = 32 with normal and texture coordinate. Elements are appended to the
  // declaration, so the vertex data should arrive with an empty one.
  size_t offset = 0;
  decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  offset += Ogre::VertexElement::getTypeSize(Ogre::VET_FLOAT3);
  if (normals) {
    decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    offset += Ogre::VertexElement::getTypeSize(Ogre::VET_FLOAT3);
  }
  if (texCoords) {
    decl->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    offset += Ogre::VertexElement::getTypeSize(Ogre::VET_FLOAT2);
  }
  // The buffer holds count vertices of offset bytes, while the copy below takes its length from
  // the vector. The caller must therefore have pushed exactly the components its two flags
  // announce, or the copy runs past the buffer or leaves part of it unset.
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      offset, count, Ogre::HardwareBuffer::HBU_STATIC, false);
  void* dst = buffer->lock(Ogre::HardwareBuffer::HBL_WRITE_ONLY);
  memcpy(dst, floats.data(), floats.size() * sizeof(float));
  buffer->unlock();
  // The binding keeps a shared reference, so the buffer outlives the local pointer.
  vd.vertexBufferBinding->setBinding(0, buffer);
  vd.vertexStart = 0;
  vd.vertexCount = count;
}

void fillIndices(Ogre::IndexData& id, const std::vector<uint16_t>& indices)
{
  // The element type must stay in step with the uint16_t vector, because the copy below moves raw
  // bytes. The callers' count checks ensure that there is at least one triangle, so the buffer is
  // never of size zero.
  Ogre::HardwareIndexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(), Ogre::HardwareBuffer::HBU_STATIC, false);
  void* dst = buffer->lock(Ogre::HardwareBuffer::HBL_WRITE_ONLY);
  memcpy(dst, indices.data(), indices.size() * sizeof(uint16_t));
  buffer->unlock();
  id.indexBuffer = buffer;
  id.indexStart = 0;
  id.indexCount = indices.size();
}

void push(std::vector<float>& v, std::initializer_list<float> values) { v.insert(v.end(), values); }

// The fill callback is a plain function pointer, which is why the callers use lambdas without
// captures and pass their parameters through the untyped shape pointer. It runs before this
// function returns, so shape may point to a local of the caller. A name already taken makes
// createManual throw before the try block, leaving the existing mesh alone.
Ogre::MeshPtr makeMesh(const std::string& name, const std::string& group, const Ogre::AxisAlignedBox& box,
                       float radius, void (*fill)(Ogre::VertexData&, Ogre::IndexData&, const void*),
                       const void* shape)
{
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, group);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  mesh->sharedVertexData = new Ogre::VertexData();
  try {
    fill(*mesh->sharedVertexData, *sub->indexData, shape);
  } catch (...) {
    // A shape refused leaves its name free; an unloaded mesh does not free
    // its parts itself.
    mesh->destroySubMesh(0);
    OGRE_DELETE mesh->sharedVertexData;
    // Cleared so that nothing reached through the mesh while it is removed finds the freed data.
    mesh->sharedVertexData = nullptr;
    Ogre::MeshManager::getSingleton().remove(mesh);
    throw;
  }
  sub->useSharedVertices = true;
  mesh->_setBounds(box, false);
  mesh->_setBoundingSphereRadius(radius);
  mesh->load();
  return mesh;
}

struct Sphere {
  float radius;
  int rings, segments;
  bool normals, texCoords;
};
struct Cone {
  float radius, height;
  int segments;
};
struct Octahedron {
  float width, upper, lower;
};

}  // namespace

void SBaseMeshsTools::CreateQuad(Ogre::VertexData& vertexData)
{
  // As a strip the corners give the triangles 0 1 2 and 2 1 3, both counter-clockwise seen from
  // +Z. Drawn as a triangle list they would give only one.
  const std::vector<float> corners = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
  fillVertices(vertexData, corners, 4, false, false);
}

void SBaseMeshsTools::CreateSphere(Ogre::VertexData& vertexData, Ogre::IndexData& indexData, float radius,
                                   int rings, int segments, bool normals, bool texCoords)
{
  // Must come before the loops, which divide by both counts.
  if (rings < 1 || segments < 1)
    invalid("A sphere needs at least one ring and one segment", "SBaseMeshsTools::CreateSphere");
  // Both counts gain one: the rows include both poles, and each row repeats its first vertex at
  // the end. With 255 rings and 255 segments this is 256 * 256 = 65536 and passes; one more ring
  // gives 65792 and is refused.
  const int64_t vertices = (int64_t(rings) + 1) * (int64_t(segments) + 1);
  if (vertices > kMaxVertices)
    invalid("A sphere of " + std::to_string(vertices) + " vertices does not fit 16-bit indices",
            "SBaseMeshsTools::CreateSphere");
  const int R = rings, S = segments;
  std::vector<float> v;
  v.reserve(size_t(vertices) * 8);
  // Rows run from the +Y pole down to the -Y pole, so vertex (i, j) has the number i * (S + 1) +
  // j. Column S lies where column 0 does, but carries texture u = 1 instead of 0, so the texture
  // does not run backwards across the seam.
  for (int i = 0; i <= R; i++) {
    const float theta = float(i) * Ogre::Math::PI / float(R);
    for (int j = 0; j <= S; j++) {
      const float phi = float(j) * Ogre::Math::TWO_PI / float(S);
      const Ogre::Vector3 p(radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta),
                            radius * std::sin(theta) * std::cos(phi));
      push(v, {p.x, p.y, p.z});
      if (normals) {
        const float length = p.length();
        // With radius 0 the length is 0, and the normal stays the zero vector instead of becoming
        // NaN.
        const Ogre::Vector3 n = length > 0 ? p / length : p;
        push(v, {n.x, n.y, n.z});
      }
      if (texCoords) push(v, {float(j) / float(S), float(i) / float(R)});
    }
  }
  std::vector<uint16_t> idx;
  idx.reserve(size_t(6) * R * (S + 1));
  // k visits every vertex except those of the last row, and each gives two triangles. With S = 4
  // and R = 2, k = 6 (row 1, column 1) gives 11 6 10 and 11 7 6. At the first and last column one
  // triangle of the pair joins coinciding seam vertices and has practically no area. The highest
  // index used is R * (S + 1) + S, the last vertex, so the casts lose nothing.
  for (int k = 0; k < R * (S + 1); k++) {
    idx.insert(idx.end(), {uint16_t(k + S + 1), uint16_t(k), uint16_t(k + S)});
    idx.insert(idx.end(), {uint16_t(k + S + 1), uint16_t(k + 1), uint16_t(k)});
  }
  fillVertices(vertexData, v, size_t(vertices), normals, texCoords);
  fillIndices(indexData, idx);
}

Ogre::MeshPtr SBaseMeshsTools::CreateSphere(const std::string& name, float radius, int rings, int segments,
                                            bool normals, bool texCoords, const std::string& group)
{
  const Sphere s{radius, rings, segments, normals, texCoords};
  // The bounds are those of the ideal sphere, whatever the counts.
  return makeMesh(name, group, Ogre::AxisAlignedBox(-radius, -radius, -radius, radius, radius, radius), radius,
                  [](Ogre::VertexData& vd, Ogre::IndexData& id, const void* p) {
                    const Sphere& s = *static_cast<const Sphere*>(p);
                    CreateSphere(vd, id, s.radius, s.rings, s.segments, s.normals, s.texCoords);
                  },
                  &s);
}

void SBaseMeshsTools::CreateCone(Ogre::VertexData& vertexData, Ogre::IndexData& indexData, float radius,
                                 float height, int segments)
{
  // One segment would make six indices less than none.
  if (segments < 2) invalid("A cone needs at least two segments", "SBaseMeshsTools::CreateCone");
  if (int64_t(segments) + 1 > kMaxVertices)
    invalid("A cone of " + std::to_string(int64_t(segments) + 1) + " vertices does not fit 16-bit indices",
            "SBaseMeshsTools::CreateCone");
  const int S = segments;
  std::vector<float> v;
  v.reserve(size_t(S + 1) * 8);
  // Vertex 0 is the apex and vertices 1 to S are the ring, which the side and the base share.
  push(v, {0, height, 0, 0, 1, 0, 0, 1});
  for (int i = 0; i < S; i++) {
    const float a = float(i) * Ogre::Math::TWO_PI / float(S);
    const float c = std::cos(a), s = std::sin(a);
    // A ring of radius 0 has no outward direction, so its normals are zero.
    const float nx = radius == 0 ? 0 : c, nz = radius == 0 ? 0 : s;
    push(v, {radius * c, 0, radius * s, nx, 0, nz, float(i) / float(S), 0});
  }
  std::vector<uint16_t> idx;
  idx.reserve(size_t(6) * S - 6);
  // The modulo closes the side: with S = 4 the last triangle is 0 4 1. The base is a fan from
  // vertex 1, here 1 3 2 and 1 4 3, which makes 4 + 2 triangles or 6 * 4 - 6 = 18 indices.
  for (int i = 0; i < S; i++) idx.insert(idx.end(), {0, uint16_t(i + 1), uint16_t((i + 1) % S + 1)});
  for (int k = 2; k < S; k++) idx.insert(idx.end(), {1, uint16_t(k + 1), uint16_t(k)});
  fillVertices(vertexData, v, size_t(S) + 1, true, true);
  fillIndices(indexData, idx);
}

Ogre::MeshPtr SBaseMeshsTools::CreateCone(const std::string& name, float radius, float height, int segments,
                                          const std::string& group)
{
  const Cone c{radius, height, segments};
  return makeMesh(name, group, Ogre::AxisAlignedBox(-radius, 0, -radius, radius, height, radius),
                  std::sqrt(radius * radius + height * height),
                  [](Ogre::VertexData& vd, Ogre::IndexData& id, const void* p) {
                    const Cone& c = *static_cast<const Cone*>(p);
                    CreateCone(vd, id, c.radius, c.height, c.segments);
                  },
                  &c);
}

void SBaseMeshsTools::CreateOctahedron(Ogre::VertexData& vertexData, Ogre::IndexData& indexData, float width,
                                       float upper, float lower)
{
  const float e = width / 2;
  // The equator normals point along the diagonals; sqrt(0.5) in X and Z gives them length 1. A
  // zero width has no such direction and gets zero.
  const float n = width == 0 ? 0 : std::sqrt(0.5f);
  const std::vector<float> v = {
      0,  upper, 0,  0,  1,  0,  0, 0,  //
      e,  0,     e,  n,  0,  n,  0, 0,  //
      e,  0,     -e, n,  0,  -n, 0, 1,  //
      -e, 0,     -e, -n, 0,  -n, 1, 1,  //
      -e, 0,     e,  -n, 0,  n,  1, 0,  //
      0,  -lower, 0, 0,  -1, 0,  0, 1,
  };
  // Vertex 0 is the upper tip, 1 to 4 the equator and 5 the lower tip. The first four triangles
  // start at the upper tip, the last four end at the lower one.
  const std::vector<uint16_t> idx = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4, 5};
  fillVertices(vertexData, v, 6, true, true);
  fillIndices(indexData, idx);
}

Ogre::MeshPtr SBaseMeshsTools::CreateOctahedron(const std::string& name, float width, float upper, float lower,
                                                const std::string& group)
{
  const Octahedron o{width, upper, lower};
  const float e = width / 2;
  return makeMesh(name, group, Ogre::AxisAlignedBox(-e, -lower, -e, e, upper, e),
                  std::sqrt((upper + lower) * (upper + lower) + width * width / 4),
                  [](Ogre::VertexData& vd, Ogre::IndexData& id, const void* p) {
                    const Octahedron& o = *static_cast<const Octahedron*>(p);
                    CreateOctahedron(vd, id, o.width, o.upper, o.lower);
                  },
                  &o);
}

}  // namespace QV7
