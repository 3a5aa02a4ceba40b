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
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>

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
  // The listener sits on a test's stack while the log keeps a bare pointer to it, so each user
  // removes it from the log before it goes out of scope.
  std::vector<std::string> lines;
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    if (level == Ogre::LML_NORMAL) lines.push_back(message);
  }
};

void addTexture(aiMaterial* m, aiTextureType type, const std::string& ref, int index = 0)
{
  // The key macro expands to key, type and index, so several textures of one type are told apart
  // by index. AddProperty copies the string, so a local is enough.
  aiString s(ref);
  m->AddProperty(&s, AI_MATKEY_TEXTURE(type, index));
}
void addFloat(aiMaterial* m, float v, const char* key, unsigned int type = 0, unsigned int index = 0)
{
  // The default type and index suit a bare key; Assimp's key macros expand to all three arguments
  // and fill them in.
  m->AddProperty(&v, 1, key, type, index);
}
void addInt(aiMaterial* m, int v, const char* key, unsigned int type = 0, unsigned int index = 0)
{
  m->AddProperty(&v, 1, key, type, index);
}
void addColour(aiMaterial* m, float r, float g, float b, const char* key, unsigned int type, unsigned int index)
{
  // Type and index have no defaults here, as the colour keys are passed as macros that bring them
  // along.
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
  // The file name is quoted for the shell but the fill is not, so a fill with brackets must bring
  // its own quotes, as in "xc:'rgba(255,0,0,0.5)'". A failed assertion returns from this helper
  // only; the calling test goes on.
  std::string out;
  ASSERT_EQ(runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " " + fill + " '" + file +
                           "'",
                       &out),
            0)
      << out;
}
[[maybe_unused]] std::string identify(const std::string& file)
{
  // Gives width x height, such as "4x4". If the file is missing the text is the tool's error
  // message, which then fails the comparison in the test.
  std::string out;
  runCommand("identify -format '%wx%h' '" + file + "'", &out);
  return out;
}

// A model file as Assimp's reader of its format gives it.
std::unique_ptr<aiScene> readModel(const std::string& file)
{
  // Flag 0 asks for no post-processing, so the tests see the reader's own materials. The importer
  // would delete the scene on leaving this function, which is why it is detached first. After a
  // failed read the result is null, and the callers assert on it.
  Assimp::Importer importer;
  if (!importer.ReadFile(file, 0)) ADD_FAILURE() << file << ": " << importer.GetErrorString();
  return std::unique_ptr<aiScene>(importer.GetOrphanedScene());
}

// A glTF of one quad per material, its buffer and images inline; each
// material a JSON object, "$clear" standing for the index of an embedded
// PNG named "Tex 01" (the file's bytes) and "$mr" for an image file
// "mr.png" beside the model.
std::string gltfOf(const std::vector<std::string>& materials, const std::string& png)
{
  // Positions, indices and texture coordinates lie one after another in the buffer: 48 + 12 + 32 =
  // 92 bytes, with views starting at 0, 48 and 60.
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  std::string bytes(reinterpret_cast<const char*>(positions), sizeof positions);
  bytes.append(reinterpret_cast<const char*>(indices), sizeof indices);
  bytes.append(reinterpret_cast<const char*>(uvs), sizeof uvs);
  std::string nodes, meshes, list;
  // Node i shows mesh i, which uses material i, so each material handed in is referenced by one
  // mesh. All the meshes read the same three accessors.
  for (size_t i = 0; i < materials.size(); i++) {
    const std::string n = std::to_string(i), sep = i ? "," : "";
    nodes += sep + R"({"name":"n)" + n + R"(","mesh":)" + n + "}";
    meshes += sep + R"({"name":"q)" + n + R"(","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":2},)" +
              R"("indices":1,"material":)" + n + "}]}";
    std::string m = materials[i];
    // Repeats until the key is gone, since one material may use the same image twice. It ends
    // because the replacements are digits and cannot contain a key.
    for (const auto& [key, index] : {std::pair<std::string, std::string>{"$clear", "0"}, {"$mr", "1"}})
      for (size_t at; (at = m.find(key)) != std::string::npos;) m.replace(at, key.size(), index);
    list += sep + m;
  }
  std::string scenes;
  for (size_t i = 0; i < materials.size(); i++) scenes += (i ? "," : "") + std::to_string(i);
  // Texture 0 takes the image embedded as a data URI and texture 1 the file "mr.png". These are
  // the numbers that replaced "$clear" and "$mr" above.
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)" + scenes + "]}],\"nodes\":[" + nodes +
         "],\"meshes\":[" + meshes + R"(],"images":[{"name":"Tex 01","uri":"data:image/png;base64,)" +
         base64(png) + R"("},{"uri":"mr.png"}],"textures":[{"source":0},{"source":1}],"materials":[)" + list +
         R"(],"buffers":[{"byteLength":92,"uri":"data:application/octet-stream;base64,)" + base64(bytes) +
         R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},)"
         R"({"buffer":0,"byteOffset":48,"byteLength":12},{"buffer":0,"byteOffset":60,"byteLength":32}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],)"
         R"("max":[1,1,0]},{"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"},)"
         R"({"bufferView":2,"componentType":5126,"count":4,"type":"VEC2"}]})";
}

// Adds a partition that covers the test's directory, and helpers that put a built or read model
// into a walk. The tests then drive the material class directly, either step by step or through
// its whole conversion or load.
class Qv7ImportMaterialTest : public Qv7ImportTest {
 protected:
  void SetUp() override
  {
    Qv7ImportTest::SetUp();
    if (HasFatalFailure()) return;
    // Makes the test's directory the first partition. Placed textures below it are written
    // relative to it, so a file in out/textures appears in the script as "out/textures/...". The
    // path ends in a slash so that the remainder starts without one.
    std::memset(&part_, 0, sizeof part_);
    std::strcpy(part_.path, (dir() + "/").c_str());
    qv7Dirs().partitions = &part_;
  }
  void TearDown() override
  {
    // The global structure points into this fixture object, so the pointer is cleared before the
    // object is destroyed.
    qv7Dirs().partitions = nullptr;
    Qv7ImportTest::TearDown();
  }
  // A walk over a built model whose directory is the test's.
  std::unique_ptr<ALScene> walk(aiScene* model, bool loading, unsigned int options = 0)
  {
    // The walk gets a bare pointer to the loader, which the fixture keeps alive until the next
    // call replaces it. Use one walk at a time: finish with the earlier one before asking for
    // another. The model stays with the caller and must outlive the walk.
    loader_ = std::make_unique<ALSceneLoader>(dir() + "/model.obj", group(loading), options, 1.0f);
    // A conversion runs with neither a scene nor a parent node. A load gets the fixture's scene,
    // its root node and its resource group.
    QV7::SScene* s = loading ? scene() : nullptr;
    return std::make_unique<ALScene>(loader_.get(), s, group(loading), model, loading ? s->GetRootNode() : nullptr,
                                     "model", loading);
  }
  std::string group(bool loading) { return loading ? scene()->GetGroupName() : std::string(kGroup); }
  // A model of one material that the callback fills.
  static std::unique_ptr<aiScene> model(const std::function<void(aiMaterial*)>& fill, const std::string& name = "M")
  {
    // The material is filled while the builder still owns the scene. One triangle on the root
    // refers to it, so it is a material in use.
    ModelBuilder b;
    b.material(name);
    fill(b.get()->mMaterials[0]);
    b.mesh(b.root(), "mesh", 3, 1);
    return std::unique_ptr<aiScene>(b.release());
  }
  // The same as model(), for tests where a local variable called model hides that name.
  static std::unique_ptr<aiScene> model_(const std::function<void(aiMaterial*)>& fill) { return model(fill); }
  // Under qemu-arm, OGRE's "FileSystem" archive lists nothing (its readdir
  // without 64-bit offsets fails with EOVERFLOW on the 64-bit directory
  // offsets the host's ext4 gives qemu, a 64-bit process), so the images
  // the importer reads by file name are found there through the engine's
  // archive over the test's directory, listed once its files are written.
  void findByNameUnderQemuArm()
  {
#if defined(__arm__)
    // Conversions search kGroup and loads the scene's group, so the directory is added to both.
    for (const std::string& g : {std::string(kGroup), scene()->GetGroupName()})
      Ogre::ResourceGroupManager::getSingleton().addResourceLocation(dir(), "KivoFileSystem", g, false, true);
#endif
  }
  // Must live as long as the global partition pointer refers to it, which is from SetUp to
  // TearDown.
  Packdir part_;
  std::unique_ptr<ALSceneLoader> loader_;
};

// The four reading steps, in their order.
void read(ALMaterial& m)
{
  // Used by tests that look at what was read. convert() and load() are called without it elsewhere
  // in these tests.
  m.getMatInfo();
  m.getColorInfo();
  m.getTexturesCount();
  m.getTexturesInfo();
}

