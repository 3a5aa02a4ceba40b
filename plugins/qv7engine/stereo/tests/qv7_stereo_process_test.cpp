// Stereo output in a real kivo on Xvfb: a master with a 320 by 240 buffer
// shows two emissive spheres at different depths through one viewport. In
// mono it writes the view of each eye itself (the camera moved and its
// frustum offset by minus and plus half the spacing) and the plain view;
// then, from a timer (the mode may not change inside a render callback),
// it switches to red/cyan, writes the buffer after a few frames, switches
// back and writes it again. Every callback and frame prints a line, so the
// test reads the three stereo callbacks per frame from the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

const char* const kColours =
    "material QV7White\n{\n  technique\n  {\n    pass\n    {\n      ambient 0 0 0\n      diffuse 0 0 0\n"
    "      emissive 1 1 1\n    }\n  }\n}\n"
    "material QV7Orange\n{\n  technique\n  {\n    pass\n    {\n      ambient 0 0 0\n      diffuse 0 0 0\n"
    "      emissive 1 0.5 0\n    }\n  }\n}\n";

constexpr int kBackground = (64 << 23) | (64 << 15) | (64 << 7) | 0x7E;

std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;;\n"
             "var frames = 0;; var phase = 0;; var since = 0;; var want = 0;;\n" QV7_MASTER_HELPERS
             "fun place(x) = QV7ObjectSetPosition cam [x 0.0 5.0]; QV7CameraSetFrustumOffset cam x 0.0;;\n"
             "fun next(p) = set phase = p; set since = frames;;\n"
             "fun onBefore(buf, u) = _fooS \"stereo before\"; 0;;\n"
             "fun onParameters(buf, u) = _fooS \"stereo parameters\"; 0;;\n"
             "fun onUpdated(buf, u) = _fooS \"stereo updated\"; 0;;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  _fooS \"frame\";\n"
             "  let frames - since -> n in\n"
             "  if (phase == 0) && (n == 3) then (shot \"left\"; place 0.2; next 1; 0)\n"
             "  else if (phase == 1) && (n == 3) then (shot \"right\"; place 0.0; next 2; 0)\n"
             "  else if (phase == 2) && (n == 3) then (shot \"plain\"; set want = 1; next 3; 0)\n"
             "  else if (phase == 4) && (n == 5) then (shot \"anaglyph\"; set want = 2; next 5; 0)\n"
             "  else if (phase == 6) && (n == 3) then (shot \"mono\"; _fooS \"done\"; _closemachine; 0)\n"
             "  else if frames == 600 then (_fooS \"deadline\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun tick(timer, u) =\n"
             "  if want == 1 then (set want = 0; i \"stereo on\" QV7BufferSetStereoMode b 1; next 4; 0)\n"
             "  else if want == 2 then (set want = 0; i \"stereo off\" QV7BufferSetStereoMode b 0; next 6; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"stereo\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "    set s = QV7SceneCreate _channel \"main\";\n"
             "    i \"materials\" QV7SceneLoadResource s nil _checkpack \"colours.material\" QV7_RESOURCE_MATERIAL;\n"
             "    (let QV7SphereCreate s nil \"far\" 1.0 64 64 -> back in\n"
             "      i \"white\" QV7EntitySetMaterial back (QV7SceneGetMaterial s nil \"QV7White\") nil);\n"
             "    let QV7SphereCreate s nil \"near\" 0.5 64 64 -> front in (\n"
             "      QV7ObjectSetPosition front [0.6 0.3 2.5];\n"
             "      i \"orange\" QV7EntitySetMaterial front (QV7SceneGetMaterial s nil \"QV7Orange\") nil);\n"
             "    set cam = QV7CameraCreate s \"cam\";\n"
             "    QV7CameraSetFOVy cam 0.7853982;\n"
             "    place (0.0 -. 0.2);\n"
             "    (let QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5 -> v in\n"
             "    QV7ViewportSetBackgroundColor v ") +
         std::to_string(kBackground) +
         ");\n"
         "    i \"spacing\" QV7BufferSetStereoEyeSpacing b 0.4;\n"
         "    QV7CbStereoBeforeUpdate b @onBefore 0;\n"
         "    QV7CbStereoUpdateParameters b @onParameters 0;\n"
         "    QV7CbStereoUpdated b @onUpdated 0;\n"
         "    QV7CbBufferPostRender b @onPost 0;\n"
         "    _rfltimer _starttimer _channel 10 @tick 0);\n"
         "  0;;\n";
}

