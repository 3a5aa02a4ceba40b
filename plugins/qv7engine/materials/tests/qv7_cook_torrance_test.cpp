// The metal/roughness lighting stage: its parameters, the passes it
// takes, its form in material scripts as the renderer's compiler reads it
// and its serializer writes it, and frames of a lit sphere compared, within
// 3 of 255, with the lighting formula worked out here in double precision
// over the very triangles drawn.
#include <OgreLight.h>
#include <OgreLogManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialSerializer.h>
#include <OgreScriptCompiler.h>
#include <OgreShaderFunction.h>
#include <OgreShaderProgram.h>
#include <OgreShaderProgramSet.h>
#include <OgreShaderRenderState.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plugins/qv7engine/materials/qv7_cook_torrance_stage.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/tests/qv7_frame_fixture.h"
#include "plugins/qv7engine/materials/tests/qv7_generated_programs.h"

using namespace QV7;

namespace {
using Generator = Ogre::RTShader::ShaderGenerator;
Generator& generator() { return Generator::getSingleton(); }
const std::string& shaderScheme() { return Generator::DEFAULT_SCHEME_NAME; }

// The script compiler's errors while it lives; everything else goes on to
// the listener it replaces (the engine's).
class CompileErrors : public Ogre::ScriptCompilerListener {
 public:
  struct Error {
    Ogre::uint32 code;
    std::string file;
    int line;
    std::string message;
  };
  // The listener in place is read before this one takes over. Since the destructor puts it back,
  // two of these must end in the reverse order of their making.
  CompileErrors() : previous_(Ogre::ScriptCompilerManager::getSingleton().getListener())
  {
    Ogre::ScriptCompilerManager::getSingleton().setListener(this);
  }
  ~CompileErrors() override { Ogre::ScriptCompilerManager::getSingleton().setListener(previous_); }

  Ogre::ConcreteNodeListPtr importFile(Ogre::ScriptCompiler* c, const Ogre::String& name) override
  {
    // Events other than errors are forwarded, so scripts parsed during a test are still handled by
    // the listener that was there. Without one, each method answers as if nobody were listening.
    return previous_ ? previous_->importFile(c, name) : ScriptCompilerListener::importFile(c, name);
  }
  void preConversion(Ogre::ScriptCompiler* c, Ogre::ConcreteNodeListPtr nodes) override
  {
    if (previous_) previous_->preConversion(c, nodes);
  }
  bool postConversion(Ogre::ScriptCompiler* c, const Ogre::AbstractNodeListPtr& nodes) override
  {
    return previous_ ? previous_->postConversion(c, nodes) : true;
  }
  bool handleEvent(Ogre::ScriptCompiler* c, Ogre::ScriptCompilerEvent* e, void* retval) override
  {
    return previous_ && previous_->handleEvent(c, e, retval);
  }
  // Errors stop here and are not forwarded, so the replaced listener never learns of them.
  void handleError(Ogre::ScriptCompiler*, Ogre::uint32 code, const Ogre::String& file, int line,
                   const Ogre::String& message) override
  {
    errors.push_back({code, file, line, message});
  }
  std::vector<Error> errors;

 private:
  // Borrowed, may be null, and must outlive this object.
  Ogre::ScriptCompilerListener* previous_;
};

// The renderer's log lines while it lives.
class LogLines : public Ogre::LogListener {
 public:
  // The log holds a bare pointer to this object, so the destructor has to take it out again.
  LogLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~LogLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  // Only the text is kept. The last argument is left as it is, so the lines still reach the log.
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override
  {
    lines.push_back(message);
  }
  std::vector<std::string> lines;
};

// The cast relies on the type name being registered to the engine's factory. The caller must hand
// the stage to a render state or have it destroyed through the generator.
AdvancedCookTorranceLighting* newStage()
{
  return static_cast<AdvancedCookTorranceLighting*>(generator().createSubRenderState(SRS_ADV_COOK_TORRANCE_LIGHTING));
}

// The engine's stage among a render state's templates, or null.
AdvancedCookTorranceLighting* stageIn(const Ogre::RTShader::RenderState* state)
{
  for (Ogre::RTShader::SubRenderState* s : state->getSubRenderStates())
    if (s->getType() == SRS_ADV_COOK_TORRANCE_LIGHTING) return static_cast<AdvancedCookTorranceLighting*>(s);
  return nullptr;
}

// The sphere: radius 1 about the origin, 64 rings from +y to -y, 64
// segments about y; texture coordinates run with the segments and rings.
constexpr int kRings = 64, kSegments = 64;
// One mesh serves both sides of the comparison: build() gives it to the renderer and trace()
// intersects the same triangles. Expected values therefore include the flat facets and the
// interpolated normals, which an ideal sphere would not have.
struct Sphere {
  std::vector<V3> at;  // position and normal alike
  std::vector<std::array<int, 3>> triangles;
  // Sorting triangles by cell lets trace() test a few neighbours instead of all of them for every
  // pixel.
  std::vector<std::vector<int>> cells;  // triangles of cell ring * kSegments + segment

