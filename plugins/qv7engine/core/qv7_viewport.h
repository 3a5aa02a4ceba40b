// QV7::SViewPort, one rectangle of a render window that shows one camera:
// a renderer viewport with the engine's clear flags, compositors, post
// effect handlers, material scheme, and the helpers that turn pixels into
// picks and rays and world positions into pixels.
//
// Made and deleted by its window only (CreateViewport, DeleteViewport);
// its priority is its z-order in the renderer window, unique there. It
// listens to its renderer viewport and answers the material manager for a
// scheme a material lacks. VM thread only.
#pragma once
#include <OgreMaterialManager.h>
#include <OgreViewport.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_raycast.h"
#include "plugins/qv7engine/core/qv7_viewport_parts.h"

namespace QV7 {

class SWindow;
class SCamera;
class SSubEntitySelectorBuffer;

class SViewPort : public Ogre::Viewport::Listener, public Ogre::MaterialManager::Listener {
 public:
  using CompositorMap = std::unordered_map<std::string, SCompositor*>;

  // The priority is not used: the z-order is one above the highest the
  // renderer window holds.
  SViewPort(SWindow* window, SCamera* camera, int priority, float& left, float& top, float& width, float& height);
  ~SViewPort() override;
  SViewPort(const SViewPort&) = delete;
  SViewPort& operator=(const SViewPort&) = delete;

  Ogre::Viewport* GetOgreViewPortPointer() const { return viewport_; }
  SWindow* GetParentWindow() const { return window_; }
  SCamera* GetCamera() const { return camera_; }
  int GetPriority() const { return viewport_->getZOrder(); }

  float GetLeft() const { return viewport_->getLeft(); }
  float GetTop() const { return viewport_->getTop(); }
  float GetWidth() const { return viewport_->getWidth(); }
  float GetHeight() const { return viewport_->getHeight(); }
  int GetLeftPixels() const { return viewport_->getActualLeft(); }
  int GetTopPixels() const { return viewport_->getActualTop(); }
  int GetWidthPixels() const { return viewport_->getActualWidth(); }
  int GetHeightPixels() const { return viewport_->getActualHeight(); }
  void SetPositionAndSize(float left, float top, float width, float height);
  void ResizeToWindow(int width, int height);
  void Update();

  void SetBackgroundColour(int colour);
  int GetBackgroundColor() const;
  void SetShadowsEnabled(bool on);
  bool GetShadowsEnabled() const { return viewport_->getShadowsEnabled(); }
  void SetSkyEnable(bool on);
  bool GetSkyEnable() const { return viewport_->getSkiesEnabled(); }
  void SetOverlayEnable(bool on);
  bool GetOverlayEnable() const { return viewport_->getOverlaysEnabled(); }
  void SetClearDepth(bool on);
  bool GetClearDepth() const { return clearDepth_; }
  void SetClearColor(bool on);
  bool GetClearColor() const { return clearColour_; }
  void SetVisibilityMask(uint32_t mask);
  uint32_t GetVisibilityMask() const { return viewport_->getVisibilityMask(); }
  void SetVisibilityMaskIndexEnable(int index, bool on);
  bool GetVisibilityMaskIndexEnable(int index) const;
  void SetMaterialScheme(const std::string& name);
  std::string GetMaterialScheme() const;

  void SetCamera(SCamera* camera);
  bool GetScreenPosFromWorldPos(const Ogre::Vector3& position, Ogre::Vector2& pixel) const;
  Ogre::Vector3 RayCastCamera(int x, int y, float distance, Ogre::Vector3& direction) const;

  void SetSSAOEnable(bool on);
  bool GetSSAOEnable() const { return ssaoEnabled_; }
  SSsaoHandler* GetSSAOhandler() const { return ssao_; }
  void SetHDREnable(bool on);
  bool GetHDREnable() const { return hdr_ && hdr_->GetEnable(); }
  SHdrHandler* GetHDRhandler() const { return hdr_; }
  void SetHDRBlurAmount(float v);
  void SetHDREffectAmount(float v);
  void SetHDRGamma(float v);

  SCompositor* CreateCompositor(const std::string& name, const std::string& scheme);
  void AddCompositor(SCompositor* compositor);
  SCompositor* GetCompositor(const std::string& name) const;
  const CompositorMap& GetCompositorList() const { return compositors_; }
  void RemoveCompositor(const std::string& name);
  void RemoveCompositor(SCompositor* compositor) { RemoveCompositor(compositor->GetName()); }
  void DeleteCompositor(SCompositor* compositor);
  void DeleteCompositor(const std::string& name);
  void ClearCompositors();

  void RegisterStereoViewport();
  void UnregisterStereoViewport();
  bool IsStereoViewportRegistered() const;
  bool UpdateStereoCompositorState(const std::string& compositor, bool enable);
  void UpdateStereoCamera(Ogre::Camera* camera);
  void RestoreStereoCamera();
  void UpdateStereoCameraMatrix(Ogre::Camera* camera);

  // x, y viewport-relative pixels: the window's pick there.
  SRaycastResult RayCast(int x, int y);
  // x, y window pixels: the pick itself.
  SRaycastResult RayCast(int x, int y, SSubEntitySelectorBuffer* picking);
  void ToPixelPos(int&, int&) const {}
  void ToPixelPos(float&, float&) const {}
  void ToWindowPos(int&, int&) const {}
  void ToWindowPos(float&, float&) const {}
  size_t GetNumRenderedFaces() const;
  size_t GetNumRenderedBatches() const;

  // Renderer notifications.
  void viewportDimensionsChanged(Ogre::Viewport* viewport) override;
  Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                        Ogre::Material* material, unsigned short lodIndex,
                                        const Ogre::Renderable* renderable) override;

 private:
  void applyClearFlags();
  void synchStereo(bool overlays, bool shadows);
  size_t renderedCount(bool faces) const;

  bool clearDepth_ = true;
  bool clearColour_ = true;
  SWindow* window_;
  SCamera* camera_ = nullptr;
  Ogre::Viewport* viewport_ = nullptr;
  CompositorMap compositors_;
  bool ssaoEnabled_ = false;
  SSsaoHandler* ssao_ = nullptr;
  SHdrHandler* hdr_ = nullptr;
};

}  // namespace QV7
