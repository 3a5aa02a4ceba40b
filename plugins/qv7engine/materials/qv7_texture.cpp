// The texture wrapper: what it wraps, loads or makes, how bitmaps reach
// every level of an empty texture, and what its end gives back.
#include "plugins/qv7engine/materials/qv7_texture.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_root.h"

namespace QV7 {

namespace {

STextureSizes sizes;

bool capabilitiesNeedPowerOfTwo()
{
  SRoot* root = SRoot::getSingletonPtr();
  Ogre::RenderSystem* system = root ? root->GetOgreRenderSystem() : nullptr;
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  if (!caps) return false;
  return !caps->hasCapability(Ogre::RSC_NON_POWER_OF_2_TEXTURES) || caps->getNonPOW2TexturesLimited();
}

void logFailure(const Ogre::Exception& e)
{
  Ogre::LogManager::getSingleton().getDefaultLog()->logMessage("An exception has occurred: " + e.getDescription(),
                                                              Ogre::LML_NORMAL);
}

// The levels below level 0; the unlimited marker counts as none.
uint32_t levelsBelowTop(const Ogre::TexturePtr& texture)
{
  const uint32_t n = texture->getNumMipmaps();
  return n == static_cast<uint32_t>(Ogre::MIP_UNLIMITED) ? 0 : n;
}

// A 24-bit bitmap already in the renderer's byte layout for a level of
// that size: rows of whole pixels, no padding.
bool plainRows(const ObjBitmapRecord* b, uint32_t width, uint32_t height)
{
  return b->bytesPerPixel == 3 && b->width > 0 && static_cast<uint32_t>(b->width) == width &&
         static_cast<uint32_t>(b->height) == height && b->bytesPerLine == 3 * b->width && b->pixelBytes();
}

}  // namespace

void STextureSizes::reset() { needsPowerOfTwo = capabilitiesNeedPowerOfTwo; }

STextureSizes& QV7textureSizes() { return sizes; }

int STexture::RoundUpToPowerOfTwo(int v)
{
  if (v <= 1) return v;
  int p = 1;
  while (p < v && p < (1 << 30)) p <<= 1;
  return p;
}

void STexture::BlankUnitsShowing(const Ogre::Texture& texture)
{
  Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr();
  if (!materials) return;
  // Names only: asking a unit for its texture would load every other one.
  const std::string& name = texture.getName();
  for (auto it = materials->getResourceIterator(); it.hasMoreElements(); it.moveNext()) {
    auto* material = static_cast<Ogre::Material*>(it.peekNextValue().get());
    if (material->getGroup() != texture.getGroup()) continue;
    for (Ogre::Technique* technique : material->getTechniques())
      for (Ogre::Pass* pass : technique->getPasses())
        for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
          for (unsigned frame = 0; frame < unit->getNumFrames(); frame++)
            if (unit->getFrameTextureName(frame) == name) {
              unit->setBlank();
              break;
            }
  }
}

STexture::STexture() = default;

STexture::STexture(SScene* scene, const std::string& group, const std::string& name, const std::string& file,
                   int width, int height)
    : SData(name), scene_(scene), groupName_(group), width_(width), height_(height)
{
  lookUp();
  if (ogreTexture_) return;
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  try {
    if (!file.empty())
      ogreTexture_ = textures.load(file, group, Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f, Ogre::PF_UNKNOWN, false);
    else
      makeEmpty();
  } catch (const Ogre::Exception& e) {
    logFailure(e);
    ogreTexture_.reset();
    // A load that failed leaves no texture of the file behind.
    if (!file.empty()) {
      try {
        const Ogre::TexturePtr left = textures.getByName(file, group);
        if (left && !left->isLoaded()) textures.remove(left);
      } catch (const Ogre::Exception&) {
      }
    }
  }
}

STexture::STexture(SScene* scene, const std::string& group, const std::string& name, const Ogre::Image& image)
    : SData(name), scene_(scene), groupName_(group), width_(image.getWidth()), height_(image.getHeight())
{
  lookUp();
  if (ogreTexture_) return;
  try {
    ogreTexture_ = Ogre::TextureManager::getSingleton().loadImage(name, group, image, Ogre::TEX_TYPE_2D,
                                                                  Ogre::MIP_DEFAULT, 1.0f, false, Ogre::PF_UNKNOWN,
                                                                  false);
  } catch (const Ogre::Exception& e) {
    logFailure(e);
    ogreTexture_.reset();
  }
}

STexture::~STexture()
{
  Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
  if (ogreTexture_ && madeEmpty_ && textures) {
    try {
      BlankUnitsShowing(*ogreTexture_);
      ogreTexture_->unload();
      const Ogre::ResourceHandle handle = ogreTexture_->getHandle();
      if (textures->getByHandle(handle)) textures->remove(handle);
    } catch (const Ogre::Exception&) {
    }
  }
  ogreTexture_.reset();
  freeSaved();
}

// A lookup the renderer refuses counts as nothing found.
void STexture::lookUp()
{
  try {
    ogreTexture_ = Ogre::TextureManager::getSingleton().getByName(GetName(), groupName_);
  } catch (const Ogre::Exception&) {
    ogreTexture_.reset();
  }
}

void STexture::makeEmpty()
{
  if (sizes.needsPowerOfTwo && sizes.needsPowerOfTwo()) {
    width_ = RoundUpToPowerOfTwo(static_cast<int>(width_));
    height_ = RoundUpToPowerOfTwo(static_cast<int>(height_));
  }
  Ogre::PixelFormat format = Ogre::PF_A8R8G8B8;
  if (SRoot* root = SRoot::getSingletonPtr()) root->GetRttPixelFormat(format, true, false);
  // Width and height go as given: a size the renderer refuses fails here.
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  const Ogre::TexturePtr made = textures.createManual(
      GetName(), groupName_, Ogre::TEX_TYPE_2D, static_cast<Ogre::uint>(width_), static_cast<Ogre::uint>(height_), 1,
      Ogre::MIP_DEFAULT, format, Ogre::TU_STATIC_WRITE_ONLY, this, false, 0, Ogre::BLANKSTRING);
  try {
    ogreTexture_ = made;
    made->load(false);
  } catch (const Ogre::Exception&) {
    // The texture names this wrapper as its loader: it must not outlive it.
    ogreTexture_.reset();
    textures.remove(made);
    throw;
  }
  madeEmpty_ = true;
}

void STexture::BlitTexture(const ObjBitmapRecord* bitmap) { blit(bitmap, nullptr); }

void STexture::BlitAlphaTexture(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha) { blit(bitmap, alpha); }

void STexture::blit(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha)
{
  if (!ogreTexture_ || !bitmap) return;
  freeSaved();
  const Ogre::HardwarePixelBufferSharedPtr top = ogreTexture_->getBuffer(0, 0);
  const uint32_t width = top->getWidth(), height = top->getHeight();
  Ogre::PixelBox saved(width, height, 1, top->getFormat());
  saved.data = static_cast<Ogre::uchar*>(malloc(saved.getConsecutiveSize()));
  if (!saved.data) return;
  savedPixels_ = saved;
  if (!alpha && plainRows(bitmap, width, height)) {
    // The renderer's own conversion: the drivers' workers cost more than
    // the pixels of a level.
    Ogre::PixelUtil::bulkPixelConversion(Ogre::PixelBox(width, height, 1, Ogre::PF_BYTE_BGR, bitmap->pixelBytes()),
                                         savedPixels_);
  } else {
    // A refused bitmap leaves black, not what the heap held.
    memset(savedPixels_.data, 0, savedPixels_.getConsecutiveSize());
    ConversionTools::KivoBitmapGetRGBA(bitmap, alpha, savedPixels_);
  }
  writeLevels();
}

void STexture::loadResource(Ogre::Resource*)
{
  if (!ogreTexture_) return;
  // A reload freed the renderer's storage; its levels are made again.
  ogreTexture_->createInternalResources();
  if (!savedPixels_.data) return;
  writeLevels();
}

void STexture::writeLevels()
{
  ogreTexture_->getBuffer(0, 0)->blitFromMemory(savedPixels_);
  const uint32_t n = levelsBelowTop(ogreTexture_);
  std::vector<Ogre::uchar> scratch;
  for (uint32_t level = 1; level <= n; level++) {
    const Ogre::HardwarePixelBufferSharedPtr buffer = ogreTexture_->getBuffer(0, level);
    Ogre::PixelBox box(buffer->getWidth(), buffer->getHeight(), 1, savedPixels_.format);
    scratch.resize(box.getConsecutiveSize());
    box.data = scratch.data();
    Ogre::Image::scale(savedPixels_, box, Ogre::Image::FILTER_BILINEAR);
    buffer->blitFromMemory(box);
  }
}

void STexture::freeSaved()
{
  free(savedPixels_.data);
  savedPixels_ = Ogre::PixelBox();
}

}  // namespace QV7
