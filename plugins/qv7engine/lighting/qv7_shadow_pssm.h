// Parallel-split texture shadows (type 4): the viewer's depth up to the
// shadow far distance cut into two slices below quality 1024 and three
// from it, each with a shadow texture of its own, the nearer ones larger;
// each slice's shadow camera placed by a light-space perspective
// computation on that slice alone.
#pragma once
#include <OgreSharedPtr.h>
#include <OgreShadowCameraSetupPSSM.h>

#include "plugins/qv7engine/lighting/qv7_texture_shadow.h"

namespace QV7 {

class StablePSSMShadowCameraSetup : public Ogre::PSSMShadowCameraSetup {
 public:
  StablePSSMShadowCameraSetup();
  // Runs the focused and LiSPSM placements on the viewer camera clipped
  // to the slice of this iteration, padded where it meets its neighbours;
  // the viewer camera gets its own values back. The split index the base
  // keeps for its adjust factors is never advanced: every slice uses the
  // first one's.
  void getShadowCamera(const Ogre::SceneManager* sm, const Ogre::Camera* cam, const Ogre::Viewport* vp,
                       const Ogre::Light* light, Ogre::Camera* texCam, size_t iteration) const override;
};

class SShadowPSSM : public STextureShadow {
 public:
  static bool CheckSystemCompatibility();
  explicit SShadowPSSM(SShadowManager* manager);

 protected:
  std::string receiverMaterialName(bool alpha) const override;
  unsigned short alphaUnit() const override;
  void setReceiverConstants(const Ogre::GpuProgramParametersSharedPtr& params) override;

 private:
  // One shadow texture a split, as the scene manager holds them.
  unsigned short splitCount() const;
};

}  // namespace QV7