TEST_F(Qv7ImportMaterialTest, InformationNamesShininessAndOpacity)
{
  // One material has a name and two have none. The model's name is the prefix in each case, and
  // the number at the end keeps the two unnamed ones apart.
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
  // The name is put in lower case with its space turned into an underscore, then the next number
  // follows: "Dark Wood" becomes "model_dark_wood0".
  EXPECT_EQ(named.getMaterialName(), "model_dark_wood0");
  EXPECT_EQ(first.getMaterialName(), "model1");
  EXPECT_EQ(second.getMaterialName(), "model2");
  // The shininess is a quarter of the source value, so 20 gives 5. A material without the property
  // reports -1, which differs from a real 0.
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
  // The last case refers to this file. The reference has to resolve for its texture to be
  // collected.
  image(dir() + "/t.png", 4, 4);
  struct Case {
    std::function<void(aiMaterial*)> fill;
    Ogre::ColourValue diffuse, ambient, emissive;
  };
  const Ogre::ColourValue white(1, 1, 1, 1), black(0, 0, 0, 1);
  // The rows are: no colour at all; all channels dark, where diffuse and ambient turn white but
  // the emissive is kept; one channel bright enough, which keeps the whole colour, as with (0.5,
  // 0.005, 0.005); and textures, which override even good colours, giving white for diffuse and
  // ambient and black for emissive.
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
    // Restarts the numbering after each case, so that the material read after the loop is
    // "model_m0" again and matches the expected warnings.
    QV7::ALStringCleaner::resetUID();
  }
  // The first case had no colour at all.
  log.lines.clear();
  auto m = model([](aiMaterial*) {});
  auto w = walk(m.get(), false);
  ALMaterial mat(w.get(), m->mMaterials[0], false);
  read(mat);
  // The whole list is compared, so both the order of the warnings and the absence of any other
  // normal line during the reading are part of the expectation.
  const std::vector<std::string> expected = {
      "Warning: No diffuse in model_m0 Material.", "Warning: No specular in model_m0 Material.",
      "Warning: No ambient in model_m0 Material.", "Warning: No emissive in model_m0 Material.",
      "Warning: No transparent in model_m0 Material."};
  EXPECT_EQ(log.lines, expected);
  // The log would otherwise call a destroyed object on its next message.
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
}

TEST_F(Qv7ImportMaterialTest, CollectionKeepsItsOrderAndExclusions)
{
  image(dir() + "/t.png", 4, 4);
  using T = aiTextureType;
  // The first list gives the types in the order they are added; the second gives the collected
  // types as numbers of Assimp's enumeration, in the order the material must hold them.
  struct Case {
    std::vector<T> present;
    std::vector<int> collected;
  };
  // Related types compete and the order of adding does not matter. Normals (6) win over height
  // (5), and height over displacement (9). Specular (2) wins over shininess (7), roughness (16)
  // over metalness (15), and occlusion (17) over a lightmap (10). Opacity (8) gives way to a
  // diffuse texture, and metalness shuts occlusion out. The last row shows the fixed output order:
  // ambient, diffuse, specular, normals, reflection, emissive.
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
    // The same small image serves each type, since what is collected depends here on the type and
    // not on the picture.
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

  // The same through Assimp 5.2.5's readers: each MTL slot's type as the
  // OBJ reader gives it (it drops "refl"), then glTF's base colour (1 and
  // 12), metallic-roughness (15, 16 and 18) and occlusion (10).
  image(dir() + "/mr.png", 4, 4);
  // A minimal triangle with texture coordinates. The library name and the material name must match
  // the model.mtl written for each row.
  const char* const obj = "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                          "usemtl M\nf 1/1 2/2 3/3\n";
  struct File {
    std::string name, text;
    std::vector<int> collected;
  };
  // The single-slot rows show which type the reader assigns, for example "map_bump" as height (5)
  // and "norm" as normals (6). The combined row then applies the rules of the table above:
  // opacity, height and displacement drop out, which leaves {3, 1, 2, 6}.
  const File files[] = {
      {"model.obj", "map_Kd t.png", {1}},
      {"model.obj", "map_Ka t.png", {3}},
      {"model.obj", "map_Ks t.png", {2}},
      {"model.obj", "map_Ke t.png", {4}},
      {"model.obj", "map_d t.png", {8}},
      {"model.obj", "map_bump t.png", {5}},
      {"model.obj", "norm t.png", {6}},
      {"model.obj", "disp t.png", {9}},
      {"model.obj", "refl -type sphere t.png", {}},
      {"model.obj",
       "Kd 0.8 0.2 0.1\nKa 0.3 0.3 0.3\nKs 0.5 0.5 0.5\nKe 0.1 0 0\nNs 20\nd 0.5\nmap_Kd t.png\nmap_Ka t.png\n"
       "map_Ks t.png\nmap_d t.png\nmap_bump t.png\nnorm t.png\ndisp t.png\nrefl -type sphere t.png",
       {3, 1, 2, 6}},
      {"model.gltf",
       R"({"name":"M","pbrMetallicRoughness":{"baseColorTexture":{"index":$clear},)"
       R"("metallicRoughnessTexture":{"index":$mr}},"occlusionTexture":{"index":$mr}})",
       {1, 16}},
  };
  for (const File& f : files) {
    // Names the row by its material text when an expectation inside the loop fails.
    SCOPED_TRACE(f.text);
    if (f.name == "model.obj") {
      writeText(dir() + "/model.obj", obj);
      writeText(dir() + "/model.mtl", "newmtl M\n" + f.text + "\n");
    } else {
      writeText(dir() + "/model.gltf", gltfOf({f.text}, readText(dir() + "/t.png")));
    }
    auto m = readModel(dir() + "/" + f.name);
    ASSERT_TRUE(m);
    // Looks the material up by name and not by position, so the test does not depend on other
    // materials the reader may add or on their order.
    aiMaterial* source = nullptr;
    for (unsigned int i = 0; i < m->mNumMaterials; i++)
      if (m->mMaterials[i]->GetName() == aiString("M")) source = m->mMaterials[i];
    ASSERT_NE(source, nullptr);
    auto w = walk(m.get(), false);
    ALMaterial mat(w.get(), source, false);
    read(mat);
    std::vector<int> types;
    for (const ALTextureData& t : mat.getTextures()) types.push_back(t.textureType);
    EXPECT_EQ(types, f.collected);
  }
}

