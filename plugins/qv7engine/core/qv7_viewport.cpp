// Viewports: the renderer viewport with the engine's settings, the camera
// it shows, compositors and post effects, picks and projections.
#include "plugins/qv7engine/core/qv7_viewport.h"

#include <OgreCompositorChain.h>
#include <OgreCompositorInstance.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreMaterialManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <memory>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_window.h"

namespace QV7 {

namespace {
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
void logRendererError(const Ogre::Exception& e)
{
  Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
}
// A handler whose constructor raises a renderer exception becomes null instead of failing the
// whole viewport. That is why the later uses of ssao_ and hdr_ test for null first.
template <class Handler>
Handler* makeHandler(SViewPort* viewport)
{
  try {
    return new Handler(viewport);
  } catch (const Ogre::Exception& e) {
    logRendererError(e);
    return nullptr;
  }
}
}  // namespace

// After a deletion other than the last, the count of viewports names a
// z-order still taken, which the renderer refuses: one above the highest
// is always free.
SViewPort::SViewPort(SWindow* window, SCamera* camera, int, float& left, float& top, float& width, float& height)
    : window_(window)
{
  Ogre::RenderWindow* target = window->GetOgreRenderWindowPointer();
  int zOrder = 0;
  // With z-orders 0 and 2 left after a deletion, the loop ends at 3, while the count of 2 would
  // collide with the one still taken. An empty window gives 0.
  for (unsigned short i = 0; i < target->getNumViewports(); i++)
    zOrder = std::max(zOrder, target->getViewport(i)->getZOrder() + 1);
  viewport_ = target->addViewport(camera ? camera->GetOgreCameraPointer() : nullptr, zOrder, left, top, width, height);
  viewport_->setVisibilityMask(0xFFFFFFFF);
  // Both handlers receive this object while it is half built: viewport_ is set, but camera_ is
  // still null and the listener is not attached, so their constructors must not count on
  // GetCamera.
  ssao_ = makeHandler<SSsaoHandler>(this);
  hdr_ = makeHandler<SHdrHandler>(this);
  if (camera) {
    // As with SetCamera, the camera leaves the viewport that showed it
    // before: no viewport keeps a camera that is not its own to forget.
    if (SViewPort* before = camera->getCurrentViewPort()) before->camera_ = nullptr;
    camera_ = camera;
    camera->SetCurrentViewPort(this);
  }
  viewport_->addListener(this);
  viewport_->setMaterialScheme(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
}

// Teardown runs opposite to use: notifications stop first, then the handlers and compositors go
// while the renderer viewport they were made for still exists, and that viewport goes last. The
// window must still be alive here, since its render target does the removing.
SViewPort::~SViewPort()
{
  viewport_->removeListener(this);
  delete ssao_;
  ssao_ = nullptr;
  delete hdr_;
  hdr_ = nullptr;
  ClearCompositors();
  // The camera outlives the viewport, so it has to drop its pointer to this object.
  if (camera_) camera_->SetCurrentViewPort(nullptr);
  // The renderer finds the viewport by z-order and destroys it, so viewport_ must not be used
  // after this call.
  window_->GetOgreRenderWindowPointer()->removeViewport(viewport_->getZOrder());
}

// All four values are fractions of the window, not pixels: 0.5 for the width is half the window.
// The renderer reports the change through viewportDimensionsChanged, so under GL the enabled
// compositors are remade as part of this call.
void SViewPort::SetPositionAndSize(float left, float top, float width, float height)
{
  viewport_->setDimensions(left, top, width, height);
  window_->RefreshSelector(false);
}

// Takes a size in pixels and turns it into fractions of the current window, keeping left and top
// as they are. In a window of 800 by 600, a request for 400 by 300 gives 0.5 and 0.5.
void SViewPort::ResizeToWindow(int width, int height)
{
  // The floor of 1 keeps the divisions below defined when the window reports a size of zero.
  const int w = std::max(1, static_cast<int>(window_->GetWidth()));
  const int h = std::max(1, static_cast<int>(window_->GetHeight()));
  const float rw = static_cast<float>(width) / w, rh = static_cast<float>(height) / h;
  QV7ww.MMechostr(16, "QV7ViewportResize %i %i %f %f\n", w, h, rw, rh);
  SetPositionAndSize(GetLeft(), GetTop(), rw, rh);
  window_->RefreshSelector(false);
}

// A renderer exception while drawing is logged and dropped here, so the caller cannot tell a
// failed update from a good one.
void SViewPort::Update()
{
  try {
    viewport_->update();
  } catch (const Ogre::Exception& e) {
    logRendererError(e);
  }
}

// The setters call this after changing viewport_, so that the window can carry the new state over
// to the stereo setup. The overlay flag is passed as true only by SetOverlayEnable and the shadow
// flag only by SetShadowsEnabled.
void SViewPort::synchStereo(bool overlays, bool shadows) { window_->SynchStereoViewportSetup(this, overlays, shadows); }

void SViewPort::SetBackgroundColour(int colour)
{
  viewport_->setBackgroundColour(ConversionTools::KivoToOgreColorRGBA(colour));
  synchStereo(false, false);
}
int SViewPort::GetBackgroundColor() const { return ConversionTools::OgreToKivoColorRGBA(viewport_->getBackgroundColour()); }
void SViewPort::SetShadowsEnabled(bool on)
{
  viewport_->setShadowsEnabled(on);
  synchStereo(false, true);
}
void SViewPort::SetSkyEnable(bool on)
{
  viewport_->setSkiesEnabled(on);
  synchStereo(false, false);
}
void SViewPort::SetOverlayEnable(bool on)
{
  viewport_->setOverlaysEnabled(on);
  synchStereo(true, false);
}

// A compositor chain compiling with none of its compositors on gives the
// viewport back the clearing it had when the chain was made: compiled
// first, the chain keeps the flags set here.
void SViewPort::applyClearFlags()
{
  // With colour off and depth on, buffers holds the depth bit alone and the frame keeps the old
  // colours. With both off it is 0, which also turns clearing off altogether.
  const unsigned buffers = (clearColour_ ? Ogre::FBT_COLOUR : 0) | (clearDepth_ ? Ogre::FBT_DEPTH : 0);
  Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
  if (manager.hasCompositorChain(viewport_)) manager.getCompositorChain(viewport_)->_compile();
  viewport_->setClearEveryFrame(buffers != 0, buffers);
  window_->RefreshSelector(false);
}
void SViewPort::SetClearDepth(bool on)
{
  clearDepth_ = on;
  applyClearFlags();
}
void SViewPort::SetClearColor(bool on)
{
  clearColour_ = on;
  applyClearFlags();
}

void SViewPort::SetVisibilityMask(uint32_t mask)
{
  viewport_->setVisibilityMask(mask);
  window_->RefreshSelector(false);
  synchStereo(false, false);
}
void SViewPort::SetVisibilityMaskIndexEnable(int index, bool on)
{
  // The index wraps instead of failing: 33 selects bit 1, and -1, converted to unsigned first,
  // selects bit 31. The getter wraps the same way, so both agree on every index.
  const uint32_t bit = 1u << (static_cast<unsigned>(index) % 32);
  const uint32_t mask = GetVisibilityMask();
  SetVisibilityMask(on ? (mask | bit) : (mask & ~bit));
}
bool SViewPort::GetVisibilityMaskIndexEnable(int index) const
{
  return (GetVisibilityMask() >> (static_cast<unsigned>(index) % 32)) & 1u;
}

void SViewPort::SetMaterialScheme(const std::string& name)
{
  // These spellings all select the shader generator's default scheme. "DefaultScheme" is among
  // them because GetMaterialScheme reports the default under that name, so its answer can be
  // passed back in.
  const bool isDefault = name.empty() || name == "Default" || name == "default" || name == "DefaultScheme";
  viewport_->setMaterialScheme(isDefault ? Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME : name);
  synchStereo(false, false);
}

std::string SViewPort::GetMaterialScheme() const
{
  std::string scheme = viewport_->getMaterialScheme();
  // "ShaderGenerator" is 15 characters long, so "ShaderGeneratorDefaultScheme" is reported as
  // "DefaultScheme". Names without that word come back unchanged.
  if (scheme.find("ShaderGenerator") != std::string::npos) scheme.erase(0, 15);
  return scheme;
}

// Detaches the old camera completely before attaching the new one, and keeps three links in step:
// the renderer viewport's camera, camera_ here, and the camera's own pointer to its viewport. Null
// is allowed and leaves the viewport showing nothing.
void SViewPort::SetCamera(SCamera* camera)
{
  if (camera_) {
    // Done while camera_ still names the old camera, before any link to it is cut.
    window_->RestoreStereoCamera(this);
    SCamera* old = camera_;
    // Cleared before the old camera is told, so anything that asks this viewport during the call
    // already sees no camera.
    camera_ = nullptr;
    old->SetCurrentViewPort(nullptr);
  }
  if (camera) {
    Ogre::Camera* c = camera->GetOgreCameraPointer();
    viewport_->setCamera(c);
    // A camera with automatic aspect takes the shape of this viewport, so 800 by 600 pixels gives
    // about 1.33; any other camera keeps the ratio it had. The height is floored at 1 to avoid
    // dividing by zero.
    const float ratio = c->getAutoAspectRatio()
                            ? static_cast<float>(GetWidthPixels()) / std::max(1, GetHeightPixels())
                            : c->getAspectRatio();
    // A camera shown here leaves the viewport that showed it before.
    if (SViewPort* before = camera->getCurrentViewPort(); before && before != this) before->camera_ = nullptr;
    camera->SetCurrentViewPort(this);
    c->setAspectRatio(ratio);
    // Comes after the aspect ratio is set, so the stereo side is handed a camera that already has
    // its final ratio.
    window_->UpdateStereoCamera(this, c);
    // The generator pointer is null when the shader system is not running. Otherwise the scheme is
    // invalidated so that its shaders are generated again.
    if (auto* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr())
      generator->invalidateScheme(viewport_->getMaterialScheme());
    // Switching the handler off and on makes it set itself up again with the new camera in the
    // renderer viewport. The calls go straight to the handler, so ssaoEnabled_ keeps its value.
    // camera_ is still null at this point.
    if (ssao_ && ssaoEnabled_) {
      ssao_->SetEnable(false);
      ssao_->SetEnable(true);
    }
    camera_ = camera;
    window_->RefreshSelector(true);
  } else {
    viewport_->setCamera(nullptr);
    window_->UpdateStereoCamera(this, nullptr);
    camera_ = nullptr;
  }
  window_->GetParentRoot()->UpdateCamera(this);
}

// Projects a world position to pixels counted from the viewport's own top left corner; the
// viewport's offset in the window is not added. False means no camera, a point level with or
// behind the camera, or one outside the view, and pixel is then left untouched.
bool SViewPort::GetScreenPosFromWorldPos(const Ogre::Vector3& position, Ogre::Vector2& pixel) const
{
  if (!camera_) return false;
  Ogre::Camera* c = camera_->GetOgreCameraPointer();
  // A camera looks down its negative z axis, so a point in front has a smaller projection on that
  // axis than the camera itself. With the camera at the origin, unrotated, a point at z -10 gives
  // -10 < 0 and passes.
  const Ogre::Vector3 z = c->getDerivedOrientation().zAxis();
  if (!(z.dotProduct(position) - z.dotProduct(c->getDerivedPosition()) < 0)) return false;
  const Ogre::Vector4 p =
      c->getProjectionMatrix() * (c->getViewMatrix() * Ogre::Vector4(position.x, position.y, position.z, 1));
  const float sx = p.x / p.w, sy = p.y / p.w;
  // Dividing by w gave coordinates from -1 to 1 across the view, and both tests together keep just
  // that range.
  if ((sx + 1) / 2 < 0 || sx > 1 || (sy + 1) / 2 < 0 || sy > 1) return false;
  pixel.x = GetWidthPixels() * (sx + 1) / 2;
  // Projected y grows upwards and pixel y downwards, hence the flip: at a height of 600, sy of 0.5
  // gives 600 * (1 - 0.75) = 150.
  pixel.y = GetHeightPixels() * (1 - (sy + 1) / 2);
  return true;
}

// Takes window pixels, unlike GetScreenPosFromWorldPos, which gives viewport pixels. With a
// viewport starting at 100 and 400 wide, x of 300 becomes 0.5, the middle. The result is the point
// at that distance along the ray, and direction receives the ray's direction. Raises when no
// camera is attached.
Ogre::Vector3 SViewPort::RayCastCamera(int x, int y, float distance, Ogre::Vector3& direction) const
{
  if (!camera_ || !camera_->GetOgreCameraPointer())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "There is now active camera on viewport",
                "SViewPort::RayCastCamera");
  const Ogre::Ray ray = camera_->GetOgreCameraPointer()->getCameraToViewportRay(
      static_cast<float>(x - GetLeftPixels()) / GetWidthPixels(),
      static_cast<float>(y - GetTopPixels()) / GetHeightPixels());
  direction = ray.getDirection();
  return ray.getOrigin() + distance * ray.getDirection();
}

void SViewPort::SetSSAOEnable(bool on)
{
  // Without a handler the flag stays false, so GetSSAOEnable does not claim an effect that cannot
  // run. The flag is also set after the handler call, so an exception there leaves it unchanged.
  if (!ssao_) return;
  ssao_->SetEnable(on);
  ssaoEnabled_ = on;
}
void SViewPort::SetHDREnable(bool on)
{
  if (hdr_) hdr_->SetEnable(on);
}
// The blur, effect and gamma setters are static calls that name no viewport, so the value is not
// tied to this one. This viewport's handler only decides whether the call is made.
void SViewPort::SetHDRBlurAmount(float v)
{
  if (hdr_) SHdrHandler::SetBlurAmount(v);
}
void SViewPort::SetHDREffectAmount(float v)
{
  if (hdr_) SHdrHandler::SetEffectAmount(v);
}
void SViewPort::SetHDRGamma(float v)
{
  if (hdr_) SHdrHandler::SetGamma(v);
}

SCompositor* SViewPort::CreateCompositor(const std::string& name, const std::string& scheme)
{
  // An existing compositor of that name is returned as it is, and the scheme argument is then
  // ignored.
  if (SCompositor* existing = GetCompositor(name)) return existing;
  SCompositor* compositor = new SCompositor(this, name, scheme);
  AddCompositor(compositor);
  return compositor;
}

// On success the viewport owns the compositor and deletes it in ClearCompositors or
// DeleteCompositor. When the name is taken it raises before storing anything, so the caller still
// owns the object.
void SViewPort::AddCompositor(SCompositor* compositor)
{
  const std::string& name = compositor->GetName();
  if (compositors_.count(name))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not add Compositor named " + quoted(name) + ", an element with the same name already exist!",
                "SViewPort::AddCompositor");
  compositors_[name] = compositor;
}

