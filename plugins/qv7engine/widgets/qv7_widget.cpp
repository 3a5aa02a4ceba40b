// The widget base: texture, own material, overlay or rectangle, target
// unit of a material widget, placement and stereo layout.
#include "plugins/qv7engine/widgets/qv7_widget.h"

#include <OgreBitwise.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayManager.h>
#include <OgrePanelOverlayElement.h>
#include <OgreRectangle2D.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace QV7 {

namespace {
const char* const kInternalGroup = "QV7/Internal";
const char* const kBlackPixel = "blackpix.jpg";

// The cast keeps the low 16 bits and does not saturate: 65535 stays as it is, 65536 becomes 0.
uint16_t clampToShort(uint32_t v) { return static_cast<uint16_t>(v); }

void logException(const Ogre::Exception& e)
{
  Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
}
}  // namespace

// Largest power of two not above v. The shifts copy the highest set bit into every lower one, and
// taking away half leaves that bit alone: 100 becomes 127, and 127 - 63 = 64. Zero gives zero.
uint32_t prevPOW2(uint32_t v)
{
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return v - (v >> 1);
}

void SWidget::standardConstructor(SScene* scene, int32_t x, int32_t y, uint16_t width,
                                  uint16_t height, SViewPort* viewport, const std::string& type)
{
  // Each renderer resource of the widget is named from this prefix through resourceName, so it
  // must be set before anything is created.
  resourcePrefix_ = std::string(kInternalGroup) + "/Widgets/" + type;
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
  scene_ = scene;
  viewport_ = viewport;
  currentViewport_ = viewport ? viewport->GetOgreViewPortPointer() : nullptr;
  type_ = type;
}

SWidget::SWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width, uint16_t height,
                 SViewPort* viewport, uint32_t zOrder, const std::string& type)
    : SData(name)
{
  standardConstructor(scene, x, y, width, height, viewport, type);
  // The kind is set before the creation calls because ApplyMaterialParameters and SetPosition,
  // both reached from them, branch on it.
  isOverlay_ = true;
  alphaThreshold_ = 0.04f;
  ignoreTransparentPixels_ = true;
  zOrder_ = zOrder;
  try {
    if (!isBitmapType()) CreateTexture(true);
    CreateMaterial();
    CreateOverlay();
  } catch (...) {
    // A constructor that throws never reaches the destructor, so whatever was made is released
    // here, in reverse order. Each of these calls accepts a part that was never created.
    DestroyOverlay();
    DestroyMaterial();
    DestroyTexture();
    throw;
  }
}

SWidget::SWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width, uint16_t height,
                 SViewPort* viewport, const std::string& type)
    : SData(name)
{
  standardConstructor(scene, x, y, width, height, viewport, type);
  // The rectangle kind follows the same steps as the overlay one, with a scene rectangle in place
  // of the panel; CreateMaterial also reads this flag to turn off depth and lighting.
  isRectangle_ = true;
  try {
    if (!isBitmapType()) CreateTexture(true);
    CreateMaterial();
    Create2D();
  } catch (...) {
    Destroy2D();
    DestroyMaterial();
    DestroyTexture();
    throw;
  }
}

SWidget::SWidget(SScene* scene, const std::string& name, uint16_t width, uint16_t height, SMaterial* material,
                 uint16_t technique, uint16_t pass, uint16_t unit, const std::string& type)
    : SData(name)
{
  standardConstructor(scene, 0, 0, width, height, nullptr, type);
  // Every index is checked before the material is bound, so that a refused
  // widget leaves it as it was.
  Ogre::MaterialPtr target = material ? material->getOgreMaterialPointer() : Ogre::MaterialPtr();
  // The order of the tests matters: each index is checked before the next test uses it to reach
  // into the material.
  if (!target || technique >= target->getNumTechniques() ||
      pass >= target->getTechnique(technique)->getNumPasses() ||
      unit >= target->getTechnique(technique)->getPass(pass)->getNumTextureUnitStates())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "Cannot show widget \"" + name + "\" on the material: no technique " + std::to_string(technique) +
                    ", pass " + std::to_string(pass) + " or texture unit " + std::to_string(unit),
                "SWidget::SWidget");
  material->SetAssociatedWidget(this);
  engineMaterial_ = material;
  targetMaterial_ = target;
  if (SRoot* root = SRoot::getSingletonPtr()) root->RemoveGeneratedMaterial(targetMaterial_.get());
  targetPass_ = target->getTechnique(technique)->getPass(pass);
  targetUnit_ = targetPass_->getTextureUnitState(unit);
  // What the widget will change on the pass and unit is recorded before the first change, since
  // restoreTargetUnit has no other source for these values.
  savedSourceBlend_ = targetPass_->getSourceBlendFactor();
  savedDestBlend_ = targetPass_->getDestBlendFactor();
  savedDepthWrite_ = targetPass_->getDepthWriteEnabled();
  savedTextureName_ = targetUnit_->getTextureName();
  if (!savedTextureName_.empty()) savedTexture_ = targetUnit_->_getTexturePtr();
  savedUnit_ = std::make_unique<Ogre::TextureUnitState>(targetPass_, *targetUnit_);
  // A copied unit shares its sampler with the original: the saved one gets
  // its own, so that the filtering kept is the construction's.
  Ogre::SamplerPtr kept = Ogre::TextureManager::getSingleton().createSampler();
  *kept = *targetUnit_->getSampler();
  savedUnit_->setSampler(kept);
  // A second, private copy carries the widget's own look. It can be changed while the widget is
  // hidden, and showTargetUnit copies it to the material's unit.
  ownedWidgetUnit_ = std::make_unique<Ogre::TextureUnitState>(targetPass_, *targetUnit_);
  widgetUnit_ = ownedWidgetUnit_.get();
  if (!isBitmapType()) CreateTexture(true);
}

