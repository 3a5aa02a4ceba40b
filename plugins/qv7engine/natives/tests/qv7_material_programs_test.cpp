// The program constant natives of "QV7Mat.pkg" in process, on a material
// made by the natives whose pass has the engine's programs: the lists in
// name order with the renderer's type codes, texts set by declared type,
// automatic bindings, and nil for everything that addresses nothing.
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreTextureUnitState.h>

#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {
using Constants = std::vector<std::pair<std::string, int>>;

// Gives each test a material "m" made by a script's call to QV7MaterialCreate and reaches it from
// two sides: value() is the handle the natives take, mat_ leads to the renderer's pass. A test
// acts through one side and reads the result through the other.
class Qv7MaterialProgramsTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("typeof made = QV7_MATERIAL;;\nfun make() = set made = QV7MaterialCreate s \"m\" nil; 1;;", "mk"),
              0);
    // pp is set to envSlot_ before the run and again after it, so the code that follows starts
    // from the same value as the call did.
    m.pp = envSlot_;
    MMpush(&m, valueOf("make"));
    ASSERT_EQ(Minterpreter(&m), 1);
    m.pp = envSlot_;
    // The script passed nil as the group, and the material is looked up in the scene's own group.
    mat_ = s_->GetMaterial(s_->GetGroupName(), "m", false);
    ASSERT_NE(mat_, nullptr);
    // seen() hands over the logged lines and forgets them; dropping those of the setup lets the
    // tests' checks for an empty log count only their own calls.
    seen();
  }
  void TearDown() override
  {
    // The hook outlives a test, and the one set below refers to a local of its test body. Clearing
    // it here covers a test that stops before its own reset.
    QV7materialFault() = nullptr;
    Qv7SceneNativesTest::TearDown();
  }

  int32_t value() { return objectOf(QV7T_MATERIAL, mat_); }
  SPass* pass() { return mat_->GetTechnique(0)->GetPass(0); }
  Ogre::Pass* ogrePass() { return pass()->GetOgrePassPointer(); }
  Ogre::GpuProgramParametersSharedPtr fragment() { return ogrePass()->getFragmentProgramParameters(); }
  std::vector<float> floats(const Ogre::GpuProgramParametersSharedPtr& p, const std::string& name, size_t n)
  {
    // physicalIndex is the constant's offset in the renderer's float buffer. The read is not
    // bounded, so n must not exceed the constant's size, such as 3 for camPos or 16 for wMat. A
    // name that is not declared makes getConstantDefinition throw.
    const float* f = p->getFloatPointer(p->getConstantDefinition(name).physicalIndex);
    return std::vector<float>(f, f + n);
  }

  // A list of [name type] read back; "nil" as an empty list with ok false.
  Constants list(int32_t w, bool* ok = nullptr)
  {
    if (ok) *ok = w != NIL;
    Constants read;
    // A cell has its element in field 0 and the rest of the list in field 1, with NIL as the end.
    // The element is a tuple of name and type code, so ["wMat" 13] is read as {"wMat", 13}.
    for (; w != NIL; w = MMfetch(&m, OTOP(w), 1)) {
      const int32_t pair = MMfetch(&m, OTOP(w), 0);
      read.emplace_back(QV7args::textOf(&m, MMfetch(&m, OTOP(pair), 0)), OTOI(MMfetch(&m, OTOP(pair), 1)));
    }
    return read;
  }
  int32_t get(const char* native, int32_t t = ITOO(0), int32_t p = ITOO(0))
  {
    return call(native, {value(), t, p});
  }
  int32_t setText(const char* native, const std::string& name, const std::string& text)
  {
    // The parameter called text hides the fixture's method of that name, hence this->.
    return call(native, {value(), ITOO(0), ITOO(0), this->text(name), this->text(text)});
  }

  QV7::SScene* s_ = nullptr;
  // Not owned. Once the last test has destroyed the material, it uses only the handle taken
  // beforehand, not this pointer.
  SMaterial* mat_ = nullptr;
};
}  // namespace

