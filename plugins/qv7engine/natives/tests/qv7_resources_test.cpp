// "QV7Res.pkg" in process: its table, a scene's groups made, listed,
// reloaded and deleted with what the scene made from them, and the
// locations scripts add to any group.
#include <OgreMaterialManager.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgreSubEntity.h>
#include <OgreTextureManager.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_resources_fixture.h"

using namespace QV7;

namespace {

// An expected native as registered: its name, argument count and type signature.
struct Row {
  const char* name;
  int argc;
  const char* signature;
};
// The position in this array is the value a script reads: entry i is expected to hold i, so
// QV7_RESOURCE_SKELETON, the fourth, is 3. Moving an entry changes what the table test demands.
const char* const kKinds[] = {"QV7_RESOURCE_MESH",        "QV7_RESOURCE_MATERIAL",
                              "QV7_RESOURCE_TEXTURE",     "QV7_RESOURCE_SKELETON",
                              "QV7_RESOURCE_GPUPROGRAM",  "QV7_RESOURCE_HIGHLEVELGPUPROGRAM",
                              "QV7_RESOURCE_COMPOSITOR",  "QV7_RESOURCE_PARTICLE_SYSTEM"};
// Compared by index with the rows that directly follow the kinds, so the order here has to be the
// order of registration.
const Row kNatives[] = {
    {"QV7GroupCreate", 2, "fun [QV7_SCENE S] I"},
    {"QV7GroupDelete", 2, "fun [QV7_SCENE S] I"},
    {"QV7GroupReload", 2, "fun [QV7_SCENE S] I"},
    {"QV7GroupList", 1, "fun [QV7_SCENE] [S r1]"},
    {"QV7AddResourceLocationURL", 2, "fun [S S] I"},
    {"QV7AddResourceLocationZIP", 2, "fun [S P] I"},
    {"QV7AddResourceLocationDirectory", 2, "fun [S S] I"},
};

// Creating and reloading share this line for a protected group; deleting logs a text of its own.
const std::string kProtected = "QV7Engine Exception : Group is Protected \n";

// A zip of one material script defining `material`, made by Info-ZIP's zip.
void zipMaterial(const std::string& dir, const std::string& zip, const std::string& material)
{
  fs::create_directories(dir + "/src");
  // The material and its file share a name, so a test can look for the parsed "ZipA" or for the
  // resource "ZipA.material".
  writeFile(dir + "/src/" + material + ".material",
            "material " + material + "\n{\n  technique\n  {\n    pass\n    {\n    }\n  }\n}\n");
  // Starts as a failure, so a status that was never filled in cannot pass for success.
  int status = -1;
  // Zipping from inside src stores the bare file name, without a folder. The folder is shared by
  // all calls for one directory, so the script is named explicitly to keep earlier ones out of
  // later zips.
  runTool("cd '" + dir + "/src' && zip -q '" + dir + "/" + zip + "' " + material + ".material", &status);
  ASSERT_EQ(status, 0) << zip;
}

}  // namespace

