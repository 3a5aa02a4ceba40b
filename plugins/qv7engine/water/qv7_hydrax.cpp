/*
 * Keeps an animated water surface in an Ogre scene. A Hydrax owns one module, a grid that owns its
 * noise; each update advances the noise, lays the grid out again, lifts its points to the noise's
 * height, and sends vertices and indices to a manual object. After that the render textures are
 * updated and the shading values are written to the material's fragment program. Points are
 * relative to the water's position, while noise is sampled in world coordinates. Nothing is drawn
 * or updated before create(), and remove() takes the scene objects down but keeps the module and
 * the settings.
 */
#include "plugins/qv7engine/water/qv7_hydrax.h"

#include <OgreCamera.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <utility>

namespace Hydrax {

namespace {

const char* const kWaterMaterial = "Hydrax_Water";

// Rays that would meet the plane past the camera's far clip distance (this
// far without one), or never, are bent to meet it just inside it: the
// water then reaches the horizon the camera can show.
const float kHorizonDistance = 50000;

// Runs from 0 to 1 with first and second derivatives of zero at both ends, so neighbouring lattice
// cells join without a crease. At t = 0.5 it gives 0.125 * (0.5 * (3 - 15) + 10) = 0.5.
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The twelve edge directions of a cube, four repeated, by a hash's low
// four bits. A table, not branches: the hashes are random, and branching on
// them missed its prediction at about every corner of every octave.
struct Gradient {
  float x, y, z;
};
const Gradient kGradients[16] = {{1, 1, 0},  {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                 {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1}, {0, 1, -1}, {0, -1, -1},
                                 {1, 1, 0},  {0, -1, 1}, {-1, 1, 0}, {0, -1, -1}};

// Only the low four bits of the hash count: 18 becomes 2, which picks (1, -1, 0) and gives x - y.
float gradientDot(unsigned char hash, float x, float y, float z)
{
  const Gradient& g = kGradients[hash & 15];
  return g.x * x + g.y * y + g.z * z;
}

// floor for the noise's lattice: its coordinates stay far inside int's range.
int lattice(float x)
{
  // The cast truncates towards zero, which is one too high for negative fractions: -1.25 becomes
  // -1 and is corrected to -2, while -2.0 stays -2.
  const int i = static_cast<int>(x);
  return x < static_cast<float>(i) ? i - 1 : i;
}

}  // namespace

namespace Noise {

Perlin::Perlin(const Options& options) : Noise("Perlin"), options_(options)
{
  // A fixed shuffle: the same water every run.
  for (int i = 0; i < 256; i++) permutation_[i] = static_cast<unsigned char>(i);
  std::mt19937 generator(1733);
  std::shuffle(permutation_, permutation_ + 256, generator);
  // The second copy spares the lookups a wrap. The largest index is a table value of 255 plus a
  // coordinate of 255 plus 1, which is 511, the last entry.
  for (int i = 0; i < 256; i++) permutation_[256 + i] = permutation_[i];
  retime();
}

// The accumulated time is kept, so new options change the waves without restarting them. The
// octave times have to be rebuilt because getValue() takes its number of octaves from them.
void Perlin::setOptions(const Options& options)
{
  options_ = options;
  retime();
}

// The speed scales the step, not the total, so changing it later does not make the water jump.
void Perlin::update(const float& timeSinceLastFrame)
{
  time_ += timeSinceLastFrame * options_.Animspeed;
  retime();
}

// Gives each octave a clock of its own, Timemulti times as fast as the one before. With a time of
// 100 and a factor of 3 the octaves stand at 100, 300 and 900, stored as 100, 44 and 132. The wrap
// is seamless because the noise itself repeats every 256 units.
void Perlin::retime()
{
  octaveTimes_.clear();
  double time = time_;
  for (int o = 0; o < options_.Octave; o++) {
    // Wrapped so that float precision holds over long runs.
    octaveTimes_.push_back(static_cast<float>(std::fmod(time, 256.0)));
    // Multiplies the unwrapped time; continuing from the wrapped one would make later octaves jump
    // at each wrap when the factor is not whole.
    time *= options_.Timemulti;
  }
}

// Gradient noise at one point: each of the eight corners of the surrounding lattice cell
// contributes its gradient's dot product with the offset from that corner, and these are blended
// along x, then y, then z. On a lattice point the result is 0.
float Perlin::gradientNoise(float x, float y, float z) const
{
  const int ix = lattice(x), iy = lattice(y), iz = lattice(z);
  // The mask also wraps negative cells properly: -1 becomes 255.
  const int X = ix & 255, Y = iy & 255, Z = iz & 255;
  x -= static_cast<float>(ix);
  y -= static_cast<float>(iy);
  z -= static_cast<float>(iz);
  const float u = fade(x), v = fade(y), w = fade(z);
  const unsigned char* p = permutation_;
  // The corner hashes are chained, x into y into z. A and B are the two x sides, the second letter
  // picks the y side, and adding 1 to the final index moves to the far z side.
  const int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
  const int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;
  return lerp(lerp(lerp(gradientDot(p[AA], x, y, z), gradientDot(p[BA], x - 1, y, z), u),
                   lerp(gradientDot(p[AB], x, y - 1, z), gradientDot(p[BB], x - 1, y - 1, z), u), v),
              lerp(lerp(gradientDot(p[AA + 1], x, y, z - 1), gradientDot(p[BA + 1], x - 1, y, z - 1), u),
                   lerp(gradientDot(p[AB + 1], x, y - 1, z - 1), gradientDot(p[BB + 1], x - 1, y - 1, z - 1), u), v),
              w);
}

// Each octave doubles the frequency and scales the amplitude by Falloff. Dividing by the summed
// amplitudes keeps the height from growing with the octave count: a falloff of 0.5 over three
// octaves divides by 1.75. Without octaves the water is flat.
float Perlin::getValue(const float& x, const float& y) const
{
  float sum = 0, weights = 0, amplitude = 1, frequency = options_.Scale;
  for (const float t : octaveTimes_) {
    sum += amplitude * gradientNoise(x * frequency, y * frequency, t);
    weights += amplitude;
    amplitude *= options_.Falloff;
    frequency *= 2;
  }
  return weights > 0 ? sum / weights : 0;
}

}  // namespace Noise

namespace Module {

// Takes ownership of the noise, which the destructor deletes, so one noise must not be given to
// two modules. A null noise means a flat surface.
Module::Module(const std::string& name, Hydrax* hydrax, Noise::Noise* noise, const MaterialManager::NormalMode& mode)
    : hydrax_(hydrax), name_(name), noise_(noise), normalMode_(mode)
{
}

Module::~Module() { delete noise_; }

// Expects layOut() to deliver (columns + 1) * (rows + 1) points, row by row; a different count or
// order would make the indices point at wrong vertices. With two columns the stride is 3, and the
// first cell of row 1 has a = 3, b = 4, d = 6, e = 7, giving triangles 3, 6, 4 and 4, 6, 7.
void Module::gridIndices(const int& columns, const int& rows)
{
  indices_.clear();
  const std::uint32_t stride = static_cast<std::uint32_t>(columns + 1);
  for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rows); r++)
    for (std::uint32_t c = 0; c < static_cast<std::uint32_t>(columns); c++) {
      const std::uint32_t a = r * stride + c, b = a + 1, d = a + stride, e = d + 1;
      // Counter-clockwise seen from above (+Y).
      indices_.insert(indices_.end(), {a, d, b, b, d, e});
    }
}

// Takes world x and z and returns the height relative to the water's position, so a caller wanting
// a world height adds that position's y. The sideways shift of choppy waves is not accounted for.
float Module::getHeigth(const Ogre::Vector2& position) const
{
  return noise_ ? noise_->getValue(position.x, position.y) * strength_ : 0;
}

void Module::update(const float& timeSinceLastFrame)
{
  if (noise_) noise_->update(timeSinceLastFrame);
  // Clearing keeps the capacity, so a grid of constant size does not allocate again each frame.
  points_.clear();
  layOut(points_);
  if (indices_.empty()) return;
  vertices_.resize(points_.size());
  const Ogre::Vector3 origin = hydrax_->getPosition();
  for (size_t i = 0; i < points_.size(); i++) {
    // Only x and z of the laid-out point survive; the noise height replaces its y.
    const Ogre::Vector3& p = points_[i];
    // The noise is laid on the world, so the waves stay put when the
    // camera moves over them.
    vertices_[i].position = {p.x, getHeigth(Ogre::Vector2(p.x + origin.x, p.z + origin.z)), p.z};
  }
  // Has to come before the choppy step, which shifts vertices along these normals. A normal leans
  // downhill, so subtracting it draws vertices towards the crests and sharpens them: with normal.x
  // = 0.3 and a strength of 2, x moves by -0.6.
  computeNormals();
  if (const float choppy = choppyStrength_)
    for (Vertex& v : vertices_) {
      v.position.x -= v.normal.x * choppy;
      v.position.z -= v.normal.z * choppy;
    }
}

void Module::computeNormals()
{
  for (Vertex& v : vertices_) v.normal = Ogre::Vector3::ZERO;
  for (size_t i = 0; i + 2 < indices_.size(); i += 3) {
    Vertex& a = vertices_[indices_[i]];
    Vertex& b = vertices_[indices_[i + 1]];
    Vertex& c = vertices_[indices_[i + 2]];
    // Left unnormalised on purpose: its length is twice the triangle's area, so larger triangles
    // weigh more in the shared vertex normals.
    const Ogre::Vector3 n = (b.position - a.position).crossProduct(c.position - a.position);
    a.normal += n;
    b.normal += n;
    c.normal += n;
  }
  for (Vertex& v : vertices_) {
    // A vertex touched only by triangles without area sums to zero and cannot be normalised, so it
    // gets straight up instead.
    if (v.normal.squaredLength() > 0) v.normal.normalise();
    else v.normal = Ogre::Vector3::UNIT_Y;
    // The projected grid's winding depends on where the camera is, so normals are turned upwards
    // whichever way the triangles face.
    if (v.normal.y < 0) v.normal = -v.normal;
  }
}

ProjectedGrid::ProjectedGrid(Hydrax* hydrax, Noise::Noise* noise, const Ogre::Plane& plane,
                             const MaterialManager::NormalMode& mode, const Options& options)
    : Module("ProjectedGrid", hydrax, noise, mode), plane_(plane), options_(options)
{
  setOptions(options);
}

// At least one cell is kept, since layOut() divides by the complexity. The indices change here at
// once, the vertices only at the next update().
void ProjectedGrid::setOptions(const Options& options)
{
  options_ = options;
  options_.Complexity = std::max(options_.Complexity, 1);
  setWaves(options_.Strength, options_.ChoppyWaves, options_.ChoppyStrength);
  gridIndices(options_.Complexity, options_.Complexity);
}

// Spreads the points evenly over the screen instead of the water: a ray from the eye through each
// grid point is followed to the plane, which makes the mesh dense near the camera and coarse far
// away. The plane's normal must have unit length, as the distances below rely on it.
void ProjectedGrid::layOut(std::vector<Ogre::Vector3>& points)
{
  Ogre::Camera* camera = hydrax_->getCamera();
  const Ogre::Vector3 origin = hydrax_->getPosition();
  const Ogre::Matrix4 inverse = (camera->getProjectionMatrix() * camera->getViewMatrix()).inverse();
  const Ogre::Vector3 eye = camera->getDerivedPosition();
  const Ogre::Vector3 normal = plane_.normal;
  // Signed distance of the eye from the plane, negative below it; the plane is given relative to
  // the water's position.
  const float height = normal.dotProduct(eye - origin) + plane_.d;
  const float horizon = (camera->getFarClipDistance() > 0 ? camera->getFarClipDistance() : kHorizonDistance) * 0.999f;
  const int n = options_.Complexity;
  // A margin past the screen's edges keeps displaced borders covered.
  const float margin = 1.1f;
  points.reserve(static_cast<size_t>((n + 1) * (n + 1)));
  for (int r = 0; r <= n; r++)
    for (int c = 0; c <= n; c++) {
      // Runs from -1.1 to 1.1 in clip space, where the screen itself spans -1 to 1.
      const float x = (2.0f * c / n - 1) * margin, y = (2.0f * r / n - 1) * margin;
      const Ogre::Vector3 far = inverse * Ogre::Vector3(x, y, 1);
      Ogre::Vector3 direction = (far - eye).normalisedCopy();
      float along = direction.dotProduct(normal);
      // Seen from under the plane, rays that rise meet it.
      if (height < 0) along = -along;
      Ogre::Vector3 horizontal = direction - normal * direction.dotProduct(normal);
      float distance;
      // With the eye 10 above the plane, a slope of -0.1 meets it at distance 100. A slope of
      // -0.001 would need 10000 and, with a far clip of 1000, takes the other branch. The small
      // threshold keeps rays almost parallel to the plane out of the division.
      if (along < -1e-6f && std::fabs(height) / -along < horizon) {
        distance = std::fabs(height) / -along;
        points.push_back(eye + direction * distance - origin);
      } else {
        // A ray along the normal has no horizontal part to normalise, so an arbitrary fixed
        // direction stands in.
        if (horizontal.squaredLength() < 1e-12f) horizontal = Ogre::Vector3::UNIT_Z;
        // Subtracting the signed height brings the point onto the plane from either side.
        points.push_back(eye + horizontal.normalisedCopy() * horizon - normal * height - origin);
      }
    }
}

SimpleGrid::SimpleGrid(Hydrax* hydrax, Noise::Noise* noise, const MaterialManager::NormalMode& mode,
                       const Options& options)
    : Module("SimpleGrid", hydrax, noise, mode), options_(options)
{
  options_.Complexity = std::max(options_.Complexity, 1);
  setWaves(options_.Strength, options_.ChoppyWaves, options_.ChoppyStrength);
  gridIndices(options_.Complexity, options_.Complexity);
}

// Centred on the water's position: a width of 100 with four cells gives x = -50, -25, 0, 25, 50.
void SimpleGrid::layOut(std::vector<Ogre::Vector3>& points)
{
  const int n = options_.Complexity;
  const float w = static_cast<float>(options_.MeshSize.Width), h = static_cast<float>(options_.MeshSize.Height);
  for (int r = 0; r <= n; r++)
    for (int c = 0; c <= n; c++) points.emplace_back(w * (static_cast<float>(c) / n - 0.5f), 0, h * (static_cast<float>(r) / n - 0.5f));
}

RadialGrid::RadialGrid(Hydrax* hydrax, Noise::Noise* noise, const MaterialManager::NormalMode& mode,
                       const Options& options)
    : Module("RadialGrid", hydrax, noise, mode), options_(options)
{
  // Fewer than three steps cannot enclose an area, and layOut() divides by this number.
  options_.Steps = std::max(options_.Steps, 3);
  options_.Circles = std::max(options_.Circles, 1);
  setWaves(options_.Strength, options_.ChoppyWaves, options_.ChoppyStrength);
  // One column per step, the first repeated at the end to close the ring.
  gridIndices(options_.Steps, options_.Circles);
}

// Ring spacing follows a polynomial in the ring's number, rescaled so that the outermost ring
// lands on Radius. With only a linear term of 1, four circles and a radius of 100, the scale is 25
// and the rings lie at 0, 25, 50, 75 and 100. Ring 0 is the centre, repeated once per column.
void RadialGrid::layOut(std::vector<Ogre::Vector3>& points)
{
  const Options& o = options_;
  const auto step = [&](float k) { return o.StepSizeCube * k * k * k + o.StepSizeFive * std::pow(k, 5.0f) + o.StepSizeLin * k; };
  const float last = step(static_cast<float>(o.Circles));
  // A polynomial that does not end above zero cannot be rescaled; all points then fall on the
  // centre.
  const float scale = last > 0 ? o.Radius / last : 0;
  for (int circle = 0; circle <= o.Circles; circle++) {
    const float radius = step(static_cast<float>(circle)) * scale;
    for (int s = 0; s <= o.Steps; s++) {
      // The modulo gives the closing column exactly the first column's angle; computing it at a
      // full turn would leave a rounding gap at the seam.
      const float a = Ogre::Math::TWO_PI * static_cast<float>(s % o.Steps) / o.Steps;
      // Clockwise in x and z, so that the lattice's triangles face up.
      points.emplace_back(radius * std::sin(a), 0, radius * std::cos(a));
    }
  }
}

}  // namespace Module