// The transparency rule over alpha mode, opacity and the textures: the
// script's lines and the loaded pass agree.
TEST_F(Qv7ImportMaterialTest, TransparencyTableInScriptAndPass)
{
  // A BMP with transparency is the one picture on which script and load differ: the script leaves
  // blending out, the load switches it on.
  image(dir() + "/clear.bmp", 4, 4, "xc:'rgba(255,0,0,0.5)'");
  for (const auto& [file, fill] : {std::pair<std::string, std::string>{"opaque.png", "xc:red"},
                                   {"clear.png", "xc:'rgba(255,0,0,0.5)'"}}) {
    // The prefixes PNG24: and PNG32: force the file to be stored without or with an alpha channel.
    // Left to itself the tool might choose another layout, and the rows depend on that channel.
    std::string out;
    ASSERT_EQ(runCommand("convert -size 4x4 " + fill + " " + (file == "opaque.png" ? "PNG24:" : "PNG32:") + "'" +
                             dir() + "/" + file + "'",
                         &out),
              0)
        << out;
  }
  // Comes after the pictures are written, because the files are listed when the location is added.
  findByNameUnderQemuArm();
  struct Case {
    const char* mode;  // null: absent
    float opacity;
    const char* diffuse;  // null: none
    int flags;            // -1: none
    bool opacityTexture;
    bool twoSided;
    bool blendScript, blendLoad, reject;
    bool gltf = false;  // from a glTF file, the diffuse embedded
  };
  // An explicit mode comes first: "OPAQUE" holds off blending even with a transparent diffuse and
  // an opacity texture, and "MASK" adds rejection, with blending too only if the opacity is below
  // 1. Without a mode, opacity below 1, an opacity texture or a diffuse with alpha blends.
  // Assimp's texture flag 4 (ignore alpha) stops the last, and 2 (use alpha) keeps it.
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
      // Assimp's glTF reader gives every material an alpha mode, "OPAQUE"
      // when the file has none, and no texture flags.
      {"MASK", 1, "clear.png", -1, false, true, false, false, true, true},
      {"BLEND", 1, nullptr, -1, false, true, true, true, false, true},
      {"OPAQUE", 1, "clear.png", -1, false, true, false, false, false, true},
      {nullptr, 1, "clear.png", -1, false, true, false, false, false, true},
  };
  // Also numbers the loaded materials "L1", "L2" and so on. Loading a name the scene already has
  // returns the existing material, so a repeated name would test an earlier row's pass.
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row++);
    // Opacity is set in each row, even when it is 1. The other properties are added only when the
    // row asks for them, so that "absent" is tested as well.
    const auto fill = [&](aiMaterial* m) {
      if (c.mode) addText(m, c.mode, "$mat.gltf.alphaMode");
      addFloat(m, c.opacity, AI_MATKEY_OPACITY);
      if (c.twoSided) addInt(m, 1, AI_MATKEY_TWOSIDED);
      if (c.diffuse) addTexture(m, aiTextureType_DIFFUSE, c.diffuse);
      // The flags belong to the first diffuse texture, hence type and index in the key.
      if (c.flags >= 0) addInt(m, c.flags, AI_MATKEY_TEXFLAGS(aiTextureType_DIFFUSE, 0));
      if (c.opacityTexture) addTexture(m, aiTextureType_OPACITY, "opaque.png");
    };
    // Returns a fresh model on each call, since the row needs one for the script and another for
    // the load. The glTF rows ignore fill and express the same settings as JSON.
    const auto source = [&](const std::string& name) {
      if (!c.gltf) return model(fill, name);
      std::string json = R"({"name":")" + name + R"(","doubleSided":)" + (c.twoSided ? "true" : "false");
      if (c.mode) json += std::string(R"(,"alphaMode":")") + c.mode + "\"";
      if (c.diffuse) json += R"(,"pbrMetallicRoughness":{"baseColorTexture":{"index":$clear}})";
      // The file is overwritten for each row, and the embedded picture is the transparent PNG, so
      // "$clear" does refer to an image with alpha.
      writeText(dir() + "/model.gltf", gltfOf({json + "}"}, readText(dir() + "/clear.png")));
      return readModel(dir() + "/model.gltf");
    };
    // The script.
    auto m = source("M");
    ASSERT_TRUE(m);
    auto w = walk(m.get(), false);
    const fs::path out = dir() + "/out";
    // convert() is called directly here, so the test provides both output directories. Through
    // convertFile() the tests need not create them.
    fs::create_directories(out / "materials");
    fs::create_directories(out / "textures");
    ALMaterial converting(w.get(), m->mMaterials[0], false);
    // With true the script file is started anew. That matters in this loop, because lines left by
    // an earlier row would spoil the checks for absence.
    converting.convert(boost::filesystem::path(out.string()), true);
    const std::string script = readText((out / "materials" / "model.material").string());
    // Compares presence with the expectation in both directions, so an unwanted blend line fails
    // just like a missing one.
    EXPECT_EQ(script.find("\t\t\tscene_blend alpha_blend\n\t\t\tdepth_write off\n") != std::string::npos,
              c.blendScript)
        << script;
    EXPECT_EQ(script.find("\n\t\t\talpha_rejection greater 128\n") != std::string::npos, c.reject) << script;
    // The script mentions culling only when the material is both two-sided and blended. A
    // two-sided material without blending, such as the sixth row, gets no such line.
    EXPECT_EQ(script.find("\t\t\tcull_hardware none\n") != std::string::npos, c.twoSided && c.blendScript) << script;
    if (c.gltf) {
      // glTF's shininess 0 writes a specular line of shininess 0.
      EXPECT_NE(script.find("\t\t\tspecular 0.00000000 0.00000000 0.00000000 1.00000000 0.00000000\n"),
                std::string::npos)
          << script;
      // No texture flags come from glTF, so the alpha of each texture counts as usable even in the
      // "MASK" and "OPAQUE" rows. There the mode alone prevents the blending.
      for (const ALTextureData& t : converting.getTextures()) EXPECT_TRUE(t.useAlpha);
      EXPECT_EQ(converting.getTextures().size(), c.diffuse ? 1u : 0u);
    }
    // The load.
    auto lm = source("L" + std::to_string(row));
    ASSERT_TRUE(lm);
    auto lw = walk(lm.get(), true);
    QV7::SMaterial* loaded = ALMaterial(lw.get(), lm->mMaterials[0], false).load();
    ASSERT_NE(loaded, nullptr);
    QV7::SPass* pass = loaded->GetTechnique(0)->GetPass(0);
    // A blended pass uses source alpha and one minus source alpha and stops writing depth. The
    // three are checked together because they must change together.
    EXPECT_EQ(pass->GetSourceBlendFactor() == QV7::SPass::QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA, c.blendLoad);
    EXPECT_EQ(pass->GetDestBlendFactor() == QV7::SPass::QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA, c.blendLoad);
    EXPECT_EQ(pass->GetDepthWriteEnabled(), !c.blendLoad);
    EXPECT_EQ(pass->GetAlphaRejectionFunction() == QV7::SPass::QV7_COMPARE_FUNCTION_GREATER, c.reject);
    // The threshold is compared only when rejection is on, and it is the same 128 that the script
    // writes.
    if (c.reject) {
      EXPECT_EQ(pass->GetAlphaRejectionValue(), 128);
    }
    // Lets each row name its script material from 0 again.
    QV7::ALStringCleaner::resetUID();
  }
}

// Two triangles over the same three points, the second wound the other way, so that each of the
// two materials is used by a face.
const char* const kObj =
    "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
    "usemtl Red\nf 1/1 2/2 3/3\nusemtl Blue\nf 1/1 3/3 2/2\n";
// Red sets its colours and a clamped texture and is opaque. Blue leaves out most colours, has
// opacity 0.5 and uses a specular and a normal map, so the two blocks of the script take different
// paths.
const char* const kMtl =
    "newmtl Red\nKd 0.8 0.2 0.1\nKa 0.3 0.3 0.3\nKs 0.5 0.5 0.5\nKe 0.1 0 0\nNs 20\nd 1\nmap_Kd -clamp on wood.png\n"
    "newmtl Blue\nKd 0.1 0.2 0.9\nd 0.5\nmap_Ks spec.png\nnorm normal.png\n";

// An embedded compressed texture holding the file's bytes.
aiTexture* embeddedFrom(const std::string& file, const std::string& name, const char* hint)
{
  const std::string bytes = readText(file);
  auto* t = new aiTexture();
  // In Assimp a height of 0 marks compressed data, and the width then holds the number of bytes.
  t->mWidth = static_cast<unsigned int>(bytes.size());
  t->mHeight = 0;
  // A texel is 4 bytes, so the size is rounded up to whole texels: 70 bytes need 18 texels, or 72
  // bytes. Rounding down would let the copy run past the end.
  t->pcData = new aiTexel[(bytes.size() + 3) / 4];
  std::memcpy(t->pcData, bytes.data(), bytes.size());
  // Copies at most one byte less than the field holds, so the hint stays terminated by the zero
  // that the constructor put there.
  std::strncpy(t->achFormatHint, hint, sizeof t->achFormatHint - 1);
  t->mFilename = name;
  return t;
}
void embed(aiScene* s, std::vector<aiTexture*> textures)
{
  // Sets the whole texture list, so call it once per scene with everything it needs. The scene
  // owns the textures afterwards, and "*n" in a material refers to their order here.
  s->mNumTextures = static_cast<unsigned int>(textures.size());
  s->mTextures = new aiTexture*[textures.size()];
  for (size_t i = 0; i < textures.size(); i++) s->mTextures[i] = textures[i];
}

}  // namespace

