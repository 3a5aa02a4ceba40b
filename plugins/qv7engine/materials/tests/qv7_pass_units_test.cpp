// A pass wrapper's texture units on a scene under Xvfb: the map kind both
// recognisers give, the order by kind with each unit's settings kept,
// textures put in by index and by kind, names and indices, transforms and
// their refusal of a missing unit, and what the wrapping does to units
// whose texture no archive lists. Textures are the renderer's own, made
// here, and wrapped by the scene.
#include <OgreLogManager.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"

using namespace QV7;
using Kind = SShaderGenerator::ShaderMapType;

namespace {

// The renderer's default log, kept while this lives.
class DefaultLogLines : public Ogre::LogListener {
 public:
  DefaultLogLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~DefaultLogLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.emplace_back(level, message);
  }
  // How often the line was logged at normal level.
  int normal(const std::string& line)
  {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const auto& [level, text] : lines_) n += level == Ogre::LML_NORMAL && text == line;
    return n;
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<Ogre::LogMessageLevel, std::string>> lines_;
};

class Qv7PassUnitsTest : public Qv7MaterialTest {
 protected:
  // The one pass of a new wrapped material, without units, on a scheme
  // whose passes the engine writes no programs for: each refresh is then
  // one shadow event.
  SPass* bare()
  {
    static int serial = 0;
    SMaterial* m = shaped("Units" + std::to_string(serial++), 1, 1, "basic");
    return pass(m, 0, 0);
  }
  static Ogre::TextureUnitState* add(SPass* p, const std::string& name, const std::string& texture = "",
                                     bool environment = false)
  {
    Ogre::TextureUnitState* unit = p->GetOgrePassPointer()->createTextureUnitState();
    unit->setName(name);
    if (!texture.empty()) unit->setTextureName(texture);
    if (environment) unit->setEnvironmentMap(true);
    return unit;
  }
  // A renderer texture made here, wrapped by the scene.
  STexture* made(const std::string& name, Ogre::TextureType type = Ogre::TEX_TYPE_2D)
  {
    Ogre::TextureManager::getSingleton().createManual(name, group_, type, 4, 4, 0, Ogre::PF_BYTE_RGBA);
    return scene_->CreateTexture(group_, name, "", 0, 0);
  }
  static std::vector<std::string> names(const SPass* p)
  {
    std::vector<std::string> list;
    for (unsigned i = 0; i < p->GetNumTextureUnitStates(); i++) list.push_back(p->GetTextureUnitState(i)->getName());
    return list;
  }
  static std::vector<std::string> textures(const SPass* p)
  {
    std::vector<std::string> list;
    for (unsigned i = 0; i < p->GetNumTextureUnitStates(); i++) list.push_back(p->GetTextureName(i));
    return list;
  }
  // A folder of the group holding an (empty) file of the name.
  void listed(const std::string& file)
  {
    if (folder_.empty()) {
      char pattern[] = "/tmp/kivo-qv7units-XXXXXX";
      ASSERT_NE(mkdtemp(pattern), nullptr);
      folder_ = pattern;
    }
    std::ofstream(folder_ + "/" + file) << "x";
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(folder_, "KivoFileSystem", group_);
  }
  void SetUp() override
  {
    Qv7MaterialTest::SetUp();
    if (!HasFatalFailure()) log_ = std::make_unique<DefaultLogLines>();
  }
  void TearDown() override
  {
    QV7textureApplyFault() = nullptr;
    log_.reset();
    Qv7MaterialTest::TearDown();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<DefaultLogLines> log_;
  std::string folder_;
};

}  // namespace

