// Render windows. On X11 the renderer's window is a child of the SDL
// window ("parentWindowHandle"): OGRE's own window made on SDL's X window
// ignores later size changes and dies with BadWindow at shut-down, while a
// child follows resize calls and leaves SDL the clicks and keys.
#include "plugins/qv7engine/core/qv7_window.h"

#include <OgreEntity.h>
#include <OgreSubEntity.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_sdl.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_viewport.h"

namespace QV7 {

namespace {

void logRendererError(const std::string& prefix, const Ogre::Exception& e)
{
  Ogre::LogManager::getSingleton().logMessage(prefix + e.getDescription());
}


}  // namespace

SWindow::SWindow(SRoot* root, SDL_Window* const& handle, const std::string& name, const int& width, const int& height,
                 const std::string& fsaa)
    : SData(name), root_(root), handle_(handle)
{
  root_->ParseConfigFile();

  Ogre::NameValuePairList params;
  SDL_SysWMinfo info;
  bool haveInfo = false;
  std::string error;
  QV7onMainThread([&] {
    SDL_VERSION(&info.version);
    haveInfo = handle_ && QV7sdl.getWMInfo(handle_, &info);
    if (!haveInfo) error = SDL_GetError();
  });
  if (!haveInfo) {
    QV7ww.MMechostr(2, "SWindow creation in failed : %s\n", error.c_str());
  } else {
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
      case SDL_SYSWM_WAYLAND:
        QV7ww.MMechostr(2, "SWindow Creating Wayland window\n");
        params["externalWlDisplay"] = std::to_string(reinterpret_cast<uintptr_t>(info.info.wl.display));
        params["externalWlSurface"] = std::to_string(reinterpret_cast<uintptr_t>(info.info.wl.surface));
        break;
#endif
      case SDL_SYSWM_X11:
        QV7ww.MMechostr(2, "SWindow Creating X11 window\n");
        params["parentWindowHandle"] = std::to_string(static_cast<unsigned long>(info.info.x11.window));
        x11_ = true;
        break;
#if defined(SDL_VIDEO_DRIVER_KMSDRM)
      case SDL_SYSWM_KMSDRM:
        QV7ww.MMechostr(2, "SWindow Creating KMS DRM window\n");
        params["drm_fd"] = std::to_string(info.info.kmsdrm.drm_fd);
        params["gbm_dev"] = std::to_string(reinterpret_cast<uintptr_t>(info.info.kmsdrm.gbm_dev));
        params["maxColourBufferSize"] = "24";
        kmsDrm_ = true;
        break;
#endif
      default:
        QV7ww.MMechostr(2, "SWindow Subsystem found: %d\n", static_cast<int>(info.subsystem));
        break;
    }
  }
  if (root_->checkFSAA(fsaa)) {
    const size_t p = fsaa.find("[Quality]");
    if (p == std::string::npos) {
      params["FSAA"] = fsaa;
      params["FSAAHint"] = "";
    } else {
      params["FSAAHint"] = "Quality";
      params["FSAA"] = p >= 2 ? fsaa.substr(0, p - 2) : fsaa;
    }
  }
  ogreWindow_ = root_->GetOgreRootPointer()->createRenderWindow(GetName(), width, height, false, &params);
  ogreWindow_->setPriority(0);
  if (ogreWindow_->isPrimary()) root_->InitRenderer(this);
  ogreWindow_->addListener(this);
  root_->GetOgreRootPointer()->addFrameListener(this);
  stereo_ = std::make_unique<StereoManager>(this);
  Ogre::PixelFormat format;
  if (root_->GetRttPixelFormat(format, true, false)) selector_ = std::make_unique<SSubEntitySelectorBuffer>(this, false);
  Update();
}