// Only the package's first row is searched for by name; the others are read by their offset from
// it, so rows registered earlier by other packages do not disturb the check.
TEST_F(Qv7ResourcesTest, TheTableHasTheKindsThenTheNativesWithTheirCountsAndSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  const auto first = std::find_if(rows.begin(), rows.end(), [](const RegisteredRow& r) { return r.name == kKinds[0]; });
  ASSERT_NE(first, rows.end());
  // Guards the indexing below, which would otherwise run past the end of the table.
  ASSERT_GE(rows.end() - first, QV7_RESOURCES_ROWS);
  // Ties both lists to the package's row count at compile time: changing the count without
  // extending a list stops the build.
  static_assert(std::size(kKinds) + std::size(kNatives) == QV7_RESOURCES_ROWS);
  // A constant's row has -1 in place of an argument count, the plain type I, and its own index as
  // value.
  for (size_t i = 0; i < std::size(kKinds); i++)
    EXPECT_EQ(first[i], (RegisteredRow{kKinds[i], -1, "I", ITOO(static_cast<int>(i))})) << i;
  for (size_t i = 0; i < std::size(kNatives); i++) {
    const RegisteredRow& r = first[std::size(kKinds) + i];
    EXPECT_EQ(r.name, kNatives[i].name) << i;
    EXPECT_EQ(r.argc, kNatives[i].argc) << r.name;
    EXPECT_EQ(r.signature, kNatives[i].signature) << r.name;
    // The registered count must also agree with the signature itself: "fun [S P] I" takes two
    // arguments, so argc is 2.
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
  }
  // Registered after the maths package, before the viewport's.
  const auto at = [&](const char* name) {
    return std::find_if(rows.begin(), rows.end(), [&](const RegisteredRow& r) { return r.name == name; });
  };
  // Iterators into one vector compare by position, so greater means registered later.
  EXPECT_GT(at("QV7_RESOURCE_MESH"), at("QV7MathsQuatToEulerXYZ"));
  EXPECT_LT(at("QV7_RESOURCE_MESH"), at("QV7ViewportCreate"));
  EXPECT_EQ(run("fun main() = [QV7_RESOURCE_MESH QV7_RESOURCE_SKELETON QV7_RESOURCE_PARTICLE_SYSTEM];;"), "[0 3 7]");
  EXPECT_EQ(KIVOfreeResources(), 0);
}

TEST_F(Qv7ResourcesTest, AScenesGroupsAreMadeOnceAndListedByTheirNames)
{
  // The elements are evaluated from left to right, so one expression shows the state before and
  // after: no groups, a first create giving 1, the same name refused with nil, one group listed,
  // then nil for a missing name or scene.
  EXPECT_EQ(on("[(QV7GroupList s) (QV7GroupCreate s \"Props\") (QV7GroupCreate s \"Props\") (QV7GroupList s)\n"
               " (QV7GroupCreate s nil) (QV7GroupCreate nil \"Props\") (QV7GroupList nil)]"),
            "[nil 1 nil [\"Props\" nil] nil nil nil]");
  EXPECT_TRUE(ours().empty()) << "an existing group is refused without a line";
  // The renderer knows the group by the scene's name followed by the script's: "main" and "Props"
  // give "mainProps". The list above hands back only "Props".
  EXPECT_TRUE(groupExists("mainProps"));
  const std::list<std::string>& manual = kivoRoot->GetManualRessourceGroups();
  EXPECT_NE(std::find(manual.begin(), manual.end(), "mainProps"), manual.end());

  // In the renderer's listing order; the scene's own group never, nor
  // the renderer's default group.
  EXPECT_EQ(on("QV7GroupCreate s \"Lights\"; QV7GroupList s"), "[\"Lights\" [\"Props\" nil]]");
  // Both groups exist, so their absence from the list is a choice of the listing and not a sign
  // that they are missing.
  EXPECT_TRUE(groupExists(main_->GetGroupName()));
  EXPECT_TRUE(groupExists(Ogre::RGN_DEFAULT));
  // Listing goes by scene: this new one has no groups of its own, although "mainProps" and
  // "mainLights" exist.
  ASSERT_EQ(run("fun main() = QV7SceneCreate _channel \"bare\"; 1;;"), "1");
  EXPECT_EQ(on("QV7GroupList s", scene("bare")), "nil");
}

