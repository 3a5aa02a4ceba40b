// Terrains on the engine root with OGRE's GLES2 render system under Xvfb:
// the sizes a height map may have, what a failed definition leaves, the
// altitude painting read back from the blend maps, the one-terrain rule,
// the options and the terrain's resource group, and the terrain drawn. Height maps are PNG files
// (binary PGM, since the same codec's PNG writer has the fault
// below) the test writes into a location of the scene's group.
#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreRenderTexture.h>
#include <OgreResourceGroupManager.h>
#include <OgreTerrain.h>
#include <OgreTerrainLayerBlendMap.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"

using namespace QV7;

// OGRE 1.12's STBI codec frees the images stb decoded with malloc with
// delete[]: the sanitizer would stop at each height map loaded.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

// A 513 map takes tens of seconds under qemu: the ARM runs take one case
// of that size and smaller maps elsewhere.
#if defined(__arm__) || defined(__aarch64__)
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

}  // namespace

class Qv7TerrainTest : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    Qv7RendererTest::SetUp();
    if (HasFatalFailure()) return;
    scene_ = root().CreateScene("main");
  }
  // A grey-scale map whose columns fall into bands of the given heights
  // (grey levels; with an input scale of 255 a level is a height), in a
  // location of its own: a location lists its files when it is added.
  std::string map(const std::string& name, uint32_t width, uint32_t height, const std::vector<uint8_t>& bands)
  {
    const std::string where = dir_ + "/maps/" + name;
    fs::create_directories(where);
    std::string pixels = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) pixels += static_cast<char>(bands[x * bands.size() / width]);
    writeFile(where + "/" + name, pixels);
    // The engine's own archive: OGRE's file-system archive lists nothing
    // under qemu-arm, where its readdir without 64-bit offsets fails
    // (EOVERFLOW) on the 64-bit directory offsets the host's ext4 gives
    // qemu, a 64-bit process.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(where, "KivoFileSystem", scene_->GetGroupName());
    return name;
  }
  SScene* scene_ = nullptr;
};

TEST_F(Qv7TerrainTest, HeightMapsLoadOnlyWithSizesOfTwoToTheNPlusOne)
{
  struct Case {
    uint32_t size;
    uint16_t minBatch, maxBatch;
    bool loads;
  };
  // The renderer's terrain asserts, divides by zero or hangs on the last
  // four; they are refused before it sees them.
  std::vector<Case> cases = {{513, 33, 65, true}, {512, 33, 65, false}, {513, 32, 65, false}, {513, 33, 64, false},
                             {1, 1, 1, false},    {2, 1, 1, false},     {65, 1, 33, false},   {65, 33, 129, false},
                             {65, 33, 17, false}};
  if (kEmulated) cases.resize(1);
  STerrain* terrain = scene_->CreateTerrain("land");
  for (const Case& c : cases) {
    const std::string file = map("m" + std::to_string(c.size) + ".pgm", c.size, c.size, {10});
    EXPECT_EQ(terrain->DefineHeightMap(file, 1000, 255, c.minBatch, c.maxBatch), c.loads)
        << c.size << " " << c.minBatch << " " << c.maxBatch;
    EXPECT_EQ(terrain->GetOgreTerrain()->isLoaded(), c.loads);
    if (c.loads) {
      EXPECT_EQ(terrain->GetOgreTerrain()->getSize(), c.size);
    }
  }
  scene_->DeleteTerrain(terrain);
}

TEST_F(Qv7TerrainTest, AFailedDefinitionLeavesAMissingFilesTerrainLoadedAndAWrongSizesUnloaded)
{
  STerrain* terrain = scene_->CreateTerrain("land");
  Ogre::Terrain* t = terrain->GetOgreTerrain();
  ASSERT_TRUE(terrain->DefineHeightMap(map("low.pgm", 65, 65, {20}), 500, 255, 17, 33));
  EXPECT_NEAR(t->getHeightAtTerrainPosition(0.5, 0.5), 20, 0.01);
  // A second definition replaces the first whole.
  ASSERT_TRUE(terrain->DefineHeightMap(map("high.pgm", 129, 129, {60}), 800, 255, 33, 65));
  EXPECT_EQ(t->getSize(), 129);
  EXPECT_EQ(t->getWorldSize(), 800);
  EXPECT_NEAR(t->getHeightAtTerrainPosition(0.5, 0.5), 60, 0.01);

  EXPECT_FALSE(terrain->DefineHeightMap("nowhere.pgm", 800, 255, 33, 65));
  EXPECT_TRUE(t->isLoaded());
  EXPECT_NEAR(t->getHeightAtTerrainPosition(0.5, 0.5), 60, 0.01);
  EXPECT_FALSE(terrain->DefineHeightMap(map("wrong.pgm", 100, 100, {60}), 800, 255, 33, 65));
  EXPECT_FALSE(t->isLoaded());
  scene_->DeleteTerrain(terrain);
}

