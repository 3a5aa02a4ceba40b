// "QV7Viewport.pkg" in process: its 81 rows, the checks of nil and dead
// viewports with their lines, the three ways flags are read, creation's
// refusals, the object that cannot be made, the sizes a capture refuses
// and what a capture puts back, through scripts on the engine on Xvfb.
#include <OgreCamera.h>
#include <OgreCompositorManager.h>
#include <OgreTextureManager.h>

#include <cmath>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/compositor/tests/qv7_compositor_scripts.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

// The rows are compared in this order, so a new constant belongs at its place in the package and
// in the count asserted below. The absent technique is -1 because 0 already names one.
const Qv7ExpectedConstant kConstants[] = {
    {"QV7_SSAO_TECHNIQUE_NONE", -1},         {"QV7_SSAO_TECHNIQUE_CRYTEK", 0},
    {"QV7_SSAO_TECHNIQUE_HEMISPHERIC", 1},   {"QV7_SSAO_TECHNIQUE_CREASE_SHADING", 2},
    {"QV7_SSAO_FILTER_NONE", 0},             {"QV7_SSAO_FILTER_BOX", 1},
    {"QV7_SSAO_FILTER_BOX_SMART", 2},        {"QV7_SSAO_DEBUG_MODE_NONE", 0},
    {"QV7_SSAO_DEBUG_MODE_DEPTH", 1},        {"QV7_SSAO_DEBUG_MODE_NORMAL", 2},
    {"QV7_SSAO_DEBUG_MODE_POSITION", 3},     {"QV7_SSAO_DEBUG_MODE_SSAO_ONLY", 4},
    {"QV7_COMPOSITOR_PASS_CLEAR", 0},        {"QV7_COMPOSITOR_PASS_STENCIL", 1},
    {"QV7_COMPOSITOR_PASS_RENDERSCENE", 2},  {"QV7_COMPOSITOR_PASS_RENDERQUAD", 3},
    {"QV7_COMPOSITOR_PASS_RENDER_CUSTOM", 4},
};
// The viewport natives, then those of the post effects.
const Qv7ExpectedNative kNatives[] = {
    {"QV7ViewportCreate", "fun [Chn QV7_BUFFER QV7_OBJECT F F F F I] QV7_VIEWPORT"},
    {"QV7ViewportDestroy", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportResize", "fun [QV7_VIEWPORT I I] I"},
    {"QV7ViewportGetPriority", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportGetShadowEnabled", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetPositionSize", "fun [QV7_VIEWPORT F F F F] I"},
    {"QV7ViewportSetShadowEnabled", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportSetDeferredEnabled", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetDeferredEnabled", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportGetDeferredAntiAliasingMode", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetDeferredAntiAliasingMode", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetDeferredDebugMode", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetDeferredDebugMode", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetPositionSize", "fun [QV7_VIEWPORT] [F F F F]"},
    {"QV7ViewportGetPixelPositionSize", "fun [QV7_VIEWPORT] [I I I I]"},
    {"QV7ViewportGetCamera", "fun [QV7_VIEWPORT] QV7_OBJECT"},
    {"QV7ViewportSetBackgroundColor", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetBackgroundColor", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetMaterialScheme", "fun [QV7_VIEWPORT S] I"},
    {"QV7ViewportGetMaterialScheme", "fun [QV7_VIEWPORT] S"},
    {"QV7ViewportSetClearDepth", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetClearDepth", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetClearColor", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetClearColor", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetSkyEnable", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetSkyEnable", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetOverlayEnable", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetOverlayEnable", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetVisibilityMask", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetVisibilityMask", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetVisibilityMaskIndexEnable", "fun [QV7_VIEWPORT I I] I"},
    {"QV7ViewportGetVisibilityMaskIndexEnable", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetPixelPositionFromWorldPos", "fun [QV7_VIEWPORT [F F F]] [I I]"},
    {"QV7ViewportGetWorldPosFromPixelPosition", "fun [QV7_VIEWPORT I I F] [[F F F] [F F F]]"},
    {"QV7ViewportGetTriangleCount", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportGetBatchCount", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportWriteContent", "fun [QV7_VIEWPORT W I I I I] I"},
    {"QV7ViewportSetHDREnabled", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetHDREnabled", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetHDRBlurAmount", "fun [QV7_VIEWPORT F] I"},
    {"QV7ViewportSetHDREffectAmount", "fun [QV7_VIEWPORT F] I"},
    {"QV7ViewportSetHDRGamma", "fun [QV7_VIEWPORT F] I"},
    {"QV7ViewportSetSSAOEnabled", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetSSAOEnabled", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetSSAOTechnique", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetSSAOTechnique", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetSSAOTechniqueParameters", "fun [QV7_VIEWPORT I [[S F] r1]] I"},
    {"QV7ViewportGetSSAOTechniqueParameters", "fun [QV7_VIEWPORT I] [[S [S F F F]] r1]"},
    {"QV7ViewportSetSSAOTechniqueParameterValue", "fun [QV7_VIEWPORT I S F] I"},
    {"QV7ViewportGetSSAOTechniqueParameterValue", "fun [QV7_VIEWPORT I S] F"},
    {"QV7ViewportSetSSAOFilter", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetSSAOFilter", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportSetSSAODebugMode", "fun [QV7_VIEWPORT I] I"},
    {"QV7ViewportGetSSAODebugMode", "fun [QV7_VIEWPORT] I"},
    {"QV7ViewportAddCompositor", "fun [QV7_VIEWPORT S S] I"},
    {"QV7ViewportListEnabledCompositors", "fun [QV7_VIEWPORT] [S r1]"},
    {"QV7ViewportRemoveCompositor", "fun [QV7_VIEWPORT S] I"},
    {"QV7CompositorSetEnable", "fun [QV7_VIEWPORT S I] I"},
    {"QV7CompositorGetEnable", "fun [QV7_VIEWPORT S] I"},
    {"QV7CompositorGetNumTechniques", "fun [QV7_VIEWPORT S] I"},
    {"QV7CompositorGetNumTargets", "fun [QV7_VIEWPORT S I] I"},
    {"QV7CompositorGetNumPasses", "fun [QV7_VIEWPORT S I I] I"},
    {"QV7CompositorGetPassType", "fun [QV7_VIEWPORT S I I I] I"},
    {"QV7CompositorGetMaterial", "fun [QV7_VIEWPORT S I I I] I"},
};

// `_cam scene name`: a camera of the engine's own making and its object, so
// that these tests need no camera natives.
int makeCamera(Mmachine* m)
{
  // Arguments come off the stack last one first: the name, then the scene.
  const int32_t name = MMpull(m);
  auto* scene = static_cast<SScene*>(ww.MMreadPointer(m, MMpull(m)));
  SCamera* camera = scene->CreateCamera(scriptStringAt(m, name));
  // The channel is the tagged integer 7, the same one the tests pass when they call
  // QV7ViewportCreate directly. The scene is handed over as well, next to the camera the new
  // object stands for.
  return createObject(m, ITOO(7), camera, scene);
}

// Put into the kernel table in place of the allocator, it refuses each request with -1, whatever
// the size.
int failingMalloc(Mmachine*, int32_t, int32_t) { return -1; }

// A scene "main" with the cameras cam (at (0, 0, 5), looking down -Z) and
// cam2, a node n and a sphere ball of radius 1 at the origin; v shows cam
// over the whole buffer b, and dead was a viewport of cam2, destroyed.
const char* const kScene =
    "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof cam2 = QV7_OBJECT;;\n"
    "typeof n = QV7_OBJECT;; typeof ball = QV7_OBJECT;; typeof v = QV7_VIEWPORT;; typeof dead = QV7_VIEWPORT;;\n"
    "fun main() =\n"
    "  set b = _buf; set s = QV7SceneCreate _channel \"main\";\n"
    "  set cam = _cam s \"cam\"; set cam2 = _cam s \"cam2\";\n"
    "  set n = QV7SceneNodeCreate s \"n\"; set ball = QV7SphereCreate s nil \"ball\" 1.0 32 32;\n"
    "  set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 0;\n"
    "  set dead = QV7ViewportCreate _channel b cam2 0.0 0.0 0.5 0.5 0;\n"
    "  QV7ViewportDestroy dead;\n"
    "  1;;";

// Fixture for the viewport tests. SetUp builds the scene of kScene through scripts and keeps C++
// pointers to the same things, so a test can change something on one side and check it on the
// other. eval() and logged() run one script expression; restoreTable() undoes changes to the
// kernel table.
class Qv7ViewportNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    Qv7SceneNativesTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // asked for before going on.
    if (HasFatalFailure()) return;
    ASSERT_NE(create(), NIL);
    static const NativeDefinition rows[] = {{"_cam", 2, "fun [QV7_SCENE S] QV7_OBJECT", makeCamera},
                                            {"_W", 1, "fun [S] W", pluginTestPath}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "qv7viewporttest", 2, rows), 0);
    // The environment with the two helper natives becomes the base one, so that kScene, run next,
    // finds _cam, and the tests' expressions find _W.
    m.tapeEnd[baseEnvSlot_] = env();
    // The script makes the scene, the camera and the viewport looked up below, so it has to run
    // first. Its last expression is 1, which tells a complete run from one that stopped.
    ASSERT_EQ(run(kScene), "1");
    s_ = scene("main");
    w_ = kivoRoot->GetRenderWindowList().begin()->second;
    cam_ = static_cast<SCamera*>(s_->GetNode("cam"));
    // The camera is moved here and not in the script. The projection, ray and picture tests all
    // count on the distance of 5 to the origin.
    cam_->SetPosition(Ogre::Vector3(0, 0, 5));
    v_ = held<SViewPort>(valueOf("v"));
    ASSERT_NE(v_, nullptr);
    // Takes the lines logged during the setup, so that a test does not find them among its own.
    seen();
  }
  void TearDown() override
  {
    // Comes before the base class cleans up, so that the cleanup does not run with an allocator a
    // test has replaced.
    restoreTable();
    Qv7SceneNativesTest::TearDown();
  }
  // The kernel's entries back, with the harness's recorders.
  void restoreTable()
  {
    // This fills the whole table, so the recorders have to be put in after it; the other way round
    // they would be overwritten and the harness would see no rows or log lines.
    SCinitCBm(&table_);
    table_.slot[24] = reinterpret_cast<void*>(&pluginHardpakRecorder);
    table_.slot[31] = reinterpret_cast<void*>(&qv7LockedLogRecorder);
    table_.slot[45] = reinterpret_cast<void*>(&qv7Extra);
    table_.slot[59] = reinterpret_cast<void*>(&pluginHardpak2Recorder);
  }
  // The value of an expression over the scene's globals, as show() renders
  // it.
  std::string eval(const std::string& expression)
  {
    // The counter is static and so runs on across tests: each expression gets a function name of
    // its own, vp0, vp1 and so on, and does not redefine an earlier one.
    static int serial = 0;
    const std::string name = "vp" + std::to_string(serial++);
    // A source that does not load gives "<load>" and one that does not run "<run>". No expected
    // value looks like these, so a typing error in an expression shows as a mismatch instead of
    // passing for nil.
    if (load("fun " + name + "() = " + expression + ";;", name.c_str()) != 0) return "<load>";
    if (ScriptTest::call(name.c_str()) != 1) return "<run>";
    return result;
  }
  // The lines the expression logs, with its value first.
  std::pair<std::string, std::vector<LoggedLine>> logged(const std::string& expression)
  {
    // Reading the log also empties it. Dropping the older lines first leaves just those of this
    // expression for the second call.
    seen();
    std::string r = eval(expression);
    return {r, seen()};
  }
  // Frames enough for the window to show what its viewports draw.
  void draw()
  {
    for (int i = 0; i < 2; i++) frame();
  }
  // The place where files written through _W are looked for.
  std::string pathIn(const std::string& name) const { return dir_ + "/run/" + name; }

  SScene* s_ = nullptr;
  SWindow* w_ = nullptr;
  SCamera* cam_ = nullptr;
  // The fixture does not delete what these four point to. A test that destroys the camera or the
  // viewport through a script must not use the matching pointer afterwards.
  SViewPort* v_ = nullptr;
};

