// The split-sum maps as the renderer holds them, read back and compared
// with integrals of the GGX lobe worked out here in double precision on
// dense grids (the maps use a few hundred samples each).
#include <OgreHardwarePixelBuffer.h>
#include <OgreTextureManager.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/materials/qv7_image_lighting_maps.h"
#include "plugins/qv7engine/materials/tests/qv7_image_lighting_integrals.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

using namespace QV7;
using namespace qv7lobe;

namespace {
// A colour as a texel of bytes holds it.
D3 bytes(const D3& c)
{
  return {std::round(c.x * 255) / 255, std::round(c.y * 255) / 255, std::round(c.z * 255) / 255};
}

// A level of a face as RGB floats, through a 2-D target: the renderer
// reads back no face of a cube.
std::vector<float> readBack(const Ogre::TexturePtr& t, size_t face, size_t mip)
{
  const Ogre::HardwarePixelBufferSharedPtr& buffer = t->getBuffer(face, mip);
  const Ogre::uint32 w = static_cast<Ogre::uint32>(buffer->getWidth()), h = static_cast<Ogre::uint32>(buffer->getHeight());
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  Ogre::TexturePtr copy = textures.createManual("iblReadBack", Ogre::RGN_INTERNAL, Ogre::TEX_TYPE_2D, w, h, 0,
                                                Ogre::PF_A8B8G8R8, Ogre::TU_RENDERTARGET);
  copy->getBuffer()->blit(buffer);
  std::vector<float> out(static_cast<size_t>(w) * h * 3);
  copy->getBuffer()->blitToMemory(Ogre::PixelBox(w, h, 1, Ogre::PF_FLOAT32_RGB, out.data()));
  textures.remove(copy);
  return out;
}
}  // namespace

class Qv7ImageLightingMapsTest : public Qv7MaterialTest {
 protected:
  // A cube source of n texels a face, each from `colour`(direction).
  Ogre::TexturePtr cubeSource(const std::string& name, int n, const std::function<D3(const D3&)>& colour)
  {
    Ogre::TexturePtr cube = Ogre::TextureManager::getSingleton().createManual(
        name, group_, Ogre::TEX_TYPE_CUBE_MAP, n, n, 0, Ogre::PF_A8B8G8R8);
    for (int f = 0; f < 6; f++) {
      std::vector<float> rgb;
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
          const D3 c = colour(texelDirection(f, x, y, n));
          rgb.insert(rgb.end(), {float(c.x), float(c.y), float(c.z)});
        }
      cube->getBuffer(f)->blitFromMemory(Ogre::PixelBox(n, n, 1, Ogre::PF_FLOAT32_RGB, rgb.data()));
    }
    return cube;
  }
};

TEST_F(Qv7ImageLightingMapsTest, TheBrdfTableHoldsTheLobeIntegral)
{
  // The renderer reads no half floats back: the texels as uploaded.
  const Ogre::TexturePtr table = QV7imageLightingBrdfTable();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->getWidth(), unsigned(kIblBrdfSize));
  EXPECT_EQ(table->getHeight(), unsigned(kIblBrdfSize));
  const std::vector<std::array<float, 2>> texels = QV7imageLightingBrdfValues();
  struct Point {
    int column, row;  // n.v and roughness
  };
  const Point points[] = {{1, 4}, {6, 16}, {16, 16}, {31, 8}, {10, 31}, {24, 26}, {3, 29}};
  for (const Point& p : points) {
    const double nDotV = (p.column + 0.5) / kIblBrdfSize, r = (p.row + 0.5) / kIblBrdfSize, alpha = r * r;
    const D3 n{0, 0, 1}, v{std::sqrt(1 - nDotV * nDotV), 0, nDotV};
    double a = 0, b = 0;
    const int cells = 400;
    overLobe(n, alpha, cells, [&](const D3& h) {
      const double vh = v.dot(h), nl = 2 * vh * h.z - nDotV;
      if (nl <= 0 || vh <= 0) return;
      const double weight = smithG(nDotV, nl, alpha) * vh / (h.z * nDotV), fc = std::pow(1 - vh, 5);
      a += (1 - fc) * weight;
      b += fc * weight;
    });
    a /= cells * cells;
    b /= cells * cells;
    const std::array<float, 2> got = texels[static_cast<size_t>(p.row) * kIblBrdfSize + p.column];
    SCOPED_TRACE("n.v " + std::to_string(nDotV) + " roughness " + std::to_string(r));
    // 512 low-discrepancy samples against 160000 cells: about a hundredth
    // where the lobe is widest and n.v grazing.
    EXPECT_NEAR(got[0], a, 0.015);
    EXPECT_NEAR(got[1], b, 0.015);
  }
}

