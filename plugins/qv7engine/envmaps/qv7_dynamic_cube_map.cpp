// The dynamic cube map: its texture and six face viewports, the texture
// unit it binds, the on-request and every-frame cycles and the face
// orientations.
#include "plugins/qv7engine/envmaps/qv7_dynamic_cube_map.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/envmaps/qv7_envmap_unit.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace QV7 {

SDynamicCubeMap::SDynamicCubeMap(SScene* scene, const std::string& name)
    : SNode(scene, name, SO_CUBE_MAP), scheme_(name + "_QV7_DynamicCubeMap_Scheme")
{
  // Checked before anything is created: a throw from here leaves no camera, node or texture to
  // clean up.
  QV7envmapRequireFree("texture_" + scheme_, "QV7_Material_" + scheme_, "SDynamicCubeMap::SDynamicCubeMap");
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  camera_ = manager->createCamera("camera_" + scheme_);
  // The camera gets a node of its own below the map's, so the face turns never touch the
  // orientation of the map's node.
  cameraNode_ = manager->createSceneNode();
  cameraNode_->attachObject(camera_);
  GetOgreSceneNodePointer()->addChild(cameraNode_);
  // A right angle in both directions makes the six square views meet edge to edge with neither gap
  // nor overlap.
  camera_->setFOVy(Ogre::Radian(Ogre::Math::HALF_PI));
  camera_->setAspectRatio(1.0f);
  camera_->setNearClipDistance(0.001f);
  _CreateCubeMapTexture(size_);
  transparent_ = QV7envmapTransparent("QV7_Material_" + scheme_, "QV7/TRANSPARENT/CUBEMAP");
  // Auto update starts off, the state in which the map has to hear the frame events.
  Ogre::Root::getSingleton().addFrameListener(this);
}

SDynamicCubeMap::~SDynamicCubeMap()
{
  // Gives the texture unit its former texture back. It returns early without a material, yet auto
  // update may have started rendering even then, so rendering is stopped separately.
  SetEnable(false);
  DisableRendering();
  if (!autoUpdate_) Ogre::Root::getSingleton().removeFrameListener(this);
  _DeleteCubeMapTexture();
  // Needs the raw pointer, so it comes before the handle is reset.
  SRoot::getSingleton().RemoveGeneratedMaterial(transparent_.get());
  Ogre::MaterialManager::getSingleton().remove(transparent_);
  transparent_.reset();
  Ogre::SceneManager* manager = GetParentScene()->GetOgreScenePointer();
  manager->destroyCamera(camera_);
  manager->destroySceneNode(cameraNode_);
}

void SDynamicCubeMap::_CreateCubeMapTexture(const uint32_t& size)
{
  _DeleteCubeMapTexture();
  try {
    Ogre::PixelFormat format = Ogre::PF_R8G8B8;
    SRoot::getSingleton().GetRttPixelFormat(format, false, false);
    texture_ = Ogre::TextureManager::getSingleton().createManual("texture_" + scheme_, QV7_ENVMAP_TEXTURE_GROUP,
                                                                 Ogre::TEX_TYPE_CUBE_MAP, size, size, 1, 0, format,
                                                                 Ogre::TU_RENDERTARGET, nullptr, false, 0);
    for (size_t face = 0; face < faces_.size(); face++) {
      Ogre::RenderTarget* target = texture_->getBuffer(face, 0)->getRenderTarget();
      // Stored before the viewport is set up: if a later step throws, the clean-up finds this
      // face, and the faces not reached are still null.
      faces_[face] = target;
      target->removeAllViewports();
      // Keeps the face out of the frames until EnableRendering switches it on.
      target->setAutoUpdated(false);
      Ogre::Viewport* viewport = target->addViewport(camera_, 0, 0, 0, 1, 1);
      viewport->setOverlaysEnabled(false);
      viewport->setMaterialScheme(scheme_);
    }
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
    // After a failure the map has no texture, and SetEnable and EnableRendering then do nothing.
    _DeleteCubeMapTexture();
  }
}

void SDynamicCubeMap::_DeleteCubeMapTexture()
{
  // Has to come while the texture and the faces are still set, because DisableRendering returns
  // early without a texture and the listeners would stay registered.
  DisableRendering();
  if (!texture_) {
    faces_.fill(nullptr);
    return;
  }
  for (Ogre::RenderTarget*& target : faces_) {
    if (!target) continue;
    target->removeListener(this);
    target->removeAllViewports();
    target = nullptr;
  }
  // The texture's surfaces take their render targets out of the render
  // system: detached first, they would never be freed.
  Ogre::TextureManager::getSingleton().remove(texture_->getHandle());
  texture_.reset();
}

void SDynamicCubeMap::SetSize(const uint32_t& size)
{
  if (size == size_) return;
  if (!QV7isPowerOfTwo(size))
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Cube map texture size must be a power of 2 number!",
                "SDynamicCubeMap::SetSize");
  const bool was = enabled_;
  // The unit must let go of the old texture before it is removed; the last call binds the new one
  // if the map was enabled.
  SetEnable(false);
  // Every-frame rendering survives the new texture.
  const bool rendered = rendering_;
  _CreateCubeMapTexture(size);
  size_ = size;
  if (rendered && autoUpdate_) EnableRendering();
  SetEnable(was);
}

