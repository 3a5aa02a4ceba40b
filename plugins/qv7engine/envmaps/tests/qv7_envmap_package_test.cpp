// Both packages in process: the masks their refusals log at (the real
// kivo's log has no masks), and nil, dead and wrong-kind arguments that
// give nil without a line, through scripts on the engine loaded on Xvfb.
#include <string>
#include <vector>

#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

namespace {

// A scene "main" of the harness's global s with a cube map c, a material
// mat without units and a cube map d whose object is destroyed.
class Qv7EnvmapPackageTest : public Qv7SceneNativesTest {
 protected:
  // mkmaps leaves d holding a destroyed object on purpose, and its result 1 says that c and mat
  // were both made. The cases write o for the object under test, which subject_ makes the cube map
  // c. The last seen() throws away what the set-up logged, so the first case starts with no lines.
  void SetUp() override
  {
    if (!setUpWithMainScene()) return;
    ASSERT_EQ(load("typeof c = QV7_OBJECT;; typeof r = QV7_OBJECT;; typeof d = QV7_OBJECT;;\n"
                   "typeof mat = QV7_MATERIAL;;\n"
                   "fun mkmaps() = set c = QV7DynamicCubeMapCreate s \"c\";\n"
                   "  set d = QV7DynamicCubeMapCreate s \"d\"; QV7ObjectDestroy d;\n"
                   "  set mat = QV7MaterialCreate s \"surface\" nil; (c != nil) && (mat != nil);;",
                   "maps"),
              0);
    ScriptTest::call("mkmaps");
    ASSERT_EQ(result, "1");
    subject_ = "c";
    seen();
  }
};

}  // namespace

// The mask depends on the kind of refusal: 2 for a bad size, 16 for a taken name.
TEST_F(Qv7EnvmapPackageTest, RefusalsLogTheEngineTextAtTheirMask)
{
  const struct {
    const char* source;
    const char* line;
    int mask;
  } cases[] = {
      {"QV7DynamicCubeMapSetTextureSize o 100",
       "An exception has occurred: Cube map texture size must be a power of 2 number!\n", 2},
      {"QV7DynamicCubeMapSetTextureSize o 0",
       "An exception has occurred: Cube map texture size must be a power of 2 number!\n", 2},
      {"QV7DynamicCubeMapCreate s \"c\"",
       "An exception has occurred: Can not add node named \"c\", an element with the same name already exist!\n", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(gaveNil(c.source));
    // seen() hands over what was logged since its last call, so one line here means that this
    // case's refusal was logged once.
    const std::vector<LoggedLine> lines = linesWith(seen(), "An exception has occurred");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].mask, c.mask);
    EXPECT_EQ(lines[0].text, c.line);
  }
  EXPECT_EQ(on("QV7DynamicCubeMapGetTextureSize o"), "256");
}

TEST_F(Qv7EnvmapPackageTest, MissingDeadAndWrongKindArgumentsGiveNilSilently)
{
  // o is a live cube map, so the reflection natives refuse it for its kind, while d stands for a
  // destroyed one. A flag of -1 gives nil just as nil itself does; the answers below show that -2
  // is taken.
  const char* const sources[] = {
      "QV7DynamicCubeMapGetEnable nil",
      "QV7DynamicCubeMapGetEnable d",
      "QV7DynamicCubeMapSetEnable o nil",
      "QV7DynamicCubeMapSetEnable o (-1)",
      "QV7DynamicCubeMapSetAutoUpdate o (-1)",
      "QV7DynamicCubeMapSetTextureSize o nil",
      "QV7DynamicCubeMapSetTargetMaterial o mat 0 nil 0",
      "QV7DynamicCubeMapSetTargetMaterial o nil 0 0 0",
      "QV7DynamicCubeMapUpdate d",
      "QV7DynamicCubeMapCreate nil \"x\"",
      "QV7DynamicCubeMapCreate s nil",
      "QV7DynamicReflectionMapCreate s nil \"x\"",
      "QV7DynamicReflectionMapGetEnable o",
      "QV7DynamicReflectionMapSetRevertClipPlane o 1",
      "QV7DynamicReflectionMapGetTextureSize nil",
  };
  for (const char* source : sources) {
    EXPECT_TRUE(gaveNil(source)) << source;
    EXPECT_TRUE(seen().empty()) << source;
  }
  // The rows share one map and must run in this order. Before a target is set SetEnable gives 1
  // but the map reads 0; after it, 1 turns the map on even though mat has no units. -2 counts as
  // off, and an auto-update flag of 3 reads back as 1.
  const struct {
    const char* source;
    const char* result;
  } answers[] = {
      {"QV7DynamicCubeMapSetEnable o 1", "1"},   {"QV7DynamicCubeMapGetEnable o", "0"},
      {"QV7DynamicCubeMapSetTargetMaterial o mat 0 0 0", "1"},
      {"QV7DynamicCubeMapSetEnable o 1", "1"},   {"QV7DynamicCubeMapGetEnable o", "1"},
      {"QV7DynamicCubeMapSetEnable o (-2)", "1"}, {"QV7DynamicCubeMapGetEnable o", "0"},
      {"QV7DynamicCubeMapSetAutoUpdate o 3", "1"}, {"QV7DynamicCubeMapGetAutoUpdate o", "1"},
      {"QV7DynamicCubeMapSetAutoUpdate o 0", "1"}, {"QV7DynamicCubeMapGetAutoUpdate o", "0"},
      {"QV7DynamicCubeMapUpdate o", "1"},
  };
  for (const auto& a : answers) EXPECT_EQ(on(a.source), a.result) << a.source;
}
