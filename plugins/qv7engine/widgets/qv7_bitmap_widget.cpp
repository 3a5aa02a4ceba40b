// Bitmap widgets: texture matching, uploads, picking and reloads.
#include "plugins/qv7engine/widgets/qv7_bitmap_widget.h"

#include <OgreException.h>
#include <OgreHardwarePixelBuffer.h>

#include <algorithm>
#include <cstring>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7 {

namespace {
// The base constructor takes this string as the widget's type and builds the resource prefix from
// it, so it ends up in the names of the texture, material and overlay.
const char* const kType = "BitmapWidget";

SWidgetManager* manager() { return SWidgetManager::getSingletonPtr(); }
}  // namespace

SBitmapWidget::SBitmapWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                             uint16_t height, SViewPort* viewport, uint32_t zOrder)
    : SWidget(scene, name, x, y, width, height, viewport, zOrder, kType)
{
  CommonConstructorSequence();
}

SBitmapWidget::SBitmapWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                             uint16_t height, SViewPort* viewport)
    : SWidget(scene, name, x, y, width, height, viewport, kType)
{
  CommonConstructorSequence();
}

SBitmapWidget::SBitmapWidget(SScene* scene, const std::string& name, uint16_t width, uint16_t height,
                             SMaterial* material, uint16_t technique, uint16_t pass, uint16_t unit)
    : SWidget(scene, name, width, height, material, technique, pass, unit, kType)
{
  CommonConstructorSequence();
}

SBitmapWidget::~SBitmapWidget() { scratch_.reset(); }

// Runs after the base constructor, which skips CreateTexture when isBitmapType() holds. Zero sizes
// mark that nothing is allocated, so the first upload of a real size gets past the early return in
// CheckSizeAndAlloc.
void SBitmapWidget::CommonConstructorSequence()
{
  bufferWidth_ = bufferHeight_ = 0;
  bufferAlpha_ = false;
  scratch_.reset();
}

// Compares the texture size the source would lead to, not the source size itself. With
// power-of-two compensation and a ratio of 1, sources of 300x200 and 400x250 both lead to 512x256,
// so going from one to the other keeps the texture and the scratch buffer.
void SBitmapWidget::CheckSizeAndAlloc(uint32_t width, uint32_t height, bool alpha)
{
  const auto [w, h] = bitmapTextureSize(width, height);
  if (w == bufferWidth_ && h == bufferHeight_ && alpha == bufferAlpha_) return;
  // CreateTexture reads the source size from these two fields and overwrites them with the texture
  // size, so they must be set again before each creation.
  textureWidth_ = static_cast<uint16_t>(width);
  textureHeight_ = static_cast<uint16_t>(height);
  // The old picture goes before the texture does: with no scratch buffer and a zero scratch width,
  // loadResource has nothing stale to write into the new texture.
  scratch_.reset();
  scratchWidth_ = scratchHeight_ = 0;
  CreateTexture(alpha);
  if (!texture_) {
    // Nothing made: the next upload tries again.
    bufferWidth_ = bufferHeight_ = 0;
    bufferAlpha_ = false;
    return;
  }
  Ogre::HardwarePixelBufferSharedPtr surface = texture_->getBuffer();
  bufferWidth_ = static_cast<uint32_t>(surface->getWidth());
  bufferHeight_ = static_cast<uint32_t>(surface->getHeight());
  bufferAlpha_ = alpha;
  // Eight bytes a pixel leave room for the 3 and 4 byte sources and for surface formats up to that
  // size. A 512x256 texture gets 1048576 bytes, zeroed by the trailing parentheses.
  scratch_.reset(new uint8_t[size_t(bufferWidth_) * bufferHeight_ * 8]());
}

bool SBitmapWidget::readyFor(uint32_t width, uint32_t height, bool alpha)
{
  CheckSizeAndAlloc(width, height, alpha);
  if (texture_ && scratch_) return true;
  QV7ww.MMechostr(16, ">>>> SBitmapWidget : Texture creation failed.");
  return false;
}

// Size and format are recorded with the upload because loadResource repeats the same blit from
// them later. The scratch buffer must already hold the picture, with rows packed without padding.
void SBitmapWidget::writeScratch(uint32_t width, uint32_t height, Ogre::PixelFormat format)
{
  scratchWidth_ = width;
  scratchHeight_ = height;
  scratchFormat_ = format;
  texture_->getBuffer()->blitFromMemory(Ogre::PixelBox(width, height, 1, format, scratch_.get()));
}

