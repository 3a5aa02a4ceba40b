// The importer's entry, walk, names, lights and cameras.
#include <assimp/postprocess.h>

#include <cmath>

#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/lighting/qv7_light.h"

// OGRE 1.12's STBI codec frees the images stb decoded with malloc with
// delete[]: the sanitizer would stop at each image file loaded.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

// A string shorter than the prefix gives false instead of throwing: compare clips the length to
// what s holds, and position 0 is valid even for an empty s.
bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

using QV7::ALNode;
using QV7::ALScene;
using QV7::ALSceneLoader;
using QV7::ALStringCleaner;

// One row per option bit: the flags the loader holds right after construction, and those
// applyImporterSettings returns once it has added the bits used whatever the options are.
struct FlagCase {
  unsigned int options;
  unsigned int constructed;
  unsigned int settled;  // after the settings, without UVs
};

TEST(Qv7ImportFlagsTest, OptionsGiveFlagsAndImporterProperties)
{
  // Against the first row, option 0x1 adds bit 0x80 and 0x8 adds 0x400000. Option 0x2 does not add
  // to 0x20 but replaces it by 0x40 and 0x10, so 0x20 becomes 0x50. Option 0x4 adds 0x200000 at
  // construction and a further 0x2 in the settings, which is why its settled value ends in 2B, not
  // 29.
  const FlagCase cases[] = {
      {0x0, 0x20, 0x08139A29},
      {0x1, 0xA0, 0x08139AA9},
      {0x2, 0x50, 0x08139A59},
      {0x4, 0x200020, 0x08339A2B},
      {0x8, 0x400020, 0x08539A29},
  };
  for (const FlagCase& c : cases) {
    ALSceneLoader loader("model.obj", "g", c.options, 2.5f);
    EXPECT_EQ(loader.getPostProcessFlags(), c.constructed) << c.options;
    Assimp::Importer& importer = loader.getImporter();
    EXPECT_EQ(loader.applyImporterSettings(importer, false), c.settled) << c.options;
    // The second call on the same importer differs from the first by 0xC0000 alone, assimp's
    // aiProcess_GenUVCoords and aiProcess_TransformUVCoords. The UV choice is therefore made per
    // call and leaves nothing behind in the loader's flags.
    EXPECT_EQ(loader.applyImporterSettings(importer, true), c.settled | 0xC0000u) << c.options;
    // The second argument of assimp's getters is what they return for a property that was not set.
    // With -1 there, a property the settings left out shows up as -1, which the split and smooth
    // checks below use to prove that an option left off writes nothing.
    EXPECT_EQ(importer.GetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, -1), 2);
    EXPECT_EQ(importer.GetPropertyInteger(AI_CONFIG_IMPORT_IFC_SKIP_SPACE_REPRESENTATIONS, -1), 1);
    EXPECT_EQ(importer.GetPropertyInteger(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, -1), 0);
    EXPECT_FLOAT_EQ(importer.GetPropertyFloat(AI_CONFIG_GLOBAL_SCALE_FACTOR_KEY, -1.0f), 2.5f);
    const bool split = c.options & 0x1;
    // The two limits belong together: 21845 triangles that share no vertex need 3 * 21845 = 65535
    // vertices, so a split mesh stays within 16-bit indices.
    EXPECT_EQ(importer.GetPropertyInteger(AI_CONFIG_PP_SLM_TRIANGLE_LIMIT, -1), split ? 21845 : -1);
    EXPECT_EQ(importer.GetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, -1), split ? 65535 : -1);
    const bool smooth = c.options & 0x2;
    EXPECT_FLOAT_EQ(importer.GetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, -1.0f), smooth ? 45.0f : -1.0f);
    EXPECT_FLOAT_EQ(importer.GetPropertyFloat(AI_CONFIG_PP_CT_MAX_SMOOTHING_ANGLE, -1.0f), smooth ? 30.0f : -1.0f);
    // 6 is aiComponent_NORMALS (2) plus aiComponent_TANGENTS_AND_BITANGENTS (4). The file's own
    // normals have to go first, since assimp's smoothing step leaves a mesh that already has
    // normals as it is.
    EXPECT_EQ(importer.GetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, -1), smooth ? 6 : -1);
  }
  // A ".ply" file in any case is read without UV generation.
  const std::pair<const char*, bool> files[] = {
      {"a.ply", false}, {"dir.x/a.PLY", false}, {"a.Ply", false}, {"model", true}, {"a.obj", true}, {"a.ply.obj", true}};
  // Only the last extension decides: "a.ply.obj" gets UVs, and neither a dot in a directory name
  // nor a missing extension confuses the check.
  for (const auto& [file, uvs] : files) EXPECT_EQ(ALSceneLoader::generatesUVs(file), uvs) << file;
}

