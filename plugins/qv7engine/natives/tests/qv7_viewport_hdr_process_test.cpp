// HDR through "QV7Viewport.pkg" in a real kivo on Xvfb: a master with a
// 320 by 240 buffer of a flat light grey background (200 of 255, which
// the tone map darkens by about 7 %) writes the buffer with HDR
// off, on (once adapted) and off again; the pictures differ only while on.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

// Two generated scripts run in a real process, and each test judges its run from the log the
// script prints. One script does everything in main and closes the machine there. The other hands
// control to a post-render callback that counts frames, so its test can also compare the pictures
// written on the way. Both label each printed value, which lets the tests match whole "label =
// value" lines in order. In kGrey the components start at bits 23, 15 and 7 above 0x7E; even 255
// at bit 23 stays a positive int, so it reaches the script as plain digits.
constexpr int kGrey = (200 << 23) | (200 << 15) | (200 << 7) | 0x7E;

// Frame 3 writes its picture before switching HDR on, so "off.png" cannot show the effect. Frames
// 4 to 60 then render with HDR, 57 frames in which it adapts before "hdr.png". Frame 60 switches
// it off after writing, and frame 63 writes "again.png" and closes the machine, which ends the
// run.
std::string master()
{
  // b and v are script globals because onPost needs them after main has returned; the scene and
  // camera stay local to main.
  return "typeof b = QV7_BUFFER;; typeof v = QV7_VIEWPORT;;\n"
         "var frames = 0;;\n"
         "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
         "fun written(label, r) = _fooS strcat label if r == nil then \" not written\" else \" written\";;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (written \"off\" QV7BufferWriteContent b _getmodifypack \"off.png\";\n"
         "    i \"on\" QV7ViewportSetHDREnabled v 1; i \"state\" QV7ViewportGetHDREnabled v; 0)\n"
         "  else if frames == 60 then (written \"hdr\" QV7BufferWriteContent b _getmodifypack \"hdr.png\";\n"
         "    i \"off\" QV7ViewportSetHDREnabled v 0; 0)\n"
         "  else if frames == 63 then (written \"again\" QV7BufferWriteContent b _getmodifypack \"again.png\";\n"
         "    _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"hdr\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    let QV7SceneCreate _channel \"main\" -> s in\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    QV7ViewportSetBackgroundColor v " +
         std::to_string(kGrey) +
         ";\n"
         "    i \"state\" QV7ViewportGetHDREnabled v;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// The package's constants, the HDR switch and amounts, compositors by name
// (qv7core's "FlipVertically", a name no script defines and an absent one)
// and the ambient-occlusion switch of a viewport with its handler.
std::string nativesMaster()
{
  std::string constants;
  // Each name goes in twice, quoted as the label and bare so that the script evaluates it:
  // QV7_SSAO_FILTER_BOX gives a line that prints "QV7_SSAO_FILTER_BOX = 1". The closing semicolon
  // is needed because the lines are spliced into the middle of main's sequence.
  for (const char* c : {"QV7_SSAO_TECHNIQUE_NONE", "QV7_SSAO_TECHNIQUE_CRYTEK", "QV7_SSAO_TECHNIQUE_HEMISPHERIC",
                        "QV7_SSAO_TECHNIQUE_CREASE_SHADING", "QV7_SSAO_FILTER_NONE", "QV7_SSAO_FILTER_BOX",
                        "QV7_SSAO_FILTER_BOX_SMART", "QV7_SSAO_DEBUG_MODE_NONE", "QV7_SSAO_DEBUG_MODE_DEPTH",
                        "QV7_SSAO_DEBUG_MODE_NORMAL", "QV7_SSAO_DEBUG_MODE_POSITION", "QV7_SSAO_DEBUG_MODE_SSAO_ONLY",
                        "QV7_COMPOSITOR_PASS_CLEAR", "QV7_COMPOSITOR_PASS_STENCIL", "QV7_COMPOSITOR_PASS_RENDERSCENE",
                        "QV7_COMPOSITOR_PASS_RENDERQUAD", "QV7_COMPOSITOR_PASS_RENDER_CUSTOM"})
    constants += std::string("    i \"") + c + "\" " + c + ";\n";
  // The calls build on each other, so their order matters: "add again" needs the first add, and "A
  // removed" needs both compositors on. names puts a space before each entry, so an empty list
  // prints "none:" and a list of one "added: FlipVertically".
  return "typeof b = QV7_BUFFER;; typeof v = QV7_VIEWPORT;;\n"
         "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
         "fun names(l) = if l == nil then \"\" else let l -> [n next] in strcat \" \" strcat n (names next);;\n"
         "fun listed(label) = _fooS strcat label strcat \":\" (names (QV7ViewportListEnabledCompositors v));;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"effects\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    let QV7SceneCreate _channel \"main\" -> s in\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n" +
         constants +
         "    i \"blur\" QV7ViewportSetHDRBlurAmount v 1.5; i \"effect\" QV7ViewportSetHDREffectAmount v (-. 0.5);\n"
         "    i \"gamma\" QV7ViewportSetHDRGamma v (-. 1.0);\n"
         "    i \"hdr 1\" QV7ViewportSetHDREnabled v 1; i \"hdr after 1\" QV7ViewportGetHDREnabled v;\n"
         "    i \"hdr 2\" QV7ViewportSetHDREnabled v 2; i \"hdr after 2\" QV7ViewportGetHDREnabled v;\n"
         "    listed \"none\";\n"
         "    i \"add\" QV7ViewportAddCompositor v \"FlipVertically\" nil;\n"
         "    i \"add again\" QV7ViewportAddCompositor v \"FlipVertically\" \"Other\"; listed \"added\";\n"
         "    i \"flip 0\" QV7CompositorSetEnable v \"FlipVertically\" 0; listed \"flip off\";\n"
         "    i \"add A\" QV7ViewportAddCompositor v \"A\" nil; listed \"A added\";\n"
         "    i \"A 1\" QV7CompositorSetEnable v \"A\" 1; i \"flip -3\" QV7CompositorSetEnable v \"FlipVertically\" (-3);\n"
         "    listed \"both on\"; i \"A nil\" QV7CompositorSetEnable v \"A\" nil;\n"
         "    i \"techniques\" QV7CompositorGetNumTechniques v \"FlipVertically\";\n"
         "    i \"targets\" QV7CompositorGetNumTargets v \"FlipVertically\" 0;\n"
         "    i \"past targets\" QV7CompositorGetNumTargets v \"FlipVertically\" 1;\n"
         "    i \"passes\" QV7CompositorGetNumPasses v \"FlipVertically\" 0 0;\n"
         "    i \"gone state\" QV7CompositorGetEnable v \"Gone\";\n"
         "    i \"gone techniques\" QV7CompositorGetNumTechniques v \"Gone\";\n"
         "    i \"gone enable\" QV7CompositorSetEnable v \"Gone\" 1;\n"
         "    i \"gone removal\" QV7ViewportRemoveCompositor v \"Gone\";\n"
         "    i \"removal\" QV7ViewportRemoveCompositor v \"A\"; listed \"A removed\";\n"
         "    i \"ssao 1\" QV7ViewportSetSSAOEnabled v 1; i \"ssao after 1\" QV7ViewportGetSSAOEnabled v;\n"
         "    i \"ssao technique\" QV7ViewportGetSSAOTechnique v;\n"
         "    _closemachine);\n"
         "  0;;\n";
}

}  // namespace

