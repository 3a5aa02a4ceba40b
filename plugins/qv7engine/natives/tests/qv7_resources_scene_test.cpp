// The scene package's resource rows in process: files of a kind loaded
// into a scene's groups, material scripts parsed from their directory, the
// rows kept for old scripts, and the lists of what a group defines.
#include <OgreCompositorManager.h>
#include <OgreMaterialManager.h>
#include <OgreParticleSystem.h>
#include <OgreParticleSystemManager.h>
#include <OgreTechnique.h>

#include <sstream>

#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/natives/tests/qv7_resources_fixture.h"

using namespace QV7;

namespace {

// Builds a material script with one technique and one pass. The diffuse text goes in unchecked,
// which lets a test pass four numbers such as "1 0 0 1" for a good script or a word such as
// "banana" for a broken one.
std::string coloured(const std::string& name, const char* diffuse)
{
  return "material " + name + "\n{\n  technique\n  {\n    pass\n    {\n      diffuse " + diffuse +
         "\n    }\n  }\n}\n";
}

// Reads the first pass of the first technique, the only one coloured writes. The pointer has to be
// set and the material has to have that pass, since nothing here checks for either.
Ogre::ColourValue diffuseOf(const Ogre::MaterialPtr& material)
{
  return material->getTechnique(0)->getPass(0)->getDiffuse();
}

// Adds groups to the scene "main" for the loading and listing tests. A script's group name "Props"
// stands for "mainProps", the scene's name put before it; nil stands for "mainGeneral", and a name
// that begins with "QV7/" is taken as it is. The tests name groups the short way in scripts and
// the full way when they ask the renderer.
class Qv7ResourceFilesTest : public Qv7ResourcesTest {
 protected:
  void SetUp() override
  {
    Qv7ResourcesTest::SetUp();
    // A fatal failure in the base SetUp returns only from the base, so it has to be asked for here
    // before the renderer's singletons are used.
    if (HasFatalFailure()) return;
    // Groups of names alone: each group's resources are its own.
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // The false keeps a group's resources out of the renderer's global pool. The same name can
    // then exist in two groups, and a lookup has to name the group, so finding a material in
    // "mainProps" proves where it was put.
    for (const char* g : {"mainProps", "mainOther", "mainEmpty", "QV7/Extra"}) groups.createResourceGroup(g, false);
  }
  // True when exactly one line of mask 16 reports an exception that mentions the name; none or two
  // give false. The prefix is tested before back() is called, so an empty text never reaches it.
  static bool exceptionAbout(const std::vector<LoggedLine>& l, const std::string& name)
  {
    return std::count_if(l.begin(), l.end(), [&](const LoggedLine& x) {
             return x.mask == 16 && x.text.rfind("An exception has occurred: ", 0) == 0 &&
                    x.text.find(name) != std::string::npos && x.text.back() == '\n';
           }) == 1;
  }
};

}  // namespace