// The capture's failure lines (mask 2, no newline) among the renderer's.
int failures(const std::vector<LoggedLine>& lines)
{
  // rfind with position 0 matches at the start only. The test of the last character comes after
  // it, when the text is known not to be empty.
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const LoggedLine& l) {
    return l.mask == 2 && l.text.rfind("QV7ViewportWriteContent failed :", 0) == 0 && l.text.back() != '\n';
  }));
}

// The blank before the newline belongs to the text: lines are compared whole, with their mask, so
// this one and the next differ for the tests although both report a null viewport.
const LoggedLine kVpNull{16, "vp is NULL \n"};
const LoggedLine kViewportNull{16, "Viewport is NULL \n"};

}  // namespace

TEST_F(Qv7ViewportNativesTest, TheTableHasItsRowsInOrderWithTheirValuesCountsAndSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // Checked at compile time: 17 constants and 64 natives make the 81 rows, so a row added on one
  // side only stops the build.
  static_assert(std::size(kConstants) == 17 && std::size(kNatives) == 64 && 17 + 64 == QV7_VIEWPORT_ROWS);
  qv7ExpectPackageRows(rows, kConstants, kNatives);
  // Scripts name the constants.
  EXPECT_EQ(eval("[QV7_SSAO_TECHNIQUE_NONE QV7_SSAO_DEBUG_MODE_SSAO_ONLY QV7_COMPOSITOR_PASS_RENDER_CUSTOM]"),
            "[-1 4 4]");
}

