// The dynamic reflection map: its planes, its camera following the viewer,
// its texture and viewport, and the texture unit it projects into.
#include "plugins/qv7engine/envmaps/qv7_dynamic_reflection_map.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/envmaps/qv7_envmap_unit.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace QV7 {

// Renders the scene mirrored in the node's XZ plane and projects the picture through one texture
// unit of a material. SetEnable ties the parts together: it binds the unit, then registers the
// listeners, and from then on preRenderTargetUpdate copies the viewer's camera into the map's own
// before the target draws, while handleSchemeNotFound hides the target material from that pass.
// Changes of size or material switch the map off and on again, so the old unit is restored before
// the new state is bound. Generated names derive from the scheme.
SDynamicReflectionMap::SDynamicReflectionMap(SScene* scene, SViewPort* viewport, const std::string& name)
    : SNode(scene, name, SO_REFLECTION_MAP), viewport_(viewport), scheme_(name + "_QV7_DynamicReflectionMap_Scheme")
{
  // Runs before the planes, camera and texture exist: a constructor that throws never gets its
  // destructor run, so nothing would release them.
  QV7envmapRequireFree("texture_" + scheme_, "QV7_Material_" + scheme_, "SDynamicReflectionMap::SDynamicReflectionMap");
  reflectionPlane_ = makePlane("reflectionPlane", false);
  clipPlane_ = makePlane("CameraClipPlane", false);
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  camera_ = manager->createCamera("camera_" + scheme_);
  cameraNode_ = manager->createSceneNode();
  cameraNode_->attachObject(camera_);
  GetOgreSceneNodePointer()->addChild(cameraNode_);
  // Starting values only: preRenderTargetUpdate overwrites them from the viewer.
  camera_->setFOVy(Ogre::Radian(Ogre::Math::PI / 4));
  camera_->setAspectRatio(1.0f);
  camera_->setNearClipDistance(0.001f);
  camera_->enableReflection(reflectionPlane_);
  camera_->enableCustomNearClipPlane(clipPlane_);
  _CreateReflectionMapTexture(size_);
  transparent_ = QV7envmapTransparent("QV7_Material_" + scheme_, "QV7/TRANSPARENT/REFMAP");
}

SDynamicReflectionMap::~SDynamicReflectionMap()
{
  // Must come first: restoring the unit needs the texture and material still held, because
  // SetEnable does nothing without them.
  SetEnable(false);
  _DeleteReflectionMapTexture();
  SRoot::getSingleton().RemoveGeneratedMaterial(transparent_.get());
  Ogre::MaterialManager::getSingleton().remove(transparent_);
  transparent_.reset();
  // The camera keeps pointers to both planes, so it lets go of them before dropPlane deletes them.
  camera_->disableCustomNearClipPlane();
  camera_->disableReflection();
  Ogre::SceneManager* manager = GetParentScene()->GetOgreScenePointer();
  manager->destroyCamera(camera_);
  manager->destroySceneNode(cameraNode_);
  dropPlane(reflectionPlane_);
  dropPlane(clipPlane_);
}

// The plane passes through the node's origin and is attached to the node, so it moves and turns
// with it. Its normal is local +Y, or -Y when down.
Ogre::MovablePlane* SDynamicReflectionMap::makePlane(const std::string& prefix, bool down)
{
  auto* plane = OGRE_NEW Ogre::MovablePlane(prefix + scheme_);
  plane->normal = down ? Ogre::Vector3::NEGATIVE_UNIT_Y : Ogre::Vector3::UNIT_Y;
  plane->d = 0;
  GetOgreSceneNodePointer()->attachObject(plane);
  plane->setVisible(false);
  return plane;
}

void SDynamicReflectionMap::dropPlane(Ogre::MovablePlane*& plane)
{
  if (!plane) return;
  plane->detachFromParent();
  OGRE_DELETE plane;
  plane = nullptr;
}

void SDynamicReflectionMap::_CreateReflectionMapTexture(const uint32_t& size)
{
  // The new texture takes the same name as the old one, so the old one has to leave the manager
  // first.
  _DeleteReflectionMapTexture();
  try {
    Ogre::PixelFormat format = Ogre::PF_R8G8B8;
    SRoot::getSingleton().GetRttPixelFormat(format, false, false);
    texture_ = Ogre::TextureManager::getSingleton().createManual(
        "texture_" + scheme_, QV7_ENVMAP_TEXTURE_GROUP, Ogre::TEX_TYPE_2D, size, size, 1, Ogre::MIP_DEFAULT, format,
        Ogre::TU_RENDERTARGET | Ogre::TU_AUTOMIPMAP, nullptr, false, 0);
    target_ = texture_->getBuffer()->getRenderTarget();
    // Nothing renders until EnableRendering turns automatic updates on.
    target_->setAutoUpdated(false);
    Ogre::Viewport* viewport = target_->addViewport(camera_, 0, 0, 0, 1, 1);
    viewport->setOverlaysEnabled(false);
    // This scheme is what makes the renderer ask handleSchemeNotFound while the map draws.
    viewport->setMaterialScheme(scheme_);
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
    // A failed creation leaves no texture, and SetEnable then ignores requests.
    _DeleteReflectionMapTexture();
  }
}