// The natives' answers in a real kivo, where every viewport has its HDR
// and ambient-occlusion handlers; their refusals are shown in process.
TEST(Qv7ViewportHdrProcess, AScriptReadsTheConstantsSwitchesHdrAndCompositorsByName)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(nativesMaster()));
  const std::string& log = p.run.log;
  EXPECT_TRUE(inOrder(log, {"QV7_SSAO_TECHNIQUE_NONE = -1\n", "QV7_SSAO_TECHNIQUE_CRYTEK = 0\n",
                            "QV7_SSAO_TECHNIQUE_HEMISPHERIC = 1\n", "QV7_SSAO_TECHNIQUE_CREASE_SHADING = 2\n",
                            "QV7_SSAO_FILTER_NONE = 0\n", "QV7_SSAO_FILTER_BOX = 1\n", "QV7_SSAO_FILTER_BOX_SMART = 2\n",
                            "QV7_SSAO_DEBUG_MODE_NONE = 0\n", "QV7_SSAO_DEBUG_MODE_DEPTH = 1\n",
                            "QV7_SSAO_DEBUG_MODE_NORMAL = 2\n", "QV7_SSAO_DEBUG_MODE_POSITION = 3\n",
                            "QV7_SSAO_DEBUG_MODE_SSAO_ONLY = 4\n", "QV7_COMPOSITOR_PASS_CLEAR = 0\n",
                            "QV7_COMPOSITOR_PASS_STENCIL = 1\n", "QV7_COMPOSITOR_PASS_RENDERSCENE = 2\n",
                            "QV7_COMPOSITOR_PASS_RENDERQUAD = 3\n", "QV7_COMPOSITOR_PASS_RENDER_CUSTOM = 4\n"}))
      << log;
  // A setter's 1 is its answer, not the value stored: a blur of 1.5 prints 1, and so do the
  // negative amounts. Likewise setting HDR to 2 answers 1 but reads back 0, although it was on
  // just before.
  EXPECT_TRUE(inOrder(log, {"blur = 1\n", "effect = 1\n", "gamma = 1\n", "hdr 1 = 1\n", "hdr after 1 = 1\n",
                            "hdr 2 = 1\n", "hdr after 2 = 0\n"}))
      << log;
  // Added twice it is one; qv7core's compositor starts on as the wrapper
  // attaches it, a name without a script waits for its switch; byte order.
  EXPECT_TRUE(inOrder(log, {"none:\n", "add = 1\n", "add again = 1\n", "added: FlipVertically\n", "flip 0 = 1\n",
                            "flip off:\n", "add A = 1\n", "A added:\n", "A 1 = 1\n", "flip -3 = 1\n",
                            "both on: A FlipVertically\n", "A nil = nil\n", "techniques = 1\n", "targets = 1\n",
                            "past targets = nil\n", "passes = 0\n", "gone state = 0\n", "gone techniques = nil\n",
                            "gone enable = nil\n", "gone removal = 1\n", "removal = 1\n",
                            "A removed: FlipVertically\n"}))
      << log;
  // The script sets no technique, so the 0 read here, equal to QV7_SSAO_TECHNIQUE_CRYTEK above, is
  // what the viewport has by itself.
  EXPECT_TRUE(inOrder(log, {"ssao 1 = 1\n", "ssao after 1 = 1\n", "ssao technique = 0\n"})) << log;
}

