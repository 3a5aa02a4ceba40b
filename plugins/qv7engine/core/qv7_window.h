// QV7::SWindow, a render window: one OGRE render window made on the SDL
// window of a 2-D window (as a child of its X window), with the viewports
// drawn into it, its stereo output, its picking buffer and its last pick.
// It follows the SDL window's size, and turns OGRE's render events of its
// target into the pre- and post-render callbacks of its render buffer.
//
// A named engine object: its name, fixed for its life, is the one the root
// gives it (the requested name, "_" and the root's window counter). Made
// and deleted by the root only (CreateRenderWindow, DeleteRenderWindow).
// VM thread only.
#pragma once
#include <Ogre.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/core/qv7_raycast.h"
#include "plugins/qv7engine/lighting/qv7_selector_buffer.h"
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"

struct SDL_Window;

namespace QV7 {

class SRoot;
class SViewPort;
class SCamera;

class SWindow : public Ogre::RenderTargetListener, public Ogre::FrameListener, public SData {
 public:
  enum SelectorMode { SELECTOR_BOUNDING = 1, SELECTOR_MESH = 2 };

  SWindow(SRoot* root, SDL_Window* const& handle, const std::string& name, const int& width, const int& height,
          const std::string& fsaa);
  ~SWindow() override;
  SWindow(const SWindow&) = delete;
  SWindow& operator=(const SWindow&) = delete;

  SRoot* GetParentRoot() const { return root_; }
  Ogre::RenderWindow* GetOgreRenderWindowPointer() const { return ogreWindow_; }
  SDL_Window* GetWindowHandle() const { return handle_; }
  const void* GetNativeHandle() const { return handle_; }
  void SetWindowHandle(SDL_Window* handle) { handle_ = handle; }

  // Size and position, in pixels.
  unsigned GetWidth() const;
  unsigned GetHeight() const;
  int GetLeft() const;
  int GetTop() const;
  bool Size(int& left, int& top, int& width, int& height, int& extra);
  void SetSizeDirty();
  bool GetSizeDirty() const { return sizeDirty_; }
  // The frame's size poll: marks the window dirty when the SDL window's
  // size is not the renderer window's.
  void PollNativeSize();
  bool WindowMovedOrResized();
  bool SetFullScreen(bool enable, int width, int height);
  bool GetFullScreen() const { return true; }
  bool CheckVideoMode(int width, int height) const;

  // Rendering and statistics.
  void Update();
  float GetAverageFPS() const;
  float GetBestFPS() const;
  float GetWorstFPS() const;
  float GetBestFrameTime() const;
  float GetWorstFrameTime() const;
  size_t GetTriangleCount() const;
  size_t GetBatchCount() const;
  unsigned GetFSAA() const;
  void WriteContentsToFile(const std::string& path);

  // Viewports, keyed by priority (their z-order).
  const std::unordered_map<int, SViewPort*>& GetViewportList() const { return viewports_; }
  SViewPort* GetViewport(const int& priority);
  SViewPort* GetViewport(int x, int y);
  // The priority given is not used (the viewport takes a free z-order).
  SViewPort* CreateViewport(SCamera* camera, const int& priority, float& left, float& top, float& width,
                            float& height);
  void AddViewport(SViewPort* viewport);
  void RemoveViewport(SViewPort* viewport);
  // Deferred to the end of the frame while the root updates.
  void DeleteViewport(SViewPort* viewport);
  void CleanViewports();
  const std::vector<SViewPort*>& GetPendingViewports() const { return pendingViewports_; }

  // Picking.
  SRaycastResult RayCast(int x, int y);
  SRaycastResult IndRayCast(int x, int y);
  const SRaycastResult& GetLastRayCast();
  void InvalidateRayCast() { lastPick_ = SRaycastResult(); }
  void ToPixelPos(int&, int&) const {}
  void RefreshSelector(bool force);
  void SetSelectorEnable(bool enable);
  void SetSelectorMode(int mode);
  int GetSelectorMode() const { return selectorMode_; }
  SSubEntitySelectorBuffer* GetSelectorBuffer() const { return selector_.get(); }

