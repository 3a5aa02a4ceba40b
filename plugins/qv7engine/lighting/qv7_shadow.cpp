// The technique base and stencil shadows.
#include "plugins/qv7engine/lighting/qv7_shadow.h"

#include <OgreMaterialManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"

namespace QV7 {

namespace {
// Stencil codes are 16 + the lighting technique (17 additive, 18
// modulative).
Ogre::ShadowTechnique stencilCode(const SShadowManager* manager)
{
  // The bitwise or acts as a sum only while the lighting technique stays below 16, so that it
  // cannot touch the stencil bit.
  return static_cast<Ogre::ShadowTechnique>(Ogre::SHADOWDETAILTYPE_STENCIL | manager->GetLightingTechnique());
}
}  // namespace

// Members are initialised in the header's order, so scene_ must stay declared before
// sceneManager_, which is read through it.
SShadow::SShadow(SShadowManager* manager, const std::string& name, int32_t type)
    : SData(name),
      manager_(manager),
      scene_(manager->GetParentScene()),
      sceneManager_(scene_->GetOgreScenePointer()),
      type_(type)
{
}

SShadow::~SShadow()
{
  // This runs after the derived destructor, so every technique ends with shadows off, whatever its
  // own cleanup did.
  sceneManager_->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
  cameraSetup_.reset();
}

void SShadow::SetCameraSetup(const Ogre::ShadowCameraSetupPtr& setup)
{
  cameraSetup_ = setup;
  sceneManager_->setShadowCameraSetup(setup);
}

bool SShadowStencil::HasHardwareStencil()
{
  // A missing render system, or one without capabilities, counts as having no stencil. The
  // renderer root itself must already exist.
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  return caps && caps->hasCapability(Ogre::RSC_HWSTENCIL);
}

SShadowStencil::SShadowStencil(SShadowManager* manager) : SShadow(manager, "Stencil", SShadowManager::QV7_SHADOW_STENCIL)
{
  if (!HasHardwareStencil()) return;
  // Absent from OGRE 1.12's media: then none.
  const Ogre::MaterialPtr volumes =
      Ogre::MaterialManager::getSingleton().getByName("Ogre/StencilShadowVolumes", Ogre::RGN_AUTODETECT);
  sceneManager_->setShadowTextureCasterMaterial(volumes);
  sceneManager_->setShadowTextureReceiverMaterial(volumes);
  sceneManager_->setShadowTexturePixelFormat(Ogre::PF_X8R8G8B8);
  // Switched on last, once the materials and the format are in place.
  sceneManager_->setShadowTechnique(stencilCode(manager_));
}

// These resets also cover settings the constructor never touches, such as the texture count, and
// run even if it returned early. Self shadowing, which the manager reads back from the scene
// manager, is off afterwards.
SShadowStencil::~SShadowStencil()
{
  sceneManager_->setShadowTextureCasterMaterial(Ogre::MaterialPtr());
  sceneManager_->setShadowTextureReceiverMaterial(Ogre::MaterialPtr());
  sceneManager_->setShadowTextureCount(1);
  sceneManager_->setShadowTexturePixelFormat(Ogre::PF_X8R8G8B8);
  sceneManager_->setShadowCasterRenderBackFaces(false);
  sceneManager_->setShadowTextureSelfShadow(false);
  sceneManager_->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
}

void SShadowStencil::UpdateShadowTechnique()
{
  // The check is repeated so that a new lighting technique does not switch on shadows that the
  // constructor left off.
  if (HasHardwareStencil()) sceneManager_->setShadowTechnique(stencilCode(manager_));
}

}  // namespace QV7
