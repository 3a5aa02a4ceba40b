// Locations added to any resource group by its whole name (nil: the
// renderer's default group): a zip file, a directory under every partition,
// a URL when the renderer has an archive type for URLs.
#include <OgreArchiveManager.h>
#include <OgreResourceGroupManager.h>

#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7sceneArgs::giveNil;
using QV7sceneArgs::guarded;

namespace {

// Stack: group, location (top); the location is popped. False for a nil
// location.
bool popLocation(Mmachine* m, std::string& group, std::string& location)
{
  const int32_t locationWord = QV7ww.MMpull(m);
  const int32_t groupWord = QV7ww.MMget(m, 0);
  if (locationWord == NIL) return false;
  group = groupWord == NIL ? Ogre::RGN_DEFAULT : QV7args::textOf(m, groupWord);
  location = QV7args::textOf(m, locationWord);
  return true;
}

int give(Mmachine* m, bool done)
{
  QV7ww.MMset(m, 0, done ? ITOO(1) : NIL);
  return 0;
}

// The renderer loses the archive it made for a file that does not open as
// a zip: such a file is refused before it gets there, with the renderer's
// kind of exception.
void checkZip(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  char magic[2] = {};
  if (!in.read(magic, 2))
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + path, "QV7AddResourceLocationZIP");
  if (magic[0] != 'P' || magic[1] != 'K')
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Not a zip archive: " + path, "QV7AddResourceLocationZIP");
}

// The zip joins a group that exists and is initialised with it.
int QV7AddResourceLocationZIP(Mmachine* m)
{
  std::string group, path;
  if (!popLocation(m, group, path)) return giveNil(m);
  if (path.find(".zip") == std::string::npos) {
    QV7ww.MMechostr(2, "QV7AddResourceLocationZIP the file %s is not a .zip file", path.c_str());
    return giveNil(m);
  }
  if (!checkGroupExists(group)) {
    QV7ww.MMechostr(2, "QV7AddResourceLocationZIP the group %s does not exist", group.c_str());
    return giveNil(m);
  }
  return give(m, guarded([&] {
                checkZip(path);
                Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
                groups.addResourceLocation(path, "Zip", group, true, true);
                groups.initialiseResourceGroup(group);
              }));
}

// The last partition first, the first last; the renderer makes a group it
// lacks, and the group is not initialised. Locations added before a
// refusal stay.
int QV7AddResourceLocationDirectory(Mmachine* m)
{
  std::string group, directory;
  if (!popLocation(m, group, directory)) return giveNil(m);
  const std::vector<std::string> partitions = QV7partitionPaths();
  return give(m, guarded([&] {
                Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
                for (auto p = partitions.rbegin(); p != partitions.rend(); ++p)
                  groups.addResourceLocation(*p + directory, "KivoFileSystem", group, true, true);
              }));
}

// The archive manager refuses a type it has no factory for only when it
// opens an archive of it: the URL is opened first, so that a refusal
// leaves the group as it was. A group the location makes is loaded too.
int QV7AddResourceLocationURL(Mmachine* m)
{
  std::string group, url;
  if (!popLocation(m, group, url)) return giveNil(m);
  return give(m, guarded([&] {
                Ogre::ArchiveManager::getSingleton().load(url, "URL", true);
                Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
                const bool existed = groups.resourceGroupExists(group);
                groups.addResourceLocation(url, "URL", group, false, true);
                groups.initialiseResourceGroup(group);
                if (!existed) groups.loadResourceGroup(group);
              }));
}

}  // namespace

NativeFunction QV7resourceLocationNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7AddResourceLocationURL", QV7AddResourceLocationURL},
      {"QV7AddResourceLocationZIP", QV7AddResourceLocationZIP},
      {"QV7AddResourceLocationDirectory", QV7AddResourceLocationDirectory},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
