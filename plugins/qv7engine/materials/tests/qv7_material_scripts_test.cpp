// Material scripts written by the serializer: where they go over the
// machine's partitions, which materials they hold, the state the written
// materials are in while written and after, a serializer that fails, and
// the re-parse of a script written this way.
#include <OgreDataStream.h>
#include <OgreMaterialManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "kernel/partition.h"
#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"
#include "plugins/qv7engine/materials/tests/qv7_texture_draw.h"

using namespace QV7;

namespace {
Ogre::MaterialManager& materials() { return Ogre::MaterialManager::getSingleton(); }

// Each material one technique of the default scheme with one
// fixed-function pass of that diffuse colour.
std::string script(const std::vector<std::pair<std::string, std::string>>& named)
{
  std::string text;
  for (const auto& [name, diffuse] : named)
    text += "material \"" + name + "\"\n{\n  technique\n  {\n    pass\n    {\n      diffuse " + diffuse +
            "\n    }\n  }\n}\n";
  return text;
}

void* noPartitions(const char* name)
{
  return std::string(name) == "FirstPack" ? nullptr : qv7Extra(name);
}
}  // namespace

class Qv7MaterialScriptsTest : public Qv7MaterialTest {
 protected:
  void SetUp() override
  {
    Qv7MaterialTest::SetUp();
    if (HasFatalFailure()) return;
    first_ = dir_ + "/disk1/";
    second_ = dir_ + "/disk2/";
    fs::create_directories(first_);
    fs::create_directories(second_);
    std::strcpy(parts_[0].path, first_.c_str());
    std::strcpy(parts_[1].path, second_.c_str());
    parts_[0].next = &parts_[1];
    qv7Dirs().partitions = &parts_[0];
  }
  void TearDown() override
  {
    qv7Dirs().partitions = nullptr;
    Qv7MaterialTest::TearDown();
  }

  // The file written and parsed into the group under that very name,
  // which becomes its materials' origin.
  void parse(const std::string& path, const std::string& text, const std::string& group = "")
  {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, text);
    Ogre::DataStreamPtr stream(OGRE_NEW Ogre::MemoryDataStream(path, const_cast<char*>(text.data()), text.size(),
                                                                false, true));
    if (group.empty())
      scene_->ParseResourceScript(stream, group_);
    else
      materials().parseScript(stream, group);
  }
  SMaterial* wrapped(const std::string& name) { return scene_->GetMaterial(group_, name, false); }

  std::string first_, second_;
  std::array<Packdir, 2> parts_{};
};

// Where scripts go: re-based from any partition under the first, with the
// directories made; anything else as given, making nothing.
TEST_F(Qv7MaterialScriptsTest, OutputPathsFollowThePartitionThatBeginsThePath)
{
  struct Case {
    const char* what;
    std::string path, expected;
    bool dirMade;
  };
  const std::string outside = dir_ + "/elsewhere/deep/x.material";
  const std::string inside = dir_ + "/wrap" + second_ + "y/z.material";
  const std::vector<Case> cases = {
      {"first partition", first_ + "a/b.material", first_ + "a/b.material", true},
      {"second partition", second_ + "c/d/e.material", first_ + "c/d/e.material", true},
      {"backslashes", dir_ + "\\disk2\\f.material", first_ + "f.material", true},
      {"no partition", outside, outside, false},
      {"directory not at the start", inside, inside, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SMaterial::ScriptOutputPath(c.path), c.expected);
    EXPECT_EQ(fs::is_directory(fs::path(c.expected).parent_path()), c.dirMade);
  }
  EXPECT_FALSE(fs::exists(first_ + "wrap")) << "no mangled remainder under the first partition";

  table_.slot[45] = reinterpret_cast<void*>(&noPartitions);
  const std::string given = second_ + "g/h.material";
  EXPECT_EQ(SMaterial::ScriptOutputPath(given), given);
  EXPECT_FALSE(fs::exists(second_ + "g"));
}

