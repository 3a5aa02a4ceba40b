// The pass's shader decision on wrapped materials under Xvfb: which passes
// get the engine's programs and when they are written again, a writer that
// fails, a technique the renderer refuses, one program shared by every
// pass of its name, and the programs' end with the root.
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreTextureManager.h>

#include <algorithm>

#include "plugins/qv7engine/materials/qv7_shader_unified.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

using namespace QV7;

namespace {
Ogre::GpuProgramManager& programs() { return Ogre::GpuProgramManager::getSingleton(); }

std::string vertexName(const Ogre::Pass* p) { return p->hasVertexProgram() ? p->getVertexProgramName() : ""; }
std::string fragmentName(const Ogre::Pass* p) { return p->hasFragmentProgram() ? p->getFragmentProgramName() : ""; }

// A GLSL ES program pair the test writes, as a material script gives.
void ownPrograms(Ogre::Pass* pass)
{
  Ogre::HighLevelGpuProgramManager& hl = Ogre::HighLevelGpuProgramManager::getSingleton();
  Ogre::HighLevelGpuProgramPtr vp = hl.createProgram("test_own_vp", "General", "glsles", Ogre::GPT_VERTEX_PROGRAM);
  vp->setSource("uniform mat4 wvp;\nattribute vec4 vertex;\nvoid main() { gl_Position = wvp * vertex; }\n");
  Ogre::HighLevelGpuProgramPtr fp = hl.createProgram("test_own_fp", "General", "glsles", Ogre::GPT_FRAGMENT_PROGRAM);
  fp->setSource("precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
  pass->setGpuProgram(Ogre::GPT_VERTEX_PROGRAM, vp);
  pass->setGpuProgram(Ogre::GPT_FRAGMENT_PROGRAM, fp);
}
}  // namespace

class Qv7ShaderPassTest : public Qv7MaterialTest {
 protected:
  void TearDown() override
  {
    QV7shaderWriteFault() = false;
    Qv7MaterialTest::TearDown();
  }
  // The program lines logged since the last call (mask 16).
  std::vector<std::string> programLines()
  {
    std::vector<std::string> found;
    for (const LoggedLine& l : takeLines())
      if (l.mask == 16 && l.text.rfind(">> ", 0) == 0) found.push_back(l.text);
    return found;
  }
  // The renderer's lines at normal level that begin with the text.
  std::vector<std::string> rendererLines(const std::string& start)
  {
    std::vector<std::string> found;
    for (const LoggedLine& l : takeLines())
      if (l.mask == 2 && l.text.rfind(start, 0) == 0) found.push_back(l.text);
    return found;
  }
  // A material of one pass on the scheme, made in the renderer first so
  // that `prepare` shapes the pass before the wrapper sees it.
  SMaterial* made(const std::string& name, const std::string& scheme, const std::function<void(Ogre::Pass*)>& prepare)
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group_);
    if (!scheme.empty()) m->getTechnique(0)->setSchemeName(scheme);
    if (prepare) prepare(m->getTechnique(0)->getPass(0));
    return scene_->CreateMaterial(group_, name, false);
  }
};