TEST_F(Qv7ImageLightingMapsTest, LevelZeroIsTheSourceOfTheSameSize)
{
  // Each texel its own colour: a face turned or swapped shows.
  const auto pattern = [](const D3& d) { return D3{0.5 + 0.5 * d.x, 0.5 + 0.5 * d.y, 0.5 + 0.5 * d.z * d.x}; };
  const Ogre::TexturePtr source = cubeSource("iblSame", kIblFaceSize, pattern);
  const Ogre::TexturePtr cube = QV7imageLightingPrefiltered(source);
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->getTextureType(), Ogre::TEX_TYPE_CUBE_MAP);
  EXPECT_EQ(cube->getWidth(), unsigned(kIblFaceSize));
  EXPECT_EQ(QV7imageLightingPrefiltered(source), cube) << "made once per name";
  for (int f = 0; f < 6; f++) {
    const std::vector<float> got = readBack(cube, f, 0), want = readBack(source, f, 0);
    int wrong = 0;
    for (size_t i = 0; i < got.size(); i++) wrong += got[i] != want[i];
    EXPECT_EQ(wrong, 0) << "face " << f;
  }
}

TEST_F(Qv7ImageLightingMapsTest, AUniformSourceGivesItsColourAtEveryLevel)
{
  const D3 colour = bytes({0.2, 0.5, 0.8});
  const Ogre::TexturePtr cube = cubeSource("iblUniformCube", 16, [&](const D3&) { return colour; });
  Ogre::TexturePtr panorama = Ogre::TextureManager::getSingleton().createManual(
      "iblUniformPanorama", group_, Ogre::TEX_TYPE_2D, 32, 16, 0, Ogre::PF_A8B8G8R8);
  {
    std::vector<float> rgb;
    for (int i = 0; i < 32 * 16; i++) rgb.insert(rgb.end(), {float(colour.x), float(colour.y), float(colour.z)});
    panorama->getBuffer()->blitFromMemory(Ogre::PixelBox(32, 16, 1, Ogre::PF_FLOAT32_RGB, rgb.data()));
  }
  for (const Ogre::TexturePtr& source : {cube, panorama}) {
    SCOPED_TRACE(source->getName());
    const Ogre::TexturePtr prefiltered = QV7imageLightingPrefiltered(source);
    ASSERT_TRUE(prefiltered);
    ASSERT_EQ(prefiltered->getNumMipmaps(), 6u);
    for (size_t mip = 0; mip <= prefiltered->getNumMipmaps(); mip++)
      for (size_t f = 0; f < 6; f++) {
        const std::vector<float> got = readBack(prefiltered, f, mip);
        EXPECT_EQ(got.size(), size_t(3) * (kIblFaceSize >> mip) * (kIblFaceSize >> mip));
        double worst = 0;
        for (size_t i = 0; i < got.size(); i += 3)
          worst = std::max({worst, std::fabs(got[i] - colour.x), std::fabs(got[i + 1] - colour.y),
                            std::fabs(got[i + 2] - colour.z)});
        EXPECT_LT(worst, 0.6 / 255) << "level " << mip << " face " << f;
      }
  }
}

