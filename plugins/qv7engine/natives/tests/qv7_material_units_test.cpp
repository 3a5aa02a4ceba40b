// The texture-unit natives of "QV7Mat.pkg" in process, on a material of two
// techniques of two passes made by the natives, its units made on the
// renderer passes and its textures the renderer's own, wrapped by the
// scene: counts, names and indices by clamped index, textures put in by
// index and by type and given back as one script object, removal, the
// transforms by plain index with their refusal of a missing unit, and the
// lines of a throwing engine call.
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

class Qv7MaterialUnitsTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("typeof made = QV7_MATERIAL;; typeof tex = QV7_TEXTURE;;\n"
                   "fun full(name) = set made = QV7MaterialCreate s name nil;\n"
                   "  [(QV7MaterialAddTechnique made) (QV7MaterialAddPass made 0) (QV7MaterialAddPass made 1)\n"
                   "   (QV7MaterialAddPass made 1)];;\n"
                   "fun wrap(name) = set tex = QV7SceneGetTexture s nil name; tex != nil;;",
                   "unitsFixture"),
              0);
    m.pp = envSlot_;
    Mpushstrbloc(&m, "m");
    MMpush(&m, valueOf("full"));
    ASSERT_EQ(Minterpreter(&m), 1);
    EXPECT_EQ(show(MMget(&m, 0)), "[1 1 1 1]");
    m.pp = envSlot_;
    mat_ = s_->GetMaterial(s_->GetGroupName(), "m", false);
    ASSERT_NE(mat_, nullptr);
    seen();
  }
  void TearDown() override
  {
    QV7materialFault() = nullptr;
    Qv7SceneNativesTest::TearDown();
  }

  int32_t material() { return objectOf(QV7T_MATERIAL, mat_); }
  SPass* pass(unsigned t, unsigned p) { return mat_->GetTechnique(t)->GetPass(p); }
  // Units of these names on the renderer pass.
  void units(unsigned t, unsigned p, std::initializer_list<const char*> names)
  {
    for (const char* n : names) pass(t, p)->GetOgrePassPointer()->createTextureUnitState()->setName(n);
  }
  std::vector<std::string> names(unsigned t, unsigned p)
  {
    std::vector<std::string> list;
    for (unsigned i = 0; i < pass(t, p)->GetNumTextureUnitStates(); i++)
      list.push_back(pass(t, p)->GetTextureUnitState(i)->getName());
    return list;
  }
  // A renderer texture of the scene's group, wrapped as a script object.
  int32_t texture(const std::string& name, Ogre::TextureType type = Ogre::TEX_TYPE_2D)
  {
    Ogre::TextureManager::getSingleton().createManual(name, s_->GetGroupName(), type, 4, 4, 0, Ogre::PF_BYTE_RGBA);
    m.pp = envSlot_;
    Mpushstrbloc(&m, name.c_str());
    MMpush(&m, valueOf("wrap"));
    EXPECT_EQ(Minterpreter(&m), 1);
    EXPECT_EQ(show(MMget(&m, 0)), "1");
    m.pp = envSlot_;
    return objectOf(QV7T_TEXTURE, s_->GetTexture(s_->GetGroupName(), name));
  }
  int32_t onUnit(const char* native, int t, int p, int32_t unit, std::vector<int32_t> more = {})
  {
    std::vector<int32_t> args = {material(), ITOO(t), ITOO(p), unit};
    args.insert(args.end(), more.begin(), more.end());
    return call(native, args);
  }
  std::string textOf(int32_t w) { return w == NIL ? "nil" : QV7args::textOf(&m, w); }

  QV7::SScene* s_ = nullptr;
  SMaterial* mat_ = nullptr;
};

const char* const kAllUnitIndex = "An exception has occurred: ";

}  // namespace

