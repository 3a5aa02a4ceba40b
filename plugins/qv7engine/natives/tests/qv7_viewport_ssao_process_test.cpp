// Ambient occlusion through "QV7Viewport.pkg" in a real kivo on Xvfb: the
// switch, the crease-shading table as a list, the refusals of a technique
// without parameters and of a value out of range, parameters set from a
// list, and a written picture darker along the crease of a floor and a
// wall with occlusion on.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

// Packed with red from bit 23, green from bit 15 and blue from bit 7, the low seven bits all set.
// 200 << 23 is 1677721600, below 2^31, so the cast keeps the number positive and std::to_string
// puts no minus sign into the script.
constexpr int kGrey = static_cast<int>((200u << 23) | (200u << 15) | (200u << 7) | 0x7Fu);
// Read as x, y, z, w this is a quarter turn about X, taking +Y to +Z. The floor keeps the
// orientation a plane is created with; the same plane turned this way stands upright and faces the
// camera at z = 5.
const std::string kFacing = "[0.7071068 0.0 0.0 0.7071068]";

// The helpers print "label = value", or "label = nil", the form logged() and the expected log
// lines rely on. entries walks the list recursively, prints one line per entry and returns the
// count, so an empty list gives 0 and the entry lines come before the line with the count.
const char* const kPrinting =
    "typeof b = QV7_BUFFER;; typeof v = QV7_VIEWPORT;;\n"
    "var frames = 0;;\n"
    "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
    "fun f(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else ftoa x;;\n"
    "fun l(label, x) = _fooS strcat label if x == nil then \" = nil\" else \" = list\";;\n"
    "fun entries(l) = if l == nil then 0 else let l -> [e next] in let e -> [name p] in\n"
    "  let p -> [display lo hi value] in (\n"
    "    _fooS strcat \"entry \" strcat name strcat \"|\" strcat display strcat \"|\" strcat ftoa lo\n"
    "      strcat \"|\" strcat ftoa hi strcat \"|\" ftoa value;\n"
    "    1 + entries next);;\n";

// A floor and a wall meeting 7 units in front of the camera.
const char* const kScene =
    "    let QV7SceneCreate _channel \"main\" -> s in\n"
    "    let QV7CameraCreate s \"cam\" -> cam in (\n"
    "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
    "      set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
    "      QV7SceneSetAmbientLight s %GREY%;\n"
    "      let QV7PlaneCreate s nil \"floor\" [40.0 40.0] [1 1] [1.0 1.0] -> floor in\n"
    "        QV7ObjectSetPosition floor [0.0 (-.1.0) 0.0];\n"
    "      let QV7PlaneCreate s nil \"wall\" [40.0 40.0] [1 1] [1.0 1.0] -> wall in (\n"
    "        QV7ObjectSetPosition wall [0.0 0.0 (-.2.0)];\n"
    "        QV7ObjectSetOrientation wall %FACING%));\n";

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
  // The search goes on behind the inserted text, so a replacement that contains the placeholder is
  // not expanded again. The placeholder must not be empty, since an empty one is found at every
  // position.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The text sets v but reads b, so a script has to create its buffer before the place where this is
// inserted.
std::string scene() { return replaced(replaced(kScene, "%GREY%", std::to_string(kGrey)), "%FACING%", kFacing); }