SWindow::~SWindow()
{
  // Viewports still here (made without a script object) go with the
  // window, so that no camera keeps pointing at one.
  pendingViewports_.clear();
  while (!viewports_.empty()) {
    SViewPort* viewport = viewports_.begin()->second;
    viewports_.erase(viewports_.begin());
    if (stereo_) stereo_->UnregisterViewport(viewport);
    root_->UnregisterViewport(viewport);
    delete viewport;
  }
  SetFullScreen(false, 0, 0);
  if (ogreWindow_) ogreWindow_->removeListener(this);
  if (Ogre::Root* ogre = Ogre::Root::getSingletonPtr()) ogre->removeFrameListener(this);
  selector_.reset();
  stereo_.reset();
  QV7ww.MMechostr(0, "Destroy window name : %s\n", GetName().c_str());
  if (ogreWindow_ && !ogreWindow_->isPrimary())
    root_->GetOgreRenderSystem()->destroyRenderWindow(ogreWindow_->getName());
  viewports_.clear();
  pendingViewports_.clear();
}

void SWindow::Detach()
{
  if (detached_) return;
  detached_ = true;
  ogreWindow_->setAutoUpdated(false);
  // The child X window would die with the SDL window it is in; moved to
  // the screen's root (unmapped), it lives until the renderer destroys it.
  if (x11_) {
    Window child = 0;
    ogreWindow_->getCustomAttribute("WINDOW", &child);
    if (Display* d = XOpenDisplay(nullptr)) {
      if (child) {
        XUnmapWindow(d, child);
        XReparentWindow(d, child, DefaultRootWindow(d), 0, 0);
      }
      XSync(d, False);
      XCloseDisplay(d);
    }
  }
  SetFullScreen(false, 0, 0);
  handle_ = nullptr;
}

unsigned SWindow::GetWidth() const { return ogreWindow_->getWidth(); }
unsigned SWindow::GetHeight() const { return ogreWindow_->getHeight(); }
int SWindow::GetLeft() const
{
  unsigned w, h, depth;
  int left, top;
  ogreWindow_->getMetrics(w, h, depth, left, top);
  return left;
}
int SWindow::GetTop() const
{
  unsigned w, h, depth;
  int left, top;
  ogreWindow_->getMetrics(w, h, depth, left, top);
  return top;
}

bool SWindow::Size(int& left, int& top, int& width, int& height, int&)
{
  if (width == static_cast<int>(GetWidth()) && height == static_cast<int>(GetHeight()) && left == GetLeft() &&
      top == GetTop())
    return false;
  try {
    ogreWindow_->resize(std::max(width, 4), std::max(height, 4));
    ogreWindow_->reposition(left, top);
    ogreWindow_->windowMovedOrResized();
  } catch (const Ogre::Exception&) {
    return false;
  }
  refreshViewportCameras(false);
  sizeDirty_ = true;
  return false;
}

void SWindow::SetSizeDirty()
{
  sizeDirty_ = true;
  try {
    ogreWindow_->windowMovedOrResized();
  } catch (const Ogre::Exception&) {
  }
}

// OGRE's child window takes its parent's size when told that it moved or
// resized: a size change of the SDL window only makes the window dirty.
void SWindow::PollNativeSize()
{
  if (!handle_ || detached_) return;
  int w = 0, h = 0;
  QV7sdl.getWindowSize(handle_, &w, &h);
  if (w != static_cast<int>(GetWidth()) || h != static_cast<int>(GetHeight())) SetSizeDirty();
}

bool SWindow::WindowMovedOrResized()
{
  if (root_->isDeviceLost()) return false;
  try {
    ogreWindow_->windowMovedOrResized();
  } catch (const Ogre::Exception&) {
    return false;
  }
  refreshViewportCameras(true);
  try {
    if (stereoMode_ != 0) stereo_->SetStereoMode(0);
    try {
      RefreshSelector(false);
    } catch (const Ogre::Exception&) {
    }
    if (stereoMode_ != 0) stereo_->SetStereoMode(stereoMode_);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "QV7Engine error on window resize : %s", e.getDescription().c_str());
    return false;
  }
  sizeDirty_ = false;
  return false;
}