// Counts and names by clamped indices; an absent pass counts 0 and names
// nothing; a name no unit bears is -1, a type no unit has nil.
TEST_F(Qv7MaterialUnitsTest, LookupsCountNameAndFindUnits)
{
  units(1, 1, {"diffuse", "normal", ""});
  units(0, 0, {"diffuse", "normal"});
  const int32_t mat = material();
  EXPECT_EQ(call("QV7MaterialNumberOfTexturesByTechniqueAndPass", {mat, ITOO(1), ITOO(1)}), ITOO(3));
  EXPECT_EQ(call("QV7MaterialNumberOfTexturesByTechniqueAndPass", {mat, ITOO(-4), ITOO(-1)}), ITOO(2));
  EXPECT_EQ(call("QV7MaterialNumberOfTexturesByTechniqueAndPass", {mat, ITOO(5), ITOO(0)}), ITOO(0));
  EXPECT_EQ(call("QV7MaterialNumberOfTexturesByTechniqueAndPass", {mat, ITOO(0), ITOO(9)}), ITOO(0));
  struct Name {
    int t, p, unit;
    const char* name;
  } byIndex[] = {{1, 1, 0, "diffuse"},  {1, 1, 2, "2"},        {1, 1, 9, ""},
                 {1, 1, -3, "diffuse"}, {-1, -1, 1, "normal"}, {1, 5, 0, "nil"}};
  for (const Name& n : byIndex)
    EXPECT_EQ(textOf(onUnit("QV7MaterialTextureUnitGetNameByIndex", n.t, n.p, ITOO(n.unit))), n.name)
        << n.t << " " << n.p << " " << n.unit;
  EXPECT_EQ(onUnit("QV7MaterialTextureUnitGetIndexByName", 1, 1, text("normal")), ITOO(1));
  EXPECT_EQ(onUnit("QV7MaterialTextureUnitGetIndexByName", 1, 1, text("absent")), ITOO(-1));
  EXPECT_EQ(onUnit("QV7MaterialTextureUnitGetIndexByName", 3, 1, text("normal")), NIL);
  EXPECT_EQ(onUnit("QV7MaterialTextureUnitGetIndexByType", 0, 0, ITOO(SShaderGenerator::QV7_MAP_NORMAL)), ITOO(1));
  EXPECT_EQ(onUnit("QV7MaterialTextureUnitGetIndexByType", 0, 0, ITOO(SShaderGenerator::QV7_MAP_OPACITY)), NIL);
  // The unnamed unit has no keyword: diffuse for this lookup, after the
  // named one.
  EXPECT_EQ(onUnit("QV7MaterialTextureUnitGetIndexByType", 1, 1, ITOO(SShaderGenerator::QV7_MAP_DIFFUSE)), ITOO(0));
  EXPECT_TRUE(seen().empty());
}

