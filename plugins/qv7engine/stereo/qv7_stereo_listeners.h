// The stereo manager's four listeners. Each holds the manager and one
// viewport's record and acts through them; none owns anything.
#pragma once
#include <OgreFrameListener.h>
#include <OgreRenderTargetListener.h>
#include <OgreResource.h>
#include <OgreTexture.h>

#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"

namespace QV7 {

// Moves and reprojects the bound camera for one eye before its texture
// renders, and puts the node back after.
class StereoManager::StereoCameraListener : public Ogre::RenderTargetListener {
 public:
  StereoCameraListener(StereoManager* manager, StereoViewportData* data, Ogre::Viewport* viewport, bool left)
      : manager_(manager), data_(data), viewport_(viewport), left_(left)
  {
  }
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { manager_->prepareEye(data_, left_); }
  void postRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { manager_->finishEye(data_); }

 private:
  StereoManager* manager_;
  StereoViewportData* data_;
  Ogre::Viewport* viewport_;
  bool left_;
};

// On a window that shows the viewport: both eyes rendered before it draws,
// then the meshes' constants set. No script runs here: OGRE walks the
// target's listeners around it.
class StereoManager::StereoViewportListener : public Ogre::RenderTargetListener {
 public:
  StereoViewportListener(StereoManager* manager, StereoViewportData* data) : manager_(manager), data_(data) {}
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { manager_->updateEyes(data_); }
  void postRenderTargetUpdate(const Ogre::RenderTargetEvent&) override {}

 private:
  StereoManager* manager_;
  StereoViewportData* data_;
};

// The script's updated callback, once per frame once every target is
// drawn (the root walks its frame listeners safely). Its before-update
// callback runs before the frame draws (FireBeforeDrawing).
class StereoManager::StereoFrameListener : public Ogre::FrameListener {
 public:
  StereoFrameListener(StereoManager* manager, StereoViewportData* data) : manager_(manager), data_(data) {}
  bool frameRenderingQueued(const Ogre::FrameEvent&) override { return true; }
  bool frameEnded(const Ogre::FrameEvent&) override;

 private:
  StereoManager* manager_;
  StereoViewportData* data_;
};

// Keeps the eye viewports across reloads of an eye texture.
class StereoManager::StereoRTTListener : public Ogre::Resource::Listener {
 public:
  StereoRTTListener(StereoManager* manager, StereoViewportData* data) : manager_(manager), data_(data) {}
  // A manual texture without loader comes back without storage: it is
  // made again before its viewport.
  void loadingComplete(Ogre::Resource* resource) override
  {
    static_cast<Ogre::Texture*>(resource)->createInternalResources();
    manager_->ReleaseRttTarget(data_);
    manager_->ConstructRttTarget(data_);
  }
  // The unloaded texture's target went with its viewport: forgotten, the
  // other eye's removed.
  void unloadingComplete(Ogre::Resource* resource) override
  {
    if (data_->leftTexture.get() == resource) data_->leftViewport = nullptr;
    if (data_->rightTexture.get() == resource) data_->rightViewport = nullptr;
    manager_->ReleaseRttTarget(data_);
  }

 private:
  StereoManager* manager_;
  StereoViewportData* data_;
};

}  // namespace QV7
