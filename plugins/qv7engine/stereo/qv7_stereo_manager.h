// QV7::StereoManager, one per render window: the window's registered
// viewports as stereo output. In a mode with a composition each set-up
// viewport's camera is rendered once per eye into two eye textures before
// the window draws (the viewport listener), moved and reprojected per eye
// (the camera listeners) and put back afterwards; the viewport itself then
// shows a private scene whose orthographic camera sees a quad composing
// the eyes, or the two distortion meshes of the head-mounted modes.
//
// Invariants: a registered viewport is idle (mode 0 or no camera) or set
// up; set-up and tear-down always come in pairs, so a viewport torn down
// has its camera, compositors, overlays and shadows as before. Every
// renderer resource made here carries the window's name, so that the
// managers of several windows never meet. VM thread only.
#pragma once
#include <OgreCommon.h>
#include <OgreFrameListener.h>
#include <OgreMaterial.h>
#include <OgreMatrix4.h>
#include <OgreMesh.h>
#include <OgreRenderTargetListener.h>
#include <OgreResource.h>
#include <OgreTexture.h>
#include <OgreVector.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ogre {
class Camera;
class Entity;
class Rectangle2D;
class RenderWindow;
class SceneManager;
class SceneNode;
class Viewport;
}  // namespace Ogre

namespace QV7 {

class SWindow;
class SViewPort;
class SEnvironment;

class StereoManager {
 public:
  enum StereoMode : int32_t {
    SM_NONE = 0,
    SM_ANAGLYPH_RC = 1,
    SM_ANAGLYPH_YB = 2,
    SM_INTERLACED_V = 3,
    SM_INTERLACED_H = 4,
    SM_INTERLACED_CB = 5,
    SM_SIDE_BY_SIDE = 6,
    SM_UP_DOWN = 7,
    SM_QUAD_BUFFER = 8,
    SM_OCULUS = 9,
    SM_OCULUS2 = 10,
    SM_CARDBOARD = 11,
    SM_OPENVR = 12,
    SM_OCULUSM = 13,
    SM_OPENXR = 14,
    SM_MONO = 15,
  };
  using Size = std::pair<int, int>;

  class StereoCameraListener;
  class StereoViewportListener;
  class StereoFrameListener;
  class StereoRTTListener;

  // What the manager keeps per registered viewport.
  struct StereoViewportData {
    std::unordered_map<std::string, bool> compositorStates;
    std::vector<std::string> compositorNames;
    bool showShadows = false, showOverlays = false, showSkies = false;
    std::string materialScheme;
    Ogre::ColourValue background = Ogre::ColourValue::Black;
    uint32_t visibilityMask = 0xFFFFFFFF;
    Ogre::Vector3 savedPosition = Ogre::Vector3::ZERO;
    Ogre::Vector2 savedFrustumOffset = Ogre::Vector2::ZERO;
    float savedAspectRatio = 0.0f;
    Ogre::Radian savedFOVy = Ogre::Radian(0);
    Ogre::Matrix4 savedProjection = Ogre::Matrix4::IDENTITY;
    Ogre::Matrix4 currentProjection = Ogre::Matrix4::IDENTITY;
    bool savedCustomProjection = false;
    Ogre::Camera* camera = nullptr;
    std::unique_ptr<StereoCameraListener> leftCameraListener, rightCameraListener;
    std::unique_ptr<StereoRTTListener> rttListener;
    std::unique_ptr<StereoViewportListener> viewportListener;
    std::unique_ptr<StereoFrameListener> frameListener;
    Ogre::Viewport* viewport = nullptr;
    Size leftSize{1, 1}, rightSize{1, 1};
    Ogre::Viewport* leftViewport = nullptr;
    Ogre::Viewport* rightViewport = nullptr;
    Ogre::SceneManager* sceneManager = nullptr;
    Ogre::SceneManager* stereoScene = nullptr;
    Ogre::Rectangle2D* quad = nullptr;
    Ogre::SceneNode* stereoNode = nullptr;
    Ogre::Camera* stereoCamera = nullptr;
    Ogre::TexturePtr leftTexture, rightTexture;
    Ogre::Entity* leftMeshEntity = nullptr;
    Ogre::Entity* rightMeshEntity = nullptr;
    // The composition material of this viewport: a copy of the mode's, so
    // that two viewports never share their eye textures.
    Ogre::MaterialPtr composition;
    // Mode 13's shrink: the relative rectangle it replaced.
    bool shrunk = false;
    Ogre::Vector4 rectangle = Ogre::Vector4(0, 0, 1, 1);
  };

  explicit StereoManager(SWindow* window);
  ~StereoManager();
  StereoManager(const StereoManager&) = delete;
  StereoManager& operator=(const StereoManager&) = delete;

  // Values outside 0 to 15 act as 0.
  void SetStereoMode(const StereoMode& mode);
  void SetStereoMode(int mode) { SetStereoMode(static_cast<StereoMode>(mode)); }
  StereoMode GetStereoMode() const { return mode_; }
  // The name of a mode's composition material; empty for none.
  const std::string& GetModeName(StereoMode mode) const;

