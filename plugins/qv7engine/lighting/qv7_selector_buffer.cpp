// The window's colour-ID selection buffer and the picker the selection
// buffers share.
#include "plugins/qv7engine/lighting/qv7_selector_buffer.h"

#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreRectangle2D.h>
#include <OgreRenderQueue.h>
#include <OgreRenderSystem.h>
#include <OgreRenderTexture.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/lighting/qv7_selector_switcher.h"

namespace QV7 {

namespace {
// Serves twice: as the prefix of each buffer's name and as the resource group of the textures. The
// group a buffer opens for itself has its full name instead.
const std::string kBase = "QV7/Internal/EntitySelector";
const std::string kPicker = "QV7/Internal/EntitySelector/Material/MouseColor";

}  // namespace

void QV7selectorLog(const std::string& where, const Ogre::Exception& e)
{
  Ogre::LogManager::getSingleton().logMessage("An exception has occurred in " + where + " : " + e.getDescription(),
                                              Ogre::LML_NORMAL);
}

void QV7selectorFailIf(const char* step)
{
  // When the failing step is set to this step's name, the step throws as a refusing renderer
  // would, which sends the caller through its own catch block.
  if (QV7selectorFailingStep() == step)
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, std::string(step) + " refused", step);
}

unsigned QV7selectorHalfPowerOfTwo(unsigned v)
{
  // Half the smallest power of two that is at least a third of v: 800 gives 266, then 512, then
  // 256. Values below 6 give 0, so callers apply their own minimum. A third of the largest
  // unsigned still fits under the top power of two, so the doubling cannot overflow.
  v /= 3;
  if (v <= 1) return 0;
  unsigned p = 1;
  while (p < v) p <<= 1;
  return p / 2;
}

void QV7selectorForget(Ogre::TexturePtr& texture)
{
  // A null texture is accepted, so failure paths can pass both textures without knowing which were
  // made.
  if (!texture) return;
  // Copied, because the name is still needed for the removal after this reference to the texture
  // is dropped.
  const std::string name = texture->getName();
  texture.reset();
  Ogre::TextureManager::getSingleton().remove(name, Ogre::RGN_AUTODETECT);
}

Ogre::PixelFormat QV7selectorFormat(bool alpha)
{
  // The format used when there is no engine root to choose one.
  Ogre::PixelFormat format = Ogre::PF_A8R8G8B8;
  if (SRoot* root = SRoot::getSingletonPtr()) root->GetRttPixelFormat(format, alpha, false);
  return format;
}

std::string QV7selectorName(const std::string& owner) { return kBase + "/" + owner; }

bool QV7selectorDepthAllowed(bool asked, const std::string& renderSystem, const Ogre::RenderSystemCapabilities* caps)
{
  // Colour and depth share one multiple render target, so depth needs a renderer that accepts
  // surfaces of different bit depths. Unknown capabilities count as a refusal.
  return asked && renderSystem != "Vulkan Rendering Subsystem" && caps &&
         caps->hasCapability(Ogre::RSC_MRT_DIFFERENT_BIT_DEPTHS);
}

float QV7selectorDecodeDepth(const Ogre::ColourValue& c)
{
  // The channels act as digits in base 256, red the most significant: red 0.5 and green 0.5 with
  // the rest 0 give 0.5 + 0.001953125 = 0.501953125.
  return c.r + c.g / 256.0f + c.b / 65536.0f + c.a / 16777216.0f;
}

std::pair<unsigned, unsigned> QV7selectorTextureSize(unsigned w, unsigned h, bool nonPowerOfTwo)
{
  // A 1920 by 1080 window gives 480 by 270. With only power-of-two textures the sides give 512 and
  // 256, and the larger is used for both: 512 by 512.
  unsigned tw = w / 4, th = h / 4;
  if (!nonPowerOfTwo) tw = th = std::max(QV7selectorHalfPowerOfTwo(w), QV7selectorHalfPowerOfTwo(h));
  // A minimised or tiny window can come out as 0, which is no valid texture size.
  return {std::max(1u, tw), std::max(1u, th)};
}

