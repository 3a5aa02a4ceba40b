// The shader-system description of a pass: the stages its render state
// gets (types in order, their parameters), the units it takes out of the
// shader system's texturing, and the resolver that describes every pass
// of a converted technique. The root's shader system carries the engine's
// stage factories while it runs.
#include <OgreMaterialManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreShaderExLayeredBlending.h>
#include <OgreShaderExNormalMapLighting.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scheme_resolver.h"
#include "plugins/qv7engine/materials/qv7_cook_torrance_stage.h"
#include "plugins/qv7engine/materials/qv7_image_lighting_stage.h"
#include "plugins/qv7engine/materials/qv7_normal_map_stage.h"
#include "plugins/qv7engine/materials/qv7_shader_generator.h"
#include "plugins/qv7engine/materials/qv7_texturing_stage.h"
#include "plugins/qv7engine/materials/qv7_two_sided_lighting.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

using namespace QV7;
using Generator = Ogre::RTShader::ShaderGenerator;

namespace {
// These are the types that QV7addShaderStageFactories is expected to register and
// QV7removeShaderStageFactories to take away. A stage factory added to or dropped from the engine
// changes this list too, since only the types named here are looked up.
const char* const kEngineStages[] = {"FFP_Clip_Plane", "AdvancedCookTorranceLighting", "ImageBasedLighting",
                                     "QV7_Texturing", "QV7_NormalMap"};
}  // namespace

// Each test shapes a material, has the shader system convert it, lets an SShaderGenerator fill the
// render state of the source pass, and then reads the stages back. converted() has to come before
// describe(), and describe() before stagesOf() or stage(), because a description is written into a
// render state that already exists.
class Qv7ShaderSystemTest : public Qv7MaterialTest {
 protected:
  // Fetched again at each call: one test destroys the shader system and starts another, and a kept
  // reference would then point at the dead generator.
  Generator& generator() { return Generator::getSingleton(); }

  // A wrapped material of one pass whose units `prepare` adds, with its
  // shader-based technique for the shader generator's scheme.
  Ogre::Pass* converted(const std::string& name, const std::function<void(Ogre::Pass*)>& prepare)
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group_);
    // The units go in before CreateMaterial, so the wrapper meets the finished pass.
    prepare(m->getTechnique(0)->getPass(0));
    scene_->CreateMaterial(group_, name, false);
    // Read after the wrapping, which can move the technique to another scheme; a material made
    // without one ends up on the engine's legacy scheme.
    const Ogre::String& from = m->getTechnique(0)->getSchemeName();
    // The last argument lets the conversion go over passes that already have programs. Wrapping
    // can give a pass its generated programs, and without this flag the shader system would
    // decline such a pass.
    EXPECT_TRUE(generator().createShaderBasedTechnique(*m, from, Generator::DEFAULT_SCHEME_NAME, true));
    // This is the pass of the source technique, not the one the shader system draws with.
    // Descriptions are made from it, and its render state is found by its index.
    return m->getTechnique(0)->getPass(0);
  }
  // Finds the state by scheme, material name, group and pass index. The callers use the result
  // unchecked, so the pass must belong to a material that has been converted.
  Ogre::RTShader::RenderState* stateOf(Ogre::Pass* pass)
  {
    Ogre::Material* m = pass->getParent()->getParent();
    return generator().getRenderState(Generator::DEFAULT_SCHEME_NAME, m->getName(), m->getGroup(), pass->getIndex());
  }
  std::vector<std::string> stagesOf(Ogre::Pass* pass)
  {
    // The order is kept as the render state holds it, because the tests compare whole lists and a
    // stage in the wrong place has to fail.
    std::vector<std::string> types;
    for (Ogre::RTShader::SubRenderState* s : stateOf(pass)->getSubRenderStates()) types.push_back(s->getType());
    return types;
  }
  // Gives the first stage of the type. The result is null when the type is absent and also when
  // the stage is not a T, so a test that asks for SPerPixelLighting under the type
  // "SGX_PerPixelLighting" proves too that the engine's class stands there.
  template <typename T>
  T* stage(Ogre::Pass* pass, const std::string& type)
  {
    for (Ogre::RTShader::SubRenderState* s : stateOf(pass)->getSubRenderStates())
      if (s->getType() == type) return dynamic_cast<T*>(s);
    return nullptr;
  }
  // The wrapping blanks a unit whose texture is nowhere: each is made.
  Ogre::TextureUnitState* unit(Ogre::Pass* p, const std::string& name, const std::string& texture)
  {
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    // Names such as "r.png" come back in many materials of one test, and the texture manager
    // refuses a second texture of the same name in a group.
    if (!textures.resourceExists(texture, group_))
      textures.createManual(texture, group_, Ogre::TEX_TYPE_2D, 1, 1, 0, Ogre::PF_A8B8G8R8);
    Ogre::TextureUnitState* u = p->createTextureUnitState();
    u->setName(name);
    u->setTextureName(texture);
    return u;
  }
  void describe(Ogre::Pass* pass, bool noSlicePlane = false)
  {
    // The constructor does the describing. ApplyShader is not called, so the render state changes
    // while programs already built stay as they are; that is enough for tests that read stages
    // only.
    SShaderGenerator d(scene_, pass->getParent(), pass, SShaderGenerator::SHADER_RTSS, noSlicePlane);
    EXPECT_EQ(d.GetShaderName(), "QV7");
  }
  void TearDown() override
  {
    // The generator can be gone if a test stopped between destroying the shader system and
    // starting it again. Otherwise the converted techniques are dropped while the scene and the
    // root still stand.
    if (Generator::getSingletonPtr()) generator().removeAllShaderBasedTechniques();
    Qv7MaterialTest::TearDown();
  }
};

