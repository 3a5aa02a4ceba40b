/*
 * Draws the sky itself: a dome, a moon billboard, flat cloud sheets, a shell for the volumetric
 * clouds and line strips for lightning, with shader constants carrying the state to the materials.
 * SkyX::create builds the dome and its nodes, which the cloud managers attach to, and remove takes
 * everything down in the opposite dependency order. In a frame, update advances clouds and bolts
 * and writes their constants; afterwards preViewportUpdate centres the sky on the camera of a
 * viewport about to be drawn. Setters called before create mostly just store their value, and
 * atmosphere options have to be applied after it.
 */
#include "plugins/qv7engine/sky/qv7_skyx.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace SkyX {

namespace {

// Dome and cloud materials are cloned for their users, whereas the moon and lightning materials
// are used directly and thus shared by all module instances.
const char* const kDomeMaterial = "SkyX_Skydome";
const char* const kMoonMaterial = "SkyX_Moon";
const char* const kCloudsMaterial = "SkyX_Clouds";
const char* const kVCloudsMaterial = "SkyX_VClouds";
const char* const kLightningMaterial = "SkyX_Lightning";
const char* const kCloudNoise = "SkyX_VCloudsNoise";
// A bolt flashes for a quarter of a second of the lightning's own time.
const float kBoltLife = 0.25f;

// Distinct names per module instance and layer: several scenes may each
// hold a sky.
std::string ownName(const void* owner, const char* kind, int number)
{
  char name[96];
  std::snprintf(name, sizeof name, "SkyX/%p/%s/%d", owner, kind, number);
  return name;
}

// A unit sphere seen from inside; its positions are the view directions.
void buildSphere(Ogre::ManualObject* object, const std::string& material)
{
  // Gives 17 rows of 33 vertices, 561 in all. The last column repeats the first one's positions to
  // close the seam, and row 0 is the pole at +Y.
  const int rings = 16, segments = 32;
  object->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
  for (int r = 0; r <= rings; ++r) {
    const float phi = Ogre::Math::PI * r / rings;
    for (int s = 0; s <= segments; ++s) {
      const float theta = Ogre::Math::TWO_PI * s / segments;
      object->position(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta));
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // a is a vertex and b the one below it in the next row, 33 further on: r = 1, s = 0 gives 33
      // and 66. The two triangles fill the square between them and their right-hand neighbours.
      const Ogre::uint32 a = r * (segments + 1) + s, b = a + segments + 1;
      object->triangle(a, b, a + 1);
      object->triangle(a + 1, b, b + 1);
    }
  object->end();
  // The dome follows the camera and is never culled away.
  object->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
}

// A sphere on the dome drawn with a clone of the base material under the
// given name (plain white when the base is missing), in the sky's queue
// that many groups after the dome.
Ogre::ManualObject* makeShell(SkyX* skyx, const char* base, const std::string& material, int after)
{
  Ogre::MaterialPtr original = Ogre::MaterialManager::getSingleton().getByName(base, Ogre::RGN_AUTODETECT);
  // A clone lets this shell have its own constants; writing to the base would change all skies at
  // once.
  if (original) original->clone(material);
  Ogre::ManualObject* shell = skyx->getSceneManager()->createManualObject(material + "/Shell");
  buildSphere(shell, original ? material : std::string("BaseWhiteNoLighting"));
  shell->setRenderQueueGroup(Ogre::RENDER_QUEUE_SKIES_EARLY + after);
  shell->setVisibilityFlags(skyx->getDome() ? skyx->getDome()->getVisibilityFlags() : 3);
  shell->setCastShadows(false);
  // Hanging on the dome's node gives the shell the same scale, which turns the unit sphere into
  // one of the dome's radius. Without a dome the shell stays unattached and is not drawn.
  if (skyx->getDome()) skyx->getDome()->getParentSceneNode()->attachObject(shell);
  return shell;
}

// Returns null for a missing material, technique, pass or program. The setNamed functions accept
// that, so the white fallback material needs no special case.
Ogre::GpuProgramParametersSharedPtr fragmentParameters(const std::string& material)
{
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material, Ogre::RGN_AUTODETECT);
  if (!m || !m->getNumTechniques() || !m->getTechnique(0)->getNumPasses()) return {};
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  return pass->hasFragmentProgram() ? pass->getFragmentProgramParameters() : Ogre::GpuProgramParametersSharedPtr();
}