// The material or target unit is released before the texture it shows. A hidden material widget
// skips the restore, because Hide has already put the unit back.
SWidget::~SWidget()
{
  if (isOverlay_) {
    DestroyOverlay();
    DestroyMaterial();
  } else if (isRectangle_) {
    Destroy2D();
    DestroyMaterial();
  } else if (savedUnit_) {
    removeGeneratedTarget();
    if (visible_) {
      restoreTargetUnit();
      SMaterial::CleanUpGeneratedTechniques(targetMaterial_.get());
    }
    widgetUnit_ = nullptr;
    ownedWidgetUnit_.reset();
    savedUnit_.reset();
    savedTexture_.reset();
  }
  DestroyTexture();
  SWidgetManager* manager = SWidgetManager::getSingletonPtr();
  // Done after the overlay is gone, so that the remaining widgets are ordered anew.
  if (isOverlay_ && manager) manager->UpdateWidgetsZOrder();
  if (engineMaterial_) engineMaterial_->SetAssociatedWidget(nullptr);
}

void SWidget::removeGeneratedTarget()
{
  if (SRoot* root = SRoot::getSingletonPtr()) root->RemoveGeneratedMaterial(targetMaterial_.get());
}

// --- texture ----------------------------------------------------------------

void SWidget::CreateTexture(bool alpha)
{
  // The new texture takes the same resource name, so the old one must leave the texture manager
  // first.
  DestroyTexture();
  Ogre::RenderSystem* system = Ogre::Root::getSingletonPtr() ? Ogre::Root::getSingleton().getRenderSystem() : nullptr;
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  // Only ever switched on here; once set, it also changes the result of bitmapTextureSize for
  // later calls.
  if (caps && !caps->hasCapability(Ogre::RSC_NON_POWER_OF_2_TEXTURES)) compensateNPOT_ = true;

  uint32_t w, h;
  if (isBitmapType()) {
    // For bitmap types the two fields are input and output at once: they hold the source size on
    // entry and the texture size afterwards. A second call without setting them again would apply
    // the ratio to an already scaled size.
    std::tie(w, h) = bitmapTextureSize(textureWidth_, textureHeight_);
  } else {
    w = clampToShort(static_cast<uint32_t>(width_ * textureRatio_));
    h = clampToShort(static_cast<uint32_t>(height_ * textureRatio_));
    if (compensateNPOT_) {
      // Rounds up to a power of two, then halves: 300 becomes 512, then 256. A size of 1 ends as 0
      // here and is raised back to 1 below.
      w = Ogre::Bitwise::firstPO2From(std::max(w, 1u)) / 2;
      h = Ogre::Bitwise::firstPO2From(std::max(h, 1u)) / 2;
    }
  }
  textureWidth_ = clampToShort(std::max(w, 1u));
  textureHeight_ = clampToShort(std::max(h, 1u));
  QV7ww.MMechostr(16, ">>>> Widget texture creation : %ix%i", textureWidth_, textureHeight_);

  Ogre::PixelFormat format = Ogre::PF_A8R8G8B8;
  // Without a root the format stays the 32-bit one set above.
  if (SRoot* root = SRoot::getSingletonPtr()) root->GetRttPixelFormat(format, alpha, false);
  const std::string group = targetPass_ ? targetPass_->getResourceGroup() : std::string(kInternalGroup);
  try {
    // The widget is passed as the manual loader, which is why loadResource is called when the
    // renderer loads the texture again. A renderer exception is logged and leaves texture_ null,
    // and callers have to test for that.
    texture_ = Ogre::TextureManager::getSingleton().createManual(
        resourceName("/Texture/"), group, Ogre::TEX_TYPE_2D, textureWidth_, textureHeight_, 1, 0, format,
        Ogre::TU_DYNAMIC_WRITE_ONLY_DISCARDABLE, this, false, 0);
  } catch (const Ogre::Exception& e) {
    logException(e);
    texture_.reset();
  }
  if (texture_) {
    Ogre::HardwarePixelBufferSharedPtr surface = texture_->getBuffer();
    const Ogre::PixelBox& box =
        surface->lock(Ogre::Box(0, 0, surface->getWidth(), surface->getHeight()), Ogre::HardwareBuffer::HBL_DISCARD);
    // New texture memory has undefined content, so it is cleared to zero. The row pitch counts
    // pixels, not bytes, hence the factor for the element size: 128 rows of pitch 256 at 4 bytes
    // are 131072 bytes.
    std::memset(box.data, 0, box.getHeight() * box.rowPitch * Ogre::PixelUtil::getNumElemBytes(box.format));
    surface->unlock();
  }
  // Called after a failure too, so that the units go blank instead of keeping the destroyed
  // texture.
  bindTexture();
}

