// Physics materials and their reports in a real kivo on Xvfb: a master
// makes materials and sets their pairs, prints what the natives answer to
// bad arguments, and watches a box meet a floor through the three pair
// callbacks: once a frame while touching, a start and an end around a
// lift, a nil callback, a reset, a node and a pair destroyed inside a
// callback, and the scene deleted at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// Builds the script for both tests. main() calls rules, which prints the natives' answers, then
// scenery, which makes the floor, the boxes and the callbacks, and then enables the world. From
// there the callbacks count contacts, starts and ends, and onPost reads the counters after a
// render and steps from phase 1 to 9. The callbacks also act when a flag asks for it: resetAsked
// makes onContact reset the world, destroyNode and destroyPair make onStart destroy a node or a
// material, so all three happen inside a report. At frame 6000 a stuck run prints its phase and
// closes.
std::string master()
{
  // Phases 1 to 3 follow the metal box: after 30 contacts it is lifted to 1.2, which gives an end,
  // and its landing gives the second start. Phase 4 counts contacts for 20 frames under a nil
  // callback. In phase 5 the reset takes the starts from 2 to 4, and inReset marks those that come
  // while QV7WorldReset runs. Phases 6 to 9 destroy the node and later the metal material on
  // landing, with the contact count kept in atDestroy to show that none follow. The wood box is
  // lifted too, but its pair has just an ended callback, and endOnly stays 0.
  return std::string(
      "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof s2 = QV7_SCENE;;\n"
      "typeof wood = QV7_PHYSICMATERIAL;; typeof metal = QV7_PHYSICMATERIAL;; typeof gone = QV7_PHYSICMATERIAL;;\n"
      "typeof fb = QV7_PHYSICBODY;; typeof bx = QV7_PHYSICBODY;; typeof wb = QV7_PHYSICBODY;;\n"
      "typeof bm = QV7_PHYSICBODY;; typeof gb = QV7_PHYSICBODY;;\n"
      "var frames = 0;; var phase = 1;; var mark = 0;; var contacts = 0;; var starts = 0;; var ends = 0;;\n"
      "var endOnly = 0;; var lastFrame = 0;; var dup = 0;; var c0 = 0;; var resetAsked = 0;; var inReset = 0;;\n"
      "var destroyNode = 0;; var destroyPair = 0;; var atDestroy = 0;; var nodeGone = 0;; var pairGone = 0;;\n" QV7_MASTER_HELPERS
      "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
      "fun v(label, p) = if p == nil then _fooS strcat label \" = nil\" else\n"
      "  let p -> [x y z] in _fooS strcat label strcat \" = \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
      "fun fl(label, x) = _fooS strcat label strcat \" = \" f x;;\n"
      "fun heightOf(b0) = let QV7ObjectGetPosition QV7BodyGetSceneNode b0 -> [x0 y0 z0] in y0;;\n"
      "fun boxAt(name, at, m) = let QV7SceneNodeCreate s name -> n in (QV7ObjectSetPosition n at;\n"
      "  let QV7BodyCreateBox n [1.0 1.0 1.0] -> body in (QV7BodySetMass body 1.0; QV7BodySetFreeze body 0;\n"
      "    QV7BodySetAutoSleep body 0; QV7BodySetMaterial body m; body));;\n"
      "fun onContact(scene, u, b1, b2, pos, normal, force, speed) =\n"
      "  set contacts = contacts + 1;\n"
      "  (if lastFrame == frames then set dup = dup + 1 else set lastFrame = frames);\n"
      "  if contacts == 20 then (\n"
      "    yes scene == s \"contact scene\"; i \"contact user\" u;\n"
      "    yes ((b1 == fb && b2 == bx) || (b1 == bx && b2 == fb)) \"contact bodies\";\n"
      "    v \"contact position\" pos; v \"contact normal\" normal; v \"contact force\" force; fl \"contact speed\" speed; 0)\n"
      "  else if resetAsked == 1 then (set resetAsked = 2; set inReset = 1; i \"reset\" QV7WorldReset s;\n"
      "    set inReset = 0; 0)\n"
      "  else 0;;\n"
      "fun onStart(scene, u, b1, b2) =\n"
      "  set starts = starts + 1;\n"
      "  (if inReset == 1 then _fooS \"start during reset\" else nil);\n"
      "  yes scene == s && u == 8 \"start scene and user\";\n"
      "  if destroyNode == 1 then (set destroyNode = 0; set atDestroy = contacts;\n"
      "    QV7ObjectDestroy QV7BodyGetSceneNode bx; set nodeGone = 1; 0)\n"
      "  else if destroyPair == 1 then (set destroyPair = 0; set atDestroy = contacts;\n"
      "    i \"destroy metal\" QV7PhysicsMaterialDestroy metal; set pairGone = 1; 0)\n"
      "  else 0;;\n"
      "fun onEnd(scene, u, b1, b2) = set ends = ends + 1; yes scene == s && u == 9 \"end scene and user\";;\n"
      "fun onEndOnly(scene, u, b1, b2) = set endOnly = endOnly + 1;;\n"
      "fun rules() =\n"
      "  set wood = QV7PhysicsMaterialCreate s \"wood\";\n"
      "  yes (QV7PhysicsMaterialCreate s \"wood\") == wood \"wood twice\";\n"
      "  set metal = QV7PhysicsMaterialCreate s \"metal\";\n"
      "  t \"name\" QV7PhysicsGetMaterialName metal;\n"
      "  yes (QV7PhysicsGetMaterial s \"wood\") == wood \"found by name\";\n"
      "  i \"elasticity wm\" QV7PhysicsMaterialSetDefaultElasticity wood metal 0.0;\n"
      "  i \"elasticity mw\" QV7PhysicsMaterialSetDefaultElasticity metal wood 0.0;\n"
      "  i \"softness ww\" QV7PhysicsMaterialSetDefaultSoftness wood wood 0.1;\n"
      "  i \"thickness mm\" QV7PhysicsMaterialSetSurfaceThickness metal metal 0.001;\n"
      "  i \"friction 0 0\" QV7PhysicsMaterialSetDefaultFriction wood metal 0.0 0.0;\n"
      "  i \"friction back\" QV7PhysicsMaterialSetDefaultFriction wood metal 0.9 0.5;\n"
      "  i \"collidable 1\" QV7PhysicsMaterialSetDefaultCollidable wood metal 1;\n"
      "  i \"continuous\" QV7PhysicsMaterialSetContiniousCollisionMode wood metal 1;\n"
      "  set gone = QV7PhysicsMaterialCreate s \"gone\";\n"
      "  i \"destroy live\" QV7PhysicsMaterialDestroy gone; i \"destroy nil\" QV7PhysicsMaterialDestroy nil;\n"
      "  yes (QV7PhysicsGetMaterial s \"gone\") == nil \"gone by name\";\n"
      "  yes (QV7PhysicsMaterialCreate s \"gone\") != nil \"made again\";\n"
      "  i \"elasticity destroyed\" QV7PhysicsMaterialSetDefaultElasticity gone metal 0.1;\n"
      "  i \"softness destroyed\" QV7PhysicsMaterialSetDefaultSoftness gone metal 0.1;\n"
      "  _fooS \"-- nil arguments\";\n"
      "  yes (QV7PhysicsGetMaterial nil \"wood\") == nil \"get nil scene\";\n"
      "  yes (QV7PhysicsGetMaterial s \"stone\") == nil \"get unknown\";\n"
      "  yes (QV7PhysicsGetMaterial s \"\") == nil \"get empty\";\n"
      "  t \"name nil\" QV7PhysicsGetMaterialName nil;\n"
      "  yes (QV7BodyGetMaterial nil) == nil \"body material nil\";\n"
      "  i \"elasticity nil\" QV7PhysicsMaterialSetDefaultElasticity wood nil 0.1;\n"
      "  i \"softness nil\" QV7PhysicsMaterialSetDefaultSoftness wood metal nil;\n"
      "  i \"collidable nil\" QV7PhysicsMaterialSetDefaultCollidable nil metal 1;\n"
      "  i \"friction nil\" QV7PhysicsMaterialSetDefaultFriction wood metal nil 0.5;\n"
      "  i \"thickness nil\" QV7PhysicsMaterialSetSurfaceThickness wood nil 0.1;\n"
      "  yes (QV7PhysicsMaterialCreate s nil) == nil && (QV7PhysicsMaterialCreate s \"\") == nil\n"
      "    && (QV7PhysicsMaterialCreate nil \"x\") == nil \"create refused\";\n"
      "  i \"set material nil\" QV7BodySetMaterial nil wood;\n"
      "  i \"collision mat1 nil\" QV7CbMaterialCollision nil wood @onContact 0;\n"
      "  i \"collision mat2 nil\" QV7CbMaterialCollision wood nil @onContact 0;\n"
      "  i \"started mat1 nil\" QV7CbMaterialOverlapStarted nil wood @onStart 0;\n"
      "  i \"started mat2 nil\" QV7CbMaterialOverlapStarted wood nil @onStart 0;\n"
      "  i \"ended mat1 nil\" QV7CbMaterialOverlapEnded nil wood @onEnd 0;\n"
      "  i \"ended mat2 nil\" QV7CbMaterialOverlapEnded wood nil @onEnd 0;\n"
      "  _fooS \"-- other scene\";\n"
      "  set s2 = QV7SceneCreate _channel \"other\";\n"
      "  QV7PhysicsMaterialCreate s2 \"a\"; QV7PhysicsMaterialCreate s2 \"b\";\n"
      "  let QV7PhysicsMaterialCreate s2 \"c\" -> c in (\n"
      "    i \"elasticity no pair\" QV7PhysicsMaterialSetDefaultElasticity wood c 0.1;\n"
      "    i \"collision no pair\" QV7CbMaterialCollision wood c @onContact 0);\n"
      "  _fooS \"-- rules done\";;\n"
      "fun lift(body, h) = QV7BodySetPositionOrientation body [0.0 h 0.0] [0.0 0.0 0.0 1.0];\n"
      "  QV7BodySetVelocity body [0.0 0.0 0.0];;\n"
      "fun scenery() =\n"
      "  let QV7SceneNodeCreate s \"floor\" -> n in (QV7ObjectSetPosition n [0.0 (-. 0.5) 0.0];\n"
      "    set fb = QV7BodyCreateBox n [40.0 1.0 40.0]; QV7BodySetMaterial fb wood);\n"
      "  set bx = boxAt \"box\" [0.0 1.0 0.0] metal;\n"
      "  set wb = boxAt \"woodbox\" [10.0 0.5 0.0] wood;\n"
      "  yes (QV7BodyGetMaterial bx) == metal \"box material\";\n"
      "  i \"collision cb\" QV7CbMaterialCollision wood metal @onContact 7;\n"
      "  i \"started cb\" QV7CbMaterialOverlapStarted metal wood @onStart 8;\n"
      "  i \"ended cb\" QV7CbMaterialOverlapEnded wood metal @onEnd 9;\n"
      "  i \"ended only cb\" QV7CbMaterialOverlapEnded wood wood @onEndOnly 0;\n"
      "  let QV7PhysicsMaterialCreate s \"glass\" -> glass in (\n"
      "    i \"collidable 2\" QV7PhysicsMaterialSetDefaultCollidable glass wood 2;\n"
      "    set gb = boxAt \"glassbox\" [(-. 10.0) 1.0 0.0] glass);;\n"
      "fun onPost(buf, u) =\n"
      "  set frames = frames + 1;\n"
      "  if frames == 6000 then (i \"deadline phase\" phase; _closemachine; 0)\n"
      "  else if phase == 1 then (if starts >= 1 && contacts >= 30 then (\n"
      "      i \"starts while touching\" starts; i \"ends while touching\" ends; i \"dup\" dup;\n"
      "      lift bx 1.2; QV7BodySetPositionOrientation wb [10.0 1.2 0.0] [0.0 0.0 0.0 1.0];\n"
      "      set phase = 2; 0) else 0)\n"
      "  else if phase == 2 then (if ends >= 1 then (i \"ends after lift\" ends; i \"starts in the air\" starts;\n"
      "      set phase = 3; 0) else 0)\n"
      "  else if phase == 3 then (if starts >= 2 then (i \"second start\" starts; set c0 = contacts;\n"
      "      i \"collision nil cb\" QV7CbMaterialCollision wood metal nil 0; set mark = frames; set phase = 4; 0) else 0)\n"
      "  else if phase == 4 then (if frames - mark == 20 then (i \"contacts after nil cb\" contacts - c0;\n"
      "      i \"collision cb again\" QV7CbMaterialCollision wood metal @onContact 7; set resetAsked = 1;\n"
      "      set mark = frames; set phase = 5; 0) else 0)\n"
      "  else if phase == 5 then (if resetAsked == 2 && starts >= 4 then (i \"starts after reset\" starts;\n"
      "      set destroyNode = 1; lift bx 1.2; set phase = 6; set mark = frames; 0) else 0)\n"
      "  else if phase == 6 then (if nodeGone == 1 then (set mark = frames; set phase = 7; 0) else 0)\n"
      "  else if phase == 7 then (if frames - mark == 10 then (i \"contacts after node destroyed\" contacts - atDestroy;\n"
      "      set destroyPair = 1; set bm = boxAt \"metalbox\" [0.0 1.0 0.0] metal; set phase = 8; 0) else 0)\n"
      "  else if phase == 8 then (if pairGone == 1 then (set mark = frames; set phase = 9; 0) else 0)\n"
      "  else if phase == 9 then (if frames - mark == 60 then (\n"
      "      i \"contacts after pair destroyed\" contacts - atDestroy;\n"
      "      yes (QV7BodyGetMaterial bm) == nil \"metal box without material\";\n"
      "      fl \"metal box rests\" heightOf bm; fl \"glass box\" heightOf gb; i \"ended only\" endOnly; i \"ends\" ends;\n"
      "      i \"scene delete\" QV7SceneDelete s; _fooS \"done\"; _closemachine; 0) else 0)\n"
      "  else 0;;\n"
      "fun main(port) =\n"
      "  let _CRwindow _channel nil 0 0 160 120 nil \"materials\" -> w in (\n"
      "    set b = QV7BufferCreate _channel w 0 0 160 120;\n"
      "    set s = QV7SceneCreate _channel \"main\";\n"
      "    let QV7CameraCreate s \"cam\" -> cam in\n"
      "    QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
      "    rules; scenery; QV7WorldSetEnabled s 1;\n"
      "    QV7CbBufferPostRender b @onPost 0);\n"
      "  0;;\n");
}

