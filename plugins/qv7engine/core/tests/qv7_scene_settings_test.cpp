// Scene resource scripts re-parsed from files of the scene's group, the
// unloaders' reading of definition lines, the shadow, ambient and IBL
// settings, and the ray cast against one entity.
#include <OgreCompositorManager.h>
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreMovableObject.h>
#include <OgreParticleSystemManager.h>
#include <OgreTechnique.h>

#include <fstream>

#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"

using namespace QV7;

class Qv7SceneSettingsTest : public Qv7NodeFixture {
 protected:
  // Scripts are written into a directory of the test's own, a location of
  // the scene's group.
  // The group indexes a location's files when the location is added: a new
  // file name comes with a location of its own.
  void writeScript(const std::string& file, const std::string& text)
  {
    const std::string dir = dir_ + "/scripts/" + file;
    const bool fresh = !fs::exists(dir);
    fs::create_directories(dir);
    writeFile(dir + "/" + file, text);
    if (fresh)
      Ogre::ResourceGroupManager::getSingleton().addResourceLocation(dir, "KivoFileSystem", scene()->GetGroupName());
  }
  Ogre::MaterialPtr material(const std::string& name)
  {
    return Ogre::MaterialManager::getSingleton().getByName(name, scene()->GetGroupName());
  }
};

namespace {
std::string redOrGreen(const std::string& name, const char* colour)
{
  return "material \"" + name + "\"\n{\n  technique\n  {\n    pass\n    {\n      diffuse " + colour +
         "\n    }\n  }\n}\n";
}
}  // namespace

TEST_F(Qv7SceneSettingsTest, AMaterialScriptInUseIsUnloadedAndParsedAgainIntoTheScene)
{
  SScene* s = scene();
  const std::string g = s->GetGroupName();
  writeScript("re.material", redOrGreen("Fix/Re", "1 0 0 1"));
  ASSERT_TRUE(s->ParseResourceScript(g, "re.material", SResource::QV7_RESOURCE_MATERIAL));
  Ogre::MaterialPtr first = material("Fix/Re");
  ASSERT_TRUE(first);
  SMaterial* engine = s->GetMaterial(g, "Fix/Re", false);
  ASSERT_NE(engine, nullptr);
  SEntity* e = fileEntity("user");
  e->getOgreEntityPointer()->setMaterial(first);

  writeScript("re.material", redOrGreen("Fix/Re", "0 1 0 1"));
  ASSERT_TRUE(s->ParseResourceScript(g, "re.material", SResource::QV7_RESOURCE_MATERIAL));
  Ogre::MaterialPtr second = material("Fix/Re");
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get()) << "removed and made again";
  EXPECT_EQ(s->GetMaterial(g, "Fix/Re", false), engine);
  EXPECT_EQ(engine->getOgreMaterialPointer(), second);
  EXPECT_EQ(second->getTechnique(0)->getPass(0)->getDiffuse(), Ogre::ColourValue(0, 1, 0, 1));
  EXPECT_EQ(SResourceLoader::getSingleton().GetResourceScene(), nullptr);

  // A missing file: the line, false, and the loader lets go of the scene.
  takeLines();
  EXPECT_FALSE(s->ParseResourceScript(g, "absent.material", SResource::QV7_RESOURCE_MATERIAL));
  EXPECT_TRUE(logged(takeLines(), 2, "QV7 Error while parsing absent.material : "));
  EXPECT_EQ(SResourceLoader::getSingleton().GetResourceScene(), nullptr);

  // A mesh of the name already loaded stays and is used.
  Ogre::Mesh* mesh = e->GetMesh().get();
  EXPECT_TRUE(s->ParseResourceScript(g, "robot.mesh", SResource::QV7_RESOURCE_MESH));
  EXPECT_EQ(Ogre::MeshManager::getSingleton().getByName("robot.mesh", g).get(), mesh);
  EXPECT_TRUE(mesh->isLoaded());
}