TEST_F(Qv7ShaderSystemTest, TheRootCarriesTheEngineStagesWhileItsShaderSystemRuns)
{
  for (const char* type : kEngineStages) EXPECT_NE(generator().getSubRenderStateFactory(type), nullptr) << type;
  QV7removeShaderStageFactories(generator());
  for (const char* type : kEngineStages) EXPECT_EQ(generator().getSubRenderStateFactory(type), nullptr) << type;
  // Put back before the count is taken, so that the restart below is measured against the full
  // set.
  QV7addShaderStageFactories(generator());
  // A second start adds each once.
  const size_t count = generator().getNumSubRenderStateFactories();
  root().destroyRTShaderSystem();
  EXPECT_EQ(Generator::getSingletonPtr(), nullptr);
  root().initialiseRTShaderSystem();
  ASSERT_NE(Generator::getSingletonPtr(), nullptr);
  // Comparing the totals also shows a factory too many, which the lookups by type below would
  // miss.
  EXPECT_EQ(generator().getNumSubRenderStateFactories(), count);
  for (const char* type : kEngineStages) EXPECT_NE(generator().getSubRenderStateFactory(type), nullptr) << type;
  // The scene's manager joins the new generator as a new scene's would.
  generator().addSceneManager(scene_->GetOgreScenePointer());
}