TEST_F(Qv7ImportMaterialTest, ConversionWritesTheScriptThatOgreReadsBack)
{
  // Runs a conversion from files, appends a material built in process, compares the script as a
  // whole, and then lets OGRE parse it. The text comparison pins the format; the parsing shows
  // that the format means what was intended.
  writeText(dir() + "/model.obj", kObj);
  writeText(dir() + "/model.mtl", kMtl);
  for (const char* f : {"wood.png", "spec.png", "normal.png"}) image(dir() + "/" + f, 4, 4);
  ALSceneLoader loader(dir() + "/model.obj", kGroup, 0, 1.0f);
  ASSERT_TRUE(loader.convertFile(dir() + "/out/model", "model"));
  // A third block appended: wireframe, two-sided and blending, with the
  // other address modes (decal is written "border").
  for (const char* f : {"m.png", "d.png", "o.png"}) image(dir() + "/" + f, 4, 4);
  // Three diffuse textures differ in their address mode alone. The value 7 is not one of Assimp's
  // modes and must come out as "wrap".
  auto wire = model(
      [](aiMaterial* m) {
        addInt(m, 1, AI_MATKEY_ENABLE_WIREFRAME);
        addInt(m, 1, AI_MATKEY_TWOSIDED);
        addFloat(m, 0.5f, AI_MATKEY_OPACITY);
        const std::pair<const char*, int> units[] = {
            {"m.png", aiTextureMapMode_Mirror}, {"d.png", aiTextureMapMode_Decal}, {"o.png", 7}};
        for (int i = 0; i < 3; i++) {
          addTexture(m, aiTextureType_DIFFUSE, units[i].first, i);
          addInt(m, units[i].second, AI_MATKEY_MAPPINGMODE_U(aiTextureType_DIFFUSE, i));
        }
      },
      "Wire");
  // convertFile() has used up some numbers. Starting again makes this material "model_wire0".
  QV7::ALStringCleaner::resetUID();
  auto w = walk(wire.get(), false);
  // The false here appends to the script instead of starting it anew, so the two blocks of the
  // converted file must still be there in front of the new one.
  ALMaterial(w.get(), wire->mMaterials[0], false).convert(boost::filesystem::path(dir() + "/out/model"), false);
  const std::string script = readText(dir() + "/out/model/materials/model.material");
  // A diffuse texture makes the diffuse white; the writer's names take
  // ids too, so the second material's id is 2; an OBJ always has Ns.
  const auto unitOf = [](const std::string& word, const std::string& file, const std::string& address = "wrap",
                          const std::string& directory = "out/model/textures/") {
    // One address mode is repeated for u, v and w, which is why the parsed units are later checked
    // on all three axes.
    return "\n\t\t\ttexture_unit " + word + "\n\t\t\t{\n\t\t\t\ttexture " + directory + file +
           "\n\t\t\t\ttex_coord_set 0\n\t\t\t\ttex_address_mode " + address + " " + address + " " + address +
           "\n\t\t\t\tcolour_op modulate\n\t\t\t}\n";
  };
  // Red's diffuse of (0.8, 0.2, 0.1) is gone because it has a texture, and its Ns 20 is written as
  // 5. Blue has no ambient and gets white, and its opacity 0.5 becomes the alpha of each colour.
  // The wire block has no specular line, as that material sets neither a specular colour nor a
  // shininess. 0.89999998 is 0.9 as a float with eight decimals.
  const std::string expected =
      "material \"model_red0\"\n{\n\ttechnique model_red0_technique\n\t{\n\t\tpass model_red0_standard\n\t\t{\n"
      "\t\t\tambient 0.30000001 0.30000001 0.30000001 1.00000000\n"
      "\t\t\tdiffuse 1.00000000 1.00000000 1.00000000 1.00000000\n"
      "\t\t\tspecular 0.50000000 0.50000000 0.50000000 1.00000000 5.00000000\n"
      "\t\t\temissive 0.10000000 0.00000000 0.00000000 1.00000000" +
      unitOf("Diffuse", "wood.png", "clamp") +
      "\t\t}\n\t}\n}\n"
      "material \"model_blue2\"\n{\n\ttechnique model_blue2_technique\n\t{\n\t\tpass model_blue2_standard\n\t\t{\n"
      "\t\t\tambient 1.00000000 1.00000000 1.00000000 0.50000000\n"
      "\t\t\tdiffuse 0.10000000 0.20000000 0.89999998 0.50000000\n"
      "\t\t\tspecular 0.00000000 0.00000000 0.00000000 0.50000000 0.00000000\n"
      "\t\t\temissive 0.00000000 0.00000000 0.00000000 0.50000000\n"
      "\t\t\tscene_blend alpha_blend\n\t\t\tdepth_write off\n" +
      unitOf("Specular", "spec.png") + unitOf("Normal", "normal.png") + "\t\t}\n\t}\n}\n" +
      "material \"model_wire0\"\n{\n\ttechnique model_wire0_technique\n\t{\n\t\tpass model_wire0_standard\n\t\t{\n"
      "\t\t\tcull_hardware none\n"
      "\t\t\tpolygon_mode points\n\t\t\tpolygon_mode_overrideable false\n\t\t\tpoint_size 1.5\n"
      "\t\t\tambient 1.00000000 1.00000000 1.00000000 0.50000000\n"
      "\t\t\tdiffuse 1.00000000 1.00000000 1.00000000 0.50000000\n"
      "\t\t\temissive 0.00000000 0.00000000 0.00000000 0.50000000\n"
      "\t\t\tscene_blend alpha_blend\n\t\t\tdepth_write off\n" +
      unitOf("Diffuse", "m.png", "mirror", "out/model/textures/") + unitOf("Diffuse", "d.png", "border") +
      unitOf("Diffuse", "o.png", "wrap") + "\t\t}\n\t}\n}\n";
  EXPECT_EQ(script, expected);
  // OGRE's own compiler reads the file in a group of its own.
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.createResourceGroup("parsed", false);
  NormalLines log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  // The stream reads straight from the string without owning it, so script must outlive it. The
  // cast is needed because the constructor takes a writable pointer, although the stream is marked
  // read-only.
  Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream("model.material", const_cast<char*>(script.data()),
                                                        script.size(), false, true));
  Ogre::MaterialManager::getSingleton().parseScript(stream, "parsed");
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  // The missing first letter lets the search find both "Error" and "error".
  for (const std::string& line : log.lines) EXPECT_EQ(line.find("rror"), std::string::npos) << line;
  const Ogre::MaterialPtr red = Ogre::MaterialManager::getSingleton().getByName("model_red0", "parsed");
  ASSERT_TRUE(red);
  const Ogre::Pass* pass = red->getTechnique(0)->getPass(0);
  // An exact comparison works because eight decimals are enough to bring these floats back
  // unchanged: 0.30000001 parses to the same value as 0.3f.
  EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue(0.3f, 0.3f, 0.3f, 1.0f));
  EXPECT_EQ(pass->getSpecular(), Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1.0f));
  EXPECT_FLOAT_EQ(pass->getShininess(), 5.0f);
  ASSERT_EQ(pass->getNumTextureUnitStates(), 1u);
  EXPECT_EQ(pass->getTextureUnitState(0)->getName(), "Diffuse");
  // The name is relative to the partition, which is the test's directory, and not to the output
  // directory.
  EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "out/model/textures/wood.png");
  EXPECT_EQ(pass->getTextureUnitState(0)->getColourBlendMode().operation, Ogre::LBX_MODULATE);
  const Ogre::MaterialPtr blue = Ogre::MaterialManager::getSingleton().getByName("model_blue2", "parsed");
  ASSERT_TRUE(blue);
  const Ogre::Pass* bluePass = blue->getTechnique(0)->getPass(0);
  EXPECT_EQ(bluePass->getDiffuse(), Ogre::ColourValue(0.1f, 0.2f, 0.9f, 0.5f));
  // The parsed counterpart of the two lines "scene_blend alpha_blend" and "depth_write off".
  EXPECT_FALSE(bluePass->getDepthWriteEnabled());
  EXPECT_EQ(bluePass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  EXPECT_EQ(bluePass->getDestBlendFactor(), Ogre::SBF_ONE_MINUS_SOURCE_ALPHA);
  const Ogre::MaterialPtr wired = Ogre::MaterialManager::getSingleton().getByName("model_wire0", "parsed");
  ASSERT_TRUE(wired);
  const Ogre::Pass* wirePass = wired->getTechnique(0)->getPass(0);
  EXPECT_EQ(wirePass->getCullingMode(), Ogre::CULL_NONE);
  // An Assimp wireframe material is drawn as points of size 1.5, in the script and in a load
  // alike.
  EXPECT_EQ(wirePass->getPolygonMode(), Ogre::PM_POINTS);
  EXPECT_FALSE(wirePass->getPolygonModeOverrideable());
  EXPECT_FLOAT_EQ(wirePass->getPointSize(), 1.5f);
  EXPECT_EQ(wirePass->getAmbient(), Ogre::ColourValue(1, 1, 1, 0.5f));
  EXPECT_FALSE(wirePass->getDepthWriteEnabled());
  EXPECT_EQ(wirePass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  ASSERT_EQ(wirePass->getNumTextureUnitStates(), 3u);
  // In the order of the textures m.png, d.png and o.png. The decal mode was written as "border",
  // which OGRE reads as TAM_BORDER.
  const Ogre::TextureAddressingMode modes[] = {Ogre::TAM_MIRROR, Ogre::TAM_BORDER, Ogre::TAM_WRAP};
  for (unsigned short i = 0; i < 3; i++) {
    const auto& uvw = wirePass->getTextureUnitState(i)->getTextureAddressingMode();
    EXPECT_EQ(uvw.u, modes[i]) << i;
    EXPECT_EQ(uvw.v, modes[i]) << i;
    EXPECT_EQ(uvw.w, modes[i]) << i;
  }
  EXPECT_EQ(pass->getTextureUnitState(0)->getTextureAddressingMode().u, Ogre::TAM_CLAMP);
  EXPECT_EQ(pass->getTextureUnitState(0)->getTextureAddressingMode().w, Ogre::TAM_CLAMP);
  // Removed here because TearDown of the import fixture destroys kGroup and not this group.
  groups.destroyResourceGroup("parsed");
  // With options 0 the textures are copied byte for byte.
  for (const char* f : {"wood.png", "spec.png", "normal.png"})
    EXPECT_EQ(readText(dir() + "/out/model/textures/" + f), readText(dir() + "/" + f)) << f;
}

TEST_F(Qv7ImportMaterialTest, ReferencesResolveToEmbeddedImagesOrByTheSearch)
{
  image(dir() + "/wood.png", 4, 4);
  image(dir() + "/a.png", 2, 2);
  ModelBuilder b;
  b.material("M");
  b.mesh(b.root(), "mesh", 3, 1);
  aiMaterial* m = b.get()->mMaterials[0];
  // Four kinds of reference: an index that exists, an index beyond the three embedded textures, a
  // foreign absolute path whose file name matches an embedded texture, and an absolute path to
  // nothing.
  addTexture(m, aiTextureType_DIFFUSE, "*0", 0);
  addTexture(m, aiTextureType_DIFFUSE, "*7", 1);
  addTexture(m, aiTextureType_DIFFUSE, "D:\\models\\wood.png", 2);
  addTexture(m, aiTextureType_DIFFUSE, "/nowhere/missing.png", 3);
  std::unique_ptr<aiScene> model(b.release());
  // The second texture is referred to by nothing and has to stay out of the result. The third has
  // the file name that the path "D:\\models\\wood.png" ends in.
  embed(model.get(), {embeddedFrom(dir() + "/a.png", "first.png", "png"), embeddedFrom(dir() + "/a.png", "x", "png"),
                      embeddedFrom(dir() + "/wood.png", "wood.png", "png")});
  auto w = walk(model.get(), false);
  ALMaterial mat(w.get(), model->mMaterials[0], false);
  testing::internal::CaptureStderr();
  read(mat);
  const std::string err = testing::internal::GetCapturedStderr();
  std::string missing;
  // Produces the expected message by making the same failing call, so the test does not depend on
  // how the library words it.
  try {
    boost::filesystem::canonical("*7", dir());
  } catch (const boost::filesystem::filesystem_error& e) {
    missing = e.what();
  }
  ASSERT_FALSE(missing.empty());
  // The text holds one line only, so the missing absolute path is not reported while reading.
  EXPECT_EQ(err, "File not found : " + missing + "\n");
  // Of the four references only "*7" is dropped. The missing absolute path is kept as it stands.
  ASSERT_EQ(mat.getTextures().size(), 3u);
  EXPECT_TRUE(mat.getTextures()[0].embedded);
  EXPECT_EQ(mat.getTextures()[0].sourcePath, "first.png");
  EXPECT_EQ(mat.getTextures()[1].sourcePath, "wood.png");
  // The original reference is kept beside the resolved name, so the embedded texture can still be
  // found from it.
  EXPECT_EQ(mat.getTextures()[1].embeddedRef, "D:\\models\\wood.png");
  EXPECT_EQ(mat.getTextures()[2].sourcePath, "/nowhere/missing.png");
  EXPECT_FALSE(mat.getTextures()[2].embedded);

  // The search: texture/, textures/, tex/, maps/, then the directory.
  const std::vector<std::vector<std::string>> layouts = {
      {"texture", "textures", "tex", "maps", "."}, {"textures", "tex", "maps", "."}, {"tex", "maps", "."},
      {"maps", "."}, {"."}};
  // Each layout leaves out the directory that won the one before, so the expected winner is the
  // first entry each time.
  for (const auto& layout : layouts) {
    // Clears what the previous layout left behind; an old copy in an earlier directory would win
    // the search.
    for (const char* d : {"texture", "textures", "tex", "maps"}) fs::remove_all(dir() + "/" + d);
    fs::remove(dir() + "/grain.png");
    for (const std::string& d : layout) {
      fs::create_directories(dir() + "/" + d);
      image(dir() + "/" + d + "/grain.png", 2, 2);
    }
    // The directory "tex2" does not exist, so the file can be found by its name alone.
    auto one = model_([](aiMaterial* mm) { addTexture(mm, aiTextureType_DIFFUSE, "../tex2/grain.png"); });
    auto ww = walk(one.get(), false);
    ALMaterial found(ww.get(), one->mMaterials[0], false);
    // Captured to keep the messages out of the test's output; their text is not checked here.
    testing::internal::CaptureStderr();
    read(found);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(found.getTextures().size(), 1u) << layout[0];
    const std::string want = layout[0] == "." ? dir() + "/grain.png" : dir() + "/" + layout[0] + "/grain.png";
    EXPECT_EQ(found.getTextures()[0].sourcePath, want);
  }

  // In a load, an absolute missing path is kept: its engine texture is
  // made and fails at the renderer's loading.
  auto lost = model_([](aiMaterial* mm) { addTexture(mm, aiTextureType_DIFFUSE, "/nowhere/missing.png"); });
  auto lw = walk(lost.get(), true);
  ALMaterial loading(lw.get(), lost->mMaterials[0], false);
  NormalLines log;
  Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
  QV7::SMaterial* loaded = loading.load();
  Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&log);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loading.getTextures().size(), 1u);
  EXPECT_EQ(loading.getTextures()[0].sourcePath, "/nowhere/missing.png");
  bool named = false;
  // The name is asked from the material itself, so the lookup uses the one that load() gave the
  // engine texture.
  QV7::STexture* texture =
      scene()->GetTexture(scene()->GetGroupName(), loading.getTextureName(loading.getTextures()[0], true, named));
  ASSERT_NE(texture, nullptr);
  EXPECT_FALSE(named);
  // The engine's texture object exists but has no renderer texture behind it.
  EXPECT_FALSE(texture->getOgreTexturePointer());
  const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
    return line.rfind("An exception has occurred: ", 0) == 0 && line.find("missing.png") != std::string::npos;
  });
  EXPECT_TRUE(logged);
}