void SDynamicCubeMap::SetMaterial(SMaterial* material, const int& technique, const int& pass, const int& unit)
{
  if (!material) return;
  const bool was = enabled_;
  // Runs before the new target is stored, since the old texture is put back through the old
  // material and indices.
  SetEnable(false);
  material_ = material->getOgreMaterialPointer();
  technique_ = static_cast<uint32_t>(technique);
  pass_ = static_cast<uint32_t>(pass);
  unit_ = static_cast<uint32_t>(unit);
  SetEnable(was);
}

void SDynamicCubeMap::SetEnable(const bool& state)
{
  if (!texture_ || !material_) return;
  // A repeated enable must stop here: binding again would save the map's own texture as the one to
  // restore.
  if (state && enabled_) return;
  DisableRendering();
  if (state) {
    enabled_ = true;
    SetTextureUnit();
    // Without auto update this request is what gets the map rendered in the next frame.
    updateRequested_ = true;
    if (autoUpdate_) EnableRendering();
  } else if (enabled_) {
    enabled_ = false;
    updateRequested_ = false;
    ResetTextureUnit();
  }
}

void SDynamicCubeMap::SetAutoUpdate(const bool& state)
{
  if (state && !autoUpdate_) {
    // Every-frame rendering needs no frame events. A request still pending is therefore kept, and
    // is served by one more frame once auto update goes off.
    Ogre::Root::getSingleton().removeFrameListener(this);
    autoUpdate_ = true;
    EnableRendering();
  } else if (!state && autoUpdate_) {
    autoUpdate_ = false;
    DisableRendering();
    Ogre::Root::getSingleton().addFrameListener(this);
  }
}

void SDynamicCubeMap::EnableRendering()
{
  // The guard keeps the listeners from being added twice; with a texture present all six faces are
  // set.
  if (rendering_ || !texture_) return;
  for (Ogre::RenderTarget* target : faces_) {
    target->setAutoUpdated(true);
    target->addListener(this);
  }
  // For the map's scheme only: registered for every scheme the map would
  // come after the root's resolver, which answers any scheme.
  Ogre::MaterialManager::getSingleton().addListener(this, scheme_);
  rendering_ = true;
}

void SDynamicCubeMap::DisableRendering()
{
  if (!rendering_ || !texture_) return;
  for (Ogre::RenderTarget* target : faces_) {
    target->setAutoUpdated(false);
    target->removeListener(this);
  }
  Ogre::MaterialManager::getSingleton().removeListener(this, scheme_);
  rendering_ = false;
}

bool SDynamicCubeMap::frameStarted(const Ogre::FrameEvent&)
{
  // On request the faces are switched on at the start of a frame and off again at its end, so they
  // render just once. While the map is disabled nothing is rendered.
  if (enabled_ && updateRequested_) EnableRendering();
  // Returning false would end the root's rendering loop.
  return true;
}

bool SDynamicCubeMap::frameEnded(const Ogre::FrameEvent&)
{
  if (enabled_ && updateRequested_) {
    DisableRendering();
    updateRequested_ = false;
  }
  return true;
}

void SDynamicCubeMap::preRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  // The camera's world orientation is the identity whatever the node's.
  cameraNode_->setOrientation(cameraNode_->getParent()->_getDerivedOrientation().Inverse() *
                              Ogre::Quaternion::IDENTITY);
  // The camera looks along negative z, so a yaw of minus a quarter turn faces positive x for face
  // 0 and a pitch of a quarter turn faces up for face 2. Face 4 needs no turn and has no branch.
  const Ogre::Radian quarter(Ogre::Math::HALF_PI);
  if (event.source == faces_[0])
    cameraNode_->yaw(-quarter);
  else if (event.source == faces_[1])
    cameraNode_->yaw(quarter);
  else if (event.source == faces_[2])
    cameraNode_->pitch(quarter);
  else if (event.source == faces_[3])
    cameraNode_->pitch(-quarter);
  else if (event.source == faces_[5])
    cameraNode_->yaw(Ogre::Radian(Ogre::Math::PI));
}

Ogre::Technique* SDynamicCubeMap::handleSchemeNotFound(unsigned short, const Ogre::String& schemeName,
                                                       Ogre::Material* material, unsigned short,
                                                       const Ogre::Renderable*)
{
  // A null answer leaves the question to the other listeners, so materials other than the target
  // keep their usual look in the map.
  if (schemeName != scheme_ || material != material_.get() || !transparent_ || !transparent_->getNumTechniques())
    return nullptr;
  return transparent_->getTechnique(0);
}

void SDynamicCubeMap::SetTextureUnit()
{
  Ogre::TextureUnitState* unit = QV7envmapUnit(material_, technique_, pass_, unit_);
  if (!unit) return;
  // Read before the map's texture replaces it; it may be null if the unit had none, and
  // ResetTextureUnit then blanks the unit.
  savedTexture_ = unit->_getTexturePtr();
  unit->setTexture(texture_);
  QV7envmapRefresh(material_, unit);
}

void SDynamicCubeMap::ResetTextureUnit()
{
  if (Ogre::TextureUnitState* unit = QV7envmapUnit(material_, technique_, pass_, unit_)) {
    if (savedTexture_)
      unit->setTexture(savedTexture_);
    else
      unit->setBlank();
    QV7envmapRefresh(material_, unit);
  }
  // Dropped even if the unit is gone, so the map does not keep the old texture alive.
  savedTexture_.reset();
}

}  // namespace QV7
