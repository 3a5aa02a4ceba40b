// The physics package in a real kivo on Xvfb: a master prints what the
// world natives answer on a new scene and after each setter, what the
// body creation natives make of their size, radius and orientation rules,
// the lookups both ways, replacement and destruction; it moves a static
// body's node and resets the world to the pose of creation and to a
// stored one, then drops a box in the enabled world, sees its node fall
// and resets it, and closes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// The script's text. Its main makes the window, buffer, scene and nodes, then runs worldCases,
// bodyCases and poses one after the other; the fall is left to onPost, which the buffer calls as
// frames are rendered. The order matters: worldCases ends with the rate back at 120, gravity at
// -9.81 and the world disabled, so poses can move r by hand and read exact positions, and only the
// last line of poses enables the world for the dropped box.
std::string master()
{
  // f writes a nil number as the word nil, v a nil vector as "label = nil", and def flattens kind,
  // tolerance, [radius height], size, offset and orientation into 1+1+2+3+3+4 = 14 numbers.
  // bodyCases reads most definitions in the expression that creates the body, because the next
  // creation on n replaces it. onPost waits until drop, released at height 10, is below 9.5; a
  // free fall of 0.5 at 9.81 takes about 0.32 seconds. If it never gets there, frame 100000 logs
  // "deadline" and closes the machine, so the run still ends.
  return std::string(
      "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof n = QV7_OBJECT;; typeof ball = QV7_OBJECT;;\n"
      "typeof r = QV7_OBJECT;; typeof drop = QV7_OBJECT;; typeof rb = QV7_PHYSICBODY;;\n"
      "var frames = 0;;\n" QV7_MASTER_HELPERS
      "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
      "fun v(label, p) = if p == nil then _fooS strcat label \" = nil\" else\n"
      "  let p -> [x y z] in _fooS strcat label strcat \" = \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
      "fun def(label, d) = if d == nil then _fooS strcat label \" = nil\" else\n"
      "  let d -> [k tol rh size off q] in let rh -> [rad h] in let size -> [sx sy sz] in\n"
      "  let off -> [ox oy oz] in let q -> [qx qy qz qw] in\n"
      "  _fooS strcat label strcat \" = \" strcat (itoa k) strcat \" \" strcat (f tol) strcat \" \" strcat (f rad)\n"
      "    strcat \" \" strcat (f h) strcat \" \" strcat (f sx) strcat \" \" strcat (f sy) strcat \" \" strcat (f sz)\n"
      "    strcat \" \" strcat (f ox) strcat \" \" strcat (f oy) strcat \" \" strcat (f oz) strcat \" \" strcat (f qx)\n"
      "    strcat \" \" strcat (f qy) strcat \" \" strcat (f qz) strcat \" \" f qw;;\n"
      "fun world(label) =\n"
      "  i strcat label \" enabled\" QV7WorldGetEnabled s; i strcat label \" fps\" QV7WorldGetFPS s;\n"
      "  i strcat label \" solver\" QV7WorldGetSolverModel s; v strcat label \" gravity\" QV7WorldGetGravity s;;\n"
      "fun worldCases() =\n"
      "  world \"new\";\n"
      "  i \"fps 0\" QV7WorldSetFPS s 0; i \"fps -5\" QV7WorldSetFPS s (-5); i \"fps nil\" QV7WorldSetFPS s nil;\n"
      "  i \"fps kept\" QV7WorldGetFPS s;\n"
      "  i \"fps 60\" QV7WorldSetFPS s 60; i \"fps after 60\" QV7WorldGetFPS s;\n"
      "  i \"fps 1000\" QV7WorldSetFPS s 1000; i \"fps after 1000\" QV7WorldGetFPS s; QV7WorldSetFPS s 120;\n"
      "  let QV7WorldGetPlateformArchitecture s -> device in (\n"
      "    i \"arch 7\" QV7WorldSetPlateformArchitecture s 7; i \"arch nil\" QV7WorldSetPlateformArchitecture s nil;\n"
      "    yes device == QV7WorldGetPlateformArchitecture s \"arch kept\");\n"
      "  i \"solver nil\" QV7WorldSetSolverModel s nil; i \"solver after nil\" QV7WorldGetSolverModel s;\n"
      "  i \"solver 5\" QV7WorldSetSolverModel s 5; i \"solver after 5\" QV7WorldGetSolverModel s;\n"
      "  QV7WorldSetSolverModel s QV7_SM_EXACT;\n"
      "  i \"enable nil\" QV7WorldSetEnabled s nil; i \"enabled after nil\" QV7WorldGetEnabled s;\n"
      "  i \"enable 0\" QV7WorldSetEnabled s 0; i \"enabled after 0\" QV7WorldGetEnabled s;\n"
      "  i \"lines 1\" QV7WorldShowLines s 1; i \"lines 2\" QV7WorldShowLines s 2;\n"
      "  i \"gravity set\" QV7WorldSetGravity s [0.0 (-. 5.0) 0.0];\n"
      "  i \"gravity nil part\" QV7WorldSetGravity s [0.0 nil 0.0]; v \"gravity kept\" QV7WorldGetGravity s;\n"
      "  QV7WorldSetGravity s [0.0 (-. 9.81) 0.0];\n"
      "  i \"friction set\" QV7WorldSetFrictionModel s QV7_FM_ADAPTATIVE; i \"friction get\" QV7WorldGetFrictionModel s;\n"
      "  i \"size\" QV7WorldSetSize s [(-. 1.0) (-. 1.0) (-. 1.0)] [1.0 1.0 1.0];\n"
      "  i \"size nil part\" QV7WorldSetSize s [0.0 nil 0.0] [1.0 1.0 1.0];\n"
      "  yes (QV7WorldSetFPS nil 60) == nil && (QV7WorldGetFPS nil) == nil && (QV7WorldSetSize nil nil nil) == nil\n"
      "    && (QV7WorldSetPlateformArchitecture nil 1) == nil && (QV7WorldGetPlateformArchitecture nil) == nil\n"
      "    && (QV7WorldSetSolverModel nil 1) == nil && (QV7WorldGetSolverModel nil) == nil\n"
      "    && (QV7WorldSetEnabled nil 1) == nil && (QV7WorldGetEnabled nil) == nil && (QV7WorldShowLines nil 1) == nil\n"
      "    && (QV7WorldSetGravity nil [0.0 0.0 0.0]) == nil && (QV7WorldGetGravity nil) == nil\n"
      "    && (QV7WorldReset nil) == nil && (QV7WorldSetBodiesInitialState nil) == nil\n"
      "    && (QV7BodySetInitialState nil) == nil \"nil scene\";\n"
      "  i \"tree constant\" QV7_TYPE_BODY_TREE; i \"adaptative constant\" QV7_SM_ADAPTATIVE;;\n"
      "fun bodyCases() =\n"
      "  let QV7LightCreate s \"lamp\" -> lamp in let QV7CameraCreate s \"cam2\" -> cam in (\n"
      "  yes (QV7BodyCreateBox n [1.0 0.0 1.0]) == nil \"box with a zero side refused\";\n"
      "  def \"box ext zero side\" QV7BodyGetShapeDefinition QV7BodyCreateBoxExt n [1.0 0.0 1.0] nil nil;\n"
      "  def \"capsule radius 0\" QV7BodyGetShapeDefinition QV7BodyCreateCapsule n 0.0 1.0;\n"
      "  yes (QV7BodyCreateCone n 0.0 1.0) == nil \"cone radius 0 refused\";\n"
      "  def \"capsule\" QV7BodyGetShapeDefinition QV7BodyCreateCapsule n 0.5 2.0;\n"
      "  def \"box\" QV7BodyGetShapeDefinition QV7BodyCreateBox n [1.0 2.0 3.0];\n"
      "  def \"box ext nil\" QV7BodyGetShapeDefinition QV7BodyCreateBoxExt n [1.0 2.0 3.0] nil nil;\n"
      "  def \"capsule ext x\" QV7BodyGetShapeDefinition\n"
      "    QV7BodyCreateCapsuleExt n 0.5 2.0 [1.0 0.0 0.0] [0.70710677 0.0 0.0 0.70710677];\n"
      "  def \"cylinder ext x\" QV7BodyGetShapeDefinition\n"
      "    QV7BodyCreateCylinderExt n 0.5 2.0 nil [0.70710677 0.0 0.0 0.70710677];\n"
      "  def \"cone ext\" QV7BodyGetShapeDefinition QV7BodyCreateConeExt n 0.5 2.0 nil nil;\n"
      "  def \"chamfer\" QV7BodyGetShapeDefinition QV7BodyCreateChamferCylinder n 0.5 0.25;\n"
      "  def \"ellipsoid\" QV7BodyGetShapeDefinition QV7BodyCreateEllipsoid n [1.0 2.0 3.0];\n"
      "  def \"pyramid ext\" QV7BodyGetShapeDefinition QV7BodyCreatePyramidExt n [1.0 2.0 3.0] [0.0 1.0 0.0] nil;\n"
      "  let QV7BodyCreateBox n [1.0 1.0 1.0] -> first in\n"
      "  let QV7BodyCreateEllipsoid n [1.0 1.0 1.0] -> second in (\n"
      "    yes (QV7BodyGetSceneNode first) == nil \"first body replaced\";\n"
      "    yes (QV7SceneNodeGetBody n) == second \"node gives the second body\";\n"
      "    yes (QV7BodyGetSceneNode second) == n \"body gives its node\";\n"
      "    i \"destroy\" QV7BodyDestroy second; i \"destroy again\" QV7BodyDestroy second;\n"
      "    yes (QV7BodyGetSceneNode second) == nil \"destroyed body has no node\";\n"
      "    yes (QV7SceneNodeGetBody n) == nil \"node has no body\";\n"
      "    i \"destroy nil\" QV7BodyDestroy nil);\n"
      "  def \"hull nil tolerance\" QV7BodyGetShapeDefinition QV7BodyCreateShape ball nil;\n"
      "  def \"hull\" QV7BodyGetShapeDefinition QV7BodyCreateShape ball 0.25;\n"
      "  def \"concave\" QV7BodyGetShapeDefinition QV7BodyCreateConcaveShape ball 0.25;\n"
      "  def \"tree 0\" QV7BodyGetShapeDefinition QV7BodyCreateCollisionTree ball 0;\n"
      "  def \"tree 1\" QV7BodyGetShapeDefinition QV7BodyCreateCollisionTree ball 1;\n"
      "  def \"tree nil\" QV7BodyGetShapeDefinition QV7BodyCreateCollisionTree ball nil;\n"
      "  yes (QV7BodyCreateShape cam 0.1) == nil && (QV7BodyCreateShape lamp 0.1) == nil\n"
      "    && (QV7BodyCreateConcaveShape cam 0.1) == nil && (QV7BodyCreateCollisionTree cam 0) == nil\n"
      "    \"no hull or tree on a camera or light\";\n"
      "  yes (QV7BodyCreateBox nil [1.0 1.0 1.0]) == nil && (QV7BodyCreateBox n nil) == nil\n"
      "    && (QV7BodyCreateCapsule n nil 1.0) == nil && (QV7BodyGetShapeDefinition nil) == nil\n"
      "    && (QV7SceneNodeGetBody nil) == nil && (QV7BodyGetSceneNode nil) == nil \"nil arguments\");;\n"
      "fun poses() =\n"
      "  set rb = QV7BodyCreateBox r [1.0 1.0 1.0];\n"
      "  QV7ObjectSetPosition r [1.0 2.0 3.0]; v \"moved\" QV7ObjectGetPosition r;\n"
      "  i \"reset\" QV7WorldReset s; v \"after reset\" QV7ObjectGetPosition r;\n"
      "  QV7ObjectSetPosition r [4.0 5.0 6.0]; i \"stored\" QV7WorldSetBodiesInitialState s;\n"
      "  QV7ObjectSetPosition r [7.0 8.0 9.0]; QV7WorldReset s; v \"after stored reset\" QV7ObjectGetPosition r;\n"
      "  QV7ObjectSetPosition r [2.0 2.0 2.0]; i \"body stored\" QV7BodySetInitialState rb;\n"
      "  QV7ObjectSetPosition r [3.0 3.0 3.0]; QV7WorldReset s; v \"after body stored reset\" QV7ObjectGetPosition r;\n"
      "  let QV7BodyCreateBox drop [1.0 1.0 1.0] -> db in (\n"
      "    i \"mass\" QV7BodySetMass db 1.0; i \"simulation\" QV7BodySetSimulation db 1;\n"
      "    i \"enable\" QV7WorldSetEnabled s 1);;\n"
      "fun onPost(buf, u) =\n"
      "  set frames = frames + 1;\n"
      "  let QV7ObjectGetPosition drop -> [dx y dz] in\n"
      "  if y <. 9.5 then (\n"
      "    v \"fallen\" QV7ObjectGetPosition drop;\n"
      "    i \"enabled reset\" QV7WorldReset s; v \"drop after reset\" QV7ObjectGetPosition drop;\n"
      "    i \"still enabled\" QV7WorldGetEnabled s;\n"
      "    _fooS \"done\"; _closemachine; 0)\n"
      "  else if frames == 100000 then (_fooS \"deadline\"; _closemachine; 0)\n"
      "  else 0;;\n"
      "fun main(port) =\n"
      "  let _CRwindow _channel nil 0 0 160 120 nil \"physics\" -> w in (\n"
      "    set b = QV7BufferCreate _channel w 0 0 160 120;\n"
      "    set s = QV7SceneCreate _channel \"main\";\n"
      "    set n = QV7SceneNodeCreate s \"n\";\n"
      "    set ball = QV7SphereCreate s nil \"ball\" nil nil nil;\n"
      "    set r = QV7SceneNodeCreate s \"r\"; QV7ObjectSetPosition r [0.0 1.0 0.0];\n"
      "    set drop = QV7SceneNodeCreate s \"drop\"; QV7ObjectSetPosition drop [0.0 10.0 0.0];\n"
      "    let QV7CameraCreate s \"cam\" -> cam in\n"
      "    QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
      "    worldCases; bodyCases; poses;\n"
      "    QV7CbBufferPostRender b @onPost 0);\n"
      "  0;;\n");
}