// The empty path is the material's own script, with every loaded
// material of its group from there, in creation order; the rewrite takes
// them from every group.
TEST_F(Qv7MaterialScriptsTest, AScriptHoldsItsGroupsMaterialsOfThatOriginInCreationOrder)
{
  ASSERT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(group_));
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Elsewhere");
  const std::string origin = second_ + "lib/two.material";
  parse(origin, script({{"S/Alpha", "1 0 0 1"}, {"S/Beta", "0 1 0 1"}}));
  parse(second_ + "lib/other.material", script({{"S/Gamma", "0 0 1 1"}}));
  parse(origin, script({{"S/Delta", "1 1 0 1"}}), "Elsewhere");
  SMaterial* beta = wrapped("S/Beta");
  ASSERT_NE(beta, nullptr);
  ASSERT_EQ(beta->getOgreMaterialPointer()->getOrigin(), origin);
  EXPECT_EQ(SMaterial::CountMaterialsInScript(origin), 3);

  beta->WriteMaterialFile("");
  const std::string written = readFile(first_ + "lib/two.material");
  ASSERT_NE(written.find("S/Alpha"), std::string::npos) << written;
  EXPECT_LT(written.find("S/Alpha"), written.find("S/Beta"));
  EXPECT_EQ(written.find("S/Gamma"), std::string::npos);
  EXPECT_EQ(written.find("S/Delta"), std::string::npos) << "another group";

  SMaterial::UpdateMaterialScript(origin);
  const std::string rewritten = readFile(first_ + "lib/two.material");
  EXPECT_NE(rewritten.find("S/Alpha"), std::string::npos);
  EXPECT_NE(rewritten.find("S/Delta"), std::string::npos);
  EXPECT_EQ(rewritten.find("S/Gamma"), std::string::npos);

  // Exact comparisons only.
  std::string upper = origin;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(SMaterial::CountMaterialsInScript(upper), 0);
  EXPECT_EQ(SMaterial::CountMaterialsInScript(dir_ + "/disk2//lib/two.material"), 0);
  Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Elsewhere");
}

// A material made in code joins the script of the path, last, and belongs
// to it from then on; without path nor origin nothing is written.
TEST_F(Qv7MaterialScriptsTest, AMaterialMadeInCodeJoinsTheScriptOfThePath)
{
  const std::string path = first_ + "made/new.material";
  parse(path, script({{"N/Old", "0.5 0.5 0.5 1"}}));
  SMaterial* made = shaped("N/Code", 1, 1);
  ASSERT_TRUE(made->getOgreMaterialPointer()->getOrigin().empty());
  made->WriteMaterialFile(path);
  EXPECT_EQ(made->getOgreMaterialPointer()->getOrigin(), path);
  EXPECT_EQ(SMaterial::CountMaterialsInScript(path), 2);
  const std::string written = readFile(path);
  ASSERT_NE(written.find("N/Old"), std::string::npos) << written;
  EXPECT_LT(written.find("N/Old"), written.find("N/Code"));

  SMaterial* none = shaped("N/None", 1, 1);
  const auto entries = [] {
    return std::distance(fs::directory_iterator(fs::current_path()), fs::directory_iterator());
  };
  const auto before = entries();
  EXPECT_NO_THROW(none->WriteMaterialFile(""));
  EXPECT_TRUE(none->getOgreMaterialPointer()->getOrigin().empty());
  EXPECT_EQ(entries(), before);
}

