// LiSPSM texture shadows (type 2): four shadow textures of the quality's
// size, one a shadow-casting light, each placed by a light-space
// perspective camera that the stable setup computes on the viewer's clip
// range bounded by the shadow far distance.
#pragma once
#include <OgreSharedPtr.h>
#include <OgreShadowCameraSetupLiSPSM.h>

#include "plugins/qv7engine/lighting/qv7_texture_shadow.h"

namespace QV7 {

class StableLISPSMShadowCameraSetup : public Ogre::LiSPSMShadowCameraSetup {
 public:
  StableLISPSMShadowCameraSetup();
  // Runs the focused and LiSPSM placements on the viewer camera with its
  // near clip at least 0.1 and its far clip within the shadow far distance
  // (and, for lights that are not directional, the squared range); the
  // viewer camera gets its own values back.
  void getShadowCamera(const Ogre::SceneManager* sm, const Ogre::Camera* cam, const Ogre::Viewport* vp,
                       const Ogre::Light* light, Ogre::Camera* texCam, size_t iteration) const override;
};

class SShadowLiSPSM : public STextureShadow {
 public:
  static bool CheckSystemCompatibility();
  explicit SShadowLiSPSM(SShadowManager* manager);

 protected:
  std::string receiverMaterialName(bool alpha) const override;
  unsigned short alphaUnit() const override { return 4; }
};

}  // namespace QV7
