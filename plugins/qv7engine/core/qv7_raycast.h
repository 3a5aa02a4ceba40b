// QV7::SRaycastResult, one pick: what a ray or a pointer met, passed by
// value between scenes, viewports, windows, virtual pointers and the
// widget manager. Empty (distance -1, sub-entity -1) until something fills
// it; the pointers are borrowed.
//
// QV7::SRaycast, the exact casts: a ray against one sub-entity's triangles
// (with the texture coordinate under the hit, which is what lets widgets on
// a material take pointer input), against the meshes a scene's ray query
// meets, and the extraction of world-space triangles. Only a triangle's
// front side (counter-clockwise as seen from the ray's origin) is hit; of
// triangles at one distance the first in the index list wins.
#pragma once
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ogre {
class Camera;
class Mesh;
class SubEntity;
}  // namespace Ogre

namespace QV7 {

class SScene;
class SViewPort;
class SEntity;
class SMaterial;
class SCamera;

struct SRaycastResult {
  SScene* scene = nullptr;
  std::string sceneName;
  SViewPort* viewport = nullptr;
  SEntity* entity = nullptr;
  std::string entityName;
  SMaterial* material = nullptr;
  float distance = -1;
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  uint32_t faceIndex = 0;  // first index of the triangle / 3
  int32_t subEntityIndex = -1;
  Ogre::Vector3 vertices[3] = {Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO};
  Ogre::Vector2 uvs[3] = {Ogre::Vector2::ZERO, Ogre::Vector2::ZERO, Ogre::Vector2::ZERO};
  Ogre::Vector2 uv = Ogre::Vector2::ZERO;
};

class SRaycast {
 public:
  // The ray through viewport position (|x|, |y|) against the sub-entity.
  // Entity, names and material are set whenever a sub-entity is given; a
  // sub-entity without "SEntity" raises the binding's std::bad_cast. The
  // coordinates are computed also unasked when the material drives a widget.
  static SRaycastResult Cast(Ogre::Camera* camera, float& x, float& y, Ogre::SubEntity* subEntity, bool wantUV);
  // As above, with the viewport the camera renders into.
  static SRaycastResult Cast(SCamera* camera, float& x, float& y, Ogre::SubEntity* subEntity, bool wantUV);
  // The nearest triangle over the meshes the scene's ray query meets, closer
  // than maxDistance: only distance and hit position are set.
  static SRaycastResult Cast(SScene* scene, const Ogre::Vector3& origin, const Ogre::Vector3& direction,
                             float maxDistance, bool unused);

  // World-space triangles; the caller frees the arrays with delete[].
  static void GetMeshInformation(const Ogre::Mesh* mesh, const Ogre::Vector3& position,
                                 const Ogre::Quaternion& orientation, const Ogre::Vector3& scale, size_t& vertexCount,
                                 Ogre::Vector3*& vertices, size_t& indexCount, uint32_t*& indices);
  // A locked position buffer gives counts of 0 and no arrays.
  static void GetSubEntityInformation(Ogre::SubEntity* subEntity, size_t& vertexCount, Ogre::Vector3*& vertices,
                                      size_t& indexCount, uint32_t*& indices);
};

}  // namespace QV7