// Both recognisers on units named, textured and mapped as the table says;
// the typed name is what they read.
TEST_F(Qv7PassUnitsTest, UnitKindsByBothRecognisers)
{
  struct Case {
    const char* name;
    const char* texture;
    bool environment;
    const char* typed;
    Kind first, second;
  } cases[] = {
      {"Wood_Normal", "wood.png", false, "wood_normal", SShaderGenerator::QV7_MAP_NORMAL,
       SShaderGenerator::QV7_MAP_NORMAL},
      {"layer0", "Wood_NRM.png", false, "wood_nrm.png", SShaderGenerator::QV7_MAP_NORMAL,
       SShaderGenerator::QV7_MAP_NORMAL},
      {"diffuse", "spec.png", false, "diffuse", SShaderGenerator::QV7_MAP_DIFFUSE, SShaderGenerator::QV7_MAP_DIFFUSE},
      {"diffuse_spec", "", false, "diffuse_spec", SShaderGenerator::QV7_MAP_DIFFUSE,
       SShaderGenerator::QV7_MAP_SPECULAR},
      {"ambient", "", true, "ambient", SShaderGenerator::QV7_MAP_REFLECTION, SShaderGenerator::QV7_MAP_REFLECTION},
      {"ambient_normal", "", true, "ambient_normal", SShaderGenerator::QV7_MAP_NORMAL,
       SShaderGenerator::QV7_MAP_NORMAL},
      {"ambient", "", false, "ambient", SShaderGenerator::QV7_MAP_AMBIENT, SShaderGenerator::QV7_MAP_AMBIENT},
      {"layer1", "rock_occ.png", false, "rock_occ.png", SShaderGenerator::QV7_MAP_AMBIENT,
       SShaderGenerator::QV7_MAP_AMBIENT},
      {"layer2", "Brick_Albedo.png", false, "brick_albedo.png", SShaderGenerator::QV7_MAP_DIFFUSE,
       SShaderGenerator::QV7_MAP_DIFFUSE},
      {"layer3", "lava_illum.png", false, "lava_illum.png", SShaderGenerator::QV7_MAP_EMISSIVE,
       SShaderGenerator::QV7_MAP_EMISSIVE},
      {"reflection_mask", "", false, "reflection_mask", SShaderGenerator::QV7_MAP_REFMASK,
       SShaderGenerator::QV7_MAP_REFMASK},
      {"reflection", "", false, "reflection", SShaderGenerator::QV7_MAP_REFLECTION,
       SShaderGenerator::QV7_MAP_REFLECTION},
      {"opacity", "", false, "opacity", SShaderGenerator::QV7_MAP_OPACITY, SShaderGenerator::QV7_MAP_OPACITY},
      {"layer4", "metal_spec.png", false, "metal_spec.png", SShaderGenerator::QV7_MAP_SPECULAR,
       SShaderGenerator::QV7_MAP_SPECULAR},
      {"shininess", "", false, "shininess", SShaderGenerator::QV7_MAP_SHININESS, SShaderGenerator::QV7_MAP_SHININESS},
      {"layer5", "rock_orm.png", false, "rock_orm.png", SShaderGenerator::QV7_MAP_ROUGHNESS,
       SShaderGenerator::QV7_MAP_ROUGHNESS},
      {"bump", "", false, "bump", SShaderGenerator::QV7_MAP_NONE, SShaderGenerator::QV7_MAP_DIFFUSE},
      {"layer6", "stone.png", false, "stone.png", SShaderGenerator::QV7_MAP_NONE, SShaderGenerator::QV7_MAP_DIFFUSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.texture);
    SPass* p = bare();
    EXPECT_EQ(p->GetTextureUnitByType(c.second), -1);
    Ogre::TextureUnitState* unit = add(p, c.name, c.texture, c.environment);
    EXPECT_EQ(SPass::GetTextureUnitTypedName(unit), c.typed);
    EXPECT_EQ(SPass::GetTextureUnitType(unit), c.first);
    EXPECT_EQ(p->GetTextureUnitByType(c.second), 0);
  }
  // The first unit of the kind, in order.
  SPass* p = bare();
  add(p, "diffuse");
  add(p, "normal");
  add(p, "detail_normal");
  EXPECT_EQ(p->GetTextureUnitByType(SShaderGenerator::QV7_MAP_NORMAL), 1);
  EXPECT_EQ(p->GetTextureUnitByType(SShaderGenerator::QV7_MAP_OPACITY), -1);
  EXPECT_EQ(p->GetTextureUnitByType(SShaderGenerator::QV7_MAP_NONE), -1);
}