TEST_F(Qv7ResourcesTest, ProtectedNamesAndMissingGroupsAreRefusedWithTheirLines)
{
  // The scene's name is put before the group's, so a scene called "Ogre" lets harmless script
  // names reach reserved ones: "Ogre" and "Autodetect" give "OgreAutodetect".
  ASSERT_EQ(run("fun main() = QV7SceneCreate _channel \"Ogre\"; 1;;"), "1");
  SScene* ogre = scene("Ogre");
  ASSERT_NE(ogre, nullptr);
  // Takes away the lines logged while the scene was made, so that the next check sees only those
  // of the natives.
  seen();
  // "Ogre" and "Internal" name the renderer's internal group.
  EXPECT_EQ(on("[(QV7GroupCreate s \"Internal\") (QV7GroupReload s \"Internal\") (QV7GroupDelete s \"Internal\")\n"
               " (QV7GroupCreate s \"Autodetect\")]",
               ogre),
            "[nil nil nil nil]");
  // One line for each call, in call order: create, reload, delete, then the second create.
  EXPECT_EQ(ours(), (std::vector<LoggedLine>{{16, kProtected},
                                             {16, kProtected},
                                             {2, "QV7GroupDelete : Group is Protected \n"},
                                             {16, kProtected}}));
  EXPECT_TRUE(groupExists(Ogre::RGN_INTERNAL));

  // All four calls give nil but only the first logs: a nil name and a nil scene are refused
  // silently. The line names the renderer's full group, "mainX", not the script's "X".
  EXPECT_EQ(on("[(QV7GroupDelete s \"X\") (QV7GroupReload s \"X\") (QV7GroupDelete s nil) (QV7GroupDelete nil \"X\")]"),
            "[nil nil nil nil]");
  EXPECT_EQ(ours(), (std::vector<LoggedLine>{{2, "QV7GroupDelete : Group mainX do not exist\n"}}))
      << "a missing group is reloaded without a line";
}

TEST_F(Qv7ResourcesTest, AMadeGroupHasTheCoreArchivesThenThePartitionsAndWaitsToBeInitialised)
{
  ASSERT_EQ(on("QV7GroupCreate s \"Props\""), "1");
  // Vectors compare element by element, so the order counts too. The last field also differs: true
  // for the two core archives, false for the partitions.
  EXPECT_EQ(locations("mainProps"), (std::vector<Location>{{"ogre_redist/ogrecore.zip", "Zip", true},
                                                           {"ogre_redist/rtshaderlib.zip", "Zip", true},
                                                           {one(), "KivoFileSystem", false},
                                                           {two(), "KivoFileSystem", false}}));
  for (const auto& l : Ogre::ResourceGroupManager::getSingleton().getResourceLocationList("mainProps"))
    EXPECT_TRUE(l.archive->isReadOnly()) << l.archive->getName();
  // Scripts found in the locations are not parsed until the group is initialised, which reloading
  // it or adding a zip does in later tests.
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().isResourceGroupInitialised("mainProps"));
  EXPECT_TRUE(ours().empty());
}