std::string nativesMaster()
{
  // The machine closes itself at the end of main, after every answer is printed. Each setter is
  // followed by the getter that shows its effect, because a setter's answer alone does not tell
  // what was stored.
  return std::string(kPrinting) +
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"ssao\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n" +
         scene() +
         "    i \"on\" QV7ViewportSetSSAOEnabled v 1; i \"state on\" QV7ViewportGetSSAOEnabled v;\n"
         "    i \"two\" QV7ViewportSetSSAOEnabled v 2; i \"state two\" QV7ViewportGetSSAOEnabled v;\n"
         "    i \"technique\" QV7ViewportGetSSAOTechnique v; i \"filter\" QV7ViewportGetSSAOFilter v;\n"
         "    i \"debug\" QV7ViewportGetSSAODebugMode v;\n"
         "    i \"crease entries\" entries QV7ViewportGetSSAOTechniqueParameters v QV7_SSAO_TECHNIQUE_CREASE_SHADING;\n"
         "    l \"none list\" QV7ViewportGetSSAOTechniqueParameters v QV7_SSAO_TECHNIQUE_NONE;\n"
         "    i \"edge 2\" QV7ViewportSetSSAOTechniqueParameterValue v 0 \"cEdgeHighlight\" 2.0;\n"
         "    f \"edge after 2\" QV7ViewportGetSSAOTechniqueParameterValue v 0 \"cEdgeHighlight\";\n"
         "    i \"edge 0.3\" QV7ViewportSetSSAOTechniqueParameterValue v 0 \"cEdgeHighlight\" 0.3;\n"
         "    f \"edge after 0.3\" QV7ViewportGetSSAOTechniqueParameterValue v 0 \"cEdgeHighlight\";\n"
         "    i \"list\" QV7ViewportSetSSAOTechniqueParameters v 1\n"
         "      [[\"cSampleLengthExponent\" 0.5] [[\"cSampleLengthWorldSpace\" 500.0] nil]];\n"
         "    f \"exponent\" QV7ViewportGetSSAOTechniqueParameterValue v 1 \"cSampleLengthExponent\";\n"
         "    f \"world\" QV7ViewportGetSSAOTechniqueParameterValue v 1 \"cSampleLengthWorldSpace\";\n"
         "    i \"skipping\" QV7ViewportSetSSAOTechniqueParameters v 1\n"
         "      [nil [[nil 0.1] [[\"cSampleLengthExponent\" 0.25] nil]]];\n"
         "    f \"exponent again\" QV7ViewportGetSSAOTechniqueParameterValue v 1 \"cSampleLengthExponent\";\n"
         "    i \"technique 2\" QV7ViewportSetSSAOTechnique v QV7_SSAO_TECHNIQUE_CREASE_SHADING;\n"
         "    i \"now\" QV7ViewportGetSSAOTechnique v;\n"
         "    _closemachine);\n"
         "  0;;\n";
}

std::string pictureMaster()
{
  // onPost counts the frames. The third writes the plain picture before it touches the occlusion
  // settings, so that picture cannot show them; the sixth writes the occluded one, three frames
  // after the switch, and closes the machine.
  return std::string(kPrinting) +
         "fun written(label, r) = _fooS strcat label if r == nil then \" not written\" else \" written\";;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (written \"plain\" QV7BufferWriteContent b _getmodifypack \"plain.png\";\n"
         "    QV7ViewportSetSSAOTechnique v QV7_SSAO_TECHNIQUE_CREASE_SHADING;\n"
         "    QV7ViewportSetSSAOFilter v QV7_SSAO_FILTER_NONE;\n"
         "    i \"on\" QV7ViewportSetSSAOEnabled v 1; 0)\n"
         "  else if frames == 6 then (written \"occluded\" QV7BufferWriteContent b _getmodifypack \"occluded.png\";\n"
         "    _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"ssao\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n" +
         scene() +
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// The float a line "label = x" of the log gives; NaN when missing.
double logged(const std::string& log, const std::string& label)
{
  // The " = " belongs to the search, which keeps "exponent" apart from "exponent again".
  const std::vector<std::string> lines = qv7LinesFrom(log, label + " = ");
  // substr drops the label and the three characters of " = ". NaN fails every EXPECT_NEAR, so a
  // missing line cannot pass for a value; a line that says "nil" reads as 0.
  return lines.empty() ? std::nan("") : std::atof(lines.front().substr(label.size() + 3).c_str());
}

}  // namespace

