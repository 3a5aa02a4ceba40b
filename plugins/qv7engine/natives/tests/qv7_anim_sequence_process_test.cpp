// A sequence played in a real kivo on Xvfb: a master with a 320 by 240
// buffer makes a scene with two nodes, a node animation A moving the
// first along x from 0 to 1 over 1 s and B moving the second along y,
// each keyed through the track natives with initial weight 1, and a
// non-looping sequence of (A, 1 s) then (B, 1 s), enabled. The scene's
// pre-render callback waits for the sequence's clock to stop at its
// length, prints the poses, pauses the sequence, sets its time to 0.5,
// prints the poses a few frames later and closes.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

std::string master()
{
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof a = QV7_ANIM;; typeof bb = QV7_ANIM;;\n"
         "typeof q = QV7_ANIM;; typeof n1 = QV7_OBJECT;; typeof n2 = QV7_OBJECT;;\n"
         "var step = 0;; var wait = 0;; var start = 0;;\n" QV7_MASTER_HELPERS
         "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
         "fun v3(label, v) = if v == nil then _fooS strcat label \": nil\" else\n"
         "  let v -> [x y z] in _fooS strcat label strcat \": \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
         "fun stop(why) = _fooS why; _closemachine; 0;;\n"
         "fun keyed(node, name, to) =\n"
         "  let QV7ObjectCreateNodesAnimation node name 1.0 -> anim in\n"
         "  let QV7AnimationCreateAnimTrack anim node 0 -> track in (\n"
         "    i strcat name \" key 0\" QV7AnimTrackCreateKey track 0.0 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0];\n"
         "    i strcat name \" key 1\" QV7AnimTrackCreateKey track 1.0 to [0.0 0.0 0.0 1.0] [1.0 1.0 1.0];\n"
         "    i strcat name \" weight\" QV7AnimationSetWeight anim 1.0;\n"
         "    anim);;\n"
         "fun atEnd(z) =\n"
         "  v3 \"first at end\" QV7ObjectGetPosition n1;\n"
         "  v3 \"second at end\" QV7ObjectGetPosition n2;\n"
         "  i \"A enabled at end\" QV7AnimationGetEnable a;\n"
         "  _fooS strcat \"sequence time: \" f QV7AnimationGetTimePosition q;\n"
         "  i \"paused\" QV7AnimationSetPause q 1;\n"
         "  i \"time set\" QV7AnimationSetTimePosition q 0.5;\n"
         "  set step = 2; set wait = 0;;\n"
         "fun atHalf(z) =\n"
         "  v3 \"first at half\" QV7ObjectGetPosition n1;\n"
         "  v3 \"second at half\" QV7ObjectGetPosition n2;\n"
         "  set step = 3;\n"
         "  stop \"done\";;\n"
         "fun pre(scene, u, v) =\n"
         "  if step == 0 then (if (QV7AnimationGetTimePosition q) >=. 2.0 then set step = 1 else 0)\n"
         "  else if step == 1 || step == 2 then (\n"
         "    set wait = wait + 1;\n"
         "    if wait != 3 then 0 else if step == 1 then atEnd 0 else atHalf 0)\n"
         "  else 0;\n"
         "  if step < 3 && (_tickcount) - start > 30000 then (set step = 3; stop \"deadline\") else 0;\n"
         "  0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"sequence\" -> win in (\n"
         "    set b = QV7BufferCreate _channel win 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    set n1 = QV7SceneNodeCreate s \"first\";\n"
         "    set n2 = QV7SceneNodeCreate s \"second\";\n"
         "    set a = keyed n1 \"A\" [1.0 0.0 0.0];\n"
         "    set bb = keyed n2 \"B\" [0.0 1.0 0.0];\n"
         "    set q = QV7SceneCreateAnimationSequence s \"seq\";\n"
         "    let QV7AnimationCreateAnimTrack q nil 0 -> track in (\n"
         "      i \"key A\" QV7AnimTrackCreateSequenceKey track a 1.0 0.0 0.0;\n"
         "      i \"key B\" QV7AnimTrackCreateSequenceKey track bb 1.0 0.0 0.0);\n"
         "    _fooS strcat \"sequence length: \" f QV7AnimationGetLength q;\n"
         "    i \"looping off\" QV7AnimationSetLoop q 0;\n"
         "    i \"enabled\" QV7AnimationSetEnable q 1;\n"
         "    set start = _tickcount;\n"
         "    QV7CbScenePreRender s @pre 0);\n"
         "  0;;\n";
}

}  // namespace

// At the end of a non-looping sequence each animation shows its last pose
// and the first is handed back disabled; paused and set back to 0.5, the
// first plays again half way and the second is rewound.
TEST(Qv7AnimSequenceProcess, ASequencePlaysTwoKeyedAnimationsInTurn)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"A key 0 = 1\n", "A key 1 = 1\n", "A weight = 1\n", "B key 0 = 1\n", "B key 1 = 1\n",
                            "B weight = 1\n", "key A = 1\n", "key B = 1\n", "looping off = 1\n", "enabled = 1\n",
                            "A enabled at end = 0\n", "paused = 1\n", "time set = 1\n", "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  qv7ExpectLoggedNear(log, "sequence length", {2.0});
  qv7ExpectLoggedNear(log, "first at end", {1, 0, 0});
  qv7ExpectLoggedNear(log, "second at end", {0, 1, 0});
  qv7ExpectLoggedNear(log, "sequence time", {2.0});
  qv7ExpectLoggedNear(log, "first at half", {0.5, 0, 0});
  qv7ExpectLoggedNear(log, "second at half", {0, 0, 0});
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
}