  Sphere()
  {
    // Both loops include their end, giving 65 by 65 vertices. The last column repeats the first in
    // position but carries texture coordinate 1 instead of 0, so the texture does not run
    // backwards across the seam.
    for (int r = 0; r <= kRings; r++)
      for (int s = 0; s <= kSegments; s++) {
        // Theta runs down from +y and phi from +z towards +x. trace() inverts exactly these
        // formulas to find a cell, so they must change together.
        const double theta = M_PI * r / kRings, phi = 2 * M_PI * s / kSegments;
        at.push_back({std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)});
      }
    cells.resize(kRings * kSegments);
    // A row holds kSegments + 1 vertices, so vertex (1, 0) has index 65, whereas cells are
    // numbered with 64 to a row.
    const auto index = [](int r, int s) { return r * (kSegments + 1) + s; };
    for (int r = 0; r < kRings; r++)
      for (int s = 0; s < kSegments; s++) {
        const int a = index(r, s), b = index(r + 1, s), c = index(r + 1, s + 1), d = index(r, s + 1);
        for (std::array<int, 3> t : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
          const V3 e1 = at[t[1]] - at[t[0]], e2 = at[t[2]] - at[t[0]];
          const V3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
          // At the top ring a and d coincide, at the bottom b and c, which leaves one triangle of
          // the cell without area. The sine of pi is not exactly zero in doubles, so a small limit
          // is used rather than a test for zero.
          if (n.dot(n) < 1e-14) continue;  // the poles' folded corners
          // The corners' sum points outward from the origin. A face normal against it means the
          // winding is inward, and swapping two corners turns it counter-clockwise seen from
          // outside, the side the renderer draws by default.
          if (n.dot(at[t[0]] + at[t[1]] + at[t[2]]) < 0) std::swap(t[1], t[2]);
          cells[r * kSegments + s].push_back(static_cast<int>(triangles.size()));
          triangles.push_back(t);
        }
      }
  }
  void build(Ogre::ManualObject* object) const
  {
    // The material is only a placeholder: showSphere() sets the wanted one on section 0.
    object->begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_INTERNAL);
    for (int r = 0; r <= kRings; r++)
      for (int s = 0; s <= kSegments; s++) {
        const V3& p = at[r * (kSegments + 1) + s];
        // The position call starts a new vertex and the next two calls fill it in, so it has to
        // come first. The vertices must go in the order of `at`, because the triangles index it.
        object->position(float(p.x), float(p.y), float(p.z));
        object->normal(float(p.x), float(p.y), float(p.z));
        object->textureCoord(float(s) / kSegments, float(r) / kRings);
      }
    for (const auto& t : triangles) object->triangle(t[0], t[1], t[2]);
    object->end();
  }
  // Where the ray meets the triangles drawn: the point and the normal the
  // programs interpolate there, or nothing off the sphere or near its
  // outline (where a pixel centre may fall either side).
  struct Hit {
    V3 point, normal;
  };
  // Works in two steps: the exact sphere of radius 1 gives the cell to look in, then the triangles
  // around that cell give the real point. The origin must lie outside the sphere, as only the
  // nearer crossing is used.
  std::optional<Hit> trace(const V3& origin, const V3& direction) const
  {
    const V3 d = direction.normalised();
    // With d of length 1 the crossings lie at -b - sqrt(disc) and -b + sqrt(disc). A disc of zero
    // or less means the ray misses or just touches.
    const double b = origin.dot(d), c = origin.dot(origin) - 1, disc = b * b - c;
    if (disc <= 0) return std::nullopt;
    const V3 round = origin + d * (-b - std::sqrt(disc));
    // The value is the cosine between the surface normal and the way back to the eye. Below 0.25,
    // that is beyond about 75 degrees, the hit counts as too near the outline.
    if (-round.dot(d) < 0.25) return std::nullopt;
    // The clamp keeps rounding from pushing acos out of its domain. Height 0 gives ring 32, and
    // height -1 would give 64, which the minimum brings back to the last ring, 63.
    const int ring = std::min(kRings - 1, static_cast<int>(std::acos(std::clamp(round.y, -1.0, 1.0)) / M_PI * kRings));
    double phi = std::atan2(round.x, round.z);
    // atan2 answers from -pi to pi, while the segments count from 0 to 2 pi. A point at x = -1, z
    // = 0 gives -pi / 2, becomes 3 pi / 2 and falls into segment 48.
    if (phi < 0) phi += 2 * M_PI;
    const int segment = static_cast<int>(phi / (2 * M_PI) * kSegments) % kSegments;
    std::optional<Hit> best;
    double nearest = 1e30;
    // The flat triangles lie slightly inside the round sphere, so the ray may meet one in a
    // neighbouring cell. Rings stop at the poles but segments wrap: the neighbour before segment 0
    // is (0 - 1 + 64) % 64 = 63.
    for (int r = std::max(0, ring - 1); r <= std::min(kRings - 1, ring + 1); r++)
      for (int ds = -1; ds <= 1; ds++)
        for (int i : cells[r * kSegments + (segment + ds + kSegments) % kSegments]) {
          const auto& t = triangles[i];
          const V3 e1 = at[t[1]] - at[t[0]], e2 = at[t[2]] - at[t[0]];
          const V3 p{d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
          // This is the Möller-Trumbore intersection. A determinant near zero means the ray runs
          // parallel to the triangle, and dividing by it would give useless coordinates.
          const double det = e1.dot(p);
          if (std::fabs(det) < 1e-15) continue;
          const V3 s = origin - at[t[0]];
          const double u = s.dot(p) / det;
          const V3 q{s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x};
          const double v = d.dot(q) / det, along = e2.dot(q) / det;
          // u, v and 1 - u - v are the corners' weights, so a negative one puts the point outside
          // the triangle. Of the remaining hits the nearest along the ray wins, which leaves out
          // the far side.
          if (u < 0 || v < 0 || u + v > 1 || along <= 0 || along >= nearest) continue;
          nearest = along;
          // Positions double as normals on a unit sphere, so weighting the corners gives the
          // interpolated normal. It comes out shorter than 1 between corners and is normalised
          // again.
          best = Hit{origin + d * along, (at[t[0]] * (1 - u - v) + at[t[1]] * u + at[t[2]] * v).normalised()};
        }
    return best;
  }
};

