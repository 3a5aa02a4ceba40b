// The pass render-state natives of "QV7Mat.pkg" in process, on a material
// of two techniques of two passes made by the natives: every value read
// back by its getter and no other pass touched, the three flag rules, the
// settings a nil argument keeps, point sizes across polygon modes, indices
// that address nothing, and the refresh each setter asks of the pass.
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

// Every getter of a pass's state, in one tuple.
const std::string kState =
    "[(QV7MaterialGetPassAlphaRejectionFunction mat t p) (QV7MaterialGetPassAlphaRejectionValue mat t p)\n"
    " (QV7MaterialGetPassAlphaToCoverage mat t p) (QV7MaterialGetPassDepthCheckEnabled mat t p)\n"
    " (QV7MaterialGetPassDepthWriteEnabled mat t p) (QV7MaterialGetPassDepthFunction mat t p)\n"
    " (QV7MaterialGetPassColourWriteEnabled mat t p) (QV7MaterialGetPassSourceBlendFactor mat t p)\n"
    " (QV7MaterialGetPassDestBlendFactor mat t p) (QV7MaterialGetPassSourceBlendFactorAlpha mat t p)\n"
    " (QV7MaterialGetPassDestBlendFactorAlpha mat t p) (QV7MaterialGetPassSceneBlendingOperation mat t p)\n"
    " (QV7MaterialGetPassSceneBlendingOperationAlpha mat t p) (QV7MaterialGetPassCullingEnable mat t p)\n"
    " (QV7MaterialGetPassUseVertexColor mat t p) (QV7MaterialGetPassPolygonMode mat t p)\n"
    " (QV7MaterialGetPassLighting mat t p)]";

