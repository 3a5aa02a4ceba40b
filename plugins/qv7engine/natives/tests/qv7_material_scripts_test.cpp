// The material script natives in process: nil, empty and gone arguments,
// a script of the second partition exported and rewritten under the
// first, origins read and counted byte for byte, and the renderer's
// failures reported with their line and nil.
#include <OgreDataStream.h>
#include <OgreMaterialManager.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

std::string pair(const char* first, const char* second)
{
  std::string text;
  for (const char* name : {first, second})
    text += std::string("material \"") + name + "\"\n{\n  technique\n  {\n    pass\n    {\n      diffuse 1 0 0 1\n    }\n  }\n}\n";
  return text;
}

class Qv7MaterialScriptsNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    m.gcLock++;
    seen();
  }
  void TearDown() override
  {
    if (s_) m.gcLock--;
    QV7materialFault() = nullptr;
    Qv7SceneNativesTest::TearDown();
  }

  // The script written at the path and parsed into the scene's group under
  // that name; the wrappers of its two materials.
  std::vector<SMaterial*> parsed(const std::string& path, const char* first, const char* second)
  {
    fs::create_directories(fs::path(path).parent_path());
    const std::string source = pair(first, second);
    writeFile(path, source);
    Ogre::DataStreamPtr stream(OGRE_NEW Ogre::MemoryDataStream(path, const_cast<char*>(source.data()),
                                                                source.size(), false, true));
    s_->ParseResourceScript(stream, s_->GetGroupName());
    return {s_->GetMaterial(s_->GetGroupName(), first, false), s_->GetMaterial(s_->GetGroupName(), second, false)};
  }
  // The script value of the scene's material of that name, made by the
  // lookup native when the material has none yet.
  int32_t value(const std::string& name)
  {
    return call("QV7SceneGetMaterial", {objectOf(QV7T_SCENE, s_), NIL, text(name)});
  }
  int32_t created(const std::string& name)
  {
    return call("QV7MaterialCreate", {objectOf(QV7T_SCENE, s_), text(name), NIL});
  }
  std::string textOf(int32_t word) { return word == NIL ? "<nil>" : QV7args::textOf(&m, word); }
  // The exception lines among the lines since the last call (the
  // serializer's own lines reach the log too).
  std::vector<LoggedLine> exceptionLines()
  {
    std::vector<LoggedLine> kept;
    for (LoggedLine& l : seen())
      if (l.text.find("exception") != std::string::npos) kept.push_back(std::move(l));
    return kept;
  }
  // Whether the lines are the one exception line with that description.
  static bool exceptionLine(const std::vector<LoggedLine>& lines, const std::string& part)
  {
    return lines.size() == 1 && lines[0].mask == 2 && lines[0].text.rfind("An exception has occurred: ", 0) == 0 &&
           lines[0].text.find(part) != std::string::npos && lines[0].text.back() == '\n';
  }

  SScene* s_ = nullptr;
};

}  // namespace