void SDynamicReflectionMap::_DeleteReflectionMapTexture()
{
  // Needs target_ to unregister the listener, so it precedes the clearing of that pointer.
  DisableRendering();
  if (!texture_) {
    target_ = nullptr;
    return;
  }
  if (target_) target_->removeAllViewports();
  // The texture's surface takes its render target out of the render
  // system: detached first, it would never be freed.
  target_ = nullptr;
  Ogre::TextureManager::getSingleton().remove(texture_->getHandle());
  texture_.reset();
}

void SDynamicReflectionMap::SetSize(const uint32_t& size)
{
  if (size == size_) return;
  if (!QV7isPowerOfTwo(size))
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Reflection map texture size must be a power of 2 number!",
                "SDynamicReflectionMap::SetSize");
  const bool was = enabled_;
  // Skipping this would leave enabled_ true, so the later SetEnable(was) would return early and
  // the unit would keep the removed texture.
  SetEnable(false);
  _CreateReflectionMapTexture(size);
  size_ = size;
  SetEnable(was);
}

void SDynamicReflectionMap::SetMaterial(SMaterial* material, const int& technique, const int& pass, const int& unit)
{
  if (!material) return;
  const bool was = enabled_;
  // Restores the old unit while material_ and the three indices still point at it. A negative
  // index becomes a huge unsigned one, which QV7envmapUnit rejects as out of range.
  SetEnable(false);
  material_ = material->getOgreMaterialPointer();
  technique_ = static_cast<uint32_t>(technique);
  pass_ = static_cast<uint32_t>(pass);
  unit_ = static_cast<uint32_t>(unit);
  if (material_) SetEnable(was);
}

// A request without a texture or material is dropped, not remembered: enabling first and calling
// SetMaterial afterwards leaves the map off.
void SDynamicReflectionMap::SetEnable(const bool& state)
{
  if (!texture_ || !material_ || state == enabled_) return;
  if (state) {
    // Set before rendering starts and cleared only after it stops, which keeps rendering from
    // being on while the map is disabled.
    enabled_ = true;
    SetTextureUnit();
    EnableRendering();
  } else {
    DisableRendering();
    enabled_ = false;
    ResetTextureUnit();
  }
}

void SDynamicReflectionMap::ForgetViewport(SViewPort* viewport)
{
  if (viewport != viewport_) return;
  // enabled_ and the bound unit stay as they are; EnableRendering refuses to start again once the
  // viewport is null.
  DisableRendering();
  viewport_ = nullptr;
}

void SDynamicReflectionMap::EnableRendering()
{
  if (rendering_ || !target_ || !viewport_) return;
  target_->addListener(this);
  target_->setAutoUpdated(true);
  // For the map's scheme only: registered for every scheme the map would
  // come after the root's resolver, which answers any scheme.
  Ogre::MaterialManager::getSingleton().addListener(this, scheme_);
  rendering_ = true;
}

void SDynamicReflectionMap::DisableRendering()
{
  if (!rendering_) return;
  if (target_) {
    target_->removeListener(this);
    target_->setAutoUpdated(false);
  }
  // Names the same scheme as the registration, so the matching entry is removed.
  Ogre::MaterialManager::getSingleton().removeListener(this, scheme_);
  rendering_ = false;
}