int QV7selectorScale(int x, unsigned texture, unsigned size)
{
  // Truncates, so the last source pixel stays inside the texture: 1919 of 1920 on 480 texels is
  // 479.75, hence 479. The size must not be 0; texel() rejects all positions for an empty source
  // before calling this.
  return static_cast<int>(static_cast<float>(texture) / static_cast<float>(size) * x);
}

bool QV7selectorNonPowerOfTwo()
{
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  // Without a render system or capabilities, support is assumed.
  return !caps || caps->hasCapability(Ogre::RSC_NON_POWER_OF_2_TEXTURES);
}

std::string& QV7selectorFailingStep()
{
  // One string for the whole process, handed out by reference so that callers can set it; it
  // affects all selection buffers at once.
  static std::string step;
  return step;
}

void SSelectorPicker::Create(const std::string& name, const Ogre::MaterialPtr& material, bool alpha,
                             const std::string& where)
{
  // Makes Create repeatable: whatever an earlier call built is released first.
  Delete();
  material_ = material;
  try {
    QV7selectorFailIf("CreatePicker");
    // The target is a single pixel. Sample draws the quad with the picker material onto it, so
    // reading a position copies back one pixel rather than the whole selection texture.
    texture_ = Ogre::TextureManager::getSingleton().createManual(name + "/Picker", kBase, Ogre::TEX_TYPE_2D, 1, 1, 1,
                                                                 0, QV7selectorFormat(alpha), Ogre::TU_RENDERTARGET);
    texture_->load();
  } catch (const Ogre::Exception& e) {
    QV7selectorLog(where, e);
    QV7selectorForget(texture_);
    // Nothing else has been built at this point, so the picker is left empty.
    return;
  }
  Ogre::HardwarePixelBufferSharedPtr buffer = texture_->getBuffer();
  target_ = buffer->getRenderTarget();
  // Drawn on request by Sample, not with each frame.
  target_->setAutoUpdated(false);
  bytes_.assign(buffer->getSizeInBytes(), 0);
  // The box only points into bytes_, so the vector must not be resized while the box exists.
  box_ = std::make_unique<Ogre::PixelBox>(buffer->getWidth(), buffer->getHeight(), buffer->getDepth(),
                                          buffer->getFormat(), bytes_.data());

  scene_ = Ogre::Root::getSingleton().createSceneManager("DefaultSceneManager", name + "/Picker/Scene");
  Ogre::AxisAlignedBox size(-1, -1, -1, 1, 1, 1);
  int depth = 0;
  scene_->setOption("Size", &size);
  scene_->setOption("Depth", &depth);
  for (Ogre::uint8 group : {25, 75, 50, 49}) scene_->getRenderQueue()->getQueueGroup(group)->setShadowsEnabled(false);
  camera_ = scene_->createCamera(name + "/Picker/Camera");
  scene_->getRootSceneNode()->attachObject(camera_);
  camera_->setFarClipDistance(100);
  camera_->setNearClipDistance(0.1f);
  Ogre::Viewport* viewport = target_->addViewport(camera_, 0, 0, 0, 1, 1);
  viewport->setOverlaysEnabled(false);
  viewport->setShadowsEnabled(false);

  // The quad is made with texture coordinates, and is created here rather than by the scene
  // manager, so Delete has to free it.
  quad_ = new Ogre::Rectangle2D(true, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  quad_->setCastShadows(false);
  try {
    quad_->setMaterial(material_);
  } catch (const Ogre::Exception& e) {
    // A refused material is logged and the picker is still completed.
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription(),
                                                Ogre::LML_NORMAL);
  }
  quad_->setRenderQueueGroup(0);
  scene_->getRootSceneNode()->attachObject(quad_);
  quad_->setCorners(-1, 1, 1, -1);
  // setCorners recomputes the bounds, so the infinite box is set after it; it keeps the quad from
  // being culled by the camera.
  quad_->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  quad_->setVisible(true);
}