// Each native given a nil or a dead viewport, or a nil value it needs: nil,
// with exactly the lines listed.
TEST_F(Qv7ViewportNativesTest, NilAndDeadViewportsGiveNilWithTheirLines)
{
  struct Case {
    const char* source;
    std::vector<LoggedLine> lines;
  };
  // The same native can answer a nil and a dead viewport differently: most setters say nothing
  // about nil but log a dead one. QV7ViewportResize gives one and the same line for a nil viewport
  // and for a size that is nil, zero or negative, so that line does not tell which argument was
  // refused.
  const Case cases[] = {
      // A nil viewport, logged by these natives only.
      {"QV7ViewportDestroy nil", {kVpNull}},
      {"QV7ViewportGetPriority nil", {kVpNull}},
      {"QV7ViewportGetShadowEnabled nil", {kVpNull}},
      {"QV7ViewportGetTriangleCount nil", {kVpNull}},
      {"QV7ViewportGetBatchCount nil", {kVpNull}},
      {"QV7ViewportGetDeferredEnabled nil", {kVpNull}},
      {"QV7ViewportGetDeferredAntiAliasingMode nil", {kVpNull}},
      {"QV7ViewportGetDeferredDebugMode nil", {kVpNull}},
      {"QV7ViewportResize nil 10 10", {{16, "viewport is NULL \n"}}},
      {"QV7ViewportWriteContent nil _W \"x.png\" 10 10 0 0", {{2, "QV7ViewportWriteContent : viewport is NIL \n"}}},
      {"QV7ViewportSetPositionSize nil 0.0 0.0 1.0 1.0", {}},
      {"QV7ViewportSetShadowEnabled nil 1", {}},
      {"QV7ViewportSetDeferredEnabled nil 1", {}},
      {"QV7ViewportSetDeferredAntiAliasingMode nil 1", {}},
      {"QV7ViewportSetDeferredDebugMode nil 1", {}},
      {"QV7ViewportGetPositionSize nil", {}},
      {"QV7ViewportGetPixelPositionSize nil", {}},
      {"QV7ViewportGetCamera nil", {}},
      {"QV7ViewportSetBackgroundColor nil 0", {}},
      {"QV7ViewportGetBackgroundColor nil", {}},
      {"QV7ViewportSetMaterialScheme nil \"x\"", {}},
      {"QV7ViewportGetMaterialScheme nil", {}},
      {"QV7ViewportSetClearDepth nil 1", {}},
      {"QV7ViewportGetClearDepth nil", {}},
      {"QV7ViewportSetClearColor nil 1", {}},
      {"QV7ViewportGetClearColor nil", {}},
      {"QV7ViewportSetSkyEnable nil 1", {}},
      {"QV7ViewportGetSkyEnable nil", {}},
      {"QV7ViewportSetOverlayEnable nil 1", {}},
      {"QV7ViewportGetOverlayEnable nil", {}},
      {"QV7ViewportSetVisibilityMask nil 1", {}},
      {"QV7ViewportGetVisibilityMask nil", {}},
      {"QV7ViewportSetVisibilityMaskIndexEnable nil 1 1", {}},
      {"QV7ViewportGetVisibilityMaskIndexEnable nil 1", {}},
      {"QV7ViewportGetPixelPositionFromWorldPos nil [0.0 0.0 0.0]", {}},
      {"QV7ViewportGetWorldPosFromPixelPosition nil 1 1 1.0", {}},
      // A nil value the native needs.
      {"QV7ViewportResize v 0 10", {{16, "viewport is NULL \n"}}},
      {"QV7ViewportResize v 10 nil", {{16, "viewport is NULL \n"}}},
      {"QV7ViewportResize v 10 (-3)", {{16, "viewport is NULL \n"}}},
      {"QV7ViewportSetPositionSize v 0.0 nil 1.0 1.0", {kVpNull}},
      {"QV7ViewportSetPositionSize v 0.0 0.0 1.0 nil", {kVpNull}},
      {"QV7ViewportWriteContent v nil 10 10 0 0", {{2, "QV7ViewportWriteContent : file path is NIL \n"}}},
      {"QV7ViewportSetBackgroundColor v nil", {}},
      {"QV7ViewportSetMaterialScheme v nil", {}},
      {"QV7ViewportSetSkyEnable v nil", {}},
      {"QV7ViewportSetOverlayEnable v nil", {}},
      {"QV7ViewportSetVisibilityMaskIndexEnable v nil 1", {}},
      {"QV7ViewportGetVisibilityMaskIndexEnable v nil", {}},
      {"QV7ViewportGetPixelPositionFromWorldPos v nil", {}},
      {"QV7ViewportGetPixelPositionFromWorldPos v [1.0 nil 0.0]", {}},
      {"QV7ViewportGetWorldPosFromPixelPosition v nil 1 1.0", {}},
      {"QV7ViewportGetWorldPosFromPixelPosition v 1 nil 1.0", {}},
      // A dead viewport: every native with its line.
      {"QV7ViewportDestroy dead", {kVpNull}},
      {"QV7ViewportResize dead 10 10", {kVpNull}},
      {"QV7ViewportGetPriority dead", {kVpNull}},
      {"QV7ViewportGetShadowEnabled dead", {kVpNull}},
      {"QV7ViewportSetPositionSize dead 0.0 0.0 1.0 1.0", {kVpNull}},
      {"QV7ViewportSetShadowEnabled dead 1", {kVpNull}},
      {"QV7ViewportSetDeferredEnabled dead 1", {kVpNull}},
      {"QV7ViewportGetDeferredEnabled dead", {kVpNull}},
      {"QV7ViewportGetDeferredAntiAliasingMode dead", {kVpNull}},
      {"QV7ViewportSetDeferredAntiAliasingMode dead 1", {kVpNull}},
      {"QV7ViewportGetDeferredDebugMode dead", {kVpNull}},
      {"QV7ViewportSetDeferredDebugMode dead 1", {kVpNull}},
      {"QV7ViewportGetPositionSize dead", {kVpNull}},
      {"QV7ViewportGetPixelPositionSize dead", {kVpNull}},
      {"QV7ViewportGetCamera dead", {kVpNull}},
      {"QV7ViewportSetBackgroundColor dead 0", {kVpNull}},
      {"QV7ViewportGetBackgroundColor dead", {kViewportNull}},
      {"QV7ViewportSetMaterialScheme dead \"x\"", {kViewportNull}},
      {"QV7ViewportGetMaterialScheme dead", {kVpNull}},
      {"QV7ViewportSetClearDepth dead 1", {kViewportNull}},
      {"QV7ViewportGetClearDepth dead", {kViewportNull}},
      {"QV7ViewportSetClearColor dead 1", {kViewportNull}},
      {"QV7ViewportGetClearColor dead", {kViewportNull}},
      {"QV7ViewportSetSkyEnable dead 1", {kVpNull}},
      {"QV7ViewportGetSkyEnable dead", {kVpNull}},
      {"QV7ViewportSetOverlayEnable dead 1", {kVpNull}},
      {"QV7ViewportGetOverlayEnable dead", {kVpNull}},
      {"QV7ViewportSetVisibilityMask dead 1", {kVpNull}},
      {"QV7ViewportGetVisibilityMask dead", {kVpNull}},
      {"QV7ViewportSetVisibilityMaskIndexEnable dead 1 1", {kVpNull}},
      {"QV7ViewportGetVisibilityMaskIndexEnable dead 1", {kVpNull}},
      {"QV7ViewportGetPixelPositionFromWorldPos dead [0.0 0.0 0.0]", {kVpNull}},
      {"QV7ViewportGetWorldPosFromPixelPosition dead 1 1 1.0", {kVpNull}},
      {"QV7ViewportGetTriangleCount dead", {kVpNull}},
      {"QV7ViewportGetBatchCount dead", {kVpNull}},
      {"QV7ViewportWriteContent dead _W \"x.png\" 10 10 0 0", {kVpNull}},
  };
  // Counted in the renderer, not in the engine's list, so that a viewport made below the engine
  // would be noticed too.
  const int before = w_->GetOgreRenderWindowPointer()->getNumViewports();
  for (const Case& c : cases) {
    const auto [r, lines] = logged(c.source);
    EXPECT_EQ(r, "nil") << c.source;
    // The whole list is compared: an additional line fails the case just as a missing one does.
    EXPECT_EQ(lines, c.lines) << c.source;
  }
  // Nothing was changed, made or written.
  EXPECT_EQ(w_->GetOgreRenderWindowPointer()->getNumViewports(), before);
  // One viewport is left, v; the dead one went from the list when the setup destroyed it.
  EXPECT_EQ(w_->GetViewportList().size(), 1u);
  // The refused calls for v asked for other sizes and places, yet it still covers the whole width
  // of 320 from the left edge.
  EXPECT_EQ(v_->GetWidthPixels(), 320);
  EXPECT_EQ(v_->GetLeft(), 0.0f);
  EXPECT_FALSE(fs::exists(pathIn("x.png")));

  // A live viewport's resize logs the buffer's size and the new relative size.
  const auto [r, lines] = logged("QV7ViewportResize v 160 60");
  EXPECT_EQ(r, "1");
  // 160 of 320 is 0.5 and 60 of 240 is 0.25. The line is counted, not compared with the full log,
  // so further lines beside it do no harm.
  EXPECT_EQ(count(lines, {16, "QV7ViewportResize 320 240 0.500000 0.250000\n"}), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(eval("QV7ViewportGetPixelPositionSize v"), "[0 0 160 60]");

  // The deferred natives say once that the mode is not there, and answer.
  for (const auto& [source, answer] : std::vector<std::pair<std::string, std::string>>{
           {"QV7ViewportSetDeferredEnabled v 1", "1"},
           {"QV7ViewportGetDeferredEnabled v", "0"},
           {"QV7ViewportGetDeferredAntiAliasingMode v", "0"},
           {"QV7ViewportSetDeferredAntiAliasingMode v nil", "1"},
           {"QV7ViewportGetDeferredDebugMode v", "0"},
           {"QV7ViewportSetDeferredDebugMode v 4", "1"}}) {
    const auto [got, said] = logged(source);
    EXPECT_EQ(got, answer) << source;
    // Each call logs the line once. The setters answer 1 even for nil, and the getters 0 even
    // right after a setter.
    EXPECT_EQ(said, (std::vector<LoggedLine>{{16, "Deferred mode is not available.\n"}})) << source;
  }
}

// Without a camera (its object destroyed) the ray natives log with mask 2
// and a capture is refused; the camera's object is nil.
TEST_F(Qv7ViewportNativesTest, AViewportWithoutCameraAnswersNil)
{
  // The native gives back the very object the script holds, not a second one for the same camera.
  EXPECT_EQ(eval("(QV7ViewportGetCamera v) == cam"), "1");
  EXPECT_EQ(eval("QV7ObjectDestroy cam"), "1");
  // Destroying the object also detaches the camera from the viewport, so the natives below meet a
  // viewport that is alive but shows nothing.
  EXPECT_EQ(v_->GetCamera(), nullptr);
  EXPECT_EQ(eval("QV7ViewportGetCamera v"), "nil");
  auto [r, lines] = logged("QV7ViewportGetWorldPosFromPixelPosition v 160 120 5.0");
  EXPECT_EQ(r, "nil");
  // Lines are compared letter by letter, so the wording here has to stay the same as the native's.
  EXPECT_EQ(lines, (std::vector<LoggedLine>{
                       {2, "QV7ViewportGetWorldPosFromPixelPosition : There is now active camera on viewport\n"}}));
  // The opposite direction, from world to pixel, needs the camera as well and gives nil.
  EXPECT_EQ(eval("QV7ViewportGetPixelPositionFromWorldPos v [0.0 0.0 0.0]"), "nil");
  std::tie(r, lines) = logged("QV7ViewportWriteContent v _W \"none.png\" 32 24 0 0");
  EXPECT_EQ(r, "nil");
  EXPECT_EQ(lines, (std::vector<LoggedLine>{{2, "QV7ViewportWriteContent failed :There is no camera on the viewport"}}));
  EXPECT_FALSE(fs::exists(pathIn("none.png")));
  // The count comes from the viewport itself and needs no camera: 0, not nil.
  EXPECT_EQ(eval("QV7ViewportGetTriangleCount v"), "0");
}

// Each flag read its way: sky and overlays nil-tested one-only, clearing
// one-only, shadows non-zero; masks and their bits.
TEST_F(Qv7ViewportNativesTest, FlagsAreReadOneOnlyNilTestedOrNonZero)
{
  // One step: the setter's source and its answer, then the getter's source and what it reads
  // afterwards.
  struct Case {
    const char* set;
    const char* answer;
    const char* get;
    const char* read;
  };
  // The steps share one viewport and their order matters. A nil for sky or overlays answers nil
  // and leaves the 1 set just before. The mask goes from 5 to 13 with bit 3, back to 5, to 1 when
  // the value 2 clears bit 2, to 0 and at last to bit 31 alone. Indexes wrap at 32: 35 means bit 3
  // and -1 means bit 31.
  const Case cases[] = {
      {"QV7ViewportSetSkyEnable v 2", "1", "QV7ViewportGetSkyEnable v", "0"},
      {"QV7ViewportSetSkyEnable v 1", "1", "QV7ViewportGetSkyEnable v", "1"},
      {"QV7ViewportSetSkyEnable v nil", "nil", "QV7ViewportGetSkyEnable v", "1"},
      {"QV7ViewportSetSkyEnable v (-1)", "1", "QV7ViewportGetSkyEnable v", "0"},
      {"QV7ViewportSetOverlayEnable v 2", "1", "QV7ViewportGetOverlayEnable v", "0"},
      {"QV7ViewportSetOverlayEnable v 1", "1", "QV7ViewportGetOverlayEnable v", "1"},
      {"QV7ViewportSetOverlayEnable v nil", "nil", "QV7ViewportGetOverlayEnable v", "1"},
      {"QV7ViewportSetOverlayEnable v 0", "1", "QV7ViewportGetOverlayEnable v", "0"},
      {"QV7ViewportSetClearDepth v 2", "1", "QV7ViewportGetClearDepth v", "0"},
      {"QV7ViewportSetClearDepth v 1", "1", "QV7ViewportGetClearDepth v", "1"},
      {"QV7ViewportSetClearDepth v nil", "1", "QV7ViewportGetClearDepth v", "0"},
      {"QV7ViewportSetClearColor v 1", "1", "QV7ViewportGetClearColor v", "1"},
      {"QV7ViewportSetClearColor v 2", "1", "QV7ViewportGetClearColor v", "0"},
      {"QV7ViewportSetClearColor v nil", "1", "QV7ViewportGetClearColor v", "0"},
      {"QV7ViewportSetShadowEnabled v 0", "1", "QV7ViewportGetShadowEnabled v", "0"},
      {"QV7ViewportSetShadowEnabled v 2", "1", "QV7ViewportGetShadowEnabled v", "1"},
      {"QV7ViewportSetShadowEnabled v 0", "1", "QV7ViewportGetShadowEnabled v", "0"},
      {"QV7ViewportSetShadowEnabled v nil", "1", "QV7ViewportGetShadowEnabled v", "1"},
      {"QV7ViewportSetShadowEnabled v 0", "1", "QV7ViewportGetShadowEnabled v", "0"},
      {"QV7ViewportSetShadowEnabled v (-1)", "1", "QV7ViewportGetShadowEnabled v", "1"},
      {"QV7ViewportSetVisibilityMask v 5", "1", "QV7ViewportGetVisibilityMask v", "5"},
      {"QV7ViewportSetVisibilityMask v nil", "1", "QV7ViewportGetVisibilityMask v", "-1"},
      {"QV7ViewportSetVisibilityMask v 5", "1", "QV7ViewportGetVisibilityMask v", "5"},
      {"QV7ViewportSetVisibilityMaskIndexEnable v 3 1", "1", "QV7ViewportGetVisibilityMaskIndexEnable v 3", "1"},
      {"QV7ViewportGetVisibilityMaskIndexEnable v 35", "1", "QV7ViewportGetVisibilityMask v", "13"},
      {"QV7ViewportSetVisibilityMaskIndexEnable v 35 0", "1", "QV7ViewportGetVisibilityMaskIndexEnable v 3", "0"},
      {"QV7ViewportSetVisibilityMaskIndexEnable v 2 2", "1", "QV7ViewportGetVisibilityMaskIndexEnable v 2", "0"},
      {"QV7ViewportSetVisibilityMaskIndexEnable v 0 nil", "1", "QV7ViewportGetVisibilityMask v", "0"},
      {"QV7ViewportSetVisibilityMaskIndexEnable v (-1) 1", "1", "QV7ViewportGetVisibilityMaskIndexEnable v 31", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.set), c.answer) << c.set;
    EXPECT_EQ(eval(c.get), c.read) << c.set;
  }
  // What the getters read is the engine's own state.
  EXPECT_EQ(v_->GetVisibilityMask(), 1u << 31);
  EXPECT_FALSE(v_->GetOgreViewPortPointer()->getOverlaysEnabled());
  EXPECT_FALSE(v_->GetOgreViewPortPointer()->getSkiesEnabled());
  EXPECT_TRUE(v_->GetOgreViewPortPointer()->getShadowsEnabled());
  // Depth and colour were both given nil last, which clears the flag; with neither left, the
  // viewport no longer clears on each frame.
  EXPECT_EQ(v_->GetOgreViewPortPointer()->getClearBuffers(), 0u);
  EXPECT_FALSE(v_->GetOgreViewPortPointer()->getClearEveryFrame());

  // The background as a colour integer; the scheme never empty.
  const int32_t green = (0xFF << 15) | 0x7E;
  // Green fills the eight bits from bit 15 and 0x7E the low ones. The getter returns the same
  // integer, so the low bits survive the way through the renderer's floating-point colour.
  EXPECT_EQ(call("QV7ViewportSetBackgroundColor", {valueOf("v"), ITOO(green)}), ITOO(1));
  EXPECT_EQ(v_->GetOgreViewPortPointer()->getBackgroundColour().g, 1.0f);
  EXPECT_EQ(call("QV7ViewportGetBackgroundColor", {valueOf("v")}), ITOO(green));
  EXPECT_EQ(eval("QV7ViewportSetMaterialScheme v \"Glow\""), "1");
  EXPECT_EQ(eval("QV7ViewportGetMaterialScheme v"), "\"Glow\"");
  EXPECT_EQ(eval("QV7ViewportSetMaterialScheme v \"\""), "1");
  // The renderer's viewport and the getter name the same state differently here: the renderer
  // holds the shader generator's scheme, while scripts are told "DefaultScheme".
  EXPECT_EQ(v_->GetOgreViewPortPointer()->getMaterialScheme(), "ShaderGeneratorDefaultScheme");
  EXPECT_EQ(eval("QV7ViewportGetMaterialScheme v"), "\"DefaultScheme\"");
}