// What the export takes off every written material and puts back: the
// state a hand-written script has goes to the file, the generated one
// stays in memory; a serializer that throws restores as well.
class Qv7MaterialScriptStateTest : public Qv7MaterialScriptsTest {
 protected:
  // "St/Parsed" from a script (its technique on "QV7_LEGACY", its pass
  // served by the engine), "St/Made" with a technique on the shader
  // system's scheme and an engine technique between two techniques of
  // its own, and "St/Apart", loaded from no script.
  void SetUp() override
  {
    Qv7MaterialScriptsTest::SetUp();
    if (HasFatalFailure()) return;
    path_ = first_ + "state.material";
    parse(path_, script({{"St/Parsed", "0.2 0.4 0.6 1"}}));
    parsed_ = wrapped("St/Parsed");
    ASSERT_NE(parsed_, nullptr);
    Ogre::MaterialPtr m = materials().create("St/Made", group_);
    m->removeAllTechniques();
    m->createTechnique()->setSchemeName(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
    m->getTechnique(0)->createPass();
    internalTechnique(m, "QV7/Internal/Test");
    m->createTechnique()->createPass();
    made_ = scene_->CreateMaterial(group_, "St/Made", false);
    made_->getOgreMaterialPointer()->_notifyOrigin(path_);
    apart_ = shaped("St/Apart", 1, 1);
    for (SMaterial* w : {parsed_, made_, apart_})
      for (unsigned t = 0; t < w->GetNumTechniques(); t++)
        if (STechnique* technique = w->GetTechnique(t))
          for (unsigned p = 0; p < technique->GetNumPasses(); p++)
            if (SPass* wrappedPass = technique->GetPass(p)) wrappedPass->BuildShader(true);  // receivers have none
    ASSERT_TRUE(pass(parsed_, 0, 0)->IsShaderGenerated());
    for (SMaterial* w : {parsed_, apart_}) ASSERT_TRUE(shaderSystemTechnique(w->getOgreMaterialPointer(), true));
    forget();
  }

  struct Seen {
    std::vector<std::string> schemes;
    std::vector<std::string> programs;  // vertex and fragment names, pass by pass
    std::vector<std::string> ownPrograms;  // the same of the techniques not the engine's
    std::set<const Ogre::Technique*> techniques;
  };
  static Seen seen(SMaterial* w)
  {
    Seen s;
    for (Ogre::Technique* t : w->getOgreMaterialPointer()->getTechniques()) {
      s.schemes.push_back(t->getSchemeName());
      s.techniques.insert(t);
      const bool own = t->getSchemeName().find("QV7/Internal") == std::string::npos;
      for (Ogre::Pass* p : t->getPasses())
        for (const std::string& name : {p->hasVertexProgram() ? p->getVertexProgramName() : "",
                                        p->hasFragmentProgram() ? p->getFragmentProgramName() : ""}) {
          s.programs.push_back(name);
          if (own) s.ownPrograms.push_back(name);
        }
    }
    return s;
  }
  static bool anyProgram(const Seen& s)
  {
    return std::any_of(s.programs.begin(), s.programs.end(), [](const std::string& n) { return !n.empty(); });
  }

  // Checks the state after a write, failed or not.
  void expectRestored(const Seen& parsedBefore, const Seen& madeBefore)
  {
    const std::string shaderGen = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
    const std::string back = QV7isDefaultScheme(shaderGen) ? std::string("QV7_LEGACY") : shaderGen;
    const Seen parsedAfter = seen(parsed_);
    EXPECT_EQ(parsedAfter.schemes, std::vector<std::string>{"QV7_LEGACY"});
    EXPECT_EQ(parsedAfter.programs, parsedBefore.programs);
    EXPECT_TRUE(anyProgram(parsedAfter));
    const Seen madeAfter = seen(made_);
    EXPECT_EQ(madeAfter.schemes, (std::vector<std::string>{back, "QV7_LEGACY"})) << "the engine technique went";
    EXPECT_EQ(made_->GetTechnique(2), nullptr);
    EXPECT_EQ(madeAfter.programs, madeBefore.ownPrograms);
    EXPECT_NE(madeBefore.programs, madeBefore.ownPrograms) << "the engine technique had programs";

    // Each written technique's shadows cleaned before the write, brought
    // back after it; no other material's touched.
    std::vector<const Ogre::Technique*> cleaned, updated;
    for (const Qv7RecordingShadow::MaterialCall& call : recording_->calls) {
      if (!call.update) {
        EXPECT_TRUE(updated.empty()) << "a clean after the first update";
      }
      (call.update ? updated : cleaned).push_back(call.technique);
    }
    const std::vector<const Ogre::Technique*> written = {parsed_->getOgreMaterialPointer()->getTechnique(0),
                                                         made_->getOgreMaterialPointer()->getTechnique(0),
                                                         made_->getOgreMaterialPointer()->getTechnique(1)};
    EXPECT_EQ(cleaned, written);
    EXPECT_EQ(updated, written);
    // The rebuilds after the write are forced.
    ASSERT_FALSE(QV7shaderBuilds().empty());
    for (const auto& [p, force] : QV7shaderBuilds()) EXPECT_TRUE(force);

    for (SMaterial* w : {parsed_, apart_})
      EXPECT_FALSE(shaderSystemTechnique(w->getOgreMaterialPointer(), false)) << w->GetName();
  }

  std::string path_;
  SMaterial* parsed_ = nullptr;
  SMaterial* made_ = nullptr;
  SMaterial* apart_ = nullptr;
};

TEST_F(Qv7MaterialScriptStateTest, TheFileHoldsTheHandWrittenFormAndMemoryTheGeneratedOne)
{
  const Seen parsedBefore = seen(parsed_);
  const Seen madeBefore = seen(made_);
  ASSERT_TRUE(anyProgram(parsedBefore));
  parsed_->WriteMaterialFile("");
  const std::string file = readFile(path_);
  ASSERT_NE(file.find("St/Parsed"), std::string::npos) << file;
  EXPECT_LT(file.find("St/Parsed"), file.find("St/Made"));
  EXPECT_EQ(file.find("St/Apart"), std::string::npos);
  EXPECT_EQ(file.find("QV7/Internal"), std::string::npos) << file;
  EXPECT_EQ(file.find("QV7_LEGACY"), std::string::npos) << file;
  EXPECT_EQ(file.find(Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME), std::string::npos) << file;
  EXPECT_EQ(file.find("program_ref"), std::string::npos) << file;
  for (const std::string& name : parsedBefore.programs)
    if (!name.empty()) {
      EXPECT_EQ(file.find(name), std::string::npos) << name;
    }
  expectRestored(parsedBefore, madeBefore);
  // The next frame on the shader system's scheme makes them again.
  qv7DrawMaterial(scene_->GetOgreScenePointer(), group_, parsed_->getOgreMaterialPointer(), 4);
  EXPECT_TRUE(shaderSystemTechnique(parsed_->getOgreMaterialPointer(), false));
}

// A file that cannot be made: the same restore, then the renderer's
// exception.
TEST_F(Qv7MaterialScriptStateTest, AFailedWriteRestoresBeforeTheExceptionGoesOn)
{
  const Seen parsedBefore = seen(parsed_);
  const Seen madeBefore = seen(made_);
  writeFile(first_ + "blocker", "a file where a directory should be");
  made_->getOgreMaterialPointer()->_notifyOrigin(first_ + "blocker/state.material");
  parsed_->getOgreMaterialPointer()->_notifyOrigin(first_ + "blocker/state.material");
  try {
    parsed_->WriteMaterialFile("");
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::Exception& e) {
    EXPECT_NE(e.getFullDescription().find("Cannot create material file."), std::string::npos)
        << e.getFullDescription();
  }
  expectRestored(parsedBefore, madeBefore);
}

// A rewrite of a path no material came from prepares nothing and throws
// the serializer's empty queue.
TEST_F(Qv7MaterialScriptStateTest, ARewriteOfNoMaterialsScriptThrowsAndTouchesNone)
{
  EXPECT_THROW(SMaterial::UpdateMaterialScript(first_ + "none.material"), Ogre::Exception);
  EXPECT_TRUE(recording_->calls.empty());
  EXPECT_TRUE(QV7shaderBuilds().empty());
  EXPECT_FALSE(fs::exists(first_ + "none.material"));
  EXPECT_NO_THROW(SMaterial::UpdateMaterialScript(""));
}

// A script written by the export is parsed again in place: the wrapper
// follows the new renderer material, which holds what was exported.
TEST_F(Qv7MaterialScriptsTest, AWrittenScriptIsParsedAgainIntoTheSameWrappers)
{
  // Parsed under its bare name from a location, as resource scripts are.
  const std::string location = first_ + "re";
  fs::create_directories(location);
  writeFile(location + "/re.material", script({{"Re/One", "1 0 0 1"}, {"Re/Two", "0 0 1 1"}}));
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(location, "KivoFileSystem", group_);
  ASSERT_TRUE(scene_->ParseResourceScript(group_, "re.material", SResource::QV7_RESOURCE_MATERIAL));
  SMaterial* one = wrapped("Re/One");
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(one->getOgreMaterialPointer()->getOrigin(), "re.material");
  one->SetDiffuseColor(0, 1, 0, 1);
  // A bare name lies in no partition: it is written where the process runs.
  one->WriteMaterialFile("");
  fs::copy_file("re.material", location + "/re.material", fs::copy_options::overwrite_existing);

  const Ogre::MaterialPtr old = one->getOgreMaterialPointer();
  ASSERT_TRUE(scene_->ParseResourceScript(group_, "re.material", SResource::QV7_RESOURCE_MATERIAL));
  EXPECT_EQ(wrapped("Re/One"), one);
  EXPECT_NE(one->getOgreMaterialPointer().get(), old.get());
  EXPECT_EQ(one->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getDiffuse(), Ogre::ColourValue(0, 1, 0, 1));
  ASSERT_NE(one->GetTechnique(0), nullptr);
  EXPECT_EQ(one->GetTechnique(0)->GetOgreTechniquePointer()->getSchemeName(), "QV7_LEGACY");
  SMaterial* two = wrapped("Re/Two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getDiffuse(), Ogre::ColourValue(0, 0, 1, 1));
  EXPECT_EQ(SMaterial::CountMaterialsInScript("re.material"), 2);
}