  void RegisterViewport(SViewPort* viewport);
  void UnregisterViewport(SViewPort* viewport);
  bool IsViewportRegistered(const Ogre::Viewport* viewport) const;
  void SynchViewportSetup(Ogre::Viewport* viewport, bool overlays, bool shadows);
  void SynchViewportSetup(SViewPort* viewport, bool overlays, bool shadows);
  bool UpdateStereoCompositorState(Ogre::Viewport* viewport, const std::string& compositor, bool enabled);
  void UpdateStereoCamera(Ogre::Viewport* viewport, Ogre::Camera* camera);
  void RestoreStereoCamera(Ogre::Viewport* viewport);
  void UpdateStereoCameraMatrix(Ogre::Viewport* viewport, Ogre::Camera* camera);

  void SetEyesSpacing(float spacing) { eyesSpacing_ = spacing; }
  float GetEyesSpacing() const { return eyesSpacing_; }
  void SetStereoProjectionOffset(float offset);
  float GetStereoProjectionOffset() const { return projectionOffset_; }
  bool GetStereoProjectionOffsetOn() const { return projectionOffsetOn_; }
  void SetStereoAspectRatio(float ratio);
  float GetStereoAspectRatio() const { return aspectRatio_; }
  bool GetStereoAspectRatioOn() const { return aspectRatioOn_; }
  void SetStereoFOVy(float fovy);
  Ogre::Radian GetStereoFOVy() const { return fovy_; }
  bool GetStereoFOVyOn() const { return fovyOn_; }
  void SetRotateView(bool on);
  bool GetRotateView() const { return rotateView_; }
  void SetStereoDistortion(bool on, Ogre::Vector4 parameters);
  bool GetStereoDistortion(Ogre::Vector4& parameters) const
  {
    parameters = distortion_;
    return distortionOn_;
  }
  void SetStereoChromaticAbCorrection(bool on, Ogre::Vector4 parameters);
  bool GetStereoChromaticAbCorrection(Ogre::Vector4& parameters) const
  {
    parameters = chromAb_;
    return chromAbOn_;
  }
  void SetCustomProjectonMatrices(bool on, const Ogre::Matrix4& left, const Ogre::Matrix4& right);
  void GetCustomProjectonMatrices(bool& on, Ogre::Matrix4& left, Ogre::Matrix4& right) const;
  void SetTimeWarpMatrix(const Ogre::Matrix4& leftStart, const Ogre::Matrix4& leftEnd, const Ogre::Matrix4& rightStart,
                         const Ogre::Matrix4& rightEnd);
  // Left start, left end, right start, right end.
  std::vector<Ogre::Matrix4> GetTimeWarpMatrix() const
  {
    return {leftRotationStart_, leftRotationEnd_, rightRotationStart_, rightRotationEnd_};
  }
  void SetStereoMeshUVConfig(Ogre::Vector2 leftScale, Ogre::Vector2 leftOffset, Ogre::Vector2 rightScale,
                             Ogre::Vector2 rightOffset);
  // Left scale, left offset, right scale, right offset.
  std::vector<Ogre::Vector2> GetStereoMeshUVConfig() const
  {
    return {leftUVScale_, leftUVOffset_, rightUVScale_, rightUVOffset_};
  }
  // Ignored unless all four components are at least 1.
  void SetStereoMeshRttSize(Size left, Size right);
  std::pair<Size, Size> GetStereoMeshRttSize() const { return {leftMeshSize_, rightMeshSize_}; }
  // The distortion meshes; no positions removes the mesh. Indices outside
  // the vertices are refused (the renderer's invalid-parameters exception).
  void SetStereoMeshLeft(std::vector<Ogre::Vector3> positions, std::vector<std::vector<Ogre::Vector2>> uvs,
                         std::vector<float> vignette, std::vector<float> timeWarp, std::vector<unsigned> indices);
  void SetStereoMeshRight(std::vector<Ogre::Vector3> positions, std::vector<std::vector<Ogre::Vector2>> uvs,
                          std::vector<float> vignette, std::vector<float> timeWarp, std::vector<unsigned> indices);
  const Ogre::MeshPtr& GetStereoMeshLeft() const { return leftMesh_; }
  const Ogre::MeshPtr& GetStereoMeshRight() const { return rightMesh_; }
  // Opens or closes the full-screen second window; whether it is now as
  // asked (a window the renderer could not open is not).
  bool SetStereoWindow(Size position, Size size, int monitor, bool enable);
  bool GetStereoWindow(Size& position, Size& size, int& monitor) const;
  Ogre::RenderWindow* GetStereoRenderWindow() const { return stereoWindow_; }

  // The first registered viewport's eye textures' native names, and their
  // sizes; 0 and (0, 0) where absent.
  std::pair<uint64_t, uint64_t> GetStereoTextures() const;
  std::pair<Size, Size> GetStereoViewportSize() const;
  void ReloadStereo();