// By index: a nil unit index is 0, an index past the end appends units
// up to it; a nil texture removes only the last unit; every call gives 1.
// By type: a new unit named after the type, reordered. The unit's texture
// comes back as the same object each time; removal past the end is 1.
TEST_F(Qv7MaterialUnitsTest, TexturesByIndexAndTypeComeBackAsOneObject)
{
  // Values kept across calls: nothing is collected meanwhile.
  m.gcLock++;
  const int32_t mat = material();
  const int32_t wood = texture("wood.png");
  EXPECT_EQ(call("QV7MaterialSetTexture", {mat, wood, ITOO(1), ITOO(1), NIL}), ITOO(1));
  EXPECT_EQ(pass(1, 1)->GetTextureName(0), "wood.png");
  EXPECT_EQ(call("QV7MaterialSetTexture", {mat, wood, ITOO(1), ITOO(1), ITOO(3)}), ITOO(1));
  EXPECT_EQ(pass(1, 1)->GetNumTextureUnitStates(), 4u);
  EXPECT_EQ(pass(1, 1)->GetTextureName(3), "wood.png");
  EXPECT_EQ(call("QV7MaterialSetTexture", {mat, NIL, ITOO(1), ITOO(1), ITOO(1)}), ITOO(1));
  EXPECT_EQ(call("QV7MaterialSetTexture", {mat, NIL, ITOO(1), ITOO(1), ITOO(8)}), ITOO(1));
  EXPECT_EQ(pass(1, 1)->GetNumTextureUnitStates(), 4u);
  EXPECT_EQ(call("QV7MaterialSetTexture", {mat, NIL, ITOO(1), ITOO(1), ITOO(3)}), ITOO(1));
  EXPECT_EQ(pass(1, 1)->GetNumTextureUnitStates(), 3u);
  // A technique index of -2 is technique 0.
  EXPECT_EQ(call("QV7MaterialSetTexture", {mat, wood, ITOO(-2), ITOO(0), ITOO(0)}), ITOO(1));
  EXPECT_EQ(pass(0, 0)->GetTextureName(0), "wood.png");
  EXPECT_EQ(call("QV7MaterialSetTexture", {mat, wood, ITOO(4), ITOO(0), ITOO(0)}), NIL);
  EXPECT_TRUE(seen().empty());

  // The same object back each time, the one given.
  const int32_t first = onUnit("QV7MaterialGetTexture", 1, 1, ITOO(0));
  EXPECT_EQ(first, wood);
  EXPECT_EQ(onUnit("QV7MaterialGetTexture", 1, 1, ITOO(0)), first);
  EXPECT_EQ(onUnit("QV7MaterialGetTexture", 1, 1, ITOO(1)), NIL);
  EXPECT_EQ(onUnit("QV7MaterialGetTexture", 1, 1, ITOO(9)), NIL);
  // A texture the scene did not have is wrapped and bound once.
  Ogre::TextureManager::getSingleton().createManual("painted", s_->GetGroupName(), Ogre::TEX_TYPE_2D, 4, 4, 0,
                                                    Ogre::PF_BYTE_RGBA);
  pass(1, 0)->GetOgrePassPointer()->createTextureUnitState("painted");
  const int32_t painted = onUnit("QV7MaterialGetTexture", 1, 0, ITOO(0));
  ASSERT_NE(painted, NIL);
  EXPECT_EQ(held<STexture>(painted), s_->GetTexture(s_->GetGroupName(), "painted"));
  EXPECT_EQ(onUnit("QV7MaterialGetTexture", 1, 0, ITOO(0)), painted);

  // By type: reflection on a pass without one appends "reflection" and
  // reorders; a six-faced texture maps by reflection.
  units(0, 1, {"opacity", "diffuse"});
  const int32_t sky = texture("sky", Ogre::TEX_TYPE_CUBE_MAP);
  EXPECT_EQ(
      call("QV7MaterialSetTextureByType", {mat, sky, ITOO(0), ITOO(1), ITOO(SShaderGenerator::QV7_MAP_REFLECTION)}),
      ITOO(1));
  EXPECT_EQ(names(0, 1), std::vector<std::string>({"diffuse", "reflection", "opacity"}));
  const auto& effects = pass(0, 1)->GetTextureUnitState(1)->getEffects();
  ASSERT_NE(effects.find(Ogre::TextureUnitState::ET_ENVIRONMENT_MAP), effects.end());
  EXPECT_EQ(effects.find(Ogre::TextureUnitState::ET_ENVIRONMENT_MAP)->second.subtype,
            Ogre::TextureUnitState::ENV_REFLECTION);
  EXPECT_EQ(call("QV7MaterialSetTextureByType", {mat, NIL, ITOO(0), ITOO(1), ITOO(SShaderGenerator::QV7_MAP_DIFFUSE)}),
            ITOO(1));
  EXPECT_TRUE(pass(0, 1)->GetTextureUnitState(0)->isBlank());

  EXPECT_EQ(onUnit("QV7MaterialRemoveTexture", 0, 1, ITOO(5)), ITOO(1));
  EXPECT_EQ(names(0, 1), std::vector<std::string>({"diffuse", "reflection", "opacity"}));
  EXPECT_EQ(onUnit("QV7MaterialRemoveTexture", 0, 1, ITOO(0)), ITOO(1));
  EXPECT_EQ(names(0, 1), std::vector<std::string>({"reflection", "opacity"}));
  EXPECT_EQ(onUnit("QV7MaterialRemoveTexture", 0, 7, ITOO(0)), NIL);
  EXPECT_TRUE(seen().empty());

  // A texture that is gone is told, and nothing is put.
  OBJdelTM(&m, QV7plugin.types[QV7T_TEXTURE], sky);
  ASSERT_EQ(held(sky), nullptr);
  for (const char* native : {"QV7MaterialSetTexture", "QV7MaterialSetTextureByType"}) {
    EXPECT_EQ(call(native, {mat, sky, ITOO(0), ITOO(1), ITOO(SShaderGenerator::QV7_MAP_REFLECTION)}), NIL) << native;
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "texture==NULL\n"}})) << native;
  }
  EXPECT_EQ(names(0, 1), std::vector<std::string>({"reflection", "opacity"}));
  m.gcLock--;
}

