// QV7::SBaseMeshsTools: the engine's primitive meshes made in code (a UV
// sphere, a cone, an octahedron, the screen quad). Each shape fills a
// vertex and index data pair, or wraps that into a loaded manual mesh of
// one sub-mesh over the shared vertices with exact (unpadded) bounds.
//
// One vertex buffer at source 0, elements packed position, normal, texture
// coordinate; 16-bit triangle-list indices, so no shape has more than 65536
// vertices. Counts that make no shape, or too many vertices, raise OGRE's
// invalid-parameters exception before any buffer is made.
#pragma once
#include <OgreMesh.h>
#include <OgreVertexIndexData.h>

#include <string>

namespace QV7 {

class SBaseMeshsTools {
 public:
  SBaseMeshsTools() = default;

  // Four corners of the square -1..1 at Z 0 in strip order; no indices.
  static void CreateQuad(Ogre::VertexData& vertexData);

  static void CreateSphere(Ogre::VertexData& vertexData, Ogre::IndexData& indexData, float radius, int rings,
                           int segments, bool normals, bool texCoords);
  static Ogre::MeshPtr CreateSphere(const std::string& name, float radius, int rings, int segments, bool normals,
                                    bool texCoords, const std::string& group);

  // Apex at (0, height, 0), base ring at Y 0; faces wind toward the inside.
  static void CreateCone(Ogre::VertexData& vertexData, Ogre::IndexData& indexData, float radius, float height,
                         int segments);
  static Ogre::MeshPtr CreateCone(const std::string& name, float radius, float height, int segments,
                                  const std::string& group);

  // Width w on the equator at Y 0, tip at +upper and -lower; faces outward.
  static void CreateOctahedron(Ogre::VertexData& vertexData, Ogre::IndexData& indexData, float width, float upper,
                               float lower);
  static Ogre::MeshPtr CreateOctahedron(const std::string& name, float width, float upper, float lower,
                                        const std::string& group);
};

}  // namespace QV7
