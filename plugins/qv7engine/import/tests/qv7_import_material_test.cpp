// Imported materials and their textures: information, colours and their
// warnings, transparency, collection, the script a conversion writes (and
// OGRE's own compiler reading it back), the passes a load fills, texture
// references, names, placement and scene textures.
#include <OgreLog.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <assimp/material.h>

#include <cstring>

#include "kernel/partition.h"
#include "plugins/qv7engine/import/qv7_import_material.h"
#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/materials/qv7_texture.h"

namespace {

using QV7::ALMaterial;
using QV7::ALScene;
using QV7::ALSceneLoader;
using QV7::ALTextureData;

// Lines of OGRE's default log at the normal level.
struct NormalLines : Ogre::LogListener {
  std::vector<std::string> lines;
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    if (level == Ogre::LML_NORMAL) lines.push_back(message);
  }
};

void addTexture(aiMaterial* m, aiTextureType type, const std::string& ref, int index = 0)
{
  aiString s(ref);
  m->AddProperty(&s, AI_MATKEY_TEXTURE(type, index));
}
void addFloat(aiMaterial* m, float v, const char* key, unsigned int type = 0, unsigned int index = 0)
{
  m->AddProperty(&v, 1, key, type, index);
}
void addInt(aiMaterial* m, int v, const char* key, unsigned int type = 0, unsigned int index = 0)
{
  m->AddProperty(&v, 1, key, type, index);
}
void addColour(aiMaterial* m, float r, float g, float b, const char* key, unsigned int type, unsigned int index)
{
  aiColor3D c(r, g, b);
  m->AddProperty(&c, 1, key, type, index);
}
void addText(aiMaterial* m, const std::string& v, const char* key)
{
  aiString s(v);
  m->AddProperty(&s, key, 0, 0);
}

// Writes an image with ImageMagick: "xc:red" and the like.
void image(const std::string& file, int w, int h, const std::string& fill = "xc:red")
{
  std::string out;
  ASSERT_EQ(runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " " + fill + " '" + file +
                           "'",
                       &out),
            0)
      << out;
}
std::string identify(const std::string& file)
{
  std::string out;
  runCommand("identify -format '%wx%h' '" + file + "'", &out);
  return out;
}

class Qv7ImportMaterialTest : public Qv7ImportTest {
 protected:
  void SetUp() override
  {
    Qv7ImportTest::SetUp();
    if (HasFatalFailure()) return;
    std::memset(&part_, 0, sizeof part_);
    std::strcpy(part_.path, (dir() + "/").c_str());
    qv7Dirs().partitions = &part_;
  }
  void TearDown() override
  {
    qv7Dirs().partitions = nullptr;
    Qv7ImportTest::TearDown();
  }
  // A walk over a built model whose directory is the test's.
  std::unique_ptr<ALScene> walk(aiScene* model, bool loading, unsigned int options = 0)
  {
    loader_ = std::make_unique<ALSceneLoader>(dir() + "/model.obj", group(loading), options, 1.0f);
    QV7::SScene* s = loading ? scene() : nullptr;
    return std::make_unique<ALScene>(loader_.get(), s, group(loading), model, loading ? s->GetRootNode() : nullptr,
                                     "model", loading);
  }
  std::string group(bool loading) { return loading ? scene()->GetGroupName() : std::string(kGroup); }
  // A model of one material that the callback fills.
  static std::unique_ptr<aiScene> model(const std::function<void(aiMaterial*)>& fill, const std::string& name = "M")
  {
    ModelBuilder b;
    b.material(name);
    fill(b.get()->mMaterials[0]);
    b.mesh(b.root(), "mesh", 3, 1);
    return std::unique_ptr<aiScene>(b.release());
  }
  Packdir part_;
  std::unique_ptr<ALSceneLoader> loader_;
};

// The four reading steps, in their order.
void read(ALMaterial& m)
{
  m.getMatInfo();
  m.getColorInfo();
  m.getTexturesCount();
  m.getTexturesInfo();
}

