// Bodies' dynamics, ray casts and the radial impulse in a real kivo on
// Xvfb: a master prints what the natives answer to their argument rules,
// drives bodies toward targets at several speeds (repeating the requests
// until an update has stepped: one without a step also ends them), drops a
// sphere on a
// floor (of a material that does not bounce), casts rays at boxes and pushes bodies, whose hit callbacks run in
// a later frame.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// The script is a chain of phases stepped by the post-render callback. main runs rules and rays
// before it switches the world on, then onPost goes through the phases 0, 1, 2, 5, 3 and 4, in
// that order. 0 makes the driven bodies, 1 waits until m2 is past 50.5 and drops the ball, 2 notes
// how far it fell by the next callback, 5 waits for the landing, 3 lets it rest for 30 callbacks
// before the impulses, 4 counts the hits 5 callbacks later. The labels printed here are the keys
// the test reads, so both must change together.
std::string master()
{
  // Some script variables have more than one use. start holds a tick count while the ball falls
  // (phases 2 and 5), but a value of frames in phases 3 and 4, so it is set again at each change.
  // worst is the longest gap between two callbacks since it was last set to 0, and is updated
  // before the phase is looked at, so the gap that ends in the landing counts too. hitFrame
  // becomes 1 as the last act of impulses: a hit callback that ran inside
  // QV7WorldApplyImpulsePoint would print 0.
  return std::string(
      "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof rb = QV7_PHYSICBODY;; typeof ball = QV7_PHYSICBODY;;\n"
      "typeof ib = QV7_PHYSICBODY;; typeof gone = QV7_PHYSICBODY;; typeof low = QV7_PHYSICBODY;;\n"
      "typeof high = QV7_PHYSICBODY;; typeof m1 = QV7_PHYSICBODY;; typeof m2 = QV7_PHYSICBODY;;\n"
      "typeof m3 = QV7_PHYSICBODY;; typeof m4 = QV7_PHYSICBODY;;\n"
      "var frames = 0;; var phase = 0;; var start = 0;; var last = 0;; var worst = 0;; var hitFrame = 0;;\n"
      "var hits = 0;;\n" QV7_MASTER_HELPERS QV7_MASTER_FLOAT_HELPERS
      "fun mm(label, p) = if p == nil then _fooS strcat label \" = nil\" else\n"
      "  let p -> [m [x y z]] in _fooS strcat label strcat \" = \" strcat (f m) strcat \" \" strcat (f x)\n"
      "    strcat \" \" strcat (f y) strcat \" \" f z;;\n"
      "fun dynamic(node, at) = QV7ObjectSetPosition node at;\n"
      "  let QV7BodyCreateBox node [1.0 1.0 1.0] -> body in (\n"
      "    QV7BodySetMass body 1.0; QV7BodySetGravityEnable body 0; QV7BodySetSimulation body 1; body);;\n"
      "fun rules() =\n"
      "  set rb = QV7BodyCreateBox QV7SceneNodeCreate s \"rb\" [1.0 1.0 1.0];\n"
      "  mm \"new mass\" QV7BodyGetMassMatrix rb; i \"new simulation\" QV7BodyGetSimulation rb;\n"
      "  i \"new gravity\" QV7BodyGetGravityEnable rb; i \"new autosleep\" QV7BodyGetAutoSleep rb;\n"
      "  fl \"new ratio\" QV7BodyGetFluidVolumeRatio rb; i \"new type\" QV7BodyGetType rb;\n"
      "  i \"new freeze\" QV7BodyGetFreeze rb; i \"new fluid\" QV7BodyGetFluid rb;\n"
      "  i \"force\" QV7BodySetForce rb [1.0 2.0 3.0]; i \"force nil part\" QV7BodySetForce rb [1.0 nil 0.0];\n"
      "  i \"force add nil part\" QV7BodyAddForce rb [nil 0.0 0.0]; v \"force kept\" QV7BodyGetForce rb;\n"
      "  QV7BodyAddForce rb [1.0 0.0 0.0]; v \"force added\" QV7BodyGetForce rb;\n"
      "  QV7BodySetConstantTorque rb [0.0 1.0 0.0];\n"
      "  i \"torque nil part\" QV7BodyAddConstantTorque rb [1.0 1.0 nil]; v \"torque kept\" QV7BodyGetConstantTorque rb;\n"
      "  i \"velocity nil\" QV7BodySetVelocity rb nil; i \"impulse nil point part\" QV7BodyAddImpulse rb [1.0 0.0 0.0] [0.0 nil 0.0];\n"
      "  v \"velocity kept\" QV7BodyGetVelocity rb;\n"
      "  i \"mass matrix\" QV7BodySetMassMatrix rb 2.0 [1.0 1.0 1.0]; mm \"mass matrix read\" QV7BodyGetMassMatrix rb;\n"
      "  mm \"inverse\" QV7BodyGetInvMass rb; i \"mass matrix nil\" QV7BodySetMassMatrix rb nil [1.0 1.0 1.0];\n"
      "  mm \"mass matrix kept\" QV7BodyGetMassMatrix rb;\n"
      "  i \"autosleep 2\" QV7BodySetAutoSleep rb 2; i \"autosleep after 2\" QV7BodyGetAutoSleep rb;\n"
      "  i \"autosleep 1\" QV7BodySetAutoSleep rb 1; i \"autosleep after 1\" QV7BodyGetAutoSleep rb;\n"
      "  i \"autosleep nil\" QV7BodySetAutoSleep rb nil;\n"
      "  i \"freeze 2\" QV7BodySetFreeze rb 2; i \"freeze after 2\" QV7BodyGetFreeze rb;\n"
      "  i \"freeze nil\" QV7BodySetFreeze rb nil; i \"freeze after nil\" QV7BodyGetFreeze rb;\n"
      "  i \"continuous -1\" QV7BodySetContiniousCollisionMode rb (-1);\n"
      "  i \"continuous 2\" QV7BodySetContiniousCollisionMode rb 2; i \"continuous after 2\" QV7BodyGetContiniousCollisionMode rb;\n"
      "  i \"continuous 1\" QV7BodySetContiniousCollisionMode rb 1; i \"continuous after 1\" QV7BodyGetContiniousCollisionMode rb;\n"
      "  i \"fluid -1\" QV7BodySetFluid rb (-1); i \"fluid nil\" QV7BodySetFluid rb nil;\n"
      "  i \"simulation 0\" QV7BodySetSimulation rb 0; i \"simulation after 0\" QV7BodyGetSimulation rb;\n"
      "  i \"freeze after simulation 0\" QV7BodyGetFreeze rb;\n"
      "  i \"type 7\" QV7BodySetType rb 7; i \"type after 7\" QV7BodyGetType rb; i \"type nil\" QV7BodySetType rb nil;\n"
      "  i \"ignore 3\" QV7BodySetIgnoreCollision rb 3; i \"ignore after 3\" QV7BodyGetIgnoreCollision rb;\n"
      "  i \"ignore nil\" QV7BodySetIgnoreCollision rb nil; i \"ignore after nil\" QV7BodyGetIgnoreCollision rb;\n"
      "  i \"gravity 2\" QV7BodySetGravityEnable rb 2; i \"gravity after 2\" QV7BodyGetGravityEnable rb;\n"
      "  i \"debug nil\" QV7BodyShowDebug rb nil; i \"debug 1\" QV7BodyShowDebug rb 1;\n"
      "  i \"damping\" QV7BodySetLinearDamping rb 0.25; fl \"damping read\" QV7BodyGetLinearDamping rb;\n"
      "  i \"pose\" QV7BodySetPositionOrientation rb [0.0 1.0 0.0] [0.70710677 0.0 0.70710677 0.0];\n"
      "  let QV7BodyGetPositionOrientation rb -> [p o] in (v \"pose position\" p; q \"pose orientation\" o);\n"
      "  i \"pose nil\" QV7BodySetPositionOrientation rb nil [1.0 0.0 0.0 0.0];\n"
      "  i \"up new\" QV7BodyHasBasicJointUpVector rb; i \"up create\" QV7BodyCreateBasicJointUpVector rb [0.0 1.0 nil];\n"
      "  i \"up after create\" QV7BodyHasBasicJointUpVector rb; i \"up destroy\" QV7BodyDestroyBasicJointUpVector rb;\n"
      "  i \"up after destroy\" QV7BodyHasBasicJointUpVector rb; i \"up destroy again\" QV7BodyDestroyBasicJointUpVector rb;\n"
      "  yes (QV7BodySetForce nil [1.0 1.0 1.0]) == nil && (QV7BodyGetForce nil) == nil\n"
      "    && (QV7BodyMoveTo nil [0.0 0.0 0.0] 1.0) == nil && (QV7BodyMoveTo rb nil 1.0) == nil\n"
      "    && (QV7BodyMoveTo rb [0.0 nil 0.0] 1.0) == nil && (QV7BodyRotateTo rb nil 1.0) == nil\n"
      "    && (QV7BodyGetMassMatrix nil) == nil \"nil arguments\";;\n"
      "fun rays() =\n"
      "  set low = QV7BodyCreateBox QV7SceneNodeCreate s \"low\" [2.0 1.0 2.0];\n"
      "  QV7ObjectSetPosition QV7BodyGetSceneNode low [0.0 6.5 0.0];\n"
      "  let QV7SceneNodeCreate s \"col low\" -> n in (QV7ObjectSetPosition n [20.0 6.5 0.0];\n"
      "    QV7BodyCreateBox n [2.0 1.0 2.0]);\n"
      "  set high = QV7BodyCreateBox QV7SceneNodeCreate s \"col high\" [1.0 0.5 1.0];\n"
      "  QV7ObjectSetPosition QV7BodyGetSceneNode high [20.0 9.0 0.0];\n"
      "  let QV7PhysicsRayCast s [0.0 10.0 0.0] [0.0 (-. 10.0) 0.0] 5.0 -> hit in\n"
      "  if hit == nil then _fooS \"ray = nil\" else let hit -> [body d n] in (\n"
      "    yes body == low \"ray body\"; fl \"ray distance\" d; v \"ray normal\" n);\n"
      "  yes (QV7PhysicsRayCast s [0.0 10.0 0.0] [0.0 (-. 10.0) 0.0] 2.0) == nil\n"
      "    && (QV7PhysicsRayCastExt s [0.0 10.0 0.0] [0.0 (-. 10.0) 0.0] 2.0) == nil \"short ray\";\n"
      "  let QV7PhysicsRayCast s [20.0 20.0 0.0] [0.0 (-. 1.0) 0.0] 20.0 -> [body d n] in\n"
      "    yes body == high \"nearest of two\";\n"
      "  let QV7PhysicsRayCastExt s [20.0 20.0 0.0] [0.0 (-. 1.0) 0.0] 20.0 -> [first next] in\n"
      "  let next -> [second rest] in let first -> [b0 d0 n0] in let second -> [b1 d1 n1] in (\n"
      "    yes b0 == high && rest == nil \"two hits, nearer first\"; fl \"ext first\" d0; fl \"ext second\" d1;\n"
      "    t \"second node\" QV7ObjectGetName QV7BodyGetSceneNode b1);\n"
      "  yes (QV7PhysicsRayCast s [0.0 nil 0.0] [0.0 (-. 1.0) 0.0] 20.0) == nil\n"
      "    && (QV7PhysicsRayCastExt s [0.0 10.0 0.0] [0.0 nil 0.0] 20.0) == nil\n"
      "    && (QV7PhysicsRayCast s [0.0 10.0 0.0] [0.0 (-. 1.0) 0.0] nil) == nil\n"
      "    && (QV7PhysicsRayCast nil [0.0 10.0 0.0] [0.0 (-. 1.0) 0.0] 1.0) == nil \"nil ray arguments\";;\n"
      "fun onHit(body, u) = set hits = hits + 1;\n"
      "  yes body == ib \"hit body\"; i \"hit user\" u; i \"hit later\" hitFrame;;\n"
      "fun onGone(body, u) = _fooS \"destroyed body called\";;\n"
      "fun onLeave(body, u) = _fooS \"leave called\";;\n"
      "fun impulses() =\n"
      "  set ib = dynamic QV7SceneNodeCreate s \"ib\" [100.0 0.0 0.0];\n"
      "  set gone = dynamic QV7SceneNodeCreate s \"gone\" [100.0 0.0 10.0];\n"
      "  yes (QV7CbBodyImpulseHit ib @onHit 42) == ib \"impulse callback set\";\n"
      "  QV7CbBodyImpulseHit gone @onGone 0;\n"
      "  yes (QV7CbBodyLeaveWorld ib @onLeave 0) == nil \"leave = nil\";\n"
      "  i \"impulse\" QV7WorldApplyImpulsePoint s [99.0 0.0 0.0] nil nil;\n"
      "  v \"impulse velocity\" QV7BodyGetVelocity ib;\n"
      "  i \"impulse radius 0\" QV7WorldApplyImpulsePoint s [99.5 0.0 0.0] 0.0 1.0;\n"
      "  v \"velocity after radius 0\" QV7BodyGetVelocity ib;\n"
      "  i \"impulse gone\" QV7WorldApplyImpulsePoint s [100.0 0.0 8.5] 2.0 1.0;\n"
      "  QV7BodyDestroy gone;\n"
      "  i \"impulse nil point\" QV7WorldApplyImpulsePoint s nil 1.0 1.0;\n"
      "  set hitFrame = 1;;\n"
      "fun drive() =\n"
      "  set m1 = dynamic QV7SceneNodeCreate s \"m1\" [0.0 50.0 0.0];\n"
      "  set m2 = dynamic QV7SceneNodeCreate s \"m2\" [10.0 50.0 0.0];\n"
      "  set m3 = dynamic QV7SceneNodeCreate s \"m3\" [20.0 50.0 0.0];\n"
      "  set m4 = dynamic QV7SceneNodeCreate s \"m4\" [30.0 50.0 0.0];;\n"
      "fun request() =\n"
      "  QV7BodyMoveTo m1 [0.0 51.0 0.0] 5.0; QV7BodyMoveTo m2 [10.0 51.0 0.0] nil;\n"
      "  QV7BodyMoveTo m3 [20.0 51.0 0.0] (-. 2.0); QV7BodyMoveTo m4 [30.0 51.0 0.0] 0.0;;\n"
      "fun driven() =\n"
      "  v \"speed 5\" QV7ObjectGetPosition QV7BodyGetSceneNode m1; v \"speed nil\" QV7ObjectGetPosition QV7BodyGetSceneNode m2;\n"
      "  v \"speed -2\" QV7ObjectGetPosition QV7BodyGetSceneNode m3; v \"speed 0\" QV7ObjectGetPosition QV7BodyGetSceneNode m4;;\n"
      "fun drop() =\n"
      "  let QV7PhysicsMaterialCreate s \"still\" -> still in (\n"
      "  QV7PhysicsMaterialSetDefaultElasticity still still 0.0;\n"
      "  let QV7SceneNodeCreate s \"floor\" -> n in (QV7ObjectSetPosition n [(-. 50.0) (-. 0.5) 0.0];\n"
      "    QV7BodySetMaterial (QV7BodyCreateBox n [10.0 1.0 10.0]) still);\n"
      "  let QV7SceneNodeCreate s \"ball\" -> n in (QV7ObjectSetPosition n [(-. 50.0) 2.5 0.0];\n"
      "    set ball = QV7BodyCreateEllipsoid n [0.5 0.5 0.5]; QV7BodySetMaterial ball still;\n"
      "    i \"ball mass\" QV7BodySetMass ball 1.0; i \"ball freeze\" QV7BodySetFreeze ball 0));\n"
      "  set start = _tickcount; set last = start; set worst = 0;;\n"
      "fun ballY() = let QV7ObjectGetPosition QV7BodyGetSceneNode ball -> [x y z] in y;;\n"
      "fun onPost(buf, u) =\n"
      "  set frames = frames + 1;\n"
      "  (let _tickcount -> now in (if now - last > worst then set worst = now - last else nil; set last = now));\n"
      "  if frames == 100000 then (_fooS \"deadline\"; _closemachine; 0)\n"
      "  else if phase == 0 then (drive; request; set phase = 1; 0)\n"
      "  else if phase == 1 then (\n"
      "    let QV7ObjectGetPosition QV7BodyGetSceneNode m2 -> [x y z] in\n"
      "    if y <. 50.5 then (request; 0) else (driven; drop; set phase = 2; 0))\n"
      "  else if phase == 2 then (\n"
      "    fl \"fallen\" (2.5 -. (ballY)); set start = _tickcount; set last = start; set worst = 0; set phase = 5; 0)\n"
      "  else if phase == 5 then (\n"
      "    if (ballY) <. 0.51 then (i \"landed ms\" _tickcount - start; i \"worst frame ms\" worst;\n"
      "      set phase = 3; set start = frames; 0) else 0)\n"
      "  else if phase == 3 then (\n"
      "    if frames - start == 30 then (fl \"rest\" ballY; impulses; set phase = 4; set start = frames; 0) else 0)\n"
      "  else if phase == 4 then (\n"
      "    if frames - start == 5 then (i \"hits\" hits; _fooS \"done\"; _closemachine; 0) else 0)\n"
      "  else 0;;\n"
      "fun main(port) =\n"
      "  let _CRwindow _channel nil 0 0 160 120 nil \"physics\" -> w in (\n"
      "    set b = QV7BufferCreate _channel w 0 0 160 120;\n"
      "    set s = QV7SceneCreate _channel \"main\";\n"
      "    let QV7CameraCreate s \"cam\" -> cam in\n"
      "    QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
      "    rules; rays; QV7WorldSetEnabled s 1;\n"
      "    QV7CbBufferPostRender b @onPost 0);\n"
      "  0;;\n");
}