TEST_F(Qv7SceneSettingsTest, TheUnloadersReadNamesFromDefinitionLines)
{
  SScene* s = scene();
  const std::string g = s->GetGroupName();
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  for (const char* name : {"Fix/Colon", "Fix/Plain", "\"Fix", "Fix A", "Fix/Ref"}) materials.create(name, g);
  writeScript("lines.material",
              "  MATERIAL: \"Fix/Colon\"\n"
              "material Fix/Plain\n"
              "material \"Fix A\"\n"
              "vertex_program_ref Fix/Ref\n"
              "material\n");
  EXPECT_TRUE(s->UnloadMaterials("lines.material", g));
  EXPECT_FALSE(material("Fix/Colon")) << "quotes taken off";
  EXPECT_FALSE(material("Fix/Plain"));
  EXPECT_FALSE(material("\"Fix")) << "the quoted name cut at its blank keeps its opening quote";
  EXPECT_TRUE(material("Fix A"));
  EXPECT_TRUE(material("Fix/Ref"));
  EXPECT_FALSE(s->UnloadMaterials("absent.material", g));
  takeLines();
  EXPECT_FALSE(s->UnloadMaterials("", g));
  EXPECT_FALSE(s->UnloadCompositors("", g));
  const auto lines = takeLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), LoggedLine{2, "Filename is empty.\n"}), 2);
  EXPECT_FALSE(SScene::UnloadResource(static_cast<Ogre::ResourceManager*>(nullptr), "x", g));
  EXPECT_TRUE(SScene::UnloadResource(&materials, "Fix/None", g));
}

TEST_F(Qv7SceneSettingsTest, CompositorAndParticleScriptsParseAgainWithoutDuplicates)
{
  SScene* s = scene();
  const std::string g = s->GetGroupName();
  writeScript("fix.compositor",
              "compositor Fix/Comp\n{\n  technique\n  {\n    target_output\n    {\n      input none\n"
              "      pass clear\n      {\n      }\n    }\n  }\n}\n");
  writeScript("fix.particle", "particle_system Fix/Smoke\n{\n  quota 10\n}\n");
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    takeLines();
    EXPECT_TRUE(s->ParseResourceScript(g, "fix.compositor", SResource::QV7_RESOURCE_COMPOSITOR));
    EXPECT_TRUE(s->ParseResourceScript(g, "fix.particle", SResource::QV7_RESOURCE_PARTICLE_SYSTEM));
    EXPECT_FALSE(logged(takeLines(), 2, "QV7 Error while parsing"));
    EXPECT_TRUE(Ogre::CompositorManager::getSingleton().getByName("Fix/Comp", g));
    ASSERT_NE(Ogre::ParticleSystemManager::getSingleton().getTemplate("Fix/Smoke"), nullptr);
    EXPECT_EQ(Ogre::ParticleSystemManager::getSingleton().getTemplate("Fix/Smoke")->getParticleQuota(), 10u);
  }
  EXPECT_TRUE(s->UnloadParticles("fix.particle", g));
  EXPECT_EQ(Ogre::ParticleSystemManager::getSingleton().getTemplate("Fix/Smoke"), nullptr);
  EXPECT_TRUE(s->UnloadCompositors("fix.compositor", g));
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().getByName("Fix/Comp", g));
}

// Both program kinds parse their script as material scripts are parsed;
// what goes first is the GPU program manager's program named after the file.
TEST_F(Qv7SceneSettingsTest, ProgramScriptsDefineTheirProgramsAfterTheFilesOwnProgramGoes)
{
  SScene* s = scene();
  const std::string g = s->GetGroupName();
  writeScript("fix.glsles", "void main() { gl_Position = vec4(0.0); }\n");
  writeScript("fix.program", "vertex_program Fix/VP glsles\n{\n  source fix.glsles\n}\n");
  Ogre::GpuProgramManager& programs = Ogre::GpuProgramManager::getSingleton();
  for (int type : {SResource::QV7_RESOURCE_GPUPROGRAM, SResource::QV7_RESOURCE_HIGHLEVELGPUPROGRAM}) {
    SCOPED_TRACE(type);
    takeLines();
    EXPECT_TRUE(s->ParseResourceScript(g, "fix.program", type));
    const auto lines = takeLines();
    EXPECT_FALSE(logged(lines, 2, "QV7 Error while parsing")) << (lines.empty() ? std::string() : lines.back().text);
    const Ogre::GpuProgramPtr program = programs.getByName("Fix/VP", g);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->getSourceFile(), "fix.glsles");
    EXPECT_EQ(program->getType(), Ogre::GPT_VERTEX_PROGRAM);
    // The next kind parses a fresh definition (a high-level program is the
    // high-level manager's to remove).
    Ogre::HighLevelGpuProgramManager::getSingleton().remove("Fix/VP", g);
  }
  // A program of the GPU program manager named after the file goes first.
  programs.createProgram("fix.program", g, "fix.glsles", Ogre::GPT_VERTEX_PROGRAM, "glsles");
  ASSERT_TRUE(programs.getByName("fix.program", g));
  EXPECT_TRUE(s->ParseResourceScript(g, "fix.program", SResource::QV7_RESOURCE_GPUPROGRAM));
  EXPECT_FALSE(programs.getByName("fix.program", g));
  EXPECT_TRUE(programs.getByName("Fix/VP", g));
  Ogre::HighLevelGpuProgramManager::getSingleton().remove("Fix/VP", g);
}

