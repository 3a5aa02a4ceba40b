// The renderer root the 3-D engine's benchmarks run on: no display and no
// render system (buffers and textures in system memory), the octree scene
// manager, and the engine's log slot answering nothing, so that no line is
// timed.
#pragma once
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePlugin.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/plugin_registry.h"
#include "plugins/qv7engine/core/qv7_state.h"

inline int qv7BenchQuietLog(int, const char*, ...) { return 0; }

// The median of the rounds' times (the upper one of an even count).
inline double qv7BenchMedian(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct QV7BenchRoot {
  CBmachine table;
  Ogre::LogManager* logs;
  Ogre::Root* root;
  Ogre::DefaultHardwareBufferManager* buffers;
  Ogre::DefaultTextureManager* textures;
  explicit QV7BenchRoot(const char* logName)
  {
    SCinitCBm(&table);
    table.slot[31] = reinterpret_cast<void*>(&qv7BenchQuietLog);
    QV7ww.bind(&table);
    logs = new Ogre::LogManager();
    logs->createLog(logName, true, false, true);
    root = new Ogre::Root("", "", "");
    root->loadPlugin(std::string(QV7_BENCH_OGRE_PLUGIN_DIR) + "/Plugin_OctreeSceneManager");
    // Without a render system the root is never initialised: the octree
    // plug-in registers its factory when told directly.
    for (Ogre::Plugin* plugin : root->getInstalledPlugins()) plugin->initialise();
    Ogre::MaterialManager::getSingleton().initialise();
    buffers = new Ogre::DefaultHardwareBufferManager();
    textures = new Ogre::DefaultTextureManager();
  }
};