TEST_F(Qv7ShaderPassTest, APassGetsProgramsWhenItHasNoneThatWork)
{
  takeLines();
  SMaterial* m = made("Gen", "", nullptr);
  SPass* p = pass(m, 0, 0);
  Ogre::Pass* op = p->GetOgrePassPointer();
  EXPECT_EQ(op->getParent()->getSchemeName(), "QV7_LEGACY");
  EXPECT_TRUE(p->IsShaderGenerated());
  EXPECT_EQ(vertexName(op), "QV7vsLightGEN");
  EXPECT_EQ(fragmentName(op), "QV7fpLightGENNOSLPL6");
  EXPECT_EQ(programLines(), (std::vector<std::string>{">> Vertex Shader for material Gen : QV7vsLightGEN\n",
                                                       ">> Fragment Shader for material Gen : QV7fpLightGENNOSLPL6\n"}));

  // A colour change keeps the programs and writes nothing.
  const Ogre::GpuProgramParametersSharedPtr before = op->getFragmentProgramParameters();
  p->SetDiffuseColor(Ogre::ColourValue(0, 1, 0, 1));
  EXPECT_TRUE(programLines().empty());
  EXPECT_EQ(op->getFragmentProgramParameters(), before);
  // A unit added renames both.
  op->createTextureUnitState()->setName("diffuse");
  p->UpdateGeneratedPass(true);
  EXPECT_EQ(vertexName(op), "QV7vsLightGEN0");
  EXPECT_EQ(fragmentName(op), "QV7fpLightGENNOSLP0DIFF0L6");
  EXPECT_EQ(programLines().size(), 2u);
  // Cleaned, then built: the same programs back.
  p->CleanGeneratedShader();
  EXPECT_FALSE(op->hasVertexProgram() || op->hasFragmentProgram());
  p->BuildShader(false);
  EXPECT_EQ(vertexName(op), "QV7vsLightGEN0");
  EXPECT_EQ(fragmentName(op), "QV7fpLightGENNOSLP0DIFF0L6");

  // "basic", "basic_mat" and additive-illumination passes wait for a
  // forced build; from then on every structural refresh writes again.
  struct Case {
    const char* name;
    const char* scheme;
    Ogre::IlluminationStage stage;
  };
  const Case waiting[] = {{"Basic", "basic", Ogre::IS_UNKNOWN},
                          {"BasicMat", "basic_mat", Ogre::IS_UNKNOWN},
                          {"PerLight", "", Ogre::IS_PER_LIGHT},
                          {"Decal", "", Ogre::IS_DECAL}};
  for (const Case& c : waiting) {
    SCOPED_TRACE(c.name);
    SMaterial* w = made(c.name, c.scheme, [&](Ogre::Pass* raw) { raw->setIlluminationStage(c.stage); });
    SPass* wp = pass(w, 0, 0);
    Ogre::Pass* raw = wp->GetOgrePassPointer();
    EXPECT_FALSE(wp->IsShaderGenerated());
    wp->BuildShader(false);
    EXPECT_FALSE(raw->hasVertexProgram() || raw->hasFragmentProgram());
    wp->SetDepthCheckEnabled(false);
    EXPECT_FALSE(raw->hasVertexProgram());
    programLines();
    wp->BuildShader(true);
    EXPECT_TRUE(wp->IsShaderGenerated());
    EXPECT_EQ(vertexName(raw), "QV7vsLightGEN");
    EXPECT_EQ(programLines().size(), 2u);
    wp->SetDepthCheckEnabled(true);
    EXPECT_EQ(programLines().size(), 2u);
  }
}