// The masters log their numbers as "label = n n ...".
std::vector<double> numbers(const std::string& log, const std::string& label)
{
  // The separator has to be the one mm writes in the script, and expectNumbers below passes the
  // same one.
  return qv7LoggedNumbers(log, label, " = ");
}
// The default tolerance is for values that are set and read back, with room for float rounding.
// Positions after steps and the distances of the longer ray casts pass 1e-3, the resting ball
// 0.01.
void expectNumbers(const std::string& log, const std::string& label, const std::vector<double>& want,
                   double by = 1e-4)
{
  qv7ExpectLoggedNear(log, label, want, by, " = ");
}

}  // namespace

// The checks start when the script has finished and read nothing but its log. They are EXPECTs
// where possible, so that one run shows several differences. An ASSERT stands where later lines
// depend on it: for the run itself and before a vector is indexed.
TEST(Qv7PhysicsDynamicsProcess, ScriptsPushSteerAndWeighBodiesCastRaysAndPushAround)
{
  Qv7Process p;
  // A fatal failure inside the helper only returns from the helper, so this wrapper is what ends
  // the test when the run failed.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // The newline ties the match to the start of a line, so a "not" in the middle of a message does
  // no harm.
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  // The script logs this at callback 100000 and closes, so a phase that never ends, say a ball
  // that never gets below 0.51, fails here and does not hang.
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  // A new body, and the argument rules of the setters.
  expectNumbers(log, "new mass", {0, 0, 0, 0});
  // Read before the script sets anything on the body, so this is the value a body starts with.
  expectNumbers(log, "new ratio", {0.9});
  // Two calls with a nil component came between the set and this read. Each must be refused whole:
  // had the nil in [1.0 nil 0.0] counted as 0, the force would read 1 0 0.
  expectNumbers(log, "force kept", {1, 2, 3});
  // The added [1.0 0.0 0.0] goes on top of the kept 1 2 3 and can be read at once.
  expectNumbers(log, "force added", {2, 2, 3});
  // Applying just the valid parts of [1.0 1.0 nil] would have given 1 2 0.
  expectNumbers(log, "torque kept", {0, 1, 0});
  // Neither the nil velocity nor the impulse whose point has a nil component may leave a trace.
  expectNumbers(log, "velocity kept", {0, 0, 0});
  // The script passes mass 2.0 with [1.0 1.0 1.0] and reads 2 on each axis: the vector is taken
  // per unit of mass, 2 * 1 = 2.
  expectNumbers(log, "mass matrix read", {2, 2, 2, 2});
  // One over each of the four numbers above, 1 / 2 = 0.5.
  expectNumbers(log, "inverse", {0.5, 0.5, 0.5, 0.5});
  // The refused call had a nil mass but a valid vector, and the vector must not be applied alone.
  expectNumbers(log, "mass matrix kept", {2, 2, 2, 2});
  expectNumbers(log, "damping read", {0.25});
  expectNumbers(log, "pose position", {0, 1, 0});
  const double h = std::sqrt(0.5);
  // The script sets h 0 h 0 and the log shows 0 h 0 h: the part given first is printed last and
  // the other three move up one place. Values in the setter's order would fail here.
  expectNumbers(log, "pose orientation", {0, h, 0, h});
  // The flags don't share one rule for odd values, so don't unify them. A 2 reads back as 0 for
  // autosleep, continuous and gravity, but as 1 for freeze, and type keeps a 7 as it is. nil is
  // refused for autosleep and type, while freeze takes it as 0, and ignore answers nil yet still
  // goes from 1 to 0. Switching the simulation off also freezes the body: freeze was 0 just
  // before. The up vector is created despite its nil component, and destroying it answers 0
  // whether or not there was one.
  EXPECT_TRUE(inOrder(
      log, {"new simulation = 1\n", "new gravity = 1\n", "new autosleep = 1\n", "new type = 0\n", "new freeze = 1\n",
            "new fluid = 0\n", "force = 1\n", "force nil part = nil\n", "force add nil part = nil\n",
            "torque nil part = nil\n", "velocity nil = nil\n", "impulse nil point part = nil\n", "mass matrix = 1\n",
            "mass matrix nil = nil\n", "autosleep 2 = 1\n", "autosleep after 2 = 0\n", "autosleep 1 = 1\n",
            "autosleep after 1 = 1\n", "autosleep nil = nil\n", "freeze 2 = 1\n", "freeze after 2 = 1\n",
            "freeze nil = 1\n", "freeze after nil = 0\n", "continuous -1 = nil\n", "continuous 2 = 1\n",
            "continuous after 2 = 0\n", "continuous 1 = 1\n", "continuous after 1 = 1\n", "fluid -1 = nil\n",
            "fluid nil = nil\n", "simulation 0 = 1\n", "simulation after 0 = 0\n", "freeze after simulation 0 = 1\n",
            "type 7 = 7\n", "type after 7 = 7\n", "type nil = nil\n", "ignore 3 = 3\n", "ignore after 3 = 1\n",
            "ignore nil = nil\n", "ignore after nil = 0\n", "gravity 2 = 1\n", "gravity after 2 = 0\n",
            "debug nil = 1\n", "debug 1 = 1\n", "damping = 1\n", "pose = 1\n", "pose nil = nil\n", "up new = 0\n",
            "up create = 1\n", "up after create = 1\n", "up destroy = 0\n", "up after destroy = 0\n",
            "up destroy again = 0\n", "nil arguments\n"}))
      << log;

  // Ray casts.
  expectNumbers(log, "ray distance", {3});
  // The ray starts at y 10 and meets the top of the box at 6.5 + 0.5 = 7, hence the distance 3
  // above. Its direction has length 10, which must not scale the result.
  const std::vector<double> normal = numbers(log, "ray normal");
  ASSERT_EQ(normal.size(), 3u) << log;
  // The length of the difference from (0, 1, 0), the normal of the top face, so one limit covers
  // all three components.
  EXPECT_LT(std::hypot(normal[0], normal[1] - 1, normal[2]), 0.01);
  // The upper box is centred at 9 and 0.5 high, so its top is at 9.25 and the ray from 20 meets it
  // after 10.75.
  expectNumbers(log, "ext first", {20 - 9.25}, 1e-3);
  // The box below has its top at 6.5 + 0.5 = 7, and 20 - 7 = 13.
  expectNumbers(log, "ext second", {13}, 1e-3);
  // The short ray of length 2 ends at y 8, above the top at 7, so both casts find nothing. Of the
  // two boxes in one column, the upper was moved after its body was made and the lower before, so
  // the casts must see both ways of placing a body. A nil rest means the list ends after two hits.
  EXPECT_TRUE(inOrder(log, {"ray body\n", "short ray\n", "nearest of two\n", "two hits, nearer first\n",
                            "second node = col low\n", "nil ray arguments\n"}))
      << log;

  // Kinematic speeds: 1.0 reaches the target, 0.000001 barely moves.
  expectNumbers(log, "speed 5", {0, 51, 0}, 1e-3);
  // A nil speed must act like a full one. Phase 1 also waits for this very body, so if it didn't
  // move, the script would run into its deadline.
  expectNumbers(log, "speed nil", {10, 51, 0}, 1e-3);
  // A negative speed neither drives the body backwards nor counts by its size. dynamic turned
  // gravity off, so a body that isn't driven stays at 50.
  expectNumbers(log, "speed -2", {20, 50, 0}, 1e-3);
  expectNumbers(log, "speed 0", {30, 50, 0}, 1e-3);

  // The ball falls 2 (from 2.5 to a rest at 0.5) in sqrt(2 h / g). Timed
  // from the first frame after the drop, where it had fallen d: the step
  // that first moved it also covered time from before the bodies were made.
  const std::vector<double> landed = numbers(log, "landed ms"), worst = numbers(log, "worst frame ms");
  const std::vector<double> fallen = numbers(log, "fallen");
  ASSERT_EQ(landed.size(), 1u) << log;
  ASSERT_EQ(worst.size(), 1u) << log;
  ASSERT_EQ(fallen.size(), 1u) << log;
  // The time for the whole fall less the time for the part already fallen, which also accounts for
  // the speed the ball had by then. With d = 0.05 that is 639 - 101 = 538 ms. The clamp keeps the
  // root real if the ball was logged a little above its start, and the result from going below 0
  // if it had fallen further than 2.
  const double fall = 1000 * (std::sqrt(2 * 2.0 / 9.81) - std::sqrt(2 * std::clamp(fallen[0], 0.0, 2.0) / 9.81));
  // The landing is noticed only in a callback, so it can be late by up to one frame, and the
  // longest one is allowed for. The script stops the clock at 0.51, not 0.5, which is under 2 ms
  // early and well inside the extra 20.
  EXPECT_NEAR(landed[0], fall, worst[0] + 20) << log;
  // Read 30 callbacks after the landing. The floor's top is at -0.5 + 0.5 = 0 and the ball's
  // radius is 0.5. A bounce would lift it again, which is why both bodies carry the material with
  // elasticity 0.
  expectNumbers(log, "rest", {0.5}, 0.01);

  // The impulse: radius and strength 1.0; one callback, in a later frame;
  // none for the destroyed body or for leaving the world.
  expectNumbers(log, "impulse velocity", {0.75, 0, 0}, 1e-4);
  // A touching body and a radius of 0: no push (no 0/0), no hit, yet 1.
  expectNumbers(log, "velocity after radius 0", {0.75, 0, 0}, 1e-4);
  // The three impulses answer 1 whether or not a body was pushed, and only the nil point is
  // refused. The hit lines come after all of them because the callback waits for a later frame,
  // and 42 is the value given when it was registered. hits is printed five callbacks after the
  // impulses, so a second hit, from the radius of 0 for example, would have had time to show.
  EXPECT_TRUE(inOrder(log, {"impulse callback set\n", "leave = nil\n", "impulse = 1\n", "impulse radius 0 = 1\n", "impulse gone = 1\n",
                            "impulse nil point = nil\n", "hit body\n", "hit user = 42\n", "hit later = 1\n",
                            "hits = 1\n", "done\n"}))
      << log;
  // This body was in reach: its near face is at z 9.5, 1.0 from the point at 8.5 with a radius of
  // 2.0. It is destroyed in the same callback, before its hit is delivered, so the pending call
  // has to be dropped with it.
  EXPECT_EQ(log.find("destroyed body called"), std::string::npos) << log;
  // Registering this callback answered nil, so it must not run either.
  EXPECT_EQ(log.find("leave called"), std::string::npos) << log;
}
