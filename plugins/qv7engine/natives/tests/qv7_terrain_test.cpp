// "QV7Terrain.pkg" through scripts: the table, terrains made as children
// of their scene's object, the sizes a definition reads back from the
// renderer's terrain once the defaults are applied, the one terrain of the
// engine, deletion by the native and with the scene, and a heap too small
// for the binding, and where maps are found. The height map is a 129 by
// 129 grey ramp from black to white that ImageMagick writes into the first
// partition.
#include <OgreTerrain.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_terrain.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_terrain_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

// OGRE 1.12's STBI codec frees the images stb decoded with malloc with
// delete[]: the sanitizer would stop at each height map loaded.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
// OGRE 1.12's terrain material generator makes the plane it draws
// composite maps with outside its scene manager and never deletes it.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:Ogre::TerrainMaterialGenerator::_renderCompositeMap\n";
}

using namespace QV7;

namespace {

const char* const kScript =
    "typeof s = QV7_SCENE;; typeof t = QV7_TERRAIN;;\n"
    "fun main() = set s = QV7SceneCreate _channel \"main\"; set t = QV7TerrainCreate s \"land\"; t != nil;;\n"
    "fun define(w, h, lo, hi) = QV7TerrainSetHeightMap t _P \"ramp.png\" w h lo hi;;\n";

class Qv7TerrainNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return;
    // Written before any scene lists the partition.
    int status = -1;
    runTool("convert -size 129x129 gradient: -depth 8 '" + parts_ + "/one/ramp.png' 2>&1", &status);
    ASSERT_EQ(status, 0) << "convert";
    ASSERT_NE(create(), NIL);
  }
  // Loads the script with these functions after it and runs main, which
  // makes scene "main" and its terrain "land".
  void start(const std::string& more = "")
  {
    ASSERT_EQ(run(kScript + more), "1");
    ASSERT_NE(scene("main"), nullptr);
  }
  STerrain* land()
  {
    const SScene::TerrainMap& all = scene("main")->GetTerrains();
    const auto it = all.find("land");
    return it == all.end() ? nullptr : it->second;
  }
};

}  // namespace

TEST_F(Qv7TerrainNativesTest, TheTableHasItsThreeRowsInOrder)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  const auto first = std::find_if(rows.begin(), rows.end(), [](const RegisteredRow& r) {
    return r.name == "QV7TerrainCreate";
  });
  ASSERT_NE(first, rows.end());
  ASSERT_GE(rows.end() - first, QV7_TERRAIN_ROWS);
  const RegisteredRow want[QV7_TERRAIN_ROWS] = {
      {"QV7TerrainCreate", 2, "fun [QV7_SCENE S] QV7_TERRAIN", 0},
      {"QV7TerrainDelete", 1, "fun [QV7_TERRAIN] I", 0},
      {"QV7TerrainSetHeightMap", 6, "fun [QV7_TERRAIN P F F I I] I", 0},
  };
  for (int i = 0; i < QV7_TERRAIN_ROWS; i++) {
    EXPECT_EQ(first[i], want[i]) << i;
    EXPECT_EQ(first[i].argc, qv7sig::arity(first[i].signature)) << first[i].name;
  }
  const auto& packages = os2dRecord().packages;
  EXPECT_NE(std::find_if(packages.begin(), packages.end(),
                         [](const PackageCall& p) { return p.name == "QV7Terrain.pkg" && p.count == 3 && p.rc == 0; }),
            packages.end());
  EXPECT_EQ(KIVOfreeTerrain(), 0);
}

TEST_F(Qv7TerrainNativesTest, ATerrainIsAChildOfItsScenesObjectOnItsChannel)
{
  start("fun refused() = let QV7SceneCreate _channel \"other\" -> o in\n"
        "  [(QV7TerrainCreate nil \"x\") (QV7TerrainCreate s nil) (QV7TerrainDelete nil)\n"
        "   (QV7TerrainSetHeightMap nil _P \"ramp.png\" 0.0 0.0 nil nil) (define 0.0 0.0 nil nil)\n"
        "   (QV7TerrainSetHeightMap t nil 0.0 0.0 nil nil)];;\n");
  SScene* s = scene("main");
  STerrain* terrain = land();
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(terrain->GetParentScene(), s);
  EXPECT_EQ(held<STerrain>(valueOf("t")), terrain);
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_TERRAIN], handle(terrain));
  ASSERT_GE(record, 0);
  EXPECT_EQ(MMfetch(&m, record, OBJ_VALUE), valueOf("t"));
  EXPECT_EQ(MMfetch(&m, record, OBJ_CHANNEL), ITOO(7));
  EXPECT_EQ(MMfetch(&m, record, OBJ_FATHER_TYPE), ITOO(QV7plugin.types[QV7T_SCENE]));
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handle(s));

  // Nil arguments answer nil without a line; only the defined one succeeds.
  seen();
  EXPECT_EQ(ScriptTest::call("refused"), 1);
  EXPECT_EQ(result, "[nil nil nil nil 1 nil]");
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.text.find("An exception"), std::string::npos) << l.text;
  EXPECT_EQ(s->GetTerrains().size(), 1u);
}

