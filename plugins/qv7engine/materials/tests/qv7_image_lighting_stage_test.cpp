// The image-based lighting stage: its parameters, the passes it takes,
// and frames of a metal-roughness sphere under an environment alone (no
// lights, black ambient), compared with the split sum worked out here in
// double precision, itself checked against the whole integral of the GGX
// lobe over that environment.
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreShaderRenderState.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_meshes.h"
#include "plugins/qv7engine/materials/qv7_image_lighting_stage.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/tests/qv7_frame_fixture.h"
#include "plugins/qv7engine/materials/tests/qv7_generated_programs.h"
#include "plugins/qv7engine/materials/tests/qv7_image_lighting_integrals.h"

using namespace QV7;
using qv7lobe::D3;

namespace {
using Generator = Ogre::RTShader::ShaderGenerator;
Generator& generator() { return Generator::getSingleton(); }
const std::string& shaderScheme() { return Generator::DEFAULT_SCHEME_NAME; }

// The environment: linear in the world direction w, one axis a channel,
// so that every axis and its sign shows.
constexpr double kMean = 0.5, kSlope = 0.35;
double environment(int channel, const D3& w)
{
  const double along[3] = {w.x, w.y, w.z};
  return kMean + kSlope * along[channel];
}

// The mean cosine to r of the GGX lobe about r (n = v = r): a linear
// environment prefiltered is kMean + k kSlope r.
double lobeShrink(double alpha)
{
  double num = 0, den = 0;
  const int n = 20000;
  for (int i = 0; i < n; i++) {
    const double u = (i + 0.5) / n, c2 = (1 - u) / (1 + (alpha * alpha - 1) * u), nl = 2 * c2 - 1;
    if (nl <= 0) continue;
    num += nl * nl;
    den += nl;
  }
  return num / den;
}

struct Material {
  D3 base;
  double roughness, metalness, luminance;
};

// The split sum and the whole integral for one pixel, per channel.
struct Light {
  double split[3], whole[3];
};
Light shade(const Material& m, const D3& n, const D3& v)
{
  const double r = std::clamp(m.roughness, 0.089, 1.0), alpha = r * r, metal = m.metalness;
  const double base[3] = {m.base.x, m.base.y, m.base.z};
  const double nv = std::max(n.dot(v), 1e-4);
  const D3 reflected = n * (2 * nv) + v * -1.0;
  double a = 0, b = 0, whole[3] = {0, 0, 0}, f0[3];
  for (int c = 0; c < 3; c++) f0[c] = 0.04 * (1 - metal) + base[c] * metal;
  const int cells = 64;
  qv7lobe::overLobe(n, alpha, cells, [&](const D3& h) {
    const double vh = v.dot(h), nh = n.dot(h);
    const D3 l = h * (2 * vh) + v * -1.0;
    const double nl = n.dot(l);
    if (nl <= 0 || vh <= 0) return;
    const double g = qv7lobe::smithG(nv, nl, alpha) * vh / (nh * nv), fc = std::pow(1 - vh, 5);
    a += (1 - fc) * g;
    b += fc * g;
    for (int c = 0; c < 3; c++) whole[c] += (f0[c] * (1 - fc) + fc) * g * environment(c, l);
  });
  a /= cells * cells;
  b /= cells * cells;
  const double k = lobeShrink(alpha);
  Light out;
  for (int c = 0; c < 3; c++) {
    // The cosine lobe's mean cosine is 2/3.
    const double irradiance = kMean + 2.0 / 3.0 * (environment(c, n) - kMean);
    const double prefiltered = kMean + k * (environment(c, reflected) - kMean);
    const double diffuse = base[c] * (1 - metal) * irradiance;
    out.split[c] = m.luminance * (diffuse + prefiltered * (f0[c] * a + b));
    out.whole[c] = m.luminance * (diffuse + whole[c] / (cells * cells));
  }
  return out;
}
}  // namespace