void setNamed(const Ogre::GpuProgramParametersSharedPtr& p, const char* name, float v)
{
  // Ogre throws for a name the program does not declare, so a material whose program lacks a
  // constant is simply passed over.
  if (p && p->_findNamedConstantDefinition(name)) p->setNamedConstant(name, v);
}

void setNamed(const Ogre::GpuProgramParametersSharedPtr& p, const char* name, const Ogre::Vector3& v)
{
  if (p && p->_findNamedConstantDefinition(name)) p->setNamedConstant(name, v);
}

void setNamed(const Ogre::GpuProgramParametersSharedPtr& p, const char* name, const Ogre::Vector2& v)
{
  // One group of two floats. The default group of four would read past the end of the vector.
  if (p && p->_findNamedConstantDefinition(name)) p->setNamedConstant(name, v.ptr(), 1, 2);
}

// A texture made in memory under the name a material of the module asks
// for. A material that named it before it existed left an entry of that
// name whose file load failed, drawn as the renderer's warning pattern:
// that entry gives way, and the material's layer is bound again. Every
// byte of a texel holds its grey: the programs read one channel or the
// grey, so the renderer's byte order cannot tint it.
void makeTexture(const char* name, Ogre::TextureType type, int side, int depth, const std::vector<Ogre::uint8>& texels,
                 const char* material)
{
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  if (Ogre::TexturePtr known = textures.getByName(name, "SkyX")) {
    // A texture made earlier, perhaps by another sky, is reused as it is.
    if (known->isManuallyLoaded()) return;
    textures.remove(known);
  }
  Ogre::TexturePtr t = textures.createManual(name, "SkyX", type, side, side, depth, 0, Ogre::PF_BYTE_RGBA);
  // The cast is there because PixelBox takes a plain pointer; the blit just reads from it.
  t->getBuffer()->blitFromMemory(
      Ogre::PixelBox(side, side, depth, Ogre::PF_BYTE_RGBA, const_cast<Ogre::uint8*>(texels.data())));
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material, "SkyX");
  if (m && m->getNumTechniques() && m->getTechnique(0)->getNumPasses()) {
    // Only the first texture unit of the first pass is bound again, and only if it asks for this
    // name.
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    if (pass->getNumTextureUnitStates() && pass->getTextureUnitState(0)->getTextureName() == name)
      pass->getTextureUnitState(0)->setTextureName(name, type);
  }
}

// The module's own moon: a grey disc with darker craters.
void makeMoonTexture()
{
  const int side = 64;
  const struct {
    float x, y, r, depth;
  } craters[] = {{20, 22, 8, 0.25f}, {40, 18, 5, 0.2f}, {44, 40, 9, 0.3f}, {24, 46, 6, 0.2f},
                 {32, 31, 3, 0.15f}, {14, 34, 4, 0.2f}, {50, 28, 3, 0.15f}};
  std::vector<Ogre::uint8> texels(side * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      float v = 0.85f;
      for (const auto& c : craters) {
        const float d = std::hypot(x - c.x, y - c.y);
        // Darkening is strongest in the centre and fades to nothing at the rim: the first crater
        // goes from 0.85 down to 0.6. Where craters overlap, their depths add up.
        if (d < c.r) v -= c.depth * (1 - d / c.r);
      }
      const auto g = static_cast<Ogre::uint8>(Ogre::Math::Clamp(v, 0.0f, 1.0f) * 255);
      std::fill_n(&texels[(y * side + x) * 4], 4, g);
    }
  makeTexture("SkyX_Moon.png", Ogre::TEX_TYPE_2D, side, 1, texels, kMoonMaterial);
}

