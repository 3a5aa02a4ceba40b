// The maps of split-sum image-based lighting, made on the CPU.
//
// The BRDF table: kIblBrdfSize squared texels; texel (i, j) holds in red
// and green the scale A and bias B of F0 in the integral of the GGX lobe
// (Smith height-correlated masking, Schlick's Fresnel) over the
// hemisphere, for n.v = (i + 0.5) / size and perceptual roughness
// (j + 0.5) / size (alpha = roughness squared), as half floats. Made
// once when the shader system starts, from a fixed Hammersley set: the
// same texels every run.
//
// The prefiltered cube of a source texture (a cube map, or a 2-D texture
// taken as an equirectangular panorama): kIblFaceSize texels a face at
// level 0, mip level k holding the source convolved with the GGX lobe of
// roughness k / (kIblLevels - 1) about each texel's direction, with
// n = v = r. At roughness 1 that lobe is the cosine lobe, so the last
// level is also the irradiance divided by pi; it keeps 8 texels a face
// for that. The levels below it only complete the mip chain. Bytes, as
// the renderer reads sources back. Made once per source name, released
// when the shader system ends.
//
// Faces in the renderer's order (+x, -x, +y, -y, +z, -z); texel (x, y) of
// a face, row y from the top of its data, looks along the cube-map
// direction of its centre (s = (x + 0.5) / size, t = (y + 0.5) / size).
// The directions are the map's own: the lighting reads a cube with world
// z negated, as the engine's reflections do, and a panorama's centre
// column looks along world -z, its top row along +y.
#pragma once
#include <OgreTexture.h>

#include <array>
#include <string>
#include <vector>

namespace QV7 {

constexpr int kIblBrdfSize = 32;
constexpr int kIblBrdfSamples = 512;
constexpr int kIblFaceSize = 64;
constexpr int kIblLevels = 4;
constexpr int kIblSamples = 128;

// A cube image of RGB floats.
struct SImageLightingCube {
  int size = 0;
  std::array<std::vector<float>, 6> faces;  // size * size * 3 each

  explicit SImageLightingCube(int faceSize = 0);
  float* Texel(int face, int x, int y) { return &faces[face][(static_cast<size_t>(y) * size + x) * 3]; }
  const float* Texel(int face, int x, int y) const
  {
    return &faces[face][(static_cast<size_t>(y) * size + x) * 3];
  }
  // The unit direction of a texel's centre.
  std::array<double, 3> Direction(int face, int x, int y) const;
  // Bilinear within the face the direction meets, clamped at its edges.
  std::array<double, 3> Sample(const std::array<double, 3>& direction) const;
};

// The table's texels, A and B for each (n.v column, roughness row).
std::vector<std::array<float, 2>> QV7imageLightingBrdfValues();
// Level 0 of the prefiltered cube from a source's pixels: a cube image
// (six faces) or a panorama (one face).
SImageLightingCube QV7imageLightingBase(const Ogre::Image& source);
// Every mip level of the prefiltered cube, from its level 0.
std::vector<SImageLightingCube> QV7imageLightingLevels(const SImageLightingCube& base);

// Made when the shader system starts, released when it ends.
void QV7makeImageLightingMaps();
void QV7releaseImageLightingMaps();
// The BRDF table (null before the make or after the release).
Ogre::TexturePtr QV7imageLightingBrdfTable();
// The prefiltered cube of the source, made the first time its name is
// asked for; null when its pixels cannot be read.
Ogre::TexturePtr QV7imageLightingPrefiltered(const Ogre::TexturePtr& source);

}  // namespace QV7