TEST_F(Qv7ImportMaterialTest, PlacementCopiesShrinksAndExtracts)
{
  // The sizes are chosen around 1024: two pictures exceed it in at least one dimension, and one
  // lies below it. None of the wide ones is square, so a change of proportions shows.
  image(dir() + "/big.png", 1500, 600);
  image(dir() + "/huge.png", 2048, 1024);
  image(dir() + "/small.png", 512, 512);
  image(dir() + "/wide.gif", 1500, 600);
  image(dir() + "/big.jpg", 1500, 600);
  struct Case {
    unsigned int options;
    const char* file;
    const char* placed;
    const char* size;
    bool identical;
  };
  // Option 0 copies the file unchanged. With 64 a 1500x600 picture becomes 1024x1024, so the
  // proportions are not kept, and a GIF is stored as PNG. Adding 512 shrinks the huge picture and
  // leaves the 512x512 one untouched. Adding 128 and 1024 gives 256x256, while 1024 or 2048 with
  // 64 alone leaves this picture as it is.
  const Case cases[] = {
      {0, "big.png", "big.png", "1500x600", true},
      {64, "big.png", "big.png", "1024x1024", false},
      {64 | 512, "huge.png", "huge.png", "1024x1024", false},
      {64 | 512, "small.png", "small.png", "512x512", true},
      {64 | 128 | 1024, "big.png", "big.png", "256x256", false},
      {64 | 1024, "big.png", "big.png", "1500x600", true},
      {64 | 2048, "big.png", "big.png", "1500x600", true},
      {64, "wide.gif", "wide.png", "1024x1024", false},
      {0, "wide.gif", "wide.gif", "1500x600", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.options) + " " + c.file);
    // Starts each row with an empty output, so a file placed by an earlier row cannot pass for
    // this one's.
    fs::remove_all(dir() + "/out");
    fs::create_directories(dir() + "/out/textures");
    fs::create_directories(dir() + "/out/materials");
    auto m = model([&](aiMaterial* mm) { addTexture(mm, aiTextureType_DIFFUSE, c.file); });
    auto w = walk(m.get(), false, c.options);
    ALMaterial mat(w.get(), m->mMaterials[0], false);
    mat.convert(boost::filesystem::path(dir() + "/out"), true);
    const std::string placed = dir() + "/out/textures/" + c.placed;
    EXPECT_EQ(identify(placed), c.size);
    // A matching size does not prove a plain copy, so rows that expect one compare the bytes as
    // well.
    if (c.identical) { EXPECT_EQ(readText(placed), readText(dir() + "/" + c.file)); }
    ASSERT_EQ(mat.getTextures().size(), 1u);
    // After the placement the record points to the placed file, with its new extension if it was
    // stored as PNG.
    EXPECT_EQ(mat.getTextures()[0].sourcePath, placed);
    QV7::ALStringCleaner::resetUID();
  }

  // Embedded: compressed data under its name or its hint's extension, and
  // raw texels of the known hints.
  fs::remove_all(dir() + "/out");
  fs::create_directories(dir() + "/out/textures");
  fs::create_directories(dir() + "/out/materials");
  ModelBuilder b;
  b.material("M");
  b.mesh(b.root(), "mesh", 3, 1);
  // The first five hints are known and produce a file. The last one is not and must produce none.
  const char* hints[] = {"argb8888", "rgba8888", "rgb888", "bgr888", "rgba5650", "xyz8"};
  std::vector<aiTexture*> embedded = {embeddedFrom(dir() + "/big.jpg", "Tex 01.JPEG", "jpg"),
                                      embeddedFrom(dir() + "/small.png", "Tex 02", "png")};
  for (const char* hint : hints) {
    auto* t = new aiTexture();
    t->mWidth = 2;
    // A height other than 0 marks raw texels, here 2 by 3. The parentheses after the array set
    // them to zero.
    t->mHeight = 3;
    t->pcData = new aiTexel[6]();
    std::strncpy(t->achFormatHint, hint, sizeof t->achFormatHint - 1);
    embedded.push_back(t);
  }
  // The order in the vector is the order of the scene's texture list, so "*i" as diffuse number i
  // refers to embedded texture i.
  for (size_t i = 0; i < embedded.size(); i++)
    addTexture(b.get()->mMaterials[0], aiTextureType_DIFFUSE, "*" + std::to_string(i), static_cast<int>(i));
  std::unique_ptr<aiScene> model(b.release());
  embed(model.get(), embedded);
  auto w = walk(model.get(), false, 64);
  ALMaterial mat(w.get(), model->mMaterials[0], false);
  testing::internal::CaptureStderr();
  mat.convert(boost::filesystem::path(dir() + "/out"), true);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string t = dir() + "/out/textures/";
  // "Tex 01.JPEG" is cleaned to "tex_01.jpeg" and first written at full size. Shrinking it then
  // adds a PNG beside it, and the extracted file stays.
  EXPECT_EQ(identify(t + "tex_01.jpeg"), "1500x600");
  EXPECT_EQ(identify(t + "tex_01.png"), "1024x1024");
  // "Tex 02" has no extension and takes the one from its hint. At 512x512 it is small enough to be
  // left alone.
  EXPECT_EQ(readText(t + "tex_02.png"), readText(dir() + "/small.png"));
  // Raw textures without a name are called after their index. The five known hints have the
  // indices 2 to 6, because two compressed textures come first.
  for (int i = 2; i < 7; i++) EXPECT_EQ(identify(t + "texgen_" + std::to_string(i) + ".png"), "2x3") << i;
  EXPECT_FALSE(fs::exists(t + "texgen_7.png"));
  // The unknown hint writes no file, yet its texture stays in the list, which makes 2 + 6 = 8.
  ASSERT_EQ(mat.getTextures().size(), 8u);
  EXPECT_EQ(mat.getTextures()[0].sourcePath, t + "tex_01.png");
  EXPECT_EQ(mat.getTextures()[1].sourcePath, t + "tex_02.png");
  EXPECT_EQ(mat.getTextures()[7].sourcePath, t + "texgen_7.png");  // rewritten though nothing was written
  EXPECT_EQ(err, "") << err;
}