TEST_F(Qv7MaterialProgramsTest, ListsInNameOrderWithTheirTypes)
{
  // The lists below hold for this one generated program, so another program stops the test here
  // instead of showing up as a puzzling difference in names.
  ASSERT_EQ(ogrePass()->getFragmentProgramName(), "QV7fpLightGENNOSLPL6");
  // Raised while words of the returned lists are held in C++ variables, and lowered once for each
  // raise.
  m.gcLock++;
  // Arrays once, under their plain names; vec3 3, vec4 4, float 1.
  EXPECT_EQ(list(get("QV7MaterialGetPassFragmentProgramParameters")),
            (Constants{{"ambient", 3},
                       {"camPos", 3},
                       {"fogColor", 4},
                       {"fogParams", 4},
                       {"lightAtt", 4},
                       {"lightDif", 4},
                       {"lightPos", 4},
                       {"matAmb", 4},
                       {"matDif", 4},
                       {"matEmissive", 4},
                       {"matShininess", 1},
                       {"matSpec", 4},
                       {"spotlightDir", 4},
                       {"spotlightParams", 4}}));
  EXPECT_EQ(list(get("QV7MaterialGetPassVertexProgramParameters")),
            (Constants{{"wMat", 13}, {"witMat", 13}, {"wvpMat", 13}}));
  m.gcLock--;
  EXPECT_EQ(lastRc_, 0);

  // Nothing addressed, silently.
  const int32_t text = this->text("x");
  // Each row spoils one argument and keeps the other two good: nil in each place in turn, then
  // technique -1, pass 3 and technique 2.
  const std::vector<std::vector<int32_t>> nothing = {
      {NIL, ITOO(0), ITOO(0)}, {value(), NIL, ITOO(0)}, {value(), ITOO(0), NIL},
      {value(), ITOO(-1), ITOO(0)}, {value(), ITOO(0), ITOO(3)}, {value(), ITOO(2), ITOO(0)}};
  for (const std::vector<int32_t>& args : nothing) {
    EXPECT_EQ(call("QV7MaterialGetPassFragmentProgramParameters", args), NIL);
    EXPECT_EQ(call("QV7MaterialGetPassVertexProgramParameters", args), NIL);
    std::vector<int32_t> more = args;
    more.push_back(text);
    more.push_back(text);
    EXPECT_EQ(call("QV7MaterialSetPassFragmentProgramParameter", more), NIL);
    more.push_back(ITOO(0));
    // The text setter took five arguments, ending in name and text. The automatic one takes six,
    // so the second text gives way to a type code: {m, t, p, "x", "x"} becomes {m, t, p, "x", 1,
    // 0}.
    more[4] = ITOO(1);
    EXPECT_EQ(call("QV7MaterialSetPassVertexProgramAutoParameter", more), NIL);
  }
  EXPECT_TRUE(seen().empty());

  // A pass without fragment program lists nothing.
  ogrePass()->setFragmentProgram("");
  // Starts true so that the false expected below must have been set by list() on a nil result.
  bool ok = true;
  EXPECT_TRUE(list(get("QV7MaterialGetPassFragmentProgramParameters"), &ok).empty());
  EXPECT_FALSE(ok);
  // fogColor was declared until the program was removed. The setter gives nil on success too, so
  // the empty log is what shows that no exception was raised.
  EXPECT_EQ(setText("QV7MaterialSetPassFragmentProgramParameter", "fogColor", "1 1 1 1"), NIL);
  EXPECT_TRUE(seen().empty());
}

