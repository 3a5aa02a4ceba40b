// The water module's noise and geometry against the test's own
// arithmetic: the Perlin noise's range, repeatability and time, the
// projected grid cast from the camera onto the plane, the finite and radial
// grids' extents, heights from the noise and normals per vertex.
#include <OgreCamera.h>
#include <OgreMath.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/water/qv7_hydrax.h"

using namespace Hydrax;

// Two noises are built from the same options. Only the first is advanced in time, so the second
// serves as the reference for time zero.
TEST(Qv7HydraxNoise, PerlinIsBoundedRepeatableAndMovesWithTime)
{
  Noise::Perlin::Options o;
  o.Scale = 0.85f;
  Noise::Perlin a(o), b(o);
  EXPECT_EQ(a.getName(), "Perlin");
  // Each starts at the opposite end of the allowed range, so the samples pull them apart to the
  // true lowest and highest value.
  float lowest = 1, highest = -1;
  std::vector<float> before;
  for (int i = 0; i < 400; i++) {
    // x runs from -20 to about 127.6, while y starts over every 37 samples and stays between -3
    // and 5.28, so both signs of each coordinate are covered.
    const float x = 0.37f * i - 20, y = 0.23f * (i % 37) - 3;
    const float v = a.getValue(x, y);
    EXPECT_EQ(v, b.getValue(x, y)) << "same options, same water";
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
    before.push_back(v);
  }
  EXPECT_GE(lowest, -1.0f);
  EXPECT_LE(highest, 1.0f);
  EXPECT_GT(highest - lowest, 0.3f) << "not flat";
  a.update(0);
  EXPECT_EQ(a.getValue(1.3f, 2.1f), b.getValue(1.3f, 2.1f)) << "no time, no change";
  a.update(0.5f);
  // Noise time runs 1.4 times as fast as the time passed in: 0.5 gives 0.7. The factor must be
  // written 1.4f, because the float differs from the double 1.4 by more than the few last-place
  // units this check allows.
  EXPECT_DOUBLE_EQ(a.getTime(), 0.5 * 1.4f);
  int moved = 0;
  for (int i = 0; i < 400; i++)
    if (a.getValue(0.37f * i - 20, 0.23f * (i % 37) - 3) != before[i]) moved++;
  // Some samples may keep their value by chance, so three quarters of them are enough.
  EXPECT_GT(moved, 300);
  // One octave is a different, smoother noise.
  o.Octave = 1;
  b.setOptions(o);
  EXPECT_NE(b.getValue(1.3f, 2.1f), Noise::Perlin(Noise::Perlin::Options()).getValue(1.3f, 2.1f));
}

// Sets up a Hydrax instance on the base fixture's scene and camera, with a null viewport. The
// tests read vertices straight from the modules.
class Qv7HydraxGeometryTest : public Qv7BufferSceneTest {
 protected:
  Qv7HydraxGeometryTest() : Qv7BufferSceneTest("hydrax") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    // A failed assertion in the base SetUp only leaves that function, so without this check the
    // code below would go on with a camera that may not exist.
    if (HasFatalFailure()) return;
    camera_ = cam_->GetOgreCameraPointer();
    // Fixed here so that the projection doesn't depend on the size of a render target.
    camera_->setAspectRatio(4.0f / 3);
    hydrax_ = std::make_unique<Hydrax::Hydrax>(s_->GetOgreScenePointer(), camera_, nullptr);
  }
  void TearDown() override
  {
    // The instance was built on the base fixture's scene and camera, so it has to go before they
    // do.
    hydrax_.reset();
    Qv7BufferSceneTest::TearDown();
  }
  Ogre::Camera* camera_ = nullptr;
  std::unique_ptr<Hydrax::Hydrax> hydrax_;
};

