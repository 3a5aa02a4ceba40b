// QV7::SSubEntityCameraSelectorBuffer, the selection buffer of one camera
// at a size its owner asks for (the virtual pointer's ray camera): the
// window buffer's texture, picker and switcher without window viewports,
// rendering only while enabled. Queries take pixels of the asked size.
// VM thread only.
#pragma once
#include <OgreRenderTargetListener.h>
#include <OgreTexture.h>

#include <memory>
#include <string>

#include "plugins/qv7engine/lighting/qv7_selector_buffer.h"

namespace QV7 {

class SSubEntityCameraSelectorBuffer : public Ogre::RenderTargetListener {
 public:
  SSubEntityCameraSelectorBuffer(Ogre::Camera* camera, const std::string& name, unsigned width, unsigned height,
                                 bool withDepth);
  ~SSubEntityCameraSelectorBuffer() override;
  SSubEntityCameraSelectorBuffer(const SSubEntityCameraSelectorBuffer&) = delete;
  SSubEntityCameraSelectorBuffer& operator=(const SSubEntityCameraSelectorBuffer&) = delete;

  void SetEnable(bool enable);
  bool GetEnable() const { return enabled_; }
  bool UseDepthBuffer() const { return targets_.UseDepthBuffer(); }
  void UpdateBufferSize(unsigned width, unsigned height, const bool& force);
  Ogre::SubEntity* GetSelectedSubEntity(int x, int y);
  float GetSelectedZdepth(int x, int y);
  void DestroyBuffers();
  void CreateBuffers();
  void Update() {}

  void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
  void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;

  const std::string& GetName() const { return name_; }
  Ogre::Camera* GetCamera() const { return camera_; }
  SSubEntitySelectorMaterialSwitcher* GetSwitcher() const { return switcher_.get(); }
  const Ogre::TexturePtr& GetTexture() const { return targets_.GetTexture(); }
  const Ogre::TexturePtr& GetDepthTexture() const { return targets_.GetDepthTexture(); }
  Ogre::RenderTexture* GetRenderTarget() const { return targets_.GetRenderTarget(); }
  Ogre::RenderTexture* GetDepthRenderTarget() const { return targets_.GetDepthRenderTarget(); }
  Ogre::MultiRenderTarget* GetMultiRenderTarget() const { return targets_.GetMultiRenderTarget(); }

 private:
  void CreateTexture(const unsigned& width, const unsigned& height);
  void DeleteTexture();
  void CreatePicker();
  void DeletePicker();

  std::unique_ptr<SSubEntitySelectorMaterialSwitcher> switcher_;
  std::string name_;
  Ogre::Camera* camera_;
  // Its source is the asked size.
  SSelectorTargets targets_;
  bool enabled_ = false;
};

}  // namespace QV7