// Places in relative units and pixels, priorities that follow the number of
// viewports, and projections of the camera at (0, 0, 5).
TEST_F(Qv7ViewportNativesTest, PlacesPrioritiesAndProjections)
{
  EXPECT_EQ(eval("QV7ViewportSetPositionSize v 0.5 0.5 0.5 0.5"), "1");
  // The native is called directly here, so that the floats can be compared as tagged words. 0.5
  // has an exact binary form, so equality is enough.
  const int32_t place = call("QV7ViewportGetPositionSize", {valueOf("v")});
  ASSERT_TRUE(ISREF(place));
  for (int i = 0; i < 4; i++) EXPECT_EQ(MMfetch(&m, OTOP(place), i), FTOO(0.5f)) << i;
  // Half of 320 by 240 is 160 by 120, both for the corner and for the size.
  EXPECT_EQ(eval("QV7ViewportGetPixelPositionSize v"), "[160 120 160 120]");
  EXPECT_EQ(eval("QV7ViewportSetPositionSize v 0.0 0.0 1.0 1.0"), "1");
  // 0.0 is the word 0.
  EXPECT_EQ(eval("let QV7ViewportGetPositionSize v -> [l t w h] in [l t]"), "[0 0]");

  // The priority argument is not used: each viewport goes above the others.
  EXPECT_EQ(eval("QV7ViewportGetPriority v"), "0");
  // The argument is 7 and the next one -2, but the priorities are 1 and 2, the number of viewports
  // already there.
  EXPECT_EQ(eval("QV7ViewportGetPriority QV7ViewportCreate _channel b cam2 0.0 0.0 0.5 0.5 7"), "1");
  EXPECT_EQ(eval("QV7ViewportGetPriority QV7ViewportCreate _channel b cam2 0.5 0.0 0.5 0.5 (-2)"), "2");

  // The origin lies straight ahead of the camera and falls on the middle of 320 by 240.
  EXPECT_EQ(eval("QV7ViewportGetPixelPositionFromWorldPos v [0.0 0.0 0.0]"), "[160 120]");
  // The point at z = 10 is behind a camera that stands at z = 5 and looks down -Z, so it has no
  // pixel.
  EXPECT_EQ(eval("QV7ViewportGetPixelPositionFromWorldPos v [0.0 0.0 10.0]"), "nil");
  const int32_t ray = call("QV7ViewportGetWorldPosFromPixelPosition", {valueOf("v"), ITOO(160), ITOO(120), FTOO(5.0f)});
  ASSERT_TRUE(ISREF(ray));
  // The answer is a pair: first the point at the given distance along the ray, then the ray's
  // direction.
  const int32_t point = MMfetch(&m, OTOP(ray), 0), direction = MMfetch(&m, OTOP(ray), 1);
  // The ray starts on the near plane, 0.1 in front of the camera.
  const Ogre::Vector3 at(0, 0, 5 - 0.1f - 5);
  // The point is (0, 0, -0.1): 5, less 0.1 for the near plane, less the distance of 5. The
  // direction is -Z.
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(OTOF(MMfetch(&m, OTOP(point), i)), at[i], 1e-5f) << i;
    EXPECT_NEAR(OTOF(MMfetch(&m, OTOP(direction), i)), i == 2 ? -1.0f : 0.0f, 1e-5f) << i;
  }
  // A nil distance is 0.0: the ray's origin.
  const int32_t origin = call("QV7ViewportGetWorldPosFromPixelPosition", {valueOf("v"), ITOO(160), ITOO(120), NIL});
  ASSERT_TRUE(ISREF(origin));
  // Without a distance the point stays on the near plane, at 5 - 0.1 = 4.9.
  EXPECT_NEAR(OTOF(MMfetch(&m, OTOP(MMfetch(&m, OTOP(origin), 0)), 2)), 4.9f, 1e-5f);

  // The last frame's counts: the sphere's triangles.
  draw();
  EXPECT_EQ(eval("QV7ViewportGetTriangleCount v"), std::to_string(v_->GetNumRenderedFaces()));
  // The ball is the only thing drawn, so the viewport's count has to equal the polygon count of
  // the ball.
  EXPECT_EQ(eval("QV7ViewportGetTriangleCount v"), eval("QV7ObjectGetPolygonCount ball"));
  EXPECT_EQ(eval("QV7ViewportGetBatchCount v"), std::to_string(v_->GetNumRenderedBatches()));
}