TEST_F(Qv7HydraxGeometryTest, TheProjectedGridCoversTheScreenBelowTheHorizon)
{
  // A negative pitch looks down. The eye is 5 above the water, then 38 above water raised to 2,
  // then 6 below the surface looking up.
  const struct {
    Ogre::Vector3 eye;
    Ogre::Degree pitch;
    float waterY;
  } cases[] = {
      {{0, 5, 0}, Ogre::Degree(-20), 0},
      {{10, 40, -3}, Ogre::Degree(-60), 2},
      {{0, -6, 0}, Ogre::Degree(15), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eye);
    cam_->SetPosition(c.eye);
    camera_->getParentSceneNode()->setOrientation(Ogre::Quaternion(c.pitch, Ogre::Vector3::UNIT_X));
    hydrax_->setPosition(Ogre::Vector3(0, c.waterY, 0));
    Module::ProjectedGrid::Options o;
    o.Complexity = 32;
    // Without waves each vertex must lie exactly on the plane with its normal straight up, which
    // lets it be traced back to its lattice point.
    o.Strength = 0;
    o.ChoppyWaves = false;
    // The plane goes through the origin even when the water is at 2: vertices are relative to the
    // instance's position, which is added back below to get world coordinates.
    auto* grid = new Module::ProjectedGrid(hydrax_.get(), new Noise::Perlin(Noise::Perlin::Options()),
                                           Ogre::Plane(Ogre::Vector3::UNIT_Y, Ogre::Vector3::ZERO),
                                           MaterialManager::NM_VERTEX, o);
    hydrax_->setModule(grid);
    grid->update(0);
    const auto& v = grid->getVertices();
    // Complexity counts cells, and 32 cells need 33 points; each cell is two triangles, hence six
    // indices.
    ASSERT_EQ(v.size(), 33u * 33u);
    EXPECT_EQ(grid->getIndices().size(), 32u * 32u * 6);
    const Ogre::Matrix4 viewProj = camera_->getProjectionMatrix() * camera_->getViewMatrix();
    const Ogre::Vector3 eye = camera_->getDerivedPosition();
    int near = 0, far = 0;
    for (int r = 0; r <= 32; r++)
      for (int k = 0; k <= 32; k++) {
        // Vertices are stored row by row, 33 to a row, so row 1, column 2 is index 35.
        const auto& p = v[static_cast<size_t>(r * 33 + k)];
        const Ogre::Vector3 world = p.position + hydrax_->getPosition();
        ASSERT_NEAR(p.position.y, 0, 1e-3f);
        ASSERT_TRUE(p.normal.positionEquals(Ogre::Vector3::UNIT_Y, 1e-4f));
        const float horizon = camera_->getFarClipDistance() * 0.999f;
        // Measured on the level only; the eye's height is left out.
        const float level = Ogre::Vector2(world.x - eye.x, world.z - eye.z).length();
        if (std::fabs(level - horizon) > 1e-2f * horizon) {
          // Cast from its lattice point: it projects back onto it.
          const Ogre::Vector3 screen = viewProj * world;
          // Ogre divides by w when a Matrix4 multiplies a Vector3, so this is already in screen
          // units from -1 to 1. The lattice reaches a tenth beyond each edge: column 0 is at -1.1,
          // column 16 at 0 and column 32 at 1.1.
          EXPECT_NEAR(screen.x, (2.0f * k / 32 - 1) * 1.1f, 2e-3f);
          EXPECT_NEAR(screen.y, (2.0f * r / 32 - 1) * 1.1f, 2e-3f);
          near++;
        } else {
          // Rows that miss the plane within the far clip distance stop just inside it.
          EXPECT_NEAR(level, horizon, 0.05f);
          far++;
        }
      }
    EXPECT_GT(near, 0);
    if (c.pitch == Ogre::Degree(-20)) {
      EXPECT_GT(far, 0) << "the horizon is on screen";
    }
  }
}

