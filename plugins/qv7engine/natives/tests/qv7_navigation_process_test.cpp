// Navigation in a real kivo on Xvfb: a master builds a floor with a sphere
// on it, sends a character across and prints the character codes as its
// callback hears them and where the walk ended; it prints too what the
// scene's mesh parameters, points and connections give, and how the
// object natives treat lights, plain nodes and characters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// main makes its one-off calls, prints their answers and registers pre as its last step; the walk
// then goes on through callbacks. heard prints each code the walker gets, and on code 2 prints its
// position and sets arrived to 1. The next pre sets arrived to 2, prints "done" and closes the
// machine, so "done" comes once and outside the character's callback. pre also adds v to elapsed
// and past 90000000 stops with "deadline", which ends a walk that does not arrive. A second scene,
// q, takes the parameter cases and is deleted before s gets its floor.
const char* const kNavigationMaster =
    "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof walker = QV7_OBJECT;;\n"
    "var elapsed = 0;; var arrived = 0;;\n" QV7_MASTER_HELPERS
    "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
    "fun v3(label, v) = if v == nil then _fooS strcat label \": nil\" else\n"
    "  let v -> [x y z] in _fooS strcat label strcat \": \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
    "fun params(label, p) = if p == nil then _fooS strcat label \": nil\" else\n"
    "  let p -> [r h sl cl cs ch ts rmin rmerge] in\n"
    "  _fooS strcat label strcat \": \" strcat (f r) strcat \" \" strcat (f h) strcat \" \" strcat (f sl)\n"
    "    strcat \" \" strcat (f cl) strcat \" \" strcat (f cs) strcat \" \" strcat (f ch) strcat \" \"\n"
    "    strcat (itoa ts) strcat \" \" strcat (f rmin) strcat \" \" f rmerge;;\n"
    "fun stop(why) = _fooS why; _closemachine; 0;;\n"
    "fun heard(o, u, code) = i \"code\" code;\n"
    "  if code == 2 then (v3 \"arrived at\" QV7ObjectGetGlobalPosition o; set arrived = 1; 0) else 0;;\n"
    "fun doomedHeard(o, u, code) = i \"doomed code\" code; 0;;\n"
    "fun pre(scene, u, v) =\n"
    "  set elapsed = elapsed + v;\n"
    "  if arrived == 1 then (set arrived = 2; stop \"done\")\n"
    "  else if elapsed > 90000000 then stop \"deadline\"\n"
    "  else 0;\n"
    "  0;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"navigation\" -> win in (\n"
    "    set b = QV7BufferCreate _channel win 0 0 320 240;\n"
    "    set s = QV7SceneCreate _channel \"s\";\n"
    "    let QV7CameraCreate s \"cam\" -> cam in\n"
    "    QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
    "    /* the parameters of another scene */\n"
    "    let QV7SceneCreate _channel \"q\" -> q in (\n"
    "      params \"new\" QV7SceneGetNavigationMeshParams q;\n"
    "      yes (QV7SceneSetNavigationMeshParams q nil nil nil nil nil nil 20 nil nil) == q \"params kept the scene\";\n"
    "      params \"tile 20\" QV7SceneGetNavigationMeshParams q;\n"
    "      QV7SceneSetNavigationMeshParams q nil nil 0.0 nil nil nil nil nil nil;\n"
    "      params \"slope 0\" QV7SceneGetNavigationMeshParams q;\n"
    "      v3 \"random unbuilt\" QV7SceneGetNavigationRandomPosition q;\n"
    "      i \"connections nil\" QV7SceneSetNavigationMeshConnections q nil;\n"
    "      i \"connection nil start\" QV7SceneSetNavigationMeshConnections q [[nil [1.0 0.0 1.0] 0.5 1] nil];\n"
    "      i \"update unbuilt\" QV7SceneUpdateNavigationMesh q;\n"
    "      QV7SceneDelete q);\n"
    "    let QV7PlaneCreate s nil \"floor\" [20.0 20.0] [1 1] [1.0 1.0] -> ground in\n"
    "    i \"floor\" QV7ObjectSetNavigationType ground QV7_NAVIGATION_MESH;\n"
    "    let QV7SphereCreate s nil \"ball\" 1.0 16 16 -> ball in\n"
    "    i \"ball\" QV7ObjectSetNavigationType ball QV7_NAVIGATION_BOX_OBSTACLE;\n"
    "    set walker = QV7SceneNodeCreate s \"walker\";\n"
    "    QV7ObjectSetPosition walker [(-.8.0) 0.0 (-.8.0)];\n"
    "    i \"walker\" QV7ObjectSetNavigationType walker QV7_NAVIGATION_CHARACTER;\n"
    "    i \"size\" QV7ObjectSetNavigationSize walker 0.3 1.8;\n"
    "    yes (QV7CbObjectCharacterEvent walker @heard 0) == walker \"callback\";\n"
    "    i \"destination\" QV7ObjectSetCharacterDestination walker [8.0 0.0 8.0] 0;\n"
    "    /* the natives' cases */\n"
    "    let QV7LightCreate s \"lamp\" -> lamp in (\n"
    "      i \"lamp mesh\" QV7ObjectSetNavigationType lamp QV7_NAVIGATION_MESH;\n"
    "      i \"lamp cylinder\" QV7ObjectSetNavigationType lamp QV7_NAVIGATION_CYLINDER_OBSTACLE;\n"
    "      i \"lamp role\" QV7ObjectGetNavigationType lamp;\n"
    "      i \"lamp none\" QV7ObjectSetNavigationType lamp nil;\n"
    "      i \"lamp role after\" QV7ObjectGetNavigationType lamp);\n"
    "    let QV7SceneNodeCreate s \"plain\" -> plain in\n"
    "    i \"plain stop\" QV7ObjectStopCharacter plain;\n"
    "    let QV7SceneNodeCreate s \"idler\" -> idler in (\n"
    "      QV7ObjectSetNavigationType idler QV7_NAVIGATION_STEER_CHARACTER;\n"
    "      QV7ObjectSetPosition idler [8.0 0.0 (-.8.0)];\n"
    "      i \"idler nil destination\" QV7ObjectSetCharacterDestination idler [1.0 0.0 nil] nil);\n"
    "    let QV7SceneNodeCreate s \"doomed\" -> doomed in (\n"
    "      QV7ObjectSetPosition doomed [(-.8.0) 0.0 8.0];\n"
    "      QV7ObjectSetNavigationType doomed QV7_NAVIGATION_CHARACTER;\n"
    "      QV7CbObjectCharacterEvent doomed @doomedHeard 0;\n"
    "      QV7ObjectSetCharacterDestination doomed [8.0 0.0 8.0] 0;\n"
    "      i \"doomed destroyed\" QV7ObjectDestroy doomed);\n"
    "    v3 \"random before\" QV7SceneGetNavigationRandomPosition s;\n"
    "    i \"update\" QV7SceneUpdateNavigationMesh s;\n"
    "    v3 \"random\" QV7SceneGetNavigationRandomPosition s;\n"
    "    v3 \"circle nil\" QV7SceneGetNavigationRandomPositionInCircle s [2.0 0.0 2.0] nil;\n"
    "    v3 \"circle 1\" QV7SceneGetNavigationRandomPositionInCircle s [2.0 0.0 2.0] 1.0;\n"
    "    v3 \"above\" QV7SceneGetNavigationPosition s [3.0 10.0 3.0];\n"
    "    v3 \"near\" QV7SceneGetNavigationPosition s [3.0 0.5 3.0];\n"
    "    i \"speed\" QV7ObjectSetCharacterSpeed walker (-.2.0);\n"
    "    v3 \"speed read\" [(QV7ObjectGetCharacterSpeed walker) 0.0 0.0];\n"
    "    QV7ObjectSetCharacterSpeed walker nil;\n"
    "    v3 \"speed nil\" [(QV7ObjectGetCharacterSpeed walker) 0.0 0.0];\n"
    "    i \"range\" QV7ObjectSetCharacterRandomSpeedRange walker nil nil;\n"
    "    i \"walker stop\" QV7ObjectStopCharacter walker;\n"
    "    i \"walker resume\" QV7ObjectResumeCharacter walker;\n"
    "    QV7CbScenePreRender s @pre 0);\n"
    "  0;;\n";

