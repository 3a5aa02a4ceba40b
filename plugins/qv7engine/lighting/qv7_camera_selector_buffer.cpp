// The selection buffer of one camera.
#include "plugins/qv7engine/lighting/qv7_camera_selector_buffer.h"

#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreRenderSystem.h>
#include <OgreRenderTexture.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "plugins/qv7engine/lighting/qv7_selector_switcher.h"

namespace QV7 {

namespace {
const std::string kBase = "QV7/Internal/EntitySelector";
const std::string kPicker = "QV7/Internal/EntitySelector/Material/MouseColor";
}  // namespace

SSubEntityCameraSelectorBuffer::SSubEntityCameraSelectorBuffer(Ogre::Camera* camera, const std::string& name,
                                                               unsigned width, unsigned height, bool withDepth)
    : name_(kBase + "/" + name), camera_(camera), textureWidth_(width), textureHeight_(height)
{
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup(name_, false);
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  depth_ = system && QV7selectorDepthAllowed(withDepth, system->getName(), system->getCapabilities());
  pickerMaterial_ = Ogre::MaterialManager::getSingleton().getByName(kPicker, Ogre::RGN_AUTODETECT);
  if (!pickerMaterial_) return;
  CreateTexture(width, height);
  CreatePicker();
  try {
    switcher_ = std::make_unique<SSubEntitySelectorMaterialSwitcher>(name_, UseDepthBuffer());
  } catch (const Ogre::Exception& e) {
    QV7selectorLog("SSubEntitySelectorMaterialSwitcher::SSubEntitySelectorMaterialSwitcher", e);
    DeleteTexture();
    DeletePicker();
    pickerMaterial_.reset();
  }
}

SSubEntityCameraSelectorBuffer::~SSubEntityCameraSelectorBuffer()
{
  DeleteTexture();
  DeletePicker();
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.unloadResourceGroup(name_, true);
  groups.clearResourceGroup(name_);
  groups.destroyResourceGroup(name_);
  switcher_.reset();
}

void SSubEntityCameraSelectorBuffer::SetEnable(bool enable)
{
  enabled_ = enable;
  if (mrt_) mrt_->setAutoUpdated(enable);
  else if (target_) target_->setAutoUpdated(enable);
}

void SSubEntityCameraSelectorBuffer::UpdateBufferSize(unsigned width, unsigned height, const bool& force)
{
  if (!pickerMaterial_) return;
  if (width == requestedWidth_ && height == requestedHeight_ && !force && target_) return;
  try {
    DeleteTexture();
    CreateTexture(width, height);
  } catch (const Ogre::Exception&) {
  }
}

void SSubEntityCameraSelectorBuffer::DestroyBuffers()
{
  DeleteTexture();
  DeletePicker();
}

void SSubEntityCameraSelectorBuffer::CreateBuffers()
{
  DeleteTexture();
  DeletePicker();
  if (!pickerMaterial_) return;
  CreateTexture(requestedWidth_, requestedHeight_);
  CreatePicker();
}

void SSubEntityCameraSelectorBuffer::CreateTexture(const unsigned& width, const unsigned& height)
{
  if (QV7selectorNonPowerOfTwo()) {
    textureWidth_ = std::max(1u, width);
    textureHeight_ = std::max(1u, height);
  } else {
    textureWidth_ = textureHeight_ =
        std::max(1u, std::max(QV7selectorHalfPowerOfTwo(width), QV7selectorHalfPowerOfTwo(height)));
  }
  scaled_ = true;
  requestedWidth_ = width;
  requestedHeight_ = height;
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  try {
    QV7selectorFailIf("CreateTexture");
    texture_ = textures.createManual(name_ + "/Texture", kBase, Ogre::TEX_TYPE_2D, textureWidth_, textureHeight_, 1,
                                     0, QV7selectorFormat(depth_), Ogre::TU_RENDERTARGET);
    texture_->load();
    if (depth_) {
      depthTexture_ = textures.createManual(name_ + "/Texture/Depth", kBase, Ogre::TEX_TYPE_2D, textureWidth_,
                                            textureHeight_, 1, 0, QV7selectorFormat(true), Ogre::TU_RENDERTARGET);
      depthTexture_->load();
    }
  } catch (const Ogre::Exception& e) {
    QV7selectorLog("SSubEntityCameraSelectorBuffer::CreateTexture", e);
    QV7selectorForget(texture_);
    QV7selectorForget(depthTexture_);
    return;
  }
  target_ = texture_->getBuffer()->getRenderTarget();
  target_->setAutoUpdated(enabled_);
  target_->setPriority(100);
  if (depthTexture_) {
    depthTarget_ = depthTexture_->getBuffer()->getRenderTarget();
    depthTarget_->setAutoUpdated(false);
    depthTarget_->setPriority(100);
    target_->setAutoUpdated(false);
    mrt_ = Ogre::Root::getSingleton().getRenderSystem()->createMultiRenderTarget(name_ + "/Texture/MRT");
    mrt_->bindSurface(0, target_);
    mrt_->bindSurface(1, depthTarget_);
    mrt_->setAutoUpdated(enabled_);
  }

  Ogre::Viewport* last = camera_->getViewport();
  const Ogre::Real aspect = camera_->getAspectRatio();
  for (Ogre::RenderTarget* t : {static_cast<Ogre::RenderTarget*>(target_),
                                static_cast<Ogre::RenderTarget*>(depthTarget_), static_cast<Ogre::RenderTarget*>(mrt_)}) {
    if (!t) continue;
    Ogre::Viewport* v = t->addViewport(camera_, 0, 0, 0, 1, 1);
    v->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
    v->setOverlaysEnabled(false);
    v->setSkiesEnabled(false);
    v->setShadowsEnabled(false);
    v->setMaterialScheme(name_);
    v->setVisibilityMask(v->getVisibilityMask() & kSelectorVisibilityMask);
  }
  if (last) {
    camera_->setAspectRatio(aspect);
    camera_->_notifyViewport(last);
  }
  if (mrt_) mrt_->addListener(this);
  else target_->addListener(this);
}

void SSubEntityCameraSelectorBuffer::DeleteTexture()
{
  // The multiple render target goes first: it binds the other two.
  if (mrt_) {
    mrt_->removeListener(this);
    mrt_->removeAllViewports();
    Ogre::Root::getSingleton().getRenderSystem()->destroyRenderTarget(name_ + "/Texture/MRT");
    mrt_ = nullptr;
  }
  if (target_) {
    target_->removeListener(this);
    target_->removeAllViewports();
    target_ = nullptr;
  }
  if (depthTarget_) {
    depthTarget_->removeAllViewports();
    depthTarget_ = nullptr;
  }
  QV7selectorForget(texture_);
  QV7selectorForget(depthTexture_);
}

void SSubEntityCameraSelectorBuffer::CreatePicker()
{
  DeletePicker();
  pickerMaterial_->load();
  picker_.Create(name_, pickerMaterial_, depth_, "SSubEntityCameraSelectorBuffer::CreatePicker");
}

void SSubEntityCameraSelectorBuffer::DeletePicker() { picker_.Delete(); }

bool SSubEntityCameraSelectorBuffer::listened(Ogre::RenderTarget* target) const
{
  return target && (target == target_ || target == mrt_);
}

void SSubEntityCameraSelectorBuffer::preRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  if (!enabled_ || !switcher_ || !listened(event.source)) return;
  switcher_->ResetSwitcher();
  Ogre::MaterialManager::getSingleton().addListener(switcher_.get(), name_);
}