// A lattice value in [0, 1) of a noise that repeats every period cells.
float latticeValue(int x, int y, int z, int period)
{
  // The remainder makes the noise repeat: with period 4, x = 4 reads the value of x = 0.
  // Coordinates must not be negative. The products are taken as int before the cast, so a period
  // above 26 would overflow the largest factor.
  Ogre::uint32 h = static_cast<Ogre::uint32>((x % period) * 73856093) ^ static_cast<Ogre::uint32>((y % period) * 19349663) ^
                   static_cast<Ogre::uint32>((z % period) * 83492791);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // 24 bits fit a float exactly, so the result stays below 1 and is never rounded up to it.
  return static_cast<float>(h & 0xffffff) / 16777216.0f;
}

// Blends the eight lattice values around a point, along x, then y, then z. The ease curve is flat
// at both ends, so no creases show at cell borders: 0.25 becomes about 0.156 while 0.5 stays 0.5.
float smoothValueNoise(float x, float y, float z, int period)
{
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y)),
            z0 = static_cast<int>(std::floor(z));
  const auto ease = [](float f) { return f * f * (3 - 2 * f); };
  const float fx = ease(x - x0), fy = ease(y - y0), fz = ease(z - z0);
  float corner[2][2][2];
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) corner[k][j][i] = latticeValue(x0 + i, y0 + j, z0 + k, period);
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  float plane[2];
  for (int k = 0; k < 2; ++k)
    plane[k] = lerp(lerp(corner[k][0][0], corner[k][0][1], fx), lerp(corner[k][1][0], corner[k][1][1], fx), fy);
  return lerp(plane[0], plane[1], fz);
}

// The clouds' density noise: three octaves of a value noise that tiles
// the cube, stretched to the whole 0..1 range.
void makeCloudNoiseTexture()
{
  const int side = 32;
  const struct {
    int period;
    float amplitude;
  } octaves[] = {{4, 0.55f}, {8, 0.3f}, {16, 0.15f}};
  std::vector<float> values(side * side * side);
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        float v = 0;
        for (const auto& o : octaves) {
          // Maps texels to lattice cells. Period 4 gives 0.125, so a cell spans 8 texels; x = 31
          // lands at 3.875, whose right neighbour 4 wraps to 0 and meets the texture's other edge
          // without a seam.
          const float f = static_cast<float>(o.period) / side;
          v += o.amplitude * smoothValueNoise(x * f, y * f, z * f, o.period);
        }
        values[(z * side + y) * side + x] = v;
      }
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // The lower bound on the span avoids a division by zero if all values were equal.
  const float low = *lo, span = std::max(*hi - *lo, 1e-6f);
  std::vector<Ogre::uint8> texels(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i)
    std::fill_n(&texels[i * 4], 4, static_cast<Ogre::uint8>((values[i] - low) / span * 255 + 0.5f));
  makeTexture(kCloudNoise, Ogre::TEX_TYPE_3D, side, side, texels, kVCloudsMaterial);
}

}  // namespace

// Blends linearly between the two frames around p; outside the frames the nearest end's colour
// holds, and an empty gradient is black. Frames at 0.5625 and 0.75 asked for 0.65625 give the
// midpoint of their colours.
Ogre::Vector3 ColorGradient::getColor(const float& p) const
{
  if (frames_.empty()) return Ogre::Vector3::ZERO;
  // Frames may come in any order: find the nearest one below and above.
  const std::pair<Ogre::Vector3, float>* below = nullptr;
  const std::pair<Ogre::Vector3, float>* above = nullptr;
  for (const auto& f : frames_) {
    if (f.second <= p && (!below || f.second > below->second)) below = &f;
    if (f.second >= p && (!above || f.second < above->second)) above = &f;
  }
  if (!below) return above->first;
  if (!above) return below->first;
  const float span = above->second - below->second;
  // Reached when p sits exactly on a frame: both searches then end at the same position and the
  // division below would be by zero.
  if (span <= 0) return below->first;
  const float t = (p - below->second) / span;
  return below->first + (above->first - below->first) * t;
}

void AtmosphereManager::_update(const Options& options, const bool& forceToUpdateAll)
{
  // Every option feeds the one dome program: all are written each time.
  (void)forceToUpdateAll;
  // The options are kept in any case, but _applyAtmosphere discards them before SkyX::create,
  // which does not fetch them again. The caller therefore updates the atmosphere after creating.
  options_ = options;
  skyx_->_applyAtmosphere(options_);
}

