// QV7::SScreenshotManager: what a viewport's camera sees, written to an
// image file at any pixel size. One manager serves one capture: made with
// the request, MakeScreenshot once, destroyed. While it lives the name of
// its off-screen texture (the camera's name and "/ScreenShotTex") is taken.
//
// Every render is of the viewport's own pixel size. A request that fits in
// one such tile renders once; a larger one renders tiles across and down,
// the camera's frustum narrowed to each, left to right and top to bottom,
// each copied straight into its place in one mosaic. The mosaic, whose
// proportions are the tile counts' and not the request's, is then scaled
// to the requested size: the frustum, shaped like the request, makes the
// scaled picture true.
//
// During the capture the window's stereo output is off and the camera has
// the capture's aspect ratio, no frustum offset, a level-of-detail bias of
// 10 and no custom projection; all of it is put back whether the capture
// succeeds or throws. Every failure (a request below one pixel or too
// large to address, a renderer error, a file not written) leaves as a
// renderer exception. VM thread only.
#pragma once
#include <OgreHardwarePixelBuffer.h>
#include <OgrePixelFormat.h>
#include <OgreTexture.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QV7 {

class SViewPort;

class SScreenshotManager {
 public:
  // Throws when a requested side is 0, when the viewport has no camera or
  // no pixels, when the camera's texture name is taken, or when the mosaic
  // cannot be addressed or allocated.
  SScreenshotManager(SViewPort* viewport, uint32_t width, uint32_t height, bool overlays, bool alpha);
  ~SScreenshotManager();
  SScreenshotManager(const SScreenshotManager&) = delete;
  SScreenshotManager& operator=(const SScreenshotManager&) = delete;

  // The file's format follows its extension (png, bmp, tga, jpg, hdr).
  void MakeScreenshot(std::string path);

  // Tiles needed along one side: side / tile, one more for a remainder;
  // 0 for tiles of no pixels.
  static uint32_t TileCount(uint32_t side, uint32_t tile);
  // The mosaic's bytes for a request over tiles of that size, in 64 bits;
  // UINT64_MAX when even that does not hold them.
  static uint64_t MosaicBytes(uint32_t tileWidth, uint32_t tileHeight, uint32_t width, uint32_t height,
                              size_t pixelBytes);

 private:
  void prepareMosaic();
  void capture(Ogre::Camera* camera, const std::string& path);
  void renderTiles(Ogre::Camera* camera, Ogre::Viewport* shot);
  // Writes the file's pixels (width_ by height_, in format); false when
  // it cannot be written or its kind is not known.
  bool save(uint8_t* pixels, Ogre::PixelFormat format, const std::string& path) const;

  uint32_t tilesAcross_ = 0, tilesDown_ = 0;
  uint32_t tileWidth_, tileHeight_;  // the viewport's pixels
  uint32_t width_, height_;          // the file's
  bool overlays_;
  bool alpha_;  // a transparent background and an alpha channel in the file
  Ogre::TexturePtr texture_;
  Ogre::RenderTarget* target_ = nullptr;
  Ogre::HardwarePixelBufferSharedPtr buffer_;
  Ogre::PixelBox mosaic_;
  std::unique_ptr<uint8_t[]> mosaicBytes_;
  SViewPort* viewport_;
};

}  // namespace QV7
