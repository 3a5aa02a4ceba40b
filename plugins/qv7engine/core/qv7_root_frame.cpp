// One engine frame per VM frame, pause and resume, and the renderer's own
// notifications: its log lines and the render system's device events.
#include <SDL2/SDL.h>

#include <OgreShaderGenerator.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7 {

// Exceptions other than the renderer's, from the scenes' updates or a
// window's resize, pass to the main-loop hook, which calls AbortFrame.
bool SRoot::Update()
{
  if (windows_.empty() || paused_) return false;
  updating_ = true;
  const auto windows = windows_;
  for (const auto& [name, window] : windows) {
    if (window->IsDetached()) continue;
    window->PollNativeSize();
    if (window->GetSizeDirty()) window->WindowMovedOrResized();
  }
  // A scene deleted by a reflex leaves the map at once: walk a copy and
  // skip the scenes gone from it.
  const auto scenes = scenes_;
  for (const auto& [name, scene] : scenes)
    if (GetScene(name) == scene) scene->PreUpdate();
  bool rendered = false;
  rendering_ = true;
  try {
    // A window that a pre-render callback makes has its own from the next
    // frame on.
    for (const auto& [name, window] : windows)
      if (GetRenderWindow(name) == window && window->DrawnByTheFrame()) window->FirePreRender();
    for (const auto& [name, window] : windows)
      if (GetRenderWindow(name) == window) window->FireStereoBeforeDrawing(true);
    rendered = ogreRoot_->renderOneFrame();
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
  }
  rendering_ = false;
  const auto after = scenes_;
  for (const auto& [name, scene] : after)
    if (GetScene(name) == scene) scene->PostUpdate();
  updating_ = false;
  for (const auto& [name, window] : windows_) window->CleanViewports();
  DeletePendingRenderWindows();
  DeletePendingScenes();
  return rendered;
}

void SRoot::Resume()
{
  if (windows_.empty()) return;
  for (const auto& [name, window] : windows_) window->SetSizeDirty();
  ogreRoot_->clearEventTimes();
  paused_ = false;
}

void SRoot::DestroyInternalRessources()
{
  if (internalDestroyed_) return;
  paused_ = true;
  if (shaderGenerator_) shaderGenerator_->removeAllShaderBasedTechniques();
  if (windows_.empty()) return;
  const auto scenes = scenes_;
  for (const auto& [name, scene] : scenes) scene->DestroyInternalRessources();
  const auto windows = windows_;
  for (const auto& [name, window] : windows) {
    QV7ww.MMechostr(16, ">>> DestroyInternalRessources\n");
    try {
      window->PauseWindow();
    } catch (const Ogre::Exception& e) {
      Ogre::LogManager::getSingleton().logMessage("DestroyInternalRessources : An exception has occurred: " +
                                                  e.getDescription());
    }
  }
  internalDestroyed_ = true;
}

void SRoot::ReloadInternalRessources()
{
  if (!windows_.empty() && internalDestroyed_) internalDestroyed_ = false;
}

void SRoot::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&, bool&)
{
  if (level == Ogre::LML_NORMAL || level == Ogre::LML_CRITICAL)
    QV7ww.MMechostr(2, "%s\n", message.c_str());
  else if (level == Ogre::LML_TRIVIAL)
    QV7ww.MMechostr(16, "%s\n", message.c_str());
  // The set is ordered by address, the order the listeners are told in.
  if (!logForwarding_) return;
  std::lock_guard<std::recursive_mutex> hold(logLock_);
  for (SLogListener* listener : logListeners_) listener->messageLogged(message);
}

void SRoot::eventOccurred(const Ogre::String& eventName, const Ogre::NameValuePairList*)
{
  if (eventName == "DeviceLost" || eventName == "BeforeDeviceReset")
    deviceLost_ = true;
  else if (eventName == "DeviceRestored" || eventName == "AfterDeviceReset")
    deviceLost_ = false;
}

}  // namespace QV7