SCompositor* SViewPort::GetCompositor(const std::string& name) const
{
  const auto it = compositors_.find(name);
  return it == compositors_.end() ? nullptr : it->second;
}

// Only takes the entry out of the map. The compositor is not deleted, and owning it passes to the
// caller.
void SViewPort::RemoveCompositor(const std::string& name)
{
  const auto it = compositors_.find(name);
  if (it == compositors_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not remove Compositor named " + quoted(name) + ", element not found!",
                "SViewPort::RemoveCompositor");
  compositors_.erase(it);
}

// Released before it is deleted, so that a renderer exception reaches the
// caller rather than leaving a destructor; the compositor goes either way.
void SViewPort::DeleteCompositor(SCompositor* compositor)
{
  RemoveCompositor(compositor);
  std::unique_ptr<SCompositor> gone(compositor);
  gone->_Release();
}

void SViewPort::DeleteCompositor(const std::string& name)
{
  SCompositor* compositor = GetCompositor(name);
  // Raises for an unknown name, so the null that GetCompositor returned in that case never reaches
  // _Release below.
  RemoveCompositor(name);
  std::unique_ptr<SCompositor> gone(compositor);
  gone->_Release();
}

void SViewPort::ClearCompositors()
{
  // The map is emptied only after the loop, so a compositor's destructor must not remove itself
  // from it; that would break the iteration.
  for (const auto& [name, compositor] : compositors_) delete compositor;
  compositors_.clear();
}

