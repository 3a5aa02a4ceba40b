// The engine root on Xvfb: one root at a time, the render-system choice,
// the renderer's start without a window, the answers about formats and
// multisampling, the shared shader parameters, the registries' refusals
// and the routing of OGRE's log lines.
#include <OgreMeshManager.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "plugins/qv7engine/core/tests/qv7_fixture.h"

namespace {

using QV7::SRoot;

// The code an OGRE exception was raised with: OGRE 1.12 keeps it only as
// the exception's class.
int codeOf(const Ogre::Exception& e)
{
  // The class stands in for the code, so the tests can compare plain numbers: an invalid parameter
  // comes out as 2, an item that exists already or cannot be found as 4, a failed assertion as 7.
  if (dynamic_cast<const Ogre::InvalidParametersException*>(&e)) return Ogre::Exception::ERR_INVALIDPARAMS;
  if (dynamic_cast<const Ogre::ItemIdentityException*>(&e)) return Ogre::Exception::ERR_DUPLICATE_ITEM;
  if (dynamic_cast<const Ogre::InternalErrorException*>(&e)) return Ogre::Exception::ERR_INTERNAL_ERROR;
  if (dynamic_cast<const Ogre::RuntimeAssertionException*>(&e)) return Ogre::Exception::ERR_RT_ASSERTION_FAILED;
  // Differs from the -1 that thrown gives when nothing was thrown, so a failed comparison tells an
  // unlisted exception class from a call that went through.
  return -2;
}

// Runs f and gives the OGRE exception it threw (code and description).
template <typename F>
std::pair<int, std::string> thrown(F f)
{
  // Exceptions that are not OGRE's pass through and fail the test. The catch has to be by
  // reference: a copy would be cut down to Ogre::Exception, and codeOf would find none of the
  // derived classes.
  try {
    f();
  } catch (const Ogre::Exception& e) {
    return {codeOf(e), e.getDescription()};
  }
  return {-1, "nothing thrown"};
}

bool logged(const std::vector<LoggedLine>& lines, const LoggedLine& line)
{
  // Compares mask and whole text, so the line passed in needs its closing newline too.
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(Qv7RootTest, OneRootAtATimeWithItsRenderSystemChosenOnce)
{
  SRoot& first = root();
  EXPECT_EQ(SRoot::getSingletonPtr(), &first);
  EXPECT_EQ(first.GetRenderSystem(), SRoot::QV7_OPENGL);
  EXPECT_EQ(first.GetOgreRenderSystem()->getName(), "OpenGL ES 2.x Rendering Subsystem");
  // The refused constructor must leave the singleton pointer alone, which the check after it
  // proves: it still gives the first root, not null or the dead second one.
  EXPECT_EQ(thrown([] { SRoot second(""); }),
            std::make_pair(7, std::string("!msSingleton failed. There can be only one singleton")));
  EXPECT_EQ(SRoot::getSingletonPtr(), &first);
  EXPECT_EQ(thrown([&] { first.SetRenderSystem(SRoot::QV7_OPENGL, false); }),
            std::make_pair(2, std::string("Render system is still setted, cannot change render system while running.")));
  // A render system is already set here, yet the text is the one about "none". That refusal
  // therefore has to be tested before the one about a running system.
  EXPECT_EQ(thrown([&] { first.SetRenderSystem(SRoot::QV7_RENDER_NONE, false); }),
            std::make_pair(2, std::string("Cannot set render system to \"none\", invalid render system.")));
  EXPECT_EQ(first.GetRenderSystem(), SRoot::QV7_OPENGL);

  // Roots made and deleted in turn each start.
  root_.reset();
  EXPECT_EQ(SRoot::getSingletonPtr(), nullptr);
  // Each root dies at the end of its round, so the next one starts in a process that has already
  // run and released others. Anything of OGRE's left behind would show up as a failure in the
  // second round.
  for (int i = 0; i < 2; i++) {
    SRoot again("");
    EXPECT_EQ(again.GetRenderSystem(), SRoot::QV7_OPENGL);
    EXPECT_FALSE(again.GetDeviceLostFlag());
  }
}

TEST_F(Qv7RootTest, AFileNamingVulkanIsKeptAndTheRootFallsBackToOpenGL)
{
  const std::string vulkan = "QV7Renderer Vulkan\n3DFSAA 0\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n";
  // Written before the first root() call, because the choice of render system is already made when
  // root() returns.
  writeFile(userIni(), vulkan);
  EXPECT_EQ(root().GetRenderSystem(), SRoot::QV7_OPENGL);
  // Byte for byte the same text: the fallback holds for this run only and must not be written over
  // the user's choice.
  EXPECT_EQ(readFile(userIni()), vulkan);
}

// Everything the first window's renderer start sets up, on the hidden
// window the root makes when there is none, then what the root answers
// about the render system once it runs.
TEST_F(Qv7RootTest, TheRendererStartsWithoutAWindowAndAnswersAboutTheRenderSystem)
{
  SRoot& r = root();
  r.SetSlicePlaneState(true);  // before the renderer starts: not even stored
  EXPECT_FALSE(r.GetSlicePlaneState());
  // Drops what was logged so far, so that the first line kept below is the first one of the
  // renderer's start.
  takeLines();

  r.InitRenderer(nullptr);
  ASSERT_TRUE(r.IsRenderInitialised());
  Ogre::RenderWindow* dummy = r.GetPrimaryRenderWindow();
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->getName(), "OgreDummyWindow");
  EXPECT_TRUE(dummy->isHidden());
  EXPECT_EQ(dummy->getWidth(), 1u);
  EXPECT_EQ(dummy->getHeight(), 1u);
  EXPECT_FALSE(dummy->isAutoUpdated());

  const std::vector<LoggedLine> lines = takeLines();
  std::vector<std::string> ours;
  // Lines with other masks may fall in between, so the positions checked below count only the
  // lines with mask 16.
  for (const LoggedLine& l : lines)
    if (l.mask == 16) ours.push_back(l.text);
  ASSERT_GE(ours.size(), 3u);
  EXPECT_EQ(ours[0], ">> Add Ogre ressource locations\n");
  EXPECT_EQ(ours[1], ">> Initialise Ogre ressource groups\n");
  // The list of syntaxes depends on the driver, so the expected lines are built from OGRE's own
  // answer. With n syntaxes they fill ours[2] to ours[n + 1], in the same order.
  std::vector<std::string> syntaxLines;
  for (const std::string& s : Ogre::GpuProgramManager::getSingleton().getSupportedSyntax())
    syntaxLines.push_back(">>> Ogre Supported shader syntax " + s + "\n");
  EXPECT_EQ(std::vector<std::string>(ours.begin() + 2, ours.begin() + 2 + syntaxLines.size()), syntaxLines);
  EXPECT_TRUE(Ogre::GpuProgramManager::getSingleton().isSyntaxSupported("glsles"));

  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // The flag says whether the group is in OGRE's global pool. Resources of a group outside it are
  // found only when the group is named, which is why the lookups below pass "QV7/Internal".
  const std::pair<const char*, bool> kGroups[] = {{"QV7/Internal", false},   {"QV7/Internal/DynResource", false},
                                                  {"QV7/Internal/GlobalPool", true}, {"Hydrax", true},
                                                  {"SkyX", true},            {"QV7/Internal/EntitySelector", true}};
  for (const auto& [name, pool] : kGroups) {
    ASSERT_TRUE(groups.resourceGroupExists(name)) << name;
    EXPECT_EQ(groups.isResourceGroupInGlobalPool(name), pool) << name;
  }
  // Checks type and recursion of each location on the way and returns the archive names in list
  // order. The checks are EXPECT because ASSERT returns without a value and cannot stand in a
  // lambda that returns one.
  auto archives = [&](const std::string& group) {
    std::vector<std::string> names;
    for (const Ogre::ResourceGroupManager::ResourceLocation& l : groups.getResourceLocationList(group)) {
      EXPECT_EQ(l.archive->getType(), "Zip");
      EXPECT_TRUE(l.recursive);
      names.push_back(l.archive->getName());
    }
    return names;
  };
  EXPECT_EQ(archives(Ogre::RGN_INTERNAL),
            (std::vector<std::string>{"ogre_redist/ogrecore.zip", "ogre_redist/rtshaderlib.zip"}));
  EXPECT_EQ(archives("QV7/Internal"), std::vector<std::string>{"ogre_redist/qv7core.zip"});
  EXPECT_EQ(archives("Hydrax"), std::vector<std::string>{"ogre_redist/hydrax.zip"});
  EXPECT_EQ(archives("SkyX"), std::vector<std::string>{"ogre_redist/skyx.zip"});
  EXPECT_EQ(archives("QV7/Internal/EntitySelector"), std::vector<std::string>{"ogre_redist/qv7selectionbuffer.zip"});

  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // OGRE makes BaseWhite and BaseWhiteNoLighting itself, without programs. OpenGL ES 2 has no
  // fixed pipeline to draw them with, so the start has to give both a vertex and a fragment
  // program.
  Ogre::Pass* white = materials.getByName("BaseWhite", Ogre::RGN_INTERNAL)->getTechnique(0)->getPass(0);
  EXPECT_EQ(white->getAmbient(), Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(white->getDiffuse(), Ogre::ColourValue::White);
  EXPECT_EQ(white->getSpecular(), Ogre::ColourValue::White);
  EXPECT_EQ(white->getShininess(), 40);
  EXPECT_EQ(white->getVertexProgramName(), "QV7/Internal/Default_vp");
  EXPECT_EQ(white->getFragmentProgramName(), "QV7/Internal/Default_fp");
  Ogre::MaterialPtr plainMaterial = materials.getByName("BaseWhiteNoLighting", Ogre::RGN_INTERNAL);
  Ogre::Pass* plain = plainMaterial->getTechnique(0)->getPass(0);
  EXPECT_EQ(plain->getAmbient(), Ogre::ColourValue::White);
  EXPECT_FALSE(plainMaterial->getReceiveShadows());
  EXPECT_EQ(plain->getVertexProgramName(), "QV7/Internal/Default_nolight_vp");
  EXPECT_EQ(plain->getFragmentProgramName(), "QV7/Internal/Default_fp");
  EXPECT_TRUE(materials.resourceExists("QV7/Internal/Default", "QV7/Internal"));
  EXPECT_TRUE(Ogre::MeshManager::getSingleton().resourceExists("QV7/Bone/Helper/Mesh", "QV7/Internal"));
  const Ogre::MeshPtr helper = Ogre::MeshManager::getSingleton().getByName("QV7/Bone/Helper/Mesh", "QV7/Internal");
  // The box is not centred on its origin: it reaches 1.0 down and 0.1 up along Y, and 0.1 to each
  // side in X and Z.
  EXPECT_EQ(helper->getBounds(), Ogre::AxisAlignedBox(-0.1f, -1.0f, -0.1f, 0.1f, 0.1f, 0.1f));
  EXPECT_EQ(helper->getSubMesh(0)->getMaterialName(), "QV7/Bone/Helper/Material");
  // A partition added as the natives add it: names it did not list reach it
  // through the root's loading listener.
  fs::create_directories(dir_ + "/partition");
  writeFile(dir_ + "/partition/notes.txt", "partition text");
  // The last two arguments are recursive and read-only: subfolders of the partition are not
  // searched.
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(dir_ + "/partition", "KivoFileSystem",
                                                                 "QV7/Internal", false, true);
  EXPECT_EQ(Ogre::ResourceGroupManager::getSingleton().openResource("Notes.TXT", "QV7/Internal")->getAsString(),
            "partition text");
  const std::vector<LoggedLine> opened = takeLines();
  ASSERT_FALSE(opened.empty());
  // The line repeats the name as it was asked for, not as the file is spelled on disk.
  EXPECT_EQ(opened.back(), (LoggedLine{16, ">>> Open archive : Notes.TXT\n"}));
  Ogre::MaterialPtr bone = materials.getByName("QV7/Bone/Helper/Material", "QV7/Internal");
  ASSERT_TRUE(bone);
  // Without the depth check the helper is drawn even where other geometry lies in front of it.
  EXPECT_FALSE(bone->getTechnique(0)->getPass(0)->getDepthCheckEnabled());
  EXPECT_EQ(bone->getTechnique(0)->getPass(0)->getSelfIllumination(), Ogre::ColourValue(1, 0, 0));

  // A second start only updates the window.
  r.InitRenderer(nullptr);
  EXPECT_EQ(r.GetPrimaryRenderWindow(), dummy);
  // The first start logged its resource steps with mask 16, so the lack of such a line shows that
  // locations and groups were not set up again.
  for (const LoggedLine& l : takeLines()) EXPECT_NE(l.mask, 16) << l.text;

  // Formats and multisampling as llvmpipe offers them.
  Ogre::PixelFormat f = Ogre::PF_UNKNOWN;
  // The format comes back through the first argument. It starts as PF_UNKNOWN, so a call that
  // returned true without filling it in would fail the next check. With the second argument true,
  // the format found has an alpha channel.
  EXPECT_TRUE(r.GetRttPixelFormat(f, false, false));
  EXPECT_EQ(f, Ogre::PF_B8G8R8);
  EXPECT_TRUE(r.GetRttPixelFormat(f, true, false));
  EXPECT_EQ(f, Ogre::PF_A8B8G8R8);
  // A text is judged by its leading number: "4 [Quality]" passes as "4" does, and "8 [Quality]"
  // fails with "8". "0" is accepted, while an empty text is refused.
  const std::pair<const char*, bool> kFsaa[] = {{"4", true}, {"8", false}, {"0", true}, {"4 [Quality]", true},
                                                {"8 [Quality]", false}, {"", false}};
  for (const auto& [text, ok] : kFsaa) EXPECT_EQ(r.checkFSAA(text), ok) << text;
  EXPECT_EQ(r.GetMultisamplingMode(SRoot::QV7_OPENGL), (std::vector<std::string>{"0", "4"}));
  EXPECT_TRUE(r.GetMultisamplingMode(SRoot::QV7_DIRECTX9).empty());
  // A number outside the enumeration gives an empty list like a system that is not running; only
  // "none" throws.
  EXPECT_TRUE(r.GetMultisamplingMode(static_cast<SRoot::RenderSystem>(3)).empty());
  EXPECT_EQ(thrown([&] { r.GetMultisamplingMode(SRoot::QV7_RENDER_NONE); }),
            std::make_pair(2, std::string("Cannot get render system multisampling information for \"none\", invalid "
                                          "render system.")));

  // Shared parameters: the slice plane once the renderer runs, the camera's.
  EXPECT_EQ(sharedValue(r.GetSlicePlaneParameters(), "slicePlane"), (std::vector<float>{0, 0, 0, 0}));
  // With the state off the plane is only remembered: the shaders keep reading zeros until
  // SetSlicePlaneState(true) publishes it, and switching off writes zeros again.
  r.SetSlicePlane(Ogre::Vector4(0, 1, 0, 2));
  EXPECT_EQ(sharedValue(r.GetSlicePlaneParameters(), "slicePlane"), (std::vector<float>{0, 0, 0, 0}));
  r.SetSlicePlaneState(true);
  EXPECT_TRUE(r.GetSlicePlaneState());
  EXPECT_EQ(sharedValue(r.GetSlicePlaneParameters(), "slicePlane"), (std::vector<float>{0, 1, 0, 2}));
  r.SetSlicePlaneState(false);
  EXPECT_EQ(sharedValue(r.GetSlicePlaneParameters(), "slicePlane"), (std::vector<float>{0, 0, 0, 0}));
  r.SetProgramCameraParameter(0.8f, 0.1f, 1000, 1);
  const std::vector<float> projection = sharedValue(r.GetCameraParameters(), "cameraProjection");
  // 999.9 is 1000 - 0.1, the third argument less the second. The pair is then about 1.0001 and
  // -0.0001.
  EXPECT_FLOAT_EQ(projection[0], 1000 / 999.9f);
  EXPECT_FLOAT_EQ(projection[1], -0.1f / 999.9f);
  EXPECT_EQ(projection[2], 0);
  EXPECT_EQ(projection[3], 0);
  // The values are reordered for the shaders: the first argument, 0.8, comes last.
  EXPECT_EQ(sharedValue(r.GetCameraParameters(), "cameraParams"), (std::vector<float>{0.1f, 1000, 1, 0.8f}));

  // Script-made groups: a duplicate and an unknown name only log.
  r.AddManualRessourceGroup("Mine");
  EXPECT_TRUE(groups.resourceGroupExists("Mine"));
  EXPECT_FALSE(groups.isResourceGroupInGlobalPool("Mine"));
  takeLines();
  r.AddManualRessourceGroup("Mine");
  r.RemoveManualRessourceGroup("Unknown");
  // OGRE writes the exceptions to its log too; the root's own lines:
  std::vector<LoggedLine> errors;
  // The text shared by both messages picks them out, whichever of the two calls wrote them.
  for (const LoggedLine& l : takeLines())
    if (l.text.find("ManualRessourceGroup error: ") != std::string::npos) errors.push_back(l);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].mask, 2);
  // rfind from position 0 asks whether the text starts with the prefix; what follows it is left
  // open.
  EXPECT_EQ(errors[0].text.rfind("AddManualRessourceGroup error: ", 0), 0u) << errors[0].text;
  EXPECT_EQ(errors[1].text.rfind("RemoveManualRessourceGroup error: ", 0), 0u) << errors[1].text;
  // The refused duplicate must not be listed a second time, or one removal would leave a stale
  // name behind.
  EXPECT_EQ(r.GetManualRessourceGroups(), std::list<std::string>{"Mine"});
  r.RemoveManualRessourceGroup("Mine");
  EXPECT_TRUE(r.GetManualRessourceGroups().empty());
  EXPECT_FALSE(groups.resourceGroupExists("Mine"));
}

