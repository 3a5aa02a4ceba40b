// The engine's own plug-ins: shared libraries, separate from the VM's
// plug-ins, that export "QV7_Start" and "QV7_Stop" (no arguments, no
// result). SPlugin is one library; SPluginManager, one per process, keeps
// the started ones by key and stops them, in descending key order, at its
// end. Failures raise OGRE's internal-error exception; the manager owns
// every plug-in it holds and deletes every plug-in it refuses.
#pragma once
#include <OgreSingleton.h>

#include <map>
#include <string>
#include <vector>

namespace QV7 {

// The library file, then six descriptive texts, "Unknow" until a plug-in
// fills them; the second string is the manager's key.
struct SPluginInfos {
  std::string fileName;
  std::string name = "Unknow";
  std::string description = "Unknow";
  std::string author = "Unknow";
  std::string version = "Unknow";
  std::string date = "Unknow";
  std::string license = "Unknow";
};

class SPlugin {
 public:
  // The file is the name, with ".so" appended unless it ends so.
  explicit SPlugin(const std::string& name);
  virtual ~SPlugin();
  SPlugin(const SPlugin&) = delete;
  SPlugin& operator=(const SPlugin&) = delete;

  virtual void Load();
  virtual void Unload();
  // Null while the library is not open.
  virtual void* GetSymbol(const char* symbol) const;
  bool IsLoaded() const { return loaded_; }
  SPluginInfos GetInfo() const { return infos_; }

 private:
  SPluginInfos infos_;
  bool loaded_ = false;
  void* handle_ = nullptr;
};

namespace detail {
// Refuses a second manager before OGRE's singleton base is built, with the
// full text of the failed assertion.
struct SOneManager {
  explicit SOneManager(bool taken);
};
}  // namespace detail

class SPluginManager : private detail::SOneManager, public Ogre::Singleton<SPluginManager> {
 public:
  SPluginManager();
  ~SPluginManager();
  SPluginManager(const SPluginManager&) = delete;
  SPluginManager& operator=(const SPluginManager&) = delete;

  static SPluginManager& getSingleton();
  static SPluginManager* getSingletonPtr();

  // Opens, registers and starts the library of that name.
  void Load(const std::string& name);
  // Stops and unregisters the plug-in when it is the one registered, then
  // deletes it; a missing stop keeps it registered and raises.
  void Unload(SPlugin* plugin);
  void Unload(const std::string& key);
  std::vector<std::string> GetPluginList() const;

 private:
  std::map<std::string, SPlugin*> plugins_;
};

}  // namespace QV7