// Texture size for a bitmap source, after the ratio. With compensation both sides round up to
// powers of two, and both are halved if either exceeds 512: 300x200 gives 512x256, while 600x200
// gives 1024x256 and then 512x128. Without compensation the scaled size is returned unchanged and
// may be zero.
std::pair<uint32_t, uint32_t> SWidget::bitmapTextureSize(uint32_t width, uint32_t height) const
{
  uint32_t w = clampToShort(static_cast<uint32_t>(width * textureRatio_));
  uint32_t h = clampToShort(static_cast<uint32_t>(height * textureRatio_));
  if (compensateNPOT_) {
    w = Ogre::Bitwise::firstPO2From(std::max(w, 1u));
    h = Ogre::Bitwise::firstPO2From(std::max(h, 1u));
    if (w > 512 || h > 512) {
      w /= 2;
      h /= 2;
    }
  }
  return {w, h};
}

// Points the units at the current texture. A material widget updates its private unit every time,
// but the material's own unit only while visible, since a hidden widget has given that unit back.
// During the overlay and rectangle constructors no unit exists yet, so this does nothing and
// CreateMaterial binds the texture.
void SWidget::bindTexture()
{
  if (widgetUnit_ && targetUnit_) {
    widgetUnit_->setTextureName(resourceName("/Texture/"));
    if (texture_) widgetUnit_->setTexture(texture_);
    widgetUnit_->removeAllEffects();
    widgetUnit_->setTextureAddressingMode(Ogre::TAM_WRAP);
    if (visible_) {
      targetUnit_->removeAllEffects();
      targetUnit_->setTextureAddressingMode(Ogre::TAM_WRAP);
      if (texture_)
        targetUnit_->setTexture(texture_);
      else
        targetUnit_->setBlank();
      // Material variants generated from the target were built with the earlier texture, so they
      // are dropped whenever the unit changes.
      removeGeneratedTarget();
    }
    removeSsaoTechniques();
  } else if (ownMaterial_ && widgetUnit_) {
    if (texture_)
      widgetUnit_->setTexture(texture_);
    else
      widgetUnit_->setBlank();
  }
}

// Every technique whose scheme is an ambient-occlusion one, each once.
void SWidget::removeSsaoTechniques()
{
  Ogre::Material* material = targetPass_->getParent()->getParent();
  // The index stays put after a removal because the later techniques move down by one. If 1 and 2
  // both match, removing 1 brings the old 2 to index 1, where the next pass finds it.
  for (unsigned short i = 0; i < material->getNumTechniques();) {
    if (material->getTechnique(i)->getSchemeName().find("/Ssao/") != std::string::npos)
      material->removeTechnique(i);
    else
      i++;
  }
}

// The renderer's callback for a manual texture: it makes the storage again but puts no pixels in
// it. Derived widgets add their picture after calling this.
void SWidget::loadResource(Ogre::Resource* resource)
{
  if (auto* texture = dynamic_cast<Ogre::Texture*>(resource)) texture->createInternalResources();
}

// Leaves the units alone; CreateTexture rebinds them afterwards through bindTexture, and the
// destructor has dealt with them beforehand.
void SWidget::DestroyTexture()
{
  if (!texture_) return;
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  texture_->unload();
  textures.remove(texture_);
  texture_.reset();
}