void SViewPort::RegisterStereoViewport() { window_->RegisterStereoViewport(this); }
void SViewPort::UnregisterStereoViewport() { window_->UnregisterStereoViewport(this); }
bool SViewPort::IsStereoViewportRegistered() const { return window_->IsStereoViewportRegistered(this); }
bool SViewPort::UpdateStereoCompositorState(const std::string& compositor, bool enable)
{
  return window_->UpdateStereoCompositorState(this, compositor, enable);
}
void SViewPort::UpdateStereoCamera(Ogre::Camera* camera) { window_->UpdateStereoCamera(this, camera); }
void SViewPort::RestoreStereoCamera() { window_->RestoreStereoCamera(this); }
void SViewPort::UpdateStereoCameraMatrix(Ogre::Camera* camera) { window_->UpdateStereoCameraMatrix(this, camera); }

// A pixel outside the viewport picks nothing; the window, which keeps its
// last pick for a pixel outside every viewport, is not asked.
SRaycastResult SViewPort::RayCast(int x, int y)
{
  if (x < 0 || y < 0 || x > GetWidthPixels() || y > GetHeightPixels()) return SRaycastResult();
  return window_->RayCast(x + GetLeftPixels(), y + GetTopPixels());
}

// Works in two ways. Without a selector buffer it casts a geometric ray into the camera's scene.
// With one, the buffer names the sub-entity under the pixel and the rest of the method fills in
// details about it.
SRaycastResult SViewPort::RayCast(int x, int y, SSubEntitySelectorBuffer* picking)
{
  SRaycastResult result;
  const float nx = static_cast<float>(x - GetLeftPixels()) / std::max(1, GetWidthPixels());
  const float ny = static_cast<float>(y - GetTopPixels()) / std::max(1, GetHeightPixels());
  // Dereferences camera_ unchecked, so it may be called only where a camera is known to be set.
  // The ray takes its direction from the pixel, but starts at the camera's global position.
  auto cameraRay = [&] {
    Ogre::Ray ray = camera_->GetOgreCameraPointer()->getCameraToViewportRay(std::abs(nx), std::abs(ny));
    ray.setOrigin(camera_->GetGlobalPosition());
    return ray;
  };
  if (!picking) {
    if (camera_) {
      const Ogre::Ray ray = cameraRay();
      result.viewport = this;
      camera_->GetParentScene()->GetSimpleRayCast(ray, result);
    }
    return result;
  }
  Ogre::SubEntity* picked = picking->GetSelectedSubEntity(x, y);
  if (!picked) return result;
  // The buffer yields a renderer pointer, while callers want the sub-entity's position within its
  // parent, so it is searched for by identity.
  int index = -1;
  Ogre::Entity* parent = picked->getParent();
  for (unsigned i = 0; i < parent->getNumSubEntities(); i++)
    if (parent->getSubEntity(i) == picked) index = static_cast<int>(i);
  if (!camera_) {
    result.subEntityIndex = index;
    return result;
  }
  // A renderer entity the engine did not make names no engine object:
  // only its sub-entity index is known.
  const Ogre::Any& bound = picked->getUserObjectBindings().getUserAny("SEntity");
  // The pointer form of any_cast gives null for an empty or differently typed binding instead of
  // raising, so both the cast and the pointer it holds are tested.
  SEntity* const* engine = Ogre::any_cast<SEntity*>(&bound);
  if (engine && *engine) {
    float vx = nx, vy = ny;
    if (window_->GetSelectorMode() == SWindow::SELECTOR_MESH) {
      result = SRaycast::Cast(camera_, vx, vy, picked, false);
    } else {
      SEntity* entity = *engine;
      SScene* scene = entity->GetParentScene();
      SMaterial* material = scene->GetMaterial(entity->GetGroupName(), picked->getMaterialName(), true);
      if (material && material->GetAssociatedWidget()) {
        // A widget needs the texture coordinate under the pointer.
        result = SRaycast::Cast(camera_, vx, vy, picked, true);
      } else {
        scene->GetSimpleRayCast(cameraRay(), entity, result);
        // The buffer has already shown that this entity is under the pixel, so when the ray cast
        // reports nothing the pick still names the entity and its scene.
        if (!result.scene) {
          result.entity = entity;
          result.entityName = entity->GetName();
          result.scene = scene;
          result.sceneName = scene->GetName();
        }
        result.viewport = this;
        result.material = material;
      }
    }
  }
  // Set last because the casts above replace the whole result, which would wipe an index stored
  // earlier.
  result.subEntityIndex = index;
  return result;
}

