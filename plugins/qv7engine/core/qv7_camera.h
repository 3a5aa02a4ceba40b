// QV7::SCamera, a node of type 2 that carries one renderer camera: the
// engine's limits on its projection, and the one viewport that shows it.
// While shown, every projection change reaches the root's camera shader
// parameters and the viewport's stereo copy. VM thread only.
#pragma once
#include <OgreCamera.h>

#include <utility>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SViewPort;

// The getters read the OGRE camera directly, so they return the value after clamping, not the one
// passed in: after SetNearClipDistance(0), GetNearClipDistance gives 0.001.
class SCamera : public SNode {
 public:
  SCamera(SScene* scene, const std::string& name);
  ~SCamera() override;

  // The camera stays the property of this object and dies with it. A projection changed through
  // this pointer skips the limits, the shared shader parameters and the stereo copy that the
  // setters look after.
  Ogre::Camera* GetOgreCameraPointer() const { return camera_; }
  Ogre::Matrix4 GetViewMatrix() const { return camera_->getViewMatrix(); }
  Ogre::Matrix4 GetProjectionMatrix() const { return camera_->getProjectionMatrix(); }

  // Null while no viewport shows the camera.
  SViewPort* getCurrentViewPort() const { return viewport_; }
  void SetCurrentViewPort(SViewPort* viewport);

  void SetNearClipDistance(float distance);
  float GetNearClipDistance() const { return camera_->getNearClipDistance(); }
  void SetFarClipDistance(float distance);
  float GetFarClipDistance() const { return camera_->getFarClipDistance(); }
  void SetFOVy(float radians);
  float GetFOVy() const { return camera_->getFOVy().valueRadians(); }
  void SetFocalLength(float length);
  float GetFocalLength() const { return camera_->getFocalLength(); }
  // Values of zero or less are ignored, and the old bias stays.
  void SetLODbias(float bias);
  float GetLODbias() const { return camera_->getLodBias(); }
  // Also switches the automatic ratio off; SetAutoAspectRatio(true) brings it back.
  void SetAspectRatio(float ratio);
  float GetAspectRatio() const { return camera_->getAspectRatio(); }
  void SetAutoAspectRatio(bool on);
  bool GetAutoAspectRatio() const { return camera_->getAutoAspectRatio(); }
  void SetFrustumOffset(float horizontal, float vertical);
  Ogre::Vector2 GetFrustumOffset() const { return camera_->getFrustumOffset(); }
  // Throws SExceptionInvalidParameters when enabling a matrix that bounds no frustum.
  void SetCustomProjectionMatrix(bool enable, const Ogre::Matrix4& matrix);
  void SetProjectionType(Ogre::ProjectionType type);
  Ogre::ProjectionType GetProjectionType() const { return camera_->getProjectionType(); }
  void SetOrthoWindow(const std::pair<float, float>& size);
  std::pair<float, float> GetOrthoWindow() const;

  Ogre::Vector2 ToScreenSpace(const Ogre::Vector3& world) const;
  bool IsFacingPoint(const Ogre::Vector3& world);

  // The count belongs to the last frame drawn and is 0 before the first. The null test covers the
  // time after the destructor has cleared camera_.
  size_t GetNumRenderedFaces() const { return camera_ ? camera_->_getNumRenderedFaces() : 0; }
  size_t GetNumRenderedBatches() const { return camera_ ? camera_->_getNumRenderedBatches() : 0; }

  void SetRenderingDistance(float distance) override { camera_->setRenderingDistance(distance); }
  float GetRenderingDistance() const override { return camera_->getRenderingDistance(); }
  Ogre::Vector3 GetBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetBoundingBoxCenter(bool) override { return camera_->getBoundingBox().getCenter(); }
  Ogre::Vector3 GetWorldBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetWorldBoundingBoxCenter(bool) override { return camera_->getWorldBoundingBox(true).getCenter(); }

 private:
  // The shared shader parameters take the camera's projection while shown.
  void passParameters();
  // Does nothing unless the current viewport is registered for stereo, so setters may call it
  // unconditionally.
  void updateStereo();

  // Not owned. The destructor tells this viewport to drop the camera, so it must still be alive
  // then or have been cleared through SetCurrentViewPort(nullptr).
  SViewPort* viewport_ = nullptr;
  // Made by the scene's manager in the constructor and given back to that manager in the
  // destructor; never deleted directly.
  Ogre::Camera* camera_ = nullptr;
};

}  // namespace QV7
