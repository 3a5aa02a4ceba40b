// Screenshots of a viewport's camera: renders of the viewport's size into
// an off-screen texture, one or a mosaic of tiles, scaled and saved.
#include "plugins/qv7engine/screenshot/qv7_screenshot.h"

#include <OgreCamera.h>
#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"

namespace QV7 {

namespace {

constexpr const char* kGroup = "QV7/Internal";
constexpr float kCaptureLodBias = 10.0f;
constexpr unsigned kCaptureFSAA = 4;

SCamera* cameraOf(SViewPort* viewport)
{
  SCamera* camera = viewport ? viewport->GetCamera() : nullptr;
  if (!camera || !camera->GetOgreCameraPointer())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "There is no camera on the viewport", "SScreenshotManager");
  return camera;
}

// Whether the frustum's extents were set by hand, which the frustum keeps
// to itself: a pointer to the member, named through a derived class, reads
// it on any frustum.
struct FrustumPeek : Ogre::Frustum {
  static bool manual(const Ogre::Frustum& f) { return f.*(&FrustumPeek::mFrustumExtentsManuallySet); }
};

// What the camera had before the capture, put back by restore().
struct CameraState {
  explicit CameraState(Ogre::Camera* c)
      : camera(c),
        offset(c->getFrustumOffset()),
        lodBias(c->getLodBias()),
        custom(c->isCustomProjectionMatrixEnabled()),
        projection(c->getProjectionMatrix()),
        autoAspect(c->getAutoAspectRatio()),
        aspect(c->getAspectRatio()),
        manualExtents(FrustumPeek::manual(*c)),
        extents(c->getFrustumExtents())
  {
  }
  void restore(Ogre::Viewport* own) const
  {
    camera->setAutoAspectRatio(autoAspect);
    camera->setAspectRatio(aspect);
    camera->setFrustumOffset(offset);
    camera->setLodBias(lodBias);
    if (manualExtents)
      camera->setFrustumExtents(extents.left, extents.right, extents.top, extents.bottom);
    else
      camera->resetFrustumExtents();
    camera->setCustomProjectionMatrix(custom, projection);
    // The camera's last viewport is its own again, not the capture's.
    camera->_notifyViewport(own);
  }
  Ogre::Camera* camera;
  Ogre::Vector2 offset;
  Ogre::Real lodBias;
  bool custom;
  Ogre::Matrix4 projection;
  bool autoAspect;
  Ogre::Real aspect;
  bool manualExtents;
  Ogre::RealRect extents;
};

}  // namespace

uint32_t SScreenshotManager::TileCount(uint32_t side, uint32_t tile)
{
  if (tile == 0) return 0;
  // In integers: a float quotient rounds away a remainder of large sides.
  return side / tile + (side % tile != 0 ? 1 : 0);
}

uint64_t SScreenshotManager::MosaicBytes(uint32_t tileWidth, uint32_t tileHeight, uint32_t width, uint32_t height,
                                         size_t pixelBytes)
{
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  if (tileWidth == 0 || tileHeight == 0) return 0;
  // Each side is below 2^32 tiles of below 2^32 pixels: it fits.
  const uint64_t across = uint64_t{TileCount(width, tileWidth)} * tileWidth;
  const uint64_t down = uint64_t{TileCount(height, tileHeight)} * tileHeight;
  if (across > kNone / down) return kNone;
  const uint64_t pixels = across * down;
  if (pixelBytes != 0 && pixels > kNone / pixelBytes) return kNone;
  return pixels * pixelBytes;
}