// Vertex positions are local to the water, while the noise is sampled at world x and z. The offset
// position makes a mix-up of the two show.
TEST_F(Qv7HydraxGeometryTest, FiniteAndRadialGridsSpanTheirSizeWithNoiseHeights)
{
  hydrax_->setPosition(Ogre::Vector3(100, 1, -50));
  Noise::Perlin::Options n;
  Module::SimpleGrid::Options s;
  s.Complexity = 16;
  // The full size, centred on the water's position, so the expected extents are half of it: 20 and
  // 10.
  s.MeshSize = {40, 20};
  s.Strength = 2;
  s.ChoppyWaves = false;
  Module::RadialGrid::Options r;
  // 24 steps are 15 degrees each, so vertices fall on both axes and x and z each reach the full
  // radius.
  r.Steps = 24;
  r.Circles = 10;
  r.Radius = 30;
  r.Strength = 2;
  r.ChoppyWaves = false;
  const struct {
    Module::Module* module;
    Ogre::Vector2 extent;
    size_t vertices;
  } cases[] = {
      {new Module::SimpleGrid(hydrax_.get(), new Noise::Perlin(n), MaterialManager::NM_VERTEX, s), {20, 10}, 17u * 17u},
      {new Module::RadialGrid(hydrax_.get(), new Noise::Perlin(n), MaterialManager::NM_VERTEX, r), {30, 30}, 25u * 11u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module->getName());
    hydrax_->setModule(c.module);
    c.module->update(0.25f);
    const auto& v = c.module->getVertices();
    ASSERT_EQ(v.size(), c.vertices);
    float maxX = 0, maxZ = 0, radius = 0;
    for (const auto& p : v) {
      maxX = std::max(maxX, std::fabs(p.position.x));
      maxZ = std::max(maxZ, std::fabs(p.position.z));
      radius = std::max(radius, Ogre::Vector2(p.position.x, p.position.z).length());
      // A local vertex at (20, 10) takes the noise at (120, -40), times the strength of 2. The
      // water's own height of 1 is not part of a local y.
      const float expected = c.module->getNoise()->getValue(p.position.x + 100, p.position.z - 50) * 2;
      ASSERT_NEAR(p.position.y, expected, 1e-5f);
      ASSERT_NEAR(p.normal.length(), 1, 1e-4f);
      ASSERT_GT(p.normal.y, 0);
    }
    EXPECT_NEAR(maxX, c.extent.x, 1e-3f);
    EXPECT_NEAR(maxZ, c.extent.y, 1e-3f);
    // Only the radial grid is round; the corners of the other lie about 22.4 from the centre.
    if (c.module->getName() == "RadialGrid") {
      EXPECT_NEAR(radius, 30, 1e-3f);
    }
    // Takes world coordinates, here local (3, 1), and the result leaves out the water's height of
    // 1.
    EXPECT_NEAR(c.module->getHeigth(Ogre::Vector2(103, -49)), c.module->getNoise()->getValue(103, -49) * 2, 1e-6f);
  }
}

// Both grids use equal noise options at time zero, so their heights and normals agree and only the
// sideways shift differs.
TEST_F(Qv7HydraxGeometryTest, ChoppyWavesPushVerticesAlongTheirNormals)
{
  Module::SimpleGrid::Options s;
  s.Complexity = 8;
  s.MeshSize = {16, 16};
  s.Strength = 3;
  s.ChoppyWaves = false;
  auto* calm = new Module::SimpleGrid(hydrax_.get(), new Noise::Perlin(Noise::Perlin::Options()),
                                      MaterialManager::NM_VERTEX, s);
  hydrax_->setModule(calm);
  calm->update(0);
  // A copy, not a reference, because another module replaces this one before the comparison.
  const auto flat = calm->getVertices();
  s.ChoppyWaves = true;
  s.ChoppyStrength = 0.5f;
  auto* choppy = new Module::SimpleGrid(hydrax_.get(), new Noise::Perlin(Noise::Perlin::Options()),
                                        MaterialManager::NM_VERTEX, s);
  hydrax_->setModule(choppy);
  choppy->update(0);
  const auto& moved = choppy->getVertices();
  ASSERT_EQ(moved.size(), flat.size());
  for (size_t i = 0; i < flat.size(); i++) {
    // The shift is subtracted: with a strength of 0.5, a normal.x of 0.4 moves the vertex by -0.2
    // in x. The normals are those of the calm grid.
    EXPECT_NEAR(moved[i].position.x, flat[i].position.x - flat[i].normal.x * 0.5f, 1e-5f);
    EXPECT_NEAR(moved[i].position.z, flat[i].position.z - flat[i].normal.z * 0.5f, 1e-5f);
  }
}