// Each case's arguments as script text, then what the renderer's terrain
// holds after it (the ramp's highest point is the height scale).
TEST_F(Qv7TerrainNativesTest, DefinitionsApplyTheDefaultsAndPassTheRestUnchanged)
{
  struct Case {
    const char *world, *scale, *minimum, *maximum;
    float wantWorld, wantScale;
    int wantMin, wantMax;
  };
  const Case cases[] = {
      {"0.0", "0.0", "nil", "nil", 100, 1, 33, 65},
      {"nil", "nil", "0", "(-4)", 100, 1, 33, 65},
      {"(-.5.0)", "(-.2.0)", "(-1)", "33", 100, 1, 33, 65},
      {"250.0", "40.0", "17", "65", 250, 40, 17, 65},
      {"250.0", "40.0", "65", "33", 250, 40, 65, 129},
      {"80.0", "3.0", "65", "nil", 80, 3, 65, 129},
      {"80.0", "3.0", "9", "9", 80, 3, 9, 17},
  };
  std::string functions;
  for (size_t i = 0; i < std::size(cases); i++)
    functions += "fun case" + std::to_string(i) + "() = define " + cases[i].world + " " + cases[i].scale + " " +
                 cases[i].minimum + " " + cases[i].maximum + ";;\n";
  start(functions);
  Ogre::Terrain* t = land()->GetOgreTerrain();
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.world) + " " + c.scale + " " + c.minimum + " " + c.maximum);
    EXPECT_EQ(ScriptTest::call(("case" + std::to_string(i)).c_str()), 1);
    ASSERT_EQ(result, "1");
    ASSERT_TRUE(t->isLoaded());
    EXPECT_EQ(t->getSize(), 129);
    EXPECT_FLOAT_EQ(t->getWorldSize(), c.wantWorld);
    EXPECT_EQ(t->getMinBatchSize(), c.wantMin);
    EXPECT_EQ(t->getMaxBatchSize(), c.wantMax);
    EXPECT_NEAR(t->getMaxHeight(), c.wantScale, c.wantScale * 0.01);
    EXPECT_NEAR(t->getHeightAtTerrainPosition(0.5, 0.5), c.wantScale / 2, c.wantScale * 0.02);
  }
}

// Sizes the terrain cannot take and files that are not there answer nil;
// the terrain stays usable for the next definition.
TEST_F(Qv7TerrainNativesTest, DefinitionsTheTerrainCannotBuildAnswerNil)
{
  start("fun refused() = [(define 0.0 0.0 33 64) (define 0.0 0.0 32 nil) (define 0.0 0.0 129 nil)\n"
        "  (define 0.0 0.0 1 nil) (define 0.0 0.0 70000 nil)\n"
        "  (QV7TerrainSetHeightMap t _P \"nowhere.png\" 0.0 0.0 nil nil)];;\n"
        "fun good() = define 0.0 0.0 nil nil;;\n");
  EXPECT_EQ(ScriptTest::call("refused"), 1);
  EXPECT_EQ(result, "[nil nil nil nil nil nil]");
  EXPECT_EQ(ScriptTest::call("good"), 1);
  EXPECT_EQ(result, "1");
  EXPECT_TRUE(land()->GetOgreTerrain()->isLoaded());
}

// A map is found as the scene's files are: by its name in a partition,
// in a subdirectory of one, or by its full path, backslashes read as
// slashes, also for files the partitions had not listed yet.
TEST_F(Qv7TerrainNativesTest, MapsAreFoundByPartitionNamesAndFullPaths)
{
  start("fun at(path) = QV7TerrainSetHeightMap t _P path 0.0 0.0 nil nil;;\n");
  fs::create_directories(parts_ + "/two/sub");
  fs::copy(parts_ + "/one/ramp.png", parts_ + "/two/sub/late.png");
  fs::create_directories(dir_ + "/elsewhere");
  fs::copy(parts_ + "/one/ramp.png", dir_ + "/elsewhere/ramp.png");
  std::string backslashed = parts_ + "/one/ramp.png";
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const std::string paths[] = {"ramp.png", "sub/late.png", "sub\\late.png", parts_ + "/one/ramp.png", backslashed,
                               dir_ + "/elsewhere/ramp.png"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    land()->GetOgreTerrain()->unload();
    m.pp = envSlot_;
    MMpush(&m, text(path));
    MMpush(&m, valueOf("at"));
    ASSERT_EQ(Minterpreter(&m), 1);
    EXPECT_EQ(show(MMget(&m, 0)), "1");
    m.pp = envSlot_;
    EXPECT_TRUE(land()->GetOgreTerrain()->isLoaded());
  }
}