void SSelectorPicker::Delete()
{
  // Each part is tested on its own, so this also works after a partial Create or a second call.
  // The quad must leave the scene's root node before it is freed and before the scene goes.
  if (quad_) {
    quad_->detachFromParent();
    delete quad_;
    quad_ = nullptr;
  }
  if (scene_) {
    scene_->destroyAllCameras();
    Ogre::Root::getSingleton().destroySceneManager(scene_);
    scene_ = nullptr;
    camera_ = nullptr;
  }
  if (target_) {
    target_->removeAllViewports();
    // The texture's buffer owns the target, so the pointer is just cleared, before the texture is
    // removed.
    target_ = nullptr;
  }
  if (texture_) {
    Ogre::TextureManager::getSingleton().remove(texture_->getHandle());
    texture_.reset();
  }
  // The box goes before the bytes it points to.
  box_.reset();
  bytes_.clear();
  bytes_.shrink_to_fit();
}

bool SSelectorPicker::Sample(const Ogre::TexturePtr& texture, int x, int y, unsigned w, unsigned h,
                             Ogre::ColourValue& out)
{
  try {
    Ogre::Pass* pass = material_->getTechnique(0)->getPass(0);
    // The position is passed as a fraction of the texture: x 120 of 480 becomes 0.25.
    pass->getFragmentProgramParameters()->setNamedConstant(
        "inMouse", Ogre::Vector2(static_cast<float>(x) / w, static_cast<float>(y) / h));
    // Pickers get the same material by name, so position and texture are set again before each
    // draw; what another picker left there must not be used.
    pass->getTextureUnitState(0)->setTexture(texture);
    // The pixel has to be drawn before it is copied below; nothing else updates this target.
    target_->update(true);
    if (!box_ || bytes_.empty()) {
      // Without memory to read into, the sample still succeeds and reports white.
      out = Ogre::ColourValue::White;
      return true;
    }
    target_->copyContentsToMemory(Ogre::Box(0, 0, 1, 1), *box_, Ogre::RenderTarget::FB_AUTO);
    out = box_->getColourAt(0, 0, 0);
    return true;
  } catch (const Ogre::Exception&) {
    // A renderer error counts as no sample, and the callers turn it into no hit or depth 0.
    return false;
  }
}

bool SSelectorTargets::Open(bool withDepth)
{
  // A group name can exist once, so two live buffers cannot share an owner name. The group is made
  // before the steps that can leave the buffer unusable, so Close is right in either case.
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup(name_, false);
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  depth_ = system && QV7selectorDepthAllowed(withDepth, system->getName(), system->getCapabilities());
  pickerMaterial_ = Ogre::MaterialManager::getSingleton().getByName(kPicker, Ogre::RGN_AUTODETECT);
  return pickerMaterial_ != nullptr;
}

void SSelectorTargets::Close()
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // The textures are in the common group and are not reached from here; the buffers call Delete
  // before Close.
  groups.unloadResourceGroup(name_, true);
  groups.clearResourceGroup(name_);
  groups.destroyResourceGroup(name_);
}

std::unique_ptr<SSubEntitySelectorMaterialSwitcher> SSelectorTargets::MakeSwitcher(
    Ogre::RenderTargetListener* listener)
{
  try {
    return std::make_unique<SSubEntitySelectorMaterialSwitcher>(name_, UseDepthBuffer());
  } catch (const Ogre::Exception& e) {
    // Without its base materials the buffer is inert, as without picker.
    QV7selectorLog("SSubEntitySelectorMaterialSwitcher::SSubEntitySelectorMaterialSwitcher", e);
    Delete(listener);
    DeletePicker();
    // Without the material texel() rejects every position, and CreateBuffers no longer rebuilds.
    pickerMaterial_.reset();
    return nullptr;
  }
}