// A nil group is the scene's own; a second load of a material script
// replaces the renderer's material and keeps the engine's and its object.
TEST_F(Qv7ResourceFilesTest, AFileLoadsIntoItsGroupAndLoadingItAgainReplacesWhatItMade)
{
  // The global keeps the material's script object after the run ends, so the C++ side can look at
  // it and the second script, which declares only b, can still compare against a.
  const std::string globals = "typeof a = QV7_MATERIAL;;\n";
  script("mainGeneral", "fix.material", coloured("Fix/Load", "1 0 0 1"));
  EXPECT_EQ(on("let QV7SceneLoadResource s nil _P \"fix.material\" QV7_RESOURCE_MATERIAL -> r in\n"
               "(set a = QV7SceneGetMaterial s nil \"Fix/Load\"; [r (a != nil)])",
               nullptr, globals),
            "[1 1]");
  SMaterial* engine = main_->GetMaterial("mainGeneral", "Fix/Load", false);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(held<SMaterial>(valueOf("a")), engine);
  // Holding this pointer keeps the first material alive after it is replaced. Its address cannot
  // be reused for the second one, so the comparison of the two addresses below is meaningful.
  const Ogre::MaterialPtr first = engine->getOgreMaterialPointer();
  ASSERT_TRUE(first);
  EXPECT_EQ(diffuseOf(first), Ogre::ColourValue(1, 0, 0, 1));

  // Same group and file name, so the helper overwrites the file and does not add its directory a
  // second time. Only the colour changes, from red to green, which shows which version was loaded.
  script("mainGeneral", "fix.material", coloured("Fix/Load", "0 1 0 1"));
  EXPECT_EQ(on("let QV7SceneLoadResource s nil _P \"fix.material\" QV7_RESOURCE_MATERIAL -> r in\n"
               "(set b = QV7SceneGetMaterial s nil \"Fix/Load\"; [r (a == b)])",
               nullptr, "typeof b = QV7_MATERIAL;;\n"),
            "[1 1]");
  // The engine's material is the lasting part and the renderer's the replaceable one: the same
  // SMaterial now hands out a new pointer, and the renderer finds that new one under the old name.
  EXPECT_EQ(main_->GetMaterial("mainGeneral", "Fix/Load", false), engine);
  const Ogre::MaterialPtr second = engine->getOgreMaterialPointer();
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get()) << "the first load's material is gone";
  EXPECT_EQ(diffuseOf(second), Ogre::ColourValue(0, 1, 0, 1));
  EXPECT_EQ(Ogre::MaterialManager::getSingleton().getByName("Fix/Load", "mainGeneral"), second);

  // A named group; backslashes are slashes.
  fs::create_directories(one() + "sub");
  // The file is written before its directory is added, because the group indexes the files when it
  // gets the location. The four backslashes in the call below are two in the script's source.
  writeFile(one() + "sub/props.material", coloured("Fix/Props", "0 0 1 1"));
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(one(), "KivoFileSystem", "mainProps");
  EXPECT_EQ(on("QV7SceneLoadResource s \"Props\" _P \"sub\\\\props.material\" QV7_RESOURCE_MATERIAL"), "1");
  EXPECT_NE(main_->GetMaterial("mainProps", "Fix/Props", false), nullptr);
  // The named group must be the only one to receive it; a load that fell back to the scene's own
  // group would show up here.
  EXPECT_EQ(main_->GetMaterial("mainGeneral", "Fix/Props", false), nullptr);
}

// A file written into a partition after the scene made it a location of
// its group is found by the second load's unloading too, which replaces
// the first load's material instead of failing on its name.
TEST_F(Qv7ResourceFilesTest, AFileWrittenAfterItsLocationWasAddedLoadsAgain)
{
  // The first pass creates the file and the second overwrites it with another colour. It is
  // written straight into the partition instead of through script(), which would add a location
  // after writing and so lose the case under test.
  for (const char* diffuse : {"1 0 0 1", "0 0 1 1"}) {
    SCOPED_TRACE(diffuse);
    writeFile(one() + "late.material", coloured("Fix/Late", diffuse));
    // Drops the lines logged so far, so that those read after the load belong to this pass alone.
    seen();
    EXPECT_EQ(on("QV7SceneLoadResource s nil _P \"late.material\" QV7_RESOURCE_MATERIAL"), "1");
    const std::vector<LoggedLine> l = seen();
    EXPECT_FALSE(exceptionAbout(l, "Fix/Late")) << ::testing::PrintToString(l);
    const Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("Fix/Late", "mainGeneral");
    ASSERT_TRUE(material);
    Ogre::ColourValue want;
    // The wanted colour is read from the same text the script was built with: "0 0 1 1" gives r 0,
    // g 0, b 1, a 1. The two cannot drift apart when a colour is added to the loop.
    std::istringstream(diffuse) >> want.r >> want.g >> want.b >> want.a;
    EXPECT_EQ(diffuseOf(material), want);
  }
}

