// Textures as the renderer draws them, for the texture tests: a square
// target of a size, a quad over it showing the texture unlit through the
// shader system's scheme, point-sampled from the nearest level, and the
// pixels read back. One target pixel per texel shows level 0; one pixel in
// all samples the smallest level. Bitmaps of the 2-D plug-in made in the
// test's memory.
#pragma once
#include <gtest/gtest.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreRectangle2D.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/bitmap_record.h"
#include "plugins/qv7engine/core/qv7_root.h"

// A 2-D plug-in bitmap in the test's memory: 24-bit rows padded to 4
// bytes, or an 8-bit alpha layer.
struct Bitmap {
  std::vector<uint8_t> bytes;
  ObjBitmapRecord record{};
  // paint(x, y) gives red, green, blue (or the alpha in red).
  Bitmap(int width, int height, int pixelSize, const std::function<std::array<uint8_t, 3>(int, int)>& paint)
  {
    record.width = width;
    record.height = height;
    record.bytesPerPixel = pixelSize;
    record.bitsPerPixel = 8 * pixelSize;
    record.bytesPerLine = static_cast<int32_t>(bitmapBytesPerLine(width, pixelSize));
    bytes.assign(static_cast<size_t>(record.bytesPerLine) * static_cast<size_t>(height), 0xEE);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) {
        const std::array<uint8_t, 3> c = paint(x, y);
        uint8_t* p = bytes.data() + y * record.bytesPerLine + x * pixelSize;
        if (pixelSize == 1) {
          p[0] = c[0];
        } else {
          p[0] = c[2], p[1] = c[1], p[2] = c[0];
        }
      }
    record.setPixels(bytes.data());
  }
};
inline Bitmap plain(int width, int height, std::array<uint8_t, 3> colour)
{
  return Bitmap(width, height, 3, [&](int, int) { return colour; });
}

// One drawn pixel: red, green, blue, alpha.
using Rgba = std::array<uint8_t, 4>;

// An unlit material showing the texture, point-sampled, clamped.
inline Ogre::MaterialPtr qv7ShowingMaterial(const std::string& name, const std::string& group,
                                            const Ogre::TexturePtr& texture)
{
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, group);
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->setLightingEnabled(false);
  pass->setDepthCheckEnabled(false);
  Ogre::TextureUnitState* unit = pass->createTextureUnitState();
  unit->setTexture(texture);
  unit->setTextureFiltering(Ogre::FO_POINT, Ogre::FO_POINT, Ogre::FO_POINT);
  unit->setTextureAddressingMode(Ogre::TextureUnitState::TAM_CLAMP);
  return material;
}

// The material drawn over the target: pixels top row first.
inline std::vector<Rgba> qv7DrawMaterial(Ogre::SceneManager* manager, const std::string& group,
                                         const Ogre::MaterialPtr& material, unsigned size)
{
  static int serial = 0;
  const std::string name = "QV7/Test/frame" + std::to_string(serial++);
  Ogre::Rectangle2D quad(true);
  quad.setCorners(-1, 1, 1, -1);
  quad.setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  quad.setMaterial(material);
  Ogre::SceneNode* node = manager->getRootSceneNode()->createChildSceneNode();
  node->attachObject(&quad);
  Ogre::Camera* camera = manager->createCamera(name);
  node->attachObject(camera);
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  Ogre::TexturePtr frame =
      textures.createManual(name, group, Ogre::TEX_TYPE_2D, size, size, 0, Ogre::PF_A8B8G8R8, Ogre::TU_RENDERTARGET);
  Ogre::RenderTarget* target = frame->getBuffer()->getRenderTarget();
  Ogre::Viewport* viewport = target->addViewport(camera);
  viewport->setBackgroundColour(Ogre::ColourValue(0, 0, 0, 0));
  viewport->setOverlaysEnabled(false);
  viewport->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
  target->update();
  std::vector<Rgba> pixels(size * size);
  Ogre::PixelBox box(size, size, 1, Ogre::PF_A8B8G8R8, pixels.data());
  target->copyContentsToMemory(box, box);
  target->removeAllViewports();
  node->detachAllObjects();
  manager->destroySceneNode(node);
  manager->destroyCamera(camera);
  textures.remove(frame);
  return pixels;
}

// The texture drawn through a material made for the draw and removed after.
inline std::vector<Rgba> qv7DrawTexture(Ogre::SceneManager* manager, const std::string& group,
                                        const Ogre::TexturePtr& texture, unsigned size)
{
  static int serial = 0;
  Ogre::MaterialPtr material = qv7ShowingMaterial("QV7/Test/show" + std::to_string(serial++), group, texture);
  std::vector<Rgba> pixels = qv7DrawMaterial(manager, group, material, size);
  if (QV7::SRoot* root = QV7::SRoot::getSingletonPtr()) root->RemoveGeneratedMaterial(material.get());
  Ogre::MaterialManager::getSingleton().remove(material);
  return pixels;
}

// Every drawn pixel of one colour.
inline void qv7ExpectAll(const std::vector<Rgba>& pixels, Rgba colour)
{
  size_t wrong = 0;
  for (const Rgba& p : pixels) wrong += p != colour;
  EXPECT_EQ(wrong, 0u) << "first " << int(pixels[0][0]) << " " << int(pixels[0][1]) << " " << int(pixels[0][2]) << " "
                       << int(pixels[0][3]);
}
