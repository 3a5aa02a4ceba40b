// The engine's program writer on renderer passes under Xvfb: the program
// names a pass's description gives, the program texts and definitions of
// three passes against files written by hand in shaders/, and every
// program compiling under Mesa.
#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/materials/qv7_shader_unified.h"

#ifndef QV7_TEST_SHADERS
#error "QV7_TEST_SHADERS must name the reference program texts"
#endif

using namespace QV7;

namespace {
// A writer whose program text the test reads.
class Writer : public SShaderGeneratorUnified {
 public:
  // The technique handed to the base is the pass's own parent, so a test needs no more than a pass
  // to build a writer.
  Writer(Ogre::Pass* pass, ShaderType type, bool noSlicePlane = false)
      : SShaderGeneratorUnified(nullptr, pass->getParent(), pass, type, noSlicePlane)
  {
  }
  // Gives the program text by running the base's writing step and then reading the protected
  // stream it filled. Call it once on a writer, and take a new writer where the text has to be
  // written again, as for ApplyShader.
  std::string code()
  {
    ComputeShaderCode();
    return codeStream;
  }
  // Can be read straight after construction: the tests ask for it without calling code() first, so
  // the factor has to be settled by the base's constructor.
  float reflectivity() const { return reflectionFactor; }
  int lights() const { return lightCount; }
};

// The macro is a string literal, so it is wrapped in a std::string before the slash is appended;
// two literals cannot be joined with a plus.
std::string reference(const std::string& name) { return readFile(std::string(QV7_TEST_SHADERS) + "/" + name); }
}  // namespace

class Qv7ShaderTest : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    // The base goes first because the texture manager used below exists once the renderer is up.
    Qv7RendererTest::SetUp();
    // A fatal assertion in the base's SetUp returns from that function alone, so without this
    // check the code would go on to a singleton that may not exist.
    if (HasFatalFailure()) return;
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    // The texels are not filled in, since the tests here read names, texts and compile results and
    // draw nothing. What matters is the texture type, cube or 2D, and the name: flat_ and fresnel_
    // are alike in everything else, yet a reflection unit with fresnel_ gives REFFresnel in the
    // program name.
    cube_ = textures.createManual("qv7test_sky", "General", Ogre::TEX_TYPE_CUBE_MAP, 4, 4, 0, Ogre::PF_R8G8B8A8);
    flat_ = textures.createManual("qv7test_flat", "General", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_R8G8B8A8);
    fresnel_ = textures.createManual("qv7test_fresnel", "General", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_R8G8B8A8);
  }
  void TearDown() override
  {
    // The references are dropped before the base shuts the renderer down. The fixture's members
    // outlive TearDown, and a texture released after its manager is gone would touch freed state.
    cube_.reset();
    flat_.reset();
    fresnel_.reset();
    Qv7RendererTest::TearDown();
  }

  // A pass of a new renderer material, lit or not, without units.
  Ogre::Pass* pass(bool lit = true)
  {
    // The counter keeps the names apart within one test, because creating a second material of the
    // same name in a group throws.
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("qv7test" + std::to_string(count_++), "General");
    Ogre::Pass* p = m->getTechnique(0)->getPass(0);
    p->setLightingEnabled(lit);
    return p;
  }
  // A unit named `name` on the set, with the texture.
  static Ogre::TextureUnitState* unit(Ogre::Pass* p, const std::string& name, const Ogre::TexturePtr& texture,
                                      unsigned int set = 0)
  {
    Ogre::TextureUnitState* u = p->createTextureUnitState();
    u->setName(name);
    u->setTexture(texture);
    u->setTextureCoordSet(set);
    return u;
  }
  // Builds a new writer for every call, so a change made to the pass between two calls shows in
  // the second name.
  static std::string name(Ogre::Pass* p, SShaderGenerator::ShaderType type, bool noSlicePlane = false)
  {
    return Writer(p, type, noSlicePlane).GetShaderName();
  }

  // The three passes of the reference files.
  Ogre::Pass* litPlain() { return pass(true); }
  Ogre::Pass* unlitCube()
  {
    Ogre::Pass* p = pass(false);
    unit(p, "reflection", cube_);
    return p;
  }
  // The pass that uses the most features at once: vertex colours, alpha rejection, a scrolling set
  // 0, a second coordinate set used by the mask alone, and a reflection blended by hand.
  // NamesFollowTheDescription reads its reflectivity, configuration bits and animated sets as
  // well, so a change here reaches both that test and the lit_full reference files.
  Ogre::Pass* litFull()
  {
    Ogre::Pass* p = pass(true);
    p->setVertexColourTracking(Ogre::TVC_AMBIENT | Ogre::TVC_DIFFUSE);
    p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 128);
    p->setShininess(51);
    unit(p, "ambient", flat_);
    unit(p, "diffuse", flat_)->setScrollAnimation(0.1f, 0);
    unit(p, "normal", flat_);
    unit(p, "specular", flat_);
    unit(p, "emissive", flat_);
    unit(p, "reflection_mask", flat_, 1);
    // The last argument is the manual blend factor, which the writer reports as the reflectivity,
    // 0.5.
    unit(p, "reflection", fresnel_)->setColourOperationEx(Ogre::LBX_BLEND_MANUAL, Ogre::LBS_TEXTURE,
                                                          Ogre::LBS_CURRENT, Ogre::ColourValue::White,
                                                          Ogre::ColourValue::White, 0.5f);
    return p;
  }

  Ogre::TexturePtr cube_, flat_, fresnel_;
  int count_ = 0;
};