TEST_F(Qv7ResourceFilesTest, CompositorAndParticleScriptsLoadAsTheirKinds)
{
  script("mainGeneral", "fix.compositor",
            "compositor Fix/Comp\n{\n  technique\n  {\n    target_output\n    {\n      input none\n"
            "      pass clear\n      {\n      }\n    }\n  }\n}\n");
  script("mainGeneral", "fix.particle", "particle_system Fix/Smoke\n{\n  quota 10\n}\n");
  EXPECT_EQ(on("[(QV7SceneLoadResource s nil _P \"fix.compositor\" QV7_RESOURCE_COMPOSITOR)\n"
               " (QV7SceneLoadResource s nil _P \"fix.particle\" QV7_RESOURCE_PARTICLE_SYSTEM)]"),
            "[1 1]");
  EXPECT_TRUE(Ogre::CompositorManager::getSingleton().getByName("Fix/Comp", "mainGeneral"));
  // Particle templates are looked up by name alone, unlike compositors, so the group is compared
  // separately two lines on.
  Ogre::ParticleSystem* smoke = Ogre::ParticleSystemManager::getSingleton().getTemplate("Fix/Smoke");
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->getResourceGroupName(), "mainGeneral");
}

// A file that fails and a kind the scene does not load: nil with the line.
TEST_F(Qv7ResourceFilesTest, AFileThatFailsOrAnUnknownKindGivesNilWithItsLine)
{
  // The file is valid and present, so the three calls with the kinds nil, 8 and -1 can fail only
  // because of the kind.
  script("mainGeneral", "fix.material", coloured("Fix/Kind", "1 0 0 1"));
  EXPECT_EQ(on("[(QV7SceneLoadResource s nil _P \"absent.material\" QV7_RESOURCE_MATERIAL)\n"
               " (QV7SceneLoadResource s nil _P \"fix.material\" nil) (QV7SceneLoadResource s nil _P \"fix.material\" 8)\n"
               " (QV7SceneLoadResource s nil _P \"fix.material\" (-1))\n"
               " (QV7SceneLoadResource nil nil _P \"fix.material\" 1) (QV7SceneLoadResource s nil nil 1)]"),
            "[nil nil nil nil nil nil]");
  const std::vector<LoggedLine> l = ours();
  // One line for the absent file and three for the unknown kinds make four. The calls with a nil
  // scene or a nil file also give nil but log nothing, which the total of mask 16 lines pins.
  EXPECT_EQ(count(l, {16, "Error when loading absent.material in group mainGeneral\n"}), 1);
  EXPECT_EQ(count(l, {16, "Error when loading fix.material in group mainGeneral\n"}), 3);
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const LoggedLine& x) { return x.mask == 16; }), 4);
  EXPECT_EQ(main_->GetMaterial("mainGeneral", "Fix/Kind", true), nullptr) << "nothing loaded";
  // Asks the renderer as well as the engine, as a material could have been parsed without the
  // scene knowing of it.
  EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("Fix/Kind", "mainGeneral"));
}