TEST_F(Qv7ImportMaterialTest, ConversionMendsAndFailuresReportOnStandardError)
{
  // A model inside its output directory keeps its textures.
  fs::create_directories(dir() + "/textures");
  // The output directory is the model's own directory, so the texture's source and destination are
  // the same file.
  fs::create_directories(dir() + "/materials");
  image(dir() + "/textures/wood.png", 4, 4);
  const std::string before = readText(dir() + "/textures/wood.png");
  writeText(dir() + "/sky.png", "not an image");
  auto m = model([](aiMaterial* mm) {
    addTexture(mm, aiTextureType_DIFFUSE, "textures/wood.png");
    addTexture(mm, aiTextureType_DIFFUSE, "/nowhere/missing.png", 1);
    addTexture(mm, aiTextureType_REFLECTION, "sky.png");
    // The mapping decides the environment map: the first reflection has none and is written
    // "planar", the second is "spherical". The property is stored as an integer, hence the cast of
    // the enumeration.
    aiTextureMapping sphere = aiTextureMapping_SPHERE;
    addTexture(mm, aiTextureType_REFLECTION, "sky.png", 1);
    mm->AddProperty(reinterpret_cast<int*>(&sphere), 1, AI_MATKEY_MAPPING(aiTextureType_REFLECTION, 1));
  });
  auto w = walk(m.get(), false);
  ALMaterial mat(w.get(), m->mMaterials[0], false);
  testing::internal::CaptureStderr();
  mat.convert(boost::filesystem::path(dir()), true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readText(dir() + "/textures/wood.png"), before);
  // An absolute missing path stays in the material; its copy fails.
  std::string copyError;
  try {
    // The same copy is attempted here to learn the library's own message. It creates nothing,
    // since the source does not exist.
    boost::filesystem::copy_file("/nowhere/missing.png", dir() + "/textures/missing.png",
                                 boost::filesystem::copy_option::overwrite_if_exists);
  } catch (const boost::filesystem::filesystem_error& e) {
    copyError = e.what();
  }
  ASSERT_FALSE(copyError.empty());
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), "File already exist : " + copyError + "\n") << err;
  EXPECT_NE(err.find("\nTexture loading failed! : "), std::string::npos) << err;
  // One line reports the failed copy, and the other two follow it when the text that only looks
  // like a picture, sky.png, cannot be decoded.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
  const std::string script = readText(dir() + "/materials/model.material");
  EXPECT_NE(script.find("texture_unit Reflection\n"), std::string::npos) << script;
  EXPECT_NE(script.find("\t\t\t\tcolour_op modulate\n\t\t\t\tenv_map planar\n"), std::string::npos) << script;
  EXPECT_NE(script.find("\t\t\t\tcolour_op modulate\n\t\t\t\tenv_map spherical\n"), std::string::npos) << script;
  // A failed copy does not remove the unit: the script names the place where the file would have
  // been put.
  EXPECT_NE(script.find("\t\t\t\ttexture textures/missing.png\n"), std::string::npos) << script;
  EXPECT_NE(script.find("\t\t\t\ttexture textures/wood.png\n"), std::string::npos) << script;

  // A truncated PNG shrunk for optimisation, and raw texels whose file
  // cannot be written (a directory holds its name); the error texts are
  // the renderer's for the same work.
  fs::create_directories(dir() + "/opt/textures/texgen_1.png");
  fs::create_directories(dir() + "/opt/materials");
  // A noisy picture does not compress to almost nothing, so the first 200 bytes are certain to cut
  // into the image data. A plain colour might fit in them.
  image(dir() + "/whole.png", 64, 64, "plasma:fractal");
  writeText(dir() + "/cut.png", readText(dir() + "/whole.png").substr(0, 200));
  std::string decodeError, saveError;
  try {
    std::string bytes = readText(dir() + "/cut.png");
    Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(bytes.data(), bytes.size(), false, true));
    Ogre::Image().load(stream, "png");
  } catch (const Ogre::Exception& e) {
    decodeError = e.getDescription();
  }
  try {
    // The same size, format and path as the raw texture below, so the exception carries the same
    // description.
    Ogre::Image(Ogre::PF_R8G8B8A8, 2, 3).save(dir() + "/opt/textures/texgen_1.png");
  } catch (const Ogre::Exception& e) {
    saveError = e.getDescription();
  }
  ASSERT_FALSE(decodeError.empty());
  ASSERT_FALSE(saveError.empty());
  {
    ModelBuilder raw;
    raw.material("M");
    raw.mesh(raw.root(), "mesh", 3, 1);
    addTexture(raw.get()->mMaterials[0], aiTextureType_DIFFUSE, "cut.png", 0);
    addTexture(raw.get()->mMaterials[0], aiTextureType_DIFFUSE, "*1", 1);
    std::unique_ptr<aiScene> bad(raw.release());
    auto* texels = new aiTexture();
    texels->mWidth = 2;
    texels->mHeight = 3;
    texels->pcData = new aiTexel[6]();
    std::memcpy(texels->achFormatHint, "rgba8888", 8);  // the ninth byte stays 0
    // The first embedded texture merely fills index 0, so that the raw one gets index 1 and the
    // blocked file name.
    embed(bad.get(), {embeddedFrom(dir() + "/whole.png", "unused.png", "png"), texels});
    auto wb = walk(bad.get(), false, 64);
    ALMaterial failing(wb.get(), bad->mMaterials[0], false);
    testing::internal::CaptureStderr();
    failing.convert(boost::filesystem::path(dir() + "/opt"), true);
    // The messages come in the order of the textures, and the whole text is compared, so neither
    // failure stops the other or is reported twice.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Texture optimization failed! : " + decodeError + "\nFile format error : " + saveError + "\n");
    // The truncated picture was to be shrunk, and its failure leaves no file behind, not even a
    // plain copy.
    EXPECT_FALSE(fs::exists(dir() + "/opt/textures/cut.png"));
  }

  // A placed texture outside the first partition is written as it stands.
  std::strcpy(part_.path, "/elsewhere/");
  QV7::ALStringCleaner::resetUID();
  auto again = model([](aiMaterial* mm) { addTexture(mm, aiTextureType_DIFFUSE, "textures/wood.png"); });
  auto w2 = walk(again.get(), false);
  ALMaterial outside(w2.get(), again->mMaterials[0], false);
  outside.convert(boost::filesystem::path(dir()), true);
  const std::string whole = readText(dir() + "/materials/model.material");
  EXPECT_NE(whole.find("\t\t\t\ttexture " + dir() + "/textures/wood.png\n"), std::string::npos) << whole;
}

