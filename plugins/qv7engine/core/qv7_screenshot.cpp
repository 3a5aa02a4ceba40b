// Screenshots of a viewport's camera: one render into an off-screen texture
// of the viewport's size, read back, scaled and saved.
#include "plugins/qv7engine/core/qv7_screenshot.h"

#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"

namespace QV7 {

namespace {

constexpr const char* kGroup = "QV7/Internal";
constexpr float kCaptureLodBias = 10.0f;

SCamera* cameraOf(SViewPort* viewport)
{
  SCamera* camera = viewport ? viewport->GetCamera() : nullptr;
  if (!camera || !camera->GetOgreCameraPointer())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "There is no camera on the viewport", "SScreenshotManager");
  return camera;
}

}  // namespace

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
  const std::string name = cameraOf(viewport)->GetName() + "/ScreenShotTex";
  if (width == 0 || height == 0)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "A screenshot needs a size of at least one pixel",
                "SScreenshotManager::SScreenshotManager");
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  if (textures.resourceExists(name, kGroup))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "Texture " + name + " already exists",
                "SScreenshotManager::SScreenshotManager");
  try {
    texture_ = textures.createManual(name, kGroup, Ogre::TEX_TYPE_2D, tileWidth_, tileHeight_, 1, 0,
                                     alpha ? Ogre::PF_B8G8R8A8 : Ogre::PF_B8G8R8, Ogre::TU_RENDERTARGET, nullptr,
                                     false, viewport->GetParentWindow()->GetFSAA(), "");
    buffer_ = texture_->getBuffer();
    target_ = buffer_->getRenderTarget();
  } catch (...) {
    // A texture made before the failure would keep its name from the next
    // capture: no destructor runs for a manager that was not made.
    buffer_.reset();
    texture_.reset();
    if (textures.resourceExists(name, kGroup)) textures.remove(name, kGroup);
    throw;
  }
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
  const Ogre::Vector2 offset = camera->getFrustumOffset();
  const Ogre::Real lodBias = camera->getLodBias();
  const bool custom = camera->isCustomProjectionMatrixEnabled();
  const Ogre::Matrix4 projection = camera->getProjectionMatrix();
  const bool autoAspect = camera->getAutoAspectRatio();
  const Ogre::Real aspect = camera->getAspectRatio();
  auto restore = [&] {
    camera->setAutoAspectRatio(autoAspect);
    camera->setAspectRatio(aspect);
    camera->setFrustumOffset(offset);
    camera->setLodBias(lodBias);
    camera->setCustomProjectionMatrix(custom, projection);
    // The camera's last viewport is its own again, not the capture's.
    camera->_notifyViewport(viewport_->GetOgreViewPortPointer());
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
  shot->setMaterialScheme(shown->getMaterialScheme());
  shot->setVisibilityMask(shown->getVisibilityMask());
  shot->setSkiesEnabled(shown->getSkiesEnabled());
  shot->setShadowsEnabled(shown->getShadowsEnabled());
  target_->update();

  // GLES2 reads back R, G, B, A bytes whatever the texture keeps.
  std::vector<uint8_t> tile(static_cast<size_t>(tileWidth_) * tileHeight_ * 4);
  const Ogre::PixelBox read(tileWidth_, tileHeight_, 1, Ogre::PF_BYTE_RGBA, tile.data());
  target_->copyContentsToMemory(Ogre::Box(0, 0, tileWidth_, tileHeight_), read);
  const Ogre::PixelFormat format = alpha_ ? Ogre::PF_BYTE_RGBA : Ogre::PF_BYTE_RGB;
  std::vector<uint8_t> scaled(static_cast<size_t>(width_) * height_ * Ogre::PixelUtil::getNumElemBytes(format));
  const Ogre::PixelBox out(width_, height_, 1, format, scaled.data());
  Ogre::Image::scale(read, out, Ogre::Image::FILTER_BILINEAR);

  if (!save(scaled.data(), format, path))
    OGRE_EXCEPT(Ogre::Exception::ERR_CANNOT_WRITE_TO_FILE, "Can not write the file " + path,
                "SScreenshotManager::MakeScreenshot");
}

// OGRE's PNG encoder frees what it encoded with the wrong allocator: PNG
// files are encoded as the window's own writes encode them, every other
// kind through the engine's image writer.
bool SScreenshotManager::save(uint8_t* pixels, Ogre::PixelFormat format, const std::string& path) const
{
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && path.compare(dot, std::string::npos, ".png") == 0)
    return ConversionTools::SaveImage(path, static_cast<int>(width_), static_cast<int>(height_),
                                      static_cast<int>(Ogre::PixelUtil::getComponentCount(format)), pixels, 90);
  Ogre::Image image;
  image.loadDynamicImage(pixels, width_, height_, 1, format);
  return ConversionTools::SaveOgreImage(image, path);
}

}  // namespace QV7