// Fixture for the pass natives: SetUp builds a fresh material for each test, and the tests then
// reach it by two routes. Most go through at(), which compiles a small script and compares printed
// text. Point sizes go through call(), where the raw result word matters. Checks on the renderer
// side and on shader builds use the C++ pointers kept in the fields, so both views must be of the
// same material.
class Qv7MaterialPassTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    // A failed ASSERT in the base SetUp only leaves that function, so the fatal state has to be
    // asked for here. Without the early return the steps below would run on a scene that was never
    // made. The same holds for createMainScene.
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return;
    // Recording is on before the material exists, so builds made while its passes are set up are
    // recorded too. A test that compares the list therefore clears it first.
    QV7recordShaderBuilds() = true;
    createMainScene();
    if (HasFatalFailure()) return;
    s_ = scene("main");
    // The script adds one technique, then one pass to technique 0 and two to technique 1. Both end
    // with two passes, which shows that a new material brings a technique with one pass of its
    // own, while an added technique starts empty. The expected tuple is four successful additions
    // followed by the counts 2, 2 and 2.
    ASSERT_EQ(load("typeof made = QV7_MATERIAL;;\n"
                   "fun full(name) = set made = QV7MaterialCreate s name nil;\n"
                   "  [(QV7MaterialAddTechnique made) (QV7MaterialAddPass made 0) (QV7MaterialAddPass made 1)\n"
                   "   (QV7MaterialAddPass made 1) (QV7MaterialNumberOfTechniques made)\n"
                   "   (QV7MaterialNumberOfPassesByTechnique made 0) (QV7MaterialNumberOfPassesByTechnique made 1)];;",
                   "passFixture"),
              0);
    // The argument is pushed first and the function last, then the interpreter runs and 1 means
    // success. Setting the position back to envSlot_ before and after keeps the result of one run
    // from lying under the arguments of the next.
    m.pp = envSlot_;
    Mpushstrbloc(&m, "m");
    MMpush(&m, valueOf("full"));
    ASSERT_EQ(Minterpreter(&m), 1);
    EXPECT_EQ(show(MMget(&m, 0)), "[1 1 1 1 2 2 2]");
    m.pp = envSlot_;
    // The script made the material by name, so the C++ object is looked up under the same name and
    // group. The later checks on SPass and Ogre::Pass depend on this being the material the script
    // filled.
    mat_ = s_->GetMaterial(s_->GetGroupName(), "m", false);
    ASSERT_NE(mat_, nullptr);
    // The result is dropped on purpose. Tests end by expecting seen() to be empty, so what the
    // setup reported must not count against them.
    seen();
  }
  // This also runs when SetUp stopped early, so recording cannot stay on for the next test. The
  // recorded list holds plain pointers to passes and is emptied before the base class takes the
  // scene down.
  void TearDown() override
  {
    QV7recordShaderBuilds() = false;
    QV7shaderBuilds().clear();
    Qv7SceneNativesTest::TearDown();
  }

  // Runs the source as a function of mat and of the technique and pass
  // indices t and p; its result as show() renders it.
  std::string at(const std::string& source, int t = 1, int p = 1)
  {
    // The counter is static, so names go on rising across all tests of the process: pass0, pass1
    // and so on. Each source gets its own package and function name, and valueOf() cannot pick up
    // a function compiled by an earlier call.
    static int serial = 0;
    const std::string pkg = "pass" + std::to_string(serial++);
    // EXPECT is used because ASSERT needs a function returning void. A source that does not
    // compile is reported with its text, and the code below still runs.
    EXPECT_EQ(load("fun " + pkg + "(mat, t, p) = " + source + ";;", pkg.c_str()), 0) << source;
    m.pp = envSlot_;
    // Arguments go on in the order of the parameter list, with the function on top as the last
    // push. ITOO tags the plain indices as script integers, negative ones included.
    MMpush(&m, objectOf(QV7T_MATERIAL, mat_));
    MMpush(&m, ITOO(t));
    MMpush(&m, ITOO(p));
    MMpush(&m, valueOf(pkg.c_str()));
    const int rc = Minterpreter(&m);
    // A run that ends with anything but 1 becomes text such as "<run -3>". That matches none of
    // the literal results the tests expect, so a script error cannot pass for a nil result.
    const std::string r = rc == 1 ? show(MMget(&m, 0)) : "<run " + std::to_string(rc) + ">";
    m.pp = envSlot_;
    return r;
  }
  int32_t value() { return objectOf(QV7T_MATERIAL, mat_); }
  // The pass's point size as the getter gives it: a float, 0.0 as the word 0.
  int32_t pointSizeWord(int t = 1, int p = 1)
  {
    // The word is returned untouched so that a test can compare it with 0 directly. OTOF turns it
    // into a float where the number itself is wanted.
    return call("QV7MaterialGetPassPointSize", {value(), ITOO(t), ITOO(p)});
  }
  // The size is taken as a word that is already tagged, which lets a test hand over NIL or a NaN
  // as easily as FTOO(5.0f). The result is tagged too, so success is ITOO(1) and not 1.
  int32_t setPointSize(int32_t size) { return call("QV7MaterialSetPassPointSize", {value(), ITOO(1), ITOO(1), size}); }
  // Neither step is checked for null, so this is for indices known to exist. Indices that address
  // nothing are tested through at() only.
  SPass* pass(unsigned t, unsigned p) { return mat_->GetTechnique(t)->GetPass(p); }

  QV7::SScene* s_ = nullptr;
  // Looked up anew in each SetUp and not deleted here. It is also what value() and at() wrap as
  // the script's mat argument.
  SMaterial* mat_ = nullptr;
};

}  // namespace