TEST_F(Qv7ImportMaterialTest, LoadFillsPassesAndSharesTextureNames)
{
  image(dir() + "/wood.png", 4, 4);
  ModelBuilder b;
  b.material("A");
  b.material("B");
  b.mesh(b.root(), "mesh", 3, 1);
  // Material A has two textures, explicit sampling settings, shininess, opacity and wireframe.
  // Material B has the same diffuse picture and nothing else, to show what is shared and what is
  // left at its default.
  aiMaterial* a = b.get()->mMaterials[0];
  aiMaterial* c = b.get()->mMaterials[1];
  addTexture(a, aiTextureType_DIFFUSE, "wood.png");
  addTexture(a, aiTextureType_EMISSIVE, "wood.png");
  // AddProperty takes the address of a value, so the constants need variables. They are copied and
  // may go out of scope afterwards.
  int clamp = aiTextureMapMode_Clamp, one = 1, op = aiTextureOp_Add;
  a->AddProperty(&clamp, 1, AI_MATKEY_MAPPINGMODE_U(aiTextureType_DIFFUSE, 0));
  a->AddProperty(&one, 1, AI_MATKEY_UVWSRC(aiTextureType_DIFFUSE, 0));
  a->AddProperty(&op, 1, AI_MATKEY_TEXOP(aiTextureType_DIFFUSE, 0));
  addFloat(a, 20.0f, AI_MATKEY_SHININESS);
  addFloat(a, 0.5f, AI_MATKEY_OPACITY);
  addColour(a, 0.5f, 0.25f, 0.125f, AI_MATKEY_COLOR_SPECULAR);
  addInt(a, 1, AI_MATKEY_ENABLE_WIREFRAME);
  addTexture(c, aiTextureType_DIFFUSE, "wood.png");
  std::unique_ptr<aiScene> model(b.release());
  auto w = walk(model.get(), true);
  const std::string group = scene()->GetGroupName();
  // The list of builds is shared, so it is emptied first and recording is on during these two
  // loads only.
  QV7::QV7shaderBuilds().clear();
  QV7::QV7recordShaderBuilds() = true;
  QV7::SMaterial* first = ALMaterial(w.get(), model->mMaterials[0], false).load();
  // The last argument asks for vertex colours, which the second pass is checked for further down.
  QV7::SMaterial* second = ALMaterial(w.get(), model->mMaterials[1], true).load();
  QV7::QV7recordShaderBuilds() = false;
  ASSERT_TRUE(first && second);
  // The second material is numbered 2 and not 1 because a number is also taken between the two
  // names.
  EXPECT_EQ(first->GetName(), "model_a0");
  EXPECT_EQ(second->GetName(), "model_b2");
  // Found again unchanged.
  QV7::ALStringCleaner::resetUID();
  // With the counter restarted the material gets the name "model_a0" again, and load() returns the
  // object that exists under it.
  EXPECT_EQ(ALMaterial(w.get(), model->mMaterials[0], false).load(), first);
  QV7::SPass* p = first->GetTechnique(0)->GetPass(0);
  const Ogre::Pass* op1 = p->GetOgrePassPointer();
  // White because of the diffuse texture, with the opacity 0.5 as alpha. The emissive colour is
  // black for the same reason.
  EXPECT_EQ(op1->getDiffuse(), Ogre::ColourValue(1, 1, 1, 0.5f));
  EXPECT_EQ(op1->getSpecular(), Ogre::ColourValue(0.5f, 0.25f, 0.125f, 0.5f));
  EXPECT_EQ(op1->getSelfIllumination(), Ogre::ColourValue(0, 0, 0, 0.5f));
  EXPECT_FLOAT_EQ(p->GetShininess(), 5.0f);
  EXPECT_EQ(p->GetPolygonMode(), QV7::SPass::QV7_POLYGONMODE_POINTS);
  EXPECT_FLOAT_EQ(p->GetPointSize(), 1.5f);
  // The model's directory is a read-only, flat "FileSystem" location.
  bool located = false;
  for (const auto& location : Ogre::ResourceGroupManager::getSingleton().getResourceLocationList(group))
    if (location.archive && location.archive->getName() == dir()) {
      // Records that the location was found at all; without it the checks in this loop could be
      // skipped unnoticed.
      located = true;
      EXPECT_EQ(location.archive->getType(), "FileSystem");
      EXPECT_TRUE(location.archive->isReadOnly());
      EXPECT_FALSE(location.recursive);
    }
  EXPECT_TRUE(located);
  // The units follow the order of collection, in which diffuse comes before emissive although both
  // use the same file.
  ASSERT_EQ(op1->getNumTextureUnitStates(), 2u);
  const Ogre::TextureUnitState* diffuse = op1->getTextureUnitState(0);
  EXPECT_EQ(diffuse->getName(), "Diffuse");
  // This is the UVWSRC value 1 set above; without that property the set would be 0, as in the
  // scripts.
  EXPECT_EQ(diffuse->getTextureCoordSet(), 1u);
  EXPECT_EQ(diffuse->getTextureAddressingMode().u, Ogre::TAM_CLAMP);
  EXPECT_EQ(diffuse->getTextureAddressingMode().w, Ogre::TAM_CLAMP);
  EXPECT_EQ(diffuse->getColourBlendMode().operation, Ogre::LBX_ADD);
  EXPECT_EQ(op1->getTextureUnitState(1)->getName(), "Emissive");
  // Operation 0 modulates even an emissive unit in a load.
  EXPECT_EQ(op1->getTextureUnitState(1)->getColourBlendMode().operation, Ogre::LBX_MODULATE);
  // One engine texture per type, named after the first material.
  QV7::STexture* shared = scene()->GetTexture(group, "Diffuse_model_a01");
  ASSERT_NE(shared, nullptr);
  // The file is found under its absolute path.
  ASSERT_TRUE(shared->getOgreTexturePointer());
  // The width of the real picture shows that the file was read and that no placeholder took its
  // place.
  EXPECT_EQ(shared->getOgreTexturePointer()->getWidth(), 4u);
  EXPECT_NE(scene()->GetTexture(group, "Emissive_model_a01"), nullptr);
  QV7::SPass* q = second->GetTechnique(0)->GetPass(0);
  EXPECT_TRUE(q->GetUseVertexColor());
  // Material B sets no shininess, which reads as -1. The pass then stays at 2 and does not take
  // the -1.
  EXPECT_FLOAT_EQ(q->GetShininess(), 2.0f);
  ASSERT_EQ(q->GetOgrePassPointer()->getNumTextureUnitStates(), 1u);
  // Both materials end up with the same renderer texture, so the picture is not loaded a second
  // time for B.
  EXPECT_EQ(q->GetOgrePassPointer()->getTextureUnitState(0)->_getTexturePtr(), shared->getOgreTexturePointer());
  // One forced build per pass.
  // Each pass ends with a forced build; its setters record builds of their own.
  for (const QV7::SPass* pass : {p, q}) {
    // Searches from the end to find the last build recorded for this pass. The first member of a
    // record is the pass and the second tells whether the build was forced.
    auto last = std::find_if(QV7::QV7shaderBuilds().rbegin(), QV7::QV7shaderBuilds().rend(),
                             [pass](const auto& build) { return build.first == pass; });
    ASSERT_NE(last, QV7::QV7shaderBuilds().rend());
    EXPECT_TRUE(last->second);
    EXPECT_TRUE(pass->IsShaderGenerated());
  }

  // Any other operation: add for emissive, metalness and roughness, alpha
  // blend for opacity, modulate for the rest.
  const std::vector<std::vector<std::pair<aiTextureType, Ogre::LayerBlendOperationEx>>> others = {
      {{aiTextureType_SPECULAR, Ogre::LBX_MODULATE}, {aiTextureType_EMISSIVE, Ogre::LBX_ADD},
       {aiTextureType_NORMALS, Ogre::LBX_MODULATE}, {aiTextureType_DIFFUSE_ROUGHNESS, Ogre::LBX_ADD}},
      {{aiTextureType_OPACITY, Ogre::LBX_BLEND_TEXTURE_ALPHA}, {aiTextureType_METALNESS, Ogre::LBX_ADD}}};
  // Gives the two materials the names "O0" and "O1". Under one name the second load would return
  // the first material.
  int n = 0;
  for (const auto& units : others) {
    // Qualified because the local variable model hides the fixture's function here.
    auto other = Qv7ImportMaterialTest::model(
        [&units](aiMaterial* mm) {
          // Subtract stands for any operation other than multiply and add, which have results of
          // their own. For those others the type of the texture decides.
          int subtract = aiTextureOp_Subtract;
          for (const auto& [type, unused] : units) {
            addTexture(mm, type, "wood.png");
            mm->AddProperty(&subtract, 1, AI_MATKEY_TEXOP(type, 0));
          }
        },
        "O" + std::to_string(n++));
    auto ow = walk(other.get(), true);
    QV7::SMaterial* o = ALMaterial(ow.get(), other->mMaterials[0], false).load();
    ASSERT_NE(o, nullptr);
    const Ogre::Pass* op = o->GetTechnique(0)->GetPass(0)->GetOgrePassPointer();
    ASSERT_EQ(op->getNumTextureUnitStates(), units.size());
    for (const auto& [type, expected] : units) {
      bool unused = false;
      // A record that holds nothing but the type is enough to learn the unit's name, and the unit
      // is then looked up by it. This avoids relying on the order of collection.
      ALTextureData record;
      record.textureType = type;
      const std::string word = ALMaterial(ow.get(), other->mMaterials[0], false).getTextureName(record, false, unused);
      const Ogre::TextureUnitState* unit = op->getTextureUnitState(word);
      ASSERT_NE(unit, nullptr) << word;
      EXPECT_EQ(unit->getColourBlendMode().operation, expected) << word;
    }
  }
}