TEST_F(Qv7ImportMaterialTest, InformationNamesShininessAndOpacity)
{
  ModelBuilder b;
  b.material("Dark Wood");
  b.material("");
  b.material("");
  addFloat(b.get()->mMaterials[0], 20.0f, AI_MATKEY_SHININESS);
  addFloat(b.get()->mMaterials[0], 0.0f, AI_MATKEY_OPACITY);
  addFloat(b.get()->mMaterials[1], 0.5f, AI_MATKEY_OPACITY);
  std::unique_ptr<aiScene> m(b.release());
  auto w = walk(m.get(), false);
  ALMaterial named(w.get(), m->mMaterials[0], false), first(w.get(), m->mMaterials[1], false),
      second(w.get(), m->mMaterials[2], false);
  read(named);
  read(first);
  read(second);
  EXPECT_EQ(named.getMaterialName(), "model_dark_wood0");
  EXPECT_EQ(first.getMaterialName(), "model1");
  EXPECT_EQ(second.getMaterialName(), "model2");
  EXPECT_FLOAT_EQ(named.getShininess(), 5.0f);
  EXPECT_FLOAT_EQ(first.getShininess(), -1.0f);
  EXPECT_FLOAT_EQ(named.getOpacity(), 1.0f);  // 0 counts as opaque
  EXPECT_FLOAT_EQ(first.getOpacity(), 0.5f);
  EXPECT_FLOAT_EQ(second.getOpacity(), 1.0f);
}

TEST_F(Qv7ImportMaterialTest, MissingColoursWarnAndDarkOrTexturedColoursTurnWhiteOrBlack)
{
  NormalLines log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  image(dir() + "/t.png", 4, 4);
  struct Case {
    std::function<void(aiMaterial*)> fill;
    Ogre::ColourValue diffuse, ambient, emissive;
  };
  const Ogre::ColourValue white(1, 1, 1, 1), black(0, 0, 0, 1);
  const Case cases[] = {
      {[](aiMaterial*) {}, white, white, black},
      {[](aiMaterial* m) {
         addColour(m, 0.005f, 0.005f, 0.005f, AI_MATKEY_COLOR_DIFFUSE);
         addColour(m, 0.05f, 0.05f, 0.05f, AI_MATKEY_COLOR_AMBIENT);
         addColour(m, 0.3f, 0.2f, 0.1f, AI_MATKEY_COLOR_EMISSIVE);
       },
       white, white, Ogre::ColourValue(0.3f, 0.2f, 0.1f, 1)},
      {[](aiMaterial* m) {
         addColour(m, 0.5f, 0.005f, 0.005f, AI_MATKEY_COLOR_DIFFUSE);
         addColour(m, 0.05f, 0.2f, 0.05f, AI_MATKEY_COLOR_AMBIENT);
       },
       Ogre::ColourValue(0.5f, 0.005f, 0.005f, 1), Ogre::ColourValue(0.05f, 0.2f, 0.05f, 1), black},
      {[](aiMaterial* m) {
         addColour(m, 0.5f, 0.4f, 0.3f, AI_MATKEY_COLOR_DIFFUSE);
         addColour(m, 0.5f, 0.4f, 0.3f, AI_MATKEY_COLOR_AMBIENT);
         addColour(m, 0.5f, 0.4f, 0.3f, AI_MATKEY_COLOR_EMISSIVE);
         addTexture(m, aiTextureType_DIFFUSE, "t.png");
         addTexture(m, aiTextureType_AMBIENT, "t.png");
         addTexture(m, aiTextureType_EMISSIVE, "t.png");
       },
       white, white, black},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    auto m = model(c.fill);
    auto w = walk(m.get(), false);
    ALMaterial mat(w.get(), m->mMaterials[0], false);
    read(mat);
    EXPECT_EQ(mat.getDiffuse(), c.diffuse);
    EXPECT_EQ(mat.getAmbient(), c.ambient);
    EXPECT_EQ(mat.getEmissive(), c.emissive);
    QV7::ALStringCleaner::resetUID();
  }
  // The first case had no colour at all.
  log.lines.clear();
  auto m = model([](aiMaterial*) {});
  auto w = walk(m.get(), false);
  ALMaterial mat(w.get(), m->mMaterials[0], false);
  read(mat);
  const std::vector<std::string> expected = {
      "Warning: No diffuse in model_m0 Material.", "Warning: No specular in model_m0 Material.",
      "Warning: No ambient in model_m0 Material.", "Warning: No emissive in model_m0 Material.",
      "Warning: No transparent in model_m0 Material."};
  EXPECT_EQ(log.lines, expected);
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
}