// --- own material, overlay, rectangle ---------------------------------------

void SWidget::CreateMaterial()
{
  DestroyMaterial();
  ownMaterial_ =
      Ogre::MaterialManager::getSingleton().create(resourceName("/Overlays/Panels/Materials/"), kInternalGroup);
  // A newly created material already has one technique with one pass, so both can be fetched
  // without a check.
  Ogre::Pass* pass = ownMaterial_->getTechnique(0)->getPass(0);
  widgetUnit_ = pass->createTextureUnitState();
  widgetUnit_->setTextureAddressingMode(Ogre::TAM_WRAP);
  widgetUnit_->setTextureFiltering(Ogre::TFO_BILINEAR);
  try {
    pass->setVertexProgram("QV7/VS/OVERLAY", true);
    pass->setFragmentProgram("QV7/FP/OVERLAY", true);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "Warning : Overlay programm not found : %s", e.getDescription().c_str());
    // An empty name takes the program off the pass, so the widget is drawn by the fixed pipeline
    // where there is one. ApplyMaterialParameters then finds no fragment program and sets no
    // opacity constant.
    pass->setVertexProgram("");
    pass->setFragmentProgram("");
  }
  try {
    if (texture_)
      widgetUnit_->setTexture(texture_);
    else
      widgetUnit_->setTextureName(kBlackPixel);
    widgetUnit_->setNumMipmaps(0);
  } catch (const Ogre::Exception&) {
    // The unit then shows what the renderer could make of it.
  }
  if (isRectangle_) {
    // The rectangle is drawn as a background, so it must neither be hidden by depth nor hide what
    // is drawn after it.
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
    pass->setLightingEnabled(false);
    ownMaterial_->setReceiveShadows(false);
  }
  ApplyMaterialParameters(pass, widgetUnit_);
}

void SWidget::DestroyMaterial()
{
  // This return also protects material widgets: they have no own material, and their widgetUnit_
  // belongs to ownedWidgetUnit_.
  if (!ownMaterial_) return;
  SMaterial::CleanUpGeneratedTechniques(ownMaterial_.get());
  ownMaterial_->unload();
  Ogre::MaterialManager::getSingleton().remove(ownMaterial_);
  ownMaterial_.reset();
  // The unit belonged to the pass just removed, so the pointer would dangle if kept.
  widgetUnit_ = nullptr;
}

void SWidget::CreateOverlay()
{
  DestroyOverlay();
  Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
  panel_ = static_cast<Ogre::PanelOverlayElement*>(
      overlays.createOverlayElement("Panel", resourceName("/Overlays/Panels/")));
  // Pixel metrics come before the dimensions, which would otherwise be read as fractions of the
  // screen.
  panel_->setMetricsMode(Ogre::GMM_PIXELS);
  panel_->setMaterial(ownMaterial_);
  panel_->setDimensions(width_, height_);
  overlay_ = overlays.create(resourceName("/Overlays/"));
  overlay_->add2D(panel_);
  // SetPosition stops early unless both the overlay and the panel exist, so it comes after both
  // are made.
  SetPosition(x_, y_);
  overlay_->show();
}

void SWidget::DestroyOverlay()
{
  // The overlay manager can already be gone at shutdown; the pointers are then only cleared.
  Ogre::OverlayManager* overlays = Ogre::OverlayManager::getSingletonPtr();
  if (panel_ && overlays) overlays->destroyOverlayElement(panel_);
  panel_ = nullptr;
  if (overlay_ && overlays) overlays->destroy(overlay_);
  overlay_ = nullptr;
}