// Each setter on pass 1 of technique 1: its getters give the values set,
// and the three other passes keep theirs.
TEST_F(Qv7MaterialPassTest, EachValueReadsBackThroughItsGetter)
{
  // One row is a setter call, the expression that reads it back, and the printed form of that
  // reading. Setters with several values are read through a tuple, so their expected text has
  // brackets of its own.
  struct Case {
    const char* set;
    const char* get;
    const char* values;
  } cases[] = {
      {"QV7MaterialSetPassAlphaRejection mat t p QV7_COMPARE_FUNCTION_GREATER 128 1",
       "[(QV7MaterialGetPassAlphaRejectionFunction mat t p) (QV7MaterialGetPassAlphaRejectionValue mat t p)\n"
       " (QV7MaterialGetPassAlphaToCoverage mat t p)]",
       "[7 128 1]"},
      {"QV7MaterialSetPassAlphaRejection mat t p QV7_COMPARE_FUNCTION_LESS 0 0",
       "[(QV7MaterialGetPassAlphaRejectionFunction mat t p) (QV7MaterialGetPassAlphaRejectionValue mat t p)\n"
       " (QV7MaterialGetPassAlphaToCoverage mat t p)]",
       "[2 0 0]"},
      {"QV7MaterialSetPassDepthCheckEnabled mat t p 0", "QV7MaterialGetPassDepthCheckEnabled mat t p", "0"},
      {"QV7MaterialSetPassDepthCheckEnabled mat t p 1", "QV7MaterialGetPassDepthCheckEnabled mat t p", "1"},
      {"QV7MaterialSetPassDepthWriteEnabled mat t p 0", "QV7MaterialGetPassDepthWriteEnabled mat t p", "0"},
      {"QV7MaterialSetPassDepthWriteEnabled mat t p 1", "QV7MaterialGetPassDepthWriteEnabled mat t p", "1"},
      {"QV7MaterialSetPassDepthFunction mat t p QV7_COMPARE_FUNCTION_GREATER_EQUAL",
       "QV7MaterialGetPassDepthFunction mat t p", "6"},
      {"QV7MaterialSetPassColourWriteEnabled mat t p 0", "QV7MaterialGetPassColourWriteEnabled mat t p", "0"},
      {"QV7MaterialSetPassColourWriteEnabled mat t p 1", "QV7MaterialGetPassColourWriteEnabled mat t p", "1"},
      {"QV7MaterialSetPassSceneBlending mat t p QV7_SCENE_BLEND_FACTOR_DEST_COLOUR\n"
       "  QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_COLOUR QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA\n"
       "  QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_ALPHA",
       "[(QV7MaterialGetPassSourceBlendFactor mat t p) (QV7MaterialGetPassDestBlendFactor mat t p)\n"
       " (QV7MaterialGetPassSourceBlendFactorAlpha mat t p) (QV7MaterialGetPassDestBlendFactorAlpha mat t p)]",
       "[2 4 7 8]"},
      {"QV7MaterialSetPassSceneBlendingOperation mat t p QV7_SCENE_BLEND_OPERATION_SUBTRACT\n"
       "  QV7_SCENE_BLEND_OPERATION_MIN",
       "[(QV7MaterialGetPassSceneBlendingOperation mat t p) (QV7MaterialGetPassSceneBlendingOperationAlpha mat t p)]",
       "[1 3]"},
      {"QV7MaterialSetPassCullingEnable mat t p 0", "QV7MaterialGetPassCullingEnable mat t p", "0"},
      {"QV7MaterialSetPassCullingEnable mat t p 1", "QV7MaterialGetPassCullingEnable mat t p", "1"},
      {"QV7MaterialSetPassUseVertexColor mat t p 1", "QV7MaterialGetPassUseVertexColor mat t p", "1"},
      {"QV7MaterialSetPassUseVertexColor mat t p 0", "QV7MaterialGetPassUseVertexColor mat t p", "0"},
      {"QV7MaterialSetPassPolygonMode mat t p QV7_POLYGONMODE_WIREFRAME", "QV7MaterialGetPassPolygonMode mat t p", "2"},
      {"QV7MaterialSetPassPolygonMode mat t p QV7_POLYGONMODE_POINTS", "QV7MaterialGetPassPolygonMode mat t p", "1"},
      {"QV7MaterialSetPassLighting mat t p 0", "QV7MaterialGetPassLighting mat t p", "0"},
      {"QV7MaterialSetPassLighting mat t p 1", "QV7MaterialGetPassLighting mat t p", "1"},
  };
  const std::pair<int, int> others[] = {{0, 0}, {0, 1}, {1, 0}};
  // The states are taken before the first setter runs, and each row is compared with them. A
  // setter that reaches the wrong pass therefore fails at its own row.
  std::vector<std::string> before;
  for (const auto& [t, p] : others) before.push_back(at(kState, t, p));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // Setter and getter stand in one tuple, so the value is read in the same run, right after it
    // is set. For the first row the whole text is "[1 [7 128 1]]": 1 for the setter's success,
    // then the three values.
    EXPECT_EQ(at(std::string("[(") + c.set + ") (" + c.get + ")]"), std::string("[1 ") + c.values + "]");
    for (size_t i = 0; i < std::size(others); i++)
      EXPECT_EQ(at(kState, others[i].first, others[i].second), before[i]) << others[i].first << others[i].second;
  }
  // The renderer pass holds what the getters read.
  const Ogre::Pass* ogre = pass(1, 1)->GetOgrePassPointer();
  // The rows have all run on this one pass, so the last row for each setting decides. Alpha
  // rejection was set to GREATER first and LESS second, hence LESS here; the polygon mode likewise
  // ends at points after wireframe.
  EXPECT_EQ(ogre->getAlphaRejectFunction(), Ogre::CMPF_LESS);
  EXPECT_EQ(ogre->getDepthFunction(), Ogre::CMPF_GREATER_EQUAL);
  EXPECT_EQ(ogre->getSourceBlendFactor(), Ogre::SBF_DEST_COLOUR);
  EXPECT_EQ(ogre->getDestBlendFactorAlpha(), Ogre::SBF_ONE_MINUS_DEST_ALPHA);
  EXPECT_EQ(ogre->getSceneBlendingOperation(), Ogre::SBO_SUBTRACT);
  EXPECT_EQ(ogre->getSceneBlendingOperationAlpha(), Ogre::SBO_MIN);
  EXPECT_EQ(ogre->getPolygonMode(), Ogre::PM_POINTS);
  EXPECT_TRUE(seen().empty());
}