TEST_F(Qv7RootTest, WithoutTheCoreArchiveTheRendererStaysUninitialisedAndIsNotRetried)
{
  fs::remove("ogre_redist/qv7core.zip");
  SRoot& r = root();
  takeLines();
  r.InitRenderer(nullptr);
  EXPECT_FALSE(r.IsRenderInitialised());
  const std::vector<LoggedLine> lines = takeLines();
  // The missing archive ends in a log line and an uninitialised renderer; InitRenderer itself does
  // not throw.
  EXPECT_TRUE(logged(lines, {16, ">> Ogre Load error Unable to open zip file 'ogre_redist/qv7core.zip'\n"}))
      << ::testing::PrintToString(lines);
  r.InitRenderer(nullptr);
  EXPECT_FALSE(r.IsRenderInitialised());
  // A new attempt would log its resource steps with mask 16 again.
  for (const LoggedLine& l : takeLines()) EXPECT_NE(l.mask, 16) << l.text;
}

struct Heard : QV7::SLogListener {
  // Shared by the listeners of one test, so that it records the order between them. It has to be
  // set before a message can arrive.
  std::vector<std::pair<const Heard*, std::string>>* order;
  void messageLogged(const std::string& message) override { order->push_back({this, message}); }
};

TEST_F(Qv7RootTest, OgreLinesReachTheLogByLevelAndTheListenersByAddress)
{
  SRoot& r = root();
  std::vector<std::pair<const Heard*, std::string>> order;
  Heard heard[3];
  for (Heard& h : heard) h.order = &order;
  // Added as 2, 0, 1 so that the order of adding differs from the order of addresses; array
  // elements lie at rising addresses.
  r.AddLogListener(&heard[2]);
  r.AddLogListener(&heard[0]);
  r.AddLogListener(&heard[1]);
  EXPECT_EQ(thrown([&] { r.AddLogListener(&heard[0]); }),
            std::make_pair(4, std::string("Cannot add this listener, it already exists in the listener list!")));
  Heard absent;
  EXPECT_EQ(thrown([&] { r.RemoveLogListener(&absent); }),
            std::make_pair(4, std::string("Cannot remove listener, this listener does not exists in the listener "
                                          "list!")));
  r.SetLogEnable(true);
  takeLines();
  Ogre::Log* log = Ogre::LogManager::getSingleton().getDefaultLog();
  // Mask 0 is this table's mark for a level that must give no log line. The listeners hear that
  // level all the same.
  const std::pair<Ogre::LogMessageLevel, int> kLevels[] = {
      {Ogre::LML_TRIVIAL, 16}, {Ogre::LML_NORMAL, 2}, {Ogre::LML_WARNING, 0}, {Ogre::LML_CRITICAL, 2}};
  for (const auto& [level, mask] : kLevels) {
    const std::string text = "line at level " + std::to_string(level);
    log->logMessage(text, level);
    const std::vector<LoggedLine> lines = takeLines();
    if (mask == 0)
      EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    else
      EXPECT_EQ(lines, (std::vector<LoggedLine>{{mask, text + "\n"}}));
    std::vector<const Heard*> expected = {&heard[0], &heard[1], &heard[2]};
    std::sort(expected.begin(), expected.end());
    // The list was not cleared before the loop, so three entries in the first round also mean that
    // nothing reached the listeners earlier.
    ASSERT_EQ(order.size(), 3u) << text;
    for (size_t i = 0; i < 3; i++) {
      EXPECT_EQ(order[i].first, expected[i]);
      // Listeners get the bare text; the newline is added only for the log line.
      EXPECT_EQ(order[i].second, text);
    }
    order.clear();
  }
  r.SetLogEnable(false);
  log->logMessage("not forwarded");
  EXPECT_TRUE(order.empty());

  // The order of the rows matters: "SomethingElse" follows an event that set the flag, and finding
  // it still true shows that an unknown name changes nothing.
  const std::pair<const char*, bool> kEvents[] = {{"DeviceLost", true},       {"DeviceRestored", false},
                                                  {"BeforeDeviceReset", true}, {"SomethingElse", true},
                                                  {"AfterDeviceReset", false}};
  for (const auto& [name, lost] : kEvents) {
    r.eventOccurred(name, nullptr);
    EXPECT_EQ(r.GetDeviceLostFlag(), lost) << name;
  }
  EXPECT_FALSE(r.isDeviceLost());
}