// The entities, materials and textures the scene made from the group die
// with their objects; another scene's objects on the group stay.
TEST_F(Qv7ResourcesTest, DeletingAGroupDeletesTheObjectsOfWhatTheSceneMadeFromIt)
{
  // Globals outlive the call that sets them, so valueOf can read each value after the delete and
  // held can tell whether its object is still there.
  const std::string globals =
      "typeof ball = QV7_OBJECT;; typeof keep = QV7_OBJECT;; typeof red = QV7_MATERIAL;; typeof tex = QV7_TEXTURE;;\n";
  ASSERT_EQ(run("fun main() = QV7SceneCreate _channel \"elsewhere\"; 1;;"), "1");
  ASSERT_EQ(on("QV7GroupCreate s \"Props\""), "1");
  SScene* s = main_;
  // "Red" gets a script object through the lookup below and "Bare" never does, so the delete has
  // to find materials with and without one.
  s->CreateMaterial("mainProps", "Red", false);
  s->CreateMaterial("mainProps", "Bare", false);
  // A renderer texture of the group, taken over by the lookup with its
  // object, and one of the scene's without an object.
  Ogre::TextureManager::getSingleton().createManual("tex", "mainProps", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_BYTE_RGBA);
  s->CreateTexture("mainProps", "unbound", Ogre::Image(Ogre::PF_BYTE_RGBA, 2, 2));
  // The template belongs to the renderer's particle manager and not to the scene, yet it has to go
  // with the group.
  Ogre::ParticleSystemManager::getSingleton().createTemplate("Props/Smoke", "mainProps");
  // "ball" is made on the group and "keep" without naming one; the second must survive the delete.
  ASSERT_EQ(on("set ball = QV7SphereCreate s \"Props\" \"ball\" nil nil nil;\n"
               "set keep = QV7SphereCreate s nil \"keep\" nil nil nil;\n"
               "set red = QV7SceneGetMaterial s \"Props\" \"Red\"; set tex = QV7SceneGetTexture s \"Props\" \"tex\";\n"
               "[(ball != nil) (keep != nil) (red != nil) (tex != nil)]",
               nullptr, globals),
            "[1 1 1 1]");
  // Another scene's material on the group, with its object (the lookup
  // searches every group).
  SScene* elsewhere = scene("elsewhere");
  // Lives in the same renderer group "mainProps" but is made through the other scene, so a delete
  // through the main scene must leave it alone.
  SMaterial* theirs = elsewhere->CreateMaterial("mainProps", "Theirs", false);
  ASSERT_EQ(on("(QV7SceneGetMaterial s nil \"Theirs\") != nil", elsewhere), "1");
  const int32_t theirsValue = objectOf(QV7T_MATERIAL, theirs);
  ASSERT_NE(theirsValue, NIL);
  // Each object has to be alive here, or finding it gone after the delete would prove nothing.
  for (const char* name : {"ball", "keep", "red", "tex"}) ASSERT_NE(held(valueOf(name)), nullptr) << name;
  seen();

  ASSERT_EQ(on("QV7GroupDelete s \"Props\""), "1");
  const std::vector<LoggedLine> l = seen();
  // Exactly once each: "Red" is reached both as a material of the group and through its object,
  // but may be deleted only one time.
  EXPECT_EQ(count(l, {16, ":>>> Delete SMaterial : Red\n"}), 1);
  EXPECT_EQ(count(l, {16, ":>>> Delete SMaterial : Bare\n"}), 1);
  for (const char* name : {"ball", "red", "tex"}) EXPECT_EQ(held(valueOf(name)), nullptr) << name;
  EXPECT_EQ(s->GetNode("ball"), nullptr);
  EXPECT_NE(held(valueOf("keep")), nullptr);
  // A null result, not an empty list, is expected once the scene has nothing left for the group.
  EXPECT_EQ(s->GetMaterials("mainProps"), nullptr);
  EXPECT_EQ(s->GetTextures("mainProps"), nullptr);
  EXPECT_EQ(Ogre::ParticleSystemManager::getSingleton().getTemplate("Props/Smoke"), nullptr);
  EXPECT_FALSE(groupExists("mainProps"));
  const std::list<std::string>& manual = kivoRoot->GetManualRessourceGroups();
  EXPECT_EQ(std::find(manual.begin(), manual.end(), "mainProps"), manual.end());
  // The object is still bound to the same material and the other scene still finds it, even though
  // the renderer's group is gone.
  EXPECT_EQ(held<SMaterial>(theirsValue), theirs);
  EXPECT_EQ(elsewhere->GetMaterial("mainProps", "Theirs", false), theirs);
  EXPECT_EQ(on("QV7GroupList s"), "nil");
}