bool SSelectorTargets::Create(unsigned w, unsigned h, std::pair<unsigned, unsigned> texture, bool autoUpdated,
                              const std::string& where)
{
  // The sizes are recorded before anything can fail. After a failure the source size therefore
  // already matches, and it is the missing target that makes Stale ask for another attempt.
  std::tie(textureWidth_, textureHeight_) = texture;
  scaled_ = true;
  sourceWidth_ = w;
  sourceHeight_ = h;
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  try {
    QV7selectorFailIf("CreateTexture");
    // Alpha is asked for when there is a depth texture, so that both surfaces of the multiple
    // render target are requested in the same format.
    texture_ = textures.createManual(name_ + "/Texture", kBase, Ogre::TEX_TYPE_2D, textureWidth_, textureHeight_, 1,
                                     0, QV7selectorFormat(depth_), Ogre::TU_RENDERTARGET);
    texture_->load();
    if (depth_) {
      depthTexture_ = textures.createManual(name_ + "/Texture/Depth", kBase, Ogre::TEX_TYPE_2D, textureWidth_,
                                            textureHeight_, 1, 0, QV7selectorFormat(true), Ogre::TU_RENDERTARGET);
      depthTexture_->load();
    }
  } catch (const Ogre::Exception& e) {
    QV7selectorLog(where, e);
    // If just the depth texture fails, the colour texture goes as well: the caller gets the full
    // set or nothing.
    QV7selectorForget(texture_);
    QV7selectorForget(depthTexture_);
    return false;
  }
  target_ = texture_->getBuffer()->getRenderTarget();
  target_->setAutoUpdated(autoUpdated);
  // Targets with lower priority numbers are drawn first, so this one comes after them.
  target_->setPriority(100);
  if (depthTexture_) {
    depthTarget_ = depthTexture_->getBuffer()->getRenderTarget();
    depthTarget_->setAutoUpdated(false);
    depthTarget_->setPriority(100);
    // The multiple render target now draws both surfaces; leaving the colour target on would draw
    // the scene into it a second time.
    target_->setAutoUpdated(false);
    mrt_ = Ogre::Root::getSingleton().getRenderSystem()->createMultiRenderTarget(name_ + "/Texture/MRT");
    mrt_->bindSurface(0, target_);
    mrt_->bindSurface(1, depthTarget_);
    mrt_->setAutoUpdated(autoUpdated);
  }
  return true;
}

std::vector<Ogre::Viewport*> SSelectorTargets::AddViewports(Ogre::Camera* camera, const Ogre::Viewport* like) const
{
  std::vector<Ogre::Viewport*> made;
  // The colour target comes first, so the front of the result is its viewport; the window buffer
  // relies on that. The others are skipped while null.
  for (Ogre::RenderTarget* t : {static_cast<Ogre::RenderTarget*>(target_),
                                static_cast<Ogre::RenderTarget*>(depthTarget_), static_cast<Ogre::RenderTarget*>(mrt_)}) {
    if (!t) continue;
    // Position and size of a viewport are fractions of its target, so those of the window viewport
    // fit the smaller texture unchanged.
    Ogre::Viewport* v = like ? t->addViewport(camera, like->getZOrder(), like->getLeft(), like->getTop(),
                                              like->getWidth(), like->getHeight())
                             : t->addViewport(camera, 0, 0, 0, 1, 1);
    v->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
    v->setOverlaysEnabled(false);
    v->setSkiesEnabled(false);
    v->setShadowsEnabled(false);
    // The same name under which the buffers register their switcher; with another scheme the
    // switcher would not be asked for materials.
    v->setMaterialScheme(name_);
    // The mask can only be narrowed: what the window viewport hides is hidden from selection too.
    v->setVisibilityMask((like ? like : v)->getVisibilityMask() & kSelectorVisibilityMask);
    made.push_back(v);
  }
  return made;
}

void SSelectorTargets::Listen(Ogre::RenderTargetListener* listener)
{
  // The listener goes on the one target that draws, so a frame brings one pair of callbacks.
  if (mrt_) mrt_->addListener(listener);
  else target_->addListener(listener);
}