TEST_F(Qv7TerrainTest, TheBlendMapsArePaintedByAltitude)
{
  // Bands of heights 20, 27, 40, 45 and 60 from west to east.
  const std::vector<uint8_t> heights = {20, 27, 40, 45, 60};
  STerrain* terrain = scene_->CreateTerrain("land");
  const uint32_t size = kEmulated ? 65 : 129;
  ASSERT_TRUE(terrain->DefineHeightMap(map("bands.pgm", size, size, heights), 1000, 255, 17, 33));
  Ogre::Terrain* t = terrain->GetOgreTerrain();
  Ogre::TerrainLayerBlendMap* growth = t->getLayerBlendMap(1);
  Ogre::TerrainLayerBlendMap* rock = t->getLayerBlendMap(2);
  const uint16_t blendSize = t->getLayerBlendMapSize();
  struct Expect {
    float growth, rock;
  };
  const Expect expected[] = {{0, 0}, {0, 0.4f}, {0.5f, 1}, {0.75f, 1}, {1, 1}};
  for (size_t band = 0; band < heights.size(); band++) {
    // The middle texel of the band, well away from its edges.
    const float tx = (band + 0.5f) / heights.size();
    const size_t bx = static_cast<size_t>(tx * (blendSize - 1));
    const size_t by = blendSize / 2;
    Ogre::Real x, y;
    growth->convertImageToTerrainSpace(bx, by, &x, &y);
    ASSERT_NEAR(t->getHeightAtTerrainPosition(x, y), heights[band], 0.01) << "band " << band;
    // The maps keep 8-bit texels.
    EXPECT_NEAR(growth->getBlendValue(bx, by), expected[band].growth, 1.0 / 255) << "height " << int(heights[band]);
    EXPECT_NEAR(rock->getBlendValue(bx, by), expected[band].rock, 1.0 / 255) << "height " << int(heights[band]);
  }
  scene_->DeleteTerrain(terrain);
}

TEST_F(Qv7TerrainTest, OneTerrainInTheEngineWithItsOptionsAndItsOwnGroup)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  scene_->SetAmbientLight(Ogre::ColourValue(0.2f, 0.3f, 0.4f, 1));
  STerrain* terrain = scene_->CreateTerrain("land");
  EXPECT_EQ(terrain->GetParentScene(), scene_);
  EXPECT_EQ(scene_->GetTerrains().at("land"), terrain);
  Ogre::TerrainGlobalOptions* o = terrain->GetOgreOptions();
  EXPECT_EQ(Ogre::TerrainGlobalOptions::getSingletonPtr(), o);
  EXPECT_EQ(o->getMaxPixelError(), 8);
  EXPECT_EQ(o->getCompositeMapDistance(), 2000);
  EXPECT_EQ(o->getLightMapSize(), 256);
  EXPECT_TRUE(o->getCastsDynamicShadows());
  EXPECT_EQ(o->getCompositeMapAmbient(), Ogre::ColourValue(0.2f, 0.3f, 0.4f, 1));
  EXPECT_EQ(o->getCompositeMapDiffuse(), Ogre::ColourValue::White);
  EXPECT_EQ(terrain->GetGroupName(), "QV7/Internal/TERRAIN/land");
  EXPECT_EQ(terrain->GetOgreTerrain()->getResourceGroup(), "QV7/Internal/TERRAIN/land");
  ASSERT_TRUE(groups.resourceGroupExists("QV7/Internal/TERRAIN/land"));
  EXPECT_TRUE(groups.isResourceGroupInGlobalPool("QV7/Internal/TERRAIN/land"));
  EXPECT_FALSE(terrain->GetOgreTerrain()->isLoaded());

  terrain->UpdateLight(Ogre::ColourValue(0.1f, 0.1f, 0.1f, 1), Ogre::ColourValue(0.9f, 0.8f, 0.7f, 1),
                       Ogre::Vector3::UNIT_X);
  EXPECT_EQ(o->getCompositeMapAmbient(), Ogre::ColourValue(0.1f, 0.1f, 0.1f, 1));
  EXPECT_EQ(o->getCompositeMapDiffuse(), Ogre::ColourValue(0.9f, 0.8f, 0.7f, 1));
  scene_->SetAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
  scene_->UpdateAllTerrains();
  EXPECT_EQ(o->getCompositeMapAmbient(), Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(o->getCompositeMapDiffuse(), Ogre::ColourValue::White);
  // The diffuse colour is the environment's sun's.
  scene_->GetEnvironment()->GetSun()->GetOgreLight()->setDiffuseColour(Ogre::ColourValue(0.3f, 0.6f, 0.9f, 1));
  scene_->UpdateAllTerrains();
  EXPECT_EQ(o->getCompositeMapDiffuse(), Ogre::ColourValue(0.3f, 0.6f, 0.9f, 1));

  // A second terrain, in this scene or another, under any name.
  SScene* other = root().CreateScene("other");
  EXPECT_THROW(scene_->CreateTerrain("land"), Ogre::RuntimeAssertionException);
  EXPECT_THROW(other->CreateTerrain("hills"), Ogre::RuntimeAssertionException);
  EXPECT_EQ(scene_->GetTerrains().size(), 1u);
  EXPECT_EQ(scene_->GetTerrains().at("land"), terrain);
  EXPECT_TRUE(other->GetTerrains().empty());
  EXPECT_FALSE(groups.resourceGroupExists("QV7/Internal/TERRAIN/hills"));

  scene_->DeleteTerrain(terrain);
  EXPECT_TRUE(scene_->GetTerrains().empty());
  EXPECT_FALSE(groups.resourceGroupExists("QV7/Internal/TERRAIN/land"));
  EXPECT_EQ(Ogre::TerrainGlobalOptions::getSingletonPtr(), nullptr);
  STerrain* hills = other->CreateTerrain("hills");
  EXPECT_EQ(other->GetTerrains().at("hills"), hills);
  other->DeleteAllTerrains();
  EXPECT_TRUE(other->GetTerrains().empty());
  EXPECT_FALSE(groups.resourceGroupExists("QV7/Internal/TERRAIN/hills"));
}