// A camera shown by a second viewport leaves the first, which then answers
// no camera; destroying the camera, then both viewports, reaches nothing
// freed.
TEST_F(Qv7ViewportNativesTest, ACameraShownByASecondViewportLeavesTheFirst)
{
  // The global v2 is declared in the same source that fills it, and outlives the function, so the
  // expressions below can use it.
  ASSERT_EQ(load("typeof v2 = QV7_VIEWPORT;;\n"
                 "fun second() = set v2 = QV7ViewportCreate _channel b cam 0.5 0.5 0.5 0.5 0; 1;;",
                 "second"),
            0);
  ASSERT_EQ(ScriptTest::call("second"), 1);
  SViewPort* second = held<SViewPort>(valueOf("v2"));
  ASSERT_NE(second, nullptr);
  // The link is checked from both ends: the camera names the second viewport, that one names the
  // camera, and the first has none.
  EXPECT_EQ(cam_->getCurrentViewPort(), second);
  EXPECT_EQ(second->GetCamera(), cam_);
  EXPECT_EQ(v_->GetCamera(), nullptr);
  EXPECT_EQ(eval("QV7ViewportGetCamera v"), "nil");
  EXPECT_EQ(eval("(QV7ViewportGetCamera v2) == cam"), "1");
  EXPECT_EQ(eval("QV7ObjectDestroy cam"), "1");
  // The camera's end reaches the viewport that shows it now, which would otherwise keep a pointer
  // to freed memory.
  EXPECT_EQ(second->GetCamera(), nullptr);
  // The viewports go after their camera, the one it had left first and the one it died in second.
  EXPECT_EQ(eval("QV7ViewportDestroy v"), "1");
  EXPECT_EQ(eval("QV7ViewportDestroy v2"), "1");
  EXPECT_TRUE(w_->GetViewportList().empty());
}

// A node that is not a camera is refused with the invalid-parameters line:
// no viewport is added. The other refusals, each with its line ending in a
// blank.
TEST_F(Qv7ViewportNativesTest, CreationRefusesMissingArgumentsAndNodesThatAreNotCameras)
{
  const size_t before = w_->GetViewportList().size();
  // Here the blank follows the newline, unlike in the lines of the other natives.
  const LoggedLine invalid{16, "QV7ViewportCreate : Invalid parameters \n "};
  struct Case {
    const char* source;
    std::vector<LoggedLine> lines;
  };
  // n, the ball and the scene root are valid objects of the type the signature asks for, so the
  // script loads; it is the native that has to find out that they are no cameras.
  const Case cases[] = {
      {"QV7ViewportCreate nil b cam 0.0 0.0 1.0 1.0 0", {{16, "QV7ViewportCreate : Channel is NIL\n "}}},
      {"QV7ViewportCreate _channel nil cam 0.0 0.0 1.0 1.0 0", {{16, "QV7ViewportCreate : Buffer is NIL\n "}}},
      {"QV7ViewportCreate _channel b nil 0.0 0.0 1.0 1.0 0", {invalid}},
      {"QV7ViewportCreate _channel b cam nil 0.0 1.0 1.0 0", {invalid}},
      {"QV7ViewportCreate _channel b cam 0.0 0.0 1.0 nil 0", {invalid}},
      {"QV7ViewportCreate _channel b n 0.0 0.0 1.0 1.0 0", {invalid}},
      {"QV7ViewportCreate _channel b ball 0.0 0.0 1.0 1.0 0", {invalid}},
      {"QV7ViewportCreate _channel b (QV7ObjectGetSceneRoot s) 0.0 0.0 1.0 1.0 0", {invalid}},
  };
  for (const Case& c : cases) {
    const auto [r, lines] = logged(c.source);
    EXPECT_EQ(r, "nil") << c.source;
    EXPECT_EQ(lines, c.lines) << c.source;
  }
  EXPECT_EQ(w_->GetViewportList().size(), before);
  // A dead camera: nil without a line.
  EXPECT_EQ(eval("QV7ObjectDestroy cam2"), "1");
  const auto [r, lines] = logged("QV7ViewportCreate _channel b cam2 0.0 0.0 1.0 1.0 0");
  EXPECT_EQ(r, "nil");
  EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
  EXPECT_EQ(w_->GetViewportList().size(), before);
  // The renderer's own count is compared too, so a viewport made and then only dropped from the
  // engine's list would show.
  EXPECT_EQ(w_->GetOgreRenderWindowPointer()->getNumViewports(), before);
  // A nil priority is as good as any other.
  EXPECT_EQ(eval("QV7ViewportGetPriority QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 nil"), "1");
}

// The object's block cannot be had: the viewport made for it leaves its
// buffer again, and the camera is shown by no new viewport.
TEST_F(Qv7ViewportNativesTest, AViewportWhoseObjectCannotBeMadeLeavesItsBuffer)
{
  SCamera* other = static_cast<SCamera*>(s_->GetNode("cam2"));
  const size_t before = w_->GetViewportList().size();
  // Slot 19 is the allocator's entry. From here until restoreTable() every allocation through the
  // table fails.
  table_.slot[19] = reinterpret_cast<void*>(&failingMalloc);
  // Called directly and not through eval(), so that the allocation refused is the native's own and
  // not one made for loading a source.
  EXPECT_EQ(call("QV7ViewportCreate", {ITOO(7), valueOf("b"), valueOf("cam2"), FTOO(0.0f), FTOO(0.0f), FTOO(1.0f),
                                       FTOO(1.0f), ITOO(0)}),
            NIL);
  // Has to come before the next script expression, which needs a working allocator.
  restoreTable();
  // The native passes the allocator's -1 on as its return code, besides leaving nil as its value.
  EXPECT_EQ(lastRc_, -1);
  EXPECT_TRUE(saw(seen(), {2, "MMstorePointer: MMmalloc failed with size 2\n"}));
  EXPECT_EQ(w_->GetViewportList().size(), before);
  EXPECT_EQ(w_->GetOgreRenderWindowPointer()->getNumViewports(), before);
  // The camera must not keep pointing to the viewport that was taken back.
  EXPECT_EQ(other->getCurrentViewPort(), nullptr);
  // The next one is made, above the viewport that stayed.
  EXPECT_EQ(eval("QV7ViewportGetPriority QV7ViewportCreate _channel b cam2 0.0 0.0 1.0 1.0 0"), "1");
}

// A size that is nil, below 1 or above 16384 writes nothing: nil and the
// failure line with "invalid size".
TEST_F(Qv7ViewportNativesTest, ACaptureOfASizeOutOfRangeWritesNothing)
{
  draw();
  const LoggedLine invalid{2, "QV7ViewportWriteContent failed :invalid size"};
  // Each bound is tried on the width and on the height: nil, 0 and 16385, one above the limit; the
  // negative number is tried on the width.
  for (const char* size : {"nil 240", "320 nil", "0 240", "320 0", "(-5) 240", "16385 240", "320 16385"}) {
    const auto [r, lines] = logged(std::string("QV7ViewportWriteContent v _W \"out.png\" ") + size + " 0 0");
    EXPECT_EQ(r, "nil") << size;
    // One line exactly, so nothing was tried and logged before the size was checked.
    EXPECT_EQ(lines, std::vector<LoggedLine>{invalid}) << size;
    EXPECT_FALSE(fs::exists(pathIn("out.png"))) << size;
  }
  // The largest side is still taken (beyond ImageMagick's own limit: file
  // reads the size).
  EXPECT_EQ(eval("QV7ViewportWriteContent v _W \"wide.png\" 16384 2 0 0"), "1");
  // A height of 2 keeps the picture small while the width sits on the limit. The size is read from
  // the file's header.
  EXPECT_NE(runTool("file -b '" + pathIn("wide.png") + "'").find("PNG image data, 16384 x 2,"), std::string::npos);
}

