/*
 * Opens shared libraries with dlopen, calls their start and stop entry points, and closes them
 * again. SPlugin wraps a single library handle, while SPluginManager maps keys to the plug-ins it
 * owns. A load opens the library, checks its key, registers it and only then starts it; an unload
 * runs the stop before the library is closed, because the stop's code lives inside it.
 */
#include "plugins/qv7engine/core/qv7_plugin_manager.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <dlfcn.h>

// OGRE's singleton template leaves this pointer for each class to define; it stays null until a
// manager is constructed.
template <>
QV7::SPluginManager* Ogre::Singleton<QV7::SPluginManager>::msSingleton = nullptr;

namespace QV7 {

namespace {

using EntryPoint = void (*)();

// Without a log manager, as before OGRE starts or after it ends, the text is dropped.
void critical(const std::string& text)
{
  if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) logs->logMessage(text, Ogre::LML_CRITICAL);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// dlerror clears the error it returns, so a second call in a row would give an empty text.
std::string loaderError()
{
  const char* e = dlerror();
  return e ? e : "";
}

[[noreturn]] void internal(const std::string& text, const char* source)
{
  OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, text, source);
}

std::string missingEntry(const char* word, const std::string& key)
{
  return std::string("Cannot find the \"") + word + "\" symbol in QV7 plugin " + key;
}

}  // namespace

SPlugin::SPlugin(const std::string& name)
{
  // The length test comes first because size() - 3 would wrap around on a shorter name. "foo"
  // becomes "foo.so", and "foo.so" stays as it is.
  const bool hasSuffix = name.size() >= 3 && name.compare(name.size() - 3, 3, ".so") == 0;
  infos_.fileName = hasSuffix ? name : name + ".so";
}

SPlugin::~SPlugin()
{
  try {
    Unload();
  } catch (const Ogre::Exception&) {
    // The renderer's log already holds the loader's complaint.
  }
}

void SPlugin::Load()
{
  if (loaded_) return;
  critical("Loading QV7 plugin " + quoted(infos_.fileName));
  // Discards any older error, so that a failure message describes this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than in a later call, and RTLD_LOCAL keeps
  // one library's symbols from resolving another's.
  handle_ = dlopen(infos_.fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_)
    internal("Cannot load plugin " + quoted(infos_.fileName) + ".  System error: " + loaderError(), "SPlugin::Load");
  loaded_ = true;
}

void SPlugin::Unload()
{
  if (!loaded_) return;
  critical("Unloading plugin " + quoted(infos_.fileName));
  // The state is cleared before closing, so a failed dlclose is not tried again by the destructor.
  void* handle = handle_;
  handle_ = nullptr;
  loaded_ = false;
  dlerror();
  if (dlclose(handle) != 0)
    internal("Can not unload QV7 plugin " + quoted(infos_.fileName) + ". System error: " + loaderError(),
             "SPlugin::Unload");
}

void* SPlugin::GetSymbol(const char* symbol) const
{
  // dlsym on a null handle would search the whole process.
  return handle_ ? dlsym(handle_, symbol) : nullptr;
}

detail::SOneManager::SOneManager(bool taken)
{
  if (taken)
    OGRE_EXCEPT(Ogre::Exception::ERR_RT_ASSERTION_FAILED, "!msSingleton failed. There can be only one singleton",
                "Singleton");
}

SPluginManager::SPluginManager() : detail::SOneManager(Ogre::Singleton<SPluginManager>::msSingleton != nullptr) {}

SPluginManager& SPluginManager::getSingleton() { return *msSingleton; }
SPluginManager* SPluginManager::getSingletonPtr() { return msSingleton; }

void SPluginManager::Load(const std::string& name)
{
  SPlugin* plugin = new SPlugin(name);
  try {
    plugin->Load();
  } catch (...) {
    delete plugin;
    throw;
  }
  const std::string key = plugin->GetInfo().name;
  if (plugins_.count(key)) {
    // Started, it could never be stopped: the key names another one.
    const std::string file = plugin->GetInfo().fileName;
    delete plugin;
    internal("Cannot register QV7 plugin " + quoted(file) + ": a plugin named " + key + " is already registered",
             "SPluginManager::Load");
  }
  // From here on the manager owns the plug-in, even if the start is missing or throws.
  plugins_[key] = plugin;
  EntryPoint start = reinterpret_cast<EntryPoint>(plugin->GetSymbol("QV7_Start"));
  if (!start) internal(missingEntry("Start", key), "SPluginManager::Load");
  start();
}

void SPluginManager::Unload(SPlugin* plugin)
{
  if (!plugin) return;
  const auto it = plugins_.find(plugin->GetInfo().name);
  // Comparing pointers as well as keys keeps a plug-in that merely shares a key from stopping or
  // unregistering the registered one.
  if (it != plugins_.end() && it->second == plugin) {
    EntryPoint stop = reinterpret_cast<EntryPoint>(plugin->GetSymbol("QV7_Stop"));
    if (!stop) internal(missingEntry("Stop", it->first), "SPluginManager::Unload");
    stop();
    plugins_.erase(it);
  }
  delete plugin;
}

void SPluginManager::Unload(const std::string& key)
{
  const auto it = plugins_.find(key);
  if (it != plugins_.end()) Unload(it->second);
}

std::vector<std::string> SPluginManager::GetPluginList() const
{
  std::vector<std::string> keys;
  for (const auto& [key, plugin] : plugins_) keys.push_back(key);
  return keys;
}

// A destructor must not throw: a plug-in without a stop is closed all the
// same, and the renderer's log says so.
SPluginManager::~SPluginManager()
{
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
    SPlugin* plugin = it->second;
    if (EntryPoint stop = reinterpret_cast<EntryPoint>(plugin->GetSymbol("QV7_Stop")))
      stop();
    else
      critical(missingEntry("Stop", it->first) + ": closed without stopping");
    delete plugin;
  }
  plugins_.clear();
}

}  // namespace QV7