// The number has to be new for this module, as it becomes part of the material and object names.
CloudLayer::CloudLayer(SkyX* skyx, const Options& options, int number) : skyx_(skyx), options_(options)
{
  material_ = ownName(skyx, "Clouds", number);
  // Two groups after the dome puts the sheet over the moon, which is drawn one group after it.
  shell_ = makeShell(skyx, kCloudsMaterial, material_, 2);
  _updateInternalPassParameters();
}

CloudLayer::~CloudLayer()
{
  skyx_->getSceneManager()->destroyManualObject(shell_);
  Ogre::MaterialManager::getSingleton().remove(material_, Ogre::RGN_AUTODETECT);
}

void CloudLayer::_advance(const float& timeSinceLastUpdate)
{
  // Movement per second is direction times both multipliers. With the values SSky sends for wind 3
  // at time speed 1, 3000 * 0.0001 gives 0.3. A multiplier of 0 on either side holds the sheet
  // still.
  offset_ += options_.WindDirection * (options_.TimeMultiplier * skyx_->getTimeMultiplier() * timeSinceLastUpdate);
}

void CloudLayer::_updateInternalPassParameters()
{
  const Ogre::GpuProgramParametersSharedPtr p = fragmentParameters(material_);
  // Heights are world units; the sheet is drawn on the dome's unit sphere.
  setNamed(p, "height", options_.Height / std::max(skyx_->getDomeRadius(), 1.0f));
  setNamed(p, "scale", options_.Scale * std::max(skyx_->getDomeRadius(), 1.0f));
  setNamed(p, "offset", offset_);
  setNamed(p, "distanceAttenuation", options_.DistanceAttenuation);
  setNamed(p, "detailAttenuation", options_.DetailAttenuation);
  setNamed(p, "heightVolume", options_.HeightVolume);
  setNamed(p, "volumetricDisplacement", options_.VolumetricDisplacement);
  Ogre::Vector3 sun = skyx_->getController()->getSunDirection();
  sun.normalise();
  setNamed(p, "sunDir", sun);
  // Full light from a sun.y of 0.175 up, 0.3 at the horizon and a floor of 0.08 from -0.055 down,
  // so night clouds do not turn quite black.
  const float day = Ogre::Math::Clamp(sun.y * 4.0f + 0.3f, 0.08f, 1.0f);
  setNamed(p, "sunColour", Ogre::Vector3(day, day, day));
}

CloudLayer* CloudsManager::add(const CloudLayer::Options& options)
{
  // Numbers count upwards and are not given back on removal, so a new layer cannot meet the name
  // of an old one.
  layers_.push_back(new CloudLayer(skyx_, options, ++made_));
  return layers_.back();
}

// Deletes the layer if this manager holds it. An unknown pointer is compared but never
// dereferenced, so it is ignored.
void CloudsManager::remove(CloudLayer* layer)
{
  const auto it = std::find(layers_.begin(), layers_.end(), layer);
  if (it == layers_.end()) return;
  layers_.erase(it);
  delete layer;
}

void CloudsManager::removeAll()
{
  for (CloudLayer* layer : layers_) delete layer;
  layers_.clear();
}

void CloudsManager::_update(const float& timeSinceLastUpdate)
{
  for (CloudLayer* layer : layers_) {
    // Moves first, so the constants written next already contain the new offset.
    layer->_advance(timeSinceLastUpdate);
    layer->_updateInternalPassParameters();
  }
}