// The camera's aspect ratio, frustum offset, level-of-detail bias and
// custom projection, and the window's stereo mode, are back after a capture
// that worked and after captures that failed; so is the viewport's camera.
TEST_F(Qv7ViewportNativesTest, ACaptureRestoresTheCameraAndTheStereoModeOnEveryPath)
{
  draw();
  Ogre::Camera* c = cam_->GetOgreCameraPointer();
  // Both the buffer (320 by 240) and the capture (64 by 48) have a ratio of 1.33, so a 2.0 found
  // afterwards can only be the value set here.
  cam_->SetAspectRatio(2.0f);
  c->setFrustumOffset(Ogre::Vector2(0.1f, -0.2f));
  c->setLodBias(2.5f);
  // A matrix of its own, switched on: the test needs both the flag and the sixteen numbers to come
  // back.
  const Ogre::Matrix4 custom(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -0.2f, 0, 0, -1, 0);
  c->setCustomProjectionMatrix(true, custom);
  StereoManager* stereo = w_->GetStereoManager();
  // A directory of that name stands where the file should go, so this capture fails when the
  // picture is written, after the camera has been changed.
  fs::create_directories(pathIn("taken.png"));
  for (const char* file : {"shot.png", "taken.png", "shot.xyz", "shot.jpg"}) {
    SCOPED_TRACE(file);
    // Set again for each file, because the end of the loop body turns stereo off to look at the
    // plain camera.
    w_->SetStereoMode(6);
    seen();
    const std::string r = eval(std::string("QV7ViewportWriteContent v _W \"") + file + "\" 64 48 0 0");
    const std::vector<LoggedLine> lines = seen();
    // "taken.png" fails on the directory and "shot.xyz" on its extension; the two others are
    // written. Everything checked below has to hold in both cases.
    const bool written = std::string(file) == "shot.png" || std::string(file) == "shot.jpg";
    EXPECT_EQ(r, written ? "1" : "nil");
    EXPECT_EQ(failures(lines), written ? 0 : 1) << ::testing::PrintToString(lines);
    // Stereo is on again, the viewport showing its composition.
    EXPECT_EQ(w_->GetStereoMode(), 6);
    EXPECT_EQ(stereo->GetStereoMode(), 6);
    const StereoManager::StereoViewportData* data = stereo->GetViewportData(v_->GetOgreViewPortPointer());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->leftTexture && data->rightTexture);
    EXPECT_EQ(data->camera, c);
    // With stereo on, the viewport draws with the manager's camera, while the data keeps c as the
    // one to go back to.
    EXPECT_EQ(v_->GetOgreViewPortPointer()->getCamera(), data->stereoCamera);
    // Off, the camera is as it was before.
    w_->SetStereoMode(0);
    EXPECT_FALSE(c->getAutoAspectRatio());
    EXPECT_FLOAT_EQ(c->getAspectRatio(), 2.0f);
    EXPECT_EQ(c->getFrustumOffset(), Ogre::Vector2(0.1f, -0.2f));
    EXPECT_FLOAT_EQ(c->getLodBias(), 2.5f);
    EXPECT_TRUE(c->isCustomProjectionMatrixEnabled());
    EXPECT_EQ(c->getProjectionMatrix(), custom);
    // The camera and its viewport point to each other again, so nothing still refers to the
    // texture the capture drew into.
    EXPECT_EQ(c->getViewport(), v_->GetOgreViewPortPointer());
    EXPECT_EQ(v_->GetOgreViewPortPointer()->getCamera(), c);
  }
  EXPECT_EQ(runTool("identify -format '%w %h %m' '" + pathIn("shot.png") + "'"), "64 48 PNG");
  EXPECT_EQ(runTool("identify -format '%w %h %m' '" + pathIn("shot.jpg") + "'"), "64 48 JPEG");
  EXPECT_EQ(v_->GetCamera(), cam_);
}

// A viewport without pixels cannot be captured; the texture it tried to
// make leaves no name behind, and the next capture works.
TEST_F(Qv7ViewportNativesTest, AFailedCaptureFreesItsTextureName)
{
  // With no width and no height the sizes asked for are valid, yet the capture fails later, once
  // it has begun to work on its texture.
  EXPECT_EQ(eval("QV7ViewportSetPositionSize v 0.0 0.0 0.0 0.0"), "1");
  const auto [r, lines] = logged("QV7ViewportWriteContent v _W \"empty.png\" 32 24 0 0");
  EXPECT_EQ(r, "nil");
  EXPECT_EQ(failures(lines), 1) << ::testing::PrintToString(lines);
  // The name is made from the camera's name, so each capture of this camera uses the same one. The
  // renderer refuses a second texture under an existing name, and a leftover would make the next
  // capture fail.
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("cam/ScreenShotTex", "QV7/Internal"));
  EXPECT_EQ(eval("QV7ViewportSetPositionSize v 0.0 0.0 1.0 1.0"), "1");
  draw();
  EXPECT_EQ(eval("QV7ViewportWriteContent v _W \"full.png\" 32 24 0 0"), "1");
  // The name is free after a successful capture too.
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("cam/ScreenShotTex", "QV7/Internal"));
  EXPECT_EQ(runTool("identify -format '%w %h' '" + pathIn("full.png") + "'"), "32 24");
}

#if !defined(__arm__)
// A sphere off the centre, captured at the buffer's size: the buffer's own
// picture, the right way up, but for the sphere's edge, which the
// capture's anti-aliasing smooths and the buffer's does not.
TEST_F(Qv7ViewportNativesTest, ACaptureIsTheBuffersPictureTheRightWayUp)
{
  // Off the centre in both directions, so that a picture flipped either way puts the sphere in
  // another quarter. Its centre lands near pixel (247, 50).
  s_->GetNode("ball")->SetPosition(Ogre::Vector3(1.5f, 1.2f, 0));
  // 51 << 23, 102 << 15 and 153 << 7 add up to 431180928; the remaining 126 is 0x7E in the low
  // seven bits.
  EXPECT_EQ(eval("QV7ViewportSetBackgroundColor v 431181054"), "1");  // rgb(51, 102, 153)
  draw();
  w_->WriteContentsToFile(pathIn("buffer.png"));
  EXPECT_EQ(eval("QV7ViewportWriteContent v _W \"capture.png\" 320 240 0 0"), "1");
  // The metric AE counts the pixels that differ by more than the 2%. ImageMagick prints the number
  // on the error stream, hence the redirection, and "null:" throws the difference picture away.
  const std::string out = runTool("compare -metric AE -fuzz 2% '" + pathIn("buffer.png") + "' '" +
                                  pathIn("capture.png") + "' null: 2>&1");
  // A sphere of radius 1 seen from 5 away under half an angle of pi / 8,
  // over half a height of 120 pixels.
  const double radius = 120 * std::tan(std::asin(0.2)) / std::tan(M_PI / 8);
  // The radius is about 59 pixels and the outline about 372, so a difference of roughly one pixel
  // along the edge is accepted and a shifted or flipped sphere is not.
  EXPECT_LT(std::atoi(out.c_str()), 2 * M_PI * radius) << out;
  // The sphere is in the upper right, not in a mirror image's quarter.
  const std::string capture = pathIn("capture.png");
  // A disc of that radius covers about 11000 pixels, so 3000 leaves plenty of room while ruling
  // out an almost empty quarter.
  EXPECT_GT(differing(capture, "160x120+160+0", "rgb(51,102,153)"), 3000);
  for (const char* quarter : {"160x120+0+0", "160x120+0+120", "160x120+160+120"})
    EXPECT_EQ(differing(capture, quarter, "rgb(51,102,153)"), 0) << quarter;
}
#endif