// What the stage's programs give one pixel.
struct Surface {
  V3 base;  // surface diffuse colour (the vertex colour is white)
  double alpha;
  double roughness, metalness;
  // Multiplied by the diffuse part of the base colour in shade(), so it must not contain the base
  // colour already.
  V3 ambient;  // the derived scene colour, occlusion applied
};
// A light as the programs see it: a direction (w = 0) or a position with
// attenuation, and for a spot its cone.
struct Lamp {
  Ogre::Light::LightTypes type;
  V3 at;  // towards the light for a directional one, else its position
  V3 colour;
  V3 direction{0, 0, -1};  // where a spot points
  double range = 1e5, constant = 1, linear = 0, quadratic = 0;
  double inner = 0, outer = 0, falloff = 0;  // a spot's angles (radians)

  // Towards the light from p, and the attenuation and spot factor there.
  std::pair<V3, double> from(const V3& p) const
  {
    // A directional light has no position, so neither range nor attenuation applies to it.
    if (type == Ogre::Light::LT_DIRECTIONAL) return {at.normalised(), 1.0};
    const V3 toLight = at - p;
    const double d = std::sqrt(toLight.dot(toLight));
    const V3 l = toLight * (1 / d);
    if (d > range) return {l, 0.0};
    // For the tests' point light with 0.5, 0.2 and 0.1, a distance of 2 gives 1 / (0.5 + 0.4 +
    // 0.4), about 0.77.
    double factor = 1 / (constant + linear * d + quadratic * d * d);
    if (type == Ogre::Light::LT_SPOTLIGHT) {
      // The angles are those of the whole cone, hence the halves. rho is the cosine between the
      // spot's axis and the direction from the light to the point, so it grows towards the middle
      // of the cone.
      const double rho = -direction.normalised().dot(l), cosInner = std::cos(inner / 2), cosOuter = std::cos(outer / 2);
      // Runs from 0 at the outer rim to 1 at the inner one. With angles of 0.35 and 0.9 the
      // cosines are about 0.985 and 0.900, so a rho of 0.95 gives about 0.59.
      const double e = clamp01((rho - cosOuter) / (cosInner - cosOuter));
      // The test for zero matters with a falloff of 0: pow(0, 0) is 1 and would light everything
      // outside the cone.
      factor *= e > 0 ? std::pow(e, falloff) : 0.0;
    }
    return {l, factor};
  }
};
// The reference value for one pixel, unclamped: compareSphere() clamps it just as the frame's
// bytes are limited. All vectors are in world space.
Rgba shade(const Surface& s, const std::vector<Lamp>& lamps, const V3& point, const V3& normal, const V3& eye)
{
  // Without lights even the ambient part is left out, and the result is black with the surface's
  // alpha.
  if (lamps.empty()) return {0, 0, 0, s.alpha};
  // The floor on roughness keeps the highlight finite. With a roughness of 0 and the half vector
  // on the normal, k and a2 would both be 0 and D would be 0 / 0.
  const double m = std::clamp(s.metalness, 0.0, 1.0), r = std::clamp(s.roughness, 0.089, 1.0), a = r * r;
  const V3 diffuse = s.base * (1 - m);
  // Metalness moves the colour from the diffuse part to the reflection: at 0 the reflection at
  // normal incidence is 0.04 in each channel, at 1 it is the base colour and no diffuse part is
  // left.
  const V3 f0 = V3{0.04, 0.04, 0.04} * (1 - m) + s.base * m;
  // Ambient light acts through the diffuse part only, so a full metal receives none.
  double out[3] = {s.ambient.x * diffuse.x, s.ambient.y * diffuse.y, s.ambient.z * diffuse.z};
  const V3 n = normal.normalised(), v = (eye - point).normalised();
  for (const Lamp& lamp : lamps) {
    const auto [l, factor] = lamp.from(point);
    const double nl = clamp01(n.dot(l));
    // Light from behind the surface or out of reach adds nothing. Leaving here also keeps a zero
    // nl out of the terms below.
    if (nl <= 0 || factor <= 0) continue;
    const V3 h = (v + l).normalised();
    // The floor on nv keeps V's divisor above zero for a normal turned away from the eye.
    const double nv = std::max(n.dot(v), 0.0001), nh = clamp01(n.dot(h)), lh = clamp01(l.dot(h));
    const double a2 = a * a, k = nh * nh * (a2 - 1) + 1;
    const double D = a2 / (M_PI * k * k);
    // The visibility term already contains the division by 4 * nl * nv of the usual specular
    // formula, so it is not divided again below.
    const double V = 0.5 / (nl * std::sqrt(nv * nv * (1 - a2) + a2) + nv * std::sqrt(nl * nl * (1 - a2) + a2));
    // Schlick's approximation: the weight is near 0 when the light and half vectors agree and
    // reaches 1 at grazing angles, where every surface reflects fully.
    const double fresnel = std::pow(1 - lh, 5);
    const double f0s[3] = {f0.x, f0.y, f0.z}, diffuses[3] = {diffuse.x, diffuse.y, diffuse.z};
    const double colours[3] = {lamp.colour.x, lamp.colour.y, lamp.colour.z};
    for (int c = 0; c < 3; c++) {
      const double F = f0s[c] + (1 - f0s[c]) * fresnel;
      // The factor pi cancels the one in D's divisor. The diffuse term is not divided by pi
      // either, so both parts keep the same scale.
      out[c] += (diffuses[c] + M_PI * D * V * F) * colours[c] * nl * factor;
    }
  }
  return {out[0], out[1], out[2], s.alpha};
}