TEST(Qv7ViewportHdrProcess, AWrittenPictureChangesWithHdrOn)
{
  Qv7Process p;
  // Only the picture comparison uses fx, and that is compiled out on 32-bit ARM, where the
  // attribute prevents an unused-variable warning.
  [[maybe_unused]] KivoFixture& fx = p.fx;
  // A fatal failure inside a helper only returns from that helper; this macro also ends the test,
  // so no log or picture of a broken run is judged.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // The first "state = 0" comes from main, before any frame is counted, and shows that a new
  // viewport starts with HDR off.
  EXPECT_TRUE(inOrder(log, {"state = 0\n", "off written\n", "on = 1\n", "state = 1\n", "hdr written\n", "off = 1\n",
                            "again written\n", "QV7Root cleanup : Done\n"}))
      << log;
#if !defined(__arm__)
  const std::string documents = fx.root() + "/home/Documents";
  const auto file = [&](const char* name) { return qv7FoundFile(documents, name); };
  // This has to come before the comparisons: atoi turns text without a leading number into 0,
  // which is also the count expected for equal pictures.
  for (const char* f : {"off.png", "hdr.png", "again.png"}) ASSERT_NE(file(f), "") << f;
  // Counts the pixels that differ by more than the fuzz. 2 % of 255 is about 5 levels, while
  // darkening 200 by 7 % moves it about 14, so rounding is ignored and the tone map is not.
  // compare prints its count on standard error, hence the 2>&1.
  const auto differing = [&](const char* a, const char* b) {
    return std::atoi(qv7Tool("compare -metric AE -fuzz 2% '" + file(a) + "' '" + file(b) + "' null: 2>&1").c_str());
  };
  EXPECT_EQ(differing("off.png", "again.png"), 0);
  // The scene holds nothing but a camera, so the flat background fills the buffer and all 76800
  // pixels must change.
  EXPECT_EQ(differing("off.png", "hdr.png"), 320 * 240);
#endif
}