// Each pass, its stages in order; the clip-plane stage leads unless the
// material opts out of the slice plane.
TEST_F(Qv7ShaderSystemTest, EachKindOfUnitGetsItsStage)
{
  struct Case {
    const char* what;
    std::function<void(Ogre::Pass*)> prepare;
    // Every list has to start with the clip-plane stage, because the loop below drops the first
    // entry to get the list expected without the plane.
    std::vector<std::string> stages;
  };
  const std::string clip = "FFP_Clip_Plane", perPixel = "SGX_PerPixelLighting", normal = "SGX_NormalMapLighting",
                    cook = "AdvancedCookTorranceLighting", texturing = "QV7_Texturing", alpha = "FFP_Alpha_Test",
                    image = "ImageBasedLighting", normalRead = "QV7_NormalMap";
  // Position matters as much as presence. A shininess unit puts the engine's texturing after the
  // per-pixel lighting, while an emissive unit puts it before. A roughness unit brings the
  // Cook-Torrance stage in place of per-pixel lighting, and a normal unit ahead of it then gets
  // QV7_NormalMap instead of the lighting normal-map stage.
  const Case cases[] = {
      {"no units", [](Ogre::Pass*) {}, {clip, perPixel}},
      {"a diffuse unit", [this](Ogre::Pass* p) { unit(p, "diffuse", "d.png"); }, {clip, perPixel}},
      // The engine's texturing stands for the built-in one wherever a unit is
      // taken out of it.
      {"a normal unit lights the pass", [this](Ogre::Pass* p) { unit(p, "normal", "wall_normal.png"); },
       {clip, normal, texturing}},
      {"a shininess unit is only taken out", [this](Ogre::Pass* p) { unit(p, "shininess", "s.png"); },
       {clip, perPixel, texturing}},
      {"roughness: no per-pixel lighting", [this](Ogre::Pass* p) { unit(p, "roughness", "r.png"); },
       {clip, cook, texturing}},
      {"normal then roughness: the engine's normal read",
       [this](Ogre::Pass* p) {
         unit(p, "normal", "n.png");
         unit(p, "roughness", "r.png");
       },
       {clip, normalRead, cook, texturing}},
      {"emissive adds", [this](Ogre::Pass* p) { unit(p, "emissive", "e.png"); }, {clip, texturing, perPixel}},
      {"opacity tests alpha", [this](Ogre::Pass* p) { unit(p, "opacity", "o.png"); }, {clip, alpha, perPixel}},
      {"roughness and reflection: image lighting",
       [this](Ogre::Pass* p) {
         unit(p, "roughness", "r.png");
         unit(p, "reflection", "sky.dds");
       },
       {clip, cook, texturing, image}},
      {"only the first emissive unit", [this](Ogre::Pass* p) {
         // The expected list equals that of a single emissive unit, so the second one must add no
         // stage.
         unit(p, "emissive", "e.png");
         unit(p, "emissive", "f.png");
       },
       {clip, texturing, perPixel}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter keeps the material names apart, since all cases run in one group and a name can
    // be taken once.
    Ogre::Pass* pass = converted("Kind" + std::to_string(n++), c.prepare);
    describe(pass);
    EXPECT_EQ(stagesOf(pass), c.stages);
    // The same pass is described a second time. As the whole list is compared, this also proves
    // that a description replaces the earlier stages: left-over ones would show up as extra
    // entries.
    describe(pass, true);
    std::vector<std::string> unclipped(c.stages.begin() + 1, c.stages.end());
    EXPECT_EQ(stagesOf(pass), unclipped);
  }
}

TEST_F(Qv7ShaderSystemTest, TheNormalStageIsNamedByItsTextureAndItsCoordinates)
{
  struct Case {
    const char* texture;
    Ogre::RTShader::NormalMapLighting::NormalMapSpace space;
  };
  // The rows pair a piece of the texture's name with a space: "Object" gives object space,
  // "parallax" and "NormHeight" give parallax, and a plain "_normal" gives tangent space. The word
  // "occlusion" after "parallax" changes nothing.
  const Case cases[] = {{"brick_normal.png", Ogre::RTShader::NormalMapLighting::NMS_TANGENT},
                        {"Statue_Object_nrm.png", Ogre::RTShader::NormalMapLighting::NMS_OBJECT},
                        {"rock_parallax.png", Ogre::RTShader::NormalMapLighting::NMS_PARALLAX},
                        {"rock_parallax_occlusion.png", Ogre::RTShader::NormalMapLighting::NMS_PARALLAX},
                        {"rock_NormHeight.png", Ogre::RTShader::NormalMapLighting::NMS_PARALLAX}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    Ogre::Pass* pass = converted("Normal" + std::to_string(n++), [&](Ogre::Pass* p) {
      unit(p, "diffuse", "d.png");
      // Set 2 differs both from the unit's own index, 1, and from the default set, 0, so the check
      // below cannot pass by mixing them up.
      unit(p, "normal", c.texture)->setTextureCoordSet(2);
    });
    describe(pass);
    auto* normal = stage<Ogre::RTShader::NormalMapLighting>(pass, "SGX_NormalMapLighting");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->getNormalMapTextureName(), c.texture);
    EXPECT_EQ(normal->getTexCoordIndex(), 2u);
    EXPECT_EQ(normal->getNormalMapSpace(), c.space);
    EXPECT_TRUE(QV7isNonFFP(pass, pass->getTextureUnitState(1)));
    EXPECT_FALSE(QV7isNonFFP(pass, pass->getTextureUnitState(0)));
  }
}