// A stage before the lighting that leaves a view-space normal in a local
// of the fragment entry, as a normal-map stage does: here the one facing
// the eye.
class FacingNormal : public Ogre::RTShader::SubRenderState {
 public:
  static const Ogre::String& type()
  {
    static const Ogre::String name = "QV7_Test_FacingNormal";
    return name;
  }
  const Ogre::String& getType() const override { return type(); }
  // Below the lighting stage's 300, so this stage is processed first and its normal already exists
  // when the lighting looks for one.
  int getExecutionOrder() const override { return 250; }
  void copyFrom(const SubRenderState&) override {}
  bool createCpuSubPrograms(Ogre::RTShader::ProgramSet* set) override
  {
    using namespace Ogre::RTShader;
    Function* main = set->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getMain();
    ParameterPtr normal = main->resolveLocalParameter(Parameter::SPC_NORMAL_VIEW_SPACE, Ogre::GCT_FLOAT3);
    // In view space the eye looks along -z, so +z faces it. Order 320 puts the assignment ahead of
    // the lighting's fragment code.
    main->getStage(320).assign(In(Ogre::Vector3::UNIT_Z), Out(normal));
    return true;
  }
};
// Registered while it lives; the generated techniques, which hold its
// instances, go before it.
class FacingNormalFactory : public Ogre::RTShader::SubRenderStateFactory {
 public:
  FacingNormalFactory() { generator().addSubRenderStateFactory(this); }
  ~FacingNormalFactory() override
  {
    generator().removeAllShaderBasedTechniques();
    // Instances must go while the factory is whole, because it is the one that destroys them. The
    // generator forgets the factory last.
    destroyAllInstances();
    generator().removeSubRenderStateFactory(this);
  }
  const Ogre::String& getType() const override { return FacingNormal::type(); }

 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override { return OGRE_NEW FacingNormal; }
};
}  // namespace

// A test adds its lights, makes a material with litMaterial(), calls showSphere() and draw(), and
// then has compareSphere() check the frame against shade(). The lamps in `lights_` feed both the
// scene and the formula.
class Qv7CookTorranceTest : public Qv7FrameTest {
 protected:
  Qv7CookTorranceTest()
  {
    size_ = 128;
    // The viewport then picks the techniques the shader system generates, not the materials' own.
    scheme_ = shaderScheme();
  }
  void TearDown() override
  {
    // Only stages from stage() are listed here. Those made in litMaterial() belong to a render
    // state and must not be destroyed a second time.
    for (AdvancedCookTorranceLighting* s : made_) generator().destroySubRenderState(s);
    if (sphere_) ogre_->destroyManualObject(sphere_);
    // The base comes last, because the steps above still use its scene.
    Qv7FrameTest::TearDown();
  }
  AdvancedCookTorranceLighting* stage()
  {
    made_.push_back(newStage());
    return made_.back();
  }

  // A material of one pass that `prepare` shapes, with the stage in its
  // pass's render state on the shader system's scheme, its technique
  // there made. A frame's start takes the scene's lights into the light
  // count and remakes the programs when it changes.
  Ogre::MaterialPtr litMaterial(const std::string& name, const std::function<void(Ogre::Pass*)>& prepare,
                                const std::vector<std::pair<std::string, std::string>>& parameters,
                                const std::string& before = "")
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group_);
    prepare(m->getTechnique(0)->getPass(0));
    // The generated technique must exist before its render state can be asked for.
    EXPECT_TRUE(generator().createShaderBasedTechnique(*m, m->getTechnique(0)->getSchemeName(), shaderScheme()));
    Ogre::RTShader::SubRenderState* lighting = generator().createSubRenderState(SRS_ADV_COOK_TORRANCE_LIGHTING);
    for (const auto& [key, value] : parameters) EXPECT_TRUE(lighting->setParameter(key, value)) << key;
    Ogre::RTShader::RenderState* state = generator().getRenderState(shaderScheme(), name, group_, 0);
    if (!before.empty()) state->addTemplateSubRenderState(generator().createSubRenderState(before));
    state->addTemplateSubRenderState(lighting);
    // Stages added to the state take effect only when the programs are made again, so the material
    // is invalidated and then validated at once.
    generator().invalidateMaterial(shaderScheme(), name, group_);
    EXPECT_TRUE(generator().validateMaterial(shaderScheme(), name, group_));
    return m;
  }
  static std::string fragmentDefines(const Ogre::MaterialPtr& m)
  {
    // Gives an empty string while there is no generated pass or fragment program. A test that a
    // define is absent would then pass unnoticed, so callers also look for one that must be
    // present.
    Ogre::Pass* p = qv7GeneratedPass(m);
    return p && p->hasFragmentProgram() ? p->getFragmentProgram()->getParameter("preprocessor_defines")
                                        : std::string();
  }

  // The sphere alone in the frame, seen from `eyeAt_`.
  void showSphere(const Ogre::MaterialPtr& m)
  {
    // The scene and the camera are set up by the first call only. Later calls just change the
    // material, and a new `eyeAt_` would have no effect by then.
    if (!sphere_) {
      quad_->setVisible(false);
      sphere_ = ogre_->createManualObject("cookSphere");
      mesh_.build(sphere_);
      ogre_->getRootSceneNode()->createChildSceneNode()->attachObject(sphere_);
      // The eye is about 2.66 from the centre, so the sphere spans distances from about 1.66 to
      // 3.66, well between the two clip planes.
      camera_->setNearClipDistance(0.1f);
      camera_->setFarClipDistance(100);
      look(Ogre::Vector3(float(eyeAt_.x), float(eyeAt_.y), float(eyeAt_.z)));
    }
    sphere_->setMaterialName(0, m->getName(), m->getGroup());
  }
  static Ogre::Vector3 vector(const V3& v) { return Ogre::Vector3(float(v.x), float(v.y), float(v.z)); }
  void addLight(const Lamp& lamp)
  {
    // The count so far makes the name unique, so the lamp must be recorded below after each light.
    Ogre::Light* light = ogre_->createLight("cookLamp" + std::to_string(lights_.size()));
    light->setType(lamp.type);
    light->setDiffuseColour(float(lamp.colour.x), float(lamp.colour.y), float(lamp.colour.z));
    // Pure green differs from every lamp colour used, so reading it by mistake would show up as
    // wrong pixels.
    light->setSpecularColour(0, 1, 0);  // the stage uses the diffuse colour
    light->setAttenuation(float(lamp.range), float(lamp.constant), float(lamp.linear), float(lamp.quadratic));
    if (lamp.type == Ogre::Light::LT_SPOTLIGHT)
      light->setSpotlightRange(Ogre::Radian(float(lamp.inner)), Ogre::Radian(float(lamp.outer)), float(lamp.falloff));
    Ogre::SceneNode* node = ogre_->getRootSceneNode()->createChildSceneNode();
    node->attachObject(light);
    if (lamp.type == Ogre::Light::LT_DIRECTIONAL) {
      // `at` points towards the light, while the node's direction is the way the light travels,
      // hence the sign.
      node->setDirection(-vector(lamp.at), Ogre::Node::TS_WORLD);
    } else {
      node->setPosition(vector(lamp.at));
      node->setDirection(vector(lamp.direction), Ogre::Node::TS_WORLD);
    }
    // The formula works on this copy, so a light created without it would make every comparison
    // fail.
    lights_.push_back(lamp);
  }
  void addLight() { addLight(sun_); }
  // Every pixel centre on the sphere, off its outline, against the
  // formula; the count compared. A normal given stands for the
  // interpolated one; the points `unsure` tells are skipped.
  int compareSphere(const Surface& s, const std::optional<V3>& normal = std::nullopt,
                    const std::function<bool(const V3&)>& unsure = nullptr)
  {
    int compared = 0;
    for (int row = 0; row < size_; row++)
      for (int column = 0; column < size_; column++) {
        // Rays go through pixel centres: at size 128 column 0 is taken at 0.5 / 128. Using the
        // corner would shift the expected image by half a pixel.
        const Ogre::Ray ray = camera_->getCameraToViewportRay((column + 0.5f) / size_, (row + 0.5f) / size_);
        const V3 o{ray.getOrigin().x, ray.getOrigin().y, ray.getOrigin().z};
        const V3 d{ray.getDirection().x, ray.getDirection().y, ray.getDirection().z};
        const std::optional<Sphere::Hit> hit = mesh_.trace(o, d);
        if (!hit || (unsure && unsure(hit->point))) continue;
        const Rgba want = shade(s, lights_, hit->point, normal ? *normal : hit->normal, eyePosition());
        const std::array<int, 4> got = pixel(column, row);
        // Alpha is compared like the colours. An expected 0.5 rounds to 128, so bytes from 125 to
        // 131 pass.
        for (int c = 0; c < 4; c++)
          if (std::abs(got[c] - static_cast<int>(std::lround(clamp01(want[c]) * 255))) > 3) {
            ADD_FAILURE() << "pixel " << column << "," << row << " channel " << c << ": " << got[c] << " for "
                          << want[c] * 255;
            // One wrong pixel ends the comparison, so a bad frame gives one message instead of
            // thousands.
            return compared;
          }
        compared++;
      }
    // Callers require more than 4000, so a test cannot pass by comparing next to nothing.
    return compared;
  }

  std::vector<AdvancedCookTorranceLighting*> made_;
  // Declared once for the fixture, so the triangles drawn and those traced are the same.
  Sphere mesh_;
  Ogre::ManualObject* sphere_ = nullptr;
  V3 eyeAt_{0.3, 0.5, 2.6};
  Lamp sun_{Ogre::Light::LT_DIRECTIONAL, V3{1, 1, 1.5}, V3{0.9, 0.8, 0.7}};
  std::vector<Lamp> lights_;
};

