// Cascaded shadow maps (type 3): for directional lights only, the viewer's
// depth range cut into two to four cascades, each drawn by an orthographic
// camera around a bounding sphere of its slice of the view frustum. The
// sphere's size does not change as the viewer turns, and its camera moves
// in whole texels of its shadow texture along the light's right and up
// axes, so shadow edges do not shimmer as the viewer moves. The receivers
// reach every cascade from the first through the shared constants.
#pragma once
#include <OgreSharedPtr.h>
#include <OgreShadowCameraSetupLiSPSM.h>

#include <cstddef>
#include <vector>

#include "plugins/qv7engine/lighting/qv7_texture_shadow.h"

namespace QV7 {

class CSMGpuConstants;

class StableCSMShadowCameraSetup : public Ogre::LiSPSMShadowCameraSetup {
 public:
  using SplitPointList = std::vector<float>;

  // Three cascades up to the scene manager's shadow far distance at first.
  StableCSMShadowCameraSetup(const Ogre::SceneManager* sm, CSMGpuConstants* constants);

  // Points 0 and count bound the cascades; the inner ones grow from the
  // first distance towards the far one, always increasing.
  void calculateSplitPoints(size_t cascadeCount, float firstDistance, float farDistance, float lambda);
  void setSplitPoints(const SplitPointList& points);
  const SplitPointList& getSplitPoints() const { return splitPoints_; }
  size_t getSplitCount() const { return splitCount_; }
  void setSplitPadding(float padding) { splitPadding_ = padding; }
  float getSplitPadding() const { return splitPadding_; }
  size_t getCurrentIteration() const { return currentIteration_; }

  // Cascade `iteration` between its split points, widened by the padding
  // where it meets another cascade.
  void getShadowCamera(const Ogre::SceneManager* sm, const Ogre::Camera* cam, const Ogre::Viewport* vp,
                       const Ogre::Light* light, Ogre::Camera* texCam, size_t iteration) const override;
  void getShadowCameraForCascade(const Ogre::SceneManager* sm, const Ogre::Camera* cam, const Ogre::Viewport* vp,
                                 const Ogre::Light* light, Ogre::Camera* texCam, size_t iteration, float nearSplit,
                                 float farSplit) const;

 private:
  size_t splitCount_ = 0;
  SplitPointList splitPoints_;
  float splitPadding_ = 1.0f;
  mutable size_t currentIteration_ = 0;
  CSMGpuConstants* constants_;
};

class SShadowCSM : public STextureShadow {
 public:
  static bool CheckSystemCompatibility();
  explicit SShadowCSM(SShadowManager* manager);
  // 2 up to quality 768, 3 at 1024, 4 above.
  static size_t CascadeCount(int32_t quality);

 protected:
  std::string receiverMaterialName(bool alpha) const override;
  unsigned short alphaUnit() const override;
  void prepareReceiverSource(Ogre::Pass* pass) override;
};

}  // namespace QV7