// Adds what the viewport itself drew to the statistics of the render targets that its enabled
// compositors write to, as triangles or as batches.
size_t SViewPort::renderedCount(bool faces) const
{
  if (!viewport_) return 0;
  size_t total = 0;
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  if (compositors.hasCompositorChain(viewport_)) {
    Ogre::CompositorChain* chain = compositors.getCompositorChain(viewport_);
    for (Ogre::CompositorInstance* instance : chain->getCompositorInstances()) {
      if (!instance->getEnabled()) continue;
      for (Ogre::CompositionTargetPass* pass : instance->getTechnique()->getTargetPasses()) {
        Ogre::RenderTarget* target = nullptr;
        try {
          // The lookup raises for an output name it cannot resolve. The target then stays null and
          // the pass adds nothing.
          target = instance->getRenderTarget(pass->getOutputName());
        } catch (const Ogre::Exception&) {
        }
        if (target) total += faces ? target->getStatistics().triangleCount : target->getStatistics().batchCount;
      }
    }
  }
  return total + (faces ? viewport_->_getNumRenderedFaces() : viewport_->_getNumRenderedBatches());
}
size_t SViewPort::GetNumRenderedFaces() const { return renderedCount(true); }
size_t SViewPort::GetNumRenderedBatches() const { return renderedCount(false); }

