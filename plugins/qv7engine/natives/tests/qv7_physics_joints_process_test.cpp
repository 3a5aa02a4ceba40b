// Joints and a vehicle in a real kivo on Xvfb: a master prints what the
// joint natives answer to their argument rules, lets hinges, sliders and
// balls move for a while and prints how they moved, destroys bodies under
// joints, and drives a four-tire vehicle on a floor for two seconds.
#include <gtest/gtest.h>

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// Builds the script that the kivo runs. main() makes window, scene and viewport, calls rules and
// collisions before it enables the world, then leaves the rest to onPost, a state machine run
// after a render. Phase 0 waits for the first motion of j3 and prints three motor speeds in that
// same frame; phase 1 lets the joints move, prints them and builds the vehicle; phase 2 lets it
// settle and applies the torque; phase 3 drives for 2000 ticks, prints and closes the machine. The
// C++ side finds values by their printed labels, so a label changed here must change there too.
std::string master()
{
  // The macros between the literals must expand to string literals themselves, since neighbouring
  // literals join into one script. Phases 1 and 2 wait for a time and a number of frames, such as
  // 1500 ticks and 120 frames, so neither a slow nor a fast renderer cuts the motion short. Bodies
  // from turning() have no gravity, so what moves them is their joint, and they stand at least one
  // unit apart with boxes of 0.2, clear of each other. tire() links its node to the chassis before
  // it sets the position again, which makes the same numbers relative to the chassis.
  return std::string(
      "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof s2 = QV7_SCENE;;\n"
      "typeof jh = QV7_PHYSICCONTRAINT;; typeof jz = QV7_PHYSICCONTRAINT;; typeof js = QV7_PHYSICCONTRAINT;;\n"
      "typeof jb = QV7_PHYSICCONTRAINT;; typeof jc = QV7_PHYSICCONTRAINT;; typeof jm = QV7_PHYSICCONTRAINT;;\n"
      "typeof jn = QV7_PHYSICCONTRAINT;; typeof j3 = QV7_PHYSICCONTRAINT;; typeof jneg = QV7_PHYSICCONTRAINT;;\n"
      "typeof jbr = QV7_PHYSICCONTRAINT;; typeof car = QV7_PHYSICCONTRAINT;;\n"
      "typeof chassis = QV7_PHYSICBODY;; typeof hitter = QV7_PHYSICBODY;; typeof passer = QV7_PHYSICBODY;;\n"
      "typeof ballBody = QV7_PHYSICBODY;; typeof bh = QV7_PHYSICBODY;; typeof bz = QV7_PHYSICBODY;;\n"
      "typeof bs = QV7_PHYSICBODY;;\n"
      "typeof t0 = QV7_OBJECT;; typeof t1 = QV7_OBJECT;; typeof t2 = QV7_OBJECT;; typeof t3 = QV7_OBJECT;;\n"
      "var frames = 0;; var phase = 0;; var start = 0;; var phaseFrame = 0;; var hitMin = 100.0;; var passMin = 100.0;;\n" QV7_MASTER_HELPERS QV7_MASTER_FLOAT_HELPERS
      "fun node(sc, name, at) = let QV7SceneNodeCreate sc name -> n in (QV7ObjectSetPosition n at; n);;\n"
      "fun dynamic(sc, name, at, size, gravity) =\n"
      "  let QV7BodyCreateBox node sc name at size -> body in (\n"
      "    QV7BodySetMass body 1.0; QV7BodySetGravityEnable body gravity; QV7BodySetSimulation body 1;\n"
      "    QV7BodySetAutoSleep body 0; body);;\n"
      "var turns = 0;;\n"
      "fun turning(at) = set turns = turns + 1; dynamic s strcat \"turn\" itoa turns [at 0.0 0.0] [0.2 0.2 0.2] 0;;\n"
      "fun motor(j, w, factor) = QV7PhysicsContraintSetHingeMotorEnable j 1; QV7PhysicsContraintSetHingeMotorOmega j w factor;;\n"
      "fun rules() =\n"
      "  let turning 10.0 -> body in (set bh = body; set jh = QV7PhysicsContraintCreateHinge s body nil [10.0 0.0 0.0] nil 0;\n"
      "    motor jh 1.0 1.0);\n"
      "  let turning 12.0 -> body in (set bz = body; set jz = QV7PhysicsContraintCreateHinge s body nil [12.0 0.0 0.0] [0.0 0.0 0.0] 0;\n"
      "    motor jz 1.0 1.0);\n"
      "  let turning 14.0 -> body in (set bs = body; set js = QV7PhysicsContraintCreateSlider s body nil [14.0 0.0 0.0] [0.0 0.0 0.0] 0 0;\n"
      "    i \"slider motor\" QV7PhysicsContraintSetSliderMotorEnable js 1;\n"
      "    i \"slider velocity\" QV7PhysicsContraintSetSliderMotorVelocity js 1.0 nil);\n"
      "  set ballBody = dynamic s \"ball\" [30.0 0.0 0.0] [0.2 0.2 0.2] 1;\n"
      "  set jb = QV7PhysicsContraintCreateBallAndSocket s ballBody nil [30.0 1.0 0.0] 0;\n"
      "  yes jb != nil \"ball made\";\n"
      "  set s2 = QV7SceneCreate _channel \"other\";\n"
      "  let dynamic s2 \"elsewhere\" [0.0 0.0 0.0] [1.0 1.0 1.0] 0 -> o2 in\n"
      "  let turning 16.0 -> body in (\n"
      "    yes (QV7PhysicsContraintCreateHinge s body o2 nil nil 0) == nil \"other scene gives nil\";\n"
      "    yes (QV7PhysicsContraintCreateHinge s body body nil nil 0) == nil \"itself gives nil\";\n"
      "    yes (QV7PhysicsContraintCreateHinge s body nil nil nil 0) != nil \"no parent is fine\");\n"
      "  fl \"hinge angle of slider\" QV7PhysicsContraintGetHingeAngle js;\n"
      "  QV7PhysicsContraintSetStiffness jh 0.5; fl \"stiffness half\" QV7PhysicsContraintGetStiffness jh;\n"
      "  i \"stiffness nil\" QV7PhysicsContraintSetStiffness jh nil; fl \"stiffness after nil\" QV7PhysicsContraintGetStiffness jh;\n"
      "  QV7PhysicsContraintSetStiffness jh 2.0; fl \"stiffness after 2\" QV7PhysicsContraintGetStiffness jh;\n"
      "  let turning 18.0 -> body in (set jc = QV7PhysicsContraintCreateBallAndSocket s body nil [18.0 0.0 0.0] 0;\n"
      "    i \"controlled 2\" QV7PhysicsContraintSetBallAndSocketControlled jc 2;\n"
      "    QV7PhysicsContraintSetBallAndSocketAngularVelocity jc 1.0; QV7PhysicsContraintSetBallAndSocketYawAngle jc 0.5);\n"
      "  i \"yaw uncontrolled\" QV7PhysicsContraintSetBallAndSocketYawAngle jb 0.5;\n"
      "  let turning 20.0 -> body in (set jm = QV7PhysicsContraintCreateHinge s body nil [20.0 0.0 0.0] nil 0;\n"
      "    motor jm 1.0 1.0; i \"motor 2\" QV7PhysicsContraintSetHingeMotorEnable jm 2);\n"
      "  let turning 22.0 -> body in (set jn = QV7PhysicsContraintCreateHinge s body nil [22.0 0.0 0.0] nil 0;\n"
      "    motor jn 2.0 nil);\n"
      "  let turning 24.0 -> body in (set j3 = QV7PhysicsContraintCreateHinge s body nil [24.0 0.0 0.0] nil 0;\n"
      "    motor j3 2.0 3.0);\n"
      "  let turning 26.0 -> body in (set jneg = QV7PhysicsContraintCreateHinge s body nil [26.0 0.0 0.0] nil 0;\n"
      "    motor jneg 2.0 (-. 2.0));\n"
      "  let turning 28.0 -> body in (set jbr = QV7PhysicsContraintCreateHinge s body nil [28.0 0.0 0.0] nil 0;\n"
      "    motor jbr 1.0 1.0; i \"brake 0\" QV7PhysicsContraintSetHingeBrake jbr 0.0);\n"
      "  yes (QV7PhysicsContraintGetHingeAngle nil) == nil && (QV7PhysicsContraintSetStiffness nil 1.0) == nil\n"
      "    && (QV7PhysicsContraintGetVehicleTireOnAir nil nil) == nil \"nil joints\";;\n"
      "fun collisions() =\n"
      "  set hitter = dynamic s \"hitter\" [61.5 3.0 0.0] [0.5 0.5 0.5] 1;\n"
      "  set passer = dynamic s \"passer\" [71.5 3.0 0.0] [0.5 0.5 0.5] 1;\n"
      "  let QV7BodyCreateBox node s \"stand hit\" [60.0 1.5 0.0] [1.0 1.0 1.0] -> stand in\n"
      "  let QV7PhysicsContraintCreateHinge s hitter stand [60.0 3.0 0.0] [0.0 0.0 1.0] 0 -> j in (\n"
      "    i \"collide 1\" QV7PhysicsContraintSetCollisionState j 1;\n"
      "    i \"collide read\" QV7PhysicsContraintGetCollisionState j);\n"
      "  let QV7BodyCreateBox node s \"stand pass\" [70.0 1.5 0.0] [1.0 1.0 1.0] -> stand in\n"
      "  let QV7PhysicsContraintCreateHinge s passer stand [70.0 3.0 0.0] [0.0 0.0 1.0] 0 -> j in (i \"collide 0\" QV7PhysicsContraintSetCollisionState j 0;\n"
      "      i \"pass read\" QV7PhysicsContraintGetCollisionState j);;\n"
      "fun destroys() =\n"
      "  let turning 40.0 -> c in let turning 41.0 -> p in\n"
      "  let QV7PhysicsContraintCreateHinge s c p [40.0 0.0 0.0] nil 0 -> j in (\n"
      "    QV7BodyDestroy c; yes (QV7PhysicsContraintGetStiffness j) != nil \"child's object keeps it\";\n"
      "    QV7BodyDestroy p; yes (QV7PhysicsContraintGetStiffness j) == nil \"gone with the parent's object\");\n"
      "  let turning 42.0 -> c in let QV7PhysicsContraintCreateSlider s c nil [42.0 0.0 0.0] nil 0 0 -> j in (\n"
      "    QV7BodyDestroy c; yes (QV7PhysicsContraintGetSliderPosition j) == nil \"gone with the child's object\");\n"
      "  let turning 44.0 -> c in let QV7PhysicsContraintCreateVehicle s c -> j in (\n"
      "    QV7BodyDestroy c; yes (QV7PhysicsContraintGetVehicleSpeed j) == nil \"gone with the chassis's object\");\n"
      "  let turning 46.0 -> c in let QV7PhysicsContraintCreateBallAndSocket s c nil [46.0 0.0 0.0] 0 -> j in (\n"
      "    i \"destroy\" QV7PhysicsContraintDestroy j; yes (QV7PhysicsContraintGetBallAndSocketAngle j) == nil \"destroyed\";\n"
      "    i \"destroy again\" QV7PhysicsContraintDestroy j);;\n"
      "fun tire(name, at, steer) = let node s name at -> n in (QV7ObjectLink n QV7BodyGetSceneNode chassis;\n"
      "  QV7ObjectSetPosition n at;\n"
      "  i strcat \"tire \" name QV7PhysicsContraintAddVehicleTire car n 10.0 0.3 0.2 10.0 0.5 2000.0 894.0 steer 1; n);;\n"
      "fun vehicle() =\n"
      "  QV7BodyCreateBox node s \"floor\" [200.0 (-. 0.5) 0.0] [100.0 1.0 400.0];\n"
      "  set chassis = QV7BodyCreateBox node s \"chassis\" [200.0 1.0 0.0] [2.0 0.5 4.0];\n"
      "  QV7BodySetMass chassis 100.0; QV7BodySetSimulation chassis 1; QV7BodySetAutoSleep chassis 0;\n"
      "  set car = QV7PhysicsContraintCreateVehicle s chassis;\n"
      "  set t0 = tire \"t0\" [(-. 0.8) (-. 0.26) (-. 1.5)] 1; set t1 = tire \"t1\" [0.8 (-. 0.26) (-. 1.5)] 1;\n"
      "  set t2 = tire \"t2\" [(-. 0.8) (-. 0.26) 1.5] 0; set t3 = tire \"t3\" [0.8 (-. 0.26) 1.5] 0;\n"
      "  i \"other on air\" QV7PhysicsContraintGetVehicleTireOnAir car QV7BodyGetSceneNode chassis;\n"
      "  fl \"other turning\" QV7PhysicsContraintGetVehicleTireAngularVelocity car QV7BodyGetSceneNode chassis;\n"
      "  i \"tire all nil\" QV7PhysicsContraintAddVehicleTire car node s \"spare\" [200.0 1.0 0.0]\n"
      "    nil nil nil nil nil nil nil nil nil;\n"
      "  yes (QV7PhysicsContraintAddVehicleTire car nil 1.0 1.0 1.0 1.0 1.0 1.0 1.0 0 0) == nil \"nil tire node\";;\n"
      "fun wheels() =\n"
      "  let QV7BodyGetSceneNode chassis -> n in (v \"chassis at\" QV7ObjectGetGlobalPosition n;\n"
      "    q \"chassis turn\" QV7ObjectGetGlobalOrientation n);\n"
      "  v \"wheel 0\" QV7ObjectGetGlobalPosition t0; v \"wheel 1\" QV7ObjectGetGlobalPosition t1;\n"
      "  v \"wheel 2\" QV7ObjectGetGlobalPosition t2; v \"wheel 3\" QV7ObjectGetGlobalPosition t3;\n"
      "  i \"t0 on air\" QV7PhysicsContraintGetVehicleTireOnAir car t0; i \"car on air\" QV7PhysicsContraintGetVehicleOnAir car;;\n"
      "fun x(body) = let QV7ObjectGetPosition QV7BodyGetSceneNode body -> [px py pz] in px;;\n"
      "fun onPost(buf, u) =\n"
      "  set frames = frames + 1;\n"
      "  if frames == 100000 then (_fooS \"deadline\"; _closemachine; 0)\n"
      "  else if phase == 0 then (\n"
      "    if (QV7PhysicsContraintGetHingeOmega j3) >. 0.0 then (\n"
      "      fl \"factor nil\" QV7PhysicsContraintGetHingeOmega jn; fl \"factor 3\" QV7PhysicsContraintGetHingeOmega j3;\n"
      "      fl \"factor -2\" QV7PhysicsContraintGetHingeOmega jneg; set phase = 1; set start = _tickcount;\n"
      "      set phaseFrame = frames; 0) else 0)\n"
      "  else if phase == 1 then (\n"
      "    (let x hitter -> h in if h <. hitMin then set hitMin = h else nil);\n"
      "    (let x passer -> p in if p <. passMin then set passMin = p else nil);\n"
      "    if _tickcount - start < 1500 || frames - phaseFrame < 120 then 0 else (\n"
      "      v \"nil pin\" QV7BodyGetOmega bh; v \"zero pin\" QV7BodyGetOmega bz;\n"
      "      v \"zero slider\" QV7BodyGetVelocity bs;\n"
      "      v \"ball at\" QV7ObjectGetPosition QV7BodyGetSceneNode ballBody;\n"
      "      v \"ball angle\" QV7PhysicsContraintGetBallAndSocketAngle jb;\n"
      "      v \"controlled angle\" QV7PhysicsContraintGetBallAndSocketAngle jc;\n"
      "      fl \"motor off\" QV7PhysicsContraintGetHingeOmega jm; fl \"braked\" QV7PhysicsContraintGetHingeOmega jbr;\n"
      "      fl \"hit min\" hitMin; fl \"pass min\" passMin;\n"
      "      i \"brake nil\" QV7PhysicsContraintSetHingeBrake jbr nil;\n"
      "      destroys; vehicle; set phase = 2; set start = _tickcount; set phaseFrame = frames; 0))\n"
      "  else if phase == 2 then (\n"
      "    if _tickcount - start < 1000 || frames - phaseFrame < 60 then 0 else (\n"
      "      fl \"released\" QV7PhysicsContraintGetHingeOmega jbr; fl \"speed at rest\" QV7PhysicsContraintGetVehicleSpeed car;\n"
      "      i \"torque\" QV7PhysicsContraintSetVehicleDrivingTorque car 30.0;\n"
      "      v \"driven from\" QV7ObjectGetGlobalPosition QV7BodyGetSceneNode chassis;\n"
      "      set phase = 3; set start = _tickcount; 0))\n"
      "  else if phase == 3 then (\n"
      "    if _tickcount - start < 2000 then 0 else (\n"
      "      fl \"speed\" QV7PhysicsContraintGetVehicleSpeed car;\n"
      "      v \"driven to\" QV7ObjectGetGlobalPosition QV7BodyGetSceneNode chassis;\n"
      "      wheels; _fooS \"done\"; _closemachine; 0))\n"
      "  else 0;;\n"
      "fun main(port) =\n"
      "  let _CRwindow _channel nil 0 0 160 120 nil \"joints\" -> w in (\n"
      "    set b = QV7BufferCreate _channel w 0 0 160 120;\n"
      "    set s = QV7SceneCreate _channel \"main\";\n"
      "    let QV7CameraCreate s \"cam\" -> cam in\n"
      "    QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
      "    rules; collisions; QV7WorldSetEnabled s 1;\n"
      "    QV7CbBufferPostRender b @onPost 0);\n"
      "  0;;\n");
}