void SSelectorTargets::Delete(Ogre::RenderTargetListener* listener)
{
  // The multiple render target goes first: it binds the other two.
  if (mrt_) {
    mrt_->removeListener(listener);
    mrt_->removeAllViewports();
    Ogre::Root::getSingleton().getRenderSystem()->destroyRenderTarget(name_ + "/Texture/MRT");
    mrt_ = nullptr;
  }
  if (target_) {
    // The listener may have been on the multiple render target instead; removing one that is not
    // registered does nothing.
    target_->removeListener(listener);
    target_->removeAllViewports();
    target_ = nullptr;
  }
  if (depthTarget_) {
    depthTarget_->removeAllViewports();
    depthTarget_ = nullptr;
  }
  // The textures go last, because the render targets cleared above belong to their buffers.
  QV7selectorForget(texture_);
  QV7selectorForget(depthTexture_);
}

bool SSelectorTargets::Stale(unsigned w, unsigned h, bool force) const
{
  // A missing target counts as stale whatever the size, so a failed Create is tried again at the
  // next size update.
  return w != sourceWidth_ || h != sourceHeight_ || force || !target_;
}

bool SSelectorTargets::Listened(Ogre::RenderTarget* target) const
{
  return target && (target == target_ || target == mrt_);
}

void SSelectorTargets::CreatePicker(const std::string& where)
{
  DeletePicker();
  // The material is used without a test, so callers check it first, through Open or
  // HasPickerMaterial.
  pickerMaterial_->load();
  picker_.Create(name_, pickerMaterial_, depth_, where);
}

// Source pixels become texels; at or beyond the source's size, like
// negative ones, they are outside.
bool SSelectorTargets::texel(int& x, int& y, const Ogre::TexturePtr& texture) const
{
  if (!pickerMaterial_ || !picker_.Exists() || !texture) return false;
  // The negative test comes before the casts to unsigned. A source width or height of 0 rejects
  // every position, which also keeps the scaling below from dividing by 0.
  if (x < 0 || y < 0 || static_cast<unsigned>(x) >= sourceWidth_ || static_cast<unsigned>(y) >= sourceHeight_)
    return false;
  if (scaled_) {
    // x and y are changed in place, so after success the caller's values are texels, ready for
    // Sample.
    x = QV7selectorScale(x, textureWidth_, sourceWidth_);
    y = QV7selectorScale(y, textureHeight_, sourceHeight_);
  }
  return true;
}

bool SSelectorTargets::Colour(int x, int y, Ogre::ColourValue& out)
{
  if (!texel(x, y, texture_) || !picker_.Sample(texture_, x, y, textureWidth_, textureHeight_, out)) return false;
  // Whatever alpha the texture holds is replaced, so the colour handed on differs only in red,
  // green and blue.
  out.a = 1.0f;
  return true;
}

float SSelectorTargets::Depth(int x, int y)
{
  // Without a depth buffer there is no depth texture and the answer is 0, the same as for a
  // position outside or a failed sample.
  if (!texel(x, y, depthTexture_)) return 0;
  Ogre::ColourValue colour;
  if (!picker_.Sample(depthTexture_, x, y, textureWidth_, textureHeight_, colour)) return 0;
  return QV7selectorDecodeDepth(colour);
}

SSubEntitySelectorBuffer::SSubEntitySelectorBuffer(SWindow* window, bool withDepth)
    : name_(QV7selectorName(window->GetName())),
      window_(window),
      targets_(name_),
      windowTarget_(window->GetOgreRenderWindowPointer())
{
  if (!targets_.Open(withDepth)) return;
  // No viewport has been added yet, so this makes the texture without selection viewports.
  CreateTexture(windowTarget_->getWidth(), windowTarget_->getHeight());
  CreatePicker();
  switcher_ = targets_.MakeSwitcher(this);
}

SSubEntitySelectorBuffer::~SSubEntitySelectorBuffer()
{
  // The overlay's material refers to the selection texture, so it goes before the texture does.
  DeleteDebugOverlay();
  DeleteTexture();
  DeletePicker();
  targets_.Close();
  switcher_.reset();
}

// The selection viewport stays null until the texture is next created, as by UpdateBufferSize with
// force. Adding a viewport twice keeps the first entry.
void SSubEntitySelectorBuffer::AddViewport(SViewPort* viewport) { viewports_.emplace(viewport, nullptr); }

