// A render window's viewports: made, found by priority or pixel, deleted
// (after the frame when asked during it), picked through, counted; and the
// stereo calls that name a viewport.
#include <algorithm>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"

namespace QV7 {

// Keeps a window's viewports in a map keyed by priority, so one priority names at most one
// viewport. CreateViewport enters a new one in the map and the picking buffer, then tells the root
// and the stereo output. DeleteViewport takes it out of all of them, or queues it for
// CleanViewports while the root is updating. Picking first finds the viewport under the pixel and
// lets it cast the ray with the window's selector. The stereo calls do nothing, or return false,
// while the window has no stereo output.
SViewPort* SWindow::GetViewport(const int& priority)
{
  const auto it = viewports_.find(priority);
  if (it == viewports_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not find Viewport with this priority, windows do not have such element!", "SWindow::GetViewport");
  return it->second;
}

// Both edges are inclusive; the highest priority wins where they overlap.
SViewPort* SWindow::GetViewport(int x, int y)
{
  SViewPort* found = nullptr;
  int best = 0;
  for (const auto& [priority, viewport] : viewports_) {
    const int left = viewport->GetLeftPixels(), top = viewport->GetTopPixels();
    // A viewport at left 0 and 100 wide holds x from 0 to 100. A neighbour that starts at 100
    // shares that column, and the priority decides between them.
    if (x < left || x > left + viewport->GetWidthPixels() || y < top || y > top + viewport->GetHeightPixels())
      continue;
    // The first hit is taken whatever its priority, so a viewport with priority -3 can be found
    // although best starts at 0. After that only an equal or higher one replaces it, which makes
    // the result independent of the map's order.
    if (!found || priority >= best) {
      found = viewport;
      best = priority;
    }
  }
  return found;
}

SViewPort* SWindow::CreateViewport(SCamera* camera, const int& priority, float& left, float& top, float& width,
                                   float& height)
{
  SViewPort* viewport = new SViewPort(this, camera, priority, left, top, width, height);
  try {
    // AddViewport throws when the priority is taken. Nothing else knows the new viewport yet, so
    // it is deleted here and the exception goes on to the caller.
    AddViewport(viewport);
  } catch (...) {
    delete viewport;
    throw;
  }
  root_->RegisterViewport(viewport);
  RegisterStereoViewport(viewport);
  RefreshSelector(true);
  return viewport;
}

void SWindow::AddViewport(SViewPort* viewport)
{
  const int priority = viewport->GetPriority();
  // Checked before the map is touched, so a refused viewport leaves both the map and the selector
  // as they were.
  if (viewports_.count(priority))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not add Viewport, an identical element with the same priority already exist!",
                "SWindow::AddViewport");
  viewports_[priority] = viewport;
  if (selector_) selector_->AddViewport(viewport);
}

void SWindow::RemoveViewport(SViewPort* viewport)
{
  // The entry is found by the viewport's current priority, not by its address, so that priority
  // must still be the one it was added under.
  const auto it = viewports_.find(viewport->GetPriority());
  if (it == viewports_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "Can not remove Viewport, element not found!",
                "SWindow::RemoveViewport");
  viewports_.erase(it);
  if (selector_) selector_->RemoveViewport(viewport);
}

// The renderer walks the window's viewports while it draws: a viewport
// asked to go then waits in the pending list until the frame is over.
void SWindow::DeleteViewport(SViewPort* viewport)
{
  if (root_->IsUpdating()) {
    // A viewport is queued once however often its deletion is asked for; a second entry would make
    // CleanViewports delete the same pointer twice.
    if (std::find(pendingViewports_.begin(), pendingViewports_.end(), viewport) == pendingViewports_.end())
      pendingViewports_.push_back(viewport);
    return;
  }
  // The object must stay alive through these steps: RemoveViewport still asks it for its priority,
  // and the others need its address. The delete therefore comes after them, and the selector is
  // refreshed once the viewport is gone.
  UnregisterStereoViewport(viewport);
  root_->UnregisterViewport(viewport);
  RemoveViewport(viewport);
  root_->UnregisterViewport(viewport);
  delete viewport;
  RefreshSelector(true);
}

void SWindow::CleanViewports()
{
  // The list is taken out of the member before the loop. Should the root still be updating,
  // DeleteViewport puts each viewport back into pendingViewports_, which must not be the list
  // being walked.
  const std::vector<SViewPort*> pending = std::move(pendingViewports_);
  pendingViewports_.clear();
  for (SViewPort* viewport : pending) DeleteViewport(viewport);
}

size_t SWindow::GetTriangleCount() const
{
  size_t total = 0;
  for (const auto& [priority, viewport] : viewports_) total += viewport->GetNumRenderedFaces();
  return total;
}

size_t SWindow::GetBatchCount() const
{
  size_t total = 0;
  for (const auto& [priority, viewport] : viewports_) total += viewport->GetNumRenderedBatches();
  return total;
}

SRaycastResult SWindow::RayCast(int x, int y)
{
  // A pixel outside every viewport leaves lastPick_ alone, so the previous result is returned
  // again. IndRayCast differs: it returns an empty result there and does not touch lastPick_.
  if (SViewPort* viewport = GetViewport(x, y)) lastPick_ = viewport->RayCast(x, y, selector_.get());
  return lastPick_;
}

SRaycastResult SWindow::IndRayCast(int x, int y)
{
  if (SViewPort* viewport = GetViewport(x, y)) return viewport->RayCast(x, y, selector_.get());
  return SRaycastResult();
}

bool SWindow::RegisterStereoViewport(SViewPort* viewport)
{
  if (!stereo_) return false;
  stereo_->RegisterViewport(viewport);
  return true;
}
bool SWindow::UnregisterStereoViewport(SViewPort* viewport)
{
  if (!stereo_) return false;
  stereo_->UnregisterViewport(viewport);
  return true;
}
bool SWindow::IsStereoViewportRegistered(const SViewPort* viewport) const
{
  return stereo_ && stereo_->IsViewportRegistered(viewport->GetOgreViewPortPointer());
}
void SWindow::SynchStereoViewportSetup(SViewPort* viewport, bool overlays, bool shadows)
{
  if (stereo_) stereo_->SynchViewportSetup(viewport->GetOgreViewPortPointer(), overlays, shadows);
}
bool SWindow::UpdateStereoCompositorState(SViewPort* viewport, const std::string& compositor, bool enable)
{
  return stereo_ && stereo_->UpdateStereoCompositorState(viewport->GetOgreViewPortPointer(), compositor, enable);
}
void SWindow::RestoreStereoCamera(SViewPort* viewport)
{
  if (stereo_) stereo_->RestoreStereoCamera(viewport->GetOgreViewPortPointer());
}
void SWindow::UpdateStereoCamera(SViewPort* viewport, Ogre::Camera* camera)
{
  if (stereo_) stereo_->UpdateStereoCamera(viewport->GetOgreViewPortPointer(), camera);
}
void SWindow::UpdateStereoCameraMatrix(SViewPort* viewport, Ogre::Camera* camera)
{
  if (stereo_) stereo_->UpdateStereoCameraMatrix(viewport->GetOgreViewPortPointer(), camera);
}

}  // namespace QV7