TEST_F(Qv7ShaderSystemTest, TheUnitsTakenOutAreRecordedAfreshAtEachDescription)
{
  Ogre::TextureUnitState* diffuse = nullptr;
  Ogre::Pass* pass = converted("Taken", [&](Ogre::Pass* p) {
    diffuse = unit(p, "diffuse", "d.png");
    unit(p, "shininess", "s.png");
    unit(p, "reflection_mask", "m.png");
    unit(p, "roughness", "r.png");
  });
  // A stale mark set by hand: the diffuse unit belongs in the texturing, so the description has to
  // clear it.
  QV7markNonFFP(pass, diffuse);
  // Set to something other than the expected 80, so that the value read afterwards can only come
  // from the description.
  Ogre::RTShader::HardwareSkinningFactory::getSingleton().setMaxCalculableBoneCount(20);
  describe(pass);
  // Every description also sets the shader system's skinning limit.
  EXPECT_EQ(Ogre::RTShader::HardwareSkinningFactory::getSingleton().getMaxCalculableBoneCount(), 80);
  EXPECT_FALSE(QV7isNonFFP(pass, diffuse));
  // Units 1 to 3 are the shininess, reflection mask and roughness maps, in the order they were
  // added above.
  for (unsigned short j = 1; j < 4; j++) EXPECT_TRUE(QV7isNonFFP(pass, pass->getTextureUnitState(j))) << j;
}

TEST_F(Qv7ShaderSystemTest, TheSpecularUnitIsModulatedByTheSpecularColour)
{
  Ogre::Pass* pass = converted("Shiny", [this](Ogre::Pass* p) { unit(p, "specular", "s.png"); });
  describe(pass);
  // The description writes this blend into the pass's own unit, not into a stage, so it is read
  // from the source pass.
  const Ogre::LayerBlendModeEx& mode = pass->getTextureUnitState(0)->getColourBlendMode();
  EXPECT_EQ(mode.operation, Ogre::LBX_MODULATE);
  EXPECT_EQ(mode.source1, Ogre::LBS_TEXTURE);
  EXPECT_EQ(mode.source2, Ogre::LBS_SPECULAR);
  EXPECT_EQ(mode.factor, 1.0f);
}

TEST_F(Qv7ShaderSystemTest, TheEmissiveUnitIsAddedByTheEngineTexturing)
{
  Ogre::Pass* pass = converted("Glow", [this](Ogre::Pass* p) {
    unit(p, "diffuse", "d.png");
    unit(p, "emissive", "e.png");
  });
  describe(pass);
  auto* blending = stage<Ogre::RTShader::LayeredBlending>(pass, "QV7_Texturing");
  ASSERT_NE(blending, nullptr);
  // Blend modes go by unit index: 1 is the emissive map and 0 the diffuse map, which must not be
  // added as well.
  EXPECT_EQ(blending->getBlendMode(1), Ogre::RTShader::LayeredBlending::LB_BlendAdd);
  EXPECT_NE(blending->getBlendMode(0), Ogre::RTShader::LayeredBlending::LB_BlendAdd);
}

