// Frames drawn under Xvfb for the material layer's tests: a 200 by 200
// quad in the z = 0 plane, facing +z, drawn into a square render target
// (64 pixels unless a test sets `size_` in its constructor) whose viewport
// shows the scheme `scheme_` ("QV7_LEGACY", the engine's own techniques,
// unless a test sets another). Pixels are compared with references worked
// out by the test in double precision at the world point the pixel's ray
// meets.
#pragma once
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

namespace qv7frames {
constexpr double kHalf = 100.0;  // the quad's half side

struct V3 {
  double x, y, z;
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
  V3 normalised() const { return *this * (1.0 / std::sqrt(dot(*this))); }
};
inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

using Rgba = std::array<double, 4>;
}  // namespace qv7frames
using qv7frames::clamp01;
using qv7frames::kHalf;
using qv7frames::Rgba;
using qv7frames::V3;

class Qv7FrameTest : public Qv7MaterialTest {
 protected:
  void SetUp() override
  {
    Qv7MaterialTest::SetUp();
    if (HasFatalFailure()) return;
    ogre_ = scene_->GetOgreScenePointer();
    ogre_->setFog(Ogre::FOG_NONE, Ogre::ColourValue::White, 0, 0, 0);
    camera_ = ogre_->createCamera("framesEye");
    camera_->setNearClipDistance(10);
    camera_->setFarClipDistance(1000);
    camera_->setFOVy(Ogre::Degree(60));
    camera_->setAspectRatio(1);
    eye_ = ogre_->getRootSceneNode()->createChildSceneNode();
    eye_->attachObject(camera_);
    look(Ogre::Vector3(0, 0, 300));
    quad_ = ogre_->createEntity("framesQuad", Ogre::SceneManager::PT_PLANE);
    ogre_->getRootSceneNode()->createChildSceneNode()->attachObject(quad_);
    texture_ = Ogre::TextureManager::getSingleton().createManual("QV7/Test/shaderFrame", Ogre::RGN_INTERNAL,
                                                                 Ogre::TEX_TYPE_2D, size_, size_, 0,
                                                                 Ogre::PF_A8B8G8R8, Ogre::TU_RENDERTARGET);
    target_ = texture_->getBuffer()->getRenderTarget();
    Ogre::Viewport* viewport = target_->addViewport(camera_);
    viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 0));
    viewport->setOverlaysEnabled(false);
    viewport->setMaterialScheme(scheme_);
  }
  void TearDown() override
  {
    if (target_) target_->removeAllViewports();
    if (texture_) Ogre::TextureManager::getSingleton().remove(texture_);
    texture_.reset();
    Qv7MaterialTest::TearDown();
  }

  void look(const Ogre::Vector3& from)
  {
    eye_->setPosition(from);
    eye_->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  }
  // A material of one pass that `prepare` shapes, wrapped, on the quad.
  QV7::SMaterial* show(const std::string& name, const std::function<void(Ogre::Pass*)>& prepare)
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group_);
    prepare(m->getTechnique(0)->getPass(0));
    QV7::SMaterial* wrapped = scene_->CreateMaterial(group_, name, false);
    quad_->setMaterial(m);
    return wrapped;
  }
  // One frame; pixel (column, row from the top) as RGBA bytes.
  void draw()
  {
    target_->update();
    pixels_.assign(size_ * size_ * 4, 0);
    Ogre::PixelBox box(size_, size_, 1, Ogre::PF_A8B8G8R8, pixels_.data());
    target_->copyContentsToMemory(box, box);
  }
  std::array<int, 4> pixel(int column, int row) const
  {
    const size_t at = (static_cast<size_t>(row) * size_ + column) * 4;
    return {pixels_[at], pixels_[at + 1], pixels_[at + 2], pixels_[at + 3]};
  }
  // Where the pixel's ray meets the quad's plane; false off the quad (with
  // a margin of a pixel).
  bool onQuad(int column, int row, V3* at) const
  {
    const Ogre::Ray ray = camera_->getCameraToViewportRay((column + 0.5) / size_, (row + 0.5) / size_);
    const V3 o{ray.getOrigin().x, ray.getOrigin().y, ray.getOrigin().z};
    const V3 d{ray.getDirection().x, ray.getDirection().y, ray.getDirection().z};
    if (std::fabs(d.z) < 1e-9) return false;
    *at = o + d * (-o.z / d.z);
    return std::fabs(at->x) < kHalf - 4 && std::fabs(at->y) < kHalf - 4;
  }
  V3 eyePosition() const
  {
    const Ogre::Vector3 p = camera_->getDerivedPosition();
    return {p.x, p.y, p.z};
  }
  // Clip z and w of a world point, as the programs' matrix gives them.
  std::pair<double, double> clip(const V3& p) const
  {
    const Ogre::Matrix4 m = camera_->getProjectionMatrixWithRSDepth() * camera_->getViewMatrix();
    const Ogre::Vector4 c = m * Ogre::Vector4(static_cast<float>(p.x), static_cast<float>(p.y),
                                              static_cast<float>(p.z), 1.0f);
    return {c.z, c.w};
  }
  // Every pixel on the quad against the reference; the count compared.
  int compare(const std::function<Rgba(const V3&)>& reference, bool alpha = true)
  {
    int compared = 0;
    for (int row = 0; row < size_; row++)
      for (int column = 0; column < size_; column++) {
        V3 at;
        if (!onQuad(column, row, &at)) continue;
        const Rgba want = reference(at);
        const std::array<int, 4> got = pixel(column, row);
        for (int c = 0; c < (alpha ? 4 : 3); c++)
          if (std::abs(got[c] - static_cast<int>(std::lround(clamp01(want[c]) * 255))) > 2) {
            ADD_FAILURE() << "pixel " << column << "," << row << " channel " << c << ": " << got[c] << " for "
                          << want[c] * 255;
            return compared;
          }
        compared++;
      }
    return compared;
  }
  // The pixels on the quad that show the background, and those that do
  // not, split by a test on the world point.
  void expectCut(const std::function<bool(const V3&)>& removed, const std::string& what)
  {
    int wrong = 0, both[2] = {0, 0};
    for (int row = 0; row < size_; row++)
      for (int column = 0; column < size_; column++) {
        V3 at;
        if (!onQuad(column, row, &at)) continue;
        const bool gone = removed(at);
        // A margin of two units about the cut: pixels are not points.
        if (removed(at + V3{2, 2, 0}) != gone || removed(at - V3{2, 2, 0}) != gone ||
            removed(at + V3{2, -2, 0}) != gone || removed(at - V3{2, -2, 0}) != gone)
          continue;
        const bool background = pixel(column, row)[0] < 3 && pixel(column, row)[3] < 3;
        wrong += background != gone;
        both[gone]++;
      }
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_GT(both[0] + both[1], 1000) << what;
  }

  // A 2-D texture of the scene's group, each texel from `colour`(x, y).
  Ogre::TexturePtr filledTexture(const std::string& name, size_t width, size_t height,
                                 const std::function<Ogre::ColourValue(size_t, size_t)>& colour)
  {
    Ogre::TexturePtr map = Ogre::TextureManager::getSingleton().createManual(
        name, group_, Ogre::TEX_TYPE_2D, static_cast<Ogre::uint>(width), static_cast<Ogre::uint>(height), 0,
        Ogre::PF_A8B8G8R8);
    Ogre::HardwarePixelBufferSharedPtr buffer = map->getBuffer();
    const Ogre::PixelBox& box = buffer->lock(
        Ogre::Box(0, 0, static_cast<Ogre::uint32>(width), static_cast<Ogre::uint32>(height)),
        Ogre::HardwareBuffer::HBL_DISCARD);
    for (size_t y = 0; y < height; y++)
      for (size_t x = 0; x < width; x++)
        Ogre::PixelUtil::packColour(colour(x, y), box.format, box.data + (y * box.rowPitch + x) * 4);
    buffer->unlock();
    return map;
  }

  int size_ = 64;
  std::string scheme_ = "QV7_LEGACY";
  Ogre::SceneManager* ogre_ = nullptr;
  Ogre::Camera* camera_ = nullptr;
  Ogre::SceneNode* eye_ = nullptr;
  Ogre::Entity* quad_ = nullptr;
  Ogre::TexturePtr texture_;
  Ogre::RenderTarget* target_ = nullptr;
  std::vector<unsigned char> pixels_;
};