// Needs a scene with a live scene manager, both here and in Destroy2D. The widget owns the
// rectangle itself, while the node belongs to the scene manager.
void SWidget::Create2D()
{
  Destroy2D();
  rectangle_ = new Ogre::Rectangle2D(true, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  SetPosition(x_, y_);
  rectangle_->setMaterial(ownMaterial_);
  rectangle_->setCastShadows(false);
  rectangle_->setRenderQueueGroup(Ogre::RENDER_QUEUE_BACKGROUND);
  // An infinite box keeps the rectangle from being culled, as its corners are screen coordinates
  // and not a place in the scene.
  rectangle_->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  rectangle_->setVisibilityFlags(0x800);
  Ogre::SceneManager* sceneManager = scene_->GetOgreScenePointer();
  rectangleNode_ = sceneManager->getRootSceneNode()->createChildSceneNode(
      resourceName("/Background/"), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  rectangleNode_->attachObject(rectangle_);
  rectangle_->setRenderingDistance(0);
  rectangle_->setRenderingMinPixelSize(0);
}

void SWidget::Destroy2D()
{
  if (rectangleNode_) {
    // The rectangle is detached before it is deleted, so that the node never refers to a freed
    // object.
    rectangleNode_->detachAllObjects();
    Ogre::SceneNode* parent = rectangleNode_->getParentSceneNode();
    if (parent) parent->removeChild(rectangleNode_);
    scene_->GetOgreScenePointer()->destroySceneNode(rectangleNode_);
    rectangleNode_ = nullptr;
  }
  delete rectangle_;
  rectangle_ = nullptr;
}

// --- material parameters ----------------------------------------------------

void SWidget::ApplyMaterialParameters(Ogre::Pass* pass, Ogre::TextureUnitState* unit)
{
  if (!pass || !unit) return;
  const auto sampler = [unit] {
    unit->setTextureAddressingMode(Ogre::TAM_WRAP);
    unit->setTextureFiltering(Ogre::FO_LINEAR, Ogre::FO_LINEAR, Ogre::FO_NONE);
  };
  if (isOverlay_ || isRectangle_) {
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE_MINUS_SOURCE_ALPHA);
    pass->setDepthWriteEnabled(false);
    sampler();
    if (pass->hasFragmentProgram()) {
      try {
        pass->getFragmentProgramParameters()->setNamedConstant("opacity", opacity_);
      } catch (const Ogre::Exception&) {
        // A program without the parameter draws fully opaque.
      }
    }
    return;
  }
  // A hidden material widget must not touch the material. The settings stay in the fields and take
  // effect when Show calls this again.
  if (!visible_) return;
  // Depth writing belongs to the whole pass, so only a widget on the first unit decides it; one on
  // a later unit leaves it as the pass had it.
  const bool firstUnit = pass->getNumTextureUnitStates() && pass->getTextureUnitState(0) == unit;
  if (transparency_ || opacity_ != 1.0f) {
    pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
    if (firstUnit) pass->setDepthWriteEnabled(false);
  } else {
    pass->setSceneBlending(Ogre::SBT_REPLACE);
    if (firstUnit) pass->setDepthWriteEnabled(true);
  }
  sampler();
  // At full opacity the texture's alpha is multiplied by that of the layers before it. Otherwise
  // it is multiplied by the opacity: a texel alpha of 0.8 at opacity 0.5 gives 0.4.
  if (opacity_ == 1.0f)
    unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT, 1, 1);
  else
    unit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1, opacity_, 1);
}

void SWidget::refreshMaterial()
{
  if (isOverlay_ || isRectangle_) {
    if (!ownMaterial_) return;
    Ogre::Technique* technique = ownMaterial_->getTechnique(0);
    if (!technique || !technique->getNumPasses())
      throw std::out_of_range("the widget's own material has no technique or pass");
    ApplyMaterialParameters(technique->getPass(0), widgetUnit_);
    return;
  }
  ApplyMaterialParameters(targetPass_, targetUnit_);
  removeGeneratedTarget();
}

// Copies the alpha operation, the filtering and the effects, but neither the texture nor the
// pass's blending; the callers set those themselves.
void SWidget::takeUnitLook(const Ogre::TextureUnitState& from)
{
  const Ogre::LayerBlendModeEx& alpha = from.getAlphaBlendMode();
  targetUnit_->setAlphaOperation(alpha.operation, alpha.source1, alpha.source2, alpha.alphaArg1, alpha.alphaArg2,
                                 alpha.factor);
  targetUnit_->setTextureFiltering(from.getTextureFiltering(Ogre::FT_MIN), from.getTextureFiltering(Ogre::FT_MAG),
                                   from.getTextureFiltering(Ogre::FT_MIP));
  // Old effects go first, or each Show and Hide would pile up another set. The local copy is
  // needed because addEffect takes a non-const reference.
  targetUnit_->removeAllEffects();
  for (const auto& [kind, effect] : from.getEffects()) {
    Ogre::TextureUnitState::TextureEffect copy = effect;
    targetUnit_->addEffect(copy);
  }
}

// The target unit as it was at construction.
void SWidget::restoreTargetUnit()
{
  // Overlays and rectangles have no saved unit, so the call does nothing for them.
  if (!savedUnit_ || !targetUnit_) return;
  takeUnitLook(*savedUnit_);
  targetPass_->setSceneBlending(savedSourceBlend_, savedDestBlend_);
  targetPass_->setDepthWriteEnabled(savedDepthWrite_);
  try {
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    if (savedTextureName_.empty()) {
      targetUnit_->setBlank();
    } else if (!savedTexture_) {
      targetUnit_->setTextureName(savedTextureName_);
    } else if (textures.getByName(savedTexture_->getName(), savedTexture_->getGroup()) == savedTexture_) {
      targetUnit_->setTexture(savedTexture_);
    } else {
      // Deleted since: the unit shows the black pixel rather than a texture
      // the renderer no longer manages.
      targetUnit_->setTextureName(kBlackPixel);
    }
  } catch (const Ogre::Exception&) {
    targetUnit_->setTextureName(kBlackPixel);
  }
  removeGeneratedTarget();
}