// The script prints "label = value", and the separator tells "speed" from "speed at rest", as only
// the first is directly followed by it. Callers check the count before they index the result,
// because a script that stopped early leaves labels out.
std::vector<double> numbers(const std::string& log, const std::string& label)
{
  return qv7LoggedNumbers(log, label, " = ");
}

}  // namespace

TEST(Qv7PhysicsJointsProcess, ScriptsJoinBodiesAndDriveAVehicle)
{
  Qv7Process p;
  // A fatal failure inside a called function returns from that function only. The wrapper ends
  // this test as well, so the checks below do not go on with the log of a failed run.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const std::string& log = p.run.log;
  // The leading newline ties the match to the start of a line. The expected refusal "... the body
  // is not in the same scene." has the same word in its middle and must not count as a failed
  // check.
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  // onPost writes this word at frame 100000 and closes the machine. Without it a phase whose
  // condition is not met, such as a j3 that does not turn, would keep the kivo running.
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;

  // Argument rules and the lines of refused calls.
  EXPECT_TRUE(
      inOrder(log, {"slider motor = 1\n",
                    "slider velocity = 1\n",
                    "ball made\n",
                    "QV7PhysicsContraintCreateHinge bad body to create joint or the body is not in the same scene.\n",
                    "other scene gives nil\n",
                    "QV7PhysicsContraintCreateHinge bad body to create joint or the body is not in the same scene.\n",
                    "itself gives nil\n",
                    "no parent is fine\n",
                    "QV7PhysicsContraintGetHingeAngle bad joint type.\n",
                    "hinge angle of slider = nil\n",
                    "stiffness nil = 1\n",
                    "controlled 2 = 1\n",
                    "yaw uncontrolled = 1\n",
                    "motor 2 = 1\n",
                    "brake 0 = 1\n",
                    "nil joints\n",
                    "collide 1 = 1\n",
                    "collide read = 1\n",
                    "collide 0 = 1\n",
                    "pass read = 0\n"}))
      << log;

  // The order in the script matters: 0.5 is set and read back first, so the 1 read after nil is a
  // real change and not a leftover. The 1 after setting 2.0 shows that a value above 1 does not
  // get through.
  for (const auto& [label, want] : std::vector<std::pair<std::string, double>>{
           {"stiffness half", 0.5}, {"stiffness after nil", 1}, {"stiffness after 2", 1}}) {
    const std::vector<double> n = numbers(log, label);
    ASSERT_EQ(n.size(), 1u) << label << "\n" << log;
    EXPECT_NEAR(n[0], want, 1e-6) << label;
  }

  // Pins: nil turns about y, a zero hinge pin stays zero (its motor has no
  // axis), a zero slider pin slides along y.
  const auto near3 = [&](const std::string& label, const Ogre::Vector3& want, double by) {
    const std::vector<double> n = numbers(log, label);
    // An ASSERT in a lambda leaves the lambda, not the test, so a label with a wrong count fails
    // here and the next near3 call still runs.
    ASSERT_EQ(n.size(), 3u) << label << "\n" << log;
    EXPECT_LT(Ogre::Vector3(n[0], n[1], n[2]).distance(want), by) << label << "\n" << log;
  };
  // Both hinge motors get omega 1.0 and factor 1.0, so the one with pin nil settles at (0, 1, 0),
  // and what differs in the other comes from its zero pin. The slider reads a linear velocity
  // instead, 1.0 along y from its motor.
  near3("nil pin", {0, 1, 0}, 0.02);
  near3("zero pin", {0, 0, 0}, 0.02);
  near3("zero slider", {0, 1, 0}, 0.02);
  // A ball without parent holds its child hanging under the pivot; a yaw
  // on it did nothing, a controlled joint turned toward its yaw.
  near3("ball at", {30, 0, 0}, 0.01);
  // The script asked jb for a yaw of 0.5 and the native answered 1, so the answer alone does not
  // tell whether the yaw was taken; the angle does.
  near3("ball angle", {0, 0, 0}, 0.01);
  const std::vector<double> controlled = numbers(log, "controlled angle");
  ASSERT_EQ(controlled.size(), 3u) << log;
  // The control was switched on with 2, which counts as on here, while 2 switches a hinge motor
  // off. Adding the absolute components makes the check independent of the axis and sign of the
  // turn, and 0.2 lies well below the yaw of 0.5 that was asked for.
  EXPECT_GT(std::fabs(controlled[0]) + std::fabs(controlled[1]) + std::fabs(controlled[2]), 0.2) << log;

  // Motor factors: nil 0.5 is still closing in, 3.0 as 1.0 is there at
  // once, -2.0 kept drives it away.
  const std::vector<double> half = numbers(log, "factor nil"), one = numbers(log, "factor 3"),
                            away = numbers(log, "factor -2");
  ASSERT_EQ(half.size(), 1u) << log;
  ASSERT_EQ(one.size(), 1u) << log;
  ASSERT_EQ(away.size(), 1u) << log;
  // If each step closes half the gap to 2, the speeds run 1, 1.5, 1.75, 1.875, 1.9375, 1.969. The
  // two bounds therefore accept one to five steps before the reading, which is why the script
  // prints in the first frame in which j3 turns.
  EXPECT_GT(half[0], 0.99) << log;
  EXPECT_LT(half[0], 1.95) << log;
  EXPECT_NEAR(one[0], 2, 0.02) << log;
  // A negative factor is not raised to 0: -2 times the gap of 2 gives a first change of -4, away
  // from the wanted speed.
  EXPECT_LT(away[0], 0) << log;
  // Motor switched off by 2, a brake of 0 holding, nil releasing it.
  const std::vector<double> off = numbers(log, "motor off"), braked = numbers(log, "braked"),
                            released = numbers(log, "released");
  ASSERT_EQ(off.size(), 1u) << log;
  // The motor was enabled with 1 and then given 2 before the world ran, so the hinge had no time
  // to pick up speed that would have to fade.
  EXPECT_NEAR(off[0], 0, 0.01) << log;
  ASSERT_EQ(braked.size(), 1u) << log;
  EXPECT_NEAR(braked[0], 0, 0.01) << log;
  ASSERT_EQ(released.size(), 1u) << log;
  // The script does not set the motor again after the brake goes, so reaching 1 shows that its
  // omega and factor outlast the brake. The reading comes a phase later, after at least 1000 ticks
  // and 60 frames.
  EXPECT_NEAR(released[0], 1, 0.02) << log;
  EXPECT_TRUE(inOrder(log, {"brake nil = 1\n"})) << log;

  // Collision state: the hinged box hits its parent or swings through it.
  const std::vector<double> hit = numbers(log, "hit min"), pass = numbers(log, "pass min");
  ASSERT_EQ(hit.size(), 1u) << log;
  ASSERT_EQ(pass.size(), 1u) << log;
  // Both boxes start 1.5 to the right of their hinge, at 61.5 and 71.5, and swing down an arc
  // whose lowest point is the centre of the stand. The stands are 1.0 wide, so the first ends at
  // 60.5 on the right and the second at 69.5 on the left. The hitter stops before its centre
  // crosses 60.5; the passer goes through and up the far side, towards 68.5. The script keeps the
  // minimum over phase 1, as a single reading could catch the passer on its way back.
  EXPECT_GT(hit[0], 60.5) << log;
  EXPECT_LT(pass[0], 69.5) << log;

  // Joint objects go with the body objects they hang from.
  EXPECT_TRUE(
      inOrder(log, {"child's object keeps it\n", "gone with the parent's object\n", "gone with the child's object\n",
                    "gone with the chassis's object\n", "destroy = 1\n", "destroyed\n", "destroy again = 1\n"}))
      << log;

  // The vehicle: tires, the node that is none, nil values.
  EXPECT_TRUE(inOrder(log, {"tire t0 = 1\n", "tire t1 = 1\n", "tire t2 = 1\n", "tire t3 = 1\n", "other on air = 1\n",
                            "tire all nil = 1\n", "nil tire node\n"}))
      << log;
  const std::vector<double> still = numbers(log, "other turning");
  ASSERT_EQ(still.size(), 1u) << log;
  // The chassis's own node is no tire: it is answered with exactly 0 and reported as on air, not
  // refused with nil.
  EXPECT_EQ(still[0], 0) << log;
  const std::vector<double> rest = numbers(log, "speed at rest"), speed = numbers(log, "speed");
  ASSERT_EQ(rest.size(), 1u) << log;
  ASSERT_EQ(speed.size(), 1u) << log;
  EXPECT_NEAR(rest[0], 0, 0.05) << log;
  // From rest under a = 4 (T / r) / m = 4 m/s^2 toward -z: v^2 = 2 a d,
  // whatever the frames made of the two seconds.
  const std::vector<double> from = numbers(log, "driven from"), to = numbers(log, "driven to");
  ASSERT_EQ(from.size(), 3u) << log;
  ASSERT_EQ(to.size(), 3u) << log;
  const double d = from[2] - to[2];
  // Driving goes toward -z, so d is positive, and about 8 after two seconds from rest. The assert
  // checks the direction and keeps the division below away from zero.
  ASSERT_GT(d, 1) << log;
  // A torque of 30 at a radius of 0.3 pushes with 100 per tire, and four tires on a chassis of
  // mass 100 give 4. At v = 8 and d = 8 this reads 64 / 16 = 4; the tolerance is 3 percent.
  EXPECT_NEAR(speed[0] * speed[0] / (2 * d), 4, 0.12) << log;
  EXPECT_NEAR(to[0], from[0], 0.05) << "straight on";
  // Each tire node at its wheel: under its corner along the chassis's
  // down, within the suspension's travel.
  const std::vector<double> at = numbers(log, "chassis at"), turn = numbers(log, "chassis turn");
  ASSERT_EQ(at.size(), 3u) << log;
  ASSERT_EQ(turn.size(), 4u) << log;
  const Ogre::Vector3 centre(at[0], at[1], at[2]);
  // The script prints a quaternion as x y z w, while Ogre's constructor takes w first, hence
  // turn[3] in front.
  const Ogre::Quaternion orientation(turn[3], turn[0], turn[1], turn[2]);
  // In the order of t0 to t3 and with the x and z given to tire() in the script. The y of 0 is not
  // compared, since the height depends on the suspension.
  const Ogre::Vector3 corners[] = {{-0.8f, 0, -1.5f}, {0.8f, 0, -1.5f}, {-0.8f, 0, 1.5f}, {0.8f, 0, 1.5f}};
  for (int i = 0; i < 4; i++) {
    const std::vector<double> w = numbers(log, "wheel " + std::to_string(i));
    ASSERT_EQ(w.size(), 3u) << log;
    // Brings the wheel into the chassis's frame, so neither the distance driven nor a tilt
    // matters: with an upright chassis at z = -8, a wheel at z = -9.5 gives -1.5. The script
    // prints chassis and wheels in one callback, so both belong to the same moment.
    const Ogre::Vector3 local = orientation.Inverse() * (Ogre::Vector3(w[0], w[1], w[2]) - centre);
    EXPECT_NEAR(local.x, corners[i].x, 2e-3) << i << "\n" << log;
    EXPECT_NEAR(local.z, corners[i].z, 2e-3) << i << "\n" << log;
    EXPECT_LT(local.y, -0.26f) << i;
    // The tires are added 0.26 below the centre and may drop by 0.5, which ends at -0.76; the
    // bound leaves 0.01 to spare.
    EXPECT_GT(local.y, -0.77f) << i;
  }
  EXPECT_TRUE(inOrder(log, {"t0 on air = 0\n", "car on air = 0\n", "done\n"})) << log;
}