TEST(Qv7ImportFlagsTest, PathsAreReadAsGivenElseAsLatin1)
{
  // Bytes from 0x80 up become two: 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) =
  // 0xA9. Bytes up to 0x7F stay single, so 0x7F and 0xFF check both ends of the range.
  EXPECT_EQ(QV7::to_utf8("caf\xe9/a.obj"), "caf\xc3\xa9/a.obj");
  EXPECT_EQ(QV7::to_utf8("plain/\x7f"), "plain/\x7f");
  EXPECT_EQ(QV7::to_utf8("\xff"), "\xc3\xbf");
  char pattern[] = "/tmp/qv7pathsXXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and base
  // may be copied from it only after this call.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  fs::create_directories(base + "/caf\xc3\xa9");
  // The file has to exist before the loaders below are built, because the path to read is chosen
  // by looking at which spelling names a file.
  writeText(base + "/caf\xc3\xa9/m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // A UTF-8 path that names the file is read as it stands.
  EXPECT_EQ(ALSceneLoader(base + "/caf\xc3\xa9/m.obj", "g", 0, 1).getReadPath(), base + "/caf\xc3\xa9/m.obj");
  // A Latin-1 path names no file: its UTF-8 form is read.
  EXPECT_EQ(ALSceneLoader(base + "/caf\xe9/m.obj", "g", 0, 1).getReadPath(), base + "/caf\xc3\xa9/m.obj");
  fs::remove_all(base);
}

TEST(Qv7ImportFlagsTest, ARejectedFileMakesNothingAndARootlessSceneNothingEither)
{
  char pattern[] = "/tmp/qv7rejectXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  writeText(base + "/notes.txt", "this is no model\n");
  ALSceneLoader loader(base + "/notes.txt", "g", 0, 1.0f);
  EXPECT_FALSE(loader.convertFile(base + "/out/deep", "notes"));
  // The output directory must not appear for a file that cannot be read, so a failed conversion
  // leaves no empty folders behind.
  EXPECT_FALSE(fs::exists(base + "/out"));
  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  // Scene and parent are both null here. The refusal has to come from reading the file, before a
  // node would be made.
  ALSceneLoader loading(nullptr, base + "/notes.txt", "g", 0, 1.0f);
  EXPECT_FALSE(loading.loadFile("notes", nullptr, nodes, materials));

  // Without a root: a load is true and empty, a conversion writes nothing.
  aiScene empty;
  // A default aiScene has a null root node. The last argument picks the mode of the walk: true
  // goes with load(), false with convert().
  ALScene walk(&loader, nullptr, "g", &empty, nullptr, "empty", true);
  EXPECT_TRUE(walk.load(nodes, materials));
  EXPECT_TRUE(nodes.empty());
  EXPECT_TRUE(materials.empty());
  fs::create_directories(base + "/conv");
  ALScene converting(&loader, nullptr, "g", &empty, nullptr, "empty", false);
  converting.convert(base + "/conv");
  EXPECT_TRUE(fs::is_empty(base + "/conv"));
  // A default-constructed walk has no model at all, and that counts as a failure, unlike a model
  // that merely lacks a root.
  EXPECT_FALSE(ALScene().load(nodes, materials));
  fs::remove_all(base);
}

// Covers the questions the walk asks about a node before it makes anything: is it a bone, does the
// scene need it, where does it stand, and which reference already names a texture.
TEST(Qv7ImportFlagsTest, BonesAndSceneNodesTransformsAndTextureReferences)
{
  // Root > Armature > Hip > {Knee, Holder(mesh)}; Root > Skin(mesh, bone Knee).
  ModelBuilder b;
  aiNode* armature = addChild(b.root(), "Armature", scaling(2.0f));
  aiNode* hip = addChild(armature, "mixamorig:Hip", translation(0, 1, 0));
  aiNode* knee = addChild(hip, "Knee", translation(0, 0, 3));
  aiNode* holder = addChild(hip, "Holder");
  aiNode* skin = addChild(b.root(), "Skin");
  // The large offset is there to be noticed: if the root's transform leaked into getFullTransform,
  // x below would be 100 instead of 0.
  b.root()->mTransformation = translation(100, 0, 0);
  b.mesh(holder, "gear", 3, 1);
  const unsigned int s = b.mesh(skin, "skin", 3, 1);
  aiMesh* skinMesh = b.get()->mMeshes[s];
  skinMesh->mNumBones = 1;
  // Both the array and the bone come from new because aiMesh's destructor deletes them, and
  // mNumBones must match the array's length for that.
  skinMesh->mBones = new aiBone*[1]{new aiBone()};
  skinMesh->mBones[0]->mName = "Knee";
  ALSceneLoader loader("m.dae", "g", 0, 1.0f);
  ALScene walk(&loader, nullptr, "g", b.get(), nullptr, "m", false);
  // Naming the knee is enough: its ancestors up to, but not including, the root become bones as
  // well. The names are stored raw, with their rig prefix.
  walk.setBones(b.root()->FindNode("Knee"));
  EXPECT_EQ(walk.getBoneNames(), (std::set<std::string>{"Armature", "mixamorig:Hip", "Knee"}));

  // The two answers are independent. A bone is scene dependent only if a mesh hangs somewhere
  // below it, so the hip is needed for its holder while the knee, with nothing below, is not.
  struct Row {
    const aiNode* node;
    bool bone, dependent;
  };
  const Row rows[] = {
      {armature, true, true},  // a bone with meshes below stays a node
      {hip, true, true},        {knee, true, false},  {holder, false, true},
      {skin, false, true},      {b.root(), false, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(walk.isBone(r.node), r.bone) << r.node->mName.C_Str();
    EXPECT_EQ(walk.isSceneDependent(r.node), r.dependent) << r.node->mName.C_Str();
  }
  // Names compare normalised: a rig prefix does not hide a bone.
  aiNode other("Hip");
  EXPECT_TRUE(walk.isBone(&other));
  EXPECT_FALSE(walk.isBone(nullptr));

  // The root's own transform is left out; a null node is the identity.
  const aiVector3D kneeAt = walk.getFullTransform(knee) * aiVector3D(0, 0, 0);
  // The knee sits at (0, 0, 3) below the hip at (0, 1, 0), which makes (0, 1, 3). The armature's
  // scale of 2 then gives (0, 2, 6).
  EXPECT_FLOAT_EQ(kneeAt.x, 0.0f);
  EXPECT_FLOAT_EQ(kneeAt.y, 2.0f);
  EXPECT_FLOAT_EQ(kneeAt.z, 6.0f);
  // The second argument is the ancestor to stop at, and its own transform is left out too: neither
  // the hip's y of 1 nor the armature's scale shows, and just the knee's z of 3 remains.
  const aiVector3D belowHip = walk.getFullTransform(knee, hip) * aiVector3D(0, 0, 0);
  EXPECT_FLOAT_EQ(belowHip.z, 3.0f);
  EXPECT_FLOAT_EQ(belowHip.y, 0.0f);
  EXPECT_TRUE(walk.getFullTransform(nullptr).IsIdentity());

  EXPECT_TRUE(walk.addTextureRef("first", "t/a.png"));
  // The first reference to a path wins. The refused one changes nothing, so later lookups still
  // give "first", and a path that was not added gives an empty name.
  EXPECT_FALSE(walk.addTextureRef("second", "t/a.png"));
  EXPECT_EQ(walk.getTextureRef("t/a.png"), "first");
  EXPECT_EQ(walk.getTextureRef("t/b.png"), "");
}

TEST(Qv7ImportFlagsTest, NodeAndMeshNames)
{
  // One mesh at a one-character node: scene name, "_" and the character.
  ModelBuilder one;
  aiNode* x = addChild(one.root(), "X");
  one.mesh(x, "m", 3, 1);
  ALSceneLoader inDir("/models/cars/car.obj", "g", 0, 1.0f);
  ALScene oneWalk(&inDir, nullptr, "g", one.get(), nullptr, "My Car", false);
  // Each generated name takes the next number from one shared counter. Without a reset right
  // before each check, the trailing 0 in the expected names would depend on how many names were
  // made earlier.
  ALStringCleaner::resetUID();
  EXPECT_EQ(QV7::ALMesh(x, &oneWalk).meshName(), "my_car_x0");

  ModelBuilder two;
  aiNode* y = addChild(two.root(), "Y");
  two.mesh(y, "m", 3, 1);
  two.mesh(y, "n", 3, 1);
  ALScene twoWalk(&inDir, nullptr, "g", two.get(), nullptr, "My Car", false);
  ALStringCleaner::resetUID();
  // With two meshes the scene's name is not put in front, even though the node's name has one
  // character again.
  EXPECT_EQ(QV7::ALMesh(y, &twoWalk).meshName(), "y0");

  const std::string ifc30 = "IfcWall_0123456789012345678901";  // 30 characters
  const std::string ifc21 = "IfcWall_0123456789012";           // 21 characters
  ASSERT_EQ(ifc30.size(), 30u);
  ASSERT_EQ(ifc21.size(), 21u);
  // Both columns start from the same node name: loadName is used for nodes made in a scene,
  // convertName for those written to a document. They part only where the name is empty or holds
  // the model's directory.
  struct Row {
    std::string name;
    const char* loadName;
    const char* convertName;
  };
  // The 30-character IFC name loses its last 22 characters, which leaves "IfcWall_", and the
  // counter's 0 makes "ifcwall_0". At 21 characters there are too few to cut, so the whole name
  // stays and the 0 is appended.
  const Row rows[] = {
      {ifc30, "ifcwall_0", "ifcwall_0"},
      {ifc21, "ifcwall_01234567890120", "ifcwall_01234567890120"},
      {"", "0", "my_car0"},  // an empty name converts as the scene's
      {"/models/cars/Wheel.L.obj", "modelscarswheel.l.obj0", "wheel.l0"},  // the directory: its stem
      {"Wheel.L", "wheel.l0", "wheel.l0"},
  };
  for (const Row& r : rows) {
    aiNode node(r.name);
    ALNode walker(&node, nullptr, &oneWalk, {}, {}, false);
    ALStringCleaner::resetUID();
    EXPECT_EQ(walker.loadName(), r.loadName) << r.name;
    ALStringCleaner::resetUID();
    EXPECT_EQ(walker.convertName(), r.convertName) << r.name;
  }
  // A model path without a directory: the empty resource path matches no
  // name, so a dotted name keeps its last part.
  ALSceneLoader bare("car.obj", "g", 0, 1.0f);
  ALScene bareWalk(&bare, nullptr, "g", one.get(), nullptr, "car", false);
  EXPECT_EQ(bareWalk.getRessourcePath(), "");
  aiNode wheel("Wheel.L");
  ALStringCleaner::resetUID();
  EXPECT_EQ(ALNode(&wheel, nullptr, &bareWalk, {}, {}, false).convertName(), "wheel.l0");
  // The counter outlives this test, so it is handed on at its starting value.
  ALStringCleaner::resetUID();
}

// Inputs are the three attenuation factors and the scale of the lamp's parent. The "After" values
// exist because processRange writes corrected factors back into the aiLight. A range that is not
// positive means the range is not compared for that row.
struct RangeCase {
  float c, l, q, scale;
  float range, constantAfter, quadraticAfter;
};

TEST(Qv7ImportFlagsTest, LightRanges)
{
  // A constant of 0 is raised to 1, as the second and third rows show. Their ranges differ only by
  // the scale: 1.41421 at scale 1 and 3 * 1.41421 = 4.24264 at scale 3. The first row has a scale
  // of 2 yet expects a plain 100.
  const RangeCase cases[] = {
      {1, 0, 0, 2, 100, 1, 0},                                        // no falloff: 100, no scale
      {0, 0, 1, 1, 1.41421354f, 1, 1},                                 // glTF's lights
      {0, 0, 1, 3, 3 * 1.41421354f, 1, 1},                             // times the mean scale
      {1, 1, 0, 1, -1, 1, 1e-6f},  // a zero q is 1e-6
      {2, 0.5f, 0.25f, 1, (std::sqrt(4 * 3 * 0.25f + 0.5f) - 0.5f) * 0.5f / 0.25f, 2, 0.25f},
  };
  for (const RangeCase& c : cases) {
    ModelBuilder b;
    // The scale sits on the parent, not on the lamp, so the range is right only if scales are
    // gathered along the ancestors.
    aiNode* holder = addChild(b.root(), "Holder", scaling(c.scale));
    aiNode* lamp = addChild(holder, "Lamp");
    aiLight* light = b.light("Lamp", aiLightSource_POINT);
    light->mAttenuationConstant = c.c;
    light->mAttenuationLinear = c.l;
    light->mAttenuationQuadratic = c.q;
    ALSceneLoader loader("m.gltf", "g", 0, 1.0f);
    ALScene walk(&loader, nullptr, "g", b.get(), nullptr, "m", false);
    ALNode node(lamp, nullptr, &walk, {}, {light}, false);
    const float range = node.processRange(light);
    if (c.range > 0) { EXPECT_NEAR(range, c.range, 1e-5f * c.range) << c.c << " " << c.l << " " << c.q; }
    EXPECT_FLOAT_EQ(light->mAttenuationConstant, c.constantAfter);
    EXPECT_FLOAT_EQ(light->mAttenuationQuadratic, c.quadraticAfter);
  }
  // Six decimals, rounded: this is the form in which floats are compared as text in the converted
  // documents below.
  EXPECT_EQ(QV7::ConversionTools::formatFloatToString(1.41421354f), "1.414214");
}

// Runs a hand-built model through the walk in both modes. The loader only supplies options and
// paths here, as the models never come from a file. The caller keeps the aiScene and must hold it
// alive during the call.
class Qv7ImportWalkTest : public Qv7ImportTest {
 protected:
  // Loads the model under a new parent node of the main scene.
  std::vector<QV7::SNode*> load(aiScene* model, const std::string& name = "m", unsigned int options = 0,
                                QV7::SNode* parent = nullptr)
  {
    QV7::SScene* s = scene();
    if (!parent) parent = s->CreateNodeWithUniqueName("parent");
    // Kept so that a test can check which nodes hang directly under the parent, even when this
    // helper made that parent itself.
    parent_ = parent;
    ALSceneLoader loader(s, dir() + "/" + name + ".gltf", s->GetGroupName(), options, 1.0f);
    ALScene walk(&loader, s, s->GetGroupName(), model, parent, name, true);
    std::vector<QV7::SNode*> nodes;
    std::vector<QV7::SMaterial*> materials;
    EXPECT_TRUE(walk.load(nodes, materials));
    return nodes;
  }
  // Converts the model into dir()/out; the document's text.
  std::string convert(aiScene* model, const std::string& name = "m", unsigned int options = 0)
  {
    ALSceneLoader loader(dir() + "/" + name + ".gltf", kGroup, options, 1.0f);
    // The directory is made by the loader beforehand, since the walk is called here without
    // convertFile.
    loader.createDirectory(dir() + "/out");
    ALScene walk(&loader, nullptr, kGroup, model, nullptr, name, false);
    walk.convert(dir() + "/out");
    return readText(dir() + "/out/" + name + ".scene");
  }
  // Parent of the latest load, not owned; null until the first one.
  QV7::SNode* parent_ = nullptr;
};

TEST_F(Qv7ImportWalkTest, ALoadHangsTheRootsChildrenBesideItAConversionNestsThem)
{
  // Each walk gets a model of its own, because a walk may write into the aiScene, as processRange
  // does with attenuation. release() hands the scene over, so the builder no longer owns it.
  auto model = [] {
    ModelBuilder b;
    b.root()->mTransformation = translation(0, 0, 5);
    aiNode* a = addChild(b.root(), "A", translation(1, 0, 0));
    addChild(a, "B", translation(0, 2, 0));
    aiNode* m = addChild(b.root(), "Mesh");
    b.mesh(m, "tri", 3, 1);
    return std::unique_ptr<aiScene>(b.release());
  };
  std::unique_ptr<aiScene> loaded = model();
  const std::vector<QV7::SNode*> nodes = load(loaded.get());
  ASSERT_EQ(nodes.size(), 4u);
  // Plain nodes take the scene's next free number after their name.
  EXPECT_TRUE(startsWith(nodes[0]->GetName(), "root0"));
  EXPECT_TRUE(startsWith(nodes[1]->GetName(), "a1"));
  EXPECT_EQ(nodes[2]->GetName(), "mesh3");  // the entity takes its mesh's name
  EXPECT_EQ(nodes[2]->GetNodeType(), QV7::SNode::SO_ENTITY);
  EXPECT_TRUE(startsWith(nodes[3]->GetName(), "b5"));
  // The root's children become siblings of the root's node, which is why its z of 5 does not reach
  // them.
  for (int i : {0, 1, 2}) EXPECT_EQ(nodes[i]->GetParentSceneNode(), parent_) << i;
  EXPECT_EQ(nodes[3]->GetParentSceneNode(), nodes[1]);
  EXPECT_TRUE(near3(nodes[0]->GetPosition(), Ogre::Vector3(0, 0, 5)));
  EXPECT_TRUE(near3(nodes[1]->GetPosition(), Ogre::Vector3(1, 0, 0)));  // the root's turn left out
  EXPECT_TRUE(near3(nodes[3]->GetPosition(), Ogre::Vector3(0, 2, 0)));
  EXPECT_EQ(ALStringCleaner::curentUID(), "0");  // restarted after the nodes

  std::unique_ptr<aiScene> converted = model();
  tinyxml2::XMLDocument document;
  // The text is a temporary, but tinyxml2 copies what it parses, so the elements stay valid for as
  // long as the document does.
  ASSERT_EQ(document.Parse(convert(converted.get()).c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root = document.FirstChildElement("scene")->FirstChildElement("nodes")->FirstChildElement("node");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Attribute("name"), "root0");
  EXPECT_EQ(root->NextSiblingElement("node"), nullptr);
  const tinyxml2::XMLElement* a = root->FirstChildElement("node");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->Attribute("name"), "a1");
  // The same node is "mesh2" here and "mesh3" in the load: an element carries the node's own
  // number, an entity that of its mesh. B is number 5 in both, so the modes count alike.
  EXPECT_STREQ(a->NextSiblingElement("node")->Attribute("name"), "mesh2");
  EXPECT_STREQ(a->FirstChildElement("node")->Attribute("name"), "b5");
  EXPECT_STREQ(root->FirstChildElement("position")->Attribute("z"), "5.000000");  // kept
}

TEST_F(Qv7ImportWalkTest, BonesWithoutMeshesBecomeNothingAndTopNodesTurnOnce)
{
  ModelBuilder b;
  aiNode* armature = addChild(b.root(), "Armature");
  aiNode* hip = addChild(armature, "Hip");
  addChild(hip, "Knee");
  b.mesh(addChild(hip, "Holder"), "gear", 3, 1);
  aiNode* skin = addChild(b.root(), "Skin");
  addChild(skin, "Child");
  const unsigned int s = b.mesh(skin, "skin", 3, 1);
  // Only the knee is named as a bone. Hip and armature become bones as its ancestors.
  b.get()->mMeshes[s]->mNumBones = 1;
  b.get()->mMeshes[s]->mBones = new aiBone*[1]{new aiBone()};
  b.get()->mMeshes[s]->mBones[0]->mName = "Knee";
  std::unique_ptr<aiScene> model(b.release());
  // The bone node ends its branch in a load; option 0x10 turns the nodes
  // under the parent only.
  const std::vector<QV7::SNode*> nodes = load(model.get(), "m", 0x10);
  // Armature, hip, knee and even the mesh under Holder are absent. The armature still uses up
  // number 1: the skin's node takes 2 and its mesh 3, hence "skin3".
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(startsWith(nodes[0]->GetName(), "root0"));
  EXPECT_EQ(nodes[1]->GetName(), "skin3");
  EXPECT_TRUE(startsWith(nodes[2]->GetName(), "child5"));
  // A quarter turn of -90 degrees about X, in Ogre's order w, x, y, z.
  const Ogre::Quaternion turn(0.70710677f, -0.70710677f, 0, 0);
  EXPECT_TRUE(nodes[0]->GetOrientation().equals(turn, Ogre::Radian(1e-4f)));
  EXPECT_TRUE(nodes[1]->GetOrientation().equals(turn, Ogre::Radian(1e-4f)));
  // The child inherits the turn from its parent. Turning it again would tilt it by 180 degrees in
  // the world.
  EXPECT_TRUE(nodes[2]->GetOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-4f)));

  // A conversion writes the bone that holds a mesh as a node, and turns the
  // root's element only.
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(convert(model.get(), "m", 0x10).c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root = document.FirstChildElement("scene")->FirstChildElement("nodes")->FirstChildElement("node");
  EXPECT_STREQ(root->FirstChildElement("rotation")->Attribute("qx"), "-0.707107");
  const tinyxml2::XMLElement* arm = root->FirstChildElement("node");
  EXPECT_STREQ(arm->Attribute("name"), "armature1");
  EXPECT_STREQ(arm->FirstChildElement("rotation")->Attribute("qx"), "0.000000");
  const tinyxml2::XMLElement* hipElement = arm->FirstChildElement("node");
  EXPECT_STREQ(hipElement->Attribute("name"), "hip5");
  // The knee has no mesh below it and is dropped, so the holder is the hip's only child.
  EXPECT_EQ(hipElement->FirstChildElement("node")->NextSiblingElement("node"), nullptr);  // no knee
  EXPECT_NE(hipElement->FirstChildElement("node")->FirstChildElement("entity"), nullptr);
}

TEST_F(Qv7ImportWalkTest, LightsLoadWithTheirTypesAndRanges)
{
  struct Row {
    aiLightSourceType type;
    int engine;
  };
  // Ambient lights share the directional type 1, while area lights keep a type of their own in a
  // load.
  const Row rows[] = {{aiLightSource_SPOT, 2},
                      {aiLightSource_POINT, 0},
                      {aiLightSource_AREA, 3},
                      {aiLightSource_DIRECTIONAL, 1},
                      {aiLightSource_AMBIENT, 1}};
  ModelBuilder b;
  int i = 0;
  for (const Row& r : rows) {
    const std::string name = "L" + std::to_string(i++);
    addChild(b.root(), name, translation(0, 1, 0));
    aiLight* l = b.light(name, r.type);
    l->mAttenuationConstant = 0;
    l->mAttenuationQuadratic = 1;
    l->mColorDiffuse = aiColor3D(1, 0.5f, 0.25f);
    l->mAngleInnerCone = 0.25f;
    l->mAngleOuterCone = 0.5f;
  }
  std::unique_ptr<aiScene> model(b.release());
  const std::vector<QV7::SNode*> nodes = load(model.get());
  // Five lights and the root's node, which comes first; that is the reason for the k + 1 below.
  ASSERT_EQ(nodes.size(), 6u);
  for (size_t k = 0; k < 5; k++) {
    // Must be an assertion: the static_cast after it is valid only for a node that really is a
    // light.
    ASSERT_EQ(nodes[k + 1]->GetNodeType(), QV7::SNode::SO_LIGHT) << k;
    auto* light = static_cast<QV7::SLight*>(nodes[k + 1]);
    EXPECT_EQ(light->GetType(), rows[k].engine) << k;
    // Factors 0, 0 and 1 give the root of 2, as in the range cases, and this holds for directional
    // lights too.
    EXPECT_NEAR(light->GetRange(), 1.414214f, 1e-5f) << k;
    EXPECT_EQ(light->GetOgreLightPointer()->getDiffuseColour(), Ogre::ColourValue(1, 0.5f, 0.25f, 1));
    EXPECT_TRUE(near3(light->GetPosition(), Ogre::Vector3(0, 1, 0)));
  }
}

TEST_F(Qv7ImportWalkTest, ConvertedLightsAndCameras)
{
  ModelBuilder b;
  // Area lights are written as directional, unlike in a load. They are still told apart by their
  // shadows: castShadows is 1 only for a source that was directional to begin with.
  const std::pair<aiLightSourceType, const char*> types[] = {{aiLightSource_POINT, "point"},
                                                            {aiLightSource_SPOT, "spot"},
                                                            {aiLightSource_DIRECTIONAL, "directional"},
                                                            {aiLightSource_AREA, "directional"}};
  int i = 0;
  for (const auto& t : types) {
    const std::string name = "L" + std::to_string(i++);
    addChild(b.root(), name);
    aiLight* l = b.light(name, t.first);
    // A light along +X turns -Z onto +X: a quarter turn about Y.
    l->mDirection = aiVector3D(1, 0, 0);
  }
  addChild(b.root(), "Cam");
  aiCamera* c = b.camera("Cam");
  // The written fov matches field of view times aspect: 1.0 * 1.5 = 1.5 for the wide camera. Here
  // the product would be 0.5 * 0.1 = 0.05, and 0.785 is written instead.
  c->mHorizontalFOV = 0.5f;
  c->mAspect = 0.1f;
  addChild(b.root(), "Wide");
  aiCamera* wide = b.camera("Wide");
  wide->mHorizontalFOV = 1.0f;
  wide->mAspect = 1.5f;
  std::unique_ptr<aiScene> model(b.release());
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(convert(model.get()).c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* node =
      document.FirstChildElement("scene")->FirstChildElement("nodes")->FirstChildElement("node")->FirstChildElement("node");
  for (const auto& t : types) {
    ASSERT_NE(node, nullptr);
    const tinyxml2::XMLElement* light = node->FirstChildElement("light");
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(light->Attribute("type"), t.second);
    EXPECT_STREQ(light->Attribute("castShadows"), t.first == aiLightSource_DIRECTIONAL ? "1" : "0");
    EXPECT_EQ(light->FirstChildElement("lightRange") != nullptr, t.first == aiLightSource_SPOT);
    const tinyxml2::XMLElement* r = node->FirstChildElement("rotation");
    const Ogre::Quaternion q(r->FloatAttribute("qw"), r->FloatAttribute("qx"), r->FloatAttribute("qy"),
                             r->FloatAttribute("qz"));
    // Turning the vector checks the effect of the rotation, so q and -q, which mean the same turn,
    // would both pass.
    EXPECT_TRUE((q * Ogre::Vector3::NEGATIVE_UNIT_Z).positionEquals(Ogre::Vector3::UNIT_X, 1e-5f)) << t.second;
    node = node->NextSiblingElement("node");
  }
  // node carries on from the light loop, so the cameras must have been added to the root after the
  // lights, and in this order.
  for (const char* fov : {"0.785000", "1.500000"}) {
    ASSERT_NE(node, nullptr);
    const tinyxml2::XMLElement* camera = node->FirstChildElement("camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->Attribute("fov"), fov);
    EXPECT_STREQ(node->FirstChildElement("rotation")->Attribute("qw"), "0.707107");
    node = node->NextSiblingElement("node");
  }

  // In a load a camera is a plain node.
  ModelBuilder l;
  addChild(l.root(), "Cam");
  l.camera("Cam");
  std::unique_ptr<aiScene> loaded(l.release());
  const std::vector<QV7::SNode*> nodes = load(loaded.get());
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1]->GetNodeType(), QV7::SNode::SO_NODE);
}

TEST_F(Qv7ImportWalkTest, ARendererRefusalSkipsOneNodeAndASecondLoadTakesFreeNames)
{
  auto model = [] {
    ModelBuilder b;
    addChild(b.root(), "Lamp");
    b.light("Lamp", aiLightSource_POINT);
    b.mesh(addChild(b.root(), "Quad"), "q", 3, 1);
    addChild(b.root(), "After");
    return std::unique_ptr<aiScene>(b.release());
  };
  // Root takes id 0, the lamp's node 1, its light 2.
  scene()->GetOgreScenePointer()->createLight("lamp2");
  std::unique_ptr<aiScene> first = model();
  std::vector<QV7::SNode*> nodes = load(first.get());
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(startsWith(nodes[0]->GetName(), "root0"));
  // The failed lamp still used 1 and 2, so the quad's node takes 3 and its mesh 4. One more number
  // is spent before "After" gets 6.
  EXPECT_EQ(nodes[1]->GetName(), "quad4");
  EXPECT_TRUE(startsWith(nodes[2]->GetName(), "after6"));
  // Frees the name again, so that the next load can create its light as "lamp2" without a suffix.
  scene()->GetOgreScenePointer()->destroyLight("lamp2");

  // The entity holds a mesh that has left the registry.
  auto* entity = static_cast<QV7::SEntity*>(nodes[1]);
  ASSERT_EQ(entity->GetNodeType(), QV7::SNode::SO_ENTITY);
  EXPECT_FALSE(meshExists("quad4"));
  // The entity's shared pointer keeps the mesh alive after its removal from the manager. That
  // leaves the mesh name free for the next load, while the entity's name stays taken and gets a
  // suffix.
  EXPECT_EQ(entity->getOgreEntityPointer()->getMesh()->getNumSubMeshes(), 1u);

  // Twice more: taken entity and light names get the smallest free number.
  std::unique_ptr<aiScene> second = model();
  nodes = load(second.get());
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[1]->GetName(), "lamp2");
  EXPECT_EQ(nodes[2]->GetName(), "quad4_1");
  std::unique_ptr<aiScene> third = model();
  nodes = load(third.get());
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[1]->GetName(), "lamp2_1");
  EXPECT_EQ(nodes[2]->GetName(), "quad4_2");
}