TEST_F(Qv7CookTorranceTest, ParametersByName)
{
  AdvancedCookTorranceLighting* s = stage();
  EXPECT_EQ(s->getType(), "AdvancedCookTorranceLighting");
  EXPECT_EQ(s->getExecutionOrder(), 300);
  EXPECT_EQ(s->GetMetalRoughnessMap(), "");
  EXPECT_FALSE(s->GetOcclusion());
  EXPECT_EQ(s->GetLightCount(), 0);
  // Applied in order to one stage: what it answers and holds after each.
  struct Case {
    const char* name;
    const char* value;
    bool accepted;
    const char* map;
    bool occlusion;
  };
  // The order matters, since each row starts from what the row before left. Upper-case "ON" and
  // "YES" switch occlusion on. "on", "yes" and "1" are accepted but switch it off, and an empty
  // value is refused and keeps the old state.
  const Case cases[] = {
      {"texture", "orm.png", true, "orm.png", false},
      {"texture", "", false, "orm.png", false},
      {"occlusion", "ON", true, "orm.png", true},
      {"occlusion", "on", true, "orm.png", false},
      {"occlusion", "YES", true, "orm.png", true},
      {"occlusion", "", false, "orm.png", true},
      {"occlusion", "yes", true, "orm.png", false},
      {"occlusion", "1", true, "orm.png", false},
      {"two_sided", "1", false, "orm.png", false},
      {"texture_coord", "1", false, "orm.png", false},
      {"", "mr.png", false, "orm.png", false},
      {"texture", "mr.png", true, "mr.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value);
    EXPECT_EQ(s->setParameter(c.name, c.value), c.accepted);
    // Checked after refusals too, as a refused parameter must leave both settings alone.
    EXPECT_EQ(s->GetMetalRoughnessMap(), c.map);
    EXPECT_EQ(s->GetOcclusion(), c.occlusion);
  }
}

TEST_F(Qv7CookTorranceTest, TakesLitPassesOnlyAndAddsTheMapToTheTarget)
{
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("CookPasses", group_);
  Ogre::Pass* source = m->getTechnique(0)->getPass(0);
  source->createTextureUnitState("diffuse.png");
  Ogre::Pass* target = m->getTechnique(0)->createPass();
  target->createTextureUnitState("diffuse.png");
  // The second unit uses coordinate set 1, so the check further down shows that the map's unit
  // gets set 0 on its own and does not follow its neighbour.
  target->createTextureUnitState("detail.png", 1);
  Ogre::RTShader::RenderState state;
  // Three different counts, so the expected total of 6 is reached only when all the light types
  // are added up.
  state.setLightCount(Ogre::Vector3i(1, 2, 3));

  AdvancedCookTorranceLighting* s = stage();
  ASSERT_TRUE(s->setParameter("texture", "orm.png"));
  source->setLightingEnabled(false);
  // A refused pass must leave no trace: no unit in the target and no light count in the stage.
  EXPECT_FALSE(s->preAddToRenderState(&state, source, target));
  EXPECT_EQ(target->getNumTextureUnitStates(), 2);
  EXPECT_EQ(s->GetLightCount(), 0);

  source->setLightingEnabled(true);
  EXPECT_TRUE(s->preAddToRenderState(&state, source, target));
  EXPECT_EQ(s->GetLightCount(), 6);
  ASSERT_EQ(target->getNumTextureUnitStates(), 3);
  EXPECT_EQ(target->getTextureUnitState(2)->getTextureName(), "orm.png");
  EXPECT_EQ(target->getTextureUnitState(2)->getTextureCoordSet(), 0u);
  // The map's unit goes to the target only. A unit in the source would alter the user's own
  // material.
  EXPECT_EQ(source->getNumTextureUnitStates(), 1);

  // Without a map the target keeps its units.
  AdvancedCookTorranceLighting* plain = stage();
  EXPECT_TRUE(plain->preAddToRenderState(&state, source, target));
  // Still the three units left by the stage before, with no fourth.
  EXPECT_EQ(target->getNumTextureUnitStates(), 3);

  ASSERT_TRUE(s->setParameter("occlusion", "YES"));
  AdvancedCookTorranceLighting* copy = stage();
  copy->copyFrom(*s);
  EXPECT_EQ(copy->GetMetalRoughnessMap(), "orm.png");
  EXPECT_TRUE(copy->GetOcclusion());
  // The copy never saw a render state itself, so its 6 can only have come from copyFrom().
  EXPECT_EQ(copy->GetLightCount(), 6);
}

TEST_F(Qv7CookTorranceTest, AnUnlitPassNeverGetsTheLighting)
{
  const auto lit = [](bool on) { return [on](Ogre::Pass* p) { p->setLightingEnabled(on); }; };
  addLight();
  // litMaterial() puts the stage into both materials' render states, so only the pass's lighting
  // flag can make the difference.
  const Ogre::MaterialPtr off = litMaterial("CookUnlit", lit(false), {});
  const Ogre::MaterialPtr on = litMaterial("CookLit", lit(true), {});
  showSphere(on);
  draw();
  showSphere(off);
  draw();
  const std::string unlit = qv7FragmentSource(off), litSource = qv7FragmentSource(on);
  // An empty source would also lack the searched names, so it has to be ruled out first.
  ASSERT_FALSE(unlit.empty());
  EXPECT_EQ(unlit.find("PBR_"), std::string::npos) << unlit;
  EXPECT_NE(litSource.find("PBR_MakeParams"), std::string::npos) << litSource;
  EXPECT_NE(litSource.find("PBR_Lights"), std::string::npos) << litSource;
}

TEST_F(Qv7CookTorranceTest, ScriptFormsAreReadWithTheirErrors)
{
  struct Case {
    const char* property;
    const char* map;  // null: no stage made
    bool error;
  };
  // The keyword without a file and words after the file are tolerated. An unknown keyword is an
  // error, yet the stage is still made, without a map.
  const Case cases[] = {
      {"lighting_stage metal_roughness", "", false},
      {"lighting_stage metal_roughness texture", "", false},
      {"lighting_stage metal_roughness texture orm.png", "orm.png", false},
      {"lighting_stage metal_roughness other orm.png", "", true},
      {"lighting_stage metal_roughness texture orm.png extra", "orm.png", false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // Each case gets its own material and file name, so none meets the result of an earlier one
    // and errors can be traced to their script.
    const std::string name = "CookScript" + std::to_string(serial), file = "cook" + std::to_string(serial) + ".material";
    serial++;
    const std::string text = "material " + name +
                             "\n{\n  technique\n  {\n    pass\n    {\n      rtshader_system\n      {\n        " +
                             c.property + "\n      }\n    }\n  }\n}\n";
    // It has to be in place before the script is parsed, and its end in each round puts the former
    // listener back.
    CompileErrors errors;
    // The stream reads the string's own memory without taking it over, and is opened read-only, so
    // nothing writes through the cast. The string must live as long as the stream.
    Ogre::DataStreamPtr stream(
        OGRE_NEW Ogre::MemoryDataStream(file, const_cast<char*>(text.data()), text.size(), false, true));
    Ogre::MaterialManager::getSingleton().parseScript(stream, group_);
    if (c.error) {
      ASSERT_EQ(errors.errors.size(), 1u);
      // The number is pinned beside the name, so a change of the enumeration's value would show.
      EXPECT_EQ(errors.errors[0].code, 7u);
      EXPECT_EQ(errors.errors[0].code, Ogre::ScriptCompiler::CE_INVALIDPARAMETERS);
      EXPECT_EQ(errors.errors[0].message, "");
      EXPECT_EQ(errors.errors[0].file, file);
      EXPECT_EQ(errors.errors[0].line, 9);
    } else {
      for (const auto& e : errors.errors) ADD_FAILURE() << e.code << " " << e.file << ":" << e.line << " " << e.message;
    }
    ASSERT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists(name, group_));
    const AdvancedCookTorranceLighting* made = stageIn(generator().getRenderState(shaderScheme(), name, group_, 0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetMetalRoughnessMap(), c.map);
    EXPECT_FALSE(made->GetOcclusion());
  }
}

TEST_F(Qv7CookTorranceTest, TheSerializerWritesTheFormBackWithoutOcclusion)
{
  const std::string text =
      "material CookWritten\n{\n  technique\n  {\n    pass\n    {\n      rtshader_system\n      {\n"
      "        lighting_stage metal_roughness texture orm.png\n      }\n    }\n  }\n}\n"
      "material CookWrittenPlain\n{\n  technique\n  {\n    pass\n    {\n      rtshader_system\n      {\n"
      "        lighting_stage metal_roughness\n      }\n    }\n  }\n}\n";
  Ogre::DataStreamPtr stream(
      OGRE_NEW Ogre::MemoryDataStream("written.material", const_cast<char*>(text.data()), text.size(), false, true));
  // The map's name has a texture behind it before the passes that use it are generated.
  filledTexture("orm.png", 1, 1, [](size_t, size_t) { return Ogre::ColourValue::White; });
  Ogre::MaterialManager::getSingleton().parseScript(stream, group_);
  // The serializer writes the passes the shader system has made.
  for (const char* name : {"CookWritten", "CookWrittenPlain"}) {
    AdvancedCookTorranceLighting* made = stageIn(generator().getRenderState(shaderScheme(), name, group_, 0));
    ASSERT_NE(made, nullptr) << name;
    // Switched on so that its absence from the written text says something about the serializer.
    ASSERT_TRUE(made->setParameter("occlusion", "YES"));
    EXPECT_TRUE(generator().validateMaterial(shaderScheme(), name, group_)) << name;
  }
  const auto written = [&](const std::string& name) {
    Ogre::MaterialSerializer serializer;
    // The stage's line is written by the shader system's listener, so a serializer without it
    // would leave the block out.
    serializer.addListener(generator().getMaterialSerializerListener());
    serializer.queueForExport(Ogre::MaterialManager::getSingleton().getByName(name, group_), true);
    return serializer.getQueuedAsString();
  };
  const std::string withMap = written("CookWritten"), plain = written("CookWrittenPlain");
  // With the line breaks and tabs the search matches a whole line, so anything written after the
  // file name would fail it.
  const std::string form = "\n\t\t\t\tlighting_stage metal_roughness texture orm.png\n";
  EXPECT_NE(withMap.find(form), std::string::npos) << withMap;
  EXPECT_EQ(withMap.find("occlusion"), std::string::npos) << withMap;
  EXPECT_NE(plain.find("\n\t\t\t\tlighting_stage metal_roughness\n"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("texture"), std::string::npos) << plain;
}

TEST_F(Qv7CookTorranceTest, ASphereUnderOneDirectionalLight)
{
  scene_->SetAmbientLight(Ogre::ColourValue(0.15f, 0.2f, 0.25f));
  addLight();
  // Made before the materials, so that it hears the log while their programs are generated and
  // compiled.
  LogLines log;
  const V3 diffuse{0.8, 0.6, 0.4}, passAmbient{0.6, 0.7, 0.8}, emissive{0.05, 0.0, 0.02};
  // Ambient light times the pass's ambient colour plus the emissive one: red is 0.15 * 0.6 + 0.05
  // = 0.14, green 0.2 * 0.7 = 0.14 and blue 0.25 * 0.8 + 0.02 = 0.22.
  const V3 sceneColour{0.15 * passAmbient.x + emissive.x, 0.2 * passAmbient.y + emissive.y,
                       0.25 * passAmbient.z + emissive.z};
  const auto pass = [&](const V3& specular) {
    // Captured by value, so the returned function does not depend on the reference it was made
    // from.
    return [=](Ogre::Pass* p) {
      p->setDiffuse(float(diffuse.x), float(diffuse.y), float(diffuse.z), 0.7f);
      p->setAmbient(float(passAmbient.x), float(passAmbient.y), float(passAmbient.z));
      p->setSelfIllumination(float(emissive.x), float(emissive.y), float(emissive.z));
      p->setSpecular(float(specular.x), float(specular.y), float(specular.z), 1.0f);
    };
  };
  // Map bytes: red occlusion, green roughness, blue metalness.
  struct Case {
    int roughness, metalness;
    bool occlusion;
  };
  const int occlusionByte = 128;
  // The bytes stand for roughness 0.30 and 0.80 and metalness 0, 1 and about 0.50. For the full
  // metal the occluded frame is expected to equal the other one, because no diffuse part is left
  // for the ambient light.
  const Case cases[] = {{77, 0, false}, {77, 0, true}, {77, 255, false}, {77, 255, true}, {204, 128, false},
                        {204, 128, true}};
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.roughness) + " " + std::to_string(c.metalness) + (c.occlusion ? " occluded" : ""));
    const std::string name = "CookSphere" + std::to_string(serial), map = "cookMap" + std::to_string(serial);
    serial++;
    // A single texel gives the same values everywhere, so texture coordinates and filtering play
    // no part in the result.
    filledTexture(map, 1, 1, [&](size_t, size_t) {
      return Ogre::ColourValue(occlusionByte / 255.0f, c.roughness / 255.0f, c.metalness / 255.0f, 1.0f);
    });
    std::vector<std::pair<std::string, std::string>> parameters{{"texture", map}};
    if (c.occlusion) parameters.push_back({"occlusion", "YES"});
    // The specular colour is not read when a map is given.
    const Ogre::MaterialPtr m = litMaterial(name, pass(V3{0.1, 0.9, 0.5}), parameters);
    showSphere(m);
    draw();
    EXPECT_NE(fragmentDefines(m).find("LIGHT_COUNT=1"), std::string::npos) << fragmentDefines(m);
    // No area lights: no lookup textures.
    EXPECT_EQ(fragmentDefines(m).find("HAVE_AREA_LIGHTS"), std::string::npos) << fragmentDefines(m);
    EXPECT_EQ(qv7FragmentSource(m).find("ltcLUT"), std::string::npos);
    // Occlusion scales the scene colour only. The directional light's share stays whole.
    const double occlusion = c.occlusion ? occlusionByte / 255.0 : 1.0;
    EXPECT_GT(compareSphere({diffuse, 0.7, c.roughness / 255.0, c.metalness / 255.0, sceneColour * occlusion}),
              4000);
  }

  {
    SCOPED_TRACE("from the specular colour");
    // Without a map the specular colour's red is the roughness, here 0.8, and its green the
    // metalness, 0.3. Occlusion is switched on but has no map to read, so the scene colour is
    // expected undimmed.
    const Ogre::MaterialPtr m = litMaterial("CookSpecular", pass(V3{0.8, 0.3, 0.55}), {{"occlusion", "YES"}});
    showSphere(m);
    draw();
    EXPECT_GT(compareSphere({diffuse, 0.7, 0.8, 0.3, sceneColour}), 4000);
  }
  // The library compiles in every program above.
  for (const std::string& line : log.lines) EXPECT_EQ(line.find("compile"), std::string::npos) << line;
}