// Fixes the separator that v and fl in the script put between label and value. A vector is one
// line with three numbers, so want has as many entries as the line has values: three for a
// position, one for a height.
void expectNumbers(const std::string& log, const std::string& label, const std::vector<double>& want, double by)
{
  qv7ExpectLoggedNear(log, label, want, by, " = ");
}

}  // namespace

// The script itself measures "once a frame": onContact keeps the frame counter in lastFrame and
// raises dup when another contact comes before onPost has moved the counter on. The three
// callbacks carry the user values 7, 8 and 9, so a report sent to the wrong one would show. The
// C++ side judges the finished log, fixed lines by their order and measured values by their label.
TEST(Qv7PhysicsMaterialsProcess, MaterialsPairsAndTheirReportsInARealKivo)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const std::string& log = p.run.log;
  // Tied to the start of a line by the newline, because the expected "Physic material not found
  // stone" holds the same word further in.
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  // The script writes "deadline phase" with the number of the phase it was stuck in, so a failure
  // here tells which awaited event did not come.
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  // The natives' answers and their failure lines, byte for byte, in order.
  EXPECT_TRUE(inOrder(log, {"wood twice\n",
                            "name = metal\n",
                            "found by name\n",
                            "elasticity wm = 1\n",
                            "elasticity mw = 1\n",
                            "softness ww = 1\n",
                            "thickness mm = 1\n",
                            "friction 0 0 = 1\n",
                            "friction back = 1\n",
                            "collidable 1 = 1\n",
                            "continuous = nil\n",
                            "destroy live = 1\n",
                            "destroy nil = 0\n",
                            "gone by name\n",
                            "made again\n",
                            "MatID1 is NULL!!\n",
                            "elasticity destroyed = nil\n",
                            "softness destroyed = nil\n",
                            "-- nil arguments\n",
                            "QV7PhysicsGetMaterial: one of the parameters is NIL!!\n",
                            "get nil scene\n",
                            "Physic material not found stone\n",
                            "get unknown\n",
                            "get empty\n",
                            "QV7PhysicsGetMaterialName: one of the parameters is NIL!!\n",
                            "name nil = nil\n",
                            "QV7BodyGetMaterial: one of the parameters is NIL!!\n",
                            "body material nil\n",
                            "One of Paramter is NIL!!\n",
                            "elasticity nil = nil\n",
                            "One of Paramter is NIL!!\n",
                            "softness nil = nil\n",
                            "One of Paramter is NIL!!\n",
                            "collidable nil = nil\n",
                            "friction nil = nil\n",
                            "thickness nil = nil\n",
                            "create refused\n",
                            "set material nil = nil\n",
                            "QV7CbMaterialCollision error : mat1 is nil...\n",
                            "collision mat1 nil = nil\n",
                            "QV7CbMaterialCollision error : mat2 is nil...\n",
                            "collision mat2 nil = nil\n",
                            "QV7CbMaterialOverlapStarted error : mat1 is nil...\n",
                            "started mat1 nil = nil\n",
                            "QV7CbMaterialOverlapStarted error : mat2 is nil...\n",
                            "started mat2 nil = nil\n",
                            "ended mat1 nil = nil\n",
                            "ended mat2 nil = nil\n",
                            "-- other scene\n",
                            "MAtPair is NULL!!\n",
                            "elasticity no pair = nil\n",
                            "collision no pair = nil\n",
                            "-- rules done\n"}))
      << log;
  // Lines written only where the table has them.
  const auto between = [&](const std::string& from, const std::string& to) {
    // The second search starts at the first marker, so an earlier copy of the end marker is not
    // taken. The piece holds the opening line and stops before the closing one. With a marker
    // missing it is empty and no search in it finds anything; the ordered list above is what
    // demands the marker lines.
    const size_t a = log.find(from), b = log.find(to, a);
    return a == std::string::npos || b == std::string::npos ? std::string() : log.substr(a, b - a);
  };
  EXPECT_EQ(between("softness destroyed = nil\n", "-- nil arguments").find("NULL"), std::string::npos);
  // The failure line for "stone" comes before the answer "get unknown", so it lies outside this
  // piece, and what is left belongs to the lookup after it.
  EXPECT_EQ(between("get unknown\n", "get empty\n").find("not found"), std::string::npos)
      << "an empty name logs nothing";
  // The piece covers the friction, thickness and create calls with nil arguments: they are refused
  // with nil but without a line. The search is case sensitive, so the "nil" in the printed answers
  // does not match.
  EXPECT_EQ(between("collidable nil = nil\n", "create refused\n").find("NIL"), std::string::npos);
  // Started callbacks name the missing material in an error line, ended ones just answer nil. The
  // piece begins after the last started call, so an "error" in it could only come from the ended
  // calls.
  EXPECT_EQ(between("started mat2 nil = nil\n", "-- other scene\n").find("error"), std::string::npos);

  // The box meets the floor: once a frame, with the scene, the user value,
  // both bodies and the contact's values; one start, one end after a lift.
  EXPECT_TRUE(inOrder(log, {"box material\n",
                            "collision cb = 1\n",
                            "started cb = 1\n",
                            "ended cb = 1\n",
                            "ended only cb = 1\n",
                            "contact scene\n",
                            "contact user = 7\n",
                            "contact bodies\n",
                            "starts while touching = 1\n",
                            "ends while touching = 0\n",
                            "dup = 0\n",
                            "ends after lift = 1\n",
                            "starts in the air = 1\n",
                            "second start = 2\n",
                            "collision nil cb = 1\n",
                            "contacts after nil cb = 0\n",
                            "collision cb again = 1\n",
                            "start during reset\n",
                            "reset = 1\n",
                            "starts after reset = 4\n",
                            "contacts after node destroyed = 0\n",
                            "destroy metal = 1\n",
                            "contacts after pair destroyed = 0\n",
                            "metal box without material\n",
                            "ended only = 0\n",
                            "ends = 3\n",
                            "scene delete = 1\n",
                            "done\n"}))
      << log;
  // onStart checks scene and user value at each start, not just the first, so this covers the
  // starts after the lift, during the reset and before both destroys.
  EXPECT_EQ(log.find("not start scene"), std::string::npos) << log;
  const std::vector<double> normal = qv7LoggedNumbers(log, "contact normal", " = ");
  ASSERT_EQ(normal.size(), 3u) << log;
  // The sign is left open because it may depend on which body comes first, and the script accepts
  // the two bodies in either order.
  EXPECT_NEAR(std::fabs(normal[1]), 1, 1e-3) << "along Y";
  const std::vector<double> force = qv7LoggedNumbers(log, "contact force", " = ");
  ASSERT_EQ(force.size(), 3u) << log;
  // The product settles what the open sign above leaves out: force and normal must point the same
  // way, whether both go up or both go down.
  EXPECT_GT(force[1] * normal[1], 0) << "pushes along the normal";
  // boxAt gives the box a mass of 1.0, so its whole weight is 9.81 and a single contact point has
  // to carry less than that.
  EXPECT_LT(std::fabs(force[1]), 9.81) << "a share of m g";
  // The floor is centred at -0.5 and 1.0 high, so its top is at y = 0. The box is 1.0 wide around
  // x = z = 0, so a contact point lies at most 0.5 from the middle along either axis; 0.01 is left
  // to spare.
  expectNumbers(log, "contact position", {0, 0, 0}, 0.51);
  // Half the box's height above the floor's top. The box has lost its material by then and sends
  // no more contacts, yet it must still be held up by the floor.
  expectNumbers(log, "metal box rests", {0.5}, 0.02);
  // Collidable 2 is no 1: the glass box fell through the wooden floor.
  const std::vector<double> glass = qv7LoggedNumbers(log, "glass box", " = ");
  ASSERT_EQ(glass.size(), 1u) << log;
  // The box starts at height 1.0 and would rest at 0.5 if the floor held it. The slab reaches from
  // 0 down to -1, so a centre below -1 has passed its whole thickness.
  EXPECT_LT(glass[0], -1) << log;
  // The native answers 1 for the value 2 as it does for 1, so the answer does not show whether the
  // pair collides; the fall above does.
  EXPECT_NE(log.find("collidable 2 = 1\n"), std::string::npos) << log;
}