// Distance on the ground plane: the height p[1] is left out, so {3, 5, 4} against (0, 0) gives 5.
double distance2d(const std::vector<double>& p, double x, double z)
{
  // Anything but three numbers gives 1e9, which fails the upper bounds below instead of reading
  // past the vector's end.
  return p.size() == 3 ? std::hypot(p[0] - x, p[2] - z) : 1e9;
}

}  // namespace

// One run of the script serves all the checks, which only read its log. The straight line from
// (-8, 0, -8) to (8, 0, 8) crosses the origin, where the ball stands as a box obstacle; the walk
// is judged by its codes and its end point.
TEST(Qv7NavigationProcess, ACharacterWalksAroundABoxAndTheNativesAnswer)
{
  Qv7Process p;
  // A fatal failure in the run ends the test here, since the checks below would read an incomplete
  // log.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(kNavigationMaster));
  const std::string& log = p.run.log;
  // The nine values stand in the order in which params unpacks them; the seventh is an integer.
  // Nothing has been set on q yet, so these are a new scene's values.
  qv7ExpectLoggedNear(log, "new", {0.2, 1.7, 30.0, 0.35, 0.1, 0.15, 32, 20.0, 15.0});
  // The call gave 20 for the seventh value and nil for the others: 20 reads back as 16, and a nil
  // leaves its value as it was.
  qv7ExpectLoggedNear(log, "tile 20", {0.2, 1.7, 30.0, 0.35, 0.1, 0.15, 16, 20.0, 15.0});
  // An explicit 0.0 is stored, unlike nil. The seventh value is still 16 and not the first 32, so
  // nil keeps the last setting and does not bring back the initial one.
  qv7ExpectLoggedNear(log, "slope 0", {0.2, 1.7, 0.0, 0.35, 0.1, 0.15, 16, 20.0, 15.0});
  // These lines come from main in the order of its calls, up to "done" from pre. A native logs its
  // complaint before the script prints the result, so "Not an Entity type" stands before "lamp
  // mesh = nil". The lamp is refused as a mesh but taken as a cylinder obstacle, and a nil type
  // puts its role back to 0. Updating gives 0 for the empty scene q as well as for s, so it is the
  // random position, nil before and a point after, that shows the mesh was built. The codes are
  // left out here and checked on their own below.
  EXPECT_TRUE(inOrder(log, {"params kept the scene\n",
                            "random unbuilt: nil\n",
                            "connections nil = 0\n",
                            "connection nil start = nil\n",
                            "update unbuilt = 0\n",
                            "floor = 1\n",
                            "ball = 1\n",
                            "walker = 1\n",
                            "size = 1\n",
                            "callback\n",
                            "destination = 1\n",
                            "Not an Entity type",
                            "lamp mesh = nil\n",
                            "lamp cylinder = 1\n",
                            "lamp role = 3\n",
                            "lamp none = 1\n",
                            "lamp role after = 0\n",
                            "Not a character",
                            "plain stop = nil\n",
                            "idler nil destination = nil\n",
                            "doomed destroyed = 1\n",
                            "random before: nil\n",
                            "update = 0\n",
                            "above: nil\n",
                            "speed = 1\n",
                            "range = 1\n",
                            "walker stop = 0\n",
                            "walker resume = 0\n",
                            "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  // Set to -2.0, the speed reads back without its sign. The two zeros are the script's padding, as
  // v3 prints three numbers.
  qv7ExpectLoggedNear(log, "speed read", {2.0, 0, 0});
  // A nil speed sets 1.5; it does not keep the 2.0 set before.
  qv7ExpectLoggedNear(log, "speed nil", {1.5, 0, 0});
  // Points of the built mesh: on the floor (Detour picks a circle's point
  // in a polygon the circle meets, so the floor's large polygons bound it).
  for (const char* label : {"random", "circle nil", "circle 1", "near"}) {
    const std::vector<double> v = qv7LoggedNumbers(log, label);
    // The three indexed reads below need this size, so a missing or nil point ends the test here.
    ASSERT_EQ(v.size(), 3u) << label << log;
    // The floor is 20 by 20 around the origin, so its edges lie at 10 on x and z.
    EXPECT_LE(std::fabs(v[0]), 10.0) << label;
    EXPECT_LE(std::fabs(v[2]), 10.0) << label;
    EXPECT_NEAR(v[1], 0.0, 0.2) << label;
  }
  // The point asked for was (3, 0.5, 3): only its height may change on the way to the mesh. The
  // point 10 above the floor is too far from it and gave nil.
  EXPECT_LE(distance2d(qv7LoggedNumbers(log, "near"), 3, 3), 1e-3);

  // The codes as they came: moving first, stopped then reached last.
  const std::vector<std::string> codes = qv7LinesFrom(log, "code = ");
  // With three codes the first is distinct from the last two, and size() - 2 cannot wrap below
  // zero.
  ASSERT_GE(codes.size(), 3u) << log;
  EXPECT_EQ(codes.front(), "code = 1");
  // Only the two ends of the list are fixed; further codes may come between the first and these
  // two.
  EXPECT_EQ(codes[codes.size() - 2], "code = 0");
  EXPECT_EQ(codes.back(), "code = 2");
  // The position is read inside the callback for code 2. The walker may end a little short: (7.2,
  // 7.2) is 1.13 away and passes, (7.1, 7.1) is 1.27 away and fails.
  EXPECT_LE(distance2d(qv7LoggedNumbers(log, "arrived at"), 8, 8), 1.2) << log;
  // This character had a callback and a destination but was destroyed within main, so its callback
  // must stay silent, during the destruction too.
  EXPECT_EQ(log.find("doomed code"), std::string::npos) << log;
  // pre closes the machine after a timeout as well, so the end of the process alone does not prove
  // an arrival.
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;
}