// Builds the bolt as a jagged line of subdivisions + 1 points. The returned pointer refers into
// bolts_, from which _update erases expired bolts, so it is not one to keep.
const LightningManager::Bolt* LightningManager::addLightning(const Ogre::Vector3& position,
                                                             const Ogre::Vector3& direction, const float& length,
                                                             const int& subdivisions)
{
  Bolt bolt{position, direction.normalisedCopy(), length, subdivisions, {}, 0};
  // Two axes at right angles to the bolt and to each other, along which the points are shifted.
  const Ogre::Vector3 side = bolt.direction.perpendicular();
  const Ogre::Vector3 other = bolt.direction.crossProduct(side);
  for (int i = 0; i <= subdivisions; ++i) {
    // The bound keeps 0 subdivisions from dividing by zero; such a bolt has just its starting
    // point.
    const float t = static_cast<float>(i) / std::max(subdivisions, 1);
    // The ends stay on the bolt's line; the points between jag sideways.
    const float jag = (i == 0 || i == subdivisions) ? 0.0f : length * 0.04f;
    bolt.points.push_back(position + bolt.direction * (length * t) + side * (Ogre::Math::SymmetricRandom() * jag) +
                          other * (Ogre::Math::SymmetricRandom() * jag));
  }
  bolts_.push_back(std::move(bolt));
  return &bolts_.back();
}

// Between 12 and 30, which lets bolts differ in how ragged they look.
int LightningManager::randomSubdivisions() { return static_cast<int>(Ogre::Math::UnitRandom() * 18 + 12); }

// The brightest bolt decides, rather than the sum, so several at once do not exceed 1. A bolt aged
// 0.125 gives 0.5, and no bolts give 0.
float LightningManager::getFlash() const
{
  float flash = 0;
  for (const Bolt& b : bolts_) flash = std::max(flash, 1 - b.age / kBoltLife);
  return flash;
}

void LightningManager::_update(const float& timeSinceLastUpdate)
{
  // With a time multiplier of 2 the quarter second of bolt time passes in an eighth of a second.
  for (Bolt& b : bolts_) b.age += timeSinceLastUpdate * timeMultiplier_;
  bolts_.erase(std::remove_if(bolts_.begin(), bolts_.end(), [](const Bolt& b) { return b.age > kBoltLife; }),
               bolts_.end());
}

void VCloudsManager::create(const float& radius)
{
  if (created_) return;
  radius_ = radius;
  created_ = true;
  // The shown weather starts at its target, so clouds that are built anew do not glide in from an
  // old state.
  shownHumidity_ = humidity_;
  shownSize_ = averageSize_;
  // Without a dome the manager counts as created but has no objects; applyParameters and drawBolts
  // test for that.
  if (!skyx_->getDome()) return;
  // Has to precede makeShell: the base material must have its noise texture bound before it is
  // cloned.
  makeCloudNoiseTexture();
  const std::string material = ownName(skyx_, "VClouds", 0);
  shell_ = makeShell(skyx_, kVCloudsMaterial, material, 3);
  strips_ = skyx_->getSceneManager()->createManualObject(material + "/Bolts");
  strips_->setDynamic(true);
  strips_->setRenderQueueGroup(Ogre::RENDER_QUEUE_SKIES_EARLY + 4);
  strips_->setVisibilityFlags(skyx_->getDome()->getVisibilityFlags());
  strips_->setCastShadows(false);
  // Bolts hang on the unscaled node, because their points are in world units measured from the
  // camera; the dome's node would multiply them by its radius.
  skyx_->getSceneNode()->attachObject(strips_);
  applyParameters();
}

void VCloudsManager::remove()
{
  // strips_ is made together with shell_, so one test covers both. The flag below is reset even
  // when there were no objects.
  if (shell_) {
    Ogre::SceneManager* scene = skyx_->getSceneManager();
    scene->destroyManualObject(shell_);
    scene->destroyManualObject(strips_);
    Ogre::MaterialManager::getSingleton().remove(ownName(skyx_, "VClouds", 0), Ogre::RGN_AUTODETECT);
    shell_ = nullptr;
    strips_ = nullptr;
  }
  created_ = false;
  cameraData_.clear();
}

void VCloudsManager::setWheater(const float& humidity, const float& averageCloudsSize, const bool& delayedResponse)
{
  humidity_ = humidity;
  averageSize_ = averageCloudsSize;
  delayedResponse_ = delayedResponse;
  // With a delayed response the shown values are left alone and _update brings them towards the
  // targets.
  if (!delayedResponse) {
    shownHumidity_ = humidity;
    shownSize_ = averageCloudsSize;
  }
}