// The script's directory becomes a location of the group and stays one;
// what opens gives 1 whatever the parse reports.
TEST_F(Qv7ResourceFilesTest, AMaterialScriptIsParsedFromItsOwnDirectory)
{
  writeFile(dir_ + "/run/bare.material", coloured("Fix/Bare", "1 1 0 1"));
  fs::create_directories(parts_ + "/mats");
  writeFile(parts_ + "/mats/dir.material", coloured("Fix/Dir", "0 1 1 1"));
  writeFile(parts_ + "/mats/broken.material", coloured("Fix/Broken", "banana"));
  // The three inputs are a good script, one whose directory does not exist and one that opens but
  // has a bad colour. They give 1, nil and 1: the result tells whether the file opened, not
  // whether its contents made sense.
  setInputs({parts_ + "/mats/dir.material", parts_ + "/gone/none.material", parts_ + "/mats/broken.material"});
  EXPECT_EQ(on("[(QV7SceneLoadResourceMaterial s nil \"bare.material\") (QV7SceneLoadResourceMaterial s \"Props\" _input 0)\n"
               " (QV7SceneLoadResourceMaterial s nil _input 1) (QV7SceneLoadResourceMaterial s nil _input 2)\n"
               " (QV7SceneLoadResourceMaterial s nil nil) (QV7SceneLoadResourceMaterial nil nil \"bare.material\")]"),
            "[1 1 nil 1 nil nil]");
  EXPECT_TRUE(exceptionAbout(ours(), "none.material"));
  const std::vector<Location> own = locations("mainGeneral");
  // A file named without a directory adds the empty location. The directory "gone" is listed
  // although opening its file failed, so the location is added before the file is opened and is
  // not taken back.
  for (const std::string& dir : {std::string(), parts_ + "/gone/", parts_ + "/mats/"})
    EXPECT_NE(std::find(own.begin(), own.end(), Location{dir, "KivoFileSystem", false}), own.end()) << dir;
  // The directory "mats" is a location of both groups, once through "Props" and once through the
  // nil group; adding it to one does not take it from the other.
  const std::vector<Location> props = locations("mainProps");
  EXPECT_NE(std::find(props.begin(), props.end(), Location{parts_ + "/mats/", "KivoFileSystem", false}), props.end());
  // The script's materials are the scene's.
  SMaterial* bare = main_->GetMaterial("mainGeneral", "Fix/Bare", false);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(diffuseOf(bare->getOgreMaterialPointer()), Ogre::ColourValue(1, 1, 0, 1));
  EXPECT_NE(main_->GetMaterial("mainProps", "Fix/Dir", false), nullptr);
}

TEST_F(Qv7ResourceFilesTest, UnloadingOnlyChecksAndTheClonesMakeNothing)
{
  // Unloading gives 1 for a live scene and a name, whatever the kind and whether or not the
  // resource exists. A nil name, a nil scene or a deleted scene gives nil. The clone of the
  // sequence is nil even though its source has just been made.
  EXPECT_EQ(on("[(QV7SceneUnloadResource s \"anything\" 0) (QV7SceneUnloadResource s \"x\" nil)\n"
               " (QV7SceneUnloadResource s nil 1) (QV7SceneUnloadResource nil \"x\" 1)\n"
               " (QV7SceneCloneAnimation s (QV7SceneCreateAnimationSequence s \"seq\") \"copy\")\n"
               " (QV7SceneCloneAnimTrack s nil nil nil) (QV7SceneCloneAnimTrack s nil nil nil)\n"
               " let QV7SceneCreate _channel \"gone\" -> g in (QV7SceneDelete g; QV7SceneUnloadResource g \"x\" 1)]"),
            "[1 1 nil nil nil nil nil nil]");
  const LoggedLine deprecated{2, "DEPRECATED FUNCTION Call: QV7SceneCloneAnimTrack\n"};
  // The whole list is compared: the track clone logs its line on each call, not just on the first,
  // and the animation clone and the failed unloads log nothing.
  EXPECT_EQ(ours(), (std::vector<LoggedLine>{deprecated, deprecated}));
  EXPECT_EQ(main_->GetAnimation("copy"), nullptr);
  EXPECT_NE(main_->GetAnimation("seq"), nullptr);
}