TEST_F(Qv7ShaderTest, TheWorkedNamesOfTheDescription)
{
  // The fragment name reads as 0DIFF0 followed by 1NORM0: the unit's index, its kind, its
  // coordinate set. The vertex name leaves the diffuse unit out but keeps index 1 for the normal
  // unit, so the number is the unit's place in the pass and not a running count.
  Ogre::Pass* p = pass();
  unit(p, "diffuse", flat_);
  unit(p, "normal", flat_);
  EXPECT_EQ(name(p, SShaderGenerator::SHADER_FRAGMENT), "QV7fpLightGEN0DIFF01NORM0L6");
  EXPECT_EQ(name(p, SShaderGenerator::SHADER_VERTEX), "QV7vsLightGEN1NORM0");
  // Both changes concern set 0, one through unit 0's scrolling and one through unit 1's cube map,
  // and together they add 0AC to the vertex name.
  p->getTextureUnitState(0)->setScrollAnimation(0.5f, 0);
  p->getTextureUnitState(1)->setTexture(cube_);
  EXPECT_EQ(name(p, SShaderGenerator::SHADER_VERTEX), "QV7vsLightGEN1NORM00AC");
}

TEST_F(Qv7ShaderTest, NamesFollowTheDescription)
{
  using S = SShaderGenerator;
  struct Case {
    const char* what;
    bool lit;
    // Holds pointers to the fixture's texture members, so the table stays valid as long as the
    // fixture does. The order of the pairs is the order of the units in the pass, and the expected
    // names depend on it.
    std::vector<std::pair<const char*, Ogre::TexturePtr*>> units;
    bool noSlicePlane;
    S::ShaderType type;
    const char* name;
  };
  // The rows on unknown and repeated units belong together. A unit that matches no kind stands in
  // as the diffuse map, and so does a second normal unit when there is no diffuse one
  // (0NORM01DIFF0). With a diffuse unit already present the second normal adds nothing to the
  // name.
  const Case cases[] = {
      {"no units", true, {}, false, S::SHADER_FRAGMENT, "QV7fpLightGENL6"},
      {"no units, vertex", true, {}, false, S::SHADER_VERTEX, "QV7vsLightGEN"},
      {"unlit, no units", false, {}, false, S::SHADER_FRAGMENT, "QV7fpNoLightGEN"},
      {"no slice plane", true, {}, true, S::SHADER_FRAGMENT, "QV7fpLightGENNOSLPL6"},
      {"unlit normal and Fresnel reflection", false, {{"normal", &flat_}, {"reflection", &fresnel_}}, false,
       S::SHADER_FRAGMENT, "QV7fpNoLightGEN0NORM01REFFresnel0L4"},
      {"a lone unit of no kind", true, {{"layer", &flat_}}, false, S::SHADER_FRAGMENT, "QV7fpLightGEN0DIFF0L6"},
      {"two normal units", true, {{"normal", &flat_}, {"normal2", &flat_}}, false, S::SHADER_FRAGMENT,
       "QV7fpLightGEN0NORM01DIFF0L6"},
      {"diffuse then two normals", true, {{"diffuse", &flat_}, {"normal", &flat_}, {"normal2", &flat_}}, false,
       S::SHADER_FRAGMENT, "QV7fpLightGEN0DIFF01NORM0L6"},
      {"unlit reflective vertex", false, {{"reflection", &cube_}}, false, S::SHADER_VERTEX, "QV7vsNoLightGENREF0C"},
      {"lit reflective vertex", true, {{"reflection", &cube_}}, false, S::SHADER_VERTEX, "QV7vsLightGEN0C"},
      {"roughness adds nothing", true, {{"roughness", &flat_}}, false, S::SHADER_FRAGMENT, "QV7fpLightGENL6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ogre::Pass* p = pass(c.lit);
    for (const auto& [n, t] : c.units) unit(p, n, *t);
    EXPECT_EQ(name(p, c.type, c.noSlicePlane), c.name);
  }
  // Vertex colours and rejection: reference 120 does not reject, 121 does.
  Ogre::Pass* p = pass();
  p->setVertexColourTracking(Ogre::TVC_DIFFUSE);
  p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 120);
  EXPECT_EQ(name(p, S::SHADER_FRAGMENT), "QV7fpLightGENVCOLORL6");
  EXPECT_FALSE(Writer(p, S::SHADER_FRAGMENT).IsAlphaRejected());
  p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 121);
  EXPECT_EQ(name(p, S::SHADER_FRAGMENT), "QV7fpLightGENVCOLORREJECTL6");
  // The pass still rejects at 121 here, but the vertex name carries no REJECT, as rejection
  // changes the fragment program alone.
  EXPECT_EQ(name(p, S::SHADER_VERTEX), "QV7vsLightGENVCOLOR");
  // The reflectivity is the first reflection unit's blend factor, 0 as 1.
  Ogre::Pass* f = litFull();
  EXPECT_FLOAT_EQ(Writer(f, S::SHADER_FRAGMENT).reflectivity(), 0.5f);
  EXPECT_FLOAT_EQ(Writer(unlitCube(), S::SHADER_FRAGMENT).reflectivity(), 1.0f);
  // The bits are compared as one number, so a bit too many fails just as a missing one does.
  EXPECT_EQ(Writer(f, S::SHADER_FRAGMENT).GetConfig(), 2u | 4u | 16u | 32u | 128u | 256u | 512u | 1024u);
  // A set no map uses is not animated; the scrolling one is.
  Writer v(f, S::SHADER_VERTEX);
  EXPECT_TRUE(v.IsUvAnimated(0));
  EXPECT_FALSE(v.IsUvAnimated(1));
  EXPECT_FALSE(v.IsUvAnimated(5));
}