TEST_F(Qv7ImportMaterialTest, SceneTexturesAndEmbeddedDecoding)
{
  image(dir() + "/wood.png", 4, 4);
  // The name and the hint say PNG but the content is no picture, so decoding is certain to fail.
  writeText(dir() + "/bad.png", "garbage");
  ModelBuilder b;
  b.material("M");
  b.mesh(b.root(), "mesh", 3, 1);
  addTexture(b.get()->mMaterials[0], aiTextureType_DIFFUSE, "*0");
  addTexture(b.get()->mMaterials[0], aiTextureType_DIFFUSE, "*1", 1);
  std::unique_ptr<aiScene> model(b.release());
  embed(model.get(), {embeddedFrom(dir() + "/wood.png", "Tex 01", "png"), embeddedFrom(dir() + "/bad.png", "bad.png", "png")});
  auto w = walk(model.get(), true);
  ALMaterial mat(w.get(), model->mMaterials[0], false);
  read(mat);
  ASSERT_EQ(mat.getTextures().size(), 2u);
  // Copies, because loadTexture() takes a pointer to a record it may change, while the material's
  // own list stays as it was read.
  ALTextureData named = mat.getTextures()[0];
  ALTextureData bad = mat.getTextures()[1];
  // Starts as true so that the later check proves loadTexture() has written it: a plain picture
  // must set it to false.
  bool cubic = true;
  testing::internal::CaptureStderr();
  // A name without extension decodes by its hint.
  QV7::STexture* decoded = mat.loadTexture(&named, "t1", true, cubic);
  QV7::STexture* failed = mat.loadTexture(&bad, "t2", true, cubic);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(decoded, nullptr);
  ASSERT_TRUE(decoded->getOgreTexturePointer());
  EXPECT_EQ(decoded->getOgreTexturePointer()->getWidth(), 4u);
  EXPECT_FALSE(cubic);
  // A failed decoding gives null and reports on standard error; no exception reaches the caller.
  EXPECT_EQ(failed, nullptr);
  std::string undecodable;
  // Decodes the same bytes directly to obtain the renderer's own description for the comparison.
  try {
    std::string bytes = readText(dir() + "/bad.png");
    Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(bytes.data(), bytes.size(), false, true));
    Ogre::Image().load(stream, "png");
  } catch (const Ogre::Exception& e) {
    undecodable = e.getDescription();
  }
  ASSERT_FALSE(undecodable.empty());
  EXPECT_EQ(err, "Texture loading failed! : " + undecodable + "\n");
  // Created first, then found; looked up first, then created.
  const std::string file = dir() + "/wood.png";
  // "t1" exists already from the decoding above, so both orders, create first and look up first,
  // must return that same object.
  EXPECT_EQ(mat.createOrRetrieveTexture("t1", file, true), decoded);
  EXPECT_EQ(mat.createOrRetrieveTexture("t1", file, false), decoded);
  QV7::STexture* made = mat.createOrRetrieveTexture("t3", file, false);
  ASSERT_NE(made, nullptr);
  // The texture created under the new name "t3" has been registered with the scene and is not just
  // returned.
  EXPECT_EQ(scene()->GetTexture(scene()->GetGroupName(), "t3"), made);
  // A missing group's exception gives null either way.
  ALSceneLoader elsewhere(dir() + "/model.obj", "no such group", 0, 1.0f);
  // The scene is real and only the group is unknown, so the null results come from the group and
  // not from a missing scene.
  ALScene lost(&elsewhere, scene(), "no such group", model.get(), scene()->GetRootNode(), "model", true);
  ALMaterial orphan(&lost, model->mMaterials[0], false);
  EXPECT_EQ(orphan.createOrRetrieveTexture("t4", file, true), nullptr);
  EXPECT_EQ(orphan.createOrRetrieveTexture("t4", file, false), nullptr);

  // glTF's embedded image as Assimp's reader gives it: the image's name
  // without extension, hint "png", compressed; decoded by its hint in a
  // load, written as "tex_01.png" in a conversion.
  image(dir() + "/mr.png", 4, 4);
  writeText(dir() + "/model.gltf",
            gltfOf({R"({"name":"G","pbrMetallicRoughness":{"baseColorTexture":{"index":$clear}}})"},
                   readText(dir() + "/wood.png")));
  auto gltf = readModel(dir() + "/model.gltf");
  ASSERT_TRUE(gltf);
  // The glTF also names "mr.png", but an image in a file of its own is not embedded, so one
  // texture is left.
  ASSERT_EQ(gltf->mNumTextures, 1u);
  EXPECT_STREQ(gltf->mTextures[0]->mFilename.C_Str(), "Tex 01");
  EXPECT_STREQ(gltf->mTextures[0]->achFormatHint, "png");
  EXPECT_EQ(gltf->mTextures[0]->mHeight, 0u);
  auto gw = walk(gltf.get(), true);
  ALMaterial g(gw.get(), gltf->mMaterials[0], false);
  read(g);
  ASSERT_EQ(g.getTextures().size(), 1u);
  ALTextureData fromFile = g.getTextures()[0];
  EXPECT_TRUE(fromFile.embedded);
  // The name has no extension, so the format has to come from the hint. The reference "*0" is what
  // leads back to the data.
  EXPECT_EQ(fromFile.sourcePath, "Tex 01");
  EXPECT_EQ(fromFile.embeddedRef, "*0");
  QV7::STexture* gltfTexture = g.loadTexture(&fromFile, "t5", true, cubic);
  ASSERT_NE(gltfTexture, nullptr);
  ASSERT_TRUE(gltfTexture->getOgreTexturePointer());
  EXPECT_EQ(gltfTexture->getOgreTexturePointer()->getWidth(), 4u);
  ALSceneLoader converter(dir() + "/model.gltf", kGroup, 0, 1.0f);
  ASSERT_TRUE(converter.convertFile(dir() + "/out", "model"));
  // With options 0 the embedded bytes are written out unchanged, so the result equals the PNG that
  // went into the glTF.
  EXPECT_EQ(readText(dir() + "/out/textures/tex_01.png"), readText(dir() + "/wood.png"));
}

// A 1 by 1 cube image of six faces, BGRA, as a DDS file.
std::string cubeDds()
{
  // 32 words make 128 bytes: the 4 of the signature and the 124 of the header, whose size is in
  // h[1]. Words not set below stay zero.
  uint32_t h[32] = {};
  h[0] = 0x20534444;  // "DDS "
  h[1] = 124;
  h[2] = 0x1007;
  h[3] = 1;  // height
  h[4] = 1;  // width
  h[5] = 4;
  h[19] = 32;  // pixel format
  h[20] = 0x41;
  h[22] = 32;
  h[23] = 0x00FF0000;
  h[24] = 0x0000FF00;
  h[25] = 0x000000FF;
  h[26] = 0xFF000000;
  h[27] = 0x1008;
  h[28] = 0xFE00;  // a cube map of all six faces
  std::string bytes(reinterpret_cast<const char*>(h), sizeof h);
  // One pixel per face, stored as blue, green, red and alpha according to the masks above. With 6
  // x 4 = 24 bytes of faces the file is 152 bytes long. The explicit length keeps the string at
  // four bytes whatever their values.
  for (int face = 0; face < 6; face++) bytes += std::string("\x10\x20\x30\xFF", 4);
  return bytes;
}

TEST_F(Qv7ImportMaterialTest, ASixFaceReflectionIsCubicInScriptAndLoad)
{
  writeText(dir() + "/sky.dds", cubeDds());
  // Must follow the writing of sky.dds, since the directory is listed at this point.
  findByNameUnderQemuArm();
  const auto fill = [](aiMaterial* mm) { addTexture(mm, aiTextureType_REFLECTION, "sky.dds"); };
  auto m = model(fill);
  auto w = walk(m.get(), false);
  fs::create_directories(dir() + "/out/textures");
  fs::create_directories(dir() + "/out/materials");
  ALMaterial(w.get(), m->mMaterials[0], false).convert(boost::filesystem::path(dir() + "/out"), true);
  const std::string script = readText(dir() + "/out/materials/model.material");
  // The word "cubic" has to appear twice, after the unit's name and after the texture's path.
  EXPECT_NE(script.find("\n\t\t\ttexture_unit Reflection cubic\n\t\t\t{\n\t\t\t\ttexture out/textures/sky.dds cubic\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("\t\t\t\tcolour_op modulate\n\t\t\t\tenv_map cubic_reflection\n\t\t\t}\n"), std::string::npos)
      << script;
  QV7::ALStringCleaner::resetUID();
  // Another name than the converted material's, with the counter restarted before it. The load
  // goes into the scene's own group.
  auto lm = model(fill, "L");
  auto lw = walk(lm.get(), true);
  QV7::SMaterial* loaded = ALMaterial(lw.get(), lm->mMaterials[0], false).load();
  ASSERT_NE(loaded, nullptr);
  const Ogre::Pass* pass = loaded->GetTechnique(0)->GetPass(0)->GetOgrePassPointer();
  ASSERT_EQ(pass->getNumTextureUnitStates(), 1u);
  const Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
  EXPECT_EQ(unit->getName(), "Reflection");
  const auto effects = unit->getEffects();
  // Effects are kept in a multimap, so the count also makes sure that the environment map was not
  // added twice.
  ASSERT_EQ(effects.count(Ogre::TextureUnitState::ET_ENVIRONMENT_MAP), 1u);
  EXPECT_EQ(effects.find(Ogre::TextureUnitState::ET_ENVIRONMENT_MAP)->second.subtype,
            Ogre::TextureUnitState::ENV_REFLECTION);
  ASSERT_TRUE(unit->_getTexturePtr());
  // The type comes from the loaded texture itself, so this fails if the six faces were read as a
  // flat picture, even with the right effect on the unit.
  EXPECT_EQ(unit->_getTexturePtr()->getTextureType(), Ogre::TEX_TYPE_CUBE_MAP);
}

// A PLY with vertex colours: the walk hands the flag to its material.
TEST_F(Qv7ImportMaterialTest, VertexColoursOfAPlyReachThePassAndTheScript)
{
  // Three vertices coloured red, green and blue, without any material in the file. This test goes
  // through the full loader instead of walk(), since the flag is worked out there and not passed
  // in by the test.
  writeText(dir() + "/model.ply",
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
            "property list uchar int vertex_indices\nend_header\n0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n"
            "3 0 1 2\n");
  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  QV7::SScene* s = scene();
  ALSceneLoader loader(s, dir() + "/model.ply", s->GetGroupName(), 0, 1.0f);
  // Loads below a new node and hands back the nodes and materials it made, which is where the pass
  // to check comes from.
  ASSERT_TRUE(loader.loadFile("model", s->CreateNodeWithUniqueName("parent"), nodes, materials));
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_TRUE(materials[0]->GetTechnique(0)->GetPass(0)->GetUseVertexColor());
  ALSceneLoader converter(dir() + "/model.ply", kGroup, 0, 1.0f);
  ASSERT_TRUE(converter.convertFile(dir() + "/out", "model"));
  const std::string script = readText(dir() + "/out/materials/model.material");
  // The script names the vertex colour in place of the numbers it would otherwise write for
  // ambient and diffuse.
  EXPECT_NE(script.find("\t\t\tambient vertexcolour\n\t\t\tdiffuse vertexcolour\n"), std::string::npos) << script;
}
