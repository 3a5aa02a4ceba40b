// The render-to-texture node: its texture and viewport, the texture unit it
// shows them in, the two update modes and its compositors.
#include "plugins/qv7engine/compositor/qv7_render_to_texture.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTexture.h>
#include <OgreRTShaderSystem.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <memory>

#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace QV7 {

namespace {

// Renders a camera into a square texture and, while enabled, puts that texture into one texture
// unit of a material, keeping the unit's earlier texture to put back. createTexture and
// _DeleteRenderTexture make and unmake texture, target and viewport together, so a change of size
// passes through both. In request mode the frame callbacks switch the target on for a single
// frame; in auto update mode the target stays switched on and the node is no frame listener.
// Compositors are handed the viewport after it is made and null before it goes, which lets them
// outlive a texture.
const char* const kPool = "QV7/Internal/GlobalPool";

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

SRenderToTexture::SRenderToTexture(SScene* scene, const std::string& name, SCamera* camera)
    : SNode(scene, name, SO_RENDER_TO_TEXTURE), scheme_(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME)
{
  camera_ = camera ? camera->GetOgreCameraPointer() : nullptr;
  if (camera_) camera_->addListener(&watch_);
  try {
    createTexture(size_, true);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the camera would keep a pointer to a
    // watch_ that is gone.
    if (camera_) camera_->removeListener(&watch_);
    throw;
  }
  // The node is a frame listener exactly while autoUpdate_ is false, its starting value;
  // SetAutoUpdate and the destructor rely on this pairing.
  Ogre::Root::getSingleton().addFrameListener(this);
}

SRenderToTexture::~SRenderToTexture()
{
  // Comes first because SetEnable does nothing once texture_ is null, and the unit would then keep
  // this texture instead of its earlier one.
  SetEnable(false);
  ClearCompositors();
  DisableRendering();
  if (!autoUpdate_) Ogre::Root::getSingleton().removeFrameListener(this);
  _DeleteRenderTexture();
  if (camera_) camera_->removeListener(&watch_);
}

void SRenderToTexture::CameraWatch::cameraDestroyed(Ogre::Camera*) { owner_->loseCamera(); }

void SRenderToTexture::loseCamera()
{
  // Compositors let go of the viewport before removeAllViewports frees it. enabled_ and the unit
  // stay as they are; with camera_ null, EnableRendering returns at once and a texture made later
  // gets no viewport.
  UpdateCompositorViewport(nullptr);
  DisableRendering();
  if (target_) target_->removeAllViewports();
  camera_ = nullptr;
}

void SRenderToTexture::_CreateRenderTexture(const uint32_t& size) { createTexture(size, false); }

// Ends either with a complete texture or with none: a renderer exception undoes what was made so
// far. With rethrowTaken, as the constructor calls it, a taken name goes on to the caller; other
// renderer exceptions are logged and leave texture_ null.
void SRenderToTexture::createTexture(uint32_t size, bool rethrowTaken)
{
  // The name stays the same across sizes, so the old texture must leave the pool before
  // createManual can use it again.
  _DeleteRenderTexture();
  try {
    Ogre::PixelFormat format = Ogre::PF_R8G8B8;
    SRoot::getSingleton().GetRttPixelFormat(format, false, false);
    texture_ = Ogre::TextureManager::getSingleton().createManual(GetTextureName(), kPool, Ogre::TEX_TYPE_2D, size, size,
                                                                 0, format, Ogre::TU_RENDERTARGET, this);
    target_ = texture_->getBuffer()->getRenderTarget();
    target_->setAutoUpdated(false);
    target_->addListener(this);
    if (camera_) {
      // Read before addViewport, which sets the ratio to the viewport's own when the camera
      // adjusts it automatically; putting it back keeps the camera's other views undistorted.
      const float aspect = camera_->getAspectRatio();
      Ogre::Viewport* viewport = target_->addViewport(camera_, 0, 0, 0, 1, 1);
      camera_->setAspectRatio(aspect);
      viewport->setMaterialScheme(scheme_);
      UpdateCompositorViewport(viewport);
      viewport->setOverlaysEnabled(false);
    }
    // A texture made again keeps rendering every frame in that mode.
    if (autoUpdate_ && camera_) {
      target_->setAutoUpdated(true);
      rendering_ = true;
    }
  } catch (const Ogre::Exception& e) {
    _DeleteRenderTexture();
    if (rethrowTaken && dynamic_cast<const Ogre::ItemIdentityException*>(&e)) throw;
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
  }
}

void SRenderToTexture::_DeleteRenderTexture()
{
  // Compositors leave the viewport before it goes.
  UpdateCompositorViewport(nullptr);
  rendering_ = false;
  if (!texture_) {
    target_ = nullptr;
    return;
  }
  if (target_) {
    target_->removeListener(this);
    target_->removeAllViewports();
  }
  // The texture's surface takes its render target out of the render
  // system: detached first, it would never be freed.
  target_ = nullptr;
  Ogre::TextureManager::getSingleton().remove(texture_->getHandle());
  texture_.reset();
}

void SRenderToTexture::SetSize(const uint32_t& size)
{
  if (size == size_) return;
  // A power of two has a single bit set, so 256 & 255 is 0 and passes, while 300 & 299 is 296 and
  // throws. Zero would pass that test and is refused separately.
  if (size == 0 || (size & (size - 1)) != 0)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Render to texture size must be a power of 2 number!",
                "SRenderToTexture::SetSize");
  const bool was = enabled_;
  SetEnable(false);
  createTexture(size, false);
  size_ = size;
  // In auto update mode createTexture has switched rendering on again; for a node that was
  // disabled this call switches it back off.
  SetEnable(was);
}