void SBitmapWidget::UpdateRawData(const uint8_t* bytes, int32_t width, int32_t height, int32_t bytesPerPixel)
{
  // Only 3 and 4 bytes a pixel exist; anything else would read past the
  // source or the scratch buffer.
  if (!bytes || (bytesPerPixel != 3 && bytesPerPixel != 4) || width <= 0 || height <= 0) return;
  // Allocation comes before the load start event, so a failed creation returns without a start
  // that has no matching end.
  if (!readyFor(uint32_t(width), uint32_t(height), bytesPerPixel == 4)) return;
  if (SWidgetManager* m = manager()) m->_FireOnLoadStart(this);
  Ogre::HardwarePixelBufferSharedPtr surface = texture_->getBuffer();
  const uint32_t sw = uint32_t(surface->getWidth()), sh = uint32_t(surface->getHeight());
  // Equal sizes need no scaling: the bytes are copied as they are and the blit converts from the
  // source format. Otherwise, as when a 300x200 source meets a 512x256 texture, the conversion
  // fills the scratch buffer at the surface's size and in its format.
  if (uint32_t(width) == sw && uint32_t(height) == sh) {
    std::memcpy(scratch_.get(), bytes, size_t(width) * height * bytesPerPixel);
    writeScratch(sw, sh, bytesPerPixel == 4 ? Ogre::PF_A8R8G8B8 : Ogre::PF_R8G8B8);
  } else {
    ConversionTools::KivoBitmapGetRGBA(bytes, width, height, bytesPerPixel, width * bytesPerPixel, sw, sh,
                                       surface->getFormat(), scratch_.get());
    writeScratch(sw, sh, surface->getFormat());
  }
  if (SWidgetManager* m = manager()) m->_FireOnLoadEnd(this);
}

void SBitmapWidget::UpdateRawData(const ObjBitmapRecord* bitmap) { UpdateRawData(bitmap, nullptr); }

void SBitmapWidget::UpdateRawData(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha)
{
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return;
  // The mere presence of an alpha layer chooses the kind of texture, so alternating between calls
  // with and without one makes the texture again each time.
  if (!readyFor(uint32_t(bitmap->width), uint32_t(bitmap->height), alpha != nullptr)) return;
  if (SWidgetManager* m = manager()) m->_FireOnLoadStart(this);
  Ogre::HardwarePixelBufferSharedPtr surface = texture_->getBuffer();
  const uint32_t sw = uint32_t(surface->getWidth()), sh = uint32_t(surface->getHeight());
  ConversionTools::KivoBitmapGetRGBA(bitmap, alpha, sw, sh, surface->getFormat(), scratch_.get());
  writeScratch(sw, sh, surface->getFormat());
  if (SWidgetManager* m = manager()) m->_FireOnLoadEnd(this);
}

// Keeps the current alpha choice. If the size leads to another texture, that one starts cleared
// and the last picture is gone until the next upload.
void SBitmapWidget::SetSizeImpl(uint16_t width, uint16_t height) { CheckSizeAndAlloc(width, height, bufferAlpha_); }

// Maps a widget pixel to a texture pixel by proportion: x = 50 in a widget 100 wide with a texture
// 256 wide gives 50 / 100 * 256 = 128. Without an alpha texture every point inside counts as
// opaque, and no lock is needed.
bool SBitmapWidget::CheckPixelAlpha(int32_t x, int32_t y)
{
  if (!textureWidth_ || !textureHeight_ || !width_ || !height_) return false;
  const int32_t tx = static_cast<int32_t>(static_cast<double>(x) / width_ * textureWidth_);
  const int32_t ty = static_cast<int32_t>(static_cast<double>(y) / height_ * textureHeight_);
  if (tx < 0 || tx >= textureWidth_ || ty < 0 || ty >= textureHeight_) return false;
  if (!bufferAlpha_) return true;
  if (!texture_) return false;
  Ogre::HardwarePixelBufferSharedPtr surface = texture_->getBuffer();
  const Ogre::PixelBox& box = surface->lock(Ogre::Box(uint32_t(tx), uint32_t(ty), uint32_t(tx) + 1, uint32_t(ty) + 1),
                                            Ogre::HardwareBuffer::HBL_READ_ONLY);
  // Only one pixel is locked, so its coordinates inside the box are 0, 0, 0. The colour is copied
  // out before the unlock, after which the box's memory may no longer be read.
  const Ogre::ColourValue colour = box.getColourAt(0, 0, 0);
  surface->unlock();
  return colour.a > alphaThreshold_;
}

void SBitmapWidget::loadResource(Ogre::Resource* resource)
{
  SWidget::loadResource(resource);
  // A zero scratch width means nothing has been written since the last allocation; the texture
  // then gets its storage back but no picture.
  if (!scratch_ || !texture_ || !scratchWidth_) return;
  texture_->getBuffer()->blitFromMemory(
      Ogre::PixelBox(scratchWidth_, scratchHeight_, 1, scratchFormat_, scratch_.get()));
}

void SBitmapWidget::LoadURL(const std::string& url)
{
  // The event goes out first because the exception leaves the function.
  if (SWidgetManager* m = manager()) m->_FireOnLoadError(this, 0, url);
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED,
              "Cannot directly load an URL in a Bitmap widget, use \"UpdateRawData\" function!",
              "SBitmapWidget::LoadURL");
}

void SBitmapWidget::LoadFile(const std::string& path)
{
  if (SWidgetManager* m = manager()) m->_FireOnLoadError(this, 0, path);
  OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED,
              "Cannot load a file directly in a Bitmap widget, use \"UpdateRawData\" function!",
              "SBitmapWidget::LoadFile");
}

}  // namespace QV7