void VCloudsManager::_update(const float& timeSinceLastUpdate)
{
  if (!created_) return;
  // A paused module (time multiplier 0) holds the clouds and the bolts.
  const float dt = skyx_->getTimeMultiplier() != 0 ? timeSinceLastUpdate : 0.0f;
  // The share of the remaining gap closed in this update: 0.02 s with an update time of 5 closes
  // 0.004 of it. The cap at 1 prevents overshooting after a long frame.
  const float approach = updateTime_ > 0 ? std::min(1.0f, dt / updateTime_) : 1.0f;
  shownHumidity_ += (humidity_ - shownHumidity_) * approach;
  shownSize_ += (averageSize_ - shownSize_) * approach;
  // The direction is the angle of (w.x, -w.y), the world's (x, z).
  const float a = windDirection_.valueRadians();
  offset_ += Ogre::Vector2(std::sin(a), std::cos(a)) * (windSpeed_ * dt);
  // The noise tiles: the offset is kept within one tile.
  const float cell = std::max(cellSize(), 1e-3f);
  // The sign survives fmod, so a backward wind keeps an offset between minus one tile and 0. The
  // lower bound on the tile avoids a remainder by zero.
  offset_ = Ogre::Vector2(std::fmod(offset_.x, cell), std::fmod(offset_.y, cell));
  // Old bolts age before new ones are added, so a fresh bolt is drawn at full brightness.
  // Constants and strips follow last, since both depend on the bolts.
  lightning_._update(dt);
  strikeOnItsOwn(dt);
  applyParameters();
  drawBolts();
}

void VCloudsManager::strikeOnItsOwn(const float& dt)
{
  // On average one bolt every apparition time of the lightning's clock (at
  // most one an update), from a random point low in the clouds towards the
  // ground.
  const float clock = dt * lightning_.getLightningTimeMultiplier();
  const float every = lightning_.getAverageLightningApparitionTime();
  // The chance is the share of the interval that has passed: 0.016 s at multiplier 2 with an
  // average time of 0.5 gives 0.064. A paused clock is 0 and never strikes.
  if (!lightning_.isEnabled() || clock <= 0 || every <= 0 || Ogre::Math::UnitRandom() >= clock / every) return;
  const Ogre::Vector2 h = getHeight();
  const float angle = Ogre::Math::RangeRandom(0, Ogre::Math::TWO_PI);
  const float distance = Ogre::Math::RangeRandom(0.05f, 0.5f) * radius_;
  // Starts 30 % of the way up the slab, relative to the sky's node, which sits at the camera.
  const Ogre::Vector3 from(std::cos(angle) * distance, h.x + (h.y - h.x) * 0.3f, std::sin(angle) * distance);
  const Ogre::Vector3 down(Ogre::Math::RangeRandom(-0.3f, 0.3f), -1, Ogre::Math::RangeRandom(-0.3f, 0.3f));
  // As long as its starting height, a vertical bolt ends at height 0; a tilted one ends slightly
  // above it.
  lightning_.addLightning(from, down, from.y, LightningManager::randomSubdivisions());
}

// The tile grows with the shown cloud size: radius 1000 and size 0.5 give 150.
float VCloudsManager::cellSize() const { return radius_ * (0.06f + 0.18f * shownSize_); }

void VCloudsManager::applyParameters()
{
  if (!shell_) return;
  const Ogre::GpuProgramParametersSharedPtr p = fragmentParameters(ownName(skyx_, "VClouds", 0));
  const Ogre::Vector2 h = getHeight();
  setNamed(p, "heights", h);
  setNamed(p, "range", radius_);
  setNamed(p, "offset", offset_);
  setNamed(p, "cellSize", std::max(cellSize(), 1e-3f));
  setNamed(p, "coverage", Ogre::Math::Clamp(shownHumidity_, 0.0f, 1.0f));
  // A column through the whole slab at full density lets 5 % through.
  setNamed(p, "extinction", 3.0f / std::max(h.y - h.x, 1e-3f));
  Ogre::Vector3 sun = skyx_->getController()->getSunDirection();
  sun.normalise();
  // Maps a sun.y of -1 to 1 onto the gradient's 0 to 1, so the horizon reads position 0.5.
  setNamed(p, "sunColour", sunGradient_.getColor((sun.y + 1) / 2));
  setNamed(p, "flash", lightning_.getLightningColor() * lightning_.getFlash());
}

