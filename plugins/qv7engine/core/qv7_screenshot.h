// QV7::SScreenshotManager: what a viewport's camera sees, written to an
// image file at a chosen size. One manager serves one capture: made with
// the request, MakeScreenshot once, destroyed. While it lives the name of
// its off-screen texture (the camera's name and "/ScreenShotTex") is taken.
//
// The camera renders once into a texture of the viewport's pixel size and
// of its window's multisampling, with the requested proportions, and the
// picture is scaled to the requested size: a capture at the viewport's own
// size is the picture the window shows, and a larger one is scaled up. Tiled renders
// for such requests come with the animation subsystem.
//
// During the capture the window's stereo output is off and the camera has
// the capture's aspect ratio, no frustum offset, a level-of-detail bias of
// 10 and no custom projection; all of it is put back whether the capture
// succeeds or throws. Renderer errors and unwritable files leave
// MakeScreenshot as renderer exceptions. VM thread only.
#pragma once
#include <OgreHardwarePixelBuffer.h>
#include <OgreTexture.h>

#include <cstdint>
#include <string>

namespace QV7 {

class SViewPort;

class SScreenshotManager {
 public:
  // Throws when the viewport has no camera or no pixels, or when the
  // camera's texture name is taken.
  SScreenshotManager(SViewPort* viewport, uint32_t width, uint32_t height, bool overlays, bool alpha);
  ~SScreenshotManager();
  SScreenshotManager(const SScreenshotManager&) = delete;
  SScreenshotManager& operator=(const SScreenshotManager&) = delete;

  // The file's format follows its extension (png, bmp, tga, jpg).
  void MakeScreenshot(std::string path);

 private:
  void capture(Ogre::Camera* camera, const std::string& path);
  // Writes the file's pixels (width_ by height_, in format); false when
  // it cannot be written or its kind is not known.
  bool save(uint8_t* pixels, Ogre::PixelFormat format, const std::string& path) const;

  uint32_t tileWidth_, tileHeight_;  // the viewport's pixels
  uint32_t width_, height_;          // the file's
  bool overlays_;
  bool alpha_;  // a transparent background and an alpha channel in the file
  Ogre::TexturePtr texture_;
  Ogre::RenderTarget* target_ = nullptr;
  Ogre::HardwarePixelBufferSharedPtr buffer_;
  SViewPort* viewport_;
};

}  // namespace QV7