TEST_F(Qv7ImportMaterialTest, CollectionKeepsItsOrderAndExclusions)
{
  image(dir() + "/t.png", 4, 4);
  using T = aiTextureType;
  struct Case {
    std::vector<T> present;
    std::vector<int> collected;
  };
  const Case cases[] = {
      {{aiTextureType_HEIGHT, aiTextureType_DISPLACEMENT, aiTextureType_NORMALS}, {6}},
      {{aiTextureType_DISPLACEMENT, aiTextureType_HEIGHT}, {5}},
      {{aiTextureType_DISPLACEMENT}, {9}},
      {{aiTextureType_SHININESS, aiTextureType_SPECULAR}, {2}},
      {{aiTextureType_SHININESS}, {7}},
      {{aiTextureType_METALNESS, aiTextureType_DIFFUSE_ROUGHNESS}, {16}},
      {{aiTextureType_METALNESS}, {15}},
      {{aiTextureType_AMBIENT_OCCLUSION, aiTextureType_LIGHTMAP, aiTextureType_OPACITY, aiTextureType_AMBIENT}, {3}},
      {{aiTextureType_LIGHTMAP, aiTextureType_AMBIENT_OCCLUSION}, {17}},
      {{aiTextureType_LIGHTMAP}, {10}},
      {{aiTextureType_OPACITY, aiTextureType_DIFFUSE}, {1}},
      {{aiTextureType_OPACITY}, {8}},
      // glTF's base colour, metallic-roughness and occlusion as a lightmap.
      {{aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR, aiTextureType_METALNESS, aiTextureType_DIFFUSE_ROUGHNESS,
        aiTextureType_UNKNOWN, aiTextureType_LIGHTMAP},
       {1, 16}},
      {{aiTextureType_METALNESS, aiTextureType_AMBIENT_OCCLUSION}, {15}},
      {{aiTextureType_EMISSIVE, aiTextureType_REFLECTION, aiTextureType_NORMALS, aiTextureType_SPECULAR,
        aiTextureType_DIFFUSE, aiTextureType_AMBIENT},
       {3, 1, 2, 6, 11, 4}},
  };
  for (const Case& c : cases) {
    auto m = model([&](aiMaterial* mat) {
      for (T t : c.present) addTexture(mat, t, "t.png");
    });
    auto w = walk(m.get(), false);
    ALMaterial mat(w.get(), m->mMaterials[0], false);
    read(mat);
    std::vector<int> types;
    for (const ALTextureData& t : mat.getTextures()) types.push_back(t.textureType);
    EXPECT_EQ(types, c.collected) << c.present.size() << " first " << c.present[0];
  }
}