void SSubEntityCameraSelectorBuffer::postRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  if (!enabled_ || !switcher_ || !listened(event.source) || !event.source->isActive()) return;
  switcher_->ResetPriorizedObject();
  Ogre::MaterialManager::getSingleton().removeListener(switcher_.get(), name_);
}

// Pixels of the asked size; at or beyond it, like negative ones, outside.
bool SSubEntityCameraSelectorBuffer::texel(int& x, int& y, const Ogre::TexturePtr& texture) const
{
  if (!pickerMaterial_ || !picker_.Exists() || !texture) return false;
  if (x < 0 || y < 0 || static_cast<unsigned>(x) >= requestedWidth_ || static_cast<unsigned>(y) >= requestedHeight_)
    return false;
  if (scaled_) {
    x = QV7selectorScale(x, textureWidth_, requestedWidth_);
    y = QV7selectorScale(y, textureHeight_, requestedHeight_);
  }
  return true;
}

Ogre::SubEntity* SSubEntityCameraSelectorBuffer::GetSelectedSubEntity(int x, int y)
{
  if (!switcher_ || !texel(x, y, texture_)) return nullptr;
  Ogre::ColourValue colour;
  if (!picker_.Sample(texture_, x, y, textureWidth_, textureHeight_, colour)) return nullptr;
  colour.a = 1.0f;
  return switcher_->GetSubEntity(colour);
}

float SSubEntityCameraSelectorBuffer::GetSelectedZdepth(int x, int y)
{
  if (!texel(x, y, depthTexture_)) return 0;
  Ogre::ColourValue colour;
  if (!picker_.Sample(depthTexture_, x, y, textureWidth_, textureHeight_, colour)) return 0;
  return QV7selectorDecodeDepth(colour);
}

}  // namespace QV7
