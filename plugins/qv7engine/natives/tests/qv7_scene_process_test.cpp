// The scene package in a real kivo on Xvfb: a master that makes a scene in
// a 320 by 240 window, hangs its four render-phase callbacks, clears the
// scene from its own pre-render callback and deletes it from its own
// post-render callback.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

// Runs a script to its end and judges the scene natives by the log alone. The script's main
// function tries the natives and hangs the callbacks, which then share the counter frames. The
// post-render callback raises it once a frame, so the pre-render one sees 0 to 5: it clears the
// scene at 3 and 4, and the post-render one deletes it when the count reaches 6. The buffer's own
// callback then tries the dead scene, sets the count to 7 so that this happens once, and closes
// the machine. A check that fails in the script logs its text with "not " in front.
const char* const kSceneMaster =
    "typeof s = QV7_SCENE;;\n"
    "var frames = 0;;\n"
    "fun yes(c, t) = _fooS if c then t else strcat \"not \" t;;\n"
    "fun pre(scene, u, v) =\n"
    "  _fooS strcat \"pre \" itoa u;\n"
    "  if frames == 3 || frames == 4 then (\n"
    "    _fooS strcat \"clear \" itoa QV7SceneClear scene;\n"
    "    yes (QV7SceneGetNode scene \"node\") == nil \"node gone\";\n"
    "    yes (QV7SceneGetAnimation scene \"walk\") == nil \"walk gone\";\n"
    "    _fooS strcat \"animations \" itoa QV7SceneGetNumAnimations scene)\n"
    "  else nil;\n"
    "  0;;\n"
    "fun physic(scene, u, v) = _fooS strcat \"physic \" itoa u; 0;;\n"
    "fun pre2(scene, u, v) = _fooS strcat \"pre2 \" itoa u; 0;;\n"
    "fun post(scene, u, v) =\n"
    "  _fooS strcat \"post \" strcat (itoa u) if v == 0 then \" zero\" else \" timed\";\n"
    "  set frames = frames + 1;\n"
    "  if frames == 6 then (\n"
    "    _fooS strcat \"delete \" itoa QV7SceneDelete scene;\n"
    "    /* gone for the natives at once; the engine drops it after the frame */\n"
    "    yes (QV7SceneClear scene) == nil \"dead at once\")\n"
    "  else nil;\n"
    "  0;;\n"
    "fun bufferPost(b, u) =\n"
    "  if frames == 6 then (\n"
    "    set frames = 7;\n"
    "    yes (QV7SceneClear s) == nil \"clear after delete nil\";\n"
    "    _fooS strcat \"delete again \" itoa QV7SceneDelete s;\n"
    "    _closemachine)\n"
    "  else nil;\n"
    "  0;;\n"
    "fun main(port) =\n"
    "  yes (QV7SceneCreate _channel \"early\") == nil \"no scene before a buffer\";\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"scene\" -> w in\n"
    "  let QV7BufferCreate _channel w 0 0 320 240 -> b in (\n"
    "    set s = QV7SceneCreate _channel \"main\";\n"
    "    yes s != nil \"scene\";\n"
    "    yes (QV7SceneCreate _channel \"main\") == nil \"second main refused\";\n"
    "    yes (QV7SceneGetNumAnimations s) == 0 \"first answers\";\n"
    "    let QV7SceneNodeCreate s \"node\" -> n in\n"
    "    yes (QV7SceneGetNode s \"node\") == n \"same node\";\n"
    "    yes (QV7SceneGetObject s \"Ogre/SceneRoot\") != nil \"root object\";\n"
    "    yes (QV7SceneGetNode s \"Ogre/SceneRoot\") == nil \"root not a node\";\n"
    "    yes (QV7SceneGetObject s \"x\") == nil \"x unknown\";\n"
    "    yes (QV7PlaneCreate s nil \"floor\" [1.0 1.0] nil nil) != nil \"floor\";\n"
    "    yes (QV7PlaneCreate s nil \"floor\" [1.0 1.0] nil nil) == nil \"second floor refused\";\n"
    "    QV7SceneCreateAnimationSequence s \"walk\";\n"
    "    _fooS strcat \"animations \" itoa QV7SceneGetNumAnimations s;\n"
    "    QV7CbScenePreRender s @pre 1;\n"
    "    yes (QV7CbScenePreRender s @pre 10) == s \"callback set\";\n"
    "    QV7CbScenePreRenderPhysic s @physic 11;\n"
    "    QV7CbScenePreRender2 s @pre2 12;\n"
    "    QV7CbScenePostRender s @post 13;\n"
    "    QV7CbBufferPostRender b @bufferPost 0\n"
    "  );\n"
    "  0;;\n";