// Depth check and depth write take only 1 as true, colour write every
// integer but 0, culling, vertex colours and lighting every integer of 1
// and more; a nil flag is refused by the first three and is false for the
// others, as is a negative one.
TEST_F(Qv7MaterialPassTest, FlagsFollowTheirRules)
{
  // A row sets a known state, then passes the flag under test. Where the flag is accepted, the
  // starting state is the opposite of the expected one, so a setter that did nothing would fail.
  // Where it is refused, both are the same. Depth check is tried with nil from 1 and from 0, which
  // tells a refusal from nil being read as either value.
  struct Case {
    const char* native;
    const char* getter;
    const char* flag;
    const char* before;  // the state set first
    const char* result;
    const char* after;
  } cases[] = {
      {"QV7MaterialSetPassDepthCheckEnabled", "QV7MaterialGetPassDepthCheckEnabled", "2", "1", "1", "0"},
      {"QV7MaterialSetPassDepthCheckEnabled", "QV7MaterialGetPassDepthCheckEnabled", "nil", "1", "nil", "1"},
      {"QV7MaterialSetPassDepthCheckEnabled", "QV7MaterialGetPassDepthCheckEnabled", "nil", "0", "nil", "0"},
      {"QV7MaterialSetPassDepthWriteEnabled", "QV7MaterialGetPassDepthWriteEnabled", "2", "1", "1", "0"},
      {"QV7MaterialSetPassDepthWriteEnabled", "QV7MaterialGetPassDepthWriteEnabled", "nil", "0", "nil", "0"},
      {"QV7MaterialSetPassColourWriteEnabled", "QV7MaterialGetPassColourWriteEnabled", "2", "0", "1", "1"},
      {"QV7MaterialSetPassColourWriteEnabled", "QV7MaterialGetPassColourWriteEnabled", "(-1)", "0", "1", "1"},
      {"QV7MaterialSetPassColourWriteEnabled", "QV7MaterialGetPassColourWriteEnabled", "nil", "0", "nil", "0"},
      {"QV7MaterialSetPassCullingEnable", "QV7MaterialGetPassCullingEnable", "2", "0", "1", "1"},
      {"QV7MaterialSetPassCullingEnable", "QV7MaterialGetPassCullingEnable", "nil", "1", "1", "0"},
      {"QV7MaterialSetPassCullingEnable", "QV7MaterialGetPassCullingEnable", "(-1)", "1", "1", "0"},
      {"QV7MaterialSetPassUseVertexColor", "QV7MaterialGetPassUseVertexColor", "2", "0", "1", "1"},
      {"QV7MaterialSetPassUseVertexColor", "QV7MaterialGetPassUseVertexColor", "nil", "1", "1", "0"},
      {"QV7MaterialSetPassLighting", "QV7MaterialGetPassLighting", "2", "0", "1", "1"},
      {"QV7MaterialSetPassLighting", "QV7MaterialGetPassLighting", "nil", "1", "1", "0"},
      {"QV7MaterialSetPassLighting", "QV7MaterialGetPassLighting", "(-1)", "1", "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.native) + " " + c.flag);
    const std::string get = std::string("(") + c.getter + " mat t p)";
    // The starting state is set and confirmed in a run of its own, which makes each row
    // independent of what the row before it left behind.
    EXPECT_EQ(at(std::string("[(") + c.native + " mat t p " + c.before + ") " + get + "]"),
              std::string("[1 ") + c.before + "]");
    // The setter's own result separates the two kinds of nil. Depth check from 1 gives "[nil 1]",
    // refused and unchanged, while culling from 1 gives "[1 0]", accepted as false. Depth check
    // with 2 gives "[1 0]", since 2 is accepted but does not count as true.
    EXPECT_EQ(at(std::string("[(") + c.native + " mat t p " + c.flag + ") " + get + "]"),
              std::string("[") + c.result + " " + c.after + "]");
  }
  // A nil depth function is refused too.
  EXPECT_EQ(at("[(QV7MaterialSetPassDepthFunction mat t p QV7_COMPARE_FUNCTION_EQUAL)\n"
               " (QV7MaterialSetPassDepthFunction mat t p nil) (QV7MaterialGetPassDepthFunction mat t p)]"),
            "[1 nil 4]");
  // A refusal is silent: the nil result is its only sign.
  EXPECT_TRUE(seen().empty());
}

// Alpha rejection, blending factors and operations: a nil argument keeps
// the pass's own setting; both alpha factors nil blend alpha as colour.
TEST_F(Qv7MaterialPassTest, NilArgumentsKeepThePassesSettings)
{
  const std::string rejection =
      "[(QV7MaterialGetPassAlphaRejectionFunction mat t p) (QV7MaterialGetPassAlphaRejectionValue mat t p)\n"
      " (QV7MaterialGetPassAlphaToCoverage mat t p)]";
  const std::string factors =
      "[(QV7MaterialGetPassSourceBlendFactor mat t p) (QV7MaterialGetPassDestBlendFactor mat t p)\n"
      " (QV7MaterialGetPassSourceBlendFactorAlpha mat t p) (QV7MaterialGetPassDestBlendFactorAlpha mat t p)]";
  const std::string operations =
      "[(QV7MaterialGetPassSceneBlendingOperation mat t p) (QV7MaterialGetPassSceneBlendingOperationAlpha mat t p)]";
  // The rows form a chain, each starting from what the one before left, so their order matters.
  // The rejection value keeps its low eight bits and is not clamped: 300 becomes 300 - 256 = 44,
  // and 511 becomes 255. A coverage flag of 2 turns coverage off, as only 1 is true there.
  struct Case {
    const char* set;
    // A reference to one of the three strings above, which must therefore outlive the table.
    const std::string& read;
    const char* values;
  } cases[] = {
      {"QV7MaterialSetPassAlphaRejection mat t p QV7_COMPARE_FUNCTION_GREATER 10 1", rejection, "[7 10 1]"},
      {"QV7MaterialSetPassAlphaRejection mat t p nil 300 nil", rejection, "[7 44 1]"},
      {"QV7MaterialSetPassAlphaRejection mat t p QV7_COMPARE_FUNCTION_LESS_EQUAL nil nil", rejection, "[3 44 1]"},
      {"QV7MaterialSetPassAlphaRejection mat t p nil nil 2", rejection, "[3 44 0]"},
      {"QV7MaterialSetPassAlphaRejection mat t p nil 511 1", rejection, "[3 255 1]"},
      {"QV7MaterialSetPassSceneBlending mat t p 2 4 7 8", factors, "[2 4 7 8]"},
      {"QV7MaterialSetPassSceneBlending mat t p 3 5 nil nil", factors, "[3 5 3 5]"},
      {"QV7MaterialSetPassSceneBlending mat t p nil nil 6 nil", factors, "[3 5 6 5]"},
      {"QV7MaterialSetPassSceneBlending mat t p 1 nil nil 9", factors, "[1 5 6 9]"},
      {"QV7MaterialSetPassSceneBlending mat t p nil 0 nil nil", factors, "[1 0 1 0]"},
      {"QV7MaterialSetPassSceneBlendingOperation mat t p 1 3", operations, "[1 3]"},
      {"QV7MaterialSetPassSceneBlendingOperation mat t p nil 4", operations, "[1 4]"},
      {"QV7MaterialSetPassSceneBlendingOperation mat t p 2 nil", operations, "[2 4]"},
  };
  // With factors at 3 5 3 5, "nil nil 6 nil" gives 3 5 6 5: one alpha factor is given, so the
  // other keeps its own 5. From 1 5 6 9, "nil 0 nil nil" gives 1 0 1 0: both are nil, so alpha
  // takes the colour pair, including the source factor that was itself kept. The operations have
  // no such rule; with 1 4 set, "2 nil" gives 2 4 and the alpha operation stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(at(std::string("[(") + c.set + ") " + c.read + "]"), std::string("[1 ") + c.values + "]");
  }
  EXPECT_TRUE(seen().empty());
}