void VCloudsManager::drawBolts()
{
  // Nothing to draw and nothing drawn: the frame keeps the empty object.
  if (!strips_ || (lightning_.getBolts().empty() && strips_->getSections().empty())) return;
  // Strips are rebuilt from scratch, one section per bolt, since brightness changes with age.
  // After the last bolt expires this still runs once and empties the object.
  strips_->clear();
  const Ogre::Vector3 c = lightning_.getLightningColor();
  for (const LightningManager::Bolt& b : lightning_.getBolts()) {
    const float flash = 1 - b.age / kBoltLife;
    strips_->begin(kLightningMaterial, Ogre::RenderOperation::OT_LINE_STRIP, Ogre::RGN_AUTODETECT);
    for (const Ogre::Vector3& point : b.points) {
      strips_->position(point);
      strips_->colour(c.x, c.y, c.z, flash);
    }
    strips_->end();
  }
  // Set again after each rebuild, because clearing and refilling the object recomputes its bounds.
  strips_->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
}

SkyX::SkyX(Ogre::SceneManager* sceneManager, Controller* controller)
    : sceneManager_(sceneManager), controller_(controller), atmosphere_(this), clouds_(this), vclouds_(this)
{
}

SkyX::~SkyX()
{
  // Objects go before the controller. After an explicit remove() this call finds created_ false
  // and does nothing.
  remove();
  if (controller_ && controller_->getDeleteBySkyX()) delete controller_;
}

void SkyX::create()
{
  if (created_) return;
  // Comes before the moon material is used below, so that material finds its texture.
  makeMoonTexture();
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  const std::string dome = ownName(this, "Dome", 0);
  if (Ogre::MaterialPtr base = materials.getByName(kDomeMaterial, Ogre::RGN_AUTODETECT)) base->clone(dome);
  node_ = sceneManager_->getRootSceneNode()->createChildSceneNode();
  // The dome gets a node of its own because centre() scales it by the radius; the moon and the
  // bolts stay on the unscaled parent.
  Ogre::SceneNode* domeNode = node_->createChildSceneNode();
  dome_ = sceneManager_->createManualObject(dome + "/Object");
  buildSphere(dome_, materials.resourceExists(dome, Ogre::RGN_AUTODETECT) ? dome : std::string("BaseWhiteNoLighting"));
  dome_->setRenderQueueGroup(Ogre::RENDER_QUEUE_SKIES_EARLY);
  dome_->setCastShadows(false);
  domeNode->attachObject(dome_);
  moon_ = sceneManager_->createBillboardSet(dome + "/Moon", 1);
  moon_->setMaterialName(kMoonMaterial, Ogre::RGN_AUTODETECT);
  moon_->setRenderQueueGroup(Ogre::RENDER_QUEUE_SKIES_EARLY + 1);
  moon_->setCastShadows(false);
  moon_->setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, 1e9f);
  // The position is a placeholder until centre() places the moon.
  moon_->createBillboard(Ogre::Vector3::UNIT_Y);
  node_->attachObject(moon_);
  // Set before the two calls below, which write their constants only in a created module; they
  // carry over modes chosen earlier.
  created_ = true;
  setLightingMode(lightingMode_);
  setStarfieldEnabled(starfield_);
}

void SkyX::remove()
{
  if (!created_) return;
  // Cloud shells hang on the dome's node and have to be destroyed while it exists. Layer pointers
  // held outside are dead from here on.
  clouds_.removeAll();
  vclouds_.remove();
  const std::string dome = ownName(this, "Dome", 0);
  sceneManager_->destroyManualObject(dome_);
  sceneManager_->destroyBillboardSet(moon_);
  node_->removeAndDestroyAllChildren();
  sceneManager_->destroySceneNode(node_);
  Ogre::MaterialManager::getSingleton().remove(dome, Ogre::RGN_AUTODETECT);
  dome_ = nullptr;
  moon_ = nullptr;
  node_ = nullptr;
  created_ = false;
}