bool SWindow::SetFullScreen(bool enable, int width, int height)
{
  if (!handle_) return false;
  SDL_Window* w = handle_;
  if (!enable) {
    QV7onMainThread([&] { QV7sdl.setWindowFullscreen(w, 0); });
    return true;
  }
  SDL_DisplayMode mode{0, width, height, 0, nullptr};
  const Uint32 flags = kmsDrm_ ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
  QV7onMainThread([&] {
    QV7sdl.setWindowDisplayMode(w, &mode);
    QV7sdl.setWindowFullscreen(w, flags);
  });
  return true;
}

bool SWindow::CheckVideoMode(int width, int height) const
{
  const Ogre::ConfigOptionMap& options = root_->GetOgreRenderSystem()->getConfigOptions();
  const auto it = options.find("Video Mode");
  if (it == options.end()) return false;
  const std::string w = std::to_string(width), h = std::to_string(height);
  for (const Ogre::String& value : it->second.possibleValues) {
    const size_t at = value.find(w);
    if (at != std::string::npos && value.find(h, at + w.size()) != std::string::npos) return true;
  }
  return false;
}

void SWindow::Update()
{
  try {
    // Swapped here, not by OGRE: a window whose buffer was deleted by a
    // callback of this very update is not shown again.
    FirePreRender();
    FireStereoBeforeDrawing(false);
    ogreWindow_->update(false);
    FirePostRender();
    if (!detached_) ogreWindow_->swapBuffers();
  } catch (const Ogre::Exception& e) {
    logRendererError("An exception has occurred: ", e);
  }
}

float SWindow::GetAverageFPS() const { return ogreWindow_->getStatistics().avgFPS; }
float SWindow::GetBestFPS() const { return ogreWindow_->getStatistics().bestFPS; }
float SWindow::GetWorstFPS() const { return ogreWindow_->getStatistics().worstFPS; }
float SWindow::GetBestFrameTime() const { return ogreWindow_->getStatistics().bestFrameTime; }
float SWindow::GetWorstFrameTime() const { return ogreWindow_->getStatistics().worstFrameTime; }
unsigned SWindow::GetFSAA() const { return ogreWindow_->getFSAA(); }

// GLES2 reads a window back only as A8B8G8R8. OGRE's image codec encodes
// PNG alone, and frees what it encoded with the wrong allocator: PNG, BMP,
// TGA and JPEG files are written here; any other kind is OGRE's to refuse.
void SWindow::WriteContentsToFile(const std::string& path)
{
  const uint32_t w = GetWidth(), h = GetHeight();
  std::vector<unsigned char> bytes(static_cast<size_t>(w) * h * 4);
  Ogre::PixelBox box(w, h, 1, Ogre::PF_A8B8G8R8, bytes.data());
  // GLES2 binds the window through its first viewport to read it: a window
  // without one lends itself a bare viewport for the read, never drawn.
  const bool lend = ogreWindow_->getNumViewports() == 0;
  if (lend) ogreWindow_->addViewport(nullptr);
  try {
    ogreWindow_->copyContentsToMemory(Ogre::Box(0, 0, w, h), box);
  } catch (...) {
    if (lend) ogreWindow_->removeViewport(0);
    throw;
  }
  if (lend) ogreWindow_->removeViewport(0);
  const size_t dot = path.find_last_of('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext != "png" && ext != "bmp" && ext != "tga" && ext != "jpg") {
    Ogre::Image image;
    image.loadDynamicImage(bytes.data(), w, h, 1, Ogre::PF_A8B8G8R8);
    image.save(path);
    return;
  }
  // A8B8G8R8 is R, G, B, A in memory on the little-endian targets; the
  // window's alpha is not part of the file.
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0, o = 0; i < bytes.size(); i += 4, o += 3) memcpy(&rgb[o], &bytes[i], 3);
  if (!ConversionTools::SaveImage(path, static_cast<int>(w), static_cast<int>(h), 3, rgb.data(), 90))
    OGRE_EXCEPT(Ogre::Exception::ERR_CANNOT_WRITE_TO_FILE, "Can not write the file " + path,
                "SWindow::WriteContentsToFile");
}