class Qv7ImageLightingStageTest : public Qv7FrameTest {
 protected:
  Qv7ImageLightingStageTest()
  {
    size_ = 128;
    scheme_ = shaderScheme();
  }
  void TearDown() override
  {
    for (Ogre::RTShader::SubRenderState* s : made_) generator().destroySubRenderState(s);
    Qv7FrameTest::TearDown();
  }
  ImageBasedLighting* stage()
  {
    made_.push_back(generator().createSubRenderState(SRS_IMAGE_BASED_LIGHTING));
    return static_cast<ImageBasedLighting*>(made_.back());
  }

  // The environment as a cube of bytes, 64 texels a face, read with world
  // z negated.
  void makeEnvironment(const std::string& name)
  {
    const int n = 64;
    Ogre::TexturePtr cube = Ogre::TextureManager::getSingleton().createManual(
        name, group_, Ogre::TEX_TYPE_CUBE_MAP, n, n, 0, Ogre::PF_A8B8G8R8);
    for (int f = 0; f < 6; f++) {
      std::vector<float> rgb;
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
          const D3 d = qv7lobe::texelDirection(f, x, y, n), w{d.x, d.y, -d.z};
          rgb.insert(rgb.end(), {float(environment(0, w)), float(environment(1, w)), float(environment(2, w))});
        }
      cube->getBuffer(f)->blitFromMemory(Ogre::PixelBox(n, n, 1, Ogre::PF_FLOAT32_RGB, rgb.data()));
    }
  }

  // The environment as a 2-D panorama of bytes: its middle column looks
  // along world -z, its top row along +y.
  void makePanorama(const std::string& name)
  {
    const int w = 256, h = 128;
    Ogre::TexturePtr panorama = Ogre::TextureManager::getSingleton().createManual(
        name, group_, Ogre::TEX_TYPE_2D, w, h, 0, Ogre::PF_A8B8G8R8);
    std::vector<float> rgb;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const double azimuth = ((x + 0.5) / w - 0.5) * 2 * qv7lobe::kPi, polar = (y + 0.5) / h * qv7lobe::kPi;
        const D3 d{std::sin(polar) * std::sin(azimuth), std::cos(polar), -std::sin(polar) * std::cos(azimuth)};
        rgb.insert(rgb.end(), {float(environment(0, d)), float(environment(1, d)), float(environment(2, d))});
      }
    panorama->getBuffer()->blitFromMemory(Ogre::PixelBox(w, h, 1, Ogre::PF_FLOAT32_RGB, rgb.data()));
  }

  // A wrapped material the engine describes for the shader system by
  // itself when drawn: a "roughness" unit (a texel of green roughness and blue
  // metalness) and, when named, a "reflection" unit with a manual blend
  // factor.
  Ogre::MaterialPtr describedMaterial(const std::string& name, const Material& m, const std::string& reflection,
                                      float factor)
  {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, group_);
    Ogre::Pass* p = material->getTechnique(0)->getPass(0);
    p->setDiffuse(float(m.base.x), float(m.base.y), float(m.base.z), 1.0f);
    filledTexture(name + "Map", 1, 1, [&](size_t, size_t) {
      return Ogre::ColourValue(1.0f, float(m.roughness), float(m.metalness), 1.0f);
    });
    Ogre::TextureUnitState* rough = p->createTextureUnitState(name + "Map");
    rough->setName("roughness");
    if (!reflection.empty()) {
      Ogre::TextureUnitState* unit = p->createTextureUnitState();
      unit->setName("reflection");
      unit->setTexture(Ogre::TextureManager::getSingleton().getByName(reflection, group_));
      unit->setColourOperationEx(Ogre::LBX_BLEND_MANUAL, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT,
                                 Ogre::ColourValue::White, Ogre::ColourValue::White, factor);
    }
    scene_->CreateMaterial(group_, name, false);
    return material;
  }
  ImageBasedLighting* describedStage(const std::string& name)
  {
    Ogre::RTShader::RenderState* state = generator().getRenderState(shaderScheme(), name, group_, 0);
    if (!state) return nullptr;
    for (Ogre::RTShader::SubRenderState* s : state->getSubRenderStates())
      if (s->getType() == SRS_IMAGE_BASED_LIGHTING) return static_cast<ImageBasedLighting*>(s);
    return nullptr;
  }
  // The pixels against the split sum: the worst channel's difference.
  double worstAgainstSplitSum(const Material& m, int* compared)
  {
    double worst = 0;
    *compared = 0;
    for (const Sample& s : samples()) {
      const Light want = shade(m, s.normal, s.toEye);
      const std::array<int, 4> got = pixel(s.column, s.row);
      for (int ch = 0; ch < 3; ch++) worst = std::max(worst, std::fabs(got[ch] / 255.0 - clamp01(want.split[ch])));
      ++*compared;
    }
    return worst;
  }

  // A lit pass of base colour and specular (roughness, metalness), with
  // the metal-roughness stage and then this one in its render state on
  // the shader system's scheme.
  Ogre::MaterialPtr litMaterial(const std::string& name, const Material& m, const std::string& environment,
                                bool lighting = true)
  {
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, group_);
    Ogre::Pass* p = material->getTechnique(0)->getPass(0);
    p->setLightingEnabled(lighting);
    p->setDiffuse(float(m.base.x), float(m.base.y), float(m.base.z), 1.0f);
    p->setSpecular(float(m.roughness), float(m.metalness), 0.0f, 1.0f);
    EXPECT_TRUE(generator().createShaderBasedTechnique(*material, material->getTechnique(0)->getSchemeName(),
                                                       shaderScheme()));
    Ogre::RTShader::RenderState* state = generator().getRenderState(shaderScheme(), name, group_, 0);
    state->addTemplateSubRenderState(generator().createSubRenderState(SRS_ADV_COOK_TORRANCE_LIGHTING));
    Ogre::RTShader::SubRenderState* image = generator().createSubRenderState(SRS_IMAGE_BASED_LIGHTING);
    EXPECT_TRUE(image->setParameter("texture", environment));
    EXPECT_TRUE(image->setParameter("luminance", std::to_string(m.luminance)));
    state->addTemplateSubRenderState(image);
    generator().invalidateMaterial(shaderScheme(), name, group_);
    generator().validateMaterial(shaderScheme(), name, group_);
    return material;
  }

  // The sphere of radius 1 alone in the frame.
  void showSphere(const Ogre::MaterialPtr& m)
  {
    if (!sphere_) {
      quad_->setVisible(false);
      SBaseMeshsTools::CreateSphere("iblSphere", 1.0f, 64, 64, true, true, group_);
      sphere_ = ogre_->createEntity("iblSphere", "iblSphere", group_);
      ogre_->getRootSceneNode()->createChildSceneNode()->attachObject(sphere_);
      camera_->setNearClipDistance(0.1f);
      camera_->setFarClipDistance(100);
      look(Ogre::Vector3(0.3f, 0.5f, 2.6f));
    }
    sphere_->setMaterial(m);
  }

  // Pixel centres on the sphere where it faces the eye (n.v above 0.25,
  // off the outline), every third column and row.
  struct Sample {
    int column, row;
    D3 normal, toEye;
  };
  std::vector<Sample> samples() const
  {
    std::vector<Sample> out;
    const V3 eye = eyePosition();
    for (int row = 0; row < size_; row += 3)
      for (int column = 0; column < size_; column += 3) {
        const Ogre::Ray ray = camera_->getCameraToViewportRay((column + 0.5f) / size_, (row + 0.5f) / size_);
        const D3 o{ray.getOrigin().x, ray.getOrigin().y, ray.getOrigin().z};
        const D3 d = D3{ray.getDirection().x, ray.getDirection().y, ray.getDirection().z}.unit();
        const double b = o.dot(d), disc = b * b - (o.dot(o) - 1);
        if (disc <= 0) continue;
        const D3 p = o + d * (-b - std::sqrt(disc));
        const D3 v = D3{eye.x - p.x, eye.y - p.y, eye.z - p.z}.unit();
        if (p.dot(v) < 0.25) continue;
        out.push_back({column, row, p, v});
      }
    return out;
  }

  std::vector<Ogre::RTShader::SubRenderState*> made_;
  Ogre::Entity* sphere_ = nullptr;
};