TEST_F(Qv7ShaderTest, ThreePassesGiveTheReferenceTexts)
{
  struct Case {
    const char* file;
    Ogre::Pass* pass;
  };
  // One pass serves both program kinds, so the fragment writer reads a pass that already has its
  // vertex program applied.
  const Case cases[] = {{"lit_plain", litPlain()}, {"unlit_cube", unlitCube()}, {"lit_full", litFull()}};
  for (const Case& c : cases) {
    for (const auto& [kind, type] :
         {std::pair{".vert", SShaderGenerator::SHADER_VERTEX}, std::pair{".frag", SShaderGenerator::SHADER_FRAGMENT}}) {
      // The base name for three reference files: lit_full.frag holds the text,
      // lit_full.frag.params the uniform parameters and lit_full.frag.program the definition.
      const std::string file = std::string(c.file) + kind;
      SCOPED_TRACE(file);
      Writer w(c.pass, type);
      EXPECT_EQ(w.code(), reference(file));
      EXPECT_EQ(w.GetUniformParams(), reference(file + ".params"));
      EXPECT_EQ(w.GetProgram(), reference(file + ".program"));
      // A writer writes its text once: a fresh one applies.
      Writer(c.pass, type).ApplyShader();
      Ogre::GpuProgramPtr program = Ogre::GpuProgramManager::getSingleton().getByName(w.GetShaderName(), "General");
      // Fatal, because the next check dereferences the program.
      ASSERT_TRUE(program);
      // The lambda after the stream operator runs on failure alone, and then adds the log lines
      // taken from the fixture to the message.
      EXPECT_FALSE(program->hasCompileError()) << [&] {
        std::string all;
        for (const LoggedLine& l : takeLines()) all += l.text;
        return all;
      }();
      EXPECT_EQ(c.pass->getGpuProgram(type == SShaderGenerator::SHADER_VERTEX ? Ogre::GPT_VERTEX_PROGRAM
                                                                              : Ogre::GPT_FRAGMENT_PROGRAM),
                program);
    }
  }
}

