// The stereo manager's modes, settings, registry and camera binding; its
// per-viewport set-up, listeners and distortion meshes are in
// qv7_stereo_eyes.cpp.
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"

#include <Ogre.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/stereo/qv7_stereo_listeners.h"

namespace QV7 {

StereoManager::StereoManager(SWindow* window) : window_(window)
{
  // An empty name marks a mode without a composition: hasComposition is then false and
  // UpdateStereoCompositorState declines. Several modes may share one material name, so a name
  // does not identify its mode.
  modeNames_ = {{SM_NONE, ""},
                {SM_ANAGLYPH_RC, "Stereo/RedCyanAnaglyph"},
                {SM_ANAGLYPH_YB, "Stereo/YellowBlueAnaglyph"},
                {SM_INTERLACED_V, "Stereo/VerticalInterlace"},
                {SM_INTERLACED_H, "Stereo/HorizontalInterlace"},
                {SM_INTERLACED_CB, "Stereo/CheckboardInterlace"},
                {SM_SIDE_BY_SIDE, "Stereo/SideBySide"},
                {SM_UP_DOWN, "Stereo/UpDown"},
                {SM_QUAD_BUFFER, ""},
                {SM_OCULUS, "Stereo/Oculus"},
                {SM_OCULUS2, "Stereo/Oculus"},
                {SM_CARDBOARD, "Stereo/Oculus"},
                {SM_OPENVR, "Stereo/stMono"},
                {SM_OCULUSM, "Stereo/stMono"},
                {SM_OPENXR, "Stereo/stMono"},
                {SM_MONO, "Stereo/stMono"}};
}

// The second window goes with its manager: nothing else would close it.
StereoManager::~StereoManager()
{
  // Comes first because the teardown walks the viewport records, which are dropped at the end of
  // this destructor.
  SetStereoMode(SM_NONE);
  for (Ogre::MeshPtr* mesh : {&leftMesh_, &rightMesh_})
    if (*mesh) {
      // The mesh manager holds its own reference, so resetting our pointer alone would leave the
      // mesh registered under its name.
      Ogre::MeshManager::getSingleton().remove(*mesh);
      mesh->reset();
    }
  // The stored values are passed back unchanged; only the false matters. It must run before the
  // records are cleared, since closing the window detaches the listeners they own.
  SetStereoWindow(windowPosition_, windowSize_, windowMonitor_, false);
  viewports_.clear();
}

// A mode missing from the map gets an empty entry on first lookup, which is why the map is
// mutable. The reference stays valid, as map nodes do not move.
const std::string& StereoManager::GetModeName(StereoMode mode) const { return modeNames_[mode]; }

std::string StereoManager::ResourceName(const std::string& part, const std::string& n) const
{
  // For a window named Main, part "STEREO" gives "STEREO/Main", and with n "2" it gives
  // "STEREO2/Main".
  return part + n + "/" + window_->GetName();
}

StereoManager::StereoViewportData* StereoManager::dataOf(const Ogre::Viewport* viewport) const
{
  // The map is keyed by non-const pointers; the cast serves the comparison only and nothing is
  // written through it.
  const auto it = viewports_.find(const_cast<Ogre::Viewport*>(viewport));
  return it == viewports_.end() ? nullptr : it->second.get();
}

const StereoManager::StereoViewportData* StereoManager::GetViewportData(const Ogre::Viewport* viewport) const
{
  return dataOf(viewport);
}

// ---- modes ---------------------------------------------------------------------------------

void StereoManager::SetStereoMode(const StereoMode& requested)
{
  // Out-of-range values switch stereo off rather than being ignored: both -1 and 16 end up as
  // SM_NONE.
  const StereoMode mode = requested < SM_NONE || requested > SM_MONO ? SM_NONE : requested;
  // Asking for the current mode rebuilds nothing; ReloadStereo is the way to force that.
  if (mode == mode_) return;
  if (mode_ != SM_NONE)
    for (auto& [viewport, data] : viewports_) ShutdownViewport(viewport, data.get());
  // Changes only after the teardown, because the restoring code reads the old mode:
  // RestoreStereoCamera, for one, returns at once under SM_NONE and would leave the camera
  // altered.
  mode_ = mode;
  if (mode_ == SM_NONE) return;
  // Without quad buffering enabled in the root the mode falls back to SM_NONE. The old mode is
  // already torn down by now, so the viewports simply stay idle.
  if (mode_ == SM_QUAD_BUFFER && !SRoot::getSingleton().GetQuadBufferEnable()) {
    mode_ = SM_NONE;
    return;
  }
  if (viewports_.empty())
    Ogre::LogManager::getSingleton().logMessage(
        "StereoManager::SetStereoMode : At least one viewport must be registered\n", Ogre::LML_NORMAL);
  for (auto& [viewport, data] : viewports_) InitializeViewport(viewport, data.get());
}

void StereoManager::ReloadStereo()
{
  // Tears down and sets up under the same mode, which SetStereoMode would skip as no change. Quad
  // buffering is checked again in between, since it may have been switched off since the mode was
  // set.
  if (mode_ == SM_NONE) return;
  for (auto& [viewport, data] : viewports_) ShutdownViewport(viewport, data.get());
  if (mode_ == SM_QUAD_BUFFER && !SRoot::getSingleton().GetQuadBufferEnable()) {
    mode_ = SM_NONE;
    return;
  }
  for (auto& [viewport, data] : viewports_) InitializeViewport(viewport, data.get());
}

// Runs a settings change between teardown and set-up, so that the teardown still sees the flags
// the cameras were bound with and the set-up sees the new ones. With stereo off only the change
// runs; otherwise each call rebuilds every registered viewport, so it is costly to call per frame.
template <class F>
void StereoManager::reapply(F change)
{
  const StereoMode mode = mode_;
  if (mode != SM_NONE) SetStereoMode(SM_NONE);
  change();
  if (mode != SM_NONE) SetStereoMode(mode);
}

// ---- settings ------------------------------------------------------------------------------

void StereoManager::SetStereoProjectionOffset(float offset)
{
  reapply([&] {
    projectionOffset_ = offset;
    // Zero doubles as "off": the override is dropped and the camera's own projection is used. The
    // aspect ratio and field of view setters follow the same rule.
    projectionOffsetOn_ = offset != 0.0f;
  });
}
void StereoManager::SetStereoAspectRatio(float ratio)
{
  reapply([&] {
    aspectRatio_ = ratio;
    aspectRatioOn_ = ratio != 0.0f;
  });
}
void StereoManager::SetStereoFOVy(float fovy)
{
  reapply([&] {
    // The value is taken as radians, not degrees.
    fovy_ = Ogre::Radian(fovy);
    fovyOn_ = fovy != 0.0f;
  });
}
void StereoManager::SetRotateView(bool on)
{
  reapply([&] { rotateView_ = on; });
}
void StereoManager::SetStereoDistortion(bool on, Ogre::Vector4 parameters)
{
  reapply([&] {
    distortionOn_ = on;
    distortion_ = parameters;
  });
}
void StereoManager::SetStereoChromaticAbCorrection(bool on, Ogre::Vector4 parameters)
{
  reapply([&] {
    chromAbOn_ = on;
    chromAb_ = parameters;
  });
}
void StereoManager::SetCustomProjectonMatrices(bool on, const Ogre::Matrix4& left, const Ogre::Matrix4& right)
{
  // Stored without cycling the mode, unlike the setters above, so the viewports are not rebuilt.
  // UpdateStereoCamera reads the flag and the left matrix when it next binds a camera.
  customProjection_ = on;
  leftProjection_ = left;
  rightProjection_ = right;
}
void StereoManager::GetCustomProjectonMatrices(bool& on, Ogre::Matrix4& left, Ogre::Matrix4& right) const
{
  on = customProjection_;
  left = leftProjection_;
  right = rightProjection_;
}
void StereoManager::SetTimeWarpMatrix(const Ogre::Matrix4& leftStart, const Ogre::Matrix4& leftEnd,
                                      const Ogre::Matrix4& rightStart, const Ogre::Matrix4& rightEnd)
{
  leftRotationStart_ = leftStart;
  leftRotationEnd_ = leftEnd;
  rightRotationStart_ = rightStart;
  rightRotationEnd_ = rightEnd;
}
void StereoManager::SetStereoMeshUVConfig(Ogre::Vector2 leftScale, Ogre::Vector2 leftOffset, Ogre::Vector2 rightScale,
                                          Ogre::Vector2 rightOffset)
{
  leftUVScale_ = leftScale;
  leftUVOffset_ = leftOffset;
  rightUVScale_ = rightScale;
  rightUVOffset_ = rightOffset;
}
void StereoManager::SetStereoMeshRttSize(Size left, Size right)
{
  // One bad component rejects the whole call: (0, 512) for the left leaves the right size
  // unchanged too, and stereo is not restarted.
  if (left.first < 1 || left.second < 1 || right.first < 1 || right.second < 1) return;
  reapply([&] {
    leftMeshSize_ = left;
    rightMeshSize_ = right;
  });
}

// ---- registry ------------------------------------------------------------------------------

void StereoManager::RegisterViewport(SViewPort* viewport)
{
  Ogre::Viewport* vp = viewport->GetOgreViewPortPointer();
  // Registering twice is harmless: the existing record and its set-up are kept.
  if (viewports_.count(vp)) return;
  // The record lives on the heap, so the raw pointers the listeners hold stay valid while other
  // viewports are added to or removed from the map.
  StereoViewportData* data = (viewports_[vp] = std::make_unique<StereoViewportData>()).get();
  InitializeViewport(vp, data);
}

void StereoManager::UnregisterViewport(SViewPort* viewport)
{
  const auto it = viewports_.find(viewport->GetOgreViewPortPointer());
  if (it == viewports_.end()) return;
  // Must precede the erase: the listeners point into the record and are owned by it.
  ShutdownViewport(it->first, it->second.get());
  viewports_.erase(it);
}

bool StereoManager::IsViewportRegistered(const Ogre::Viewport* viewport) const { return dataOf(viewport) != nullptr; }

void StereoManager::SynchViewportSetup(SViewPort* viewport, bool overlays, bool shadows)
{
  SynchViewportSetup(viewport->GetOgreViewPortPointer(), overlays, shadows);
}

void StereoManager::SynchViewportSetup(Ogre::Viewport* viewport, bool overlays, bool shadows)
{
  StereoViewportData* data = dataOf(viewport);
  if (!data) return;
  // On a set-up viewport overlays and shadows are turned off further down, so reading them back
  // would record false as the user's choice. Callers pass false for these two to keep the recorded
  // values.
  if (overlays) data->showOverlays = viewport->getOverlaysEnabled();
  if (shadows) data->showShadows = viewport->getShadowsEnabled();
  data->showSkies = viewport->getSkiesEnabled();
  data->materialScheme = viewport->getMaterialScheme();
  data->background = viewport->getBackgroundColour();
  data->visibilityMask = viewport->getVisibilityMask();
  // Only a set-up viewport shows the composition alone.
  if (mode_ != SM_NONE && data->stereoScene) {
    viewport->setOverlaysEnabled(false);
    viewport->setShadowsEnabled(false);
  }
  const bool both = mode_ != SM_MONO;
  for (const Ogre::TexturePtr* texture : {&data->leftTexture, &data->rightTexture}) {
    // SM_MONO uses the left eye only. Textures that are absent or not loaded have no target to
    // configure and are skipped.
    if (!*texture || !(*texture)->isLoaded() || (texture == &data->rightTexture && !both)) continue;
    Ogre::RenderTarget* target = (*texture)->getBuffer()->getRenderTarget();
    if (target->getNumViewports() > 0) configureEyeViewport(target->getViewport(0), data);
  }
}

bool StereoManager::UpdateStereoCompositorState(Ogre::Viewport* viewport, const std::string& compositor, bool enabled)
{
  StereoViewportData* data = dataOf(viewport);
  if (!hasComposition(mode_) || !data) return false;
  // Recorded before any eye is searched, so the state is kept even when the call returns false
  // because neither eye has that compositor.
  data->compositorStates[compositor] = enabled;
  bool found = false;
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  for (Ogre::Viewport* eye : {data->leftViewport, data->rightViewport}) {
    if (!eye || !compositors.hasCompositorChain(eye)) continue;
    if (Ogre::CompositorInstance* instance = compositors.getCompositorChain(eye)->getCompositor(compositor)) {
      instance->setEnabled(enabled);
      found = true;
    }
  }
  return found;
}

// ---- the scene camera ----------------------------------------------------------------------

void StereoManager::saveCamera(StereoViewportData* data, Ogre::Camera* camera)
{
  // Call this only on a camera free of stereo changes: whatever it holds now is what will later be
  // put back as the original.
  data->sceneManager = camera->getSceneManager();
  data->savedAspectRatio = camera->getAspectRatio();
  data->savedFrustumOffset = camera->getFrustumOffset();
  // A camera attached to no node leaves the previously saved position in the record; the restoring
  // code makes the same node test before using it.
  if (Ogre::SceneNode* node = camera->getParentSceneNode()) data->savedPosition = node->getPosition();
  data->savedFOVy = camera->getFOVy();
  data->savedProjection = camera->getProjectionMatrix();
  data->savedCustomProjection = camera->isCustomProjectionMatrixEnabled();
}

void StereoManager::unapplyCamera(StereoViewportData* data)
{
  // The caller guarantees a bound camera; there is no null check here.
  Ogre::Camera* camera = data->camera;
  camera->setFrustumOffset(data->savedFrustumOffset);
  // The projection, aspect ratio and field of view are put back only where a setting could have
  // changed them, so the flags must still be those of the binding. The reapply helper keeps that
  // true for its settings.
  if (data->savedCustomProjection || customProjection_ || projectionOffsetOn_)
    camera->setCustomProjectionMatrix(data->savedCustomProjection, data->savedProjection);
  if (aspectRatioOn_) camera->setAspectRatio(data->savedAspectRatio);
  if (fovyOn_) camera->setFOVy(data->savedFOVy);
  if (mode_ != SM_MONO)
    if (Ogre::SceneNode* node = camera->getParentSceneNode()) node->setPosition(data->savedPosition);
}

SEnvironment* StereoManager::environmentOf(const StereoViewportData* data) const
{
  // Null until saveCamera has run once, as that is where the scene manager is recorded.
  if (!data->sceneManager) return nullptr;
  SScene* scene = SRoot::getSingleton().GetScene(data->sceneManager->getName());
  return scene ? scene->GetEnvironment() : nullptr;
}

void StereoManager::UpdateStereoCamera(Ogre::Viewport* viewport, Ogre::Camera* camera)
{
  StereoViewportData* data = dataOf(viewport);
  if (mode_ == SM_NONE || !data) return;
  // A viewport that lost its camera is idle; one that had none is set up
  // now that it has one.
  if (!camera || !data->stereoScene) {
    ShutdownViewport(viewport, data);
    InitializeViewport(viewport, data);
    return;
  }
  if (data->stereoCamera) viewport->setCamera(data->stereoCamera);
  // Looks up the scene of the previous binding, so it has to come before saveCamera, which
  // overwrites the scene manager with that of the new camera.
  if (SEnvironment* environment = environmentOf(data)) {
    if (data->camera) environment->UnregisterCamera(data->camera);
    environment->UnregisterCamera(data->stereoCamera);
  }
  // Rebinding the same camera first undoes the earlier offsets; otherwise they would be saved as
  // the original and add up. With a spacing of 0.06, a second call would shift the node by 0.06
  // instead of 0.03.
  if (data->camera == camera) unapplyCamera(data);
  data->camera = camera;
  saveCamera(data, camera);
  // Half the spacing, as the offset is measured from the midpoint between the eyes: the default
  // 0.06 gives 0.03.
  const float eyeOffset = mode_ == SM_MONO ? 0.0f : 0.5f * eyesSpacing_;
  for (Ogre::Viewport* eye : {data->leftViewport, data->rightViewport})
    if (eye) eye->setCamera(camera);
  // Both overrides alter the projection matrix, so they are applied before it is read into
  // currentProjection below.
  if (aspectRatioOn_) camera->setAspectRatio(aspectRatio_);
  if (fovyOn_) camera->setFOVy(fovy_);
  if (customProjection_) {
    camera->setCustomProjectionMatrix(true, leftProjection_);
  } else {
    data->currentProjection = camera->getProjectionMatrix();
    if (projectionOffsetOn_) {
      Ogre::Matrix4 t = Ogre::Matrix4::IDENTITY;
      // Multiplied in front of the projection, this subtracts offset times w from clip-space x, a
      // constant shift after the divide. An offset of 0.1 moves the picture left by 0.1 in the -1
      // to 1 range, or 5% of the width.
      t[0][3] = -projectionOffset_;
      camera->setCustomProjectionMatrix(true, t * data->currentProjection);
    } else if (eyeOffset != 0.0f) {
      // Built from the saved offset rather than the current one, so repeated bindings do not
      // accumulate.
      camera->setFrustumOffset(data->savedFrustumOffset.x + eyeOffset, data->savedFrustumOffset.y);
    }
  }
  // Moves the node along its own sideways axis, again from the saved position: an unrotated node
  // at x = 1.0 goes to 1.03 with the default spacing.
  if (mode_ != SM_MONO)
    if (Ogre::SceneNode* node = camera->getParentSceneNode())
      node->setPosition(data->savedPosition + eyeOffset * (node->getOrientation() * Ogre::Vector3::UNIT_X));
}

void StereoManager::RestoreStereoCamera(Ogre::Viewport* viewport)
{
  StereoViewportData* data = dataOf(viewport);
  // The camera is cleared at the end, so a second call does nothing.
  if (mode_ == SM_NONE || !data || !data->camera) return;
  Ogre::Camera* camera = data->camera;
  // Always: the eyes' offsets may date from before custom projection was on.
  camera->setFrustumOffset(data->savedFrustumOffset);
  // Unlike unapplyCamera, nothing here depends on the override flags. If the camera had no custom
  // projection, the matrix is ignored and the camera computes its own again.
  camera->setCustomProjectionMatrix(data->savedCustomProjection, data->savedProjection);
  camera->setAspectRatio(data->savedAspectRatio);
  camera->setFOVy(data->savedFOVy);
  if (mode_ != SM_MONO)
    if (Ogre::SceneNode* node = camera->getParentSceneNode()) node->setPosition(data->savedPosition);
  // Drops manually set frustum extents, so the frustum follows from the restored field of view and
  // aspect ratio.
  camera->resetFrustumExtents();
  try {
    viewport->setCamera(camera);
    viewport->_updateDimensions();
  } catch (const Ogre::Exception&) {
  }
  // Reached even if the renderer threw above, so the record never keeps a camera that has already
  // been restored.
  data->camera = nullptr;
}

void StereoManager::UpdateStereoCameraMatrix(Ogre::Viewport* viewport, Ogre::Camera* camera)
{
  StereoViewportData* data = dataOf(viewport);
  if (!camera || !data) return;
  // Makes the camera's present projection the one to restore later. It is read before the
  // overrides are applied, while currentProjection is read after them.
  data->savedProjection = camera->getProjectionMatrix();
  data->savedCustomProjection = camera->isCustomProjectionMatrixEnabled();
  if (mode_ != SM_NONE && data->camera) {
    if (aspectRatioOn_) data->camera->setAspectRatio(aspectRatio_);
    if (fovyOn_) data->camera->setFOVy(fovy_);
  }
  data->currentProjection = camera->getProjectionMatrix();
}

// ---- second window and queries -------------------------------------------------------------

bool StereoManager::SetStereoWindow(Size position, Size size, int monitor, bool enable)
{
  // Recorded whatever happens next, so GetStereoWindow reports the last request even when the
  // window is closed or could not be opened.
  windowPosition_ = position;
  windowSize_ = size;
  windowMonitor_ = monitor;
  if (!enable) {
    if (stereoWindow_) {
      // Set-up viewports stop drawing their eyes for it.
      for (auto& [viewport, data] : viewports_)
        if (data->viewportListener) stereoWindow_->removeListener(data->viewportListener.get());
      // Viewports are removed by their z-order, not by pointer.
      if (stereoWindowViewport_) stereoWindow_->removeViewport(stereoWindowViewport_->getZOrder());
      SRoot::getSingleton().GetOgreRenderSystem()->destroyRenderWindow(stereoWindow_->getName());
      stereoWindow_ = nullptr;
      stereoWindowViewport_ = nullptr;
    }
    return true;
  }
  // An open window is not moved or resized. To apply a new position, size or monitor, close it and
  // open it again.
  if (stereoWindow_) return true;
  Ogre::NameValuePairList params;
  params["Resource Creation Policy"] = "Create on all devices";
  params["Multi device memory hint"] = "Auto hardware buffers management";
  params["vsync"] = "Yes";
  params["Use Multihead"] = "Auto";
  params["FSAAHint"] = "Quality";
  params["FSAA"] = "2";
  // OpenGL places the window by coordinates and the other render systems by monitor index, so the
  // monitor argument has no effect under OpenGL and the position none elsewhere.
  if (SRoot::getSingleton().GetRenderSystem() == SRoot::QV7_OPENGL) {
    params["left"] = std::to_string(position.first);
    params["top"] = std::to_string(position.second);
  } else {
    params["monitorIndex"] = std::to_string(monitor);
  }
  try {
    // Full screen, with each dimension raised to at least 1 before the unsigned cast: (0, 0)
    // requests 1 by 1, and a negative size cannot wrap to a huge one. The recorded size stays as
    // given.
    stereoWindow_ = SRoot::getSingleton().GetOgreRootPointer()->createRenderWindow(
        ResourceName("STEREO"), static_cast<unsigned>(std::max(1, size.first)),
        static_cast<unsigned>(std::max(1, size.second)), true, &params);
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage(
        "An exception has occurred in StereoManager::SetStereoWindow : " + e.getDescription(), Ogre::LML_CRITICAL);
    stereoWindow_ = nullptr;
    return false;
  }
  return true;
}

bool StereoManager::GetStereoWindow(Size& position, Size& size, int& monitor) const
{
  position = windowPosition_;
  size = windowSize_;
  monitor = windowMonitor_;
  return stereoWindow_ != nullptr;
}

std::pair<uint64_t, uint64_t> StereoManager::GetStereoTextures() const
{
  std::pair<uint64_t, uint64_t> ids{0, 0};
  if (viewports_.empty() || SRoot::getSingleton().GetRenderSystem() != SRoot::QV7_OPENGL) return ids;
  // The map is ordered by pointer, so with several viewports this is the one with the lowest
  // address, not necessarily the earliest registered.
  const StereoViewportData* data = viewports_.begin()->second.get();
  for (auto [texture, id] : {std::make_pair(&data->leftTexture, &ids.first), {&data->rightTexture, &ids.second}})
    if (*texture) {
      // The attribute is written as a 32-bit unsigned, hence the local variable that is then
      // widened to the 64-bit result.
      unsigned name = 0;
      (*texture)->getCustomAttribute("GLID", &name);
      *id = name;
    }
  return ids;
}

std::pair<StereoManager::Size, StereoManager::Size> StereoManager::GetStereoViewportSize() const
{
  std::pair<Size, Size> sizes{{0, 0}, {0, 0}};
  if (viewports_.empty()) return sizes;
  const StereoViewportData* data = viewports_.begin()->second.get();
  // Sizes start at (1, 1) in a new record, so the texture is tested to report (0, 0) while there
  // is none.
  if (data->leftTexture) sizes.first = data->leftSize;
  if (data->rightTexture) sizes.second = data->rightSize;
  return sizes;
}

}  // namespace QV7