Hydrax::Hydrax(Ogre::SceneManager* sceneManager, Ogre::Camera* camera, Ogre::Viewport* viewport)
    : sceneManager_(sceneManager), camera_(camera), viewport_(viewport)
{
}

// The scene manager must still exist here if the water was created, because remove() destroys
// objects through it.
Hydrax::~Hydrax()
{
  remove();
  delete module_;
}

// Asks the viewport each time, so a camera exchanged there is followed; the constructor's camera
// serves when the viewport is null or has none.
Ogre::Camera* Hydrax::getCamera() const
{
  Ogre::Camera* current = viewport_ ? viewport_->getCamera() : nullptr;
  return current ? current : camera_;
}

// Takes ownership and deletes the previous module. Setting the current one again must do nothing,
// or it would be deleted while still in use. A new module's surface appears at the next update().
void Hydrax::setModule(Module::Module* module)
{
  if (module == module_) return;
  delete module_;
  module_ = module;
}

void Hydrax::addViewport(Ogre::Viewport* viewport)
{
  if (viewport && std::find(viewports_.begin(), viewports_.end(), viewport) == viewports_.end())
    viewports_.push_back(viewport);
}

void Hydrax::removeViewport(Ogre::Viewport* viewport)
{
  viewports_.erase(std::remove(viewports_.begin(), viewports_.end(), viewport), viewports_.end());
}