// The seven kinds with a place come out in theirs, the rest between normal
// and reflection in their order; every unit is a copy with its settings.
TEST_F(Qv7PassUnitsTest, OrderingPutsKindsInPlaceAndKeepsSettings)
{
  SPass* p = bare();
  const char* const given[] = {"specular", "diffuse_first", "ambient", "diffuse_second", "opacity"};
  for (size_t i = 0; i < std::size(given); i++) {
    Ogre::TextureUnitState* unit = add(p, given[i], std::string("t") + std::to_string(i) + ".png");
    unit->setTextureUScroll(0.1f * static_cast<float>(i + 1));
    unit->setTextureCoordSet(static_cast<unsigned>(i));
    unit->setColourOperation(i % 2 ? Ogre::LBO_ADD : Ogre::LBO_MODULATE);
  }
  p->OrderTexturesUnitsByType();
  EXPECT_EQ(names(p), std::vector<std::string>({"ambient", "diffuse_first", "specular", "diffuse_second", "opacity"}));
  const size_t from[] = {2, 1, 0, 3, 4};
  for (unsigned i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    const Ogre::TextureUnitState* unit = p->GetTextureUnitState(i);
    EXPECT_EQ(unit->getTextureName(), "t" + std::to_string(from[i]) + ".png");
    EXPECT_FLOAT_EQ(unit->getTextureUScroll(), 0.1f * static_cast<float>(from[i] + 1));
    EXPECT_EQ(unit->getTextureCoordSet(), from[i]);
    EXPECT_EQ(unit->getColourBlendMode().operation, from[i] % 2 ? Ogre::LBX_ADD : Ogre::LBX_MODULATE);
    EXPECT_EQ(unit->getParent(), p->GetOgrePassPointer());
  }

  // Every kind with a place, given backwards, with two of no place.
  SPass* all = bare();
  for (const char* n :
       {"opacity", "roughness", "emissive", "reflection", "layer", "specular", "normal", "diffuse", "ambient"})
    add(all, n);
  all->OrderTexturesUnitsByType();
  EXPECT_EQ(names(all), std::vector<std::string>({"ambient", "diffuse", "normal", "layer", "specular", "reflection",
                                                  "emissive", "roughness", "opacity"}));

  // Specular and none stay, and so do their very units; one unit too.
  SPass* rest = bare();
  Ogre::TextureUnitState* a = add(rest, "specular");
  Ogre::TextureUnitState* b = add(rest, "layer");
  rest->OrderTexturesUnitsByType();
  EXPECT_EQ(rest->GetTextureUnitState(0), a);
  EXPECT_EQ(rest->GetTextureUnitState(1), b);
  SPass* one = bare();
  Ogre::TextureUnitState* only = add(one, "opacity");
  one->OrderTexturesUnitsByType();
  EXPECT_EQ(one->GetTextureUnitState(0), only);
}