// The post-effect natives on a viewport without HDR or SSAO handler (as
// where the renderer cannot make them) and their nil and dead viewports.
TEST_F(Qv7ViewportNativesTest, PostEffectsWithoutHandlerAnswerAsTold)
{
  // The cases hold only without handlers. Should the fixture provide one, the test stops here
  // instead of failing in many rows.
  ASSERT_EQ(v_->GetHDRhandler(), nullptr);
  ASSERT_EQ(v_->GetSSAOhandler(), nullptr);
  const LoggedLine noSsao{16, "SSAO not activated on viewport!\n"};
  const LoggedLine invalid{16, "Invalid parameters!\n"};
  struct Case {
    const char* source;
    const char* result;
    std::vector<LoggedLine> lines;
  };
  // The HDR and SSAO switches answer 1 without a handler, but their getters still read 0. The
  // other SSAO natives give nil and a line. A nil technique counts as an invalid parameter, while
  // a nil filter or debug mode gets as far as the missing handler. The nil and dead lines differ
  // in their blanks and newlines from native to native.
  const Case cases[] = {
      {"QV7ViewportSetHDREnabled v 1", "1", {}},
      {"QV7ViewportGetHDREnabled v", "0", {}},
      {"QV7ViewportSetHDRGamma v 2.0", "1", {}},
      {"QV7ViewportGetHDREnabled nil", "nil", {kVpNull}},
      {"QV7ViewportGetHDREnabled dead", "nil", {kVpNull}},
      {"QV7ViewportSetHDREnabled nil 1", "nil", {}},
      {"QV7ViewportSetHDRBlurAmount dead 1.0", "nil", {kVpNull}},
      {"QV7ViewportSetSSAOEnabled v 1", "1", {}},
      {"QV7ViewportGetSSAOEnabled v", "0", {}},
      {"QV7ViewportGetSSAOEnabled nil", "nil", {kVpNull}},
      {"QV7ViewportSetSSAOTechnique v 0", "nil", {noSsao}},
      {"QV7ViewportGetSSAOTechnique v", "nil", {noSsao}},
      {"QV7ViewportSetSSAOTechniqueParameters v 0 nil", "nil", {noSsao}},
      {"QV7ViewportGetSSAOTechniqueParameters v 2", "nil", {noSsao}},
      {"QV7ViewportSetSSAOTechniqueParameterValue v 0 \"cEdgeHighlight\" 0.3", "nil", {noSsao}},
      {"QV7ViewportGetSSAOTechniqueParameterValue v 0 \"cEdgeHighlight\"", "nil", {noSsao}},
      {"QV7ViewportSetSSAOFilter v nil", "nil", {noSsao}},
      {"QV7ViewportGetSSAOFilter v", "nil", {noSsao}},
      {"QV7ViewportSetSSAODebugMode v nil", "nil", {noSsao}},
      {"QV7ViewportGetSSAODebugMode v", "nil", {noSsao}},
      {"QV7ViewportSetSSAOTechnique nil 0", "nil", {invalid}},
      {"QV7ViewportSetSSAOTechnique v nil", "nil", {invalid}},
      {"QV7ViewportSetSSAOTechniqueParameters v nil nil", "nil", {invalid}},
      {"QV7ViewportGetSSAOTechniqueParameters nil 0", "nil", {invalid}},
      {"QV7ViewportSetSSAOTechniqueParameterValue v 0 nil 1.0", "nil", {invalid}},
      {"QV7ViewportGetSSAOTechniqueParameterValue v nil \"x\"", "nil", {invalid}},
      {"QV7ViewportSetSSAOFilter nil 1", "nil", {{16, "vp is NULL \n\n"}}},
      {"QV7ViewportSetSSAODebugMode nil 1", "nil", {{16, "QV7_VIEWPORT is NIL\n"}}},
      {"QV7ViewportSetSSAODebugMode dead 1", "nil", {{16, "vp is NULL\n"}}},
      {"QV7ViewportGetSSAOTechnique nil", "nil", {kVpNull}},
      {"QV7ViewportGetSSAOFilter dead", "nil", {kVpNull}},
      {"QV7ViewportGetSSAODebugMode nil", "nil", {kVpNull}},
      {"QV7ViewportSetSSAOTechnique dead 0", "nil", {kVpNull}},
  };
  for (const Case& c : cases) {
    const auto [r, lines] = logged(c.source);
    EXPECT_EQ(r, c.result) << c.source;
    EXPECT_EQ(lines, c.lines) << c.source;
  }
  // Asked of the engine itself: the calls that answered 1 switched nothing on.
  EXPECT_FALSE(v_->GetHDREnable());
  EXPECT_FALSE(v_->GetSSAOEnable());
}

// Compositors by name: added once, listed when on in byte order, their
// structure, and what an absent name gives.
TEST_F(Qv7ViewportNativesTest, CompositorsByNameAndTheirStructure)
{
  // Two intermediate targets, the second with a clear and a quad pass.
  static const char kPasses[] =
      "compositor test/Passes { technique { texture t 8 8 PF_R8G8B8\n"
      "target t { input none }\n"
      "target t\n{\ninput none\npass render_custom QV7/None\n{\n}\npass render_quad\n{\nmaterial QV7/Internal/FlipVertically\n}\n}\n"
      "target_output { input previous } } }\n";
  // The renderer has to know the compositor before the viewport is given its name, otherwise the
  // name would be kept like "A" below, without any structure.
  qv7ParseCompositors(kPasses, "General");
  // A viewport with no compositor switched on gives nil, which is the empty list.
  EXPECT_EQ(eval("QV7ViewportListEnabledCompositors v"), "nil");
  EXPECT_EQ(eval("QV7ViewportAddCompositor v \"FlipVertically\" nil"), "1");
  // The same name with another second argument answers 1 as well, but adds nothing: the list still
  // has one entry.
  EXPECT_EQ(eval("QV7ViewportAddCompositor v \"FlipVertically\" \"Other\""), "1");
  EXPECT_EQ(v_->GetCompositorList().size(), 1u);
  // The viewport's compositor wrapper switches a renderer compositor on as
  // it attaches it; a name no script defines waits for the switch.
  EXPECT_EQ(eval("QV7ViewportListEnabledCompositors v"), "[\"FlipVertically\" nil]");
  EXPECT_EQ(eval("QV7CompositorSetEnable v \"FlipVertically\" 0"), "1");
  EXPECT_EQ(eval("QV7ViewportListEnabledCompositors v"), "nil");
  EXPECT_EQ(eval("QV7ViewportAddCompositor v \"Invert\" nil"), "1");
  // No renderer compositor has this name. It is accepted, but stays out of the enabled list until
  // it is switched on.
  EXPECT_EQ(eval("QV7ViewportAddCompositor v \"A\" nil"), "1");
  EXPECT_EQ(eval("QV7ViewportAddCompositor v \"test/Passes\" nil"), "1");
  EXPECT_EQ(eval("QV7ViewportListEnabledCompositors v"), "[\"test/Passes\" nil]");
  const struct {
    const char* source;
    const char* result;
  } cases[] = {
      {"QV7CompositorSetEnable v \"FlipVertically\" (-3)", "1"},
      {"QV7CompositorGetEnable v \"FlipVertically\"", "1"},
      {"QV7CompositorSetEnable v \"A\" 1", "1"},
      // Byte order; a renderer compositor starts on, a name without one off.
      {"QV7ViewportListEnabledCompositors v", "[\"A\" [\"FlipVertically\" [\"test/Passes\" nil]]]"},
      {"QV7CompositorSetEnable v \"A\" nil", "nil"},
      {"QV7CompositorGetNumTechniques v \"FlipVertically\"", "1"},
      {"QV7CompositorGetNumTargets v \"FlipVertically\" 0", "1"},
      {"QV7CompositorGetNumTargets v \"FlipVertically\" 1", "nil"},
      {"QV7CompositorGetNumPasses v \"FlipVertically\" 0 0", "0"},
      {"QV7CompositorGetNumPasses v \"FlipVertically\" 0 1", "nil"},
      {"QV7CompositorGetNumTargets v \"test/Passes\" 0", "2"},
      {"QV7CompositorGetNumPasses v \"test/Passes\" 0 1", "2"},
      {"QV7CompositorGetPassType v \"test/Passes\" 0 1 0", "4"},
      {"QV7CompositorGetPassType v \"test/Passes\" 0 1 1", "3"},
      {"QV7CompositorGetPassType v \"test/Passes\" 0 1 2", "nil"},
      {"QV7CompositorGetPassType v \"test/Passes\" 0 (-1) 0", "nil"},
      {"QV7CompositorGetPassType v \"test/Passes\" 1 0 0", "nil"},
      {"QV7CompositorGetMaterial v \"test/Passes\" 0 1 0", "nil"},
      {"QV7CompositorGetMaterial v \"test/Passes\" 0 1 1", "nil"},
      {"QV7CompositorGetNumTargets v \"FlipVertically\" nil", "nil"},
      // An absent name.
      {"QV7CompositorGetEnable v \"Gone\"", "0"},
      {"QV7CompositorGetNumTechniques v \"Gone\"", "nil"},
      {"QV7CompositorSetEnable v \"Gone\" 1", "nil"},
      {"QV7ViewportRemoveCompositor v \"Gone\"", "1"},
      {"QV7ViewportRemoveCompositor v \"A\"", "1"},
      {"QV7ViewportListEnabledCompositors v", "[\"FlipVertically\" [\"test/Passes\" nil]]"},
  };
  // The rows run in order on one viewport. -3 switches on like any number that is not 0, and a nil
  // flag changes nothing. The pass types 4 and 3 are the custom and the quad pass of the second
  // target, at index 1; an index below 0 or past the end gives nil. An absent name reads as off,
  // and removing it still answers 1.
  for (const auto& c : cases) {
    const auto [r, lines] = logged(c.source);
    EXPECT_EQ(r, c.result) << c.source;
    // None of these answers comes with a log line, not even the nil for an absent name or a bad
    // index.
    EXPECT_TRUE(lines.empty()) << c.source;
  }
  EXPECT_EQ(v_->GetCompositor("A"), nullptr);
  EXPECT_EQ(eval("QV7ViewportRemoveCompositor v \"test/Passes\""), "1");
  // Taken off the viewport first and only then out of the manager, so that no viewport still uses
  // the definition when it goes.
  Ogre::CompositorManager::getSingleton().remove("test/Passes", "General");
  // Nil and dead viewports.
  const struct {
    const char* source;
    std::vector<LoggedLine> lines;
  } nils[] = {{"QV7ViewportAddCompositor nil \"x\" nil", {}},
              {"QV7ViewportAddCompositor v nil nil", {}},
              {"QV7ViewportAddCompositor dead \"x\" nil", {kVpNull}},
              {"QV7ViewportListEnabledCompositors nil", {kVpNull}},
              {"QV7ViewportListEnabledCompositors dead", {kVpNull}},
              {"QV7ViewportRemoveCompositor dead \"x\"", {kVpNull}},
              {"QV7CompositorGetEnable nil \"x\"", {}},
              {"QV7CompositorGetPassType dead \"x\" 0 0 0", {kVpNull}},
              {"QV7CompositorGetMaterial v \"FlipVertically\" 0 nil 0", {}}};
  for (const auto& c : nils) {
    const auto [r, lines] = logged(c.source);
    EXPECT_EQ(r, "nil") << c.source;
    EXPECT_EQ(lines, c.lines) << c.source;
  }
}

