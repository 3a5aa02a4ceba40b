// The root's render windows: their creation and the deletion of windows
// whose render buffer died while a frame was drawing them.
#include <algorithm>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7 {

// The renderer's primary window owns the GL context and lives until the
// root ends, so it is never a window on a 2-D window: that one's X window
// may be gone long before. The root's hidden window is primary instead.
SWindow* SRoot::CreateRenderWindow(const void*& nativeHandle, const std::string& name, const int& width,
                                   const int& height, const std::string& multisampling)
{
  if (!primaryWindow_) InitRenderer(nullptr);
  windowCounter_++;
  const std::string unique = name + "_" + std::to_string(windowCounter_);
  const std::string& text = multisampling == "default" ? multisampling_ : multisampling;
  SDL_Window* handle = static_cast<SDL_Window*>(const_cast<void*>(nativeHandle));
  SWindow* window = new SWindow(this, handle, unique, width, height, text);
  try {
    AddRenderWindow(window);
  } catch (...) {
    delete window;
    throw;
  }
  return window;
}

void SRoot::DeferRenderWindowDeletion(SWindow* window)
{
  if (std::find(doomedWindows_.begin(), doomedWindows_.end(), window) != doomedWindows_.end()) return;
  if (fullScreenWindow_ == window) fullScreenWindow_ = nullptr;
  window->Detach();
  doomedWindows_.push_back(window);
}

void SRoot::DeletePendingRenderWindows()
{
  const std::vector<SWindow*> doomed = std::move(doomedWindows_);
  doomedWindows_.clear();
  for (SWindow* window : doomed) DeleteRenderWindow(window);
}

void SRoot::AbortFrame()
{
  rendering_ = false;
  updating_ = false;
  const auto windows = windows_;
  for (const auto& [name, window] : windows) window->CleanViewports();
  DeletePendingRenderWindows();
  DeletePendingScenes();
}

}  // namespace QV7