// Compositor textures are made at the viewport's size: remade after a
// resize under GL.
void SViewPort::viewportDimensionsChanged(Ogre::Viewport* viewport)
{
  SRoot* root = window_->GetParentRoot();
  if (root->GetRenderSystem() != SRoot::QV7_OPENGL) return;
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  if (!compositors.hasCompositorChain(viewport)) return;
  for (Ogre::CompositorInstance* instance : compositors.getCompositorChain(viewport)->getCompositorInstances()) {
    // Disabled instances are skipped, since the off and on below would leave them switched on.
    if (!instance->getEnabled()) continue;
    instance->setEnabled(false);
    instance->setEnabled(true);
  }
}

// Called by the material manager when a material has no technique for the active scheme. It logs
// the miss and offers the first technique of the engine's internal default material. Null,
// returned when that material is absent or has no techniques, leaves the choice to the renderer's
// own handling.
Ogre::Technique* SViewPort::handleSchemeNotFound(unsigned short, const Ogre::String& schemeName,
                                                 Ogre::Material* material, unsigned short, const Ogre::Renderable*)
{
  QV7ww.MMechostr(16, ">>>>>>>>> Material scheme missed : %s for material : %s\n", schemeName.c_str(),
                  material ? material->getName().c_str() : "");
  Ogre::MaterialPtr fallback =
      Ogre::MaterialManager::getSingleton().getByName("QV7/Internal/Default", "QV7/Internal");
  if (!fallback || fallback->getNumTechniques() == 0) return nullptr;
  return fallback->getTechnique(0);
}

}  // namespace QV7