int differing(const std::string& a, const std::string& b)
{
  return std::atoi(qv7Tool("compare -metric AE -fuzz 2% '" + a + "' '" + b + "' null:").c_str());
}

// The stereo callbacks' and frames' lines of the log, in order, from the
// first line that begins with `from` to the first that begins with `to`.
std::vector<std::string> eventsBetween(const std::string& log, const std::string& from, const std::string& to)
{
  std::vector<std::string> out;
  bool in = false;
  for (std::string line : qv7LinesFrom(log, "")) {
    // The log's lines begin with the date of 24 characters and " : ".
    if (line.size() >= 27 && line.compare(24, 3, " : ") == 0) line.erase(0, 27);
    if (line.rfind(from, 0) == 0) in = true;
    else if (line.rfind(to, 0) == 0 && in) break;
    else if (in && (line == "frame" || line.rfind("stereo ", 0) == 0)) out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(Qv7StereoProcess, AScriptSeesRedCyanOfItsOwnEyeViewsAndTheCallbacksOncePerFrame)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  fx.writeAppFile("colours.material", kColours);
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"materials = 1\n", "white = 1\n", "orange = 1\n", "spacing = 1\n", "left written\n",
                            "right written\n", "plain written\n", "stereo on = 1\n", "anaglyph written\n",
                            "stereo off = 1\n", "mono written\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  // A frame begins with before-update, gives the parameters before the
  // window draws and ends with updated, after the buffer's post-render.
  const std::vector<std::string> mono = eventsBetween(log, "materials = ", "stereo on = ");
  for (const std::string& e : mono) EXPECT_EQ(e, "frame") << "a stereo callback in mono";
  const std::vector<std::string> stereo = eventsBetween(log, "stereo on = ", "stereo off = ");
  ASSERT_GE(stereo.size(), 20u) << log;
  ASSERT_EQ(stereo.size() % 4, 0u) << log;
  const std::string frame[4] = {"stereo before", "stereo parameters", "frame", "stereo updated"};
  for (size_t k = 0; k < stereo.size(); k++) ASSERT_EQ(stereo[k], frame[k % 4]) << "event " << k << "\n" << log;
  for (const std::string& e : eventsBetween(log, "stereo off = ", "done")) EXPECT_EQ(e, "frame") << "after off";

  const std::string left = qv7FoundFile(fx.root(), "left.png"), right = qv7FoundFile(fx.root(), "right.png");
  const std::string plain = qv7FoundFile(fx.root(), "plain.png");
  const std::string stereoShot = qv7FoundFile(fx.root(), "anaglyph.png");
  const std::string monoShot = qv7FoundFile(fx.root(), "mono.png");
  for (const std::string* f : {&left, &right, &plain, &stereoShot, &monoShot}) ASSERT_FALSE(f->empty()) << log;
  ASSERT_GT(differing(left, right), 1000) << "the eyes should see differently";
  // Red from the left eye, green and blue from the right.
  const std::string reference = stereoShot + ".ref.png";
  qv7Tool("convert '" + right + "' '" + left + "' -compose CopyRed -composite '" + reference + "'");
  EXPECT_EQ(differing(stereoShot, reference), 0);
  EXPECT_GT(differing(stereoShot, plain), 1000);
  EXPECT_EQ(differing(monoShot, plain), 0);
}