// Nil is solid; the stored point size shows in points mode only; nil is
// 1.0, NaN 0.0, and 0.0 reads back as the float 0.0 (the word 0).
TEST_F(Qv7MaterialPassTest, PolygonModesAndPointSizes)
{
  // Wireframe is set first so that nil has something to change. The final 3 is solid, which shows
  // that nil selects a mode here and does not keep the current one.
  EXPECT_EQ(at("[(QV7MaterialSetPassPolygonMode mat t p QV7_POLYGONMODE_WIREFRAME)\n"
               " (QV7MaterialSetPassPolygonMode mat t p nil) (QV7MaterialGetPassPolygonMode mat t p)]"),
            "[1 1 3]");
  // Gives back the setter's result and not the mode, so "1" below means only that the change was
  // accepted.
  const auto mode = [&](const char* m) { return at(std::string("QV7MaterialSetPassPolygonMode mat t p ") + m); };
  EXPECT_EQ(mode("QV7_POLYGONMODE_POINTS"), "1");
  EXPECT_EQ(setPointSize(FTOO(5.0f)), ITOO(1));
  EXPECT_EQ(OTOF(pointSizeWord()), 5.0f);
  EXPECT_EQ(setPointSize(NIL), ITOO(1));
  EXPECT_EQ(OTOF(pointSizeWord()), 1.0f);
  // A size of 5.0 is stored, hidden by solid mode, where the getter answers 1.0, and shown again
  // in points mode. Changing the mode must therefore not overwrite the stored size.
  EXPECT_EQ(setPointSize(FTOO(5.0f)), ITOO(1));
  EXPECT_EQ(mode("QV7_POLYGONMODE_SOLID"), "1");
  EXPECT_EQ(OTOF(pointSizeWord()), 1.0f);
  EXPECT_EQ(mode("QV7_POLYGONMODE_POINTS"), "1");
  EXPECT_EQ(OTOF(pointSizeWord()), 5.0f);
  // Set while solid: kept for points.
  EXPECT_EQ(mode("QV7_POLYGONMODE_WIREFRAME"), "1");
  // The setter succeeds outside points mode as well, although the getter goes on answering 1.0
  // until points mode returns.
  EXPECT_EQ(setPointSize(FTOO(7.0f)), ITOO(1));
  EXPECT_EQ(OTOF(pointSizeWord()), 1.0f);
  EXPECT_EQ(mode("QV7_POLYGONMODE_POINTS"), "1");
  EXPECT_EQ(OTOF(pointSizeWord()), 7.0f);
  EXPECT_EQ(setPointSize(FTOO(0.0f)), ITOO(1));
  EXPECT_EQ(pointSizeWord(), 0);
  // The size is moved to 3.0 first. Otherwise the 0 expected after the NaN could just be the 0.0
  // left from the step before.
  EXPECT_EQ(setPointSize(FTOO(3.0f)), ITOO(1));
  EXPECT_EQ(setPointSize(FTOO(std::nanf(""))), ITOO(1));
  EXPECT_EQ(pointSizeWord(), 0);
  // The pass next to it stayed solid at 1.0.
  EXPECT_EQ(OTOF(pointSizeWord(1, 0)), 1.0f);
  EXPECT_EQ(at("QV7MaterialGetPassPolygonMode mat t p", 1, 0), "3");
  EXPECT_TRUE(seen().empty());
}

