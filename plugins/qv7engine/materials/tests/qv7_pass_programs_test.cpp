// A pass's program constants through its wrapper, on GLSL ES programs the
// test writes into a material script: the lists, the parsing of texts by
// each declared type, and automatic bindings.
#include <OgreGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreScriptCompiler.h>

#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

using namespace QV7;

namespace {
// Declared b before a: the lists go by name. arr is an array.
const char* const kScript = R"(
vertex_program test_params_vp glsles
{
    source test_params.vert
}
fragment_program test_params_fp glsles
{
    source test_params.frag
}
material Scripted
{
    technique
    {
        pass
        {
            vertex_program_ref test_params_vp
            {
            }
            fragment_program_ref test_params_fp
            {
            }
        }
    }
}
)";
// Each uniform takes part in the result, so a shader compiler has no reason to drop one as unused.
// Only elements 0 and 2 of arr are read, and the array still counts as three elements.
const char* const kVertex =
    "uniform mat4 wvp;\nuniform float b;\nuniform float a;\nuniform vec4 arr[3];\nattribute vec4 vertex;\n"
    "void main() { gl_Position = wvp * vertex * (a + b + arr[0].x + arr[2].y); }\n";
// One uniform for each case the parsing test needs: a single integer, integer and float vectors,
// and v2, whose type the setter does not parse. Removing one here breaks the list of names
// expected below.
const char* const kFragment =
    "precision mediump float;\nprecision mediump int;\nuniform int k;\nuniform ivec3 k3;\nuniform ivec4 k4;\n"
    "uniform vec3 v3;\nuniform vec4 v4;\nuniform vec2 v2;\n"
    "void main() { gl_FragColor = vec4(v3, float(k + k3.x + k4.y)) + v4 + vec4(v2, 0.0, 0.0); }\n";
}  // namespace

class Qv7PassProgramsTest : public Qv7MaterialTest {
 protected:
  void SetUp() override
  {
    Qv7MaterialTest::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the lines below would go on with a fixture that is half built.
    if (HasFatalFailure()) return;
    const std::string dir = dir_ + "/programs";
    fs::create_directories(dir);
    writeFile(dir + "/test_params.vert", kVertex);
    writeFile(dir + "/test_params.frag", kFragment);
    // The engine's archive: OGRE's own "FileSystem" one finds no file of
    // a test's folder under armhf emulation.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(dir, "KivoFileSystem", group_);
    // The stream reads the literal in place: it must not free the memory when closed, and it is
    // opened read-only, which is what makes the const_cast harmless.
    Ogre::DataStreamPtr script(new Ogre::MemoryDataStream("test.material", const_cast<char*>(kScript),
                                                          std::strlen(kScript), false, true));
    Ogre::ScriptCompilerManager::getSingleton().parseScript(script, group_);
    // The script has already defined a material of this name in the group, and the wrapper has to
    // stand on that one. The program name checked at the end of the set-up shows that it does.
    material_ = scene_->CreateMaterial(group_, "Scripted", false);
    ASSERT_NE(material_, nullptr);
    // Loading the material loads its programs too, and their named constants are what the tests
    // read and set.
    material_->getOgreMaterialPointer()->load();
    p_ = pass(material_, 0, 0);
    ASSERT_EQ(p_->GetOgrePassPointer()->getVertexProgramName(), "test_params_vp");
  }
  Ogre::GpuProgramParametersSharedPtr fragment() { return p_->GetOgrePassPointer()->getFragmentProgramParameters(); }
  // Copies n values starting at the constant's place in the parameter buffer. n must not exceed
  // the constant's own size, or the values of its neighbours are read as well. The name has to
  // exist, since OGRE throws for an unknown one.
  std::vector<float> floats(const std::string& name, size_t n)
  {
    const float* f = fragment()->getFloatPointer(fragment()->getConstantDefinition(name).physicalIndex);
    return {f, f + n};
  }
  std::vector<int> ints(const std::string& name, size_t n)
  {
    const int* i = fragment()->getIntPointer(fragment()->getConstantDefinition(name).physicalIndex);
    return {i, i + n};
  }
  // The map is ordered by its keys, so the names come out sorted and can be compared without
  // regard to the order of declaration.
  static std::vector<std::string> names(const Ogre::GpuNamedConstants& c)
  {
    std::vector<std::string> n;
    for (const auto& [name, def] : c.map) n.push_back(name);
    return n;
  }

  SMaterial* material_ = nullptr;
  SPass* p_ = nullptr;
};