TEST_F(Qv7ImageLightingStageTest, ParametersByName)
{
  ImageBasedLighting* s = stage();
  EXPECT_EQ(s->getType(), "ImageBasedLighting");
  EXPECT_EQ(s->getExecutionOrder(), 310);
  struct Case {
    const char* name;
    const char* value;
    bool taken;
  };
  const Case cases[] = {
      {"texture", "sky.dds", true},   {"texture", "", false},         {"luminance", "4.000000", true},
      {"luminance", "0.5", true},     {"luminance", "", false},       {"luminance", "bright", false},
      {"luminance", "2.5x", false},   {"two_sided", "1", false},      {"occlusion", "YES", false},
      {"Texture", "sky.dds", false},
  };
  for (const Case& c : cases) EXPECT_EQ(s->setParameter(c.name, c.value), c.taken) << c.name << " " << c.value;
  // Refusals change nothing.
  EXPECT_EQ(s->GetTextureName(), "sky.dds");
  EXPECT_FLOAT_EQ(s->GetLuminance(), 0.5f);
  ImageBasedLighting* copy = stage();
  copy->copyFrom(*s);
  EXPECT_EQ(copy->GetTextureName(), "sky.dds");
  EXPECT_FLOAT_EQ(copy->GetLuminance(), 0.5f);
}

