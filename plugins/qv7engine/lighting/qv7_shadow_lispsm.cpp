// LiSPSM texture shadows and their stable camera setup.
#include "plugins/qv7engine/lighting/qv7_shadow_lispsm.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>

#include <algorithm>

#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/qv7_shadow_viewer.h"

namespace QV7 {

namespace {
const STextureShadow::Kind kLiSPSM = {"SShadowLiSPSM",
                                      "LISPSM/PASS",
                                      "QV7/LISPSM/ShadowCaster",
                                      "QV7/LISPSM/ShadowCaster/Alpha",
                                      ">>> SShadowLISPSM error : %s\n",
                                      0.6f,
                                      false};
}  // namespace

StableLISPSMShadowCameraSetup::StableLISPSMShadowCameraSetup()
    : Ogre::LiSPSMShadowCameraSetup(0.1f, true, Ogre::Degree(25.840395f))
{
}

void StableLISPSMShadowCameraSetup::getShadowCamera(const Ogre::SceneManager* sm, const Ogre::Camera* cam,
                                                    const Ogre::Viewport* vp, const Ogre::Light* light,
                                                    Ogre::Camera* texCam, size_t iteration) const
{
  // The renderer hands the viewer camera as const; its clip values are
  // changed for the computation and given back.
  Ogre::Camera* viewer = const_cast<Ogre::Camera*>(cam);
  // Must stay in scope until both placements are done, because the viewer's values are given back
  // when it goes.
  const ShadowViewerState kept(viewer);
  const float shadowFar = sm->getShadowFarDistance();
  // A viewer clipped at 0.01 and 1000 in a scene with shadow far distance 20 is computed with 0.1
  // and 20.
  viewer->setNearClipDistance(std::max(kept.near(), 0.1f));
  viewer->setFarClipDistance(std::min(kept.far(), shadowFar));
  if (light->getType() != Ogre::Light::LT_DIRECTIONAL) {
    const float range = light->getAttenuationRange();
    // Replaces the far clip set above, without regard to the viewer's own: range 3 gives 9, while
    // range 5 gives 25 and is held to a shadow far distance of 20.
    viewer->setFarClipDistance(std::min(range * range, shadowFar));
  }
  plainShadowViewerProjection(viewer);
  // When the texture camera culls with another camera, that one gets the focused placement without
  // the perspective warp, and the texture camera itself gets the LiSPSM one. A null frustum, or
  // one that is no camera, fails the cast and is skipped.
  if (const auto* culling = dynamic_cast<const Ogre::Camera*>(texCam->getCullingFrustum()))
    FocusedShadowCameraSetup::getShadowCamera(sm, viewer, vp, light, const_cast<Ogre::Camera*>(culling), iteration);
  LiSPSMShadowCameraSetup::getShadowCamera(sm, viewer, vp, light, texCam, iteration);
}

bool SShadowLiSPSM::CheckSystemCompatibility() { return STextureShadow::CheckSystemCompatibility(kLiSPSM.className); }

SShadowLiSPSM::SShadowLiSPSM(SShadowManager* manager)
    : STextureShadow(manager, "LiSPSM", SShadowManager::QV7_SHADOW_LISPSM, kLiSPSM)
{
  sceneManager_->setShadowTextureCount(4);
  sceneManager_->setShadowTextureFSAA(0);
  for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
    sceneManager_->setShadowTextureCountPerLightType(type, 1);
  sceneManager_->setShadowTexturePixelFormat(chooseRenderTargetFormat());
  // The quality is the texture's edge in texels and must fit 16 bits.
  sceneManager_->setShadowTextureSize(static_cast<Ogre::uint16>(manager->GetShadowQuality()));
  sceneManager_->setShadowTexturePixelFormat(renderTargetFormat_);
  applySettings();
  auto setup = std::make_shared<StableLISPSMShadowCameraSetup>();
  // A larger factor weakens the warp, trading sharpness near the viewer for more even detail
  // farther away.
  setup->setOptimalAdjustFactor(10);
  // Below this angle between view and light directions the warp is flattened, since it degenerates
  // as the two become parallel.
  setup->setCameraLightDirectionThreshold(Ogre::Degree(25));
  SetCameraSetup(setup);
  CreateMaterialsPass();
}

std::string SShadowLiSPSM::receiverMaterialName(bool alpha) const
{
  // The number of textures is fixed here, so unlike the cascaded technique the name depends on
  // alpha alone.
  return alpha ? "QV7/LISPSM/ShadowReceiver" : "QV7/LISPSM/ShadowReceiver/basic";
}

}  // namespace QV7