void SSubEntitySelectorBuffer::RemoveViewport(SViewPort* viewport) { viewports_.erase(viewport); }

Ogre::Viewport* SSubEntitySelectorBuffer::GetSelectionViewport(SViewPort* viewport) const
{
  auto it = viewports_.find(viewport);
  return it == viewports_.end() ? nullptr : it->second;
}

void SSubEntitySelectorBuffer::UpdateBufferSize(const bool& force)
{
  if (!targets_.HasPickerMaterial() || !windowTarget_) return;
  const unsigned w = windowTarget_->getWidth(), h = windowTarget_->getHeight();
  // Makes repeated calls cheap: an unchanged window size with a live target returns here.
  if (!targets_.Stale(w, h, force)) return;
  try {
    DeleteTexture();
    CreateTexture(w, h);
  } catch (const Ogre::Exception&) {
  }
}

void SSubEntitySelectorBuffer::DestroyBuffers()
{
  DeleteTexture();
  DeletePicker();
}

void SSubEntitySelectorBuffer::CreateBuffers()
{
  DeleteTexture();
  DeletePicker();
  if (!targets_.HasPickerMaterial()) return;
  CreateTexture(windowTarget_->getWidth(), windowTarget_->getHeight());
  CreatePicker();
}

void SSubEntitySelectorBuffer::CreateTexture(const unsigned& width, const unsigned& height)
{
  if (!targets_.Create(width, height, QV7selectorTextureSize(width, height, QV7selectorNonPowerOfTwo()), true,
                       "SSubEntitySelectorBuffer::CreateTexture"))
    return;
  // The loop walks a copy, so storing the new selection viewports in viewports_ does not touch the
  // map being walked.
  const std::map<SViewPort*, Ogre::Viewport*> copy = viewports_;
  for (const auto& [viewport, unused] : copy) {
    // A viewport without a camera keeps a null selection viewport until a later creation.
    if (!viewport->GetCamera()) continue;
    Ogre::Camera* camera = viewport->GetCamera()->GetOgreCameraPointer();
    Ogre::Viewport* shown = viewport->GetOgreViewPortPointer();
    // Adding viewports rebinds the camera to them and can change its aspect ratio; the window's
    // ratio and viewport are restored below so the visible picture stays the same.
    const Ogre::Real aspect = camera->getAspectRatio();
    const std::vector<Ogre::Viewport*> made = targets_.AddViewports(camera, shown);
    camera->setAspectRatio(aspect);
    camera->_notifyViewport(shown);
    // A window viewport that clears nothing still gets clean selections.
    unsigned clear = Ogre::FBT_COLOUR | Ogre::FBT_DEPTH;
    // Colour alone or depth alone is copied from the window viewport; if it clears both or
    // neither, both are cleared.
    if (viewport->GetClearColor() && !viewport->GetClearDepth()) clear = Ogre::FBT_COLOUR;
    if (!viewport->GetClearColor() && viewport->GetClearDepth()) clear = Ogre::FBT_DEPTH;
    for (Ogre::Viewport* v : made) v->setClearEveryFrame(true, clear);
    viewports_[viewport] = made.front();
  }
  targets_.Listen(this);
}

void SSubEntitySelectorBuffer::DeleteTexture()
{
  targets_.Delete(this);
  // The selection viewports were destroyed with their targets. The entries stay, so the next
  // CreateTexture can fill them again.
  for (auto& [viewport, selection] : viewports_) selection = nullptr;
}

void SSubEntitySelectorBuffer::CreatePicker()
{
  targets_.CreatePicker("SSubEntitySelectorBuffer::CreatePicker");
}

void SSubEntitySelectorBuffer::DeletePicker() { targets_.DeletePicker(); }

