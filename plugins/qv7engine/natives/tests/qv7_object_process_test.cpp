// The scene-object package in a real kivo on Xvfb: a master that places,
// turns, links and destroys nodes and prints what it reads back; the test
// compares the numbers with values it computes itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// Each "name: a b c" line carries floats (ftoa) or "nil"; "name = x" lines
// carry integers or texts.
const char* const kObjectMaster =
    "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
    "fun v3(label, v) = if v == nil then _fooS strcat label \": nil\" else\n"
    "  let v -> [x y z] in _fooS strcat label strcat \": \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
    "fun q4(label, q) = if q == nil then _fooS strcat label \": nil\" else\n"
    "  let q -> [x y z w] in\n"
    "  _fooS strcat label strcat \": \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" strcat (f z) strcat \" \" f w;;\n"
    "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
    "fun yes(c, t) = _fooS if c then t else strcat \"not \" t;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"objects\" -> w in\n"
    "  let QV7BufferCreate _channel w 0 0 320 240 -> b in\n"
    "  let QV7SceneCreate _channel \"main\" -> s in\n"
    "  let QV7SceneNodeCreate s \"n\" -> n in (\n"
    "    i \"setpos\" QV7ObjectSetPosition n [1.0 2.0 3.0];\n"
    "    v3 \"pos\" QV7ObjectGetPosition n;\n"
    "    let QV7SceneNodeCreate s \"parent\" -> p in\n"
    "    let QV7SceneNodeCreate s \"child\" -> c in (\n"
    "      QV7ObjectSetPosition p [10.0 0.0 0.0];\n"
    "      QV7ObjectRotateYaw p 1.5707964 1;\n"
    "      QV7ObjectSetScale p [2.0 2.0 2.0];\n"
    "      i \"link\" QV7ObjectLink c p;\n"
    "      QV7ObjectSetPosition c [1.0 0.0 0.0];\n"
    "      v3 \"childglobal\" QV7ObjectGetGlobalPosition c;\n"
    "      QV7ObjectSetGlobalPosition c [10.0 0.0 2.0];\n"
    "      v3 \"childlocal\" QV7ObjectGetPosition c);\n"
    "    q4 \"identity\" QV7ObjectGetOrientation n;\n"
    "    QV7ObjectRotateYaw n 0.3 0;\n"
    "    i \"setorient\" QV7ObjectSetOrientation n [0.0 0.0 0.0 2.0];\n"
    "    q4 \"unit\" QV7ObjectGetOrientation n;\n"
    "    i \"niltuple\" QV7ObjectSetOrientation n [0.0 nil 0.0 1.0];\n"
    "    i \"zero\" QV7ObjectSetOrientation n [0.0 0.0 0.0 0.0];\n"
    "    QV7ObjectSetOrientation n [0.0 0.38268343 0.0 0.9238795];\n"
    "    i \"add\" QV7ObjectAddOrientation n [0.0 0.0 0.0 2.0];\n"
    "    q4 \"added\" QV7ObjectGetOrientation n;\n"
    "    let QV7SceneNodeCreate s \"yawed\" -> y in (\n"
    "      i \"yaw\" QV7ObjectRotateYaw y 1.5707964 2;\n"
    "      q4 \"yawq\" QV7ObjectGetOrientation y;\n"
    "      v3 \"derived\" QV7ObjectGetDerivedDirection y;\n"
    "      v3 \"axis\" QV7ObjectGetDirectionAxis y [1.0 0.0 0.0];\n"
    "      i \"tr0\" QV7ObjectTranslate y [1.0 0.0 0.0] 0;\n"
    "      v3 \"afterlocal\" QV7ObjectGetPosition y;\n"
    "      i \"tr1\" QV7ObjectTranslate y [1.0 0.0 0.0] 1;\n"
    "      v3 \"afterparent\" QV7ObjectGetPosition y;\n"
    "      i \"trnull\" QV7ObjectTranslate y [0.0 0.0 0.0] 1;\n"
    "      v3 \"afternull\" QV7ObjectGetPosition y);\n"
    "    let QV7SceneNodeCreate s \"looker\" -> l in (\n"
    "      i \"look\" QV7ObjectLookAt l [0.0 0.0 (-.10.0)] 2;\n"
    "      q4 \"lookq\" QV7ObjectGetOrientation l;\n"
    "      i \"dir\" QV7ObjectSetDirection l [1.0 0.0 0.0] 2;\n"
    "      v3 \"dirderived\" QV7ObjectGetDerivedDirection l;\n"
    "      QV7ObjectSetPosition l [1.0 1.0 1.0];\n"
    "      i \"store\" QV7ObjectSetInitialState l;\n"
    "      v3 \"initialpos\" QV7ObjectGetInitialPosition l;\n"
    "      q4 \"initialq\" QV7ObjectGetInitialOrientation l;\n"
    "      QV7ObjectSetPosition l [5.0 5.0 5.0];\n"
    "      QV7ObjectSetScale l [3.0 3.0 3.0];\n"
    "      i \"reset\" QV7ObjectResetToInitialState l;\n"
    "      v3 \"resetpos\" QV7ObjectGetPosition l;\n"
    "      v3 \"resetscale\" QV7ObjectGetScale l;\n"
    "      i \"inherit\" QV7ObjectSetInheritOrientation l 2;\n"
    "      i \"inherited\" QV7ObjectGetInheritOrientation l);\n"
    "    /* the tree */\n"
    "    let QV7SceneNodeCreate s \"top\" -> t in\n"
    "    let QV7SceneNodeCreate s \"a\" -> a in\n"
    "    let QV7SceneNodeCreate s \"b\" -> bb in\n"
    "    let QV7SceneNodeCreate s \"c\" -> cc in (\n"
    "      QV7ObjectLink a t; QV7ObjectLink bb t; QV7ObjectLink cc t;\n"
    "      i \"children\" QV7ObjectNbOfChild t;\n"
    "      let QV7ObjectGetChildren t -> l in\n"
    "      let l -> [x [y [z nil]]] in\n"
    "      yes (x == a || x == bb || x == cc) && (y == a || y == bb || y == cc) &&\n"
    "          (z == a || z == bb || z == cc) && x != y && y != z && x != z \"three children\";\n"
    "      yes (QV7ObjectGetChildren a) == nil \"leaf\";\n"
    "      i \"self\" QV7ObjectLink a a;\n"
    "      i \"toroot\" QV7ObjectLink a nil;\n"
    "      yes (QV7ObjectGetParent a) == (QV7ObjectGetSceneRoot s) \"under the root\";\n"
    "      QV7ObjectUnlink bb;\n"
    "      QV7ObjectRemoveAllChildren t;\n"
    "      i \"left\" QV7ObjectNbOfChild t;\n"
    "      yes (QV7ObjectGetScene t) == s \"scene\";\n"
    "      i \"destroy\" QV7ObjectDestroy cc;\n"
    "      yes (QV7ObjectGetPosition cc) == nil && (QV7ObjectGetName cc) == nil &&\n"
    "          (QV7ObjectSetPosition cc [1.0 1.0 1.0]) == nil && (QV7ObjectLink cc t) == nil \"dead\");\n"
    "    /* node state */\n"
    "    let QV7SphereCreate s nil \"ball\" nil nil nil -> ball in (\n"
    "      i \"typenode\" QV7ObjectGetType n;\n"
    "      i \"typeball\" QV7ObjectGetType ball;\n"
    "      _fooS strcat \"name = \" QV7ObjectGetName ball;\n"
    "      i \"visible\" QV7ObjectSetVisible n 1 nil;\n"
    "      i \"flags\" QV7ObjectSetFlags n 12;\n"
    "      i \"flagsread\" QV7ObjectGetFlags n;\n"
    "      i \"click\" QV7ObjectSetMouseClick ball 1;\n"
    "      i \"clickminus\" QV7ObjectSetMouseClick ball (-1);\n"
    "      i \"clicknode\" QV7ObjectSetMouseClick n 1;\n"
    "      i \"queuenode\" QV7ObjectSetRenderQueue n 3;\n"
    "      i \"shadows\" QV7ObjectSetCastShadows n 1;\n"
    "      _fooS strcat \"distance = \" f QV7ObjectGetRenderingDistance n;\n"
    "      /* animations */\n"
    "      let QV7ObjectCreateNodesAnimation n \"walk\" 2.0 -> walk in (\n"
    "        yes walk != nil \"walk\";\n"
    "        yes (QV7ObjectGetAnimation n \"walk\") == walk \"walk again\";\n"
    "        yes (QV7ObjectGetAnimation n \"run\") == nil \"no run\";\n"
    "        yes (QV7ObjectCreateNodesAnimation n \"jog\" nil) == nil \"no length\")));\n"
    "  _closemachine;\n"
    "  0;;\n";