// What each stage is told: the metal-roughness map and its occlusion by
// the texture's name, both sides lit without culling (the metal-roughness
// stage refuses it), the normal map's parallax scale, the image lighting's
// cube and luminance.
TEST_F(Qv7ShaderSystemTest, TheStagesAreToldWhatTheUnitsSay)
{
  // The first four names mark a map that carries occlusion, by "orm", "ARM", "occlusion" or "occ";
  // "r.png" is the counter-example and must report none.
  for (const char* texture : {"brick_orm.png", "brick_ARM.png", "brick_occlusion.png", "occ_brick.png", "r.png"}) {
    SCOPED_TRACE(texture);
    Ogre::Pass* pass = converted(std::string("Occ") + texture, [&](Ogre::Pass* p) { unit(p, "roughness", texture); });
    describe(pass);
    auto* cook = stage<AdvancedCookTorranceLighting>(pass, SRS_ADV_COOK_TORRANCE_LIGHTING);
    ASSERT_NE(cook, nullptr);
    EXPECT_EQ(cook->GetMetalRoughnessMap(), texture);
    EXPECT_EQ(cook->GetOcclusion(), std::string(texture) != "r.png");
    auto* texturing = stage<STexturing>(pass, SRS_TEXTURING);
    ASSERT_NE(texturing, nullptr);
    EXPECT_TRUE(texturing->GetLateAddBlend());
  }
  for (bool culled : {true, false}) {
    SCOPED_TRACE(culled);
    // Culling is the one difference between the two rounds: CULL_CLOCKWISE expects one-sided
    // lighting, CULL_NONE two-sided, for the per-pixel and the normal-map stage alike.
    const Ogre::CullingMode culling = culled ? Ogre::CULL_CLOCKWISE : Ogre::CULL_NONE;
    Ogre::Pass* plain = converted(std::string("Sides") + (culled ? "1" : "0"),
                                  [&](Ogre::Pass* p) { p->setCullingMode(culling); });
    describe(plain);
    auto* perPixel = stage<SPerPixelLighting>(plain, "SGX_PerPixelLighting");
    ASSERT_NE(perPixel, nullptr);
    EXPECT_EQ(perPixel->GetTwoSided(), !culled);
    Ogre::Pass* mapped = converted(std::string("MapSides") + (culled ? "1" : "0"), [&](Ogre::Pass* p) {
      p->setCullingMode(culling);
      unit(p, "normal", "n.png");
    });
    describe(mapped);
    auto* normal = stage<SNormalMapLighting>(mapped, "SGX_NormalMapLighting");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetTwoSided(), !culled);
    EXPECT_FLOAT_EQ(normal->GetHeightScale(), 0.1f);
  }
  struct Reflection {
    float factor, luminance;
  };
  // The manual blend factor of the reflection unit sets the luminance, and a higher factor lowers
  // it: 0 gives 4 and 0.5 gives 2. Both pairs fit 4 * (1 - factor), though the test pins just
  // these two points.
  for (const Reflection& r : {Reflection{0.0f, 4.0f}, Reflection{0.5f, 2.0f}}) {
    SCOPED_TRACE(r.factor);
    Ogre::Pass* pass = converted("Mirror" + std::to_string(r.factor), [&](Ogre::Pass* p) {
      unit(p, "roughness", "r.png");
      unit(p, "reflection", "sky.dds")
          ->setColourOperationEx(Ogre::LBX_BLEND_MANUAL, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT,
                                 Ogre::ColourValue::White, Ogre::ColourValue::White, r.factor);
    });
    describe(pass);
    auto* image = stage<ImageBasedLighting>(pass, SRS_IMAGE_BASED_LIGHTING);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetTextureName(), "sky.dds");
    EXPECT_FLOAT_EQ(image->GetLuminance(), r.luminance);
    EXPECT_TRUE(QV7isNonFFP(pass, pass->getTextureUnitState(1)));
  }
}

// Without a shader-based technique there is no render state to describe.
TEST_F(Qv7ShaderSystemTest, WithoutARenderStateNothingIsSet)
{
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("Unconverted", group_);
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  Ogre::TextureUnitState* u = unit(pass, "specular", "s.png");
  // Marked beforehand to show that the description leaves early: had it gone on, it would have
  // cleared the marks, as it does for a converted pass.
  QV7markNonFFP(pass, u);
  // Built directly because describe() expects the name that a successful description reports.
  SShaderGenerator d(scene_, m->getTechnique(0), pass, SShaderGenerator::SHADER_RTSS, false);
  EXPECT_EQ(d.GetShaderName(), "");
  EXPECT_TRUE(QV7isNonFFP(pass, u));
  EXPECT_EQ(u->getColourBlendMode().source2, Ogre::LBS_CURRENT);
}