// The renderer's terrain options exist once in the engine: a second
// terrain, in this scene or another, is refused with its exception's line
// until the first is deleted. Deleting answers 1 every time; the old value
// is then dead for the natives.
TEST_F(Qv7TerrainNativesTest, OneTerrainInTheEngineUntilItIsDeleted)
{
  start("typeof o = QV7_SCENE;; typeof h = QV7_TERRAIN;;\n"
        "fun second() = set o = QV7SceneCreate _channel \"other\";\n"
        "  [(QV7TerrainCreate s \"twin\") (QV7TerrainCreate o \"hill\")];;\n"
        "fun remove() = [(QV7TerrainDelete t) (QV7TerrainDelete t) (define 0.0 0.0 nil nil)];;\n"
        "fun again() = set h = QV7TerrainCreate o \"hill\";\n"
        "  [(h != nil) (QV7TerrainSetHeightMap h _P \"ramp.png\" 0.0 0.0 nil nil)];;\n");
  seen();
  EXPECT_EQ(ScriptTest::call("second"), 1);
  EXPECT_EQ(result, "[nil nil]");
  const std::vector<LoggedLine> refused = seen();
  EXPECT_EQ(count(refused, {16, "An exception has occurred: There can be only one singleton\n"}), 2)
      << ::testing::PrintToString(refused);
  EXPECT_EQ(scene("main")->GetTerrains().size(), 1u);
  EXPECT_TRUE(scene("other")->GetTerrains().empty());

  const int32_t old = valueOf("t");
  EXPECT_EQ(ScriptTest::call("remove"), 1);
  EXPECT_EQ(result, "[1 1 nil]");
  EXPECT_TRUE(scene("main")->GetTerrains().empty());
  EXPECT_LT(OBJfindTM(&m, QV7plugin.types[QV7T_TERRAIN], old), 0);
  EXPECT_EQ(held(valueOf("t")), nullptr);

  EXPECT_EQ(ScriptTest::call("again"), 1);
  EXPECT_EQ(result, "[1 1]");
  EXPECT_EQ(scene("other")->GetTerrains().size(), 1u);
}

// The scene's object takes its terrain's object, and the terrain, with it.
TEST_F(Qv7TerrainNativesTest, DeletingTheScenesObjectTakesTheTerrainsObject)
{
  start("fun drop() = QV7SceneDelete s;;\n"
        "fun after() = [(define 0.0 0.0 nil nil) (QV7TerrainDelete t)];;\n"
        "fun fresh() = let QV7SceneCreate _channel \"main\" -> n in (QV7TerrainCreate n \"land\") != nil;;\n");
  EXPECT_EQ(ScriptTest::call("drop"), 1);
  EXPECT_EQ(result, "1");
  EXPECT_EQ(scene("main"), nullptr);
  EXPECT_LT(OBJfindTM(&m, QV7plugin.types[QV7T_TERRAIN], valueOf("t")), 0);
  EXPECT_EQ(held(valueOf("t")), nullptr);
  EXPECT_EQ(ScriptTest::call("after"), 1);
  EXPECT_EQ(result, "[nil 1]");
  // The terrain went with it: a new one can be made.
  EXPECT_EQ(ScriptTest::call("fresh"), 1);
  EXPECT_EQ(result, "1");
}

// Whatever allocation of the binding fails, the native gives nil and the
// out-of-memory code and the terrain is gone again, free for the next.
TEST_F(Qv7TerrainNativesTest, ATerrainThatCannotBeBoundIsDeleted)
{
  start("fun drop() = QV7TerrainDelete t;;\n");
  ASSERT_EQ(ScriptTest::call("drop"), 1);
  SScene* s = scene("main");
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;  // no growth
  const auto arguments = [this, s] {
    MMpush(&m, objectOf(QV7T_SCENE, s));
    Mpushstrbloc(&m, "tight");
  };
  int made = 0, refused = 0;
  for (int32_t left = 0; made == 0 && left < 4000; left++) {
    SCOPED_TRACE(left);
    int32_t result = NIL;
    const int rc = callTight("QV7TerrainCreate", 2, arguments, left, &result);
    ASSERT_NE(rc, -2);
    if (rc == 0) {
      made++;
      ASSERT_NE(result, NIL);
      EXPECT_EQ(s->GetTerrains().size(), 1u);
    } else {
      refused++;
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(result, NIL);
      EXPECT_TRUE(s->GetTerrains().empty());
    }
  }
  MAX_TAPE_SIZE = savedMax;
  EXPECT_EQ(made, 1);
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(saw(seen(), {2, "MMstorePointer: MMmalloc failed with size 2\n"}));
}