  // The script's stereo callbacks of a frame, run by the window before the
  // renderer draws anything, never inside its walk over a target's
  // listeners, so that a callback may make or destroy viewports and
  // whatever else listens to the window. Each set-up viewport's
  // before-update callback when the frame is the root's, then its
  // update-parameters callback once per target that is to draw it (the
  // window when drawn, and in the root's frame the second window): the
  // settings it changes
  // reach the eyes and the meshes' constants of this frame.
  void FireBeforeDrawing(bool rootFrame, bool windowDrawn);

  SWindow* GetWindow() const { return window_; }
  // The record of a registered viewport; null for another.
  const StereoViewportData* GetViewportData(const Ogre::Viewport* viewport) const;
  // The name of a resource the manager makes: the fixed part, n (empty
  // for none), then the window's name.
  std::string ResourceName(const std::string& part, const std::string& n = "") const;

 private:
  friend class StereoCameraListener;
  friend class StereoViewportListener;
  friend class StereoFrameListener;
  friend class StereoRTTListener;

  bool hasComposition(StereoMode mode) const { return !GetModeName(mode).empty(); }
  StereoViewportData* dataOf(const Ogre::Viewport* viewport) const;
  // Mode off, the change, the mode back on.
  template <class F>
  void reapply(F change);
  void InitializeViewport(Ogre::Viewport* viewport, StereoViewportData* data);
  void InitializeStereo(Ogre::Viewport* viewport, StereoViewportData* data);
  void InitializeListeners(Ogre::Viewport* viewport, StereoViewportData* data);
  void ShutdownListeners(Ogre::Viewport* viewport, StereoViewportData* data);
  void ConstructRttTarget(StereoViewportData* data);
  void ReleaseRttTarget(StereoViewportData* data);
  void ShutdownStereo(Ogre::Viewport* viewport, StereoViewportData* data);
  void ShutdownViewport(Ogre::Viewport* viewport, StereoViewportData* data);
  void saveCamera(StereoViewportData* data, Ogre::Camera* camera);
  // Puts back what a binding changed on the bound camera, keeping it bound.
  void unapplyCamera(StereoViewportData* data);
  Ogre::TexturePtr makeEyeTexture(const std::string& name, Size size, Ogre::PixelFormat format, bool gamma,
                                  StereoViewportData* data);
  void configureEyeViewport(Ogre::Viewport* eye, const StereoViewportData* data) const;
  SEnvironment* environmentOf(const StereoViewportData* data) const;
  void prepareEye(StereoViewportData* data, bool left);
  void finishEye(StereoViewportData* data);
  void shiftWidgets(StereoViewportData* data, bool left, float near, float far, float focal, Ogre::Radian fov,
                    float eyeOffset, Size size);
  void updateEyes(StereoViewportData* data);
  Ogre::MeshPtr buildMesh(const std::string& side, const std::vector<Ogre::Vector3>& positions,
                          const std::vector<std::vector<Ogre::Vector2>>& uvs, const std::vector<float>& vignette,
                          const std::vector<float>& timeWarp, const std::vector<unsigned>& indices);

  mutable std::map<StereoMode, std::string> modeNames_;
  std::map<Ogre::Viewport*, std::unique_ptr<StereoViewportData>> viewports_;
  StereoMode mode_ = SM_NONE;
  float eyesSpacing_ = 0.06f;
  SWindow* window_;
  bool customProjection_ = false, projectionOffsetOn_ = false, aspectRatioOn_ = false, fovyOn_ = false;
  bool distortionOn_ = false, chromAbOn_ = false, rotateView_ = false;
  Ogre::Vector4 distortion_ = Ogre::Vector4::ZERO, chromAb_ = Ogre::Vector4::ZERO;
  Ogre::Matrix4 leftProjection_ = Ogre::Matrix4::IDENTITY, rightProjection_ = Ogre::Matrix4::IDENTITY;
  Ogre::Matrix4 leftRotationStart_ = Ogre::Matrix4::IDENTITY, leftRotationEnd_ = Ogre::Matrix4::IDENTITY;
  Ogre::Matrix4 rightRotationStart_ = Ogre::Matrix4::IDENTITY, rightRotationEnd_ = Ogre::Matrix4::IDENTITY;
  float projectionOffset_ = 0.0f, aspectRatio_ = 1.0f;
  Ogre::Radian fovy_ = Ogre::Radian(0);
  Ogre::Vector2 leftUVScale_ = Ogre::Vector2(1, 1), leftUVOffset_ = Ogre::Vector2::ZERO;
  Ogre::Vector2 rightUVScale_ = Ogre::Vector2(1, 1), rightUVOffset_ = Ogre::Vector2::ZERO;
  Size leftMeshSize_{1, 1}, rightMeshSize_{1, 1};
  Ogre::MeshPtr leftMesh_, rightMesh_;
  Size windowPosition_{0, 0}, windowSize_{0, 0};
  int windowMonitor_ = 0;
  Ogre::RenderWindow* stereoWindow_ = nullptr;
  Ogre::Viewport* stereoWindowViewport_ = nullptr;
};

}  // namespace QV7