void SWidget::showTargetUnit()
{
  if (!savedUnit_ || !targetUnit_ || !widgetUnit_) return;
  takeUnitLook(*widgetUnit_);
  if (texture_)
    targetUnit_->setTexture(texture_);
  else
    targetUnit_->setBlank();
  // Comes after the copied look because it replaces the alpha operation and filtering with those
  // for the current opacity.
  ApplyMaterialParameters(targetPass_, targetUnit_);
  removeGeneratedTarget();
}

// --- queries ----------------------------------------------------------------

std::pair<int32_t, int32_t> SWidget::GetPosition() const
{
  if (!isOverlay_ && !isRectangle_) return {0, 0};
  return {x_, y_};
}

bool SWidget::GetInputOver(int32_t id) const
{
  return std::find(inputOver_.begin(), inputOver_.end(), id) != inputOver_.end();
}

bool SWidget::HasFocus() const
{
  SWidgetManager* manager = SWidgetManager::getSingletonPtr();
  return manager && manager->GetFocusedWidget() == this;
}

int32_t SWidget::viewportWidth() const { return currentViewport_ ? currentViewport_->getActualWidth() : 0; }
int32_t SWidget::viewportHeight() const { return currentViewport_ ? currentViewport_->getActualHeight() : 0; }

// Where the widget appears once offsets and scale count; scaling keeps its centre. With x = 100,
// width 200, scale 0.5, left offset 0.25 and a viewport 800 wide, the offset adds 0.5 * 0.25 * 800
// = 100 and the centring (200 - 100) / 2 = 50, so the result is 250.
std::pair<int32_t, int32_t> SWidget::GetRealPixelPosition() const
{
  if (!isOverlay_ && !isRectangle_) return GetPosition();
  const int32_t w = viewportWidth(), h = viewportHeight();
  const int32_t dx = w > 1 ? static_cast<int32_t>(scale_.x * leftOffset_ * w) : 1;
  const int32_t dy = h > 1 ? static_cast<int32_t>(scale_.y * topOffset_ * h) : 1;
  const int32_t scaledW = static_cast<int32_t>(width_ * scale_.x);
  const int32_t scaledH = static_cast<int32_t>(height_ * scale_.y);
  return {x_ + dx + (width_ - scaledW) / 2, y_ + dy + (height_ - scaledH) / 2};
}

std::pair<uint16_t, uint16_t> SWidget::GetRealPixelSize() const
{
  if (!isOverlay_ && !isRectangle_) return GetSize();
  // Fractions are cut off: a width of 301 at scale 0.5 gives 150.
  return {static_cast<uint16_t>(static_cast<int32_t>(width_ * scale_.x)),
          static_cast<uint16_t>(static_cast<int32_t>(height_ * scale_.y))};
}

// --- commands ---------------------------------------------------------------

void SWidget::SetSize(uint16_t width, uint16_t height)
{
  if (width == width_ && height == height_) return;
  // Stored before SetSizeImpl, so an override that reads the fields sees the new size.
  width_ = width;
  height_ = height;
  SetSizeImpl(width, height);
  if (isOverlay_ && panel_) {
    panel_->setDimensions(width, height);
    placement_[1] = width;
    placement_[3] = height;
  } else if (isRectangle_) {
    // A rectangle's size exists only as the distance between its corners, so they are worked out
    // again.
    SetPosition(x_, y_);
  }
}