// A root that cannot start (no display) gives back OGRE's root and its
// own place, so a later start in the process works.
TEST_F(Qv7RootTest, ARootThatCannotStartWithoutADisplayLetsALaterOneStart)
{
  // An empty DISPLAY leaves no X server to open, so the plugin cannot load and no render system is
  // registered.
  setenv("DISPLAY", "", 1);
  EXPECT_EQ(thrown([] { SRoot r(""); }).second, "No supported render system found!");
  const std::vector<LoggedLine> lines = takeLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].mask, 2);
  EXPECT_EQ(lines[0].text.rfind("Error on OpenGLES2 plugin load: ", 0), 0u) << lines[0].text;
  EXPECT_EQ(SRoot::getSingletonPtr(), nullptr);
  EXPECT_EQ(Ogre::Root::getSingletonPtr(), nullptr);
  // Has to be restored before root(), which needs the display to start.
  setenv("DISPLAY", x_.display.c_str(), 1);
  EXPECT_EQ(root().GetRenderSystem(), SRoot::QV7_OPENGL);
}

// A cross-built package runs on a board where the build's OGRE folder is
// not: the engine then loads Debian's modules from the system folder.
TEST(Qv7ModuleDir, TheBuiltFolderWhileItIsThereElseTheSystemOne)
{
  // The process number keeps test runs side by side from sharing the path.
  const std::string built = testing::TempDir() + "qv7-modules-" + std::to_string(getpid());
  EXPECT_EQ(QV7::QV7ogreModuleDir(built, "/usr/lib/aarch64-linux-gnu/OGRE"), "/usr/lib/aarch64-linux-gnu/OGRE");
  ASSERT_EQ(mkdir(built.c_str(), 0755), 0);
  EXPECT_EQ(QV7::QV7ogreModuleDir(built, "/usr/lib/aarch64-linux-gnu/OGRE"), built);
  // Clears the path so that a plain file can take the same name.
  rmdir(built.c_str());
  // A file of that name is no folder of modules.
  std::FILE* f = std::fopen(built.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(QV7::QV7ogreModuleDir(built, "/system"), "/system");
  std::remove(built.c_str());
}

}  // namespace

// OGRE 1.12 keeps no hold of a zip archive it could not open (the missing
// core archive above); SDL and libdbus keep a little for the process, and
// so does the GL stack under OGRE's X windows (an X tree query's children).
// The terrain's material generator never frees the screen quad it renders
// composite maps with.
extern "C" const char* __lsan_default_suppressions()
{
  // LeakSanitizer finds this function by its C name and reads one pattern per line. A leak is left
  // out when a function or module in its allocation stack matches the text after "leak:".
  return "leak:Ogre::ZipArchiveFactory::createInstance\nleak:libSDL2-2.0.so\nleak:libdbus-1.so\nleak:XQueryTree\n"
         "leak:Ogre::TerrainMaterialGenerator::_renderCompositeMap\n";
}