// The masters log their numbers as "label = n n ...".
std::vector<double> numbers(const std::string& log, const std::string& label)
{
  // The separator belongs to the search because labels begin alike: "capsule = " does not occur in
  // "capsule ext x = ", while the bare label would.
  return qv7LoggedNumbers(log, label, " = ");
}
// Compares a logged line with the wanted numbers within a tolerance, since the script prints
// floats as text. The default of 1e-4 is ten times finer than 0.001, the smallest value expected
// here, so a size raised to 0.001 is still told from a plain 0.
void expectNumbers(const std::string& log, const std::string& label, const std::vector<double>& want,
                   double by = 1e-4)
{
  qv7ExpectLoggedNear(log, label, want, by, " = ");
}

}  // namespace

// One run of the script serves the whole test: the process ends first, then its log is checked by
// subject. A failed check therefore says nothing about the order of failures in the script; for
// that, read the log that most checks print.
TEST(Qv7PhysicsProcess, AScriptRunsTheWorldAndGivesNodesBodies)
{
  Qv7Process p;
  // A fatal assertion inside a called function returns only from that function. The macro passes
  // the failure on, so the test stops here instead of checking the log of a run that did not
  // finish.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // A yes whose condition is false logs its text with "not " before it. The lists below hold those
  // texts without a leading newline, so "arch kept\n" also occurs in "not arch kept\n"; this check
  // is what makes a false condition fail the test.
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  // The script closes in the same way after the fall and after its frame limit. Only this word
  // tells a box that never fell from one that did, so it is checked before the numbers of the
  // fall.
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  // The world's settings and their rules.
  EXPECT_TRUE(inOrder(log, {"new enabled = 0\n", "new fps = 120\n", "new solver = 0\n", "fps 0 = 1\n",
                            "fps -5 = 1\n", "fps nil = 1\n", "fps kept = 120\n", "fps 60 = 1\n",
                            "fps after 60 = 120\n", "fps 1000 = 1\n", "fps after 1000 = 1000\n", "arch 7 = 1\n",
                            "arch nil = 1\n", "arch kept\n", "solver nil = 1\n", "solver after nil = 1\n",
                            "solver 5 = 1\n", "solver after 5 = 5\n", "enable nil = 1\n", "enabled after nil = 1\n",
                            "enable 0 = 1\n", "enabled after 0 = 0\n", "lines 1 = 1\n", "lines 2 = 1\n",
                            "gravity set = 1\n", "gravity nil part = nil\n", "friction set = nil\n",
                            "friction get = nil\n", "size = 1\n", "size nil part = nil\n", "nil scene\n",
                            "tree constant = 11\n", "adaptative constant = 1\n"}))
      << log;
  // Vectors are checked apart from the ordered list above, which compares exact text and suits
  // whole numbers. This one is read before any setter has run, so it is the gravity a new scene
  // starts with.
  expectNumbers(log, "new gravity", {0, -9.81, 0});
  // The script sets [0 -5 0] and then tries [0 nil 0]. Reading -5 back shows two things: the first
  // call took effect, and a vector with a nil part is refused whole instead of setting the parts
  // that are there. The script puts -9.81 back afterwards, which the fall at the end relies on.
  expectNumbers(log, "gravity kept", {0, -5, 0});

  // Shape definitions: kind, tolerance, radius and height, size, offset,
  // orientation [x y z w].
  const double h = std::sqrt(0.5);
  // Each row holds the 14 numbers in the order def prints them. A zero is also what a field reads
  // when the kind has no use for it: a box has radius and height 0, a capsule has size 0 0 0. With
  // no orientation given the last four are 0 0 0 1, the identity. The rows with h are a quarter
  // turn about x, whose sine and cosine of the half angle are both the square root of 0.5, about
  // 0.7071; a conjugate would show -h and miss by far more than the tolerance.
  const struct {
    const char* label;
    std::vector<double> def;
  } shapes[] = {
      {"box ext zero side", {1, 0, 0, 0, 1, 0.001, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"capsule radius 0", {4, 0, 0.001, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"capsule", {4, 0, 0.5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"box", {1, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1}},
      {"box ext nil", {1, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1}},
      // The orientation given comes back, not the quarter turn's conjugate.
      {"capsule ext x", {4, 0, 0.5, 2, 0, 0, 0, 1, 0, 0, h, 0, 0, h}},
      {"cylinder ext x", {5, 0, 0.5, 2, 0, 0, 0, 0, 0, 0, h, 0, 0, h}},
      {"cone ext", {2, 0, 0.5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"chamfer", {7, 0, 0.5, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"ellipsoid", {3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1}},
      {"pyramid ext", {8, 0, 0, 0, 1, 2, 3, 0, 1, 0, 0, 0, 0, 1}},
      {"hull nil tolerance", {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"hull", {9, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"concave", {10, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"tree 0", {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"tree 1", {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"tree nil", {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  // The first two rows pin how a zero measure is treated: BoxExt raises a side of 0 to 0.001 and
  // the capsule does the same with its radius, while the plain box and the cone refuse it with
  // nil, as the list after this loop expects. The three tree rows are alike because the second
  // argument, be it 0, 1 or nil, does not show in the definition.
  for (const auto& c : shapes) {
    // Without the label, a failure inside the shared helper would not say which row it came from.
    SCOPED_TRACE(c.label);
    expectNumbers(log, c.label, c.def);
  }
  // A node has one body at a time. Creating the second ellipsoid cuts the first box off from n,
  // and both lookups then agree on the ellipsoid. Destroying it clears both directions. A second
  // destroy of the same body still gives 1, whereas nil gives nil, so the result tells a missing
  // argument from a body that is already gone.
  EXPECT_TRUE(inOrder(log, {"box with a zero side refused\n", "cone radius 0 refused\n", "first body replaced\n",
                            "node gives the second body\n", "body gives its node\n", "destroy = 1\n",
                            "destroy again = 1\n", "destroyed body has no node\n", "node has no body\n",
                            "destroy nil = nil\n", "no hull or tree on a camera or light\n", "nil arguments\n"}))
      << log;

  // Poses: back to the creation's, then to the stored ones.
  expectNumbers(log, "moved", {1, 2, 3});
  // The node stood at [0 1 0] when its body was created, and nothing has stored a pose since. The
  // reset therefore undoes the move to [1 2 3] and goes back to the creation pose, not to the
  // origin.
  expectNumbers(log, "after reset", {0, 1, 0});
  // Here the pose was stored for the whole scene at [4 5 6] and the node then moved to [7 8 9].
  // The stored pose has taken the place of the creation pose [0 1 0].
  expectNumbers(log, "after stored reset", {4, 5, 6});
  // This time only the one body stored its pose, at [2 2 2], before the move to [3 3 3]. It
  // overrides the pose stored through the scene, so the latest store wins whichever native made
  // it.
  expectNumbers(log, "after body stored reset", {2, 2, 2});
  // "still enabled" is logged after the reset made during the fall: a reset moves bodies back but
  // does not stop the world. The last text comes after the script's "done", so the engine's
  // cleanup has to complete as well.
  EXPECT_TRUE(inOrder(log, {"reset = 1\n", "stored = 1\n", "body stored = 1\n", "mass = 1\n", "simulation = 1\n",
                            "enable = 1\n", "enabled reset = 1\n", "still enabled = 1\n", "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;

  // The dropped box fell straight down, and the reset put it back.
  const std::vector<double> fallen = numbers(log, "fallen");
  // Fatal, because the lines below index three elements; a missing or short line would otherwise
  // be read past its end.
  ASSERT_EQ(fallen.size(), 3u) << log;
  EXPECT_NEAR(fallen[0], 0, 1e-4);
  // Only a bound can be given, as the height at which a frame first finds the box below 9.5
  // depends on the timing of that run. The script tests the same limit before it logs the line.
  EXPECT_LT(fallen[1], 9.5);
  EXPECT_NEAR(fallen[2], 0, 1e-4);
  // The script reads this position in the same callback as the reset, before another frame can let
  // the box fall again, so the exact creation height of 10 can be expected although the world is
  // still enabled.
  expectNumbers(log, "drop after reset", {0, 10, 0});
}