namespace QV7 {

void SWindow::refreshViewportCameras(bool environment)
{
  for (const auto& [priority, viewport] : viewports_) {
    if (SCamera* camera = viewport->GetCamera()) {
      Ogre::Camera* c = camera->GetOgreCameraPointer();
      // With auto aspect on, the ratio follows the viewport: 800 by 600 gives about 1.33. The
      // height is raised to at least 1 so that a collapsed viewport does not divide by zero.
      // Otherwise the camera's own ratio is set again unchanged.
      const float ratio = c->getAutoAspectRatio()
                              ? static_cast<float>(viewport->GetWidthPixels()) / std::max(1, viewport->GetHeightPixels())
                              : c->getAspectRatio();
      c->setAspectRatio(ratio);
      if (c->isCustomViewMatrixEnabled()) c->setCustomViewMatrix(true, c->getViewMatrix());
      if (c->isCustomProjectionMatrixEnabled()) c->setCustomProjectionMatrix(true, c->getProjectionMatrix());
      if (environment) camera->GetParentScene()->ReregisterViewport(viewport);
    }
    // A renderer exception from one viewport is dropped here, so that the loop still reaches the
    // remaining ones.
    try {
      viewport->GetOgreViewPortPointer()->_updateDimensions();
    } catch (const Ogre::Exception&) {
    }
  }
}

}  // namespace QV7