void Hydrax::setComponents(const HydraxComponent& components) { components_ = components; }

// A component counts only if what it depends on is enabled too: god rays need both depth and
// underwater, and smooth without depth reports false although its bit is set. Since this is tested
// on asking, setComponents() accepts bits in any combination.
bool Hydrax::isComponent(const HydraxComponent& component) const
{
  if (!(components_ & component)) return false;
  const int needsDepth = HYDRAX_COMPONENT_SMOOTH | HYDRAX_COMPONENT_CAUSTICS | HYDRAX_COMPONENT_UNDERWATER_GODRAYS;
  if ((component & needsDepth) && !(components_ & HYDRAX_COMPONENT_DEPTH)) return false;
  const int needsUnderwater = HYDRAX_COMPONENT_UNDERWATER_REFLECTIONS | HYDRAX_COMPONENT_UNDERWATER_GODRAYS;
  if ((component & needsUnderwater) && !(components_ & HYDRAX_COMPONENT_UNDERWATER)) return false;
  return true;
}

// Works before create() as well, which places its node at the stored position.
void Hydrax::setPosition(const Ogre::Vector3& position)
{
  position_ = position;
  if (node_) node_->setPosition(position);
}

void Hydrax::create()
{
  if (created_) return;
  char name[64];
  // The object's address keeps the names of several living instances apart.
  std::snprintf(name, sizeof name, "Hydrax/%p", static_cast<void*>(this));
  material_ = std::string(name) + "/Water";
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // A clone of its own lets each water have its own textures and shading values.
  if (Ogre::MaterialPtr base = materials.getByName(kWaterMaterial, "Hydrax")) base->clone(material_);
  else material_ = "BaseWhiteNoLighting";
  entity_ = sceneManager_->createManualObject(std::string(name) + "/Surface");
  entity_->setDynamic(true);
  entity_->setCastShadows(false);
  node_ = sceneManager_->getRootSceneNode()->createChildSceneNode(position_);
  node_->attachObject(entity_);
  rtt_.create();
  if (Ogre::MaterialPtr m = materials.getByName(material_, "Hydrax")) {
    // Texture units 0, 1 and 2 receive reflection, refraction and depth in that order, so the
    // material's units must be arranged to match. The names are available because the textures
    // were created just before.
    Ogre::Pass* pass = m->getNumTechniques() ? m->getTechnique(0)->getPass(0) : nullptr;
    const RttManager::RttType maps[] = {RttManager::RTT_REFLECTION, RttManager::RTT_REFRACTION, RttManager::RTT_DEPTH};
    for (unsigned short i = 0; pass && i < pass->getNumTextureUnitStates() && i < 3; i++)
      pass->getTextureUnitState(i)->setTextureName(rtt_.getTextureName(maps[i]));
  }
  // Set before the call below, which would otherwise return at once. A step of 0 builds the first
  // surface without advancing the waves.
  created_ = true;
  update(0);
}