// The script does all its work in main and closes the machine itself, without waiting for a frame,
// so the values read back must be current right after each call. Results reach the test in two
// forms: "label: numbers" lines, compared one by one within a tolerance, and "label = value" lines
// or plain words, compared by their order. Labels must stay the same in the script and here.
TEST(Qv7ObjectProcess, AScriptPlacesTurnsAndLinksNodes)
{
  Qv7Process p;
  // Ends the test if the run failed, as all the checks below read its log.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(kObjectMaster));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  const double h = std::sqrt(0.5);  // cos and sin of 45 degrees

  qv7ExpectLoggedNear(log, "pos", {1, 2, 3});
  // Parent at (10, 0, 0), turned 90 degrees about Y, scaled 2: its x axis
  // is the world's -z.
  qv7ExpectLoggedNear(log, "childglobal", {10, 0, -2});
  // The world position set was (10, 0, 2), which is (0, 0, 2) from the parent. The parent's x axis
  // is the world's -z, so that is -2 along x, and the parent's scale of 2 makes it -1.
  qv7ExpectLoggedNear(log, "childlocal", {-1, 0, 0});
  // The script prints quaternions as x y z w, so the 1 of the identity comes last.
  qv7ExpectLoggedNear(log, "identity", {0, 0, 0, 1});
  // The node was first yawed by 0.3, so this identity comes from the call and is not left over
  // from the start. The [0 0 0 2] passed in reads back with unit length.
  qv7ExpectLoggedNear(log, "unit", {0, 0, 0, 1});
  // 45 degrees about Y composed with twice the identity: the engine
  // composes the unit quaternion, so the turn stays.
  const double s = std::sin(M_PI / 8), c = std::cos(M_PI / 8);
  // A quaternion holds half the angle, so the script's 0.38268343 and 0.9238795 are the sine and
  // cosine of 22.5 degrees for a turn of 45.
  qv7ExpectLoggedNear(log, "added", {0, s, 0, c});
  // A yaw of 90 degrees, so y and w are the sine and cosine of 45.
  qv7ExpectLoggedNear(log, "yawq", {0, h, 0, h});
  // A node looks along its own -Z, which a quarter turn about Y takes to -X.
  qv7ExpectLoggedNear(log, "derived", {-1, 0, 0});
  // The same turn takes the node's x axis to -Z.
  qv7ExpectLoggedNear(log, "axis", {0, 0, -1});
  // Space 0 moves along the node's own axes: its x is the world's -z after the yaw.
  qv7ExpectLoggedNear(log, "afterlocal", {0, 0, -1});
  // Space 1 moves along the parent's axes. The parent is the unturned root, so the same vector now
  // adds 1 to x, on top of the first move.
  qv7ExpectLoggedNear(log, "afterparent", {1, 0, -1});
  // A zero vector is refused with nil and leaves the position alone.
  qv7ExpectLoggedNear(log, "afternull", {1, 0, -1});
  // The target (0, 0, -10) already lies along the -Z of a node at the origin, so no turn is
  // needed.
  qv7ExpectLoggedNear(log, "lookq", {0, 0, 0, 1});
  qv7ExpectLoggedNear(log, "dirderived", {1, 0, 0});
  // The state was stored after the move to (1, 1, 1), so this is the position at that call and not
  // the one at creation.
  qv7ExpectLoggedNear(log, "initialpos", {1, 1, 1});
  // The node had gone on to (5, 5, 5) before the reset.
  qv7ExpectLoggedNear(log, "resetpos", {1, 1, 1});
  // The scale was still 1 when the state was stored; the later 3 is undone together with the
  // position.
  qv7ExpectLoggedNear(log, "resetscale", {1, 1, 1});
  const std::vector<double> initial = qv7LoggedNumbers(log, "initialq");
  // Indexes 1 and 3 are read below, so all four components must be there.
  ASSERT_EQ(initial.size(), 4u) << log;
  // -Z turned to +X: a quarter turn about Y the other way.
  EXPECT_NEAR(initial[1], -h, 1e-5);
  // A turn of -90 degrees has the half angle -45: the sine is negative and the cosine positive, so
  // the sign of w is checked as well.
  EXPECT_NEAR(initial[3], h, 1e-5);

  // Engine messages stand before the nil they explain, because the native logs before the script
  // prints its result. Their spelling must match the engine's, "himslef" included. The tree goes
  // from three children to none: a is linked to the root, bb is unlinked, and removing all
  // children takes cc. A destroyed node then answers nil to reads and writes alike. An inherit
  // value of 2 is accepted but reads back as 0. The plain node n refuses clicks, render queues,
  // shadows and rendering distance, while the ball takes a click of 1 and refuses -1.
  EXPECT_TRUE(inOrder(log, {"setpos = 1\n", "link = 1\n", "setorient = 1\n", "niltuple = nil\n", "zero = nil\n",
                            "add = 1\n", "yaw = 1\n", "tr0 = 1\n", "tr1 = 1\n", "trnull = nil\n", "look = 1\n",
                            "dir = 1\n", "store = 1\n", "reset = 1\n", "inherit = 1\n", "inherited = 0\n",
                            "children = 3\n", "three children\n", "leaf\n",
                            "QV7ObjectLink can't link an object to himslef!\n", "self = nil\n", "toroot = 1\n",
                            "under the root\n", "left = 0\n", "scene\n", "destroy = 1\n", "dead\n",
                            "typenode = 0\n", "typeball = 1\n", "name = ball\n", "visible = nil\n",
                            "flags = 12\n", "flagsread = 12\n", "click = 1\n", "clickminus = nil\n",
                            "clicknode = nil\n", "queuenode = nil\n",
                            "An exception has occurred: This SNode object do not manage Shadow Casting!\n",
                            "shadows = nil\n",
                            "An exception has occurred: This SNode object do not manage Rendering distance!\n",
                            "distance = nil\n", "walk\n", "walk again\n", "Animation not found!\n", "no run\n",
                            "no length\n", "QV7Root cleanup : Done\n"}))
      << log;
  // yes prints "not " before its text when a condition fails, and "not leaf" still contains
  // "leaf", so the ordered list above could accept a failed condition. The newline in front ties
  // the search to the start of a line; without it, engine messages such as "do not manage" would
  // match too.
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
}

}  // namespace