SScreenshotManager::SScreenshotManager(SViewPort* viewport, uint32_t width, uint32_t height, bool overlays,
                                       bool alpha)
    : tileWidth_(static_cast<uint32_t>(std::max(0, viewport->GetWidthPixels()))),
      tileHeight_(static_cast<uint32_t>(std::max(0, viewport->GetHeightPixels()))),
      width_(width),
      height_(height),
      overlays_(overlays),
      alpha_(alpha),
      viewport_(viewport)
{
  // Before anything is made: no tiles, an aspect ratio of 0 / 0 and an
  // empty picture would follow.
  if (width == 0 || height == 0)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "A screenshot needs a size of at least one pixel",
                "SScreenshotManager::SScreenshotManager");
  const std::string name = cameraOf(viewport)->GetName() + "/ScreenShotTex";
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  // A name taken by another manager is left to the renderer to refuse, and
  // that manager's texture to it.
  const bool nameFree = !textures.resourceExists(name, kGroup);
  try {
    texture_ = textures.createManual(name, kGroup, Ogre::TEX_TYPE_2D, tileWidth_, tileHeight_, 1, 0,
                                     alpha ? Ogre::PF_B8G8R8A8 : Ogre::PF_B8G8R8, Ogre::TU_RENDERTARGET, nullptr,
                                     false, kCaptureFSAA, "");
    buffer_ = texture_->getBuffer();
    target_ = buffer_->getRenderTarget();
    // Rendered by the capture alone, never by the root's frames.
    target_->setAutoUpdated(false);
    prepareMosaic();
  } catch (...) {
    // A texture made before the failure would keep its name from the next
    // capture: no destructor runs for a manager that was not made.
    target_ = nullptr;
    buffer_.reset();
    texture_.reset();
    if (nameFree && textures.resourceExists(name, kGroup)) textures.remove(name, kGroup);
    throw;
  }
}

// The mosaic in the format the target reads back in, allocated once at its
// full size; its size is counted in 64 bits, so that a request beyond what
// the process can address is refused rather than wrapped.
void SScreenshotManager::prepareMosaic()
{
  tilesAcross_ = TileCount(width_, tileWidth_);
  tilesDown_ = TileCount(height_, tileHeight_);
  const Ogre::PixelFormat format = target_->suggestPixelFormat();
  const size_t pixelBytes = Ogre::PixelUtil::getNumElemBytes(format);
  const uint64_t bytes = MosaicBytes(tileWidth_, tileHeight_, width_, height_, pixelBytes);
  const uint64_t across = uint64_t{tilesAcross_} * tileWidth_, down = uint64_t{tilesDown_} * tileHeight_;
  constexpr uint64_t kSide = std::numeric_limits<uint32_t>::max();
  constexpr uint64_t kAddressable = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  if (across > kSide || down > kSide || bytes > kAddressable)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "A screenshot of " + std::to_string(width_) + " by " + std::to_string(height_) + " needs " +
                    std::to_string(bytes) + " bytes, more than the process can address",
                "SScreenshotManager::SScreenshotManager");
  mosaicBytes_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  if (!mosaicBytes_)
    OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR,
                "Can not allocate the " + std::to_string(bytes) + " bytes of a screenshot's mosaic",
                "SScreenshotManager::SScreenshotManager");
  mosaic_ = Ogre::PixelBox(static_cast<uint32_t>(across), static_cast<uint32_t>(down), 1, format,
                           mosaicBytes_.get());
}

SScreenshotManager::~SScreenshotManager()
{
  if (target_) target_->removeAllViewports();
  buffer_.reset();
  if (texture_) Ogre::TextureManager::getSingleton().remove(texture_);
  texture_.reset();
}