// The transparency rule over alpha mode, opacity and the textures: the
// script's lines and the loaded pass agree.
TEST_F(Qv7ImportMaterialTest, TransparencyTableInScriptAndPass)
{
  image(dir() + "/clear.bmp", 4, 4, "xc:'rgba(255,0,0,0.5)'");
  for (const auto& [file, fill] : {std::pair<std::string, std::string>{"opaque.png", "xc:red"},
                                   {"clear.png", "xc:'rgba(255,0,0,0.5)'"}}) {
    std::string out;
    ASSERT_EQ(runCommand("convert -size 4x4 " + fill + " " + (file == "opaque.png" ? "PNG24:" : "PNG32:") + "'" +
                             dir() + "/" + file + "'",
                         &out),
              0)
        << out;
  }
  struct Case {
    const char* mode;  // null: absent
    float opacity;
    const char* diffuse;  // null: none
    int flags;            // -1: none
    bool opacityTexture;
    bool twoSided;
    bool blendScript, blendLoad, reject;
  };
  const Case cases[] = {
      {"MASK", 1, nullptr, -1, false, false, false, false, true},
      {"BLEND", 1, nullptr, -1, false, true, true, true, false},
      {"OPAQUE", 1, "clear.png", -1, true, true, false, false, false},
      {"MASK", 0.5f, nullptr, -1, false, true, true, true, true},
      {nullptr, 0.5f, nullptr, -1, false, true, true, true, false},
      {nullptr, 1, nullptr, -1, false, true, false, false, false},
      {nullptr, 1, "clear.png", -1, false, true, true, true, false},
      {nullptr, 1, "opaque.png", -1, false, false, false, false, false},
      {nullptr, 1, "clear.png", 4, false, false, false, false, false},
      {nullptr, 1, "clear.png", 2, false, false, true, true, false},
      {nullptr, 1, nullptr, -1, true, false, true, true, false},
      {nullptr, 1, "clear.bmp", -1, false, false, false, true, false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    const auto fill = [&](aiMaterial* m) {
      if (c.mode) addText(m, c.mode, "$mat.gltf.alphaMode");
      addFloat(m, c.opacity, AI_MATKEY_OPACITY);
      if (c.twoSided) addInt(m, 1, AI_MATKEY_TWOSIDED);
      if (c.diffuse) addTexture(m, aiTextureType_DIFFUSE, c.diffuse);
      if (c.flags >= 0) addInt(m, c.flags, AI_MATKEY_TEXFLAGS(aiTextureType_DIFFUSE, 0));
      if (c.opacityTexture) addTexture(m, aiTextureType_OPACITY, "opaque.png");
    };
    // The script.
    auto m = model(fill);
    auto w = walk(m.get(), false);
    const fs::path out = dir() + "/out";
    fs::create_directories(out / "materials");
    fs::create_directories(out / "textures");
    ALMaterial converting(w.get(), m->mMaterials[0], false);
    converting.convert(boost::filesystem::path(out.string()), true);
    const std::string script = readText((out / "materials" / "model.material").string());
    EXPECT_EQ(script.find("\t\t\tscene_blend alpha_blend\n\t\t\tdepth_write off\n") != std::string::npos,
              c.blendScript)
        << script;
    EXPECT_EQ(script.find("\n\t\t\talpha_rejection greater 128\n") != std::string::npos, c.reject) << script;
    EXPECT_EQ(script.find("\t\t\tcull_hardware none\n") != std::string::npos, c.twoSided && c.blendScript) << script;
    // The load.
    auto lm = model(fill, "L" + std::to_string(row));
    auto lw = walk(lm.get(), true);
    QV7::SMaterial* loaded = ALMaterial(lw.get(), lm->mMaterials[0], false).load();
    ASSERT_NE(loaded, nullptr);
    QV7::SPass* pass = loaded->GetTechnique(0)->GetPass(0);
    EXPECT_EQ(pass->GetSourceBlendFactor() == QV7::SPass::QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA, c.blendLoad);
    EXPECT_EQ(pass->GetDestBlendFactor() == QV7::SPass::QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA, c.blendLoad);
    EXPECT_EQ(pass->GetDepthWriteEnabled(), !c.blendLoad);
    EXPECT_EQ(pass->GetAlphaRejectionFunction() == QV7::SPass::QV7_COMPARE_FUNCTION_GREATER, c.reject);
    if (c.reject) EXPECT_EQ(pass->GetAlphaRejectionValue(), 128);
    QV7::ALStringCleaner::resetUID();
  }
}

}  // namespace