// Every transform reads back through its getter by plain indices; a unit
// index without unit gives nil with the exception's line, but for the
// blend factor, which gives 1 and reads 1.0. The blend factor is bounded
// above by 1.0, nil is 1.0.
TEST_F(Qv7MaterialUnitsTest, TransformsReadBackAndMissingUnitsAreTold)
{
  units(1, 1, {"diffuse", "specular"});
  struct Case {
    const char* set;
    const char* get;
    float value;
  } cases[] = {
      {"QV7MaterialSetTextureUScroll", "QV7MaterialGetTextureUScroll", 0.25f},
      {"QV7MaterialSetTextureVScroll", "QV7MaterialGetTextureVScroll", -0.75f},
      {"QV7MaterialSetTextureUScale", "QV7MaterialGetTextureUScale", 2.0f},
      {"QV7MaterialSetTextureVScale", "QV7MaterialGetTextureVScale", 0.5f},
      {"QV7MaterialSetTextureRotate", "QV7MaterialGetTextureRotate", 1.25f},
      {"QV7MaterialSetTextureBlendFactor", "QV7MaterialGetTextureBlendFactor", 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(onUnit(c.set, 1, 1, ITOO(1), {FTOO(c.value)}), ITOO(1));
    EXPECT_EQ(onUnit(c.get, 1, 1, ITOO(1)), FTOO(c.value));
    // NaN is 0.0, the word 0.
    EXPECT_EQ(onUnit(c.set, 1, 1, ITOO(0), {FTOO(std::numeric_limits<float>::quiet_NaN())}), ITOO(1));
    EXPECT_EQ(onUnit(c.get, 1, 1, ITOO(0)), 0);
    EXPECT_TRUE(seen().empty());
    const bool blend = c.set == std::string("QV7MaterialSetTextureBlendFactor");
    EXPECT_EQ(onUnit(c.set, 1, 1, ITOO(7), {FTOO(c.value)}), blend ? ITOO(1) : NIL);
    EXPECT_EQ(onUnit(c.get, 1, 1, ITOO(7)), blend ? FTOO(1.0f) : NIL);
    const std::vector<LoggedLine> lines = seen();
    if (blend) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 2u);
    for (const LoggedLine& l : lines) {
      EXPECT_EQ(l.mask, 2);
      EXPECT_EQ(l.text.rfind(kAllUnitIndex, 0), 0u) << l.text;
      EXPECT_NE(l.text.find("Texture unit not found on material."), std::string::npos) << l.text;
      EXPECT_EQ(l.text.back(), '\n');
    }
  }
  // Plain indices: -1 addresses nothing; an absent pass is silent.
  EXPECT_EQ(onUnit("QV7MaterialSetTextureUScroll", 1, 1, ITOO(-1), {FTOO(1.0f)}), NIL);
  EXPECT_EQ(seen().size(), 1u);
  EXPECT_EQ(onUnit("QV7MaterialSetTextureUScroll", -1, 1, ITOO(0), {FTOO(1.0f)}), NIL);
  EXPECT_EQ(onUnit("QV7MaterialGetTextureUScroll", 1, 2, ITOO(0)), NIL);
  EXPECT_TRUE(seen().empty());

  // Blend factors as given.
  const struct {
    int32_t given;
    float set;
  } factors[] = {{FTOO(2.5f), 1.0f}, {NIL, 1.0f}, {FTOO(-0.5f), -0.5f}, {FTOO(0.0f), 0.0f}, {FTOO(0.6f), 0.6f}};
  for (const auto& f : factors) {
    EXPECT_EQ(onUnit("QV7MaterialSetTextureBlendFactor", 1, 1, ITOO(0), {f.given}), ITOO(1));
    EXPECT_FLOAT_EQ(pass(1, 1)->GetTextureUnitColorBlendModeFactor(0), f.set);
  }

  // Animations: one effect per speed, the unit's own.
  EXPECT_EQ(onUnit("QV7MaterialSetTextureScrollAnimation", 1, 1, ITOO(1), {FTOO(0.5f), FTOO(0.25f)}), ITOO(1));
  EXPECT_EQ(onUnit("QV7MaterialSetTextureRotateAnimation", 1, 1, ITOO(1), {FTOO(2.0f)}), ITOO(1));
  const auto& effects = pass(1, 1)->GetTextureUnitState(1)->getEffects();
  ASSERT_NE(effects.find(Ogre::TextureUnitState::ET_USCROLL), effects.end());
  EXPECT_EQ(effects.find(Ogre::TextureUnitState::ET_USCROLL)->second.arg1, 0.5f);
  EXPECT_EQ(effects.find(Ogre::TextureUnitState::ET_VSCROLL)->second.arg1, 0.25f);
  EXPECT_EQ(effects.find(Ogre::TextureUnitState::ET_ROTATE)->second.arg1, 2.0f);
  EXPECT_TRUE(pass(1, 1)->GetTextureUnitState(0)->getEffects().empty());
  EXPECT_EQ(onUnit("QV7MaterialSetTextureScrollAnimation", 1, 1, ITOO(7), {FTOO(1.0f), FTOO(1.0f)}), NIL);
  EXPECT_EQ(seen().size(), 1u);
  EXPECT_EQ(onUnit("QV7MaterialSetTextureRotateAnimation", 1, 1, ITOO(7), {FTOO(1.0f)}), NIL);
  EXPECT_EQ(seen().size(), 1u);
}

