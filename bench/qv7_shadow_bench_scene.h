// The shadow benches' scene: a ground plane and 100 spheres above it on a
// 10 by 10 grid, one directional light, a 320 by 240 render buffer seen
// from a fixed eye; the plain program's sphere built with the engine's
// vertices and triangles; one frame read back and the check that shadows
// are drawn where the spheres cast them.
#pragma once
#include <OgreCamera.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace qv7shadowbench {

inline constexpr int kWidth = 320, kHeight = 240;
inline constexpr float kRadius = 1;
inline constexpr int kRings = 16, kSegments = 16;
inline constexpr float kGround = 60;  // the plane's edge
inline constexpr int kGroundSegments = 10;
inline constexpr float kShadowFar = 100;
inline const Ogre::Vector3 kEye(0, 44, 44);
// Down and along +x and +z: each shadow falls (2, 0, 2) from under its
// sphere, between four spheres, clear of the spheres seen from the eye.
inline const Ogre::Vector3 kLightDirection(2, -3, 2);

// Spheres 4 apart at height 3.
inline Ogre::Vector3 sphereAt(int i) { return Ogre::Vector3((i % 10 - 4.5f) * 4, 3, (i / 10 - 4.5f) * 4); }
// Where the light through a sphere's centre meets the ground.
inline Ogre::Vector3 shadowOf(int i)
{
  const Ogre::Vector3 c = sphereAt(i);
  return c - kLightDirection * (c.y / kLightDirection.y);
}

// The plain program's sphere: the same vertices (position, normal, one
// texture coordinate set) and triangles as the engine's, in static buffers
// without shadow copies, as the engine makes its own.
inline Ogre::MeshPtr plainSphere(const std::string& name, const std::string& group)
{
  const int R = kRings, S = kSegments;
  std::vector<float> v;
  for (int i = 0; i <= R; i++) {
    const float theta = float(i) * Ogre::Math::PI / float(R);
    for (int j = 0; j <= S; j++) {
      const float phi = float(j) * Ogre::Math::TWO_PI / float(S);
      const Ogre::Vector3 n(std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi));
      const Ogre::Vector3 p = n * kRadius;
      v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, float(j) / float(S), float(i) / float(R)});
    }
  }
  std::vector<uint16_t> idx;
  for (int k = 0; k < R * (S + 1); k++)
    idx.insert(idx.end(), {uint16_t(k + S + 1), uint16_t(k), uint16_t(k + S), uint16_t(k + S + 1), uint16_t(k + 1),
                           uint16_t(k)});
  const size_t count = v.size() / 8;

  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, group);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = true;
  Ogre::VertexData* vd = mesh->sharedVertexData = new Ogre::VertexData();
  Ogre::VertexDeclaration* decl = vd->vertexDeclaration;
  decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  decl->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  decl->addElement(0, 24, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
  Ogre::HardwareVertexBufferSharedPtr vb =
      buffers.createVertexBuffer(8 * sizeof(float), count, Ogre::HardwareBuffer::HBU_STATIC, false);
  vb->writeData(0, v.size() * sizeof(float), v.data(), true);
  vd->vertexBufferBinding->setBinding(0, vb);
  vd->vertexStart = 0;
  vd->vertexCount = count;
  Ogre::HardwareIndexBufferSharedPtr ib = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, idx.size(),
                                                                    Ogre::HardwareBuffer::HBU_STATIC, false);
  ib->writeData(0, idx.size() * sizeof(uint16_t), idx.data(), true);
  sub->indexData->indexBuffer = ib;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = idx.size();
  mesh->_setBounds(Ogre::AxisAlignedBox(-kRadius, -kRadius, -kRadius, kRadius, kRadius, kRadius), false);
  mesh->_setBoundingSphereRadius(kRadius);
  mesh->load();
  return mesh;
}