// The setters return nil whether or not they change anything, so each call is judged by reading
// the constant back from the renderer.
TEST_F(Qv7MaterialProgramsTest, TextsAreReadByTheDeclaredType)
{
  // A reflective unit gives the fragment program float constants.
  Ogre::TextureUnitState* unit = ogrePass()->createTextureUnitState();
  unit->setName("reflection");
  // Regenerating must follow the naming of the unit, as it is what brings the new constants in.
  // The assertion then guards floats(), which would throw on a missing name.
  pass()->UpdateGeneratedPass(true);
  ASSERT_TRUE(fragment()->_findNamedConstantDefinition("reflectivity"));
  const char* set = "QV7MaterialSetPassFragmentProgramParameter";
  EXPECT_EQ(setText(set, "reflectivity", "0.5"), NIL);
  EXPECT_EQ(floats(fragment(), "reflectivity", 1), std::vector<float>{0.5f});
  EXPECT_EQ(setText(set, "reflectivity", "abc"), NIL);  // a float keeps its value
  EXPECT_EQ(floats(fragment(), "reflectivity", 1), std::vector<float>{0.5f});
  // Values other than zero go in first, so the zeros after "abc" cannot be left over from the
  // start.
  EXPECT_EQ(setText(set, "camPos", "1 2 3"), NIL);
  EXPECT_EQ(floats(fragment(), "camPos", 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(setText(set, "camPos", "abc"), NIL);  // a vector becomes zero
  EXPECT_EQ(floats(fragment(), "camPos", 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(setText(set, "fogColor", "0.25 0.5 0.75 1"), NIL);
  EXPECT_EQ(floats(fragment(), "fogColor", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
  // Too few numbers clear the whole vector: "1 2" for four components gives 0 0 0 0, not 1 2 0 0.
  EXPECT_EQ(setText(set, "fogColor", "1 2"), NIL);
  EXPECT_EQ(floats(fragment(), "fogColor", 4), (std::vector<float>{0, 0, 0, 0}));
  // A sampler is of no type that is parsed; an undeclared name changes
  // nothing.
  const Ogre::GpuConstantDefinition& sampler = fragment()->getConstantDefinition("reflectMap");
  // A sampler's index counts in the integer buffer, not the float one, so floats() cannot read it.
  const int before = *fragment()->getIntPointer(sampler.physicalIndex);
  EXPECT_EQ(setText(set, "reflectMap", "5"), NIL);
  EXPECT_EQ(*fragment()->getIntPointer(sampler.physicalIndex), before);
  EXPECT_EQ(setText(set, "nothing", "5"), NIL);
  // A matrix that does not parse is the identity.
  Ogre::GpuProgramParametersSharedPtr vertex = ogrePass()->getVertexProgramParameters();
  EXPECT_EQ(setText("QV7MaterialSetPassVertexProgramParameter", "wMat",
                    "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1"),
            NIL);
  // A 2 in the first element differs from the identity, which makes the next step's change
  // visible.
  EXPECT_EQ(floats(vertex, "wMat", 16)[0], 2.0f);
  EXPECT_EQ(setText("QV7MaterialSetPassVertexProgramParameter", "wMat", "no"), NIL);
  const std::vector<float> identity = floats(vertex, "wMat", 16);
  // In 16 values stored row after row the diagonal lies at 0, 5, 10 and 15, the multiples of 5.
  for (size_t i = 0; i < 16; i++) EXPECT_EQ(identity[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  EXPECT_TRUE(seen().empty());
}

TEST_F(Qv7MaterialProgramsTest, AutomaticBindingsAndCaughtExceptions)
{
  using P = Ogre::GpuProgramParameters;
  // The extra argument is passed on untagged by the lambda, so callers give ITOO(n) or NIL
  // themselves.
  const auto bind = [&](const char* native, const std::string& name, int type, int32_t extra) {
    return call(native, {value(), ITOO(0), ITOO(0), text(name), ITOO(type), extra});
  };
  // A nil extra is accepted and stored as data 0.
  EXPECT_EQ(bind("QV7MaterialSetPassFragmentProgramAutoParameter", "matShininess", P::ACT_TIME, NIL), NIL);
  const P::AutoConstantEntry* time = fragment()->findAutoConstantEntry("matShininess");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->paramType, P::ACT_TIME);
  EXPECT_EQ(time->data, 0u);
  EXPECT_EQ(bind("QV7MaterialSetPassFragmentProgramAutoParameter", "lightDif", P::ACT_LIGHT_DIFFUSE_COLOUR_ARRAY,
                 ITOO(3)),
            NIL);
  EXPECT_EQ(fragment()->findAutoConstantEntry("lightDif")->paramType, P::ACT_LIGHT_DIFFUSE_COLOUR_ARRAY);
  EXPECT_EQ(fragment()->findAutoConstantEntry("lightDif")->data, 3u);
  EXPECT_EQ(bind("QV7MaterialSetPassVertexProgramAutoParameter", "wMat", P::ACT_VIEW_MATRIX, ITOO(0)), NIL);
  EXPECT_EQ(ogrePass()->getVertexProgramParameters()->findAutoConstantEntry("wMat")->paramType, P::ACT_VIEW_MATRIX);
  // The undeclared name also returns nil, so only an unchanged count proves that no binding was
  // added.
  const size_t autos = fragment()->getAutoConstantCount();
  EXPECT_EQ(bind("QV7MaterialSetPassFragmentProgramAutoParameter", "undeclared", P::ACT_TIME, ITOO(0)), NIL);
  EXPECT_EQ(fragment()->getAutoConstantCount(), autos);
  EXPECT_TRUE(seen().empty());

  // A renderer exception is caught with its full description (mask 2).
  const Ogre::InvalidParametersException error(Ogre::Exception::ERR_INVALIDPARAMS, "Made to fail.", "ProgramSeam",
                                               "seam.cpp", 7);
  // The lambda holds error by reference, so the hook must be cleared while error still exists.
  QV7materialFault() = [&] { throw error; };
  // The expected line is built from the same exception object, which keeps it independent of how
  // the renderer words a description.
  const LoggedLine caught{2, "An exception has occurred: " + error.getFullDescription() + "\n"};
  EXPECT_EQ(get("QV7MaterialGetPassFragmentProgramParameters"), NIL);
  EXPECT_EQ(seen(), std::vector<LoggedLine>{caught});
  EXPECT_EQ(setText("QV7MaterialSetPassVertexProgramParameter", "wMat", "1"), NIL);
  EXPECT_EQ(seen(), std::vector<LoggedLine>{caught});
  EXPECT_EQ(bind("QV7MaterialSetPassFragmentProgramAutoParameter", "fogColor", P::ACT_TIME, ITOO(0)), NIL);
  EXPECT_EQ(seen(), std::vector<LoggedLine>{caught});
  // With the hook still set, the silence expected of the gone material could not be told from a
  // caught exception.
  QV7materialFault() = nullptr;

  // A gone material gives nil without a line.
  const int32_t gone = value();
  m.gcLock++;
  EXPECT_EQ(call("QV7MaterialDestroy", {gone}), ITOO(1));
  EXPECT_EQ(call("QV7MaterialGetPassVertexProgramParameters", {gone, ITOO(0), ITOO(0)}), NIL);
  EXPECT_EQ(call("QV7MaterialSetPassVertexProgramParameter", {gone, ITOO(0), ITOO(0), text("wMat"), text("1")}), NIL);
  m.gcLock--;
  EXPECT_TRUE(seen().empty());
}