// With the echo mask 1 the mask-0 lines stay and the mask-16 ones go.
TEST(Qv7PhysicsMaterialsProcess, TheFailureLinesAreWrittenAtTheirMasks)
{
  std::string ini = kQv7EngineIni;
  // The 7 is the length of "echo 16", so the whole setting goes and no stray digit stays behind.
  // If the text were no longer in the ini, find would give npos and replace would throw, which
  // fails the test instead of running it with the old mask.
  ini.replace(ini.find("echo 16"), 7, "echo 1");
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master(), ini));
  const std::string& log = p.run.log;
  // Needed for the absent lines below: they mean something only if the script got to its end and
  // really made the refused calls.
  EXPECT_NE(log.find("done\n"), std::string::npos) << log;
  // These four come from the collision and started callbacks with a nil material, and they must
  // survive the lower mask.
  for (const char* line :
       {"QV7CbMaterialCollision error : mat1 is nil...\n", "QV7CbMaterialCollision error : mat2 is nil...\n",
        "QV7CbMaterialOverlapStarted error : mat1 is nil...\n", "QV7CbMaterialOverlapStarted error : mat2 is nil...\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // The other test demands each of these lines from the same script, so their absence here comes
  // from the echo setting and not from calls that were left out. The two groups together show that
  // a line keeps its own mask: moving one to the other mask would fail one of the loops.
  for (const char* line :
       {"QV7PhysicsGetMaterial: one of the parameters is NIL!!\n", "Physic material not found stone\n",
        "QV7PhysicsGetMaterialName: one of the parameters is NIL!!\n",
        "QV7BodyGetMaterial: one of the parameters is NIL!!\n", "One of Paramter is NIL!!\n", "MatID1 is NULL!!\n",
        "MAtPair is NULL!!\n"})
    EXPECT_EQ(log.find(line), std::string::npos) << line;
}
