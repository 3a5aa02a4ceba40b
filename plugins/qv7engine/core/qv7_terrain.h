// QV7::STerrain, a scene's height-map landscape: one renderer terrain in
// the horizontal plane with three texture layers that blend by altitude.
//
// The renderer's global terrain options are a process-wide singleton, so
// only one terrain exists in the whole engine at a time: a second
// construction fails with the renderer's assertion exception before it
// makes anything. The terrain has a resource group of its own in the
// global pool, destroyed with it, which reads the partition archives its
// scene's group had when the terrain was made. VM thread only.
#pragma once
#include <OgreColourValue.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>

#include "plugins/qv7engine/core/qv7_data.h"

namespace Ogre {
class Terrain;
class TerrainGlobalOptions;
}  // namespace Ogre

namespace QV7 {

class SScene;

class STerrain : public SData {
 public:
  STerrain(SScene* scene, const std::string& name);
  ~STerrain() override;

  SScene* GetParentScene() const { return scene_; }
  Ogre::Terrain* GetOgreTerrain() const { return terrain_; }
  Ogre::TerrainGlobalOptions* GetOgreOptions() const { return options_; }
  const std::string& GetGroupName() const { return group_; }

  // The composite map's colours; the direction is not applied.
  void UpdateLight(Ogre::ColourValue ambient, Ogre::ColourValue diffuse, Ogre::Vector3 direction);
  // Rebuilds the terrain from a grey-scale image of the terrain's group (a
  // name of its archives, relative or full, or of a global-pool group);
  // false, without raising, for an image that does not load, sizes the
  // renderer cannot build, or a renderer failure while preparing or loading.
  bool DefineHeightMap(const std::string& file, float worldSize, float inputScale, uint16_t minBatch,
                       uint16_t maxBatch);

 private:
  void paintBlendMaps();

  SScene* scene_;
  Ogre::Terrain* terrain_ = nullptr;
  Ogre::TerrainGlobalOptions* options_ = nullptr;
  std::string group_;
};

}  // namespace QV7