// The programs follow a new description only once it is applied: applying
// invalidates the material in the shader system. Per-pixel lighting shows
// as the scene colour read by the fragment program.
TEST_F(Qv7ShaderSystemTest, ApplyingTheDescriptionRebuildsTheMaterialsPrograms)
{
  Ogre::Pass* pass = converted("Applied", [](Ogre::Pass*) {});
  Ogre::Material* m = pass->getParent()->getParent();
  const Ogre::String& scheme = Generator::DEFAULT_SCHEME_NAME;
  // Builds the programs from the state as converted, before any description, to give a starting
  // point without per-pixel lighting.
  ASSERT_TRUE(generator().validateMaterial(scheme, m->getName(), m->getGroup()));
  // A rebuild makes the drawn technique anew.
  const auto perPixel = [&] {
    for (Ogre::Technique* t : m->getTechniques())
      if (t->getSchemeName() == scheme && t->getPass(0)->hasFragmentProgram())
        return t->getPass(0)->getFragmentProgram()->getSource().find("derived_scene_colour") != std::string::npos;
    // This failure is what reports a missing technique; the false returned after it would satisfy
    // the EXPECT_FALSE checks.
    ADD_FAILURE() << "no drawn technique";
    return false;
  };
  EXPECT_FALSE(perPixel());
  {
    SShaderGenerator d(scene_, pass->getParent(), pass, SShaderGenerator::SHADER_RTSS, true);
    // The material still counts as valid here, so validating it again builds nothing and the old
    // programs stay, although the render state has already changed.
    generator().validateMaterial(scheme, m->getName(), m->getGroup());
    EXPECT_FALSE(perPixel()) << "not yet applied";
    d.ApplyShader();
  }
  // Applying only marks the material as out of date. This call does the rebuild, and the technique
  // has to be looked up again after it.
  generator().validateMaterial(scheme, m->getName(), m->getGroup());
  EXPECT_TRUE(perPixel());
}

// The resolver describes each pass of the technique it converts: with the
// material's scene and its slice-plane choice, or, for a technique the
// engine does not wrap, with no scene and no plane.
TEST_F(Qv7ShaderSystemTest, TheResolverDescribesEveryPassOfTheSourceTechnique)
{
  Ogre::TexturePtr sky = Ogre::TextureManager::getSingleton().createManual(
      "resolverSky.png", group_, Ogre::TEX_TYPE_2D, 2, 2, 0, Ogre::PF_A8B8G8R8);
  scene_->SetDefaultIBL("resolverSky.png");
  ASSERT_TRUE(scene_->GetDefaultIBL());
  // The first row of flags is the set-up, the second what the resolver should make of it.
  struct Case {
    const char* what;
    bool wrapped, ignore, plane;
    bool clipped, imageLit;
  };
  // The clip stage needs all three: a wrapped material, one that does not ignore the plane, and
  // the plane switched on. Each of the last three rows breaks one of them. Image lighting follows
  // the wrapping alone, since the default image belongs to the scene and an unwrapped technique is
  // described without one.
  const Case cases[] = {
      {"wrapped, plane on", true, false, true, true, true},
      {"wrapped, ignoring the plane", true, true, true, false, true},
      {"wrapped, plane off", true, false, false, false, true},
      {"not wrapped", false, false, true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root().SetSlicePlaneState(c.plane);
    const std::string name = "Resolved" + std::to_string(n++);
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group_);
    unit(m->getTechnique(0)->getPass(0), "roughness", "r.png");
    // A second pass with no units shows that the resolver goes on past the first one.
    m->getTechnique(0)->createPass();
    if (c.wrapped) scene_->CreateMaterial(group_, name, false)->SetIgnoreSlicePlane(c.ignore);
    ShaderGeneratorTechniqueResolverListener resolver;
    // Called directly, as the renderer would for a material without a technique on this scheme.
    // The resolver makes the shader-based technique itself, so converted() is not used here.
    EXPECT_NE(resolver.handleSchemeNotFound(0, Generator::DEFAULT_SCHEME_NAME, m.get(), 0, nullptr), nullptr);
    for (unsigned short p = 0; p < 2; p++) {
      const std::vector<std::string> stages = stagesOf(m->getTechnique(0)->getPass(p));
      // Fatal on purpose: front() here and back() below may not be called on an empty list.
      ASSERT_FALSE(stages.empty()) << p;
      EXPECT_EQ(stages.front() == "FFP_Clip_Plane", c.clipped) << p;
    }
    const std::vector<std::string> first = stagesOf(m->getTechnique(0)->getPass(0));
    // Only the first pass is checked for image lighting, as it is the one with a roughness unit.
    // The stage comes last when present, so back() is enough to find it.
    EXPECT_EQ(first.back() == "ImageBasedLighting", c.imageLit);
  }
  root().SetSlicePlaneState(false);
  scene_->SetDefaultIBL("");
}