// From straight above, orthographic, into a 128 × 128 texture (GLES2 on
// Mesa renders into A8B8G8R8): with white ambient light and no lamp each
// pixel is its layers' colours as the blend maps mix them. The map's four
// bands of 32 columns are 10, 27, 40 and 60 high.
TEST_F(Qv7TerrainTest, DrawnFromAboveTheLayerColoursLieInAltitudeBands)
{
  scene_->SetAmbientLight(Ogre::ColourValue::White);
  STerrain* terrain = scene_->CreateTerrain("land");
  const uint32_t size = kEmulated ? 65 : 129;
  ASSERT_TRUE(terrain->DefineHeightMap(map("bands.pgm", size, size, {10, 27, 40, 60}), 1000, 255, 17, 33));
  Ogre::SceneManager* ogre = scene_->GetOgreScenePointer();
  Ogre::Camera* camera = ogre->createCamera("above");
  camera->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
  camera->setOrthoWindow(1000, 1000);
  camera->setNearClipDistance(1);
  camera->setFarClipDistance(2000);
  Ogre::SceneNode* eye = ogre->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 1000, 0));
  eye->attachObject(camera);
  // Image columns run west to east, as the map's.
  eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      "QV7/Test/terrainFrame", Ogre::RGN_INTERNAL, Ogre::TEX_TYPE_2D, 128, 128, 0, Ogre::PF_A8B8G8R8,
      Ogre::TU_RENDERTARGET);
  Ogre::RenderTarget* target = texture->getBuffer()->getRenderTarget();
  Ogre::Viewport* viewport = target->addViewport(camera);
  viewport->setBackgroundColour(Ogre::ColourValue::Black);
  viewport->setOverlaysEnabled(false);
  target->update();
  std::string pixels(128 * 128 * 4, '\0');
  Ogre::PixelBox box(128, 128, 1, Ogre::PF_A8B8G8R8, pixels.data());
  target->copyContentsToMemory(box, box);
  target->removeAllViewports();
  Ogre::TextureManager::getSingleton().remove(texture);
  scene_->DeleteTerrain(terrain);

  // R, G, B, A bytes: the picture as a binary PPM.
  std::string ppm = "P6\n128 128\n255\n";
  for (size_t i = 0; i < pixels.size(); i += 4) ppm.append(pixels, i, 3);
  const std::string drawn = dir_ + "/drawn.ppm", reference = dir_ + "/reference.png";
  writeFile(drawn, ppm);
  // Grass (40,160,40) below 25; at 27 four tenths of rock (60,60,200) over
  // it; rock above 30. The growth layer under the rock is covered wherever
  // it has weight, since the layers are mixed in order.
  const char* colours[4] = {"rgb(40,160,40)", "rgb(48,120,104)", "rgb(60,60,200)", "rgb(60,60,200)"};
  std::string draw = "convert -size 128x128 xc:black";
  for (int band = 0; band < 4; band++)
    draw += std::string(" -fill '") + colours[band] + "' -draw 'rectangle " + std::to_string(32 * band) + ",0 " +
            std::to_string(32 * band + 31) + ",127'";
  int status = 0;
  runTool(draw + " '" + reference + "'", &status);
  ASSERT_EQ(status, 0);
  // Each band inside its edges equals the reference; across the edges the
  // heights and blend maps are interpolated over a few columns.
  for (int band = 0; band < 4; band++) {
    const std::string crop = "[24x128+" + std::to_string(32 * band + 4) + "+0]";
    EXPECT_EQ(runTool("compare -metric AE -fuzz 2% '" + drawn + crop + "' '" + reference + crop + "' null: 2>&1"), "0")
        << "band " << band << ": " << runTool("convert '" + drawn + crop + "' -format '%[pixel:p{12,64}]' info:");
  }
  // The whole picture: only the three edges' columns may differ.
  const std::string whole = runTool("compare -metric AE -fuzz 2% '" + drawn + "' '" + reference + "' null: 2>&1");
  EXPECT_LE(std::stoi(whole), 3 * 8 * 128) << whole;
}

