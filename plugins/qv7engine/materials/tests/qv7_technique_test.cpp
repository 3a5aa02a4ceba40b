// The technique wrapper on a scene under Xvfb: the schemes it maps, its
// names and passes, its refresh, and what the root's resolver and full
// rebuild read from it.
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scheme_resolver.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

using namespace QV7;

namespace {
Ogre::MaterialManager& materials() { return Ogre::MaterialManager::getSingleton(); }
const std::string& shaderGenScheme() { return Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME; }
std::string viewportDefault()
{
  return Ogre::Root::getSingleton().getRenderSystem()->_getDefaultViewportMaterialScheme();
}
}  // namespace

// A default scheme becomes "QV7_LEGACY" when wrapped and when set; any
// other name is kept exactly; the original scheme is fixed at wrapping.
TEST_F(Qv7MaterialTest, DefaultSchemesBecomeTheEnginesOwn)
{
  ASSERT_EQ(Ogre::Root::getSingleton().getRenderSystem()->getName(), "OpenGL ES 2.x Rendering Subsystem");
  struct Case {
    std::string scheme, mapped;
  };
  const Case cases[] = {
      {"Default", "QV7_LEGACY"},
      {"default", "QV7_LEGACY"},
      {"", "QV7_LEGACY"},
      {"DEFAULT", "DEFAULT"},
      {"custom", "custom"},
      {"QV7_LEGACY", "QV7_LEGACY"},
      {shaderGenScheme(), viewportDefault() == shaderGenScheme() ? "QV7_LEGACY" : shaderGenScheme()},
      {viewportDefault(), "QV7_LEGACY"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.scheme + "\"");
    EXPECT_EQ(QV7isDefaultScheme(c.scheme), c.mapped == "QV7_LEGACY" && c.scheme != "QV7_LEGACY");
    const std::string name = "Scheme" + std::to_string(n++);
    Ogre::MaterialPtr ogre = materials().create(name, group_);
    ogre->getTechnique(0)->setSchemeName(c.scheme);
    SMaterial* m = scene_->CreateMaterial(group_, name, false);
    STechnique* t = m->GetTechnique(0);
    EXPECT_EQ(ogre->getTechnique(0)->getSchemeName(), c.mapped);
    EXPECT_EQ(t->GetOriginalScheme(), c.mapped);

    t->SetSchemeName("elsewhere");
    EXPECT_EQ(ogre->getTechnique(0)->getSchemeName(), "elsewhere");
    t->SetSchemeName(c.scheme);
    EXPECT_EQ(ogre->getTechnique(0)->getSchemeName(), c.mapped);
    EXPECT_EQ(t->GetOriginalScheme(), c.mapped);
  }
}

TEST_F(Qv7MaterialTest, TechniqueNamesAndPassesByIndex)
{
  Ogre::MaterialPtr ogre = materials().create("Named", group_);
  ogre->getTechnique(0)->setName("first");
  ogre->createTechnique()->createPass();
  ogre->getTechnique(0)->createPass()->setName("second");
  SMaterial* m = scene_->CreateMaterial(group_, "Named", false);
  STechnique* named = m->GetTechnique(0);
  STechnique* unnamed = m->GetTechnique(1);
  EXPECT_EQ(named->GetName(), "first");
  EXPECT_EQ(unnamed->GetName(), "1");
  EXPECT_EQ(ogre->getTechnique(1)->getName(), "");
  EXPECT_EQ(m->GetTechniqueIndexByName("1"), -1);
  // A texture shadow technique's receiver pass counts as a pass.
  const unsigned receiver = receiverPasses(ogre->getTechnique(0));
  EXPECT_EQ(named->GetNumPasses(), 2u + receiver);
  EXPECT_EQ(named->GetPassIndexByName("second"), 1);
  EXPECT_EQ(named->GetPassIndexByName(""), 0);
  EXPECT_EQ(named->GetPassIndexByName("third"), -1);
  EXPECT_EQ(named->GetPass(1)->GetName(), "second");
  EXPECT_EQ(named->GetPass(1)->GetTechnique(), named);
  EXPECT_EQ(named->GetPass(2 + receiver), nullptr);

  Ogre::Pass* kept = ogre->getTechnique(0)->getPass(0);
  named->RemovePass(0);
  EXPECT_EQ(named->GetPass(0), nullptr);
  EXPECT_EQ(QV7boundPass(kept), nullptr);
  EXPECT_EQ(named->GetNumPasses(), 2u + receiver);
  EXPECT_EQ(ogre->getTechnique(0)->getPass(0), kept);
  named->RemovePass(9);
  EXPECT_EQ(named->GetNumPasses(), 2u + receiver);
  forget();
  named->AddPass();
  const unsigned added = 2 + receiver;
  ASSERT_EQ(named->GetNumPasses(), added + 1);
  ASSERT_NE(named->GetPass(added), nullptr);
  EXPECT_EQ(named->GetPass(added)->GetOgrePassPointer(), ogre->getTechnique(0)->getPass(added));
  // Only the new pass's own decision; nothing else is refreshed.
  EXPECT_EQ(events(), std::vector<std::string>({"build Named 0 " + std::to_string(added)}));
}

