// "QV7Line.pkg" in process: its 16 rows, the four creators and their
// refusals (a later step that throws takes the node away), the script's
// index rules on points, the point lists, the colour and the dashed flag,
// and the checks every editor makes of its line, through scripts on the
// engine loaded on Xvfb.
#include <OgreException.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/lines/qv7_line_entity.h"
#include "plugins/qv7engine/natives/qv7_line_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;
using V = Ogre::Vector3;

namespace {

const Qv7ExpectedNative kNatives[] = {
    {"QV7LineEntityCreate", "fun [QV7_SCENE S [[F F F] r1] I] QV7_OBJECT"},
    {"QV7LineEntityCreateDashed", "fun [QV7_SCENE S [[F F F] r1] I] QV7_OBJECT"},
    {"QV7LineEntityCreateEx", "fun [QV7_SCENE S [[F F F] r1] I I] QV7_OBJECT"},
    {"QV7LineEntityCreateDashedEx", "fun [QV7_SCENE S [[F F F] r1] I I] QV7_OBJECT"},
    {"QV7LineEntityGetDiffuse", "fun [QV7_OBJECT] I"},
    {"QV7LineEntitySetDiffuse", "fun [QV7_OBJECT I] I"},
    {"QV7LineEntityGetPoint", "fun [QV7_OBJECT I] [F F F]"},
    {"QV7LineEntitySetPoint", "fun [QV7_OBJECT I [F F F]] I"},
    {"QV7LineEntityAddPoint", "fun [QV7_OBJECT I [F F F]] I"},
    {"QV7LineEntityRemovePoint", "fun [QV7_OBJECT I] I"},
    {"QV7LineEntityGetNumberOfPoints", "fun [QV7_OBJECT] I"},
    {"QV7LineEntityGetPoints", "fun [QV7_OBJECT] [[F F F] r1]"},
    {"QV7LineEntitySetPoints", "fun [QV7_OBJECT [[F F F] r1]] I"},
    {"QV7LineEntityClearPoints", "fun [QV7_OBJECT] I"},
    {"QV7LineEntitySetDashed", "fun [QV7_OBJECT I] I"},
    {"QV7LineEntityGetDashed", "fun [QV7_OBJECT] I"},
};

const std::string kThree = "[1.0 0.0 0.0] :: [2.0 0.0 0.0] :: [3.0 0.0 0.0] :: nil";

std::string listed(const SLines* l)
{
  std::string s;
  for (const V& p : l->GetPoints()) s += "(" + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                                         std::to_string(p.z) + ")";
  return s;
}
std::string xs(std::initializer_list<float> x)
{
  std::string s;
  for (float f : x) s += "(" + std::to_string(f) + " 0.000000 0.000000)";
  return s;
}

// A scene "main" of the harness's global s with the line o made by
// QV7LineEntityCreate as "line" of three points (1, 0, 0) to (3, 0, 0), an
// empty line e, a camera cam, and gone, a line made and destroyed again.
class Qv7LinePackageTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("typeof o = QV7_OBJECT;; typeof e = QV7_OBJECT;; typeof cam = QV7_OBJECT;;\n"
                   "typeof gone = QV7_OBJECT;;\n"
                   "fun mklines() = set o = QV7LineEntityCreate s \"line\" " + kThree + " nil;\n"
                   "  set e = QV7LineEntityCreate s \"empty\" nil nil; set cam = QV7CameraCreate s \"cam\";\n"
                   "  set gone = QV7LineEntityCreate s \"gone\" nil nil; QV7ObjectDestroy gone;;",
                   "lines"),
              0);
    ScriptTest::call("mklines");
    ASSERT_EQ(result, "1");
    ASSERT_NE(s_->GetNode("line"), nullptr);
    ASSERT_EQ(s_->GetNode("line")->GetNodeType(), SNode::SO_LINE_ENTITY);
    line_ = static_cast<SLineEntity*>(s_->GetNode("line"))->GetSLines();
    empty_ = static_cast<SLineEntity*>(s_->GetNode("empty"))->GetSLines();
    ASSERT_EQ(s_->GetNode("gone"), nullptr);
    ASSERT_EQ(held(valueOf("gone")), nullptr);
    seen();
  }
  SLines* made(const char* name) { return static_cast<SLineEntity*>(s_->GetNode(name))->GetSLines(); }
  std::string point(const std::string& source) { return qv7Describe(eval(source)); }
  // The natives' own lines (mask 16); the engine's exception also reaches
  // the renderer's log, forwarded at another mask.
  std::vector<LoggedLine> seen()
  {
    std::vector<LoggedLine> kept;
    for (LoggedLine& l : Qv7SceneNativesTest::seen())
      if (l.mask == 16) kept.push_back(std::move(l));
    return kept;
  }

  SScene* s_ = nullptr;
  SLines* line_ = nullptr;
  SLines* empty_ = nullptr;
};