void SScreenshotManager::MakeScreenshot(std::string path)
{
  SWindow* window = viewport_->GetParentWindow();
  Ogre::Camera* camera = cameraOf(viewport_)->GetOgreCameraPointer();
  const int stereo = window->GetStereoMode();
  // Stereo off first: the camera's state is read as stereo gives it back.
  if (stereo != 0) window->SetStereoMode(0);
  const CameraState before(camera);
  // On every path, an error's included: a camera left at the capture's
  // bias and frustum, or stereo left off, would show in the next frames.
  auto restore = [&] {
    before.restore(viewport_->GetOgreViewPortPointer());
    Ogre::Root::getSingleton().clearEventTimes();
    if (stereo != 0) window->SetStereoMode(stereo);
  };
  try {
    capture(camera, path);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void SScreenshotManager::capture(Ogre::Camera* camera, const std::string& path)
{
  target_->removeAllViewports();
  Ogre::Viewport* shot = target_->addViewport(camera, 0, 0, 0, 1, 1);
  // Fixed for the capture: the capture's own viewport must not reset it.
  camera->setAutoAspectRatio(false);
  camera->setAspectRatio(static_cast<Ogre::Real>(width_) / static_cast<Ogre::Real>(height_));
  camera->setFrustumOffset(Ogre::Vector2::ZERO);
  camera->setLodBias(kCaptureLodBias);
  camera->setCustomProjectionMatrix(false);

  // What the viewport shows, on the capture's background.
  const Ogre::Viewport* shown = viewport_->GetOgreViewPortPointer();
  shot->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
  shot->setBackgroundColour(alpha_ ? Ogre::ColourValue(1, 1, 1, 0) : shown->getBackgroundColour());
  shot->setOverlaysEnabled(overlays_);
  // The renderer's own scheme name: the script-facing one drops the shader
  // generator's prefix, and without it nothing would draw.
  shot->setMaterialScheme(shown->getMaterialScheme());
  shot->setVisibilityMask(shown->getVisibilityMask());
  shot->setSkiesEnabled(shown->getSkiesEnabled());
  shot->setShadowsEnabled(shown->getShadowsEnabled());

  if (tilesAcross_ > 1 || tilesDown_ > 1) {
    renderTiles(camera, shot);
  } else {
    target_->update();
    target_->copyContentsToMemory(Ogre::Box(0, 0, tileWidth_, tileHeight_), mosaic_, Ogre::RenderTarget::FB_AUTO);
  }

  const Ogre::PixelFormat format = mosaic_.format;
  std::vector<uint8_t> scaled(size_t{width_} * height_ * Ogre::PixelUtil::getNumElemBytes(format));
  const Ogre::PixelBox out(width_, height_, 1, format, scaled.data());
  Ogre::Image::scale(mosaic_, out, Ogre::Image::FILTER_BILINEAR);

  if (!save(scaled.data(), format, path))
    OGRE_EXCEPT(Ogre::Exception::ERR_CANNOT_WRITE_TO_FILE, "Can not write the file " + path,
                "SScreenshotManager::MakeScreenshot");
}

// Tile (c, r) sees the c-th of tilesAcross_ columns and the r-th of
// tilesDown_ rows (from the top) of the frustum the request's proportions
// give; each is copied straight into its place in the mosaic.
void SScreenshotManager::renderTiles(Ogre::Camera* camera, Ogre::Viewport* shot)
{
  // Overlays sit at viewport pixels: on every tile they would repeat.
  shot->setOverlaysEnabled(false);
  const Ogre::RealRect e = camera->getFrustumExtents();
  // Across the whole extents: those set by hand need not be symmetric.
  const Ogre::Real tw = (e.right - e.left) / static_cast<Ogre::Real>(tilesAcross_);
  const Ogre::Real th = (e.top - e.bottom) / static_cast<Ogre::Real>(tilesDown_);
  Ogre::Root& root = Ogre::Root::getSingleton();
  const Ogre::Box whole(0, 0, tileWidth_, tileHeight_);
  for (uint32_t r = 0; r < tilesDown_; r++)
    for (uint32_t c = 0; c < tilesAcross_; c++) {
      const Ogre::Real left = e.left + static_cast<Ogre::Real>(c) * tw;
      const Ogre::Real top = e.top - static_cast<Ogre::Real>(r) * th;
      camera->setFrustumExtents(left, left + tw, top, top - th);
      root.clearEventTimes();
      target_->update();
      const Ogre::Box place(c * tileWidth_, r * tileHeight_, (c + 1) * tileWidth_, (r + 1) * tileHeight_);
      buffer_->blitToMemory(whole, mosaic_.getSubVolume(place, false));
    }
}

// OGRE's PNG encoder frees what it encoded with the wrong allocator: PNG
// files are encoded as the window's own writes encode them, every other
// kind through the engine's image writer.
bool SScreenshotManager::save(uint8_t* pixels, Ogre::PixelFormat format, const std::string& path) const
{
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && path.compare(dot, std::string::npos, ".png") == 0) {
    // The writer's layouts: bytes of red, green, blue (and alpha).
    const bool four = Ogre::PixelUtil::getComponentCount(format) == 4;
    const Ogre::PixelFormat bytes = four ? Ogre::PF_BYTE_RGBA : Ogre::PF_BYTE_RGB;
    std::vector<uint8_t> converted;
    if (format != bytes) {
      converted.resize(size_t{width_} * height_ * Ogre::PixelUtil::getNumElemBytes(bytes));
      Ogre::PixelUtil::bulkPixelConversion(Ogre::PixelBox(width_, height_, 1, format, pixels),
                                           Ogre::PixelBox(width_, height_, 1, bytes, converted.data()));
      pixels = converted.data();
    }
    return ConversionTools::SaveImage(path, static_cast<int>(width_), static_cast<int>(height_), four ? 4 : 3,
                                      pixels, 90);
  }
  Ogre::Image image;
  image.loadDynamicImage(pixels, width_, height_, 1, format);
  return ConversionTools::SaveOgreImage(image, path);
}

}  // namespace QV7