TEST_F(Qv7ResourceFilesTest, AGroupsMaterialsAreListedAsTheirObjectsWithoutTheEnginesOwn)
{
  // The group's only material has an internal name, so its list is nil just like that of a group
  // with nothing in it. The unknown group gives nil too but logs a line with its full name,
  // "mainNope".
  main_->CreateMaterial("mainProps", "QV7/Internal/Only", false);
  EXPECT_EQ(on("[(QV7SceneParseMaterialsFromGroup s \"Props\") (QV7SceneParseMaterialsFromGroup s \"Nope\")\n"
               " (QV7SceneParseMaterialsFromGroup nil nil)]"),
            "[nil nil nil]");
  EXPECT_EQ(ours(),
            (std::vector<LoggedLine>{{16, "QV7SceneParseMaterialsFromGroup: resource group \"mainNope\" not found!\n"}}));

  SMaterial* red = main_->CreateMaterial("mainProps", "Red", false);
  main_->CreateMaterial("mainProps", "GeneralRed", false);
  SMaterial* extra = main_->CreateMaterial("QV7/Extra", "Ex", false);
  SMaterial* own = main_->CreateMaterial("mainGeneral", "Own", false);
  const std::string globals = "typeof p = [QV7_MATERIAL r1];; typeof q = [QV7_MATERIAL r1];; typeof o = [QV7_MATERIAL r1];;\n";
  // Each list has to hold a single element, so xs, ys and zs are nil; for "Props" this means that
  // "GeneralRed" is left out as well. The heads are compared with what QV7SceneGetMaterial gives,
  // so listing a material does not make a second object for it.
  EXPECT_EQ(on("set p = QV7SceneParseMaterialsFromGroup s \"Props\"; set q = QV7SceneParseMaterialsFromGroup s \"QV7/Extra\";\n"
               "set o = QV7SceneParseMaterialsFromGroup s nil;\n"
               "let p -> [x xs] in let q -> [y ys] in let o -> [z zs] in\n"
               "[(x == QV7SceneGetMaterial s \"Props\" \"Red\") xs (y == QV7SceneGetMaterial s \"QV7/Extra\" \"Ex\") ys\n"
               " (z == QV7SceneGetMaterial s nil \"Own\") zs]",
               nullptr, globals),
            "[1 nil 1 nil 1 nil]");
  // Field 0 of a list cell is its head; the script object found there is turned back into the
  // engine's material, which ties the list to the materials created above and not only to other
  // script values.
  auto firstOf = [&](const char* list) { return held<SMaterial>(MMfetch(&m, OTOP(valueOf(list)), 0)); };
  EXPECT_EQ(firstOf("p"), red);
  EXPECT_EQ(firstOf("q"), extra);
  EXPECT_EQ(firstOf("o"), own);
  // Each object is the scene object's child.
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_MATERIAL], handle(red));
  ASSERT_GE(record, 0);
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handle(main_));
  EXPECT_TRUE(ours().empty());
}