TEST_F(Qv7ImageLightingMapsTest, APanoramaWrapsTheSphere)
{
  // Texel centres of a panorama: its middle column looks along world -z,
  // its top row along +y; the cube reads world z negated.
  const int w = 256, h = 128;
  const auto sky = [](const D3& world) { return D3{0.5 + 0.4 * world.x, 0.5 + 0.4 * world.y, 0.5 + 0.4 * world.z}; };
  Ogre::TexturePtr panorama = Ogre::TextureManager::getSingleton().createManual(
      "iblPanorama", group_, Ogre::TEX_TYPE_2D, w, h, 0, Ogre::PF_A8B8G8R8);
  std::vector<float> rgb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const double azimuth = ((x + 0.5) / w - 0.5) * 2 * kPi, polar = (y + 0.5) / h * kPi;
      const D3 c = sky({std::sin(polar) * std::sin(azimuth), std::cos(polar), -std::sin(polar) * std::cos(azimuth)});
      rgb.insert(rgb.end(), {float(c.x), float(c.y), float(c.z)});
    }
  panorama->getBuffer()->blitFromMemory(Ogre::PixelBox(w, h, 1, Ogre::PF_FLOAT32_RGB, rgb.data()));
  const Ogre::TexturePtr cube = QV7imageLightingPrefiltered(panorama);
  ASSERT_TRUE(cube);
  for (int f = 0; f < 6; f++) {
    const std::vector<float> got = readBack(cube, f, 0);
    double worst = 0;
    for (int y = 0; y < kIblFaceSize; y++)
      for (int x = 0; x < kIblFaceSize; x++) {
        const D3 d = texelDirection(f, x, y, kIblFaceSize);
        const D3 want = sky({d.x, d.y, -d.z});
        const float* g = &got[(static_cast<size_t>(y) * kIblFaceSize + x) * 3];
        worst = std::max({worst, std::fabs(g[0] - want.x), std::fabs(g[1] - want.y), std::fabs(g[2] - want.z)});
      }
    // Bilinear between panorama texels 1.4 degrees apart, then bytes.
    EXPECT_LT(worst, 0.012) << "face " << f;
  }
}

TEST_F(Qv7ImageLightingMapsTest, EachLevelIsTheSourceUnderTheLobeOfItsRoughness)
{
  // A two-colour sky: the lobe's width shows in how far each colour
  // reaches over the horizon.
  const D3 above{0.9, 0.7, 0.2}, below{0.1, 0.3, 0.6};
  const Ogre::TexturePtr source =
      cubeSource("iblSky", kIblFaceSize, [&](const D3& d) { return d.y > 0 ? above : below; });
  const Ogre::TexturePtr cube = QV7imageLightingPrefiltered(source);
  ASSERT_TRUE(cube);
  for (int level = 1; level < kIblLevels; level++) {
    const double r = double(level) / (kIblLevels - 1), alpha = r * r;
    const int n = kIblFaceSize >> level;
    // The side face +x over its height, and the top face.
    for (int f : {0, 2}) {
      const std::vector<float> got = readBack(cube, f, level);
      for (int y = 0; y < n; y += std::max(1, n / 8)) {
        const int x = n / 2 - 1;
        const D3 d = texelDirection(f, x, y, n);
        double up = 0, all = 0;
        overLobe(d, alpha, 200, [&](const D3& hv) {
          const D3 l = hv * (2 * d.dot(hv)) + d * -1.0;
          const double nl = d.dot(l);
          if (nl <= 0) return;
          all += nl;
          if (l.y > 0) up += nl;
        });
        const double share = up / all;
        const D3 want = above * share + below * (1 - share);
        const float* g = &got[(static_cast<size_t>(y) * n + x) * 3];
        SCOPED_TRACE("level " + std::to_string(level) + " face " + std::to_string(f) + " row " + std::to_string(y));
        // 128 lobe samples read from a blurred source: a few hundredths.
        EXPECT_NEAR(g[0], want.x, 0.03);
        EXPECT_NEAR(g[2], want.z, 0.03);
      }
    }
  }
}
