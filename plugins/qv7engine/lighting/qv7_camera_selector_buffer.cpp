// The selection buffer of one camera.
#include "plugins/qv7engine/lighting/qv7_camera_selector_buffer.h"

#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTexture.h>

#include <algorithm>

#include "plugins/qv7engine/lighting/qv7_selector_switcher.h"

namespace QV7 {

namespace {
// Exactly the asked size with non-power-of-two textures, else the window
// buffer's square rule.
std::pair<unsigned, unsigned> textureSize(unsigned w, unsigned h)
{
  // With only power-of-two textures, 1024 by 512 gives 256 and 128 from QV7selectorHalfPowerOfTwo,
  // and the larger wins: a 256 by 256 texture, to which positions are then scaled.
  if (!QV7selectorNonPowerOfTwo()) return QV7selectorTextureSize(w, h, false);
  return {std::max(1u, w), std::max(1u, h)};
}
}  // namespace

SSubEntityCameraSelectorBuffer::SSubEntityCameraSelectorBuffer(Ogre::Camera* camera, const std::string& name,
                                                               unsigned width, unsigned height, bool withDepth)
    : name_(QV7selectorName(name)), camera_(camera), targets_(name_)
{
  // Open makes the resource group even when it finds no picker material, so the destructor's Close
  // has its counterpart after this early return too. Queries on such a buffer give null or 0.
  if (!targets_.Open(withDepth)) return;
  CreateTexture(width, height);
  CreatePicker();
  // This comes last because a switcher that cannot be made takes the texture and the picker down
  // again.
  switcher_ = targets_.MakeSwitcher(this);
}

SSubEntityCameraSelectorBuffer::~SSubEntityCameraSelectorBuffer()
{
  // The texture goes first, which takes this object off the render target's listeners before any
  // member it would use in a callback is gone.
  DeleteTexture();
  DeletePicker();
  targets_.Close();
  switcher_.reset();
}

void SSubEntityCameraSelectorBuffer::SetEnable(bool enable)
{
  enabled_ = enable;
  // With a depth texture the multiple render target does the drawing, and the colour target
  // beneath it must stay off, as SSelectorTargets::Create left it.
  if (Ogre::MultiRenderTarget* mrt = targets_.GetMultiRenderTarget()) mrt->setAutoUpdated(enable);
  else if (Ogre::RenderTexture* target = targets_.GetRenderTarget()) target->setAutoUpdated(enable);
}

void SSubEntityCameraSelectorBuffer::UpdateBufferSize(unsigned width, unsigned height, const bool& force)
{
  if (!targets_.HasPickerMaterial() || !targets_.Stale(width, height, force)) return;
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
  if (!targets_.HasPickerMaterial()) return;
  // The targets keep the last asked size through Delete, so DestroyBuffers followed by
  // CreateBuffers returns to that size.
  CreateTexture(targets_.GetSourceWidth(), targets_.GetSourceHeight());
  CreatePicker();
}

void SSubEntityCameraSelectorBuffer::CreateTexture(const unsigned& width, const unsigned& height)
{
  if (!targets_.Create(width, height, textureSize(width, height), enabled_,
                       "SSubEntityCameraSelectorBuffer::CreateTexture"))
    return;
  // Adding a viewport makes it the camera's current one and can change an automatic aspect ratio.
  // Both are read beforehand and put back afterwards, when the camera had a viewport at all.
  Ogre::Viewport* last = camera_->getViewport();
  const Ogre::Real aspect = camera_->getAspectRatio();
  targets_.AddViewports(camera_, nullptr);
  if (last) {
    camera_->setAspectRatio(aspect);
    camera_->_notifyViewport(last);
  }
  targets_.Listen(this);
}

void SSubEntityCameraSelectorBuffer::DeleteTexture() { targets_.Delete(this); }

void SSubEntityCameraSelectorBuffer::CreatePicker()
{
  targets_.CreatePicker("SSubEntityCameraSelectorBuffer::CreatePicker");
}

void SSubEntityCameraSelectorBuffer::DeletePicker() { targets_.DeletePicker(); }

void SSubEntityCameraSelectorBuffer::preRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  if (!enabled_ || !switcher_ || !targets_.Listened(event.source)) return;
  switcher_->ResetSwitcher();
  // The listener is registered under name_, the material scheme AddViewports gives the selection
  // viewports, so other schemes do not reach the switcher.
  Ogre::MaterialManager::getSingleton().addListener(switcher_.get(), name_);
}

void SSubEntityCameraSelectorBuffer::postRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  if (!enabled_ || !switcher_ || !targets_.Listened(event.source) || !event.source->isActive()) return;
  switcher_->ResetPriorizedObject();
  Ogre::MaterialManager::getSingleton().removeListener(switcher_.get(), name_);
}

// Pixels of the asked size; scaling is an identity with non-power-of-two
// textures.
Ogre::SubEntity* SSubEntityCameraSelectorBuffer::GetSelectedSubEntity(int x, int y)
{
  Ogre::ColourValue colour;
  // Null covers a missing switcher, a position outside the asked size and a sample that failed.
  if (!switcher_ || !targets_.Colour(x, y, colour)) return nullptr;
  return switcher_->GetSubEntity(colour);
}

float SSubEntityCameraSelectorBuffer::GetSelectedZdepth(int x, int y) { return targets_.Depth(x, y); }

}  // namespace QV7