// Needs no renderer, since the language is chosen from the render system's name by a static
// function.
TEST(Qv7ShaderLanguage, EachRenderSystemGetsItsLanguage)
{
  struct Case {
    const char* system;
    std::string language;
    bool samplers;
    bool target;
  };
  // The last row shows that the match is case-sensitive: the lower-case OpenGL ES name is not
  // recognised and falls back to glsl. The target flag goes with hlsl, and sampler constants go
  // with glsl and glsles but not with glslang.
  const Case cases[] = {
      {"OpenGL ES 2.x Rendering Subsystem", "glsles", true, false},
      {"Metal Rendering Subsystem", "glsles", true, false},
      {"Vulkan Rendering Subsystem", "glslang", false, false},
      {"Direct3D9 Rendering Subsystem", "hlsl", false, true},
      {"Direct3D11 Rendering Subsystem", "hlsl", false, true},
      {"OpenGL Rendering Subsystem", "glsl", true, false},
      {"opengl es 2.x rendering subsystem", "glsl", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    const SShaderGeneratorUnified::Language l = SShaderGeneratorUnified::LanguageOf(c.system);
    EXPECT_EQ(l.name, c.language);
    EXPECT_EQ(l.samplerConstants, c.samplers);
    EXPECT_EQ(l.target, c.target);
  }
}

// A set read by a cube map and animated is transformed with its three
// components, and the program compiles.
TEST_F(Qv7ShaderTest, AnAnimatedCubeSetIsTransformedWhole)
{
  Ogre::Pass* p = pass(false);
  unit(p, "reflection", cube_)->setScrollAnimation(0.25f, 0);
  Writer w(p, SShaderGenerator::SHADER_VERTEX);
  EXPECT_EQ(w.GetShaderName(), "QV7vsNoLightGENREF0C0A");
  const std::string code = w.code();
  // The cube lookup needs all three components, so uv0 is widened to a vec4 for the 4x4 matrix and
  // cut back to xyz afterwards. Keeping two components, as for a 2D map, would lose the
  // direction's z.
  EXPECT_NE(code.find("\toUv0 = mul(texMat0, vec4(uv0, 1.0)).xyz;\n"), std::string::npos) << code;
  EXPECT_NE(code.find("IN(vec3 uv0, TEXCOORD0)\n"), std::string::npos) << code;
  EXPECT_NE(code.find("OUT(vec3 oUv0, TEXCOORD2)\n"), std::string::npos) << code;
  Writer(p, SShaderGenerator::SHADER_VERTEX).ApplyShader();
  ASSERT_TRUE(p->hasVertexProgram());
  EXPECT_FALSE(p->getVertexProgram()->hasCompileError());
  // The pass binds the set's texture matrix.
  const Ogre::GpuProgramParameters::AutoConstantEntry* e =
      p->getVertexProgramParameters()->findAutoConstantEntry("texMat0");
  // Fatal because the entry is null when the program has no such automatic parameter, and the next
  // lines read it.
  ASSERT_TRUE(e);
  EXPECT_EQ(e->paramType, Ogre::GpuProgramParameters::ACT_TEXTURE_MATRIX);
  EXPECT_EQ(e->data, 0u);
}