TEST(Qv7ViewportSsaoProcess, TheNativesSwitchReadAndSetTheViewportsOcclusion)
{
  Qv7Process p;
  // A fatal failure inside the run ends the test here, before a log that was cut short is
  // examined.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(nativesMaster()));
  const std::string& log = p.run.log;
  // Setting 2 answers 1 and yet switches occlusion off: only 1 counts as on.
  EXPECT_TRUE(inOrder(log, {"on = 1\n", "state on = 1\n", "two = 1\n", "state two = 0\n", "technique = 0\n",
                            "filter = 1\n", "debug = 0\n"}))
      << log;
  const std::vector<std::string> entries = qv7LinesFrom(log, "entry ");
  ASSERT_EQ(entries.size(), 5u) << log;
  EXPECT_EQ(entries.front().substr(0, std::string("entry cAverager|Avenger|").size()), "entry cAverager|Avenger|");
  // The error lines stand before the results they explain, because the native logs while it runs
  // and the script prints its answer afterwards.
  EXPECT_TRUE(inOrder(log, {"crease entries = 5\n", "Error while getting SSAO parameters!\n", "none list = nil\n",
                            "Error while setting SSAO parameter!\n", "edge 2 = nil\n", "edge 0.3 = 1\n", "list = 1\n",
                            "skipping = 1\n", "technique 2 = 1\n", "now = 2\n"}))
      << log;
  // The first entry's figures, and the parameters read back.
  const std::string first = entries.front().substr(std::string("entry cAverager|Avenger|").size());
  // An entry reads name|display|lo|hi|value. With name and display cut off, atof stops at the
  // first bar and gives lo; behind the first bar is hi, behind the last one the value.
  EXPECT_NEAR(std::atof(first.c_str()), 1.0, 1e-6) << first;
  EXPECT_NEAR(std::atof(first.substr(first.find('|') + 1).c_str()), 1000.0, 1e-3) << first;
  EXPECT_NEAR(std::atof(first.substr(first.rfind('|') + 1).c_str()), 24.0, 1e-5) << first;
  // 2.0 was refused with nil, and the parameter still reads 0.05; 0.3 is accepted and read back.
  EXPECT_NEAR(logged(log, "edge after 2"), 0.05, 1e-6);
  EXPECT_NEAR(logged(log, "edge after 0.3"), 0.3, 1e-6);
  EXPECT_NEAR(logged(log, "exponent"), 0.5, 1e-6);
  // The list holds 500.0 for this parameter, which does not arrive: 2.0 is read back, although the
  // call for the whole list answered 1 and its other entry was stored.
  EXPECT_NEAR(logged(log, "world"), 2.0, 1e-6);
  // The nil entry and the entry with a nil name are passed over, and the valid one behind them
  // still takes effect.
  EXPECT_NEAR(logged(log, "exponent again"), 0.25, 1e-6);
}

TEST(Qv7ViewportSsaoProcess, AWrittenPictureIsDarkerAlongTheCreaseWithOcclusionOn)
{
  Qv7Process p;
  // Used only in the block left out on ARM, where the attribute keeps the compiler from warning.
  [[maybe_unused]] KivoFixture& fx = p.fx;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(pictureMaster()));
  const std::string& log = p.run.log;
  EXPECT_TRUE(inOrder(log, {"plain written\n", "on = 1\n", "occluded written\n"})) << log;
#if !defined(__arm__)
  const std::string documents = fx.root() + "/home/Documents";
  const std::string plain = qv7FoundFile(documents, "plain.png"), occluded = qv7FoundFile(documents, "occluded.png");
  ASSERT_NE(plain, "");
  ASSERT_NE(occluded, "");
  // The crease's row: 1 unit below the eye, 7 in front, at 45 degrees.
  const int crease = static_cast<int>(std::lround(120 + 120 * (1.0 / 7.0) / std::tan(M_PI / 8)));
  // The row is 120 + 17.14 / 0.4142 = 161.4, rounded to 161. Starting 4 above it with a size of 8
  // puts the sample across the crease, with floor and wall both in it.
  const Qv7Rgb plainCrease = qv7MeanColour(plain, 140, crease - 4, 8);
  const Qv7Rgb occludedCrease = qv7MeanColour(occluded, 140, crease - 4, 8);
  // The material and light are grey, so one channel is enough. The occluded crease has to be
  // darker by more than 10 levels, well beyond the 2 allowed on the open wall.
  EXPECT_LT(occludedCrease[0] + 10, plainCrease[0]) << crease;
  // High on the wall, far from the crease, nothing changes.
  EXPECT_NEAR(qv7MeanColour(occluded, 140, 20, 8)[0], qv7MeanColour(plain, 140, 20, 8)[0], 2);
#endif
}