void SkyX::setLightingMode(const LightingMode& mode)
{
  lightingMode_ = mode;
  if (created_) setNamed(fragmentParameters(ownName(this, "Dome", 0)), "hdr", mode == LM_HDR ? 1.0f : 0.0f);
}

void SkyX::setStarfieldEnabled(const bool& on)
{
  starfield_ = on;
  if (created_) setNamed(fragmentParameters(ownName(this, "Dome", 0)), "starsOn", on ? 1.0f : 0.0f);
}

void SkyX::_applyAtmosphere(const AtmosphereManager::Options& o)
{
  if (!created_) return;
  const Ogre::GpuProgramParametersSharedPtr p = fragmentParameters(ownName(this, "Dome", 0));
  const Ogre::Vector3 w = o.WaveLength;
  // Scattering strength goes with the inverse fourth power of the wavelength: 0.57 gives about 9.5
  // and 0.44 about 26.7, so the shortest wave scatters the most.
  setNamed(p, "invWavelength",
           Ogre::Vector3(1 / std::pow(w.x, 4.0f), 1 / std::pow(w.y, 4.0f), 1 / std::pow(w.z, 4.0f)));
  setNamed(p, "innerRadius", o.InnerRadius);
  setNamed(p, "outerRadius", o.OuterRadius);
  setNamed(p, "heightPosition", o.HeightPosition);
  // Products are worked out here once instead of in the shader; 0.003075 * 15 gives 0.046125.
  setNamed(p, "krESun", o.RayleighMultiplier * o.SunIntensity);
  setNamed(p, "kmESun", o.MieMultiplier * o.SunIntensity);
  setNamed(p, "kr4PI", o.RayleighMultiplier * 4 * Ogre::Math::PI);
  setNamed(p, "km4PI", o.MieMultiplier * 4 * Ogre::Math::PI);
  setNamed(p, "g", o.G);
  setNamed(p, "exposure", o.Exposure);
  setNamed(p, "samples", static_cast<float>(o.NumberOfSamples));
}

void SkyX::update(const float& timeSinceLastUpdate)
{
  if (!created_) return;
  // The controller moves first, so the directions and the moon's phase read below belong to this
  // update.
  controller_->update(timeSinceLastUpdate);
  Ogre::Vector3 sun = controller_->getSunDirection();
  sun.normalise();
  setNamed(fragmentParameters(ownName(this, "Dome", 0)), "lightDir", sun);
  setNamed(fragmentParameters(kMoonMaterial), "phase", controller_->getMoonPhase());
  clouds_._update(timeSinceLastUpdate);
  vclouds_._update(timeSinceLastUpdate);
}

void SkyX::centre(Ogre::Camera* camera)
{
  const float far = camera->getFarClipDistance();
  // An infinite far plane still needs a finite dome.
  domeRadius_ = (far > 0 ? far : 10000.0f) * radiusMultiplier_;
  node_->setPosition(camera->getDerivedPosition());
  dome_->getParentSceneNode()->setScale(Ogre::Vector3(domeRadius_));
  Ogre::Vector3 moon = controller_->getMoonDirection();
  moon.normalise();
  Ogre::Billboard* b = moon_->getBillboard(0);
  // At nine tenths of the radius the moon stays inside the dome, and its size grows with the
  // radius, so it looks equally large for any far plane.
  b->setPosition(moon * (domeRadius_ * 0.9f));
  moon_->setDefaultDimensions(domeRadius_ * moonSize_, domeRadius_ * moonSize_);
  // Sheet height and scale depend on the radius just changed, so they are written again before
  // this viewport is drawn.
  for (CloudLayer* layer : clouds_.getCloudLayers()) layer->_updateInternalPassParameters();
}

// Ogre calls this before a viewport of a listened target is drawn, which lets one sky serve
// several cameras in turn. Viewports without a camera are skipped.
void SkyX::preViewportUpdate(const Ogre::RenderTargetViewportEvent& event)
{
  if (created_ && event.source && event.source->getCamera()) centre(event.source->getCamera());
}

}  // namespace SkyX