// Schemes: those of the group's techniques only, the shader generator's
// prefix taken off where it begins a name, the default one always.
TEST_F(Qv7ResourceFilesTest, AGroupsSchemesCompositorsAndParticleTemplatesAreListedByName)
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  const Ogre::MaterialPtr props = materials.create("Schemes", "mainProps");
  // Of these seven names two remain beside the default. The first becomes "DefaultScheme" once its
  // prefix is off and merges with the default entry; "Sketch" is set twice but listed once;
  // "NotShaderGeneratorX" keeps its name because the prefix is not at its start; "Default",
  // "default" and the internal name give no entry.
  for (const char* scheme : {"ShaderGeneratorDefaultScheme", "Sketch", "Default", "NotShaderGeneratorX",
                             "QV7/Internal/Pick", "default", "Sketch"})
    props->createTechnique()->setSchemeName(scheme);
  materials.create("Night", "mainOther")->createTechnique()->setSchemeName("Night");
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  // "Comp/B" is created before "Comp/A" but listed after it, so the result does not follow
  // creation order. The internal name and "GeneralC" are left out, as with materials.
  for (const char* name : {"Comp/B", "Comp/A", "QV7/Internal/C", "GeneralC"}) compositors.create(name, "mainProps");
  compositors.create("Comp/Else", "mainOther");
  Ogre::ParticleSystemManager& particles = Ogre::ParticleSystemManager::getSingleton();
  for (const char* name : {"P/B", "P/A"}) particles.createTemplate(name, "mainProps");
  particles.createTemplate("P/Else", "mainOther");

  // A group without materials still lists "DefaultScheme", while the compositor and particle lists
  // of the same empty group are nil. A nil scene gives nil in all three.
  EXPECT_EQ(on("[(QV7SceneParseSchemeFromGroup s \"Props\") (QV7SceneParseSchemeFromGroup s \"Other\")\n"
               " (QV7SceneParseSchemeFromGroup s \"Empty\") (QV7SceneParseSchemeFromGroup nil nil)]"),
            "[[\"DefaultScheme\" [\"NotShaderGeneratorX\" [\"Sketch\" nil]]] [\"DefaultScheme\" [\"Night\" nil]] "
            "[\"DefaultScheme\" nil] nil]");
  EXPECT_EQ(on("[(QV7SceneParseCompositorsFromGroup s \"Props\") (QV7SceneParseCompositorsFromGroup s \"Other\")\n"
               " (QV7SceneParseCompositorsFromGroup s \"Empty\") (QV7SceneParseCompositorsFromGroup nil nil)]"),
            "[[\"Comp/A\" [\"Comp/B\" nil]] [\"Comp/Else\" nil] nil nil]");
  EXPECT_EQ(on("[(QV7SceneParseParticleSystemsFromGroup s \"Props\") (QV7SceneParseParticleSystemsFromGroup s \"Other\")\n"
               " (QV7SceneParseParticleSystemsFromGroup s \"Empty\") (QV7SceneParseParticleSystemsFromGroup nil nil)]"),
            "[[\"P/A\" [\"P/B\" nil]] [\"P/Else\" nil] nil nil]");
  // A "QV7/" group is the one named; nil is the scene's own.
  compositors.create("Comp/Extra", "QV7/Extra");
  particles.createTemplate("P/Own", "mainGeneral");
  EXPECT_EQ(on("[(QV7SceneParseCompositorsFromGroup s \"QV7/Extra\") (QV7SceneParseParticleSystemsFromGroup s nil)]"),
            "[[\"Comp/Extra\" nil] [\"P/Own\" nil]]");
  EXPECT_TRUE(ours().empty());
}

// A list the heap cannot hold: nil and the out-of-memory code.
TEST_F(Qv7ResourceFilesTest, AListTheHeapCannotHoldGivesNil)
{
  // Gives the group one thing of each kind, so that none of the four natives can answer nil simply
  // because its list is empty.
  main_->CreateMaterial("mainProps", "Red", false);
  Ogre::MaterialManager::getSingleton().create("Schemes", "mainProps")->createTechnique()->setSchemeName("Sketch");
  Ogre::CompositorManager::getSingleton().create("Comp/A", "mainProps");
  Ogre::ParticleSystemManager::getSingleton().createTemplate("P/A", "mainProps");
  const int32_t savedMax = MAX_TAPE_SIZE;
  // Caps the heap at its present size so that it cannot grow to make room during a call. The limit
  // is global, so the old value has to be put back at the end for the tests that follow.
  MAX_TAPE_SIZE = m.tapeSize;
  // Pushes the scene first and the group's name second, the order of the arguments. It is a
  // function because the arguments are needed afresh for each call.
  const auto push = [&] {
    MMpush(&m, objectOf(QV7T_SCENE, main_));
    Mpushstrbloc(&m, "Props");
  };
  for (const char* name : {"QV7SceneParseMaterialsFromGroup", "QV7SceneParseCompositorsFromGroup",
                           "QV7SceneParseSchemeFromGroup", "QV7SceneParseParticleSystemsFromGroup"}) {
    SCOPED_TRACE(name);
    int32_t result = 0;
    // With no room left the native gives nil and -1. The same call with a room of 400 succeeds and
    // returns a list, which shows that the failure came from the heap and not from the arguments.
    EXPECT_EQ(callTight(name, 2, push, 0, &result), -1);
    EXPECT_EQ(result, NIL);
    EXPECT_EQ(callTight(name, 2, push, 400, &result), 0);
    EXPECT_NE(result, NIL);
  }
  MAX_TAPE_SIZE = savedMax;
}