// As script integers hold them (31 bits).
const int kWhite = OTOI(ITOO(ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue::White)));
const int kRed = OTOI(ITOO(ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue::Red)));
// Red as the colour integer brings it back (alpha in 127 steps).
const Ogre::ColourValue kRedBack =
    ConversionTools::KivoToOgreColorRGBA(ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue::Red));

}  // namespace

TEST_F(Qv7LinePackageTest, ThePackageHasItsSixteenNativesInOrder)
{
  static_assert(std::size(kNatives) == QV7_LINE_ROWS);
  const auto& packages = os2dRecord().packages;
  EXPECT_NE(std::find_if(packages.begin(), packages.end(),
                         [](const PackageCall& p) { return p.name == "QV7Line.pkg" && p.count == 16 && p.rc == 0; }),
            packages.end());
  qv7ExpectNativeRows(pluginRecord().rows, kNatives);
}

// A white, solid, drawn line of the list's points, bound under the scene;
// a taken name logs the engine's text and gives nil; nil scene or name
// give nil silently. The dashed forms draw dashed; a colour is set.
TEST_F(Qv7LinePackageTest, CreatorsMakeAWhiteLineOrLogWhy)
{
  EXPECT_EQ(on("[(QV7ObjectGetType o) (QV7ObjectGetName o) ((QV7ObjectGetScene o) == s)]"), "[10 \"line\" 1]");
  EXPECT_EQ(listed(line_), xs({1, 2, 3}));
  EXPECT_TRUE(line_->IsDrawn());
  EXPECT_FALSE(line_->GetDashed());
  EXPECT_EQ(line_->GetColour(), Ogre::ColourValue::White);
  EXPECT_EQ(on("QV7LineEntityGetDiffuse o"), std::to_string(kWhite));
  EXPECT_EQ(empty_->GetNumberOfPoints(), 0u);
  EXPECT_FALSE(empty_->IsDrawn());

  EXPECT_FALSE(gaveNil("QV7LineEntityCreate s \"two\" [0.0 0.0 0.0] :: [1.0 0.0 0.0] :: nil nil"));
  EXPECT_EQ(listed(made("two")), "(0.000000 0.000000 0.000000)(1.000000 0.000000 0.000000)");
  EXPECT_EQ(made("two")->GetColour(), Ogre::ColourValue::White);

  const size_t nodes = s_->GetNodes().size();
  const struct {
    const char* source;
    const char* line;
  } refused[] = {
      {"QV7LineEntityCreate s \"line\" nil nil",
       "An exception has occurred : Can not add node named \"line\", an element with the same name already exist!\n"},
      {"QV7LineEntityCreateDashedEx s \"cam\" nil nil 1",
       "An exception has occurred : Can not add node named \"cam\", an element with the same name already exist!\n"},
      {"QV7LineEntityCreate s nil nil nil", nullptr},
      {"QV7LineEntityCreateEx nil \"other\" nil nil nil", nullptr},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(gaveNil(c.source));
    const std::vector<LoggedLine> l = seen();
    if (c.line)
      EXPECT_EQ(count(l, {16, c.line}), 1) << ::testing::PrintToString(l);
    else
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    EXPECT_EQ(s_->GetNodes().size(), nodes);
  }
  EXPECT_EQ(listed(line_), xs({1, 2, 3}));

  EXPECT_FALSE(gaveNil("QV7LineEntityCreateDashed s \"dashed\" " + kThree + " (" + std::to_string(kRed) + ")"));
  EXPECT_TRUE(made("dashed")->GetDashed());
  EXPECT_TRUE(made("dashed")->IsDrawn());
  EXPECT_EQ(made("dashed")->GetColour(), kRedBack);
  // A nil component of a point reads 0.0, a nil element is skipped.
  EXPECT_FALSE(gaveNil("QV7LineEntityCreate s \"holes\" [nil 2.0 nil] :: nil :: [4.0 nil 5.0] :: nil nil"));
  EXPECT_EQ(listed(made("holes")), "(0.000000 2.000000 0.000000)(4.000000 0.000000 5.000000)");
}