void Hydrax::remove()
{
  if (!created_) return;
  rtt_.remove();
  sceneManager_->destroyManualObject(entity_);
  sceneManager_->destroySceneNode(node_);
  // The fallback material is shared, so only the clone is removed.
  if (material_ != "BaseWhiteNoLighting") Ogre::MaterialManager::getSingleton().remove(material_, "Hydrax");
  entity_ = nullptr;
  node_ = nullptr;
  created_ = false;
}

void Hydrax::update(const float& timeSinceLastFrame)
{
  if (!created_) return;
  // The camera must sink below the surface by more than switchDelta_: with the water at 0 and a
  // delta of 1, a camera at -0.5 still counts as above and one at -1.5 as under. applyShading()
  // reads the result later in this call.
  underwater_ = getCamera()->getDerivedPosition().y < position_.y - switchDelta_;
  if (module_) {
    module_->update(timeSinceLastFrame * timeMultiplier_);
    uploadSurface();
  }
  rtt_.update();
  applyShading();
}

void Hydrax::uploadSurface()
{
  const auto& vertices = module_->getVertices();
  const auto& indices = module_->getIndices();
  if (vertices.empty() || indices.empty()) return;
  // The first upload opens a section and later ones refill section 0, so the object keeps a single
  // section.
  const bool fresh = entity_->getSections().empty();
  if (fresh) entity_->begin(material_, Ogre::RenderOperation::OT_TRIANGLE_LIST, "Hydrax");
  else entity_->beginUpdate(0);
  entity_->estimateVertexCount(vertices.size());
  entity_->estimateIndexCount(indices.size());
  for (const Module::Module::Vertex& v : vertices) {
    entity_->position(v.position);
    entity_->normal(v.normal);
  }
  for (std::uint32_t i : indices) entity_->index(i);
  entity_->end();
  // The surface reaches the horizon wherever the camera looks.
  entity_->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
}