// By index: appended units up to the index, then reordered; a null
// texture removes only the last unit; the renderer's 16 units per pass
// bound what an index appends. Every call refreshes.
TEST_F(Qv7PassUnitsTest, SetTextureAppendsRemovesAndStopsAtTheRenderersLimit)
{
  SPass* p = bare();
  p->_MarkShaderGenerated();
  STexture* base = made("base.png");
  STexture* ambient = made("ambient_map");
  add(p, "diffuse")->setTexture(base->getOgreTexturePointer());
  const std::string at = where(p);
  const std::vector<std::string> refresh = {"build " + at + " force", "shadow " + at.substr(0, at.rfind(' '))};
  forget();
  p->SetTexture(3, ambient, "");
  EXPECT_EQ(events(), refresh);
  // The texture went on the last unit, which the reorder put first.
  EXPECT_EQ(textures(p), std::vector<std::string>({"ambient_map", "base.png", "", ""}));
  EXPECT_EQ(p->GetTextureUnitState(0)->_getTexturePtr(), ambient->getOgreTexturePointer());
  // The renderer names a new unit after its index; the copies keep it.
  EXPECT_EQ(names(p), std::vector<std::string>({"3", "diffuse", "1", "2"}));

  // Null on a middle unit: nothing; on the last: removed.
  forget();
  p->SetTexture(1, nullptr, "");
  EXPECT_EQ(textures(p), std::vector<std::string>({"ambient_map", "base.png", "", ""}));
  p->SetTexture(3, nullptr, "");
  EXPECT_EQ(textures(p), std::vector<std::string>({"ambient_map", "base.png", ""}));
  p->SetTexture(7, nullptr, "");
  EXPECT_EQ(p->GetNumTextureUnitStates(), 3u);
  EXPECT_EQ(events().size(), 6u);

  // In place: the name is given when not empty, and no reorder.
  p->SetTexture(2, ambient, "glow");
  p->SetTexture(1, ambient, "");
  EXPECT_EQ(names(p), std::vector<std::string>({"3", "diffuse", "glow"}));
  EXPECT_EQ(textures(p), std::vector<std::string>({"ambient_map", "ambient_map", "ambient_map"}));

  // Up to unit 15 and no further, whatever the index.
  p->SetTexture(15, base, "");
  EXPECT_EQ(p->GetNumTextureUnitStates(), 16u);
  forget();
  for (unsigned index : {16u, 17u, 1000000u}) p->SetTexture(index, base, "");
  EXPECT_EQ(p->GetNumTextureUnitStates(), 16u);
  EXPECT_EQ(events().size(), 6u);
}

// A unit whose load failed loads again; an apply that throws is logged and blanks the unit.
TEST_F(Qv7PassUnitsTest, SetTextureRetriesFailedLoadsAndBlanksOnFailure)
{
  SPass* p = bare();
  STexture* good = made("good.png");
  Ogre::TextureUnitState* unit = add(p, "diffuse", "nowhere_to_be_found.png");
  unit->_load();
  ASSERT_TRUE(unit->isTextureLoadFailing());
  p->SetTexture(0, good, "");
  unit = p->GetTextureUnitState(0);
  EXPECT_FALSE(unit->isTextureLoadFailing());
  EXPECT_FALSE(unit->isBlank());
  EXPECT_EQ(unit->getTextureName(), "good.png");

  QV7textureApplyFault() = [] { OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "no", "test"); };
  forget();
  p->SetTexture(0, made("other.png"), "renamed");
  EXPECT_EQ(log_->normal("[WARNING] Could not apply the texture file"), 1);
  EXPECT_TRUE(p->GetTextureUnitState(0)->isBlank());
  EXPECT_EQ(names(p), std::vector<std::string>({"diffuse"}));
  EXPECT_EQ(events().size(), 1u);
  // Appended units stay, unordered, the target blank.
  p->SetTexture(2, good, "");
  EXPECT_EQ(log_->normal("[WARNING] Could not apply the texture file"), 2);
  EXPECT_EQ(p->GetNumTextureUnitStates(), 3u);
  EXPECT_TRUE(p->GetTextureUnitState(2)->isBlank());
}