// No-depth is an integer of at least 1: nil, 0 and -1 keep the depth test.
TEST_F(Qv7LinePackageTest, TheExFormsDropTheDepthTestForAFlagOfAtLeastOne)
{
  const struct {
    const char* flag;
    const char* material;
  } cases[] = {{"nil", SLines::kMaterial},
               {"0", SLines::kMaterial},
               {"(-1)", SLines::kMaterial},
               {"1", SLines::kMaterialNoDepth},
               {"2", SLines::kMaterialNoDepth}};
  int n = 0;
  for (const char* creator : {"QV7LineEntityCreateEx", "QV7LineEntityCreateDashedEx"})
    for (const auto& c : cases) {
      const std::string name = "ex" + std::to_string(n++);
      SCOPED_TRACE(std::string(creator) + " " + c.flag);
      EXPECT_FALSE(gaveNil(std::string(creator) + " s \"" + name + "\" " + kThree + " nil " + c.flag));
      EXPECT_EQ(made(name.c_str())->getMaterial()->getName(), c.material);
      EXPECT_EQ(made(name.c_str())->GetDashed(), std::string(creator).find("Dashed") != std::string::npos);
    }
}

// Nil is the last point; a negative index, or nil on an empty line, gives
// nil silently; the count is past the points: logged, nil.
TEST_F(Qv7LinePackageTest, GetPointReadsAPlaceAndLogsAnIndexPastThePoints)
{
  const struct {
    const char* source;
    const char* want;
    const char* line;
  } cases[] = {
      {"QV7LineEntityGetPoint o 0", "[1.000000 0.000000 0.000000]", nullptr},
      {"QV7LineEntityGetPoint o nil", "[3.000000 0.000000 0.000000]", nullptr},
      {"QV7LineEntityGetPoint o 3", "nil", "QV7LineEntityGetPoint error\n"},
      {"QV7LineEntityGetPoint o (-1)", "nil", nullptr},
      {"QV7LineEntityGetPoint e nil", "nil", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(point(c.source), c.want);
    const std::vector<LoggedLine> l = seen();
    if (c.line)
      EXPECT_EQ(l, (std::vector<LoggedLine>{{16, c.line}}));
    else
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
  }
  EXPECT_EQ(on("QV7LineEntityGetNumberOfPoints o"), "3");
}

// The script's index is the new point's place: nil before the last point,
// a negative one or the count at the end, 0 first; above the count the
// line refuses it and nothing changes. Every success draws again.
TEST_F(Qv7LinePackageTest, AddPointPutsThePointAtThePlaceTheScriptNames)
{
  const struct {
    const char* index;
    std::initializer_list<float> want;
    bool done;
  } cases[] = {
      {"nil", {1, 2, 9, 3}, true}, {"(-5)", {1, 2, 3, 9}, true}, {"3", {1, 2, 3, 9}, true},
      {"0", {9, 1, 2, 3}, true},   {"1", {1, 9, 2, 3}, true},  {"2", {1, 2, 9, 3}, true},
      {"4", {1, 2, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_EQ(on("QV7LineEntitySetPoints o " + kThree), "1");
    EXPECT_EQ(on(std::string("QV7LineEntityAddPoint o ") + c.index + " [9.0 0.0 0.0]"), c.done ? "1" : "nil");
    EXPECT_EQ(listed(line_), xs(c.want));
    EXPECT_TRUE(line_->IsDrawn());
    const std::vector<LoggedLine> l = seen();
    if (c.done)
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    else
      EXPECT_EQ(l, (std::vector<LoggedLine>{{16, "QV7LineEntityAddPoint error\n"}}));
  }
  for (const char* index : {"nil", "0"}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(on("QV7LineEntityClearPoints e"), "1");
    EXPECT_EQ(on(std::string("QV7LineEntityAddPoint e ") + index + " [9.0 0.0 0.0]"), "1");
    EXPECT_EQ(listed(empty_), xs({9}));
  }
  EXPECT_EQ(on("QV7LineEntityAddPoint e 0 [8.0 0.0 0.0]"), "1");
  EXPECT_EQ(listed(empty_), xs({8, 9}));
  EXPECT_TRUE(empty_->IsDrawn());
  EXPECT_TRUE(gaveNil("QV7LineEntityAddPoint o 0 nil"));
  EXPECT_TRUE(seen().empty());
}

// Set and remove name a point as GetPoint does; each success draws again.
TEST_F(Qv7LinePackageTest, SetAndRemovePointNameThePointAsGetPointDoes)
{
  const struct {
    const char* source;
    const char* result;
    std::initializer_list<float> want;
    const char* line;
  } cases[] = {
      {"QV7LineEntitySetPoint o nil [7.0 0.0 0.0]", "1", {1, 2, 7}, nullptr},
      {"QV7LineEntitySetPoint o 0 [7.0 0.0 0.0]", "1", {7, 2, 3}, nullptr},
      {"QV7LineEntitySetPoint o 3 [7.0 0.0 0.0]", "nil", {1, 2, 3}, "QV7LineEntitySetPoint error\n"},
      {"QV7LineEntitySetPoint o (-1) [7.0 0.0 0.0]", "nil", {1, 2, 3}, nullptr},
      {"QV7LineEntitySetPoint o 0 nil", "nil", {1, 2, 3}, nullptr},
      {"QV7LineEntityRemovePoint o nil", "1", {1, 2}, nullptr},
      {"QV7LineEntityRemovePoint o 0", "1", {2, 3}, nullptr},
      {"QV7LineEntityRemovePoint o 3", "nil", {1, 2, 3}, "QV7LineEntityRemovePoint error\n"},
      {"QV7LineEntityRemovePoint o (-2)", "nil", {1, 2, 3}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_EQ(on("QV7LineEntitySetPoints o " + kThree), "1");
    EXPECT_EQ(on(c.source), c.result);
    EXPECT_EQ(listed(line_), xs(c.want));
    EXPECT_TRUE(line_->IsDrawn());
    const std::vector<LoggedLine> l = seen();
    if (c.line)
      EXPECT_EQ(l, (std::vector<LoggedLine>{{16, c.line}}));
    else
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
  }
  EXPECT_TRUE(gaveNil("QV7LineEntityRemovePoint e nil"));
}

// The list keeps the points' order, nil for none; setting a nil list
// empties the line and gives nil; clearing leaves nothing drawn.
TEST_F(Qv7LinePackageTest, PointListsComeAndGoInOrder)
{
  EXPECT_EQ(point("QV7LineEntityGetPoints o"),
            "[[1.000000 0.000000 0.000000] [[2.000000 0.000000 0.000000] [[3.000000 0.000000 0.000000] nil]]]");
  EXPECT_EQ(point("QV7LineEntityGetPoints e"), "nil");
  EXPECT_EQ(on("QV7LineEntitySetPoints e [5.0 6.0 7.0] :: [8.0 9.0 10.0] :: nil"), "1");
  EXPECT_EQ(listed(empty_), "(5.000000 6.000000 7.000000)(8.000000 9.000000 10.000000)");
  EXPECT_TRUE(empty_->IsDrawn());
  EXPECT_TRUE(gaveNil("QV7LineEntitySetPoints o nil"));
  EXPECT_EQ(line_->GetNumberOfPoints(), 0u);
  EXPECT_FALSE(line_->IsDrawn());
  EXPECT_EQ(on("QV7LineEntityClearPoints e"), "1");
  EXPECT_EQ(empty_->GetNumberOfPoints(), 0u);
  EXPECT_FALSE(empty_->IsDrawn());
  EXPECT_TRUE(seen().empty());
}

// The flag is kept for the next drawing; colours are engine colour
// integers, a nil one 0 (black, transparent).
TEST_F(Qv7LinePackageTest, DashedFlagAndColourAreKept)
{
  EXPECT_EQ(on("QV7LineEntitySetDashed o 1"), "1");
  EXPECT_EQ(on("QV7LineEntityGetDashed o"), "1");
  EXPECT_TRUE(line_->GetDashed());
  EXPECT_TRUE(line_->IsDrawn());
  EXPECT_EQ(on("QV7LineEntitySetDashed o 0"), "1");
  EXPECT_EQ(on("QV7LineEntityGetDashed o"), "0");
  EXPECT_TRUE(gaveNil("QV7LineEntitySetDashed o nil"));
  EXPECT_EQ(on("QV7LineEntitySetDiffuse o (" + std::to_string(kRed) + ")"), "1");
  EXPECT_EQ(line_->GetColour(), kRedBack);
  EXPECT_EQ(on("QV7LineEntityGetDiffuse o"), std::to_string(kRed));
  EXPECT_EQ(on("QV7LineEntitySetDiffuse o nil"), "1");
  EXPECT_EQ(line_->GetColour(), Ogre::ColourValue(0, 0, 0, 0));
  EXPECT_EQ(on("QV7LineEntityGetDiffuse o"), "0");
}

// Every editor gives nil for nil, a camera and a line that is gone, and
// changes nothing.
TEST_F(Qv7LinePackageTest, EditorsRefuseWhatIsNotALine)
{
  const char* const calls[] = {
      "QV7LineEntityGetDiffuse %s",          "QV7LineEntitySetDiffuse %s 0",
      "QV7LineEntityGetPoint %s 0",          "QV7LineEntitySetPoint %s 0 [1.0 1.0 1.0]",
      "QV7LineEntityAddPoint %s 0 [1.0 1.0 1.0]", "QV7LineEntityRemovePoint %s 0",
      "QV7LineEntityGetNumberOfPoints %s",   "QV7LineEntityGetPoints %s",
      "QV7LineEntitySetPoints %s " "[1.0 1.0 1.0] :: nil", "QV7LineEntityClearPoints %s",
      "QV7LineEntitySetDashed %s 1",         "QV7LineEntityGetDashed %s",
  };
  for (const char* subject : {"nil", "cam", "gone"})
    for (const char* call : calls) {
      std::string source = call;
      source.replace(source.find("%s"), 2, subject);
      SCOPED_TRACE(source);
      EXPECT_TRUE(gaveNil(source));
    }
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(listed(line_), xs({1, 2, 3}));
}

// Whatever throws once the node is made, an engine exception or the
// renderer's, takes the node away again: the name is free for the next line.
TEST_F(Qv7LinePackageTest, ACreatorWhoseLaterStepThrowsDeletesTheNodeAgain)
{
  const size_t nodes = s_->GetNodes().size();
  EXPECT_THROW(QV7lineCreate(s_, "undone", false, false, [](SLines& l) { l.GetPoint(0); }),
               QV7::SExceptionOutOfBound);
  EXPECT_EQ(s_->GetNode("undone"), nullptr);
  EXPECT_EQ(s_->GetNodes().size(), nodes);
  EXPECT_THROW(QV7lineCreate(s_, "undone", true, true,
                             [](SLines& l) {
                               l.AddPoint(V(1, 0, 0));
                               l.Draw();
                               OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no buffer", "test");
                             }),
               Ogre::RenderingAPIException);
  EXPECT_EQ(s_->GetNode("undone"), nullptr);
  EXPECT_EQ(s_->GetNodes().size(), nodes);
  EXPECT_FALSE(gaveNil("QV7LineEntityCreate s \"undone\" " + kThree + " nil"));
  EXPECT_EQ(listed(made("undone")), xs({1, 2, 3}));
}