void SDynamicReflectionMap::preRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
  SCamera* viewer = viewport_ ? viewport_->GetCamera() : nullptr;
  if (!viewer) return;
  Ogre::Camera* eye = viewer->GetOgreCameraPointer();
  // World pose, not local: cameraNode_ is a child of the map's node, whose own transform must not
  // shift the viewer's position. The mirroring comes from the camera's reflection plane.
  cameraNode_->_setDerivedPosition(viewer->GetGlobalPosition());
  cameraNode_->_setDerivedOrientation(viewer->GetGlobalOrientation());
  camera_->setFOVy(eye->getFOVy());
  camera_->setNearClipDistance(viewer->GetNearClipDistance());
  camera_->setFarClipDistance(viewer->GetFarClipDistance());
  camera_->setAspectRatio(eye->getAspectRatio());
  camera_->setCustomProjectionMatrix(eye->isCustomProjectionMatrixEnabled(), viewer->GetProjectionMatrix());
  camera_->setCullingFrustum(eye->getCullingFrustum());
  // The viewer in the map's own frame: below the mirror it flips.
  const Ogre::Vector3 p = GetTransformationMatrix().inverse() * viewer->GetTransformationMatrix().getTrans();
  // With normal (0,1,0), d 0 and the viewer at local (0,-3,0) the result is -3, so the planes
  // flip; with normal (0,-1,0) it is 3 and they stay. Exactly on the plane, 0 flips nothing. This
  // happens before the target draws, so the same frame uses the new planes.
  if (reflectionPlane_->normal.dotProduct(p) + reflectionPlane_->d < 0) FlipPlane(!flipped_);
}

void SDynamicReflectionMap::FlipPlane(const bool& state)
{
  if (state == flipped_) return;
  flipped_ = state;
  // The camera releases both planes before they are deleted, and the replacements reuse their
  // names.
  camera_->disableCustomNearClipPlane();
  camera_->disableReflection();
  dropPlane(clipPlane_);
  dropPlane(reflectionPlane_);
  clipPlane_ = makePlane("CameraClipPlane", flipped_ != revert_);
  reflectionPlane_ = makePlane("reflectionPlane", flipped_);
  camera_->enableCustomNearClipPlane(clipPlane_);
  if (!revert_) camera_->enableReflection(reflectionPlane_);
}

void SDynamicReflectionMap::SetRevertClipPlane(const bool& state)
{
  if (state == revert_) return;
  revert_ = state;
  camera_->disableCustomNearClipPlane();
  dropPlane(clipPlane_);
  clipPlane_ = makePlane("CameraClipPlane", revert_);
  camera_->enableCustomNearClipPlane(clipPlane_);
  if (revert_)
    camera_->disableReflection();
  else
    camera_->enableReflection(reflectionPlane_);
}

Ogre::Technique* SDynamicReflectionMap::handleSchemeNotFound(unsigned short, const Ogre::String& schemeName,
                                                             Ogre::Material* material, unsigned short,
                                                             const Ogre::Renderable*)
{
  // Null leaves the choice to other listeners, so only the target material is replaced and other
  // objects draw normally.
  if (schemeName != scheme_ || material != material_.get() || !transparent_ || !transparent_->getNumTechniques())
    return nullptr;
  return transparent_->getTechnique(0);
}

void SDynamicReflectionMap::SetTextureUnit()
{
  Ogre::TextureUnitState* unit = QV7envmapUnit(material_, technique_, pass_, unit_);
  // With no unit at the indices nothing is saved or bound, though the map still counts as enabled.
  if (!unit) return;
  // Everything changed below is saved first, for ResetTextureUnit.
  savedTexture_ = unit->_getTexturePtr();
  const Ogre::Sampler::UVWAddressingMode& modes = unit->getTextureAddressingMode();
  savedU_ = modes.u;
  savedV_ = modes.v;
  savedW_ = modes.w;
  hadEnvMap_ = false;
  for (const auto& [type, effect] : unit->getEffects())
    if (type == Ogre::TextureUnitState::ET_ENVIRONMENT_MAP) {
      hadEnvMap_ = true;
      savedEnvType_ = effect.subtype;
    }
  unit->setTexture(texture_);
  // Projected coordinates can leave the 0 to 1 range; clamping stretches the edge instead of
  // repeating the picture.
  unit->_getLocalSampler()->setAddressingMode(Ogre::TAM_CLAMP, Ogre::TAM_CLAMP, Ogre::TAM_CLAMP);
  unit->setEnvironmentMap(false);
  unit->setProjectiveTexturing(true, camera_);
  QV7envmapRefresh(material_, unit);
}

void SDynamicReflectionMap::ResetTextureUnit()
{
  if (Ogre::TextureUnitState* unit = QV7envmapUnit(material_, technique_, pass_, unit_)) {
    unit->setProjectiveTexturing(false);
    unit->_getLocalSampler()->setAddressingMode(savedU_, savedV_, savedW_);
    if (hadEnvMap_) unit->setEnvironmentMap(true, static_cast<Ogre::TextureUnitState::EnvMapType>(savedEnvType_));
    if (savedTexture_)
      unit->setTexture(savedTexture_);
    else
      unit->setBlank();
    QV7envmapRefresh(material_, unit);
  }
  // Drops the reference even when the unit is gone, so the map does not keep the texture alive.
  savedTexture_.reset();
}

}  // namespace QV7