// A negative technique or pass index addresses nothing (plain indices),
// nor does one past the end or a removed pass: every native gives nil
// without a line and changes nothing.
TEST_F(Qv7MaterialPassTest, IndicesThatAddressNothingGiveNil)
{
  // Each entry is a whole script body. The setters carry arguments that are valid for an existing
  // pass, so a nil result can only come from the indices.
  const char* const natives[] = {
      "QV7MaterialSetPassAlphaRejection mat t p 1 1 1", "QV7MaterialGetPassAlphaRejectionFunction mat t p",
      "QV7MaterialGetPassAlphaRejectionValue mat t p", "QV7MaterialGetPassAlphaToCoverage mat t p",
      "QV7MaterialGetPassDepthCheckEnabled mat t p", "QV7MaterialSetPassDepthCheckEnabled mat t p 1",
      "QV7MaterialGetPassDepthWriteEnabled mat t p", "QV7MaterialSetPassDepthWriteEnabled mat t p 1",
      "QV7MaterialGetPassDepthFunction mat t p", "QV7MaterialSetPassDepthFunction mat t p 1",
      "QV7MaterialGetPassColourWriteEnabled mat t p", "QV7MaterialSetPassColourWriteEnabled mat t p 1",
      "QV7MaterialGetPassSourceBlendFactor mat t p", "QV7MaterialGetPassDestBlendFactor mat t p",
      "QV7MaterialGetPassSourceBlendFactorAlpha mat t p", "QV7MaterialGetPassDestBlendFactorAlpha mat t p",
      "QV7MaterialSetPassSceneBlending mat t p 1 1 1 1", "QV7MaterialGetPassSceneBlendingOperation mat t p",
      "QV7MaterialGetPassSceneBlendingOperationAlpha mat t p", "QV7MaterialSetPassSceneBlendingOperation mat t p 1 1",
      "QV7MaterialSetPassCullingEnable mat t p 1", "QV7MaterialGetPassCullingEnable mat t p",
      "QV7MaterialSetPassUseVertexColor mat t p 1", "QV7MaterialGetPassUseVertexColor mat t p",
      "QV7MaterialSetPassPolygonMode mat t p 1", "QV7MaterialGetPassPolygonMode mat t p",
      "QV7MaterialSetPassPointSize mat t p 4.0", "QV7MaterialGetPassPointSize mat t p",
      "QV7MaterialSetPassLighting mat t p 0", "QV7MaterialGetPassLighting mat t p",
  };
  // Technique 0 is left with one pass, so the pair 0 1 now names a removed pass. Technique 1 keeps
  // both, which makes 1 2 the first index past its end, and 2 0 is past the last technique.
  ASSERT_EQ(at("QV7MaterialRemovePass mat 0 1"), "1");
  const std::pair<int, int> nowhere[] = {{-1, 0}, {0, -1}, {-1, -1}, {2, 0}, {1, 2}, {0, 1}};
  std::vector<std::string> before;
  // Only the three passes that remain are recorded. The comparison after the loop walks the same
  // pairs in the same order, as it matches them by position alone.
  for (const auto& [t, p] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) before.push_back(at(kState, t, p));
  for (const char* native : natives)
    for (const auto& [t, p] : nowhere) {
      SCOPED_TRACE(std::string(native) + " at " + std::to_string(t) + " " + std::to_string(p));
      // Setters and getters are held to the same answer. Since 0 is a valid reading for many
      // getters, nil is what tells a missing pass from a setting that is off.
      EXPECT_EQ(at(native, t, p), "nil");
    }
  size_t i = 0;
  for (const auto& [t, p] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) EXPECT_EQ(at(kState, t, p), before[i++]);
  EXPECT_TRUE(seen().empty());
}