TEST_F(Qv7CookTorranceTest, WithoutLightsOnlyTheAlphaIsSet)
{
  // A strong ambient light, so that a program which still added it would not come out black.
  scene_->SetAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f));
  const Ogre::MaterialPtr m = litMaterial(
      "CookDark", [](Ogre::Pass* p) { p->setDiffuse(0.8f, 0.6f, 0.4f, 0.6f); }, {});
  showSphere(m);
  draw();
  EXPECT_NE(fragmentDefines(m).find("LIGHT_COUNT=0"), std::string::npos) << fragmentDefines(m);
  EXPECT_EQ(qv7FragmentSource(m).find("PBR_Lights("), std::string::npos);
  // The colours, roughness and metalness passed here do not count, as shade() returns early
  // without lamps. Only the alpha of 0.6, byte 153, does.
  EXPECT_GT(compareSphere({{0.8, 0.6, 0.4}, 0.6, 0.5, 0.5, {0.5, 0.5, 0.5}}), 4000);
}

TEST_F(Qv7CookTorranceTest, PointAndSpotLightsAttenuate)
{
  scene_->SetAmbientLight(Ogre::ColourValue(0.1f, 0.1f, 0.1f));
  // Behind the sphere, seen at grazing angles, where Fresnel's term grows.
  Lamp point{Ogre::Light::LT_POINT, V3{2.2, 0.9, -1.0}, V3{1.6, 1.4, 1.8}};
  point.range = 2.2;  // short of the lit cap's rim, 2.39 away
  point.constant = 0.5;
  point.linear = 0.2;
  point.quadratic = 0.1;
  // Pointing at the sphere's centre; its cone's rim crosses the sphere.
  Lamp spot{Ogre::Light::LT_SPOTLIGHT, V3{-1.3, 0.2, 1.9}, V3{0.8, 0.9, 0.5}, V3{1.3, -0.2, -1.9}};
  // The constant factor stays at its default of 1, so this light fades only slightly across the
  // sphere and its cone does most of the shaping.
  spot.quadratic = 0.05;
  spot.inner = 0.35;
  spot.outer = 0.9;
  spot.falloff = 1.5;
  addLight(point);
  addLight(spot);
  const Ogre::MaterialPtr m = litMaterial(
      "CookLamps",
      [](Ogre::Pass* p) {
        p->setDiffuse(0.7f, 0.7f, 0.6f, 1.0f);
        // Roughness 0.4 and metalness 0.6, matching the surface given to the comparison below.
        p->setSpecular(0.4f, 0.6f, 0.0f, 1.0f);
      },
      {});
  showSphere(m);
  draw();
  EXPECT_NE(fragmentDefines(m).find("LIGHT_COUNT=2"), std::string::npos) << fragmentDefines(m);
  // Pixels are not points: those by the edge of the point light's reach go.
  const auto byTheEdge = [&](const V3& p) {
    const V3 d = point.at - p;
    // At the range the factor drops from 1 / (0.5 + 0.44 + 0.484), about 0.70, straight to 0. A
    // tiny difference in position there decides between lit and dark, so a band of 0.03 either
    // side is skipped.
    return std::fabs(std::sqrt(d.dot(d)) - point.range) < 0.03;
  };
  EXPECT_GT(compareSphere({{0.7, 0.7, 0.6}, 1.0, 0.4, 0.6, {0.1, 0.1, 0.1}}, std::nullopt, byTheEdge), 4000);
}