const SRaycastResult& SWindow::GetLastRayCast()
{
  if (lastPick_.sceneName.empty()) {
    InvalidateRayCast();
    return lastPick_;
  }
  // The entity of that name must still be the one picked: another made
  // under the name of a deleted one would leave the pick's pointer dangling.
  try {
    Ogre::SceneManager* scene = root_->GetOgreRootPointer()->getSceneManager(lastPick_.sceneName);
    Ogre::Entity* entity = scene->getEntity(lastPick_.entityName);
    const Ogre::Any* bound =
        entity->getNumSubEntities() ? &entity->getSubEntity(0)->getUserObjectBindings().getUserAny("SEntity") : nullptr;
    SEntity* const* engine = bound ? Ogre::any_cast<SEntity*>(bound) : nullptr;
    if (!engine || *engine != lastPick_.entity) InvalidateRayCast();
  } catch (const Ogre::Exception&) {
    InvalidateRayCast();
  }
  return lastPick_;
}

void SWindow::RefreshSelector(bool force)
{
  if (selector_) selector_->UpdateBufferSize(force);
}

void SWindow::makeSelector()
{
  selector_ = std::make_unique<SSubEntitySelectorBuffer>(this, false);
  for (const auto& [priority, viewport] : viewports_) selector_->AddViewport(viewport);
  selector_->UpdateBufferSize(true);
}

void SWindow::SetSelectorEnable(bool enable)
{
  Ogre::PixelFormat format;
  if (!root_->GetRttPixelFormat(format, true, false)) return;
  if (enable && !selector_) makeSelector();
  else if (!enable) selector_.reset();
}

void SWindow::SetSelectorMode(int mode)
{
  if (mode == 0) mode = SELECTOR_BOUNDING;
  if (mode == selectorMode_) return;
  selectorMode_ = mode;
  if (!selector_) return;
  selector_.reset();
  Ogre::PixelFormat format;
  if (root_->GetRttPixelFormat(format, true, false)) makeSelector();
}

void SWindow::SetStereoMode(int mode)
{
  stereoMode_ = mode;
  stereo_->SetStereoMode(mode);
}

void SWindow::PauseWindow()
{
  if (stereoMode_ != 0) stereo_->SetStereoMode(0);
  if (selector_) selector_->DestroyBuffers();
}

void SWindow::ResumeWindow()
{
  SetSizeDirty();
  if (selector_) selector_->CreateBuffers();
}

void SWindow::FirePreRender()
{
  if (!root_->isDeviceLost() && !detached_) QV7firePreRender(this);
}

void SWindow::FireStereoBeforeDrawing(bool rootFrame)
{
  if (root_->isDeviceLost() || detached_ || !stereo_) return;
  stereo_->FireBeforeDrawing(rootFrame, !rootFrame || DrawnByTheFrame());
}

void SWindow::FirePostRender()
{
  if (!drawn_) return;
  drawn_ = false;
  if (detached_) return;
  if (QV7plugin.lastMousePos[0] > 0) RayCast(QV7plugin.lastMousePos[0], QV7plugin.lastMousePos[1]);
  QV7firePostRender(this);
}

bool SWindow::DrawnByTheFrame() const
{
  return ogreWindow_ && ogreWindow_->isActive() && ogreWindow_->isAutoUpdated() && !detached_;
}

void SWindow::postRenderTargetUpdate(const Ogre::RenderTargetEvent& event)
{
  if (event.source == ogreWindow_ && !detached_) drawn_ = true;
}

bool SWindow::frameRenderingQueued(const Ogre::FrameEvent&)
{
  FirePostRender();
  return true;
}

}  // namespace QV7
