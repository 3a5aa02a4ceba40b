// The spatial queries of "QV7Object.pkg" in a real kivo on Xvfb: a master
// with a 320 by 240 buffer, a sphere of radius 1 at the origin and a camera
// at (0, 0, 5) looking at it under a vertical field of 45 degrees, shown by
// one viewport; the window's picking buffer is off, so picks cast through
// the scene's boxes. After frames of its own it prints matrices, relative
// transforms, screen coordinates, picks, bounding boxes and facing
// orientations; the test compares them with values it computes itself.
#include <gtest/gtest.h>

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"

namespace {

// Each "name: a b ..." line carries numbers (ftoa or itoa) or "nil"; other
// lines are the script's own words.
const char* const kMaster =
    "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof ball = QV7_OBJECT;;\n"
    "typeof v = QV7_VIEWPORT;;\n"
    "var frames = 0;;\n"
    "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
    "fun n(x) = if x == nil then \"nil\" else itoa x;;\n"
    "fun line(label, t) = _fooS strcat label strcat \": \" t;;\n"
    "fun v3(label, p) = if p == nil then line label \"nil\" else\n"
    "  let p -> [x y z] in line label strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
    "fun q4(label, q) = if q == nil then line label \"nil\" else\n"
    "  let q -> [x y z w] in line label strcat (f x) strcat \" \" strcat (f y) strcat \" \" strcat (f z) strcat \" \" f w;;\n"
    "fun f2(label, p) = if p == nil then line label \"nil\" else\n"
    "  let p -> [x y] in line label strcat (f x) strcat \" \" f y;;\n"
    "fun i2(label, p) = if p == nil then line label \"nil\" else\n"
    "  let p -> [x y] in line label strcat (n x) strcat \" \" n y;;\n"
    "fun four(a, c, d, e) = strcat (f a) strcat \" \" strcat (f c) strcat \" \" strcat (f d) strcat \" \" f e;;\n"
    "fun matrix(label, mx) = if mx == nil then line label \"nil\" else\n"
    "  let mx -> [a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15] in\n"
    "  line label strcat (four a0 a1 a2 a3) strcat \" \" strcat (four a4 a5 a6 a7) strcat \" \"\n"
    "    strcat (four a8 a9 a10 a11) strcat \" \" four a12 a13 a14 a15;;\n"
    "fun box(label, bx) = if bx == nil then line label \"nil\" else\n"
    "  let bx -> [size centre q] in (v3 strcat label \" size\" size; v3 strcat label \" centre\" centre;\n"
    "    q4 strcat label \" orientation\" q);;\n"
    "fun yes(c, t) = _fooS if c then t else strcat \"not \" t;;\n"
    "fun node(name, at) = let QV7SceneNodeCreate s name -> o in (QV7ObjectSetPosition o at; o);;\n"
    "fun probe(z) =\n"
    "  /* matrices and relative transforms */\n"
    "  matrix \"world\" QV7ObjectGetWorldMatrix node \"at\" [1.0 2.0 3.0];\n"
    "  let node \"turned\" [4.0 5.0 6.0] -> t in (\n"
    "    QV7ObjectSetOrientation t [0.0 0.70710677 0.0 0.70710677];\n"
    "    QV7ObjectSetScale t [2.0 2.0 2.0];\n"
    "    matrix \"local\" QV7ObjectGetMatrix t);\n"
    "  let node \"ref\" [2.0 0.0 (-.1.0)] -> r in\n"
    "  let node \"k\" [3.0 1.0 2.0] -> k in (\n"
    "    QV7ObjectSetOrientation r [0.0 0.70710677 0.0 0.70710677];\n"
    "    QV7ObjectSetScale r [2.0 2.0 2.0];\n"
    "    QV7ObjectSetOrientation k [0.25881904 0.0 0.0 0.9659258];\n"
    "    QV7ObjectSetScale k [1.0 2.0 3.0];\n"
    "    v3 \"inref\" QV7ObjectGetPositionInObjectRef k r;\n"
    "    q4 \"qinref\" QV7ObjectGetOrientationInObjectRef k r;\n"
    "    v3 \"sinref\" QV7ObjectGetScaleInObjectRef k r);\n"
    "  /* screen coordinates */\n"
    "  f2 \"centre\" QV7ObjectGetScreenCoord ball v;\n"
    "  i2 \"centrepx\" QV7ObjectGetScreenPixelCoord ball v;\n"
    "  let node \"unitx\" [1.0 0.0 0.0] -> u in (\n"
    "    f2 \"unitx\" QV7ObjectGetScreenCoord u v;\n"
    "    i2 \"unitxpx\" QV7ObjectGetScreenPixelCoord u v);\n"
    "  let node \"plane\" [1.0 1.0 5.0] -> p in (\n"
    "    f2 \"plane\" QV7ObjectGetScreenCoord p v;\n"
    "    i2 \"planepx\" QV7ObjectGetScreenPixelCoord p v);\n"
    "  let node \"behind\" [0.0 0.0 9.0] -> p in (\n"
    "    f2 \"behind\" QV7ObjectGetScreenCoord p v;\n"
    "    i2 \"behindpx\" QV7ObjectGetScreenPixelCoord p v);\n"
    "  /* picking */\n"
    "  let QV7ObjectGetInfo v 160 120 -> [o mat i] in (\n"
    "    yes o == ball \"picked the ball\";\n"
    "    yes mat != nil && mat == QV7SceneGetMaterial s nil \"BaseWhite\" \"its material\";\n"
    "    line \"subentity\" n i);\n"
    "  yes (QV7ObjectGetInfo v 2 2) == nil \"nothing in the corner\";\n"
    "  yes (QV7ObjectGetInfoEx v 2 2) == nil \"no extended pick in the corner\";\n"
    "  let QV7ObjectGetInfoEx v 160 120 -> [o mat i d tri a c e ua uc ue hit uv] in (\n"
    "    yes o == ball && mat == QV7SceneGetMaterial s nil \"BaseWhite\" \"extended pick\";\n"
    "    line \"exindex\" n i;\n"
    "    line \"distance\" f d;\n"
    "    line \"triangle\" n tri;\n"
    "    v3 \"corner\" a;\n"
    "    v3 \"hit\" hit;\n"
    "    f2 \"hituv\" uv);\n"
    "  /* bounding boxes, behind the camera */\n"
    "  box \"ball\" QV7ObjectGetBoundingBoxInfo ball 0;\n"
    "  let QV7SphereCreate s nil \"big\" 1.0 16 16 -> big in (\n"
    "    QV7ObjectSetPosition big [0.0 0.0 20.0];\n"
    "    QV7ObjectSetScale big [2.0 2.0 2.0];\n"
    "    box \"big\" QV7ObjectGetWorldBoundingBoxInfo big 0);\n"
    "  let node \"group\" [0.0 0.0 30.0] -> g in (\n"
    "    QV7ObjectLink (QV7SphereCreate s nil \"one\" 1.0 16 16) g;\n"
    "    QV7ObjectLink (QV7SphereCreate s nil \"half\" 0.5 16 16) g;\n"
    "    box \"children\" QV7ObjectGetBoundingBoxInfo g 1;\n"
    "    _fooS \"flag 0\";\n"
    "    box \"alone\" QV7ObjectGetBoundingBoxInfo g 0;\n"
    "    _fooS \"flag 2\";\n"
    "    box \"two\" QV7ObjectGetBoundingBoxInfo g 2);\n"
    "  /* facing */\n"
    "  let node \"a\" [5.0 0.0 0.0] -> a in\n"
    "  let node \"o\" [0.0 0.0 0.0] -> o in (\n"
    "    QV7ObjectSetOrientation a [0.25881904 0.0 0.0 0.9659258];\n"
    "    q4 \"facing\" QV7ObjectGetNodeFacingOrientation a o nil nil;\n"
    "    q4 \"locked\" QV7ObjectGetNodeFacingOrientation a o nil [0 0 0]);\n"
    "  _closemachine;;\n"
    "fun onPost(buf, u) =\n"
    "  set frames = frames + 1;\n"
    "  if frames == 3 then (probe 0; 0) else 0;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"spatial\" -> w in (\n"
    "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
    "    set s = QV7SceneCreate _channel \"main\";\n"
    "    set ball = QV7SphereCreate s nil \"ball\" 1.0 64 64;\n"
    "    set cam = QV7CameraCreate s \"cam\";\n"
    "    QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
    "    QV7CameraLookAt cam [0.0 0.0 0.0];\n"
    "    QV7CameraSetFOVy cam 0.7853982;\n"
    "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
    "    yes (QV7BufferEnableAdvancedRayCast b 0) == b \"picking buffer off\";\n"
    "    QV7CbBufferPostRender b @onPost 0);\n"
    "  0;;\n";

void isNil(const std::string& log, const std::string& label)
{
  EXPECT_NE(log.find("\n" + label + ": nil\n"), std::string::npos) << label << "\n" << log;
}

TEST(Qv7ObjectSpatialProcess, AScriptAsksWhereNodesAreAndWhatLiesUnderAPixel)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(kMaster));
  const KivoRun& run = p.run;
  const std::string& log = run.log;

  // Matrices: a node at (1, 2, 3); a quarter turn about Y with scale 2 (x
  // to -z, z to x) at (4, 5, 6).
  qv7ExpectLoggedNear(log, "world", {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
  qv7ExpectLoggedNear(log, "local", {0, 0, 2, 4, 0, 2, 0, 5, -2, 0, 0, 6, 0, 0, 0, 1});

  // Against the reference at (2, 0, -1), a quarter turn about Y, scale 2;
  // the node at (3, 1, 2), 30 degrees about X, scale (1, 2, 3).
  const Ogre::Quaternion rq(Ogre::Degree(90), Ogre::Vector3::UNIT_Y), kq(Ogre::Degree(30), Ogre::Vector3::UNIT_X);
  const Ogre::Vector3 inRef = (rq.Inverse() * (Ogre::Vector3(3, 1, 2) - Ogre::Vector3(2, 0, -1))) / 2;
  qv7ExpectLoggedNear(log, "inref", {inRef.x, inRef.y, inRef.z});
  Ogre::Quaternion relative = rq.Inverse() * kq;
  const std::vector<double> q = qv7LoggedNumbers(log, "qinref");
  ASSERT_EQ(q.size(), 4u) << log;
  if (q[3] * relative.w < 0) relative = -relative;  // the same rotation either sign
  qv7ExpectLoggedNear(log, "qinref", {relative.x, relative.y, relative.z, relative.w});
  qv7ExpectLoggedNear(log, "sinref", {0.5, 1, 1.5});

  // Screen: the centre, and (1, 0, 0) at 0.2 / (a tan(pi / 8)) right of it.
  const double t = std::tan(M_PI / 8), a = 4.0 / 3.0;
  const double ux = (1 + 0.2 / (a * t)) / 2;
  EXPECT_NEAR(ux, 0.68107, 1e-5);
  qv7ExpectLoggedNear(log, "centre", {0.5, 0.5});
  qv7ExpectLoggedNear(log, "centrepx", {160, 120}, 0);
  qv7ExpectLoggedNear(log, "unitx", {ux, 0.5});
  qv7ExpectLoggedNear(log, "unitxpx", {std::trunc(320 * ux), 120}, 0);
  for (const char* label : {"plane", "planepx", "behind", "behindpx"}) isNil(log, label);

  // Picks through the boxes: the box face at z 1, 4 from the camera (the
  // mesh's bounds are not padded).
  qv7ExpectLoggedNear(log, "subentity", {0}, 0);
  qv7ExpectLoggedNear(log, "exindex", {0}, 0);
  qv7ExpectLoggedNear(log, "distance", {4}, 1e-4);
  qv7ExpectLoggedNear(log, "triangle", {0}, 0);
  qv7ExpectLoggedNear(log, "corner", {0, 0, 0});
  qv7ExpectLoggedNear(log, "hit", {0, 0, 1}, 1e-4);
  qv7ExpectLoggedNear(log, "hituv", {0, 0});

  // Boxes.
  qv7ExpectLoggedNear(log, "ball size", {2, 2, 2});
  qv7ExpectLoggedNear(log, "ball centre", {0, 0, 0});
  qv7ExpectLoggedNear(log, "ball orientation", {0, 0, 0, 1});
  qv7ExpectLoggedNear(log, "big size", {4, 4, 4});
  qv7ExpectLoggedNear(log, "big centre", {0, 0, 20});
  qv7ExpectLoggedNear(log, "children size", {2, 2, 2});
  qv7ExpectLoggedNear(log, "children centre", {0, 0, 0});
  qv7ExpectLoggedNear(log, "children orientation", {0, 0, 0, 1});
  isNil(log, "alone");
  isNil(log, "two");

  // Facing: -Z of the node at the origin turned to +X; every axis locked,
  // the node's own orientation.
  const double h = std::sqrt(0.5);
  qv7ExpectLoggedNear(log, "facing", {0, -h, 0, h});
  qv7ExpectLoggedNear(log, "locked", {0.25881904, 0, 0, 0.9659258});

  const std::string noBox =
      "An exception has occurred: SNode::GetBoundingBoxSize : This SNode object do not manage any bounding box!\n";
  EXPECT_TRUE(inOrder(log, {"picking buffer off\n", "picked the ball\n", "its material\n", "nothing in the corner\n",
                            "no extended pick in the corner\n", "extended pick\n", "children size: ", "flag 0\n",
                            noBox, "alone: nil\n", "flag 2\n", noBox, "two: nil\n", "facing: ",
                            "QV7Root cleanup : Done\n"}))
      << log;
  // Only the two flags that ask for the node's own box log the line.
  size_t lines = 0;
  for (size_t at = log.find(noBox); at != std::string::npos; at = log.find(noBox, at + 1)) lines++;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
}

}  // namespace