// Also the way to apply a changed offset, by calling it with the stored position. The meaning of
// placement_ depends on the kind: left, width, top and height for an overlay; left, right, top and
// bottom edges for a rectangle.
void SWidget::SetPosition(int32_t x, int32_t y)
{
  if (isOverlay_) {
    x_ = x;
    y_ = y;
    if (!overlay_ || !panel_) return;
    // Scale and relative place are reset first, so that the new place is not built on the previous
    // one; the real scale is put back at the end.
    overlay_->setScale(1, 1);
    panel_->_setLeft(0);
    panel_->_setTop(0);
    panel_->setPosition(static_cast<Ogre::Real>(x), static_cast<Ogre::Real>(y));
    if (leftOffset_ != 0 || topOffset_ != 0) {
      SRoot* root = SRoot::getSingletonPtr();
      Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
      if (overlays.getViewportWidth() > 0 && overlays.getViewportHeight() > 0) {
        // The update turns the pixel position into the relative one that the two lines below read
        // and add to. It is left out while the device is lost.
        if (!root || !root->isDeviceLost()) panel_->_update();
        if (leftOffset_ != 0) panel_->_setLeft(panel_->_getLeft() + leftOffset_);
        if (topOffset_ != 0) panel_->_setTop(panel_->_getTop() + topOffset_);
      } else if (viewportWidth() > 0 && viewportHeight() > 0) {
        // Before the first frame the overlays know no viewport size (the
        // relative place would be infinite): the offsets are taken as
        // fractions of the widget's own viewport.
        panel_->setPosition(x + leftOffset_ * viewportWidth(), y + topOffset_ * viewportHeight());
      }
    }
    placement_[0] = panel_->getLeft();
    placement_[1] = panel_->getWidth();
    placement_[2] = panel_->getTop();
    placement_[3] = panel_->getHeight();
    overlay_->setScale(scale_.x, scale_.y);
  } else if (isRectangle_) {
    x_ = x;
    y_ = y;
    const int32_t w = viewportWidth(), h = viewportHeight();
    if (w > 5 || h > 5) {
      // Pixels become screen coordinates from -1 to 1, with y pointing up. In an 800x600 viewport,
      // a 400x300 widget at 200, 150 gets left -0.5, right 0.5, top 0.5 and bottom -0.5. If
      // neither viewport side exceeds 5, the earlier placement is kept.
      placement_[0] = 2.0f * x / w - 1;
      placement_[1] = 2.0f * (x + width_) / w - 1;
      placement_[2] = 1 - 2.0f * y / h;
      placement_[3] = 1 - 2.0f * (y + height_) / h;
    }
    if (!rectangle_) return;
    // Scaling here is about the centre of the screen, not of the widget, and the offsets are added
    // unscaled: an offset of 1 moves the rectangle by half the viewport.
    rectangle_->setCorners(scale_.x * placement_[0] + leftOffset_, scale_.y * placement_[2] + topOffset_,
                           scale_.x * placement_[1] + leftOffset_, scale_.y * placement_[3] + topOffset_, false);
    rectangle_->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  }
}

void SWidget::SetLeftOffset(float offset)
{
  leftOffset_ = offset;
  SetPosition(x_, y_);
}

void SWidget::SetTopOffset(float offset)
{
  topOffset_ = offset;
  SetPosition(x_, y_);
}

void SWidget::SetScale(float x, float y)
{
  scale_ = Ogre::Vector2(x, y);
  if (isOverlay_ && overlay_)
    overlay_->setScale(x, y);
  else if (isRectangle_)
    SetPosition(x_, y_);
}

// Stores the wanted order and leaves the ordering among widgets to the manager; the overlay itself
// changes only through _SetOgreOverlayZOrder.
void SWidget::SetZOrder(uint16_t z)
{
  zOrder_ = z;
  if (isOverlay_)
    if (SWidgetManager* manager = SWidgetManager::getSingletonPtr()) manager->UpdateWidgetsZOrder();
}

void SWidget::SetForeground(bool on)
{
  foreground_ = on;
  if (SWidgetManager* manager = SWidgetManager::getSingletonPtr()) manager->UpdateWidgetsZOrder();
}

void SWidget::TakeFocus()
{
  if (SWidgetManager* manager = SWidgetManager::getSingletonPtr()) manager->UpdateFocusedWidget(this);
}

void SWidget::ReleaseFocus()
{
  // Asks first, so that a widget without focus cannot take it from another one. HasFocus being
  // true also proves that the manager exists.
  if (HasFocus()) SWidgetManager::getSingleton().UpdateFocusedWidget(nullptr);
}

void SWidget::SetKeyboardEnable(bool on)
{
  keyboardEnable_ = on;
  SetKeyboardEnableImpl(on);
}

void SWidget::SetMouseEnable(bool on)
{
  mouseEnable_ = on;
  SetMouseEnableImpl(on);
}

void SWidget::SetIgnoreTransparentPixels(bool on, float threshold)
{
  ignoreTransparentPixels_ = on;
  alphaThreshold_ = threshold;
}

void SWidget::SetOpacity(float value)
{
  // Limited to 0 to 1, so 1.5 becomes exactly 1 and counts as fully opaque in the comparisons of
  // ApplyMaterialParameters.
  opacity_ = std::clamp(value, 0.0f, 1.0f);
  refreshMaterial();
}