void SSubEntitySelectorBuffer::preRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  if (!switcher_ || !targets_.Listened(event.source)) return;
  switcher_->ResetSwitcher();
  for (const auto& [viewport, selection] : viewports_) {
    if (!viewport->GetCamera()) continue;
    Ogre::Camera* camera = viewport->GetCamera()->GetOgreCameraPointer();
    // Wireframe and point cameras still fill the ID colours.
    if (camera->getPolygonMode() != Ogre::PM_SOLID) {
      // A camera shared by two viewports is recorded once: on the second visit it is already
      // solid, so its real mode is not overwritten.
      polygonModes_.emplace(camera, camera->getPolygonMode());
      camera->setPolygonMode(Ogre::PM_SOLID);
    }
    // For this update the camera belongs to the selection viewport; postRenderTargetUpdate gives
    // it back to the window's.
    if (selection) camera->_notifyViewport(selection);
  }
  Ogre::MaterialManager::getSingleton().addListener(switcher_.get(), name_);
}

void SSubEntitySelectorBuffer::postRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  if (targets_.Listened(event.source) && event.source->isActive()) {
    // Undoes the changes of preRenderTargetUpdate, so that the window is drawn with its own
    // viewports and polygon modes.
    for (const auto& [viewport, selection] : viewports_)
      if (selection && selection->getCamera()) selection->getCamera()->_notifyViewport(viewport->GetOgreViewPortPointer());
    for (const auto& [camera, mode] : polygonModes_) camera->setPolygonMode(mode);
    // Emptied so that the next update records the modes afresh and does not restore one the camera
    // has since left.
    polygonModes_.clear();
    if (switcher_) switcher_->ResetPriorizedObject();
  }
  if (switcher_) Ogre::MaterialManager::getSingleton().removeListener(switcher_.get(), name_);
}

Ogre::SubEntity* SSubEntitySelectorBuffer::GetSelectedSubEntity(int x, int y)
{
  Ogre::ColourValue colour;
  if (!targets_.Colour(x, y, colour)) return nullptr;
  return switcher_ ? switcher_->GetSubEntity(colour) : nullptr;
}

float SSubEntitySelectorBuffer::GetSelectedZdepth(int x, int y) { return targets_.Depth(x, y); }

void SSubEntitySelectorBuffer::CreateDebugOverlay()
{
  // An overlay that exists is kept, and without a texture there is nothing to show.
  if (debugOverlay_ || !targets_.GetTexture()) return;
  debugMaterial_ = Ogre::MaterialManager::getSingleton().create(name_ + "/Material/DebugOverlay", name_);
  Ogre::Technique* technique = debugMaterial_->getTechnique(0);
  technique->getPass(0)->createTextureUnitState()->setTexture(targets_.GetTexture());
  // Shows the ID colours as they are in the texture, unchanged by scene lights.
  technique->setLightingEnabled(false);
  Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
  debugOverlay_ = overlays.create(name_ + "/Overlay/DebugOverlay");
  debugPanel_ = static_cast<Ogre::OverlayContainer*>(
      overlays.createOverlayElement("Panel", name_ + "/Overlay/DebugOverlayPanel"));
  debugPanel_->setMetricsMode(Ogre::GMM_RELATIVE);
  // Relative metrics run from 0 to 1, so the panel covers the lower right quarter of the window.
  debugPanel_->setPosition(0.5f, 0.5f);
  debugPanel_->setDimensions(0.5f, 0.5f);
  debugPanel_->setMaterial(debugMaterial_);
  debugOverlay_->add2D(debugPanel_);
  debugOverlay_->show();
}

void SSubEntitySelectorBuffer::DeleteDebugOverlay()
{
  if (!debugOverlay_) return;
  Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
  // The panel leaves the overlay before it is destroyed, so the overlay does not hold a dead
  // element when it is destroyed in turn.
  debugOverlay_->remove2D(debugPanel_);
  overlays.destroyOverlayElement(debugPanel_);
  overlays.destroy(debugOverlay_);
  debugOverlay_ = nullptr;
  debugPanel_ = nullptr;
  // The root is told while debugMaterial_ still keeps the material alive; the manager's entry and
  // this last reference go afterwards.
  if (SRoot* root = SRoot::getSingletonPtr()) root->RemoveGeneratedMaterial(debugMaterial_.get());
  Ogre::MaterialManager::getSingleton().remove(debugMaterial_->getHandle());
  debugMaterial_.reset();
}

}  // namespace QV7