// A colour change of the whole material builds none of the passes that
// keep the programs the engine wrote; a pass whose programs the engine
// took off is built, and so has them back.
TEST_F(Qv7ShaderPassTest, AColourChangeBuildsOnlyPassesThatLostTheirPrograms)
{
  SMaterial* m = made("Kept", "", [](Ogre::Pass* raw) { raw->getParent()->createPass(); });
  SPass* first = pass(m, 0, 0);
  SPass* second = pass(m, 0, 1);
  ASSERT_TRUE(first->KeepsItsPrograms() && second->KeepsItsPrograms());
  forget();
  m->SetDiffuseColor(0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(events(), (std::vector<std::string>{"shadow Kept 0"}));

  second->CleanGeneratedShader();
  EXPECT_FALSE(second->KeepsItsPrograms());
  forget();
  m->SetDiffuseColor(1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(events(), (std::vector<std::string>{"build Kept 0 1", "shadow Kept 0"}));
  Ogre::Pass* raw = second->GetOgrePassPointer();
  EXPECT_EQ(vertexName(raw), "QV7vsLightGEN");
  EXPECT_EQ(fragmentName(raw), "QV7fpLightGENNOSLPL6");
  EXPECT_TRUE(second->KeepsItsPrograms());

  // A failed write leaves the pass without programs: the next change
  // tries again.
  QV7shaderWriteFault() = true;
  second->UpdateGeneratedPass(true);
  EXPECT_FALSE(second->KeepsItsPrograms());
  QV7shaderWriteFault() = false;
  forget();
  m->SetDiffuseColor(0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(events(), (std::vector<std::string>{"build Kept 0 1", "shadow Kept 0"}));
  EXPECT_TRUE(second->KeepsItsPrograms());
}

TEST_F(Qv7ShaderPassTest, APassWithWorkingProgramsOfItsOwnIsNeverTouched)
{
  SMaterial* m = made("Own", "", ownPrograms);
  SPass* p = pass(m, 0, 0);
  Ogre::Pass* op = p->GetOgrePassPointer();
  m->getOgreMaterialPointer()->load();
  ASSERT_TRUE(op->getParent()->isSupported());
  for (bool force : {false, true}) {
    p->BuildShader(force);
    p->SetDepthCheckEnabled(false);
    EXPECT_FALSE(p->IsShaderGenerated());
    EXPECT_EQ(vertexName(op), "test_own_vp");
    EXPECT_EQ(fragmentName(op), "test_own_fp");
  }
}

TEST_F(Qv7ShaderPassTest, AFailedWriteLeavesThePassWithoutPrograms)
{
  takeLines();
  QV7shaderWriteFault() = true;
  SMaterial* m = made("Fails", "", nullptr);
  SPass* p = pass(m, 0, 0);
  Ogre::Pass* op = p->GetOgrePassPointer();
  EXPECT_FALSE(p->IsShaderGenerated());
  EXPECT_FALSE(op->hasVertexProgram() || op->hasFragmentProgram());
  const std::vector<std::string> errors = rendererLines("[ERROR] Could not compute shader : ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("writer made to fail"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("SShaderGeneratorUnified::ApplyShader"), std::string::npos) << errors[0];
  // A structural refresh does not retry; a later build does.
  QV7shaderWriteFault() = false;
  p->SetDepthCheckEnabled(false);
  EXPECT_FALSE(op->hasVertexProgram());
  EXPECT_TRUE(programLines().empty());
  p->BuildShader(false);
  EXPECT_TRUE(p->IsShaderGenerated());
  EXPECT_EQ(vertexName(op), "QV7vsLightGEN");
}

TEST_F(Qv7ShaderPassTest, ATechniqueStillRefusedLosesThePrograms)
{
  SMaterial* m = made("Refused", "", [](Ogre::Pass* raw) {
    raw->getParent()->addGPUDeviceNameRule("*", Ogre::Technique::EXCLUDE);
  });
  SPass* p = pass(m, 0, 0);
  Ogre::Pass* op = p->GetOgrePassPointer();
  EXPECT_TRUE(p->IsShaderGenerated());
  EXPECT_FALSE(op->hasVertexProgram() || op->hasFragmentProgram());
}

// Two passes of one description share a program made once, each with its
// own values; a program that does not compile stays registered, and no
// pass of its name gets it.
TEST_F(Qv7ShaderPassTest, OneProgramServesEveryPassOfItsName)
{
  SShaderGenerator::Reset();
  Ogre::TexturePtr sky = Ogre::TextureManager::getSingleton().createManual(
      "sharedsky", group_, Ogre::TEX_TYPE_CUBE_MAP, 4, 4, 0, Ogre::PF_R8G8B8A8);
  const auto reflective = [&](float factor) {
    return [&sky, factor](Ogre::Pass* raw) {
      raw->setLightingEnabled(false);
      Ogre::TextureUnitState* u = raw->createTextureUnitState();
      u->setName("reflection");
      u->setTexture(sky);
      u->setColourOperationEx(Ogre::LBX_BLEND_MANUAL, Ogre::LBS_TEXTURE, Ogre::LBS_CURRENT,
                              Ogre::ColourValue::White, Ogre::ColourValue::White, factor);
    };
  };
  SMaterial* a = made("ShareA", "", reflective(0.25f));
  const size_t afterFirst = SShaderGenerator::mGeneratedShaders.size();
  EXPECT_EQ(afterFirst, 2u);
  SMaterial* b = made("ShareB", "", reflective(0.75f));
  EXPECT_EQ(SShaderGenerator::mGeneratedShaders.size(), afterFirst);
  Ogre::Pass* pa = pass(a, 0, 0)->GetOgrePassPointer();
  Ogre::Pass* pb = pass(b, 0, 0)->GetOgrePassPointer();
  ASSERT_TRUE(pa->hasFragmentProgram() && pb->hasFragmentProgram());
  EXPECT_EQ(pa->getFragmentProgram(), pb->getFragmentProgram());
  EXPECT_EQ(pa->getVertexProgram(), pb->getVertexProgram());
  const auto reflectivity = [](Ogre::Pass* p) {
    const Ogre::GpuProgramParametersSharedPtr& params = p->getFragmentProgramParameters();
    return *params->getFloatPointer(params->getConstantDefinition("reflectivity").physicalIndex);
  };
  EXPECT_FLOAT_EQ(reflectivity(pa), 0.25f);
  EXPECT_FLOAT_EQ(reflectivity(pb), 0.75f);

  // A diffuse map on a set past the fragment inputs: its program reads an
  // input it does not declare.
  const auto farSet = [](Ogre::Pass* raw) {
    raw->setLightingEnabled(false);
    // Each the first of its kind, so that the diffuse map is on set 7.
    const char* names[] = {"ambient", "emissive", "specular", "shininess", "opacity", "roughness", "reflection_mask",
                           "diffuse"};
    for (unsigned int set = 0; set < 8; set++) {
      Ogre::TextureUnitState* u = raw->createTextureUnitState();
      u->setName(names[set]);
      u->setTextureCoordSet(set);
    }
  };
  SMaterial* c = made("FarA", "", farSet);
  SMaterial* d = made("FarB", "", farSet);
  Ogre::Pass* pc = pass(c, 0, 0)->GetOgrePassPointer();
  Ogre::Pass* pd = pass(d, 0, 0)->GetOgrePassPointer();
  const std::string name = SShaderGeneratorUnified(nullptr, pc->getParent(), pc, SShaderGenerator::SHADER_FRAGMENT, true)
                               .GetShaderName();
  Ogre::GpuProgramPtr failed = programs().getByName(name, "General");
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->hasCompileError());
  EXPECT_EQ(std::count(SShaderGenerator::mGeneratedShaders.begin(), SShaderGenerator::mGeneratedShaders.end(), failed),
            1);
  EXPECT_FALSE(pc->hasFragmentProgram() || pd->hasFragmentProgram());
  EXPECT_TRUE(pc->hasVertexProgram() && pd->hasVertexProgram());
}

// An unlit reflective pass turns its normal, an unlit plain one writes a
// constant: each has its own vertex program in one scene.
TEST_F(Qv7ShaderPassTest, UnlitReflectiveAndPlainPassesHaveTheirOwnVertexPrograms)
{
  SMaterial* plain = made("Plain", "", [](Ogre::Pass* raw) { raw->setLightingEnabled(false); });
  SMaterial* shiny = made("Shiny", "", [](Ogre::Pass* raw) {
    raw->setLightingEnabled(false);
    raw->createTextureUnitState()->setName("reflection");
  });
  const Ogre::GpuProgramPtr& vp = pass(plain, 0, 0)->GetOgrePassPointer()->getVertexProgram();
  const Ogre::GpuProgramPtr& vr = pass(shiny, 0, 0)->GetOgrePassPointer()->getVertexProgram();
  ASSERT_NE(vp, vr);
  EXPECT_EQ(vp->getName(), "QV7vsNoLightGEN");
  EXPECT_EQ(vr->getName(), "QV7vsNoLightGENREF0");
  EXPECT_FALSE(vp->getDefaultParameters()->_findNamedConstantDefinition("witMat"));
  EXPECT_TRUE(vr->getDefaultParameters()->_findNamedConstantDefinition("witMat"));
}

TEST_F(Qv7ShaderPassTest, ResetRemovesTheProgramsMade)
{
  SShaderGenerator::Reset();
  EXPECT_TRUE(SShaderGenerator::mGeneratedShaders.empty());
  SShaderGenerator::Reset();  // an empty list: nothing
  made("Gone", "", nullptr);
  ASSERT_EQ(SShaderGenerator::mGeneratedShaders.size(), 2u);
  const std::vector<Ogre::GpuProgramPtr> made = SShaderGenerator::mGeneratedShaders;
  SShaderGenerator::Reset();
  EXPECT_TRUE(SShaderGenerator::mGeneratedShaders.empty());
  for (const Ogre::GpuProgramPtr& p : made) EXPECT_FALSE(programs().getByName(p->getName(), "General")) << p->getName();
}

TEST_F(Qv7ShaderPassTest, ASecondRootWritesTheProgramsAgain)
{
  made("First", "", nullptr);
  EXPECT_FALSE(SShaderGenerator::mGeneratedShaders.empty());
  recording_ = nullptr;
  scene_ = nullptr;
  root_.reset();
  EXPECT_TRUE(SShaderGenerator::mGeneratedShaders.empty());
  root().InitRenderer(nullptr);
  ASSERT_TRUE(root().IsRenderInitialised());
  scene_ = root().CreateScene("again");
  group_ = scene_->GetGroupName();
  SMaterial* m = made("Second", "", nullptr);
  EXPECT_EQ(vertexName(pass(m, 0, 0)->GetOgrePassPointer()), "QV7vsLightGEN");
  EXPECT_EQ(SShaderGenerator::mGeneratedShaders.size(), 2u);
  EXPECT_TRUE(programs().getByName("QV7vsLightGEN", "General"));
}