// Matters for the blending of material widgets; overlays and rectangles blend by alpha either way.
void SWidget::SetTransparency(bool on)
{
  if (on == transparency_) return;
  transparency_ = on;
  SetTransparencyImpl(on);
  refreshMaterial();
}

void SWidget::SetTextureRatio(float ratio)
{
  if (ratio == textureRatio_) return;
  textureRatio_ = ratio;
  // The new texture starts cleared. A bitmap type keeps its texture for now, and the ratio counts
  // from its next CheckSizeAndAlloc.
  if (!isBitmapType()) CreateTexture(true);
}

void SWidget::applyStereoCoordinates(float left, float top, float right, float bottom)
{
  if (isOverlay_ && panel_) {
    panel_->setUV(left, top, right, bottom);
  } else if (isRectangle_ && rectangle_) {
    // The rectangle takes its corners in the order top left, bottom left, top right, bottom right.
    rectangle_->setUVs(Ogre::Vector2(left, top), Ogre::Vector2(left, bottom), Ogre::Vector2(right, top),
                       Ogre::Vector2(right, bottom));
  }
}

void SWidget::SetStereo(StereoMode mode)
{
  if (mode == stereoMode_) return;
  // Set before the call below, because SetStereoEye reads it and returns at once when there is no
  // stereo mode.
  stereoMode_ = mode;
  if (mode != STEREO_NONE)
    SetStereoEye(true);
  else
    applyStereoCoordinates(0, 0, 1, 1);
}

// Selects the half of the texture that holds one eye's picture. Side by side, the left eye gets u
// from 0 to 0.5 and the right eye 0.5 to 1; in the bottom-top layout the left eye gets the lower
// half, v from 0.5 to 1. The choice stays until the next call.
void SWidget::SetStereoEye(bool left)
{
  if (stereoMode_ == STEREO_NONE || (!isOverlay_ && !isRectangle_)) return;
  switch (stereoMode_) {
    case STEREO_SIDE_BY_SIDE:
      applyStereoCoordinates(left ? 0.0f : 0.5f, 0, left ? 0.5f : 1.0f, 1);
      break;
    case STEREO_TOP_BOTTOM:
      applyStereoCoordinates(0, left ? 0.0f : 0.5f, 1, left ? 0.5f : 1.0f);
      break;
    case STEREO_BOTTOM_TOP:
      applyStereoCoordinates(0, left ? 0.5f : 0.0f, 1, left ? 1.0f : 0.5f);
      break;
    default:
      break;
  }
}

void SWidget::Show(bool, uint16_t)
{
  if (visible_) return;
  // Set before showTargetUnit, since ApplyMaterialParameters leaves a material widget alone while
  // this is false.
  visible_ = true;
  if (isOverlay_ && overlay_)
    overlay_->show();
  else if (isRectangle_ && rectangle_)
    rectangle_->setVisible(true);
  else
    showTargetUnit();
  if (HasFocus()) SWidgetManager::getSingleton().UpdateFocusedWidget(nullptr);
}

void SWidget::Hide(bool, uint16_t)
{
  if (!visible_) return;
  if (isOverlay_ && overlay_)
    overlay_->hide();
  else if (isRectangle_ && rectangle_)
    rectangle_->setVisible(false);
  else
    restoreTargetUnit();
  visible_ = false;
}

// Null goes back to the viewport given at construction; without one the current viewport stays.
// The placement is not worked out again here, so it follows the new viewport only from the next
// SetPosition.
void SWidget::SetCurrentViewport(Ogre::Viewport* viewport)
{
  if (viewport)
    currentViewport_ = viewport;
  else if (viewport_)
    currentViewport_ = viewport_->GetOgreViewPortPointer();
}

// Tracks which inputs are over the widget, each id once, and returns whether any remains. With ids
// 1 and 2 over it, removing 1 still returns true and removing 2 returns false. Repeated calls with
// the same values change nothing.
bool SWidget::SetInputOver(int32_t id, bool over)
{
  const auto at = std::find(inputOver_.begin(), inputOver_.end(), id);
  if (over && at == inputOver_.end()) inputOver_.push_back(id);
  if (!over && at != inputOver_.end()) inputOver_.erase(at);
  mouseOver_ = !inputOver_.empty();
  return mouseOver_;
}

std::string SWidget::CheckUrl(const std::string& url)
{
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* scheme : {"http://", "https://", "ftp://", "file://"})
    if (lower.rfind(scheme, 0) == 0) return url;
  return "http://" + url;
}

void SWidget::_SetOgreOverlayZOrder(uint16_t z)
{
  // Rectangles and material widgets have no overlay, so the call has no effect on them.
  if (overlay_) overlay_->setZOrder(z);
}

}  // namespace QV7