void SRenderToTexture::SetEnable(const bool& state)
{
  if (!texture_) return;
  // Enabling twice would save the node's own texture over the unit's earlier one, and disabling
  // could no longer bring that back.
  if (state && enabled_) return;
  DisableRendering();
  if (state) {
    enabled_ = true;
    SetTextureUnit();
    updateRequested_ = true;
    if (autoUpdate_) EnableRendering();
  } else if (enabled_) {
    enabled_ = false;
    updateRequested_ = false;
    ResetTextureUnit();
  }
}

void SRenderToTexture::SetAutoUpdate(const bool& state)
{
  if (state && !autoUpdate_) {
    Ogre::Root::getSingleton().removeFrameListener(this);
    autoUpdate_ = true;
    if (target_ && camera_) {
      target_->setAutoUpdated(true);
      rendering_ = true;
    }
  } else if (!state && autoUpdate_) {
    autoUpdate_ = false;
    DisableRendering();
    Ogre::Root::getSingleton().addFrameListener(this);
  }
}

void SRenderToTexture::EnableRendering()
{
  // Without camera the target has no viewport: nothing to render.
  if (rendering_ || !target_ || !camera_) return;
  target_->setAutoUpdated(true);
  rendering_ = true;
}

void SRenderToTexture::DisableRendering()
{
  if (!rendering_) return;
  if (target_) target_->setAutoUpdated(false);
  rendering_ = false;
}

bool SRenderToTexture::frameStarted(const Ogre::FrameEvent&)
{
  // Root updates the auto-updated targets between frameStarted and frameEnded, so switching the
  // flag on here and off there renders the texture once per request.
  if (enabled_ && updateRequested_) EnableRendering();
  return true;
}

bool SRenderToTexture::frameEnded(const Ogre::FrameEvent&)
{
  if (enabled_ && updateRequested_) {
    DisableRendering();
    updateRequested_ = false;
  }
  return true;
}

void SRenderToTexture::preViewportUpdate(const Ogre::RenderTargetViewportEvent&)
{
  if (!camera_) return;
  // The texture is square, so a camera set to 4:3 for a window would come out squeezed; the ratio
  // is 1 for this update and postViewportUpdate restores it.
  savedAspect_ = camera_->getAspectRatio();
  camera_->setAspectRatio(1.0f);
}

void SRenderToTexture::postViewportUpdate(const Ogre::RenderTargetViewportEvent&)
{
  if (camera_) camera_->setAspectRatio(savedAspect_);
}

Ogre::TextureUnitState* SRenderToTexture::GetTargetUnit() const
{
  if (!material_ || unit_ < 0) return nullptr;
  if (technique_ >= material_->getNumTechniques()) return nullptr;
  Ogre::Technique* technique = material_->getTechnique(technique_);
  if (pass_ >= technique->getNumPasses()) return nullptr;
  Ogre::Pass* pass = technique->getPass(pass_);
  if (unit_ >= pass->getNumTextureUnitStates()) return nullptr;
  return pass->getTextureUnitState(unit_);
}