// The mean of the red, green and blue of the 3 by 3 pixels around where a
// ground point shows, from one frame read back; negative off the picture.
struct Frame {
  std::vector<uint8_t> rgba;
  double at(const Ogre::Camera* camera, const Ogre::Vector3& world) const
  {
    const Ogre::Vector3 ndc = camera->getProjectionMatrix() * (camera->getViewMatrix() * world);
    const int x = int(std::lround((ndc.x + 1) / 2 * kWidth)), y = int(std::lround((1 - ndc.y) / 2 * kHeight));
    if (x < 1 || y < 1 || x > kWidth - 2 || y > kHeight - 2) return -1;
    double sum = 0;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        const uint8_t* p = &rgba[(size_t(y + dy) * kWidth + size_t(x + dx)) * 4];
        sum += (p[0] + p[1] + p[2]) / 3.0;
      }
    return sum / 9;
  }
};

inline Frame readBack(Ogre::RenderWindow* window)
{
  Frame f;
  f.rgba.resize(size_t(kWidth) * kHeight * 4);
  window->update(false);  // the back buffer drawn and not yet swapped
  window->copyContentsToMemory(Ogre::Box(0, 0, kWidth, kHeight),
                               Ogre::PixelBox(kWidth, kHeight, 1, Ogre::PF_BYTE_RGBA, f.rgba.data()));
  window->swapBuffers();
  return f;
}

// The engine's scene: the ambient light, the light, a white material of
// the engine on the ground and the spheres, and the camera at the eye.
inline QV7::SCamera* populateEngineScene(QV7::SScene* engineScene, const Ogre::ColourValue& ambient)
{
  const std::string group = engineScene->GetGroupName();
  engineScene->SetAmbientLight(ambient);
  QV7::SLight* sun = engineScene->CreateLight("sun");
  sun->SetType(QV7::SLight::SL_DIRECTIONAL);
  sun->SetDirection(kLightDirection, QV7::SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
  QV7::SMaterial* white = engineScene->CreateMaterial(group, "BenchWhite", false);
  engineScene->CreatePlane(group, "ground", Ogre::Vector2(kGround, kGround),
                           Ogre::Vector2i(kGroundSegments, kGroundSegments), Ogre::Vector2(1, 1))
      ->SetMaterial(white, -1);
  for (int i = 0; i < 100; i++) {
    QV7::SEntity* sphere = engineScene->CreateSphere(group, "sphere " + std::to_string(i), kRadius, kRings, kSegments);
    sphere->SetPosition(sphereAt(i));
    sphere->SetMaterial(white, -1);
  }
  QV7::SCamera* camera = engineScene->CreateCamera("camera");
  camera->SetNearClipDistance(1);
  camera->SetPosition(kEye);
  camera->LookAt(Ogre::Vector3::ZERO, QV7::SNode::QV7_WORLD_TS, Ogre::Vector3::NEGATIVE_UNIT_Z);
  return camera;
}

// The technique code, and the ground darker where a sphere's shadow falls
// (below `ratio` times) than the lit ground beside it: for a sphere near
// the middle and one of the front row (no sphere stands between the eye
// and those points).
inline bool shadowsDrawn(const char* what, Ogre::SceneManager* scene, const Ogre::Camera* camera, const Frame& frame,
                         Ogre::ShadowTechnique code, double ratio)
{
  const int drawn = scene->getShadowTechnique();
  bool ok = drawn == code;
  printf("%-6s technique code %d", what, drawn);
  for (int i : {44, 91}) {
    const double shadowed = frame.at(camera, shadowOf(i));
    const double lit = frame.at(camera, shadowOf(i) + Ogre::Vector3(0, 0, 2));
    printf(", shadow of sphere %d %.0f, lit ground %.0f", i, shadowed, lit);
    ok = ok && shadowed >= 0 && lit > 0 && shadowed < ratio * lit;
  }
  printf("%s\n", ok ? "" : "  <- no shadows");
  return ok;
}

}  // namespace qv7shadowbench
