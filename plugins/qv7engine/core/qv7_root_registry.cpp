// The root's registries: scenes, render windows, log listeners and the
// script-made resource groups. A duplicate or missing name throws the
// item-identity exception and leaves the registry as it was.
#include <OgreOverlaySystem.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7 {

namespace {
// Keeps name-to-pointer maps for scenes and windows, a locked set of log listeners and a list of
// resource groups, and passes viewport, camera and debug calls on to the registered scenes.
// Removing a scene or window leaves the object alive; the Delete methods free it as well. A scene
// deleted while updating_ is set leaves the map at once but waits in doomedScenes_ until
// DeletePendingScenes runs, which AbortFrame also calls. Scene and window lookups that find
// nothing return null, and the resource group methods keep the renderer's exceptions to
// themselves.
[[noreturn]] void identity(const std::string& text, const char* source)
{
  // The same code serves a missing name and a taken one, so a handler can tell them apart only by
  // the text.
  OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, text, source);
}
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
}  // namespace

SScene* SRoot::CreateScene(const std::string& name)
{
  // Refused before the renderer is asked for a scene manager of a name it
  // already has.
  if (scenes_.count(name))
    identity("Can not add Scene named " + quoted(name) + ", an element with the same name already exist!",
             "SRoot::AddScene");
  SScene* scene = new SScene(this, name);
  try {
    AddScene(scene);
  } catch (...) {
    // A scene refused as a duplicate is in no registry, so nothing else would free it and its
    // scene manager.
    delete scene;
    throw;
  }
  return scene;
}

void SRoot::AddScene(SScene* scene)
{
  const std::string& name = scene->GetName();
  if (scenes_.count(name))
    identity("Can not add Scene named " + quoted(name) + ", an element with the same name already exist!",
             "SRoot::AddScene");
  scenes_[name] = scene;
  // Overlays (the debug display, overlay widgets) are drawn by the overlay
  // system as the scene's render queues end.
  if (overlaySystem_) scene->GetOgreScenePointer()->addRenderQueueListener(overlaySystem_);
  // Only the on state is handed over: with debug off the new scene keeps its own setting.
  if (debugEnabled_) scene->SetDebugEnable(true);
}

SScene* SRoot::GetScene(const std::string& name)
{
  const auto it = scenes_.find(name);
  return it == scenes_.end() ? nullptr : it->second;
}

// Touches the map alone: the overlay listener stays on the scene manager, and the caller still has
// the scene to free.
void SRoot::RemoveScene(const std::string& name)
{
  const auto it = scenes_.find(name);
  if (it == scenes_.end())
    identity("Can not remove Scene named " + quoted(name) + ", element not found!", "SRoot::RemoveScene");
  scenes_.erase(it);
}

void SRoot::RemoveScene(SScene* scene)
{
  // Undoes what AddScene attached, while the scene still has its scene manager.
  if (overlaySystem_) scene->GetOgreScenePointer()->removeRenderQueueListener(overlaySystem_);
  RemoveScene(scene->GetName());
}

void SRoot::DeleteScene(SScene* scene)
{
  // An unregistered name throws here, before the scene is queued or freed.
  RemoveScene(scene);
  // During an update the frame may still be using the scene, so only the pointer is kept. The
  // renderer's scene manager of that name lives on until the real delete.
  if (updating_) {
    doomedScenes_.push_back(scene);
    return;
  }
  ClearSceneManagerPassMaps();
  delete scene;
}

void SRoot::DeletePendingScenes()
{
  // The list is emptied before the first delete, so an UnregisterViewport call arriving meanwhile
  // finds no pointer to a scene already freed. The clear makes sure of it, since a moved-from
  // vector has no promised content.
  const std::vector<SScene*> doomed = std::move(doomedScenes_);
  doomedScenes_.clear();
  if (doomed.empty()) return;
  ClearSceneManagerPassMaps();
  for (SScene* scene : doomed) delete scene;
}

void SRoot::RegisterViewport(SViewPort* viewport)
{
  // Walks a copy, so a scene that adds or removes registry entries during the call does not
  // invalidate the loop.
  const auto scenes = scenes_;
  for (const auto& [name, scene] : scenes) scene->RegisterViewport(viewport);
}

void SRoot::UnregisterViewport(SViewPort* viewport)
{
  const auto scenes = scenes_;
  for (const auto& [name, scene] : scenes) scene->UnregisterViewport(viewport);
  // A scene deleted during this frame still holds its environment's
  // viewports until the frame ends: it must forget a viewport going first.
  const std::vector<SScene*> doomed = doomedScenes_;
  for (SScene* scene : doomed) scene->UnregisterViewport(viewport);
}

void SRoot::UpdateCamera(SViewPort* viewport)
{
  const auto scenes = scenes_;
  for (const auto& [name, scene] : scenes) scene->UpdateCamera(viewport);
}

