// A node animation played in a real kivo on Xvfb: a master with a 320 by
// 240 buffer makes a scene, a node and a node animation of length 10,
// prints its defaults and enables it. The scene's pre-render callback
// counts frames: after 10 it prints the time and speeds the animation up
// tenfold, after 10 more prints the time again and pauses it, 5 frames
// later checks the time held, destroys the animation, checks that every
// native answers nil and closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// The natives on the animation, each called on a with arguments a live
// animation takes; after the destroy each must answer nil.
const char* const kCalls[] = {
    "QV7AnimationGetName a",
    "QV7AnimationSetLength a 2.0",
    "QV7AnimationSetTimePosition a 1.0",
    "QV7AnimationSetWeight a 0.5",
    "QV7AnimationSetInterpMode a 1",
    "QV7AnimationGetInterpMode a",
    "QV7AnimationGetType a",
    "QV7AnimationSetEnable a 1",
    "QV7AnimationSetPause a 0",
    "QV7AnimationSetLoop a 1",
    "QV7AnimationGetEnable a",
    "QV7AnimationGetPause a",
    "QV7AnimationGetLoop a",
    "QV7AnimationGetLength a",
    "QV7AnimationGetTimePosition a",
    "QV7AnimationGetWeight a",
    "QV7AnimationHasEnded a",
    "QV7AnimationNumOfAnimationTrack a",
    "QV7AnimationAddTime a 0.5",
    "QV7AnimationSetSpeed a 2.0",
    "QV7AnimationGetSpeed a",
    "QV7AnimationSetSkipFrame a 1",
    "QV7AnimationGetSkipFrame a",
    "QV7AnimationDestroy a",
};

std::string master()
{
  std::string dead;
  for (const std::string call : kCalls)
    dead += "  yes (" + call + ") == nil \"nil " + call.substr(0, call.find(' ')) + "\";\n";
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof nd = QV7_OBJECT;; typeof a = QV7_ANIM;;\n"
             "var frames = 0;; var step = 0;; var held = 0.0;;\n" QV7_MASTER_HELPERS
             "fun f(label, x) = _fooS strcat label strcat \": \" if x == nil then \"nil\" else ftoa x;;\n"
             "fun stop(why) = _fooS why; _closemachine; 0;;\n"
             "fun dead(z) =\n") +
         dead +
         "  0;;\n"
         "fun pre(scene, u, v) =\n"
         "  set frames = frames + 1;\n"
         "  if step == 0 && frames == 10 then (\n"
         "    f \"time at 10\" QV7AnimationGetTimePosition a;\n"
         "    i \"speed set\" QV7AnimationSetSpeed a 10.0;\n"
         "    set step = 1)\n"
         "  else if step == 1 && frames == 20 then (\n"
         "    f \"time at 20\" QV7AnimationGetTimePosition a;\n"
         "    i \"paused\" QV7AnimationSetPause a 1;\n"
         "    set held = QV7AnimationGetTimePosition a;\n"
         "    set step = 2)\n"
         "  else if step == 2 && frames == 25 then (\n"
         "    f \"time at 25\" QV7AnimationGetTimePosition a;\n"
         "    yes (QV7AnimationGetTimePosition a) == held \"time held\";\n"
         "    i \"destroyed\" QV7AnimationDestroy a;\n"
         "    dead 0;\n"
         "    set step = 3;\n"
         "    stop \"done\")\n"
         "  else if frames == 400 then stop \"deadline\"\n"
         "  else 0;\n"
         "  0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"anim\" -> win in (\n"
         "    set b = QV7BufferCreate _channel win 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"s\";\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    set nd = QV7SceneNodeCreate s \"node\";\n"
         "    set a = QV7ObjectCreateNodesAnimation nd \"spin\" 10.0;\n"
         "    yes a != nil \"animation\";\n"
         "    i \"pause\" QV7AnimationGetPause a;\n"
         "    i \"skip frame\" QV7AnimationGetSkipFrame a;\n"
         "    f \"speed\" QV7AnimationGetSpeed a;\n"
         "    f \"weight\" QV7AnimationGetWeight a;\n"
         "    i \"loop\" QV7AnimationGetLoop a;\n"
         "    i \"enable\" QV7AnimationGetEnable a;\n"
         "    f \"length\" QV7AnimationGetLength a;\n"
         "    i \"enabled\" QV7AnimationSetEnable a 1;\n"
         "    i \"pause once enabled\" QV7AnimationGetPause a;\n"
         "    QV7CbScenePreRender s @pre 0);\n"
         "  0;;\n";
}

double loggedOne(const std::string& log, const std::string& label)
{
  const std::vector<double> v = qv7LoggedNumbers(log, label);
  return v.size() == 1 ? v[0] : -1;
}

}  // namespace

TEST(Qv7AnimProcess, ANodeAnimationPlaysPausesAndDies)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"animation\n", "pause = 1\n", "skip frame = 1\n", "loop = 1\n", "enable = 0\n",
                            "enabled = 1\n", "pause once enabled = 0\n", "speed set = 1\n", "paused = 1\n",
                            "time held\n", "destroyed = 1\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  qv7ExpectLoggedNear(log, "speed", {1.0});
  qv7ExpectLoggedNear(log, "weight", {0.0});
  qv7ExpectLoggedNear(log, "length", {10.0});
  // Each frame steps at most 0.05 s, whatever the speed; the callback of a
  // frame runs before that frame's step.
  const double at10 = loggedOne(log, "time at 10"), at20 = loggedOne(log, "time at 20"),
               at25 = loggedOne(log, "time at 25");
  EXPECT_GT(at10, 0) << log;
  EXPECT_LE(at10, 0.05 * 10 + 1e-5) << log;
  EXPECT_GT(at20, at10) << log;
  EXPECT_LE(at20, 0.05 * 20 + 1e-5) << log;
  EXPECT_LE(at20 - at10, 0.05 * 10 + 1e-5) << "ten frames at ten times the speed\n" << log;
  EXPECT_EQ(at25, at20) << log;
  for (const char* call : kCalls) {
    const std::string name = std::string(call).substr(0, std::string(call).find(' '));
    EXPECT_NE(log.find("\nnil " + name + "\n"), std::string::npos) << name << "\n" << log;
  }
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
}