TEST_F(Qv7CookTorranceTest, TakesTheNormalAnEarlierStageLeaves)
{
  // Declared first, since its type must be known when litMaterial() asks for the stage. It ends
  // with the test body, before TearDown(), and takes the generated techniques with it.
  FacingNormalFactory factory;
  scene_->SetAmbientLight(Ogre::ColourValue(0.1f, 0.1f, 0.1f));
  addLight();
  const Ogre::MaterialPtr m = litMaterial(
      "CookFacing",
      [](Ogre::Pass* p) {
        p->setDiffuse(0.6f, 0.7f, 0.8f, 1.0f);
        p->setSpecular(0.5f, 0.2f, 0.0f, 1.0f);
      },
      {}, FacingNormal::type());
  showSphere(m);
  draw();
  // The pass is dereferenced next, so the test stops here if none was generated.
  ASSERT_NE(qv7GeneratedPass(m), nullptr);
  // The vertex program then makes no normal of its own.
  EXPECT_EQ(qv7GeneratedPass(m)->getVertexProgram()->getSource().find("normal_matrix"), std::string::npos);
  // The view's +z, in the world, points from the sphere's centre to the eye.
  EXPECT_GT(compareSphere({{0.6, 0.7, 0.8}, 1.0, 0.5, 0.2, {0.1, 0.1, 0.1}}, eyeAt_.normalised()), 4000);
}