TEST_F(Qv7SceneSettingsTest, ShadowAmbientAndImageBasedLightingSettings)
{
  SScene* s = scene();
  EXPECT_EQ(s->GetShadowQuality(), 768) << "the shadow manager's";
  s->SetShadowQuality(2048);
  EXPECT_EQ(s->GetShadowQuality(), 2048);
  s->SetShadowType(1);
  EXPECT_EQ(s->GetShadowType(), 1);
  // Cascaded shadows, then a number no technique answers to: none.
  s->SetShadowType(3);
  EXPECT_EQ(s->GetShadowType(), 3);
  s->SetShadowType(5);
  EXPECT_EQ(s->GetShadowType(), 0);
  s->SetAmbientLight(Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1));
  EXPECT_EQ(s->GetOgreScenePointer()->getAmbientLight(), Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1));
  EXPECT_EQ(s->GetAmbientLight(), Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1));

  takeLines();
  s->SetDefaultIBL("absent.png");
  EXPECT_TRUE(logged(takeLines(), 2, "SScene::SetDefaultIBL error: "));
  EXPECT_FALSE(s->GetDefaultIBL());
  s->SetDefaultIBL("");
  EXPECT_FALSE(s->GetDefaultIBL());

  // The scene manager's distances reach every light without one of its
  // own: a directional light's far clip is the extrusion distance.
  SLight* point = s->CreateLight("point");
  SLight* sun = s->CreateLight("sun");
  sun->SetType(SLight::SL_DIRECTIONAL);
  SLight* own = s->CreateLight("own");
  own->SetShadowFarDistance(30);
  QV7sceneCalls().clear();
  s->GetOgreScenePointer()->setShadowFarDistance(80);
  s->GetOgreScenePointer()->setShadowDirectionalLightExtrusionDistance(300);
  s->UpdateLightsShadowParameters();
  // The environment's sun and then its moon get the same pair.
  for (SSkyLight* light : {s->GetEnvironment()->GetSun(), s->GetEnvironment()->GetMoon()}) {
    EXPECT_EQ(light->GetOgreLight()->getShadowFarDistance(), 80) << light->GetName();
    EXPECT_FLOAT_EQ(light->GetOgreLight()->getShadowNearClipDistance(), 0.1f) << light->GetName();
    EXPECT_EQ(light->GetOgreLight()->getShadowFarClipDistance(), 300) << light->GetName();
  }
  EXPECT_EQ(point->GetShadowFarDistance(), 80);
  EXPECT_EQ(point->GetOgreLightPointer()->getShadowFarClipDistance(), 80);
  EXPECT_EQ(sun->GetOgreLightPointer()->getShadowFarClipDistance(), 300);
  EXPECT_EQ(own->GetShadowFarDistance(), 30);
  EXPECT_EQ(own->GetOgreLightPointer()->getShadowFarClipDistance(), 80);
}

TEST_F(Qv7SceneSettingsTest, TheRayCastAgainstOneEntityFindsItBehindOthersWithinTheNearestTwenty)
{
  SScene* s = scene();
  // A row of cubes along -Z, 200 apart; the ray starts in front of them.
  std::vector<SEntity*> row;
  for (int i = 0; i < 22; i++) {
    SEntity* cube = s->CreateEntity("cube" + std::to_string(i), SEntity::PT_CUBE);
    cube->SetPosition({0, 0, -200.0f * i});
    row.push_back(cube);
  }
  s->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  const Ogre::Ray ray({0, 0, 500}, {0, 0, -1});
  row[0]->getOgreEntityPointer()->setVisible(false);
  SRaycastResult result;
  s->GetSimpleRayCast(ray, row[1], result);
  EXPECT_EQ(result.entity, row[1]);
  EXPECT_EQ(result.scene, s);
  EXPECT_EQ(result.sceneName, "main");
  EXPECT_EQ(result.entityName, "cube1");
  EXPECT_NEAR(result.distance, 500 + 200 - 51, 1.5f);
  EXPECT_TRUE(near3(result.position, ray.getPoint(result.distance)));
  // The 21st entity along the ray is beyond the 20 nearest.
  SRaycastResult untouched;
  s->GetSimpleRayCast(ray, row[20], untouched);
  EXPECT_EQ(untouched.entity, nullptr);
  EXPECT_EQ(untouched.distance, -1);
  SRaycastResult within;
  s->GetSimpleRayCast(ray, row[19], within);
  EXPECT_EQ(within.entity, row[19]);
}
