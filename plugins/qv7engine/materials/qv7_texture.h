// QV7::STexture, the engine's handle on one renderer texture of one
// resource group of a scene: a texture the group already holds, a file
// loaded under its own path, an image, or an empty texture that 2-D
// bitmaps are copied into.
//
// An empty texture is a manual renderer texture whose loader is the
// wrapper: it keeps the last bitmap written into level 0 (unpadded, in the
// texture's format) and writes it back when the renderer reloads the
// texture. Every copy-in and every reload write all the levels, level 0
// from the kept copy and each smaller one scaled from it, so that both
// give the same texels. A wrapper without renderer texture (its creation
// failed) takes no copy-in. VM thread only.
#pragma once
#include <OgreImage.h>
#include <OgrePixelFormat.h>
#include <OgreResource.h>
#include <OgreTexture.h>

#include <cstdint>
#include <functional>
#include <string>

#include "plugins/bitmap_record.h"
#include "plugins/qv7engine/core/qv7_data.h"

namespace QV7 {

class SScene;

// Whether empty textures must have power-of-two sizes: by default read
// from the render system's current capabilities (no capability set: no);
// tests replace it. One record, VM thread only.
struct STextureSizes {
  std::function<bool()> needsPowerOfTwo;
  STextureSizes() { reset(); }
  void reset();
};
STextureSizes& QV7textureSizes();

class STexture : public SData, public Ogre::ManualResourceLoader {
 public:
  STexture();
  // The texture of the name in the group is wrapped, the file and sizes
  // unused; else the file is loaded under its path, or without a file an
  // empty texture of the sizes is made (each rounded up to a power of two
  // when the renderer needs it). A renderer failure is logged and leaves
  // the wrapper without renderer texture.
  STexture(SScene* scene, const std::string& group, const std::string& name, const std::string& file, int width,
           int height);
  // The texture of the name in the group, else one made from a copy of the
  // image under the wrapper's name.
  STexture(SScene* scene, const std::string& group, const std::string& name, const Ogre::Image& image);
  // An empty texture this wrapper made is unloaded and removed from the
  // renderer, even when the scene removed it already; the others (files,
  // images, textures taken over) are the renderer's.
  ~STexture() override;

  SScene* GetScene() const { return scene_; }
  std::string GetGroupName() const { return groupName_; }
  Ogre::TexturePtr getOgreTexturePointer() const { return ogreTexture_; }

  // Copies a 24-bit bitmap (with an 8-bit alpha layer of its size for the
  // second form) into every level, scaled to each; the copy is kept for
  // reloads. Nothing is written without a renderer texture.
  void BlitTexture(const ObjBitmapRecord* bitmap);
  void BlitAlphaTexture(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha);

  // The renderer's call to load the empty texture again: the kept copy,
  // when there is one, goes back into every level.
  void loadResource(Ogre::Resource* resource) override;

  // Rounded up to a power of two; 0 and below stay as they are.
  static int RoundUpToPowerOfTwo(int v);
  // Blanks every material's units that show the texture (by its name, in
  // the texture's group): once removed from the renderer a texture would
  // be loaded again by the next draw, through a manager or a loader that
  // is gone. Called before a texture is removed.
  static void BlankUnitsShowing(const Ogre::Texture& texture);

 private:
  void lookUp();
  void makeEmpty();
  void blit(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha);
  void freeSaved();
  // Level 0 from the kept copy, every smaller level scaled from it.
  void writeLevels();

  Ogre::TexturePtr ogreTexture_;
  SScene* scene_ = nullptr;
  std::string groupName_;
  int64_t width_ = 0;
  int64_t height_ = 0;
  Ogre::PixelBox savedPixels_;  // its data is malloc'd, or null
  bool madeEmpty_ = false;      // the renderer texture is this wrapper's own
};

}  // namespace QV7