  // Stereo: the stored mode, and the manager the calls are forwarded to.
  void SetStereoMode(int mode);
  int GetStereoMode() const { return stereoMode_; }
  StereoManager* GetStereoManager() const { return stereo_.get(); }
  float GetStereoEyesSpacing() const { return stereo_->GetEyesSpacing(); }
  void SetStereoEyesSpacing(float spacing) { stereo_->SetEyesSpacing(spacing); }
  void SetStereoRotateView(bool on) { stereo_->SetRotateView(on); }
  bool GetStereoRotateView() const { return stereo_->GetRotateView(); }
  void SetStereoProjectionOffset(float offset) { stereo_->SetStereoProjectionOffset(offset); }
  void SetStereoAspectRatio(float ratio) { stereo_->SetStereoAspectRatio(ratio); }
  void SetStereoFOVy(float fovy) { stereo_->SetStereoFOVy(fovy); }
  void SetStereoDistortion(bool on, const Ogre::Vector4& p) { stereo_->SetStereoDistortion(on, p); }
  void SetStereoChromaticAbCorrection(bool on, const Ogre::Vector4& p) { stereo_->SetStereoChromaticAbCorrection(on, p); }
  void SetStereoCustomProjectonMatrix(bool on, const Ogre::Matrix4& left, const Ogre::Matrix4& right)
  {
    stereo_->SetCustomProjectonMatrices(on, left, right);
  }
  void GetStereoCustomProjectonMatrix(bool& on, Ogre::Matrix4& left, Ogre::Matrix4& right) const
  {
    stereo_->GetCustomProjectonMatrices(on, left, right);
  }
  void SetStereoTimeWarpMatrix(const Ogre::Matrix4& a, const Ogre::Matrix4& b, const Ogre::Matrix4& c,
                               const Ogre::Matrix4& d)
  {
    stereo_->SetTimeWarpMatrix(a, b, c, d);
  }
  void SetStereoMeshUVConfig(const Ogre::Vector2& a, const Ogre::Vector2& b, const Ogre::Vector2& c,
                             const Ogre::Vector2& d)
  {
    stereo_->SetStereoMeshUVConfig(a, b, c, d);
  }
  void SetStereoMeshRttSize(const std::pair<int, int>& left, const std::pair<int, int>& right)
  {
    stereo_->SetStereoMeshRttSize(left, right);
  }
  // Whether the second window is now as asked.
  bool SetStereoWindow(const std::pair<int, int>& position, const std::pair<int, int>& size, int monitor, bool on)
  {
    return stereo_->SetStereoWindow(position, size, monitor, on);
  }
  bool RegisterStereoViewport(SViewPort* viewport);
  bool UnregisterStereoViewport(SViewPort* viewport);
  bool IsStereoViewportRegistered(const SViewPort* viewport) const;
  void SynchStereoViewportSetup(SViewPort* viewport, bool overlays, bool shadows);
  bool UpdateStereoCompositorState(SViewPort* viewport, const std::string& compositor, bool enable);
  void RestoreStereoCamera(SViewPort* viewport);
  void UpdateStereoCamera(SViewPort* viewport, Ogre::Camera* camera);
  void UpdateStereoCameraMatrix(SViewPort* viewport, Ogre::Camera* camera);
  std::pair<uint64_t, uint64_t> GetStereoTextures() const { return stereo_->GetStereoTextures(); }
  std::pair<std::pair<int, int>, std::pair<int, int>> GetStereoViewportSize() const
  {
    return stereo_->GetStereoViewportSize();
  }
  void SetStereoMeshLeft(std::vector<Ogre::Vector3> positions, std::vector<std::vector<Ogre::Vector2>> uvs,
                         std::vector<float> a, std::vector<float> b, std::vector<unsigned> indices)
  {
    stereo_->SetStereoMeshLeft(std::move(positions), std::move(uvs), std::move(a), std::move(b), std::move(indices));
  }
  void SetStereoMeshRight(std::vector<Ogre::Vector3> positions, std::vector<std::vector<Ogre::Vector2>> uvs,
                          std::vector<float> a, std::vector<float> b, std::vector<unsigned> indices)
  {
    stereo_->SetStereoMeshRight(std::move(positions), std::move(uvs), std::move(a), std::move(b), std::move(indices));
  }

  void PauseWindow();
  void ResumeWindow();

  // Cuts the window off its render buffer and its SDL window when the
  // buffer dies while a frame draws: the window is no longer drawn, shown
  // or resized, and is deleted once the frame is over.
  void Detach();
  bool IsDetached() const { return detached_; }

  // The buffer's render callbacks run between the renderer's calls, never
  // inside its loops over a target's listeners: a callback that adds or
  // removes one (a viewport's compositor chain, an environment) would move
  // the vector the renderer walks. The pre-render callbacks run before the
  // frame renders, for each window the frame is to draw; the post-render
  // ones once every target is drawn, before the buffers swap.
  void FirePreRender();
  // The stereo callbacks that precede the drawing, of the root's frame or
  // of Update.
  void FireStereoBeforeDrawing(bool rootFrame);
  void FirePostRender();
  // Whether the root's frame is to draw this window.
  bool DrawnByTheFrame() const;
  void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
  bool frameRenderingQueued(const Ogre::FrameEvent& event) override;

 private:
  void makeSelector();
  // After a size change: each shown camera's aspect ratio and custom
  // matrices, then each renderer viewport's pixel area.
  void refreshViewportCameras(bool environment);

  SRoot* root_;
  std::unordered_map<int, SViewPort*> viewports_;
  Ogre::RenderWindow* ogreWindow_ = nullptr;
  SDL_Window* handle_;
  int stereoMode_ = 0;
  int selectorMode_ = SELECTOR_BOUNDING;
  std::vector<SViewPort*> pendingViewports_;
  std::unique_ptr<StereoManager> stereo_;
  std::unique_ptr<SSubEntitySelectorBuffer> selector_;
  SRaycastResult lastPick_;
  bool sizeDirty_ = true;
  bool kmsDrm_ = false;
  bool x11_ = false;
  bool detached_ = false;
  bool drawn_ = false;  // drawn in this frame, its post-render callback due
};

}  // namespace QV7