void SRenderToTexture::SetMaterial(SMaterial* material, const int& technique, const int& pass, const int& unit)
{
  if (!material) return;
  Ogre::MaterialPtr renderer = material->getOgreMaterialPointer();
  SRoot::getSingleton().RemoveGeneratedMaterial(renderer.get());
  // Checked access: an index out of range, negative ones too, throws the
  // standard error before anything else changes.
  Ogre::Technique* t = renderer->getTechniques().at(static_cast<size_t>(technique));
  Ogre::Pass* p = t->getPasses().at(static_cast<size_t>(pass));
  const size_t units = p->getNumTextureUnitStates();
  // Just the throw matters here: a negative index becomes a huge size_t. With two units, -1
  // throws, 1 is kept, and 5 is stored below as -1, meaning no unit.
  if (units && unit < 0) p->getTextureUnitStates().at(static_cast<size_t>(unit));
  const bool was = enabled_;
  // Disabled while the old material and indices still stand, so the old unit gets its texture back
  // before the new one is taken.
  SetEnable(false);
  material_ = renderer;
  technique_ = technique;
  pass_ = pass;
  unit_ = units && static_cast<size_t>(unit) < units ? unit : -1;
  SetEnable(was);
}

void SRenderToTexture::SetTextureUnit()
{
  Ogre::TextureUnitState* unit = GetTargetUnit();
  if (!unit) return;
  savedTexture_ = unit->_getTexturePtr();
  // By pointer: a lookup by name searches the material's group, not the
  // pool the texture lives in, and finds nothing to show.
  unit->setTexture(texture_);
  if (material_) SRoot::getSingleton().RemoveGeneratedMaterial(material_.get());
}

void SRenderToTexture::ResetTextureUnit()
{
  if (Ogre::TextureUnitState* unit = GetTargetUnit()) {
    // Reached from the destructor through SetEnable, where an exception getting out would end the
    // program.
    try {
      if (savedTexture_)
        unit->setTexture(savedTexture_);
      else
        unit->setBlank();
    } catch (const Ogre::Exception&) {
      // The unit keeps what it has.
    }
    if (material_) SRoot::getSingleton().RemoveGeneratedMaterial(material_.get());
  }
  savedTexture_.reset();
}

void SRenderToTexture::SetMaterialScheme(std::string scheme)
{
  if (scheme.empty() || scheme == "Default" || scheme == "default" || scheme == "DefaultScheme")
    scheme = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  scheme_ = scheme;
  if (target_ && target_->getNumViewports()) target_->getViewport(0)->setMaterialScheme(scheme_);
}

SCompositor* SRenderToTexture::GetCompositor(const std::string& name) const
{
  const auto it = compositors_.find(name);
  return it == compositors_.end() ? nullptr : it->second;
}

SCompositor* SRenderToTexture::CreateCompositor(const std::string& name, const std::string& scheme)
{
  if (SCompositor* existing = GetCompositor(name)) return existing;
  auto* compositor = new SCompositor(name, scheme);
  if (target_ && target_->getNumViewports()) compositor->SetViewport(target_->getViewport(0));
  AddCompositor(compositor);
  return compositor;
}

// Takes ownership, since ClearCompositors deletes what the map holds. The viewport is not handed
// over here: CreateCompositor does that first, and others get it at the next
// UpdateCompositorViewport.
void SRenderToTexture::AddCompositor(SCompositor* compositor)
{
  const std::string name = compositor->GetName();
  if (compositors_.count(name))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not add Compositor named " + quoted(name) + ", an element with the same name already exist!",
                "SRenderToTexture::AddCompositor");
  compositors_[name] = compositor;
}

void SRenderToTexture::RemoveCompositor(const std::string& name)
{
  const auto it = compositors_.find(name);
  if (it == compositors_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not remove Compositor named " + quoted(name) + ", element not found!",
                "SRenderToTexture::RemoveCompositor");
  // Ownership goes back to the caller: nothing is deleted and the compositor keeps its viewport.
  compositors_.erase(it);
}

void SRenderToTexture::RemoveCompositor(SCompositor* compositor) { RemoveCompositor(compositor->GetName()); }

// Released before it is deleted, so that a renderer exception reaches the
// caller rather than leaving a destructor; the compositor goes either way.
void SRenderToTexture::DeleteCompositor(SCompositor* compositor)
{
  RemoveCompositor(compositor);
  std::unique_ptr<SCompositor> gone(compositor);
  gone->_Release();
}

void SRenderToTexture::DeleteCompositor(const std::string& name)
{
  if (SCompositor* compositor = GetCompositor(name)) DeleteCompositor(compositor);
}

void SRenderToTexture::ClearCompositors()
{
  for (const auto& [name, compositor] : compositors_) delete compositor;
  compositors_.clear();
}

void SRenderToTexture::UpdateCompositorViewport(Ogre::Viewport* viewport)
{
  for (const auto& [name, compositor] : compositors_) compositor->SetViewport(viewport);
}

}  // namespace QV7