// The group's resources are loaded, the renderer's reloaded, and every
// entity of the scene bound again: a sub-entity's material the scene lost
// is the scene's again.
TEST_F(Qv7ResourcesTest, ReloadingAGroupLoadsItAndBindsTheScenesEntitiesAgain)
{
  ASSERT_EQ(on("QV7GroupCreate s \"Props\""), "1");
  // Gives the group the folder with the test meshes, which has to happen before the entity asks
  // for "ball.mesh".
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem", "mainProps");
  SEntity* ball = main_->CreateEntity("mainProps", "ball", "ball.mesh", false);
  const Ogre::MeshPtr mesh = ball->GetMesh();
  ASSERT_TRUE(mesh && mesh->isLoaded());
  // The renderer raises this count as a resource changes state. The mesh is loaded both before and
  // after, so only a higher count shows that it was reloaded in between.
  const size_t state = mesh->getStateCount();
  const std::string material = ball->getOgreEntityPointer()->getSubEntity(0)->getMaterialName();
  // Takes the material from the scene while the sub-entity still uses its name. The null check
  // that follows proves the loss, so finding it after the reload means the entity was bound again.
  main_->DeleteMaterial(main_->GetMaterial("mainProps", material, false));
  ASSERT_EQ(main_->GetMaterial("mainProps", material, true), nullptr);

  EXPECT_EQ(on("QV7GroupReload s \"Props\""), "1");
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().isResourceGroupInitialised("mainProps"));
  EXPECT_TRUE(mesh->isLoaded());
  EXPECT_GT(mesh->getStateCount(), state) << "reloaded";
  // The reload happens in place: the entity keeps the same mesh resource.
  EXPECT_EQ(ball->GetMesh(), mesh);
  EXPECT_NE(main_->GetMaterial("mainProps", material, false), nullptr);
}

TEST_F(Qv7ResourcesTest, AZipJoinsAGroupThatExistsAndTheGroupIsInitialised)
{
  const std::string zips = dir_ + "/zips";
  zipMaterial(zips, "a.zip", "ZipA");
  zipMaterial(zips, "b.zip", "ZipB");
  // The file name decides, not the content: "b.zip.bak" has ".zip" in the middle and is accepted,
  // while "c.pak", a real zip, is refused.
  fs::rename(zips + "/b.zip", zips + "/b.zip.bak");
  zipMaterial(zips, "c.zip", "ZipC");
  fs::rename(zips + "/c.zip", zips + "/c.pak");
  zipMaterial(zips, "d.zip", "ZipD");
  ASSERT_EQ(on("QV7GroupCreate s \"Props\""), "1");
  writeFile(zips + "/fake.zip", "not a zip\n");
  // The script picks a path by its index here, from 0 for a.zip to 5 for fake.zip. none.zip is
  // never written, and fake.zip has a fitting name but holds plain text.
  setInputs({zips + "/a.zip", zips + "/b.zip.bak", zips + "/c.pak", zips + "/d.zip", zips + "/none.zip",
             zips + "/fake.zip"});
  // In order: a.zip and b.zip.bak join; c.pak and the unknown group are refused; d.zip with a nil
  // group goes to the default one; a nil file, the absent file and the fake zip give nil.
  EXPECT_EQ(on("[(QV7AddResourceLocationZIP \"mainProps\" _P _input 0) (QV7AddResourceLocationZIP \"mainProps\" _P _input 1)\n"
               " (QV7AddResourceLocationZIP \"mainProps\" _P _input 2) (QV7AddResourceLocationZIP \"mainNone\" _P _input 0)\n"
               " (QV7AddResourceLocationZIP nil _P _input 3) (QV7AddResourceLocationZIP \"mainProps\" nil)\n"
               " (QV7AddResourceLocationZIP \"mainProps\" _P _input 4) (QV7AddResourceLocationZIP \"mainProps\" _P _input 5)]"),
            "[1 1 nil nil 1 nil nil nil]");
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(saw(l, {2, "QV7AddResourceLocationZIP the file " + zips + "/c.pak is not a .zip file"})) << l.size();
  EXPECT_TRUE(saw(l, {2, "QV7AddResourceLocationZIP the group mainNone does not exist"}));
  // Unlike adding a directory, adding a zip does not make a group that is missing.
  EXPECT_FALSE(groupExists("mainNone"));
  // Files that do not open as zips are refused before the renderer takes
  // them in.
  EXPECT_TRUE(saw(l, {16, "An exception has occurred: Cannot open file: " + zips + "/none.zip\n"}));
  EXPECT_TRUE(saw(l, {16, "An exception has occurred: Not a zip archive: " + zips + "/fake.zip\n"}));

  // Accepted zips go to the end in call order. Stepping back two is within bounds, since a made
  // group already starts with four locations.
  const std::vector<Location> props = locations("mainProps");
  EXPECT_EQ(std::vector<Location>(props.end() - 2, props.end()),
            (std::vector<Location>{{zips + "/a.zip", "Zip", true}, {zips + "/b.zip.bak", "Zip", true}}));
  // Initialised: the zips' scripts are parsed into the group.
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().isResourceGroupInitialised("mainProps"));
  // Finding the material, and not just its file, shows that the script was parsed.
  EXPECT_TRUE(materials.getByName("ZipA", "mainProps"));
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceExists("mainProps", "ZipB.material"));
  // No group: the renderer's default one.
  const std::vector<Location> general = locations(Ogre::RGN_DEFAULT);
  ASSERT_FALSE(general.empty());
  EXPECT_EQ(general.back(), (Location{zips + "/d.zip", "Zip", true}));
}