TEST_F(Qv7MaterialScriptsNativesTest, NilEmptyAndGoneArgumentsGiveNilQuietly)
{
  const int32_t goneValue = created("gone");
  ASSERT_NE(goneValue, NIL);
  ASSERT_EQ(call("QV7MaterialDestroy", {goneValue}), ITOO(1));
  seen();
  const int32_t empty = text("");
  const int32_t some = text(parts_ + "/one/x.material");
  struct Case {
    const char* native;
    std::vector<int32_t> args;
  } cases[] = {
      {"QV7MaterialExport", {NIL, some}},      {"QV7MaterialExport", {goneValue, NIL}},
      {"QV7MaterialExport", {goneValue, some}}, {"QV7MaterialGetScriptPath", {NIL}},
      {"QV7MaterialGetScriptPath", {goneValue}}, {"QV7MaterialCountInScript", {NIL}},
      {"QV7MaterialCountInScript", {empty}},    {"QV7MaterialRewriteScript", {NIL}},
      {"QV7MaterialRewriteScript", {empty}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(call(c.native, c.args), NIL);
    EXPECT_EQ(lastRc_, 0);
    EXPECT_EQ(seen(), std::vector<LoggedLine>{});
  }
  EXPECT_FALSE(fs::exists(parts_ + "/one/x.material"));
}

// A script of the second partition (given with backslashes) goes under
// the first at the same remainder; origins are read and counted as the
// renderer recorded them.
TEST_F(Qv7MaterialScriptsNativesTest, ScriptsAreExportedRewrittenAndCounted)
{
  const std::string origin = parts_ + "/two/lib/pair.material";
  const std::vector<SMaterial*> two = parsed(origin, "P/Left", "P/Right");
  ASSERT_TRUE(two[0] && two[1]);
  const int32_t left = value("P/Left");
  const int32_t madeValue = created("P/Made");
  ASSERT_NE(left, NIL);
  ASSERT_NE(madeValue, NIL);

  EXPECT_EQ(textOf(call("QV7MaterialGetScriptPath", {left})), origin);
  EXPECT_EQ(call("QV7MaterialGetScriptPath", {madeValue}), NIL);
  std::string upper = origin;
  upper.replace(upper.find("pair"), 4, "PAIR");
  std::string backslashed = origin;
  backslashed.replace(backslashed.rfind('/'), 1, "\\");
  struct Count {
    std::string path;
    int n;
  } counts[] = {{origin, 2}, {upper, 0}, {backslashed, 0}, {parts_ + "/two//lib/pair.material", 2}};
  for (const Count& c : counts) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call("QV7MaterialCountInScript", {text(c.path)}), ITOO(c.n));
  }

  const std::string rebased = parts_ + "/one/lib/pair.material";
  ASSERT_FALSE(fs::exists(parts_ + "/one/lib"));
  EXPECT_EQ(call("QV7MaterialExport", {left, NIL}), ITOO(1));
  const std::string written = readFile(rebased);
  EXPECT_NE(written.find("P/Left"), std::string::npos) << written;
  EXPECT_NE(written.find("P/Right"), std::string::npos) << written;
  EXPECT_EQ(written.find("P/Made"), std::string::npos);
  EXPECT_EQ(readFile(origin), pair("P/Left", "P/Right")) << "the script itself is left as it was";

  fs::remove(rebased);
  EXPECT_EQ(call("QV7MaterialRewriteScript", {text(origin)}), ITOO(1));
  EXPECT_NE(readFile(rebased).find("P/Right"), std::string::npos);

  // A new path in generic form becomes the made material's script.
  EXPECT_EQ(call("QV7MaterialExport", {madeValue, text(parts_ + "/one//made.material")}), ITOO(1));
  EXPECT_EQ(textOf(call("QV7MaterialGetScriptPath", {madeValue})), parts_ + "/one/made.material");
  EXPECT_NE(readFile(parts_ + "/one/made.material").find("P/Made"), std::string::npos);
  EXPECT_EQ(exceptionLines(), std::vector<LoggedLine>{});
}

// The serializer's failures: a file that cannot be made, and a rewrite of
// a script no material came from (its empty queue).
TEST_F(Qv7MaterialScriptsNativesTest, RendererFailuresGiveNilWithTheExceptionLine)
{
  const int32_t made = created("F/Made");
  ASSERT_NE(made, NIL);
  writeFile(parts_ + "/one/blocker", "a file where a directory should be");
  EXPECT_EQ(call("QV7MaterialExport", {made, text(parts_ + "/one/blocker/x.material")}), NIL);
  EXPECT_EQ(lastRc_, 0);
  {
    const std::vector<LoggedLine> lines = exceptionLines();
    EXPECT_TRUE(exceptionLine(lines, "Cannot create material file.")) << ::testing::PrintToString(lines);
  }
  EXPECT_EQ(call("QV7MaterialGetScriptPath", {made}), NIL) << "a file not written is no script of the material";

  EXPECT_EQ(call("QV7MaterialRewriteScript", {text(parts_ + "/one/none.material")}), NIL);
  EXPECT_EQ(lastRc_, 0);
  {
    const std::vector<LoggedLine> lines = exceptionLines();
    EXPECT_TRUE(exceptionLine(lines, "")) << ::testing::PrintToString(lines);
  }
  EXPECT_FALSE(fs::exists(parts_ + "/one/none.material"));

  // Any other failure of the write is caught the same way.
  QV7materialFault() = [] { throw std::runtime_error("no room"); };
  EXPECT_EQ(call("QV7MaterialExport", {made, text(parts_ + "/one/y.material")}), NIL);
  {
    const std::vector<LoggedLine> lines = exceptionLines();
    EXPECT_TRUE(exceptionLine(lines, "no room")) << ::testing::PrintToString(lines);
  }
}
