// The split-sum maps: the BRDF table and the prefiltered cubes.
#include "plugins/qv7engine/materials/qv7_image_lighting_maps.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreLogManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace QV7 {

namespace {
using V3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;
// Each lobe sample reads the source level whose texels cover about its
// share of the lobe; no coarser than 8 texels a face, where bilinear
// reads of the cube would shorten its directions.
constexpr double kMaxSourceMip = 3.0;
const char* const kBrdfName = "QV7/ImageLighting/BrdfTable";
const char* const kCubePrefix = "QV7/ImageLighting/Prefiltered/";
// One fixed name serves every read, so pixelsOf must remove its copy before the next read can
// create another.
const char* const kReadingName = "QV7/ImageLighting/Reading";

V3 scaled(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V3 plus(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b)
{
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The vector must not be zero. Direction passes one with a component of 1 or -1, and prefiltered
// picks an axis that is not parallel to its normal.
V3 normalised(const V3& a) { return scaled(a, 1.0 / std::sqrt(dot(a, a))); }

// Mirrors the 32 bits about the binary point and scales by 2 to the power -32, so 1 gives 0.5, 2
// gives 0.25 and 3 gives 0.75. The result stays below 1, which keeps the cosine in ggxHalfVector
// above zero.
double radicalInverse(uint32_t bits)
{
  bits = (bits << 16u) | (bits >> 16u);
  bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
  bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
  bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
  bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
  return bits * 2.3283064365386963e-10;
}

// Point i of n of the Hammersley set mapped onto the GGX distribution of
// half vectors about +z: (cos theta squared, phi).
std::pair<double, double> ggxHalfVector(int i, int n, double alpha)
{
  const double u = radicalInverse(static_cast<uint32_t>(i));
  const double a2 = alpha * alpha;
  // Point 0 has u = 0 and so lies on +z itself. With alpha 0.5 and u 0.5 the squared cosine is 0.5
  // / (1 - 0.375) = 0.8; a smaller alpha draws it closer to 1.
  return {(1.0 - u) / (1.0 + (a2 - 1.0) * u), 2.0 * kPi * (static_cast<double>(i) / n)};
}

// Smith's masking-shadowing, height-correlated, for GGX.
double smithG(double nDotV, double nDotL, double alpha)
{
  // Both cosines must be above zero, or the last division can become 0 / 0; the caller skips
  // samples with nDotL <= 0. At nDotV = nDotL = 1 the result is 1 for any alpha.
  const double a2 = alpha * alpha;
  const double v = nDotL * std::sqrt(nDotV * nDotV * (1.0 - a2) + a2);
  const double l = nDotV * std::sqrt(nDotL * nDotL * (1.0 - a2) + a2);
  return 2.0 * nDotL * nDotV / (v + l);
}

// The cube face a direction meets and its (s, t) in 0..1.
void faceOf(const V3& d, int* face, double* s, double* t)
{
  // The largest component picks the face, and a tie goes to x before y before z. Dividing by it
  // cancels the vector's length: (1, -0.5, 0.25) meets face 0 with sc -0.25 and tc 0.5, so s =
  // 0.375 and t = 0.75. The signs must stay the inverse of those in Direction.
  const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  double sc, tc, ma;
  if (ax >= ay && ax >= az) {
    *face = d[0] > 0 ? 0 : 1;
    ma = ax;
    sc = d[0] > 0 ? -d[2] : d[2];
    tc = -d[1];
  } else if (ay >= az) {
    *face = d[1] > 0 ? 2 : 3;
    ma = ay;
    sc = d[0];
    tc = d[1] > 0 ? d[2] : -d[2];
  } else {
    *face = d[2] > 0 ? 4 : 5;
    ma = az;
    sc = d[2] > 0 ? d[0] : -d[0];
    tc = -d[1];
  }
  *s = (sc / ma + 1.0) / 2.0;
  *t = (tc / ma + 1.0) / 2.0;
}

// Bilinear weights along one axis of n texels, clamped at the ends.
void axis(double coordinate, int n, int* i0, int* i1, double* w1)
{
  // Texel centres lie at (i + 0.5) / n, hence the half texel taken off. With n = 4, coordinate 0.5
  // gives 1.5, an even mix of texels 1 and 2; coordinate 0 clamps to texel 0 and coordinate 1 to
  // texel 3, each with a second weight of 0.
  const double f = std::clamp(coordinate * n - 0.5, 0.0, static_cast<double>(n - 1));
  *i0 = static_cast<int>(std::floor(f));
  *i1 = std::min(*i0 + 1, n - 1);
  *w1 = f - *i0;
}

// Each new texel is the plain mean of a 2 x 2 block of the same face. A cube of size 1 has no
// blocks, so step 1 returns it unchanged.
SImageLightingCube halved(const SImageLightingCube& from)
{
  SImageLightingCube to(std::max(1, from.size / 2));
  const int step = from.size > 1 ? 2 : 1;
  for (int f = 0; f < 6; f++)
    for (int y = 0; y < to.size; y++)
      for (int x = 0; x < to.size; x++)
        for (int c = 0; c < 3; c++) {
          double sum = 0;
          for (int dy = 0; dy < step; dy++)
            for (int dx = 0; dx < step; dx++) sum += from.Texel(f, x * step + dx, y * step + dy)[c];
          to.Texel(f, x, y)[c] = static_cast<float>(sum / (step * step));
        }
  return to;
}

// The level of a mip chain at a fractional level, linear between two.
V3 sampleChain(const std::vector<SImageLightingCube>& chain, const V3& d, double level)
{
  // The level must lie between 0 and the chain's last index. Level 1.25 mixes three quarters of
  // level 1 with one quarter of level 2; a whole level costs one cube read only.
  const int l0 = static_cast<int>(std::floor(level));
  const int l1 = std::min(l0 + 1, static_cast<int>(chain.size()) - 1);
  const double w = level - l0;
  const V3 a = chain[l0].Sample(d);
  if (w == 0 || l1 == l0) return a;
  return plus(scaled(a, 1 - w), scaled(chain[l1].Sample(d), w));
}

// The GGX lobe of one level with n = v = r, as directions in the frame of
// +z with their cosines and the source level each is read from.
struct LobeSample {
  V3 l;
  // The cosine doubles as the sample's weight in prefiltered.
  double nDotL, level;
};
// The samples depend on alpha alone, so prefiltered works them out once and turns them to each
// texel's direction.
std::vector<LobeSample> lobe(double alpha)
{
  std::vector<LobeSample> samples;
  // The mean solid angle of a level 0 texel: the whole sphere shared among 6 * 64 * 64 texels. It
  // assumes a source chain that starts at kIblFaceSize.
  const double texelAngle = 4.0 * kPi / (6.0 * kIblFaceSize * kIblFaceSize);
  for (int i = 0; i < kIblSamples; i++) {
    const auto [c2, phi] = ggxHalfVector(i, kIblSamples, alpha);
    const double c = std::sqrt(c2), s = std::sqrt(std::max(0.0, 1.0 - c2));
    // This is +z mirrored about the half vector, 2 (n.h) h - n. A squared cosine of 0.75 gives a z
    // of 0.5.
    const V3 l{2 * c * s * std::cos(phi), 2 * c * s * std::sin(phi), 2 * c2 - 1};
    // A half vector more than 45 degrees from +z reflects below the surface. At alpha 1 that
    // leaves 64 of the 128 samples.
    if (l[2] <= 0) continue;
    const double a2 = alpha * alpha;
    const double d = a2 / (kPi * std::pow(c2 * (a2 - 1) + 1, 2));
    // With n = v the density of the reflected direction is d / 4, so its inverse over the sample
    // count is the solid angle one sample stands for.
    const double sampleAngle = 1.0 / (kIblSamples * d / 4.0);
    // Each mip level quadruples a texel's solid angle, hence half the base-2 logarithm. At alpha 1
    // the ratio is 24576 / 128 = 192, giving 3.79, which is clamped to 3; at alpha 1/9 the sample
    // on the axis gives about 0.62.
    const double level = std::clamp(0.5 * std::log2(sampleAngle / texelAngle), 0.0, kMaxSourceMip);
    samples.push_back({l, l[2], level});
  }
  return samples;
}

SImageLightingCube prefiltered(const std::vector<SImageLightingCube>& source, int size, double alpha)
{
  const std::vector<LobeSample> samples = lobe(alpha);
  SImageLightingCube out(size);
  for (int f = 0; f < 6; f++)
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        const V3 n = out.Direction(f, x, y);
        // Crossing z with a normal close to z would give a vector near zero, so x takes over
        // there. Any axis will do, as it only turns the sample pattern about the normal.
        const V3 up = std::fabs(n[2]) < 0.999 ? V3{0, 0, 1} : V3{1, 0, 0};
        const V3 tx = normalised(cross(up, n)), ty = cross(n, tx);
        V3 sum{0, 0, 0};
        double weight = 0;
        for (const LobeSample& s : samples) {
          const V3 l = plus(plus(scaled(tx, s.l[0]), scaled(ty, s.l[1])), scaled(n, s.l[2]));
          sum = plus(sum, scaled(sampleChain(source, l, s.level), s.nDotL));
          // Dividing by the summed cosines keeps a source of one colour at that colour. The sum is
          // at least 1, because sample 0 lies on the normal itself.
          weight += s.nDotL;
        }
        float* texel = out.Texel(f, x, y);
        for (int c = 0; c < 3; c++) texel[c] = static_cast<float>(sum[c] / weight);
      }
  return out;
}

// The pixels of one face (or of the panorama) as RGB floats.
std::vector<float> rgbOf(const Ogre::Image& image, size_t face)
{
  const Ogre::PixelBox box = image.getPixelBox(face, 0);
  // The rows are packed without padding, the layout Texel and the panorama lookup index by.
  std::vector<float> rgb(box.getWidth() * box.getHeight() * 3);
  Ogre::PixelBox to(box.getWidth(), box.getHeight(), 1, Ogre::PF_FLOAT32_RGB, rgb.data());
  Ogre::PixelUtil::bulkPixelConversion(box, to);
  return rgb;
}

// A texture's level 0, every face, as RGB floats. The GLES renderer reads
// back no face of a cube (nor a compressed texture): each face is first
// drawn into a 2-D target of bytes, which it reads.
void pixelsOf(const Ogre::TexturePtr& source, Ogre::Image* image)
{
  const size_t faces = source->getNumFaces();
  const Ogre::uint32 w = source->getWidth(), h = source->getHeight();
  const size_t bytes = Ogre::Image::calculateSize(0, faces, w, h, 1, Ogre::PF_FLOAT32_RGB);
  // The "true" hands the buffer to the image, which frees it; that is why it comes from the
  // renderer's own allocator.
  image->loadDynamicImage(OGRE_ALLOC_T(Ogre::uchar, bytes, Ogre::MEMCATEGORY_GENERAL), w, h, 1,
                          Ogre::PF_FLOAT32_RGB, true, faces, 0);
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  Ogre::RenderSystem* renderer = Ogre::Root::getSingleton().getRenderSystem();
  // Noted before the first blit, since the blits change what the renderer has bound.
  Ogre::Viewport* drawing = renderer->_getViewport();
  Ogre::TexturePtr copy = textures.createManual(kReadingName, Ogre::RGN_INTERNAL, Ogre::TEX_TYPE_2D, w, h, 0,
                                                Ogre::PF_A8B8G8R8, Ogre::TU_RENDERTARGET);
  // The shader system asks in the middle of a frame: the copy's target
  // stays bound after the blits, and the frame's goes back after them.
  const auto restore = [&] {
    textures.remove(copy);
    if (drawing) {
      // Going through null makes the second call a change of viewport even if the renderer still
      // holds this one as current, so its target is bound again.
      renderer->_setViewport(nullptr);
      renderer->_setViewport(drawing);
    }
  };
  // A failed read must also drop the copy and put the frame's target back before the error reaches
  // QV7imageLightingPrefiltered, which logs it.
  try {
    for (size_t f = 0; f < faces; f++) {
      copy->getBuffer()->blit(source->getBuffer(f, 0));
      copy->getBuffer()->blitToMemory(image->getPixelBox(f, 0));
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

struct Maps {
  Ogre::TexturePtr brdf;
  // Keyed by the source texture's name, not its contents.
  std::map<std::string, Ogre::TexturePtr> cubes;
};
Maps& maps()
{
  static Maps m;
  return m;
}

void forget(Ogre::TexturePtr& texture)
{
  // The texture manager may already be gone at shutdown; then only the pointer is dropped.
  if (texture && Ogre::TextureManager::getSingletonPtr()) Ogre::TextureManager::getSingleton().remove(texture);
  texture.reset();
}
}  // namespace

SImageLightingCube::SImageLightingCube(int faceSize) : size(faceSize)
{
  for (auto& f : faces) f.assign(static_cast<size_t>(faceSize) * faceSize * 3, 0.0f);
}

std::array<double, 3> SImageLightingCube::Direction(int face, int x, int y) const
{
  // Runs from just above -1 to just below 1: with size 4, column 0 gives -0.75. Sample at this
  // direction lands on the same texel's centre, with a second weight of about 0.
  const double sc = 2.0 * (x + 0.5) / size - 1.0, tc = 2.0 * (y + 0.5) / size - 1.0;
  V3 d;
  switch (face) {
    case 0: d = {1, -tc, -sc}; break;
    case 1: d = {-1, -tc, sc}; break;
    case 2: d = {sc, 1, tc}; break;
    case 3: d = {sc, -1, -tc}; break;
    case 4: d = {sc, -tc, 1}; break;
    default: d = {-sc, -tc, -1}; break;
  }
  return normalised(d);
}

std::array<double, 3> SImageLightingCube::Sample(const std::array<double, 3>& direction) const
{
  int face, x0, x1, y0, y1;
  double s, t, wx, wy;
  faceOf(direction, &face, &s, &t);
  axis(s, size, &x0, &x1, &wx);
  axis(t, size, &y0, &y1, &wy);
  V3 out;
  for (int c = 0; c < 3; c++) {
    const double top = Texel(face, x0, y0)[c] * (1 - wx) + Texel(face, x1, y0)[c] * wx;
    const double bottom = Texel(face, x0, y1)[c] * (1 - wx) + Texel(face, x1, y1)[c] * wx;
    out[c] = top * (1 - wy) + bottom * wy;
  }
  return out;
}

std::vector<std::array<float, 2>> QV7imageLightingBrdfValues()
{
  std::vector<std::array<float, 2>> table(static_cast<size_t>(kIblBrdfSize) * kIblBrdfSize);
  for (int j = 0; j < kIblBrdfSize; j++) {
    // Rows and columns are taken at texel centres, so neither roughness nor nDotV is ever 0: the
    // lowest is 0.5 / 32 = 0.015625. The division by nDotV below relies on this.
    const double roughness = (j + 0.5) / kIblBrdfSize, alpha = roughness * roughness;
    for (int i = 0; i < kIblBrdfSize; i++) {
      const double nDotV = (i + 0.5) / kIblBrdfSize;
      // The lobe is the same all round the normal, so the view vector can be put in the xz plane.
      const V3 v{std::sqrt(1 - nDotV * nDotV), 0, nDotV};
      double a = 0, b = 0;
      for (int k = 0; k < kIblBrdfSamples; k++) {
        const auto [c2, phi] = ggxHalfVector(k, kIblBrdfSamples, alpha);
        const double c = std::sqrt(c2), s = std::sqrt(std::max(0.0, 1.0 - c2));
        const V3 h{s * std::cos(phi), s * std::sin(phi), c};
        const double vDotH = dot(v, h);
        const double nDotL = 2 * vDotH * c - nDotV;
        // A skipped sample adds nothing but still counts in the division by kIblBrdfSamples, as
        // the light it would carry is zero.
        if (nDotL <= 0 || vDotH <= 0) continue;
        // The distribution term cancels against the sampling density, leaving G * v.h / (n.h *
        // n.v).
        const double g = smithG(nDotV, nDotL, alpha) * vDotH / (c * nDotV);
        // Schlick's F0 + (1 - F0) * fc is split into F0 * (1 - fc) + fc, so a gathers the factor
        // of F0 and b the part free of it.
        const double fc = std::pow(1 - vDotH, 5);
        a += (1 - fc) * g;
        b += fc * g;
      }
      table[static_cast<size_t>(j) * kIblBrdfSize + i] = {static_cast<float>(a / kIblBrdfSamples),
                                                          static_cast<float>(b / kIblBrdfSamples)};
    }
  }
  return table;
}

SImageLightingCube QV7imageLightingBase(const Ogre::Image& source)
{
  SImageLightingCube base(kIblFaceSize);
  if (source.getNumFaces() == 6) {
    SImageLightingCube cube(static_cast<int>(source.getWidth()));
    for (int f = 0; f < 6; f++) cube.faces[f] = rgbOf(source, f);
    // A cube already of the wanted size is passed on as it is; others are read at the directions
    // of the new texel centres. From 256 texels a face, new column 0 falls at 1.5, midway between
    // source columns 1 and 2.
    if (cube.size == kIblFaceSize && source.getHeight() == source.getWidth()) return cube;
    for (int f = 0; f < 6; f++)
      for (int y = 0; y < kIblFaceSize; y++)
        for (int x = 0; x < kIblFaceSize; x++) {
          const V3 c = cube.Sample(base.Direction(f, x, y));
          for (int k = 0; k < 3; k++) base.Texel(f, x, y)[k] = static_cast<float>(c[k]);
        }
    return base;
  }
  const std::vector<float> rgb = rgbOf(source, 0);
  const int w = static_cast<int>(source.getWidth()), h = static_cast<int>(source.getHeight());
  for (int f = 0; f < 6; f++)
    for (int y = 0; y < kIblFaceSize; y++)
      for (int x = 0; x < kIblFaceSize; x++) {
        const V3 d = base.Direction(f, x, y);
        const V3 world{d[0], d[1], -d[2]};
        // World -z gives 0.5, the centre column, and world +x gives 0.75.
        const double u = 0.5 + std::atan2(world[0], -world[2]) / (2 * kPi);
        const double v = std::acos(std::clamp(world[1], -1.0, 1.0)) / kPi;
        // Around the sphere the columns wrap; the rows stop at the poles.
        const double px = u * w - 0.5;
        const int x0 = static_cast<int>(std::floor(px));
        const double wx = px - x0;
        // The % operator keeps a negative sign, so w is added and the remainder taken again:
        // column -1 becomes w - 1, whose right neighbour is column 0.
        const int c0 = ((x0 % w) + w) % w, c1 = (c0 + 1) % w;
        int r0, r1;
        double wy;
        axis(v, h, &r0, &r1, &wy);
        for (int k = 0; k < 3; k++) {
          const auto at = [&](int column, int row) { return rgb[(static_cast<size_t>(row) * w + column) * 3 + k]; };
          const double top = at(c0, r0) * (1 - wx) + at(c1, r0) * wx;
          const double bottom = at(c0, r1) * (1 - wx) + at(c1, r1) * wx;
          base.Texel(f, x, y)[k] = static_cast<float>(top * (1 - wy) + bottom * wy);
        }
      }
  return base;
}

std::vector<SImageLightingCube> QV7imageLightingLevels(const SImageLightingCube& base)
{
  // Halved from 64 down to 1, seven cubes in all. Each filtered level reads this chain and not the
  // level before it, so the blurs do not pile up.
  std::vector<SImageLightingCube> source{base};
  while (source.back().size > 1) source.push_back(halved(source.back()));
  std::vector<SImageLightingCube> levels{base};
  for (int k = 1; k < static_cast<int>(source.size()); k++) {
    if (k < kIblLevels) {
      // Levels 1, 2 and 3 get roughness 1/3, 2/3 and 1, so alpha 1/9, 4/9 and 1, at 32, 16 and 8
      // texels a face. Level 0 stays unfiltered as roughness 0.
      const double roughness = static_cast<double>(k) / (kIblLevels - 1);
      levels.push_back(prefiltered(source, base.size >> k, roughness * roughness));
    } else {
      levels.push_back(halved(levels.back()));
    }
  }
  return levels;
}

void QV7makeImageLightingMaps()
{
  Maps& m = maps();
  // A second call without a release between them changes nothing.
  if (m.brdf) return;
  // The table depends on nothing: worked out once a process, uploaded at
  // each start of the shader system.
  static const std::vector<std::array<float, 2>> values = QV7imageLightingBrdfValues();
  std::vector<float> rgba;
  rgba.reserve(values.size() * 4);
  for (const auto& ab : values) rgba.insert(rgba.end(), {ab[0], ab[1], 0.0f, 1.0f});
  m.brdf = Ogre::TextureManager::getSingleton().createManual(kBrdfName, Ogre::RGN_INTERNAL, Ogre::TEX_TYPE_2D,
                                                             kIblBrdfSize, kIblBrdfSize, 0, Ogre::PF_FLOAT16_RGBA,
                                                             Ogre::TU_STATIC);
  m.brdf->getBuffer()->blitFromMemory(
      Ogre::PixelBox(kIblBrdfSize, kIblBrdfSize, 1, Ogre::PF_FLOAT32_RGBA, rgba.data()));
}

void QV7releaseImageLightingMaps()
{
  Maps& m = maps();
  // Taken by reference, so the map's own pointers are reset. Once the table is gone too,
  // QV7imageLightingPrefiltered makes no cubes until the next make.
  for (auto& [name, cube] : m.cubes) forget(cube);
  m.cubes.clear();
  forget(m.brdf);
}

Ogre::TexturePtr QV7imageLightingBrdfTable() { return maps().brdf; }

Ogre::TexturePtr QV7imageLightingPrefiltered(const Ogre::TexturePtr& source)
{
  Maps& m = maps();
  // Requiring the table ties the cubes to the time between make and release, so none is created
  // after the release.
  if (!source || !m.brdf) return Ogre::TexturePtr();
  const auto known = m.cubes.find(source->getName());
  if (known != m.cubes.end()) return known->second;
  std::vector<SImageLightingCube> levels;
  try {
    // The size and face count read by pixelsOf are those of a loaded texture.
    source->load();
    Ogre::Image image;
    pixelsOf(source, &image);
    levels = QV7imageLightingLevels(QV7imageLightingBase(image));
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("[WARNING] No image-based lighting from " + source->getName() +
                                                ": " + e.getDescription());
    // Nothing is stored for a failed source, so the next request tries it again.
    return Ogre::TexturePtr();
  }
  Ogre::TexturePtr cube = Ogre::TextureManager::getSingleton().createManual(
      kCubePrefix + source->getName(), Ogre::RGN_INTERNAL, Ogre::TEX_TYPE_CUBE_MAP, kIblFaceSize, kIblFaceSize,
      static_cast<int>(levels.size()) - 1, Ogre::PF_A8B8G8R8, Ogre::TU_STATIC);
  for (size_t mip = 0; mip < levels.size(); mip++)
    for (size_t f = 0; f < 6; f++) {
      const uint32_t size = static_cast<uint32_t>(levels[mip].size);
      cube->getBuffer(f, mip)->blitFromMemory(
          Ogre::PixelBox(size, size, 1, Ogre::PF_FLOAT32_RGB, levels[mip].faces[f].data()));
    }
  // Stored only after each face and level has been uploaded, so a later request cannot find a
  // half-filled cube.
  m.cubes[source->getName()] = cube;
  return cube;
}

}  // namespace QV7