// Counts matches that do not overlap, as each search starts behind the last match. The text may
// span several lines and may match in the middle of one, so the callers' closing line break
// matters: it keeps "pre 1" from matching "pre 10". The text must not be empty, or the search
// would never move on.
int occurrences(const std::string& log, const std::string& line)
{
  int n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) n++;
  return n;
}

TEST(Qv7SceneProcess, AScriptMakesClearsAndDeletesASceneFromItsOwnCallbacks)
{
  Qv7Process p;
  // A fatal failure inside the run ends the test here, before the log is read.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(kSceneMaster));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // These lines come from main. The second "main" and the second "floor" each give the renderer's
  // exception as a log line and nil to the script, which carries on.
  EXPECT_TRUE(inOrder(log, {"QV7SceneCreate Error: Create a window first to initialise ressources.",
                            "no scene before a buffer\n", " > Window is created\n", "scene\n",
                            "An exception has occurred: Can not add Scene named \"main\", an element with the same "
                            "name already exist!\nCreate a buffer first\n",
                            "second main refused\n", "first answers\n", "same node\n", "root object\n",
                            "root not a node\n", "QV7SceneGetObject : Node is NULL : x \n", "x unknown\n",
                            "floor\n",
                            "An exception has occurred: Can not add node named \"floor\", an element with the same "
                            "name already exist!\n",
                            "second floor refused\n", "animations 1\n", "callback set\n"}))
      << log;
  // Each frame: the four phases in order, the post-render count never 0.
  const std::string frame = "pre 10\nphysic 11\npre2 12\npost 13 timed\n";
  // Six frames are drawn and two of them are cleared in between, which leaves four with the phases
  // back to back.
  EXPECT_EQ(occurrences(log, frame), 4) << log;
  EXPECT_EQ(occurrences(log, "post 13 zero"), 0) << log;
  // The pre-render callback was set twice, with 1 and then with 10; the second replaces the first,
  // so 1 is never logged.
  EXPECT_EQ(occurrences(log, "pre 1\n"), 0) << log;
  // Cleared on the fourth and fifth frames, from the pre-render callback;
  // the callbacks go on.
  // (The engine's own lines carry the log's time in front.)
  const std::string cleared = "pre 10\nclear 1\nnode gone\n";
  // The one animation made in main is gone after the clear, and the other three phases of the same
  // frame still run.
  const std::string clearedEnd = "Animation not found!\nwalk gone\nanimations 0\nphysic 11\npre2 12\npost 13 timed\n";
  EXPECT_EQ(occurrences(log, cleared), 2) << log;
  EXPECT_EQ(occurrences(log, clearedEnd), 2) << log;
  // The leading line break ties "not " to the start of a line, so that "root not a node" is no
  // match.
  EXPECT_EQ(occurrences(log, "\nnot "), 0) << log;
  // The counts cannot tell which frames were cleared; this fixes the sequence as three whole
  // frames, two cleared ones and a last whole one that ends in the deletion. Deleting a dead scene
  // still answers 1, while clearing it answers nil.
  EXPECT_TRUE(inOrder(log, {frame, frame, frame, cleared, clearedEnd, cleared, clearedEnd, frame, "delete 1\n", "dead at once\n", "clear after delete nil\n",
                            "delete again 1\n", " > Deleting Root QV7Engine\n", "QV7Root cleanup : Done\n"}))
      << log;
  // Nothing of the scene's runs after its deletion.
  EXPECT_EQ(occurrences(log, "pre 10\n"), 6) << log;
  // The sixth frame counts too, because the callback logs its line before it deletes the scene.
  EXPECT_EQ(occurrences(log, "post 13 timed\n"), 6) << log;
}

}  // namespace
