// The viewer camera as the shadow camera setups borrow it: its clip range
// and projection changed for one computation and given back after.
#pragma once
#include <OgreCamera.h>

#include <cmath>

namespace QV7 {

// The viewer camera's clip range, field of view and custom projection,
// put back when it goes.
class ShadowViewerState {
 public:
  explicit ShadowViewerState(Ogre::Camera* cam)
      : cam_(cam),
        near_(cam->getNearClipDistance()),
        far_(cam->getFarClipDistance()),
        fovy_(cam->getFOVy()),
        custom_(cam->isCustomProjectionMatrixEnabled()),
        projection_(cam->getProjectionMatrix())
  {
  }
  ~ShadowViewerState()
  {
    cam_->setNearClipDistance(near_);
    cam_->setFarClipDistance(far_);
    cam_->setFOVy(fovy_);
    if (custom_) cam_->setCustomProjectionMatrix(true, projection_);
  }
  ShadowViewerState(const ShadowViewerState&) = delete;
  ShadowViewerState& operator=(const ShadowViewerState&) = delete;
  float near() const { return near_; }
  float far() const { return far_; }

 private:
  Ogre::Camera* cam_;
  float near_, far_;
  Ogre::Radian fovy_;
  bool custom_;
  Ogre::Matrix4 projection_;
};

// The field of view of the projection itself, a custom one included.
inline void plainShadowViewerProjection(Ogre::Camera* cam)
{
  const Ogre::Real m11 = cam->getProjectionMatrix()[1][1];
  cam->setCustomProjectionMatrix(false);
  cam->setFOVy(Ogre::Radian(2 * std::atan(1 / m11)));
}

}  // namespace QV7