TEST_F(Qv7PassProgramsTest, ListsLeaveOutTheFirstElementsOfArrays)
{
  EXPECT_FALSE(p_->IsShaderGenerated());
  const Ogre::GpuNamedConstants vertex = p_->GetVertexProgramParameters();
  // The array has a single entry: no "arr[0]" stands beside "arr", and its three elements show
  // only in arraySize.
  EXPECT_EQ(names(vertex), (std::vector<std::string>{"a", "arr", "b", "wvp"}));
  EXPECT_EQ(vertex.map.at("arr").arraySize, 3u);
  EXPECT_EQ(vertex.map.at("wvp").constType, Ogre::GCT_MATRIX_4X4);
  EXPECT_GT(vertex.floatBufferSize, 0u);
  EXPECT_EQ(names(p_->GetFragmentProgramParameters()),
            (std::vector<std::string>{"k", "k3", "k4", "v2", "v3", "v4"}));
  // No program: empty lists, and setters change nothing.
  SMaterial* bare = shaped("Bare", 1, 1, "basic");
  EXPECT_TRUE(pass(bare, 0, 0)->GetVertexProgramParameters().map.empty());
  EXPECT_TRUE(pass(bare, 0, 0)->GetFragmentProgramParameters().map.empty());
  // Nothing is checked after these two calls: the test passes when they return without throwing on
  // a pass that has no programs.
  pass(bare, 0, 0)->SetFragmentProgramParameter("k", "1");
  pass(bare, 0, 0)->SetVertexProgramAutoParameter("wvp", Ogre::GpuProgramParameters::ACT_TIME, 1);
}

TEST_F(Qv7PassProgramsTest, TextsAreParsedByTheDeclaredType)
{
  // A row fills one of the two vectors. The empty one skips its check, and the size of the filled
  // one is also the number of values read back.
  struct Case {
    const char* name;
    const char* text;
    std::vector<float> floats;  // or
    std::vector<int> ints;
  };
  // The rows run in order on one pass, so each starts from what the last one left. Bad text for k
  // keeps the 7 set before it, while for k3 and k4 it replaces 1 2 3 and 4 5 6 7 with zeros; two
  // numbers for the four of k4 count as bad text.
  const Case cases[] = {
      {"k", "7", {}, {7}},
      {"k", "x", {}, {7}},  // an integer keeps its value
      {"k3", "1 2 3", {}, {1, 2, 3}},
      {"k3", "x", {}, {0, 0, 0}},
      {"k4", "4 5 6 7", {}, {4, 5, 6, 7}},
      {"k4", "4 5", {}, {0, 0, 0, 0}},
      {"v3", "0.5 1 2", {0.5f, 1, 2}, {}},
      {"v3", "", {0, 0, 0}, {}},
      {"v4", "1 2 3 4", {1, 2, 3, 4}, {}},
      {"v4", "nope", {0, 0, 0, 0}, {}},
      {"v2", "1 2", {0, 0}, {}},  // a type that is not parsed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text);
    p_->SetFragmentProgramParameter(c.name, c.text);
    if (!c.ints.empty()) {
      EXPECT_EQ(ints(c.name, c.ints.size()), c.ints);
    }
    if (!c.floats.empty()) {
      EXPECT_EQ(floats(c.name, c.floats.size()), c.floats);
    }
  }
  const auto vertexFloat = [&](const char* name) {
    Ogre::GpuProgramParametersSharedPtr v = p_->GetOgrePassPointer()->getVertexProgramParameters();
    return *v->getFloatPointer(v->getConstantDefinition(name).physicalIndex);
  };
  p_->SetVertexProgramParameter("a", "2.5");
  EXPECT_EQ(vertexFloat("a"), 2.5f);
  // Still 2.5 after a text with a trailing letter: this rules out a reset to 0, which is what bad
  // text does to the vectors above.
  p_->SetVertexProgramParameter("a", "2.5x");
  EXPECT_EQ(vertexFloat("a"), 2.5f);
  // A name the program does not declare must be passed over without an exception.
  p_->SetVertexProgramParameter("missing", "1");
}

TEST_F(Qv7PassProgramsTest, AutomaticValuesAreBoundWithTheirExtra)
{
  using P = Ogre::GpuProgramParameters;
  p_->SetVertexProgramAutoParameter("arr", P::ACT_LIGHT_POSITION_ARRAY, 3);
  const P::AutoConstantEntry* e = p_->GetOgrePassPointer()->getVertexProgramParameters()->findAutoConstantEntry("arr");
  // The entry is a pointer that is null when nothing is bound to the name, so the test has to stop
  // here before reading through it.
  ASSERT_TRUE(e);
  EXPECT_EQ(e->paramType, P::ACT_LIGHT_POSITION_ARRAY);
  EXPECT_EQ(e->data, 3u);
  p_->SetFragmentProgramAutoParameter("v4", P::ACT_FOG_COLOUR, 0);
  EXPECT_EQ(fragment()->findAutoConstantEntry("v4")->paramType, P::ACT_FOG_COLOUR);
  // Counted after v4 is bound, so an entry added for the unknown name would show as one more.
  const size_t count = fragment()->getAutoConstantCount();
  p_->SetFragmentProgramAutoParameter("missing", P::ACT_TIME, 0);
  EXPECT_EQ(fragment()->getAutoConstantCount(), count);
}
