// Compositor scripts of a test's own: a script text parsed into a group,
// and a resource listener that refuses an unload with a renderer
// exception, the seam of the tests of a compositor's removal.
#pragma once
#include <OgreCompositorManager.h>
#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreResource.h>

#include <string>

inline void qv7ParseCompositors(const std::string& script, const std::string& group)
{
  Ogre::DataStreamPtr stream(OGRE_NEW Ogre::MemoryDataStream(const_cast<char*>(script.data()), script.size(), false, true));
  Ogre::CompositorManager::getSingleton().parseScript(stream, group);
}

struct Qv7RefusingUnload : Ogre::Resource::Listener {
  std::string thrown;  // the exception's what()
  std::string description;
  void unloadingComplete(Ogre::Resource*) override
  {
    try {
      OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "unloading refused", "Qv7RefusingUnload");
    } catch (const Ogre::Exception& e) {
      thrown = e.what();
      description = e.getDescription();
      throw;
    }
  }
};