// Packs the settings into four-component constants, with flags and single numbers often in the
// fourth place. A material without a fragment program, such as a plain fallback, is left alone.
void Hydrax::applyShading()
{
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(material_, "Hydrax");
  if (!m || !m->getNumTechniques() || !m->getTechnique(0)->getNumPasses()) return;
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  if (!pass->hasFragmentProgram()) return;
  Ogre::GpuProgramParametersSharedPtr p = pass->getFragmentProgramParameters();
  const auto on = [this](const HydraxComponent& c) { return isComponent(c) ? 1.0f : 0.0f; };
  const float sunOn = on(HYDRAX_COMPONENT_SUN);
  // Underwater effects need both the component and a camera that is currently under water.
  const float under = underwater_ ? on(HYDRAX_COMPONENT_UNDERWATER) : 0.0f;
  const float rays = underwater_ ? on(HYDRAX_COMPONENT_UNDERWATER_GODRAYS) : 0.0f;
  // The fourth value of waterColour is opacity: a transparency of 0.25 is passed as 0.75.
  const std::pair<const char*, Ogre::Vector4> values[] = {
      {"waterColour", {waterColour_.x, waterColour_.y, waterColour_.z, 1 - globalTransparency_}},
      {"sunPosition", {sunPosition_.x, sunPosition_.y, sunPosition_.z, sunOn}},
      {"sunColour", {sunColour_.x, sunColour_.y, sunColour_.z, sunStrength_}},
      {"sunArea", {sunArea_, under, rays, godRaysIntensity_}},
      {"godRaysExposure",
       {godRaysExposure_.x, godRaysExposure_.y, godRaysExposure_.z, on(HYDRAX_COMPONENT_UNDERWATER_REFLECTIONS)}},
      {"componentsOn",
       {on(HYDRAX_COMPONENT_FOAM), on(HYDRAX_COMPONENT_DEPTH), on(HYDRAX_COMPONENT_SMOOTH),
        on(HYDRAX_COMPONENT_CAUSTICS)}},
      {"foam", {foamMaxDistance_, foamScale_, foamStart_, foamTransparency_}},
      {"shallows", {causticsScale_, causticsPower_, causticsEnd_, smoothPower_}},
      {"waterPosition", {position_.x, position_.y, position_.z, 0}},
  };
  // Setting a constant the program does not declare would throw, so such names are skipped and a
  // program may use just some of them.
  for (const auto& [name, value] : values)
    if (p->_findNamedConstantDefinition(name)) p->setNamedConstant(name, value);
}

}  // namespace Hydrax