TEST_F(Qv7ImportWalkTest, AMeshTheRendererRefusesLeavesAPlainNodeAndALine)
{
  auto model = [] {
    ModelBuilder b;
    b.mesh(addChild(b.root(), "Quad"), "q", 3, 1);
    addChild(b.root(), "After");
    return std::unique_ptr<aiScene>(b.release());
  };
  // The root takes id 0, the node 1: its mesh would be "quad2".
  Ogre::MeshPtr taken = Ogre::MeshManager::getSingleton().createManual("quad2", scene()->GetGroupName());
  // Empties the captured log, so that the check below sees only lines written by this load.
  takeLines();
  std::unique_ptr<aiScene> loaded = model();
  const std::vector<QV7::SNode*> nodes = load(loaded.get());
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1]->GetNodeType(), QV7::SNode::SO_NODE);
  EXPECT_TRUE(startsWith(nodes[1]->GetName(), "quad1"));
  EXPECT_TRUE(logged(takeLines(), 2, "no mesh made for node quad1"));
  // The manager is shared by all tests in the process, so a mesh left behind would make a later
  // "quad2" fail.
  Ogre::MeshManager::getSingleton().remove(taken->getHandle());

  // Registered in kGroup this time, the group the conversion helper passes to its walk.
  Ogre::MeshPtr again = Ogre::MeshManager::getSingleton().createManual("quad2", kGroup);
  std::unique_ptr<aiScene> converted = model();
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(convert(converted.get()).c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* quad =
      document.FirstChildElement("scene")->FirstChildElement("nodes")->FirstChildElement("node")->FirstChildElement("node");
  EXPECT_STREQ(quad->Attribute("name"), "quad1");
  // The node is still written, with its name and place in the tree; only the entity is missing.
  EXPECT_EQ(quad->FirstChildElement("entity"), nullptr);
  EXPECT_TRUE(logged(takeLines(), 2, "no mesh made for node quad1"));
  Ogre::MeshManager::getSingleton().remove(again->getHandle());
}

}  // namespace