// The refresh each setter asks for on a pass the engine writes programs
// for: a structural change rebuilds that pass's programs with force, the
// point size only invalidates; a pass without such programs builds none.
TEST_F(Qv7MaterialPassTest, SettersRefreshThePassAsTheirClassSays)
{
  struct Case {
    const char* set;
    // True where the setter must cause one forced build of a pass that has engine programs; false
    // where it must cause none.
    bool structural;
  } cases[] = {
      {"QV7MaterialSetPassAlphaRejection mat t p 1 20 0", true},
      {"QV7MaterialSetPassDepthCheckEnabled mat t p 0", true},
      {"QV7MaterialSetPassDepthWriteEnabled mat t p 0", true},
      {"QV7MaterialSetPassDepthFunction mat t p 3", true},
      {"QV7MaterialSetPassColourWriteEnabled mat t p 0", true},
      {"QV7MaterialSetPassSceneBlending mat t p 0 0 nil nil", true},
      {"QV7MaterialSetPassSceneBlending mat t p 0 0 1 1", true},
      {"QV7MaterialSetPassSceneBlendingOperation mat t p 1 1", true},
      {"QV7MaterialSetPassCullingEnable mat t p 0", true},
      {"QV7MaterialSetPassUseVertexColor mat t p 1", true},
      {"QV7MaterialSetPassPolygonMode mat t p 2", true},
      {"QV7MaterialSetPassLighting mat t p 0", true},
      {"QV7MaterialSetPassPointSize mat t p 3.0", false},
  };
  SPass* marked = pass(1, 1);
  // Marks pass 1 of technique 1 as having generated programs, so the first half of the loop tests
  // a pass marked by hand and the second half one that got its programs in the ordinary way.
  marked->_MarkShaderGenerated();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // Cleared before each call, so the list holds what this one setter caused.
    QV7shaderBuilds().clear();
    EXPECT_EQ(at(c.set), "1");
    const std::vector<std::pair<const SPass*, bool>> builds = QV7shaderBuilds();
    // Counts forced entries for this pass only. A structural setter must add exactly one, so a
    // double rebuild fails as well; for the point size an unforced entry would not be counted.
    EXPECT_EQ(std::count(builds.begin(), builds.end(), std::pair<const SPass*, bool>{marked, true}),
              c.structural ? 1 : 0);
    // Pass 1 0 got the engine's programs when it was wrapped: a
    // structural change builds it once, forced; the point size builds it
    // only once it has lost them.
    QV7shaderBuilds().clear();
    EXPECT_EQ(at(c.set, 1, 0), "1");
    const std::vector<std::pair<const SPass*, bool>> none, forced = {{pass(1, 0), true}};
    // Here the whole list is compared, so a build of another pass, a second build or a wrong force
    // flag fails too.
    EXPECT_EQ(QV7shaderBuilds(), c.structural ? forced : none);
    if (!c.structural) {
      // With the programs taken away, the same point size of 3.0 is set again and leads to one
      // build with false as its flag. Setting a value the pass already has thus still asks for the
      // refresh. Afterwards the pass holds programs once more.
      pass(1, 0)->CleanGeneratedShader();
      QV7shaderBuilds().clear();
      EXPECT_EQ(at(c.set, 1, 0), "1");
      EXPECT_EQ(QV7shaderBuilds(), (std::vector<std::pair<const SPass*, bool>>{{pass(1, 0), false}}));
      EXPECT_TRUE(pass(1, 0)->KeepsItsPrograms());
    }
  }
  QV7shaderBuilds().clear();
}
