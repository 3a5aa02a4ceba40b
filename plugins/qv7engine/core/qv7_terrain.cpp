#include "plugins/qv7engine/core/qv7_terrain.h"

#include <OgreImage.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreTerrain.h>

#include <OgreRoot.h>
#include <OgreWorkQueue.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "plugins/qv7engine/core/qv7_scene.h"

namespace QV7 {

namespace {

// 2^n + 1: v - 1 and v - 2 share no set bit.
bool isPowerOfTwoPlusOne(uint32_t v) { return ((v - 1) & (v - 2)) == 0; }

struct Layer {
  float worldSize;
  const char* diffuseSpecular;
  const char* normalHeight;
};
constexpr Layer kLayers[3] = {
    {10, "terraindef/grass_green-01_diffusespecular.dds", "terraindef/grass_green-01_normalheight.dds"},
    {20, "terraindef/growth_weirdfungus-03_diffusespecular.dds", "terraindef/growth_weirdfungus-03_normalheight.dds"},
    {100, "terraindef/dirt_grayrocky_diffusespecular.dds", "terraindef/dirt_grayrocky_normalheight.dds"},
};

// The renderer computes a terrain's normal map and light map on its work
// queue and hands them back in a later frame; answers for a terrain that
// was unloaded and rebuilt meanwhile write past the new one's textures.
// Waiting for them here keeps a definition synchronous.
void settle(Ogre::Terrain* terrain)
{
  while (terrain->isDerivedDataUpdateInProgress()) {
    Ogre::Root::getSingleton().getWorkQueue()->processResponses();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

STerrain::STerrain(SScene* scene, const std::string& name) : SData(name), scene_(scene)
{
  // Throws while another terrain holds the options: nothing made yet.
  options_ = new Ogre::TerrainGlobalOptions();
  options_->setMaxPixelError(8);
  group_ = "QV7/Internal/TERRAIN/" + name;
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.createResourceGroup(group_, true);
  // Height maps are read where the scene reads its files: through the
  // scene group's partition archives, which take a partition's relative
  // names (subdirectories too) and the full paths scripts hold alike.
  if (groups.resourceGroupExists(scene->GetGroupName()))
    for (const Ogre::ResourceGroupManager::ResourceLocation& l : groups.getResourceLocationList(scene->GetGroupName()))
      if (l.archive->getType() == "KivoFileSystem")
        groups.addResourceLocation(l.archive->getName(), "KivoFileSystem", group_, false, l.archive->isReadOnly());
  options_->setCompositeMapDistance(2000);
  options_->setCompositeMapAmbient(scene->GetAmbientLight());
  options_->setCastsDynamicShadows(true);
  options_->setLightMapSize(256);
  options_->setCompositeMapDiffuse(Ogre::ColourValue(1, 1, 1, 1));
  terrain_ = new Ogre::Terrain(scene->GetOgreScenePointer());
  terrain_->setResourceGroup(group_);
}

STerrain::~STerrain()
{
  settle(terrain_);
  delete terrain_;
  delete options_;
  Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(group_);
}

void STerrain::UpdateLight(Ogre::ColourValue ambient, Ogre::ColourValue diffuse, Ogre::Vector3)
{
  options_->setCompositeMapAmbient(ambient);
  options_->setCompositeMapDiffuse(diffuse);
}

bool STerrain::DefineHeightMap(const std::string& file, float worldSize, float inputScale, uint16_t minBatch,
                               uint16_t maxBatch)
{
  auto image = std::make_unique<Ogre::Image>();
  try {
    image->load(file, group_);
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
    return false;
  }
  Ogre::Terrain::ImportData import;
  import.terrainAlign = Ogre::Terrain::ALIGN_X_Z;
  import.terrainSize = static_cast<uint16_t>(std::min<uint32_t>(image->getWidth(), 65535));
  import.maxBatchSize = maxBatch;
  import.minBatchSize = minBatch;
  import.pos = Ogre::Vector3::ZERO;
  import.worldSize = worldSize;
  import.inputScale = inputScale;
  import.inputBias = 0;
  import.constantHeight = 0;
  import.inputImage = image.get();
  import.deleteInputData = false;
  import.inputFloat = nullptr;

  settle(terrain_);
  if (terrain_->isLoaded()) terrain_->unload();
  const uint32_t size = image->getWidth();
  if (!isPowerOfTwoPlusOne(size) || !isPowerOfTwoPlusOne(minBatch) || !isPowerOfTwoPlusOne(maxBatch)) return false;
  // Sizes the renderer's terrain cannot take: it asserts, divides by zero
  // or, for a minimum above the maximum, refuses and then hangs when the
  // terrain is deleted.
  if (size < 3 || minBatch < 2 || maxBatch > size || minBatch > maxBatch) return false;

  import.layerList.resize(3);
  for (size_t i = 0; i < 3; i++) {
    import.layerList[i].worldSize = kLayers[i].worldSize;
    import.layerList[i].textureNames = {kLayers[i].diffuseSpecular, kLayers[i].normalHeight};
  }
  try {
    if (!terrain_->prepare(import)) return false;
    terrain_->load(0, true);
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
    return false;
  }
  paintBlendMaps();
  settle(terrain_);
  terrain_->freeTemporaryResources();
  return true;
}

// Grass below 25, rock from 25 to 30 and above, the growth layer over it
// from 30 up to full at 50.
void STerrain::paintBlendMaps()
{
  Ogre::TerrainLayerBlendMap* growth = terrain_->getLayerBlendMap(1);
  Ogre::TerrainLayerBlendMap* rock = terrain_->getLayerBlendMap(2);
  float* growthValue = growth->getBlendPointer();
  float* rockValue = rock->getBlendPointer();
  const uint16_t size = terrain_->getLayerBlendMapSize();
  for (uint16_t y = 0; y < size; ++y) {
    for (uint16_t x = 0; x < size; ++x) {
      Ogre::Real tx, ty;
      growth->convertImageToTerrainSpace(x, y, &tx, &ty);
      const float h = terrain_->getHeightAtTerrainPosition(tx, ty);
      *growthValue++ = h > 50 ? 1.0f : std::max(0.0f, (h - 30) * 0.05f);
      *rockValue++ = h > 30 ? 1.0f : std::max(0.0f, (h - 25) * 0.2f);
    }
  }
  growth->dirty();
  rock->dirty();
  growth->update();
  rock->update();
}

}  // namespace QV7