// Empties the render queues of every scene manager the renderer has, registered here or not, so
// that none keeps entries pointing into a scene about to be deleted. The false argument keeps the
// pass maps themselves and drops only what is queued in them.
void SRoot::ClearSceneManagerPassMaps()
{
  if (!ogreRoot_) return;
  for (const auto& [name, manager] : ogreRoot_->getSceneManagers())
    if (Ogre::RenderQueue* queue = manager->getRenderQueue()) queue->clear(false);
}

void SRoot::AddRenderWindow(SWindow* window)
{
  const std::string& name = window->GetName();
  if (windows_.count(name))
    identity("Can not add Window named " + quoted(name) + ", an element with the same name already exist!",
             "SRoot::AddWindow");
  windows_[name] = window;
}

SWindow* SRoot::GetRenderWindow(const std::string& name)
{
  const auto it = windows_.find(name);
  return it == windows_.end() ? nullptr : it->second;
}

// Windows are keyed by name, so a handle is found by trying them one after another; null when none
// matches.
SWindow* SRoot::GetRenderWindow(const void* const& nativeHandle)
{
  const auto windows = windows_;
  for (const auto& [name, window] : windows)
    if (window->GetNativeHandle() == nativeHandle) return window;
  return nullptr;
}

void SRoot::RemoveRenderWindow(const std::string& name)
{
  const auto it = windows_.find(name);
  if (it == windows_.end())
    identity("Can not remove Window named " + quoted(name) + ", element not found!", "SRoot::RemoveWindow");
  windows_.erase(it);
}

void SRoot::RemoveRenderWindow(SWindow* window) { RemoveRenderWindow(window->GetName()); }

void SRoot::DeleteRenderWindow(SWindow* window)
{
  // Order matters: the full-screen pointer must not outlive the window, and RemoveRenderWindow
  // reads the window's name, so the delete comes last. A name not in the map throws before the
  // delete.
  if (fullScreenWindow_ == window) fullScreenWindow_ = nullptr;
  RemoveRenderWindow(window);
  delete window;
}

void SRoot::AddLogListener(SLogListener* listener)
{
  // The guard also releases the lock when identity throws. The mutex is recursive, so a thread
  // already holding it can enter without deadlock.
  std::lock_guard<std::recursive_mutex> hold(logLock_);
  if (!logListeners_.insert(listener).second)
    identity("Cannot add this listener, it already exists in the listener list!", "SRoot::AddLogListener");
}

void SRoot::RemoveLogListener(SLogListener* listener)
{
  std::lock_guard<std::recursive_mutex> hold(logLock_);
  if (!logListeners_.erase(listener))
    identity("Cannot remove listener, this listener does not exists in the listener list!",
             "SRoot::RemoveLogListener");
}

void SRoot::SetLogMask(const Ogre::LogMessageLevel& level)
{
  // OGRE writes a line when its level plus the log's detail reaches 4.
  const int detail = std::clamp(4 - static_cast<int>(level), 1, 3);
  Ogre::LogManager::getSingleton().getDefaultLog()->setLogDetail(static_cast<Ogre::LoggingLevel>(detail));
}

void SRoot::AddManualRessourceGroup(const std::string& name)
{
  try {
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup(name, false);
    // Reached only when the group was really created, so one that already existed is never listed
    // and ClearManualRessourceGroups leaves it alone.
    manualGroups_.push_back(name);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "AddManualRessourceGroup error: %s\n", e.getFullDescription().c_str());
  }
}

void SRoot::RemoveManualRessourceGroup(const std::string& name)
{
  try {
    Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(name);
    // A refused destroy skips this line and the name stays listed. A group that was never listed
    // is destroyed all the same.
    manualGroups_.remove(name);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "RemoveManualRessourceGroup error: %s\n", e.getFullDescription().c_str());
  }
}

void SRoot::ClearManualRessourceGroups()
{
  for (const std::string& name : manualGroups_) {
    // Caught for each group, so that one already gone does not stop the rest; the list is emptied
    // either way.
    try {
      Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(name);
    } catch (const Ogre::Exception&) {
    }
  }
  manualGroups_.clear();
}

void SRoot::SetDebugEnable(const bool& on)
{
  // Remembered for AddScene, which switches debug on for scenes that come later.
  debugEnabled_ = on;
  for (const auto& [name, scene] : scenes_) scene->SetDebugEnable(on);
}

void SRoot::SetDebugDisplay(int colour, int x, int y, int width, int height, int charHeight)
{
  // Not remembered, unlike the debug switch: a scene added later does not receive these values.
  for (const auto& [name, scene] : scenes_) scene->SetDebugDisplay(colour, x, y, width, height, charHeight);
}

void SRoot::SetDebugText(const std::string& text)
{
  for (const auto& [name, scene] : scenes_) scene->SetDebugText(text);
}

}  // namespace QV7