// Under every partition, the last first; the renderer makes the group.
TEST_F(Qv7ResourcesTest, ADirectoryIsAddedUnderEveryPartitionTheLastFirst)
{
  // No script made "mainDirs" before; the first call succeeds and brings it into being, while a
  // nil directory is refused.
  EXPECT_EQ(on("[(QV7AddResourceLocationDirectory \"mainDirs\" \"tex\") (QV7AddResourceLocationDirectory \"mainDirs\" nil)]"),
            "[1 nil]");
  // The directory is appended straight to the partition's path, which therefore has to end in a
  // separator. The last field is true here, where the partitions of a made group have false.
  EXPECT_EQ(locations("mainDirs"),
            (std::vector<Location>{{two() + "tex", "KivoFileSystem", true}, {one() + "tex", "KivoFileSystem", true}}));
  // Adding a directory leaves the group waiting, where adding a zip initialises it.
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().isResourceGroupInitialised("mainDirs"));
  EXPECT_EQ(on("QV7AddResourceLocationDirectory nil \"more\""), "1");
  const std::vector<Location> general = locations(Ogre::RGN_DEFAULT);
  // Makes sure the two steps back from the end stay inside the list.
  ASSERT_GE(general.size(), 2u);
  EXPECT_EQ(std::vector<Location>(general.end() - 2, general.end()),
            (std::vector<Location>{{two() + "more", "KivoFileSystem", true}, {one() + "more", "KivoFileSystem", true}}));
  EXPECT_TRUE(ours().empty());
}

// The renderer has no archive type for URLs: the refusal comes before the
// group is touched, so what it holds stays loaded and no group is made.
TEST_F(Qv7ResourcesTest, AURLIsRefusedBeforeTheGroupIsTouched)
{
  ASSERT_EQ(on("QV7GroupCreate s \"Props\""), "1");
  // An initialised group with a loaded material shows any damage: had the native cleared the group
  // before failing, "Kept" would be missing or unloaded afterwards.
  Ogre::ResourceGroupManager::getSingleton().initialiseResourceGroup("mainProps");
  Ogre::MaterialPtr kept = Ogre::MaterialManager::getSingleton().create("Kept", "mainProps");
  kept->load();
  const std::vector<Location> before = locations("mainProps");
  EXPECT_EQ(on("[(QV7AddResourceLocationURL \"mainProps\" \"http://127.0.0.1/media\")\n"
               " (QV7AddResourceLocationURL \"mainWeb\" \"http://127.0.0.1/media\")\n"
               " (QV7AddResourceLocationURL nil \"http://127.0.0.1/media\") (QV7AddResourceLocationURL \"mainProps\" nil)]"),
            "[nil nil nil nil]");
  const LoggedLine refused{16,
                           "An exception has occurred: Cannot find an archive factory to deal with archive of type URL\n"};
  // Four calls but three lines: the nil URL is turned down without logging.
  EXPECT_EQ(ours(), (std::vector<LoggedLine>{refused, refused, refused}));
  EXPECT_EQ(locations("mainProps"), before);
  EXPECT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists("Kept", "mainProps"));
  EXPECT_TRUE(kept->isLoaded());
  EXPECT_FALSE(groupExists("mainWeb"));
}