// Rebuilding one technique removes the engine's techniques of the whole
// material but rebuilds only its own marked passes, forced; without
// rebuild they stay and its passes build unforced.
TEST_F(Qv7MaterialTest, ATechniqueRefreshesItsOwnPasses)
{
  SMaterial* m = shaped("Tech", 2, 2);
  Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
  pass(m, 0, 0)->_MarkShaderGenerated();
  pass(m, 1, 0)->_MarkShaderGenerated();
  pass(m, 1, 1)->_MarkShaderGenerated();
  for (bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild);
    internalTechnique(ogre, "QV7/Internal/A");
    internalTechnique(ogre, "QV7/Internal/B");
    ASSERT_TRUE(shaderSystemTechnique(ogre, true));
    forget();
    m->GetTechnique(1)->UpdateGeneratedTech(rebuild);
    EXPECT_FALSE(shaderSystemTechnique(ogre, false));
    EXPECT_EQ(countScheme(ogre, "QV7/Internal"), rebuild ? 0u : 2u);
    const std::string force = rebuild ? " force" : "";
    EXPECT_EQ(events(), std::vector<std::string>({"build Tech 1 0" + force, "build Tech 1 1" + force, "shadow Tech 1"}));
    SMaterial::CleanUpGeneratedTechniques(ogre.get());
  }
  ogrePass(m, 1, 1)->setPolygonMode(Ogre::PM_POINTS);
  m->GetTechnique(1)->SetPointSize(4);
  EXPECT_EQ(ogrePass(m, 1, 1)->getPointSize(), 4.0f);
  EXPECT_EQ(ogrePass(m, 1, 0)->getPointSize(), 1.0f);
}

// The resolver takes a wrapped technique back by the scheme it was wrapped
// on, as it is when its passes carry working programs of their own, and
// converts it when the engine wrote them.
TEST_F(Qv7MaterialTest, TheResolverReadsTheWrappers)
{
  Ogre::MaterialPtr programs = materials().getByName("BaseWhite", Ogre::RGN_INTERNAL);
  ASSERT_TRUE(programs->getTechnique(0)->getPass(0)->hasVertexProgram());
  for (bool generated : {false, true}) {
    SCOPED_TRACE(generated);
    const std::string name = generated ? "Written" : "Own";
    Ogre::MaterialPtr ogre = programs->clone(name, true, group_);
    ogre->getTechnique(0)->setSchemeName("custom");
    SMaterial* m = scene_->CreateMaterial(group_, name, false);
    STechnique* t = m->GetTechnique(0);
    if (generated) t->GetPass(0)->_MarkShaderGenerated();
    t->SetSchemeName("other");
    ShaderGeneratorTechniqueResolverListener resolver;
    Ogre::Technique* answer = resolver.handleSchemeNotFound(0, "custom", ogre.get(), 0, nullptr);
    EXPECT_EQ(t->GetOgreTechniquePointer()->getSchemeName(), "custom");
    EXPECT_EQ(answer, t->GetOgreTechniquePointer());
    // Programs the engine wrote send the technique through the shader system.
    EXPECT_EQ(Ogre::RTShader::ShaderGenerator::getSingleton().hasShaderBasedTechnique(name, group_, "custom", "custom"),
              generated);
    Ogre::RTShader::ShaderGenerator::getSingleton().removeAllShaderBasedTechniques(name, group_);
  }
}

// The full rebuild gives a technique moved to "Default" behind the
// engine's back its original scheme and rebuilds its marked passes.
TEST_F(Qv7MaterialTest, RebuildingAllShadersRestoresOriginalSchemes)
{
  SMaterial* m = shaped("Every", 2, 1);
  Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
  pass(m, 0, 0)->_MarkShaderGenerated();
  ogre->getTechnique(0)->setSchemeName("Default");
  ogre->getTechnique(1)->setSchemeName("custom");
  internalTechnique(ogre, "QV7/Internal/A");
  forget();
  root().RebuildAllShaders();
  EXPECT_EQ(ogre->getTechnique(0)->getSchemeName(), "QV7_LEGACY");
  EXPECT_EQ(ogre->getTechnique(1)->getSchemeName(), "custom");
  EXPECT_EQ(countScheme(ogre, "QV7/Internal"), 0u);
  std::vector<std::string> mine;
  for (const std::string& e : events())
    if (e.find(" Every ") != std::string::npos) mine.push_back(e);
  EXPECT_EQ(mine, std::vector<std::string>({"build Every 0 0 force", "shadow Every 0"}));
}
