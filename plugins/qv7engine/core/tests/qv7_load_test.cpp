// The engine plug-in loaded after the 2-D plug-in into the script harness's
// machine, on Xvfb: its lines, "QV7Kivo.pkg" row by row, the object types
// after the 2-D plug-in's, the buffer events, the loaders, and a second
// load after an unload.
#include "plugins/libos2d24/tests/os2d_fixture.h"
#include "plugins/qv7engine/core/qv7_loaders.h"
#include "plugins/qv7engine/core/qv7_package.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/qv7_bitmap_widget_natives.h"
#include "plugins/qv7engine/natives/qv7_bone_natives.h"
#include "plugins/qv7engine/natives/qv7_env_natives.h"
#include "plugins/qv7engine/natives/qv7_camera_natives.h"
#include "plugins/qv7engine/natives/qv7_control_natives.h"
#include "plugins/qv7engine/natives/qv7_cubemap_natives.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"
#include "plugins/qv7engine/natives/qv7_light_natives.h"
#include "plugins/qv7engine/natives/qv7_line_natives.h"
#include "plugins/qv7engine/natives/qv7_lighting_natives.h"
#include "plugins/qv7engine/natives/qv7_log_natives.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/qv7_maths_natives.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/qv7_particle_natives.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/natives/qv7_refmap_natives.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/natives/qv7_rtt_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_terrain_natives.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"
#include "plugins/qv7engine/natives/qv7_virtual_pointer_natives.h"
#include "plugins/qv7engine/natives/qv7_widget_events.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"

// The plug-in's table of hooks. The tests call load, unload, windowConfiguration and mainLoop
// through it directly, as a host would.
extern const PluginEntry kivoPlugin_qv7engine;