// A pass's material as its script object: nil while the scene's material
// has none, that object once the scene's lookup made it, nil for a
// material only the renderer knows.
TEST_F(Qv7ViewportNativesTest, ACompositorPassGivesItsMaterialsObjectOnceOneExists)
{
  static const char kMaterial[] = "material test/QuadMaterial { technique { pass { diffuse 1 0 0 1 } } }\n";
  // The stream reads the static text in place: false keeps it from freeing the memory, true makes
  // it read-only, and the 1 taken off the size leaves out the closing zero.
  Ogre::DataStreamPtr material(
      OGRE_NEW Ogre::MemoryDataStream(const_cast<char*>(kMaterial), sizeof kMaterial - 1, false, true));
  s_->ParseResourceScript(material, s_->GetGroupName());
  // The engine's wrapper for the material exists from here on, but no script object for it yet;
  // the test turns on that difference.
  SMaterial* wrapped = s_->GetMaterial(s_->GetGroupName(), "test/QuadMaterial", false);
  ASSERT_NE(wrapped, nullptr);
  // Pass 0 draws with the scene's material, pass 1 with a renderer one.
  static const char kQuad[] =
      "compositor test/Quad { technique { texture t 8 8 PF_R8G8B8\n"
      "target t\n{\ninput none\npass render_quad\n{\nmaterial test/QuadMaterial\n}\n"
      "pass render_quad\n{\nmaterial QV7/Internal/FlipVertically\n}\n}\n"
      "target_output { input previous } } }\n";
  // Parsed into the scene's group, the same group that holds the material named by the first pass.
  qv7ParseCompositors(kQuad, s_->GetGroupName());
  ASSERT_EQ(eval("QV7ViewportAddCompositor v \"test/Quad\" nil"), "1");
  const std::string own = "QV7CompositorGetMaterial o \"test/Quad\" 0 0 0";
  EXPECT_TRUE(gaveNil(own, "v"));
  // Asking the compositor for the material must not create the object as a side effect.
  EXPECT_EQ(objectOf(QV7T_MATERIAL, wrapped), NIL);
  // The scene's lookup is what makes the script object; from then on the same question to the
  // compositor has an answer.
  EXPECT_FALSE(gaveNil("QV7SceneGetMaterial s nil \"test/QuadMaterial\"", "v"));
  ASSERT_NE(objectOf(QV7T_MATERIAL, wrapped), NIL);
  // Read after the run: loading its source may move every block.
  const int32_t given = runOn(own, "v");
  // The object is looked up again after the run, and has to be the very one the scene's lookup
  // made.
  EXPECT_EQ(given, objectOf(QV7T_MATERIAL, wrapped));
  m.pp = envSlot_;
  EXPECT_TRUE(gaveNil("QV7CompositorGetMaterial o \"test/Quad\" 0 0 1", "v"));
  EXPECT_EQ(eval("QV7ViewportRemoveCompositor v \"test/Quad\""), "1");
  Ogre::CompositorManager::getSingleton().remove("test/Quad", s_->GetGroupName());
}

// A renderer exception while a compositor is removed (here the test's own
// resource listener refusing the unload) reaches the native: its line,
// and the compositor gone all the same from the viewport and its chain.
TEST_F(Qv7ViewportNativesTest, ARendererExceptionWhileRemovingIsLoggedAndTheCompositorGoes)
{
  qv7ParseCompositors("compositor test/Refused { technique { target_output { input previous } } }\n", "General");
  Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
  ASSERT_EQ(eval("QV7ViewportAddCompositor v \"test/Refused\" nil"), "1");
  Ogre::CompositorPtr resource = manager.getByName("test/Refused", "General");
  // Refusing an unload has an effect only on a resource that is loaded, so this is made sure of
  // first.
  ASSERT_TRUE(resource && resource->isLoaded());
  ASSERT_TRUE(manager.hasCompositorChain(v_->GetOgreViewPortPointer()));
  Qv7RefusingUnload refusing;
  resource->addListener(&refusing);
  const auto [r, lines] = logged("QV7ViewportRemoveCompositor v \"test/Refused\"");
  // The listener is a local object, so it is removed before the checks: an ASSERT that returns
  // early would otherwise leave the resource with a pointer to it after its end.
  resource->removeListener(&refusing);
  EXPECT_EQ(r, "1");
  // Proves that the listener was really asked and threw; without that the checks below would say
  // nothing about exceptions.
  ASSERT_FALSE(refusing.thrown.empty());
  const std::string prefix = "QV7ViewportRemoveCompositor : exception > ";
  std::vector<LoggedLine> ours;
  // Lines that the renderer logs about the exception are left out; of the native's own there has
  // to be exactly one, with the exception's text behind the prefix.
  for (const LoggedLine& l : lines)
    if (l.text.rfind(prefix, 0) == 0) ours.push_back(l);
  EXPECT_EQ(ours, (std::vector<LoggedLine>{{16, prefix + refusing.thrown}}));
  EXPECT_EQ(v_->GetCompositor("test/Refused"), nullptr);
  // It was the viewport's only compositor, so the whole chain goes with it, in spite of the
  // exception.
  EXPECT_FALSE(manager.hasCompositorChain(v_->GetOgreViewPortPointer()));
  EXPECT_FALSE(resource->isLoaded());
  // The viewport goes on drawing and takes the name again.
  draw();
  // Adding the name again works only if the failed removal left nothing behind under it.
  EXPECT_EQ(eval("QV7ViewportAddCompositor v \"test/Refused\" nil"), "1");
  EXPECT_EQ(eval("QV7ViewportListEnabledCompositors v"), "[\"test/Refused\" nil]");
  EXPECT_EQ(eval("QV7ViewportRemoveCompositor v \"test/Refused\""), "1");
  EXPECT_TRUE(v_->GetCompositorList().empty());
  manager.remove("test/Refused", "General");
}

// With an HDR handler: the switch (one-only) and the amounts, clamped,
// reach the handler's shared values.
class Qv7ViewportHdrNativesTest : public Qv7ViewportNativesTest {
 protected:
  // The choice is made in the constructor because SetUp, which runs after it, already creates the
  // viewport and with it the handler.
  Qv7ViewportHdrNativesTest() { hdrSeam_ = QV7::SHdrHandler::Seam::Normal; }
  void TearDown() override
  {
    // The three amounts are static and shared by all handlers, so they would carry over into later
    // tests if they were not set back here.
    QV7::SHdrHandler::SetBlurAmount(0.2f);
    QV7::SHdrHandler::SetEffectAmount(0.3f);
    QV7::SHdrHandler::SetGamma(1.0f);
    Qv7ViewportNativesTest::TearDown();
  }
};

TEST_F(Qv7ViewportHdrNativesTest, TheSwitchIsOneOnlyAndTheAmountsAreClamped)
{
  ASSERT_NE(v_->GetHDRhandler(), nullptr);
  using H = QV7::SHdrHandler;
  const struct {
    const char* source;
    // A plain function pointer is enough, since the getters are static and need no handler.
    float (*get)();
    float want;
  } amounts[] = {{"QV7ViewportSetHDRBlurAmount v 1.5", H::GetBlurAmount, 1.0f},
                 {"QV7ViewportSetHDRBlurAmount v (-.0.5)", H::GetBlurAmount, 0.0f},
                 {"QV7ViewportSetHDRBlurAmount v 0.25", H::GetBlurAmount, 0.25f},
                 {"QV7ViewportSetHDRBlurAmount v nil", H::GetBlurAmount, 0.0f},
                 {"QV7ViewportSetHDREffectAmount v 1.5", H::GetEffectAmount, 1.0f},
                 {"QV7ViewportSetHDREffectAmount v (-.0.5)", H::GetEffectAmount, 0.0f},
                 {"QV7ViewportSetHDRGamma v (-.1.0)", H::GetGamma, 0.0f},
                 {"QV7ViewportSetHDRGamma v 3.5", H::GetGamma, 3.5f}};
  // Blur and effect are kept between 0 and 1: 1.5 becomes 1 and -0.5 becomes 0. Gamma has 0 as its
  // lower bound but is not cut at 1, as 3.5 shows. A nil blur counts as 0, which the 0.25 set just
  // before makes visible.
  for (const auto& a : amounts) {
    EXPECT_EQ(eval(a.source), "1") << a.source;
    EXPECT_EQ(a.get(), a.want) << a.source;
  }
  const struct {
    const char* flag;
    const char* state;
  } flags[] = {{"1", "1"}, {"2", "0"}, {"1", "1"}, {"nil", "0"}, {"1", "1"}, {"0", "0"}};
  // Every value that means off comes right after a 1, so each 0 read back is a real change and not
  // a state left by the row before.
  for (const auto& f : flags) {
    EXPECT_EQ(eval(std::string("QV7ViewportSetHDREnabled v ") + f.flag), "1") << f.flag;
    EXPECT_EQ(eval("QV7ViewportGetHDREnabled v"), f.state) << f.flag;
  }
}