// An engine call that throws: the lookup and binding natives write their
// own line and give nil (0 for the count).
TEST_F(Qv7MaterialUnitsTest, AThrowingEngineCallIsCaughtWithTheNativesLine)
{
  units(0, 0, {"diffuse"});
  m.gcLock++;
  const int32_t wood = texture("wood.png");
  QV7materialFault() = [] { OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "broken", "test"); };
  struct Case {
    const char* native;
    std::vector<int32_t> args;
    int32_t result;
  } cases[] = {
      {"QV7MaterialNumberOfTexturesByTechniqueAndPass", {material(), ITOO(0), ITOO(0)}, ITOO(0)},
      {"QV7MaterialTextureUnitGetNameByIndex", {material(), ITOO(0), ITOO(0), ITOO(0)}, NIL},
      {"QV7MaterialTextureUnitGetIndexByName", {material(), ITOO(0), ITOO(0), text("diffuse")}, NIL},
      {"QV7MaterialTextureUnitGetIndexByType", {material(), ITOO(0), ITOO(0), ITOO(4)}, NIL},
      {"QV7MaterialSetTexture", {material(), wood, ITOO(0), ITOO(0), ITOO(0)}, NIL},
      {"QV7MaterialSetTextureByType", {material(), wood, ITOO(0), ITOO(0), ITOO(4)}, NIL},
      {"QV7MaterialGetTexture", {material(), ITOO(0), ITOO(0), ITOO(0)}, NIL},
      {"QV7MaterialRemoveTexture", {material(), ITOO(0), ITOO(0), ITOO(0)}, NIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(call(c.native, c.args), c.result);
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, std::string(c.native) + " technique or pass error\n"}}));
  }
  EXPECT_EQ(names(0, 0), std::vector<std::string>({"diffuse"}));
  m.gcLock--;
}