TEST_F(Qv7ImageLightingStageTest, TakesLitPassesWithAKnownTextureOnly)
{
  makeEnvironment("iblTakes");
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("IblTakes", group_);
  Ogre::Pass* source = m->getTechnique(0)->getPass(0);
  Ogre::Technique* spare = m->createTechnique();
  Ogre::Pass* target = spare->createPass();
  ImageBasedLighting* s = stage();
  ASSERT_TRUE(s->setParameter("texture", "iblTakes"));

  source->setLightingEnabled(false);
  EXPECT_FALSE(s->preAddToRenderState(nullptr, source, target));
  EXPECT_EQ(target->getNumTextureUnitStates(), 0u);

  source->setLightingEnabled(true);
  ImageBasedLighting* unknown = stage();
  ASSERT_TRUE(unknown->setParameter("texture", "iblNoSuchTexture"));
  EXPECT_FALSE(unknown->preAddToRenderState(nullptr, source, target));
  EXPECT_EQ(target->getNumTextureUnitStates(), 0u);

  ASSERT_TRUE(s->preAddToRenderState(nullptr, source, target));
  ASSERT_EQ(target->getNumTextureUnitStates(), 2u);
  EXPECT_EQ(target->getTextureUnitState(0)->_getTexturePtr()->getTextureType(), Ogre::TEX_TYPE_CUBE_MAP);
  EXPECT_EQ(target->getTextureUnitState(1)->_getTexturePtr()->getTextureType(), Ogre::TEX_TYPE_2D);
  EXPECT_EQ(source->getNumTextureUnitStates(), 0u) << "the source pass stays as it was";

  // In programs: an unlit pass never gets the lighting.
  const Material plain{{0.8, 0.6, 0.4}, 0.5, 0.5, 1.0};
  const Ogre::MaterialPtr on = litMaterial("IblOn", plain, "iblTakes");
  const Ogre::MaterialPtr off = litMaterial("IblOff", plain, "iblTakes", false);
  showSphere(on);
  draw();
  showSphere(off);
  draw();
  EXPECT_NE(qv7FragmentSource(on).find("SGX_ImageBasedLighting("), std::string::npos) << qv7FragmentSource(on);
  EXPECT_EQ(qv7FragmentSource(off).find("SGX_ImageBasedLighting("), std::string::npos) << qv7FragmentSource(off);
}