// By kind, as a table: the unit found or appended under the kind's name,
// the texture, and the kind's blending or mapping.
TEST_F(Qv7PassUnitsTest, SetTextureByTypeBlendsByKindAndAppendsWhereNoUnitIs)
{
  STexture* flat = made("flat.png");
  STexture* cube = made("sky_cube", Ogre::TEX_TYPE_CUBE_MAP);
  ASSERT_EQ(cube->getOgreTexturePointer()->getNumFaces(), 6u);
  using Check = std::function<void(const Ogre::TextureUnitState*)>;
  const Check modulates = [](const Ogre::TextureUnitState* u) {
    const Ogre::LayerBlendModeEx& c = u->getColourBlendMode();
    const Ogre::LayerBlendModeEx& a = u->getAlphaBlendMode();
    EXPECT_EQ(c.operation, Ogre::LBX_MODULATE);
    EXPECT_EQ(c.source1, Ogre::LBS_TEXTURE);
    EXPECT_EQ(c.source2, Ogre::LBS_CURRENT);
    EXPECT_EQ(a.operation, Ogre::LBX_MODULATE);
    EXPECT_EQ(a.source1, Ogre::LBS_TEXTURE);
    EXPECT_EQ(a.source2, Ogre::LBS_CURRENT);
    EXPECT_EQ(a.alphaArg1, 1.0f);
    EXPECT_EQ(a.alphaArg2, 1.0f);
    EXPECT_EQ(a.factor, 0.0f);
  };
  const auto environment = [](int mapping) {
    return [mapping](const Ogre::TextureUnitState* u) {
      const auto effect = u->getEffects().find(Ogre::TextureUnitState::ET_ENVIRONMENT_MAP);
      ASSERT_NE(effect, u->getEffects().end());
      EXPECT_EQ(effect->second.subtype, mapping);
    };
  };
  struct Case {
    const char* label;
    Kind kind;
    STexture* texture;
    const char* existing;  // a unit of the kind already there, or null
    Check check;
  } cases[] = {
      {"ambient", SShaderGenerator::QV7_MAP_AMBIENT, flat, nullptr, modulates},
      {"diffuse over a unit of none", SShaderGenerator::QV7_MAP_DIFFUSE, flat, "layer", modulates},
      {"emissive", SShaderGenerator::QV7_MAP_EMISSIVE, flat, nullptr,
       [](const Ogre::TextureUnitState* u) {
         EXPECT_EQ(u->getColourBlendMode().operation, Ogre::LBX_ADD);
         EXPECT_EQ(u->getAlphaBlendMode().operation, Ogre::LBX_MODULATE);
         EXPECT_EQ(u->getAlphaBlendMode().source1, Ogre::LBS_TEXTURE);
       }},
      {"reflection of six faces", SShaderGenerator::QV7_MAP_REFLECTION, cube, nullptr,
       environment(Ogre::TextureUnitState::ENV_REFLECTION)},
      {"reflection flat", SShaderGenerator::QV7_MAP_REFLECTION, flat, nullptr,
       environment(Ogre::TextureUnitState::ENV_CURVED)},
      {"reflection without texture", SShaderGenerator::QV7_MAP_REFLECTION, nullptr, "reflection",
       environment(Ogre::TextureUnitState::ENV_CURVED)},
      {"opacity", SShaderGenerator::QV7_MAP_OPACITY, flat, nullptr,
       [](const Ogre::TextureUnitState* u) {
         EXPECT_EQ(u->getColourBlendMode().operation, Ogre::LBX_BLEND_TEXTURE_ALPHA);
       }},
      {"normal", SShaderGenerator::QV7_MAP_NORMAL, flat, "normal",
       [](const Ogre::TextureUnitState* u) { EXPECT_EQ(u->getColourBlendMode().operation, Ogre::LBX_MODULATE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SPass* p = bare();
    add(p, "specular");
    if (c.existing) add(p, c.existing);
    const unsigned before = p->GetNumTextureUnitStates();
    forget();
    p->SetTextureByType(c.texture, c.kind);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(p->GetNumTextureUnitStates(), before + (c.existing ? 0 : 1));
    const int at = p->GetTextureUnitByType(c.kind);
    ASSERT_GE(at, 0);
    const Ogre::TextureUnitState* unit = p->GetTextureUnitState(static_cast<unsigned>(at));
    EXPECT_EQ(unit->getName(), c.existing ? c.existing : SPass::GetTextureUnitNameByType(c.kind));
    if (c.texture)
      EXPECT_EQ(unit->_getTexturePtr(), c.texture->getOgreTexturePointer());
    else
      EXPECT_TRUE(unit->isBlank());
    c.check(unit);
    // Reordered when appended: specular is of no place.
    if (!c.existing && c.kind != SShaderGenerator::QV7_MAP_REFLECTION && c.kind != SShaderGenerator::QV7_MAP_OPACITY &&
        c.kind != SShaderGenerator::QV7_MAP_EMISSIVE) {
      EXPECT_EQ(at, 0);
    }
  }
  // Bump and none are never found: every call appends.
  for (Kind kind : {SShaderGenerator::QV7_MAP_BUMP, SShaderGenerator::QV7_MAP_NONE}) {
    SPass* p = bare();
    p->SetTextureByType(flat, kind);
    p->SetTextureByType(flat, kind);
    EXPECT_EQ(names(p), std::vector<std::string>(2, SPass::GetTextureUnitNameByType(kind)));
  }
}

// Names, indices and textures by index, with their neutral answers, and
// the removal of a unit.
TEST_F(Qv7PassUnitsTest, UnitNamesIndicesAndRemoval)
{
  listed("listed_file.png");
  SPass* p = bare();
  add(p, "diffuse", "listed_file.png");
  add(p, "", "made_elsewhere.png");
  add(p, "specular");
  EXPECT_EQ(p->GetTextureUnitName(0), "diffuse");
  EXPECT_EQ(p->GetTextureUnitName(1), "1");
  EXPECT_EQ(p->GetTextureUnitName(3), "");
  EXPECT_EQ(p->GetTextureUnitIndexByName("specular"), 2);
  EXPECT_EQ(p->GetTextureUnitIndexByName("absent"), -1);
  EXPECT_EQ(p->GetTextureName(1), "made_elsewhere.png");
  EXPECT_EQ(p->GetTextureName(9), "");
  EXPECT_EQ(p->GetTextureUnitState(3), nullptr);
  EXPECT_EQ(p->GetTextureFileName(0), "listed_file.png");
  EXPECT_EQ(p->GetTextureFileName(2), "");
  EXPECT_EQ(p->GetTextureFileName(3), "");
  EXPECT_THROW(p->GetTextureFileName(1), Ogre::Exception);
  const struct {
    Kind kind;
    const char* name;
  } kindNames[] = {{SShaderGenerator::QV7_MAP_NONE, ""},
                   {SShaderGenerator::QV7_MAP_AMBIENT, "ambient"},
                   {SShaderGenerator::QV7_MAP_DIFFUSE, "diffuse"},
                   {SShaderGenerator::QV7_MAP_BUMP, "bump"},
                   {SShaderGenerator::QV7_MAP_NORMAL, "normal"},
                   {SShaderGenerator::QV7_MAP_SPECULAR, "specular"},
                   {SShaderGenerator::QV7_MAP_SHININESS, "shininess"},
                   {SShaderGenerator::QV7_MAP_EMISSIVE, "emissive"},
                   {SShaderGenerator::QV7_MAP_REFLECTION, "reflection"},
                   {SShaderGenerator::QV7_MAP_REFMASK, "reflection_mask"},
                   {SShaderGenerator::QV7_MAP_OPACITY, "opacity"},
                   {SShaderGenerator::QV7_MAP_ROUGHNESS, "roughness"},
                   {static_cast<Kind>(512), ""}};
  for (const auto& k : kindNames) EXPECT_EQ(SPass::GetTextureUnitNameByType(k.kind), k.name) << k.kind;

  forget();
  p->RemoveTexture(7);
  EXPECT_EQ(p->GetNumTextureUnitStates(), 3u);
  p->RemoveTexture(0);
  EXPECT_EQ(names(p), std::vector<std::string>({"", "specular"}));
  EXPECT_EQ(events().size(), 2u);
}

// Every transform reads back; a missing unit raises invalid parameters
// named after the operation, changes nothing and refreshes nothing. The
// blend factor reads 1.0 there and sets nothing.
TEST_F(Qv7PassUnitsTest, TransformsRoundTripAndMissingUnitsRaise)
{
  SPass* p = bare();
  add(p, "diffuse");
  add(p, "specular");
  Ogre::TextureUnitState* unit = p->GetTextureUnitState(1);
  struct Case {
    const char* set;
    const char* get;
    std::function<void(unsigned)> apply;
    std::function<float(unsigned)> read;
    std::function<bool()> check;
  } cases[] = {
      {"SMaterial::SetTextureUScroll", "SMaterial::GetTextureUScroll",
       [&](unsigned i) { p->SetTextureUScroll(i, 0.25f); }, [&](unsigned i) { return p->GetTextureUScroll(i); },
       [&] { return unit->getTextureUScroll() == 0.25f; }},
      {"SMaterial::SetTextureVScroll", "SMaterial::GetTextureVScroll",
       [&](unsigned i) { p->SetTextureVScroll(i, -0.5f); }, [&](unsigned i) { return p->GetTextureVScroll(i); },
       [&] { return unit->getTextureVScroll() == -0.5f; }},
      {"SMaterial::SetTextureUScale", "SMaterial::GetTextureUScale", [&](unsigned i) { p->SetTextureUScale(i, 3.0f); },
       [&](unsigned i) { return p->GetTextureUScale(i); }, [&] { return unit->getTextureUScale() == 3.0f; }},
      {"SMaterial::SetTextureVScale", "SMaterial::GetTextureVScale", [&](unsigned i) { p->SetTextureVScale(i, 0.5f); },
       [&](unsigned i) { return p->GetTextureVScale(i); }, [&] { return unit->getTextureVScale() == 0.5f; }},
      {"SMaterial::SetTextureRotate", "SMaterial::GetTextureRotate", [&](unsigned i) { p->SetTextureRotate(i, 1.5f); },
       [&](unsigned i) { return p->GetTextureRotate(i); },
       [&] { return unit->getTextureRotate().valueRadians() == 1.5f; }},
      {"SMaterial::SetScrollAnimation", nullptr, [&](unsigned i) { p->SetTextureScrollAnimation(i, 0.5f, 2.0f); },
       nullptr,
       [&] {
         // Two speeds are one effect each.
         const auto u = unit->getEffects().find(Ogre::TextureUnitState::ET_USCROLL);
         const auto v = unit->getEffects().find(Ogre::TextureUnitState::ET_VSCROLL);
         return u != unit->getEffects().end() && u->second.arg1 == 0.5f && v != unit->getEffects().end() &&
                v->second.arg1 == 2.0f;
       }},
      {"SMaterial::SetRotateAnimation", nullptr, [&](unsigned i) { p->SetTextureRotateAnimation(i, 0.75f); }, nullptr,
       [&] {
         const auto e = unit->getEffects().find(Ogre::TextureUnitState::ET_ROTATE);
         return e != unit->getEffects().end() && e->second.arg1 == 0.75f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    forget();
    c.apply(1);
    EXPECT_TRUE(c.check());
    EXPECT_EQ(events().size(), 1u);
    EXPECT_TRUE(p->GetTextureUnitState(0)->getEffects().empty());
    forget();
    try {
      c.apply(7);
      ADD_FAILURE() << "no exception";
    } catch (const Ogre::InvalidParametersException& e) {
      EXPECT_EQ(e.getDescription(), "Texture unit not found on material.");
      EXPECT_EQ(e.getSource(), c.set);
    }
    EXPECT_TRUE(events().empty());
    if (!c.read) continue;
    try {
      c.read(2);
      ADD_FAILURE() << "no exception";
    } catch (const Ogre::InvalidParametersException& e) {
      EXPECT_EQ(e.getSource(), c.get);
    }
  }
  EXPECT_FLOAT_EQ(p->GetTextureUScroll(1), 0.25f);
  EXPECT_FLOAT_EQ(p->GetTextureVScroll(1), -0.5f);
  EXPECT_FLOAT_EQ(p->GetTextureUScale(1), 3.0f);
  EXPECT_FLOAT_EQ(p->GetTextureVScale(1), 0.5f);
  EXPECT_FLOAT_EQ(p->GetTextureRotate(1), 1.5f);

  forget();
  p->SetTextureUnitColorBlendModeFactor(0, 0.3f);
  const Ogre::LayerBlendModeEx& blend = p->GetTextureUnitState(0)->getColourBlendMode();
  EXPECT_EQ(blend.operation, Ogre::LBX_BLEND_MANUAL);
  EXPECT_EQ(blend.source1, Ogre::LBS_TEXTURE);
  EXPECT_EQ(blend.source2, Ogre::LBS_CURRENT);
  EXPECT_FLOAT_EQ(p->GetTextureUnitColorBlendModeFactor(0), 0.3f);
  EXPECT_EQ(events().size(), 1u);
  forget();
  p->SetTextureUnitColorBlendModeFactor(5, 0.3f);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(p->GetTextureUnitColorBlendModeFactor(5), 1.0f);
}

// The wrapping blanks a unit whose texture no group lists, with its line,
// unless the renderer holds that texture; then it puts the units in order.
TEST_F(Qv7PassUnitsTest, ConstructionBlanksUnlistedFilesAndKeepsMadeTextures)
{
  listed("on_disk.png");
  Ogre::TextureManager::getSingleton().createManual("made_in_code", group_, Ogre::TEX_TYPE_2D, 4, 4, 0,
                                                    Ogre::PF_BYTE_RGBA);
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("Built", group_);
  Ogre::Pass* raw = m->getTechnique(0)->getPass(0);
  const std::pair<const char*, const char*> units[] = {
      {"specular", "not_on_disk.png"}, {"opacity", "on_disk.png"}, {"diffuse", "made_in_code"}, {"layer", ""}};
  for (const auto& [name, texture] : units) {
    Ogre::TextureUnitState* u = raw->createTextureUnitState();
    u->setName(name);
    if (*texture) u->setTextureName(texture);
  }
  SMaterial* wrapped = scene_->CreateMaterial(group_, "Built", false);
  ASSERT_NE(wrapped, nullptr);
  SPass* p = pass(wrapped, 0, 0);
  EXPECT_EQ(log_->normal("[WARNING] Could not find the texture file : not_on_disk.png"), 1);
  EXPECT_EQ(log_->normal("[WARNING] Could not find the texture file : on_disk.png"), 0);
  EXPECT_EQ(log_->normal("[WARNING] Could not find the texture file : made_in_code"), 0);
  EXPECT_EQ(names(p), std::vector<std::string>({"diffuse", "specular", "layer", "opacity"}));
  EXPECT_EQ(textures(p), std::vector<std::string>({"made_in_code", "", "", "on_disk.png"}));
  EXPECT_TRUE(p->GetTextureUnitState(1)->isBlank());
}

// The unit's texture is the scene's wrapper, made and registered once;
// none for a unit without texture name or past the units.
TEST_F(Qv7PassUnitsTest, GetTextureWrapsTheUnitsTextureOnce)
{
  Ogre::TextureManager::getSingleton().createManual("painted", group_, Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
  SPass* p = bare();
  add(p, "diffuse", "painted");
  add(p, "specular");
  ASSERT_EQ(scene_->GetTexture(group_, "painted"), nullptr);
  STexture* t = p->GetTexture(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(scene_->GetTexture(group_, "painted"), t);
  EXPECT_EQ(t->GetName(), "painted");
  EXPECT_EQ(t->GetGroupName(), group_);
  EXPECT_EQ(t->getOgreTexturePointer(), p->GetTextureUnitState(0)->_getTexturePtr());
  EXPECT_EQ(p->GetTexture(0), t);
  EXPECT_EQ(p->GetTexture(1), nullptr);
  EXPECT_EQ(p->GetTexture(2), nullptr);
}