namespace {

// The packages registered, in their order.
std::vector<std::string>& packages()
{
  // A static, because recordPackage is a plain function reached through a slot of the host's table
  // and has no fixture to write to. It outlives a test, so loadEngine empties it before each load.
  static std::vector<std::string> names;
  return names;
}
// Goes into slot 59 in place of the usual recorder. It notes the package's name, then hands
// everything on, so the rows still reach pluginRecord() and the caller still gets the recorder's
// result.
int recordPackage(Mmachine* m, const char* name, int n, const NativeDefinition* table)
{
  packages().push_back(name);
  return pluginHardpak2Recorder(m, name, n, table);
}

// Each test gets its own directory, session bus and X display, but the engine is not loaded by
// SetUp: a test calls loadEngine itself, after changing what it wants changed, such as DISPLAY.
// When an assertion in SetUp fails, the test body is skipped but TearDown still runs, so TearDown
// has to cope with a set-up that is only half done.
class Qv7Load : public Os2dTest {
 protected:
  void SetUp() override
  {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/kivo-qv7-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The directories and the ini are in place before any load, since the load is what starts the
    // engine.
    qv7Dirs().user = dir_ + "/Documents";
    qv7Dirs().exec = dir_ + "/app";
    fs::create_directories(qv7Dirs().user);
    fs::create_directories(qv7Dirs().exec);
    writeFile(qv7Dirs().user + "/xkmuser.ini", kEngineLines);
    ASSERT_TRUE(bus_.start()) << "dbus-daemon";
    ASSERT_TRUE(x_.start()) << "Xvfb";
    setenv("DISPLAY", x_.display.c_str(), 1);
    Os2dTest::SetUp();
    // Set after the base's SetUp, so that this test's own bus is the one in force when the engine
    // loads, whatever the base did before.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address.c_str(), 1);
    // The slots are replaced last, after the base's SetUp, so nothing done there can undo them,
    // and before loadEngine, which passes the table on to the plug-in through the harness.
    table_.slot[45] = reinterpret_cast<void*>(&qv7Extra);
    table_.slot[31] = reinterpret_cast<void*>(&qv7LockedLogRecorder);
    table_.slot[59] = reinterpret_cast<void*>(&recordPackage);
  }
  // What was logged since the last look, masks and all.
  std::vector<LoggedLine> seen() { return qv7TakeLines(); }
  // Mask and text must both match exactly, the line end included; a part of a line is not enough.
  bool saw(const std::vector<LoggedLine>& l, const LoggedLine& line)
  {
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  void TearDown() override
  {
    // There is no root when the load failed, when SetUp stopped early or when the test has
    // unloaded the engine itself; unload is called only for an engine still running. It comes
    // before the base's TearDown, while the machine is still set up.
    if (kivoRoot) kivoPlugin_qv7engine.unload();
    Os2dTest::TearDown();  // restores nothing when the servers did not start
    // With an error code remove_all reports a failure instead of throwing, so a leftover file does
    // not turn into a failed test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Empties the records first, so that row, type and binding indexes count from 0 on a second load
  // too. The load must answer 0 even when the engine could not start; that case shows only in
  // kivoRoot and in the lines. The lines are kept in loaded_ because seen() hands them out once.
  void loadEngine()
  {
    pluginRecord().rows.clear();
    packages().clear();
    os2dRecord().types.clear();
    os2dRecord().bindings.clear();
    clearOutput();
    ASSERT_EQ(loadPlugin(kivoPlugin_qv7engine.load), 0);
    loaded_ = seen();
  }
  std::vector<LoggedLine> loaded_;  // the load's lines

  std::string dir_;
  // As members the servers are destroyed only after TearDown has run, so the display and the bus
  // outlast the engine's unload.
  PrivateBus bus_;
  XvfbServer x_;
};

TEST_F(Qv7Load, TheEngineLoadsAfterTheWindowAndRegistersItsPackageTypesAndEvents)
{
  // The second round loads into the same machine after an unload, so anything the first round
  // leaves behind shows up as a difference.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    // A value the load must overwrite: the -1 checked below can then come only from this load, not
    // from an earlier one.
    QV7plugin.lastMousePos[0] = QV7plugin.lastMousePos[1] = 5;
    loadEngine();
    EXPECT_EQ(QV7plugin.lastMousePos[0], -1);
    EXPECT_EQ(QV7plugin.lastMousePos[1], -1);
    // A fatal failure in loadEngine returns only from loadEngine, so the test checks for itself
    // that there is an engine to go on with.
    ASSERT_NE(kivoRoot, nullptr);
    EXPECT_EQ(kivoRoot, QV7::SRoot::getSingletonPtr());

    // Only mask 16 lines that begin with " >" are compared; anything else the load logs may vary
    // freely.
    std::vector<std::string> traced;
    for (const LoggedLine& l : loaded_)
      if (l.mask == 16 && l.text.rfind(" >", 0) == 0) traced.push_back(l.text);
    EXPECT_EQ(traced, (std::vector<std::string>{" > Start loading Plugin QV7Engine dll\n",
                                                " > Creating QV7Engine Root\n", " > Choosed Renderer\n",
                                                " > OpenGL renderer selected\n",
                                                " > Plugin QV7Engine successfully loaded\n"}));

    // "QV7Kivo.pkg", then the packages the loaders register, in their
    // order (the scene package's rows follow the core's).
    EXPECT_EQ(packages(), (std::vector<std::string>{"QV7Kivo.pkg", "QV7Maths.pkg", "QV7Res.pkg", "QV7Viewport.pkg",
                                                    "QV7Light.pkg", "QV7Camera.pkg", "QV7Anim.pkg", "QV7Object.pkg",
                                                    "QV7Scene.pkg", "QV7Mat.pkg", "QV7Phys.pkg", "QV7Particle.pkg", "QV7FLH.pkg",
                                                    "QV7BmpWidget.pkg", "QV7Wwidget.pkg", "QV7Bone.pkg", "QV7Entity.pkg",
                                                    "QV7Line.pkg", "QV7CubeMap.pkg", "QV7RefMap.pkg",
                                                    "QV7Rtt.pkg", "QV7Env.pkg",
                                                    "QV7Lighting.pkg", "QV7Terrain.pkg", "QV7Vpointer.pkg",
                                                    "QV7Widget.pkg", "QV7Log.pkg"}));
    const std::vector<RegisteredRow>& rows = pluginRecord().rows;
    // The core package has 151 rows: 15 types (0 to 14), 69 natives (15 to 83) and 67 constants
    // (84 to 150). The assertion is fatal because the loops below index those ranges directly. A
    // new core row moves every range after it.
    ASSERT_EQ(rows.size(), 151u + QV7_MATHS_ROWS + QV7_RESOURCES_ROWS + QV7_VIEWPORT_ROWS + QV7_LIGHT_ROWS +
                               QV7_CAMERA_ROWS + QV7_ANIM_ROWS + QV7_OBJECT_ROWS + QV7_SCENE_ROWS + QV7_MATERIAL_ROWS +
                               QV7_BONE_ROWS + QV7_FLASH_CONTROL_ROWS + QV7_BITMAP_WIDGET_ROWS +
                               QV7_WINDOW_WIDGET_ROWS + QV7_ENTITY_ROWS + QV7_LIGHTING_ROWS + QV7_TERRAIN_ROWS +
                               QV7_VIRTUAL_POINTER_ROWS + QV7_WIDGET_ROWS + QV7_LOG_ROWS + QV7_LINE_ROWS +
                               QV7_PARTICLE_ROWS + QV7_RTT_ROWS + QV7_PHYSICS_ROWS + QV7_CUBEMAP_ROWS +
                               QV7_REFMAP_ROWS + QV7_ENV_ROWS);
    // The type names the package declares to scripts, in row order. They are not the list of
    // object types created at load, further down: QV7_PHYSICCB, QV7_OVERLAY and QV7_FLASH_CONTROL
    // are only here, QV7_PHYSICMATERIALPAIR and QV7_WIDGET only there.
    const char* const types[] = {"QV7_SCENE",     "QV7_VIEWPORT",  "QV7_OBJECT",          "QV7_TERRAIN",
                                 "QV7_ANIM",      "QV7_ANIMTRACK", "QV7_PHYSICBODY",      "QV7_PHYSICCONTRAINT",
                                 "QV7_MATERIAL",  "QV7_TEXTURE",   "QV7_PHYSICMATERIAL",  "QV7_PHYSICCB",
                                 "QV7_OVERLAY",   "QV7_FLASH_CONTROL", "QV7_BUFFER"};
    for (int i = 0; i < 15; i++) EXPECT_EQ(rows[i], (RegisteredRow{types[i], -3, "", 0}));
    for (int i = 15; i < 84; i++) {
      EXPECT_EQ(rows[i].name.rfind("QV7", 0), 0u) << rows[i].name;
      // The argument count and the signature are written separately in a row and must agree. A
      // nested list or function type counts as one argument: "fun [QV7_BUFFER fun [QV7_BUFFER u0]
      // u1 u0] QV7_BUFFER" takes 3.
      EXPECT_EQ(rows[i].argc, qv7sig::arity(rows[i].signature)) << rows[i].name << " " << rows[i].signature;
    }
    EXPECT_EQ(rows[15].name, "QV7ResetEngine");
    EXPECT_EQ(rows[83].name, "QV7SetSlicePlane");
    const std::map<std::string, std::pair<int, std::string>> spot = {
        {"QV7BufferCreate", {6, "fun [Chn ObjWin I I I I] QV7_BUFFER"}},
        {"QV7CbStereoUpdated", {3, "fun [QV7_BUFFER fun [QV7_BUFFER u0] u1 u0] QV7_BUFFER"}},
        {"QV7BufferSetStereoMeshes",
         {3, "fun [QV7_BUFFER [[[[F F F] [[F F] r1] F F] r1] [I r1]] [[[[F F F] [[F F] r1] F F] r1] [I r1]]] I"}},
        {"QV7GetMultisamplingMode", {1, "fun [I] [S r1]"}},
        {"QV7DebugDisplayProperties", {7, "fun [QV7_SCENE QV7_VIEWPORT QV7_MATERIAL I [I I] [I I] I] I"}},
    };
    for (const RegisteredRow& r : rows)
      if (spot.count(r.name)) { EXPECT_EQ(std::make_pair(r.argc, r.signature), spot.at(r.name)) << r.name; }
    const std::pair<const char*, int> constants[] = {
        {"QV7_DIRECTX_RENDERER", 0},   {"QV7_OPENGL_RENDERER", 2},    {"QV7_METAL_RENDERER", 5},
        {"QV7_LL_LOW", 4},             {"QV7_SM_OPENXR", 14},         {"QV7_SM_DUALOUTPUT", 0},
        {"QV7_EMITTER_RING", 64},      {"QV7_OBJECT_MOUSE_FOREGROUND", 4}};
    for (int i = 84; i < 151; i++) {
      EXPECT_EQ(rows[i].argc, -1) << rows[i].name;
      EXPECT_EQ(rows[i].signature, "I") << rows[i].name;
    }
    EXPECT_EQ(rows[84].name, "QV7_DIRECTX_RENDERER");
    EXPECT_EQ(rows[150].name, "QV7_OBJECT_MOUSE_FOREGROUND");
    for (const auto& [name, value] : constants) {
      auto it = std::find_if(rows.begin(), rows.end(), [&](const RegisteredRow& r) { return r.name == name; });
      ASSERT_NE(it, rows.end()) << name;
      // The machine keeps an integer n as 2n, so QV7_EMITTER_RING, 64 to a script, is 128 in its
      // row.
      EXPECT_EQ(it->value, 2 * value) << name << ": stored tagged";
    }

    // Types after the 2-D plug-in's, consecutive, flag 1.
    const std::vector<TypeCall>& t = os2dRecord().types;
    // Name and number of reflexes, in the order of QV7plugin.types.
    const std::pair<const char*, int> kTypes[] = {
        {"QV7_SCENE", 4},           {"QV7_OBJECT", 2},         {"QV7_TERRAIN", 0},      {"QV7_ANIM", 1},
        {"QV7_ANIMTRACK", 0},       {"QV7_MATERIAL", 0},       {"QV7_TEXTURE", 0},      {"QV7_VIEWPORT", 0},
        {"QV7_PHYSICMATERIAL", 0},  {"QV7_PHYSICMATERIALPAIR", 4}, {"QV7_PHYSICBODY", 1}, {"QV7_PHYSICCONTRAINT", 0},
        {"QV7_WIDGET", 24},         {"QV7_BUFFER", 5}};
    // The log package's own type follows the engine's.
    ASSERT_EQ(t.size(), 15u);
    EXPECT_EQ(t[14].name, "QV7_LOGS");
    EXPECT_EQ(t[14].reflexes, 1);
    EXPECT_EQ(t[14].flag, 1);
    EXPECT_EQ(t[14].number, t[13].number + 1);
    for (int i = 0; i < 14; i++) {
      EXPECT_EQ(t[i].name, kTypes[i].first);
      EXPECT_EQ(t[i].reflexes, kTypes[i].second) << t[i].name;
      EXPECT_EQ(t[i].flag, 1) << t[i].name;
      // The first load's right after the 2-D plug-in's (video's type last); a reload's follow on.
      EXPECT_EQ(t[i].number, (round == 0 ? OBJtypebyname("OBJTYPVIDEO") + 1 : t[0].number) + i) << t[i].name;
      // Natives and tests reach a type through this array, so its order must be the order of
      // creation.
      EXPECT_EQ(QV7plugin.types[i], t[i].number);
    }
    // The buffer events, then the animation package's, the object
    // package's, the scene package's, the physics package's, the widget
    // package's and the log package's.
    const std::vector<EventBinding>& b = os2dRecord().bindings;
    ASSERT_EQ(b.size(), 5u + 1u + 1u + QV7_SCENE_EVENTS + QV7_PHYSICS_EVENTS + QV7_WIDGET_EVENTS + 1u);
    const OBJeventHook physicsHooks[QV7_PHYSICS_EVENTS] = {
        getMaterialOverlapStartedCallback, getMaterialOverlapEndedCallback, getMaterialContactCallback,
        getPhysicsImpulseHitCallback};
    for (int i = 0; i < QV7_PHYSICS_EVENTS; i++) {
      // The physics events start after 5 buffer events, 1 of the animation package, 1 of the
      // object package and those of the scene package. A package that binds one more event before
      // them moves this offset.
      const EventBinding& e = b[5 + 1 + 1 + QV7_SCENE_EVENTS + i];
      EXPECT_EQ(e.number, QV7physicsPkg.events[i]) << i;
      EXPECT_EQ(e.hook, physicsHooks[i]) << i;
    }
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(b[i].number, QV7plugin.events[i]);
      if (i) { EXPECT_EQ(b[i].number, b[0].number + i); }
      // Each pair of buffer hooks must differ; two events bound to one hook would still pass the
      // number checks.
      for (int j = 0; j < i; j++) EXPECT_NE(b[i].hook, b[j].hook);
    }

    // Scripts name the constants and the natives.
    EXPECT_EQ(run("fun main() = [QV7_OPENGL_RENDERER QV7_SM_OPENXR QV7_OBJECT_MOUSE_FOREGROUND];;"), "[2 14 4]");
    // Takes the lines logged so far, so that they do not stand at the head of the list compared
    // after the unload.
    seen();
    // The constant reaches the native as 2, and the multisampling answer is a list of strings, not
    // of integers.
    EXPECT_EQ(run("fun main() = QV7GetMultisamplingMode QV7_OPENGL_RENDERER;;"), "[\"0\" [\"4\" nil]]");

    EXPECT_EQ(kivoPlugin_qv7engine.unload(), 0);
    // Both ways to the root must be cleared: the next round expects the two to agree again, and
    // TearDown takes a null kivoRoot as already unloaded.
    EXPECT_EQ(kivoRoot, nullptr);
    EXPECT_EQ(QV7::SRoot::getSingletonPtr(), nullptr);
    std::vector<std::string> end;
    for (const LoggedLine& l : seen())
      if (l.mask == 16) end.push_back(l.text);
    // The whole list is compared, so the order of the cleanup is fixed: the Ogre root goes before
    // the Ogre plug-ins are unloaded, and "Done" comes last.
    EXPECT_EQ(end, (std::vector<std::string>{
                       " > Destroy QV7Engine Resources\n", " > Deleting Root QV7Engine\n",
                       "QV7Root cleanup : keyboardHook\n", "QV7Root cleanup : pluginManager\n",
                       "QV7Root cleanup : widgetManager\n", "QV7Root cleanup : bitmapWidgetFactory\n",
                       "QV7Root cleanup : LogListener\n", "QV7Root cleanup : dummyWindow\n",
                       "QV7Root cleanup : resourceLoader\n", "QV7Root cleanup : ogreRoot\n",
                       "QV7Root cleanup : UnloadOgrePlugins\n", "QV7Root cleanup : Done\n"}));
  }
  // The 26 loaders match the 26 packages after "QV7Kivo.pkg": index 0 is the maths package, index
  // 25 the log package.
  EXPECT_STREQ(QV7packageLoaderNames[0], "KIVOloadMaths");
  EXPECT_STREQ(QV7packageLoaderNames[25], "KIVOloadLogs");
}

// A 2-D window without a render window: the configuration hook the 2-D
// plug-in calls after a resize finds none and does nothing.
TEST_F(Qv7Load, TheWindowConfigurationHookLeavesAWindowWithoutARenderWindow)
{
  loadEngine();
  ASSERT_NE(kivoRoot, nullptr);
  // The script answers 1 whatever _CRwindow gives, so the window itself is checked on the next
  // line.
  EXPECT_EQ(run("fun main() = _CRwindow _channel nil 0 0 4 300 nil \"T\"; 1;;"), "1");
  ASSERT_NE(D2.hLastWindow, nullptr);
  EXPECT_EQ(kivoPlugin_qv7engine.windowConfiguration(&m, handleOf(D2.hLastWindow)), 0);
  // The hook must not make a render window as a side effect either.
  EXPECT_TRUE(kivoRoot->GetRenderWindowList().empty());
}

// Without a display the engine does not start: its package is not there.
TEST_F(Qv7Load, WithoutADisplayTheEngineRegistersNothing)
{
  // Replaces the display SetUp had named. The next test is not affected, because SetUp sets the
  // variable again.
  setenv("DISPLAY", "", 1);
  loadEngine();
  EXPECT_EQ(kivoRoot, nullptr);
  EXPECT_TRUE(pluginRecord().rows.empty());
  EXPECT_TRUE(os2dRecord().types.empty());
  EXPECT_TRUE(saw(loaded_, {16, "An exception has occurred: No supported render system found!\n"}))
      << ::testing::PrintToString(loaded_);
  EXPECT_TRUE(saw(loaded_, {16, "[ERROR] >  Kivo window initialization fail!\n"}));
  // Without the package the constant is an unknown name, so the script fails to load and the
  // answer begins with "<load" instead of being a value.
  EXPECT_EQ(run("fun main() = QV7_OPENGL_RENDERER;;").rfind("<load", 0), 0u);
  // The main loop hook can still be called after a failed start and must answer 0 with no root.
  EXPECT_EQ(kivoPlugin_qv7engine.mainLoop(&m), 0);
}

}  // namespace