TEST_F(Qv7ImageLightingStageTest, ASphereUnderALinearEnvironment)
{
  scene_->SetAmbientLight(Ogre::ColourValue(0, 0, 0));
  makeEnvironment("iblLinear");
  // Rough and smooth, metal and not, between the cube's levels and on
  // them, and a luminance above 1.
  const Material cases[] = {
      {{0.9, 0.6, 0.3}, 0.1, 1.0, 1.0}, {{0.9, 0.6, 0.3}, 0.5, 1.0, 1.0}, {{0.9, 0.6, 0.3}, 1.0, 1.0, 1.0},
      {{0.8, 0.5, 0.7}, 0.3, 0.0, 1.0}, {{0.8, 0.5, 0.7}, 2.0 / 3.0, 0.5, 1.0}, {{0.3, 0.4, 0.5}, 0.8, 0.0, 1.6},
  };
  int serial = 0;
  for (const Material& c : cases) {
    SCOPED_TRACE("roughness " + std::to_string(c.roughness) + " metalness " + std::to_string(c.metalness) +
                 " luminance " + std::to_string(c.luminance));
    showSphere(litMaterial("IblSphere" + std::to_string(serial++), c, "iblLinear"));
    draw();
    int compared = 0;
    double worst = 0, approximation = 0;
    for (const Sample& s : samples()) {
      const Light want = shade(c, s.normal, s.toEye);
      const std::array<int, 4> got = pixel(s.column, s.row);
      for (int ch = 0; ch < 3; ch++) {
        worst = std::max(worst, std::fabs(got[ch] / 255.0 - clamp01(want.split[ch])));
        approximation = std::max(approximation, std::fabs(want.split[ch] - want.whole[ch]));
      }
      compared++;
    }
    EXPECT_GT(compared, 600);
    // Bytes out and in the cube (half of 1/255 each), the table's 512
    // samples (a hundredth where n.v grazes on the roughest rows), the
    // roughness read between the cube's levels (up to 0.02 of the slope)
    // and the levels' 128 samples: 3 of 255 at worst, measured.
    EXPECT_LT(worst, 5.0 / 255) << "worst channel";
    // The split sum assumes n = v = r for the lobe: up to 0.06 off the
    // whole integral over this environment, the more the rougher.
    EXPECT_LT(approximation, 0.08);
  }
}

TEST_F(Qv7ImageLightingStageTest, TheEngineLightsAMetalRoughnessPassByItsReflectionOrTheScenesDefault)
{
  scene_->SetAmbientLight(Ogre::ColourValue(0, 0, 0));
  makeEnvironment("iblEngineCube");
  makePanorama("iblEnginePanorama");
  // The map's bytes carry roughness and metalness; the maps are made while
  // the frame that asks for them is drawn.
  {
    SCOPED_TRACE("the reflection unit, luminance 4 times its factor");
    const Material metal{{0.9, 0.6, 0.3}, 102 / 255.0, 1.0, 4 * 0.3};
    showSphere(describedMaterial("IblReflected", metal, "iblEngineCube", 0.3f));
    draw();
    ImageBasedLighting* s = describedStage("IblReflected");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTextureName(), "iblEngineCube");
    EXPECT_FLOAT_EQ(s->GetLuminance(), 1.2f);
    int compared;
    EXPECT_LT(worstAgainstSplitSum(metal, &compared), 5.0 / 255);
    EXPECT_GT(compared, 600);
  }
  {
    SCOPED_TRACE("the scene's default, a panorama, luminance 1");
    scene_->SetDefaultIBL("iblEnginePanorama");
    ASSERT_TRUE(scene_->GetDefaultIBL());
    const Material plain{{0.8, 0.5, 0.7}, 153 / 255.0, 0.0, 1.0};
    showSphere(describedMaterial("IblDefault", plain, "", 0));
    draw();
    ImageBasedLighting* s = describedStage("IblDefault");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTextureName(), "iblEnginePanorama");
    EXPECT_FLOAT_EQ(s->GetLuminance(), 1.0f);
    int compared;
    // The panorama's texels, 1.4 degrees apart, are bilinear on their way
    // into the cube: nothing a byte shows on this environment.
    EXPECT_LT(worstAgainstSplitSum(plain, &compared), 5.0 / 255);
    EXPECT_GT(compared, 600);
  }
}
